/*
 * Shows the rows of a Qt model by painting them itself and exports them to CSV. An inner
 * QTableWidget contributes the header, the horizontal scroll bar and the viewport, while its own
 * row count stays 0; an event filter sends the viewport's paint, press and wheel events and this
 * widget's keys to the handlers here. The vertical scroll value is the model row at the top of the
 * view, and the selection is kept as an offset from it, so scrolling alone moves the selected row
 * along. Painting refreshes the scroll range, so code that sets the scroll value after a model
 * change calls UpdateScrollBar first.
 */
#include "ui/widgets/table_widget.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "commands/command_execution.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/file_save.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/table_header.h"

namespace {

constexpr int kColumnWidth = 100;
constexpr int kCellTextIndent = 4;
constexpr I32 kMsgInvalidFilename = 38;
constexpr int kCmdExportPowerGraphs = 253;  // Export.PowerGraphs
constexpr int kCmdExportDataGraphs = 254;   // Export.DataGraphs

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& suggestion,
                       const QString& filter) {
  return Util_GetSaveFileName(Util_GetMainWindowWidget(), parent, caption, suggestion, filter, false);
}

// Numbers and plain words keep the house quoting; a field holding a separator, a quote or a line break
// is always quoted with its quotes doubled, so any CSV reader gets the cell back unchanged.
bool NeedsCsvQuotes(const QString& text) {
  for (QChar c : text)
    if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') return true;
  return false;
}

// Doubles the inner quotes and then wraps the text in a pair, so that 5" pipe becomes "5"" pipe".
QString QuoteCsvStrict(const QString& text) {
  QString s = text;
  s.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + s + QLatin1Char('"');
}

QString CsvCell(const QString& text) {
  return NeedsCsvQuotes(text) ? QuoteCsvStrict(text) : Util_QuoteCsvField(text);
}

// Differs from CsvCell in that a title without special characters goes out bare, without passing
// through Util_QuoteCsvField.
QString CsvTitle(const QString& text) { return NeedsCsvQuotes(text) ? QuoteCsvStrict(text) : text; }

QString DefaultExportFileName(bool power) {
  return (power ? QStringLiteral("Corvane_PowerSampling_") : QStringLiteral("Corvane_DataSampling_")) +
         QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".csv");
}

}  // namespace

CTableWidget::CTableWidget(QWidget* parent) : QWidget(parent) {
  // Must come first: the rest of the constructor uses the table, scroll bar and actions created
  // here.
  SetupUi();

  auto* header = new CTableHeader(m_pTable);
  m_pTable->setHorizontalHeader(header);
  header->setSectionsMovable(true);
  header->setStretchLastSection(true);
  m_pTable->setSortingEnabled(true);
  // With per-pixel scrolling the horizontal bar's value is a pixel count, which GetCellRect
  // subtracts directly from section positions.
  m_pTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_pTable->setFrameShape(QFrame::NoFrame);
  m_pTable->setLineWidth(1);
  m_pTable->setFrameShadow(QFrame::Sunken);
  m_pTable->setAutoScroll(false);
  m_pTable->setAutoFillBackground(false);
  m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pTable->verticalHeader()->hide();
  // Keys belong to this widget, which moves the selection; the table only shows the header.
  m_pTable->setFocusPolicy(Qt::NoFocus);
  // This bar belongs to the inner table and counts pixels; the vertical one is created in SetupUi
  // and counts rows.
  m_pHorizontalScrollBar = m_pTable->horizontalScrollBar();

  // Actions added to the widget get their shortcuts through it and are also what
  // OnContextMenuRequested fills its menu with.
  addAction(m_pActionGotoTime);
  addAction(m_pActionExport);
  connect(m_pActionGotoTime, &QAction::triggered, this, &CTableWidget::OnActionGotoTimeTriggered);
  connect(m_pActionExport, &QAction::triggered, this, &CTableWidget::OnActionExportTriggered);
  connect(m_pVerticalScrollBar, &QScrollBar::valueChanged, this, &CTableWidget::OnScrollbarValueChanged);
  connect(m_pHorizontalScrollBar, &QScrollBar::valueChanged, this, &CTableWidget::OnScrollbarValueChanged);
  QWidget* main = Util_GetMainWindowWidget();
  // The slot is looked up by name at run time, so this code needs no knowledge of the main
  // window's class, and a main window without the slot is left unconnected. The signature string
  // must match the slot exactly.
  if (main && main->metaObject()->indexOfSlot("OnFileExported(QString)") >= 0)
    connect(this, SIGNAL(FileExported(QString)), main, SLOT(OnFileExported(QString)));

  // Rows take their height from the font they are painted in until the owner sets a font of its own;
  // with no height the table would show no rows at all.
  m_RowHeight = QFontMetrics(Util_GetCurrentFont(FONT_ITEM_VALUE)).height() + 3;
  // Installed last, because eventFilter dereferences m_pTable for whatever event arrives. The
  // viewport's filter takes over painting and the mouse, the widget's filter on itself takes keys
  // and the context menu.
  m_pTable->viewport()->installEventFilter(this);
  installEventFilter(this);
}

