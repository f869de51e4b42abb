#!/usr/bin/env python3
"""Draws the icons that the icon theme lacks, as 8-bit RGBA PNG files.

  draw_icons.py NAME SIZE OUT

The side bar's breakpoint, tracepoint, dot, play and stop icons are plain shapes in plain colours. The
program-counter arrows are grey, so that the tint the program gives them (hue and saturation of a
colour role, brightness of the pixel) shows; the call-site arrow is a lighter grey than the PC arrow.
Edges are anti-aliased by 4 x 4 supersampling. Only the standard library is used.
"""

import math
import struct
import sys
import zlib

SUB = 4  # samples per pixel and axis


def png_bytes(width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type None
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def inside(poly, x, y):
    """Even-odd rule."""
    result = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def edge_distance(poly, x, y):
    best = float("inf")
    for i in range(len(poly)):
        (ax, ay), (bx, by) = poly[i], poly[(i + 1) % len(poly)]
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx - x, ay + t * dy - y
        best = min(best, (px * px + py * py) ** 0.5)
    return best


def draw_polygon(size, poly, fill, outline, pen):
    """poly in units of the icon's size (0 to 1); pen: outline width in pixels."""
    pts = [(x * size, y * size) for x, y in poly]
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            covered, edge = 0, 0
            for sy in range(SUB):
                for sx in range(SUB):
                    x, y = px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB
                    if inside(pts, x, y):
                        covered += 1
                        if edge_distance(pts, x, y) < pen:
                            edge += 1
            if not covered:
                row.append((0, 0, 0, 0))
                continue
            w = edge / covered
            colour = tuple(round(o * w + f * (1 - w)) for o, f in zip(outline, fill))
            row.append(colour + (round(255 * covered / (SUB * SUB)),))
        rows.append(row)
    return rows


ARROW = [(0.06, 0.34), (0.50, 0.34), (0.50, 0.10), (0.94, 0.50), (0.50, 0.90), (0.50, 0.66), (0.06, 0.66)]
LOGO = [(0.1, 0.1), (0.9, 0.1), (0.9, 0.32), (0.62, 0.32), (0.62, 0.9), (0.38, 0.9), (0.38, 0.32), (0.1, 0.32)]


def circle(radius, points=48):
    return [(0.5 + radius * math.cos(2 * math.pi * k / points), 0.5 + radius * math.sin(2 * math.pi * k / points))
            for k in range(points)]


DIAMOND = [(0.5, 0.08), (0.92, 0.5), (0.5, 0.92), (0.08, 0.5)]
PLAY = [(0.2, 0.1), (0.9, 0.5), (0.2, 0.9)]
STOP = [(0.15, 0.15), (0.85, 0.15), (0.85, 0.85), (0.15, 0.85)]

# The side bar's icons, in plain colours so that a screenshot tells them apart by a sampled pixel.
SIDE_BAR = [
    ("breakpoint-clear", circle(0.42), (255, 255, 255), (200, 30, 30), 2.0),
    ("breakpoint-disabled", circle(0.42), (230, 170, 170), (160, 100, 100), 1.0),
    ("breakpoint", circle(0.42), (220, 30, 30), (150, 20, 20), 1.0),
    ("tracepoint-disabled", DIAMOND, (170, 190, 230), (110, 130, 170), 1.0),
    ("tracepoint", DIAMOND, (30, 80, 210), (20, 50, 140), 1.0),
    ("grey-dot", circle(0.25), (150, 150, 150), (150, 150, 150), 0.0),
    ("play", PLAY, (30, 170, 60), (20, 110, 40), 1.0),
    ("stop", STOP, (120, 30, 30), (80, 20, 20), 1.0),
]


def draw(name, size):
    for prefix, poly, fill, outline, pen in SIDE_BAR:
        if name.startswith(prefix + "-"):
            return draw_polygon(size, poly, fill, outline, pen)
    if name.startswith("arrow-pc-yellow"):
        return draw_polygon(size, ARROW, (200, 200, 200), (120, 120, 120), 1.0)
    if name.startswith("arrow-pc"):
        return draw_polygon(size, ARROW, (160, 160, 160), (90, 90, 90), 1.0)
    if name.startswith("tarvex-logo"):
        return draw_polygon(size, LOGO, (40, 90, 160), (20, 50, 100), 1.5)
    raise SystemExit("draw_icons.py: no drawing for " + name)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    name, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(out, "wb") as f:
        f.write(png_bytes(size, size, draw(name, size)))


if __name__ == "__main__":
    main()
