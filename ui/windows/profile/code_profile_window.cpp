// The code profile window: form and actions, the commands behind them, action states, the current item's
// selection signals, the context menu, user settings, the status and empty-window texts.
#include "ui/windows/profile/code_profile_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <memory>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/code_profile.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "project/project.h"
#include "target/device.h"
#include "target/device_probe.h"
#include "ui/framework/filter_header.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_export_dialog.h"
#include "ui/windows/profile/code_profile_filter_dialog.h"
#include "ui/windows/profile/code_profile_item_delegate.h"
#include "ui/windows/source/source_window.h"

namespace {

// The first window constructed registers itself here and its destructor clears the pointer. A
// further instance leaves the pointer alone, both when it is built and when it goes.
CCodeProfileWindow* g_instance = nullptr;

// The filter command history and the live state live as long as the process.
QStringList& History() {
  // Built at the first call and handed out by reference, so appending and clearing act on the one
  // shared list; GetFilterHistory returns a copy of it.
  static QStringList history;
  return history;
}

// One row for each action of the form: BuildForm makes a QAction from it and ConnectActions wires
// its Slot. Name is the key GetAction searches for, so a rename here has to be repeated in
// kWidgetOrder, in kOptionSettings and in the GetAction calls, where many use the result without a
// null test.
struct ACTION_DEF {
  const char* Name;
  const char* Text;
  const char* ToolTip;  // null: none
  // May be null as well; BuildForm then leaves the action without a key sequence.
  const char* Shortcut;
  const char* Icon;  // null: none
  bool Checkable;
  int Command;
  const char* Slot;  // null: reaches no slot
};

// In form order.
const ACTION_DEF kActions[] = {
    {"actionCPShowLoad", "Show &Load", nullptr, "Shift+L", "clock-select.png", true, 354, nullptr},
    {"actionCPShowCoverage", "Show &Coverage", "&Show Coverage", "Ctrl+E", "edit-percent.png", true, 355,
     nullptr},
    {"actionCPReset", "&Reset Execution Counters", "Reset Code Profile", "Shift+R", nullptr, false, 353,
     SLOT(OnActionResetTriggered())},
    {"actionCPToggleFilters", "&Apply Filter", "Applies a data filter to the selected symbol", "Shift+F",
     "funnel--plus.png", false, 357, SLOT(OnActionToggleFiltersTriggered())},
    {"actionCPRemoveAllFilters", "&Remove All Filters", "Removes all Filters", "Ctrl+Shift+F",
     "broom-filter.png", false, 358, SLOT(OnActionRemoveAllFiltersTriggered())},
    {"actionCPFileOpen", "Open F&ile", "Open File", "Ctrl+O", "folder-open-document-text.png", false, 359,
     SLOT(OnActionFileOpenTriggered())},
    {"actionCPGroupBySrcFile", "Group B&y Files", "Group By Files", nullptr, nullptr, true, 356,
     SLOT(OnActionGroupBySrcFileTriggered())},
    {"actionProfileReset", "&Reset", "Reset Data", nullptr, "funnel--plus.png", false, 266,
     SLOT(OnActionProfileResetTriggered())},
    {"actionProfileInclude", "&Include...", "Include Items", nullptr, "funnel--plus.png", false, 265,
     SLOT(OnActionProfileIncludeTriggered())},
    {"actionProfileExclude", "E&xclude...", "Exclude Items", nullptr, "funnel--minus.png", false, 264,
     SLOT(OnActionProfileExcludeTriggered())},
    {"actionCPShowInSource", "Execution Counters in S&ource", "Show Code Profile in Source Viewer", nullptr,
     nullptr, true, 361, SLOT(OnActionShowProfileInSrcTriggered())},
    {"actionCPShowInDisassembly", "Execution Counters in Disasse&mbly", "Execution Counters in Disassembly",
     nullptr, nullptr, true, 362, SLOT(OnActionShowProfileInDasmTriggered())},
    {"actionCPExcludeFromLoad", "Excluded From &Load", "ExcludeFromLoad", nullptr, nullptr, true, 364,
     SLOT(OnActionExcludeFromLoadTriggered())},
    {"actionCPExcludeFromCov", "Excluded From Code Covera&ge", "ExcludeFromCoverage", nullptr, nullptr, true,
     363, SLOT(OnActionExcludeFromCovTriggered())},
    {"actionCoverageInclude", "Include...", "Include Items", nullptr, "funnel--plus.png", false, 268,
     SLOT(OnActionCoverageIncludeTriggered())},
    {"actionCoverageExclude", "Exclude...", "Exclude Items", nullptr, "funnel--minus.png", false, 267,
     SLOT(OnActionCoverageExcludeTriggered())},
    {"actionCoverageExcludeNOPs", "Exclude All Trailing &NOPs", "Exclude Trailing NOP Instructions", nullptr,
     "funnel--minus.png", false, 269, SLOT(OnActionCoverageExcludeNOPsTriggered())},
    {"actionCPShowFilters", "&Show Filters...", "Show Filters", nullptr, "funnel--eye.png", false, 360,
     SLOT(OnActionShowFiltersTriggered())},
    {"actionCPSortWithFilter", "Sort Res&pects Filters", "Respect filters when sorting", nullptr, nullptr,
     true, 365, SLOT(OnActionSortWithFilterTriggered())},
    {"actionCPParentRelativeLoad", "Parent-Relative L&oad", "Parent-Relative Load", nullptr, nullptr, true,
     366, SLOT(OnActionParentRelativeLoadTriggered())},
};

// The order in which the window and its view carry the actions.
const char* const kWidgetOrder[] = {
    "actionCPReset",
    "actionCPFileOpen",
    "actionCPGroupBySrcFile",
    "actionCPSortWithFilter",
    "actionCPParentRelativeLoad",
    "actionCPShowLoad",
    "actionCPShowCoverage",
    "actionCPToggleFilters",
    "actionCPShowFilters",
    "actionCPRemoveAllFilters",
    "actionCPShowInSource",
    "actionCPShowInDisassembly",
    "actionCPExcludeFromLoad",
    "actionCPExcludeFromCov",
    "actionProfileExclude",
    "actionProfileInclude",
    "actionProfileReset",
    "actionCoverageExclude",
    "actionCoverageExcludeNOPs",
    "actionCoverageInclude",
};

// These commands are not part of kActions and are addressed by number in the command table,
// whereas the filter commands are looked up by name through CommandId.
constexpr int kCmdSetBreakpoint = 373;
constexpr int kCmdClearBreakpoint = 374;
constexpr int kCmdShowSource = 173;
constexpr int kCmdShowDisassembly = 176;
constexpr int kCmdTimelineReset = 82;
constexpr int kCmdTraceSettings = 35;

// GetUserSettings appends these to the ids of CWindow, and the other overrides test them before
// asking the base, so a value the base already uses would hide the base's setting.
enum : int {
  USER_SETTING_GROUP_BY_FILES = 32,
  USER_SETTING_SORT_RESPECTS_FILTERS = 33,
  USER_SETTING_PARENT_RELATIVE_LOAD = 34,
};

// Ties a setting's id and its stored key to a checkable action. The action's check mark is the
// value itself: GetUserSettingValueStr reads it and SetUserSetting writes it, so there is no
// second copy to keep in step.
struct OPTION_SETTING {
  int Id;
  const char* Key;
  const char* Action;
};
const OPTION_SETTING kOptionSettings[] = {
    {USER_SETTING_GROUP_BY_FILES, "GroupByFiles", "actionCPGroupBySrcFile"},
    {USER_SETTING_SORT_RESPECTS_FILTERS, "SortRespectsFilters", "actionCPSortWithFilter"},
    {USER_SETTING_PARENT_RELATIVE_LOAD, "ParentRelativeLoad", "actionCPParentRelativeLoad"},
};

int CommandId(const char* name) { return CmdTable_FindCommandId(QLatin1String(name)); }

// Sets the command's single argument and triggers it, so that it is echoed and recorded like typed text.
void RunWithArg(int id, const QString& arg) {
  // The argument has to be in place before the trigger, because the command's handler fetches it
  // back from the table, as RunFilterCommandBody does with CmdTable_GetSingleActionArg.
  CmdTable_SetActionArgVariants(id, arg);
  CmdTable_TriggerCommand(id);
}

bool IsValidLoc(const CSrcLoc& loc) { return loc.Line != 0 && loc.FileNo != 0 && loc.FileNo != 0xFFFFFFFFu; }

}  // namespace

