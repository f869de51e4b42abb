// The source editor canvas in a small harness (its two scroll bars and a fixed-pitch font): rows of texts,
// the geometry, positions of source locations and of the fixture's code addresses (against addr2line), the
// caret operations and word moves, selected text, scrolling, the mouse by QTest and bad input.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "editor_test_support.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/src_tokenizer.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_BEGIN_NAMESPACE
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << '(' << p.x() << ", " << p.y() << ')'; }
QT_END_NAMESPACE

namespace {

class SourceEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_prefs.emplace_back(std::make_unique<ScopedPref>(PREF_TAB_SPACING, 4));
    m_prefs.emplace_back(std::make_unique<ScopedPref>(PREF_LINE_NUMBER_FREQ, 2));
    m_prefs.emplace_back(std::make_unique<ScopedPref>(PREF_SHOW_EXP_INDICATORS, 0));
    Make(QSize(600, 400));
  }
  void TearDown() override {
    h.reset();
    m_prefs.clear();
  }
  void Make(QSize size) {
    h = std::make_unique<CEditorHarness>(size);
    h->show();
    QCoreApplication::processEvents();
    e = h->Editor;
  }
  void Pref(int id, I64 value) { m_prefs.emplace_back(std::make_unique<ScopedPref>(id, value)); }
  QStringList RowTexts() {
    QStringList out;
    for (int r = 0; r < e->GetRowCount(); ++r) out << e->GetRow(r)->Text.toString();
    return out;
  }
  // The canvas point of a (column, row) position, on the column's left edge (so rounding keeps it).
  QPoint PointOf(int column, int row) {
    return QPoint(e->GetTextLeft() - 2 + column * e->GetCharWidth(),
                  (row - e->GetFirstVisibleRow()) * e->GetRowHeight() + e->GetRowHeight() / 2);
  }
  void SendMove(QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent move(QEvent::MouseMove, point, h->Canvas()->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                     modifiers);
    QCoreApplication::sendEvent(h->Canvas(), &move);
  }

  std::vector<std::unique_ptr<ScopedPref>> m_prefs;
  std::unique_ptr<CEditorHarness> h;
  CSourceEditor* e = nullptr;
};

// ---- rows

