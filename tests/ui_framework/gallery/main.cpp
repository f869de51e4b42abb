// The theme gallery: grouped numbers, colour swatches, tree expanders and every icon and logo of the
// resources in one window. With --screenshot FILE it grabs the window from the screen once it is shown,
// saves the picture and exits with 1 when any part of it came out blank.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cstdio>

#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

// Pixels per icon cell, four cells to a row. paintEvent and IconRects each compute positions from
// these two numbers, so a change to one formula has to be made in the other, or the blank check
// looks beside the icons.
const int kCell = 190, kRow = 28;

struct IconEntry {
  QString name;
  int variant;
  // The white icons are made for highlighted title bars and buttons, so they are shown on that colour.
  bool OnHighlight() const { return name.contains(QLatin1String("-white")); }
};

QColor HighlightTile() { return QGuiApplication::palette().color(QPalette::Highlight); }

QList<IconEntry> AllIcons() {
  // Has to run before the listings below, because a resource folder that is not registered lists
  // no files and the gallery would come up without icons.
  Util_GetPixmap(QStringLiteral("wand.png"));  // registers the resources
  QList<IconEntry> icons;
  for (const char* folder : {":/Resources/Icons", ":/Resources/Logos"}) {
    const QStringList names = QDir(QLatin1String(folder)).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
      icons.append({name, 1});
      // These names get a second entry right after the first, so variants 1 and 0 are drawn and
      // checked side by side.
      if (name.startsWith(QLatin1String("arrow-pc"))) icons.append({name, 0});
    }
  }
  return icons;
}

class Gallery : public QWidget {
 public:
  Gallery() : m_icons(AllIcons()) {
    setWindowTitle(QStringLiteral("Theme gallery"));
    // The row count is rounded up so that a last row with fewer than four icons still fits: 9
    // icons give (9 + 3) / 4 = 3 rows and a height of 150 + 84 + 10 = 244.
    setFixedSize(4 * kCell + 20, IconTop() + ((int(m_icons.size()) + 3) / 4) * kRow + 10);
  }
  int IconTop() const { return 150; }
  // Where each icon is drawn, for the blank check.
  QList<QRect> IconRects() const {
    QList<QRect> rects;
    for (int i = 0; i < m_icons.size(); ++i) {
      const QPixmap p = Util_GetPixmap(m_icons[i].name, m_icons[i].variant);
      // Icon 5 is in column 1 of row 1, so it starts at x = 10 + 190 = 200 and y = 150 + 28 = 178.
      // A pixmap that failed to load has no size and gives an empty rectangle, which Screenshot
      // counts as blank.
      rects.append(QRect(QPoint(10 + (i % 4) * kCell, IconTop() + (i / 4) * kRow), p.size()));
    }
    return rects;
  }
  QList<IconEntry> Icons() const { return m_icons; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Screenshot takes this same colour as the background, so a pixel that differs from it counts
    // as drawn.
    painter.fillRect(rect(), Util_GetBaseColor());
    painter.setPen(Util_GetTextColor(true));
    painter.setFont(Util_GetCurrentFont(FONT_ITEM_VALUE));
    const int digit = Util_GetTextWidth(FONT_ITEM_VALUE, QStringLiteral("0"));
    const U64 numbers[] = {1234567ull, 1000ull, 10000000000000000ull};
    for (int i = 0; i < 3; ++i)
      Util_DrawGroupedNumber(numbers[i], &painter, QRect(10, 10 + i * 22, 200, 20), digit, i == 2);

    const QColor colors[] = {Util_GetThemeColor(COLOR_PC_ACTIVE), Util_GetThemeColor(COLOR_CALL_SITE_ACTIVE),
                             Util_GetThemeColor(COLOR_CHANGE_LEVEL_1_FG),
                             Util_GetThemeColor(COLOR_SYNTAX_KEYWORD)};
    for (int i = 0; i < 4; ++i) {
      painter.drawPixmap(450 + i * 20, 12, Util_CreateColorSquarePixmap(colors[i]));
      painter.drawPixmap(450 + i * 20, 34, Util_CreateColorTrianglePixmap(colors[i]));
      painter.drawPixmap(450 + i * 20, 56,
                         Util_CreateColorSwatchPixmap(colors[i], colors[(i + 1) % 4], 16, 16));
    }
    Util_DrawTreeExpander(QRect(450, 80, 9, 9), &painter, false);
    Util_DrawTreeExpander(QRect(470, 80, 9, 9), &painter, true);

    painter.setFont(Util_GetCurrentFont(FONT_ITEM_NAME));
    painter.drawText(10, IconTop() - 10, QStringLiteral("Icons and logos"));
    for (int i = 0; i < m_icons.size(); ++i) {
      const QPoint at(10 + (i % 4) * kCell, IconTop() + (i / 4) * kRow);
      const QPixmap pixmap = Util_GetPixmap(m_icons[i].name, m_icons[i].variant);
      // The tile goes down before the pixmap and reaches 2 pixels past it on each side.
      if (m_icons[i].OnHighlight())
        painter.fillRect(QRect(at, pixmap.size()).adjusted(-2, -2, 2, 2), HighlightTile());
      painter.drawPixmap(at, pixmap);
      QString label = m_icons[i].name;
      if (m_icons[i].name.startsWith(QLatin1String("arrow-pc")))
        label += m_icons[i].variant ? QStringLiteral(" (1)") : QStringLiteral(" (0)");
      // The label starts 36 pixels into the cell and is 150 wide, so it ends at 186 of 190.
      // Eliding in the middle keeps both the start of a long name and its ending.
      painter.drawText(QRect(at.x() + 36, at.y(), kCell - 40, 20), Qt::AlignVCenter | Qt::AlignLeft,
                       painter.fontMetrics().elidedText(label, Qt::ElideMiddle, kCell - 40));
    }
  }

