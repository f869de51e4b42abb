/*
 * Shows the call graph engine's table as a tree whose nodes are filled from it on demand. A build
 * runs in slices from a zero-interval timer through three stages: function rows, call edges, then
 * the top level of the tree, which reaches the model only when all is done. Nodes hold copies of
 * the figures they show, but their children are still read from the engine's global table, so the
 * tree is cleared before the table is. Engine row numbers identify functions wherever a path is
 * saved, searched or expanded. A hidden window puts its build off until it is shown or until
 * EnsureBuilt asks for it.
 */
#include "ui/windows/symbols/call_graph_window.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <vector>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "core/core.h"
#include "core/inst_store.h"
#include "debuginfo/elf.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/breakpoints/breakpoint_window.h"

namespace {

CCallGraphWindow* g_instance = nullptr;
// Read by MakeChildren each time children are made; nodes that exist already keep their form until
// the tree is rebuilt.
bool g_groupCallees = true;

constexpr int kRamWarningMsg = 167;
// Levels of the tree that SaveExpanded descends; deeper expansion is not saved.
constexpr int kSavedPathDepth = 32;
constexpr U64 kStepBudget = 10000000;
constexpr U32 kEngineDepthLimit = 30;
constexpr U32 kFlagBranch = 0x2;
constexpr U32 kFlagCall = 0x10;
constexpr U32 kFlagAddrKnown = 0x80;

int CommandId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// Scans the command table by name without regard to case; null when no entry has the name, which
// the caller has to test.
QAction* ActionByName(const char* actionName) {
  const QString name = QString::fromLatin1(actionName);
  for (int id = 0; id < static_cast<int>(CMD_COUNT); ++id)
    if (CmdTable_GetEntry(id).ActionName.compare(name, Qt::CaseInsensitive) == 0)
      return CmdTable_GetAction(id);
  return nullptr;
}

// The instruction at an address: the store's record, else the decoder's with the image's mode there.
bool InstAt(U64 address, CORE_INST_INFO* info) {
  const INST_STORE_OPS* store = Core::GetInstStore();
  // A record of size 0 counts as not found, so the decoder is asked instead.
  if (store && store->Lookup && store->Lookup(info, address) >= 0 && info->Size != 0) return true;
  if (!Core::IsInitialized()) return false;
  return Core::GetInstInfo(Core::GetImageModeAt(address), address, info) >= 0;
}

bool IsInstStart(U64 address) { return Core::IsKnownInstStart(address) != 0; }

// Answers the engine's question where an instruction leads: 0 with the target set, or -1 with it
// left untouched. Only the branch flag and the known-address flag are tested, so a plain branch to
// a known address has a target here as well as a call.
I32 CallTarget(U64 address, U64* target) {
  if (address == ~0ull) return -1;
  CORE_INST_INFO info{};
  if (!InstAt(address, &info)) return -1;
  if ((info.Flags & kFlagBranch) && (info.Flags & kFlagAddrKnown)) {
    *target = info.AccessAddr;
    return 0;
  }
  return -1;
}

// Tests the call flag alone; whether the target is known is CallTarget's question.
bool IsIndirectCall(U64 address) {
  if (address == ~0ull) return false;
  CORE_INST_INFO info{};
  return InstAt(address, &info) && (info.Flags & kFlagCall) != 0;
}

// A function without a symbol adds 0 to the stack figures.
I32 StackOf(I32 symbol) {
  return symbol < 0 ? 0 : static_cast<I32>(Core::GetStackUsage(static_cast<U32>(symbol)));
}

void EngineMessage(const char* text) { Log_Warning(QString::fromUtf8(text)); }

QString AddrText(U64 value, bool exportForm) {
  // Two hex digits for each address byte: 4-byte addresses give 8 digits. Digit grouping follows
  // the user's setting on screen and is left out of exports.
  const int digits = static_cast<int>(ELFW_GetCoreAddrSize() * 2);
  return Util_FormatHex(value, digits, exportForm, !exportForm && Util_IsHexGroupingEnabled(), true);
}

// Keeps the flags that make a node's totals lower bounds. If one is set, DisplayText puts "+"
// after a total and data() reports it as partial.
U32 RootFlags(U32 flags) {
  return flags & (CALLGRAPH_PATH_RECURSION | CALLGRAPH_PATH_UNRESOLVED | CALLGRAPH_PATH_DEPTH_LIMIT |
                  CALLGRAPH_OPEN_RECURSION | CALLGRAPH_OPEN_UNRESOLVED | CALLGRAPH_OPEN_DEPTH_LIMIT);
}

}  // namespace

// ---- nodes ----------------------------------------------------------------------------------------------

I32 CCallGraphNode::EngineRow() const {
  // Gives -1 for a node without an engine symbol, such as a recursion marker; MakeChildren returns
  // nothing for such a row, so the tree ends there.
  return Symbol == static_cast<U32>(CALLGRAPH_UNKNOWN_CALLEE) ? -1 : CallGraph_GetRowOfSymbol(Symbol);
}

// ---- model ----------------------------------------------------------------------------------------------

CCallGraphDataModel::CCallGraphDataModel(QObject* view) : CTableModel(view) {
  setObjectName(QStringLiteral("CallGraphDataModel"));
}

// The model owns its top-level nodes, also those handed over through SetRoots.
CCallGraphDataModel::~CCallGraphDataModel() { qDeleteAll(m_roots); }

// Takes this model's own indexes, whose internal pointer is the node that createIndex was given.
// The invalid index, the tree's hidden root, gives null.
CCallGraphNode* CCallGraphDataModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<CCallGraphNode*>(index.internalPointer()) : nullptr;
}

// Copies one engine record into a new node that the caller owns. The symbol comes in 64 bits
// because callee entries do: a value above 0xFFFFFFFF is no symbol index, and it yields a node
// without a row, as a symbol missing from the table does.
CCallGraphNode* CCallGraphDataModel::MakeNode(U64 symbol) {
  auto* node = new CCallGraphNode;
  const I32 row = symbol > 0xFFFFFFFFull ? -1 : CallGraph_GetRowOfSymbol(static_cast<U32>(symbol));
  if (row < 0) return node;
  const CALLGRAPH_NODE& n = CallGraph_Nodes[row];
  node->Symbol = n.symbol;
  node->Start = n.start;
  node->End = n.end;
  node->DepthBelow = static_cast<U8>(n.depth);
  node->LocalStack = n.ownStack;
  node->TotalStack = n.totalStack;
  node->CodeTotal = n.pathCodeSize;
  node->PathFlags = n.pathFlags;
  node->CalleeCount = n.callees.count;
  node->Function = ELFW_GetFunctionAt(n.start, false);
  node->FunctionLoc = ELFW_GetSrcLocAt(n.start);
  return node;
}

