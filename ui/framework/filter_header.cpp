/*
 * Places a row of editable column filters and a row of column totals above a tree view and keeps
 * both aligned with the view's header. Bar columns count the shown sections in display order, and
 * VisualToLogical and LogicalToBar translate to and from model columns. Typed text goes through
 * SetFilterText to the CSortFilter proxy, and UpdateFilterTexts reads the cells back from it.
 * Layout, scroll bar, dialog and focus work is mostly noted in counters and flags, which
 * OnTimerTimeout works off in short ticks. SetTreeView has to be called before the bars have
 * columns.
 */
#include "ui/framework/filter_header.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "foundation/conversions.h"
#include "ui/framework/filter_dialog.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/table_model.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/table_header.h"

namespace {

// Number of timer ticks that repeat the layout after a change, so that header and view geometry
// that settles late is still picked up.
constexpr int kLayoutPasses = 5;
constexpr int kScrollBarPasses = 2;
const QColor kTotalBackground(245, 245, 245);
const QChar kLessEqual(0x2264);
const QChar kGreaterEqual(0x2265);

// An invalid index yields an invalid QVariant and so false, which lets UpdateTotalValues ask about
// row 0 of an empty model.
bool IsTrue(const QModelIndex& index, int role) {
  const QVariant v = index.data(role);
  return v.isValid() && v.toBool();
}

// The text of a column total: grouped digits for whole numbers that fit a signed 64-bit integer, the
// general format with 6 significant digits for everything else.
QString FormatTotal(double sum) {
  // The upper limit is exclusive and the lower inclusive, matching what the cast to a signed
  // 64-bit integer can hold. An infinite sum gives NaN in the fraction test, fails it and takes
  // the general format.
  constexpr double kI64Limit = 9223372036854775808.0;
  if (std::fabs(sum - std::trunc(sum)) < 1e-15 && sum < kI64Limit && sum >= -kI64Limit)
    return Util_FormatInt64Grouped(static_cast<I64>(sum), true, false);
  return QString::number(sum, 'g', 6);
}

}  // namespace

// ---- bar delegate

void CFilterHeaderItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const {
  CItemDelegate::updateEditorGeometry(editor, option, index);
  editor->setMaximumSize(editor->width() - 1, editor->height() - 1);
}

// Returns true without opening a menu. The bars' menu is opened from
// CFilterHeaderView::eventFilter, which calls the base class version by its qualified name.
bool CFilterHeaderItemDelegate::ShowEditorContextMenu(const QPoint&) { return true; }

// ---- construction