 private:
  QList<IconEntry> m_icons;
};

// Stops at the first pixel whose colour differs from the background, ignoring alpha. Points
// outside the image are skipped, and an empty area returns false.
bool HasInk(const QImage& image, const QRect& area, QRgb background) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) return true;
  return false;
}

int Screenshot(Gallery& gallery, const QString& path) {
  gallery.move(0, 0);
  gallery.show();
  // Waits for the window to be on screen, with a limit, handling events meanwhile.
  QDeadlineTimer deadline(120000);
  // The window handle is null until the native window exists, so it is tested before it is asked
  // whether it is exposed.
  while (!gallery.windowHandle() || !gallery.windowHandle()->isExposed()) {
    if (deadline.hasExpired()) {
      std::fprintf(stderr, "the gallery window was never shown\n");
      return 1;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  // Paints at once instead of waiting for a scheduled update, so the grab below finds finished
  // content.
  gallery.repaint();
  QApplication::processEvents();
  const QImage shot =
      gallery.screen()->grabWindow(gallery.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  // Saved before the checks, so a failing run still leaves its picture to look at. A grab that
  // returned nothing ends here too, since a null image cannot be saved.
  if (!shot.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  // Counted instead of returned at the first problem, so one run names every blank part.
  int failures = 0;
  const QRgb background = Util_GetBaseColor().rgb();
  if (shot.size().isEmpty() || !HasInk(shot, QRect(10, 10, 440, 70), background)) {
    std::fprintf(stderr, "the numbers are blank\n");
    ++failures;
  }
  if (!HasInk(shot, QRect(450, 12, 80, 80), background)) {
    std::fprintf(stderr, "the swatches are blank\n");
    ++failures;
  }
  const QList<QRect> rects = gallery.IconRects();
  const QList<IconEntry> icons = gallery.Icons();
  for (int i = 0; i < rects.size(); ++i) {
    // A white icon is compared with its tile; against the window background the tile itself would
    // count as ink.
    const QRgb behind = icons[i].OnHighlight() ? HighlightTile().rgb() : background;
    if (rects[i].isEmpty() || !HasInk(shot, rects[i], behind)) {
      std::fprintf(stderr, "icon %s is blank\n", qPrintable(icons[i].name));
      ++failures;
    }
  }
  QSet<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  // Every second pixel in both directions is sampled. Fewer than 20 different colours means a
  // nearly flat picture.
  if (colours.size() < 20) {
    std::fprintf(stderr, "only %d colours on the screenshot\n", int(colours.size()));
    ++failures;
  }
  std::printf("%s: %dx%d, %d icons, %d colours\n", qPrintable(path), shot.width(), shot.height(),
              int(rects.size()), int(colours.size()));
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Util_SetFont(FONT_APP, Util_GetDefaultAppFont(), false);
  for (int role = 0; role < COLOR_ROLE_COUNT; ++role) Util_ResetThemeColor(role);
  Gallery gallery;
  const QStringList args = QApplication::arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--screenshot"));
  // Index 0 is the program itself, and a missing option gives -1. An option with no file name
  // after it opens the normal window.
  if (at > 0 && at + 1 < args.size()) return Screenshot(gallery, args[at + 1]);
  gallery.show();
  return QApplication::exec();
}