TEST_F(SourceEditorTest, RowsAreTheLinesOfTheText) {
  struct CASE {
    QString Text;
    QStringList Rows;
    int LineCount;
    QList<int> StartStates;
  };
  const CASE cases[] = {
      {QStringLiteral("a\nb\n"), {"a", "b", ""}, 3, {0, 0, 0}},
      {QStringLiteral("x"), {"x"}, 1, {0}},
      {QString(), {}, 0, {}},
      {QStringLiteral("a\r\nb"), {"a\r", "b"}, 2, {0, 0}},  // the carriage return stays in the row
      {QStringLiteral("\r\r\r"), {"\r\r\r"}, 1, {0}},       // carriage returns alone end no row
      {QStringLiteral("/* a\nb */ c\n\"s\\\nt\""), {"/* a", "b */ c", "\"s\\", "t\""}, 4, {0, 1, 0, 5}},
      {QString::fromUtf8("\xE2\x82\xAC\n\xF0\x9F\x98\x80 x\n"),
       {QString::fromUtf8("\xE2\x82\xAC"), QString::fromUtf8("\xF0\x9F\x98\x80 x"), ""},
       3,
       {0, 0, 0}},
      {QString(3, QChar(0)) + QStringLiteral("\n") + QString(2, QChar(0)),
       {QString(3, QChar(0)), QString(2, QChar(0))},
       2,
       {0, 0}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    e->SetDocument(c.Text, QStringLiteral("/tmp/t.c"));
    EXPECT_EQ(RowTexts(), c.Rows);
    EXPECT_EQ(e->GetLineCount(), c.LineCount);
    QList<int> states;
    for (int r = 0; r < e->GetRowCount(); ++r) {
      states << e->GetRow(r)->StartState;
      EXPECT_EQ(e->GetRow(r)->Line, r + 1);
      EXPECT_EQ(e->GetRow(r)->IsSource, 1);
    }
    EXPECT_EQ(states, c.StartStates);
    h->Canvas()->grab();  // paints every visible row
  }
  // Rows outside the list read as one empty row.
  e->SetDocument(QStringLiteral("ab"), QStringLiteral("x.c"));
  for (int r : {-1, 1, 1000}) {
    EXPECT_EQ(e->GetRow(r)->TextOffset, -1);
    EXPECT_TRUE(e->GetRowText(r).isEmpty());
    EXPECT_EQ(e->GetRowWidth(r), 0);
  }
  // Only rows of characters below 128 are placed by fixed-width arithmetic.
  e->SetDocument(QString::fromUtf8("plain\ncaf\xC3\xA9\n"), QStringLiteral("x.c"));
  EXPECT_EQ(e->GetRow(0)->PlainAscii, 1);
  EXPECT_EQ(e->GetRow(1)->PlainAscii, 0);
  EXPECT_EQ(e->GetFileSuffix(), QStringLiteral("c"));
  e->SetDocument(QStringLiteral("x"), QStringLiteral("noext"));
  EXPECT_EQ(e->GetFileSuffix(), QString());
}

TEST_F(SourceEditorTest, BadInputKeepsOneRowPerLineFeed) {
  QString big(1 << 20, QLatin1Char('x'));
  big[1000] = QLatin1Char('\t');
  const QString texts[] = {QString(4096, QChar(0)), big, QString(1 << 16, QLatin1Char('\r')),
                           QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\n\xF0\x9F\x98\x80\t/* \xC3\xA9 */\n"),
                           big + QStringLiteral("\nshort")};
  for (const QString& text : texts) {
    e->SetDocument(text, QStringLiteral("bad.c"));
    EXPECT_EQ(e->GetRowCount(), text.count(QLatin1Char('\n')) + 1);
    h->Canvas()->grab();
    QTest::mouseClick(h->Canvas(), Qt::LeftButton, Qt::NoModifier, PointOf(3, 0));
    QTest::mouseDClick(h->Canvas(), Qt::LeftButton, Qt::NoModifier, PointOf(5, 0));
    e->MoveCursorToRowEnd();
    e->MoveCursorWordLeft();
    e->MoveCursorWordRight();
    e->SelectAll();
    EXPECT_FALSE(e->GetSelectedText().isEmpty());
    h->Canvas()->grab();
  }
  // The long row scrolls horizontally over its whole width.
  e->SetDocument(big, QStringLiteral("bad.c"));
  e->UpdateScrollRanges();
  EXPECT_GT(h->HBar->maximum(), (1 << 20) * e->GetCharWidth() - 1000);
}

// ---- geometry

TEST_F(SourceEditorTest, MarginWidthsFollowDigitsLineNumbersAndIndicators) {
  const int cw = e->GetCharWidth(), rh = e->GetRowHeight();
  // The harness's fixed-pitch font as the theme's font registry hands it out, with full hinting.
  ASSERT_EQ(QFontInfo(e->font()).family(), QStringLiteral("DejaVu Sans Mono"));
  ASSERT_EQ(cw, 7);
  ASSERT_EQ(rh, 12);
  struct CASE {
    int Lines;
    bool Numbers;
    bool Indicators;
    int D, N, L;
  };
  const CASE cases[] = {
      {9, true, false, 1, 11, 15},     {9, false, false, 1, 0, 4},      {9, true, true, 1, 11, 25},
      {9, false, true, 1, 0, 14},      {10, true, false, 2, 18, 22},    {10, false, false, 2, 0, 4},
      {10, true, true, 2, 18, 32},     {10, false, true, 2, 0, 14},     {100000, true, false, 6, 46, 50},
      {100000, false, false, 6, 0, 4}, {100000, true, true, 6, 46, 60}, {100000, false, true, 6, 0, 14},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Lines << " lines, numbers " << c.Numbers << ", indicators "
                                    << c.Indicators);
    ScopedPref indicators(PREF_SHOW_EXP_INDICATORS, c.Indicators ? 1 : 0);
    QString text;
    for (int i = 1; i < c.Lines; ++i) text += QStringLiteral("x\n");
    e->SetDocument(text + QStringLiteral("end"), QStringLiteral("g.c"));
    e->SetShowLineNumbers(c.Numbers);
    EXPECT_EQ(e->GetLineCount(), c.Lines);
    EXPECT_EQ(e->GetDigits(), c.D);
    EXPECT_EQ(e->GetLineNumberWidth(), c.N);
    EXPECT_EQ(e->GetTextLeft(), c.L);
    // The indicator column lies between N and N + row height, both bounds excluded.
    EXPECT_EQ(e->IsOverIndicatorColumn(c.N + 1), c.Indicators);
    EXPECT_FALSE(e->IsOverIndicatorColumn(c.N));
    EXPECT_FALSE(e->IsOverIndicatorColumn(c.N + rh));
  }
}

