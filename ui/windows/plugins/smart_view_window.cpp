/*
 * Shows tables that script plug-ins supply, one page of one script per window, and keeps the
 * choice of script and page in the user file. The choice arrives from the drop-down or the user
 * file and goes through OnPluginChanged and then OnPageChanged, in that order, because the first
 * clears the page. Script calls go through UsableScript, which yields null once the manager no
 * longer holds the script. Target events clear m_upToDate, and UpdatePage reads the rows again
 * when the window is visible or the refresh is forced. m_refilling and m_refreshing mark changes
 * made by the code, so that they are not taken for the user's.
 */
#include "ui/windows/plugins/smart_view_window.h"

#include <QCursor>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <vector>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/small_views.h"

namespace {
// Counts the living windows: the constructor raises it and the destructor lowers it. IsMatched
// derives from it which window the bare name "SmartView" means.
int g_windowCount = 0;

// The arguments must fit the message: 173 takes the token, the file path and the line, 221 the
// script's name, 225 the page and the script's name.
constexpr int kMsgInvalidToken = 173;
constexpr int kMsgPluginNotLoaded = 221;
constexpr int kMsgPageNotKnown = 225;
// While this session flag is set, GetUserConfigStr passes on the lines found in the user file
// instead of describing the window's present state.
constexpr U32 kKeepUserFileLines = 0x10;

const QString kUserFileKey = QStringLiteral("SmartViewPlugin");

QString FormatMessage(int id, const QString& a1, const QString& a2 = QString(),
                      const QString& a3 = QString()) {
  // The message is built in this local buffer and copied into the QString before the function
  // returns. The byte arrays own the UTF-8 text behind the pointers, so they have to live until
  // Msg_Format is done.
  char buffer[4096];
  const QByteArray b1 = a1.toUtf8(), b2 = a2.toUtf8(), b3 = a3.toUtf8();
  return QString::fromUtf8(
      Msg_Format(id, buffer, sizeof buffer, b1.constData(), b2.constData(), b3.constData()));
}

// The text of a user-file item's key or value: trimmed, one pair of surrounding quotes removed.
QString ItemText(const QString& text) { return Util_UnquoteString(text.trimmed()).trimmed(); }
}  // namespace

// ---- the page model ------------------------------------------------------------------------------------

CSmartViewDataModel::CSmartViewDataModel(QTreeView* view) : CPluginDataModel(view) {
  // A cached width depends on the header and on every text of its column, so any structural or
  // data change drops all widths. ContentWidth measures a column again when it is next asked for.
  const auto forget = [this] { m_contentWidths.clear(); };
  connect(this, &QAbstractItemModel::modelReset, this, forget);
  connect(this, &QAbstractItemModel::rowsInserted, this, forget);
  connect(this, &QAbstractItemModel::rowsRemoved, this, forget);
  connect(this, &QAbstractItemModel::columnsInserted, this, forget);
  connect(this, &QAbstractItemModel::columnsRemoved, this, forget);
  connect(this, &QAbstractItemModel::dataChanged, this, forget);
}

