// Paces the redraws of a window that shows live data: a change asks for a frame, and the frame comes at
// most once per refresh of the screen the window is on and no more often than the data itself comes, so
// that changes between two frames are drawn once. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "foundation/types.h"

class QWidget;

class CFramePacer : public QObject {
  Q_OBJECT
 public:
  // frame runs at each frame that was asked for; widget gives the screen (and the pacer's parent).
  CFramePacer(QWidget* widget, std::function<void()> frame);

  // Something changed: one frame follows, at the earliest moment the pace allows.
  void Request();
  // Drops a frame asked for and not yet run (the window drew everything itself).
  void Cancel();
  bool IsPending() const { return m_pending; }
  // The period at which the shown data changes (0: unknown); frames come no closer than it.
  void SetDataInterval(U32 ms) { m_dataMs = ms; }
  // The shortest time between two frames: the screen's frame, or the data's period when that is longer.
  U32 FrameIntervalMs() const;

  // When a frame asked for at now may run, the last frame having run at last (0: none yet).
  static U64 NextFrameAt(U64 now, U64 last, U32 intervalMs);
  // The frame of a screen of the refresh rate in Hz (a rate the platform does not know counts as 60).
  static U32 ScreenFrameMs(double refreshHz);

 private:
  void RunFrame();

  QPointer<QWidget> m_widget;
  std::function<void()> m_frame;
  QTimer m_timer;
  U64 m_last = 0;
  U32 m_dataMs = 0;
  bool m_pending = false;
};
