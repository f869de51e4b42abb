/*
 * Draws the cells of an item view and runs their line editors. paint passes an adjusted option to
 * QItemDelegate::paint, which calls back into drawCheck, drawDecoration and drawDisplay, and then
 * draws the grid, the drop marker and the limit line on top. drawDisplay learns its cell from
 * m_paintIndex and takes the coloured ranges from m_matches, whose keys come from the source row
 * id and source column, so a sorting or filtering proxy does not change them. createEditor records
 * the editor in m_openEditor, which the context menu works on until closeEditor or destroyEditor
 * clears it.
 */
#include "ui/widgets/item_delegate.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyle>

#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/src_tokenizer.h"

namespace {

// Role 58 also tells where a cell's check box sits: the item's value as the decoration position when
// painting, the column header's value 1 (right) when handling clicks.
constexpr int kCheckPositionRole = ROLE_HAS_DROP_DOWN;

// Unwraps stacked proxies one by one until the model is no proxy. An invalid index has no model,
// so the loop ends at once and returns it as it is.
QModelIndex ToSource(QModelIndex index) {
  for (auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()); proxy;
       proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
    index = proxy->mapToSource(index);
  return index;
}

// A colour role may hold a brush or a colour. The type id is compared as well because a QColor
// also converts to QBrush. No value gives an invalid colour, which callers test for.
QColor ColorOf(const QVariant& value) {
  if (!value.isValid()) return QColor();
  if (value.canConvert<QBrush>() && value.typeId() == QMetaType::QBrush) return value.value<QBrush>().color();
  return value.value<QColor>();
}

void DrawText(QPainter* painter, const QRect& rect, int alignment, const QPalette& palette,
              const QString& text, const QColor& color) {
  // With NoRole the style keeps the painter's pen, so the colour set here is the one used and the
  // palette's text colour is not.
  painter->setPen(color);
  QApplication::style()->drawItemText(painter, rect, alignment, palette, true, text, QPalette::NoRole);
}

}  // namespace

CItemDelegate::CItemDelegate(QAbstractItemView* view) : QItemDelegate(view), m_view(view) {
  connect(this, &QAbstractItemDelegate::closeEditor, this, &CItemDelegate::OnEditorClosed);
}

I64 CItemDelegate::MakeMatchKey(U32 rowId, int column) {
  // Unsigned arithmetic wraps without undefined behaviour; the result is then read as signed.
  const U32 key = rowId * 31u + 22103u + static_cast<U32>(column);
  // Going through I32 makes the upper half negative: row id 100000000, column 0 sums to 3100022103
  // and becomes -1194945193. Row id 2, column 3 simply gives 62 + 22103 + 3 = 22168.
  return static_cast<I64>(static_cast<I32>(key));
}

I64 CItemDelegate::CellKey(const QModelIndex& index) {
  const QModelIndex source = ToSource(index);
  return MakeMatchKey(source.data(ROLE_ROW_ID).toUInt(), source.column());
}

// Ranges add up over repeated calls for one cell; a caller that wants to replace them has to clear
// first.
void CItemDelegate::SetCellHighlights(const QModelIndex& index, const QList<ITEM_MATCH>& ranges) {
  if (!index.isValid()) return;
  const I64 key = CellKey(index);
  // A multi-map hands back the last inserted value first; inserting in reverse keeps the given order.
  for (qsizetype i = ranges.size() - 1; i >= 0; --i) m_matches.insert(key, ranges[i]);
}

QList<ITEM_MATCH> CItemDelegate::FindMatches(I64 key) const { return m_matches.values(key); }

QString CItemDelegate::MemberLimitText() {
  return QStringLiteral(" <member display limited by user preference>");
}

// The decoration width stands for the box's width: a cell 100 wide with a decoration of 16 shifts
// by 100 - 16 - 5 = 79.
int CItemDelegate::CheckBoxShift(const QStyleOptionViewItem& option, bool right) {
  return right ? option.rect.width() - option.decorationSize.width() - 5 : -5;
}

