#!/usr/bin/env python3
"""Draws the plug-in's colour icons as PNG files in resources/plugin/ (the resource compiler turns
them into 'cicn' resources). Run it again after changing a drawing; the PNGs are kept in the tree.

Icons 700 to 703: the scroll-bar arrows (left, right, up, down), 16 x 16: a light button with a
grey border, transparent corners and a dark arrow.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "plugin")

CLEAR = (0, 0, 0, 0)
FACE = (221, 221, 221, 255)
EDGE = (119, 119, 119, 255)
INK = (34, 34, 34, 255)


def write_png(path, pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def button():
    size = 16
    pixels = [[FACE for _ in range(size)] for _ in range(size)]
    for i in range(size):
        for edge in ((0, i), (size - 1, i), (i, 0), (i, size - 1)):
            pixels[edge[0]][edge[1]] = EDGE
    for y, x in ((0, 0), (0, size - 1), (size - 1, 0), (size - 1, size - 1)):
        pixels[y][x] = CLEAR
    return pixels


def arrow(direction):
    pixels = button()
    # A triangle pointing right, 5 columns deep, turned for the other directions.
    for depth in range(5):
        for span in range(-4 + depth, 5 - depth):
            x, y = 6 + depth, 8 + span
            if direction == "left":
                x = 15 - x
            if direction in ("up", "down"):
                x, y = y, x
                if direction == "up":
                    y = 15 - y
            if 0 <= y < 16 and 0 <= x < 16:
                pixels[y][x] = INK
    return pixels


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for number, direction in ((700, "left"), (701, "right"), (702, "up"), (703, "down")):
        write_png(os.path.join(OUT, "icon_%d.png" % number), arrow(direction))
