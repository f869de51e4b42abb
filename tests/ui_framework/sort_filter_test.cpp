// The sort and filter proxy: the filter text forms, a large random tree checked against the same rules
// written in Python, the delayed evaluation, the delegate's match entries, and the comparators.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <limits>
#include <numeric>

#include "expr/symbol.h"
#include "fake_table_model.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "test_app.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/theme/theme.h"
#include "ui/widgets/item_delegate.h"

namespace {

// Column numbers shared by the tests that use Rig. They index kFlags and the header list given to
// its model, so all three have to stay in the same order.
constexpr int kName = 0;
constexpr int kDec = 1;
constexpr int kHex = 2;
constexpr int kFloat = 3;
const QList<int> kFlags = {COLUMN_TEXT, COLUMN_NUMERIC | COLUMN_DEC, COLUMN_NUMERIC | COLUMN_HEX,
                           COLUMN_NUMERIC | COLUMN_FLOAT};

// A view with the proxy over a model, wired as a window wires them.
struct Rig {
  // Members are built from the top down and destroyed from the bottom up, so the proxy goes before
  // the model, and both go before the view they were given.
  QTreeView View;
  FakeTableModel Model{
      &View,
      {QStringLiteral("Name"), QStringLiteral("Dec"), QStringLiteral("Hex"), QStringLiteral("Float")},
      kFlags};
  CSortFilter Proxy{&View, &Model};
  CItemDelegate* Delegate = new CItemDelegate(&View);

  Rig() {
    View.setItemDelegate(Delegate);
    Proxy.setSourceModel(&Model);
    View.setModel(&Proxy);
  }
  // Evaluates at once, without waiting for the proxy's timer. The model is refreshed when the
  // proxy shows no rows, which is so on first use and again after a filter that hid everything.
  // Filters on other columns stay in force, so a caller removes its own by applying an empty text.
  void Apply(int column, const QString& text) {
    if (Proxy.rowCount() == 0) Model.Refresh();
    Proxy.SetColumnFilter(column, text);
    Proxy.InvalidateFilter();
  }
  // Names of the visible rows, depth first.
  QStringList Visible() {
    QStringList names;
    // A std::function, because the walk has to call itself. Each name is added before its children
    // are visited, so a parent stands directly ahead of its subtree.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int row = 0; row < Proxy.rowCount(parent); ++row) {
        const QModelIndex i = Proxy.index(row, 0, parent);
        names.append(i.data().toString());
        walk(i);
      }
    };
    walk(QModelIndex());
    return names;
  }
};

// Returns the path for the Python check. The file is closed when this function ends, so its
// content is complete before another process reads it. Using a name again replaces the earlier
// file, and the directory object has to outlive the use of the path.
QString WriteJson(const QTemporaryDir& dir, const char* name, const QJsonObject& doc) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QJsonDocument(doc).toJson(QJsonDocument::Compact));
  return path;
}

}  // namespace

