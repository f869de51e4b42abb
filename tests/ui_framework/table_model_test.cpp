// The table model base: row ids against an independent djb2 in Python, per-row state that follows the
// rows through sorting, filtering and re-population, Clear, item flags and the per-row value operations.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include "fake_table_model.h"
#include "foundation/text_utils.h"
#include "test_app.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/window.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/tooltip.h"

namespace {

// Follows a path of row numbers from the top. Parents are taken in column 0, and the column
// argument applies to the last step alone: {0, 2} with column 1 is the child row 2 of row 0, in
// column 1. An empty path gives an invalid index.
QModelIndex Child(const QAbstractItemModel& m, std::initializer_list<int> rows, int column = 0) {
  QModelIndex index;
  int depth = 0;
  for (int row : rows) index = m.index(row, ++depth == static_cast<int>(rows.size()) ? column : 0, index);
  return index;
}

// The file is closed when f goes out of scope, so its content is complete before the caller starts
// the script that reads it. A failed open marks the test as failed, but the path is returned all
// the same.
QString WriteJson(const QTemporaryDir& dir, const char* name, const QJsonObject& doc) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QJsonDocument(doc).toJson(QJsonDocument::Compact));
  return path;
}

// A window whose activity and flags the test sets.
class FakeWindow : public CWindow {
 public:
  FakeWindow() : CWindow(nullptr, QStringLiteral("Fake")) {}
  // The overrides below read these plain members, so a test sets the state directly and does not
  // need a really active window.
  bool Active = false;
  WINDOW_FLAGS Flags = 0;
  bool IsActive() override { return Active; }
  WINDOW_FLAGS GetFlags() override { return Flags; }
  // Answers from the same value as GetFlags, so the two ways of asking cannot disagree. For a mask
  // of several bits, one set bit is enough.
  bool TestFlag(WINDOW_FLAGS flag) override { return (Flags & flag) != 0; }
};

}  // namespace

// Compares the ids with those a Python script works out from the same texts, so the C++ hash is
// not measured against itself alone.
TEST(TableModelRowIds, AgreeWithDjb2InPython) {
  FakeTableModel m(nullptr, {QStringLiteral("Name")}, {COLUMN_TEXT});
  FakeRow* root = m.Root();
  // Equal keys at rows 2, 5 and 9; an empty key; bytes above 0x7F, which djb2 takes as negative.
  const QStringList keys = {QStringLiteral("alpha"), QString(),
                            QStringLiteral("dup"),   QStringLiteral("µs Zähler"),
                            QStringLiteral("beta"),  QStringLiteral("dup"),
                            QStringLiteral("gamma"), QStringLiteral("Dup"),
                            QStringLiteral("delta"), QStringLiteral("dup")};
  for (const QString& k : keys) root->Add({k});
  // A short branch with two levels below alpha; the long one is built under row 4.
  root->Children[0]->Add({QStringLiteral("child")})->Add({QStringLiteral("grandchild")});
  // The pointer moves down with each Add, so the loop nests 149 rows below beta, which makes 150
  // levels with beta itself.
  FakeRow* chain = root->Children[4].get();
  for (int level = 1; level < 150; ++level) chain = chain->Add({QStringLiteral("level %1").arg(level)});

  const auto hash = [](const char* s) { return Util_HashString(QString::fromUtf8(s)); };
  // An empty key hashes to djb2's start value, because no character is mixed in.
  EXPECT_EQ(m.GetRowId(m.index(1, 0)), 5381u);
  // A nested row's id starts at 23 and takes in the hashes from the row upwards, multiplying by 31
  // before each one. A top-level row uses its key's hash alone, as the empty key above shows. The
  // arithmetic is unsigned and wraps on overflow.
  const U32 childId = (23u * 31u + hash("child")) * 31u + hash("alpha");
  EXPECT_EQ(m.GetRowId(Child(m, {0, 0})), childId);
  EXPECT_EQ(m.GetRowId(Child(m, {0, 0}, 0).siblingAtColumn(0)),
            m.data(Child(m, {0, 0}), ROLE_ROW_ID).toUInt());

  QTemporaryDir dir;
  // Runs the comparison on one model with both settings. The ids are collected anew in each round,
  // because the setting can change them.
  for (bool occurrence : {false, true}) {
    SCOPED_TRACE(occurrence);
    m.SetOccurrenceIds(occurrence);
    if (occurrence) {
      // The number counts the earlier rows with the same key, so dup gets 0, 1 and 2 at rows 2, 5
      // and 9.
      EXPECT_EQ(m.GetKeyOccurrence(m.index(2, 0)), 0);
      EXPECT_EQ(m.GetKeyOccurrence(m.index(5, 0)), 1);
      EXPECT_EQ(m.GetKeyOccurrence(m.index(9, 0)), 2);
      EXPECT_EQ(m.GetKeyOccurrence(m.index(7, 0)), 0);  // "Dup" hashes apart from "dup"
      EXPECT_EQ(m.GetKeyOccurrence(m.index(0, 0)), 0);
    } else {
      // Without occurrence numbers, rows with equal keys share one id.
      EXPECT_EQ(m.GetRowId(m.index(2, 0)), m.GetRowId(m.index(9, 0)));
    }
    QJsonObject doc;
    QJsonArray top;
    QJsonArray topIds;
    for (int row = 0; row < m.rowCount(); ++row) {
      top.append(keys[row]);
      // A double holds a 32-bit id exactly, so nothing is lost on the way through JSON.
      topIds.append(static_cast<double>(m.GetRowId(m.index(row, 0))));
    }
    QJsonArray chains;
    // Every row of the 150-level chain, each with its texts from the row up to the top-level key.
    std::function<void(const QModelIndex&, QStringList)> walk = [&](const QModelIndex& parent,
                                                                    QStringList up) {
      for (int row = 0; row < m.rowCount(parent); ++row) {
        const QModelIndex child = m.index(row, 0, parent);
        // The row's own text goes in front, so the list runs from the row up to the top-level key,
        // the order in which the id takes them in.
        QStringList texts = QStringList{child.data().toString()} + up;
        chains.append(QJsonObject{{"texts", QJsonArray::fromStringList(texts)},
                                  {"id", static_cast<double>(m.GetRowId(child))}});
        walk(child, texts);
      }
    };
    // Rows 0 and 4 are the ones with children. They start the path with their own key but are not
    // added to chains, as the top-level rows are already in top.
    for (int row : {0, 4}) walk(m.index(row, 0), {keys[row]});
    // Two rows below alpha and 149 below beta. With fewer, the walk would have missed rows and the
    // script would check too little without complaint.
    EXPECT_EQ(chains.size(), 2 + 149);
    doc["top"] = top;
    doc["top_ids"] = topIds;
    doc["occurrence_ids"] = occurrence;
    doc["chains"] = chains;
    QString output;
    EXPECT_EQ(RunPythonCheck(QStringLiteral("table_check.py"),
                             {QStringLiteral("rowids"), WriteJson(dir, "rowids.json", doc)}, &output),
              0)
        << output.toStdString();
  }
}

