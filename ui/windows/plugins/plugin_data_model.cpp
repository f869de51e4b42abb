/*
 * Holds a plug-in table as a list of headers plus heap-allocated rows of cells, and hands it to
 * Qt's view as text, icons, fonts and colours. Each change sits between the matching begin and end
 * calls or is followed by dataChanged, which is how the proxy and the view keep step. Text flows
 * from a cell through GetValue and data to both the painting and the proxy's comparison. Cell
 * access relies on every row having one cell per header, so code that adds or removes columns must
 * adjust the rows too. Number marks are kept by source column index and steer the sort as well as
 * the font.
 */
#include "ui/windows/plugins/plugin_data_model.h"

#include <QApplication>
#include <QPalette>
#include <QTreeView>

#include "ui/framework/window.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {
int g_rowHeight = 0;

// GetIcon returns a reference, so a miss needs an object that outlives the call. Being local, it
// is built on first use and not during static initialisation, when no application object exists
// yet for a QPixmap.
const QPixmap& NullPixmap() {
  static const QPixmap null;
  return null;
}
}  // namespace

// The view becomes the QObject parent and so deletes the model with itself.
CPluginDataModel::CPluginDataModel(QTreeView* view) : QAbstractTableModel(view), m_view(view) {
  setObjectName(QStringLiteral("PLUGIN_DATA_MODEL"));
}

CPluginDataModel::~CPluginDataModel() {
  // The lists hold plain pointers, so the cells are deleted first and then the list that held
  // them.
  for (QList<PLUGIN_CELL*>* row : m_rows) {
    qDeleteAll(*row);
    delete row;
  }
}

int CPluginDataModel::GetRowHeight() { return g_rowHeight; }
void CPluginDataModel::SetRowHeight(int height) { g_rowHeight = height; }

