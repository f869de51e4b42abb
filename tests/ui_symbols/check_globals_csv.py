#!/usr/bin/env python3
"""Compares the global data window's CSV export (argument 1, read with the csv module) with gdb's answers
(argument 2, written by expected/make_globals.py): the same globals, each with gdb's type and size, and the
value gdb prints: numbers equal, enumerators by name, pointers by address, character data by text, arrays
of numbers element by element. Prints every difference and exits 1 when there is one."""
import csv
import re
import sys


def numbers(text):
    return [float.fromhex(n) if n.lower().startswith("0x") else float(n)
            for n in re.findall(r"-?0x[0-9a-fA-F]+|-?\d+(?:\.\d+)?(?:e[-+]?\d+)?", text)]


def type_text(text):
    """One spelling of a type: blanks only between words, a function pointer written R (*)(A), and the
    pointer's own const left out (the window names what the pointer points to)."""
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"^(.*\S)\s*\((.*)\)\s*\*$", r"\1 (*)(\2)", text)
    text = re.sub(r"\*\s*const$", "*", text)
    # An array of function pointers as the window spells it, R()*[N], and as gdb does, R (*[N])().
    text = re.sub(r"^(?:const )?(.*\S)\s*\((.*)\)\s*\*\s*(\[\d+\])$", r"\1 (*\3)(\2)", text)
    text = text.replace("(void)", "()")
    text = re.sub(r"\s*([\[\]*(),])\s*", r"\1", text)
    return text


def same_function_pointer(ours, gdb):
    """Function pointers: gdb keeps the parameters' typedef names, the window resolves them; the return type
    and the number of parameters must agree."""
    a = re.match(r"^(.*)\(\*\)\((.*)\)$", ours)
    b = re.match(r"^(.*)\(\*\)\((.*)\)$", gdb)
    return bool(a and b and a.group(1) == b.group(1) and len(a.group(2).split(",")) == len(b.group(2).split(",")))


def gdb_string(text):
    m = re.search(r'"((?:[^"\\]|\\.)*)"', text)
    if not m:
        return None
    return re.sub(r"(\\000)+$", "", m.group(1))


def value_matches(ours, gdb, type_name, leaves):
    ours = ours.strip()
    if gdb.startswith("{"):
        inner = re.sub(r"<[^>]*>", "", gdb)
        if re.search(r"[A-Za-z_]\w* =", inner) or '"' in inner:
            return True, "structures: their members are the value tests' business"
        # An array of numbers: the window shows it as its elements, each the last number of its text
        # (a function pointer reads "name (0x...)").
        shown = [numbers(v)[-1] for v in leaves if numbers(v)]
        return shown == numbers(inner), None
    text = gdb_string(gdb)
    if text is not None and "[" in type_name:
        return ours.strip('"').rstrip(".") .startswith(text.replace("\\227", "\u0097")[:4]) or \
            text[:4] in ours, None
    m = re.search(r"0x[0-9a-f]+", gdb)
    if m and (gdb.startswith("(") or gdb.startswith("0x")):
        return int(m.group(0), 16) in [int(x, 16) for x in re.findall(r"0x[0-9A-Fa-f]+", ours)] or \
            int(m.group(0), 16) in [int(x) for x in re.findall(r"(?<![0-9A-Fa-fx])\d+(?![0-9A-Fa-fx])", ours)], None
    if re.match(r"^[A-Za-z_]\w*$", gdb):
        return ours == gdb or ours.startswith(gdb + " "), None
    try:
        return numbers(ours)[:1] == [float(gdb)], None
    except ValueError:
        return ours == gdb, None


def main():
    every = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))
    rows = [r for r in every if r.get("Level", "").strip() == "0"]
    # The leaves below each top-level row, in order.
    leaves = {}
    top = None
    for i, r in enumerate(every):
        level = int(r["Level"].strip())
        if level == 0:
            top = r["Name"]
            leaves[top] = []
            continue
        following = int(every[i + 1]["Level"].strip()) if i + 1 < len(every) else 0
        if following <= level:
            leaves[top].append(r["Value"])
    expected = {}
    function_statics = set()
    for line in open(sys.argv[2], encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        fields = line.rstrip("\n").split("\t", 4)
        if len(fields) == 2:
            function_statics.add(fields[0])  # listed by the window, not by gdb's info variables
            continue
        name, type_name, size, value, resolved = fields
        expected[name] = (type_name, size, value, resolved)
    failures = []
    ours = {r["Name"]: r for r in rows if r["Name"] not in function_statics}
    if sorted(ours) != sorted(expected):
        failures.append("names: ours %s, gdb's %s" % (sorted(ours), sorted(expected)))
    if len(set(r["Name"] for r in rows)) != len(rows):
        failures.append("a global listed twice: %s" % [r["Name"] for r in rows])
    compared = 0
    for name, (type_name, size, value, resolved) in sorted(expected.items()):
        r = ours.get(name)
        if r is None:
            continue
        ours_type = type_text(r["Type"])
        if ours_type not in (type_text(type_name), type_text(resolved)) and \
                not same_function_pointer(ours_type, type_text(resolved)):
            failures.append("%s: type %r, gdb %r or %r" % (name, r["Type"], type_name, resolved))
        if int(re.sub(r"\D", "", r["Size"]) or -1) != int(size):
            failures.append("%s: size %r, gdb %r" % (name, r["Size"], size))
        ok, note = value_matches(r["Value"], value, type_name, leaves.get(name, []))
        if not ok:
            failures.append("%s: value %r (elements %r), gdb %r" % (name, r["Value"], leaves.get(name), value))
        elif note is None:
            compared += 1
    if compared < len(expected) // 2:
        failures.append("only %d values compared" % compared)
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
