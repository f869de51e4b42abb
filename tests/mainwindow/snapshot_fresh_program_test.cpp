// A debug snapshot opened in a program started afresh, without a target (xvfb_snapshot_fresh_program.sh runs
// the two cases in two processes): the demo runs, halts and is saved with Debug.SaveSnapshot while the
// windows' texts are written beside it; the second process opens the demo project, loads the snapshot with
// Debug.LoadSnapshot and finds each window showing the same rows. Without the folder the script gives, the
// cases are skipped.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include "core/code_profile.h"
#include "core/core.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/tree_view.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/memory_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"

namespace {

// The windows that show the halted target, by the names Window.Show takes.
const char* const kTableWindows[] = {"Registers 1", "Global Data", "Code Profile",
                                     "Call Stack",  "Local Data",  "Watched Data 1"};
// Watched in both runs: a fresh program has no watches of the saving one.
const char* const kWatches[] = {"demo_samples", "demo_reports", "demo_temperature", "sensor_ring"};

QString SeamDir() { return QString::fromLocal8Bit(qgetenv("CORVANE_SNAPSHOT_SEAM_DIR")); }

void Console(const QString& line) {
  ConsoleLines(line);
  QApplication::processEvents();
}

// The rows of a tree or table window as it shows them: every cell's text, expanded rows followed by their
// children.
QStringList ModelRows(CModelViewWindow* window) {
  QStringList rows;
  CTreeView* view = window->GetTreeView();
  QAbstractItemModel* model = view ? view->model() : nullptr;
  if (!model) return rows;
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
      QStringList cells;
      for (int c = 0; c < model->columnCount(parent); ++c)
        if (!view->isColumnHidden(c)) cells << model->index(r, c, parent).data(Qt::DisplayRole).toString();
      rows << QString(depth * 2, QLatin1Char(' ')) + cells.join(QLatin1Char('|'));
      const QModelIndex first = model->index(r, 0, parent);
      if (view->isExpanded(first)) walk(first, depth + 1);
    }
  };
  walk(QModelIndex(), 0);
  return rows;
}

// The execution counters of a code window's rows on screen, by the address each row starts at.
QJsonArray SideBarCounts(QWidget* bar, int maxRows = -1) {
  QStringList counts;
  auto* side = qobject_cast<CSideBar*>(bar);
  if (!side) return {};
  const QHash<int, QPair<U64, U64>>& ranges = side->GetRowRanges();
  QList<int> rows = ranges.keys();
  std::sort(rows.begin(), rows.end());
  if (maxRows >= 0) rows = rows.mid(0, maxRows);
  for (int row : rows)
    counts << QStringLiteral("%1 %2").arg(ranges[row].first, 0, 16).arg(side->GetRowExecCount(row));
  return QJsonArray::fromStringList(counts);
}

// A sample table as its window shows it: the status line, the row count, and the first and last rows.
QJsonArray SampleTable(CWindow* window, CTableWidget* table) {
  QStringList rows{window->GetStatusText()};
  QAbstractItemModel* model = table ? table->GetModel() : nullptr;
  if (!model) return QJsonArray::fromStringList(rows);
  const int n = model->rowCount();
  rows << QStringLiteral("%1 rows").arg(n);
  for (int r = 0; r < n; r = r == 9 && n > 20 ? n - 10 : r + 1) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
    rows << cells.join(QLatin1Char('|'));
  }
  return QJsonArray::fromStringList(rows);
}

