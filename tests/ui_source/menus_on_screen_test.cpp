// The source window's four context menus on a real X server with a window manager (run by menus_xvfb.sh;
// skipped elsewhere), opened through the window's own dispatch of a window point on cm4_o0 halted in
// compute.c with line 44 expanded: the editor's menu on a source row and on an inline row, the side bar's on
// a row with code, the tab row's and the header bar's. Each popup is grabbed from the screen (a picture, not
// one colour) and its entries read from the widget tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>

#include "commands/command_registry.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "project/sys_var.h"
#include "source_on_board.h"
#include "ui/windows/source/side_bar.h"

namespace {

bool OnXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool WaitUntil(const std::function<bool()>& done, int deadlineMs = 120000) {
  return Wait_Until([&] { return done() ? 1 : 0; }, deadlineMs, true) == WAIT_DONE;
}

struct SHOT {
  QStringList Entries;  // object names of the visible entries; a submenu by its title
  QImage Image;
  QPoint Pos;
};

class MenusOnScreen : public SourceOnBoard {
 protected:
  void SetUp() override {
    if (!OnXServer()) GTEST_SKIP() << "needs an X server with a window manager (menus_xvfb.sh)";
    SourceOnBoard::SetUp();
    if (HasFatalFailure()) return;
    // The tab row's file commands belong to the main window; here they are bare actions with their names.
    for (const char* name : {"File.Close", "File.CloseAllButThis", "File.SelectInExplorer", "File.Locate",
                             "File.Reload", "File.CloseAllUnedited"}) {
      const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
      if (id < 0 || CmdTable_GetAction(id)) continue;
      auto action = std::make_unique<QAction>(QString::fromLatin1(name));
      action->setObjectName(QString::fromLatin1(name));
      CmdTable_BindAction(id, action.get());
      m_fileActions.push_back(std::move(action));
    }
    w->move(60, 60);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 120000));
  }
  void TearDown() override {
    if (!OnXServer()) return;
    SourceOnBoard::TearDown();
    m_fileActions.clear();
  }

  // Opens the menu of a window point as a keyboard or mouse request would, grabs it once painted, closes it.
  SHOT Open(QPoint windowPoint, const char* file) {
    SHOT shot;
    QTimer::singleShot(0, [&] {
      QWidget* popup = nullptr;
      WaitUntil([&] {
        popup = QApplication::activePopupWidget();
        return popup && popup->isVisible();
      });
      if (!popup) return;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, 120000));
      const QRect r(popup->mapToGlobal(QPoint(0, 0)), popup->size());
      // On screen once the screen holds what the menu renders itself (a few pixels may differ).
      const QImage own = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const bool same = WaitUntil([&] {
        shot.Image = QGuiApplication::primaryScreen()
                         ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32);
        if (shot.Image.size() != own.size()) return false;
        int differ = 0;
        for (int y = 0; y < own.height(); ++y)
          for (int x = 0; x < own.width(); ++x) differ += shot.Image.pixel(x, y) != own.pixel(x, y);
        return differ * 50 < own.width() * own.height();
      });
      std::set<QRgb> colours;
      for (int y = 0; y < shot.Image.height(); y += 2)
        for (int x = 0; x < shot.Image.width(); x += 2) colours.insert(shot.Image.pixel(x, y));
      if (!same || colours.size() < 3) shot.Image = QImage();
      shot.Pos = r.topLeft();
      for (QAction* a : popup->actions())
        if (a->isVisible() && !a->isSeparator())
          shot.Entries << (a->menu() ? a->menu()->title() : a->objectName());
      popup->close();
    });
    w->ShowContextMenu(windowPoint);
    const QString dir = QString::fromLocal8Bit(qgetenv("CORVANE_SHOT_DIR"));
    if (!dir.isEmpty() && !shot.Image.isNull()) shot.Image.save(QDir(dir).filePath(QLatin1String(file)));
    return shot;
  }
  QPoint RowPoint(int row) {
    e->EnsureRowVisible(row, 2);
    const QPoint canvas(e->GetTextLeft() + 30, (row - e->GetFirstVisibleRow()) * e->GetRowHeight() + 3);
    return e->GetCanvas()->mapTo(w.get(), canvas);
  }

  std::vector<std::unique_ptr<QAction>> m_fileActions;
};

