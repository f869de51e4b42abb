/*
 * Answers the standard item roles for table and tree views and keeps state for each row (last
 * value, change level, request state, display format, refresh rate, memory zone, expansion) in
 * hash tables beside the rows. The tables are keyed by a row id hashed from key texts, so state
 * finds its row again after rows move or the model is rebuilt. data() reads them; setData() writes
 * them without telling the views, so callers signal through NotifyDataChanged() or use
 * SetRowValueRecursive(). Ids are computed on demand and cached by position, and the caches must
 * be dropped at each structural change. Indexes here belong to the source model and are mapped
 * through the view's proxy before the view is asked anything.
 */
#include "ui/framework/table_model.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QHeaderView>
#include <QSize>
#include <QTreeView>

#include <algorithm>

#include "foundation/text_utils.h"
#include "target/device.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/window.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/tooltip.h"

namespace {

// Bounds the walk to the root in ComputeRowId(): the row itself and at most 99 ancestors enter the
// id.
constexpr int kMaxIdDepth = 100;
constexpr int kDefaultColumnWidth = 27;

bool IsTargetConnected() { return CDevice::GetInstance()->IsConnected(); }

}  // namespace

// The view is also the QObject parent. For a parent that is not a QTreeView the cast gives null,
// and the colour roles then answer with an invalid QVariant.
CTableModel::CTableModel(QObject* view)
    : QAbstractTableModel(view), m_view(view), m_treeView(qobject_cast<QTreeView*>(view)) {
  // One height must hold either font: line heights of 14 and 16 give rows of 19.
  m_rowHeight = std::max(Util_GetFontLineHeight(FONT_ITEM_NAME), Util_GetFontLineHeight(FONT_ITEM_VALUE)) + 3;
  // The row-id cache is keyed by row numbers, which every structural change can shift.
  const auto forget = [this] { ForgetRowIdCache(); };
  // Qt runs slots in the order they were connected, so these clear the cache before proxies and
  // views attached later react to the same signal and ask for ids.
  connect(this, &QAbstractItemModel::rowsInserted, this, forget);
  connect(this, &QAbstractItemModel::rowsRemoved, this, forget);
  connect(this, &QAbstractItemModel::rowsMoved, this, forget);
  connect(this, &QAbstractItemModel::layoutChanged, this, forget);
  connect(this, &QAbstractItemModel::modelReset, this, forget);
}

CTableModel::~CTableModel() = default;

// Drops only what can be computed again. The state tables stay, and a row whose key text is
// unchanged gets the same id and so finds its state. It is const because ids are cached from const
// look-ups.
void CTableModel::ForgetRowIdCache() const {
  m_rowIdCache.clear();
  m_flatRowIds.clear();
  m_keyOccurrences.clear();
}

QAbstractItemView* CTableModel::ItemView() const { return qobject_cast<QAbstractItemView*>(m_view); }

// Starts at the view itself and climbs the parent chain; the nearest window wins, and null means
// the view is not inside one.
CWindow* CTableModel::GetOwningWindow() const {
  for (QObject* o = m_view; o; o = o->parent())
    if (CWindow* window = qobject_cast<CWindow*>(o)) return window;
  return nullptr;
}

// ---- row ids

U32 CTableModel::RowIdOf(const QModelIndex& index) const { return data(index, ROLE_ROW_ID).toUInt(); }

// A top-level row's id is the hash of its key text. A nested row starts from 23 and folds in its
// own text, then each ancestor's: with hash 5 under a top-level row with hash 7, (23 * 31 + 5) *
// 31 + 7 = 22265. Unsigned overflow simply wraps. Rows with equal texts along the whole path get
// equal ids and share their state.
U32 CTableModel::ComputeRowId(const QModelIndex& index) const {
  if (!index.isValid()) return 0;
  U32 id;
  const QModelIndex parent = index.parent();
  if (!parent.isValid()) {
    id = Util_HashString(data(index, ROLE_KEY_TEXT).toString());
  } else {
    id = 23;
    QModelIndex current = index;
    for (int step = 0; step < kMaxIdDepth && current.isValid(); ++step) {
      // Nested levels use the display text and only the top-level ancestor its key text, so a
      // changed display text in the chain changes the ids of the rows below it.
      const QModelIndex up = current.parent();
      const QString text =
          up.isValid() ? data(current, Qt::DisplayRole).toString() : data(current, ROLE_KEY_TEXT).toString();
      id = id * 31u + Util_HashString(text);
      current = up;
    }
  }
  // Tells top-level rows with the same key text apart: for hash h the first gets h * 31, the
  // second h * 31 + 1.
  if (m_occurrenceIds && !parent.isValid()) id = id * 31u + static_cast<U32>(GetKeyOccurrence(index));
  return id;
}

