// The source window's mouse handling around the editor: presses for the cursor history and the copy drag
// of the selected word, the value tooltips after the mouse rests, Ctrl + wheel for the font-size panel,
// the point a keyboard context menu opens at, and the focus look.
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include "core/core.h"
#include "core/inst_cache.h"
#include "core/inst_store.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expr_services.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/font_size_widget.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

constexpr int kRamCodeNotReadyMsg = 167;
// A first tooltip waits the longer time. While one is visible the shorter time applies, so that it
// keeps up with the mouse.
constexpr int kToolTipDelayMs = 200;
constexpr int kToolTipFollowMs = 50;
// Half the side of the square around the last press inside which the mouse asks for no tooltip.
constexpr int kPressZone = 6;

// One panel for the whole run, made on the first Ctrl + wheel turn and owned by the editor it was made for.
QPointer<CFontSizeWidget> g_fontSizePanel;

// Section flags of the ELF format: the section takes up memory in the target, and it holds
// instructions.
constexpr U32 kShfAlloc = 0x2;
constexpr U32 kShfExecInstr = 0x4;

// Code the start-up copies into RAM: an executable section whose bytes the program file does not hold at
// their run address. Until the start-up is complete, what is known of such code may not be what will run.
bool IsRuntimeCodeAddr(U64 address) {
  ELF_FILE* elf = Core::GetProgramFile();
  if (!elf) return false;
  const U32 sections = ELF_GetSectionCount(elf);
  for (U32 i = 0; i < sections; ++i) {
    const U32 flags = ELF_GetSectionFlags(elf, i);
    if (!(flags & kShfExecInstr) || !(flags & kShfAlloc)) continue;
    const U64 start = ELF_GetSectionAddr(elf, i), size = ELF_GetSectionSize(elf, i);
    // Subtracting the start avoids an overflow of start + size at the top of the address range.
    // With start 0x20000000 and size 0x100, 0x200000FF is inside and 0x20000100 is not. The first
    // section that matches gives the answer.
    if (address >= start && address - start < size) return !InstCache_IsSectionInFile(i);
  }
  return false;
}

// A missing or hidden widget gives an empty rectangle, which contains no point, so ShowContextMenu
// passes over it without a test of its own. The window must be an ancestor of the widget, as mapTo
// requires.
QRect RectInWindow(const QWidget* widget, const QWidget* window) {
  if (!widget || !widget->isVisible()) return QRect();
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

}  // namespace

void CSourceWindow::InstallMouseHandling() {
  m_tooltipDelayTimer = new QTimer(this);
  m_tooltipDelayTimer->setSingleShot(true);
  m_tooltipDelayTimer->setInterval(kToolTipFollowMs);
  connect(m_tooltipDelayTimer, &QTimer::timeout, this, &CSourceWindow::OnTooltipDelayTimerTimeout);
  // The canvas, the side bar and the tab row are watched already (their context menus).
  m_editor->installEventFilter(this);
  // The window watches itself too; the Leave case below depends on it.
  installEventFilter(this);
}

