// The memory usage window's navigation through the events a user makes: zoom steps, Ctrl+wheel, clicks and
// drags on the canvas, keys, the inverted vertical scroll bar; ShowRegion's range; what a selection tells
// the other windows; the title and the horizontal scroll bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QWheelEvent>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "tests/ui_memory_usage/memory_usage_fixture.h"

using namespace memusage_test;

namespace {

class MemoryUsageNavigation : public WindowTest {
 protected:
  // Four top-level segments with gaps between them; RAM holds STACK.
  void FourSegments() {
    Add(0, 0x08000000, 0x10000, "FLASH");
    Add(0, 0x1FFF0000, 0x20000, "SRAM");
    Add(0, 0x2000F000, 0x1000, "STACK");
    Add(0, 0x40000000, 0x400, "PERIPH");
    Add(0, 0x60000000, 0x800, "EXT");
    Finish();
    FitAll();
  }
  void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), Canvas()->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(Canvas(), &e);
  }
  void Click(QPoint p, QPoint release) {
    Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);
  }
  void Drag(QPoint from, std::initializer_list<QPoint> path) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    QPoint last = from;
    for (QPoint p : path) {
      Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
      last = p;
    }
    dragStateBeforeRelease = window->GetDragState();
    Mouse(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
  }
  QPoint Center(U32 list, U32 index) { return PixelRect(list, index).center().toPoint(); }
  U64 Selected() { return window->HasSelection() ? window->GetSelection().First.Start : ~0ull; }
  // The layout offset of an address inside a segment.
  U64 OffsetOf(U32 index, U64 address) {
    MEMMAP_REGION r;
    EXPECT_EQ(MemMap_GetRegion(0, index, &r), 0);
    return r.DisplayPos + (address - r.Start);
  }
  int dragStateBeforeRelease = -1;
};

TEST_F(MemoryUsageNavigation, ZoomStepsFromTheSliderMinimumToItsMaximum) {
  FourSegments();
  QSlider* slider = window->GetZoomSlider();
  slider->setValue(0);
  EXPECT_DOUBLE_EQ(L().YScale, 0.01);  // 100 pixels per byte
  for (int i = 0; i < 20; ++i) window->Form().actionMemUsageZoomOut->trigger();
  EXPECT_EQ(slider->value(), 2147483640);
  window->Form().actionMemUsageZoomOut->trigger();
  EXPECT_EQ(slider->value(), 2147483647);
  window->Form().actionMemUsageZoomIn->trigger();
  EXPECT_EQ(slider->value(), 2147483647 - 107374182);
}

TEST_F(MemoryUsageNavigation, ZoomInKeepsASelectedRegionAtItsHeight) {
  FourSegments();
  Click(Center(0, 3), Center(0, 3));
  ASSERT_EQ(Selected(), 0x40000000u);
  // Space zooms to the selection, centred; zoom out from there, then in step by step.
  Canvas()->setFocus();
  QTest::keyClick(Canvas(), Qt::Key_Space);
  const double before = PixelRect(0, 3).center().y();
  EXPECT_NEAR(before, L().DrawArea.center().y(), 2);
  for (int i = 0; i < 4; ++i) {
    window->Form().actionMemUsageZoomIn->trigger();
    // The vertical scroll value counts whole bytes: below a byte per pixel it moves in steps of 1 / s pixels.
    EXPECT_NEAR(PixelRect(0, 3).center().y(), before, 1.5 + 1 / L().YScale) << i;
  }
  EXPECT_EQ(Selected(), 0x40000000u);
}

TEST_F(MemoryUsageNavigation, CtrlWheelKeepsTheAddressUnderTheMouseAndTheHorizontalPosition) {
  FourSegments();
  window->ShowRegion(0x1FFF8000, 0x1000);
  const QPoint at(Center(0, 1).x(), Canvas()->height() / 4);
  const U64 address = L().FromAxis(L().Inverse.map(QPointF(at)).y());
  const int slider = window->GetZoomSlider()->value();
  const int h = HBar()->value();
  for (int delta : {120, 120, -120}) {
    QWheelEvent wheel(QPointF(at), Canvas()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Canvas(), &wheel);
    const U64 now = L().FromAxis(L().Inverse.map(QPointF(at)).y());
    EXPECT_NEAR(double(now), double(address), 2 + 2 * L().YScale) << delta;
    EXPECT_EQ(HBar()->value(), h);
  }
  EXPECT_EQ(window->GetZoomSlider()->value(), slider - 107374182);
}