TEST(SortFilterParse, BoundsOfTheFilterForms) {
  constexpr double kMin = -9223372036854775808.0;
  // A double cannot hold this integer exactly and rounds it to 2 to the power 63. Expected bounds
  // near the limit are therefore compared in that rounded form.
  constexpr double kMax = 9223372036854775807.0;
  // How far an open bound moves in a floating-point column: \">2.5\" starts at 2.5 plus this step.
  // In an integer column it moves by 1, so \">10\" starts at 11.
  constexpr double kStep = 1.1920928955078125e-07;
  struct CASE {
    const char* Text;
    int Format;  // 0: floating-point column
    bool Ok;
    double Low;
    double High;
  };
  // Both ends of a range are included. The column's format decides how digits are read, so \"10\"
  // gives 10 in base 10 and 16 in base 16. A plain number in a floating-point column is not an
  // exact match but the range from 0 up to it, and a decimal comma is read like a point.
  const CASE cases[] = {
      {"10", 10, true, 10, 10},
      {" 10 - 20 ", 10, true, 10, 20},
      {">=10", 10, true, 10, kMax},
      {"<=10", 10, true, kMin, 10},
      {">10", 10, true, 11, kMax},
      {"<10", 10, true, kMin, 9},
      {"10", 16, true, 16, 16},
      {"1k", 10, true, 1000, 1000},
      {"-5", 10, false, 0, 0},  // a leading minus is a range with no low bound
      {"abc", 10, false, 0, 0},
      {"5-x", 10, false, 0, 0},
      // The largest and smallest values saturate instead of wrapping to the other end.
      {">9223372036854775807", 10, true, kMax, kMax},
      {"<-9223372036854775808", 10, false, 0, 0},
      {"2.5", 0, true, 0, 2.5},
      {">2.5", 0, true, 2.5 + kStep, DBL_MAX},
      {"<2.5", 0, true, -DBL_MAX, 2.5 - kStep},
      {"1.5-2,5", 0, true, 1.5, 2.5},
      {">=1k", 0, true, 1000, DBL_MAX},
      {"x", 0, false, 0, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starting from -1 shows that the parser writes both bounds even when it fails, since the
    // failing cases expect 0 and 0.
    double low = -1;
    double high = -1;
    const QString text = QString::fromLatin1(c.Text);
    const bool ok = c.Format ? CSortFilter::ParseIntegerFilter(text, c.Format, &low, &high)
                             : CSortFilter::ParseFloatFilter(text, &low, &high);
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(low, c.Low);
    EXPECT_EQ(high, c.High);
  }
  // "<" with the smallest integer saturates too; that form has no minus-free spelling, so it is checked
  // through the operator that reaches it.
  double low = 0;
  double high = 0;
  // The low bound of this form is already the smallest value, so with a saturated high bound the
  // range shrinks to that single value.
  EXPECT_TRUE(CSortFilter::ParseIntegerFilter(QStringLiteral("<0x8000000000000000"), 16, &low, &high));
  EXPECT_EQ(low, kMin);
  EXPECT_EQ(high, kMin);
}

TEST(SortFilterFilters, FormsSelectTheRowsTheyName) {
  Rig rig;
  struct ROW {
    const char* Name;
    I64 Dec;
    const char* Hex;
    double Float;
  };
  // The Hex column has no sort values, so its texts have to be parsed. The Float texts carry six
  // significant digits, so 2.5000001 is displayed as 2.5 while its sort value keeps the
  // difference.
  const ROW rows[] = {
      {"abc", 9, "0F", 0.0},
      {"xABCx", 10, "10", 2.5},
      {"abcde", 11, "11", 2.5000001},
      {"zzabc", 20, "1F", 2.6},
      {"a*c", 21, "20", -1.0},
      {"ac", -5, "0", 100.0},
      {"max", std::numeric_limits<I64>::max(), "0", 0.5},
  };
  for (const ROW& r : rows)
    rig.Model.Root()->Add(
        {QString::fromLatin1(r.Name), QString::number(r.Dec), QString::fromLatin1(r.Hex),
         QString::number(r.Float)},
        {QVariant(), QVariant(static_cast<qlonglong>(r.Dec)), QVariant(), QVariant(r.Float)});
  struct CASE {
    int Column;
    const char* Text;
    const char* Expected;
  };
  // Text filters ignore case, and a plain word is searched anywhere in the cell. A star is a
  // wildcard at the ends only: \"a*c\" finds the row with that very name and neither \"abc\" nor
  // \"ac\". \">2.5\" leaves out 2.5000001, which lies below 2.5 plus the step, while \">=2.5\"
  // keeps it. \"-5\" does not parse and shows no rows, not even the one holding -5.
  const CASE cases[] = {
      {kName, "abc", "abc xABCx abcde zzabc"},
      {kName, "*abc*", "abc xABCx abcde zzabc"},
      {kName, "*ABC*", "abc xABCx abcde zzabc"},
      {kName, "abc*", "abc abcde"},
      {kName, "*abc", "abc zzabc"},
      {kName, "a*c", "a*c"},
      {kName, "*", "abc xABCx abcde zzabc a*c ac max"},
      {kName, "", "abc xABCx abcde zzabc a*c ac max"},
      {kDec, "10-20", "xABCx abcde zzabc"},
      {kDec, ">10", "abcde zzabc a*c max"},
      {kDec, "<10", "abc ac"},
      {kDec, "<=10", "abc xABCx ac"},
      {kDec, "10", "xABCx"},
      {kDec, "-5", ""},
      {kDec, ">9223372036854775807", "max"},
      {kHex, "10", "xABCx"},
      {kHex, "10-1F", "xABCx abcde zzabc"},
      {kFloat, "2.5", "abc xABCx max"},
      {kFloat, ">2.5", "zzabc ac"},
      {kFloat, ">=2.5", "xABCx abcde zzabc ac"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.Column << " filter '" << c.Text << "'");
    rig.Apply(c.Column, QString::fromLatin1(c.Text));
    EXPECT_EQ(rig.Visible().join(QLatin1Char(' ')), QString::fromLatin1(c.Expected));
    // Clears the column again, so the next case starts from all rows and filters do not add up
    // across columns.
    rig.Apply(c.Column, QString());
  }
  // With the last case cleared no column filters, and a column without a filter reports its text
  // as a single star.
  EXPECT_FALSE(rig.Proxy.HasFilters());
  EXPECT_EQ(rig.Proxy.GetFilterText(kName), "*");
  // The record changes as soon as the text is set, so it can be read here without evaluating the
  // rows.
  rig.Proxy.SetColumnFilter(kDec, QStringLiteral(">1"));
  // A numeric range is in force when the record is active and numeric.
  const auto inForce = [](const COLUMN_FILTER& f) { return f.Active && f.Numeric != 0; };
  EXPECT_TRUE(inForce(rig.Proxy.GetColumnFilter(kDec)));
  // The open bound of \">1\" in an integer column is stored as the closed bound 2.
  EXPECT_EQ(rig.Proxy.GetColumnFilter(kDec).Low, 2);
  rig.Proxy.SetColumnFilter(kDec, QStringLiteral("oops"));
  EXPECT_FALSE(inForce(rig.Proxy.GetColumnFilter(kDec)));
  // Text that does not parse is still kept as typed, although it puts no numeric range in force.
  EXPECT_EQ(rig.Proxy.GetColumnFilter(kDec).Text, "oops");
  EXPECT_EQ(rig.Proxy.GetColumnFilter(kHex).Numeric, 1);  // the default record of a numeric column
  EXPECT_FALSE(rig.Proxy.GetColumnFilter(kHex).Active);
  EXPECT_EQ(rig.Proxy.GetColumnFilter(kHex).Format, 16);
}

TEST(SortFilterFilters, TreesKeepAncestorsOfMatchesAndStopAtDepth100) {
  Rig rig;
  FakeRow* top = rig.Model.Root()->Add({QStringLiteral("top")});
  FakeRow* mid = top->Add({QStringLiteral("mid")});
  FakeRow* hit = mid->Add({QStringLiteral("hit")});
  hit->Add({QStringLiteral("below hit")});
  mid->Add({QStringLiteral("other")});
  // An entry row stays visible whatever the filter says, which is why \"new\" is in the expected
  // list without containing \"hit\".
  rig.Model.Root()->Add({QStringLiteral("new"), QString(), QString(), QString()})->Entry = true;
  rig.Apply(kName, QStringLiteral("hit"));
  // \"top\" and \"mid\" fail the filter themselves and stay because a descendant matches. \"below
  // hit\" stays because its parent matches. \"other\" has neither reason and is gone.
  EXPECT_EQ(rig.Visible(), QStringList({"top", "mid", "hit", "below hit", "new"}));
  EXPECT_TRUE(rig.Model.data(rig.Model.index(0, 0), ROLE_FILTER_ACTIVE).toBool());

  // A chain of 110 levels with the only match at level 105: below depth 100 nothing is evaluated, so
  // the rows there have no state and stay visible, while the chain's upper rows fail.
  Rig deep;
  FakeRow* row = deep.Model.Root()->Add({QStringLiteral("level 0")});
  for (int level = 1; level < 110; ++level)
    row = row->Add({level == 105 ? QStringLiteral("hit") : QStringLiteral("level %1").arg(level)});
  deep.Apply(kName, QStringLiteral("hit"));
  // Level 0 is hidden, and nothing below a hidden row can be reached, so the proxy shows no rows
  // although level 105 would match.
  EXPECT_TRUE(deep.Visible().isEmpty());
  EXPECT_EQ(deep.Proxy.GetRowState(deep.Model.GetRowId(deep.Model.index(0, 0))),
            CSortFilter::ROW_STATE_HIDDEN);
  QModelIndex i = deep.Model.index(0, 0);
  // After 101 steps the index is at level 101 and its parent at level 100. The parent is the
  // deepest row evaluated and is hidden; the row itself still has state 0.
  for (int level = 1; level <= 101; ++level) i = deep.Model.index(0, 0, i);
  EXPECT_EQ(deep.Proxy.GetRowState(deep.Model.GetRowId(i.parent())), CSortFilter::ROW_STATE_HIDDEN);
  EXPECT_EQ(deep.Proxy.GetRowState(deep.Model.GetRowId(i)), 0);
}

TEST(SortFilterFilters, AFailedNumericColumnStopsTheSearch) {
  Rig rig;
  FakeRow* a = rig.Model.Root()->Add({QStringLiteral("a"), QStringLiteral("1")}, {QVariant(), 1});
  // The value 50 would pass \">10\" on its own, so the empty result shows that the failed parent
  // ended the search. In a text column the children of a failing row are searched, as the test
  // above relies on.
  a->Add({QStringLiteral("a0"), QStringLiteral("50")}, {QVariant(), 50});
  rig.Apply(kDec, QStringLiteral(">10"));
  EXPECT_TRUE(rig.Visible().isEmpty());  // children of a row that failed a numeric column are not searched
}

TEST(SortFilterFilters, RandomTreeAgreesWithPython) {
  Rig rig;
  // A fixed seed builds the same tree in each run, so a disagreement can be reproduced.
  QRandomGenerator rng(0xC0A1);
  static const char* const kWords[] = {"abc", "Timer", "uart", "ADC", "buf", "x_ab", "cnt", "Reg"};
  int n = 0;
  const auto makeRow = [&](FakeRow* parent, int sibling) {
    // The name ends in the row's position among its siblings, so the filter \"*_1\" selects the
    // second row under each parent.
    const QString name =
        QStringLiteral("%1%2_%3")
            .arg(QString::fromLatin1(kWords[rng.bounded(8)]), QString::fromLatin1(kWords[rng.bounded(8)]))
            .arg(sibling);
    const qint64 dec = rng.bounded(-1000, 1000);
    // Four hexadecimal digits padded with zeros. This column gives no sort value in any row, so
    // its filters work from the text.
    const quint32 hex = rng.bounded(0x10000u);
    const double flt = rng.bounded(10.0) - 2.0;
    // Some cells give no sort value, so their texts are read.
    const bool textOnly = rng.bounded(5) == 0;
    // Seventeen significant digits are enough to get the same double back from the text, so a cell
    // without a sort value filters just as it would with one.
    FakeRow* r =
        parent->Add({name, QString::number(dec), QStringLiteral("%1").arg(hex, 4, 16, QLatin1Char('0')),
                     QString::number(flt, 'g', 17)},
                    {QVariant(), textOnly ? QVariant() : QVariant(dec), QVariant(),
                     textOnly ? QVariant() : QVariant(flt)});
    r->Entry = rng.bounded(200) == 0;
    ++n;
    return r;
  };
  int top = 0;
  // Builds three levels, with up to five children and three grandchildren. The inner loops test
  // the total as well, so the tree stops at exactly 10000 rows.
  while (n < 10000) {
    FakeRow* t = makeRow(rig.Model.Root(), top++);
    const int children = rng.bounded(6);
    for (int c = 0; c < children && n < 10000; ++c) {
      FakeRow* child = makeRow(t, c);
      const int grandchildren = rng.bounded(4);
      for (int g = 0; g < grandchildren && n < 10000; ++g) makeRow(child, g);
    }
  }
  rig.Model.Refresh();
  // Number the rows in depth-first order, as the Python side walks them.
  QHash<const FakeRow*, int> numbers;
  std::function<QJsonArray(const FakeRow*)> dump = [&](const FakeRow* parent) {
    QJsonArray nodes;
    for (const auto& child : parent->Children) {
      // The number is taken before the recursive call below, so a parent is numbered ahead of its
      // children. Rows are looked up by address later, so the tree must not be rebuilt after this.
      const int number = static_cast<int>(numbers.size());
      numbers.insert(child.get(), number);
      // A cell without a sort value becomes a JSON null, which keeps it apart from a real 0, and
      // the list is padded to one entry for each of the four columns.
      QJsonArray sort;
      for (const QVariant& v : child->SortValues)
        sort.append(v.isValid() ? QJsonValue(v.toDouble()) : QJsonValue());
      while (sort.size() < 4) sort.append(QJsonValue());
      nodes.append(QJsonObject{{"n", number},
                               {"cells", QJsonArray::fromStringList(child->Cells)},
                               {"sort", sort},
                               {"entry", child->Entry},
                               {"children", dump(child.get())}});
    }
    return nodes;
  };
  const QJsonArray tree = dump(rig.Model.Root());

  // Each inner list is one round of the test. The last two rounds filter two columns at once, so
  // the way columns combine is compared as well.
  const QList<QList<std::pair<int, const char*>>> filterSets = {
      {{kName, "*ab*"}},
      {{kName, "timer*"}},
      {{kName, "*_1"}},
      {{kDec, "100-300"}},
      {{kDec, ">500"}},
      {{kHex, "<1000"}},
      {{kFloat, "2.5"}},
      {{kFloat, ">2.5"}},
      {{kName, "*uart*"}, {kFloat, "<=0"}},
      {{kName, "adc"}, {kHex, ">=8000"}},
  };
  QTemporaryDir dir;
  for (const auto& set : filterSets) {
    QJsonObject filters;
    // The proxy keeps its filters between rounds, so all four columns are cleared before the new
    // texts go in. Setting a text only schedules an evaluation; InvalidateFilter below runs it at
    // once.
    for (int column = 0; column < 4; ++column) rig.Proxy.SetColumnFilter(column, QString());
    for (const auto& [column, text] : set) {
      rig.Proxy.SetColumnFilter(column, QString::fromLatin1(text));
      filters[QString::number(column)] = QString::fromLatin1(text);
    }
    SCOPED_TRACE(QJsonDocument(filters).toJson(QJsonDocument::Compact).toStdString());
    rig.Proxy.InvalidateFilter();
    QJsonArray visible;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int row = 0; row < rig.Proxy.rowCount(parent); ++row) {
        const QModelIndex i = rig.Proxy.index(row, 0, parent);
        // The proxy's index is mapped back to the source row, whose number is the same one the
        // dumped tree carries. Names would not do, because they can repeat.
        visible.append(numbers.value(FakeTableModel::Node(rig.Proxy.mapToSource(i))));
        walk(i);
      }
    };
    walk(QModelIndex());
    // A filter that hides everything or nothing would prove little when both sides agree, so each
    // round has to keep some rows and drop others.
    EXPECT_GT(visible.size(), 0);
    EXPECT_LT(visible.size(), 10000);
    // Carries the input and the result together: column flags, number bases (0 where a column has
    // none), filter texts, the whole tree and the rows the proxy left visible. The script can then
    // work out the visible rows by itself and compare.
    QJsonObject doc{{"flags", QJsonArray::fromVariantList({kFlags[0], kFlags[1], kFlags[2], kFlags[3]})},
                    {"formats", QJsonArray{0, 10, 16, 0}},
                    {"filters", filters},
                    {"tree", tree},
                    {"visible", visible}};
    QString output;
    const QString path = WriteJson(dir, "filter.json", doc);
    // The script's exit code decides the result, and its output is attached to a failure to show
    // where the two sides differ.
    EXPECT_EQ(RunPythonCheck(QStringLiteral("table_check.py"), {QStringLiteral("filter"), path}, &output), 0)
        << output.toStdString();
  }
}

