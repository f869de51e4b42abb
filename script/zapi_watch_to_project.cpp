// Entry points of the Watch, Window, Toolbar, Show, Trace, Profile, Coverage and Project families. Unless its
// body says otherwise a member tests its strings in prototype order, passes strings as 8-bit text, int as
// signed and unsigned int as unsigned decimal, and returns the command's result without waiting.
//
// The probe-connection members of the Project family, and the tracepoint, SWO and KVX members, return once
// the probe thread has handled the job their command queued, so that the script's next statement runs
// against the changed probe state; a job that failed or did not complete in time fails the call.
#include "commands/command_execution.h"
#include "foundation/app.h"
#include "script/zapi.h"
#include "target/device_job.h"

namespace ZAPI {

namespace {

// Each member hands one of these ids to the command layer, and nothing in this unit checks the
// numbers. An id must stay equal to the command table's, or a member would run a different command
// with its own texts. Gaps, such as 109 and 110, are ids that no member here runs.
enum : int {
  CMD_WINDOW_SHOW = 106,
  CMD_WINDOW_CLOSE = 107,
  CMD_WINDOW_CLOSE_ALL = 108,
  CMD_WINDOW_SET_DISPLAY_FORMAT = 111,
  CMD_WINDOW_ADD = 112,
  CMD_WINDOW_INSERT = 113,
  CMD_WINDOW_REMOVE = 114,
  CMD_WINDOW_CLEAR = 115,
  CMD_WINDOW_EXPAND_ALL = 116,
  CMD_WINDOW_COLLAPSE_ALL = 117,
  CMD_WINDOW_SHOW_FULL_SCREEN = 118,
  CMD_WINDOW_WAIT_FOR_UPDATE_COMPLETE = 123,
  CMD_WINDOW_EXPORT = 124,
  CMD_TOOLBAR_SHOW = 125,
  CMD_TOOLBAR_CLOSE = 126,
  CMD_TOOLBAR_ADD_CUSTOM_BUTTON = 132,
  CMD_TOOLBAR_REMOVE_CUSTOM_BUTTON = 133,
  CMD_TOOLBAR_ENABLE_CUSTOM_BUTTON = 134,
  CMD_TOOLBAR_DISABLE_CUSTOM_BUTTON = 135,
  CMD_TOOLBAR_PRESS_BUTTON = 136,
  CMD_PROJECT_SET_DEVICE = 137,
  CMD_PROJECT_SET_FLASH_LOADER = 138,
  CMD_PROJECT_SET_QUORIX_SCRIPT = 139,
  CMD_PROJECT_SET_QUORIX_LOG_FILE = 140,
  CMD_PROJECT_ADD_SVD_FILE = 141,
  CMD_PROJECT_SET_HOST_IF = 142,
  CMD_PROJECT_SET_TARGET_IF = 143,
  CMD_PROJECT_SET_TIF_SPEED = 144,
  CMD_PROJECT_CONFIG_SWO = 146,
  CMD_PROJECT_SET_SWO = 147,
  CMD_PROJECT_SET_SEMIHOSTING = 148,
  CMD_PROJECT_CONFIG_SEMIHOSTING = 149,
  CMD_PROJECT_SET_KVX = 150,
  CMD_PROJECT_ADD_KVX_SEARCH_RANGE = 151,
  CMD_PROJECT_ADD_ROOT_PATH = 152,
  CMD_PROJECT_ADD_SEARCH_PATH = 153,
  CMD_PROJECT_ADD_FILE_ALIAS = 154,
  CMD_PROJECT_ADD_PATH_SUBSTITUTE = 155,
  CMD_PROJECT_SET_OS_PLUGIN = 156,
  CMD_PROJECT_SET_CORE_PLUGIN = 157,
  CMD_PROJECT_SET_DISASSEMBLY_PLUGIN = 158,
  CMD_PROJECT_SET_SMART_VIEW_PLUGIN = 159,
  CMD_PROJECT_SET_BP_TYPE = 160,
  CMD_PROJECT_RELOCATE_SYMBOLS = 161,
  CMD_PROJECT_SET_TRACE_SOURCE = 162,
  CMD_PROJECT_SET_TRACE_PORT_WIDTH = 163,
  CMD_PROJECT_SET_TRACE_TIMING = 164,
  CMD_PROJECT_SET_TRACE_FILE = 165,
  CMD_PROJECT_SET_CONSOLE_LOG_FILE = 166,
  CMD_PROJECT_SET_TERMINAL_LOG_FILE = 167,
  CMD_PROJECT_DISABLE_SESSION_SAVE = 168,
  CMD_PROJECT_SET_MEM_ZONE_RUNNING = 169,
  CMD_PROJECT_CONFIG_DISASSEMBLY = 170,
  CMD_SHOW_DATA = 171,
  CMD_SHOW_MEMORY_MAP = 172,
  CMD_SHOW_SOURCE = 173,
  CMD_SHOW_DEFINITION = 174,
  CMD_SHOW_DECLARATION = 175,
  CMD_SHOW_DISASSEMBLY = 176,
  CMD_SHOW_CALL_GRAPH = 177,
  CMD_SHOW_INST_TRACE = 178,
  CMD_SHOW_MEMORY = 179,
  CMD_SHOW_LINE = 180,
  CMD_SHOW_PC = 181,
  CMD_SHOW_PC_LINE = 182,
  CMD_SHOW_NEXT_RESULT = 183,
  CMD_SHOW_PREV_RESULT = 184,
  CMD_SHOW_VALUE_SOURCE = 185,
  CMD_SHOW_VALUE_DISASSEMBLY = 186,
  CMD_SHOW_VALUE_DATA = 187,
  CMD_TRACE_SET_POINT = 188,
  CMD_TRACE_CLEAR_POINT = 189,
  CMD_TRACE_ENABLE_POINT = 190,
  CMD_TRACE_DISABLE_POINT = 191,
  CMD_TRACE_CLEAR_ALL_POINTS = 192,
  CMD_TRACE_RESET = 193,
  CMD_PROFILE_EXCLUDE = 264,
  CMD_PROFILE_INCLUDE = 265,
  CMD_COVERAGE_EXCLUDE = 267,
  CMD_COVERAGE_INCLUDE = 268,
  CMD_COVERAGE_EXCLUDE_NOPS = 269,
  CMD_WATCH_QUICK = 276,
  CMD_WATCH_ADD = 277,
  CMD_WATCH_INSERT = 278,
  CMD_WATCH_REMOVE = 279,
};

// The value of VAR_TRACE_SOURCE that ProjectConfigSWOGen takes to mean SWO. If the trace sources
// were renumbered without changing it, that member would pick the wrong branch between waiting and
// returning at once.
constexpr I64 kTraceSourceSwo = 3;

// A probe setting: the script goes on once the probe thread has taken it.
I64 ProbeSetting(int id, const QVariant& a0, const QVariant& a1 = QVariant()) {
  // The command has to run before the wait, since it is the command that queues the job. A member
  // with a single text leaves a1 an invalid QVariant, which is passed on as it is.
  const I64 result = CmdTable_ExecuteFromScript(id, a0, a1);
  // The script gets what the wait returns, not the bare command result, so a job that fails after
  // a successful command still fails the call.
  return ToScript(WaitAfterCommand(result, JT_SET_CONFIG_PARAM, false));
}

// Tracepoint jobs are waited for even after a failed command: one may have been queued before it failed.
// Only a command that succeeded can be failed by its job.
I64 AfterTracepointCommand(I64 result, U32 jobType) {
  // Starts out false, so a wait that reports no failure leaves the command's result as it is.
  bool failed = false;
  WaitForDeviceJob(jobType, false, &failed);
  // A result of 0 with a failed job becomes -1, and a result of 0 with a good job stays 0. A
  // result of -5 stays -5 whatever the job did, so the command's own error code is not replaced.
  return ToScript(result >= 0 && failed ? -1 : result);
}

// Shared body of the members that clear, enable or disable one tracepoint. A location that fails
// the string test returns -1 before any command has run, so there is no job to wait for. The
// caller must name the job type its command queues, otherwise the wait watches the wrong kind of
// job.
I64 TracepointCommand(int id, const char* entryPoint, I64 sLocation, U32 jobType) {
  if (!CheckStringArgs(entryPoint, {sLocation})) return ToScript(-1);
  // The command is evaluated as an argument, so it has finished and queued its job before
  // AfterTracepointCommand begins to wait.
  return AfterTracepointCommand(CmdTable_ExecuteFromScript(id, Latin1Text(StringAt(sLocation))), jobType);
}

// The script passes the operation as a number while the command takes its name. 0 and 1 have
// names; another number, such as 2 or -1, gives a null string and is left for the command to
// judge.
QString TracepointOpName(I32 op) {
  switch (op) {
    case 0:
      return QStringLiteral("TP_OP_START_TRACE");
    case 1:
      return QStringLiteral("TP_OP_STOP_TRACE");
    default:
      return QString();
  }
}

}  // namespace

// ---- Watch ------------------------------------------------------------------------------------------------

I64 WatchQuickGen(I64 sExpr) { return TextCommand(CMD_WATCH_QUICK, "ZAPI::WatchQuickGen", sExpr); }
// The quoted name goes along for the string test, like the one given to CheckStringArgs. Nothing
// ties it to the function, so change it together with the id when copying a member.
I64 WatchAddGen(I64 sExpr) { return TextCommand(CMD_WATCH_ADD, "ZAPI::WatchAddGen", sExpr); }

// Only the expression is a string handle and is tested. The row goes over as signed decimal
// without a range test, so -1 arrives as "-1".
I64 WatchInsertGen(I64 sExpr, I64 row) {
  // Strings arrive as I64 handles, and StringAt is called only once CheckStringArgs has accepted
  // them. Members that read their strings directly keep this order, so a bad handle ends the call
  // with -1 and no command runs.
  if (!CheckStringArgs("ZAPI::WatchInsertGen", {sExpr})) return ToScript(-1);
  return Run(CMD_WATCH_INSERT, Latin1Text(StringAt(sExpr)), SignedText(Int(row)));
}

I64 WatchRemoveGen(I64 sExpr) { return TextCommand(CMD_WATCH_REMOVE, "ZAPI::WatchRemoveGen", sExpr); }

// ---- Window -----------------------------------------------------------------------------------------------

I64 WindowShowGen(I64 sWindow) { return TextCommand(CMD_WINDOW_SHOW, "ZAPI::WindowShowGen", sWindow); }
I64 WindowCloseGen(I64 sWindow) { return TextCommand(CMD_WINDOW_CLOSE, "ZAPI::WindowCloseGen", sWindow); }
// There is no string to test, so the command runs unconditionally and its result is the script's
// result.
I64 WindowCloseAllGen() { return Run(CMD_WINDOW_CLOSE_ALL); }

// The base is sent as decimal text, 16 as "16". Its value is not restricted here, so an
// unsupported base only shows in the command's result.
I64 WindowSetDisplayFormatGen(I64 sWindow, I64 base) {
  if (!CheckStringArgs("ZAPI::WindowSetDisplayFormatGen", {sWindow})) return ToScript(-1);
  return Run(CMD_WINDOW_SET_DISPLAY_FORMAT, Latin1Text(StringAt(sWindow)), SignedText(Int(base)));
}

// Both handles go into one test, listed in prototype order, and the command runs only when both
// pass. The texts follow in the same order, window first.
I64 WindowAddGen(I64 sWindow, I64 sSymbol) {
  if (!CheckStringArgs("ZAPI::WindowAddGen", {sWindow, sSymbol})) return ToScript(-1);
  return Run(CMD_WINDOW_ADD, Latin1Text(StringAt(sWindow)), Latin1Text(StringAt(sSymbol)));
}

// The row comes last and is a plain number, so it stays out of the string test.
I64 WindowInsertGen(I64 sWindow, I64 sSymbol, I64 row) {
  if (!CheckStringArgs("ZAPI::WindowInsertGen", {sWindow, sSymbol})) return ToScript(-1);
  return Run(CMD_WINDOW_INSERT, Latin1Text(StringAt(sWindow)), Latin1Text(StringAt(sSymbol)),
             SignedText(Int(row)));
}

// Takes the same two texts as WindowAddGen and differs only in id and name. Swapping window and
// symbol would still compile, because both are texts.
I64 WindowRemoveGen(I64 sWindow, I64 sSymbol) {
  if (!CheckStringArgs("ZAPI::WindowRemoveGen", {sWindow, sSymbol})) return ToScript(-1);
  return Run(CMD_WINDOW_REMOVE, Latin1Text(StringAt(sWindow)), Latin1Text(StringAt(sSymbol)));
}

I64 WindowClearGen(I64 sWindow) { return TextCommand(CMD_WINDOW_CLEAR, "ZAPI::WindowClearGen", sWindow); }

I64 WindowExpandAllGen(I64 sWindow) {
  return TextCommand(CMD_WINDOW_EXPAND_ALL, "ZAPI::WindowExpandAllGen", sWindow);
}

I64 WindowCollapseAllGen(I64 sWindow) {
  return TextCommand(CMD_WINDOW_COLLAPSE_ALL, "ZAPI::WindowCollapseAllGen", sWindow);
}

// The number is passed as given and not reduced to 0 or 1, so 5 reaches the command as "5".
// ProjectSetTraceFileGen treats its flag differently.
I64 WindowShowFullScreenGen(I64 on) { return Run(CMD_WINDOW_SHOW_FULL_SCREEN, SignedText(Int(on))); }

// The command's slot waits for the windows itself.
I64 WindowWaitForUpdateCompleteGen(I64 maxTimeMs) {
  // The time is read as unsigned, so a script's -1 arrives as 4294967295 milliseconds, a very long
  // limit and not a negative one.
  return Run(CMD_WINDOW_WAIT_FOR_UPDATE_COMPLETE, UnsignedText(UInt(maxTimeMs)));
}

// The file path is a path like any other: as UTF-8, so that a name outside ASCII reaches the file system.
I64 WindowExportGen(I64 sWindow, I64 sFilePath) {
  if (!CheckStringArgs("ZAPI::WindowExportGen", {sWindow, sFilePath})) return ToScript(-1);
  // The two texts use different encodings: the window name stays 8-bit text and only the path is
  // UTF-8. This is why the member cannot use one conversion for both.
  return Run(CMD_WINDOW_EXPORT, Latin1Text(StringAt(sWindow)), Utf8Text(StringAt(sFilePath)));
}

// ---- Toolbar ----------------------------------------------------------------------------------------------

I64 ToolbarShowGen(I64 sToolbar) { return TextCommand(CMD_TOOLBAR_SHOW, "ZAPI::ToolbarShowGen", sToolbar); }
I64 ToolbarCloseGen(I64 sToolbar) {
  return TextCommand(CMD_TOOLBAR_CLOSE, "ZAPI::ToolbarCloseGen", sToolbar);
}

// The command text is only handed on as the second argument; it is neither run nor checked at this
// point.
I64 ToolbarAddCustomButtonGen(I64 sButtonName, I64 sCommand) {
  if (!CheckStringArgs("ZAPI::ToolbarAddCustomButtonGen", {sButtonName, sCommand})) return ToScript(-1);
  return Run(CMD_TOOLBAR_ADD_CUSTOM_BUTTON, Latin1Text(StringAt(sButtonName)),
             Latin1Text(StringAt(sCommand)));
}

// This member and the two after it differ only in their id. The button number is not tested, so a
// number without a button is left to the command.
I64 ToolbarRemoveCustomButtonGen(I64 number) {
  return Run(CMD_TOOLBAR_REMOVE_CUSTOM_BUTTON, SignedText(Int(number)));
}

I64 ToolbarEnableCustomButtonGen(I64 number) {
  return Run(CMD_TOOLBAR_ENABLE_CUSTOM_BUTTON, SignedText(Int(number)));
}

I64 ToolbarDisableCustomButtonGen(I64 number) {
  return Run(CMD_TOOLBAR_DISABLE_CUSTOM_BUTTON, SignedText(Int(number)));
}

// Only the toolbar name belongs in the string test. A button number put there would be taken for a
// string handle.
I64 ToolbarPressButtonGen(I64 sToolbar, I64 number) {
  if (!CheckStringArgs("ZAPI::ToolbarPressButtonGen", {sToolbar})) return ToScript(-1);
  return Run(CMD_TOOLBAR_PRESS_BUTTON, Latin1Text(StringAt(sToolbar)), SignedText(Int(number)));
}

// ---- Show -------------------------------------------------------------------------------------------------

I64 ShowDataGen(I64 sAny) { return TextCommand(CMD_SHOW_DATA, "ZAPI::ShowDataGen", sAny); }
// The text goes over exactly as the script wrote it; nothing here decides what kind of thing it
// names.
I64 ShowMemoryMapGen(I64 sAny) { return TextCommand(CMD_SHOW_MEMORY_MAP, "ZAPI::ShowMemoryMapGen", sAny); }
I64 ShowSourceGen(I64 sAny) { return TextCommand(CMD_SHOW_SOURCE, "ZAPI::ShowSourceGen", sAny); }

I64 ShowDefinitionGen(I64 sSymbol) {
  return TextCommand(CMD_SHOW_DEFINITION, "ZAPI::ShowDefinitionGen", sSymbol);
}

I64 ShowDeclarationGen(I64 sSymbol) {
  return TextCommand(CMD_SHOW_DECLARATION, "ZAPI::ShowDeclarationGen", sSymbol);
}

I64 ShowDisassemblyGen(I64 sAny) {
  return TextCommand(CMD_SHOW_DISASSEMBLY, "ZAPI::ShowDisassemblyGen", sAny);
}

I64 ShowCallGraphGen(I64 sFuncName) {
  return TextCommand(CMD_SHOW_CALL_GRAPH, "ZAPI::ShowCallGraphGen", sFuncName);
}

// The position is sent as signed text, so a negative one keeps its sign.
I64 ShowInstTraceGen(I64 stackPos) { return Run(CMD_SHOW_INST_TRACE, SignedText(Int(stackPos))); }
// U64 keeps the whole 64-bit argument, where the Int used for rows and lines would drop the upper
// half: 0x100000000 would turn into 0.
I64 ShowMemoryGen(I64 addr) { return Run(CMD_SHOW_MEMORY, AddressText(U64(addr))); }
I64 ShowLineGen(I64 line) { return Run(CMD_SHOW_LINE, SignedText(Int(line))); }
I64 ShowPCGen() { return Run(CMD_SHOW_PC); }
I64 ShowPCLineGen() { return Run(CMD_SHOW_PC_LINE); }
I64 ShowNextResultGen() { return Run(CMD_SHOW_NEXT_RESULT); }
I64 ShowPrevResultGen() { return Run(CMD_SHOW_PREV_RESULT); }

// The expression is not evaluated here. Like the two members after it, this one sends the text and
// leaves it to the command to find the value.
I64 ShowValueSourceGen(I64 sExpression) {
  return TextCommand(CMD_SHOW_VALUE_SOURCE, "ZAPI::ShowValueSourceGen", sExpression);
}

I64 ShowValueDisassemblyGen(I64 sExpression) {
  return TextCommand(CMD_SHOW_VALUE_DISASSEMBLY, "ZAPI::ShowValueDisassemblyGen", sExpression);
}

I64 ShowValueDataGen(I64 sExpression) {
  return TextCommand(CMD_SHOW_VALUE_DATA, "ZAPI::ShowValueDataGen", sExpression);
}

// ---- Trace ------------------------------------------------------------------------------------------------

// An operation without a name reaches the command as the empty text, which it refuses.
I64 TraceSetPointGen(I64 op, I64 sLocation) {
  // Only the location can end the call early. The operation is not tested here, so an unknown one
  // still runs the command and goes through the wait below.
  if (!CheckStringArgs("ZAPI::TraceSetPointGen", {sLocation})) return ToScript(-1);
  // The number is translated first, so operation 1 is sent as "TP_OP_STOP_TRACE". The name has to
  // come before the location.
  const I64 result = CmdTable_ExecuteFromScript(CMD_TRACE_SET_POINT, TracepointOpName(Int(op)),
                                                Latin1Text(StringAt(sLocation)));
  // Called for a refused command too, so that a job queued before the refusal is finished when the
  // script goes on.
  return AfterTracepointCommand(result, JT_SET_TPS);
}

// Clearing waits for JT_CLEAR_TPS, a different job from the one used for setting, enabling and
// disabling.
I64 TraceClearPointGen(I64 sLocation) {
  return TracepointCommand(CMD_TRACE_CLEAR_POINT, "ZAPI::TraceClearPointGen", sLocation, JT_CLEAR_TPS);
}

// Enabling and disabling both wait for JT_SET_TPS, the job TraceSetPointGen also waits for. Only
// the command id tells the two members apart.
I64 TraceEnablePointGen(I64 sLocation) {
  return TracepointCommand(CMD_TRACE_ENABLE_POINT, "ZAPI::TraceEnablePointGen", sLocation, JT_SET_TPS);
}

I64 TraceDisablePointGen(I64 sLocation) {
  return TracepointCommand(CMD_TRACE_DISABLE_POINT, "ZAPI::TraceDisablePointGen", sLocation, JT_SET_TPS);
}

// Without a location there is nothing to test, so this skips TracepointCommand and goes straight
// to the shared wait, with a job type of its own.
I64 TraceClearAllPointsGen() {
  return AfterTracepointCommand(CmdTable_ExecuteFromScript(CMD_TRACE_CLEAR_ALL_POINTS), JT_CLEAR_ALL_TPS);
}

// Unlike the tracepoint members above, this one returns the command's result without waiting for a
// job.
I64 TraceResetGen() { return Run(CMD_TRACE_RESET); }

// ---- Profile, Coverage ------------------------------------------------------------------------------------

I64 ProfileExcludeGen(I64 sFilterStr) {
  return TextCommand(CMD_PROFILE_EXCLUDE, "ZAPI::ProfileExcludeGen", sFilterStr);
}

I64 ProfileIncludeGen(I64 sFilterStr) {
  return TextCommand(CMD_PROFILE_INCLUDE, "ZAPI::ProfileIncludeGen", sFilterStr);
}

// The coverage filters use ids separate from the profile filters, so an exclusion made in one
// family has to be repeated for the other if the script wants both.
I64 CoverageExcludeGen(I64 sFilterStr) {
  return TextCommand(CMD_COVERAGE_EXCLUDE, "ZAPI::CoverageExcludeGen", sFilterStr);
}

I64 CoverageIncludeGen(I64 sFilterStr) {
  return TextCommand(CMD_COVERAGE_INCLUDE, "ZAPI::CoverageIncludeGen", sFilterStr);
}

I64 CoverageExcludeNOPsGen() { return Run(CMD_COVERAGE_EXCLUDE_NOPS); }

// ---- Project: the probe connection ------------------------------------------------------------------------

I64 ProjectSetDeviceGen(I64 sDevice) {
  // A bad handle returns before ProbeSetting, so nothing is queued and the script does not wait.
  if (!CheckStringArgs("ZAPI::ProjectSetDeviceGen", {sDevice})) return ToScript(-1);
  // Returning only after the probe thread has handled the job lets the script's next setting start
  // from the new device.
  return ProbeSetting(CMD_PROJECT_SET_DEVICE, Latin1Text(StringAt(sDevice)));
}

// The parameter carries no "s" prefix but is a string handle like the others, so it must stay in
// the string test.
I64 ProjectSetFlashLoaderGen(I64 config) {
  if (!CheckStringArgs("ZAPI::ProjectSetFlashLoaderGen", {config})) return ToScript(-1);
  return ProbeSetting(CMD_PROJECT_SET_FLASH_LOADER, Latin1Text(StringAt(config)));
}

// A path that is also a probe setting: it needs UTF-8 text and the wait in ProbeSetting.
// PathCommand would return without that wait. ProjectSetQuorixLogFileGen is built the same way.
I64 ProjectSetQuorixScriptGen(I64 sFile) {
  if (!CheckStringArgs("ZAPI::ProjectSetQuorixScriptGen", {sFile})) return ToScript(-1);
  return ProbeSetting(CMD_PROJECT_SET_QUORIX_SCRIPT, Utf8Text(StringAt(sFile)));
}

I64 ProjectSetQuorixLogFileGen(I64 sFile) {
  if (!CheckStringArgs("ZAPI::ProjectSetQuorixLogFileGen", {sFile})) return ToScript(-1);
  return ProbeSetting(CMD_PROJECT_SET_QUORIX_LOG_FILE, Utf8Text(StringAt(sFile)));
}

// The one probe setting here that fills ProbeSetting's second argument. Both strings must pass the
// test, so a script cannot leave out the identifier by passing a bad handle.
I64 ProjectSetHostIFGen(I64 sHostIF, I64 sIdent) {
  if (!CheckStringArgs("ZAPI::ProjectSetHostIFGen", {sHostIF, sIdent})) return ToScript(-1);
  return ProbeSetting(CMD_PROJECT_SET_HOST_IF, Latin1Text(StringAt(sHostIF)), Latin1Text(StringAt(sIdent)));
}

I64 ProjectSetTargetIFGen(I64 sTargetIF) {
  if (!CheckStringArgs("ZAPI::ProjectSetTargetIFGen", {sTargetIF})) return ToScript(-1);
  return ProbeSetting(CMD_PROJECT_SET_TARGET_IF, Latin1Text(StringAt(sTargetIF)));
}

// The speed is a string handle and not a number, so it is tested and sent as text; the command
// does the parsing.
I64 ProjectSetTIFSpeedGen(I64 sTIFSpeed) {
  if (!CheckStringArgs("ZAPI::ProjectSetTIFSpeedGen", {sTIFSpeed})) return ToScript(-1);
  return ProbeSetting(CMD_PROJECT_SET_TIF_SPEED, Latin1Text(StringAt(sTIFSpeed)));
}

// Calls ProjectSetJTAGConfig directly with two integers, without a command id or texts. Nothing
// here waits, so any wait for the probe has to happen inside that function.
I64 ProjectSetJTAGConfigGen(I64 drPre, I64 irLen) {
  return ToScript(ProjectSetJTAGConfig(Int(drPre), Int(irLen)));
}

// ---- Project: SWO, semihosting, KVX -----------------------------------------------------------------------

// SWO capture restarts only while SWO is the trace source.
I64 ProjectConfigSWOGen(I64 sSWOFreq, I64 sCpuFreq) {
  if (!CheckStringArgs("ZAPI::ProjectConfigSWOGen", {sSWOFreq, sCpuFreq})) return ToScript(-1);
  // The command runs before the trace source is read, so the branch below sees the state the
  // command leaves behind.
  const I64 result = CmdTable_ExecuteFromScript(CMD_PROJECT_CONFIG_SWO, Latin1Text(StringAt(sSWOFreq)),
                                                Latin1Text(StringAt(sCpuFreq)));
  // Without SWO as source no capture restart is queued, and a wait would watch for a job that
  // never comes. A result of 0 with source 2 returns 0 at once; with source 3 it goes on to the
  // wait. A failed command returns its own result.
  if (result < 0 || App_GetSysVarValue(VAR_TRACE_SOURCE, 0) != kTraceSourceSwo) return ToScript(result);
  return ToScript(WaitAfterCommand(result, JT_START_SWO_TRACE, false));
}

I64 ProjectSetSWOGen(I64 onOff, I64 sSWOFreq, I64 sCpuFreq) {
  if (!CheckStringArgs("ZAPI::ProjectSetSWOGen", {sSWOFreq, sCpuFreq})) return ToScript(-1);
  // The command runs for both on and off; only the wait afterwards depends on the switch.
  const I64 result =
      CmdTable_ExecuteFromScript(CMD_PROJECT_SET_SWO, SignedText(Int(onOff)), Latin1Text(StringAt(sSWOFreq)),
                                 Latin1Text(StringAt(sCpuFreq)));
  // Switching off starts no capture, so there is no JT_START_SWO_TRACE to wait for. Any value
  // other than 0, a negative one included, counts as on.
  if (Int(onOff) == 0) return ToScript(result);
  return ToScript(WaitAfterCommand(result, JT_START_SWO_TRACE, false));
}

I64 ProjectSetSemihostingGen(I64 onOff) { return Run(CMD_PROJECT_SET_SEMIHOSTING, SignedText(Int(onOff))); }

I64 ProjectConfigSemihostingGen(I64 sConfig) {
  return TextCommand(CMD_PROJECT_CONFIG_SEMIHOSTING, "ZAPI::ProjectConfigSemihostingGen", sConfig);
}

// Both directions wait, unlike ProjectSetSWOGen, but for different jobs: 1 waits for JT_START_KVX
// and 0 for JT_STOP_KVX. Waiting for the opposite type would miss the job the command queued.
I64 ProjectSetKVXGen(I64 onOff) {
  const I64 result = CmdTable_ExecuteFromScript(CMD_PROJECT_SET_KVX, SignedText(Int(onOff)));
  return ToScript(WaitAfterCommand(result, Int(onOff) != 0 ? JT_START_KVX : JT_STOP_KVX, false));
}

// The address keeps all 64 bits, while the size is read as an unsigned int and sent in hexadecimal
// instead of decimal. The range is handed over without a wait.
I64 ProjectAddKVXSearchRangeGen(I64 addr, I64 size) {
  return Run(CMD_PROJECT_ADD_KVX_SEARCH_RANGE, AddressText(U64(addr)), HexText(UInt(size)));
}

// ---- Project: paths and plug-ins --------------------------------------------------------------------------

I64 ProjectAddSvdFileGen(I64 sFile) {
  // Goes through PathCommand instead of TextCommand because the text names a file, and a name
  // outside ASCII would not survive as 8-bit text.
  return PathCommand(CMD_PROJECT_ADD_SVD_FILE, "ZAPI::ProjectAddSvdFileGen", sFile);
}

I64 ProjectAddRootPathGen(I64 sRootPath) {
  return PathCommand(CMD_PROJECT_ADD_ROOT_PATH, "ZAPI::ProjectAddRootPathGen", sRootPath);
}

I64 ProjectAddSearchPathGen(I64 sSearchPath) {
  return PathCommand(CMD_PROJECT_ADD_SEARCH_PATH, "ZAPI::ProjectAddSearchPathGen", sSearchPath);
}

// Both texts are paths: as UTF-8, so that an alias or substitute of a folder outside ASCII matches it.
I64 ProjectAddFileAliasGen(I64 sOldPath, I64 sNewPath) {
  if (!CheckStringArgs("ZAPI::ProjectAddFileAliasGen", {sOldPath, sNewPath})) return ToScript(-1);
  // The old path must come first and the new one second. Both are plain texts, so a swap would go
  // unnoticed and reverse the alias.
  return Run(CMD_PROJECT_ADD_FILE_ALIAS, Utf8Text(StringAt(sOldPath)), Utf8Text(StringAt(sNewPath)));
}

// Built like ProjectAddFileAliasGen: the path to look for first, its substitute second.
I64 ProjectAddPathSubstituteGen(I64 sPath, I64 sSubstitute) {
  if (!CheckStringArgs("ZAPI::ProjectAddPathSubstituteGen", {sPath, sSubstitute})) return ToScript(-1);
  return Run(CMD_PROJECT_ADD_PATH_SUBSTITUTE, Utf8Text(StringAt(sPath)), Utf8Text(StringAt(sSubstitute)));
}

I64 ProjectSetOSPluginGen(I64 sFilePath) {
  return PathCommand(CMD_PROJECT_SET_OS_PLUGIN, "ZAPI::ProjectSetOSPluginGen", sFilePath);
}

I64 ProjectSetCorePluginGen(I64 sFilePath) {
  return PathCommand(CMD_PROJECT_SET_CORE_PLUGIN, "ZAPI::ProjectSetCorePluginGen", sFilePath);
}

// Scripts know this member as ProjectSetDisassemblyPlugin. The entry-point table at the end binds
// that name to this function, so renaming either side means changing the row there as well.
I64 ProjectSetDasmPluginGen(I64 sFilePath) {
  return PathCommand(CMD_PROJECT_SET_DISASSEMBLY_PLUGIN, "ZAPI::ProjectSetDasmPluginGen", sFilePath);
}

I64 ProjectSetSmartViewPluginGen(I64 sFilePath) {
  return PathCommand(CMD_PROJECT_SET_SMART_VIEW_PLUGIN, "ZAPI::ProjectSetSmartViewPluginGen", sFilePath);
}

I64 ProjectSetConsoleLogFileGen(I64 sFilePath) {
  return PathCommand(CMD_PROJECT_SET_CONSOLE_LOG_FILE, "ZAPI::ProjectSetConsoleLogFileGen", sFilePath);
}

I64 ProjectSetTerminalLogFileGen(I64 sFilePath) {
  return PathCommand(CMD_PROJECT_SET_TERMINAL_LOG_FILE, "ZAPI::ProjectSetTerminalLogFileGen", sFilePath);
}

// ---- Project: breakpoints, symbols, trace, session --------------------------------------------------------

I64 ProjectSetBPTypeGen(I64 type) { return Run(CMD_PROJECT_SET_BP_TYPE, SignedText(Int(type))); }

// The offset is signed, so symbols can move down as well as up: -4096 is sent as "-4096".
I64 ProjectRelocateSymbolsGen(I64 sSymbols, I64 offset) {
  if (!CheckStringArgs("ZAPI::ProjectRelocateSymbolsGen", {sSymbols})) return ToScript(-1);
  return Run(CMD_PROJECT_RELOCATE_SYMBOLS, Latin1Text(StringAt(sSymbols)), SignedText(Int(offset)));
}

I64 ProjectSetTraceSourceGen(I64 sSource) {
  return PathCommand(CMD_PROJECT_SET_TRACE_SOURCE, "ZAPI::ProjectSetTraceSourceGen", sSource);
}

// The width is not checked against the widths a trace port can have; the command receives any
// number the script gives.
I64 ProjectSetTracePortWidthGen(I64 width) {
  return Run(CMD_PROJECT_SET_TRACE_PORT_WIDTH, SignedText(Int(width)));
}

// The four values keep their order and sign, so -100, 0, 0 and 50 arrive as "-100", "0", "0" and
// "50".
I64 ProjectSetTraceTimingGen(I64 d0, I64 d1, I64 d2, I64 d3) {
  return Run(CMD_PROJECT_SET_TRACE_TIMING, SignedText(Int(d0)), SignedText(Int(d1)), SignedText(Int(d2)),
             SignedText(Int(d3)));
}

I64 ProjectSetTraceFileGen(I64 sFile, I64 maxSize, I64 keepStart) {
  if (!CheckStringArgs("ZAPI::ProjectSetTraceFileGen", {sFile})) return ToScript(-1);
  // The size is sent as a 64-bit unsigned number, so 8589934592 passes whole. The flag is reduced
  // to 0 or 1: a keepStart of 5 becomes "1".
  return Run(CMD_PROJECT_SET_TRACE_FILE, Utf8Text(StringAt(sFile)), UnsignedText(U64(maxSize)),
             QStringLiteral("%1").arg(Int(keepStart) != 0 ? 1 : 0));
}

// The flags are a bit mask, so they are sent as unsigned hexadecimal; a script's -1 means all 32
// bits set and not a negative number. ProjectConfigDisassemblyGen does the same.
I64 ProjectDisableSessionSaveGen(I64 flags) {
  return Run(CMD_PROJECT_DISABLE_SESSION_SAVE, HexText(UInt(flags)));
}

I64 ProjectSetMemZoneRunningGen(I64 sZone) {
  return TextCommand(CMD_PROJECT_SET_MEM_ZONE_RUNNING, "ZAPI::ProjectSetMemZoneRunningGen", sZone);
}

I64 ProjectConfigDisassemblyGen(I64 flags) {
  return Run(CMD_PROJECT_CONFIG_DISASSEMBLY, HexText(UInt(flags)));
}

}  // namespace ZAPI

