// The hex editor's painting from the fake host's page: change marks in their three fading reds, only the
// changed line repainted, selection rectangles, the cursor cell in a focused selection, a disabled editor
// and the empty area. Pixels are sampled from grabs of the line area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <memory>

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

}  // namespace