U32 CTableModel::GetRowId(const QModelIndex& index) const {
  if (!index.isValid()) return 0;
  // Bit 32 lies above every 32-bit id and marks a filled slot, so a computed id of 0 is cached too
  // and not taken for an empty entry.
  constexpr U64 kKnown = 1ull << 32;
  // Rows with internal id 0 are cached by row number alone, so a model may use that id for the
  // rows of one parent only; elsewhere it needs other internal ids.
  if (index.internalId() == 0) {
    const size_t row = static_cast<size_t>(index.row());
    if (row < m_flatRowIds.size() && (m_flatRowIds[row] & kKnown)) return static_cast<U32>(m_flatRowIds[row]);
    // The id is always taken from column 0, which gives all cells of a row the same id and so the
    // same state.
    const U32 id = ComputeRowId(index.siblingAtColumn(0));
    // Doubling keeps a scan down the rows from reallocating at each step: at size 8, asking for
    // row 8 grows the vector to 16.
    if (row >= m_flatRowIds.size())
      m_flatRowIds.resize(std::max<size_t>(row + 1, m_flatRowIds.size() * 2), 0);
    m_flatRowIds[row] = kKnown | id;
    return id;
  }
  // Siblings can carry the same internal id, so the row number is part of the key.
  const CACHE_KEY key{index.internalId(), index.row()};
  const auto it = m_rowIdCache.find(key);
  if (it != m_rowIdCache.end()) return it->second;
  const U32 id = ComputeRowId(index.siblingAtColumn(0));
  m_rowIdCache.emplace(key, id);
  return id;
}

// Gives the position of a row among its siblings with the same key text hash, counted from 0 in
// row order; a unique text gives 0.
int CTableModel::GetKeyOccurrence(const QModelIndex& index) const {
  if (!index.isValid()) return 0;
  const QModelIndex parent = index.parent();
  // Built once from the siblings and column of the first index asked and kept until cleared, so
  // calls in between must concern the same parent and column.
  if (m_keyOccurrences.isEmpty()) {
    // Runs until index() returns an invalid index, so index() must reject rows past the end.
    for (int row = 0;; ++row) {
      const QModelIndex sibling = this->index(row, index.column(), parent);
      if (!sibling.isValid()) break;
      m_keyOccurrences.insert(Util_HashString(data(sibling, ROLE_KEY_TEXT).toString()), row);
    }
  }
  QList<int> rows = m_keyOccurrences.values(Util_HashString(data(index, ROLE_KEY_TEXT).toString()));
  if (rows.size() < 2) return 0;
  // A multi-hash hands out the latest insertion first; sorting restores row order. With equal
  // texts in rows 2, 5 and 9, row 5 gets 1.
  std::sort(rows.begin(), rows.end());
  return static_cast<int>(rows.indexOf(index.row()));
}

// Changes how top-level ids are formed without rekeying the state tables, so it belongs before any
// row state is stored.
void CTableModel::SetOccurrenceIds(bool on) {
  if (m_occurrenceIds == on) return;
  m_occurrenceIds = on;
  ForgetRowIdCache();
}

// ---- Qt item-model operations

