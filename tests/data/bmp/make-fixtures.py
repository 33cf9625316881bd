#!/usr/bin/python3
# Writes the BMP fixtures (17x5 pixels each) and, for each one a page is made from, the picture
# an independent decoder gives for it (<name>.expected.png): Pillow's, ImageMagick's for RLE4. ImageMagick and Pillow write the variants they know; the
# others are put together byte by byte here. Run from this folder with /usr/bin/python3; needs
# ImageMagick's convert, Pillow and Ghostscript's ps_rgb.icc.
import struct
import subprocess

from PIL import Image

W, H = 17, 5


def color(x, y):
    return (x * 15, y * 60, 255 - x * 13)


def row_pad(data):
    return data + b"\0" * (-len(data) % 4)


def bmp(info, pixels, palette=b"", extra=b"", offset=None, tail=b""):
    body = info + extra + palette
    if offset is None:
        offset = 14 + len(body)
    body = (body + b"\0" * max(0, offset - 14 - len(body)))[: offset - 14]
    data = body + pixels + tail
    return b"BM" + struct.pack("<IHHI", 14 + len(data), 0, 0, offset) + data


def info40(bits, coding=0, colors=0, height=H, size=40):
    return struct.pack("<IiiHHIIiiII", size, W, height, 1, bits, coding, 0, 2835, 2835,
                       colors, 0)


PALETTE = [(i * 32, 255 - i * 32, (i * 80) % 256) for i in range(8)]


def palette_bytes(entries=PALETTE):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in entries)


def rows24(top_down=False):
    ys = range(H) if top_down else range(H - 1, -1, -1)
    return b"".join(row_pad(b"".join(bytes(reversed(color(x, y))) for x in range(W))) for y in ys)


def rows8():
    return b"".join(row_pad(bytes((x + y) % 8 for x in range(W))) for y in range(H - 1, -1, -1))


def rows32(alpha):
    return b"".join(
        b"".join(bytes(reversed(color(x, y))) + bytes((alpha(x, y),)) for x in range(W))
        for y in range(H - 1, -1, -1))


def rows565():
    def pixel(x, y):
        r, g, b = color(x, y)
        return struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
    return b"".join(row_pad(b"".join(pixel(x, y) for x in range(W)))
                    for y in range(H - 1, -1, -1))


def write(name, data):
    with open(name, "wb") as out:
        out.write(data)


def magick(name, *options):
    subprocess.run(["convert", "-size", f"{W}x{H}", "gradient:red-blue", *options, name],
                   check=True)


# Written by ImageMagick: its default version 5 header, a version 4 one, Windows 3 and OS/2 1.x
# headers, a version 5 file with alpha in bit fields and an RLE8 file.
magick("BMP:magick-v5.bmp")
magick("BMP:magick-v4.bmp", "-define", "bmp:format=bmp4")
magick("BMP3:magick-v3.bmp")
magick("BMP2:magick-os2-v1.bmp")
subprocess.run(["convert", "-size", f"{W}x{H}", "gradient:red-blue", "(", "-size", f"{W}x{H}",
                "gradient:white-black", ")", "-alpha", "off", "-compose", "CopyOpacity",
                "-composite", "BMP:magick-v5-alpha.bmp"], check=True)
subprocess.run(["convert", "-size", f"{W}x{H}", "gradient:red-blue", "-colors", "8", "-type",
                "Palette", "-compress", "RLE", "BMP3:magick-rle8.bmp"], check=True)

# Written by Pillow: 1-bit black and white, the grey ramp, an RGBA file.
mono = Image.new("1", (W, H))
mono.putdata([(x + y) % 3 == 0 for y in range(H) for x in range(W)])
mono.save("pillow-1bit.bmp", dpi=(72, 72))
gray = Image.new("L", (W, H))
gray.putdata([x * 15 + y * 3 for y in range(H) for x in range(W)])
gray.save("pillow-gray.bmp", dpi=(72, 72))

# Put together by hand.
# OS/2 2.x with its shortest (16-byte) header and with its longest (64 bytes), both with 4-byte
# palette entries and the same pixels; no decoder at hand reads the short one, so its expected
# picture is the long one's.
# The short header cannot name fewer colours than 256.
os2 = struct.pack("<IIIHH", 16, W, H, 1, 8)
write("os2-v2-16.bmp", bmp(os2, rows8(), palette_bytes(PALETTE + [(0, 0, 0)] * 248)))
write("os2-v2-64.bmp", bmp(info40(8, colors=8, size=64) + b"\0" * 24, rows8(), palette_bytes()))
# RLE8: a run and an absolute run on each row, an end of line right before the end of bitmap.
rle8 = b""
for y in range(H - 1, -1, -1):
    line = [(x + y) % 8 for x in range(W)]
    rle8 += bytes((5, line[0])) + bytes((0, 12)) + bytes(line[5:17]) + bytes((0, 0))