// Builds the children of a node from the parallel callee and call site lists, and leaves it to the
// caller to attach them. When grouping is on, a repeated callee joins its first child: callees 7,
// 9, 7 at 0x10, 0x14, 0x20 give two children, 7 with sites 0x10 and 0x20, and 9 with 0x14. When it
// is off, they give three.
QList<CCallGraphNode*> CCallGraphDataModel::MakeChildren(const CCallGraphNode* node) {
  QList<CCallGraphNode*> children;
  const I32 row = node->EngineRow();
  if (row < 0) return children;
  const CALLGRAPH_NODE& n = CallGraph_Nodes[row];
  QHash<U64, CCallGraphNode*> seen;
  for (U32 i = 0; i < n.callees.count; ++i) {
    const U64 s = n.callees.items[i];
    // A callee without a recorded site gets the address ~0. CallSites and CallSiteLocs are
    // appended together, so entry i of one belongs to entry i of the other.
    const U64 a = i < n.callSites.count ? n.callSites.items[i] : ~0ull;
    if (g_groupCallees && seen.contains(s)) {
      CCallGraphNode* child = seen.value(s);
      child->CallSites.append(a);
      child->CallSiteLocs.append(ELFW_GetSrcLocAt(a));
      continue;
    }
    CCallGraphNode* child = MakeNode(s);
    child->CallSites.append(a);
    child->CallSiteLocs.append(ELFW_GetSrcLocAt(a));
    // A callee that is the node itself or one of its ancestors closes a cycle. Without this test,
    // A calling B calling A could be expanded without end.
    bool recursion = false;
    for (const CCallGraphNode* p = node; p && !recursion; p = p->Parent)
      recursion = s == static_cast<U64>(p->Symbol);
    if (recursion) {
      child->Label = QStringLiteral("<recursion>");
      child->Symbol = static_cast<U32>(CALLGRAPH_UNKNOWN_CALLEE);
      // A negative local stack is shown as "N/A".
      child->LocalStack = -1;
      child->TotalStack = -1;
      child->CodeTotal = 0;
      child->PathFlags = CALLGRAPH_PATH_RECURSION;
      child->CalleeCount = 0;
      // Counts as loaded, so neither load method asks the engine for this node.
      child->ChildrenLoaded = true;
      // The marker keeps the function's name: its symbol index is gone so that it never has children.
      child->Function = child->Function ? child->Function : ELFW_GetFunctionAt(child->Start, false);
      child->MarkerSymbol = static_cast<U32>(s);
    }
    // The position in the parent's list; parent() and IndexOf build indexes from it, so it has to
    // match the order of the list.
    child->Row = static_cast<I32>(children.size());
    child->Depth = node->Depth + 1;
    child->Parent = const_cast<CCallGraphNode*>(node);
    children.append(child);
    seen.insert(s, child);
  }
  return children;
}

// Attaches children without telling the views, so it is for nodes that are not in the model yet,
// as in AppendRoots.
void CCallGraphDataModel::LoadChildren(CCallGraphNode* node) {
  if (!node || node->ChildrenLoaded) return;
  node->ChildrenLoaded = true;
  node->Children = MakeChildren(node);
}

// Does the same for a node the model already shows, announcing the new rows to the views.
void CCallGraphDataModel::LoadChildrenNotified(CCallGraphNode* node) {
  if (!node || node->ChildrenLoaded) return;
  // Set before the result is known, so a function without callees is asked only once.
  node->ChildrenLoaded = true;
  const QList<CCallGraphNode*> children = MakeChildren(node);
  // No rows may be announced here: the range would run from 0 to -1.
  if (children.isEmpty()) return;
  beginInsertRows(IndexOf(node), 0, static_cast<int>(children.size()) - 1);
  node->Children = children;
  endInsertRows();
}

// Makes top-level nodes for the engine rows from first up to, but not including, end, and appends
// them to the caller's list. It touches no model, so a build can call it slice by slice while the
// window still shows an empty tree.
void CCallGraphDataModel::AppendRoots(U32 first, U32 end, QList<CCallGraphNode*>& roots) {
  const bool rootsOnly = App_GetSysVarValue(PREF_CG_GROUP_BY_ROOT_FUNCS, 1) != 0;
  end = std::min(end, CallGraph_RowCount);
  for (U32 i = first; i < end; ++i) {
    const CALLGRAPH_NODE& n = CallGraph_Nodes[i];
    if (n.callees.items == nullptr) continue;  // a row without symbol or code range
    // With grouping by root functions, a function that has a caller appears only below that
    // caller.
    if (rootsOnly && n.callers.count != 0) continue;
    // Comes before MakeNode, which copies depth, totals and flags from the row; a later update
    // would not reach the node.
    CallGraph_UpdateMaxDepth(static_cast<I32>(i));
    CCallGraphNode* node = MakeNode(n.symbol);
    node->Row = static_cast<I32>(roots.size());
    node->Depth = 0;
    roots.append(node);
    // One level is loaded ahead because hasChildren looks only at loaded children; otherwise the
    // view would offer no way to expand the node.
    LoadChildren(node);
  }
}

// Takes over the nodes in the list. The old ones are deleted inside the reset, when views have to
// give up indexes that point to them.
void CCallGraphDataModel::SetRoots(const QList<CCallGraphNode*>& roots) {
  BeginResetModel();
  qDeleteAll(m_roots);
  m_roots = roots;
  EndResetModel();
}

void CCallGraphDataModel::Clear() {
  BeginResetModel();
  qDeleteAll(m_roots);
  m_roots.clear();
  EndResetModel();
}

// A null node gives the invalid index, which stands for the top level.
QModelIndex CCallGraphDataModel::IndexOf(CCallGraphNode* node, int column) const {
  return node ? createIndex(node->Row, column, node) : QModelIndex();
}

