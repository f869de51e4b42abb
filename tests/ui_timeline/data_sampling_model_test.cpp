// The data sampling store and its tables on the demo program's symbols (addresses checked against nm):
// which expressions can be sampled, the sampled memory they make, the conversion of raw sample blocks,
// the time axis and the setup table's editing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "expr/expression.h"
#include "foundation/app.h"
#include "foundation/ctype_info.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/fifo_buffer.h"
#include "project/user_file.h"
#include "script/script_const.h"
#include "tests/expr/expr_test_support.h"
#include "ui/framework/filter_header.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/item_roles.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"

namespace {

// From arm-none-eabi-nm -S demo_cm4.elf.
constexpr U64 kAddrTemperature = 0x20000084;  // float, 4 bytes
constexpr U64 kAddrFiltered = 0x20000088;     // float, 4 bytes
constexpr U64 kAddrSamples = 0x2000008c;      // uint32_t, 4 bytes

class DataSamplingStore : public exprtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Msg_InitCatalogue();
    Open("demo_cm4");
    window = CDataSamplingWindow::GetInstance();
    // The data pane reads this store, whatever source an earlier test of the run left installed.
    CDataSamplingWindow::InstallPaneOperations(Plot_GetSourceOps(PLOT_PANE_DATA));
    window->Clear();
    ASSERT_EQ(CDataSamplingModel::Ring().Resize(64 * 1024), 0);
  }
  void TearDown() override {
    window->Clear();
    CDataSamplingSetupModel::SetUniformSampleSpacing(false);
    CDataSamplingModel::SetDataStart(0);
    StoreTest::TearDown();
  }

  // One raw block: the stamp, then the sampled bytes.
  static void PutBlock(std::vector<U8>& out, U32 stamp, const std::vector<U8>& bytes) {
    const size_t at = out.size();
    out.resize(at + 4 + bytes.size());
    std::memcpy(out.data() + at, &stamp, 4);
    std::memcpy(out.data() + at + 4, bytes.data(), bytes.size());
  }
  // The setup model's commands, recorded as "command text" and done on the window as the console would.
  void RecordCommands(CDataSamplingSetupModel* setup, QStringList* commands) {
    setup->SetCommandRunner([this, commands](const QString& command, const QString& text) {
      *commands << command + QLatin1Char(' ') + text;
      if (command == QLatin1String("Window.Add"))
        window->AddItemByText(text);
      else
        window->RemoveItemByText(text);
    });
  }
  // Records of demo_temperature (a float) and demo_samples (a counter), one per millisecond from 1 ms.
  static std::vector<U8> TemperatureAndCountBlocks(const std::vector<std::pair<float, U32>>& values) {
    std::vector<U8> raw;
    U32 stamp = 1000;
    for (auto [temperature, samples] : values) {
      std::vector<U8> b(8);
      std::memcpy(b.data(), &temperature, 4);
      std::memcpy(b.data() + 4, &samples, 4);
      PutBlock(raw, stamp, b);
      stamp += 1000;
    }
    return raw;
  }
  // Records with the given time stamps and no expression.
  static void FillTimes(const std::vector<I64>& times) {
    CDataSamplingModel::Ring().SetRecordLayout(8, 0, 8);
    for (I64 t : times) CDataSamplingModel::Ring().Append(&t, 8);
  }

  CDataSamplingWindow* window = nullptr;
};

TEST_F(DataSamplingStore, OnlyFixedScalarsOfAtMostEightBytesAreSampleable) {
  struct Case {
    const char* text;
    int message;  // 0: sampleable
  } const table[] = {
      {"", 35},
      {"sensor_ring", 138},  // a structure
      {"main", 138},         // a function
      {"demo_samples", 0},
      {"demo_temperature", 0},
      {"sensor_ring.count", 0},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.text);
    QString reason;
    const bool ok = CDataSamplingWindow::CheckSampleableExpression(QString::fromLatin1(c.text), reason);
    EXPECT_EQ(ok, c.message == 0) << reason.toStdString();
    EXPECT_EQ(CDataSamplingWindow::IsSampleableExpression(QString::fromLatin1(c.text)), c.message == 0);
    if (c.message == 35) {
      EXPECT_EQ(reason, QStringLiteral("Invalid parameter."));
    }
    if (c.message == 138) {
      EXPECT_EQ(reason,
                QStringLiteral("Expression \"%1\" cannot be graphed: the expression does not evaluate to a "
                               "base type of size <= 8 bytes.")
                    .arg(QString::fromLatin1(c.text)));
    }
  }
  // A refused expression is not added; a duplicate adds nothing.
  window->AddItemByText(QStringLiteral("main"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  EXPECT_EQ(window->GetExpressions(), QStringList{QStringLiteral("demo_samples")});
}

TEST_F(DataSamplingStore, SampledMemoryIsTheMergedUnionOfTheRangesRead) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  EXPECT_EQ(CDataSamplingModel::GetSampledRanges(),
            (QList<EXPR_RANGE>{{kAddrTemperature, 4}, {kAddrSamples, 4}}));
  EXPECT_EQ(CDataSamplingModel::Ring().GetRecordSize(), 24u);
  // The probe sends each sample as a stamp and those 8 bytes: 12 bytes make one record, 11 none.
  std::vector<U8> raw;
  PutBlock(raw, 100, std::vector<U8>(8));
  EXPECT_EQ(CDataSamplingModel::AppendSamples(raw.data(), 11), 0u);
  EXPECT_EQ(CDataSamplingModel::AppendSamples(raw.data(), 12), 24u);
  // The gap filled: one range.
  window->AddItemByText(QStringLiteral("demo_filtered"));
  EXPECT_EQ(CDataSamplingModel::GetSampledRanges(), (QList<EXPR_RANGE>{{kAddrTemperature, 12}}));
  EXPECT_EQ(CDataSamplingModel::Ring().GetRecordSize(), 32u);
  EXPECT_EQ(CDataSamplingModel::Ring().GetSize() % 32, 0u);
  window->RemoveItemByText(QStringLiteral("demo_temperature"));
  EXPECT_EQ(CDataSamplingModel::GetSampledRanges(), (QList<EXPR_RANGE>{{kAddrFiltered, 8}}));
  EXPECT_EQ(window->GetExpressions(),
            (QStringList{QStringLiteral("demo_samples"), QStringLiteral("demo_filtered")}));
}