// Returns the width in pixels that the header and the widest cell of a column need, from the cache
// when nothing has changed since the last call. A section outside the headers gets
// kNarrowColumnWidth.
int CSmartViewDataModel::ContentWidth(int section) const {
  const auto known = m_contentWidths.constFind(section);
  if (known != m_contentWidths.cend()) return known.value();
  int width = 0;
  if (section >= 0 && section < m_headers.size()) {
    const QFontMetrics metrics(m_view ? m_view->font() : QFont());
    // Each measured text is widened by two digits as a margin. The header is measured first, so
    // the column never gets narrower than its own title.
    const QString pad = QStringLiteral("00");
    width = metrics.horizontalAdvance(m_headers[section] + pad);
    // Shaping every text is the cost. The sum of a text's character advances, with a pixel per character
    // for kerning, bounds its width: texts are measured widest bound first until no bound can beat the
    // width found.
    int latin1[256];
    // -1 means not measured yet, since 0 is a possible advance. Characters from 256 upwards are
    // measured at each occurrence.
    std::fill(std::begin(latin1), std::end(latin1), -1);
    const auto advance = [&](QChar c) {
      if (c.unicode() >= 256) return metrics.horizontalAdvance(c);
      int& a = latin1[c.unicode()];
      if (a < 0) a = metrics.horizontalAdvance(c);
      return a;
    };
    const int padWidth = metrics.horizontalAdvance(pad);
    std::vector<std::pair<int, int>> bounds;  // bound, row
    bounds.reserve(rowCount());
    for (int row = 0; row < rowCount(); ++row) {
      const QString text = GetValue(row, section);
      // The 2 is the pixel for each of the two padding characters. With a padding of 14 pixels and
      // three characters of 7 pixels each, the bound is 14 + 2 + 3 + 21 = 40.
      int bound = padWidth + 2 + static_cast<int>(text.size());
      for (QChar c : text) bound += advance(c);
      bounds.emplace_back(bound, row);
    }
    // Descending order is what allows the early end below: once a width of 50 is found and the
    // next bound is 48, no later row can be wider.
    std::sort(bounds.begin(), bounds.end(), std::greater<>());
    for (const auto& [bound, row] : bounds) {
      if (bound <= width) break;
      width = qMax(width, metrics.horizontalAdvance(GetValue(row, section) + pad));
    }
  }
  if (width <= 0) width = CPluginWindow::kNarrowColumnWidth;
  m_contentWidths.insert(section, width);
  return width;
}

// Only the horizontal size hint is computed here, and FillRows takes its column widths from it.
// The height is at least the header font's line plus 3 pixels and never below the header's present
// height; the -1 used without a header loses in qMax.
QVariant CSmartViewDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::SizeHintRole)
    return CPluginDataModel::headerData(section, orientation, role);
  const int headerHeight = m_view && m_view->header() ? m_view->header()->height() : -1;
  return QSize(qMax(CPluginWindow::kNarrowColumnWidth, ContentWidth(section)),
               qMax(Util_GetFontLineHeight(FONT_TABLE_HEADER) + 3, headerHeight));
}

// ---- names and titles ----------------------------------------------------------------------------------

CSmartViewWindow::CSmartViewWindow(QWidget* parent, int number)
    : CPluginWindow(parent, MakeWindowName(number)) {
  ++g_windowCount;
}

CSmartViewWindow::~CSmartViewWindow() { --g_windowCount; }

int CSmartViewWindow::GetWindowCount() { return g_windowCount; }

QString CSmartViewWindow::MakeWindowName(int number) { return QStringLiteral("SmartView %1").arg(number); }

QString CSmartViewWindow::MakeWindowTitle() {
  const QString key = GetPageKey();
  return key.isEmpty() ? GetName() : GetName() + QLatin1Char(' ') + Util_Parenthesize(key);
}

// The key, such as "Heap/Main" for page "Main" of script "Heap", serves as window title suffix, as
// name of the page's view and as drop-down text. UpdatePluginPageDropDown has to build its entries
// in the same form, or the current page is not found there.
QString CSmartViewWindow::GetPageKey() const {
  const CJavaScriptSmartView* script = UsableScript();
  if (!script) return QString();
  return m_page.isEmpty() ? script->GetDisplayName() : script->GetDisplayName() + QLatin1Char('/') + m_page;
}

void CSmartViewWindow::SetName(QString name) {
  // The base class has to take the name first, because MakeWindowTitle reads it back through
  // GetName.
  CPluginWindow::SetName(name);
  SetWindowTitle(MakeWindowTitle());
}

bool CSmartViewWindow::IsMatched(QString name) {
  // The bare name stands for the window numbered like the count of living windows: with two of
  // them it matches a name containing "SmartView 2".
  if (name == QLatin1String("SmartView")) return GetName().contains(MakeWindowName(GetWindowCount()));
  return CPluginWindow::IsMatched(name);
}

// ---- the script ----------------------------------------------------------------------------------------

CJavaScript* CSmartViewWindow::GetScript() const { return m_script; }