QVariant CTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  switch (role) {
    case Qt::DecorationRole: {
      // The arrow icon is for cells that offer drop-down items. Its white variant goes on
      // backgrounds with a lightness of 100 or less, out of 255.
      if (!data(index, ROLE_DROP_DOWN_ITEMS).isValid()) return QVariant();
      const QColor background = data(index, Qt::BackgroundRole).value<QColor>();
      return Util_GetIcon(background.lightness() < 101 ? QStringLiteral("menu-indicator-small-white.png")
                                                       : QStringLiteral("menu-indicator-small.png"));
    }
    case Qt::EditRole:
      return data(index, Qt::DisplayRole).toString();
    case Qt::ToolTipRole:
      return GetToolTip(index);
    case Qt::FontRole:
      return GetItemFont(index.column());
    case Qt::TextAlignmentRole:
      return headerData(index.column(), Qt::Horizontal, Qt::TextAlignmentRole);
    case Qt::BackgroundRole:
      return GetBackgroundColor(index);
    case Qt::ForegroundRole:
      if (!m_treeView) return QVariant();
      return Util_GetItemForegroundColor(m_treeView, MapFromSource(index));
    case Qt::SizeHintRole:
      // With a stored column width the cell asks for only 1 pixel, leaving the width to the hint
      // from headerData().
      return QSize(m_columnWidths.contains(index.column()) ? 1 : kDefaultColumnWidth, m_rowHeight);
    case ROLE_LAST_VALUE: {
      const auto it = m_lastValues.constFind(RowIdOf(index));
      // An invalid QVariant means nothing was recorded, which differs from a recorded 0.
      return it == m_lastValues.constEnd() ? QVariant() : QVariant(static_cast<qulonglong>(*it));
    }
    case ROLE_CHANGE_LEVEL:
    case ROLE_REQUEST_STATE:
    case ROLE_EXPANDED: {
      const QHash<U64, U8>& table = role == ROLE_CHANGE_LEVEL    ? m_changeLevels
                                    : role == ROLE_REQUEST_STATE ? m_requestStates
                                                                 : m_expansion;
      const auto it = table.constFind(RowIdOf(index));
      return it == table.constEnd() ? QVariant() : QVariant(static_cast<int>(*it));
    }
    case ROLE_ROW_ID:
      return GetRowId(index);
    // The row's own format wins over the model default; a default of 0 means there is none.
    case ROLE_DISPLAY_FORMAT: {
      const auto it = m_displayFormats.constFind(RowIdOf(index));
      if (it != m_displayFormats.constEnd()) return static_cast<int>(*it);
      return m_defaultDisplayFormat != 0 ? QVariant(m_defaultDisplayFormat) : QVariant();
    }
    case ROLE_REFRESH_RATE: {
      const auto it = m_refreshRates.constFind(RowIdOf(index));
      if (it != m_refreshRates.constEnd()) return static_cast<int>(*it);
      // A row without its own rate asks its parent through the same role, so the nearest ancestor
      // with a rate decides. Memory zones below are inherited the same way.
      const QModelIndex parent = index.parent();
      return parent.isValid() ? data(parent, role) : QVariant();
    }
    case ROLE_MEMORY_ZONE: {
      const auto it = m_memoryZones.constFind(RowIdOf(index));
      if (it != m_memoryZones.constEnd()) return *it;
      const QModelIndex parent = index.parent();
      return parent.isValid() ? data(parent, role) : QVariant();
    }
    // Row ids are hashed from this text. A model whose first column shows changing text must
    // answer this role with a stable one, or its rows lose their state.
    case ROLE_KEY_TEXT:
      return data(index, Qt::DisplayRole).toString();
    case ROLE_FILTER_DESCEND:
      return (GetColumnFlags(index.column()) & COLUMN_NUMERIC) ? 0 : 1;
    case ROLE_FILTER_ACTIVE: {
      const QAbstractItemView* view = ItemView();
      const CSortFilter* proxy = view ? qobject_cast<const CSortFilter*>(view->model()) : nullptr;
      if (!proxy) return QVariant();
      return proxy->HasFilters();
    }
    case ROLE_HAS_DROP_DOWN:
      return data(index, ROLE_DROP_DOWN_ITEMS).isValid() ? QVariant(1) : QVariant();
    case ROLE_INACTIVE:
      // flags() sets both bits for a window that is not accessible; either one is enough to count
      // as inactive here.
      return (flags(index) & (ITEM_FLAG_INACTIVE | Qt::ItemIsDropEnabled)) ? 1 : 0;
    default:
      return QVariant();
  }
}