TEST_F(SourceEditorTest, TabsColumnsAndPixels) {
  struct CASE {
    int TabWidth;
    const char* Line;
    int Width;
  };
  const CASE cases[] = {{4, "\tx", 5}, {0, "\tx", 1}, {8, "ab\tc", 9}, {4, "ab\t\tc", 9}, {2, "", 0}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Line);
    e->SetTabWidth(c.TabWidth);
    e->SetDocument(QLatin1String(c.Line), QStringLiteral("t.c"));
    e->MoveCursorToTextStart();
    e->MoveCursorToRowEnd();
    EXPECT_EQ(e->GetCursorPos(), QPoint(c.Width, 0));
    EXPECT_EQ(e->GetRowWidth(0), c.Width);
    EXPECT_EQ(e->GetRowText(0).size(), c.Width);
  }
  // Fixed-width placement for plain rows, the font's own widths for the others, the same columns back.
  e->SetTabWidth(4);
  e->SetDocument(QString::fromUtf8("\tabc\n\xE6\x97\xA5\xE6\x9C\xAC x\n"), QStringLiteral("t.c"));
  const int cw = e->GetCharWidth();
  EXPECT_EQ(e->GetColumnX(0, 5), 5 * cw);
  EXPECT_EQ(e->GetColumnX(-1, 5), -1);
  EXPECT_EQ(e->GetColumnX(1, 6), e->GetColumnX(1, 4) + 2 * cw);  // past the end: character widths
  for (int column : {0, 1, 2, 3, 4}) {
    const QPoint at(e->GetTextLeft() - 2 + e->GetColumnX(1, column), e->GetRowHeight() + 2);
    EXPECT_EQ(e->GetColumnAt(at, false, false), column) << column;
  }
  EXPECT_EQ(e->GetColumnAt(QPoint(0, 2), false, false), -1);  // left of the text
  EXPECT_EQ(e->GetCursorPoint(QPoint(3, 1)),
            QPoint(e->GetTextLeft() + e->GetColumnX(1, 3), e->GetRowHeight()));
}

// ---- positions

TEST_F(SourceEditorTest, SourceLocationsToPositions) {
  e->SetDocument(QStringLiteral("int a;\n\tx = 1;\n\nlast"), QStringLiteral("p.c"));
  struct CASE {
    U32 Line, Column;
    QPoint Pos;
  };
  const CASE cases[] = {
      {1, 0, {0, 0}}, {2, 0, {0, 1}}, {2, 1, {4, 1}}, {2, 3, {6, 1}}, {2, 7, {0, 0}},  // column at the end
      {2, 9, {0, 0}}, {3, 1, {0, 0}}, {4, 4, {0, 0}}, {4, 3, {3, 3}}, {9, 0, {0, 4}},  // past the rows
      {9, 2, {0, 0}}, {0, 0, {0, 0}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Line << ":" << c.Column);
    EXPECT_EQ(e->SrcLocToPos(CSrcLoc{e->GetFileNo(), c.Line, c.Column, 0}), c.Pos);
  }
}

