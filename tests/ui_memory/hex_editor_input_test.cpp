// The hex editor driven as a user drives it, with QTest keys and mouse events over the fake host: cursor
// moves (one table), mouse selection and automatic scrolling, Shift selection, Escape, the scroll bar and the
// wheel, the address box and drops, the view commands and the context menu, and item editing checked
// against the host's write log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "fake_host.h"
#include "foundation/wait.h"
#include "ui/windows/memory/edit_overlay.h"
#include "ui/windows/memory/hex_editor.h"

namespace {

// Each test gets its own host and editor. gtest runs SetUp, then the body if no ASSERT in SetUp
// failed, then TearDown, so a body can rely on an exposed window, a focused line area and the
// measured geometry in l and n.
class HexEditorInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cast keeps the low byte: bytes 0, 1 and 2 hold 03, 0A and 11, and byte 37 wraps to 06.
    // As 7 and 256 share no factor, a value returns only after 256 bytes, so a read from a
    // slightly wrong address shows up as a wrong byte.
    for (int i = 0; i < host.memory.size(); ++i) host.memory[i] = static_cast<char>(i * 7 + 3);
    editor = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), host.Api());
    editor->SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    // Four-byte addresses end at 0xFFFFFFFF, the value of M on which the expectations near the end
    // of memory are built.
    editor->SetAddressSize(4);
    editor->resize(700, 300);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get(), 120000));
    QApplication::setActiveWindow(editor.get());
    editor->GetTextEditor()->setFocus();
    // The font and the window size decide both numbers, so the tests calculate with l and n
    // instead of fixed addresses. The lower bounds below leave room for offsets such as l + 5 and
    // for lines such as n - 2.
    l = editor->GetBytesPerLine();
    n = editor->GetVisibleLines();
    ASSERT_GE(l, 8u);
    ASSERT_GE(n, 4);
  }
  // Destroying the editor can still write queued edits to the host, so it goes first, while the
  // host is alive. If a test has already reset the pointer, this does nothing.
  void TearDown() override { editor.reset(); }

  QWidget* Viewport() const { return editor->GetTextEditor()->viewport(); }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(editor->GetTextEditor(), static_cast<Qt::Key>(key), mods);
  }
  // The focus widget is looked up again for each character. The first digit goes to the line area
  // and opens the overlay; if the overlay takes the focus, the following digits go there, as they
  // would for a user.
  void Type(const QString& text) {
    for (QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  }
  // The centre of a character cell of the line area.
  QPoint CellCentre(int line, int column) const {
    // The text starts 2 pixels from the left edge, and half a cell is added so that rounding
    // cannot land in a neighbour. With a character 7 pixels wide, column 3 gives 2 + 21 + 3 = 26.
    return QPoint(2 + column * editor->GetCharWidth() + editor->GetCharWidth() / 2,
                  line * editor->GetLineHeight() + editor->GetLineHeight() / 2);
  }
  // The buttons argument is the state after the event: LeftButton for a press or a drag, NoButton
  // for a release. A move itself carries NoButton as its cause, as Qt expects. sendEvent delivers
  // at once, so the result can be checked on the next line.
  void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, Viewport()->mapToGlobal(pos),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &e);
  }
  // Runs the write timer's slot directly, so that a test can check the host's log without waiting
  // out the delay.
  void Flush() { editor->OnEditUpdateTimerTimeout(); }
  // The action is a toggle, so it is triggered only when unchecked; a second trigger would hide
  // the bar again. Events are processed after the resize so that the layout is done before the
  // visibility check.
  void ShowToolBar() {
    QAction* toolbar = editor->FindFormAction(QStringLiteral("pActionMemoryShowToolbar"));
    if (!toolbar->isChecked()) toolbar->trigger();
    editor->resize(1400, 300);  // wide enough for every tool-bar entry
    QApplication::processEvents();
    ASSERT_TRUE(editor->GetRefreshRateBox()->isVisible());
  }

  // Declared before the editor and therefore destroyed after it: the editor works through
  // host.Api() until its end.
  FakeHost host;
  std::unique_ptr<CHexEditor> editor;
  U32 l = 0;
  I32 n = 0;
};

constexpr U64 M = 0xFFFFFFFFull;

