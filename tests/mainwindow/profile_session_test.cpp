// The code profile window in sessions of the wired program. The simulated probe with streaming trace runs
// the demo while the window asks for instruction statistics; after a halt every address of the window's
// statistics ranges holds the fetch and not-executed counts the simulated microcontroller itself kept
// (read through the probe library), and the status text showed a rate while the target ran. The probe
// without streaming trace delivers trace only after halts: every address is counted as often as the trace
// store holds it, and the running time is still the time the target ran, with the rate over it. Opening a
// project of another program file removes the filters; the window's options go through the project's user
// file and come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <vector>

#include "commands/command_registry.h"
#include "core/code_profile.h"
#include "core/core_plugin_host.h"
#include "core/exec_counters.h"
#include "core/trace_store.h"
#include "foundation/app.h"
#include "foundation/chunk_array.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace profile_session {

QString ProfileConsole(const QString& line) { return ConsoleErrorOf(line); }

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

// Every node's statistics as the live refreshes left them equal those of a whole recomputation: the
// intake noted every count it changed. Waits for the refresh that follows the last counts first.
void ExpectRefreshedStatsComplete(CCodeProfileWindow* window) {
  ASSERT_TRUE(WaitFor(
      [] { return CCodeProfileWindow::LiveState().LastTotalCount == CodeProfile_GetTotalCount(); }, 120000));
  CCodeProfileDataModel* model = window->GetDataModel();
  std::vector<U64> values;
  const auto collect = [&](std::vector<U64>& out) {
    std::function<void(CCodeProfileNode&)> walk = [&](CCodeProfileNode& n) {
      for (const CODE_PROFILE_STATS& s : n.Stats)
        out.insert(out.end(), {s.FetchCount, s.ExecCount, s.CoveredInstCount, s.PartialInstCount,
                               s.CoveredLineCount, s.PartialLineCount, s.RunCount});
      for (int i = 0; i < n.ChildCount(); ++i) walk(n.Child(i));
    };
    walk(model->GetRoot());
  };
  collect(values);
  const float references[] = {model->GetLoadReference(), model->GetInstReference(), model->GetSrcReference()};
  model->RecomputeStats();
  std::vector<U64> whole;
  collect(whole);
  ASSERT_EQ(values.size(), whole.size());
  size_t differing = 0;
  for (size_t i = 0; i < values.size(); ++i) differing += values[i] != whole[i];
  EXPECT_EQ(differing, 0u) << "of " << values.size() << " values";
  EXPECT_EQ(references[0], model->GetLoadReference());
  EXPECT_EQ(references[1], model->GetInstReference());
  EXPECT_EQ(references[2], model->GetSrcReference());
  EXPECT_GT(model->GetRoot().Stats[0].FetchCount, 0u);
}

// The start in CM_DOWNLOAD_RESET and RM_BREAK_AT_SYMBOL is over: the target stopped at the symbol, nothing
// is queued or undelivered. It halts at reset first, before the run to the symbol: a continue given then
// is lost and the target stays at the symbol.
bool StartDone() {
  CDevice* device = CDevice::GetInstance();
  return device->IsConnected() && device->IsHaltedFlag() && device->IsSimpleTraceStarted() &&
         App_GetSysVarValue(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0) == 1 &&
         App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, 0) == 1 && device->FindQueuedJob(JT_ANY, 4, 0) < 0 &&
         TargetToGUI_PendingCount() == 0;
}

// A project of the simulated Cortex-M4 with the program file and the lines given.
QString WriteProject(const QTemporaryDir& dir, const char* name, const char* elf,
                     const QString& extra = QString()) {
  return WriteSimProject(dir, QLatin1String(name),
                         QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(elf), extra);
}

// Opens the project and waits until its program file is open. The main window is on screen first: its
// windows hear of projects and program files from its first showing on.
bool OpenProject(const QString& path, const char* elf) {
  MainWindow()->show();
  if (!WaitFor([&] { return MainWindow()->isVisible(); }, 120000)) return false;
  return OpenProjectFile(path, QLatin1String(elf));
}