// ---- construction -----------------------------------------------------------------------------------

CCodeProfileWindow::CCodeProfileWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("Code Profile"), flags) {
  // Registered before anything else, so that a GetInstance call made while the constructor is
  // still running finds this window and does not construct a second one.
  if (!g_instance) g_instance = this;
  // Has to run before the rest: the widget setup, ConnectActions and UpdateActions below look the
  // actions up by name and use them at once.
  BuildForm();
  auto* view = new CTreeView(this, true);
  m_dataModel = new CCodeProfileDataModel(view);
  // A large program's statistics after a stop take seconds: the window's model analyses them in slices.
  m_dataModel->SetSlicedAnalysis(true);
  m_dataModel->SetAnalysisHandler([this](int state) { OnAnalysisState(state); });
  // Gives the model a way to have a postponed tree built. EnsureInitialized returns at once when
  // no build is pending, so the model may ask at any time.
  m_dataModel->SetTreeProvider([this] { EnsureInitialized(); });
  CmdTable_RegisterActions(this);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  SetTreeView(view, true);
  SetDataModel(m_dataModel, nullptr);
  view->setItemDelegate(new CCodeProfileItemDelegate(view));
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](QPoint pos) { OnContextMenuRequested(view->viewport()->mapFrom(view, pos)); });
  // Window and view both carry the actions. Every name in kWidgetOrder has to exist in kActions,
  // since the result of GetAction goes to addAction unchecked; the two breakpoint actions come
  // from the command table and are skipped if it has none.
  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(view)}) {
    for (const char* name : kWidgetOrder) w->addAction(GetAction(name));
    for (int id : {kCmdSetBreakpoint, kCmdClearBreakpoint})
      if (QAction* a = CmdTable_GetAction(id)) w->addAction(a);
  }
  setFocusProxy(view->viewport());
  setContextMenuPolicy(Qt::CustomContextMenu);
  // The timer repeats every 100 ms once started. It is left stopped here; loading a debug snapshot
  // is one thing that starts it.
  m_updateTimer->setSingleShot(false);
  m_updateTimer->setInterval(100);
  m_updateTimer->stop();
  ConnectActions();
  // The counters and the live state belong to the process and not to the window, so constructing a
  // window also starts the profile over.
  ResetProfile();
  UnselectAll();
  UpdateActions();
  m_dataModel->Clear();
  emit ContentChanged();
}

CCodeProfileWindow::~CCodeProfileWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CCodeProfileWindow* CCodeProfileWindow::GetInstance(QWidget* parent) {
  // The result of new is not needed, as the constructor stores the window in g_instance. The
  // parent matters only for the call that creates the window; later calls ignore it.
  if (!g_instance) new CCodeProfileWindow(parent);
  return g_instance;
}

bool CCodeProfileWindow::Exists() { return g_instance != nullptr; }

void CCodeProfileWindow::BuildForm() {
  setWindowTitle(QStringLiteral("Code Profile"));
  setWindowIcon(Util_GetIcon(QStringLiteral("application-clock.png")));
  resize(252, 240);
  for (const ACTION_DEF& def : kActions) {
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(def.Name));
    action->setText(QString::fromUtf8(def.Text));
    if (def.ToolTip) action->setToolTip(QString::fromUtf8(def.ToolTip));
    if (def.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
    if (def.Icon) action->setIcon(Util_GetIcon(QLatin1String(def.Icon)));
    action->setCheckable(def.Checkable);
    // A shortcut works only while a widget carrying the action, or a child of it, has the focus.
    // Common keys such as Ctrl+O or Ctrl+E therefore stay free for other windows.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_actions << action;
  }
  GetAction("actionCPShowLoad")->setChecked(true);
}

