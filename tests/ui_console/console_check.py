#!/usr/bin/env python3
"""Independent answers for the console tests.

  console_check.py time US...           the console's time text of each microsecond count, one a line
  console_check.py csv FILE             the rows of an exported CSV file as JSON
  console_check.py logfile TEXTS LOG    exit 0 when LOG holds each text of the JSON list TEXTS plus "\\n"
  console_check.py history CONF         the command history in the settings file as a JSON list
"""
import configparser
import csv
import io
import json
import sys


def time_text(us):
    seconds, micro = divmod(us, 1000000)
    milli, micro = divmod(micro, 1000)
    hours, rest = divmod(seconds, 3600)
    minutes, secs = divmod(rest, 60)
    tail = f"{milli:03d} {micro:03d}"
    if hours:
        return f"{hours}:{minutes:02d}:{secs:02d}.{tail}"
    if minutes:
        return f"{minutes:02d}:{secs:02d}.{tail}"
    return f"{secs}.{tail}"


def settings_list(value):
    # A list value of the settings file: entries separated by ", ", those with special characters quoted.
    reader = csv.reader(io.StringIO(value), skipinitialspace=True, escapechar="\\", quotechar='"')
    return next(reader, [])


def main():
    what = sys.argv[1]
    if what == "time":
        for arg in sys.argv[2:]:
            print(time_text(int(arg)))
    elif what == "csv":
        with open(sys.argv[2], newline="", encoding="utf-8") as f:
            print(json.dumps(list(csv.reader(f))))
    elif what == "logfile":
        with open(sys.argv[2], encoding="utf-8") as f:
            texts = json.load(f)
        with open(sys.argv[3], "rb") as f:
            data = f.read()
        expected = "".join(t + "\n" for t in texts).encode("utf-8")
        sys.exit(0 if data == expected else 1)
    elif what == "history":
        parser = configparser.RawConfigParser(strict=False)
        parser.optionxform = str
        parser.read(sys.argv[2], encoding="utf-8")
        print(json.dumps(settings_list(parser["AppData"]["ConsoleWindow\\CommandHistory"])))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