CFilterHeaderView::CFilterHeaderView(QWidget* parent, const QList<QAction*>& headerMenuActions)
    : QWidget(parent), m_headerMenuActions(headerMenuActions) {
  setObjectName(QStringLiteral("FilterHeaderView"));
  m_grid = new QGridLayout(this);
  m_grid->setSpacing(0);
  m_grid->setContentsMargins(0, 0, 0, 0);

  m_frameTableHeader = new QFrame(this);
  m_frameTableHeader->setObjectName(QStringLiteral("frameTableHeader"));
  m_frameTableHeader->setFrameShape(QFrame::NoFrame);
  m_frameTableHeader->setMinimumHeight(20);
  auto* headerLayout = new QVBoxLayout(m_frameTableHeader);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  headerLayout->setSpacing(0);

  m_frameFilterBar = new QFrame(this);
  m_frameFilterBar->setObjectName(QStringLiteral("frameFilterBar"));
  m_frameFilterBar->setFrameShadow(QFrame::Sunken);
  auto* barFrameLayout = new QVBoxLayout(m_frameFilterBar);
  barFrameLayout->setContentsMargins(0, 0, 0, 0);
  barFrameLayout->setSpacing(0);
  m_scrollArea = new QScrollArea(m_frameFilterBar);
  m_scrollArea->setObjectName(QStringLiteral("scrollAreaFilterBar"));
  m_scrollArea->setFrameShape(QFrame::NoFrame);
  m_scrollArea->setFocusPolicy(Qt::NoFocus);
  // The area has no scroll bars of its own to use; its position follows the tree view's horizontal
  // scroll bar through OnHScrollBarValueChanged and SyncColumns.
  m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scrollArea->setWidgetResizable(true);
  m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_scrollArea->setAutoFillBackground(true);
  // Created without a parent because setWidget below hands it to the scroll area, which then owns
  // it.
  auto* contents = new QWidget();
  contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
  auto* stack = new QVBoxLayout(contents);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  m_filterBar = new QTableWidget(1, 0, contents);
  m_filterBar->setObjectName(QStringLiteral("filterBarWidget"));
  m_totalValueBar = new QTableWidget(1, 0, contents);
  m_totalValueBar->setObjectName(QStringLiteral("totalValueBarWidget"));
  stack->addWidget(m_filterBar, 0, Qt::AlignLeft);
  stack->addWidget(m_totalValueBar, 0, Qt::AlignLeft);
  stack->addStretch(1);
  m_scrollArea->setWidget(contents);
  barFrameLayout->addWidget(m_scrollArea);

  m_frameTableView = new QFrame(this);
  m_frameTableView->setObjectName(QStringLiteral("frameTableView"));
  auto* viewLayout = new QVBoxLayout(m_frameTableView);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  viewLayout->setSpacing(0);

  m_frameVerticalScrollBar = new QFrame(this);
  m_frameVerticalScrollBar->setObjectName(QStringLiteral("frameVerticalScrollBar"));
  m_frameVerticalScrollBar->setMinimumWidth(20);
  auto* barLayout = new QVBoxLayout(m_frameVerticalScrollBar);
  // The bottom margin is a starting value; ScrollBarStep replaces it with the height of the
  // horizontal scroll bar, or with 0.
  barLayout->setContentsMargins(0, 0, 0, 22);
  barLayout->setSpacing(0);

  m_grid->addWidget(m_frameTableHeader, 0, 0);
  m_grid->addWidget(m_frameFilterBar, 1, 0);
  m_grid->addWidget(m_frameTableView, 2, 0);
  // The scroll bar column spans all three rows, so the vertical bar runs beside the filter and
  // total rows as well as the view.
  m_grid->addWidget(m_frameVerticalScrollBar, 0, 1, 3, 1);
  m_grid->setRowStretch(2, 1);
  setTabOrder(m_filterBar, m_frameTableView);
  setTabOrder(m_frameTableView, m_frameTableHeader);
  setTabOrder(m_frameTableHeader, m_scrollArea);
  setTabOrder(m_scrollArea, m_frameFilterBar);

  m_filterDelegate = new CFilterHeaderItemDelegate(m_filterBar);
  connect(m_filterDelegate, &CItemDelegate::editorTextChanged, this,
          &CFilterHeaderView::OnFilterBarTextChanged);
  // Both slots hang on closeEditor and Qt calls them in the order of connection.
  // OnFilterBarEditingFinished rewrites the cell texts first, and OnFilterCellEditorClosed then
  // reads the current cell to decide whether to leave the bar.
  connect(m_filterDelegate, &QAbstractItemDelegate::closeEditor, this,
          &CFilterHeaderView::OnFilterBarEditingFinished);
  connect(m_filterDelegate, &QAbstractItemDelegate::closeEditor, this,
          &CFilterHeaderView::OnFilterCellEditorClosed);
  SetupBar(m_filterBar, m_filterDelegate);
  connect(m_filterBar, &QTableWidget::cellPressed, this, &CFilterHeaderView::OnFilterCellClicked);

  m_actionClearAll = new QAction(QStringLiteral("Clear &All Filters"), this);
  connect(m_actionClearAll, &QAction::triggered, this, &CFilterHeaderView::OnActionClearAllFiltersTriggered);
  m_actionSetFilter = new QAction(QStringLiteral("&Set Filter..."), this);
  connect(m_actionSetFilter, &QAction::triggered, this, &CFilterHeaderView::OnActionSetFilterTriggered);
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  m_filterDelegate->SetEditorMenuActions({m_actionClearAll, m_actionSetFilter, separator},
                                         m_headerMenuActions);

  m_totalDelegate = new CFilterHeaderItemDelegate(m_totalValueBar);
  SetupBar(m_totalValueBar, m_totalDelegate);
  m_totalDelegate->SetEditorMenuActions({}, m_headerMenuActions);
  connect(m_totalValueBar, &QTableWidget::cellPressed, this, &CFilterHeaderView::OnTotalValueBarCellClicked);

  ApplyFonts();
  setAcceptDrops(true);
  // Stays hidden until SyncColumns finds a bar height above zero.
  m_frameFilterBar->hide();

  m_filterBar->installEventFilter(this);
  // Wheel events arrive at the viewport and not at the table itself, so the viewport needs the
  // filter too.
  m_filterBar->viewport()->installEventFilter(this);
  m_totalValueBar->installEventFilter(this);
  // Single shot: OnTimerTimeout starts the next tick itself as long as there was work, and
  // otherwise lets the timer rest.
  m_timer.setSingleShot(true);
  m_timer.setInterval(10);
  connect(&m_timer, &QTimer::timeout, this, &CFilterHeaderView::OnTimerTimeout);
}

CFilterHeaderView::~CFilterHeaderView() = default;

void CFilterHeaderView::SetupBar(QTableWidget* bar, CFilterHeaderItemDelegate* delegate) {
  bar->setFrameShape(QFrame::NoFrame);
  bar->setShowGrid(false);
  bar->setWordWrap(false);
  bar->setCornerButtonEnabled(false);
  bar->horizontalHeader()->hide();
  bar->verticalHeader()->hide();
  bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bar->setAutoScroll(false);
  // With every trigger set, a cell opens its editor as soon as it becomes current, so moving along
  // the bar goes on editing. OpenCell has to allow for this.
  bar->setEditTriggers(QAbstractItemView::AllEditTriggers);
  bar->setSelectionMode(QAbstractItemView::NoSelection);
  bar->setFocusPolicy(Qt::TabFocus);
  bar->setContextMenuPolicy(Qt::NoContextMenu);
  bar->horizontalHeader()->setStretchLastSection(true);
  delegate->SetLineColor(QColor(60, 60, 60));
  // The table does not take ownership of a row delegate; the constructor gives each delegate its
  // bar as parent. OpenCell fetches the delegate again through row 0.
  bar->setItemDelegateForRow(0, delegate);
}