// With duplicate names the leftmost column wins.
int CPluginDataModel::FindColumn(const QString& name) const {
  for (int i = 0; i < m_headers.size(); ++i)
    if (m_headers[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QString CPluginDataModel::GetValue(int row, int col) const {
  if (row < 0 || row >= m_rows.size() || col < 0 || col >= m_rows[row]->size()) return QString();
  return m_rows[row]->at(col)->Text;
}

// The reference points into the cell and ends with it, so don't keep it across a removal of the
// row or column.
const QPixmap& CPluginDataModel::GetIcon(int row, int col) const {
  if (row < 0 || row >= m_rows.size() || col < 0 || col >= m_rows[row]->size()) return NullPixmap();
  return m_rows[row]->at(col)->Icon;
}

QFont CPluginDataModel::GetColumnFont(int col) const {
  return Util_GetFont(IsSortByNumber(col) ? FONT_ITEM_VALUE : FONT_ITEM_NAME);
}

QFont CPluginDataModel::GetHeaderFont() const { return Util_GetFont(FONT_TABLE_HEADER); }

// Looks up with a default, so asking about an unmarked column adds no entry to the map.
bool CPluginDataModel::IsSortByNumber(int col) const { return m_numberMarks.value(col, false); }

// The result is a status and not the row's index; the new row is the last one, rowCount() - 1.
int CPluginDataModel::AddRow() {
  const int n = static_cast<int>(m_rows.size());
  auto* row = new QList<PLUGIN_CELL*>;
  // New rows hold a blank per cell (new columns, by contrast, start empty).
  for (int i = 0; i < m_headers.size(); ++i) row->append(new PLUGIN_CELL{QStringLiteral(" "), QPixmap()});
  beginInsertRows(QModelIndex(), n, n);
  m_rows.append(row);
  endInsertRows();
  return 0;
}

int CPluginDataModel::AddColumn(const QString& name) { return AddColumns(QStringList{name}); }

int CPluginDataModel::AddColumns(const QStringList& names) {
  // An empty list would give a last index below the first, which beginInsertColumns doesn't
  // accept. With 2 columns and 3 new names the range is 2 to 4.
  if (names.isEmpty()) return 0;
  const int n = static_cast<int>(m_headers.size());
  beginInsertColumns(QModelIndex(), n, n + static_cast<int>(names.size()) - 1);
  for (const QString& name : names) {
    m_headers.append(name);
    for (QList<PLUGIN_CELL*>* row : m_rows) row->append(new PLUGIN_CELL);
  }
  endInsertColumns();
  return 0;
}

// A reset replaces single removal signals, so the view also drops its current index and selection.
void CPluginDataModel::Clear() {
  beginResetModel();
  for (QList<PLUGIN_CELL*>* row : m_rows) {
    qDeleteAll(*row);
    delete row;
  }
  m_rows.clear();
  endResetModel();
}

int CPluginDataModel::RemoveColumn(int col) {
  if (col < 0 || col >= m_headers.size()) return -1;
  beginRemoveColumns(QModelIndex(), col, col);
  m_headers.removeAt(col);
  // Marks stay with their indexes: the column that moves into col's place is not marked by this.
  m_numberMarks.remove(col);
  for (QList<PLUGIN_CELL*>* row : m_rows)
    if (col < row->size()) delete row->takeAt(col);
  endRemoveColumns();
  return 0;
}

int CPluginDataModel::RemoveAllColumns() {
  if (m_headers.isEmpty()) return 0;
  beginRemoveColumns(QModelIndex(), 0, static_cast<int>(m_headers.size()) - 1);
  m_headers.clear();
  for (QList<PLUGIN_CELL*>* row : m_rows) {
    qDeleteAll(*row);
    delete row;
  }
  m_rows.clear();
  m_numberMarks.clear();
  endRemoveColumns();
  return 0;
}

int CPluginDataModel::RemoveRow(int row) {
  if (row < 0 || row >= m_rows.size()) return -1;
  beginRemoveRows(QModelIndex(), row, row);
  // The row leaves the list before its cells are freed, so m_rows holds no dangling pointer.
  QList<PLUGIN_CELL*>* cells = m_rows.takeAt(row);
  qDeleteAll(*cells);
  delete cells;
  endRemoveRows();
  return 0;
}

int CPluginDataModel::RemoveAllRows() {
  // Going from the last row down keeps the remaining indexes valid while rows disappear.
  for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row) RemoveRow(row);
  return 0;
}

void CPluginDataModel::SetSortByNumber(int col, bool on) { m_numberMarks.insert(col, on); }

int CPluginDataModel::SetValue(int row, int col, const QString& text) {
  // The column is checked against the headers and not the row's own length, which holds because
  // rows and headers grow and shrink together.
  if (row < 0 || row >= m_rows.size() || col < 0 || col >= m_headers.size()) return -1;
  (*m_rows[row])[col]->Text = text;
  const QModelIndex cell = index(row, col);
  emit dataChanged(cell, cell);
  return 0;
}

int CPluginDataModel::SetRow(int row, const QStringList& texts) {
  if (row < 0 || row >= m_rows.size() || texts.size() != m_headers.size()) return -1;
  for (int i = 0; i < texts.size(); ++i) (*m_rows[row])[i]->Text = texts[i];
  // In a table without columns an empty list is accepted, but there is no cell to name in a
  // signal.
  if (!texts.isEmpty()) emit dataChanged(index(row, 0), index(row, static_cast<int>(texts.size()) - 1));
  return 0;
}

int CPluginDataModel::SetIcon(int row, int col, const QString& iconName) {
  if (row < 0 || row >= m_rows.size() || col < 0 || col >= m_headers.size()) return -1;
  (*m_rows[row])[col]->Icon = Util_GetPixmap(iconName, 1);
  const QModelIndex cell = index(row, col);
  emit dataChanged(cell, cell);
  return 0;
}

void CPluginDataModel::RefreshAll() {
  // An empty table has no valid corner indexes to report.
  if (m_rows.isEmpty() || m_headers.isEmpty()) return;
  emit dataChanged(index(0, 0),
                   index(static_cast<int>(m_rows.size()) - 1, static_cast<int>(m_headers.size()) - 1));
}

void CPluginDataModel::AppendRows(const QList<QStringList>& rows) {
  if (rows.isEmpty()) return;
  const int n = static_cast<int>(m_rows.size());
  beginInsertRows(QModelIndex(), n, n + static_cast<int>(rows.size()) - 1);
  for (const QStringList& texts : rows) {
    auto* row = new QList<PLUGIN_CELL*>;
    // With 3 columns, a row of 2 texts becomes three blanks; its texts are not used in part.
    const bool fits = texts.size() == m_headers.size();
    for (int i = 0; i < m_headers.size(); ++i)
      row->append(new PLUGIN_CELL{fits ? texts[i] : QStringLiteral(" "), QPixmap()});
    m_rows.append(row);
  }
  endInsertRows();
}

// Table cells have no children, so a valid parent has 0 rows; a tree view asks this for each item.
int CPluginDataModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CPluginDataModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

int CPluginDataModel::CurrentSourceRow() const {
  if (!m_view) return -1;
  QModelIndex current = m_view->currentIndex();
  // The view's index belongs to the proxy, whose rows are in sorted order, while data() gets
  // source rows. Without the mapping the highlight would land on the wrong row once the table is
  // sorted.
  if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(m_view->model()))
    current = proxy->mapToSource(current);
  return current.isValid() ? current.row() : -1;
}

QVariant CPluginDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.column() < 0) return QVariant();
  const int row = index.row(), col = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return GetValue(row, col);
    case Qt::DecorationRole:
      return GetIcon(row, col);
    case Qt::EditRole:
    case Qt::ToolTipRole:
      return GetValue(row, col);
    case Qt::FontRole:
      return GetColumnFont(col);
    case Qt::BackgroundRole:
      // This also covers a missing view: CurrentSourceRow then gives -1, which no valid row
      // equals, so m_view is not null below. The column isn't compared, so the whole current row
      // is highlighted.
      if (row != CurrentSourceRow()) return QVariant();
      if (m_view->hasFocus()) return Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT);
      return QApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
    case Qt::ForegroundRole: {
      if (m_view && row == CurrentSourceRow()) {
        if (m_view->hasFocus()) return Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT);
        return QApplication::palette().color(QPalette::Inactive, QPalette::HighlightedText);
      }
      CWindow* window = m_view ? Util_GetWindowOfWidget(m_view) : nullptr;
      // Without an owning window the text takes the colour of an active one.
      return Util_GetTextColor(window ? window->IsActive() : true);
    }
    case Qt::SizeHintRole:
      // Until a plug-in window has been given its item fonts there is no height of its own: a hint of 0
      // would draw every row 0 pixels high, so the view's own height stands.
      if (GetRowHeight() <= 0) return QVariant();
      return QSize(0, GetRowHeight());
    default:
      return QVariant();
  }
}

