/*
 * Decides which rows of the symbol tree stay in view: top-level rows go straight to the base
 * filter, child rows first pass the member limit and the function check, and the filter's descent
 * into children is cut by depth and by repeated handles.
 */
#include "ui/windows/symbols/symbols_data_proxy_model.h"

#include <QTreeView>

#include "debuginfo/elfw.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "ui/windows/symbols/symbols_data_model.h"

namespace {

bool IsFunctionNode(const CSymbol* node) {
  return node && (node->GetTypeKind() == CSYMBOL_KIND_FUNCTION ||
                  (node->GetHandle() != 0 && node->GetKind() == CSYMBOL_KIND_FUNCTION));
}

}  // namespace

CSymbolsDataProxyModel::CSymbolsDataProxyModel(QTreeView* view, CTableModel* source)
    : CSortFilter(view, source) {}

bool CSymbolsDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (sourceParent.isValid()) {
    const I64 limit = App_GetSysVarValue(PREF_MAX_SYMBOL_MEMBERS, 512);
    // The row equal to the limit still passes: limit 2 keeps rows 0, 1 and 2. A negative limit
    // cuts nothing.
    if (limit >= 0 && sourceRow > limit) return false;
    const CSymbol* parent = CSymbolsDataModel::NodeOf(sourceParent);
    if (parent && App_GetSysVarValue(PREF_HIDE_MEMBER_FUNCS, 0) != 0) {
      if (IsFunctionNode(parent)) return false;
      const QAbstractItemModel* model = sourceModel();
      if (IsFunctionNode(CSymbolsDataModel::NodeOf(model->index(sourceRow, 0, sourceParent)))) return false;
    }
  }
  return CSortFilter::filterAcceptsRow(sourceRow, sourceParent);
}

void CSymbolsDataProxyModel::EvaluateRowFilter(const QModelIndex& sourceIndex, int depth) {
  if (depth >= App_GetSysVarValue(PREF_MAX_STRUCT_DEPTH, 3)) return;
  const CSymbol* node = CSymbolsDataModel::NodeOf(sourceIndex);
  if (node && node->GetHandle() != 0) {
    // A node below an ancestor with the same handle is not evaluated further, so a type that leads
    // back to itself ends the descent. Handle 0 is left out of this comparison.
    for (QModelIndex up = sourceIndex.parent(); up.isValid(); up = up.parent()) {
      const CSymbol* above = CSymbolsDataModel::NodeOf(up);
      if (above && above->GetHandle() == node->GetHandle()) return;
    }
  }
  CSortFilter::EvaluateRowFilter(sourceIndex, depth);
}