TEST(SortFilterFilters, EvaluationRunsOnce500MsAfterTheLastChange) {
  // Counts only calls at depth 0, one for each top-level row, so the number of passes can be read
  // from the total: three rows and one pass give 3.
  class CountingProxy : public CSortFilter {
   public:
    using CSortFilter::CSortFilter;
    int TopLevelEvaluations = 0;

   protected:
    void EvaluateRowFilter(const QModelIndex& index, int depth) override {
      if (depth == 0) ++TopLevelEvaluations;
      CSortFilter::EvaluateRowFilter(index, depth);
    }
  };
  QTreeView view;
  FakeTableModel model(&view, {QStringLiteral("Name")}, {COLUMN_TEXT});
  for (const char* k : {"alpha", "beta", "gamma"}) model.Root()->Add({QString::fromLatin1(k)});
  CountingProxy proxy(&view, &model);
  proxy.setSourceModel(&model);
  model.Refresh();
  view.setModel(&proxy);

  // Three changes in a row, as when someone types. The event loop does not run between them, so
  // the timer cannot fire before the last one.
  proxy.SetColumnFilter(0, QStringLiteral("a"));
  proxy.SetColumnFilter(0, QStringLiteral("al"));
  proxy.SetColumnFilter(0, QStringLiteral("alp"));
  EXPECT_TRUE(proxy.GetFilterTimer()->isActive());
  EXPECT_TRUE(proxy.GetFilterTimer()->isSingleShot());
  EXPECT_EQ(proxy.GetFilterTimer()->interval(), 500);
  EXPECT_EQ(proxy.TopLevelEvaluations, 0);
  EXPECT_EQ(proxy.rowCount(), 3);  // the previous result stays until the evaluation
  // Created after the timer was started but before events are handled, so the timeout cannot be
  // missed. The wait allows ten times the interval for a slow machine.
  QSignalSpy fired(proxy.GetFilterTimer(), &QTimer::timeout);
  ASSERT_TRUE(fired.wait(5000));
  EXPECT_EQ(fired.count(), 1);
  EXPECT_EQ(proxy.TopLevelEvaluations, 3);  // one pass over the three top-level rows
  EXPECT_EQ(proxy.rowCount(), 1);
  // The same text again changes nothing and starts no timer.
  proxy.SetColumnFilter(0, QStringLiteral("alp"));
  EXPECT_FALSE(proxy.GetFilterTimer()->isActive());
}

