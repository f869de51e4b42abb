#!/usr/bin/env python3
"""Refuses dependencies that go up the layers, and dependency cycles.

The layers, bottom to top: foundation < debuginfo < target < core < expr, commands, script < project <
ui < app; ecmascript uses the foundation only, plugins everything below ui; the platform layers use nothing
of the program but their own C interfaces. Inside ui the sub-layers, bottom to top: ui/theme < ui/widgets <
ui/framework < ui/dialogs < ui/windows/<family>; window families may use each other, without cycles.

Every #include of the program's sources is read, in each form: quoted or in angle brackets, from the root
of the tree ("project/project.h") or relative to the including file ("../project/project.h", "x.h" beside
it). Every link line of every CMakeLists.txt is read as well (target_link_libraries, corvane_library DEPS,
corvane_test LIBS). An include or link must point to the layer itself or one it may use, and neither the
targets nor the layers may depend on each other in a cycle. Tests, benchmarks, fuzz targets and tools are
not layers: what they include is not checked, but their targets take part in the cycle check.

Usage: check-layers.py [--root DIR]   (default: the tree this script lives in)
Exit status 0 when every dependency goes down, 1 with one line per violation otherwise.
"""

import argparse
import os
import posixpath
import re
import sys

# What each layer directory may use besides itself.
_CORE4 = ["foundation", "debuginfo", "target", "core"]
_MIDDLE = _CORE4 + ["expr", "commands", "script"]
_BELOW_UI = _MIDDLE + ["project", "ecmascript", "plugins"]
# The ui sub-layers, bottom to top; each may use those before it. The window families sit on top.
UI_SUBLAYERS = ["ui/theme", "ui/widgets", "ui/framework", "ui/dialogs"]
UI_FAMILIES = "ui/windows"
ALLOWED = {
    "foundation": [],
    "debuginfo": ["foundation"],
    "target": ["foundation", "debuginfo", "platform/quorix"],
    "core": ["foundation", "debuginfo", "target"],
    "expr": _CORE4,
    "commands": _CORE4 + ["expr"],  # the script layer runs commands, not the other way round
    "script": _MIDDLE,
    "project": _MIDDLE,
    "ecmascript": ["foundation"],
    "plugins": _MIDDLE + ["project", "ecmascript"],
    "resources": [],
    "app": _BELOW_UI + ["resources", "ui", "platform/crash"],
    "platform/mcu": [],
    "platform/quorix": ["platform/mcu"],
    "platform/coreplugins": [],
    "platform/crash": [],
}
for _i, _sub in enumerate(UI_SUBLAYERS):
    ALLOWED[_sub] = _BELOW_UI + ["resources"] + UI_SUBLAYERS[:_i]
# A window family may use every sub-layer below it and the other families (the cycle check keeps those
# apart); "ui" in a list stands for every ui sub-layer and family.
ALLOWED[UI_FAMILIES] = _BELOW_UI + ["resources"] + UI_SUBLAYERS + [UI_FAMILIES]
# Single files a layer may include although their directory is out of its reach: the plug-ins are built
# from the C boundary header of the plug-in interface alone.
ALLOWED_FILES = {
    "platform/coreplugins": ["core/core_plugin_api.h"],
}
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
# Folders that are not part of the source tree.
SKIPPED_DIRS = {".git", "__pycache__"}

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
COMMAND = re.compile(r"\b(corvane_library|corvane_test|target_link_libraries|add_library|add_executable)\s*\(")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES",
                 "debug", "optimized", "general"}
LIBRARY_KINDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "UNKNOWN", "EXCLUDE_FROM_ALL",
                 "WIN32", "MACOSX_BUNDLE", "GLOBAL"}


