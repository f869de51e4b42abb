// The code profile window in a session of the wired program: the simulated probe with streaming trace runs
// the demo while the window asks for instruction statistics; after a halt every address
// of the window's statistics ranges holds the fetch and not-executed counts the simulated microcontroller
// itself kept (read through the probe library), and the status text showed a rate while the target ran.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <vector>

#include "commands/command_registry.h"
#include "core/code_profile.h"
#include "core/exec_counters.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_window.h"

namespace profile_session {

QString ProfileConsole(const QString& line) {
  QString error;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int messageClass) {
                              if (messageClass == CONSOLE_CLASS_ERROR) error = text;
                            });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return error;
}

U64 DemoSymbol(const char* name) {
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/demo_cm4.nm.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 2 && fields[0] == QLatin1String(name))
      return fields[1].trimmed().toULongLong(nullptr, 16);
  }
  return ~0ull;
}

TEST(ProfileSession, StreamedStatisticsEqualTheSimulatorsCounters) {
  CMainWindow* main = MainWindow();
  CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
  const QString path = dir.filePath(QStringLiteral("profile.cvproj"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
  QTextStream(&f) << "void OnProjectLoad (void) {\n"
                  << "  Project.SetDevice (\"CVSIM-M4F\");\n"
                  << "  Project.AddRootPath (\"" << CORVANE_FIXTURE_DIR << "\");\n"
                  << "  File.Open (\"" << elf << "\");\n}\n";
  f.close();
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 10000));
  QDockWidget* dock = qobject_cast<QDockWidget*>(window->parentWidget());
  if (!dock) dock = window->GetDock();
  ASSERT_NE(dock, nullptr);
  dock->setVisible(true);
  dock->raise();
  ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path), 0);
  ASSERT_TRUE(WaitFor(
      [&] { return window->IsVisible() && !window->GetDataModel()->GetStatsRanges().isEmpty(); }, 30000));
  // Trace pins on a probe with streaming trace: the counts come from the statistics reads.
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 1);
  ProfileConsole(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ProfileConsole(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ASSERT_EQ(ProfileConsole(QStringLiteral("Debug.Start()")).toStdString(), "");
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor(
      [&] { return device->IsConnected() && device->IsHaltedFlag() && device->IsSimpleTraceStarted(); },
      30000));
  ASSERT_TRUE(device->GetHWCapabilityFlag(DEVICE_HW_CAP_STREAMING_TRACE) != 0);
  {
    // Without the demo's periodic semihosting output, whose requests would halt the run early.
    QMutexLocker pause(device->GetApiLock());
    const U32 zero = 0;
    ASSERT_GE(QUORIX_WriteMemEx_64(DemoSymbol("demo_semihost_period_ms"), 4, &zero, 0), 0);
  }

  // Running, the refreshes measure the running time: the status text shows a rate.
  ProfileConsole(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor(
      [&] { return !device->IsHaltedFlag() && !window->GetStatusText().endsWith(QStringLiteral(" (0/s)")); },
      30000))
      << window->GetStatusText().toStdString();
  ProfileConsole(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor(
      [&] {
        return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0 &&
               CCodeProfileWindow::LiveState().EmptyReadCount > 2 && !window->IsUpdating();
      },
      60000));
  EXPECT_GT(CodeProfile_GetTotalCount(), 0u);

  // Every address of the requested ranges, as the simulator counted it.
  {
    QMutexLocker pause(device->GetApiLock());
    U64 compared = 0, fetchedAddresses = 0;
    for (const ADDR_RANGE& r : window->GetDataModel()->GetStatsRanges()) {
      const uint32_t positions = static_cast<uint32_t>(r.Size / 2);
      if (positions == 0) continue;
      std::vector<QUORIX_STRACE_INST_STAT> items(2 * (positions + 1));
      ASSERT_EQ(QUORIX_STRACE_GetInstStats(
                    items.data(), static_cast<uint32_t>(r.Start), static_cast<uint32_t>(items.size()),
                    sizeof(QUORIX_STRACE_INST_STAT), QUORIX_STRACE_STAT_FETCHED | QUORIX_STRACE_STAT_SKIPPED),
                static_cast<int>(items.size()));
      for (uint32_t i = 0; i < positions; ++i) {
        const U64 a = r.Start + 2ull * i;
        EXPECT_EQ(CounterTable_Get(CodeProfileFetchCounts, a), items[i]) << std::hex << a;
        EXPECT_EQ(CounterTable_Get(CodeProfileAltExecCounts, a), items[positions + 1 + i]) << std::hex << a;
        fetchedAddresses += items[i] != 0;
        ++compared;
      }
    }
    EXPECT_GT(fetchedAddresses, 20u) << "of " << compared;
  }

  ProfileConsole(QStringLiteral("Break.ClearAll()"));
  ProfileConsole(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([&] { return !device->IsConnected(); }, 20000));
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 0);
}

}  // namespace profile_session
