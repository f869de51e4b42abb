// The disassembly window's actions, their states and binding to the command table, the go-to dialog,
// following a branch, the waypoint history, side bar clicks and the context menus.
#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "core/core.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/file_types.h"
#include "foundation/sys_var_ids.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"
#include "project/project.h"
#include "target/breakpoint.h"
#include "target/device.h"
#include "target/device_probe.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/disassembly/disassembly_window.h"

namespace {

// Values are looked up by a numeric id, and the fallback is handed on for ids that have no value.
// Callers turn the result into a bool with != 0.
I64 Pref(int id, I64 fallback = 0) { return App_GetSysVarValue(id, fallback); }
// Turns a command's name into its id. A name the table doesn't know is expected to give a negative
// id, which is why UpdateActions tests for >= 0 before it uses one.
int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// One row of the table from which BuildActions creates a QAction. Icon may be null for an action
// without a picture; the three flags are only starting states, which later updates can change.
struct ACTION_DEF {
  const char* Name;
  const char* Text;
  const char* Icon;
  bool Checkable;
  bool Checked;
  bool Enabled;
};

// The names are the keys for GetAction, the signal wiring and the menus, so a name changed here
// must change in all of those strings too. The & in a text marks the mnemonic key of the menu
// entry.
const ACTION_DEF kActions[] = {
    {"actionAsmGotoPC", "Go To &PC", "arrow-pc.png", false, false, true},
    {"actionAsmGotoAddr", "&Go To...", "go-to.png", false, false, true},
    {"actionAsmShowTargetAddr", "Sho&w Target Address", "document-block.png", false, false, true},
    {"actionAsmGoBack", "Go Bac&k", "go-back.png", false, false, true},
    {"actionAsmGoForward", "Go For&ward", "go-back.png", false, false, true},
    {"actionAsmSetNextPC", "Set &Next PC", "set-next-statement.png", false, false, false},
    {"actionAsmRunToCursor", "&Run To Cursor", "arrow-cursor.png", false, false, false},
    {"actionAsmShowSource", "S&ource Lines", nullptr, true, true, true},
    {"actionAsmShowLabels", "&Labels", nullptr, true, true, true},
    {"actionAsmShowInstEncodings", "&Instruction Encodings", nullptr, true, true, true},
    {"actionAsmShowCodeProfile", "&Execution Counters", nullptr, true, false, false},
    {"actionAsmShowPseudoInsts", "&Pseudo Instructions", nullptr, true, true, true},
    {"actionAsmResetCodeProfile", "&Reset Execution Counters", nullptr, false, false, false},
    {"actionAsmLoadPlugin", "&Load Plugin...", "script--plus.png", false, false, false},
    {"actionAsmReloadPlugins", "&Reload Plugin(s)", "script--reload.png", false, false, false},
};

// Writes the state twice, to the QAction and to the property that carries the availability of its
// command, so the two can't drift apart. Change states through here rather than with setEnabled
// alone. A null action is ignored, so a GetAction result can be passed straight in.
void Enable(QAction* action, bool enabled) {
  if (!action) return;
  action->setEnabled(enabled);
  action->setProperty(CMD_AVAILABILITY_PROPERTY, enabled ? 1 : 0);
}

}  // namespace

