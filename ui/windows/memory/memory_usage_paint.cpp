// The memory usage window's painting: lanes of region boxes with names and address texts, nested regions
// on top of the regions that hold them, runs of tiny regions as one counted box, the selection frame and
// the rubber band. Painting changes no layout or view state.
#include <QPainter>
#include <QPixmap>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/memory/memory_usage_window.h"

namespace {

// Each list gets its own fill, so a nested box stands out from the one it is painted on. A list
// other than the three named falls back to the plain base colour of the canvas.
QColor RegionColor(U32 list) {
  switch (list) {
    case REGION_TYPE_SEGMENT:
      return QColor::fromRgba(0xFFF2F2F7);
    case REGION_TYPE_SECTION:
      return Util_GetAlternateBaseColor(0);
    case REGION_TYPE_SYMBOL:
      return QColor::fromRgba(0xFFFFFDF7);
    default:
      return Util_GetBaseColor();
  }
}

QColor FrameColor() { return Util_ShiftColor(Util_ShiftColor(Util_GetTextColor(true), 30), 150); }
QColor RunFrameColor() { return Util_ShiftColor(Util_ShiftColor(Util_GetTextColor(true), 30), 180); }
QColor AddressColor() { return Util_ShiftColor(Util_GetTextColor(true), 30); }

// A fully transparent colour turns the outline off altogether, and the width is then ignored.
void SetPenColor(QPainter& p, const QColor& color, qreal width = 1) {
  if (color == QColor(Qt::transparent))
    p.setPen(Qt::NoPen);
  else
    p.setPen(QPen(color, width));
}

// Symbols read from the left; segments and sections are centred.
Qt::Alignment Alignment(U32 list) {
  return list == REGION_TYPE_SYMBOL ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
}

// Pixel size for a label in a box of that height. From one line upwards the line height itself is
// returned, which SetLabelFont takes as "keep the font's own size". Below that it is 80 percent of
// the box: with a line of 16, a box of 10 gives 8. A box of 1 would give 0, so the result is held
// at 1.
int LabelSize(double height, U32 lineHeight) {
  if (height >= lineHeight) return static_cast<int>(lineHeight);
  return std::max(1, static_cast<int>(0.8 * height));
}

}  // namespace

// Paints back to front: region boxes lane by lane, then the selection frame, then the rubber band,
// so the later ones stay visible. Returns false for a widget other than the canvas, with nothing
// painted.
bool CMemoryUsageWindow::OnPaint(QWidget* widget) {
  if (widget != m_ui.canvasWidget) return false;
  QPainter p(widget);
  p.fillRect(widget->rect(), Util_GetBaseColor());
  for (U32 lane = 0; lane < m_layout.LaneCount; ++lane)
    for (const MEMUSAGE_ITEM& item : m_layout.Items[m_layout.LaneLists[lane]]) PaintItem(p, item);
  PaintSelection(p);
  if (!m_bandAnchor.isNull() && !m_bandCorner.isNull()) {
    QRectF area = m_layout.DrawArea;
    // One pixel less, because an outline one pixel wide reaches a pixel beyond the rectangle's
    // width and would lose its right edge at the border.
    area.setWidth(area.width() - 1);
    const QRectF band = m_layout.Forward.mapRect(QRectF(m_bandAnchor, m_bandCorner).normalized()) & area;
    // Right after a press both band corners are equal, so nothing shows until the drag has moved
    // the second one.
    if (band.width() > 0 && band.height() > 0) {
      QColor fill(Qt::gray);
      fill.setAlpha(80);
      p.setBrush(fill);
      SetPenColor(p, Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT));
      p.drawRect(band);
    }
  }
  return true;
}

void CMemoryUsageWindow::PaintItem(QPainter& p, const MEMUSAGE_ITEM& item) {
  if (!item.Valid) return;
  if (item.SizeClass == 0) return PaintNestedRegions(p, item, false);
  // A tiny item that holds a single region is painted as that region with its name; a counted box
  // is kept for real runs.
  if (item.SizeClass == 1 || item.First.ListIndex == item.Last.ListIndex)
    return PaintNestedRegions(p, item, true);
  const QRectF r = m_layout.ItemRect(item, true);
  p.setBrush(RegionColor(item.First.Type));
  SetPenColor(p, RunFrameColor());
  p.drawRect(r);
  SetLabelFont(p, LabelSize(r.height(), m_layout.LineHeight));
  PaintItemCount(p, item, r);
}

