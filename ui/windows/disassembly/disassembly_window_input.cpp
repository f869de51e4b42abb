// The disassembly window's cursor and selection, its keys, mouse and wheel on the canvas, the focus that
// makes it the active code window, and the register and symbol tooltips of the words under the mouse.
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/dasm_cache.h"
#include "debuginfo/line_table.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "ui/widgets/src_tokenizer.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/registers/register_window.h"

namespace {

// Lets the rest of the file read a preference with 0 as the answer when no fallback is given.
I64 Pref(int id, I64 fallback = 0) { return App_GetSysVarValue(id, fallback); }
int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }
// The floor of 1 keeps the encoding column at a usable width while the core reports no instruction
// length.
U32 MaxInstLen() { return std::max<U32>(Core::GetStaticInfo().MaxInstLen, 1); }
// The floor is 4 bytes, so HexAddr writes at least 8 digits even if the core reports a smaller
// size or none.
U32 AddrSize() { return std::max<U32>(Core::GetStaticInfo().AddrSize, 4); }
int MaxMnemonicLen() { return static_cast<int>(Core::GetStaticInfo().MaxMnemonicLen); }
// Must equal the constant of the same name in the painting code: AlignComment pads comments to
// this column, and ShowToolTipAt measures from it to find the comment word under the mouse.
constexpr int kCommentColumn = 45;
constexpr int kToolTipDelay = 450;

// The modifiers of the input event being handled. Moves made outside input (navigation commands, a shown
// address) take none: the application's record is that of the last input event, which may be long past.
Qt::KeyboardModifiers g_eventModifiers;
bool g_inEvent = false;

Qt::KeyboardModifiers Modifiers() { return g_inEvent ? g_eventModifiers : Qt::NoModifier; }

// Sets the modifiers for the duration of one handler and puts the previous values back on every
// way out, early returns included. Saving the old pair rather than clearing it lets an event
// handled inside another one leave the outer handler's modifiers intact.
struct EVENT_SCOPE {
  explicit EVENT_SCOPE(Qt::KeyboardModifiers m) : wasIn(g_inEvent), was(g_eventModifiers) {
    g_inEvent = true;
    g_eventModifiers = m;
  }
  ~EVENT_SCOPE() {
    g_inEvent = wasIn;
    g_eventModifiers = was;
  }
  bool wasIn;
  Qt::KeyboardModifiers was;
};

// Writes the address at the full width of the core, 8 digits for 4 bytes, as the argument of the
// source command.
QString HexAddr(U64 address) {
  return Util_FormatHex(address, static_cast<int>(2 * AddrSize()), true, false, false);
}

}  // namespace

// ---- cursor ---------------------------------------------------------------------------------------------

void CDisassemblyWindow::SetCursorPos(int Column, int Line, bool Extend, bool KeepColumn) {
  // The row being left is marked here and the row being entered after the move, so a partial
  // repaint erases the old cursor as well as drawing the new one.
  MarkRowDirty(m_cursor.y());
  // Vertical moves ask for the remembered column instead of the current one. From column 30 a step
  // onto a 10-character line lands on 10, and the next step onto a long line returns to 30,
  // because the remembered column is not overwritten below.
  if (KeepColumn) Column = m_rememberedColumn;
  if (Column == -1 && Line == -1) {
    m_cursor = QPoint(-1, -1);
  } else {
    Column = std::max(Column, 0);
    // A block selection may reach past the end of a short line, so its limit is the widest text
    // drawn so far. Otherwise the cursor stops at the end of the line's own text, which is why
    // callers can pass INT_MAX for "end of line".
    if (m_blockSelection) {
      if (m_charWidth > 0) Column = std::min(Column, m_maxTextWidth / m_charWidth);
    } else {
      Column = std::min(Column, static_cast<int>(GetLineText(Line).size()));
    }
    m_cursor = QPoint(Column, Line);
  }
  MarkRowDirty(m_cursor.y());
  if (!KeepColumn) m_rememberedColumn = m_cursor.x();
  // A plain move drops the selection by bringing the anchor along, and decides from the Alt key
  // whether a selection grown from here is a block. Extending moves leave both the anchor and the
  // mode alone.
  if (!Extend) {
    m_anchor = m_cursor;
    m_blockSelection = (Modifiers() & Qt::AltModifier) != 0;
  }
  // With the focus, SetFocus also announces the new address and source location. Without it the
  // window must not take the focus or become active just because its cursor moved, so it just
  // redraws.
  if (HasFocus()) {
    SetFocus();
  } else {
    RestartWorkTimer();
    if (m_canvas) m_canvas->update();
  }
  UpdateActions();
}

