#!/usr/bin/env python3
"""The first project the start-up chooses, for a table of command lines.

Runs the program's start-up (driver.cpp) once per row, each row in a settings folder (XDG_CONFIG_HOME) and
a working folder of its own, and checks what the program printed: the console's echo of File.Open, the
log's lines, the modal windows that came up (the wizard, the welcome screen with its recent menu) and the
project and program it ended with. The command-line project is saved and its settings lines are read back
in order.

Usage: first_project.py DRIVER FIRMWARE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

DRIVER = os.path.abspath(sys.argv[1])
FIRMWARE = os.path.abspath(sys.argv[2])
PROGRAM = os.path.join(FIRMWARE, "bin", "demo_cm4.elf")

PROJECT_TEXT = """void OnProjectLoad (void) {
  Project.SetDevice ("CVSIM-M4F");
  File.Open ("%s");
}
"""

failures = []


def check(row, ok, what, result):
    if not ok:
        failures.append("%s: %s\n    output:\n      %s" % (row, what, "\n      ".join(result["lines"])))


class Run:
    """One start of the program: its folders, its settings and what it printed."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="corvane-first-project-")
        self.work = os.path.join(self.root, "work")
        self.config = os.path.join(self.root, "config")
        os.makedirs(self.work)
        os.makedirs(os.path.join(self.config, "TARVEX"))

    def path(self, name):
        return os.path.join(self.work, name)

    def project(self, name):
        with open(self.path(name), "w") as f:
            f.write(PROJECT_TEXT % PROGRAM)
        return self.path(name)

    def settings(self, recent=(), most_recent=False):
        # The platform settings store as the program reads it (QSettings' INI form).
        lines = ["[AppData]"]
        if recent:
            lines.append("RecentProjects=" + ", ".join(recent))
        if most_recent:
            lines.append("Preferences\\Preferences\\PREF_START_WITH_MOST_RECENT_PROJ=1")
        with open(os.path.join(self.config, "TARVEX", "Corvane.conf"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def start(self, args, click=None, save=None):
        env = dict(os.environ, XDG_CONFIG_HOME=self.config, QT_QPA_PLATFORM="offscreen")
        env.pop("CORVANE_DRIVER_CLICK", None)
        env.pop("CORVANE_DRIVER_SAVE", None)
        if click:
            env["CORVANE_DRIVER_CLICK"] = click
        if save:
            env["CORVANE_DRIVER_SAVE"] = save
        proc = subprocess.run([DRIVER] + args, cwd=self.work, env=env, capture_output=True, text=True,
                              timeout=300)
        lines = [l for l in proc.stdout.splitlines() if l.strip()]
        result = {"lines": lines + ["(exit %d)" % proc.returncode] + proc.stderr.splitlines()[-5:],
                  "exit": proc.returncode}
        for kind in ("ECHO", "LOG", "MODAL", "MENUITEM", "BUTTON"):
            result[kind] = [l[len(kind) + 1:] for l in lines if l.startswith(kind + " ")]
        for kind in ("PROJECT", "PRESENT", "CMDLINE", "PROGRAM", "DEVICE", "SAVED", "TIMEOUT"):
            found = [l[len(kind) + 1:] if len(l) > len(kind) else "" for l in lines
                     if l == kind or l.startswith(kind + " ")]
            result[kind] = found[-1] if found else None
        return result

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def file_open_echoes(result):
    # The opens of projects: a project's own File.Open of its program is not the start-up's.
    return [l for l in result["ECHO"] if l.startswith("File.Open") and PROGRAM not in l]


def opened(row, result, path):
    check(row, result["exit"] == 0 and result["TIMEOUT"] is None, "the start-up finished", result)
    check(row, result["PROJECT"] == path, "project %r, not %r" % (path, result["PROJECT"]), result)
    check(row, result["PRESENT"] == "1", "a project is present", result)
    check(row, result["PROGRAM"] == PROGRAM, "its program is opened", result)


def no_project(row, result):
    check(row, result["exit"] == 0 and result["TIMEOUT"] is None, "the start-up finished", result)
    check(row, result["PRESENT"] == "0" and not result["PROJECT"], "no project", result)


# ---- the choice, rule by rule ----------------------------------------------------------------------------


def row_first_argument_project():
    # Rule 1: the extension in any case, whatever options follow.
    run = Run()
    path = run.project("x.CVPROJ")
    run.settings(recent=[run.project("recent.cvproj")], most_recent=True)
    result = run.start([path, "-device", "CVSIM-M4F", "-if", "SWD"])
    row = "x.CVPROJ -device -if"
    check(row, file_open_echoes(result) == ['File.Open ("%s");' % path],
          "one File.Open echo of the argument: %r" % file_open_echoes(result), result)
    check(row, not result["MODAL"], "no question", result)
    opened(row, result, path)
    check(row, result["CMDLINE"] == "0", "not made from the command line", result)
    run.remove()


def row_project_option_alone():
    # Rule 2: exactly "-project FILE" goes through File.Open, existing or not.
    run = Run()
    path = run.project("p.cvproj")
    run.settings(recent=[run.project("recent.cvproj")])
    result = run.start(["-project", path])
    row = "-project p.cvproj"
    check(row, file_open_echoes(result) == ['File.Open ("%s");' % path],
          "one File.Open echo: %r" % file_open_echoes(result), result)
    check(row, not result["MODAL"], "no welcome screen although there are recent projects", result)
    opened(row, result, path)
    run.remove()

    run = Run()
    missing = run.path("missing.cvproj")
    run.settings()
    result = run.start(["-project", missing])
    row = "-project missing.cvproj"
    call = 'File.Open ("%s");' % missing
    check(row, file_open_echoes(result) == [call, call[:-1] + ": File not found."],
          "File.Open echoed, then its error \"File not found\": %r" % file_open_echoes(result), result)
    check(row, not result["MODAL"], "no wizard: the rule matched", result)
    no_project(row, result)
    run.remove()


def row_project_option_updated():
    # Rule 3: an existing project file takes the other options and then opens.
    run = Run()
    path = run.project("p.cvproj")
    run.settings()
    result = run.start(["-project", path, "-device", "CVSIM-M4F", "-if", "SWD", "-speed", "2000"])
    row = "-project p.cvproj -device -if -speed (exists)"
    check(row, any("Project settings were written to the project file" in l for l in result["LOG"]),
          "the settings were written", result)
    with open(path) as f:
        text = f.read()
    check(row, 'Project.SetTargetIF ("SWD");' in text and "Project.SetTIFSpeed" in text and
          "2000" in text and text.count("Project.SetDevice") == 1,
          "the project file holds the options once:\n" + text, result)
    check(row, not file_open_echoes(result) or all(path not in l for l in file_open_echoes(result)),
          "the project opened directly, not through File.Open", result)
    opened(row, result, path)
    run.remove()


def row_project_option_created():
    # Rule 4 after a missing project file: a project made from the options, under that name.
    run = Run()
    path = run.path("q.cvproj")
    run.settings(recent=[run.project("recent.cvproj")])
    result = run.start(["-project", path, "-device", "CVSIM-M4F", "-if", "SWD", "-select", "USB=123",
                        "-programfile", PROGRAM])
    row = "-project q.cvproj -device -if -select -programfile (missing)"
    check(row, not result["MODAL"], "no question", result)
    check(row, result["CMDLINE"] == "1", "made from the command line", result)
    check(row, result["DEVICE"] == "CVSIM-M4F", "the device is set", result)
    opened(row, result, path)
    run.remove()


def row_command_line_project():
    # Rule 4: the settings lines of a project made from the options, in their order, as saved.
    run = Run()
    run.settings()
    shutil.copy(PROGRAM, run.path("demo_cm4.elf"))
    saved = run.path("saved.cvproj")
    result = run.start(["-device", "CVSIM-M4F", "-if", "SWD", "-speed", "4000", "-select", "USB=123",
                        "-programfile", "demo_cm4.elf"], save=saved)
    row = "-device -if -speed -select -programfile"
    check(row, result["CMDLINE"] == "1" and result["PRESENT"] == "1", "a project made from the options",
          result)
    check(row, result["PROGRAM"] == run.path("demo_cm4.elf"), "the program file opened", result)
    check(row, result["SAVED"] is not None and int(result["SAVED"]) >= 0, "the project saved", result)
    text = open(saved).read() if os.path.exists(saved) else ""
    wanted = [
        r'Project\.SetDevice \("CVSIM-M4F"\);',
        r'Project\.SetHostIF \("USB", "123"\);',
        r'Project\.SetTargetIF \("SWD"\);',
        r'Project\.SetTIFSpeed \("4000"\);',
        r'File\.Open \("[^"]*demo_cm4\.elf"\);',
    ]
    at = [min([m.start() for m in re.finditer(w, text)], default=-1) for w in wanted]
    check(row, -1 not in at and at == sorted(at),
          "the settings lines in order %r:\n%s" % (at, text), result)
    svd = [m.start() for m in re.finditer(r"Project\.AddSvdFile \(", text)]
    check(row, all(at[3] < s < at[4] for s in svd),
          "a register-file line stands between the speed and the program", result)
    run.remove()

    # The same without the target interface: no project and the reason.
    run = Run()
    run.settings()
    shutil.copy(PROGRAM, run.path("demo_cm4.elf"))
    result = run.start(["-device", "CVSIM-M4F", "-speed", "4000", "-select", "USB=123",
                        "-programfile", "demo_cm4.elf"])
    row = "-device -speed -select -programfile (no -if)"
    # As the log writes every line: its first letter capitalised.
    error = ('Failed to create project from command line arguments: required argument '
             '"target interface" is missing.')
    check(row, error in result["LOG"], "the error line " + error, result)
    check(row, not file_open_echoes(result), "no File.Open", result)
    check(row, not result["MODAL"], "no wizard: the rule matched", result)
    no_project(row, result)
    run.remove()


def row_first_start():
    # Rule 5: nothing recent: a new project and the wizard, no welcome screen.
    run = Run()
    run.settings(most_recent=True)
    result = run.start([])
    row = "(first start)"
    check(row, len(result["MODAL"]) == 1 and result["MODAL"][0].startswith("CProjectWizard "),
          "the wizard alone: %r" % result["MODAL"], result)
    check(row, not file_open_echoes(result), "no File.Open", result)
    check(row, result["exit"] == 0 and result["TIMEOUT"] is None, "the start-up finished", result)
    # The wizard cancelled: the new empty project stays, without a file or a program.
    check(row, result["PRESENT"] == "1" and not result["PROJECT"] and not result["PROGRAM"],
          "an empty new project", result)
    run.remove()


def row_most_recent():
    # Rule 6: the preference opens the most recent project without a question.
    run = Run()
    first = run.project("first.cvproj")
    second = run.project("second.cvproj")
    run.settings(recent=[first, second], most_recent=True)
    result = run.start([])
    row = "(most recent preference)"
    check(row, file_open_echoes(result) == ['File.Open ("%s");' % first],
          "File.Open of the most recent: %r" % file_open_echoes(result), result)
    check(row, not result["MODAL"], "no question", result)
    opened(row, result, first)
    run.remove()


def row_welcome_screen():
    # Rule 7: the welcome screen with the recent projects in its menu; Escape leaves no project.
    run = Run()
    first = run.project("first.cvproj")
    second = run.project("second.cvproj")
    run.settings(recent=[first, second])
    result = run.start([])
    row = "(welcome screen, Escape)"
    check(row, len(result["MODAL"]) == 1 and result["MODAL"][0].startswith("CWelcomeScreen WelcomeScreen"),
          "the welcome screen alone: %r" % result["MODAL"], result)
    check(row, result["MENUITEM"] == [first, second], "the recent menu %r" % result["MENUITEM"], result)
    check(row, any(b.startswith("buttonDropDown ") and b.endswith(" enabled") for b in result["BUTTON"]),
          "the drop-down is enabled", result)
    check(row, not file_open_echoes(result), "no File.Open", result)
    no_project(row, result)
    run.remove()

    # Its choices: Open Recent opens the first recent project through File.Open.
    run = Run()
    first = run.project("first.cvproj")
    run.settings(recent=[first, run.project("second.cvproj")])
    result = run.start([], click="buttonLoadRecent")
    row = "(welcome screen, Open Recent)"
    check(row, file_open_echoes(result) == ['File.Open ("%s");' % first],
          "File.Open of the first recent: %r" % file_open_echoes(result), result)
    opened(row, result, first)
    run.remove()


ROWS = [
    row_first_argument_project,
    row_project_option_alone,
    row_project_option_updated,
    row_project_option_created,
    row_command_line_project,
    row_first_start,
    row_most_recent,
    row_welcome_screen,
]

if __name__ == "__main__":
    only = os.environ.get("FIRST_PROJECT_ROWS")
    for fn in ROWS:
        if only and fn.__name__ not in only.split(","):
            continue
        fn()
    for f in failures:
        print("FAIL " + f)
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)
