// The Break and Trace command families of the main window: code breakpoints by address and by source line,
// data breakpoints by address and by symbol, their edit, type and script-callback commands, tracepoints, and
// the all-at-once operations. The slots check their arguments against the breakpoint window's records and
// hand every change to the probe thread as a counted breakpoint job; the window learns the outcome from the
// job's completion. GUI thread only.
#include <cstring>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_execution.h"
#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "foundation/conversions.h"
#include "script/script_const.h"
#include "target/device.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/vector_catch_data_model.h"
#include "ui/windows/breakpoints/watchpoint.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_NO_MATCHING_BREAKPOINT = 30,
  MSG_WRONG_PARAMETER_COUNT = 34,
  MSG_INVALID_PARAMETER = 35,
  MSG_DERIVED_NOT_CLEARABLE = 81,
  MSG_BREAKPOINT_ALREADY_SET = 153,
  MSG_BREAKPOINT_NOT_SET = 154,
  MSG_BREAKPOINT_NOT_DISABLED = 156,
  MSG_TRACEPOINT_ALREADY_SET = 157,
  MSG_TRACEPOINT_NOT_SET = 158,
  MSG_SCHEDULING_FAILED = 172,
};

CBreakpointWindow* BreakpointWindow() { return CBreakpointWindow::GetInstance(); }

// A command slot's start: a stale error cleared, the argument count checked (-1: exactly the prototype's).
bool Begin(int id, int minArgs) {
  CmdTable_SetCommandError(id, QString(), QString());
  return CmdTable_CheckArgCount(id, minArgs);
}

void Fail(int id, I32 msg, const QString& detail = QString()) {
  CmdTable_SetCommandError(id, Message(msg), detail);
}

QString ArgAt(const QStringList& args, int i) { return i >= 0 && i < args.size() ? args[i] : QString(); }

// A BP_TYPES value by script constant name or number; -1 outside BP_TYPE_ANY to BP_TYPE_MIXED.
int TypeOfText(const QString& text) {
  const I64 value = ScriptConst_GetValue(text);
  return value >= BP_TYPE_ANY && value <= BP_TYPE_MIXED ? static_cast<int>(value) : -1;
}

// The address a command's text names; all ones when it names none.
U64 ResolveAddress(const QString& text) {
  return text.isEmpty() ? ~0ull : CBreakpointWindow::ResolveAddressInput(text);
}

// The instruction texts the window shows beside a new breakpoint: its whole function when it has a known
// extent, else the single instruction.
void PrepareDisassembly(U64 address) {
  if (Core::IsDisasmCached(address)) return;
  if (Core::DisassembleFunctionAt(address) != 0 || !Core::IsDisasmCached(address))
    Core::DisassembleInst(address);
}

// One breakpoint job counted as outstanding. A refused job never completes, so it takes its count back at
// once, or every later script command would wait out its whole limit; the command reports the refusal.
bool PostBreakpointJob(int id, U32 type, U64 address, U64 input2 = 0, U64 input3 = 0) {
  ++OutstandingBreakpointJobs;
  if (ScheduleSessionJob(type, address, input2, input3) == 0) return true;
  --OutstandingBreakpointJobs;
  Fail(id, MSG_SCHEDULING_FAILED);
  return false;
}

U64 Arg64(I32 value) { return static_cast<U64>(static_cast<I64>(value)); }

}  // namespace

// ---- code breakpoints by address
// ---------------------------------------------------------------------------

void CMainWindow::OnActionBreakSetTriggered() {
  const int id = Cmd("Break.Set");
  if (!Begin(id, -1)) return;
  const QString text = ArgAt(CmdTable_GetActionArgs(id), 0);
  const U64 address = ResolveAddress(text);
  if (address == ~0ull) {
    Fail(id, MSG_INVALID_PARAMETER, text);
    return;
  }
  const BP_TYPES type = static_cast<BP_TYPES>(Var(VAR_BREAKPOINT_TYPE));
  PrepareDisassembly(address);
  if (BreakpointWindow()->HasBreakpointAtAddr(address, BP_STATE_ON, type)) {
    Fail(id, MSG_BREAKPOINT_ALREADY_SET);
    return;
  }
  PostBreakpointJob(id, JT_SET_BP, address, BP_STATE_ON, Arg64(type));
}

