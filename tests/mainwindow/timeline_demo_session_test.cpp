// The timeline over runs of the demo firmware in a session of the wired program on the simulated Cortex-M4
// with trace pins. Semihosting calls inside a run leave its trace one stretch in order, so that the call
// levels hold no staircase. Under an X server, after 30 s of the demo and the timeline opened after the halt,
// Fit Width shows exactly the recorded span, and a real Ctrl+wheel (xdotool) over a pane that was never
// clicked, in the floating timeline while the main window stays active, zooms around the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/func_ranges.h"
#include "core/trace_call_levels.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "debuginfo/elf.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/console/terminal_window.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_input_handler.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/timeline_window.h"

namespace timeline_demo_session {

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

std::string FunctionName(U32 function) {
  const ITraceFunctionRange* r = ITrace_GetFunctionRange(function);
  const char* name = r ? ELF_GetElfSymbolName(Core::GetProgramFile(), r->SymbolIndex) : nullptr;
  return name ? name : "-";
}

// The session on the demo halted at main, tracing on the trace pins with time stamps unless `trace` is
// false, the demo's semihosting output every `periodMs` milliseconds of its own time.
void StartDemo(const QTemporaryDir& dir, U32 periodMs, bool trace = true) {
  CMainWindow* main = MainWindow();
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("demo.cvproj"),
                                              QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf")),
                              QStringLiteral("demo_cm4.elf")));
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), trace ? 1 : 0);
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_TIMESTAMPS_ENABLED), 1);
  CDevice* device = CDevice::GetInstance();
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  ASSERT_TRUE(WaitFor(
      [&] {
        return SimSessionReady() && device->IsSimpleTraceStarted() == trace &&
               TargetToGUI_PendingCount() == 0;
      },
      300000));
  // The start-up's trace up to main is read as a block of its own.
  ASSERT_TRUE(WaitFor(
      [&] { return (!trace || ITrace_GetLength() > 0) && !CTimelineWindow::GetInstance()->IsUpdating(); },
      300000));
  QMutexLocker pause(device->GetApiLock());
  ASSERT_GE(QUORIX_WriteMemEx_64(DemoSymbol("demo_semihost_period_ms"), 4, &periodMs, 0), 0);
}

// The number of the demo's last semihosting line, -1 before its first.
int LastLine() {
  const QString text = CTerminalWindow::GetInstance()->GetText();
  const int at = text.lastIndexOf(QStringLiteral("demo alive "));
  return at < 0 ? -1 : text.mid(at + 11).section(QLatin1Char('\n'), 0, 0).toInt();
}

// Runs until the demo has printed its semihosting line `count` (after the trace pins were chosen while it
// runs when `traceWhileRunning`), halts and waits until the timeline has taken in the whole trace of the run.
void RunUntilLine(int count, bool showTimelineAfterHalt, bool traceWhileRunning = false) {
  CDevice* device = CDevice::GetInstance();
  CTimelineWindow* timeline = CTimelineWindow::GetInstance();
  const U64 blocks = ITrace_GetBlockCount();
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  if (traceWhileRunning) {
    ConsoleLines(QStringLiteral("Project.SetTraceSource(\"Trace Pins\")"));
    ASSERT_TRUE(WaitFor([&] { return device->IsSimpleTraceStarted(); }, 300000));
    count += std::max(LastLine(), 0);
  }
  ASSERT_TRUE(WaitFor([&] { return LastLine() >= count; }, 600000)) << LastLine();
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  // The halt's first read starts the run's block; the trace window then reads on until the probe is empty.
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && ITrace_GetBlockCount() > blocks; }, 300000));
  ASSERT_TRUE(WaitFor([&] { return !timeline->IsUpdating(); }, 300000));
  if (showTimelineAfterHalt) {
    EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Timeline\")")), "");
    ASSERT_TRUE(WaitFor([&] { return timeline->IsVisible(); }, 120000));
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        return ITrace_GetLength() > 0 && ITrace_GetFedCount() == ITrace_GetInstCountToNextBlock(0) + 1 &&
               ITrace_GetAnalysedCount() == ITrace_GetFedCount() && !timeline->IsUpdating();
      },
      300000))
      << ITrace_GetLength() << " " << ITrace_GetFedCount() << " " << ITrace_GetAnalysedCount();
}

