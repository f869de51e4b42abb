// The plug-in window base: pages, the table operations on the current page (directly and by name), column
// widths, the handle, the context menu's scroll-bar rule, activation keys and the "Showing" user setting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTreeView>
#include <thread>

#include "ui/framework/tree_view.h"
#include "ui/windows/plugins/plugin_data_model.h"
#include "ui/windows/plugins/plugin_window.h"

namespace {

class CTestPluginWindow : public CPluginWindow {
 public:
  explicit CTestPluginWindow(const QString& name = QStringLiteral("Plug")) : CPluginWindow(nullptr, name) {
    resize(400, 300);
  }
  int Menus = 0;
  QList<QPair<QObject*, int>> Activated;  // view and source-proxy row

  void OnItemActivated(QObject* view, const QModelIndex& index) override {
    Activated.append({view, index.row()});
  }

 protected:
  void OnContextMenuRequested(QPoint) override { ++Menus; }
};

// A window with one page of the columns and rows given, shown.
void Fill(CPluginWindow& w, const QString& page, int cols, int rows) {
  ASSERT_EQ(w.NewPage(page, false), 0);
  for (int c = 0; c < cols; ++c) w.AddColumn(QStringLiteral("C%1").arg(c));
  for (int r = 0; r < rows; ++r) {
    w.AddRow();
    for (int c = 0; c < cols; ++c) w.SetValue(r, c, QStringLiteral("%1.%2").arg(r).arg(c));
  }
}

TEST(PluginWindow, ListViewOperationsByNameAndEdgeCases) {
  CTestPluginWindow w;
  Fill(w, QStringLiteral("Tasks"), 2, 0);
  struct STEP {
    const char* Op;
    QVariant A1, A2, A3;
    int Rows, Cols;
    QString Cell00;
  };
  const STEP steps[] = {
      {"addrow", {}, {}, {}, 1, 2, " "},  // any letter case
      {"ADDROW", {}, {}, {}, 2, 2, " "},
      {"setvalue", 0, 0, "idle", 2, 2, "idle"},
      {"SetValue", 5, 0, "x", 2, 2, "idle"},  // out of range: nothing
      {"AddColumn", "Prio", {}, {}, 2, 3, "idle"},
      {"removecolumn", 0, {}, {}, 2, 2, " "},  // column 1 of the rows moves to 0
      {"SetValue", 0, 1, "new", 2, 2, " "},
      {"RemoveRow", 1, {}, {}, 1, 2, " "},
      {"RemoveAllRows", {}, {}, {}, 1, 2, " "},  // not a by-name operation
      {"Clear", {}, {}, {}, 1, 2, " "},
      {"", {}, {}, {}, 1, 2, " "},
  };
  for (const STEP& s : steps) {
    w.PerformListViewOp(QString::fromLatin1(s.Op), s.A1, s.A2, s.A3);
    EXPECT_EQ(w.GetNumRows(), s.Rows) << s.Op;
    EXPECT_EQ(w.GetNumColumns(), s.Cols) << s.Op;
    EXPECT_EQ(w.GetValue(0, 0), s.Cell00) << s.Op;
  }
  // SetValue by name reached its cell of row 0.
  EXPECT_EQ(w.GetValue(0, 1), QStringLiteral("new"));
  // Another thread: refused, not queued.
  std::thread other([&w] { w.PerformListViewOp(QStringLiteral("AddRow")); });
  other.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.GetNumRows(), 1);

  // By name SetSelectedRow makes the row current, through the sort proxy.
  w.PerformListViewOp(QStringLiteral("SetSelectedRow"), 0);
  EXPECT_EQ(w.GetCurrentView()->currentIndex().row(), 0);
  w.PerformListViewOp(QStringLiteral("setselectedrow"), 7);
  EXPECT_FALSE(w.GetCurrentView()->currentIndex().isValid());

  // An existing name: the page becomes current, no second page.
  ASSERT_EQ(w.NewPage(QStringLiteral("Other"), false), 0);
  EXPECT_EQ(w.GetCurrentPage(), QStringLiteral("Other"));
  EXPECT_EQ(w.NewPage(QStringLiteral("Tasks"), false), -1);
  EXPECT_EQ(w.GetCurrentPage(), QStringLiteral("Tasks"));
  w.SelectPage(QStringLiteral("Other"));
  auto* view = new CTreeView(nullptr, true);
  EXPECT_EQ(w.AddPage(QStringLiteral("Tasks"), view, new CPluginDataModel(view)), -1);
  delete view;
  EXPECT_EQ(w.AddPage(QStringLiteral("Null"), nullptr, nullptr), -1);
  EXPECT_EQ(w.GetNumPages(), 2);
  EXPECT_EQ(w.GetCurrentPage(), QStringLiteral("Tasks"));
  EXPECT_EQ(w.GetFirstPageView(), w.GetView(QStringLiteral("Tasks")));

  // A missing page: empty getters, refused operations.
  w.SelectPage(QStringLiteral("Missing"));
  EXPECT_EQ(w.GetNumRows(), 0);
  EXPECT_EQ(w.GetNumColumns(), 0);
  EXPECT_EQ(w.GetValue(0, 0), QString());
  EXPECT_EQ(w.SetValue(0, 0, QStringLiteral("x")), -1);
  EXPECT_EQ(w.AddRow(), -1);
  EXPECT_EQ(w.AddColumn(QStringLiteral("x")), -1);
  EXPECT_EQ(w.SetColumnWidth(0, 50), -1);
  EXPECT_EQ(w.FindColumn(QStringLiteral("C1")), -1);
  EXPECT_TRUE(w.GetIcon(0, 0).isNull());
  EXPECT_EQ(w.GetCurrentView(), nullptr);

