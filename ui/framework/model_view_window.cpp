/*
 * Ties a tree view, its header and filter header, a sort/filter proxy and a table model together
 * into one window that reads target data on demand. SetTreeView and SetDataModel may come in
 * either order; the second one completes the wiring. Scrolling, updates and device events lead
 * through two single-shot timers or directly to RefreshVisibleItems, which requests data for the
 * cells on screen. Arriving data reaches OnDataChanged, which keeps a last value and a change
 * level per row. The view works with proxy indexes and the model with source indexes, so indexes
 * are mapped between the two.
 */
#include "ui/framework/model_view_window.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

#include "commands/command_execution.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "target/device.h"
#include "ui/framework/model_view_rows.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/table_model.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/widgets/item_delegate.h"
#include "ui/widgets/table_header.h"

namespace {

// Command-table ids of the commands the window runs.
enum : int {
  CMD_EDIT_DISPLAY_FORMAT = 25,
  CMD_WINDOW_EXPAND_ALL = 116,
  CMD_WINDOW_COLLAPSE_ALL = 117,
};

// Expand All shows the data of every row it opens; above this many top-level rows it does nothing.
constexpr int kMaxExpandAllRows = 19;

bool PrefSet(int id) { return SysVar_GetValue(SysVar_GetInfo(id)) != 0; }

// The taller of the value and name fonts decides, plus 3 pixels: line heights of 14 and 16 give a
// row height of 19.
int RowHeightOfFonts() {
  return std::max(Util_GetFontLineHeight(FONT_ITEM_VALUE), Util_GetFontLineHeight(FONT_ITEM_NAME)) + 3;
}

}  // namespace

// ---- filter header of the window ------------------------------------------------------------------------

CModelViewWindowFilterHeaderView::CModelViewWindowFilterHeaderView(CModelViewWindow* window,
                                                                   const QList<QAction*>& headerMenuActions)
    : CFilterHeaderView(window, headerMenuActions), m_window(window) {}

// Carries the bar's current column over to the tree: it is translated to the header's logical
// column and the cell of the first row there becomes current. A negative result leaves the
// selection as it was.
void CModelViewWindowFilterHeaderView::SelectColumnOfBar(QTableWidget* bar) {
  auto* header = m_window ? qobject_cast<CTableHeader*>(m_window->GetHeader()) : nullptr;
  QTreeView* view = GetTreeView();
  if (!bar || !header || !view || !view->model()) return;
  const int column = header->VisualToLogicalVisible(bar->currentColumn());
  if (column < 0) return;
  m_window->SelectItem(view->model()->index(0, column));
}

// The bar's current column is read before the base class gets to leave the bar.
void CModelViewWindowFilterHeaderView::LeaveFilterBar() {
  SelectColumnOfBar(GetFilterBar());
  CFilterHeaderView::LeaveFilterBar();
}

void CModelViewWindowFilterHeaderView::LeaveTotalValueBar() {
  SelectColumnOfBar(GetTotalValueBar());
  CFilterHeaderView::LeaveTotalValueBar();
}

// ---- construction ---------------------------------------------------------------------------------------

CModelViewWindow::CModelViewWindow(QWidget* parent, QString name, Qt::WindowFlags flags)
    : CWindow(parent, name, flags) {
  // Both timers are children of the window, so Qt deletes them with it and the destructor need
  // not.
  m_updateTimer = new QTimer(this);
  m_watchdogTimer = new QTimer(this);
  m_rowHeight = RowHeightOfFonts();
  // The actions must exist before InstallWindowActions and the connections below use them. Calls
  // made from a constructor run this class's versions, so an override in a derived class has no
  // effect here.
  BuildForm();
  setMinimumSize(0, 0);
  setMaximumSize(65535, 65535);
  setContextMenuPolicy(Qt::CustomContextMenu);
  InstallWindowActions();
  ConnectSignal(actionExpandAll, SIGNAL(triggered()), this, SLOT(OnActionExpandAllTriggered()));
  ConnectSignal(actionCollapseAll, SIGNAL(triggered()), this, SLOT(OnActionCollapseAllTriggered()));
  ConnectSignal(actionToggleFilterBar, SIGNAL(triggered()), this, SLOT(OnActionToggleFilterBarTriggered()));
  ConnectSignal(actionToggleTotalValueBar, SIGNAL(triggered()), this,
                SLOT(OnActionToggleValueBarTriggered()));
  for (QAction* a : {actionDisplayAsBinary, actionDisplayAsDec, actionDisplayAsDefault, actionDisplayAsHex,
                     actionDisplayAsChar})
    ConnectSignal(a, SIGNAL(triggered()), this, SLOT(OnItemDisplayFormatActTriggered()));
  ConnectSignal(actionRefreshItem, SIGNAL(triggered()), this, SLOT(OnActionRefreshItemTriggered()));
  ConnectSignal(actionRefreshAll, SIGNAL(triggered()), this, SLOT(OnActionRefreshAllTriggered()));
  ConnectSignal(m_updateTimer, SIGNAL(timeout()), this, SLOT(OnUpdateTimerTimeout()));
  ConnectSignal(m_watchdogTimer, SIGNAL(timeout()), this, SLOT(OnWatchdogTimerTimeout()));
  installEventFilter(this);
  SetActive(true);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  // Starting a running timer restarts it, so a burst of Update calls less than 10 ms apart ends in
  // a single refresh after the last one.
  m_updateTimer->setInterval(10);
  m_updateTimer->setSingleShot(true);
  // Gives outstanding requests one second after the last scroll step before OnWatchdogTimerTimeout
  // drops them and asks again.
  m_watchdogTimer->setInterval(1000);
  m_watchdogTimer->setSingleShot(true);
}

CModelViewWindow::~CModelViewWindow() {
  qDeleteAll(m_headerSeparators);
  m_headerSeparators.clear();
  // The records belong to ClearStateBackup; a window destroyed without it must not leak them.
  qDeleteAll(m_stateBackups);
  m_stateBackups.clear();
}

