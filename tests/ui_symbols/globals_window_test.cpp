// The global data window on a program file without a target: the values come from the program image. The
// window's CSV export, read by Python's csv module, must name the globals gdb names, with gdb's types,
// sizes and values (expected/make_globals.py); globals sharing an address appear once. Then, on the
// simulated board, reads right after a single step wait 50 ms and change marks fade over three steps; and
// the globals a function's text names, for the local data window's Auto Mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <cstring>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/wiring.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/sym_loc.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/symbol.h"
#include "foundation/clock.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "target/device_data_manager.h"
#include "tests/core/unwind_session.h"
#include "tests/ui_symbols/symbols_fixture.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/symbols/globals_window.h"

namespace {

QString Fixture(const char* name) { return QStringLiteral(CORVANE_FIXTURE_DIR "/bin/%1.elf").arg(name); }

// A project's program file without a connection: the Cortex-M core support plug-in that the project's
// device names, the program file opened in the symbol store (its image loaded with it).
void OpenWithoutTarget(const char* fixture) {
  Wiring_InstallAll();
  CORE_PLUGIN_CONFIG config;
  std::memset(&config, 0, sizeof config);
  CorePlugin_FillConfig(0x0E000001, &config);
  ASSERT_EQ(CorePlugin_Init(&config), 0) << config.acPluginPath;
  ASSERT_EQ(ELFW_Open(Fixture(fixture)), 0);
}

void CloseWithoutTarget() {
  ELFW_Close();
  CorePlugin_Deinit();
  Wiring_RemoveAll();
}

CGlobalsWindow* Globals() {
  static CGlobalsWindow* w =
      CGlobalsWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Global Data")));
  return w;
}

class GlobalsImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenWithoutTarget("cm4_o0"));
    SymbolsHost::Get().Show(Globals());
    Globals()->Init();
    ASSERT_EQ(Wait_Until([] { return Globals()->IsFillPending() ? 0 : 1; }, 120000, true), WAIT_DONE);
    ASSERT_TRUE(WaitForVisibleRows(Globals()));
  }
  void TearDown() override {
    Globals()->Clear();
    CloseWithoutTarget();
  }
};

TEST_F(GlobalsImageTest, ExportMatchesGdb) {
  // Arrays are compared element by element: the export writes the rows as far as the tree is expanded.
  Globals()->ExpandAll();
  CSymbolsDataModel* m = Globals()->GetSymbolsModel();
  const QModelIndex matrix = TopRow(Globals(), QStringLiteral("matrix"));
  for (int r = 0; r < m->rowCount(matrix); ++r)
    Globals()->GetTreeView()->expand(Globals()->MapFromSourceIndex(m->index(r, 0, matrix)));
  ASSERT_TRUE(WaitForVisibleRows(Globals()));
  QTemporaryDir dir;
  const QString csv = dir.filePath(QStringLiteral("globals.csv"));
  QString error;
  ASSERT_TRUE(Globals()->Export(csv, error)) << error.toStdString();
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_symbols/check_globals_csv.py"), csv,
                QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_symbols/expected/cm4_o0.globals.txt")});
  ASSERT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardOutput().toStdString()
                                  << python.readAllStandardError().toStdString();
}

