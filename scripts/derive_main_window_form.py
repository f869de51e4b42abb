#!/usr/bin/env python3
"""Derives the expected structure of the main window form from its design text.

  derive_main_window_form.py --structure FILE --captions FILE [--out FILE]

FILE arguments are Markdown design documents. The structure document holds the form's sections
"Main window form: actions and menus" and "Main window form: tool bars, status bar and layout" (the
actions in creation order with their icons and initial states, the menus, tool bars, docks and window
properties); the captions document holds the section "Main window menus and actions" (the captions of
the actions, the menu titles and the tool-bar tips). Where the two disagree the structure document
decides the structure and the captions document the texts.

The output is the JSON that the form test compares with a dump of the form built by the program; it is
committed beside the test as tests/mainwindow/main_window_form.json.
"""

import argparse
import json
import re
import sys

ACTION = re.compile(r"`(action\w+)`")
NAME = re.compile(r"`(\w+)`")


def section(text, title):
    """The text from the heading that ends with title up to the next top-level heading."""
    start = None
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if start is None:
            if line.startswith("# ") and line.rstrip().endswith(title):
                start = i
        elif line.startswith("# "):
            return "\n".join(lines[start:i])
    if start is None:
        sys.exit("section not found: " + title)
    return "\n".join(lines[start:])


