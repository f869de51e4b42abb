#include "ui/widgets/table_widget.h"

#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "test_app.h"
#include "tests/foundation/save_failure.h"

namespace {

// Rows are made up on demand: row r holds the time base + r x step microseconds, so any row count costs
// nothing. Counts every data request, to show which rows a paint asks for.
class CVirtualModel : public QAbstractTableModel, public CTimeRowLookup {
 public:
  CVirtualModel(I64 rows, I64 baseUs, I64 stepUs) : m_rows(rows), m_base(baseUs), m_step(stepUs) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_rows);
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : 3;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    ++dataCalls;
    minRowAsked = std::min<I64>(minRowAsked, index.row());
    maxRowAsked = std::max<I64>(maxRowAsked, index.row());
    const I64 time = m_base + index.row() * m_step;
    if (role == TABLE_ROLE_TIME) return QVariant::fromValue<qulonglong>(time);
    if (role != Qt::DisplayRole) return QVariant();
    switch (index.column()) {
      case 0:
        return QString::number(index.row());
      case 1:
        return QString::number(time);
      default:
        return QStringLiteral("v%1").arg(index.row() % 97);
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    static const char* const titles[] = {"Index", "Time", "Value"};
    return QString::fromLatin1(titles[section]);
  }
  I64 GetRowOfTime(I64 timeUs) const override {
    if (timeUs <= m_base) return 0;
    return std::min<I64>((timeUs - m_base) / m_step, m_rows - 1);
  }
  void Append(I64 count) {
    beginInsertRows(QModelIndex(), static_cast<int>(m_rows), static_cast<int>(m_rows + count - 1));
    m_rows += count;
    endInsertRows();
  }
  void ResetCounters() {
    dataCalls = 0;
    minRowAsked = std::numeric_limits<I64>::max();
    maxRowAsked = -1;
  }

  mutable I64 dataCalls = 0;
  mutable I64 minRowAsked = std::numeric_limits<I64>::max();
  mutable I64 maxRowAsked = -1;

 private:
  I64 m_rows;
  I64 m_base;
  I64 m_step;
};

// Answers only the index-based lookup, whose row number carries the time.
class CIndexLookupModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& = QModelIndex()) const override { return 1000; }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
  QModelIndex index(int row, int column, const QModelIndex& = QModelIndex()) const override {
    return createIndex(row, column);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == TABLE_ROLE_TIME) return QVariant::fromValue<qulonglong>(0);
    if (role == TABLE_ROLE_ROW_OF_TIME && index.column() == TABLE_ROLE_ROW_OF_TIME)
      return QVariant::fromValue<qlonglong>(std::min(index.row() / 1000000, 999));
    return QString::number(index.row());
  }
};

// Records the values a signal of the table carried.
template <typename T>
struct SignalLog : QObject {
  template <typename Signal>
  SignalLog(CTableWidget* table, Signal signal) {
    QObject::connect(table, signal, this, [this](T value) { values << value; });
  }
  int count() const { return values.size(); }
  QList<T> values;
};

QStringList& LoggedLines() {
  static QStringList lines;
  return lines;
}

class TableWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Msg_InitCatalogue();
    LoggedLines().clear();
    Log_SetConsoleSink([](const QString& text, I32) { LoggedLines() << text; });
    table.resize(600, 400);
    table.SetFont(TestMonoFont(10));
    table.show();
    ProcessEvents();
  }
  void TearDown() override { Log_SetConsoleSink(nullptr); }

  void Attach(QAbstractItemModel* model) {
    table.SetModel(model);
    table.UpdateScrollBar();
    // An empty range counts as "at the end", which the view follows; these tests start at the top.
    table.GetVerticalScrollBar()->setValue(0);
  }

  CTableWidget table;
};

TEST_F(TableWidgetTest, HalfABillionRowsPaintOnlyTheVisibleRowsAndEndKeyReachesTheLastRow) {
  CVirtualModel model(500000000, 0, 10);
  Attach(&model);
  const I64 visible = table.GetVisibleRowCount();
  ASSERT_GT(visible, 5);
  EXPECT_EQ(table.GetVerticalScrollBar()->maximum(), 500000000 - visible);

  table.setFocus();
  SendKey(&table, Qt::Key_End);
  EXPECT_EQ(table.GetSelectedRow(), 499999999);
  EXPECT_EQ(table.GetVerticalScrollBar()->value(), 500000000 - visible);

  model.ResetCounters();
  table.GetViewport()->repaint();
  EXPECT_GT(model.dataCalls, 0);
  EXPECT_LE(model.dataCalls, (visible + 1) * 3);
  EXPECT_GE(model.minRowAsked, 500000000 - visible);
  EXPECT_EQ(model.maxRowAsked, 499999999);

  SendKey(&table, Qt::Key_Home);
  EXPECT_EQ(table.GetSelectedRow(), 0);
  EXPECT_EQ(table.GetVerticalScrollBar()->value(), 0);
}