// Stores row state and returns false even then, emitting no dataChanged, so the caller must signal
// the change. Levels, formats, request and expansion states keep only the low 8 bits: 256 is
// stored as 0.
bool CTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  switch (role) {
    case ROLE_LAST_VALUE:
      m_lastValues.insert(RowIdOf(index), value.toULongLong());
      return false;
    case ROLE_CHANGE_LEVEL:
      m_changeLevels.insert(RowIdOf(index), static_cast<U8>(value.toULongLong()));
      return false;
    case ROLE_DISPLAY_FORMAT:
      m_displayFormats.insert(RowIdOf(index), static_cast<U8>(value.toULongLong()));
      return false;
    case ROLE_REQUEST_STATE:
      m_requestStates.insert(RowIdOf(index), static_cast<U8>(value.toULongLong()));
      return false;
    case ROLE_EXPANDED:
      m_expansion.insert(RowIdOf(index), static_cast<U8>(value.toULongLong()));
      return false;
    case ROLE_REFRESH_RATE:
      m_refreshRates.insert(RowIdOf(index), value.toInt());
      return false;
    case ROLE_MEMORY_ZONE:
      m_memoryZones.insert(RowIdOf(index), value.toString());
      return false;
    default:
      return QAbstractTableModel::setData(index, value, role);
  }
}

int CTableModel::GetColumnFlags(int column) const {
  // A column for which headerData() gives no flags reads as 0. headerData() calls back here for
  // alignment and format, so an override must answer the flags role without asking for those.
  return headerData(column, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt();
}

QVariant CTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  switch (role) {
    case Qt::FontRole:
      return Util_GetFont(FONT_TABLE_HEADER);
    case Qt::TextAlignmentRole:
      if (GetColumnFlags(section) & (COLUMN_HEX | COLUMN_DEC))
        return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
      break;
    case Qt::SizeHintRole: {
      if (orientation != Qt::Horizontal) break;
      const int stored = m_columnWidths.value(section, 0);
      int height = Util_GetFontLineHeight(FONT_TABLE_HEADER);
      // The header's own size hint asks the model for section sizes again; the inner call takes the font.
      if (m_treeView && !m_inHeaderSizeHint) {
        m_inHeaderSizeHint = true;
        height = m_treeView->header()->sizeHint().height();
        m_inHeaderSizeHint = false;
      }
      return QSize(stored != 0 ? stored : kDefaultColumnWidth, height);
    }
    case Qt::InitialSortOrderRole:
      return static_cast<int>(Qt::AscendingOrder);
    case ROLE_DISPLAY_FORMAT: {
      const int flags = GetColumnFlags(section);
      // The first matching flag decides, so a column marked both hex and decimal gets 16; without
      // any of them the model default applies.
      if (flags & COLUMN_HEX) return 16;
      if (flags & COLUMN_DEC) return 10;
      if (flags & COLUMN_BIN) return 2;
      return m_defaultDisplayFormat;
    }
    case ROLE_VALUE_COLUMN:
      return IsValueColumn(section);
    default:
      break;
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

// Keeps editability (any non-zero value) and width per column. It returns false in all cases and
// emits no headerDataChanged.
bool CTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal) return false;
  if (role == Qt::EditRole)
    m_editableColumns.insert(section, value.toLongLong() != 0);
  else if (role == Qt::SizeHintRole)
    m_columnWidths.insert(section, value.toInt());
  else
    QAbstractTableModel::setHeaderData(section, orientation, value, role);
  return false;
}

Qt::ItemFlags CTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::ItemIsEnabled;
  CWindow* window = GetOwningWindow();
  bool editable = m_editableColumns.value(index.column(), false);
  // Only the row number is compared: the entry row is recognised by position, whatever the parent.
  if (!editable && window && window->TestFlag(WINDOW_FLAG_ENTRY_ROW))
    editable = index.row() == rowCount(QModelIndex()) - 1;
  // Without an owning window, or with an inactive one lacking background access, no cell is
  // editable, whatever its column or row says.
  const bool accessible =
      window && (window->IsActive() || (window->GetFlags() & WINDOW_FLAG_BACKGROUND_ACCESS));
  if (!accessible) return Qt::ItemFlags(ITEM_FLAG_INACTIVE | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
  return editable ? (Qt::ItemIsEnabled | Qt::ItemIsEditable) : Qt::ItemFlags(Qt::ItemIsEnabled);
}

// QAbstractItemModel's fetchMore() does nothing by itself, so this has an effect only in models
// that override it.
bool CTableModel::canFetchMore(const QModelIndex&) const { return true; }

// QAbstractTableModel looks up siblings without a parent. Passing it on keeps siblingAtColumn(),
// and with it the row ids, correct for nested rows.
QModelIndex CTableModel::sibling(int row, int column, const QModelIndex& index) const {
  if (row == index.row() && column == index.column()) return index;
  return this->index(row, column, index.parent());
}