// One key on a set-up editor: (item size, big-endian, view start, cursor, nibble, text column, key,
// modifiers) -> (cursor, nibble, view start, reads). Rows are functions of L, n and P (the geometry the
// platform's font gives).
TEST_F(HexEditorInput, CursorKeysMoveAndScrollAsTheTableSays) {
  // The factors are widened before they are multiplied, so that all address sums in the table are
  // done in 64 bits.
  const U64 L = l, P = U64(l) * U64(n);
  // The lowest visible line does not count as full, so n - 1 full lines must end at M. With L = 16
  // and n = 10, P is 160 and the result is 0xFFFFFF70; nine lines of 16 bytes from there end at
  // 0xFFFFFFFF.
  const U64 last = M + L - (P - 1);  // the view start whose last full line ends at M
  struct ROW {
    const char* what;
    U32 b;
    bool big;
    U64 v, cursor;
    // 0 is the left hex digit of the byte and 1 the right one.
    U8 nibble;
    bool text;
    int key;
    Qt::KeyboardModifiers mods;
    U64 cursorAfter;
    U8 nibbleAfter;
    U64 vAfter;
    // How many times the key made the editor read from the host: 0 where the view stays, and 2 for
    // the Page Down that is stopped near M.
    size_t reads;
  };
  // A little-endian item shows its highest address first: 0x103, 0x102, 0x101, 0x100. So Right
  // from the right digit of 0x100 enters the next item at 0x107, and Ctrl+End finds the last digit
  // of memory at M - 3, not at M. For Home with L = 16, the cursor 0x118 goes to 0x118 - 8 + 3 =
  // 0x113; End goes to 0x118 + 15 - 8 - 3 = 0x11C. Left at address 0 stays on byte 0 but ends on
  // its right digit.
  const ROW rows[] = {
      {"LE B4 Right from an item's rightmost digit",
       4,
       false,
       0x100,
       0x100,
       1,
       false,
       Qt::Key_Right,
       {},
       0x107,
       0,
       0x100,
       0},
      {"LE B4 Right inside an item", 4, false, 0x100, 0x103, 1, false, Qt::Key_Right, {}, 0x102, 0, 0x100, 0},
      {"LE B4 Left from an item's leftmost digit",
       4,
       false,
       0x100,
       0x107,
       0,
       false,
       Qt::Key_Left,
       {},
       0x100,
       1,
       0x100,
       0},
      {"LE B4 Left inside an item", 4, false, 0x100, 0x102, 0, false, Qt::Key_Left, {}, 0x103, 1, 0x100, 0},
      {"BE B4 Right", 4, true, 0x100, 0x100, 1, false, Qt::Key_Right, {}, 0x101, 0, 0x100, 0},
      {"BE B4 Left", 4, true, 0x100, 0x101, 0, false, Qt::Key_Left, {}, 0x100, 1, 0x100, 0},
      {"B1 Left on the first digit at 0", 1, false, 0, 0, 0, false, Qt::Key_Left, {}, 0, 1, 0, 0},
      {"BE Left on the first digit at 0", 4, true, 0, 0, 0, false, Qt::Key_Left, {}, 0, 1, 0, 0},
      {"Down on the last full line scrolls",
       1,
       false,
       0x100,
       0x100 + (n - 2) * L + 3,
       1,
       false,
       Qt::Key_Down,
       {},
       0x100 + (n - 1) * L + 3,
       1,
       0x100 + L,
       1},
      {"Down above it moves",
       1,
       false,
       0x100,
       0x100 + 3,
       1,
       false,
       Qt::Key_Down,
       {},
       0x100 + L + 3,
       1,
       0x100,
       0},
      {"Up on the first line scrolls back",
       1,
       false,
       0x100,
       0x105,
       0,
       false,
       Qt::Key_Up,
       {},
       0x105 - L,
       0,
       0x100 - L,
       1},
      {"Right in the characters on the last full line",
       1,
       false,
       0x100,
       0x100 + (n - 1) * L - 1,
       0,
       true,
       Qt::Key_Right,
       {},
       0x100 + (n - 1) * L,
       0,
       0x100 + L,
       1},
      {"Page Down near M stops at the last full line",
       1,
       false,
       last - 2 * L,
       last - 2 * L + 5,
       0,
       false,
       Qt::Key_PageDown,
       {},
       last - 2 * L + 5 + (n - 1) * L,
       0,
       last,
       2},
      {"Ctrl+End", 4, false, 0x100, 0x100, 0, false, Qt::Key_End, Qt::ControlModifier, M - 3, 1, last, 1},
      {"Ctrl+Home", 4, false, 0x100, 0x140, 0, false, Qt::Key_Home, Qt::ControlModifier, 3, 0, 0, 1},
      {"Home, view start not a multiple of L",
       4,
       false,
       0x103,
       0x103 + L + 5,
       1,
       false,
       Qt::Key_Home,
       {},
       (0x103 + L + 5) - (0x103 + L + 5) % L + 3,
       0,
       0x103,
       0},
      {"End, view start not a multiple of L",
       4,
       false,
       0x103,
       0x103 + L + 5,
       0,
       false,
       Qt::Key_End,
       {},
       (0x103 + L + 5) + L - 1 - (0x103 + L + 5) % L - 3,
       1,
       0x103,
       0},
  };
  // All rows share one editor, so each row sets item size, byte order, view start, column and
  // cursor itself and takes nothing over from the row before.
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.what);
    editor->SetItemSize(r.b);
    editor->SetByteOrder(r.big);
    editor->GotoAddress(r.v, false, false);
    if (r.text) {
      // A press in the character part sets the text column.
      const HEX_EDITOR_LAYOUT x = editor->GetLayout();
      Mouse(QEvent::MouseButtonPress, CellCentre(0, x.GetCharColumnOfByte(r.v)), Qt::LeftButton);
      Mouse(QEvent::MouseButtonRelease, CellCentre(0, x.GetCharColumnOfByte(r.v)), Qt::NoButton);
      ASSERT_TRUE(editor->IsTextColumn());
    } else {
      // The layout is fetched after the item size and byte order are set, because the column of a
      // byte depends on them. The press in the hex part also ends a text column left by an earlier
      // row.
      const HEX_EDITOR_LAYOUT x = editor->GetLayout();
      Mouse(QEvent::MouseButtonPress, CellCentre(0, x.GetColumnOfByte(r.v, 0)), Qt::LeftButton);
      Mouse(QEvent::MouseButtonRelease, CellCentre(0, x.GetColumnOfByte(r.v, 0)), Qt::NoButton);
      ASSERT_FALSE(editor->IsTextColumn());
    }
    // This must follow the mouse press, which has put the cursor on the first byte of the view.
    editor->SetCursor(r.cursor, r.nibble);
    // The set-up above may have read pages; only reads caused by the key are to be counted.
    host.reads.clear();
    Key(r.key, r.mods);
    EXPECT_EQ(editor->GetCursorAddress(), r.cursorAfter);
    EXPECT_EQ(editor->GetCursorNibble(), r.nibbleAfter);
    EXPECT_EQ(editor->GetViewStart(), r.vAfter);
    EXPECT_EQ(host.reads.size(), r.reads);
  }
}

