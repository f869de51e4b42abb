#!/usr/bin/env python3
"""Instructions the engine's text operations run on their worst inputs from 2^16 to 2^22 characters,
counted by callgrind inside the String methods (ESNativeString::call) and Array.prototype.sort
(ESNativeArray::call): unlike times they do not depend on the load of the machine. Prints one row
per operation and size with the ratio to the row before; time linear in the text keeps it near 2,
n log n a little above, a search that compares the whole pattern at every position near 2 times
the pattern's share, a quadratic one near 4.

    bench/ecmascript_text_counts.py [build/tests/ecmascript/estool/estool] [--quick]

--quick stops at 2^19 characters. The whole table takes several minutes.
"""
import os
import re
import subprocess
import sys
import tempfile

# s is `unit` doubled up to the size; ab is 2048 "a" and a "b", ba a "b" and 2048 "a" (as
# Scale.TextOperationsWorkInLinearTime in tests/ecmascript/scale_test.cpp).
OPERATIONS = [
    ("\u00df", "s.toUpperCase()"),
    ("\u0130", "s.toLowerCase()"),
    ("a", "s.indexOf(ab)"),
    ("a", "s.indexOf(ba)"),
    ("a", "s.lastIndexOf(ab)"),
    ("a", "s.lastIndexOf(ba)"),
    ("a", "s.search(ab)"),
    ("a", "s.split(ab)"),
    ("a", "s.split(ba)"),
    ("a", "s.replace(ab, 'x')"),
    ("a", "s.replace(ba, 'x')"),
    (" a", "s.trim()"),
    ("abcdefg,", "s.split(',').length"),
    # Sorting texts without a comparator: one text of about ten characters per 16 of the size.
    ("", "a.sort().length"),
]


def script(unit, operation, size):
    if not unit:
        # Stored by index: push would be counted with the sort.
        return ("var a = []; var x = 1;\n"
                "for (var i = 0; i < %d; i++) { x = (x * 69069 + 1) %% 4294967296; a[i] = 'k' + x; }\n"
                "var r = %s; 0\n" % (size // 16, operation))
    return ("var s = '%s'; while (s.length < %d) s = s + s;\n"
            "var q = 'a'; while (q.length < 2048) q = q + q; var ab = q + 'b'; var ba = 'b' + q;\n"
            "var r = %s; 0\n" % (unit, size, operation))


def count(estool, text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "text.js")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        out = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(tmp, "cg.out"),
             "--collect-atstart=no", "--toggle-collect=ESNativeString::call*",
             "--toggle-collect=ESNativeArray::call*", estool, "run", path],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True).stderr
    match = re.search(r"Collected : (\d+)", out)
    if not match:
        sys.exit("callgrind gave no count:\n" + out)
    return int(match.group(1))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    estool = args[0] if args else "build/tests/ecmascript/estool/estool"
    if not os.access(estool, os.X_OK):
        sys.exit("no estool at %s (build the estool target)" % estool)
    top = 19 if "--quick" in sys.argv else 22
    print("%-28s %9s %15s %8s" % ("operation", "size", "instructions", "ratio"))
    for unit, operation in OPERATIONS:
        previous = None
        for k in range(16, top + 1):
            c = count(estool, script(unit, operation, 1 << k))
            ratio = "" if previous is None else "%8.2f" % (c / previous)
            print("%-28s %9d %15d %8s" % (operation, 1 << k, c, ratio), flush=True)
            previous = c


if __name__ == "__main__":
    main()
