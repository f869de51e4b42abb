/*
 * Turns the raw sample blocks of the probe into records of one time stamp and one double per
 * expression, and shows them in two table models that share one process-wide store. Adding or
 * removing an expression rebuilds the list of sampled ranges, the shortcuts for direct reads and
 * the ring's record layout, and then empties the ring, since old records have another size.
 * AppendSamples must therefore run against the layout set by the last RebuildSampleFifo, or it
 * stores nothing. From there the setup model shows types and statistics per expression, while the
 * samples model reads records by index and converts their microseconds to picoseconds relative to
 * record 0.
 */
#include "ui/windows/timeline/sampling/data_sampling_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/trace_timing.h"
#include "expr/expr_services.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/address_range.h"
#include "foundation/conversions.h"
#include "foundation/format.h"
#include "project/fifo_buffer.h"
#include "ui/framework/window.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/sampling/sample_time_text.h"

namespace {

// The value codes of the sampling frequency, in Hz, in the order they are offered.
constexpr U32 kOfferedHz[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 1000000};
// Marks a change statistic that has no measurement yet, positive for the minimum and negative for
// the maximum; the setup table shows both as N/A.
constexpr double kNoChange = 3.4028234663852886e38;
// One second, the nominal spacing while the ring holds no sample.
constexpr I64 kEmptySpacingPs = 1000000000000LL;

// A plain variable or member read straight from the sample's bytes, without an evaluation per sample.
struct DIRECT_READ {
  // While this is false the value comes from EvaluateSampleValue, which works for any expression
  // but runs the evaluator on each sample.
  bool Direct = false;
  U64 Offset = 0;  // in the sample's bytes
  U32 Size = 0;
  int Kind = 0;  // 0 unsigned, 1 signed, 2 floating point
};

// The state both models work on. Direct runs parallel to Expressions, and the offsets in it count
// through Ranges in list order, so the three must change together, as RebuildSampleFifo does.
struct DATA_STORE {
  // Held by pointer so that an expression keeps its address when the vector grows; the setup
  // model's indexes carry that address.
  std::vector<std::unique_ptr<CExpression>> Expressions;
  std::vector<DIRECT_READ> Direct;
  QList<EXPR_RANGE> Ranges;
  U32 BytesPerSample = 0;
  // The last raw 32-bit stamp and the sum of the stamps at which the counter restarted; together
  // they extend the probe's stamps to 64 bits.
  U32 LastProbeStamp = 0;
  U64 TimeBase = 0;
  // Scratch space for AppendSamples, kept between calls so that a steady stream of batches does
  // not allocate each time.
  std::vector<U8> Converted;
  I64 UniformSpacingPs = kEmptySpacingPs;
  // The ring's written total for which UniformSpacingPs was computed; the start value differs from
  // a real total, so the first use computes it.
  U64 SpacingKey = ~0ull;
  I64 DataStartPs = 0;
  bool Uniform = false;
  QList<QColor> Colors;
  QList<double> Scales;
  QList<bool> Shown;
  CDataSamplingSetupModel::StatisticSource Statistic;
};

DATA_STORE& Store() {
  static DATA_STORE store;
  return store;
}

// Stands in for an index outside the list, so GetExpression can return a reference in every case.
// It is shared and mutable, so nothing should be stored in it.
CExpression& EmptyExpression() {
  static CExpression empty;
  return empty;
}

// An empty graph's statistics: no value yet, no change measured.
double EmptyStatistic(int column) {
  if (column == DATA_STAT_MIN_CHANGE) return kNoChange;
  if (column == DATA_STAT_MAX_CHANGE) return -kNoChange;
  return 0;
}

// Recomputes the nominal spacing only if the ring was written to since the last time, because
// GetSampleTimePs comes through here for each row it is asked about.
void RefreshUniformSpacing() {
  DATA_STORE& s = Store();
  const U64 key = CDataSamplingModel::Ring().GetTotalWritten();
  if (key != s.SpacingKey) {
    CDataSamplingModel::UpdateUniformSpacing();
    s.SpacingKey = key;
  }
}

// Seconds with six decimals, thus to the microsecond: 2500000000 ps gives 0.002500.
QString SecondsText(I64 ps) {
  const QString magnitude = QString::number(double(ps < 0 ? -ps : ps) / 1e12, 'f', 6);
  return ps < 0 ? QStringLiteral("-") + magnitude : magnitude;
}

// Whether the text only names a variable or its members: then the result is the bytes it read.
bool IsPlainPath(const CExpression& e) {
  // Any operator other than the member dot, and any literal, fails the test: a.b passes, a+1 does
  // not. Names alone do not prove a direct read, so DirectReadOf also compares the address and
  // size.
  for (const QString& token : e.GetPostfix()) {
    if (token == QLatin1String(".")) continue;
    if (token.isEmpty() || !(token[0].isLetter() || token[0] == QLatin1Char('_'))) return false;
    for (QChar c : token)
      if (!(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
  }
  return !e.GetPostfix().isEmpty();
}

// Finds where a plain variable lies in the sample's bytes. A bit field, a value over 8 bytes, or a
// result whose address and size differ from the single range read keeps Direct false and goes
// through the evaluator.
DIRECT_READ DirectReadOf(CExpression& e, const QList<EXPR_RANGE>& sampled) {
  DIRECT_READ d;
  const CSymbol& result = e.GetResultSymbol();
  const U64 size = result.GetSize();
  const U32 base = result.GetType().BaseType;
  if (!IsPlainPath(e) || e.GetReadRanges().size() != 1 || result.GetBitSize() != 0 || size == 0 || size > 8)
    return d;
  const EXPR_RANGE read = e.GetReadRanges().first();
  if (read.Start != result.GetAddress() || read.Size != size) return d;
  // ReadDirect knows only 4-byte and 8-byte floating point; other sizes are left to the evaluator.
  if ((base == 11 || base == 12) && size != 4 && size != 8) return d;
  U64 offset = 0;
  for (const EXPR_RANGE& r : sampled) {
    // The variable must lie wholly inside one sampled range. The distance from the range start is
    // compared instead of end addresses, which could wrap at the top of the address space.
    if (read.Start >= r.Start && read.Start - r.Start + size <= r.Size) {
      d.Direct = true;
      // Ranges follow one another in the sample without gaps. With ranges of 8 and 4 bytes, a
      // variable at the start of the second one gets offset 8.
      d.Offset = offset + (read.Start - r.Start);
      d.Size = static_cast<U32>(size);
      d.Kind = base == 11 || base == 12 ? 2 : result.GetType().IsSigned ? 1 : 0;
      return d;
    }
    offset += r.Size;
  }
  return d;
}

// Reads the value by copying, since the offset need not be aligned. Integers rely on the sample
// holding the low byte first, as the host does, so that a short value fills the low end of the
// zeroed buffer.
double ReadDirect(const DIRECT_READ& d, const U8* bytes) {
  U8 raw[8] = {};
  std::memcpy(raw, bytes + d.Offset, d.Size);
  if (d.Kind == 2) {
    if (d.Size == 4) {
      float f;
      std::memcpy(&f, raw, 4);
      return f;
    }
    double v;
    std::memcpy(&v, raw, 8);
    return v;
  }
  U64 u = 0;
  std::memcpy(&u, raw, 8);
  if (d.Kind == 1 && d.Size < 8) {
    // Extends the sign of a short integer. For 2 bytes holding 0xFFFE the sign bit is 0x8000, all
    // bits above the low 16 are set, and the result is -2.
    const U64 sign = 1ull << (8 * d.Size - 1);
    if (u & sign) u |= ~((sign << 1) - 1);
    return static_cast<double>(static_cast<I64>(u));
  }
  // A double holds integers exactly only up to 2^53, so larger 8-byte values are rounded.
  return d.Kind == 1 ? static_cast<double>(static_cast<I64>(u)) : static_cast<double>(u);
}

}  // namespace

int DataSampling_HeaderFormat(int section) {
  switch (section) {
    case 1:
      return COLUMN_TEXT | COLUMN_VALUE_FONT;
    case DATA_STAT_VALUE:
    case DATA_STAT_MIN:
    case DATA_STAT_MAX:
    case DATA_STAT_AVERAGE:
    case DATA_STAT_MIN_CHANGE:
    case DATA_STAT_MAX_CHANGE:
      return COLUMN_NUMERIC | COLUMN_FLOAT;
    case DATA_STAT_CHANGES:
      return COLUMN_NUMERIC | COLUMN_DEC;
    default:
      return COLUMN_TEXT;
  }
}

// ---- setup model

CDataSamplingSetupModel::CDataSamplingSetupModel(QObject* view) : CTableModel(view) {
  setObjectName(QStringLiteral("DataSamplingSetupModel"));
}

CDataSamplingSetupModel::~CDataSamplingSetupModel() = default;

// The reference is valid only until that expression is removed or the list is cleared.
CExpression& CDataSamplingSetupModel::GetExpression(int index) {
  DATA_STORE& s = Store();
  if (index < 0 || index >= static_cast<int>(s.Expressions.size())) return EmptyExpression();
  return *s.Expressions[static_cast<size_t>(index)];
}

int CDataSamplingSetupModel::GetExpressionCount() { return static_cast<int>(Store().Expressions.size()); }

QStringList CDataSamplingSetupModel::GetExpressionTexts() {
  QStringList texts;
  for (const auto& e : Store().Expressions) texts << e->GetText();
  return texts;
}

bool CDataSamplingSetupModel::AddExpression(const QString& text) {
  // Texts must be unique because RemoveExpression finds an expression by its text and the rows'
  // format and zone are keyed by it.
  if (text.isEmpty() || GetExpressionTexts().contains(text)) return false;
  BeginResetModel();
  Store().Expressions.push_back(std::make_unique<CExpression>(text));
  // The rebuild comes after the insertion because the new expression's ranges and its extra double
  // change both the sampled memory and the record size. Held records would no longer match, so the
  // ring is emptied before views may read again.
  RebuildSampleFifo();
  CDataSamplingModel::ClearRing();
  EndResetModel();
  return true;
}

bool CDataSamplingSetupModel::RemoveExpression(const QString& text) {
  auto& list = Store().Expressions;
  const int at = GetExpressionTexts().indexOf(text);
  if (at < 0) return false;
  // A later expression of the same text starts afresh, not with the state of this one.
  const QModelIndex row = index(at, 0);
  // Both resets need the row to exist still, because the index points to the expression and its
  // text is the key of the state.
  RemoveRowValue(row, ROLE_MEMORY_ZONE);
  if (data(row, ROLE_DISPLAY_FORMAT).toInt() != 0) setData(row, QVariant(0), ROLE_DISPLAY_FORMAT);
  BeginResetModel();
  list.erase(list.begin() + at);
  RebuildSampleFifo();
  CDataSamplingModel::ClearRing();
  EndResetModel();
  return true;
}

// Leaves the ring alone. While the ring keeps the record size of the old expressions,
// AppendSamples sees a mismatch and drops incoming samples.
void CDataSamplingSetupModel::Clear() {
  BeginResetModel();
  DATA_STORE& s = Store();
  s.Expressions.clear();
  s.Direct.clear();
  s.Colors.clear();
  s.Scales.clear();
  s.Shown.clear();
  s.Ranges.clear();
  s.BytesPerSample = 0;
  s.LastProbeStamp = 0;
  EndResetModel();
  // The rows' formats and zones go with their expressions.
  CTableModel::Clear();
}

// Evaluates first to learn the ranges, merges them, and only then computes the direct offsets,
// which count through the merged list. Callers empty the ring themselves where old records must
// go.
void CDataSamplingSetupModel::RebuildSampleFifo() {
  DATA_STORE& s = Store();
  QList<ADDR_RANGE> all;
  for (const auto& e : s.Expressions) {
    // An empty image makes the evaluation read the target and not the bytes of some earlier
    // sample.
    e->MemoryImage() = ExprValueExtra();
    e->Evaluate(CSrcLoc());
    for (const EXPR_RANGE& r : e->GetReadRanges()) all.append(ADDR_RANGE{r.Start, r.Size});
  }
  // Expressions that read the same bytes, such as a structure and one of its members, share them
  // in the sample.
  Util_MergeAddrRanges(all, 0);
  QList<EXPR_RANGE> ranges;
  for (const ADDR_RANGE& r : all) ranges.append(EXPR_RANGE{r.Start, Util_AddrRangeEnd(r) - r.Start});
  CDataSamplingModel::SetSampledMemory(ranges);
  s.Direct.clear();
  for (const auto& e : s.Expressions) s.Direct.push_back(DirectReadOf(*e, ranges));
  // The key is the 8-byte time at offset 0, which FindSampleIndex searches. Two expressions give
  // records of 24 bytes.
  CDataSamplingModel::Ring().SetRecordLayout(8 + 8 * s.Expressions.size(), 0, 8);
}

// Times count from the oldest record, so a record's time shifts once older ones are overwritten.
// Records stamped 5000 and 5020 us give 0 and 20000000 ps.
I64 CDataSamplingSetupModel::GetSampleTimePs(U64 index) {
  if (Store().Uniform) {
    RefreshUniformSpacing();
    return static_cast<I64>(index) * Store().UniformSpacingPs;
  }
  return (CDataSamplingModel::GetSampleTime(index) - CDataSamplingModel::GetSampleTime(0)) * 1000000;
}

// With uniform spacing the index is a plain division and is not limited to the sample count:
// 2500000000 ps at a spacing of 1000000000 ps gives 2. Otherwise the time is turned back into a
// stamp and looked up in the ring.
U64 CDataSamplingSetupModel::FindSampleIndex(U64 timePs) {
  DATA_STORE& s = Store();
  if (s.Uniform) {
    RefreshUniformSpacing();
    const double spacing = s.UniformSpacingPs ? double(s.UniformSpacingPs) : 1.0;
    return static_cast<U64>(double(timePs) / spacing);
  }
  if (!CDataSamplingModel::GetSampleCount()) return 0;
  const U64 key = static_cast<U64>(CDataSamplingModel::GetSampleTime(0)) + timePs / 1000000;
  return CDataSamplingModel::Ring().FindKey(key, false);
}

void CDataSamplingSetupModel::SetUniformSampleSpacing(bool uniform) { Store().Uniform = uniform; }
bool CDataSamplingSetupModel::GetUniformSampleSpacing() { return Store().Uniform; }
QList<QColor>& CDataSamplingSetupModel::RestoredColors() { return Store().Colors; }
QList<double>& CDataSamplingSetupModel::RestoredScales() { return Store().Scales; }
QList<bool>& CDataSamplingSetupModel::RestoredShown() { return Store().Shown; }

int CDataSamplingSetupModel::GetDisplayFormat(int row) const {
  if (row < 0 || row >= GetExpressionCount()) return DISPLAY_FORMAT_DEFAULT;
  return data(index(row, 0), ROLE_DISPLAY_FORMAT).toInt();
}

// The entry row and rows outside the list are ignored; they have no expression to carry a format.
void CDataSamplingSetupModel::SetDisplayFormat(int row, int format) {
  if (row < 0 || row >= GetExpressionCount()) return;
  // Stored and announced only when it differs.
  SetRowValueRecursive(index(row, 0), ROLE_DISPLAY_FORMAT, static_cast<U32>(format), false, true);
}

QString CDataSamplingSetupModel::GetMemoryZone(int row) const {
  if (row < 0 || row >= GetExpressionCount()) return {};
  return data(index(row, 0), ROLE_MEMORY_ZONE).toString();
}

void CDataSamplingSetupModel::SetMemoryZone(int row, const QString& zone) {
  if (row < 0 || row >= GetExpressionCount()) return;
  setData(index(row, 0), zone, ROLE_MEMORY_ZONE);
}

QString CDataSamplingSetupModel::FormatSampleValue(int expression, bool display, bool average,
                                                   double value) const {
  if (expression < 0 || expression >= GetExpressionCount()) return {};
  // The type is that of the expression's latest evaluation, so it can change when the expression
  // is evaluated again.
  const CSymbol& result = GetExpression(expression).GetResultSymbol();
  U32 baseType = result.GetType().BaseType;
  const int format = GetDisplayFormat(expression);
  // Averages of integers keep their fraction.
  if (average && format == DISPLAY_FORMAT_DEC && baseType != 12) baseType = 11;
  const QString text =
      Expr_FormatSampleValue(baseType, static_cast<U32>(result.GetSize()), result.GetType().IsSigned != 0, 1,
                             format, display ? 1 : 0, value);
  // An expression the program no longer types (another program loaded) still shows its numbers.
  return text.isEmpty() ? QString::number(value, 'g', 15) : text;
}

void CDataSamplingSetupModel::SetStatisticSource(StatisticSource source) {
  Store().Statistic = std::move(source);
}

double CDataSamplingSetupModel::GetStatistic(int graph, int column) {
  // A graph that has seen no sample still holds its reset extremes, which are no values to show.
  if (graph < 0 || graph >= PlotGraph_GetCount(PLOT_PANE_DATA) ||
      !PlotSource_GetSampleCount(PLOT_PANE_DATA) || PlotGraph_Get(PLOT_PANE_DATA, graph).Blocks.isEmpty())
    return EmptyStatistic(column);
  const DATA_STORE& s = Store();
  return s.Statistic ? s.Statistic(graph, column) : PlotGraph_GetStatistic(PLOT_PANE_DATA, graph, column);
}

// Dropping the remembered texts makes the next RefreshStatistics announce the whole table instead
// of comparing cells.
void CDataSamplingSetupModel::Refresh() {
  m_shownStatistics.clear();
  NotifyDataChanged(QModelIndex(), QModelIndex());
}

// Compares each statistic's text with the one last announced. If the number of texts does not fit
// the expression count, all are recorded anew and the whole table is announced once.
void CDataSamplingSetupModel::RefreshStatistics() {
  constexpr int kFirst = 2, kLast = 8;
  constexpr int kPerRow = kLast - kFirst + 1;
  const int n = GetExpressionCount();
  const bool known = m_shownStatistics.size() == qsizetype(n) * kPerRow;
  if (!known) m_shownStatistics = QStringList(qsizetype(n) * kPerRow);
  for (int r = 0; r < n; ++r) {
    for (int c = kFirst; c <= kLast; ++c) {
      const QModelIndex cell = index(r, c);
      QString text = data(cell, Qt::DisplayRole).toString();
      // Seven texts per row: row 1, column 4 is at 1 * 7 + (4 - 2) = 9.
      QString& shown = m_shownStatistics[qsizetype(r) * kPerRow + (c - kFirst)];
      if (known && text == shown) continue;
      shown = std::move(text);
      if (known) emit dataChanged(cell, cell);
    }
  }
  if (!known) NotifyDataChanged(QModelIndex(), QModelIndex());
}

int CDataSamplingSetupModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : GetExpressionCount() + 1;
}

int CDataSamplingSetupModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 9; }

