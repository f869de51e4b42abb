#!/usr/bin/env python3
"""Turns a 24/32-bit TrueColor X window dump (xwd) into a PNG, with the standard library only.

  xwd_to_png.py IN.xwd OUT.png
"""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
    byte_order = fields[7]
    if bits_per_pixel not in (24, 32) or bytes_per_line < width * bits_per_pixel // 8:
        sys.exit("only pixels of three or four bytes")
    step = bits_per_pixel // 8
    # The most significant byte first: 32-bit pixels start with their unused byte.
    lead = 1 if step == 4 else 0
    pixels = data[header_size + ncolors * 12:]
    raw = bytearray()
    for y in range(height):
        row = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        raw.append(0)
        for x in range(0, width * step, step):
            if byte_order == 0:
                b, g, r = row[x], row[x + 1], row[x + 2]
            else:
                r, g, b = row[x + lead], row[x + lead + 1], row[x + lead + 2]
            raw += bytes((r, g, b))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b"")
    open(sys.argv[2], "wb").write(png)


if __name__ == "__main__":
    main()
