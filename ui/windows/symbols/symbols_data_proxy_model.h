// The sort/filter proxy of the symbol windows: hides C++ member functions on request, cuts long member
// lists at the member display limit, and stops filter evaluation at the structure depth limit and at
// recursive types. Sorting is the base's comparator for symbol models. GUI thread only.
#pragma once

#include "ui/framework/sort_filter_proxy.h"

class CSymbolsDataProxyModel : public CSortFilter {
  Q_OBJECT
 public:
  CSymbolsDataProxyModel(QTreeView* view, CTableModel* source);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  void EvaluateRowFilter(const QModelIndex& sourceIndex, int depth) override;
};
