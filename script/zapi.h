// The script entry points of the API commands and what they share: the string check, the text forms of
// arguments, the target-memory access check, the waits for device jobs and session states, and the helpers
// of the memory, register, system-variable, scan-chain and data-breakpoint commands.
//
// An entry point is called by the interpreter with one I64 per prototype parameter and returns I64; it
// reads as many low bits of each argument as the parameter's type has. It tests its string arguments, turns
// every argument into the text the command's slot reads, executes the command as issued by the script and
// may wait until the work the command started has finished, so that the next script statement sees it.
// A result of -1 reaches the script as 4294967295 (the low 32 bits, zero-extended) unless a member says
// otherwise.
//
// GUI thread only; nothing is locked.
#pragma once

#include <QString>
#include <QVariant>
#include <initializer_list>

#include "commands/command_entry.h"
#include "foundation/types.h"

// What the entry points need of the layers above the script before those exist; installed once at
// start-up. An absent entry answers as noted.
struct ZAPI_HOOKS {
  // The debug session's start-up sequence has completed; absent: true.
  bool (*IsSessionStartupComplete)();
  // The breakpoint window still has jobs outstanding; absent: false.
  bool (*IsBreakpointWindowUpdating)();
  // System variables 0 to 121 (ids already checked). Kind: 0 a 4-byte value, 1 an 8-byte value, 2 a
  // string. Absent kind: 4-byte value.
  I32 (*GetSysVarKind)(I32 id);
  // Parses text into the variable through its type and marks it changed.
  void (*ParseSysVarValue)(I32 id, const char* text);
  // Stores the value (all 8 bytes or the low 4, by kind) as the variable's current value and marks it
  // changed.
  void (*SetSysVarValue)(I32 id, I64 value);
  // The value's text by the variable's type; -1, and any value of a string variable, give the current
  // value's text. Absent: the value in decimal.
  QString (*FormatSysVarValue)(I32 id, I64 value);
  // The session's program download failed since its last connect or reset: a start or reset that waited
  // for the start-up reports -1. Absent: false.
  bool (*HasSessionDownloadFailed)();
  // What the session does a while after a halt or its start-up (the project's OnStartupComplete and
  // AfterTargetHalt among it), done now: a script that waits for the target goes on only after them, as
  // the user typing the next command would. Absent: nothing.
  void (*RunPendingHaltReactions)();
};
void ZAPI_SetHooks(const ZAPI_HOOKS* hooks);  // copied; null removes them
const ZAPI_HOOKS& ZAPI_GetHooks();

// Fills the command table's script entry points (once) from the entry points that exist.
void ZAPI_InstallEntryPoints();
// Entry points that exist, for the lookup by the table's entry-point names.
struct ZAPI_ENTRY_POINT {
  const char* Name;  // family and name, as the table's entry-point column spells it
  CMD_SCRIPT_FUNC Func;
};
// Rows of the entry-point tables, named as the command table's entry-point column names them; where the
// entry point's own name differs (ZAPI_ROW_AS), it is the one its string errors report.
// clang-format off
#define ZAPI_ROW(name) {#name, reinterpret_cast<CMD_SCRIPT_FUNC>(&ZAPI::name##Gen)}
#define ZAPI_ROW_AS(tableName, name) {tableName, reinterpret_cast<CMD_SCRIPT_FUNC>(&ZAPI::name##Gen)}
// clang-format on

