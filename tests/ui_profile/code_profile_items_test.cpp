// The code profile model as views see it: the model tester through builds, lazy loads, filters, a regroup
// and a reset; cell texts, bars, check states and sort keys; the counter reset's notification; the
// statistics range list.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QHeaderView>
#include <QSignalSpy>

#include "code_profile_test_support.h"
#include "foundation/conversions.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"

namespace {

using namespace code_profile_test;

// Item data role of the bar values. The result packs two bars into 64 bits, in hundredths of a
// percent: the covered or load bar in the upper half, the partial coverage bar in the lower. 50%
// covered with 25% partial reads (5000 << 32) | 2500.
constexpr int kBarRole = 61;

// The view deletes its model: the fixture lets go of it before the view goes.
struct ViewOwnsModel {
  // Declare the guard after the view: locals are destroyed in reverse order, so the release runs
  // first and the unique_ptr does not delete the model a second time. Being a reference, it
  // releases whichever model the fixture holds by then.
  std::unique_ptr<CCodeProfileDataModel>& model;
  ~ViewOwnsModel() { (void)model.release(); }
};

class CodeProfileTesterTest : public CodeProfileModelTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(CodeProfileTesterTest, TesterSilentThroughBuildLoadFiltersRegroupAndReset) {
  Open(GetParam());
  if (!opened) return;
  // Attached while the tree is still unbuilt, so the tester sees the signals of each change below.
  // In Fatal mode a broken model rule aborts the process, which is why the steps need few
  // expectations of their own.
  QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  // With true as the first argument, functions get a placeholder child instead of their lines, so
  // the loads below replace rows under the tester's eyes.
  model->Rebuild(true, true);
  ASSERT_GT(model->rowCount(), 1);
  // Expand a few functions the way the window does, then everything.
  for (int row = 0; row < std::min(model->rowCount(), 5); ++row)
    model->LoadChildren(model->index(row, 0), true);
  model->LoadAllChildren(QModelIndex());
  // The second argument is false to exclude and true to include; the third picks the set, 1 for
  // load and 2 for coverage. A refused filter returns a negative value.
  EXPECT_GE(CCodeProfileDataModel::AddFilter(QStringLiteral("main"), false, 1), 0);
  EXPECT_GE(CCodeProfileDataModel::AddFilter(QStringLiteral("*"), false, 2), 0);
  EXPECT_GE(CCodeProfileDataModel::AddFilter(QStringLiteral("*"), true, 2), 0);
  model->SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
  model->Rebuild(true, false);
  model->LoadAllChildren(QModelIndex());
  model->Clear();
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_FALSE(model->index(0, 0).isValid());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodeProfileTesterTest, ::testing::Values("demo_cm4.elf", "cm4_cpp.elf"));

// Searches the top level only and returns the first exact match in column 0. Without a match the
// index is invalid, so callers assert isValid() before they use it.
QModelIndex RowOf(CCodeProfileDataModel& m, const QString& filterText) {
  for (int row = 0; row < m.rowCount(); ++row)
    if (m.NodeOf(m.index(row, 0)).GetFilterText() == filterText) return m.index(row, 0);
  return QModelIndex();
}

TEST_F(CodeProfileModelTest, CellTextsOfCoverageRunCountAndExclusions) {
  Open("cm4_o0.elf");
  if (!opened) return;
  model->Rebuild(false, false);
  const QModelIndex main = RowOf(*model, QStringLiteral("main"));
  ASSERT_TRUE(main.isValid());
  CCodeProfileNode& node = model->NodeOf(main);
  struct ROW {
    const char* what;
    U32 lines, insts;
    U64 coveredLines, coveredInsts;
    float src, inst;
    const char* col1;
    const char* col2;
  };
  // The percentages are planted next to the counts, because the cells print the stored values. The
  // number is padded to the width of "100.0", hence the leading space in " 75.0%". Zero lines or
  // instructions give N/A.
  const ROW rows[] = {
      {"3 of 4 lines", 4, 8, 3, 2, 75.0f, 25.0f, " 75.0% (3/4)", " 25.0% (2/8)"},
      {"all covered", 1, 1000, 1, 1000, 100.0f, 100.0f, "100.0% (1/1)", "100.0% (1#000/1#000)"},
      {"no lines, no instructions", 0, 0, 0, 0, 0, 0, "  N/A", "N/A"},
  };
  for (const ROW& r : rows) {
    // Record 1 has the filters applied and is the one the cells show; record 0 holds the
    // unfiltered counts.
    CODE_PROFILE_STATS& s = node.Stats[1];
    s.LineCount = r.lines;
    s.InstCount = r.insts;
    s.CoveredLineCount = r.coveredLines;
    s.CoveredInstCount = r.coveredInsts;
    s.SrcCoverage = r.src;
    s.InstCoverage = r.inst;
    EXPECT_EQ(model->data(main.siblingAtColumn(1)).toString(), QLatin1String(r.col1)) << r.what;
    // "#" stands for the configured digit-group separator.
    const QString sep = Util_FormatUInt64Grouped(1000, true, false).mid(1, 1);
    EXPECT_EQ(model->data(main.siblingAtColumn(2)).toString(), QString::fromLatin1(r.col2).replace('#', sep))
        << r.what;
  }
  // The load is the node's share of the root's fetches.
  node.Stats[1].FetchCount = 1;
  // 1 of 8 fetches is 12.5%, printed with two decimals and padded to the width of "100.00%".
  model->GetRoot().Stats[1].FetchCount = 8;
  EXPECT_EQ(model->data(main.siblingAtColumn(5)).toString(), QStringLiteral(" 12.50%"));
  // 130 is Qt::AlignRight (2) plus Qt::AlignVCenter (128); 129 below is Qt::AlignLeft (1) plus the
  // same 128.
  EXPECT_EQ(model->data(main.siblingAtColumn(3), Qt::TextAlignmentRole).toUInt(), 130u);
  EXPECT_EQ(model->data(main.siblingAtColumn(5), Qt::TextAlignmentRole).toUInt(), 129u);
  // [Unaccounted] has no address: no run count.
  const QModelIndex unaccounted = model->index(model->rowCount() - 1, 3);
  EXPECT_EQ(model->NodeOf(unaccounted).Kind, U32(CPN_UNACCOUNTED));
  EXPECT_EQ(model->data(unaccounted).toString(), QStringLiteral("N/A"));

  // Set 2 is coverage alone: the coverage texts, check box and bar change, while the load column
  // stays checked. Adding a filter also recomputes the statistics, so the numbers planted above no
  // longer count.
  ASSERT_GE(CCodeProfileDataModel::AddFilter(QStringLiteral("main"), false, 2), 0);
  EXPECT_EQ(model->data(main.siblingAtColumn(1)).toString(), QString()) << "excluded from coverage";
  EXPECT_EQ(model->data(main.siblingAtColumn(2)).toString(), QString());
  EXPECT_EQ(model->data(main.siblingAtColumn(2), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  EXPECT_EQ(model->data(main.siblingAtColumn(5), Qt::CheckStateRole).toInt(), int(Qt::Checked));
  EXPECT_FALSE(model->data(main.siblingAtColumn(2), kBarRole).toULongLong() >> 32) << "no coverage bar";
  EXPECT_TRUE(model->flags(main.siblingAtColumn(2)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model->flags(main.siblingAtColumn(3)) & Qt::ItemIsUserCheckable);
  ASSERT_GE(CCodeProfileDataModel::AddFilter(QStringLiteral("main"), false, 1), 0);
  EXPECT_EQ(model->data(main.siblingAtColumn(5)).toString(), QString()) << "excluded from load";
}

TEST_F(CodeProfileModelTest, CheckStateOfAParentFollowsItsLeaves) {
  Open("cm4_o0.elf");
  if (!opened) return;
  // A complete build, because the test goes straight down to a line and an instruction without
  // loading children.
  model->Rebuild(false, false);
  const QModelIndex main = RowOf(*model, QStringLiteral("main"));
  ASSERT_TRUE(main.isValid());
  const QModelIndex line = model->index(0, 5, main);
  ASSERT_GT(model->rowCount(main), 0);
  // Children hang under column 0, so the line's index is moved there before it serves as a parent.
  const QModelIndex inst = model->index(0, 5, line.siblingAtColumn(0));
  ASSERT_EQ(model->NodeOf(inst).Kind, U32(CPN_INST));
  EXPECT_EQ(model->data(main.siblingAtColumn(5), Qt::CheckStateRole).toInt(), int(Qt::Checked));
  // The instruction's address in hexadecimal is the filter text and matches that one instruction.
  // The function's other instructions stay included, which leaves main partially checked.
  ASSERT_GE(CCodeProfileDataModel::AddFilter(Util_FormatHex(model->NodeOf(inst).Start, 0, true, false, false),
                                             false, 1),
            0);
  EXPECT_EQ(model->data(inst, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  EXPECT_EQ(model->data(main.siblingAtColumn(5), Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
}

TEST_F(CodeProfileModelTest, BarValuesScaleByTheReferenceAndSkipTheCurrentRow) {
  Open("cm4_o0.elf");
  if (!opened) return;
  CTreeView view(nullptr, true);
  model.reset();
  model = std::make_unique<CCodeProfileDataModel>(&view);
  const ViewOwnsModel owned{model};
  auto* proxy = new CSortFilter(&view, model.get());
  proxy->setSourceModel(model.get());
  view.setModel(proxy);
  model->Rebuild(false, false);
  const QModelIndex main = RowOf(*model, QStringLiteral("main"));
  ASSERT_TRUE(main.isValid());
  CCodeProfileNode& node = model->NodeOf(main);
  struct ROW {
    float load, reference;
    U64 bar;
  };
  // The bar is load / reference * 10000: 40 of 80 gives 5000. A load above its reference is
  // capped, so 90 of 80 gives 10000. With a reference of 0 the load itself is the scale, and 40%
  // gives 4000.
  const ROW rows[] = {{40, 80, 5000}, {80, 80, 10000}, {90, 80, 10000}, {40, 0, 4000}, {0, 80, 0}};
  for (const ROW& r : rows) {
    node.Stats[1].FetchCount = static_cast<U64>(r.load);
    // With 100 fetches at the root, a node's fetch count is also its load in percent.
    model->GetRoot().Stats[1].FetchCount = 100;
    node.Stats[1].InstCoverage = 50;
    node.Stats[1].PartialInstCoverage = 25;
    // The load reference comes first. The other two stay at 100, so the instruction coverage bar
    // is the same in each round.
    model->SetReferences(r.reference, 100, 100);
    EXPECT_EQ(model->data(main.siblingAtColumn(5), kBarRole).toULongLong(), r.bar << 32)
        << r.load << " of " << r.reference;
    EXPECT_EQ(model->data(main.siblingAtColumn(2), kBarRole).toULongLong(), (5000ull << 32) | 2500u);
  }
  EXPECT_FALSE(model->data(main.siblingAtColumn(3), kBarRole).isValid()) << "no bar in Run Count";
  // The view works on the proxy's indexes, so the source index has to be mapped first.
  view.setCurrentIndex(proxy->mapFromSource(main));
  EXPECT_FALSE(model->data(main.siblingAtColumn(5), kBarRole).isValid()) << "the current row draws none";
  // Moves the current row off main, to row 1 if main happens to be shown in row 0.
  view.setCurrentIndex(proxy->index(0, 0) == proxy->mapFromSource(main) ? proxy->index(1, 0)
                                                                        : proxy->index(0, 0));
  EXPECT_TRUE(model->data(main.siblingAtColumn(5), kBarRole).isValid());
}

// The proxy's rows under a parent, as nodes, in the order shown.
QList<CCodeProfileNode*> Shown(CCodeProfileDataModel& m, CSortFilter& proxy, const QModelIndex& parent) {
  // The pointers lead into the model's own tree, so use them before the next rebuild.
  QList<CCodeProfileNode*> nodes;
  for (int row = 0; row < proxy.rowCount(parent); ++row)
    nodes << &m.NodeOf(proxy.mapToSource(proxy.index(row, 0, parent)));
  return nodes;
}

TEST_F(CodeProfileModelTest, SortOrdersWithFiltersAndInsideFunctions) {
  Open("cm4_o0.elf");
  if (!opened) return;
  CTreeView view(nullptr, true);
  model.reset();
  model = std::make_unique<CCodeProfileDataModel>(&view);
  const ViewOwnsModel owned{model};
  auto* proxy = new CSortFilter(&view, model.get());
  proxy->setSourceModel(model.get());
  view.setModel(proxy);
  view.setSortingEnabled(true);
  model->Rebuild(false, false);
  // Loads: every function fetched once per instruction, so larger functions weigh more.
  Walk(model->GetRoot(), [](CCodeProfileNode& n) {
    if (n.Kind == CPN_INST) Set(n.Start, 1, 0);
  });
  SetTotal(10000);
  // Set and SetTotal only fill the counters; the nodes keep their old numbers until a
  // recomputation.
  model->RecomputeStats();
  ASSERT_GE(CCodeProfileDataModel::AddFilter(QStringLiteral("main"), false, 1), 0);
  model->SetOptions(CCodeProfileDataModel::OPTION_SORT_RESPECTS_FILTERS);
  model->RecomputeStats();
  // An excluded function has a load of zero, which by value alone would belong near the front in
  // ascending order. Being last in both directions shows that the option decides, not the number.
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    view.sortByColumn(5, order);
    const QList<CCodeProfileNode*> rows = Shown(*model, *proxy, QModelIndex());
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last()->GetFilterText(), QStringLiteral("main"))
        << "excluded from load sorts last, order " << order;
  }

  view.sortByColumn(0, Qt::DescendingOrder);
  // Mapped after the sort, since sorting changes the proxy's rows.
  const QModelIndex main = proxy->mapFromSource(RowOf(*model, QStringLiteral("main")));
  const QList<CCodeProfileNode*> lines = Shown(*model, *proxy, main);
  ASSERT_GT(lines.size(), 2);
  for (int i = 1; i < lines.size(); ++i) {
    // A pair with a [NoLine] node has no line numbers to compare.
    if (lines[i]->Kind != CPN_SRC_LINE || lines[i - 1]->Kind != CPN_SRC_LINE) continue;
    EXPECT_LT(lines[i - 1]->Loc.Line, lines[i]->Loc.Line) << "lines rise in descending order";
  }
  const QList<CCodeProfileNode*> insts = Shown(*model, *proxy, proxy->index(0, 0, main));
  ASSERT_GT(insts.size(), 1);
  for (int i = 1; i < insts.size(); ++i) EXPECT_LT(insts[i - 1]->Start, insts[i]->Start);
}

TEST_F(CodeProfileModelTest, ResetNotifiesTheViewsAtMostOncePer200Ms) {
  Open("cm4_o0.elf");
  if (!opened) return;
  model->Rebuild(true, false);
  QSignalSpy spy(model.get(), &QAbstractItemModel::dataChanged);
  // Far beyond any real notification of this process.
  const U64 t = static_cast<U64>(QDateTime::currentMSecsSinceEpoch()) + 100000000ull;
  // The expected counts are cumulative, and more than 200 ms must have passed since the last
  // notification: t + 200 is still silent and t + 201 notifies. From there the wait starts again,
  // so t + 300 (99 ms later) is silent and t + 402 (201 ms later) notifies.
  const struct {
    U64 at;
    int notified;
  } steps[] = {{t, 1}, {t + 150, 1}, {t + 200, 1}, {t + 201, 2}, {t + 300, 2}, {t + 402, 3}};
  for (const auto& s : steps) {
    // Refilled in each step, so that the zero total below proves a reset in the silent steps too.
    Set(kFactorial, 5, 0);
    SetTotal(5);
    CCodeProfileDataModel::ResetCountersAt(s.at);
    EXPECT_EQ(spy.count(), s.notified) << s.at - t;
    EXPECT_EQ(CodeProfile_GetTotalCount(), 0u) << "the counters are reset either way";
  }
  const QList<QVariant> args = spy.first();
  // One signal spans the whole top level, from the first cell to column 5 of the last row.
  EXPECT_EQ(args[0].toModelIndex(), model->index(0, 0));
  EXPECT_EQ(args[1].toModelIndex(), model->index(model->rowCount() - 1, 5));
}

TEST(CodeProfileRanges, TooLargeRangesAreLeftOutAndNeighboursWithin512BytesMerge) {
  CCodeProfileDataModel model(nullptr);
  QObject window;
  // Entries are start and size. 1000000 bytes is the largest size kept; one byte more is dropped,
  // as are an empty range and one whose end wraps past the top of the address space. A gap of 512
  // bytes merges two neighbours and counts towards the size: 0x100 + 512 + 0x10 = 784 bytes. A gap
  // of 513 keeps them apart.
  model.SetSourceWindowRanges(&window, {{0x10000, 1000001},
                                        {0x20000, 1000000},
                                        {0x200000, 0x100},
                                        {0x200100 + 512, 0x10},
                                        {0x300000, 0x100},
                                        {0x300100 + 513, 0x10},
                                        {~0ull, 4},
                                        {0x400000, 0}});
  const QList<std::pair<U64, U64>> expected = {
      {0x20000, 1000000}, {0x200000, 0x100 + 512 + 0x10}, {0x300000, 0x100}, {0x300100 + 513, 0x10}};
  QList<std::pair<U64, U64>> ranges;
  for (const ADDR_RANGE& r : model.GetStatsRanges()) ranges.append({r.Start, r.Size});
  EXPECT_EQ(ranges, expected);
}

}  // namespace