void CDisassemblyWindow::EnsureCursorVisible() {
  // Both metrics are divisors or factors below and stay 0 until a font has been set.
  if (m_lineHeight == 0 || m_charWidth == 0) return;
  const int line = m_cursor.y();
  const int visible = GetVisibleLineCount();
  if (line < m_topLine) {
    SetTopLine(line);
  } else if (line - m_topLine >= visible - 2) {
    SetTopLine(line - visible + 2);
  }
  const int h = m_hScrollBar->value();
  const int w = m_canvas ? m_canvas->width() : 0;
  const int column = m_cursor.x();
  // Going left keeps two characters of context before the cursor. Going right, with 8-pixel
  // characters, a 600-pixel canvas and no scroll, column 100 ends at 808, so the bar moves to (100
  // - 75 + 1) * 8 = 208 and the cursor is drawn at 592. Negative values for the first columns are
  // clamped by the bar.
  if (column - 2 < h / m_charWidth)
    m_hScrollBar->setValue(m_charWidth * (column - 2));
  else if (m_charWidth * (column + 1) >= h + w + 1)
    m_hScrollBar->setValue((column - w / m_charWidth + 1) * m_charWidth);
}

U64 CDisassemblyWindow::GetCursorAddr() const {
  // Without a cursor the program counter stands in, so callers get the place of execution.
  if (m_cursor.y() < 0) return CDevice::GetInstance()->GetCachedPC();
  return GetLineAddr(m_cursor.y());
}

CSrcLoc CDisassemblyWindow::GetCursorSrcLoc() const {
  if (m_cursor.y() < 0) {
    const U64 pc = CDevice::GetInstance()->GetCachedPC();
    if (pc == ~0ull) return CSrcLoc{};
    // The lock spans both the loaded test and the look-up, so the file cannot be replaced between
    // the two by code that takes the same lock.
    QMutexLocker lock(&ELFW_Lock);
    return ELFW_FileLoaded ? ELFW_GetSrcLocAt(pc) : CSrcLoc{};
  }
  if (m_cursor.y() >= m_range.Lines.size()) return CSrcLoc{};
  return m_range.Lines.at(m_cursor.y()).SrcLoc;
}

void CDisassemblyWindow::SetFocus() {
  // The source window gives up its active state before this one takes it, so the two are not
  // active together.
  const DASM_WINDOW_HOOKS& hooks = DasmWindow_GetHooks();
  if (hooks.DeactivateSourceWindow) hooks.DeactivateSourceWindow();
  // OnFocusChanged calls this method as well. Testing the state first keeps a repeated call from
  // activating the window or requesting the focus again.
  if (!IsActive()) SetActive(true);
  if (m_canvas && !m_canvas->hasFocus()) m_canvas->setFocus(Qt::OtherFocusReason);
  // Asked again because the activation above may have changed it. The address goes out first, then
  // the source location, which is sent just when its line is not 0 and its file number is neither
  // 0 nor ~0.
  if (IsActive()) {
    emit InstSelected(GetCursorAddr());
    const CSrcLoc loc = GetCursorSrcLoc();
    if (loc.Line != 0 && loc.FileNo != 0 && loc.FileNo != ~0u) emit SrcLocSelected(loc, 0);
  }
  RestartWorkTimer();
  if (m_canvas) m_canvas->update();
}

void CDisassemblyWindow::OnFocusChanged(bool HasFocus) {
  if (HasFocus) {
    // Selection colours depend on the focus, so the list of single rows is dropped: OnPaint takes
    // an empty list as a request to draw every row.
    m_dirtyRows.clear();
    SetFocus();
    m_blinkTimer->start();
    m_cursorVisible = true;
  } else {
    // Without the focus the cursor is hidden and stays so, since the timer that toggles it is
    // stopped.
    m_blinkTimer->stop();
    m_cursorVisible = false;
  }
  if (m_canvas) m_canvas->update();
  CWindow::OnFocusChanged(HasFocus);
}

