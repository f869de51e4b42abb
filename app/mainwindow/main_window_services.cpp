// Services of the main window for the debug session: the code window brought forward after a halt, the
// hidden start-up breakpoints and the start-up announcement, the target exception dialog, simple trace and
// Trace.Reset, the refresh of the data windows, and the main window's own font, preference and action
// handling.
#include <QDockWidget>
#include <QMenuBar>
#include <QMutexLocker>
#include <QTreeView>
#include <cstring>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_execution.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "target/device.h"
#include "ui/framework/model_view_window.h"
#include "ui/theme/theme.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/memory/memory_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/trace/inst_trace_window.h"

using namespace MainWindowSession;

namespace {

CDevice* Device() { return CDevice::GetInstance(); }

}  // namespace

// ---- code windows -----------------------------------------------------------------------------------------

void CMainWindow::ShowCodeWindowForAddr(U64 address, bool activate) {
  // Both flags stay false without an open program, so such an address goes to the disassembly.
  // With a program, the source window is chosen if the address has a line, unless the breakpoint
  // rule below prefers the instruction.
  bool hasLine = false;
  bool lineStart = false;
  if (ELFW_FileLoaded) {
    QMutexLocker lock(&ELFW_Lock);
    hasLine = ELFW_HasSrcLocAt(address);
    lineStart = ELFW_IsLineStartAddr(address);
  }
  // Mid-line, an enabled instruction breakpoint is what stopped the target: its instruction is shown.
  const bool preferDasm =
      !lineStart && CBreakpointWindow::Exists() &&
      CBreakpointWindow::GetInstance()->HasBreakpointAtAddr(address, BP_STATE_ON, BP_TYPE_ANY);
  // The instance is fetched only if the window exists, so a halt works with the code windows
  // already there.
  CSourceWindow* source = CSourceWindow::Exists() ? CSourceWindow::GetInstance() : nullptr;
  CDisassemblyWindow* dasm = CDisassemblyWindow::Exists() ? CDisassemblyWindow::GetInstance() : nullptr;
  if (preferDasm || !hasLine) {
    if (!dasm) return;
    if (!dasm->IsVisible()) {
      auto* dock = qobject_cast<QDockWidget*>(dasm->parentWidget());
      // A hidden dock is shown and its content brought to the address; a dock that is not hidden,
      // yet whose window is not visible, is only raised.
      if (dock && dock->isHidden()) {
        dock->show();
        dasm->Update(address, 0);
      }
      if (dock) dock->raise();
    }
    // Read before the switch, while the focus is still where the user left it. It moves only from
    // one code window to the other, so someone typing in the console, for instance, is not
    // interrupted.
    const bool sourceFocused = source && source->HasFocus();
    SetActiveCodeWindow(dasm);
    if (sourceFocused) dasm->setFocus();
    return;
  }
  // The activate flag matters only on this source path; the disassembly branch above switches
  // without asking it.
  if (!activate || !source) return;
  const bool dasmFocused = dasm && dasm->HasFocus();
  SetActiveCodeWindow(source);
  if (dasmFocused) source->setFocus();
}

void CMainWindow::SetActiveCodeWindow(CWindow* window) {
  CWindow* source = CSourceWindow::Exists() ? CSourceWindow::GetInstance() : nullptr;
  CWindow* dasm = CDisassemblyWindow::Exists() ? CDisassemblyWindow::GetInstance() : nullptr;
  // The null test is needed besides the comparisons: if a code window does not exist, its pointer
  // is null too, and a null argument would match it and be dereferenced below.
  if (!window || (window != source && window != dasm)) return;
  CWindow* other = window == source ? dasm : source;
  window->SetActive(true);
  if (other) other->SetActive(false);
}

// ---- start-up ---------------------------------------------------------------------------------------------

void CMainWindow::SetStartupBreakpointsIfRequired() {
  // An attached session gets no start-up breakpoints. Otherwise up to two are queued: one at the
  // break-at address, if the reset mode asks for it and it was not reached yet, and one at the
  // completion point while the start-up is incomplete. All ones means the address is unknown.
  if (Var(VAR_FLAG_ATTACHED) != 0) return;
  const U64 breakAt = static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC));
  const U64 completion = static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC));
  QList<U64> addresses;
  if (Var(VAR_RESET_MODE) == RM_BREAK_AT_SYMBOL && Var(VAR_RUN_TO_SYMBOL_DONE) == 0 && breakAt != ~0ull)
    addresses << breakAt;
  if (Var(VAR_STARTUP_COMPLETE) == 0 && completion != ~0ull) addresses << completion;
  for (U64 address : addresses) {
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.type = JT_SET_BP;
    job.input1 = address;
    job.input2 = BP_STATE_ON_HIDDEN;
    job.input3 = static_cast<U64>(Var(VAR_BREAKPOINT_TYPE));
    // Counted before the job is queued, so that the count already includes it should the probe
    // thread finish it at once. A negative result means it was not queued, and the count is taken
    // back.
    ++OutstandingBreakpointJobs;
    if (Device()->ScheduleJob(&job, 3) < 0) --OutstandingBreakpointJobs;
  }
}