// Creates the actions from kActions, then sets stored states, registers them with the command
// table and connects them. The order matters: GetAction searches m_actions, so nothing can be
// looked up before the loop has filled it.
void CDisassemblyWindow::BuildActions() {
  for (const ACTION_DEF& d : kActions) {
    auto* action = new QAction(QString::fromLatin1(d.Text), this);
    action->setObjectName(QString::fromLatin1(d.Name));
    if (d.Icon) action->setIcon(QIcon(QStringLiteral(":/Resources/Icons/") + QString::fromLatin1(d.Icon)));
    action->setCheckable(d.Checkable);
    action->setChecked(d.Checked);
    action->setEnabled(d.Enabled);
    // Limits a shortcut to the time when this window or one of its children has the focus, so the
    // same keys can serve another window without becoming ambiguous.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_actions << action;
  }
  // These two toggles take their state from the preferences here. The other three checkable
  // actions get theirs in UpdateActions.
  GetAction("actionAsmShowSource")->setChecked(Pref(PREF_SHOW_ASM_SOURCE, 1) != 0);
  GetAction("actionAsmShowLabels")->setChecked(Pref(PREF_SHOW_ASM_LABELS, 1) != 0);
  CmdTable_RegisterActions(this);
  // Pairs an action with the member that handles it. SLOT and SIGNAL produce plain strings, so the
  // compiler doesn't notice a misspelt name. The ResetExecCounters entry is a signal: triggering
  // that action re-emits it from the window, with no slot in between.
  const struct {
    const char* Action;
    const char* Slot;
  } wiring[] = {
      {"actionAsmGotoPC", SLOT(OnActionShowPCTriggered())},
      {"actionAsmShowSource", SLOT(OnActionShowSourceTriggered())},
      {"actionAsmShowLabels", SLOT(OnActionShowLabelsTriggered())},
      {"actionAsmGotoAddr", SLOT(OnActionGotoAddrTriggered())},
      {"actionAsmShowPseudoInsts", SLOT(OnActionShowPseudoInstsTriggered())},
      {"actionAsmGoBack", SLOT(OnActionGoBackTriggered())},
      {"actionAsmGoForward", SLOT(OnActionGoForwardTriggered())},
      {"actionAsmShowTargetAddr", SLOT(OnActionShowTargetAddrTriggered())},
      {"actionAsmShowInstEncodings", SLOT(OnActionShowInstEncodingsTriggered())},
      {"actionAsmShowCodeProfile", SLOT(OnActionShowCodeProfileTriggered())},
      {"actionAsmResetCodeProfile", SIGNAL(ResetExecCounters())},
      {"actionAsmSetNextPC", SLOT(OnActionSetNextPCTriggered())},
      {"actionAsmRunToCursor", SLOT(OnActionRunToCursorTriggered())},
      {"actionAsmLoadPlugin", SLOT(OnActionLoadPluginTriggered())},
      {"actionAsmReloadPlugins", SLOT(OnActionReloadPluginsTriggered())},
  };
  // triggered() fires on a user's click or shortcut but not on setChecked(), so UpdateActions can
  // adjust the check marks without running the toggle slots and writing the preferences again.
  for (const auto& s : wiring) ConnectSignal(GetAction(s.Action), SIGNAL(triggered()), this, s.Slot);
  // The shortcuts act while the window has the focus even before the main window reports its start.
  addActions(m_actions);
}

// Linear search by exact object name; an unknown name gives null. Several callers use the result
// without a test and so depend on the name being in kActions.
QAction* CDisassemblyWindow::GetAction(const char* ObjectName) const {
  for (QAction* a : m_actions)
    if (a->objectName() == QLatin1String(ObjectName)) return a;
  return nullptr;
}

void CDisassemblyWindow::OnGuiInitComplete() {
  // The shared commands first, then the window's own, as the window's context lists them.
  for (const char* name : {"Edit.Copy", "Show.Source", "Show.Definition", "Show.Declaration"})
    if (QAction* shared = CmdTable_GetAction(Cmd(name))) addAction(shared);
  for (int id : {CMD_BP_SET, CMD_BP_CLEAR, CMD_BP_ENABLE, CMD_BP_DISABLE, CMD_BP_EDIT_DIALOG})
    if (QAction* shared = CmdTable_GetAction(id)) addAction(shared);
  // The window's own actions were already added in BuildActions. Qt removes an action that is
  // added again and appends it at the end, so this pass moves them behind the shared ones and
  // leaves no duplicates.
  for (const char* name : {"actionAsmSetNextPC", "actionAsmRunToCursor", "actionAsmShowCodeProfile",
                           "actionAsmShowInstEncodings", "actionAsmGotoPC", "actionAsmGotoAddr",
                           "actionAsmShowTargetAddr", "actionAsmGoBack", "actionAsmGoForward",
                           "actionAsmShowSource", "actionAsmShowLabels", "actionAsmShowPseudoInsts",
                           "actionAsmResetCodeProfile", "actionAsmLoadPlugin", "actionAsmReloadPlugins"})
    if (QAction* a = GetAction(name)) addAction(a);
}

