/*
 * Lists the functions of the loaded program as a tree, with the places where a function was
 * inlined as child rows beneath it. The model builds its items from the symbol tables in slices on
 * a zero-interval timer and hands the finished rows over in one model reset. The window starts
 * that fill, shows its progress, lets the user cancel it, and turns clicks on rows into selection
 * signals. Both sides meet in the pending fill object: while it exists the new rows belong to it,
 * and dropping it ends the work without a completion report. Names are looked up again whenever a
 * cell is drawn, whereas addresses, sizes and source locations are kept from the build.
 */
#include "ui/windows/symbols/functions_window.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QMutexLocker>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <memory>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "core/core.h"
#include "core/inst_store.h"
#include "debuginfo/elf.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/breakpoints/breakpoint_window.h"

namespace {

// Set by the first window's constructor and cleared by that window's destructor, so GetInstance
// can create a new window afterwards.
CFunctionsWindow* g_instance = nullptr;

// Compared with the symbol's tag to tell an inlined expansion from a function with a row of its
// own.
constexpr U16 kTagInlined = 0x1D;
// Index of the message whose title becomes the tooltip of an uncertain instruction count.
constexpr int kRamWarningMsg = 167;

// Pads to two hexadecimal digits per address byte, so a 4-byte address size gives 8 digits. Export
// text is not grouped, whatever the grouping setting says.
QString AddrText(U64 value, bool exportForm) {
  const int digits = static_cast<int>(ELFW_GetCoreAddrSize() * 2);
  return Util_FormatHex(value, digits, exportForm, !exportForm && Util_IsHexGroupingEnabled(), true);
}

int CommandId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// Searches the command table by action name, ignoring case, unlike CommandId, which takes a
// command name. The result can be null, so callers must test it.
QAction* ActionByName(const char* actionName) {
  const QString name = QString::fromLatin1(actionName);
  for (int id = 0; id < static_cast<int>(CMD_COUNT); ++id)
    if (CmdTable_GetEntry(id).ActionName.compare(name, Qt::CaseInsensitive) == 0)
      return CmdTable_GetAction(id);
  return nullptr;
}

// Commands that have no action are left out, so the list can be shorter than the names given here.
QList<QAction*> CommandActions() {
  QList<QAction*> out;
  for (const char* name : {"Show.Source", "Show.Disassembly", "Show.CallGraph", "Show.MemoryMap"})
    if (QAction* a = CmdTable_GetAction(CommandId(name))) out << a;
  return out;
}

// Saturates instead of wrapping: 0x80000000 becomes 0x7FFFFFFF, where a plain cast would give a
// negative count.
I32 ClampCount(U64 count) { return count > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<I32>(count); }

}  // namespace

// ---- model ----------------------------------------------------------------------------------------------

CFunctionsDataModel::CFunctionsDataModel(QObject* view) : CTableModel(view) {
  setObjectName(QStringLiteral("FunctionsDataModel"));
}

// A fill may still be pending here, and its rows are not in m_rows yet, so both have to be
// released.
CFunctionsDataModel::~CFunctionsDataModel() {
  delete m_fill;
  qDeleteAll(m_rows);
}

// Works because index() and parent() store the item pointer in every valid index they create. The
// index must be one of this model's own, not one of the sort proxy's; the window maps those with
// MapToSourceIndex first.
CFunctionItem* CFunctionsDataModel::ItemOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<CFunctionItem*>(index.internalPointer()) : nullptr;
}

