#include "ui/widgets/item_delegate.h"

#include <QAbstractItemView>

CItemDelegate::CItemDelegate(QAbstractItemView* view) : QStyledItemDelegate(view) {}

I64 CItemDelegate::MakeMatchKey(U32 rowId, int column) {
  // Unsigned arithmetic wraps without undefined behaviour; the result is then read as signed.
  const U32 key = rowId * 31u + 22103u + static_cast<U32>(column);
  return static_cast<I64>(static_cast<I32>(key));
}

bool CItemDelegate::FindMatch(I64 key, ITEM_MATCH* match) const {
  const auto it = m_matches.constFind(key);
  if (it == m_matches.constEnd()) return false;
  if (match) *match = it.value();
  return true;
}
