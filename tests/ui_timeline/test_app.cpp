#include "test_app.h"

#include "tests/support/gui_test_env.h"

#include <QtGlobal>

// The plot's PrintInfo lines on every press would drown the test output.
[[maybe_unused]] static testing::Environment* const g_gui =
    AddGuiTestEnvironment("test_ui_timeline", [] { qputenv("QT_LOGGING_RULES", "default.debug=false"); });

QFont TestPlotFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"), 9);
  font.setStyleHint(QFont::Monospace);
  return font;
}
