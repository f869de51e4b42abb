/*
 * Builds the window that lists breakpoints and tracepoints above a pane of vector catches, and
 * turns its menu actions into debugger commands. Selecting a source line, an address or a symbol
 * fills the three current items (code, data, trace); where nothing is set yet, a placeholder in
 * state off holds the location. The action rules read these items to decide what is visible,
 * enabled and bound to a key, and the slots run commands by name with the item's location as
 * argument. Refresh closes the circle: it rebuilds the model first, then the current items, then
 * the actions and the side bars, each step relying on the one before.
 */
#include "ui/windows/breakpoints/breakpoint_window.h"

#include <QAction>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/line_table.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "script/script_const.h"
#include "target/device.h"
#include "ui/framework/filter_header.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/table_header.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/vector_catch_data_model.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"

namespace {

// The one window: the constructor sets it and the destructor resets it, so GetInstance can create
// the window again afterwards.
CBreakpointWindow* g_instance = nullptr;

const QStringList& SettingsGroups() {
  static const QStringList groups = {QStringLiteral("AppData"), QStringLiteral("Break & Tracepoints")};
  return groups;
}

// Two pane shares packed into one decimal number, as SetSplitterPos reads it: 500050 % 10000 = 50
// for the upper pane and 500050 / 10000 = 50 for the lower.
constexpr U32 kDefaultSplitterPos = 500050;
constexpr int kFirstCommand = 373;
// The vector-catch actions, 399 to 402, have null texts in the table below, so UpdateActionTexts
// must stop before them.
constexpr int kLastTextCommand = 398;

// Where an action's shortcut works: in the whole window, or only while this widget or one of its
// children has the focus.
enum SCOPE { SCOPE_WINDOW, SCOPE_FOCUS };

// One row per action. BuildForm creates the action from it and stores the pointer through Member;
// UpdateActionTexts later swaps the text.
struct ACTION_DEF {
  QAction* BreakpointWindowForm::*Member;
  const char* Name;
  const char* Icon;  // empty: none
  SCOPE Scope;
  const char* FormText;
  const char* ShortText;  // null: the form text stays
  const char* LongText;
};

// In command-id order, 373 to 402.
const ACTION_DEF kActions[] = {
    {&BreakpointWindowForm::actionBPSet, "actionBPSet", "breakpoint-16.png", SCOPE_WINDOW, "Set Breakpoint",
     "&Set", "Set &Breakpoint"},
    {&BreakpointWindowForm::actionBPClear, "actionBPClear", "breakpoint-clear-16.png", SCOPE_WINDOW,
     "Clear Breakpoint", "&Clear", "&Clear Breakpoint"},
    {&BreakpointWindowForm::actionBPEnable, "actionBPEnable", "breakpoint-16.png", SCOPE_WINDOW,
     "Enable Breakpoint", "&Enable", "&Enable Breakpoint"},
    {&BreakpointWindowForm::actionBPDisable, "actionBPDisable", "breakpoint-clear.png", SCOPE_WINDOW,
     "Disable Breakpoint", "&Disable", "&Disable Breakpoint"},
    {&BreakpointWindowForm::actionBPEditDialog, "actionBPEditDialog", "breakpoint-edit.png", SCOPE_WINDOW,
     "Edit Breakpoint...", "&Edit...", "&Edit Breakpoint..."},
    {&BreakpointWindowForm::actionBPSetDialog, "actionBPSetDialog", "breakpoint-16-plus-saturate.png",
     SCOPE_WINDOW, "Set Breakpoint...", "Set &Breakpoint...", "Set &Breakpoint..."},
    {&BreakpointWindowForm::actionBPClearAllBP, "actionBPClearAllBP", "breakpoint_clearbroom.png",
     SCOPE_FOCUS, "Clear All Breakpoints", "&Clear All", "&Clear All Breakpoints"},
    {&BreakpointWindowForm::actionBPSetWP, "actionBPSetWP", "watchpoint-16.png", SCOPE_FOCUS,
     "Set Data Breakpoint", "&Set", "&Set Data Breakpoint"},
    {&BreakpointWindowForm::actionBPClearWP, "actionBPClearWP", "breakpoint-clear-16.png", SCOPE_FOCUS,
     "Clear Data Breakpoint", "&Clear", "&Clear Data Breakpoint"},
    {&BreakpointWindowForm::actionBPEnableWP, "actionBPEnableWP", "watchpoint-16.png", SCOPE_WINDOW,
     "Enable Data Breakpoint", "&Enable", "&Enable Data Breakpoint"},
    {&BreakpointWindowForm::actionBPDisableWP, "actionBPDisableWP", "watchpoint-disabled-16.png", SCOPE_FOCUS,
     "Disable Data Breakpoint", "&Disable", "&Disable Data Breakpoint"},
    {&BreakpointWindowForm::actionBPEditDialogWP, "actionBPEditDialogWP", "wp-edit.png", SCOPE_FOCUS,
     "Edit Data Breakpoint...", "&Edit...", "&Edit Data Breakpoint..."},
    {&BreakpointWindowForm::actionBPSetDialogWP, "actionBPSetDialogWP", "watchpoint-add.png", SCOPE_WINDOW,
     "Set Data Breakpoint...", "Set &Data Breakpoint...", "Set &Data Breakpoint..."},
    {&BreakpointWindowForm::actionBPClearAllWP, "actionBPClearAllWP", "watchpoint_clearbroom.png",
     SCOPE_FOCUS, "Clear All Data Breakpoints", "&Clear All", "&Clear All Data Breakpoints"},
    {&BreakpointWindowForm::actionBPSetStartTP, "actionBPSetStartTP", "tracepoint-16-start.png", SCOPE_WINDOW,
     "Set Tracepoint (Start)", "&Set", "Set Tracepoint (Start)"},
    {&BreakpointWindowForm::actionBPClearStartTP, "actionBPClearStartTP", "breakpoint-clear-16.png",
     SCOPE_WINDOW, "Clear Tracepoint", "&Clear", "&Clear Tracepoint"},
    {&BreakpointWindowForm::actionBPEnableStartTP, "actionBPEnableStartTP", "tracepoint-16.png", SCOPE_WINDOW,
     "Enable Tracepoint", "&Enable", "&Enable Tracepoint"},
    {&BreakpointWindowForm::actionBPDisableStartTP, "actionBPDisableStartTP", "tracepoint-disabled-16.png",
     SCOPE_WINDOW, "Disable Tracepoint", "&Disable", "&Disable Tracepoint"},
    {&BreakpointWindowForm::actionBPSetStopTP, "actionBPSetStopTP", "tracepoint-16-stop.png", SCOPE_WINDOW,
     "Set Tracepoint (Stop)", "&Set", "Set Tracepoint (Stop)"},
    {&BreakpointWindowForm::actionBPClearStopTP, "actionBPClearStopTP", "breakpoint-clear-16.png",
     SCOPE_WINDOW, "Clear Tracepoint", "&Clear", "&Clear Tracepoint"},
    {&BreakpointWindowForm::actionBPEnableStopTP, "actionBPEnableStopTP", "tracepoint-16.png", SCOPE_WINDOW,
     "Enable Tracepoint", "&Enable", "&Enable Tracepoint"},
    {&BreakpointWindowForm::actionBPDisableStopTP, "actionBPDisableStopTP", "tracepoint-disabled-16.png",
     SCOPE_WINDOW, "Disable Tracepoint", "&Disable", "&Disable Tracepoint"},
    {&BreakpointWindowForm::actionBPSetDialogTP, "actionBPSetDialogTP", "tracepoint-16-plus.png",
     SCOPE_WINDOW, "Set Tracepoint...", "Set &Tracepoint...", "Set &Tracepoint..."},
    {&BreakpointWindowForm::actionBPClearAllTP, "actionBPClearAllTP", "tracepoint_clearbroom.png",
     SCOPE_WINDOW, "Clear All Tracepoints", "&Clear All", "&Clear All Tracepoint"},
    {&BreakpointWindowForm::actionBPEnableAll, "actionBPEnableAll", "breakpoint-18-Triple.png", SCOPE_WINDOW,
     "Enable all", "Enable all", "Enable all Breakpoints"},
    {&BreakpointWindowForm::actionBPDisableAll, "actionBPDisableAll", "breakpoint-disabled-18-Triple.png",
     SCOPE_WINDOW, "Disable all", "Disable all", "Disable all Breakpoints"},
    {&BreakpointWindowForm::actionBPSetVC, "actionBPSetVC", "breakpoint-16.png", SCOPE_WINDOW, "Set", nullptr,
     nullptr},
    {&BreakpointWindowForm::actionBPClearVC, "actionBPClearVC", "breakpoint-clear-16.png", SCOPE_WINDOW,
     "Clear", nullptr, nullptr},
    {&BreakpointWindowForm::actionBPClearAllVC, "actionBPClearAllVC", "broom.png", SCOPE_FOCUS, "Clear All",
     nullptr, nullptr},
    {&BreakpointWindowForm::actionBPToggleViewVC, "actionBPToggleViewVC", "", SCOPE_WINDOW, "Vector Catches",
     nullptr, nullptr},
};
// Ids 373 to 402 make 30 rows. UpdateActionTexts finds a row by id minus 373, so a row added or
// moved without its command id shifts the texts of those after it.
static_assert(sizeof kActions / sizeof kActions[0] == 30, "the form has 30 actions");

// Sets both the action's visibility and, through its command, its availability.
void ApplyRule(QAction* action, bool on) {
  action->setVisible(on);
  // An action without a command has a negative id and is switched directly.
  const int id = CmdTable_GetIdByAction(action);
  if (id >= 0)
    CmdTable_SetCommandEnabled(id, on);
  else
    action->setEnabled(on);
}

int CommandId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// A null string means no argument, while an empty but non-null one is still passed on. An unknown
// command name is ignored without a message.
void RunCommand(const char* name, const QString& arg = QString()) {
  const int id = CommandId(name);
  if (id < 0) return;
  if (arg.isNull())
    CmdTable_ExecuteCommand(id);
  else
    CmdTable_ExecuteCommand(id, arg);
}

}  // namespace