void CFilterHeaderView::ApplyFonts() {
  const int filterHeight = Util_GetFontLineHeight(FONT_ITEM_NAME) + 6;
  m_filterBar->setFont(Util_GetFont(FONT_ITEM_NAME));
  m_filterBar->setRowHeight(0, filterHeight);
  m_filterBar->setFixedHeight(filterHeight);
  const int totalHeight = Util_GetFontLineHeight(FONT_ITEM_VALUE) + 3;
  m_totalValueBar->setFont(Util_GetFont(FONT_ITEM_VALUE));
  m_totalValueBar->setRowHeight(0, totalHeight);
  m_totalValueBar->setFixedHeight(totalHeight);
  // BarHeight reads the row heights, so both rows must have theirs first. With font line heights
  // of 14 the rows are 20 and 17 high, and the frame is 37 when both bars are wanted.
  const int height = BarHeight();
  m_frameFilterBar->setFixedHeight(height);
  m_scrollArea->setFixedHeight(height);
  m_scrollArea->verticalScrollBar()->setRange(0, 0);
  if (m_treeView && m_treeView->header()) {
    Util_ApplyTableHeaderFont(m_treeView->header());
    m_frameTableHeader->setFixedHeight(m_treeView->header()->height());
  }
}

// Counts the bars that are wanted, not those on screen, so the frame can get its height before a
// bar is shown. Zero makes SyncColumns hide the frame.
int CFilterHeaderView::BarHeight() const {
  int height = 0;
  if (m_filterBarWanted) height += m_filterBar->rowHeight(0);
  if (m_totalValueBarWanted) height += m_totalValueBar->rowHeight(0);
  return height;
}

// ---- tree view

void CFilterHeaderView::SetTreeView(QTreeView* view) {
  m_treeView = view;
  if (!view) return;
  if (QScrollBar* old = view->verticalScrollBar()) {
    // The width is read before the replacement because setVerticalScrollBar deletes the old bar.
    const int width = old->sizeHint().width();
    auto* bar = new CFilterHeaderViewVerticalScrollBar(view);
    bar->setFixedWidth(width);
    view->setVerticalScrollBar(bar);
    m_frameVerticalScrollBar->setFixedWidth(width);
  }
  m_frameTableView->layout()->addWidget(view);
  QHeaderView* header = view->header();
  // The header stays in the view: taken into a frame of its own, Qt's header and view geometry updates
  // recurse without end on narrow windows. The bars therefore sit above the header.
  m_frameTableHeader->hide();
  // Adding the bar to this layout moves it out of the view into the side frame. It must be the
  // replacement bar, and the connections below must also be made to that one.
  m_frameVerticalScrollBar->layout()->addWidget(view->verticalScrollBar());

  connect(header, &QHeaderView::sectionResized, this, &CFilterHeaderView::OnSectionLayoutChanged);
  connect(header, &QHeaderView::sectionMoved, this, &CFilterHeaderView::OnSectionLayoutChanged);
  connect(header, &QHeaderView::sectionCountChanged, this, &CFilterHeaderView::OnSectionCountChanged);
  // Hiding a section through the view announces only new geometries.
  connect(header, &QHeaderView::geometriesChanged, this, &CFilterHeaderView::OnSectionCountChanged);
  // A new sort order can change which row supplies the icon in the total bar.
  connect(header, &QHeaderView::sortIndicatorChanged, this, &CFilterHeaderView::OnTableDataChanged);
  if (auto* table = qobject_cast<CTableHeader*>(header))
    connect(table, &CTableHeader::SectionVisibilityChanged, this,
            &CFilterHeaderView::OnSectionVisibilityChanged);
  connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &CFilterHeaderView::OnHScrollBarValueChanged);
  connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
          &CFilterHeaderView::OnHScrollBarRangeChanged);
  connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &CFilterHeaderView::OnVScrollBarRangeChanged);
  // A CTreeView announces its models, and one that is already set is handled at once. For a plain
  // QTreeView nothing here connects the model's signals.
  if (auto* tree = qobject_cast<CTreeView*>(view)) {
    connect(tree, &CTreeView::ModelAssigned, this, &CFilterHeaderView::OnDataModelAssigned);
    if (tree->model()) OnDataModelAssigned(tree->model());
  }
  view->installEventFilter(this);
  SetBarColumnCount();
  // The signals of the set-up above may come before the view has its final size, so a full round
  // of layout passes is queued.
  m_layoutPasses = kLayoutPasses;
  m_timer.start();
}

// Null when there is no view, no model or a model that is not a CSortFilter, so callers check the
// result.
CSortFilter* CFilterHeaderView::GetProxy() const {
  return m_treeView ? qobject_cast<CSortFilter*>(m_treeView->model()) : nullptr;
}

int CFilterHeaderView::VisualToLogical(int column) const {
  if (!m_treeView) return -1;
  if (auto* table = qobject_cast<CTableHeader*>(m_treeView->header()))
    return table->VisualToLogicalVisible(column);
  // The same rule on a plain header: the column-th section not hidden, in display order.
  const QHeaderView* header = m_treeView->header();
  // With display order 2, 0, 1 and section 0 hidden, column 0 gives section 2, column 1 gives
  // section 1, and column 2 finds nothing and gives -1.
  for (int visual = 0, seen = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (header->isSectionHidden(logical)) continue;
    if (seen++ == column) return logical;
  }
  return -1;
}

int CFilterHeaderView::LogicalToBar(int logical) const {
  if (!m_treeView) return -1;
  if (auto* table = qobject_cast<CTableHeader*>(m_treeView->header()))
    return table->LogicalToVisibleIndex(logical);
  const QHeaderView* header = m_treeView->header();
  int position = 0;
  // Counts the shown sections in front of the one sought. On a plain header a hidden section thus
  // gets the position of the next shown one: with order 2, 0, 1 and 0 hidden, section 0 gives 1.
  // An index of no section gives -1.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int l = header->logicalIndex(visual);
    if (l == logical) return position;
    if (!header->isSectionHidden(l)) ++position;
  }
  return -1;
}

