#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <thread>

#include "foundation/data_file.h"
#include "test_app.h"
#include "ui/widgets/status_bar.h"

namespace {

class PaintCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

// The repaint timer is driven by a simulated clock: it is stopped before the event loop could fire it, and
// its expiry is delivered by hand once 50 simulated milliseconds have passed since it was started.
class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bar.resize(800, 30);
    bar.show();
    Expire();
  }
  QTimer* Timer() { return bar.GetRepaintTimer(); }
  void Expire() {
    Timer()->stop();
    bar.OnTimerTimeout();
    ProcessEvents();
  }
  QString Status() { return bar.GetStatusLabel()->text(); }

  CStatusBar bar;
};

TEST_F(StatusBarTest, PanelsShowTheirTexts) {
  CStatusBar fresh;
  // The form's own texts until the first expiry, 50 ms after construction.
  EXPECT_TRUE(fresh.GetRepaintTimer()->isActive());
  EXPECT_EQ(fresh.GetRepaintTimer()->interval(), 50);
  EXPECT_TRUE(fresh.GetRepaintTimer()->isSingleShot());
  EXPECT_EQ(fresh.GetStatusLabel()->text(), QStringLiteral("Opening Data File..."));
  EXPECT_EQ(fresh.GetWindowStatusLabel()->text(), QStringLiteral("Ln 100  Ch 100"));
  EXPECT_EQ(fresh.GetConnectionLabel()->text(), QStringLiteral("Connected"));
  EXPECT_EQ(fresh.findChild<QWidget*>(QStringLiteral("StatusBar"))->windowTitle(),
            QStringLiteral("StatusBar"));

  EXPECT_EQ(Status(), QStringLiteral("Ready"));
  EXPECT_EQ(bar.GetWindowStatusLabel()->text(), QStringLiteral("Ln 0  Ch 0"));
  EXPECT_EQ(bar.GetConnectionLabel()->text(), QStringLiteral("Disconnected"));
  EXPECT_TRUE(bar.GetProgressBar()->isHidden());

  bar.SetConnectionInfo(QStringLiteral("Connected: 3A2B, SWD, 4000 kHz"));
  bar.SetActiveWindowStatus(QStringLiteral("Ln 12  Ch 7"));
  bar.SetStatusMessage(QStringLiteral("Halted at 0x08000120"));
  EXPECT_EQ(Status(), QStringLiteral("Ready"));  // nothing changes before the expiry
  Expire();
  EXPECT_EQ(Status(), QStringLiteral("Halted at 0x08000120"));
  EXPECT_EQ(bar.GetWindowStatusLabel()->text(), QStringLiteral("Ln 12  Ch 7"));
  EXPECT_EQ(bar.GetConnectionLabel()->text(), QStringLiteral("Connected: 3A2B, SWD, 4000 kHz"));
}

TEST_F(StatusBarTest, AnEqualStatusTextDoesNotStartTheTimer) {
  bar.SetStatusMessage(QStringLiteral("Ready"));
  EXPECT_FALSE(Timer()->isActive());
  bar.SetStatusMessage(QStringLiteral("Running"));
  EXPECT_TRUE(Timer()->isActive());
}

