// The source window's smaller duties: go to line, next and previous document, cut and paste, the include
// file under the caret, the two display switches and the line-number submenu; the text and position
// queries other windows and scripts use; the reactions to font, colour and preference changes; and the
// selection overrides of the window framework.
#include <QAction>
#include <QActionGroup>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/widgets/doc_tab_widget.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"

namespace {

// Connects the window's commands and preferences with its editor, side bar and document tabs. The
// switch slots only write a preference; SetPreference is where a new value reaches the widgets.
// Font changes enter through SetFont and end in OnFontChanged, which derives the dependent sizes
// from the editor's row height, so the editor must have the font first. UpdateDocumentActions
// stores the file name that the open-include slot reads later. The text and position queries
// tolerate a missing editor, while the display functions need both editor and side bar to exist.
enum : int {
  CMD_SHOW_LINE = 180,
  CMD_SRC_SHOW_LINE = 297,
  CMD_SRC_SHOW_CODE_PROFILE = 309,
  CMD_SRC_SHOW_INST_ENCODINGS = 310,
  CMD_SRC_OPEN_INCLUDE_FILE = 314,
  MSG_INVALID_PARAMETER = 35,
};

I64 Pref(int id) { return SysVar_GetValue(SysVar_GetInfo(id)); }

// A path the window can show: a virtual file or an existing regular one.
bool IsShowable(const QString& path) {
  // A virtual file is accepted without looking at the disk.
  return !path.isEmpty() && (ZFile::IsVirtualFile(path) || Util_FileExists(path));
}

// The style strategy of the code fonts: small sizes prefer antialiasing. Qt 6 has no integer-metrics
// strategy; the editor asks for full hinting instead, which gives whole-pixel advances.
void ApplyCodeFontStrategy(QFont& font) {
  // A font sized in pixels reports a point size of -1; QFontInfo then supplies the size actually
  // in use.
  const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
  // The limit is exclusive: 5.5 points prefers antialiasing, 6 points gets the default.
  font.setStyleStrategy(points < 6 ? QFont::PreferAntialias : QFont::PreferDefault);
}

}  // namespace

// ---- the switcher

void CSourceWindow::CreateDocTabWidget() {
  // A second call changes nothing, so the connections below are never doubled. The editor is the
  // parent and owns the widget.
  if (m_docTabWidget) return;
  m_docTabWidget = new CDocTabWidget(m_editor);
  m_docTabWidget->SetupAsPanel();
  connect(this, &CSourceWindow::DocumentOpened, m_docTabWidget, &CDocTabWidget::OnDocumentOpened);
  connect(this, &CSourceWindow::DocumentClosed, m_docTabWidget, &CDocTabWidget::OnDocumentClosed);
  connect(this, &CSourceWindow::ActiveDocumentChanged, m_docTabWidget,
          &CDocTabWidget::OnActiveDocumentChanged);
  // A choice in the switcher comes back through Open like any other request. Passing the window as
  // context ends the connection when the window goes.
  connect(m_docTabWidget, &CDocTabWidget::DocumentSelected, this,
          [this](const QString& path) { Open(path, DOC_OPEN_MODE_ACTIVATE); });
}

// ---- action slots

void CSourceWindow::OnActionGotoLineTriggered() {
  QAction* action = CmdTable_GetAction(CMD_SRC_SHOW_LINE);
  auto* dialog = new CInputDialog(this);
  // The title comes from the action's text, with a fixed one in case no action is bound.
  Util_SetTitleFromActionText(dialog, action ? action->text() : QStringLiteral("Go To &Line..."));
  dialog->GetGroupBox()->setTitle(QStringLiteral("Line"));
  dialog->GetGroupBox()->show();
  dialog->GetLineEdit()->setText(QStringLiteral("1"));
  if (action && !action->icon().isNull()) dialog->setWindowIcon(action->icon());
  const QString text = dialog->GetText();
  // Deleted by hand, because as a child of the window the dialog would otherwise stay until the
  // window closes.
  delete dialog;
  // Only a null text stops here; an empty but non-null one is still passed to the command.
  if (!text.isNull()) CmdTable_ExecuteCommand(CMD_SHOW_LINE, text);
}

