// Run To Cursor and Set Next PC of the disassembly window in the wired program on cm4_o0 halted at main: the
// commands' echo in the console carries "0x" and eight hexadecimal digits; right after the halt, without a
// cursor, they take the PC's line; with a cursor the target runs to its line or takes its address as PC.
#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"

namespace {

class DisassemblyRunToCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ShowMainWindowWired(main);
  }
  void TearDown() override {
    StopSessionIfConnected();
    WaitFor([] { return false; }, 500);
    QAction* show = main->findChild<QAction*>(QStringLiteral("actionWindowShowDisassembly"));
    if (show && show->isChecked()) show->trigger();
    if (CDockWindow* dock = CDisassemblyWindow::GetInstance()->GetDock()) dock->hide();
    CSourceWindow::GetInstance()->Clear();
  }
  void HaltAtMain() {
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
    const QString path = WriteSimProject(dir, QStringLiteral("run.cvproj"), elf, QString(), QString(), false);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(OpenProjectFile(path, elf));
    QAction* show = main->findChild<QAction*>(QStringLiteral("actionWindowShowDisassembly"));
    ASSERT_TRUE(show);
    if (!show->isChecked()) show->trigger();
    ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    ConsoleLines(QStringLiteral("Debug.Start()"));
    ASSERT_TRUE(Halted(120000));
    w = CDisassemblyWindow::GetInstance();
    ASSERT_TRUE(WaitFor([this] { return w->GetLineOfAddr(0x60) >= 0; }, 120000));
  }
  bool Halted(int ms) {
    CDevice* device = CDevice::GetInstance();
    return WaitFor(
        [&] {
          return device->IsConnected() && device->IsHaltedFlag() &&
                 App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, -1) == 1 && TargetToGUI_PendingCount() == 0;
        },
        ms);
  }
  // Triggers the window's action; the console lines it printed.
  QStringList Trigger(const char* action) {
    QStringList lines;
    auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                              [&](const QString& text, int) { lines << text; });
    w->UpdateActions();
    EXPECT_TRUE(w->GetAction(action)->isEnabled()) << action;
    w->GetAction(action)->trigger();
    QObject::disconnect(c);
    return lines;
  }
  static bool Echoes(const QStringList& lines, const QString& command, const QString& arg) {
    for (const QString& l : lines)
      if (l.contains(command) && l.contains(arg)) return true;
    return false;
  }

  CMainWindow* main = nullptr;
  CDisassemblyWindow* w = nullptr;
  QTemporaryDir dir;
};

TEST_F(DisassemblyRunToCursor, TheCommandsTakeThePcLineThenTheCursorLine) {
  ASSERT_NO_FATAL_FAILURE(HaltAtMain());
  CDevice* device = CDevice::GetInstance();
  const U64 pc = device->GetCachedPC();
  ASSERT_EQ(pc, 0x60u);
  w->Update(pc, 0);
  ASSERT_EQ(w->GetCursorPos(), QPoint(-1, -1));
  // No cursor: the PC's line, and the PC stays where it is.
  QStringList lines = Trigger("actionAsmSetNextPC");
  EXPECT_TRUE(Echoes(lines, QStringLiteral("Debug.SetNextPC"), QStringLiteral("0x00000060")))
      << lines.join('\n').toStdString();
  EXPECT_EQ(device->GetCachedPC(), 0x60u);

  // Run To Cursor on the line of 0x6a (mov r0, r3): the target stops there.
  w->SetCursorPos(0, w->GetLineOfAddr(0x6a));
  lines = Trigger("actionAsmRunToCursor");
  EXPECT_TRUE(Echoes(lines, QStringLiteral("Debug.RunTo"), QStringLiteral("0x0000006A")))
      << lines.join('\n').toStdString();
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && device->GetCachedPC() == 0x6a; }, 120000))
      << std::hex << device->GetCachedPC();

  // Set Next PC on the line of 0x70 (movs r0, #10): the PC takes it without running.
  ASSERT_TRUE(WaitFor([&] { return w->GetLineOfAddr(0x70) >= 0; }, 120000));
  w->SetCursorPos(0, w->GetLineOfAddr(0x70));
  lines = Trigger("actionAsmSetNextPC");
  EXPECT_TRUE(Echoes(lines, QStringLiteral("Debug.SetNextPC"), QStringLiteral("0x00000070")))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(WaitFor([&] { return device->GetCachedPC() == 0x70; }, 120000))
      << std::hex << device->GetCachedPC();
  EXPECT_TRUE(device->IsHaltedFlag());
}

// The stop at main is reached once per start: a new PC written there afterwards reports a halt at the same
// address, which must not count as reaching it again (a second report would halt the target once the user
// has resumed it, so that a Run To Cursor given right after stopped where it began).
TEST_F(DisassemblyRunToCursor, AHaltAtTheBreakSymbolAfterReachingItIsNoSecondArrival) {
  ASSERT_NO_FATAL_FAILURE(HaltAtMain());
  CDevice* device = CDevice::GetInstance();
  ASSERT_EQ(device->GetCachedPC(), 0x60u);
  QSignalSpy arrivals(main, SIGNAL(RunToSymbolDone(U64)));
  w->Update(0x60, 0);
  QStringList lines = Trigger("actionAsmSetNextPC");
  ASSERT_TRUE(Echoes(lines, QStringLiteral("Debug.SetNextPC"), QStringLiteral("0x00000060")))
      << lines.join('\n').toStdString();
  // The write's report is in the ring before the probe thread takes its next job.
  ASSERT_TRUE(WaitFor(
      [&] {
        return device->FindQueuedJob(JT_ANY, 4, 0) < 0 && !device->GetCurrentJob(nullptr, nullptr) &&
               TargetToGUI_PendingCount() == 0;
      },
      120000));
  EXPECT_EQ(arrivals.count(), 0);
  EXPECT_TRUE(device->IsHaltedFlag());
  EXPECT_EQ(App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, -1), 1);
}

}  // namespace
