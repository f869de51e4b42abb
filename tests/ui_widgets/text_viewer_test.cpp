#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <memory>
#include <vector>

#include "test_app.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"

namespace {

// 60 lines: a few of different lengths (one empty), then "row NN", and "end" last.
QStringList FixtureLines() {
  QStringList lines{QStringLiteral("alpha beta"), QString(), QStringLiteral("gamma"),
                    QStringLiteral("a much longer line here")};
  for (int i = 4; i < 59; ++i) lines << QStringLiteral("row %1").arg(i, 2, 10, QLatin1Char('0'));
  lines << QStringLiteral("end");
  return lines;
}

void Fill(CTextViewerStore* store, const QStringList& lines) {
  for (const QString& line : lines) store->Append(new CFormattedTextLine(line, {}));
}

class TextViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill(&store, FixtureLines());
    viewer.SetFont(TestMonoFont());
    viewer.SetStore(&store);
    viewer.resize(160, 12 * viewer.GetLineHeight());
    viewer.show();
    ProcessEvents();
    viewer.UpdateScrollBars();
  }
  QWidget* Canvas() { return viewer.GetCanvas(); }
  int Width(const QString& text) { return QFontMetrics(viewer.font()).horizontalAdvance(text); }
  // The canvas point in the middle of the given row, at x.
  QPoint RowPoint(int row, int x) {
    return QPoint(x, row * viewer.GetLineHeight() + viewer.GetLineHeight() / 2);
  }

  CTextViewerStore store;
  CTextViewer viewer;
};