bool CSourceWindow::eventFilter(QObject* watched, QEvent* event) {
  QWidget* canvas = m_editor ? m_editor->GetCanvas() : nullptr;
  QTabBar* bar = m_tabWidget ? m_tabWidget->tabBar() : nullptr;
  const bool onCanvas = canvas && watched == canvas;
  switch (event->type()) {
    case QEvent::ContextMenu:
      if (onCanvas || watched == m_editor || watched == m_sideBar || (bar && watched == bar)) {
        // The position is turned into window coordinates first, so one path serves requests from
        // canvas, side bar and tab row. Returning true keeps Qt from handling the request a second
        // time.
        ShowContextMenu(GetContextMenuPos(static_cast<QContextMenuEvent*>(event)));
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
      // Must run before the test below: it reaches OnEditorClicked, which decides whether
      // m_dragPending is set for this press.
      OnMouseButtonClicked(watched, static_cast<QMouseEvent*>(event));
      // A press on the selected word keeps the selection, so that a drag can carry it.
      if (onCanvas && m_dragPending) return true;
      break;
    case QEvent::MouseButtonRelease:
      OnMouseButtonReleased(watched, static_cast<QMouseEvent*>(event));
      break;
    case QEvent::MouseButtonDblClick:
      OnMouseButtonDoubleClicked(watched, static_cast<QMouseEvent*>(event));
      break;
    case QEvent::MouseMove:
      if (onCanvas || watched == m_editor) {
        auto* move = static_cast<QMouseEvent*>(event);
        // Read before OnMouseMoved, which clears m_dragPending when it starts the drag. Tested
        // afterwards, the very move that started the drag would reach the editor and change the
        // selection.
        const bool pending = m_dragPending && (move->buttons() & Qt::LeftButton);
        OnMouseMoved(move);
        // Until the drag starts (or after it), the held button must not stretch the kept selection.
        if (onCanvas && pending) return true;
      }
      break;
    case QEvent::Leave:
      if (watched == this) CToolTip::GetInstance()->Dismiss();
      break;
    case QEvent::Wheel:
      if (onCanvas) return OnMouseWheelScrolled(watched, static_cast<QWheelEvent*>(event));
      break;
    default:
      break;
  }
  return CWindow::eventFilter(watched, event);
}

// ---- presses, releases and double clicks

void CSourceWindow::OnMouseButtonClicked(QObject* Source, QMouseEvent* Event) {
  m_tooltipDelayTimer->stop();
  CToolTip::GetInstance()->Dismiss();
  auto* widget = qobject_cast<QWidget*>(Source);
  const QPoint pos = Event->position().toPoint();
  // Kept in window coordinates whichever widget was pressed, because the drag distance and the
  // quiet zone for tooltips are measured in the window.
  m_lastPressPos = widget ? widget->mapTo(this, pos) : pos;
  if (m_editor && Source == m_editor->GetCanvas()) OnEditorClicked(pos);
  QTabBar* bar = m_tabWidget ? m_tabWidget->tabBar() : nullptr;
  if (bar && Source == bar) OnTabBarClicked(bar->mapTo(m_tabWidget, pos), Event->button());
  SetFocus();
}

void CSourceWindow::OnEditorClicked(QPoint Pos) {
  QWidget* canvas = m_editor->GetCanvas();
  const QPoint at = GetTextPosAt(Pos);
  // AddCursorHistoryPoint reads the row without checking it, so a press below the last row has to
  // be stopped here. A column left of the text counts as 0.
  if (m_editor->GetRowCount() > 0 && at.y() >= 0 && at.y() < m_editor->GetRowCount())
    AddCursorHistoryPoint(QPoint(qMax(0, at.x()), at.y()));
  // Each press starts afresh, so a drag left pending by an earlier press cannot carry old text.
  m_dragPending = false;
  m_dragText.clear();
  m_lastPressPos = canvas->mapTo(this, Pos);
  const QString selected = m_editor->GetSelectedText();
  if (selected.isEmpty() || m_editor->GetRowCount() == 0) return;
  const QString word = m_editor->GetTextAt(Pos, 0, false);
  // The word under the mouse must be the whole selection. With "a + b" selected, a press on "a"
  // starts no drag and acts as an ordinary click.
  if (!word.isEmpty() && word == selected) {
    m_dragPending = true;
    m_dragText = word;
  }
}

void CSourceWindow::OnMouseButtonDoubleClicked(QObject* Source, QMouseEvent* Event) {
  auto* widget = qobject_cast<QWidget*>(Source);
  const QPoint pos = Event->position().toPoint();
  m_lastPressPos = widget ? widget->mapTo(this, pos) : pos;
  if (!m_editor) return;
  if (Source == m_editor->GetCanvas())
    OnEditorDoubleClicked(pos);
  else if (Source == m_editor)
    OnEditorDoubleClicked(m_editor->GetCanvas()->mapFrom(m_editor, pos));
}

void CSourceWindow::OnEditorDoubleClicked(QPoint Pos) {
  const QPoint at = GetTextPosAt(Pos);
  if (m_editor->GetRowCount() > 0 && at.y() >= 0 && at.y() < m_editor->GetRowCount())
    AddCursorHistoryPoint(QPoint(qMax(0, at.x()), at.y()));
}

void CSourceWindow::OnMouseButtonReleased(QObject* Source, QMouseEvent* Event) {
  Q_UNUSED(Event);
  // Still pending at the release means that OnMouseMoved started no drag, since it clears the flag
  // when it does.
  if (m_dragPending && m_editor && Source == m_editor->GetCanvas()) {
    // The press on the selected word was held back for a drag that did not come: now it is a click.
    m_editor->ClearSelection();
    // The saved position is in window coordinates and has to go back to the canvas. The caret goes
    // where the button went down, not where it came up.
    m_editor->SetCursorToPoint(m_editor->GetCanvas()->mapFrom(this, m_lastPressPos));
  }
  m_dragPending = false;
  // A selection that remains gets its value tooltip without a further mouse move.
  if (m_editor && !m_editor->GetSelectedText().isEmpty()) m_tooltipDelayTimer->start();
}

void CSourceWindow::AddCursorHistoryPoint(QPoint TextPos) {
  // An inline row stands for the source line it belongs to.
  const int line = m_editor->GetRow(TextPos.y())->Line - 1;
  if (line < 0) return;
  // Repeated clicks in one line, its inline rows included, add no further point; the column and
  // scroll position of the first click stay.
  if (m_history.isEmpty() || m_history.last().FileNo != m_activeFileNo || m_history.last().Line != line)
    m_history.append({m_activeFileNo, line, TextPos.x(), m_hScrollBar->value(), m_vScrollBar->value()});
  // The newest point becomes the current one even when nothing was added, so after a click there
  // is no next point to go to.
  m_historyIndex = static_cast<int>(m_history.size()) - 1;
}

// ---- moves and the drag

void CSourceWindow::OnMouseMoved(QMouseEvent* Event) {
  HideTooltipWhenCursorOutsideEditor();
  // Brought into window coordinates to match m_lastPressPos. The distance adds both axes: 6 right
  // and 4 down count as 10.
  const QPoint inWindow = mapFromGlobal(Event->globalPosition().toPoint());
  if (m_dragPending && !m_dragText.isEmpty() && m_editor && !m_editor->GetSelectedText().isEmpty() &&
      (Event->buttons() & Qt::LeftButton) &&
      (inWindow - m_lastPressPos).manhattanLength() >= QApplication::startDragDistance()) {
    // Cleared before exec, which runs its own event loop until the drop; a move handled in the
    // meantime must not start a second drag.
    m_dragPending = false;
    QDrag* drag = CreateDragObject(m_dragText);
    drag->exec(Qt::CopyAction);
    drag->deleteLater();
  }
  if (m_frameHeaderBar && m_headerBarTimer && App_GetSysVarValue(PREF_LOCK_HEADER_BAR, 0) == 0) {
    // Each move restarts the wait. A hidden bar is therefore checked once the mouse has been still
    // for 150 ms, while a visible one is checked almost at once so that it can hide.
    m_headerBarTimer->setInterval(m_frameHeaderBar->isVisible() ? 10 : 150);
    m_headerBarTimer->start();
  }
  ShowTooltipDelayed();
}

QDrag* CSourceWindow::CreateDragObject(const QString& Text) {
  const QPoint caret = m_editor->GetCursorPos();
  CSrcLoc scope{m_activeFileNo, 0, static_cast<U32>(qMax(0, caret.x())), 0};
  // The caret's row names its source line; inline rows above it do not count as lines.
  if (caret.y() >= 0 && caret.y() < m_editor->GetRowCount())
    scope.Line = static_cast<U32>(qMax(0, m_editor->GetRow(caret.y())->Line));
  // The name is qualified for the caret's line, so the place it is dropped on gets a name that
  // does not depend on this window's position.
  const QString qualified = Expr_QualifySymbolName(Text, scope);
  const QFont font = Util_GetCurrentFont(FONT_SRC_CODE);
  const QFontMetrics metrics(font);
  QPixmap pixmap(metrics.horizontalAdvance(qualified) + 8, metrics.height() + 3);
  pixmap.fill(palette().color(QPalette::Base));
  {
    // The inner block ends the painter before the pixmap is handed to the drag; a pixmap must not
    // be passed on while it is being painted.
    QPainter painter(&pixmap);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    painter.setFont(m_editor->font());
    painter.drawText(QRect(4, 1, pixmap.width() - 4, pixmap.height() - 1), Qt::AlignLeft | Qt::AlignTop,
                     qualified);
  }
  auto* drag = new QDrag(m_editor);
  auto* mime = new QMimeData;
  mime->setText(qualified);
  // The drag takes ownership of the mime data, so it is not deleted here.
  drag->setMimeData(mime);
  drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
  drag->setPixmap(pixmap);
  return drag;
}

// ---- tooltips

void CSourceWindow::ShowTooltipDelayed() {
  m_tooltipDelayTimer->setInterval(CToolTip::GetInstance()->isVisible() ? kToolTipFollowMs : kToolTipDelayMs);
  const QPoint mouse = mapFromGlobal(QCursor::pos());
  // Both axes must be within the zone: after a press at (100, 100), the mouse at (105, 95) gets no
  // tooltip, while at (106, 100) the timer starts. This keeps a tooltip from covering what was
  // just clicked.
  if (qAbs(mouse.x() - m_lastPressPos.x()) < kPressZone && qAbs(mouse.y() - m_lastPressPos.y()) < kPressZone)
    m_tooltipDelayTimer->stop();
  else if (QApplication::activeWindow())
    m_tooltipDelayTimer->start();
}

void CSourceWindow::HideTooltipWhenCursorOutsideEditor() {
  CToolTip* tip = CToolTip::GetInstance();
  const QPoint last = tip->GetLastPos();
  if (last.isNull() || !m_editor) return;
  if (!m_editor->rect().contains(m_editor->mapFromGlobal(last))) tip->Dismiss();
}

void CSourceWindow::OnTooltipDelayTimerTimeout() {
  if (m_suppressToolTips || CPopupMenu::s_bMenuOpen || !m_editor) return;
  QWidget* canvas = m_editor->GetCanvas();
  // The pointer is asked for again, since it may have moved or left the canvas after the timer was
  // started.
  const QPoint point = canvas->mapFromGlobal(QCursor::pos());
  if (!canvas->rect().contains(point)) return;
  ShowToolTipAt(m_editor->GetSelectedText(), point, m_editor->GetRowAt(point.y()));
}

void CSourceWindow::ShowToolTipAt(const QString& SelectedText, QPoint Point, int Row) {
  if (!m_editor || Row < 0 || Row >= m_editor->GetRowCount()) {
    CToolTip::GetInstance()->Dismiss();
    return;
  }
  const int n = m_editor->GetLineNumberWidth();
  const int h = qMax(1, m_editor->GetRowHeight());
  const bool srcRow = m_editor->GetRow(Row)->IsSource != 0;
  // The strip for the indicator begins where the line numbers end and is as wide as a row is high:
  // with numbers 40 wide and rows 16 high, x from 40 to 56. It is tested first, so a selection
  // does not hide the indicator's tooltip.
  if (Point.x() >= n && Point.x() <= n + h)
    ShowIndicatorToolTip(Row);
  else if (!SelectedText.isEmpty())
    ShowSelectionToolTip(SelectedText, Point, srcRow);
  else
    ShowValueToolTip(m_editor->GetTextAt(Point, 1, true), Point, srcRow, true);
}

void CSourceWindow::ShowIndicatorToolTip(int Row) {
  CToolTip* tip = CToolTip::GetInstance();
  if (!m_editor || Row < 0 || Row >= m_editor->GetRowCount() || !m_editor->RowHasCode(Row)) {
    tip->Dismiss();
    return;
  }
  SRC_EDIT_ROW* row = m_editor->GetRow(Row);
  // Filled in on first need and kept in the row, as the export does too; the lock covers only the
  // look-up.
  if (row->Address == ~0ull) {
    QMutexLocker lock(&ELFW_Lock);
    row->Address = ELFW_GetSrcLocAddr(CSrcLoc{m_editor->GetFileNo(), static_cast<U32>(row->Line)});
  }
  const INST_STORE_OPS* store = Core::GetInstStore();
  CORE_INST_INFO info{};
  const bool startupComplete = App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) != 0;
  // An instruction found in the store counts as known only if it can be relied on: for code copied
  // to RAM, that is after the start-up is complete.
  const bool known = store && store->Lookup && store->Lookup(&info, row->Address) >= 0 &&
                     (startupComplete || !IsRuntimeCodeAddr(row->Address));
  // The message is meant for one case: a line with an address inside a known function whose
  // instruction is not known yet. In the other cases a tooltip still showing is taken away.
  if (row->Address == ~0ull || known || ELFW_GetFunctionAt(row->Address, false) == 0) {
    tip->Dismiss();
    return;
  }
  tip->Clear();
  const MSG_ENTRY* entry = Msg_GetEntry(kRamCodeNotReadyMsg);
  tip->SetText(entry ? QString::fromUtf8(entry->sTitle) : QString());
  tip->ShowAt(QCursor::pos(), 0);
}