def layer_of(path):
    """The layer directory of a path relative to the root, or None outside the layers. A path below ui/
    outside the known sub-layers gives its own directory, which no rule names."""
    parts = path.replace(os.sep, "/").split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "platform":
        return "platform/" + parts[1] if len(parts) > 2 else None
    if parts[0] == "ui":
        if parts[1] == "windows":
            return UI_FAMILIES + "/" + parts[2] if len(parts) > 3 else UI_FAMILIES
        return "ui/" + parts[1] if len(parts) > 2 else "ui"
    if parts[0] in ALLOWED:
        return parts[0]
    return None


def rule_of(layer):
    """The ALLOWED entry that governs a layer: a window family follows the families' rule."""
    if layer.startswith(UI_FAMILIES + "/"):
        return UI_FAMILIES
    return layer


def is_known(layer):
    return rule_of(layer) in ALLOWED and layer != UI_FAMILIES


def may_use(layer, target, target_path=None):
    """Whether layer may depend on the target layer (or on the file target_path inside it)."""
    if target is None or target == layer:
        return True
    allowed = ALLOWED.get(rule_of(layer), [])
    if rule_of(target) in allowed and is_known(target):
        return True
    if "ui" in allowed and (target == "ui" or target.startswith("ui/")) and is_known(target):
        return True
    return target_path is not None and target_path in ALLOWED_FILES.get(layer, [])


def tree_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve_include(root, includer, name, quoted):
    """The path, relative to the root, that an include names; None when it leaves the tree. A quoted name
    is looked for beside the including file first, as the compiler does; the tree's only include folder
    is its root."""
    name = name.strip()
    if quoted:
        beside = posixpath.normpath(posixpath.join(posixpath.dirname(includer), name))
        relative = name.startswith(("./", "../")) or "/" not in name
        if relative or os.path.isfile(os.path.join(root, beside)):
            return None if beside.startswith("../") else beside
    rooted = posixpath.normpath(name)
    return None if rooted.startswith("../") or rooted.startswith("/") else rooted


def check_includes(root, files, problems, layer_edges):
    for path in files:
        layer = layer_of(path)
        if layer is None or not is_known(layer) or not path.endswith(SOURCE_SUFFIXES):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quoted = m.group(1) is not None
                included = resolve_include(root, path, m.group(1) if quoted else m.group(2), quoted)
                target = layer_of(included) if included else None
                if target is None or target == layer:
                    continue
                if not may_use(layer, target, included):
                    problems.append(f"{path}:{number}: includes {included}: {layer} may not use {target}")
                elif target != layer and is_known(target):
                    layer_edges.setdefault((layer, target), f"{path}:{number}")


def strip_cmake_comments(text):
    text = re.sub(r"#\[(=*)\[.*?\]\1\]", "", text, flags=re.S)
    return re.sub(r"#[^\n]*", "", text)


def command_arguments(text, start):
    """The words between the parenthesis at start and its match."""
    depth, i = 0, start
    while i < len(text):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                break
        i += 1
    return [w.strip('"') for w in text[start + 1:i].split()]


def is_name(word):
    return bool(word) and "${" not in word and "$<" not in word


def read_cmake(root, files):
    """Every target the tree defines with the directory that defines it, and every link edge
    (target, dependency, file)."""
    owners, edges = {}, []
    for path in files:
        if posixpath.basename(path) != "CMakeLists.txt":
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = strip_cmake_comments(f.read())
        folder = posixpath.dirname(path)
        for m in COMMAND.finditer(text):
            command, words = m.group(1), command_arguments(text, m.end() - 1)
            if not words or not is_name(words[0]):
                continue
            if command == "corvane_library":
                name, deps, section = words[0], [], None
                for w in words[1:]:
                    if w in ("DEPS", "PCH", "RECURSE"):
                        section = w
                    elif section == "DEPS":
                        deps.append(w)
            elif command == "corvane_test":
                name = "test_" + words[0]
                deps = words[words.index("LIBS") + 1:] if "LIBS" in words else []
            elif command in ("add_library", "add_executable"):
                name = words[0]
                deps = words[words.index("ALIAS") + 1:][:1] if "ALIAS" in words else []
                if "IMPORTED" in words:
                    continue
            else:
                name, deps = words[0], [w for w in words[1:] if w not in LINK_KEYWORDS]
            if command != "target_link_libraries":
                owners.setdefault(name, folder + "/CMakeLists.txt")
            edges.extend((name, d, path) for d in deps if is_name(d) and d not in LIBRARY_KINDS)
    return owners, edges