TEST_F(MenusOnScreen, FourMenusOpenWhereAskedAndShowTheirEntries) {
  ASSERT_TRUE(RunToAddr(0x10c));
  DrainAll();
  w->Open(path);
  e->RequestLineExpansion(CSrcLoc{fileNo, 44});
  DrainAll();
  const int source = RowOf(44);
  ASSERT_TRUE(e->GetRow(source)->Expanded);
  // Locked, the header bar stays while the mouse is elsewhere.
  SysVar_SetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR), 1);
  w->SetPreference(PREF_LOCK_HEADER_BAR, 1);
  w->UpdateSidebar();

  // The editor on the source row: the caret goes there first, as a press would put it.
  e->SetCursorTextPos(QPoint(0, source));
  const QPoint onSource = RowPoint(source);
  const SHOT editor = Open(onSource, "menu_editor_source.png");
  ASSERT_FALSE(editor.Image.isNull()) << "no editor menu on screen";
  EXPECT_TRUE(editor.Entries.contains("actionSrcSetNextStmnt")) << editor.Entries.join(u' ').toStdString();
  EXPECT_TRUE(editor.Entries.contains("actionSrcCollapseLine"));
  EXPECT_EQ(editor.Entries.last(), "actionWinExport");
  EXPECT_EQ(editor.Pos, w->mapToGlobal(onSource));

  e->SetCursorTextPos(QPoint(0, source + 1));
  const SHOT inlineRow = Open(RowPoint(source + 1), "menu_editor_inline.png");
  ASSERT_FALSE(inlineRow.Image.isNull()) << "no editor menu on an inline row";
  EXPECT_TRUE(inlineRow.Entries.contains("actionSrcSetNextPC")) << inlineRow.Entries.join(u' ').toStdString();
  EXPECT_FALSE(inlineRow.Entries.contains("actionSrcSetNextStmnt"));
  EXPECT_TRUE(inlineRow.Entries.contains("actionSrcCollapseLine"));

  CSideBar* bar = w->GetSideBar();
  const int visibleRow = source - e->GetFirstVisibleRow();
  ASSERT_TRUE(bar->GetRowRanges().contains(visibleRow));
  const SHOT side =
      Open(bar->mapTo(w.get(), QPoint(3, visibleRow * bar->m_rowHeight + 2)), "menu_side_bar.png");
  ASSERT_FALSE(side.Image.isNull()) << "no side-bar menu";
  EXPECT_EQ(side.Entries.mid(side.Entries.size() - 2),
            (QStringList{"actionSrcShowCodeProfile", "actionSrcResetCodeProfile"}));
  for (const QString& name : side.Entries.mid(0, side.Entries.size() - 2))
    EXPECT_TRUE(name.startsWith(QStringLiteral("actionBP"))) << name.toStdString();

  QTabBar* tabs = w->GetTabWidget()->tabBar();
  const SHOT tabRow =
      Open(tabs->mapTo(w.get(), tabs->tabRect(tabs->currentIndex()).center()), "menu_tab_row.png");
  ASSERT_FALSE(tabRow.Image.isNull()) << "no tab-row menu";
  EXPECT_EQ(tabRow.Entries, (QStringList{"File.Close", "File.CloseAllButThis", "File.SelectInExplorer",
                                         "File.Reload", "File.CloseAllUnedited"}));

  ASSERT_TRUE(w->GetHeaderBar()->isVisible());
  // Shown, the bar gets its height from the layout's next pass.
  ASSERT_TRUE(WaitUntil([&] { return w->GetHeaderBar()->height() > 10; }));
  const SHOT header = Open(w->GetHeaderBar()->mapTo(w.get(), QPoint(w->GetHeaderBar()->width() - 10, 3)),
                           "menu_header_bar.png");
  ASSERT_FALSE(header.Image.isNull()) << "no header-bar menu";
  EXPECT_EQ(header.Entries, QStringList{"actionSrcLockHeaderBar"});
  SysVar_SetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR), 0);
}

}  // namespace