void CSmartViewWindow::SetScript(CJavaScript* script) {
  // The type is checked before the cast; null or a script of another type detaches the window.
  m_script = script && script->GetType() == SCRIPT_PLUGIN_SMARTVIEW
                 ? static_cast<CJavaScriptSmartView*>(script)
                 : nullptr;
  // Kept apart: the empty frame names the script after the manager has freed it.
  m_scriptName = m_script ? m_script->GetDisplayName() : QString();
}

// The attached script only while the manager still holds it under the plug-in file: a script that was
// unloaded (and freed) is never called.
CJavaScriptSmartView* CSmartViewWindow::UsableScript() const {
  if (!m_script || m_pluginFile.isEmpty()) return nullptr;
  // Only the pointer is compared here. Nothing may be read through m_script before this test has
  // passed, because the object may already be freed.
  if (CJavaScriptManager::Instance()->FindScript(m_pluginFile) != m_script) return nullptr;
  return m_script->IsValid() ? m_script : nullptr;
}

QStringList CSmartViewWindow::GetScriptColHeaders() {
  QStringList list;
  if (CJavaScriptSmartView* script = UsableScript()) script->GetColHeaders(m_page, list);
  return list;
}

int CSmartViewWindow::GetScriptColumnCount() { return static_cast<int>(GetScriptColHeaders().size()); }

// Starts a walk over the page's rows, which GetScriptNextRow continues until an empty list ends
// it. The window passes no row index, so FillRows and Export each have to begin with this call.
QStringList CSmartViewWindow::GetScriptFirstRow() {
  QStringList list;
  if (CJavaScriptSmartView* script = UsableScript()) script->GetFirstRow(m_page, list);
  return list;
}

QStringList CSmartViewWindow::GetScriptNextRow() {
  QStringList list;
  if (CJavaScriptSmartView* script = UsableScript()) script->GetNextRow(m_page, list);
  return list;
}

// Called before the rows are read again, so that the script hears of the change first and can
// answer with current data.
void CSmartViewWindow::NotifyTargetChanged() {
  if (CJavaScriptSmartView* script = UsableScript())
    script->CallFunction(SCRIPT_CB_SMARTVIEW_ONTARGETCHANGED, {}, nullptr);
}

QStringList CSmartViewWindow::GetPluginPages() const {
  const CJavaScriptSmartView* script = UsableScript();
  return script ? script->GetPageList() : QStringList();
}

bool CSmartViewWindow::IsPageKnown() const { return !m_page.isEmpty() && GetPluginPages().contains(m_page); }

// The comparison is case-sensitive and the first script with the name wins. The result is empty
// when no such script is loaded.
QString CSmartViewWindow::FindScriptPathByName(const QString& name) {
  for (const CJavaScript* script : CJavaScriptManager::Instance()->GetScriptsOfType(SCRIPT_PLUGIN_SMARTVIEW))
    if (script->GetDisplayName() == name) return script->GetFilePath();
  return QString();
}

// ---- tool bar and drop-down ----------------------------------------------------------------------------

void CSmartViewWindow::CreateToolBar() {
  if (m_toolBar) return;
  m_toolBar = new QToolBar(this);
  m_toolBar->setMovable(false);
  auto* spacer = new QLabel(m_toolBar);
  // The expanding spacer takes all free width and so pushes the label and the drop-down to the
  // right end of the bar.
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  m_toolBar->addWidget(spacer);
  m_toolBar->addWidget(new QLabel(QStringLiteral("Plug-in/Page: "), m_toolBar));
  m_dropDown = new CComboBox(m_toolBar);
  m_dropDown->setObjectName(QStringLiteral("PluginPageDropDown"));
  m_toolBar->addWidget(m_dropDown);
  connect(m_dropDown, &QComboBox::currentTextChanged, this, &CSmartViewWindow::OnPlugInPageDropDownChanged);
  UpdatePluginPageDropDown();
  addToolBar(m_toolBar);
  m_toolBar->hide();
  m_toolBar->setFixedHeight(fontMetrics().height() + 9);
}

