#!/usr/bin/env python3
"""Turns the primary image of a HEIF file by adding an irot property to it.

Usage: add-irot.py IN.heic OUT.heic ANGLE   (ANGLE: 1, 2 or 3 quarter turns anticlockwise)

The property goes at the end of ipco and is tied in ipma to the primary item and to its
auxiliary images (alpha), which turn with it; the boxes that hold them grow, and the item
locations after them move by as much.
"""
import struct
import sys


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield at, size, kind.decode("latin-1")
        at += size


def find(data, start, end, kind):
    for at, size, found in boxes(data, start, end):
        if found == kind:
            return at, size
    raise SystemExit("no %s box" % kind)


def auxiliary_items(data, start, end, primary):
    """The items with an auxl reference to the primary item."""
    found = set()
    try:
        iref, iref_size = find(data, start, end, "iref")
    except SystemExit:
        return found
    assert data[iref + 8] == 0, "only small iref entries are handled"
    for at, size, kind in boxes(data, iref + 12, iref + iref_size):
        source, count = struct.unpack(">HH", data[at + 8:at + 12])
        targets = struct.unpack(">%dH" % count, data[at + 12:at + 12 + 2 * count])
        if kind == "auxl" and primary in targets:
            found.add(source)
    return found


def main():
    source, target, angle = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = bytearray(open(source, "rb").read())
    meta, meta_size = find(data, 0, len(data), "meta")
    inner = meta + 12  # full box
    pitm, _ = find(data, inner, meta + meta_size, "pitm")
    primary = struct.unpack(">H", data[pitm + 12:pitm + 14])[0]
    iprp, iprp_size = find(data, inner, meta + meta_size, "iprp")
    ipco, ipco_size = find(data, iprp + 8, iprp + iprp_size, "ipco")
    ipma, ipma_size = find(data, iprp + 8, iprp + iprp_size, "ipma")
    properties = sum(1 for _ in boxes(data, ipco + 8, ipco + ipco_size))
    turned = {primary} | auxiliary_items(data, inner, meta + meta_size, primary)
    version, flags = data[ipma + 8], int.from_bytes(data[ipma + 9:ipma + 12], "big")
    assert version == 0 and flags & 1 == 0, "only small ipma entries are handled"
    # Each turned item's entry gets one more association: the new property, not essential.
    at = ipma + 16
    count = struct.unpack(">I", data[ipma + 12:ipma + 16])[0]
    for _ in range(count):
        item = struct.unpack(">H", data[at:at + 2])[0]
        associations = data[at + 2]
        if item in turned:
            data[at + 2] = associations + 1
            data[at + 3 + associations:at + 3 + associations] = bytes([properties + 1])
            associations += 1
        at += 3 + associations
    irot = struct.pack(">I4sB", 9, b"irot", angle)
    data[ipco + ipco_size:ipco + ipco_size] = irot
    growth = 9 + len(turned)
    # ipma lies after ipco, so its start moved with the new property.
    for box, grown in ((ipma + 9, len(turned)), (ipco, 9), (iprp, growth), (meta, growth)):
        size = struct.unpack(">I", data[box:box + 4])[0]
        data[box:box + 4] = struct.pack(">I", size + grown)
    # Item locations that point past the meta box move by the growth.
    iloc, iloc_size = find(data, inner, meta + meta_size + growth, "iloc")
    version = data[iloc + 8]
    sizes = data[iloc + 12]
    offset_size, length_size = sizes >> 4, sizes & 15
    base_size = data[iloc + 13] >> 4
    index_size = data[iloc + 13] & 15 if version in (1, 2) else 0
    at = iloc + 14
    if version < 2:
        items = struct.unpack(">H", data[at:at + 2])[0]
        at += 2
    else:
        items = struct.unpack(">I", data[at:at + 4])[0]
        at += 4

    def read(at, size):
        return int.from_bytes(data[at:at + size], "big") if size else 0

    for _ in range(items):
        at += 2 if version < 2 else 4
        method = 0
        if version in (1, 2):
            method = data[at + 1] & 15
            at += 2
        at += 2  # data reference index
        base = read(at, base_size)
        if method == 0 and base_size and base > meta:
            data[at:at + base_size] = (base + growth).to_bytes(base_size, "big")
        at += base_size
        extents = struct.unpack(">H", data[at:at + 2])[0]
        at += 2
        for _ in range(extents):
            at += index_size
            offset = read(at, offset_size)
            if method == 0 and not base_size and offset > meta:
                data[at:at + offset_size] = (offset + growth).to_bytes(offset_size, "big")
            at += offset_size + length_size
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
