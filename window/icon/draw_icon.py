#!/usr/bin/env python3
"""Draws the program's icon: a page of text lines, one of them repeated in
orange, and an orange badge with a minus sign for the repeat taken away. The
design is laid out on a 32 x 32 grid and drawn at any size, as an indexed PNG
(at most 256 colours) when it fits in one, else as a true-colour PNG.

Usage: draw_icon.py [SIZE OUTPUT]
  Without arguments, writes the window's 32 x 32 icon tamsel.png, the
  installed 48 x 48 and 256 x 256 ones, tamsel-48.png and tamsel-256.png,
  and the scalable one, tamsel.svg, beside this script.
"""
import math
import os
import struct
import sys
import zlib

GRID = 32
SIZES = {32: "tamsel.png", 48: "tamsel-48.png", 256: "tamsel-256.png"}
SVG = "tamsel.svg"
SAMPLES_PER_GRID_UNIT = 8  # per side, for smooth edges; at least 4 per pixel

INK = (80, 90, 102)
GREY = (132, 144, 156)
ORANGE = (255, 128, 0)
WHITE = (255, 255, 255)
FOLD = (214, 220, 226)


class Polygon:
    """A convex polygon, its corners given clockwise on the grid (y down)."""

    def __init__(self, *corners):
        self.corners = corners

    def __contains__(self, point):
        x, y = point
        edges = zip(self.corners, self.corners[1:] + self.corners[:1])
        return all((x1 - x0) * (y - y0) >= (y1 - y0) * (x - x0) for (x0, y0), (x1, y1) in edges)

    def svg(self, fill):
        corners = " ".join(f"{x:g},{y:g}" for x, y in self.corners)
        return f'<polygon points="{corners}" fill="{fill}"/>'


class Disc:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def __contains__(self, point):
        return math.hypot(point[0] - self.cx, point[1] - self.cy) <= self.r

    def svg(self, fill):
        return f'<circle cx="{self.cx:g}" cy="{self.cy:g}" r="{self.r:g}" fill="{fill}"/>'


def bar(x0, x1, y0, y1):
    return Polygon((x0, y0), (x1, y0), (x1, y1), (x0, y1))


# Layers from bottom to top: (shape, colour). The page, its top right corner
# folded over, and the fold are each drawn as an outline one unit wide
# around a lighter inside.
LAYERS = [
    (Polygon((4, 1), (18, 1), (25, 8), (25, 31), (4, 31)), INK),
    (Polygon((5, 2), (18, 2), (24, 8), (24, 30), (5, 30)), WHITE),
    (Polygon((18, 1), (25, 8), (18, 8)), INK),
    (Polygon((19, 3), (23, 7), (19, 7)), FOLD),
    (bar(8, 21, 10, 12), GREY),
    (bar(8, 17, 14, 16), GREY),
    (bar(8, 21, 18, 20), ORANGE),
    (bar(8, 14, 22, 24), GREY),
    (Disc(24, 24, 8), WHITE),
    (Disc(24, 24, 6.8), ORANGE),
    (bar(20, 28, 23, 25), WHITE),
]


def pixel(px, py, size):
    """The pixel's colour and opacity, each layer blended over the ones below."""
    scale = size / GRID
    samples = max(4, round(SAMPLES_PER_GRID_UNIT / scale))
    total = [0.0, 0.0, 0.0, 0.0]
    for sy in range(samples):
        for sx in range(samples):
            x = (px + (sx + 0.5) / samples) / scale
            y = (py + (sy + 0.5) / samples) / scale
            colour = None
            for shape, layer_colour in LAYERS:
                if (x, y) in shape:
                    colour = layer_colour
            if colour is not None:
                for i in range(3):
                    total[i] += colour[i]
                total[3] += 1
    n = samples * samples
    if total[3] == 0:
        return (0, 0, 0, 0)
    return tuple(round(total[i] / total[3]) for i in range(3)) + (round(255 * total[3] / n),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_chunks(size, pixels):
    """IHDR and the image data, indexed when the colours fit a palette."""
    palette = sorted(set(pixels), key=lambda rgba: rgba[3])  # transparent entries first
    rows = [pixels[y * size:(y + 1) * size] for y in range(size)]
    if len(palette) > 256:
        data = b"".join(b"\0" + b"".join(bytes(rgba) for rgba in row) for row in rows)
        return [chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)),
                chunk(b"IDAT", zlib.compress(data, 9))]
    index = {rgba: i for i, rgba in enumerate(palette)}
    data = b"".join(b"\0" + bytes(index[rgba] for rgba in row) for row in rows)
    alphas = bytes(rgba[3] for rgba in palette if rgba[3] < 255)
    return [chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0)),
            chunk(b"PLTE", b"".join(bytes(rgba[:3]) for rgba in palette)),
            chunk(b"tRNS", alphas),
            chunk(b"IDAT", zlib.compress(data, 9))]


def write_icon(size, path):
    pixels = [pixel(x, y, size) for y in range(size) for x in range(size)]
    png = b"\x89PNG\r\n\x1a\n" + b"".join(png_chunks(size, pixels)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def write_svg(path):
    shapes = "".join(f"  {shape.svg('#%02x%02x%02x' % colour)}\n" for shape, colour in LAYERS)
    with open(path, "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  f'<svg xmlns="http://www.w3.org/2000/svg" width="{GRID}" height="{GRID}" '
                  f'viewBox="0 0 {GRID} {GRID}">\n{shapes}</svg>\n')


def main():
    if len(sys.argv) == 3:
        write_icon(int(sys.argv[1]), sys.argv[2])
    elif len(sys.argv) == 1:
        folder = os.path.dirname(os.path.abspath(__file__))
        for size, name in SIZES.items():
            write_icon(size, os.path.join(folder, name))
        write_svg(os.path.join(folder, SVG))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