void CSmartViewWindow::UpdatePluginPageDropDown() {
  if (!m_dropDown) return;
  // Clearing, adding entries and setting the index can each emit currentTextChanged, which would
  // switch the plug-in if the flag were not set. The old value is restored rather than false,
  // because SelectCurrentDropDownEntry nests inside this method with the same flag.
  const bool refilling = m_refilling;
  m_refilling = true;
  m_dropDown->clear();
  QStringList entries;
  for (const CJavaScript* script :
       CJavaScriptManager::Instance()->GetScriptsOfType(SCRIPT_PLUGIN_SMARTVIEW)) {
    if (!script->IsValid()) continue;
    for (const QString& page : static_cast<const CJavaScriptSmartView*>(script)->GetPageList())
      entries << script->GetDisplayName() + QLatin1Char('/') + page;
  }
  m_dropDown->setFrame(false);
  m_dropDown->addItems(entries);
  // Adding items to an empty combo box selects the first one. That is undone here, so that no
  // entry looks chosen when the window shows no page.
  m_dropDown->setCurrentIndex(-1);
  m_dropDown->setMinimumWidth(m_dropDown->minimumSizeHint().width());
  SelectCurrentDropDownEntry();
  m_refilling = refilling;
}

void CSmartViewWindow::SelectCurrentDropDownEntry() {
  if (!m_dropDown) return;
  const bool refilling = m_refilling;
  m_refilling = true;
  // findText gives -1 for a key that is not listed, which leaves the drop-down without a
  // selection.
  m_dropDown->setCurrentIndex(m_dropDown->findText(GetPageKey(), Qt::MatchExactly | Qt::MatchCaseSensitive));
  m_refilling = refilling;
}

void CSmartViewWindow::OnPlugInPageDropDownChanged(const QString& text) {
  if (m_refilling) return;
  QString file, page;
  const qsizetype slash = text.indexOf(QLatin1Char('/'));
  // The first slash separates the names, so "Heap/A/B" means page "A/B" of script "Heap". Without
  // a slash, or with one at the start, both names stay empty and the window loses its plug-in.
  if (slash >= 1) {
    file = FindScriptPathByName(text.left(slash));
    page = text.mid(slash + 1);
  }
  OnPluginChanged(file);
  OnPageChanged(page);
}

// ---- choice of plug-in and page ------------------------------------------------------------------------

void CSmartViewWindow::ClearTable() {
  // The pages are deleted and not just emptied, because a view is named by its script and page,
  // and NewPage merely selects a view whose name exists already.
  Clear();
  RemoveAllColumns();
  RemoveAllRows();
  DeletePages();
}

void CSmartViewWindow::OnPluginChanged(const QString& file) {
  if (file == m_pluginFile) return;
  SetScript(nullptr);
  // A file without a usable script leaves the window without any, so that no entry offers to reload or
  // edit a file the window does not show.
  m_pluginFile.clear();
  CJavaScript* script = CJavaScriptManager::Instance()->FindScript(file);
  if (script && script->IsValid() && script->GetType() == SCRIPT_PLUGIN_SMARTVIEW) {
    SetScript(script);
    // The path is taken from the script itself, since UsableScript and OnScriptUnloaded later look
    // it up and compare it.
    m_pluginFile = script->GetFilePath();
  }
  m_upToDate = false;
  // The page is forgotten with its script. Otherwise OnPageChanged would see no change when the
  // new plug-in has a page of the same name, and would build no table.
  m_page.clear();
  SetWindowTitle(MakeWindowTitle());
  SelectCurrentDropDownEntry();
  ClearTable();
}

void CSmartViewWindow::OnPageChanged(const QString& page) {
  if (page == m_page) return;
  m_page = page;
  m_upToDate = false;
  SetWindowTitle(MakeWindowTitle());
  SelectCurrentDropDownEntry();
  // Building the page resizes header sections. While the flag is set, OnGeometriesChanged does not
  // count this as a resize by the user.
  const bool refreshing = m_refreshing;
  m_refreshing = true;
  ClearTable();
  const QString key = GetPageKey();
  NewPage(key, false);
  SetPageVisible(key, true);
  LoadColumns();
  m_refreshing = refreshing;
  // Widths set by hand belonged to the previous page, so FillRows may fit the columns of this one
  // to their content.
  m_userSizedColumns = false;
  UpdatePage(false);
}

