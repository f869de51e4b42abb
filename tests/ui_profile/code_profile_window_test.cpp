// The code profile window as the user and the probe reach it: check boxes and actions that run filter
// commands through the command table (echoed by the console), action texts and states, the status and
// empty-window texts, the user settings, and the live intake fed with synthetic job completions.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <vector>

#include "code_profile_test_support.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/profile/code_profile_window.h"

namespace {

using namespace code_profile_test;

// Drives the code profile window against a fixture program and checks what comes out at its edges:
// filter sets, command history, action states, status text and counter tables. OpenWindow opens
// the program, replaces the base fixture's model with the window's own and leaves the filters
// empty; a test then acts through the window, the command table or a synthetic probe completion
// and reads the result back through the model or the global tables. The filter history and the
// live state are reached through static calls, so tests set the values they depend on first.
// Teardown takes the window apart before the tables and the symbol store it reads.
class CodeProfileWindowTest : public CodeProfileModelTest {
 protected:
  // A skip or a failed assertion in Open returns from Open alone, so the caller carries on. That
  // is why this method tests opened, and why each test tests it again after calling here.
  void OpenWindow(const char* elf) {
    Open(elf);
    if (!opened) return;
    // The window's model must be the first one: the static operations and the hooks act on it.
    model.reset();
    window = CCodeProfileWindow::GetInstance();
    window->Init();
    window->EnsureInitialized();
    m = window->GetDataModel();
    // This has to follow the initialisation, which excludes the trailing NOPs itself. Clearing
    // earlier would leave those exclusions in the sets and tests would not start from empty
    // filters.
    CCodeProfileWindow::RemoveAllFilters();
    window->UpdateActions();
    CCommandConsole::GetInstance()->AddCommandListener(window);
  }
  // Window is null when the program did not open, and then the base teardown alone runs. Otherwise
  // the order matters: the console must drop its pointer before the window is deleted, the filters
  // are removed while the window's model still exists, and the base class destroys the counter
  // tables and closes the symbol store last.
  void TearDown() override {
    if (window) {
      CCommandConsole::GetInstance()->RemoveCommandListener(window);
      CCodeProfileWindow::RemoveAllFilters();
      delete window;
    }
    CodeProfileModelTest::TearDown();
  }
  // Searches the top level of the tree only, by filter text, and returns the column 0 index.
  // Callers move to a check box with siblingAtColumn. Without a match the index is invalid, so
  // assert on it before passing it to NodeOf.
  QModelIndex Row(const QString& filterText) {
    for (int row = 0; row < m->rowCount(); ++row)
      if (m->NodeOf(m->index(row, 0)).GetFilterText() == filterText) return m->index(row, 0);
    return QModelIndex();
  }
  // Takes an index of the data model. The tree view works on mapped indexes, so the index is
  // converted before it becomes the current one. The actions are then updated by hand, so that
  // their texts can be checked at once.
  void MakeCurrent(const QModelIndex& source) {
    window->GetTreeView()->setCurrentIndex(window->MapFromSourceIndex(source));
    window->UpdateActions();
  }

