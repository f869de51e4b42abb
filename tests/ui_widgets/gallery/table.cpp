// The virtual-row table on screen: 500,000,000 rows, of which only the visible ones are ever asked for,
// scrolled to the end with the End key, grabbed from the screen once painted, and checked: the picture is
// not blank, the paint asked for the last row's texts, and the last row's cells show text pixels (told
// apart from the row above, whose texts differ). With --screenshot FILE the grab is saved.
#include <QAbstractTableModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "tests/ui_widgets/screen_grab.h"
#include "ui/widgets/table_widget.h"

namespace {

constexpr int kRows = 500000000;

class CSampleModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : kRows;
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : 3;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return QVariant();
    minRow = std::min(minRow, index.row());
    maxRow = std::max(maxRow, index.row());
    if (index.row() == kRows - 1) ++lastRowAsked;
    switch (index.column()) {
      case 0:
        return QString::number(index.row());
      case 1:
        return QStringLiteral("%1 us").arg(qint64(index.row()) * 10);
      default:
        return QStringLiteral("0x%1").arg(0x20000000u + quint32(index.row() % 4096) * 4u, 8, 16,
                                          QLatin1Char('0'));
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    static const char* const titles[] = {"Index", "Time", "Address"};
    return QString::fromLatin1(titles[section]);
  }
  mutable int minRow = std::numeric_limits<int>::max();
  mutable int maxRow = -1;
  mutable int lastRowAsked = 0;
};

bool Check(bool ok, const char* what) {
  std::fprintf(ok ? stdout : stderr, "%s: %s\n", ok ? "ok" : "FAILED", what);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString screenshot = OptionValue(argc, argv, "--screenshot");

  CSampleModel model;
  CTableWidget table;
  table.setWindowTitle(QStringLiteral("Virtual-row table"));
  table.resize(700, 500);
  table.SetModel(&model);
  table.show();
  if (!WaitExposed(&table, 120000)) {
    std::fprintf(stderr, "FAILED: the table never came on screen\n");
    return 1;
  }
  // From here on only the rows at the end may be asked for.
  model.minRow = std::numeric_limits<int>::max();
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QCoreApplication::sendEvent(&table, &end);
  WaitFor([&] { return model.lastRowAsked > 0; }, 120000);
  // A few more rounds, so that the window system has the painted frame.
  QDeadlineTimer settle(300);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const QImage shot = GrabFromScreen(&table);
  if (!screenshot.isEmpty()) shot.save(screenshot);

  bool ok = true;
  ok &= Check(table.GetRowCount() == kRows, "the table holds 500,000,000 rows");
  ok &= Check(table.GetSelectedRow() == kRows - 1, "End selects the last row");
  ok &= Check(Colours(shot) > 8, "the picture is not blank");
  ok &= Check(model.lastRowAsked > 0, "the paint asked for the last row's texts");
  ok &= Check(model.minRow >= kRows - 1000, "only rows near the end were asked for");

  // The last row's cells hold text: dark pixels, and not the same pixels as the row above.
  // The grab starts at the window frame's corner; cells are in viewport coordinates.
  const QPoint frameOffset = table.geometry().topLeft() - table.frameGeometry().topLeft();
  const QPoint origin = table.GetViewport()->mapTo(&table, QPoint(0, 0)) + frameOffset;
  const I64 visibleRow = table.GetSelectedRow() - table.GetVerticalScrollBar()->value();
  bool textInLast = true;
  bool differs = false;
  for (int column = 0; column < 3; ++column) {
    const QRect cell = table.GetCellRect(static_cast<int>(visibleRow), column).translated(origin);
    const QRect above = cell.translated(0, -table.GetRowHeight());
    int dark = 0;
    for (int y = cell.top() + 1; y < cell.bottom(); ++y)
      for (int x = cell.left() + 1; x < cell.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        if (qGray(p) < 100 || qGray(p) > 200) ++dark;  // text, on the selection or on the base
        if (above.contains(x, y - table.GetRowHeight()) && shot.pixel(x, y - table.GetRowHeight()) != p)
          differs = true;
      }
    textInLast &= dark > 10;
  }
  ok &= Check(textInLast, "every cell of the last row shows text");
  ok &= Check(differs, "the last row differs from the row above");
  return ok ? 0 : 1;
}
