#!/usr/bin/env python3
"""Writes expected/cm4_cpp.headerbar.txt: for each source file of cm4_cpp, the functions with code in it (the
subprograms llvm-dwarfdump --debug-info shows with a DW_AT_low_pc, placed in a file by addr2line at that
address; inlined code adds the scopes around its function to the file that declares it), named as their
declaration (followed through DW_AT_specification and DW_AT_abstract_origin) names
them, and the classes, structures and namespaces around those declarations. Tab-separated: file name,
scopes joined by "|", functions joined by "|" (an overload or a same-named member of another class once per
function), both sorted without case, and the DW_AT_decl_line of each function named once, declared in the
file and not a member defined outside its class. Needs llvm-dwarfdump and arm-none-eabi-addr2line; run from anywhere:

    tests/ui_source/make_header_bar_expected.py
"""
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ELF = os.path.normpath(os.path.join(HERE, "..", "firmware", "bin", "cm4_cpp.elf"))
SCOPE_TAGS = {"DW_TAG_class_type", "DW_TAG_structure_type", "DW_TAG_namespace"}
DIE = re.compile(r"^(0x[0-9a-f]+):( +)(DW_TAG_\w+)")
REF = re.compile(r"^(0x[0-9a-f]+)")
ATTR = re.compile(r"^\s+(DW_AT_\w+)\s+\((.*)\)$")


def dies(text):
    """(offset, depth, tag, attributes) per DIE in file order."""
    current = None
    for line in text.splitlines():
        m = DIE.match(line)
        if m:
            if current:
                yield current
            current = (int(m.group(1), 16), len(m.group(2)), m.group(3), {})
            continue
        m = ATTR.match(line)
        if m and current:
            current[3][m.group(1)] = m.group(2).strip('"')
    if current:
        yield current


def main():
    text = subprocess.run(["llvm-dwarfdump", "--debug-info", ELF], capture_output=True, text=True,
                          check=True).stdout
    stack = []  # (depth, tag, name)
    by_offset = {}  # offset: (attributes, enclosing scope names)
    concrete = []
    for offset, depth, tag, attrs in dies(text):
        while stack and stack[-1][0] >= depth:
            stack.pop()
        scopes = [n for _, t, n in stack if t in SCOPE_TAGS and n]
        stack.append((depth, tag, attrs.get("DW_AT_name", "")))
        by_offset[offset] = (attrs, scopes)
        if tag == "DW_TAG_subprogram" and "DW_AT_low_pc" in attrs:
            concrete.append((offset, attrs["DW_AT_low_pc"], True))
        elif tag == "DW_TAG_inlined_subroutine" and ("DW_AT_low_pc" in attrs or "DW_AT_entry_pc" in attrs):
            concrete.append((offset, attrs.get("DW_AT_low_pc") or attrs["DW_AT_entry_pc"], False))

    def declaration(offset):
        """The name, the scopes around the DIE that names it, and the first declared file on the way."""
        attrs, scopes = by_offset[offset]
        declared = line = None
        for _ in range(8):
            # A definition in the declaration's file carries only its own line.
            declared = declared or attrs.get("DW_AT_decl_file")
            line = line or attrs.get("DW_AT_decl_line")
            if "DW_AT_name" in attrs:
                return attrs["DW_AT_name"], scopes, declared, line
            ref = attrs.get("DW_AT_specification") or attrs.get("DW_AT_abstract_origin")
            if not ref:
                break
            attrs, scopes = by_offset[int(REF.match(ref).group(1), 16)]
        return None, [], None, None

    addresses = [address for _, address, _ in concrete]
    located = subprocess.run(["arm-none-eabi-addr2line", "-e", ELF] + addresses, capture_output=True, text=True,
                             check=True).stdout.splitlines()
    files = {}
    for (offset, _, subprogram), where in zip(concrete, located):
        name, scopes, declared, line = declaration(offset)
        # Inlined code belongs to the file that defines the function, wherever the call site lies.
        path = where.rsplit(":", 1)[0] if subprogram or not declared else declared
        if not name or path.startswith("??"):
            continue
        entry = files.setdefault(os.path.basename(path), {"scopes": set(), "functions": [], "lines": {}})
        entry["scopes"].update(scopes)
        if subprogram:
            entry["functions"].append(name)
            # Only a function that is its own declaration: for a member defined outside its class the
            # symbol store names the declaration in the class, not the definition's line.
            own = "DW_AT_name" in by_offset[offset][0]
            if own and declared and os.path.basename(declared) == os.path.basename(path) and line:
                entry["lines"][name] = int(line)
    rows = ["# From llvm-dwarfdump --debug-info and addr2line of cm4_cpp.elf; written by make_header_bar_expected.py.",
            "# File, scopes around its functions' declarations, its functions, name=DW_AT_decl_line of each function",
            "# named once and declared in the file; tab-separated."]
    for name in sorted(files):
        scopes = sorted(files[name]["scopes"], key=str.lower)
        functions = sorted(files[name]["functions"], key=str.lower)
        lines = ["%s=%d" % (f, files[name]["lines"][f]) for f in sorted(files[name]["lines"], key=str.lower)
                 if functions.count(f) == 1]
        rows.append("\t".join([name, "|".join(scopes), "|".join(functions), "|".join(lines)]))
    with open(os.path.join(HERE, "expected", "cm4_cpp.headerbar.txt"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