QModelIndex CCallGraphDataModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= COL_COUNT) return QModelIndex();
  // Serves only children that are loaded; asking for rows never loads more.
  const QList<CCallGraphNode*>& list = parent.isValid() ? NodeOf(parent)->Children : m_roots;
  return row < list.size() ? createIndex(row, column, list[row]) : QModelIndex();
}

QModelIndex CCallGraphDataModel::parent(const QModelIndex& child) const {
  const CCallGraphNode* node = NodeOf(child);
  if (!node || !node->Parent) return QModelIndex();
  // Parents are always given in column 0, the only column for which rowCount and hasChildren
  // report children.
  return createIndex(node->Parent->Row, 0, node->Parent);
}

int CCallGraphDataModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(m_roots.size());
  if (parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(parent)->Children.size());
}

int CCallGraphDataModel::columnCount(const QModelIndex&) const { return COL_COUNT; }

// Answers from the loaded children, so callers keep the tree loaded one level deeper than it is
// expanded.
bool CCallGraphDataModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return true;
  return parent.column() == 0 && !NodeOf(parent)->Children.isEmpty();
}

// Makes the text of a cell for both the view and the export; only the call site addresses differ
// between the two.
QString CCallGraphDataModel::DisplayText(const CCallGraphNode* node, int column, bool exportForm) {
  const QString na = QStringLiteral("N/A");
  const bool flagged = RootFlags(node->PathFlags) != 0;
  switch (column) {
    case COL_NAME: {
      // The function's display name comes first, then the ELF name of its symbol, then that of the
      // symbol a recursion marker stands for.
      QString name;
      if (node->Function)
        name = ELFW_GetSymbolDisplayName(node->Function);
      else if (node->Symbol != static_cast<U32>(CALLGRAPH_UNKNOWN_CALLEE) && CallGraph_File)
        name = QString::fromUtf8(ELF_GetElfSymbolName(CallGraph_File, node->Symbol));
      else if (node->MarkerSymbol != static_cast<U32>(CALLGRAPH_UNKNOWN_CALLEE) && CallGraph_File)
        name = QString::fromUtf8(ELF_GetElfSymbolName(CallGraph_File, node->MarkerSymbol));
      // Neither a name nor a label is left when the callee is unknown, as for a call through a
      // function pointer.
      if (name.isEmpty() && node->Label.isEmpty()) return QStringLiteral("<fp-call>");
      // A marker shows both parts, for example "foo <recursion>".
      if (!node->Label.isEmpty()) return name.isEmpty() ? node->Label : name + u' ' + node->Label;
      return name;
    }
    case COL_STACK_TOTAL:
    case COL_STACK_LOCAL: {
      // A total differs from the local figure only if there are callees; without them the local
      // value below is shown. For flagged nodes a total of 120 becomes "120+", and one of 0 or
      // less becomes "N/A", since nothing is known of it.
      if (column == COL_STACK_TOTAL && node->HasCallees()) {
        if (!flagged) return Util_FormatIntGrouped(node->TotalStack, true, false);
        return node->TotalStack <= 0 ? na : Util_FormatIntGrouped(node->TotalStack, true, false) + u'+';
      }
      return node->LocalStack < 0 ? na : Util_FormatIntGrouped(node->LocalStack, true, false);
    }
    case COL_CODE_TOTAL:
    case COL_CODE_LOCAL: {
      if (column == COL_CODE_TOTAL && node->HasCallees()) {
        if (!flagged) return Util_FormatUInt64Grouped(node->CodeTotal, true, false);
        return node->CodeTotal == 0 ? na : Util_FormatUInt64Grouped(node->CodeTotal, true, false) + u'+';
      }
      return Util_FormatUInt64Grouped(node->End - node->Start, true, false);
    }
    case COL_DEPTH: {
      QString text = QString::number(node->DepthBelow);
      const U32 flags = node->PathFlags;
      // The lower-bound marks name the open path as well as the known one.
      if (flags != 0) {
        // The marks add up: depth 3 with recursion and an unresolved call reads "3 + R + FP".
        if (flags & (CALLGRAPH_PATH_RECURSION | CALLGRAPH_OPEN_RECURSION)) text += QStringLiteral(" + R");
        if (flags & (CALLGRAPH_PATH_UNRESOLVED | CALLGRAPH_OPEN_UNRESOLVED)) text += QStringLiteral(" + FP");
        if (flags & (CALLGRAPH_PATH_DEPTH_LIMIT | CALLGRAPH_OPEN_DEPTH_LIMIT)) text += QStringLiteral(" + ?");
      }
      return text;
    }
    case COL_CALLED_FROM: {
      QStringList parts;
      for (const CSrcLoc& loc : node->CallSiteLocs)
        if (loc.IsValid()) parts << loc.ToDisplayString();
      return parts.join(QStringLiteral(", "));
    }
    case COL_CALL_SITE_PC: {
      QStringList parts;
      for (U64 a : node->CallSites) parts << AddrText(a, exportForm);
      return parts.join(QStringLiteral(", "));
    }
    default:
      return QString();
  }
}

// Gives numbers to sort and total by where DisplayText gives text, following the same choice
// between total and local. Totals shown as "N/A" become -1 and so sort below real ones. The name
// and Called From columns return an invalid value, which makes data() ask the base class.
QVariant CCallGraphDataModel::SortValue(const CCallGraphNode* node, int column) {
  const bool flagged = RootFlags(node->PathFlags) != 0;
  switch (column) {
    case COL_STACK_TOTAL:
      if (node->HasCallees()) return flagged && node->TotalStack <= 0 ? -1 : node->TotalStack;
      return node->LocalStack < 0 ? -1 : node->LocalStack;
    case COL_STACK_LOCAL:
      return node->LocalStack;
    case COL_CODE_TOTAL:
      if (node->HasCallees())
        return flagged && node->CodeTotal == 0 ? QVariant(-1)
                                               : QVariant::fromValue<qlonglong>(node->CodeTotal);
      return QVariant::fromValue<qlonglong>(node->End - node->Start);
    case COL_CODE_LOCAL:
      return QVariant::fromValue<qlonglong>(node->End - node->Start);
    case COL_DEPTH:
      // The marks after the depth don't count: "3 + R" and "3" compare as equal.
      return static_cast<int>(node->DepthBelow);
    case COL_CALL_SITE_PC:
      // A grouped node sorts by its first call site only; one with sites 0x10 and 0x20 sorts as
      // 0x10.
      return QVariant::fromValue<qulonglong>(node->CallSites.isEmpty() ? 0 : node->CallSites.first());
    default:
      return QVariant();
  }
}

