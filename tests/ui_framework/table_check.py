#!/usr/bin/env python3
"""Independent checks of the table model's row ids and the sort/filter proxy's results.

  table_check.py rowids FILE   FILE holds {"top": [key texts], "occurrence_ids": bool, "top_ids": [ids],
                               "chains": [{"texts": [row text, parent text, ..., top key text], "id": id}]}.
                               Top-level ids are djb2 of the key (times 31 plus the occurrence number of the
                               key among equal keys when occurrence ids are on); deeper rows start at 23 and
                               take h * 31 + djb2(text) for at most 100 texts from the row upwards.
  table_check.py filter FILE   FILE holds {"flags": [column flags], "formats": [display formats],
                               "filters": {column: text}, "tree": [nodes], "visible": [node ids]}, a node
                               being {"n": id, "cells": [texts], "sort": [values or null], "entry": bool,
                               "children": [nodes]}. The visible rows are recomputed from the filter texts.
  table_check.py sort FILE     FILE holds {"names": [...], "numbers": [...], and the proxy's orders
                               "num_asc", "num_desc", "text_asc", "text_desc" as lists of row numbers}.

djb2 takes the UTF-8 bytes as signed 8-bit values. Exit status 0 when everything agrees, 1 with one line
per difference (at most 20) otherwise.
"""

import json
import sys

M = 1 << 32
I64_MIN = -(1 << 63)
I64_MAX = (1 << 63) - 1
DBL_MAX = sys.float_info.max
STEP = 2.0 ** -23


def djb2(text):
    h = 5381
    for b in text.encode("utf-8"):
        h = (h * 33 + (b - 256 if b >= 128 else b)) % M
    return h


def check_rowids(doc, out):
    keys = doc["top"]
    for row, key in enumerate(keys):
        h = djb2(key)
        if doc["occurrence_ids"]:
            same = [r for r, k in enumerate(keys) if djb2(k) == djb2(key)]
            occ = same.index(row) if len(same) >= 2 else 0
            h = (h * 31 + occ) % M
        if h != doc["top_ids"][row]:
            out.append("top row %d %r: expected %d, model %d" % (row, key, h, doc["top_ids"][row]))
    for chain in doc["chains"]:
        h = 23
        for text in chain["texts"][:100]:
            h = (h * 31 + djb2(text)) % M
        if h != chain["id"]:
            out.append("chain of %d texts: expected %d, model %d" % (len(chain["texts"]), h, chain["id"]))


def c_int(text, base):
    """The integer reading of a filter or cell text: base 16 or 2 as given, else the C conventions."""
    t = text.strip()
    if not t:
        return None
    try:
        if base in (2, 16):
            v = int(t, base)
            return v - (1 << 64) if v >= (1 << 63) else v
        neg = t.startswith("-")
        body = t[1:] if neg or t.startswith("+") else t
        if body.lower().startswith("0x"):
            v = int(body[2:], 16)
        elif len(body) > 1 and body.startswith("0"):
            v = int(body, 8)
        else:
            v = int(body, 10)
        return -v if neg else v
    except ValueError:
        return None


def c_float(text):
    try:
        return float(text.strip())
    except ValueError:
        return None


def split_op(text):
    for op in ("-", "<=", ">=", ">", "<"):
        p = text.find(op)
        if p >= 0:
            return op, text[:p], text[p + len(op):]
    return "", "", text


def int_bounds(text, base):
    op, left, right = split_op(text)
    x = c_int(right, base)
    if x is None:
        return None
    if op == "-":
        a = c_int(left, base)
        return None if a is None else (a, x)
    if op == ">=":
        return (x, I64_MAX)
    if op == "<=":
        return (I64_MIN, x)
    if op == ">":
        return (min(x + 1, I64_MAX), I64_MAX)
    if op == "<":
        return (I64_MIN, max(x - 1, I64_MIN))
    return (x, x)


def float_bounds(text):
    op, left, right = split_op(text)
    x = c_float(right)
    if x is None:
        return None
    if op == "-":
        a = c_float(left)
        return None if a is None else (a, x)
    if op == ">=":
        return (x, DBL_MAX)
    if op == "<=":
        return (-DBL_MAX, x)
    if op == ">":
        return (x + STEP, DBL_MAX)
    if op == "<":
        return (-DBL_MAX, x - STEP)
    return (0.0, x)


