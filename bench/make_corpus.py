#!/usr/bin/env python3
"""Writes a reproducible corpus of photo-like PNG images for the conversion benchmark.

Each image is a smooth colour field (gradients and soft blobs, as sky, walls and out-of-focus
backgrounds are) with hard-edged shapes and thin lines over it (the structure a scene has) and
sensor-like noise on top, which is what keeps real photos from compressing well. The RGBA set
adds an alpha channel shaped like a cut-out: opaque in the middle, fading out towards the
edges, fully transparent in places.

The sets (each a folder of the output folder; a set of more files than distinct images repeats
them as copies, which costs a converter the same work and the generator far less):
  rgb     60 RGB photos of 2000 x 1500, 8 bits per sample (15 distinct)
  rgba    60 RGBA photos of 2000 x 1500 (15 distinct)
  big     6 RGB photos of 6000 x 4000 (4 distinct)
  mixed   40 images of 2000 x 1500 (16 distinct): gray, palette, 16-bit gray and RGB, gray with alpha,
          and interlaced palette, RGB and RGBA
  small   10 small RGB pages of 64 x 48
  bilevel 20 text pages of 2480 x 3508 (A4 at 300 dpi), 1 bit per pixel: printed in DejaVu
          fonts (bench/make_ocr_pages.py sets the type) and cut at a threshold, as a document
          scanner's black-and-white mode gives them
  photos  4 photos of 4000 x 3000 (12 megapixels), for the window's list
  bomb    one 65-byte PNG file that claims 11585 x 11585 RGBA pixels

Same seed, same images: numpy's PCG64 generator is fixed per image and nothing else draws
random numbers. Every other image states 300 dpi, as camera and scanner files do. A file is
written under a temporary name and renamed when complete, and existing files are kept, so an
interrupted run can be resumed.
"""

import argparse
import multiprocessing
import os
import random
import shutil
import struct
import sys
import zlib

import numpy as np
from PIL import Image

SEED = 20240613


def smooth_field(rng, height, width, cells):
    """Low-frequency noise: a coarse random grid scaled up bilinearly, values in 0..1."""
    coarse = rng.random((cells + 1, cells + 1), dtype=np.float32)
    ys = np.linspace(0, cells, height, dtype=np.float32)
    xs = np.linspace(0, cells, width, dtype=np.float32)
    y0 = np.minimum(ys.astype(np.int32), cells - 1)
    x0 = np.minimum(xs.astype(np.int32), cells - 1)
    fy = (ys - y0)[:, None]
    fx = (xs - x0)[None, :]
    top = coarse[y0][:, x0] * (1 - fx) + coarse[y0][:, x0 + 1] * fx
    bottom = coarse[y0 + 1][:, x0] * (1 - fx) + coarse[y0 + 1][:, x0 + 1] * fx
    return top * (1 - fy) + bottom * fy


def photo(rng, height, width):
    """An RGB image as float32 in 0..255."""
    y = np.linspace(0.0, 1.0, height, dtype=np.float32)[:, None]
    x = np.linspace(0.0, 1.0, width, dtype=np.float32)[None, :]
    image = np.empty((height, width, 3), dtype=np.float32)

    # A sky-to-ground gradient per channel with a slow tilt.
    top = rng.uniform(60, 230, 3)
    bottom = rng.uniform(20, 180, 3)
    tilt = rng.uniform(-40, 40, 3)
    for c in range(3):
        image[:, :, c] = top[c] + (bottom[c] - top[c]) * y + tilt[c] * (x - 0.5)

    # Soft blobs of colour.
    for _ in range(7):
        cy, cx = rng.uniform(0, 1, 2)
        radius = rng.uniform(0.05, 0.35)
        colour = rng.uniform(-90, 90, 3)
        weight = np.exp(-(((y - cy) ** 2) + ((x - cx) * width / height) ** 2) / (2 * radius**2))
        image += weight[:, :, None] * colour[None, None, :].astype(np.float32)

    # Lighting that varies slowly across the frame.
    image *= (0.75 + 0.5 * smooth_field(rng, height, width, 6))[:, :, None]

    # Structure: shaded rectangles, discs and thin lines with hard edges.
    for _ in range(6):
        h = int(rng.uniform(0.05, 0.3) * height)
        w = int(rng.uniform(0.05, 0.3) * width)
        top_row = int(rng.uniform(0, height - h))
        left = int(rng.uniform(0, width - w))
        shade = np.linspace(1.0, rng.uniform(0.6, 1.2), w, dtype=np.float32)[None, :, None]
        image[top_row:top_row + h, left:left + w] = rng.uniform(10, 245, 3) * shade
    for _ in range(5):
        cy, cx = rng.uniform(0.1, 0.9, 2)
        radius = rng.uniform(0.03, 0.12)
        disc = ((y - cy) ** 2 + ((x - cx) * width / height) ** 2) < radius**2
        image[disc] = rng.uniform(10, 245, 3)
    for _ in range(12):
        row = int(rng.uniform(0, height - 4))
        image[row:row + int(rng.integers(1, 4)), :] *= rng.uniform(0.4, 0.9)

    # Fine texture and sensor noise.
    image += (smooth_field(rng, height, width, 160)[:, :, None] - 0.5) * 24
    image += rng.normal(0.0, 3.5, image.shape).astype(np.float32)
    return np.clip(image, 0, 255)


