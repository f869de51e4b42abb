#!/usr/bin/env python3
"""Refuses dependencies that go up the layers.

The layers, bottom to top: foundation < debuginfo < target < core < expr, commands, script < project <
ui, app; ecmascript uses the foundation only, plugins everything below ui; the platform layers use nothing
of the program but their own C interfaces. Every quoted #include "dir/file.h" of the program's sources and
every project library a layer's CMakeLists.txt links must point to the layer itself or one it may use.
Tests, benchmarks, fuzz targets, tools and build trees are not layers and are not checked.

Usage: check-layers.py [--root DIR]   (default: the tree this script lives in)
Exit status 0 when every dependency goes down, 1 with one line per violation otherwise.
"""

import argparse
import os
import re
import sys

# What each layer directory may use besides itself.
_CORE4 = ["foundation", "debuginfo", "target", "core"]
_MIDDLE = _CORE4 + ["expr", "commands", "script"]
_BELOW_UI = _MIDDLE + ["project", "ecmascript", "plugins"]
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
    "ui": _BELOW_UI + ["ui"],
    "app": _BELOW_UI + ["ui", "platform/crash"],
    "platform/mcu": [],
    "platform/quorix": ["platform/mcu"],
    "platform/coreplugins": [],
    "platform/crash": [],
}
# Single files a layer may include although their directory is out of its reach: the plug-ins are built
# from the C boundary header of the plug-in interface alone.
ALLOWED_FILES = {
    "platform/coreplugins": ["core/core_plugin_api.h"],
}
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LIBRARY = re.compile(r"\b(?:corvane_library|add_library)\s*\(\s*([A-Za-z0-9_]+)")
LINKS = re.compile(r"\b(?:corvane_library|target_link_libraries)\s*\(([^)]*)\)", re.S)


def layer_of(path):
    """The layer directory of a path relative to the root, or None outside the layers."""
    parts = path.replace(os.sep, "/").split("/")
    if parts[0] in ("platform", "ui") and len(parts) > 2:
        return parts[0] if parts[0] == "ui" else parts[0] + "/" + parts[1]
    if parts[0] in ALLOWED and len(parts) > 1:
        return parts[0]
    return None


def may_use(layer, target_path):
    """Whether layer may depend on the file or directory target_path (relative to the root)."""
    target = layer_of(target_path)
    if target is None or target == layer:
        return True
    if target in ALLOWED[layer]:
        return True
    return target_path in ALLOWED_FILES.get(layer, [])


def source_files(root):
    tops = {layer.split("/")[0] for layer in ALLOWED}
    for top in sorted(os.listdir(root)):
        if top not in tops or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                yield os.path.relpath(os.path.join(folder, name), root)


def check_includes(root, problems):
    for path in source_files(root):
        layer = layer_of(path)
        if layer is None or not path.endswith(SOURCE_SUFFIXES):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue  # a file beside the includer
                included = m.group(1)
                if not may_use(layer, included):
                    problems.append(f"{path}:{number}: includes {included}: {layer} may not use "
                                    f"{layer_of(included) or included.split('/')[0]}")


def check_links(root, problems):
    # Which layer each project library belongs to, then what each layer's CMakeLists.txt links.
    owners, links = {}, []
    for path in source_files(root):
        if os.path.basename(path) != "CMakeLists.txt":
            continue
        layer = layer_of(path)
        if layer is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for m in LIBRARY.finditer(text):
            owners[m.group(1)] = layer
        for m in LINKS.finditer(text):
            links.append((path, layer, m.group(1).split()))
    for path, layer, words in links:
        for word in words:
            owner = owners.get(word)
            if owner and owner != layer and owner not in ALLOWED[layer]:
                problems.append(f"{path}: links {word}: {layer} may not use {owner}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    problems = []
    check_includes(args.root, problems)
    check_links(args.root, problems)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} upward dependencies", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