int CFilterHeaderView::VisibleSectionCount() const {
  if (!m_treeView) return 0;
  const QHeaderView* header = m_treeView->header();
  return header->count() - header->hiddenSectionCount();
}

// Both bars get the same count, which lets SyncColumns set widths on both in one loop. Columns
// added here have no item yet; OpenCell and the two update methods create it when needed.
void CFilterHeaderView::SetBarColumnCount() {
  const int count = VisibleSectionCount();
  m_filterBar->setColumnCount(count);
  m_totalValueBar->setColumnCount(count);
}

bool CFilterHeaderView::HasPendingWork() const {
  return m_layoutPasses > 0 || m_scrollBarPasses > 0 || m_filterDialogPending || m_totalsPending ||
         m_leaveAfterReturn || m_leaveAfterEscape || m_timer.isActive();
}

// Leaves a running interval alone, so frequent calls cannot keep putting off the next tick.
void CFilterHeaderView::StartTimer() {
  if (!m_timer.isActive()) m_timer.start();
}

// Begins the interval anew, so a burst of calls less than 10 ms apart ends in a single tick after
// the last one.
void CFilterHeaderView::RestartTimer() { m_timer.start(); }

// ---- bars

void CFilterHeaderView::ApplyFilterBarVisibility() {
  const bool wanted = m_filterBarWanted && isVisible();
  // isHidden is the bar's own state and does not depend on its parents, as isVisible would. The
  // early return matters because each timer tick comes through here, and going on would clear the
  // filters each time.
  if (wanted == !m_filterBar->isHidden()) return;
  // Filters are dropped whenever the bar is shown or hidden, so none stays in force without its
  // text on screen. A tick that runs while the whole widget is invisible counts as hiding too.
  ClearFilters();
  m_filterBar->setVisible(wanted);
  // Raises the count to at least one pass without cutting short a longer round: 5 stays 5, 0
  // becomes 1.
  m_layoutPasses = std::max(m_layoutPasses, 1);
}

void CFilterHeaderView::SetFilterBarVisible(bool visible) {
  m_filterBarWanted = visible;
  ApplyFilterBarVisibility();
}

// Unlike the filter bar, this one has nothing to clear. The layout pass requested at the end works
// out stale totals once the bar is shown.
void CFilterHeaderView::UpdateValueBarVisibility() {
  const bool wanted = m_totalValueBarWanted && isVisible();
  if (wanted == !m_totalValueBar->isHidden()) return;
  m_scrollBarPasses = kScrollBarPasses;
  StartTimer();
  m_totalValueBar->setVisible(wanted);
  m_layoutPasses = std::max(m_layoutPasses, 1);
}

void CFilterHeaderView::OpenCell(QTableWidget* bar, int column) {
  if (column < 0 || column >= bar->columnCount()) return;
  // editItem needs an existing item, and a column that was just added has none.
  if (!bar->item(0, column)) {
    auto* item = new QTableWidgetItem();
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    bar->setItem(0, column, item);
  }
  bar->setFocus(Qt::OtherFocusReason);
  bar->setCurrentCell(0, column);
  // With every edit trigger, becoming current may already have opened the editor.
  auto* delegate = static_cast<CItemDelegate*>(bar->itemDelegateForRow(0));
  if (!delegate->IsEditorOpen()) bar->editItem(bar->item(0, column));
}

void CFilterHeaderView::OpenFilterCell(int column) {
  // A negative column comes from a view without a matching current column. The first column with a
  // filter is taken then, or column 0: for the texts "*", ">=5", "*" it is column 1.
  if (column < 0) {
    column = 0;
    for (int c = 0; c < m_filterBar->columnCount(); ++c)
      if (GetFilterText(c) != QLatin1String("*")) {
        column = c;
        break;
      }
  }
  OpenCell(m_filterBar, column);
}

void CFilterHeaderView::OpenValueCell(int column) { OpenCell(m_totalValueBar, std::max(0, column)); }

// An asterisk stands for no filter, which is also the answer when there is no proxy to ask.
QString CFilterHeaderView::GetFilterText(int column) const {
  if (!m_treeView) return QString();
  CSortFilter* proxy = GetProxy();
  if (!proxy) return QStringLiteral("*");
  return proxy->GetFilterText(VisualToLogical(column));
}

void CFilterHeaderView::SetFilterText(int column, const QString& text) {
  if (!m_treeView) return;
  if (CSortFilter* proxy = GetProxy()) {
    const int logical = VisualToLogical(column);
    QString filter = text;
    // The cells show the one-character signs set by UpdateFilterTexts, but the proxy is given the
    // two-character form, so "≤5" is passed on as "<=5".
    filter.replace(kLessEqual, QStringLiteral("<="));
    filter.replace(kGreaterEqual, QStringLiteral(">="));
    emit FilterEdited(logical);
    proxy->SetColumnFilter(logical, filter);
  }
  const QRect current = m_treeView->visualRect(m_treeView->currentIndex());
  // If the new filter removed the current row or moved it out of sight, the top row becomes
  // current. With no current index the rectangle is empty, intersects nothing and leads here too.
  if (!current.intersects(m_treeView->viewport()->rect()))
    m_treeView->setCurrentIndex(m_treeView->indexAt(QPoint(0, 0)));
  m_scrollBarPasses = kScrollBarPasses;
  StartTimer();
}