// What the windows show of the halted session, window by window.
QJsonObject Texts(CMainWindow* main, U64 memoryAddress) {
  QJsonObject texts;
  for (const char* name : kTableWindows) {
    auto* window = qobject_cast<CModelViewWindow*>(main->FindWindowByName(QLatin1String(name), true));
    // The register values are the rows of the first group.
    if (window && window->GetTreeView() && window->GetTreeView()->model() &&
        QLatin1String(name) == QLatin1String("Registers 1"))
      window->GetTreeView()->expand(window->GetTreeView()->model()->index(0, 0));
    texts[QLatin1String(name)] = window ? QJsonArray::fromStringList(ModelRows(window)) : QJsonArray();
  }
  auto* memory = qobject_cast<CMemoryWindow*>(main->FindWindowByName(QStringLiteral("Memory 1"), true));
  if (memory) {
    memory->GetEditor()->GotoAddress(memoryAddress, false, false);
    texts[QStringLiteral("Memory 1")] = QJsonArray::fromStringList(
        memory->GetEditor()->GetTextEditor()->toPlainText().split(QLatin1Char('\n')));
  }
  const U64 pc = CDevice::GetInstance()->GetCachedPC();
  CDisassemblyWindow* dasm = CDisassemblyWindow::GetInstance();
  const int line = dasm->GetLineOfAddr(pc);
  texts[QStringLiteral("Disassembly")] =
      QJsonArray{QStringLiteral("PC %1").arg(pc, 0, 16),
                 line >= 0 ? dasm->GetLineText(line) : QStringLiteral("no PC row")};
  CSourceWindow* source = CSourceWindow::GetInstance();
  const CSrcLoc loc = source->GetPcLoc();
  texts[QStringLiteral("Source")] = QJsonArray{
      QStringLiteral("PC %1").arg(source->GetPcAddr(), 0, 16),
      QStringLiteral("%1:%2").arg(QFileInfo(source->GetActiveFile().Path).fileName()).arg(loc.Line)};
  texts[QStringLiteral("Source execution counters")] = SideBarCounts(source->GetSideBar());
  // The disassembly's rows on screen follow its dock's height, which the window manager may leave at one
  // row: the PC row is on screen in any case.
  texts[QStringLiteral("Disassembly execution counters")] = SideBarCounts(dasm->GetSideBar(), 1);
  CDataSamplingWindow* data = CDataSamplingWindow::GetInstance();
  texts[QStringLiteral("Data Sampling setup")] = QJsonArray::fromStringList(ModelRows(data));
  texts[QStringLiteral("Data Sampling")] = SampleTable(data, data->GetTable());
  CPowerSamplingWindow* power = CPowerSamplingWindow::GetInstance();
  // The currents too: without a probe the loaded samples show in the unit the saving probe measured.
  texts[QStringLiteral("Power Sampling")] = SampleTable(power, power->GetTable());
  return texts;
}

void ShowWindows() {
  for (const char* name : kTableWindows)
    Console(QStringLiteral("Window.Show(\"%1\")").arg(QLatin1String(name)));
  for (const char* watch : kWatches) Console(QStringLiteral("Watch.Add(\"%1\")").arg(QLatin1String(watch)));
  Console(QStringLiteral("Window.Show(\"Memory 1\")"));
  Console(QStringLiteral("Window.Show(\"Disassembly\")"));
  Console(QStringLiteral("Window.Show(\"Source\")"));
  Console(QStringLiteral("Window.Show(\"Data Sampling\")"));
  Console(QStringLiteral("Window.Show(\"Power Sampling\")"));
  Console(QStringLiteral("Edit.Preference(PREF_SHOW_EXEC_COUNTERS_SRC, 1)"));
  Console(QStringLiteral("Edit.Preference(PREF_SHOW_EXEC_COUNTERS_ASM, 1)"));
}

// No window is fetching values and nothing of the target is still on its way.
bool Settled(CMainWindow* main) {
  QApplication::processEvents();
  if (TargetToGUI_PendingCount() != 0) return false;
  for (CWindow* w : main->GetWindowList())
    if (w->IsVisible() && w->IsUpdating()) return false;
  return true;
}

// A row still waiting for its value: the windows' placeholders for a value on its way.
bool HasPendingCells(const QJsonObject& texts) {
  for (const char* name : kTableWindows)
    for (const QJsonValue& row : texts[QLatin1String(name)].toArray())
      if (row.toString().contains(QLatin1String("..."))) return true;
  return false;
}

class SnapshotFreshProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SeamDir().isEmpty()) GTEST_SKIP() << "run by xvfb_snapshot_fresh_program.sh";
    main = MainWindow();
    ShowMainWindowWired(main);
    main->setGeometry(20, 40, 1200, 900);
    ASSERT_TRUE(project.isValid());
    bool program = false;
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                              [&](const QString& path) { program = program || !path.isEmpty(); });
    ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")),
                                      CopyOfDemoProject(project)),
              0);
    ASSERT_TRUE(WaitFor([&] { return program; }));
    QObject::disconnect(c);
  }
  void TearDown() override { StopSessionIfConnected(); }

  QString SnapshotPath() const { return SeamDir() + QStringLiteral("/demo.cvsnap"); }
  QString ExpectedPath() const { return SeamDir() + QStringLiteral("/windows.json"); }

  QTemporaryDir project;
  CMainWindow* main = nullptr;
};

}  // namespace

