// The watched data window without a target: its rows (entry row, in-place edits, moves, removal by text),
// the per-row settings that follow an expression, name matching, and its lines in the user file.
#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "app/wiring.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "target/device.h"
#include "tests/ui_symbols/symbols_fixture.h"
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
