#!/usr/bin/env python3
"""Independent reading of register description files (SVD and CPU register files) with xml.etree.

Prints one line per item of the register tree, in tree order:

    path | kind | address | lsb/width | access | reset | read action | register numbers or id

which the register model's dump in register_files_test.cpp must equal. It reads the files as the debugger
does for a 32-bit core: element names ignoring case, inheritance of access, size and reset value, fields
and their bit ranges, dim arrays with dimIndex, clusters and cluster arrays, derivedFrom in a second pass,
peripheral folders by groupName, and sorting by name. Writes <file>.dump beside each file given:

    dump_register_files.py FILE...      (or with no argument: every fixture in this folder and the
                                         shipped files of platform/coreplugins/regfiles)
"""
import copy
import glob
import os
import re
import sys

import xml.etree.ElementTree as ET

CORE_BITS = 32
ACCESS = {"read-only": 0, "ro": 0, "write-only": 1, "wo": 1, "read-write": 2, "rw": 2}
READ_ACTION = {"set": 1, "clear": 2, "modify": 3, "modifyexternal": 4}
MAX_DIM = 65536


def local(tag):
    return tag.lower()


def child(node, name):
    for c in node:
        if isinstance(c.tag, str) and local(c.tag) == name.lower():
            return c
    return None


def children(node, name):
    return [c for c in node if isinstance(c.tag, str) and local(c.tag) == name.lower()]


def text(node, name):
    c = child(node, name)
    if c is None:
        return None
    t = c.text or ""
    while "  " in t:
        t = t.replace("  ", " ")
    return t


def c_number(t):
    t = t.strip()
    try:
        if re.fullmatch(r"0[xX][0-9a-fA-F]+", t):
            return int(t, 16)
        if re.fullmatch(r"0[0-7]*", t):
            return int(t, 8)
        if re.fullmatch(r"[1-9][0-9]*", t):
            return int(t, 10)
    except ValueError:
        pass
    return None


def number(node, name):
    t = text(node, name)
    if t is None:
        return None
    t = t.replace("+", "").strip()
    if not t:
        return None
    mult = {"k": 10**3, "m": 10**6, "g": 10**9, "t": 10**12}.get(t[-1].lower(), 1)
    if mult != 1:
        t = t[:-1]
    v = None
    if t.startswith("#") and re.fullmatch(r"[01]+", t[1:]):
        v = int(t[1:], 2)
    elif t.startswith("#"):
        t = t[1:]
    if v is None:
        v = c_number(t)
    return None if v is None else (v * mult) % 2**64


class Item:
    def __init__(self, kind, name=""):
        self.kind, self.name, self.children = kind, name, []
        self.access, self.reset, self.size, self.display = 2, 0, CORE_BITS, ""
        self.offset, self.base, self.group_name, self.alias, self.id = 0, 0, "", "", ""
        self.indexes, self.lsb, self.width, self.read_action, self.description = [], 0, 0, 0, ""


def item_texts(item, node):
    t = text(node, "name")
    if t is not None:
        item.name = t
    a = text(node, "access")
    if a is not None and a.strip().lower() in ACCESS:
        item.access = ACCESS[a.strip().lower()]


def read_action(item, node):
    t = text(node, "readAction")
    if t is not None:
        item.read_action = READ_ACTION.get(t.strip().lower(), 0)


def item_properties(item, node):
    item_texts(item, node)
    for name, attr in (("size", "size"), ("resetValue", "reset")):
        v = number(node, name)
        if v is not None:
            setattr(item, attr, v)
        elif text(node, name) is not None and text(node, name).replace("+", "").strip():
            setattr(item, attr, 0)
    regs = child(node, "registers")
    if regs is not None:
        item.children = []
        register_list(item, 0, -1, regs)
    groups = child(node, "groups")
    if groups is not None:
        for g in children(groups, "group"):
            parse_group(item, g)


def dim_names(node):
    t = text(node, "dimIndex")
    if t is None:
        return []
    if "-" in t:
        parts = t.split("-")
        try:
            a, b = int(parts[0].strip(), 0), int(parts[1].strip(), 0)
        except ValueError:
            return []
        return [str(i) for i in range(a, min(b, a + MAX_DIM - 1) + 1)]
    return t.split(",")


def expand_dim(item, node):
    if child(node, "dim") is None:
        return None
    inc = number(node, "dimIncrement") or 0
    if not 1 <= inc <= 1024:
        return None
    dim = min(number(node, "dim") or 0, MAX_DIM)
    names = dim_names(node)
    out = []
    for i in range(dim):
        idx = names[i] if i < len(names) and names[i] else str(i)
        c = copy.deepcopy(item)
        c.name = c.name.replace("%s", idx)
        if item.kind == 7:
            lsb = item.lsb + i * inc
            if item.width == 0 or lsb + item.width > 64:
                c.width = 0
            else:
                c.lsb = lsb
        else:
            c.display = c.display.replace("%s", idx)
            c.offset = item.offset + i * inc
        out.append(c)
    return out


