/*
 * Paints one pane of a time plot from the PLOT_VIEW it is given: background, ruler, grid lines,
 * vertical markers with label boxes, and the shaded offset or selection span. Each paint draws
 * these in a fixed order into a fresh image and then copies the image to the widget. Ruler, plot
 * and label positions derive from the digit width and font height that SetFont measures. Stacked
 * panes share the work: the lowest draws the ruler and the topmost the marker labels. The list of
 * placed label boxes and the context menu flag are shared by all painters, so painting belongs on
 * the GUI thread.
 */
#include "ui/windows/timeline/plot/plot_painter.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSplitterHandle>
#include <cmath>
#include <cstdlib>

#include "core/trace_timing.h"
#include "foundation/conversions.h"
#include "foundation/format.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

// Boxes of the labels placed in the latest DrawMarkers, which clears the list first. A new label
// that would overlap one of them is not drawn.
QList<QRect> g_placedBoxes;
// While set, IsHoverMarkerShown answers false in every pane.
bool g_contextMenuOpen = false;

// Cursor label bits of the preference: 1 cursor, 2 hover, 4 references.
I64 CursorLabelBits() {
  const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_TIMELINE_CURSOR_LABELS);
  // Without the preference all three bits are set, so no label is suppressed.
  return info ? SysVar_GetValue(info) : 7;
}

// A null item array counts as zero references, so loops bounded by this count never index it.
U64 TimeRefCount() { return ITraceTimeRefs.pItems ? ITraceTimeRefs.Count : 0; }
I64 TimeRef(U64 i) { return I64(ITraceTimeRefs.pItems[i]); }

// Both ends are inclusive: a time exactly on the left or right edge still gets its marker.
bool InViewport(const PLOT_VIEW& view, I64 t) { return t >= view.ViewportLeft && t <= view.ViewportRight; }

}  // namespace

CPlotPainter::CPlotPainter(QWidget* parent) : QFrame(parent) {
  // Every paint fills the whole widget (PaintBackground), so the widgets behind it never need repainting.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Asks for a repaint of the pane except where visible children that fill their own background
// cover it, so that those are not redrawn with each plot change. Children that are windows are not
// subtracted, because their geometry is in screen coordinates.
void CPlotPainter::UpdatePlot() {
  QRegion region(rect());
  for (QObject* child : children()) {
    const auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isWindow() && w->isVisible() && w->autoFillBackground()) region -= w->geometry();
  }
  update(region);
}

CPlotPainter::~CPlotPainter() = default;

// Call this rather than setFont alone: the ruler and plot rectangles and the left margin are
// computed from the two sizes measured here.
void CPlotPainter::SetFont(const QFont& font) {
  setFont(font);
  const QFontMetrics metrics(font);
  DigitWidth = metrics.horizontalAdvance(QLatin1Char('0'));
  FontHeight = metrics.height();
  update();
}

// The view is kept by pointer and read again at each paint, so it must stay alive until it is
// replaced. With null, just the background is painted. No repaint is requested here.
void CPlotPainter::SetView(PLOT_VIEW* view) { m_pView = view; }

void CPlotPainter::SetContextMenuOpen(bool open) { g_contextMenuOpen = open; }

QRect CPlotPainter::GetRulerRect() const {
  return Plot_GetRulerRect(width(), height(), FontHeight, m_pView && m_pView->HasPaneBelow);
}

QRect CPlotPainter::GetPlotRect() const {
  return Plot_GetPlotRect(width(), height(), FontHeight, DigitWidth, m_pView && m_pView->HasPaneBelow);
}

QPointF CPlotPainter::MapToPixel(double time, double value) const {
  if (!m_pView) return QPointF();
  return Plot_MapToPixel(*m_pView, GetPlotRect(), DigitWidth, time, value);
}