TEST_F(SnapshotFreshProgram, SaveHaltedAfterRunning) {
  // The trace buffer read at each halt gives the code profile and the execution counters their counts.
  Console(QStringLiteral("Project.SetTraceSource(\"Trace Buffer\")"));
  Console(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  Console(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  Console(QStringLiteral("Debug.Start()"));
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor([&] {
    return device->IsConnected() && device->IsHaltedFlag() &&
           App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, -1) == 1 && TargetToGUI_PendingCount() == 0;
  }));
  ShowWindows();
  // Data and power samples taken while the demo runs.
  Console(QStringLiteral("Edit.SysVar(VAR_HSS_SPEED, 1000)"));
  Console(QStringLiteral("Window.Add(\"Data Sampling\", \"demo_temperature\")"));
  Console(QStringLiteral("Window.Add(\"Data Sampling\", \"demo_samples\")"));
  Console(QStringLiteral("Edit.SysVar(VAR_POWER_SAMPLING_SPEED, 10000)"));
  const U64 atMain = device->GetCachedPC();
  // Running through the demo's tasks for two seconds of data samples, then until its report task halts it.
  Console(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([&] { return CDataSamplingModel::GetSampleCount() >= 2000; }))
      << CDataSamplingModel::GetSampleCount();
  EXPECT_GT(CPowerSamplingModel::GetSampleCount(), 0u);
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Break.Set(task_report)")), QString());
  ASSERT_TRUE(
      WaitFor([&] { return device->IsHaltedFlag() && device->GetCachedPC() != atMain && Settled(main); }));
  Console(QStringLiteral("Break.ClearAll()"));
  const U64 sp = device->GetCachedSP();
  QJsonObject texts;
  ASSERT_TRUE(WaitFor([&] {
    if (!Settled(main)) return false;
    texts = Texts(main, sp);
    for (const char* name : kTableWindows)
      if (texts[QLatin1String(name)].toArray().isEmpty()) return false;
    // The disassembly shows its PC row.
    return !HasPendingCells(texts) &&
           texts[QStringLiteral("Disassembly execution counters")].toArray().size() == 1;
  }));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.SaveSnapshot(\"%1\", 0)").arg(SnapshotPath())), QString());
  // What the windows showed when the snapshot was taken.
  texts = Texts(main, sp);
  // Counters of zero only would compare equal with counters never loaded, empty tables with tables never
  // loaded.
  for (const char* name : {"Source execution counters", "Disassembly execution counters"}) {
    bool counted = false;
    for (const QJsonValue& row : texts[QLatin1String(name)].toArray())
      counted = counted || !row.toString().endsWith(QLatin1String(" 0"));
    EXPECT_TRUE(counted) << name << ": the demo ran through the rows on screen";
  }
  EXPECT_GE(texts[QStringLiteral("Data Sampling setup")].toArray().size(), 2);
  for (const char* name : {"Data Sampling", "Power Sampling"})
    EXPECT_GT(texts[QLatin1String(name)].toArray().size(), 3) << name << ": samples taken while running";
  QJsonObject record{{QStringLiteral("sp"), QString::number(sp, 16)}, {QStringLiteral("windows"), texts}};
  QFile out(ExpectedPath());
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QJsonDocument(record).toJson());
}

TEST_F(SnapshotFreshProgram, LoadedWithoutTargetShowsTheSavedWindows) {
  QFile in(ExpectedPath());
  ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << "the saving case ran first";
  const QJsonObject record = QJsonDocument::fromJson(in.readAll()).object();
  const U64 sp = record[QStringLiteral("sp")].toString().toULongLong(nullptr, 16);
  const QJsonObject saved = record[QStringLiteral("windows")].toObject();
  ASSERT_FALSE(CDevice::GetInstance()->IsConnected());
  ShowWindows();
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.LoadSnapshot(\"%1\")").arg(SnapshotPath())), QString());
  QJsonObject loaded;
  WaitFor([&] {
    if (!Settled(main)) return false;
    loaded = Texts(main, sp);
    return loaded == saved;
  });
  for (const QString& name : saved.keys()) {
    SCOPED_TRACE(name.toStdString());
    const QJsonArray before = saved[name].toArray(), after = loaded[name].toArray();
    EXPECT_FALSE(before.isEmpty());
    EXPECT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < std::max(before.size(), after.size()); ++i)
      EXPECT_EQ(after.at(i).toString().toStdString(), before.at(i).toString().toStdString()) << "row " << i;
  }
}
