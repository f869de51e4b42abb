#!/usr/bin/env python3
"""The reach check on a small program built here the way the build links the program a second time: an
unreached function missing from the allow-list fails, so does a listed function the program reaches, and
--write rewrites the list keeping the reasons."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-reach.py")
CXX = os.environ.get("CXX", "c++")

SOURCES = {
    "lib/CMakeFiles/lib.dir/used.cpp": """
        int Helper(int x) { return x * 3; }
        int Used(int x) { return Helper(x) + 1; }
        int OnlyFromUnused(int x) { return x - 1; }
        int Unused(int x) { return OnlyFromUnused(x) * 2; }
        int Unused(double x) { return static_cast<int>(x); }
        namespace { int Local(int x) { return x; } }
        int (*keep_local)(int) = Local;
    """,
    # Reached from a static initializer only, as a registration is.
    "lib/CMakeFiles/lib.dir/registered.cpp": """
        struct Table { static int Count; };
        int Table::Count = 0;
        void Register() { ++Table::Count; }
        struct Registrar { Registrar() { Register(); } } registrar;
    """,
    # An object nothing calls into at all.
    "lib/CMakeFiles/lib.dir/orphan.cpp": """
        void Orphan() {}
    """,
    # Made by a code generator: never reported.
    "lib/CMakeFiles/lib.dir/lib_autogen/mocs_compilation.cpp": """
        void GeneratedButUnused() {}
    """,
    "app/CMakeFiles/app.dir/main.cpp": """
        int Used(int);
        int main(int argc, char**) { return Used(argc); }
    """,
}


def build(root, function_sections=True):
    objects = []
    for path, text in SOURCES.items():
        src = os.path.join(root, path)
        os.makedirs(os.path.dirname(src), exist_ok=True)
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        obj = src + ".o"
        flags = ["-O2", "-fPIC", "-c"] + (["-ffunction-sections"] if function_sections else [])
        subprocess.run([CXX] + flags + [src, "-o", obj], check=True)
        objects.append(os.path.relpath(obj, root))
    with open(os.path.join(root, "objects.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(objects) + "\n")
    link = subprocess.run([CXX, "-o", os.path.join(root, "program")] + [os.path.join(root, o) for o in objects] +
                          ["-Wl,--gc-sections", "-Wl,--print-gc-sections"], capture_output=True, text=True,
                          check=True)
    with open(os.path.join(root, "gc.txt"), "w", encoding="utf-8") as f:
        f.write(link.stderr)


def check(root, allow_text, *extra):
    allow = os.path.join(root, "allow.txt")
    if allow_text is not None:
        with open(allow, "w", encoding="utf-8") as f:
            f.write(allow_text)
    result = subprocess.run([sys.executable, CHECK, "--build-dir", root, "--objects", os.path.join(root, "objects.txt"),
                             "--gc-log", os.path.join(root, "gc.txt"), "--binary", os.path.join(root, "program"),
                             "--allow", allow] + list(extra), capture_output=True, text=True)
    with open(allow, encoding="utf-8") as f:
        return result.returncode, result.stdout, f.read()


UNREACHED = ["OnlyFromUnused(int)", "Orphan()", "Unused(double)", "Unused(int)"]
FULL_LIST = "".join(f"{name}  # waits for the Example window\n" for name in UNREACHED)


class CheckReachTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.root = cls.dir.name
        build(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_the_listed_unreached_functions_pass(self):
        status, out, _ = check(self.root, "# a comment line\n\n" + FULL_LIST)
        self.assertEqual(status, 0, out)
        self.assertIn("4 unreached functions, 4 listed", out)

    def test_each_unlisted_unreached_function_fails_with_its_source(self):
        for name, source in [("OnlyFromUnused(int)", "lib/used.cpp"), ("Orphan()", "lib/orphan.cpp"),
                             ("Unused(double)", "lib/used.cpp"), ("Unused(int)", "lib/used.cpp")]:
            with self.subTest(name=name):
                listed = "".join(line + "\n" for line in FULL_LIST.splitlines() if not line.startswith(name + " "))
                status, out, _ = check(self.root, listed)
                self.assertEqual(status, 1)
                self.assertEqual([line for line in out.splitlines() if line.startswith("unreached:")],
                                 [f"unreached: {name}  [{source}]"])

    def test_a_listed_function_the_program_reaches_fails(self):
        for name in ["Used(int)", "Register()", "Helper(int)", "NoSuchFunction()"]:
            with self.subTest(name=name):
                status, out, _ = check(self.root, FULL_LIST + f"{name}  # waits for the Example window\n")
                self.assertEqual(status, 1)
                self.assertIn(f"listed but no longer unreached (reached now, or gone): {name}", out)

    def test_write_keeps_the_reasons_drops_the_reached_and_adds_the_new(self):
        old = ("Unused(int)  # waits for the Example window\n"
               "Used(int)  # waits for the Other window\n")
        status, _, text = check(self.root, old, "--write", "--reason", "issue 99")
        self.assertEqual(status, 0)
        entries = [line for line in text.splitlines() if line and not line.startswith("#")]
        self.assertEqual(entries, ["Orphan()  # issue 99", "OnlyFromUnused(int)  # issue 99",
                                   "Unused(double)  # issue 99", "Unused(int)  # waits for the Example window"])
        self.assertIn("# lib/orphan.cpp", text)
        self.assertEqual(check(self.root, None)[0], 0)

    def test_objects_without_function_sections_are_refused(self):
        with tempfile.TemporaryDirectory() as root:
            build(root, function_sections=False)
            status, out, _ = check(root, FULL_LIST)
            self.assertEqual(status, 1)
            self.assertIn("compiled without -ffunction-sections", out)


if __name__ == "__main__":
    unittest.main()