CTableWidget::~CTableWidget() = default;

void CTableWidget::SetupUi() {
  setObjectName(QStringLiteral("tableWidget"));
  resize(400, 300);
  setFocusPolicy(Qt::WheelFocus);
  setWindowTitle(QStringLiteral("Table Widget"));

  m_pActionGotoTime = new QAction(this);
  m_pActionGotoTime->setObjectName(QStringLiteral("actionGotoTime"));
  m_pActionGotoTime->setIcon(Util_GetIcon(QStringLiteral("clock-frame.png")));
  m_pActionGotoTime->setText(QStringLiteral("&Go To Time..."));
  m_pActionGotoTime->setToolTip(QStringLiteral("Go To Time"));
  m_pActionGotoTime->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
  m_pActionExport = new QAction(this);
  m_pActionExport->setObjectName(QStringLiteral("actionExport"));
  m_pActionExport->setIcon(Util_GetIcon(QStringLiteral("drive-download.png")));
  m_pActionExport->setText(QStringLiteral("&Export..."));
  m_pActionExport->setToolTip(QStringLiteral("Export"));

  m_pHorizontalLayout = new QHBoxLayout(this);
  m_pHorizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  m_pHorizontalLayout->setSpacing(0);
  m_pHorizontalLayout->setContentsMargins(0, 0, 0, 0);
  m_pTable = new QTableWidget(this);
  m_pTable->setObjectName(QStringLiteral("table"));
  m_pHorizontalLayout->addWidget(m_pTable);
  m_pFrameScrollbar = new QFrame(this);
  m_pFrameScrollbar->setObjectName(QStringLiteral("frameScrollbar"));
  m_pFrameScrollbar->setFrameShape(QFrame::NoFrame);
  m_pFrameScrollbar->setFrameShadow(QFrame::Raised);
  m_pFrameScrollbar->setFocusPolicy(Qt::WheelFocus);
  m_pVerticalLayout = new QVBoxLayout(m_pFrameScrollbar);
  m_pVerticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  m_pVerticalLayout->setSpacing(0);
  m_pVerticalLayout->setContentsMargins(0, 0, 0, 0);
  m_pVerticalScrollBar = new QScrollBar(Qt::Vertical, m_pFrameScrollbar);
  m_pVerticalScrollBar->setObjectName(QStringLiteral("verticalScrollBar"));
  m_pVerticalLayout->addWidget(m_pVerticalScrollBar);
  m_pHorizontalLayout->addWidget(m_pFrameScrollbar);
}

// The model stays owned by the caller; null is allowed and leaves an empty table. The old model is
// disconnected first, otherwise its later destruction would run the lambda below and clear the
// pointer to the new model.
void CTableWidget::SetModel(QAbstractItemModel* model) {
  if (m_pModel) disconnect(m_pModel, nullptr, this, nullptr);
  m_pModel = model;
  ResetColumns();
  if (m_pModel) {
    connect(m_pModel, &QAbstractItemModel::dataChanged, this, &CTableWidget::OnDataChanged);
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &CTableWidget::OnDataChanged);
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this, &CTableWidget::OnDataChanged);
    connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, &CTableWidget::OnDataChanged);
    // Without a model the row count is 0, so later paints draw just the background instead of
    // reaching into a deleted object.
    connect(m_pModel, &QObject::destroyed, this, [this] { m_pModel = nullptr; });
  }
  update();
}