void CMainWindow::EmitStartupCompleteIfReached(U64 pc, HALT_REASONS reason, bool stepped) {
  // A halt reported after the disconnection does not start the ended session again.
  if (!Device()->IsConnected()) return;
  if (Var(VAR_FLAG_ATTACHED) != 0) {
    // After attaching, the first halt completes the start-up wherever it is, except a reset halt
    // that no step caused.
    if (!stepped && reason == HR_RESET) return;
    // The variables change before the signal, so its receivers find the start-up complete. With
    // the attached flag cleared, later halts take the path below, where VAR_STARTUP_COMPLETE stops
    // a second announcement.
    SetVar(VAR_FLAG_ATTACHED, 0);
    SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
    SetVar(VAR_STARTUP_COMPLETE, 1);
    emit StartupComplete(pc);
    return;
  }
  // As for the break-at symbol: a halt before the initial program operation is the previous session's.
  if (Var(VAR_STARTUP_COMPLETE) != 0 || Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 0) return;
  const U64 completion = static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC));
  // Without a completion point any halt will do; otherwise the PC must match exactly. With the
  // point at 0x200, a halt at 0x1F0 announces nothing and the start-up stays open.
  if (completion != ~0ull && completion != pc) return;
  SetVar(VAR_STARTUP_COMPLETE, 1);
  emit StartupComplete(pc);
}

// ---- trace ------------------------------------------------------------------------------------------------

void CMainWindow::UpdateSimpleTraceState(bool stop) {
  const I64 source = Var(VAR_TRACE_SOURCE);
  // Whatever does not qualify for a start schedules a stop: an explicit stop, another trace source
  // or a missing connection.
  const bool start = !stop && (source == 1 || source == 2) && Device()->IsConnected();
  ScheduleSessionJob(start ? JT_START_SIMPLE_TRACE : JT_STOP_SIMPLE_TRACE);
}

void CMainWindow::OnActionTraceResetTriggered() {
  const int id = Cmd("Trace.Reset");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  ResetTrace();
}

void CMainWindow::ResetTrace() {
  // Only the probe's buffer needs a connection. The block layout, the time references and the
  // trace window are cleared offline as well.
  if (Device()->IsConnected()) ScheduleSessionJob(JT_FLUSH_STRACE_BUFFER);
  ITrace_FreeBlockLayout();
  ITrace_ClearTimeRefs();
  if (CWindow* trace = FindWindowByName(QStringLiteral("Instruction Trace"))) trace->Clear();
  emit BacktraceSelected(-1);
}

// ---- data windows -----------------------------------------------------------------------------------------

void CMainWindow::RefreshDataWindows() {
  // Model views reload through their refresh action, memory windows are only repainted, and
  // windows of other kinds are left alone.
  for (CWindow* window : GetWindowList()) {
    if (auto* view = qobject_cast<CModelViewWindow*>(window))
      view->OnActionRefreshAllTriggered();
    else if (qobject_cast<CMemoryWindow*>(window))
      window->Repaint();
  }
}

// ---- the main window's own window operations --------------------------------------------------------------

void CMainWindow::SetFont(int role, QFont& font) {
  CWindow::SetFont(role, font);
  // Fonts of other roles end with the base class; only the application font reaches the menu bar,
  // status bar and styled children.
  if (role != FONT_APP) return;
  menuBar()->setFont(font);
  menuBar()->adjustSize();
  if (m_StatusBar) {
    m_StatusBar->setFont(font);
    m_StatusBar->adjustSize();
  }
  // Style sheets set again take the new font.
  setStyleSheet(styleSheet());
  for (QWidget* child : findChildren<QWidget*>())
    if (!child->styleSheet().isEmpty()) child->setStyleSheet(child->styleSheet());
}

void CMainWindow::SetPreference(int id, I64 value) {
  // The base class takes the value first; the cases then carry it to what lies outside the
  // windows: the global digit-group separators used in number formatting, and the core support
  // plugin.
  CWindow::SetPreference(id, value);
  switch (id) {
    case PREF_BIN_BLOCK_SEPARATOR:
      Util_BinGroupSeparator = Util_GroupSeparatorOfPreference(value);
      break;
    case PREF_DEC_BLOCK_SEPARATOR:
      Util_DecGroupSeparator = Util_GroupSeparatorOfPreference(value);
      break;
    case PREF_HEX_BLOCK_SEPARATOR:
      Util_HexGroupSeparator = Util_GroupSeparatorOfPreference(value);
      break;
    case PREF_SHOW_PSEUDO_INSTS:
    case PREF_DASM_REG_NAME_FORMAT:
      ReconfigureCoreSupportPlugin();
      break;
    default:
      break;
  }
}

I64 CMainWindow::PerformAction(int id, QVariant v1, QVariant v2, QVariant v3, QVariant v4) {
  for (CWindow* window : GetWindowList()) {
    // The main window is in the list itself, and asking it would call this method again without
    // end.
    if (window == this) continue;
    const I64 result = window->PerformAction(id, v1, v2, v3, v4);
    // A result of -1 means the window did not handle the action. The first other answer ends the
    // search, so the order of the window list decides between two windows that know the same id.
    if (result != -1) return result;
  }
  return -1;
}
