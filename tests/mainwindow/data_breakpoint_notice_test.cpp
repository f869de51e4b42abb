// A data breakpoint on a variable the demo writes halts it; the console says which data breakpoint stopped it
// and where, as nothing else on screen does when the write is far from any breakpoint.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/console/console_window.h"

TEST(DataBreakpointNotice, AHaltByADataBreakpointIsToldInTheConsole) {
  MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(OpenProjectFile(CopyOfDemoProject(dir), QStringLiteral("demo_cm4.elf")));
  constexpr U64 samples = 0x2000008C;  // arm-none-eabi-nm: 2000008c B demo_samples
  ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ConsoleLines(QStringLiteral("Debug.Start()"));
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }));
  CConsoleWindow::GetInstance()->Clear();
  ConsoleLines(QStringLiteral("Break.SetOnData(0x%1, 0, AT_WRITE_ONLY, AW_WORD)").arg(samples, 0, 16));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  const QString expected = QStringLiteral("access to 0x%1").arg(samples, 0, 16);
  QStringList hits;
  EXPECT_TRUE(WaitFor([&] {
    hits =
        CConsoleWindow::GetInstance()->GetText().split(u'\n').filter(QStringLiteral("Data breakpoint hit"));
    return CDevice::GetInstance()->IsHaltedFlag() && TargetToGUI_PendingCount() == 0 &&
           hits.join(u'\n').contains(expected, Qt::CaseInsensitive);
  })) << CConsoleWindow::GetInstance()->GetText().toStdString();
  ConsoleLines(QStringLiteral("Break.ClearAllOnData()"));
  StopSessionIfConnected();
}
