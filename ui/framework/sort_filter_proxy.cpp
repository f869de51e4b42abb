/*
 * Filters and sorts the rows of a source model for a tree view. Filter texts become per-column
 * records, and after a short delay the source rows are walked and each tested row's outcome is
 * stored under its row id, which filterAcceptsRow then merely looks up. Sorting goes through
 * lessThan, which dispatches to a comparison chosen from the source model's object name. While a
 * sort, a filter walk or a model reset runs, column flags, row marks, sort values and texts are
 * cached, because a sort asks for the same cells many times. That cache must be dropped once the
 * source changes.
 */
#include "ui/framework/sort_filter_proxy.h"

#include <QTreeView>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "expr/symbol.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/framework/table_model.h"
#include "ui/theme/theme.h"
#include "ui/widgets/item_delegate.h"

namespace {

// The wait after the last SetColumnFilter call before the rows are evaluated again.
constexpr int kFilterDelayMs = 500;
// Bounds the recursion of EvaluateRowFilter; top-level rows have depth 0.
constexpr int kMaxFilterDepth = 100;
// 1e-15 as a single-precision value, the smallest difference two floating sort values must show.
constexpr double kSortEpsilon = static_cast<double>(1e-15f);
// The step of ">" and "<" on floating-point columns: 2^-23.
constexpr double kFloatStep = 1.1920928955078125e-07;

// OP_NONE stands for a text without an operator; the other values name the form found by
// SplitFilterText.
enum FILTER_OP { OP_NONE, OP_RANGE, OP_LE, OP_GE, OP_GT, OP_LT };

// Splits a filter text into its operator and the number texts (trimmed) left and right of it.
FILTER_OP SplitFilterText(const QString& text, QString* left, QString* right) {
  struct OP_TEXT {
    const char* Text;
    FILTER_OP Op;
  };
  // The order matters: "<=" and ">=" come before "<" and ">", or "<=5" would be split at "<" and
  // leave "=5" as its number. "10-20" gives the left text "10" and the right text "20".
  static const OP_TEXT kOps[] = {{"-", OP_RANGE}, {"<=", OP_LE}, {">=", OP_GE}, {">", OP_GT}, {"<", OP_LT}};
  for (const OP_TEXT& op : kOps) {
    const QLatin1String opText(op.Text);
    const qsizetype pos = text.indexOf(opText);
    if (pos < 0) continue;
    *left = text.left(pos).trimmed();
    *right = text.mid(pos + opText.size()).trimmed();
    return op.Op;
  }
  *left = QString();
  *right = text.trimmed();
  return OP_NONE;
}

// A sort value as a signed 64-bit number; the common integer kinds are read without Qt's conversion
// machinery, which costs more than the comparison itself.
I64 SortValueAsI64(const QVariant& v) {
  // Each case reads the stored value through a pointer of exactly the type that typeId reports; a
  // case with another pointer type would misread the variant's storage.
  switch (v.typeId()) {
    case QMetaType::Int:
      return *static_cast<const int*>(v.constData());
    case QMetaType::UInt:
      return *static_cast<const uint*>(v.constData());
    case QMetaType::LongLong:
      return *static_cast<const qlonglong*>(v.constData());
    case QMetaType::ULongLong:
      // Values above the signed maximum wrap to negative numbers, so an unsigned 64-bit value with
      // all bits set becomes -1 and sorts before 0.
      return static_cast<I64>(*static_cast<const qulonglong*>(v.constData()));
    default:
      return v.toLongLong();
  }
}

// A text folded as QString's case-insensitive comparison folds each code unit (the simple case folding),
// so that a code-unit comparison of folded texts orders them as that comparison does; false, and the text
// unchanged, where it holds a surrogate: the comparison folds a pair as one code point.
bool FoldForSort(QString* text) {
  // Works in three passes: skip the prefix that folding leaves alone, check that the rest can be
  // folded one code unit at a time, and only then write. The check comes first so that a false
  // result leaves the text untouched.
  const qsizetype size = text->size();
  const char16_t* in = reinterpret_cast<const char16_t*>(text->constData());
  qsizetype i = 0;
  // Most texts are ASCII without capitals, and need no copy.
  while (i < size && in[i] < 0x80 && !(in[i] >= u'A' && in[i] <= u'Z')) ++i;
  if (i == size) return true;
  for (qsizetype k = i; k < size; ++k) {
    if (QChar::isSurrogate(in[k])) return false;
    // A folding beyond 0xFFFF would not fit the single code unit it has to replace.
    if (in[k] >= 0x80 && QChar::toCaseFolded(static_cast<char32_t>(in[k])) > 0xFFFF) return false;
  }
  // The non-const data() detaches a shared string, so the copy is made only for texts that need
  // folding. The pointer taken from constData() must not be used after this.
  char16_t* out = reinterpret_cast<char16_t*>(text->data());
  for (; i < size; ++i) {
    const char16_t c = out[i];
    if (c < 0x80) {
      if (c >= u'A' && c <= u'Z') out[i] = static_cast<char16_t>(c + 0x20);
    } else {
      out[i] = static_cast<char16_t>(QChar::toCaseFolded(static_cast<char32_t>(c)));
    }
  }
  return true;
}

bool IsTrue(const QModelIndex& index, int role) {
  const QVariant v = index.data(role);
  return v.isValid() && v.toBool();
}

}  // namespace

// ---- row states

void CRowStateTable::Clear() {
  // Leaves the arrays with size 0, so Slot must not be called until At or Reserve has given them a
  // size again.
  m_ids.clear();
  m_states.clear();
  m_count = 0;
}