  // Deleting the pages leaves a window without pages; the current name stays.
  w.DeletePages();
  EXPECT_EQ(w.GetNumPages(), 0);
  EXPECT_TRUE(w.findChildren<QTreeView*>().isEmpty());
  EXPECT_EQ(w.GetFirstPageView(), nullptr);
}

TEST(PluginWindow, ColumnWidths) {
  CTestPluginWindow w;
  Fill(w, QStringLiteral("A"), 3, 2);
  QHeaderView* header = w.GetCurrentView()->header();
  ASSERT_EQ(w.SetColumnWidth(0, 300), 0);
  EXPECT_EQ(header->sectionSize(0), 300);
  // Adding a column sets every column to the default width again.
  w.AddColumn(QStringLiteral("D"));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(header->sectionSize(c), 110) << c;

  // Narrow columns are widened when the window is shown: 27 pixels is narrow, 28 is not.
  w.SetColumnWidth(0, 27);
  w.SetColumnWidth(1, 28);
  w.SetColumnWidth(2, 5);
  w.SetPageVisible(QStringLiteral("A"), true);
  w.show();
  emit w.VisibilityChanged(true);
  EXPECT_EQ(header->sectionSize(0), 110);
  EXPECT_EQ(header->sectionSize(1), 28);
  EXPECT_EQ(header->sectionSize(2), 110);
}

TEST(PluginWindow, HandleIsTheHashOfTheName) {
  // Reference values: Python's djb2 over the UTF-8 bytes, each taken as a signed byte.
  const struct {
    const char* Name;
    U32 Hash;
  } cases[] = {{"SmartView 1", 0xeb148fd8u}, {"RTOS", 0x7c8b766du}, {"Über Ansicht", 0x061055e7u}};
  for (const auto& c : cases) {
    CTestPluginWindow w(QString::fromUtf8(c.Name));
    EXPECT_EQ(w.GetListViewHandle(), c.Hash) << c.Name;
  }
  CTestPluginWindow w(QStringLiteral("RTOS"));
  w.SetName(QStringLiteral("SmartView 1"));
  EXPECT_EQ(w.GetListViewHandle(), 0xeb148fd8u);
}

TEST(PluginWindow, RightClickOnAScrollBarOpensNoMenu) {
  CTestPluginWindow w;
  Fill(w, QStringLiteral("Long"), 2, 200);
  w.SetPageVisible(QStringLiteral("Long"), true);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 120000));
  QScrollBar* bar = w.GetCurrentView()->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  w.ShowContextMenu(bar->mapToGlobal(bar->rect().center()));
  EXPECT_EQ(w.Menus, 0);
  QWidget* cells = w.GetCurrentView()->viewport();
  w.ShowContextMenu(cells->mapToGlobal(cells->rect().center()));
  EXPECT_EQ(w.Menus, 1);
  // The right button on the rows reaches the window's menu.
  QContextMenuEvent click(QContextMenuEvent::Mouse, cells->rect().center(),
                          cells->mapToGlobal(cells->rect().center()));
  QApplication::sendEvent(cells, &click);
  EXPECT_EQ(w.Menus, 2);
}

TEST(PluginWindow, ReturnAndEnterActivateTheCurrentRow) {
  CTestPluginWindow w;
  Fill(w, QStringLiteral("T"), 1, 3);
  w.SetPageVisible(QStringLiteral("T"), true);
  w.show();
  QTreeView* view = w.GetCurrentView();
  w.SetSelectedRow(1);
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClick(view, Qt::Key_Enter);
  ASSERT_EQ(w.Activated.size(), 2);
  EXPECT_EQ(w.Activated[0].first, view);
  EXPECT_EQ(w.Activated[0].second, 1);
  // Other keys reach the view unchanged.
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(w.Activated.size(), 2);
  EXPECT_EQ(view->currentIndex().row(), 2);
}

TEST(PluginWindow, ShowingSettingWritesAndRestoresVisiblePages) {
  CTestPluginWindow saved;
  for (const char* page : {"A", "B", "C"}) Fill(saved, QString::fromLatin1(page), 1, 1);
  saved.ShowPages({QStringLiteral("B"), QStringLiteral("A")});
  saved.show();
  EXPECT_EQ(saved.GetVisiblePages(), (QStringList{"A", "B"}));  // creation order
  EXPECT_EQ(saved.GetUserSettingValueStr(USER_SETTING_SHOWING), QStringLiteral("\"A;B\""));
  const QString line = saved.GetUserConfigStr(CUserFile());
  EXPECT_TRUE(line.contains(QStringLiteral("Showing=\"A;B\""))) << line.toStdString();

  CTestPluginWindow restored;
  for (const char* page : {"A", "B", "C", "D"}) Fill(restored, QString::fromLatin1(page), 1, 1);
  restored.SetPageVisible(QStringLiteral("D"), true);
  restored.show();
  EXPECT_GE(restored.ApplyUserConfigLine(line), 1);
  // Listed pages shown, the others as they were; the key is case-sensitive.
  EXPECT_EQ(restored.GetVisiblePages(), (QStringList{"A", "B", "D"}));
  EXPECT_FALSE(restored.SetUserSetting(QStringLiteral("showing"), QStringLiteral("\"C\"")));
  EXPECT_FALSE(restored.IsPageVisible(QStringLiteral("C")));
  EXPECT_EQ(restored.GetUserSetting(QStringLiteral("Showing")), USER_SETTING_SHOWING);
  EXPECT_TRUE(restored.GetUserSettings().contains(USER_SETTING_SHOWING));
}

}  // namespace
