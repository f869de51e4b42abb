#!/usr/bin/env python3
"""Writes the expected texts of new project files from the rules of the project-file layout.

Inputs (settings lines, file path, creation time and the bodies a core support plug-in supplies) come
from new_project_inputs.json, which the tests read as well; the program version is read from
foundation/app.cpp. Run it again after changing either:

    python3 tests/script/golden/make_new_project.py
"""
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))

WIDTH = 70
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
BANNER = [
    "*" + " " * 68 + "*",
    "*" + "Corvane debugger project file".center(68) + "*",
    "*" + " " * 68 + "*",
]

NAMES = [
    "OnProjectLoad", "OnStartupComplete", "TargetReset", "BeforeTargetReset", "AfterTargetReset",
    "DebugStart", "TargetConnect", "BeforeTargetConnect", "AfterTargetConnect", "TargetDownload",
    "BeforeTargetDownload", "AfterTargetDownload", "BeforeTargetDisconnect", "AfterTargetDisconnect",
    "AfterTargetHalt", "BeforeTargetResume", "OnSnapshotLoad", "OnSnapshotSave", "OnError",
    "AfterProjectLoad",
]

PLAIN = ["Event handler routine. Optional."]
AFTER_RESET_OR_DOWNLOAD = ["Event handler routine. Optional.",
                           "The default implementation initializes SP and PC to reset values."]
DESCRIPTIONS = {
    0: ["Project load routine. Required."],
    1: ["Called when program execution has reached/passed", "the startup completion point. Optional."],
    2: ["Replaces the default target device reset routine. Optional."],
    4: AFTER_RESET_OR_DOWNLOAD,
    5: ["Replaces the default debug session startup routine. Optional."],
    6: ["Replaces the default target IF connection routine. Optional."],
    9: ["Replaces the default program download routine. Optional."],
    11: AFTER_RESET_OR_DOWNLOAD,
    16: ["Called upon loading a snapshot. Optional."],
    17: ["Called upon saving a snapshot. Optional."],
    18: ["Called when an error ocurred. Optional."],
    19: ["After Project load routine. Optional."],
}
EXTRA = {
    2: ("Notes", ["This example demonstrates the usage when",
                  "debugging an application in RAM on a Cortex-M target device."]),
    16: ("Additional information", ["This function is used to restore the target state in cases",
                                    "where values cannot simply be written to the target.",
                                    "Typical use: GPIO clock needs to be enabled, before",
                                    "GPIO is configured."]),
    17: ("Additional information", ["This function is usually used to save values of the target",
                                    "state which can either not be trivially read,",
                                    "or need to be restored in a specific way or order.",
                                    "Typically use: Memory Mapped Registers,",
                                    "such as PLL and GPIO configuration."]),
}

RESET_EXAMPLE = [
    "//",
    "//  unsigned int SP;",
    "//  unsigned int PC;",
    "//  unsigned int VectorTableAddr;",
    "//",
    "//  VectorTableAddr = Elf.GetBaseAddr();",
    "//  //",
    "//  // Set up initial stack pointer",
    "//  //",
    "//  if (VectorTableAddr != 0xFFFFFFFF) {",
    "//    SP = Target.ReadU32(VectorTableAddr);",
    '//    Target.SetReg("SP", SP);',
    "//  }",
    "//  //",
    "//  // Set up entry point PC",
    "//  //",
    "//  PC = Elf.GetEntryPointPC();",
    "//",
    "//  if (PC != 0xFFFFFFFF) {",
    '//    Target.SetReg("PC", PC);',
    "//  } else if (VectorTableAddr != 0xFFFFFFFF) {",
    "//    PC = Target.ReadU32(VectorTableAddr + 4);",
    '//    Target.SetReg("PC", PC);',
    "//  } else {",
    '//    Util.Error("Project file error: failed to set entry point PC", 1);',
    "//  }",
]
DOWNLOAD_EXAMPLE = RESET_EXAMPLE[:12] + [
    "//  } else {",
    '//    Util.Error("Project file error: failed to set initial SP", 1);',
] + RESET_EXAMPLE[12:]
DEFAULT_BODIES = {
    2: "".join(line + "\n" for line in RESET_EXAMPLE),
    11: "".join(line + "\n" for line in DOWNLOAD_EXAMPLE),
}