QModelIndex CDataSamplingSetupModel::index(int row, int column, const QModelIndex& parent) const {
  const int n = GetExpressionCount();
  if (parent.isValid() || row < 0 || row > n || column < 0 || column >= 9) return {};
  // The entry row has no expression, so its index carries the row number; the other rows carry the
  // address of their expression. Code that reads the internal pointer must tell the two apart by
  // row.
  if (row == n) return createIndex(row, column, quintptr(row));
  return createIndex(row, column, Store().Expressions[static_cast<size_t>(row)].get());
}

QVariant CDataSamplingSetupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int r = index.row();
  const int c = index.column();
  const int n = GetExpressionCount();
  switch (role) {
    case Qt::DisplayRole: {
      if (r >= n) return {};
      if (c == 0) return GetExpression(r).GetText();
      if (c == 1) {
        CSymbol& result = GetExpression(r).GetResultSymbol();
        return result.IsValid() ? QVariant(result.GetTypeText()) : CTableModel::data(index, role);
      }
      if (c < 2 || c > 8) return CTableModel::data(index, role);
      const double v = GetStatistic(r, c);
      if (c == DATA_STAT_CHANGES) return QString::number(v, 'g', 6);
      // At this magnitude the tolerance amounts to exact equality, so a statistic source must
      // deliver the very same constant for N/A to appear.
      if (c == DATA_STAT_MIN_CHANGE && std::fabs(v - kNoChange) < 1e-15) return QStringLiteral("N/A");
      if (c == DATA_STAT_MAX_CHANGE && std::fabs(v + kNoChange) < 1e-15) return QStringLiteral("N/A");
      return FormatSampleValue(r, true, c == DATA_STAT_AVERAGE, v);
    }
    case Qt::DecorationRole:
      if (r == n && c == 0) return Util_GetIcon(QStringLiteral("control-000-small.png"));
      return CTableModel::data(index, role);
    case ROLE_SORT_VALUE:
      // Sorting uses the number, as the formatted text would put 10 before 9.
      if (r < n && c >= 2 && c <= 8) return GetStatistic(r, c);
      return CTableModel::data(index, role);
    case ROLE_KEY_TEXT:
      if (r >= n) return {};
      if (c == 0) return GetExpression(r).GetText();
      return CTableModel::data(index, role);
    case ROLE_TOTAL_VALUE:
      // The bar counts the expressions and sums their changes.
      if (r >= n) return {};
      // Each expression counts as 1, so the column's sum is the number of expressions.
      if (c == 0) return 1;
      if (c == DATA_STAT_CHANGES) return GetStatistic(r, c);
      if (c == 1) return CTableModel::data(index, role);
      return {};
    case ROLE_SYNTAX_LANGUAGE:
      if (c == 1) return 2;
      return CTableModel::data(index, role);
    case ROLE_ENTRY_ROW:
      return r == n;
    case ROLE_TITLE_COLUMN:
      return 0;
    default:
      return CTableModel::data(index, role);
  }
}

