/*
 * Paints a gutter whose rows are numbered from the top of the view, using per-row icons, markers
 * and address ranges set from outside. The row height must be set before anything is laid out,
 * because the visible row count, the hit test and the icon column width all derive from it. Counts
 * are not stored here: each paint asks the code profile again and fits the width to the longest
 * number. Trace events only start a timer, whose handler repaints if the profile's total has
 * moved. A second timer, restarted by mouse moves, leads to the tooltip for the row under the
 * cursor.
 */
#include "ui/windows/source/side_bar.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/code_profile.h"
#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/framework/window.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/tooltip.h"

namespace {

constexpr U64 kAllOnes = ~0ull;
constexpr U32 kLow32AllOnes = 0xFFFFFFFFu;

// The end saturates at the highest address when start plus size wraps, so a range never ends below
// its start.
U64 EndOf(U64 start, U64 size) { return start + size < start ? kAllOnes : start + size; }

// Profile lookups take only the low 32 bits of an address, while the stored row ranges keep all
// 64.
U64 Low32(U64 address) { return address & 0xFFFFFFFFull; }

// Centred in a square of side `square` at the top-left corner, halves going up.
QPoint Centred(const QPixmap& pixmap, int square, int top) {
  // An 11 pixel icon in a 16 pixel square gives 2.5, which becomes 3. Floor also handles an icon
  // larger than the square, where the offset is negative.
  const int x = static_cast<int>(std::floor((square - pixmap.width()) / 2.0 + 0.5));
  const int y = static_cast<int>(std::floor((square - pixmap.height()) / 2.0 + 0.5));
  return QPoint(x, top + y);
}

// A null pixmap means there is nothing to draw, and the caller tests for it. Any kind other than
// null and swatch becomes a plain fill with the first colour.
QPixmap ProfilePixmap(const CODE_PROFILE_PIXMAP& p) {
  if (p.Kind == CODE_PROFILE_PIXMAP_NULL || p.Width <= 0 || p.Height <= 0) return QPixmap();
  if (p.Kind == CODE_PROFILE_PIXMAP_SWATCH)
    return Util_CreateColorSwatchPixmap(Util_GetThemeColor(p.FirstColor), Util_GetThemeColor(p.SecondColor),
                                        p.Width, p.Height);
  QPixmap filled(p.Width, p.Height);
  filled.fill(Util_GetThemeColor(p.FirstColor));
  return filled;
}

QString Percent(double value) { return QString::number(value, 'f', 1) + QLatin1Char('%'); }

}  // namespace

QString CSideBar::GetIconName(int kind) {
  // The order follows SIDEBAR_ICONS, which starts at 1, so entry kind - 1 belongs to kind. A new
  // icon kind needs its name at the same place here and a wider range check below.
  static const char* const kNames[] = {
      "breakpoint-11.png", "breakpoint-clear-11.png",    "breakpoint-17.png", "breakpoint-disabled-17.png",
      "tracepoint-12.png", "tracepoint-disabled-12.png", "tracepoint-17.png", "tracepoint-disabled-16.png",
      "grey-dot-17.png",   "arrow-pc-yellow-12.png",     "arrow-pc-12.png",   "play-12.png",
      "stop-12.png"};
  if (kind < SBI_BP || kind > SBI_STOP) return QString();
  return QLatin1String(kNames[kind - 1]);
}

CSideBar::CSideBar(QWidget* parent) : QWidget(parent) {
  // The owner is the nearest CWindow among the parents at construction time. It stays null if
  // there is none, and a later change of parent does not update it.
  for (QWidget* w = this; w; w = w->parentWidget()) {
    if (auto* window = qobject_cast<CWindow*>(w)) {
      m_owner = window;
      break;
    }
  }
  // Qt no longer clears the background with this attribute, so paintEvent has to cover the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFont(Util_GetFont(FONT_APP_MONO));
  LoadIcons();
  // Without tracking, move events arrive only while a button is held, and hovering would not bring
  // up the tooltip.
  setMouseTracking(true);
  setFixedWidth(m_width);
  m_updateTimer = new QTimer(this);
  // Counts are drawn at most five times a second, however often the trace is read.
  m_updateTimer->setInterval(200);
  m_updateTimer->setSingleShot(true);
  connect(m_updateTimer, &QTimer::timeout, this, &CSideBar::OnUpdateTimerTimeout);
  m_toolTipTimer = new QTimer(this);
  m_toolTipTimer->setInterval(250);
  m_toolTipTimer->setSingleShot(true);
  connect(m_toolTipTimer, &QTimer::timeout, this, &CSideBar::OnToolTipDelayTimerTimeout);
}