TEST(TableModelRowIds, IndexesWithoutIdentifierKeepOneIdPerRow) {
  // A flat model whose indexes carry no internal identifier, as Qt's table model makes them.
  class FlatModel : public CTableModel {
   public:
    FlatModel() : CTableModel(nullptr) {}
    QStringList Keys;
    // A valid parent has no rows, which makes the model flat.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
      return parent.isValid() ? 0 : static_cast<int>(Keys.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
    QVariant data(const QModelIndex& index, int role) const override {
      if (role == Qt::DisplayRole) return Keys.value(index.row());
      return CTableModel::data(index, role);
    }
    void Insert(int row, const QString& key) {
      // Qt requires the rows to change between the begin and the end notification, so the list is
      // touched in between.
      BeginInsertRows(QModelIndex(), row, row);
      Keys.insert(row, key);
      EndInsertRows();
    }
  } m;
  m.Keys = {QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2")};
  // Makes sure of the premise: the identifier is 0, so it cannot serve to tell one row from
  // another.
  ASSERT_EQ(m.index(1, 1).internalId(), 0u);
  // Asking for the ids before the insertion matters for the check below as well: an id remembered
  // by row number would then come out wrong.
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(m.GetRowId(m.index(row, 0)), Util_HashString(m.Keys[row]));
    EXPECT_EQ(m.GetRowId(m.index(row, 1)), Util_HashString(m.Keys[row]));
  }
  // Rows that move down with an insertion take their ids with them.
  m.Insert(0, QStringLiteral("new"));
  // Row 0 is now "new", and r0 to r2 stand at rows 1 to 3. An id remembered for row 0 would still
  // be that of r0.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(m.GetRowId(m.index(row, 1)), Util_HashString(m.Keys[row]));
}

// Per-row state of every row, by the row's path of key texts.
QMap<QString, QString> DumpStateByKey(const FakeTableModel& m) {
  // Keyed by text path, such as /var5/m1/leaf, in a sorted map. Two dumps are therefore equal when
  // the same rows hold the same state, in whatever order the rows stand.
  QMap<QString, QString> dump;
  // A std::function, because the lambda has to call itself.
  std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent,
                                                                     const QString& path) {
    for (int row = 0; row < m.rowCount(parent); ++row) {
      const QModelIndex i = m.index(row, 0, parent);
      const QString key = path + QLatin1Char('/') + i.data().toString();
      QStringList v;
      for (int role : {int(ROLE_DISPLAY_FORMAT), int(ROLE_REFRESH_RATE), int(ROLE_MEMORY_ZONE),
                       int(ROLE_EXPANDED), int(ROLE_CHANGE_LEVEL), int(ROLE_LAST_VALUE)}) {
        const QVariant value = m.data(i, role);
        // A dash marks an absent value, which has to differ from a stored 0.
        v.append(value.isValid() ? value.toString() : QStringLiteral("-"));
      }
      dump.insert(key, v.join(QLatin1Char(',')));
      walk(i, key);
    }
  };
  walk(QModelIndex(), QString());
  return dump;
}

// Gives 40 top rows with three children each and one leaf under each child, 280 rows in all. The
// value is i * 7 % 13, so var5 gets 9; with 13 possible values for 40 rows, sorting by value meets
// ties. Shuffling changes the order of the top rows alone, so the same paths exist in both forms.
std::unique_ptr<FakeRow> MakeTree(QRandomGenerator& rng, bool shuffled) {
  auto root = std::make_unique<FakeRow>();
  QList<int> order;
  for (int i = 0; i < 40; ++i) order.append(i);
  if (shuffled) std::shuffle(order.begin(), order.end(), rng);
  for (int i : order) {
    FakeRow* top =
        root->Add({QStringLiteral("var%1").arg(i), QString::number(i * 7 % 13)}, {QVariant(), i * 7 % 13});
    for (int j = 0; j < 3; ++j) {
      FakeRow* c = top->Add({QStringLiteral("m%1").arg(j), QString::number(j)}, {QVariant(), j});
      c->Add({QStringLiteral("leaf"), QStringLiteral("0")}, {QVariant(), 0});
    }
  }
  return root;
}