void CCodeProfileWindow::ConnectActions() {
  // QAction emits triggered for a user's click or a call of trigger, but not for setChecked.
  // UpdateActions can thus set check marks without running the slots, and SetUserSetting has to
  // call the slot itself.
  for (const ACTION_DEF& def : kActions)
    if (def.Slot) ConnectSignal(GetAction(def.Name), SIGNAL(triggered()), this, def.Slot);
  if (m_filterHeader)
    ConnectSignal(m_filterHeader, SIGNAL(FilterEdited(int)), this, SLOT(OnTableColFilteredEdited(int)));
}

// Searches by object name and returns null for a name that no action has.
QAction* CCodeProfileWindow::GetAction(const char* objectName) const {
  for (QAction* a : m_actions)
    if (a->objectName() == QLatin1String(objectName)) return a;
  return nullptr;
}

// ---- process-wide state -----------------------------------------------------------------------------

QStringList CCodeProfileWindow::GetFilterHistory() { return History(); }

// Only extends the list; the calls are not executed and no filter changes.
void CCodeProfileWindow::AppendFilterHistory(const QStringList& calls) { History() += calls; }

// Returned by reference and shared by all instances: callers change the state in place.
CODE_PROFILE_LIVE_STATE& CCodeProfileWindow::LiveState() {
  static CODE_PROFILE_LIVE_STATE state;
  return state;
}

// Adds the run in progress to the finished ones. With 4000 ms accumulated and a watch running for
// 1250 ms the result is 5250; with an invalid watch, meaning no run is being timed, it is 4000.
U64 CCodeProfileWindow::GetRunningTimeMs() {
  const CODE_PROFILE_LIVE_STATE& s = LiveState();
  return s.RunWatch.isValid() ? s.AccumulatedRunMs + static_cast<U64>(s.RunWatch.elapsed())
                              : s.AccumulatedRunMs;
}

void CCodeProfileWindow::ResetProfile() {
  CCodeProfileDataModel::ResetCounters();
  CODE_PROFILE_LIVE_STATE& s = LiveState();
  // A reset while the target runs counts the run from now on.
  s.RunWatch.invalidate();
  if (CDevice::GetInstance()->IsConnected() && !CDevice::GetInstance()->IsHaltedFlag()) s.RunWatch.start();
  // Time and counters go back to zero together, because GetStatusText divides one by the other to
  // get the rate.
  s.AccumulatedRunMs = 0;
  s.LastStatsTotal = 0;
  s.LastTotalCount = 0;
}

void CCodeProfileWindow::RemoveAllFilters() {
  // The history is cleared even if no model exists. Nothing is sorted or refreshed here, so a
  // caller with a window on screen does that itself, as OnActionRemoveAllFiltersTriggered does.
  if (CCodeProfileDataModel* m = CCodeProfileDataModel::GetFirstModel()) m->RemoveAllFilters();
  History().clear();
}

// ---- window operations ------------------------------------------------------------------------------

void CCodeProfileWindow::OnAnalysisState(int state) {
  CStatusBar* bar = CStatusBar::GetInstance();
  if (state == CCodeProfileDataModel::ANALYSIS_PROGRESS) {
    // A cancel request from the status bar is polled here, so it takes effect at the next progress
    // report. The display is not ended on this path; that happens when a state other than progress
    // arrives.
    if (bar->WasCanceled()) {
      m_dataModel->CancelAnalysis();
      return;
    }
    m_analysisProgress.Show(QStringLiteral("Analyzing code profile..."), m_dataModel->GetAnalysisDone(),
                            m_dataModel->GetAnalysisTotal());
    return;
  }
  // Every state but progress ends the display first, so that the canceled message below is not
  // written while the progress is still shown.
  m_analysisProgress.End();
  if (state == CCodeProfileDataModel::ANALYSIS_CANCELED) {
    bar->SetStatusMessage(QStringLiteral("Code profile analysis canceled"));
    return;
  }
  // The finished statistics can change the order of the rows, and the status text has to be
  // fetched again. A canceled analysis returns before this and keeps the order as it is.
  ReSort();
  emit StatusTextChanged();
}

// A pending analysis makes the Escape key meaningful even when the base class has nothing to
// cancel. CancelOperation tests in the same order, so one press stops the analysis and leaves any
// operation of the base class for the next.
bool CCodeProfileWindow::IsEscapeKeyOpActive() {
  return m_dataModel->IsAnalysisPending() || CModelViewWindow::IsEscapeKeyOpActive();
}

void CCodeProfileWindow::CancelOperation() {
  if (m_dataModel->IsAnalysisPending()) {
    m_dataModel->CancelAnalysis();
    return;
  }
  CModelViewWindow::CancelOperation();
}

void CCodeProfileWindow::ReSort() {
  if (m_treeView) Util_SortView(m_treeView, -1, -1);
}

// The view works with the indexes of what it displays, while the data model needs its own, hence
// the mapping. Without a view the result is an invalid index, which callers have to test for.
QModelIndex CCodeProfileWindow::CurrentSourceIndex() {
  return m_treeView ? MapToSourceIndex(m_treeView->currentIndex()) : QModelIndex();
}

void CCodeProfileWindow::Clear() {
  // Withdraws a postponed build as well; otherwise the next EnsureInitialized or showing of the
  // window would fill the tree that is being cleared here.
  m_initDeferred = false;
  ResetProfile();
  UnselectAll();
  UpdateActions();
  m_dataModel->Clear();
  emit ContentChanged();
}

void CCodeProfileWindow::Init() {
  // An open asks every window to fill, and a large program's tree with its trailing NOPs takes seconds.
  // The statistics the other windows show are still asked for over the program's ranges.
  if (!m_initNow && !IsVisible()) {
    // Remembers the owed build. It is made up for when the window is shown or when
    // EnsureInitialized is called, whichever comes first.
    m_initDeferred = true;
    m_dataModel->Clear();
    m_dataModel->UpdateStatsRanges();
    emit ContentChanged();
    return;
  }
  // Cleared before the rebuild, so that a call of EnsureInitialized arriving from the model during
  // Rebuild returns at once and does not start Init again.
  m_initDeferred = false;
  QElapsedTimer timer;
  timer.start();
  m_dataModel->Rebuild(true, false);
  const qint64 ns = timer.nsecsElapsed();
  // Milliseconds with three decimals, the fraction padded with zeros: 12034567 ns gives 12 and 34,
  // printed as 12.034. Without the padding it would read 12.34.
  qDebug().noquote() << QStringLiteral("Code Profile window initialized in %1.%2 ms")
                            .arg(ns / 1000000)
                            .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0'));
  emit ContentChanged();
  // Comes after the rebuild because the exclusion concerns the program whose tree has just been
  // built. It runs a command of its own, which callers of EnsureInitialized have to reckon with.
  OnActionCoverageExcludeNOPsTriggered();
}

