#!/usr/bin/env python3
"""The frames of an animated PNG (or GIF) file as Pillow composes them, for the frame tests.

apng-frames.py FILE RRGGBB PREFIX writes PREFIX-0.ppm, PREFIX-1.ppm, ... : each frame of the
animation over the colour, the default image left out when it is not a frame of the animation.
apng-frames.py --default FILE RRGGBB PREFIX writes PREFIX-0.ppm: the file's own image (Pillow's
frame 0), the picture a viewer without animation shows, read as the converter reads a still PNG
file: an alpha channel over the colour, palette transparency left out.
apng-frames.py --make-ops FILE writes the fixture apng-ops.png, --make-own FILE the fixture
apng-own.png (see make-fixtures.sh).
"""
import sys

from PIL import Image, ImageDraw, ImageSequence


def make_ops(path):
    size = (24, 16)

    def frame(blocks):
        picture = Image.new("RGBA", size, (0, 0, 0, 0))
        draw = ImageDraw.Draw(picture)
        for box, colour in blocks:
            draw.rectangle(box, fill=colour)
        return picture

    frames = [
        frame([((0, 0, 11, 7), (255, 0, 0, 255)), ((12, 8, 23, 15), (0, 0, 255, 128))]),
        frame([((6, 4, 17, 11), (0, 160, 0, 255)), ((8, 6, 9, 7), (0, 0, 0, 0))]),
        frame([((2, 2, 21, 13), (255, 255, 0, 255)), ((4, 4, 19, 11), (0, 0, 0, 0))]),
        frame([((10, 0, 13, 15), (128, 0, 128, 255))]),
    ]
    # Dispose: none, previous, background, none; blend: source, then over.
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=100, loop=0,
                   disposal=[0, 2, 1, 0], blend=[0, 1, 1, 1])


def write_over(frame, colour, path):
    background = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4)) + (255,)
    over = Image.new("RGBA", frame.size, background)
    over.alpha_composite(frame.convert("RGBA"))
    over.convert("RGB").save(path)


def write_frames(path, colour, prefix):
    picture = Image.open(path)
    skip = 1 if picture.info.get("default_image") else 0
    for index, frame in enumerate(ImageSequence.Iterator(picture)):
        if index < skip:
            continue
        write_over(frame, colour, "%s-%d.ppm" % (prefix, index - skip))


def make_own(path):
    size = (12, 8)

    def picture(colour, box):
        image = Image.new("RGBA", size, (0, 0, 0, 0))
        ImageDraw.Draw(image).rectangle(box, fill=colour)
        return image

    # The own image, half transparent, is no frame of the animation of the other two.
    own = picture((200, 40, 40, 128), (0, 0, 7, 5))
    frames = [picture((0, 160, 0, 255), (2, 2, 9, 6)), picture((0, 0, 255, 255), (4, 1, 11, 7))]
    own.save(path, save_all=True, append_images=frames, default_image=True, duration=100, loop=0)


def write_default(path, colour, prefix):
    picture = Image.open(path)
    if picture.mode in ("RGBA", "LA"):
        write_over(picture, colour, "%s-0.ppm" % prefix)
    else:
        picture.convert("RGB").save("%s-0.ppm" % prefix)


if __name__ == "__main__":
    if sys.argv[1] == "--make-ops":
        make_ops(sys.argv[2])
    elif sys.argv[1] == "--make-own":
        make_own(sys.argv[2])
    elif sys.argv[1] == "--default":
        write_default(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        write_frames(sys.argv[1], sys.argv[2], sys.argv[3])