// ---- action states --------------------------------------------------------------------------------------

void CDisassemblyWindow::UpdateActions() {
  // Before BuildActions has run there is nothing to update here, and only the base class does its
  // part.
  if (m_actions.isEmpty()) {
    CWindow::UpdateActions();
    return;
  }
  CDevice* device = CDevice::GetInstance();
  const bool connected = device->IsConnected();
  const bool halted = connected && device->IsHaltedFlag();
  const U64 pc = device->GetCachedPC();
  // An address of all ones means that the cursor isn't on a line with an address. The value is
  // tested below before it is used to fetch an instruction.
  const U64 a = GetLineAddr(m_cursor.y());
  const bool empty = IsEmpty();
  QString word;
  // A selection wins over the word under the cursor. The word later becomes the argument of the
  // watch and show commands.
  if (!empty) word = HasSelection() ? GetSelectedText() : GetWordUnderCursor();
  CORE_INST_INFO info;
  // FetchInstInfo is skipped when the address is missing or lies in data, so the struct is cleared
  // first and its flags are read only together with known.
  std::memset(&info, 0, sizeof info);
  const bool known = a != ~0ull && !Core::IsDataAddr(a) && FetchInstInfo(a, &info);
  Enable(GetAction("actionAsmGotoAddr"), true);
  // Going to the PC needs a known PC and is off only while a connected target runs. Without a
  // connection the cached PC is enough.
  Enable(GetAction("actionAsmGotoPC"), (!connected || halted) && pc != ~0ull);
  Enable(GetAction("actionAsmShowTargetAddr"), known && (info.Flags & CORE_INST_FLAG_ADDR_KNOWN));
  const int n = static_cast<int>(m_waypoints.size());
  // m_waypointPos is the index of the waypoint on show, or the size of the list while the view is
  // past its end. With three waypoints, back is possible at positions 1 to 3 and forward at 0 and
  // 1.
  Enable(GetAction("actionAsmGoBack"), n > 0 && m_waypointPos > 0);
  Enable(GetAction("actionAsmGoForward"), n > 0 && m_waypointPos < n - 1);
  Enable(GetAction("actionAsmSetNextPC"), halted);
  Enable(GetAction("actionAsmRunToCursor"), halted);
  Enable(GetAction("actionAsmLoadPlugin"), true);
  Enable(GetAction("actionAsmReloadPlugins"),
         CJavaScriptManager::Instance()->IsTypeLoaded(SCRIPT_PLUGIN_DASM));
  Enable(GetAction("actionAsmShowInstEncodings"), true);
  // The selected trace source decides which capability the device is asked for: 1 asks for ETM, 2
  // for ETB, and other values, including the fallback 0, for the remaining one.
  const I64 source = Pref(VAR_TRACE_SOURCE, 0);
  const bool profiled = device->GetHWCapabilityFlag(source == 1   ? DEVICE_HW_CAP_STRACE_ETM
                                                    : source == 2 ? DEVICE_HW_CAP_STRACE_ETB
                                                                  : DEVICE_HW_CAP_STRACE_OTHER) != 0;
  // Without the capability the two counter actions are hidden as well as disabled. AddSection
  // leaves hidden actions out, so they also vanish from the context menus.
  for (const char* name : {"actionAsmShowCodeProfile", "actionAsmResetCodeProfile"}) {
    if (QAction* x = GetAction(name)) x->setVisible(profiled);
    Enable(GetAction(name), profiled);
  }
  const int quick = Cmd("Watch.Quick");
  // With a word, the quick watch command gets it as its argument. Without one its state is reset,
  // so that it doesn't keep the word of an earlier cursor position.
  if (quick >= 0) {
    if (!word.isEmpty())
      CmdTable_SetActionArgVariants(quick, word);
    else
      CmdTable_ResetCommandState(quick);
  }
  // The preferences are the source of these three check marks, so a change made elsewhere shows up
  // at the next update.
  if (QAction* x = GetAction("actionAsmShowCodeProfile"))
    x->setChecked(Pref(PREF_SHOW_EXEC_COUNTERS_ASM, 0) != 0);
  if (QAction* x = GetAction("actionAsmShowInstEncodings"))
    x->setChecked(Pref(PREF_SHOW_ENCODINGS_ASM, 0) != 0);
  if (QAction* x = GetAction("actionAsmShowPseudoInsts")) x->setChecked(Pref(PREF_SHOW_PSEUDO_INSTS, 1) != 0);
  if (!word.isEmpty())
    for (const char* name : {"Show.Data", "Show.Source", "Show.Definition", "Show.Declaration"})
      if (Cmd(name) >= 0) CmdTable_SetActionArgVariants(Cmd(name), word);
  CWindow::UpdateActions();
}