// Makes up for a postponed build although the window may still be hidden. m_initNow carries Init
// past its visibility test; without it Init would only postpone the build once more.
void CCodeProfileWindow::EnsureInitialized() {
  if (!m_initDeferred) return;
  m_initNow = true;
  Init();
  m_initNow = false;
}

void CCodeProfileWindow::OnVisibilityChanged(bool visible) {
  // Shown now, whatever the region the window has on screen yet.
  m_initNow = visible;
  CModelViewWindow::OnVisibilityChanged(visible);
  // If the base call has already led to a build, m_initDeferred is false by now and the tree is
  // not built twice.
  if (visible && m_initDeferred) Init();
  m_initNow = false;
}

void CCodeProfileWindow::SetPreference(int id, I64 value) {
  switch (id) {
    case PREF_PREFIX_FUNC_CLASS_NAMES:
      ReSort();
      break;
    case PREF_SHOW_EXEC_COUNTERS_SRC:
    case PREF_SHOW_EXEC_COUNTERS_ASM:
    case PREF_CP_SHOW_LINE_NUMBERS:
      m_dataModel->ClearRequestStates();
      UpdateActions();
      break;
    case PREF_EXEC_PROFILE_RESPECTS_FILTERS:
      // Cached results were made under the previous value of this preference, so they are dropped
      // when it is set.
      CodeProfile_ClearCaches();
      break;
    default:
      break;
  }
  // Reached for every id, including those handled above, so the base class sees each preference
  // too.
  CModelViewWindow::SetPreference(id, value);
}

// Ignores both arguments and only starts the count of empty reads again.
void CCodeProfileWindow::Update(U64, U8) { LiveState().EmptyReadCount = 0; }

bool CCodeProfileWindow::IsEmpty() { return m_dataModel->GetRoot().ChildCount() == 0; }

// Read from the process-wide state, so each instance gives the same answer.
bool CCodeProfileWindow::IsUpdating() { return LiveState().StatsRequested; }

// Flat means that no top-level row has children. An empty tree counts as flat too, since the loop
// then finds nothing to object to.
bool CCodeProfileWindow::IsFlat() {
  CCodeProfileNode& root = m_dataModel->GetRoot();
  for (int i = 0; i < root.ChildCount(); ++i)
    if (root.Child(i).ChildCount() > 0) return false;
  return true;
}

void CCodeProfileWindow::OnDebugSnapshotLoaded() {
  // Cached results and statistics describe the state before the snapshot, so they are dropped
  // before the timer starts to tick.
  CodeProfile_ClearCaches();
  m_dataModel->InvalidateStats();
  LiveState().LastTotalCount = 0;
  m_updateTimer->start();
}

void CCodeProfileWindow::OnProjectFileAboutToOpen(QString path) {
  CModelViewWindow::OnProjectFileAboutToOpen(path);
  // Stays set until OnProjectFileOpened. In between, OnProgramFileOpened can tell a program
  // brought by a project from one opened by itself.
  m_projectOpening = true;
}

// The program file a project brings is opened while the project loads, before the project counts as
// opened, and the old one is closed before that: the filters go as the new program arrives, so that the
// exclusions its first build adds (the trailing NOPs) stay.
void CCodeProfileWindow::OnProgramFileOpened(QString path) {
  // With a.elf known and a project bringing b.elf, the filters go; if the project brings a.elf
  // again they stay. Outside a project opening a new program only updates the known path, and an
  // empty path changes nothing.
  if (!path.isEmpty()) {
    if (m_projectOpening && path != m_knownProgramFile) RemoveAllFilters();
    m_knownProgramFile = path;
  }
  CModelViewWindow::OnProgramFileOpened(path);
}

void CCodeProfileWindow::OnProjectFileOpened(QString) {
  // If the program was announced, OnProgramFileOpened has stored its path and the comparison below
  // finds no difference. That matters because removing the filters a second time would also take
  // away the trailing NOP exclusions added by the first build.
  const QString program = CProject::Instance()->GetProgramFilePath();
  // A program the project names without announcing it.
  if (m_projectOpening && !program.isEmpty() && program != m_knownProgramFile) RemoveAllFilters();
  m_projectOpening = false;
  if (!program.isEmpty()) m_knownProgramFile = program;
}

void CCodeProfileWindow::OnItemAboutToExpand(QModelIndex index, bool&) {
  // Children are loaded just before they are shown. Column 0 is used because the child rows hang
  // under the first cell of a row, whichever cell the index names. The bool reference is left as
  // it came.
  m_dataModel->LoadChildren(MapToSourceIndex(index.siblingAtColumn(0)), true);
}

// A text filter can only find rows that exist, and children are otherwise loaded on expansion, so
// an edit loads the whole tree from the root, which the invalid index stands for.
void CCodeProfileWindow::OnTableColFilteredEdited(int) { m_dataModel->LoadAllChildren(QModelIndex()); }

void CCodeProfileWindow::OnEmptyWindowButtonClicked() { CmdTable_ExecuteCommand(kCmdTraceSettings); }

// ---- texts ------------------------------------------------------------------------------------------

QString CCodeProfileWindow::GetStatusText() {
  const U64 count = CodeProfile_GetTotalCount();
  const U64 t = GetRunningTimeMs();
  // The time is cut to tenths of a second: 2550 ms becomes 2500 and then 2.5 s, so 5000000
  // instructions give a rate of 2000000/s. Below 100 ms it becomes 0, and the rate is then the
  // fixed text 0, which avoids a division by zero.
  const float seconds = static_cast<float>(t - t % 100) / 1000.0f;
  const QString rate = seconds > 0 ? Util_FormatUInt64Grouped(
                                         static_cast<U64>(static_cast<float>(count) / seconds), true, false)
                                   : QStringLiteral("0");
  return QStringLiteral("Code Profile Instruction Count: ") + Util_FormatUInt64Grouped(count, true, false) +
         QStringLiteral(" in ") + Util_FormatDoubleGrouped(seconds) + QStringLiteral("s (") + rate +
         QStringLiteral("/s)");
}

