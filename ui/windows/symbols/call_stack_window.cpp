/*
 * Shows the call stack as a flat list: one row per frame, row 0 the innermost, plus a closing row
 * with the text that ends the walk. The frames live in the shared CCallStack; the model keeps only
 * icons, parameter texts and a summary of the last walk, so a source row number is also a frame
 * number. Unwind() asks for the first frame, each queued UnwindNextFrameDone leads
 * OnCallFrameUnwinded to ask for the next or to finish, and OnCallStackUnwinded then redraws as
 * much as the new walk requires. Halt, step, reset and snapshot handlers start a walk even when
 * the window is closed. Preferences feed the parameter texts and the sort order.
 */
#include "ui/windows/symbols/call_stack_window.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <cstring>
#include <memory>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "core/unwind_rules.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/plugins/rtos_window.h"
#include "ui/windows/symbols/locals_window.h"

namespace {

// Set by the constructor and cleared by the destructor; GetInstance() makes the window when this
// is null.
CCallStackWindow* g_instance = nullptr;

// These values index both kIconNames and the model's m_icons, so the order here and in the name
// table must stay the same. ReloadIcons() loops over exactly five entries.
enum { ICON_PC, ICON_PC_YELLOW, ICON_BP_GREEN, ICON_BP_YELLOW, ICON_BP_SMALL };
const char* const kIconNames[] = {"arrow-pc.png", "arrow-pc-yellow.png", "breakpoint-arrow-green.png",
                                  "breakpoint-arrow-yellow.png", "breakpoint-small.png"};

bool Pref(int id) { return App_GetSysVarValue(id, 0) != 0; }

// Two digits per byte of the core's addresses; the display form grouped as the preference asks.
QString AddrText(U64 value, bool exportForm) {
  const int digits = static_cast<int>(ELFW_GetCoreAddrSize() * 2);
  // Digit grouping is for display only. The export form stays ungrouped because it is also the
  // text handed to commands as an address argument.
  return Util_FormatHex(value, digits, exportForm, !exportForm && Util_IsHexGroupingEnabled(), true);
}

// Blank-padded to the digit count of the largest value: 1 below 10, 2 below 100, 3 below 1000, else 4.
int PadWidth(U32 largest) { return largest < 10 ? 1 : largest < 100 ? 2 : largest < 1000 ? 3 : 4; }

// The source file a symbol belongs to: its defining file, else its compilation unit's.
QString SymbolFilePath(ELF_SYM_HANDLE handle) {
  if (handle == 0) return QString();
  const CSrcLoc def = ELFW_GetSymbolDefLoc(handle);
  if (def.IsValid()) return ELFW_GetSrcFilePath(def.FileNo);
  // Without a valid definition location the raw name of the symbol's unit serves as the path; the
  // result is empty when that is missing too.
  const char* unit = ELF_GetSymbolRawName(ELF_GetSymbolUnit(handle));
  return unit ? QString::fromUtf8(unit) : QString();
}

// A parameter's value read in its own frame: the collection reads every frame's parameters in the
// selected frame, whose registers and frame base are not those of an outer frame.
void ReadInFrame(CSymbol* param, const CCallFrame& frame) {
  const U64 size = param->GetSize();
  // A constant needs no read, and a value over 8 bytes does not fit the buffer below; both keep
  // what the collection gave them.
  if (param->IsConstant() || size == 0 || size > 8) return;
  const ELF_SYM_LOC loc = param->EvaluateLocationInFrame(frame);
  // Once evaluated in its frame, the location must no longer depend on one. If it still does,
  // reading it would go through the selected frame's registers, so the parameter is left as it is.
  if (loc.count == 0 || !ELF_IsSymLocFrameIndependent(loc)) return;
  U8 buffer[8] = {};
  const int rc = CDeviceDataManager::GetInstance()->ReadSymData(loc, static_cast<U32>(size), nullptr, buffer);
  // A failed read keeps the old value only while a target is connected. Without one the buffer is
  // taken whatever the return code, with zeros where nothing was filled in.
  if (rc != 0 && CDevice::GetInstance()->IsConnected()) return;
  param->UpdateValue(QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size)));
}

int CommandId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// Searches the command table in id order, ignoring case, and returns the first match or -1, which
// ActionOf() turns into a null action.
int CommandIdByAction(const char* actionName) {
  const QString name = QString::fromLatin1(actionName);
  for (int id = 0; id < static_cast<int>(CMD_COUNT); ++id)
    if (CmdTable_GetEntry(id).ActionName.compare(name, Qt::CaseInsensitive) == 0) return id;
  return -1;
}

// A negative id gives nullptr, so callers can chain the lookup and test just the pointer.
QAction* ActionOf(int id) { return id >= 0 ? CmdTable_GetAction(id) : nullptr; }

// The file a frame's code is shown in: the call site of the next inner frame's inlined instance, else the
// file of the PC's line.
CSrcLoc FrameSourceLoc(int row) {
  CCallStack* stack = CCallStack::GetInstance();
  const CCallFrame& frame = stack->GetFrame(row);
  // When frame row - 1 is an inlined function, its call site is the place this frame is executing,
  // so it comes before the line of the PC. Row 0 has no inner frame and goes straight to its PC.
  if (row > 0) {
    const CSrcLoc site = ELFW_GetInlineCallSiteLoc(stack->GetFrame(row - 1).Function);
    if (site.IsValid()) return site;
  }
  if (frame.PCStatus == FRAME_STATUS_VALID) return ELFW_GetSrcLocAt(frame.PC);
  return CSrcLoc();
}

}  // namespace