// The hover marker shows in each pane while the mouse is over any one of them, so a hidden marker
// does not mean the mouse is outside this pane alone. It is hidden without data, while the cursor
// is dragged, while a context menu is open and when the mouse time lies outside the viewport.
bool CPlotPainter::IsHoverMarkerShown() const {
  if (!m_pView || m_pView->DataWidth == 0 || m_pView->CursorDrag || g_contextMenuOpen) return false;
  if (!InViewport(*m_pView, m_pView->MouseTime)) return false;
  // The toolkit tracks which widget the mouse is over: no question to the display server for this pane.
  if (underMouse()) return true;
  // The search starts at the grandparent, to reach sibling panes and the handles between them, or
  // at the window when there is no grandparent. With no child at that point childAt gives null,
  // both casts fail and the marker stays hidden.
  QWidget* top = parentWidget() && parentWidget()->parentWidget() ? parentWidget()->parentWidget() : window();
  QWidget* under = top->childAt(top->mapFromGlobal(QCursor::pos()));
  return qobject_cast<CPlotPainter*>(under) || qobject_cast<QSplitterHandle*>(under);
}

void CPlotPainter::UpdateCursorShape() {
  // The shape shows only over this pane; a paint while the mouse is elsewhere need not ask where it is.
  if (!m_pView || !underMouse()) return;
  const PLOT_VIEW& view = *m_pView;
  const int mouseX = mapFromGlobal(QCursor::pos()).x();
  const bool nearMark = std::abs(mouseX - view.MarkX) <= 3;
  const bool nearCursor = std::abs(mouseX - view.CursorX) <= 3;
  // The split shape marks what can be dragged: the mark in offset mode, otherwise the cursor, and
  // that only while PinPercent is -1. CursorDrag keeps the shape when the mouse runs more than 3
  // pixels ahead of the line during a drag.
  const bool split = view.OffsetMode ? (nearMark || view.CursorDrag)
                                     : (view.PinPercent == -1 && (nearCursor || view.CursorDrag));
  const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
  if (buttons == Qt::NoButton) {
    // With a button other than the left one held, or with Shift and the left button away from the
    // line, no branch sets a shape and the last one stays.
    setCursor(split ? Qt::SplitHCursor : Qt::ArrowCursor);
  } else if (buttons & Qt::LeftButton) {
    if (split)
      setCursor(Qt::SplitHCursor);
    else if (!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier))
      setCursor(Qt::ClosedHandCursor);
  }
}

QColor CPlotPainter::BackgroundColor() const {
  return hasFocus() ? QColor::fromRgba(PLOT_COLOR_FOCUS_BACKGROUND) : Util_GetBaseColor();
}

void CPlotPainter::PaintBackground(QPainter& painter) {
  painter.fillRect(rect(), BackgroundColor());
  painter.setFont(font());
  painter.setPen(Util_GetTextColor(true));
}

void CPlotPainter::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  // The image starts with undefined pixels, so PaintBackground must fill it before anything else
  // is drawn. At a ratio of 1.5 a 400 by 300 pane gets 600 by 450 pixels, while the drawing code
  // keeps using widget coordinates.
  QImage image(size() * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  UpdateCursorShape();
  {
    // This painter lives in its own block so that it has finished with the image before the image
    // is drawn to the widget.
    QPainter painter(&image);
    PaintBackground(painter);
    if (m_pView) {
      DrawRuler(painter);
      DrawTimeGrid(painter);
      DrawMarkersAndSelection(painter);
    }
  }
  QPainter widgetPainter(this);
  widgetPainter.drawImage(0, 0, image);
}

void CPlotPainter::DrawMarkersAndSelection(QPainter& painter) {
  // Markers come first, so the half-transparent shade lies over their lines and labels.
  DrawMarkers(painter);
  if (m_pView->OffsetMode)
    DrawOffsetRect(painter);
  else
    DrawSelectionRect(painter);
}

