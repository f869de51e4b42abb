/*
 * Registers the GUI environment during static initialisation, builds the settings path from
 * XDG_CONFIG_HOME, and runs Python checks synchronously with a two-minute limit.
 */
#include "test_app.h"

#include "tests/support/gui_test_env.h"

#include <QApplication>
#include <QProcess>

[[maybe_unused]] static testing::Environment* const g_gui = AddGuiTestEnvironment("test_ui_framework");

QString TestSettingsStorePath() {
  return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/TARVEX/Corvane.conf");
}

int RunPythonCheck(const QString& script, const QStringList& args, QString* output) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          QStringList{QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_framework/") + script} + args);
  const bool finished = p.waitForFinished(120000);
  // Read even after a timeout or crash, so the caller can still print partial output.
  if (output) *output = QString::fromUtf8(p.readAll());
  if (!finished || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}