void CMemoryUsageWindow::PaintItemCount(QPainter& p, const MEMUSAGE_ITEM& item, const QRectF& rect) {
  SetPenColor(p, AddressColor());
  const double digit = m_layout.DigitWidth;
  const QRectF text(rect.x() + digit, rect.y(), rect.width() - digit, rect.height());
  // Both ends count: list indexes 4 to 9 give "6 regions".
  const U32 n = item.Last.ListIndex - item.First.ListIndex + 1;
  p.drawText(text, QString::number(n) + QStringLiteral(" regions"), QTextOption(Alignment(item.First.Type)));
}

// Paints a top-level region and what it holds, one nesting level after the other from 0 to the
// deepest, so that inner boxes land on top of outer ones. Reversing the levels would hide the
// nested regions.
void CMemoryUsageWindow::PaintNestedRegions(QPainter& p, const MEMUSAGE_ITEM& item, bool scaled) {
  const MEMMAP_REGION& r0 = item.First;
  const U8 deepest = MemMap_GetMaxLane(r0.Type);
  std::vector<U32> indexes(100);
  for (int level = 0; level <= deepest; ++level) {
    int n = MemMap_FindLaneRegions(r0.Type, r0.ListIndex, static_cast<U8>(level), 100, indexes.data());
    // A result of 100 or more may mean that the buffer was too small, so it grows to the returned
    // number and the search runs again. The loop below also stops at the buffer's size, so a
    // changed second result can't read past it.
    if (n >= 100) {
      indexes.resize(static_cast<size_t>(n));
      n = MemMap_FindLaneRegions(r0.Type, r0.ListIndex, static_cast<U8>(level), n, indexes.data());
    }
    for (int i = 0; i < n && i < static_cast<int>(indexes.size()); ++i) {
      MEMMAP_REGION r;
      if (MemMap_GetRegion(r0.Type, indexes[static_cast<size_t>(i)], &r) != 0) continue;
      if (scaled)
        PaintRegionScaled(p, r);
      else
        PaintRegion(p, r);
    }
  }
}

void CMemoryUsageWindow::PaintRegion(QPainter& p, const MEMMAP_REGION& r) {
  // The box is not clipped to the view here. A region that runs out of the view keeps its real
  // edges outside it, while its texts are placed in the clipped rectangle from LabelRect.
  const QRectF pixels = m_layout.Forward.mapRect(m_layout.RegionRect(&r));
  p.setBrush(RegionColor(r.Type));
  SetPenColor(p, FrameColor());
  p.drawRect(pixels);
  SetLabelFont(p, LabelSize(pixels.height(), m_layout.LineHeight));
  // The addresses need more than five lines of height: with a line of 16, a box above 80 pixels.
  if (pixels.height() > 5.0 * m_layout.LineHeight) PaintRegionAddresses(p, r);
  PaintRegionName(p, r);
}

bool CMemoryUsageWindow::IsTopCut(const MEMMAP_REGION& r) const {
  return m_layout.Forward.mapRect(m_layout.RegionRect(&r)).top() < 0;
}

bool CMemoryUsageWindow::IsBottomCut(const MEMMAP_REGION& r) const {
  const QRect& d = m_layout.DrawArea;
  // The last pixel row is top + height - 1, and half a pixel of rounding is tolerated. With a top
  // of 14 and a height of 300 a region counts as cut once its bottom passes 314.5.
  return m_layout.Forward.mapRect(m_layout.RegionRect(&r)).bottom() - (d.top() + d.height() - 1) - 1 > 0.5;
}

