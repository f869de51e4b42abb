#!/usr/bin/env python3
"""Writes Corvane_UserGuide.pdf: the user guide's pages as plain PDF text, each section a named destination
(the background-access question links to "background-memory-access"). Run after editing SECTIONS."""
import os

SECTIONS = [
    ("introduction", "Corvane User Guide", [
        "Corvane is a source-level debugger and performance analyser for Arm Cortex-M and",
        "RISC-V microcontrollers. It reaches the target through the Quorix probe.",
        "Every menu action is a command: type it in the console or call it from a project script.",
    ]),
    ("background-memory-access", "Background memory access", [
        "Some windows read target memory while the program runs: a memory window that refreshes",
        "itself, the terminal on the KVX channel, sampled data. A probe reads such memory natively",
        "while the core runs, or emulates the access by halting the core briefly for each read.",
        "When only emulation is possible, Corvane asks once per project load whether to allow it.",
        "The answer is the system variable VAR_ALLOW_BMA_EMULATION; 'Do not show again' with Yes",
        "also writes it into the project file.",
    ]),
]


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def main():
    objects = []  # bodies, object n at index n-1

    def add(body):
        objects.append(body)
        return len(objects)

    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    pages_id = len(objects) + 1 + 2 * len(SECTIONS) + 1
    page_ids = []
    for name, title, lines in SECTIONS:
        stream = "BT /F1 18 Tf 72 740 Td (%s) Tj /F1 11 Tf 0 -28 Td 14 TL" % escape(title)
        for line in lines:
            stream += " (%s) '" % escape(line)
        stream += " ET"
        data = stream.encode("latin-1")
        content = add(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        page_ids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                            b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (pages_id, content, font)))
    dests = b" ".join(b"(%s) [%d 0 R /XYZ 0 792 0]" % (n.encode(), p) for (n, _, _), p in zip(SECTIONS, page_ids))
    names = add(b"<< /Names [" + dests + b"] >>")
    assert add(b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in page_ids) +
               b"] /Count %d >>" % len(page_ids)) == pages_id
    catalog = add(b"<< /Type /Catalog /Pages %d 0 R /Names << /Dests %d 0 R >> >>" % (pages_id, names))

    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "Corvane_UserGuide.pdf"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
