#!/usr/bin/env python3
"""Checks the program's arrow tint against the rule computed here with colorsys.

  tint_check.py SOURCE.png TINT OUT.ppm

SOURCE.png is the untinted icon as built (8-bit RGBA or RGB PNG, any filter); TINT the tint colour as
"#rrggbb"; OUT.ppm the tinted image the program made (binary PPM, RGB). The rule: every pixel gets the
tint's hue, the tint's saturation (0 to 255, rounded) times 1.05 and its own HSV value (the largest
channel) times 1.15, both truncated and at most 255; channels are rounded to the nearest integer.
Exit status 0 when every pixel matches, 1 with the first differences listed.
"""

import colorsys
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG: " + path)
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise SystemExit("unsupported PNG layout in " + path)
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit("not a binary 8-bit PPM: " + path)
    width, height = int(fields[1]), int(fields[2])
    body = data[pos:]
    return width, height, [[tuple(body[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                           for y in range(height)]


def to_byte(x):
    return max(0, min(255, int(x * 255.0 + 0.5)))


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    width, height, source = read_png(sys.argv[1])
    tint = sys.argv[2].lstrip("#")
    tr, tg, tb = (int(tint[i:i + 2], 16) for i in (0, 2, 4))
    hue, sat, _ = colorsys.rgb_to_hsv(tr / 255.0, tg / 255.0, tb / 255.0)
    saturation = min(255, int(to_byte(sat) * 1.05))
    w, h, tinted = read_ppm(sys.argv[3])
    if (w, h) != (width, height):
        print("size %dx%d, expected %dx%d" % (w, h, width, height))
        return 1
    errors = 0
    for y in range(height):
        for x in range(width):
            value = min(255, int(max(source[y][x]) * 1.15))
            expected = tuple(to_byte(c) for c in colorsys.hsv_to_rgb(hue, saturation / 255.0, value / 255.0))
            if tinted[y][x] != expected:
                errors += 1
                if errors <= 5:
                    print("pixel (%d, %d): %s, expected %s" % (x, y, tinted[y][x], expected))
    if errors:
        print("%d pixels differ" % errors)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
