// The hex editor's painting from the fake host's page: change marks in their three fading reds, only the
// changed line repainted, selection rectangles, the cursor cell in a focused selection, a disabled editor
// and the empty area. Pixels are sampled from grabs of the line area. Wheel notches, with reads answered
// later as the target answers them or at once, leave on the window what a full repaint at the same place
// shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <cstring>
#include <memory>
#include <vector>

#include "fake_host.h"
#include "foundation/wait.h"
#include "ui/windows/memory/hex_editor.h"

namespace {

using Span = std::pair<int, int>;  // first and last column

class HexEditorPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    memory = QByteArray(0x400, '\0');
    for (int i = 0; i < memory.size(); ++i) memory[i] = static_cast<char>('A' + i % 26);
    CHexEditorHostApi api;
    api.ReadMem = [this](const HEX_MEM_REQUEST& r, U8* data, U8* status) {
      for (U64 i = 0; i < r.Length; ++i) {
        const bool in = r.Address + i < U64(memory.size());
        data[i] = in ? static_cast<U8>(memory[static_cast<qsizetype>(r.Address + i)]) : 0;
        status[i] = in ? HEX_BYTE_VALID : HEX_BYTE_UNREADABLE;
      }
      return 0;
    };
    api.SaveSettings = [](const QString&, const QStringList&, const QVariantList&) { return 0; };
    api.LoadSettings = [](const QString&, const QStringList&, QVariantList&) { return 0; };
    editor = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), api);
    editor->SetAddressSize(4);
    editor->SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    editor->resize(700, 200);
    editor->show();
    editor->SetItemSize(1);
    editor->SetViewStart(0x100);
    Grab();
  }
  QImage Grab() { return editor->GetTextEditor()->viewport()->grab().toImage(); }
  // The pixels of the cell of a column on a line.
  static bool Has(const QImage& image, const QRect& cell, QRgb color) {
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x)
        if (image.pixel(x, y) == color) return true;
    return false;
  }
  QRect Cell(I32 line, I32 column) const {
    const int w = editor->GetCharWidth(), h = editor->GetLineHeight();
    return QRect(2 + column * w, line * h, w, h);
  }

  QByteArray memory;
  std::unique_ptr<CHexEditor> editor;
};

TEST_F(HexEditorPaint, AChangedByteFadesAndOnlyItsLineIsRepainted) {
  ASSERT_GT(editor->GetBytesPerLine(), 0u);
  const HEX_EDITOR_LAYOUT x = editor->GetLayout();
  const U64 changed = 0x100 + x.BytesPerLine + 3;  // line 1
  memory[static_cast<qsizetype>(changed)] = 'z';
  const U64 before = editor->GetPaintedBandCount();
  editor->ReloadPage();
  QImage image = Grab();
  EXPECT_EQ(editor->GetPaintedBandCount() - before, 1u) << "only the changed line";
  const QRect digit = Cell(1, x.GetColumnOfByte(changed, 0));
  const QRect character = Cell(1, x.GetCharColumnOfByte(changed));
  const QRgb colors[] = {0xFFFF0000, 0xFFAA0000, 0xFF770000};
  for (const QRgb c : colors) {
    EXPECT_TRUE(Has(image, digit, c)) << std::hex << c;
    EXPECT_TRUE(Has(image, character, c)) << std::hex << c;
    editor->AgeChangeMarks();
    image = Grab();
  }
  for (const QRgb c : colors) EXPECT_FALSE(Has(image, digit, c)) << "the text colour again " << std::hex << c;
  EXPECT_FALSE(Has(image, Cell(1, x.GetColumnOfByte(changed + 1, 0)), 0xFFFF0000));
}