// The drag starts by the sum of both distances: 3 + 2 = 5 pixels select nothing, 3 + 3 = 6 begin
// the selection. Although the press hits the second byte of an item, the whole item from l + 4 is
// selected.
TEST_F(HexEditorInput, MouseSelectsPastTheThresholdAndScrollsWhileDragging) {
  editor->SetItemSize(4);
  const HEX_EDITOR_LAYOUT x = editor->GetLayout();
  const QPoint press = CellCentre(1, x.GetColumnOfByte(l + 5, 0));
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton);
  EXPECT_EQ(editor->GetCursorAddress(), U64(l + 5));
  Mouse(QEvent::MouseMove, press + QPoint(3, 2), Qt::LeftButton);  // 5 pixels
  EXPECT_EQ(editor->GetSelectionLength(), 0u);
  EXPECT_FALSE(editor->IsDragging());
  Mouse(QEvent::MouseMove, press + QPoint(3, 3), Qt::LeftButton);  // 6 pixels
  EXPECT_TRUE(editor->IsDragging());
  // The smaller of the two ends is compared, so the check holds whichever end the anchor is on.
  EXPECT_EQ(std::min(editor->GetSelectionAnchor(), editor->GetSelectionEnd()), U64(l + 4));
  EXPECT_EQ(editor->GetSelectionLength(), 4u);

  // Below the editor every 20 ms step scrolls one line and extends the selection; the release stops it.
  QTimer* autoScroll = editor->findChildren<QTimer*>().value(0);
  // The editor's timers are told apart by their state: the one wanted is running with an interval
  // of 20 ms. If none matches, the first timer found stays in the variable and the ASSERT below
  // rejects it.
  for (QTimer* t : editor->findChildren<QTimer*>())
    if (t->isActive() && t->interval() == 20) autoScroll = t;
  ASSERT_TRUE(autoScroll && autoScroll->isActive() && autoScroll->interval() == 20);
  // The step takes the pointer's position from the system, not from the mouse events sent here. On
  // a platform where the pointer cannot be moved, the rest of the test has no meaning and is
  // skipped.
  QCursor::setPos(Viewport()->mapToGlobal(QPoint(10, editor->height() + 30)));
  if (Viewport()->mapFromGlobal(QCursor::pos()).y() <= editor->height()) GTEST_SKIP() << "no pointer here";
  const U64 v = editor->GetViewStart();
  // The steps are called directly and no event loop runs in between, so exactly ten lines are
  // scrolled.
  for (int i = 0; i < 10; ++i) editor->OnAutoScrollSelectionTimerTimeout();
  EXPECT_EQ(editor->GetViewStart(), v + 10 * l);
  EXPECT_GT(editor->GetSelectionEnd(), U64(10 * l));
  Mouse(QEvent::MouseButtonRelease, press, Qt::NoButton);
  EXPECT_FALSE(autoScroll->isActive());
  EXPECT_FALSE(editor->IsDragging());
  // A step that arrives after the release must leave the view alone, even when the pointer is
  // still below the editor.
  editor->OnAutoScrollSelectionTimerTimeout();
  EXPECT_EQ(editor->GetViewStart(), v + 10 * l);
}

// The press hits the item 2l + 4 to 2l + 7 and the drag goes up to the item 8 to 11. For both
// items to be fully selected, the anchor has to be the last byte of the first one and the end the
// first byte of the other. With l = 16 that is 39 down to 8, 32 bytes.
TEST_F(HexEditorInput, BackwardsDragKeepsTheAnchorOnTheLastByteOfItsItem) {
  editor->SetItemSize(4);
  const HEX_EDITOR_LAYOUT x = editor->GetLayout();
  const QPoint press = CellCentre(2, x.GetColumnOfByte(2 * l + 4, 0));
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton);
  Mouse(QEvent::MouseMove, CellCentre(0, x.GetColumnOfByte(9, 0)), Qt::LeftButton);
  Mouse(QEvent::MouseMove, CellCentre(0, x.GetColumnOfByte(9, 0)) + QPoint(1, 0), Qt::LeftButton);
  EXPECT_EQ(editor->GetSelectionAnchor(), U64(2 * l + 7));
  EXPECT_EQ(editor->GetSelectionEnd(), 8u);
  EXPECT_EQ(editor->GetSelectionLength(), U64(2 * l + 7 - 8 + 1));
}