// ---- model ----------------------------------------------------------------------------------------------

CCallStackDataModel::CCallStackDataModel(QObject* view) : CTableModel(view) {
  setObjectName(QStringLiteral("CallStackDataModel"));
  ReloadIcons();
}

// Runs from the constructor and again on each SetColor(), so the cached pixmaps follow the theme.
void CCallStackDataModel::ReloadIcons() {
  for (int i = 0; i < 5; ++i) m_icons[i] = Util_GetPixmap(QString::fromLatin1(kIconNames[i]));
}

int CCallStackDataModel::FrameCount() const { return CCallStack::GetInstance()->GetFrameCount(); }

int CCallStackDataModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const int n = FrameCount();
  // The extra row is the closing one: 3 frames give 4 rows, with row 3 holding the end text. With
  // no frames there is no closing row either.
  return n > 0 ? n + 1 : 0;
}

int CCallStackDataModel::columnCount(const QModelIndex&) const { return COL_COUNT; }

// Only the invisible root reports children, which keeps the tree view flat; it does so even while
// the list is empty.
bool CCallStackDataModel::hasChildren(const QModelIndex& parent) const { return !parent.isValid(); }

QModelIndex CCallStackDataModel::index(int row, int column, const QModelIndex& parent) const {
  // The row is not checked against rowCount() here; data() makes that check and answers an index
  // past the end with an empty value.
  if (parent.isValid() || row < 0 || column < 0 || column >= COL_COUNT) return QModelIndex();
  return createIndex(row, column, static_cast<quintptr>(row));
}

QModelIndex CCallStackDataModel::parent(const QModelIndex&) const { return QModelIndex(); }

// Empties the shared CCallStack too, not just this model, and does it inside the reset so that the
// view does not read rows while they vanish. With the remembered count back at 0, the next walk
// that finds frames takes the full reset in OnCallStackUnwinded().
void CCallStackDataModel::Clear() {
  BeginResetModel();
  CCallStack::GetInstance()->Clear();
  m_paramTexts.clear();
  m_frameCount = 0;
  m_topFunction = 0;
  m_taskContext = 0;
  EndResetModel();
}

// Stores the summary of the new walk and tells whether the innermost function or the task differs
// from the last one. The frame count is stored but not part of the answer, so a caller that wants
// to compare it must read GetFrameCount() first.
bool CCallStackDataModel::Remember(I32 frames, U64 topFunction, I32 taskContext) {
  const bool changed = topFunction != m_topFunction || taskContext != m_taskContext;
  m_frameCount = frames;
  m_topFunction = topFunction;
  m_taskContext = taskContext;
  return changed;
}

// Builds the text between the parentheses of each function label, by frame number. With onlyTop
// just entry 0 is replaced and the outer frames keep their texts, which fits a walk where neither
// the frame count nor the top function changed.
void CCallStackDataModel::UpdateParamTexts(bool onlyTop) {
  if (!onlyTop) m_paramTexts.clear();
  const bool names = Pref(PREF_CALLSTACK_SHOW_PARAM_NAMES);
  const bool values = Pref(PREF_CALLSTACK_SHOW_PARAM_VALUES);
  const bool types = Pref(PREF_CALLSTACK_SHOW_PARAM_TYPES);
  // With the three options off a full update leaves the list empty, and FunctionLabel() then shows
  // the bare function name.
  if (!names && !values && !types) return;
  const int n = FrameCount();
  for (int i = 0; i < n; ++i) {
    // The collected symbols belong to this loop pass and are freed by qDeleteAll() once their text
    // is built.
    QList<CSymbol*> params;
    CLocalsWindow::GetInstance();
    const int r = CLocalsWindow::CollectParameters(i, params);
    if (i != CCallStack::GetInstance()->GetSelectedIndex())
      for (CSymbol* p : params) ReadInFrame(p, CCallStack::GetInstance()->GetFrame(i));
    QString t;
    // The separators depend on which parts are on. For an int x of 5, all three give "int x=5",
    // types and values give "int 5", names and values give "x=5". A comma goes in front of each
    // further parameter.
    for (const CSymbol* p : params) {
      if (!t.isEmpty()) t += QStringLiteral(", ");
      if (types) t += p->GetTypeText();
      if (names) {
        if (!t.isEmpty() && types) t += u' ';
        t += p->GetName();
      }
      if (values) {
        if (names)
          t += u'=';
        else if (types)
          t += u' ';
        t += p->FormatValue(0, true, false, false, true);
      }
    }
    qDeleteAll(params);
    // The two special results replace whatever was built: a negative one becomes "?", which
    // FunctionLabel() turns into empty parentheses, and 0 becomes "void".
    if (r < 0) t = QStringLiteral("?");
    if (r == 0) t = QStringLiteral("void");
    if (onlyTop) {
      // The list can still be empty here, for instance when the options were off at the last full
      // update, so entry 0 may have to be created.
      if (m_paramTexts.isEmpty())
        m_paramTexts.append(t);
      else
        m_paramTexts[0] = t;
      break;
    }
    m_paramTexts.append(t);
  }
  NotifyDataChanged(QModelIndex(), QModelIndex());
}

// For a function main, the text "void" gives "main (void)", "?" gives "main()" and an empty or
// missing text gives "main". A plugin's frame shows its own label without parameters.
QString CCallStackDataModel::FunctionLabel(int row) const {
  const CCallFrame& frame = CCallStack::GetInstance()->GetFrame(row);
  const QString label = frame.GetFunctionText();
  if (frame.PluginFrame) return label;
  const QString t = row < m_paramTexts.size() ? m_paramTexts.at(row) : QString();
  if (t == u"?") return label + QStringLiteral("()");
  if (!t.isEmpty()) return label + QStringLiteral(" (") + t + u')';
  return label;
}