// Builds the item for one symbol and, by recursion, the items of its inline expansions. The caller
// owns the result, which is never null; an expansion without code comes back as a blank item that
// the caller's start and size test discards.
CFunctionItem* CFunctionsDataModel::BuildItem(ELF_SYM_HANDLE handle) {
  auto* item = new CFunctionItem;
  item->IsInlined = ELFW_GetSymbolTag(handle) == kTagInlined;
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(handle);
  item->Start = range.first;
  item->Size = range.second;
  item->InstCount = ClampCount(ELFW_GetFunctionInstCount(handle));
  item->Handle = handle;
  if (item->IsInlined) {
    item->InlinedIn = ELFW_GetEnclosingFunction(handle);
    // Without a recorded enclosing function, the function that covers the start address is taken
    // as the host.
    if (item->InlinedIn == 0) item->InlinedIn = ELFW_GetFunctionAt(item->Start, true);
    if (item->Size == 0) {
      delete item;
      return new CFunctionItem;
    }
    // For an expansion the location is the call site, not where the inlined function is defined; a
    // function's own row gets its definition.
    item->SrcLoc = ELFW_GetInlineCallSiteLoc(handle);
  } else {
    item->SrcLoc = ELFW_GetSymbolDefLoc(handle);
  }
  // The path is searched in falling order of precision: the file of the location above, then the
  // file of the declaration, then the name of the compilation unit. FillSome compares this path
  // when it merges entries, so a change in the order also changes which rows are joined.
  QString path = item->SrcLoc.FileNo ? ELFW_GetSrcFilePath(item->SrcLoc.FileNo) : QString();
  if (path.isEmpty()) {
    const CSrcLoc decl = ELFW_GetSymbolDeclLoc(handle);
    if (decl.FileNo) path = ELFW_GetSrcFilePath(decl.FileNo);
  }
  if (path.isEmpty()) {
    const char* unit = ELF_GetSymbolRawName(ELF_GetSymbolUnit(handle));
    if (unit) path = QString::fromUtf8(unit);
  }
  item->SourcePath = path;
  item->SourceName = Util_FileNameOfPath(path);
  for (ELF_SYM_HANDLE expansion : ELFW_GetInlineExpansions(handle)) {
    CFunctionItem* child = BuildItem(expansion);
    bool duplicate = false;
    // An expansion counts as a repeat if it has the same symbol or covers exactly the same range.
    // Two expansions at 0x100 with sizes 8 and 12 are both kept.
    for (const CFunctionItem* taken : item->Instances)
      duplicate = duplicate || taken->Handle == child->Handle ||
                  (taken->Start == child->Start && taken->Size == child->Size);
    if (duplicate || child->Start == 0 || child->Size == 0) {
      delete child;
      continue;
    }
    // A provisional number; EndFill numbers the instances again, since merging can append more of
    // them to a row.
    child->Row = static_cast<I32>(item->Instances.size());
    item->Instances.append(child);
  }
  // A row with instances shows the count of its first instance in place of its own.
  if (!item->Instances.isEmpty()) item->InstCount = item->Instances.first()->InstCount;
  // Taken after the recursive calls have returned, so a nested BuildItem never asks for the lock
  // while this call holds it.
  QMutexLocker lock(&ELFW_Lock);
  const ELF_SYM_HANDLE scope = ELFW_GetEnclosingAggregate(handle);
  if (scope) item->ClassName = ELFW_GetSymbolName(scope);
  return item;
}

// Does the whole fill in one blocking call. Unlike StartRebuild it keeps the old rows in the model
// until EndFill swaps in the new ones.
void CFunctionsDataModel::Rebuild() {
  BeginFill();
  FillSome(m_fill->Functions.size());
  EndFill();
}

// Returns at once with an empty model; the rows appear when the last slice is done. Calling it
// during a fill discards that fill and starts over.
void CFunctionsDataModel::StartRebuild() {
  BeginFill();
  // The rows of a program closed since refer to its symbols: none is shown until the new ones are built.
  BeginResetModel();
  qDeleteAll(m_rows);
  m_rows.clear();
  EndResetModel();
  if (!m_fillTimer) {
    m_fillTimer = new QTimer(this);
    // A zero interval makes Qt fire the timer once pending events are handled, so the window can
    // repaint and take input between slices.
    m_fillTimer->setInterval(0);
    connect(m_fillTimer, &QTimer::timeout, this, [this] { OnFillSlice(); });
  }
  m_fillTimer->start();
}

// Counts the symbols consumed, including skipped and merged ones, so it can exceed the number of
// rows. Without a pending fill it is 0.
qsizetype CFunctionsDataModel::GetFillDone() const { return m_fill ? m_fill->Next : 0; }