// The code profile window's dock shown and raised; its tree is built once it is on screen.
bool ShowProfileWindow() {
  CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
  MainWindow()->show();
  if (!WaitFor([&] { return MainWindow()->isVisible(); }, 120000)) return false;
  QDockWidget* dock = qobject_cast<QDockWidget*>(window->parentWidget());
  if (!dock) dock = window->GetDock();
  if (!dock) return false;
  dock->setVisible(true);
  dock->raise();
  return WaitFor([&] { return window->IsVisible() && !window->IsEmpty(); }, 120000);
}

// The run counts of the profile's source lines of one address range (by the line's first address) and of
// the instructions. A line of several ranges counts the runs of each (ExpectLineCountsOverObjdumpRanges).
void CollectRunCounts(const CCodeProfileNode& node, QHash<U64, U64>* lines, QHash<U64, U64>* insts) {
  if (node.Kind == CPN_SRC_LINE && node.AddrRanges.size() == 1)
    lines->insert(node.AddrRanges.first().first, node.Stats[0].RunCount);
  if (node.Kind == CPN_INST) insts->insert(node.Start, node.Stats[0].RunCount);
  for (int i = 0; i < node.ChildCount(); ++i) CollectRunCounts(node.Child(i), lines, insts);
}

// Each visible gutter row that the profile counts shows the profile's count; some of them are not 0.
void ExpectGutterCounts(const CSideBar* bar, const QHash<U64, U64>& counts, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(bar->GetExecCountsVisible());
  int compared = 0;
  U64 hottest = 0;
  for (auto it = bar->GetRowRanges().constBegin(); it != bar->GetRowRanges().constEnd(); ++it) {
    const auto found = counts.constFind(it.value().first);
    if (found == counts.constEnd()) continue;
    EXPECT_EQ(bar->GetRowExecCount(it.key()), found.value()) << std::hex << it.value().first;
    hottest = std::max(hottest, found.value());
    ++compared;
  }
  EXPECT_GE(compared, 3);
  EXPECT_GT(hottest, 0u);
}

// The count beside each source line on screen sums the executions of the first instruction of every address
// range that objdump -dl gives the line (session_expected.sh): a loop condition has a range where the loop
// is entered and one at its end, which runs once a round. The tooltip's counts are the same sums.
void ExpectLineCountsOverObjdumpRanges(CSourceWindow* source) {
  QMultiHash<int, U64> ranges;
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/demo_cm4.line_ranges.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 2) ranges.insert(fields[0].toInt(), fields[1].trimmed().toULongLong(nullptr, 16));
  }
  const CSideBar* bar = source->GetSideBar();
  CSourceEditor* editor = source->GetEditor();
  const int top = editor->GetFirstVisibleRow();
  QSet<int> severalRanges;
  for (auto it = bar->GetRowRanges().constBegin(); it != bar->GetRowRanges().constEnd(); ++it) {
    const SRC_EDIT_ROW* row = editor->GetRow(top + it.key());
    if (!row || !row->IsSource || !ranges.contains(row->Line)) continue;
    U64 fetched = 0, executed = 0;
    for (U64 start : ranges.values(row->Line)) {
      const U64 f = CounterTable_Get(CodeProfileFetchCounts, start);
      const U64 n = CounterTable_Get(CodeProfileAltExecCounts, start);
      fetched += f;
      executed += f > n ? f - n : 0;
    }
    EXPECT_EQ(bar->GetRowExecCount(it.key()), executed) << "line " << row->Line;
    EXPECT_EQ(bar->GetRowFetchCount(it.key()), fetched) << "line " << row->Line;
    if (ranges.count(row->Line) > 1 && executed > 0) severalRanges.insert(row->Line);
  }
  // demo_sinf's two reduction loops.
  EXPECT_TRUE(severalRanges.contains(71) && severalRanges.contains(73)) << severalRanges.size();
}