QWidget* CTableWidget::GetViewport() const { return m_pTable->viewport(); }

// The font decides the row height, and through it the number of visible rows and the scroll range;
// OnPaint draws the text in the FONT_ITEM_VALUE font. Column widths return to their default, so
// widths dragged by the user are lost.
void CTableWidget::SetFont(const QFont& font) {
  m_RowHeight = QFontMetrics(font).height() + 3;
  m_pTable->viewport()->setFont(font);
  ResetColumnWidths();
  m_pTable->viewport()->update();
}

void CTableWidget::UpdateHeaderFont() {
  Util_ApplyTableHeaderFont(m_pTable->horizontalHeader());
  ResetColumnWidths();
  m_pTable->viewport()->update();
}

// Rebuilds the header from the model's horizontal titles. The table gets columns but no rows or
// items, since OnPaint reads the cells from the model. Clearing comes before the null check, so
// removing the model also empties the header.
void CTableWidget::ResetColumns() {
  m_pTable->clear();
  m_pTable->setColumnCount(0);
  m_pTable->setRowCount(0);
  if (!m_pModel) return;
  const int columns = m_pModel->columnCount();
  m_pTable->setColumnCount(columns);
  QStringList labels;
  for (int c = 0; c < columns; ++c)
    labels << m_pModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  m_pTable->setHorizontalHeaderLabels(labels);
  m_pTable->horizontalHeader()->setStretchLastSection(true);
  ResetColumnWidths();
}

void CTableWidget::ResetColumnWidths() {
  for (int c = 0; c < m_pTable->columnCount(); ++c) m_pTable->setColumnWidth(c, kColumnWidth);
}

I64 CTableWidget::GetRowCount() const { return m_pModel ? m_pModel->rowCount() : 0; }

// Counts the rows that fit completely, limited to those the model has: a viewport 205 pixels high
// with rows of 20 gives 10, or 7 when the model has just 7. A viewport of height 0 is replaced by
// the fallback height, and a missing model or row height gives 0.
I64 CTableWidget::GetVisibleRowCount() const {
  if (m_RowHeight <= 0 || !m_pModel) return 0;
  int height = m_pTable->viewport()->height();
  if (height == 0) height = m_FallbackViewportHeight;
  const I64 rows = std::max(height, 0) / m_RowHeight;
  return std::min(rows, GetRowCount());
}

I64 CTableWidget::GetVerticalValue() const { return m_pVerticalScrollBar->value(); }

// With the scroll value at 40 and an offset of 3 the selected row is 43. A negative offset, which
// ScrollToRow produces when the selected row ends up above the view, is reported as -1.
I64 CTableWidget::GetSelectedRow() const {
  return m_SelectionOffset < 0 ? -1 : GetVerticalValue() + m_SelectionOffset;
}

// The bar's updatesEnabled flag doubles as a mark for OnScrollbarValueChanged, which repaints in
// either case but emits RowSelected only while the flag is set. The previous flag is restored, so
// the call can be nested. The value is clamped to the current range, which may be stale until
// UpdateScrollBar has run.
void CTableWidget::SetVerticalValueQuietly(I64 value) {
  const bool was = m_pVerticalScrollBar->updatesEnabled();
  m_pVerticalScrollBar->setUpdatesEnabled(false);
  m_pVerticalScrollBar->setValue(
      static_cast<int>(std::clamp<I64>(value, 0, m_pVerticalScrollBar->maximum())));
  m_pVerticalScrollBar->setUpdatesEnabled(was);
}