def pattern_match(text, pattern):
    t = text.lower()
    p = pattern.lower()
    if len(p) >= 2 and p.startswith("*") and p.endswith("*"):
        return p[1:-1] in t
    if p.startswith("*"):
        return t.endswith(p[1:])
    if p.endswith("*"):
        return t.startswith(p[:-1])
    return p in t


def check_filter(doc, out):
    flags = doc["flags"]
    formats = doc["formats"]
    filters = {int(c): t for c, t in doc["filters"].items() if t not in ("", "*")}
    bounds = {}
    for c, t in filters.items():
        if flags[c] & 0x40:
            bounds[c] = float_bounds(t)
        elif flags[c] & 0x4:
            bounds[c] = int_bounds(t, formats[c])

    def matches(node):
        if node["entry"]:
            return True, False
        ok, numeric_fail = True, False
        for c in sorted(filters):
            f = flags[c]
            cell = node["cells"][c]
            sort = node["sort"][c]
            if f & 0x1:
                good = pattern_match(cell, filters[c])
            elif f & 0x4:
                b = bounds[c]
                if f & 0x40:
                    v = float(sort) if sort is not None else (c_float(cell) or 0.0)
                else:
                    v = int(sort) if sort is not None else c_int(cell, 16 if f & 0x8 else 10)
                good = b is not None and v is not None and b[0] <= v <= b[1]
            else:
                good = True
            if not good:
                ok = False
                numeric_fail = numeric_fail or bool(f & 0x4)
        return ok, numeric_fail

    states = {}

    def node_id(path):
        if len(path) == 1:
            return djb2(path[0]["cells"][0])
        h = 23
        for n in reversed(path):
            h = (h * 31 + djb2(n["cells"][0])) % M
        return h

    def evaluate(path, depth):
        if depth > 100:
            return
        node = path[-1]
        ok, numeric_fail = matches(node)
        if ok:
            for k in range(len(path)):
                states[node_id(path[:k + 1])] = 1
            return
        states[node_id(path)] = 2
        if numeric_fail or (flags[0] & 0x4):
            return
        for child in node["children"]:
            evaluate(path + [child], depth + 1)

    for top in doc["tree"]:
        evaluate([top], 0)

    visible = set()

    def walk(path):
        if filters and states.get(node_id(path)) == 2:
            return
        visible.add(path[-1]["n"])
        for child in path[-1]["children"]:
            walk(path + [child])

    for top in doc["tree"]:
        walk([top])
    got = set(doc["visible"])
    for n in sorted(visible - got):
        out.append("row %d should be visible" % n)
    for n in sorted(got - visible):
        out.append("row %d should be hidden" % n)
    if len(doc["visible"]) != len(got):
        out.append("a row was listed twice")


def check_sort(doc, out):
    names = doc["names"]
    numbers = doc["numbers"]
    rows = range(len(names))
    expected = {
        "num_asc": sorted(rows, key=lambda i: (numbers[i], names[i].lower())),
        "num_desc": sorted(rows, key=lambda i: (numbers[i], names[i].lower()), reverse=True),
        "text_asc": sorted(rows, key=lambda i: names[i].lower()),
        "text_desc": sorted(rows, key=lambda i: names[i].lower(), reverse=True),
    }
    for key, order in expected.items():
        if doc[key] != order:
            first = next(i for i, (a, b) in enumerate(zip(doc[key], order)) if a != b) \
                if len(doc[key]) == len(order) else 0
            out.append("%s differs from position %d" % (key, first))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("rowids", "filter", "sort"):
        print(__doc__)
        return 2
    with open(sys.argv[2], encoding="utf-8") as f:
        doc = json.load(f)
    out = []
    {"rowids": check_rowids, "filter": check_filter, "sort": check_sort}[sys.argv[1]](doc, out)
    for line in out[:20]:
        print(line)
    return 1 if out else 0


if __name__ == "__main__":
    sys.exit(main())