void CModelViewWindow::BuildForm() {
  // Builds one action owned by the window. The object name is the key that GetFormAction searches
  // for; a null key leaves the action without a shortcut.
  const auto make = [this](const char* objectName, const QString& text, const QString& tip, const char* key,
                           bool checkable) {
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(objectName));
    a->setText(text);
    a->setToolTip(tip);
    a->setStatusTip(tip);
    if (key) a->setShortcut(QKeySequence(QLatin1String(key)));
    // Limits a shortcut to the focus being in this window or its children. Plain keys such as "1"
    // would otherwise collide between several open windows that have the same actions.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    a->setCheckable(checkable);
    return a;
  };
  actionExpandAll = make("actionExpandAll", tr("E&xpand All"), tr("Expand All"), "Alt++", false);
  actionExpandAll->setIcon(Util_GetIcon(QStringLiteral("toggle-small-expand-all.png")));
  actionCollapseAll = make("actionCollapseAll", tr("C&ollapse All"), tr("Collapse All"), "Alt+-", false);
  actionCollapseAll->setIcon(Util_GetIcon(QStringLiteral("toggle-small-all.png")));
  // The texts of the five display actions are also lookup keys: OnItemDisplayFormatActTriggered
  // removes the '&' and searches the script constants for the rest.
  actionDisplayAsBinary =
      make("actionDisplayAsBinary", tr("&Binary"), tr("Show Value in Binary Representation"), "4", true);
  actionDisplayAsDec =
      make("actionDisplayAsDec", tr("&Decimal"), tr("Show Value in Decimal Representation"), "3", true);
  actionDisplayAsDefault =
      make("actionDisplayAsDefault", tr("&Default"), tr("Show Value in Default Representation"), "1", true);
  actionDisplayAsHex = make("actionDisplayAsHex", tr("&Hexadecimal"),
                            tr("Show Value in Hexadecimal Representation"), "2", true);
  actionDisplayAsChar =
      make("actionDisplayAsChar", tr("&Character"), tr("Show Value in Charachter Representation"), "5", true);
  actionRefreshItem =
      make("actionRefreshItem", tr("&Refresh Item"), tr("Refresh Selected Item"), nullptr, false);
  actionRefreshAll = make("actionRefreshAll", tr("Refres&h All"), tr("Refresh All Items"), nullptr, false);
  actionToggleFilterBar =
      make("actionToggleFilterBar", tr("&Filter Bar"), tr("Show Filter Bar"), nullptr, true);
  actionToggleFilterBar->setIconText(tr("Show Filter Bar"));
  actionToggleTotalValueBar =
      make("actionToggleTotalValueBar", tr("&Total Value Bar"), tr("Show Total Value Bar"), nullptr, true);
  actionToggleTotalValueBar->setIconText(tr("Show Total Value Bar"));
  setWindowTitle(QStringLiteral("ModelViewWindow"));
}

// Finds an action by the object name given in BuildForm and returns null for an unknown name.
QAction* CModelViewWindow::GetFormAction(const QString& objectName) const {
  for (QAction* a : {actionExpandAll, actionCollapseAll, actionDisplayAsBinary, actionDisplayAsDec,
                     actionDisplayAsDefault, actionDisplayAsHex, actionDisplayAsChar, actionRefreshItem,
                     actionRefreshAll, actionToggleFilterBar, actionToggleTotalValueBar})
    if (a && a->objectName() == objectName) return a;
  return nullptr;
}

// ---- own virtual operations -----------------------------------------------------------------------------

void CModelViewWindow::InstallWindowActions() {
  CWindowForm* form = GetForm();
  for (QAction* a : {form->actionWinSetDisplayFormatAuto, form->actionWinSetDisplayFormatBinary,
                     form->actionWinSetDisplayFormatChar, form->actionWinSetDisplayFormatDec,
                     form->actionWinSetDisplayFormatHex})
    addAction(a);
  // Attaches the format constant to each display action, for code that has the action and needs
  // its value.
  actionDisplayAsDefault->setData(DISPLAY_FORMAT_DEFAULT);
  actionDisplayAsHex->setData(DISPLAY_FORMAT_HEX);
  actionDisplayAsDec->setData(DISPLAY_FORMAT_DEC);
  actionDisplayAsBinary->setData(DISPLAY_FORMAT_BINARY);
  actionDisplayAsChar->setData(DISPLAY_FORMAT_CHAR);
  // A shortcut works once its action has been added to a widget; creating the action with the
  // window as parent is not enough.
  for (QAction* a : {actionDisplayAsDefault, actionDisplayAsHex, actionDisplayAsDec, actionDisplayAsBinary,
                     actionDisplayAsChar, actionRefreshItem, actionRefreshAll, actionExpandAll,
                     actionCollapseAll, actionToggleFilterBar, actionToggleTotalValueBar})
    addAction(a);
}

// Setting an invalid index is what removes the current item; SelectItem ignores such an index and
// cannot be used for this.
void CModelViewWindow::ClearCurrentItem() {
  if (!m_treeView) return;
  m_treeView->setCurrentIndex(QModelIndex());
  m_treeView->viewport()->update();
}

void CModelViewWindow::ScrollToItem(QModelIndex index, QAbstractItemView::ScrollHint hint) {
  if (m_treeView) m_treeView->scrollTo(index, hint);
}

// Does nothing at this level, and so InsertItemByText, which forwards to it, has no effect here
// either.
void CModelViewWindow::AddItemByText(QString) {}

void CModelViewWindow::OnItemTextEdited(QModelIndex, QString) {}

void CModelViewWindow::ExpandItem(QModelIndex index) {
  if (m_treeView && index.isValid()) m_treeView->expand(index);
}

void CModelViewWindow::ExpandTopLevelItems() {
  if (m_treeView) Util_ExpandTopLevelRows(m_treeView);
}

// The position is dropped: the text goes wherever AddItemByText puts it.
void CModelViewWindow::InsertItemByText(QString text, int) { AddItemByText(text); }