void StopDemo() {
  ConsoleLines(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([&] { return !CDevice::GetInstance()->IsConnected(); }, 20000));
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 0);
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_TIMESTAMPS_ENABLED), 0);
}

// The trace pins chosen while the demo runs, as a user configures the trace after continuing: the trace
// window reads at every halt, and a semihosting stop is none.
TEST(TimelineDemoSession, SemihostingLeavesTheRunInOrderAndTheLevelsTrue) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_NO_FATAL_FAILURE(StartDemo(dir, 20, false));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Timeline\")")), "");
  ASSERT_NO_FATAL_FAILURE(RunUntilLine(40, false, true));

  // The run is one block, the semihosting stops inside it.
  const U64 n = ITrace_GetAnalysedCount();
  std::map<std::string, std::vector<ITraceCallSegment>> byFunction;
  std::vector<int> open;  // levels of the frames open at the end
  for (int rel = 0; rel <= ITrace_GetTopLevel() - ITrace_GetBaseLevel(); ++rel) {
    ITraceCallSegment s;
    for (I64 i = 0; ITrace_GetRelCallLevelEntry(rel, i, &s) == 0; ++i) {
      byFunction[FunctionName(s.Function)].push_back(s);
      if (s.End == n) open.push_back(rel);
    }
  }
  // The scheduler's loop holds the rest of the run on one level, one segment; below it main, when the trace
  // began before main called it.
  ASSERT_EQ(byFunction["scheduler_run"].size(), 1u);
  const ITraceCallSegment& loop = byFunction["scheduler_run"][0];
  EXPECT_EQ(loop.End, n);
  if (byFunction["main"].empty()) {
    EXPECT_EQ(loop.Level, 0);
    EXPECT_EQ(loop.Start, 0u);
  } else {
    ASSERT_EQ(byFunction["main"].size(), 1u);
    EXPECT_EQ(byFunction["main"][0].Level, 0);
    EXPECT_EQ(byFunction["main"][0].Start, 0u);
    EXPECT_EQ(byFunction["main"][0].End, n);
    EXPECT_EQ(loop.Level, 1);
  }
  // Each semihosting call is a short visit of task_semihost and its trap, on the same levels every time.
  EXPECT_GE(byFunction["task_semihost"].size(), 40u);
  for (const ITraceCallSegment& s : byFunction["task_semihost"]) {
    EXPECT_EQ(s.Level, loop.Level + 1);
    EXPECT_LT(s.End - s.Start, 2000u);
  }
  // The trap: once in each task_semihost, and once for main's banner when that was traced.
  size_t traps = 0;
  for (const ITraceCallSegment& s : byFunction["sh_call"]) {
    if (s.Level == loop.Level + 3) {
      ++traps;
    } else {
      EXPECT_TRUE(s.Level == 2 && !byFunction["main"].empty()) << int(s.Level);
    }
  }
  EXPECT_EQ(traps, byFunction["task_semihost"].size());
  // The frames open at the halt are one chain from the scheduler up: the depth at the end is the depth at the
  // start plus the frames the run left open.
  std::sort(open.begin(), open.end());
  ASSERT_FALSE(open.empty());
  for (size_t i = 0; i < open.size(); ++i) EXPECT_EQ(open[i], int(i));

  StopDemo();
}

