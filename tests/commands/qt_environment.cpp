// One application object for the whole test program; widgets need a QApplication, run offscreen.
#include <QApplication>

#include <gtest/gtest.h>

#include "foundation/messages.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QApplication::instance()) m_app = new QApplication(m_argc, m_argv);
    Msg_InitCatalogue();  // command errors are catalogue texts
  }
  void TearDown() override {
    delete m_app;
    m_app = nullptr;
  }

 private:
  int m_argc = 1;
  char m_name[14] = "test_commands";
  char* m_argv[2] = {m_name, nullptr};
  QApplication* m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
