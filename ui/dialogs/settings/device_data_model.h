// The device selection's table: the flat model over a device index and the sort and filter proxy that
// reads its filters from the table's filter header. GUI thread only.
#pragma once

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <QVector>

#include "ui/dialogs/settings/device_table.h"

class UtilFilterHeader;

class CDeviceDataModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum { COL_MANUFACTURER = 0, COL_DEVICE = 1, COL_CORE = 2, COL_NUM_CORES = 3, COL_FLASH_SIZE = 4 };

  CDeviceDataModel(CDeviceIndex* index, QObject* parent);

  // Empties the rows and the device index.
  void Clear();
  void SetRows(const QVector<int>& rows);
  const QVector<int>& GetRows() const { return m_rows; }

  QString GetDeviceName(int tableIndex) const;
  QString GetManufacturer(int tableIndex) const;
  int GetCoreId(int tableIndex) const;
  QString GetFlashSizeText(int tableIndex) const;
  QString GetCoreName(U32 coreId) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  CDeviceIndex* m_index;
  QVector<int> m_rows;
};

class CDeviceDataProxyModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  CDeviceDataProxyModel(UtilFilterHeader* header, QObject* parent);

  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int GetSortColumn() const { return m_sortColumn; }
  int GetPrevSortColumn() const { return m_prevColumn; }
  Qt::SortOrder GetPrevSortOrder() const { return m_prevOrder; }

  // Whether a cell passes a filter text; a combo-box filter matches whole texts.
  static bool CellPasses(const QString& cell, const QString& filter, bool combo);

 signals:
  // After the filters were applied again; the dialog scrolls to its current device.
  void FiltersApplied();

 public slots:
  void OnColFilterChanged();

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  int Compare(const QModelIndex& left, const QModelIndex& right) const;
  void ReadFilters();

  UtilFilterHeader* m_header;
  int m_sortColumn = 0;
  Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
  int m_prevColumn = 0;
  Qt::SortOrder m_prevOrder = Qt::AscendingOrder;
  // The editors' texts as last read, so that a keystroke reads the editors once, not once per row.
  QVector<QString> m_filters;
  QVector<bool> m_comboFilters;
};