// True for a known function whose first instruction the store doesn't hold, or if there is no
// store. The stack columns then carry a warning icon and tooltip. A lookup result of 0 counts as
// not held here, while InstAt accepts it.
bool CCallGraphDataModel::IsUncertain(const CCallGraphNode* node) {
  if (node->Start == ~0ull || node->Function == 0) return false;
  const INST_STORE_OPS* store = Core::GetInstStore();
  CORE_INST_INFO info{};
  return !store || !store->Lookup || store->Lookup(&info, node->Start) <= 0;
}

QVariant CCallGraphDataModel::data(const QModelIndex& index, int role) const {
  const CCallGraphNode* node = NodeOf(index);
  if (!node) return CTableModel::data(index, role);
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return DisplayText(node, column, false);
    case ROLE_EXPORT_TEXT:
      return DisplayText(node, column, true);
    case Qt::DecorationRole:
      if (column == COL_NAME)
        return CBreakpointWindow::Exists()
                   ? CBreakpointWindow::GetInstance()->GetBreakpointIcon(node->Start, true)
                   : QVariant();
      if ((column == COL_STACK_TOTAL || column == COL_STACK_LOCAL) && IsUncertain(node))
        return Util_GetIcon(QStringLiteral("exclamation-small.png"));
      return QVariant();
    case Qt::ToolTipRole:
      if ((column == COL_STACK_TOTAL || column == COL_STACK_LOCAL) && IsUncertain(node)) {
        const MSG_ENTRY* entry = Msg_GetEntry(kRamWarningMsg);
        return entry ? QString::fromUtf8(entry->sTitle) : QString();
      }
      return QVariant();
    case ROLE_SORT_VALUE: {
      const QVariant v = SortValue(node, column);
      return v.isValid() ? v : CTableModel::data(index, role);
    }
    case ROLE_TOTAL_VALUE:
      // Each row counts as 1, so a sum over the name column is the number of rows.
      if (column == COL_NAME) return 1;
      // Relies on the order of the columns: everything from Stack Total to Depth is a figure that
      // can be added up.
      if (column >= COL_STACK_TOTAL && column <= COL_DEPTH) return SortValue(node, column);
      return QVariant();
    case ROLE_TOTAL_PARTIAL:
      if (column == COL_STACK_TOTAL || column == COL_CODE_TOTAL) return RootFlags(node->PathFlags) != 0;
      return CTableModel::data(index, role);
    case ROLE_HAS_DROP_DOWN:
    case ROLE_TOTAL_ICON:
      return column == COL_STACK_LOCAL ? QVariant(1) : QVariant();
    default:
      return CTableModel::data(index, role);
  }
}

QVariant CCallGraphDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section >= 0 && section < COL_COUNT) {
    // The titles are picked by column number, so their order has to be that of the COL_ constants.
    static const char* const kTitles[COL_COUNT] = {"Name",        "Stack Total", "Stack Local",
                                                   "Code Total",  "Code Local",  "Depth",
                                                   "Called From", "Call Site PC"};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) {
      if (section == COL_NAME || section == COL_CALLED_FROM) return COLUMN_TEXT;
      if (section == COL_CALL_SITE_PC) return COLUMN_NUMERIC | COLUMN_HEX;
      return COLUMN_NUMERIC | COLUMN_DEC;
    }
  }
  return CTableModel::headerData(section, orientation, role);
}

// ---- window ---------------------------------------------------------------------------------------------

CCallGraphWindow::CCallGraphWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Call Graph")) {
  // The first window made becomes the shared instance; a later one doesn't replace it.
  if (!g_instance) g_instance = this;
  SetupWindow();
}

CCallGraphWindow::~CCallGraphWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CCallGraphWindow* CCallGraphWindow::GetInstance(QWidget* parent) {
  // The constructor stores the pointer in g_instance, so the result of new is not needed here. The
  // parent matters only on the call that creates the window.
  if (!g_instance) new CCallGraphWindow(parent);
  return g_instance;
}

// Creates an action owned by the window and lists it in m_actions, where GetFormAction finds it by
// object name. Checkable ones start checked, which agrees with the initial value of
// g_groupCallees.
QAction* CCallGraphWindow::MakeAction(const char* name, const QString& text, const QString& tip,
                                      bool checkable) {
  auto* action = new QAction(this);
  action->setObjectName(QString::fromLatin1(name));
  action->setText(text);
  if (!tip.isEmpty()) action->setToolTip(tip);
  action->setCheckable(checkable);
  if (checkable) action->setChecked(true);
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  m_actions.append(action);
  return action;
}

// Compares names exactly. Several callers use the result without a null test, so a name changed in
// SetupWindow has to be changed there too.
QAction* CCallGraphWindow::GetFormAction(const char* name) const {
  for (QAction* a : m_actions)
    if (a->objectName() == QLatin1String(name)) return a;
  return nullptr;
}

void CCallGraphWindow::SetupWindow() {
  setWindowTitle(QStringLiteral("Call Graph Window"));
  resize(220, 294);
  setMinimumSize(220, 0);
  setMaximumSize(220, 16777215);
  setWindowIcon(Util_GetIcon(QStringLiteral("node.png")));
  const QIcon c = Util_GetIcon(QStringLiteral("document-attribute-c.png"));
  MakeAction("actionCallGraphShowCallSite", QStringLiteral("Show &Call Site"), QString(), false)->setIcon(c);
  MakeAction("actionCallGraphShowImpl", QStringLiteral("Show &Implementation"),
             QStringLiteral("Show Implementation"), false)
      ->setIcon(c);
  MakeAction("actionCallGraphGroupCallees", QStringLiteral("&Group Callees"), QStringLiteral("Group Callees"),
             true);
  MakeAction("actionCallGraphShowMaxPath", QStringLiteral("&Show path with max stack usage"),
             QStringLiteral("Show path with max stack usage"), false);
  MakeAction("actionCallGraphGroupByRootFuncs", QStringLiteral("Group By &Root Functions"),
             QStringLiteral("Show only root function on top level"), true);
  CmdTable_RegisterActions(this);
  auto* view = new CTreeView(this, true);
  m_dataModel = new CCallGraphDataModel(view);
  SetTreeView(view, true);
  SetDataModel(m_dataModel, nullptr);
  setContextMenuPolicy(Qt::CustomContextMenu);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](QPoint pos) { OnContextMenuRequested(view->viewport()->mapFrom(view, pos)); });
  SetColumnVisible(CCallGraphDataModel::COL_CALL_SITE_PC, false, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  SetFlag(WINDOW_FLAG_DISTINCT_ROW_IDS, true);
  addActions(m_actions);
  m_dataModel->Clear();
  emit ContentChanged();
}