TEST_F(HexEditorPaint, DisabledEditorShowsPlainTextAndNoPageShowsBase) {
  const HEX_EDITOR_LAYOUT x = editor->GetLayout();
  editor->MarkChanged(0x100, 1);
  editor->SetCursor(0x101, 0);
  editor->GetScrollBar()->setEnabled(false);
  editor->MarkAllLinesDirty();
  QImage image = Grab();
  EXPECT_FALSE(Has(image, Cell(0, x.GetColumnOfByte(0x100, 0)), 0xFFFF0000));
  const QRgb highlight = QApplication::palette().color(QPalette::Inactive, QPalette::Highlight).rgba();
  EXPECT_FALSE(Has(image, Cell(0, x.GetColumnOfByte(0x101, 0)), highlight)) << "no cursor";
  EXPECT_TRUE(Has(image, Cell(0, 0), editor->GetTextEditor()->palette().color(QPalette::Text).rgba()))
      << "the address is drawn";

  editor->GetScrollBar()->setEnabled(true);
  editor->resize(100, 200);  // fewer than 25 columns: no page
  editor->GetTextEditor()->resize(80, 150);
  ASSERT_EQ(editor->GetBytesPerPage(), 0u);
  image = Grab();
  const QRgb base = editor->palette().color(QPalette::Base).rgba();
  for (int y = 0; y < image.height(); y += 7)
    for (int xx = 0; xx < image.width(); xx += 7) ASSERT_EQ(image.pixel(xx, y), base) << xx << "," << y;
}

TEST_F(HexEditorPaint, SelectionRectanglesAndTheCursorInAFocusedSelection) {
  const HEX_EDITOR_LAYOUT x = editor->GetLayout();
  const U32 l = x.BytesPerLine;
  const int w = editor->GetCharWidth();
  const auto columns = [&](const QRect& r) {
    return r.isEmpty() ? Span(-1, -1) : Span((r.left() - 2) / w, (r.right() + 1 - 2) / w - 1);
  };
  // Anchor the last byte of line 0, end on line 2: that byte's digits, then whole item parts.
  editor->SetSelection(0x100 + l - 1, l + 3);
  EXPECT_EQ(columns(editor->GetItemSelectionRect(0)),
            (Span(x.GetColumnOfByte(0x100 + l - 1, 0), x.GetColumnOfByte(0x100 + l - 1, 1))));
  EXPECT_EQ(columns(editor->GetItemSelectionRect(1)), (Span(10, 9 + int(x.ItemPartWidth()))));
  EXPECT_EQ(columns(editor->GetCharSelectionRect(0)),
            (Span(int(x.CharPartStart() + l - 1), int(x.CharPartStart() + l - 1))));
  EXPECT_TRUE(editor->GetItemSelectionRect(3).isEmpty());
  // Ending one byte before the end of a line: its last item is not highlighted in either part.
  editor->SetSelection(0x100, l - 1);
  EXPECT_EQ(columns(editor->GetItemSelectionRect(0)).second, x.GetColumnOfByte(0x100 + l - 2, 1));
  EXPECT_EQ(columns(editor->GetCharSelectionRect(0)).second, int(x.CharPartStart() + l - 2));
  // 4-byte little-endian items: the first byte alone is the item's last two digits.
  editor->SetItemSize(4);
  const HEX_EDITOR_LAYOUT x4 = editor->GetLayout();
  editor->SetSelection(0x100, 1);
  EXPECT_EQ(columns(editor->GetItemSelectionRect(0)), (Span(16, 17)));
  (void)x4;

  // The cursor cell inside the selection while the line area has the focus.
  editor->SetItemSize(1);
  editor->activateWindow();
  QApplication::setActiveWindow(editor.get());
  editor->GetTextEditor()->setFocus();
  if (!editor->GetTextEditor()->hasFocus()) GTEST_SKIP() << "no keyboard focus on this platform";
  editor->SetSelection(0x100, 8);
  editor->SetCursor(0x102, 0);
  const QImage image = Grab();
  EXPECT_TRUE(Has(image, Cell(0, editor->GetLayout().GetColumnOfByte(0x102, 0)), 0xFF778899));
}

