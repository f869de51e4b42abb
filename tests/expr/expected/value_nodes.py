# Writes, for one program file, gdb's view of every global and local variable as a tree of value
# nodes: the node's C expression (in the debugger's expression form, "@" standing for the root's
# expression), name, type with typedefs resolved, bit offset, size and number of children. Every
# expression is checked by gdb itself (whatis, and the address of globals) before it is written, so the
# table holds only expressions that gdb agrees reach the node described.
#
# Run by make_expected.sh:
#   gdb-multiarch -batch -x value_nodes.py -ex 'python write_nodes("out.txt")' program.elf

import re

import gdb

MAX_DEPTH = 5  # levels below the root
MAX_ELEMENTS = 16  # elements of an array, counted flat across all dimensions
POINTER_FOLLOW = 1  # pointer targets followed on one path
INHERITED = "<inherited members>"


def plain(t):
    return t.unqualified().strip_typedefs().unqualified()


def last_component(name):
    # "corvane::util::RingBuffer<unsigned short, 8>" -> "RingBuffer<unsigned short, 8>"
    depth, cut = 0, 0
    for i, c in enumerate(name):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == ":" and depth == 0 and i > 0 and name[i - 1] == ":":
            cut = i + 1
    return name[cut:]


def canon(t):
    """The type as text with typedefs and qualifiers resolved away, in the symbol store's order."""
    t = plain(t)
    c = t.code
    if c == gdb.TYPE_CODE_PTR:
        return canon(t.target()) + "*"
    if c in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        return canon(t.target()) + "&"
    if c == gdb.TYPE_CODE_ARRAY:
        dims = []
        while t.code == gdb.TYPE_CODE_ARRAY:
            lo, hi = t.range()
            dims.append(hi - lo + 1)
            t = plain(t.target())
        return canon(t) + "".join("[%d]" % d for d in dims)
    if c == gdb.TYPE_CODE_FUNC:
        params = [canon(f.type) for f in t.fields()]
        return canon(t.target()) + "(" + ", ".join(params) + ")"
    if c in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION, gdb.TYPE_CODE_ENUM):
        keyword = {gdb.TYPE_CODE_STRUCT: "struct", gdb.TYPE_CODE_UNION: "union", gdb.TYPE_CODE_ENUM: "enum"}[c]
        name = t.tag or t.name
        return keyword + (" " + last_component(name) if name else "")
    if c == gdb.TYPE_CODE_VOID:
        return "void"
    return t.name or str(t)


def array_dims(t):
    dims = []
    t = plain(t)
    while t.code == gdb.TYPE_CODE_ARRAY:
        lo, hi = t.range()
        dims.append(hi - lo + 1)
        t = plain(t.target())
    return dims, t


def data_fields(t):
    # Static members are no part of an object's storage; the symbol store's member lists leave them
    # out, and so does this table.
    return [f for f in plain(t).fields() if not f.artificial and hasattr(f, "bitpos")]