CBreakpointWindow::CBreakpointWindow(QWidget* parent)
    : CModelViewWindow(parent, QStringLiteral("Break & Tracepoints"), Qt::WindowFlags()) {
  // Set before anything else is built, so that a GetInstance call made during construction finds
  // this window instead of creating a second one.
  g_instance = this;
  CurrentTracepoint = TP_Empty();
  BuildForm();
  // The actions exist since BuildForm; they are registered here so that AddCommandActions can then
  // fetch them from the command table by id.
  CmdTable_RegisterActions(this);
  // The ranges follow the kinds in kActions: code breakpoints 373 to 379, data breakpoints 380 to
  // 386, tracepoints 387 to 396, enable and disable all 397 and 398, vector catches 399 to 402.
  AddCommandActions(373, 379);
  AddCommandActions(380, 386);
  AddCommandActions(387, 396);
  AddCommandActions(397, 398);
  AddCommandActions(399, 402);
  addAction(GetForm()->actionWinClear);

  setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(ui.splitter);

  auto* view = new CTreeView(this, true);
  view->setSortingEnabled(true);
  view->header()->setObjectName(GetName());
  ui.filterHeaderBreakpoints->SetTreeView(view);
  SetFilterHeaderView(ui.filterHeaderBreakpoints);
  BreakpointsModel = new CBreakpointsDataModel(view);
  BreakpointsModel->Clear();
  SetDataModel(BreakpointsModel, nullptr);
  // Room for the kind and the location until the user's stored header layout says otherwise.
  const int widths[] = {60, 90, 240};
  for (int c = 0; c < 3; ++c) view->header()->resizeSection(c, widths[c]);

  m_vectorCatchView = new CTreeView(this, true);
  m_vectorCatchView->setSortingEnabled(true);
  // Its layout is its own: stored under the window's name it took the breakpoint table's place.
  if (auto* header = qobject_cast<CTableHeader*>(m_vectorCatchView->header())) {
    header->SetName(QStringLiteral("Vector Catches"));
    header->AddAliasName(GetName());
  }
  m_vectorCatchView->setAutoScroll(true);
  ui.filterHeaderVectorCatch->SetTreeView(m_vectorCatchView);
  VectorCatchModel = new CVectorCatchDataModel();
  VectorCatchModel->SetView(m_vectorCatchView);
  m_vectorCatchView->setModel(VectorCatchModel);
  m_vectorCatchView->setContextMenuPolicy(Qt::CustomContextMenu);
  m_vectorCatchView->header()->resizeSection(0, 50);
  m_vectorCatchView->header()->resizeSection(1, 300);
  m_vectorCatchView->header()->resizeSection(2, 500);
  // Starts on the row at the top, if there is one: without a current row the rules offer neither
  // setting nor clearing a catch.
  m_vectorCatchView->setCurrentIndex(m_vectorCatchView->indexAt(QPoint(0, 0)));
  setTabOrder(view, m_vectorCatchView);

  SetFlag(WINDOW_FLAG_CONFIRM_CLEAR, true);
  SetFlag(WINDOW_FLAG_MODIFIABLE, true);
  SetFlag(WINDOW_FLAG_FIT_ON_COLLAPSE, false);
  // Clearing this window removes the breakpoints themselves, see Clear, so neither hiding it nor a
  // disconnect may do that.
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);

  GetForm()->actionWinClear->setText(tr("Clear &All"));
  // Lifts the ban that BuildForm puts on collapsing, for the lower pane only; the toggle action
  // hides that pane by giving it size 0.
  ui.splitter->setCollapsible(1, true);

  // The start and stop variants of clear, enable and disable share their slots, because those act
  // on the location of the current tracepoint whatever its operation. The slot names are strings,
  // so a misspelled one shows up only at run time.
  const struct {
    QAction* Action;
    const char* Slot;
  } connections[] = {
      {ui.actionBPSet, SLOT(OnActionSetTriggeredBP())},
      {ui.actionBPClear, SLOT(OnActionClearTriggeredBP())},
      {ui.actionBPEnable, SLOT(OnActionEnableTriggeredBP())},
      {ui.actionBPDisable, SLOT(OnActionDisableTriggeredBP())},
      {ui.actionBPEditDialog, SLOT(OnActionEditDialogTriggeredBP())},
      {ui.actionBPSetDialog, SLOT(OnActionSetDialogTriggeredBP())},
      {ui.actionBPClearAllBP, SLOT(OnActionClearAllTriggeredBP())},
      {ui.actionBPSetWP, SLOT(OnActionSetTriggeredWP())},
      {ui.actionBPClearWP, SLOT(OnActionClearTriggeredWP())},
      {ui.actionBPEnableWP, SLOT(OnActionEnableTriggeredWP())},
      {ui.actionBPDisableWP, SLOT(OnActionDisableTriggeredWP())},
      {ui.actionBPEditDialogWP, SLOT(OnActionEditDialogTriggeredWP())},
      {ui.actionBPSetDialogWP, SLOT(OnActionSetDialogTriggeredWP())},
      {ui.actionBPClearAllWP, SLOT(OnActionClearAllTriggeredWP())},
      {ui.actionBPSetStartTP, SLOT(OnActionSetStartTriggeredTP())},
      {ui.actionBPClearStartTP, SLOT(OnActionClearTriggeredTP())},
      {ui.actionBPEnableStartTP, SLOT(OnActionEnableTriggeredTP())},
      {ui.actionBPDisableStartTP, SLOT(OnActionDisableTriggeredTP())},
      {ui.actionBPSetStopTP, SLOT(OnActionSetStopTriggeredTP())},
      {ui.actionBPClearStopTP, SLOT(OnActionClearTriggeredTP())},
      {ui.actionBPEnableStopTP, SLOT(OnActionEnableTriggeredTP())},
      {ui.actionBPDisableStopTP, SLOT(OnActionDisableTriggeredTP())},
      {ui.actionBPSetDialogTP, SLOT(OnActionSetDialogTriggeredTP())},
      {ui.actionBPClearAllTP, SLOT(OnActionClearAllTriggeredTP())},
      {ui.actionBPEnableAll, SLOT(OnActionEnableAllTriggeredBP())},
      {ui.actionBPDisableAll, SLOT(OnActionDisableAllTriggeredBP())},
      {ui.actionBPSetVC, SLOT(OnActionSetTriggeredVC())},
      {ui.actionBPClearVC, SLOT(OnActionClearTriggeredVC())},
      {ui.actionBPClearAllVC, SLOT(OnActionClearAllTriggeredVC())},
      {ui.actionBPToggleViewVC, SLOT(OnActionToggleViewTriggeredVC())},
  };
  for (const auto& c : connections) ConnectSignal(c.Action, SIGNAL(triggered()), this, c.Slot);
  ConnectSignal(m_vectorCatchView, SIGNAL(customContextMenuRequested(QPoint)), this,
                SLOT(OnContextMenuVectorCatchRequested(QPoint)));

  // Needs both panes in the splitter. The rules after it read the models and the current items, so
  // they must not run before those exist.
  LoadSettings();
  UpdateEnableAllActions();
  UpdateBreakpointActions();
  UpdateDataBreakpointActions();
  UpdateTracepointActions();
  UpdateVectorCatchActions();
  CModelViewWindow::UpdateActions();
}