void CSmartViewWindow::LoadColumns() { AddColumns(GetScriptColHeaders()); }

int CSmartViewWindow::NewPage(const QString& name, bool) {
  // A page that exists is selected, not created again, and -1 tells the caller that nothing was
  // added.
  if (GetView(name)) {
    SelectPage(name);
    return -1;
  }
  auto* view = new CTreeView(GetSplitter(), true);
  auto* model = new CSmartViewDataModel(view);
  const int result = AddPage(name, view, model);
  // Section -1 switches sorting off, so the rows appear in the order the script delivers them
  // until the user sorts.
  view->sortByColumn(-1, Qt::AscendingOrder);
  connect(view->header(), &QHeaderView::sectionResized, this, &CSmartViewWindow::OnGeometriesChanged);
  return result;
}

// ---- refresh -------------------------------------------------------------------------------------------

void CSmartViewWindow::UpdatePage(bool force) {
  // A hidden window is not filled and m_upToDate stays false, so the script is asked for rows only
  // when a later call finds the window visible or forces the refresh.
  if (force || IsVisible()) {
    if (!m_upToDate) {
      const bool refreshing = m_refreshing;
      m_refreshing = true;
      // With an equal column count the columns stay, and with them the widths the user has set;
      // otherwise they are built anew from the script's headers.
      if (GetScriptColumnCount() == GetNumColumns()) {
        Clear();
        RemoveAllRows();
      } else {
        Clear();
        RemoveAllColumns();
        RemoveAllRows();
        LoadColumns();
      }
      m_refreshing = refreshing;
      FillRows();
    }
    m_upToDate = true;
  }
  CPluginWindow::UpdatePage(force);
}

void CSmartViewWindow::FillRows() {
  // Rows are read only for a table that has as many columns as the script names headers at this
  // moment.
  if (GetScriptColumnCount() != GetNumColumns()) return;
  // The rows go into the table in one insertion: row by row, the sort proxy and the view would redo their
  // work for every row.
  QList<QStringList> rows;
  QStringList row = GetScriptFirstRow();
  while (!row.isEmpty()) {
    // The limit is tested with a further row in hand, so a page of exactly kMaxRows rows gives no
    // warning. It also ends the loop for a script that never returns an empty row.
    if (rows.size() >= kMaxRows) {
      Log_Warning(QStringLiteral("SmartView: page \"%1\" shows its first %2 rows only.")
                      .arg(GetPageKey())
                      .arg(kMaxRows));
      break;
    }
    rows.append(row);
    row = GetScriptNextRow();
  }
  if (CPluginDataModel* model = GetCurrentModel()) model->AppendRows(rows);
  QTreeView* view = GetCurrentView();
  CPluginDataModel* model = GetCurrentModel();
  // Once the user has resized a column, a refresh leaves all widths alone. Otherwise they are
  // fitted now, after the rows went in, because the size hint measures the cells.
  if (!view || !model || m_userSizedColumns || !view->header()) return;
  const bool refreshing = m_refreshing;
  m_refreshing = true;
  for (int col = 0; col < model->columnCount(); ++col)
    view->header()->resizeSection(col,
                                  model->headerData(col, Qt::Horizontal, Qt::SizeHintRole).toSize().width());
  m_refreshing = refreshing;
}

void CSmartViewWindow::OnGeometriesChanged() {
  if (!m_refreshing) m_userSizedColumns = true;
}

void CSmartViewWindow::OnProgramFileOpened(QString path) {
  CPluginWindow::OnProgramFileOpened(path);
  // With a new program the hand-set widths are given up and the columns are fitted to the new
  // content.
  m_userSizedColumns = false;
  m_upToDate = false;
  UpdatePage(false);
}