CSideBar::~CSideBar() = default;

// ---- icons

void CSideBar::LoadIcons() {
  for (int kind = SBI_BP; kind <= SBI_STOP; ++kind)
    m_loadedIcons.insert(kind, Util_GetPixmap(GetIconName(kind), m_active ? 1 : 0));
  // This discards earlier scaling, so UpdateIconSizes has to run again after each load.
  m_scaledIcons = m_loadedIcons;
}

void CSideBar::UpdateIconSizes(int size) {
  // Sizes near an icon's own size snap to it to avoid blurring. Size 10 gives m 10, t 11 and p 12;
  // size 14 gives m 12 with t and p at 14. Outside 9 to 16 all three equal the given size.
  int m = size, t = size, p = size;
  if (size >= 9 && size <= 11) {
    t = 11;
    p = 12;
  } else if (size >= 12 && size <= 16) {
    m = 12;
  }
  for (int kind :
       {SBI_BP, SBI_BP_LARGE, SBI_BP_CLEAR, SBI_BP_DISABLED_LARGE, SBI_GREY_DOT, SBI_PC, SBI_CALL_SITE})
    ScaleIcon(kind, m);
  for (int kind : {SBI_TP, SBI_TP_DISABLED, SBI_TP_LARGE, SBI_TP_DISABLED_LARGE}) ScaleIcon(kind, t);
  for (int kind : {SBI_PLAY, SBI_STOP}) ScaleIcon(kind, p);
}