void CSourceWindow::ShowSelectionToolTip(const QString& Text, QPoint Point, bool SrcRow) {
  if (Text.isEmpty()) return;
  // No tooltip while a button is down, for example while the selection is still being drawn.
  if (QApplication::mouseButtons() == Qt::NoButton) {
    QPoint start, end;
    m_editor->GetSelection().Normalize(&start, &end);
    const QPoint from = m_editor->GetCursorPoint(start);
    const QPoint to = m_editor->GetCursorPoint(end) + QPoint(0, m_editor->GetRowHeight());
    // The area runs from the top of the first selected character to the bottom of the last one's
    // row, with 8 pixels around it. It is normalized because a selection over several rows can end
    // further left than it starts.
    const QRect area = QRect(from, to).normalized().adjusted(-8, -8, 8, 8);
    if (area.contains(Point)) {
      // Passes false, so a selected expression is shown even when it is out of scope, whereas a
      // word merely under the mouse is not.
      ShowValueToolTip(Text, Point, SrcRow, false);
      return;
    }
  }
  CToolTip::GetInstance()->Dismiss();
}

void CSourceWindow::ShowValueToolTip(const QString& Word, QPoint Point, bool SrcRow, bool HideOutOfScope) {
  CToolTip* tip = CToolTip::GetInstance();
  // Inline rows hold instructions, not source text, so they take a path of their own and the word
  // is not evaluated.
  if (!SrcRow) {
    ShowInstRowToolTip(Point);
    return;
  }
  if (Word.isEmpty()) {
    tip->Dismiss();
    return;
  }
  CSrcLoc scope;
  if (!Point.isNull()) {
    const int row = m_editor->GetRowAt(Point.y());
    // The row's own line: expanded lines above it put inline rows between row numbers and lines.
    const int line = row >= 0 && row < m_editor->GetRowCount() ? m_editor->GetRow(row)->Line : 0;
    scope = CSrcLoc{m_activeFileNo, static_cast<U32>(qMax(0, line)),
                    static_cast<U32>(qMax(0, m_editor->GetColumnAt(Point, true, false))), 0};
  }
  CExpression expression;
  CSymbol empty;
  // Stands for "no result". The pointer otherwise refers into the expression, which must therefore
  // live until the tooltip has been built.
  CSymbol* symbol = &empty;
  if (expression.Parse(Word) == 0 && expression.Evaluate(scope) >= 0) symbol = &expression.GetResultSymbol();
  if (HideOutOfScope && symbol != &empty &&
      symbol->GetLocationText(false, false) == QLatin1String("<outofscope>"))
    symbol = &empty;
  // No name and no type means that the word is no usable symbol; it may still be a register. For
  // "Sp" the spellings "Sp", "sp" and "SP" are tried in turn, and the first that shows a tooltip
  // ends the search.
  if (symbol->GetRawName().isEmpty() && symbol->GetTypeText().isEmpty()) {
    // Register names compare without case here.
    for (const QString& name : {Word, Word.toLower(), Word.toUpper()})
      if (CRegisterWindow::ShowRegisterToolTip(name, 0)) return;
    tip->Dismiss();
    return;
  }
  symbol->GetToolTipText(true);
  tip->ShowAt(QCursor::pos(), 0);
}