void CTableWidget::UpdateScrollBar() {
  const I64 rows = GetRowCount();
  const I64 visible = GetVisibleRowCount();
  // The maximum is the top row at which the last row is just fully visible: 1000 rows with 20
  // visible give 980.
  const int max = static_cast<int>(std::max<I64>(rows - visible, 0));
  QScrollBar* bar = m_pVerticalScrollBar;
  if (max != bar->maximum()) {
    // Has to be read before setRange, which may clamp the value. While all rows fit, value and
    // maximum are both 0, which also counts as the end, so a table that starts out short follows
    // its rows once they outgrow the view.
    const bool atEnd = bar->value() == bar->maximum();
    const bool was = bar->updatesEnabled();
    bar->setUpdatesEnabled(false);
    bar->setRange(0, max);
    // The view follows appended rows while it shows the end.
    bar->setValue(atEnd ? max : bar->value());
    bar->setUpdatesEnabled(was);
  }
  // The bottom margin ends the vertical bar above the horizontal one while that is shown.
  const int bottom =
      1 + (m_pHorizontalScrollBar->isVisible() ? m_pHorizontalScrollBar->sizeHint().height() : 0);
  m_pFrameScrollbar->setContentsMargins(0, 1, 0, bottom);
  // The bar's frame disappears as soon as all rows fit.
  m_pFrameScrollbar->setVisible(rows != visible);
}

// The rectangle of a cell in viewport pixels, where visibleRow counts from the top of the view and
// is not a model row. A negative column asks for the whole row, which ignores the horizontal
// shift, and the last column runs to the table's right edge.
QRect CTableWidget::GetCellRect(int visibleRow, int column) const {
  const QHeaderView* header = m_pTable->horizontalHeader();
  const int shift = m_pHorizontalScrollBar->isVisible() ? m_pHorizontalScrollBar->value() : 0;
  int left;
  int right;
  if (column < 0) {
    left = header->sectionPosition(-1);
    right = m_pTable->width();
  } else {
    left = header->sectionPosition(column) - shift;
    right = column + 1 < header->count() ? header->sectionPosition(column + 1) - shift : m_pTable->width();
  }
  // QRect's corner points are inclusive, hence the -1 on both: with rows of 20 pixels, visible row
  // 2 covers y 40 to 59.
  return QRect(QPoint(left, visibleRow * m_RowHeight), QPoint(right - 1, (visibleRow + 1) * m_RowHeight - 1));
}

// Clamps the row to the model and stores it relative to the current scroll value; it does not
// scroll, so a caller that wants the row in view scrolls first. With no rows the clamped row is
// -1, which leaves a negative offset, meaning no selection.
void CTableWidget::SelectRow(I64 row, bool emitSignal) {
  if (row < 1) row = 0;
  const I64 count = GetRowCount();
  if (row >= count) row = count - 1;
  m_SelectionOffset = row - GetVerticalValue();
  if (emitSignal) emit RowSelected(static_cast<U64>(row));
  m_pTable->viewport()->update();
}

// Keeps the selection near the middle of the view: it moves within its half first, then the rows
// scroll beneath it, and at either end of the range it moves on towards the edge. With 20 visible
// rows, offset 10 and scroll value 0, a step of 1 scrolls to 1 and keeps the offset, selecting row
// 11; at the maximum of 980 the same step raises the offset to 11, selecting row 991.
void CTableWidget::MoveSelection(I64 delta) {
  const I64 v = GetVerticalValue();
  const I64 p = m_SelectionOffset;
  const I64 n = GetVisibleRowCount();
  const I64 half = n / 2;
  QScrollBar* bar = m_pVerticalScrollBar;
  I64 offset = p;
  if (delta < 0) {
    if (p + delta >= half) {
      offset = p + delta;
    } else if (v + delta >= 0) {
      bar->setValue(static_cast<int>(v + delta));
    } else {
      // While the bar signals its change, m_SelectionOffset still holds the old offset, so
      // RowSelected may first carry an intermediate row; SelectRow below then sends the final one.
      bar->setValue(bar->minimum());
      offset = std::max<I64>(p + delta, 0);
    }
  } else if (delta > 0) {
    if (p + delta <= half) {
      offset = p + delta;
    } else if (v + delta <= bar->maximum()) {
      bar->setValue(static_cast<int>(v + delta));
    } else {
      bar->setValue(bar->maximum());
      offset = std::min<I64>(p + delta, n - 1);
    }
  }
  // An unchanged offset needs no signal here, because a scroll has already emitted RowSelected
  // through OnScrollbarValueChanged.
  if (offset != p) {
    m_SelectionOffset = offset;
    SelectRow(GetVerticalValue() + offset, true);
  }
  m_pTable->viewport()->update();
}