// The question is put only if there are samples to lose.
bool CDataSamplingSetupModel::MayClearSamples() const {
  return CDataSamplingModel::GetSampleCount() == 0 || !m_ask || m_ask();
}

// Edits do not touch the list here; they run as console commands through m_run, and without a
// runner an edit has no effect.
bool CDataSamplingSetupModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  if (role != Qt::EditRole) return CTableModel::setData(index, value, role);
  const int r = index.row();
  const QString text = value.toString().trimmed();
  const int n = GetExpressionCount();
  if (r == n) {
    if (text.isEmpty()) return CTableModel::setData(index, value, role);
    if (MayClearSamples() && m_run) m_run(QStringLiteral("Window.Add"), text);
    return false;
  }
  if (r < n && index.column() == 0) {
    // This has to be a copy, as the remove command may destroy the expression that holds the text.
    const QString old = GetExpression(r).GetText();
    // The new text is checked before the old one goes, so a refused edit loses nothing.
    if (!text.isEmpty() && text != old && (!m_check || m_check(text)) && MayClearSamples() && m_run) {
      m_run(QStringLiteral("Window.Remove"), old);
      m_run(QStringLiteral("Window.Add"), text);
      return true;
    }
    return false;
  }
  return CTableModel::setData(index, value, role);
}