void CSmartViewWindow::OnScriptUnloaded(const QString& path) {
  if (m_pluginFile.isEmpty() || m_pluginFile != path) return;
  m_upToDate = false;
  // The pointer, the path and the page are dropped before the title and the drop-down are updated,
  // as both are derived from them through GetPageKey. The title falls back to the plain window
  // name.
  SetScript(nullptr);
  m_pluginFile.clear();
  m_page.clear();
  SetWindowTitle(MakeWindowTitle());
  UpdatePluginPageDropDown();
  UpdatePage(false);
  emit ContentChanged();
}

void CSmartViewWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  // The script is told first and the flag cleared next, so that the refresh at the end reads rows
  // for the new target state. OnDeviceStepped keeps the same order.
  NotifyTargetChanged();
  m_upToDate = false;
  CPluginWindow::OnDeviceHaltDone(pc, reason);
  UpdatePage(false);
}

void CSmartViewWindow::OnDeviceStepped(U64 pc) {
  NotifyTargetChanged();
  m_upToDate = false;
  CPluginWindow::OnDeviceStepped(pc);
  UpdatePage(false);
}

void CSmartViewWindow::OnDeviceDisconnectDone() {
  NotifyTargetChanged();
  m_upToDate = false;
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT)) Clear();
  update();
  UpdateActions();
  UpdatePage(false);
}

// ---- empty frame and context menu ----------------------------------------------------------------------

bool CSmartViewWindow::IsEmpty() {
  // The page must be in the script's current page list. A page name from the user file that the
  // script does not offer therefore leaves the window empty, and GetEmptyWindowText then names
  // that page.
  return !CJavaScriptManager::Instance()->FindScript(m_pluginFile) || !IsPageKnown();
}

QString CSmartViewWindow::GetEmptyWindowText(DEBUG_STATES) {
  CJavaScriptManager* manager = CJavaScriptManager::Instance();
  if (!m_script || m_pluginFile.isEmpty()) {
    return manager->IsTypeLoaded(SCRIPT_PLUGIN_SMARTVIEW) ? QStringLiteral("No plug-in selected")
                                                          : QStringLiteral("No plug-in loaded");
  }
  // This comparison has to precede the calls on m_script below. When it fails, the message uses
  // the stored m_scriptName, because the script object may no longer exist.
  if (manager->FindScript(m_pluginFile) != m_script) return FormatMessage(kMsgPluginNotLoaded, m_scriptName);
  if (m_script->GetDisplayName().isEmpty())
    return manager->IsTypeLoaded(SCRIPT_PLUGIN_SMARTVIEW) ? QStringLiteral("No plug-in selected")
                                                          : QStringLiteral("No plug-in loaded");
  if (IsPageKnown()) return QStringLiteral("No plug-in selected");
  return FormatMessage(kMsgPageNotKnown, m_page, m_script->GetDisplayName());
}

void CSmartViewWindow::UpdateEmptyWindowFrame() {
  // The drop-down on the bar is the way to pick a page from an empty window, so the bar is shown
  // even if it was hidden. GetEmptyFrameRect leaves room for it only while it is visible, hence
  // before the base class updates the frame.
  if (m_toolBar) {
    m_toolBar->show();
    GetForm()->actionWinShowToolbar->setChecked(true);
  }
  CPluginWindow::UpdateEmptyWindowFrame();
}

// The frame stays below the tool bar, so that the drop-down takes clicks while the window is empty.
QRect CSmartViewWindow::GetEmptyFrameRect() const {
  QRect area = rect();
  // bottom() is the last pixel row inside the bar: a bar at 0 with a height of 30 has bottom 29,
  // so the frame starts at 30.
  if (m_toolBar && m_toolBar->isVisible()) area.setTop(m_toolBar->geometry().bottom() + 1);
  return area;
}

