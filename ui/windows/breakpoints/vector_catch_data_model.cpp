/*
 * Shows the core plug-in's vector catches as a flat table of check box, name and description. The
 * model itself keeps only the row count; names and the catch mask are queried from the plug-in
 * each time a cell is drawn. A click does not change the model: setData works out a new mask and
 * runs the Break.SetVectorCatch command with it. WriteVectorCatch passes a mask to the device as a
 * job, and RefreshRowCount then brings the row count and the views up to date.
 */
#include "ui/windows/breakpoints/vector_catch_data_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPalette>
#include <QSize>

#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "target/device.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"

namespace {
constexpr int kColumnCount = 3;
int ColumnWidth(int column) { return column == 0 ? 50 : column == 1 ? 500 : column == 2 ? 1000 : 27; }
}  // namespace

CVectorCatchDataModel::CVectorCatchDataModel() : CTableModel(nullptr) {}

// A null info pointer asks for the number of catches. A plug-in API without this function, or a
// negative answer, counts as none.
int CVectorCatchDataModel::QueryCount() {
  const auto query = Core::GetPluginAPI().pfGetVectorCatchInfo;
  const int count = query ? query(0, nullptr) : 0;
  return count < 0 ? 0 : count;
}

bool CVectorCatchDataModel::QueryEntry(int row, CORE_VECTOR_CATCH_INFO* info) {
  // Cleared first because data() and setData() ignore the return value: a failed query then reads
  // as null texts and an empty mask.
  memset(info, 0, sizeof *info);
  const auto query = Core::GetPluginAPI().pfGetVectorCatchInfo;
  if (!query || row < 0) return false;
  query(static_cast<uint32_t>(row), info);
  // True means that the plug-in was asked, not that it filled the entry.
  return true;
}

void CVectorCatchDataModel::WriteVectorCatch(U32 mask) {
  // A core without catches (or none loaded yet) has nothing to clear; asking it would only log a failure.
  if (mask == 0 && QueryCount() == 0) {
    RefreshRowCount();
    return;
  }
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_WRITE_VECTOR_CATCH;
  job.input1 = mask;
  CDevice::GetInstance()->ScheduleJob(&job, 3);
  RefreshRowCount();
}

void CVectorCatchDataModel::RefreshRowCount() {
  const int count = QueryCount();
  if (count != m_rowCount) {
    // Rows come or go: views must learn it as a reset, not as changed data.
    BeginResetModel();
    // The count may change only between the two reset calls, because rowCount() and index() answer
    // from it.
    m_rowCount = count;
    EndResetModel();
    return;
  }
  // The same number of rows can still carry another mask, so the views are told to read the cells
  // again.
  if (m_rowCount > 0) NotifyDataChanged(QModelIndex(), QModelIndex());
}

QModelIndex CVectorCatchDataModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= m_rowCount || column < 0 || column >= kColumnCount)
    return QModelIndex();
  return createIndex(row, column, static_cast<quintptr>(row));
}

QModelIndex CVectorCatchDataModel::parent(const QModelIndex&) const { return QModelIndex(); }

int CVectorCatchDataModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children; giving the count for a valid parent would make a tree view nest the
  // table inside each row.
  return parent.isValid() ? 0 : m_rowCount;
}

int CVectorCatchDataModel::columnCount(const QModelIndex&) const { return kColumnCount; }

bool CVectorCatchDataModel::hasChildren(const QModelIndex& parent) const { return !parent.isValid(); }

Qt::ItemFlags CVectorCatchDataModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractItemModel::flags(index);
  // Column 0 is also the only one for which data() gives a check state and setData() accepts a
  // click; the three must agree.
  if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant CVectorCatchDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == ROLE_COLUMN_FLAGS) return 1;
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
    static const char* const kTitles[kColumnCount] = {"", "Vector Catch", "Description"};
    if (section >= 0 && section < kColumnCount) return QString::fromLatin1(kTitles[section]);
  }
  if (orientation == Qt::Horizontal && role == Qt::SizeHintRole) return QSize(ColumnWidth(section), 0);
  return CTableModel::headerData(section, orientation, role);
}

