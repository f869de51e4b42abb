#!/usr/bin/env python3
"""Instructions the engine's compiler runs for 10,000 to 80,000 declared names, counted by
callgrind: unlike the times of bench_ecmascript's CompileNames they do not depend on the load of the
machine or its caches. Prints one row per kind and size with the ratio to the 10,000 row; linear
growth keeps the ratio near 8.

    bench/ecmascript_compile_counts.py [build/tests/ecmascript/estool/estool] [--statements]

--statements also counts scripts of 100,000 and 1,000,000 statements (several minutes).
"""
import os
import re
import subprocess
import sys
import tempfile

SIZES = [10000, 20000, 40000, 80000]


def script(kind, n):
    # The same scripts as CompileNames and CompileStatements in bench/ecmascript_compile.cpp.
    if kind == "parameters":
        return "function f(" + ",".join("p%d" % i for i in range(n)) + ") { return p0; }\n"
    if kind == "locals":
        return "function f() {\n" + "".join("var l%d = %d;\n" % (i, i) for i in range(n)) + "return l0; }\n"
    if kind == "globals":
        return "".join("var g%d = %d;\n" % (i, i) for i in range(n))
    return "var x = 0;\n" + "".join("x = x + %d;\n" % (i % 7) for i in range(n))


def count(estool, text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "names.js")
        with open(path, "w") as f:
            f.write(text)
        out = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(tmp, "cg.out"),
             "--collect-atstart=no", "--toggle-collect=ESCompiler::compile()", estool, "compile", path],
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
    rows = [(kind, SIZES) for kind in ("parameters", "locals", "globals")]
    if "--statements" in sys.argv:
        rows.append(("statements", [100000, 1000000]))
    print("%-10s %9s %15s %8s" % ("kind", "size", "instructions", "ratio"))
    for kind, sizes in rows:
        first = None
        for n in sizes:
            c = count(estool, script(kind, n))
            first = first or c
            print("%-10s %9d %15d %8.2f" % (kind, n, c, c / first), flush=True)


if __name__ == "__main__":
    main()