void CSmartViewWindow::BuildContextMenu(QMenu* menu) {
  const bool empty = IsEmpty();
  if (!empty) {
    QAction* refresh =
        menu->addAction(Util_GetIcon(QStringLiteral("arrow-refresh.png")), QStringLiteral("&Refresh"));
    connect(refresh, &QAction::triggered, this, &CSmartViewWindow::OnActionRefreshTriggered);
  }
  // Reload and edit need only a loaded file, so they are also offered when the window is empty
  // because the page is unknown.
  if (CJavaScriptManager::Instance()->FindScript(m_pluginFile)) {
    QAction* reload =
        menu->addAction(Util_GetIcon(QStringLiteral("script--reload.png")), QStringLiteral("Reload &Plugin"));
    connect(reload, &QAction::triggered, this, &CSmartViewWindow::OnActionReloadTriggered);
    QAction* edit =
        menu->addAction(Util_GetIcon(QStringLiteral("script--pencil.png")), QStringLiteral("&Edit Plugin"));
    connect(edit, &QAction::triggered, this, &CSmartViewWindow::OnActionEditTriggered);
  }
  QTreeView* view = GetView(GetPageKey());
  // The entry appears only while a sort is in effect; a sort section of -1 means the script's own
  // order.
  if (view && view->header() && view->header()->sortIndicatorSection() != -1 &&
      view->header()->isSortIndicatorShown()) {
    AddMenuSection(menu, QString());
    QAction* unsort =
        menu->addAction(Util_GetIcon(QStringLiteral("arrow-up-down.png")), QStringLiteral("Remove &sorting"));
    connect(unsort, &QAction::triggered, this, &CSmartViewWindow::OnActionRemoveSortTriggered);
  }
  AddMenuSection(menu, QString());
  menu->addAction(GetForm()->actionWinShowToolbar);
  if (!empty) {
    AddMenuSection(menu, QString());
    menu->addAction(GetForm()->actionWinExport);
  }
}

void CSmartViewWindow::OnContextMenuRequested(QPoint) {
  if (!IsVisible()) return;
  // The menu opens at the global cursor position and the position passed in is ignored. The window
  // form's actions in the menu are not owned by it and outlive its deletion.
  const QPoint at = QCursor::pos();
  auto* menu = new CPopupMenu(at);
  BuildContextMenu(menu);
  if (!menu->isEmpty()) CPopupMenu::ExecAt(menu, at);
  delete menu;
}

void CSmartViewWindow::OnActionRefreshTriggered() {
  NotifyTargetChanged();
  m_upToDate = false;
  // The forced update reads the rows even if the window is not visible.
  UpdatePage(true);
}

void CSmartViewWindow::OnActionRemoveSortTriggered() {
  if (QTreeView* view = GetView(GetPageKey())) view->sortByColumn(-1, Qt::AscendingOrder);
}

void CSmartViewWindow::OnActionReloadTriggered() {
  if (m_pluginFile.isEmpty()) return;
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Project.SetSmartViewPlugin")), m_pluginFile);
}

void CSmartViewWindow::OnActionEditTriggered() {
  if (m_pluginFile.isEmpty()) return;
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), m_pluginFile);
}

// ---- export --------------------------------------------------------------------------------------------

bool CSmartViewWindow::Export(QString path, QString&) {
  QStringList header;
  // Headers are quoted as cells are, so that a quote inside one cannot break the file.
  for (const QString& text : GetScriptColHeaders()) {
    QString quoted = text;
    // A quote is doubled as CSV requires: a"b is written as "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    header << QLatin1Char('"') + quoted + QLatin1Char('"');
  }
  QStringList lines{header.join(QLatin1Char(','))};
  // The rows come from the script and not from the table, so the export has the script's order
  // whatever sorting the view shows.
  QStringList row = GetScriptFirstRow();
  for (int i = 0; !row.isEmpty(); ++i) {
    if (i >= kMaxRows) {
      Log_Warning(QStringLiteral("SmartView: export of page \"%1\" holds its first %2 rows only.")
                      .arg(GetPageKey())
                      .arg(kMaxRows));
      break;
    }
    QStringList cells;
    for (const QString& cell : row) cells << Util_QuoteCsvField(cell);
    lines << cells.join(QLatin1Char(','));
    row = GetScriptNextRow();
  }
  return ZFile::WriteText(path, lines.join(QLatin1Char('\n')), nullptr, true) == 0;
}

// ---- user file -----------------------------------------------------------------------------------------