TEST_F(MemoryUsageNavigation, ShowRegionShowsFourTimesTheSizeBelowAndAbove) {
  FourSegments();
  ASSERT_EQ(window->ShowRegion(0x20000000, 0x100), 0);
  // Once the vertical bar that the zoom brings is laid out, the same request gives the same range.
  Settle();
  ASSERT_EQ(window->ShowRegion(0x20000000, 0x100), 0);
  const double s = L().YScale;
  EXPECT_NEAR(s, 0x800 / double(L().DrawArea.height()), s * 1e-6);
  // The view runs from 0x1FFFFC00 to 0x200003FF (one axis unit for the integer scroll value).
  EXPECT_NEAR(double(L().FromAxis(L().View.y())), double(OffsetOf(1, 0x1FFFFC00)), 2);
  EXPECT_NEAR(double(L().FromAxis(L().View.y() + L().View.height())), double(OffsetOf(1, 0x20000400)), 2);

  // Below four times its size the range starts at the first address.
  window->Clear();
  Add(0, 0, 0x100000, "FLASH");
  Finish();
  FitAll();
  ASSERT_EQ(window->ShowRegion(0x100, 0x100), 0);
  Settle();
  ASSERT_EQ(window->ShowRegion(0x100, 0x100), 0);
  EXPECT_EQ(L().View.y(), 0);
  EXPECT_NEAR(L().YScale, 0x900 / double(L().DrawArea.height()), 1e-6);

  EXPECT_EQ(window->ShowRegion(0x200000, 0x10), -1);  // above the highest region start
}

TEST_F(MemoryUsageNavigation, AClickSelectsOnceWithinTheDoubleClickTime) {
  FourSegments();
  I64 now = 1000000;
  window->Clock = [&now] { return now; };
  const QPoint flash = Center(0, 0), ext = Center(0, 4);
  const struct {
    QPoint press, release;
    I64 after;
    U64 selected;
  } steps[] = {
      {flash, flash + QPoint(3, 1), 1000, 0x08000000},  // 4 pixels: a click
      {ext, ext, 150, 0x08000000},                      // within 200 ms of the last click
      {ext, ext + QPoint(4, 3), 1000, 0x08000000},      // 7 pixels: no click
      {ext, ext, 1000, 0x60000000},
  };
  for (const auto& step : steps) {
    now += step.after;
    Click(step.press, step.release);
    EXPECT_EQ(Selected(), step.selected) << step.after;
  }
}

TEST_F(MemoryUsageNavigation, DragDownPansAndDragRightZoomsToTheRubberBand) {
  FourSegments();
  window->ShowRegion(0x1FFF8000, 0x4000);
  const QPoint p(Center(0, 1).x(), Canvas()->height() / 2);
  const double viewY = L().View.y(), s = L().YScale;
  const int slider = window->GetZoomSlider()->value();
  Drag(p, {p + QPoint(0, 20), p + QPoint(0, 40)});
  EXPECT_EQ(dragStateBeforeRelease, 1);
  EXPECT_NEAR(L().View.y() - viewY, 40 * s, 1 + s);  // the content follows the mouse down
  EXPECT_EQ(window->GetZoomSlider()->value(), slider);
  EXPECT_FALSE(window->HasSelection());

  const QPoint q(Center(0, 1).x() - 20, 100);
  const U64 top = L().FromAxis(L().Inverse.map(QPointF(q)).y());
  const U64 bottom = L().FromAxis(L().Inverse.map(QPointF(q + QPoint(40, 120))).y());
  Drag(q, {q + QPoint(40, 0), q + QPoint(40, 120)});
  EXPECT_EQ(dragStateBeforeRelease, 2);
  EXPECT_TRUE(window->GetRubberBandAnchor().isNull());
  EXPECT_NEAR(L().YScale, double(top - bottom + 1) / L().DrawArea.height(), L().YScale * 0.01);
  const double middle = (double(top) + double(bottom)) / 2;
  // Scroll values are whole pixels of the new scale.
  EXPECT_NEAR(double(L().FromAxis(L().View.center().y())), middle, 1 + 2 * L().YScale);
}

