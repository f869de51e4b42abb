/*
 * Draws part of a line store onto a bare child widget, the canvas, and turns keyboard, mouse and
 * wheel input there into cursor, selection and scroll changes. Canvas events arrive through
 * eventFilter; the handlers move the cursor or a scroll bar, and the repaint this schedules reads
 * the lines from the store again. The bars hold the scroll position in pixels, vertically rounded
 * down to whole lines. Painting also measures text, so it ends by updating the bars' ranges. A
 * selection lies between anchor and cursor in either order; when they are equal there is none, and
 * the cursor's line is highlighted and copied instead.
 */
#include "ui/widgets/text_viewer.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/widgets/line_store.h"

namespace {

const int kFullWidth = 1073741822;  // line rectangles reach past any text
const int kBlinkMs = 500;
const int kWheelNotch = 120;  // angle units of one wheel notch

// The viewer has the canvas as its focus proxy, and hasFocus follows the proxy, so this tells
// whether the canvas has the focus.
QPalette::ColorGroup SelectionGroup(const QWidget* viewer) {
  return viewer->hasFocus() ? QPalette::Active : QPalette::Inactive;
}

}  // namespace

// QFontMetrics has no default constructor, so the member starts from the widget's font until
// SetFont replaces it. SetFont touches the canvas and therefore runs only after the canvas exists.
CTextViewer::CTextViewer(QWidget* parent) : QWidget(parent), m_FontMetrics(font()) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("TextViewerClass"));
  resize(600, 400);

  m_pGridLayout = new QGridLayout(this);
  m_pGridLayout->setObjectName(QStringLiteral("pGridLayout"));
  m_pGridLayout->setSpacing(0);
  m_pGridLayout->setContentsMargins(0, 0, 0, 0);

  m_pScrollBarY = new QScrollBar(Qt::Vertical, this);
  m_pScrollBarY->setObjectName(QStringLiteral("pScrollBarY"));
  m_pGridLayout->addWidget(m_pScrollBarY, 0, 2);

  m_pScrollBarX = new QScrollBar(Qt::Horizontal, this);
  m_pScrollBarX->setObjectName(QStringLiteral("pScrollBarX"));
  m_pGridLayout->addWidget(m_pScrollBarX, 1, 0, 1, 2);

  m_pCanvas = new QWidget(this);
  m_pCanvas->setObjectName(QStringLiteral("pCanvas"));
  m_pCanvas->setFocusPolicy(Qt::WheelFocus);
  m_pCanvas->setCursor(Qt::IBeamCursor);
  m_pCanvas->setAttribute(Qt::WA_OpaquePaintEvent);  // every paint fills the whole canvas
  m_pGridLayout->addWidget(m_pCanvas, 0, 0, 1, 2);

  SetFont(font());
  // Focus given to the viewer lands on the canvas, where the event filter sees the keys and the
  // focus changes that drive the blinking.
  setFocusProxy(m_pCanvas);
  m_pCanvas->installEventFilter(this);
  connect(m_pScrollBarX, &QScrollBar::valueChanged, m_pCanvas, qOverload<>(&QWidget::update));
  connect(m_pScrollBarY, &QScrollBar::valueChanged, m_pCanvas, qOverload<>(&QWidget::update));
}

CTextViewer::~CTextViewer() = default;

// Cursor, anchor and the widest measured width carry over to the new store; ResetCursor starts
// them afresh.
void CTextViewer::SetStore(CTextViewerStore* store) {
  m_pStore = store;
  Refresh();
}