// The preference selects between two ways: stepping straight to the neighbouring tab, or showing
// the switcher with its next row selected.
void CSourceWindow::OnActionShowNextDocumentTriggered() {
  const int n = m_tabWidget->count();
  if (Pref(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED) == 0) {
    if (n < 2) return;
    // The modulo wraps at the end: with 3 tabs, index 2 leads to 0.
    SetCurrentTab((m_tabWidget->currentIndex() + 1) % n);
    return;
  }
  if (!m_docTabWidget || n < 1) return;
  // Only the list's row moves here; the document changes once the switcher reports a selection.
  m_docTabWidget->GetListWidget()->setCurrentRow(m_docTabWidget->GetNextDocumentRow());
  m_docTabWidget->show();
}

void CSourceWindow::OnActionShowPrevDocumentTriggered() {
  const int n = m_tabWidget->count();
  if (Pref(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED) == 0) {
    if (n < 2) return;
    const int c = m_tabWidget->currentIndex();
    // The wrap is spelled out because in C++ (0 - 1) % n is -1, not n - 1. With 3 tabs, index 0
    // leads to 2.
    SetCurrentTab(c == 0 ? n - 1 : c - 1);
    return;
  }
  if (!m_docTabWidget || n < 1) return;
  m_docTabWidget->GetListWidget()->setCurrentRow(m_docTabWidget->GetPrevDocumentRow());
  m_docTabWidget->show();
}

// Cut and paste are sent as Ctrl+X and Ctrl+V, so they take the same path through the editor as
// the typed keys.
void CSourceWindow::OnActionCutTriggered() { m_editor->SimulateKeyPress(Qt::Key_X, Qt::ControlModifier); }
void CSourceWindow::OnActionPasteTriggered() { m_editor->SimulateKeyPress(Qt::Key_V, Qt::ControlModifier); }

void CSourceWindow::OnActionOpenIncludeFileTriggered() {
  const int id = CMD_SRC_OPEN_INCLUDE_FILE;
  CmdTable_SetCommandError(id, QString(), QString());
  const QString name = CmdTable_GetSingleActionArg(id);
  QString path;
  if (!name.isEmpty()) {
    // The symbol store is asked first; 0xFFFFFFFF means that it does not know the name.
    const U32 fileNo = ELFW_GetSrcFileNo(name);
    // The source files window's path (aliases applied there), else the symbol store's; asking for the
    // window would make one.
    if (fileNo != 0xFFFFFFFFu)
      path = CSourceFilesWindow::Exists()
                 ? CSourceFilesWindow::GetInstance()->GetDataModel()->FindFile(fileNo).Path
                 : ELFW_GetSrcFilePath(fileNo);
    // The file finder steps in both for an unknown name and for a known file whose path cannot be
    // shown.
    if (!IsShowable(path)) path = CFileFinder::Instance()->ResolveFile(name, true);
  }
  // An empty argument lands here too, since path was never filled.
  if (!IsShowable(path)) {
    CmdTable_SetCommandError(id, QString::fromUtf8(Msg_Catalogue[MSG_INVALID_PARAMETER].sTitle), name);
    return;
  }
  Open(path, DOC_OPEN_MODE_ACTIVATE, -1);
}

void CSourceWindow::OnActionShowCodeProfileTriggered() {
  QAction* action = CmdTable_GetAction(CMD_SRC_SHOW_CODE_PROFILE);
  // Qt flips a checkable action before it emits triggered, so isChecked is already the new state.
  // Without a bound action the preference is written as 0.
  App_EditPreference(PREF_SHOW_EXEC_COUNTERS_SRC, action && action->isChecked() ? 1 : 0, false, false);
}

