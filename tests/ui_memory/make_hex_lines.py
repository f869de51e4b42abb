#!/usr/bin/env python3
"""Writes expected/hex_lines.txt: hex editor line texts formatted from the layout rules, independently of
the editor's code, for the line-text test.

Usage: tests/ui_memory/make_hex_lines.py   (a fixed seed: the file changes only when the rules do)

Each case is one line: "S B E L V M A n BYTES STATUSES TEXT" with S the address size, B the item size, E
1 for big-endian, L the bytes per line, V the view start, M the highest address and A the line address
(hexadecimal), n the byte count, BYTES the n bytes in hexadecimal, STATUSES one digit per byte (0 valid,
1 unreadable, 2 any other code, 3 no data) and TEXT the expected line, its Latin-1 characters in
hexadecimal (line feed included).

The rules: the address in 2S upper-case digits and two blanks; when the line's last byte would lie above M,
no bytes at all. Then for every whole item the first byte's status decides: 3 (or no bytes) 2B dots, 1 2B
dashes, anything else the item's value in 2B digits (E: the first byte most significant); one blank after
each item and one more after an item that ends on a group boundary (16 bytes for 8-byte items, else 8),
except after the last. Then one blank and per byte its Latin-1 character when valid and printable (0x20 to
0x7E, 0xA1 to 0xFF without 0xAD), else a dot; last a line feed.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def line_text(S, B, E, L, M, A, data, status):
    n = len(data)
    text = "%0*X  " % (2 * S, A & ((1 << (8 * S)) - 1))
    if A + n - 1 > M:
        data = status = None
    group = 16 if B == 8 else 8
    items = n // B
    parts = []
    for i in range(items):
        chunk = None if data is None else data[i * B:(i + 1) * B]
        first = 3 if status is None else status[i * B]
        if chunk is None or first == 3:
            cell = "." * (2 * B)
        elif first == 1:
            cell = "-" * (2 * B)
        else:
            cell = "%0*X" % (2 * B, int.from_bytes(chunk, "big" if E else "little"))
        parts.append(cell + " ")
        if i != items - 1 and ((i + 1) * B) % group == 0:
            parts.append(" ")
    text += "".join(parts) + " "
    for i in range(n):
        c = None if data is None else data[i]
        ok = c is not None and status[i] == 0 and (0x20 <= c <= 0x7E or (0xA1 <= c <= 0xFF and c != 0xAD))
        text += chr(c) if ok else "."
    return text + "\n"


def main():
    rnd = random.Random(17155)
    cases = []
    for _ in range(400):
        S = rnd.choice([1, 2, 4, 8])
        B = rnd.choice([1, 2, 4, 8])
        E = rnd.randint(0, 1)
        L = B * rnd.randint(1, 64 // B) if rnd.random() < 0.3 else rnd.choice([8, 16, 32, 64])
        L = max(L, B)
        top = (1 << (8 * S)) - 1
        M = top if rnd.random() < 0.7 else rnd.randint(0, top)
        V = rnd.randint(0, top)
        A = (V + L * rnd.randint(0, 40)) & ((1 << 64) - 1)
        if rnd.random() < 0.2:
            A = max(0, M - rnd.randint(0, 2 * L))  # near the highest address
        n = L if rnd.random() < 0.8 else rnd.randint(0, L)
        data = bytes(rnd.randint(0, 255) for _ in range(n))
        weights = rnd.choice([[1, 0, 0, 0], [8, 1, 1, 1], [1, 1, 1, 1]])
        status = [rnd.choices([0, 1, 2, 3], weights)[0] for _ in range(n)]
        text = line_text(S, B, E, L, M, A, data, status) if n else ""
        cases.append("%d %d %d %d %x %x %x %d %s %s %s" % (
            S, B, E, L, V, M, A, n, data.hex() or "-", "".join(map(str, status)) or "-",
            text.encode("latin-1").hex() or "-"))
    with open(os.path.join(HERE, "expected", "hex_lines.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(cases) + "\n")
    print("wrote expected/hex_lines.txt")


if __name__ == "__main__":
    main()
