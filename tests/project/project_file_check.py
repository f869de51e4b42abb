#!/usr/bin/env python3
"""Checks a project file that the settings writer changed, against the file the project-file writer made.

Usage: project_file_check.py WRITTEN ORIGINAL EXPECTED_JSON

EXPECTED_JSON holds {"dialog": [...], "user": [...]}: the settings lines expected, in order, in the two
sections of OnProjectLoad. Every line of the written file must end with CR LF, the text outside the body
of OnProjectLoad must equal the original's byte for byte, both section markers must be intact and each
section must hold exactly the expected lines, indented by two blanks.
"""
import json
import sys

HEAD = "void OnProjectLoad (void) {\n"
DIALOG = "  //\n  // Dialog-generated settings\n  //\n"
USER = "  //\n  // User settings\n  //\n"


def split(text):
    start = text.index(HEAD) + len(HEAD)
    end = text.index("\n}\n", start) + 1
    return text[:start] + text[end:], text[start:end]


def main():
    written_path, original_path, expected_path = sys.argv[1:4]
    data = open(written_path, "rb").read()
    errors = []
    if b"\r" in data.replace(b"\r\n", b"") or b"\n" in data.replace(b"\r\n", b""):
        errors.append("a line does not end with CR LF")
    text = data.decode("utf-8").replace("\r\n", "\n")
    original = open(original_path, "rb").read().decode("utf-8").replace("\r\n", "\n")
    outside, body = split(text)
    original_outside, _ = split(original)
    if outside != original_outside:
        errors.append("the text outside OnProjectLoad changed")
    if body.count(DIALOG) != 1 or body.count(USER) != 1 or body.index(DIALOG) > body.index(USER):
        errors.append("section markers broken:\n" + body)
    else:
        dialog = body[body.index(DIALOG) + len(DIALOG):body.index(USER)].split("\n")[:-1]
        user = body[body.index(USER) + len(USER):].split("\n")[:-1]
        expected = json.load(open(expected_path, encoding="utf-8"))
        for name, got, want in (("dialog", dialog, expected["dialog"]), ("user", user, expected["user"])):
            want = ["  " + line for line in want]
            if got != want:
                errors.append("%s section:\n  got  %r\n  want %r" % (name, got, want))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