void CModelViewWindow::ClearRequestStates() {
  if (m_model) m_model->ClearRequestStates();
}

// Indexes from the view belong to the proxy and must pass through here before they are given to
// m_model. Without a model the result is an invalid index.
QModelIndex CModelViewWindow::MapToSourceIndex(QModelIndex index) {
  return m_model ? m_model->MapToSource(index) : QModelIndex();
}

QModelIndex CModelViewWindow::MapFromSourceIndex(QModelIndex index) {
  return m_model ? m_model->MapFromSource(index) : QModelIndex();
}

void CModelViewWindow::RemoveItemByText(QString) {}

// Forgets what OnDataChanged compares against. The next value of a row then counts as its first
// one and not as a change from the old value.
void CModelViewWindow::ClearItemCaches() {
  if (!m_model) return;
  m_model->ClearRowValues(ROLE_LAST_VALUE);
  m_model->ClearRowValues(ROLE_CHANGE_LEVEL);
}

void CModelViewWindow::RepaintView() {
  if (m_treeView) m_treeView->viewport()->update();
}

// The flag names the part to skip, so all but the expansion is restored.
void CModelViewWindow::RestoreStateKeepExpansion() { RestoreState(VIEW_STATE_ELEM_EXPANSION); }

// An empty state leaves the header's layout but still goes through the column check below. False
// means that there is no header yet.
bool CModelViewWindow::RestoreHeaderState(QByteArray state) {
  if (!m_header) return false;
  if (!state.isEmpty()) m_header->restoreState(state);
  // A state saved while the header had lost its columns would hide them for good.
  if (auto* table = qobject_cast<CTableHeader*>(m_header)) table->ShowAllIfNoNamedColumn();
  return true;
}

// The two switches just set a flag; OnFlagChanged combines it with the global preference and shows
// or hides the bar.
void CModelViewWindow::ShowFilterBar(bool on) { SetFlag(WINDOW_FLAG_FILTER_BAR, on); }
void CModelViewWindow::ShowValueBar(bool on) { SetFlag(WINDOW_FLAG_TOTAL_VALUE_BAR, on); }

// Connects a view to the window. Pass false for the second argument if a filter header already
// exists, as SetFilterHeaderView does; otherwise a new one is created here and becomes the central
// widget.
void CModelViewWindow::SetTreeView(CTreeView* view, bool withFilterHeader) {
  if (!view) return;
  m_treeView = view;
  m_header = view->header();
  if (withFilterHeader) {
    auto* filterHeader = new CModelViewWindowFilterHeaderView(this, GetHeaderMenuActions());
    m_filterHeader = filterHeader;
    filterHeader->SetTreeView(view);
    filterHeader->installEventFilter(this);
    setCentralWidget(filterHeader);
  }
  setFocusProxy(view->viewport());
  if (m_header) {
    // These connections are matched by their text at run time. A changed signature of a signal or
    // slot still compiles, but the connection then fails with no more than a runtime warning.
    connect(m_header, SIGNAL(sectionResized(int, int, int)), this, SLOT(OnColumnResized(int)));
    connect(m_header, SIGNAL(sortIndicatorChanged(int, Qt::SortOrder)), this,
            SLOT(OnSortIndicatorChanged(int, Qt::SortOrder)));
    connect(m_header, SIGNAL(sectionHandleDoubleClicked(int)), this, SLOT(OnTableHeaderColDivDblClick(int)));
    // Mouse events of a scroll area arrive at its viewport, so a filter on the header alone would
    // miss them. The same holds for the tree view below.
    m_header->viewport()->installEventFilter(this);
  }
  connect(view, SIGNAL(collapsed(QModelIndex)), this, SLOT(OnItemCollapsed(QModelIndex)));
  connect(view, SIGNAL(expanded(QModelIndex)), this, SLOT(OnItemExpanded(QModelIndex)));
  connect(view, SIGNAL(AboutToExpand(QModelIndex, bool&)), this,
          SLOT(OnItemAboutToExpand(QModelIndex, bool&)));
  connect(view, SIGNAL(AboutToCollapse(QModelIndex, bool&)), this,
          SLOT(OnItemAboutToCollapse(QModelIndex, bool&)));
  connect(view, SIGNAL(DropDownItemSelected(QModelIndex, int, QString)), this,
          SLOT(OnDropDownItemSelected(QModelIndex, int, QString)));
  connect(view->verticalScrollBar(), SIGNAL(valueChanged(int)), this, SLOT(OnScrollBarValueChanged()));
  connect(view->horizontalScrollBar(), SIGNAL(valueChanged(int)), this, SLOT(OnScrollBarValueChanged()));
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
  // Covers a model that was set before the view: SetDataModel had then stored it and returned
  // early.
  if (m_model) SetDataModel(m_model, m_proxy);
}

// Puts the proxy between model and view. Without a view the model is just remembered, and
// SetTreeView calls this again later.
void CModelViewWindow::SetDataModel(CTableModel* model, CSortFilter* proxy) {
  m_model = model;
  if (!m_treeView || !model) return;
  // Fetched before setModel, which gives the view a new selection model and does not delete the
  // old one.
  QItemSelectionModel* oldSelection = m_treeView->selectionModel();
  // With no proxy given, the current one is kept if it already serves this model; otherwise a new
  // one is created.
  if (!proxy)
    proxy = m_proxy && m_proxy->sourceModel() == model ? m_proxy : new CSortFilter(m_treeView, model);
  if (!proxy) return;
  m_proxy = proxy;
  if (proxy->sourceModel() != model) proxy->setSourceModel(model);
  if (m_treeView->model() != proxy) {
    m_treeView->setModel(proxy);
    if (oldSelection && oldSelection != m_treeView->selectionModel()) delete oldSelection;
  }
  QItemSelectionModel* selection = m_treeView->selectionModel();
  // Repeated calls can meet the same selection model or proxy again. Without disconnecting first,
  // the slots would run twice per signal.
  disconnect(selection, nullptr, this, nullptr);
  connect(selection, SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
          SLOT(OnSelectionChanged(QModelIndex, QModelIndex)));
  disconnect(proxy, SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>)), this,
             SLOT(OnDataChanged(QModelIndex, QModelIndex)));
  connect(proxy, SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>)), this,
          SLOT(OnDataChanged(QModelIndex, QModelIndex)));
  model->SetRowHeight(m_rowHeight);
}

