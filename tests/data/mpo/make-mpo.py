#!/usr/bin/env python3
"""Makes stereo.mpo, a multi-picture JPEG file as 3D cameras write it, from two small JPEG
pictures: the left one (24 x 16) with an APP2 "MPF" segment after its JFIF one, whose MP index
lists both pictures, then the right one (20 x 30) appended byte for byte. Also keeps left.jpg and
right.jpg, the pictures as ImageMagick wrote them. No tool writes an MP index, so it is written
here by hand: a little-endian TIFF-like directory with MPFVersion, NumberOfImages and MPEntry,
whose picture offsets count from the index's byte order mark. Needs ImageMagick; checks the
result with exiftool, which must find the right picture again. Run from anywhere."""

import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def magick(*args):
    subprocess.run(["convert", *args], check=True)


def mp_index(first_size, second_size, second_offset):
    # Header: byte order, 42, offset of the first directory.
    header = b"II*\x00" + struct.pack("<I", 8)
    entries_at = 8 + 2 + 3 * 12 + 4
    directory = struct.pack("<H", 3)
    directory += struct.pack("<HHI4s", 0xB000, 7, 4, b"0100")
    directory += struct.pack("<HHII", 0xB001, 4, 1, 2)
    directory += struct.pack("<HHII", 0xB002, 7, 32, entries_at)
    directory += struct.pack("<I", 0)
    # Representative baseline primary picture, then a disparity picture.
    entries = struct.pack("<IIIHH", 0x20030000, first_size, 0, 0, 0)
    entries += struct.pack("<IIIHH", 0x00020002, second_size, second_offset, 0, 0)
    return header + directory + entries


def main():
    with tempfile.TemporaryDirectory() as work:
        left = os.path.join(work, "left.jpg")
        right = os.path.join(work, "right.jpg")
        magick("-size", "24x16", "gradient:red-blue", "-quality", "90", left)
        magick("-size", "20x30", "gradient:yellow-green", "-quality", "90", right)
        left_bytes = open(left, "rb").read()
        right_bytes = open(right, "rb").read()
    # After SOI and the JFIF APP0 segment.
    assert left_bytes[2:4] == b"\xff\xe0"
    jfif_end = 4 + struct.unpack(">H", left_bytes[4:6])[0]
    index_length = len(mp_index(0, 0, 0))
    segment_length = 2 + 4 + index_length
    first_size = len(left_bytes) + 2 + segment_length
    # The byte order mark lies after the marker, the length and "MPF\0".
    byte_order_at = jfif_end + 2 + 2 + 4
    index = mp_index(first_size, len(right_bytes), first_size - byte_order_at)
    segment = b"\xff\xe2" + struct.pack(">H", segment_length) + b"MPF\x00" + index
    first = left_bytes[:jfif_end] + segment + left_bytes[jfif_end:]
    assert len(first) == first_size
    stereo = os.path.join(HERE, "stereo.mpo")
    with open(stereo, "wb") as out:
        out.write(first + right_bytes)
    with open(os.path.join(HERE, "left.jpg"), "wb") as out:
        out.write(left_bytes)
    with open(os.path.join(HERE, "right.jpg"), "wb") as out:
        out.write(right_bytes)
    found = subprocess.run(["exiftool", "-b", "-MPImage2", stereo], check=True,
                           capture_output=True).stdout
    assert found == right_bytes, "exiftool does not find the right picture"


if __name__ == "__main__":
    main()
