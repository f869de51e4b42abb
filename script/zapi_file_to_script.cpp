// Entry points of the File, Export, Edit, Find, Tools, Help, Util, Script and OS families, with
// Profile.ExportCSV, Profile.Reset and Register.Addr. Unless its body says otherwise a member tests its
// strings in prototype order, passes strings as 8-bit text, int as signed and unsigned int as unsigned
// decimal, and returns the command's result without waiting.
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "script/script_host.h"
#include "script/zapi.h"
#include "target/device_job.h"

namespace ZAPI {

namespace {

// Turns calls made by a script into commands of the application's command table. Arguments arrive
// as I64 values: a string is the address of text in the script heap and has to pass
// CheckStringArgs before its characters are read, a number is narrowed where needed, and both
// become text for Run, which executes the id from this enum and converts the result for the
// script. A bad string ends the call with -1 before a command is run. Opening or loading a file
// and the Quorix settings also wait for the device job they may start. The table at the end lists
// the members for the script side.
enum : int {
  CMD_FILE_NEW_PROJECT = 0,
  CMD_FILE_NEW_PROJECT_WIZARD = 1,
  CMD_FILE_OPEN = 2,
  CMD_FILE_OPEN_PROJECT_IN_EDITOR = 3,
  CMD_FILE_OPEN_RECENT = 4,
  CMD_FILE_LOAD = 5,
  CMD_FILE_CLOSE = 6,
  CMD_FILE_CLOSE_ALL = 7,
  CMD_FILE_CLOSE_ALL_BUT_THIS = 8,
  CMD_FILE_CLOSE_ALL_UNEDITED = 9,
  CMD_FILE_RELOAD = 12,
  CMD_FILE_SAVE = 13,
  CMD_FILE_SAVE_AS = 14,
  CMD_FILE_SAVE_COPY_AS = 15,
  CMD_FILE_SAVE_PROJECT_AS = 16,
  CMD_FILE_SAVE_ALL = 17,
  CMD_FILE_EXIT = 18,
  CMD_EDIT_COLOR = 23,
  CMD_EDIT_FONT = 24,
  CMD_EDIT_DISPLAY_FORMAT = 25,
  CMD_FIND_TEXT = 28,
  CMD_FIND_TEXT_IN_FILES = 29,
  CMD_FIND_TEXT_IN_TRACE = 30,
  CMD_FIND_SOURCE_FILE = 31,
  CMD_FIND_FUNCTION = 32,
  CMD_FIND_GLOBAL_DATA = 33,
  CMD_TOOLS_QUORIX_SETTINGS = 34,
  CMD_TOOLS_TRACE_SETTINGS = 35,
  CMD_TOOLS_SEMIHOSTING_SETTINGS = 36,
  CMD_TOOLS_PREFERENCES = 37,
  CMD_TOOLS_SYS_VARS = 38,
  CMD_HELP_ABOUT = 71,
  CMD_HELP_USER_GUIDE = 72,
  CMD_HELP_RELEASE_NOTES = 73,
  CMD_HELP_COMMANDS = 74,
  CMD_UTIL_SLEEP = 75,
  CMD_UTIL_LOG = 76,
  CMD_UTIL_LOG_HEX = 77,
  CMD_UTIL_ERROR = 78,
  CMD_SCRIPT_EXEC = 79,
  CMD_SCRIPT_DEFINE_CONST = 80,
  CMD_OS_ADD_CONTEXT_SWITCH_SYMBOL = 81,
  CMD_REGISTER_ADDR = 244,
  CMD_EXPORT_CODE_PROFILE = 250,
  CMD_EXPORT_DISASSEMBLY = 251,
  CMD_EXPORT_TRACE = 252,
  CMD_EXPORT_POWER_GRAPHS = 253,
  CMD_EXPORT_DATA_GRAPHS = 254,
  CMD_PROFILE_EXPORT_CSV = 255,
  CMD_PROFILE_RESET = 266,
};

// Valid preference ids run from 0 to 121; EditPreferenceGen turns down 122 and above.
constexpr I32 kSysVarCount = 122;

// A command that may start a program download: the script goes on once it has ended.
I64 RunAndWaitForDownload(int id, const QVariant& a0 = QVariant(), const QVariant& a1 = QVariant()) {
  // An argument left out stays an invalid QVariant, so one helper serves both the one-argument
  // opens and the two-argument load.
  const I64 result = CmdTable_ExecuteFromScript(id, a0, a1);
  // A negative result comes straight back without a wait, as no download is to be expected then.
  // Otherwise the wait goes on, for a bounded number of rounds, until no JT_END_DOWNLOAD job is
  // queued, running or undelivered. A failed job replaces the command's result: 0 from the command
  // and a failed download give -1. The false keeps GUI events from being processed during the
  // wait, but the job's completion is still dispatched to the windows.
  return ToScript(WaitAfterCommand(result, JT_END_DOWNLOAD, false));
}

}  // namespace

// ---- File -------------------------------------------------------------------------------------------------

I64 FileNewProjectGen() { return Run(CMD_FILE_NEW_PROJECT); }
I64 FileNewProjectWizardGen() { return Run(CMD_FILE_NEW_PROJECT_WIZARD); }

I64 FileOpenGen(I64 sFilePath) {
  // The check has to come before StringAt's text is used: it accepts only an address inside the
  // script heap with a terminating zero before the heap's end, and logs an error otherwise.
  if (!CheckStringArgs("ZAPI::FileOpenGen", {sFilePath})) return ToScript(-1);
  // Paths are read as UTF-8, other strings as Latin-1. The bytes C3 A9 are one character, é, in a
  // path, but would become two characters through Latin1Text.
  return RunAndWaitForDownload(CMD_FILE_OPEN, Utf8Text(StringAt(sFilePath)));
}

I64 FileOpenProjectInEditorGen() { return Run(CMD_FILE_OPEN_PROJECT_IN_EDITOR); }

I64 FileOpenRecentGen(I64 index) {
  // The index travels as decimal text, 3 as "3", and is not range-checked here.
  return RunAndWaitForDownload(CMD_FILE_OPEN_RECENT, SignedText(Int(index)));
}

I64 FileLoadGen(I64 sFilePath, I64 addr) {
  if (!CheckStringArgs("ZAPI::FileLoadGen", {sFilePath})) return ToScript(-1);
  // AddressText pads to the target's address size, two digits a byte: an AddrSize of 4 asks for 8
  // digits, one of 8 for 16.
  return RunAndWaitForDownload(CMD_FILE_LOAD, Utf8Text(StringAt(sFilePath)), AddressText(U64(addr)));
}

namespace {
// Serves the commands that take a source and a destination path. The strings are checked from left
// to right and the first bad one ends the call, so at most one error is logged. The entry point's
// name is used only for that message, where "ZAPI::FileSaveAsGen" is shortened to "FileSaveAs"; it
// has to be kept in step with the member by hand.
I64 TwoPathCommand(int id, const char* entryPoint, I64 sFirst, I64 sSecond) {
  if (!CheckStringArgs(entryPoint, {sFirst, sSecond})) return ToScript(-1);
  return Run(id, Utf8Text(StringAt(sFirst)), Utf8Text(StringAt(sSecond)));
}
}  // namespace

I64 FileCloseGen(I64 sFilePath) { return PathCommand(CMD_FILE_CLOSE, "ZAPI::FileCloseGen", sFilePath); }
I64 FileCloseAllGen() { return Run(CMD_FILE_CLOSE_ALL); }
I64 FileCloseAllButThisGen() { return Run(CMD_FILE_CLOSE_ALL_BUT_THIS); }
I64 FileCloseAllUneditedGen() { return Run(CMD_FILE_CLOSE_ALL_UNEDITED); }
I64 FileReloadGen(I64 sFilePath) { return PathCommand(CMD_FILE_RELOAD, "ZAPI::FileReloadGen", sFilePath); }
I64 FileSaveGen(I64 sFilePath) { return PathCommand(CMD_FILE_SAVE, "ZAPI::FileSaveGen", sFilePath); }

I64 FileSaveAsGen(I64 sFilePath, I64 sFilePathNew) {
  return TwoPathCommand(CMD_FILE_SAVE_AS, "ZAPI::FileSaveAsGen", sFilePath, sFilePathNew);
}

I64 FileSaveCopyAsGen(I64 sFilePath, I64 sFilePathOut) {
  return TwoPathCommand(CMD_FILE_SAVE_COPY_AS, "ZAPI::FileSaveCopyAsGen", sFilePath, sFilePathOut);
}

I64 FileSaveProjectAsGen(I64 sFilePath) {
  return PathCommand(CMD_FILE_SAVE_PROJECT_AS, "ZAPI::FileSaveProjectAsGen", sFilePath);
}

I64 FileSaveAllGen() { return Run(CMD_FILE_SAVE_ALL); }
I64 FileExitGen() { return Run(CMD_FILE_EXIT); }

// ---- Export -----------------------------------------------------------------------------------------------

I64 ExportCodeProfileGen(I64 sFilterStr, I64 options, I64 sItemsToExport) {
  if (!CheckStringArgs("ZAPI::ExportCodeProfileGen", {sFilterStr, sItemsToExport})) return ToScript(-1);
  // The options sit between the two strings in the command's argument order, though only the
  // strings are checked above.
  return Run(CMD_EXPORT_CODE_PROFILE, Latin1Text(StringAt(sFilterStr)), SignedText(Int(options)),
             Latin1Text(StringAt(sItemsToExport)));
}

I64 ExportDasmGen(I64 sFile, I64 sEntity, I64 options) {
  if (!CheckStringArgs("ZAPI::ExportDasmGen", {sFile, sEntity})) return ToScript(-1);
  // The options are unsigned here, unlike those of ExportCodeProfileGen: with only the top bit of
  // 32 set they read 2147483648, not a negative number.
  return Run(CMD_EXPORT_DISASSEMBLY, Utf8Text(StringAt(sFile)), Latin1Text(StringAt(sEntity)),
             UnsignedText(UInt(options)));
}

I64 ExportTraceGen(I64 sFilePath, I64 maxInstCnt) {
  if (!CheckStringArgs("ZAPI::ExportTraceGen", {sFilePath})) return ToScript(-1);
  // The count keeps its full 64 bits: 5000000000 arrives unchanged, where narrowing to 32 bits
  // would cut it to 705032704.
  return Run(CMD_EXPORT_TRACE, Utf8Text(StringAt(sFilePath)), UnsignedText(U64(maxInstCnt)));
}

I64 ExportPowerGraphsGen(I64 sFilePath) {
  return PathCommand(CMD_EXPORT_POWER_GRAPHS, "ZAPI::ExportPowerGraphsGen", sFilePath);
}

I64 ExportDataGraphsGen(I64 sFilePath) {
  return PathCommand(CMD_EXPORT_DATA_GRAPHS, "ZAPI::ExportDataGraphsGen", sFilePath);
}

I64 ExportCodeProfileCSVGen(I64 sFilterStr, I64 format, I64 opts, I64 sItems) {
  if (!CheckStringArgs("ZAPI::ExportCodeProfileCSVGen", {sFilterStr, sItems})) return ToScript(-1);
  // Runs a Profile command with its own id, not the one of ExportCodeProfileGen, and puts the
  // format ahead of the options.
  return Run(CMD_PROFILE_EXPORT_CSV, Latin1Text(StringAt(sFilterStr)), SignedText(Int(format)),
             SignedText(Int(opts)), Latin1Text(StringAt(sItems)));
}

// ---- Edit -------------------------------------------------------------------------------------------------

I64 EditPreferenceGen(I64 sysVarId, I64 value) {
  // The range test works on the narrowed id, the same value that is handed to the edit below.
  const I32 id = Int(sysVarId);
  if (id < 0 || id >= kSysVarCount) return ToScript(-1);
  // The command runs without the script's mark, through the preference edit every caller uses. Its
  // outcome is read back: a refused value or a command that did not run is a failure.
  const bool available = CmdTable_IsCommandAvailable(ZAPI_CMD_EDIT_PREFERENCE);
  // The stored result outlives a command, so it is cleared first; a negative value left by an
  // earlier edit would otherwise be taken for a failure of this one.
  CmdTable_SetCommandResult(ZAPI_CMD_EDIT_PREFERENCE, 0);
  // The edit is attempted first and the availability, sampled before it, is looked at afterwards,
  // so a change of availability caused by the edit does not alter the answer.
  if (!App_EditPreference(id, value, true, true) || !available) return ToScript(-1);
  return CmdTable_GetCommandResult(ZAPI_CMD_EDIT_PREFERENCE) < 0 ? ToScript(-1) : 0;
}

// Calls the EditSysVar helper instead of Run. Only the id is narrowed; the value is passed on as
// the full I64.
I64 EditSysVarGen(I64 varId, I64 value) { return ToScript(EditSysVar(Int(varId), value)); }

I64 EditColorGen(I64 colorId, I64 sColor) {
  if (!CheckStringArgs("ZAPI::EditColorGen", {sColor})) return ToScript(-1);
  // The command receives the role's name rather than its number, followed by the colour text.
  return Run(CMD_EDIT_COLOR, Script_GetColorRoleName(Int(colorId)), Latin1Text(StringAt(sColor)));
}

I64 EditFontGen(I64 fontId, I64 sFont) {
  if (!CheckStringArgs("ZAPI::EditFontGen", {sFont})) return ToScript(-1);
  return Run(CMD_EDIT_FONT, Script_GetFontRoleName(Int(fontId)), Latin1Text(StringAt(sFont)));
}

I64 EditDisplayFormatGen(I64 sSymbol, I64 format) {
  if (!CheckStringArgs("ZAPI::EditDisplayFormatGen", {sSymbol})) return ToScript(-1);
  return Run(CMD_EDIT_DISPLAY_FORMAT, Latin1Text(StringAt(sSymbol)), SignedText(Int(format)));
}

I64 EditRefreshRateGen(I64 sSymbol, I64 freqHz) {
  if (!CheckStringArgs("ZAPI::EditRefreshRateGen", {sSymbol})) return ToScript(-1);
  // The helper gets the raw pointer into the script heap, with no QString made from it here, so
  // the string check above is its only guard in this call.
  return ToScript(EditRefreshRate(StringAt(sSymbol), Int(freqHz)));
}

I64 EditMemZoneGen(I64 sSymbol, I64 sZone) {
  if (!CheckStringArgs("ZAPI::EditMemZoneGen", {sSymbol, sZone})) return ToScript(-1);
  return ToScript(EditMemZone(StringAt(sSymbol), StringAt(sZone)));
}

// ---- Find -------------------------------------------------------------------------------------------------

I64 FindTextGen(I64 sFindWhat) { return TextCommand(CMD_FIND_TEXT, "ZAPI::FindTextGen", sFindWhat); }

I64 FindTextInFilesGen(I64 sFindWhat) {
  return TextCommand(CMD_FIND_TEXT_IN_FILES, "ZAPI::FindTextInFilesGen", sFindWhat);
}

I64 FindTextInTraceGen(I64 sFindWhat) {
  return TextCommand(CMD_FIND_TEXT_IN_TRACE, "ZAPI::FindTextInTraceGen", sFindWhat);
}

I64 FindSrcFileGen(I64 sFilePath) {
  // The search term is a path here, so it goes through PathCommand and is read as UTF-8, unlike
  // the other Find members.
  return PathCommand(CMD_FIND_SOURCE_FILE, "ZAPI::FindSrcFileGen", sFilePath);
}
I64 FindFuncGen(I64 sFunction) { return TextCommand(CMD_FIND_FUNCTION, "ZAPI::FindFuncGen", sFunction); }

I64 FindGlobalDataGen(I64 sSymbol) {
  return TextCommand(CMD_FIND_GLOBAL_DATA, "ZAPI::FindGlobalDataGen", sSymbol);
}

// ---- Tools, Help ------------------------------------------------------------------------------------------

I64 ToolsQuorixSettingsGen() {
  const I64 result = CmdTable_ExecuteFromScript(CMD_TOOLS_QUORIX_SETTINGS);
  // JT_CONFIGURE is not a run-control job, so this waits for jobs of that type to complete and not
  // for the target to settle. A failed job turns the result into -1.
  return ToScript(WaitAfterCommand(result, JT_CONFIGURE, false));
}

I64 ToolsTraceSettingsGen() { return Run(CMD_TOOLS_TRACE_SETTINGS); }
I64 ToolsSemihostingSettingsGen() { return Run(CMD_TOOLS_SEMIHOSTING_SETTINGS); }
I64 ToolsPreferencesGen() { return Run(CMD_TOOLS_PREFERENCES); }
I64 ToolsSysVarsGen() { return Run(CMD_TOOLS_SYS_VARS); }
I64 HelpAboutGen() { return Run(CMD_HELP_ABOUT); }
I64 HelpUserGuideGen() { return Run(CMD_HELP_USER_GUIDE); }
I64 HelpReleaseNotesGen() { return Run(CMD_HELP_RELEASE_NOTES); }
I64 HelpCommandsGen() { return Run(CMD_HELP_COMMANDS); }

// ---- Util, Script, OS -------------------------------------------------------------------------------------

I64 UtilSleepGen(I64 ms) { return Run(CMD_UTIL_SLEEP, SignedText(Int(ms))); }
I64 UtilLogGen(I64 sText) { return TextCommand(CMD_UTIL_LOG, "ZAPI::UtilLogGen", sText); }

I64 UtilLogHexGen(I64 sText, I64 value) {
  if (!CheckStringArgs("ZAPI::UtilLogHexGen", {sText})) return ToScript(-1);
  // HexText uses no fixed width, unlike AddressText, as the value need not be an address. A
  // negative value shows its 64-bit pattern, so -1 comes out as sixteen F digits.
  return Run(CMD_UTIL_LOG_HEX, Latin1Text(StringAt(sText)), HexText(U64(value)));
}

I64 UtilErrorGen(I64 sErrorMsg, I64 stopDebug) {
  if (!CheckStringArgs("ZAPI::UtilErrorGen", {sErrorMsg})) return ToScript(-1);
  // The flag is passed as a number in text form, 1 as "1", and not as a bool.
  return Run(CMD_UTIL_ERROR, Latin1Text(StringAt(sErrorMsg)), UnsignedText(UInt(stopDebug)));
}

I64 ScriptExecGen(I64 sFunc) { return TextCommand(CMD_SCRIPT_EXEC, "ZAPI::ScriptExecGen", sFunc); }

I64 ScriptDefineConstGen(I64 sName, I64 sExpr) {
  if (!CheckStringArgs("ZAPI::ScriptDefineConstGen", {sName, sExpr})) return ToScript(-1);
  // The expression is passed on as text; nothing is evaluated here.
  return Run(CMD_SCRIPT_DEFINE_CONST, Latin1Text(StringAt(sName)), Latin1Text(StringAt(sExpr)));
}

I64 OSAddContextSwitchSymbolGen(I64 sSymbol) {
  return TextCommand(CMD_OS_ADD_CONTEXT_SWITCH_SYMBOL, "ZAPI::OSAddContextSwitchSymbolGen", sSymbol);
}

// ---- Register.Addr, Profile.Reset -------------------------------------------------------------------------

// The whole 64-bit address reaches the script, and a failure reads as -1.
I64 RegisterAddrGen(I64 sReg) {
  // Neither return goes through ToScript, unlike the members built on Run, so the command's I64
  // reaches the caller unconverted.
  if (!CheckStringArgs("ZAPI::RegisterAddrGen", {sReg})) return -1;
  return CmdTable_ExecuteFromScript(CMD_REGISTER_ADDR, Latin1Text(StringAt(sReg)));
}

I64 ProfileResetGen() { return Run(CMD_PROFILE_RESET); }

}  // namespace ZAPI