// The settings are saved first, while the splitter can still be asked for its sizes; the child
// widgets go only with the base class.
CBreakpointWindow::~CBreakpointWindow() {
  SaveSettings();
  delete BreakpointsModel;
  BreakpointsModel = nullptr;
  if (g_instance == this) g_instance = nullptr;
}

// The new pointer is not stored here, since the constructor puts it into g_instance. The parent
// counts only for the call that creates the window.
CBreakpointWindow* CBreakpointWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CBreakpointWindow(parent);
  return g_instance;
}

bool CBreakpointWindow::Exists() { return g_instance != nullptr; }

// Creates the actions and the widget tree that the constructor then fills with views and models,
// so it has to run before any use of ui.
void CBreakpointWindow::BuildForm() {
  setWindowIcon(Util_GetIcon(QStringLiteral("breakpoint_win.png")));
  resize(274, 277);
  for (const ACTION_DEF& def : kActions) {
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(def.Name));
    a->setText(QString::fromUtf8(def.FormText));
    if (*def.Icon) a->setIcon(Util_GetIcon(QLatin1String(def.Icon)));
    a->setShortcutContext(def.Scope == SCOPE_WINDOW ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
    // Actions start disabled and become available only through the Update...Actions rules.
    a->setEnabled(false);
    ui.*def.Member = a;
  }
  // The check mark stands for the visible lower pane; UpdateVectorCatchActions keeps it in step.
  ui.actionBPToggleViewVC->setCheckable(true);
  ui.actionBPToggleViewVC->setChecked(true);

  auto* top = new QWidget(this);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setObjectName(QStringLiteral("verticalLayout_2"));
  topLayout->setSpacing(0);
  topLayout->setContentsMargins(0, 0, 0, 0);
  ui.splitter = new QSplitter(Qt::Vertical, top);
  ui.splitter->setObjectName(QStringLiteral("splitter"));
  ui.splitter->setHandleWidth(1);
  ui.splitter->setChildrenCollapsible(false);
  ui.filterHeaderBreakpoints = new CFilterHeaderView(ui.splitter);
  ui.filterHeaderBreakpoints->setObjectName(QStringLiteral("filterHeaderBreakpoints"));
  ui.splitter->addWidget(ui.filterHeaderBreakpoints);
  ui.frameVectorCatch = new QWidget(ui.splitter);
  ui.frameVectorCatch->setObjectName(QStringLiteral("frameVectorCatch"));
  auto* vcLayout = new QVBoxLayout(ui.frameVectorCatch);
  vcLayout->setObjectName(QStringLiteral("verticalLayout"));
  vcLayout->setSpacing(0);
  vcLayout->setContentsMargins(0, 0, 0, 0);
  ui.filterHeaderVectorCatch = new CFilterHeaderView(ui.frameVectorCatch);
  ui.filterHeaderVectorCatch->setObjectName(QStringLiteral("filterHeaderVectorCatch"));
  vcLayout->addWidget(ui.filterHeaderVectorCatch);
  ui.splitter->addWidget(ui.frameVectorCatch);
  topLayout->addWidget(ui.splitter);
  setTabOrder(ui.filterHeaderBreakpoints, ui.frameVectorCatch);
}