void CFilterHeaderView::ClearFilters() {
  if (!m_treeView) return;
  // The proxy is changed first, because the texts are read back from it and the totals are summed
  // over the rows it then shows.
  if (CSortFilter* proxy = GetProxy()) {
    proxy->ClearColumnFilters();
    proxy->InvalidateFilter();
  }
  UpdateFilterTexts();
  UpdateTotalValues();
  m_scrollBarPasses = kScrollBarPasses;
  StartTimer();
}

void CFilterHeaderView::SyncColumns() {
  if (!m_treeView || !m_treeView->header()) return;
  SetBarColumnCount();
  const QHeaderView* header = m_treeView->header();
  int total = 0;
  for (int i = 0; i < m_filterBar->columnCount(); ++i) {
    // Sections of 100, 60 and 40 pixels give bar columns of the same widths and bars 200 pixels
    // wide.
    const int width = header->sectionSize(VisualToLogical(i));
    m_filterBar->setColumnWidth(i, width);
    m_totalValueBar->setColumnWidth(i, width);
    total += width;
  }
  // The last column must not stretch past its section: the bars are exactly as wide as the sections.
  m_filterBar->horizontalHeader()->setStretchLastSection(false);
  m_totalValueBar->horizontalHeader()->setStretchLastSection(false);
  m_filterBar->setFixedWidth(total);
  m_totalValueBar->setFixedWidth(total);
  const int height = BarHeight();
  m_frameFilterBar->setVisible(height > 0);
  m_frameFilterBar->setFixedHeight(height);
  m_scrollArea->setFixedHeight(height);
  // The contents resize with the area, so without a minimum width they would shrink to the visible
  // part and leave nothing to scroll. It therefore has to be set before the scroll position is
  // copied.
  m_scrollArea->widget()->setMinimumWidth(total);
  m_scrollArea->horizontalScrollBar()->setValue(m_treeView->horizontalScrollBar()->value());
}

void CFilterHeaderView::UpdateFilterTexts() {
  // Setting a cell's text can reach an open editor and come back as an edit. The flag makes
  // OnFilterBarTextChanged and OnFilterBarEditingFinished ignore that.
  m_updatingTexts = true;
  for (int column = 0; column < m_filterBar->columnCount(); ++column) {
    QString text = GetFilterText(column);
    text.replace(QStringLiteral("<="), QString(kLessEqual));
    text.replace(QStringLiteral(">="), QString(kGreaterEqual));
    QTableWidgetItem* item = m_filterBar->item(0, column);
    if (!item) {
      item = new QTableWidgetItem();
      m_filterBar->setItem(0, column, item);
    }
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    item->setText(text);
  }
  m_updatingTexts = false;
}

// The model columns in bar order, kept as a mark of what the totals were worked out for. Swapping
// the first two of 0, 1, 2 gives 1, 0, 2, which tells UpdateStaleTotals that the cells no longer
// match.
QList<int> CFilterHeaderView::TotalColumns() const {
  QList<int> columns;
  for (int n = 0; n < m_totalValueBar->columnCount(); ++n) columns.append(VisualToLogical(n));
  return columns;
}

void CFilterHeaderView::UpdateStaleTotals() {
  // A walk over every row: not at each layout pass, and not for a hidden bar (it is worked out when shown).
  if (m_totalValueBar->isHidden()) return;
  if (!m_totalsStale && TotalColumns() == m_totalsColumns) return;
  UpdateTotalValues();
}

void CFilterHeaderView::UpdateTotalValues() {
  QAbstractItemModel* model = m_treeView ? m_treeView->model() : nullptr;
  if (!model) return;
  // Cleared only when there is a model, so totals asked for without one stay marked as stale.
  m_totalsStale = false;
  m_totalsColumns = TotalColumns();
  const int rows = model->rowCount();
  for (int n = 0; n < m_totalValueBar->columnCount(); ++n) {
    const int c = VisualToLogical(n);
    double sum = 0;
    int count = 0;
    bool partial = false;
    // Walks the top-level rows of the view's model, so rows filtered out by a proxy do not count,
    // and neither do child rows.
    for (int row = 0; row < rows; ++row) {
      const QModelIndex cell = model->index(row, c);
      // Tested before entry rows are skipped, so an entry row adds nothing to the sum but can
      // still mark it as partial.
      if (IsTrue(cell, ROLE_TOTAL_PARTIAL)) partial = true;
      if (IsTrue(cell, ROLE_ENTRY_ROW)) continue;
      const QVariant value = cell.data(ROLE_TOTAL_VALUE);
      // Cells without a value do not raise the count, so an average covers just the cells that
      // have one: 10, nothing and 20 average to 15.
      if (!value.isValid()) continue;
      sum += value.toDouble();
      ++count;
    }
    const QModelIndex first = model->index(0, c);
    if (IsTrue(first, ROLE_TOTAL_AVERAGE)) {
      if (count == 0)
        count = 1;
      else
        sum /= count;
    }
    QTableWidgetItem* item = m_totalValueBar->item(0, n);
    if (!item) {
      item = new QTableWidgetItem();
      m_totalValueBar->setItem(0, n, item);
    }
    item->setBackground(kTotalBackground);
    // Items are reused between updates, so the icon and tooltip of the last round must go before a
    // new one is looked for.
    item->setIcon(QIcon());
    item->setToolTip(QString());
    // Takes the first row that has an icon, in the present row order, together with its tooltip.
    if (IsTrue(first, ROLE_TOTAL_ICON)) {
      for (int row = 0; row < rows; ++row) {
        const QModelIndex cell = model->index(row, c);
        const QVariant icon = cell.data(Qt::DecorationRole);
        if (!icon.isValid()) continue;
        item->setIcon(icon.value<QIcon>());
        item->setToolTip(cell.data(Qt::ToolTipRole).toString());
        break;
      }
    }
    const int alignment = model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
    item->setTextAlignment(Qt::Alignment(alignment) | Qt::AlignVCenter);
    item->setData(ROLE_HAS_DROP_DOWN, first.data(ROLE_HAS_DROP_DOWN).toInt());
    QString text = count == 0 ? QString() : FormatTotal(sum);
    // The first bar column also carries the label. A partial total of 2.5 reads "Total: 2.5+"
    // there and "2.5+" elsewhere; an empty first column reads "Total".
    if (n == 0) text = text.isEmpty() ? QStringLiteral("Total") : QStringLiteral("Total: ") + text;
    if (partial) text += QLatin1Char('+');
    item->setText(text);
  }
  m_totalValueBar->viewport()->update();
}