// Adopts a filter header that already has its tree view. If that view is not a CTreeView the cast
// gives null, and SetTreeView returns without connecting anything.
void CModelViewWindow::SetFilterHeaderView(CFilterHeaderView* filterHeader) {
  if (!filterHeader) return;
  m_filterHeader = filterHeader;
  SetTreeView(qobject_cast<CTreeView*>(filterHeader->GetTreeView()), false);
}

void CModelViewWindow::OpenFilterCell(int column) {
  if (m_filterHeader && m_filterHeader->isVisible()) m_filterHeader->OpenFilterCell(column);
}

// Works with a CItemDelegate; for another delegate type the cast gives null and the call has no
// effect.
void CModelViewWindow::SetSyntaxColoring(bool on) {
  if (auto* delegate = m_treeView ? qobject_cast<CItemDelegate*>(m_treeView->itemDelegate()) : nullptr)
    delegate->SetSyntaxColoring(on);
}

void CModelViewWindow::SetColumnEditable(int column, bool editable) {
  if (m_model) m_model->setHeaderData(column, Qt::Horizontal, editable, Qt::EditRole);
}

void CModelViewWindow::SetGridLines(bool horizontal, bool vertical) {
  auto* delegate = m_treeView ? qobject_cast<CItemDelegate*>(m_treeView->itemDelegate()) : nullptr;
  if (!delegate) return;
  delegate->SetHorizontalGridLines(horizontal);
  delegate->SetVerticalGridLine(vertical);
}

// The row counts from the top edge of the viewport, not from the start of the model. Row 3 at a
// height of 19 looks at y = 57, which in a scrolled view is a later model row. Below the last row
// the index is invalid and the current item stays.
void CModelViewWindow::SelectRow(int row) {
  if (m_treeView) SelectItem(m_treeView->indexAt(QPoint(0, row * m_rowHeight)));
}

// An invalid index keeps the current item and just repaints.
void CModelViewWindow::SelectItem(QModelIndex index) {
  if (!m_treeView) return;
  if (index.isValid()) m_treeView->setCurrentIndex(index);
  m_treeView->viewport()->update();
}

// Asks with a limit of 1, so that a single step job is enough to hold back the reading of data.
bool CModelViewWindow::IsStepJobQueued() {
  return CDevice::GetInstance()->IsMaxJobCountReached(JT_STEP_ANY, 1);
}

// Requests data for the cells on screen that the model reports as needing it. It stays quiet while
// a step job is queued; OnDeviceStepped later clears the request states, so values from before the
// step do not count as current.
void CModelViewWindow::RefreshVisibleItems() {
  if (!m_treeView || !m_model || !IsOpen() || IsStepJobQueued()) return;
  for (const QModelIndex& index : Util_GetVisibleCellIndexes(m_treeView, -1)) {
    const QModelIndex m = MapToSourceIndex(index);
    if (m_model->IsRowDataNeeded(m)) m_model->RequestRowData(m);
  }
}

void CModelViewWindow::LoadData() {
  if (!IsOpen()) return;
  ModelView_LoadDisplayedRows(this);
}