void CPlotPainter::DrawRuler(QPainter& painter) {
  const PLOT_VIEW& view = *m_pView;
  if (view.HasPaneBelow) return;
  const QRect ruler = GetRulerRect();
  const QColor tickColor = Util_ShiftColor(Util_GetTextColor(true), 110);
  painter.save();
  painter.setPen(tickColor);
  painter.setBrush(palette().color(QPalette::Window));
  painter.drawRect(ruler);
  const PLOT_DIVISIONS divisions = Plot_GetDivisions(view);
  const double rulerHeight = ruler.height();
  // Pixels per division, used to put the minor tick halfway to the next one. A zero PixelWidth
  // gives 0, which puts the minor tick on the major one instead of dividing by zero.
  const double perDiv = view.PixelWidth != 0 ? double(view.TimePerDiv) / view.PixelWidth : 0;
  // Puts the text baseline a third of the height below the middle: a ruler 18 high with top 100
  // and bottom 117 gives 6 + 108 = 114.
  const int baseline = int(rulerHeight) / 3 + (ruler.top() + ruler.bottom()) / 2;
  for (I64 i = divisions.First; i <= divisions.Last; ++i) {
    const int column = Plot_DivisionColumn(view, i);
    const int minor = int(column + 0.5 * perDiv);
    painter.drawLine(column, ruler.top(), column, int(ruler.top() + 0.33 * rulerHeight));
    painter.drawLine(minor, ruler.top(), minor, int(ruler.top() + 0.25 * rulerHeight));
    QString label;
    if (i == 0) {
      // Division 0 is labelled only while there is no data; otherwise the label stays empty and is
      // skipped below.
      if (view.DataWidth <= 0) label = QStringLiteral("0");
    } else {
      // Times are in thousandths of a nanosecond. Division -3 at 2000000 per division gives 6000
      // ns, and the sign is put in front separately because the value is unsigned.
      const U64 ns = U64(std::fabs(double(i)) * double(view.TimePerDiv) / 1000.0);
      label = QLatin1String(i > 0 ? "+" : "-") + Util_FormatWithUnit(ns, -1, true, true, UNIT_TABLE_TIME);
    }
    if (label.isEmpty()) continue;
    DrawLabel(painter, int(column - LabelWidth(painter, label) / 2.0 + 1), baseline, label);
  }
  painter.restore();
}

// Returns the cached glyph indexes and advances of the Latin-1 characters, rebuilding them when
// the painter's font or the device's vertical DPI differs from those of the last build. The
// reference is to the single cached table, so a later call with another font overwrites what it
// shows.
const CPlotPainter::GLYPH_TABLE& CPlotPainter::Glyphs(QPainter& painter) {
  GLYPH_TABLE& t = m_glyphs;
  QPaintDevice* device = painter.device();
  const int dpi = device ? device->logicalDpiY() : 0;
  if (t.Valid && painter.font() == t.Font && dpi == t.Dpi) return t;
  t = GLYPH_TABLE{};
  t.Font = painter.font();
  t.Dpi = dpi;
  // The font as the device resolves it, as drawText would draw it there.
  const QFont resolved = device ? QFont(t.Font, device) : t.Font;
  t.Raw = QRawFont::fromFont(resolved);
  t.Ascent = QFontMetricsF(resolved).ascent();
  if (t.Raw.isValid()) {
    QString latin1(256, QChar());
    for (int c = 1; c < 256; ++c) latin1[c] = QChar(c);
    const QVector<quint32> indexes = t.Raw.glyphIndexesForString(latin1);
    // Only when there is one index per character can a character code be used directly as the
    // array position.
    if (indexes.size() == 256) {
      const QVector<QPointF> advances = t.Raw.advancesForGlyphIndexes(indexes);
      for (int c = 1; c < 256 && c < advances.size(); ++c) {
        t.Index[c] = indexes[c];
        t.Advance[c] = advances[c].x();
      }
    }
  }
  // Set even when no raw font was found, so the build is not repeated on each call; callers check
  // Raw.isValid() and fall back to ordinary text drawing.
  t.Valid = true;
  return t;
}

// Places the glyphs side by side by their advances, without kerning: three glyphs 7 wide land at
// 0, 7 and 14, with width 21. It fails on a character beyond Latin-1 or without a glyph; the run
// arrays are then only partly filled and width is untouched, so neither may be used.
bool CPlotPainter::LayOut(const GLYPH_TABLE& table, const QString& text, qreal* width) {
  m_runIndexes.resize(text.size());
  m_runPositions.resize(text.size());
  qreal x = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c >= 256 || table.Index[c] == 0) return false;
    m_runIndexes[i] = table.Index[c];
    m_runPositions[i] = QPointF(x, 0);
    x += table.Advance[c];
  }
  if (width) *width = x;
  return true;
}