QVariant CDataSamplingSetupModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kNames[] = {"Expression", "Type",      "Value",       "Min",        "Max",
                                       "Average",    "# Changes", "Min. Change", "Max. Change"};
  if (orientation == Qt::Horizontal) {
    if (role == ROLE_COLUMN_FLAGS) return DataSampling_HeaderFormat(section);
    if ((role == Qt::DisplayRole || role == TABLE_ROLE_EXPORT_TEXT) && section >= 0 && section <= 8)
      return QString::fromLatin1(kNames[section]);
  }
  return CTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CDataSamplingSetupModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = CTableModel::flags(index);
  // Any cell of the entry row opens the editor, but in the other rows only the expression itself
  // does.
  if (index.isValid() && (f & Qt::ItemIsEnabled) &&
      (index.column() == 0 || index.row() == GetExpressionCount()))
    f |= Qt::ItemIsEditable;
  return f;
}

// ---- samples model

CDataSamplingModel::CDataSamplingModel(QObject* parent) : QAbstractTableModel(parent) {
  setObjectName(QStringLiteral("DataSamplingModel"));
}

CFifoBuffer& CDataSamplingModel::Ring() { return CFifoBuffer::DataSamples(); }

// Converts whole blocks into records in the scratch buffer and appends them in one go. Returns 0
// when there is no whole block, no ring storage, a record size that does not fit the expressions,
// or no memory.
U64 CDataSamplingModel::AppendSamples(const U8* data, U32 bytes) {
  DATA_STORE& s = Store();
  CFifoBuffer& ring = Ring();
  // A block is the 4-byte stamp and the sampled bytes. With 8 sampled bytes a block has 12, so 30
  // bytes give 2 samples and the last 6 are dropped.
  const U64 block = 4ull + s.BytesPerSample;
  const U64 k = bytes / block;
  const U64 n = s.Expressions.size();
  const U64 recordSize = 8 + 8 * n;
  if (!k || !data || !ring.GetData() || ring.GetRecordSize() != recordSize) return 0;
  if (s.Converted.size() < k * recordSize) {
    try {
      s.Converted.assign(k * recordSize, 0);
    } catch (const std::bad_alloc&) {
      // The batch is given up and the scratch memory released; later batches try again.
      s.Converted.clear();
      s.Converted.shrink_to_fit();
      return 0;
    }
  }
  U8* out = s.Converted.data();
  for (U64 i = 0; i < k; ++i, out += recordSize) {
    const U8* in = data + i * block;
    U32 stamp;
    std::memcpy(&stamp, in, 4);
    // A probe counter that starts again from 0 continues from the last stamp before it.
    if (stamp < s.LastProbeStamp) s.TimeBase += s.LastProbeStamp;
    s.LastProbeStamp = stamp;
    const I64 time = static_cast<I64>(s.TimeBase + stamp);
    std::memcpy(out, &time, 8);
    for (U64 e = 0; e < n; ++e) {
      const bool direct = e < s.Direct.size() && s.Direct[e].Direct;
      const double v =
          direct ? ReadDirect(s.Direct[e], in + 4) : EvaluateSampleValue(*s.Expressions[e], in + 4);
      std::memcpy(out + 8 + 8 * e, &v, 8);
    }
  }
  const U64 total = k * recordSize;
  if (ring.Append(s.Converted.data(), total) != 0) return 0;
  // A batch larger than the ring counts only as much as the ring can hold.
  return std::min(total, ring.GetSize());
}

