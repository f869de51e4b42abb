// The watched data window without a target: its rows (entry row, in-place edits, moves, removal by text),
// the per-row settings that follow an expression, name matching, and its lines in the user file.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <map>
#include <memory>
#include <vector>

#include "app/wiring.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "expr/symbol.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "target/device.h"
#include "tests/ui_symbols/symbols_fixture.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/framework/window_placement.h"
#include "ui/theme/item_roles.h"
#include "ui/windows/symbols/watch_window.h"

namespace {

// A watch window in a dock of its own, shown and active so that its cells can be edited; gone with the test.
struct Watch {
  explicit Watch(int number = 1) {
    Wiring_InstallAll();
    dock = SymbolsHost::Get().NewDock(CWatchWindow::MakeWindowName(number));
    window = new CWatchWindow(dock, number);
    dock->setWidget(window);
    SymbolsHost::Get().Show(window, 600, 400);
  }
  ~Watch() { delete dock; }
  CWatchWindow* operator->() const { return window; }
  CWatchDataModel* Model() const { return window->GetWatchModel(); }
  QModelIndex Row(int row, int column = 0) const { return Model()->index(row, column); }
  int CurrentRow() const { return window->MapToSourceIndex(window->GetTreeView()->currentIndex()).row(); }
  void SetCurrent(int row) const { window->SelectRow(row); }
  void Add(const QStringList& texts) const {
    for (const QString& text : texts) window->AddItemByText(text);
  }

  CDockWindow* dock = nullptr;
  CWatchWindow* window = nullptr;
};

void SetSaveFlags(I64 flags) { SysVar_SetValue(SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS), flags); }

// Every window's contribution written as the main window writes the user file, then read back.
CUserFile SaveUserFile(const QString& path, const std::vector<CWatchWindow*>& windows) {
  const CUserFile old(path);
  QStringList lines;
  for (const QString& line : old.GetLines())
    if (!line.startsWith(QLatin1String("WatchedExpression")) && !line.startsWith(QLatin1String("OpenWindow")))
      lines << line;
  for (CWatchWindow* window : windows) {
    const QString own = window->GetUserConfigStr(old);
    if (!own.isEmpty()) lines << own.split(QLatin1Char('\n'));
  }
  EXPECT_EQ(CUserFile::Write(path, lines), 0);
  return CUserFile(path);
}

}  // namespace

TEST(WatchRows, EntryRowAddsAndDuplicatesKeepTheirOwnSettings) {
  Watch w;
  EXPECT_FALSE(w->IsEmpty());
  ASSERT_EQ(w.Model()->rowCount(), 1);
  EXPECT_TRUE(w.Row(0).data(ROLE_ENTRY_ROW).toBool());
  ASSERT_TRUE(w.Model()->flags(w.Row(0)) & Qt::ItemIsEditable);

  EXPECT_TRUE(w.Model()->setData(w.Row(0), QStringLiteral("x"), Qt::EditRole));
  EXPECT_EQ(w->GetExpressions(), QStringList{QStringLiteral("x")});
  EXPECT_EQ(w.CurrentRow(), 1) << "the entry row stays selected for the next expression";
  EXPECT_FALSE(w.Model()->setData(w.Row(1), QStringLiteral("  "), Qt::EditRole));

  EXPECT_TRUE(w.Model()->setData(w.Row(1), QStringLiteral("x"), Qt::EditRole));
  ASSERT_EQ(w->GetExpressions(), (QStringList{QStringLiteral("x"), QStringLiteral("x")}));
  EXPECT_NE(w.Row(0).data(ROLE_ROW_ID), w.Row(1).data(ROLE_ROW_ID));
  w->SetItemRefreshRate(w.Row(0), 5);
  w.Model()->setData(w.Row(1), QStringLiteral("AHB-AP"), ROLE_MEMORY_ZONE);
  EXPECT_EQ(w.Row(0).data(ROLE_REFRESH_RATE).toInt(), 5);
  EXPECT_EQ(w.Row(1).data(ROLE_REFRESH_RATE).toInt(), 0);
  EXPECT_TRUE(w.Row(0).data(ROLE_MEMORY_ZONE).toString().isEmpty());
  EXPECT_EQ(w.Row(1).data(ROLE_MEMORY_ZONE).toString(), QStringLiteral("AHB-AP"));
  EXPECT_EQ(w.Row(0, SYMBOLS_COL_REFRESH).data().toString(), QStringLiteral("5 Hz"));
  EXPECT_EQ(w.Row(1, SYMBOLS_COL_REFRESH).data().toString(), QStringLiteral("Off"));
  EXPECT_TRUE(w.Row(1, SYMBOLS_COL_TYPE).data().toString().endsWith(QLatin1String(" via AHB-AP")));

  // The entry row keeps no state of its own, however often it is asked.
  const QModelIndex entry = w.Row(2);
  EXPECT_FALSE(w.Model()->setData(entry, 2, ROLE_REFRESH_RATE));
  EXPECT_FALSE(entry.data(ROLE_REFRESH_RATE).isValid());
  EXPECT_TRUE(w.Row(2, SYMBOLS_COL_REFRESH).data().toString().isEmpty());
}

