// The code profile window's cell painter: coverage and load bars behind the texts of the coverage and load
// columns, dimmed line-number prefixes of source lines, and instruction rows drawn as disassembly. It reads
// everything from the model and the theme at each paint. GUI thread only.
#pragma once

#include "ui/widgets/item_delegate.h"

class CCodeProfileItemDelegate : public CItemDelegate {
  Q_OBJECT
 public:
  explicit CCodeProfileItemDelegate(QAbstractItemView* view);

  // The bar value's two fractions (main, secondary), each 0 to 1; the value packs them times 10000.
  static void SplitBarValue(U64 value, float* main, float* secondary);
  // The area the bars fill in a cell: the cell moved one pixel right, and past the check box when the text
  // starts right of the cell's left edge.
  static QRect BarArea(const QRect& cell, const QRect& text, int indicatorWidth);
  // The colour of a main bar of the fraction; a full bar is more saturated.
  static QColor MainBarColor(float fraction);

  void DrawSourceLineText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                          const QString& text, bool selected) const;
  void DrawBars(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                const QModelIndex& index) const;

 protected:
  void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                   const QString& text) const override;

 private:
  QAbstractItemView* m_profileView;
};
