#!/usr/bin/env python3
"""Lists the program's own functions that nothing in the program reaches.

The build links the program a second time from the same objects (compiled with -ffunction-sections) with
--gc-sections --print-gc-sections. A function of external linkage whose section the linker removed is
reached by nothing the program runs: at most by tests. Each such function must stand in the allow-list,
one per line with the reason it is unreachable by design (a test seam or view, a library's complete
interface); a new one fails the check, and so does a listed one that the program now reaches (or that is
gone), so the list only shrinks.

Usage: check-reach.py --objects FILE --gc-log FILE --binary FILE --allow FILE [--write [--reason TEXT]]
  --objects  the project's object files, one per line (paths relative to the build folder or absolute)
  --gc-log   what the linker printed with --print-gc-sections
  --binary   the program linked with --gc-sections
  --allow    the allow-list; with --write it is rewritten from what the link shows, keeping the reasons of
             the entries that stay and giving new ones --reason
Exit status 0 when the unreached functions are exactly the listed ones, 1 otherwise.
"""

import argparse
import os
import re
import subprocess
import sys

REMOVED = re.compile(r"removing unused section '([^']+)' in file '([^']+)'")
# Objects made by the build's code generators rather than written by us.
GENERATED = re.compile(r"(_autogen/|/qrc_[^/]*$)")
DEFAULT_REASON = "why the program never calls it: name it, or call it or remove it"


def run(args, text_input=None):
    return subprocess.run(args, input=text_input, capture_output=True, text=True, check=True).stdout


def source_of(obj, build_dir):
    """The source file an object was compiled from, as CMake's object path tells it: <dir>/CMakeFiles/
    <target>.dir/<file>.o holds <dir>/<file>."""
    path = os.path.relpath(obj, build_dir).replace(os.sep, "/")
    m = re.match(r"^(?:(.*)/)?CMakeFiles/[^/]+\.dir/(.*)\.o$", path)
    if not m:
        return path
    return os.path.normpath(os.path.join(m.group(1) or "", m.group(2))).replace(os.sep, "/")


def global_functions(objects):
    """{mangled name: (section, object)} for every global function the objects define."""
    found = {}
    for start in range(0, len(objects), 200):
        chunk = objects[start:start + 200]
        current = None
        for line in run(["objdump", "-t", "-w"] + chunk).splitlines():
            header = re.match(r"^(.*):\s+file format ", line)
            if header:
                current = header.group(1)
                continue
            # value, seven flag characters, section, size, name
            m = re.match(r"^[0-9a-f]+ (.{7}) (\S+)\s+[0-9a-f]+\s+(?:\.hidden\s+)?(\S+)$", line)
            if not m:
                continue
            flags, section, name = m.groups()
            if flags[0] == "g" and flags[6] == "F" and section.startswith(".text"):
                found[name] = (section, current)
    return found


def binary_symbols(binary):
    return {line.split()[0] for line in run(["nm", "-P", "--defined-only", binary]).splitlines() if line}


def demangle(names):
    names = sorted(names)
    if not names:
        return {}
    out = run(["c++filt"], "\n".join(names) + "\n").splitlines()
    return dict(zip(names, out))


def read_allow(path):
    """{function: reason} in file order; comment-only and empty lines are skipped."""
    entries = {}
    if not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            name, _, reason = line.partition("  # ")
            entries[name.strip()] = reason.strip()
    return entries


def write_allow(path, unreached, sources, old, reason):
    by_source = {}
    for name in unreached:
        by_source.setdefault(sources[name], []).append(name)
    lines = [
        "# Functions of the program that nothing in the program reaches, by design, one per line with the",
        "# reason: a test seam or view, or a library's complete interface. A function the program should call is",
        "# called or removed, not listed. The reach check fails on an unreached function missing here and on an",
        "# entry the program now reaches; `scripts/check-reach.py --write` (see tests/reach/CMakeLists.txt)",
        "# rewrites the list from the last build, keeping the reasons.",
    ]
    for source in sorted(by_source):
        lines.append("")
        lines.append(f"# {source}")
        for name in sorted(by_source[source]):
            lines.append(f"{name}  # {old.get(name) or reason}")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objects", required=True)
    parser.add_argument("--gc-log", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--allow", required=True)
    parser.add_argument("--build-dir", default=".", help="folder relative object paths start from")
    parser.add_argument("--write", action="store_true", help="rewrite the allow-list")
    parser.add_argument("--reason", default=DEFAULT_REASON, help="reason given to new entries by --write")
    args = parser.parse_args()

    with open(args.objects, encoding="utf-8") as f:
        objects = [os.path.join(args.build_dir, line.strip()) for line in f if line.strip()]
    # Precompiled headers come with a library's objects but define nothing.
    objects = [o for o in objects if o.endswith(".o") and not GENERATED.search(o.replace(os.sep, "/"))]
    with open(args.gc_log, encoding="utf-8", errors="replace") as f:
        removed = {m.group(1) for m in REMOVED.finditer(f.read())}

    functions = global_functions(objects)
    present = binary_symbols(args.binary)
    unreached = {name for name, (section, _) in functions.items() if section in removed}
    # Every function must have a section of its own, and the link must have left out exactly the functions
    # whose sections it removed.
    missing = {name for name in functions if name not in present}
    problems = []
    shared = sorted({source_of(obj, args.build_dir) for section, obj in functions.values() if section == ".text"})
    for source in shared:
        problems.append(f"{source}: compiled without -ffunction-sections, its unreached functions hide behind "
                        "reached ones")
    for name in sorted(unreached & present):
        problems.append(f"{name}: its section was removed, yet the program holds it")
    for name in sorted(missing - unreached):
        problems.append(f"{name}: not in the program, yet no section of it was removed")
    if not removed:
        problems.append(f"{args.gc_log}: the linker removed nothing (linked without --gc-sections?)")

    pretty = demangle(unreached)
    readable = {pretty[name]: name for name in unreached}
    sources = {pretty[name]: source_of(functions[name][1], args.build_dir) for name in unreached}
    allowed = read_allow(args.allow)

    if args.write:
        write_allow(args.allow, readable, sources, allowed, args.reason)
        print(f"{args.allow}: {len(readable)} unreached functions")
        for p in problems:
            print(p)
        return 1 if problems else 0

    new = sorted(set(readable) - set(allowed))
    stale = sorted(set(allowed) - set(readable))
    for name in new:
        problems.append(f"unreached: {name}  [{sources[name]}]")
    for name in stale:
        problems.append(f"listed but no longer unreached (reached now, or gone): {name}")
    for p in problems:
        print(p)
    if new:
        print(f"{len(new)} functions nothing in the program calls: call them from where a user reaches them, "
              f"remove them, or list them in {os.path.relpath(args.allow)} with the reason the program never calls them",
              file=sys.stderr)
    if stale:
        print(f"{len(stale)} entries of {os.path.relpath(args.allow)} to remove", file=sys.stderr)
    print(f"{len(readable)} unreached functions, {len(allowed)} listed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