TEST(TableWidgetFont, ATableWhoseOwnerSetsNoFontStillShowsRows) {
  CVirtualModel model(1000, 0, 1);
  CTableWidget table;
  table.resize(600, 400);
  table.SetModel(&model);
  table.show();
  ProcessEvents();
  EXPECT_GT(table.GetRowHeight(), 0);
  EXPECT_GT(table.GetVisibleRowCount(), 5);
  model.ResetCounters();
  table.GetViewport()->repaint();
  EXPECT_EQ(model.minRowAsked, 0);
}

TEST_F(TableWidgetTest, WithoutRowsAClickReportsNoRowAndKeysDoNothing) {
  CVirtualModel model(0, 0, 10);
  Attach(&model);
  SignalLog<U64> spy(&table, &CTableWidget::RowSelected);
  SendMouse(table.GetViewport(), QEvent::MouseButtonPress, QPoint(20, 30), Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(spy.count(), 1);
  const U64 row = spy.values.at(0);
  EXPECT_EQ(row, CTableWidget::NO_ROW);
  EXPECT_EQ(CTableWidget::RowFromSignal(row), -1);
  EXPECT_EQ(table.GetSelectedRow(), -1);

  spy.values.clear();
  SendKey(&table, Qt::Key_Down);
  SendKey(&table, Qt::Key_End);
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(TableWidgetTest, SelectionWalksToTheMiddleThenRowsScrollUnderIt) {
  CVirtualModel model(1000, 0, 10);
  Attach(&model);
  const I64 half = table.GetVisibleRowCount() / 2;
  SignalLog<U64> spy(&table, &CTableWidget::RowSelected);
  SendMouse(table.GetViewport(), QEvent::MouseButtonPress, QPoint(20, 1), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(table.GetSelectedRow(), 0);
  for (I64 i = 0; i < half + 3; ++i) SendKey(&table, Qt::Key_Down);
  EXPECT_EQ(table.GetSelectionOffset(), half);
  EXPECT_EQ(table.GetVerticalScrollBar()->value(), 3);
  EXPECT_EQ(table.GetSelectedRow(), half + 3);
  // Every step reported the row it reached, whether the offset moved or the view scrolled.
  ASSERT_EQ(spy.count(), half + 4);
  EXPECT_EQ(spy.values.last(), U64(half + 3));
}

TEST_F(TableWidgetTest, WheelAtTheEndsSelectsTheFirstOrLastVisibleRow) {
  CVirtualModel model(1000, 0, 10);
  Attach(&model);
  const I64 visible = table.GetVisibleRowCount();
  table.SelectRow(5, false);
  SendWheel(table.GetViewport(), QPoint(0, 120));  // up, at the top
  EXPECT_EQ(table.GetSelectedRow(), 0);
  table.GetVerticalScrollBar()->setValue(table.GetVerticalScrollBar()->maximum());
  table.SelectRow(table.GetVerticalScrollBar()->value() + 2, false);
  SendWheel(table.GetViewport(), QPoint(0, -120));  // down, at the end
  EXPECT_EQ(table.GetSelectedRow(), 999);
  EXPECT_EQ(table.GetSelectionOffset(), visible - 1);
}

TEST_F(TableWidgetTest, AViewAtTheEndFollowsAppendedRows) {
  CVirtualModel model(1000, 0, 10);
  Attach(&model);
  QScrollBar* bar = table.GetVerticalScrollBar();
  bar->setValue(bar->maximum());
  table.SelectRow(table.GetVerticalScrollBar()->value() + 1, false);
  const I64 offset = table.GetSelectionOffset();
  model.Append(50);
  table.UpdateScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(table.GetVerticalScrollBar()->value(), 1050 - table.GetVisibleRowCount());
  EXPECT_EQ(table.GetSelectionOffset(), offset);

  // A view away from the end stays where it is.
  bar->setValue(10);
  model.Append(50);
  table.UpdateScrollBar();
  EXPECT_EQ(bar->value(), 10);
}

// Row r of the model holds 1 s + r x 10 us; 500,000,000 rows cover about 83 minutes.
TEST_F(TableWidgetTest, GoToTimeFindsRowsOfSixtyFourBitTimes) {
  CVirtualModel model(500000000, 1000000, 10);
  Attach(&model);
  struct Case {
    const char* text;
    I64 row;
  } cases[] = {
      {"2", 100000},         // a bare number is seconds
      {"1.5s", 50000},       //
      {"200.2ms", 0},        // before the first row: the model's first row
      {"1000106us", 10},     //
      {"-2ms", 0},           // 2 ms before the first row's time, still not negative
      {"35min", 209900000},  // 2.1e9 us
      {"36min", 215900000},  // beyond 2^31 us
      {"1h", 359900000},     //
      {"2,5s", 150000},      // a comma is the decimal point
      {"abc", 0},            // no number: time 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SignalLog<U64> spy(&table, &CTableWidget::RowSelected);
    ASSERT_TRUE(table.GoToTime(QString::fromLatin1(c.text)));
    EXPECT_EQ(table.GetSelectedRow(), c.row);
    ASSERT_FALSE(spy.values.isEmpty());
    EXPECT_EQ(spy.values.last(), U64(c.row));
  }
  EXPECT_TRUE(LoggedLines().isEmpty());
}

TEST_F(TableWidgetTest, GoToTimeBeforeTheStartLogsAndKeepsTheView) {
  CVirtualModel model(1000, 1000, 10);  // rows start at 1 ms
  Attach(&model);
  table.GoToTime(QStringLiteral("0.005"));
  const I64 top = table.GetVerticalScrollBar()->value();
  const I64 selected = table.GetSelectedRow();
  EXPECT_FALSE(table.GoToTime(QStringLiteral("-2ms")));
  EXPECT_EQ(table.GetVerticalScrollBar()->value(), top);
  EXPECT_EQ(table.GetSelectedRow(), selected);
  ASSERT_EQ(LoggedLines().size(), 1);
  EXPECT_TRUE(LoggedLines().first().contains(QStringLiteral("Go To Time: input value out of bounds: -2ms")));
}

TEST_F(TableWidgetTest, IndexLookupRefusesTimesItsRowNumberCannotCarry) {
  CIndexLookupModel model;
  Attach(&model);
  ASSERT_TRUE(table.GoToTime(QStringLiteral("35min")));  // 2.1e9 us still fits
  EXPECT_EQ(table.GetSelectedRow(), 999 < 2100 ? 999 : 2100);
  const I64 selected = table.GetSelectedRow();
  EXPECT_FALSE(table.GoToTime(QStringLiteral("36min")));
  EXPECT_EQ(table.GetSelectedRow(), selected);
}

// Cells that CSV readers trip over; each row of the exported model cycles through them.
const QStringList kTrickyCells = {
    QStringLiteral("plain"),
    QStringLiteral("a,b"),
    QStringLiteral("say \"hi\""),
    QStringLiteral("\"quoted\""),
    QStringLiteral("two\nlines"),
    QStringLiteral("crlf\r\nend"),
    QString(),
    QStringLiteral("1,5"),
    QStringLiteral("-12.25"),
    QStringLiteral("  padded  "),
    QStringLiteral("\xc2\xb5s \xe2\x82\xac"),
    QStringLiteral("\""),
};

class CExportModel : public QAbstractTableModel {
 public:
  explicit CExportModel(int rows) : m_rows(rows) {}
  int rowCount(const QModelIndex& = QModelIndex()) const override { return m_rows; }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 4; }
  QString Cell(int row, int column) const {
    switch (column) {
      case 0:
        return QString::number(row);
      case 1:
        return kTrickyCells[row % kTrickyCells.size()];
      case 2:
        return kTrickyCells[(row / 7 + 3) % kTrickyCells.size()];
      default:
        return QStringLiteral("x%1").arg(row);
    }
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Column 3 exports a text of its own; the others their display text.
    if (role == TABLE_ROLE_EXPORT_TEXT) return index.column() == 3 ? Cell(index.row(), 3) : QVariant();
    if (role == Qt::DisplayRole)
      return index.column() == 3 ? QStringLiteral("shown") : Cell(index.row(), index.column());
    return QVariant();
  }
  QVariant headerData(int section, Qt::Orientation, int role) const override {
    static const char* const shown[] = {" Row ", "Text", "Other", "Export"};
    static const char* const exported[] = {"", " ", "Other, exported", ""};
    if (role == Qt::DisplayRole) return QString::fromLatin1(shown[section]);
    if (role == TABLE_ROLE_EXPORT_TEXT) return QString::fromLatin1(exported[section]);
    return QVariant();
  }

 private:
  int m_rows;
};

TEST_F(TableWidgetTest, ExportReadsBackCellForCellWithPythonsCsvModule) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CExportModel model(100000);
  Attach(&model);

  // The expected table: titles (export title, else display title, trimmed) and every cell's export text.
  QJsonArray expected;
  expected.append(QJsonArray{QStringLiteral("Row"), QStringLiteral("Text"), QStringLiteral("Other, exported"),
                             QStringLiteral("Export")});
  for (int r = 0; r < model.rowCount(); ++r) {
    QJsonArray row;
    for (int c = 0; c < 4; ++c) row.append(model.Cell(r, c));
    expected.append(row);
  }
  const QString expectedPath = dir.filePath(QStringLiteral("expected.json"));
  QFile json(expectedPath);
  ASSERT_TRUE(json.open(QIODevice::WriteOnly));
  json.write(QJsonDocument(expected).toJson(QJsonDocument::Compact));
  json.close();

  SignalLog<QString> exported(&table, &CTableWidget::FileExported);
  const QString csvPath = dir.filePath(QStringLiteral("out.csv"));
  ASSERT_TRUE(table.ExportToFile(csvPath));
  ASSERT_EQ(exported.count(), 1);
  EXPECT_EQ(exported.values.at(0), csvPath);

  QProcess process;
  process.start(
      python, {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_widgets/csv_compare.py"), csvPath, expectedPath});
  ASSERT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString()
                                   << process.readAllStandardError().toStdString();
}

TEST_F(TableWidgetTest, ExportToAnEmptyPathWritesAVirtualFile) {
  CExportModel model(2);
  Attach(&model);
  SignalLog<QString> exported(&table, &CTableWidget::FileExported);
  ASSERT_TRUE(table.ExportToFile(QString()));
  ASSERT_EQ(exported.count(), 1);
  const QString name = exported.values.at(0);
  ASSERT_TRUE(ZFile::IsVirtualFile(name));
  EXPECT_EQ(QString::fromUtf8(ZFile::VirtualFileData(name)),
            QStringLiteral("Row,Text,\"Other, exported\",Export\n0,\"plain\",\"\"\"quoted\"\"\",\"x0\"\n"
                           "1,\"a,b\",\"\"\"quoted\"\"\",\"x1\"\n"));
}

TEST_F(TableWidgetTest, ExportFailuresReportAndEmitNothing) {
  SignalLog<QString> exported(&table, &CTableWidget::FileExported);
  EXPECT_FALSE(table.ExportToFile(QStringLiteral("/tmp/out.csv")));  // no model

  CExportModel model(3);
  Attach(&model);
  QTemporaryDir dir;
  // A folder in place of the file cannot be opened for writing.
  EXPECT_FALSE(table.ExportToFile(dir.path()));
  EXPECT_EQ(exported.count(), 0);
  ASSERT_EQ(LoggedLines().size(), 1);
  EXPECT_TRUE(LoggedLines().first().contains(QStringLiteral("Invalid filename.")));
}

// The file an export would replace: 300 bytes of 'o'.
const QByteArray kOldExport(300, 'o');
void PutOldExport(const QString& path) {
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  ASSERT_EQ(old.write(kOldExport), kOldExport.size());
}

// On a full disk or killed in the middle of a write, an export leaves the file it replaces as it was: one
// whose first write is refused, and one cut short once more than a write buffer went out, which the system
// reports as a shorter count, not as an error.
TEST_F(TableWidgetTest, AFailedExportKeepsTheOldFile) {
  CExportModel model(2000);
  Attach(&model);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("kept.csv"));
  ASSERT_NO_FATAL_FAILURE(PutOldExport(path));
  for (const rlim_t limit : {rlim_t(1024), rlim_t(20000)})
    savefailure::ExpectOldFileKept(
        "table export", path, [&] { return table.ExportToFile(path); }, limit);
  // Without the limit the same export replaces the file.
  ASSERT_TRUE(table.ExportToFile(path));
  EXPECT_TRUE(savefailure::ReadAll(path).startsWith("Row,Text"));
}

// The same on a small tmpfs that fills up, where the test may mount one: the export fails, the log says
// why, and nothing is left beside the old file.
TEST_F(TableWidgetTest, AnExportOnAFullDiskSaysWhyAndKeepsTheOldFile) {
  CExportModel model(2000);
  Attach(&model);
  savefailure::SmallDisk disk(32 * 1024);
  if (!disk.IsMounted()) GTEST_SKIP() << disk.Why();
  const QString full = disk.Path() + QStringLiteral("/kept.csv");
  ASSERT_NO_FATAL_FAILURE(PutOldExport(full));
  LoggedLines().clear();
  EXPECT_FALSE(table.ExportToFile(full));
  EXPECT_EQ(savefailure::ReadAll(full), kOldExport);
  EXPECT_EQ(savefailure::Entries(disk.Path()), QStringList{QStringLiteral("kept.csv")});
  ASSERT_EQ(LoggedLines().size(), 1) << LoggedLines().join('\n').toStdString();
  EXPECT_TRUE(LoggedLines().first().contains(QStringLiteral("No space left on device")) &&
              LoggedLines().first().contains(full))
      << LoggedLines().first().toStdString();
}

}  // namespace
