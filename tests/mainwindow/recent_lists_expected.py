#!/usr/bin/env python3
"""Writes expected/recent_lists.json: the recent-list cases with the lists they must leave.

Each case names the files it makes in a fresh folder (kind "project" an empty file, "elf" the first bytes
of a 32-bit little-endian ELF file, "text" a line of text), the list it starts from, then steps:
["open", path] (a project or program opened), ["save", old, new] (the project saved under a new name),
["delete", path] (the file removed), ["set", [paths]] (a stored list loaded). The expected lists come from
the rules written here independently of the program: newest first, ten entries kept when a new path comes
to a list of ten or more, a save turning the entry equal to the old path (a whole entry) into the new one,
and after every change only existing files of the list's kind.
Run: python3 recent_lists_expected.py > expected/recent_lists.json
"""
import json
import os

LIMIT = 10


def qualifies(kind, path, files):
    if path not in files:
        return False
    if kind == "projects":
        return os.path.splitext(path)[1].lower() == ".cvproj"
    return files[path] == "elf" or os.path.splitext(path)[1].lower() in (
        ".bin", ".mot", ".srec", ".hex", ".elf", ".out", ".axf", ".abs")


def rebuild(kind, paths, files):
    kept = []
    for p in paths:
        if p and p not in kept and qualifies(kind, p, files):
            kept.append(p)
    return kept


def update(kind, lst, old, new, files):
    lst = list(lst)
    if old and old in lst:
        lst = [new if e == old else e for e in lst]
    elif new not in lst and len(lst) >= LIMIT:
        lst.pop()
    lst = [e for e in lst if e != new]
    lst.insert(0, new)
    return rebuild(kind, lst, files)


def run(case):
    files = dict(case["files"])
    lst = rebuild(case["list"], case["start"], files)
    for step in case["steps"]:
        if step[0] == "open":
            lst = update(case["list"], lst, "", step[1], files)
        elif step[0] == "save":
            files[step[2]] = files.get(step[1], "project")
            lst = update(case["list"], lst, step[1], step[2], files)
        elif step[0] == "delete":
            files.pop(step[1], None)
        elif step[0] == "set":
            lst = rebuild(case["list"], step[1], files)
    return lst


def projects(n, start=1):
    return ["p%d.cvproj" % i for i in range(start, start + n)]


CASES = [
    ("the first project opened again", "projects", projects(5), projects(5), [["open", "p1.cvproj"]]),
    ("the fifth moves to the front", "projects", projects(5), projects(5), [["open", "p5.cvproj"]]),
    ("an eleventh drops the oldest", "projects", projects(11), projects(10), [["open", "p11.cvproj"]]),
    ("twelve stored entries stay twelve", "projects", projects(14), projects(12),
     [["open", "p13.cvproj"], ["open", "p14.cvproj"]]),
    ("a save under a new name turns the old entry into the new one", "projects", projects(3), projects(3),
     [["save", "p2.cvproj", "q2.cvproj"]]),
    ("only whole entries equal to the old path are replaced", "projects",
     ["a/p.cvproj", "a/p.cvproj.old/x.cvproj"], ["a/p.cvproj.old/x.cvproj", "a/p.cvproj"],
     [["save", "a/p.cvproj", "a/p2.cvproj"]]),
    ("an extension in capitals is accepted, none is refused", "projects", ["P.CVPROJ", "noext", "p.txt"],
     ["noext", "P.CVPROJ", "p.txt"], []),
    ("a deleted file is gone at the next rebuild", "projects", projects(3), projects(3),
     [["delete", "p2.cvproj"], ["open", "p1.cvproj"]]),
    ("an extension-less ELF file stays among the programs", "programs",
     {"app": "elf", "notes": "text", "b.elf": "elf"}, ["notes", "app", "b.elf"], [["open", "b.elf"]]),
    ("a program saved over by another open moves to the front", "programs",
     {"a.elf": "elf", "b.hex": "text"}, ["a.elf"], [["open", "b.hex"], ["open", "a.elf"]]),
]


def main():
    out = []
    for name, kind, files, start, steps in CASES:
        if isinstance(files, list):
            files = {f: "project" for f in files}
        case = {"name": name, "list": kind, "files": files, "start": start, "steps": steps}
        case["expected"] = run(case)
        out.append(case)
    print(json.dumps(out, indent=1))


if __name__ == "__main__":
    main()
