#!/usr/bin/env python3
"""Reads a memory-map description file back with Python's own XML parser, independently of the
debugger's reader: one line per child element of the root, tab-separated:
  TAG START SIZE ACCESS NAME
with START and SIZE in decimal and attribute names matched without regard to case.

Usage: readback.py FILE
"""

import sys
import xml.etree.ElementTree as ET


def main():
    root = ET.parse(sys.argv[1]).getroot()
    for element in root:
        attributes = {k.lower(): v for k, v in element.attrib.items()}
        print("\t".join([element.tag, str(int(attributes["start"], 0)), str(int(attributes["size"], 0)),
                         attributes["access"], attributes["name"]]))


if __name__ == "__main__":
    main()
