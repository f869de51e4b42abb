// Answers the modal dialogs a test opens: a timer looks for the active modal widget, hands it to the
// test's function (which reads it, ticks boxes, types, and closes it or not) and stops once it has handled
// as many dialogs as asked for. Nothing waits on the clock: the timer runs inside the dialog's own loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

class CModalDriver : public QObject {
 public:
  // handle is called once per dialog that comes up; it must close it (or leave it for the next tick when
  // it returns false).
  explicit CModalDriver(std::function<bool(QDialog*)> handle, int dialogs = 1)
      : m_handle(std::move(handle)), m_left(dialogs) {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || dialog == m_last || !dialog->isVisible()) return;
      if (!m_handle(dialog)) return;
      m_last = dialog;
      ++handled;
      if (--m_left == 0) m_timer.stop();
    });
    m_timer.start(1);
  }
  int handled = 0;

 private:
  std::function<bool(QDialog*)> m_handle;
  int m_left;
  QPointer<QDialog> m_last;
  QTimer m_timer;
};