// Editing without a target writes nothing: the value stays the image's.
// A click on the Value header with only a few rows on screen: the values of all top-level rows are read
// together and the rows move once, not once per value that arrives (each move brought other rows into view
// to be read, and the window sorted once per global of the program).
TEST_F(GlobalsImageTest, SortByValueReadsTheValuesTogetherAndSortsOnce) {
  SymbolsHost::Get().Show(Globals(), 900, 260);
  QTreeView* view = Globals()->GetTreeView();
  CSymbolsDataModel* m = Globals()->GetSymbolsModel();
  Globals()->ClearRequestStates();
  QSignalSpy moves(view->model(), &QAbstractItemModel::layoutChanged);
  view->sortByColumn(SYMBOLS_COL_VALUE, Qt::AscendingOrder);
  ASSERT_TRUE(WaitForVisibleRows(Globals()));
  EXPECT_LE(moves.count(), 3);
  int scalars = 0;
  for (int r = 0; r < m->rowCount(); ++r) {
    const QModelIndex i = m->index(r, 0);
    const CSymbol* node = CSymbolsDataModel::NodeOf(i);
    const int kind = node->GetTypeKind();
    if (node->GetSize() < 1 || node->GetSize() > 8 || kind == CSYMBOL_KIND_STRUCT ||
        kind == CSYMBOL_KIND_CLASS || kind == CSYMBOL_KIND_UNION || kind == CSYMBOL_KIND_ARRAY ||
        kind == CSYMBOL_KIND_POINTER || kind == CSYMBOL_KIND_REFERENCE || kind == CSYMBOL_KIND_FUNCTION ||
        !ELF_IsSymLocInMemory(node->EvaluateLocation()))
      continue;
    ++scalars;
    EXPECT_EQ(i.data(ROLE_REQUEST_STATE).toInt(), 1) << i.data().toString().toStdString();
  }
  EXPECT_GT(scalars, 5);
  // Rows without a value (-1) first, then by value.
  const QAbstractItemModel* proxy = view->model();
  for (int r = 1; r < proxy->rowCount(); ++r) {
    const qlonglong a = proxy->index(r - 1, SYMBOLS_COL_VALUE).data(ROLE_SORT_VALUE).toLongLong();
    const qlonglong b = proxy->index(r, SYMBOLS_COL_VALUE).data(ROLE_SORT_VALUE).toLongLong();
    EXPECT_TRUE(a == -1 || (b != -1 && static_cast<qulonglong>(a) <= static_cast<qulonglong>(b))) << r;
  }
  view->sortByColumn(SYMBOLS_COL_NAME, Qt::AscendingOrder);
  SymbolsHost::Get().Show(Globals());
}

TEST_F(GlobalsImageTest, EditWhileDisconnectedWritesNothing) {
  const QModelIndex row = TopRow(Globals(), QStringLiteral("call_depth"));
  ASSERT_TRUE(row.isValid());
  CSymbolsDataModel* m = Globals()->GetSymbolsModel();
  EXPECT_FALSE(m->setData(row.siblingAtColumn(SYMBOLS_COL_VALUE), QStringLiteral("0x7B"), Qt::EditRole));
  bool ok = false;
  EXPECT_EQ(CSymbolsDataModel::NodeOf(row)->GetUIntValue(&ok, true), 0u);
}

// The globals a function's text names as whole words: process_sensors names three; the name of
// "sensors" occurs only inside the function's own name, and sort_history's only inside its name.
TEST_F(GlobalsImageTest, AutoModeNamesWholeWordsOnly) {
  // The program names its sources relative to its folder, as a project's search path would resolve them.
  const QString cwd = QDir::currentPath();
  QDir::setCurrent(QStringLiteral(CORVANE_FIXTURE_DIR));
  auto names = [](const char* function) {
    QStringList out;
    ELF_SYM_HANDLE handle = 0;
    for (ELF_SYM_HANDLE h :
         ELFW_FindSymbolsByName(QString::fromLatin1(function), true, false, false, false, false))
      if (ELFW_IsFunction(h)) handle = h;
    if (handle == 0) return QStringList{QStringLiteral("<no function>")};
    for (ELF_SYM_HANDLE h : CGlobalsWindow::GetGlobalsUsedBy(handle)) out << ELFW_GetSymbolName(h);
    out.sort();
    return out;
  };
  EXPECT_EQ(names("process_sensors"),
            (QStringList{QStringLiteral("active_sensor"), QStringLiteral("current_mode"),
                         QStringLiteral("history")}));
  EXPECT_EQ(names("sort_history"), QStringList());
  QDir::setCurrent(cwd);
}

qint64 g_fakeNow = 0;
U64 FakeNow() { return static_cast<U64>(g_fakeNow); }

// The fake clock starts a second behind the process clock, so that a step it stamps lies in the past once a
// test hands back to the process clock, however long the machine has been up.
void UseFakeClock() {
  g_fakeNow = static_cast<qint64>(Clock_Milliseconds()) - 1000;
  Clock_SetSource(&FakeNow);
}

// A read 49 ms after a single step is refused and one at 50 ms goes ahead.
TEST_F(GlobalsImageTest, ReadsWaitFiftyMillisecondsAfterAStep) {
  UseFakeClock();
  Globals()->OnDeviceStepped(0);
  const QModelIndex row = TopRow(Globals(), QStringLiteral("call_depth"));
  EXPECT_EQ(row.data(ROLE_REQUEST_STATE).toInt(), 0);
  g_fakeNow += 49;
  EXPECT_FALSE(Globals()->IsValueAccessAllowed());
  Globals()->OnUpdateTimerTimeout();
  EXPECT_EQ(row.data(ROLE_REQUEST_STATE).toInt(), 0);
  g_fakeNow += 1;
  EXPECT_TRUE(Globals()->IsValueAccessAllowed());
  Globals()->OnUpdateTimerTimeout();
  EXPECT_NE(row.data(ROLE_REQUEST_STATE).toInt(), 0);
  Clock_SetSource(nullptr);
}

