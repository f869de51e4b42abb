// The source window's context menus (editor, side bar, tab row) and the actions they add: line expansion,
// observation points, header-bar lock, counter reset and the header/implementation look-up.
#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/framework/window_form.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"

namespace {

// CMD_SRC_LOCK_HEADER_BAR is defined with the same value in source_window_header.cpp; a change
// here must be made there too.
enum : int {
  CMD_SRC_GOTO_HEADER_FILE = 298,
  CMD_SRC_SET_NEXT_STMNT = 300,
  CMD_SRC_SET_NEXT_PC = 301,
  CMD_SRC_RUN_TO_CURSOR = 302,
  CMD_SRC_EXPAND_LINE = 303,
  CMD_SRC_EXPAND_ALL_LINES = 304,
  CMD_SRC_COLLAPSE_LINE = 305,
  CMD_SRC_COLLAPSE_ALL_LINES = 306,
  CMD_SRC_SHOW_NEXT_OBSV_POINT = 307,
  CMD_SRC_SHOW_PREV_OBSV_POINT = 308,
  CMD_SRC_SHOW_CODE_PROFILE = 309,
  CMD_SRC_SHOW_INST_ENCODINGS = 310,
  CMD_SRC_LOCK_HEADER_BAR = 311,
  CMD_SRC_RESET_CODE_PROFILE = 312,
  CMD_SRC_BREAK_ON_CHANGE = 313,
  CMD_SRC_OPEN_INCLUDE_FILE = 314,
  CMD_SRC_CUT = 315,
  CMD_SRC_PASTE = 316,
  CMD_SRC_SHOW_PC = 299,
  CMD_SRC_SHOW_LINE = 297,
  CMD_ASM_SHOW_PSEUDO_INSTS = 328,
};

// May give null for a command without an action, so users of the result test it: AddSection skips
// null entries, and the other callers check before use.
QAction* Act(int id) { return CmdTable_GetAction(id); }
QAction* Named(const char* name) {
  return CmdTable_GetAction(CmdTable_FindCommandId(QString::fromLatin1(name)));
}

// A section: the visible entries, after a separator when the menu already holds some.
void AddSection(QMenu* menu, const QList<QAction*>& actions) {
  // Visibility is read when the menu is built, so the actions must be up to date by then. Dropping
  // hidden entries first also avoids a separator with nothing after it.
  QList<QAction*> present;
  for (QAction* a : actions)
    if (a && a->isVisible()) present << a;
  if (present.isEmpty()) return;
  if (!menu->actions().isEmpty()) menu->addSeparator();
  menu->addActions(present);
}

QList<QAction*> BreakpointSection() {
  QList<QAction*> out;
  for (int id : {CMD_BP_CLEAR, CMD_BP_CLEAR_START_TP, CMD_BP_CLEAR_STOP_TP, CMD_BP_SET, CMD_BP_EDIT_DIALOG})
    out << Act(id);
  return out;
}

// Sets the command's state even when it has no action, so that the command table agrees with the
// menu.
void Enable(int id, bool on) {
  if (QAction* action = Act(id)) action->setVisible(on);
  CmdTable_SetCommandEnabled(id, on);
}

const char* const kHeaderExts = "*.h *.hpp *.hh *.H *.hxx";
const char* const kImplExts = "*.c *.cpp *.cc *.C *.cxx";

// Splitting "*.h *.hpp" at "*." leaves "h " and "hpp"; trimming removes the blank. Case is kept,
// so "h" and "H" are different extensions, and the order of the pattern is the order in which
// CounterpartPath searches.
QStringList Extensions(const char* pattern) {
  QStringList out;
  for (const QString& piece : QString::fromLatin1(pattern).split(QStringLiteral("*."), Qt::SkipEmptyParts))
    out << piece.trimmed();
  return out;
}

}  // namespace

// ---- the source row an action works on

int CSourceWindow::ActionSourceRow() {
  const int r = m_editor->GetCursorPos().y();
  if (r < 0 || r >= m_editor->GetRowCount()) return -1;
  const SRC_EDIT_ROW* row = m_editor->GetRow(r);
  // An inline row counts back to the source line it belongs to: row 12 with a distance of 2 gives
  // row 10. Callers get a source row or -1, and test for -1 before they read the row.
  return row->IsSource ? r : r - row->BackDistance;
}

void CSourceWindow::OnActionExpandLineTriggered() {
  const int r = ActionSourceRow();
  if (r < 0) return;
  const SRC_EDIT_ROW* row = m_editor->GetRow(r);
  // On an inline row this finds the source line above, which is expanded already, so nothing is
  // requested.
  if (!row->Expanded) m_editor->RequestLineExpansion(CSrcLoc{m_activeFileNo, static_cast<U32>(row->Line)});
}