TEST_F(DataSamplingStore, RawBlocksBecomeRecordsWithExtendedTimes) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  window->AddItemByText(QStringLiteral("demo_filtered"));
  // Evaluated on each sample rather than read straight from its bytes: both ways must agree.
  window->AddItemByText(QStringLiteral("demo_samples * 2 - demo_temperature"));
  ASSERT_EQ(CDataSamplingModel::GetSampledRanges(), (QList<EXPR_RANGE>{{kAddrTemperature, 12}}));
  auto bytes = [](float temperature, float filtered, U32 samples) {
    std::vector<U8> b(12);
    std::memcpy(b.data(), &temperature, 4);
    std::memcpy(b.data() + 4, &filtered, 4);
    std::memcpy(b.data() + 8, &samples, 4);
    return b;
  };
  std::vector<U8> raw;
  PutBlock(raw, 100, bytes(21.5f, 20.25f, 7));
  PutBlock(raw, 200, bytes(-3.0f, 1.0f, 8));
  // A partial block at the end is dropped.
  raw.resize(raw.size() + 5, 0xAA);
  EXPECT_EQ(CDataSamplingModel::AppendSamples(raw.data(), static_cast<U32>(raw.size())), 2 * 40u);
  ASSERT_EQ(CDataSamplingModel::GetSampleCount(), 2u);
  EXPECT_DOUBLE_EQ(CDataSamplingModel::GetSampleValue(0, 0), 21.5);
  EXPECT_DOUBLE_EQ(CDataSamplingModel::GetSampleValue(1, 0), 7.0);
  EXPECT_DOUBLE_EQ(CDataSamplingModel::GetSampleValue(2, 0), 20.25);
  EXPECT_DOUBLE_EQ(CDataSamplingModel::GetSampleValue(0, 1), -3.0);
  EXPECT_DOUBLE_EQ(CDataSamplingModel::GetSampleValue(1, 1), 8.0);
  EXPECT_DOUBLE_EQ(CDataSamplingModel::GetSampleValue(3, 0), 14 - 21.5);
  EXPECT_DOUBLE_EQ(CDataSamplingModel::GetSampleValue(3, 1), 16 + 3.0);

  // The probe counter starting again continues from the last stamp before it.
  raw.clear();
  PutBlock(raw, 50, bytes(0, 0, 9));
  PutBlock(raw, 60, bytes(0, 0, 10));
  EXPECT_EQ(CDataSamplingModel::AppendSamples(raw.data(), static_cast<U32>(raw.size())), 2 * 40u);
  std::vector<I64> times;
  for (U64 i = 0; i < CDataSamplingModel::GetSampleCount(); ++i)
    times.push_back(CDataSamplingModel::GetSampleTime(i));
  EXPECT_EQ(times, (std::vector<I64>{100, 200, 250, 260}));
  // Less than one block appends nothing.
  EXPECT_EQ(CDataSamplingModel::AppendSamples(raw.data(), 15), 0u);
}

TEST_F(DataSamplingStore, TimeAxisRawAndUniform) {
  EXPECT_EQ(CDataSamplingSetupModel::FindSampleIndex(123456789), 0u);
  FillTimes({10, 20, 30, 40});
  EXPECT_EQ(CDataSamplingSetupModel::GetSampleTimePs(3), 30000000);
  EXPECT_EQ(CDataSamplingSetupModel::FindSampleIndex(15000000), 1u);  // key 25
  EXPECT_EQ(CDataSamplingSetupModel::FindSampleIndex(20000000), 2u);  // a match
  EXPECT_EQ(CDataSamplingSetupModel::FindSampleIndex(0), 0u);

  CDataSamplingSetupModel::SetUniformSampleSpacing(true);
  CDataSamplingModel::Ring().Clear();
  CDataSamplingModel::UpdateUniformSpacing();
  EXPECT_EQ(CDataSamplingSetupModel::GetSampleTimePs(1), 1000000000000LL);  // one second a sample
  std::vector<I64> times;
  for (I64 i = 0; i < 1000; ++i) times.push_back(5000 + i * 999000 / 999);
  FillTimes(times);  // 1000 samples spanning 999,000 us: 999 us each, nearest offered period 1000 us
  EXPECT_EQ(CDataSamplingSetupModel::GetSampleTimePs(5), 5000000000LL);
  EXPECT_EQ(CDataSamplingSetupModel::FindSampleIndex(7500000000ULL), 7u);
}

TEST_F(DataSamplingStore, SamplesTableTextsAndTimes) {
  window->AddItemByText(QStringLiteral("demo_samples"));
  CDataSamplingModel* model = window->GetSamplesModel();
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral(" demo_samples"));
  for (auto [time, value] : {std::pair<I64, double>{1000, 3}, {1501000, 4}}) {
    const double record[2] = {0, value};
    std::vector<U8> r(16);
    std::memcpy(r.data(), &time, 8);
    std::memcpy(r.data() + 8, &record[1], 8);
    CDataSamplingModel::Ring().Append(r.data(), 16);
  }
  model->Refresh();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->data(model->index(1, 1), TABLE_ROLE_EXPORT_TEXT).toString(), QStringLiteral("1.500000"));
  EXPECT_EQ(model->data(model->index(1, 0), TABLE_ROLE_EXPORT_TEXT).toString(), QStringLiteral("1"));
  EXPECT_EQ(model->data(model->index(1, 2), TABLE_ROLE_EXPORT_TEXT).toString(), QStringLiteral("4"));

  // A time before the data start is the first row, not a key wrapped far past the end.
  CDataSamplingModel::SetDataStart(2000000000);
  EXPECT_EQ(model->data(model->index(1, TABLE_ROLE_ROW_OF_TIME), TABLE_ROLE_ROW_OF_TIME).toULongLong(), 0u);
  EXPECT_EQ(model->data(model->index(1502000, TABLE_ROLE_ROW_OF_TIME), TABLE_ROLE_ROW_OF_TIME).toULongLong(),
            1u);
  EXPECT_EQ(model->data(model->index(1, 1), TABLE_ROLE_EXPORT_TEXT).toString(), QStringLiteral("1.502000"));
}

