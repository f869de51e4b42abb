#!/usr/bin/env python3
"""Derives the expected wiring of the main window's form actions from the design text.

    action_wiring.py DESIGN_TEXT.md > expected/action_wiring.json

The section titled "Main window signal wiring and meta types" names, in its step on menu actions, the
actions that follow the naming rule ("action" + X to OnAction + X + Triggered, "actionProj" + X to
OnActionProject + X + Triggered) and a table of the other senders with their slots and whether the
connection announces the command. This script reads both, independently of the C++ tables, and writes one
record per sender: its slot signature and whether it is announced. The test compares them with what the
main window connected (or lists as awaiting its slot).
"""
import json
import re
import sys

NAME = re.compile(r"`([^`]+)`")
QUOTED = re.compile(r'"([^"]+)"')


def section(text):
    start = re.search(r"^# [^\n]*: Main window signal wiring and meta types\s*$", text, re.M)
    if not start:
        sys.exit("no section titled 'Main window signal wiring and meta types'")
    rest = text[start.end():]
    end = re.search(r"^# ", rest, re.M)
    return rest[: end.start()] if end else rest


def rule_actions(body):
    rule, project = {}, {}
    m = re.search(r"These (\d+) actions follow the rule:(.*?)\n", body, re.S)
    names = [n for n in NAME.findall(m.group(2)) if n.startswith("action")]
    if len(names) != int(m.group(1)):
        sys.exit("rule list: %d names, text says %s" % (len(names), m.group(1)))
    for n in names:
        rule[n] = "OnAction" + n[len("action"):] + "Triggered()"
    m = re.search(r"These (\d+) project actions follow the rule[^:]*:(.*?)\n", body, re.S)
    names = [n for n in NAME.findall(m.group(2)) if n.startswith("actionProj")]
    if len(names) != int(m.group(1)):
        sys.exit("project list: %d names, text says %s" % (len(names), m.group(1)))
    for n in names:
        project[n] = "OnActionProject" + n[len("actionProj"):] + "Triggered()"
    return rule, project


def special_rows(body):
    table = body.split("The other menu connections:", 1)[1].split("\n5. ", 1)[0]
    rows = []
    for line in table.splitlines():
        line = line.strip()
        if not line.startswith("|") or line.startswith("|---") or line.startswith("| Sender"):
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        senders_cell, signal_cell, slot_cell, how = cells
        if senders_cell.startswith("every key of the View action map"):
            rows.append({"sender": "*view*", "signal": NAME.findall(signal_cell)[0],
                         "slot": NAME.findall(slot_cell)[0], "announced": True})
            continue
        senders = QUOTED.findall(senders_cell) + NAME.findall(senders_cell)
        slots = NAME.findall(slot_cell)
        if len(slots) == 1:
            slots = slots * len(senders)
        if len(slots) != len(senders):
            sys.exit("row %r: %d senders, %d slots" % (line, len(senders), len(slots)))
        announced = "through `CWindow::ConnectSignal`" in how
        signal = NAME.findall(signal_cell)[0]
        for s, slot in zip(senders, slots):
            rows.append({"sender": s, "signal": signal, "slot": slot, "announced": announced})
    return rows


def main():
    body = section(open(sys.argv[1], encoding="utf-8").read())
    rule, project = rule_actions(body)
    out = {"rule": rule, "project": project, "special": special_rows(body)}
    json.dump(out, sys.stdout, indent=1, sort_keys=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