// Every line of compute.c that starts code: the row of its first address is the line addr2line reports; a
// later address of a line that is not expanded is no row's.
TEST_F(SourceEditorTest, CodeAddressesOfAFixtureFileToRows) {
  ELFW_InstallStoreParts();
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  const QString path = QStringLiteral(CORVANE_FIXTURE_DIR "/src/common/compute.c");
  e->SetDocument(ReadFixture("src/common/compute.c"), path);
  ASSERT_GT(e->GetRowCount(), 50);
  QFile expected(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_source/expected/compute_lines.txt"));
  ASSERT_TRUE(expected.open(QIODevice::ReadOnly | QIODevice::Text));
  int lines = 0, laters = 0;
  while (!expected.atEnd()) {
    const QString text = QString::fromLatin1(expected.readLine()).trimmed();
    if (text.startsWith(QLatin1Char('#')) || text.isEmpty()) continue;
    const QStringList f = text.split(QLatin1Char(' '));
    ASSERT_EQ(f.size(), 4) << text.toStdString();
    SCOPED_TRACE(text.toStdString());
    const U64 first = f[1].toULongLong(nullptr, 16);
    const int reported = f[2].toInt();
    EXPECT_EQ(e->AddrToPos(first), QPoint(0, reported - 1));
    EXPECT_TRUE(e->RowHasCode(reported - 1));
    if (f[3] != QLatin1String("-")) {
      EXPECT_EQ(e->AddrToPos(f[3].toULongLong(nullptr, 16)), QPoint(0, 0));
      ++laters;
    }
    ++lines;
  }
  EXPECT_GE(lines, 30);
  EXPECT_GE(laters, 3);
  // An address outside the program, and a line of another file, are no row's.
  EXPECT_EQ(e->AddrToPos(0xFFFFFFF0ull), QPoint(0, 0));
  EXPECT_FALSE(e->RowHasCode(0));
  ELFW_Close();
  ELFW_SetPartHooks(nullptr);
}

// ---- caret

TEST_F(SourceEditorTest, CaretOperations) {
  // Tab width 4: row 0 "ab\tcd" is 6 columns wide, row 1 empty, row 2 "xyz 12" 6, row 3 "last" 4.
  const QString text = QStringLiteral("ab\tcd\n\nxyz 12\nlast");
  struct CASE {
    const char* Name;
    std::function<void(CSourceEditor*)> Op;
    QPoint From;
    QPoint To;
    int Sticky;  // -2: unchanged from 77
  };
  using E = CSourceEditor;
  const CASE cases[] = {
      {"left at the start", [](E* x) { x->MoveCursorLeft(false); }, {0, 0}, {0, 0}, -1},
      {"left", [](E* x) { x->MoveCursorLeft(false); }, {3, 0}, {2, 0}, 2},
      {"left past the end", [](E* x) { x->MoveCursorLeft(false); }, {9, 2}, {6, 2}, 8},
      {"left to the previous row", [](E* x) { x->MoveCursorLeft(false); }, {0, 3}, {6, 2}, 6},
      {"left to an empty row", [](E* x) { x->MoveCursorLeft(false); }, {0, 2}, {0, 1}, 0},
      {"left in a block", [](E* x) { x->MoveCursorLeft(true); }, {9, 2}, {8, 2}, 8},
      {"right", [](E* x) { x->MoveCursorRight(false); }, {1, 0}, {2, 0}, 2},
      {"right to the next row", [](E* x) { x->MoveCursorRight(false); }, {6, 0}, {0, 1}, 0},
      {"right at the text end", [](E* x) { x->MoveCursorRight(false); }, {4, 3}, {4, 3}, -2},
      {"right in a block", [](E* x) { x->MoveCursorRight(true); }, {6, 0}, {7, 0}, 7},
      {"row start", [](E* x) { x->MoveCursorToRowStart(); }, {5, 2}, {0, 2}, 0},
      {"row end", [](E* x) { x->MoveCursorToRowEnd(); }, {1, 0}, {6, 0}, 6},
      {"text start", [](E* x) { x->MoveCursorToTextStart(); }, {3, 3}, {0, 0}, 0},
      {"text end", [](E* x) { x->MoveCursorToTextEnd(); }, {0, 0}, {4, 3}, 4},
      {"first visible row", [](E* x) { x->MoveCursorToFirstVisibleRow(); }, {5, 2}, {5, 0}, -2},
      {"last visible row", [](E* x) { x->MoveCursorToLastVisibleRow(); }, {5, 0}, {4, 3}, -2},
      {"word right", [](E* x) { x->MoveCursorWordRight(); }, {0, 2}, {3, 2}, 3},
      {"word right to the next word", [](E* x) { x->MoveCursorWordRight(); }, {3, 2}, {4, 2}, 4},
      {"word right to the line end", [](E* x) { x->MoveCursorWordRight(); }, {4, 2}, {6, 2}, 6},
      {"word right over a tab", [](E* x) { x->MoveCursorWordRight(); }, {2, 0}, {4, 0}, 4},
      {"word right at the line end", [](E* x) { x->MoveCursorWordRight(); }, {6, 2}, {0, 3}, 0},
      {"word right at the text end", [](E* x) { x->MoveCursorWordRight(); }, {2, 3}, {4, 3}, 4},
      {"word left", [](E* x) { x->MoveCursorWordLeft(); }, {6, 2}, {4, 2}, 4},
      {"word left over a tab", [](E* x) { x->MoveCursorWordLeft(); }, {5, 0}, {4, 0}, 4},
      {"word left to the word start", [](E* x) { x->MoveCursorWordLeft(); }, {4, 0}, {2, 0}, 2},
      {"word left at a row start", [](E* x) { x->MoveCursorWordLeft(); }, {0, 2}, {0, 1}, 0},
      {"word left at the text start", [](E* x) { x->MoveCursorWordLeft(); }, {0, 0}, {0, 0}, -2},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Name);
    e->SetDocument(text, QStringLiteral("c.c"));
    SourceEditorTestPeer::SetCursor(e, c.From, 77);
    QSignalSpy moved(e, &CSourceEditor::CursorPositionChanged);
    c.Op(e);
    EXPECT_EQ(e->GetCursorPos(), c.To);
    EXPECT_EQ(e->GetStickyColumn(), c.Sticky == -2 ? 77 : c.Sticky);
    if (c.From != c.To) {
      ASSERT_EQ(moved.count(), 1);
      EXPECT_EQ(moved.at(0).at(0).toPoint(), c.To);
    }
  }
}

TEST_F(SourceEditorTest, ResetForgetsTheDocumentCaretAndSelection) {
  e->SetDocument(QStringLiteral("a\nb"), QStringLiteral("r.c"));
  e->SelectAll();
  e->MoveCursorToTextEnd();
  e->Reset();
  EXPECT_EQ(e->GetRowCount(), 0);
  EXPECT_TRUE(e->GetFilePath().isEmpty());
  EXPECT_EQ(e->GetCursorPos(), QPoint(-1, -1));
  EXPECT_FALSE(e->GetSelection().IsComplete());
  EXPECT_EQ(e->GetStickyColumn(), 0);
  h->Canvas()->grab();
}

// ---- selection

