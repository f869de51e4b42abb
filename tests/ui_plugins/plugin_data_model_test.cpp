// The page model of the plug-in windows against a plain reference table over random operation sequences
// (the Qt model checker watching every notification), and the proxy's sort by number and by text.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMap>
#include <QRandomGenerator>
#include <QTreeView>
#include <map>
#include <vector>

#include "ui/windows/plugins/plugin_data_model.h"

namespace {

// What the model must hold: headers, rows of texts and the number marks by index.
struct REFERENCE {
  QStringList Headers;
  std::vector<QStringList> Rows;
  std::map<int, bool> Marks;

  bool InRange(int row, int col) const {
    return row >= 0 && row < int(Rows.size()) && col >= 0 && col < Headers.size();
  }
};

void ExpectSame(const CPluginDataModel& model, const REFERENCE& ref, const QString& step) {
  SCOPED_TRACE(step.toStdString());
  ASSERT_EQ(model.columnCount(), ref.Headers.size());
  ASSERT_EQ(model.rowCount(), int(ref.Rows.size()));
  for (int c = -1; c <= ref.Headers.size(); ++c) {
    const bool valid = c >= 0 && c < ref.Headers.size();
    EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
              valid ? ref.Headers[c] : QString());
    const auto mark = ref.Marks.find(c);
    EXPECT_EQ(model.IsSortByNumber(c), mark != ref.Marks.end() && mark->second) << c;
  }
  for (int r = -1; r <= int(ref.Rows.size()); ++r)
    for (int c = -1; c <= ref.Headers.size(); ++c)
      EXPECT_EQ(model.GetValue(r, c), ref.InRange(r, c) ? ref.Rows[r][c] : QString()) << r << "," << c;
}