void CMainWindow::OnActionBreakSetExTriggered() {
  const int id = Cmd("Break.SetEx");
  if (!Begin(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString text = ArgAt(args, 0), typeText = ArgAt(args, 1);
  const U64 address = ResolveAddress(text);
  if (address == ~0ull) {
    Fail(id, MSG_INVALID_PARAMETER, text);
    return;
  }
  const int type = TypeOfText(typeText);
  if (type < 0) {
    Fail(id, MSG_INVALID_PARAMETER, typeText);
    return;
  }
  PrepareDisassembly(address);
  if (BreakpointWindow()->HasBreakpointAtAddr(address, BP_STATE_ON, static_cast<BP_TYPES>(type))) {
    Fail(id, MSG_BREAKPOINT_ALREADY_SET);
    return;
  }
  PostBreakpointJob(id, JT_SET_BP, address, BP_STATE_ON, Arg64(type));
}

void CMainWindow::OnActionBreakClearTriggered() {
  const int id = Cmd("Break.Clear");
  CmdTable_SetCommandError(id, QString(), QString());
  // No count check of its own: a wrong count reads as an empty address, which is refused as invalid.
  const QString text = CmdTable_GetSingleActionArg(id);
  const U64 address = ResolveAddress(text);
  if (address == ~0ull) {
    Fail(id, MSG_INVALID_PARAMETER, text);
    return;
  }
  const CBreakpoint bp = BreakpointWindow()->GetAddressBreakpoint(address);
  if (bp.Derived) {
    Fail(id, MSG_DERIVED_NOT_CLEARABLE);
    return;
  }
  if (bp.State == BP_STATE_OFF) {
    Fail(id, MSG_BREAKPOINT_NOT_SET);
    return;
  }
  PostBreakpointJob(id, JT_CLEAR_BP, address);
}

// Break.Enable and Break.Disable: the breakpoint at the address in the state `from` is set again in the
// state `to` with the implementation it was asked for.
static void SwitchAddressBreakpoint(const char* name, BP_STATES from, BP_STATES to, I32 refusal) {
  const int id = Cmd(name);
  if (!Begin(id, -1)) return;
  const QString text = CmdTable_GetSingleActionArg(id);
  const U64 address = ResolveAddress(text);
  if (address == ~0ull) {
    Fail(id, MSG_INVALID_PARAMETER, text);
    return;
  }
  const CBreakpoint bp = BreakpointWindow()->GetAddressBreakpoint(address);
  if (bp.State != from) {
    Fail(id, refusal);
    return;
  }
  PostBreakpointJob(id, JT_SET_BP, address, to, Arg64(bp.PermittedType));
}

void CMainWindow::OnActionBreakEnableTriggered() {
  SwitchAddressBreakpoint("Break.Enable", BP_STATE_DISABLED, BP_STATE_ON, MSG_BREAKPOINT_NOT_DISABLED);
}

void CMainWindow::OnActionBreakDisableTriggered() {
  SwitchAddressBreakpoint("Break.Disable", BP_STATE_ON, BP_STATE_DISABLED, MSG_BREAKPOINT_NOT_SET);
}

// ---- code breakpoints on source lines
// ----------------------------------------------------------------------

// The location of a source-line command: the resolver's error, when it has one, becomes the command's and
// the command goes on with what the resolver returned.
static CSrcLoc ResolveCommandLocation(int id, const QString& text) {
  QString error;
  const CSrcLoc loc = CBreakpointWindow::ResolveSrcLocInput(text, error);
  if (!error.isEmpty()) CmdTable_SetCommandError(id, error, QString());
  return loc;
}

// Break.SetOnSrc and Break.SetOnSrcEx. A location the window cannot set (no line, or too many addresses on
// it) fails the command: a script must not read success when nothing was set.
static void SetSourceBreakpoint(int id, const QString& text, BP_TYPES type) {
  CBreakpointWindow* window = BreakpointWindow();
  const CSrcLoc loc = ResolveCommandLocation(id, text);
  if (window->HasBreakpointAtSrcLoc(loc, BP_STATE_ON, type)) {
    Fail(id, MSG_BREAKPOINT_ALREADY_SET);
    return;
  }
  window->SetSrcBreakpoint(loc, BP_STATE_ON, type);
  const CBreakpoint now = window->GetBreakpointAtSrcLoc(loc);
  const bool set = loc.IsValid() && now.State == BP_STATE_ON && now.PermittedType == type;
  if (set)
    CmdTable_SetCommandError(id, QString(), QString());
  else if (CmdTable_GetCommandError(id).isEmpty())
    Fail(id, MSG_INVALID_PARAMETER, text);
}

void CMainWindow::OnActionBreakSetOnSrcTriggered() {
  const int id = Cmd("Break.SetOnSrc");
  if (!Begin(id, -1)) return;
  SetSourceBreakpoint(id, ArgAt(CmdTable_GetActionArgs(id), 0),
                      static_cast<BP_TYPES>(Var(VAR_BREAKPOINT_TYPE)));
}

void CMainWindow::OnActionBreakSetOnSrcExTriggered() {
  const int id = Cmd("Break.SetOnSrcEx");
  if (!Begin(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  const int type = TypeOfText(ArgAt(args, 1));
  if (type < 0) {
    Fail(id, MSG_INVALID_PARAMETER, ArgAt(args, 1));
    return;
  }
  SetSourceBreakpoint(id, ArgAt(args, 0), static_cast<BP_TYPES>(type));
}

// Enable, disable and clear on a source line: the record stored for the line, tested for its state. An
// unresolvable text ends in the refusal, since the default record is in no state.
enum SRC_SWITCH { SRC_ENABLE, SRC_DISABLE, SRC_CLEAR };

static void SwitchSourceBreakpoint(const char* name, SRC_SWITCH op) {
  const int id = Cmd(name);
  if (!Begin(id, -1)) return;
  CBreakpointWindow* window = BreakpointWindow();
  const CSrcLoc loc = ResolveCommandLocation(id, CmdTable_GetSingleActionArg(id));
  const CBreakpoint bp = window->GetBreakpointAtSrcLoc(loc);
  switch (op) {
    case SRC_ENABLE:
      if (bp.State != BP_STATE_DISABLED) return Fail(id, MSG_BREAKPOINT_NOT_DISABLED);
      return window->SetSrcBreakpoint(loc, BP_STATE_ON, bp.PermittedType);
    case SRC_DISABLE:
      if (bp.State != BP_STATE_ON) return Fail(id, MSG_BREAKPOINT_NOT_SET);
      return window->SetSrcBreakpoint(loc, BP_STATE_DISABLED, bp.PermittedType);
    case SRC_CLEAR:
      if (bp.State == BP_STATE_OFF) return Fail(id, MSG_BREAKPOINT_NOT_SET);
      return window->ClearSrcBreakpoint(loc);
  }
}

void CMainWindow::OnActionBreakClearOnSrcTriggered() {
  SwitchSourceBreakpoint("Break.ClearOnSrc", SRC_CLEAR);
}
void CMainWindow::OnActionBreakEnableOnSrcTriggered() {
  SwitchSourceBreakpoint("Break.EnableOnSrc", SRC_ENABLE);
}
void CMainWindow::OnActionBreakDisableOnSrcTriggered() {
  SwitchSourceBreakpoint("Break.DisableOnSrc", SRC_DISABLE);
}

// ---- data breakpoints
// --------------------------------------------------------------------------------------

namespace {

enum DATA_TARGETS { DATA_SET, DATA_DISABLE, DATA_CLEAR, DATA_NONE };

DATA_TARGETS DataTarget(int id) {
  static const struct {
    const char* Name;
    DATA_TARGETS Target;
  } kTargets[] = {
      {"Break.SetOnData", DATA_SET},         {"Break.EnableOnData", DATA_SET},
      {"Break.SetOnSymbol", DATA_SET},       {"Break.EnableOnSymbol", DATA_SET},
      {"Break.DisableOnData", DATA_DISABLE}, {"Break.DisableOnSymbol", DATA_DISABLE},
      {"Break.ClearOnData", DATA_CLEAR},     {"Break.ClearOnSymbol", DATA_CLEAR},
  };
  for (const auto& t : kTargets)
    if (Cmd(t.Name) == id) return t.Target;
  return DATA_NONE;
}

// The record a data command's arguments describe; false with the command's error set when an argument is
// faulty.
bool ParseDataArgs(int id, const QStringList& args, CWatchpoint* record) {
  const int kind = CWatchpoint::FromArgList(args, record);
  if (kind < 0) {
    Fail(id, MSG_INVALID_PARAMETER, ArgAt(args, -kind - 1));
    return false;
  }
  // A function or a symbol without storage names no data.
  if (kind == WP_LOC_SYMBOL && !record->Valid) {
    Fail(id, MSG_INVALID_PARAMETER, ArgAt(args, 0));
    return false;
  }
  return true;
}

}  // namespace

void CMainWindow::OnActionBreakSetOnData(int id) {
  const DATA_TARGETS target = DataTarget(id);
  if (target == DATA_NONE) return;
  // One argument at least, and no more than the prototype has: extra ones would be dropped unseen.
  if (!Begin(id, 1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  CWatchpoint record;
  if (!ParseDataArgs(id, args, &record)) return;
  CBreakpointWindow* window = BreakpointWindow();
  QWatchpoints list;
  if (target == DATA_SET) {
    record.State = BP_STATE_ON;
    list.append(record);
  } else {
    list = window->BreakpointsModel->FindMatchingDataBreakpoints(args);
    for (CWatchpoint& wp : list) wp.State = target == DATA_DISABLE ? BP_STATE_DISABLED : BP_STATE_OFF;
  }
  if (list.isEmpty()) {
    Fail(id, MSG_NO_MATCHING_BREAKPOINT);
    return;
  }
  // The window posts a longer list than one job carries in several jobs.
  if (target == DATA_CLEAR)
    window->PostClearDataBreakpoints(list);
  else
    window->PostSetDataBreakpoints(list);
}

void CMainWindow::OnActionBreakSetOnDataTriggered() { OnActionBreakSetOnData(Cmd("Break.SetOnData")); }
void CMainWindow::OnActionBreakClearOnDataTriggered() { OnActionBreakSetOnData(Cmd("Break.ClearOnData")); }
void CMainWindow::OnActionBreakEnableOnDataTriggered() { OnActionBreakSetOnData(Cmd("Break.EnableOnData")); }
void CMainWindow::OnActionBreakDisableOnDataTriggered() {
  OnActionBreakSetOnData(Cmd("Break.DisableOnData"));
}
void CMainWindow::OnActionBreakSetOnSymbolTriggered() { OnActionBreakSetOnData(Cmd("Break.SetOnSymbol")); }
void CMainWindow::OnActionBreakClearOnSymbolTriggered() {
  OnActionBreakSetOnData(Cmd("Break.ClearOnSymbol"));
}
void CMainWindow::OnActionBreakEnableOnSymbolTriggered() {
  OnActionBreakSetOnData(Cmd("Break.EnableOnSymbol"));
}
void CMainWindow::OnActionBreakDisableOnSymbolTriggered() {
  OnActionBreakSetOnData(Cmd("Break.DisableOnSymbol"));
}

// Break.EditOnData and Break.EditOnSymbol: the data breakpoints on the location are cleared and the new one
// set. The new arguments are read first, so a faulty one loses nothing; a failed setting fails the edit.
static void EditDataBreakpoint(CMainWindow* main, const char* name, const char* clearName,
                               const char* setName, int locationArgs) {
  const int id = Cmd(name);
  if (!Begin(id, 1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  CWatchpoint record;
  if (!ParseDataArgs(id, args, &record)) return;
  const int clearId = Cmd(clearName), setId = Cmd(setName);
  CmdTable_SetActionArgs(clearId, args.mid(0, locationArgs));
  CmdTable_SetActionArgs(setId, args);
  // Nothing to clear is no failure of the edit: the new data breakpoint is set all the same.
  main->OnActionBreakSetOnData(clearId);
  main->OnActionBreakSetOnData(setId);
  const QString setError = CmdTable_GetCommandError(setId);
  CmdTable_ResetCommandState(clearId);
  CmdTable_ResetCommandState(setId);
  if (!setError.isEmpty()) CmdTable_SetCommandError(id, setError, QString());
}

void CMainWindow::OnActionBreakEditOnDataTriggered() {
  EditDataBreakpoint(this, "Break.EditOnData", "Break.ClearOnData", "Break.SetOnData", 2);
}

void CMainWindow::OnActionBreakEditOnSymbolTriggered() {
  EditDataBreakpoint(this, "Break.EditOnSymbol", "Break.ClearOnSymbol", "Break.SetOnSymbol", 1);
}

// ---- edit, type and script callback
// ------------------------------------------------------------------------

// The breakpoint named by argument 1 (an address of the address map, else a source line); false with
// "Breakpoint not set" and the text as detail when there is none.
static bool FindNamedBreakpoint(int id, const QString& text, CBreakpoint* bp) {
  *bp = BreakpointWindow()->BreakpointsModel->FindBreakpoint(text);
  if (CBreakpointWindow::IsSet(*bp)) return true;
  Fail(id, MSG_BREAKPOINT_NOT_SET, text);
  return false;
}

void CMainWindow::OnActionBreakEditTriggered() {
  const int id = Cmd("Break.Edit");
  if (!Begin(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  CBreakpoint bp;
  if (!FindNamedBreakpoint(id, ArgAt(args, 0), &bp)) return;
  // The script callback has no argument here and stays as Break.SetCommand left it.
  bp.Condition = ArgAt(args, 1);
  bool isWord = false;
  const bool trigger = Util_ParseBool(ArgAt(args, 2), &isWord);
  bp.TriggerOnChange = isWord ? trigger : ArgAt(args, 2).toLongLong(nullptr, 0) != 0;
  bp.SkipCount = static_cast<U32>(ArgAt(args, 3).toULongLong(nullptr, 0));
  bp.ReloadSkip = 0;
  bp.TaskName = ArgAt(args, 4);
  bp.ConsoleMsg = ArgAt(args, 5);
  bp.PopupMsg = ArgAt(args, 6);
  BreakpointWindow()->UpdateBreakpoint(bp);
}

void CMainWindow::OnActionBreakSetTypeTriggered() {
  const int id = Cmd("Break.SetType");
  if (!Begin(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  CBreakpoint bp;
  if (!FindNamedBreakpoint(id, ArgAt(args, 0), &bp)) return;
  const int type = TypeOfText(ArgAt(args, 1));
  if (type < 0) {
    Fail(id, MSG_INVALID_PARAMETER, ArgAt(args, 1));
    return;
  }
  CBreakpointWindow* window = BreakpointWindow();
  if (bp.SrcLoc.IsValid())
    window->SetSrcBreakpoint(bp.SrcLoc, bp.State, static_cast<BP_TYPES>(type));
  else
    window->PostSetBreakpoint(bp.Address, bp.State, static_cast<BP_TYPES>(type));
}

static void SetBreakpointCallback(int id, const CBreakpoint& found, const QStringList& args) {
  if (!CBreakpointWindow::IsSet(found)) {
    Fail(id, MSG_BREAKPOINT_NOT_SET, ArgAt(args, 0));
    return;
  }
  CBreakpoint bp = found;
  bp.ScriptCallback = ArgAt(args, 1);
  BreakpointWindow()->UpdateBreakpoint(bp);
}

void CMainWindow::OnActionBreakSetCommandTriggered() {
  const int id = Cmd("Break.SetCommand");
  if (!Begin(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  SetBreakpointCallback(id, BreakpointWindow()->BreakpointsModel->FindBreakpoint(ArgAt(args, 0)), args);
}

void CMainWindow::OnActionBreakSetCommandOnAddrTriggered() {
  const int id = Cmd("Break.SetCmdOnAddr");
  if (!Begin(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  // A text that is no hexadecimal number names address 0.
  U64 address = 0;
  if (!Breakpoints_ReadHex(ArgAt(args, 0), &address)) address = 0;
  SetBreakpointCallback(id, BreakpointWindow()->GetAddressBreakpoint(address), args);
}

// ---- all at once
// -------------------------------------------------------------------------------------------

void CMainWindow::OnActionBreakEnableAllTriggered() {
  if (!Begin(Cmd("Break.EnableAll"), -1)) return;
  CBreakpointWindow* window = BreakpointWindow();
  window->EnableAllBreakpoints();
  window->EnableAllDataBreakpoints();
  window->EnableAllTracepoints();
}

void CMainWindow::OnActionBreakDisableAllTriggered() {
  if (!Begin(Cmd("Break.DisableAll"), -1)) return;
  CBreakpointWindow* window = BreakpointWindow();
  window->DisableAllBreakpoints();
  window->DisableAllDataBreakpoints();
  window->DisableAllTracepoints();
}

void CMainWindow::OnActionBreakClearAllTriggered() {
  if (!Begin(Cmd("Break.ClearAll"), -1)) return;
  BreakpointWindow()->ClearAllBreakpoints();
}

void CMainWindow::OnActionBreakClearAllOnDataTriggered() {
  if (!Begin(Cmd("Break.ClearAllOnData"), -1)) return;
  BreakpointWindow()->PostClearAllDataBreakpoints();
}

void CMainWindow::OnActionBreakSetVectorCatchTriggered() {
  const int id = Cmd("Break.SetVectorCatch");
  CmdTable_SetCommandError(id, QString(), QString());
  // No count check: a wrong count reads as an empty text, which is no number.
  bool ok = false;
  const U32 mask = CmdTable_GetSingleActionArg(id).trimmed().toUInt(&ok, 0);
  if (!ok) {
    Fail(id, MSG_INVALID_PARAMETER);
    return;
  }
  BreakpointWindow()->VectorCatchModel->WriteVectorCatch(mask);
}

// ---- tracepoints
// -------------------------------------------------------------------------------------------

void CMainWindow::OnActionTraceSetPointTriggered() {
  const int id = Cmd("Trace.SetPoint");
  if (!Begin(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString opText = ArgAt(args, 0), location = ArgAt(args, 1);
  // Only the two operations the probe knows; any other value would be stored as a tracepoint that does
  // nothing.
  const I64 op = ScriptConst_GetValue(opText);
  if (op != TP_OP_START_TRACE && op != TP_OP_STOP_TRACE) {
    Fail(id, MSG_INVALID_PARAMETER, opText);
    return;
  }
  // Read as the tracepoint dialog reads it, so that its echo of what the user typed (a function's name
  // names its declaration line) sets the same tracepoint again.
  TP tp = CBreakpointWindow::TracepointFromDialogText(static_cast<U8>(op), location);
  // A line without code has no address to trace from: the probe would be handed address all ones.
  if (tp.Address == ~0ull) {
    Fail(id, MSG_INVALID_PARAMETER, location);
    return;
  }
  tp.State = BP_STATE_ON;
  CBreakpointWindow* window = BreakpointWindow();
  if (CBreakpointWindow::IsSet(window->GetTracepointAtAddr(tp.Address))) {
    Fail(id, MSG_TRACEPOINT_ALREADY_SET);
    return;
  }
  window->PostSetTracepoints({tp});
}

// Clear, enable and disable: the tracepoint the location names, in the state `from`, posted in state `to`.
static void SwitchTracepoint(const char* name, U8 from, U8 to, I32 refusal) {
  const int id = Cmd(name);
  if (!Begin(id, -1)) return;
  CBreakpointWindow* window = BreakpointWindow();
  TP tp = window->BreakpointsModel->FindTracepoint(CmdTable_GetSingleActionArg(id));
  const bool matches = to == BP_STATE_OFF ? tp.State != BP_STATE_OFF : tp.State == from;
  if (!matches) {
    Fail(id, refusal);
    return;
  }
  tp.State = to;
  if (to == BP_STATE_OFF)
    window->PostClearTracepoints({tp});
  else
    window->PostSetTracepoints({tp});
}

void CMainWindow::OnActionTraceClearPointTriggered() {
  SwitchTracepoint("Trace.ClearPoint", BP_STATE_OFF, BP_STATE_OFF, MSG_TRACEPOINT_NOT_SET);
}

void CMainWindow::OnActionTraceEnablePointTriggered() {
  SwitchTracepoint("Trace.EnablePoint", BP_STATE_DISABLED, BP_STATE_ON, MSG_TRACEPOINT_ALREADY_SET);
}

void CMainWindow::OnActionTraceDisablePointTriggered() {
  SwitchTracepoint("Trace.DisablePoint", BP_STATE_ON, BP_STATE_DISABLED, MSG_TRACEPOINT_NOT_SET);
}

void CMainWindow::OnActionTraceClearAllPointsTriggered() {
  if (!Begin(Cmd("Trace.ClearAllPoints"), -1)) return;
  BreakpointWindow()->PostClearAllTracepoints();
}
