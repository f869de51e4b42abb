// The application object the tests of this directory share, with its own settings folder; the platform
// settings store is named like the program's.
#include <QCoreApplication>

#include "tests/support/gui_test_env.h"

[[maybe_unused]] static testing::Environment* const g_gui = AddGuiTestEnvironment("test_ui_memory", {}, [] {
  QCoreApplication::setOrganizationName(QStringLiteral("TARVEX"));
  QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
});
