// The application object every test of this directory shares, and small helpers for driving widgets.
#pragma once

#include <QFont>
#include <QPoint>
#include <Qt>

class QWidget;

// A fixed monospace font, so that pixel positions of columns are the same on every machine.
QFont TestMonoFont(int pointSize = 10);
void SendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void SendMouse(QWidget* target, int type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void SendWheel(QWidget* target, QPoint angleDelta);
// Runs posted events and timers that are due, without waiting.
void ProcessEvents();