TEST(SortFilterFilters, MatchesAreHandedToTheDelegateUnderTheirKeys) {
  Rig rig;
  rig.Model.Root()->Add({QStringLiteral("xxABcd"), QStringLiteral("1")}, {QVariant(), 1});
  rig.Model.Root()->Add({QStringLiteral("none"), QStringLiteral("2")}, {QVariant(), 2});
  rig.Model.Root()->Add({QStringLiteral("ab"), QStringLiteral("3")}, {QVariant(), 3});
  // \"xxABcd\" matches at position 2 and \"ab\" at position 0, both with length 2. \"none\" does
  // not match, so the table has two entries for three rows.
  rig.Apply(kName, QStringLiteral("*ab*"));
  const auto& matches = rig.Delegate->GetMatches();
  ASSERT_EQ(matches.size(), 2);
  const QRgb color = Util_GetThemeColor(COLOR_MATCH_HIGHLIGHT).rgb();
  struct CASE {
    int Row;
    int Pos;
  };
  for (const CASE& c : {CASE{0, 2}, CASE{2, 0}}) {
    const U32 id = rig.Model.GetRowId(rig.Model.index(c.Row, 0));
    // Signed 32-bit arithmetic with wrap-around, widened with sign: written out here with 64-bit numbers.
    I64 key = (static_cast<I64>(id) * 31 + 22103 + kName) & 0xFFFFFFFF;
    if (key >= 0x80000000) key -= 0x100000000;
    const QList<ITEM_MATCH> found = rig.Delegate->FindMatches(key);
    ASSERT_FALSE(found.isEmpty()) << c.Row;
    const ITEM_MATCH m = found.first();
    EXPECT_EQ(m.Pos, c.Pos);
    EXPECT_EQ(m.Len, 2);
    EXPECT_EQ(m.Color, color);
  }
  // The largest id acts as -1 in 32-bit arithmetic, so its product with 31 wraps to -31 and the
  // key is 22103 - 31 = 22072.
  EXPECT_EQ(CItemDelegate::MakeMatchKey(0xFFFFFFFFu, 0), static_cast<I64>(22103 - 31));
  // Here the product is 0x7C000000, just below the sign bit, and 22106 is 22103 plus column 3.
  EXPECT_EQ(CItemDelegate::MakeMatchKey(0x4000000u, 3),
            static_cast<I64>(static_cast<I32>(0x7C000000u + 22106u)));
  // A new evaluation starts from an empty table.
  rig.Apply(kName, QStringLiteral("none"));
  // Two entries were there before. Only the row \"none\" matches now, so one entry shows that the
  // old ones were dropped and not added to.
  EXPECT_EQ(rig.Delegate->GetMatches().size(), 1);
}