// Works in two passes: the first requests all rows, the second waits for the answers. The requests
// can thus be under way together instead of each row waiting for the one before.
void ModelView_LoadDisplayedRows(CModelViewWindow* window) {
  CTreeView* view = window->GetTreeView();
  CTableModel* model = window->GetModel();
  if (!view || !model || CDevice::GetInstance()->IsMaxJobCountReached(JT_STEP_ANY, 1)) return;
  // Events run while the answers come in, and a proxy may re-sort or re-filter meanwhile.
  QList<QPersistentModelIndex> rows;
  for (const QModelIndex& index : Util_GetAllRowIndexes(view)) rows.append(index);
  const int n = static_cast<int>(rows.size());
  // Each pass takes half of the range. With 50 rows the requests count 0 to 49, the waiting 50 to
  // 99, and the final value 100 closes the dialog.
  QProgressDialog progress(CModelViewWindow::tr("Loading/updating data..."), QString(), 0, 2 * n);
  progress.setAutoClose(true);
  progress.setMinimumDuration(1000);
  progress.setCancelButton(nullptr);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The previous read mode is put back at the end, so an early return added in between would have
  // to restore it and the cursor as well.
  const int readMode = model->GetReadMode();
  model->SetReadMode(1);
  for (int i = 0; i < n; ++i) {
    progress.setValue(i);
    if (rows[i].isValid()) model->RequestRowData(window->MapToSourceIndex(rows[i]));
  }
  for (int j = 0; j < n; ++j) {
    progress.setValue(n + j);
    // Waits while the request state is 2, for at most 10 short rounds per row. A row that never
    // answers therefore cannot block the loop; it is left as it is.
    for (int round = 0; round < 10; ++round) {
      // Validity is tested anew in each round, because the events processed below can remove the
      // row.
      if (!rows[j].isValid() ||
          model->data(window->MapToSourceIndex(rows[j]), ROLE_REQUEST_STATE).toInt() != 2)
        break;
      // Lets answers and timers through but holds back clicks and keys, so the user cannot operate
      // the window halfway through loading.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    }
  }
  progress.setValue(2 * n);
  model->SetReadMode(readMode);
  QApplication::restoreOverrideCursor();
}

// A tree by default. A window that returns true gets no indentation in OnContentChanged and no
// expand or collapse entries in its menu.
bool CModelViewWindow::IsFlat() { return false; }

// Hidden columns are included; GetVisibleColumnCount leaves them out. The header has precedence
// over the model.
int CModelViewWindow::GetColumnCount() {
  if (m_header) return m_header->count();
  if (m_model) return m_model->columnCount(QModelIndex());
  return 0;
}

// Passing false leaves out the entry row if the window has one: 6 model rows give 5, and 0 stays
// 0.
int CModelViewWindow::GetRowCount(bool withEntryRow) {
  if (!m_model) return 0;
  int rows = m_model->rowCount(QModelIndex());
  if (!withEntryRow && TestFlag(WINDOW_FLAG_ENTRY_ROW) && rows > 0) --rows;
  return rows;
}

QVariant CModelViewWindow::GetItemDisplayFormat(QModelIndex index) {
  return index.isValid() ? index.data(ROLE_DISPLAY_FORMAT) : QVariant();
}

// Walks the rows in display order and returns the first whose display text or key text matches.
// Children of collapsed rows are not reached. The result is a source index and must be mapped back
// before it is used with the view.
QModelIndex CModelViewWindow::FindItem(QString text, Qt::CaseSensitivity cs) {
  if (!m_treeView || !m_model || !m_treeView->model()) return QModelIndex();
  for (QModelIndex index = m_treeView->model()->index(0, 0); index.isValid();
       index = m_treeView->indexBelow(index)) {
    if (index.data(Qt::DisplayRole).toString().compare(text, cs) == 0 ||
        index.data(ROLE_KEY_TEXT).toString().compare(text, cs) == 0)
      return MapToSourceIndex(index);
  }
  return QModelIndex();
}

// ---- slots ----------------------------------------------------------------------------------------------

void CModelViewWindow::OnActionExpandAllTriggered() {
  CmdTable_ExecuteCommand(CMD_WINDOW_EXPAND_ALL, GetName());
}

void CModelViewWindow::OnActionCollapseAllTriggered() {
  CmdTable_ExecuteCommand(CMD_WINDOW_COLLAPSE_ALL, GetName());
}

void CModelViewWindow::OnActionRefreshItemTriggered() {}
void CModelViewWindow::OnActionRefreshAllTriggered() {}

void CModelViewWindow::OnActionToggleFilterBarTriggered() {
  // Qt toggles a checkable action before it emits triggered, so isChecked already gives the wanted
  // new state.
  ShowFilterBar(actionToggleFilterBar->isChecked());
}

void CModelViewWindow::OnActionToggleValueBarTriggered() {
  ShowValueBar(actionToggleTotalValueBar->isChecked());
}

// One slot serves all five display actions and tells them apart by sender(), which is null when
// the slot is called directly. The action's text leads to a script constant, whose value selects
// the name passed to the command.
void CModelViewWindow::OnItemDisplayFormatActTriggered() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const QModelIndex item = m_treeView ? m_treeView->currentIndex().siblingAtColumn(0) : QModelIndex();
  QString text = action->text();
  // Removes the mnemonic mark, so that "&Binary" is looked up as "Binary".
  text.remove(QLatin1Char('&'));
  const int constant = ScriptConst_IndexOf(text);
  // An unknown text gives -1, which matches the default branch and leaves the format name empty.
  const I64 value = constant >= 0 ? ScriptConst_At(constant)->Value : -1;
  QString format;
  switch (value) {
    case DISPLAY_FORMAT_DEFAULT:
      format = QStringLiteral("DISPLAY_FORMAT_DEFAULT");
      break;
    case DISPLAY_FORMAT_BINARY:
      format = QStringLiteral("DISPLAY_FORMAT_BINARY");
      break;
    case DISPLAY_FORMAT_CHAR:
      format = QStringLiteral("DISPLAY_FORMAT_CHAR");
      break;
    case DISPLAY_FORMAT_DEC:
      format = QStringLiteral("DISPLAY_FORMAT_DEC");
      break;
    case DISPLAY_FORMAT_HEX:
      format = QStringLiteral("DISPLAY_FORMAT_HEX");
      break;
    default:
      break;
  }
  // The key text identifies the item if it has one; otherwise the displayed text stands in for it.
  QString expression = item.data(ROLE_KEY_TEXT).toString();
  if (expression.isEmpty()) expression = item.data(Qt::DisplayRole).toString();
  CmdTable_ExecuteCommand(CMD_EDIT_DISPLAY_FORMAT, expression, format);
  // The click has already toggled the action's check mark. This sets the marks again from the
  // format the item really has.
  UpdateActions();
}

// Requests still in state 2 are taken as lost. Dropping the state lets RefreshVisibleItems ask for
// those rows again.
void CModelViewWindow::OnWatchdogTimerTimeout() {
  if (m_model) m_model->RemoveRowValuesEqualTo(ROLE_REQUEST_STATE, 2);
  RefreshVisibleItems();
}

void CModelViewWindow::OnUpdateTimerTimeout() { RefreshVisibleItems(); }

void CModelViewWindow::OnItemAboutToExpand(QModelIndex, bool&) {}
void CModelViewWindow::OnItemAboutToCollapse(QModelIndex, bool&) {}

// Fits the column if wanted, then resets the request states below the row, and sorts last.
void CModelViewWindow::OnItemExpanded(QModelIndex index) {
  if (FitOnRowToggle(index, ROLE_FIT_ON_EXPAND, WINDOW_FLAG_FIT_ON_EXPAND))
    ResizeColumnToContents(index.column());
  if (m_model) {
    // The children were not on screen before: they ask for their data again when painted.
    m_model->SetRowValueRecursive(MapToSourceIndex(index), ROLE_REQUEST_STATE, 0, true, false);
  }
  Util_SortView(m_treeView, -1, -1);
}

void CModelViewWindow::OnItemCollapsed(QModelIndex index) {
  if (FitOnRowToggle(index, ROLE_FIT_ON_COLLAPSE, WINDOW_FLAG_FIT_ON_COLLAPSE))
    ResizeColumnToContents(index.column());
}

// Restarts the one-second wait with each step, so continuous scrolling puts the check off until it
// has stopped.
void CModelViewWindow::OnScrollBarValueChanged() { m_watchdogTimer->start(); }