def alpha_mask(rng, height, width):
    """A cut-out: opaque centre, soft fall-off, transparent holes; uint8."""
    y = np.linspace(-1.0, 1.0, height, dtype=np.float32)[:, None]
    x = np.linspace(-1.0, 1.0, width, dtype=np.float32)[None, :]
    distance = np.sqrt((x / rng.uniform(0.8, 1.0)) ** 2 + (y / rng.uniform(0.8, 1.0)) ** 2)
    alpha = np.clip((1.05 - distance) * 4.0, 0.0, 1.0) * 255
    for _ in range(3):
        cy, cx = rng.uniform(-0.6, 0.6, 2)
        radius = rng.uniform(0.05, 0.2)
        alpha[((y - cy) ** 2 + (x - cx) ** 2) < radius**2] = 0
    return alpha.astype(np.uint8)


SETS = {
    # name: (files, distinct images, width, height)
    "rgb": (60, 15, 2000, 1500),
    "rgba": (60, 15, 2000, 1500),
    "big": (6, 4, 6000, 4000),
    "mixed": (40, 16, 2000, 1500),
    "small": (10, 10, 64, 48),
    "bilevel": (20, 20, 2480, 3508),
    "photos": (4, 4, 4000, 3000),
}

# Kinds of the mixed set, in turn: (PNG colour type, bits per sample, interlaced). img2pdf
# refuses 16-bit files with alpha and interlaced 16-bit files, so the set has none.
MIXED_KINDS = [
    (0, 8, False),
    (3, 8, False),
    (2, 16, False),
    (4, 8, False),
    (0, 16, False),
    (3, 8, True),
    (2, 8, True),
    (6, 8, True),
]

DOTS_PER_METRE_300 = 11811


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def paeth_filtered(rows, bpp):
    """Rows of bytes (height x row bytes, uint8), each given PNG filter 4 (Paeth)."""
    rows = rows.astype(np.int16)
    left = np.zeros_like(rows)
    left[:, bpp:] = rows[:, :-bpp]
    up = np.zeros_like(rows)
    up[1:] = rows[:-1]
    up_left = np.zeros_like(rows)
    up_left[1:, bpp:] = rows[:-1, :-bpp]
    p = left + up - up_left
    pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - up_left)
    predictor = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, up_left))
    filtered = ((rows - predictor) & 0xFF).astype(np.uint8)
    return np.hstack([np.full((rows.shape[0], 1), 4, np.uint8), filtered])


# Adam7's passes: first column, first row, column step, row step.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def write_png(path, samples, color_type, bits, interlaced, palette=None, dpi300=False):
    """samples: height x width x channels of uint8 or uint16 (palette indices for type 3)."""
    height, width = samples.shape[:2]
    channels = samples.shape[2]
    big_endian = samples.astype(">u2") if bits == 16 else samples.astype(np.uint8)
    bpp = channels * bits // 8
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    raw = []
    for x0, y0, dx, dy in passes:
        part = big_endian[y0::dy, x0::dx]
        if part.size == 0:
            continue
        rows = np.ascontiguousarray(part).reshape(part.shape[0], -1).view(np.uint8)
        raw.append(paeth_filtered(rows, bpp).tobytes())
    header = struct.pack(">IIBBBBB", width, height, bits, color_type, 0, 0, 1 if interlaced else 0)
    out = [b"\x89PNG\r\n\x1a\n", chunk(b"IHDR", header)]
    if dpi300:
        out.append(chunk(b"pHYs", struct.pack(">IIB", DOTS_PER_METRE_300, DOTS_PER_METRE_300, 1)))
    if palette is not None:
        out.append(chunk(b"PLTE", palette.astype(np.uint8).tobytes()))
    data = zlib.compress(b"".join(raw), 6)
    for at in range(0, len(data), 1 << 16):
        out.append(chunk(b"IDAT", data[at:at + (1 << 16)]))
    out.append(chunk(b"IEND", b""))
    with open(path, "wb") as file:
        file.write(b"".join(out))


