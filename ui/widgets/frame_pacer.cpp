/*
 * Turns bursts of change reports into single callbacks. Request arms a single-shot timer for the
 * earliest allowed moment, and RunFrame runs the callback when it fires; m_pending links the two,
 * so further requests in between add nothing.
 */
#include "ui/widgets/frame_pacer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "foundation/clock.h"

CFramePacer::CFramePacer(QWidget* widget, std::function<void()> frame)
    : QObject(widget), m_widget(widget), m_frame(std::move(frame)) {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &CFramePacer::RunFrame);
}

U32 CFramePacer::ScreenFrameMs(double refreshHz) {
  // Written as a negated range test so that NaN falls back too. 60 Hz gives ceil(16.67) = 17 ms.
  if (!(refreshHz >= 1.0 && refreshHz <= 1000.0)) refreshHz = 60.0;
  return std::max<U32>(1, static_cast<U32>(std::ceil(1000.0 / refreshHz)));
}

U32 CFramePacer::FrameIntervalMs() const {
  QScreen* screen = m_widget ? m_widget->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return std::max(ScreenFrameMs(screen ? screen->refreshRate() : 0.0), m_dataMs);
}

U64 CFramePacer::NextFrameAt(U64 now, U64 last, U32 intervalMs) {
  // No frame yet, or a clock that went backwards: run at once.
  if (last == 0 || now < last) return now;
  return std::max(now, last + intervalMs);
}

void CFramePacer::Request() {
  if (m_pending) return;
  m_pending = true;
  const U64 now = Clock_Milliseconds();
  const U64 at = NextFrameAt(now, m_last, FrameIntervalMs());
  m_timer.start(static_cast<int>(std::min<U64>(at - now, 1000)));
}

void CFramePacer::Cancel() {
  m_pending = false;
  m_timer.stop();
}

void CFramePacer::RunFrame() {
  if (!m_pending) return;
  // Cleared before the callback, so that the callback can request the next frame.
  m_pending = false;
  m_last = Clock_Milliseconds();
  if (m_frame) m_frame();
}