QPoint CDisassemblyWindow::PosOfPoint(QPoint Point) const {
  // (-1, -1) is the value SetCursorPos understands as "no cursor".
  if (m_lineHeight < 1 || m_charWidth < 1) return QPoint(-1, -1);
  const int line = m_topLine + Point.y() / m_lineHeight;
  // Half a character is added so that a click goes to the nearer gap between characters. With
  // 8-pixel characters and no scroll, x = 11 gives 15 / 8 = 1 and x = 13 gives 17 / 8 = 2.
  const int column = (Point.x() + m_charWidth / 2 + m_hScrollBar->value()) / m_charWidth;
  return QPoint(column, line);
}

// ---- selection ------------------------------------------------------------------------------------------

void CDisassemblyWindow::SelectAll() {
  if (m_charWidth < 1) return;
  // The first call sets the anchor at the start, the second extends from it. The column passed
  // there is the widest text, which SetCursorPos cuts to the length of the last line unless the
  // selection is a block.
  SetCursorPos(0, 0, false);
  SetCursorPos(m_maxTextWidth / m_charWidth, LastLine(), true);
}

bool CDisassemblyWindow::IsEscapeKeyOpActive() { return HasSelection(); }

QPoint CDisassemblyWindow::GetContextMenuPos(QContextMenuEvent* pEvent) {
  // A menu opened from the keyboard has no useful mouse position, so it is placed just below the
  // cursor's line. On the fourth visible row with 16-pixel lines that is y = 4 * 16 + 5 = 69 on
  // the canvas.
  if (pEvent->reason() != QContextMenuEvent::Mouse && m_cursor.y() >= 0 && m_canvas)
    return mapFromGlobal(m_canvas->mapToGlobal(QPoint(5, m_lineHeight * (m_cursor.y() - m_topLine + 1) + 5)));
  return mapFromGlobal(pEvent->globalPos());
}

// ---- mouse ----------------------------------------------------------------------------------------------

void CDisassemblyWindow::OnEditorClicked(QPoint Pos, int Button) {
  // The selection stays for the context menu that this press opens.
  if (Button != Qt::LeftButton && HasSelection()) return;
  // With Shift the anchor stays and the selection grows to the clicked place.
  const QPoint p = PosOfPoint(Pos);
  SetCursorPos(p.x(), p.y(), (Modifiers() & Qt::ShiftModifier) != 0);
}

void CDisassemblyWindow::OnEditorMouseMoved(QPoint Pos, Qt::MouseButtons Buttons) {
  const int line = m_lineHeight == 0 ? -1 : m_topLine + Pos.y() / m_lineHeight;
  const U64 a = GetLineAddr(line);
  // Source lines and places without an address have no instruction text, so no word is looked up
  // there.
  const QString text = a == ~0ull || IsPrefixLine(line) ? QString() : Core::GetCachedDisasmText(a);
  if (!text.isEmpty()) {
    ShowToolTipOrHide(QPoint(Pos.x() + m_hScrollBar->value(), Pos.y()), m_charWidth, m_charWidth,
                      Pref(PREF_SHOW_ENCODINGS_ASM, 0) != 0, true, text);
  }
  // A drag is a series of extending moves from the anchor that the press has set.
  if (Buttons & Qt::LeftButton) {
    const QPoint p = PosOfPoint(Pos);
    SetCursorPos(p.x(), p.y(), true);
  }
}

void CDisassemblyWindow::OnEditorDoubleClicked(QPoint Pos, int Button) {
  (void)Button;
  if (m_lineHeight == 0) return;
  const int line = m_topLine + Pos.y() / m_lineHeight;
  // A double click follows a press, which has already put the cursor on this line, so the cursor's
  // source location is the one of the clicked prefix line. Instruction lines pass their address
  // instead.
  if (IsPrefixLine(line))
    CmdTable_ExecuteCommand(Cmd("Show.Source"), GetCursorSrcLoc().ToNumericString());
  else if (GetLineAddr(line) != ~0ull)
    CmdTable_ExecuteCommand(Cmd("Show.Source"), HexAddr(GetLineAddr(line)));
}

void CDisassemblyWindow::OnMouseWheelScrolled(QWheelEvent* Event) {
  const QPoint delta = Event->angleDelta();
  // Handles purely sideways movement. One notch of a usual wheel is 120 units and moves the bar by
  // one single step.
  if (delta.x() != 0 && delta.y() == 0) {
    const int steps = delta.x() / 120;
    m_hScrollBar->setValue(m_hScrollBar->value() - steps * m_hScrollBar->singleStep());
    Repaint();
    return;
  }
  // A usual notch of 120 units scrolls 120 / 40 = 3 lines. Turning the wheel away from the user
  // gives a positive delta, hence the subtraction; deltas below 40 units round to 0 and do
  // nothing.
  const int steps = delta.y() / 40;
  if (steps != 0) SetTopLine(m_topLine - steps);
}