  // Owned by the fixture once set: TearDown deletes it and uses null to mean that there is nothing
  // to take apart.
  CCodeProfileWindow* window = nullptr;
  // Borrowed from the window and valid only as long as the window is.
  CCodeProfileDataModel* m = nullptr;
};

TEST_F(CodeProfileWindowTest, CheckBoxesRunAndEchoTheFilterCommands) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  // The spy records from here on, so lines printed while the window was being set up are not among
  // those searched below.
  QSignalSpy printed(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted);
  const QModelIndex main = Row(QStringLiteral("main"));
  ASSERT_TRUE(main.isValid());
  // Column 5 acts on filter set 1 through the Profile commands, column 2 on set 2 through the
  // Coverage commands. Each setData must change its own set and leave one command behind.
  EXPECT_TRUE(m->setData(main.siblingAtColumn(5), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(m->IsExcluded(m->NodeOf(main), 1));
  EXPECT_TRUE(m->setData(main.siblingAtColumn(2), Qt::Checked, Qt::CheckStateRole))
      << "the value is not used";
  EXPECT_TRUE(m->IsExcluded(m->NodeOf(main), 2));
  EXPECT_TRUE(m->setData(main.siblingAtColumn(2), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(m->IsExcluded(m->NodeOf(main), 2));
  QStringList lines;
  for (const QList<QVariant>& args : printed) lines << args[0].toString();
  const QString text = lines.join(QLatin1Char('\n'));
  EXPECT_TRUE(text.contains(QStringLiteral("Profile.Exclude (\"main\");"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Coverage.Exclude (\"main\");"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Coverage.Include (\"main\");"))) << text.toStdString();
  const QStringList history = CCodeProfileWindow::GetFilterHistory();
  // Asserted before the slice below, whose start would be negative with fewer than three entries.
  // Comparing the tail also checks the order of the commands, which the text searches above do
  // not.
  ASSERT_GE(history.size(), 3);
  EXPECT_EQ(history.mid(history.size() - 3), (QStringList{QStringLiteral("Profile.Exclude (\"main\");"),
                                                          QStringLiteral("Coverage.Exclude (\"main\");"),
                                                          QStringLiteral("Coverage.Include (\"main\");")}));
}

TEST_F(CodeProfileWindowTest, ActionTextsAndStatesFollowTheCurrentItem) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  QAction* toggle = window->GetAction("actionCPToggleFilters");
  QAction* fromLoad = window->GetAction("actionCPExcludeFromLoad");
  QAction* fromCov = window->GetAction("actionCPExcludeFromCov");
  const int profileInclude = CmdTable_FindCommandId(QStringLiteral("Profile.Include"));
  const int coverageInclude = CmdTable_FindCommandId(QStringLiteral("Coverage.Include"));
  // With the trailing NOPs excluded the sets are not empty; Remove All Filters empties them.
  window->OnActionRemoveAllFiltersTriggered();
  EXPECT_FALSE(CmdTable_IsCommandAvailable(profileInclude));
  EXPECT_FALSE(CmdTable_IsCommandAvailable(coverageInclude));
  EXPECT_FALSE(window->GetAction("actionProfileInclude")->isEnabled()) << "greyed";
  EXPECT_FALSE(window->GetAction("actionCoverageInclude")->isEnabled());
  EXPECT_EQ(CmdTable_TriggerCommand(profileInclude), -1) << "refused while nothing is excluded";

  const QModelIndex main = Row(QStringLiteral("main"));
  MakeCurrent(main);
  EXPECT_EQ(toggle->text(), QStringLiteral("E&xclude from Load && Code Coverage"));
  // Puts main into set 1 alone, the mixed case. The toggle still offers to exclude, because one of
  // the two sets lacks the item; it offers to include only when both hold it.
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Profile.Exclude")), QStringLiteral("main"));
  window->UpdateActions();
  EXPECT_TRUE(fromLoad->isChecked());
  EXPECT_FALSE(fromCov->isChecked());
  EXPECT_EQ(toggle->text(), QStringLiteral("E&xclude from Load && Code Coverage"));
  EXPECT_TRUE(window->GetAction("actionProfileInclude")->isEnabled());
  // From the mixed state the first trigger adds set 2, and the second takes main out of both sets.
  // The text is read without a call to UpdateActions in between, so the trigger itself has to
  // refresh it.
  toggle->trigger();
  EXPECT_TRUE(m->IsExcluded(m->NodeOf(main), 2)) << "the toggle adds the missing set";
  EXPECT_EQ(toggle->text(), QStringLiteral("&Include in Load && Code Coverage"));
  toggle->trigger();
  EXPECT_FALSE(m->IsExcluded(m->NodeOf(main), 1));
  EXPECT_FALSE(m->IsExcluded(m->NodeOf(main), 2));

  // Unchecking Excluded From Code Coverage includes the item; a state that agrees runs nothing.
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Coverage.Exclude")), QStringLiteral("main"));
  window->UpdateActions();
  const int before = CCodeProfileWindow::GetFilterHistory().size();
  // Triggering a checkable action flips its check mark before the slot runs, so the slot sees
  // unchecked against an excluded item and runs one Include. The direct slot call further down
  // flips nothing: unchecked and not excluded agree, and the history stays at before + 1.
  fromCov->trigger();
  EXPECT_FALSE(m->IsExcluded(m->NodeOf(main), 2));
  EXPECT_EQ(CCodeProfileWindow::GetFilterHistory().last(), QStringLiteral("Coverage.Include (\"main\");"));
  window->OnActionExcludeFromCovTriggered();
  EXPECT_EQ(CCodeProfileWindow::GetFilterHistory().size(), before + 1) << "state and set agree";
}

TEST_F(CodeProfileWindowTest, StatusTextByCountAndRunningTime) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  // Formats 1000 and takes its second character, which is the grouping separator in use. The
  // expected texts are written with commas and converted, so the test does not depend on the
  // locale.
  const QString sep = Util_FormatUInt64Grouped(1000, true, false).mid(1, 1);
  struct ROW {
    U64 count, ms;
    const char* text;
  };
  // The time is cut to tenths of a second and the rate is worked out from the cut value. 150 ms
  // becomes 0.1 s, so 500 instructions give 5,000/s and not 3,333/s; 99 ms becomes 0, for which
  // the rate is 0. 1,234,567 in 2.5 s is 493,826.8, shown without its fraction.
  const ROW rows[] = {
      {0, 0, "Code Profile Instruction Count: 0 in 0s (0/s)"},
      {500, 99, "Code Profile Instruction Count: 500 in 0s (0/s)"},
      {500, 150, "Code Profile Instruction Count: 500 in 0.1s (5,000/s)"},
      {1234567, 2500, "Code Profile Instruction Count: 1,234,567 in 2.5s (493,826/s)"},
  };
  for (const ROW& r : rows) {
    CodeProfile_ResetCounters();
    SetTotal(r.count);
    CCodeProfileWindow::LiveState().AccumulatedRunMs = r.ms;
    QString expected = QString::fromLatin1(r.text);
    expected.replace(QLatin1Char(','), sep);
    EXPECT_EQ(window->GetStatusText(), expected) << r.text;
  }
  // The live state is reached through a static call rather than through this window, so the
  // running time is put back to zero for whatever runs next.
  CCodeProfileWindow::LiveState().AccumulatedRunMs = 0;
}

TEST_F(CodeProfileWindowTest, UserSettingsSetTheOptionsAndRunTheirSlots) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  QAction* group = window->GetAction("actionCPGroupBySrcFile");
  struct ROW {
    const char* key;
    const char* value;
    U32 flag;
    bool checked;
  };
  // The rows build on each other: a flag is switched on before a later row with the same key
  // switches it off. Any non-zero number counts as on and reads back as "1", so "2" does not
  // survive as written. Text that is no number switches the option off, yet SetUserSetting still
  // returns true.
  const ROW rows[] = {
      {"GroupByFiles", "2", CCodeProfileDataModel::OPTION_GROUP_BY_FILES, true},
      {"GroupByFiles", "abc", CCodeProfileDataModel::OPTION_GROUP_BY_FILES, false},
      {"SortRespectsFilters", "1", CCodeProfileDataModel::OPTION_SORT_RESPECTS_FILTERS, true},
      {"ParentRelativeLoad", "1", CCodeProfileDataModel::OPTION_PARENT_RELATIVE_LOAD, true},
      {"SortRespectsFilters", "0", CCodeProfileDataModel::OPTION_SORT_RESPECTS_FILTERS, false},
  };
  for (const ROW& r : rows) {
    EXPECT_TRUE(window->SetUserSetting(QLatin1String(r.key), QLatin1String(r.value)));
    EXPECT_EQ((m->GetOptions() & r.flag) != 0, r.checked) << r.key << "=" << r.value;
    const int id = window->GetUserSetting(QLatin1String(r.key));
    EXPECT_EQ(window->GetUserSettingName(id), QLatin1String(r.key));
    EXPECT_EQ(window->GetUserSettingValueStr(id), r.checked ? QStringLiteral("1") : QStringLiteral("0"));
    EXPECT_TRUE(window->GetUserSettings().contains(id));
  }
  // The last GroupByFiles row switched the option off, and the menu action has to show the same
  // state as the option.
  EXPECT_FALSE(group->isChecked());
  EXPECT_EQ(window->GetUserSettingName(32), QStringLiteral("GroupByFiles"));
  EXPECT_EQ(window->GetUserSettingName(34), QStringLiteral("ParentRelativeLoad"));
}

TEST_F(CodeProfileWindowTest, EmptyWindowTextsAndTheProjectsProgramFile) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  EXPECT_EQ(window->GetEmptyWindowText(DEBUG_STATE_NOT_CONNECTED), QStringLiteral("no symbols"));
  EXPECT_EQ(window->GetEmptyWindowButtonText(DEBUG_STATE_NOT_CONNECTED), QString());
  // System variables are global, so the trace source is saved here and restored below. The checks
  // in between are EXPECTs, which do not leave the test early, so the restore is reached even when
  // one fails.
  const I64 source = App_GetSysVarValue(VAR_TRACE_SOURCE, 0);
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 3);
  EXPECT_EQ(window->GetEmptyWindowText(DEBUG_STATE_HALTED), QStringLiteral("Instruction trace disabled"));
  EXPECT_EQ(window->GetEmptyWindowButtonText(DEBUG_STATE_HALTED), QStringLiteral("Configure Trace"));
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), source);
  EXPECT_FALSE(window->IsEmpty());
  window->Clear();
  EXPECT_TRUE(window->IsEmpty());
}