void CSourceWindow::OnActionCollapseLineTriggered() {
  const int r = ActionSourceRow();
  if (r < 0) return;
  const SRC_EDIT_ROW* row = m_editor->GetRow(r);
  if (!row->Expanded) return;
  // Copied before the collapse, which changes the editor's rows; the row pointer must not be read
  // after it.
  const int line = row->Line;
  m_editor->CollapseLine(CSrcLoc{m_activeFileNo, static_cast<U32>(line)}, true);
  m_editor->update();
  // Names the line instead of passing -1, the value for which OnLineExpansionStateToggled also
  // scrolls to the caret or the PC.
  emit m_editor->LineExpansionStateToggled(line);
}

void CSourceWindow::OnActionExpandAllLinesTriggered() { ExpandAll(); }
void CSourceWindow::OnActionCollapseAllLinesTriggered() { CollapseAll(); }
void CSourceWindow::OnActionShowPrevObsvPointTriggered() { SelectPrevObsvPoint(); }
void CSourceWindow::OnActionShowNextObsvPointTriggered() { SelectNextObsvPoint(); }
void CSourceWindow::OnActionResetCodeProfileTriggered() { emit ResetExecCounters(); }

void CSourceWindow::OnActionLockHeaderBarTriggered() {
  QAction* lock = Act(CMD_SRC_LOCK_HEADER_BAR);
  // Qt has already flipped a checkable action when its trigger arrives, so the check mark is the
  // wanted state. Without the action, the stored preference is inverted instead.
  const bool on = lock ? lock->isChecked() : SysVar_GetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR)) == 0;
  App_EditPreference(PREF_LOCK_HEADER_BAR, on ? 1 : 0, false, false);
}

// ---- header and implementation files

QString CSourceWindow::CounterpartPath(bool Header, bool Create) const {
  const QString path = GetActiveFile().Path;
  if (path.isEmpty()) return QString();
  QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf(u'.');
  if (dot < 0) return QString();
  // Cuts behind the last dot and keeps it, so "motor.ctrl.cpp" becomes "motor.ctrl." and is tried
  // as "motor.ctrl.h", "motor.ctrl.hpp" and so on. A name without a dot has no counterpart.
  name.truncate(dot + 1);
  // The action update only asks a list that exists; the look-up proper makes it.
  CSourceFilesWindow* files =
      Create || CSourceFilesWindow::Exists() ? CSourceFilesWindow::GetInstance() : nullptr;
  const QStringList known = files ? files->GetFilePaths() : QStringList();
  // The extension order decides before the list order: if the program uses both a .h and a .hpp of
  // that name, the .h is returned. Names are compared with case, and directories play no part, so
  // of two equal file names the first in the list is taken.
  for (const QString& ext : Extensions(Header ? kHeaderExts : kImplExts)) {
    const QString candidate = name + ext;
    // The program's own file list decides: a file of that name beside the document that the program does
    // not use is no counterpart.
    for (const QString& p : known)
      if (!p.isEmpty() && QFileInfo(p).fileName() == candidate) return p;
  }
  return QString();
}

QString CSourceWindow::GetHeaderFilePath() { return CounterpartPath(true); }
QString CSourceWindow::GetImplFilePath() { return CounterpartPath(false); }

// Decides the direction of the look-up. Whatever is not listed as a header extension is treated as
// an implementation file, and a header is then looked for.
bool CSourceWindow::IsHeaderPath(const QString& Path) {
  return Extensions(kHeaderExts).contains(QFileInfo(Path).suffix());
}

void CSourceWindow::OnActionGotoHeaderFileTriggered() {
  const QString target = IsHeaderPath(GetActiveFile().Path) ? GetImplFilePath() : GetHeaderFilePath();
  if (!target.isEmpty()) Open(target);
}