TEST_F(DataSamplingStore, SetupTableEditsGoThroughTheCommandsAndCheckFirst) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  window->AddItemByText(QStringLiteral("demo_filtered"));
  CDataSamplingSetupModel* setup = window->GetSetupModel();
  ASSERT_EQ(setup->rowCount(), 4);
  QStringList commands;
  RecordCommands(setup, &commands);
  // The entry row adds.
  EXPECT_FALSE(setup->setData(setup->index(3, 0), QStringLiteral("sensor_ring.count")));
  EXPECT_EQ(commands, QStringList{QStringLiteral("Window.Add sensor_ring.count")});
  // An edit removes, then adds; the edited expression moves last.
  commands.clear();
  setup->setData(setup->index(1, 0), QStringLiteral("sensor_ring.head"));
  EXPECT_EQ(commands, (QStringList{QStringLiteral("Window.Remove demo_samples"),
                                   QStringLiteral("Window.Add sensor_ring.head")}));
  EXPECT_EQ(window->GetExpressions().last(), QStringLiteral("sensor_ring.head"));
  // A refused new text loses nothing.
  commands.clear();
  EXPECT_FALSE(setup->setData(setup->index(0, 0), QStringLiteral("sensor_ring")));
  EXPECT_TRUE(commands.isEmpty());
  EXPECT_EQ(window->GetExpressions().first(), QStringLiteral("demo_temperature"));
  // With samples held, No to the clear question changes nothing.
  const I64 time = 5;
  std::vector<U8> record(CDataSamplingModel::Ring().GetRecordSize(), 0);
  std::memcpy(record.data(), &time, 8);
  CDataSamplingModel::Ring().Append(record.data(), record.size());
  setup->SetClearQuestion([] { return false; });
  EXPECT_FALSE(setup->setData(setup->index(setup->rowCount() - 1, 0), QStringLiteral("demo_samples")));
  EXPECT_FALSE(setup->setData(setup->index(0, 0), QStringLiteral("demo_samples")));
  EXPECT_TRUE(commands.isEmpty());
  EXPECT_EQ(CDataSamplingModel::GetSampleCount(), 1u);

  // Before any change was measured the change columns read N/A.
  EXPECT_EQ(setup->data(setup->index(0, 7)).toString(), QStringLiteral("N/A"));
  EXPECT_EQ(setup->data(setup->index(0, 8)).toString(), QStringLiteral("N/A"));
  EXPECT_EQ(setup->headerData(6, Qt::Horizontal).toString(), QStringLiteral("# Changes"));
  EXPECT_TRUE(setup->flags(setup->index(setup->rowCount() - 1, 4)) & Qt::ItemIsEditable);
  EXPECT_FALSE(setup->flags(setup->index(0, 4)) & Qt::ItemIsEditable);
}

// Typing into the shown table: on the entry row a key opens its editor and Return adds the text through
// Window.Add; on an expression's cell the new text replaces it through Window.Remove and Window.Add. Tab
// moves the focus on between the tabs' views and the frequency box.
TEST_F(DataSamplingStore, TypingIntoTheSetupViewAddsAndReplacesThroughTheCommandsAndTabMovesOn) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  CDataSamplingSetupModel* setup = window->GetSetupModel();
  QStringList commands;
  RecordCommands(setup, &commands);
  window->resize(500, 300);
  window->show();
  CTreeView* view = window->GetSetupView();
  window->GetTabs()->setCurrentIndex(0);
  view->setFocus();
  const auto type = [&](int row, const QString& text) {
    view->setCurrentIndex(window->MapFromSourceIndex(setup->index(row, 0)));
    QCoreApplication::processEvents();
    // The first key opens the editor with it; the rest go where the keyboard focus now is.
    QTest::keyClicks(view, text.left(1));
    ASSERT_TRUE(view->IsEditing()) << row;
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && editor != view);
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
  };
  type(1, QStringLiteral("demo_samples"));
  EXPECT_EQ(commands, QStringList{QStringLiteral("Window.Add demo_samples")});
  EXPECT_EQ(window->GetExpressions(),
            (QStringList{QStringLiteral("demo_temperature"), QStringLiteral("demo_samples")}));
  commands.clear();
  view->setCurrentIndex(window->MapFromSourceIndex(setup->index(0, 0)));
  QCoreApplication::processEvents();
  QTest::keyClick(view, Qt::Key_F2);
  ASSERT_TRUE(view->IsEditing());
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, QStringLiteral("demo_filtered"));
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(commands, (QStringList{QStringLiteral("Window.Remove demo_temperature"),
                                   QStringLiteral("Window.Add demo_filtered")}));
  EXPECT_EQ(window->GetExpressions(),
            (QStringList{QStringLiteral("demo_samples"), QStringLiteral("demo_filtered")}));

  // Tab moves on from tab to tab instead of from cell to cell: setup view, samples table, frequency box,
  // and back to the setup view.
  QApplication::setActiveWindow(window);
  view->setFocus();
  QCoreApplication::processEvents();
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_EQ(window->GetTabs()->currentIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), window->GetTable());
  QTest::keyClick(window->GetTable(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->GetFrequencyCombo());
  QTest::keyClick(window->GetFrequencyCombo(), Qt::Key_Tab);
  EXPECT_EQ(window->GetTabs()->currentIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), view);
  window->hide();
}

