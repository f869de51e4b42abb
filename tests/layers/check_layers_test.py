#!/usr/bin/env python3
"""The layer check on small synthetic trees: a tree whose dependencies all go down passes, and each kind
of upward dependency fails with a line that names the file and the layers."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

# A tree in which every dependency goes down.
CLEAN = {
    "foundation/CMakeLists.txt": "corvane_library(corvane_foundation DEPS Qt6::Core)\n",
    "foundation/log.h": "#pragma once\n#include <QString>\n",
    "foundation/log.cpp": '#include "foundation/log.h"\n#include "log_internal.h"\n',
    "debuginfo/CMakeLists.txt": "corvane_library(corvane_debuginfo DEPS corvane_foundation)\n",
    "debuginfo/elf.cpp": '#include "foundation/log.h"\n',
    "target/CMakeLists.txt": "corvane_library(corvane_target DEPS corvane_foundation corvane_quorix)\n",
    "target/device.cpp": '#include "platform/quorix/quorix.h"\n#include "debuginfo/elf.h"\n',
    "core/CMakeLists.txt": "corvane_library(corvane_core DEPS corvane_target corvane_debuginfo)\n",
    "core/core.cpp": '#include "target/device.h"\n',
    "project/CMakeLists.txt": "corvane_library(corvane_project DEPS corvane_core)\n",
    "app/CMakeLists.txt": "add_library(corvane_wiring STATIC wiring.cpp)\n"
                          "target_link_libraries(corvane_wiring PUBLIC corvane_project corvane_crash)\n",
    "app/wiring.cpp": '#include "project/project.h"\n#include "platform/crash/crash_handler.h"\n',
    "platform/quorix/CMakeLists.txt": "corvane_library(corvane_quorix DEPS corvane_mcu)\n",
    "platform/quorix/quorix.cpp": '#include "platform/mcu/mcu.h"\n',
    "platform/mcu/CMakeLists.txt": "corvane_library(corvane_mcu DEPS PkgConfig::UNICORN)\n",
    "platform/crash/CMakeLists.txt": "add_library(corvane_crash STATIC crash_handler.cpp)\n",
    "platform/coreplugins/arm/plugin.cpp": '#include "core/core_plugin_api.h"\n',
    # Not layers: tests may use anything.
    "tests/foundation/log_test.cpp": '#include "app/wiring.h"\n',
}


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        result = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return result.returncode, result.stdout.splitlines()


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        self.assertEqual(run(CLEAN), (0, []))

    def test_each_upward_dependency_fails_with_its_place(self):
        cases = [
            ("foundation/file_finder.cpp", '#include "foundation/log.h"\n#include "project/project.h"\n',
             "foundation/file_finder.cpp:2: includes project/project.h: foundation may not use project"),
            ("debuginfo/symbols.cpp", '#include "core/core.h"\n',
             "debuginfo/symbols.cpp:1: includes core/core.h: debuginfo may not use core"),
            ("target/device_mem.cpp", '  #  include "core/core.h"\n',
             "target/device_mem.cpp:1: includes core/core.h: target may not use core"),
            ("core/header.h", '#include "project/sys_var.h"\n',
             "core/header.h:1: includes project/sys_var.h: core may not use project"),
            ("foundation/app.cpp", '#include "platform/crash/crash_handler.h"\n',
             "foundation/app.cpp:1: includes platform/crash/crash_handler.h: foundation may not use "
             "platform/crash"),
            ("platform/mcu/cpu.cpp", '#include "foundation/log.h"\n',
             "platform/mcu/cpu.cpp:1: includes foundation/log.h: platform/mcu may not use foundation"),
            # The plug-ins may take the boundary header of the core layer, nothing else of it.
            ("platform/coreplugins/arm/decode.cpp", '#include "core/core.h"\n',
             "platform/coreplugins/arm/decode.cpp:1: includes core/core.h: platform/coreplugins may not use "
             "core"),
            ("foundation/CMakeLists.txt", "corvane_library(corvane_foundation DEPS Qt6::Core corvane_project)\n",
             "foundation/CMakeLists.txt: links corvane_project: foundation may not use project"),
            ("target/CMakeLists.txt",
             "corvane_library(corvane_target DEPS corvane_foundation)\n"
             "target_link_libraries(corvane_target PUBLIC corvane_core)\n",
             "target/CMakeLists.txt: links corvane_core: target may not use core"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                tree = dict(CLEAN)
                tree[path] = text
                status, lines = run(tree)
                self.assertEqual(status, 1)
                self.assertEqual(lines, [expected])

    def test_comments_in_cmake_files_do_not_count(self):
        tree = dict(CLEAN)
        tree["debuginfo/CMakeLists.txt"] = ("# target_link_libraries(corvane_debuginfo corvane_core)\n"
                                            "corvane_library(corvane_debuginfo DEPS corvane_foundation)\n")
        self.assertEqual(run(tree), (0, []))


if __name__ == "__main__":
    unittest.main()
