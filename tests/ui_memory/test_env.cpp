// The application object the tests of this directory share, with its own settings folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

namespace {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_ui_memory";
    static char* argv[] = {name, nullptr};
    m_app = new QApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TARVEX"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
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
