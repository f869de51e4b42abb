// Entry points of the Snapshot, Debug, Break, Target, Exec and Elf families, with Timeline.Reset. Unless its
// body says otherwise a member tests its strings in prototype order, passes strings as 8-bit text and
// integers as signed decimal, and returns the low 32 bits of the command's result, zero-extended.
//
// Most of these commands queue work for the probe thread or the breakpoint window and return before it is
// done; their entry points wait, after a command that succeeded, so that the script's next statement sees
// the step made, the breakpoint planted or the download written. A job that failed or did not complete in
// time fails the call: the script must not go on as if the target had the change.
#include "commands/command_execution.h"
#include "script/script_const.h"
#include "script/zapi.h"
#include "target/device_job.h"

namespace ZAPI {

namespace {

// As long as any run-control call waits for the state it leads to.
constexpr int kHaltSettleLimitMs = 120000;

enum : int {
  CMD_DEBUG_START = 39,
  CMD_DEBUG_STOP = 40,
  CMD_DEBUG_CONNECT = 41,
  CMD_DEBUG_DISCONNECT = 42,
  CMD_DEBUG_DOWNLOAD = 43,
  CMD_DEBUG_CONTINUE = 44,
  CMD_DEBUG_HALT = 45,
  CMD_DEBUG_STEP_INTO = 47,
  CMD_DEBUG_STEP_OVER = 48,
  CMD_DEBUG_STEP_OUT = 49,
  CMD_DEBUG_SET_NEXT_PC = 50,
  CMD_DEBUG_SET_NEXT_STATEMENT = 51,
  CMD_DEBUG_RUN_TO = 52,
  CMD_DEBUG_SET_RESET_MODE = 53,
  CMD_DEBUG_SET_CONNECT_MODE = 54,
  CMD_DEBUG_READ_INTO_INST_CACHE = 55,
  CMD_DEBUG_IS_HALTED = 56,
  CMD_DEBUG_LOAD_SNAPSHOT = 57,
  CMD_DEBUG_SAVE_SNAPSHOT = 58,
  CMD_SNAPSHOT_SAVE_REG = 65,
  CMD_SNAPSHOT_SAVE_U32 = 66,
  CMD_SNAPSHOT_LOAD_REG = 67,
  CMD_SNAPSHOT_LOAD_U32 = 68,
  CMD_SNAPSHOT_READ_REG = 69,
  CMD_SNAPSHOT_READ_U32 = 70,
  CMD_TIMELINE_RESET = 82,
  CMD_BREAK_SET_ON_SRC = 194,
  CMD_BREAK_SET_ON_SRC_EX = 195,
  CMD_BREAK_CLEAR_ON_SRC = 196,
  CMD_BREAK_ENABLE_ON_SRC = 197,
  CMD_BREAK_DISABLE_ON_SRC = 198,
  CMD_BREAK_ENABLE_ALL = 199,
  CMD_BREAK_DISABLE_ALL = 200,
  CMD_BREAK_SET = 209,
  CMD_BREAK_SET_EX = 210,
  CMD_BREAK_CLEAR = 211,
  CMD_BREAK_ENABLE = 212,
  CMD_BREAK_DISABLE = 213,
  CMD_BREAK_CLEAR_ALL = 214,
  CMD_BREAK_CLEAR_ALL_ON_DATA = 215,
  CMD_BREAK_EDIT = 216,
  CMD_BREAK_SET_VECTOR_CATCH = 219,
  CMD_BREAK_SET_TYPE = 220,
  CMD_BREAK_SET_COMMAND = 221,
  CMD_BREAK_SET_CMD_ON_ADDR = 222,
  CMD_TARGET_LOAD_MEMORY = 237,
  CMD_TARGET_SET_ACCESS_WIDTH = 238,
  CMD_TARGET_SET_ENDIANESS = 239,
  CMD_TARGET_LOAD_MEMORY_MAP = 240,
  CMD_TARGET_ADD_MEMORY_SEGMENT = 241,
  CMD_TARGET_POWER_ON = 242,
  CMD_TARGET_ERASE_CHIP = 243,
  CMD_EXEC_CONNECT = 245,
  CMD_EXEC_RESET = 246,
  CMD_EXEC_DOWNLOAD = 247,
  CMD_EXEC_COMMAND = 248,
  CMD_EXEC_ADD_COMMAND_ON_OPEN = 249,
  CMD_ELF_GET_BASE_ADDR = 256,
  CMD_ELF_GET_FILE_CLASS = 257,
  CMD_ELF_GET_ENTRY_POINT_PC = 258,
  CMD_ELF_GET_ENTRY_FUNC_PC = 259,
  CMD_ELF_GET_EXPR_VALUE = 260,
  CMD_ELF_GET_ENDIANESS = 261,
  CMD_ELF_SET_CONFIG = 262,
  CMD_ELF_PRINT_SECTION_INFO = 263,
};

QString ResetModeName(I32 mode) {
  static const char* const kNames[] = {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"};
  return mode >= 0 && mode < 3 ? QString::fromLatin1(kNames[mode]) : QString();
}

QString ConnectModeName(I32 mode) {
  static const char* const kNames[] = {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"};
  return mode >= 0 && mode < 3 ? QString::fromLatin1(kNames[mode]) : QString();
}

QString BreakpointTypeName(I32 type) {
  return type >= 0 && type <= 6 ? QString::fromLatin1(ScriptConst_BpTypeName(type)) : QString();
}

// A command that queued device jobs: the script goes on once they are handled.
I64 RunAndWait(int id, std::initializer_list<U32> jobTypes, const QVariant& a0 = QVariant(),
               const QVariant& a1 = QVariant()) {
  return ToScript(WaitForJobs(CmdTable_ExecuteFromScript(id, a0, a1), jobTypes));
}

// The breakpoint window queues the jobs; the script goes on once it has them all back. The wait gives up
// after its limit without failing the command, which did succeed.
I64 AfterBreakpointCommand(I64 result) {
  if (result >= 0) _WaitForBpWinUpdateComplete();
  return ToScript(result);
}

I64 BreakpointCommand(int id, const QVariant& a0 = QVariant(), const QVariant& a1 = QVariant()) {
  return AfterBreakpointCommand(CmdTable_ExecuteFromScript(id, a0, a1));
}

I64 BreakpointTextCommand(int id, const char* entryPoint, I64 sText) {
  if (!CheckStringArgs(entryPoint, {sText})) return ToScript(-1);
  return BreakpointCommand(id, Latin1Text(StringAt(sText)));
}

// The debug session's start-up decides: 0 when it completed, -1 when it did not in time or the application
// closes.
I64 RunAndWaitForStartup(int id) {
  const I64 result = CmdTable_ExecuteFromScript(id);
  if (result < 0) return ToScript(result);
  return ToScript(_WaitForDebugSessionStartupCompletion());
}

// Sized reads hand back the value read, or the all-ones value of their width when nothing was read.
U64 ReadBySize(I64 addr, U8 size, bool* ok) {
  U8 bytes[8] = {};
  const I64 result = TargetReadBySize(U64(addr), size, bytes, false);
  *ok = result > 0;
  U64 value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

// ---- Snapshot, Timeline
// -------------------------------------------------------------------------------------

I64 SnapshotSaveRegGen(I64 sReg) {
  return TextCommand(CMD_SNAPSHOT_SAVE_REG, "ZAPI::SnapshotSaveRegGen", sReg);
}

I64 SnapshotSaveU32Gen(I64 addr, I64 value) {
  return Run(CMD_SNAPSHOT_SAVE_U32, HexText(U64(addr)), HexText(UInt(value)));
}

// Loading a value back writes it to the target; the script goes on once the write is done, and a write that
// failed fails the call.
I64 SnapshotLoadRegGen(I64 sReg) {
  if (!CheckStringArgs("ZAPI::SnapshotLoadRegGen", {sReg})) return ToScript(-1);
  return RunAndWait(CMD_SNAPSHOT_LOAD_REG, {JT_WRITE_REGS, JT_WRITE_MEM}, Latin1Text(StringAt(sReg)));
}

I64 SnapshotLoadU32Gen(I64 addr) {
  return RunAndWait(CMD_SNAPSHOT_LOAD_U32, {JT_WRITE_MEM}, HexText(U64(addr)));
}

// The register's whole value reaches the script; a failure reads as -1.
I64 SnapshotReadRegGen(I64 sReg) {
  if (!CheckStringArgs("ZAPI::SnapshotReadRegGen", {sReg})) return -1;
  return CmdTable_ExecuteFromScript(CMD_SNAPSHOT_READ_REG, Latin1Text(StringAt(sReg)));
}

I64 SnapshotReadU32Gen(I64 addr) { return Run(CMD_SNAPSHOT_READ_U32, HexText(U64(addr))); }

I64 TimelineResetGen() { return Run(CMD_TIMELINE_RESET); }

// ---- Debug ------------------------------------------------------------------------------------------------

I64 DebugStartGen() { return RunAndWaitForStartup(CMD_DEBUG_START); }
I64 DebugStopGen() { return RunAndWait(CMD_DEBUG_STOP, {JT_DISCONNECT}); }
I64 DebugConnectGen() { return RunAndWaitForStartup(CMD_DEBUG_CONNECT); }
I64 DebugDisconnectGen() { return RunAndWait(CMD_DEBUG_DISCONNECT, {JT_DISCONNECT}); }
// After the download the session starts the program as it does after a connect: the call ends where that
// leads.
I64 DebugDownloadGen() {
  const I64 result = WaitForJobs(CmdTable_ExecuteFromScript(CMD_DEBUG_DOWNLOAD), {JT_END_DOWNLOAD});
  if (result >= 0 && _WaitForDebugSessionStartupCompletion() < 0) return ToScript(-1);
  return ToScript(result);
}
I64 DebugContinueGen() { return RunAndWait(CMD_DEBUG_CONTINUE, {JT_CONTINUE}); }

I64 DebugHaltGen() {
  const I64 result = WaitForJobs(CmdTable_ExecuteFromScript(CMD_DEBUG_HALT), {JT_HALT});
  // The flag comes up as the core stops, before the session has judged and reported the halt: the call
  // ends at the halt the user sees, so that Debug.IsHalted and a register read after it find it.
  if (result >= 0 && _WaitForTargetHaltedOrTO()) WaitForTargetSettled(kHaltSettleLimitMs, false, false);
  return ToScript(result);
}

I64 DebugResetGen() { return ToScript(DebugReset()); }

// A step by source line or by instruction: whichever was not queued ends its wait at once.
I64 DebugStepIntoGen() { return RunAndWait(CMD_DEBUG_STEP_INTO, {JT_STEP_INTO, JT_STEP_INST}); }
I64 DebugStepOverGen() { return RunAndWait(CMD_DEBUG_STEP_OVER, {JT_STEP_OVER, JT_STEP_INST}); }
I64 DebugStepOutGen() { return RunAndWait(CMD_DEBUG_STEP_OUT, {JT_STEP_OUT, JT_STEP_INST}); }

I64 DebugSetNextPCGen(I64 addr) {
  return RunAndWait(CMD_DEBUG_SET_NEXT_PC, {JT_WRITE_REGS}, AddressText(U64(addr)));
}

I64 DebugSetNextStmntGen(I64 sAny) {
  if (!CheckStringArgs("ZAPI::DebugSetNextStmntGen", {sAny})) return ToScript(-1);
  return RunAndWait(CMD_DEBUG_SET_NEXT_STATEMENT, {JT_WRITE_REGS}, Latin1Text(StringAt(sAny)));
}

// A run-to leads to a halt, at its target or wherever the run stopped first.
I64 DebugRunToGen(I64 sAny) {
  if (!CheckStringArgs("ZAPI::DebugRunToGen", {sAny})) return ToScript(-1);
  return RunAndWait(CMD_DEBUG_RUN_TO, {JT_RUN_TO}, Latin1Text(StringAt(sAny)));
}
I64 DebugSetResetModeGen(I64 mode) { return Run(CMD_DEBUG_SET_RESET_MODE, ResetModeName(Int(mode))); }
I64 DebugSetConnectModeGen(I64 mode) { return Run(CMD_DEBUG_SET_CONNECT_MODE, ConnectModeName(Int(mode))); }

I64 DebugReadIntoInstCacheGen(I64 addr, I64 size) {
  return Run(CMD_DEBUG_READ_INTO_INST_CACHE, AddressText(U64(addr)), HexText(UInt(size)));
}

// A script that polls runs no event loop of its own: the halt reaches the windows first, so that the
// answer is the one the user sees and the PC read after it is the halt's.
I64 DebugIsHaltedGen() {
  DeliverPendingEvents();
  return Run(CMD_DEBUG_IS_HALTED);
}

I64 DebugLoadSnapshotGen(I64 sFile) {
  return PathCommand(CMD_DEBUG_LOAD_SNAPSHOT, "ZAPI::DebugLoadSnapshotGen", sFile);
}

I64 DebugSaveSnapshotGen(I64 sFile, I64 flags) {
  if (!CheckStringArgs("ZAPI::DebugSaveSnapshotGen", {sFile})) return ToScript(-1);
  return Run(CMD_DEBUG_SAVE_SNAPSHOT, Utf8Text(StringAt(sFile)), UnsignedText(UInt(flags)));
}

// ---- Break ------------------------------------------------------------------------------------------------

I64 BreakSetOnSrcGen(I64 sAny) {
  return BreakpointTextCommand(CMD_BREAK_SET_ON_SRC, "ZAPI::BreakSetOnSrcGen", sAny);
}

// Any type outside the named ones, 257 included, reaches the command as the empty text, which it refuses.
I64 BreakSetOnSrcExGen(I64 sAny, I64 type) {
  if (!CheckStringArgs("ZAPI::BreakSetOnSrcExGen", {sAny})) return ToScript(-1);
  return BreakpointCommand(CMD_BREAK_SET_ON_SRC_EX, Latin1Text(StringAt(sAny)),
                           BreakpointTypeName(Int(type)));
}

I64 BreakClearOnSrcGen(I64 sAny) {
  return BreakpointTextCommand(CMD_BREAK_CLEAR_ON_SRC, "ZAPI::BreakClearOnSrcGen", sAny);
}

I64 BreakEnableOnSrcGen(I64 sAny) {
  return BreakpointTextCommand(CMD_BREAK_ENABLE_ON_SRC, "ZAPI::BreakEnableOnSrcGen", sAny);
}

I64 BreakDisableOnSrcGen(I64 sAny) {
  return BreakpointTextCommand(CMD_BREAK_DISABLE_ON_SRC, "ZAPI::BreakDisableOnSrcGen", sAny);
}

I64 BreakEnableAllGen() { return BreakpointCommand(CMD_BREAK_ENABLE_ALL); }
I64 BreakDisableAllGen() { return BreakpointCommand(CMD_BREAK_DISABLE_ALL); }

namespace {
I64 OnData(int id, I64 addr, I64 addrMask, I64 accessType, I64 accessSize, I64 matchValue, I64 valueMask) {
  return ToScript(BreakOnData(id, U64(addr), U64(addrMask), U8(accessType), U8(accessSize), UInt(matchValue),
                              UInt(valueMask)));
}
I64 OnSymbol(int id, const char* entryPoint, I64 sSymbolName, I64 accessType, I64 accessSize, I64 matchValue,
             I64 valueMask) {
  if (!CheckStringArgs(entryPoint, {sSymbolName})) return ToScript(-1);
  return ToScript(BreakOnSymbol(id, StringAt(sSymbolName), U8(accessType), U8(accessSize), UInt(matchValue),
                                UInt(valueMask)));
}
}  // namespace

I64 BreakSetOnDataGen(I64 addr, I64 addrMask, I64 accessType, I64 accessSize, I64 matchValue, I64 valueMask) {
  return OnData(ZAPI_CMD_BREAK_SET_ON_DATA, addr, addrMask, accessType, accessSize, matchValue, valueMask);
}

I64 BreakClearOnDataGen(I64 addr, I64 addrMask, I64 accessType, I64 accessSize, I64 matchValue,
                        I64 valueMask) {
  return OnData(ZAPI_CMD_BREAK_CLEAR_ON_DATA, addr, addrMask, accessType, accessSize, matchValue, valueMask);
}

I64 BreakEnableOnDataGen(I64 addr, I64 addrMask, I64 accessType, I64 accessSize, I64 matchValue,
                         I64 valueMask) {
  return OnData(ZAPI_CMD_BREAK_ENABLE_ON_DATA, addr, addrMask, accessType, accessSize, matchValue, valueMask);
}

I64 BreakDisableOnDataGen(I64 addr, I64 addrMask, I64 accessType, I64 accessSize, I64 matchValue,
                          I64 valueMask) {
  return OnData(ZAPI_CMD_BREAK_DISABLE_ON_DATA, addr, addrMask, accessType, accessSize, matchValue,
                valueMask);
}

I64 BreakSetOnSymbolGen(I64 sSymbolName, I64 accessType, I64 accessSize, I64 matchValue, I64 valueMask) {
  return OnSymbol(ZAPI_CMD_BREAK_SET_ON_SYMBOL, "ZAPI::BreakSetOnSymbolGen", sSymbolName, accessType,
                  accessSize, matchValue, valueMask);
}

I64 BreakClearOnSymbolGen(I64 sSymbolName, I64 accessType, I64 accessSize, I64 matchValue, I64 valueMask) {
  return OnSymbol(ZAPI_CMD_BREAK_CLEAR_ON_SYMBOL, "ZAPI::BreakClearOnSymbolGen", sSymbolName, accessType,
                  accessSize, matchValue, valueMask);
}

I64 BreakEnableOnSymbolGen(I64 sSymbolName, I64 accessType, I64 accessSize, I64 matchValue, I64 valueMask) {
  return OnSymbol(ZAPI_CMD_BREAK_ENABLE_ON_SYMBOL, "ZAPI::BreakEnableOnSymbolGen", sSymbolName, accessType,
                  accessSize, matchValue, valueMask);
}

I64 BreakDisableOnSymbolGen(I64 sSymbolName, I64 accessType, I64 accessSize, I64 matchValue, I64 valueMask) {
  return OnSymbol(ZAPI_CMD_BREAK_DISABLE_ON_SYMBOL, "ZAPI::BreakDisableOnSymbolGen", sSymbolName, accessType,
                  accessSize, matchValue, valueMask);
}

I64 BreakSetGen(I64 addr) { return BreakpointCommand(CMD_BREAK_SET, AddressText(U64(addr))); }

// The type keeps its low 8 bits: 257 is BP_TYPE_HARD.
I64 BreakSetExGen(I64 addr, I64 type) {
  return BreakpointCommand(CMD_BREAK_SET_EX, AddressText(U64(addr)), BreakpointTypeName(U8(type)));
}

I64 BreakClearGen(I64 addr) { return BreakpointCommand(CMD_BREAK_CLEAR, AddressText(U64(addr))); }
I64 BreakEnableGen(I64 addr) { return BreakpointCommand(CMD_BREAK_ENABLE, AddressText(U64(addr))); }
I64 BreakDisableGen(I64 addr) { return BreakpointCommand(CMD_BREAK_DISABLE, AddressText(U64(addr))); }
I64 BreakClearAllGen() { return BreakpointCommand(CMD_BREAK_CLEAR_ALL); }
I64 BreakClearAllOnDataGen() { return BreakpointCommand(CMD_BREAK_CLEAR_ALL_ON_DATA); }

// Only the breakpoint's record changes: no job, no wait.
I64 BreakEditGen(I64 sLocation, I64 sCondition, I64 doTriggerOnChange, I64 skipCount, I64 sTask, I64 sMsg,
                 I64 sMsgBox) {
  if (!CheckStringArgs("ZAPI::BreakEditGen", {sLocation, sCondition, sTask, sMsg, sMsgBox}))
    return ToScript(-1);
  return Run(CMD_BREAK_EDIT, Latin1Text(StringAt(sLocation)), Latin1Text(StringAt(sCondition)),
             SignedText(Int(doTriggerOnChange)), SignedText(Int(skipCount)), Latin1Text(StringAt(sTask)),
             Latin1Text(StringAt(sMsg)), Latin1Text(StringAt(sMsgBox)));
}

I64 BreakEditOnDataGen(I64 addr, I64 addrMask, I64 accessType, I64 accessSize, I64 matchValue,
                       I64 valueMask) {
  return ToScript(BreakEditOnData(U64(addr), U64(addrMask), U8(accessType), U8(accessSize), UInt(matchValue),
                                  UInt(valueMask)));
}

I64 BreakEditOnSymbolGen(I64 sSymbolName, I64 accessType, I64 accessSize, I64 matchValue, I64 valueMask) {
  if (!CheckStringArgs("ZAPI::BreakEditOnSymbolGen", {sSymbolName})) return ToScript(-1);
  return ToScript(BreakEditOnSymbol(StringAt(sSymbolName), U8(accessType), U8(accessSize), UInt(matchValue),
                                    UInt(valueMask)));
}

I64 BreakSetVectorCatchGen(I64 indexMask) {
  return BreakpointCommand(CMD_BREAK_SET_VECTOR_CATCH, UnsignedText(UInt(indexMask)));
}

I64 BreakSetTypeGen(I64 sLocation, I64 type) {
  if (!CheckStringArgs("ZAPI::BreakSetTypeGen", {sLocation})) return ToScript(-1);
  return BreakpointCommand(CMD_BREAK_SET_TYPE, Latin1Text(StringAt(sLocation)), SignedText(U8(type)));
}

I64 BreakSetCommandGen(I64 sLocation, I64 sFunc) {
  if (!CheckStringArgs("ZAPI::BreakSetCommandGen", {sLocation, sFunc})) return ToScript(-1);
  return BreakpointCommand(CMD_BREAK_SET_COMMAND, Latin1Text(StringAt(sLocation)),
                           Latin1Text(StringAt(sFunc)));
}

I64 BreakSetCommandOnAddrGen(I64 addr, I64 sFunc) {
  if (!CheckStringArgs("ZAPI::BreakSetCommandOnAddrGen", {sFunc})) return ToScript(-1);
  return BreakpointCommand(CMD_BREAK_SET_CMD_ON_ADDR, AddressText(U64(addr)), Latin1Text(StringAt(sFunc)));
}

// ---- Target -----------------------------------------------------------------------------------------------

I64 TargetSetRegGen(I64 sRegName, I64 value) {
  if (!CheckStringArgs("ZAPI::TargetSetRegGen", {sRegName})) return ToScript(-1);
  return ToScript(TargetSetReg(StringAt(sRegName), U64(value), false));
}

// The register's whole value reaches the script; a failure reads as -1.
I64 TargetGetRegGen(I64 sRegName) {
  if (!CheckStringArgs("ZAPI::TargetGetRegGen", {sRegName})) return -1;
  return TargetGetReg(StringAt(sRegName), false);
}

I64 TargetWriteU64Gen(I64 addr, I64 value) {
  return ToScript(TargetWriteBySize(U64(addr), 8, U64(value), false));
}
I64 TargetWriteU32Gen(I64 addr, I64 value) {
  return ToScript(TargetWriteBySize(U64(addr), 4, U32(value), false));
}
I64 TargetWriteU16Gen(I64 addr, I64 value) {
  return ToScript(TargetWriteBySize(U64(addr), 2, U16(value), false));
}
I64 TargetWriteU8Gen(I64 addr, I64 value) {
  return ToScript(TargetWriteBySize(U64(addr), 1, U8(value), false));
}

// A sized read that read nothing fails with the all-ones value of its width, never the value 0.
I64 TargetReadU64Gen(I64 addr) {
  bool ok = false;
  const U64 value = ReadBySize(addr, 8, &ok);
  return ok ? I64(value) : -1;
}

I64 TargetReadU32Gen(I64 addr) {
  bool ok = false;
  const U64 value = ReadBySize(addr, 4, &ok);
  return ok ? I64(value) : I64(0xFFFFFFFF);
}

I64 TargetReadU16Gen(I64 addr) {
  bool ok = false;
  const U64 value = ReadBySize(addr, 2, &ok);
  return ok ? I64(value) : I64(0xFFFF);
}

I64 TargetReadU8Gen(I64 addr) {
  bool ok = false;
  const U64 value = ReadBySize(addr, 1, &ok);
  return ok ? I64(value) : I64(0xFF);
}

// The bytes read are not handed to the script, so none are copied anywhere: no scratch buffer is needed,
// whatever the size. The command refuses sizes above its limit itself.
I64 TargetReadMemoryGen(I64 addr, I64 size) {
  return ToScript(ReadTargetMemoryToBuffer(U64(addr), UInt(size), nullptr, false));
}

I64 TargetFillMemoryGen(I64 addr, I64 size, I64 value) {
  return ToScript(TargetFillMemory(U64(addr), UInt(size), U8(value)));
}

I64 TargetFillMemoryExGen(I64 addr, I64 size, I64 width, I64 value) {
  return ToScript(TargetFillMemoryEx(U64(addr), UInt(size), U8(width), U64(value)));
}

I64 TargetSaveMemoryGen(I64 sFilePath, I64 addr, I64 size) {
  if (!CheckStringArgs("ZAPI::TargetSaveMemoryGen", {sFilePath})) return ToScript(-1);
  return ToScript(TargetSaveMemory(StringAt(sFilePath), U64(addr), UInt(size)));
}

// A download of the file's bytes: the call fails when a write or the end of the download failed.
I64 TargetLoadMemoryGen(I64 sFilePath, I64 addr) {
  if (!CheckStringArgs("ZAPI::TargetLoadMemoryGen", {sFilePath})) return ToScript(-1);
  if (!CheckTargetMemoryAccess()) return ToScript(-1);
  return RunAndWait(CMD_TARGET_LOAD_MEMORY, {JT_WRITE_MEM, JT_END_DOWNLOAD}, Utf8Text(StringAt(sFilePath)),
                    AddressText(U64(addr)));
}

I64 TargetSetAccessWidthGen(I64 width) {
  return RunAndWait(CMD_TARGET_SET_ACCESS_WIDTH, {JT_SET_CONFIG_PARAM}, UnsignedText(UInt(width)));
}

I64 TargetSetEndianessGen(I64 bigEndian) {
  return RunAndWait(CMD_TARGET_SET_ENDIANESS, {JT_SET_CONFIG_PARAM}, SignedText(Int(bigEndian)));
}

I64 TargetLoadMemoryMapGen(I64 sFile) {
  return PathCommand(CMD_TARGET_LOAD_MEMORY_MAP, "ZAPI::TargetLoadMemoryMapGen", sFile);
}

I64 TargetAddMemorySegmentGen(I64 sName, I64 addr, I64 size) {
  if (!CheckStringArgs("ZAPI::TargetAddMemorySegmentGen", {sName})) return ToScript(-1);
  return Run(CMD_TARGET_ADD_MEMORY_SEGMENT, Latin1Text(StringAt(sName)), AddressText(U64(addr)),
             HexText(U64(size)));
}

I64 TargetPowerOnGen(I64 enabled) { return Run(CMD_TARGET_POWER_ON, SignedText(Int(enabled))); }
I64 TargetEraseChipGen() { return RunAndWait(CMD_TARGET_ERASE_CHIP, {JT_ERASE_CHIP}); }

// ---- Exec -------------------------------------------------------------------------------------------------

// The one job wait that lets the user go on working while the probe connects.
I64 ExecConnectGen() {
  return ToScript(WaitAfterCommand(CmdTable_ExecuteFromScript(CMD_EXEC_CONNECT), JT_CONNECT, true));
}

I64 ExecResetGen() {
  const I64 result = WaitForJobs(CmdTable_ExecuteFromScript(CMD_EXEC_RESET), {JT_RESET});
  if (result >= 0) _WaitForTargetHaltedOrTO();
  return ToScript(result);
}

// A download of a program file: the call fails when a write or the end of the download failed.
I64 ExecDownloadGen(I64 sFilePath) {
  if (!CheckStringArgs("ZAPI::ExecDownloadGen", {sFilePath})) return ToScript(-1);
  return RunAndWait(CMD_EXEC_DOWNLOAD, {JT_WRITE_MEM, JT_END_DOWNLOAD}, Utf8Text(StringAt(sFilePath)));
}

I64 ExecCommandGen(I64 sCommand) {
  if (!CheckStringArgs("ZAPI::ExecCommandGen", {sCommand})) return ToScript(-1);
  return RunAndWait(CMD_EXEC_COMMAND, {JT_EXEC_QUORIX_CMD}, Latin1Text(StringAt(sCommand)));
}

I64 ExecAddCommandOnOpenGen(I64 sCommand, I64 beforeNotAfterOpen) {
  if (!CheckStringArgs("ZAPI::ExecAddCommandOnOpenGen", {sCommand})) return ToScript(-1);
  return RunAndWait(CMD_EXEC_ADD_COMMAND_ON_OPEN, {JT_EXEC_QUORIX_CMD}, Latin1Text(StringAt(sCommand)),
                    SignedText(Int(beforeNotAfterOpen)));
}

// ---- Elf --------------------------------------------------------------------------------------------------

// Addresses reach the script with all 64 bits; a failure reads as -1.
I64 ElfGetBaseAddrGen() { return CmdTable_ExecuteFromScript(CMD_ELF_GET_BASE_ADDR); }
I64 ElfGetFileClassGen() { return I64(I32(CmdTable_ExecuteFromScript(CMD_ELF_GET_FILE_CLASS))); }
I64 ElfGetEntryPointPCGen() { return CmdTable_ExecuteFromScript(CMD_ELF_GET_ENTRY_POINT_PC); }
I64 ElfGetEntryFuncPCGen() { return CmdTable_ExecuteFromScript(CMD_ELF_GET_ENTRY_FUNC_PC); }

I64 ElfGetExprValueGen(I64 sExpression) {
  return TextCommand(CMD_ELF_GET_EXPR_VALUE, "ZAPI::ElfGetExprValueGen", sExpression);
}

I64 ElfGetEndianessGen() { return Run(CMD_ELF_GET_ENDIANESS); }
I64 ElfSetConfigGen(I64 flags) { return Run(CMD_ELF_SET_CONFIG, UnsignedText(UInt(flags))); }
I64 ElfPrintSectionInfoGen(I64 sortCol) {
  return Run(CMD_ELF_PRINT_SECTION_INFO, UnsignedText(UInt(sortCol)));
}

}  // namespace ZAPI

extern const ZAPI_ENTRY_POINT ZAPI_SnapshotToElfEntryPoints[] = {
    ZAPI_ROW(DebugStart),
    ZAPI_ROW(DebugStop),
    ZAPI_ROW(DebugConnect),
    ZAPI_ROW(DebugDisconnect),
    ZAPI_ROW(DebugDownload),
    ZAPI_ROW(DebugContinue),
    ZAPI_ROW(DebugHalt),
    ZAPI_ROW(DebugReset),
    ZAPI_ROW(DebugStepInto),
    ZAPI_ROW(DebugStepOver),
    ZAPI_ROW(DebugStepOut),
    ZAPI_ROW(DebugSetNextPC),
    ZAPI_ROW_AS("DebugSetNextStatement", DebugSetNextStmnt),
    ZAPI_ROW(DebugRunTo),
    ZAPI_ROW(DebugSetResetMode),
    ZAPI_ROW(DebugSetConnectMode),
    ZAPI_ROW(DebugReadIntoInstCache),
    ZAPI_ROW(DebugIsHalted),
    ZAPI_ROW(DebugLoadSnapshot),
    ZAPI_ROW(DebugSaveSnapshot),
    ZAPI_ROW(SnapshotSaveReg),
    ZAPI_ROW(SnapshotSaveU32),
    ZAPI_ROW(SnapshotLoadReg),
    ZAPI_ROW(SnapshotLoadU32),
    ZAPI_ROW(SnapshotReadReg),
    ZAPI_ROW(SnapshotReadU32),
    ZAPI_ROW(TimelineReset),
    ZAPI_ROW(BreakSetOnSrc),
    ZAPI_ROW(BreakSetOnSrcEx),
    ZAPI_ROW(BreakClearOnSrc),
    ZAPI_ROW(BreakEnableOnSrc),
    ZAPI_ROW(BreakDisableOnSrc),
    ZAPI_ROW(BreakEnableAll),
    ZAPI_ROW(BreakDisableAll),
    ZAPI_ROW(BreakSetOnData),
    ZAPI_ROW(BreakClearOnData),
    ZAPI_ROW(BreakEnableOnData),
    ZAPI_ROW(BreakDisableOnData),
    ZAPI_ROW(BreakSetOnSymbol),
    ZAPI_ROW(BreakClearOnSymbol),
    ZAPI_ROW(BreakEnableOnSymbol),
    ZAPI_ROW(BreakDisableOnSymbol),
    ZAPI_ROW(BreakSet),
    ZAPI_ROW(BreakSetEx),
    ZAPI_ROW(BreakClear),
    ZAPI_ROW(BreakEnable),
    ZAPI_ROW(BreakDisable),
    ZAPI_ROW(BreakClearAll),
    ZAPI_ROW(BreakClearAllOnData),
    ZAPI_ROW(BreakEdit),
    ZAPI_ROW(BreakEditOnData),
    ZAPI_ROW(BreakEditOnSymbol),
    ZAPI_ROW(BreakSetVectorCatch),
    ZAPI_ROW(BreakSetType),
    ZAPI_ROW(BreakSetCommand),
    ZAPI_ROW_AS("BreakSetCmdOnAddr", BreakSetCommandOnAddr),
    ZAPI_ROW(TargetSetReg),
    ZAPI_ROW(TargetGetReg),
    ZAPI_ROW(TargetWriteU64),
    ZAPI_ROW(TargetWriteU32),
    ZAPI_ROW(TargetWriteU16),
    ZAPI_ROW(TargetWriteU8),
    ZAPI_ROW(TargetReadU64),
    ZAPI_ROW(TargetReadU32),
    ZAPI_ROW(TargetReadU16),
    ZAPI_ROW(TargetReadU8),
    ZAPI_ROW(TargetReadMemory),
    ZAPI_ROW(TargetFillMemory),
    ZAPI_ROW(TargetFillMemoryEx),
    ZAPI_ROW(TargetSaveMemory),
    ZAPI_ROW(TargetLoadMemory),
    ZAPI_ROW(TargetSetAccessWidth),
    ZAPI_ROW(TargetSetEndianess),
    ZAPI_ROW(TargetLoadMemoryMap),
    ZAPI_ROW(TargetAddMemorySegment),
    ZAPI_ROW(TargetPowerOn),
    ZAPI_ROW(TargetEraseChip),
    ZAPI_ROW(ExecConnect),
    ZAPI_ROW(ExecReset),
    ZAPI_ROW(ExecDownload),
    ZAPI_ROW(ExecCommand),
    ZAPI_ROW(ExecAddCommandOnOpen),
    ZAPI_ROW(ElfGetBaseAddr),
    ZAPI_ROW(ElfGetFileClass),
    ZAPI_ROW(ElfGetEntryPointPC),
    ZAPI_ROW(ElfGetEntryFuncPC),
    ZAPI_ROW(ElfGetExprValue),
    ZAPI_ROW(ElfGetEndianess),
    ZAPI_ROW(ElfSetConfig),
    ZAPI_ROW(ElfPrintSectionInfo),
    {nullptr, nullptr},
};
