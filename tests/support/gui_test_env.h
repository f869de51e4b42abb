// The application object a test program's widgets need, made once for the whole run.
#pragma once

#include <functional>

namespace testing {
class Environment;
}

// Registers a test environment that gives the run its own settings folder (XDG_CONFIG_HOME; the settings
// store finds its folder once per process, so it is set before the application exists), the offscreen
// platform unless one is named, and a QApplication called programName. beforeApp runs before the
// application exists, afterApp once it does (e.g. to wire the layers), beforeQuit before it goes (e.g. to
// delete windows that must not outlive it). Call it from a namespace-scope initialiser.
testing::Environment* AddGuiTestEnvironment(const char* programName, std::function<void()> beforeApp = {},
                                            std::function<void()> afterApp = {},
                                            std::function<void()> beforeQuit = {});
