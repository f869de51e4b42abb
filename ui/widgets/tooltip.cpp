/*
 * Runs the tooltip as a small state machine on two flags: m_bPending says a request waits, m_bShow
 * whether it is a show or a hide. ShowAt(), Dismiss() and the watchdog only set the flags and
 * start the show timer; OnShowTimerTimeout() alone shows or hides the widget and then resets them.
 * Before a show it calls ComputeSize(), whose metrics paintEvent() reuses, so the two must agree
 * on every block height and inset.
 */
#include "ui/widgets/tooltip.h"

#include "ui/widgets/context_menu.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

const int kInset = 6;
// Counted in characters and inclusive: a 10-character title, the 3-character separator and a
// 36-character sentence make 49 and merge, one character more does not.
const int kMaxMergedLine = 49;

// The sentence ends before the first dot of any kind, so "Uses 3.3 V" yields "Uses 3". Without a
// dot the whole body counts.
QString FirstSentence(const QString& body) {
  const qsizetype dot = body.indexOf(QLatin1Char('.'));
  return dot < 0 ? body : body.left(dot);
}

bool MouseOver(const QWidget* widget, QPoint cursor) {
  return widget && widget->isVisible() &&
         QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(cursor);
}

}  // namespace

// Held by a plain pointer, so no destructor runs during static teardown, when the application
// object may be gone already.
CToolTip* CToolTip::GetInstance() {
  static CToolTip* instance = new CToolTip;
  return instance;
}

CToolTip::CToolTip() : QWidget(nullptr, Qt::ToolTip) {
  m_ShowTimer.setSingleShot(true);
  m_ShowTimer.setInterval(0);
  m_WatchdogTimer.setInterval(500);
  connect(&m_ShowTimer, &QTimer::timeout, this, &CToolTip::OnShowTimerTimeout);
  connect(&m_WatchdogTimer, &QTimer::timeout, this, &CToolTip::OnWatchdogTimerTimeout);
  Measure();
}

// Resetting m_LastPos also switches off the small-move test in ShowAt(), so new content can be
// shown at the same spot. The zeroed metrics are measured again by ComputeSize() before the next
// show.
void CToolTip::Clear() {
  m_LastPos = QPoint();
  m_Title.clear();
  m_Body.clear();
  m_Names.clear();
  m_Values.clear();
  m_WidestName = m_WidestValue = m_LineSpacing = m_WidthW = 0;
  m_Width = m_Height = -1;
  m_RequestPos = QPoint();
  m_bPending = true;
  m_bShow = false;
}

void CToolTip::SetTitle(const QString& text) { m_Title = text; }

void CToolTip::SetText(const QString& text) { m_Body = Util_WrapText(text).join(QLatin1Char('\n')); }

// Both lists end up equally long, which lets paintEvent() index m_Values by the row of m_Names.
void CToolTip::SetTable(const QStringList& names, const QStringList& values) {
  m_Names.clear();
  m_Values.clear();
  for (qsizetype i = 0; i < names.size(); ++i) {
    m_Names.append(names[i]);
    m_Values.append(i < values.size() ? values[i] : QString());
  }
}

void CToolTip::ShowAt(QPoint globalPos, int delayMs) {
  if (SysVar_GetValue(SysVar_GetInfo(int(PREF_SHOW_TOOLTIPS))) == 0) return;
  if (QApplication::activePopupWidget() || CPopupMenu::s_bMenuOpen) return;
  // A null position means nothing is shown. Otherwise moves of up to 2 pixels on both axes are
  // ignored: from (100,100), (102,99) is dropped and (103,100) goes on.
  if (!m_LastPos.isNull()) {
    const QPoint d = globalPos - m_LastPos;
    if (qMax(qAbs(d.x()), qAbs(d.y())) <= 2) return;
  }
  const bool showWasPending = m_bPending && m_bShow;
  m_bShow = true;
  m_bPending = true;
  m_RequestPos = globalPos;
  // The running timer is left alone and will use the new position; restarting it on each mouse
  // move would put the show off for as long as the mouse moves.
  if (showWasPending) return;
  // Set on each new request because Dismiss() and the watchdog leave the interval at 0.
  m_ShowTimer.setInterval(isVisible() ? 200 : qMax(0, delayMs));
  m_ShowTimer.start();
  m_WatchdogTimer.start();
}

