// The plot input handler on two panes sharing the controls of a window: synthetic wheel, mouse, key, control
// and action input against the view state it recomputes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "foundation/address_range.h"
#include "plot_harness.h"
#include "test_app.h"
#include "ui/theme/theme.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/input_tracker.h"

namespace {

// Sends input to a window with two panes and checks the view that each handler works out from it.
// The fixture fills both sources at the same times, opens the window at 1 us per division and
// scrolls to 50 us, the middle of the data. A case then sets a control, triggers an action or
// sends an event, and compares the view's fields with times computed from pixel columns. Several
// cases also read pane 1, to show what the panes share and what stays apart. The time-scale tests
// call the conversion functions directly and need no window.
constexpr int kSamples = 100000;  // 1000 ps apart: 100 us of data

// The window is held by pointer so that TearDown() can destroy it before the stores it reads are
// reset.
struct PlotInputTest : ::testing::Test {
  std::unique_ptr<PlotHarness> h;

  void SetUp() override {
    ResetSyntheticPanes(1);
    // Values form a sawtooth that repeats every 1000 samples, or 1 us: 0 to 999 in pane 0 and 0 to
    // 1998 in pane 1. The different heights keep the two value ranges apart.
    for (int pane = 0; pane < 2; ++pane) {
      for (int i = 0; i < kSamples; ++i)
        g_synthetic[pane].Append(U64(i) * 1000, {double(i % 1000) * (pane + 1)});
      PlotGraph_Add(pane, "g", 0, 0, 4, 1, "");
    }
    // Fetched before the window is made, so that the process-wide input tracker is there for the
    // first event.
    CInput::GetInstance();
    h = std::make_unique<PlotHarness>(2, TestPlotFont());
    h->move(0, 0);
    h->show();
    // Pixel positions mean something only once the window is laid out on the screen. If this
    // fails, the test body is skipped but TearDown() still runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.get(), 120000));
    QApplication::setActiveWindow(h.get());
    // Keys and several actions work on the pane with the focus, which is pane 0 unless a case
    // changes it.
    h->painter(0)->setFocus();
    h->comboTimeScale->setCurrentIndex(9);  // 1 us / Div
    // The views must know the new scale before ShowTime() scrolls, and the second Refresh() brings
    // the result of the scroll into them.
    h->Refresh();
    h->handler(0)->ShowTime(50000000);
    h->Refresh();
  }
  // The window keeps the cursors of its panes together.
  void SetCursors(I64 time) {
    h->handler(0)->SetCursorTime(time);
    h->handler(1)->SetCursorTime(time);
    h->Refresh();
  }
  void TearDown() override {
    // The window goes first, since its handlers read the stores. The prompt is process-wide too:
    // left set, it would keep a later test from getting the real dialog.
    h.reset();
    Plot_SetYRangePrompt(nullptr);
    ResetSyntheticPanes(1);
  }
  PLOT_VIEW& V(int pane) { return h->view(pane); }
  I64 TimeAtColumn(int pane, int x) { return Plot_TimeAt(V(pane), h->painter(pane)->GetDigitWidth(), x); }
};

TEST(PlotTimeScale, TableAndTexts) {
  // Times are in picoseconds and climb in steps of 1, 2 and 5, so entry 9 is 1000000 ps, or 1 us.
  // The pattern breaks after entry 30: 10 s is followed directly by 100 s.
  const I64 expected[34] = {1000LL,
                            2000LL,
                            5000LL,
                            10000LL,
                            20000LL,
                            50000LL,
                            100000LL,
                            200000LL,
                            500000LL,
                            1000000LL,
                            2000000LL,
                            5000000LL,
                            10000000LL,
                            20000000LL,
                            50000000LL,
                            100000000LL,
                            200000000LL,
                            500000000LL,
                            1000000000LL,
                            2000000000LL,
                            5000000000LL,
                            10000000000LL,
                            20000000000LL,
                            50000000000LL,
                            100000000000LL,
                            200000000000LL,
                            500000000000LL,
                            1000000000000LL,
                            2000000000000LL,
                            5000000000000LL,
                            10000000000000LL,
                            100000000000000LL,
                            200000000000000LL,
                            500000000000000LL};
  for (int i = 0; i < 34; ++i) EXPECT_EQ(Plot_TimeScaleEntry(i), expected[i]) << i;
  // Indices that name no fixed scale give 0, among them 34 and 35, the two modes Fit Width and
  // Continuous.
  for (int i : {-1, 34, 35, 36}) EXPECT_EQ(Plot_TimeScaleEntry(i), 0) << i;
  EXPECT_EQ(Plot_TimeScaleText(0), "1 ns / Div");
  EXPECT_EQ(Plot_TimeScaleText(9), "1 us / Div");
  EXPECT_EQ(Plot_TimeScaleText(30), "10 s / Div");
  EXPECT_EQ(Plot_TimeScaleText(31), "100 s / Div");
  EXPECT_EQ(Plot_TimeScaleText(33), "500 s / Div");
  EXPECT_EQ(Plot_TimeScaleText(34), "Fit Width");
  EXPECT_EQ(Plot_TimeScaleText(35), "Continuous");
}

TEST(PlotTimeScale, SliderRoundTripAndClamp) {
  const double zero = 7;
  for (int value : {0, 1, 2500, 5000, 9999, 10000}) {
    const double pw = Plot_PixelWidthForSlider(value, 0, 10000, zero);
    // The slider holds whole numbers, so converting there and back can lose a step. The small
    // nudge upwards and the tolerance of 1 allow for that.
    EXPECT_NEAR(Plot_SliderValueFor(pw * 1.0000001, 0, 10000, zero), value, 1) << value;
  }
  // A time per pixel of 0 or beyond the range stays on the slider.
  EXPECT_EQ(Plot_SliderValueFor(0, 0, 10000, zero), 0);
  EXPECT_EQ(Plot_SliderValueFor(-5, 0, 10000, zero), 0);
  EXPECT_EQ(Plot_SliderValueFor(1e30, 0, 10000, zero), 10000);
  // The timeline's slider spans the whole int range: its width does not fit an int.
  constexpr int lo = -2147483647, hi = 2147483647;
  for (double pw : {277.0, 1e6, 1e9}) {
    const int value = Plot_SliderValueFor(pw, lo, hi, zero);
    // A value above the lower end shows that the wide span, 4294967294 steps, neither wrapped
    // round nor was clamped to the bottom.
    EXPECT_GT(value, lo) << pw;
    EXPECT_NEAR(Plot_PixelWidthForSlider(value, lo, hi, zero) / pw, 1.0, 1e-6) << pw;
  }
}

TEST_F(PlotInputTest, FitWidthAndContinuousTakeTimePerDivFromNiceStep) {
  const double zero = CPlotInputHandler::ZeroWidth();
  h->comboTimeScale->setCurrentIndex(PLOT_TIME_SCALE_FIT);
  const int plotWidth = h->painter(0)->GetPlotRect().width();
  // Fit Width spreads the data over the plot less 10 pixels. A plot 710 pixels wide would show
  // 99999000 ps on 700 pixels, about 142900 ps each.
  EXPECT_EQ(V(0).PixelWidth, double(V(0).DataWidth / (plotWidth - 10)));
  // These modes have no table entry to take a division from, so it is derived from 36 times the
  // zero width in pixels. With a zero width of 7 that is the time covered by 252 pixels, passed
  // through Util_NiceStep().
  EXPECT_EQ(V(0).TimePerDiv, I64(Util_NiceStep(false, V(0).PixelWidth * 18 * zero * 2)));
  EXPECT_EQ(V(0).ViewportLeft, V(0).DataMin) << "fit width scrolls to the data's start";
  EXPECT_FALSE(h->slider->isVisible());
  // Only Continuous shows the slider, whose position then sets the time per pixel.
  h->comboTimeScale->setCurrentIndex(PLOT_TIME_SCALE_CUSTOM);
  EXPECT_TRUE(h->slider->isVisible());
  h->slider->setValue(4321);
  EXPECT_DOUBLE_EQ(V(0).PixelWidth, Plot_PixelWidthForSlider(4321, 0, 10000, zero));
  EXPECT_EQ(V(0).TimePerDiv, I64(Util_NiceStep(false, V(0).PixelWidth * 18 * zero * 2)));
  // SetCustomTimePerPixel selects Continuous and puts the slider where that time per pixel is.
  h->comboTimeScale->setCurrentIndex(3);
  h->handler(0)->SetCustomTimePerPixel(1234.5);
  h->Refresh();
  EXPECT_EQ(h->comboTimeScale->currentIndex(), PLOT_TIME_SCALE_CUSTOM);
  // The requested scale may fall between two slider positions, so the result may be off by a small
  // share: 1234.5 * 12.556 * 2.4 / 10000 is about 3.7.
  EXPECT_NEAR(V(0).PixelWidth, 1234.5, 1234.5 * 12.556 * 2.4 / 10000);
}

TEST_F(PlotInputTest, FitWidthOnANarrowSelectionKeepsAPositiveScale) {
  h->comboTimeScale->setCurrentIndex(0);  // 1 ns / Div
  // The selection is written straight into the views. Its 100 ps spread over several hundred
  // pixels come to less than 1 ps per pixel, which whole-number arithmetic would turn into 0.
  for (int pane = 0; pane < 2; ++pane) {
    V(pane).SelStart = 1000;
    V(pane).SelEnd = 1100;
    V(pane).SelWidth = 100;
  }
  h->actionFitWidth->trigger();
  EXPECT_EQ(h->comboTimeScale->currentIndex(), PLOT_TIME_SCALE_CUSTOM);
  // The wanted scale lies below what the slider can show, so it stops at its lower end and the
  // scale stays positive.
  EXPECT_EQ(h->slider->value(), h->slider->minimum());
  EXPECT_GT(V(0).PixelWidth, 0);
  EXPECT_TRUE(std::isfinite(V(0).PixelWidth));
  EXPECT_GT(V(0).TimePerDiv, 0);
  EXPECT_EQ(V(0).SelWidth, 0) << "fit width clears the selection";
}

TEST_F(PlotInputTest, ZoomKeepsTheAnchorInPlace) {
  // Ctrl+wheel: the time under the mouse stays within one pixel.
  h->Hover(0, QPoint(500, 100));
  const I64 under = V(0).MouseTime;
  h->Wheel(0, QPoint(500, 100), 120, Qt::ControlModifier);
  // One notch of 120 steps to the next finer entry, from 9 to 8. The two notches back below end at
  // 10.
  EXPECT_EQ(h->comboTimeScale->currentIndex(), 8);
  // The viewport is placed in whole steps, so the time at the column may be off by one pixel's
  // worth, plus 1 for rounding.
  EXPECT_LE(std::llabs(TimeAtColumn(0, 500) - under), I64(V(0).PixelWidth) + 1);
  h->Wheel(0, QPoint(500, 100), -120, Qt::ControlModifier);
  h->Wheel(0, QPoint(500, 100), -120, Qt::ControlModifier);
  EXPECT_EQ(h->comboTimeScale->currentIndex(), 10);
  EXPECT_LE(std::llabs(TimeAtColumn(0, 500) - under), I64(V(0).PixelWidth) + 1);

  // The combo box: a visible cursor keeps its column.
  CInput::GetInstance()->m_LastInput = CInput::INPUT_MOUSE_BUTTON;
  // A quarter of the way in, and not the middle, so that holding the cursor's column can be told
  // from holding the centre.
  SetCursors(V(0).ViewportLeft + V(0).ViewportWidth / 4);
  const int cursorX = V(0).CursorX;
  const I64 cursor = V(0).Cursor;
  h->comboTimeScale->setCurrentIndex(12);
  EXPECT_EQ(V(0).Cursor, cursor);
  EXPECT_LE(std::abs(V(0).CursorX - cursorX), 1);
  // An invisible cursor: the centre stays.
  SetCursors(0);
  // The centre rule applies only while the cursor is out of view, so this is made certain first.
  ASSERT_LT(V(0).Cursor, V(0).ViewportLeft);
  const I64 centre = V(0).ViewportLeft + V(0).ViewportWidth / 2;
  h->comboTimeScale->setCurrentIndex(10);
  EXPECT_LE(std::llabs(V(0).ViewportLeft + V(0).ViewportWidth / 2 - centre), I64(V(0).PixelWidth) + 1);
}

// Ctrl+wheel zooms the pane under the pointer around the pointer, once, whichever pane has the focus or
// none; at Fit Width too, which has no scale of its own for the wheel to step.
TEST_F(PlotInputTest, CtrlWheelZoomsThePaneUnderThePointer) {
  const struct {
    const char* what;
    int focused;  // -1: no pane
    int entry;
    int expected;
  } cases[] = {
      {"never focused", -1, 9, 8},
      {"the other pane focused", 0, 9, 8},
      {"focused itself", 1, 9, 8},
      {"at Fit Width, never focused", -1, PLOT_TIME_SCALE_FIT, PLOT_TIME_SCALE_CUSTOM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h->comboTimeScale->setCurrentIndex(c.entry);
    h->Refresh();
    // Shows the middle of the data, so that the ends of the scroll range do not shift the anchor
    // during the zoom.
    h->handler(0)->ShowTime(V(0).DataMin + V(0).DataWidth / 2);
    h->Refresh();
    if (c.focused < 0) {
      h->painter(0)->clearFocus();
      h->painter(1)->clearFocus();
    } else {
      h->painter(c.focused)->setFocus();
    }
    // Checks that the focus really is as the row says. Otherwise the row could pass without
    // testing its own situation.
    ASSERT_EQ(h->painter(0)->hasFocus(), c.focused == 0);
    ASSERT_EQ(h->painter(1)->hasFocus(), c.focused == 1);
    h->Hover(1, QPoint(300, 150));
    const I64 under = TimeAtColumn(1, 300);
    const double before = V(1).PixelWidth;
    h->Wheel(1, QPoint(300, 150), 120, Qt::ControlModifier);
    EXPECT_EQ(h->comboTimeScale->currentIndex(), c.expected);
    EXPECT_LT(V(1).PixelWidth, before);
    // From Fit Width the wheel goes to Continuous, which has no table entry, so only the other
    // rows can be compared with entry 8.
    if (c.entry != PLOT_TIME_SCALE_FIT) {
      EXPECT_DOUBLE_EQ(V(1).PixelWidth, Plot_PixelWidthForEntry(8, CPlotInputHandler::ZeroWidth()));
    }
    EXPECT_LE(std::llabs(TimeAtColumn(1, 300) - under), I64(V(1).PixelWidth) + 1);
    EXPECT_TRUE(h->painter(1)->hasFocus()) << "the wheel's pane takes the keys too";
  }
}

TEST_F(PlotInputTest, WheelSteppingStopsBeforeTheModes) {
  struct CASE {
    int Entry;
    std::vector<int> Deltas;
    int Expected;
  } cases[] = {
      {33, {-120}, 33},  // never onto "Fit Width"
      {32, {-120, -120, -120}, 33},
      {10, {-40, -40}, 10},  // small deltas add up to one notch,
      {10, {-40}, 11},       // also across events of other steps: the sum is process-wide
      {10, {60, 60}, 9},
      {0, {120}, 0},
  };
  // The rows must run in this order. The third leaves a rest of -80, which the fourth row's -40
  // completes to -120, one full notch from 10 to 11; on its own -40 would change nothing.
  for (const CASE& c : cases) {
    h->comboTimeScale->setCurrentIndex(c.Entry);
    for (int d : c.Deltas) h->Wheel(0, QPoint(400, 100), d, Qt::ControlModifier);
    EXPECT_EQ(h->comboTimeScale->currentIndex(), c.Expected) << "from " << c.Entry;
  }
}

TEST_F(PlotInputTest, ClicksDragsAndSelections) {
  // A release within one pixel of the press is a click: the cursor of both panes moves there.
  h->Mouse(0, QEvent::MouseButtonPress, QPoint(300, 100), Qt::LeftButton);
  h->Mouse(0, QEvent::MouseButtonRelease, QPoint(301, 100), Qt::LeftButton);
  // The cursor goes to the column of the release, 301, and not to that of the press.
  EXPECT_EQ(V(0).Cursor, TimeAtColumn(0, 301));
  EXPECT_EQ(V(1).Cursor, V(0).Cursor);
  EXPECT_LE(std::abs(V(0).CursorX - 301), 1);

  // A left drag pans both panes in time and only the pressed one in value.
  for (int pane = 0; pane < 2; ++pane) {
    V(pane).FixedScaleY = 1;
    // A value range 1000 pixels high does not fit the pane, which gives the vertical scroll bar
    // something to move. The fixed scale keeps automatic fitting from undoing it.
    V(pane).PixelHeight = V(pane).DataHeight / 1000;
  }
  h->Refresh();
  h->handler(0)->ShowTime(V(0).ViewportLeft);  // nothing moves: already visible
  const double bottom1 = V(1).ViewportBottom;
  for (int pane = 0; pane < 2; ++pane) {
    const PLOT_VIEW& v = V(pane);
    ASSERT_GT(v.ScrollRangeY, 0);
  }
  // Start in the middle of the value range, so that the pan is not clamped.
  h->pane(0).scrollBarY->SetValue64(h->pane(0).scrollBarY->GetMax64() / 2);
  const I64 left = V(0).ViewportLeft, clicked = V(0).Cursor;
  const double bottom0 = V(0).ViewportBottom;
  h->Drag(0, QPoint(600, 150), QPoint(500, 120));
  // Dragging 100 pixels to the left pulls later times into view, so the left edge moves forward by
  // 100 pixels' worth of time.
  EXPECT_NEAR(double(V(0).ViewportLeft - left), 100 * V(0).PixelWidth, V(0).PixelWidth);
  EXPECT_EQ(V(1).ViewportLeft, V(0).ViewportLeft);
  // Dragging 30 pixels up brings lower values into view, so the bottom value falls by 30 pixel
  // heights.
  EXPECT_NEAR(V(0).ViewportBottom - bottom0, -30 * V(0).PixelHeight, 2 * V(0).PixelHeight);
  // The panes share the horizontal scroll bar, but each has its own vertical one.
  EXPECT_DOUBLE_EQ(V(1).ViewportBottom, bottom1);
  EXPECT_EQ(V(0).Cursor, clicked) << "a drag is no click";

  // Selections: Shift+drag and right drag; under 5 pixels there is none.
  struct CASE {
    int From, To;
    Qt::MouseButton Button;
    Qt::KeyboardModifiers Mods;
    int Width;
  } cases[] = {{200, 204, Qt::LeftButton, Qt::ShiftModifier, 0},
               {200, 205, Qt::LeftButton, Qt::ShiftModifier, 5},
               {400, 250, Qt::LeftButton, Qt::ShiftModifier, 150},
               {200, 260, Qt::RightButton, Qt::NoModifier, 60},
               {200, 202, Qt::RightButton, Qt::NoModifier, 0}};
  for (const CASE& c : cases) {
    // Starts each row without a selection, so that a width of 0 comes from the drag itself and is
    // not left over from the row before.
    V(0).ClearSelection();
    h->Drag(0, QPoint(c.From, 100), QPoint(c.To, 100), c.Button, c.Mods);
    EXPECT_EQ(V(0).SelWidthX, c.Width) << c.From << ".." << c.To;
    EXPECT_EQ(
        V(0).SelWidth,
        c.Width ? TimeAtColumn(0, std::max(c.From, c.To)) - TimeAtColumn(0, std::min(c.From, c.To)) : 0);
  }
  h->Key(0, Qt::Key_Escape);
  EXPECT_EQ(V(0).SelWidthX, 0);
}

TEST_F(PlotInputTest, PinnedCursorIgnoresClicksAndGoToTimeScrollsToThePin) {
  h->comboPinCursor->setCurrentIndex(6);  // 50 %
  EXPECT_EQ(V(0).PinPercent, 50);
  EXPECT_EQ(V(0).Cursor, V(0).ViewportLeft + V(0).ViewportWidth / 2);
  const I64 pinned = V(0).Cursor;
  h->Click(0, QPoint(250, 100));
  EXPECT_EQ(V(0).Cursor, pinned);
  // The action carries its target time as a qlonglong in its data, here 30 us.
  h->actionGoToTime->setData(QVariant::fromValue<qlonglong>(30000000));
  h->actionGoToTime->trigger();
  EXPECT_NEAR(double(V(0).Cursor), 30000000.0, V(0).PixelWidth + 1);
  // A pinned cursor keeps its place in the viewport, so the viewport scrolls until 30 us lies at
  // its middle.
  EXPECT_NEAR(double(V(0).ViewportLeft) + V(0).ViewportWidth * 0.5, 30000000.0, V(0).PixelWidth + 1);
}

TEST_F(PlotInputTest, OffsetModeReturnAddsAndDeleteClears) {
  SetCursors(40000000);
  h->actionOffset->trigger();
  // The mode is on in both panes, but only the one with the focus gets OffsetFocus and takes the
  // offset.
  ASSERT_TRUE(V(0).OffsetMode && V(1).OffsetMode);
  EXPECT_TRUE(V(0).OffsetFocus);
  EXPECT_FALSE(V(1).OffsetFocus);
  // The mark starts one division after the cursor: at 1 us per division, 41 us for a cursor at 40
  // us.
  EXPECT_EQ(V(0).Mark, V(0).Cursor + V(0).TimePerDiv);
  // A click in offset mode moves the mark, not the cursor.
  h->Click(0, QPoint(V(0).CursorX + 120, 100));
  // Saved before Return, which ends the mode. It is the amount the pane's offset must then grow
  // by.
  const I64 distance = V(0).Mark - V(0).Cursor;
  EXPECT_EQ(V(0).Mark, TimeAtColumn(0, V(0).CursorX + 120));
  h->Key(0, Qt::Key_Return);
  EXPECT_EQ(V(0).PaneOffset, distance);
  EXPECT_EQ(V(1).PaneOffset, 0) << "only the pane that had the focus";
  EXPECT_FALSE(V(0).OffsetMode || V(1).OffsetMode);
  h->actionOffset->trigger();
  h->Key(0, Qt::Key_Enter);
  // The mark starts one division away again when the mode is re-entered, so Enter adds exactly
  // that to the offset already there.
  EXPECT_EQ(V(0).PaneOffset, distance + V(0).TimePerDiv);
  h->actionOffset->trigger();
  h->Key(0, Qt::Key_Delete);
  EXPECT_EQ(V(0).PaneOffset, 0);
  EXPECT_FALSE(V(0).OffsetMode);
}

PLOT_Y_RANGE g_answer;
double g_askedBottom, g_askedTop;
// Takes the place of the dialog. It notes the range offered and returns the prepared answer,
// passing both through file-level variables because a plain function can carry no state.
PLOT_Y_RANGE Answer(QWidget*, double bottom, double top) {
  g_askedBottom = bottom;
  g_askedTop = top;
  return g_answer;
}

TEST_F(PlotInputTest, YAxisRange) {
  Plot_SetYRangePrompt(Answer);
  const double plotHeight = h->painter(0)->GetPlotRect().height();
  // Minimum above maximum: still a positive scale over the same range.
  g_answer = {true, 50, 10};
  h->actionYAxisRange->trigger();
  // The limits are put in order first, so 50 and 10 become 10 to 50. Those 40 units over a plot
  // 200 pixels high would be 0.2 per pixel.
  EXPECT_DOUBLE_EQ(V(0).PixelHeight, 40 / plotHeight);
  EXPECT_TRUE(V(0).FixedScaleY && V(0).UserRangeY);
  EXPECT_EQ(V(0).UserMinY, 10);
  EXPECT_EQ(V(0).UserMaxY, 50);
  EXPECT_NEAR(V(0).ViewportBottom, 10, V(0).PixelHeight);
  // Automatic fitting has to go off, or it would replace the range just entered.
  EXPECT_FALSE(h->pane(0).actionAutoFit->isChecked());
  EXPECT_FALSE(V(1).UserRangeY) << "only the pane with the focus asks";
  // The dialog offers the current range.
  const double bottom = V(0).ViewportBottom, top = V(0).ViewportTop;
  g_answer = Plot_ParseYRange("abc", "5");
  h->actionYAxisRange->trigger();
  EXPECT_EQ(g_askedBottom, bottom);
  EXPECT_EQ(g_askedTop, top);
  EXPECT_DOUBLE_EQ(V(0).PixelHeight, 40 / plotHeight) << "a text that does not parse changes nothing";
  EXPECT_EQ(V(0).UserMinY, 10);

  struct {
    const char* Min;
    const char* Max;
    bool Ok;
  } texts[] = {
      {"1.5", "-2e3", true}, {" 7 ", "8", true}, {"", "1", false}, {"1", "x", false}, {"inf", "1", false}};
  // Spaces around a number and exponents are accepted, empty text and infinity are not. A minimum
  // above the maximum still parses, since the limits are put in order later.
  for (const auto& t : texts) EXPECT_EQ(Plot_ParseYRange(t.Min, t.Max).Ok, t.Ok) << t.Min << " " << t.Max;
}

TEST_F(PlotInputTest, YAxisRangeDialogOffersTheViewAndReadsBothEdits) {
  QString title, group;
  // trigger() does not return while the modal dialog is open, so the answer is queued beforehand
  // and runs inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CInputDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    title = dialog->windowTitle();
    group = dialog->GetGroupBox()->title();
    dialog->GetLineEditMin()->setText("-3");
    dialog->GetLineEditMax()->setText("12");
    dialog->accept();
  });
  h->actionYAxisRange->trigger();
  // The titles are copied out while the dialog exists and compared only after it has closed. They
  // stay empty if no such dialog appeared.
  EXPECT_EQ(title, "Data Plot");
  EXPECT_EQ(group, "Y-axis range:");
  EXPECT_EQ(V(0).UserMinY, -3);
  EXPECT_EQ(V(0).UserMaxY, 12);
}