// ---- sorting

TEST(SortFilterSorting, RandomRowsSortAsPythonSortsThem) {
  QTreeView view;
  view.setSortingEnabled(true);
  FakeTableModel model(&view, {QStringLiteral("Name"), QStringLiteral("Count")},
                       {COLUMN_TEXT, COLUMN_NUMERIC});
  CSortFilter proxy(&view, &model);
  proxy.setSourceModel(&model);
  view.setModel(&proxy);
  QRandomGenerator rng(121);
  QJsonArray names;
  QJsonArray numbers;
  for (int i = 0; i < 10000; ++i) {
    QString name;
    const int len = rng.bounded(1, 6);
    // Printable ASCII, both cases and the characters between them, so case folding is tested.
    for (int k = 0; k < len; ++k) name.append(QChar(static_cast<char16_t>(rng.bounded(0x21, 0x7F))));
    // Ten thousand rows share a thousand possible values, so many are equal and the order of equal
    // rows is compared too.
    const int number = rng.bounded(-500, 500);
    model.Root()->Add({name, QString::number(number)}, {QVariant(), QVariant(number)});
    names.append(name);
    numbers.append(number);
  }
  model.Refresh();
  const auto order = [&](int column, Qt::SortOrder sortOrder) {
    // Qt keeps equal rows in their present order; from the model's order they compare with Python's.
    proxy.sort(-1);
    // The lambda returns the source row numbers in sorted order. Numbers tell equal rows apart,
    // which their names or values could not.
    proxy.sort(column, sortOrder);
    QJsonArray rows;
    for (int row = 0; row < proxy.rowCount(); ++row)
      rows.append(proxy.mapToSource(proxy.index(row, 0)).row());
    return rows;
  };
  // Each sort starts again from the model's order, so the four results do not depend on the
  // sequence in which they are made.
  QJsonObject doc{{"names", names},
                  {"numbers", numbers},
                  {"num_asc", order(1, Qt::AscendingOrder)},
                  {"num_desc", order(1, Qt::DescendingOrder)},
                  {"text_asc", order(0, Qt::AscendingOrder)},
                  {"text_desc", order(0, Qt::DescendingOrder)}};
  QTemporaryDir dir;
  QString output;
  EXPECT_EQ(RunPythonCheck(QStringLiteral("table_check.py"),
                           {QStringLiteral("sort"), WriteJson(dir, "sort.json", doc)}, &output),
            0)
      << output.toStdString();
}

namespace {

// Like Rig, but with sorting enabled on the view and a name on the model. The expected orders
// below differ between rigs that hold the same rows under different names, so the object name
// decides which comparator is used.
struct SortRig {
  QTreeView View;
  FakeTableModel Model{
      &View, {QStringLiteral("Name"), QStringLiteral("Value")}, {COLUMN_TEXT, COLUMN_NUMERIC}};
  CSortFilter Proxy{&View, &Model};

