// The source window's context menus read from the widget tree (editor on a source row and on an inline row,
// side bar with and without code, tab row for a missing file), the line actions they offer, and the
// header/implementation look-up through the program's source file list, on cm4_o0's src/common/compute.c.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTabBar>

#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "debuginfo/line_table.h"
#include "source_on_board.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"

namespace {

// The entries of a menu by object name (submenus by title), separators as "-".
QStringList Entries(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions())
    out << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->menu()->title() : a->objectName());
  return out;
}

class SourceMenus : public SourceOnBoard {
 protected:
  QStringList EditorMenuAt(int row) {
    e->SetCursorTextPos(QPoint(0, row));
    std::unique_ptr<QMenu> menu(w->BuildEditorMenu());
    return Entries(menu.get());
  }
};

// Halted at line 44 with the line expanded: on the source row the menu offers Set Next Statement and Collapse
// Line; on an inline row Set Next PC and still Collapse Line (by its owning line); on a collapsed line with
// code Expand Line; the export action closes the menu. Triggering the line actions from an inline row acts on
// the owning line.
TEST_F(SourceMenus, EditorMenuFollowsTheRowKindAndTheOwningLine) {
  ASSERT_TRUE(RunToAddr(0x10c));
  DrainAll();
  e->RequestLineExpansion(CSrcLoc{fileNo, 44});
  DrainAll();
  const int source = RowOf(44);
  ASSERT_TRUE(e->GetRow(source)->Expanded);

  const QStringList onSource = EditorMenuAt(source);
  EXPECT_TRUE(onSource.contains("actionSrcSetNextStmnt")) << onSource.join(u' ').toStdString();
  EXPECT_FALSE(onSource.contains("actionSrcSetNextPC"));
  EXPECT_TRUE(onSource.contains("actionSrcRunToCursor"));
  EXPECT_TRUE(onSource.contains("actionSrcCollapseLine"));
  EXPECT_FALSE(onSource.contains("actionSrcExpandLine"));
  EXPECT_TRUE(onSource.contains("actionSrcCollapseAllLines"));
  EXPECT_TRUE(onSource.contains("actionSrcExpandAllLines"));  // the other lines are still collapsed
  EXPECT_TRUE(onSource.contains("Line Number&s"));
  EXPECT_EQ(onSource.last(), "actionWinExport");
  EXPECT_NE(onSource.first(), "-");
  for (int i = 1; i < onSource.size(); ++i) EXPECT_FALSE(onSource[i] == "-" && onSource[i - 1] == "-") << i;

  const QStringList onInline = EditorMenuAt(source + 2);
  EXPECT_TRUE(onInline.contains("actionSrcSetNextPC")) << onInline.join(u' ').toStdString();
  EXPECT_FALSE(onInline.contains("actionSrcSetNextStmnt"));
  EXPECT_TRUE(onInline.contains("actionSrcCollapseLine"));

  // Collapse Line from the inline row collapses line 44; Expand Line on its source row expands it again.
  CmdTable_GetAction(305)->trigger();
  EXPECT_FALSE(e->GetRow(source)->Expanded);
  const QStringList collapsed = EditorMenuAt(source);
  EXPECT_TRUE(collapsed.contains("actionSrcExpandLine"));
  EXPECT_FALSE(collapsed.contains("actionSrcCollapseLine"));
  EXPECT_FALSE(collapsed.contains("actionSrcCollapseAllLines"));
  CmdTable_GetAction(303)->trigger();
  DrainAll();
  EXPECT_TRUE(e->GetRow(source)->Expanded);

  // A row without code offers neither line action.
  int plain = -1;
  for (int r = 0; r < e->GetRowCount() && plain < 0; ++r)
    if (e->GetRow(r)->IsSource && !e->RowHasCode(r)) plain = r;
  ASSERT_GE(plain, 0);
  const QStringList noCode = EditorMenuAt(plain);
  EXPECT_FALSE(noCode.contains("actionSrcExpandLine"));
  EXPECT_FALSE(noCode.contains("actionSrcCollapseLine"));
}