// Makes the shortcuts of the commands first to last, both included, work in this window; ids
// without an action are skipped.
void CBreakpointWindow::AddCommandActions(int first, int last) {
  for (int id = first; id <= last; ++id)
    if (QAction* a = CmdTable_GetAction(id)) addAction(a);
}

// ---- settings ----

void CBreakpointWindow::LoadSettings() {
  LastDialogInput = AppData_GetValue(SettingsGroups(), QStringLiteral("LastDialogInput"), 0).toString();
  bool ok = false;
  const QVariant stored =
      AppData_GetValue(SettingsGroups(), QStringLiteral("SplitterPos"), kDefaultSplitterPos);
  U32 pos = stored.toUInt(&ok);
  // A stored value that is not a number gives the even split instead of 0, which would carry no
  // shares at all.
  if (!ok) pos = kDefaultSplitterPos;
  SetSplitterPos(pos);
}

void CBreakpointWindow::SaveSettings() {
  AppData_SetValue(SettingsGroups(), QStringLiteral("LastDialogInput"), LastDialogInput);
  AppData_SetValue(SettingsGroups(), QStringLiteral("SplitterPos"), GetSplitterPos());
}

// Takes the packed form of GetSplitterPos: the last four decimal digits are the upper pane, the
// rest the lower. In a room of 600 pixels the default 500050 becomes 300 and 300, and the value
// 100 becomes 600 and 0, which hides the lower pane.
void CBreakpointWindow::SetSplitterPos(U32 value) {
  int first = static_cast<int>(value % 10000), second = static_cast<int>(value / 10000);
  // A stored pair may be shares (50/50) rather than pixels: spread it over the panes' room, which the
  // splitter would otherwise hand out by the panes' size hints.
  const QList<int> now = ui.splitter->sizes();
  const int room = now.value(0) + now.value(1), sum = first + second;
  // Only a pair smaller than the room is scaled up. A sum of 0 would divide by zero, and before
  // the first layout the room may be 0; then the pair goes to the splitter as it is.
  if (sum > 0 && room > sum) {
    first = static_cast<int>(static_cast<qint64>(first) * room / sum);
    // The lower pane takes the remainder, so rounding loses no pixel: shares of 1 and 2 in 100
    // pixels become 33 and 67.
    second = room - first;
  }
  ui.splitter->setSizes({first, second});
}

// Packs both sizes into one number: 300 above and 120 below give 1200300. The upper size has to
// stay below 10000, or it would run into the digits of the lower one.
U32 CBreakpointWindow::GetSplitterPos() const {
  const QList<int> sizes = ui.splitter->sizes();
  const U32 first = sizes.size() > 0 ? static_cast<U32>(sizes[0]) : 0;
  const U32 second = sizes.size() > 1 ? static_cast<U32>(sizes[1]) : 0;
  return first + 10000 * second;
}

// A pane of one or two pixels counts as hidden.
bool CBreakpointWindow::IsVectorCatchPaneShown() const {
  const QList<int> sizes = ui.splitter->sizes();
  return sizes.size() > 1 && sizes[1] > 2;
}

// ---- current items ----

bool CBreakpointWindow::IsSet(const CBreakpoint& bp) { return bp.SrcLoc.IsValid() || bp.Address != ~0ull; }

// Set here means that there is something to act on: a data breakpoint in state off passes too,
// which is how the placeholders of the Select methods make the set action available.
bool CBreakpointWindow::IsSet(const CWatchpoint& wp) {
  return wp.State != BP_STATE_UNKNOWN && wp.Addr != ~0ull;
}

bool CBreakpointWindow::IsSet(const TP& tp) { return TP_HasLocation(tp); }

bool CBreakpointWindow::HasCodeBreakpoints() const { return BreakpointsModel->HasCodeBreakpoints(); }
bool CBreakpointWindow::HasDataBreakpoints() const {
  return !BreakpointsModel->GetDataBreakpoints().isEmpty();
}
bool CBreakpointWindow::HasTracepoints() const { return !BreakpointsModel->GetTracepoints().isEmpty(); }

namespace {
TP FirstTracepointAt(const CBreakpointsDataModel* model, U64 address) {
  for (const TP& tp : model->GetTracepoints())
    if (tp.Address == address) return tp;
  return TP_Empty();
}

bool TracepointHasSrcLoc(const TP& tp) {
  return tp.SrcLine != 0 && tp.SrcFile != 0 && tp.SrcFile != 0xFFFFFFFFu;
}

// Zeroing the whole struct gives a defined value to each field that the caller does not fill in
// afterwards.
TP NewTracepoint(U64 address) {
  TP tp;
  memset(&tp, 0, sizeof tp);
  tp.Address = address;
  return tp;
}
}  // namespace

// Makes a source line current. The breakpoint is looked up by line but the tracepoint by the
// line's address; whatever is not found becomes a placeholder in state off, so that the set
// actions have a location to work with.
void CBreakpointWindow::SelectSrcLoc(const CSrcLoc& loc) {
  // A source line has no data breakpoint, so the one of an earlier selection must not keep its
  // actions enabled.
  CurrentDataBreakpoint = CWatchpoint();
  const U64 address = ELFW_GetSrcLocAddr(loc);
  CurrentTracepoint = FirstTracepointAt(BreakpointsModel, address);
  if (CurrentTracepoint.Address == ~0ull && !TracepointHasSrcLoc(CurrentTracepoint)) {
    CurrentTracepoint = NewTracepoint(address);
    CurrentTracepoint.State = BP_STATE_OFF;
    CurrentTracepoint.Operation = TP_OP_START_TRACE;
    CurrentTracepoint.SrcFile = loc.FileNo;
    CurrentTracepoint.SrcLine = loc.Line;
    CurrentTracepoint.SrcColumn = 0;
  }
  CurrentBreakpoint = GetBreakpointAtSrcLoc(loc);
  if (!IsSet(CurrentBreakpoint)) {
    CurrentBreakpoint = CBreakpoint();
    CurrentBreakpoint.SrcLoc = loc;
    CurrentBreakpoint.PermittedType = BP_TYPE_ANY;
    CurrentBreakpoint.State = BP_STATE_OFF;
  }
}