void CTextViewer::SetFont(const QFont& font) {
  QFont f(font);
  // A font sized in pixels reports -1 here, hence the test for a positive size below.
  const qreal points = f.pointSizeF();
  // Tiny text stays legible only without smoothing. QFontMetrics answers in whole pixels in Qt 6, which
  // keeps column positions integral without a style flag of its own.
  f.setStyleStrategy(points > 0 && points < 6 ? QFont::NoAntialias : QFont::PreferDefault);
  setFont(f);
  // The painter takes its font from the canvas, so the canvas needs the same font as the metrics
  // or the measured positions would not match the drawn text.
  m_pCanvas->setFont(f);
  m_FontMetrics = QFontMetrics(f);
  m_LineHeight = m_FontMetrics.height();
  // QFontInfo describes the font really in use, not the one requested. The width keeps its
  // fraction, since rounding it would add up over thousands of columns; 0 turns off the column
  // arithmetic for proportional fonts.
  m_ColumnWidth = QFontInfo(f).fixedPitch() ? QFontMetricsF(f).horizontalAdvance(QLatin1Char('0')) : 0;
  Refresh();
}

namespace {
// Shaping a whole line costs time in its length, and a terminal may receive megabytes without a line
// break: beyond this many characters a fixed-pitch line is measured by its columns and drawn in part.
constexpr int kLongLine = 2000;
}  // namespace

// With columns 7.5 pixels wide, 2001 characters give 15007.5, rounded to 15008, while 2000 are
// still measured as text. The cap at half of INT_MAX leaves callers room to add to the result.
int CTextViewer::TextWidth(const QString& text) const {
  if (m_ColumnWidth > 0 && text.size() > kLongLine)
    return int(std::min<qreal>(std::round(text.size() * m_ColumnWidth), INT_MAX / 2));
  return m_FontMetrics.horizontalAdvance(text);
}

void CTextViewer::DrawText(QPainter& painter, int x, int baseline, const QString& text) const {
  // The same test as in TextWidth, so a line measured by columns is also drawn by columns.
  if (m_ColumnWidth <= 0 || text.size() <= kLongLine) {
    painter.drawText(x, baseline, text);
    return;
  }
  // The painter is moved by the horizontal scroll; a spare column each side keeps cut glyphs out of view.
  // The part starts at a multiple of 64 columns: a column's width is a whole number of 64ths of a pixel,
  // so the part starts on a whole pixel, where the whole line would have put that column.
  const qreal left = qreal(m_pScrollBarX->value()) - m_LeftOffset - x;
  // With 8-pixel columns, a scroll of 4000, no offset, x = 0 and a canvas 800 wide, left is 4000:
  // first becomes 499, then 448 as a multiple of 64, and last is 601. Columns 448 to 600 are drawn
  // from pixel 3584.
  qint64 first = std::clamp<qint64>(qint64(std::floor(left / m_ColumnWidth)) - 1, 0, text.size());
  first -= first % 64;
  const qint64 last = std::clamp<qint64>(qint64(std::ceil((left + m_pCanvas->width()) / m_ColumnWidth)) + 1,
                                         first, text.size());
  // Both ends are clamped to the text, so a piece that starts right of the view gives first = last
  // = 0 and draws nothing.
  if (last > first)
    painter.drawText(QPointF(x + first * m_ColumnWidth, baseline), text.mid(first, last - first));
}

void CTextViewer::SetLeftOffset(int pixels) {
  m_LeftOffset = pixels;
  Refresh();
}

I32 CTextViewer::LineCount() const { return m_pStore ? m_pStore->GetLineCount() : 0; }

QString CTextViewer::DisplayedText(I32 line) const {
  QString text;
  if (m_pStore) m_pStore->GetLine(line, &text, nullptr);
  return text;
}

int CTextViewer::GetFirstVisibleLine() const {
  return m_LineHeight > 0 ? m_pScrollBarY->value() / m_LineHeight : 0;
}

// The extra one stands for the line cut off at the bottom: 400 pixels with 16-pixel lines give 26,
// of which 25 fit whole.
int CTextViewer::GetVisibleLineCount() const {
  return m_LineHeight > 0 ? m_pCanvas->height() / m_LineHeight + 1 : 0;
}

// Only schedules a repaint. The content width and the bars' ranges may lag behind until Paint has
// run.
void CTextViewer::Refresh() {
  update();
  m_pCanvas->update();
}

// ---- cursor and selection
// ----------------------------------------------------------------------------------