QString CCallStackDataModel::CellText(int row, int column, bool exportForm) const {
  CCallStack* stack = CCallStack::GetInstance();
  const int n = FrameCount();
  // The closing row has no frame behind it: only its function cell has text, so this test must
  // come before GetFrame().
  if (row >= n) return column == COL_FUNCTION ? stack->GetTopOfStackText() : QString();
  const CCallFrame& frame = stack->GetFrame(row);
  const QString na = QStringLiteral("N/A");
  switch (column) {
    case COL_FUNCTION:
      return FunctionLabel(row);
    case COL_FRAME: {
      if (frame.SPStatus != FRAME_STATUS_VALID) return na;
      // Sizes are padded to the width of the largest frame so that the "@" signs line up in the
      // value font. With a largest frame of 128, a frame of 16 becomes " 16 @ " and its stack
      // pointer.
      const QString size =
          QString::number(frame.FrameSize).rightJustified(PadWidth(stack->GetLargestFrameSize()), u' ');
      return size + QStringLiteral(" @ ") + AddrText(frame.SP, exportForm);
    }
    case COL_SOURCE: {
      // The line at the PC is the best answer; without one the cell falls back to the file of the
      // function's symbol, without a line.
      if (frame.PCStatus == FRAME_STATUS_VALID) {
        const CSrcLoc loc = ELFW_GetSrcLocAt(frame.PC);
        if (loc.IsValid()) return loc.ToDisplayString();
      }
      return SymbolFilePath(frame.Function);
    }
    case COL_PC:
      return frame.PCStatus == FRAME_STATUS_VALID ? AddrText(frame.PC, exportForm) : na;
    case COL_RETURN:
      return frame.GetText(exportForm ? 0 : 1);
    case COL_USED: {
      // Row 0's sum sets the pad width for the column. The width stops at 4, but rightJustified()
      // does not cut, so a longer number still shows in full.
      const U32 total = stack->SumFrameSizes(0);
      return QString::number(stack->SumFrameSizes(row)).rightJustified(PadWidth(total), u' ');
    }
    default:
      return QString();
  }
}

QVariant CCallStackDataModel::FrameIcon(int row) const {
  CCallStack* stack = CCallStack::GetInstance();
  const CCallFrame& frame = stack->GetFrame(row);
  QVariant icon;
  // Exists() is asked first, so that painting a row does not call GetInstance() while there is no
  // breakpoint window.
  if (CBreakpointWindow::Exists())
    icon = CBreakpointWindow::GetInstance()->GetBreakpointIcon(frame.GetFunctionAddr(), true);
  // An unselected frame shows just the breakpoint icon of its function, if there is one. The
  // selected frame gets an arrow instead: one pair of images for row 0, the yellow pair for an
  // outer frame, each with and without a breakpoint.
  if (row != stack->GetSelectedIndex()) return icon;
  const bool breakpoint = icon.isValid() && !icon.isNull();
  if (breakpoint) return m_icons[row == 0 ? ICON_BP_GREEN : ICON_BP_YELLOW];
  return m_icons[row == 0 ? ICON_PC : ICON_PC_YELLOW];
}

QVariant CCallStackDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const int row = index.row();
  const int column = index.column();
  // False for the closing row. The roles below that need a frame test it before they call
  // GetFrame() or sum sizes.
  const bool frameRow = row < FrameCount();
  CCallStack* stack = CCallStack::GetInstance();
  switch (role) {
    case Qt::DisplayRole:
      return CellText(row, column, false);
    case ROLE_EXPORT_TEXT:
      return CellText(row, column, true);
    case Qt::DecorationRole:
      return frameRow && column == COL_FUNCTION ? FrameIcon(row) : QVariant();
    case Qt::BackgroundRole:
      return GetBackgroundColor(index);
    case ROLE_SORT_VALUE:
      if (!frameRow) return QVariant();
      // Addresses and sums are handed out as numbers, so they sort by value and not by their
      // padded or "N/A" text.
      if (column == COL_PC) return QVariant::fromValue<qulonglong>(stack->GetFrame(row).PC);
      if (column == COL_RETURN) return QVariant::fromValue<qulonglong>(stack->GetFrame(row).ReturnAddr);
      if (column == COL_USED) return QVariant::fromValue<uint>(stack->SumFrameSizes(row));
      return QVariant();
    case ROLE_SORT_GROUP:
      // True for a frame, false for the closing row; the item delegate also uses it to tell the
      // two apart.
      return frameRow;
    case ROLE_TOTAL_VALUE:
      return frameRow && column == COL_USED ? QVariant::fromValue<uint>(stack->SumFrameSizes(row))
                                            : QVariant();
    case ROLE_TITLE_COLUMN:
      return 0;
    default:
      return CTableModel::data(index, role);
  }
}

QVariant CCallStackDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section >= 0 && section < COL_COUNT) {
    // Titles and flags are listed in the order of the column enum; a new column needs an entry in
    // both tables.
    static const char* const kTitles[COL_COUNT] = {"Function", "Stack Frame",    "Source",
                                                   "PC",       "Return Address", "Stack Used"};
    static const int kFlags[COL_COUNT] = {COLUMN_TEXT,
                                          COLUMN_TEXT | COLUMN_VALUE_FONT,
                                          COLUMN_TEXT,
                                          COLUMN_NUMERIC | COLUMN_HEX,
                                          COLUMN_TEXT | COLUMN_VALUE_FONT,
                                          COLUMN_NUMERIC | COLUMN_DEC};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) return kFlags[section];
  }
  return CTableModel::headerData(section, orientation, role);
}

