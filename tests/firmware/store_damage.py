#!/usr/bin/env python3
"""Writes the damaged copies of bin/cm4_store.elf that the symbol-store tests open:

  cm4_store_selfsib.elf   the first DIE with a DW_AT_sibling points at itself
  cm4_store_rnglists.elf  the version of the first .debug_rnglists unit is 6 (one byte changed)
  cm4_store_loclists.elf  the expression length of the last .debug_loclists entry is 0x7f, past the
                          end of the section
  cm4_cxxo2_lastsib.elf   (from bin/cm4_cxxo2.elf) the last top-level DW_AT_sibling of the unit of
                          src/common/firmware.c points at its own DIE
  cm4_store_gz_cut.elf    (from bin/cm4_store_gz.elf) the compressed .debug_info cut to half its bytes
  cm4_store_gz_flip.elf   (from bin/cm4_store_gz.elf) 4 bytes of the compressed .debug_info stream
                          inverted in its middle
  cm4_store_gz_lineflip.elf  the same in the compressed .debug_line stream
  cm4_r5_clang_rngoff.elf  (from bin/cm4_r5_clang_o2.elf) the top byte of the first entry of the first
                          .debug_rnglists offset table set to 0x40 (a list a gigabyte past the section)
  cm4_r5_clang_locoff.elf  the same in the first .debug_loclists offset table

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


def self_sibling(data, secs, src=SRC, unit_name=None):
    """Points a DW_AT_sibling at its own DIE: the first one of the file, or with unit_name the last one
    among the top-level DIEs of the unit whose name ends so."""
    dump = subprocess.run(["llvm-dwarfdump", "-v", "--debug-info", src], capture_output=True, text=True,
                          check=True).stdout
    info_off, _ = secs[".debug_info"]
    unit = None
    die = None
    depth = 0
    unit_named = None
    offsets = [int(m.group(1), 16) for m in re.finditer(r"^0x([0-9a-f]{8}):", dump, re.M)]
    found = None
    for line in dump.splitlines():
        m = re.match(r"0x([0-9a-f]{8}): Compile Unit", line)
        if m:
            unit = int(m.group(1), 16)
            unit_named = None
            continue
        m = re.match(r"0x([0-9a-f]{8}):( +)DW_TAG_", line)
        if m:
            die = int(m.group(1), 16)
            depth = len(m.group(2))
            continue
        m = re.search(r"DW_AT_name \[DW_FORM_\w+\]\s+\(.*\"(.*)\"\)", line)
        if m and unit_named is None and depth == 1:
            unit_named = m.group(1)
        m = re.search(r"DW_AT_sibling \[DW_FORM_ref4\]\s+\(cu \+ 0x([0-9a-f]+)", line)
        if not m or die is None or unit is None:
            continue
        if unit_name is not None and (depth != 3 or not (unit_named or "").endswith(unit_name)):
            continue
        target = int(m.group(1), 16)
        nxt = min(o for o in offsets if o > die)
        body = data[info_off + die:info_off + nxt]
        needle = struct.pack("<I", target)
        if body.count(needle) != 1:
            continue
        found = (info_off + die + body.index(needle), die - unit, die)
        if unit_name is None:
            break
    if found is None:
        sys.exit("store_damage.py: no DIE with a DW_AT_sibling found")
    at, value, die = found
    data[at:at + 4] = struct.pack("<I", value)
    return die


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


def offset_table_entry(name):
    """Sets the top byte of the first entry of the section's first offset table (DWARF 5, 32-bit) to 0x40."""
    def damage(data, secs):
        off, size = secs[name]
        version, = struct.unpack_from("<H", data, off + 4)
        count, = struct.unpack_from("<I", data, off + 8)
        assert size > 16 and version == 5 and count > 0, (name, version, count)
        data[off + 12 + 3] = 0x40
    return damage


def truncated_info(data, secs):
    """Cuts the compressed .debug_info of the zlib copy to half its bytes (its section header's size)."""
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    stroff = struct.unpack_from("<IIIIIIIIII", data, shoff + shstrndx * shentsize)[4]
    for i in range(shnum):
        at = shoff + i * shentsize
        h = struct.unpack_from("<IIIIIIIIII", data, at)
        if data[stroff + h[0]:data.index(b"\0", stroff + h[0])] == b".debug_info":
            assert h[2] & 0x800, "not compressed"
            struct.pack_into("<I", data, at + 20, h[5] // 2)
            return
    sys.exit("store_damage.py: no .debug_info")


def flipped_stream(name):
    """Inverts 4 bytes in the middle of the zlib stream of a compressed section (past its 12-byte
    compression header), leaving the header and the section's size as they were."""
    def damage(data, secs):
        off, size = secs[name]
        assert size > 64
        at = off + 12 + (size - 12) // 2
        for i in range(4):
            data[at + i] ^= 0xFF
    return damage


def main():
    original = open(SRC, "rb").read()
    secs = sections(original)
    for name, damage in (("selfsib", self_sibling), ("rnglists", rnglists_version),
                         ("loclists", loclists_length)):
        data = bytearray(original)
        damage(data, secs)
        open("bin/cm4_store_%s.elf" % name, "wb").write(bytes(data))
    # The C++ -O2 program with the last top-level sibling link of its firmware unit pointing at itself:
    # everything the unit lists before that DIE must stay.
    cxx = "bin/cm4_cxxo2.elf"
    data = bytearray(open(cxx, "rb").read())
    self_sibling(data, sections(data), cxx, "src/common/firmware.c")
    open("bin/cm4_cxxo2_lastsib.elf", "wb").write(bytes(data))
    gz = bytearray(open("bin/cm4_store_gz.elf", "rb").read())
    truncated_info(gz, sections(gz))
    open("bin/cm4_store_gz_cut.elf", "wb").write(bytes(gz))
    gz = open("bin/cm4_store_gz.elf", "rb").read()
    for suffix, section in (("flip", ".debug_info"), ("lineflip", ".debug_line")):
        data = bytearray(gz)
        flipped_stream(section)(data, sections(data))
        open("bin/cm4_store_gz_%s.elf" % suffix, "wb").write(bytes(data))
    clang = open("bin/cm4_r5_clang_o2.elf", "rb").read()
    for suffix, section in (("rngoff", ".debug_rnglists"), ("locoff", ".debug_loclists")):
        data = bytearray(clang)
        offset_table_entry(section)(data, sections(data))
        open("bin/cm4_r5_clang_%s.elf" % suffix, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