// A refused refresh is asked for again only where the refusal ends by itself (the pause after a step); a
// hidden window waits for being shown instead of waking the program every 10 ms.
TEST_F(GlobalsImageTest, ARefusedRefreshWaitsForWhatAllowsIt) {
  QTimer* timer = Globals()->GetUpdateTimer();
  UseFakeClock();
  Globals()->OnDeviceStepped(0);
  timer->stop();
  Globals()->OnUpdateTimerTimeout();
  EXPECT_TRUE(timer->isActive()) << "the pause after a step ends by itself";
  timer->stop();
  g_fakeNow += 50;
  Clock_SetSource(nullptr);

  auto* dock = qobject_cast<CDockWindow*>(Globals()->parentWidget());
  ASSERT_NE(dock, nullptr);
  dock->hide();
  ASSERT_TRUE(WaitFor([] { return !Globals()->IsVisible(); }));
  Globals()->ClearRequestStates();
  timer->stop();
  Globals()->OnUpdateTimerTimeout();
  EXPECT_FALSE(timer->isActive()) << "hidden, nothing asks again";
  const QModelIndex row = TopRow(Globals(), QStringLiteral("call_depth"));
  EXPECT_EQ(row.data(ROLE_REQUEST_STATE).toInt(), 0);
  // Shown again, the held-back refresh reads the rows without anybody else asking.
  dock->show();
  EXPECT_TRUE(WaitFor([&] { return row.data(ROLE_REQUEST_STATE).toInt() != 0; }));
}

// Lists replaced by lists of the same layout keep their nodes and the expansion; the model stays consistent
// while pointers and arrays expand.
TEST_F(GlobalsImageTest, SameLayoutKeepsNodesAndExpansion) {
  CSymbolsDataModel* m = Globals()->GetSymbolsModel();
  QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Warning);
  QAbstractItemModelTester proxyTester(Globals()->GetProxy(),
                                       QAbstractItemModelTester::FailureReportingMode::Warning);
  QTreeView* view = Globals()->GetTreeView();
  for (const char* name : {"sensors", "active_sensor", "matrix", "status_flags"}) {
    const QModelIndex row = TopRow(Globals(), QString::fromLatin1(name));
    ASSERT_TRUE(row.isValid()) << name;
    view->expand(Globals()->MapFromSourceIndex(row));
  }
  const QModelIndex sensors = TopRow(Globals(), QStringLiteral("sensors"));
  view->expand(Globals()->MapFromSourceIndex(m->index(0, 0, sensors)));
  ASSERT_TRUE(WaitForVisibleRows(Globals()));
  // A pointer's members stand directly under it, read through it.
  const QModelIndex active = TopRow(Globals(), QStringLiteral("active_sensor"));
  EXPECT_EQ(m->rowCount(active), 8);
  EXPECT_EQ(m->index(1, 0, active).data().toString(), QStringLiteral("offset"));
  EXPECT_EQ(m->index(1, 0, active).parent(), active);
  EXPECT_EQ(m->index(1, SYMBOLS_COL_VALUE, active).data(Qt::EditRole).toString(), QStringLiteral("-40"));

  const QList<CSymbol*> before = m->GetSymbolList();
  QList<CSymbol*> same;
  for (const CSymbol* node : before) same << new CSymbol(*node);
  EXPECT_FALSE(Globals()->SetSymbolList(same, false));
  EXPECT_EQ(m->GetSymbolList(), before);
  EXPECT_TRUE(view->isExpanded(Globals()->MapFromSourceIndex(TopRow(Globals(), QStringLiteral("sensors")))));
  EXPECT_TRUE(
      view->isExpanded(Globals()->MapFromSourceIndex(TopRow(Globals(), QStringLiteral("active_sensor")))));

  // Forced: a new list in a model reset.
  QList<CSymbol*> copy;
  for (const CSymbol* node : before) copy << new CSymbol(*node);
  EXPECT_TRUE(Globals()->SetSymbolList(copy, true));
  EXPECT_NE(m->GetSymbolList(), before);
}