// xdotool's wheel: Ctrl held, one notch up (button 4) at a screen position.
bool CtrlWheelUpAt(QPoint global) {
  QProcess p;
  p.start(QStringLiteral("xdotool"),
          {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
           QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("4"),
           QStringLiteral("keyup"), QStringLiteral("ctrl")});
  return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST(TimelineDemoSession, FitWidthAndCtrlWheelAfterThirtySecondsOfTheDemo) {
  MainWindow();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_NO_FATAL_FAILURE(StartDemo(dir, 1000));
  // Line n comes 500 + 1000 n ms into the run: 29 is the last of the first 30 s.
  ASSERT_NO_FATAL_FAILURE(RunUntilLine(29, true));
  CTimelineWindow* timeline = CTimelineWindow::GetInstance();
  TimelineWindowForm& ui = timeline->GetUi();

  // Fit Width from the time-scale box: the view starts at the oldest traced instruction and ends within the
  // fit's ten pixels after the halt.
  ui.comboBoxTimeScale->setCurrentIndex(ui.comboBoxTimeScale->findText(QStringLiteral("Fit Width")));
  const PLOT_VIEW& code = timeline->GetView(TIMELINE_PANE_CODE);
  const I64 oldest = ITrace_PosToTimePs(nullptr, double(ITrace_GetInstCountToNextBlock(0) - 1));
  const I64 halt = ITrace_PosToTimePs(nullptr, -1);
  ASSERT_TRUE(WaitFor([&] { return code.PixelWidth > 1e6 && ui.timelinePainter->isVisible(); }, 120000));
  const I64 pixel = I64(code.PixelWidth) + 1;
  EXPECT_LT(oldest, -I64(1000000000000)) << "more than a second of the run is traced";
  EXPECT_LE(std::llabs(code.DataMin - oldest), pixel);
  EXPECT_LE(std::llabs(code.DataMax - halt), pixel);
  EXPECT_LE(std::llabs(code.ViewportLeft - code.DataMin), pixel);
  EXPECT_GE(code.ViewportRight, code.DataMax);
  EXPECT_LE(code.ViewportRight - code.DataMax, 11 * pixel);

  // The timeline floats; the main window keeps the focus, no pane of the timeline ever had it.
  QDockWidget* dock = nullptr;
  for (QWidget* w = timeline->parentWidget(); w && !dock; w = w->parentWidget())
    dock = qobject_cast<QDockWidget*>(w);
  ASSERT_NE(dock, nullptr);
  dock->setFloating(true);
  dock->resize(1100, 650);
  ASSERT_TRUE(
      WaitFor([&] { return ui.timelinePainter->width() > 600 && ui.timelinePainter->isVisible(); }, 120000));
  MainWindow()->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return MainWindow()->isActiveWindow(); }, 120000));
  ASSERT_FALSE(ui.timelinePainter->hasFocus());
  ASSERT_FALSE(ui.graphPainterData->hasFocus());

  // Ctrl+wheel over the code pane a third of the way in: the scale grows finer and the time under the
  // pointer keeps its column.
  const auto* painter = qobject_cast<CPlotPainter*>(ui.timelinePainter);
  ASSERT_NE(painter, nullptr);
  const QRect plot = painter->GetPlotRect();
  const QPoint local(plot.left() + plot.width() / 3, plot.top() + plot.height() / 2);
  const I64 under = Plot_TimeAt(code, painter->GetDigitWidth(), local.x());
  const double before = code.PixelWidth;
  // The floating dock is placed over the main window, and without a window manager nothing keeps it above
  // the main window just activated: raised, it keeps the pointer without taking the focus.
  dock->raise();
  ASSERT_TRUE(
      WaitFor([&] { return QApplication::widgetAt(painter->mapToGlobal(local)) == painter; }, 120000));
  ASSERT_TRUE(MainWindow()->isActiveWindow());
  ASSERT_TRUE(CtrlWheelUpAt(painter->mapToGlobal(local)));
  ASSERT_TRUE(WaitFor([&] { return code.PixelWidth < before; }, 120000)) << "the wheel zoomed nothing";
  EXPECT_LE(std::llabs(Plot_TimeAt(code, painter->GetDigitWidth(), local.x()) - under),
            I64(code.PixelWidth) + 1);

  dock->setFloating(false);
  StopDemo();
}

}  // namespace timeline_demo_session