TEST_F(HexEditorInput, ShiftSelectsTheItemAndShiftDownExtendsByALine) {
  editor->SetItemSize(2);
  editor->SetCursor(0x22, 0);
  // Shift goes down alone and stays down, so the item 0x22 to 0x23 is selected before any cursor
  // key. Down then moves the far end by one line: with l = 16 the selection is 0x22 to 0x33, 18
  // bytes or l + 2.
  QTest::keyPress(editor->GetTextEditor(), Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(editor->GetSelectionAnchor(), 0x22u);
  EXPECT_EQ(editor->GetSelectionLength(), 2u);
  QTest::keyClick(editor->GetTextEditor(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyRelease(editor->GetTextEditor(), Qt::Key_Shift, Qt::NoModifier);
  EXPECT_EQ(editor->GetSelectionAnchor(), 0x22u);
  EXPECT_EQ(editor->GetSelectionLength(), U64(l + 2));
}

TEST_F(HexEditorInput, EscapeOnTheRefreshBoxOnlyMovesTheFocus) {
  ShowToolBar();
  editor->SetSelection(0x10, 4);
  editor->GetRefreshRateBox()->setFocus();
  ASSERT_TRUE(editor->GetRefreshRateBox()->hasFocus());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The handler is called directly while the refresh box has the focus. This first Escape only
  // returns the focus to the line area; the second one, sent there, clears the selection.
  editor->OnKeyPressed(&escape);
  EXPECT_TRUE(editor->GetTextEditor()->hasFocus());
  EXPECT_EQ(editor->GetSelectionLength(), 4u);
  Key(Qt::Key_Escape);
  EXPECT_EQ(editor->GetSelectionLength(), 0u);
}

// The slider's formulas in single precision: dragging to 100 shows placeholders from M - P, the release
// reads the page at M - P + L.
TEST_F(HexEditorInput, ScrollBarSliderAndWheel) {
  const U64 P = U64(l) * U64(n);
  QScrollBar* bar = editor->GetScrollBar();
  // During the drag the log must stay empty, so reads from the set-up are dropped first.
  host.reads.clear();
  bar->setSliderPosition(100);
  editor->OnScrollbarActionTriggered(QAbstractSlider::SliderMove);
  const U64 dragged = editor->GetViewStart();
  EXPECT_EQ(dragged, U64(static_cast<double>(std::ceil(static_cast<float>(M - P) * 1.0f))));
  // A float has 24 significant bits, so just below 2^32 its values are 256 apart. With P = 160, M
  // - P is 0xFFFFFF5F and becomes 0xFFFFFF00.
  EXPECT_EQ(dragged % 256, 0u);
  EXPECT_TRUE(host.reads.empty());
  editor->OnScrollbarReleased();
  ASSERT_EQ(host.reads.size(), 1u);
  const U64 released = U64(static_cast<double>(std::ceil(static_cast<float>(M - (P - l)))));
  // When P - l is small, the rounding goes up past the last address: M - 48 becomes 2^32, which is
  // M + 1. The expected view start follows the float result there too.
  const U64 expected = released > M ? M + 1 : released;
  EXPECT_EQ(editor->GetViewStart(), expected);
  EXPECT_EQ(host.reads[0].Address, expected);

  // One notch away from the user shows earlier lines: as many as the platform's scroll bar moves.
  editor->GotoAddress(0x1000, false, false);
  // How far one notch scrolls is a desktop setting, so a plain scroll bar is given the same notch
  // and measured. It starts in the middle of its range so that neither end cuts the movement
  // short. If it goes from 500 to 497, the editor must go back 3 lines: with l = 16 from 0x1000 to
  // 0xFD0.
  QScrollBar probe(Qt::Vertical);
  probe.setRange(0, 1000);
  probe.setValue(500);
  QWheelEvent notch(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&probe, &notch);
  const int lines = 500 - probe.value();
  // With zero lines the last check would pass for an editor that ignores the wheel.
  ASSERT_NE(lines, 0);
  QWheelEvent wheel(QPointF(5, 5), Viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Viewport(), &wheel);
  EXPECT_EQ(editor->GetViewStart(), 0x1000 - U64(lines) * l);
}

// A name that the host knows moves the view, selects the whole symbol and records the view start
// that was left, here 0. An unknown text changes neither view nor selection, but it still goes to
// the front of the box's list.
TEST_F(HexEditorInput, AddressBoxAndDrops) {
  ShowToolBar();
  QLineEdit* box = editor->GetAddressBox()->lineEdit();
  box->setText(QStringLiteral("main"));
  editor->OnAddrBoxEditingFinished();
  EXPECT_EQ(editor->GetViewStart(), FakeHost::kMain);
  EXPECT_EQ(editor->GetSelectionAnchor(), FakeHost::kMain);
  EXPECT_EQ(editor->GetSelectionLength(), FakeHost::kMainSize);
  EXPECT_EQ(editor->GetHistory(), QList<U64>({0}));
  box->setText(QStringLiteral("zz"));
  editor->OnAddrBoxEditingFinished();
  EXPECT_EQ(editor->GetViewStart(), FakeHost::kMain);
  EXPECT_EQ(editor->GetSelectionLength(), FakeHost::kMainSize);
  EXPECT_EQ(editor->GetAddressBoxItems().value(0), QStringLiteral("zz"));
  EXPECT_EQ(editor->GetAddressBoxItems().value(1), QStringLiteral("main"));

  // Dropped text goes to its address; on the address box it also replaces the box's text.
  QMimeData data;
  data.setText(QStringLiteral("2000"));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Qt offers a drop to a widget only after it has accepted the drag, so the enter event is
  // checked first. The text "2000" is read as hexadecimal.
  QApplication::sendEvent(box, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &drop);
  EXPECT_EQ(editor->GetViewStart(), 0x2000u);
  EXPECT_EQ(editor->GetCursorAddress(), 0x2000u);
  // Go To with the current view start recorded once only.
  editor->GotoAddress(0x2000, false, true);
  editor->GotoAddress(0x2000, false, true);
  // The first call leaves the view where it is but may record 0x2000; the second must not add it
  // again.
  EXPECT_EQ(editor->GetHistory().count(0x2000), 1);
}

TEST_F(HexEditorInput, ViewCommands) {
  // The Go To dialog's first text: the readable item under the cursor, else the last input text.
  editor->SetItemSize(4);
  // Little-endian, the four bytes 00 10 00 20 make the item 0x20001000. It serves twice: as the
  // dialog's first text here and as the address that Show Data follows further down.
  host.memory[0x40] = 0x00;
  host.memory[0x41] = 0x10;
  host.memory[0x42] = 0x00;
  host.memory[0x43] = 0x20;
  editor->ReloadPage();
  // The cursor stands on the item's second byte; the text still comes from the whole item at 0x40.
  editor->SetCursor(0x41, 0);
  EXPECT_EQ(editor->GetGotoDialogText(), QStringLiteral("0x20001000"));
  // One unreadable byte is enough to make the whole item unusable, so the text falls back. The
  // status is restored afterwards because the Show Data steps need this item.
  host.statuses[0x42] = HEX_BYTE_UNREADABLE;
  editor->ReloadPage();
  EXPECT_EQ(editor->GetGotoDialogText(), QStringLiteral("0"));
  host.statuses[0x42] = HEX_BYTE_VALID;
  editor->ReloadPage();

  // The refresh rate by a command's text argument, and the dialog's preselection.
  editor->ShowRefreshRateBox(true);
  QAction* refresh = editor->FindFormAction(QStringLiteral("pActionMemoryAutoRefresh"));
  // The texts must match an entry exactly, including the leading space: " 500 ms" is entry 2,
  // while "500 ms" is unknown and gives 6, as "junk" does. Each text is tried through the action
  // and through the setter, which must agree.
  const struct {
    const char* text;
    int index;
  } rates[] = {{" 500 ms", 2}, {"500 ms", 6}, {" 1 s", 3}, {"junk", 6}};
  for (const auto& r : rates) {
    refresh->setData(QStringList{QString::fromLatin1(r.text)});
    refresh->trigger();
    EXPECT_EQ(editor->GetRefreshRateBox()->currentIndex(), r.index) << r.text;
    editor->SetRefreshRateText(QString::fromLatin1(r.text));
    EXPECT_EQ(editor->GetRefreshRateBox()->currentIndex(), r.index) << r.text;
  }
  // An interval between two entries can take the larger one: 300 gives 2, the entry for 500 ms.
  // Both 6000 and 0 end at 6.
  EXPECT_EQ(CHexEditor::RefreshIndexForInterval(300), 2);
  EXPECT_EQ(CHexEditor::RefreshIndexForInterval(6000), 6);
  EXPECT_EQ(CHexEditor::RefreshIndexForInterval(0), 6);
  EXPECT_EQ(CHexEditor::RefreshIndexForInterval(100), 0);
  // A halted target: the interval is set, the timer waits for the host.
  editor->SetRefreshRateText(QStringLiteral(" 1 s"));
  EXPECT_EQ(editor->GetAutoUpdateTimer()->interval(), 1000);
  EXPECT_FALSE(editor->GetAutoUpdateTimer()->isActive());
  EXPECT_FALSE(editor->windowTitle().contains(QLatin1String("refresh")));
  int asked = -1;
  // Without a text argument the command asks. The function set here stands for the dialog: it
  // notes the preselected entry, 3 for the " 1 s" set above, and answers with the first entry.
  refresh->setData(QVariant());
  editor->AskRefreshRate = [&](const QStringList& items, int current) {
    asked = current;
    return items.value(0);
  };
  refresh->trigger();
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(editor->GetRefreshRateBox()->currentIndex(), 0);

  // Two Show Data steps, then two Go Back steps, return to the first view start.
  editor->GotoAddress(0x40, true, false);
  editor->SetCursor(0x40, 0);
  host.memory[0x1000] = 0x80;  // the item at 0x20001000 mirrors 0x1000: it points to 0x80
  host.memory[0x1001] = 0x00;
  host.memory[0x1002] = 0x00;
  host.memory[0x1003] = 0x00;
  QAction* showData = editor->FindFormAction(QStringLiteral("pActionMemoryShowData"));
  QAction* back = editor->FindFormAction(QStringLiteral("pActionMemoryGoBack"));
  // Each step goes to the address held by the item under the cursor. The first follows 0x40 to
  // 0x20001000; the jump also brings the cursor there, so the second follows the item at that
  // place to 0x80.
  showData->trigger();
  EXPECT_EQ(editor->GetViewStart(), 0x20001000u);
  showData->trigger();
  EXPECT_EQ(editor->GetViewStart(), 0x80u);
  back->trigger();
  EXPECT_EQ(editor->GetViewStart(), 0x20001000u);
  back->trigger();
  EXPECT_EQ(editor->GetViewStart(), 0x40u);
  // Two steps back have used up the history. The jump to 0x40 was made with false as its last
  // argument and so left no entry of its own.
  EXPECT_FALSE(back->isEnabled());
  back->trigger();  // an empty history changes nothing
  EXPECT_EQ(editor->GetViewStart(), 0x40u);

  // Go To by a text argument goes through the address box.
  QAction* go = editor->FindFormAction(QStringLiteral("pActionMemoryGoto"));
  go->setData(QStringList{QStringLiteral("main")});
  go->trigger();
  EXPECT_EQ(editor->GetViewStart(), FakeHost::kMain);
  // Only a list with exactly one text counts as an address in this check; with two the view stays
  // where it is.
  go->setData(QStringList{QStringLiteral("1"), QStringLiteral("2")});
  go->trigger();
  EXPECT_EQ(editor->GetViewStart(), FakeHost::kMain);
}

TEST_F(HexEditorInput, ChevronWithin500MsOfTheMenuClosingDoesNothing) {
  int menus = 0;
  // The hook takes the place of showing the menu, so nothing blocks and the calls can be counted.
  editor->RunContextMenu = [&](QMenu*, QPoint) { ++menus; };
  editor->SetMenuClosedTime(QDateTime::currentMSecsSinceEpoch());
  editor->OnToolbarChevronClicked();
  EXPECT_EQ(menus, 0);
  // At least 501 ms lie between this time and the click, just past the limit, so the menu is asked
  // for again.
  editor->SetMenuClosedTime(QDateTime::currentMSecsSinceEpoch() - 501);
  editor->OnToolbarChevronClicked();
  EXPECT_EQ(menus, 1);
}

TEST_F(HexEditorInput, ZoneMenuEntriesAndDefaultInAnyCase) {
  editor->SetOptions(1);
  QStringList texts;
  QMenu* zones = nullptr;
  // The menu is examined and used inside the hook, while it exists. A star is added to the text of
  // a checked entry, so that one list comparison covers names, order and check mark.
  editor->RunContextMenu = [&](QMenu* menu, QPoint) {
    zones = menu->findChild<QMenu*>(QStringLiteral("pMemZoneMenu"));
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->title(), QStringLiteral("Memory &Zone"));
    for (QAction* a : zones->actions())
      texts << a->text() + (a->isChecked() ? QStringLiteral("*") : QString());
    // Triggers the second entry, " Flash". The label's leading space is not part of the zone name
    // that is checked below.
    zones->actions()[1]->trigger();
  };
  editor->OnContextMenuRequested(1, QPoint());
  EXPECT_EQ(texts,
            QStringList({QStringLiteral(" Default*"), QStringLiteral(" Flash"), QStringLiteral(" RAM")}));
  EXPECT_EQ(editor->GetZoneName(), QStringLiteral("Flash"));
  EXPECT_TRUE(editor->windowTitle().endsWith(QLatin1String(", Zone: Flash")));
  for (const char* name : {" default ", "DEFAULT"}) {
    // A named zone is set before each try, so that an empty name afterwards can only come from the
    // menu action.
    editor->SetZoneName(QStringLiteral("RAM"));
    QAction a(QString::fromLatin1(name));
    editor->OnMemZoneMenuActionTriggered(&a);
    EXPECT_TRUE(editor->GetZoneName().isEmpty()) << name;
    EXPECT_FALSE(editor->windowTitle().contains(QLatin1String("Zone"))) << name;
  }
}

// Counts pixels darker than grey level 96, which is taken as a sign of text. Positions outside the
// image count as nothing. QRect's bottom() and right() are the last row and column inside the
// rectangle, and the loops stop before them.
int MenuDarkPixels(const QImage& image, const QRect& r) {
  int dark = 0;
  for (int y = r.top(); y < r.bottom(); ++y)
    for (int x = r.left(); x < r.right(); ++x) dark += image.valid(x, y) && qGray(image.pixel(x, y)) < 96;
  return dark;
}

// On a real X server (ui_memory_screenshots): the context menu with its zone sub-menu open, read back from
// the screen; the picture is kept beside the test as hex_editor_context_menu.png.
TEST_F(HexEditorInput, ContextMenuWithTheZoneSubMenuOnTheScreen) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  editor->SetOptions(1);
  QImage shot;
  QRect menuRect, subRect;
  // popup() returns at once, unlike a menu that runs its own loop, so the hook can open the
  // sub-menu and take the picture while both are up. It must close them itself before it returns.
  editor->RunContextMenu = [&](QMenu* menu, QPoint at) {
    menu->popup(at);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 120000));
    QMenu* zones = menu->findChild<QMenu*>(QStringLiteral("pMemZoneMenu"));
    ASSERT_NE(zones, nullptr);
    menu->setActiveAction(zones->menuAction());
    // The sub-menu is placed at the top right corner of its entry, converted to screen
    // coordinates, as popup() expects.
    zones->popup(menu->mapToGlobal(menu->actionGeometry(zones->menuAction()).topRight()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(zones, 120000));
    menuRect = menu->geometry();
    subRect = zones->geometry();
    // The X server shows the menus some time after they painted.
    Wait_Until(
        [&] {
          // Each try takes a new picture of the whole screen, so the one kept at the end is the
          // one in which both menus showed text. Their geometry is in screen coordinates and is
          // used directly as pixel positions.
          shot = menu->screen()->grabWindow(0).toImage();
          return MenuDarkPixels(shot, menuRect) > 20 && MenuDarkPixels(shot, subRect) > 20 ? 1 : 0;
        },
        120000, true);
    zones->close();
    menu->close();
  };
  editor->OnContextMenuRequested(1, QPoint());
  ASSERT_FALSE(shot.isNull());
  shot.copy(menuRect | subRect).save(QStringLiteral("hex_editor_context_menu.png"));
  // Both menus are on the screen side by side, each with text on its background.
  EXPECT_GT(subRect.center().x(), menuRect.right());
  for (const QRect& r : {menuRect, subRect}) EXPECT_GT(MenuDarkPixels(shot, r), 20);
}