TEST_F(PlotInputTest, KeysMoveTheCursor) {
  SetCursors(50000000);
  const I64 div = V(0).TimePerDiv;
  // At 1 us per division, Right moves the cursor by a fifth, 200000 ps, and Shift+Left takes it
  // back a whole division. Page Down moves it by the width of the viewport.
  struct {
    int Key;
    Qt::KeyboardModifiers Mods;
    I64 By;
  } keys[] = {
      {Qt::Key_Right, Qt::NoModifier, div / 5},
      {Qt::Key_Left, Qt::ShiftModifier, -div},
      {Qt::Key_PageDown, Qt::NoModifier, V(0).ViewportWidth},
  };
  for (const auto& k : keys) {
    const I64 before = V(0).Cursor;
    h->Key(0, k.Key, k.Mods);
    EXPECT_EQ(V(0).Cursor, before + k.By) << k.Key;
    // The viewport has to follow the cursor, which matters most for Page Down, a step as wide as
    // the viewport itself.
    EXPECT_TRUE(V(0).Cursor >= V(0).ViewportLeft && V(0).Cursor <= V(0).ViewportRight)
        << "kept visible: " << V(0).Cursor << " in " << V(0).ViewportLeft << ".." << V(0).ViewportRight;
  }
  h->Key(0, Qt::Key_End);
  // End and Home go to the limits of the data, not to those of the viewport.
  EXPECT_EQ(V(0).Cursor, V(0).DataMax);
  h->Key(0, Qt::Key_Home);
  EXPECT_EQ(V(0).Cursor, V(0).DataMin);
  EXPECT_EQ(V(0).ViewportLeft <= V(0).Cursor, true);
  // W and C pick the two modes through the shared combo box, so the change applies to both panes.
  h->Key(0, Qt::Key_W);
  EXPECT_EQ(h->comboTimeScale->currentIndex(), PLOT_TIME_SCALE_FIT);
  h->Key(0, Qt::Key_C);
  EXPECT_EQ(h->comboTimeScale->currentIndex(), PLOT_TIME_SCALE_CUSTOM);
}

}  // namespace