qsizetype CFunctionsDataModel::GetFillTotal() const { return m_fill ? m_fill->Functions.size() : 0; }

// Drops an unfinished fill first, so there is at most one. The lock covers fetching the function
// list and is released on return, not held across the slices.
void CFunctionsDataModel::BeginFill() {
  DropFill();
  m_fill = new FILL;
  QMutexLocker lock(&ELFW_Lock);
  m_fill->Functions = ELFW_GetFunctions();
}

// Consumes up to count further symbols and needs a pending fill. The end is capped by the list:
// with Next at 300, a count of 200 and 450 functions it stops at 450.
void CFunctionsDataModel::FillSome(qsizetype count) {
  FILL& f = *m_fill;
  const qsizetype end = std::min(f.Functions.size(), f.Next + count);
  for (; f.Next < end; ++f.Next) {
    const ELF_SYM_HANDLE handle = f.Functions[f.Next];
    const QString name = ELFW_GetSymbolName(handle);
    const QString trimmed = name.trimmed();
    // Blank names and names that start with "$", such as "$d", get no row.
    if (trimmed.isEmpty() || trimmed.startsWith(u'$')) continue;
    CFunctionItem* item = BuildItem(handle);
    CFunctionItem* earlier = f.ByName.value(name, nullptr);
    // Only entries of one function merge: the same name and defining file (the only-inlined entry of a
    // function and its out-of-line copy), or, where neither names a file, an entry without code of its
    // own. Two static functions of one name in different files keep their own rows.
    const bool sameFunction = earlier && earlier->SourcePath == item->SourcePath &&
                              (!item->SourcePath.isEmpty() || item->Size == 0);
    // Merging needs instances on the later entry. If "f" from a.c has a row and a second "f" from
    // a.c brings two expansions, these move to the first row and no second row appears; without
    // expansions the second "f" would get a row of its own.
    if (!item->Instances.isEmpty() && sameFunction) {
      for (CFunctionItem* instance : item->Instances) earlier->Instances.append(instance);
      // The instances now belong to the earlier row, so the item has to let go of them before it
      // is deleted.
      item->Instances.clear();
      delete item;
      continue;
    }
    f.Rows.append(item);
    // Replaces an older entry of the same name, so a later symbol is compared with the latest row
    // of that name.
    f.ByName.insert(name, item);
  }
}

// Publishes the finished rows. Parents and row numbers are settled before the reset, because views
// query index() and parent() as soon as it ends.
void CFunctionsDataModel::EndFill() {
  QList<CFunctionItem*> rows;
  // The rows are taken out before DropFill deletes the fill that held them.
  rows.swap(m_fill->Rows);
  DropFill();
  for (int r = 0; r < rows.size(); ++r) {
    CFunctionItem* row = rows[r];
    row->Row = r;
    row->Parent = nullptr;
    // Instances gathered from a later entry count as the row's own.
    if (!row->Instances.isEmpty()) row->InstCount = row->Instances.first()->InstCount;
    for (int i = 0; i < row->Instances.size(); ++i) {
      row->Instances[i]->Parent = row;
      row->Instances[i]->Row = i;
    }
  }
  BeginResetModel();
  // The old items are deleted inside the reset, when views must no longer use indexes that point
  // to them.
  qDeleteAll(m_rows);
  m_rows.swap(rows);
  EndResetModel();
}

// Can be called with no fill pending. It does not call the fill handler, so whoever abandons a
// fill has to end the progress display.
void CFunctionsDataModel::DropFill() {
  if (m_fillTimer) m_fillTimer->stop();
  delete m_fill;
  m_fill = nullptr;
}

// One timer tick. An empty function list finishes on the first tick, as Next and the list size are
// both 0.
void CFunctionsDataModel::OnFillSlice() {
  if (!m_fill) return;
  FillSome(m_fillSlice);
  if (m_fill->Next < m_fill->Functions.size()) {
    // The handler may cancel and thereby delete m_fill, so nothing may touch the fill after this
    // call.
    if (m_fillHandler) m_fillHandler(FILL_PROGRESS);
    return;
  }
  EndFill();
  if (m_fillHandler) m_fillHandler(FILL_DONE);
}