  explicit SortRig(const char* objectName) {
    Model.setObjectName(QString::fromLatin1(objectName));
    View.setSortingEnabled(true);
    Proxy.setSourceModel(&Model);
    View.setModel(&Proxy);
  }
  // Sorts by the given column but returns the texts of column 0 for the rows under parent, so a
  // result reads as a list of names whichever column was sorted.
  QString Order(int column, Qt::SortOrder order, const QModelIndex& parent = QModelIndex()) {
    if (Proxy.rowCount() == 0) Model.Refresh();
    // Qt skips a sort by the column and order in force; the test asks again after changing the rules.
    Proxy.sort(-1);
    Proxy.sort(column, order);
    QStringList names;
    for (int row = 0; row < Proxy.rowCount(parent); ++row)
      names.append(Proxy.index(row, 0, parent).data().toString());
    return names.join(QLatin1Char(' '));
  }
};

}  // namespace

// A click on a column's header sorts by texts or values that each cost the model a look-up: each cell's
// text or value is asked once, not at every comparison, whichever window's comparator sorts.
TEST(SortFilterSorting, ASortAsksEachCellOnce) {
  constexpr int kRows = 3000;
  for (const char* name : {"FunctionsDataModel", "SymbolsDataModel", "SrcFilesDataModel",
                           "CodeProfileDataModel", "CallGraphDataModel", "OtherDataModel"}) {
    SortRig rig(name);
    QRandomGenerator rng(185);
    for (int i = 0; i < kRows; ++i) {
      // The random file number mixes the order while the running number keeps each text unique.
      // All rows are marked as groups, so the rule that puts groups first cannot disturb the plain
      // text order checked below.
      FakeRow* row = rig.Model.Root()->Add({QStringLiteral("src%1.cpp:%2").arg(rng.bounded(400)).arg(i), {}},
                                           {QVariant(), QVariant(i)});
      row->Group = true;
    }
    rig.Model.Refresh();
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      rig.Model.DisplayReads = 0;
      rig.Model.MarkReads = 0;
      rig.View.sortByColumn(0, order);
      // Checked before the loop below collects the texts, since those reads go to the model as
      // well. Asking at each comparison would take many times kRows reads for 3000 rows.
      EXPECT_LE(rig.Model.DisplayReads, kRows) << name;
      // The entry-row and group marks of each row, once each.
      EXPECT_LE(rig.Model.MarkReads, 2 * kRows) << name;
      QStringList texts;
      for (int row = 0; row < rig.Proxy.rowCount(); ++row)
        texts.append(rig.Proxy.index(row, 0).data().toString());
      const auto less = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
      };
      // A descending result is tested by walking it backwards, where it has to be ascending.
      if (order == Qt::AscendingOrder)
        EXPECT_TRUE(std::is_sorted(texts.cbegin(), texts.cend(), less)) << name;
      else
        EXPECT_TRUE(std::is_sorted(texts.crbegin(), texts.crend(), less)) << name;
    }
    // A window refilling its model: the proxy sorts the new rows as the view hears of the reset.
    auto root = std::make_unique<FakeRow>();
    for (int i = 0; i < kRows; ++i)
      root->Add({QStringLiteral("new%1.cpp:%2").arg(rng.bounded(400)).arg(i), {}}, {QVariant(), QVariant(i)})
          ->Group = true;
    // Puts an ascending sort by name in force before the refill, so the proxy has an order to
    // apply to the new rows.
    rig.View.sortByColumn(0, Qt::AscendingOrder);
    rig.Model.DisplayReads = 0;
    // The model takes over the new tree here. The counter was cleared just before, so it covers
    // the sorting that the reset sets off.
    rig.Model.Reset(std::move(root));
    QStringList refilled;
    EXPECT_LE(rig.Model.DisplayReads, kRows) << name;
    for (int row = 0; row < rig.Proxy.rowCount(); ++row)
      refilled.append(rig.Proxy.index(row, 0).data().toString());
    EXPECT_TRUE(std::is_sorted(refilled.cbegin(), refilled.cend(), [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    })) << name;
    rig.Model.SortValueReads = 0;
    rig.View.sortByColumn(1, Qt::DescendingOrder);
    EXPECT_LE(rig.Model.SortValueReads, kRows) << name;
    // The values are the distinct numbers 0 to 2999, so in descending order each one has to be
    // strictly greater than the next.
    for (int row = 1; row < rig.Proxy.rowCount(); ++row)
      EXPECT_GT(rig.Proxy.index(row - 1, 1).data(ROLE_SORT_VALUE).toInt(),
                rig.Proxy.index(row, 1).data(ROLE_SORT_VALUE).toInt())
          << name;
  }
}