// ---- keys -----------------------------------------------------------------------------------------------

bool CDisassemblyWindow::OnKeyPressed(QKeyEvent* Event) {
  EVENT_SCOPE scope(Event->modifiers());
  // Set before the key is handled, so SetCursorPos already applies the block limit to this move
  // and lets it go beyond the line's text.
  if (Event->modifiers() & Qt::AltModifier) m_blockSelection = true;
  // The first key in a window without a cursor starts from the program counter's line, so the
  // moves below have a real position to work from.
  if (m_cursor.y() < 0) SetCursorPos(0, GetLineOfAddr(CDevice::GetInstance()->GetCachedPC()), false);
  // Restarting a running timer begins a new interval, which keeps the cursor lit while keys are
  // being pressed.
  if (m_blinkTimer->isActive()) m_blinkTimer->start();
  m_cursorVisible = true;
  const bool ctrl = (Event->modifiers() & Qt::ControlModifier) != 0;
  switch (Event->key()) {
    case Qt::Key_Space:
      OnSpaceBarPressed();
      break;
    case Qt::Key_A:
      // False hands the key on to the canvas's ordinary handling, because eventFilter returns this
      // result.
      if (!ctrl) return false;
      SelectAll();
      break;
    case Qt::Key_Backspace:
      OnActionGoBackTriggered();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnReturnKeyPressed(Event);
      break;
    case Qt::Key_Home:
    case Qt::Key_End:
      OnHomeEndKeyPressed(Event);
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      OnArrowKeyPressed(Event);
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      OnPageKeyPressed(Event);
      break;
    default:
      return false;
  }
  UpdateActions();
  return true;
}

void CDisassemblyWindow::OnReturnKeyPressed(QKeyEvent* Event) { Event->accept(); }

void CDisassemblyWindow::OnSpaceBarPressed() {
  const U64 a = GetLineAddr(m_cursor.y());
  if (a != ~0ull) CmdTable_ExecuteCommand(Cmd("Show.Source"), HexAddr(a));
}

void CDisassemblyWindow::OnHomeEndKeyPressed(QKeyEvent* Event) {
  const bool shift = (Event->modifiers() & Qt::ShiftModifier) != 0;
  const bool ctrl = (Event->modifiers() & Qt::ControlModifier) != 0;
  // Ctrl goes to column 0 of the first or last line. Plain End passes INT_MAX and relies on
  // SetCursorPos to cut it to the line's length.
  if (Event->key() == Qt::Key_Home)
    SetCursorPos(0, ctrl ? 0 : m_cursor.y(), shift);
  else if (ctrl)
    SetCursorPos(0, LastLine(), shift);
  else
    SetCursorPos(INT_MAX, m_cursor.y(), shift);
  EnsureCursorVisible();
}

void CDisassemblyWindow::OnArrowKeyPressed(QKeyEvent* Event) {
  const bool shift = (Event->modifiers() & Qt::ShiftModifier) != 0;
  const bool ctrl = (Event->modifiers() & Qt::ControlModifier) != 0;
  const int c = m_cursor.x();
  const int l = m_cursor.y();
  switch (Event->key()) {
    case Qt::Key_Left:
      // Ctrl scrolls without moving the cursor. It returns at once because EnsureCursorVisible
      // would scroll straight back to the cursor.
      if (ctrl) {
        m_hScrollBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
      }
      // At column 0 the move wraps to the end of the line above. A block has to keep its row, so
      // there the column goes to -1 and SetCursorPos raises it to 0.
      if (c > 0 || m_blockSelection)
        SetCursorPos(c - 1, l, shift);
      else
        SetCursorPos(INT_MAX, l - 1, shift);
      break;
    case Qt::Key_Right:
      if (ctrl) {
        m_hScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
      }
      // The mirror case: past the text's end the cursor wraps to the next line, except in a block,
      // which may grow to the right of the text.
      if (c < GetLineText(l).size() || m_blockSelection)
        SetCursorPos(c + 1, l, shift);
      else
        SetCursorPos(0, l + 1, shift);
      break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const bool up = Event->key() == Qt::Key_Up;
      if (ctrl) {
        m_vScrollBar->triggerAction(up ? QAbstractSlider::SliderSingleStepSub
                                       : QAbstractSlider::SliderSingleStepAdd);
        return;
      }
      SetCursorPos(c, up ? l - 1 : l + 1, shift, true);
      break;
    }
    default:
      return;
  }
  EnsureCursorVisible();
}