namespace {

// 1 trace pins, 2 trace buffer; the probe's capability of the configured one.
bool IsTraceSourceSupported(I64 source) {
  // Any value other than 1 is tested as the trace buffer, so callers first make sure that the
  // source is 1 or 2.
  const U32 flag = source == 1 ? DEVICE_HW_CAP_STRACE_ETM : DEVICE_HW_CAP_STRACE_ETB;
  return CDevice::GetInstance()->GetHWCapabilityFlag(flag) != 0;
}

}  // namespace

QString CCodeProfileWindow::GetEmptyWindowText(DEBUG_STATES state) {
  // The tests run from the outside in: connection, configured source, support by the probe. The
  // first one that fails decides the text. With all of them passed, a halted target gives No data
  // and any other state the same text as no connection.
  if (state == DEBUG_STATE_NOT_CONNECTED) return QStringLiteral("no symbols");
  const I64 source = App_GetSysVarValue(VAR_TRACE_SOURCE, 0);
  if (source != 1 && source != 2) return QStringLiteral("Instruction trace disabled");
  if (!IsTraceSourceSupported(source))
    return QStringLiteral("Instruction trace disabled\nConfigured trace source not supported");
  if (state == DEBUG_STATE_HALTED) return QStringLiteral("No data");
  return QStringLiteral("no symbols");
}

// Makes the same tests as GetEmptyWindowText, so the button appears just where the trace setup is
// the obstacle and is empty otherwise. A change to the tests has to be made in both methods.
QString CCodeProfileWindow::GetEmptyWindowButtonText(DEBUG_STATES state) {
  if (state == DEBUG_STATE_NOT_CONNECTED) return QString();
  const I64 source = App_GetSysVarValue(VAR_TRACE_SOURCE, 0);
  if (source != 1 && source != 2) return QStringLiteral("Configure Trace");
  if (!IsTraceSourceSupported(source)) return QStringLiteral("Configure Trace");
  return QString();
}

// ---- user settings ----------------------------------------------------------------------------------

QList<int> CCodeProfileWindow::GetUserSettings() {
  QList<int> ids = CWindow::GetUserSettings();
  for (const OPTION_SETTING& s : kOptionSettings) ids << s.Id;
  return ids;
}

int CCodeProfileWindow::GetUserSetting(QString name) {
  for (const OPTION_SETTING& s : kOptionSettings)
    if (name == QLatin1String(s.Key)) return s.Id;
  return CWindow::GetUserSetting(name);
}

QString CCodeProfileWindow::GetUserSettingName(int id) {
  for (const OPTION_SETTING& s : kOptionSettings)
    if (id == s.Id) return QLatin1String(s.Key);
  return CWindow::GetUserSettingName(id);
}

QString CCodeProfileWindow::GetUserSettingValueStr(int id) {
  for (const OPTION_SETTING& s : kOptionSettings)
    if (id == s.Id) return GetAction(s.Action)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
  return CWindow::GetUserSettingValueStr(id);
}

bool CCodeProfileWindow::SetUserSetting(QString name, QString value) {
  // A name that is not in kOptionSettings yields the base class's id for it, which matches no row
  // below, so the call ends in CWindow::SetUserSetting.
  const int id = GetUserSetting(name);
  for (const OPTION_SETTING& s : kOptionSettings) {
    if (id != s.Id) continue;
    bool ok = false;
    // Only a nonzero integer switches the option on: " 1 " and "2" do, while "0", "true" and an
    // empty text all switch it off. Unreadable text is therefore not reported as an error.
    const int number = value.trimmed().toInt(&ok);
    QAction* action = GetAction(s.Action);
    action->setChecked(ok && number != 0);
    // setChecked does not emit triggered, so the slot that carries the option into the model is
    // called by hand. The last branch takes whatever id is left, so a fourth row in
    // kOptionSettings needs a branch of its own.
    if (id == USER_SETTING_GROUP_BY_FILES)
      OnActionGroupBySrcFileTriggered();
    else if (id == USER_SETTING_SORT_RESPECTS_FILTERS)
      OnActionSortWithFilterTriggered();
    else
      OnActionParentRelativeLoadTriggered();
    return true;
  }
  return CWindow::SetUserSetting(name, value);
}

// ---- actions ----------------------------------------------------------------------------------------

void CCodeProfileWindow::UpdateActions() {
  // NodeOf is called before the index is known to be valid, so the node may be used only together
  // with the validity test in the next line.
  CCodeProfileNode& node = m_dataModel->NodeOf(CurrentSourceIndex());
  const bool current = CurrentSourceIndex().isValid();
  // Filter set 1 holds the exclusions from load and set 2 those from code coverage; the same
  // numbers are used throughout the window.
  const bool inLoad = current && m_dataModel->IsExcluded(node, 1);
  const bool inCoverage = current && m_dataModel->IsExcluded(node, 2);
  GetAction("actionCPExcludeFromLoad")->setChecked(inLoad);
  GetAction("actionCPExcludeFromCov")->setChecked(inCoverage);
  QAction* toggle = GetAction("actionCPToggleFilters");
  // The action offers to include only when the item is missing from both results. An item excluded
  // from load alone still gets the exclude text.
  if (inLoad && inCoverage) {
    toggle->setText(QStringLiteral("&Include in Load && Code Coverage"));
    toggle->setIcon(Util_GetIcon(QStringLiteral("funnel--plus.png")));
  } else {
    toggle->setText(QStringLiteral("E&xclude from Load && Code Coverage"));
    toggle->setIcon(Util_GetIcon(QStringLiteral("funnel--minus.png")));
  }
  // Both marks are read from the stored preferences and not from the actions, so a change made
  // elsewhere shows up here too.
  GetAction("actionCPShowInDisassembly")->setChecked(App_GetSysVarValue(PREF_SHOW_EXEC_COUNTERS_ASM, 0) != 0);
  GetAction("actionCPShowInSource")->setChecked(App_GetSysVarValue(PREF_SHOW_EXEC_COUNTERS_SRC, 0) != 0);
  for (const char* name : {"Profile.Exclude", "Coverage.Exclude", "Coverage.ExcludeNOPs"})
    CmdTable_SetCommandEnabled(CommandId(name), true);
  // One exclusion in either set enables both include commands: with a load exclusion alone,
  // Coverage.Include becomes available as well.
  const bool anyExcluded = !m_dataModel->GetFilterSet(1).ExcludedIds.isEmpty() ||
                           !m_dataModel->GetFilterSet(2).ExcludedIds.isEmpty();
  for (const char* name : {"Profile.Include", "Coverage.Include"})
    CmdTable_SetCommandEnabled(CommandId(name), anyExcluded);
  CModelViewWindow::UpdateActions();
}