// Rows count from 0, so with a limit of 100 the children 0 to 99 are ordinary and row 100 is the
// limit line. The row compared is the view's, while the model asked is the source behind the
// proxies.
bool CItemDelegate::IsMemberLimitRow(const QModelIndex& index) const {
  if (!index.isValid() || !index.parent().isValid()) return false;
  const QModelIndex source = ToSource(index);
  auto* model = const_cast<CMemberLimitModel*>(dynamic_cast<const CMemberLimitModel*>(source.model()));
  if (!model || !model->HasMemberDisplayLimit()) return false;
  const SYS_VAR_INFO* limit = SysVar_GetInfo(PREF_MAX_SYMBOL_MEMBERS);
  return limit && index.row() == SysVar_GetValue(limit);
}

// ---- painting

void CItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  if (!m_view || !m_view->model()) return;
  QStyleOptionViewItem opt(option);
  opt.state &= ~QStyle::State_HasFocus;
  opt.showDecorationSelected = false;
  const int position = index.data(kCheckPositionRole).toInt();
  // A missing value reads as 0, which is Left; a number outside the four positions also falls back
  // to Left instead of being cast to an undefined one.
  opt.decorationPosition = position >= QStyleOptionViewItem::Left && position <= QStyleOptionViewItem::Bottom
                               ? static_cast<QStyleOptionViewItem::Position>(position)
                               : QStyleOptionViewItem::Left;
  opt.decorationAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
  // Set just for the base call, since drawDisplay gets no index. It is reset afterwards so that a
  // later call from elsewhere does not pick up a stale cell.
  m_paintIndex = index;
  QItemDelegate::paint(painter, opt, index);
  m_paintIndex = QModelIndex();

  // Moved up one pixel, so that a row's top line lies on the previous row's bottom line.
  const QRect r = option.rect.translated(0, -1);
  const QColor grid = Util_GetThemeColor(COLOR_TABLE_GRID_LINES);
  const bool memberLimit = IsMemberLimitRow(index);
  painter->save();
  painter->setBrush(Qt::NoBrush);
  // The limit row gets no column lines, as its text runs across the columns.
  if (m_verticalGrid && !memberLimit) {
    painter->setPen(QPen(m_lineColor.isValid() ? m_lineColor.lighter(210) : grid, 1));
    painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
  }
  if (m_horizontalGrid) {
    painter->setPen(QPen(m_lineColor.isValid() ? m_lineColor : grid, 1));
    painter->drawLine(r.left(), r.top(), r.right(), r.top());
    // The + 1 undoes the shift: a row at y 20 to 39 draws lines at 19 and 39, and the next row,
    // starting at 40, puts its top line on 39 again.
    painter->drawLine(r.left(), r.bottom() + 1, r.right(), r.bottom() + 1);
  }
  // The drop marker: a two-pixel line along the top of the top-level row a drag would insert above.
  if (auto* marking = dynamic_cast<const CDropMarkerView*>(m_view);
      marking && !index.parent().isValid() && index.row() == marking->GetDropMarkerRow()) {
    painter->setPen(QPen(QColor(0, 160, 0), 1));
    painter->drawLine(r.left(), r.top(), r.right(), r.top());
    painter->drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
  }
  // The limit line runs across the whole row; only the row's last visible cell draws it, so that no later
  // cell paints over it.
  if (memberLimit && r.right() >= m_view->viewport()->width() - 10) {
    QRect line = m_view->visualRect(index.siblingAtColumn(0));
    // Column 0 supplies the left edge and height; its own width would cut the text off at the
    // column's border.
    line.setWidth(9999);
    const QModelIndex current = m_view->currentIndex();
    const bool isCurrent =
        current.isValid() && current.row() == index.row() && current.parent() == index.parent();
    painter->setFont(option.font);
    DrawText(painter, line, Qt::AlignLeft | Qt::AlignVCenter, option.palette, MemberLimitText(),
             isCurrent ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT) : Util_GetTextColor(false));
  }
  painter->restore();
}

void CItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                const QString& text) const {
  // Outside paint the cell is looked up by position. If that fails too, the invalid index yields
  // no ranges, no background and no colouring, so plain text is drawn.
  const QModelIndex viewIndex = m_paintIndex.isValid() ? m_paintIndex
                                : m_view               ? m_view->indexAt(rect.topLeft())
                                                       : QModelIndex();
  // paint draws the limit text itself after the base painting, so the cell's own text must stay
  // out.
  if (IsMemberLimitRow(viewIndex)) return;
  const QList<ITEM_MATCH> ranges =
      viewIndex.isValid() && !m_matches.isEmpty() ? FindMatches(CellKey(viewIndex)) : QList<ITEM_MATCH>();
  const QColor background = ColorOf(viewIndex.data(Qt::BackgroundRole));
  // Selection is recognised by the background the model reports, not by State_Selected. Such a
  // cell gets one text colour, without syntax colours or ranges.
  const bool selected = background.isValid() && background == Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT);

  painter->save();
  painter->setFont(option.font);
  painter->setClipRect(rect, Qt::IntersectClip);
  const QFontMetrics fm(option.font);
  const bool right = option.displayAlignment & Qt::AlignRight;
  const int alignment = (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  // Where the text starts: coloured spans and ranges are placed from here, also in right-aligned cells.
  const int x0 =
      right ? rect.right() - kTextMargin - fm.horizontalAdvance(text) + 1 : rect.left() + kTextMargin;
  // Measures the text before the span to find its left edge. With 7-pixel characters and x0 at
  // 104, start 3 and length 5 give x 125 and width 35.
  auto spanRect = [&](int start, int length) {
    const int x = x0 + fm.horizontalAdvance(text.left(start));
    return QRect(x, rect.top(), fm.horizontalAdvance(text.mid(start, length)), rect.height());
  };

  const int mode = m_syntaxColoring && viewIndex.isValid() ? viewIndex.data(ROLE_SYNTAX_LANGUAGE).toInt() : 0;
  if (mode != 0 && !selected) {
    QList<SRC_SPAN> spans;
    QList<int> kinds;
    // The state starts at 0 for each cell and its end value is dropped, so nothing carries over
    // from one cell to the next.
    int state = 0;
    SrcTokenizer_TokenizeLine(mode, 0, text, &spans, &kinds, &state);
    // This branch draws nothing but spans, so characters outside them would be missing without
    // this step.
    SrcTokenizer_FillGaps(&spans, &kinds, static_cast<int>(text.size()));
    for (qsizetype i = 0; i < spans.size(); ++i)
      DrawText(painter, spanRect(spans[i].Start, spans[i].Length), Qt::AlignLeft | Qt::AlignVCenter,
               option.palette, text.mid(spans[i].Start, spans[i].Length), Util_GetTextTokenColor(kinds[i]));
  } else {
    // Uses the same margin as x0, so that ranges painted later land exactly on this text.
    const QRect textRect = right ? rect.adjusted(0, 0, -kTextMargin, 0) : rect.adjusted(kTextMargin, 0, 0, 0);
    // The base painting put the item's foreground colour into the palette: the value-change colours.
    DrawText(
        painter, textRect, alignment, option.palette, text,
        selected ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT) : option.palette.color(QPalette::Text));
  }
  if (!selected) {
    // A range behind an invalid colour would be filled black; the palette's base stands in.
    const QColor fill = background.isValid() ? background : option.palette.color(QPalette::Base);
    const int length = static_cast<int>(text.size());
    for (const ITEM_MATCH& m : ranges) {
      if (m.Pos < 0 || m.Len <= 0 || m.Pos >= length) continue;
      // Cuts a range at the text's end: position 7, length 8 in a text of 10 leaves 3. Subtracting
      // avoids the overflow that adding position and length could cause.
      const int len = qMin(m.Len, length - m.Pos);
      const QRect box = spanRect(m.Pos, len);
      // Wipes the characters already drawn there; otherwise the coloured ones would be painted
      // over them. Where ranges overlap, the later one in the list wins.
      painter->fillRect(box.adjusted(-1, 0, 0, 0), fill);
      DrawText(painter, box, Qt::AlignLeft | Qt::AlignVCenter, option.palette, text.mid(m.Pos, len),
               QColor::fromRgb(m.Color));
    }
  }
  painter->restore();
}