TEST(ProfileSession, StreamedStatisticsEqualTheSimulatorsCounters) {
  CMainWindow* main = MainWindow();
  CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
  QTemporaryDir dir;
  const QString path = WriteProject(dir, "profile.cvproj", "demo_cm4.elf");
  ASSERT_FALSE(path.isEmpty());
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  QDockWidget* dock = qobject_cast<QDockWidget*>(window->parentWidget());
  if (!dock) dock = window->GetDock();
  ASSERT_NE(dock, nullptr);
  dock->setVisible(true);
  dock->raise();
  ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path), 0);
  ASSERT_TRUE(WaitFor(
      [&] { return window->IsVisible() && !window->GetDataModel()->GetStatsRanges().isEmpty(); }, 120000));
  // Trace pins on a probe with streaming trace: the counts come from the statistics reads.
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 1);
  ProfileConsole(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ProfileConsole(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ASSERT_EQ(ProfileConsole(QStringLiteral("Debug.Start()")).toStdString(), "");
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor(StartDone, 120000));
  ASSERT_TRUE(device->GetHWCapabilityFlag(DEVICE_HW_CAP_STREAMING_TRACE) != 0);
  {
    // Without the demo's periodic semihosting output, whose requests would halt the run early.
    QMutexLocker pause(device->GetApiLock());
    const U32 zero = 0;
    ASSERT_GE(QUORIX_WriteMemEx_64(DemoSymbol("demo_semihost_period_ms"), 4, &zero, 0), 0);
  }

  // Running, the refreshes measure the running time: the status text shows a rate. The run lasts until the
  // streamed counts have reached demo_sinf, whose code the gutters are compared on below: on a busy machine
  // the first rate can come before the demo has called it.
  const U64 sinf = DemoSymbol("demo_sinf");
  ASSERT_NE(sinf, ~0ull);
  ProfileConsole(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor(
      [&] {
        return !device->IsHaltedFlag() && !window->GetStatusText().endsWith(QStringLiteral(" (0/s)")) &&
               CounterTable_Get(CodeProfileFetchCounts, sinf & ~1ull) > 0;
      },
      120000))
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
  ExpectRefreshedStatsComplete(window);

  // The execution counters beside the code equal the profile's run counts, on the demo's hottest code.
  window->GetDataModel()->LoadAllChildren(QModelIndex());
  QHash<U64, U64> lineRuns, instRuns;
  CollectRunCounts(window->GetDataModel()->GetRoot(), &lineRuns, &instRuns);
  ASSERT_EQ(ProfileConsole(QStringLiteral("Show.Source(\"demo_sinf\")")).toStdString(), "");
  CSourceWindow* source = CSourceWindow::GetInstance();
  if (!source->GetSideBar()->GetExecCountsVisible()) window->GetAction("actionCPShowInSource")->trigger();
  ASSERT_TRUE(WaitFor([&] { return source->GetSideBar()->GetExecCountsVisible(); }));
  ExpectGutterCounts(source->GetSideBar(), lineRuns, "source");
  ExpectLineCountsOverObjdumpRanges(source);

  CDisassemblyWindow* dasm = CDisassemblyWindow::GetInstance();
  QDockWidget* dasmDock = qobject_cast<QDockWidget*>(dasm->parentWidget());
  if (!dasmDock) dasmDock = dasm->GetDock();
  ASSERT_NE(dasmDock, nullptr);
  dasmDock->setVisible(true);
  dasmDock->raise();
  ASSERT_EQ(ProfileConsole(QStringLiteral("Show.Disassembly(\"demo_sinf\")")).toStdString(), "");
  ASSERT_TRUE(WaitFor([&] { return dasm->IsVisible() && !dasm->IsEmpty(); }));
  main->activateWindow();
  dasm->GetCanvas()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return dasm->GetCanvas()->hasFocus(); }));
  auto* dasmBar = qobject_cast<CSideBar*>(dasm->GetSideBar());
  ASSERT_NE(dasmBar, nullptr);
  EXPECT_FALSE(dasmBar->GetExecCountsVisible());
  QTest::keyClick(dasm->GetCanvas(), Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return dasmBar->GetExecCountsVisible(); }));
  EXPECT_TRUE(dasm->GetAction("actionAsmShowCodeProfile")->isChecked());
  ExpectGutterCounts(dasmBar, instRuns, "disassembly");
  // The context menu's entry switches it off again.
  dasm->GetAction("actionAsmShowCodeProfile")->trigger();
  EXPECT_FALSE(dasmBar->GetExecCountsVisible());
  window->GetAction("actionCPShowInSource")->trigger();
  EXPECT_FALSE(source->GetSideBar()->GetExecCountsVisible());

  ProfileConsole(QStringLiteral("Break.ClearAll()"));
  ProfileConsole(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([&] { return !device->IsConnected(); }, 120000));
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 0);
}