// ---- display toggles ------------------------------------------------------------------------------------

void CDisassemblyWindow::OnActionShowSourceTriggered() {
  // A checkable QAction flips its state before it emits triggered(), so isChecked() already gives
  // the new value to store. The other toggle slots rely on the same order.
  App_EditPreference(PREF_SHOW_ASM_SOURCE, GetAction("actionAsmShowSource")->isChecked() ? 1 : 0, true, true);
}

void CDisassemblyWindow::OnActionShowLabelsTriggered() {
  App_EditPreference(PREF_SHOW_ASM_LABELS, GetAction("actionAsmShowLabels")->isChecked() ? 1 : 0, true, true);
}

// This slot and the next two only write the preference. UpdateActions reads the same value back
// into the check mark.
void CDisassemblyWindow::OnActionShowPseudoInstsTriggered() {
  App_EditPreference(PREF_SHOW_PSEUDO_INSTS, GetAction("actionAsmShowPseudoInsts")->isChecked() ? 1 : 0, true,
                     true);
}

void CDisassemblyWindow::OnActionShowInstEncodingsTriggered() {
  App_EditPreference(PREF_SHOW_ENCODINGS_ASM, GetAction("actionAsmShowInstEncodings")->isChecked() ? 1 : 0,
                     true, true);
}

void CDisassemblyWindow::OnActionShowCodeProfileTriggered() {
  App_EditPreference(PREF_SHOW_EXEC_COUNTERS_ASM, GetAction("actionAsmShowCodeProfile")->isChecked() ? 1 : 0,
                     true, true);
}

// ---- navigation -----------------------------------------------------------------------------------------

void CDisassemblyWindow::OnActionShowPCTriggered() { CmdTable_TriggerCommand(Cmd("Show.PC")); }

// Asks for a location and returns the text as typed, without evaluating it. The caller takes an
// empty result as no input.
QString CDisassemblyWindow::ShowGotoDialog() {
  QAction* action = GetAction("actionAsmGotoAddr");
  auto* dialog = new CInputDialog(this);
  Util_SetTitleFromActionText(dialog, action->text());
  dialog->setWindowIcon(action->icon());
  dialog->GetGroupBox()->setTitle(QStringLiteral("Disassembly Location:"));
  // Prefills with the selection or, failing that, the last text entered. Selecting it all lets the
  // first key typed replace it.
  dialog->GetLineEdit()->setText(HasSelection() ? GetSelectedText() : m_lastGotoText);
  dialog->GetLineEdit()->selectAll();
  QPlainTextEdit* help = dialog->GetTextEdit();
  if (help) {
    help->setReadOnly(true);
    help->setPlainText(
        QStringLiteral("Address: \t\t e.g.  0x80000000\nFunction:\t\t e.g.  main\nLabel:   \t\t e.g.  "
                       "$vectors\nRegister:\t\t e.g.  LR"));
  }
  // The text has to be taken before the dialog is deleted; QString keeps its own data, so it
  // outlives the dialog.
  const QString text = dialog->GetText();
  delete dialog;
  return text;
}