// ---- trailing NOPs ---------------------------------------------------------------------------------

QStringList g_logged;
// A plain function has no captures, so the lines go to the global list. Clear that list before
// installing the sink, or lines from earlier use stay in it.
void KeepLogLine(const QString& text, I32) { g_logged << text; }

TEST_F(CodeProfileWindowTest, TrailingNopsAreTheOnesTheBinutilsOracleFinds) {
  OpenWindow("cm4_nops.elf");
  if (!opened) return;
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_profile/expected/cm4_nops.trailing_nops.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  QList<U64> expected;
  QStringList calls;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    expected << line.trimmed().toULongLong(nullptr, 16);
    calls << QStringLiteral("Coverage.Exclude (\"%1\");").arg(QString::fromLatin1(line.trimmed()));
  }
  // At least four NOPs are needed for the limit of two event loop turns below to mean anything:
  // one turn per NOP would then exceed it.
  ASSERT_GE(expected.size(), 4);
  // In the symbol store's order of functions; the oracle lists them by address.
  const QList<U64> found = window->CollectTrailingNops();
  // Only this copy is sorted. The unsorted list is needed afterwards, because the command history
  // is compared in the order in which the NOPs were found.
  QList<U64> sorted = found;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
  calls.clear();
  for (U64 a : found)
    calls << QStringLiteral("Coverage.Exclude (\"%1\");").arg(Util_FormatHex(a, 0, true, false, false));

  // Initialisation excluded them already; after Remove All Filters the command does it again, in one walk
  // of the tree: the event loop turned once per NOP before, and each turn could refresh the whole tree's
  // statistics (minutes on a large program).
  const LOG_CONSOLE_SINK previous = Log_GetConsoleSink();
  g_logged.clear();
  Log_SetConsoleSink(&KeepLogLine);
  int turns = 0;
  QTimer ticker;
  // With an interval of 0 the timer fires whenever the event loop runs, so turns counts how often
  // the command let it run.
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
  ticker.start();
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Coverage.ExcludeNOPs")));
  ticker.stop();
  Log_SetConsoleSink(previous);
  EXPECT_LE(turns, 2) << expected.size() << " NOPs";
  // The whole history is compared, not its end, so removing the filters in OpenWindow must also
  // have left no earlier entries behind.
  EXPECT_EQ(CCodeProfileWindow::GetFilterHistory(), calls);
  for (U64 a : expected) EXPECT_EQ(CCodeProfileDataModel::IsInstExcludedFromCoverage(a), 1) << std::hex << a;
  EXPECT_EQ(CCodeProfileDataModel::IsInstExcludedFromCoverage(0x76), 0) << "a NOP between instructions";
  EXPECT_EQ(CCodeProfileDataModel::IsInstExcludedFromCoverage(0x62), 0) << "the return before the NOPs";
  EXPECT_TRUE(g_logged.join(QLatin1Char('\n'))
                  .contains(QStringLiteral(": filtered %1 NOP instructions from the code coverage statistic")
                                .arg(expected.size())))
      << g_logged.join(QLatin1Char('\n')).toStdString();
}