void CPlotPainter::DrawLabel(QPainter& painter, int x, int baseline, const QString& text) {
  const GLYPH_TABLE& table = Glyphs(painter);
  if (!table.Raw.isValid() || !LayOut(table, text, nullptr)) {
    painter.drawText(x, baseline, text);
    return;
  }
  // LayOut has just filled both member arrays for this text. They are reused by the next label, so
  // measuring another text between layout and drawing would replace them.
  QGlyphRun run;
  run.setRawFont(table.Raw);
  run.setGlyphIndexes(m_runIndexes);
  run.setPositions(m_runPositions);
  painter.drawGlyphRun(QPointF(x, baseline), run);
}

void CPlotPainter::DrawLabelTop(QPainter& painter, QPointF topLeft, const QString& text) {
  const GLYPH_TABLE& table = Glyphs(painter);
  // Glyph runs are placed by baseline, so the ascent is added to the top: 6 with an ascent of 11.6
  // gives 18.
  DrawLabel(painter, int(topLeft.x()), qRound(topLeft.y() + table.Ascent), text);
}

// Measures with the same table DrawLabel draws with, so centred ruler labels match their drawn
// width, and falls back to font metrics in the same cases.
int CPlotPainter::LabelWidth(QPainter& painter, const QString& text) {
  const GLYPH_TABLE& table = Glyphs(painter);
  qreal width = 0;
  if (table.Raw.isValid() && LayOut(table, text, &width)) return qRound(width);
  return (painter.device() ? QFontMetrics(painter.font(), painter.device()) : QFontMetrics(painter.font()))
      .horizontalAdvance(text);
}

void CPlotPainter::DrawTimeGrid(QPainter& painter) {
  const PLOT_VIEW& view = *m_pView;
  const PLOT_DIVISIONS divisions = Plot_GetDivisions(view);
  if (divisions.Last < divisions.First) return;
  const int bottom = GetRulerRect().top();
  painter.save();
  painter.setPen(Util_ShiftColor(Util_GetBaseColor(), 30));
  for (I64 i = divisions.First; i <= divisions.Last; ++i) {
    const int column = Plot_DivisionColumn(view, i);
    // The first eight digit widths are the margin left of the plot, the same offset DrawMarkers
    // adds to its columns; grid lines stay out of it.
    if (column < 8 * DigitWidth) continue;
    painter.drawLine(column, 0, column, bottom);
  }
  painter.restore();
}

