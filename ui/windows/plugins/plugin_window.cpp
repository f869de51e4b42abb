/*
 * Keeps named table pages in a vertical splitter and routes row, column and cell requests to
 * whichever page is current. Two maps keyed by page name lead to the view and its model, and a
 * separate list remembers creation order. AddPage joins a view to its model through a sort proxy
 * and makes the page current, so a page must exist before table calls have an effect. Callers
 * count in model rows, while indexes coming from a view are proxy rows and need mapping.
 */
#include "ui/windows/plugins/plugin_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QThread>
#include <QToolBar>
#include <QTreeView>

#include "foundation/app.h"
#include "foundation/text_utils.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/widgets/table_header.h"
#include "ui/windows/plugins/plugin_data_model.h"

CPluginWindow::CPluginWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CWindow(parent, name, flags) {
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
  SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
  SetActive(true);
  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  m_splitter = new QSplitter(Qt::Vertical, central);
  layout->addWidget(m_splitter);
  setCentralWidget(central);
  // Outside the pages too (the empty frame, the tool bar) the right button opens the window's menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowContextMenu(mapToGlobal(pos)); });
}

CPluginWindow::~CPluginWindow() = default;

// QWidget::isVisible also needs the ancestors to be shown, so a page switched on inside a hidden
// window counts as not visible.
bool CPluginWindow::IsPageVisible(const QString& name) {
  QTreeView* view = m_views.value(name, nullptr);
  return view && view->isVisible();
}

int CPluginWindow::GetUserData() { return m_userData; }

const QPixmap& CPluginWindow::GetIcon(int row, int col, CPluginDataModel* model) {
  static const QPixmap null;
  if (!model) model = GetCurrentModel();
  return model ? model->GetIcon(row, col) : null;
}

QString CPluginWindow::GetValue(int row, int col) {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->GetValue(row, col) : QString();
}

int CPluginWindow::FindColumn(const QString& name) {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->FindColumn(name) : -1;
}

U32 CPluginWindow::GetListViewHandle() { return Util_HashString(GetName()); }

int CPluginWindow::GetNumColumns() {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->columnCount() : 0;
}

int CPluginWindow::GetNumRows() {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->rowCount() : 0;
}

int CPluginWindow::GetNumPages() { return static_cast<int>(m_pageNames.size()); }

// Follows m_pageNames rather than m_views, because the map is sorted by name and would lose the
// creation order.
QStringList CPluginWindow::GetVisiblePages() {
  QStringList pages;
  for (const QString& name : m_pageNames)
    if (IsPageVisible(name)) pages << name;
  return pages;
}

QTreeView* CPluginWindow::GetView(const QString& name) { return m_views.value(name, nullptr); }

QTreeView* CPluginWindow::GetFirstPageView() {
  return m_pageNames.isEmpty() ? nullptr : m_views.value(m_pageNames.first(), nullptr);
}

QTreeView* CPluginWindow::GetCurrentView() { return m_views.value(m_currentPage, nullptr); }

// A null argument or a name already in use gives -1 and leaves view and model with the caller,
// though a known name still becomes the current page. A new page is current but hidden until
// SetPageVisible shows it.
int CPluginWindow::AddPage(const QString& name, QTreeView* view, CPluginDataModel* model) {
  if (!view || !model) return -1;
  if (m_views.contains(name)) {
    SelectPage(name);
    return -1;
  }
  // The proxy is the view's child and goes away with it. It sorts for display only, so row numbers
  // in the model stay as the plug-in counted them.
  auto* proxy = new CPluginProxyDataModel(view);
  proxy->setSourceModel(model);
  m_pageNames << name;
  m_views.insert(name, view);
  m_models.insert(name, model);
  view->setModel(proxy);
  view->setObjectName(name);
  view->setIndentation(0);
  view->setAutoScroll(true);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->hide();
  if (QHeaderView* header = view->header()) {
    header->setObjectName(name);
    // The page's columns come from the plug-in every time; a stored layout would fight it.
    if (auto* table = qobject_cast<CTableHeader*>(header)) {
      table->SetName(name);
      table->SetRestoreVisibility(false);
    }
  }
  // This is how key presses in the view reach eventFilter and from there OnKeyPressed.
  view->installEventFilter(this);
  connect(view, &QTreeView::doubleClicked, this, &CPluginWindow::OnItemDoubleClicked);
  // The view asks instead of showing a menu; the window builds it.
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](const QPoint& pos) { ShowContextMenu(view->viewport()->mapToGlobal(pos)); });
  m_splitter->addWidget(view);
  m_splitter->setCollapsible(m_splitter->indexOf(view), false);
  m_currentPage = name;
  return 0;
}

int CPluginWindow::NewPage(const QString& name, bool) {
  if (!m_splitter) return -1;
  // Tested before anything is built, so a known name costs no unused view and model; AddPage makes
  // the same test for callers that bring their own view.
  if (m_views.contains(name)) {
    SelectPage(name);
    return -1;
  }
  auto* view = new CTreeView(m_splitter, true);
  auto* model = new CPluginDataModel(view);
  return AddPage(name, view, model);
}