// The member limit on stream_cm4's flood_ring[16384].
class MemberLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestPrefs::Values() = {
        {PREF_MAX_SYMBOL_MEMBERS, 512}, {PREF_ASK_MAX_SYM_MEMBERS, 1}, {PREF_DIALOG_SHOW_DNSA, 1}};
    TestPrefs::Windows() = {Globals()};
    ASSERT_NO_FATAL_FAILURE(OpenWithoutTarget("stream_cm4"));
    TestPrefs::Install();
    SymbolsHost::Get().Show(Globals());
    Globals()->Init();
    ASSERT_EQ(Wait_Until([] { return Globals()->IsFillPending() ? 0 : 1; }, 120000, true), WAIT_DONE);
    ring = Globals()->MapFromSourceIndex(TopRow(Globals(), QStringLiteral("flood_ring")));
    ASSERT_TRUE(ring.isValid());
  }
  void TearDown() override {
    Globals()->Clear();
    TestPrefs::Windows().clear();
    CloseWithoutTarget();
  }

  // Expands the ring and answers the question with the text (Escape for a null text); whether asked.
  bool ExpandAnswering(const QString& answer) {
    bool asked = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<CInputDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      asked = true;
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Display flood_ring"));
      EXPECT_EQ(dialog->GetLineEdit()->text(), QStringLiteral("16384"));
      EXPECT_FALSE(Globals()->GetTreeView()->isExpanded(ring));  // asked before expanding
      if (answer.isNull()) {
        QTest::keyClick(dialog, Qt::Key_Escape);
      } else {
        dialog->GetLineEdit()->setText(answer);
        dialog->OnAcceptButtonClicked();
      }
    });
    Globals()->GetTreeView()->expand(ring);
    ProcessEvents();
    return asked;
  }
  int ShownRows() { return Globals()->GetProxy()->rowCount(ring); }

  QPersistentModelIndex ring;
};

TEST_F(MemberLimitTest, EscapeKeepsTheRowCollapsed) {
  EXPECT_TRUE(ExpandAnswering(QString()));
  EXPECT_FALSE(Globals()->GetTreeView()->isExpanded(ring));
}

TEST_F(MemberLimitTest, LimitShowsPositionsUpToIt) {
  EXPECT_TRUE(ExpandAnswering(QStringLiteral("512")));
  EXPECT_TRUE(Globals()->GetTreeView()->isExpanded(ring));
  EXPECT_EQ(ShownRows(), 513);  // positions 0 to 512, the last with the limit text
  EXPECT_EQ(TestPrefs::edits, 0);
}

TEST_F(MemberLimitTest, ZeroShowsTheFirstMemberOnly) {
  const int edits = TestPrefs::edits;
  EXPECT_TRUE(ExpandAnswering(QStringLiteral("0")));
  EXPECT_EQ(TestPrefs::edits, edits + 1);
  EXPECT_EQ(TestPrefs::Values()[PREF_MAX_SYMBOL_MEMBERS], 0);
  EXPECT_EQ(ShownRows(), 1);
}

TEST_F(MemberLimitTest, UnreadableNumberChangesNothing) {
  const int edits = TestPrefs::edits;
  EXPECT_TRUE(ExpandAnswering(QStringLiteral("abc")));
  EXPECT_FALSE(Globals()->GetTreeView()->isExpanded(ring));
  EXPECT_EQ(TestPrefs::edits, edits);
  EXPECT_EQ(TestPrefs::Values()[PREF_MAX_SYMBOL_MEMBERS], 512);
  EXPECT_EQ(Globals()->GetPendingMemberLimit(), 0u);
}

TEST_F(MemberLimitTest, ANewLimitIsStoredBeforeTheNextRefresh) {
  EXPECT_TRUE(ExpandAnswering(QStringLiteral("0x400")));
  // Pending until the update timer's next tick, which stores it through Edit.Preference.
  Globals()->OnUpdateTimerTimeout();
  EXPECT_EQ(Globals()->GetPendingMemberLimit(), 0u);
  EXPECT_EQ(TestPrefs::Values()[PREF_MAX_SYMBOL_MEMBERS], 1024);
  EXPECT_EQ(ShownRows(), 1025);
}

