#include "ui/widgets/item_delegate.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/framework/table_model.h"
#include "ui/framework/theme.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/ui_util.h"

CItemDelegate::CItemDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), m_view(view) {}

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

bool CItemDelegate::IsMemberLimitRow(const QModelIndex& index) const {
  if (!index.isValid() || !index.parent().isValid()) return false;
  QModelIndex source = index;
  for (auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()); proxy;
       proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
    source = proxy->mapToSource(source);
  auto* model = const_cast<CTableModel*>(dynamic_cast<const CTableModel*>(source.model()));
  if (!model || !model->HasMemberDisplayLimit()) return false;
  const SYS_VAR_INFO* limit = SysVar_GetInfo(PREF_MAX_SYMBOL_MEMBERS);
  return limit && index.row() == SysVar_GetValue(limit);
}

QWidget* CItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    auto* self = const_cast<CItemDelegate*>(this);
    connect(line, &QLineEdit::textChanged, self, &CItemDelegate::editorTextChanged);
  }
  m_openEditor = editor;
  m_editorOpen = editor != nullptr;
  return editor;
}

void CItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  if (editor == m_openEditor) {
    m_openEditor = nullptr;
    m_editorOpen = false;
  }
  QStyledItemDelegate::destroyEditor(editor, index);
}

QMenu* CItemDelegate::CreateEditorContextMenu() const {
  auto* line = qobject_cast<QLineEdit*>(m_openEditor.data());
  if (!line) return nullptr;
  QMenu* menu = line->createStandardContextMenu();
  const QList<QAction*> standard = menu->actions();
  QAction* first = standard.isEmpty() ? nullptr : standard.first();
  menu->insertActions(first, m_menuBefore);
  menu->addActions(m_menuAfter);
  return menu;
}

bool CItemDelegate::ShowEditorContextMenu(const QPoint& pos) {
  QMenu* menu = CreateEditorContextMenu();
  if (!menu) return false;
  menu->exec(m_openEditor->mapToGlobal(pos));
  delete menu;
  return true;
}

void CItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const QRect r = option.rect;
  const QColor grid = m_lineColor.isValid() ? m_lineColor : Util_GetThemeColor(COLOR_TABLE_GRID_LINES);
  painter->save();
  if (m_horizontalGrid) {
    painter->setPen(QPen(grid, 1));
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    if (m_lineColor.isValid()) painter->drawLine(r.left(), r.top(), r.right(), r.top());
  }
  if (m_verticalGrid) {
    painter->setPen(QPen(m_lineColor.isValid() ? m_lineColor.lighter(210) : grid, 1));
    painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
  }
  // The drop marker: a two-pixel line along the top of the top-level row a drag would insert above.
  if (auto* tree = qobject_cast<const CTreeView*>(m_view);
      tree && !index.parent().isValid() && index.row() == tree->GetDropMarkerRow()) {
    painter->setPen(QPen(Util_GetTextColor(true), 2));
    painter->drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
  }
  painter->restore();
}