// The side bar's menu: the counters' two entries always, the breakpoint entries only on a row with code.
TEST_F(SourceMenus, SideBarMenuWithAndWithoutCode) {
  ASSERT_TRUE(RunToAddr(0x10c));
  DrainAll();
  w->UpdateSidebar();
  CSideBar* bar = w->GetSideBar();
  ASSERT_GT(bar->m_rowHeight, 0);
  const int top = e->GetFirstVisibleRow();
  int withCode = -1, without = -1;
  for (int i = 0; i < e->GetVisibleRowCount() && top + i < e->GetRowCount(); ++i) {
    if (bar->GetRowRanges().contains(i) && withCode < 0) withCode = i;
    if (!bar->GetRowRanges().contains(i) && without < 0) without = i;
  }
  ASSERT_GE(without, 0);
  std::unique_ptr<QMenu> plain(w->BuildSideBarMenu(QPoint(2, without * bar->m_rowHeight + 1)));
  EXPECT_EQ(Entries(plain.get()), (QStringList{"actionSrcShowCodeProfile", "actionSrcResetCodeProfile"}));
  if (withCode >= 0) {
    std::unique_ptr<QMenu> code(w->BuildSideBarMenu(QPoint(2, withCode * bar->m_rowHeight + 1)));
    const QStringList entries = Entries(code.get());
    EXPECT_EQ(entries.mid(entries.size() - 2),
              (QStringList{"actionSrcShowCodeProfile", "actionSrcResetCodeProfile"}));
    for (const QString& name : entries.mid(0, entries.size() - 2))
      EXPECT_TRUE(name == "-" || name.startsWith("actionBP")) << name.toStdString();
  }
}