// Without a view the application palette decides. With one, its current row gets the theme's
// selection colours while the view has focus and the inactive highlight otherwise; other rows use
// the view's own palette. Only the row is compared, so the highlight spans all columns.
QColor CVectorCatchDataModel::GetRowColor(int row, bool background) const {
  const QPalette app = QApplication::palette();
  if (!m_colorView) return background ? app.color(QPalette::Base) : app.color(QPalette::Text);
  const QModelIndex current = m_colorView->currentIndex();
  if (current.isValid() && current.row() == row) {
    if (m_colorView->hasFocus())
      return Util_GetThemeColor(background ? COLOR_SELECTION_HIGHLIGHT : COLOR_SELECTION_HIGHLIGHT_TEXT);
    return app.color(QPalette::Inactive, background ? QPalette::Highlight : QPalette::HighlightedText);
  }
  const QPalette view = m_colorView->palette();
  return background ? view.color(QPalette::Base) : view.color(QPalette::Text);
}

QVariant CVectorCatchDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rowCount) return QVariant();
  CORE_VECTOR_CATCH_INFO info;
  QueryEntry(index.row(), &info);
  const int column = index.column();
  // Each row owns the mask bit of its number: with mask 0b1010, rows 1 and 3 are caught. The
  // modulo keeps the shift below the width of the mask.
  const bool caught = (info.CatchMask >> (index.row() % 32)) & 1u;
  switch (role) {
    case Qt::DisplayRole:
      // The plug-in may leave either text null, which is shown as empty.
      if (column == 1) return QString::fromUtf8(info.sName ? info.sName : "");
      if (column == 2) return QString::fromUtf8(info.sDescription ? info.sDescription : "");
      return QString();
    case Qt::DecorationRole:
      if (column != 1) return QVariant();
      return Util_GetIcon(caught ? QStringLiteral("breakpoint-small.png")
                                 : QStringLiteral("breakpoint-small-clear.png"));
    case Qt::BackgroundRole:
      return GetRowColor(index.row(), true);
    case Qt::ForegroundRole:
      return GetRowColor(index.row(), false);
    case Qt::CheckStateRole:
      if (column != 0) return QVariant();
      return caught ? Qt::Checked : Qt::Unchecked;
    case Qt::SizeHintRole:
      return QSize(ColumnWidth(column), Util_GetFontLineHeight(FONT_ITEM_NAME) + 4);
    case ROLE_SORT_VALUE:
    // The row number serves as sort value and id alike, so sorting by it gives the plug-in's
    // order.
    case ROLE_ROW_ID:
      return index.row();
    default:
      return CTableModel::data(index, role);
  }
}

bool CVectorCatchDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if ((role != Qt::EditRole && role != Qt::CheckStateRole) || index.column() != 0)
    return CTableModel::setData(index, value, role);
  CORE_VECTOR_CATCH_INFO info;
  // The command takes the whole mask, so the present one is fetched, here from entry 0, and a
  // single bit is changed.
  QueryEntry(0, &info);
  U32 mask = info.CatchMask;
  // A click toggles whatever value it carries: the row's present state decides.
  const U32 bit = 1u << (index.row() % 32);
  // With mask 0b0101, a click on row 2 gives 0b0001 and a click on row 1 gives 0b0111.
  if (data(index, Qt::CheckStateRole).toInt() == Qt::Checked)
    mask &= ~bit;
  else
    mask |= bit;
  // The mask goes out as decimal text, 0b0101 as "5". Returning true says only that the command
  // was issued; the check box follows what the plug-in reports at the next query.
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Break.SetVectorCatch")),
                          QString::number(mask));
  return true;
}