// Draws all lines before any label, so no line crosses a label box. Triangles go only on the outer
// ends of a stack of panes, where no pane adjoins.
void CPlotPainter::DrawMarkers(QPainter& painter) {
  const PLOT_VIEW& view = *m_pView;
  g_placedBoxes.clear();
  const int bottom = GetRulerRect().top();
  const bool lower = !view.HasPaneBelow, upper = !view.HasPaneAbove;
  const bool hasData = view.DataWidth != 0;
  const QRgb dark = palette().color(QPalette::Dark).rgba();
  const U64 refs = TimeRefCount();
  // Callers must rule out a zero PixelWidth first. With ViewportLeft 1000, PixelWidth 50 and digit
  // width 7, time 6000 falls on 5000 / 50 + 56 = 156.
  const auto columnOf = [&](I64 t) {
    return int((double(t) - double(view.ViewportLeft)) / view.PixelWidth) + 8 * DigitWidth;
  };
  if (hasData && !view.OffsetMode && view.PixelWidth != 0) {
    for (U64 i = 0; i < refs; ++i)
      if (InViewport(view, TimeRef(i)))
        DrawMarkerLine(&painter, QPoint(columnOf(TimeRef(i)), bottom), PLOT_COLOR_MARK, lower, upper);
  }
  const bool cursorShown = hasData && InViewport(view, view.Cursor);
  const bool hoverShown = IsHoverMarkerShown();
  if (cursorShown) DrawMarkerLine(&painter, QPoint(view.CursorX, bottom), PLOT_COLOR_CURSOR, lower, upper);
  if (hoverShown) DrawMarkerLine(&painter, QPoint(view.MouseX, bottom), dark, lower, upper);
  if (view.OffsetMode) DrawMarkerLine(&painter, QPoint(view.MarkX, bottom), PLOT_COLOR_MARK, lower, upper);
  // Labels belong to the topmost pane. A pane below another stops here, with the list of placed
  // boxes already emptied.
  if (view.HasPaneAbove) return;

  QRect avoid;
  QWidget* legend = nullptr;
  // The first child that is a widget is taken as the legend, so the order in which children are
  // added matters. Its rectangle, grown by 5 pixels on each side, is kept free of labels.
  for (QObject* child : children())
    if ((legend = qobject_cast<QWidget*>(child))) break;
  if (legend && legend->isVisible()) avoid = legend->geometry().adjusted(-5, -5, 5, 5);
  const QRgb background = Util_ShiftColor(Util_GetBaseColor(), 5).rgba();
  // The order of the calls is the priority: a label that would overlap an earlier one is dropped,
  // so hover wins over cursor, then the mark, then references from the lowest index up.
  if (hoverShown)
    DrawMarkerLabel(&painter, PLOT_LABEL_HOVER, view.MouseTime, view.MouseX, dark, background, view, avoid);
  if (cursorShown)
    DrawMarkerLabel(&painter, PLOT_LABEL_CURSOR, view.Cursor, view.CursorX, PLOT_COLOR_CURSOR, background,
                    view, avoid);
  if (view.OffsetMode)
    DrawMarkerLabel(&painter, PLOT_LABEL_MARK, view.Mark, view.MarkX, PLOT_COLOR_MARK, background, view,
                    avoid);
  if (hasData && !view.OffsetMode && view.PixelWidth != 0) {
    for (U64 i = 0; i < refs; ++i)
      if (InViewport(view, TimeRef(i)))
        DrawMarkerLabel(&painter, PLOT_LABEL_REFERENCE + int(i), TimeRef(i), columnOf(TimeRef(i)),
                        PLOT_COLOR_MARK, background, view, avoid);
  }
}

namespace {

// The offset and selection rectangles: gray at alpha 80 without outline, nothing when empty.
void FillShade(QPainter& painter, const QRect& r) {
  if (r.width() <= 0 || r.height() <= 0) return;
  painter.save();
  painter.setPen(Qt::transparent);
  QColor gray(Qt::gray);
  gray.setAlpha(80);
  painter.setBrush(gray);
  painter.drawRect(r);
  painter.restore();
}

}  // namespace

void CPlotPainter::DrawOffsetRect(QPainter& painter) {
  const PLOT_VIEW& view = *m_pView;
  // The cursor may lie on either side of the mark: cursor 300 and mark 120 give a rectangle from
  // 120, 180 wide.
  FillShade(painter, QRect(std::min(view.CursorX, view.MarkX), 0, std::abs(view.CursorX - view.MarkX),
                           GetRulerRect().top()));
}

void CPlotPainter::DrawSelectionRect(QPainter& painter) {
  const PLOT_VIEW& view = *m_pView;
  if (view.SelWidthX != 0)
    FillShade(painter, QRect(view.SelStartX, -1, view.SelWidthX, GetRulerRect().top() + 1));
}

// ---- drawing helpers ----

const QList<QRect>& Plot_GetPlacedLabelBoxes() { return g_placedBoxes; }

void SetFontSizeDelta(QPainter* painter, int delta) {
  QFont font = painter->font();
  // The size is counted from the application font, not from the painter's current one, so repeated
  // calls do not add up and a delta of 0 brings back the base size. A font sized in pixels reports
  // no positive point size and keeps its size.
  const int base = Util_GetFont(FONT_APP).pointSize();
  if (base > 0) font.setPointSize(std::max(1, base + delta));
  painter->setFont(font);
}