TEST(TableModelState, FollowsRowsThroughSortFilterAndRepopulation) {
  QTreeView view;
  view.setSortingEnabled(true);
  FakeTableModel m(&view, {QStringLiteral("Name"), QStringLiteral("Value")}, {COLUMN_TEXT, COLUMN_NUMERIC});
  CSortFilter proxy(&view, &m);
  proxy.setSourceModel(&m);
  view.setModel(&proxy);
  // A fixed seed keeps the shuffled order the same in each run.
  QRandomGenerator rng(54);
  // Not shuffled, because the lambda below relies on row n being var n.
  m.Reset(MakeTree(rng, false));

  // State set on source rows found by key text.
  const auto top = [&](int n) { return m.index(n, 0); };
  m.setData(top(3), 16, ROLE_DISPLAY_FORMAT);
  m.setData(top(5), 20, ROLE_REFRESH_RATE);  // inherited by children and grandchildren
  // A value of its own stops the inheritance: the leaf under m1 reads 5, the leaf under m0 still
  // 20.
  m.setData(m.index(1, 0, top(5)), 5, ROLE_REFRESH_RATE);
  m.setData(top(7), QStringLiteral("SRAM"), ROLE_MEMORY_ZONE);
  m.setData(top(9), 1, ROLE_EXPANDED);
  m.setData(m.index(2, 0, top(9)), 1, ROLE_EXPANDED);
  m.setData(m.index(0, 0, m.index(2, 0, top(9))), 2, ROLE_CHANGE_LEVEL);
  // Needs all 64 bits, so a value cut to 32 bits would be noticed.
  m.setData(top(11), 0xFFFFFFFF00000001ull, ROLE_LAST_VALUE);
  EXPECT_EQ(m.data(m.index(0, 0, m.index(0, 0, top(5))), ROLE_REFRESH_RATE).toInt(), 20);
  EXPECT_EQ(m.data(m.index(0, 0, m.index(1, 0, top(5))), ROLE_REFRESH_RATE).toInt(), 5);
  EXPECT_EQ(m.data(m.index(0, 0, m.index(0, 0, top(7))), ROLE_MEMORY_ZONE).toString(), "SRAM");
  // Without a value on the row or above it the answer is an invalid variant, not 0.
  EXPECT_FALSE(m.data(top(0), ROLE_REFRESH_RATE).isValid());
  // The dump contains inherited values too, so the comparisons below also cover inheritance.
  const QMap<QString, QString> before = DumpStateByKey(m);

  proxy.sort(1, Qt::DescendingOrder);
  // No top-level text contains m1, so the top rows can pass only by way of a matching child.
  proxy.SetColumnFilter(0, QStringLiteral("*m1*"));
  proxy.InvalidateFilter();
  EXPECT_GT(proxy.rowCount(), 0);
  // Sorting and filtering belong to the proxy; the dump reads the source model, whose state must
  // not change through them.
  EXPECT_EQ(DumpStateByKey(m), before);
  // The rows are new objects in a new order, so the state can be matched to them by their key
  // texts but not by row number or address.
  m.Reset(MakeTree(rng, true));
  EXPECT_EQ(DumpStateByKey(m), before);
  proxy.SetColumnFilter(0, QString());
  proxy.InvalidateFilter();
  EXPECT_EQ(proxy.rowCount(), 40);
  EXPECT_EQ(DumpStateByKey(m), before);
}