void CToolTip::Dismiss() {
  if (IsHidePending()) return;
  Clear();
  m_ShowTimer.start(0);
}

QRect CToolTip::ScreenGeometry(QPoint pos, bool available) {
  QScreen* screen = QGuiApplication::screenAt(pos);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return QRect();
  return available ? screen->availableGeometry() : screen->geometry();
}

bool CToolTip::FitsOnScreen(QPoint globalPos, const QString& text) {
  const QFontMetrics fm(Util_GetFont(FONT_APP));
  const QRect area = ScreenGeometry(globalPos, true);
  const int left = globalPos.x() - area.left();
  // The wider side counts. On an area 1920 wide from 0 with the cursor at 500, the sides are 500
  // and 1420; with an "x" 7 pixels wide the text must be narrower than 1420 - 168 = 1252.
  const int right = area.left() + area.width() - globalPos.x();
  return fm.horizontalAdvance(text) < qMax(left, right) - 24 * fm.horizontalAdvance(QLatin1Char('x'));
}

QString CToolTip::GetTitleLine() const {
  // Without a title there is nothing to merge into: the body is shown whole.
  if (!m_Body.isEmpty() && !m_Title.isEmpty()) {
    const QString merged = m_Title + QStringLiteral(" - ") + FirstSentence(m_Body);
    if (merged.size() <= kMaxMergedLine) return merged;
  }
  return m_Title;
}

QString CToolTip::GetBodyText() const {
  // Must stay the same test as in GetTitleLine(), or the first sentence would appear twice or not
  // at all. When it merges, later sentences of the body are not shown.
  if (!m_Body.isEmpty() && !m_Title.isEmpty() &&
      (m_Title + QStringLiteral(" - ") + FirstSentence(m_Body)).size() <= kMaxMergedLine)
    return QString();
  return m_Body;
}

void CToolTip::Measure() {
  const QFont font = Util_GetFont(FONT_APP);
  setFont(font);
  const QFontMetrics fm(font);
  m_LineSpacing = fm.lineSpacing();
  m_WidthW = fm.horizontalAdvance(QLatin1Char('W'));
  m_WidestName = 0;
  m_WidestValue = 0;
  for (const QString& n : std::as_const(m_Names)) m_WidestName = qMax(m_WidestName, fm.horizontalAdvance(n));
  for (const QString& v : std::as_const(m_Values))
    m_WidestValue = qMax(m_WidestValue, fm.horizontalAdvance(v));
}

QSize CToolTip::GetTextRect(const QString& text) const {
  if (text.isEmpty()) return QSize();
  const QFontMetrics fm(font());
  const QStringList lines = text.split(QLatin1Char('\n'));
  QRect united;
  for (const QString& line : lines) united = united.united(fm.boundingRect(line));
  // The height comes from the line count, so blank lines, which add nothing to the united
  // rectangle, still take up room.
  return QSize(united.width(), int(lines.size()) * m_LineSpacing);
}

int CToolTip::TitleBlockHeight() const {
  const QString title = GetTitleLine();
  return title.isEmpty() ? 0 : GetTextRect(title).height() + 7;
}

int CToolTip::BodyBlockHeight() const {
  const QString body = GetBodyText();
  return body.isEmpty() ? 0 : GetTextRect(body).height() + 6;
}

void CToolTip::ComputeSize() {
  Measure();
  const int width = qMax(qMax(GetTextRect(GetTitleLine()).width(), GetTextRect(GetBodyText()).width()),
                         m_WidthW + m_WidestName + m_WidestValue);
  const int table = m_Names.isEmpty() ? 0 : int(m_Names.size()) * m_LineSpacing + 3;
  // The 12 is kInset on either side. In the table the values start at m_WidthW + m_WidestName + 6,
  // which leaves m_WidestValue + 6 pixels for the widest one.
  m_Width = 12 + width;
  m_Height = 1 + TitleBlockHeight() + BodyBlockHeight() + table;
}

QSize CToolTip::sizeHint() const { return QSize(m_Width, m_Height); }