// Lends the sample's bytes to the expression as its memory, evaluates it and takes the result as a
// double. A failed evaluation or conversion gives 0, which cannot be told from a real 0.
double CDataSamplingModel::EvaluateSampleValue(CExpression& expression, const U8* bytes) {
  DATA_STORE& s = Store();
  ExprValueExtra& image = expression.MemoryImage();
  image.Ranges = s.Ranges;
  image.Text.clear();
  image.Limit = s.BytesPerSample;
  image.Bytes = bytes;
  double value = 0;
  if (expression.Evaluate(CSrcLoc()) >= 0) {
    const CSymbol& result = expression.GetResultSymbol();
    if (!result.GetValue().isEmpty() || !result.GetType().TypeText.isEmpty()) {
      bool ok = false;
      const U32 base = result.GetType().BaseType;
      if (base == 11 || base == 12)
        value = result.GetFloatValue(&ok);
      else if (result.GetType().IsSigned)
        value = static_cast<double>(result.GetIntValue(&ok, true));
      else
        value = static_cast<double>(result.GetUIntValue(&ok, true));
      if (!ok) value = 0;
    }
  }
  // The image points into the caller's buffer and must not outlive this call; clearing it also
  // sends later evaluations back to the target.
  image = ExprValueExtra();
  return value;
}

