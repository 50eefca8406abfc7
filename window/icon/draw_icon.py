#!/usr/bin/env python3
"""Draws the program's 32 x 32 icon and writes it as an indexed PNG (at most
256 colours): a page of text lines, one of them repeated in orange, and an
orange badge with a minus sign for the repeat taken away.

Usage: draw_icon.py [OUTPUT]   (default: tamsel.png beside this script)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 32
SAMPLES = 8  # per pixel side, for smooth edges

INK = (80, 90, 102)
GREY = (132, 144, 156)
ORANGE = (255, 128, 0)
WHITE = (255, 255, 255)
FOLD = (214, 220, 226)


def page(x, y):
    # A page with its top right corner folded over.
    return 4 <= x <= 25 and 1 <= y <= 31 and x - 18 <= y - 1


def fold(x, y):
    return 18 <= x <= 25 and 1 <= y <= 8 and x - 18 <= y - 1


def near_edge(shape, x, y, width):
    return shape(x, y) and not all(
        shape(x + dx, y + dy) for dx, dy in ((width, 0), (-width, 0), (0, width), (0, -width)))


def bar(x0, x1, y0, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


# Layers from bottom to top: (shape, colour).
LAYERS = [
    (page, WHITE),
    (lambda x, y: near_edge(page, x, y, 1.0), INK),
    (fold, FOLD),
    (lambda x, y: near_edge(fold, x, y, 1.0), INK),
    (bar(8, 21, 10, 12), GREY),
    (bar(8, 17, 14, 16), GREY),
    (bar(8, 21, 18, 20), ORANGE),
    (bar(8, 14, 22, 24), GREY),
    (disc(24, 24, 8), WHITE),
    (disc(24, 24, 6.8), ORANGE),
    (bar(20, 28, 23, 25), WHITE),
]


def pixel(px, py):
    """The pixel's colour and opacity, each layer blended over the ones below."""
    total = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            colour = None
            for shape, layer_colour in LAYERS:
                if shape(x, y):
                    colour = layer_colour
            if colour is not None:
                for i in range(3):
                    total[i] += colour[i]
                total[3] += 1
    n = SAMPLES * SAMPLES
    if total[3] == 0:
        return (0, 0, 0, 0)
    return tuple(round(total[i] / total[3]) for i in range(3)) + (round(255 * total[3] / n),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, pixels):
    palette = sorted(set(pixels), key=lambda rgba: rgba[3])  # transparent entries first
    if len(palette) > 256:
        sys.exit(f"{len(palette)} colours: too many for an indexed PNG")
    index = {rgba: i for i, rgba in enumerate(palette)}
    rows = b"".join(
        b"\0" + bytes(index[pixels[y * SIZE + x]] for x in range(SIZE)) for y in range(SIZE))
    alphas = bytes(rgba[3] for rgba in palette if rgba[3] < 255)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(rgba[:3]) for rgba in palette))
    png += chunk(b"tRNS", alphas)
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "tamsel.png")
    write_png(path, [pixel(x, y) for y in range(SIZE) for x in range(SIZE)])


if __name__ == "__main__":
    main()