write("rle8-eol-eob.bmp", bmp(info40(8, 1, 8), rle8[:-2] + b"\0\0\0\1", palette_bytes()))
# The same rows whose data ends after the last end of line, with no end of bitmap.
write("rle8-no-eob.bmp", bmp(info40(8, 1, 8), rle8, palette_bytes()))
# RLE4 with a delta and an absolute run of odd length.
rle4 = bytes((4, 0x12,  # a run of 1, 2, 1, 2 on the bottom row
              0, 2, 3, 1,  # a delta: three pixels on, one row up
              0, 5, 0x34, 0x56, 0x70, 0,  # 3, 4, 5, 6, 7, padded to a 16-bit boundary
              0, 0,  # end of line
              17, 0x77,  # a whole row of 7
              0, 0, 0, 1))  # end of line, end of bitmap; the top rows stay index 0
write("rle4-delta.bmp", bmp(info40(4, 2, 8), rle4, palette_bytes()))
# 16-bit 5-6-5 bit fields after a 40-byte header.
write("bitfields-565.bmp",
      bmp(info40(16, 3), rows565(), extra=struct.pack("<III", 0xF800, 0x07E0, 0x001F)))
# 24-bit rows stored from the top down (a negative height).
write("top-down.bmp", bmp(info40(24, height=-H), rows24(top_down=True)))
# 32-bit BI_RGB with alpha in the fourth byte, and one whose fourth bytes are all zero.
write("alpha-32.bmp", bmp(info40(32), rows32(lambda x, y: min(255, x * 16 + y * 10))))
write("zero-alpha-32.bmp", bmp(info40(32), rows32(lambda x, y: 0)))
# 16-bit 1-5-5-5 with an alpha bit, in a version 4 header that names the alpha mask.
def rows1555():
    def pixel(x, y):
        r, g, b = color(x, y)
        return struct.pack("<H", ((x + y) % 2) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
    return b"".join(row_pad(b"".join(pixel(x, y) for x in range(W)))
                    for y in range(H - 1, -1, -1))


v4 = info40(16, 3, size=108) + struct.pack("<IIII", 0x7C00, 0x03E0, 0x001F, 0x8000)
write("alpha-16.bmp", bmp(v4 + b"\0" * 52, rows1555()))
# Version 5 with an embedded profile after the pixels.
with open("/usr/share/color/icc/ghostscript/ps_rgb.icc", "rb") as source:
    profile = source.read()
pixels = rows24()
v5 = bytearray(info40(24, size=124) + b"\0" * 84)
struct.pack_into("<I", v5, 56, 0x4D424544)
struct.pack_into("<III", v5, 108, 4, 124 + len(pixels), len(profile))
write("v5-profile.bmp", bmp(bytes(v5), pixels, tail=profile))

# Damaged: the pixel data offset points into the colour table, or past the end of the file.
write("damaged-offset-in-palette.bmp",
      bmp(info40(8, 0, 8), rows8(), palette_bytes(), offset=14 + 40 + 12))
past_end = bytearray(bmp(info40(8, 0, 8), rows8(), palette_bytes()))
struct.pack_into("<I", past_end, 10, 4000)
write("damaged-offset-past-end.bmp", bytes(past_end))

PAGES = ["magick-v5", "magick-v4", "magick-v3", "magick-os2-v1", "magick-v5-alpha",
         "magick-rle8", "pillow-1bit", "pillow-gray", "os2-v2-16", "os2-v2-64", "rle8-eol-eob", "rle8-no-eob", "rle4-delta",
         "bitfields-565", "top-down", "alpha-32", "zero-alpha-32", "v5-profile", "alpha-16"]
for name in PAGES:
    if name == "rle4-delta":
        # Pillow 9.4 loses the rows after a delta; ImageMagick reads them (and reports the
        # file's missing image size as an early end, with a status that is not 0).
        subprocess.run(["convert", name + ".bmp", name + ".expected.png"])
        continue
    picture = Image.open(("os2-v2-64" if name == "os2-v2-16" else name) + ".bmp")
    picture.load()
    picture.info.pop("icc_profile", None)
    if name == "alpha-32":
        # Pillow takes a BI_RGB file's fourth bytes for padding; they are read as alpha here.
        with open(name + ".bmp", "rb") as source:
            data = source.read()
        offset = struct.unpack_from("<I", data, 10)[0]
        picture = Image.frombuffer("RGBA", (W, H), data[offset:], "raw", "BGRA", W * 4, -1)
    elif name == "alpha-16":
        # Pillow reads the colours of a 16-bit file and leaves its alpha bit; it is added here.
        picture = picture.convert("RGBA")
        picture.putalpha(Image.frombytes(
            "L", (W, H), bytes(255 * ((x + y) % 2) for y in range(H) for x in range(W))))
    elif picture.mode not in ("RGBA", "LA"):
        picture = picture.convert("RGB")
    picture.save(name + ".expected.png")