TEST(TableModelState, DefaultsSizeHintsAndHeaderAnswers) {
  FakeTableModel m(nullptr, {QStringLiteral("Name"), QStringLiteral("Addr"), QStringLiteral("Size")},
                   {COLUMN_TEXT, COLUMN_NUMERIC | COLUMN_HEX, COLUMN_NUMERIC | COLUMN_DEC});
  m.Root()->Add({QStringLiteral("a"), QStringLiteral("10"), QStringLiteral("4")});
  const QModelIndex a = m.index(0, 0);
  EXPECT_FALSE(m.data(a, ROLE_DISPLAY_FORMAT).isValid());
  // The default serves rows that have no format of their own; one stored on the row, as set next,
  // goes before it.
  m.SetDefaultDisplayFormat(10);
  EXPECT_EQ(m.data(a, ROLE_DISPLAY_FORMAT).toInt(), 10);
  m.setData(a, 16, ROLE_DISPLAY_FORMAT);
  EXPECT_EQ(m.data(a, ROLE_DISPLAY_FORMAT).toInt(), 16);

  // The header does not go below 27 for a width of 0, while the cell of that column answers 1. The
  // cell of a column with no width set, asked after it, gives 27.
  m.setHeaderData(1, Qt::Horizontal, 0, Qt::SizeHintRole);
  EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), 27);
  EXPECT_EQ(m.data(m.index(0, 1), Qt::SizeHintRole).toSize().width(), 1);
  EXPECT_EQ(m.data(m.index(0, 2), Qt::SizeHintRole).toSize().width(), 27);
  m.setHeaderData(2, Qt::Horizontal, 80, Qt::SizeHintRole);
  EXPECT_EQ(m.headerData(2, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), 80);

  // 130 is Qt::AlignRight with Qt::AlignVCenter, 2 + 128. Numeric columns get it, in the header as
  // in the cells; the text column's header gives no alignment, which leaves the choice to the
  // view.
  EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 130);
  EXPECT_EQ(m.data(m.index(0, 2), Qt::TextAlignmentRole).toInt(), 130);
  EXPECT_FALSE(m.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).isValid());
  // The header's format follows from the column flags: hex gives base 16, dec base 10.
  EXPECT_EQ(m.headerData(1, Qt::Horizontal, ROLE_DISPLAY_FORMAT).toInt(), 16);
  EXPECT_EQ(m.headerData(2, Qt::Horizontal, ROLE_DISPLAY_FORMAT).toInt(), 10);
  EXPECT_EQ(m.data(a, ROLE_FILTER_DESCEND).toInt(), 1);
  EXPECT_EQ(m.data(m.index(0, 1), ROLE_FILTER_DESCEND).toInt(), 0);
  EXPECT_FALSE(m.headerData(0, Qt::Horizontal, ROLE_VALUE_COLUMN).toBool());
  EXPECT_TRUE(m.headerData(1, Qt::Horizontal, ROLE_VALUE_COLUMN).toBool());
  EXPECT_EQ(m.data(a, Qt::FontRole).value<QFont>(), Util_GetFont(FONT_ITEM_NAME));
  EXPECT_EQ(m.data(m.index(0, 1), Qt::FontRole).value<QFont>(), Util_GetFont(FONT_ITEM_VALUE));
  EXPECT_EQ(m.data(a, Qt::EditRole).toString(), "a");
  // Stored roles return false although they store.
  EXPECT_FALSE(m.setData(a, 3, ROLE_REQUEST_STATE));
  EXPECT_EQ(m.data(a, ROLE_REQUEST_STATE).toInt(), 3);
  // An invalid index names no row to store under. Its row id is 0, and its flags do not go beyond
  // enabled.
  EXPECT_FALSE(m.setData(QModelIndex(), 3, ROLE_REQUEST_STATE));
  EXPECT_EQ(m.GetRowId(QModelIndex()), 0u);
  EXPECT_EQ(m.flags(QModelIndex()), Qt::ItemIsEnabled);
}

TEST(TableModelState, TooltipTableNamesTheNonEmptyColumns) {
  FakeTableModel m(nullptr, {QStringLiteral(" Name "), QStringLiteral("Value"), QStringLiteral("Type")},
                   {COLUMN_TEXT, COLUMN_NUMERIC, COLUMN_TEXT});
  m.Root()->Add({QStringLiteral("counter"), QStringLiteral("  "), QStringLiteral(" int ")});
  // Asking for the role is what fills the shared tooltip; the string returned is empty. This call
  // has to come first, since the instance read below holds its result.
  EXPECT_EQ(m.data(m.index(0, 1), Qt::ToolTipRole).toString(), QString());
  const CToolTip* tip = CToolTip::GetInstance();
  EXPECT_EQ(tip->GetTitle(), QString());
  // Value holds nothing but blanks and is left out. Names and values are trimmed, " Name " and "
  // int " among them, and the two lists stay parallel.
  EXPECT_EQ(tip->GetNames(), QStringList({QStringLiteral("Name"), QStringLiteral("Type")}));
  EXPECT_EQ(tip->GetValues(), QStringList({QStringLiteral("counter"), QStringLiteral("int")}));
}

TEST(TableModelState, ClearKeepsEditableColumnsAndBackups) {
  FakeWindow window;
  // Cells of an inactive window are not editable, so the flag check further down needs this.
  window.Active = true;
  // The window owns the view and deletes it. The model is declared later and therefore goes first.
  QTreeView* view = new QTreeView(&window);
  FakeTableModel m(view, {QStringLiteral("Name"), QStringLiteral("Value")}, {COLUMN_TEXT, COLUMN_NUMERIC});
  m.Root()->Add({QStringLiteral("a"), QStringLiteral("1")});
  const QModelIndex a = m.index(0, 0);
  // Setting the edit role on the header makes the column editable.
  m.setHeaderData(1, Qt::Horizontal, 1, Qt::EditRole);
  m.setHeaderData(1, Qt::Horizontal, 60, Qt::SizeHintRole);
  m.setData(a, 10, ROLE_REFRESH_RATE);
  m.setData(a, 16, ROLE_DISPLAY_FORMAT);
  m.setData(a, QStringLiteral("Flash"), ROLE_MEMORY_ZONE);
  // The backup is taken with a rate, a format and a zone on the row. The states set after it are
  // not part of it, and Clear has to remove both groups.
  m.BackupRowStates();
  m.setData(a, 2, ROLE_CHANGE_LEVEL);
  m.setData(a, 1, ROLE_EXPANDED);
  m.setData(a, 1, ROLE_REQUEST_STATE);
  m.setData(a, 7, ROLE_LAST_VALUE);

  m.Clear();
  EXPECT_EQ(m.rowCount(), 0);
  // The same key gives the same row id as before, so a value left behind by Clear would show up on
  // this row.
  m.Root()->Add({QStringLiteral("a"), QStringLiteral("1")});
  const QModelIndex again = m.index(0, 0);
  for (int role : {int(ROLE_REFRESH_RATE), int(ROLE_DISPLAY_FORMAT), int(ROLE_MEMORY_ZONE),
                   int(ROLE_CHANGE_LEVEL), int(ROLE_EXPANDED), int(ROLE_REQUEST_STATE), int(ROLE_LAST_VALUE)})
    EXPECT_FALSE(m.data(again, role).isValid()) << role;
  // The width of 60 is gone and the header is back at 27, whereas the editable column and the
  // backup outlast Clear.
  EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), 27);
  EXPECT_TRUE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
  m.RestoreRowStates();
  EXPECT_EQ(m.data(again, ROLE_REFRESH_RATE).toInt(), 10);
  EXPECT_EQ(m.data(again, ROLE_DISPLAY_FORMAT).toInt(), 16);
  EXPECT_EQ(m.data(again, ROLE_MEMORY_ZONE).toString(), "Flash");
}