void CSourceWindow::ShowInstRowToolTip(QPoint Point) {
  const int row = m_editor->GetRowAt(Point.y());
  const QString word = m_editor->GetTextAt(Point, 0, true);
  // Turns the mouse position into one within the instruction text: the left margin and the row's
  // indent come off, the scrolled distance goes on. With x 200, text at 60, scrolled by 30, and an
  // indent of 4 characters of 8 pixels, the result is 200 - 60 + 30 + 2 - 32 = 140.
  const int x = Point.x() - m_editor->GetTextLeft() + m_hScrollBar->value() + 2 -
                m_editor->GetCharWidth() * qMax(0, m_editor->GetRowIndent(row));
  const bool encodings = App_GetSysVarValue(PREF_SHOW_ENCODINGS_SRC, 0) != 0;
  if (!CDisassemblyWindow::GetInstance()->ShowWordToolTip(word, encodings, x, 0))
    CToolTip::GetInstance()->Dismiss();
}

// ---- the font-size panel

bool CSourceWindow::OnMouseWheelScrolled(QObject* Source, QWheelEvent* Event) {
  Q_UNUSED(Source);
  const QPoint delta = Event->angleDelta();
  // A slanted turn counts as vertical when its vertical part is at least as large as the
  // horizontal one.
  const bool vertical = delta.y() != 0 && qAbs(delta.y()) >= qAbs(delta.x());
  if (!vertical || !(QApplication::keyboardModifiers() & Qt::ControlModifier) || !m_editor) return false;
  // The pointer becomes null by itself when the owning editor is deleted, and the next turn then
  // makes a new panel.
  if (!g_fontSizePanel) {
    g_fontSizePanel = new CFontSizeWidget(m_editor);
    g_fontSizePanel->SetupAsPanel();
    connect(g_fontSizePanel, &CFontSizeWidget::FontSizeChanged, this, &CSourceWindow::OnFontSizeChanged);
  }
  if (g_fontSizePanel->isHidden()) g_fontSizePanel->show();
  // False here as well, so the wheel event still travels on to the canvas after the panel is
  // shown.
  return false;
}