// Every key of the viewer's key table, each from a known cursor and scroll position. V stands for the
// visible line count: an expected line is expLine + vFactor × V (then clamped to the text).
TEST_F(TextViewerTest, KeyTable) {
  struct Row {
    const char* name;
    QPoint start;
    int firstLine;  // scrolled so that this line is the first visible one
    int key;
    Qt::KeyboardModifiers mods;
    QPoint cursor;
    int vFactor;
    QPoint anchor;  // (-1, -1): the anchor follows the cursor
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
  const QPoint follows(-1, -1);
  const Row rows[] = {
      {"Home", {4, 2}, 0, Qt::Key_Home, none, {0, 2}, 0, follows},
      {"Ctrl+Home", {4, 3}, 0, Qt::Key_Home, ctrl, {0, 0}, 0, follows},
      {"Shift+Home", {4, 2}, 0, Qt::Key_Home, shift, {0, 2}, 0, {4, 2}},
      {"End", {1, 3}, 0, Qt::Key_End, none, {23, 3}, 0, follows},
      {"Ctrl+End", {1, 3}, 0, Qt::Key_End, ctrl, {3, 59}, 0, follows},
      {"Ctrl+Shift+End", {1, 3}, 0, Qt::Key_End, ctrl | shift, {3, 59}, 0, {1, 3}},
      {"Left", {3, 2}, 0, Qt::Key_Left, none, {2, 2}, 0, follows},
      {"Left from column 0 to the end of the previous line",
       {0, 3},
       0,
       Qt::Key_Left,
       none,
       {5, 2},
       0,
       follows},
      {"Left into an empty line", {0, 2}, 0, Qt::Key_Left, none, {0, 1}, 0, follows},
      {"Left at the start stays", {0, 0}, 0, Qt::Key_Left, none, {0, 0}, 0, follows},
      {"Right", {2, 2}, 0, Qt::Key_Right, none, {3, 2}, 0, follows},
      {"Right from the end of a line to the next", {10, 0}, 0, Qt::Key_Right, none, {0, 1}, 0, follows},
      {"Right at the end of the last line stays", {3, 59}, 45, Qt::Key_Right, none, {3, 59}, 0, follows},
      {"Shift+Right extends the selection", {2, 2}, 0, Qt::Key_Right, shift, {3, 2}, 0, {2, 2}},
      {"Up", {4, 3}, 0, Qt::Key_Up, none, {4, 2}, 0, follows},
      {"Up on the first line stays on it", {6, 0}, 0, Qt::Key_Up, none, {6, 0}, 0, follows},
      {"Down", {4, 2}, 0, Qt::Key_Down, none, {4, 3}, 0, follows},
      {"Down on the last line stays on it", {2, 59}, 45, Qt::Key_Down, none, {2, 59}, 0, follows},
      {"Page Down", {1, 10}, 5, Qt::Key_PageDown, none, {1, 10}, 1, follows},
      {"Page Up", {1, 40}, 35, Qt::Key_PageUp, none, {1, 40}, -1, follows},
      {"Page Up near the top stops at line 0", {1, 3}, 0, Qt::Key_PageUp, none, {1, 0}, 0, follows},
      {"Ctrl+Page Up goes to the first visible line", {2, 20}, 15, Qt::Key_PageUp, ctrl, {2, 15}, 0, follows},
      {"Ctrl+Page Down goes to the last fully visible line",
       {2, 20},
       15,
       Qt::Key_PageDown,
       ctrl,
       {2, 13},
       1,
       follows},
      {"Ctrl+A selects all", {4, 3}, 0, Qt::Key_A, ctrl, {3, 59}, 0, {0, 0}},
      {"A alone does nothing", {4, 3}, 0, Qt::Key_A, none, {4, 3}, 0, follows},
  };
  const int lineHeight = viewer.GetLineHeight();
  const int visible = viewer.GetVisibleLineCount();
  ASSERT_GT(visible, 4);
  ASSERT_LT(visible, 20);
  for (const Row& r : rows) {
    viewer.SetCursorPos(r.start, false, false);
    viewer.GetScrollBarY()->setValue(r.firstLine * lineHeight);
    ASSERT_EQ(viewer.GetFirstVisibleLine(), r.firstLine) << r.name;
    SendKey(Canvas(), r.key, r.mods);
    const QPoint cursor(r.cursor.x(), std::clamp(r.cursor.y() + r.vFactor * visible, 0, 59));
    EXPECT_EQ(viewer.GetCursorPos(), cursor) << r.name;
    EXPECT_EQ(viewer.GetAnchorPos(), r.anchor == follows ? cursor : r.anchor) << r.name;
    EXPECT_TRUE(viewer.IsCursorVisible()) << r.name;
  }
}

TEST_F(TextViewerTest, CtrlArrowsScrollWithoutMovingTheCursor) {
  ASSERT_GT(viewer.GetScrollBarX()->maximum(), 0);  // the long line is wider than the canvas
  viewer.SetCursorPos(QPoint(3, 2), false, false);
  QScrollBar* x = viewer.GetScrollBarX();
  QScrollBar* y = viewer.GetScrollBarY();
  x->setValue(0);
  y->setValue(0);
  SendKey(Canvas(), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(x->value(), x->singleStep());
  SendKey(Canvas(), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(x->value(), 0);
  SendKey(Canvas(), Qt::Key_Down, Qt::ControlModifier);
  SendKey(Canvas(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(y->value(), 2 * viewer.GetLineHeight());
  SendKey(Canvas(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(y->value(), viewer.GetLineHeight());
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(3, 2));
}

TEST_F(TextViewerTest, VerticalMovesReturnToTheRememberedColumn) {
  viewer.SetCursorPos(QPoint(8, 3), false, false);
  const QPoint up[] = {{5, 2}, {0, 1}, {8, 0}};
  for (QPoint expected : up) {
    SendKey(Canvas(), Qt::Key_Up);
    EXPECT_EQ(viewer.GetCursorPos(), expected);
  }
  const QPoint down[] = {{0, 1}, {5, 2}, {8, 3}};
  for (QPoint expected : down) {
    SendKey(Canvas(), Qt::Key_Down);
    EXPECT_EQ(viewer.GetCursorPos(), expected);
  }
  // A horizontal move sets a new column to come back to.
  SendKey(Canvas(), Qt::Key_Left);
  SendKey(Canvas(), Qt::Key_Up);
  SendKey(Canvas(), Qt::Key_Up);
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(0, 1));
  SendKey(Canvas(), Qt::Key_Up);
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(7, 0));
}

TEST_F(TextViewerTest, MovingDownKeepsTheCursorOnTheLastFullyVisibleRow) {
  viewer.SetCursorPos(QPoint(0, 0), false, false);
  const int visible = viewer.GetVisibleLineCount();
  for (int i = 0; i < 30; ++i) SendKey(Canvas(), Qt::Key_Down);
  EXPECT_EQ(viewer.GetCursorPos().y(), 30);
  EXPECT_EQ(viewer.GetFirstVisibleLine(), 30 - visible + 2);
  for (int i = 0; i < 30; ++i) SendKey(Canvas(), Qt::Key_Up);
  EXPECT_EQ(viewer.GetFirstVisibleLine(), 0);
}

TEST_F(TextViewerTest, ClicksFindTheNearestCharacterBoundary) {
  const int a = Width(QStringLiteral("a"));
  struct Click {
    int row;
    int x;
    QPoint expected;
  };
  const Click clicks[] = {
      {0, 0, {0, 0}},                                       // left edge
      {0, a / 2, {0, 0}},                                   // up to the middle of the first character
      {0, a / 2 + 1, {1, 0}},                               // just past it
      {0, Width(QStringLiteral("alph")) + 1, {4, 0}},       // near a boundary
      {3, Width(QStringLiteral("a much longe")), {12, 3}},  // on a boundary inside a long line
      {2, 150, {5, 2}},                                     // beyond the end of "gamma"
      {1, 40, {0, 1}},                                      // an empty line
      {70, 10, {0, 59}},                                    // below the last line: clamped
  };
  for (const Click& c : clicks) {
    viewer.GetScrollBarY()->setValue(0);
    SendMouse(Canvas(), QEvent::MouseButtonPress, RowPoint(c.row, c.x), Qt::LeftButton, Qt::LeftButton);
    SendMouse(Canvas(), QEvent::MouseButtonRelease, RowPoint(c.row, c.x), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(viewer.GetCursorPos(), c.expected) << c.row << "," << c.x;
    EXPECT_FALSE(viewer.HasSelection());
  }
}

TEST_F(TextViewerTest, DragShiftClickAndRightClickSelect) {
  const int a = Width(QStringLiteral("a"));
  SendMouse(Canvas(), QEvent::MouseButtonPress, RowPoint(0, 2 * a), Qt::LeftButton, Qt::LeftButton);
  SendMouse(Canvas(), QEvent::MouseMove, RowPoint(1, 5), Qt::NoButton, Qt::LeftButton);
  SendMouse(Canvas(), QEvent::MouseMove, RowPoint(2, 3 * a), Qt::NoButton, Qt::LeftButton);
  SendMouse(Canvas(), QEvent::MouseButtonRelease, RowPoint(2, 3 * a), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(viewer.GetAnchorPos(), QPoint(2, 0));
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(3, 2));
  EXPECT_EQ(viewer.GetSelectedText(), QStringLiteral("pha beta\n\ngam"));

  // Moving without the button held changes nothing.
  SendMouse(Canvas(), QEvent::MouseMove, RowPoint(3, 3 * a), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(3, 2));
  // A right click keeps a selection for the context menu.
  SendMouse(Canvas(), QEvent::MouseButtonPress, RowPoint(3, 0), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(3, 2));
  EXPECT_TRUE(viewer.HasSelection());
  // Shift+click extends it.
  SendMouse(Canvas(), QEvent::MouseButtonPress, RowPoint(3, a), Qt::LeftButton, Qt::LeftButton,
            Qt::ShiftModifier);
  EXPECT_EQ(viewer.GetAnchorPos(), QPoint(2, 0));
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(1, 3));
  // Without a selection a right click moves the cursor.
  viewer.ClearSelection();
  SendMouse(Canvas(), QEvent::MouseButtonPress, RowPoint(0, 0), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(0, 0));
  EXPECT_FALSE(viewer.HasSelection());
}

TEST_F(TextViewerTest, SelectedTextAndCopy) {
  struct Case {
    QPoint anchor, cursor;
    const char* text;
  };
  const Case cases[] = {
      {{2, 0}, {7, 0}, "pha b"},
      {{7, 0}, {2, 0}, "pha b"},             // either direction
      {{5, 2}, {4, 3}, "a mu"},              // from the end of a line: no leading newline
      {{10, 0}, {2, 2}, "ga"},               // empty leading pieces leave no trace
      {{6, 0}, {1, 3}, "beta\n\ngamma\na"},  // whole lines in between
      {{3, 59}, {0, 58}, "row 58\nend"},
  };
  for (const Case& c : cases) {
    viewer.SetCursorPos(c.anchor, false, false);
    viewer.SetCursorPos(c.cursor, true, false);
    EXPECT_EQ(viewer.GetSelectedText(), QLatin1String(c.text));
    SendKey(Canvas(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QLatin1String(c.text));
  }
  // Without a selection the cursor's whole line is copied.
  viewer.SetCursorPos(QPoint(2, 3), false, false);
  SendKey(Canvas(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a much longer line here"));
  // Ctrl+A, Ctrl+C gives every line.
  SendKey(Canvas(), Qt::Key_A, Qt::ControlModifier);
  SendKey(Canvas(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), FixtureLines().join(QLatin1Char('\n')));
}

TEST_F(TextViewerTest, PrefixedLinesAreEditedAsDisplayed) {
  store.GetLineObject(0)->SetAttribute(CFormattedTextLine::ATTR_PREFIX, QStringLiteral("[1]"));
  store.m_PrefixFlag = 1;
  viewer.SetCursorPos(QPoint(100, 0), false, false);
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(14, 0));  // "[1] alpha beta"
  SendKey(Canvas(), Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(viewer.GetSelectedText(), QStringLiteral("[1] alpha beta"));
  viewer.SetCursorPos(QPoint(0, 1), false, false);
  SendKey(Canvas(), Qt::Key_End);
  EXPECT_EQ(viewer.GetCursorPos(), QPoint(1, 1));  // an empty line shows one blank
}

TEST_F(TextViewerTest, WheelAddsUpSmallDeltas) {
  QApplication::setWheelScrollLines(3);  // one line per 40 units of angle
  QScrollBar* y = viewer.GetScrollBarY();
  y->setValue(0);
  const int lh = viewer.GetLineHeight();
  struct Step {
    QPoint angle;
    int lines;  // expected first line afterwards
  };
  const Step steps[] = {
      {{0, -20}, 0},   // half a line: nothing yet
      {{0, -20}, 1},   // adds up to one line
      {{0, -100}, 3},  // two and a half more
      {{0, 20}, 3},    // turning back forgets the half line
      {{0, 20}, 2},
  };
  for (const Step& s : steps) {
    SendWheel(Canvas(), s.angle);
    EXPECT_EQ(y->value(), s.lines * lh) << s.angle.y();
  }
  QScrollBar* x = viewer.GetScrollBarX();
  x->setValue(0);
  SendWheel(Canvas(), QPoint(-120, 0));
  EXPECT_EQ(x->value(), std::min(3 * x->singleStep(), x->maximum()));
  EXPECT_EQ(y->value(), 2 * lh);
}

TEST_F(TextViewerTest, VerticalBarOnlyWhenLinesAndOneSpareDoNotFit) {
  CTextViewerStore small;
  viewer.SetStore(&small);
  viewer.ResetCursor();
  const int rows = viewer.GetCanvas()->height() / viewer.GetLineHeight();
  for (int i = 0; i < rows - 1; ++i) small.Append(new CFormattedTextLine(QStringLiteral("x"), {}));
  viewer.UpdateScrollBars();
  EXPECT_TRUE(viewer.GetScrollBarY()->isHidden());
  small.Append(new CFormattedTextLine(QStringLiteral("x"), {}));
  small.Append(new CFormattedTextLine(QStringLiteral("x"), {}));
  viewer.UpdateScrollBars();
  EXPECT_FALSE(viewer.GetScrollBarY()->isHidden());
  viewer.SetStore(&store);
}

TEST(TextViewer, EmptyOrMissingStoreClampsToOrigin) {
  CTextViewer viewer;
  viewer.SetFont(TestMonoFont());
  for (int withStore = 0; withStore < 2; ++withStore) {
    CTextViewerStore empty;
    if (withStore) viewer.SetStore(&empty);
    SendKey(viewer.GetCanvas(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(viewer.GetCursorPos(), QPoint(0, 0));
    viewer.SetCursorPos(QPoint(5, 5), false, false);
    EXPECT_EQ(viewer.GetCursorPos(), QPoint(0, 0));
    EXPECT_EQ(viewer.GetSelectedText(), QString());
    viewer.SetStore(nullptr);
  }
}

TEST(TextViewer, TinyFontsAreDrawnWithoutSmoothing) {
  CTextViewer viewer;
  for (int points : {4, 5, 6, 10}) {
    viewer.SetFont(TestMonoFont(points));
    EXPECT_EQ(bool(viewer.font().styleStrategy() & QFont::NoAntialias), points < 6) << points;
    EXPECT_EQ(viewer.GetLineHeight(), QFontMetrics(viewer.font()).height());
  }
}

// Each viewer keeps its own cursor, selection and sizes, however many there are and in whatever order
// they go away.
TEST(TextViewer, ManyViewersKeepTheirOwnState) {
  const int kViewers = 12;
  std::vector<std::unique_ptr<CTextViewerStore>> stores;
  std::vector<std::unique_ptr<CTextViewer>> viewers;
  for (int i = 0; i < kViewers; ++i) {
    stores.push_back(std::make_unique<CTextViewerStore>());
    stores.back()->Append(new CFormattedTextLine(QStringLiteral("0123456789abcdef"), {}));
    stores.back()->Append(new CFormattedTextLine(QStringLiteral("second"), {}));
    viewers.push_back(std::make_unique<CTextViewer>());
    viewers.back()->SetStore(stores.back().get());
    viewers.back()->SetCursorPos(QPoint(i, 0), false, false);
    viewers.back()->SetCursorPos(QPoint(i % 6, 1), true, false);
  }
  for (int gone : {0, 7, 3, 11}) viewers[gone].reset();
  auto extra = std::make_unique<CTextViewer>();
  extra->SetStore(stores[0].get());
  extra->SetCursorPos(QPoint(15, 0), false, false);
  for (int i = 0; i < kViewers; ++i) {
    if (!viewers[i]) continue;
    EXPECT_EQ(viewers[i]->GetAnchorPos(), QPoint(i, 0)) << i;
    EXPECT_EQ(viewers[i]->GetCursorPos(), QPoint(i % 6, 1)) << i;
  }
  EXPECT_EQ(extra->GetCursorPos(), QPoint(15, 0));
  EXPECT_FALSE(extra->HasSelection());
}

// The painted canvas: format colours over the text, the selection's fill where the selection is, and the
// current line highlighted when nothing is selected.
TEST(TextViewer, PaintsRangesSelectionAndCurrentLine) {
  const QColor highlight(0x20, 0xC0, 0x40);
  CTextViewerStore store;
  store.Append(new CFormattedTextLine(QStringLiteral("plain RED plain"), {{6, 3, QColor(Qt::red)}}));
  store.Append(new CFormattedTextLine(QStringLiteral("second line"), {}));
  store.Append(new CFormattedTextLine(QStringLiteral("third"), {{-5, 100, QColor(Qt::blue)}}));  // clamped
  CTextViewer viewer;
  QPalette pal = viewer.palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Highlight, highlight);
    pal.setColor(group, QPalette::Base, Qt::white);
    pal.setColor(group, QPalette::Text, Qt::black);
  }
  viewer.setPalette(pal);
  viewer.SetFont(TestMonoFont(14));
  viewer.SetStore(&store);
  viewer.resize(400, 200);
  viewer.show();
  ProcessEvents();
  const QFontMetrics fm(viewer.font());
  const int lh = viewer.GetLineHeight();

  auto rowHas = [&](const QImage& image, int row, int x0, int x1, auto predicate) {
    for (int y = row * lh; y < (row + 1) * lh; ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, image.width()); ++x)
        if (predicate(QColor(image.pixel(x, y)))) return true;
    return false;
  };
  auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
  auto isBlue = [](QColor c) { return c.blue() > 180 && c.red() < 90 && c.green() < 90; };
  auto isHighlight = [&](QColor c) { return c == highlight; };

  viewer.SetCursorPos(QPoint(0, 1), false, false);
  QImage image = viewer.GetCanvas()->grab().toImage();
  const int redFrom = fm.horizontalAdvance(QStringLiteral("plain ")),
            redTo = fm.horizontalAdvance("plain RED");
  EXPECT_TRUE(rowHas(image, 0, redFrom, redTo, isRed));
  EXPECT_FALSE(rowHas(image, 0, 0, redFrom - 1, isRed));
  EXPECT_FALSE(rowHas(image, 0, redTo + 1, 400, isRed));
  EXPECT_TRUE(rowHas(image, 2, 0, 400, isBlue));
  EXPECT_TRUE(rowHas(image, 1, 300, 390, isHighlight));  // the current line over the full width
  EXPECT_FALSE(rowHas(image, 0, 0, 400, isHighlight));

  viewer.SetCursorPos(QPoint(2, 0), false, false);
  viewer.SetCursorPos(QPoint(4, 0), true, false);
  image = viewer.GetCanvas()->grab().toImage();
  const int selFrom = fm.horizontalAdvance(QStringLiteral("pl")), selTo = fm.horizontalAdvance("plai");
  EXPECT_TRUE(rowHas(image, 0, selFrom, selTo, isHighlight));
  EXPECT_FALSE(rowHas(image, 0, 0, selFrom - 1, isHighlight));
  EXPECT_FALSE(rowHas(image, 0, selTo + 1, 400, isHighlight));
  EXPECT_FALSE(rowHas(image, 1, 0, 400, isHighlight));
}

// A line of a million characters (a terminal fed without line breaks) is measured by its columns and drawn
// only where it is in view: scrolled to a column, it looks as a short line with the same text there.
TEST(TextViewer, LongLinesAreDrawnAsTheirColumnsInView) {
  const QString pattern = QStringLiteral("0123456789");
  const int far = 500160;  // a multiple of the pattern's length and of 64 columns
  CTextViewerStore shortStore, longStore;
  shortStore.Append(new CFormattedTextLine(pattern.repeated(40), {{3, 4, QColor(Qt::red)}}));
  longStore.Append(new CFormattedTextLine(pattern.repeated(100000), {{far + 3, 4, QColor(Qt::red)}}));
  for (CTextViewerStore* store :
       {&shortStore, &longStore})  // the cursor's line, so the first is not highlighted
    store->Append(new CFormattedTextLine(QStringLiteral("next"), {}));
  CTextViewer shortViewer, longViewer;
  qreal advance = 0;
  for (auto [viewer, store] : {std::pair{&shortViewer, &shortStore}, std::pair{&longViewer, &longStore}}) {
    viewer->SetFont(TestMonoFont(12));
    viewer->SetStore(store);
    viewer->resize(200, 4 * viewer->GetLineHeight());
    viewer->show();
    viewer->SetCursorPos(QPoint(0, 1), false, false);
    advance = QFontMetricsF(viewer->font()).horizontalAdvance(QLatin1Char('0'));
  }
  ProcessEvents();
  ASSERT_GT(advance, 0);
  longViewer.GetCanvas()->grab();  // the width of the widest painted line sets the bar's range
  longViewer.UpdateScrollBars();
  EXPECT_EQ(longViewer.GetContentSize().width(), qRound(1000000 * advance));
  longViewer.GetScrollBarX()->setValue(qRound(far * advance));
  ASSERT_EQ(longViewer.GetScrollBarX()->value(), qRound(far * advance));

  // The first row only: the short second line is scrolled out of the long viewer's view.
  const QRect row(0, 0, 200, longViewer.GetLineHeight());
  const QImage expected = shortViewer.GetCanvas()->grab().toImage().copy(row);
  const QImage actual = longViewer.GetCanvas()->grab().toImage().copy(row);
  ASSERT_EQ(actual.size(), expected.size());
  EXPECT_TRUE(actual == expected);
  bool red = false;
  for (int x = 0; x < actual.width() && !red; ++x) {
    const QColor c(actual.pixel(x, longViewer.GetLineHeight() / 2));
    red = c.red() > 180 && c.green() < 90 && c.blue() < 90;
  }
  EXPECT_TRUE(red);
  // A click finds the column under it from the scroll position.
  EXPECT_EQ(longViewer.GetTextPosAt(QPoint(qRound(3.2 * advance), 1)), QPoint(far + 3, 0));
  EXPECT_EQ(longViewer.GetTextPosAt(QPoint(qRound(3.8 * advance), 1)), QPoint(far + 4, 0));
}

}  // namespace