void CDisassemblyWindow::OnActionGotoAddrTriggered() {
  const QString text = ShowGotoDialog();
  // An empty text leaves m_lastGotoText alone, so the next dialog still offers the last real
  // entry.
  if (text.isEmpty()) {
    GetAction("actionAsmGotoAddr")->setData(0);
    return;
  }
  // Remembered before the command runs, so a text that the command can't resolve comes back in the
  // next dialog and can be corrected.
  m_lastGotoText = text;
  CmdTable_ExecuteCommand(Cmd("Show.Disassembly"), text);
}

// Brings an address into view and puts the cursor on its line. RecordWaypoint decides whether the
// place being left goes into the history; following a branch passes true, the backtrace false.
void CDisassemblyWindow::ShowAddrWithCursor(U64 Address, bool RecordWaypoint) {
  m_lastShownAddr = Address;
  const int line = GetLineOfAddr(Address);
  // The address isn't among the current lines, so ShowAddress has to load it and takes care of the
  // waypoint itself. The line is looked up afterwards because the lines have changed, and through
  // ReadjustAddr because the address shown can differ from the one asked for.
  if (line < 0) {
    ShowAddress(Address, true, RecordWaypoint);
    const int shown = GetLineOfAddr(ReadjustAddr(Address, false));
    SetCursorPos(0, shown, false);
    EnsureLineVisible(shown);
  } else {
    // The waypoint must be pushed first: PushWaypoint reads the top line and cursor, which the
    // next two calls change.
    if (RecordWaypoint) PushWaypoint();
    EnsureLineVisible(line);
    SetCursorPos(0, line, false);
  }
}

void CDisassemblyWindow::OnBacktraceSelectionChanged(I64 InstIdx) {
  // InstIdx is tested only for its sign; the address comes from g_BacktracePC, which must be set
  // before this call. Without a usable address the view stays where it is and is just repainted.
  if (InstIdx < 0 || !g_BacktracePCValid || g_BacktracePC == ~0ull) {
    Repaint();
    return;
  }
  if (IsEmpty()) return;
  // No waypoint is recorded, so stepping through the backtrace doesn't fill the history.
  ShowAddrWithCursor(g_BacktracePC, false);
  Repaint();
}

void CDisassemblyWindow::OnActionShowTargetAddrTriggered() {
  if (IsEmpty()) return;
  const U64 a = GetLineAddr(m_cursor.y());
  CORE_INST_INFO info;
  // The same conditions that enable the action in UpdateActions are tested again for the present
  // cursor line, so AccessAddr is read only when its flag says it is known.
  if (a == ~0ull || Core::IsDataAddr(a) || !FetchInstInfo(a, &info)) return;
  if (!(info.Flags & CORE_INST_FLAG_ADDR_KNOWN)) return;
  ShowAddrWithCursor(info.AccessAddr, true);
}

// Prepares the history for leaving the current view and leaves m_waypointPos at the size of the
// list. Returns false only when the view equals the last waypoint and nothing changed;
// OnActionGoBackTriggered needs the result to find its index.
bool CDisassemblyWindow::PushWaypoint() {
  U64 cursorAddr = GetLineAddr(m_cursor.y());
  // Without a cursor line the cached PC stands in for the cursor address.
  if (cursorAddr == ~0ull) cursorAddr = CDevice::GetInstance()->GetCachedPC();
  const DASM_WAYPOINT w{GetLineAddr(m_topLine), cursorAddr};
  const int n = static_cast<int>(m_waypoints.size());
  bool stored = true;
  // A jump from inside the history keeps the waypoints up to the one on show and drops those after
  // it. With four waypoints and position 1, the position becomes 2 and the list is cut to entries
  // 0 and 1; the new view w isn't stored.
  if (m_waypointPos < n) {
    ++m_waypointPos;
    m_waypoints.resize(static_cast<size_t>(m_waypointPos));
  } else if (n > 0 && m_waypoints.back() == w) {
    stored = false;
  } else {
    m_waypoints.push_back(w);
    m_waypointPos = static_cast<int>(m_waypoints.size());
  }
  UpdateActions();
  return stored;
}

