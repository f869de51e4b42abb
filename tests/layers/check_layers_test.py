#!/usr/bin/env python3
"""The layer check on small synthetic trees: a tree whose dependencies all go down passes, and each kind
of upward dependency, in each include form and link line, and each cycle fails with a line that names the
file and the layers."""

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
    # The ui sub-layers, each using those below it, in every include form.
    "ui/theme/CMakeLists.txt": "corvane_library(corvane_ui_theme DEPS corvane_project corvane_resources)\n",
    "ui/theme/theme.cpp": '#include "ui/theme/theme.h"\n#include <project/sys_var.h>\n',
    "ui/theme/theme.h": "#pragma once\n#include <QColor>\n",
    "ui/widgets/CMakeLists.txt": "corvane_library(corvane_ui_widgets\n"
                                 "  DEPS corvane_ui_theme # the theme\n"
                                 "       corvane_project\n"
                                 "  PCH <QWidget> corvane_ui_framework)\n",
    "ui/widgets/item_delegate.cpp": '#include "item_delegate.h"\n#include "../theme/theme.h"\n',
    "ui/widgets/item_delegate.h": "#pragma once\n",
    "ui/framework/CMakeLists.txt": "corvane_library(corvane_ui_framework DEPS corvane_ui_widgets corvane_ui_theme)\n",
    "ui/framework/window.cpp": '#include <ui/widgets/item_delegate.h>\n#include "./window.h"\n',
    "ui/framework/window.h": "#pragma once\n",
    "ui/dialogs/CMakeLists.txt": "corvane_library(corvane_ui_dialogs DEPS corvane_ui_framework corvane_ui_settings)\n",
    "ui/dialogs/snapshot_dialog.cpp": '#include "settings/filter.h"\n#include "ui/framework/window.h"\n',
    "ui/dialogs/settings/CMakeLists.txt": "corvane_library(corvane_ui_settings DEPS corvane_ui_widgets)\n",
    "ui/dialogs/settings/filter.h": '#include "../../widgets/item_delegate.h"\n',
    "ui/windows/source/CMakeLists.txt": "corvane_library(corvane_ui_source DEPS corvane_ui_dialogs)\n",
    "ui/windows/source/source_window.cpp": '#include "ui/dialogs/snapshot_dialog.h"\n'
                                           '#include "../registers/register_window.h"\n',
    "ui/windows/registers/CMakeLists.txt": "corvane_library(corvane_ui_registers DEPS corvane_ui_framework)\n",
    "ui/windows/registers/register_window.h": '#include "ui/framework/window.h"\n',
    "app/mainwindow/main_window.cpp": '#include "ui/windows/source/source_window.h"\n#include <ui/theme/theme.h>\n',
    "resources/CMakeLists.txt": "add_library(corvane_resources STATIC icons.cpp)\n",
    # Not layers: tests may use anything.
    "tests/foundation/log_test.cpp": '#include "app/wiring.h"\n',
    "tests/ui/CMakeLists.txt": "corvane_test(ui LIBS corvane_wiring corvane_ui_widgets)\n"
                               "add_library(test_support STATIC support.cpp)\n"
                               "target_link_libraries(test_support PUBLIC corvane_ui_framework)\n",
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
             ["foundation/CMakeLists.txt: links corvane_project: foundation may not use project",
              "CMake dependency cycle: corvane_core -> corvane_debuginfo -> corvane_foundation -> corvane_project "
              "-> corvane_core (core/CMakeLists.txt, debuginfo/CMakeLists.txt, foundation/CMakeLists.txt, "
              "project/CMakeLists.txt)"]),
            ("target/CMakeLists.txt",
             "corvane_library(corvane_target DEPS corvane_foundation)\n"
             "target_link_libraries(corvane_target PUBLIC corvane_core)\n",
             ["target/CMakeLists.txt: links corvane_core: target may not use core",
              "CMake dependency cycle: corvane_core -> corvane_target -> corvane_core (core/CMakeLists.txt, "
              "target/CMakeLists.txt)"]),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                tree = dict(CLEAN)
                tree[path] = text
                status, lines = run(tree)
                self.assertEqual(status, 1)
                self.assertEqual(lines, expected if isinstance(expected, list) else [expected])

    def test_each_include_form_is_read(self):
        cases = [
            ("foundation/log.cpp", '#include <project/project.h>\n',
             "foundation/log.cpp:1: includes project/project.h: foundation may not use project"),
            ("foundation/log.cpp", '#include "../project/project.h"\n',
             "foundation/log.cpp:1: includes project/project.h: foundation may not use project"),
            ("foundation/sub/log.cpp", '#include "./../../project/project.h"\n',
             "foundation/sub/log.cpp:1: includes project/project.h: foundation may not use project"),
            ("debuginfo/elf.cpp", '#include<target/device.h>\n',
             "debuginfo/elf.cpp:1: includes target/device.h: debuginfo may not use target"),
            # A name without a slash is the file beside the includer, here the project's own header.
            ("project/project.cpp", '#include "project.h"\n#include "../ui/theme/theme.h"\n',
             "project/project.cpp:2: includes ui/theme/theme.h: project may not use ui/theme"),
            # A quoted name with a slash that exists beside the includer is that file.
            ("ui/theme/theme.cpp", '#include "widgets/x.h"\n#include "../widgets/item_delegate.h"\n',
             "ui/theme/theme.cpp:2: includes ui/widgets/item_delegate.h: ui/theme may not use ui/widgets"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                tree = dict(CLEAN)
                tree[path] = text
                tree["ui/theme/widgets/x.h"] = "#pragma once\n"
                tree["project/project.h"] = "#pragma once\n"
                self.assertEqual(run(tree), (1, [expected]))

    def test_each_ui_sub_layer_keeps_its_place(self):
        cases = [
            ("ui/theme/ui_util.cpp", '#include "ui/widgets/menu_separator.h"\n',
             "ui/theme/ui_util.cpp:1: includes ui/widgets/menu_separator.h: ui/theme may not use ui/widgets"),
            ("ui/widgets/item_delegate.cpp", '#include "../framework/tree_view.h"\n',
             "ui/widgets/item_delegate.cpp:1: includes ui/framework/tree_view.h: ui/widgets may not use "
             "ui/framework"),
            ("ui/widgets/item_delegate.cpp", '#include <ui/windows/source/src_tokenizer.h>\n',
             "ui/widgets/item_delegate.cpp:1: includes ui/windows/source/src_tokenizer.h: ui/widgets may not use "
             "ui/windows/source"),
            ("ui/framework/window.cpp", '#include "ui/dialogs/snapshot_dialog.h"\n',
             "ui/framework/window.cpp:1: includes ui/dialogs/snapshot_dialog.h: ui/framework may not use "
             "ui/dialogs"),
            ("ui/dialogs/settings/filter.h", '#include "../../windows/registers/register_window.h"\n',
             "ui/dialogs/settings/filter.h:1: includes ui/windows/registers/register_window.h: ui/dialogs may "
             "not use ui/windows/registers"),
            ("ui/windows/registers/register_window.h", '#include "app/mainwindow/main_window.h"\n',
             "ui/windows/registers/register_window.h:1: includes app/mainwindow/main_window.h: "
             "ui/windows/registers may not use app"),
            ("ui/panels/panel.cpp", '#include "ui/theme/theme.h"\n',
             "ui/panels/panel.cpp: ui/panels is not a layer; the ui sub-layers are ui/theme, ui/widgets, "
             "ui/framework, ui/dialogs and ui/windows/<family>"),
            ("ui/windows/window.h", "#pragma once\n",
             "ui/windows/window.h: ui/windows is not a layer; the ui sub-layers are ui/theme, ui/widgets, "
             "ui/framework, ui/dialogs and ui/windows/<family>"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                tree = dict(CLEAN)
                tree[path] = text
                self.assertEqual(run(tree), (1, [expected]))

    def test_window_families_may_use_each_other_without_a_cycle(self):
        tree = dict(CLEAN)
        tree["ui/windows/registers/register_window.cpp"] = '#include "ui/windows/source/source_window.h"\n'
        self.assertEqual(run(tree), (1, [
            "layer cycle: ui/windows/registers -> ui/windows/source -> ui/windows/registers "
            "(ui/windows/registers/register_window.cpp:1, ui/windows/source/source_window.cpp:2)"]))

    def test_each_link_line_is_read_and_cycles_are_refused(self):
        cases = [
            ("ui/widgets/CMakeLists.txt", "corvane_library(corvane_ui_widgets DEPS corvane_ui_theme\n"
                                          "                corvane_ui_framework)\n",
             ["ui/widgets/CMakeLists.txt: links corvane_ui_framework: ui/widgets may not use ui/framework",
              "CMake dependency cycle: corvane_ui_framework -> corvane_ui_widgets -> corvane_ui_framework "
              "(ui/framework/CMakeLists.txt, ui/widgets/CMakeLists.txt)"]),
            ("ui/dialogs/CMakeLists.txt",
             "corvane_library(corvane_ui_dialogs DEPS corvane_ui_framework corvane_ui_registers)\n",
             ["ui/dialogs/CMakeLists.txt: links corvane_ui_registers: ui/dialogs may not use ui/windows/registers"]),
            # Inside one layer the rules allow anything; the cycle is refused all the same.
            ("ui/dialogs/settings/CMakeLists.txt",
             "corvane_library(corvane_ui_settings DEPS corvane_ui_widgets)\n"
             "target_link_libraries(corvane_ui_settings PRIVATE corvane_ui_dialogs)\n",
             ["CMake dependency cycle: corvane_ui_dialogs -> corvane_ui_settings -> corvane_ui_dialogs "
              "(ui/dialogs/CMakeLists.txt, ui/dialogs/settings/CMakeLists.txt)"]),
            # A layer never links what a test directory builds.
            ("ui/framework/CMakeLists.txt",
             "corvane_library(corvane_ui_framework DEPS corvane_ui_widgets test_support)\n",
             ["ui/framework/CMakeLists.txt: links test_support: ui/framework may not use tests",
              "CMake dependency cycle: corvane_ui_framework -> test_support -> corvane_ui_framework "
              "(tests/ui/CMakeLists.txt, ui/framework/CMakeLists.txt)"]),
            # Test targets are read from their own lines, corvane_test LIBS among them.
            ("tests/ui/CMakeLists.txt", "corvane_test(ui LIBS test_support)\n"
                                        "add_library(test_support STATIC support.cpp)\n"
                                        "target_link_libraries(test_support PUBLIC test_ui)\n",
             ["CMake dependency cycle: test_support -> test_ui -> test_support (tests/ui/CMakeLists.txt)"]),
            ("resources/CMakeLists.txt", "add_library(corvane_resources STATIC icons.cpp)\n"
                                         "target_link_libraries(corvane_resources PUBLIC corvane_ui_theme)\n",
             ["resources/CMakeLists.txt: links corvane_ui_theme: resources may not use ui/theme",
              "CMake dependency cycle: corvane_resources -> corvane_ui_theme -> corvane_resources "
              "(resources/CMakeLists.txt, ui/theme/CMakeLists.txt)"]),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                tree = dict(CLEAN)
                tree[path] = text
                self.assertEqual(run(tree), (1, expected))

    def test_comments_in_cmake_files_do_not_count(self):
        tree = dict(CLEAN)
        tree["debuginfo/CMakeLists.txt"] = ("# target_link_libraries(corvane_debuginfo corvane_core)\n"
                                            "corvane_library(corvane_debuginfo DEPS corvane_foundation)\n")
        self.assertEqual(run(tree), (0, []))


if __name__ == "__main__":
    unittest.main()