// Texts beyond ASCII sort as the case-insensitive comparison orders them, whichever way a sort keeps its
// keys: letters with folds of their own, ones that fold to several letters, and characters outside the
// basic plane (a pair of code units, folded as one).
TEST(SortFilterSorting, TextsBeyondAsciiSortAsTheCaseInsensitiveComparison) {
  // Several pieces are equal once case is ignored, such as the two forms of A with diaeresis, or k
  // and the Kelvin sign, so the texts hold many ties. The underscore and the bracket lie between
  // the upper and lower case ASCII letters, so their place depends on which case the letters are
  // folded to.
  const QStringList pieces = {QStringLiteral("a"),
                              QStringLiteral("B"),
                              QStringLiteral("\u00C4"),
                              QStringLiteral("\u00E4"),
                              QStringLiteral("\u00DF"),
                              QStringLiteral("\u1E9E"),
                              QStringLiteral("\u0130"),
                              QStringLiteral("i"),
                              QStringLiteral("\u03A3"),
                              QStringLiteral("\u03C2"),
                              QStringLiteral("\u03C3"),
                              QStringLiteral("\u212A"),
                              QStringLiteral("k"),
                              QStringLiteral("_"),
                              QStringLiteral("["),
                              QString::fromUcs4(U"\U00010400"),
                              QString::fromUcs4(U"\U00010428"),
                              QString::fromUcs4(U"\U0001F600"),
                              QStringLiteral("\uFF21"),
                              QStringLiteral("\uFF41")};
  for (const char* name : {"FunctionsDataModel", "SymbolsDataModel", "OtherDataModel"}) {
    SortRig rig(name);
    QRandomGenerator rng(1185);
    QStringList texts;
    for (int i = 0; i < 2000; ++i) {
      QString text;
      const int len = rng.bounded(1, 5);
      for (int k = 0; k < len; ++k) text += pieces[rng.bounded(static_cast<int>(pieces.size()))];
      rig.Model.Root()->Add({text, {}}, {QVariant(), QVariant(i)})->Group = true;
      texts.append(text);
    }
    const auto less = [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      // Equal texts keep the model's order in both directions, as the comparison's stable sort keeps them.
      QList<int> expected(texts.size());
      std::iota(expected.begin(), expected.end(), 0);
      // Descending order swaps the two arguments and does not reverse the finished list, because
      // reversing would also turn round the equal texts.
      std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder ? less(texts[a], texts[b]) : less(texts[b], texts[a]);
      });
      // The joined names are not used here. The source row numbers collected below also show in
      // which order equal texts were left.
      rig.Order(0, order);
      QList<int> rows;
      for (int row = 0; row < rig.Proxy.rowCount(); ++row)
        rows.append(rig.Proxy.mapToSource(rig.Proxy.index(row, 0)).row());
      EXPECT_EQ(rows, expected) << name << (order == Qt::AscendingOrder ? " ascending" : " descending");
    }
  }
}

TEST(SortFilterSorting, EntryRowsLastAndGroupRowsFirstInBothDirections) {
  struct CASE {
    const char* Model;
    int Column;
    const char* Ascending;
    const char* Descending;
  };
  // Rows: b (group, 2), new (entry), a (1), c (group, 3), d (0). Groups lead where the comparator knows
  // them; the call graph's default comparator does not. Two rows outside groups compare the sort column's
  // texts in the symbols and code-profile comparators, so "0" and "1" still sort.
  const CASE cases[] = {
      {"SymbolsDataModel", 0, "b c a d new", "c b d a new"},
      {"SymbolsDataModel", 1, "b c d a new", "c b a d new"},
      {"CodeProfileDataModel", 0, "b c a d new", "c b d a new"},
      {"CodeProfileDataModel", 1, "b c d a new", "c b a d new"},
      {"SrcFilesDataModel", 0, "b c a d new", "c b d a new"},
      {"SrcFilesDataModel", 1, "d a b c new", "c b a d new"},
      {"CallGraphDataModel", 0, "a b c d new", "d c b a new"},
      {"AnyDataModel", 1, "d a b c new", "c b a d new"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Model << " column " << c.Column);
    SortRig rig(c.Model);
    const auto add = [&](const char* name, int value, bool group, bool entry) {
      FakeRow* r =
          rig.Model.Root()->Add({QString::fromLatin1(name), QString::number(value)}, {QVariant(), value});
      r->Group = group;
      r->Entry = entry;
    };
    add("b", 2, true, false);
    // Its value of -1 is the lowest of all, so a plain ascending sort by value would put this row
    // first. The expected lists have it last in both directions.
    add("new", -1, false, true);
    add("a", 1, false, false);
    add("c", 3, true, false);
    add("d", 0, false, false);
    EXPECT_EQ(rig.Order(c.Column, Qt::AscendingOrder), QString::fromLatin1(c.Ascending));
    EXPECT_EQ(rig.Order(c.Column, Qt::DescendingOrder), QString::fromLatin1(c.Descending));
  }
}

TEST(SortFilterSorting, CallStackFollowsTheLayoutAndDisabledSortingKeepsModelOrder) {
  SortRig rig("CallStackDataModel");
  for (const char* f : {"main", "init", "a_handler", "Zeta"}) rig.Model.Root()->Add({QString::fromLatin1(f)});
  const SYS_VAR_INFO* layout = SysVar_GetInfo(PREF_CALLSTACK_LAYOUT);
  ASSERT_NE(layout, nullptr);
  // The layout is a setting that outlives this test, so it is put back below. The checks in
  // between are EXPECT and not ASSERT, so a failure does not skip that step.
  const I64 saved = SysVar_GetValue(layout);
  SysVar_SetValue(layout, 0);
  EXPECT_EQ(rig.Order(0, Qt::AscendingOrder), "main init a_handler Zeta");
  SysVar_SetValue(layout, 1);
  // This is the model's order turned round, not an alphabetical one, which would start with
  // \"a_handler\" and end with \"Zeta\".
  EXPECT_EQ(rig.Order(0, Qt::AscendingOrder), "Zeta a_handler init main");
  SysVar_SetValue(layout, saved);

  SortRig plain("AnyDataModel");
  for (const char* f : {"b", "c", "a"}) plain.Model.Root()->Add({QString::fromLatin1(f)});
  EXPECT_EQ(plain.Order(0, Qt::AscendingOrder), "a b c");
  // The proxy follows the view's sorting switch: the same request that gave \"a b c\" now leaves
  // the rows as the model has them.
  plain.View.setSortingEnabled(false);
  EXPECT_EQ(plain.Order(0, Qt::AscendingOrder), "b c a");
}

