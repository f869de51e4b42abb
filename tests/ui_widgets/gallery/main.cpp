// The widget gallery: a window with the text viewer over 200,000 coloured lines, scrolled to the middle,
// with a drag selection; tool bars; the status bar. With --screenshot FILE it checks itself once shown:
// the window grabbed from the screen is not blank and shows the selection colour, the selection copied
// with Ctrl+C and read back from the X clipboard (xclip) equals the slice cut from the generated lines,
// and the status bar fed every millisecond for a second repaints its progress bar at most once per 50 ms.
// Exit code 0 when every check passes.
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "ui/theme/theme.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/status_bar.h"
#include "ui/widgets/text_viewer.h"
#include "ui/widgets/tool_bar.h"

namespace {

const int kLines = 200000;
const int kFirstLine = 100000;
const QColor kSelection(0x1E, 0x90, 0xFF);

const char* const kWords[] = {"halt", "step", "read", "write", "reset", "trace", "break", "resume"};

// The generated lines, the one source for the viewer's store and for the expected copy.
QString LineText(int i) {
  return QStringLiteral("%1  0x%2  %3  value=%4")
      .arg(i, 6, 10, QLatin1Char('0'))
      .arg(uint(i) * 4u + 0x08000000u, 8, 16, QLatin1Char('0'))
      .arg(QLatin1String(kWords[i % 8]), -6)
      .arg((i * 7919) % 100000);
}

QList<CFormattedTextLine::TextFormat_t> LineFormats(int i) {
  return {{0, 6, QColor(0x80, 0x80, 0x80)},
          {8, 10, QColor(0x00, 0x70, 0x00)},
          {20, 6, i % 3 == 0 ? QColor(0xC0, 0x00, 0x00) : QColor(0x00, 0x00, 0xC0)}};
}

void Pump(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <typename F>
bool WaitFor(F condition, int ms) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class PaintCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

void Mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Reads the X clipboard with xclip while this process keeps answering the selection requests.
bool ReadXClipboard(QString* text) {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"),
              {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  if (!xclip.waitForStarted(5000)) return false;
  if (!WaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 120000)) {
    xclip.kill();
    return false;
  }
  *text = QString::fromUtf8(xclip.readAllStandardOutput());
  return xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0;
}

struct Checks {
  int failures = 0;
  void Expect(bool ok, const QString& what) {
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    if (!ok) ++failures;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString screenshot;
  for (int i = 1; i + 1 < argc; ++i)
    if (QLatin1String(argv[i]) == QLatin1String("--screenshot"))
      screenshot = QString::fromLocal8Bit(argv[i + 1]);

  QMainWindow window;
  window.setObjectName(QStringLiteral("MainWindow"));
  window.setWindowTitle(QStringLiteral("Widget gallery"));
  for (const char* title : {"File", "View", "Debug"}) {
    auto* bar = new CToolBar(&window);
    bar->setObjectName(QStringLiteral("toolBar") + QLatin1String(title));
    bar->setWindowTitle(QLatin1String(title));
    bar->addAction(Util_GetIcon(QStringLiteral("document-copy.png")), QStringLiteral("Copy"));
    bar->addAction(Util_GetIcon(QStringLiteral("wand.png")), QStringLiteral("Wizard"));
    window.addToolBar(bar);
  }

  CTextViewerStore store;
  for (int i = 0; i < kLines; ++i) store.Append(new CFormattedTextLine(LineText(i), LineFormats(i)));
  auto* viewer = new CTextViewer(&window);
  QPalette pal = viewer->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Highlight, kSelection);
    pal.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  viewer->setPalette(pal);
  viewer->SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 11));
  viewer->SetStore(&store);
  window.setCentralWidget(viewer);

  CStatusBar* statusBar = CStatusBar::GetInstance();
  window.setStatusBar(statusBar);
  statusBar->SetConnectionInfo(QStringLiteral("Connected: simulated probe"));
  statusBar->SetActiveWindowStatus(QStringLiteral("Ln %1  Ch 1").arg(kFirstLine + 1));

