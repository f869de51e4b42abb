// The tooltip: the merged title line, the table, its size, the request rules (preference, small moves,
// repeated requests, dismissal, watchdog) and placement with its flips over several screen geometries.
// Timers are driven by calling their slots; nothing waits on the clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "test_app.h"
#include "ui/theme/theme.h"
#include "ui/widgets/tooltip.h"

namespace {

// The tests share the one instance that GetInstance returns, so a text, a pending request or a
// running timer would leak from one into the next. Reset and the default system variables
// therefore come before and after the test; the second round also covers a test that stops early
// at a failed ASSERT with the preference changed.
class ToolTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SysVar_ResetToDefaults();
    tip = CToolTip::GetInstance();
    Reset();
  }
  void TearDown() override {
    Reset();
    SysVar_ResetToDefaults();
  }
  void Reset() {
    tip->Clear();
    tip->OnShowTimerTimeout();  // performs the hide request
    // The slot was called by hand, so the timer itself may still be running, and a late timeout
    // would act on the next request.
    tip->GetShowTimer()->stop();
  }
  CToolTip* tip = nullptr;
};

}  // namespace

TEST_F(ToolTipTest, TitleLineMergesAShortFirstSentence) {
  struct CASE {
    const char* title;
    const char* body;
    const char* line;
    const char* shown;
  };
  // Title, " - " and first sentence are counted together: 5 + 3 + 41 characters make 49, and one
  // letter more makes 50, which leaves the title alone. A merge empties the body text, even the
  // part after the first sentence. In the unmerged row the body has 48 characters, so it breaks
  // before "Rest".
  const CASE cases[] = {
      {"Value", "Counter. Counts events", "Value - Counter", ""},
      {"Value", "No sentence end", "Value - No sentence end", ""},
      // A merged line of 49 characters is taken, one of 50 is not (the body is wrapped at 46 first).
      {"Title", "abcdefghijklmnopqrstuvwxyzabcdefghijklmno. Rest",
       "Title - abcdefghijklmnopqrstuvwxyzabcdefghijklmno", ""},
      {"Title", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnop. Rest", "Title",
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnop.\nRest"},
      {"Value", "", "Value", ""},
      {"", "Body only. More", "", "Body only. More"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.body);
    tip->Clear();
    tip->SetTitle(QLatin1String(c.title));
    tip->SetText(QLatin1String(c.body));
    EXPECT_EQ(tip->GetTitleLine(), QLatin1String(c.line));
    EXPECT_EQ(tip->GetBodyText(), QLatin1String(c.shown));
  }
  // The body is wrapped at 46 characters with blanks collapsed.
  tip->Clear();
  // Nine words and eight blanks take 44 characters; a tenth word would make 49, so it starts the
  // second line.
  tip->SetText(QStringLiteral("word  word word word word word word word word word word word"));
  EXPECT_EQ(tip->GetBodyText(),
            QStringLiteral("word word word word word word word word word\nword word word"));
}

TEST_F(ToolTipTest, TableAndSize) {
  tip->SetTitle(QStringLiteral("buffer"));
  // Values belong to names by position: a missing one becomes an empty string and a surplus one is
  // dropped, so both lists keep the same length.
  tip->SetTable({"Type", "Address", "Value"}, {"int[4]", "0x20000000"});
  EXPECT_EQ(tip->GetValues(), (QStringList{"int[4]", "0x20000000", ""}));
  tip->SetTable({"Type"}, {"int", "dropped"});
  EXPECT_EQ(tip->GetValues(), QStringList{"int"});
  tip->SetTable({"Type", "Address", "Value"}, {"int[4]", "0x20000000"});

  tip->ShowAt(QPoint(100, 100), 0);
  tip->OnShowTimerTimeout();
  // The width rests on the widest name, the widest value and one 'W', or on the title when that is
  // wider. With a line spacing of 16 the expected height is 1 + 23 + 51 = 75: the title line plus
  // 7, then three rows plus 3.
  const QFontMetrics fm(Util_GetFont(FONT_APP));
  const int ls = fm.lineSpacing();
  const int names = qMax(qMax(fm.horizontalAdvance("Type"), fm.horizontalAdvance("Address")),
                         fm.horizontalAdvance("Value"));
  const int values = qMax(fm.horizontalAdvance("int[4]"), fm.horizontalAdvance("0x20000000"));
  const int table = fm.horizontalAdvance('W') + names + values;
  EXPECT_EQ(tip->sizeHint(),
            QSize(12 + qMax(table, fm.boundingRect("buffer").width()), 1 + (ls + 7) + (3 * ls + 3)));
  EXPECT_EQ(tip->size(), tip->sizeHint());
  EXPECT_TRUE(tip->isVisible());

  // The painting shows the text on the tooltip background.
  const QImage image = tip->grab().toImage();
  const QRgb background = QApplication::palette().color(QPalette::ToolTipBase).rgb();
  int other = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      other += (image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
  EXPECT_GT(other, 20);

  tip->Clear();
  EXPECT_EQ(tip->sizeHint(), QSize(-1, -1));
}

TEST_F(ToolTipTest, ShowRequests) {
  // Switched off by the preference.
  ASSERT_EQ(SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_TOOLTIPS), 0), 0);
  tip->ShowAt(QPoint(100, 100), 300);
  EXPECT_FALSE(tip->IsShowPending());
  EXPECT_FALSE(tip->GetShowTimer()->isActive());
  ASSERT_EQ(SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_TOOLTIPS), 1), 0);

  // Repeated requests within the delay: one timer start, the last position wins.
  tip->SetTitle(QStringLiteral("t"));
  tip->ShowAt(QPoint(100, 100), 300);
  EXPECT_EQ(tip->GetShowTimer()->interval(), 300);
  EXPECT_TRUE(tip->GetShowTimer()->isActive());
  EXPECT_TRUE(tip->GetWatchdogTimer()->isActive());
  // Both later calls ask for 50 ms. The unchanged id and the interval of 300 together show that
  // they replaced the position but left the running timer alone.
  const int timerId = tip->GetShowTimer()->timerId();
  tip->ShowAt(QPoint(150, 120), 50);
  tip->ShowAt(QPoint(160, 130), 50);
  EXPECT_EQ(tip->GetShowTimer()->timerId(), timerId) << "not restarted";
  EXPECT_EQ(tip->GetShowTimer()->interval(), 300);
  tip->OnShowTimerTimeout();
  EXPECT_EQ(tip->GetLastPos(), QPoint(160, 130));
  EXPECT_TRUE(tip->isVisible());
  EXPECT_FALSE(tip->IsShowPending());

  // Moves of up to 2 pixels from the last position are ignored, 3 are not.
  tip->GetShowTimer()->stop();
  for (const QPoint d : {QPoint(1, 0), QPoint(2, -2), QPoint(-2, 1)}) {
    tip->ShowAt(QPoint(160, 130) + d, 10);
    EXPECT_FALSE(tip->IsShowPending()) << d.x() << "," << d.y();
  }
  tip->ShowAt(QPoint(163, 130), 10);
  EXPECT_TRUE(tip->IsShowPending());
  EXPECT_EQ(tip->GetShowTimer()->interval(), 200) << "visible: moved after 200 ms";

  // Dismiss: a hide at once; a second Dismiss while it is pending does nothing.
  tip->Dismiss();
  EXPECT_TRUE(tip->IsHidePending());
  EXPECT_EQ(tip->GetShowTimer()->interval(), 0);
  // With the timer stopped here, a second Dismiss that started it again would show up as an active
  // timer.
  tip->GetShowTimer()->stop();
  tip->Dismiss();
  EXPECT_FALSE(tip->GetShowTimer()->isActive());
  // The hide has taken the place of the show requested for (163, 130), so this timeout hides the
  // tooltip instead of moving it.
  tip->OnShowTimerTimeout();
  EXPECT_FALSE(tip->isVisible());
  EXPECT_FALSE(tip->GetWatchdogTimer()->isActive());
  EXPECT_EQ(tip->GetTitle(), QString());
}

