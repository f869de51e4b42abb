#!/usr/bin/env python3
"""Makes the program's icon resources from icons.tsv.

  build_icons.py --table icons.tsv --themes /usr/share/icons --rsvg rsvg-convert --out DIR

Renders each theme icon of the table to DIR/<folder>/<name> at the listed size, draws the others with
draw_icons.py, and writes DIR/corvane_icons.qrc, which lists every file under the prefix "/Resources", and
the Icons folder under "/" as well.
A missing theme file stops the build with its path.
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4 or not fields[2].isdigit():
                raise SystemExit("%s:%d: expected folder, name, size and source separated by tabs" %
                                 (path, number))
            rows.append(fields)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--themes", required=True)
    parser.add_argument("--rsvg", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    entries = []
    for folder, name, size, source in read_table(args.table):
        os.makedirs(os.path.join(args.out, folder), exist_ok=True)
        target = os.path.join(args.out, folder, name)
        if source == "draw":
            subprocess.run([sys.executable, os.path.join(HERE, "draw_icons.py"), name, size, target], check=True)
        else:
            theme, _, icon = source.partition(":")
            svg = os.path.join(args.themes, theme, icon + ".svg")
            if not os.path.exists(svg):
                raise SystemExit("build_icons.py: %s for %s is missing (install the icon theme package)" %
                                 (svg, name))
            subprocess.run([args.rsvg, "-w", size, "-h", size, "-f", "png", "-o", target, svg], check=True)
        entries.append(folder + "/" + name)

    qrc = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '<qresource prefix="/Resources">']
    qrc += ['  <file>%s</file>' % e for e in sorted(entries)]
    # The hex editor's form names its icons ":/Icons/<name>": the same files under the root prefix too.
    qrc += ['</qresource>', '<qresource prefix="/">']
    qrc += ['  <file>%s</file>' % e for e in sorted(entries) if e.startswith("Icons/")]
    qrc += ['</qresource>', '</RCC>', '']
    with open(os.path.join(args.out, "corvane_icons.qrc"), "w", encoding="utf-8") as f:
        f.write("\n".join(qrc))


if __name__ == "__main__":
    main()