// QAbstractTableModel reports children for the root only; asking the counts lets a derived model
// be a tree.
bool CTableModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0 && columnCount(parent) > 0;
}

// ---- own virtual operations

void CTableModel::BeginInsertRows(const QModelIndex& parent, int first, int last) {
  beginInsertRows(parent, first, last);
  // Only the occurrence lists go at once; the id caches last until endInsertRows() emits
  // rowsInserted, which clears all three.
  m_keyOccurrences.clear();
}

void CTableModel::EndInsertRows() { endInsertRows(); }

void CTableModel::BeginResetModel() {
  beginResetModel();
  // Cleared after the signal because its receivers may still ask for ids of the old rows.
  // modelReset clears once more for ids cached while the reset was running.
  ForgetRowIdCache();
}

void CTableModel::EndResetModel() { endResetModel(); }

bool CTableModel::HasMemberDisplayLimit() { return false; }

// Empties rows and state inside one reset, so views read the tables only after they are empty.
// Editable columns, the default format and the backups are not touched here.
void CTableModel::Clear() {
  BeginResetModel();
  removeRows(0, rowCount(QModelIndex()), QModelIndex());
  m_columnWidths.clear();
  m_refreshRates.clear();
  m_memoryZones.clear();
  m_lastValues.clear();
  m_changeLevels.clear();
  m_requestStates.clear();
  m_displayFormats.clear();
  m_expansion.clear();
  // Removing the rows may have asked for ids and filled the caches again.
  ForgetRowIdCache();
  EndResetModel();
}

void CTableModel::ClearRequestStates() { m_requestStates.clear(); }

// A missing entry reads as 0, so IsRowDataNeeded() can answer true for this row again.
void CTableModel::ResetRowRequestState(const QModelIndex& index) { m_requestStates.remove(RowIdOf(index)); }

void CTableModel::RequestRowData(const QModelIndex&) {}

// True for a row that has no request state, or state 0, and lies at least partly inside the
// viewport. Rows the view does not show have an empty rectangle and answer false.
bool CTableModel::IsRowDataNeeded(const QModelIndex& index) {
  if (!index.isValid()) return false;
  const QAbstractItemView* view = ItemView();
  if (!view) return false;
  if (m_requestStates.value(RowIdOf(index), 0) != 0) return false;
  return view->visualRect(MapFromSource(index)).intersects(view->viewport()->rect());
}

void CTableModel::OnRowDataReceived(void*, const QModelIndex&, const QByteArray&) {}

void CTableModel::OnRowDataReceived(void*, const QModelIndex&, const QByteArray&, const QByteArray&) {}

const CSymbol* CTableModel::GetRowSymbol(const QModelIndex&) const { return nullptr; }

bool CTableModel::GetRowFunction(const QModelIndex&, TABLE_FUNCTION_INFO*) const { return false; }

// ---- notifications and per-row state

void CTableModel::NotifyDataChanged(const QModelIndex& first, const QModelIndex& last) {
  // Two invalid indexes stand for the whole table. The signal then spans the top-level cells and
  // names no child rows.
  if (first.isValid() || last.isValid()) {
    EmitDataChanged(first, last);
    return;
  }
  const int rows = rowCount(QModelIndex());
  const int columns = columnCount(QModelIndex());
  if (rows <= 0 || columns <= 0) return;
  emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
}

void CTableModel::EmitDataChanged(const QModelIndex& first, const QModelIndex& last) {
  // State belongs to the row, so a change reported for a single cell is widened to all its
  // columns; a range of cells is passed on as given.
  if (first == last && first.isValid() && ItemView()) {
    // The row's cells are taken on the proxy's side, left to right, and mapped back.
    QModelIndex left = first.siblingAtColumn(0);
    QModelIndex right = first.siblingAtColumn(std::max(0, columnCount(first.parent()) - 1));
    const QModelIndex proxyIndex = MapFromSource(first);
    // The mapping is invalid for a filtered-out row and unchanged without a proxy; both keep the
    // model's own column order.
    if (proxyIndex.isValid() && proxyIndex.model() != this) {
      const int columns = proxyIndex.model()->columnCount(proxyIndex.parent());
      const QModelIndex l = MapToSource(proxyIndex.siblingAtColumn(0));
      const QModelIndex r = MapToSource(proxyIndex.siblingAtColumn(std::max(0, columns - 1)));
      if (l.isValid() && r.isValid()) {
        left = l;
        right = r;
      }
    }
    emit dataChanged(left, right);
    return;
  }
  emit dataChanged(first, last);
}