QList<QAction*> CCallGraphWindow::GetHeaderMenuActions() {
  QList<QAction*> actions = CModelViewWindow::GetHeaderMenuActions();
  actions.append(AddHeaderMenuSeparator());
  actions.append(GetForm()->actionWinExport);
  return actions;
}

// ---- building

// What a build in slices has done so far: the stage, the next engine row of it and the tree's top level.
struct CCallGraphWindow::BUILD {
  // The order is the order of work: BuildSome steps to the next stage by adding 1, and the
  // progress display multiplies by the stage number.
  enum STAGE { NODES, EDGES, TREE };
  ELF_FILE* File = nullptr;
  STAGE Stage = NODES;
  U32 Next = 0;
  // Owned by the build until EndBuild takes them out; the destructor deletes the nodes of a build
  // that was dropped.
  QList<CCallGraphNode*> Roots;
  ~BUILD() { qDeleteAll(Roots); }
};

// Throws away the old graph and starts a new one, but doesn't finish it: on return the tree is
// empty until the timer's slices or FinishBuild complete the build. With no program loaded it
// stays empty.
void CCallGraphWindow::Init() {
  // The nodes copy what they show of the engine's records; they go before the records do.
  DropBuild();
  m_dataModel->Clear();
  CallGraph_Clear();
  m_groupByRoots = App_GetSysVarValue(PREF_CG_GROUP_BY_ROOT_FUNCS, 1) != 0;
  // An open asks every window to fill, and a large program's graph takes seconds: hidden, the window
  // builds it when it is shown.
  if (!m_buildNow && !IsVisible()) {
    m_initDeferred = true;
    emit ContentChanged();
    return;
  }
  m_initDeferred = false;
  ELF_FILE* file = ELFW_FileLoaded ? ELFW_GetCurrentFile() : nullptr;
  if (file) {
    // The engine takes its input from globals. It is handed the file and the functions above,
    // through which it asks about instructions, call targets and stack use.
    CallGraph_File = file;
    CallGraph_InstFilter = &IsInstStart;
    CallGraph_CallTarget = &CallTarget;
    CallGraph_UnresolvedTest = &IsIndirectCall;
    CallGraph_StackEstimate = &StackOf;
    CallGraph_CalleeExpansion = nullptr;
    CallGraph_Message = &EngineMessage;
    CallGraph_DepthLimit = kEngineDepthLimit;
    // Asks for one row for each sorted symbol and a symbol-to-row map for all symbols. Any result
    // but 0 means no table, so no build is started and the window stays empty.
    if (CallGraph_Allocate(ELF_GetSortedElfSymbolCount(file), ELF_GetElfSymbolCount(file)) == 0) {
      m_build = new BUILD;
      m_build->File = file;
      if (!m_buildTimer) {
        m_buildTimer = new QTimer(this);
        // At interval 0 the timer fires whenever the event loop has nothing else waiting, so the
        // window keeps reacting between slices.
        m_buildTimer->setInterval(0);
        connect(m_buildTimer, &QTimer::timeout, this, [this] { OnBuildSlice(); });
      }
      m_buildTimer->start();
    }
  }
  emit ContentChanged();
}

// Carries the current stage forward by at most the given number of rows and, at its end, moves on
// to the next. A call never works on two stages, so even with all rows at once a build takes three
// calls. It needs a build to exist.
void CCallGraphWindow::BuildSome(U32 rows) {
  BUILD& b = *m_build;
  // Limits the step to the rows that are left before adding, so the sum can't overflow: at row 900
  // of 1000, a step of 500 ends at 1000.
  const U32 end = b.Next + std::min(rows, CallGraph_RowCount - b.Next);
  switch (b.Stage) {
    case BUILD::NODES:
      for (; b.Next < end; ++b.Next) {
        const I32 symbol = ELF_GetSortedElfSymbolIndex(b.File, b.Next);
        // A row without a symbol is left uninitialized by this stage, and AppendRoots skips it
        // later.
        if (symbol < 0) continue;
        CallGraph_InitFunctionNode(&CallGraph_Nodes[b.Next], static_cast<U32>(symbol));
        // Maps the symbol back to its row, the opposite direction of the sorted index read above.
        CallGraph_SymbolRows[symbol] = b.Next;
      }
      break;
    case BUILD::EDGES:
      // If one step covers the whole table, the engine does it in a single call.
      if (b.Next == 0 && end == CallGraph_RowCount)
        CallGraph_BuildEdges();
      else
        CallGraph_BuildEdgesOfRows(b.Next, end);
      b.Next = end;
      break;
    case BUILD::TREE:
      CCallGraphDataModel::AppendRoots(b.Next, end, b.Roots);
      b.Next = end;
      break;
  }
  // An empty table passes this test at once, so its stages still advance and the loop in
  // FinishBuild ends.
  if (b.Next < CallGraph_RowCount) return;
  // Waits for the last edge, since the caller of a function can be in any row.
  if (b.Stage == BUILD::EDGES) CallGraph_FindRoots();
  // The last stage is not left: TREE with Next at the end is the state IsBuildDone looks for.
  if (b.Stage != BUILD::TREE) {
    b.Stage = static_cast<BUILD::STAGE>(b.Stage + 1);
    b.Next = 0;
  }
}

bool CCallGraphWindow::IsBuildDone() const {
  return m_build && m_build->Stage == BUILD::TREE && m_build->Next >= CallGraph_RowCount;
}