// Halt-only trace: the probe without streaming trace hands over the trace after each halt, and the trace
// window's reads are the code profile's only counts; through the trace pins and the trace buffer.
class HaltOnlyProfileSession : public ::testing::TestWithParam<I64> {};

// The trace reads completed since the last halt. The window's own count of empty reads still holds the
// previous halt's until the first read after the next one, so it cannot tell that the reads are over.
class HaltReads : public CDeviceEventListener {
 public:
  void OnDeviceHaltDone(U64, HALT_REASONS) override {
    ++halts;
    counts.clear();
  }
  void OnDeviceReadInstTraceDone(U32, I64 count, U64, U64, U64*, QUORIX_STRACE_TIMESTAMP_INFO*,
                                 I64) override {
    counts.append(count);
  }
  // Data came after the last halt, and the last three reads brought nothing.
  bool Ended() const {
    const qsizetype n = counts.size();
    return n >= 4 && counts[n - 1] == 0 && counts[n - 2] == 0 && counts[n - 3] == 0 &&
           std::any_of(counts.begin(), counts.end(), [](I64 c) { return c > 0; });
  }
  QList<I64> counts;
  int halts = 0;
};

TEST_P(HaltOnlyProfileSession, TraceCountsEqualTheTraceStore) {
  MainWindow();
  CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
  QTemporaryDir dir;
  const QString path = WriteProject(dir, "base.cvproj", "demo_cm4.elf",
                                    QStringLiteral("  Project.SetHostIF (\"USB\", \"600100200\");\n"));
  ASSERT_TRUE(OpenProject(path, "demo_cm4.elf"));
  ASSERT_TRUE(ShowProfileWindow());
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), GetParam());
  window->GetAction("actionProfileReset")->trigger();
  // The store may hold an earlier session's trace; this session's entries are the newest ones.
  const I64 earlier = static_cast<I64>(ITrace_GetLength());
  HaltReads reads;
  ProfileConsole(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ProfileConsole(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ASSERT_EQ(ProfileConsole(QStringLiteral("Debug.Start()")).toStdString(), "");
  CDevice* device = CDevice::GetInstance();
  // Settled: the reads after the halt ended with three empty ones, and nothing is on its way.
  const auto settled = [&] {
    return device->IsConnected() && device->IsHaltedFlag() && device->IsSimpleTraceStarted() &&
           TargetToGUI_PendingCount() == 0 && reads.Ended() &&
           CCodeProfileWindow::LiveState().EmptyReadCount > 2 && !window->IsUpdating();
  };
  ASSERT_TRUE(WaitFor([&] { return StartDone() && settled(); }, 60000))
      << "empty reads " << CCodeProfileWindow::LiveState().EmptyReadCount;
  ASSERT_EQ(device->GetHWCapabilityFlag(DEVICE_HW_CAP_STREAMING_TRACE), 0u);
  {
    QMutexLocker pause(device->GetApiLock());
    const U32 zero = 0;
    ASSERT_GE(QUORIX_WriteMemEx_64(DemoSymbol("demo_semihost_period_ms"), 4, &zero, 0), 0);
  }
  ASSERT_EQ(ProfileConsole(QStringLiteral("Break.Set(ring_put)")).toStdString(), "");
  const int halts = reads.halts;
  ProfileConsole(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([&] { return reads.halts > halts && settled(); }, 60000))
      << "empty reads " << CCodeProfileWindow::LiveState().EmptyReadCount;

  // Every address as often as the trace store holds it; nothing else was counted.
  const I64 stored = static_cast<I64>(ITrace_GetLength()) - earlier;
  ASSERT_GT(stored, 0);
  QHash<U64, U64> occurrences;
  for (I64 i = 0; i < stored; ++i) ++occurrences[ChunkArray_GetU64(&ITraceEntries, i)];
  for (auto it = occurrences.constBegin(); it != occurrences.constEnd(); ++it)
    EXPECT_EQ(CounterTable_Get(CodeProfileFetchCounts, it.key()), it.value()) << std::hex << it.key();
  EXPECT_EQ(CodeProfile_GetTotalCount(), static_cast<U64>(stored));
  EXPECT_GT(occurrences.size(), 20);
  // The running time is the time the target ran, also where the counts came only after the halts.
  WaitFor([&] { return CCodeProfileWindow::LiveState().LastTotalCount == CodeProfile_GetTotalCount(); },
          120000);
  EXPECT_TRUE(window->GetStatusText().startsWith(
      QStringLiteral("Code Profile Instruction Count: %1 in ")
          .arg(Util_FormatUInt64Grouped(static_cast<U64>(stored), true, false))))
      << window->GetStatusText().toStdString();
  EXPECT_GT(CCodeProfileWindow::GetRunningTimeMs(), 0u);
  ExpectRefreshedStatsComplete(window);

  // A longer run, halted by the user: its running time and the rate of the counts over it.
  const U64 before = CCodeProfileWindow::GetRunningTimeMs();
  ProfileConsole(QStringLiteral("Break.ClearAll()"));
  ProfileConsole(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([&] { return CCodeProfileWindow::GetRunningTimeMs() >= before + 1000; }, 120000));
  const int haltsBefore = reads.halts;
  ProfileConsole(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor([&] { return reads.halts > haltsBefore && settled(); }, 120000));
  WaitFor([&] { return CCodeProfileWindow::LiveState().LastTotalCount == CodeProfile_GetTotalCount(); },
          120000);
  static const QRegularExpression status(
      QStringLiteral("^Code Profile Instruction Count: (.+) in (.+)s \\((.+)/s\\)$"));
  const QRegularExpressionMatch m = status.match(window->GetStatusText());
  ASSERT_TRUE(m.hasMatch()) << window->GetStatusText().toStdString();
  const auto number = [](QString text) {
    return text.remove(QRegularExpression(QStringLiteral("[^0-9.]"))).toDouble();
  };
  EXPECT_GE(number(m.captured(2)), 1.0) << window->GetStatusText().toStdString();
  EXPECT_GT(number(m.captured(3)), 0.0) << window->GetStatusText().toStdString();
  EXPECT_NEAR(number(m.captured(3)), number(m.captured(1)) / number(m.captured(2)),
              number(m.captured(3)) * 1e-3 + 1)
      << window->GetStatusText().toStdString();

  // The empty-window texts while connected, where the probe supports both trace sources.
  struct EMPTY_ROW {
    DEBUG_STATES State;
    I64 Source;
    const char* Text;
    const char* Button;
  };
  const EMPTY_ROW rows[] = {
      {DEBUG_STATE_NOT_CONNECTED, 1, "no symbols", ""},
      {DEBUG_STATE_HALTED, 0, "Instruction trace disabled", "Configure Trace"},
      {DEBUG_STATE_RUNNING, 3, "Instruction trace disabled", "Configure Trace"},
      {DEBUG_STATE_HALTED, 1, "No data", ""},
      {DEBUG_STATE_HALTED, 2, "No data", ""},
      {DEBUG_STATE_RUNNING, 2, "no symbols", ""},
  };
  for (const EMPTY_ROW& r : rows) {
    SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), r.Source);
    EXPECT_EQ(window->GetEmptyWindowText(r.State), QLatin1String(r.Text)) << r.State << " " << r.Source;
    EXPECT_EQ(window->GetEmptyWindowButtonText(r.State), QLatin1String(r.Button))
        << r.State << " " << r.Source;
  }

  ProfileConsole(QStringLiteral("Break.ClearAll()"));
  ProfileConsole(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([&] { return !device->IsConnected(); }, 120000));
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 0);
}

