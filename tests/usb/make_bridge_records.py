#!/usr/bin/env python3
"""Writes data/usbbridge.rec, the bridge firmware records file.

The image is ours and deliberately simple: a reset vector, the bridge's
identification text and deterministic filler in ten segments, 4813 bytes for
0x0000-0x14C6 in 310 load records of at most 16 bytes, ended by a
zero-length record. The last two bytes are the image's check word: the
16-bit little-endian sum of every other image byte. The virtual bridge
accepts the image only when the identification text and the check word are
right. It is not 8051 code that a physical FX2 could run as the bridge.

    tests/usb/make_bridge_records.py data/usbbridge.rec
"""
import struct
import sys

ID_TEXT = b"EPP USB2.0 Bridge V1.14"
LENGTHS = [0x71, 0x181, 0x401, 0x301, 0x201, 0x111, 0x91, 0x61, 0x41, 1428]
GAPS = [13, 63, 79, 47, 95, 31, 79, 63, 36]
MAIN = 0x0080


def image_segments():
    segments, at, seed = [], 0, 0x2005
    for i, length in enumerate(LENGTHS):
        data = bytearray()
        for _ in range(length):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            data.append((seed >> 16) & 0xFF)
        if i == 0:
            data[0:3] = bytes([0x02, MAIN >> 8, MAIN & 0xFF])  # LJMP main
        if i == 2:
            data[0x10:0x10 + len(ID_TEXT) + 1] = ID_TEXT + b"\0"
        segments.append([at, data])
        at += length + (GAPS[i] if i < len(GAPS) else 0)
    last_at, last = segments[-1]
    assert last_at + len(last) - 1 == 0x14C6
    total = sum(sum(d) for _, d in segments) - last[-2] - last[-1]
    last[-2:] = struct.pack("<H", total & 0xFFFF)
    return segments


def records(segments):
    for at, data in segments:
        for off in range(0, len(data), 16):
            chunk = bytes(data[off:off + 16])
            yield struct.pack("<HHB", len(chunk), at + off, 0) + chunk.ljust(16, b"\0") + b"\0"
    yield bytes(22)


def main():
    out = list(records(image_segments()))
    assert len(out) == 311 and all(len(r) == 22 for r in out)
    with open(sys.argv[1], "wb") as f:
        f.write(b"".join(out))


if __name__ == "__main__":
    main()
