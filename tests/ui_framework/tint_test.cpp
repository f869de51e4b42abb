// The program-counter arrows tinted by their colour roles, checked against the rule computed in Python.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "test_app.h"
#include "ui/theme/theme.h"

namespace {

// Ends with a slash, so an icon's file name is appended to it directly. The same joined path is
// also handed to the Python check, so both sides tint the same source file.
const QString kBuilt = QStringLiteral(CORVANE_ICON_BUILD_DIR "/Icons/");

// Binary PPM of the colour channels as stored (not premultiplied).
bool WritePpm(const QImage& image, const QString& path) {
  // ARGB32 stores colour channels unmultiplied, so a half-transparent pixel is written with its
  // full tint colour. Alpha itself has no place in the file and is compared separately by the
  // test.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QByteArray data = QStringLiteral("P6\n%1 %2\n255\n").arg(argb.width()).arg(argb.height()).toLatin1();
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb p = argb.pixel(x, y);
      data += char(qRed(p));
      data += char(qGreen(p));
      data += char(qBlue(p));
    }
  QFile f(path);
  // A short write counts as failure. QFile closes, and so flushes, when it goes out of scope,
  // which puts the whole file on disk before the script reads it.
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// QImage equality also compares the pixel format, so both sides are converted to one format first.
// Premultiplying also zeroes the colour of fully transparent pixels, which then cannot cause a
// difference.
QImage Premultiplied(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
QImage Premultiplied(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

TEST(ThemeTint, ArrowsFollowTheirRoleAndMatchTheRule) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Each case pairs a role with the icon variant that role tints: the active roles go with variant
  // 1, the inactive one with variant 0.
  struct Case {
    const char* name;
    int role;
    int variant;
    QColor color;
  } cases[] = {
      {"arrow-pc.png", COLOR_PC_ACTIVE, 1, QColor(0x20, 0xC0, 0x40)},
      {"arrow-pc.png", COLOR_PC_INACTIVE, 0, QColor(0xC0, 0x50, 0xE0)},
      {"arrow-pc-yellow.png", COLOR_CALL_SITE_ACTIVE, 1, QColor(0xFF, 0xD0, 0x00)},
      {"arrow-pc-12.png", COLOR_PC_ACTIVE, 1, QColor(0x10, 0x40, 0xF0)},
  };
  // Role colours persist from one case to the next. The last case recolours the role of the first,
  // from 0x20C040 to 0x1040F0, this time checked on another icon.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name);
    const QImage source(kBuilt + name);
    ASSERT_FALSE(source.isNull());
    // Without this call the later one could find nothing cached, and the test would pass even if a
    // colour change left old pixmaps in place.
    Util_GetPixmap(name, c.variant);  // cached with the old tint first
    Util_SetThemeColor(c.role, c.color, false);
    const QPixmap pixmap = Util_GetPixmap(name, c.variant);

    const QImage tinted = Util_TintImage(source, c.color);
    EXPECT_EQ(Premultiplied(pixmap), Premultiplied(tinted));
    // The alpha of every pixel is the source's.
    const QImage argbSource = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
      for (int x = 0; x < source.width(); ++x)
        ASSERT_EQ(qAlpha(tinted.pixel(x, y)), qAlpha(argbSource.pixel(x, y))) << x << "," << y;

    // The first two cases share an icon name and so the same file; the second overwrites it only
    // after the first has been checked.
    const QString ppm = dir.filePath(name + QStringLiteral(".ppm"));
    ASSERT_TRUE(WritePpm(tinted, ppm));
    QString output;
    // QColor::name() passes the tint as text such as #20c040. The script's output is printed only
    // when its exit code is not 0.
    EXPECT_EQ(RunPythonCheck(QStringLiteral("tint_check.py"), {kBuilt + name, c.color.name(), ppm}, &output),
              0)
        << output.toStdString();
  }
}

TEST(ThemeTint, OtherVariantAndIconKeepTheirTint) {
  const QString name = QStringLiteral("arrow-pc-yellow-12.png");
  const QImage source(kBuilt + name);
  // Both roles get known colours before anything is fetched, so the expected tints below do not
  // depend on what an earlier test set.
  Util_SetThemeColor(COLOR_CALL_SITE_INACTIVE, QColor(0x80, 0x80, 0xF0), false);
  Util_SetThemeColor(COLOR_CALL_SITE_ACTIVE, QColor(0xF0, 0x80, 0x80), false);
  const QIcon icon = Util_GetIcon(name);  // made from variant 1 once
  const QImage inactive = Premultiplied(Util_GetPixmap(name, 0));
  Util_SetThemeColor(COLOR_CALL_SITE_ACTIVE, QColor(0x00, 0xA0, 0x00), false);
  // Only the active variant follows; the inactive one is still the old tint.
  EXPECT_EQ(Premultiplied(Util_GetPixmap(name, 1)),
            Premultiplied(Util_TintImage(source, QColor(0x00, 0xA0, 0x00))));
  EXPECT_EQ(Premultiplied(Util_GetPixmap(name, 0)), inactive);
  // The icon was taken before the active role turned green, so it still shows the older colour
  // 0xF08080 although the pixmap of variant 1 has followed the role.
  EXPECT_EQ(Premultiplied(icon.pixmap(12, 12).toImage()),
            Premultiplied(Util_TintImage(source, QColor(0xF0, 0x80, 0x80))));
  // An equal cache key means the second request returned the same icon data instead of building a
  // new icon with the new tint.
  EXPECT_EQ(Util_GetIcon(name).cacheKey(), icon.cacheKey());
}
