// The application object the tests of this directory share, with its own settings folder; and a check that
// no test leaves the one source window behind, which the next test's window would then not be.
#include <gtest/gtest.h>

#include "tests/support/gui_test_env.h"
#include "ui/windows/source/source_window.h"

namespace {

class SourceWindowLeftover : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& info) override {
    if (!CSourceWindow::Exists()) return;
    ADD_FAILURE() << info.test_suite_name() << "." << info.name() << " leaves a source window alive";
    delete CSourceWindow::GetInstance();
  }
};

[[maybe_unused]] const bool g_leftoverCheck = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SourceWindowLeftover);
  return true;
}();

}  // namespace

[[maybe_unused]] static testing::Environment* const g_gui = AddGuiTestEnvironment("test_ui_source");