// On the simulated board at the first hit of clamp: value edits written to the target and read back; an
// unchanged value writes nothing; a text longer than a char array is refused.
class GlobalsOnBoard : public UnwindSession {
 protected:
  void SetUp() override {
    Open("cm4_o0");
    ASSERT_TRUE(RunToAddr(0x1dc));
    SymbolsHost::Get().Show(Globals());
    Globals()->Init();
    ASSERT_EQ(Wait_Until([] { return Globals()->IsFillPending() ? 0 : 1; }, 120000, true), WAIT_DONE);
    ASSERT_TRUE(WaitForVisibleRows(Globals()));
  }
  void TearDown() override {
    Globals()->Clear();
    Clock_SetSource(nullptr);
    UnwindSession::TearDown();
  }
  U32 Target(U64 address) {
    CDeviceDataManager::GetInstance()->InvalidateAll();
    U32 v = 0;
    U8 statuses[4] = {};
    CDeviceDataManager::GetInstance()->ReadMemData(address, nullptr, 4, 0, -1, 0, reinterpret_cast<U8*>(&v),
                                                   statuses);
    return v;
  }
  bool Edit(const QModelIndex& row, const QString& text) {
    const bool wrote =
        Globals()->GetSymbolsModel()->setData(row.siblingAtColumn(SYMBOLS_COL_VALUE), text, Qt::EditRole);
    DrainAll();
    return wrote;
  }
};

TEST_F(GlobalsOnBoard, EditsAreWrittenAndReadBack) {
  const QModelIndex row = TopRow(Globals(), QStringLiteral("call_depth"));
  const U64 address = CSymbolsDataModel::NodeOf(row)->GetAddress();
  EXPECT_EQ(Target(address), 10u);
  const struct {
    const char* text;
    U32 expected;
  } cases[] = {{"0x7B", 123}, {"b'101", 5}, {"123", 123}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(Edit(row, QString::fromLatin1(c.text)));
    EXPECT_EQ(Target(address), c.expected);
    Globals()->ClearRequestStates();
    ASSERT_TRUE(WaitForVisibleRows(Globals()));
  }
  EXPECT_FALSE(Edit(row, QStringLiteral("123")));  // unchanged
  EXPECT_FALSE(Edit(row, QStringLiteral("0x7B")));
}

TEST_F(GlobalsOnBoard, TextLongerThanACharArrayIsRefused) {
  const QModelIndex sensors = TopRow(Globals(), QStringLiteral("sensors"));
  CSymbolsDataModel* m = Globals()->GetSymbolsModel();
  const QModelIndex name = m->index(0, 0, m->index(0, 0, sensors));
  ASSERT_EQ(name.data().toString(), QStringLiteral("name"));
  const U64 address = CSymbolsDataModel::NodeOf(name)->GetAddress();
  const U64 size = CSymbolsDataModel::NodeOf(name)->GetSize();
  const U32 after = Target(address + size);
  EXPECT_FALSE(Edit(name, QString(static_cast<qsizetype>(size), u'x')));
  EXPECT_EQ(Target(address + size), after);
  EXPECT_TRUE(Edit(name, QString(static_cast<qsizetype>(size) - 1, u'y')));
  EXPECT_EQ(Target(address), 0x79797979u);
  EXPECT_EQ(Target(address + size), after);
}

// After each single step a changed value's mark fades through the change levels over three steps.
TEST_F(GlobalsOnBoard, ChangeMarksFadeOverThreeSteps) {
  UseFakeClock();
  const QModelIndex row = TopRow(Globals(), QStringLiteral("call_depth"));
  const QModelIndex value = row.siblingAtColumn(SYMBOLS_COL_VALUE);
  ASSERT_TRUE(Edit(row, QStringLiteral("77")));
  Globals()->ClearRequestStates();
  g_fakeNow += 50;
  ASSERT_TRUE(WaitForVisibleRows(Globals()));
  EXPECT_EQ(value.data(ROLE_CHANGE_LEVEL).toInt(), 1);  // the new value is marked
  auto step = [&] {
    ASSERT_NE(Step(JT_STEP_INST), ~0ull);
    g_fakeNow += 50;
    ASSERT_TRUE(WaitForVisibleRows(Globals()));
  };
  // Unchanged afterwards: the mark fades at each step and is gone (4) after the third.
  for (int level = 2; level <= 4; ++level) {
    step();
    EXPECT_EQ(value.data(ROLE_CHANGE_LEVEL).toInt(), level);
  }
}

}  // namespace
