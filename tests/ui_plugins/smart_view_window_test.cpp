// SmartView windows over a probe script that logs its calls: the drop-down choice, the refresh rules after
// target events, the row cap, the export (read back by Python's csv module), the context menu, the empty
// frame's texts and the user-file lines.
#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "ui/framework/window_form.h"
#include "ui/widgets/small_views.h"
#include "ui/windows/plugins/smart_view_window.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The entries the window's page drop-down offers, as a user sees them.
QStringList DropDownEntries(const CSmartViewWindow* w) {
  QStringList entries;
  if (const QComboBox* box = w->GetDropDown())
    for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

const QString kProbe = QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_plugins/scripts/smart_view_probe.js");

QStringList& LogLines() {
  static QStringList lines;
  return lines;
}

class SmartView : public ::testing::Test {
 protected:
  void SetUp() override {
    Msg_InitCatalogue();
    Log_SetConsoleSink([](const QString& text, I32) { LogLines() << text; });
    LogLines().clear();
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(CJavaScriptManager::Instance()->LoadScript(SCRIPT_PLUGIN_SMARTVIEW, kProbe), 0)
        << LogLines().join(QLatin1Char('\n')).toStdString();
    script = CJavaScriptManager::Instance()->FindScript(kProbe);
    ASSERT_TRUE(script);
  }
  void TearDown() override {
    windows.clear();
    CJavaScriptManager* manager = CJavaScriptManager::Instance();
    for (CJavaScript* s : manager->GetScriptsOfType(SCRIPT_PLUGIN_SMARTVIEW)) manager->UnloadScript(s);
    Log_SetConsoleSink(nullptr);
  }

  // A window as the main window makes one, shown.
  CSmartViewWindow* Window(int number = 1, bool shown = true) {
    windows.push_back(std::make_unique<CSmartViewWindow>(nullptr, number));
    CSmartViewWindow* w = windows.back().get();
    w->CreateToolBar();
    w->Clear();
    w->resize(500, 300);
    if (shown) {
      w->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(w, 120000));
    }
    return w;
  }
  // Picks a drop-down entry as the user does.
  void Choose(CSmartViewWindow* w, const QString& entry) {
    const int index = w->GetDropDown()->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    w->GetDropDown()->setCurrentIndex(index);
  }
  QString Eval(const QString& source) {
    ESCompletion completion;
    EXPECT_EQ(script->Execute(source, &completion), 0);
    return script->GetContext()->toString(completion.result);
  }
  // The script's calls since the last look.
  QString Calls() {
    const QString calls = Eval(QStringLiteral("calls.join(',')"));
    Eval(QStringLiteral("calls = []"));
    return calls;
  }
  static QList<QStringList> Table(CSmartViewWindow* w) {
    QList<QStringList> table;
    CPluginDataModel* model = w->GetCurrentModel();
    if (!model) return table;
    table << model->GetColumnHeaders();
    for (int r = 0; r < model->rowCount(); ++r) {
      QStringList row;
      for (int c = 0; c < model->columnCount(); ++c) row << model->GetValue(r, c);
      table << row;
    }
    return table;
  }

  QTemporaryDir dir;
  CJavaScript* script = nullptr;
  std::vector<std::unique_ptr<CSmartViewWindow>> windows;
};