// Writes a value to a row if here is set and, with recurse, to the rows below it, which are always
// written. Only expanded rows are descended into.
void CTableModel::SetRowValueRecursive(const QModelIndex& index, int role, U32 value, bool recurse,
                                       bool here) {
  if (!index.isValid()) return;
  if (here) {
    if (role == ROLE_EXPANDED) {
      // Expansion is stored without a signal.
      setData(index, value, role);
    } else {
      // The comparison sees inherited values. With a refresh rate of 500 just set on the parent, a
      // child without its own rate already reads 500 and stores nothing, while a child with 200 is
      // overwritten.
      const U32 current = data(index, role).toUInt();
      if (current != value) {
        setData(index, value, role);
        EmitDataChanged(index, index);
      } else if (role == ROLE_REQUEST_STATE && value == 1) {
        // Repeating request state 1 still signals, so the row is painted again.
        EmitDataChanged(index, index);
      }
    }
  }
  // Reads the expansion after the write above: storing 0 for ROLE_EXPANDED ends the descent at
  // this row, storing 1 carries it on to the children.
  if (!recurse || data(index, ROLE_EXPANDED).toInt() != 1) return;
  const int rows = rowCount(index);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex child = this->index(row, index.column(), index);
    SetRowValueRecursive(child, role, value, recurse, true);
  }
}

// Removes the refresh rates of a row and its expanded descendants without a signal; rows under a
// collapsed one keep theirs.
void CTableModel::ResetRowStateRecursive(const QModelIndex& index) {
  if (!index.isValid()) return;
  m_refreshRates.remove(RowIdOf(index));
  if (data(index, ROLE_EXPANDED).toInt() != 1) return;
  const int rows = rowCount(index);
  for (int row = 0; row < rows; ++row) ResetRowStateRecursive(this->index(row, index.column(), index));
}

// Handles four roles and ignores the others. Once its own entry is gone, a row takes its refresh
// rate or memory zone from its ancestors again.
void CTableModel::RemoveRowValue(const QModelIndex& index, int role) {
  const U64 id = RowIdOf(index);
  switch (role) {
    case ROLE_REQUEST_STATE:
      m_requestStates.remove(id);
      break;
    case ROLE_REFRESH_RATE:
      m_refreshRates.remove(id);
      break;
    case ROLE_MEMORY_ZONE:
      m_memoryZones.remove(id);
      break;
    case ROLE_EXPANDED:
      m_expansion.remove(id);
      break;
    default:
      break;
  }
}

// The wanted value is cast to the table's type first, so for the 8-bit tables 257 removes entries
// equal to 1.
void CTableModel::RemoveRowValuesEqualTo(int role, U32 value) {
  const auto removeFrom = [](auto& table, auto wanted) {
    table.removeIf([wanted](const auto& entry) { return entry.value() == wanted; });
  };
  switch (role) {
    case ROLE_LAST_VALUE:
      removeFrom(m_lastValues, static_cast<U64>(value));
      break;
    case ROLE_CHANGE_LEVEL:
      removeFrom(m_changeLevels, static_cast<U8>(value));
      break;
    case ROLE_DISPLAY_FORMAT:
      removeFrom(m_displayFormats, static_cast<U8>(value));
      break;
    case ROLE_REQUEST_STATE:
      removeFrom(m_requestStates, static_cast<U8>(value));
      break;
    case ROLE_REFRESH_RATE:
      removeFrom(m_refreshRates, static_cast<I32>(value));
      break;
    case ROLE_EXPANDED:
      removeFrom(m_expansion, static_cast<U8>(value));
      break;
    default:
      break;
  }
}

// Refresh rates and memory zones are not cleared through this call.
void CTableModel::ClearRowValues(int role) {
  switch (role) {
    case ROLE_LAST_VALUE:
      m_lastValues.clear();
      break;
    case ROLE_CHANGE_LEVEL:
      m_changeLevels.clear();
      break;
    case ROLE_DISPLAY_FORMAT:
      m_displayFormats.clear();
      break;
    case ROLE_REQUEST_STATE:
      m_requestStates.clear();
      break;
    case ROLE_EXPANDED:
      m_expansion.clear();
      break;
    default:
      break;
  }
}