void CSourceWindow::OnActionShowInstEncodingsTriggered() {
  QAction* action = CmdTable_GetAction(CMD_SRC_SHOW_INST_ENCODINGS);
  App_EditPreference(PREF_SHOW_ENCODINGS_SRC, action && action->isChecked() ? 1 : 0, false, false);
}

void CSourceWindow::OnActionLineNumberFreqTriggered(QAction* Action) {
  if (!Action) return;
  // The data is the entry's index from CreateLineNumberFreqMenu, which doubles as the preference's
  // value.
  App_EditPreference(PREF_LINE_NUMBER_FREQ, static_cast<I64>(Action->data().toUInt()), false, false);
}

// Each entry's position in the list of value names is taken as the value it stands for, so the
// order of the names matters. The check mark reflects the preference at the time the menu is
// built. Without a Window the menu is filled but choosing an entry has no effect.
QMenu* CSourceWindow::CreateLineNumberFreqMenu(CSourceWindow* Window, QWidget* Parent) {
  auto* menu = new QMenu(QStringLiteral("Line Number&s"), Parent);
  const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_LINE_NUMBER_FREQ);
  const QStringList names = SysVar_GetValueNames(info);
  const I64 current = SysVar_GetValue(info);
  for (int i = 0; i < names.size(); ++i) {
    QAction* action = menu->addAction(names[i]);
    action->setCheckable(true);
    action->setData(i);
    action->setChecked(i == current);
  }
  if (Window) connect(menu, &QMenu::triggered, Window, &CSourceWindow::OnActionLineNumberFreqTriggered);
  return menu;
}

// ---- queries

QString CSourceWindow::GetCursorInfoStr(const CURSOR_INFO& Info) {
  // Row and column count from 0 and are shown from 1: row 0, column 4 reads "Ln 1  Ch 5".
  return QStringLiteral("Ln %1  Ch %2").arg(Info.Row + 1).arg(Info.Col + 1);
}

QString CSourceWindow::GetActiveDocTextLine(const CSrcLoc& Loc) {
  // Only the document now in the editor can answer; another file or an empty editor gives a null
  // string.
  if (!m_editor || Loc.FileNo != m_editor->GetFileNo() || m_editor->GetRowCount() == 0) return QString();
  const int row = m_editor->SrcLocToPos(Loc).y();
  const SRC_EDIT_ROW* r = m_editor->GetRow(row);
  // SrcLocToPos answers row 0 for a line it does not know: only the row of that line counts.
  if (!r->IsSource || r->Line != static_cast<I32>(Loc.Line)) return QString();
  return m_editor->GetRowText(row);
}

QString CSourceWindow::GetSelectedText() { return m_editor ? m_editor->GetSelectedText() : QString(); }
QString CSourceWindow::GetWordUnderCursor() { return m_editor ? m_editor->GetTextAtCursor(0) : QString(); }
QString CSourceWindow::GetFileNameUnderCursor() {
  return m_editor ? m_editor->GetTextAtCursor(2) : QString();
}
// (-1, -1) stands for no position, the same value RemoveCursor stores.
QPoint CSourceWindow::GetCursorTextPos() const {
  return m_editor ? m_editor->GetCursorPos() : QPoint(-1, -1);
}

// The column goes into x and the row into y, as in the caret positions used elsewhere.
QPoint CSourceWindow::GetTextPosAt(QPoint Point) {
  if (!m_editor) return QPoint(-1, -1);
  return QPoint(m_editor->GetColumnAt(Point, true, false), m_editor->GetRowAt(Point.y()));
}

QPoint CSourceWindow::GetWindowPos(QPoint TextPos) {
  if (!m_editor) return QPoint();
  // GetCursorPoint answers relative to the editor, so the editor's offset in the window is added:
  // a point of (100, 60) in an editor placed at (40, 30) becomes (140, 90).
  return m_editor->GetCursorPoint(TextPos) + m_editor->mapTo(this, QPoint(0, 0));
}

// ---- display settings

