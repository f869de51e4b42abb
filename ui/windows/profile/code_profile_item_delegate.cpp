// The code profile window's cell painter.
#include "ui/windows/profile/code_profile_item_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <cmath>

#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/disassembly/disassembly_window.h"

namespace {

// Paints a profile cell in layers, with drawDisplay as the entry. It finds the row under the text
// rectangle, classifies it by the text colour the model gave it, lets DrawBars lay down the bars
// and then puts the text on top. Source lines go on to DrawSourceLineText, instructions to the
// disassembly window's text painter and other rows to the base class. The view pointer is the one
// state kept between paints; when it is null, lookups give an invalid index and the application
// style is used.
constexpr int kRoleNodeAddress = 53;
// The model's code declares the same two role numbers, so a change here must be made there too, or
// data() would not recognise the request.
constexpr int kRoleBarValue = 61;

// The model marks the name cells of source lines and instructions by their text colours.
bool IsSourceLineMarker(const QColor& c) {
  return c.red() == 0 && c.green() == 0 && c.blue() == 1 && c.alpha() == 255;
}
// Must be computed exactly as the model computes the foreground of an instruction's name cell,
// since drawDisplay compares the two for equality. Working it out at each call keeps both in step
// when the theme changes.
QColor InstMarker() { return Util_ShiftColor(Util_GetTextColor(true), 80); }

QColor BackgroundOf(const QModelIndex& index) {
  const QVariant v = index.data(Qt::BackgroundRole);
  if (v.typeId() == QMetaType::QBrush) return v.value<QBrush>().color();
  return v.value<QColor>();
}

}  // namespace

CCodeProfileItemDelegate::CCodeProfileItemDelegate(QAbstractItemView* view)
    : CItemDelegate(view), m_profileView(view) {}

// The main fraction sits in bits 32 to 47 and the secondary one in bits 0 to 15. With 2500 in the
// upper half and 5000 in the lower, the results are 0.25 and 0.5.
void CCodeProfileItemDelegate::SplitBarValue(U64 value, float* main, float* secondary) {
  *main = static_cast<float>((value >> 32) & 0xFFFF) / 10000.0f;
  *secondary = static_cast<float>(value & 0xFFFF) / 10000.0f;
}

QRect CCodeProfileItemDelegate::BarArea(const QRect& cell, const QRect& text, int indicatorWidth) {
  QRect area = cell.translated(1, 0);
  // Moving the left edge leaves the right one in place. A cell from x 0 to 99 with text at 20 and
  // an indicator 16 wide gives an area from 17 to 100.
  if (text.left() > area.left()) area.setLeft(area.left() + indicatorWidth);
  return area;
}

QColor CCodeProfileItemDelegate::MainBarColor(float fraction) {
  QColor color = Util_GetThemeColor(COLOR_PROGRESS_BAR_PROGRESS);
  color.setAlpha(255);
  // A float next to 1 differs by far more than this tolerance, so only an exact 1, which is a
  // packed 10000, counts as full. Saturation 80 then becomes 200, and 120 is capped at 255.
  if (std::fabs(fraction - 1.0) < 1e-15) {
    int h, s, v;
    color.getHsv(&h, &s, &v);
    color = QColor::fromHsv(h, std::min(255, static_cast<int>(s * 2.5)), v, 255);
  }
  return color;
}

void CCodeProfileItemDelegate::DrawBars(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QRect& rect, const QModelIndex& index) const {
  const QVariant value = index.data(kRoleBarValue);
  // Columns without bars and the current row have no bar value, and their background stays as it
  // was.
  if (!value.isValid()) return;
  float main = 0, secondary = 0;
  SplitBarValue(value.toULongLong(), &main, &secondary);
  const QStyle* style = m_profileView ? m_profileView->style() : QApplication::style();
  const QRect area = BarArea(option.rect, rect, style->pixelMetric(QStyle::PM_IndicatorWidth));
  if (area.width() <= 0) return;
  painter->fillRect(area, Util_GetBaseColor());
  const float width = static_cast<float>(area.width());
  // g is where the main bar ends and h where the secondary one does, both exclusive. In an area
  // 200 wide at x 10, fractions 0.25 and 0.25 give g 60 and h 110, so the bars cover 10 to 59 and
  // 60 to 109.
  const int g = area.left() + static_cast<int>(width * main);
  const int h = area.left() + static_cast<int>(width * (main + secondary));
  if (g > area.left())
    painter->fillRect(QRect(QPoint(area.left(), area.top()), QPoint(g - 1, area.bottom())),
                      MainBarColor(main));
  if (h > g)
    painter->fillRect(QRect(QPoint(g, area.top()), QPoint(h - 1, area.bottom())),
                      Util_GetThemeColor(COLOR_EXEC_PROFILE_BAD_INSTR).lighter(170));
}