def mixed_image(rng, index, height, width, path):
    color_type, bits, interlaced = MIXED_KINDS[index % len(MIXED_KINDS)]
    rgb = photo(rng, height, width)
    dpi300 = index % 2 == 1
    if color_type == 3:
        # A 6 x 7 x 6 colour cube with the photo's noise deciding between neighbours.
        levels = np.array([6, 7, 6], np.float32)
        steps = np.clip(np.rint(rgb / 255.0 * (levels - 1)), 0, levels - 1).astype(np.int32)
        indices = (steps[:, :, 0] * 7 + steps[:, :, 1]) * 6 + steps[:, :, 2]
        cube = np.stack(np.meshgrid(np.arange(6), np.arange(7), np.arange(6), indexing="ij"), -1)
        palette = np.rint(cube.reshape(-1, 3) * 255.0 / (levels - 1))
        write_png(path, indices.astype(np.uint8)[:, :, None], 3, 8, interlaced, palette, dpi300)
        return
    scale = 257.0 if bits == 16 else 1.0
    if color_type in (0, 4):
        gray = rgb @ np.array([0.299, 0.587, 0.114], np.float32)
        planes = [gray]
    else:
        planes = [rgb[:, :, c] for c in range(3)]
    if color_type in (4, 6):
        planes.append(alpha_mask(rng, height, width).astype(np.float32))
    samples = np.stack(planes, -1) * scale
    # 16-bit samples get fine noise in their low byte, as a real 16-bit scan has.
    if bits == 16:
        samples += rng.uniform(0, 256, samples.shape).astype(np.float32)
        samples = np.clip(samples, 0, 65535).astype(np.uint16)
    else:
        samples = samples.astype(np.uint8)
    write_png(path, samples, color_type, bits, interlaced, None, dpi300)


# The type of the text pages in turn: font file, size in points, columns.
TEXT_TYPE = [
    ("DejaVuSerif.ttf", 11, 1),
    ("DejaVuSans.ttf", 10, 1),
    ("DejaVuSansMono.ttf", 9, 1),
    ("DejaVuSans.ttf", 9, 2),
    ("DejaVuSerifCondensed.ttf", 12, 1),
]


def text_page(index, path):
    """A 1-bit A4 page of printed text at 300 dpi, the gray type cut at half its range."""
    from make_ocr_pages import A4_PIXELS, Layout, typeset

    font_file, points, columns = TEXT_TYPE[index % len(TEXT_TYPE)]
    page, _ = typeset(A4_PIXELS, Layout(font_file, points, columns), random.Random(SEED + index))
    black_and_white = page.point(lambda v: 255 if v >= 128 else 0).convert("1", dither=Image.NONE)
    black_and_white.save(path, "PNG", dpi=(300, 300))


def file_name(folder, kind, index, count):
    return os.path.join(folder, f"{kind}-{index + 1:0{len(str(count))}d}.png")


def make_image(job):
    kind, index, count, width, height, folder = job
    path = file_name(folder, kind, index, count)
    if os.path.exists(path):
        return path
    partial = path + ".partial"
    rng = np.random.default_rng([SEED, index, list(SETS).index(kind)])
    if kind == "mixed":
        mixed_image(rng, index, height, width, partial)
    elif kind == "bilevel":
        text_page(index, partial)
    else:
        pixels = photo(rng, height, width).astype(np.uint8)
        if kind == "rgba":
            pixels = np.dstack([pixels, alpha_mask(rng, height, width)])
        image = Image.fromarray(pixels, "RGBA" if kind == "rgba" else "RGB")
        dpi = (300, 300) if index % 2 else None
        image.save(partial, "PNG", **({"dpi": dpi} if dpi else {}))
    os.replace(partial, path)
    return path


def write_bomb(folder):
    """65 bytes: a header claiming 11585 x 11585 RGBA and an empty zlib stream."""
    header = struct.pack(">IIBBBBB", 11585, 11585, 8, 6, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b""))
            + chunk(b"IEND", b""))
    assert len(data) == 65
    with open(os.path.join(folder, "claims-11585x11585.png"), "wb") as file:
        file.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="folder that receives one folder per set")
    parser.add_argument("--sets", default=",".join(list(SETS) + ["bomb"]),
                        help="comma-separated sets to make (all)")
    parser.add_argument("--jobs", type=int, default=2, help="processes (2)")
    args = parser.parse_args()

    jobs, copies = [], []
    for kind in args.sets.split(","):
        folder = os.path.join(args.out, kind)
        os.makedirs(folder, exist_ok=True)
        if kind == "bomb":
            write_bomb(folder)
            continue
        count, distinct, width, height = SETS[kind]
        jobs += [(kind, index, count, width, height, folder) for index in range(distinct)]
        copies += [(file_name(folder, kind, index % distinct, count),
                    file_name(folder, kind, index, count)) for index in range(distinct, count)]
    # The largest images first, so that the processes finish together.
    jobs.sort(key=lambda job: -job[3] * job[4])
    with multiprocessing.Pool(args.jobs) as pool:
        for path in pool.imap_unordered(make_image, jobs):
            print(path, file=sys.stderr)
    for source, target in copies:
        shutil.copyfile(source, target)


if __name__ == "__main__":
    main()
