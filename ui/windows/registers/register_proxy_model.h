// The proxy between a register model and its view. In filter mode (the register windows) it hides whole
// groups, register groups, peripheral groups and peripherals by their item paths; in selection mode it
// shows only the listed registers (with their ancestors and fields), in the order of the list, and no
// values on the rows above them. It also fetches a row's value when the row is first painted. GUI thread.
#pragma once

#include <QPersistentModelIndex>
#include <QSet>
#include <QStringList>
#include <QTreeView>

#include "ui/framework/sort_filter_proxy.h"

class CRegistersDataModel;

class CRegisterProxyModel : public CSortFilter {
  Q_OBJECT
 public:
  CRegisterProxyModel(QTreeView* view, CRegistersDataModel* source);

  // Takes the paths (duplicates dropped, first kept). In selection mode the ancestors of every path are
  // added to the list. The view re-filters at once.
  void SetFilteredItems(const QStringList& paths, bool selectionMode);
  const QStringList& GetFilteredItems() const { return m_paths; }
  bool IsSelectionMode() const { return m_selectionMode; }
  CRegistersDataModel* GetRegisterModel() const { return m_registers; }

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  // The rows whose values painting asked for, fetched from the event loop: the device data cache may
  // answer at once, and a model that changes while the view paints confuses the view.
  void RequestPendingRows();

  CRegistersDataModel* m_registers;
  QStringList m_paths;
  QSet<QString> m_pathSet;
  bool m_selectionMode = false;
  mutable QList<QPersistentModelIndex> m_pendingRows;
  mutable bool m_requestQueued = false;
};
