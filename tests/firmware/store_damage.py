#!/usr/bin/env python3
"""Writes the damaged copies of bin/cm4_store.elf that the symbol-store tests open:

  cm4_store_selfsib.elf   the first DIE with a DW_AT_sibling points at itself
  cm4_store_rnglists.elf  the version of the first .debug_rnglists unit is 6 (one byte changed)
  cm4_store_loclists.elf  the expression length of the last .debug_loclists entry is 0x7f, past the
                          end of the section

Run from tests/firmware (build_store.sh does); needs llvm-dwarfdump for the DIE offsets."""
import re
import struct
import subprocess
import sys

SRC = "bin/cm4_store.elf"


def sections(data):
    """name -> (file offset, size) of an ELF32 little-endian file."""
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    heads = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    stroff = heads[shstrndx][4]
    out = {}
    for h in heads:
        end = data.index(b"\0", stroff + h[0])
        out[data[stroff + h[0]:end].decode()] = (h[4], h[5])
    return out


def uleb(data, at):
    value = shift = 0
    while True:
        b = data[at]
        at += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, at


def self_sibling(data, secs):
    dump = subprocess.run(["llvm-dwarfdump", "-v", "--debug-info", SRC], capture_output=True, text=True,
                          check=True).stdout
    info_off, _ = secs[".debug_info"]
    unit = None
    die = None
    offsets = [int(m.group(1), 16) for m in re.finditer(r"^0x([0-9a-f]{8}):", dump, re.M)]
    for line in dump.splitlines():
        m = re.match(r"0x([0-9a-f]{8}): Compile Unit", line)
        if m:
            unit = int(m.group(1), 16)
        m = re.match(r"0x([0-9a-f]{8}):\s+DW_TAG_", line)
        if m:
            die = int(m.group(1), 16)
        m = re.search(r"DW_AT_sibling \[DW_FORM_ref4\]\s+\(cu \+ 0x([0-9a-f]+)", line)
        if m and die is not None and unit is not None:
            target = int(m.group(1), 16)
            nxt = min(o for o in offsets if o > die)
            body = data[info_off + die:info_off + nxt]
            needle = struct.pack("<I", target)
            if body.count(needle) != 1:
                continue
            at = info_off + die + body.index(needle)
            data[at:at + 4] = struct.pack("<I", die - unit)
            return die
    sys.exit("store_damage.py: no DIE with a DW_AT_sibling found")


def rnglists_version(data, secs):
    off, size = secs[".debug_rnglists"]
    assert size > 12 and data[off + 4] == 5
    data[off + 4] = 6


def loclists_length(data, secs):
    # gcc keeps location view pairs between the entries, so the entries are found through readelf.
    off, size = secs[".debug_loclists"]
    dump = subprocess.run(["arm-none-eabi-readelf", "--debug-dump=loc", SRC], capture_output=True,
                          text=True, check=True).stdout
    entries = [int(m.group(1), 16) for m in re.finditer(r"^\s+([0-9a-f]{8}) v\d+ v\d+ views at", dump, re.M)]
    at = off + entries[-1]
    code = data[at]
    assert code == 4, code  # offset_pair: two ulebs, then the counted expression
    _, p = uleb(data, at + 1)
    _, p = uleb(data, p)
    assert data[p] < 0x80 and off + size - p < 0x7F
    data[p] = 0x7F


def main():
    original = open(SRC, "rb").read()
    secs = sections(original)
    for name, damage in (("selfsib", self_sibling), ("rnglists", rnglists_version),
                         ("loclists", loclists_length)):
        data = bytearray(original)
        damage(data, secs)
        open("bin/cm4_store_%s.elf" % name, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
