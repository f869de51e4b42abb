// The sample table of the power and data sampling windows: one row per record held in a sample ring, the
// columns and their texts given by the window that owns the ring. The table widget paints and exports the
// rows straight from it. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>

#include "foundation/types.h"

class CSamplingTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using RowCountFunc = std::function<U64()>;
  using HeadersFunc = std::function<QStringList()>;
  using CellFunc = std::function<QString(U64 row, int column)>;

  CSamplingTableModel(RowCountFunc rows, HeadersFunc headers, CellFunc cell, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The ring or the columns changed: views read everything again.
  void Refresh();

 private:
  RowCountFunc m_rows;
  HeadersFunc m_headers;
  CellFunc m_cell;
  QStringList m_columnTitles;
};