TEST_F(DataSamplingStore, StatisticColumnsReadTheDataPaneGraphOfTheRow) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  CDataSamplingSetupModel* setup = window->GetSetupModel();
  // Integers count in decimal, so their averages keep the fraction; floats keep their own form.
  EXPECT_EQ(setup->GetDisplayFormat(0), DISPLAY_FORMAT_DEFAULT);
  EXPECT_EQ(setup->GetDisplayFormat(1), DISPLAY_FORMAT_DEC);
  const std::vector<U8> raw = TemperatureAndCountBlocks({{21.5f, 7}, {-3.0f, 8}, {-3.0f, 8}, {1.0f, 10}});
  ASSERT_GT(CDataSamplingModel::AppendSamples(raw.data(), static_cast<U32>(raw.size())), 0u);
  // Until the pane has graphs the rows show an empty graph.
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  EXPECT_EQ(setup->data(setup->index(1, 3)).toString(), QStringLiteral("0"));
  EXPECT_EQ(setup->data(setup->index(1, 7)).toString(), QStringLiteral("N/A"));
  // The pane's feed: one graph per row, every record taken in.
  PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("demo_temperature"), 0, 11, 4, 1, QString());
  PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("demo_samples"), DISPLAY_FORMAT_DEC, 7, 4, 0, QString());
  PlotGraph_AddSamples(PLOT_PANE_DATA, 0, CDataSamplingModel::GetSampleCount());
  struct Cell {
    int row, column;
    double raw;
    const char* text;
  } const cells[] = {
      {1, 2, 10, "10"},      {1, 3, 7, "7"},         {1, 4, 10, "10"}, {1, 5, 8.25, "8.25"},
      {1, 6, 2, "2"},        {1, 7, 0, "0"},         {1, 8, 2, "2"},   {0, 3, -3, nullptr},
      {0, 4, 21.5, nullptr}, {0, 5, 4.125, nullptr}, {0, 6, 2, "2"},   {0, 7, -24.5, nullptr},
      {0, 8, 4, nullptr},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    EXPECT_DOUBLE_EQ(setup->data(setup->index(c.row, c.column), TABLE_ROLE_TIME).toDouble(), c.raw);
    if (c.text) {
      EXPECT_EQ(setup->data(setup->index(c.row, c.column)).toString(), QLatin1String(c.text));
    }
  }
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
}

// New samples announce the statistics that read otherwise, each cell alone, so that the view repaints those
// cells and not the whole table at every frame; a refresh with nothing new announces nothing.
TEST_F(DataSamplingStore, NewSamplesAnnounceOnlyTheStatisticsThatChanged) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  CDataSamplingSetupModel* setup = window->GetSetupModel();
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("demo_temperature"), 0, 11, 4, 1, QString());
  PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("demo_samples"), DISPLAY_FORMAT_DEC, 7, 4, 0, QString());
  auto append = [](const std::vector<std::pair<float, U32>>& values) {
    const std::vector<U8> raw = TemperatureAndCountBlocks(values);
    const U64 before = CDataSamplingModel::GetSampleCount();
    ASSERT_GT(CDataSamplingModel::AppendSamples(raw.data(), static_cast<U32>(raw.size())), 0u);
    PlotGraph_AddSamples(PLOT_PANE_DATA, before, CDataSamplingModel::GetSampleCount() - before);
  };
  append({{21.5f, 7}, {-3.0f, 8}});
  setup->RefreshStatistics();
  // Each announcement as its first and last cell, one cell where the two are the same.
  std::vector<std::pair<int, int>> announced;
  QObject listening;  // the model outlives the test
  QObject::connect(setup, &QAbstractItemModel::dataChanged, &listening,
                   [&](const QModelIndex& a, const QModelIndex& b) {
                     announced.emplace_back(a.row(), a.column());
                     if (b != a) announced.emplace_back(b.row(), b.column());
                   });
  setup->RefreshStatistics();
  EXPECT_TRUE(announced.empty());
  auto texts = [&] {
    std::map<std::pair<int, int>, QString> t;
    for (int r = 0; r < 2; ++r)
      for (int c = 2; c <= 8; ++c) t[{r, c}] = setup->data(setup->index(r, c)).toString();
    return t;
  };
  const auto before = texts();
  // The temperature repeats a value it had (its minimum and maximum stay); the count goes on.
  append({{-3.0f, 9}});
  const auto after = texts();
  std::vector<std::pair<int, int>> expected;
  for (const auto& [cell, text] : after)
    if (before.at(cell) != text) expected.push_back(cell);
  ASSERT_FALSE(expected.empty());
  ASSERT_LT(expected.size(), after.size());
  announced.clear();
  setup->RefreshStatistics();
  std::sort(announced.begin(), announced.end());
  EXPECT_EQ(announced, expected);
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
}