void CTextViewer::SetCursorPos(QPoint pos, bool keepAnchor, bool keepColumn) {
  // The remembered column lets vertical moves pass through short lines: from column 40 onto a line
  // of 10 characters the cursor stands at 10, and on a following line of 60 it is back at 40. The
  // x passed in is ignored then.
  if (keepColumn) pos.setX(m_RememberedColumn);
  const I32 count = LineCount();
  // The inner max keeps the upper bound at 0 for an empty store; std::clamp needs bounds in order.
  const int line = std::clamp(pos.y(), 0, std::max(count - 1, 0));
  const int length = int(DisplayedText(line).size());
  const int column = pos.x() < 0 ? 0 : std::min(pos.x(), length);
  m_Cursor = QPoint(column, line);
  if (!keepColumn) m_RememberedColumn = column;
  if (!keepAnchor) m_Anchor = m_Cursor;
  Refresh();
}

void CTextViewer::SelectAll() {
  // The first call drops the anchor at the start, the second moves only the cursor. The order
  // matters, as the second keeps whatever anchor it finds.
  SetCursorPos(QPoint(0, 0), false, false);
  const I32 last = std::max(LineCount() - 1, 0);
  SetCursorPos(QPoint(int(DisplayedText(last).size()), last), true, false);
}

void CTextViewer::ClearSelection() {
  m_Anchor = m_Cursor;
  Refresh();
}

QString CTextViewer::GetSelectedText() const {
  if (!HasSelection()) return DisplayedText(m_Cursor.y());
  QPoint start = m_Anchor, end = m_Cursor;
  // The anchor lies after the cursor when the selection was made backwards. Only the local copies
  // are swapped, so a later Shift move still extends from the same anchor.
  if (start.y() > end.y() || (start.y() == end.y() && start.x() > end.x())) std::swap(start, end);
  QString result;
  for (int line = start.y(); line <= end.y(); ++line) {
    const QString text = DisplayedText(line);
    QString piece;
    if (line == start.y() && line == end.y())
      piece = text.mid(start.x(), end.x() - start.x());
    else if (line == start.y())
      piece = text.mid(start.x());
    else if (line == end.y())
      piece = text.left(end.x());
    else
      piece = text;
    if (!result.isEmpty()) result += QLatin1Char('\n');
    result += piece;
  }
  return result;
}

QRect CTextViewer::GetCursorRect() const {
  // The position comes from measuring the text before the cursor, so it also fits proportional
  // fonts. The bar starts one pixel to the left, at -1 for column 0.
  const int w = TextWidth(DisplayedText(m_Cursor.y()).left(m_Cursor.x()));
  return QRect(w - 1, (m_Cursor.y() - GetFirstVisibleLine()) * m_LineHeight, 2, m_LineHeight);
}

void CTextViewer::ResetCursor() {
  // Painting only ever widens the content width, so this is where the horizontal range can shrink
  // again after a long line is gone.
  m_ContentSize = QSize(0, 0);
  m_Anchor = m_Cursor = QPoint(0, 0);
  m_RememberedColumn = 0;
  Refresh();
}

// Horizontal positions are reckoned in widths of the digit 0, not measured. The bars clamp
// setValue to their current range, so after lines are appended UpdateScrollBars has to run first
// for the view to reach them.
void CTextViewer::EnsureCursorVisible() {
  const int c = m_FontMetrics.horizontalAdvance(QLatin1Char('0'));
  if (m_LineHeight <= 0 || c <= 0) return;
  const int line = m_Cursor.y();
  const int row = line - GetFirstVisibleLine();
  if (row < 0)
    m_pScrollBarY->setValue(line * m_LineHeight);
  else if (row >= m_pCanvas->height() / m_LineHeight - 1)
    m_pScrollBarY->setValue((line - GetVisibleLineCount() + 2) * m_LineHeight);

  const int column = m_Cursor.x();
  // Keeps two columns visible left of the cursor. On the right, with 8-pixel columns and a canvas
  // 600 wide, column 100 scrolls to (100 - 75 + 1) * 8 = 208 and the cursor stands at 592, in the
  // last column.
  if (column - 2 < m_pScrollBarX->value() / c) m_pScrollBarX->setValue((column - 2) * c);
  if ((column + 1) * c >= m_pScrollBarX->value() + m_pCanvas->width())
    m_pScrollBarX->setValue((column - m_pCanvas->width() / c + 1) * c);
}

