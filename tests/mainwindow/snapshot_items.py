#!/usr/bin/env python3
"""Prints the target data items of a debug snapshot file, one per line: "item", flags, address and size in
hex and the item's bytes in hex.

The file is decompressed by Python's lzma module (FORMAT_ALONE), which must give the same bytes as xz, and
the sections are read by the snapshot file walker of the project tests.

usage: snapshot_items.py FILE SAVE_FLAGS
"""
import lzma
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "project"))
import snapshot_walker  # noqa: E402


def main():
    path, flags = sys.argv[1], int(sys.argv[2], 0)
    raw = open(path, "rb").read()
    data = lzma.decompress(raw, format=lzma.FORMAT_ALONE)
    by_xz = subprocess.run(["xz", "--format=lzma", "-dc", path], check=True, stdout=subprocess.PIPE).stdout
    if data != by_xz:
        print("mismatch: lzma and xz decompress differently")
        return 1
    try:
        items = snapshot_walker.walk(data, flags)
    except snapshot_walker.Mismatch as e:
        print(f"mismatch: {e}")
        return 1
    for item_flags, address, payload in items:
        print(f"item {item_flags:x} {address:x} {len(payload):x} {payload.hex()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