TEST_F(SmartView, ChoosingAnEntryFillsThePageAndTitlesTheWindow) {
  CSmartViewWindow* w = Window();
  EXPECT_EQ(DropDownEntries(w), (QStringList{"Probe/Main", "Probe/Short", "Probe/Wide", "Probe/Endless",
                                             "Probe/Odd \"q\" \\ page"}));
  Calls();
  Choose(w, QStringLiteral("Probe/Main"));
  EXPECT_EQ(w->GetWindowTitle(), QStringLiteral("SmartView 1 (Probe/Main)"));
  EXPECT_EQ(w->GetPluginFile(), kProbe);
  EXPECT_EQ(w->GetNumPages(), 1);
  EXPECT_TRUE(w->IsPageVisible(QStringLiteral("Probe/Main")));
  EXPECT_FALSE(w->IsEmpty());
  EXPECT_EQ(
      Table(w),
      (QList<QStringList>{
          {"Name", "Va\"lue", "Note"}, {"b", "12", "say \"hi\""}, {"a", "9", ""}, {"c", "100", "x,y"}}));
  // Columns, the count compared, the columns at the start of the rows, then the rows and the final empty one.
  EXPECT_EQ(Calls(),
            QStringLiteral("getColHeaders,getColHeaders,getColHeaders,getFirstRow,getNextRow,getNextRow,"
                           "getNextRow"));

  const struct {
    const char* Entry;
    QList<QStringList> Rows;
  } pages[] = {
      // A row of the wrong length shows blanks.
      {"Probe/Short", {{" ", " ", " "}, {"two", "2", "full"}}},
      {"Probe/Wide", {{"wide", "1", QString(10000, QLatin1Char('w'))}}},
      // The page name reaches the script whole, quotes and backslash included.
      {"Probe/Odd \"q\" \\ page", {{"q", "1", "odd"}}},
  };
  for (const auto& p : pages) {
    Choose(w, QString::fromUtf8(p.Entry));
    EXPECT_EQ(w->GetWindowTitle(), QStringLiteral("SmartView 1 (%1)").arg(QString::fromUtf8(p.Entry)))
        << p.Entry;
    EXPECT_EQ(w->GetNumPages(), 1) << p.Entry;
    EXPECT_EQ(Table(w).mid(1), p.Rows) << p.Entry;
  }
  EXPECT_TRUE(w->GetView(QStringLiteral("Probe/Odd \"q\" \\ page")));
  // Columns are sized to their contents: the widest text of each, header included, with "00" appended.
  Choose(w, QStringLiteral("Probe/Main"));
  const QFontMetrics metrics(w->GetCurrentView()->font());
  const QList<QStringList> main = Table(w);
  for (int c = 0; c < 3; ++c) {
    int widest = 0;
    for (const QStringList& row : main) widest = qMax(widest, metrics.horizontalAdvance(row[c] + "00"));
    EXPECT_EQ(w->GetCurrentModel()->headerData(c, Qt::Horizontal, Qt::SizeHintRole).toSize().width(),
              qMax(27, widest))
        << c;
    // The last section stretches to the view's edge.
    if (c < 2) {
      EXPECT_EQ(w->GetCurrentView()->header()->sectionSize(c), qMax(27, widest)) << c;
    }
  }
  // The 10,000-character cell makes its column wide.
  Choose(w, QStringLiteral("Probe/Wide"));
  EXPECT_GT(w->GetCurrentView()->header()->sectionSize(2), 1000);
  EXPECT_LT(w->GetCurrentView()->header()->sectionSize(1), 110);
}

TEST_F(SmartView, TargetEventsTellTheScriptFirstAndHiddenWindowsReadWhenShown) {
  CSmartViewWindow* w = Window();
  Choose(w, QStringLiteral("Probe/Main"));
  Calls();
  w->OnDeviceHaltDone(0x100, HALT_REASONS(0));
  EXPECT_TRUE(Calls().startsWith(QStringLiteral("onTargetChanged,getColHeaders,")));
  w->OnDeviceStepped(0x102);
  EXPECT_TRUE(Calls().startsWith(QStringLiteral("onTargetChanged,getColHeaders,")));

  // A refresh with the same column count keeps the columns and replaces the rows.
  QSignalSpy removed(w->GetCurrentModel(), &QAbstractItemModel::columnsRemoved);
  w->OnActionRefreshTriggered();
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(w->GetNumRows(), 3);
  // A changed count rebuilds them.
  Eval(QStringLiteral("columns = 4"));
  w->OnActionRefreshTriggered();
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(w->GetNumColumns(), 4);
  EXPECT_EQ(w->GetNumRows(), 3);  // rows of three texts: blanks
  EXPECT_EQ(w->GetValue(0, 0), QStringLiteral(" "));
  Eval(QStringLiteral("columns = 3"));

  // Hidden: the script hears of the halt, the rows wait for the show.
  w->hide();
  Calls();
  w->OnDeviceHaltDone(0x100, HALT_REASONS(0));
  EXPECT_EQ(Calls(), QStringLiteral("onTargetChanged"));
  EXPECT_FALSE(w->IsPageBuilt());
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 120000));
  emit w->VisibilityChanged(true);
  const QString shownCalls = Calls();
  EXPECT_TRUE(shownCalls.startsWith(QStringLiteral("getColHeaders"))) << shownCalls.toStdString();
  EXPECT_TRUE(w->IsPageBuilt());
  EXPECT_EQ(w->GetNumColumns(), 3);
  EXPECT_EQ(w->GetNumRows(), 3);
}

TEST_F(SmartView, RowsOfAPageThatNeverEndsStopAtTheCap) {
  CSmartViewWindow* w = Window();
  Choose(w, QStringLiteral("Probe/Endless"));
  EXPECT_EQ(w->GetNumRows(), CSmartViewWindow::kMaxRows);
  EXPECT_EQ(w->GetValue(CSmartViewWindow::kMaxRows - 1, 0), QStringLiteral("r100000"));
  EXPECT_EQ(LogLines().filter(QStringLiteral("first 100000 rows")).size(), 1)
      << LogLines().join('\n').toStdString();
}

