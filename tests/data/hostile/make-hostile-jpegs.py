#!/usr/bin/env python3
"""Writes the hostile JPEG files of this folder.

Each is a valid 8 x 8 grey baseline JPEG whose Exif block lies about the number of entries in
its first directory. FreeImage 3.18 walks every entry the count claims, far past the end of the
block, and crashes; a reader that checks the count against the block's length ignores the
orientation and goes on. Run it from this folder: python3 make-hostile-jpegs.py
With --seeds FOLDER it writes starting inputs for the image reader's fuzz target instead: JPEG
and TIFF files with structured Exif blocks that lie in every field (entry counts, offsets,
types, value counts, sub-directories).
"""
import hashlib
import os
import sys
import struct


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def grey_jpeg(app_segments=b""):
    # Every coefficient is 0: one DC code (difference category 0) and one AC code (end of
    # block), both the one-bit code 0, so the scan is the bits 00 padded with ones.
    quantisation = segment(0xDB, b"\x00" + bytes([1] * 64))
    frame = segment(0xC0, b"\x08" + struct.pack(">HH", 8, 8) + b"\x01" + b"\x01\x11\x00")
    dc_table = segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
    ac_table = segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    scan = segment(0xDA, b"\x01" + b"\x01\x00" + b"\x00\x3F\x00")
    return (b"\xFF\xD8" + app_segments + quantisation + frame + dc_table + ac_table + scan +
            b"\x3F" + b"\xFF\xD9")


def exif_lying_count(count, little_endian):
    order = "<" if little_endian else ">"
    orientation = struct.pack(order + "HHI", 0x0112, 3, 1)
    orientation += struct.pack(order + "HH", 1, 0)
    tiff = (b"II" if little_endian else b"MM") + struct.pack(order + "HI", 42, 8)
    tiff += struct.pack(order + "H", count) + orientation + struct.pack(order + "I", 0)
    return segment(0xE1, b"Exif\x00\x00" + tiff)


def entry(order, tag, kind, count, value):
    return struct.pack(order + "HHII", tag, kind, count, value)


def tiff_structure(entries, little_endian=True, count=None, tail=b""):
    order = "<" if little_endian else ">"
    claimed = len(entries) if count is None else count
    return ((b"II" if little_endian else b"MM") + struct.pack(order + "HI", 42, 8) +
            struct.pack(order + "H", claimed) + b"".join(entries) + struct.pack(order + "I", 0) +
            tail)


def lying_structures():
    for little_endian in (True, False):
        order = "<" if little_endian else ">"
        short_one = 1 if little_endian else 1 << 16
        for count in (0, 1, 2, 255, 4000, 65535):
            yield tiff_structure([entry(order, 0x0112, 3, 1, short_one)], little_endian, count)
        for kind in (0, 1, 2, 3, 4, 5, 7, 9, 10, 13, 0xFFFF):
            for value_count in (0, 1, 0x7FFFFFFF, 0xFFFFFFFF):
                yield tiff_structure([entry(order, 0x010F, kind, value_count, 26)], little_endian)
        for tag in (0x8769, 0x8825, 0xA005, 0x927C):
            for offset in (8, 26, 0x7FFFFF00, 0xFFFFFFF0):
                yield tiff_structure([entry(order, tag, 4, 1, offset)], little_endian)
        # A sub-directory that claims thousands of entries.
        sub = struct.pack(order + "H", 30000) + entry(order, 0x9000, 7, 4, 0x30323230)
        yield tiff_structure([entry(order, 0x8769, 4, 1, 26)], little_endian, tail=sub)


def grey_tiff(exif):
    # 8 x 8 grey pixels in one uncompressed strip, with the Exif directory of `exif` pointed
    # to by tag 34665 when there is one.
    pixels = bytes([0x80] * 64)
    entries = [(256, 3, 1, 8), (257, 3, 1, 8), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 0), (277, 3, 1, 1), (278, 3, 1, 8), (279, 4, 1, 64)]
    if exif:
        entries.append((34665, 4, 1, 0))
    directory_size = 2 + 12 * len(entries) + 4
    pixels_at = 8 + directory_size
    exif_at = pixels_at + len(pixels)
    body = b""
    for tag, kind, count, value in entries:
        if tag == 273:
            value = pixels_at
        if tag == 34665:
            value = exif_at
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        body += struct.pack("<HHI", tag, kind, count) + packed
    tiff = b"II" + struct.pack("<HI", 42, 8) + struct.pack("<H", len(entries)) + body
    tiff += struct.pack("<I", 0) + pixels
    return tiff + (exif[8:] if exif else b"")


def write_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    files = [grey_jpeg(), grey_tiff(b"")]
    for structure in lying_structures():
        files.append(grey_jpeg(segment(0xE1, b"Exif\x00\x00" + structure)))
        files.append(grey_tiff(structure))
    for data in files:
        with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as out:
            out.write(data)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--seeds":
        write_seeds(sys.argv[2])
        return
    cases = {
        "exif-count-65535-le.jpg": (65535, True),
        "exif-count-65535-be.jpg": (65535, False),
        "exif-count-50000-le.jpg": (50000, True),
        "exif-count-40000-be.jpg": (40000, False),
    }
    for name, (count, little_endian) in cases.items():
        with open(name, "wb") as out:
            out.write(grey_jpeg(exif_lying_count(count, little_endian)))


if __name__ == "__main__":
    main()