TEST(SortFilterSorting, ArrayElementsKeepTheirPositionOrder) {
  // The elements of int[12] are named [0] to [11]; by text [10] would come before [2].
  CSymbol array;
  array.SetFromType(QStringLiteral("arr"), CTypeDesc(1, QStringLiteral("int[12]")), ELF_SYM_LOC{});
  ASSERT_EQ(array.GetTypeKind(), CSYMBOL_KIND_ARRAY);
  SortRig rig("SymbolsDataModel");
  FakeRow* top = rig.Model.Root()->Add({QStringLiteral("arr")});
  top->Group = true;
  // Rows are added in this mixed order, so the expected result cannot come from simply leaving the
  // model's order alone.
  QList<int> shuffled = {7, 11, 0, 3, 10, 1, 2, 9, 4, 8, 5, 6};
  // Creates all twelve elements first, because the loop below fetches them from the cache. The
  // rows only point to these symbols; the array is declared before the rig and so outlives it.
  for (int i = 0; i < 12; ++i) array.GetChild(static_cast<U32>(i), true);
  for (int i : shuffled) {
    const CSymbol* element = array.GetCachedChild(static_cast<U32>(i));
    ASSERT_NE(element, nullptr);
    // The values run against the positions, from 100 for [0] down to 89 for [11], so sorting by
    // value and sorting by position give opposite lists.
    FakeRow* r = top->Add({element->GetName(), QString::number(100 - i)}, {QVariant(), 100 - i});
    r->Group = true;
    r->Symbol = element;
  }
  rig.Model.Refresh();
  const QModelIndex parent = rig.Proxy.index(0, 0);
  const QString positions = "[0] [1] [2] [3] [4] [5] [6] [7] [8] [9] [10] [11]";
  EXPECT_EQ(rig.Order(0, Qt::AscendingOrder, parent), positions);
  // The name column keeps position order in the descending direction too, so the list is the same
  // as above.
  EXPECT_EQ(rig.Order(0, Qt::DescendingOrder, rig.Proxy.index(0, 0)), positions);
  // A numeric column sorts by value.
  EXPECT_EQ(rig.Order(1, Qt::AscendingOrder, rig.Proxy.index(0, 0)),
            "[11] [10] [9] [8] [7] [6] [5] [4] [3] [2] [1] [0]");

  // Rows without value nodes compare by text.
  SortRig plain("SymbolsDataModel");
  for (const char* n : {"[2]", "[10]", "[1]"})
    plain.Model.Root()->Add({QString::fromLatin1(n)})->Group = true;
  // Compared as text, \"[10]\" comes before \"[1]\" because the character 0 sorts ahead of the
  // closing bracket.
  EXPECT_EQ(plain.Order(0, Qt::AscendingOrder), "[10] [1] [2]");
}

TEST(SortFilterSorting, InlineInstancesSortByStartAddress) {
  SortRig rig("FunctionsDataModel");
  struct FN {
    const char* Name;
    U64 Start;
    bool Inline;
  };
  // The three inline names are equal when case is ignored, so the start address has to decide
  // among them, and they are added out of address order. \"b\" comes first by its name.
  for (const FN& f :
       {FN{"inl", 0x3000, true}, FN{"inl", 0x1000, true}, FN{"Inl", 0x2000, true}, FN{"b", 0x500, false}}) {
    FakeRow* r = rig.Model.Root()->Add({QString::fromLatin1(f.Name)});
    r->HasFunction = true;
    r->Function = {f.Start, f.Inline};
  }
  rig.Model.Refresh();
  rig.Proxy.sort(0, Qt::AscendingOrder);
  QList<U64> starts;
  for (int row = 0; row < rig.Proxy.rowCount(); ++row)
    starts.append(FakeTableModel::Node(rig.Proxy.mapToSource(rig.Proxy.index(row, 0)))->Function.StartAddr);
  EXPECT_EQ(starts, QList<U64>({0x500, 0x1000, 0x2000, 0x3000}));
}

TEST(SortFilterFilters, TheDescendRoleChoosesWhichChildrenAreSearched) {
  class DescendModel : public FakeTableModel {
   public:
    using FakeTableModel::FakeTableModel;
    int Descend = 1;
    QVariant data(const QModelIndex& index, int role) const override {
      // Only top-level rows answer with the test's value; deeper rows and all other roles are left
      // to the base model.
      if (role == ROLE_FILTER_DESCEND && !index.parent().isValid()) return Descend;
      return FakeTableModel::data(index, role);
    }
  };
  struct CASE {
    int Descend;
    const char* Visible;
  };
  // Only the second child matches: the first child alone (2) or no child (0) leaves the row hidden.
  for (const CASE& c : {CASE{0, ""}, CASE{2, ""}, CASE{1, "top hit1"}, CASE{7, "top hit1"}}) {
    SCOPED_TRACE(c.Descend);
    QTreeView view;
    DescendModel model(&view, {QStringLiteral("Name")}, {COLUMN_TEXT});
    FakeRow* top = model.Root()->Add({QStringLiteral("top")});
    top->Add({QStringLiteral("miss0")});
    top->Add({QStringLiteral("hit1")});
    // Set before the proxy is attached, so the evaluation below already sees this value.
    model.Descend = c.Descend;
    CSortFilter proxy(&view, &model);
    proxy.setSourceModel(&model);
    view.setModel(&proxy);
    proxy.SetColumnFilter(0, QStringLiteral("hit"));
    proxy.InvalidateFilter();
    QStringList names;
    for (int row = 0; row < proxy.rowCount(); ++row) {
      const QModelIndex i = proxy.index(row, 0);
      names.append(i.data().toString());
      // Visible children follow their parent in the list. \"miss0\" stays out even where the row
      // itself is kept, so the expected text is \"top hit1\".
      for (int r = 0; r < proxy.rowCount(i); ++r) names.append(proxy.index(r, 0, i).data().toString());
    }
    EXPECT_EQ(names.join(QLatin1Char(' ')), QString::fromLatin1(c.Visible));
  }
}
