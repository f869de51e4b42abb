#!/usr/bin/env python3
# The memory ranges of window_device.svd as an independent reading sees them: per register its address
# and byte size, and per peripheral the lowest run of touching registers. Writes window_device_ranges.txt.
import os
import xml.etree.ElementTree as ET

here = os.path.dirname(os.path.abspath(__file__))
root = ET.parse(os.path.join(here, "..", "files", "window_device.svd")).getroot()
lines = ["# name address size (hexadecimal), from make_window_device_ranges.py"]
for p in root.iter("peripheral"):
    base = int(p.findtext("baseAddress"), 0)
    ranges = []
    for r in p.iter("register"):
        address = base + int(r.findtext("addressOffset"), 0)
        size = int(r.findtext("size") or "32", 0) // 8
        lines.append("%s.%s %x %x" % (p.findtext("name"), r.findtext("name"), address, size))
        ranges.append((address, size))
    ranges.sort()
    start, end = ranges[0][0], ranges[0][0] + ranges[0][1]
    for a, s in ranges[1:]:
        if a > end:
            break
        end = max(end, a + s)
    lines.append("%s %x %x" % (p.findtext("name"), start, end - start))
with open(os.path.join(here, "window_device_ranges.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