// ---- live intake ------------------------------------------------------------------------------------

TEST_F(CodeProfileWindowTest, IntakeOfSyntheticCompletions) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  CODE_PROFILE_LIVE_STATE& live = CCodeProfileWindow::LiveState();
  const auto fetched = [](U64 a) { return CounterTable_Get(CodeProfileFetchCounts, a); };
  const auto skipped = [](U64 a) { return CounterTable_Get(CodeProfileAltExecCounts, a); };

  // Program counters: addresses below 0xFFFFFFF0 count once each.
  CodeProfile_ResetCounters();
  // 0x100 appears twice and 0x104 once. 0xFFFFFFF0 is the first address that is not counted, so
  // the total is 3 although 4 entries are passed.
  std::vector<U64> pcs = {0x100, 0x104, 0xFFFFFFF0, 0x100};
  window->OnDeviceReadInstTraceDone(4, 4, 0, 0, pcs.data(), nullptr, 0);
  EXPECT_EQ(fetched(0x100), 2u);
  EXPECT_EQ(fetched(0x104), 1u);
  EXPECT_EQ(CounterTable_GetTotal(CodeProfileFetchCounts), 3u);

  // 10,000,000 program counters are counted, 10,000,001 refused.
  std::vector<U64> many(10000001, 0x200);
  // Both passes read the same buffer, which holds 10,000,001 entries so that the larger count
  // stays inside it. The counters are reset on each pass; the 0 in the second row therefore shows
  // that the whole delivery was refused, not cut to the limit.
  for (const auto& [count, expected] : {std::pair<I64, U64>{10000000, 10000000}, {10000001, 0}}) {
    CodeProfile_ResetCounters();
    window->OnDeviceReadInstTraceDone(0, count, 0, 0, many.data(), nullptr, 0);
    EXPECT_EQ(fetched(0x200), expected) << count;
  }
  many = {};

  // Statistics: set, not added; an unchanged total changes nothing; a short read stops at the range that
  // does not fit; a range of 1 byte owns no entry; a range the probe did not read keeps its counts.
  CodeProfile_ResetCounters();
  // A delivery whose total equals the last one is ignored, so the remembered total must differ
  // from the first row's 50.
  live.LastStatsTotal = 0;
  // One delivery of statistics and the counts expected after it. A range's end is exclusive and
  // there is one entry per 2 bytes, so 0x1000 to 0x1008 owns 4 entries. The entries of consecutive
  // ranges follow each other in fetch and skip: in the first row 0x2000 takes index 4 and 0x2006
  // index 7.
  struct STATS_ROW {
    const char* what;
    std::vector<U64> ranges;  // start, end pairs
    I64 entries;
    U64 total;
    std::vector<U64> fetch, skip;
    std::vector<std::pair<U64, std::pair<U64, U64>>> expect;  // address: fetched, skipped
  };
  const U64 U = DEVICE_INST_STAT_UNREAD;
  // The tables are not reset between rows, so their order matters. In the fourth row the first
  // range uses 8 of 12 entries and the second needs 8 with 4 left, so 0x2000 keeps the 5 from the
  // first row. In the last row the unread range keeps its 7s but still uses up two entries, which
  // is why 0x2000 gets 21.
  const STATS_ROW rows[] = {
      {"two ranges of 4 entries",
       {0x1000, 0x1008, 0x2000, 0x2008},
       8,
       50,
       {1, 2, 3, 4, 5, 6, 7, 8},
       {0, 0, 1, 0, 0, 0, 0, 1},
       {{0x1000, {1, 0}}, {0x1004, {3, 1}}, {0x1006, {4, 0}}, {0x2000, {5, 0}}, {0x2006, {8, 1}}}},
      {"same total, other arrays",
       {0x1000, 0x1008},
       4,
       50,
       {9, 9, 9, 9},
       {9, 9, 9, 9},
       {{0x1000, {1, 0}}, {0x1006, {4, 0}}}},
      {"set, not added",
       {0x1000, 0x1008},
       4,
       60,
       {2, 2, 2, 2},
       {0, 0, 0, 0},
       {{0x1000, {2, 0}}, {0x1004, {2, 0}}}},
      {"16 entries needed, 12 delivered",
       {0x1000, 0x1010, 0x2000, 0x2010},
       12,
       70,
       {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {{0x1000, {7, 0}}, {0x100E, {7, 0}}, {0x2000, {5, 0}}}},
      {"1-byte range and an all-ones start own no entry",
       {0x3000, 0x3001, ~0ull, ~0ull, 0x3000, 0x3004},
       2,
       80,
       {11, 12},
       {0, 0},
       {{0x3000, {11, 0}}, {0x3002, {12, 0}}}},
      {"a range the probe did not read",
       {0x1000, 0x1004, 0x2000, 0x2004},
       4,
       90,
       {U, U, 21, 22},
       {U, U, 0, 0},
       {{0x1000, {7, 0}}, {0x1002, {7, 0}}, {0x2000, {21, 0}}, {0x2002, {22, 0}}}},
  };
  for (const STATS_ROW& r : rows) {
    // The rows are const and the handler is given writable pointers, so each delivery works on
    // copies.
    std::vector<U64> ranges = r.ranges, fetch = r.fetch, skip = r.skip;
    window->OnDeviceReadInstStatsDone(static_cast<U32>(ranges.size() / 2), ranges.data(), r.entries, r.total,
                                      1, fetch.data(), skip.data());
    for (const auto& [address, counts] : r.expect) {
      EXPECT_EQ(fetched(address), counts.first) << r.what << " @" << std::hex << address;
      EXPECT_EQ(skipped(address), counts.second) << r.what << " @" << std::hex << address;
    }
  }
  EXPECT_EQ(live.LastStatsTotal, 90u);
}

