// The empty-window frame: shown by the paint of an empty window in a dock with the text of the debug state,
// never by a window outside a dock, hidden when the window has contents or nothing to say.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "target/device.h"
#include "ui/framework/dock_window.h"
#include "window_test_support.h"

namespace {

class WindowFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_FALSE(CDevice::GetInstance()->IsConnected());
    host = std::make_unique<QMainWindow>();
    host->resize(600, 400);
    host->setCentralWidget(new QWidget(host.get()));
    dock = new CDockWindow(host.get());
    window = new CRecordingWindow(dock, QStringLiteral("Framed"));
    dock->setWidget(window);
    host->addDockWidget(Qt::BottomDockWidgetArea, dock);
  }
  CWindowForm* Form() const { return window->GetForm(); }
  // Shows the host and lets the window paint.
  void Paint() {
    host->show();
    window->update();
    ProcessEvents();
  }

  std::unique_ptr<QMainWindow> host;
  CDockWindow* dock = nullptr;
  CRecordingWindow* window = nullptr;
};

}  // namespace

TEST_F(WindowFrame, AnEmptyWindowInADockShowsTheStateTextCentred) {
  window->empty = true;
  Paint();
  ASSERT_TRUE(WaitFor([&] { return Form()->buttonFrame->isVisible(); }));
  EXPECT_EQ(Form()->labelEmptyWindow->text(), QStringLiteral("No target connection"));
  EXPECT_TRUE(Form()->frameLabel->isVisible());
  EXPECT_FALSE(Form()->buttonFrameInner->isVisible());
  EXPECT_EQ(Form()->buttonFrame->geometry(), window->rect());
  const QPoint labelCentre =
      Form()->frameLabel->mapTo(window, Form()->frameLabel->rect().center()) - window->rect().center();
  EXPECT_LE(std::abs(labelCentre.x()), 2);
  EXPECT_LE(std::abs(labelCentre.y()), 20) << "below the 20-pixel spacer, above the button row";

  // With a button text the button row appears, its text padded by one blank on each side.
  window->buttonText = QStringLiteral("Connect");
  window->update();
  ASSERT_TRUE(WaitFor([&] { return Form()->buttonFrameInner->isVisible(); }));
  EXPECT_EQ(Form()->buttonEmptyWindow->text(), QStringLiteral(" Connect "));

  // Nothing to say: only the window colour.
  window->buttonText.clear();
  window->noText = true;
  window->update();
  ASSERT_TRUE(WaitFor([&] { return !Form()->buttonFrame->isVisible(); }));

  // Contents again: the frame goes with the content change.
  window->noText = false;
  window->update();
  ASSERT_TRUE(WaitFor([&] { return Form()->buttonFrame->isVisible(); }));
  window->empty = false;
  emit window->ContentChanged();
  EXPECT_FALSE(Form()->buttonFrame->isVisible());
}

TEST_F(WindowFrame, AWindowOutsideADockNeverShowsTheFrame) {
  CRecordingWindow outside(nullptr, QStringLiteral("Outside"));
  outside.empty = true;
  outside.resize(300, 200);
  outside.show();
  outside.update();
  ProcessEvents();
  EXPECT_TRUE(outside.isVisible());
  EXPECT_FALSE(outside.GetForm()->buttonFrame->isVisible());
}

TEST_F(WindowFrame, AnEmptyWindowKeepsTheFocusWhenItsContentsHide) {
  auto* edit = new QLineEdit;
  window->setCentralWidget(edit);
  Paint();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get(), 120000));
  edit->setFocus();
  ASSERT_TRUE(WaitFor([&] { return window->HasFocus() && edit->hasFocus(); }));

  window->empty = true;
  emit window->ContentChanged();
  EXPECT_TRUE(edit->isHidden());
  EXPECT_EQ(QApplication::focusWidget(), window);
  EXPECT_FALSE(window->GetForm()->actionWinClear->isVisible());

  window->empty = false;
  emit window->ContentChanged();
  EXPECT_FALSE(edit->isHidden());
}