void CTableModel::AgeChangeLevels() {
  for (U8& level : m_changeLevels)
    if (level < 255) ++level;
}

QModelIndex CTableModel::MapToSource(const QModelIndex& index) const {
  const QAbstractItemView* view = ItemView();
  const auto* proxy = view ? qobject_cast<const QAbstractProxyModel*>(view->model()) : nullptr;
  // A proxy accepts only its own indexes, so one that already belongs to the source comes back
  // unchanged.
  if (!proxy || proxy == static_cast<const QAbstractItemModel*>(this) || index.model() != proxy) return index;
  return proxy->mapToSource(index);
}

QModelIndex CTableModel::MapFromSource(const QModelIndex& index) const {
  const QAbstractItemView* view = ItemView();
  const auto* proxy = view ? qobject_cast<const QAbstractProxyModel*>(view->model()) : nullptr;
  // Also returns the index unchanged when the view's proxy sits on another model. An invalid
  // result from the mapping below means the proxy has filtered the row out.
  if (!proxy || proxy == static_cast<const QAbstractItemModel*>(this) || proxy->sourceModel() != this)
    return index;
  return proxy->mapFromSource(index);
}

bool CTableModel::IsValueColumn(int column) const {
  const int flags = GetColumnFlags(column);
  // A column without any flags counts as a value column; a text column becomes one through
  // COLUMN_VALUE_FONT.
  return (flags & COLUMN_VALUE_FONT) || !(flags & COLUMN_TEXT);
}

QFont CTableModel::GetItemFont(int column) const {
  return Util_GetFont(IsValueColumn(column) ? FONT_ITEM_VALUE : FONT_ITEM_NAME);
}

// Fills the shared tooltip with a title and a table of the row's cells, then returns an empty
// string so that Qt shows no tooltip of its own.
QString CTableModel::GetToolTip(const QModelIndex& index) const {
  QString title;
  int titleColumn = -1;
  const QVariant t = data(index, ROLE_TITLE_COLUMN);
  if (t.isValid()) {
    titleColumn = t.toInt();
    title = data(index.siblingAtColumn(titleColumn), Qt::DisplayRole).toString();
  }
  QStringList names;
  QStringList values;
  const int columns = columnCount(QModelIndex());
  for (int i = 0; i < columns; ++i) {
    if (i == titleColumn) continue;
    const QString text = data(index.siblingAtColumn(i), Qt::DisplayRole).toString().trimmed();
    // Skipped before either list grows, so names and values stay paired.
    if (text.isEmpty()) continue;
    names.append(headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().trimmed());
    values.append(text);
  }
  CToolTip* tip = CToolTip::GetInstance();
  tip->Clear();
  tip->SetTitle(title);
  tip->SetTable(names, values);
  return QString();
}

QVariant CTableModel::GetBackgroundColor(const QModelIndex& index) const {
  if (!m_treeView) return QVariant();
  const QModelIndex proxyIndex = MapFromSource(index);
  if (!proxyIndex.isValid()) return Util_GetBaseColor();
  // The current row comes before all other colours, so a changed value in it shows the selection
  // colour.
  if (Util_IsInCurrentRow(m_treeView, proxyIndex)) {
    return m_treeView->hasFocus() ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT)
                                  : QApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
  }
  // Change colours need a connected target and an accessible window; otherwise old change levels
  // would still be painted.
  if (!IsTargetConnected() || data(index, ROLE_INACTIVE).toInt() != 0) return Util_GetBaseColor();
  if (data(index, ROLE_CHANGE_HIGHLIGHT).toInt() != 0)
    return Util_GetChangeLevelColor(index, Util_GetBaseColor(), false);
  return Util_GetBaseColor();
}

// ---- state backup

void CTableModel::BackupRowStates() {
  // The copies are keyed by row id, so they fit again after a rebuild that yields the same key
  // texts.
  m_refreshRateBackup = m_refreshRates;
  m_displayFormatBackup = m_displayFormats;
  m_memoryZoneBackup = m_memoryZones;
}

void CTableModel::RestoreRowStates() {
  // Replaces the tables instead of merging: settings made since the backup are lost, and without a
  // backup the tables become empty. The backup stays and can be restored again.
  m_refreshRates = m_refreshRateBackup;
  m_displayFormats = m_displayFormatBackup;
  m_memoryZones = m_memoryZoneBackup;
}
