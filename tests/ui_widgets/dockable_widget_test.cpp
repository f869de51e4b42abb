#include "ui/widgets/dockable_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "test_app.h"

namespace {

// A parent of 400 x 300 with a 100 x 50 overlay; mouse events carry the global positions a drag would.
class DockableWidgetTest : public ::testing::Test {
 protected:
  DockableWidgetTest() : overlay(&parent) {
    parent.resize(400, 300);
    overlay.resize(100, 50);
    // Hidden widgets get their resize events only when shown.
    parent.show();
    overlay.GetShowTimer()->stop();
    overlay.MoveTo(QPoint(50, 50));
  }

  void Mouse(QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&overlay, &event);
  }
  // Presses at a point of the overlay and drags it by delta.
  void Drag(QPoint delta, QPoint local = QPoint(10, 10)) {
    const QPoint start(1000, 1000);
    Mouse(QEvent::MouseButtonPress, local, start, Qt::LeftButton);
    Mouse(QEvent::MouseMove, local + delta, start + delta, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, local + delta, start + delta, Qt::NoButton);
  }

  QWidget parent;
  CDockableWidget overlay;
};

TEST_F(DockableWidgetTest, DraggingSnapsToEdgesAndSetsAnchors) {
  struct Case {
    QPoint target;  // where the drag would put the top-left corner
    QPoint placed;
    U32 anchors;
  } cases[] = {
      {{5, 5}, {0, 0}, 0},  // within 6 pixels of the left and top edges: flush
      {{7, 7}, {7, 7}, 0},  // just outside the snap distance: stays
      {{6, 6}, {0, 0}, 0},  //
      {{295, 100}, {300, 100}, CDockableWidget::ANCHOR_RIGHT},  // right edge within 5 pixels: flush
      {{294, 100}, {294, 100}, CDockableWidget::ANCHOR_RIGHT},  // 6 pixels away: stays, right half
      {{100, 245}, {100, 250}, CDockableWidget::ANCHOR_BOTTOM},
      {{500, 500}, {300, 250}, CDockableWidget::ANCHOR_RIGHT | CDockableWidget::ANCHOR_BOTTOM},
      {{-40, -40}, {0, 0}, 0},      // dragged out at the top left
      {{140, 120}, {140, 120}, 0},  // the centre counts as the left and upper half
      {{160, 140}, {160, 140}, CDockableWidget::ANCHOR_RIGHT | CDockableWidget::ANCHOR_BOTTOM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target.x() << "," << c.target.y());
    overlay.MoveTo(QPoint(50, 50));
    Drag(c.target - overlay.pos());
    EXPECT_EQ(overlay.pos(), c.placed);
    EXPECT_EQ(overlay.GetAnchorFlags(), c.anchors);
    EXPECT_EQ(overlay.GetEdgeDistances(), QPoint(400 - 100 - c.placed.x(), 300 - 50 - c.placed.y()));
  }
}

TEST_F(DockableWidgetTest, ParentResizeKeepsTheAnchoredDistances) {
  struct Case {
    QPoint placed;
    QSize parentSize;
    QPoint expected;
  } cases[] = {
      {{300, 250}, {600, 400}, {500, 350}},  // flush bottom right stays flush when growing
      {{300, 250}, {350, 280}, {250, 230}},  // and when shrinking
      {{280, 100}, {500, 300}, {380, 100}},  // right half: keeps 20 pixels to the right edge
      {{20, 30}, {800, 600}, {20, 30}},      // left and top: keeps x and y
      {{150, 30}, {200, 300}, {100, 30}},    // left half, parent shrinks past its right edge
      {{150, 30}, {60, 300}, {0, 30}},       // parent narrower than the overlay: never negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.placed.x() << "," << c.placed.y());
    parent.resize(400, 300);
    overlay.MoveTo(c.placed);
    ASSERT_EQ(overlay.pos(), c.placed);
    parent.resize(c.parentSize);
    EXPECT_EQ(overlay.pos(), c.expected);
  }
}

TEST_F(DockableWidgetTest, PressOnAButtonDoesNotDrag) {
  auto* layout = new QVBoxLayout(&overlay);
  layout->setContentsMargins(20, 20, 20, 20);
  auto* button = new QPushButton(QStringLiteral("x"), &overlay);
  layout->addWidget(button);
  button->show();
  overlay.resize(100, 80);
  overlay.MoveTo(QPoint(50, 50));
  layout->activate();
  const QPoint onButton = button->geometry().center();
  Drag(QPoint(60, 40), onButton);
  EXPECT_EQ(overlay.pos(), QPoint(50, 50));
  Drag(QPoint(60, 40), QPoint(2, 2));  // the margin is not a control
  EXPECT_EQ(overlay.pos(), QPoint(110, 90));
}

TEST(DockableWidget, FirstShowingOfTheParentMovesToTheTopRightOnce) {
  QWidget parent;
  parent.resize(400, 300);
  CDockableWidget overlay(&parent);
  overlay.resize(100, 50);
  EXPECT_EQ(overlay.GetPendingPosition(), QPoint(10000, -10000));
  parent.show();
  ASSERT_TRUE(overlay.GetShowTimer()->isActive());
  EXPECT_EQ(overlay.GetShowTimer()->interval(), 250);
  overlay.GetShowTimer()->stop();
  overlay.OnShowAndDelay();  // what the timer runs
  EXPECT_EQ(overlay.pos(), QPoint(300, 0));
  EXPECT_EQ(overlay.GetPendingPosition(), QPoint(-1, -1));

  overlay.MoveTo(QPoint(40, 40));
  parent.hide();
  parent.show();
  EXPECT_FALSE(overlay.GetShowTimer()->isActive());
  EXPECT_EQ(overlay.pos(), QPoint(40, 40));
}

TEST_F(DockableWidgetTest, OwnResizeSnapsAgain) {
  overlay.MoveTo(QPoint(250, 100));
  overlay.resize(146, 50);  // would come within 4 pixels of the right edge
  EXPECT_EQ(overlay.pos(), QPoint(254, 100));
}

}  // namespace