TEST(TableModelState, ItemFlagsFollowTheOwningWindow) {
  // In Expected, 0x20 is Qt::ItemIsEnabled, 0x22 adds Qt::ItemIsEditable, and 0x428 is the answer
  // for a cell of an inactive window, which lacks the editable bit.
  struct CASE {
    // False puts the view outside a window, which counts as inactive whatever Active says.
    bool Window;
    bool Active;
    // Background access gives an inactive window the answer of an active one. The entry-row flag
    // makes a cell in the last row editable although its column is not.
    WINDOW_FLAGS Flags;
    bool EditableColumn;
    std::initializer_list<int> Row;
    int Column;
    int Expected;
  };
  const CASE cases[] = {
      {true, true, 0, false, {0}, 1, 0x20},
      {true, true, 0, true, {0}, 1, 0x22},
      {true, true, 0, true, {0}, 0, 0x20},
      {true, false, 0, true, {0}, 1, 0x428},
      {true, false, WINDOW_FLAG_BACKGROUND_ACCESS, true, {0}, 1, 0x22},
      {true, true, WINDOW_FLAG_ENTRY_ROW, false, {2}, 0, 0x22},
      {true, true, WINDOW_FLAG_ENTRY_ROW, false, {1}, 0, 0x20},
      // A child whose row number is that of the last top-level row counts as the entry row too.
      {true, true, WINDOW_FLAG_ENTRY_ROW, false, {0, 2}, 0, 0x22},
      {false, true, 0, true, {0}, 1, 0x428},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.Window << " active " << c.Active << " flags " << c.Flags
                                    << " column " << c.Column);
    FakeWindow window;
    window.Active = c.Active;
    window.Flags = c.Flags;
    std::unique_ptr<QTreeView> alone;
    // A view inside the window belongs to the window, the other one to alone. Since alone is
    // declared before the model, that view lives until the model is gone.
    QTreeView* view = c.Window ? new QTreeView(&window) : (alone = std::make_unique<QTreeView>()).get();
    FakeTableModel m(view, {QStringLiteral("Name"), QStringLiteral("Value")}, {COLUMN_TEXT, COLUMN_NUMERIC});
    // Three top rows and three children of the first, so that the child {0, 2} has the same row
    // number as the last top-level row.
    for (int i = 0; i < 3; ++i) m.Root()->Add({QStringLiteral("r%1").arg(i)});
    for (int i = 0; i < 3; ++i) m.Root()->Children[0]->Add({QStringLiteral("c%1").arg(i)});
    if (c.EditableColumn) m.setHeaderData(1, Qt::Horizontal, 1, Qt::EditRole);
    const QModelIndex index = Child(m, c.Row, c.Column);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(static_cast<int>(m.flags(index)), c.Expected);
    // The role has to agree with the flags: a cell reported as inactive is one that answers 0x428.
    EXPECT_EQ(m.data(index, ROLE_INACTIVE).toInt(), c.Expected == 0x428 ? 1 : 0);
  }
}