// Makes an address current for all three kinds at once, since it may be the place of code as well
// as of data. The shortcut groups in UpdateTracepointActions settle which kind gets a shared key.
void CBreakpointWindow::SelectAddress(U64 address) {
  CurrentDataBreakpoint = FirstDataBreakpointOrEmpty(GetDataBreakpointsAtAddr(address));
  if (!IsSet(CurrentDataBreakpoint)) {
    CurrentDataBreakpoint = CWatchpoint();
    CurrentDataBreakpoint.Addr = address;
    CurrentDataBreakpoint.Valid = 1;
    CurrentDataBreakpoint.State = BP_STATE_OFF;
  }
  CurrentTracepoint = FirstTracepointAt(BreakpointsModel, address);
  if (CurrentTracepoint.Address == ~0ull && !TracepointHasSrcLoc(CurrentTracepoint))
    CurrentTracepoint = NewTracepoint(address);
  CurrentBreakpoint = GetAddressBreakpoint(address);
  if (!IsSet(CurrentBreakpoint)) CurrentBreakpoint = CBreakpoint(address, BP_STATE_OFF, BP_TYPE_ANY);
}

// A symbol stands for data only, so the code and trace items are emptied.
void CBreakpointWindow::SelectSymbol(const QString& text) {
  CurrentBreakpoint = CBreakpoint();
  CurrentTracepoint = TP_Empty();
  CurrentDataBreakpoint = FirstDataBreakpointOrEmpty(BreakpointsModel->FindMatchingDataBreakpoints({text}));
  // The placeholder for a symbol without a data breakpoint: state off, write access, any width. If
  // the text gives no usable address, IsSet stays false and the data actions stay hidden.
  if (!IsSet(CurrentDataBreakpoint))
    CurrentDataBreakpoint = CWatchpoint::FromSymbolExpr(text, BP_STATE_OFF, AT_WRITE_ONLY, AW_ANY, 0, ~0ull);
}

// Reads the current items again from the rebuilt model. One that has gone is not dropped but put
// into state off: its location stays, and the set action is offered for it in place of clear.
void CBreakpointWindow::RefreshCurrentItems() {
  if (IsSet(CurrentBreakpoint)) {
    const CBreakpoint found = CurrentBreakpoint.SrcLoc.IsValid()
                                  ? GetBreakpointAtSrcLoc(CurrentBreakpoint.SrcLoc)
                                  : GetAddressBreakpoint(CurrentBreakpoint.Address);
    if (IsSet(found))
      CurrentBreakpoint = found;
    else
      CurrentBreakpoint.State = BP_STATE_OFF;
  }
  if (CurrentDataBreakpoint.State != BP_STATE_UNKNOWN && CurrentDataBreakpoint.Addr != ~0ull) {
    const CWatchpoint found =
        FirstDataBreakpointOrEmpty(GetDataBreakpointsAtAddr(CurrentDataBreakpoint.Addr));
    if (IsSet(found))
      CurrentDataBreakpoint = found;
    else
      CurrentDataBreakpoint.State = BP_STATE_OFF;
  }
  if (IsSet(CurrentTracepoint)) {
    const TP found = FirstTracepointAt(BreakpointsModel, CurrentTracepoint.Address);
    if (TP_HasLocation(found))
      CurrentTracepoint = found;
    else
      CurrentTracepoint.State = BP_STATE_OFF;
  }
}

// ---- refresh and clear ----

void CBreakpointWindow::Refresh() {
  // The rebuild replaces the rows, so the view's state is saved before it and restored once the
  // new rows are there.
  BackupState();
  BreakpointsModel->Rebuild();
  // A changed number of catches resets the vector-catch model; an unchanged one announces its data.
  VectorCatchModel->RefreshRowCount();
  // Has to follow the rebuild and come before UpdateActions, which would otherwise judge by the
  // old states.
  RefreshCurrentItems();
  emit ContentChanged();
  RestoreState(1);
  UpdateActions();
  ReportDataBreakpointErrors();
  CSourceWindow* source = CSourceWindow::GetInstance();
  // Addresses before icons, and both after the rebuild, as the icons come from the model's current
  // breakpoints.
  source->UpdateSidebarRowAddrs();
  source->UpdateSidebarIcons();
  CDisassemblyWindow::GetInstance()->UpdateSidebar();
}

// Logs each data breakpoint of the device's list whose result has an error text. It runs on each
// Refresh, so an entry that keeps its error is reported again each time.
void CBreakpointWindow::ReportDataBreakpointErrors() {
  static const WP empty{};
  for (const WP& entry : CDevice::GetInstance()->WpListCopy()) {
    // An entry of nothing but zero bytes is an unused slot.
    if (memcmp(&entry, &empty, sizeof entry) == 0) continue;
    const char* text = Util_DataEventErrorText(entry.Result);
    if (!text || !*text) continue;
    Log_Error(QStringLiteral("Error setting data breakpoint @ ") +
              Util_FormatHex(entry.Address, 0, true, false, false) + QStringLiteral(": ") +
              QString::fromUtf8(text));
  }
}

// Covers code breakpoints, data breakpoints and tracepoints; the vector catches have a clear
// action of their own and stay as they are.
void CBreakpointWindow::Clear() {
  ClearAllBreakpoints();
  PostClearAllDataBreakpoints();
  PostClearAllTracepoints();
}

void CBreakpointWindow::SetPreference(int id, I64 value) {
  if (id == PREF_PREFIX_FUNC_CLASS_NAMES || id == PREF_SHOW_FUNC_TYPE_SIGNATURES) Refresh();
  CModelViewWindow::SetPreference(id, value);
}

// The order decides when several items are current: after SelectSrcLoc both the code item and the
// trace item are set, and the code breakpoints give the name. Focus in the lower pane outranks
// them all.
QString CBreakpointWindow::GetClearAllPostfix() {
  if (m_vectorCatchView->hasFocus()) return QStringLiteral("Vector Catches");
  if (IsSet(CurrentBreakpoint)) return QStringLiteral("Breakpoints");
  if (IsSet(CurrentDataBreakpoint)) return QStringLiteral("Data Breakpoints");
  if (IsSet(CurrentTracepoint)) return QStringLiteral("Tracepoints");
  return QString();
}

QString CBreakpointWindow::GetEmptyWindowText(DEBUG_STATES) { return QStringLiteral("No breakpoints set"); }

// One top-level row with children is enough to make the table a tree; an empty table counts as
// flat.
bool CBreakpointWindow::IsFlat() {
  for (int r = 0; r < BreakpointsModel->rowCount(); ++r)
    if (BreakpointsModel->rowCount(BreakpointsModel->index(r, 0)) > 0) return false;
  return true;
}

