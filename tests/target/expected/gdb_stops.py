# Runs inside gdb-multiarch (make_step_stops.py starts it with -x): connects to qemu, runs to the case's
# start, then gives each command and records after every stop the program counter and every frame of the
# backtrace, inlined frames included, with each frame's CFA ("frame at" of info frame); in an inlined member
# function of the class template Ring it also records every leaf of *this and of the locals, and with
# STOPS_VALUES=all every leaf of the arguments and locals of the innermost frame at every stop. A command
# gdb refuses (finish in the outermost frame) is recorded as a stop where the program counter stayed, marked
# refused, and ends the case. Writes one JSON object to STOPS_OUT after every stop.
import json
import os
import re

import gdb

PORT = os.environ["STOPS_PORT"]
START = os.environ["STOPS_START"]
COMMANDS = json.loads(os.environ["STOPS_COMMANDS"])
OUT = os.environ["STOPS_OUT"]
ALL_VALUES = os.environ.get("STOPS_VALUES") == "all"
REFUSALS = os.environ.get("STOPS_REFUSALS") == "1"
# gdb calls a structure or array optimised out when any part of it is: with PARTS, its members are recorded
# one by one, so a value kept in pieces shows which pieces there are.
PARTS = os.environ.get("STOPS_PARTS") == "1"


def leaves(path, value, out):
    """Every scalar inside a value as (path, text): members by name, elements by index."""
    t = value.type.strip_typedefs()
    composite = t.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION, gdb.TYPE_CODE_ARRAY)
    if value.is_optimized_out and not (PARTS and composite):
        out.append((path, "<optimized out>"))
        return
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
    elif t.code == gdb.TYPE_CODE_FLT:
        # The shortest text that reads back as the same number.
        out.append((path, repr(float(value))))
    elif t.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        leaves(path, value.referenced_value(), out)
    else:
        out.append((path, str(int(value))))


def frame_values(frame):
    """*this and the locals of an inlined member function of the class template Ring, as leaves; with
    ALL_VALUES the arguments and locals of any frame."""
    name = frame.name() or ""
    if not ALL_VALUES and (frame.type() != gdb.INLINE_FRAME or not name.startswith("Ring<")):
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
                elif ALL_VALUES or not sym.is_argument:
                    leaves(sym.name, value, out)
            except gdb.error as e:
                out.append((sym.name, "<error: %s>" % e))
        if block.function is not None:
            break
        block = block.superblock
    return out


def frame_cfa(frame):
    """The address info frame names the frame by: its CFA."""
    frame.select()
    text = gdb.execute("info frame", to_string=True)
    m = re.search(r"frame at (0x[0-9a-f]+)", text)
    return int(m.group(1), 16) if m else None


def stop(command):
    frames = []
    f = gdb.newest_frame()
    values = frame_values(f)
    # A frame without unwinding rules may give gdb an endless chain of callers.
    while f is not None and len(frames) < 64:
        sal = f.find_sal()
        frames.append({
            "cfa": frame_cfa(f),
            "kind": "inline" if f.type() == gdb.INLINE_FRAME else "normal",
            "pc": f.pc(),
            "function": f.name() or "??",
            "file": sal.symtab.filename if sal.symtab else "??",
            "line": sal.line,
        })
        f = f.older()
    gdb.newest_frame().select()
    return {"command": command, "pc": int(gdb.parse_and_eval("$pc")), "frames": frames, "values": values}


def save(stops):
    """The stops so far: a command that never ends (finish from a frame whose caller never comes) leaves
    them for make_step_stops.py, which stops gdb."""
    with open(OUT + ".part", "w") as f:
        json.dump(stops, f)
    os.replace(OUT + ".part", OUT)


def main():
    # A start "location@n" is the n-th time the program gets there.
    location, _, times = START.partition("@")
    for c in ["set pagination off", "set confirm off", "set width 0", "set print pretty off",
              "target remote 127.0.0.1:" + PORT, "break " + location] + \
            (["ignore $bpnum %d" % (int(times) - 1)] if times else []) + ["continue", "delete"]:
        gdb.execute(c, to_string=True)
    stops = [stop(START)]
    save(stops)
    for command in COMMANDS:
        if command == "finish?":
            command = "finish" if gdb.selected_frame().older() is not None else "step"
        try:
            gdb.execute(command, to_string=True)
        except gdb.error:
            # finish in the outermost frame; where the finishes only go on until gdb finds no caller, the
            # refusal is no stop of its own
            if REFUSALS:
                refused = stop(command)
                refused["refused"] = True
                stops.append(refused)
            break
        stops.append(stop(command))
        save(stops)
    save(stops)
    gdb.execute("kill", to_string=True)


main()