void CModelViewWindow::OnSortIndicatorChanged(int, Qt::SortOrder) {}

// Walks the displayed rows from topLeft to bottomRight, in the column of topLeft, and updates the
// last value and change level of rows whose request state is 1. Stored 5 at level 4 with a new
// value of 7 becomes level 1 and stored 7; an equal value changes nothing.
void CModelViewWindow::OnDataChanged(QModelIndex topLeft, QModelIndex bottomRight) {
  if (!m_model || !m_treeView) return;
  const QModelIndex lastParent = bottomRight.parent();
  for (QModelIndex index = topLeft; index.isValid();) {
    const QModelIndex m = MapToSourceIndex(index);
    const QVariant value = m_model->data(m, ROLE_SORT_VALUE);
    if (m_model->data(m, ROLE_REQUEST_STATE).toInt() == 1 && value.isValid()) {
      const U64 d = value.toULongLong();
      const QVariant last = m_model->data(m, ROLE_LAST_VALUE);
      // A first value has nothing to be compared with: it is stored, and level 4 is set instead of
      // the level 1 of a change.
      if (!last.isValid()) {
        m_model->setData(m, 4, ROLE_CHANGE_LEVEL);
        m_model->setData(m, static_cast<qulonglong>(d), ROLE_LAST_VALUE);
      } else if (m_model->data(m, ROLE_CHANGE_LEVEL).toInt() == 0) {
        // A missing level also reads as 0. The stored value stays untouched here, so a difference
        // is still there to be found at the next notification.
        m_model->setData(m, 4, ROLE_CHANGE_LEVEL);
      } else if (last.toULongLong() != d) {
        m_model->setData(m, 1, ROLE_CHANGE_LEVEL);
        m_model->setData(m, static_cast<qulonglong>(d), ROLE_LAST_VALUE);
      }
    }
    // The end of the range is tested on every row, with data or without, so that one row's change does
    // not walk every displayed row below it.
    if (index.parent() == lastParent && index.row() >= bottomRight.row()) break;
    const QModelIndex next = m_treeView->indexBelow(index);
    // Children of expanded rows inside the range have another parent and are walked through
    // without ending the loop. After the last displayed row next is invalid, and the loop
    // condition ends the walk.
    if (next.parent() == lastParent && next.row() > bottomRight.row()) break;
    index = next;
  }
}

// Brings the view in line with new rows. The current item is cleared before sorting, and the
// column widths come last so that they are measured on the final content.
void CModelViewWindow::OnContentChanged() {
  if (m_treeView) {
    setFocusProxy(m_treeView->viewport());
    m_treeView->setIndentation(IsFlat() ? 0 : m_indentation);
    if (IsOpen()) {
      ClearCurrentItem();
      Util_SortView(m_treeView, -1, -1);
    }
  }
  CWindow::OnContentChanged();
  AdjustColumnWidths();
}

void CModelViewWindow::OnDisplayFormatChanged(int format) {
  // The base stores the format and updates the actions.
  CWindow::OnDisplayFormatChanged(format);
  if (m_model) {
    // Formats set on single rows would hide the new default, so they are removed first.
    m_model->ClearRowValues(ROLE_DISPLAY_FORMAT);
    m_model->SetDefaultDisplayFormat(format);
  }
  Repaint();
}

void CModelViewWindow::OnDropDownItemSelected(QModelIndex index, int, QString text) {
  // The view reports a proxy index, while the edit goes straight to the source model.
  if (m_model) m_model->setData(MapToSourceIndex(index), text, Qt::EditRole);
}

// Gaining the focus counts as a click on the current item, so that whatever depends on the clicked
// item follows the window in use.
void CModelViewWindow::OnFocusChanged(bool hasFocus) {
  if (hasFocus) {
    if (m_treeView && m_treeView->currentIndex().isValid())
      OnItemClicked(MapToSourceIndex(m_treeView->currentIndex()));
    UpdateActions();
  }
  CWindow::OnFocusChanged(hasFocus);
}

// The flag holds what this window wants, and the global preference can overrule it. A bar is shown
// if the flag is on and the preference does not disable it; the flag itself stays unchanged.
void CModelViewWindow::OnFlagChanged(WINDOW_FLAGS flag, bool value) {
  switch (flag) {
    case WINDOW_FLAG_FILTER_BAR:
      if (m_filterHeader) m_filterHeader->SetFilterBarVisible(value && !PrefSet(PREF_FILTER_BARS_DISABLED));
      break;
    case WINDOW_FLAG_TOTAL_VALUE_BAR:
      if (m_filterHeader) {
        m_filterHeader->SetTotalValueBarWanted(value && !PrefSet(PREF_TOTAL_VALUE_BARS_DISABLED));
        m_filterHeader->UpdateValueBarVisibility();
      }
      break;
    // Of the flags, this one alone is passed on to the base class.
    case WINDOW_FLAG_TOOLBAR:
      CWindow::OnFlagChanged(flag, value);
      break;
    case WINDOW_FLAG_DISTINCT_ROW_IDS:
      if (m_model) m_model->SetOccurrenceIds(true);
      break;
    default:
      break;
  }
}

// A rebuild put off while the window was hidden runs first, so that the column widths are fitted
// to the new rows.
void CModelViewWindow::OnVisibilityChanged(bool visible) {
  if (visible) RunPendingReinit();
  AdjustColumnWidths();
  CWindow::OnVisibilityChanged(visible);
}

void CModelViewWindow::OnSizeChanged(int, int) {}

// ---- CWindow operations ---------------------------------------------------------------------------------

void CModelViewWindow::ApplyEditFocus() {
  if (m_filterHeader && TestFlag(WINDOW_FLAG_FILTER_BAR)) m_filterHeader->OpenFilterCell(0);
}

// The signal is emitted even without a model, so listeners can rely on it after each call.
void CModelViewWindow::Clear() {
  if (m_model) m_model->Clear();
  emit ContentChanged();
}