QPoint CTextViewer::GetTextPosAt(QPoint p) const {
  if (m_LineHeight <= 0) return QPoint(0, 0);
  // The two divisions stay separate because painting starts on a whole line: with a scroll of 37,
  // y = 12 and 16-pixel lines this gives 2 + 0 = 2, the line drawn there, where dividing the sum
  // would give 3. The line may lie outside the store; SetCursorPos clamps it.
  const int line = m_pScrollBarY->value() / m_LineHeight + p.y() / m_LineHeight;
  const int x = m_pScrollBarX->value() + p.x() - m_LeftOffset;
  const QString text = DisplayedText(line);
  // The first k whose midpoint between the widths of k and k + 1 characters is at or right of x; the
  // midpoints grow with k, so a binary search finds it.
  const bool columns = m_ColumnWidth > 0 && text.size() > kLongLine;
  // The choice is made once for the whole line. TextWidth would decide anew for each prefix and
  // mix measured with computed widths, and the midpoints might no longer grow steadily.
  const auto widthOf = [&](int k) {
    return columns ? int(std::round(k * m_ColumnWidth)) : TextWidth(text.left(k));
  };
  // With 8-pixel columns the midpoints are 4, 12, 20: x = 11 gives column 1 and x = 13 column 2.
  // An x right of the text leaves lo at the text's length.
  int lo = 0, hi = int(text.size());
  while (lo < hi) {
    const int k = lo + (hi - lo) / 2;
    const int mid = (widthOf(k) + widthOf(k + 1)) / 2;
    if (x <= mid)
      hi = k;
    else
      lo = k + 1;
  }
  return QPoint(lo, line);
}

void CTextViewer::UpdateScrollBars() {
  const int lineHeight = m_LineHeight;
  m_ContentSize.setHeight(LineCount() * lineHeight);
  const int c = m_FontMetrics.horizontalAdvance(QLatin1Char('0'));
  const int maxX = m_ContentSize.width() + c - m_pCanvas->width();
  // One spare line is added below the text and one spare column beside it: 100 lines of 16 pixels
  // on a canvas 400 high give 1600 + 16 - 400 = 1216.
  const int maxY = m_ContentSize.height() + lineHeight - m_pCanvas->height();
  if (maxX != m_pScrollBarX->maximum() || maxY != m_pScrollBarY->maximum()) {
    // Showing or hiding a bar lets the layout resize the canvas, so the sizes used here can change
    // with the next layout pass.
    m_pScrollBarX->setVisible(maxX > 0);
    m_pScrollBarX->setRange(0, std::max(maxX, 0));
    m_pScrollBarY->setVisible(maxY > 0);
    m_pScrollBarY->setRange(0, std::max(maxY, 0));
  }
  m_pScrollBarX->setSingleStep(std::max(c, 1));
  m_pScrollBarX->setPageStep(m_pCanvas->width());
  m_pScrollBarY->setSingleStep(std::max(lineHeight, 1));
  m_pScrollBarY->setPageStep(m_pCanvas->height());
}

void CTextViewer::CopySelection() const { QApplication::clipboard()->setText(GetSelectedText()); }

// ---- events
// ----------------------------------------------------------------------------------------------------