QStringList CSmartViewWindow::GetUserConfigLines() {
  const CJavaScriptSmartView* script = UsableScript();
  const bool toolbar = m_toolBar && m_toolBar->isVisible();
  // Gives one line such as SmartViewPlugin="Heap", Page="Main", Toolbar="Visible",
  // Window="SmartView 1". ParseUserFileInfo reads the same four keys back, so a change here needs
  // the same change there.
  return {kUserFileKey + QStringLiteral("=") +
          Util_QuoteString(script ? script->GetDisplayName() : QString()) + QStringLiteral(", Page=") +
          Util_QuoteString(m_page) + QStringLiteral(", Toolbar=") +
          Util_QuoteString(toolbar ? QStringLiteral("Visible") : QStringLiteral("Hidden")) +
          QStringLiteral(", Window=") + Util_QuoteString(GetName())};
}

QString CSmartViewWindow::GetUserConfigStr(CUserFile file) {
  QStringList lines =
      Util_TestSessionSaveFlags(kKeepUserFileLines) ? file.FindLines(kUserFileKey) : GetUserConfigLines();
  lines << CPluginWindow::GetUserConfigStr(file);
  return lines.join(QLatin1Char('\n'));
}

int CSmartViewWindow::ParseUserFileInfo(const CUserFile& file, QString* pluginFile, QString* page,
                                        bool* toolbar) {
  // Returns how many lines belong to this window. The outputs may be null and are written only for
  // such a line, so the caller's defaults survive when there is none; with several, the last one
  // wins.
  int count = 0;
  for (const QString& line : file.FindLines(kUserFileKey + QLatin1Char('='))) {
    QString name, lineFile, linePage, window;
    // A line without a Toolbar entry shows the bar, while any value other than exactly "Visible"
    // hides it.
    bool lineToolbar = true;
    for (const QString& rawPart : line.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
      const QString part = rawPart.trimmed();
      const QStringList pieces = part.split(QLatin1Char('='), Qt::KeepEmptyParts);
      // With KeepEmptyParts the split gives at least one piece even for an empty part, so index 0
      // is valid. An empty part, as after a trailing comma, ends up in the warning below.
      const QString key = ItemText(pieces[0]);
      const QString value = pieces.size() > 1 ? ItemText(pieces[1]) : QString();
      if (key == kUserFileKey) {
        name = value;
        // The file stores the script's display name, which is resolved among the loaded scripts.
        // The plug-in therefore has to be loaded before this line is read, or the path stays
        // empty.
        lineFile = FindScriptPathByName(name);
      } else if (key == QLatin1String("Page")) {
        linePage = value;
      } else if (key == QLatin1String("Window")) {
        window = value;
      } else if (key == QLatin1String("Toolbar")) {
        lineToolbar = value == QLatin1String("Visible");
      } else {
        Log_Warning(FormatMessage(kMsgInvalidToken, part, file.GetPath(), line));
      }
    }
    // A line without a Window entry belongs to "SmartView 1" alone; otherwise the name has to
    // match exactly.
    const bool belongs = window.isEmpty() ? GetName() == MakeWindowName(1) : window == GetName();
    if (!belongs) continue;
    if (pluginFile) *pluginFile = lineFile;
    if (page) *page = linePage;
    if (toolbar) *toolbar = lineToolbar;
    ++count;
  }
  return count;
}

void CSmartViewWindow::ConfigureUser(CUserFile file) {
  QString pluginFile, page;
  // isHidden tells whether the bar itself was hidden, whereas isVisible would also be false while
  // the window around it is not shown yet.
  bool toolbar = m_toolBar && !m_toolBar->isHidden();
  // Without a line of its own the window keeps its tool bar as it is.
  ParseUserFileInfo(file, &pluginFile, &page, &toolbar);
  // Without a line for this window both names are empty, and the window gives up its present
  // plug-in and page.
  OnPluginChanged(pluginFile);
  OnPageChanged(page);
  if (m_toolBar) {
    m_toolBar->setVisible(toolbar);
    GetForm()->actionWinShowToolbar->setChecked(toolbar);
  }
  CPluginWindow::ConfigureUser(file);
}