TEST_F(MemoryUsageNavigation, KeysMoveTheSelectionAndStopAtTheEnds) {
  FourSegments();
  window->GetZoomSlider()->setValue(CMemoryUsageLayout::SliderForScale(0x100 / 300.0));
  ASSERT_EQ(window->SelectRegion(REGION_TYPE_SEGMENT, 0x40000000), 0);
  Canvas()->setFocus();
  QTest::keyClick(Canvas(), Qt::Key_Up);
  EXPECT_EQ(Selected(), 0x60000000u);
  QTest::keyClick(Canvas(), Qt::Key_Up);
  EXPECT_EQ(Selected(), 0x60000000u);

  // Page Up at the scroll maximum selects the last top-level region; STACK is nested and never selected.
  ASSERT_EQ(window->SelectRegion(REGION_TYPE_SEGMENT, 0x08000000), 0);
  VBar()->setValue(VBar()->maximum());
  QTest::keyClick(Canvas(), Qt::Key_PageUp);
  EXPECT_EQ(Selected(), 0x60000000u);
  QTest::keyClick(Canvas(), Qt::Key_Down);
  QTest::keyClick(Canvas(), Qt::Key_Down);
  EXPECT_EQ(Selected(), 0x1FFF0000u);
  QTest::keyClick(Canvas(), Qt::Key_End);
  EXPECT_EQ(Selected(), 0x08000000u);
  QTest::keyClick(Canvas(), Qt::Key_Home);
  EXPECT_EQ(Selected(), 0x60000000u);
}

TEST_F(MemoryUsageNavigation, UpAtTheLastRegionCentresItsTopEdgeAndKeepsTheSelection) {
  // The symbols end below the segment, so that the view can centre the last symbol's top edge.
  Add(0, 0x0, 0x10000, "ALL");
  Add(2, 0x1000, 0x100);
  Add(2, 0x2000, 0x100);
  Finish();
  FitAll();
  window->SetScale(0x800 / double(L().DrawArea.height()));
  ASSERT_EQ(window->SelectRegion(REGION_TYPE_SYMBOL, 0x1000), 0);
  Canvas()->setFocus();
  QTest::keyClick(Canvas(), Qt::Key_Up);
  EXPECT_EQ(Selected(), 0x2000u);
  QTest::keyClick(Canvas(), Qt::Key_Up);
  EXPECT_EQ(Selected(), 0x2000u);
  const QRectF last = L().RegionRect(&window->GetSelection().First);
  EXPECT_NEAR(L().View.center().y(), last.y() + last.height(), 1 + L().YScale);
}

TEST_F(MemoryUsageNavigation, TheLowerArrowOfTheVerticalBarGoesToLowerAddresses) {
  FourSegments();
  window->ShowRegion(0x1FFF8000, 0x400);
  QScrollBar* bar = VBar();
  ASSERT_TRUE(bar->isVisible());
  const int value = bar->value();
  const double low = L().FromAxis(L().View.y());
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 4));
  EXPECT_EQ(bar->value(), value - bar->singleStep());
  EXPECT_LT(double(L().FromAxis(L().View.y())), low);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 4));
  EXPECT_EQ(bar->value(), value);
  // The action that goes to the top edge shows the highest addresses.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(bar->value(), bar->maximum());
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(MemoryUsageNavigation, TitleAndHorizontalScrollBar) {
  window->Update();
  EXPECT_EQ(L().Title(), QStringLiteral("Memory Usage  "));
  Add(0, 0, 0x100000, "FLASH_AND_A_NAME_THAT_MAKES_THE_LANE_WIDE");
  Finish();
  FitAll();
  EXPECT_EQ(window->GetWindowTitle(), QStringLiteral("Memory Usage  00000000-000FFFFF"));
  EXPECT_FALSE(HBar()->isVisibleTo(window));
  // Narrower than the lane: the horizontal bar appears.
  const int lane = L().LaneLeft(0) + L().NaturalWidths[0];
  dock->resize(lane / 2, 420);
  WaitFor([&] { return Canvas()->width() < lane; });
  ASSERT_LT(Canvas()->width(), lane);
  EXPECT_TRUE(HBar()->isVisibleTo(window));
}