// Makes room for count ids in a table at most half full. The size stays a power of two, as Slot
// masks with size - 1: 100 ids need at least 200 slots and get 256. The table never shrinks here.
void CRowStateTable::Reserve(size_t count) {
  size_t size = 16;
  while (size < count * 2) size *= 2;
  if (size <= m_ids.size()) return;
  std::vector<U32> ids(size, 0);
  std::vector<U8> states(size, 0);
  // After the swap the members hold the new empty arrays and the locals the old entries, so Slot
  // below probes the new table while the old one is read.
  std::swap(ids, m_ids);
  std::swap(states, m_states);
  for (size_t i = 0; i < ids.size(); ++i)
    if (states[i] != 0) {
      const size_t slot = Slot(ids[i]);
      m_ids[slot] = ids[i];
      m_states[slot] = states[i];
    }
}

// Finds the slot that holds the id, or the free slot where it belongs, by linear probing. State 0
// marks a free slot, so id 0 is an ordinary id but a stored state must not be 0. The loop ends
// because At and Reserve keep at least half of the slots free.
size_t CRowStateTable::Slot(U32 id) const {
  const size_t mask = m_ids.size() - 1;
  // Fibonacci hashing spreads ids that differ only in their high bits.
  size_t slot = static_cast<size_t>((static_cast<U64>(id) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (m_states[slot] != 0 && m_ids[slot] != id) slot = (slot + 1) & mask;
  return slot;
}

U8 CRowStateTable::Get(U32 id) const {
  // Also covers a table without any slots, where the mask in Slot would be meaningless. An unknown
  // id reads as 0.
  if (m_count == 0) return 0;
  return m_states[Slot(id)];
}

// Returns the state of the id for writing, adding the id when it is new. The caller has to store a
// nonzero state, or the slot still looks free although it was counted. The reference holds only
// until the next call that grows the table.
U8& CRowStateTable::At(U32 id) {
  // Growing comes before the slot is looked up, since it moves the entries. With 16 slots, the
  // ninth id gives 18 > 16 and the table grows to 32.
  if ((m_count + 1) * 2 > m_ids.size()) Reserve(m_count + 1);
  const size_t slot = Slot(id);
  if (m_states[slot] == 0) {
    m_ids[slot] = id;
    ++m_count;
  }
  return m_states[slot];
}

// ---- the proxy

CSortFilter::CSortFilter(QTreeView* view, CTableModel* source)
    : QSortFilterProxyModel(view), m_view(view), m_source(source) {
  // Single-shot, and restarted by each SetColumnFilter call, so a burst of changes leads to one
  // evaluation.
  m_filterTimer.setSingleShot(true);
  connect(&m_filterTimer, &QTimer::timeout, this, &CSortFilter::InvalidateFilter);
  // The comparison depends on the model that is actually set as source, which happens after
  // construction, not on the pointer kept in m_source.
  connect(this, &QAbstractProxyModel::sourceModelChanged, this, &CSortFilter::UpdateComparator);
}

CSortFilter::~CSortFilter() = default;

// Chooses the comparison for the current source model and hooks the cache to its change signals.
// It runs again on each rename, hence the unique connections: plain ones would pile up and call
// the slots several times.
void CSortFilter::UpdateComparator() {
  QAbstractItemModel* model = sourceModel();
  // Stays in force when there is no model or when its name is none of those below.
  m_comparator = CMP_DEFAULT;
  if (!model) return;
  // A model names itself once, at construction; a later rename is followed all the same.
  connect(model, &QObject::objectNameChanged, this, &CSortFilter::UpdateComparator, Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CSortFilter::OnSourceAboutToBeReset,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::modelReset, this, &CSortFilter::OnSourceReset, Qt::UniqueConnection);
  // Connected before the proxy's own handlers: what was kept is dropped before the proxy sorts again.
  connect(model, &QAbstractItemModel::dataChanged, this, &CSortFilter::EndResetFix, Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &CSortFilter::EndResetFix,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &CSortFilter::EndResetFix,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CSortFilter::EndResetFix,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &CSortFilter::EndResetFix,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::headerDataChanged, this, &CSortFilter::EndResetFix,
          Qt::UniqueConnection);
  const QString name = model->objectName();
  if (name == QLatin1String("SymbolsDataModel"))
    m_comparator = CMP_SYMBOLS;
  else if (name == QLatin1String("FunctionsDataModel"))
    m_comparator = CMP_FUNCTIONS;
  else if (name == QLatin1String("SrcFilesDataModel"))
    m_comparator = CMP_SRC_FILES;
  else if (name == QLatin1String("CodeProfileDataModel"))
    m_comparator = CMP_CODE_PROFILE;
  else if (name == QLatin1String("CallStackDataModel"))
    m_comparator = CMP_CALL_STACK;
  else if (name == QLatin1String("CallGraphDataModel"))
    m_comparator = CMP_CALL_GRAPH;
}

// ---- filter records

int CSortFilter::GetColumnFlags(int column) const {
  // Without a source model a column counts as text. While the cache is on, the model is asked once
  // for each column.
  const QAbstractItemModel* model = sourceModel();
  if (!model) return COLUMN_TEXT;
  // Marks a column not asked yet; 0 could not serve, as it is a possible flags value.
  constexpr int kUnknown = std::numeric_limits<int>::min();
  // Columns outside 0 to 1023 bypass the cache, so an odd column number cannot blow up the vector.
  if (m_flagsFixed && column >= 0 && column < 1024) {
    const size_t c = static_cast<size_t>(column);
    if (c >= m_fixedFlags.size()) m_fixedFlags.resize(c + 1, kUnknown);
    if (m_fixedFlags[c] == kUnknown)
      m_fixedFlags[c] = model->headerData(column, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt();
    return m_fixedFlags[c];
  }
  return model->headerData(column, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt();
}

// Turns the whole sort cache on or off, not just the column flags, and empties it either way.
// Calling it with true while the cache is on therefore discards what was gathered so far.
void CSortFilter::FixColumnFlags(bool fixed) const {
  m_flagsFixed = fixed;
  m_fixedFlags.clear();
  m_fixedEntryRows.clear();
  m_fixedSortColumn = -1;
  m_fixedSortValues.clear();
  m_fixedSortKinds.clear();
  m_fixedCells.clear();
}

// Returns the cache record of a cell, found by column and row and checked by internal id. Cells at
// the same row and column under different parents share one record, and the one asked last takes
// it over. A later call may grow the vector and invalidate the reference.
CSortFilter::SORT_CELL& CSortFilter::FixedCell(const QModelIndex& index) const {
  const size_t column = static_cast<size_t>(std::max(0, index.column()));
  const size_t row = static_cast<size_t>(std::max(0, index.row()));
  if (column >= m_fixedCells.size()) m_fixedCells.resize(column + 1);
  std::vector<SORT_CELL>& cells = m_fixedCells[column];
  // Doubling keeps repeated growth cheap: row 5 in an empty column makes 6 records, and row 6 then
  // makes 12.
  if (row >= cells.size()) cells.resize(std::max(row + 1, cells.size() * 2));
  SORT_CELL& cell = cells[row];
  const quintptr id = static_cast<quintptr>(index.internalId());
  // A record left by another cell is reset completely, so that none of its marks, numbers or text
  // are taken for this cell's.
  if (!cell.Used || cell.Id != id) {
    cell = SORT_CELL();
    cell.Used = true;
    cell.Id = id;
  }
  return cell;
}

// Keeps two bits per role: the lower says the model was asked, the upper holds its answer. The
// entry mark uses bits 0 and 1, any other role bits 2 and 3, so ROLE_SORT_GROUP must stay the only
// other role passed. A group row stores 3 << 2 = 12, a plain row 1 << 2 = 4, and the test with 2
// << 2 = 8 tells them apart.
bool CSortFilter::CellMark(const QModelIndex& sourceIndex, int role) const {
  if (!m_flagsFixed) return IsTrue(sourceIndex, role);
  U8& marks = FixedCell(sourceIndex).Marks;
  const int shift = role == ROLE_ENTRY_ROW ? 0 : 2;
  if (!(marks & (1u << shift))) marks |= static_cast<U8>((IsTrue(sourceIndex, role) ? 3u : 1u) << shift);
  return (marks & (2u << shift)) != 0;
}

bool CSortFilter::IsGroupRow(const QModelIndex& sourceIndex) const {
  return CellMark(sourceIndex, ROLE_SORT_GROUP);
}

// Rows with internal id 0 are cached in one byte per row, -1 meaning not asked. The column plays
// no part there: the answer for the first cell asked stands for the whole row.
bool CSortFilter::IsEntryRow(const QModelIndex& sourceIndex) const {
  if (!m_flagsFixed) return IsTrue(sourceIndex, ROLE_ENTRY_ROW);
  if (sourceIndex.internalId() != 0) return CellMark(sourceIndex, ROLE_ENTRY_ROW);
  const size_t row = static_cast<size_t>(sourceIndex.row());
  if (row >= m_fixedEntryRows.size())
    m_fixedEntryRows.resize(std::max(row + 1, m_fixedEntryRows.size() * 2), -1);
  signed char& entry = m_fixedEntryRows[row];
  if (entry < 0) entry = IsTrue(sourceIndex, ROLE_ENTRY_ROW) ? 1 : 0;
  return entry != 0;
}

// Gives the cell's sort value as an integer from the cache. It returns false, leaving *value
// alone, when the cache is off, when the cell has no sort value or when that is a double;
// NumericLess then takes its slower path.
bool CSortFilter::FixedIntSortValue(const QModelIndex& sourceIndex, I64* value) const {
  if (!m_flagsFixed) return false;
  if (sourceIndex.internalId() != 0) {
    // Rows of a tree model, by cell: the sort value is asked once per sort.
    SORT_CELL& cell = FixedCell(sourceIndex);
    // IntKind is -1 before the model was asked, 0 when there is no integer and 1 when Int holds
    // one, so a missing value is remembered as well.
    if (cell.IntKind < 0) {
      const QVariant v = sourceIndex.data(ROLE_SORT_VALUE);
      cell.IntKind = v.isValid() && v.typeId() != QMetaType::Double ? 1 : 0;
      if (cell.IntKind) cell.Int = SortValueAsI64(v);
    }
    if (!cell.IntKind) return false;
    *value = cell.Int;
    return true;
  }
  // For these rows the values of a single column are kept; a request for another column starts
  // afresh.
  if (sourceIndex.column() != m_fixedSortColumn) {
    m_fixedSortColumn = sourceIndex.column();
    m_fixedSortValues.clear();
    m_fixedSortKinds.clear();
  }
  const size_t row = static_cast<size_t>(sourceIndex.row());
  // Both vectors grow together, so an index valid for the kinds is valid for the values too.
  if (row >= m_fixedSortKinds.size()) {
    const size_t size = std::max(row + 1, m_fixedSortKinds.size() * 2);
    m_fixedSortKinds.resize(size, -1);
    m_fixedSortValues.resize(size, 0);
  }
  signed char& kind = m_fixedSortKinds[row];
  if (kind < 0) {
    const QVariant v = sourceIndex.data(ROLE_SORT_VALUE);
    kind = v.isValid() && v.typeId() != QMetaType::Double ? 1 : 0;
    if (kind) m_fixedSortValues[row] = SortValueAsI64(v);
  }
  if (!kind) return false;
  *value = m_fixedSortValues[row];
  return true;
}

void CSortFilter::OnSourceAboutToBeReset() {
  // The rows change: nothing kept stays valid, inside a sort or not.
  const bool bySort = m_flagsFixed && !m_fixedForReset;
  FixColumnFlags(true);
  m_fixedForReset = !bySort;
}

void CSortFilter::OnSourceReset() {
  // The proxy sorts the new rows when the views first ask for them, after this: kept until the event loop
  // turns, or the source changes, or a sort is asked for.
  if (m_fixedForReset) QTimer::singleShot(0, this, &CSortFilter::EndResetFix);
}

// Ends a cache that a reset began and leaves one begun by a sort alone. Several signals and the
// zero timer lead here; the first call does the work and the later ones return at once.
void CSortFilter::EndResetFix() {
  if (!m_fixedForReset) return;
  m_fixedForReset = false;
  FixColumnFlags(false);
}

void CSortFilter::sort(int column, Qt::SortOrder order) {
  // Values kept since a reset are dropped first, so this sort reads the model anew.
  EndResetFix();
  // Only the call that turned the cache on turns it off, so a sort started while it is on does not
  // end it for its caller.
  const bool outer = !m_flagsFixed;
  if (outer) FixColumnFlags(true);
  QSortFilterProxyModel::sort(column, order);
  if (outer) FixColumnFlags(false);
}

int CSortFilter::GetColumnDisplayFormat(int column) const {
  const QAbstractItemModel* model = sourceModel();
  if (!model) return 0;
  return model->headerData(column, Qt::Horizontal, ROLE_DISPLAY_FORMAT).toInt();
}

// Without a stored record this builds one from the column's current format and flags, but does not
// store it, so asking never adds a filter.
COLUMN_FILTER CSortFilter::GetColumnFilter(int column) const {
  const auto it = m_filters.constFind(column);
  if (it != m_filters.constEnd()) return *it;
  COLUMN_FILTER filter;
  filter.Format = GetColumnDisplayFormat(column);
  filter.Flags = GetColumnFlags(column);
  filter.Numeric = (filter.Flags & COLUMN_NUMERIC) ? 1 : 0;
  return filter;
}

// A column without a filter reads as "*", the text that SetColumnFilter takes as removal.
QString CSortFilter::GetFilterText(int column) const {
  const auto it = m_filters.constFind(column);
  if (it == m_filters.constEnd() || it->Text.isEmpty()) return QStringLiteral("*");
  return it->Text;
}

bool CSortFilter::ParseIntegerFilter(const QString& text, int format, double* low, double* high) {
  // Turns a filter text into an inclusive range. With decimal numbers, "10-20" gives 10 to 20,
  // ">5" gives 6 to the largest value, and "7" gives 7 to 7. On failure it returns false with both
  // bounds 0.
  constexpr I64 kMin = std::numeric_limits<I64>::min();
  constexpr I64 kMax = std::numeric_limits<I64>::max();
  *low = 0;
  *high = 0;
  QString leftText;
  QString rightText;
  const FILTER_OP op = SplitFilterText(text, &leftText, &rightText);
  bool ok = false;
  // The number right of the operator is needed in all forms, so it is read first; the left one is
  // read only for a range.
  const I64 x = Util_TextToInt(rightText, format, &ok);
  if (!ok) return false;
  I64 lo = x;
  I64 hi = x;
  switch (op) {
    case OP_RANGE:
      lo = Util_TextToInt(leftText, format, &ok);
      if (!ok) return false;
      break;
    case OP_GE:
      hi = kMax;
      break;
    case OP_LE:
      lo = kMin;
      break;
    case OP_GT:
      // Saturates: nothing lies above the largest value, so ">max" selects max itself rather than
      // wrapping round to the smallest.
      lo = x == kMax ? kMax : x + 1;
      hi = kMax;
      break;
    case OP_LT:
      lo = kMin;
      // Saturates like the case above: "<min" keeps min instead of wrapping round to the largest
      // value.
      hi = x == kMin ? kMin : x - 1;
      break;
    case OP_NONE:
      break;
  }
  *low = static_cast<double>(lo);
  *high = static_cast<double>(hi);
  return true;
}

bool CSortFilter::ParseFloatFilter(const QString& text, double* low, double* high) {
  *low = 0;
  *high = 0;
  // Works like ParseIntegerFilter, with DBL_MAX and -DBL_MAX as the open ends.
  QString leftText;
  QString rightText;
  const FILTER_OP op = SplitFilterText(text, &leftText, &rightText);
  bool ok = false;
  const double x = Util_TextToDouble(rightText, UNIT_TABLE_METRIC, &ok);
  if (!ok) return false;
  double lo = 0;
  double hi = x;
  switch (op) {
    case OP_RANGE:
      lo = Util_TextToDouble(leftText, UNIT_TABLE_METRIC, &ok);
      if (!ok) return false;
      break;
    case OP_GE:
      lo = x;
      hi = DBL_MAX;
      break;
    case OP_LE:
      lo = -DBL_MAX;
      break;
    case OP_GT:
      // The range test includes its bounds, so a strict bound is moved by one step: ">1" starts at
      // about 1.00000012 and leaves out 1 itself.
      lo = x + kFloatStep;
      hi = DBL_MAX;
      break;
    case OP_LT:
      lo = -DBL_MAX;
      hi = x - kFloatStep;
      break;
    case OP_NONE:
      break;
  }
  *low = lo;
  *high = hi;
  return true;
}

// Stores the record at once but leaves the row states as they are until the timer fires. An empty
// text means the same as "*".
void CSortFilter::SetColumnFilter(int column, const QString& text) {
  const QString t = text.isEmpty() ? QStringLiteral("*") : text;
  // An unchanged text returns before the timer is touched, so it causes no new evaluation.
  if (t == GetColumnFilter(column).Text) return;
  if (t == QLatin1String("*")) {
    m_filters.remove(column);
  } else {
    COLUMN_FILTER filter;
    filter.Active = true;
    filter.Text = t;
    filter.Format = GetColumnDisplayFormat(column);
    filter.Flags = GetColumnFlags(column);
    bool ok = false;
    // Tested before COLUMN_NUMERIC, because a column may carry both flags and must then be parsed
    // with fractions.
    if (filter.Flags & COLUMN_FLOAT)
      ok = ParseFloatFilter(t, &filter.Low, &filter.High);
    else if (filter.Flags & COLUMN_NUMERIC)
      ok = ParseIntegerFilter(t, filter.Format, &filter.Low, &filter.High);
    // With Numeric at 0, NumericFilterMatch rejects each cell it tests, so an unreadable text on a
    // numeric column matches no value. On a text column the field has no effect.
    filter.Numeric = ok ? 1 : 0;
    if (!ok) filter.Low = filter.High = 0;
    m_filters.insert(column, filter);
  }
  m_filterTimer.start(kFilterDelayMs);
}

// Takes the record as it is, without parsing its text, and evaluates at once instead of waiting
// for the timer.
void CSortFilter::SetColumnFilterRecord(int column, const COLUMN_FILTER& filter) {
  m_filters.insert(column, filter);
  InvalidateFilter();
}

void CSortFilter::RemoveColumnFilterRecord(int column) {
  m_filters.remove(column);
  InvalidateFilter();
}

void CSortFilter::ClearColumnFilters() {
  m_filters.clear();
  InvalidateFilter();
}

// ---- matching

int CSortFilter::MatchPattern(const QString& text, const QString& pattern, int* length) {
  // Returns where the pattern matches, ignoring case, or -1. "*ab*" and "ab" match anywhere, "*ab"
  // at the end and "ab*" at the start: "*ter" on "Counter" gives position 4 and length 3.
  const bool lead = pattern.startsWith(QLatin1Char('*'));
  // The size test makes a lone "*" a leading star with nothing after it. It then matches any text,
  // with length 0 at the text's end, so nothing gets highlighted.
  const bool trail = pattern.size() >= 2 && pattern.endsWith(QLatin1Char('*'));
  int pos = -1;
  int len = 0;
  if (lead && trail) {
    const QString p = pattern.mid(1, pattern.size() - 2);
    len = static_cast<int>(p.size());
    pos = static_cast<int>(text.indexOf(p, 0, Qt::CaseInsensitive));
  } else if (lead) {
    const QString p = pattern.mid(1);
    len = static_cast<int>(p.size());
    if (text.endsWith(p, Qt::CaseInsensitive)) pos = static_cast<int>(text.size() - p.size());
  } else if (trail) {
    const QString p = pattern.left(pattern.size() - 1);
    len = static_cast<int>(p.size());
    if (text.startsWith(p, Qt::CaseInsensitive)) pos = 0;
  } else {
    len = static_cast<int>(pattern.size());
    pos = static_cast<int>(text.indexOf(pattern, 0, Qt::CaseInsensitive));
  }
  if (length) *length = pos >= 0 ? len : 0;
  return pos;
}

// Filter states and highlights are both keyed by this id. An index without a model gives 0.
U32 CSortFilter::SourceRowId(const QModelIndex& sourceIndex) const {
  const QAbstractItemModel* model = sourceIndex.model();
  if (!model) return 0;
  // The table model's own ids skip the variant round trip; subclasses change ids through ComputeRowId.
  if (model == m_source) return m_source->GetRowId(sourceIndex);
  return model->data(sourceIndex, ROLE_ROW_ID).toUInt();
}

// Besides testing the cell it records the matched span for highlighting, but only while
// InvalidateFilter has set m_evalDelegate.
bool CSortFilter::TextFilterMatch(const QModelIndex& cell) {
  const QString text = cell.data(Qt::DisplayRole).toString();
  const auto it = m_filters.constFind(cell.column());
  int length = 0;
  const int pos = it != m_filters.constEnd() && !it->Text.isEmpty()
                      ? MatchPattern(text, it->Text, &length)
                      : MatchPattern(text, QStringLiteral("*"), &length);
  if (pos < 0) return false;
  if (m_evalDelegate)
    m_evalDelegate->AddMatch(CItemDelegate::MakeMatchKey(SourceRowId(cell), cell.column()), pos, length,
                             m_evalColor);
  return true;
}

bool CSortFilter::NumericFilterMatch(const QModelIndex& cell) {
  const auto it = m_filters.constFind(cell.column());
  // Without a parsed numeric range the cell cannot pass, whatever its value.
  const bool numericRecord = it != m_filters.constEnd() && it->Active && it->Numeric != 0;
  const int flags = GetColumnFlags(cell.column());
  const QVariant sortValue = cell.data(ROLE_SORT_VALUE);
  if (flags & COLUMN_FLOAT) {
    double value = 0;
    // The sort value is preferred to the display text, which may be rounded or formatted. One that
    // does not convert to a number counts as 0.
    if (sortValue.isValid()) {
      if (sortValue.typeId() == QMetaType::Double) {
        value = sortValue.toDouble();
      } else {
        bool ok = false;
        value = sortValue.toDouble(&ok);
        if (!ok) value = 0;
      }
    } else {
      value = Util_TextToDouble(cell.data(Qt::DisplayRole).toString(), UNIT_TABLE_METRIC);
    }
    return numericRecord && it->Low <= value && value <= it->High;
  }
  bool read = false;
  I64 value = 0;
  if (sortValue.isValid())
    value = sortValue.toLongLong(&read);
  else
    value = Util_TextToInt(cell.data(Qt::DisplayRole).toString(), (flags & COLUMN_HEX) ? 16 : 10, &read);
  // Unlike the floating-point branch, an integer cell that cannot be read is rejected rather than
  // taken as 0.
  if (!read || !numericRecord) return false;
  // The bounds were converted from integers to double in the same way, so the largest integer
  // rounds to 2^63 on both sides and still passes an open upper end.
  const double v = static_cast<double>(value);
  return it->Low <= v && v <= it->High;
}

// A row passes when each filtered column passes. numericFailure reports that a numeric column was
// among the failures, which keeps EvaluateRowFilter from searching the children.
bool CSortFilter::RowMatchesFilters(const QModelIndex& sourceIndex, bool* numericFailure) {
  if (numericFailure) *numericFailure = false;
  // The entry row stays visible under any filter.
  if (IsEntryRow(sourceIndex)) return true;
  const bool haveSource = sourceModel() != nullptr;
  bool match = true;
  for (auto it = m_filters.constBegin(); it != m_filters.constEnd(); ++it) {
    const QString& text = it->Text;
    // These texts restrict nothing, so the cell need not be read.
    if (text.isEmpty() || text == QLatin1String("*")) continue;
    const int column = it.key();
    const QModelIndex cell = sourceIndex.siblingAtColumn(column);
    const int flags = haveSource ? GetColumnFlags(column) : COLUMN_TEXT;
    bool pass = true;
    if ((flags & COLUMN_TEXT) || !haveSource)
      pass = TextFilterMatch(cell);
    else if (flags & COLUMN_NUMERIC)
      pass = NumericFilterMatch(cell);
    if (pass) continue;
    // The other columns are still tested so that their matches are highlighted.
    match = false;
    if ((flags & COLUMN_NUMERIC) && numericFailure) *numericFailure = true;
  }
  return match;
}

// Makes a matching row reachable in the tree. Its ancestors failed the filter and were marked
// hidden before the walk came down to it; here they are turned visible again.
void CSortFilter::MarkVisible(const QModelIndex& sourceIndex) {
  m_rowStates.At(SourceRowId(sourceIndex)) = ROW_STATE_VISIBLE;
  for (QModelIndex up = sourceIndex.parent(); up.isValid(); up = up.parent()) {
    U8& state = m_rowStates.At(SourceRowId(up.siblingAtColumn(sourceIndex.column())));
    // A visible ancestor was marked with all of its own ancestors already.
    if (state == ROW_STATE_VISIBLE) break;
    state = ROW_STATE_VISIBLE;
  }
}

// Stores the state of a row and, if it fails, looks for matches below it. Children of a matching
// row are not visited: they get no state of their own, and filterAcceptsRow lets them through.
void CSortFilter::EvaluateRowFilter(const QModelIndex& sourceIndex, int depth) {
  if (depth > kMaxFilterDepth || !sourceIndex.isValid()) return;
  bool numericFailure = false;
  if (RowMatchesFilters(sourceIndex, &numericFailure)) {
    MarkVisible(sourceIndex);
    return;
  }
  // Written before the descent, so that a match further down can overwrite it through MarkVisible.
  m_rowStates.At(SourceRowId(sourceIndex)) = ROW_STATE_HIDDEN;
  if (numericFailure) return;
  const QAbstractItemModel* model = sourceIndex.model();
  // 0 keeps the search out of the children, 2 limits it to the first child, and other values
  // search them all.
  const int descend = sourceIndex.data(ROLE_FILTER_DESCEND).toInt();
  if (descend == 0) return;
  int rows = model->rowCount(sourceIndex);
  if (descend == 2 && rows > 1) rows = 1;
  for (int row = 0; row < rows; ++row)
    EvaluateRowFilter(model->index(row, sourceIndex.column(), sourceIndex), depth + 1);
}

// Recomputes row states and highlights, then makes the base class ask filterAcceptsRow again and
// sorts. The states have to be complete before the base class is told, since it reads them right
// away.
void CSortFilter::InvalidateFilter() {
  // A pending delayed evaluation would only repeat this one.
  m_filterTimer.stop();
  m_evalDelegate = m_view ? qobject_cast<CItemDelegate*>(m_view->itemDelegate()) : nullptr;
  if (m_evalDelegate) m_evalDelegate->ClearMatches();
  m_rowStates.Clear();
  const QAbstractItemModel* model = sourceModel();
  // With no filter every row is accepted without looking at states, so none are computed.
  if (model && !m_filters.isEmpty()) {
    m_evalColor = Util_GetThemeColor(COLOR_MATCH_HIGHLIGHT).rgb();
    FixColumnFlags(true);
    const int rows = model->rowCount(QModelIndex());
    // Counts only the top-level rows; At grows the table if rows below them add more.
    m_rowStates.Reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) EvaluateRowFilter(model->index(row, 0, QModelIndex()), 0);
    // Turned off before the final sort, which then counts as the outer one and manages a cache of
    // its own.
    FixColumnFlags(false);
  }
  // From here on a text match adds no highlights.
  m_evalDelegate = nullptr;
  QSortFilterProxyModel::invalidateFilter();
  sort(sortColumn(), sortOrder());
}

bool CSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  // An empty table means that nothing has been evaluated, so no row may be hidden on its account.
  if (m_filters.isEmpty() || m_rowStates.IsEmpty()) return true;
  const QAbstractItemModel* model = sourceModel();
  if (!model) return true;
  // Column 0 is used because the evaluation stored its states under the ids of column 0 cells.
  // Only a recorded hidden state rejects a row; one without a state is accepted.
  return m_rowStates.Get(SourceRowId(model->index(sourceRow, 0, sourceParent))) != ROW_STATE_HIDDEN;
}

QVariant CSortFilter::data(const QModelIndex& index, int role) const {
  // Views ask for the background when they paint an item, so this role serves as the sign that a
  // row is on screen and its data should be requested. Other roles request nothing here.
  if (role == Qt::BackgroundRole && index.isValid() && m_source && sourceModel() == m_source) {
    const QModelIndex source = mapToSource(index);
    if (m_source->IsRowDataNeeded(source)) m_source->RequestRowData(source);
  }
  return QSortFilterProxyModel::data(index, role);
}

// ---- sorting

const CSortFilter::SORT_CELL& CSortFilter::SortText(const QModelIndex& index) const {
  // The text is fetched and folded once per record, and Folded remembers whether folding
  // succeeded. Call this only while the cache is on, since records are not dropped otherwise.
  SORT_CELL& cell = FixedCell(index);
  if (!cell.HasText) {
    cell.HasText = true;
    cell.Text = index.data(Qt::DisplayRole).toString();
    cell.Folded = FoldForSort(&cell.Text);
  }
  return cell;
}

bool CSortFilter::TextLess(const QModelIndex& left, const QModelIndex& right) const {
  if (m_flagsFixed) {
    // The right cell's record may grow the records the left one's lies in: asked again, it stays put.
    SortText(left);
    const SORT_CELL& r = SortText(right);
    const SORT_CELL& l = SortText(left);
    // Folding is idempotent: a folded text compares with an unfolded one as its own text would.
    if (&l != &r || left.internalId() == right.internalId())
      return l.Text.compare(r.Text, l.Folded && r.Folded ? Qt::CaseSensitive : Qt::CaseInsensitive) < 0;
  }
  // Also reached with the cache on, when both cells share one record: the second request for the
  // left text has then replaced the right one.
  return left.data(Qt::DisplayRole)
             .toString()
             .compare(right.data(Qt::DisplayRole).toString(), Qt::CaseInsensitive) < 0;
}

// Compares by the best value both cells offer: cached integers, sort values, numbers read from the
// display texts, check states and finally the texts themselves.
bool CSortFilter::NumericLess(const QModelIndex& left, const QModelIndex& right, bool symbolTieBreak) const {
  I64 fa = 0;
  I64 fb = 0;
  // Equal values are ordered by column 0. The column test prevents endless recursion: SymbolsLess
  // may call back into NumericLess, which in column 0 then falls back to text.
  const auto tieBreak = [&] {
    const QModelIndex l0 = left.siblingAtColumn(0);
    const QModelIndex r0 = right.siblingAtColumn(0);
    if (symbolTieBreak && left.column() != 0) return SymbolsLess(l0, r0);
    return TextLess(l0, r0);
  };
  if (FixedIntSortValue(left, &fa) && FixedIntSortValue(right, &fb)) {
    // Equal integers are common (instruction counts): they go to the names without asking the values again.
    if (fa != fb) return fa < fb;
    return tieBreak();
  }
  const QVariant lv = left.data(ROLE_SORT_VALUE);
  const QVariant rv = lv.isValid() ? right.data(ROLE_SORT_VALUE) : QVariant();
  if (lv.isValid() && rv.isValid()) {
    // The left value's type decides for both cells, so a column should deliver one kind of sort
    // value.
    if (lv.typeId() == QMetaType::Double) {
      const double a = lv.toDouble();
      const double b = rv.toDouble();
      // Doubles closer than the epsilon count as equal; the second sort value decides next, and
      // after it column 0.
      if (std::fabs(a - b) >= kSortEpsilon) return a < b;
      const QVariant l2 = left.data(ROLE_SORT_VALUE_2);
      const QVariant r2 = right.data(ROLE_SORT_VALUE_2);
      if (l2.isValid() && r2.isValid()) {
        const double a2 = l2.toDouble();
        const double b2 = r2.toDouble();
        if (std::fabs(a2 - b2) > kSortEpsilon) return a2 < b2;
      }
    } else {
      const I64 a = SortValueAsI64(lv);
      const I64 b = SortValueAsI64(rv);
      if (a != b) return a < b;
    }
    return tieBreak();
  }
  const QString ls = left.data(Qt::DisplayRole).toString();
  const QString rs = right.data(Qt::DisplayRole).toString();
  // Two empty cells are equivalent, so neither is less.
  if (ls.isEmpty() && rs.isEmpty()) return false;
  bool lok = false;
  bool rok = false;
  const I64 li = Util_TextToInt(ls, 0, &lok);
  const I64 ri = Util_TextToInt(rs, 0, &rok);
  // A numeric reading is used only when both texts convert; if one fails, both move on to the next
  // kind.
  if (lok && rok) return li < ri;
  const double ld = Util_TextToDouble(ls, UNIT_TABLE_METRIC, &lok);
  const double rd = Util_TextToDouble(rs, UNIT_TABLE_METRIC, &rok);
  if (lok && rok) return ld < rd;
  // A cell without a check state yields an invalid variant, which clears the flag and leads on to
  // the text comparison.
  const int lc = left.data(Qt::CheckStateRole).toInt(&lok);
  const int rc = right.data(Qt::CheckStateRole).toInt(&rok);
  if (lok && rok) return lc < rc;
  return ls.compare(rs, Qt::CaseInsensitive) < 0;
}

// Returns 0 when both rows are of the same kind, 1 when the left one is to count as less and 2
// when the right one is. With a group row on the left, ascending order gives 1 and descending
// order gives 2.
int CSortFilter::GroupFirst(const QModelIndex& left, const QModelIndex& right) const {
  const bool lg = IsGroupRow(left);
  const bool rg = IsGroupRow(right);
  if (lg == rg) return 0;
  // Qt sorts a descending order with the arguments swapped, so this keeps group rows first both ways.
  const bool less = lg ? sortOrder() == Qt::AscendingOrder : sortOrder() == Qt::DescendingOrder;
  return less ? 1 : 2;
}

bool CSortFilter::SymbolsLess(const QModelIndex& left, const QModelIndex& right) const {
  const bool lg = IsGroupRow(left);
  const bool rg = IsGroupRow(right);
  // Rows of different kinds are separated before any value is read, with group rows first in both
  // orders, as in GroupFirst.
  if (lg != rg) return lg ? sortOrder() == Qt::AscendingOrder : sortOrder() == Qt::DescendingOrder;
  if (!lg) return TextLess(left, right);
  const int flags = GetColumnFlags(left.column());
  if (flags & COLUMN_TEXT) {
    // With a model of another class, or when a row has no symbol, the rows are compared by text.
    const auto* model = dynamic_cast<const CTableModel*>(left.model());
    const CSymbol* ls = model ? model->GetRowSymbol(left) : nullptr;
    const CSymbol* rs = model ? model->GetRowSymbol(right) : nullptr;
    if (ls && rs) {
      const CSymbol* next = ls->FirstChildOrNext(false);
      // Elements of an array keep their order. The node after an element is an element too, whose kind
      // is the element type's, and the last element has none, so the element's container counts as well.
      const CSymbol* container = ls->GetParent(false);
      const bool element = container && container->GetTypeKind() == CSYMBOL_KIND_ARRAY;
      if (element || (next && (next->GetTypeKind() == CSYMBOL_KIND_ARRAY || left.column() != 0))) {
        const I32 lp = ls->GetChildIndex();
        const I32 rp = rs->GetChildIndex();
        // Qt swaps the arguments for a descending sort, and the reversed test undoes that:
        // elements 2 and 5 arrive as 5 and 2, 2 < 5 holds, and 2 still comes first.
        return sortOrder() == Qt::AscendingOrder ? lp < rp : rp < lp;
      }
    }
    return TextLess(left, right);
  }
  if (flags & COLUMN_NUMERIC) return NumericLess(left, right, true);
  return TextLess(left, right);
}

bool CSortFilter::FunctionsLess(const QModelIndex& left, const QModelIndex& right) const {
  const int flags = sourceModel() ? GetColumnFlags(left.column()) : COLUMN_TEXT;
  if (flags & COLUMN_TEXT) {
    const auto* model = dynamic_cast<const CTableModel*>(left.model());
    // In a text column two inline instances are ordered by start address; if either row is
    // something else, the texts decide.
    TABLE_FUNCTION_INFO lf{};
    TABLE_FUNCTION_INFO rf{};
    if (model && model->GetRowFunction(left, &lf) && model->GetRowFunction(right, &rf) &&
        lf.IsInlineInstance && rf.IsInlineInstance)
      return lf.StartAddr < rf.StartAddr;
    return TextLess(left, right);
  }
  if (flags & COLUMN_NUMERIC) return NumericLess(left, right, false);
  return TextLess(left, right);
}

bool CSortFilter::SrcFilesLess(const QModelIndex& left, const QModelIndex& right) const {
  // Group rows are kept first only in text columns; in numeric columns they are sorted by value
  // among the others.
  const int flags = sourceModel() ? GetColumnFlags(left.column()) : COLUMN_TEXT;
  if (flags & COLUMN_TEXT) {
    const int group = GroupFirst(left, right);
    if (group != 0) return group == 1;
    return TextLess(left, right);
  }
  if (flags & COLUMN_NUMERIC) return NumericLess(left, right, false);
  return TextLess(left, right);
}

bool CSortFilter::CodeProfileLess(const QModelIndex& left, const QModelIndex& right) const {
  const bool lg = IsGroupRow(left);
  const bool rg = IsGroupRow(right);
  if (lg != rg) return lg ? sortOrder() == Qt::AscendingOrder : sortOrder() == Qt::DescendingOrder;
  if (!lg) return TextLess(left, right);
  const int flags = GetColumnFlags(left.column());
  const bool numericColumn = (flags & COLUMN_NUMERIC) && !(flags & COLUMN_TEXT);
  // Two group rows are also compared by number in a text column, provided both deliver a sort
  // value.
  if (numericColumn || (left.data(ROLE_SORT_VALUE).isValid() && right.data(ROLE_SORT_VALUE).isValid()))
    return NumericLess(left, right, false);
  return TextLess(left, right);
}

// Rules that hold for all models come first: source order when the view does not sort, then the
// place of the entry row. Only after them does the model's own comparison decide.
bool CSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (!m_view) return QSortFilterProxyModel::lessThan(left, right);
  if (!m_view->isSortingEnabled()) return left.row() < right.row();
  const bool le = IsEntryRow(left);
  const bool re = IsEntryRow(right);
  // Keeps the entry row last in both orders. Ascending, an entry row on the left is not less;
  // descending, it is less, and Qt's swapped arguments turn that into last place again.
  if (le != re) return le ? sortOrder() == Qt::DescendingOrder : sortOrder() == Qt::AscendingOrder;
  switch (m_comparator) {
    case CMP_SYMBOLS:
      return SymbolsLess(left, right);
    case CMP_FUNCTIONS:
      return FunctionsLess(left, right);
    case CMP_SRC_FILES:
      return SrcFilesLess(left, right);
    case CMP_CODE_PROFILE:
      return CodeProfileLess(left, right);
    case CMP_CALL_STACK: {
      // The call stack ignores the sorted column and keeps the source order, reversed when the
      // preference is nonzero.
      I64 layout = 0;
      SysVar_GetIntValue(PREF_CALLSTACK_LAYOUT, &layout);
      return layout != 0 ? right.row() < left.row() : left.row() < right.row();
    }
    case CMP_CALL_GRAPH: {
      // Name and Called From by text; the stack, code and depth columns by value, unknown (-1) first.
      const int flags = GetColumnFlags(left.column());
      if ((flags & COLUMN_TEXT) || !(flags & COLUMN_NUMERIC)) return TextLess(left, right);
      return NumericLess(left, right, false);
    }
    case CMP_DEFAULT:
      break;
  }
  // Models without a comparison of their own sort by value only where the column is numeric and
  // not also marked as text.
  const int flags = sourceModel() ? GetColumnFlags(left.column()) : COLUMN_TEXT;
  if ((flags & COLUMN_TEXT) || !(flags & COLUMN_NUMERIC)) return TextLess(left, right);
  return NumericLess(left, right, false);
}
