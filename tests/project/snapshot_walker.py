#!/usr/bin/env python3
"""Walks the sections of a debug snapshot file and checks their order and lengths.

The file is decompressed by xz (xz --format=lzma -dc), independently of the program's own reader; the
sections are then read with struct and checked against the save flags given:

  header; unless 4: trace (four chunk arrays) and two counter sections; unless 8: power FIFO; unless 16:
  data-sampling setup and data FIFO; log sections: the console's unless 64, an empty one in its place when
  only 64 is set of 64 and 32, the terminal's unless 32; target data; end tag; nothing after it.

Usage: snapshot_walker.py FILE FLAGS [--items]
Prints one line per section (name, offset, bytes) and exits 0, or prints the first mismatch and exits 1.
With --items it then prints one line per target data item: "item", flags, address and size in hex, and
the item's bytes in hex.
"""

import struct
import subprocess
import sys

TAG_HEADER = 0xC6F2A1254ABCDBCD
TAG_TRACE = 0xCB43CDDD93231053
TAG_COUNTERS = 0xCBC123CDA32102AB
TAG_FIFO = 0xC4745ABF29951334
TAG_SETUP = 0xCFBD1334CABC62AD
TAG_LOG = 0xCFBD1254CABC62AD
TAG_TARGET = 0xCFABCD125462ABCD
CHUNK_ARRAY_MAGIC = 0xFA347236356DEBAA


class Mismatch(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.items = []

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise Mismatch(f"stream ends at {len(self.data)} inside a field at {self.pos}")
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values if len(values) > 1 else values[0]

    def skip(self, n):
        if self.pos + n > len(self.data):
            raise Mismatch(f"{n} bytes at {self.pos} run past the end ({len(self.data)})")
        self.pos += n

    def tag(self, want, name):
        got = self.take("<Q")
        if got != want:
            raise Mismatch(f"{name}: tag {got:#018x} at {self.pos - 8}, expected {want:#018x}")


def header(r):
    r.tag(TAG_HEADER, "header")
    n = r.take("<I")
    text = r.data[r.pos:r.pos + n].decode("utf-8")
    r.skip(n)
    if not text.startswith("Producer:       \t") or len(text.split("\n")) != 9:
        raise Mismatch(f"info text has not the nine lines: {text!r}")


def trace(r):
    r.tag(TAG_TRACE, "trace")
    length = r.take("<Q")
    start = r.pos
    for name in ("block ends", "block reasons", "entries", "timestamps"):
        r.tag(CHUNK_ARRAY_MAGIC, f"trace {name}")
        array_len, count, item_size = r.take("<QQI")
        if array_len != 12 + count * item_size:
            raise Mismatch(f"trace {name}: length {array_len} for {count} x {item_size}")
        r.skip(count * item_size)
    if r.pos - start != length:
        raise Mismatch(f"trace: length field {length}, arrays hold {r.pos - start}")


def counters(r):
    r.tag(TAG_COUNTERS, "counters")
    payload = r.take("<Q")
    start = r.pos
    _total, blocks = r.take("<QI")
    for _ in range(blocks):
        n, _address = r.take("<QQ")
        r.skip(8 * n)
    if r.pos - start != payload:
        raise Mismatch(f"counters: payload field {payload}, blocks hold {r.pos - start}")


def fifo(r, name):
    r.tag(TAG_FIFO, name)
    length, size, total, record, key_offset, key_size = r.take("<QQQQII")
    held = min(total, size)
    if length != held + 32:
        raise Mismatch(f"{name}: length {length} for {held} data bytes")
    if record and key_offset + key_size > record:
        raise Mismatch(f"{name}: key {key_offset}+{key_size} outside a record of {record}")
    r.skip(held)


def setup(r):
    r.tag(TAG_SETUP, "setup")
    n64, n32 = r.take("<QI")
    if n64 != n32:
        raise Mismatch(f"setup: lengths {n64} and {n32} differ")
    r.data[r.pos:r.pos + n32].decode("utf-8")
    r.skip(n32)


def log(r, name, empty=False):
    r.tag(TAG_LOG, name)
    n = r.take("<I")
    if empty and n:
        raise Mismatch(f"{name}: {n} bytes where an empty section stands")
    r.data[r.pos:r.pos + n].decode("utf-8")
    r.skip(n)


def target(r):
    r.tag(TAG_TARGET, "target data")
    total = r.take("<Q")
    start = r.pos
    count = r.take("<I")
    for i in range(count):
        flags, address, size = r.take("<QQQ")
        if size == 0:
            raise Mismatch(f"target item {i} has size 0")
        r.items.append((flags, address, r.data[r.pos:r.pos + size]))
        r.skip(size)
    if r.pos - start != total:
        raise Mismatch(f"target data: total {total}, items hold {r.pos - start}")


def walk(data, flags):
    r = Reader(data)
    plan = [("header", header)]
    if not flags & 4:
        plan += [("trace", trace), ("counters 1", counters), ("counters 2", counters)]
    if not flags & 8:
        plan += [("power FIFO", lambda r: fifo(r, "power FIFO"))]
    if not flags & 16:
        plan += [("setup", setup), ("data FIFO", lambda r: fifo(r, "data FIFO"))]
    if not flags & 64:
        plan += [("console", lambda r: log(r, "console"))]
    elif not flags & 32:
        plan += [("console (empty)", lambda r: log(r, "console", empty=True))]
    if not flags & 32:
        plan += [("terminal", lambda r: log(r, "terminal"))]
    plan += [("target data", target), ("end", lambda r: r.tag(0, "end"))]
    for name, step in plan:
        at = r.pos
        step(r)
        print(f"{name}\t{at}\t{r.pos - at}")
    if r.pos != len(data):
        raise Mismatch(f"{len(data) - r.pos} bytes after the end tag")
    return r.items


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--items"):
        print(__doc__, file=sys.stderr)
        return 2
    data = subprocess.run(["xz", "--format=lzma", "-dc", sys.argv[1]], check=True, stdout=subprocess.PIPE).stdout
    try:
        items = walk(data, int(sys.argv[2], 0))
    except Mismatch as e:
        print(f"mismatch: {e}")
        return 1
    if len(sys.argv) == 4:
        for flags, address, payload in items:
            print(f"item {flags:x} {address:x} {len(payload):x} {payload.hex()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
