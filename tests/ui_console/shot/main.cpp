// The console on screen: one line per message class, grabbed under Xvfb with its pixels sampled in each
// line's row; once without and once with time stamps, and after the error colour changed.
//
//   console_shot [--screenshot FILE]      (exit status 1 when a sample is wrong)
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <iterator>

#include "ui/theme/theme.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/console/console_window.h"

namespace {

int g_failures = 0;

void Check(bool ok, const QString& what) {
  std::printf("%s  %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
  if (!ok) ++g_failures;
}

QString Hex(QRgb c) { return QString::number(c & 0xFFFFFFu, 16).rightJustified(6, QLatin1Char('0')); }

bool Holds(const QImage& image, const QRect& rect, QRgb color) {
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) == (color & 0xFFFFFFu)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  QString shotPath;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--screenshot") shotPath = QString::fromLocal8Bit(argv[i + 1]);

  CConsoleWindow* console = CConsoleWindow::GetInstance();
  console->SetClock([] { return qint64(5123456000); });
  console->resize(700, 400);
  console->show();
  if (!QTest::qWaitForWindowExposed(console, 120000)) {
    std::printf("FAIL  the window is not exposed\n");
    return 1;
  }
  const int classes[] = {-1, 3, 12, 13, 14, 15, 16, 41, -5};
  const QString ink = QString(8, QChar(0x2588));  // full blocks: whole pixels in the line's colour
  // The viewer highlights its cursor's line, the first: the classes follow it.
  CConsoleWindow::PostText(QStringLiteral("the cursor's line"), -1);
  for (int c : classes) CConsoleWindow::PostText(ink + QStringLiteral(" class %1").arg(c), c);
  QCoreApplication::processEvents();

  CTextViewer* viewer = console->GetViewer();
  const int h = viewer->GetLineHeight();
  auto colorOf = [](int c) {
    return c >= 0 && c <= 40 ? Util_GetThemeColor(c).rgb() : QColor(Qt::black).rgb();
  };
  auto sample = [&](const char* pass, int expectedLeft) {
    const QImage image = viewer->GetCanvas()->grab().toImage();
    if (!shotPath.isEmpty())
      image.save(QString(shotPath).replace(QLatin1String(".png"),
                                           QLatin1String("_%1.png").arg(QLatin1String(pass))));
    for (int i = 0; i < int(std::size(classes)); ++i) {
      const QRgb color = colorOf(classes[i]);
      const int y = (i + 1) * h + h / 2;
      // The blocks start where the line's text starts: in its colour there, not just before.
      const QRgb inside = image.pixel(expectedLeft + 3, y), before = image.pixel(expectedLeft - 2, y);
      Check((inside & 0xFFFFFFu) == (color & 0xFFFFFFu) && (before & 0xFFFFFFu) != (color & 0xFFFFFFu),
            QStringLiteral("%1: class %2 in %3 from x=%4 (found %5, before it %6)")
                .arg(QLatin1String(pass))
                .arg(classes[i])
                .arg(Hex(color))
                .arg(expectedLeft)
                .arg(Hex(inside), Hex(before)));
    }
  };
  const int margin = viewer->GetLeftOffset();
  sample("plain", margin);

  console->GetShowTimestampsAction()->setChecked(true);
  console->OnActionShowTimestampsTriggered();
  QCoreApplication::processEvents();
  const int prefix =
      QFontMetrics(Util_GetFont(FONT_APP_MONO)).horizontalAdvance(QStringLiteral("5.123 456 "));
  sample("timestamps", margin + prefix);

  // A changed error colour paints new error lines only.
  const QRgb oldError = Util_GetThemeColor(COLOR_LOGGING_ERROR).rgb();
  const QColor newError(200, 0, 200);
  Util_SetThemeColor(COLOR_LOGGING_ERROR, newError, false);
  CConsoleWindow::PostText(ink + QStringLiteral(" a new error"), 14);
  QCoreApplication::processEvents();
  const QImage image = viewer->GetCanvas()->grab().toImage();
  if (!shotPath.isEmpty()) image.save(shotPath);
  const int oldRow = 5, newRow = int(std::size(classes)) + 1;
  Check(Holds(image, QRect(0, oldRow * h, image.width(), h), oldError) &&
            !Holds(image, QRect(0, oldRow * h, image.width(), h), newError.rgb()),
        QStringLiteral("the older error line keeps %1").arg(Hex(oldError)));
  Check(Holds(image, QRect(0, newRow * h, image.width(), h), newError.rgb()),
        QStringLiteral("the new error line in %1").arg(Hex(newError.rgb())));
  delete console;
  return g_failures ? 1 : 0;
}