// Both flips are judged on the unflipped rectangle. For a 200x50 tooltip on a 1920x1080 screen and
// the cursor at (1800,1060), the start (1812,1077) becomes (1588,1010).
QPoint CToolTip::PlaceAt(QPoint cursorPos, QSize size, const QRect& screen) {
  QPoint p = cursorPos + QPoint(12, 17);
  const QRect rect(p, size);
  if (!screen.contains(rect, true)) {
    if (rect.right() > screen.right()) p.setX(p.x() - size.width() - 24);
    if (rect.bottom() > screen.bottom()) p.setY(p.y() - size.height() - 17);
  }
  return p;
}

void CToolTip::OnShowTimerTimeout() {
  if (!m_bPending) return;
  if (m_bShow) {
    m_LastPos = m_RequestPos;
    ComputeSize();
    setFixedSize(m_Width, m_Height);
    move(PlaceAt(m_LastPos, QSize(m_Width, m_Height), ScreenGeometry(m_LastPos, false)));
    // A visible tooltip whose size and place did not change would not repaint by itself, though
    // its text may be new.
    if (isVisible())
      update();
    else
      show();
  } else {
    hide();
    Clear();
    m_WatchdogTimer.stop();
  }
  // Has to follow the branches: Clear() in the hide branch sets m_bPending again, and a hide left
  // pending would make Dismiss() return early.
  m_bPending = false;
  m_bShow = false;
  m_RequestPos = QPoint();
}

// Only the cursor's position within the window rectangles counts; a window of another program
// lying on top is not noticed.
void CToolTip::OnWatchdogTimerTimeout() {
  const QPoint cursor = QCursor::pos();
  if (MouseOver(QApplication::activeWindow(), cursor) || MouseOver(QApplication::focusWidget(), cursor) ||
      MouseOver(Util_GetMainWindowWidget(), cursor))
    return;
  if (IsHidePending()) return;
  Clear();
  m_ShowTimer.start(0);
}

void CToolTip::paintEvent(QPaintEvent*) {
  const QPalette palette = QApplication::palette();
  const QColor background = palette.color(QPalette::ToolTipBase);
  QColor text = palette.color(QPalette::ToolTipText);
  // Falls back to another text colour when the palette's text and background are too close in
  // lightness to read.
  if (qAbs(text.lightnessF() - background.lightnessF()) < 0.2) text = Util_GetTextColor(true);

  QPainter painter(this);
  painter.setFont(font());
  painter.fillRect(rect(), background);

  const QString title = GetTitleLine();
  const QString body = GetBodyText();
  const int titleHeight = TitleBlockHeight();
  const int bodyHeight = BodyBlockHeight();
  const QRect titleBlock(0, 0, width(), titleHeight);
  const QRect bodyBlock(0, titleHeight, width(), bodyHeight);
  const int tableTop = titleHeight + bodyHeight;
  const QRect tableBlock(0, tableTop, width(),
                         m_Names.isEmpty() ? 0 : int(m_Names.size()) * m_LineSpacing + 3);
  painter.fillRect(titleBlock, background);
  painter.fillRect(bodyBlock, background);
  painter.fillRect(tableBlock, background);

  painter.setPen(text);
  // There is no word-wrap flag: the line breaks are those SetText() put into the body, the same
  // ones GetTextRect() counted.
  const int flags = Qt::AlignLeft | Qt::AlignVCenter;
  if (titleHeight) painter.drawText(titleBlock.adjusted(kInset, 0, 0, 0), flags, title);
  if (bodyHeight) painter.drawText(bodyBlock.adjusted(kInset, 0, 0, 0), flags, body);
  if (titleHeight && !m_Names.isEmpty()) {
    painter.setPen(Util_ShiftColor(text, 170));
    painter.drawLine(titleBlock.left(), titleBlock.bottom(), titleBlock.right(), titleBlock.bottom());
    painter.setPen(text);
  }
  const int valueX = m_WidthW + m_WidestName + kInset;
  for (qsizetype i = 0; i < m_Names.size(); ++i) {
    const int top = tableTop + int(i) * m_LineSpacing;
    painter.drawText(QRect(kInset, top, width() - kInset, m_LineSpacing), flags, m_Names[i]);
    painter.drawText(QRect(valueX, top, qMax(0, width() - valueX), m_LineSpacing), flags, m_Values[i]);
  }
}
