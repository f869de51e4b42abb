#!/usr/bin/env python3
"""Derives the expected action-availability table from the design text, independently of the C++ rules.

    action_availability.py DESIGN_TEXT.md > action_availability.json

The section titled "Action availability" lists, step by step, which command or object gets which
availability, enabled state and visibility as a boolean expression over named predicates. This script reads
those steps (tables and sentences), applies them in order (a later step overrides the properties it sets),
and writes the resulting rules with a set of predicate tuples: the section's edge cases, every run-control
combination, and a fixed random sample. The test evaluates each rule over each tuple and compares with what
the main window's rules compute.
"""
import json
import random
import re
import sys

NAME = re.compile(r"`([^`]+)`")

# Predicates the rules use, with the C++ field each stands for.
PREDICATES = {
    "PLUGIN": "Plugin", "CONN": "Conn", "HALT": "Halt", "PROJ": "Proj", "PMOD": "PMod", "SCRIPT": "Script",
    "DOC": "Doc", "DOCMOD": "DocMod", "UNSAVED": "Unsaved", "CUSTOM": "Custom", "RTOS": "Rtos",
    "SMARTVIEW": "SmartView", "PCKNOWN": "PcKnown", "PCLINE": "PcLine",
    "DATA_actionDebugSetNextPC": "DataSetNextPC", "DATA_actionDebugSetNextStmnt": "DataSetNextStmnt",
    "DATA_actionDebugRunTo": "DataRunTo", "DATA_actionShowCallGraph": "DataShowCallGraph",
    "VALUEPTR": "ValuePointer", "RECENTPROJECTS": "RecentProjects", "RECENTPROGRAMS": "RecentPrograms",
    "RELEASED": "ConnectButtonReleased", "NBP": "BreakpointCount", "NWP": "DataBreakpointCount",
    "NTP": "TracepointCount",
}
COUNTS = ("NBP", "NWP", "NTP")


def section(text):
    start = re.search(r"^# [^\n]*: Action availability\s*$", text, re.M)
    if not start:
        sys.exit("no section titled 'Action availability'")
    rest = text[start.end():]
    end = re.search(r"^# ", rest, re.M)
    body = rest[: end.start()] if end else rest
    algo = body.split("**Algorithms**", 1)[1].split("**State and lifecycle**", 1)[0]
    return body, algo


def steps(algo):
    """Numbered steps with their indented continuation (tables)."""
    out, current = [], None
    for line in algo.splitlines():
        m = re.match(r"^(\d+)\. (.*)$", line)
        if m:
            current = [int(m.group(1)), m.group(2), []]
            out.append(current)
        elif current and re.match(r"^\s{3,}\|", line):
            current[2].append([c.strip() for c in line.strip().strip("|").split("|")])
        elif current and line.strip():
            current[1] += " " + line.strip()
    return out


def expr(text):
    """A condition text of the design into the expression syntax of the table."""
    t = text.strip().rstrip(".")
    t = re.sub(r"DATA\(`(\w+)`\)", r"DATA_\1", t)
    if t in ("always", "yes"):
        return "1"
    if t == "no":
        return "0"
    t = re.sub(r"\bnot\b", "not", t)
    return t


class Table:
    def __init__(self):
        self.rules = {}
        self.order = []

    def set(self, name, available=None, enabled=None, visible=None):
        if name not in self.rules:
            self.rules[name] = {"available": None, "enabled": None, "visible": None}
            self.order.append(name)
        r = self.rules[name]
        for key, value in (("available", available), ("enabled", enabled), ("visible", visible)):
            if value is not None:
                r[key] = value


def names(text):
    return NAME.findall(text)


def apply_table(t, rows, default_visible):
    header = [h.lower() for h in rows[0]]
    for row in rows[2:]:
        cells = dict(zip(header, row))
        targets = names(cells["command"])
        untouched = set()
        visible = cells.get("visible", default_visible)
        m = re.match(r"yes \((.*): not touched\)", visible or "")
        if m:
            untouched = set(names(m.group(1)))
            visible = "yes"
        if "visible" in header and "available" not in header and "enabled" not in header \
                and "available and enabled" not in header:
            # a visibility table: only visibility is set here
            vis = cells["visible"]
            if "Expr_IsPointerOrUntyped" in vis or "just given to `Show.ValueSource`" in vis:
                vis = "VALUEPTR"
            elif vis.startswith("all other commands of this step"):
                continue
            for n in targets:
                t.set(n, visible=expr(vis))
            continue
        for n in targets:
            if "available and enabled" in cells:
                a = e = expr(cells["available and enabled"])
            else:
                e = expr(cells["enabled"])
                a = expr(cells["available"]) if "available" in cells else e
            v = None if n in untouched or visible is None else expr(visible)
            t.set(n, a, e, v)


