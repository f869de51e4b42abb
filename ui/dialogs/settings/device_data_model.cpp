/*
 * Shows devices as a flat five-column table and sorts and filters it through a proxy. A model row
 * holds only a position in the device table, which also travels as the internal id of its indexes;
 * texts are fetched from the shared CDeviceIndex on demand. The proxy tests source rows against
 * cached filter texts and breaks sort ties by the column sorted before. A filter change must go
 * through OnColFilterChanged, which refreshes that cache before filtering again.
 */
#include "ui/dialogs/settings/device_data_model.h"

#include <QComboBox>

#include "ui/dialogs/settings/util_filter_header.h"

// ---- model -------------------------------------------------------------------------------------------

CDeviceDataModel::CDeviceDataModel(CDeviceIndex* index, QObject* parent)
    : QAbstractItemModel(parent), m_index(index) {
  setObjectName(QStringLiteral("DeviceDataModel"));
}

// Rows are positions in the index, so both are emptied inside one reset and no view can ask for a
// row whose device is gone.
void CDeviceDataModel::Clear() {
  beginResetModel();
  m_rows.clear();
  if (m_index) m_index->Clear();
  endResetModel();
}

void CDeviceDataModel::SetRows(const QVector<int>& rows) {
  beginResetModel();
  m_rows = rows;
  endResetModel();
}

QString CDeviceDataModel::GetDeviceName(int tableIndex) const {
  return m_index ? m_index->Name(tableIndex) : QString();
}

QString CDeviceDataModel::GetManufacturer(int tableIndex) const {
  return m_index ? m_index->Manufacturer(tableIndex) : QString();
}

// Ids from 0x80000000 up come out negative; data() casts back to U32 and regains the same bits. A
// missing device gives -1, but so does core id 0xFFFFFFFF, so -1 alone does not prove the device
// missing.
int CDeviceDataModel::GetCoreId(int tableIndex) const {
  const DEVICE_DETAILS* d = m_index ? m_index->Details(tableIndex) : nullptr;
  return d ? static_cast<int>(d->CoreId) : -1;
}

QString CDeviceDataModel::GetFlashSizeText(int tableIndex) const {
  const DEVICE_DETAILS* d = m_index ? m_index->Details(tableIndex) : nullptr;
  return d ? d->FlashSizeText : QString();
}

QString CDeviceDataModel::GetCoreName(U32 coreId) const {
  return m_index ? m_index->CoreName(coreId) : QString();
}

// A valid parent must report 0, or a view would look for children under a device.
int CDeviceDataModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CDeviceDataModel::columnCount(const QModelIndex&) const { return 5; }

QModelIndex CDeviceDataModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= 5) return QModelIndex();
  return createIndex(row, column, static_cast<quintptr>(m_rows[row]));
}

QModelIndex CDeviceDataModel::parent(const QModelIndex&) const { return QModelIndex(); }

Qt::ItemFlags CDeviceDataModel::flags(const QModelIndex&) const {
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant CDeviceDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= 5) return QVariant();
  static const char* const titles[] = {"Manufacturer", "Device", "Core", "NumCores", "Flash Size"};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromLatin1(titles[section]);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::InitialSortOrderRole:
      return QVariant::fromValue(Qt::AscendingOrder);
    default:
      return QVariant();
  }
}

QVariant CDeviceDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return QVariant();
  const int t = static_cast<int>(index.internalId());
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  if (role == Qt::UserRole) {
    // The raw number lets the proxy sort by size: as text "1024" would come before "512", as a
    // number it comes after.
    if (index.column() != COL_FLASH_SIZE) return QVariant();
    const DEVICE_DETAILS* d = m_index ? m_index->Details(t) : nullptr;
    return d ? QVariant(static_cast<uint>(d->FlashSize)) : QVariant();
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return QVariant();
  switch (index.column()) {
    case COL_MANUFACTURER:
      return GetManufacturer(t);
    case COL_DEVICE:
      return GetDeviceName(t);
    case COL_CORE:
      return GetCoreName(static_cast<U32>(GetCoreId(t)));
    case COL_NUM_CORES:
      return 1;
    case COL_FLASH_SIZE:
      return GetFlashSizeText(t);
    default:
      return QVariant();
  }
}

// ---- proxy -------------------------------------------------------------------------------------------

CDeviceDataProxyModel::CDeviceDataProxyModel(UtilFilterHeader* header, QObject* parent)
    : QSortFilterProxyModel(parent), m_header(header) {
  ReadFilters();
}