// Restores a waypoint without recording one, so moving through the history doesn't alter it. Index
// must be valid, as at() throws otherwise. The top address goes first, because the cursor's line
// number depends on the lines then loaded.
void CDisassemblyWindow::ShowWaypoint(int Index) {
  const DASM_WAYPOINT w = m_waypoints.at(static_cast<size_t>(Index));
  ShowAddress(w.TopAddr, false, false);
  SetCursorPos(0, GetLineOfAddr(ReadjustAddr(w.CursorAddr, false)), false);
  UpdateActions();
}

void CDisassemblyWindow::OnActionGoBackTriggered() {
  if (m_waypoints.empty()) return;
  int b = m_waypointPos;
  // Past the end, the present view is stored first so that forward can return to it. With
  // waypoints A and B and position 2, storing C makes the position 3, b becomes 2, and the step
  // below shows B at index 1.
  if (m_waypointPos >= static_cast<int>(m_waypoints.size()))
    b = PushWaypoint() ? m_waypointPos - 1 : m_waypointPos;
  m_waypointPos = b - 1;
  // Already at the oldest waypoint: the position is held at 0 and the view isn't touched.
  if (m_waypointPos < 0) {
    m_waypointPos = 0;
    UpdateActions();
    return;
  }
  ShowWaypoint(m_waypointPos);
}

void CDisassemblyWindow::OnActionGoForwardTriggered() {
  if (m_waypoints.empty()) return;
  // Past the last waypoint the position is held at the size of the list, which is the state in
  // which the next step back stores the view first.
  ++m_waypointPos;
  if (m_waypointPos < static_cast<int>(m_waypoints.size()))
    ShowWaypoint(m_waypointPos);
  else
    m_waypointPos = static_cast<int>(m_waypoints.size());
  UpdateActions();
}

// ---- side bar and context menus -------------------------------------------------------------------------

void CDisassemblyWindow::OnSidebarClicked(int Row, int Button) {
  const U64 a = GetLineAddr(m_topLine + Row);
  if (a == ~0ull) return;
  // Emitted before the button is tested, so a right click also selects the instruction and only
  // the breakpoint change is left out.
  emit InstSelected(a);
  if (Button == Qt::RightButton) return;
  const DASM_WINDOW_HOOKS& hooks = DasmWindow_GetHooks();
  bool bySrcLine = false;
  // The hook is optional; without it the state is 0 and the breakpoint doesn't count as set by
  // source line.
  const int state = hooks.AddrBreakpointState ? hooks.AddrBreakpointState(a, &bySrcLine) : 0;
  int command = CMD_BP_SET;
  // A breakpoint set by source line is switched between disabled and enabled and so survives the
  // click, while one set on the address is cleared. For example, clicking an active one disables
  // it in the first case and removes it in the second.
  if (bySrcLine)
    command = state == BP_STATE_OFF ? CMD_BP_SET : state == BP_STATE_ON ? CMD_BP_DISABLE : CMD_BP_ENABLE;
  else
    command = state == BP_STATE_OFF ? CMD_BP_SET : CMD_BP_CLEAR;
  // Only the digits are put in upper case, so 0x80001a0 is passed as 0x80001A0 with a lower-case
  // prefix.
  CmdTable_ExecuteCommand(command, QStringLiteral("0x") + QString::number(a, 16).toUpper());
}

namespace {

// Adds the actions found; the sections are separated only where both sides have entries.
void AddSection(QMenu* menu, const QList<QAction*>& actions) {
  // Null entries are allowed, so callers can pass lookups and conditional entries directly.
  // Disabled actions stay in the menu; only hidden ones are left out.
  QList<QAction*> present;
  for (QAction* a : actions)
    if (a && a->isVisible()) present << a;
  if (present.isEmpty()) return;
  if (!menu->actions().isEmpty()) menu->addSeparator();
  menu->addActions(present);
}

QAction* Shared(const char* name) { return CmdTable_GetAction(Cmd(name)); }
// Set and clear actions are all listed; AddSection keeps those that exist and are visible at the
// time. The order here is the order in the menu.
QList<QAction*> BreakpointSection() {
  QList<QAction*> out;
  for (int id : {CMD_BP_CLEAR, CMD_BP_CLEAR_START_TP, CMD_BP_CLEAR_STOP_TP, CMD_BP_SET, CMD_BP_EDIT_DIALOG,
                 CMD_BP_SET_START_TP, CMD_BP_SET_STOP_TP})
    out << CmdTable_GetAction(id);
  return out;
}

}  // namespace

