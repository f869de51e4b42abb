/*
 * Decides which register rows a view shows, in what order and with what cell data, from one path
 * list that hides rows in filter mode and admits them in selection mode. SetFilteredItems replaces
 * the list, its lookup set and the mode together before it invalidates, so filtering and sorting
 * work on a matching set. Painting a row's background triggers its value fetch: data() notes the
 * row and queues one RequestPendingRows call, which asks the register model later.
 */
#include "ui/windows/registers/register_proxy_model.h"

#include <QMetaObject>

#include "ui/theme/item_roles.h"
#include "ui/windows/registers/registers_data_model.h"

CRegisterProxyModel::CRegisterProxyModel(QTreeView* view, CRegistersDataModel* source)
    : CSortFilter(view, source), m_registers(source) {
  setSourceModel(source);
}

void CRegisterProxyModel::SetFilteredItems(const QStringList& paths, bool selectionMode) {
  QStringList list;
  QSet<QString> seen;
  for (const QString& path : paths) {
    if (seen.contains(path)) continue;
    seen.insert(path);
    list.append(path);
  }
  if (selectionMode) {
    const QStringList given = list;
    for (const QString& path : given) {
      const QStringList parts = path.split(QLatin1Char('.'));
      // Adds each proper prefix: "A.B.C" yields "A" and "A.B", while the full path is in the set
      // already. Without these entries the ancestor rows would be rejected and the registers below
      // them would vanish too.
      for (int n = 1; n < parts.size(); ++n) {
        const QString prefix = parts.mid(0, n).join(QLatin1Char('.'));
        if (seen.contains(prefix)) continue;
        seen.insert(prefix);
        list.append(prefix);
      }
    }
  }
  m_selectionMode = selectionMode;
  m_paths = list;
  m_pathSet = seen;
  invalidate();
}

bool CRegisterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
  const QString path = index.data(ROLE_KEY_TEXT).toString();
  if (m_selectionMode) {
    // Fields pass without a lookup, so a field shows whenever its register does.
    if (index.data(ROLE_REG_ITEM_KIND).toInt() == REG_KIND_FIELD) return true;
    return m_pathSet.contains(path);
  }
  if (m_pathSet.contains(path)) return false;
  return CSortFilter::filterAcceptsRow(sourceRow, sourceParent);
}

bool CRegisterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (m_selectionMode && left.data(ROLE_REG_ITEM_KIND).toInt() == REG_KIND_REGISTER) {
    const QString l = left.data(Qt::DisplayRole).toString();
    const QString r = right.data(Qt::DisplayRole).toString();
    int a = -1, b = -1;
    for (int i = 0; i < m_paths.size(); ++i) {
      if (m_paths[i].endsWith(l))
        a = i;
      else if (m_paths[i].endsWith(r))
        b = i;
    }
    return b >= a;
  }
  return CSortFilter::lessThan(left, right);
}

QVariant CRegisterProxyModel::data(const QModelIndex& index, int role) const {
  if (m_selectionMode) {
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && index.column() == REG_COLUMN_VALUE) {
      const CRegisterItem* item = CRegistersDataModel::ItemOf(mapToSource(index));
      if (!item || (!item->IsRegister() && !item->IsField())) return QVariant();
    }
    if (role == ROLE_INACTIVE) return false;
  }
  if (role == Qt::BackgroundRole && index.isValid()) {
    const QModelIndex source = mapToSource(index);
    if (m_registers && m_registers->IsRowDataNeeded(source)) {
      // A persistent index follows its row if rows move before the queued call runs, and turns
      // invalid if the row is removed.
      const QPersistentModelIndex row(source);
      if (!m_pendingRows.contains(row)) m_pendingRows.append(row);
      if (!m_requestQueued) {
        m_requestQueued = true;
        auto* self = const_cast<CRegisterProxyModel*>(this);
        QMetaObject::invokeMethod(
            self, [self] { self->RequestPendingRows(); }, Qt::QueuedConnection);
      }
    }
    // The base would fetch the row at once.
    return QSortFilterProxyModel::data(index, role);
  }
  return CSortFilter::data(index, role);
}

void CRegisterProxyModel::RequestPendingRows() {
  m_requestQueued = false;
  // The list is emptied before the requests go out, so rows painted in answer to them gather in a
  // fresh list under a new queued call.
  const QList<QPersistentModelIndex> rows = std::exchange(m_pendingRows, {});
  for (const QPersistentModelIndex& row : rows) {
    // Still wanted: a reset or a scroll since may have made the row moot.
    if (row.isValid() && m_registers->IsRowDataNeeded(row)) m_registers->RequestRowData(row);
  }
}

bool CRegisterProxyModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only value edits are refused; other roles still reach the base.
  if (m_selectionMode && role == Qt::EditRole) return false;
  return CSortFilter::setData(index, value, role);
}
