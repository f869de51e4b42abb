/*
 * Shows records as a Qt table through three callbacks: the row count and the cell texts are asked
 * for on each request, while the column titles are kept in m_columnTitles. A change of the ring or
 * the columns therefore needs Refresh, which fetches the titles again inside a model reset.
 */
#include "ui/windows/timeline/sampling_table_model.h"

#include <algorithm>
#include <limits>

CSamplingTableModel::CSamplingTableModel(RowCountFunc rows, HeadersFunc headers, CellFunc cell,
                                         QObject* parent)
    : QAbstractTableModel(parent),
      m_rows(std::move(rows)),
      m_headers(std::move(headers)),
      m_cell(std::move(cell)) {
  // Called at once, so whatever the headers callback uses must exist before the model.
  m_columnTitles = m_headers();
}

int CSamplingTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Item views count rows in int; a ring holding more shows its oldest records only.
  return static_cast<int>(std::min<U64>(m_rows(), static_cast<U64>(std::numeric_limits<int>::max())));
}

int CSamplingTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columnTitles.size());
}

QVariant CSamplingTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
  return m_cell(static_cast<U64>(index.row()), index.column());
}

QVariant CSamplingTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  // A section out of range yields an empty string.
  return m_columnTitles.value(section);
}

void CSamplingTableModel::Refresh() {
  beginResetModel();
  m_columnTitles = m_headers();
  endResetModel();
}