def bit_range(field, node):
    off, wid, lsb, msb = (number(node, n) for n in ("bitOffset", "bitWidth", "lsb", "msb"))
    if off is not None and wid is not None:
        l, w = off, wid
    elif lsb is not None and msb is not None:
        l, w = lsb, msb - lsb + 1
    else:
        r = text(node, "bitRange")
        if not r:
            return
        r = r.replace("[", "").replace("]", "")
        dec = lambda s: int(s.strip()) if s.strip().isdigit() else 0
        if ":" in r:
            p = r.split(":")
            l, w = dec(p[1]), dec(p[0]) + 1 - dec(p[1])
        else:
            l, w = dec(r), 1
    if w < 1 or w > 64 or l > 64 or l + w > 64:
        return
    field.lsb, field.width = l, w


def parse_fields(reg, node):
    fields = child(node, "fields")
    if fields is None or not children(fields, "field"):
        return
    reg.children = []
    for f in children(fields, "field"):
        field = Item(7)
        field.access, field.read_action = reg.access, reg.read_action
        item_texts(field, f)
        bit_range(field, f)
        read_action(field, f)
        inst = expand_dim(field, f)
        reg.children += inst if inst is not None else [field]


def parse_register(parent, node):
    reg = Item(6, parent.name)
    reg.access, reg.reset, reg.size = parent.access, parent.reset, parent.size or CORE_BITS
    item_properties(reg, node)
    read_action(reg, node)
    for name, attr in (("displayName", "display"), ("groupName", "group_name"), ("aliasName", "alias")):
        t = text(node, name)
        if t is not None:
            setattr(reg, attr, t)
    parse_fields(reg, node)
    v = number(node, "addressOffset")
    if v is not None:
        reg.offset = v
    slots = [None] * 8
    t = text(node, "index")
    if t is not None:
        v = c_number(t)
        slots[0] = v if v is not None and v <= 0xFFFFFFFF else None
    for n in range(1, 8):
        t = text(node, "index%d" % n)
        if t is not None:
            v = c_number(t)
            slots[n - 1] = v if v is not None and v <= 0xFFFFFFFF else None
    while slots[len(reg.indexes)] is not None and slots[len(reg.indexes)] < 2**31:
        reg.indexes.append(slots[len(reg.indexes)])
    t = text(node, "id")
    reg.id = t if t is not None else (text(node, "csrno") or "")
    bits = [(c.lsb, c.lsb + c.width - 1) for c in reg.children if c.width]
    lo, hi = min([CORE_BITS - 1] + [b[0] for b in bits]), max([0] + [b[1] for b in bits])
    if not bits or hi < lo:
        reg.lsb, reg.width = 0, reg.size % 256
    else:
        reg.lsb, reg.width = lo, hi - lo + 1
    return reg


def find_group(parent, name):
    for c in parent.children:
        if c.kind in (1, 2, 3, 4, 5, 8, 9) and c.name.lower() == name.lower():
            return c
    for c in parent.children:
        g = find_group(c, name)
        if g:
            return g
    return None


def add_register(reg, parent):
    target = parent
    if reg.group_name:
        target = find_group(parent, reg.group_name)
        if target is None:
            target = Item(4, reg.group_name)
            parent.children.append(target)
    target.children.append(reg)


def register_list(parent, offset, instance, node):
    for r in children(node, "register"):
        reg = parse_register(parent, r)
        reg.offset += offset
        if instance >= 0:
            reg.name += "_%d" % instance
        inst = expand_dim(reg, r)
        for x in inst if inst is not None else [reg]:
            add_register(x, parent)
    for c in children(node, "cluster"):
        off = offset + (number(c, "addressOffset") or 0)
        if child(c, "dim") is not None:
            dim, inc = number(c, "dim") or 0, number(c, "dimIncrement") or 0
            if 1 <= inc <= 1024:
                for i in range(min(dim, MAX_DIM)):
                    register_list(parent, off + i * inc, i, c)
                continue
        register_list(parent, off, -1, c)


