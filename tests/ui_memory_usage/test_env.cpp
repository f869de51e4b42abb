// The application object the tests of this directory share, with its own settings folder; the program
// file's function addresses are aligned as a Cortex-M core's support plug-in aligns them (2 bytes: the
// Thumb bit of a function symbol is no part of its address).
#include <QCoreApplication>

#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "tests/support/gui_test_env.h"

[[maybe_unused]] static testing::Environment* const g_gui =
    AddGuiTestEnvironment("test_ui_memory_usage", {}, [] {
      QCoreApplication::setOrganizationName(QStringLiteral("TARVEX"));
      QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
      static const ELFW_SERVICE_HOOKS hooks = [] {
        ELFW_SERVICE_HOOKS h = {};
        h.GetInstAlignment = [] { return 2u; };
        return h;
      }();
      ELFW_SetServiceHooks(&hooks);
      ELFW_InstallStoreParts();  // the line table behind the source locations of a selection
    });