// Does one timer step: checks that the build may go on, works through a slice, then shows progress
// or finishes.
void CCallGraphWindow::OnBuildSlice() {
  if (!m_build) return;
  // The program went away under the build: nothing of it may be shown.
  if (!ELFW_FileLoaded || ELFW_GetCurrentFile() != m_build->File) {
    Clear();
    return;
  }
  CStatusBar* bar = CStatusBar::GetInstance();
  // A cancel in the status bar is taken to mean this build only while its own progress is
  // displayed.
  if (m_buildProgress.IsShown() && bar->WasCanceled()) {
    CancelOperation();
    return;
  }
  BuildSome(m_buildSlice);
  if (!IsBuildDone()) {
    const U64 rows = CallGraph_RowCount;
    // The three stages count as equal parts: with 1000 rows, the edge stage at row 250 reports
    // 1250 of 3000.
    m_buildProgress.Show(QStringLiteral("Building call graph..."), m_build->Stage * rows + m_build->Next,
                         3 * rows);
    return;
  }
  EndBuild();
}

// Hands the finished tree to the model. The order matters: the nodes are taken out first, because
// dropping the build deletes those still in it, and the build is gone before RestoreState runs,
// which would otherwise put itself off again.
void CCallGraphWindow::EndBuild() {
  QList<CCallGraphNode*> roots;
  roots.swap(m_build->Roots);
  DropBuild();
  m_dataModel->SetRoots(roots);
  m_buildProgress.End();
  if (m_restoreAfterBuild) {
    m_restoreAfterBuild = false;
    RestoreState(m_restoreFlags);
  }
  emit ContentChanged();
}

// Completes a running build at once instead of over timer slices; each pass of the loop finishes
// one stage.
void CCallGraphWindow::FinishBuild() {
  if (!m_build) return;
  while (!IsBuildDone()) BuildSome(CallGraph_RowCount);
  EndBuild();
}

// Makes the tree complete for a caller that can't wait, even if the window is hidden: m_buildNow
// lets Init get past its visibility test.
void CCallGraphWindow::EnsureBuilt() {
  m_buildNow = true;
  RunPendingReinit();
  if (m_initDeferred) Init();
  FinishBuild();
  m_buildNow = false;
}

// Stops the timer and deletes the build with the nodes it still owns. Calling it with no build
// running is allowed.
void CCallGraphWindow::DropBuild() {
  if (m_buildTimer) m_buildTimer->stop();
  delete m_build;
  m_build = nullptr;
}

bool CCallGraphWindow::IsEscapeKeyOpActive() {
  return m_build != nullptr || CModelViewWindow::IsEscapeKeyOpActive();
}

// Cancels a running build, or else leaves the matter to the base class. Nothing marks the build as
// deferred, so the tree stays empty until the next Init.
void CCallGraphWindow::CancelOperation() {
  if (!m_build) {
    CModelViewWindow::CancelOperation();
    return;
  }
  DropBuild();
  m_restoreAfterBuild = false;
  // The tree goes before the engine table that its children are read from.
  m_dataModel->Clear();
  CallGraph_Clear();
  m_buildProgress.End();
  CStatusBar::GetInstance()->SetStatusMessage(QStringLiteral("Call graph canceled"));
  emit ContentChanged();
}

void CCallGraphWindow::OnVisibilityChanged(bool visible) {
  // Shown now: a deferred or pending build starts, whatever the region the window has on screen yet.
  m_buildNow = visible;
  CModelViewWindow::OnVisibilityChanged(visible);
  // Checked after the base class has run: had Init been called there, it would have reset the
  // flag, and the build would not start twice.
  if (visible && m_initDeferred) Init();
  m_buildNow = false;
}

// Also forgets a deferred build and a pending restore, so showing the window later doesn't bring
// the old state back. The engine's table is kept until the next Init clears it.
void CCallGraphWindow::Clear() {
  DropBuild();
  m_restoreAfterBuild = false;
  m_initDeferred = false;
  m_buildProgress.End();
  m_dataModel->Clear();
  emit ContentChanged();
}

// Also true while a build runs, since the model gets its roots only at the end.
bool CCallGraphWindow::IsEmpty() { return m_dataModel->GetRoots().isEmpty(); }

QString CCallGraphWindow::GetEmptyWindowText(DEBUG_STATES) { return QStringLiteral("no symbols"); }

void CCallGraphWindow::OnInstCacheUpdated() {
  if (!ELFW_FileLoaded) return;
  // Hidden, the graph is rebuilt when it is shown next: the calls are found only in decoded code.
  if (!IsVisible()) {
    // A re-init that is already pending is left as it is.
    if (m_pendingReinit == 0) m_pendingReinit = 3;
    return;
  }
  // The state is saved before Init deletes the nodes. Init only starts the build, so RestoreState
  // merely notes the request, and EndBuild carries it out.
  BackupState();
  Init();
  RestoreState();
}

void CCallGraphWindow::SetPreference(int id, I64 value) {
  if (id == PREF_CG_GROUP_BY_ROOT_FUNCS && (value != 0) != m_groupByRoots) {
    if (IsVisible()) Init();
    m_groupByRoots = value != 0;
  }
  // Names are made when they are displayed, so a change in how they look can upset the order of
  // the rows.
  if (id == PREF_PREFIX_FUNC_CLASS_NAMES && m_header && m_treeView)
    Util_SortView(m_treeView, m_header->sortIndicatorSection(), -1);
  CModelViewWindow::SetPreference(id, value);
}

// ---- expansion state

void CCallGraphWindow::OnItemExpanded(QModelIndex index) {
  CCallGraphNode* node = CCallGraphDataModel::NodeOf(MapToSourceIndex(index));
  if (node && !node->Children.isEmpty()) {
    CCallGraphNode* top = node;
    while (top->Parent) top = top->Parent;
    // The engine's figures are refreshed from the top of this branch before new nodes copy them.
    CallGraph_UpdateMaxDepth(top->EngineRow());
    node->Expanded = true;
    // The children are present already; this loads the level below them, so that each child can
    // show whether it expands.
    for (CCallGraphNode* child : node->Children) m_dataModel->LoadChildrenNotified(child);
  }
  CModelViewWindow::OnItemExpanded(index);
}