// The row of null pointers marks the end, so a reader needs no count, and new rows have to go in
// front of it. A member without a row is missing from this list even though it compiles. The
// extern matters because a const object at namespace scope is otherwise local to its source file
// in C++.
extern const ZAPI_ENTRY_POINT ZAPI_FileToScriptEntryPoints[] = {
    ZAPI_ROW(FileNewProject),
    ZAPI_ROW(FileNewProjectWizard),
    ZAPI_ROW(FileOpen),
    ZAPI_ROW(FileOpenProjectInEditor),
    ZAPI_ROW(FileOpenRecent),
    ZAPI_ROW(FileLoad),
    ZAPI_ROW(FileClose),
    ZAPI_ROW(FileCloseAll),
    ZAPI_ROW(FileCloseAllButThis),
    ZAPI_ROW(FileCloseAllUnedited),
    ZAPI_ROW(FileReload),
    ZAPI_ROW(FileSave),
    ZAPI_ROW(FileSaveAs),
    ZAPI_ROW(FileSaveCopyAs),
    ZAPI_ROW(FileSaveProjectAs),
    ZAPI_ROW(FileSaveAll),
    ZAPI_ROW(FileExit),
    ZAPI_ROW(ExportCodeProfile),
    ZAPI_ROW(ExportDasm),
    ZAPI_ROW(ExportTrace),
    ZAPI_ROW(ExportPowerGraphs),
    ZAPI_ROW(ExportDataGraphs),
    ZAPI_ROW(ExportCodeProfileCSV),
    ZAPI_ROW(EditPreference),
    ZAPI_ROW(EditSysVar),
    ZAPI_ROW(EditColor),
    ZAPI_ROW(EditFont),
    ZAPI_ROW(EditDisplayFormat),
    ZAPI_ROW(EditRefreshRate),
    ZAPI_ROW(EditMemZone),
    ZAPI_ROW(FindText),
    ZAPI_ROW(FindTextInFiles),
    ZAPI_ROW(FindTextInTrace),
    ZAPI_ROW(FindSrcFile),
    ZAPI_ROW(FindFunc),
    ZAPI_ROW(FindGlobalData),
    ZAPI_ROW(ToolsQuorixSettings),
    ZAPI_ROW(ToolsTraceSettings),
    ZAPI_ROW(ToolsSemihostingSettings),
    ZAPI_ROW(ToolsPreferences),
    ZAPI_ROW(ToolsSysVars),
    ZAPI_ROW(HelpAbout),
    ZAPI_ROW(HelpUserGuide),
    ZAPI_ROW(HelpReleaseNotes),
    ZAPI_ROW(HelpCommands),
    ZAPI_ROW(UtilSleep),
    ZAPI_ROW(UtilLog),
    ZAPI_ROW(UtilLogHex),
    ZAPI_ROW(UtilError),
    ZAPI_ROW(ScriptExec),
    ZAPI_ROW(ScriptDefineConst),
    ZAPI_ROW(OSAddContextSwitchSymbol),
    ZAPI_ROW(RegisterAddr),
    ZAPI_ROW(ProfileReset),
    {nullptr, nullptr},
};