// ---- action rules ----

void CBreakpointWindow::UpdateActions() {
  UpdateEnableAllActions();
  UpdateBreakpointActions();
  UpdateDataBreakpointActions();
  UpdateTracepointActions();
  UpdateVectorCatchActions();
  CModelViewWindow::UpdateActions();
}

// Works on the current item, placeholder included: state off offers set, any other state offers
// clear and edit. A derived breakpoint can be enabled or disabled but neither set nor cleared by
// itself, and a mixed one offers both enable and disable.
void CBreakpointWindow::UpdateBreakpointActions() {
  const bool set = IsSet(CurrentBreakpoint);
  const BP_STATES s = CurrentBreakpoint.State;
  const bool d = CurrentBreakpoint.Derived != 0;
  ApplyRule(ui.actionBPSet, set && !d && s == BP_STATE_OFF);
  ApplyRule(ui.actionBPClear, set && !d && s != BP_STATE_OFF);
  ApplyRule(ui.actionBPEnable, set && (s == BP_STATE_MIXED || s == BP_STATE_DISABLED));
  ApplyRule(ui.actionBPDisable, set && (s == BP_STATE_ON || s == BP_STATE_MIXED));
  ApplyRule(ui.actionBPEditDialog, set && s != BP_STATE_OFF);
  ApplyRule(ui.actionBPSetDialog, true);
  ApplyRule(ui.actionBPClearAllBP, HasCodeBreakpoints());
  // ApplyRule has just hidden the action if there is nothing to clear; this brings it back, so
  // that it shows greyed out instead of vanishing.
  ui.actionBPClearAllBP->setVisible(true);
}

// The same scheme as for code breakpoints, but without derived entries and without a mixed state,
// so enable and disable never appear together.
void CBreakpointWindow::UpdateDataBreakpointActions() {
  const bool set = IsSet(CurrentDataBreakpoint);
  const I32 s = CurrentDataBreakpoint.State;
  ApplyRule(ui.actionBPSetWP, set && s == BP_STATE_OFF);
  ApplyRule(ui.actionBPClearWP, set && s != BP_STATE_OFF);
  ApplyRule(ui.actionBPEnableWP, set && s == BP_STATE_DISABLED);
  ApplyRule(ui.actionBPDisableWP, set && s == BP_STATE_ON);
  ApplyRule(ui.actionBPEditDialogWP, set && s != BP_STATE_OFF);
  ApplyRule(ui.actionBPSetDialogWP, true);
  ApplyRule(ui.actionBPClearAllWP, HasDataBreakpoints());
  ui.actionBPClearAllWP->setVisible(true);
}

// A tracepoint in state off can become either kind, so both set actions are offered; after that
// its operation picks the start or the stop variants. The key assignment at the end reads the
// enabled states of the code and data actions, so their rules have to run first, as they do in
// UpdateActions.
void CBreakpointWindow::UpdateTracepointActions() {
  const bool set = IsSet(CurrentTracepoint);
  const U8 s = CurrentTracepoint.State;
  const bool start = CurrentTracepoint.Operation == TP_OP_START_TRACE;
  ApplyRule(ui.actionBPSetStartTP, set && s == BP_STATE_OFF);
  ApplyRule(ui.actionBPSetStopTP, set && s == BP_STATE_OFF);
  ApplyRule(ui.actionBPClearStartTP, set && s != BP_STATE_OFF && start);
  ApplyRule(ui.actionBPEnableStartTP, set && s == BP_STATE_DISABLED && start);
  ApplyRule(ui.actionBPDisableStartTP, set && s != BP_STATE_DISABLED && start);
  ApplyRule(ui.actionBPClearStopTP, set && s != BP_STATE_OFF && !start);
  ApplyRule(ui.actionBPEnableStopTP, set && s == BP_STATE_DISABLED && !start);
  ApplyRule(ui.actionBPDisableStopTP, set && s != BP_STATE_DISABLED && !start);
  ApplyRule(ui.actionBPSetDialogTP, true);
  ApplyRule(ui.actionBPClearAllTP, HasTracepoints());
  ui.actionBPClearAllTP->setVisible(true);

  // The toolkit runs none of several enabled actions that share a key in overlapping contexts: of each
  // group the first available action holds its key, the others none. The rules above keep code and data
  // actions on one key apart within each kind except for a mixed code breakpoint, whose disable action
  // comes first as for Ctrl+Shift+F9.
  const struct {
    // Used only for an action without a command id; otherwise the command table supplies the key.
    const char* Key;
    // The order is the precedence: at an address with nothing set, the actions for setting a code
    // and a data breakpoint are both enabled, and F9 goes to the code breakpoint.
    QList<QAction*> Holders;
  } groups[] = {
      {"F9", {ui.actionBPSet, ui.actionBPClear, ui.actionBPSetWP, ui.actionBPClearWP}},
      {"Ctrl+F9",
       {ui.actionBPDisable, ui.actionBPEnable, ui.actionBPDisableWP, ui.actionBPEnableWP,
        ui.actionBPDisableStartTP, ui.actionBPEnableStartTP, ui.actionBPDisableStopTP,
        ui.actionBPEnableStopTP}},
      {"F8", {ui.actionBPEditDialog, ui.actionBPEditDialogWP}},
  };
  for (const auto& g : groups) {
    bool taken = false;
    for (QAction* a : g.Holders) {
      const bool holds = !taken && a->isEnabled();
      const int id = CmdTable_GetIdByAction(a);
      const QString key = id >= 0 ? CmdTable_GetShortcut(id) : QString::fromLatin1(g.Key);
      // An empty sequence takes the key away from an action that held it before the last
      // selection.
      a->setShortcut(holds ? QKeySequence(key, QKeySequence::PortableText) : QKeySequence());
      taken = taken || holds;
    }
  }
}

