// The data sampling store and its two tables. The probe samples memory, not expressions: every sampled
// expression is evaluated once against the target to learn which bytes it reads, the union of those ranges
// is sampled, and each sample is then evaluated like target memory. One record per sample in the data ring
// (CFifoBuffer::DataSamples): the extended time stamp in microseconds (the key), then one double per
// expression. The store is process-wide; the data sampling window owns the one pair of models.
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "expr/value_extra.h"
#include "foundation/types.h"
#include "ui/framework/table_model.h"
#include "ui/widgets/table_widget.h"

class CExpression;
class CFifoBuffer;

// The statistics the setup table shows per expression, as the timeline's data pane measures them.
enum DATA_SAMPLING_STATISTIC : int {
  DATA_STAT_VALUE = 2,
  DATA_STAT_MIN = 3,
  DATA_STAT_MAX = 4,
  DATA_STAT_AVERAGE = 5,
  DATA_STAT_CHANGES = 6,
  DATA_STAT_MIN_CHANGE = 7,
  DATA_STAT_MAX_CHANGE = 8,
};

// How both tables' columns are shown (the header's column flags): the type as text in the value font,
// the statistics as numbers, the change count as a decimal count, the rest as text.
int DataSampling_HeaderFormat(int section);

// The setup table: one row per sampled expression, then the entry row where a new one is typed. A window
// table model: a row's display format and memory zone are the base's per-row state, keyed by the
// expression text, so they follow their expression when rows before it go.
class CDataSamplingSetupModel : public CTableModel {
  Q_OBJECT
 public:
  explicit CDataSamplingSetupModel(QObject* view);
  ~CDataSamplingSetupModel() override;

  // The store's expressions: the one at an index, or a shared empty one outside the list.
  static CExpression& GetExpression(int index);
  static int GetExpressionCount();
  static QStringList GetExpressionTexts();
  // Appends an expression (the caller has checked it); false for a text already in the list.
  bool AddExpression(const QString& text);
  // Removes the expression with that text; false when there is none.
  bool RemoveExpression(const QString& text);
  // Deletes every expression, the restored graph settings, the sampled memory and the rows' state.
  void Clear() override;

  // Evaluates every expression against the target, samples the merged union of the ranges they read and
  // gives the ring the record layout 8 + 8 x n; the ring is emptied.
  static void RebuildSampleFifo();
  // A record's time in ps after the oldest record held (or index x nominal period with uniform spacing).
  static I64 GetSampleTimePs(U64 index);
  // The record at or before a time in ps on the samples' own time base.
  static U64 FindSampleIndex(U64 timePs);
  static void SetUniformSampleSpacing(bool uniform);
  static bool GetUniformSampleSpacing();

  // The graph settings restored from the user file, in the order of its records.
  static QList<QColor>& RestoredColors();
  static QList<double>& RestoredScales();
  static QList<bool>& RestoredShown();

  int GetDisplayFormat(int row) const;
  void SetDisplayFormat(int row, int format);
  // The memory zone a row's user-file line carries; kept with the row, empty by default.
  QString GetMemoryZone(int row) const;
  void SetMemoryZone(int row, const QString& zone);
  QString FormatSampleValue(int expression, bool display, bool average, double value) const;

  // Columns 2 to 8: the statistics of graph e of the timeline's data pane, through the source the timeline
  // installs (the pane's graph records when none is). A row without a graph, or a pane that holds no
  // sample yet, shows an empty graph's values (0, and N/A for the changes).
  using StatisticSource = std::function<double(int graph, int column)>;
  static void SetStatisticSource(StatisticSource source);
  static double GetStatistic(int graph, int column);

  // Asks whether the held samples may be cleared; the window installs the question box. Without one the
  // answer is yes.
  using ClearQuestion = std::function<bool()>;
  void SetClearQuestion(ClearQuestion question) { m_ask = std::move(question); }
  // Runs a console command with the window name and a text; the window installs the command table's.
  using CommandRunner = std::function<void(const QString& command, const QString& text)>;
  void SetCommandRunner(CommandRunner run) { m_run = std::move(run); }
  // Checks a text before an edit removes the old one; the window installs its check.
  using Checker = std::function<bool(const QString& text)>;
  void SetChecker(Checker check) { m_check = std::move(check); }

  // Views read every cell again; the rows stay, so the current row and an open editor survive.
  void Refresh();
  // New samples came: only the statistics that now read otherwise are announced, so that a view repaints
  // those cells and not the whole table at every frame of a running target.
  void RefreshStatistics();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  bool MayClearSamples() const;
  // The statistics' texts as last announced, row by row.
  QStringList m_shownStatistics;
  ClearQuestion m_ask;
  CommandRunner m_run;
  Checker m_check;
};

// The samples table: one row per record held, "Index", "Time", then one column per expression.
class CDataSamplingModel : public QAbstractTableModel, public CTimeRowLookup {
  Q_OBJECT
 public:
  explicit CDataSamplingModel(QObject* parent = nullptr);

  static CFifoBuffer& Ring();
  // Raw sample blocks (a U32 time stamp in microseconds, then the sampled bytes) into records; partial
  // blocks are dropped. The bytes appended to the ring.
  static U64 AppendSamples(const U8* data, U32 bytes);
  // An expression's value on one sample's bytes; 0 when it cannot be evaluated there.
  static double EvaluateSampleValue(CExpression& expression, const U8* bytes);
  static I64 GetSampleTime(U64 index);
  static double GetSampleValue(int expression, U64 index);
  static U64 GetSampleCount();
  static void UpdateUniformSpacing();
  // Empties the ring (storage and layout stay) and restarts the probe's time stamps.
  static void ClearRing();

  static const QList<EXPR_RANGE>& GetSampledRanges();
  static void SetSampledMemory(const QList<EXPR_RANGE>& ranges);
  // Where the samples start on the timeline's shared axis, in ps.
  static void SetDataStart(I64 startPs);
  static I64 GetDataStart();
  // Ring size in bytes for a data limit in KB: whole records, at most the largest ring.
  static U64 RingBytesForLimit(U64 limitKb, U64 recordSize);

  QString FormatTimeLabel(U64 row) const;
  void SetSetupModel(const CDataSamplingSetupModel* setup) { m_setup = setup; }
  void Refresh();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  I64 GetRowOfTime(I64 timeUs) const override;

 private:
  const CDataSamplingSetupModel* m_setup = nullptr;
};