// The access entries of the context menu by address size.
TEST_F(HexEditorInput, ContextMenuAccessEntriesFollowTheAddressSize) {
  // An item width is offered up to the address size: size 2 gives the 1 and 2 byte entries, size 8
  // all four. The automatic entry closes the list at every size tested.
  const struct {
    U8 size;
    QStringList access;
  } rows[] = {
      {1, {"Access 1 Byte Items", "Automatic Access Width"}},
      {2, {"Access 1 Byte Items", "Access 2 Byte Items", "Automatic Access Width"}},
      {4, {"Access 1 Byte Items", "Access 2 Byte Items", "Access 4 Byte Items", "Automatic Access Width"}},
      {8,
       {"Access 1 Byte Items", "Access 2 Byte Items", "Access 4 Byte Items", "Access 8 Byte Items",
        "Automatic Access Width"}},
  };
  for (const auto& r : rows) {
    editor->SetAddressSize(r.size);
    // The caller owns the menu; the pointer deletes it at the end of each pass.
    std::unique_ptr<QMenu> menu(editor->CreateContextMenu());
    QStringList access;
    for (QAction* a : menu->actions())
      if (a->text().startsWith(QLatin1String("Access")) || a->text().startsWith(QLatin1String("Automatic")))
        access << a->text();
    // U8 would be printed as a character, so it is converted for the failure message.
    EXPECT_EQ(access, r.access) << int(r.size);
  }
  editor->SetAddressSize(4);
}

