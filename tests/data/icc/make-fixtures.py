#!/usr/bin/env python3
"""Makes the wide-gamut fixtures of the colour profile tests.

Four flat patches in Display P3 (gamma 2.2 curves), stored as p3-patches.jpg (by cjpeg, with the
profile in APP2) and p3-patches.png (with the profile in iCCP), and p3-patches-srgb.txt: the sRGB
colour each patch must show once a colour-managing reader has converted it, one "R G B" line
per patch, left to right. Run from anywhere; needs only Python 3 and cjpeg.
"""

import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

PATCH = 16
# Saturated enough that reading them as sRGB is far off, inside sRGB so nothing clips.
PATCHES_P3 = [(200, 60, 50), (90, 170, 90), (60, 90, 190), (200, 170, 80)]
GAMMA = 2.2

D65 = (0.95047, 1.0, 1.08883)
D50 = (0.96420, 1.0, 0.82491)
P3_PRIMARIES = [(0.680, 0.320), (0.265, 0.690), (0.150, 0.060)]
SRGB_PRIMARIES = [(0.640, 0.330), (0.300, 0.600), (0.150, 0.060)]


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def mat_vec(a, v):
    return [sum(a[i][k] * v[k] for k in range(3)) for i in range(3)]


def mat_inv(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return [[(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
            [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
            [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det]]


def rgb_to_xyz(primaries, white):
    """The matrix from linear RGB to XYZ for the primaries and white point."""
    columns = [[x / y, 1.0, (1 - x - y) / y] for x, y in primaries]
    m = [[columns[j][i] for j in range(3)] for i in range(3)]
    scale = mat_vec(mat_inv(m), list(white))
    return [[m[i][j] * scale[j] for j in range(3)] for i in range(3)]


def bradford(source, target):
    b = [[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]]
    s = mat_vec(b, list(source))
    t = mat_vec(b, list(target))
    gain = [[t[i] / s[i] if i == j else 0.0 for j in range(3)] for i in range(3)]
    return mat_mul(mat_inv(b), mat_mul(gain, b))


def s15f16(value):
    return struct.pack(">i", round(value * 65536))


def xyz_tag(xyz):
    return b"XYZ \0\0\0\0" + b"".join(s15f16(v) for v in xyz)


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def make_profile():
    """A version 2 display profile: P3 colourants adapted to D50, one gamma curve."""
    colourants = mat_mul(bradford(D65, D50), rgb_to_xyz(P3_PRIMARIES, D65))
    description = b"Pagewell test P3 gamma 2.2\0"
    desc = (b"desc\0\0\0\0" + struct.pack(">I", len(description)) + description +
            b"\0" * 8 + b"\0" * 3 + b"\0" * 67)
    curve = b"curv\0\0\0\0" + struct.pack(">IH", 1, round(GAMMA * 256))
    tags = [(b"desc", desc), (b"cprt", b"text\0\0\0\0Public domain\0"),
            (b"wtpt", xyz_tag(D50))]
    tags += [(name, xyz_tag([colourants[row][i] for row in range(3)]))
             for i, name in enumerate([b"rXYZ", b"gXYZ", b"bXYZ"])]
    tags += [(name, curve) for name in [b"rTRC", b"gTRC", b"bTRC"]]
    table = struct.pack(">I", len(tags))
    offset = 128 + 4 + 12 * len(tags)
    body = b""
    for name, data in tags:
        table += name + struct.pack(">II", offset + len(body), len(data))
        body += pad4(data)
    size = 128 + len(table) + len(body)
    header = (struct.pack(">I", size) + b"\0" * 4 + struct.pack(">I", 0x02100000) + b"mntr" +
              b"RGB " + b"XYZ " + b"\0" * 12 + b"acsp" + b"\0" * 28 +
              b"".join(s15f16(v) for v in D50) + b"\0" * 4 + b"\0" * 44)
    assert len(header) == 128
    return header + table + body


def p3_to_srgb(rgb):
    linear = [(c / 255.0) ** GAMMA for c in rgb]
    xyz = mat_vec(rgb_to_xyz(P3_PRIMARIES, D65), linear)
    srgb_linear = mat_vec(mat_inv(rgb_to_xyz(SRGB_PRIMARIES, D65)), xyz)
    out = []
    for c in srgb_linear:
        assert -0.002 <= c <= 1.002, (rgb, srgb_linear)
        c = min(max(c, 0.0), 1.0)
        encoded = 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
        out.append(round(encoded * 255))
    return out


def pixel_rows():
    row = b"".join(bytes(colour) * PATCH for colour in PATCHES_P3)
    return [row] * PATCH


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def write_png(path, profile):
    rows = pixel_rows()
    header = struct.pack(">IIBBBBB", len(rows[0]) // 3, len(rows), 8, 2, 0, 0, 0)
    # 72 dots per inch, so that a page is as many points as the image has pixels.
    density = struct.pack(">IIB", 2835, 2835, 1)
    data = zlib.compress(b"".join(b"\0" + row for row in rows), 9)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
                  png_chunk(b"iCCP", b"P3 gamma 2.2\0\0" + zlib.compress(profile, 9)) +
                  png_chunk(b"pHYs", density) + png_chunk(b"IDAT", data) +
                  png_chunk(b"IEND", b""))


def write_jpeg(path, profile):
    rows = pixel_rows()
    with tempfile.TemporaryDirectory() as folder:
        ppm = os.path.join(folder, "patches.ppm")
        icc = os.path.join(folder, "p3.icc")
        with open(ppm, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (len(rows[0]) // 3, len(rows)) + b"".join(rows))
        with open(icc, "wb") as out:
            out.write(profile)
        subprocess.run(["cjpeg", "-quality", "98", "-sample", "1x1", "-icc", icc,
                        "-outfile", path, ppm], check=True)


def main():
    profile = make_profile()
    write_png(os.path.join(HERE, "p3-patches.png"), profile)
    write_jpeg(os.path.join(HERE, "p3-patches.jpg"), profile)
    expected = [p3_to_srgb(colour) for colour in PATCHES_P3]
    naive = sum(abs(a - b) for p, e in zip(PATCHES_P3, expected) for a, b in zip(p, e)) / 12
    # Read as plain sRGB the patches must be far from right, or the test would prove nothing.
    assert naive > 12, naive
    with open(os.path.join(HERE, "p3-patches-srgb.txt"), "w") as out:
        for colour in expected:
            out.write("%d %d %d\n" % tuple(colour))
    print("patches as sRGB:", expected, "mean difference when read unconverted: %.1f" % naive)


if __name__ == "__main__":
    main()