void CSideBar::ScaleIcon(int kind, int size) {
  // Scaling starts from the loaded pixmap each time, so repeated size changes do not add up their
  // losses.
  const QPixmap loaded = m_loadedIcons.value(kind);
  // A row too low for any icon (a row height below 6) shows none rather than asking Qt for a null size.
  if (loaded.isNull() || size <= 0) {
    m_scaledIcons.insert(kind, QPixmap());
    return;
  }
  if (loaded.width() == size) {
    m_scaledIcons.insert(kind, loaded);
    return;
  }
  m_scaledIcons.insert(kind, loaded.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// ---- columns

void CSideBar::SetCountFont(const QFont& font) {
  setFont(font);
  m_digitWidth = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
}

void CSideBar::ApplyWidth() {
  // The width does not depend on the widget's current width, so calling this from paintEvent
  // settles: once the value is unchanged, setFixedWidth has no effect and causes no further
  // repaint.
  m_width = CalcWidth();
  setFixedWidth(m_width);
}

void CSideBar::SetExecCountsVisible(bool visible) {
  m_showExecCounts = visible;
  ApplyWidth();
  emit StateChanged();
}

void CSideBar::SetIconsVisible(bool visible) {
  m_showIcons = visible;
  ApplyWidth();
  emit StateChanged();
}

void CSideBar::SetRowIcons(const QList<int>& rows, const QList<int>& icons, const QList<int>& markers) {
  m_rowIcons.clear();
  m_rowMarkers.clear();
  // Old icons and markers are already gone here, so a length mismatch leaves both empty. If a row
  // occurs twice, its last entry wins.
  if (rows.size() == icons.size() && rows.size() == markers.size()) {
    for (qsizetype n = 0; n < rows.size(); ++n) {
      m_rowIcons.insert(rows[n], icons[n]);
      m_rowMarkers.insert(rows[n], markers[n]);
    }
  }
  update();
}

void CSideBar::SetRowAddresses(const QList<int>& rows, const QList<U64>& starts, const QList<U64>& ends,
                               const QList<QList<U64>>& blockStarts) {
  // Unlike in SetRowIcons, mismatched lists leave the previous ranges in place.
  if (rows.size() != starts.size() || rows.size() != ends.size()) return;
  if (!blockStarts.isEmpty() && blockStarts.size() != rows.size()) return;
  m_coverStart = m_coverSize = 0;
  m_rowRanges.clear();
  m_rowBlockStarts.clear();
  m_rowRanges.reserve(std::max<qsizetype>(rows.size() * 4 / 3, 1));
  for (qsizetype n = 0; n < rows.size(); ++n) {
    const U64 start = starts[n];
    // An all-ones start marks a row without an address. Such a row gets no entry, which the
    // lookups elsewhere treat as having no range.
    if (start == kAllOnes) continue;
    // An end at or below the start gives size 0, which the painting and the tooltip treat as a
    // single instruction.
    const U64 size = ends[n] > start ? ends[n] - start : 0;
    if (start == 0 && size == 0) continue;
    m_rowRanges.insert(rows[n], qMakePair(start, size));
    // Only rows with several starts are kept here; for the others RowCountAddrs falls back to the
    // range's start.
    if (!blockStarts.isEmpty() && blockStarts[n].size() > 1) m_rowBlockStarts.insert(rows[n], blockStarts[n]);
    // Start 0 with size 0 can stand for "nothing covered yet" because rows with exactly that range
    // were skipped above.
    if (m_coverStart == 0 && m_coverSize == 0) {
      m_coverStart = start;
      m_coverSize = size;
    } else {
      // The cover spans gaps too: 0x100 with size 0x10 and 0x200 with size 8 give start 0x100 and
      // size 0x108.
      const U64 low = std::min(m_coverStart, start);
      const U64 high = std::max(EndOf(m_coverStart, m_coverSize), EndOf(start, size));
      m_coverStart = low;
      m_coverSize = high - low;
    }
  }
  update();
}

void CSideBar::Clear() {
  m_rowIcons.clear();
  m_rowRanges.clear();
  m_rowBlockStarts.clear();
  m_coverStart = m_coverSize = 0;
  update();
}

// The extra row is the one cut off at the bottom: height 100 with row height 15 gives 6 + 1 = 7.
int CSideBar::GetVisibleRowCount() const { return m_rowHeight > 0 ? height() / m_rowHeight + 1 : 0; }

int CSideBar::GetIconColumnWidth() const { return m_showIcons ? m_rowHeight + 1 : 0; }

int CSideBar::RowAt(int y) const { return m_rowHeight > 0 ? y / m_rowHeight : -1; }

U64 CSideBar::ExecCountAt(U64 start) {
  const U64 s = Low32(start);
  const U64 fetched = CodeProfile_GetFetchCount(s);
  const U64 notExecuted = CodeProfile_GetAltExecCount(s);
  // The counts are unsigned, so the comparison keeps a larger not-executed count from wrapping to
  // a huge number.
  return fetched > notExecuted ? fetched - notExecuted : 0;
}

QList<U64> CSideBar::RowCountAddrs(int row) const {
  // The painted count and the tooltip both take their addresses from here, so they describe the
  // same set of starts.
  const auto blocks = m_rowBlockStarts.constFind(row);
  if (blocks != m_rowBlockStarts.constEnd()) return *blocks;
  const auto it = m_rowRanges.constFind(row);
  return it == m_rowRanges.constEnd() ? QList<U64>() : QList<U64>{it->first};
}

U64 CSideBar::GetRowExecCount(int row) const {
  U64 count = 0;
  for (U64 start : RowCountAddrs(row)) count += ExecCountAt(start);
  return count;
}

U64 CSideBar::GetRowFetchCount(int row) const {
  U64 count = 0;
  for (U64 start : RowCountAddrs(row)) count += CodeProfile_GetFetchCount(Low32(start));
  return count;
}

int CSideBar::CalcWidth() const {
  const int iconPart = GetIconColumnWidth();
  if (!m_showExecCounts) return iconPart;
  int d = 0;
  const int rows = GetVisibleRowCount();
  for (int r = 0; r < rows; ++r) {
    const auto it = m_rowRanges.constFind(r);
    if (it == m_rowRanges.constEnd() || it->first == kLow32AllOnes) continue;
    const U64 c = GetRowExecCount(r);
    // A zero count still takes one digit.
    const int digits = c == 0 ? 1 : static_cast<int>(QString::number(c).size());
    d = std::max(d, digits);
  }
  d = m_rowHeight == 0 ? 1 : std::clamp(d, 1, 17);
  // Half a digit is added for each thousands gap and for each of the two margins. With row height
  // 15, digit width 7 and a highest count of 12345, d is 5 and the width is 16 + 35 + 3 * (1 + 2)
  // = 60.
  return iconPart + d * m_digitWidth + (m_digitWidth / 2) * ((d - 1) / 3 + 2);
}

bool CSideBar::IsSourceRow(int row) const {
  const auto it = m_rowRanges.constFind(row);
  // The test is reversed by window: in the one named "Disassembly" source lines are the rows
  // without an address range, elsewhere they are the rows whose range is not empty.
  if (m_owner && m_owner->objectName() == QLatin1String("Disassembly")) return it == m_rowRanges.constEnd();
  return it != m_rowRanges.constEnd() && it->second != 0;
}

// The very large height asks the layout for all the height it can give.
QSize CSideBar::sizeHint() const { return QSize(m_width, 1000000); }

// ---- painting

void CSideBar::paintEvent(QPaintEvent*) {
  // Counts may have gained digits since the last paint, so the width is fitted before anything
  // uses m_width.
  ApplyWidth();
  QPainter painter(this);
  painter.setPen(Qt::NoPen);
  painter.fillRect(rect(), Util_GetBaseColor());
  const int iconWidth = GetIconColumnWidth();
  if (m_showExecCounts) {
    painter.fillRect(QRect(QPoint(iconWidth, 0), QPoint(m_width, height())),
                     Util_GetBaseWindowMixColor().lighter(106));
    PaintProfileColumn(painter);
  }
  if (m_showIcons) {
    painter.fillRect(QRect(0, 0, iconWidth, height()), Util_GetBaseWindowMixColor());
    PaintIcons(painter);
  }
}

void CSideBar::PaintIcons(QPainter& painter) {
  const int h = m_rowHeight;
  const int rows = GetVisibleRowCount();
  for (int r = 0; r < rows; ++r) {
    const int icon = m_rowIcons.value(r, 0);
    // Kinds above the grey dot are drawn only as markers. The marker comes second and so lies over
    // the icon of the same row.
    if (icon >= SBI_BP && icon <= SBI_GREY_DOT) {
      const QPixmap& p = m_scaledIcons[icon];
      if (!p.isNull()) painter.drawPixmap(Centred(p, h, r * h), p);
    }
    const int marker = m_rowMarkers.value(r, 0);
    if (marker == SBI_CALL_SITE || marker == SBI_PC) {
      const QPixmap& p = m_scaledIcons[marker];
      if (!p.isNull()) painter.drawPixmap(Centred(p, h, r * h), p);
    } else if (marker == SBI_PLAY || marker == SBI_STOP) {
      const QPixmap& p = m_scaledIcons[marker];
      // The wider square moves these icons right and down: with h 15 it is 24, so a 12 pixel icon
      // sits at offset 6 instead of 2.
      if (!p.isNull()) painter.drawPixmap(Centred(p, h * 8 / 5, r * h), p);
    }
  }
}

void CSideBar::PaintProfileColumn(QPainter& painter) {
  if (m_coverSize == 0) return;
  const int iconWidth = GetIconColumnWidth();
  const int cellWidth = width() - 1 - iconWidth;
  const int h = m_rowHeight;
  const int rows = GetVisibleRowCount();
  for (int r = 0; r < rows; ++r) {
    const auto it = m_rowRanges.constFind(r);
    if (it == m_rowRanges.constEnd()) continue;
    const U64 s = it->first;
    const U64 e = EndOf(s, it->second);
    // Equal ends mean a single instruction and ask for its own state; otherwise the state is taken
    // over the whole range of the line.
    const CODE_PROFILE_PIXMAP swatch = Low32(s) == Low32(e)
                                           ? CodeProfile_GetInstStatePixmap(Low32(s), cellWidth, h)
                                           : CodeProfile_GetLineStatePixmap(Low32(s), Low32(e), cellWidth, h);
    const QPixmap pixmap = ProfilePixmap(swatch);
    if (!pixmap.isNull()) painter.drawPixmap(iconWidth, r * h, pixmap);
    // A row whose low 32 address bits are 0 keeps its swatch but shows no number.
    if (!m_showExecCounts || Low32(s) == 0) continue;
    const bool source = IsSourceRow(r);
    QColor pen = Util_GetTextColor(false);
    if (source) pen = pen.lighter(110);
    painter.setPen(pen);
    // The half digit left free on each side is the margin that CalcWidth reserves.
    const QRect cell(QPoint(iconWidth + m_digitWidth / 2, r * h),
                     QPoint(m_width - 1 - m_digitWidth / 2, r * h + h - 1));
    Util_DrawGroupedNumber(GetRowExecCount(r), &painter, cell, m_digitWidth, source);
    painter.setPen(Qt::NoPen);
  }
}

// ---- tooltip

void CSideBar::ShowExecProfileToolTip(QPoint pos) {
  CToolTip* tip = CToolTip::GetInstance();
  const int row = RowAt(pos.y());
  const auto it = m_rowRanges.constFind(row);
  if (row < 0 || it == m_rowRanges.constEnd() || it->first == kAllOnes ||
      (it->first == 0 && it->second == 0)) {
    tip->Dismiss();
    return;
  }
  const U64 s = it->first;
  const U64 e = EndOf(s, it->second);
  const U64 fetched = GetRowFetchCount(row);
  if (Low32(s) == 0 && Low32(e) == 0) {
    tip->Dismiss();
    return;
  }
  U64 notExecuted = 0;
  for (U64 start : RowCountAddrs(row)) notExecuted += CodeProfile_GetAltExecCount(Low32(start));
  const U64 total = CodeProfile_GetTotalCount();
  double executedPct = 0, notExecutedPct = 0, loadPct = 0;
  // Percentages stay 0 without fetches, which avoids dividing by zero. With 200 fetched, 50 not
  // executed and a total of 1000, the tooltip shows 75.0%, 25.0% and a load of 20.0%.
  if (fetched != 0) {
    executedPct =
        static_cast<double>(fetched - std::min(notExecuted, fetched)) * 100.0 / static_cast<double>(fetched);
    notExecutedPct = static_cast<double>(notExecuted) * 100.0 / static_cast<double>(fetched);
    if (total != 0) loadPct = static_cast<double>(fetched) * 100.0 / static_cast<double>(total);
  }
  tip->Clear();
  QString where;
  // A single instruction is titled by its address, padded to two digits per address byte (4 bytes
  // if the size is unknown), and a longer range by its source location.
  if (Low32(s) == Low32(e)) {
    const U32 addrSize = Core::GetStaticInfo().AddrSize;
    const int digits = 2 * static_cast<int>(addrSize != 0 ? addrSize : 4);
    const bool group = SysVar_GetValue(SysVar_GetInfo(PREF_HEX_BLOCK_SEPARATOR)) != 0;
    where = Util_FormatHex(s, digits, false, group, false);
  } else {
    where = ELFW_GetSrcLocAt(s).ToFileNameString();
  }
  tip->SetTitle(QStringLiteral("Execution Profile for\n ") + where);
  const U64 executed = fetched - std::min(notExecuted, fetched);
  tip->SetTable({QStringLiteral("Fetched"), QStringLiteral("Executed"), QStringLiteral("Not-Executed"),
                 QStringLiteral("Load")},
                {Util_FormatUInt64Grouped(fetched, true, false),
                 Util_FormatUInt64Grouped(executed, true, false) + QStringLiteral(" (") +
                     Percent(executedPct) + QLatin1Char(')'),
                 Util_FormatUInt64Grouped(notExecuted, true, false) + QStringLiteral(" (") +
                     Percent(notExecutedPct) + QLatin1Char(')'),
                 Percent(loadPct)});
  tip->ShowAt(mapToGlobal(pos), 0);
}

// ---- events

void CSideBar::OnDeviceReadInstTraceDone(U32, I64 count, U64, U64, U64*, QUORIX_STRACE_TIMESTAMP_INFO*, I64) {
  if (count > 0) ScheduleCountCheck();
}

void CSideBar::OnDeviceReadInstStatsDone(U32, U64*, I64, U64 totalFetch, U64, QUORIX_STRACE_INST_STAT*,
                                         QUORIX_STRACE_INST_STAT*) {
  if (totalFetch == m_lastStatsTotal) return;
  m_lastStatsTotal = totalFetch;
  ScheduleCountCheck();
}

// The code profile takes the read's counts in its own handler of the same event: the check comes later.
void CSideBar::ScheduleCountCheck() {
  // A running timer is not restarted, since a steady stream of reads would otherwise postpone the
  // check forever. Hidden counts need no check.
  if (m_showExecCounts && !m_updateTimer->isActive()) m_updateTimer->start();
}

void CSideBar::OnUpdateTimerTimeout() {
  const U64 total = CodeProfile_GetTotalCount();
  // The repaint itself fetches the new counts, so an unchanged total saves querying every visible
  // row.
  if (total != m_lastTotal) update();
  m_lastTotal = total;
}

void CSideBar::OnToolTipDelayTimerTimeout() {
  // The cursor is read afresh because it may have left the bar during the delay.
  const QPoint pos = mapFromGlobal(QCursor::pos());
  if (!rect().contains(pos)) {
    CToolTip::GetInstance()->Dismiss();
    return;
  }
  if (CodeProfile_GetTotalCount() != 0) ShowExecProfileToolTip(pos);
}

// Each move restarts the delay, so the tooltip comes only after the mouse has rested for 250 ms.
void CSideBar::mouseMoveEvent(QMouseEvent*) { m_toolTipTimer->start(); }

void CSideBar::mousePressEvent(QMouseEvent* event) {
  // No row can be told while the owner has not set a row height.
  const int row = RowAt(static_cast<int>(event->position().y()));
  if (row < 0) return;
  emit MouseClicked(row, static_cast<int>(event->button()));
}

// A delay still running may be left alone: its handler finds the cursor outside and dismisses the
// tooltip again.
void CSideBar::leaveEvent(QEvent*) { CToolTip::GetInstance()->Dismiss(); }