// ---- item editing ----------------------------------------------------------------------------------------

TEST_F(HexEditorInput, TypedDigitsWriteOneBlockAfterTheLastKey) {
  const U64 a = 0x30;
  editor->SetCursor(a, 0);
  // Two digits fill the byte at a; the third opens the next byte, which is where the overlay is
  // found. The fourth completes it without moving on.
  Type(QStringLiteral("414"));
  CEditOverlay* overlay = editor->GetEditOverlay();
  ASSERT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->GetItemAddress(), a + 1);
  Type(QStringLiteral("2"));
  EXPECT_EQ(overlay->text(), QStringLiteral("42"));
  EXPECT_EQ(overlay->cursorPosition(), 1);
  EXPECT_TRUE(host.writes.empty());
  QTest::keyClick(overlay, Qt::Key_Return);
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_TRUE(host.writes.empty());  // written by the timer, 500 ms after the last change
  Flush();
  // The two bytes were edited one after the other but lie side by side, so they reach the host as
  // one write at 0x30.
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0].Address, a);
  EXPECT_EQ(host.writes[0].Bytes, QByteArray::fromHex("4142"));
}

TEST_F(HexEditorInput, ItemsAreWrittenInTheEditorsByteOrder) {
  for (bool big : {false, true}) {
    // Both passes use the same host and the same address, so the first pass's write must not be
    // counted in the second.
    host.writes.clear();
    editor->SetItemSize(4);
    editor->SetByteOrder(big);
    editor->GotoAddress(0x100, false, false);
    // The cursor goes to the item's leftmost digit: byte 0x100 in big-endian order, byte 0x103 in
    // little-endian order. Only from there do eight digits fill the item from left to right.
    editor->SetCursor(0x100 + editor->GetLayout().GetDigitOrderOfByte(0x100) * 0 + (big ? 0 : 3), 0);
    Type(QStringLiteral("12345678"));
    QTest::keyClick(editor->GetEditOverlay(), Qt::Key_Return);
    U64 shown = 0;
    // The editor must show the typed value before the host has received it, so this is read ahead
    // of Flush().
    ASSERT_TRUE(editor->ReadItemValue(0x100, 4, &shown));
    EXPECT_EQ(shown, 0x12345678u);
    Flush();
    ASSERT_EQ(host.writes.size(), 1u) << big;
    EXPECT_EQ(host.writes[0].Address, 0x100u);
    EXPECT_EQ(host.writes[0].Bytes, QByteArray::fromHex(big ? "12345678" : "78563412")) << big;
  }
}

