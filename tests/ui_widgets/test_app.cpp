/*
 * Builds input events on the stack and delivers them with sendEvent, which returns only after the
 * target has handled them, so a test can check the result at once.
 */
#include "test_app.h"

#include "tests/support/gui_test_env.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

// Nothing reads the pointer; the variable exists so that its initializer makes the call before the
// tests run.
[[maybe_unused]] static testing::Environment* const g_gui = AddGuiTestEnvironment("test_ui_widgets");

QFont TestMonoFont(int pointSize) {
  QFont font(QStringLiteral("DejaVu Sans Mono"), pointSize);
  font.setStyleHint(QFont::Monospace);
  return font;
}

void SendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
  // The event carries no text, so a handler must go by the key code.
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

void SendMouse(QWidget* target, int type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers) {
  // pos is in the target's own coordinates; buttons is the state after the event, so releasing the
  // only held button passes Qt::NoButton.
  QMouseEvent event(QEvent::Type(type), QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons,
                    modifiers);
  QApplication::sendEvent(target, &event);
}

void SendWheel(QWidget* target, QPoint angleDelta) {
  const QPointF pos(target->width() / 2, target->height() / 2);
  // The pixel delta stays null, leaving angleDelta as the only scroll distance.
  QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

void ProcessEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}