// ---- delegate -------------------------------------------------------------------------------------------

void CCallStackItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // Frame rows are painted as usual; only the closing row takes the path below.
  if (index.data(ROLE_SORT_GROUP).toBool()) {
    CItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt = setOptions(index, option);
  const QVariant align = index.data(Qt::TextAlignmentRole);
  opt.displayAlignment = align.isValid() ? Qt::Alignment(align.toInt()) : (Qt::AlignLeft | Qt::AlignVCenter);
  // There is no test of the column, so whichever cell of the closing row is repainted draws the
  // same text at the same place, from x = 4 across the viewport. A partial repaint therefore
  // restores its part of the text.
  const int width = m_view ? m_view->viewport()->width() : option.rect.right();
  // The end text of the walk runs across every column of its row, unclipped by the column borders.
  const QRect rect(4, option.rect.top(), width - 4, option.rect.height());
  // The painter is shared with the cells that follow, so the clipping switched off here has to be
  // restored.
  painter->save();
  painter->setClipping(false);
  drawDisplay(painter, opt, rect, index.data(Qt::DisplayRole).toString());
  painter->restore();
}

// ---- window ---------------------------------------------------------------------------------------------

CCallStackWindow::CCallStackWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Call Stack")) {
  if (!g_instance) g_instance = this;
  auto* view = new CTreeView(this, false);
  view->setItemDelegate(new CCallStackItemDelegate(view));
  view->setUniformRowHeights(false);
  SetTreeView(view, true);
  m_dataModel = new CCallStackDataModel(view);
  SetDataModel(m_dataModel, nullptr);

  setWindowTitle(QStringLiteral("Call Stack"));
  resize(315, 245);
  setFocusPolicy(Qt::StrongFocus);
  setWindowIcon(Util_GetIcon(QStringLiteral("edit-vertical-alignment.png")));
  m_actionNames = MakeAction("actionCallstackShowParamNames", QStringLiteral("Parameter &Names"),
                             QStringLiteral("Show Parameter Names"));
  m_actionValues = MakeAction("actionCallstackShowParamValues", QStringLiteral("Parameter &Values"),
                              QStringLiteral("Show Parameter Values"));
  m_actionTypes = MakeAction("actionCallstackShowParamTypes", QStringLiteral("Parameter &Types"),
                             QStringLiteral("Show Parameter Types"));
  m_actionOnTop =
      MakeAction("actionCallstackCurrFrameOnTop", QStringLiteral("Current Fra&me on Top"), QString());
  CmdTable_RegisterActions(this);
  setContextMenuPolicy(Qt::CustomContextMenu);
  view->setContextMenuPolicy(Qt::CustomContextMenu);

  CCallStack* stack = CCallStack::GetInstance();
  // Queued: a frame's reads may answer inside the request, and the next frame must not nest in it.
  connect(stack, &CCallStack::UnwindNextFrameDone, this, &CCallStackWindow::OnCallFrameUnwinded,
          Qt::QueuedConnection);
  connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &CCallStackWindow::OnVertScrollBarRangeChanged);
  connect(m_actionOnTop, &QAction::triggered, this, &CCallStackWindow::OnActionCurrFrameOnTopTriggered);
  connect(m_actionNames, &QAction::triggered, this, &CCallStackWindow::OnFuncParamNamesToggled);
  connect(m_actionValues, &QAction::triggered, this, &CCallStackWindow::OnFuncParamValuesToggled);
  connect(m_actionTypes, &QAction::triggered, this, &CCallStackWindow::OnFuncParamTypesToggled);
  // The signal gives a position in the view's coordinates, while OnContextMenuRequested() maps
  // from the viewport, which differs by the height of the header.
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](QPoint pos) { OnContextMenuRequested(view->viewport()->mapFrom(view, pos)); });

  SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
  // Hiding the window keeps the rows; a disconnect clears them, as OnDeviceDisconnectDone() checks
  // the next flag.
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
  // This also empties the shared CCallStack, so frames walked before the window was created are
  // dropped.
  m_dataModel->Clear();
  emit CallStackChanged();
  emit ContentChanged();
}

CCallStackWindow::~CCallStackWindow() {
  Unwind_ClearRuleCache();
  if (g_instance == this) g_instance = nullptr;
}

CCallStackWindow* CCallStackWindow::GetInstance(QWidget* parent) {
  // The constructor stores itself in g_instance, so the result of new is not kept here. The parent
  // counts only in the call that creates the window.
  if (!g_instance) new CCallStackWindow(parent);
  return g_instance;
}

QAction* CCallStackWindow::MakeAction(const char* name, const QString& text, const QString& tip) {
  auto* action = new QAction(this);
  action->setObjectName(QString::fromLatin1(name));
  action->setText(text);
  if (!tip.isEmpty()) action->setToolTip(tip);
  action->setCheckable(true);
  // The shortcut works while the focus is in the widget the action was added to or in one of its
  // children; OnGuiInitComplete() adds the actions to both window and view.
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  return action;
}

// ---- unwinding