INSTANTIATE_TEST_SUITE_P(TraceSources, HaltOnlyProfileSession, ::testing::Values(1, 2));

TEST(ProfileSession, AnotherProgramFileRemovesTheFilters) {
  MainWindow();
  CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
  QTemporaryDir dir;
  ASSERT_TRUE(OpenProject(WriteProject(dir, "first.cvproj", "demo_cm4.elf"), "demo_cm4.elf"));
  ASSERT_TRUE(ShowProfileWindow());
  ASSERT_EQ(ProfileConsole(QStringLiteral("Profile.Exclude(\"main\")")).toStdString(), "");
  const CCodeProfileDataModel* model = window->GetDataModel();
  ASSERT_EQ(model->GetFilterSet(1).Filters.size(), 1);
  EXPECT_FALSE(model->GetFilterSet(1).ExcludedIds.isEmpty());
  const auto excludesMain = [] {
    return CCodeProfileWindow::GetFilterHistory().contains(QStringLiteral("Profile.Exclude (\"main\");"));
  };
  EXPECT_TRUE(excludesMain()) << CCodeProfileWindow::GetFilterHistory().join(QLatin1Char('\n')).toStdString();

  // Another project of the same program keeps them.
  ASSERT_TRUE(OpenProject(WriteProject(dir, "same.cvproj", "demo_cm4.elf"), "demo_cm4.elf"));
  ASSERT_TRUE(ShowProfileWindow());
  EXPECT_EQ(model->GetFilterSet(1).Filters.size(), 1);
  EXPECT_TRUE(excludesMain());

  // A project of another program file removes them.
  ASSERT_TRUE(OpenProject(WriteProject(dir, "other.cvproj", "cm4_o0.elf"), "cm4_o0.elf"));
  ASSERT_TRUE(ShowProfileWindow());
  EXPECT_TRUE(model->GetFilterSet(1).Filters.isEmpty());
  EXPECT_TRUE(model->GetFilterSet(1).ExcludedIds.isEmpty());
  EXPECT_FALSE(excludesMain());
}