void CFunctionsDataModel::UpdateInstCounts() {
  for (CFunctionItem* row : m_rows) {
    row->InstCount = ClampCount(ELFW_GetFunctionInstCount(row->Handle));
    if (!row->Instances.isEmpty()) row->InstCount = row->Instances.first()->InstCount;
  }
  NotifyDataChanged(QModelIndex(), QModelIndex());
}

// Also abandons a pending fill; otherwise its next slice would go on and fill the model again.
void CFunctionsDataModel::Clear() {
  DropFill();
  BeginResetModel();
  qDeleteAll(m_rows);
  m_rows.clear();
  EndResetModel();
}

bool CFunctionsDataModel::HasInstances() const {
  for (const CFunctionItem* row : m_rows)
    if (!row->Instances.isEmpty()) return true;
  return false;
}

// The tree has two levels: functions at the top and their instances below. A parent that itself
// has a parent yields an invalid index.
QModelIndex CFunctionsDataModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= COL_COUNT) return QModelIndex();
  if (!parent.isValid()) return row < m_rows.size() ? createIndex(row, column, m_rows[row]) : QModelIndex();
  const CFunctionItem* item = ItemOf(parent);
  if (!item || item->Parent || row >= item->Instances.size()) return QModelIndex();
  return createIndex(row, column, item->Instances[row]);
}

QModelIndex CFunctionsDataModel::parent(const QModelIndex& child) const {
  const CFunctionItem* item = ItemOf(child);
  if (!item || !item->Parent) return QModelIndex();
  // Column 0 is used because rowCount reports children for that column alone; the parent's stored
  // Row must therefore match its place in m_rows.
  return createIndex(item->Parent->Row, 0, item->Parent);
}

int CFunctionsDataModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(m_rows.size());
  if (parent.column() != 0) return 0;
  const CFunctionItem* item = ItemOf(parent);
  return item && !item->Parent ? static_cast<int>(item->Instances.size()) : 0;
}

int CFunctionsDataModel::columnCount(const QModelIndex&) const { return COL_COUNT; }

bool CFunctionsDataModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

bool CFunctionsDataModel::GetRowFunction(const QModelIndex& index, TABLE_FUNCTION_INFO* info) const {
  const CFunctionItem* item = ItemOf(index);
  if (!item || !info) return false;
  info->StartAddr = item->Start;
  info->IsInlineInstance = item->IsInlined;
  return true;
}

// Export form turns off digit grouping. An entry of size 0 shows no address, and one without a
// valid source location shows the bare file name.
QString CFunctionsDataModel::DisplayText(const CFunctionItem* item, int column, bool exportForm) const {
  switch (column) {
    case COL_NAME:
      if (item->IsInlined)
        return QStringLiteral("inlined in:  ") + ELFW_GetSymbolDisplayName(item->InlinedIn);
      return ELFW_GetSymbolDisplayName(item->Handle);
    case COL_ADDRESS:
      return item->Size != 0 ? AddrText(item->Start, exportForm) : QString();
    case COL_SIZE:
      return Util_FormatUInt64Grouped(item->Size, !exportForm, false);
    case COL_INSTS:
      return Util_FormatIntGrouped(item->InstCount, !exportForm, false);
    case COL_CLASS:
      return item->ClassName;
    case COL_SOURCE:
      return item->SrcLoc.IsValid() ? item->SrcLoc.ToDisplayString() : item->SourceName;
    default:
      return QString();
  }
}

// Tells a real zero from one that may just mean the code has not been read yet. A nonzero count is
// taken as certain; a zero is doubtful until startup is complete, and after that as long as the
// instruction store cannot look up the start address.
bool CFunctionsDataModel::IsInstCountUncertain(const CFunctionItem* item) const {
  if (item->InstCount != 0) return false;
  if (App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) == 0) return true;
  const INST_STORE_OPS* store = Core::GetInstStore();
  CORE_INST_INFO info{};
  return !store || !store->Lookup || store->Lookup(&info, item->Start) < 0;
}