int CPluginWindow::AddRow() {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->AddRow() : -1;
}

void CPluginWindow::ResetColumnWidths() {
  QTreeView* view = GetCurrentView();
  CPluginDataModel* model = GetCurrentModel();
  if (!view || !model || !view->header()) return;
  for (int i = 0; i < model->columnCount(); ++i) view->header()->resizeSection(i, kDefaultColumnWidth);
}

// The width reset covers the columns already there as well, so a width given through
// SetColumnWidth is lost when another column follows. Set widths after the last column.
int CPluginWindow::AddColumn(const QString& name) {
  CPluginDataModel* model = GetCurrentModel();
  if (!model) return -1;
  const int result = model->AddColumn(name);
  ResetColumnWidths();
  return result;
}

int CPluginWindow::AddColumns(const QStringList& names) {
  CPluginDataModel* model = GetCurrentModel();
  if (!model) return -1;
  const int result = model->AddColumns(names);
  ResetColumnWidths();
  return result;
}

// The arguments are positional: SetValue and SetIcon take row, column and text, SetColumnWidth
// takes column and width. A missing argument converts to 0 or an empty string. The calls are
// virtual and reach a subclass's override; their results are dropped.
void CPluginWindow::PerformListViewOp(const QString& op, const QVariant& a1, const QVariant& a2,
                                      const QVariant& a3) {
  // Plug-in threads must hand their requests to the GUI thread themselves: the tables are not locked.
  if (QThread::currentThreadId() != App_GuiThreadId) return;
  auto is = [&op](const char* name) { return op.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
  if (is("SetValue"))
    SetValue(a1.toInt(), a2.toInt(), a3.toString());
  else if (is("SetIcon"))
    SetIcon(a1.toInt(), a2.toInt(), a3.toString());
  else if (is("AddColumn"))
    AddColumn(a1.toString());
  else if (is("RemoveColumn"))
    RemoveColumn(a1.toInt());
  else if (is("SetColumnWidth"))
    SetColumnWidth(a1.toInt(), a2.toInt());
  else if (is("SetSelectedRow"))
    SetSelectedRow(a1.toInt());
  else if (is("AddRow"))
    AddRow();
  else if (is("RemoveRow"))
    RemoveRow(a1.toInt());
}

// The views are destroyed at once, and the maps, which hold plain pointers, are cleared after
// them. The current page name stays but finds no model any more, so table edits report -1 or do
// nothing until a page is added.
void CPluginWindow::DeletePages() {
  while (m_splitter->count() > 0) {
    QWidget* widget = m_splitter->widget(0);
    widget->hide();
    widget->setParent(nullptr);
    delete widget;
  }
  m_pageNames.clear();
  m_views.clear();
  m_models.clear();
}

int CPluginWindow::RemoveAllColumns() {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->RemoveAllColumns() : -1;
}

int CPluginWindow::RemoveColumn(int col) {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->RemoveColumn(col) : -1;
}

int CPluginWindow::RemoveRow(int row) {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->RemoveRow(row) : -1;
}

int CPluginWindow::RemoveAllRows() {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->RemoveAllRows() : -1;
}

void CPluginWindow::SetPageVisible(const QString& name, bool show) {
  if (QTreeView* view = m_views.value(name, nullptr)) view->setVisible(show);
}

void CPluginWindow::ShowPages(const QStringList& names) {
  for (const QString& name : names) SetPageVisible(name, true);
}

// The focus proxy follows the page, so focus given to the window lands in its table; an unknown
// name leaves no proxy.
void CPluginWindow::SelectPage(const QString& name) {
  m_currentPage = name;
  setFocusProxy(GetCurrentView());
}

int CPluginWindow::SetValue(int row, int col, const QString& text) {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->SetValue(row, col, text) : -1;
}

int CPluginWindow::SetRow(int row, const QStringList& texts) {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->SetRow(row, texts) : -1;
}

int CPluginWindow::SetIcon(int row, int col, const QString& iconName) {
  CPluginDataModel* model = GetCurrentModel();
  return model ? model->SetIcon(row, col, iconName) : -1;
}

void CPluginWindow::SetSelectedRow(int row) {
  QTreeView* view = GetCurrentView();
  CPluginDataModel* model = GetCurrentModel();
  if (!view || !model) return;
  QModelIndex index = model->index(row, 0);
  // The row counts in the model, the view in proxy order: in a sorted table model row 0 may be
  // shown third, hence the mapping. An invalid index clears the view's current item.
  if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model())) index = proxy->mapFromSource(index);
  view->setCurrentIndex(index);
}

int CPluginWindow::SetColumnWidth(int col, int width) {
  QTreeView* view = GetCurrentView();
  if (!view) return -1;
  if (view->header()) view->header()->resizeSection(col, width);
  return 0;
}

void CPluginWindow::SetSortByNumber(const QString& column, bool on) {
  CPluginDataModel* model = GetCurrentModel();
  if (!model) return;
  const int col = model->FindColumn(column);
  // A name that matches no column stores a mark at -1, which no column has.
  model->SetSortByNumber(col, on);
}

