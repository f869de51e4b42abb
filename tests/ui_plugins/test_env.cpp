// The application object the tests of this directory share, with its own settings folder.
#include <QCoreApplication>
#include <QThread>

#include "foundation/app.h"
#include "tests/support/gui_test_env.h"

[[maybe_unused]] static testing::Environment* const g_gui = AddGuiTestEnvironment("test_ui_plugins", {}, [] {
  QCoreApplication::setOrganizationName(QStringLiteral("TARVEX"));
  QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
  App_GuiThreadId = QThread::currentThreadId();
});