// ---- context menus and focus

void CSourceWindow::ShowContextMenu(QPoint Pos) {
  QTabBar* bar = m_tabWidget ? m_tabWidget->tabBar() : nullptr;
  // Expects window coordinates and converts them for the part that was hit, because each handler
  // expects its own widget's coordinates. The bars are tested before the editor, and a point
  // outside all of them opens nothing.
  if (RectInWindow(bar, this).contains(Pos)) {
    OnTabBarContextMenuRequested(m_tabWidget->mapFrom(this, Pos));
  } else if (RectInWindow(m_sideBar, this).contains(Pos)) {
    OnSideBarContextMenuRequested(m_sideBar->mapFrom(this, Pos));
  } else if (RectInWindow(m_frameHeaderBar, this).contains(Pos)) {
    OnHeaderBarContextMenuRequested(m_frameHeaderBar->mapFrom(this, Pos));
  } else if (m_editor && RectInWindow(m_editor, this).contains(Pos)) {
    OnContextMenuRequested(m_editor->GetCanvas()->mapFrom(this, Pos));
  }
}

QPoint CSourceWindow::GetContextMenuPos(QContextMenuEvent* Event) {
  if (!Event) return QPoint();
  const QPoint caret = m_editor ? m_editor->GetCursorPos() : QPoint(-1, -1);
  // A caret at (0, 0) (or none) is no place to point at: the menu opens where the request came from.
  if (Event->reason() != QContextMenuEvent::Mouse && caret.x() >= 0 && caret.y() >= 0 && !caret.isNull()) {
    // For a request from the keyboard, the menu opens one row below the caret's top, so the
    // caret's line stays readable.
    const QPoint point = m_editor->GetCursorPoint(caret) + QPoint(0, m_editor->GetRowHeight());
    return m_editor->GetCanvas()->mapTo(this, point);
  }
  return mapFromGlobal(Event->globalPos());
}

void CSourceWindow::OnFocusChanged(bool HasFocus_) {
  if (m_editor) {
    if (HasFocus_) {
      // The window becomes the active code window; a field of its own that took the focus (a header-bar
      // box, a text field) keeps it.
      QWidget* focus = QApplication::focusWidget();
      if (!focus || focus == this || focus == m_editor || m_editor->isAncestorOf(focus)) {
        SetFocus();
      } else {
        // Only one code window is active at a time. Exists is asked first so that taking the focus
        // does not create a disassembly window.
        if (CDisassemblyWindow::Exists()) CDisassemblyWindow::GetInstance()->SetActive(false);
        SetActive(true);
      }
      OnCursorPositionChanged();
    } else {
      // Without the focus, the highlights in the selection colour go; those in other colours are
      // not asked to.
      m_editor->RemoveHighlights(Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT));
    }
  }
  if (m_sideBar) m_sideBar->update();
  UpdateDocTabBar();
  CWindow::OnFocusChanged(HasFocus_);
}