TEST_F(SourceEditorTest, SelectedTextInStreamAndBlockMode) {
  // Rows 2 to 5 for the block: "0123456789", "012", "\t56789" (tabs as blanks), "0123456".
  e->SetDocument(QStringLiteral("ab\tcd\nxyz\n0123456789\n012\n\t56789\n0123456\nend"),
                 QStringLiteral("s.c"));
  struct CASE {
    bool Block;
    QPoint Anchor, End;
    QString Text;
  };
  const CASE cases[] = {
      {false, {1, 0}, {2, 1}, QStringLiteral("b  cd\nxy")},
      {false, {2, 1}, {1, 0}, QStringLiteral("b  cd\nxy")},  // ends given in either order
      {false, {1, 1}, {3, 1}, QStringLiteral("yz")},
      {false, {0, 6}, {0, 7}, QStringLiteral("end\n")},  // past the last row: the line feed
      {true, {4, 2}, {8, 5}, QStringLiteral("4567\n\n5678\n456")},
      {true, {8, 5}, {4, 2}, QStringLiteral("4567\n\n5678\n456")},
      {true, {1, 0}, {3, 0}, QStringLiteral("b ")},
      {false, {3, 1}, {3, 1}, QString()},      // empty
      {false, {-1, -1}, {-1, -1}, QString()},  // none
      {false, {2, 2}, {-1, -1}, QString()},    // incomplete
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    SourceEditorTestPeer::Select(e, c.Block, c.Anchor, c.End);
    EXPECT_EQ(e->GetSelectedText(), c.Text);
  }
  // Select all copies every row followed by a line feed.
  QSignalSpy changed(e, &CSourceEditor::TextSelectionChanged);
  e->OnActionSelectAllTriggered();
  EXPECT_EQ(changed.count(), 1);
  e->OnActionCopyTriggered();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("ab  cd\nxyz\n0123456789\n012\n    56789\n0123456\nend\n"));
  // A selected run is cut to its row; the caret goes to its end.
  struct RUN {
    QPoint Pos;
    int Length;
    QString Text;
    QPoint Caret;
  };
  for (const RUN& r :
       {RUN{{1, 1}, 5, "yz", {3, 1}}, RUN{{9, 1}, 2, "", {3, 1}}, RUN{{2, 0}, 3, "  c", {5, 0}}}) {
    e->SelectText(r.Pos, r.Length);
    EXPECT_EQ(e->GetSelectedText(), r.Text);
    EXPECT_EQ(e->GetCursorPos(), r.Caret);
  }
}

// ---- scrolling

TEST_F(SourceEditorTest, ScrollRangesAndRowVisibility) {
  QString text;
  for (int i = 0; i < 100; ++i) text += QStringLiteral("line\n");
  text += QString(200, QLatin1Char('w'));
  e->SetDocument(text, QStringLiteral("s.c"));
  e->UpdateScrollRanges();
  const int v = e->GetVisibleRowCount(), rows = e->GetRowCount();
  ASSERT_EQ(rows, 101);
  EXPECT_EQ(v, (h->Canvas()->height() + e->GetRowHeight() - 1) / e->GetRowHeight());
  EXPECT_EQ(h->VBar->maximum(), rows - v + 1);
  EXPECT_EQ(h->VBar->pageStep(), v - 1);
  EXPECT_EQ(h->VBar->singleStep(), 1);
  EXPECT_TRUE(h->VBar->isVisibleTo(h.get()));
  EXPECT_EQ(h->HBar->maximum(), e->GetTextLeft() + 2 + 200 * e->GetCharWidth() - h->Canvas()->width());
  EXPECT_EQ(h->HBar->singleStep(), e->GetCharWidth());
  EXPECT_TRUE(h->HBar->isVisibleTo(h.get()));

  struct CASE {
    int Top, Row, Margin, NewTop;
  };
  const CASE cases[] = {
      {0, 5, 0, 0},                // inside
      {0, v - 2, 0, 0},            // the last row that needs no scroll
      {0, v - 1, 0, 1},            // one further scrolls by one
      {0, 50, 0, 50 - v + 2},      // below
      {0, 50, 3, 53 - v + 2},      // below with a margin
      {50, 10, 3, 7},              // above with a margin
      {50, 1, 3, 0},               // clamped at the top
      {0, 100, 10, rows - v + 1},  // clamped at the bottom
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Top << " " << c.Row << " " << c.Margin);
    h->VBar->setValue(c.Top);
    h->HBar->setValue(40);
    e->EnsureRowVisible(c.Row, c.Margin);
    EXPECT_EQ(h->VBar->value(), c.NewTop);
    EXPECT_EQ(h->HBar->value(), 40);  // the horizontal value stays
  }
  // Columns: to the right by the distance with the margin, back to the left likewise.
  h->HBar->setValue(0);
  e->EnsureColumnVisible(150, 10);
  const int right = h->HBar->value();
  EXPECT_EQ(e->GetHorizontalDistance(150, 10), 0);
  EXPECT_GT(right, 0);
  e->EnsureColumnVisible(2, 1);
  EXPECT_EQ(h->HBar->value(), 0);  // the left limit counts the indicator cell even while it is hidden
  const QPoint before(h->HBar->value(), h->VBar->value());
  EXPECT_EQ(e->ScrollBy(-100000, -100000), -before);  // the differences applied, clamped at 0

  // A short document needs no bars.
  e->SetDocument(QStringLiteral("a\nb"), QStringLiteral("s.c"));
  e->UpdateScrollRanges();
  EXPECT_FALSE(h->VBar->isVisibleTo(h.get()));
  EXPECT_FALSE(h->HBar->isVisibleTo(h.get()));
  EXPECT_EQ(h->HBar->maximum(), 0);
}