TEST(TableModelState, RowValueOperations) {
  QTreeView view;
  FakeTableModel m(&view, {QStringLiteral("Name"), QStringLiteral("Value")}, {COLUMN_TEXT, COLUMN_NUMERIC});
  view.setModel(&m);
  // The tree is a with the children a0 and a1, a00 under a0, and b with the child b0.
  FakeRow* a = m.Root()->Add({QStringLiteral("a")});
  FakeRow* b = m.Root()->Add({QStringLiteral("b")});
  a->Add({QStringLiteral("a0")})->Add({QStringLiteral("a00")});
  a->Add({QStringLiteral("a1")});
  b->Add({QStringLiteral("b0")});
  // These indexes are used to the end of the test, which works because no row is added or removed
  // after this point.
  const QModelIndex ia = m.index(0, 0);
  const QModelIndex ib = m.index(1, 0);
  const QModelIndex ia0 = m.index(0, 0, ia);
  const QModelIndex ia00 = m.index(0, 0, ia0);
  const QModelIndex ia1 = m.index(1, 0, ia);

  // The watchdog's cleanup forgets the waiting rows only.
  m.setData(ia, 2, ROLE_REQUEST_STATE);
  m.setData(ib, 1, ROLE_REQUEST_STATE);
  // The low byte of 0x102 is 2, so the removal below takes this row for a waiting one too.
  m.setData(ia0, 0x102, ROLE_REQUEST_STATE);  // stored as its low 8 bits
  m.RemoveRowValuesEqualTo(ROLE_REQUEST_STATE, 2);
  EXPECT_FALSE(m.data(ia, ROLE_REQUEST_STATE).isValid());
  EXPECT_FALSE(m.data(ia0, ROLE_REQUEST_STATE).isValid());
  EXPECT_EQ(m.data(ib, ROLE_REQUEST_STATE).toInt(), 1);
  // The two values agree in their low 32 bits. The comparison has to use the whole 64-bit value,
  // so the second one stays.
  m.setData(ia, 0xFFFFFFFFull, ROLE_LAST_VALUE);
  m.setData(ib, 0x1FFFFFFFFull, ROLE_LAST_VALUE);
  m.RemoveRowValuesEqualTo(ROLE_LAST_VALUE, 0xFFFFFFFFu);
  EXPECT_FALSE(m.data(ia, ROLE_LAST_VALUE).isValid());
  EXPECT_EQ(m.data(ib, ROLE_LAST_VALUE).toULongLong(), 0x1FFFFFFFFull);
  // As an unsigned 32-bit number -1 is 0xFFFFFFFF, which is how the removal finds it.
  m.setData(ia, -1, ROLE_REFRESH_RATE);
  m.RemoveRowValuesEqualTo(ROLE_REFRESH_RATE, 0xFFFFFFFFu);
  EXPECT_FALSE(m.data(ia, ROLE_REFRESH_RATE).isValid());
  m.setData(ia, 5, ROLE_REFRESH_RATE);
  m.RemoveRowValuesEqualTo(ROLE_MEMORY_ZONE, 5);  // not a table it clears by value
  EXPECT_EQ(m.data(ia, ROLE_REFRESH_RATE).toInt(), 5);

  // Recursion goes through expanded rows only; each changed row is notified over all its columns.
  QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);
  // The last two arguments say whether to go down to the children and whether to set the row
  // itself. Setting the expanded state emits no dataChanged, but the next call needs it to get
  // from a to its children.
  m.SetRowValueRecursive(ia, ROLE_EXPANDED, 1, false, true);
  EXPECT_EQ(spy.count(), 0);
  m.SetRowValueRecursive(ia, ROLE_DISPLAY_FORMAT, 16, true, true);
  EXPECT_EQ(m.data(ia, ROLE_DISPLAY_FORMAT).toInt(), 16);
  EXPECT_EQ(m.data(ia0, ROLE_DISPLAY_FORMAT).toInt(), 16);
  EXPECT_EQ(m.data(ia1, ROLE_DISPLAY_FORMAT).toInt(), 16);
  EXPECT_FALSE(m.data(ia00, ROLE_DISPLAY_FORMAT).isValid());  // a0 is collapsed
  // One signal each for a, a0 and a1, as a00 was not reached. The first one runs from column 0 of
  // a to its last column, 1.
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy[0][0].value<QModelIndex>(), ia);
  EXPECT_EQ(spy[0][1].value<QModelIndex>(), m.index(0, 1));
  spy.clear();
  m.SetRowValueRecursive(ia, ROLE_DISPLAY_FORMAT, 16, true, true);
  EXPECT_EQ(spy.count(), 0);  // nothing changed
  m.setData(ia, 1, ROLE_REQUEST_STATE);
  // The state is 1 already, so the signal does not stem from a change of value.
  m.SetRowValueRecursive(ia, ROLE_REQUEST_STATE, 1, false, true);
  EXPECT_EQ(spy.count(), 1);  // a row marked loaded is repainted all the same
  spy.clear();
  // Reset the request states below an expanded row, the row itself left alone.
  m.setData(ia0, 2, ROLE_REQUEST_STATE);
  // The row itself still has its 1 from above, and the child goes from 2 to 0: the row is left
  // out, but the recursion starts from it.
  m.SetRowValueRecursive(ia, ROLE_REQUEST_STATE, 0, true, false);
  EXPECT_EQ(m.data(ia, ROLE_REQUEST_STATE).toInt(), 1);
  EXPECT_EQ(m.data(ia0, ROLE_REQUEST_STATE).toInt(), 0);
  // An invalid index has to be tolerated; there is no result to compare.
  m.SetRowValueRecursive(QModelIndex(), ROLE_REQUEST_STATE, 0, true, true);

  // The rate is inherited, so both rows get one: a0 reads as unset only if its own 9 and the 3 of
  // its parent are both gone.
  m.setData(ia0, 9, ROLE_REFRESH_RATE);
  m.setData(ia, 3, ROLE_REFRESH_RATE);
  m.ResetRowStateRecursive(ia);
  EXPECT_FALSE(m.data(ia0, ROLE_REFRESH_RATE).isValid());
  m.RemoveRowValue(ia, ROLE_EXPANDED);
  EXPECT_FALSE(m.data(ia, ROLE_EXPANDED).isValid());
}

TEST(TableModelState, ChangeLevelsAgeAndStopAtTheTop) {
  FakeTableModel m(nullptr, {QStringLiteral("Name")}, {COLUMN_TEXT});
  for (const char* k : {"a", "b", "c"}) m.Root()->Add({QString::fromLatin1(k)});
  m.setData(m.index(0, 0), 1, ROLE_CHANGE_LEVEL);
  m.setData(m.index(1, 0), 254, ROLE_CHANGE_LEVEL);
  // 1 becomes 2 and 254 becomes 255, the highest level. A row without a level does not get one by
  // aging.
  m.AgeChangeLevels();
  EXPECT_EQ(m.data(m.index(0, 0), ROLE_CHANGE_LEVEL).toInt(), 2);
  EXPECT_EQ(m.data(m.index(1, 0), ROLE_CHANGE_LEVEL).toInt(), 255);
  EXPECT_FALSE(m.data(m.index(2, 0), ROLE_CHANGE_LEVEL).isValid());
  // Unchanged for long: the level must not fall back to "never tracked", or the next change would be
  // taken for a first sight and not be marked.
  for (int step = 0; step < 300; ++step) m.AgeChangeLevels();
  // A byte that kept counting would have passed 255 and started again at 0 within these 300 steps;
  // here both rows rest at 255.
  EXPECT_EQ(m.data(m.index(0, 0), ROLE_CHANGE_LEVEL).toInt(), 255);
  EXPECT_EQ(m.data(m.index(1, 0), ROLE_CHANGE_LEVEL).toInt(), 255);
}

