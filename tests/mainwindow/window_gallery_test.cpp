// The gallery of the debug windows on a real X server (xvfb_window_gallery.sh): the demo halted at its
// report task with a watch, each window shown in its dock and grabbed from the screen once drawn, checked
// not blank and written to CORVANE_SCREENSHOT_DIR as <window>.png. Without the X server it is skipped.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>

#include "mainwindow_test_support.h"
#include "target/device_event.h"
#include "ui/framework/model_view_window.h"

namespace {

// Counts the distinct colours among every second pixel of every second row, about a quarter of the
// image: 1200 by 900 gives 600 * 450 = 270000 samples. Alpha is forced to opaque, so pixels that
// differ only in alpha count as one colour. A null image has no rows and gives 0.
int Colours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y) | 0xFF000000u);
  return static_cast<int>(colours.size());
}

}  // namespace

TEST(WindowGallery, EveryWindowOfAHaltedDemoSession) {
  const QString shots = QString::fromLocal8Bit(qgetenv("CORVANE_SCREENSHOT_DIR"));
  // Checked before the main window is fetched, so a skipped run opens no window and starts no
  // session. An unset directory variable reads as an empty string and skips too.
  if (qgetenv("QT_QPA_PLATFORM") != "xcb" || shots.isEmpty()) GTEST_SKIP() << "needs the X server";
  QDir().mkpath(shots);
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  main->setGeometry(20, 40, 1200, 900);
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
  // The project has to be open before the console lines below, which name symbols of its program.
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("gallery.cvproj"), elf), elf));
  ConsoleLines(QStringLiteral("Break.Set(task_report)"));
  ConsoleLines(QStringLiteral("Debug.Start()"));
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; }));
  ConsoleLines(QStringLiteral("Watch.Add(\"demo_filtered\")"));

  // Only these windows must have rows before their picture counts. The names are compared as whole
  // strings with those of the loop below, so a changed spelling in one place silently drops the
  // row check.
  const QStringList filled = {QStringLiteral("Break & Tracepoints"), QStringLiteral("Call Stack"),
                              QStringLiteral("Global Data"),         QStringLiteral("Local Data"),
                              QStringLiteral("Registers 1"),         QStringLiteral("Watched Data 1"),
                              QStringLiteral("Functions"),           QStringLiteral("Source Files")};
  for (const char* name : {"Source",
                           "Break & Tracepoints",
                           "Call Stack",
                           "Disassembly",
                           "Global Data",
                           "Local Data",
                           "Memory 1",
                           "Registers 1",
                           "Terminal",
                           "Watched Data 1",
                           "Code Profile",
                           "Data Sampling",
                           "Instruction Trace",
                           "Power Sampling",
                           "Timeline",
                           "RTOS",
                           "Call Graph",
                           "Find Results",
                           "Functions",
                           "Memory Usage",
                           "Source Files",
                           "Console"}) {
    SCOPED_TRACE(name);
    ConsoleLines(QStringLiteral("Window.Show(\"%1\")").arg(QLatin1String(name)));
    CWindow* window = main->FindWindowByName(QLatin1String(name));
    ASSERT_NE(window, nullptr);
    // A docked window is grabbed with its dock's frame, any other by itself. The picture is read
    // from the screen, so the frame is raised to keep other tabs or docks from covering it.
    QWidget* frame = qobject_cast<QDockWidget*>(window->parentWidget()) ? window->parentWidget() : window;
    frame->raise();
    // Declared outside the wait so that the last grab remains for the failure message and the
    // saved file.
    QImage image;
    // Drawn: the window shows more than its background and frame.
    EXPECT_TRUE(WaitFor(
        [&] {
          QApplication::processEvents();
          const QRect r(frame->mapToGlobal(QPoint(0, 0)), frame->size());
          image = main->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
          // The table windows of a halted session have rows to show.
          auto* table = dynamic_cast<CModelViewWindow*>(window);
          // True at once for a window that is no table or is not in the list above.
          const bool rows = !table || !filled.contains(QLatin1String(name)) || table->GetRowCount(false) > 0;
          // At least 9 sampled colours are needed.
          return window->IsVisible() && rows && Colours(image) > 8;
        },
        30000))
        << Colours(image) << " colours";
    // "Break & Tracepoints" loses its '&', simplified() folds the two spaces left into one, and
    // the file becomes Break_Tracepoints.png. A window that failed the wait is still saved,
    // showing its last state.
    EXPECT_TRUE(image.save(shots + QLatin1Char('/') +
                           QString::fromLatin1(name).remove(u'&').simplified().replace(u' ', u'_') +
                           QStringLiteral(".png")));
  }
  ConsoleLines(QStringLiteral("Break.ClearAll()"));
  StopSessionIfConnected();
}