TEST_F(ToolTipTest, WatchdogHidesOnceTheMouseLeftTheApplication) {
  tip->SetTitle(QStringLiteral("t"));
  tip->ShowAt(QPoint(100, 100), 0);
  tip->OnShowTimerTimeout();
  ASSERT_TRUE(tip->isVisible());
  tip->OnWatchdogTimerTimeout();  // no window of the application under the mouse
  // The watchdog leaves the hiding to the show timer's slot: it files a request, which the next
  // timeout carries out.
  EXPECT_TRUE(tip->IsHidePending());
  tip->OnShowTimerTimeout();
  EXPECT_FALSE(tip->isVisible());
}

TEST_F(ToolTipTest, PlacementFlipsAtTheRightAndBottomEdges) {
  const QSize size(200, 60);
  struct CASE {
    const char* name;
    QRect screen;
    QPoint cursor;
    QPoint placed;
  };
  // The usual place is the cursor plus (12, 17), and the two axes flip independently. At x 1800
  // the right edge would be 1800 + 12 + 200 = 2012, beyond 1920, so x becomes 1800 - 212 = 1588; a
  // bottom flip subtracts the height alone. Touching the edge still fits: 1708 + 212 = 1920 stays,
  // 1709 flips. A flipped place is not pulled back onto the screen: 150 - 212 gives -62.
  const CASE cases[] = {
      {"middle", {0, 0, 1920, 1080}, {500, 400}, {512, 417}},
      {"top-left corner: not moved", {0, 0, 1920, 1080}, {0, 0}, {12, 17}},
      {"right edge", {0, 0, 1920, 1080}, {1800, 400}, {1800 - 200 - 12, 417}},
      {"bottom edge", {0, 0, 1920, 1080}, {500, 1050}, {512, 1050 - 60}},
      {"bottom-right corner", {0, 0, 1920, 1080}, {1900, 1070}, {1900 - 212, 1070 - 60}},
      {"exactly fits", {0, 0, 1920, 1080}, {1920 - 212, 1080 - 77}, {1920 - 200, 1080 - 60}},
      {"one past the right", {0, 0, 1920, 1080}, {1920 - 211, 400}, {1920 - 211 - 212, 417}},
      {"second screen right of the first", {1920, 0, 1280, 1024}, {3100, 100}, {3100 - 212, 117}},
      {"second screen, its left part", {1920, 0, 1280, 1024}, {1925, 1000}, {1937, 1000 - 60}},
      {"screen above the primary", {0, -768, 1024, 768}, {1000, -10}, {1000 - 212, -10 - 60}},
      {"small screen: flipped past the left edge", {0, 0, 320, 240}, {150, 100}, {150 - 212, 117}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CToolTip::PlaceAt(c.cursor, size, c.screen), c.placed);
  }
  // End to end on the screen under the cursor.
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect g = screen->geometry();
  tip->SetTitle(QStringLiteral("Corner"));
  tip->SetText(QStringLiteral("Near the bottom right."));
  // Five pixels inside the corner there is no room on either axis, so both flips happen;
  // unflipped, the tooltip would start right of and below the cursor.
  const QPoint corner = g.bottomRight() - QPoint(5, 5);
  tip->ShowAt(corner, 0);
  tip->OnShowTimerTimeout();
  EXPECT_EQ(tip->pos(), CToolTip::PlaceAt(corner, tip->size(), g));
  EXPECT_LT(tip->pos().x(), corner.x());
  EXPECT_LT(tip->pos().y(), corner.y());
}

TEST_F(ToolTipTest, FitsOnScreenLeavesRoomBesideThePosition) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QFontMetrics fm(Util_GetFont(FONT_APP));
  // The room is the space from x to the right edge less 24 widths of 'x'. For an area 1920 wide
  // starting at 0 and an 'x' of 7 pixels it is 1920 - 480 - 168 = 1272.
  const int spare = 24 * fm.horizontalAdvance('x');
  const int x = area.left() + area.width() / 4;  // more room to the right
  const int room = area.left() + area.width() - x - spare;
  // The loop stops at the longest row of zeros still narrower than the room. One more zero might
  // fill it exactly, so the failing case adds two.
  QString text;
  while (fm.horizontalAdvance(text + QLatin1Char('0')) < room) text += QLatin1Char('0');
  EXPECT_TRUE(tip->FitsOnScreen(QPoint(x, 10), text));
  EXPECT_FALSE(tip->FitsOnScreen(QPoint(x, 10), text + QStringLiteral("00")));
}