// Records each expanded node as the list of engine rows from its root down, parents before
// children: root 4 with its child 9 expanded gives {4} and {4, 9}. Rows follow the sorted symbol
// table, so they still fit after a rebuild of the same file, while node pointers don't. A
// collapsed node ends the descent, so expansion hidden below it is not saved.
void CCallGraphWindow::SaveExpanded(const QModelIndex& parent, int depth) {
  if (depth >= kSavedPathDepth) return;
  for (int r = 0; r < m_dataModel->rowCount(parent); ++r) {
    const QModelIndex index = m_dataModel->index(r, 0, parent);
    if (index.data(ROLE_EXPANDED).toInt() != 1) continue;
    QList<I32> path;
    for (const CCallGraphNode* n = CCallGraphDataModel::NodeOf(index); n; n = n->Parent)
      path.prepend(n->EngineRow());
    m_savedPaths.append(path);
    SaveExpanded(index, depth + 1);
  }
}

void CCallGraphWindow::BackupState() {
  // An empty tree has nothing to save, and paths saved earlier are kept. This matters when a
  // second rebuild starts before the first has finished.
  if (IsEmpty()) return;
  m_savedPaths.clear();
  SaveExpanded(QModelIndex(), 0);
  CModelViewWindow::BackupState();
}

void CCallGraphWindow::RestoreState(VIEW_STATE_ELEM_FLAGS flags) {
  // The tree of a build in slices is there only at its end.
  if (m_build) {
    // Only the flags of the latest request are kept for EndBuild.
    m_restoreAfterBuild = true;
    m_restoreFlags = flags;
    return;
  }
  for (const QList<I32>& path : m_savedPaths) ExpandPath(path, false);
  CModelViewWindow::RestoreState(flags | VIEW_STATE_ELEM_EXPANSION);
}

// Opens the tree along a path of engine rows in two passes: the first loads the nodes it needs,
// the second expands them in the view. With makeCurrent, the last node is selected and centred
// instead of expanded. A path whose root is not in the tree does nothing.
void CCallGraphWindow::ExpandPath(const QList<I32>& path, bool makeCurrent) {
  if (path.isEmpty()) return;
  CCallGraphNode* node = nullptr;
  for (CCallGraphNode* root : m_dataModel->GetRoots())
    if (root->EngineRow() == path[0]) {
      node = root;
      break;
    }
  if (!node) return;
  CallGraph_UpdateMaxDepth(path[0]);
  for (int i = 1; i < path.size() && node; ++i) {
    node->Expanded = true;
    for (CCallGraphNode* child : node->Children) m_dataModel->LoadChildrenNotified(child);
    CCallGraphNode* next = nullptr;
    // Without grouping, several children can have the same row; the first is taken.
    for (CCallGraphNode* child : node->Children)
      if (child->EngineRow() == path[i]) {
        next = child;
        break;
      }
    node = next;
  }
  if (!m_treeView) return;
  QModelIndex parent;
  for (int i = 0; i < path.size(); ++i) {
    QModelIndex found;
    for (int r = 0; r < m_dataModel->rowCount(parent) && !found.isValid(); ++r) {
      const QModelIndex candidate = m_dataModel->index(r, 0, parent);
      if (CCallGraphDataModel::NodeOf(candidate)->EngineRow() == path[i]) found = candidate;
    }
    // The rest of the path is given up when a step is missing, but what was expanded so far stays
    // open.
    if (!found.isValid()) return;
    const QModelIndex viewIndex = MapFromSourceIndex(found);
    const bool last = i + 1 == path.size();
    if (!last || !makeCurrent) {
      bool allow = true;
      // Gives listeners the chance to refuse the expansion before it is made.
      emit m_treeView->AboutToExpand(viewIndex, allow);
      if (allow) {
        // Keeps the role that SaveExpanded reads in step with the view.
        m_dataModel->setData(found, 1, ROLE_EXPANDED);
        m_treeView->expand(viewIndex);
      }
    }
    if (last && makeCurrent) {
      m_treeView->setCurrentIndex(viewIndex);
      m_treeView->scrollTo(viewIndex, QAbstractItemView::PositionAtCenter);
    }
    parent = found;
  }
}

// Finds a way from a top-level function to the one the text names, as engine rows that start at
// the root. The text is evaluated as an expression; its address is used, or its value if it has
// none. Roots are tried in order and the first that reaches the target wins. An empty list means a
// bad expression, no function there or no path, and also a tree that isn't built yet.
QList<I32> CCallGraphWindow::FindPathToFunction(const QString& text) {
  CExpression expr;
  if (expr.Parse(text) != 0 || expr.Evaluate(CSrcLoc()) < 0) return {};
  const CSymbol& sym = expr.GetResultSymbol();
  U64 address = sym.GetAddress();
  if (address == ~0ull) {
    bool ok = false;
    address = sym.GetUIntValue(&ok, true);
    if (!ok) return {};
  }
  // The symbol table holds addresses as linked, so a relocated one is converted back before the
  // search.
  if (ELF_GetRelocRangeCount() != 0) address = ELF_UnrelocateAddr(address, 0);
  const I32 symbol = CallGraph_File ? ELF_FindElfSymbolByAddr(CallGraph_File, address, false) : -1;
  const I32 target = symbol < 0 ? -1 : CallGraph_GetRowOfSymbol(static_cast<U32>(symbol));
  if (target < 0) return {};
  for (CCallGraphNode* root : m_dataModel->GetRoots()) {
    const I32 row = root->EngineRow();
    if (row < 0) continue;
    if (row == target) return {row};
    U64* callees = nullptr;
    const U32 count = CallGraph_GetCallees(row, &callees);
    for (U32 i = 0; i < count; ++i) {
      // Larger values can't be a row number, as for an unknown callee.
      const I32 callee = callees[i] > 0x7FFFFFFFull ? -1 : static_cast<I32>(callees[i]);
      // A function that calls itself leads nowhere new.
      if (callee < 0 || callee == row) continue;
      // Room for 64 rows, above the depth limit of 30 that Init gives the engine.
      std::vector<I32> path(64, -1);
      U64 steps = 0;
      const U32 found = CallGraph_FindPath(callee, target, 0, &steps, path.data());
      if (found == 0) continue;
      QList<I32> out{row};
      for (U32 k = 0; k < found; ++k) out.append(path[k]);
      // The callee array belongs to this method and has to be freed both here and after the loop.
      std::free(callees);
      return out;
    }
    std::free(callees);
  }
  return {};
}

// ---- actions

CCallGraphNode* CCallGraphWindow::CurrentNode() const {
  if (!m_treeView) return nullptr;
  return CCallGraphDataModel::NodeOf(
      const_cast<CCallGraphWindow*>(this)->MapToSourceIndex(m_treeView->currentIndex()));
}

