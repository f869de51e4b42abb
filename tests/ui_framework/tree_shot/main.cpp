// A tree view grabbed from the screen under Xvfb: expanders in the branch area, grid lines under the
// rows and change-level backgrounds, each checked at its pixel.

#include <QApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QScreen>
#include <QStandardItemModel>
#include <QThread>
#include <QWindow>

#include <cstdio>

#include "ui/framework/table_model.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"

namespace {

// Answers the background of every cell from its change level, as the table model does.
class LevelModel : public QStandardItemModel {
 public:
  using QStandardItemModel::QStandardItemModel;
  QVariant data(const QModelIndex& index, int role) const override {
    // The change level is read through index.data(), which enters this method again with another
    // role and falls through to the base class, so the recursion ends after one step.
    if (role == Qt::BackgroundRole) {
      // The background roles are consecutive: level 1 gives COLOR_CHANGE_LEVEL_1_BG itself and
      // level 3 the id two above it. A cell without a level reads as 0 and gets an invalid
      // QVariant, meaning no background of its own.
      const QColor colour =
          Util_GetThemeColor(COLOR_CHANGE_LEVEL_1_BG - 1 + index.data(ROLE_CHANGE_LEVEL).toInt());
      return index.data(ROLE_CHANGE_LEVEL).toInt() > 0 ? QVariant(colour) : QVariant();
    }
    return QStandardItemModel::data(index, role);
  }
};

// Allows each channel to differ by up to 8, so 0x99 (153) matches anything from 145 to 161. Alpha
// is ignored.
bool Near(QRgb a, QRgb b) {
  return qAbs(qRed(a) - qRed(b)) <= 8 && qAbs(qGreen(a) - qGreen(b)) <= 8 && qAbs(qBlue(a) - qBlue(b)) <= 8;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  // Index 0 is the program name, so a match must lie above it. A missing option, or one given last
  // without a value, falls back to tree_view.png.
  const qsizetype at = args.indexOf(QStringLiteral("--screenshot"));
  const QString path = at > 0 && at + 1 < args.size() ? args[at + 1] : QStringLiteral("tree_view.png");

  // Must come before painting: the expected colours are read back from the same theme later, so
  // both sides need the default values.
  for (int role = 0; role <= 40; ++role) Util_ResetThemeColor(role);
  CTreeView view(nullptr, false);
  auto* model = new LevelModel(0, 2, &view);
  for (int r = 0; r < 4; ++r) {
    auto* name = new QStandardItem(QStringLiteral("row %1").arg(r));
    auto* value = new QStandardItem(QStringLiteral("%1").arg(r * 11));
    // The row number doubles as the change level: row 0 has no background and rows 1 to 3 use
    // levels 1 to 3.
    name->setData(r, ROLE_CHANGE_LEVEL);
    value->setData(r, ROLE_CHANGE_LEVEL);
    if (r < 2)
      name->appendRow({new QStandardItem(QStringLiteral("child")), new QStandardItem(QStringLiteral("1"))});
    model->appendRow({name, value});
  }
  view.setModel(model);
  // Leaves row 0 collapsed and row 1 open, so the expander is checked in both states. The child
  // row pushes rows 2 and 3 down, which is why positions are later taken from visualRect().
  view.expand(model->index(1, 0));
  view.setColumnWidth(0, 120);
  view.resize(320, 200);
  view.move(0, 0);
  view.show();
  QDeadlineTimer deadline(120000);
  // The native window handle is null until the window has been created, so it is tested before
  // isExposed(). Events must be processed here or the expose would never arrive; after two minutes
  // the program gives up.
  while (!view.windowHandle() || !view.windowHandle()->isExposed()) {
    if (deadline.hasExpired()) {
      std::fprintf(stderr, "the view was never shown\n");
      return 1;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  // Paints immediately and then handles pending events, so the grab below does not catch a
  // half-drawn window.
  view.repaint();
  QApplication::processEvents();
  const QImage shot = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  // Saved before the checks, so the picture is there to look at even when one of them fails.
  if (!shot.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  int failures = 0;
  // Takes a point in viewport coordinates and maps it to the view, because the shot also covers
  // the header above the viewport. A point outside the shot counts as a failure and is printed as
  // 000000.
  auto expect = [&](const char* what, QPoint p, QRgb want) {
    const QPoint s = view.viewport()->mapTo(&view, p);
    if (!shot.valid(s) || !Near(shot.pixel(s), want)) {
      std::fprintf(stderr, "%s at %d,%d: %06x, expected %06x\n", what, s.x(), s.y(),
                   shot.valid(s) ? unsigned(shot.pixel(s) & 0xFFFFFF) : 0u, unsigned(want & 0xFFFFFF));
      ++failures;
    }
  };
  // Rows 0 and 1 have children: an expander box (grey border) in the branch area; row 2 has none.
  auto hasExpander = [&](int row) {
    // Searches the strip left of the row's first cell, which is the branch area, and stops at the
    // first pixel close to the border grey.
    const QRect cell = view.visualRect(model->index(row, 0));
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = 0; x < cell.left(); ++x) {
        const QPoint s = view.viewport()->mapTo(&view, QPoint(x, y));
        if (shot.valid(s) && Near(shot.pixel(s), qRgb(0x99, 0x99, 0x99))) return true;
      }
    return false;
  };
  for (int row : {0, 1, 3}) {
    const QModelIndex index = model->index(row, 0);
    if (hasExpander(row) != model->hasChildren(index)) {
      std::fprintf(stderr, "row %d: expander %s\n", row,
                   model->hasChildren(index) ? "missing" : "unexpected");
      ++failures;
    }
  }
  // Grid line along the bottom of the branch area and change-level backgrounds inside the cells.
  expect("grid line", QPoint(2, view.visualRect(model->index(2, 0)).bottom()),
         Util_GetThemeColor(COLOR_TABLE_GRID_LINES).rgb());
  // Row 0 is left out because level 0 has no colour. The sample lies 3 pixels in from the top
  // right corner, away from the cell's edges; row 2, for example, must show the colour of
  // COLOR_CHANGE_LEVEL_1_BG + 1.
  for (int row : {1, 2, 3}) {
    const QRect r = view.visualRect(model->index(row, 1));
    expect("change level", QPoint(r.right() - 3, r.top() + 3),
           Util_GetThemeColor(COLOR_CHANGE_LEVEL_1_BG - 1 + row).rgb());
  }
  // Failures are counted rather than ending the run, so one run reports every wrong pixel before
  // returning 1.
  return failures ? 1 : 0;
}