// FindByName walks this list until a row without name, so the closing null row must stay last. A
// new member needs a row whose name equals the one in the command table, otherwise its command
// stays without entry point. The extern gives the const array external linkage, without which the
// declaration in zapi_table.cpp would not link to it.
extern const ZAPI_ENTRY_POINT ZAPI_WatchToProjectEntryPoints[] = {
    ZAPI_ROW(WatchQuick),
    ZAPI_ROW(WatchAdd),
    ZAPI_ROW(WatchInsert),
    ZAPI_ROW(WatchRemove),
    ZAPI_ROW(WindowShow),
    ZAPI_ROW(WindowClose),
    ZAPI_ROW(WindowCloseAll),
    ZAPI_ROW(WindowSetDisplayFormat),
    ZAPI_ROW(WindowAdd),
    ZAPI_ROW(WindowInsert),
    ZAPI_ROW(WindowRemove),
    ZAPI_ROW(WindowClear),
    ZAPI_ROW(WindowExpandAll),
    ZAPI_ROW(WindowCollapseAll),
    ZAPI_ROW(WindowShowFullScreen),
    ZAPI_ROW(WindowWaitForUpdateComplete),
    ZAPI_ROW(WindowExport),
    ZAPI_ROW(ToolbarShow),
    ZAPI_ROW(ToolbarClose),
    ZAPI_ROW(ToolbarAddCustomButton),
    ZAPI_ROW(ToolbarRemoveCustomButton),
    ZAPI_ROW(ToolbarEnableCustomButton),
    ZAPI_ROW(ToolbarDisableCustomButton),
    ZAPI_ROW(ToolbarPressButton),
    ZAPI_ROW(ShowData),
    ZAPI_ROW(ShowMemoryMap),
    ZAPI_ROW(ShowSource),
    ZAPI_ROW(ShowDefinition),
    ZAPI_ROW(ShowDeclaration),
    ZAPI_ROW(ShowDisassembly),
    ZAPI_ROW(ShowCallGraph),
    ZAPI_ROW(ShowInstTrace),
    ZAPI_ROW(ShowMemory),
    ZAPI_ROW(ShowLine),
    ZAPI_ROW(ShowPC),
    ZAPI_ROW(ShowPCLine),
    ZAPI_ROW(ShowNextResult),
    ZAPI_ROW(ShowPrevResult),
    ZAPI_ROW(ShowValueSource),
    ZAPI_ROW(ShowValueDisassembly),
    ZAPI_ROW(ShowValueData),
    ZAPI_ROW(TraceSetPoint),
    ZAPI_ROW(TraceClearPoint),
    ZAPI_ROW(TraceEnablePoint),
    ZAPI_ROW(TraceDisablePoint),
    ZAPI_ROW(TraceClearAllPoints),
    ZAPI_ROW(TraceReset),
    ZAPI_ROW(ProfileExclude),
    ZAPI_ROW(ProfileInclude),
    ZAPI_ROW(CoverageExclude),
    ZAPI_ROW(CoverageInclude),
    ZAPI_ROW(CoverageExcludeNOPs),
    ZAPI_ROW(ProjectSetDevice),
    ZAPI_ROW(ProjectSetFlashLoader),
    ZAPI_ROW(ProjectSetQuorixScript),
    ZAPI_ROW(ProjectSetQuorixLogFile),
    ZAPI_ROW(ProjectAddSvdFile),
    ZAPI_ROW(ProjectSetHostIF),
    ZAPI_ROW(ProjectSetTargetIF),
    ZAPI_ROW(ProjectSetTIFSpeed),
    ZAPI_ROW(ProjectSetJTAGConfig),
    ZAPI_ROW(ProjectConfigSWO),
    ZAPI_ROW(ProjectSetSWO),
    ZAPI_ROW(ProjectSetSemihosting),
    ZAPI_ROW(ProjectConfigSemihosting),
    ZAPI_ROW(ProjectSetKVX),
    ZAPI_ROW(ProjectAddKVXSearchRange),
    ZAPI_ROW(ProjectAddRootPath),
    ZAPI_ROW(ProjectAddSearchPath),
    ZAPI_ROW(ProjectAddFileAlias),
    ZAPI_ROW(ProjectAddPathSubstitute),
    ZAPI_ROW(ProjectSetOSPlugin),
    ZAPI_ROW(ProjectSetCorePlugin),
    ZAPI_ROW_AS("ProjectSetDisassemblyPlugin", ProjectSetDasmPlugin),
    ZAPI_ROW(ProjectSetSmartViewPlugin),
    ZAPI_ROW(ProjectSetBPType),
    ZAPI_ROW(ProjectRelocateSymbols),
    ZAPI_ROW(ProjectSetTraceSource),
    ZAPI_ROW(ProjectSetTracePortWidth),
    ZAPI_ROW(ProjectSetTraceTiming),
    ZAPI_ROW(ProjectSetTraceFile),
    ZAPI_ROW(ProjectSetConsoleLogFile),
    ZAPI_ROW(ProjectSetTerminalLogFile),
    ZAPI_ROW(ProjectDisableSessionSave),
    ZAPI_ROW(ProjectSetMemZoneRunning),
    ZAPI_ROW(ProjectConfigDisassembly),
    {nullptr, nullptr},
};