def program_version():
    source = open(os.path.join(ROOT, "foundation", "app.cpp"), encoding="utf-8").read()
    major = int(re.search(r"kVersionMajor\s*=\s*(\d+)", source).group(1))
    minor = int(re.search(r"kVersionMinor\s*=\s*(\d+)", source).group(1))
    suffix = re.search(r'kVersionSuffix\s*=\s*"([^"]*)"', source).group(1)
    return "V%d.%02d%s" % (major, minor, suffix)


def comment_header(name, indent, description, extra_title, extra_lines, closing="*"):
    lines = ["/" + "*" * (WIDTH - 1), "*", "*" + " " * indent + name, "*", "* Function description"]
    lines += ["*   " + text for text in description]
    if extra_lines:
        lines.append("*")
        if extra_title:
            lines.append("* " + extra_title)
        lines += ["*   " + text for text in extra_lines]
    lines += [closing, "*" * WIDTH, "*/"]
    return "".join(line + "\n" for line in lines)


def handler_header(event):
    name = NAMES[event]
    indent = 6 if name in ("TargetReset", "AfterTargetDownload") else 7
    title, extra = EXTRA.get(event, ("", []))
    closing = "**" if name == "AfterTargetReset" else "*"
    return comment_header(name, indent, DESCRIPTIONS.get(event, PLAIN), title, extra, closing)


def header_comment(path, created, version):
    year, month, day, hour, minute = created
    date = "%d %s %d %02d:%02d" % (day, MONTHS[max(month - 1, 0)], year, hour, minute)
    lines = ["/" + "*" * (WIDTH - 1)] + BANNER + ["*" * WIDTH, "",
             "File          : " + path, "Created       : " + date, "Corvane Version : " + version, "*/"]
    return "".join(line + "\n" for line in lines)


def settings_sections(settings):
    user = next((i for i, line in enumerate(settings) if "File.Open" in line), None)
    body = "  //\n  // Dialog-generated settings\n  //\n"
    body += "".join("  " + line + "\n" for i, line in enumerate(settings) if i != user)
    body += "  //\n  // User settings\n  //\n"
    if user is not None:
        body += "  " + settings[user]
    return body


def handler(event, settings, plugin):
    prototype_open = "void %s (void) {\n" % NAMES[event]
    if event == 0:
        body = settings_sections(settings)
        return body, handler_header(event) + prototype_open + body + "\n}\n"
    supplied = plugin is not None and str(event) in plugin
    body = plugin[str(event)] if supplied else DEFAULT_BODIES.get(event, "")
    if supplied and body:
        function = prototype_open + body + "\n}\n"
    else:
        function = "//" + prototype_open + body + "//}\n"
    return body, handler_header(event) + function


def new_project(case, created, version):
    text = header_comment(case["path"], created, version) + "\n"
    bodies = {}
    for event in range(20):
        bodies[event], function = handler(event, case["settings"], case["plugin"])
        text += function
        if event != 19:
            text += "\n"
    if bodies[4] and bodies[4] == bodies[11]:
        text = text.replace(bodies[4], "  _SetupTarget();")
        text += "\n" + comment_header("_SetupTarget", 7,
                                      ["Setup the target.", "Called by AfterTargetReset() and AfterTargetDownload()."],
                                      "", ["Auto-generated function. May be overridden by Corvane."])
        text += "void _SetupTarget(void) {\n" + bodies[4] + "\n}"
    return text


def main():
    inputs = json.load(open(os.path.join(HERE, "new_project_inputs.json"), encoding="utf-8"))
    m = re.match(r"(\d+)-(\d+)-(\d+)T(\d+):(\d+)", inputs["created"])
    created = tuple(int(g) for g in m.groups())
    version = program_version()
    for case in inputs["cases"]:
        with open(os.path.join(HERE, case["golden"]), "w", encoding="latin-1", newline="") as f:
            f.write(new_project(case, created, version))


if __name__ == "__main__":
    main()
