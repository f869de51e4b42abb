// The application object the tests of this directory share, with its own settings folder.
#include <gtest/gtest.h>

#include "tests/support/gui_test_env.h"

[[maybe_unused]] static testing::Environment* const g_gui = AddGuiTestEnvironment("test_ui_disassembly");