void CPluginWindow::SetUserData(int value) { m_userData = value; }

// Sorting again by the header's present column and order puts rows the plug-in has just written in
// their place. Without force a hidden window skips the work.
void CPluginWindow::UpdatePage(bool force) {
  if (!force && !IsVisible()) return;
  QTreeView* view = GetCurrentView();
  if (!view || !view->header()) return;
  view->sortByColumn(view->header()->sortIndicatorSection(), view->header()->sortIndicatorOrder());
}

void CPluginWindow::OnItemDoubleClicked(const QModelIndex& index) { OnItemActivated(sender(), index); }

void CPluginWindow::OnItemActivated(QObject*, const QModelIndex&) {}

// Return is the main key and Enter the one on the number pad. The index handed on is the proxy's,
// the same kind a double click delivers.
void CPluginWindow::OnKeyPressed(QObject* view, QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return;
  if (auto* tree = qobject_cast<QTreeView*>(view)) OnItemActivated(view, tree->currentIndex());
}

// Goes through the pages by name, not just the current one. A section of 27 pixels grows to 110,
// one of 28 keeps its width.
void CPluginWindow::WidenNarrowColumns() {
  for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
    QHeaderView* header = it.value()->header();
    CPluginDataModel* model = m_models.value(it.key(), nullptr);
    if (!header || !model) continue;
    for (int i = 0; i < model->columnCount(); ++i)
      if (header->sectionSize(i) <= kNarrowColumnWidth) header->resizeSection(i, kDefaultColumnWidth);
  }
}

void CPluginWindow::Clear() {
  for (CPluginDataModel* model : m_models) model->Clear();
  emit ContentChanged();
}

void CPluginWindow::Repaint() {
  for (auto it = m_models.cbegin(); it != m_models.cend(); ++it)
    if (IsPageVisible(it.key())) it.value()->RefreshAll();
}

void CPluginWindow::SetFont(int role, QFont&) {
  // The row height belongs to the model class, not to one table, so both cell fonts are measured
  // and the taller one counts: line heights of 14 and 16 give 16 + 3 = 19.
  if (role == FONT_ITEM_NAME || role == FONT_ITEM_VALUE)
    CPluginDataModel::SetRowHeight(
        qMax(Util_GetFontLineHeight(FONT_ITEM_NAME), Util_GetFontLineHeight(FONT_ITEM_VALUE)) + 3);
  if (role == FONT_TABLE_HEADER)
    for (QTreeView* view : m_views)
      if (view->header()) Util_ApplyTableHeaderFont(view->header());
  if (m_toolBar) m_toolBar->setFixedHeight(fontMetrics().height() + 9);
  Repaint();
}

void CPluginWindow::ShowContextMenu(QPoint pos) {
  if (qobject_cast<QScrollBar*>(QApplication::widgetAt(pos))) return;
  OnContextMenuRequested(pos);
}

bool CPluginWindow::IsVisible() { return CWindow::IsVisible(); }

QList<int> CPluginWindow::GetUserSettings() { return CWindow::GetUserSettings() << USER_SETTING_SHOWING; }

int CPluginWindow::GetUserSetting(QString name) {
  if (name == QLatin1String("Showing")) return USER_SETTING_SHOWING;
  return CWindow::GetUserSetting(name);
}

QString CPluginWindow::GetUserSettingName(int setting) {
  if (setting == USER_SETTING_SHOWING) return QStringLiteral("Showing");
  return CWindow::GetUserSettingName(setting);
}

QString CPluginWindow::GetUserSettingValueStr(int setting) {
  if (setting == USER_SETTING_SHOWING) return Util_QuoteString(GetVisiblePages().join(QLatin1Char(';')));
  return CWindow::GetUserSettingValueStr(setting);
}

bool CPluginWindow::SetUserSetting(QString name, QString value) {
  if (name != QLatin1String("Showing")) return CWindow::SetUserSetting(name, value);
  // Only switches pages on: pages left out of the list stay as they are. KeepEmptyParts turns an
  // empty value into one empty name, which changes nothing unless a page has that name.
  ShowPages(Util_UnquoteString(value).split(QLatin1Char(';'), Qt::KeepEmptyParts));
  return true;
}

bool CPluginWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && m_views.values().contains(qobject_cast<QTreeView*>(watched))) {
    OnKeyPressed(watched, static_cast<QKeyEvent*>(event));
    // The key is only observed: returning false lets the view handle it too, so arrow keys still
    // move the selection.
    return false;
  }
  return CWindow::eventFilter(watched, event);
}

void CPluginWindow::OnVisibilityChanged(bool shown) {
  // UpdatePage is virtual, so showing the window is also when a subclass fetches its data, before
  // the base class hears of the change.
  if (shown) {
    WidenNarrowColumns();
    UpdatePage(false);
  }
  CWindow::OnVisibilityChanged(shown);
}

void CPluginWindow::OnDebugSnapshotLoaded() { UpdatePage(false); }