void CSourceWindow::UpdateMenuActions() {
  const int r = ActionSourceRow();
  const SRC_EDIT_ROW* row = r >= 0 ? m_editor->GetRow(r) : nullptr;
  // False when there is no row, so the conditions below never read through a null pointer.
  const bool code = row && m_editor->RowHasCode(r);
  Enable(CMD_SRC_EXPAND_LINE, code && !row->Expanded);
  Enable(CMD_SRC_COLLAPSE_LINE, code && row->Expanded);
  bool expandable = false, expanded = false;
  // Looks at source rows with code until it has met both an expanded and a collapsed one; after
  // that neither flag can change. In a partly expanded file both "all lines" commands are
  // therefore offered.
  for (int i = 0; i < m_editor->GetRowCount(); ++i) {
    const SRC_EDIT_ROW* each = m_editor->GetRow(i);
    if (!each->IsSource || each->HasCode == 0) continue;
    if (each->Expanded)
      expanded = true;
    else
      expandable = true;
    if (expanded && expandable) break;
  }
  Enable(CMD_SRC_EXPAND_ALL_LINES, expandable);
  Enable(CMD_SRC_COLLAPSE_ALL_LINES, expanded);
  const int count = GetCursorHistoryCount(), index = GetCursorHistoryIndex();
  // With 3 points and index 2, the newest, only the way back is offered; at index 0 only the way
  // forward.
  Enable(CMD_SRC_SHOW_PREV_OBSV_POINT, count > 0 && index > 0);
  Enable(CMD_SRC_SHOW_NEXT_OBSV_POINT, count > 0 && index + 1 < count);
  if (QAction* lock = Act(CMD_SRC_LOCK_HEADER_BAR))
    lock->setChecked(SysVar_GetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR)) != 0);
  Enable(CMD_SRC_LOCK_HEADER_BAR, true);
  Enable(CMD_SRC_RESET_CODE_PROFILE, true);
  const bool header = IsHeaderPath(GetActiveFile().Path);
  // Passes false so that refreshing the menu does not create the source files window just to name
  // a file.
  const QString target = CounterpartPath(!header, false);
  Enable(CMD_SRC_GOTO_HEADER_FILE, !target.isEmpty());
  // The entry names the file it would open, such as "Go To motor.h". When none is found it keeps a
  // general text for the direction, and Enable has hidden it already.
  if (QAction* go = Act(CMD_SRC_GOTO_HEADER_FILE))
    go->setText(QStringLiteral("Go To &%1")
                    .arg(target.isEmpty() ? (header ? QStringLiteral("Implementation File")
                                                    : QStringLiteral("Header File"))
                                          : QFileInfo(target).fileName()));
}

// ---- shortcuts of shared commands

void CSourceWindow::OnGuiInitComplete() {
  m_guiInitDone = true;
  // Adding an action to the window makes its shortcut work here without a menu being open.
  for (const char* name : {"Edit.Copy", "Edit.SelectAll", "Find.Text", "Show.CallGraph", "DataGraph.Add"})
    if (QAction* a = Named(name)) addAction(a);
  for (int id : {CMD_BP_SET, CMD_BP_CLEAR, CMD_BP_ENABLE, CMD_BP_DISABLE, CMD_BP_EDIT_DIALOG})
    if (QAction* a = Act(id)) addAction(a);
}

// ---- the menus

QMenu* CSourceWindow::BuildEditorMenu() {
  // Must come before the sections are built, because AddSection leaves out what is hidden at that
  // moment. The finished menu belongs to the caller, and RunMenu deletes it.
  UpdateActions();
  auto* menu = new CPopupMenu(this);
  const int cursorRow = m_editor->GetCursorPos().y();
  // Decides between the two "set next" commands below: an inline row is one instruction and gets
  // the PC command, a source row gets the statement command. The range test comes first because
  // the caret may lie outside the rows.
  const bool inlineRow =
      cursorRow >= 0 && cursorRow < m_editor->GetRowCount() && !m_editor->GetRow(cursorRow)->IsSource;
  AddSection(menu, {Act(CMD_SRC_OPEN_INCLUDE_FILE)});
  AddSection(menu, {Act(CMD_BP_CLEAR), Act(CMD_BP_CLEAR_START_TP), Act(CMD_BP_CLEAR_STOP_TP), Act(CMD_BP_SET),
                    Act(CMD_BP_EDIT_DIALOG), Act(CMD_SRC_BREAK_ON_CHANGE), Act(CMD_BP_SET_START_TP),
                    Act(CMD_BP_SET_STOP_TP)});
  AddSection(menu,
             {Act(inlineRow ? CMD_SRC_SET_NEXT_PC : CMD_SRC_SET_NEXT_STMNT), Act(CMD_SRC_RUN_TO_CURSOR)});
  AddSection(menu, {Named("Show.ValueSource"), Named("Show.ValueDisassembly"), Named("Show.ValueData"),
                    Named("Show.Definition"), Named("Show.Declaration"), Named("Show.Disassembly"),
                    Named("Show.Data"), Named("Show.CallGraph"), Named("Show.MemoryMap")});
  AddSection(menu, {Named("Watch.Add"), Named("Watch.Quick"), Named("DataGraph.Add")});
  AddSection(menu, {Act(CMD_SRC_SHOW_PC), Act(CMD_SRC_SHOW_LINE), Act(CMD_SRC_GOTO_HEADER_FILE),
                    Named("Find.Text"), Named("Find.TextInTrace")});
  AddSection(menu, {Act(CMD_SRC_EXPAND_LINE), Act(CMD_SRC_COLLAPSE_LINE), Act(CMD_SRC_EXPAND_ALL_LINES),
                    Act(CMD_SRC_COLLAPSE_ALL_LINES)});
  AddSection(menu, {Act(CMD_SRC_CUT), Named("Edit.Copy"), Act(CMD_SRC_PASTE)});
  QList<QAction*> display;
  // Made with the menu as its parent, so it goes away together with it.
  display << CreateLineNumberFreqMenu(this, menu)->menuAction();
  display << Act(CMD_SRC_SHOW_CODE_PROFILE) << Act(CMD_SRC_SHOW_INST_ENCODINGS)
          << Act(CMD_ASM_SHOW_PSEUDO_INSTS);
  AddSection(menu, display);
  AddSection(menu, {GetForm()->actionWinExport});
  return menu;
}