void DrawMarkerLine(QPainter* painter, QPoint bottom, QRgb color, bool lowerTriangle, bool upperTriangle) {
  // A foot outside the painter's window drops the whole marker, line and triangles alike.
  if (!painter->window().contains(bottom)) return;
  painter->save();
  painter->setPen(QColor::fromRgba(color));
  painter->drawLine(bottom.x(), 0, bottom.x(), bottom.y());
  if (upperTriangle) DrawMarkerTriangle(painter, QRect(bottom.x() - 5, -5, 11, 11), color, true);
  if (lowerTriangle) DrawMarkerTriangle(painter, QRect(bottom.x() - 5, bottom.y() - 5, 11, 11), color, false);
  painter->restore();
}

void DrawMarkerTriangle(QPainter* painter, const QRect& box, QRgb color, bool upper) {
  const int x1 = box.left(), y1 = box.top(), x2 = box.right(), y2 = box.bottom();
  // For the 11 by 11 boxes of DrawMarkerLine this is 5. The upper box, with top -5, gets its base
  // at y -2 and its tip at 9, pointing down; the lower one has its tip exactly on the line's foot
  // and its base 9 pixels below.
  const int f = (x2 - x1 + 1) / 2;
  QPainterPath path;
  if (upper) {
    path.moveTo(x1, y1 + f - 2);
    path.lineTo(x2, y1 + f - 2);
    path.lineTo((x1 + x2) / 2, y2 + f - 1);
  } else {
    path.moveTo(x1, y2 + f - 1);
    path.lineTo(x2, y2 + f - 1);
    path.lineTo((x1 + x2) / 2, y1 + f);
  }
  path.closeSubpath();
  painter->fillPath(path, QColor::fromRgba(color));
  if (upper) {
    painter->save();
    painter->setPen(QColor::fromRgba(color));
    painter->drawPoint(x2, y1 + f - 2);
    painter->restore();
  }
}

QRect GetTextBlockRect(QPainter* painter, const QStringList& lines) {
  if (lines.isEmpty()) return QRect();
  const QFontMetrics metrics(painter->font());
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  return QRect(QPoint(0, 0), QPoint(width - 1, metrics.height() * int(lines.size()) - 1))
      .adjusted(-5, -3, 5, 3);
}

QRect DrawLabelBox(QPainter* painter, const QStringList& names, const QStringList& values, int x,
                   QRgb foreground, QRgb background, const QRect& avoid) {
  // The larger font must be set before measuring, so that the box fits the text drawn later. Each
  // return goes through done, which leaves the painter at the application font's size.
  SetFontSizeDelta(painter, 1);
  const int h = QFontMetrics(painter->font()).height();
  const QRect nameRect = GetTextBlockRect(painter, names);
  QRect box = GetTextBlockRect(painter, values);
  const auto done = [&](QRect result) {
    SetFontSizeDelta(painter, 0);
    return result;
  };
  if (!nameRect.isValid()) return done(QRect());
  box.setWidth(box.width() + nameRect.width());
  box.moveTopLeft(QPoint(x + 12, 6));
  // A box that would pass the right edge moves to the other side of its marker at the same width:
  // for x 488 the box 500 to 599 becomes 376 to 475. Both edges are read first because setLeft
  // changes the box.
  if (box.right() > painter->window().right()) {
    const int left = box.left(), right = box.right();
    box.setLeft(2 * left - right - 25);
    box.setRight(left - 25);
  }
  // Done after the horizontal move, since only the final column tells whether the legend is in the
  // way. The overlap test follows, on the final position.
  if (avoid.isValid() && avoid.intersects(box)) box.moveTop(avoid.bottom());
  for (const QRect& placed : g_placedBoxes)
    if (placed.intersects(box)) return done(QRect());
  painter->save();
  painter->setPen(QColor::fromRgba(foreground));
  painter->setBrush(QColor::fromRgba(background));
  painter->drawRoundedRect(box, 2, 2);
  painter->setPen(Util_GetTextColor(true));
  QRect row(QPoint(box.left() + 5, box.top() + 3), QPoint(box.right() - 5, box.top() + 3 + h - 1));
  for (int i = 0; i < names.size(); ++i) {
    painter->drawText(row, Qt::AlignLeft | Qt::AlignVCenter, names[i]);
    // Names and values pair up by index; a name without a value is drawn alone.
    if (i < values.size()) painter->drawText(row, Qt::AlignRight | Qt::AlignVCenter, values[i]);
    row.translate(0, h);
  }
  painter->restore();
  return done(box);
}