// The setup table as the window framework's table: the roles its bars, delegate, sorting and tooltips
// read, the column formats its header hands on, and the total-value bar, which counts the expressions and
// sums their changes while leaving out the entry row.
TEST_F(DataSamplingStore, SetupTableServesTheFrameworkRolesAndTheTotalValueBar) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  CDataSamplingSetupModel* setup = window->GetSetupModel();
  EXPECT_EQ(window->GetModel(), setup);
  ASSERT_EQ(setup->rowCount(), 3);
  EXPECT_FALSE(setup->index(0, 0, setup->index(0, 0)).isValid());
  EXPECT_FALSE(setup->index(3, 0).isValid());
  EXPECT_FALSE(setup->index(-1, 0).isValid());
  EXPECT_FALSE(setup->hasChildren(setup->index(0, 0)));

  const std::vector<U8> raw = TemperatureAndCountBlocks({{1.0f, 7}, {2.0f, 8}, {2.0f, 9}});
  ASSERT_GT(CDataSamplingModel::AppendSamples(raw.data(), static_cast<U32>(raw.size())), 0u);
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("demo_temperature"), 0, 11, 4, 1, QString());
  PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("demo_samples"), DISPLAY_FORMAT_DEC, 7, 4, 0, QString());
  PlotGraph_AddSamples(PLOT_PANE_DATA, 0, CDataSamplingModel::GetSampleCount());

  struct Cell {
    int row, column, role;
    QVariant want;  // invalid: no value
  } const cells[] = {
      {0, 0, ROLE_KEY_TEXT, QStringLiteral("demo_temperature")},
      {2, 0, ROLE_KEY_TEXT, QVariant()},
      {0, 0, ROLE_TOTAL_VALUE, 1},
      {1, 6, ROLE_TOTAL_VALUE, 2.0},
      {0, 6, ROLE_TOTAL_VALUE, 1.0},
      {1, 3, ROLE_TOTAL_VALUE, QVariant()},
      {2, 0, ROLE_TOTAL_VALUE, QVariant()},
      {0, 1, ROLE_SYNTAX_LANGUAGE, 2},
      {0, 0, ROLE_ENTRY_ROW, false},
      {2, 3, ROLE_ENTRY_ROW, true},
      {1, 4, ROLE_TITLE_COLUMN, 0},
      {1, 4, ROLE_SORT_VALUE, 9.0},
      {1, 0, Qt::EditRole, QStringLiteral("demo_samples")},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column << " role " << c.role);
    const QVariant got = setup->data(setup->index(c.row, c.column), c.role);
    EXPECT_EQ(got.isValid(), c.want.isValid());
    if (c.want.isValid()) {
      EXPECT_EQ(got.toString(), c.want.toString());
    }
  }
  EXPECT_FALSE(setup->data(setup->index(2, 0), Qt::DecorationRole).value<QIcon>().isNull());
  // Column formats the header hands on: the type as text in the value font, the statistics as numbers,
  // the change count as a decimal count, the expression as text.
  const int formats[] = {1, 3, 68, 68, 68, 68, 20, 68, 68};
  for (int section = 0; section < 9; ++section)
    EXPECT_EQ(setup->headerData(section, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt(), formats[section])
        << section;
  EXPECT_EQ(window->GetSamplesModel()->headerData(6, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt(), 20);
  // The change count right-aligns like every decimal column; the expression does not.
  EXPECT_TRUE(setup->data(setup->index(0, 6), Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
  EXPECT_FALSE(setup->data(setup->index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignRight);

  // The bar: two expressions, three changes in all.
  CFilterHeaderView* header = window->GetFilterHeader();
  ASSERT_TRUE(header);
  header->UpdateTotalValues();
  QTableWidget* bar = header->GetTotalValueBar();
  ASSERT_GE(bar->columnCount(), 7);
  EXPECT_EQ(bar->item(0, 0)->text(), QStringLiteral("Total: 2"));
  EXPECT_EQ(bar->item(0, 6)->text(), QStringLiteral("3"));
  EXPECT_EQ(bar->item(0, 3)->text(), QString());

  // Shown in the order added until a column is picked; the entry row stays last either way.
  QAbstractItemModel* shown = window->GetSetupView()->model();
  EXPECT_EQ(shown->index(0, 0).data().toString(), QStringLiteral("demo_temperature"));
  window->GetSetupView()->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(shown->index(0, 0).data().toString(), QStringLiteral("demo_temperature"));
  window->GetSetupView()->sortByColumn(0, Qt::AscendingOrder);
  EXPECT_EQ(shown->index(0, 0).data().toString(), QStringLiteral("demo_samples"));
  EXPECT_TRUE(shown->index(2, 0).data(ROLE_ENTRY_ROW).toBool());
  window->GetSetupView()->header()->setSortIndicator(-1, Qt::AscendingOrder);
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
}

TEST(DataSamplingLimit, RingSizeIsWholeRecordsAndNeverWraps) {
  struct Case {
    U64 kb, record, bytes;
  } const table[] = {
      {16000, 24, 16000008},
      {1, 8, 1000},
      {~0ull / 100, 24, FIFO_BUFFER_MAX_SIZE / 24 * 24},  // times 1000 would wrap
      {FIFO_BUFFER_MAX_SIZE / 1000 + 1, 16, FIFO_BUFFER_MAX_SIZE},
  };
  for (const Case& c : table)
    EXPECT_EQ(CDataSamplingModel::RingBytesForLimit(c.kb, c.record), c.bytes) << c.kb << " KB";
}

TEST_F(DataSamplingStore, SnapshotRecordsOfAnotherLayoutAreDiscarded) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  // A snapshot saved with three expressions, one of which this program refuses.
  CFifoBuffer& ring = CDataSamplingModel::Ring();
  ring.SetRecordLayout(32, 0, 8);
  const U8 record[32] = {1};
  ring.Append(record, 32);
  window->OnDebugSnapshotLoaded();
  EXPECT_EQ(ring.GetRecordSize(), 24u);
  EXPECT_EQ(CDataSamplingModel::GetSampleCount(), 0u);
  // A matching ring is kept.
  const U8 matching[24] = {2};
  ring.Append(matching, 24);
  window->OnDebugSnapshotLoaded();
  EXPECT_EQ(CDataSamplingModel::GetSampleCount(), 1u);
}

CUserFile UserFileOf(const QTemporaryDir& dir, const QStringList& lines) {
  const QString path = dir.filePath(QStringLiteral("demo.user"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  file.close();
  return CUserFile(path);
}

TEST_F(DataSamplingStore, GraphedExpressionLinesWriteOnlyWhatDiffersAndReadBack) {
  window->AddItemByText(QStringLiteral("demo_samples"));
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->GetSetupModel()->SetDisplayFormat(0, 16);
  CDataSamplingSetupModel::RestoredColors() = {QColor(255, 0, 0), QColor(255, 0, 0)};
  CDataSamplingSetupModel::RestoredScales() = {0.5, 1.0};
  CDataSamplingSetupModel::RestoredShown() = {true, true};
  const QStringList lines = window->BuildGraphedExpressionLines();
  EXPECT_EQ(lines, (QStringList{
                       QStringLiteral("GraphedExpression=\"demo_samples\", DisplayFormat=DISPLAY_FORMAT_HEX, "
                                      "Color=#ff0000, YScale=0.5"),
                       QStringLiteral("GraphedExpression=\"demo_temperature\", Color=#ff0000"),
                   }));

  // Read back into an empty window: a refused record in the middle keeps no settings, "=" inside the
  // quoted text stays, and a number or a constant name give the same format.
  window->Clear();
  QTemporaryDir dir;
  const CUserFile file = UserFileOf(
      dir, {lines[0], QStringLiteral("GraphedExpression=\"sensor_ring\", Color=#00ff00, YScale=3"),
            QStringLiteral("GraphedExpression=\"demo_temperature\", DisplayFormat=16, Color=#0000ff, Show=0"),
            QStringLiteral("GraphedExpression=\"demo_samples>=10\", DisplayFormat=bogus, Color=#123456")});
  const QList<GRAPHED_EXPRESSION> records = CDataSamplingWindow::ParseGraphedExpressionLines(file);
  ASSERT_EQ(records.size(), 4);
  EXPECT_EQ(records[0].DisplayFormat, 16);
  EXPECT_DOUBLE_EQ(records[0].YScale, 0.5);
  EXPECT_EQ(records[3].Expression, QStringLiteral("demo_samples>=10"));
  EXPECT_EQ(records[3].DisplayFormat, -1);
  EXPECT_EQ(records[3].Color, QColor(0x12, 0x34, 0x56));
  window->ConfigureUser(file);
  ASSERT_EQ(window->GetExpressions().mid(0, 2),
            (QStringList{QStringLiteral("demo_samples"), QStringLiteral("demo_temperature")}));
  EXPECT_EQ(window->GetSetupModel()->GetDisplayFormat(0), 16);
  EXPECT_EQ(window->GetSetupModel()->GetDisplayFormat(1), 16);
  EXPECT_EQ(CDataSamplingSetupModel::RestoredColors().mid(0, 2),
            (QList<QColor>{QColor(255, 0, 0), QColor(0, 0, 255)}));
  EXPECT_EQ(CDataSamplingSetupModel::RestoredScales().mid(0, 2), (QList<double>{0.5, 1.0}));
  EXPECT_EQ(CDataSamplingSetupModel::RestoredShown().mid(0, 2), (QList<bool>{true, false}));
}

// The row's format entries are the window framework's: they run Edit.DisplayFormat with the row's
// expression, which finds the row in the table and sets its format. A stand-in for the main window's
// command handler records the call and applies it the same way.
TEST_F(DataSamplingStore, SetupMenuSetsTheRowsFormatThroughTheCommandAndDisplayAllAsEveryRow) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  CDataSamplingSetupModel* setup = window->GetSetupModel();
  const int editFormat = CmdTable_FindCommandId(QStringLiteral("Edit.DisplayFormat"));
  ASSERT_GE(editFormat, 0);
  static QStringList calls;
  calls.clear();
  // Unbound again when the stand-in goes at the end of the test.
  std::unique_ptr<QAction> handler;
  if (!CmdTable_GetAction(editFormat)) {
    handler = std::make_unique<QAction>();
    CmdTable_BindAction(editFormat, handler.get());
    QObject::connect(handler.get(), &QAction::triggered, [editFormat] {
      const QStringList args = CmdTable_GetActionArgs(editFormat);
      calls << args.join(QLatin1Char(' '));
      CDataSamplingWindow* w = CDataSamplingWindow::GetInstance();
      const QModelIndex item = w->FindItem(args.value(0), Qt::CaseSensitive);
      const I64 format = ScriptConst_GetValue(args.value(1));
      if (item.isValid())
        w->GetModel()->SetRowValueRecursive(item, ROLE_DISPLAY_FORMAT, U32(format), false, true);
    });
  }
  const auto entries = [](QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
  };
  // On an expression row: its own formats; the one it has is checked.
  window->GetSetupView()->setCurrentIndex(window->MapFromSourceIndex(setup->index(1, 0)));
  ASSERT_EQ(window->CurrentSetupRow(), 1);
  std::unique_ptr<QMenu> menu(window->BuildSetupMenu());
  const QStringList top = entries(menu.get());
  ASSERT_GE(top.size(), 3);
  EXPECT_EQ(top.mid(0, 3),
            (QStringList{QStringLiteral("&Remove"), QStringLiteral("-"), QStringLiteral("Displa&y As")}));
  QMenu* formats = menu->actions()[2]->menu();
  ASSERT_TRUE(formats);
  QAction* hex = nullptr;
  for (QAction* a : formats->actions()) {
    if (a->text() == QLatin1String("&Decimal")) {
      EXPECT_TRUE(a->isChecked());
    }
    if (a->text() == QLatin1String("&Hexadecimal")) hex = a;
  }
  ASSERT_TRUE(hex);
  QSignalSpy changed(setup, &QAbstractItemModel::dataChanged);
  hex->trigger();
  EXPECT_EQ(calls, QStringList{QStringLiteral("demo_samples DISPLAY_FORMAT_HEX")});
  EXPECT_EQ(setup->GetDisplayFormat(1), DISPLAY_FORMAT_HEX);
  EXPECT_EQ(setup->GetDisplayFormat(0), DISPLAY_FORMAT_DEFAULT);
  EXPECT_GE(changed.count(), 1);
  // The format is the row's: it follows the expression when the row before it goes, and a later
  // expression of a removed one's text starts with the default again.
  window->RemoveItemByText(QStringLiteral("demo_temperature"));
  EXPECT_EQ(setup->GetDisplayFormat(0), DISPLAY_FORMAT_HEX);
  window->RemoveItemByText(QStringLiteral("demo_samples"));
  ASSERT_TRUE(setup->AddExpression(QStringLiteral("demo_samples")));
  EXPECT_EQ(setup->GetDisplayFormat(0), DISPLAY_FORMAT_DEFAULT);
  ASSERT_TRUE(setup->AddExpression(QStringLiteral("demo_temperature")));
  // On the entry row: the window-wide choice, which every row takes.
  window->GetSetupView()->setCurrentIndex(window->MapFromSourceIndex(setup->index(2, 0)));
  menu.reset(window->BuildSetupMenu());
  EXPECT_FALSE(entries(menu.get()).contains(QStringLiteral("&Remove")));
  EXPECT_TRUE(entries(menu.get()).contains(QStringLiteral("Display &All As")));
  // The menu ends with the header's entries: the Toolbar switch, the two bars, Export.
  QStringList tail;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) tail << a->text();
  ASSERT_GE(tail.size(), 4);
  EXPECT_EQ(tail.mid(tail.size() - 4), (QStringList{"&Toolbar", "&Filter Bar", "&Total Value Bar",
                                                    window->GetForm()->actionWinExport->text()}));
  window->SetDisplayFormat(DISPLAY_FORMAT_BINARY);
  EXPECT_EQ(setup->GetDisplayFormat(0), DISPLAY_FORMAT_BINARY);
  EXPECT_EQ(setup->GetDisplayFormat(1), DISPLAY_FORMAT_BINARY);
}

// The tool bar's frequency box and the "Sampling Frequency" menu mirror the sampling frequency: the box
// follows the variable where it offers the value, the menu checks the box's entry, and a menu choice runs
// Edit.SysVar with the entry's text (recorded here in place of the main window's handler).
TEST_F(DataSamplingStore, FrequencyBoxAndMenuFollowTheVariableAndAChoiceSetsIt) {
  QComboBox* combo = window->GetFrequencyCombo();
  ASSERT_TRUE(combo);
  QStringList offered;
  for (int i = 0; i < combo->count(); ++i) offered << combo->itemText(i);
  EXPECT_EQ(offered,
            (QStringList{"Off", "100 Hz", "200 Hz", "500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz", "max"}));
  const I64 before = App_GetSysVarValue(VAR_HSS_SPEED, 0);
  window->OnSysVarChanged(VAR_HSS_SPEED, 1000000);
  EXPECT_EQ(combo->currentText(), QStringLiteral("max"));
  // 2 Hz has no entry: the box stays where it was.
  window->OnSysVarChanged(VAR_HSS_SPEED, 2);
  EXPECT_EQ(combo->currentText(), QStringLiteral("max"));

  std::unique_ptr<QMenu> menu(window->CreateSamplingFreqMenu());
  EXPECT_EQ(menu->title(), QStringLiteral("Sampling Fre&quency"));
  QStringList checked;
  QAction* fiveKHz = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->isChecked()) checked << a->text();
    if (a->text() == QLatin1String("5 kHz")) fiveKHz = a;
  }
  EXPECT_EQ(checked, QStringList{QStringLiteral("max")});
  ASSERT_TRUE(fiveKHz);

  const int editSysVar = CmdTable_FindCommandId(QStringLiteral("Edit.SysVar"));
  ASSERT_GE(editSysVar, 0);
  std::unique_ptr<QAction> handler;
  if (!CmdTable_GetAction(editSysVar)) {
    handler = std::make_unique<QAction>();
    CmdTable_BindAction(editSysVar, handler.get());
  }
  QStringList calls;
  const QMetaObject::Connection recorder = QObject::connect(
      CmdTable_GetAction(editSysVar), &QAction::triggered,
      [&calls, editSysVar] { calls << CmdTable_GetActionArgs(editSysVar).join(QLatin1Char(' ')); });
  fiveKHz->trigger();
  QObject::disconnect(recorder);
  EXPECT_EQ(combo->currentText(), QStringLiteral("5 kHz"));
  EXPECT_EQ(calls, QStringList{QStringLiteral("VAR_HSS_SPEED 5 kHz")});
  // The setup menu offers the same submenu.
  std::unique_ptr<QMenu> setupMenu(window->BuildSetupMenu());
  bool offeredThere = false;
  for (QAction* a : setupMenu->actions())
    if (a->menu() && a->text() == QLatin1String("Sampling Fre&quency")) offeredThere = true;
  EXPECT_TRUE(offeredThere);
  // So does the Samples tab's menu, with the table's own entries and the Toolbar switch.
  std::unique_ptr<QMenu> samplesMenu(window->BuildSamplesMenu());
  QStringList samplesEntries;
  for (QAction* a : samplesMenu->actions())
    if (!a->isSeparator()) samplesEntries << a->text();
  EXPECT_EQ(samplesEntries, (QStringList{"Sampling Fre&quency", "&Go To Time...", "&Export...", "&Toolbar"}));
  const QSignalBlocker block(combo);
  window->OnSysVarChanged(VAR_HSS_SPEED, before);
}

// What the timeline's graphs draw is what the lines keep, matched by name; a row without a graph keeps the
// colour restored for it, and without one the graph's default colour, never black.
TEST_F(DataSamplingStore, GraphedExpressionLinesKeepWhatTheGraphsDraw) {
  window->AddItemByText(QStringLiteral("demo_samples"));
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_led"));
  CDataSamplingSetupModel::RestoredColors() = {QColor(255, 0, 0), QColor(0, 0, 255), QColor()};
  CDataSamplingSetupModel::RestoredScales() = {1.0, 3.0, 1.0};
  CDataSamplingSetupModel::RestoredShown() = {true, true, true};
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  ASSERT_EQ(PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("elsewhere"), 0, 0, 4, 0, QString()), 0);
  ASSERT_EQ(PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("demo_samples"), 0, 0, 4, 0, QString()), 1);
  PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_DATA, 1);
  graph.Color = QColor(0, 255, 0);
  graph.Scale = 2;
  graph.Shown = 0;
  // The display formats an earlier test gave these expressions are not what this one is about.
  const QStringList lines = window->BuildGraphedExpressionLines().replaceInStrings(
      QRegularExpression(QStringLiteral(", DisplayFormat=\\w+")), QString());
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(),
            QStringList(
                {QStringLiteral("GraphedExpression=\"demo_samples\", Color=#00ff00, YScale=2, Show=0"),
                 QStringLiteral("GraphedExpression=\"demo_temperature\", Color=#0000ff, YScale=3"),
                 QStringLiteral("GraphedExpression=\"demo_led\", Color=") + PlotGraph_DefaultColor(2).name()})
                .join(QLatin1Char('\n'))
                .toStdString());
  // A line that names no colour leaves the graph its default one.
  QTemporaryDir dir;
  const QList<GRAPHED_EXPRESSION> records = CDataSamplingWindow::ParseGraphedExpressionLines(
      UserFileOf(dir, {QStringLiteral("GraphedExpression=\"demo_samples\", Show=0")}));
  ASSERT_EQ(records.size(), 1);
  EXPECT_FALSE(records[0].Color.isValid());
}