TEST_F(HexEditorInput, OvertypingEscapeCharactersAndScrolling) {
  // "A" on the right digit of 3F gives 3A.
  host.memory[0x50] = 0x3F;
  // The host's memory was changed behind the editor's back; without a reload the overlay would
  // start from the old byte.
  editor->ReloadPage();
  editor->SetCursor(0x50, 1);
  Type(QStringLiteral("A"));
  EXPECT_EQ(editor->GetEditOverlay()->text(), QStringLiteral("3A"));
  QTest::keyClick(editor->GetEditOverlay(), Qt::Key_Return);
  Flush();
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0].Bytes, QByteArray::fromHex("3A"));

  // Escape after one digit writes nothing.
  host.writes.clear();
  editor->SetCursor(0x52, 0);
  Type(QStringLiteral("7"));
  QTest::keyClick(editor->GetEditOverlay(), Qt::Key_Escape);
  EXPECT_FALSE(editor->GetEditOverlay()->isVisible());
  // The cursor stands on the digit under the overlay's cursor: the second one.
  EXPECT_EQ(editor->GetCursorAddress(), 0x52u);
  EXPECT_EQ(editor->GetCursorNibble(), 1);
  // Flushing proves that the abandoned digit was not queued; an empty log before the flush would
  // say nothing.
  Flush();
  EXPECT_TRUE(host.writes.empty());

  // Scrolling closes the overlay without a write.
  editor->SetCursor(0x54, 0);
  Type(QStringLiteral("9"));
  ASSERT_TRUE(editor->GetEditOverlay()->isVisible());
  editor->ScrollLines(-1);
  EXPECT_FALSE(editor->GetEditOverlay()->isVisible());
  Flush();
  EXPECT_TRUE(host.writes.empty());
}