TEST_F(MemoryUsageNavigation, APinchMovesTheSliderByAFifthOfItsRangePerUnitOfScale) {
  const int max = CMemoryUsageLayout::kSliderMax;
  EXPECT_EQ(window->PinchSliderValue(max / 2, 1.0), max / 2);
  EXPECT_EQ(window->PinchSliderValue(max / 2, 1.5), static_cast<int>(max / 2 - max / 5.0 * 0.5));
  EXPECT_EQ(window->PinchSliderValue(max / 2, 0.5), static_cast<int>(max / 2 + max / 5.0 * 0.5));
  EXPECT_EQ(window->PinchSliderValue(0, 3.0), 0);
  EXPECT_EQ(window->PinchSliderValue(max, 0.0), max);
}

// ---- what the selection tells the other windows -------------------------------------------------------

struct ADDR2LINE {
  U64 address;
  U32 line;
};

std::vector<ADDR2LINE> FunctionLines() {
  std::vector<ADDR2LINE> out;
  QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_memory_usage/expected/cm4_o0_regions.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QStringList w = in.readLine().split(QLatin1Char(' '));
    if (w.size() >= 3 && w[0] == QLatin1String("L"))
      out.push_back({w[1].toULongLong(nullptr, 0), w[2].toUInt()});
  }
  return out;
}

TEST_F(MemoryUsageNavigation, TheSelectionSetsTheShowCommandsAndTheSourceLine) {
  // The Show commands' actions belong to the main window; stand-ins live for the rest of the run, since the
  // command table keeps them.
  for (int id : {171, 173, 176, 185, 186, 187})
    if (!CmdTable_GetAction(id)) CmdTable_BindAction(id, new QAction(qApp));
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  window->Init();
  FitAll();
  QSignalSpy sources(window, &CWindow::SrcLocSelected);
  QSignalSpy instructions(window, &CWindow::InstSelected);

  // compute_run (0x65c, 652 bytes), as nm and readelf name it.
  ASSERT_EQ(window->SelectRegion(REGION_TYPE_SYMBOL, 0x65c), 0);
  EXPECT_EQ(CmdTable_GetActionArgs(171), (QStringList{QStringLiteral("0x65C"), QStringLiteral("0x28C")}));
  EXPECT_EQ(CmdTable_GetActionArgs(176), QStringList{QStringLiteral("0x65C")});
  for (int id : {173, 185, 186, 187})
    EXPECT_EQ(CmdTable_GetActionArgs(id), QStringList{QStringLiteral("compute_run")}) << id;

  const std::vector<ADDR2LINE> lines = FunctionLines();
  ASSERT_GT(lines.size(), 10u);
  // Zoomed in, so that no function shares a run of tiny regions (a run selects no single line).
  window->GetZoomSlider()->setValue(0);
  sources.clear();
  for (const ADDR2LINE& l : lines) {
    ASSERT_EQ(window->SelectRegion(REGION_TYPE_SYMBOL, l.address), 0) << l.address;
    ASSERT_FALSE(sources.isEmpty()) << l.address;
    EXPECT_EQ(sources.takeLast().at(0).value<CSrcLoc>().Line, l.line) << std::hex << l.address;
  }
  // A data object has no line: its address goes out instead.
  instructions.clear();
  ASSERT_EQ(window->SelectRegion(REGION_TYPE_SYMBOL, 0x200000b0), 0);
  ASSERT_FALSE(instructions.isEmpty());
  EXPECT_EQ(instructions.takeLast().at(0).value<U64>(), 0x200000b0u);
}

}  // namespace