TEST_F(DataSamplingStore, MemoryZoneStaysWithItsRowAndReadsBack) {
  window->AddItemByText(QStringLiteral("demo_temperature"));
  window->AddItemByText(QStringLiteral("demo_samples"));
  CDataSamplingSetupModel* setup = window->GetSetupModel();
  setup->SetMemoryZone(1, QStringLiteral("AHB-AP"));
  CDataSamplingSetupModel::RestoredColors() = {QColor(255, 0, 0), QColor(255, 0, 0)};
  // The row before it goes; the zone moves up with its row.
  window->RemoveItemByText(QStringLiteral("demo_temperature"));
  CDataSamplingSetupModel::RestoredColors() = {QColor(255, 0, 0)};
  const QStringList lines = window->BuildGraphedExpressionLines();
  EXPECT_EQ(lines, QStringList{
                       QStringLiteral("GraphedExpression=\"demo_samples\", DisplayFormat=DISPLAY_FORMAT_DEC, "
                                      "MemoryZone=\"AHB-AP\", Color=#ff0000")});
  // Read back into an empty window; a row that has a zone keeps it.
  window->Clear();
  QTemporaryDir dir;
  window->ConfigureUser(UserFileOf(dir, lines));
  EXPECT_EQ(window->GetSetupModel()->GetMemoryZone(0), QStringLiteral("AHB-AP"));
  window->GetSetupModel()->SetMemoryZone(0, QStringLiteral("Other"));
  window->ConfigureUser(UserFileOf(dir, lines));
  EXPECT_EQ(window->GetSetupModel()->GetMemoryZone(0), QStringLiteral("Other"));
}