// Brings a row to the middle of the view without changing which row is selected. The range is
// refreshed first, or a row just appended would be cut off at the old maximum.
void CTableWidget::ScrollToRow(I64 row) {
  UpdateScrollBar();
  const I64 count = GetRowCount();
  const I64 visible = GetVisibleRowCount();
  row = std::clamp<I64>(row, 0, std::max<I64>(count - 1, 0));
  // With 1000 rows and 20 visible, row 500 gives a top of 490; row 995 would give 985 and is held
  // at 980, so no empty space follows the last row.
  I64 top = std::max<I64>(row - visible / 2, 0);
  if (top > count - visible) top = std::max<I64>(count - visible, 0);
  // Compensates for the scroll so that value plus offset stays the same, and therefore has to run
  // before the value changes: row 43, held as 40 + 3, becomes 100 - 57 when the top moves to 100.
  m_SelectionOffset += GetVerticalValue() - top;
  SetVerticalValueQuietly(top);
  m_pTable->viewport()->update();
}

// The selection keeps its place on screen while the rows move, so a scroll selects another row and
// has to announce it. SetVerticalValueQuietly suppresses the signal by switching the bar's updates
// off.
void CTableWidget::OnScrollbarValueChanged() {
  m_pTable->viewport()->update();
  if (m_pVerticalScrollBar->updatesEnabled())
    emit RowSelected(static_cast<U64>(GetVerticalValue() + m_SelectionOffset));
}

// Passes a row on to this widget's listeners; its own selection offset stays as it is.
void CTableWidget::OnRowSelected(U64 row) {
  m_pTable->viewport()->update();
  emit RowSelected(row);
}

void CTableWidget::OnViewportRowClicked(int visibleRow) { SelectRow(GetVerticalValue() + visibleRow, true); }

void CTableWidget::OnMouseButtonPressed(QMouseEvent* event) {
  if (m_RowHeight == 0 || !event) return;
  // A press at y 45 with rows of 20 pixels hits offset 2. A press below the last row selects the
  // last one, since SelectRow clamps.
  SelectRow(GetVerticalValue() + static_cast<int>(event->position().y()) / m_RowHeight, true);
}

void CTableWidget::OnMouseWheelScrolled(QWheelEvent* event) {
  if (!event) return;
  const QPoint angle = event->angleDelta();
  if (angle.x() != 0 && angle.y() == 0) {
    QCoreApplication::sendEvent(m_pHorizontalScrollBar, event);
    return;
  }
  const int d = angle.y();
  QScrollBar* bar = m_pVerticalScrollBar;
  // Once the bar cannot move further in the wheel's direction, the selection moves instead. Qt's
  // delta is 120 for a standard notch and is negative towards the user, so its negation is a step
  // of 120 rows: with 20 visible rows that lands on the outermost one at once. When all rows fit,
  // both directions end up here.
  if ((d < 0 && bar->value() == bar->maximum()) || (d > 0 && bar->value() == bar->minimum()))
    MoveSelection(-d);
  else
    QCoreApplication::sendEvent(bar, event);
}

void CTableWidget::OnKeyPressed(QKeyEvent* event) {
  const I64 rows = GetRowCount();
  if (!event || rows == 0) return;
  switch (event->key()) {
    case Qt::Key_Home:
      // A step as long as the whole table exceeds the distance to either end, so MoveSelection
      // stops at the first or last row.
      MoveSelection(-rows);
      break;
    case Qt::Key_End:
      MoveSelection(rows);
      break;
    case Qt::Key_Up:
      MoveSelection(-1);
      break;
    case Qt::Key_Down:
      MoveSelection(1);
      break;
    case Qt::Key_PageUp:
      MoveSelection(-GetVisibleRowCount());
      break;
    case Qt::Key_PageDown:
      MoveSelection(GetVisibleRowCount());
      break;
    default:
      break;
  }
}

void CTableWidget::OnContextMenuRequested(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->addActions(actions());
  if (!menu->isEmpty()) {
    // Without rows or without an event the menu opens at the mouse pointer.
    const QPoint pos = event && GetRowCount() > 0 ? event->globalPos() : QCursor::pos();
    CPopupMenu::ExecAt(menu, pos);
  }
  // The menu merely refers to the actions; those made in SetupUi are children of this widget and
  // survive it.
  delete menu;
}