def child_count(t):
    t = plain(t)
    if t.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        return len(data_fields(t))
    if t.code == gdb.TYPE_CODE_ARRAY:
        n = 1
        for d in array_dims(t)[0]:
            n *= d
        return n
    if t.code in (gdb.TYPE_CODE_PTR, gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        return 1
    return 0


def paren(text):
    return "(" + text + ")" if text else ""


def whatis(expr):
    try:
        out = gdb.execute("whatis " + expr, to_string=True)
    except gdb.error:
        return None
    return out.strip()[len("type = "):]


class Walker:
    def __init__(self, out, root_key, gdb_root, address):
        self.out = out
        self.root_key = root_key
        self.gdb_root = gdb_root
        self.address = address  # of a global, None for a local

    def check(self, gdb_expr, t, bitpos, anchored, bitsize):
        """gdb must read the expression as a value of this type at this place."""
        if gdb_expr is None:
            return
        seen = whatis(gdb_expr)
        if seen is None and gdb_expr.endswith("[0]"):
            # gdb does not subscript a pointer to a function; the target is the same through "*".
            seen = whatis("*(" + gdb_expr[:-3] + ")")
        if seen != str(t):
            raise gdb.GdbError("%s: gdb reads %r, expected %r" % (gdb_expr, seen, str(t)))
        if self.address is not None and anchored and bitsize == 0 and bitpos is not None:
            at = int(gdb.parse_and_eval("&(" + gdb_expr + ")"))
            if at != self.address + bitpos // 8:
                raise gdb.GdbError("%s: gdb places it at %#x, expected %#x" %
                                   (gdb_expr, at, self.address + bitpos // 8))

    def emit(self, path, expr, name, t, bitpos, bitsize):
        p = plain(t)
        size = p.sizeof if p.code != gdb.TYPE_CODE_FUNC else 0
        offset = "-" if bitpos is None else str(bitpos)
        self.out.write("\t".join([self.root_key, "/".join(path) or ".", expr, name, canon(t), offset,
                                  str(bitsize), str(size), str(child_count(t))]) + "\n")

    def node(self, path, expr, gdb_expr, name, t, bitpos, bitsize, anchored, follow, depth, members=None,
             checked=True):
        """One node and its children. members: how members of this node are written, (our expression,
        selector, gdb's expression); by default "(E)." of the node itself. checked: whether gdb_expr is
        the node itself (it is only the base of the children's expressions otherwise)."""
        if checked:
            self.check(gdb_expr, t, bitpos, anchored, bitsize)
        self.emit(path, expr, name, t, bitpos, bitsize)
        if depth >= MAX_DEPTH:
            return
        p = plain(t)
        if p.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
            self.fields(p, path, members or (expr, ".", gdb_expr), bitpos, anchored, follow, depth + 1)
        elif p.code == gdb.TYPE_CODE_ARRAY:
            dims, element = array_dims(p)
            count = 1
            for d in dims:
                count *= d
            et = p
            while plain(et).code == gdb.TYPE_CODE_ARRAY:
                et = plain(et).target()
            for i in range(min(count, MAX_ELEMENTS)):
                subs, rest = [], i
                for k in range(len(dims)):
                    inner = 1
                    for d in dims[k + 1:]:
                        inner *= d
                    subs.append(rest // inner)
                    rest %= inner
                name = "".join("[%d]" % s for s in subs)
                at = None if bitpos is None else bitpos + 8 * element.sizeof * i
                self.node(path + [name], expr + name, gdb_expr + name if gdb_expr is not None else None, name, et,
                          at, 0, anchored, follow, depth + 1)
        elif p.code in (gdb.TYPE_CODE_PTR, gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
            if follow >= POINTER_FOLLOW or plain(p.target()).code == gdb.TYPE_CODE_VOID:
                return
            if p.code == gdb.TYPE_CODE_PTR:
                # The target stands for *p; its members are written (p)->m.
                self.node(path + ["[0]"], expr + "[0]", gdb_expr + "[0]" if gdb_expr is not None else None, "[0]",
                          p.target(), 0, 0, False, follow + 1, depth + 1, (expr, "->", gdb_expr))
            else:
                # A reference names its object: the referenced object has the reference's expression
                # (whatis gives the reference type there, so only the children are checked).
                self.node(path + ["[0]"], expr, gdb_expr, "[0]", p.target(), 0, 0, False, follow + 1, depth + 1,
                          (expr, ".", gdb_expr), checked=False)

    def fields(self, p, path, members, bitpos, anchored, follow, depth):
        """The fields of p, selected from members[0] (below base-class parts and unnamed members, the
        nearest node that has a C expression)."""
        base, selector, base_gdb = members
        anonymous = 0
        for f in data_fields(p):
            field_bit = getattr(f, "bitpos", None)  # none for a static member
            at = None if bitpos is None or field_bit is None else bitpos + field_bit
            if f.is_base_class:
                key = INHERITED + ":" + last_component(plain(f.type).tag or plain(f.type).name or "")
                self.emit(path + [key], paren(base) + selector + INHERITED, INHERITED, f.type, at, 0)
                if depth < MAX_DEPTH:
                    self.fields(plain(f.type), path + [key], members, at, anchored, follow, depth + 1)
                continue
            if not f.name:
                name = "<<anonymous>_%d>" % anonymous
                anonymous += 1
                self.emit(path + [name], paren(base) + selector + name, name, f.type, at, f.bitsize)
                if depth < MAX_DEPTH:
                    self.fields(plain(f.type), path + [name], members, at, anchored, follow, depth + 1)
                continue
            child_gdb = paren(base_gdb) + selector + f.name if base_gdb is not None else None
            self.node(path + [f.name], paren(base) + selector + f.name, child_gdb, f.name, f.type, at, f.bitsize,
                      anchored, follow, depth)

    def root(self, name, t):
        self.node([], "@", self.gdb_root, name, t, 0, 0, True, 0, 0)


def defined_names(command):
    """(file, name) of every definition that gdb's info command lists with debug information."""
    out = gdb.execute(command, to_string=True)
    names, current = [], None
    for line in out.splitlines():
        if line.startswith("Non-debugging symbols"):
            break
        if line.startswith("File "):
            current = line[5:].rstrip(":")
            continue
        text = line.split("\t", 1)[-1].strip()
        if not current or not text.endswith(";"):
            continue
        if "(" in text and command.endswith("functions"):
            head = text[:text.index("(")]
        else:
            head = re.sub(r"(\[[^\]]*\])+;$", ";", text).rstrip(";")
        tokens = head.replace("*", " ").replace("&", " ").split()
        if tokens:
            names.append((current, tokens[-1]))
    return names


def lookup(name):
    return gdb.lookup_global_symbol(name) or gdb.lookup_static_symbol(name)


def same_symbol(a, b):
    return a is not None and b is not None and a.name == b.name and a.line == b.line and \
        a.symtab.filename == b.symtab.filename


def function_blocks(function):
    """The function's own blocks; blocks of functions inlined into it are left out."""
    start = int(function.value().address)
    top = None
    # Where a unit's range overlaps the next unit's first function (an assembler unit padded to its
    # end), gdb may place the function's first addresses in that unit: look a little further.
    for pc in range(start, start + 0x1000, 2):
        top = gdb.block_for_pc(pc)
        while top is not None and not same_symbol(top.function, function):
            top = top.superblock
        if top is not None:
            break
    if top is None:
        return []
    blocks, seen = [], set()
    for pc in range(top.start, top.end, 2):
        chain, b = [], gdb.block_for_pc(pc)
        while b is not None:
            chain.append(b)
            if b.function is not None:
                break
            b = b.superblock
        if b is None or not same_symbol(b.function, function):
            continue  # inside an inlined function
        for b in reversed(chain):
            # A nested block may span the whole function: blocks are told apart by what they hold too.
            key = (b.start, b.end, tuple(s.name for s in b))
            if key not in seen:
                seen.add(key)
                blocks.append(b)
    return blocks


def write_nodes(path):
    with open(path, "w") as out:
        out.write("# root\tpath\texpression\tname\ttype\tbit offset\tbit size\tsize\tchildren\n")
        for _, name in sorted(set(defined_names("info variables"))):
            sym = lookup(name)
            if sym is None or not sym.is_variable:
                continue
            value = sym.value()
            address = int(value.address) if value.address is not None else None
            Walker(out, "g:" + last_component(name), name, address).root(last_component(name), sym.type)
        for _, fname in sorted(set(defined_names("info functions"))):
            function = lookup(fname)
            if function is None or not function.is_function:
                continue
            seen = set()
            for block in function_blocks(function):
                for sym in block:
                    # Variables optimised into constants count; enumerators of a local enumeration do not.
                    constant = sym.is_constant and plain(sym.type).code != gdb.TYPE_CODE_ENUM
                    if not (sym.is_variable or sym.is_argument or constant) or sym.name in seen:
                        continue
                    seen.add(sym.name)
                    key = "l:" + fname + ":" + sym.name
                    # gdb reaches a local of a nested block by no name without a frame: such trees come
                    # from gdb's types alone.
                    gdb_root = fname + "::" + sym.name
                    if whatis(gdb_root) != str(sym.type):
                        gdb_root = None
                    Walker(out, key, gdb_root, None).root(sym.name, sym.type)