TEST_F(CodeProfileWindowTest, RefreshIntervalsAndTheHiddenWindow) {
  OpenWindow("cm4_o0.elf");
  if (!opened) return;
  CODE_PROFILE_LIVE_STATE& live = CCodeProfileWindow::LiveState();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 120000));
  // A refresh that processes data records the total it saw and announces the new status text.
  QSignalSpy refreshed(window, &CWindow::StatusTextChanged);
  // A made-up clock: CheckAndRefresh is given the time, so the interval checks do not depend on
  // how fast the test runs.
  const U64 t = 1000000;
  live.LastRefreshMs = t;
  live.LastTotalCount = 0;
  Set(kFactorial, 3, 0);
  SetTotal(3);
  window->CheckAndRefresh(t + 100);
  EXPECT_EQ(live.LastTotalCount, 0u) << "exactly 100 ms: no refresh";
  EXPECT_EQ(refreshed.count(), 0);
  window->CheckAndRefresh(t + 101);
  EXPECT_EQ(live.LastTotalCount, 3u) << "101 ms: refreshed";
  EXPECT_EQ(refreshed.count(), 1);
  // 299 ms after the last refresh the interval has long passed. What holds the refresh back is the
  // total, which still equals the recorded 3.
  window->CheckAndRefresh(t + 400);
  EXPECT_EQ(refreshed.count(), 1) << "no new counts";

  window->hide();
  std::vector<U64> pcs = {kFactorial, kFactorial};
  // Program counters add to what is there, unlike the statistics, which replace it: 3 + 2 gives
  // the 5 checked below.
  window->OnDeviceReadInstTraceDone(2, 2, 0, 0, pcs.data(), nullptr, 0);
  window->CheckAndRefresh(t + 600);
  window->CheckAndRefresh(t + 800);
  EXPECT_EQ(CounterTable_Get(CodeProfileFetchCounts, kFactorial), 5u) << "hidden: counted";
  EXPECT_EQ(live.LastTotalCount, 3u) << "hidden: not recomputed";
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 120000));
  // Drops whatever was announced up to now, so that the count below covers the next two calls
  // alone. One of them recomputes; the other finds the total already recorded.
  refreshed.clear();
  window->CheckAndRefresh(t + 1000);
  window->CheckAndRefresh(t + 1200);
  EXPECT_EQ(live.LastTotalCount, 5u);
  EXPECT_EQ(refreshed.count(), 1) << "visible again: one recomputation";
  EXPECT_FALSE(live.RunWatch.isValid()) << "not connected: no running time";
  window->hide();
}

}  // namespace

