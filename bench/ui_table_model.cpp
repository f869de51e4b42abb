// The table model and its sort/filter proxy on 1,000,000 flat rows, each beside a bare Qt proxy over a
// bare Qt model that makes the same comparisons: sorting a numeric and a text column, evaluating a text
// filter, and re-filtering with the evaluated states.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <memory>
#include <vector>

#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/table_model.h"

namespace {

// Both models report this row count and Rows fills exactly as many entries, so the row index in
// CellData stays inside the vectors.
constexpr int kRows = 1000000;
const QString kFilter = QStringLiteral("*ab*");

// An application that already exists is kept. QApplication holds on to references to argc and
// argv, so both are static, and the object is left alive until the process ends.
void EnsureApp() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_table";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

struct Rows {
  std::vector<QString> Names;
  std::vector<int> Numbers;
  Rows() {
    // The fixed seed gives the same names and numbers on every run, so timings stay comparable.
    QRandomGenerator rng(1000000);
    Names.reserve(kRows);
    Numbers.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      QString name;
      // The upper bound is exclusive, so names have 4 to 11 letters.
      const int len = rng.bounded(4, 12);
      // Draws a letter from a to z and makes it a capital at k = 0, 3, 6 and 9: 0x61 becomes 0x41
      // there. The mixed case gives the case-insensitive comparison real work.
      for (int k = 0; k < len; ++k)
        name.append(QChar(static_cast<char16_t>(rng.bounded(0x61, 0x7B) - (k % 3 ? 0 : 32))));
      Names.push_back(name);
      Numbers.push_back(rng.bounded(-1000000, 1000000));
    }
  }
};

// The rows are built on the first call and shared from then on. Each benchmark calls this before
// its timed loop, so that generating them is not measured.
const Rows& Data() {
  static const Rows rows;
  return rows;
}

QVariant CellData(const QModelIndex& index, int role) {
  const Rows& d = Data();
  const size_t row = static_cast<size_t>(index.row());
  if (role == Qt::DisplayRole)
    return index.column() == 0 ? QVariant(d.Names[row]) : QVariant(QString::number(d.Numbers[row]));
  // The number itself goes to the sort, since as text "10" would come before "9". Column 0 has no
  // sort value and gets an invalid QVariant.
  if (role == ROLE_SORT_VALUE && index.column() == 1) return d.Numbers[row];
  return QVariant();
}

class FlatModel : public CTableModel {
 public:
  explicit FlatModel(QObject* view) : CTableModel(view) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // A flat table must report no children under a valid parent, or the tree view would find the
    // rows again below each row.
    return parent.isValid() ? 0 : kRows;
  }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole || role == ROLE_SORT_VALUE) return CellData(index, role);
    return CTableModel::data(index, role);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role == ROLE_COLUMN_FLAGS) return section == 0 ? COLUMN_TEXT : COLUMN_NUMERIC | COLUMN_DEC;
    return CTableModel::headerData(section, orientation, role);
  }
};

// Roles that CellData does not know yield an invalid QVariant here, where FlatModel passes them on
// to CTableModel.
class BareModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : kRows;
  }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
  QVariant data(const QModelIndex& index, int role) const override { return CellData(index, role); }
};

// The same comparisons and pattern test, without the framework's rules around them.
class BareProxy : public QSortFilterProxyModel {
 public:
  QString Pattern;
  void Refilter() { invalidateFilter(); }

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    if (left.column() == 0)
      return left.data().toString().compare(right.data().toString(), Qt::CaseInsensitive) < 0;
    return left.data(ROLE_SORT_VALUE).toLongLong() < right.data(ROLE_SORT_VALUE).toLongLong();
  }
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    // The sort benchmarks leave the pattern empty, so they order all the rows.
    if (Pattern.isEmpty()) return true;
    // Zero counts as a match too; only a negative result rejects the row.
    return CSortFilter::MatchPattern(sourceModel()->index(row, 0, parent).data().toString(), Pattern,
                                     nullptr) >= 0;
  }
};

class OurProxy : public CSortFilter {
 public:
  using CSortFilter::CSortFilter;
  // Makes Qt's protected invalidateFilter callable. It differs from CSortFilter's InvalidateFilter
  // by more than the capital: this one only runs the row test again.
  void Refilter() { invalidateFilter(); }
};