void CDisassemblyWindow::OnPageKeyPressed(QKeyEvent* Event) {
  const bool shift = (Event->modifiers() & Qt::ShiftModifier) != 0;
  const bool ctrl = (Event->modifiers() & Qt::ControlModifier) != 0;
  const bool up = Event->key() == Qt::Key_PageUp;
  const int visible = GetVisibleLineCount();
  if (ctrl) {
    SetCursorPos(m_cursor.x(), up ? m_topLine : m_topLine + visible - 2, shift);
    return;
  }
  // View and cursor move by the same number of lines, so the cursor keeps its row on the screen
  // where the range allows it.
  SetTopLine(up ? m_topLine - visible : m_topLine + visible);
  SetCursorPos(m_cursor.x(), up ? m_cursor.y() - visible : m_cursor.y() + visible, shift, true);
  EnsureCursorVisible();
}

// ---- tooltips -------------------------------------------------------------------------------------------

bool CDisassemblyWindow::ShowWordToolTip(const QString& Word, bool EncodingsShown, int XPos, int DelayMs) {
  if (Word.isEmpty()) return false;
  CToolTip* tip = CToolTip::GetInstance();
  // Registers are tried first, so a word that is both a register and a symbol shows the register.
  // What is left is evaluated as an expression.
  if (CRegisterWindow::ShowRegisterToolTip(Word, DelayMs)) return true;
  // Register names compare without case here; the register window's own look-up is exact.
  const QStringList variants = {Word.toLower(), Word.toUpper()};
  for (const QString& v : variants)
    if (v != Word && CRegisterWindow::ShowRegisterToolTip(v, DelayMs)) return true;
  // A caller that has already checked the column passes -1 to skip this test, as the calls in this
  // code do.
  if (XPos >= 0 && m_charWidth > 0) {
    const int start = GetAddrColumnWidth() + (EncodingsShown ? static_cast<int>(2 * MaxInstLen()) + 4 : 0);
    if (XPos < (start + MaxMnemonicLen()) * m_charWidth) return false;
  }
  CExpression expression;
  // Parse reports failure with any non-zero result, Evaluate with a negative one.
  if (expression.Parse(Word) != 0) return false;
  if (expression.Evaluate(CSrcLoc{}) < 0) return false;
  CSymbol& node = expression.GetResultSymbol();
  QString title;
  const QList<QPair<QString, QString>> rows = node.GetToolTipRows(false, &title);
  QStringList names, values;
  for (const auto& r : rows) {
    // Rows of variables that are out of scope carry no value and are left out. If no rows remain,
    // the tooltip is left untouched.
    if (r.second == QLatin1String("<outofscope>")) continue;
    names << r.first;
    values << r.second;
  }
  if (names.isEmpty()) return false;
  tip->Clear();
  tip->SetTitle(title.isEmpty() ? Word : title);
  tip->SetTable(names, values);
  tip->ShowAt(QCursor::pos(), DelayMs);
  return true;
}

bool CDisassemblyWindow::ShowToolTipAt(QPoint Point, int XOffset, int CharWidth, bool EncodingsShown,
                                       bool InstText, const QString& Text) {
  if (CharWidth < 1) return false;
  // The column where the instruction text starts. An address column of 11 and 4-byte instructions
  // give 11 + 8 + 4 = 23 with encodings shown.
  const int s = GetAddrColumnWidth() + (EncodingsShown ? static_cast<int>(2 * MaxInstLen()) + 4 : 0);
  // The character index within the instruction. Division rounds toward zero, so a point slightly
  // left of the text would also give 0; the next test therefore compares the pixel position as
  // well.
  const int k = (Point.x() - (s * CharWidth + XOffset)) / CharWidth;
  // Over the address, the encoding or the mnemonic.
  if (Point.x() < s * CharWidth + XOffset || k < MaxMnemonicLen()) return false;
  // An existing selection takes precedence over the single word under the mouse.
  if (HasSelection()) return ShowSelectionToolTip(GetSelectedText(), Point);
  QString text = Text;
  const int semicolon = static_cast<int>(text.indexOf(QLatin1Char(';')));
  if (InstText && semicolon >= 0) {
    // The cached text is not padded, while the painted comment starts at the comment column. The
    // index into the comment is therefore counted from that column and not from the semicolon's
    // place in the text.
    const int r = Point.x() / CharWidth - s - kCommentColumn;
    if (r >= 0) {
      const QString comment = text.mid(semicolon + 1);
      int start = 0, length = 0;
      Util_WordBounds(comment, r, &start, &length);
      ShowWordToolTip(comment.mid(start, length), EncodingsShown, -1, kToolTipDelay);
      return true;
    }
    // Left of the comment, the word search must not run into it.
    text = text.left(semicolon);
  }
  int start = 0, length = 0;
  SrcTokenizer_FindWordAt(text, k, &start, &length);
  if (length <= 0) return false;
  return ShowWordToolTip(text.mid(start, length), EncodingsShown, -1, kToolTipDelay);
}