def table_rows(text, header_start):
    """The rows (lists of cells) of the Markdown table whose header row starts with header_start."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("| " + header_start):
            rows = []
            for row in lines[i + 2:]:
                if not row.startswith("|"):
                    break
                rows.append([c.strip() for c in row.strip().strip("|").split("|")])
            return rows
    sys.exit("table not found: " + header_start)


def bullet(text, start):
    """The names listed in the bullet line that starts with start."""
    for line in text.splitlines():
        if line.startswith("- " + start):
            return ACTION.findall(line.split(":", 1)[1])
    sys.exit("list not found: " + start)


def quoted(cell):
    m = re.search(r'"([^"]*)"', cell)
    return m.group(1) if m else ""


def unescape(literal):
    return literal.replace("\\n", "\n")


def items_of(cell):
    """Menu or tool-bar items: object names and "-" for each separator."""
    out = []
    for part in cell.split(","):
        part = part.strip()
        if part.startswith("separator") or part == "—":
            out.append("-")
            continue
        m = NAME.search(part)
        if m:
            out.append(m.group(1))
    return out


def derive(structure_text, captions_text):
    form = section(structure_text, "Main window form: actions and menus")
    layout = section(structure_text, "Main window form: tool bars, status bar and layout")
    texts = section(captions_text, "Main window menus and actions")

    # Actions in creation order with their icons.
    actions = []
    in_list = False
    for line in form.splitlines():
        if line.startswith("The actions: 276"):
            in_list = True
            continue
        if in_list:
            if not line.startswith("- "):
                if actions:
                    break
                continue
            body = line.split("):", 1)[1]
            for m in re.finditer(r"`(action\w+)`(?: \(([\w-]+)\))?", body):
                actions.append({"name": m.group(1), "icon": (m.group(2) + ".png") if m.group(2) else ""})
    names = [a["name"] for a in actions]
    assert len(names) == 276 and len(set(names)) == 276, len(names)

    disabled = set(bullet(form, "Disabled (55)"))
    hidden = set(bullet(form, "Hidden (1)"))
    checkable = set(bullet(form, "Checkable"))
    app_wide = set(bullet(form, "Shortcut active in the whole application"))
    with_children = set(bullet(form, "Shortcut active only while focus"))
    no_menu_icon = set(bullet(form, "Icon not shown in menus"))
    no_role = set(bullet(form, "Menu role none"))
    for group in (disabled, hidden, checkable, app_wide, with_children, no_menu_icon, no_role):
        assert group <= set(names), group - set(names)
    assert (len(disabled), len(checkable), len(app_wide), len(with_children), len(no_menu_icon)) == (55, 7, 13, 10, 44)

    # Captions: every `action` "caption" pair of the captions section except the icon texts of tool-bar
    # buttons; a name given twice must carry one caption.
    captions = {}
    for para in texts.split("\n"):
        if para.startswith("Icon texts") or "Icon texts that a tool-bar button can show" in para:
            para = para.split("Icon texts that a tool-bar button can show")[0]
        for m in re.finditer(r'`(action\w+)`\s*\|?\s*"([^"]*)"', para):
            name, caption = m.group(1), m.group(2)
            if name in captions:
                assert captions[name] == caption, (name, captions[name], caption)
            captions[name] = caption
    icon_texts = {}
    m = re.search(r"Icon texts that a tool-bar button can show: (.*)", texts)
    for n, t in re.findall(r'`(action\w+)` "([^"]*)"', m.group(1)):
        icon_texts[n] = t
    missing = [n for n in names if n not in captions]
    assert not missing, missing

    out_actions = []
    for a in actions:
        n = a["name"]
        context = "Window"
        if n in app_wide:
            context = "Application"
        elif n in with_children:
            context = "WidgetWithChildren"
        out_actions.append({
            "name": n,
            "text": captions[n],
            "iconText": icon_texts.get(n, ""),
            "icon": a["icon"],
            "enabled": n not in disabled,
            "visible": n not in hidden,
            "checkable": n in checkable,
            "checked": False,
            "iconVisibleInMenu": n not in no_menu_icon,
            "shortcutContext": context,
            "menuRole": "NoRole" if n in no_role else "TextHeuristicRole",
        })

    # Menus: parents and items from the structure, titles from the captions.
    menu_rows = table_rows(form, "Menu | Parent")
    titles = {}
    for row in table_rows(texts, "Order | Menu"):
        titles[NAME.search(row[1]).group(1)] = quoted(row[2])
    for n, t in re.findall(r'`(menu\w+)` "([^"]*)"', texts):
        titles.setdefault(n, t)
    record_order = re.search(r"the 15 menus \(`QMenu`\) in the order (.*?);", form).group(1)
    order = NAME.findall(record_order)
    by_name = {NAME.search(r[0]).group(1): r for r in menu_rows}
    assert sorted(order) == sorted(by_name), (order, list(by_name))
    menus = []
    for n in order:
        row = by_name[n]
        assert quoted(row[2]) == titles[n], (n, row[2], titles[n])
        menus.append({
            "name": n,
            "parent": NAME.search(row[1]).group(1),
            "title": titles[n],
            "icon": {"menuConnect": "control-power-green.png", "menuReset": "arrow-stop-180.png"}.get(n, ""),
            "enabled": n != "menuReset",
            "items": [] if row[3].startswith("none") else items_of(row[3]),
        })
    bar = re.search(r"the menu bar `menubar` holds, in this order: (.*?)\. ", form).group(1)

    # Tool bars: entries from the layout, tips from the captions.
    tips = {NAME.search(r[0]).group(1): quoted(r[2]) for r in table_rows(texts, "Tool bar | Title | Tool tip")}
    toolbars = []
    for row in table_rows(layout, "Tool bar | Title"):
        n = NAME.search(row[0]).group(1)
        toolbars.append({
            "name": n,
            "title": quoted(row[1]),
            "toolTip": tips[n],
            "area": "top",
            "allowedAreas": ["top"],
            "iconSize": 16,
            "items": [] if row[2].startswith("none") else items_of(row[2]),
        })

    sheets = re.findall(r'^"(Q[^\n]*)"$', layout, re.M)
    window_sheet = next(s for s in sheets if s.startswith("QStatusBar"))
    dock_sheet = next(s for s in sheets if s.startswith("QDockWidget"))
    docks = []
    for row in table_rows(layout, "Dock window | Contents"):
        docks.append({
            "name": NAME.search(row[0]).group(1),
            "contents": NAME.search(row[1]).group(1),
            "area": row[2],
            "allowedAreas": ["left", "right", "bottom"],
            "title": quoted(row[3]),
            "styleSheet": unescape(dock_sheet),
        })
    assert len(docks) == 19

    title = re.search(r'the window title "([^"]*)"', texts).group(1)
    return {
        "window": {
            "objectName": "MainWindow",
            "title": title,
            "size": [1193, 960],
            "modality": "NonModal",
            "contextMenuPolicy": "NoContextMenu",
            "windowIcon": "magnifier-32.png",
            "styleSheet": unescape(window_sheet),
            "animated": True,
            "documentMode": True,
            "tabShape": "Triangular",
            "dockNestingEnabled": True,
            "dockOptions": 7,
        },
        "centralWidget": {"name": "centralwidget", "layout": "gridLayout", "spacing": 0, "margins": [0, 0, 0, 0]},
        "menuBar": {"name": "menubar", "geometry": [0, 0, 1193, 22], "menus": NAME.findall(bar)},
        "statusBar": "statusbar",
        "actions": out_actions,
        "menus": menus,
        "toolBars": toolbars,
        "docks": docks,
    }


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--structure", required=True)
    p.add_argument("--captions", required=True)
    p.add_argument("--out")
    a = p.parse_args()
    with open(a.structure, encoding="utf-8") as f:
        structure = f.read()
    with open(a.captions, encoding="utf-8") as f:
        captions = f.read()
    text = json.dumps(derive(structure, captions), indent=1, ensure_ascii=False) + "\n"
    if a.out:
        with open(a.out, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
