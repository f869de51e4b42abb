#include "test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The settings store finds its folder once per process, so the folder is set before the application exists.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_ui_framework";
    static char* argv[] = {name, nullptr};
    m_app = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete m_app;
    m_app = nullptr;
  }

 private:
  QTemporaryDir m_dir;
  QApplication* m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_gui =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

QString TestSettingsStorePath() {
  return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/TARVEX/Corvane.conf");
}

int RunPythonCheck(const QString& script, const QStringList& args, QString* output) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          QStringList{QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_framework/") + script} + args);
  const bool finished = p.waitForFinished(120000);
  if (output) *output = QString::fromUtf8(p.readAll());
  if (!finished || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}