void CSourceWindow::SetFont(int Role, QFont& Font) {
  CWindow::SetFont(Role, Font);
  if (Role == FONT_SRC_CODE) {
    // Font is a reference, so the caller's font carries the changed strategy as well.
    ApplyCodeFontStrategy(Font);
    m_editor->OnFontChanged(Font);
    m_sideBar->SetCountFont(Util_GetCurrentFont(FONT_EXEC_CNT_SRC));
    m_sideBar->m_rowHeight = Util_GetFontLineHeight(FONT_SRC_CODE);
    m_sideBar->UpdateIconSizes(m_sideBar->m_rowHeight - 5);
    m_sideBar->update();
  } else if (Role == FONT_EXEC_CNT_SRC) {
    ApplyCodeFontStrategy(Font);
    m_sideBar->SetCountFont(Font);
  } else if (Role == FONT_LINE_NUMBERS) {
    Repaint();
  }
  // Runs for each role and comes last: it replaces the row height set above with the one the
  // editor reports for its new font.
  OnFontChanged();
}

void CSourceWindow::OnFontChanged() {
  const int height = m_editor->GetRowHeight();
  m_sideBar->m_rowHeight = qMax(1, height);
  // A height of 0 is treated as 1, matching the row height above: 1 - 5 is -4. A height of 18
  // gives 13.
  m_sideBar->UpdateIconSizes(height == 0 ? -4 : height - 5);
  m_sideBar->update();
  // However small the window, the editor keeps one row.
  m_editor->setMinimumHeight(qMax(1, height));
  // An empty tab row has no first tab: a height of 0 would keep the row hidden once a document opens.
  if (m_tabWidget->count() > 0)
    m_tabWidget->setFixedHeight(qMax(1, m_tabWidget->tabBar()->tabRect(0).height()));
  UpdateHeaderBarMargin();
}

// The spacer takes no width while the header bar is locked. Otherwise it is one pixel wider than a
// row is high, so 18 gives 19, and 2 if the height is still 0. Without the spacer widget nothing
// is done.
void CSourceWindow::UpdateHeaderBarMargin() {
  auto* spacer = findChild<QWidget*>(QStringLiteral("spacerWidget"));
  if (!spacer) return;
  const int height = m_editor->GetRowHeight();
  spacer->setFixedWidth(Pref(PREF_LOCK_HEADER_BAR) != 0 ? 0 : (height == 0 ? 2 : height + 1));
}

void CSourceWindow::OnFontSizeChanged(int Size) {
  // Starts from a copy of the canvas font, so family and style survive and only the size changes.
  QFont font = m_editor->GetCanvas()->font();
  font.setPointSize(Size);
  Util_SetFont(FONT_SRC_CODE, font, false);
  SetFont(FONT_SRC_CODE, font);
}

void CSourceWindow::SetColor(int Role, QColor& Color) {
  CWindow::SetColor(Role, Color);
  // The side bar's icons are tinted with the theme's colours, the rows' spans carry colours.
  m_sideBar->LoadIcons();
  m_sideBar->UpdateIconSizes(m_sideBar->m_rowHeight - 5);
  m_sideBar->update();
  m_editor->InvalidateRowFormats();
}