// Fed every simulated millisecond for a second, the progress bar repaints once per 50 ms.
TEST_F(StatusBarTest, ProgressFedEveryMillisecondRepaintsTwentyTimes) {
  bar.StartProgress(0, 1000, false);
  ProcessEvents();
  PaintCounter counter;
  bar.GetProgressBar()->installEventFilter(&counter);
  // Only posted events are delivered (the paints), never the timer: it expires when the clock says so.
  int startedAt = -1, expiries = 0;
  for (int ms = 1; ms <= 1000; ++ms) {
    if (startedAt >= 0 && ms - startedAt >= 50) {
      Timer()->stop();
      bar.OnTimerTimeout();
      QCoreApplication::sendPostedEvents();
      ++expiries;
      startedAt = -1;
    }
    const bool wasActive = Timer()->isActive();
    bar.SetProgressValue(ms);
    if (!wasActive && Timer()->isActive()) startedAt = ms;
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_EQ(expiries, 19);  // one more follows the last call
  Expire();
  EXPECT_EQ(counter.count, 20);
  EXPECT_EQ(bar.GetProgressValue(), 1000);
}

TEST_F(StatusBarTest, ProgressValueShowsOnlyAfterTheExpiry) {
  bar.StartProgress(0, 100, false);
  EXPECT_FALSE(bar.GetProgressBar()->isHidden());  // at once, not deferred
  EXPECT_EQ(bar.GetProgressBar()->maximum(), 100);
  bar.SetProgressValue(40);
  EXPECT_EQ(bar.GetProgressValue(), 0);
  Expire();
  EXPECT_EQ(bar.GetProgressValue(), 40);

  bar.EndProgress();
  bar.StartProgress(10, 20);  // deferred: the widgets wait for the timer
  EXPECT_EQ(bar.GetProgressBar()->maximum(), 100);
  Expire();
  EXPECT_EQ(bar.GetProgressBar()->minimum(), 10);
  EXPECT_EQ(bar.GetProgressValue(), 10);
  EXPECT_FALSE(bar.GetProgressBar()->isHidden());  // the start cancelled the end request
}

TEST_F(StatusBarTest, StatusLabelPrefersProgressTextThenTemporaryText) {
  bar.SetStatusMessage(QStringLiteral("Halted"));
  bar.SetProgressMessage(QStringLiteral("Downloading..."));
  Expire();
  EXPECT_EQ(Status(), QStringLiteral("Halted"));  // progress text only while progress shows

  bar.StartProgress(0, 10, false);
  EXPECT_EQ(Status(), QStringLiteral("Downloading..."));
  bar.showMessage(QStringLiteral("Opens a file"));  // e.g. an action's status tip
  EXPECT_TRUE(bar.GetStatusLabel()->isVisible());   // the panels stay, the message goes into the label
  Expire();
  EXPECT_EQ(Status(), QStringLiteral("Downloading..."));

  bar.EndProgress();
  EXPECT_FALSE(bar.GetProgressBar()->isHidden());
  Expire();
  EXPECT_TRUE(bar.GetProgressBar()->isHidden());
  EXPECT_EQ(Status(), QStringLiteral("Opens a file"));
  bar.showMessage(QString());
  Expire();
  EXPECT_EQ(Status(), QStringLiteral("Halted"));
}

TEST_F(StatusBarTest, CancelAndPlainEntries) {
  EXPECT_FALSE(bar.WasCanceled());
  bar.OnButtonCancelClicked();
  EXPECT_TRUE(bar.WasCanceled());
  bar.StartProgress(0, 5);
  EXPECT_FALSE(bar.WasCanceled());
  bar.OnButtonCancelClicked();
  bar.EndProgress();
  EXPECT_FALSE(bar.WasCanceled());

  QFont font = bar.font();
  font.setPointSize(font.pointSize() + 3);
  bar.SetFont(font);
  EXPECT_EQ(bar.GetConnectionLabel()->font().pointSize(), font.pointSize());
}

TEST(StatusBar, ProgressFromAReaderThreadArrivesOnTheGuiThread) {
  CStatusBar* bar = CStatusBar::GetInstance();
  EXPECT_EQ(CStatusBar::GetInstance(), bar);
  const DATA_FILE_PROGRESS* sink = StatusBar_GetDataFileProgress();
  std::thread reader([sink] {
    sink->SetProgressMessage(QStringLiteral("Reading program.elf"));
    sink->StartProgress(0, 50, true);
    sink->SetProgressValue(25);
  });
  reader.join();
  QDeadlineTimer deadline(120000);
  while (bar->GetProgressValue() != 25 && !deadline.hasExpired()) QCoreApplication::processEvents();
  EXPECT_EQ(bar->GetProgressValue(), 25);
  EXPECT_EQ(bar->GetStatusLabel()->text(), QStringLiteral("Reading program.elf"));
  StatusBar_OnProgressEnd();
  StatusBar_OnProgressStart(0, 8, QStringLiteral("Erasing"));
  StatusBar_OnProgressValue(3);
  bar->GetRepaintTimer()->stop();
  bar->OnTimerTimeout();
  EXPECT_EQ(bar->GetProgressValue(), 3);
  EXPECT_EQ(bar->GetStatusLabel()->text(), QStringLiteral("Erasing"));
}

}  // namespace