QVariant CFunctionsDataModel::data(const QModelIndex& index, int role) const {
  const CFunctionItem* item = ItemOf(index);
  if (!item) return CTableModel::data(index, role);
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return DisplayText(item, column, false);
    case ROLE_EXPORT_TEXT:
      return DisplayText(item, column, true);
    case Qt::DecorationRole:
      if (column == COL_NAME) {
        QVariant icon;
        if (item->Start != 0 && CBreakpointWindow::Exists()) {
          CBreakpointWindow* bp = CBreakpointWindow::GetInstance();
          // An inlined row asks by its address, while a function's row asks by the source location
          // of its start address.
          icon = item->IsInlined ? bp->GetBreakpointIcon(item->Start, false)
                                 : bp->GetBreakpointIconAtSrcLoc(ELFW_GetSrcLocAt(item->Start));
        }
        // A breakpoint icon takes precedence; the inline symbol fills in when there is none. Its
        // variant follows the background: lightness 100 or no valid colour gives the normal icon,
        // 99 the bright one.
        if ((!icon.isValid() || icon.isNull()) && item->IsInlined) {
          const QColor background = GetBackgroundColor(index).value<QColor>();
          const bool light = !background.isValid() || background.lightness() >= 100;
          return Util_GetIcon(light ? QStringLiteral("edit-vertical-alignment.png")
                                    : QStringLiteral("edit-vertical-alignment-bright.png"));
        }
        return icon;
      }
      if (column == COL_INSTS && IsInstCountUncertain(item))
        return Util_GetIcon(QStringLiteral("exclamation-small.png"));
      return QVariant();
    case Qt::ToolTipRole:
      if (column == COL_INSTS && IsInstCountUncertain(item)) {
        const MSG_ENTRY* entry = Msg_GetEntry(kRamWarningMsg);
        return entry ? QString::fromUtf8(entry->sTitle) : QString();
      }
      return GetToolTip(index);
    // Numeric columns sort by raw values rather than by their formatted text, in which "1000"
    // would come before "20".
    case ROLE_SORT_VALUE:
      if (column == COL_ADDRESS) return QVariant::fromValue<qulonglong>(item->Start);
      if (column == COL_SIZE) return QVariant::fromValue<qulonglong>(item->Size);
      if (column == COL_INSTS) return item->InstCount;
      return QVariant();
    case ROLE_TOTAL_VALUE:
      // One per row, so that a sum over the name column is the number of rows.
      if (column == COL_NAME) return 1;
      if (column == COL_SIZE) return QVariant::fromValue<qulonglong>(item->Size);
      if (column == COL_INSTS) return item->InstCount;
      return QVariant();
    case ROLE_HAS_DROP_DOWN:
      return column == COL_INSTS ? QVariant(1) : QVariant();
    case ROLE_TOTAL_ICON:
      return column == COL_INSTS;
    case ROLE_TITLE_COLUMN:
      return 0;
    default:
      return CTableModel::data(index, role);
  }
}

QVariant CFunctionsDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section >= 0 && section < COL_COUNT) {
    // Indexed by section, so the titles must stay in the order of the COL_ values.
    static const char* const kTitles[COL_COUNT] = {"Name", "Address", "Size", "#Insts", "Class", "Source"};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) {
      if (section == COL_ADDRESS) return COLUMN_NUMERIC | COLUMN_HEX;
      if (section == COL_SIZE || section == COL_INSTS) return COLUMN_NUMERIC | COLUMN_DEC;
      return COLUMN_TEXT;
    }
  }
  return CTableModel::headerData(section, orientation, role);
}

// ---- window ---------------------------------------------------------------------------------------------

CFunctionsWindow::CFunctionsWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Functions")) {
  // Registered before SetupWindow runs, so code called from there that asks for the instance gets
  // this window instead of creating another.
  if (!g_instance) g_instance = this;
  SetupWindow();
}

