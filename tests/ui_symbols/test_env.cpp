// The application object the tests of this directory share, with its own settings folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/ui_symbols/symbols_fixture.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    SymbolsTestApp();
  }

 private:
  QTemporaryDir m_dir;
};

[[maybe_unused]] ::testing::Environment* const g_gui =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