  window.resize(1200, 800);
  window.move(20, 20);
  window.show();
  QApplication::setActiveWindow(&window);
  viewer->GetCanvas()->setFocus();
  viewer->UpdateScrollBars();
  viewer->GetScrollBarY()->setValue(kFirstLine * viewer->GetLineHeight());

  if (screenshot.isEmpty()) return app.exec();

  Checks checks;
  checks.Expect(WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 120000),
                QStringLiteral("window exposed"));
  Pump(300);
  viewer->UpdateScrollBars();
  viewer->GetScrollBarY()->setValue(kFirstLine * viewer->GetLineHeight());
  checks.Expect(viewer->GetFirstVisibleLine() == kFirstLine,
                QStringLiteral("scrolled to line %1").arg(kFirstLine));

  // Drag from column 8 of the fourth visible row to column 20 of the tenth.
  const int lh = viewer->GetLineHeight();
  const QFontMetrics fm(viewer->font());
  const int fromLine = kFirstLine + 3, toLine = kFirstLine + 9, fromColumn = 8, toColumn = 20;
  const QPoint from(fm.horizontalAdvance(LineText(fromLine).left(fromColumn)), 3 * lh + lh / 2);
  const QPoint to(fm.horizontalAdvance(LineText(toLine).left(toColumn)), 9 * lh + lh / 2);
  QWidget* canvas = viewer->GetCanvas();
  Mouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  Mouse(canvas, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  Mouse(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  Mouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  Pump(300);

  QString expected = LineText(fromLine).mid(fromColumn);
  for (int line = fromLine + 1; line < toLine; ++line) expected += QLatin1Char('\n') + LineText(line);
  expected += QLatin1Char('\n') + LineText(toLine).left(toColumn);

  // The picture, from the screen.
  const QRect frame = window.frameGeometry();
  const QImage image =
      window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  checks.Expect(!image.isNull() && image.save(screenshot),
                QStringLiteral("screenshot saved to %1").arg(screenshot));
  QSet<QRgb> colours;
  int selectionPixels = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y) | 0xFF000000u;
      colours.insert(p);
      if (p == kSelection.rgb()) ++selectionPixels;
    }
  checks.Expect(colours.size() > 20, QStringLiteral("screenshot not blank: %1 colours").arg(colours.size()));
  checks.Expect(selectionPixels > 5 * lh * 20,
                QStringLiteral("selection colour present: %1 pixels").arg(selectionPixels));

  // Copy and read back.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(canvas, &press);
  QString copied;
  const bool viaXclip = ReadXClipboard(&copied);
  if (!viaXclip) copied = QApplication::clipboard()->text();
  checks.Expect(copied == expected,
                QStringLiteral("copied selection (%1, %2 characters) equals the slice")
                    .arg(viaXclip ? QStringLiteral("xclip") : QStringLiteral("clipboard API"))
                    .arg(copied.size()));
  if (copied != expected)
    std::printf("expected:\n%s\ncopied:\n%s\n", qPrintable(expected), qPrintable(copied));

  // The status bar fed every millisecond for a second.
  PaintCounter counter;
  statusBar->StartProgress(0, 1000, false);
  Pump(200);
  statusBar->GetProgressBar()->installEventFilter(&counter);
  QElapsedTimer clock;
  clock.start();
  QTimer feed;
  feed.setTimerType(Qt::PreciseTimer);
  int calls = 0;
  QObject::connect(&feed, &QTimer::timeout, [&] {
    statusBar->SetProgressValue(int(clock.elapsed()));
    ++calls;
  });
  feed.start(1);
  Pump(1000);
  feed.stop();
  const qint64 elapsed = clock.elapsed();
  Pump(120);
  statusBar->EndProgress();
  // At most one repaint per timer period of 50 ms (a coarse timer may fire up to 5 % early).
  checks.Expect(counter.count >= 1 && counter.count <= elapsed / 47 + 2,
                QStringLiteral("status bar: %1 calls in %2 ms, %3 progress-bar repaints")
                    .arg(calls)
                    .arg(elapsed)
                    .arg(counter.count));
  return checks.failures == 0 ? 0 : 1;
}