void CFilterHeaderView::ShowFilterDialog() {
  auto* dialog = new CFilterHeaderDialog(this);
  Util_ApplyDialogStyle(dialog);
  connect(dialog->GetLineEditMin(), &QLineEdit::textChanged, dialog,
          &CFilterHeaderDialog::OnEditBoxTextChanged);
  connect(dialog->GetLineEditMax(), &QLineEdit::textChanged, dialog,
          &CFilterHeaderDialog::OnEditBoxTextChanged);
  connect(dialog->GetButton(QDialogButtonBox::Cancel), &QPushButton::clicked, dialog,
          &CFilterHeaderDialog::OnButtonCancelClicked);
  connect(dialog->GetButton(QDialogButtonBox::Ok), &QPushButton::clicked, dialog,
          &CFilterHeaderDialog::OnButtonOkClicked);
  const int column = m_treeView ? std::max(0, m_currentFilterColumn) : 0;
  // The model column is fixed before the dialog opens, so sections moved while it is up do not
  // redirect the result to another column.
  const int logical = VisualToLogical(column);
  COLUMN_FILTER record;
  if (CSortFilter* proxy = GetProxy()) {
    record = proxy->GetColumnFilter(logical);
  } else {
    record.Text = QString();
  }
  dialog->setWindowTitle(QStringLiteral("Set Filter"));
  dialog->setWindowIcon(Util_GetIcon(QStringLiteral("funnel-small.png")));
  dialog->SetFilter(record);
  m_dialog = dialog;
  const bool accepted = dialog->exec() == QDialog::Accepted;
  m_dialog = nullptr;
  if (accepted) {
    const COLUMN_FILTER result = dialog->GetFilter();
    // The proxy is fetched again because exec runs an event loop of its own, during which the view
    // may have been given another model.
    if (CSortFilter* proxy = GetProxy()) {
      emit FilterEdited(logical);
      // Bounds that were both left empty give an inactive record, which removes the column's
      // filter.
      if (result.Active)
        proxy->SetColumnFilterRecord(logical, result);
      else
        proxy->RemoveColumnFilterRecord(logical);
      proxy->InvalidateFilter();
    }
    UpdateFilterTexts();
    UpdateTotalValues();
    m_scrollBarPasses = kScrollBarPasses;
    StartTimer();
  }
  delete dialog;
  // Goes back to the cell the dialog was opened for, so keyboard work continues in the filter bar.
  m_filterBar->setCurrentCell(0, column);
  m_filterBar->setFocus(Qt::OtherFocusReason);
}

void CFilterHeaderView::LeaveFilterBar() {
  if (m_treeView) m_treeView->setFocus(Qt::OtherFocusReason);
  UpdateFilterTexts();
  UpdateTotalValues();
  m_scrollBarPasses = kScrollBarPasses;
  StartTimer();
}

void CFilterHeaderView::LeaveTotalValueBar() { LeaveFilterBar(); }

void CFilterHeaderView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_layoutPasses = kLayoutPasses;
  StartTimer();
}

// ---- slots

void CFilterHeaderView::OnSectionLayoutChanged() {
  // A layout pass rewrites the cell texts and would disturb what is being typed, so none is
  // requested while the filter editor is open.
  if (m_filterDelegate->IsEditorOpen()) return;
  m_layoutPasses = kLayoutPasses;
  StartTimer();
}

void CFilterHeaderView::OnSectionCountChanged() {
  // The column count is brought up to date even with an open editor, since the bar columns must
  // match the shown sections; only the layout passes are left out.
  SetBarColumnCount();
  if (m_filterDelegate->IsEditorOpen()) return;
  m_layoutPasses = kLayoutPasses;
  StartTimer();
}

void CFilterHeaderView::OnSectionVisibilityChanged(int, bool) { OnSectionCountChanged(); }

void CFilterHeaderView::OnHScrollBarValueChanged(int value) {
  m_scrollArea->horizontalScrollBar()->setValue(value);
}

void CFilterHeaderView::OnHScrollBarRangeChanged() {
  m_scrollBarPasses = kScrollBarPasses;
  StartTimer();
}