TEST(WatchRows, RefreshRatesAreBroughtToTheOfferedValues) {
  const std::vector<std::pair<int, int>> cases = {{-3, 0}, {0, 0}, {1, 1}, {2, 2},
                                                  {3, 2},  {4, 2}, {5, 5}, {10, 5}};
  for (const auto& [given, kept] : cases) EXPECT_EQ(CWatchWindow::ClampRefreshRate(given), kept) << given;
}

TEST(WatchRows, InPlaceEdits) {
  Watch w;
  w.Add({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  w->SetItemRefreshRate(w.Row(1), 2);
  w.Model()->setData(w.Row(1), 16, ROLE_DISPLAY_FORMAT);
  w.Model()->setData(w.Row(1), QStringLiteral("AHB-AP"), ROLE_MEMORY_ZONE);

  // The same text only moves the selection on.
  w.SetCurrent(1);
  EXPECT_TRUE(w.Model()->setData(w.Row(1), QStringLiteral("b"), Qt::EditRole));
  EXPECT_EQ(w.CurrentRow(), 2);
  EXPECT_EQ(w.Row(1).data(ROLE_REFRESH_RATE).toInt(), 2);

  // Another text keeps the position and drops the settings.
  EXPECT_TRUE(w.Model()->setData(w.Row(1), QStringLiteral("d"), Qt::EditRole));
  EXPECT_EQ(w->GetExpressions(),
            (QStringList{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("c")}));
  EXPECT_FALSE(w.Row(1).data(ROLE_REFRESH_RATE).isValid());
  EXPECT_TRUE(w.Row(1).data(ROLE_MEMORY_ZONE).toString().isEmpty());
  EXPECT_NE(w.Row(1).data(ROLE_DISPLAY_FORMAT).toInt(), 16);

  // An empty text removes the row; member names cannot be edited.
  EXPECT_TRUE(w.Model()->setData(w.Row(1), QString(), Qt::EditRole));
  EXPECT_EQ(w->GetExpressions(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

TEST(WatchRows, MovingUpAndDownTakesTheSettingsAlong) {
  Watch w;
  w.Add({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  w->SetItemRefreshRate(w.Row(1), 5);
  w.SetCurrent(1);
  w->OnActionMoveDownTriggered();
  EXPECT_EQ(w->GetExpressions(),
            (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
  EXPECT_EQ(w.CurrentRow(), 2);
  EXPECT_EQ(w.Row(2).data(ROLE_REFRESH_RATE).toInt(), 5);
  EXPECT_FALSE(w.Row(1).data(ROLE_REFRESH_RATE).isValid());
  w->OnActionMoveDownTriggered();  // the last expression: nothing
  EXPECT_EQ(w->GetExpressions(),
            (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
  w.SetCurrent(0);
  w->OnActionMoveUpTriggered();  // the first: nothing
  EXPECT_EQ(w->GetExpressions(),
            (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
  w.SetCurrent(2);
  w->OnActionMoveUpTriggered();
  EXPECT_EQ(w->GetExpressions(),
            (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_EQ(w.Row(1).data(ROLE_REFRESH_RATE).toInt(), 5);
}

TEST(WatchRows, RemoveItemByText) {
  struct Case {
    QStringList rows;
    int current;
    QString text;
    QStringList left;
  };
  const std::vector<Case> cases = {
      {{"a.b", "b", "c"}, 2, "b", {"a.b", "c"}},  // an exact match before an ending
      {{"a.b", "c"}, 1, "b", {"c"}},              // no exact match: the row that ends with it
      {{"b", "x", "b"}, 2, "b", {"b", "x"}},      // the current row first
      {{"a", "c"}, 0, "b", {"a", "c"}},           // nothing matches
      {{"a", "b"}, 0, "B", {"a", "b"}},           // case-sensitive
  };
  for (const Case& c : cases) {
    Watch w;
    w.Add(c.rows);
    w.SetCurrent(c.current);
    w->RemoveItemByText(c.text);
    EXPECT_EQ(w->GetExpressions(), c.left) << c.rows.join(' ').toStdString() << " / " << c.text.toStdString();
  }
}

TEST(WatchRows, IsMatchedCountsTheWatchWindows) {
  const int before = CWatchWindow::GetInstanceCount();
  ASSERT_EQ(before, 0) << "every test deletes its watch windows";
  {
    Watch one(1);
    EXPECT_TRUE(one->IsMatched(QStringLiteral("Watched Data")));
    EXPECT_TRUE(one->IsMatched(QStringLiteral("Watched Data 1")));
    EXPECT_FALSE(one->IsMatched(QStringLiteral("Watched Data 2")));
  }
  Watch first(1), second(2), third(3);
  EXPECT_FALSE(first->IsMatched(QStringLiteral("Watched Data")));
  EXPECT_FALSE(second->IsMatched(QStringLiteral("Watched Data")));
  EXPECT_TRUE(third->IsMatched(QStringLiteral("Watched Data")));
  EXPECT_TRUE(second->IsMatched(QStringLiteral("Watched Data 2")));
}

TEST(WatchRows, ReopeningTheProgramKeepsRowSettings) {
  Watch w;
  w.Add({QStringLiteral("a"), QStringLiteral("b")});
  w->SetItemRefreshRate(w.Row(0), 2);
  w.Model()->setData(w.Row(1), 10, ROLE_DISPLAY_FORMAT);
  w.Model()->setData(w.Row(1), QStringLiteral("AHB-AP"), ROLE_MEMORY_ZONE);
  SetSaveFlags(0);
  const QStringList before = w->GetUserConfigLines();
  for (int i = 0; i < 2; ++i) w->OnProgramFileOpened(QStringLiteral("/nonexistent/program.elf"));
  EXPECT_EQ(w->GetExpressions(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(w.Row(0).data(ROLE_REFRESH_RATE).toInt(), 2);
  EXPECT_EQ(w.Row(1).data(ROLE_MEMORY_ZONE).toString(), QStringLiteral("AHB-AP"));
  EXPECT_EQ(w->GetUserConfigLines(), before);
  EXPECT_TRUE(before.join('\n').contains(QLatin1String("DisplayFormat=DISPLAY_FORMAT_DEC")));
}

TEST(WatchUserFile, TwoWindowsSurviveSaveAndReopen) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("demo.user"));
  SetSaveFlags(0);
  {
    Watch first(1), second(2);
    first.Add({QStringLiteral("sensors[1].name[0]"), QStringLiteral("a == 1"), QStringLiteral("f(1, 2)")});
    second.Add({QStringLiteral("matrix[1][2]"), QStringLiteral("x")});
    first->SetItemRefreshRate(first.Row(0), 5);
    first.Model()->setData(first.Row(1), 16, ROLE_DISPLAY_FORMAT);
    first.Model()->setData(first.Row(2), QStringLiteral("AHB-AP"), ROLE_MEMORY_ZONE);
    second->SetItemRefreshRate(second.Row(1), 1);
    second.Model()->setData(second.Row(0), 2, ROLE_DISPLAY_FORMAT);
    SaveUserFile(path, {first.window, second.window});
  }
  const CUserFile file(path);
  Watch first(1), second(2);
  first->ConfigureUser(file);
  second->ConfigureUser(file);
  EXPECT_EQ(first->GetExpressions(), (QStringList{QStringLiteral("sensors[1].name[0]"),
                                                  QStringLiteral("a == 1"), QStringLiteral("f(1, 2)")}));
  EXPECT_EQ(second->GetExpressions(), (QStringList{QStringLiteral("matrix[1][2]"), QStringLiteral("x")}));
  EXPECT_EQ(first.Row(0).data(ROLE_REFRESH_RATE).toInt(), 5);
  EXPECT_EQ(first.Row(1).data(ROLE_DISPLAY_FORMAT).toInt(), 16);
  EXPECT_EQ(first.Row(2).data(ROLE_MEMORY_ZONE).toString(), QStringLiteral("AHB-AP"));
  EXPECT_EQ(second.Row(1).data(ROLE_REFRESH_RATE).toInt(), 1);
  EXPECT_EQ(second.Row(0).data(ROLE_DISPLAY_FORMAT).toInt(), 2);

  // Reading again adds nothing and overrides nothing.
  first.Model()->setData(first.Row(2), QStringLiteral("APB-AP"), ROLE_MEMORY_ZONE);
  first->ConfigureUser(file);
  EXPECT_EQ(first->GetExpressions().size(), 3);
  EXPECT_EQ(first.Row(2).data(ROLE_MEMORY_ZONE).toString(), QStringLiteral("APB-AP"));

  // An independent reader sees the same keys and values.
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_symbols/read_watch_lines.py"), path});
  ASSERT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
            QStringLiteral("Watched Data 1|sensors[1].name[0]|5||\n"
                           "Watched Data 1|a == 1||DISPLAY_FORMAT_HEX|\n"
                           "Watched Data 1|f(1, 2)|||AHB-AP\n"
                           "Watched Data 2|matrix[1][2]||DISPLAY_FORMAT_BINARY|\n"
                           "Watched Data 2|x|1||"));
}

TEST(WatchUserFile, RatesWindowsAndQuotedTexts) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("demo.user"));
  ASSERT_EQ(CUserFile::Write(path,
                             {
                                 "WatchedExpression=\"r3\", RefreshRate=3, Window=Watched Data 1",
                                 "WatchedExpression=\"r10\", RefreshRate=10, Window=Watched Data 1",
                                 "WatchedExpression=\"r0\", RefreshRate=0, Window=Watched Data 1",
                                 "WatchedExpression=\"r2hz\", RefreshRate=2 Hz, Window=Watched Data 1",
                                 "WatchedExpression=\"other\", Window=Watched Data 2",
                                 "WatchedExpression=\"nowindow\", DisplayFormat=DISPLAY_FORMAT_DEC",
                                 "WatchedExpression=\"a = b, c\", Unknown=1, MemoryZone=\"Z, 1\"",
                             }),
            0);
  const CUserFile file(path);
  Watch first(1), second(2);
  first->ConfigureUser(file);
  second->ConfigureUser(file);
  ASSERT_EQ(first->GetExpressions(), (QStringList{"r3", "r10", "r0", "r2hz", "nowindow", "a = b, c"}));
  EXPECT_EQ(second->GetExpressions(), QStringList{"other"});
  EXPECT_EQ(first.Row(0).data(ROLE_REFRESH_RATE).toInt(), 2);
  EXPECT_EQ(first.Row(1).data(ROLE_REFRESH_RATE).toInt(), 5);
  EXPECT_FALSE(first.Row(2).data(ROLE_REFRESH_RATE).isValid());
  EXPECT_EQ(first.Row(3).data(ROLE_REFRESH_RATE).toInt(), 2);
  EXPECT_EQ(first.Row(4).data(ROLE_DISPLAY_FORMAT).toInt(), 10);
  EXPECT_EQ(first.Row(5).data(ROLE_MEMORY_ZONE).toString(), QStringLiteral("Z, 1"));
  EXPECT_EQ(CWatchWindow::SplitUserLine(QStringLiteral("A=\"x,y\", B=1,")),
            (QStringList{"A=\"x,y\"", " B=1", ""}));
}

TEST(WatchUserFile, DoNotSaveExpressionsLeavesTheLinesAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("demo.user"));
  const QStringList kept = {
      "WatchedExpression=\"one\", Window=Watched Data 1",
      "WatchedExpression=\"two\", RefreshRate=5, Window=Watched Data 2",
      "WatchedExpression=\"free\"",
  };
  ASSERT_EQ(CUserFile::Write(path, kept), 0);
  Watch first(1), second(2);
  first.Add({QStringLiteral("now")});
  SetSaveFlags(0x10);
  for (int i = 0; i < 3; ++i) SaveUserFile(path, {first.window, second.window});
  SetSaveFlags(0);
  EXPECT_EQ(CUserFile(path).FindLines(QStringLiteral("WatchedExpression")),
            (QStringList{kept[0], kept[2], kept[1]}));
}

TEST(WatchRows, RefreshColumnFollowsTheBackgroundAccessCapability) {
  Watch w;
  CDevice* device = CDevice::GetInstance();
  const U8 before = device->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA);
  // 1 native, 2 emulated (offered whether or not the emulation is allowed), 0 none.
  for (const auto& [capability, shown] :
       std::vector<std::pair<U8, bool>>{{1, true}, {0, false}, {2, true}, {0, false}}) {
    device->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, capability);
    w->OnDeviceConfigParamChanged(0, 0);
    EXPECT_EQ(!w->GetTreeView()->isColumnHidden(SYMBOLS_COL_REFRESH), shown) << int(capability);
    EXPECT_EQ(w->TestFlag(WINDOW_FLAG_BACKGROUND_ACCESS), capability == 1) << int(capability);
  }
  // Other parameters leave the column alone.
  device->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, 1);
  w->OnDeviceConfigParamChanged(3, 0);
  EXPECT_TRUE(w->GetTreeView()->isColumnHidden(SYMBOLS_COL_REFRESH));
  device->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, before);
}

// Due rows at punctual 50 ms ticks: a row is due when more than its period passed since its last read, so
// 5 Hz reads every 250 ms, 2 Hz every 550 ms and 1 Hz every 1050 ms. The last expression row in view is
// read too; the entry row never is, nor a row scrolled out of view.
TEST(WatchLiveUpdate, DueRowsAtFiftyMillisecondTicks) {
  Watch w;
  w.Add({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
  w->SetItemRefreshRate(w.Row(0), 5);
  w->SetItemRefreshRate(w.Row(1), 2);
  w->SetItemRefreshRate(w.Row(2), 1);
  w->SetItemRefreshRate(w.Row(3), 3);  // stored as 2; the last expression row
  ASSERT_EQ(w.Row(3).data(ROLE_REFRESH_RATE).toInt(), 2);
  EXPECT_TRUE(w->IsBackgrMemAccRequired());
  std::map<int, std::vector<I64>> reads;
  const I64 start = 1000000;
  for (I64 now = start; now <= start + 2200; now += 50)
    for (const QModelIndex& row : w->CollectDueRows(now)) reads[row.row()].push_back(now - start);
  EXPECT_EQ(reads[0], (std::vector<I64>{0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000}));
  EXPECT_EQ(reads[1], (std::vector<I64>{0, 550, 1100, 1650, 2200}));
  EXPECT_EQ(reads[2], (std::vector<I64>{0, 1050, 2100}));
  EXPECT_EQ(reads[3], reads[1]);
  EXPECT_EQ(reads.count(4), 0u) << "the entry row";

  // Off rows are never due; with none left in view the background access is no longer needed.
  for (int row = 0; row < 4; ++row) w->SetItemRefreshRate(w.Row(row), 0);
  EXPECT_TRUE(w->CollectDueRows(start + 100000).isEmpty());
  EXPECT_FALSE(w->IsBackgrMemAccRequired());

  // A rated row scrolled out of view is not read.
  Watch tall;
  QStringList many;
  for (int i = 0; i < 200; ++i) many << QStringLiteral("v%1").arg(i);
  tall.Add(many);
  tall->SetItemRefreshRate(tall.Row(199), 5);
  tall->GetTreeView()->scrollToTop();
  EXPECT_FALSE(tall->IsBackgrMemAccRequired());
  EXPECT_TRUE(tall->CollectDueRows(start).isEmpty());
  tall->GetTreeView()->scrollTo(tall->GetTreeView()->model()->index(199, 0));
  EXPECT_TRUE(tall->IsBackgrMemAccRequired());
  ASSERT_EQ(tall->CollectDueRows(start).size(), 1);
}

namespace {

// The texts of a menu's entries and, for the named submenu, of its entries with their check states.
struct MENU_SEEN {
  QStringList Entries;
  QStringList Sub;
  QList<bool> SubChecked;
};

// Opens the window's context menu over the row (or empty space), reads it, triggers the submenu entry
// whose text is pick (none: nothing) and closes it.
MENU_SEEN RunContextMenu(CWatchWindow* window, QPoint pos, const QString& submenu, const QString& pick) {
  MENU_SEEN seen;
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      seen.Entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
      if (!a->menu() || a->text() != submenu) continue;
      for (QAction* e : a->menu()->actions()) {
        seen.Sub << e->text();
        seen.SubChecked << e->isChecked();
      }
      for (QAction* e : a->menu()->actions())
        if (e->text() == pick) emit a->menu()->triggered(e);
    }
    menu->close();
  });
  window->OnContextMenuRequested(pos);
  return seen;
}

// Commands no window serves here are bound to bare actions, so that the submenus' calls can be read.
QStringList& RecordedCalls() {
  static QStringList calls;
  static bool bound = false;
  if (!bound) {
    bound = true;
    auto* owner = new QObject;
    for (const char* name : {"Edit.RefreshRate", "Edit.MemZone", "Window.Insert", "Window.Add"}) {
      const int id = CmdTable_FindCommandId(QLatin1String(name));
      QAction* action = CmdTable_GetAction(id);
      if (!action) {
        action = new QAction(owner);
        CmdTable_BindAction(id, action);
      }
      QObject::connect(action, &QAction::triggered, owner,
                       [id] { calls << CmdTable_GetCommandCallText(id); });
    }
  }
  return calls;
}

}  // namespace

// The row menu with the refresh-rate submenu while the probe offers background access: the entries
// checked by the row's rate, choosing runs Edit.RefreshRate with the row's expression. Without a
// connection the probe names no zones, so there is no zone submenu (the connected session test has it).
// Over empty space only the display-format submenu and the window's own actions.
TEST(WatchContextMenu, RowAndEmptySpaceMenus) {
  Watch w;
  w.Add({QStringLiteral("demo_samples")});
  CDevice* device = CDevice::GetInstance();
  const U8 before = device->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA);
  device->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, 1);
  w->SetItemRefreshRate(w.Row(0), 2);
  QStringList& calls = RecordedCalls();
  calls.clear();
  w.SetCurrent(0);
  const QPoint onRow = w->GetTreeView()->visualRect(w->GetTreeView()->currentIndex()).center();

  MENU_SEEN rate = RunContextMenu(w.window, onRow, QStringLiteral("Re&fresh Rate"), QStringLiteral("5 Hz"));
  EXPECT_EQ(rate.Sub, (QStringList{"Off", "1 Hz", "2 Hz", "5 Hz"}));
  EXPECT_EQ(rate.SubChecked, (QList<bool>{false, false, true, false}));
  EXPECT_TRUE(rate.Entries.contains(QStringLiteral("&Remove")));
  EXPECT_FALSE(rate.Entries.contains(QStringLiteral("Memory &Zone")));
  RunContextMenu(w.window, onRow, QStringLiteral("Re&fresh Rate"), QStringLiteral("Off"));
  ASSERT_EQ(calls.size(), 2) << calls.join(u'\n').toStdString();
  EXPECT_EQ(calls[0], QStringLiteral("Edit.RefreshRate (\"demo_samples\", FREQ_5_HZ);"));
  EXPECT_EQ(calls[1], QStringLiteral("Edit.RefreshRate (\"demo_samples\", 0);")) << "\"Off\" goes as 0";

  // A zone stored on the row shows in its Type cell.
  w.Model()->setData(w.Row(0), QStringLiteral("AHB-AP"), ROLE_MEMORY_ZONE);
  EXPECT_TRUE(w.Row(0, SYMBOLS_COL_TYPE).data().toString().endsWith(QStringLiteral(" via AHB-AP")));

  // Without background access no submenu.
  device->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, 0);
  MENU_SEEN none = RunContextMenu(w.window, onRow, QString(), QString());
  EXPECT_FALSE(none.Entries.contains(QStringLiteral("Re&fresh Rate")));
  EXPECT_TRUE(none.Entries.contains(QStringLiteral("&Remove")));

  // Empty space: the window's display format, no item action.
  w->GetTreeView()->setCurrentIndex(QModelIndex());
  MENU_SEEN empty = RunContextMenu(w.window, QPoint(5, 390), QString(), QString());
  EXPECT_TRUE(empty.Entries.contains(QStringLiteral("Display &All As")))
      << empty.Entries.join(u'|').toStdString();
  EXPECT_FALSE(empty.Entries.contains(QStringLiteral("&Remove")));
  EXPECT_TRUE(empty.Entries.contains(QStringLiteral("&Add...")));
  device->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, before);
}

namespace {

// A drop of the text at the row's centre (the entry row for the row count), as a drag from elsewhere or,
// after CreateDragObject, from this window.
void Drop(const Watch& w, int row, const QString& text, const QModelIndex& parent = QModelIndex()) {
  CTreeView* view = w->GetTreeView();
  const QModelIndex at = view->model()->index(row, 0, parent);
  const QPoint point = view->viewport()->mapTo(w.window, view->visualRect(at).center());
  QMimeData data;
  data.setText(text);
  QDropEvent event(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  w->OnDragDrop(&event);
}

void StartDrag(const Watch& w, const QModelIndex& viewIndex) { delete w->CreateDragObject(viewIndex); }

}  // namespace

// Drops from elsewhere insert before an expression row or append on the entry row; this window's own
// first row dropped on the third lands second; a member row dropped on a top-level row inserts its
// expression there.
TEST(WatchDragAndDrop, DropsAddInsertAndMove) {
  Wiring_InstallAll();
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf")), 0);
  {
    Watch w;
    w.Add({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QStringList& calls = RecordedCalls();
    calls.clear();
    Drop(w, 1, QStringLiteral("x"));
    Drop(w, 3, QStringLiteral("y"));
    EXPECT_EQ(calls.join(u'|').toStdString(),
              "Window.Insert (\"Watched Data 1\", \"x\", 1);|"
              "Window.Add (\"Watched Data 1\", \"y\");");

    CTreeView* view = w->GetTreeView();
    StartDrag(w, view->model()->index(0, 0));
    Drop(w, 2, QStringLiteral("a"));
    EXPECT_EQ(w->GetExpressions(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(view->GetDropMarkerRow(), -1);

    w->AddItemByText(QStringLiteral("sensor_ring"));
    const QModelIndex ring = view->model()->index(3, 0);
    view->expand(ring);
    ASSERT_TRUE(WaitFor([&] { return view->model()->rowCount(ring) > 0; }, 120000));
    const QModelIndex member = view->model()->index(0, 0, ring);
    const QString memberText = CSymbolsDataModel::NodeOf(w->MapToSourceIndex(member))->GetExpression();
    ASSERT_TRUE(memberText.contains(QStringLiteral("sensor_ring)."))) << memberText.toStdString();
    calls.clear();
    StartDrag(w, member);
    Drop(w, 0, memberText);
    EXPECT_EQ(calls,
              QStringList{QStringLiteral("Window.Insert (\"Watched Data 1\", \"%1\", 0);").arg(memberText)});
    // An own row dropped on a member row does nothing.
    calls.clear();
    StartDrag(w, view->model()->index(0, 0));
    Drop(w, 0, QStringLiteral("b"), ring);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(w->GetExpressions(), (QStringList{"b", "a", "c", "sensor_ring"}));
  }
  ELFW_Close();
}

// The move buttons on the window's own tool bar, hidden at first; the Toolbar action shows it and the
// window's user-file line carries its state both ways.
TEST(WatchToolBar, MoveButtonsAndToolBarShown) {
  Watch w;
  QToolBar* bar = w->GetToolBar();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(bar->isMovable());
  QList<QToolButton*> buttons;
  for (QToolButton* b : bar->findChildren<QToolButton*>())
    if (b->defaultAction() && b->defaultAction()->objectName().startsWith(QLatin1String("actionWatchMove")))
      buttons << b;
  ASSERT_EQ(buttons.size(), 2);
  for (QToolButton* b : buttons) {
    EXPECT_TRUE(b->autoRepeat());
    EXPECT_EQ(b->width(), 22);
    EXPECT_EQ(b->focusPolicy(), Qt::TabFocus);
  }
  EXPECT_EQ(w->GetUserSettingValue(USER_SETTING_TOOLBAR_SHOWN, false), 0);
  QAction* toggle = w->GetForm()->actionWinShowToolbar;
  toggle->trigger();
  EXPECT_FALSE(bar->isHidden());
  const CUserFile none;
  EXPECT_TRUE(w->GetUserConfigStr(none).contains(QStringLiteral("ToolBarShown=1")))
      << w->GetUserConfigStr(none).toStdString();
  EXPECT_TRUE(w->SetUserSetting(QStringLiteral("ToolBarShown"), QStringLiteral("0")));
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(w->GetUserConfigStr(none).contains(QStringLiteral("ToolBarShown=0")));
  w.Add({QStringLiteral("a"), QStringLiteral("b")});
  w.SetCurrent(0);
  buttons.last()->click();
  EXPECT_EQ(w->GetExpressions(), (QStringList{"b", "a"}));
}
