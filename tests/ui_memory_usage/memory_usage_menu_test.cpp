// Where the memory usage window's context menu opens: from the keyboard over the visible part of the
// selection, from the mouse where the mouse is.
#include <gtest/gtest.h>

#include <QContextMenuEvent>

#include "ui/widgets/tooltip.h"

#include "tests/ui_memory_usage/memory_usage_fixture.h"

using namespace memusage_test;

namespace {

using MemoryUsageMenu = WindowTest;

TEST_F(MemoryUsageMenu, KeyboardMenuOpensAtTheCentreOfTheSelectionsVisiblePart) {
  Add(0, 0x08000000, 0x10000, "FLASH");
  Add(0, 0x20000000, 0x10000, "RAM");
  Finish();
  FitAll();
  MEMMAP_REGION ram;
  ASSERT_EQ(MemMap_GetRegion(0, 1, &ram), 0);
  window->SetSelection(&ram);
  // The top end of RAM in view: the region reaches far below the drawing area.
  ASSERT_EQ(window->ShowRegion(0x2000F000, 0x100), 0);
  Settle();
  ASSERT_EQ(window->ShowRegion(0x2000F000, 0x100), 0);
  const QRectF area(L().DrawArea);
  const QRectF whole = PixelRect(0, 1);
  ASSERT_FALSE(area.contains(whole.center())) << "the selection must lie partly outside the view";
  const QRectF visible = whole.intersected(area);
  ASSERT_FALSE(visible.isEmpty());

  const QPoint inside(5, 5);
  QContextMenuEvent keys(QContextMenuEvent::Keyboard, inside, Canvas()->mapToGlobal(inside));
  const QPoint at = window->GetContextMenuPos(&keys);
  const QPoint expected = Canvas()->mapTo(window, visible.center().toPoint());
  EXPECT_NEAR(at.x(), expected.x(), 1);
  EXPECT_NEAR(at.y(), expected.y(), 1);

  // From the mouse, and from the keyboard without a selection: where the event says.
  const QPoint mouse(40, 60);
  QContextMenuEvent click(QContextMenuEvent::Mouse, mouse, window->mapToGlobal(mouse));
  EXPECT_EQ(window->GetContextMenuPos(&click), mouse);
  window->UnselectAll();
  QContextMenuEvent keysNoSelection(QContextMenuEvent::Keyboard, mouse, window->mapToGlobal(mouse));
  EXPECT_EQ(window->GetContextMenuPos(&keysNoSelection), mouse);
}

}  // namespace

namespace {

// What the tooltip shows for the place under the mouse: a region's line, a run's table, or nothing.
TEST_F(MemoryUsageMenu, ToolTipOfThePlaceUnderTheMouse) {
  Add(0, 0x08000000, 0x10000, "FLASH");
  Add(0, 0x20000000, 0x100, "STACK");
  Finish();
  FitAll();
  CToolTip* tip = CToolTip::GetInstance();
  tip->Clear();
  window->ShowToolTipAt(PixelRect(0, 0).center().toPoint());
  EXPECT_EQ(tip->GetTitle(), "FLASH: 08000000, 65.5k Byte");
  EXPECT_TRUE(tip->GetNames().isEmpty());
  // Left of every lane nothing is hit: the tooltip goes.
  window->ShowToolTipAt(QPoint(0, PixelRect(0, 0).center().toPoint().y()));
  EXPECT_FALSE(tip->isVisible());
}

}  // namespace