// Goes to the source if the function's line is known, else to the disassembly by name.
void CCallGraphWindow::OnActionShowImplementationTriggered() {
  const CCallGraphNode* node = CurrentNode();
  if (!node) return;
  if (node->FunctionLoc.IsValid())
    CmdTable_ExecuteCommand(CommandId("Show.Source"), node->FunctionLoc.ToNumericString());
  else
    CmdTable_ExecuteCommand(CommandId("Show.Disassembly"),
                            ELFW_GetQualifiedSymbolName(node->Function, false));
}

// Uses the first call site only, so for a grouped node the later sites are not reached from here.
void CCallGraphWindow::OnActionShowCallSiteTriggered() {
  const CCallGraphNode* node = CurrentNode();
  if (!node) return;
  if (!node->CallSiteLocs.isEmpty() && node->CallSiteLocs.first().IsValid())
    CmdTable_ExecuteCommand(CommandId("Show.Source"), node->CallSiteLocs.first().ToNumericString());
  else if (!node->CallSites.isEmpty())
    CmdTable_ExecuteCommand(CommandId("Show.Disassembly"),
                            Util_FormatHex(node->CallSites.first(), 0, true, false, false));
}

// Joins the path from the root to the current node with the engine's worst stack path below it,
// then opens the whole and selects its deepest row. A node without an engine row, such as a
// recursion marker, has no such path.
void CCallGraphWindow::OnActionShowStackUsagePathTriggered() {
  const CCallGraphNode* node = CurrentNode();
  if (!node || node->EngineRow() < 0) return;
  QList<I32> path;
  for (const CCallGraphNode* n = node; n; n = n->Parent) path.prepend(n->EngineRow());
  std::vector<I32> worst(64, -1);
  U64 steps = 0;
  const U32 count = CallGraph_FindWorstStackPath(node->EngineRow(), 0, &steps, worst.data());
  for (U32 i = 0; i < count; ++i) path.append(worst[i]);
  ExpandPath(path, true);
}

void CCallGraphWindow::OnActionGroupCalleesTriggered() {
  if (QAction* a = GetFormAction("actionCallGraphGroupCallees")) g_groupCallees = a->isChecked();
  if (!IsVisible()) return;
  // Grouping takes effect when children are made, so the tree is built anew and its expansion
  // carried over.
  BackupState();
  Init();
  RestoreState();
}

void CCallGraphWindow::OnActionViewModeTriggered() {
  QAction* a = GetFormAction("actionCallGraphGroupByRootFuncs");
  // Changes the preference and not the tree; SetPreference is where a new value starts a rebuild.
  App_EditPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, a && a->isChecked() ? 1 : 0, false, false);
}

void CCallGraphWindow::UpdateActions() {
  const CCallGraphNode* node = CurrentNode();
  QAction* site = GetFormAction("actionCallGraphShowCallSite");
  QAction* impl = GetFormAction("actionCallGraphShowImpl");
  const bool hasSites = node && !node->CallSites.isEmpty();
  // An action bound to a command is switched through the command table, any other one directly.
  if (const int id = CmdTable_GetIdByAction(site); id >= 0)
    CmdTable_SetCommandEnabled(id, hasSites);
  else
    site->setEnabled(hasSites);
  site->setVisible(true);
  impl->setVisible(true);
  const bool siteLoc = hasSites && !node->CallSiteLocs.isEmpty() && node->CallSiteLocs.first().IsValid();
  const bool implLoc = node && node->FunctionLoc.IsValid();
  // The icons tell where the action will lead: the C document for source, the block for
  // disassembly.
  site->setIcon(Util_GetIcon(siteLoc ? QStringLiteral("document-attribute-c.png")
                                     : QStringLiteral("document-block.png")));
  impl->setIcon(Util_GetIcon(implLoc ? QStringLiteral("document-attribute-c.png")
                                     : QStringLiteral("document-block.png")));
  // Takes the check mark from the preference, which can also change outside this menu.
  GetFormAction("actionCallGraphGroupByRootFuncs")
      ->setChecked(App_GetSysVarValue(PREF_CG_GROUP_BY_ROOT_FUNCS, 1) == 1);
  CModelViewWindow::UpdateActions();
}

void CCallGraphWindow::OnMouseButtonPressed(QMouseEvent* event) {
  OnViewMousePressed(event);
  UpdateActions();
}

// Tells listeners which code was clicked: the source line if there is one, else the instruction. A
// start of 0 counts as no address, like ~0, and is sent as ~0.
void CCallGraphWindow::OnItemClicked(QModelIndex index) {
  const CCallGraphNode* node = CCallGraphDataModel::NodeOf(index);
  if (node) {
    const U64 a = node->Start;
    if (a == 0 || a == ~0ull) {
      emit InstSelected(~0ull);
    } else {
      const CSrcLoc loc = ELFW_GetSrcLocAt(a);
      if (loc.IsValid())
        emit SrcLocSelected(loc, 0);
      else
        emit InstSelected(a);
    }
  }
  UpdateActions();
}

void CCallGraphWindow::OnItemActivated(QModelIndex) { OnActionShowImplementationTriggered(); }

void CCallGraphWindow::OnContextMenuRequested(QPoint pos) {
  // Brings enabled states, icons and check marks up to date before the menu shows them.
  UpdateActions();
  auto menu = std::make_unique<QMenu>(this);
  // These actions are not the window's own, so they are looked up in the command table and left
  // out if missing.
  for (const char* name : {"actionBPSet", "actionBPClear"})
    if (QAction* a = ActionByName(name)) menu->addAction(a);
  AddMenuSection(menu.get(), QString());
  for (const char* name :
       {"actionCallGraphShowCallSite", "actionCallGraphShowImpl", "actionCallGraphShowMaxPath"})
    menu->addAction(GetFormAction(name));
  menu->addSeparator();
  AddExpandActionsToMenu(menu.get());
  menu->addSeparator();
  menu->addAction(GetFormAction("actionCallGraphGroupByRootFuncs"));
  menu->addAction(GetFormAction("actionCallGraphGroupCallees"));
  AddHeaderActionsToMenu(menu.get());
  if (!menu->isEmpty() && m_treeView)
    CPopupMenu::ExecAt(menu.get(), m_treeView->viewport()->mapToGlobal(pos));
}