bool CDisassemblyWindow::ShowToolTipOrHide(QPoint Point, int XOffset, int CharWidth, bool EncodingsShown,
                                           bool InstText, const QString& Text) {
  if (ShowToolTipAt(Point, XOffset, CharWidth, EncodingsShown, InstText, Text)) return true;
  CToolTip* tip = CToolTip::GetInstance();
  // Besides emptying the tip, restarting its timer with 0 replaces a longer delay still running
  // for the previous word.
  tip->Clear();
  tip->GetShowTimer()->start(0);
  return false;
}

bool CDisassemblyWindow::ShowSelectionToolTip(const QString& Selected, QPoint Point) {
  // A held button means the selection is still being dragged.
  if (QGuiApplication::mouseButtons() != Qt::NoButton) return false;
  // The drag may have gone in any direction, so the corners are sorted first. The area is the box
  // around both corners, also for a selection that runs line by line.
  const int c0 = std::min(m_anchor.x(), m_cursor.x()), c1 = std::max(m_anchor.x(), m_cursor.x());
  const int l0 = std::min(m_anchor.y(), m_cursor.y()), l1 = std::max(m_anchor.y(), m_cursor.y());
  const int h = m_hScrollBar->value();
  const QRect rect(QPoint(c0 * m_charWidth - h - 8, (l0 - m_topLine) * m_lineHeight - 8),
                   QPoint(c1 * m_charWidth - h + 8, (l1 - m_topLine + 1) * m_lineHeight + 8));
  if (rect.contains(Point))
    return ShowWordToolTip(Selected, Pref(PREF_SHOW_ENCODINGS_ASM, 0) != 0, -1, kToolTipDelay);
  CToolTip::GetInstance()->Dismiss();
  return false;
}

// ---- canvas events --------------------------------------------------------------------------------------

bool CDisassemblyWindow::eventFilter(QObject* watched, QEvent* event) {
  // Returning true keeps the event from the canvas itself. Painting, wheel and mouse are handled
  // completely here, whereas a resize returns false so that the canvas still processes it.
  if (watched == m_canvas) {
    switch (event->type()) {
      case QEvent::Paint:
        OnPaint(m_canvas);
        return true;
      case QEvent::Resize:
        OnSizeChanged(width(), height());
        return false;
      case QEvent::Wheel:
        OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
        return true;
      case QEvent::KeyPress:
        return OnKeyPressed(static_cast<QKeyEvent*>(event));
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The scope has to live until the handler returns, since SetCursorPos reads Shift and Alt
        // through it.
        EVENT_SCOPE scope(mouse->modifiers());
        if (!m_canvas->hasFocus()) m_canvas->setFocus(Qt::MouseFocusReason);
        OnEditorClicked(mouse->position().toPoint(), mouse->button());
        return true;
      }
      case QEvent::MouseButtonRelease:
        UpdateActions();
        return true;
      case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        EVENT_SCOPE scope(mouse->modifiers());
        OnEditorDoubleClicked(mouse->position().toPoint(), mouse->button());
        return true;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        EVENT_SCOPE scope(mouse->modifiers());
        OnEditorMouseMoved(mouse->position().toPoint(), mouse->buttons());
        return true;
      }
      case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        // A mouse position is already in canvas coordinates. GetContextMenuPos answers in the
        // window's coordinates, so a keyboard position is mapped back to the canvas.
        OnContextMenuRequested(menu->reason() == QContextMenuEvent::Mouse
                                   ? menu->pos()
                                   : m_canvas->mapFrom(this, GetContextMenuPos(menu)));
        return true;
      }
      default:
        break;
    }
  }
  return CWindow::eventFilter(watched, event);
}
