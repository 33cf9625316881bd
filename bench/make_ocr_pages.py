#!/usr/bin/env python3
"""Writes the text pages the recognition benchmark reads: scanned-looking A4 pages at 300 dpi.

Each page is printed text in a DejaVu font, with known words, slightly turned (at most half a
degree), blurred and grainy as a flatbed scan is. Beside the pages, truth.json names every
word of every page with its box in pixels ([left, top, right, bottom], right and bottom
exclusive, around the word's ink) in the page as it is shown: for the JPEG stored sideways
with EXIF orientation 6 that is the upright page, not the stored pixels.

  make_ocr_pages.py FOLDER

The same pages come out on every run (fixed seeds).
"""

import json
import math
import os
import random
import sys

import numpy
from PIL import Image, ImageDraw, ImageFilter, ImageFont

DPI = 300
A4_PIXELS = (2480, 3508)
MARGIN = 240
FONTS = "/usr/share/fonts/truetype/dejavu"
EXIF_ORIENTATION = 0x0112

# Plain English prose words, a few capitalised and a few numbers among them.
VOCABULARY = """
the of and to in is was for that with as on by at from his her this which are be an or
have has had not but all were when there can more if one will their been who would each
about how up out them then she many some so these two other into time could see no way
number people water than first may down side been now find long day did get come made
part over new sound take only little work know place year live back give most very after
thing our just name good sentence man think say great where help through much before line
right too mean old any same tell boy follow came want show also around form three small set
put end does another well large must big even such because turn here why ask went men read
need land different home us move try kind hand picture again change off play spell air away
animal house point page letter mother answer found study still learn should world high
every near add food between own below country plant last school father keep tree never
start city earth eye light thought head under story saw left few while along might close
something seem next hard open example begin life always those both paper together got group
often run important until children feet car mile night walk white sea began grow took river
four carry state once book hear stop without second later miss idea enough eat face watch
far really almost let above girl sometimes mountain cut young talk soon list song being
leave family report invoice account meeting budget quarter review delivery customer
""".split()
CAPITALISED = ["London", "Monday", "March", "Oxford", "Bristol", "Friday", "August",
               "Smith", "Taylor", "Wilson", "Harbour", "Station", "Council", "Library"]


def sentence(rng):
    words = [rng.choice(VOCABULARY) for _ in range(rng.randint(6, 14))]
    if rng.random() < 0.35:
        words[rng.randrange(1, len(words))] = rng.choice(CAPITALISED)
    if rng.random() < 0.25:
        words[rng.randrange(1, len(words))] = str(rng.randint(2, 2999))
    words[0] = words[0].capitalize()
    if len(words) > 8 and rng.random() < 0.5:
        words[rng.randrange(2, len(words) - 2)] += ","
    words[-1] += "."
    return words


class Layout:
    """Where a page's text goes: its font, columns and line spacing."""

    def __init__(self, font_file, points, columns=1, spacing=1.45):
        self.font = ImageFont.truetype(os.path.join(FONTS, font_file), round(points * DPI / 72))
        self.columns = columns
        self.spacing = spacing


def typeset(size, layout, rng):
    """A white page with black text; returns the image and its words with their ink boxes."""
    page = Image.new("L", size, 255)
    draw = ImageDraw.Draw(page)
    font = layout.font
    space = draw.textlength(" ", font=font)
    ascent, descent = font.getmetrics()
    line_height = round((ascent + descent) * layout.spacing)
    gutter = 120
    column_width = (size[0] - 2 * MARGIN - gutter * (layout.columns - 1)) // layout.columns
    words = []
    for column in range(layout.columns):
        left = MARGIN + column * (column_width + gutter)
        x, y = left, MARGIN
        pending = []
        while y + line_height < size[1] - MARGIN:
            if not pending:
                pending = sentence(rng)
                # A paragraph break now and then, as in a letter or report.
                if rng.random() < 0.12 and x == left and y > MARGIN:
                    y += line_height // 2
            word = pending[0]
            width = draw.textlength(word, font=font)
            if x + width > left + column_width:
                x, y = left, y + line_height
                continue
            pending.pop(0)
            draw.text((x, y), word, font=font, fill=0)
            box = draw.textbbox((x, y), word, font=font)
            words.append({"text": word, "box": list(box)})
            x += width + space
    return page, words