void CCallStackWindow::Unwind() {
  // Only a halted target has a stack to walk; without a target, a loaded snapshot's registers and memory.
  const CDevice* device = CDevice::GetInstance();
  // Connected, the halted flag decides. Disconnected, a cached PC of all ones means there is no
  // snapshot to walk. Returning here leaves both walk flags as they were, which the device
  // handlers rely on.
  if (device->IsConnected() ? !device->IsHaltedFlag() : device->GetCachedPC() == ~0ull) return;
  CCallStack* stack = CCallStack::GetInstance();
  // Both flags are set before the first request, since reads may answer inside it. m_walking lets
  // the queued steps go on until OnCallStackUnwinded(); m_walkStarted tells a device handler that
  // its base handler has already begun a walk.
  m_walking = true;
  m_walkStarted = true;
  stack->PrepareUnwind();
  stack->UnwindNextFrame();
}

void CCallStackWindow::OnCallFrameUnwinded() {
  CCallStack* stack = CCallStack::GetInstance();
  // The signal is queued, so one can still arrive after its walk has ended or when no further
  // frame is wanted; it must not start another step.
  if (!m_walking || !stack->IsNextFrameDue()) return;
  // A closed window takes the other branch at the first signal, which ends the walk after the
  // innermost frame. Export() sets m_walkAll to get past that.
  if (IsEnabled() && (IsOpen() || m_walkAll))
    stack->UnwindNextFrame();
  else
    stack->FinishUnwind();
}

void CCallStackWindow::Update(U64, U8) { Unwind(); }

// Closed, the window has walked the innermost frame only; what it exports is what it shows open: every
// frame, walked now.
bool CCallStackWindow::Export(QString path, QString& error) {
  if (!IsOpen()) {
    // The rollback restores m_walkAll when the block is left, so later walks of a closed window
    // stop at one frame again. The walk moves on by queued signals, so it makes progress only
    // while the wait lets events run. If Unwind() had nothing to walk and none was running, the
    // wait ends at once.
    const QScopedValueRollback<bool> all(m_walkAll, true);
    Unwind();
    // A hang guard only: each frame is a few reads of the halted target or the loaded snapshot.
    Wait_Until([this] { return m_walking ? 0 : 1; }, 120000, true);
  }
  return CModelViewWindow::Export(path, error);
}

void CCallStackWindow::OnCallStackUnwinded() {
  // Cleared first: signals still in the queue are then ignored, and a waiting Export() can go on.
  m_walking = false;
  CCallStack* stack = CCallStack::GetInstance();
  // A completed walk already has frame 0 selected; announcing it again would make every window re-read.
  if (m_dataModel->rowCount() > 0) UpdateActions();
  ClearCurrentItem();
  const I32 n = stack->GetFrameCount();
  const U64 top = stack->GetFrame(0).Function;
  // The previous count has to be read before Remember() overwrites it two lines down.
  const I32 frames = m_dataModel->GetFrameCount();
  // An activated RTOS task is a context of its own: switching tasks redraws the list.
  const bool changed = m_dataModel->Remember(n, top, static_cast<I32>(CRTOSWindow::GetActiveTaskId()));
  // Three degrees of redraw. A different count, say 3 frames before and 4 now, resets the model.
  // The same count with another top function or task rebuilds the texts but keeps the rows.
  // Otherwise, as when stepping within one function, only the top frame's parameters are read
  // again, and CallStackChanged is not emitted.
  if (n != frames) {
    m_dataModel->Reset(true);
    // Done between the two halves of the reset, so the view finds the new texts when it first
    // reads the new rows.
    m_dataModel->UpdateParamTexts(false);
    m_dataModel->Reset(false);
    emit ContentChanged();
    emit CallStackChanged();
    // Layout 1 puts the innermost frame at the bottom, and the order is applied again to the new
    // rows.
    if (App_GetSysVarValue(PREF_CALLSTACK_LAYOUT, 0) == 1) ApplyLayoutSortOrder(false);
  } else if (changed) {
    m_dataModel->UpdateParamTexts(false);
    emit CallStackChanged();
    m_dataModel->NotifyDataChanged(QModelIndex(), QModelIndex());
  } else {
    m_dataModel->UpdateParamTexts(true);
    m_dataModel->NotifyDataChanged(QModelIndex(), QModelIndex());
  }
}

void CCallStackWindow::OnSysVarChanged(int id, I64 value) {
  // Another source of unwind information can give other frames for the same halt, so the stack is
  // walked again at once.
  if (id == VAR_CALLSTACK_UNWIND_INFO_SRC) Unwind();
  CModelViewWindow::OnSysVarChanged(id, value);
}

void CCallStackWindow::OnProgramFileOpened(QString path) {
  // Cached unwind rules belong to the program that was open. They go before the base handler runs,
  // so that a walk started from there cannot use them.
  Unwind_ClearRuleCache();
  CModelViewWindow::OnProgramFileOpened(path);
}

// ---- layout and options