TEST_F(DataSamplingStore, WindowSettingsRoundTrip) {
  for (auto [value, tab] : {std::pair<const char*, int>{"1", 1}, {"0", 0}}) {
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("VisibleTab"), QString::fromLatin1(value)));
    EXPECT_EQ(window->GetTabs()->currentIndex(), tab);
    EXPECT_EQ(window->GetUserSettingValueStr(window->GetUserSetting(QStringLiteral("VisibleTab"))),
              QString::fromLatin1(value));
  }
  EXPECT_TRUE(window->SetUserSetting(QStringLiteral("UniformSampleSpacing"), QStringLiteral("yes")));
  EXPECT_TRUE(window->GetUniformSampleSpacing());
  EXPECT_EQ(window->GetUserSettingValueStr(window->GetUserSetting(QStringLiteral("UniformSampleSpacing"))),
            QStringLiteral("1"));
  EXPECT_EQ(window->GetUserSettingName(19), QStringLiteral("UniformSampleSpacing"));
  EXPECT_TRUE(window->GetUserSettings().contains(15));
}

TEST_F(DataSamplingStore, EmptyStatusText) {
  EXPECT_EQ(window->GetStatusText(),
            QStringLiteral("Data Sampling: 0 samples (0ms). Max delta: 0 us @ 0 us"));
}