void CModelViewWindow::CollapseAll() {
  if (m_treeView) m_treeView->collapseAll();
  // IsAllCollapsed and BackupExpansion read this role and not the view, so it has to be cleared
  // along with the collapse.
  if (m_model) m_model->ClearRowValues(ROLE_EXPANDED);
}

// With 19 rows the top level is expanded; with 20 nothing happens. An entry row counts too.
void CModelViewWindow::ExpandAll() {
  if (GetRowCount(true) <= kMaxExpandAllRows) ExpandTopLevelItems();
}

// Reports all top-level cells as changed, which makes the view fetch them again. Without rows or
// columns there is no valid last cell, so the report is skipped.
void CModelViewWindow::Repaint() {
  if (!IsVisible()) return;
  if (m_model) {
    const int rows = GetRowCount(true);
    const int columns = GetColumnCount();
    if (rows > 0 && columns > 0)
      m_model->NotifyDataChanged(m_model->index(0, 0), m_model->index(rows - 1, columns - 1));
  }
  CWindow::Repaint();
}

// The font argument is not used: heights are looked up by role, so the new font must already be
// registered under its role when this is called.
void CModelViewWindow::SetFont(int role, QFont&) {
  if (m_treeView) {
    if (role == FONT_ITEM_NAME || role == FONT_ITEM_VALUE) {
      m_rowHeight = RowHeightOfFonts();
      if (m_model) m_model->SetRowHeight(m_rowHeight);
    } else if ((role == FONT_APP || role == FONT_TABLE_HEADER) && m_filterHeader) {
      m_filterHeader->ApplyFonts();
    }
    Repaint();
  }
  // Follows the window's own font whatever the role: a font height of 16 gives a toolbar of 25
  // pixels.
  if (m_toolBar) m_toolBar->setFixedHeight(QFontMetrics(font()).height() + 9);
}

// For the two bars the flag is set to the value it already has: it records the window's own wish,
// which a global preference must not overwrite. The two resize preferences are copied into window
// flags, which the expand and collapse slots consult.
void CModelViewWindow::SetPreference(int id, I64 value) {
  switch (id) {
    case PREF_FILTER_BARS_DISABLED:
      SetFlag(WINDOW_FLAG_FILTER_BAR, TestFlag(WINDOW_FLAG_FILTER_BAR));
      break;
    case PREF_TOTAL_VALUE_BARS_DISABLED:
      SetFlag(WINDOW_FLAG_TOTAL_VALUE_BAR, TestFlag(WINDOW_FLAG_TOTAL_VALUE_BAR));
      break;
    case PREF_RESIZE_COL_ON_EXPAND:
      SetFlag(WINDOW_FLAG_FIT_ON_EXPAND, value != 0);
      break;
    case PREF_RESIZE_COL_ON_COLLAPSE:
      SetFlag(WINDOW_FLAG_FIT_ON_COLLAPSE, value != 0);
      break;
    default:
      break;
  }
}

void CModelViewWindow::SetSrcLanguage(ELF_SRC_LANG) {
  if (IsOpen()) Util_SortView(m_treeView, -1, -1);
}

void CModelViewWindow::SetEnabled(bool on) {
  if (on == IsEnabled()) return;
  Repaint();
  CWindow::SetEnabled(on);
}

// The change is determined before anything else, because the base call alters the state it is
// compared with.
void CModelViewWindow::SetActive(bool on) {
  const bool changed = on != IsActive();
  if (changed) Repaint();
  // Done even if the window is already active: a renewed activation must cancel a deactivation
  // that is still waiting.
  if (on) GetDeactivateTimer()->stop();
  if (!changed) return;
  // The base stores the state, announces it and repaints again.
  CWindow::SetActive(on);
}

void CModelViewWindow::ScrollToTop() {
  if (m_treeView) m_treeView->verticalScrollBar()->setValue(m_treeView->verticalScrollBar()->minimum());
}

void CModelViewWindow::ScrollToBottom() {
  if (m_treeView) m_treeView->verticalScrollBar()->setValue(m_treeView->verticalScrollBar()->maximum());
}

// Offsets are in scroll bar units. Qt limits the values to the range of the bar, so overshooting
// stops at the end.
void CModelViewWindow::ScrollBy(int dx, int dy) {
  if (!m_treeView) return;
  QScrollBar* v = m_treeView->verticalScrollBar();
  QScrollBar* h = m_treeView->horizontalScrollBar();
  v->setValue(v->value() + dy);
  h->setValue(h->value() + dx);
}

void CModelViewWindow::UnselectAll() { ClearCurrentItem(); }

// Address and size are ignored: the timer leads to a refresh of whatever is on screen.
void CModelViewWindow::Update(U64, U8) { m_updateTimer->start(); }

// Counts an entry row as well, so a window that shows just this row is not empty.
bool CModelViewWindow::IsEmpty() { return GetRowCount(true) == 0; }

// The values may now belong to another call frame. Comparing them with those of the previous one
// would mark differences that are not changes.
void CModelViewWindow::OnCallFrameEvaluated(int, U32, U64*, U8*) { ClearItemCaches(); }

void CModelViewWindow::OnPluginReconfigured(QString, PLUGIN_TYPES) {
  ClearRequestStates();
  RefreshVisibleItems();
}

// Chooses the kind of rebuild from the path known so far: equal paths give 3, which keeps the view
// state, another known file gives 2, which clears first, and no known file gives 1. The comparison
// comes before the base handler is told about the new path. A hidden window keeps the number until
// OnVisibilityChanged runs it.
void CModelViewWindow::OnProgramFileOpened(QString path) {
  const QString known = GetProgramFilePath();
  m_pendingReinit = path == known ? 3 : !known.isEmpty() ? 2 : 1;
  if (IsVisible()) RunPendingReinit();
  CWindow::OnProgramFileOpened(path);
}