bool CTextViewer::eventFilter(QObject* watched, QEvent* event) {
  // The canvas is a plain QWidget whose own paint handler draws nothing, so what Paint puts on it
  // stays although the event goes on.
  if (watched != m_pCanvas) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      HandleMousePress(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::MouseMove:
      HandleMouseMove(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::KeyPress:
      HandleKey(static_cast<QKeyEvent*>(event));
      break;
    case QEvent::FocusIn:
      StartBlink();
      break;
    case QEvent::FocusOut:
      StopBlink();
      break;
    case QEvent::Paint:
      Paint();
      break;
    case QEvent::Wheel:
      HandleWheel(static_cast<QWheelEvent*>(event));
      break;
    default:
      break;
  }
  return false;  // every event goes on to the canvas, the viewer and its owner
}

void CTextViewer::HandleKey(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  // Taken before any move, so the cases compute from the old position. Shift is passed on as
  // keepAnchor: with it a move extends the selection, without it the selection is dropped.
  const QPoint cur = m_Cursor;
  const I32 count = LineCount();
  const I32 lastLine = std::max(count - 1, 0);
  const int visible = GetVisibleLineCount();
  bool moved = true;  // the cursor moved and is to be kept in view

  switch (event->key()) {
    case Qt::Key_A:
      moved = false;
      if (ctrl) SelectAll();
      break;
    case Qt::Key_C:
      moved = false;
      if (ctrl) CopySelection();
      break;
    case Qt::Key_Home:
      SetCursorPos(ctrl ? QPoint(0, 0) : QPoint(0, cur.y()), shift, false);
      break;
    case Qt::Key_End:
      if (ctrl)
        SetCursorPos(QPoint(int(DisplayedText(lastLine).size()), lastLine), shift, false);
      else
        SetCursorPos(QPoint(int(DisplayedText(cur.y()).size()), cur.y()), shift, false);
      break;
    case Qt::Key_Left:
      if (ctrl) {
        m_pScrollBarX->triggerAction(QAbstractSlider::SliderSingleStepSub);
        moved = false;
      } else if (cur.x() > 0) {
        SetCursorPos(QPoint(cur.x() - 1, cur.y()), shift, false);
      } else if (cur.y() > 0) {
        SetCursorPos(QPoint(int(DisplayedText(cur.y() - 1).size()), cur.y() - 1), shift, false);
      } else {
        // Setting the same position is not idle: without Shift it drops the selection.
        SetCursorPos(cur, shift, false);
      }
      break;
    case Qt::Key_Right:
      if (ctrl) {
        m_pScrollBarX->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        moved = false;
      } else if (cur.x() < DisplayedText(cur.y()).size()) {
        SetCursorPos(QPoint(cur.x() + 1, cur.y()), shift, false);
      } else if (cur.y() < lastLine) {
        SetCursorPos(QPoint(0, cur.y() + 1), shift, false);
      } else {
        SetCursorPos(cur, shift, false);  // the end of the last line is the end of the text
      }
      break;
    case Qt::Key_Up:
      if (ctrl) {
        m_pScrollBarY->triggerAction(QAbstractSlider::SliderSingleStepSub);
        moved = false;
      } else {
        // The 0 is a placeholder, as keepColumn puts the remembered column in its place; a line of
        // -1 is clamped to 0.
        SetCursorPos(QPoint(0, cur.y() - 1), shift, true);
      }
      break;
    case Qt::Key_Down:
      if (ctrl) {
        m_pScrollBarY->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        moved = false;
      } else {
        SetCursorPos(QPoint(0, cur.y() + 1), shift, true);
      }
      break;
    case Qt::Key_PageUp:
      if (ctrl) {
        SetCursorPos(QPoint(0, GetFirstVisibleLine()), shift, true);
        moved = false;
      } else {
        SetCursorPos(QPoint(0, cur.y() - visible), shift, true);
        // Cursor and view move by the same number of lines, so the cursor keeps its row until one
        // of them reaches an end of the text.
        m_pScrollBarY->setValue(m_pScrollBarY->value() - visible * m_LineHeight);
      }
      break;
    case Qt::Key_PageDown:
      if (ctrl) {
        // The last whole row: with 26 visible lines, 24 below the first.
        SetCursorPos(QPoint(0, GetFirstVisibleLine() + visible - 2), shift, true);
        moved = false;
      } else {
        SetCursorPos(QPoint(0, cur.y() + visible), shift, true);
        m_pScrollBarY->setValue(m_pScrollBarY->value() + visible * m_LineHeight);
      }
      break;
    default:
      moved = false;
      break;
  }
  // Comes after the page keys have moved the bar, since it judges visibility by the bar's value.
  if (moved) EnsureCursorVisible();
  m_bCursorVisible = true;
  Refresh();
}

void CTextViewer::HandleMousePress(QMouseEvent* event) {
  const QPoint pos = GetTextPosAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton)
    SetCursorPos(pos, event->modifiers() & Qt::ShiftModifier, false);
  else if (event->button() == Qt::RightButton && !HasSelection())
    SetCursorPos(pos, false, false);  // with a selection the context menu acts on it
}