TEST(PluginDataModel, FollowsAReferenceTableOverRandomOperations) {
  for (quint32 seed = 1; seed <= 40; ++seed) {
    QRandomGenerator random(seed);
    CPluginDataModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    REFERENCE ref;
    int serial = 0;
    for (int step = 0; step < 120; ++step) {
      const int rows = int(ref.Rows.size()), cols = int(ref.Headers.size());
      // Indexes from one before the first to one after the last, so that every bound is crossed.
      const int row = int(random.bounded(rows + 3)) - 1;
      const int col = int(random.bounded(cols + 3)) - 1;
      const QString text = QStringLiteral("t%1").arg(++serial);
      QString name;
      int result = 0, expected = 0;
      switch (random.bounded(13)) {
        case 0:
        case 1:
          name = "AddRow";
          result = model.AddRow();
          ref.Rows.push_back(QStringList(cols, QStringLiteral(" ")));  // blanks in a new row
          break;
        case 2:
          name = "AddColumn";
          result = model.AddColumn(text);
          ref.Headers << text;
          for (QStringList& r : ref.Rows) r << QString();  // empty cells in a new column
          break;
        case 3: {
          const int k = int(random.bounded(3));
          QStringList names;
          for (int i = 0; i < k; ++i) names << text + QString::number(i);
          name = QStringLiteral("AddColumns %1").arg(k);
          result = model.AddColumns(names);
          ref.Headers << names;
          for (QStringList& r : ref.Rows) r << QStringList(k, QString());
          break;
        }
        case 4:
          name = QStringLiteral("RemoveColumn %1").arg(col);
          result = model.RemoveColumn(col);
          if (col >= 0 && col < cols) {
            ref.Headers.removeAt(col);
            for (QStringList& r : ref.Rows) r.removeAt(col);
            ref.Marks.erase(col);  // later marks keep their indexes
          } else {
            expected = -1;
          }
          break;
        case 5:
          name = "RemoveAllColumns";
          result = model.RemoveAllColumns();
          if (cols > 0) {
            ref.Headers.clear();
            ref.Rows.clear();
            ref.Marks.clear();
          }
          break;
        case 6:
          name = QStringLiteral("RemoveRow %1").arg(row);
          result = model.RemoveRow(row);
          if (row >= 0 && row < rows)
            ref.Rows.erase(ref.Rows.begin() + row);
          else
            expected = -1;
          break;
        case 7:
          name = "RemoveAllRows";
          result = model.RemoveAllRows();
          ref.Rows.clear();
          break;
        case 8:
          name = QStringLiteral("SetValue %1,%2").arg(row).arg(col);
          result = model.SetValue(row, col, text);
          if (ref.InRange(row, col))
            ref.Rows[row][col] = text;
          else
            expected = -1;
          break;
        case 9: {
          const int length = qMax(0, cols + int(random.bounded(3)) - 1);
          QStringList texts;
          for (int i = 0; i < length; ++i) texts << text + QString::number(i);
          name = QStringLiteral("SetRow %1 of %2").arg(row).arg(length);
          result = model.SetRow(row, texts);
          if (row >= 0 && row < rows && length == cols)
            ref.Rows[row] = texts;
          else
            expected = -1;
          break;
        }
        case 10: {
          const bool on = random.bounded(2) == 1;
          name = QStringLiteral("SetSortByNumber %1").arg(col);
          model.SetSortByNumber(col, on);
          ref.Marks[col] = on;
          break;
        }
        case 11: {
          QList<QStringList> rowsAdded;
          for (int k = int(random.bounded(3)); k > 0; --k) {
            QStringList texts;
            for (int i = qMax(0, cols + int(random.bounded(3)) - 1); i > 0; --i)
              texts << text + QString::number(i);
            rowsAdded << texts;
            // A row of another length stays blanks.
            ref.Rows.push_back(texts.size() == cols ? texts : QStringList(cols, QStringLiteral(" ")));
          }
          name = QStringLiteral("AppendRows %1").arg(rowsAdded.size());
          model.AppendRows(rowsAdded);
          break;
        }
        default:
          name = "Clear";
          model.Clear();
          ref.Rows.clear();
          break;
      }
      const QString trace = QStringLiteral("seed %1 step %2 %3").arg(seed).arg(step).arg(name);
      EXPECT_EQ(result, expected) << trace.toStdString();
      ExpectSame(model, ref, trace);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(PluginDataModel, RolesHeaderAndEdits) {
  CPluginDataModel model(nullptr);
  model.AddColumns({"Name", "Value"});
  model.AddRow();
  ASSERT_EQ(model.SetRow(0, {"ticks", "12 ms"}), 0);
  const QModelIndex cell = model.index(0, 1);
  EXPECT_EQ(model.data(cell, Qt::DisplayRole).toString(), QStringLiteral("12 ms"));
  EXPECT_EQ(model.data(cell, Qt::EditRole).toString(), QStringLiteral("12 ms"));
  EXPECT_EQ(model.data(cell, Qt::ToolTipRole).toString(), QStringLiteral("12 ms"));
  EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
  // The view takes no edits.
  EXPECT_FALSE(model.setData(cell, QStringLiteral("x"), Qt::EditRole));
  EXPECT_EQ(model.GetValue(0, 1), QStringLiteral("12 ms"));
  // The row height is shared by all plug-in tables; before any window set it, the view's own stands.
  CPluginDataModel::SetRowHeight(0);
  EXPECT_FALSE(model.data(cell, Qt::SizeHintRole).isValid());
  CPluginDataModel::SetRowHeight(21);
  EXPECT_EQ(model.data(cell, Qt::SizeHintRole).toSize().height(), 21);
  // An icon name that names nothing leaves a null icon; cells out of range give the null icon.
  EXPECT_EQ(model.SetIcon(0, 0, QStringLiteral("no-such-icon.png")), 0);
  EXPECT_TRUE(model.GetIcon(0, 0).isNull());
  EXPECT_TRUE(model.GetIcon(5, 5).isNull());
  EXPECT_EQ(model.SetIcon(1, 0, QStringLiteral("x.png")), -1);
  // Columns are found by header without regard to case.
  EXPECT_EQ(model.FindColumn(QStringLiteral("VALUE")), 1);
  EXPECT_EQ(model.FindColumn(QStringLiteral("Other")), -1);
}

// The display order of column 0 after an ascending sort of that column.
QStringList SortedColumn(const QStringList& cells, bool byNumber) {
  QTreeView view;
  auto* model = new CPluginDataModel(&view);
  auto* proxy = new CPluginProxyDataModel(&view);
  proxy->setSourceModel(model);
  model->AddColumn(QStringLiteral("Value"));
  model->SetSortByNumber(0, byNumber);
  for (int i = 0; i < cells.size(); ++i) {
    model->AddRow();
    model->SetValue(i, 0, cells[i]);
  }
  proxy->sort(0, Qt::AscendingOrder);
  QStringList order;
  for (int i = 0; i < proxy->rowCount(); ++i) order << proxy->index(i, 0).data().toString();
  return order;
}

TEST(PluginProxyDataModel, SortsMarkedColumnsByNumberAndOthersAsText) {
  const struct {
    QStringList Cells;
    bool ByNumber;
    QStringList Sorted;
  } cases[] = {
      {{"100", "12 ms", "9 ms"}, true, {"9 ms", "12 ms", "100"}},
      {{"100", "12 ms", "9 ms"}, false, {"100", "12 ms", "9 ms"}},
      // Hexadecimal texts are no numbers here.
      {{"0x20", "0x100"}, true, {"0x100", "0x20"}},
      {{"0x20", "0x100"}, false, {"0x100", "0x20"}},
      {{"3", "-5"}, true, {"-5", "3"}},
      // Beyond the range of a double's exact integers the order still holds.
      {{"18446744073709551615", "2"}, true, {"2", "18446744073709551615"}},
      // Only one of a pair a number: text order.
      {{"abc", "10"}, true, {"10", "abc"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SortedColumn(c.Cells, c.ByNumber), c.Sorted)
        << c.Cells.join('|').toStdString() << " " << c.ByNumber;
}

}  // namespace