void CCodeProfileWindow::OnActionFileOpenTriggered() {
  CCodeProfileNode& node = m_dataModel->NodeOf(CurrentSourceIndex());
  if (!CurrentSourceIndex().isValid() || !node.IsValid()) return;
  // A file row carries the file number itself; other rows supply it through their source location.
  // A number for which no path is found ends the method without opening anything.
  const U32 fileNo = node.Kind == CPN_SRC_FILE ? node.FileNo : node.Loc.FileNo;
  const QString path = ELFW_GetSrcFilePath(fileNo);
  if (path.isEmpty()) return;
  CSourceWindow::GetInstance()->Open(path, static_cast<DOC_OPEN_MODES>(0), -1, QPoint(0, 0));
}

void CCodeProfileWindow::OnActionShowFiltersTriggered() {
  auto* dialog = new CCodeProfileFilterDialog(this);
  dialog->SetMode(CCodeProfileFilterDialog::MODE_SHOW_FILTERS);
  dialog->ApplyMode();
  dialog->SetHistory(GetFilterHistory());
  dialog->SetFilterList(dialog->GetCoverageList(), CCodeProfileDataModel::CollectExcluded(2));
  dialog->SetFilterList(dialog->GetLoadList(), CCodeProfileDataModel::CollectExcluded(1));
  dialog->exec();
  delete dialog;
}

FILTER_DIALOG_RESULT CCodeProfileWindow::RunFilterDialog(int mode, const QString& pattern) {
  auto* dialog = new CCodeProfileFilterDialog(Util_GetMainWindowWidget());
  dialog->SetMode(mode);
  dialog->ApplyMode();
  dialog->GetPatternEdit()->setText(pattern);
  dialog->exec();
  FILTER_DIALOG_RESULT result;
  // Everything is copied out before the dialog is deleted, because the edit and the boxes go with
  // it. The fields are filled after a rejected dialog too, so the caller has to test Accepted
  // before using them.
  result.Pattern = dialog->GetPatternEdit()->text();
  result.Coverage = dialog->GetCoverageBox()->isChecked();
  result.Load = dialog->GetLoadBox()->isChecked();
  result.Include = mode == CCodeProfileFilterDialog::MODE_INCLUDE;
  result.Accepted = dialog->GetResultCode() == QDialog::Accepted;
  delete dialog;
  return result;
}

void CCodeProfileWindow::RunFilterDialogAndCommands(int mode) {
  const QModelIndex index = CurrentSourceIndex();
  // The current item's filter text is offered as the starting pattern; without a current item the
  // field starts empty.
  const QString pattern = index.isValid() ? m_dataModel->NodeOf(index).GetFilterText() : QString();
  const FILTER_DIALOG_RESULT result = RunFilterDialog(mode, pattern);
  if (!result.Accepted) return;
  // Each ticked box triggers its own command, load before coverage, so ticking both leaves two
  // entries in the filter history. The commands come back through RunFilterCommandBody, this time
  // with a pattern.
  if (result.Load)
    RunWithArg(CommandId(result.Include ? "Profile.Include" : "Profile.Exclude"), result.Pattern);
  if (result.Coverage)
    RunWithArg(CommandId(result.Include ? "Coverage.Include" : "Coverage.Exclude"), result.Pattern);
}

void CCodeProfileWindow::OnActionExcludeDialogTriggered() {
  RunFilterDialogAndCommands(CCodeProfileFilterDialog::MODE_EXCLUDE);
}
void CCodeProfileWindow::OnActionIncludeDialogTriggered() {
  RunFilterDialogAndCommands(CCodeProfileFilterDialog::MODE_INCLUDE);
}

void CCodeProfileWindow::OnActionExportTriggered() {
  auto* dialog = new CCodeProfileExportDialog(this);
  if (m_dataModel) dialog->SetFilterSets(m_dataModel->GetFilterSet(1), m_dataModel->GetFilterSet(2));
  if (dialog->exec() == QDialog::Accepted) {
    const int id = CommandId("Export.CodeProfile");
    // The dialog's choices travel as the command's three arguments: path, option bits as a decimal
    // number, and the item names joined into one text, which ExportCodeProfile splits again.
    CmdTable_ExecuteCommand(id, dialog->GetFilePath(), QString::number(dialog->GetOptions()),
                            CodeProfileExport::JoinItemNames(dialog->GetSelectedItemNames()));
  }
  delete dialog;
}

bool CCodeProfileWindow::ExportCodeProfile(QWidget* parent, const QString& path, U32& options,
                                           const QString& items) {
  // A postponed tree is built first because that build also adds the trailing NOP exclusions.
  // Without it the filter sets handed over below would lack them.
  if (Exists()) g_instance->EnsureInitialized();
  auto* dialog = new CCodeProfileExportDialog(parent);
  // The window's filters reach the export: the statistics written are those the window shows.
  if (Exists() && g_instance->m_dataModel)
    dialog->SetFilterSets(g_instance->m_dataModel->GetFilterSet(1), g_instance->m_dataModel->GetFilterSet(2));
  const int result = dialog->Export(path, options, CodeProfileExport::SplitItemNames(items));
  delete dialog;
  // A negative result means failure; zero and above count as success.
  return result >= 0;
}