// The largest gap is kept between calls while samples come in; a store cleared and refilled is counted anew.
TEST_F(DataSamplingStore, StatusMaxDeltaFollowsAppendsAndRefills) {
  auto maxDelta = [&] {
    const QString text = window->GetStatusText();
    return text.mid(text.indexOf(QStringLiteral("Max delta")));
  };
  FillTimes({100, 110, 150, 160});
  EXPECT_EQ(maxDelta(), QStringLiteral("Max delta: 40 us @ 50 us"));
  for (I64 t : {170, 260, 270}) CDataSamplingModel::Ring().Append(&t, 8);
  EXPECT_EQ(maxDelta(), QStringLiteral("Max delta: 90 us @ 160 us"));
  // Same count and first time, another last time; then the same last time, a smaller count.
  CDataSamplingModel::Ring().Clear();
  FillTimes({100, 101, 102, 103, 104, 105, 106, 107});
  EXPECT_EQ(maxDelta(), QStringLiteral("Max delta: 1 us @ 1 us"));
  CDataSamplingModel::Ring().Clear();
  FillTimes({0, 50, 107});
  EXPECT_EQ(maxDelta(), QStringLiteral("Max delta: 57 us @ 107 us"));
  CDataSamplingModel::Ring().Clear();
  EXPECT_EQ(maxDelta(), QStringLiteral("Max delta: 0 us @ 0 us"));
}

}  // namespace