TEST_F(SmartView, ExportReadsTheScriptAndQuotesHeadersLikeCells) {
  CSmartViewWindow* w = Window();
  Choose(w, QStringLiteral("Probe/Main"));
  const QString path = dir.filePath(QStringLiteral("view.csv"));
  QString error;
  ASSERT_TRUE(w->Export(path, error));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("\"Name\",\"Va\"\"lue\",\"Note\"\r\n")) << bytes.toStdString();
  EXPECT_FALSE(bytes.endsWith("\n"));
  EXPECT_EQ(bytes.count("\r\n"), 3);
  EXPECT_EQ(bytes.count("\n"), 3);

  // Python's csv module reads back what the script delivered.
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], "
                               "newline='', encoding='utf-8')))))"),
                path});
  ASSERT_TRUE(python.waitForFinished(30000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonArray read = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
  const QJsonArray expected = QJsonDocument::fromJson(R"([["Name","Va\"lue","Note"],["b","12","say \"hi\""],)"
                                                      R"(["a","9",""],["c","100","x,y"]])")
                                  .array();
  EXPECT_EQ(read, expected);

  // A file that cannot be written: false, the error text untouched.
  error = QStringLiteral("kept");
  EXPECT_FALSE(w->Export(dir.path(), error));  // a folder
  EXPECT_EQ(error, QStringLiteral("kept"));
}

QStringList MenuTexts(CSmartViewWindow* w) {
  QMenu menu;
  w->BuildContextMenu(&menu);
  QStringList texts;
  for (QAction* a : menu.actions())
    if (!a->isSeparator() && !a->text().isEmpty()) texts << a->text();
  return texts;
}

TEST_F(SmartView, ContextMenuFollowsTheWindowsState) {
  CSmartViewWindow* w = Window();
  const QString toolbar = w->GetForm()->actionWinShowToolbar->text();
  const QString exportText = w->GetForm()->actionWinExport->text();
  // Empty: no Refresh, no Export; the Toolbar entry always.
  EXPECT_EQ(MenuTexts(w), QStringList{toolbar});
  Choose(w, QStringLiteral("Probe/Main"));
  const QStringList chosen = {"&Refresh", "Reload &Plugin", "&Edit Plugin", toolbar, exportText};
  EXPECT_EQ(MenuTexts(w), chosen);
  // Sorted: "Remove sorting" is offered and brings back the script's order.
  QTreeView* view = w->GetCurrentView();
  view->sortByColumn(0, Qt::AscendingOrder);
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("a"));
  EXPECT_TRUE(MenuTexts(w).contains(QStringLiteral("Remove &sorting")));
  w->OnActionRemoveSortTriggered();
  EXPECT_EQ(view->header()->sortIndicatorSection(), -1);
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("b"));
  EXPECT_EQ(MenuTexts(w), chosen);
}

TEST_F(SmartView, EmptyFrameTexts) {
  CSmartViewWindow* w = Window();
  EXPECT_EQ(w->GetEmptyWindowText(DEBUG_STATE_HALTED), QStringLiteral("No plug-in selected"));
  w->OnPluginChanged(kProbe);
  w->OnPageChanged(QStringLiteral("Nope"));
  EXPECT_TRUE(w->IsEmpty());
  EXPECT_TRUE(w->GetEmptyWindowText(DEBUG_STATE_HALTED)
                  .contains(QStringLiteral("Page \"Nope\" not known to plugin \"Probe\"")))
      << w->GetEmptyWindowText(DEBUG_STATE_HALTED).toStdString();
  // The manager drops the script without the main window's notice: the window calls nothing and says so.
  CJavaScriptManager::Instance()->UnloadScript(script);
  EXPECT_TRUE(w->IsEmpty());
  EXPECT_TRUE(
      w->GetEmptyWindowText(DEBUG_STATE_HALTED).contains(QStringLiteral("Plugin \"Probe\" not loaded")))
      << w->GetEmptyWindowText(DEBUG_STATE_HALTED).toStdString();
  w->OnActionRefreshTriggered();  // no call into the freed script
  EXPECT_EQ(w->GetNumRows(), 0);
  // With the notice the window drops it; with no script loaded at all it says so.
  w->OnScriptUnloaded(kProbe);
  EXPECT_EQ(w->GetEmptyWindowText(DEBUG_STATE_HALTED), QStringLiteral("No plug-in loaded"));
  EXPECT_EQ(w->GetWindowTitle(), QStringLiteral("SmartView 1"));
}