TEST_F(SourceEditorTest, WithoutScrollBarsNothingScrolls) {
  CSourceEditor bare;
  bare.resize(300, 200);
  bare.SetDocument(QStringLiteral("a\nb\nc"), QStringLiteral("n.c"));
  bare.EnsureRowVisible(2, 5);
  bare.EnsureColumnVisible(500);
  EXPECT_EQ(bare.ScrollBy(10, 10), QPoint(0, 0));
  EXPECT_EQ(bare.GetFirstVisibleRow(), 0);
  // No font yet: columns from pixels are unknown.
  EXPECT_EQ(bare.GetColumnAt(QPoint(50, 1), true, false), -1);
  bare.grab();
}

// ---- mouse

TEST_F(SourceEditorTest, MouseClicksDragsAndDoubleClicks) {
  e->SetDocument(QStringLiteral("int alpha = beta;\n  return alpha;\nx\n"), QStringLiteral("m.c"));
  QWidget* canvas = h->Canvas();
  QSignalSpy changed(e, &CSourceEditor::TextSelectionChanged);
  QSignalSpy moved(e, &CSourceEditor::CursorPositionChanged);

  // A click: caret there, an empty selection anchored at it.
  QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, PointOf(4, 1));
  EXPECT_EQ(e->GetCursorPos(), QPoint(4, 1));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(e->GetSelection().IsEmpty());
  EXPECT_GE(moved.count(), 1);

  // Shift+click extends from the anchor.
  QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, PointOf(9, 0));
  EXPECT_EQ(e->GetCursorPos(), QPoint(9, 0));
  EXPECT_EQ(e->GetSelectedText(), QStringLiteral(" = beta;\n  re"));
  EXPECT_EQ(changed.count(), 2);

  // A click in the margin moves the caret and clears the selection without a signal.
  QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(e->GetTextLeft() - 3, PointOf(0, 2).y()));
  EXPECT_FALSE(e->GetSelection().IsComplete());
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(e->GetCursorPos(), QPoint(0, 2));

  // A drag selects in stream mode from the press to the caret.
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, PointOf(2, 0));
  SendMove(PointOf(5, 1));
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, PointOf(5, 1));
  EXPECT_FALSE(e->GetSelection().Block);
  EXPECT_EQ(e->GetSelectedText(), QStringLiteral("t alpha = beta;\n  ret"));
  EXPECT_EQ(e->GetCursorPos(), QPoint(5, 1));

  // With Alt the drag selects a block.
  QTest::mousePress(canvas, Qt::LeftButton, Qt::AltModifier, PointOf(2, 0));
  SendMove(PointOf(6, 1), Qt::AltModifier);
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::AltModifier, PointOf(6, 1));
  EXPECT_TRUE(e->GetSelection().Block);
  EXPECT_EQ(e->GetSelectedText(), QStringLiteral("t al\nretu"));

  // A double click selects the word under it, the caret at its end.
  QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, PointOf(11, 1));
  EXPECT_EQ(e->GetSelectedText(), QStringLiteral("alpha"));
  EXPECT_EQ(e->GetCursorPos(), QPoint(14, 1));

  // A click below the last row goes to that row position at column 0; the right button asks for a menu.
  QSignalSpy menu(e, &CSourceEditor::CustomContextMenuRequested);
  QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, PointOf(7, 8));
  EXPECT_EQ(e->GetCursorPos(), QPoint(0, 8));
  ASSERT_EQ(menu.count(), 1);
  EXPECT_EQ(menu.at(0).at(0).toPoint(), PointOf(7, 8));

  // Over the indicator column the arrow cursor shows.
  ScopedPref indicators(PREF_SHOW_EXP_INDICATORS, 1);
  QTest::mouseMove(canvas, QPoint(e->GetLineNumberWidth() + 2, PointOf(0, 0).y()));
  EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseMove(canvas, PointOf(3, 0));
  EXPECT_EQ(canvas->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(SourceEditorTest, WordsAndExpressionsUnderThePointAndTheCaret) {
  e->SetDocument(QStringLiteral("\tv = s->a[i].b;\n#include \"compute.h\"\n"), QStringLiteral("w.c"));
  EXPECT_EQ(e->GetTextAt(PointOf(4, 0), 0, false), QStringLiteral("v"));
  EXPECT_EQ(e->GetTextAt(PointOf(11, 0), 1, false), QStringLiteral("s->a"));
  EXPECT_EQ(e->GetTextAt(PointOf(16, 0), 1, false), QStringLiteral("s->a[i].b"));
  EXPECT_EQ(e->GetTextAt(PointOf(4, 0), 7, false), QString());
  QTest::mouseClick(h->Canvas(), Qt::LeftButton, Qt::NoModifier, PointOf(13, 1));
  EXPECT_EQ(e->GetTextAtCursor(2), QStringLiteral("compute.h"));
  EXPECT_EQ(e->GetTextAtCursor(0), QStringLiteral("compute"));
}

// ---- painting

TEST_F(SourceEditorTest, RowBackgroundsOfCaretProgramCounterAndCallSites) {
  e->SetDocument(QStringLiteral("a\nb\nc\nd\ne"), QStringLiteral("b.c"));
  const QRgb base = Util_GetBaseColor().rgba(), caret = Util_GetThemeColor(COLOR_SELECTION_SRC_VIEWER).rgba();
  const QRgb pc = Util_GetThemeColor(COLOR_PC_ACTIVE).rgba(),
             call = Util_GetThemeColor(COLOR_CALL_SITE_ACTIVE).rgba();
  const QRgb other = 0xFF123456u;
  e->SetPcSrcLoc(CSrcLoc{e->GetFileNo(), 2, 0, 0});
  e->SetLineHighlight(2, pc);
  e->SetLineHighlight(3, call);
  e->SetLineHighlight(4, other);
  struct CASE {
    int CaretRow;
    bool Selection;
    bool Backtrace;
    QList<QRgb> Rows;  // rows 0 to 4
  };
  const CASE cases[] = {
      {0, false, false, {caret, pc, call, other, base}},
      {1, false, false, {base, pc, call, other, base}},  // the program counter wins over the caret row
      {2, false, false, {base, pc, call, other, base}},  // so does a call site
      {3, false, false, {base, pc, call, caret, base}},  // another highlight does not
      {0, true, false, {base, pc, call, other, base}},   // with a selection the caret row is plain
      {1, false, true, {base, Util_GetThemeColor(COLOR_PC_BACKTRACE).rgba(), call, other, base}},
  };
  ScopedPref sync(PREF_TRACE_SYNC_WITH_CODE, 1);
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "caret row " << c.CaretRow << ", selection " << c.Selection
                                    << ", backtrace " << c.Backtrace);
    SourceEditorTestPeer::SetCursor(e, QPoint(0, c.CaretRow), 0);
    SourceEditorTestPeer::Select(e, false, c.Selection ? QPoint(0, 0) : QPoint(-1, -1),
                                 c.Selection ? QPoint(1, 0) : QPoint(-1, -1));
    BacktraceHighlight_Set(c.Backtrace);
    QList<QRgb> rows;
    for (int r = 0; r < 5; ++r) rows << e->GetRowBackground(r);
    EXPECT_EQ(rows, c.Rows);
    EXPECT_EQ(e->GetRowTextColor(c.CaretRow), c.Backtrace ? 0xFF000000u : Util_GetTextColor(true).rgba());
  }
  BacktraceHighlight_Set(false);
  EXPECT_EQ(e->GetRowBackground(99), base);
  EXPECT_EQ(e->GetRowTextColor(99), base);
  // Removing a colour takes it out of the map; an invalid colour empties it.
  e->RemoveHighlights(QColor::fromRgba(call));
  EXPECT_FALSE(e->GetLineHighlights().contains(3));
  EXPECT_TRUE(e->GetLineHighlights().contains(2));
  e->RemoveHighlights(QColor());
  EXPECT_TRUE(e->GetLineHighlights().isEmpty());
}