I64 CDataSamplingModel::GetSampleTime(U64 index) {
  const CFifoBuffer& ring = Ring();
  if (!ring.GetRecordSize()) return 0;
  const U8* record = ring.GetRecord(index);
  if (!record || !ring.GetRecordCount()) return 0;
  I64 t;
  std::memcpy(&t, record, 8);
  return t;
}

double CDataSamplingModel::GetSampleValue(int expression, U64 index) {
  const CFifoBuffer& ring = Ring();
  // Expression e occupies bytes 8 + 8e to 16 + 8e, so expression 1 needs a record of at least 24
  // bytes. This guards against an index the current layout does not cover.
  if (expression < 0 || ring.GetRecordSize() < 16 + 8 * static_cast<U64>(expression)) return 0;
  const U8* record = ring.GetRecord(index);
  if (!record) return 0;
  double v;
  std::memcpy(&v, record + 8 + 8 * expression, 8);
  return v;
}

U64 CDataSamplingModel::GetSampleCount() {
  const CFifoBuffer& ring = Ring();
  return ring.GetRecordSize() ? ring.GetRecordCount() : 0;
}

// Picks the offered sampling period nearest to the measured average. With 101 samples over 100000
// us the average is 990 us, the nearest period is 1000 us, and the spacing becomes 1000000000 ps.
void CDataSamplingModel::UpdateUniformSpacing() {
  DATA_STORE& s = Store();
  const U64 n = GetSampleCount();
  if (!n) {
    s.UniformSpacingPs = kEmptySpacingPs;
    return;
  }
  const I64 span = std::llabs(GetSampleTime(n - 1) - GetSampleTime(0));
  const double a = static_cast<double>(span / static_cast<I64>(n));
  double best = 0;
  bool first = true;
  for (U32 hz : kOfferedHz) {
    // The entry 0 has no period; infinity only seeds the search, and the next finite period
    // replaces it.
    const double p = hz ? 1000000.0 / hz : std::numeric_limits<double>::infinity();
    if (first || std::fabs(p - a) < std::fabs(best - a)) best = p;
    first = false;
  }
  s.UniformSpacingPs = static_cast<I64>(std::trunc(best)) * 1000000;
}