TEST_F(SmartView, UserFileLinesRestoreEachWindowsChoice) {
  CSmartViewWindow* first = Window(1);
  CSmartViewWindow* second = Window(2);
  Choose(first, QStringLiteral("Probe/Main"));
  Choose(second, QStringLiteral("Probe/Odd \"q\" \\ page"));
  SysVar_SetValue(SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS), 0);
  QStringList lines = first->GetUserConfigStr(CUserFile()).split('\n');
  lines << second->GetUserConfigStr(CUserFile()).split('\n');
  EXPECT_EQ(
      lines[0],
      QStringLiteral("SmartViewPlugin=\"Probe\", Page=\"Main\", Toolbar=\"Hidden\", Window=\"SmartView 1\""));
  lines << QStringLiteral("SmartViewPlugin=\"Probe\", Page=\"Short\", Window=\"SmartView 9\"");
  const QString path = dir.filePath(QStringLiteral("target.cvproj.user"));
  ASSERT_EQ(CUserFile::Write(path, lines), 0);

  CSmartViewWindow* again1 = Window(1);
  CSmartViewWindow* again2 = Window(2);
  for (CSmartViewWindow* w : {again1, again2}) w->ConfigureUser(CUserFile(path));
  EXPECT_EQ(again1->GetWindowTitle(), QStringLiteral("SmartView 1 (Probe/Main)"));
  EXPECT_EQ(again2->GetWindowTitle(), QStringLiteral("SmartView 2 (Probe/Odd \"q\" \\ page)"));
  EXPECT_EQ(again2->GetNumRows(), 1);
  EXPECT_EQ(again1->GetNumRows(), 3);

  // A line without Window belongs to the first window only; an unknown key is reported and the line applies.
  const QString bare = dir.filePath(QStringLiteral("bare.cvproj.user"));
  ASSERT_EQ(CUserFile::Write(
                bare, {"SmartViewPlugin=\"Probe\", Page=\"Short\", Colour=\"red\", Toolbar=\"Visible\""}),
            0);
  LogLines().clear();
  QString file, page;
  bool toolbar = false;
  EXPECT_EQ(again1->ParseUserFileInfo(CUserFile(bare), &file, &page, &toolbar), 1);
  EXPECT_EQ(file, kProbe);
  EXPECT_EQ(page, QStringLiteral("Short"));
  EXPECT_TRUE(toolbar);
  EXPECT_EQ(again2->ParseUserFileInfo(CUserFile(bare), &file, &page, &toolbar), 0);
  EXPECT_EQ(LogLines().filter(QStringLiteral("Invalid token Colour=\"red\" in user file")).size(), 2)
      << LogLines().join('\n').toStdString();

  // Bit 0x10 keeps the lines the file has instead of the window's own.
  SysVar_SetValue(SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS), 0x10);
  const QString kept = again2->GetUserConfigStr(CUserFile(bare));
  EXPECT_TRUE(kept.startsWith(QStringLiteral("SmartViewPlugin=\"Probe\", Page=\"Short\", Colour")))
      << kept.toStdString();
  SysVar_SetValue(SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS), 0);
}

TEST_F(SmartView, NamesAndMatching) {
  CSmartViewWindow* first = Window(1, false);
  CSmartViewWindow* second = Window(2, false);
  const int count = CSmartViewWindow::GetWindowCount();
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(first->IsMatched(QStringLiteral("SmartView")));
  EXPECT_TRUE(second->IsMatched(QStringLiteral("SmartView")));
  EXPECT_TRUE(first->IsMatched(QStringLiteral("SmartView 1")));
  Choose(first, QStringLiteral("Probe/Main"));
  first->SetName(QStringLiteral("SmartView 3"));
  EXPECT_EQ(first->GetWindowTitle(), QStringLiteral("SmartView 3 (Probe/Main)"));
  first->SetName(QStringLiteral("SmartView 5"));
  EXPECT_EQ(first->GetWindowTitle(), QStringLiteral("SmartView 5 (Probe/Main)"));
}

}  // namespace

namespace {

// The width hint is the widest text, also where a shorter text is wider than a longer one.
TEST(SmartViewDataModel, WidthHintIsTheWidestTextWithTwoDigits) {
  QTreeView view;
  auto* model = new CSmartViewDataModel(&view);
  const QStringList texts = {"iiiiiiiiii",   "WWWWWW", "mm", "", "\u00c4\u00d6\u00dc\u4e2d\u6587",
                             "lllllllllllll"};
  model->AddColumn(QStringLiteral("H"));
  for (const QString& t : texts) {
    model->AddRow();
    model->SetValue(model->rowCount() - 1, 0, t);
  }
  const QFontMetrics metrics(view.font());
  int widest = metrics.horizontalAdvance(QStringLiteral("H00"));
  for (const QString& t : texts) widest = qMax(widest, metrics.horizontalAdvance(t + "00"));
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), widest);
  // A changed cell is measured again.
  model->SetValue(1, 0, QString(40, QLatin1Char('W')));
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::SizeHintRole).toSize().width(),
            metrics.horizontalAdvance(QString(40, QLatin1Char('W')) + "00"));
  // No column: the narrow width.
  EXPECT_EQ(model->headerData(3, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), 27);
}

}  // namespace