namespace ZAPI {

// ---- results and argument texts ------------------------------------------------------------------

// The value the interpreter reads for an int result: the low 32 bits, zero-extended.
inline I64 ToScript(I64 result) { return I64(U32(I32(result))); }
// The string an argument addresses (not yet checked).
inline const char* StringAt(I64 value) { return reinterpret_cast<const char*>(static_cast<intptr_t>(value)); }
// The low bits a parameter of the prototype's type keeps.
inline I32 Int(I64 value) { return I32(value); }
inline U32 UInt(I64 value) { return U32(value); }

QString Utf8Text(const char* text);
QString Latin1Text(const char* text);
// "0x" and upper-case digits without leading zeros.
QString HexText(U64 value);
// "0x" and twice as many digits as the target's address size in bytes.
QString AddressText(U64 address);
// "0x" and exactly 8 digits.
QString Hex8Text(U32 value);
QString SignedText(I32 value);
QString UnsignedText(U64 value);
// Data-breakpoint access type and width names; empty for values without a name.
QString AccessTypeName(U8 accessType);
QString AccessWidthName(U8 accessWidth);

// ---- checks and waits ------------------------------------------------------------------------------

// True when text is a NUL-terminated string inside the script heap; otherwise logs "String argument
// expected in command ..." naming the entry point (its name without "ZAPI::" and "Gen").
bool CheckStringArg(const char* text, const char* entryPointName);
// Tests the strings in prototype order under the entry point's name; false at the first refusal, the later
// ones untested.
bool CheckStringArgs(const char* entryPointName, std::initializer_list<I64> values);
// True when target memory can be reached now; logs a warning when the target runs without background
// access, nothing while closing or before the probe thread runs.
bool CheckTargetMemoryAccess();
// Waits for the oldest queued or running job of the type, then delivers pending device events up to that
// job's completion. A job that moves the target (connect, reset, halt, continue, the steps, run-to) is
// done when the target is settled (IsTargetSettled), whatever that takes: the events are delivered, and the
// GUI events passed, as the wait goes. The wait's value: the job's id, 1 when none was queued or running,
// -1 on time-out or when the probe thread stopped. failed, when given, is set when the wait gave -1 or the
// job's completion reported a failure.
I64 WaitForDeviceJob(U32 jobType, bool processGuiEvents, bool* failed = nullptr);
// For commands that started device work: -1 when the wait failed, the result otherwise.
I64 WaitAfterCommand(I64 result, U32 jobType, bool processGuiEvents);
// The same for several job types, waited for in turn without GUI events.
I64 WaitForJobs(I64 result, std::initializer_list<U32> jobTypes);

bool IsDebugSessionStarting();
bool IsSessionStartupComplete();
bool HasSessionDownloadFailed();
// Polling with its own limit: 1 ms of events (other than user input unless allowed) per pass, then a yield.
void EventPass(bool allowUserInput = false);
// The state a run-control command leads to has been reached and the windows have heard of it: no job that
// moves the target is queued, running or undelivered, the probe thread has no step, run-to or semihosting
// request under way, and a halted target's halt has been reported. A disconnected target is settled.
bool IsTargetSettled();
// The target is halted and the session has taken the halt: settled, so no stop it is about to leave again
// (a semihosting call being answered, a halt whose conditions are being judged, one the windows have not
// heard of). What the user sees as halted; false when not connected.
bool IsHaltTaken();
// Hands the GUI the device events waiting in the ring, as the event worker would, at most a ring's worth.
void DeliverPendingEvents();
// Delivers device events and passes GUI events until the target is settled and, with sessionStarted, the
// session's start-up has run its course too (no session starting): true, or false when the limit passed or
// the application closes.
bool WaitForTargetSettled(int limitMs, bool allowUserInput, bool sessionStarted);

// Executes the command as issued by the script; its result as the script reads an int.
I64 Run(int id, const QVariant& a0 = QVariant(), const QVariant& a1 = QVariant(),
        const QVariant& a2 = QVariant(), const QVariant& a3 = QVariant(), const QVariant& a4 = QVariant(),
        const QVariant& a5 = QVariant(), const QVariant& a6 = QVariant());
// A command of one string argument, tested under the entry point's name and passed as 8-bit text
// (TextCommand) or as a UTF-8 path (PathCommand); -1 to the script when the string is refused.
I64 TextCommand(int id, const char* entryPoint, I64 sText);
I64 PathCommand(int id, const char* entryPoint, I64 sPath);

// ---- command helpers ---------------------------------------------------------------------------------

// Memory: -1 without target-memory access, for an unsupported size and when the command failed.
I64 TargetReadBySize(U64 address, U8 size, U8* buffer, bool caller);
I64 TargetWriteBySize(U64 address, U8 size, U64 value, bool caller);
I64 ReadTargetMemoryToBuffer(U64 address, U32 size, U8* buffer, bool caller);
I64 TargetFillMemory(U64 address, U32 size, U8 value);
I64 TargetFillMemoryEx(U64 address, U32 size, U8 width, U64 pattern);
I64 TargetSaveMemory(const char* path, U64 address, U32 size);
// Registers. GetReg gives the command's stored 64-bit value, -1 when the command did not run or failed.
I64 TargetSetReg(const char* registerName, U64 value, bool caller);
I64 TargetGetReg(const char* registerName, bool caller);
// Edit.SysVar for variable id with an integer or, for string variables, a script string's address.
I64 EditSysVar(I32 id, I64 value);
I64 EditRefreshRate(const char* symbol, I32 frequencyHz);
I64 EditMemZone(const char* symbol, const char* zone);
I64 ProjectSetJTAGConfig(I32 drPre, I32 irLen);
// Data breakpoints: commandId is one of the Set, Clear, Enable and Disable commands of its kind.
I64 BreakOnSymbol(int commandId, const char* symbol, U8 accessType, U8 accessWidth, U32 matchValue,
                  U32 valueMask);
I64 BreakOnData(int commandId, U64 address, U64 addressMask, U8 accessType, U8 accessWidth, U32 matchValue,
                U32 valueMask);
I64 BreakEditOnData(U64 address, U64 addressMask, U8 accessType, U8 accessWidth, U32 matchValue,
                    U32 valueMask);
I64 BreakEditOnSymbol(const char* symbol, U8 accessType, U8 accessWidth, U32 matchValue, U32 valueMask);

}  // namespace ZAPI

