// The model behind the vector-catch view of the break and tracepoints window: one row per exception vector
// the core support plug-in can catch, with a check box that arms it. Names, descriptions and the catch mask
// are the plug-in's, asked for whenever a row is drawn; the model keeps only the number of rows. A click runs
// the command that sets the mask, and the mask reaches the target through a probe-thread job. GUI thread
// only.
#pragma once

#include <QPointer>

#include "core/core_plugin_api.h"
#include "ui/framework/table_model.h"

class QAbstractItemView;

class CVectorCatchDataModel : public CTableModel {
 public:
  CVectorCatchDataModel();

  // Posts the mask to the probe thread, then takes the plug-in's number of entries as the row count.
  void WriteVectorCatch(U32 mask);
  // The plug-in's number of entries becomes the row count: a changed count resets the model, an unchanged
  // one announces a change of every row's data.
  void RefreshRowCount();
  // The view whose current row and focus decide the row colours.
  void SetView(QAbstractItemView* view) { m_colorView = view; }

  // The plug-in's number of entries; 0 without the query or for a negative answer.
  static int QueryCount();
  // The plug-in's entry, zeroed first; false without the query.
  static bool QueryEntry(int row, CORE_VECTOR_CATCH_INFO* info);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 private:
  QColor GetRowColor(int row, bool background) const;

  int m_rowCount = 0;
  QPointer<QAbstractItemView> m_colorView;
};