// The end of a row far wider than any fixed drawing rectangle shows when scrolled to it; an unfocused
// selection of two rows takes the cursor-line colour, one of three rows the inactive highlight.
TEST_F(SourceEditorTest, PaintsTheEndOfLongRowsAndUnfocusedSelections) {
  const QString longRow = QString(2000, QLatin1Char(' ')) + QStringLiteral("return;");
  e->SetDocument(longRow + QStringLiteral("\nint a;\nint b;\nint c;"), QStringLiteral("l.c"));
  e->UpdateScrollRanges();
  h->HBar->setValue(h->HBar->maximum());
  QImage image = h->Canvas()->grab().toImage();
  const QPoint end = e->GetCursorPoint(QPoint(2000, 0));
  ASSERT_GT(end.x(), 0);
  ASSERT_LT(end.x(), image.width());
  bool keyword = false;
  const QRgb want = Util_GetTextTokenColor(STK_KEYWORD).rgb();
  for (int y = 0; y < e->GetRowHeight() && !keyword; ++y)
    for (int x = end.x(); x < std::min(image.width(), end.x() + 6 * e->GetCharWidth()); ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) == (want & 0xFFFFFFu)) keyword = true;
  EXPECT_TRUE(keyword);

  h->HBar->setValue(0);
  h->Canvas()->clearFocus();
  ASSERT_FALSE(e->HasFocus());
  struct CASE {
    QPoint Anchor, End;
    QRgb Color;
  };
  for (const CASE& c : {CASE{{0, 1}, {3, 2}, Util_GetThemeColor(COLOR_SELECTION_SRC_VIEWER).rgb()},
                        CASE{{0, 1}, {3, 3}, Util_GetSelectionColor(false).rgb()}}) {
    SourceEditorTestPeer::Select(e, false, c.Anchor, c.End);
    image = h->Canvas()->grab().toImage();
    // Between the words of "int a;": background only.
    const QPoint blank =
        e->GetCursorPoint(QPoint(3, 1)) + QPoint(e->GetCharWidth() / 2, e->GetRowHeight() / 2);
    EXPECT_EQ(image.pixel(blank) & 0xFFFFFFu, c.Color & 0xFFFFFFu) << c.End.y();
  }
}

}  // namespace