// Serves data changes, resets and row changes alike. Columns are rebuilt only when their number
// differs, so ordinary updates keep the widths the user has set; the scroll range follows in the
// next paint.
void CTableWidget::OnDataChanged() {
  if (m_pModel && m_pModel->columnCount() != m_pTable->columnCount()) ResetColumns();
  m_pTable->viewport()->update();
}

// Replaces the inner table's own painting. The scroll bar is brought up to date before the top row
// and the visible count are read, so rows added since the last paint are taken into account.
void CTableWidget::OnPaint() {
  QWidget* viewport = m_pTable->viewport();
  QPainter painter(viewport);
  painter.fillRect(viewport->rect(), Util_GetBaseColor());
  painter.setFont(Util_GetCurrentFont(FONT_ITEM_VALUE));
  UpdateScrollBar();
  painter.setBrush(Qt::NoBrush);

  const I64 visible = GetVisibleRowCount();
  if (visible <= 0) return;
  const bool focused = hasFocus() || m_pTable->hasFocus() || viewport->hasFocus();
  const QColor gridColor = Util_GetThemeColor(COLOR_TABLE_GRID_LINES);
  const QColor selectionColor =
      focused ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT)
              : QGuiApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
  const QColor selectionText =
      focused ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT) : Util_GetTextColor(true);
  const QColor textColor = Util_GetTextColor(true);
  const QColor windowColor = Util_GetWindowColor();
  const I64 top = GetVerticalValue();
  const I64 rows = GetRowCount();
  const int columns = m_pModel ? m_pModel->columnCount() : 0;
  // Alignments are per column, so they are asked once per paint rather than once per cell.
  QVarLengthArray<int, 16> alignments(columns);
  for (int c = 0; c < columns; ++c) {
    const QVariant a = m_pModel->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole);
    // A column for which the model gives no alignment is drawn left-aligned and vertically
    // centred.
    alignments[c] = a.isValid() ? a.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
  }

  // Runs one row past the fully visible ones to fill a partly visible strip at the bottom: 10 full
  // rows mean offsets 0 to 10. The break below ends it when the model has no such row.
  for (I64 j = 0; j <= visible; ++j) {
    const int jr = static_cast<int>(j);
    const bool selected = j == m_SelectionOffset;
    const QRect rowRect = GetCellRect(jr, -1);
    // Leaves the lowest pixel line of the row free for the grid line drawn next.
    if (selected) painter.fillRect(rowRect.adjusted(0, 0, 0, -1), selectionColor);
    painter.setPen(gridColor);
    painter.drawLine(rowRect.bottomLeft(), rowRect.bottomRight());
    const I64 modelRow = top + j;
    if (!m_pModel || modelRow >= rows) break;
    for (int c = 0; c < columns; ++c) {
      QRect cell = GetCellRect(jr, c);
      // Only the left edge moves, so the text is indented while the separator at the right edge
      // stays in place.
      cell.setLeft(cell.left() + kCellTextIndent);
      const QString text =
          m_pModel->data(m_pModel->index(static_cast<int>(modelRow), c), Qt::DisplayRole).toString();
      // On the highlighted row the separators take the window colour instead of the grid colour.
      painter.setPen(selected ? windowColor : gridColor);
      painter.drawLine(cell.topRight(), cell.bottomRight());
      painter.setPen(selected ? selectionText : textColor);
      painter.drawText(cell, alignments[c] | Qt::TextSingleLine, text);
    }
  }
}