void CFilterHeaderView::OnVScrollBarRangeChanged() {
  m_scrollBarPasses = kScrollBarPasses;
  StartTimer();
}

void CFilterHeaderView::OnFilterCellEditorClosed(QWidget*, QAbstractItemDelegate::EndEditHint hint) {
  // Qt's delegates send SubmitModelCache for Return and Enter and RevertModelCache for Escape;
  // other hints, such as those for Tab, stay in the bar. Leaving is put off to the next tick
  // because the view is still closing the editor and would handle focus after this slot.
  if (hint == QAbstractItemDelegate::SubmitModelCache) {
    const QTableWidgetItem* item = m_filterBar->currentItem();
    m_leaveAfterReturn = item && !item->text().isEmpty();
    RestartTimer();
  } else if (hint == QAbstractItemDelegate::RevertModelCache) {
    m_leaveAfterEscape = true;
    RestartTimer();
  }
}

void CFilterHeaderView::OnFilterCellClicked(int row, int column) {
  // The press may already have opened the editor through the edit triggers; OpenCell checks for
  // that and does not open a second one.
  if (row == m_filterBar->currentRow() && column == m_filterBar->currentColumn()) OpenFilterCell(column);
}

void CFilterHeaderView::OnTotalValueBarCellClicked(int row, int column) {
  if (row == m_totalValueBar->currentRow() && column == m_totalValueBar->currentColumn())
    OpenValueCell(column);
}