// Looks at all entries, not at the current ones. A mixed breakpoint counts as both enabled and
// disabled; for data breakpoints and tracepoints any state but disabled counts as enabled.
void CBreakpointWindow::UpdateEnableAllActions() {
  bool anyEnabled = false, anyDisabled = false;
  for (const CBreakpoint& bp :
       CBreakpointsDataModel::FilterAddressOnly(BreakpointsModel->GetAllBreakpoints())) {
    anyEnabled = anyEnabled || bp.State == BP_STATE_ON || bp.State == BP_STATE_MIXED;
    anyDisabled = anyDisabled || bp.State == BP_STATE_DISABLED || bp.State == BP_STATE_MIXED;
  }
  for (const CWatchpoint& wp : BreakpointsModel->GetDataBreakpoints()) {
    anyDisabled = anyDisabled || wp.State == BP_STATE_DISABLED;
    anyEnabled = anyEnabled || wp.State != BP_STATE_DISABLED;
  }
  for (const TP& tp : BreakpointsModel->GetTracepoints()) {
    anyDisabled = anyDisabled || tp.State == BP_STATE_DISABLED;
    anyEnabled = anyEnabled || tp.State != BP_STATE_DISABLED;
  }
  ApplyRule(ui.actionBPEnableAll, anyDisabled);
  ApplyRule(ui.actionBPDisableAll, anyEnabled);
  const int enableId = CmdTable_GetIdByAction(ui.actionBPEnableAll);
  const int disableId = CmdTable_GetIdByAction(ui.actionBPDisableAll);
  const QKeySequence enableKey(CmdTable_GetShortcut(enableId), QKeySequence::PortableText);
  const QKeySequence disableKey(CmdTable_GetShortcut(disableId), QKeySequence::PortableText);
  // Only one of the two holds a key at a time. With one breakpoint on and another disabled both
  // actions are offered, but the key disables; once all are disabled, it passes to enable all.
  ui.actionBPDisableAll->setShortcut(anyEnabled ? disableKey : QKeySequence());
  ui.actionBPEnableAll->setShortcut(anyEnabled ? QKeySequence() : enableKey);
}

// All catches share one mask, so querying entry 0 is enough for any row.
U32 CBreakpointWindow::CurrentCatchMask() const {
  CORE_VECTOR_CATCH_INFO info;
  CVectorCatchDataModel::QueryEntry(0, &info);
  return info.CatchMask;
}

void CBreakpointWindow::UpdateVectorCatchActions() {
  const QModelIndex current = m_vectorCatchView->currentIndex();
  const bool valid = current.isValid() && current.row() >= 0 && current.column() >= 0 && current.model();
  // Row n stands for bit n of the mask: with mask 0x11 the rows 0 and 4 are caught, and for those
  // clear is offered instead of set.
  const bool caught = valid && ((CurrentCatchMask() >> (current.row() % 32)) & 1u);
  for (QAction* a : {ui.actionBPSetVC, ui.actionBPClearVC}) {
    const bool on = valid && (a == ui.actionBPSetVC ? !caught : caught);
    // Set on the action itself and not through ApplyRule, so the availability of the command
    // behind it is left alone.
    a->setVisible(on);
    a->setEnabled(on);
  }
  for (QAction* a : {ui.actionBPClearAllVC, ui.actionBPToggleViewVC}) {
    a->setVisible(true);
    a->setEnabled(true);
  }
  // Taken from the real pane size, since the user can also drag the splitter shut.
  ui.actionBPToggleViewVC->setChecked(IsVectorCatchPaneShown());
}

void CBreakpointWindow::UpdateActionTexts() {
  m_textsApplied = true;
  for (int id = kFirstCommand; id <= kLastTextCommand; ++id) {
    const ACTION_DEF& def = kActions[id - kFirstCommand];
    // A selection made in this window gets the short text, as in &Clear; one from elsewhere gets
    // the long text that names the kind, as in &Clear Breakpoint.
    if (QAction* a = CmdTable_GetAction(id))
      a->setText(QString::fromUtf8(SelectionFromWindow ? def.ShortText : def.LongText));
  }
}

// ---- frame slots ----

namespace {
// The argument for the commands: file and line when there is a valid source location, else the
// address in hex.
QString LocationArg(const CBreakpoint& bp) {
  return bp.SrcLoc.IsValid() ? bp.SrcLoc.ToPathString() : Breakpoints_PathHex(bp.Address);
}

// The fields go into a CSrcLoc so that its own IsValid decides between the source form and the
// address form.
QString LocationArg(const TP& tp) {
  CSrcLoc loc;
  loc.FileNo = tp.SrcFile;
  loc.Line = tp.SrcLine;
  loc.Column = tp.SrcColumn;
  return loc.IsValid() ? loc.ToPathString() : Breakpoints_PathHex(tp.Address);
}

// The command of a code breakpoint: its source form for a breakpoint on a line, else its address form.
void RunOnBreakpoint(const CBreakpoint& bp, const char* onSrc, const char* onAddr) {
  RunCommand(bp.SrcLoc.IsValid() ? onSrc : onAddr, LocationArg(bp));
}
}  // namespace

void CBreakpointWindow::OnActionSetTriggeredBP() {
  if (!CmdTable_IsCommandAvailable(CmdTable_GetIdByAction(ui.actionBPSet))) return;
  const CSrcLoc& at = CurrentBreakpoint.SrcLoc;
  // Only file and line are compared; a differing column is no move worth a message.
  if (at.IsValid() && (LastSelectedSrcLoc.FileNo != at.FileNo || LastSelectedSrcLoc.Line != at.Line))
    Log_Info(QStringLiteral("Cannot set breakpoint on source location ") +
             Util_QuoteString(LastSelectedSrcLoc.ToFileNameString()) +
             QStringLiteral(". Setting breakpoint on next code line ") +
             Util_QuoteString(at.ToFileNameString()) + QStringLiteral(" instead."));
  RunOnBreakpoint(CurrentBreakpoint, "Break.SetOnSrc", "Break.Set");
}

void CBreakpointWindow::OnActionClearTriggeredBP() {
  if (!CmdTable_IsCommandAvailable(CmdTable_GetIdByAction(ui.actionBPClear))) return;
  RunOnBreakpoint(CurrentBreakpoint, "Break.ClearOnSrc", "Break.Clear");
  // The state of the current item may have changed with the command, so the rules run again.
  UpdateActions();
}

void CBreakpointWindow::OnActionEnableTriggeredBP() {
  RunOnBreakpoint(CurrentBreakpoint, "Break.EnableOnSrc", "Break.Enable");
  UpdateActions();
}

void CBreakpointWindow::OnActionDisableTriggeredBP() {
  RunOnBreakpoint(CurrentBreakpoint, "Break.DisableOnSrc", "Break.Disable");
  UpdateActions();
}

// The bulk commands run without arguments; the rules follow.
void CBreakpointWindow::OnActionEnableAllTriggeredBP() {
  RunCommand("Break.EnableAll");
  UpdateActions();
}
void CBreakpointWindow::OnActionDisableAllTriggeredBP() {
  RunCommand("Break.DisableAll");
  UpdateActions();
}
void CBreakpointWindow::OnActionClearAllTriggeredBP() {
  RunCommand("Break.ClearAll");
  UpdateActions();
}
void CBreakpointWindow::OnActionClearAllTriggeredWP() {
  RunCommand("Break.ClearAllOnData");
  UpdateActions();
}