// Sets the check marks from the current item and the window flags. With no current item the format
// is taken as 0. The format constants differ from each other, so at most one of the five display
// actions is checked.
void CModelViewWindow::UpdateActions() {
  const QModelIndex current = m_treeView ? MapToSourceIndex(m_treeView->currentIndex()) : QModelIndex();
  const U32 format = current.isValid() ? GetItemDisplayFormat(current).toUInt() : 0;
  if (actionDisplayAsDefault) {
    actionDisplayAsDefault->setChecked(format == DISPLAY_FORMAT_DEFAULT);
    actionDisplayAsHex->setChecked(format == DISPLAY_FORMAT_HEX);
    actionDisplayAsDec->setChecked(format == DISPLAY_FORMAT_DEC);
    actionDisplayAsBinary->setChecked(format == DISPLAY_FORMAT_BINARY);
    actionDisplayAsChar->setChecked(format == DISPLAY_FORMAT_CHAR);
    actionToggleFilterBar->setChecked(TestFlag(WINDOW_FLAG_FILTER_BAR));
    actionToggleTotalValueBar->setChecked(TestFlag(WINDOW_FLAG_TOTAL_VALUE_BAR));
  }
  CWindow::UpdateActions();
}

// ---- device events --------------------------------------------------------------------------------------

void CModelViewWindow::OnDeviceDisconnectDone() {
  ClearRequestStates();
  // The constructor turns this flag off, so rows outlive a disconnect unless the window asks for
  // clearing.
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT)) Clear();
  Repaint();
  UpdateActions();
}

void CModelViewWindow::OnDeviceResumeDone(RESUME_MODES mode) {
  if (mode == GO_USER && m_model) {
    // Ages three times at once, where a single step in OnDeviceStepped ages once.
    for (int i = 0; i < 3; ++i) m_model->AgeChangeLevels();
    Repaint();
  }
  CWindow::OnDeviceResumeDone(mode);
}

void CModelViewWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  // Data read before the halt may be outdated, so it has to be requested again. The last values
  // are kept: OnDataChanged needs them to show what changed during the run.
  if (m_model) m_model->ClearRowValues(ROLE_REQUEST_STATE);
  CWindow::OnDeviceHaltDone(pc, reason);
}

// Unlike a halt, a reset also drops the last values, so nothing is compared across it.
void CModelViewWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  ClearRequestStates();
  ClearItemCaches();
  CWindow::OnDeviceResetDone(pc, mode);
}

// A visible window ages its change marks by one step, while a hidden one drops them. Either way
// the request states go, so that the values are read anew after the step.
void CModelViewWindow::OnDeviceStepped(U64 pc) {
  if (m_model) {
    if (IsVisible())
      m_model->AgeChangeLevels();
    else
      m_model->ClearRowValues(ROLE_CHANGE_LEVEL);
    m_model->ClearRowValues(ROLE_REQUEST_STATE);
  }
  CWindow::OnDeviceStepped(pc);
}

void CModelViewWindow::OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP) {
  ClearItemCaches();
  CWindow::OnDeviceSetExecStateDone(pc, statusPC, sp, statusSP);
}

// A write can alter displayed values, so the visible rows are requested again right away. A
// disabled window leaves this out.
void CModelViewWindow::OnDeviceWriteAccess(bool) {
  if (!IsEnabled()) return;
  ClearRequestStates();
  RefreshVisibleItems();
}

// ---- further operations ---------------------------------------------------------------------------------

void CModelViewWindow::AddExpandActionsToMenu(QMenu* menu) {
  if (!menu) return;
  if (!IsAllExpanded() && !IsFlat() && GetRowCount(true) <= kMaxExpandAllRows)
    menu->addAction(actionExpandAll);
  if (!IsAllCollapsed() && !IsFlat()) menu->addAction(actionCollapseAll);
}

// Carries out the rebuild chosen in OnProgramFileOpened. In case 3 the backup must come before
// Init replaces the rows and the restore after it; VIEW_STATE_ELEM_NONE means that no part is left
// out.
void CModelViewWindow::RunPendingReinit() {
  switch (m_pendingReinit) {
    case 1:
      Init();
      break;
    case 2:
      Clear();
      Init();
      break;
    case 3:
      BackupState();
      Init();
      RestoreState(VIEW_STATE_ELEM_NONE);
      break;
    default:
      break;
  }
  // Marks the rebuild as done, so that showing the window again does not repeat it.
  m_pendingReinit = 0;
}

// Looks at top-level rows that have children. If there are none, both this and IsAllCollapsed
// return true, and the menu offers neither action.
bool CModelViewWindow::IsAllExpanded() {
  if (!m_model) return false;
  const int rows = m_model->rowCount(QModelIndex());
  for (int row = 0; row < rows; ++row) {
    const QModelIndex m = m_model->index(row, 0);
    if (m_model->rowCount(m) == 0) continue;
    if (MapFromSourceIndex(m).data(ROLE_EXPANDED).toInt() != 1) return false;
  }
  return true;
}

// Not the opposite of IsAllExpanded: with some rows open and others closed, both return false.
bool CModelViewWindow::IsAllCollapsed() {
  if (!m_model) return true;
  const int rows = m_model->rowCount(QModelIndex());
  for (int row = 0; row < rows; ++row) {
    const QModelIndex m = m_model->index(row, 0);
    if (m_model->rowCount(m) == 0) continue;
    if (MapFromSourceIndex(m).data(ROLE_EXPANDED).toInt() == 1) return false;
  }
  return true;
}

int CModelViewWindow::GetVisibleColumnCount() {
  if (m_header) return m_header->count() - m_header->hiddenSectionCount();
  if (m_model) return m_model->columnCount(QModelIndex());
  return 0;
}

// Counts whole rows: a viewport of 400 pixels at a row height of 19 gives 21. The test of the
// height also prevents a division by zero.
int CModelViewWindow::GetRowsPerPage() {
  if (!m_treeView || !m_treeView->viewport() || m_rowHeight <= 0) return 0;
  return m_treeView->viewport()->height() / m_rowHeight;
}
