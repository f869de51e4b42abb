# Runs inside gdb-multiarch (make_step_stops.py starts it with -x): connects to qemu, runs to the case's
# start, then gives each command and records after every stop the program counter and every frame of the
# backtrace, inlined frames included; in an inlined member function of the class template Ring it also
# records every leaf of *this and of the locals. Writes one JSON object to STOPS_OUT.
import json
import os

import gdb

PORT = os.environ["STOPS_PORT"]
START = os.environ["STOPS_START"]
COMMANDS = json.loads(os.environ["STOPS_COMMANDS"])
OUT = os.environ["STOPS_OUT"]


def leaves(path, value, out):
    """Every scalar inside a value as (path, text): members by name, elements by index."""
    if value.is_optimized_out:
        out.append((path, "<optimized out>"))
        return
    t = value.type.strip_typedefs()
    if t.code == gdb.TYPE_CODE_STRUCT or t.code == gdb.TYPE_CODE_UNION:
        for field in t.fields():
            if field.is_base_class:
                leaves(path, value.cast(field.type), out)
            elif field.name:
                leaves(path + "." + field.name, value[field.name], out)
    elif t.code == gdb.TYPE_CODE_ARRAY:
        low, high = t.range()
        for i in range(low, high + 1):
            leaves("%s[%d]" % (path, i), value[i], out)
    elif t.code == gdb.TYPE_CODE_PTR:
        out.append((path, "0x%x" % int(value)))
    elif t.code == gdb.TYPE_CODE_BOOL:
        out.append((path, "true" if bool(value) else "false"))
    else:
        out.append((path, str(int(value))))


def frame_values(frame):
    """*this and the locals of an inlined member function of the class template Ring, as leaves."""
    name = frame.name() or ""
    if frame.type() != gdb.INLINE_FRAME or not name.startswith("Ring<"):
        return []
    out = []
    try:
        block = frame.block()
    except RuntimeError:
        return out
    seen = set()
    while block is not None:
        for sym in block:
            if not (sym.is_variable or sym.is_argument) or sym.name in seen:
                continue
            seen.add(sym.name)
            try:
                value = sym.value(frame)
                if sym.name == "this":
                    if value.is_optimized_out:
                        out.append(("*this", "<optimized out>"))
                    else:
                        leaves("*this", value.dereference(), out)
                elif not sym.is_argument:
                    leaves(sym.name, value, out)
            except gdb.error as e:
                out.append((sym.name, "<error: %s>" % e))
        if block.function is not None:
            break
        block = block.superblock
    return out


def stop(command):
    frames = []
    f = gdb.newest_frame()
    values = frame_values(f)
    while f is not None:
        sal = f.find_sal()
        frames.append({
            "kind": "inline" if f.type() == gdb.INLINE_FRAME else "normal",
            "pc": f.pc(),
            "function": f.name() or "??",
            "file": sal.symtab.filename if sal.symtab else "??",
            "line": sal.line,
        })
        f = f.older()
    return {"command": command, "pc": int(gdb.parse_and_eval("$pc")), "frames": frames, "values": values}


def main():
    for c in ["set pagination off", "set confirm off", "set width 0", "set print pretty off",
              "target remote 127.0.0.1:" + PORT, "break " + START, "continue", "delete"]:
        gdb.execute(c, to_string=True)
    stops = [stop(START)]
    for command in COMMANDS:
        if command == "finish?":
            command = "finish" if gdb.selected_frame().older() is not None else "step"
        try:
            gdb.execute(command, to_string=True)
        except gdb.error:
            break  # finish in the outermost frame
        stops.append(stop(command))
    with open(OUT, "w") as f:
        json.dump(stops, f)
    gdb.execute("kill", to_string=True)


main()
