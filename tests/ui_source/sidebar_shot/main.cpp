// The side bar on screen: the thirteen icon kinds, one per row (breakpoint-column icons on rows 0 to 8, the
// markers on rows 9 to 12), at the row heights 12, 15 and 20. Each row is sampled where the centre of its
// scaled icon is drawn (its opaque pixel nearest the centre) and compared with that pixel of the icon; the
// empty row below keeps the column's colour.
//
//   side_bar_shot [--screenshot FILE]      (under Xvfb; exit status 1 when a sample is wrong)
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/source/side_bar.h"

namespace {

int g_failures = 0;

QString Hex(QRgb c) { return QString::number(c & 0xFFFFFFu, 16).rightJustified(6, QLatin1Char('0')); }

int HalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// A pixel drawn over an opaque background.
QRgb Over(QRgb pixel, QRgb background) {
  const int a = qAlpha(pixel);
  const auto mix = [a](int p, int b) { return (p * a + b * (255 - a) + 127) / 255; };
  return qRgb(mix(qRed(pixel), qRed(background)), mix(qGreen(pixel), qGreen(background)),
              mix(qBlue(pixel), qBlue(background)));
}

// Equal within the rounding of premultiplied painting.
void Sample(const QImage& image, QPoint at, QRgb want, int height, int row) {
  const QRgb got = image.pixel(at);
  const bool ok = std::abs(qRed(got) - qRed(want)) <= 3 && std::abs(qGreen(got) - qGreen(want)) <= 3 &&
                  std::abs(qBlue(got) - qBlue(want)) <= 3;
  std::printf("%s  height %d row %d at (%d, %d): %s, want %s\n", ok ? "ok  " : "FAIL", height, row, at.x(),
              at.y(), qPrintable(Hex(got)), qPrintable(Hex(want)));
  if (!ok) ++g_failures;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  QString shotPath;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--screenshot") shotPath = QString::fromLocal8Bit(argv[i + 1]);
  for (int role = 0; role < COLOR_ROLE_COUNT; ++role) Util_ResetThemeColor(role);

  const int heights[] = {12, 15, 20};
  QWidget host;
  auto* layout = new QHBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  QList<CSideBar*> bars;
  QList<int> rows, icons, markers;
  for (int r = 0; r < 13; ++r) {
    rows << r;
    icons << (r < 9 ? r + 1 : 0);
    markers << (r < 9 ? 0 : r + 1);
  }
  for (int h : heights) {
    auto* bar = new CSideBar(&host);
    bar->m_rowHeight = h;
    bar->LoadIcons();
    bar->UpdateIconSizes(h - 5);
    bar->SetRowIcons(rows, icons, markers);
    bar->setFixedHeight(15 * h);
    layout->addWidget(bar, 0, Qt::AlignTop);
    bars << bar;
  }
  host.show();
  if (!QTest::qWaitForWindowExposed(&host, 120000)) {
    std::printf("FAIL  the window is not exposed\n");
    return 1;
  }
  QCoreApplication::processEvents();

  for (int b = 0; b < bars.size(); ++b) {
    CSideBar* bar = bars[b];
    const int h = heights[b];
    const QImage image = bar->grab().toImage();
    const QRgb column = Util_GetBaseWindowMixColor().rgb();
    for (int r = 0; r < 13; ++r) {
      const int kind = r + 1;
      const QImage icon = bar->GetScaledIcon(kind).toImage().convertToFormat(QImage::Format_ARGB32);
      const int square = kind >= SBI_PLAY ? h * 8 / 5 : h;
      const QPoint origin(HalfUp((square - icon.width()) / 2.0),
                          r * h + HalfUp((square - icon.height()) / 2.0));
      // The most opaque pixel of the icon nearest its centre, over the icon column's colour.
      QPoint centre(0, 0);
      int bestAlpha = -1, best = 1 << 30;
      for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
          const int a = qAlpha(icon.pixel(x, y));
          const int d = (2 * x - icon.width()) * (2 * x - icon.width()) +
                        (2 * y - icon.height()) * (2 * y - icon.height());
          if (a > bestAlpha || (a == bestAlpha && d < best)) {
            bestAlpha = a;
            best = d;
            centre = QPoint(x, y);
          }
        }
      Sample(image, origin + centre, Over(icon.pixel(centre), column), h, r);
    }
    // Below the last icon only the icon column's colour.
    Sample(image, QPoint(h / 2, 14 * h + h / 2), Util_GetBaseWindowMixColor().rgb(), h, 14);
  }
  if (!shotPath.isEmpty()) {
    host.grab().save(shotPath);
    std::printf("screenshot %s\n", qPrintable(shotPath));
  }
  std::printf("%s\n", g_failures ? "FAILED" : "PASSED");
  return g_failures ? 1 : 0;
}
