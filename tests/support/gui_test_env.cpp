/*
 * Hands gtest an environment object that does its work only when the tests run: SetUp prepares the
 * process variables and builds the application before the first test, and TearDown deletes it
 * after the last. The callbacks travel by move into the environment, and empty ones are skipped.
 */
#include "tests/support/gui_test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <utility>

namespace {

class GuiEnvironment : public ::testing::Environment {
 public:
  GuiEnvironment(const char* name, std::function<void()> beforeApp, std::function<void()> afterApp,
                 std::function<void()> beforeQuit)
      : m_name(name),
        m_beforeApp(std::move(beforeApp)),
        m_afterApp(std::move(afterApp)),
        m_beforeQuit(std::move(beforeQuit)) {}

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (m_beforeApp) m_beforeApp();
    // Points into m_name's own buffer, so m_name must stay unchanged while the application lives.
    m_argv[0] = m_name.data();
    m_app = new QApplication(m_argc, m_argv);
    if (m_afterApp) m_afterApp();
  }
  void TearDown() override {
    if (m_beforeQuit) m_beforeQuit();
    delete m_app;
    m_app = nullptr;
  }

 private:
  QByteArray m_name;
  std::function<void()> m_beforeApp, m_afterApp, m_beforeQuit;
  QTemporaryDir m_dir;
  // QApplication keeps references to both for its whole life.
  int m_argc = 1;
  char* m_argv[2] = {nullptr, nullptr};
  QApplication* m_app = nullptr;
};

}  // namespace

testing::Environment* AddGuiTestEnvironment(const char* programName, std::function<void()> beforeApp,
                                            std::function<void()> afterApp,
                                            std::function<void()> beforeQuit) {
  // gtest takes ownership of the environment and deletes it, which also removes the temporary
  // settings folder.
  return ::testing::AddGlobalTestEnvironment(
      new GuiEnvironment(programName, std::move(beforeApp), std::move(afterApp), std::move(beforeQuit)));
}