// Resetting the last stamp keeps the first sample afterwards from looking like a counter restart.
// TimeBase stays as it is, which cancels out because times are shown relative to record 0.
void CDataSamplingModel::ClearRing() {
  Ring().Clear();
  Store().LastProbeStamp = 0;
}

const QList<EXPR_RANGE>& CDataSamplingModel::GetSampledRanges() { return Store().Ranges; }

void CDataSamplingModel::SetSampledMemory(const QList<EXPR_RANGE>& ranges) {
  DATA_STORE& s = Store();
  s.Ranges = ranges;
  U64 bytes = 0;
  for (const EXPR_RANGE& r : ranges) bytes += r.Size;
  // The limit leaves room for the 4-byte stamp, so that a whole block still fits in 32 bits.
  s.BytesPerSample = static_cast<U32>(std::min<U64>(bytes, 0xFFFFFFFBull));
}

void CDataSamplingModel::SetDataStart(I64 startPs) { Store().DataStartPs = startPs; }
I64 CDataSamplingModel::GetDataStart() { return Store().DataStartPs; }

U64 CDataSamplingModel::RingBytesForLimit(U64 limitKb, U64 recordSize) {
  if (!recordSize) recordSize = 8;
  // A limit beyond the largest ring would wrap when multiplied; it takes the largest ring instead.
  const U64 maxBytes = FIFO_BUFFER_MAX_SIZE / recordSize * recordSize;
  if (limitKb > FIFO_BUFFER_MAX_SIZE / 1000) return maxBytes;
  // Rounds up to whole records: 1 KB with records of 24 bytes gives 42 records, 1008 bytes.
  const U64 bytes = (limitKb * 1000 + recordSize - 1) / recordSize * recordSize;
  return std::min(bytes, maxBytes);
}