void CCodeProfileWindow::SetOption(U32 flag, QAction* action) {
  const U32 options = m_dataModel->GetOptions();
  // Sets or clears just the given bit. With options 5 and flag 2, a checked action gives 7, and an
  // unchecked one brings 7 back to 5.
  m_dataModel->SetOptions(action->isChecked() ? options | flag : options & ~flag);
}

void CCodeProfileWindow::OnActionGroupBySrcFileTriggered() {
  SetOption(CCodeProfileDataModel::OPTION_GROUP_BY_FILES, GetAction("actionCPGroupBySrcFile"));
  // Grouping changes the shape of the tree, so it has to be built again, but only for a view that
  // is visible. The selection is dropped before UpdateActions because the marks depend on the
  // current item.
  if (m_treeView && m_treeView->isVisible()) m_dataModel->Rebuild(true, false);
  UnselectAll();
  UpdateActions();
  if (IsOpen()) ReSort();
}

void CCodeProfileWindow::OnActionSortWithFilterTriggered() {
  SetOption(CCodeProfileDataModel::OPTION_SORT_RESPECTS_FILTERS, GetAction("actionCPSortWithFilter"));
  // Neither a rebuild nor new statistics are needed here, as this option concerns only the order
  // of the rows; the sort at the end applies it.
  m_dataModel->NotifyDataChanged(QModelIndex(), QModelIndex());
  UnselectAll();
  UpdateActions();
  if (IsOpen()) ReSort();
}

void CCodeProfileWindow::OnActionParentRelativeLoadTriggered() {
  SetOption(CCodeProfileDataModel::OPTION_PARENT_RELATIVE_LOAD, GetAction("actionCPParentRelativeLoad"));
  // The rows stay as they are but their load figures change, so the statistics are computed again,
  // and this has to happen before the sort that may use them.
  m_dataModel->RecomputeStats();
  UnselectAll();
  UpdateActions();
  if (IsOpen()) ReSort();
}

void CCodeProfileWindow::OnActionShowProfileInSrcTriggered() {
  // Qt has already flipped the check mark when the slot runs, so isChecked gives the wanted value.
  // It is stored as a preference, from which UpdateActions reads the mark back.
  App_EditPreference(PREF_SHOW_EXEC_COUNTERS_SRC, GetAction("actionCPShowInSource")->isChecked() ? 1 : 0,
                     false, false);
}

void CCodeProfileWindow::OnActionShowProfileInDasmTriggered() {
  App_EditPreference(PREF_SHOW_EXEC_COUNTERS_ASM, GetAction("actionCPShowInDisassembly")->isChecked() ? 1 : 0,
                     false, false);
}

void CCodeProfileWindow::OnActionToggleFiltersTriggered() {
  // Calls the model directly, without the RunWithArg that ExcludeCurrentFrom uses.
  CCodeProfileDataModel::ToggleExclusion(CurrentSourceIndex());
  ReSort();
  UpdateActions();
}

void CCodeProfileWindow::OnActionRemoveAllFiltersTriggered() {
  RemoveAllFilters();
  ReSort();
  UpdateActions();
}

void CCodeProfileWindow::ExcludeCurrentFrom(int setNo, QAction* action) {
  const QModelIndex index = CurrentSourceIndex();
  CCodeProfileNode& node = m_dataModel->NodeOf(index);
  // The action already shows the wanted state here. If it equals the membership there is nothing
  // to do, and UpdateActions puts the mark right again, for instance after a click with no current
  // item.
  const bool member = index.isValid() && m_dataModel->IsExcluded(node, setNo);
  if (!index.isValid() || !node.IsValid() || action->isChecked() == member) {
    UpdateActions();
    return;
  }
  // For an item not yet excluded from load, the click leaves the action checked while member is
  // false, so Profile.Exclude runs with the item's filter text. Unchecking it later picks
  // Profile.Include in the same way.
  const char* command = setNo == 1 ? (action->isChecked() ? "Profile.Exclude" : "Profile.Include")
                                   : (action->isChecked() ? "Coverage.Exclude" : "Coverage.Include");
  RunWithArg(CommandId(command), node.GetFilterText());
}

void CCodeProfileWindow::OnActionExcludeFromLoadTriggered() {
  ExcludeCurrentFrom(1, GetAction("actionCPExcludeFromLoad"));
}

void CCodeProfileWindow::OnActionExcludeFromCovTriggered() {
  ExcludeCurrentFrom(2, GetAction("actionCPExcludeFromCov"));
}

void CCodeProfileWindow::RunFilterCommandBody(const char* command, bool include, int setNo) {
  const int id = CommandId(command);
  // Read before EnsureInitialized for the same reason as the call text below.
  const QString pattern = CmdTable_GetSingleActionArg(id);
  // The trailing NOPs go first, as they do when the window was built at the open; their exclusion runs a
  // command of its own, so the command's text is taken before.
  const QString call = CmdTable_GetCommandCallText(id);
  EnsureInitialized();
  // Without a pattern the command only opens the dialog, which triggers the command again with the
  // text entered there. The history is written further down, so this first pass leaves no entry in
  // it.
  if (pattern.isEmpty()) {
    if (include)
      OnActionIncludeDialogTriggered();
    else
      OnActionExcludeDialogTriggered();
    return;
  }
  History().append(call);
  // The order matters: the new filter changes the statistics, the sort may depend on them, and
  // UpdateActions then enables the include commands according to the sets.
  CCodeProfileDataModel::AddFilter(pattern, include, setNo);
  m_dataModel->RecomputeStats();
  ReSort();
  UpdateActions();
}

void CCodeProfileWindow::OnActionProfileExcludeTriggered() {
  RunFilterCommandBody("Profile.Exclude", false, 1);
}
void CCodeProfileWindow::OnActionProfileIncludeTriggered() {
  RunFilterCommandBody("Profile.Include", true, 1);
}
void CCodeProfileWindow::OnActionCoverageExcludeTriggered() {
  RunFilterCommandBody("Coverage.Exclude", false, 2);
}
void CCodeProfileWindow::OnActionCoverageIncludeTriggered() {
  RunFilterCommandBody("Coverage.Include", true, 2);
}