void CFunctionsWindow::SetupWindow() {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("FunctionsWindow"));
  resize(220, 294);
  setWindowIcon(Util_GetIcon(QStringLiteral("function.png")));
  CmdTable_RegisterActions(this);
  auto* view = new CTreeView(this, true);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_dataModel = new CFunctionsDataModel(view);
  // The handler is in place before a fill can start; without it, slices would run with no progress
  // display and no chance to cancel.
  m_dataModel->SetFillHandler([this](int state) { OnFillState(state); });
  SetTreeView(view, true);
  SetDataModel(m_dataModel, nullptr);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // The signal gives a position in the view, but OnContextMenuRequested expects viewport
  // coordinates, which differ by the header's height, for example.
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](QPoint pos) { OnContextMenuRequested(view->viewport()->mapFrom(view, pos)); });
  // With both flags off, the list outlasts hiding the window and disconnecting the target, neither
  // of which changes the program's symbols.
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
}

void CFunctionsWindow::OnGuiInitComplete() {
  QList<QAction*> actions = CommandActions();
  for (const char* name : {"actionBPSet", "actionBPClear"})
    if (QAction* a = ActionByName(name)) actions << a;
  // Qt ties an action's shortcut to the widgets it was added to, hence both the window and the
  // tree get the actions.
  addActions(actions);
  if (m_treeView) m_treeView->addActions(actions);
  CModelViewWindow::OnGuiInitComplete();
}

CFunctionsWindow::~CFunctionsWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CFunctionsWindow* CFunctionsWindow::GetInstance(QWidget* parent) {
  // The constructor stores itself in g_instance, so the result of new needs no assignment. The
  // parent matters just for the call that creates the window.
  if (!g_instance) new CFunctionsWindow(parent);
  return g_instance;
}

void CFunctionsWindow::Init() {
  // A large program's functions take seconds to list: the model builds them in slices.
  m_fillTimer.start();
  m_dataModel->StartRebuild();
  // Announces the list that StartRebuild has just emptied; OnFillState emits the signal again once
  // the rows are there.
  emit ContentChanged();
}

// Called by the model after each slice. The fill is still pending in the progress state, which is
// what lets CancelOperation take its own branch rather than the base class's.
void CFunctionsWindow::OnFillState(int state) {
  CStatusBar* bar = CStatusBar::GetInstance();
  if (state == CFunctionsDataModel::FILL_PROGRESS) {
    if (bar->WasCanceled()) {
      CancelOperation();
      return;
    }
    m_fillProgress.Show(QStringLiteral("Listing functions..."), U64(m_dataModel->GetFillDone()),
                        U64(m_dataModel->GetFillTotal()));
    return;
  }
  m_fillProgress.End();
  const qint64 ns = m_fillTimer.nsecsElapsed();
  // The fraction is padded to three digits: 5042000 ns gives 5 and 42, printed as "5.042".
  qDebug().noquote() << QStringLiteral("Function window initialized in %1.%2 ms")
                            .arg(ns / 1000000)
                            .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0'));
  emit ContentChanged();
}

// A pending fill counts as an operation that Escape can stop, matching the test in
// CancelOperation.
bool CFunctionsWindow::IsEscapeKeyOpActive() {
  return m_dataModel->IsFillPending() || CModelViewWindow::IsEscapeKeyOpActive();
}

void CFunctionsWindow::CancelOperation() {
  if (!m_dataModel->IsFillPending()) {
    CModelViewWindow::CancelOperation();
    return;
  }
  // Nothing partial is shown: the rows built so far go with the fill, and the previous ones were
  // discarded when it started.
  m_dataModel->Clear();
  m_fillProgress.End();
  CStatusBar::GetInstance()->SetStatusMessage(QStringLiteral("Function list canceled"));
  emit ContentChanged();
}

void CFunctionsWindow::Clear() {
  // A fill dropped by clearing sends no FILL_DONE, so the progress display has to be ended here.
  m_fillProgress.End();
  CModelViewWindow::Clear();
}

void CFunctionsWindow::OnInstCacheUpdated() { m_dataModel->UpdateInstCounts(); }

