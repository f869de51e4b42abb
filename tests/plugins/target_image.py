#!/usr/bin/env python3
"""What the target must hold of a program, by the cross binutils, for the TargetInterface tests.
    target_image.py ranges ELF                  prints "flash START SIZE" and "data ADDR SIZE"
    target_image.py check ELF FLASHDUMP DATADUMP
compares the bytes read through the script with `objcopy -O binary` of the program and with
`readelf -x .data`; exit status 0 when both match, else 1 with the first difference."""
import os
import re
import subprocess
import sys
import tempfile


def tools(elf):
    machine = int.from_bytes(open(elf, "rb").read(20)[18:20], "little")
    prefix = {40: "arm-none-eabi-", 243: "riscv64-unknown-elf-"}[machine]
    return prefix + "objcopy", prefix + "readelf"


def flash(elf):
    objcopy, readelf = tools(elf)
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "image.bin")
        subprocess.run([objcopy, "-O", "binary", elf, out], check=True)
        image = open(out, "rb").read()
    # The image starts at the lowest load address of a segment with file contents.
    segments = subprocess.run([readelf, "-lW", elf], check=True, capture_output=True, text=True).stdout
    starts = [int(m.group(2), 16) for m in re.finditer(r"LOAD\s+\S+\s+(\S+)\s+(\S+)\s+(\S+)", segments)
              if int(m.group(3), 16) > 0]
    return min(starts), image


def row_bytes(rest):
    """The bytes of one dump row: four hex columns of nine characters, then the characters (which may
    look like hex themselves)."""
    return bytes.fromhex("".join(rest[:36].split()))


def data(elf):
    _, readelf = tools(elf)
    text = subprocess.run([readelf, "-x", ".data", elf], check=True, capture_output=True, text=True).stdout
    address = None
    content = bytearray()
    for line in text.splitlines():
        m = re.match(r"\s+0x([0-9a-f]+) (.*)$", line)
        if not m:
            continue
        if address is None:
            address = int(m.group(1), 16)
        content += row_bytes(m.group(2))
    return address, bytes(content)


def first_difference(a, b):
    for i in range(min(len(a), len(b))):
        if a[i] != b[i]:
            return "offset 0x%x: expected %02x, read %02x" % (i, a[i], b[i])
    return "sizes %d expected, %d read" % (len(a), len(b)) if len(a) != len(b) else None


def main():
    if sys.argv[1] == "ranges":
        start, image = flash(sys.argv[2])
        address, content = data(sys.argv[2])
        print("flash 0x%x %d" % (start, len(image)))
        print("data 0x%x %d" % (address, len(content)))
        return 0
    elf, flash_dump, data_dump = sys.argv[2:5]
    status = 0
    for name, expected, dump in (("flash", flash(elf)[1], flash_dump), ("data", data(elf)[1], data_dump)):
        difference = first_difference(expected, open(dump, "rb").read())
        if difference:
            print("%s: %s" % (name, difference))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