void CCodeProfileWindow::OnActionProfileResetTriggered() { ResetProfile(); }

// Asks before resetting, while the profile reset command above goes ahead without a question.
void CCodeProfileWindow::OnActionResetTriggered() { ClearDataWithNotification(); }

void CCodeProfileWindow::ClearDataWithNotification() {
  // With another message box open the request is dropped, so that questions do not pile up.
  if (CMessageBox::IsOpen()) return;
  const int answer = CMessageBox::ShowMessage(
      QStringLiteral("Reset Code Profile"), QStringLiteral("Reset Execution Counters and Profiling Data?"), 0,
      QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
  // Any answer but Yes leaves the counters alone.
  if (answer == QDialogButtonBox::Yes) ResetProfile();
}

// ---- current item -----------------------------------------------------------------------------------

void CCodeProfileWindow::OnItemClicked(QModelIndex index) { OnCurrentItemChanged(index); }

void CCodeProfileWindow::OnCurrentItemChanged(const QModelIndex& index) {
  UpdateActions();
  CCodeProfileNode& node = m_dataModel->NodeOf(index);
  // No current item is treated like a placeholder row and ends in the default branch.
  const U32 kind = index.isValid() ? node.Kind : CPN_PLACEHOLDER;
  switch (kind) {
    case CPN_FUNCTION:
    case CPN_FUNCTION_NO_RANGE:
      // A function is reported as a source location only if both its own location and the one
      // found at its address are usable; otherwise the instruction at its address is selected.
      // FuncSelected follows in either case.
      if (IsValidLoc(node.Loc) && IsValidLoc(ELFW_GetSrcLocAt(node.GetAddress())))
        emit SrcLocSelected(node.GetSrcLocAtAddress(), 0);
      else
        emit InstSelected(node.GetAddress());
      emit FuncSelected(node.SymHandle);
      break;
    case CPN_SRC_LINE:
      emit SrcLocSelected(node.GetSrcLocAtAddress(), 0);
      break;
    case CPN_INST:
      emit InstSelected(node.GetAddress());
      break;
    default:
      // File rows, placeholders and an invalid index have no instruction to show; the address with
      // all bits set says so to the receivers.
      emit InstSelected(~0ull);
      break;
  }
}

void CCodeProfileWindow::OnItemActivated(QModelIndex index) {
  CCodeProfileNode& node = m_dataModel->NodeOf(index);
  if (index.isValid()) {
    switch (node.Kind) {
      case CPN_FUNCTION:
      case CPN_FUNCTION_NO_RANGE: {
        const QString loc = node.Loc.ToNumericString();
        // A function without a usable location text is passed to the command by its qualified name
        // instead.
        RunWithArg(kCmdShowSource, loc.isEmpty() ? ELFW_GetQualifiedSymbolName(node.SymHandle, false) : loc);
        break;
      }
      case CPN_SRC_FILE:
        OnActionFileOpenTriggered();
        break;
      case CPN_SRC_LINE:
        RunWithArg(kCmdShowSource, node.Loc.ToNumericString());
        break;
      case CPN_INST:
        RunWithArg(kCmdShowDisassembly, Util_FormatHex(node.GetAddress(), 0, true, false, false));
        break;
      default:
        break;
    }
  }
  // The signals follow after the command, and for an invalid index too, which then reports that no
  // instruction is selected.
  OnCurrentItemChanged(index);
}

// ---- context menu -----------------------------------------------------------------------------------

void CCodeProfileWindow::OnContextMenuRequested(QPoint pos) {
  if (IsEmpty() || !m_treeView) return;
  const QModelIndex index = MapToSourceIndex(m_treeView->indexAt(pos));
  CCodeProfileNode& node = m_dataModel->NodeOf(index);
  const bool real = index.isValid() && node.IsValid();
  const U32 kind = real ? node.Kind : CPN_PLACEHOLDER;
  // Brings marks, texts and enabled states up to date before the menu shows them.
  UpdateActions();
  // The pointer frees the menu on every return. The actions added to it are not owned by the menu
  // and live on.
  auto menu = std::make_unique<QMenu>(this);
  // Commands the table has no action for are left out of the menu without further notice.
  const auto add = [&menu](QAction* a) {
    if (a) menu->addAction(a);
  };
  if (real) {
    add(CmdTable_GetAction(kCmdSetBreakpoint));
    add(CmdTable_GetAction(kCmdClearBreakpoint));
  }
  AddMenuSection(menu.get(), QString());
  // A function without a range matches neither this test nor the one for disassembly below, so its
  // menu offers neither command.
  if (kind == CPN_FUNCTION || kind == CPN_SRC_LINE) add(CmdTable_GetAction(kCmdShowSource));
  if (kind == CPN_SRC_FILE) add(GetAction("actionCPFileOpen"));
  if (kind == CPN_FUNCTION || kind == CPN_SRC_LINE || kind == CPN_INST)
    add(CmdTable_GetAction(kCmdShowDisassembly));
  if (real) {
    AddMenuSection(menu.get(), QString());
    for (const char* name : {"actionCPToggleFilters", "actionCPExcludeFromCov", "actionCPExcludeFromLoad"})
      add(GetAction(name));
  }
  AddMenuSection(menu.get(), QString());
  // These entries concern the filters as a whole, so they are offered even when the click hits no
  // row.
  for (const char* name : {"actionCoverageExcludeNOPs", "actionProfileExclude", "actionProfileInclude",
                           "actionCPRemoveAllFilters", "actionCPShowFilters"})
    add(GetAction(name));
  AddMenuSection(menu.get(), QString());
  AddExpandActionsToMenu(menu.get());
  AddMenuSection(menu.get(), QString());
  add(CmdTable_GetAction(kCmdTimelineReset));
  AddMenuSection(menu.get(), QString());
  for (const char* name : {"actionCPShowInSource", "actionCPShowInDisassembly", "actionCPGroupBySrcFile",
                           "actionCPSortWithFilter", "actionCPParentRelativeLoad"})
    add(GetAction(name));
  AddHeaderActionsToMenu(menu.get());
  if (menu->isEmpty()) return;
  CPopupMenu::ExecAt(menu.get(), m_treeView->viewport()->mapToGlobal(pos));
}