def apply_step(t, number, text, rows):
    if number == 1:
        return
    if number == 2:
        for menu, pred in (("menuFileRecentProjects", "RECENTPROJECTS"), ("menuFileRecentPrograms", "RECENTPROGRAMS")):
            assert menu in text
            t.set(menu, enabled=pred)
        return
    if number == 5:
        m = re.search(r"START = (.*?), `", text)
        start = "(" + expr(m.group(1)) + ")"
        for n in ("buttonConnect", "buttonConnectMenu"):
            t.set(n, enabled=start + " and RELEASED")
        clause = re.sub(r"\(the action of [^)]*\)", "", text.split(";", 1)[1])
        for n in names(clause.split("get availability")[0]):
            t.set(n, start, start)
        return
    if number == 6:
        m = re.search(r"RESET = (.*?), `", text)
        reset = "(" + expr(m.group(1)) + ")"
        first, second = re.sub(r"\(the action of [^)]*\)", "", text).split(";", 1)
        for n in names(first.split("enabled when")[0]):
            t.set(n, enabled=reset)
        for n in names(second.split("get availability")[0]):
            t.set(n, reset, reset)
        return
    if number == 8:
        m = re.match(r"`(\w+)` and `(\w+)` are shown only when not CONN", text)
        for n in m.groups():
            t.set(n, visible="not CONN")
        m = re.search(r"the action of `(\w+)` is visible only when not CONN", text)
        assert m.group(1) == "menuConnect"
        t.set("Debug.Start", visible="not CONN")
        return
    if rows:
        lead = text
        # the sentence before a table may itself name commands (step 12's enabled list)
        if number == 12:
            apply_sentences(t, lead.split("Visibility:")[0], visible_default="1")
            apply_table(t, rows, None)
            # the remaining commands of the step, and Show.Declaration and Show.Definition, are visible
            row = [r for r in rows[2:] if r[0].startswith("all other commands")][0]
            for n in names(row[0]):
                t.set(n, visible="1")
            return
        apply_table(t, rows, "yes" if number == 11 else None)
        return
    apply_sentences(t, text, visible_default="1" if re.search(r"\ball (of them )?visible|and visible", text) else None)


def apply_sentences(t, text, visible_default):
    # "(`X` and `Y`: visibility not touched)"
    keep_visibility = set()
    m = re.search(r"\(([^()]*): visibility not touched\)", text)
    if m:
        keep_visibility = set(names(m.group(1)))
        text = text.replace(m.group(0), "")
    m = re.search(r"`(\w+)` and `(\w+)` are enabled always and visible only when (\w+), respectively (\w+), holds",
                  text)
    if m:
        t.set(m.group(1), "1", "1", m.group(3))
        t.set(m.group(2), "1", "1", m.group(4))
        text = text.replace(m.group(0), "")
    # A list introduced by "always enabled" keeps that condition until a clause names its own.
    running = None
    clauses = []
    for clause in re.split(r";|\. ", text):
        # "`A` is enabled when X and `B` when Y": one condition per name
        parts = re.split(r" and (?=`[^`]+` when )", clause)
        clauses.extend(parts)
    for clause in clauses:
        if re.search(r"(?i)always enabled( and visible)?:", clause):
            running = "1"
            clause = re.split(r"(?i)always enabled( and visible)?:", clause)[-1]
        targets = names(clause)
        if not targets:
            continue
        cond = None
        m = re.search(r"(?:available and enabled |is enabled |enabled )?when (.+?)(?:$|,)", clause)
        if m:
            cond = expr(m.group(1))
            running = None
        elif re.search(r"(?i)\balways\b", clause):
            cond = "1"
        else:
            cond = running
        if cond is None:
            continue
        for n in targets:
            v = None if n in keep_visibility else visible_default
            t.set(n, cond, cond, v)


def edge_tuples():
    """The section's edge cases, as predicate tuples."""
    base = {p: 0 for p in PREDICATES}
    base["RELEASED"] = 1
    rows = []

    def row(label, **kw):
        r = dict(base)
        r.update(kw)
        rows.append({"label": label, "predicates": r})

    row("no device configured")
    row("configured, not connected", PLUGIN=1)
    row("connected and halted", PLUGIN=1, CONN=1, HALT=1)
    row("connected and running", PLUGIN=1, CONN=1)
    row("only data breakpoints", PLUGIN=1, NWP=2)
    row("code breakpoints", PLUGIN=1, NBP=1)
    row("no document, project modified", PROJ=1, PMOD=1)
    row("empty custom tool bar", CUSTOM=0)
    row("custom button", CUSTOM=1)
    return rows


def more_tuples():
    rows = []
    for plugin in (0, 1):
        for conn in (0, 1):
            for halt in (0, 1):
                p = {k: 0 for k in PREDICATES}
                p.update(PLUGIN=plugin, CONN=conn, HALT=halt, RELEASED=1)
                rows.append({"label": "plugin %d conn %d halt %d" % (plugin, conn, halt), "predicates": p})
    rng = random.Random(79)
    for i in range(48):
        p = {k: (rng.choice((0, 0, 1, 3)) if k in COUNTS else rng.randint(0, 1)) for k in PREDICATES}
        rows.append({"label": "sample %d" % i, "predicates": p})
    return rows


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    _, algo = section(text)
    t = Table()
    for number, lead, rows in steps(algo):
        if 2 <= number <= 16:
            apply_step(t, number, lead, rows)
    # One choice where the design text disagrees with itself: the start and reset commands report their
    # own state errors ("Already connected", "Not connected", also through a reset mode entry) to scripts
    # and the console, which only an available command can do; so, like run control, they are available
    # whenever a core support plug-in is initialised and only their menu items follow the session state.
    for name in ("Debug.Start", "actionDebugAttach", "actionDebugAttachHalt", "Debug.Reset",
                 "actionDebugResetBreakAtSymbol", "actionDebugResetHalt", "actionDebugResetRun"):
        t.set(name, available="PLUGIN")
    # The OS and SmartView entries of the View menu are always there: without a plug-in their windows say
    # that none is loaded, where a missing entry left the user nothing to find them by.
    for name in ("actionWindowShowOS", "actionWindowShowSmartView"):
        t.set(name, visible="1")
    out = {
        "predicates": PREDICATES,
        "rules": [dict(name=n, **t.rules[n]) for n in t.order],
        "tuples": edge_tuples() + more_tuples(),
    }
    json.dump(out, sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