void CTextViewer::HandleMouseMove(QMouseEvent* event) {
  // The press has set the anchor, so dragging moves only the cursor. A drag alone does not scroll
  // the view.
  if (event->buttons() & Qt::LeftButton) SetCursorPos(GetTextPosAt(event->position().toPoint()), true, false);
}

void CTextViewer::HandleWheel(QWheelEvent* event) {
  // High-resolution wheels and touch pads send fractions of a notch; they add up until a whole line (or
  // column) is reached, and a turn in the other direction starts afresh.
  const QPoint angle = event->angleDelta();
  const bool horizontal = qAbs(angle.x()) > qAbs(angle.y());
  const int delta = horizontal ? angle.x() : angle.y();
  if (delta == 0) return;
  int& rest = horizontal ? m_WheelRestX : m_WheelRestY;
  if ((rest < 0) != (delta < 0)) rest = 0;
  // Scaled by the lines per notch before dividing, so part of a notch can already move a line: at
  // 3 lines per notch an angle of 40 gives 120, one step, and an angle of 30 gives 90, which waits
  // for the next event. The lower bound of 1 keeps the wheel working when the setting is 0.
  rest += delta * std::max(QApplication::wheelScrollLines(), 1);
  const int steps = rest / kWheelNotch;
  rest -= steps * kWheelNotch;
  if (steps == 0) return;
  QScrollBar* bar = horizontal ? m_pScrollBarX : m_pScrollBarY;
  // A positive angle means turning away from the user, which scrolls towards the start.
  bar->setValue(bar->value() - steps * bar->singleStep());
}

void CTextViewer::StartBlink() {
  // An id of 0 means no timer is running. Without the test a repeated focus event would start a
  // second timer and lose the id of the first.
  if (m_BlinkTimerId == 0) m_BlinkTimerId = startTimer(kBlinkMs);
  m_bCursorVisible = true;
  Refresh();
}

void CTextViewer::StopBlink() {
  if (m_BlinkTimerId != 0) killTimer(m_BlinkTimerId);
  m_BlinkTimerId = 0;
  m_bCursorVisible = false;
  Refresh();
}

void CTextViewer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_BlinkTimerId) {
    QWidget::timerEvent(event);
    return;
  }
  m_bCursorVisible = !m_bCursorVisible;
  Refresh();
}

// ---- painting
// ------------------------------------------------------------------------------------------------

