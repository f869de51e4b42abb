#!/usr/bin/env python3
"""Copies an ELF file with the physical address of every program header set to 0.

Usage: zero_physical_addresses.py INPUT OUTPUT
"""
import struct
import sys


def main():
    src, dst = sys.argv[1:3]
    data = bytearray(open(src, "rb").read())
    if data[:4] != b"\x7fELF":
        sys.exit("not an ELF file")
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    if wide:
        phoff, = struct.unpack_from(order + "Q", data, 0x20)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 0x36)
        paddr_at, paddr_fmt = 0x18, "Q"
    else:
        phoff, = struct.unpack_from(order + "I", data, 0x1C)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 0x2A)
        paddr_at, paddr_fmt = 0x0C, "I"
    for i in range(phnum):
        struct.pack_into(order + paddr_fmt, data, phoff + i * phentsize + paddr_at, 0)
    open(dst, "wb").write(data)


if __name__ == "__main__":
    main()