def check_links(root, files, problems, layer_edges):
    owners, edges = read_cmake(root, files)
    graph = {}
    for name, dep, path in edges:
        if dep not in owners:
            continue  # a library from outside the tree
        graph.setdefault(name, {}).setdefault(dep, path)
        layer = layer_of(owners.get(name, path))
        if layer is None:
            continue  # tests, benchmarks and tools may link anything
        owner = layer_of(owners[dep])
        if owner is None:
            problems.append(f"{path}: links {dep}: {layer} may not use {owners[dep].split('/')[0]}")
            continue
        if not may_use(layer, owner):
            problems.append(f"{path}: links {dep}: {layer} may not use {owner}")
        elif owner != layer:
            layer_edges.setdefault((layer, owner), path)
    for cycle in find_cycles(graph):
        where = sorted({graph[a][b] for a, b in zip(cycle, cycle[1:])})
        problems.append(f"CMake dependency cycle: {' -> '.join(cycle)} ({', '.join(where)})")


def find_cycles(graph):
    """One cycle per strongly connected component with a cycle, each starting and ending at the
    component's first name in sorted order, in a stable order."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def connect(v):
        # Tarjan's algorithm without recursion depth limits.
        work = [(v, iter(sorted(graph.get(v, {}))))]
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index:
                    index[w] = low[w] = len(index)
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(graph.get(w, {})))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = set()
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.add(w)
                    if w == node:
                        break
                components.append(component)

    for v in sorted(graph):
        if v not in index:
            connect(v)
    cycles = []
    for component in components:
        start = min(component)
        if len(component) == 1 and start not in graph.get(start, {}):
            continue
        cycles.append(shortest_cycle(graph, start, component))
    return sorted(cycles)


def shortest_cycle(graph, start, component):
    previous, frontier = {start: None}, [start]
    while frontier:
        following = []
        for v in frontier:
            for w in sorted(graph.get(v, {})):
                if w == start:
                    path = [v]
                    while previous[path[-1]] is not None:
                        path.append(previous[path[-1]])
                    return [start] + path[::-1][1:] + [start] if v != start else [start, start]
                if w in component and w not in previous:
                    previous[w] = v
                    following.append(w)
        frontier = following
    return [start, start]


def check_unknown_layers(files, problems):
    seen = set()
    for path in files:
        layer = layer_of(path)
        if layer and path.endswith(SOURCE_SUFFIXES) and not is_known(layer) and layer not in seen:
            seen.add(layer)
            problems.append(f"{path}: {layer} is not a layer; the ui sub-layers are "
                            f"{', '.join(UI_SUBLAYERS)} and {UI_FAMILIES}/<family>")


def check_layer_cycles(layer_edges, problems):
    # Only dependencies the rules permit are here (the others are refused one by one), so a cycle can form
    # only among layers that may use each other: the window families.
    graph = {}
    for (a, b), where in layer_edges.items():
        graph.setdefault(a, {})[b] = where
    for cycle in find_cycles(graph):
        where = [graph[a][b] for a, b in zip(cycle, cycle[1:])]
        problems.append(f"layer cycle: {' -> '.join(cycle)} ({', '.join(where)})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    files = list(tree_files(args.root))
    problems, layer_edges = [], {}
    check_unknown_layers(files, problems)
    check_includes(args.root, files, problems, layer_edges)
    check_links(args.root, files, problems, layer_edges)
    check_layer_cycles(layer_edges, problems)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} upward dependencies or cycles", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
