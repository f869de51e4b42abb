// The Debug family of the main window: the connect and reset modes with their split buttons, the session
// operations every start, stop, reset and resume passes through, the commands that start, stop, reset,
// resume, halt and step the target, and the addresses of the break-at symbol and the start-up completion
// point. Nothing here waits for the probe thread: jobs are queued and their completions come back as
// device events (main_window_events.cpp).
#include <QAction>
#include <QMenu>
#include <QMutexLocker>
#include <QToolButton>
#include <cstring>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_execution.h"
#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "plugins/os_plugin.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "script/zapi.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_session.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/console/terminal_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"

using namespace MainWindowSession;

namespace {

// Message and Msg_FormatTitle pick the text by these numbers, so a name may change but its value
// must stay that of its text.
enum : I32 {
  MSG_ALREADY_CONNECTED = 28,
  MSG_NOT_CONNECTED = 29,
  MSG_PROGRAM_RUNNING = 31,
  MSG_STEP_IN_PROGRESS = 32,
  MSG_INVALID_PARAMETER = 35,
  MSG_CANNOT_BREAK_AT_SYMBOL = 147,
  MSG_INVALID_STARTUP_POINT = 148,
  MSG_SCHEDULING_FAILED = 172,
  MSG_RESETTING = 195,
  MSG_CONNECTING = 197,
};

// Indexed by the mode's value, so the order matters: 1 gives CM_ATTACH. The checks for 0 to 2
// below rely on three names in each table.
const char* const kConnectModeNames[] = {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"};
const char* const kResetModeNames[] = {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"};

CDevice* Device() { return CDevice::GetInstance(); }

// A command slot's start: a stale error cleared, the argument count checked (-1: exactly the prototype's).
bool Begin(int id, int minArgs) {
  // Cleared before the check, so that nothing the check records is wiped again.
  CmdTable_SetCommandError(id, QString(), QString());
  return CmdTable_CheckArgCount(id, minArgs);
}

// Only records the error on the command; the caller still has to return by itself.
void Fail(int id, I32 msg, const QString& detail = QString()) {
  CmdTable_SetCommandError(id, Message(msg), detail);
}

// The mode text of Debug.SetConnectMode and Debug.SetResetMode: a script constant's name or display
// text, else a C integer; -1 for anything else.
I64 ModeOfText(QString text) {
  // Each end loses at most one quote, independently of the other: "CM_ATTACH" in quotes becomes
  // CM_ATTACH, and unquoted text passes through unchanged.
  if (text.startsWith(QLatin1Char('"'))) text.remove(0, 1);
  if (text.endsWith(QLatin1Char('"'))) text.chop(1);
  return ScriptConst_GetValue(text);
}

// Gives the first address of the range the text resolves to, or -1 when the lookup reports a
// negative status or the range has no start. The lock is held across the whole lookup in the ELF
// data.
I64 ResolveStatement(const QString& text) {
  QMutexLocker lock(&ELFW_Lock);
  int status = -1;
  const ELFW_ADDR_RANGE range = ELFW_ResolveAddrText(text, &status);
  return status < 0 || range.first == ~0ull ? -1 : static_cast<I64>(range.first);
}

bool JobOfTypeQueued(U32 type) { return Device()->FindQueuedJob(type, 4, 0) >= 0; }

// A step queued or running: the next step waits for its completion.
bool StepInProgress() {
  // A step can be a source step, the job being run now or a job still waiting. All three are
  // looked at, since a queued step is not yet the current job.
  CDevice* device = Device();
  if (device->IsSrcStepInProgress()) return true;
  U64 id = 0;
  U32 type = 0;
  if (device->GetCurrentJob(&id, &type) && Job_IsStepType(type)) return true;
  for (U32 t : {JT_STEP_INST, JT_STEP_INTO, JT_STEP_OVER, JT_STEP_OUT})
    if (JobOfTypeQueued(t)) return true;
  return false;
}

// Zeroing the structure gives the fields not set here a defined value. A negative result means the
// job was not scheduled; any other result says only that it is queued, not that the target has
// acted.
int QueueJob(U32 type, U64 input1 = 0, U64 input2 = 0, U32 flags = 0) {
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = type;
  job.input1 = input1;
  job.input2 = input2;
  job.flags = flags;
  return Device()->ScheduleJob(&job, 3);
}

}  // namespace

// ---- wiring of the slots ----------------------------------------------------------------------------------

// ---- modes ------------------------------------------------------------------------------------------------

bool CMainWindow::OnSysVarConnectModeChanged(int, I64 value) {
  // An out-of-range value is refused before anything is written, so variable and button both stay
  // on the old mode.
  if (value < 0 || value > 2) return false;
  SetVar(VAR_CONNECT_MODE, value);
  SetConnectModeButton(static_cast<int>(value));
  return true;
}

bool CMainWindow::OnSysVarResetModeChanged(int, I64 value) {
  // Same contract as for the connect mode: false leaves variable and button untouched, true means
  // both were given the value.
  if (value < 0 || value > 2) return false;
  SetVar(VAR_RESET_MODE, value);
  SetResetModeButton(static_cast<int>(value));
  return true;
}

void CMainWindow::OnActionDebugSetConnectModeTriggered() {
  const int id = Cmd("Debug.SetConnectMode");
  if (!Begin(id, -1)) return;
  const QString text = CmdTable_GetSingleActionArg(id);
  const I64 mode = ModeOfText(text);
  if (mode == -1) {
    Fail(id, MSG_INVALID_PARAMETER, text);
    return;
  }
  OnSysVarConnectModeChanged(VAR_CONNECT_MODE, mode);
  // The recorded argument is the mode's name, whatever form was typed: 2 is stored as
  // CM_ATTACH_HALT. The range test keeps the table index valid, because ModeOfText can also return
  // other integers; those are recorded as an empty string.
  CmdTable_SetActionArgs(id,
                         {mode >= 0 && mode <= 2 ? QString::fromLatin1(kConnectModeNames[mode]) : QString()});
}

void CMainWindow::OnActionDebugSetResetModeTriggered() {
  const int id = Cmd("Debug.SetResetMode");
  if (!Begin(id, -1)) return;
  const QString text = CmdTable_GetSingleActionArg(id);
  const I64 mode = ModeOfText(text);
  if (mode == -1) {
    Fail(id, MSG_INVALID_PARAMETER, text);
    return;
  }
  OnSysVarResetModeChanged(VAR_RESET_MODE, mode);
  // As for the connect mode: 1 is recorded as RM_BREAK_AT_SYMBOL, a number outside the table as an
  // empty string.
  CmdTable_SetActionArgs(id,
                         {mode >= 0 && mode <= 2 ? QString::fromLatin1(kResetModeNames[mode]) : QString()});
}

// The base class sees the change first, then the variable's own handler. The results of the two
// mode handlers are dropped here, so a mode they refuse just has no effect in them. Variables
// without a case get the base class handling alone.
void CMainWindow::OnSysVarChanged(int id, I64 value) {
  CWindow::OnSysVarChanged(id, value);
  switch (id) {
    case VAR_CONNECT_MODE:
      OnSysVarConnectModeChanged(id, value);
      break;
    case VAR_RESET_MODE:
      OnSysVarResetModeChanged(id, value);
      break;
    case VAR_BREAK_AT_THIS_SYMBOL:
      OnSysVarBreakAtThisSymbolChanged(id, value);
      break;
    case VAR_STARTUP_COMPLETION_POINT:
      OnSysVarStartupCompletionPointChanged(id, value);
      break;
    case VAR_MEM_ZONE_RUNNING:
      OnSysVarMemZoneRunningChanged(id, value);
      break;
    case VAR_DASM_FLAGS:
      OnSysVarDasmFlagsChanged(id, value);
      break;
    case VAR_KVX_ENABLED:
      OnSysVarKVXEnabledChanged(id, value);
      break;
    case VAR_TIF_SPEED:
      OnSysVarTIFSpeedChanged(id, value);
      break;
    case VAR_TRACE_SOURCE:
      OnSysVarTraceSourceChanged(id, value);
      break;
    case VAR_TRACE_PORT_WIDTH:
      OnSysVarTracePortWidthChanged(id, value);
      break;
    // The four delays share one handler, which tells them apart by the id.
    case VAR_TRACE_PORT_DELAY_0:
    case VAR_TRACE_PORT_DELAY_1:
    case VAR_TRACE_PORT_DELAY_2:
    case VAR_TRACE_PORT_DELAY_3:
      OnSysVarTracePortDelayChanged(id, value);
      break;
    case VAR_TRACE_TIMESTAMPS_ENABLED:
      OnSysVarTraceTimestampsChanged(id, value);
      break;
    case VAR_TRACE_MAX_INST_CNT:
      OnSysVarTraceMaxInstCntChanged(id, value);
      break;
    case VAR_TRACE_CORE_CLOCK:
      OnSysVarTraceCoreClockChanged(id, value);
      break;
    default:
      break;
  }
}

// ---- session operations -----------------------------------------------------------------------------------

int CMainWindow::RunScriptEvent(int id) { return Script_RunEventHandler(id); }

// Starts a connection and returns without waiting for the default job to complete. A script
// handler for SCRIPT_EVENT_TARGET_CONNECT replaces that job altogether, and mode is then unused.
void CMainWindow::ConnectTarget(CONNECT_MODES mode) {
  CDevice* device = Device();
  if (device->IsConnected()) return;
  SetStatus(MSG_CONNECTING);
  // Cleared before the first script handler runs, so a failed download of the previous session is
  // not carried into this one.
  m_sessionDownloadFailed = false;
  RunScriptEvent(SCRIPT_EVENT_BEFORE_TARGET_CONNECT);
  if (Script_IsEventHandlerDefined(SCRIPT_EVENT_TARGET_CONNECT)) {
    // The handler stands in for the connect job, so completion events of that type are off while
    // it runs. A return added between the two calls would leave them off for later connections.
    device->SetNoCompletionEvent(JT_CONNECT, true);
    RunScriptEvent(SCRIPT_EVENT_TARGET_CONNECT);
    device->SetNoCompletionEvent(JT_CONNECT, false);
    return;
  }
  QueueJob(JT_CONNECT, static_cast<U64>(static_cast<I64>(mode)));
}

// Whatever needs the target still connected comes first: the plugin hook, the script handler, the
// OS plugin's end of debugging and the notice to the GUI. The job is queued last, because the
// probe thread may take it up at any moment after that.
void CMainWindow::DisconnectTarget() {
  CDevice* device = Device();
  if (!device->IsConnected()) return;
  const bool defined = Script_IsEventHandlerDefined(SCRIPT_EVENT_BEFORE_TARGET_DISCONNECT);
  // The hook is optional. It learns from 1 or 0 whether the script defines a handler for the same
  // event, and it runs before that handler.
  if (const auto hook = Core::GetPluginAPI().pfOnBeforeTargetDisconnect) hook(defined ? 1 : 0);
  RunScriptEvent(SCRIPT_EVENT_BEFORE_TARGET_DISCONNECT);
  OSPlugin_OnDebugEnd();
  TargetToGUI_AboutToDisconnect();
  if (QueueJob(JT_DISCONNECT) < 0) Fail(Cmd("Debug.Stop"), MSG_SCHEDULING_FAILED);
}

void CMainWindow::ResetTarget(RESET_MODES mode) {
  CDevice* device = Device();
  if (!device->IsConnected()) return;
  SetStatus(MSG_RESETTING);
  // A reset begins the start-up sequence anew. The flags are cleared before the script handlers
  // run and the job is queued, so neither works with the state of the previous run.
  for (I32 v :
       {VAR_RUN_TO_SYMBOL_DONE, VAR_INITIAL_PROGRAM_OP_COMPLETE, VAR_STARTUP_COMPLETE, VAR_FLAG_ATTACHED})
    SetVar(v, 0);
  m_sessionDownloadFailed = false;
  RunScriptEvent(SCRIPT_EVENT_BEFORE_TARGET_RESET);
  if (!Script_IsEventHandlerDefined(SCRIPT_EVENT_TARGET_RESET)) {
    // The mode matters on this default path alone; a script handler for the reset is called
    // without it.
    QueueJob(JT_RESET, static_cast<U64>(static_cast<I64>(mode)), 0, JOB_FLAG_RESEND);
    return;
  }
  // The handler may both reset and halt the target, so both completions are muted while it runs.
  // Each has to be switched on again, or later resets and halts would complete without an event.
  device->SetNoCompletionEvent(JT_RESET, true);
  device->SetNoCompletionEvent(JT_HALT, true);
  RunScriptEvent(SCRIPT_EVENT_TARGET_RESET);
  device->SetNoCompletionEvent(JT_RESET, false);
  device->SetNoCompletionEvent(JT_HALT, false);
}

void CMainWindow::ResumeTarget() {
  CDevice* device = Device();
  // Returns without a message if there is nothing to resume; a command that wants to give the user
  // a reason has to test first, as Debug.Continue does.
  if (!device->IsConnected() || !device->IsHaltedFlag()) return;
  // The GUI is told before the job is queued, while the target is still halted.
  TargetToGUI_AboutToResume(GO_USER);
  QueueJob(JT_CONTINUE, GO_USER);
}

// Works in passes: all values are put back first and the changes announced afterwards, so a
// receiver of SysVarEdited that reads another variable does not find a leftover of the old
// project.
void CMainWindow::ResetProjectSysVars() {
  QList<int> changed;
  for (int id = 0; id <= 44; ++id) {
    const SYS_VAR_INFO* info = SysVar_GetInfo(id);
    if (!info || !info->Current || !info->Default) continue;
    // Asked before the copy, as afterwards no variable would differ from its default.
    if (SysVar_IsNonDefault(info)) changed << id;
    const bool text = SysVar_IsStringType(info);
    // The copy size follows the type: the whole buffer for text, 8 bytes for unsigned long long
    // and 4 for the rest, a variable without type information included. A type of another size
    // would need its own case here.
    const size_t width =
        text ? SYS_VAR_TEXT_SIZE
             : (info->Type && std::strcmp(info->Type->Name, "unsigned long long") == 0 ? 8 : 4);
    std::memcpy(info->Current, info->Default, width);
    if (info->Saved) std::memcpy(info->Saved, info->Default, width);
  }
  for (int id : changed) {
    const SYS_VAR_INFO* info = SysVar_GetInfo(id);
    emit SysVarEdited(id, info && info->Current ? SysVar_GetValue(info) : -1);
  }
  // The project to come starts with nothing changed by anyone, the reactions to the reset included: a rule
  // that holds until something else sets its variable (KVX on for a program with a control block) applies
  // to each project, not only to the first of the run.
  for (int id = 0; id <= 44; ++id) SysVar_ClearChanged(static_cast<U32>(id));
}

// ---- start, stop, reset -----------------------------------------------------------------------------------

void CMainWindow::OnActionDebugStartTriggered() {
  const int id = Cmd("Debug.Start");
  if (!Begin(id, 0)) return;
  if (Device()->IsConnected()) {
    Fail(id, MSG_ALREADY_CONNECTED);
    return;
  }
  // One slot serves several senders. The connect button and the mode entries start nothing
  // themselves but trigger the command by its id; only the menu's own action or a call without a
  // sender goes on to the start.
  QObject* from = sender();
  QAction* start = ui.menuConnect->menuAction();
  if (from == m_ConnectPanel.buttonConnect) {
    CmdTable_ClearActionArgs(id);
    CmdTable_TriggerCommand(id);
    return;
  }
  const struct {
    QAction* Entry;
    const char* Mode;
  } entries[] = {{ui.actionDebugDownloadReset, "CM_DOWNLOAD_RESET"},
                 {ui.actionDebugAttach, "CM_ATTACH"},
                 {ui.actionDebugAttachHalt, "CM_ATTACH_HALT"}};
  for (const auto& e : entries) {
    if (from != e.Entry) continue;
    // The mode has to be set before the command is triggered, since the start reads it from
    // VAR_CONNECT_MODE.
    CmdTable_ExecuteCommand(Cmd("Debug.SetConnectMode"), QString::fromLatin1(e.Mode));
    CmdTable_TriggerCommand(id);
    return;
  }
  // sender() is null when the slot is called directly and not by a signal, and that counts as a
  // start. Other senders are ignored.
  if (from != start && from != nullptr) return;
  CSourceWindow* source = CSourceWindow::GetInstance();
  if (source->HasModifiedDocument(true) || source->HasDocumentWithUnsavedChanges(true)) {
    // The question below already tells the user about the modified files, so the source window's
    // notifications go off; with nothing modified, the else branch turns them on.
    source->SetShowSrcDocModifiedNotifications(false);
    const int answer = CMessageBox::AskYesNoRemember(
        App_GetTitle(true, false, false),
        QStringLiteral("Source files have been modified and might not match the files used to build the "
                       "application.\nStart debugging?"),
        0, QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No, QString(),
        QString());
    // Anything but Yes counts as a refusal. No connect job is queued then and no completion will
    // follow, so the cancellation is passed on by a direct call.
    if (answer != QDialogButtonBox::Yes) {
      UpdateActions();
      OnDeviceConnectCanceled(CONNECT_MODES(Var(VAR_CONNECT_MODE)));
      return;
    }
  } else {
    source->SetShowSrcDocModifiedNotifications(true);
  }
  // A script handler takes over the whole start: ConnectTarget is not called from here, so
  // connecting is up to the script.
  if (Script_IsEventHandlerDefined(SCRIPT_EVENT_DEBUG_START)) {
    RunScriptEvent(SCRIPT_EVENT_DEBUG_START);
    return;
  }
  ConnectTarget(CONNECT_MODES(Var(VAR_CONNECT_MODE)));
}

void CMainWindow::OnActionDebugStopTriggered() {
  const int id = Cmd("Debug.Stop");
  if (!Begin(id, 0)) return;
  if (!Device()->IsConnected()) {
    Fail(id, MSG_NOT_CONNECTED);
    return;
  }
  DisconnectTarget();
}

void CMainWindow::OnActionDebugResetTriggered() {
  const int id = Cmd("Debug.Reset");
  if (!Begin(id, 0)) return;
  // The state comes first: a mode entry while disconnected changes no mode.
  if (!Device()->IsConnected()) {
    Fail(id, MSG_NOT_CONNECTED);
    return;
  }
  // Routed as in OnActionDebugStartTriggered: the button and the mode entries only trigger the
  // command, the entries after setting VAR_RESET_MODE, which the ResetTarget call at the end
  // reads.
  QObject* from = sender();
  if (from == m_ResetPanel.buttonReset) {
    CmdTable_TriggerCommand(id);
    return;
  }
  const struct {
    QAction* Entry;
    const char* Mode;
  } entries[] = {{ui.actionDebugResetHalt, "RM_RESET_HALT"},
                 {ui.actionDebugResetBreakAtSymbol, "RM_BREAK_AT_SYMBOL"},
                 {ui.actionDebugResetRun, "RM_RESET_AND_RUN"}};
  for (const auto& e : entries) {
    if (from != e.Entry) continue;
    CmdTable_ExecuteCommand(Cmd("Debug.SetResetMode"), QString::fromLatin1(e.Mode));
    CmdTable_TriggerCommand(id);
    return;
  }
  if (from != ui.menuReset->menuAction() && from != nullptr) return;
  ResetTarget(RESET_MODES(Var(VAR_RESET_MODE)));
}

// ---- small session commands -------------------------------------------------------------------------------

void CMainWindow::OnActionDebugConnectTriggered() {
  const int id = Cmd("Debug.Connect");
  if (!Begin(id, -1)) return;
  // Goes straight to ConnectTarget, without the question about modified sources and without the
  // SCRIPT_EVENT_DEBUG_START handler that Debug.Start honours.
  if (Device()->IsConnected())
    Fail(id, MSG_ALREADY_CONNECTED);
  else
    ConnectTarget(CONNECT_MODES(Var(VAR_CONNECT_MODE)));
}

void CMainWindow::OnActionDebugDisconnectTriggered() {
  const int id = Cmd("Debug.Disconnect");
  if (!Begin(id, -1)) return;
  if (Device()->IsConnected())
    DisconnectTarget();
  else
    Fail(id, MSG_NOT_CONNECTED);
}

void CMainWindow::OnActionDebugDownloadTriggered() {
  const int id = Cmd("Debug.Download");
  if (!Begin(id, -1)) return;
  // Needs an existing connection; unlike Debug.Start, this command does not make one.
  if (Device()->IsConnected())
    DownloadProgramFile(CProject::Instance()->GetProgramFilePath(), QString(), DM_PROGRAM_FILE);
  else
    Fail(id, MSG_NOT_CONNECTED);
}

void CMainWindow::OnActionDebugContinueTriggered() {
  const int id = Cmd("Debug.Continue");
  if (!Begin(id, -1)) return;
  CDevice* device = Device();
  // The connection is tested before the halt state, so a missing connection is not reported as a
  // running program.
  if (!device->IsConnected())
    Fail(id, MSG_NOT_CONNECTED);
  else if (!device->IsHaltedFlag())
    Fail(id, MSG_PROGRAM_RUNNING);
  else
    ResumeTarget();
}

void CMainWindow::OnActionDebugHaltTriggered() {
  const int id = Cmd("Debug.Halt");
  CmdTable_SetCommandError(id, QString(), QString());
  CDevice* device = Device();
  // The request is noted before the job is queued, so it is already set when the probe thread
  // takes up the halt.
  device->SetUserHaltRequested();
  if (QueueJob(JT_HALT) < 0) Fail(id, MSG_SCHEDULING_FAILED);
}

void CMainWindow::OnActionDebugIsHaltedTriggered() {
  const int id = Cmd("Debug.IsHalted");
  if (!Begin(id, -1)) return;
  // A stop the target goes on from by itself (a semihosting call, a halt being judged or not yet reported)
  // is no halt to the user: whoever reads registers after a 1 must find the target still there.
  CmdTable_SetCommandResult(id, ZAPI::IsHaltTaken() ? 1 : 0);
}

// ---- stepping ---------------------------------------------------------------------------------------------

bool CMainWindow::CheckStepState(int id, bool clearArgs, bool testStepInProgress) {
  // The first test that fails picks the message, in the order connection, halt, step. False means
  // the error is already recorded, so the caller just returns.
  CDevice* device = Device();
  I32 msg = 0;
  if (!device->IsConnected())
    msg = MSG_NOT_CONNECTED;
  else if (!device->IsHaltedFlag())
    msg = MSG_PROGRAM_RUNNING;
  else if (testStepInProgress && StepInProgress())
    msg = MSG_STEP_IN_PROGRESS;
  if (msg == 0) return true;
  if (clearArgs) CmdTable_ClearActionArgs(id);
  Fail(id, msg);
  return false;
}

namespace {

// The source window steps by line when it is the active code window and the PC lies on a line.
bool StepsBySourceLine() {
  const U64 pc = Device()->GetCachedPC();
  // GetInstance is used only once Exists has confirmed the window. An unknown PC, all ones, leads
  // to instruction stepping. These tests precede the lock, so it is taken only when the PC really
  // has to be looked up.
  if (!CSourceWindow::Exists() || !CSourceWindow::GetInstance()->IsActive() || pc == ~0ull) return false;
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_HasSrcLocAt(pc);
}

}  // namespace

void CMainWindow::OnActionDebugStepIntoTriggered() {
  const int id = Cmd("Debug.StepInto");
  // Both calls record their own error. A step is refused while another is pending, so repeated
  // commands do not pile up in the queue.
  if (!Begin(id, -1) || !CheckStepState(id, true, true)) return;
  if (StepsBySourceLine())
    CSourceWindow::GetInstance()->StepIntoAsync();
  else
    CDisassemblyWindow::GetInstance()->StepInstAsync();
}

void CMainWindow::OnActionDebugStepOverTriggered() {
  const int id = Cmd("Debug.StepOver");
  if (!Begin(id, -1) || !CheckStepState(id, true, true)) return;
  if (StepsBySourceLine())
    CSourceWindow::GetInstance()->StepOverAsync();
  else
    CDisassemblyWindow::GetInstance()->StepOverInstAsync();
}

void CMainWindow::OnActionDebugStepOutTriggered() {
  const int id = Cmd("Debug.StepOut");
  // The last false lets a step out through while another step is queued or running; the first
  // leaves the arguments in place on a refusal.
  if (!Begin(id, -1) || !CheckStepState(id, false, false)) return;
  if (StepsBySourceLine()) {
    CSourceWindow::GetInstance()->StepOutAsync();
    return;
  }
  // This path queues its job directly and not through a window, so the GUI is told here, before
  // the job is queued.
  TargetToGUI_AboutToStep();
  QueueJob(JT_STEP_OUT);
}

// Errors go to the command whose id is passed in, so Debug.SetNextPC and Debug.SetNextStatement
// each report under their own name.
void CMainWindow::WritePC(int id, U64 address) {
  const auto pcIndex = Device_GetSessionHooks().GetPCProbeRegIndex;
  // The hook may be unset; that case becomes -1 and is handled below like any other negative
  // index.
  const I32 index = pcIndex ? pcIndex() : -1;
  CDeviceDataManager::GetInstance();
  CDevice* device = Device();
  if (!device->IsConnected()) return;
  // Without a register index for the PC there is nothing to write: writing register 0 instead would
  // corrupt the target's state.
  if (index < 0) {
    Fail(id, MSG_INVALID_PARAMETER);
    return;
  }
  const U32 reg = static_cast<U32>(index);
  if (device->WriteRegsAsync(1, &reg, &address) < 0) Fail(id, MSG_INVALID_PARAMETER);
}

void CMainWindow::OnActionDebugSetNextPCTriggered() {
  const int id = Cmd("Debug.SetNextPC");
  if (!Begin(id, -1)) return;
  if (!Device()->IsConnected()) {
    Fail(id, MSG_NOT_CONNECTED);
    return;
  }
  const QString text = CmdTable_GetSingleActionArg(id);
  bool ok = false;
  // Only ok tells a failure: the 64 bits returned are used as an address, so no value is free to
  // mark an error.
  const I64 address = Util_TextToInt(text, 16, &ok);
  if (!ok) {
    Fail(id, MSG_INVALID_PARAMETER, text);
    return;
  }
  WritePC(id, static_cast<U64>(address));
}

void CMainWindow::OnActionDebugSetNextStmntTriggered() {
  const int id = Cmd("Debug.SetNextStatement");
  if (!Begin(id, -1)) return;
  if (!Device()->IsConnected()) {
    Fail(id, MSG_NOT_CONNECTED);
    return;
  }
  const QString text = CmdTable_GetSingleActionArg(id);
  // Where Debug.SetNextPC converts a number, this resolves the text through the debug information
  // and sets the PC to the first address of the range found.
  const I64 address = ResolveStatement(text);
  if (address < 0) {
    Fail(id, MSG_INVALID_PARAMETER, text);
    return;
  }
  WritePC(id, static_cast<U64>(address));
}

void CMainWindow::OnActionDebugRunToTriggered() {
  const int id = Cmd("Debug.RunTo");
  if (!Begin(id, -1)) return;
  if (!Device()->IsConnected()) {
    Fail(id, MSG_NOT_CONNECTED);
    return;
  }
  const QString text = CmdTable_GetSingleActionArg(id);
  const I64 address = ResolveStatement(text);
  if (address < 0) {
    Fail(id, MSG_INVALID_PARAMETER, text);
    return;
  }
  // The address is found as for Debug.SetNextStatement, but the target is to run there, whereas
  // that command only writes the PC.
  QueueJob(JT_RUN_TO, static_cast<U64>(address), ~0ull);
}

// ---- break-at symbol and start-up completion point --------------------------------------------------------

namespace {

// The address of the value a symbol text evaluates to, without a scope; all ones when it has none (a plain
// number has no location).
U64 AddressOfSymbolText(const QString& text) {
  CExpression expression(text);
  // A failed evaluation gives the same all ones as a value without an address, so callers need a
  // single test.
  if (expression.Evaluate(CSrcLoc()) < 0) return ~0ull;
  return expression.GetResultSymbol().GetAddress();
}

void WarnSymbol(I32 msg, const QString& symbol) {
  char buffer[512];
  Log_Warning(QString::fromUtf8(Msg_FormatTitle(msg, buffer, sizeof buffer, symbol.toUtf8().constData())));
}

}  // namespace

void CMainWindow::UpdateBreakAtThisPC(const QString& symbol) {
  // Without a loaded program no symbol can be resolved, so the variable keeps its value.
  if (!ELFW_FileLoaded) return;
  // All ones means no address. An empty symbol stores it without a warning, which clears an
  // earlier break address.
  U64 address = ~0ull;
  if (!symbol.isEmpty()) {
    // The name main is first looked up as the program's main function; if that gives no address,
    // it is evaluated like any other text. The lock ends with this block, before the evaluation.
    if (symbol == QLatin1String("main")) {
      QMutexLocker lock(&ELFW_Lock);
      const ELF_SYM_HANDLE main = ELFW_GetMainFunction();
      if (main) address = ELFW_GetSymbolAddr(main);
    }
    if (address == ~0ull) address = AddressOfSymbolText(symbol);
    if (address == ~0ull) WarnSymbol(MSG_CANNOT_BREAK_AT_SYMBOL, symbol);
  }
  SetVar(VAR_BREAK_AT_THIS_PC, static_cast<I64>(address));
}

// Works like UpdateBreakAtThisPC but gives main no special treatment. A failed lookup stores all
// ones too, so the address of the previous symbol does not stay in force.
void CMainWindow::UpdateStartupCompletionPC(const QString& symbol) {
  if (!ELFW_FileLoaded) return;
  U64 address = ~0ull;
  if (!symbol.isEmpty()) {
    address = AddressOfSymbolText(symbol);
    if (address == ~0ull) WarnSymbol(MSG_INVALID_STARTUP_POINT, symbol);
  }
  SetVar(VAR_STARTUP_COMPLETION_PC, static_cast<I64>(address));
}

// All ones has to be ruled out first: an unset point is stored as -1, which casts back to all
// ones, so an unknown PC would match it. With the completion point unset and the break address
// 0x8000100, a PC of 0x8000100 matches and all ones does not.
bool CMainWindow::IsStartupHaltAddress(U64 pc) {
  return pc != ~0ull && (pc == static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC)) ||
                         pc == static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC)));
}

// The initial program operation must be done and no start-up halt may be pending. Without a main
// window there is no pending flag to read, and it counts as not set.
bool CMainWindow::IsSessionStartupComplete() {
  return Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0 && !(Exists() && GetInstance()->m_startupHaltPending);
}
