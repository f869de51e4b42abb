// The application object the tests of this directory share, with its own settings folder, and the wired
// layers (preferences, the probe thread's device) that the trace window reads.
#include "app/wiring.h"
#include "tests/support/gui_test_env.h"

[[maybe_unused]] static testing::Environment* const g_gui =
    AddGuiTestEnvironment("test_ui_trace", {}, [] { Wiring_InstallAll(); });