QMenu* CSourceWindow::BuildSideBarMenu(QPoint Pos) {
  UpdateActions();
  auto* menu = new CPopupMenu(this);
  const int height = m_sideBar->m_rowHeight;
  // With rows 18 pixels high, y = 40 falls in row 2. A height of 0 gives -1, which leaves out the
  // breakpoint and tracepoint sections.
  const int row = height > 0 ? Pos.y() / height : -1;
  m_sideBar->GetToolTipDelayTimer()->stop();
  CToolTip::GetInstance()->Dismiss();
  if (row >= 0 && m_sideBar->GetRowRanges().contains(row)) {
    AddSection(menu, BreakpointSection());
    AddSection(menu, {Act(CMD_BP_SET_START_TP), Act(CMD_BP_SET_STOP_TP)});
  }
  // Always there, whether the action update shows them or not.
  if (!menu->actions().isEmpty()) menu->addSeparator();
  for (int id : {CMD_SRC_SHOW_CODE_PROFILE, CMD_SRC_RESET_CODE_PROFILE})
    if (QAction* a = Act(id)) {
      // Made visible first, since RunMenu does not open a menu whose entries are all hidden.
      a->setVisible(true);
      menu->addAction(a);
    }
  return menu;
}

QMenu* CSourceWindow::BuildTabBarMenu(QPoint Pos) {
  UpdateActions();
  auto* menu = new CPopupMenu(this);
  // The position comes in the tab widget's coordinates, but tabAt expects those of the tab bar. A
  // click beside the tabs gives -1, and the menu then looks at the active document.
  const int tab = m_tabWidget->tabBar()->tabAt(m_tabWidget->tabBar()->mapFrom(m_tabWidget, Pos));
  const CSrcFile& doc = tab >= 0 ? GetFileByTab(tab) : GetActiveFile();
  // A document whose file is not found on disk is offered "Locate" in place of showing it in the
  // file manager.
  const bool onDisk = !doc.Path.isEmpty() && Util_FileExists(doc.Path);
  for (const char* name : {"File.Close", "File.CloseAllButThis",
                           onDisk ? "File.SelectInExplorer" : "File.Locate", "File.Reload"})
    if (QAction* a = Named(name)) menu->addAction(a);
  if (QAction* a = Named("File.CloseAllUnedited")) {
    menu->addSeparator();
    menu->addAction(a);
  }
  return menu;
}

// Takes ownership of the menu and deletes it whether it opened or not, so callers pass a freshly
// built one and keep no pointer to it.
void CSourceWindow::RunMenu(QMenu* Menu, QPoint GlobalPos) {
  m_tooltipDelayTimer->stop();
  CToolTip::GetInstance()->Dismiss();
  // No value tooltip over the open menu; a menu whose entries are all hidden does not open.
  bool anyVisible = false;
  for (QAction* a : Menu->actions()) anyVisible = anyVisible || (a->isVisible() && !a->isSeparator());
  if (anyVisible) {
    // Held while the menu is open, because timers still fire in its event loop;
    // OnTooltipDelayTimerTimeout checks this flag.
    m_suppressToolTips = true;
    CPopupMenu::ExecAt(Menu, GlobalPos);
    m_suppressToolTips = false;
  }
  delete Menu;
}

void CSourceWindow::OnContextMenuRequested(QPoint Pos) {
  // The menu builder reads the editor without testing it, so a window without documents stops
  // here.
  if (!m_editor || m_docs.isEmpty()) return;
  RunMenu(BuildEditorMenu(), m_editor->GetCanvas()->mapToGlobal(Pos));
}

void CSourceWindow::OnSideBarContextMenuRequested(QPoint Pos) {
  RunMenu(BuildSideBarMenu(Pos), m_sideBar->mapToGlobal(Pos));
}

void CSourceWindow::OnTabBarContextMenuRequested(QPoint Pos) {
  RunMenu(BuildTabBarMenu(Pos), m_tabWidget->mapToGlobal(Pos));
}
