#!/usr/bin/env python3
"""Expected values of the target command tests, made independently of the program: bytes of the program
images as objcopy -O binary lays them out (session_expected.sh writes the .bin files), the vector table and
the entry point from readelf, fill patterns built here, the regions of the memory-map fixture and the
register addresses of the SVD fixture read with xml.etree.
    target_expected.py   (writes tests/mainwindow/expected/target_commands.txt)"""
import os
import re
import struct
import subprocess
import xml.etree.ElementTree as ET

here = os.path.dirname(os.path.abspath(__file__))
expected = os.path.join(here, "expected")
fixtures = os.path.join(here, "target")
firmware = os.path.join(here, "..", "firmware", "bin")

# (board, image base address of the .bin, readelf)
boards = [("demo_cm4", 0x00000000, "arm-none-eabi-readelf"),
          ("demo_rv32", 0x20000000, "riscv64-unknown-elf-readelf")]
# Offsets into the image of the single byte and of the 64-byte slice the tests read while disconnected.
BYTE_OFFSET = 0x61
SLICE_OFFSET = 0x100
SLICE_SIZE = 64

FILL_SIZE = 21
FILL_VALUE = 0x1122334455667788
FILL_WIDTHS = (1, 2, 3, 4, 8)
FILL_BYTE_VALUE = 0x1A5  # Target.FillMemory uses the low byte


def hexbytes(data):
    return "".join("%02x" % b for b in data)


lines = []
for board, base, readelf in boards:
    image = open(os.path.join(expected, board + ".bin"), "rb").read()
    lines.append("%s byte 0x%x %s" % (board, base + BYTE_OFFSET, hexbytes(image[BYTE_OFFSET:BYTE_OFFSET + 1])))
    lines.append("%s slice 0x%x %s" % (board, base + SLICE_OFFSET,
                                       hexbytes(image[SLICE_OFFSET:SLICE_OFFSET + SLICE_SIZE])))
    header = subprocess.run([readelf, "-h", os.path.join(firmware, board + ".elf")], check=True,
                            capture_output=True, text=True).stdout
    entry = int(re.search(r"Entry point address:\s+(0x[0-9a-fA-F]+)", header).group(1), 16)
    if board == "demo_cm4":
        sp, pc = struct.unpack_from("<II", image, 0)
        lines.append("%s reset_sp 0x%x" % (board, sp))
        lines.append("%s reset_pc 0x%x" % (board, pc & ~1))
    else:
        lines.append("%s reset_pc 0x%x" % (board, entry))

for width in FILL_WIDTHS:
    value = FILL_VALUE.to_bytes(8, "little")[:width]
    pattern = bytes(value[i % width] for i in range(FILL_SIZE))
    lines.append("fill %d 0x%x %d %s" % (width, FILL_VALUE, FILL_SIZE, hexbytes(pattern)))
lines.append("fillbyte 0x%x %d %s" % (FILL_BYTE_VALUE, FILL_SIZE, hexbytes(bytes([FILL_BYTE_VALUE & 0xFF]) * FILL_SIZE)))

for seg in ET.parse(os.path.join(fixtures, "memory_map.xml")).getroot().iter("MemorySegment"):
    lines.append("region 0x%x 0x%x %s" % (int(seg.get("start"), 0), int(seg.get("size"), 0), seg.get("name")))


def svd_number(text):
    text = text.strip()
    if text.startswith("#"):
        return int(text[1:], 16)
    return int(text, 0)


for peripheral in ET.parse(os.path.join(fixtures, "device.svd")).getroot().iter("peripheral"):
    base = svd_number(peripheral.findtext("baseAddress"))
    for reg in peripheral.iter("register"):
        lines.append("svd %s 0x%x" % (reg.findtext("name"), base + svd_number(reg.findtext("addressOffset"))))

with open(os.path.join(expected, "target_commands.txt"), "w") as out:
    out.write("\n".join(lines) + "\n")