void CCallStackWindow::ApplyLayoutSortOrder(bool ascending) {
  // Ascending means innermost frame first. A closed window skips the sort and gets it from
  // OnVisibilityChanged() when it is shown.
  if (!IsOpen() || !m_header || !m_proxy) return;
  m_proxy->sort(0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CCallStackWindow::OnVertScrollBarRangeChanged(int, int) {
  // The range changes as rows come and go; in layout 1 the innermost frame is at the bottom, and
  // this keeps it in view.
  if (App_GetSysVarValue(PREF_CALLSTACK_LAYOUT, 0) == 1 && m_treeView) m_treeView->scrollToBottom();
}

void CCallStackWindow::OnVisibilityChanged(bool visible) {
  CModelViewWindow::OnVisibilityChanged(visible);
  if (visible) ApplyLayoutSortOrder(App_GetSysVarValue(PREF_CALLSTACK_LAYOUT, 0) == 0);
}

void CCallStackWindow::SetPreference(int id, I64 value) {
  switch (id) {
    case PREF_CALLSTACK_LAYOUT:
      ApplyLayoutSortOrder(value == 0);
      break;
    case PREF_CALLSTACK_DEPTH_LIMIT:
      // The table needs room for at least one frame, so a limit of 0 or less counts as 1. The
      // register index is the highest one in use, hence the + 1: a maximum index of 15 makes 16
      // registers per frame.
      Core::ResetFrameRegTable(value > 0 ? static_cast<U32>(value) : 1,
                               Core::GetStaticInfo().MaxUnwindRegIndex + 1);
      break;
    case PREF_CALLSTACK_SHOW_PARAM_NAMES:
    case PREF_CALLSTACK_SHOW_PARAM_VALUES:
    case PREF_CALLSTACK_SHOW_PARAM_TYPES:
      m_dataModel->UpdateParamTexts(false);
      break;
    default:
      break;
  }
  // Runs for each id, also those handled above.
  CModelViewWindow::SetPreference(id, value);
}

// The toggle handlers only store the preference; the texts are rebuilt in SetPreference().
void CCallStackWindow::OnFuncParamNamesToggled() {
  App_EditPreference(PREF_CALLSTACK_SHOW_PARAM_NAMES, m_actionNames->isChecked() ? 1 : 0, false, false);
}

void CCallStackWindow::OnFuncParamValuesToggled() {
  App_EditPreference(PREF_CALLSTACK_SHOW_PARAM_VALUES, m_actionValues->isChecked() ? 1 : 0, false, false);
}

void CCallStackWindow::OnFuncParamTypesToggled() {
  App_EditPreference(PREF_CALLSTACK_SHOW_PARAM_TYPES, m_actionTypes->isChecked() ? 1 : 0, false, false);
}

void CCallStackWindow::OnActionCurrFrameOnTopTriggered() {
  // The sense is inverted: checked, with the current frame on top, is layout 0, and unchecked is
  // layout 1.
  App_EditPreference(PREF_CALLSTACK_LAYOUT, m_actionOnTop->isChecked() ? 0 : 1, false, false);
}

void CCallStackWindow::SetColor(int id, QColor& color) {
  m_dataModel->ReloadIcons();
  CModelViewWindow::SetColor(id, color);
}

// ---- state queries

void CCallStackWindow::Clear() {
  // The rows and the shared stack are gone before the signals go out, so a listener that reads
  // them finds the empty state.
  m_dataModel->Clear();
  emit CallStackChanged();
  emit ContentChanged();
}

// The closing row explains an empty walk; the empty-window frame is never shown.
bool CCallStackWindow::IsEmpty() { return m_dataModel == nullptr; }

bool CCallStackWindow::IsVisible() {
  QWidget* parent = parentWidget();
  // isHidden() is true only for a parent that was hidden explicitly, not for one that is merely
  // covered or inside a hidden ancestor. Without a parent the window counts as visible.
  return !parent || !parent->isHidden();
}

bool CCallStackWindow::IsFlat() { return true; }

QList<QAction*> CCallStackWindow::GetHeaderMenuActions() {
  QList<QAction*> actions = CModelViewWindow::GetHeaderMenuActions();
  actions.append(AddHeaderMenuSeparator());
  actions.append(GetForm()->actionWinExport);
  return actions;
}

// ---- selection

void CCallStackWindow::OnCallFrameSelected(int stackPos) { CCallStack::GetInstance()->SelectFrame(stackPos); }

void CCallStackWindow::OnCallFrameEvaluated(int stackPos, U32 count, U64* values, U8* statuses) {
  // Stores the registers of an outer frame in the core's frame table; frame 0 is left out here.
  if (values && statuses && stackPos > 0 && count > 0) {
    CORE_FRAME_REGS* cell = Core::GetFrameRegEntry(0, static_cast<U32>(stackPos));
    const U32 regs = Core::GetStaticInfo().MaxUnwindRegIndex + 1;
    // The loop ends at the smallest of three limits: the values delivered, the registers the core
    // unwinds and the size of the table entry. A missing entry skips it altogether.
    for (U32 i = 0; cell && i < count && i < regs && i < cell->RegCount; ++i) {
      U8* slot = cell->pValues + static_cast<size_t>(i) * cell->ValueWidth;
      // The slot is zeroed first because it may be wider than the 8-byte source value: a 16-byte
      // slot gets 8 bytes copied and 8 left at zero, a 4-byte slot takes just the first 4.
      std::memset(slot, 0, cell->ValueWidth);
      std::memcpy(slot, &values[i], cell->ValueWidth < 8 ? cell->ValueWidth : 8);
      if (cell->pStatus) cell->pStatus[i] = statuses[i];
    }
  }
  // The service announces an empty frame 0 ahead of every selection; only the selected frame moves the row.
  CCallStack* stack = CCallStack::GetInstance();
  if (m_treeView && stackPos >= 0 && stackPos < m_dataModel->rowCount() &&
      stack->GetSelectedIndex() == stackPos) {
    UpdateActions();
    // The arrow moves from one row to another, so the whole list is refreshed and not only the new
    // row.
    m_dataModel->NotifyDataChanged(QModelIndex(), QModelIndex());
    const QModelIndex current = m_treeView->currentIndex();
    // The current column is kept, so that only the row changes when the selection moves.
    const int column = current.isValid() ? MapToSourceIndex(current).column() : 0;
    const QModelIndex target = MapFromSourceIndex(m_dataModel->index(stackPos, column));
    // Setting the index only when it differs avoids needless current-item changes, which could
    // come back here as another selection.
    if (target.isValid() && target != current) m_treeView->setCurrentIndex(target);
  }
  ClearItemCaches();
}

void CCallStackWindow::OnItemClicked(QModelIndex index) {
  CCallStack* stack = CCallStack::GetInstance();
  if (index.isValid() && index.row() >= stack->GetFrameCount()) {
    // The closing row cannot be made current.
    const QModelIndex back =
        MapFromSourceIndex(m_dataModel->index(stack->GetSelectedIndex(), index.column()));
    if (back.isValid() && m_treeView) m_treeView->setCurrentIndex(back);
  } else if (index.isValid() && HasFocus()) {
    // A click goes to the function's own address, not to the frame's PC; activation is what goes
    // to the PC. Listeners get a source location when the address has one, else the address
    // itself.
    const U64 a = stack->GetFrame(index.row()).GetFunctionAddr();
    const CSrcLoc loc = ELFW_GetSrcLocAt(a);
    if (loc.IsValid())
      emit SrcLocSelected(loc, 0);
    else
      emit InstSelected(a);
  }
  UpdateActions();
}

void CCallStackWindow::OnItemActivated(QModelIndex viewIndex) {
  // Both kinds of index are accepted, since the row is used as a frame number below and a sorted
  // view row would name another frame.
  const QModelIndex index = viewIndex.model() == m_dataModel ? viewIndex : MapToSourceIndex(viewIndex);
  // Double click and Enter arrive as source indexes from the base; tests may hand in view indexes.
  CCallStack* stack = CCallStack::GetInstance();
  if (!index.isValid() || index.row() >= stack->GetFrameCount()) return;
  const int row = index.row();
  const auto pcText = [stack](int r) { return AddrText(stack->GetFrame(r).PC, true); };
  const QString p = pcText(row);
  const int showSource = CommandId("Show.Source");
  const int showDasm = CommandId("Show.Disassembly");
  const bool dasmOpen = CDisassemblyWindow::GetInstance()->IsOpen();
  const CSrcLoc own = FrameSourceLoc(row);
  // A known location is not enough: the file must also exist before the source command is used for
  // this frame.
  if (own.IsValid() && ELFW_SrcFileExists(own.FileNo)) {
    UpdateActions();
    // The disassembly follows only if it is already open; here the source is the main view.
    if (dasmOpen) CmdTable_ExecuteCommand(showDasm, p);
    CmdTable_ExecuteCommand(showSource, p);
  } else {
    int outer = -1;
    // Looks outward for the nearest caller whose source can be shown. If frames 0 and 1 have none
    // and frame 2 does, activating frame 0 shows the source at frame 2's PC, while an open
    // disassembly goes to frame 0's own PC.
    for (int r = row + 1; r < stack->GetFrameCount() && outer < 0; ++r) {
      const CSrcLoc loc = FrameSourceLoc(r);
      if (loc.IsValid() && ELFW_SrcFileExists(loc.FileNo)) outer = r;
    }
    UpdateActions();
    if (outer >= 0) {
      if (dasmOpen) CmdTable_ExecuteCommand(showDasm, p);
      CmdTable_ExecuteCommand(showSource, pcText(outer));
    } else {
      // No frame from here outward has source, so the disassembly is shown even if it was closed.
      CmdTable_ExecuteCommand(showDasm, p);
    }
  }
  // The activated frame is selected, also when the source shown is that of an outer one.
  OnCallFrameSelected(row);
}

void CCallStackWindow::UpdateActions() {
  const I64 layout = App_GetSysVarValue(PREF_CALLSTACK_LAYOUT, 0);
  m_actionOnTop->setChecked(layout == 0);
  m_actionNames->setChecked(Pref(PREF_CALLSTACK_SHOW_PARAM_NAMES));
  m_actionValues->setChecked(Pref(PREF_CALLSTACK_SHOW_PARAM_VALUES));
  m_actionTypes->setChecked(Pref(PREF_CALLSTACK_SHOW_PARAM_TYPES));
  const QModelIndex current = m_treeView ? MapToSourceIndex(m_treeView->currentIndex()) : QModelIndex();
  // Without a current row the invalid frame stands in, so the arguments and visibility below are
  // still set and do not keep those of an earlier row.
  const CCallFrame& frame =
      current.isValid() ? CCallStack::GetInstance()->GetFrame(current.row()) : CCallFrame::Invalid();
  const int source = CommandId("Show.Source");
  const int dasm = CommandId("Show.Disassembly");
  const int data = CommandId("Show.Data");
  const QString pc = AddrText(frame.PC, true);
  // These actions belong to the command table and are shared, so their arguments must be refreshed
  // before they are offered; the click, activation and menu handlers call this first or on the
  // way.
  CmdTable_SetActionArgVariants(source, pc);
  CmdTable_SetActionArgVariants(dasm, pc);
  // The data command gets two arguments, the frame's stack pointer and its size in hex: a frame of
  // 32 bytes passes 20 as its size.
  CmdTable_SetActionArgVariants(data, AddrText(frame.SP, true),
                                Util_FormatHex(static_cast<U32>(frame.FrameSize), 0, true, false, false));
  const bool pcKnown = frame.PCStatus == FRAME_STATUS_VALID;
  const bool spKnown = frame.SPStatus == FRAME_STATUS_VALID;
  if (QAction* a = ActionOf(source)) a->setVisible(pcKnown);
  if (QAction* a = ActionOf(dasm)) a->setVisible(pcKnown);
  if (QAction* a = ActionOf(data)) a->setVisible(spKnown);
  CModelViewWindow::UpdateActions();
}

void CCallStackWindow::OnContextMenuRequested(QPoint pos) {
  if (IsEmpty()) return;
  UpdateActions();
  QAction* data = ActionOf(CommandId("Show.Data"));
  // The action is shared with the rest of the program, so its text is changed for this menu only
  // and put back at the end. A new early return in between would leave the changed text behind.
  const QString dataText = data ? data->text() : QString();
  if (data) data->setText(QStringLiteral("Show Stack &Frame"));
  auto menu = std::make_unique<QMenu>(this);
  // Breakpoint and show commands act on the current row, so they are left out when there is none;
  // the display options are offered either way.
  if (m_treeView && m_treeView->currentIndex().isValid()) {
    for (const char* name : {"actionBPSet", "actionBPClear"})
      if (QAction* a = ActionOf(CommandIdByAction(name))) menu->addAction(a);
    AddMenuSection(menu.get(), QString());
    for (const char* name : {"Show.Source", "Show.Disassembly", "Show.Data"})
      if (QAction* a = ActionOf(CommandId(name))) menu->addAction(a);
  }
  AddMenuSection(menu.get(), QString());
  for (QAction* a : {m_actionNames, m_actionValues, m_actionTypes, m_actionOnTop}) menu->addAction(a);
  AddHeaderActionsToMenu(menu.get());
  if (!menu->isEmpty() && m_treeView)
    CPopupMenu::ExecAt(menu.get(), m_treeView->viewport()->mapToGlobal(pos));
  if (data) data->setText(dataText);
}

void CCallStackWindow::OnGuiInitComplete() {
  QList<QAction*> actions;
  for (const char* name : {"Show.Source", "Show.Disassembly", "Show.Data"})
    if (QAction* a = ActionOf(CommandId(name))) actions << a;
  for (const char* name : {"actionBPSet", "actionBPClear"})
    if (QAction* a = ActionOf(CommandIdByAction(name))) actions << a;
  actions << m_actionOnTop << m_actionNames << m_actionTypes << m_actionValues;
  // Added to the window and to the view, so the shortcuts reach both; actions missing from the
  // command table were skipped above.
  addActions(actions);
  if (m_treeView) m_treeView->addActions(actions);
  CModelViewWindow::OnGuiInitComplete();
}

// ---- device events

void CCallStackWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  // Cleared so that the test after the base handler can tell whether that handler already began a
  // walk through Update(). Without it the same halt could be walked twice, or not at all.
  m_walkStarted = false;
  CModelViewWindow::OnDeviceHaltDone(pc, reason);
  // Closed, the window still has the innermost frame unwound: locals and registers need it.
  if (!m_walkStarted) Unwind();
}

void CCallStackWindow::OnDeviceStepped(U64 pc) {
  // Same pattern as for a halt: walk here only if the base handler did not.
  m_walkStarted = false;
  CModelViewWindow::OnDeviceStepped(pc);
  if (!m_walkStarted) Unwind();
}

void CCallStackWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  // A reset that leaves the target running does no harm here, since Unwind() returns when the
  // halted flag is not set.
  m_walkStarted = false;
  CModelViewWindow::OnDeviceResetDone(pc, mode);
  if (!m_walkStarted) Unwind();
}

