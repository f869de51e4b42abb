// The frame pacer of the live windows: when a frame asked for may run (once per frame of the screen, no
// closer than the data's period), and that the changes asked for between two frames are drawn by one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include "foundation/clock.h"
#include "foundation/wait.h"
#include "ui/widgets/frame_pacer.h"

namespace {

TEST(FramePacer, NextFrameAtKeepsTheFrameApart) {
  const struct {
    U64 Now, Last;
    U32 Interval;
    U64 At;
  } cases[] = {
      {1000, 0, 17, 1000},     // no frame yet: at once
      {1000, 990, 17, 1007},   // too soon after the last: a frame later
      {1000, 983, 17, 1000},   // a frame has passed
      {1000, 900, 17, 1000},   // long after
      {1000, 1200, 17, 1000},  // a clock that went back: at once, not in the far future
      {1000, 995, 50, 1045},   // data slower than the screen: its period rules
  };
  for (const auto& c : cases)
    EXPECT_EQ(CFramePacer::NextFrameAt(c.Now, c.Last, c.Interval), c.At) << c.Now << " " << c.Last;
}

TEST(FramePacer, ScreenFrameOfARefreshRate) {
  const struct {
    double Hz;
    U32 Ms;
  } cases[] = {{60.0, 17}, {59.94, 17}, {144.0, 7}, {30.0, 34}, {0.0, 17}, {-5.0, 17}, {1e9, 17}};
  for (const auto& c : cases) EXPECT_EQ(CFramePacer::ScreenFrameMs(c.Hz), c.Ms) << c.Hz;
}

// Many changes before the frame: one frame draws them; a change after it asks for the next one.
TEST(FramePacer, ChangesBetweenTwoFramesAreDrawnOnce) {
  QWidget widget;
  int frames = 0;
  CFramePacer pacer(&widget, [&] { ++frames; });
  pacer.SetDataInterval(20);
  EXPECT_GE(pacer.FrameIntervalMs(), 20u);
  for (int i = 0; i < 100; ++i) pacer.Request();
  EXPECT_TRUE(pacer.IsPending());
  ASSERT_EQ(Wait_Until([&] { return frames > 0 ? 1 : 0; }, 120000, true), WAIT_DONE);
  QCoreApplication::processEvents();
  EXPECT_EQ(frames, 1);
  EXPECT_FALSE(pacer.IsPending());
  pacer.Request();
  ASSERT_EQ(Wait_Until([&] { return frames > 1 ? 1 : 0; }, 120000, true), WAIT_DONE);
  EXPECT_EQ(frames, 2);
  // A cancelled frame never runs.
  pacer.Request();
  pacer.Cancel();
  EXPECT_FALSE(pacer.IsPending());
}

}  // namespace