QRect DrawMarkerLabel(QPainter* painter, int kind, I64 time, int x, QRgb foreground, QRgb background,
                      const PLOT_VIEW& view, const QRect& avoid) {
  // The mark's label has no bit and is not affected by the preference.
  const I64 bits = CursorLabelBits();
  if ((kind == PLOT_LABEL_CURSOR && !(bits & 1)) || (kind == PLOT_LABEL_HOVER && !(bits & 2)) ||
      (kind >= PLOT_LABEL_REFERENCE && !(bits & 4)))
    return QRect();
  const QRect box = DrawLabelBox(painter, GetMarkerLabelNames(kind, view),
                                 GetMarkerLabelValues(kind, time, view), x, foreground, background, avoid);
  // Only boxes really drawn are recorded, so a suppressed or dropped label does not block later
  // ones.
  if (box.isValid()) g_placedBoxes.append(box);
  return box;
}

// The rows must keep the order of GetMarkerLabelValues, since the box pairs them by index. With
// two references a hover label has Time, Cursor, REF-0 and REF-1. In offset mode the cursor and
// references get no rows and therefore no box.
QStringList GetMarkerLabelNames(int kind, const PLOT_VIEW& view) {
  if (view.OffsetMode) {
    if (kind == PLOT_LABEL_HOVER || kind == PLOT_LABEL_MARK) return {QStringLiteral("Offset")};
    return {};
  }
  QStringList names;
  names << (kind < PLOT_LABEL_REFERENCE ? QStringLiteral("Time")
                                        : QStringLiteral("REF-%1").arg(kind - PLOT_LABEL_REFERENCE));
  if (kind == PLOT_LABEL_HOVER) names << QStringLiteral("Cursor");
  if (kind < PLOT_LABEL_REFERENCE)
    for (U64 i = 0; i < TimeRefCount(); ++i) names << QStringLiteral("REF-%1").arg(i);
  return names;
}

QStringList GetMarkerLabelValues(int kind, I64 time, const PLOT_VIEW& view) {
  // Below 1000000 time units per pixel, which is one microsecond, labels show nanoseconds; coarser
  // views show microseconds.
  const bool ns = view.PixelWidth < 1000000.0;
  if (view.OffsetMode) {
    if (kind == PLOT_LABEL_HOVER || kind == PLOT_LABEL_MARK)
      return {FormatSignedTime(view.Cursor - time, ns, true)};
    return {};
  }
  QStringList values;
  values << FormatSignedTime(time, ns, kind < PLOT_LABEL_REFERENCE);
  // Differences are the other marker minus this one, so plus means it lies later: cursor 5000000
  // and hover 2000000 give +3000 ns.
  if (kind == PLOT_LABEL_HOVER) values << FormatSignedTime(view.Cursor - time, ns, true);
  if (kind < PLOT_LABEL_REFERENCE)
    for (U64 i = 0; i < TimeRefCount(); ++i)
      values << FormatSignedTime(I64(double(TimeRef(i)) - double(time)), ns, true);
  return values;
}

QString FormatSignedTime(I64 time, bool nanoseconds, bool grouped) {
  // The division cuts toward zero, yet the sign below comes from the undivided time: -500 shows a
  // zero with a minus, and exactly 0 gets a plus.
  const I64 d = nanoseconds ? time / 1000 : time / 1000000;
  const U64 magnitude = d < 0 ? U64(0) - U64(d) : U64(d);
  const QString text = QString::fromLatin1(Util_FormatTime(magnitude, true, nanoseconds, grouped));
  // The minus is U+2212, which is outside Latin-1, so it is added as a QChar rather than through
  // the Latin-1 conversion.
  return (time >= 0 ? QStringLiteral("+") : QString(QChar(0x2212))) + text;
}