// Returns a new menu that the caller must delete, which RunMenu does.
QMenu* CDisassemblyWindow::BuildCanvasMenu() {
  const QString selected = GetSelectedText();
  const QString word = selected.isEmpty() ? GetWordUnderCursor() : selected;
  // Must come before the sections are built, since AddSection decides by the visibility that this
  // call sets.
  UpdateActions();
  auto* menu = new CPopupMenu(this);
  // Copy needs a real selection, while the quick watch is also offered for the word under the
  // cursor.
  AddSection(menu, {selected.isEmpty() ? nullptr : Shared("Edit.Copy"),
                    word.isEmpty() ? nullptr : Shared("Watch.Quick")});
  AddSection(menu, BreakpointSection());
  AddSection(menu, {GetAction("actionAsmSetNextPC"), GetAction("actionAsmRunToCursor")});
  AddSection(menu, {Shared("Show.Definition"), Shared("Show.Declaration"), Shared("Show.Source"),
                    Shared("Show.Data"), GetAction("actionAsmShowTargetAddr")});
  AddSection(menu, {GetAction("actionAsmGotoPC"), GetAction("actionAsmGoBack"),
                    GetAction("actionAsmGoForward"), GetAction("actionAsmGotoAddr")});
  AddSection(menu, {GetAction("actionAsmLoadPlugin")});
  // The submenu and the reload action are added directly, without AddSection, so that no separator
  // splits them from the load action above.
  AddEditPluginMenu(menu);
  menu->addAction(GetAction("actionAsmReloadPlugins"));
  AddSection(menu, {GetAction("actionAsmShowSource"), GetAction("actionAsmShowLabels"),
                    GetAction("actionAsmShowCodeProfile"), GetAction("actionAsmShowInstEncodings"),
                    GetAction("actionAsmShowPseudoInsts")});
  AddSection(menu, {GetForm()->actionWinExport});
  return menu;
}

// Takes ownership of the menu, which must come from new and not be used afterwards. Deleting it
// also deletes its submenus and the actions they created; the window's and shared actions are only
// listed in it and live on.
void CDisassemblyWindow::RunMenu(QMenu* Menu, QPoint GlobalPos) {
  CPopupMenu::ExecAt(Menu, GlobalPos);
  delete Menu;
}

void CDisassemblyWindow::OnContextMenuRequested(QPoint Pos) {
  if (IsEmpty()) return;
  RunMenu(BuildCanvasMenu(), m_canvas->mapToGlobal(Pos));
}

void CDisassemblyWindow::ShowContextMenu(QPoint Pos) {
  QWidget* at = childAt(Pos);
  // Pos is in window coordinates. The test for a null side bar matters because childAt returns
  // null where there is no child, and two nulls would compare equal.
  if (m_sideBar && at == m_sideBar) {
    auto* menu = new CPopupMenu(this);
    AddSection(menu, BreakpointSection());
    AddSection(menu, {GetAction("actionAsmShowCodeProfile"), GetAction("actionAsmResetCodeProfile")});
    RunMenu(menu, m_sideBar->mapToGlobal(m_sideBar->mapFrom(this, Pos)));
  } else if (at == m_canvas) {
    // Mapped to canvas coordinates first, as OnContextMenuRequested maps its position from the
    // canvas to the screen.
    OnContextMenuRequested(m_canvas->mapFrom(this, Pos));
  }
}

// ---- run to cursor, next PC and plug-ins ----------------------------------------------------------------