// The editor over the fake host with reads answered when the test says, as the target answers them after the
// scroll has been painted.
class HexEditorScrollPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < host.memory.size(); ++i) host.memory[i] = static_cast<char>(0x20 + i % 0x60);
    CHexEditorHostApi api = host.Api();
    api.ReadMemAsync = [this](CHexEditor*, const HEX_MEM_REQUEST& r) {
      pending.push_back(r);
      if (answerAtOnce) Answer();
      return 0;
    };
    editor = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), api);
    editor->SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    editor->SetAddressSize(4);
    editor->resize(700, 400);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get(), 120000));
    // A line area whose last line is cut in half.
    const int h = editor->GetLineHeight();
    editor->resize(700, 400 + h / 2 - Viewport()->height() % h);
    ASSERT_EQ(Wait_Until([&] { return Viewport()->height() % h == h / 2 ? 1 : 0; }, 120000, true), WAIT_DONE);
    QApplication::setActiveWindow(editor.get());
    editor->GetTextEditor()->setFocus();
    editor->SetViewStart(0x1000);
    Answer();
    Settle();
  }
  void TearDown() override { editor.reset(); }

  QWidget* Viewport() const { return editor->GetTextEditor()->viewport(); }
  // The reads asked for so far, answered from the memory as it is now.
  void Answer() {
    const std::vector<HEX_MEM_REQUEST> requests = std::move(pending);
    pending.clear();
    for (const HEX_MEM_REQUEST& r : requests) {
      std::vector<U8> data(r.Length), status(r.Length);
      host.Api().ReadMem(r, data.data(), status.data());
      editor->ApplyMemoryData(r.Address, r.Length, data.data(), status.data());
    }
  }
  // Until the lines waiting for their paint have had it from the event loop.
  void Settle() {
    ASSERT_EQ(Wait_Until([this] { return editor->GetDirtyLines().isEmpty() ? 1 : 0; }, 120000, true),
              WAIT_DONE);
    QApplication::processEvents();
  }
  // One notch as the platform delivers it: to the window, at a point of the line area.
  void Notch(int delta) {
    QWindow* window = editor->windowHandle();
    const QPointF at = Viewport()->mapTo(editor.get(), QPointF(10, 10));
    const U64 before = editor->GetViewStart();
    QApplication::postEvent(window, new QWheelEvent(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta),
                                                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    ASSERT_EQ(Wait_Until([&] { return editor->GetViewStart() != before ? 1 : 0; }, 120000, true), WAIT_DONE);
    Settle();
  }
  // The line area as the window holds it.
  QImage OnWindow() const {
    const QPoint at = Viewport()->mapTo(editor.get(), QPoint(0, 0));
    return editor->screen()
        ->grabWindow(editor->winId(), at.x(), at.y(), Viewport()->width(), Viewport()->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  // Every line painted afresh at the same place, beside the window's pixels (which stay as they are).
  QImage FullRepaint() {
    editor->MarkAllLinesDirty();
    return Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The first line whose pixels differ, -1 when none does.
  int FirstDifferentLine(const QImage& a, const QImage& b) const {
    if (a.size() != b.size()) return -2;
    for (int y = 0; y < a.height(); ++y)
      if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.bytesPerLine())) != 0)
        return y / editor->GetLineHeight();
    return -1;
  }

  FakeHost host;
  std::vector<HEX_MEM_REQUEST> pending;
  // Reads answered inside the request, as a host without a target thread answers them: the notch's read
  // lands before the lines that stay have been moved on the window.
  bool answerAtOnce = false;
  std::unique_ptr<CHexEditor> editor;
};