// Returning true swallows the key, and false leaves it to the tree view. Tab goes to the filter
// bar if it is shown and otherwise to the total bar.
bool CFilterHeaderView::OnTreeViewKeyPressed(QKeyEvent* event) {
  if (!m_treeView) return false;
  const int barColumn = LogicalToBar(m_treeView->currentIndex().column());
  switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!m_filterBar->isHidden() && !m_frameFilterBar->isHidden()) {
        OpenFilterCell(barColumn);
        return true;
      }
      if (!m_totalValueBar->isHidden() && !m_frameFilterBar->isHidden()) {
        OpenValueCell(barColumn);
        return true;
      }
      return false;
    case Qt::Key_Up: {
      const QModelIndex current = m_treeView->currentIndex();
      // Up leaves the view only from the first top-level row or when nothing is current. From row
      // 3, or from the first child of a parent, it keeps its normal meaning.
      if (!m_treeView->header() || (current.isValid() && (current.row() != 0 || current.parent().isValid())))
        return false;
      const bool barsShown = !m_frameFilterBar->isHidden();
      if (barsShown && !m_filterBar->isHidden() && !m_filterBar->hasFocus()) {
        OpenFilterCell(barColumn);
        return true;
      }
      if (barsShown && !m_totalValueBar->isHidden() && !m_totalValueBar->hasFocus()) {
        OpenValueCell(barColumn);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

bool CFilterHeaderView::OnFilterBarKeyPressed(QKeyEvent* event) {
  // Nothing lies above the bar, so Up is swallowed and the cell keeps the focus.
  if (event->key() == Qt::Key_Up) return true;
  if (event->key() == Qt::Key_Down) {
    LeaveFilterBar();
    return true;
  }
  return false;
}

bool CFilterHeaderView::OnTotalValueBarKeyPressed(QKeyEvent* event) {
  switch (event->key()) {
    // The total delegate's closeEditor signal is not connected to this class, so Return and Enter
    // leave the bar directly here.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
      LeaveTotalValueBar();
      return true;
    case Qt::Key_Up:
      return true;
    default:
      return false;
  }
}

void CFilterHeaderView::OnFilterBarTextChanged(QString text) {
  if (m_updatingTexts) return;
  // Runs at each change of the text, so the view narrows during typing. The cell texts are not
  // read back here, as that would overwrite the text under the cursor.
  SetFilterText(m_filterBar->currentColumn(), text);
  UpdateTotalValues();
}

void CFilterHeaderView::OnFilterBarEditingFinished() {
  if (m_updatingTexts) return;
  const QTableWidgetItem* item = m_filterBar->currentItem();
  // An emptied cell means no filter and is passed on as an asterisk; the cells are then refreshed
  // from the proxy.
  if (item && item->text().isEmpty()) SetFilterText(m_filterBar->currentColumn(), QStringLiteral("*"));
  UpdateFilterTexts();
  UpdateTotalValues();
}

void CFilterHeaderView::OnDataModelReset() { ApplyFilterBarVisibility(); }

void CFilterHeaderView::ScrollBarStep() {
  if (!m_treeView) return;
  const QScrollBar* vertical = m_treeView->verticalScrollBar();
  const QScrollBar* horizontal = m_treeView->horizontalScrollBar();
  // The side column takes up room only while there is something to scroll. This comes before the
  // test below, since the bar's visibility depends on its frame.
  m_frameVerticalScrollBar->setVisible(vertical && vertical->minimum() < vertical->maximum());
  const bool both = vertical && horizontal && vertical->isVisibleTo(this) && horizontal->isVisibleTo(this);
  QMargins margins = m_frameVerticalScrollBar->layout()->contentsMargins();
  // Ends the vertical bar level with the top edge of the horizontal one when both are shown,
  // leaving the corner free.
  margins.setBottom(both ? horizontal->height() : 0);
  m_frameVerticalScrollBar->layout()->setContentsMargins(margins);
}

void CFilterHeaderView::OnTimerTimeout() {
  // Both visibility checks come first because they may request a layout pass, which this same tick
  // then carries out.
  OnDataModelReset();
  UpdateValueBarVisibility();
  bool idle = false;
  // One pass per tick: after a resize, five ticks lay out and, if nothing else comes up, a sixth
  // finds no work and stops the timer.
  if (m_layoutPasses > 0) {
    --m_layoutPasses;
    SyncColumns();
    UpdateFilterTexts();
    UpdateStaleTotals();
    ScrollBarStep();
    // The layout pass has just done the scroll bar step, so waiting scroll bar passes are dropped.
    m_scrollBarPasses = 0;
  } else if (m_scrollBarPasses > 0) {
    --m_scrollBarPasses;
    ScrollBarStep();
  } else {
    idle = true;
  }
  if (m_filterDialogPending) {
    // Cleared before the dialog opens: its event loop can run further ticks, and a flag still set
    // would open a second dialog.
    m_filterDialogPending = false;
    ShowFilterDialog();
    idle = false;
  }
  if (m_totalsPending) {
    m_totalsPending = false;
    // Costs nothing if the layout pass above has already refreshed the totals, because the stale
    // flag is down by then.
    UpdateStaleTotals();
  }
  if (m_leaveAfterReturn || m_leaveAfterEscape) {
    LeaveFilterBar();
    m_leaveAfterReturn = false;
    m_leaveAfterEscape = false;
  }
  if (idle)
    m_timer.stop();
  else
    m_timer.start();
}

void CFilterHeaderView::OnActionClearAllFiltersTriggered() {
  ClearFilters();
  if (!m_treeView) return;
  m_treeView->setCurrentIndex(m_treeView->indexAt(QPoint(0, 0)));
  m_treeView->setFocus(Qt::OtherFocusReason);
}

void CFilterHeaderView::OnActionSetFilterTriggered() {
  // The dialog is opened from a timer tick, so its event loop does not run inside the menu action
  // that asked for it.
  m_filterDialogPending = true;
  StartTimer();
}

void CFilterHeaderView::OnDataModelAssigned(QAbstractItemModel* model) {
  m_totalsStale = true;
  if (!model) return;
  // Unique connections keep a model that is assigned twice from calling the slots twice for one
  // signal.
  connect(model, &QAbstractItemModel::dataChanged, this, &CFilterHeaderView::OnTableDataChanged,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::modelReset, this, &CFilterHeaderView::MarkTotalsStale,
          Qt::UniqueConnection);
  // A sort moves the row whose icon the bar shows; a filter changes the rows counted.
  connect(model, &QAbstractItemModel::layoutChanged, this, &CFilterHeaderView::MarkTotalsStale,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::rowsInserted, this, &CFilterHeaderView::MarkTotalsStale,
          Qt::UniqueConnection);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &CFilterHeaderView::MarkTotalsStale,
          Qt::UniqueConnection);
}

void CFilterHeaderView::OnTableDataChanged() {
  // Set even while the bar is hidden, so the totals are worked out afresh when it is shown.
  m_totalsStale = true;
  if (!m_totalValueBarWanted || !isVisible()) return;
  m_totalsPending = true;
  // Restarting the interval gathers a burst of changes into one walk over the rows.
  RestartTimer();
}

// ---- events

bool CFilterHeaderView::eventFilter(QObject* watched, QEvent* event) {
  const bool onTree = m_treeView && watched == m_treeView;
  const bool onFilterBar = watched == m_filterBar;
  const bool onTotalBar = watched == m_totalValueBar;
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (onTree) return OnTreeViewKeyPressed(key);
      if (onFilterBar) return OnFilterBarKeyPressed(key);
      if (onTotalBar) return OnTotalValueBarKeyPressed(key);
      break;
    }
    case QEvent::FocusIn:
      if (onFilterBar || onTotalBar) {
        auto* bar = static_cast<QTableWidget*>(watched);
        const QPoint pos = bar->viewport()->mapFromGlobal(QCursor::pos());
        // Remembers the column under the mouse for ShowFilterDialog. Focus gained with the pointer
        // elsewhere gives -1, which the dialog turns into column 0.
        m_currentFilterColumn = bar->viewport()->rect().contains(pos) ? bar->columnAt(pos.x()) : -1;
      }
      break;
    case QEvent::Wheel:
      if (watched == m_filterBar->viewport() && m_treeView) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* target = m_treeView->viewport();
        const QPointF global = wheel->globalPosition();
        // Scrolling over the filter bar moves the tree view. The event is rebuilt because its
        // local position must be in the coordinates of the view's viewport.
        QWheelEvent copy(target->mapFromGlobal(global), global, wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                         wheel->source());
        QCoreApplication::sendEvent(target, &copy);
      }
      break;
    case QEvent::ContextMenu:
      if (onFilterBar || onTotalBar) {
        CItemDelegate* delegate = onFilterBar ? m_filterDelegate : m_totalDelegate;
        if (QWidget* editor = delegate->GetOpenEditor()) {
          const QPoint pos =
              editor->mapFrom(static_cast<QWidget*>(watched), static_cast<QContextMenuEvent*>(event)->pos());
          // The qualified call bypasses the override in CFilterHeaderItemDelegate, which shows
          // nothing, and opens the base class menu at the position mapped into the editor.
          delegate->CItemDelegate::ShowEditorContextMenu(pos);
        }
        // Swallowed even without an open editor, so the event does not go on to the bar.
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}