namespace {

using namespace code_profile_test;

// The functions' statistics by start address.
QMap<U64, std::vector<U64>> FunctionStats(CCodeProfileNode& root) {
  QMap<U64, std::vector<U64>> out;
  Walk(root, [&](CCodeProfileNode& n) {
    // Other node kinds are passed over. The six counts are kept as a vector, so two maps compare
    // equal only when every function agrees in all of them.
    if (n.Kind != CPN_FUNCTION) return;
    const CODE_PROFILE_STATS& s = n.Stats[0];
    out.insert(n.Start, {s.FetchCount, s.ExecCount, s.CoveredInstCount, s.PartialInstCount,
                         s.CoveredLineCount, s.PartialLineCount});
  });
  return out;
}

// Opened after a stop, the window analyses the functions the run fetched in slices between event-loop
// turns (here a few addresses each, as a large program's code needs hundreds of them): it answers other
// events meanwhile, ends with what an analysis at once gives, and Escape cancels it.
TEST_F(CodeProfileWindowTest, AnalysisAfterAStopRunsInSlicesAndEscapeCancelsIt) {
  // OpenWindow is not used, because it would initialise the window at once. The counts and the
  // small budgets have to be in place before Init, which is what starts the analysis.
  Open("cm4_o0.elf");
  if (!opened) return;
  model.reset();
  window = CCodeProfileWindow::GetInstance();
  m = window->GetDataModel();
  CCodeProfileWindow::RemoveAllFilters();
  U64 total = 0;
  for (U64 a = 0x100; a < 0x1000; a += 2) {
    // Gives each address 1 to 3 fetches, and every address divisible by 10 one not executed. 0x104
    // is 260, so it gets 1 + 130 % 3 = 2 fetches, 1 of them not executed. With at least one fetch
    // everywhere, the second count cannot exceed the first.
    const U64 fetched = 1 + (a / 2) % 3;
    Set(a, fetched, a % 10 == 0 ? 1 : 0);
    total += fetched;
  }
  SetTotal(total);
  m->SetAnalysisBudgets(0, 8);
  window->Init();
  window->EnsureInitialized();
  ASSERT_TRUE(m->IsAnalysisPending());
  EXPECT_TRUE(window->IsEscapeKeyOpActive());
  bool served = false;
  // Queued behind the analysis that is already pending. If this event has been served while the
  // analysis is still pending, the slices do give way to other events.
  QTimer::singleShot(0, [&] { served = true; });
  ASSERT_EQ(Wait_Until([&] { return served ? 1 : 0; }, 120000, true), WAIT_DONE);
  EXPECT_TRUE(m->IsAnalysisPending()) << "the analysis ran in one go";
  EXPECT_GT(m->GetAnalysisDone(), 0u);
  ASSERT_EQ(Wait_Until([&] { return m->IsAnalysisPending() ? 0 : 1; }, 120000, true), WAIT_DONE);
  // Taken by value, because the recomputation below overwrites the statistics in the same tree.
  const QMap<U64, std::vector<U64>> sliced = FunctionStats(m->GetRoot());
  const U64 slicedRoot = m->GetRoot().Stats[0].FetchCount;

  // The same tree analysed at once, from empty caches.
  CodeProfile_ClearCaches();
  // With slicing off, RecomputeStats finishes before it returns, so nothing may be pending
  // straight after it.
  m->SetSlicedAnalysis(false);
  m->RecomputeStats();
  EXPECT_FALSE(m->IsAnalysisPending());
  EXPECT_EQ(FunctionStats(m->GetRoot()), sliced);
  EXPECT_EQ(m->GetRoot().Stats[0].FetchCount, slicedRoot);
  // Two empty results would also be equal, so this makes sure that the comparison was made on real
  // counts.
  EXPECT_GT(slicedRoot, 0u);
  m->SetSlicedAnalysis(true);

  // Escape while it runs: nothing waits any more, and the status bar's progress ends.
  CodeProfile_ClearCaches();
  window->Init();
  window->EnsureInitialized();
  // Asserted, since cancelling proves nothing unless an analysis is under way at that moment.
  ASSERT_TRUE(m->IsAnalysisPending());
  ASSERT_TRUE(window->IsEscapeKeyOpActive());
  window->CancelOperation();
  EXPECT_FALSE(m->IsAnalysisPending());
  EXPECT_FALSE(window->IsEscapeKeyOpActive());
}

}  // namespace