// The base class sees each preference first, and the canvas is repainted at the end for any id,
// including those without a case here.
void CSourceWindow::SetPreference(int Id, I64 Value) {
  CWindow::SetPreference(Id, Value);
  switch (Id) {
    case PREF_HEX_BLOCK_SEPARATOR:
    case PREF_SHOW_ENCODINGS_SRC:
      // The inline rows carry the instruction texts in the old format: built again from the remembered lines.
      m_editor->InvalidateRowFormats();
      // Collapsing must come before reapplying: the old inline rows have to go before the
      // remembered lines are opened with fresh text.
      m_editor->CollapseAll(false);
      m_editor->ReapplyExpansions();
      break;
    case PREF_INDENT_INLINE_ASSEMBLY:
      m_editor->InvalidateRowFormats();
      break;
    case PREF_LINE_NUMBER_FREQ:
      m_editor->SetShowLineNumbers(Value != 0);
      break;
    case PREF_LOCK_HEADER_BAR:
      SetHeaderBarLocked(Value != 0);
      break;
    case PREF_SHOW_EXP_INDICATORS:
      // Switching the indicators off drops the remembered expansions; switching them on only
      // repaints.
      if (Value == 0) m_editor->ForgetExpansions();
      break;
    case PREF_SHOW_BP_BAR_SRC:
      m_sideBar->SetIconsVisible(Value != 0);
      break;
    case PREF_SHOW_EXEC_COUNTERS_SRC:
      m_sideBar->SetExecCountsVisible(Value != 0);
      // Called for both values, after the side bar has been told whether to show the counts.
      UpdateCodeProfile();
      break;
    case PREF_TAB_SPACING:
      // The width is held between 0 and 8, so 12 becomes 8 and -1 becomes 0. The rows' formats are
      // discarded after it is set, so that they are built with the new width.
      m_editor->SetTabWidth(static_cast<int>(qBound<I64>(0, Value, I64(8))));
      m_editor->InvalidateRowFormats();
      break;
    default:
      break;
  }
  m_editor->GetCanvas()->update();
}

// ---- selection and state

bool CSourceWindow::IsEscapeKeyOpActive() { return m_editor && m_editor->GetSelection().IsSet(); }

void CSourceWindow::CancelOperation() {
  if (m_editor) m_editor->ClearSelection();
}

void CSourceWindow::UnselectAll() {
  if (m_editor) m_editor->ClearSelection();
}

void CSourceWindow::SelectAll() {
  if (m_editor) m_editor->SelectAll();
}

void CSourceWindow::RemoveCursor() {
  m_editor->RemoveCursor();
  // The document's record is cleared as well, or it would still hold the old caret position. The
  // active file number may have no record, hence the test.
  if (CSrcFile* doc = Record(m_activeFileNo)) doc->CursorPos = QPoint(-1, -1);
}

void CSourceWindow::OnInstCacheUpdated() {
  // Only the inline disassembly rows of expanded lines depend on the instruction cache.
  for (int row = 0; row < m_editor->GetRowCount(); ++row) {
    if (m_editor->GetRow(row)->Expanded) {
      // The first expanded row is enough, as one call reopens all documents. The loop must end
      // here because the rows it walks may have been rebuilt.
      ReopenAllDocs();
      return;
    }
  }
}

// ---- the include file and document commands' arguments

void CSourceWindow::UpdateDocumentActions() {
  QAction* action = CmdTable_GetAction(CMD_SRC_OPEN_INCLUDE_FILE);
  const QString include = GetFileNameUnderCursor();
  QString name;
  if (!include.isEmpty()) {
    // One lock spans both lookups, so the file number still refers to the same symbol data when
    // its path is fetched.
    QMutexLocker lock(&ELFW_Lock);
    const U32 fileNo = ELFW_GetSrcFileNo(include);
    // Only a file the symbol store knows makes the command available, although the slot itself can
    // also fall back on the file finder.
    if (fileNo != 0xFFFFFFFFu) name = Util_FileNameOfPath(ELFW_GetSrcFilePath(fileNo));
  }
  // Unlike the symbol commands, this one is disabled as well as hidden when there is nothing to
  // open.
  CmdTable_SetCommandEnabled(CMD_SRC_OPEN_INCLUDE_FILE, !name.isEmpty());
  if (action) {
    action->setVisible(!name.isEmpty());
    // The entry names its target: if the text at the caret resolves to a path ending in
    // inc/board.h, it reads "Open board.h". That bare name is also the stored argument, which the
    // slot looks up again.
    action->setText(name.isEmpty() ? QStringLiteral("Open Incl&ude File") : QStringLiteral("Open ") + name);
  }
  if (name.isEmpty())
    CmdTable_ResetCommandState(CMD_SRC_OPEN_INCLUDE_FILE);
  else
    CmdTable_SetActionArgVariants(CMD_SRC_OPEN_INCLUDE_FILE, name);
}