QString CDataSamplingModel::FormatTimeLabel(U64 row) const {
  return Sampling_TimeText(CDataSamplingSetupModel::GetSampleTimePs(row) + GetDataStart());
}

// A full reset, because new samples can both add rows and shift the contents of existing ones when
// the ring overwrites its oldest records.
void CDataSamplingModel::Refresh() {
  beginResetModel();
  endResetModel();
}

int CDataSamplingModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Qt counts rows in an int, so rows beyond that limit are not shown.
  return static_cast<int>(std::min<U64>(GetSampleCount(), 0x7FFFFFFF));
}

int CDataSamplingModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : CDataSamplingSetupModel::GetExpressionCount() + 2;
}

QModelIndex CDataSamplingModel::index(int row, int column, const QModelIndex& parent) const {
  // A lookup by time passed through Qt's index interface: the row argument is a time in
  // microseconds, kept as the internal id, and data() with the same role turns it into a row. Such
  // an index names no cell.
  if (column == TABLE_ROLE_ROW_OF_TIME) return createIndex(0, 0, quintptr(row));
  return QAbstractTableModel::index(row, column, parent);
}

I64 CDataSamplingModel::GetRowOfTime(I64 timeUs) const {
  // A time before the data start is the first row, not a wrapped key far in the future.
  const I64 rel = std::max<I64>(0, timeUs * 1000000 - GetDataStart());
  return static_cast<I64>(CDataSamplingSetupModel::FindSampleIndex(static_cast<U64>(rel)));
}

QVariant CDataSamplingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Must come before the row and column are used, since an index made for a time lookup has both
  // set to 0.
  if (role == TABLE_ROLE_ROW_OF_TIME)
    return QVariant::fromValue<qulonglong>(static_cast<U64>(GetRowOfTime(I64(index.internalId()))));
  const U64 row = static_cast<U64>(index.row());
  const int c = index.column();
  if (c < 0 || c >= columnCount()) return {};
  const double v = c >= 2 ? GetSampleValue(c - 2, row) : 0;
  const auto format = [this](int e, bool display, double value) {
    // Without a setup model there is no type or display format, so the plain number is shown.
    return m_setup ? m_setup->FormatSampleValue(e, display, false, value) : QString::number(value);
  };
  switch (role) {
    case Qt::DisplayRole:
      if (c == 0) return Util_FormatUInt64Grouped(row, true, false);
      if (c == 1) return FormatTimeLabel(row);
      return format(c - 2, true, v);
    case TABLE_ROLE_TIME:
      // The table takes this role in microseconds.
      if (c == 0) return {};
      if (c == 1)
        return QVariant::fromValue<qlonglong>(
            (CDataSamplingSetupModel::GetSampleTimePs(row) + GetDataStart()) / 1000000);
      return v;
    case TABLE_ROLE_EXPORT_TEXT:
      // Exported indexes and times are bare numbers without digit grouping, unlike the displayed
      // ones.
      if (c == 0) return QString::number(row);
      if (c == 1) return SecondsText(CDataSamplingSetupModel::GetSampleTimePs(row) + GetDataStart());
      return format(c - 2, false, v);
    default:
      return {};
  }
}

QVariant CDataSamplingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == ROLE_COLUMN_FLAGS) return DataSampling_HeaderFormat(section);
  if (orientation != Qt::Horizontal || section < 0) return {};
  if (role != Qt::DisplayRole && role != TABLE_ROLE_EXPORT_TEXT) return {};
  if (section == 0) return QStringLiteral("Index");
  if (section == 1) return QStringLiteral("Time");
  // Needed because GetExpression would return the empty expression here and the header would be a
  // blank, not missing.
  if (section - 2 >= CDataSamplingSetupModel::GetExpressionCount()) return {};
  return QStringLiteral(" ") + CDataSamplingSetupModel::GetExpression(section - 2).GetText();
}

// Without the selectable flag Qt's selection model does not select these cells, and nothing in
// them can be edited.
Qt::ItemFlags CDataSamplingModel::flags(const QModelIndex&) const { return Qt::ItemIsEnabled; }