QVariant CPluginDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    if (role == Qt::DisplayRole)
      return section >= 0 && section < m_headers.size() ? m_headers[section] : QString();
    if (role == Qt::FontRole) return GetHeaderFont();
    if (role == Qt::SizeHintRole) return QSize(0, Util_GetFontLineHeight(FONT_ITEM_NAME) + 7);
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

// Refuses writes through Qt's model interface; cell contents change through the model's own calls,
// such as SetValue and SetRow.
bool CPluginDataModel::setData(const QModelIndex&, const QVariant&, int) { return false; }

namespace {
// The text up to its first blank as a number: a double, else an unsigned decimal integer.
struct NUMBER_KEY {
  bool IsDouble = false, IsUnsigned = false;
  double D = 0;
  qulonglong U = 0;
};

// "12 KB" gives 12 with both flags set, "-1.5 V" gives -1.5 as a double only, and a text that
// starts with a blank gives no number.
NUMBER_KEY NumberKey(const QString& text) {
  const QString part = text.section(QLatin1Char(' '), 0, 0);
  NUMBER_KEY key;
  key.D = part.toDouble(&key.IsDouble);
  key.U = part.toULongLong(&key.IsUnsigned, 10);
  return key;
}
}  // namespace

// Both indexes are source indexes, so the mark is looked up by source column. In a marked column
// "9 KB" sorts before "10 KB", though as text "10" comes first. If either side has no number, the
// pair falls back to Qt's ordinary comparison.
bool CPluginProxyDataModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const auto* model = qobject_cast<const CPluginDataModel*>(sourceModel());
  if (model && model->IsSortByNumber(left.column())) {
    const NUMBER_KEY l = NumberKey(model->data(left, Qt::DisplayRole).toString());
    const NUMBER_KEY r = NumberKey(model->data(right, Qt::DisplayRole).toString());
    if (l.IsDouble && r.IsDouble) return l.D < r.D;
    if (l.IsUnsigned && r.IsUnsigned) return l.U < r.U;
  }
  return QSortFilterProxyModel::lessThan(left, right);
}