def turned_box(box, degrees, size):
    """The axis-aligned box around `box` after the page is turned about its centre."""
    cx, cy = size[0] / 2, size[1] / 2
    angle = math.radians(degrees)
    corners = [(box[0], box[1]), (box[2], box[1]), (box[0], box[3]), (box[2], box[3])]
    xs, ys = [], []
    for x, y in corners:
        # PIL turns counter-clockwise for a positive angle, with y pointing down.
        xs.append(cx + (x - cx) * math.cos(angle) + (y - cy) * math.sin(angle))
        ys.append(cy - (x - cx) * math.sin(angle) + (y - cy) * math.cos(angle))
    return [math.floor(min(xs)), math.floor(min(ys)), math.ceil(max(xs)), math.ceil(max(ys))]


def scanned(page, words, degrees, seed):
    """The page as a scanner gives it: a little turned, blurred, grainy and not quite white."""
    turned = page.rotate(degrees, resample=Image.BICUBIC, fillcolor=255)
    for word in words:
        word["box"] = turned_box(word["box"], degrees, page.size)
    blurred = numpy.asarray(turned.filter(ImageFilter.GaussianBlur(0.8)), dtype=numpy.float32)
    noise = numpy.random.default_rng(seed).normal(0, 9, blurred.shape)
    paper = 0.93 * blurred + 12 + noise
    return Image.fromarray(numpy.clip(paper, 0, 255).astype(numpy.uint8), "L")


def bilevel(image):
    """A 1-bit scan: the grey page cut at a threshold, as a fax or document scanner does."""
    return image.point(lambda v: 255 if v > 150 else 0).convert("1", dither=Image.NONE)


def stored_sideways(image):
    """The upright page stored turned a quarter to the left, EXIF orientation 6 to show it."""
    exif = Image.Exif()
    exif[EXIF_ORIENTATION] = 6
    return image.transpose(Image.ROTATE_90), exif


# file, layout, skew in degrees, how it is stored.
PAGES = [
    ("01-letter-gray.png", ("DejaVuSerif.ttf", 11), 0.3, "gray"),
    ("02-report-gray.png", ("DejaVuSans.ttf", 10), -0.4, "gray"),
    ("03-columns-gray.png", ("DejaVuSerif.ttf", 10, 2), 0.15, "gray"),
    ("04-memo-bilevel.png", ("DejaVuSans.ttf", 11), -0.2, "bilevel"),
    ("05-notice-bilevel.png", ("DejaVuSerif.ttf", 12), 0.45, "bilevel"),
    ("06-minutes-gray.jpg", ("DejaVuSansMono.ttf", 10), -0.35, "jpeg"),
    ("07-sideways-exif6.jpg", ("DejaVuSerif.ttf", 11), 0.25, "jpeg-exif6"),
]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    truth = {"dpi": DPI, "pages": []}
    for index, (name, layout_args, degrees, storage) in enumerate(PAGES):
        rng = random.Random(4200 + index)
        page, words = typeset(A4_PIXELS, Layout(*layout_args), rng)
        image = scanned(page, words, degrees, seed=index)
        path = os.path.join(folder, name)
        if storage == "gray":
            image.save(path, dpi=(DPI, DPI), optimize=False)
        elif storage == "bilevel":
            bilevel(image).save(path, dpi=(DPI, DPI))
        elif storage == "jpeg":
            image.save(path, dpi=(DPI, DPI), quality=85)
        else:
            stored, exif = stored_sideways(image)
            stored.save(path, dpi=(DPI, DPI), quality=85, exif=exif.tobytes())
        truth["pages"].append({"file": name, "width": A4_PIXELS[0], "height": A4_PIXELS[1],
                               "storage": storage, "skew_degrees": degrees, "words": words})
    with open(os.path.join(folder, "truth.json"), "w") as file:
        json.dump(truth, file, indent=None, separators=(",", ":"))
        file.write("\n")


if __name__ == "__main__":
    main()