void CBreakpointWindow::OnActionClearAllTriggeredTP() {
  // Offered whenever tracepoints exist, so it acts whenever they do, current one or not.
  if (!HasTracepoints()) return;
  RunCommand("Trace.ClearAllPoints");
}

void CBreakpointWindow::OnActionEditDialogTriggeredBP() { ShowBreakpointDialog(); }

void CBreakpointWindow::OnActionSetTriggeredWP() {
  CWatchpoint wp = CurrentDataBreakpoint;
  // The dialog gets a local copy, so the current item is not what it works on. The last argument
  // is 0 in both set slots and 1 in the edit slot.
  ShowDataBreakpointDialog(Util_GetMainWindowWidget(), wp, 0);
}

void CBreakpointWindow::OnActionSetDialogTriggeredWP() {
  CWatchpoint wp = CurrentDataBreakpoint;
  ShowDataBreakpointDialog(Util_GetMainWindowWidget(), wp, 0);
}

void CBreakpointWindow::OnActionEditDialogTriggeredWP() {
  CWatchpoint wp = CurrentDataBreakpoint;
  ShowDataBreakpointDialog(Util_GetMainWindowWidget(), wp, 1);
}

void CBreakpointWindow::OnActionSetDialogTriggeredTP() { OpenTracepointDialog(Util_GetMainWindowWidget()); }

// A data breakpoint with a symbol name goes to the symbol form of the command, any other to the
// address form. The arguments are stored with the command before it is triggered, so these two
// calls must keep their order.
static void RunDataCommand(const CWatchpoint& wp, const char* onData, const char* onSymbol) {
  const int id = CommandId(wp.GetSymbolName().isEmpty() ? onData : onSymbol);
  if (id < 0) return;
  CmdTable_SetActionArgs(id, wp.ToArgList());
  CmdTable_TriggerCommand(id);
}

void CBreakpointWindow::OnActionClearTriggeredWP() {
  if (IsSet(CurrentDataBreakpoint))
    RunDataCommand(CurrentDataBreakpoint, "Break.ClearOnData", "Break.ClearOnSymbol");
}

void CBreakpointWindow::OnActionEnableTriggeredWP() {
  if (IsSet(CurrentDataBreakpoint))
    RunDataCommand(CurrentDataBreakpoint, "Break.EnableOnData", "Break.EnableOnSymbol");
}

void CBreakpointWindow::OnActionDisableTriggeredWP() {
  if (IsSet(CurrentDataBreakpoint))
    RunDataCommand(CurrentDataBreakpoint, "Break.DisableOnData", "Break.DisableOnSymbol");
}

// The operation is passed by name and comes from the chosen action, not from the Operation field
// of the current tracepoint; the stop slot differs only in that name.
void CBreakpointWindow::OnActionSetStartTriggeredTP() {
  if (!IsSet(CurrentTracepoint)) return;
  const int id = CommandId("Trace.SetPoint");
  if (id >= 0)
    CmdTable_ExecuteCommand(id, QStringLiteral("TP_OP_START_TRACE"), LocationArg(CurrentTracepoint));
}

void CBreakpointWindow::OnActionSetStopTriggeredTP() {
  if (!IsSet(CurrentTracepoint)) return;
  const int id = CommandId("Trace.SetPoint");
  if (id >= 0)
    CmdTable_ExecuteCommand(id, QStringLiteral("TP_OP_STOP_TRACE"), LocationArg(CurrentTracepoint));
}

// Serves the start and the stop action alike, as the location alone identifies the tracepoint for
// the command.
void CBreakpointWindow::OnActionClearTriggeredTP() {
  if (IsSet(CurrentTracepoint)) RunCommand("Trace.ClearPoint", LocationArg(CurrentTracepoint));
}

void CBreakpointWindow::OnActionEnableTriggeredTP() {
  if (IsSet(CurrentTracepoint)) RunCommand("Trace.EnablePoint", LocationArg(CurrentTracepoint));
}

void CBreakpointWindow::OnActionDisableTriggeredTP() {
  if (IsSet(CurrentTracepoint)) RunCommand("Trace.DisablePoint", LocationArg(CurrentTracepoint));
}

// Sends the whole new mask as a decimal number, not just the changed bit: with mask 1 and row 4 it
// is 1 | 16 = 17. Without a current row, -1 is taken as row 0, since a negative shift is
// undefined.
void CBreakpointWindow::OnActionSetTriggeredVC() {
  const int row = m_vectorCatchView->currentIndex().row();
  const U32 mask = CurrentCatchMask() | (1u << ((row < 0 ? 0 : row) % 32));
  RunCommand("Break.SetVectorCatch", QString::number(mask));
}

// The reverse of setting: mask 17 and row 4 leave 1, and the other catches keep their bits.
void CBreakpointWindow::OnActionClearTriggeredVC() {
  const int row = m_vectorCatchView->currentIndex().row();
  const U32 mask = CurrentCatchMask() & ~(1u << ((row < 0 ? 0 : row) % 32));
  RunCommand("Break.SetVectorCatch", QString::number(mask));
}

void CBreakpointWindow::OnActionClearAllTriggeredVC() {
  // Mask 0 drops all catches in one command, and it is sent only after the user has confirmed.
  if (CMessageBox::AskClearForAction(ui.actionBPClearAllVC) == 1)
    RunCommand("Break.SetVectorCatch", QStringLiteral("0"));
}

void CBreakpointWindow::OnActionToggleViewTriggeredVC() {
  if (IsVectorCatchPaneShown()) {
    // Reads as 100 for the upper pane and 0 for the lower, which gives the upper one all the room.
    SetSplitterPos(100);
  } else {
    SetSplitterPos(kDefaultSplitterPos);
    // A pane that appears without a current row would offer neither set nor clear, so its top row
    // is made current.
    if (!m_vectorCatchView->currentIndex().isValid())
      m_vectorCatchView->setCurrentIndex(m_vectorCatchView->indexAt(QPoint(0, 0)));
  }
  UpdateVectorCatchActions();
}

void CBreakpointWindow::OnContextMenuVectorCatchRequested(QPoint pos) {
  CPopupMenu menu(this);
  // The rules run before the menu is filled, because the visibility they set decides which of set
  // and clear goes in.
  UpdateActions();
  if (m_vectorCatchView->currentIndex().isValid()) {
    for (QAction* a : {ui.actionBPSetVC, ui.actionBPClearVC})
      if (a->isVisible()) menu.addAction(a);
  }
  // Clear all does not depend on a row, so it is in the menu even when none is current.
  menu.addAction(ui.actionBPClearAllVC);
  AddHeaderActionsToMenu(&menu);
  if (menu.actions().isEmpty()) return;
  CPopupMenu::ExecAt(&menu, m_vectorCatchView->mapToGlobal(pos));
}