// A snapshot loaded without a target is a halt to the windows: the innermost frame is walked as after one,
// so that registers and locals show without this window being opened.
void CCallStackWindow::OnDebugSnapshotLoaded() {
  m_walkStarted = false;
  // Request states and cached items date from before the snapshot and are dropped before anything
  // reads again.
  ClearRequestStates();
  ClearItemCaches();
  CModelViewWindow::OnDebugSnapshotLoaded();
  // An open window is updated directly; if that starts a walk, the flag keeps the next line from
  // starting a second one.
  if (IsOpen()) Update(CDevice::GetInstance()->GetCachedPC(), EXEC_STATE_VALID);
  if (!m_walkStarted) Unwind();
}

void CCallStackWindow::OnDeviceResumeDone(RESUME_MODES mode) {
  CModelViewWindow::OnDeviceResumeDone(mode);
  // Only a resume of kind GO_USER drops the request states; for other modes they are kept.
  if (mode == GO_USER) ClearRequestStates();
}

void CCallStackWindow::OnDeviceDisconnectDone() {
  // Frame 0's registers are marked failed and zeroed, so that values of the lost target do not
  // pass for current ones. This happens whether or not the list itself is cleared below.
  if (CORE_FRAME_REGS* cell = Core::GetFrameRegEntry(0, 0)) {
    std::memset(cell->pStatus, FRAME_STATUS_FAILED, cell->RegCount);
    std::memset(cell->pValues, 0, static_cast<size_t>(cell->RegCount) * cell->ValueWidth);
  }
  ClearRequestStates();
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT)) Clear();
  Repaint();
  UpdateActions();
}

// Only the top frame is set up for evaluating a condition; no walk is started.
void CCallStackWindow::OnDeviceEvalBPCondition(U64) { CCallStack::GetInstance()->InitTopFrame(nullptr); }

// A write may change what the frames were read from, so earlier requests no longer count as
// answered.
void CCallStackWindow::OnDeviceWriteAccess(bool) { ClearRequestStates(); }