void CTextViewer::Paint() {
  {
    // The inner scope ends the painter before UpdateScrollBars changes the widgets and before the
    // event goes on to the canvas.
    QPainter painter(m_pCanvas);
    const QPalette& pal = palette();
    const QColor base = pal.color(QPalette::Base);
    painter.fillRect(m_pCanvas->rect(), base);
    const I32 count = LineCount();
    if (m_LineHeight > 0 && count > 0) {
      // The bar may still hold a value from a longer text; the clamp then shows the last line
      // until the range is corrected below.
      const int first = std::clamp(GetFirstVisibleLine(), 0, count - 1);
      const int last =
          std::clamp(GetFirstVisibleLine() + m_pCanvas->height() / m_LineHeight + 1, 0, count - 1);
      painter.setClipRect(m_pCanvas->rect());
      // From here on x counts from the start of the text, which DrawText and GetCursorRect rely
      // on. Vertical scrolling is not part of the shift; it is in the choice of first.
      painter.translate(m_LeftOffset - m_pScrollBarX->value(), 0);
      const QColor textColor = pal.color(QPalette::Text);
      const int ascent = m_FontMetrics.ascent();
      QString text;
      QList<CFormattedTextLine::TextFormat_t> formats;
      for (int line = first; line <= last; ++line) {
        text.clear();
        formats.clear();
        m_pStore->GetLine(line, &text, &formats);
        const int top = (line - first) * m_LineHeight;
        painter.setPen(textColor);
        DrawText(painter, 0, top + ascent, text);
        for (const CFormattedTextLine::TextFormat_t& f : formats) {
          // Ranges come from the owners; keep them inside the text.
          const int start = std::clamp(f.start, 0, int(text.size()));
          const int length = std::clamp(f.length, 0, int(text.size()) - start);
          if (length == 0) continue;
          const QString piece = text.mid(start, length);
          const int x = TextWidth(text.left(start));
          // The line is already drawn in the default colour, so the range is blanked before it is
          // drawn again; otherwise smoothed glyph edges would blend both colours. Where ranges
          // overlap, the later one wins.
          painter.fillRect(QRect(x, top, TextWidth(piece), m_LineHeight), base);
          painter.setPen(f.color);
          DrawText(painter, x, top + ascent, piece);
        }
        // Measured only where the line could be wider than the widest one yet: most repaints measure none.
        if (text.contains(QLatin1Char('\t')) ||
            qint64(text.size()) * m_FontMetrics.maxWidth() > m_ContentSize.width())
          m_ContentSize.setWidth(std::max(m_ContentSize.width(), TextWidth(text)));
      }
      // Drawn over the finished lines, with the cursor on top, so selected text loses its format
      // colours.
      PaintSelection(painter, first, last);
      if (m_bCursorVisible) painter.fillRect(GetCursorRect(), pal.brush(QPalette::HighlightedText).color());
    }
  }
  UpdateScrollBars();
}

void CTextViewer::PaintSelection(QPainter& painter, int first, int last) {
  const QPalette::ColorGroup group = SelectionGroup(this);
  const QColor fill = palette().color(group, QPalette::Highlight);
  const QColor ink = palette().color(group, QPalette::HighlightedText);
  const int ascent = m_FontMetrics.ascent();
  painter.setPen(ink);

  if (!HasSelection()) {  // the current line stands out instead
    const int line = m_Cursor.y();
    if (line < first || line > last) return;
    const int top = (line - first) * m_LineHeight;
    painter.fillRect(QRect(0, top, kFullWidth, m_LineHeight), fill);
    DrawText(painter, 0, top + ascent, DisplayedText(line));
    return;
  }

  QPoint start = m_Anchor, end = m_Cursor;
  if (start.y() > end.y() || (start.y() == end.y() && start.x() > end.x())) std::swap(start, end);
  const int from = std::max(start.y(), first);
  // If the selection lies wholly outside the view, from exceeds to and the loop does not run.
  const int to = std::min({end.y(), first + GetVisibleLineCount(), last});
  for (int line = from; line <= to; ++line) {
    const QString text = DisplayedText(line);
    int x0 = 0, x1 = TextWidth(text);
    QString piece = text;
    if (line == start.y() && line == end.y()) {
      x0 = TextWidth(text.left(start.x()));
      x1 = TextWidth(text.left(end.x()));
      piece = text.mid(start.x(), end.x() - start.x());
    } else if (line == start.y()) {
      x0 = TextWidth(text.left(start.x()));
      piece = text.mid(start.x());
    } else if (line == end.y()) {
      x1 = TextWidth(text.left(end.x()));
      piece = text.left(end.x());
    }
    // Empty lines inside a selection have no width and get no mark.
    if (x1 <= x0) continue;
    const int top = (line - first) * m_LineHeight;
    painter.fillRect(QRect(x0, top, x1 - x0, m_LineHeight), fill);
    DrawText(painter, x0, top + ascent, piece);
  }
}