// The class column is offered for just one language value and withdrawn for the others; an open
// view is then sorted again by its current column.
void CFunctionsWindow::SetSrcLanguage(ELF_SRC_LANG lang) {
  const bool cpp = static_cast<int>(lang) == 2;
  SetColumnAvailable(CFunctionsDataModel::COL_CLASS, cpp);
  SetColumnVisible(CFunctionsDataModel::COL_CLASS, cpp, false);
  if (IsOpen() && m_header && m_treeView) Util_SortView(m_treeView, m_header->sortIndicatorSection(), -1);
  CModelViewWindow::SetSrcLanguage(lang);
}

// DisplayText fetches names anew on each call, so these two naming preferences need a new sort
// here but no rebuild of the rows.
void CFunctionsWindow::SetPreference(int id, I64 value) {
  if ((id == PREF_PREFIX_FUNC_CLASS_NAMES || id == PREF_SHOW_FUNC_TYPE_SIGNATURES) && IsOpen() && m_header &&
      m_treeView)
    Util_SortView(m_treeView, m_header->sortIndicatorSection(), -1);
  CModelViewWindow::SetPreference(id, value);
}

QString CFunctionsWindow::GetEmptyWindowText(DEBUG_STATES) { return QStringLiteral("No functions"); }

// One function with an instance is enough to make the view a tree; a missing model counts as flat.
bool CFunctionsWindow::IsFlat() { return !m_dataModel || !m_dataModel->HasInstances(); }

void CFunctionsWindow::OnDeviceDisconnectDone() {
  ClearRequestStates();
  // SetupWindow turned this flag off, so the list stays unless the flag has been set since.
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT)) Clear();
  Repaint();
  UpdateActions();
}

void CFunctionsWindow::OnItemClicked(QModelIndex index) {
  UpdateActions();
  const CFunctionItem* item = CFunctionsDataModel::ItemOf(index);
  // A click outside the rows withdraws the function selection by sending handle 0.
  if (!item) {
    emit FuncSelected(0);
    return;
  }
  emit FuncSelected(item->Handle);
  // The order matters. An entry without code has no address to offer and sends ~0; an inlined row
  // must be tested before the source location, because its location is the call site while its
  // address leads to the expanded code itself.
  if (item->Size == 0)
    emit InstSelected(~0ull);
  else if (item->IsInlined)
    emit InstSelected(item->Start);
  else if (item->SrcLoc.IsValid())
    emit SrcLocSelected(item->SrcLoc, 0);
  else
    emit InstSelected(item->Start);
}

void CFunctionsWindow::OnItemActivated(QModelIndex index) {
  const CFunctionItem* item = CFunctionsDataModel::ItemOf(index);
  if (!item) return;
  // Source is chosen if the location names a file and that file exists; otherwise the row opens in
  // the disassembly.
  const bool source = item->SrcLoc.FileNo != 0 && ELFW_SrcFileExists(item->SrcLoc.FileNo);
  // The command is triggered before OnItemClicked sends out the selection signals.
  CmdTable_TriggerCommand(CommandId(source ? "Show.Source" : "Show.Disassembly"));
  OnItemClicked(index);
}

void CFunctionsWindow::OnActionShowSourceTriggered() {
  if (m_treeView) OnItemActivated(MapToSourceIndex(m_treeView->currentIndex()));
}

void CFunctionsWindow::OnContextMenuRequested(QPoint pos) {
  if (IsEmpty() || !m_treeView) return;
  // The menu acts on the current row, which need not be the one under pos. Without a current row,
  // just the header actions are offered.
  const QModelIndex current = MapToSourceIndex(m_treeView->currentIndex());
  UpdateActions();
  // Deleted when this method returns although the window is its parent, so repeated requests do
  // not pile up menus on the window.
  auto menu = std::make_unique<QMenu>(this);
  if (current.isValid()) {
    for (const char* name : {"actionBPSet", "actionBPClear"})
      if (QAction* a = ActionByName(name)) menu->addAction(a);
    menu->addSeparator();
    for (QAction* a : CommandActions()) menu->addAction(a);
  }
  AddHeaderActionsToMenu(menu.get());
  if (!menu->isEmpty()) CPopupMenu::ExecAt(menu.get(), m_treeView->viewport()->mapToGlobal(pos));
}
