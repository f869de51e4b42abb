// The timeline's arithmetic without a window: the time base as one table of cases, cycles into picoseconds
// past the 64-bit product's limit, the halted cursor, the code status text, the Go To Time texts, the zoom
// steps and the data legend's names.
#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <limits>

#include "foundation/conversions.h"
#include "ui/windows/timeline/timeline_window.h"

namespace timeline_time_base_test {

constexpr I64 kMs = 1000000000;  // ps
constexpr I64 k100MHz = 100000000;

struct TimeBaseCase {
  const char* Name;
  TIMELINE_TIME_INPUTS In;
  I64 Reference, DataStart, PowerStart, CodeStart, AxisMin, AxisMax;
};

TEST(TimelineTimeBase, PanesEndAtTheReferenceShiftedByTheirOffsets) {
  // Code span: 1,000 cycles at 100 MHz are 10 us.
  const I64 code = 10 * 1000000;
  const TimeBaseCase cases[] = {
      {"CPU Halt ends every pane at 0",
       {5 * kMs, 3 * kMs, 1000, k100MHz, 0, 777, 0, 0},
       0,
       -5 * kMs,
       -3 * kMs,
       -code,
       -5 * kMs,
       0},
      {"Program Start with samples ends them at the sample span",
       {5 * kMs, 3 * kMs, 1000, k100MHz, 1, 777, 0, 0},
       5 * kMs,
       0,
       2 * kMs,
       5 * kMs - code,
       0,
       5 * kMs},
      {"Program Start without samples ends the code pane at the running time",
       {0, 0, 1000, k100MHz, 1, 1234, 0, 0},
       1234 * kMs,
       1234 * kMs,
       1234 * kMs,
       1234 * kMs - code,
       1234 * kMs - code,
       1234 * kMs},
      {"a data offset of +1 ms raises the axis maximum by 1 ms",
       {5 * kMs, 3 * kMs, 1000, k100MHz, 0, 0, 1 * kMs, 0},
       0,
       -4 * kMs,
       -3 * kMs,
       -code,
       -4 * kMs,
       1 * kMs},
      {"a negative data offset may become the axis minimum",
       {1 * kMs, 3 * kMs, 1000, k100MHz, 0, 0, -7 * kMs, 0},
       0,
       -8 * kMs,
       -3 * kMs,
       -code,
       -8 * kMs,
       0},
      {"a power offset moves the power pane alone",
       {0, 3 * kMs, 0, k100MHz, 0, 0, 0, 2 * kMs},
       0,
       0,
       -1 * kMs,
       0,
       -1 * kMs,
       2 * kMs},
      {"clock 0 counts as 1 Hz", {0, 0, 3, 0, 0, 0, 0, 0}, 0, 0, 0, -3 * 1000 * kMs, -3 * 1000 * kMs, 0},
      {"other origins count as CPU Halt",
       {5 * kMs, 0, 0, k100MHz, 7, 50, 0, 0},
       0,
       -5 * kMs,
       0,
       0,
       -5 * kMs,
       0},
  };
  for (const TimeBaseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TIMELINE_TIME_BASE b = Timeline_ComputeTimeBase(c.In);
    EXPECT_EQ(b.Reference, c.Reference);
    EXPECT_EQ(b.DataStart, c.DataStart);
    EXPECT_EQ(b.PowerStart, c.PowerStart);
    EXPECT_EQ(b.CodeStart, c.CodeStart);
    EXPECT_EQ(b.AxisMin, c.AxisMin);
    EXPECT_EQ(b.AxisMax, c.AxisMax);
    EXPECT_EQ(b.SampleSpan, std::max(c.In.DataSpan, c.In.PowerSpan));
    EXPECT_EQ(b.DataPaneStart, b.DataStart - b.AxisMin);
    EXPECT_EQ(b.PowerPaneStart, b.PowerStart - b.AxisMin);
    EXPECT_EQ(b.CodePaneStart, b.CodeStart - b.AxisMin);
  }
}

TEST(TimelineTimeBase, ExtremeOffsetsAndSpansSaturateInsteadOfWrapping) {
  TIMELINE_TIME_INPUTS in{};
  in.CoreClock = 1;
  in.CodeCycles = 1e30;  // a code span beyond the 64-bit range
  in.DataOffset = std::numeric_limits<I64>::max();
  const TIMELINE_TIME_BASE b = Timeline_ComputeTimeBase(in);
  EXPECT_EQ(b.CodeStart, -std::numeric_limits<I64>::max());
  EXPECT_EQ(b.AxisMax, std::numeric_limits<I64>::max());
  EXPECT_GE(b.DataPaneStart, 0);
}

TEST(TimelineTimeBase, CyclesBecomePicosecondsWithoutTheIntegerProductsOverflow) {
  // 10^7 cycles: x 10^12 is 10^19, past the signed 64-bit range; the time is 0.1 s at 100 MHz.
  EXPECT_EQ(Timeline_CyclesToPs(1e7, k100MHz), 100 * kMs);
  // An hour at 100 MHz.
  EXPECT_EQ(Timeline_CyclesToPs(3.6e11, k100MHz), I64(3600) * 1000 * kMs);
  EXPECT_EQ(Timeline_CyclesToPs(1, 0), I64(1000000000000));
  EXPECT_EQ(Timeline_CyclesToPs(1e30, 1), std::numeric_limits<I64>::max());
  // A halted cursor sits half a core clock cycle before the data end.
  EXPECT_EQ(Timeline_HaltCursorTime(0, k100MHz), -5000);
  EXPECT_EQ(Timeline_HaltCursorTime(0, 0), I64(-500000000000));
  EXPECT_EQ(Timeline_HaltCursorTime(70 * kMs, 1000), 70 * kMs - 500000000);
}

TEST(TimelineStatus, InstructionsGroupedAndTheTracedDurationPastTheOverflowLimit) {
  // 2 x 10^7 cycles at 100 MHz: 200 ms, where the integer product would have wrapped.
  const QString text = CTimelineWindow::CodeStatusText(1234567, 2e7, k100MHz);
  EXPECT_EQ(text, QStringLiteral("Timeline: ") + Util_FormatUInt64Grouped(1234567, true, false) +
                      QStringLiteral(" instructions (") +
                      Util_FormatWithUnit(200000000, -1, false, true, UNIT_TABLE_TIME) + QLatin1Char(')'));
  EXPECT_TRUE(text.contains(QLatin1String("200"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("ms"))) << text.toStdString();
  // The duration is the distance, whichever stamp is larger.
  EXPECT_EQ(CTimelineWindow::CodeStatusText(5, -100, k100MHz),
            CTimelineWindow::CodeStatusText(5, 100, k100MHz));
}

TEST(TimelineGoToTime, TextsBecomePicosecondsAndBadNumbersAreRefused) {
  struct {
    QString Text;
    bool Valid;
    I64 Ps;
  } const cases[] = {
      {QStringLiteral("1.5"), true, I64(1500000000000)},
      {QStringLiteral("1.5ms"), true, I64(1500000000)},
      {QStringLiteral("100s"), true, I64(100000000000000)},
      {QStringLiteral("200.5ms"), true, I64(200500000000)},
      {QStringLiteral("105us"), true, I64(105000000)},
      {QStringLiteral("2.5"), true, I64(2500000000000)},
      {QStringLiteral("junk"), true, 0},
      {QStringLiteral(""), true, 0},
      // Seconds x 10^12 past the 64-bit range are clamped, not converted with undefined behaviour.
      {QStringLiteral("1e10"), true, std::numeric_limits<I64>::max()},
      {QStringLiteral("-1e10"), true, std::numeric_limits<I64>::min()},
      {QStringLiteral("inf"), false, 0},
      {QStringLiteral("nan"), false, 0},
      {QString(), false, 0},  // cancelled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    const QVariant v = Timeline_ParseGoToTime(c.Text);
    ASSERT_EQ(v.isValid(), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(v.toLongLong(), c.Ps);
    }
  }
}

TEST(TimelineZoom, ButtonsStayInsideTheFixedScales) {
  const int count = PLOT_TIME_SCALE_COUNT;
  EXPECT_EQ(Timeline_ZoomInIndex(0), 0);  // "1 ns / Div" stays
  EXPECT_EQ(Timeline_ZoomInIndex(5), 4);
  EXPECT_EQ(Timeline_ZoomOutIndex(33, count), 33);                   // "500 s / Div" stays
  EXPECT_EQ(Timeline_ZoomOutIndex(PLOT_TIME_SCALE_FIT, count), 33);  // out of "Fit Width"
  EXPECT_EQ(Timeline_ZoomOutIndex(4, count), 5);
}

TEST(TimelineLegend, ScaleFactorsOtherThanOneAppearInTheName) {
  EXPECT_EQ(Timeline_DataLegendText(QStringLiteral("demo_samples"), 1), QStringLiteral("demo_samples"));
  EXPECT_EQ(Timeline_DataLegendText(QStringLiteral("demo_samples"), 0), QStringLiteral("demo_samples"));
  EXPECT_EQ(Timeline_DataLegendText(QStringLiteral("demo_samples"), 1000),
            QStringLiteral("demo_samples * 1e+03"));
  EXPECT_EQ(Timeline_DataLegendText(QStringLiteral("t"), 0.001), QStringLiteral("t * 0.001"));
}

}  // namespace timeline_time_base_test