// Hidden when a register file is added (which asks every window to fill, as an open does, and a large
// program's tree and trailing NOPs take seconds), the window builds nothing, while the statistics are still
// asked for over the program's ranges. A filter command then builds it first, so that the trailing NOPs are
// excluded before the command's own filter, as when the window was built at the open; shown, it builds
// itself.
TEST(ProfileSession, AHiddenWindowBuildsItsTreeWhenAFilterCommandNeedsItOrWhenShown) {
  MainWindow();
  CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
  QTemporaryDir dir;
  ASSERT_TRUE(OpenProject(WriteProject(dir, "nops.cvproj", "cm4_nops.elf"), "cm4_nops.elf"));
  if (window->IsOpen()) {
    ASSERT_EQ(ProfileConsole(QStringLiteral("Window.Close(\"Code Profile\")")).toStdString(), "");
  }
  CCodeProfileWindow::RemoveAllFilters();
  ASSERT_TRUE(WaitFor([window] { return !window->IsVisible(); }, 120000));
  // The register file added asks every window to fill, as an open does.
  const PROJECT_HOOKS& hooks = Project_GetHooks();
  ASSERT_TRUE(hooks.GetCpuRegisterFilePath);
  const QString registers = hooks.GetCpuRegisterFilePath(CorePlugin_GetCurrentCoreId());
  ASSERT_FALSE(registers.isEmpty());
  const QString addRegisters = QStringLiteral("Project.AddSvdFile(\"%1\")").arg(registers);
  ASSERT_EQ(ProfileConsole(addRegisters).toStdString(), "");
  CCodeProfileDataModel* model = window->GetDataModel();
  EXPECT_TRUE(window->IsEmpty()) << "built while hidden";
  EXPECT_FALSE(model->GetStatsRanges().isEmpty());

  const QList<U64> nops = window->CollectTrailingNops();
  ASSERT_GE(nops.size(), 4);
  ASSERT_EQ(ProfileConsole(QStringLiteral("Coverage.Exclude(\"main\")")).toStdString(), "");
  EXPECT_FALSE(window->IsEmpty());
  const QStringList history = CCodeProfileWindow::GetFilterHistory();
  ASSERT_EQ(history.size(), nops.size() + 1) << history.join(u'\n').toStdString();
  EXPECT_EQ(history.last(), QStringLiteral("Coverage.Exclude (\"main\");"));
  for (U64 a : nops) EXPECT_EQ(CCodeProfileDataModel::IsInstExcludedFromCoverage(a), 1) << std::hex << a;

  ASSERT_EQ(ProfileConsole(addRegisters).toStdString(), "");
  EXPECT_TRUE(window->IsEmpty());
  ASSERT_TRUE(ShowProfileWindow());
  for (U64 a : nops) EXPECT_EQ(CCodeProfileDataModel::IsInstExcludedFromCoverage(a), 1) << std::hex << a;
  // The counter store's question what the filters exclude builds it too.
  ASSERT_EQ(ProfileConsole(QStringLiteral("Window.Close(\"Code Profile\")")).toStdString(), "");
  ASSERT_TRUE(WaitFor([window] { return !window->IsVisible(); }, 120000));
  ASSERT_EQ(ProfileConsole(addRegisters).toStdString(), "");
  EXPECT_TRUE(window->IsEmpty());
  EXPECT_EQ(CCodeProfileDataModel::IsInstExcludedFromCoverage(nops.first()), 1);
  EXPECT_FALSE(window->IsEmpty());
}