// Moves the left edge of a label past the enclosing levels. The lane's pixel width is split evenly
// over its levels: 120 pixels with a deepest level of 2 make 40 per level, so a LaneSpan of 1
// indents by 40. The factor is 3 when painting into the tripled pixmap.
void CMemoryUsageWindow::IndentNested(const MEMMAP_REGION& r, QRectF& rect, double factor) const {
  if (r.LaneSpan == 0) return;
  const int lane = m_layout.LaneOf(r.Type);
  const double d =
      m_layout.LaneWidth(lane) / m_layout.XScale / (MemMap_GetMaxLane(r.Type) + 1.0) * r.LaneSpan * factor;
  rect.setLeft(rect.left() + d);
}

// The label area of a region: its visible part less one digit width on each side. Tall segments
// and sections also lose a strip above and below, half a line at an uncut edge. At a cut edge the
// strip is kBand less half a line: 6 pixels for a line of 16.
QRectF CMemoryUsageWindow::LabelRect(const MEMMAP_REGION& r, bool topCut, bool bottomCut) const {
  QRectF t = m_layout.RegionViewRect(&r, true);
  const double digit = m_layout.DigitWidth, line = m_layout.LineHeight;
  t = QRectF(t.x() + digit, t.y(), t.width() + 1 - 2 * digit, t.height());
  if (r.Type != REGION_TYPE_SYMBOL && t.height() > 4 * line) {
    double m = line / 2;
    if (topCut) {
      m = CMemoryUsageLayout::kBand - line / 2;
      const double s = m_layout.YScale;
      if (s > 0) {
        const double q = m_layout.View.height() / s;
        // The view's height in pixels is rarely whole; its fraction is added to the top margin.
        // The test above keeps a zero scale out of the division.
        m += q - std::floor(q);
      }
    }
    const double height =
        bottomCut ? t.height() + (line / 2 - CMemoryUsageLayout::kBand) - m : t.height() - line / 2 - m;
    t = QRectF(t.x(), t.y() + m, t.width(), height);
  }
  if (r.LaneSpan != 0 || r.Lane != 0) IndentNested(r, t, 1);
  return t;
}

void CMemoryUsageWindow::PaintRegionName(QPainter& p, const MEMMAP_REGION& r) {
  QRectF t = LabelRect(r, IsTopCut(r), IsBottomCut(r));
  if (CBreakpointWindow::Exists()) {
    const QVariant icon = CBreakpointWindow::GetInstance()->GetBreakpointIcon(r.Start, false);
    const QPixmap pixmap = icon.value<QPixmap>();
    if (icon.isValid() && !pixmap.isNull()) {
      // Divided by the pixel ratio, because the pixmap counts device pixels and the painter works
      // in logical ones.
      const double h = pixmap.height() / pixmap.devicePixelRatio(),
                   w = pixmap.width() / pixmap.devicePixelRatio();
      p.drawPixmap(QPointF(std::trunc(t.left()), std::trunc(t.center().y() - h / 2)), pixmap);
      // The name starts four pixels after the icon, so the two don't overlap.
      t.setLeft(t.left() + w + 4);
    }
  }
  SetPenColor(p, Util_GetTextColor(true));
  p.drawText(t, m_layout.RegionLabel(&r), QTextOption(Alignment(r.Type)));
}

void CMemoryUsageWindow::PaintRegionAddresses(QPainter& p, const MEMMAP_REGION& r) {
  if (r.Type == REGION_TYPE_SYMBOL) return;
  U64 low = 0, high = 0;
  m_layout.VisibleAddressRange(r, &low, &high);
  const QString lowText = m_layout.FormatAddress(low, m_layout.HexGroup);
  const QString highText = m_layout.FormatAddress(high, m_layout.HexGroup);
  const bool topCut = IsTopCut(r), bottomCut = IsBottomCut(r);
  const QRectF t = LabelRect(r, topCut, bottomCut);
  SetPenColor(p, AddressColor());
  // PaintRegion tested the whole box, this tests the visible part: a tall region of which only a
  // strip shows gets no addresses. Low goes to the bottom and high to the top because addresses
  // grow upwards.
  if (t.height() <= 4.0 * m_layout.LineHeight) return;
  p.drawText(t, lowText, QTextOption(Qt::AlignHCenter | Qt::AlignBottom));
  p.drawText(t, highText, QTextOption(Qt::AlignHCenter | Qt::AlignTop));
  if (topCut) PaintContinuationMark(p, true, t.right(), t.top());
  if (bottomCut) PaintContinuationMark(p, false, t.right(), t.bottom());
}