TEST(TableModelViewHelpers, CurrentRowAndChangeLevelColours) {
  QTreeView view;
  FakeTableModel m(&view, {QStringLiteral("Name"), QStringLiteral("Value")}, {COLUMN_TEXT, COLUMN_NUMERIC});
  for (const char* k : {"a", "b"}) m.Root()->Add({QString::fromLatin1(k), QStringLiteral("1")});
  view.setModel(&m);
  // The current cell is in column 1. The other cell of its row counts as current too, a cell of
  // another row does not.
  view.setCurrentIndex(m.index(1, 1));
  EXPECT_TRUE(Util_IsInCurrentRow(&view, m.index(1, 1)));
  EXPECT_TRUE(Util_IsInCurrentRow(&view, m.index(1, 0)));
  EXPECT_FALSE(Util_IsInCurrentRow(&view, m.index(0, 1)));
  EXPECT_FALSE(Util_IsInCurrentRow(&view, QModelIndex()));

  // An arbitrary colour, so that a result equal to it points to the fallback.
  const QColor fallback(1, 2, 3);
  const QModelIndex b = m.index(1, 0);
  struct CASE {
    int Level;
    int Bg;
    int Fg;
  };
  const CASE cases[] = {{1, COLOR_CHANGE_LEVEL_1_BG, COLOR_CHANGE_LEVEL_1_FG},
                        {2, COLOR_CHANGE_LEVEL_2_BG, COLOR_CHANGE_LEVEL_2_FG},
                        {3, COLOR_CHANGE_LEVEL_3_BG, COLOR_CHANGE_LEVEL_3_FG}};
  for (const CASE& c : cases) {
    m.setData(b, c.Level, ROLE_CHANGE_LEVEL);
    const QColor bg = Util_GetThemeColor(c.Bg);
    // A theme may give a level a transparent background, and then the fallback is used. The
    // expectation reads this from the loaded theme, so the test holds for both kinds.
    EXPECT_EQ(Util_GetChangeLevelColor(b, fallback, false), bg == QColor(Qt::transparent) ? fallback : bg);
    // The foreground comes straight from the theme; the fallback plays no part in it.
    EXPECT_EQ(Util_GetChangeLevelColor(b, fallback, true), Util_GetThemeColor(c.Fg));
  }
  // Values on both sides of the three coloured levels: the background is the fallback and the text
  // has its normal colour.
  for (int level : {0, 4, 255}) {
    m.setData(b, level, ROLE_CHANGE_LEVEL);
    EXPECT_EQ(Util_GetChangeLevelColor(b, fallback, false), fallback) << level;
    EXPECT_EQ(Util_GetChangeLevelColor(b, fallback, true), Util_GetTextColor(true)) << level;
  }
  EXPECT_EQ(Util_GetItemForegroundColor(&view, QModelIndex()), Util_GetTextColor(true));
  // No owning window: every cell is inactive, dimmed while the view has no focus.
  EXPECT_EQ(Util_GetItemForegroundColor(&view, m.index(0, 0)), Util_GetTextColor(false));
  // The model's role has to give the same colour as the helper.
  EXPECT_EQ(m.data(m.index(0, 0), Qt::ForegroundRole).value<QColor>(), Util_GetTextColor(false));
}

TEST(TableModelViewHelpers, BackgroundOfTheCurrentRowAndOfOtherRows) {
  QTreeView view;
  FakeTableModel m(&view, {QStringLiteral("Name"), QStringLiteral("Value")}, {COLUMN_TEXT, COLUMN_NUMERIC});
  for (const char* k : {"a", "b"}) m.Root()->Add({QString::fromLatin1(k), QStringLiteral("1")});
  CSortFilter proxy(&view, &m);
  proxy.setSourceModel(&m);
  view.setModel(&proxy);
  proxy.sort(0, Qt::DescendingOrder);  // b above a: proxy and model rows differ
  // Proxy row 0 is b, which is row 1 in the model. The next check asks the model for row 1, so it
  // passes only if the two numberings are mapped onto each other.
  view.setCurrentIndex(proxy.index(0, 1));
  // The view has no focus here.
  EXPECT_EQ(m.data(m.index(1, 0), Qt::BackgroundRole).value<QColor>(),
            QApplication::palette().color(QPalette::Inactive, QPalette::Highlight));
  // Without a target connection the other rows take the base colour, whatever their change level.
  m.setData(m.index(0, 0), 1, ROLE_CHANGE_LEVEL);
  EXPECT_EQ(m.data(m.index(0, 0), Qt::BackgroundRole).value<QColor>(), Util_GetBaseColor());
  // Without a view there is no current row, focus or filter to go by, so these roles answer with
  // an invalid variant.
  FakeTableModel alone(nullptr, {QStringLiteral("Name")}, {COLUMN_TEXT});
  alone.Root()->Add({QStringLiteral("a")});
  EXPECT_FALSE(alone.data(alone.index(0, 0), Qt::BackgroundRole).isValid());
  EXPECT_FALSE(alone.data(alone.index(0, 0), Qt::ForegroundRole).isValid());
  EXPECT_FALSE(alone.data(alone.index(0, 0), ROLE_FILTER_ACTIVE).isValid());
  EXPECT_FALSE(m.data(m.index(0, 0), ROLE_FILTER_ACTIVE).toBool());
  // The check above would pass for an invalid variant too, since that converts to false. This one
  // shows that a model with a view gives a real answer.
  EXPECT_TRUE(m.data(m.index(0, 0), ROLE_FILTER_ACTIVE).isValid());
}

