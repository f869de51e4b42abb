#!/usr/bin/env python3
"""Writes expected/compute_edited.txt: src/common/compute.c after the edits that the editor's edit-mode test
makes through key presses (edit_keys_test.cpp, EditKeysTest.ASequenceOfEditsGivesTheTextAPlainEditorGives),
applied here to a list of lines as any plain-text editor applies them. Positions are (row, column) of the
text at the time of the step; the file has no tabs, so a column is a character index.

  tests/ui_source/make_edit_expected.py
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "firmware", "src", "common", "compute.c")
OUT = os.path.join(HERE, "expected", "compute_edited.txt")


def main():
    with open(SOURCE, encoding="utf-8") as f:
        lines = f.read().split("\n")
    undo = []
    clipboard = ""

    def insert(row, col, text):
        line = lines[row]
        new = (line[:col] + text + line[col:]).split("\n")
        lines[row:row + 1] = new

    def remove(r1, c1, r2, c2):
        lines[r1:r2 + 1] = [lines[r1][:c1] + lines[r2][c2:]]

    def text_of(r1, c1, r2, c2):
        if r1 == r2:
            return lines[r1][c1:c2]
        return "\n".join([lines[r1][c1:]] + lines[r1 + 1:r2] + [lines[r2][:c2]])

    # 1. "x1" typed at (23, 4).
    insert(23, 4, "x1")
    # 2. Enter at the end of row 0.
    insert(0, len(lines[0]), "\n")
    # 3. Delete at the end of row 2 joins rows 2 and 3.
    remove(2, len(lines[2]), 3, 0)
    # 4. Backspace at (5, 3).
    remove(5, 2, 5, 3)
    # 5. Backspace at (8, 0) joins rows 7 and 8.
    remove(7, len(lines[7]), 8, 0)
    # 6. Tab at (10, 0), undone and redone.
    insert(10, 0, "\t")
    undo.append(("tab", 10))
    lines[10] = lines[10][1:]
    lines[10] = "\t" + lines[10]
    # 7. Ctrl+X of (12, 4)-(12, 12), Ctrl+V at (14, 0).
    clipboard = text_of(12, 4, 12, 12)
    remove(12, 4, 12, 12)
    insert(14, 0, clipboard)
    # 8. "x" typed over the block of columns 2 to 4 on rows 20 to 22.
    for row in range(20, 23):
        n = len(lines[row])
        j1, j2 = min(2, n), min(4, n)
        lines[row] = lines[row][:j1] + "x" + lines[row][j2:]
    # 9. "Z" typed over the stream selection (30, 2)-(32, 5).
    remove(30, 2, 32, 5)
    insert(30, 2, "Z")

    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
