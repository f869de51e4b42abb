// Pixmaps and icons by file name, cached for the process; the program-counter arrows tinted by role.
#include <QHash>
#include <QImage>
#include <QPair>
#include <cmath>

#include "ui/theme/theme.h"
#include "ui/theme/theme_internal.h"

// The icon set is compiled into the program as a resource of the resources library.
static void InitIconResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(corvane_icons);
    return true;
  }();
  (void)done;
}

namespace {

// Keyed by the name itself: a hash key alone lets two names share an entry.
QHash<QPair<QString, int>, QPixmap> g_pixmaps;
QHash<QString, QIcon> g_icons;

// The hue and saturation of colorsys.rgb_to_hsv in double precision, step by step as it computes them,
// so that the tint can be checked against it exactly.
void RgbToHueSat(double r, double g, double b, double* h, double* s) {
  const double maxc = std::max({r, g, b}), minc = std::min({r, g, b});
  if (minc == maxc) {
    *h = 0.0;
    *s = 0.0;
    return;
  }
  const double range = maxc - minc;
  *s = range / maxc;
  const double rc = (maxc - r) / range, gc = (maxc - g) / range, bc = (maxc - b) / range;
  double hue;
  if (r == maxc)
    hue = bc - gc;
  else if (g == maxc)
    hue = 2.0 + rc - bc;
  else
    hue = 4.0 + gc - rc;
  double m = std::fmod(hue / 6.0, 1.0);
  if (m < 0) m += 1.0;
  *h = m;
}

void HsvToRgb(double h, double s, double v, double* r, double* g, double* b) {
  if (s == 0.0) {
    *r = *g = *b = v;
    return;
  }
  int i = int(h * 6.0);
  const double f = h * 6.0 - i;
  const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
  switch (((i % 6) + 6) % 6) {
    case 0:
      *r = v, *g = t, *b = p;
      break;
    case 1:
      *r = q, *g = v, *b = p;
      break;
    case 2:
      *r = p, *g = v, *b = t;
      break;
    case 3:
      *r = p, *g = q, *b = v;
      break;
    case 4:
      *r = t, *g = p, *b = v;
      break;
    default:
      *r = v, *g = p, *b = q;
      break;
  }
}

int ToByte(double x) { return qBound(0, int(x * 255.0 + 0.5), 255); }

QColor TintOf(const QString& name, int variant) {
  if (name == QLatin1String("arrow-pc.png") || name == QLatin1String("arrow-pc-12.png"))
    return Util_GetPCArrowColor(variant != 0);
  if (name == QLatin1String("arrow-pc-yellow.png") || name == QLatin1String("arrow-pc-yellow-12.png"))
    return Util_GetCallSiteArrowColor(variant != 0);
  return QColor();
}

// As an image, so that the tint reads the colours the file holds rather than premultiplied ones.
QImage Load(const QString& name) {
  if (name.isEmpty()) return QImage();
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return QImage(name);
  QImage image(QStringLiteral(":/Resources/Icons/") + name);
  if (image.isNull()) image = QImage(QStringLiteral(":/Resources/Logos/") + name);
  return image;
}

}  // namespace

void Theme_DropPixmap(const QString& name, int variant) { g_pixmaps.remove(qMakePair(name, variant)); }

QImage Util_TintImage(const QImage& image, const QColor& tint) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  const QColor t = tint.toRgb();
  double hue = 0, sat = 0;
  RgbToHueSat(t.red() / 255.0, t.green() / 255.0, t.blue() / 255.0, &hue, &sat);
  const int saturation = qMin(255, int(ToByte(sat) * 1.05));
  for (int y = 0; y < out.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = line[x];
      const int value = qMin(255, int(std::max({qRed(p), qGreen(p), qBlue(p)}) * 1.15));
      double r, g, b;
      HsvToRgb(hue, saturation / 255.0, value / 255.0, &r, &g, &b);
      line[x] = qRgba(ToByte(r), ToByte(g), ToByte(b), qAlpha(p));
    }
  }
  return out;
}

QPixmap Util_GetPixmap(const QString& name, int variant) {
  InitIconResources();
  const QPair<QString, int> key = qMakePair(name, variant);
  auto it = g_pixmaps.constFind(key);
  if (it != g_pixmaps.constEnd()) return it.value();
  QImage image = Load(name);
  const QColor tint = TintOf(name, variant);
  if (!image.isNull() && tint.isValid()) image = Util_TintImage(image, tint);
  const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
  g_pixmaps.insert(key, pixmap);
  return pixmap;
}

QIcon Util_GetIcon(const QString& name) {
  auto it = g_icons.constFind(name);
  if (it != g_icons.constEnd()) return it.value();
  const QIcon icon(Util_GetPixmap(name, 1));
  g_icons.insert(name, icon);
  return icon;
}

QColor Util_GetPCArrowColor(bool active) {
  return Util_GetThemeColor(active ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE);
}

QColor Util_GetCallSiteArrowColor(bool active) {
  return Util_GetThemeColor(active ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE);
}

THEME_CACHE_STATS Util_GetThemeCacheStats() {
  return {int(g_pixmaps.size()), int(g_icons.size()), Theme_DefaultFontBuilds(), Theme_MetricsBuilds()};
}