TEST_F(HexEditorScrollPaint, WheelNotchesShowWhatAFullRepaintShows) {
  const U32 l = editor->GetBytesPerLine();
  const I32 lines = editor->GetVisibleLines();
  ASSERT_GE(lines, 20);
  // A selection over several lines, the cursor in it, bytes changed a moment ago.
  editor->SetSelection(0x1000 + 2 * l + 3, 6 * l);
  editor->SetCursor(0x1000 + 4 * l + 1, 1);
  editor->MarkChanged(0x1000 + 9 * l + 2, 3);
  Settle();
  const QImage start = OnWindow();
  ASSERT_EQ(FirstDifferentLine(start, FullRepaint()), -1);

  // Each step: a notch down (+120, earlier addresses) or up (-120), the reads answered ('A'), or a byte of a
  // shown line changed and then answered ('C'). Two notches in a row leave the first one's read unanswered.
  const char* const steps[] = {"-", "A", "-", "-", "A", "+", "C", "+", "-", "A", "+", "+", "C", "A"};
  const U64 first = editor->GetViewStart();
  for (const char* step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << step << " at " << std::hex << editor->GetViewStart());
    const U64 painted = editor->GetPaintedBandCount(), viewStart = editor->GetViewStart();
    if (*step == 'A') {
      Answer();
      Settle();
    } else if (*step == 'C') {
      const U64 changed = editor->GetViewStart() + 7 * l + 5;
      host.memory[static_cast<qsizetype>(changed & 0xFFFF)] ^= 0x1F;
      Answer();
      Settle();
      EXPECT_NE(editor->GetChangeMarks().value(changed), 0) << "the changed byte is marked";
    } else {
      Notch(*step == '+' ? 120 : -120);
      const U64 moved = viewStart > editor->GetViewStart() ? viewStart - editor->GetViewStart()
                                                           : editor->GetViewStart() - viewStart;
      ASSERT_NE(moved, 0u);
      ASSERT_EQ(moved % l, 0u);
      // The lines that came into view, the one cut at the bottom and the cursor's: not the whole page.
      EXPECT_LE(editor->GetPaintedBandCount() - painted, moved / l + 3) << "of " << lines << " lines";
    }
    EXPECT_EQ(FirstDifferentLine(OnWindow(), FullRepaint()), -1);
  }
  EXPECT_EQ(editor->GetViewStart(), first);
}

// Reads answered before the notch returns, with bytes of lines that stay on the window changed just before
// some notches (by one byte, or a whole line of the changed red): those lines are painted again at their new
// place, the others only moved.
TEST_F(HexEditorScrollPaint, NotchesWithTheReadAnsweredAtOnceShowWhatAFullRepaintShows) {
  const U32 l = editor->GetBytesPerLine();
  ASSERT_GE(editor->GetVisibleLines(), 20);
  answerAtOnce = true;
  editor->SetSelection(0x1000 + 5 * l + 1, 3 * l);
  editor->SetCursor(0x1000 + 6 * l + 2, 0);
  Settle();
  struct Step {
    int delta;
    I32 changedLine;  // of the view before the notch; -1 none
    U32 changedBytes;
  };
  const Step steps[] = {{-120, -1, 0}, {-120, 8, 1}, {120, 12, l}, {120, 6, 2}, {120, -1, 0}, {-120, 15, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "notch " << step.delta << " at " << std::hex
                                    << editor->GetViewStart());
    const U64 changed = editor->GetViewStart() + U64(step.changedLine) * l;
    for (U32 i = 0; step.changedLine >= 0 && i < step.changedBytes; ++i)
      host.memory[static_cast<qsizetype>((changed + i) & 0xFFFF)] ^= 0x1F;
    Notch(step.delta);
    EXPECT_TRUE(pending.empty());
    if (step.changedLine >= 0) {
      EXPECT_EQ(editor->GetChangeMarks().value(changed), 1) << "the changed byte is marked";
    }
    EXPECT_EQ(FirstDifferentLine(OnWindow(), FullRepaint()), -1);
  }
}

}  // namespace