// The three options are written to the project's user file as the window's line and read back from it.
TEST(ProfileSession, OptionsGoThroughTheProjectsUserFile) {
  MainWindow();
  CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
  QTemporaryDir dir;
  const QString project = WriteProject(dir, "options.cvproj", "demo_cm4.elf");
  ASSERT_TRUE(OpenProject(project, "demo_cm4.elf"));
  ASSERT_TRUE(ShowProfileWindow());
  CCodeProfileDataModel* model = window->GetDataModel();
  const char* const names[] = {"actionCPGroupBySrcFile", "actionCPSortWithFilter",
                               "actionCPParentRelativeLoad"};
  const U32 flags[] = {CCodeProfileDataModel::OPTION_GROUP_BY_FILES,
                       CCodeProfileDataModel::OPTION_SORT_RESPECTS_FILTERS,
                       CCodeProfileDataModel::OPTION_PARENT_RELATIVE_LOAD};
  const auto state = [&] {
    QList<bool> on;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(window->GetAction(names[i])->isChecked(), (model->GetOptions() & flags[i]) != 0) << names[i];
      on << window->GetAction(names[i])->isChecked();
    }
    return on;
  };
  const QList<bool> before = state();
  // Each option flipped by its action, as the user does.
  for (const char* name : names) window->GetAction(name)->trigger();
  const QList<bool> saved = state();
  for (int i = 0; i < 3; ++i) EXPECT_NE(saved[i], before[i]) << names[i];

  const QString userPath = CProject::GetUserFilePath(project);
  const QString line = window->GetUserConfigStr(CUserFile(userPath));
  ASSERT_EQ(CUserFile::Write(userPath, {line}), 0);
  const QStringList written = CUserFile(userPath).GetLines();
  ASSERT_EQ(written.size(), 1);
  const char* const keys[] = {"GroupByFiles", "SortRespectsFilters", "ParentRelativeLoad"};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(
        written[0].contains(QStringLiteral("%1=%2").arg(QLatin1String(keys[i])).arg(saved[i] ? 1 : 0)))
        << written[0].toStdString();

  // Flipped back, then the file restores what was saved; the grouping rebuilds the tree.
  for (const char* name : names) window->GetAction(name)->trigger();
  EXPECT_EQ(state(), before);
  window->ConfigureUser(CUserFile(userPath));
  EXPECT_EQ(state(), saved);
  const bool grouped = saved[0];
  CCodeProfileNode& root = model->GetRoot();
  ASSERT_GT(root.ChildCount(), 0);
  EXPECT_EQ(root.Child(0).Kind == CPN_SRC_FILE || root.Child(0).Kind == CPN_NO_SOURCE, grouped);

  // Back to the defaults for the tests that follow.
  for (int i = 0; i < 3; ++i)
    if (window->GetAction(names[i])->isChecked() != before[i]) window->GetAction(names[i])->trigger();
}

}  // namespace profile_session