TEST_F(HexEditorInput, CharactersAreOneBlockAndBackspaceWritesZero) {
  const HEX_EDITOR_LAYOUT x = editor->GetLayout();
  // The press in the character part makes the following keys characters instead of hex digits. 'H'
  // goes to l + 2 and 'i' to l + 3, which leaves the cursor on l + 4.
  Mouse(QEvent::MouseButtonPress, CellCentre(1, x.GetCharColumnOfByte(l + 2)), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, CellCentre(1, x.GetCharColumnOfByte(l + 2)), Qt::NoButton);
  ASSERT_TRUE(editor->IsTextColumn());
  QTest::keyClick(editor->GetTextEditor(), 'H');
  QTest::keyClick(editor->GetTextEditor(), 'i');
  EXPECT_EQ(editor->GetCursorAddress(), U64(l + 4));
  // A character without a Latin-1 code is not typed (it would be written as 0).
  QKeyEvent euro(QEvent::KeyPress, 0x20AC, Qt::NoModifier, QString(QChar(0x20AC)));
  // The event is built by hand and passed in directly, because Type() converts with toLatin1() and
  // would lose this character.
  editor->OnKeyPressed(&euro);
  EXPECT_EQ(editor->GetCursorAddress(), U64(l + 4));
  Flush();
  ASSERT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(host.writes[0].Address, U64(l + 2));
  EXPECT_EQ(host.writes[0].Bytes, QByteArray("Hi"));
  host.writes.clear();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(editor->GetCursorAddress(), U64(l + 3));
  Flush();
  ASSERT_EQ(host.writes.size(), 1u);
  // The zero is written where the cursor stood, l + 4, not at l + 3 where it moves to.
  EXPECT_EQ(host.writes[0].Address, U64(l + 4));
  // Built with a length, because an array made from the text "\0" would end at its first zero and
  // be empty.
  EXPECT_EQ(host.writes[0].Bytes, QByteArray(1, '\0'));
}

// The edit queue: two edits of one byte are one write with the later value; a zone change and the end of the
// editor write what is queued under the zone and width it was typed with.
TEST_F(HexEditorInput, EditQueueKeepsZoneWidthAndTheLaterEdit) {
  // The first four records join into 0x10 to 0x12: 01 02, then 03 behind it, and 0A replaces the
  // 02 and the 09 at 0x11. The record at 0x20 is too far away to join. The one at 0x13 would
  // adjoin, but its zone differs.
  std::vector<HEX_EDIT_RECORD> records = {{0x10, "\x01\x02", "\0\0", "", 0}, {0x12, "\x03", "\0", "", 0},
                                          {0x11, "\x09", "\0", "", 0},       {0x11, "\x0A", "\0", "", 0},
                                          {0x20, "\x05", "\0", "", 0},       {0x13, "\x07", "\0", "RAM", 0}};
  CHexEditor::MergeEdits(records);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Address, 0x10u);
  EXPECT_EQ(records[0].Bytes, QByteArray::fromHex("010A03"));
  EXPECT_EQ(records[1].Address, 0x20u);
  EXPECT_EQ(records[2].Zone, QStringLiteral("RAM"));

  const HEX_EDITOR_LAYOUT x = editor->GetLayout();
  Mouse(QEvent::MouseButtonPress, CellCentre(0, x.GetCharColumnOfByte(4)), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, CellCentre(0, x.GetCharColumnOfByte(4)), Qt::NoButton);
  // The width is set before the typing because each edit keeps the one in force when it was made.
  editor->SetAccessWidth(2);
  Key(Qt::Key_A);
  // Back to the byte just typed, so that the 'b' edits the same address as the 'a' and only the
  // later one may be written.
  editor->SetCursor(4, 0);
  Key(Qt::Key_B);
  QAction flash(QStringLiteral(" Flash"));
  editor->OnMemZoneMenuActionTriggered(&flash);
  ASSERT_EQ(host.writes.size(), 1u);  // flushed before the zone changed
  EXPECT_EQ(host.writes[0].Bytes, QByteArray("b"));
  EXPECT_EQ(host.writes[0].Zone, QString());
  EXPECT_EQ(host.writes[0].AccessWidth, 2);
  editor->SetCursor(6, 0);
  Key(Qt::Key_C);
  editor.reset();  // the end of the editor writes what is left
  // The host outlives the editor, so its log can still be read here. The new write has the zone
  // chosen after the first edit was flushed.
  ASSERT_EQ(host.writes.size(), 2u);
  EXPECT_EQ(host.writes[1].Address, 6u);
  EXPECT_EQ(host.writes[1].Zone, QStringLiteral("Flash"));
}

}  // namespace