// Remembers the column sorted until now as the tie-breaker. Sorting the same column again leaves
// it alone: column 0, then 1, then 1 descending keeps 0 as the previous column. The fields are set
// before the base call because that call can already compare rows through lessThan.
void CDeviceDataProxyModel::sort(int column, Qt::SortOrder order) {
  if (column != m_sortColumn) {
    m_prevColumn = m_sortColumn;
    m_prevOrder = m_sortOrder;
  }
  m_sortColumn = column;
  m_sortOrder = order;
  QSortFilterProxyModel::sort(column, order);
}

int CDeviceDataProxyModel::Compare(const QModelIndex& left, const QModelIndex& right) const {
  const int column = left.column();
  if (column == CDeviceDataModel::COL_NUM_CORES) {
    // The column has no user-role values: every pair ties and the previous column decides.
    const int a = left.data(Qt::UserRole).toInt();
    const int b = right.data(Qt::UserRole).toInt();
    return a < b ? -1 : a > b ? 1 : 0;
  }
  if (column == CDeviceDataModel::COL_FLASH_SIZE) {
    const uint a = left.data(Qt::UserRole).toUInt();
    const uint b = right.data(Qt::UserRole).toUInt();
    return a < b ? -1 : a > b ? 1 : 0;
  }
  const QString a = left.data(Qt::DisplayRole).toString();
  const QString b = right.data(Qt::DisplayRole).toString();
  if (column == CDeviceDataModel::COL_MANUFACTURER) {
    static const QString unspecified = QStringLiteral("Unspecified");
    const bool ua = a == unspecified;
    const bool ub = b == unspecified;
    // In ascending order "Unspecified" comes ahead of every other manufacturer, whatever its place
    // in the alphabet.
    if (ua && !ub) return -1;
    if (ub && !ua) return 1;
    if (ua && ub) return 0;
  }
  return a.compare(b, Qt::CaseInsensitive);
}

bool CDeviceDataProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  int c = Compare(left, right);
  const bool previous = left.column() == m_prevColumn;
  if (previous && m_prevOrder == Qt::DescendingOrder) c = -c;
  // Stops at a difference or at the previous column, so there is at most one further call. A full
  // tie returns false whichever row is on the left, as a strict ordering needs.
  if (c != 0 || previous) return c < 0;
  // A tie falls back on the column sorted before, in the order it had then.
  const QAbstractItemModel* source = sourceModel();
  return lessThan(source->index(left.row(), m_prevColumn), source->index(right.row(), m_prevColumn));
}

bool CDeviceDataProxyModel::CellPasses(const QString& cell, const QString& filter, bool combo) {
  if (filter.isEmpty()) return true;
  // "*VE" passes "ABCVE" by its ending, "ABC*" by its beginning, and a lone "*" leaves an empty
  // ending that passes every cell. Stars are handled before the combo test, so they work for combo
  // boxes too.
  if (filter.startsWith(u'*')) return cell.endsWith(QStringView(filter).mid(1), Qt::CaseInsensitive);
  if (filter.endsWith(u'*')) return cell.startsWith(QStringView(filter).chopped(1), Qt::CaseInsensitive);
  if (combo) return cell.compare(filter, Qt::CaseInsensitive) == 0;
  return cell.contains(filter, Qt::CaseInsensitive);
}

bool CDeviceDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QAbstractItemModel* source = sourceModel();
  // One failing cell drops the row; an empty filter list, as without a header, keeps every row.
  for (int column = 0; column < m_filters.size(); ++column) {
    if (m_filters[column].isEmpty()) continue;
    const QString cell = source->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).toString();
    if (!CellPasses(cell, m_filters[column], m_comboFilters[column])) return false;
  }
  return true;
}

void CDeviceDataProxyModel::ReadFilters() {
  m_filters.clear();
  m_comboFilters.clear();
  if (!m_header) return;
  for (int column = 0; column < 5; ++column) {
    QWidget* editor = m_header->GetEditor(column);
    // Appends for each column, editor or not, so that a position in either list is the column
    // number.
    m_filters.append(editor ? m_header->GetEditorText(column) : QString());
    m_comboFilters.append(qobject_cast<QComboBox*>(editor) != nullptr);
  }
}

void CDeviceDataProxyModel::OnColFilterChanged() {
  ReadFilters();
  invalidate();
  emit FiltersApplied();
}
