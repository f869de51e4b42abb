// What the galleries run under Xvfb share: checks that print one line each, waits that serve events, and
// grabs of a window as the X server shows it, written out as PNG files on request.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "foundation/wait.h"

inline int g_failures = 0;

inline void Expect(bool ok, const QString& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
  if (!ok) ++g_failures;
}

// The value after option on the command line; empty when it is not given.
inline QString OptionValue(int argc, char** argv, const char* option) {
  QString value;
  for (int i = 1; i + 1 < argc; ++i)
    if (QLatin1String(argv[i]) == QLatin1String(option)) value = QString::fromLocal8Bit(argv[i + 1]);
  return value;
}

// The folder of --screenshots DIR, made if need be; empty when the grabs are not to be written.
inline QString ScreenshotDir(int argc, char** argv) {
  const QString dir = OptionValue(argc, argv, "--screenshots");
  if (!dir.isEmpty()) QDir().mkpath(dir);
  return dir;
}

inline int Colours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y) | 0xFF000000u);
  return int(colours.size());
}

template <typename F>
bool WaitFor(F condition, int ms) {
  return Wait_Until([&] { return condition() ? 1 : 0; }, ms, true) == WAIT_DONE;
}

inline bool WaitExposed(QWidget* widget, int ms = 120000) {
  return WaitFor([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }, ms);
}

// A main window at the screen's top left for the dialogs to open over, shown and on screen.
inline void ShowHostWindow(QMainWindow& window, const QString& title) {
  window.setWindowTitle(title);
  window.resize(1000, 700);
  window.move(10, 10);
  window.show();
  Expect(WaitExposed(&window), QStringLiteral("main window exposed"));
}

// The widget's frame, window decoration included.
inline QImage GrabFromScreen(QWidget* widget) {
  const QRect frame = widget->frameGeometry();
  return widget->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

// Grabs the widget once the screen shows it drawn (more than a few colours) and checks that; with a folder
// the grab is written there as name.png.
inline QImage GrabDrawn(QWidget* widget, const QString& name, const QString& dir) {
  QImage image;
  const bool drawn = WaitFor(
      [&] {
        QCoreApplication::processEvents();
        image = GrabFromScreen(widget);
        return Colours(image) > 16;
      },
      120000);
  Expect(drawn, name + QStringLiteral(": grabbed %1 x %2, %3 colours")
                           .arg(image.width())
                           .arg(image.height())
                           .arg(Colours(image)));
  if (!dir.isEmpty()) Expect(image.save(QDir(dir).filePath(name + ".png")), name + QStringLiteral(": saved"));
  return image;
}

// Runs open(), which shows a modal dialog; the dialog is grabbed once drawn, then check() reads it and
// closes it.
inline void GrabModal(const QString& name, const QString& dir, const std::function<void()>& open,
                      const std::function<void(QDialog*)>& check) {
  bool seen = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || seen || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) return;
    seen = true;
    driver.stop();
    GrabDrawn(dialog, name, dir);
    check(dialog);
  });
  driver.start(20);
  open();
  Expect(seen, name + QStringLiteral(": shown"));
}