// The tab row offers File.Locate for a document whose file is gone and File.SelectInExplorer otherwise.
TEST_F(SourceMenus, TabRowMenuOffersLocateForAMissingFile) {
  struct BOUND {
    const char* name;
    std::unique_ptr<QAction> action;
  } bound[] = {
      {"File.Close", nullptr},  {"File.CloseAllButThis", nullptr}, {"File.SelectInExplorer", nullptr},
      {"File.Locate", nullptr}, {"File.Reload", nullptr},          {"File.CloseAllUnedited", nullptr}};
  for (BOUND& b : bound) {
    const int id = CmdTable_FindCommandId(QString::fromLatin1(b.name));
    ASSERT_GE(id, 0) << b.name;
    if (CmdTable_GetAction(id)) continue;
    b.action = std::make_unique<QAction>();
    b.action->setObjectName(QString::fromLatin1(b.name));
    CmdTable_BindAction(id, b.action.get());
  }
  QTabBar* tabs = w->GetTabWidget()->tabBar();
  const QPoint onTab = tabs->mapTo(w->GetTabWidget(), tabs->tabRect(0).center());
  std::unique_ptr<QMenu> present(w->BuildTabBarMenu(onTab));
  QStringList entries = Entries(present.get());
  EXPECT_EQ(entries.size(), 6) << entries.join(u' ').toStdString();
  EXPECT_EQ(entries.value(4), "-");
  const QString presentThird = entries.value(2);

  const QString missing =
      QDir::temp().filePath(QStringLiteral("corvane_gone_%1.c").arg(QCoreApplication::applicationPid()));
  {
    QFile f(missing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("int x;\n");
  }
  w->Open(missing);
  QFile::remove(missing);
  const int tab = w->GetFile(missing).TabNo;
  ASSERT_GE(tab, 0);
  std::unique_ptr<QMenu> gone(
      w->BuildTabBarMenu(tabs->mapTo(w->GetTabWidget(), tabs->tabRect(tab).center())));
  const QStringList goneEntries = Entries(gone.get());
  EXPECT_NE(goneEntries.value(2), presentThird);
  for (BOUND& b : bound) {
    if (!b.action) continue;
    if (QString::fromLatin1(b.name) == "File.Locate") {
      EXPECT_EQ(goneEntries.value(2), "File.Locate");
    }
    if (QString::fromLatin1(b.name) == "File.SelectInExplorer") {
      EXPECT_EQ(presentThird, "File.SelectInExplorer");
    }
  }
  w->Close(missing);
}

// compute.c's header is compute.h, which the program's file list holds; a name the list lacks gives none;
// Go To Header File opens it.
TEST_F(SourceMenus, HeaderLookUpUsesTheProgramsFileList) {
  CSourceFilesWindow* files = CSourceFilesWindow::GetInstance();
  files->OnProgramFileOpened(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf"));
  ASSERT_FALSE(files->GetFilePaths().isEmpty());
  const QString header = w->GetHeaderFilePath();
  EXPECT_TRUE(header.endsWith(QStringLiteral("/compute.h")) || header == QStringLiteral("compute.h"))
      << header.toStdString();
  EXPECT_TRUE(w->GetImplFilePath().endsWith(QStringLiteral("compute.c")))
      << w->GetImplFilePath().toStdString();
  const struct {
    const char* path;
    bool header;
  } kinds[] = {{"a/x.h", true}, {"x.hpp", true},  {"x.hh", true},    {"x.H", true}, {"x.hxx", true},
               {"x.c", false},  {"x.cpp", false}, {"x.hh.c", false}, {"x", false}};
  for (const auto& k : kinds)
    EXPECT_EQ(CSourceWindow::IsHeaderPath(QString::fromLatin1(k.path)), k.header) << k.path;

  w->UpdateActions();
  QAction* go = CmdTable_GetAction(298);
  ASSERT_NE(go, nullptr);
  EXPECT_TRUE(go->isVisible());
  go->trigger();
  EXPECT_TRUE(w->GetActiveFile().Path.endsWith(QStringLiteral("compute.h")))
      << w->GetActiveFile().Path.toStdString();
  // From the header, the same action goes back to the implementation.
  w->UpdateActions();
  go->trigger();
  EXPECT_EQ(w->GetActiveFileNo(), fileNo);

  // A document whose name the program does not know has no counterpart.
  const QString stray =
      QDir::temp().filePath(QStringLiteral("corvane_stray_%1.c").arg(QCoreApplication::applicationPid()));
  {
    QFile f(stray);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("int y;\n");
  }
  w->Open(stray);
  EXPECT_TRUE(w->GetHeaderFilePath().isEmpty());
  w->UpdateActions();
  EXPECT_FALSE(go->isVisible());
  w->Close(stray);
  QFile::remove(stray);
}

// The window's 25 actions against the Part's table: bound to their command entries, their keys and short
// texts from there (the tool tip adds the key in parentheses), the description as status tip, and the key
// context of the window and its children. The window's shared commands reach it after the GUI is built.
// Moving the caret from a source row to an inline row moves Shift+F10 from Set Next Statement to Set Next
// PC and back.
TEST_F(SourceMenus, ActionsTakeKeysAndTipsFromTheCommandTable) {
  struct ROW {
    const char* name;
    int id;
    const char* key;
    const char* shortText;
  };
  const ROW rows[] = {
      {"actionSrcShowPC", 299, "Ctrl+P", "Display pc line"},
      {"actionSrcBreakOnChange", 313, "", "Break on change"},
      {"actionSrcOpenIncludeFile", 314, "Ctrl+Shift+G", "Open include file"},
      {"actionSrcShowLine", 297, "Ctrl+L", "Jump to line"},
      {"actionSrcFindNext", 292, "F3", "Find next occurence"},
      {"actionSrcFindNextUnderCursor", 293, "Ctrl+F3", "Find next occurence"},
      {"actionSrcFindPrev", 294, "Shift+F3", "Find previous occurence"},
      {"actionSrcShowNextDocument", 295, "Ctrl+Tab", "Show next document"},
      {"actionSrcShowPrevDocument", 296, "Ctrl+Shift+Tab", "Show previous document"},
      {"actionSrcSetNextStmnt", 300, "Shift+F10", "Set next statement"},
      {"actionSrcSetNextPC", 301, "", "Set next instruction"},
      {"actionSrcRunToCursor", 302, "Ctrl+F10", "Run to cursor"},
      {"actionSrcExpandLine", 303, "Ctrl++", "Expand selected line"},
      {"actionSrcCollapseLine", 305, "Ctrl+-", "Collapse selected line"},
      {"actionSrcExpandAllLines", 304, "Alt++", "Expand all lines"},
      {"actionSrcCollapseAllLines", 306, "Alt+-", "Collapse all lines"},
      {"actionSrcShowPrevObsvPoint", 308, "Alt+Left", "Display previous cursor position"},
      {"actionSrcShowNextObsvPoint", 307, "Alt+Right", "Display next cursor position"},
      {"actionSrcShowCodeProfile", 309, "Ctrl+E", "Show execution counts"},
      {"actionSrcShowInstEncodings", 310, "", "Show instruction encodings"},
      {"actionSrcLockHeaderBar", 311, "", "Lock header bar"},
      {"actionSrcResetCodeProfile", 312, "Ctrl+R", "Reset instruction counters"},
      {"actionSrcGotoHeaderFile", 298, "Ctrl+I", "Go to header file"},
      {"actionSrcCut", 315, "Ctrl+X", "Cut selection"},
      {"actionSrcPaste", 316, "Ctrl+V", "Copy to clipboard"},
  };
  EXPECT_EQ(std::size(rows), 25u);
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.name);
    auto* action = w->findChild<QAction*>(QLatin1String(r.name));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(CmdTable_GetIdByAction(action), r.id);
    EXPECT_EQ(CmdTable_GetShortcut(r.id), QLatin1String(r.key));
    if (r.id != 300 && r.id != 301) {
      EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(r.key)));
    }
    const QString tip = QLatin1String(r.shortText) +
                        (*r.key ? QStringLiteral(" (") + QLatin1String(r.key) + QLatin1Char(')') : QString());
    EXPECT_EQ(action->toolTip(), tip);
    EXPECT_FALSE(action->statusTip().isEmpty());
    EXPECT_EQ(action->statusTip(), CmdTable_GetEntry(r.id).Description);
    EXPECT_EQ(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
  }

  // The shared commands that are bound join the window's own actions.
  QAction copy;
  copy.setObjectName(QStringLiteral("actionEditCopy"));
  const int copyId = CmdTable_FindCommandId(QStringLiteral("Edit.Copy"));
  ASSERT_GE(copyId, 0);
  if (!CmdTable_GetAction(copyId)) CmdTable_BindAction(copyId, &copy);   // forgotten when it goes
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "OnGuiInitComplete"));  // as the main window's signal does
  EXPECT_TRUE(w->actions().contains(CmdTable_GetAction(copyId)));
  for (const ROW& r : rows) EXPECT_TRUE(w->actions().contains(w->findChild<QAction*>(QLatin1String(r.name))));

  // Shift+F10 follows the caret between a source row and an inline row of the expanded line 44.
  ASSERT_TRUE(RunToAddr(0x10c));
  DrainAll();
  w->Open(path);
  e->RequestLineExpansion(CSrcLoc{fileNo, 44});
  DrainAll();
  const int source = RowOf(44);
  ASSERT_TRUE(e->GetRow(source)->Expanded);
  QAction* stmnt = w->findChild<QAction*>(QStringLiteral("actionSrcSetNextStmnt"));
  QAction* pc = w->findChild<QAction*>(QStringLiteral("actionSrcSetNextPC"));
  const QKeySequence key(QStringLiteral("Shift+F10"));
  for (int pass = 0; pass < 2; ++pass) {
    e->SetCursorTextPos(QPoint(0, source));
    w->UpdateActions();
    EXPECT_EQ(stmnt->shortcut(), key);
    EXPECT_TRUE(pc->shortcut().isEmpty());
    e->SetCursorTextPos(QPoint(0, source + 1));
    w->UpdateActions();
    EXPECT_TRUE(stmnt->shortcut().isEmpty());
    EXPECT_EQ(pc->shortcut(), key);
  }
}

}  // namespace