void CItemDelegate::drawDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                   const QPixmap& pixmap) const {
  QStyleOptionViewItem opt(option);
  // With the selected state the base would tint the icon.
  opt.state &= ~QStyle::State_Selected;
  opt.showDecorationSelected = false;
  QItemDelegate::drawDecoration(painter, opt, rect, pixmap);
}

void CItemDelegate::drawCheck(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                              Qt::CheckState state) const {
  QStyleOptionViewItem opt(option);
  // The check mark takes the text colour, not a value-change colour the item's foreground put there.
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
    opt.palette.setColor(QPalette::Text, Util_GetTextColor(true));
  const bool right = option.decorationPosition != QStyleOptionViewItem::Left;
  QItemDelegate::drawCheck(painter, opt, rect.translated(CheckBoxShift(option, right), 0), state);
}

bool CItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
  if (!model || !(index.flags() & Qt::ItemIsUserCheckable))
    return QItemDelegate::editorEvent(event, model, option, index);
  const bool right = model->headerData(index.column(), Qt::Horizontal, kCheckPositionRole).toInt() == 1;
  QStyleOptionViewItem opt(option);
  // The base looks for the box relative to the option's rectangle, so moving that by drawCheck's
  // shift makes clicks hit where the box is drawn.
  opt.rect.translate(CheckBoxShift(option, right), 0);
  return QItemDelegate::editorEvent(event, model, opt, index);
}

// ---- editors

QWidget* CItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  QWidget* editor = QItemDelegate::createEditor(parent, option, index);
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    auto* self = const_cast<CItemDelegate*>(this);
    // Stops the line edit from opening its standard menu by itself; the request arrives at
    // OnEditorContextMenuRequested instead.
    line->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(line, &QWidget::customContextMenuRequested, self, &CItemDelegate::OnEditorContextMenuRequested);
    connect(line, &QLineEdit::textChanged, self, &CItemDelegate::editorTextChanged);
  }
  m_openEditor = editor;
  m_editorOpen = editor != nullptr;
  return editor;
}

void CItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  // A different editor may have been opened meanwhile; destroying an older one must not clear its
  // record.
  if (editor == m_openEditor) {
    m_openEditor = nullptr;
    m_editorOpen = false;
  }
  QItemDelegate::destroyEditor(editor, index);
}

void CItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  if (!editor) return;
  // Covers the whole cell, where the base would leave room for the icon and check box.
  editor->setGeometry(m_view ? m_view->visualRect(index) : option.rect);
}

// The signal is the fallback for a menu that was not shown. Its editor argument is null when no
// line editor is open, so receivers have to expect that.
void CItemDelegate::OnEditorContextMenuRequested(const QPoint& pos) {
  if (!ShowEditorContextMenu(pos))
    emit editorContextMenuRequested(qobject_cast<QLineEdit*>(m_openEditor.data()), pos);
}

void CItemDelegate::OnEditorClosed(QWidget* editor) {
  // The QPointer turns null by itself when the widget is deleted, but m_editorOpen does not; the
  // second condition resets the flag in that case.
  if (editor == m_openEditor || !m_openEditor) {
    m_openEditor = nullptr;
    m_editorOpen = false;
  }
}

QMenu* CItemDelegate::CreateEditorContextMenu() const {
  auto* line = qobject_cast<QLineEdit*>(m_openEditor.data());
  if (!line) return nullptr;
  QMenu* menu = line->createStandardContextMenu();
  const QList<QAction*> standard = menu->actions();
  QAction* first = standard.isEmpty() ? nullptr : standard.first();
  // Without standard entries, first is null and insertActions appends. The menu does not take
  // ownership of the extra actions, so they outlive it and serve the next menu.
  menu->insertActions(first, m_menuBefore);
  menu->addActions(m_menuAfter);
  return menu;
}

// Returns true even if the menu has no entries and nothing is shown: the result tells whether a
// line editor was there. exec blocks until the menu closes.
bool CItemDelegate::ShowEditorContextMenu(const QPoint& pos) {
  QMenu* menu = CreateEditorContextMenu();
  if (!menu) return false;
  if (!menu->actions().isEmpty()) menu->exec(m_openEditor->mapToGlobal(pos));
  delete menu;
  return true;
}