// The view is declared first because the model and the proxy take its address when they are built.
// Members are destroyed in reverse order, so the view also outlives both.
struct OurRig {
  QTreeView View;
  FlatModel Model{&View};
  OurProxy Proxy{&View, &Model};
  OurRig() {
    View.setSortingEnabled(true);
    Proxy.setSourceModel(&Model);
    View.setModel(&Proxy);
  }
};

// Wired in the same order as OurRig, with the same kind of view attached, so that the two differ
// only in model and proxy.
struct BareRig {
  QTreeView View;
  BareModel Model;
  BareProxy Proxy;
  BareRig() {
    View.setSortingEnabled(true);
    Proxy.setSourceModel(&Model);
    View.setModel(&Proxy);
  }
};

template <typename RIG>
void Sort(benchmark::State& state, int column) {
  // The application must exist before the rig, because a widget cannot be constructed without one.
  EnsureApp();
  Data();
  RIG rig;
  Qt::SortOrder order = Qt::AscendingOrder;
  for (auto _ : state) {
    // Alternating the order makes each pass a full sort, which Qt would skip for an unchanged request.
    order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    rig.Proxy.sort(column, order);
    benchmark::DoNotOptimize(rig.Proxy.index(0, 0));
  }
}

void BM_SortNumeric_CSortFilter(benchmark::State& state) { Sort<OurRig>(state, 1); }
void BM_SortNumeric_BareProxy(benchmark::State& state) { Sort<BareRig>(state, 1); }
void BM_SortText_CSortFilter(benchmark::State& state) { Sort<OurRig>(state, 0); }
void BM_SortText_BareProxy(benchmark::State& state) { Sort<BareRig>(state, 0); }

void BM_EvaluateTextFilter_CSortFilter(benchmark::State& state) {
  EnsureApp();
  Data();
  OurRig rig;
  // Column -1 puts the rows back in source order, so the timed passes filter without also sorting.
  rig.View.sortByColumn(-1, Qt::AscendingOrder);
  rig.Proxy.SetColumnFilter(0, kFilter);
  for (auto _ : state) {
    // Evaluates the filter anew in each pass, unlike BM_Refilter_CSortFilter, which does this once
    // before timing.
    rig.Proxy.InvalidateFilter();
    benchmark::DoNotOptimize(rig.Proxy.rowCount());
  }
}

void BM_EvaluateTextFilter_BareProxy(benchmark::State& state) {
  EnsureApp();
  Data();
  BareRig rig;
  rig.View.sortByColumn(-1, Qt::AscendingOrder);
  // Setting the pattern filters nothing by itself. The first timed Refilter drops the rows that do
  // not match, and the later passes test every row again with the same outcome.
  rig.Proxy.Pattern = kFilter;
  for (auto _ : state) {
    rig.Proxy.Refilter();
    benchmark::DoNotOptimize(rig.Proxy.rowCount());
  }
}

void BM_Refilter_CSortFilter(benchmark::State& state) {
  EnsureApp();
  Data();
  OurRig rig;
  rig.View.sortByColumn(-1, Qt::AscendingOrder);
  rig.Proxy.SetColumnFilter(0, kFilter);
  // The states must be evaluated before the loop, so that the timed Refilter calls only reuse
  // them.
  rig.Proxy.InvalidateFilter();
  for (auto _ : state) {
    rig.Proxy.Refilter();
    benchmark::DoNotOptimize(rig.Proxy.rowCount());
  }
}

// The bare proxy re-filters by testing the pattern again: the same pass as its evaluation.
void BM_Refilter_BareProxy(benchmark::State& state) { BM_EvaluateTextFilter_BareProxy(state); }

// An even, fixed count gives the sorts two descending and two ascending passes, starting with
// descending.
BENCHMARK(BM_SortNumeric_CSortFilter)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SortNumeric_BareProxy)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SortText_CSortFilter)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SortText_BareProxy)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_EvaluateTextFilter_CSortFilter)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_EvaluateTextFilter_BareProxy)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Refilter_CSortFilter)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Refilter_BareProxy)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