// Returning true keeps the event from the inner table, which would otherwise paint and select on
// its own. Other viewport events go through to it untouched.
bool CTableWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pTable->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // The inner table accepts no focus, so a click has to give it to this widget for the arrow
        // keys to work.
        setFocus(Qt::MouseFocusReason);
        OnMouseButtonPressed(static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::Paint:
        OnPaint();
        return true;
      case QEvent::Wheel:
        OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
        return true;
      default:
        return false;
    }
  }
  if (watched == this) {
    if (event->type() == QEvent::KeyPress) {
      OnKeyPressed(static_cast<QKeyEvent*>(event));
      // The key is passed on after it has been handled, so the widget's normal key processing
      // still takes place.
      return false;
    }
    if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu) {
      OnContextMenuRequested(static_cast<QContextMenuEvent*>(event));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Asks the model for the row that belongs to a time in microseconds, directly if it implements
// CTimeRowLookup. Otherwise the request is packed into an index, with the time as row and the role
// as column, and an invalid answer means -1. The caller must make sure there is a model.
I64 CTableWidget::LookupRowOfTime(I64 timeUs) const {
  if (const auto* lookup = dynamic_cast<const CTimeRowLookup*>(m_pModel)) return lookup->GetRowOfTime(timeUs);
  // The index-based lookup carries the time as a row number, which holds only 31 bits.
  if (timeUs > std::numeric_limits<int>::max()) return -1;
  const QModelIndex index = m_pModel->index(static_cast<int>(timeUs), TABLE_ROLE_ROW_OF_TIME);
  const QVariant row = m_pModel->data(index, TABLE_ROLE_ROW_OF_TIME);
  return row.isValid() ? row.toLongLong() : -1;
}

bool CTableWidget::GoToTime(const QString& text) {
  if (!m_pModel) return false;
  bool number = false;
  // A bare number is taken as seconds, so 1.5 becomes 1500000 microseconds. Text with a unit is
  // parsed to nanoseconds and divided by 1000: 200.2ms becomes 200200.
  const double seconds = text.trimmed().toDouble(&number);
  // Microseconds as a 64-bit count: 2^31 of them pass after less than 36 minutes of samples.
  I64 t = number ? std::llround(seconds * 1e6) : std::llround(Util_ParseTimeNs(text) / 1000.0);
  // A negative time counts back from the time of the model's row 0: with 5000000 there, an input
  // of -2 leads to 3000000. If the result is still negative, the input is rejected as out of
  // bounds.
  if (t < 0) t += static_cast<I64>(m_pModel->data(m_pModel->index(0, 1), TABLE_ROLE_TIME).toULongLong());
  const I64 row = t < 0 ? -1 : LookupRowOfTime(t);
  if (row < 0) {
    Log_Error(QStringLiteral("Go To Time: input value out of bounds: ") + text);
    return false;
  }
  // The order matters: the range must be current before the scroll, and SelectRow measures its
  // offset from the value the bar really took. With a maximum of 980, row 990 ends up at scroll
  // value 980 and offset 10.
  UpdateScrollBar();
  SetVerticalValueQuietly(row);
  m_pHorizontalScrollBar->setValue(0);
  SelectRow(row, true);
  return true;
}

void CTableWidget::OnActionGotoTimeTriggered() {
  auto* dialog = new CInputDialog(this);
  dialog->setWindowTitle(QStringLiteral(" Go To Time"));
  dialog->setWindowIcon(m_pActionGotoTime->icon());
  dialog->GetGroupBox()->setTitle(QStringLiteral("Time:"));
  dialog->GetLabel()->setText(QStringLiteral("e.g:    100s,      200.2ms,     106us,..."));
  dialog->GetLabel()->setTextInteractionFlags(Qt::NoTextInteraction);
  dialog->GetLabel()->show();
  const QString text = dialog->GetText();
  delete dialog;
  // A null text ends the action, while an empty one still goes to GoToTime, which logs an input it
  // cannot place.
  if (text.isNull()) return;
  GoToTime(text);
}

void CTableWidget::OnActionExportTriggered() {
  // The object name decides which graphs are exported, so the owner has to give the widget a name
  // containing "Power Sampling" or "Data Sampling". The file is written by the command, not here.
  const bool power = objectName().contains(QStringLiteral("Power Sampling"));
  const QString name = DefaultExportFileName(power);
  QString suggestion = App_GetDefaultDirForFile(QString()) + QLatin1Char('/') + name;
  if (!Util_IsValidFilePath(suggestion)) suggestion = name;
  const QString filter = Util_FilterCsvFiles() + QStringLiteral(";;") + Util_FilterAllFiles();
  const QString path = ChooseSaveFile(
      Util_GetMainWindowWidget(),
      power ? QStringLiteral("Export Power Sampling Data") : QStringLiteral("Export Data Sampling Data"),
      suggestion, filter);
  if (path.isEmpty()) return;
  if (power)
    CmdTable_ExecuteCommand(kCmdExportPowerGraphs, path);
  else if (objectName().contains(QStringLiteral("Data Sampling")))
    CmdTable_ExecuteCommand(kCmdExportDataGraphs, path);
}

// Writes titles and rows in the model's own column order, whatever the header's layout. True means
// that the whole file was written and committed. There is no return between setting the busy flag
// and the clean-up at the end, so the flag, cursor and progress are reset after a failure too; an
// added early return would break that.
bool CTableWidget::ExportToFile(const QString& path) {
  // A second export from the events processed during the first would interleave with it.
  if (!m_pModel || m_bExporting) return false;
  m_bExporting = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const I64 rows = GetRowCount();
  const int columns = m_pModel->columnCount();
  // Progress is reported in 32-bit numbers, so the total is capped here and each reported value is
  // capped to it below.
  const I64 cells = std::min<I64>(rows * columns, std::numeric_limits<I32>::max());
  if (m_pfnProgressStart) m_pfnProgressStart(0, static_cast<I32>(cells), m_ProgressText);
  // Progress goes out at most once per percent, and not below some thousand cells: events processed at every
  // cell made the export many times slower, and a small table is written before anyone could see a bar.
  constexpr I64 kMinCellsPerStep = 4096;
  // 8 million cells give a step of 80000, one percent; 8000 cells give 4096, so progress is
  // reported just once.
  const I64 step = std::max<I64>(kMinCellsPerStep, cells / 100);
  I64 nextReport = step;
  bool ok = false;
  CFileSave file(path, true);
  if (!file.IsOpen()) {
    char buffer[256];
    Log_Error(QString::fromUtf8(Msg_Format(kMsgInvalidFilename, buffer, sizeof(buffer))));
  } else {
    QString line;
    for (int c = 0; c < columns; ++c) {
      QString title = m_pModel->headerData(c, Qt::Horizontal, TABLE_ROLE_EXPORT_TEXT).toString().trimmed();
      // The export text takes precedence, for titles as for cells, and the displayed text fills in
      // when it is empty.
      if (title.isEmpty())
        title = m_pModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
      if (c) line += QLatin1Char(',');
      line += CsvTitle(title);
    }
    line += QLatin1Char('\n');
    // Lines gather in a buffer that goes out in large writes: a write per line would dominate the time.
    constexpr qsizetype kFlushBytes = 1 << 20;
    QByteArray bytes = line.toUtf8();
    bytes.reserve(kFlushBytes + 4096);
    bool written = true;
    // A failed write leaves the flag false, which blocks further writes and ends the row loop.
    const auto flush = [&] {
      written = written && file.Write(bytes);
      bytes.clear();
    };
    for (I64 r = 0; r < rows && written; ++r) {
      line.clear();
      for (int c = 0; c < columns; ++c) {
        const QModelIndex index = m_pModel->index(static_cast<int>(r), c);
        QString text = m_pModel->data(index, TABLE_ROLE_EXPORT_TEXT).toString();
        if (text.isEmpty()) text = m_pModel->data(index, Qt::DisplayRole).toString();
        if (c) line += QLatin1Char(',');
        line += CsvCell(text);
        if (m_pfnProgressValue && c + columns * r >= nextReport) {
          nextReport += step;
          m_pfnProgressValue(static_cast<I32>(std::min<I64>(c + columns * r, cells)));
          // Lets the progress display repaint while clicks and keys wait in the queue, for about a
          // millisecond at most.
          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
        }
      }
      line += QLatin1Char('\n');
      bytes += line.toUtf8();
      if (bytes.size() >= kFlushBytes) flush();
    }
    // Writes what has gathered since the last full buffer, which for a table without rows is the
    // title line alone.
    flush();
    // An incomplete file is dropped with its writer: the old file stays, and the log tells why.
    ok = written && file.Commit();
    if (ok) emit FileExported(file.FileName());
  }
  if (m_pfnProgressEnd) m_pfnProgressEnd();
  QApplication::restoreOverrideCursor();
  m_bExporting = false;
  return ok;
}