void CCodeProfileItemDelegate::DrawSourceLineText(QPainter* painter, const QStyleOptionViewItem& option,
                                                  const QRect& rect, const QString& text,
                                                  bool selected) const {
  CItemDelegate::drawDisplay(painter, option, rect, text);
  if (selected || App_GetSysVarValue(PREF_CP_SHOW_LINE_NUMBERS, 0) == 0) return;
  // Searching the first ten characters alone keeps a colon further along in the source text from
  // being taken for the end of a line number.
  const int colon = text.left(10).indexOf(QLatin1Char(':'));
  if (colon < 0) return;
  const QString prefix = text.left(colon + 1);
  const int w = QFontMetrics(option.font).horizontalAdvance(prefix);
  const QModelIndex under = m_profileView ? m_profileView->indexAt(rect.topLeft()) : QModelIndex();
  QColor background = BackgroundOf(under);
  if (!background.isValid()) background = option.palette.color(QPalette::Base);
  painter->fillRect(QRect(rect.left() + 4, rect.top(), w, rect.height()), background);
  painter->save();
  painter->setPen(Util_ShiftColor(Util_GetTextColor(true), 120));
  painter->setFont(option.font);
  // Over the prefix the base drew: it starts after the text margin, as the base places text.
  QRect target = rect;
  int alignment = Qt::AlignLeft | Qt::AlignVCenter;
  if (option.displayAlignment & Qt::AlignRight) {
    target.setRight(target.right() - kTextMargin);
    alignment = Qt::AlignRight | Qt::AlignVCenter;
  } else {
    target.setLeft(target.left() + kTextMargin);
  }
  const QStyle* style = m_profileView ? m_profileView->style() : QApplication::style();
  style->drawItemText(painter, target, alignment, option.palette, true, prefix, QPalette::NoRole);
  painter->restore();
}

void CCodeProfileItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QRect& rect, const QString& text) const {
  const QModelIndex index = m_profileView ? m_profileView->indexAt(rect.topLeft()) : QModelIndex();
  const QColor selection = Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT);
  const bool selected = index.isValid() && BackgroundOf(index) == selection;
  const QColor textColor = option.palette.color(QPalette::Text);
  if (IsSourceLineMarker(textColor)) {
    DrawBars(painter, option, rect, index);
    DrawSourceLineText(painter, option, rect, text, selected);
    return;
  }
  if (textColor != InstMarker()) {
    DrawBars(painter, option, rect, index);
    CItemDelegate::drawDisplay(painter, option, rect, text);
    return;
  }
  DrawBars(painter, option, rect, index);
  const U64 address = index.data(kRoleNodeAddress).toULongLong();
  QRect target = rect;
  target.setRight(rect.left() + 1999);
  painter->save();
  painter->setFont(option.font);
  bool plain = App_GetSysVarValue(PREF_CP_HIGHLIGHT_ASM, 0) == 0;
  if (selected) {
    painter->setPen(Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT));
    plain = true;
  } else {
    painter->setPen(textColor);
  }
  // The painter is the disassembly window's; it must exist although the user never opened it.
  if (!CDisassemblyWindow::Exists()) CDisassemblyWindow::GetInstance(nullptr);
  CDisassemblyWindow::DrawInstText(painter, target, address, plain,
                                   App_GetSysVarValue(PREF_CP_SHOW_ENCODINGS, 0) != 0, 0, 0);
  painter->restore();
}
