// The virtual-row table's paint: one full screen of rows deep inside a model of half a billion rows, whose
// cells are made on demand as the sampling models make them.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "ui/widgets/table_widget.h"

namespace {

void EnsureTableApp() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_widgets";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

class CSampleModel : public QAbstractTableModel {
 public:
  // Half a billion rows still fit an int, whose largest value is 2,147,483,647.
  int rowCount(const QModelIndex& = QModelIndex()) const override { return 500000000; }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 5; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return QVariant();
    // Widened to 64 bits before the arithmetic below: at the last row, row * 10 is 4,999,999,990,
    // which an int cannot hold.
    const qint64 row = index.row();
    switch (index.column()) {
      case 0:
        return QString::number(row);
      case 1:
        return QString::number(row * 10);
      case 2:
        // The address repeats every 4,096 rows, so it stays eight digits wide: row 400,000,000
        // leaves 1,024, times 4 is 0x1000, shown as 0x20001000.
        return QStringLiteral("0x%1").arg(0x20000000u + quint32(row % 4096) * 4u, 8, 16, QLatin1Char('0'));
      case 3:
        return QString::number(double(row % 1000) * 0.125, 'f', 3);
      default:
        return QString::number((row * 7919) % 100000);
    }
  }
  QVariant headerData(int section, Qt::Orientation, int role) const override {
    if (role == Qt::DisplayRole) return QStringLiteral("Column %1").arg(section);
    if (role == Qt::TextAlignmentRole && section > 0) return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
  }
};

// A 1920 x 1080 screen of rows, scrolled to row 400,000,000, rendered into an image.
void BM_TablePaintScreenAtRow400M(benchmark::State& state) {
  EnsureTableApp();
  CSampleModel model;
  CTableWidget table;
  table.resize(1920, 1080);
  table.SetModel(&model);
  table.SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
  table.show();
  // Delivers the show and resize events first, so that the scroll bar's range is worked out from
  // the final size. The range must be set before the value, because a Qt scroll bar clamps its
  // value to its range.
  QCoreApplication::processEvents();
  table.UpdateScrollBar();
  table.GetVerticalScrollBar()->setValue(400000000);
  // Ten rows below the top one, so the painted screen includes a selected row.
  table.SelectRow(400000010, false);
  QWidget* viewport = table.GetViewport();
  // Sized from the viewport once it is laid out, and allocated outside the loop so that only the
  // rendering is timed.
  QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    viewport->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["rows"] = double(table.GetVisibleRowCount());
}
BENCHMARK(BM_TablePaintScreenAtRow400M)->Unit(benchmark::kMillisecond);

}  // namespace