class Model:
    def __init__(self):
        self.top, self.device, self.peripheral_groups, self.peripherals, self.cpu = [], None, {}, {}, None

    def sort(self, items):
        by_name = {}
        for i in items:
            if i.name:
                by_name[i.name] = i
        return [by_name[k] for k in sorted(by_name, key=lambda s: s.encode("utf-16-be"))]

    def arrange(self, group):
        named, periphs = [], []
        for c in group.children:
            if c.kind == 10:
                periphs.append(c)
            elif c.kind == 9:
                if len(c.children) == 1 or not c.name:
                    if self.peripheral_groups.get(c.name) is c:
                        del self.peripheral_groups[c.name]
                    periphs += c.children
                else:
                    named.append(c)
        group.children = self.sort(named) + self.sort(periphs)

    def add_to_group(self, p, parent):
        g = self.peripheral_groups.get(p.group_name)
        if g is None:
            g = Item(9, p.group_name)
            self.peripheral_groups[p.group_name] = g
            parent.children.append(g)
        g.children.append(p)

    def peripheral(self, item, node):
        item_properties(item, node)
        t = text(node, "groupName")
        if t is not None:
            item.group_name = t
        v = number(node, "baseAddress")
        if v is not None:
            item.base = v

    def parse_peripherals(self, node, group, defaults):
        elems = children(node, "peripheral") if node is not None else []
        attr = lambda e: next((v for k, v in e.attrib.items() if k.lower() == "derivedfrom"), None)
        for e in elems:
            if attr(e) is not None:
                continue
            if defaults is not None:
                p = copy.deepcopy(defaults)
                p.kind, p.size = 10, defaults.size or CORE_BITS
            else:
                p = Item(10)
                p.size = 0
            p.group_name, p.base = "", 0
            self.peripheral(p, e)
            self.peripherals[p.name] = p
            self.add_to_group(p, group)
        for e in elems:
            base = self.peripherals.get(attr(e)) if attr(e) is not None else None
            if base is None:
                continue
            p = copy.deepcopy(base)
            self.peripheral(p, e)
            self.peripherals[p.name] = p
            self.add_to_group(p, group)
        self.arrange(group)


MODEL = None


def parse_group(parent, node):
    g = Item(3)
    item_properties(g, node)
    parent.children.append(g)
    if g.name.lower() == "peripherals":
        MODEL.parse_peripherals(child(node, "peripherals"), g, None)


def read_file(model, path):
    if os.path.getsize(path) < 10:
        return
    root = ET.parse(path).getroot()
    cpu = None
    if root.tag == "device":
        cpu = child(root, "cpu")
    elif root.tag.lower() == "cpu":
        cpu = root
    if cpu is not None:
        if model.cpu is None:
            model.cpu = Item(2, "CPU")
            model.top.insert(0, model.cpu)
        groups = child(cpu, "groups")
        for g in children(groups, "group") if groups is not None else []:
            if not any(k.lower() == "name" for k in g.attrib):
                parse_group(model.cpu, g)
    if root.tag != "device":
        return
    if model.device is None:
        model.device = Item(1, "device")
        item_properties(model.device, root)
    periph = child(root, "peripherals")
    if periph is None:
        return
    group = next((t for t in model.top if t.kind == 8), None)
    if group is None:
        group = Item(8, "Peripherals")
        model.top.append(group)
    model.parse_peripherals(periph, group, model.device)


def dump(model):
    lines = []

    def walk(item, path, parent):
        name = item.display if item.kind == 6 and item.display else item.name
        path = name if not path else path + "." + name
        addr = lsbw = reset = ra = extra = "-"
        if item.kind == 6:
            addr = "0x%X" % (((parent.base if parent.kind == 10 else 0) + item.offset) % 2**64)
            lsbw = "%d/%d" % (item.lsb, item.width % 256)
            reset, ra = "0x%X" % item.reset, str(item.read_action)
            extra = item.id if item.id else ",".join(str(i) for i in item.indexes)
        elif item.kind == 7:
            lsbw, ra = "%d/%d" % (item.lsb, item.width), str(item.read_action)
        elif item.kind == 10:
            addr, reset = "0x%X" % item.base, "0x%X" % item.reset
        lines.append("|".join([path, str(item.kind), addr, lsbw, str(item.access), reset, ra, extra]))
        for c in item.children:
            walk(c, path, item)

    for t in model.top:
        walk(t, "", None)
    return "\n".join(lines) + "\n"


def main(paths):
    global MODEL
    here = os.path.dirname(os.path.abspath(__file__))
    if not paths:
        paths = sorted(glob.glob(os.path.join(here, "*.svd")) + glob.glob(os.path.join(here, "*.xml")))
        shipped = os.path.join(here, "..", "..", "..", "platform", "coreplugins", "regfiles")
        for p in sorted(glob.glob(os.path.join(shipped, "*.xml")) + glob.glob(os.path.join(shipped, "*.svd"))):
            paths.append(p)
    for p in paths:
        MODEL = Model()
        read_file(MODEL, p)
        out = os.path.join(here, "expected", os.path.basename(p) + ".dump")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "w", encoding="utf-8") as f:
            f.write(dump(MODEL))


if __name__ == "__main__":
    main(sys.argv[1:])