void CMemoryUsageWindow::PaintContinuationMark(QPainter& p, bool up, double x, double y) {
  const double shift = m_layout.LineHeight / 2.0;
  const double yy = up ? y + shift : y - shift;
  SetPenColor(p, Qt::darkGray);
  p.drawLine(QPointF(x, yy), QPointF(x + std::trunc(m_layout.DigitWidth - 1.0), yy));
}

void CMemoryUsageWindow::PaintRegionScaled(QPainter& p, const MEMMAP_REGION& r) {
  const QRectF pr = m_layout.RegionViewRect(&r, true);
  const int w = static_cast<int>(3 * pr.width()), h = static_cast<int>(3 * pr.height());
  // A box under a third of a pixel in either direction rounds to 0 here and is left out.
  if (h <= 0 || w <= 0) return;
  // Drawn three times as large and scaled down smoothly, so that small frames and names stay legible.
  QPixmap pixmap(w, h);
  pixmap.fill(Util_GetBaseColor());
  {
    // The inner block ends this painter before the pixmap is scaled; painting has to be finished
    // by then.
    QPainter q(&pixmap);
    q.setRenderHint(QPainter::Antialiasing);
    q.setBrush(RegionColor(r.Type));
    SetPenColor(q, FrameColor(), r.Type == REGION_TYPE_SYMBOL ? 2 : 5);
    q.drawRect(QRectF(0, 0, w, h));
    // A box 10 pixels high is 30 here and gets a 20 pixel font, about 7 after shrinking. A set
    // InheritedIndex halves that.
    const double size = r.InheritedIndex != 0 ? h * 0.698 / 2 : h * 0.698;
    SetLabelFont(q, static_cast<int>(size));
    SetPenColor(q, AddressColor());
    QRectF text(0, 0, w, h);
    if (r.Type == REGION_TYPE_SYMBOL) {
      text.setLeft(text.left() + 3.0 * m_layout.DigitWidth);
      IndentNested(r, text, 3);
    }
    q.drawText(text, m_layout.RegionLabel(&r), QTextOption(Alignment(r.Type)));
  }
  // The target size is in device pixels, so the picture is not enlarged again on a high-density
  // screen.
  const qreal ratio = m_ui.canvasWidget->devicePixelRatioF();
  QPixmap scaled =
      pixmap.scaled(QSize(static_cast<int>((pr.width() + 1) * ratio), static_cast<int>(pr.height() * ratio)),
                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(ratio);
  p.setRenderHint(QPainter::Antialiasing);
  p.drawPixmap(pr.topLeft(), scaled);
  // Switched off again because the same painter goes on to draw the other boxes and frames.
  p.setRenderHint(QPainter::Antialiasing, false);
}

void CMemoryUsageWindow::PaintSelection(QPainter& p) {
  if (!m_selection.Valid) return;
  const QRectF r = m_layout.ItemRect(m_selection, false);
  const QColor color = m_focused ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT)
                                 : palette().color(QPalette::Inactive, QPalette::Highlight).darker(200);
  SetPenColor(p, color, 2);
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
  // The pen goes back to width 1 with its colour kept, so the thick frame doesn't carry over to
  // later drawing.
  p.setPen(QPen(p.pen().color(), 1));
}

void CMemoryUsageWindow::SetLabelFont(QPainter& p, int size) {
  QFont font = m_layout.Metrics ? m_layout.Font : Util_GetFont(FONT_APP);
  font.setStyleStrategy(QFont::PreferAntialias);
  // A size equal to the line height leaves the font as it is; any other becomes a pixel size of at
  // least 1, which Qt requires.
  if (size != static_cast<int>(m_layout.LineHeight)) font.setPixelSize(std::max(1, size));
  p.setFont(font);
}
