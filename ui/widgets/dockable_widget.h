// A child widget floating over its parent that the user drags anywhere inside it. It snaps to the parent's
// edges and, once placed in the parent's right or lower half, keeps its distance to that edge while the
// parent is resized. The first showing of the parent puts it into the top-right corner a moment later.
// GUI thread only.
#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include "foundation/types.h"

class CDockableWidget : public QWidget {
  Q_OBJECT

 public:
  // Anchor flags: keep the distance to the parent's right or bottom edge.
  static constexpr U32 ANCHOR_RIGHT = Qt::AlignRight;
  static constexpr U32 ANCHOR_BOTTOM = Qt::AlignBottom;
  static constexpr int SHOW_DELAY_MS = 250;

  explicit CDockableWidget(QWidget* parent);

  // Places the widget at a point in parent coordinates, snapping to edges within 6 pixels.
  void MoveTo(const QPoint& pos);

  U32 GetAnchorFlags() const { return m_AnchorFlags; }
  QPoint GetEdgeDistances() const { return m_EdgeDistances; }
  QPoint GetPendingPosition() const { return m_PendingPosition; }
  QTimer* GetShowTimer() { return &m_ShowTimer; }

 public slots:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void OnShowAndDelay();

 private:
  bool FilterOwnEvent(QEvent* event);
  void FollowParentResize();

  QTimer m_ShowTimer;
  bool m_PressOnControl = false;
  QPoint m_PendingPosition{10000, -10000};
  QPoint m_EdgeDistances{0, 0};
  QPoint m_PressPosition;
  QPoint m_PositionAtPress;
  U32 m_AnchorFlags = 0;
};
