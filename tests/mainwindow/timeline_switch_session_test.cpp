// The timeline's call levels split at every RTOS context switch, as a user sets it up: the project names the
// context switch with OS.AddContextSwitchSymbol, the two-task firmware of the tiny kernel (cm4_twotasks)
// runs with trace pins on the simulated Cortex-M4 and is halted, and the timeline takes in the trace. Each
// time the trace enters PendSV_Handler (nm's address) a split marker stands at that instruction, and there
// is no other: the two tasks yield from call chains of different depths, which one analysis across the
// switches would nest into each other.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/trace_call_levels.h"
#include "core/trace_store.h"
#include "foundation/app.h"
#include "foundation/chunk_array.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/timeline/timeline_window.h"

namespace timeline_switch {

TEST(TimelineSwitchSession, CallLevelsSplitAtEachContextSwitch) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const U64 pendSV = FixtureNmAddress("cm4_twotasks", "PendSV_Handler");
  ASSERT_NE(pendSV, ~0ull);
  const QString project = WriteSimProject(
      dir, QStringLiteral("twotasks.cvproj"), QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_twotasks.elf"),
      QStringLiteral("  OS.AddContextSwitchSymbol (\"PendSV_Handler\");\n"));
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("cm4_twotasks.elf")));
  // Trace pins, as the trace settings dialog sets them.
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 1);
  CDevice* device = CDevice::GetInstance();
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  ASSERT_TRUE(WaitFor(
      [&] { return SimSessionReady() && device->IsSimpleTraceStarted() && TargetToGUI_PendingCount() == 0; },
      120000));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Timeline\")")), "");
  CTimelineWindow* timeline = CTimelineWindow::GetInstance();
  ASSERT_TRUE(WaitFor([&] { return timeline->IsVisible(); }, 120000));
  // The wiring's callback outlives the window's resets of the analysis.
  EXPECT_NE(ITrace_GetSplitAddrCallback(), nullptr);

  // Run until the trace holds a few dozen switches, then halt and let the timeline take everything in.
  // The run's trace comes as a block of its own after the halt: the start-up's block is there already.
  ASSERT_TRUE(WaitFor([&] { return !timeline->IsUpdating() && ITrace_GetPendingCount() == 0; }, 120000));
  const U64 blocksBefore = ITrace_GetBlockCount();
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  const U64 twoTasksSwitches = FixtureNmAddress("cm4_twotasks", "tiny_switch_count");
  ASSERT_NE(twoTasksSwitches, ~0ull);
  ASSERT_TRUE(WaitFor(
      [&] {
        const int id = CmdTable_FindCommandId(QStringLiteral("Target.ReadU32"));
        CmdTable_SetActionArgs(id, {QStringLiteral("0x%1").arg(twoTasksSwitches, 0, 16)});
        CmdTable_TriggerCommand(id);
        const QByteArray bytes = CmdTable_GetCommandData(id);
        CmdTable_ResetCommandState(id);
        U32 count = 0;
        if (bytes.size() == 4) std::memcpy(&count, bytes.constData(), 4);
        return count >= 50;
      },
      120000));
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !timeline->IsUpdating(); }, 120000));
  ASSERT_TRUE(WaitFor(
      [&] {
        return ITrace_GetBlockCount() > blocksBefore &&
               ITrace_GetFedCount() == ITrace_GetInstCountToNextBlock(0) + 1 && ITrace_GetPendingCount() == 0;
      },
      120000))
      << ITrace_GetBlockCount() << " " << ITrace_GetLength() << " " << ITrace_GetFedCount();

  // The analysis took the current PC and then the trace newest first: the oldest fed address is
  // position 0, the current PC the last.
  const U64 fed = ITrace_GetFedCount();
  const U64 traced = fed - 1;
  std::vector<U64> expected;
  for (U64 i = 0; i < traced; ++i)
    if (ChunkArray_GetU64(&ITraceEntries, static_cast<I64>(i)) == pendSV) expected.push_back(traced - 1 - i);
  if (device->GetCachedPC() == pendSV) expected.push_back(traced);
  std::sort(expected.begin(), expected.end());
  std::vector<U64> markers;
  for (U64 i = 0; i < ITrace_GetSplitMarkerCount(); ++i) markers.push_back(ITrace_GetSplitMarkerPos(i));
  std::sort(markers.begin(), markers.end());
  ASSERT_GE(expected.size(), 10u);
  EXPECT_EQ(markers, expected);
  EXPECT_EQ(ITrace_HasSplits(), 1);

  ConsoleLines(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([&] { return !device->IsConnected(); }, 120000));
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 0);
}

}  // namespace timeline_switch