// Waits of the entry points that need a session state; each logs an entering and a leaving line to the
// log file. True (or 0) when the state was reached; false (or -1) on time-out or when the application
// closes.
bool _WaitForTargetHaltedOrTO();
bool _WaitForBpWinUpdateComplete();
int _WaitForDebugSessionStartupCompletion();
// Debug.Reset, then waits until the session's start-up has completed again. The command's result, or -1 on
// time-out or closing; no wait when the command failed.
int DebugReset();

// Command ids the frame and helpers run.
enum : int {
  ZAPI_CMD_EDIT_PREFERENCE = 21,
  ZAPI_CMD_EDIT_SYSVAR = 22,
  ZAPI_CMD_EDIT_REFRESH_RATE = 26,
  ZAPI_CMD_EDIT_MEM_ZONE = 27,
  ZAPI_CMD_DEBUG_RESET = 46,
  ZAPI_CMD_PROJECT_SET_JTAG_CONFIG = 145,
  ZAPI_CMD_BREAK_SET_ON_DATA = 201,
  ZAPI_CMD_BREAK_CLEAR_ON_DATA = 202,
  ZAPI_CMD_BREAK_ENABLE_ON_DATA = 203,
  ZAPI_CMD_BREAK_DISABLE_ON_DATA = 204,
  ZAPI_CMD_BREAK_SET_ON_SYMBOL = 205,
  ZAPI_CMD_BREAK_CLEAR_ON_SYMBOL = 206,
  ZAPI_CMD_BREAK_ENABLE_ON_SYMBOL = 207,
  ZAPI_CMD_BREAK_DISABLE_ON_SYMBOL = 208,
  ZAPI_CMD_BREAK_EDIT_ON_DATA = 217,
  ZAPI_CMD_BREAK_EDIT_ON_SYMBOL = 218,
  ZAPI_CMD_TARGET_SET_REG = 223,
  ZAPI_CMD_TARGET_GET_REG = 224,
  ZAPI_CMD_TARGET_WRITE_U64 = 225,
  ZAPI_CMD_TARGET_WRITE_U32 = 226,
  ZAPI_CMD_TARGET_WRITE_U16 = 227,
  ZAPI_CMD_TARGET_WRITE_U8 = 228,
  ZAPI_CMD_TARGET_READ_U64 = 229,
  ZAPI_CMD_TARGET_READ_U32 = 230,
  ZAPI_CMD_TARGET_READ_U16 = 231,
  ZAPI_CMD_TARGET_READ_U8 = 232,
  ZAPI_CMD_TARGET_READ_MEMORY = 233,
  ZAPI_CMD_TARGET_FILL_MEMORY = 234,
  ZAPI_CMD_TARGET_FILL_MEMORY_EX = 235,
  ZAPI_CMD_TARGET_SAVE_MEMORY = 236,
};