namespace {

// The address with every digit of the core's address size, as the debug commands take it.
QString FullHex(U64 address) {
  // Two digits per byte, with at least four bytes: a size of 4 gives 8 digits, 8 gives 16, and a
  // size below 4 still gives 8.
  const U32 size = std::max<U32>(Core::GetStaticInfo().AddrSize, 4);
  return Util_FormatHex(address, static_cast<int>(2 * size), true, false, false);
}

// The loaded disassembly support scripts that are valid for their kind, in the manager's order.
QList<CJavaScript*> DasmScripts() {
  // The pointers still belong to the manager, so the list is meant for immediate use and shouldn't
  // be kept across commands that may change the scripts.
  QList<CJavaScript*> out;
  for (CJavaScript* script : CJavaScriptManager::Instance()->GetScriptsOfType(SCRIPT_PLUGIN_DASM))
    if (script && script->IsValid()) out << script;
  return out;
}

}  // namespace

// Both take the cursor line, or the PC's line while there is none: after a halt the window has no cursor
// and the actions stay enabled, so the line address alone would be all ones.
void CDisassemblyWindow::OnActionSetNextPCTriggered() {
  const U64 a = GetCursorAddr();
  if (a == ~0ull) return;
  CmdTable_ExecuteCommand(Cmd("Debug.SetNextPC"), FullHex(a));
}

void CDisassemblyWindow::OnActionRunToCursorTriggered() {
  const U64 a = GetCursorAddr();
  if (a == ~0ull) return;
  CmdTable_ExecuteCommand(Cmd("Debug.RunTo"), FullHex(a));
}

void CDisassemblyWindow::OnActionLoadPluginTriggered() {
  CProject* project = CProject::Instance();
  // The file dialog starts in the folder of the project file.
  const QString folder = QFileInfo(project->GetFilePath()).absolutePath();
  const QString path =
      Util_GetOpenFileName(this, Util_GetMainWindowWidget(), QStringLiteral("Set Disassembly Support Plugin"),
                           folder, QStringLiteral("*.js;;") + Util_FilterAllFiles());
  // An empty path means that no file was chosen, and the current plugin setting is left as it is.
  if (path.isEmpty()) return;
  CmdTable_ExecuteCommand(Cmd("Project.SetDisassemblyPlugin"), path);
}

void CDisassemblyWindow::AddEditPluginMenu(QMenu* Menu) {
  // Static, so the icon is loaded once, at the first menu, and reused for the submenu and its
  // entries.
  static const QIcon icon = Util_GetIcon(QStringLiteral("script--pencil.png"));
  QMenu* sub = Menu->addMenu(icon, QStringLiteral("Edit Plugin"));
  sub->setObjectName(QStringLiteral("menuAsmEditPlugin"));
  const QList<CJavaScript*> scripts = DasmScripts();
  for (CJavaScript* script : scripts) {
    // The entry's text is the script's full path, and OnActionEditPluginTriggered reads it back
    // from there. Shortening it for display would break opening the file.
    QAction* a = sub->addAction(icon, script->GetFilePath());
    ConnectSignal(a, SIGNAL(triggered()), this, SLOT(OnActionEditPluginTriggered()));
  }
  // With no valid script the submenu stays visible but greyed out.
  sub->setEnabled(!scripts.isEmpty());
}

void CDisassemblyWindow::OnActionEditPluginTriggered() {
  // One slot serves all entries, and sender() tells which was chosen. It is null when the slot is
  // called directly rather than through a signal, and then nothing is opened.
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  CmdTable_ExecuteCommand(Cmd("File.Open"), action->text());
}

void CDisassemblyWindow::OnActionReloadPluginsTriggered() {
  // Reloading runs the same command as loading, once for each valid script and in the manager's
  // order.
  QStringList paths;
  for (CJavaScript* script : DasmScripts()) paths << script->GetFilePath();
  // Setting a script again may replace the manager's list: the paths are taken first.
  for (const QString& path : paths) CmdTable_ExecuteCommand(Cmd("Project.SetDisassemblyPlugin"), path);
}