namespace {

// The rectangles the canvas is asked to paint.
class PaintRecorder : public QObject {
 public:
  QList<QRect> Rects;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) Rects << static_cast<QPaintEvent*>(event)->rect();
    return false;
  }
};

}  // namespace

// A blink of the caret repaints the caret's two pixel columns, on whatever row and column it stands, and
// nothing else of the view.
TEST_F(SourceEditorTest, ABlinkRepaintsTheCaretOnly) {
  QString text;
  for (int i = 0; i < 60; ++i) text += QStringLiteral("int line_%1 = %1;\n").arg(i);
  e->SetDocument(text, QStringLiteral("/tmp/blink.c"));
  h->Canvas()->setFocus();
  QCoreApplication::processEvents();
  for (const QPoint at : {QPoint(0, 0), QPoint(5, 3), QPoint(12, 10)}) {
    SCOPED_TRACE(at.x() * 100 + at.y());
    e->SetCursorTextPos(at);
    QCoreApplication::processEvents();
    PaintRecorder recorder;
    h->Canvas()->installEventFilter(&recorder);
    const bool phase = e->GetCursorPhase();
    e->OnCursorBlinkTimerTimeout();
    QCoreApplication::processEvents();
    h->Canvas()->removeEventFilter(&recorder);
    EXPECT_NE(e->GetCursorPhase(), phase);
    const QRect caret = e->GetCaretRect();
    EXPECT_EQ(caret.width(), 2);
    EXPECT_EQ(caret.height(), e->GetRowHeight());
    ASSERT_FALSE(recorder.Rects.isEmpty());
    for (const QRect& r : recorder.Rects)
      EXPECT_TRUE(caret.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  }
}

// Each resume of the target clears the PC, the highlights and the selection, and a program that calls for
// semihosting resumes every time: what clears nothing repaints nothing, what clears something repaints.
TEST_F(SourceEditorTest, AResumeRepaintsOnlyWhatItChanged) {
  QString text;
  for (int i = 0; i < 60; ++i) text += QStringLiteral("int line_%1 = %1;\n").arg(i);
  e->SetDocument(text, QStringLiteral("/tmp/resume.c"));
  QCoreApplication::processEvents();
  const CSrcLoc none;
  const CSrcLoc line4{1, 4, 0, 0};
  const struct CASE {
    const char* Name;
    std::function<void()> Before;  // the state the resume finds
    bool Repaints;
  } cases[] = {
      {"nothing to clear", [] {}, false},
      {"a line highlight", [&] { e->SetLineHighlight(4, qRgb(1, 2, 3)); }, true},
      {"a selection", [&] { e->SelectAll(); }, true},
      {"a PC address", [&] { e->SetPcAddr(0x100); }, true},
      {"a PC line", [&] { e->SetPcSrcLoc(line4); }, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Before();
    QCoreApplication::processEvents();
    PaintRecorder recorder;
    h->Canvas()->installEventFilter(&recorder);
    // What the source window does at a resume.
    e->SetPcSrcLoc(none);
    e->SetPcAddr(~0ull);
    e->ClearSelection();
    e->RemoveHighlights(QColor());
    QCoreApplication::processEvents();
    h->Canvas()->removeEventFilter(&recorder);
    EXPECT_EQ(!recorder.Rects.isEmpty(), c.Repaints);
    EXPECT_TRUE(e->GetLineHighlights().isEmpty());
    EXPECT_FALSE(e->GetSelectedText().size() > 0);
  }
}