TEST(TableModelViewHelpers, DropDownIndicatorFollowsTheBackgroundLightness) {
  class DropDownModel : public FakeTableModel {
   public:
    using FakeTableModel::FakeTableModel;
    // Sets the background's lightness through the overridden BackgroundRole, which the choice of
    // the indicator goes by.
    int Lightness = 0;
    QVariant data(const QModelIndex& index, int role) const override {
      // Column 1 alone offers items, so the name cell serves as the one without an indicator.
      if (role == ROLE_DROP_DOWN_ITEMS && index.column() == 1) return QStringList{QStringLiteral("on")};
      if (role == Qt::BackgroundRole) return QColor::fromHsl(0, 0, Lightness);
      return FakeTableModel::data(index, role);
    }
  } m(nullptr, {QStringLiteral("Name"), QStringLiteral("Mode")}, {COLUMN_TEXT, COLUMN_TEXT});
  m.Root()->Add({QStringLiteral("a"), QStringLiteral("on")});
  const QModelIndex cell = m.index(0, 1);
  EXPECT_FALSE(m.data(m.index(0, 0), Qt::DecorationRole).isValid());
  EXPECT_FALSE(m.data(m.index(0, 0), ROLE_HAS_DROP_DOWN).isValid());
  EXPECT_EQ(m.data(cell, ROLE_HAS_DROP_DOWN).toInt(), 1);
  struct CASE {
    int Lightness;
    const char* Icon;
  };
  // If the two icons had the same cache key, the comparisons below would pass with either one.
  ASSERT_NE(Util_GetIcon(QStringLiteral("menu-indicator-small-white.png")).cacheKey(),
            Util_GetIcon(QStringLiteral("menu-indicator-small.png")).cacheKey());
  // The limit lies between the two values: lightness 100 still takes the white icon, 101 the other
  // one.
  for (const CASE& c : {CASE{100, "menu-indicator-small-white.png"}, CASE{101, "menu-indicator-small.png"}}) {
    m.Lightness = c.Lightness;
    EXPECT_EQ(m.data(cell, Qt::DecorationRole).value<QIcon>().cacheKey(),
              Util_GetIcon(QString::fromLatin1(c.Icon)).cacheKey())
        << c.Lightness;
  }
}

TEST(TableModelViewHelpers, RowDataIsRequestedForRowsPaintedInTheViewport) {
  class LazyModel : public FakeTableModel {
   public:
    using FakeTableModel::FakeTableModel;
    QList<int> Requested;
    // Takes the place of a real request. Storing 2 marks the row as waiting, and this mark keeps
    // the model from asking for the row again.
    void RequestRowData(const QModelIndex& index) override {
      Requested.append(index.row());
      setData(index, 2, ROLE_REQUEST_STATE);  // sent, waiting
    }
  };
  QTreeView view;
  // Small enough that few of the 200 rows fit.
  view.resize(300, 120);
  LazyModel m(&view, {QStringLiteral("Name")}, {COLUMN_TEXT});
  // Three digits with leading zeros make the text order equal to the number order, so row 199
  // comes first when sorted descending.
  for (int i = 0; i < 200; ++i) m.Root()->Add({QStringLiteral("row %1").arg(i, 3, 10, QLatin1Char('0'))});
  CSortFilter proxy(&view, &m);
  proxy.setSourceModel(&m);
  view.setModel(&proxy);
  // The view has to be shown and laid out before rows can lie inside its viewport.
  view.show();
  proxy.sort(0, Qt::DescendingOrder);
  // Asks for the background as painting does, but for all 200 rows; those outside the viewport
  // must not lead to a request.
  for (int row = 0; row < proxy.rowCount(); ++row) proxy.data(proxy.index(row, 0), Qt::BackgroundRole);
  // Only the rows at the top of the descending order are inside the viewport; each is asked once.
  ASSERT_FALSE(m.Requested.isEmpty());
  EXPECT_LT(m.Requested.size(), 20);
  // The request carries the model's row number, 199, although the row stands at 0 in the proxy.
  EXPECT_EQ(m.Requested.first(), 199);
  const int asked = static_cast<int>(m.Requested.size());
  // A second round must add nothing, because the rows asked before are marked as waiting.
  for (int row = 0; row < proxy.rowCount(); ++row) proxy.data(proxy.index(row, 0), Qt::BackgroundRole);
  EXPECT_EQ(m.Requested.size(), asked);
  // The watchdog forgets the waiting rows, which are then asked again.
  m.RemoveRowValuesEqualTo(ROLE_REQUEST_STATE, 2);
  for (int row = 0; row < proxy.rowCount(); ++row) proxy.data(proxy.index(row, 0), Qt::BackgroundRole);
  // The same visible rows are asked once more, so the count doubles exactly.
  EXPECT_EQ(m.Requested.size(), 2 * asked);
}
