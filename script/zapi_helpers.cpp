/*
 * Turns typed C++ calls into numbered debugger commands: arguments are converted to text or flags,
 * the command runs through CmdTable_ExecuteFromScript, and a negative result means failure. Where
 * a command leaves work to device jobs, the helper then waits for those job types, and a failed
 * job turns the result into -1. Memory reads have a further step: the bytes are held under the
 * command's id and are copied out only after the read job has ended. System variables are stored
 * through optional hooks before their command runs, and data breakpoint helpers wait for the
 * breakpoint window instead of for a job type.
 */
#include <QCoreApplication>
#include <QtGlobal>
#include <algorithm>
#include <cstring>

#include "commands/command_execution.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "script/script_host.h"
#include "script/zapi.h"
#include "target/device_job.h"

namespace ZAPI {

// Single members of the returned table may be null, so EditSysVar tests each hook before it calls
// it.
const ZAPI_HOOKS& GetHooks();

namespace {

// Valid ids run from 0 to 121; EditSysVar refuses the rest before any hook sees them.
constexpr I32 kSysVarCount = 122;

// These values are compared with what the GetSysVarKind hook returns, so the numbers must stay in
// step with it.
enum : I32 { SYS_VAR_KIND_U32 = 0, SYS_VAR_KIND_U64 = 1, SYS_VAR_KIND_STRING = 2 };

QVariant Flag(bool caller) { return QVariant(caller); }

// Sizes come from script integers: a negative one would become a huge unsigned count.
bool CheckSize(U32 size) {
  // The sign bit decides: 0xFFFFFFFF reads as -1 and is refused, 0x7FFFFFFF is the largest size
  // that passes, and 0 passes too.
  if (I32(size) >= 0) return true;
  char buffer[256];
  Log_Error(QString::fromUtf8(Msg_FormatTitle(35, buffer, sizeof(buffer))) + QStringLiteral(": size ") +
            QString::number(I32(size)));
  return false;
}

// Copies the command's data bytes; false when it stored fewer than wanted.
bool CopyData(int commandId, U8* buffer, U32 size) {
  const QByteArray data = CmdTable_GetCommandData(commandId);
  // The smaller count bounds the copy on both sides. With size 8 and 4 stored bytes, 4 are copied
  // and the result is false. A null buffer skips the copy but not the comparison.
  const U32 n = std::min<U32>(size, U32(data.size()));
  if (buffer && n) memcpy(buffer, data.constData(), n);
  return n == size;
}

bool IsOneOf(int id, std::initializer_list<int> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// A negative result is handed back without waiting, since the command did not succeed. Otherwise
// the success value survives only if no wait reports a failure.
I64 WaitForJobs(I64 result, std::initializer_list<U32> jobTypes) {
  if (result < 0) return result;
  bool anyFailed = false;
  // The loop does not stop at the first failure: if JT_WRITE_MEM fails, JT_END_DOWNLOAD is still
  // waited for before -1 is returned, so no listed job is left unwaited.
  for (U32 type : jobTypes) {
    bool failed = false;
    WaitForDeviceJob(type, false, &failed);
    anyFailed = anyFailed || failed;
  }
  return anyFailed ? -1 : result;
}

// ---- memory -----------------------------------------------------------------------------------------------

I64 TargetReadBySize(U64 address, U8 size, U8* buffer, bool caller) {
  if (!CheckTargetMemoryAccess()) return -1;
  int id = -1;
  switch (size) {
    case 1:
      id = ZAPI_CMD_TARGET_READ_U8;
      break;
    case 2:
      id = ZAPI_CMD_TARGET_READ_U16;
      break;
    case 4:
      id = ZAPI_CMD_TARGET_READ_U32;
      break;
    case 8:
      id = ZAPI_CMD_TARGET_READ_U64;
      break;
    default:
      qWarning("Unsupported read size");
      return -1;
  }
  // On success the command's result is the byte count, so a 4-byte read must give exactly 4.
  const I64 result = CmdTable_ExecuteFromScript(id, AddressText(address), Flag(caller));
  // Any other count than the size, 0 included, means the value was not read: the buffer is not filled.
  if (result != size) return -1;
  bool failed = false;
  WaitForDeviceJob(JT_READ_MEM, false, &failed);
  if (failed) return -1;
  // The bytes go through a local array first, so a short copy fails the call with the caller's
  // buffer untouched. Eight bytes hold the widest size the switch lets through.
  U8 bytes[8] = {};
  if (!CopyData(id, bytes, size)) return -1;
  if (buffer) memcpy(buffer, bytes, size);
  return result;
}

// The size only selects the command; the value is not narrowed here. Callers cut it to the width
// first, as TargetWriteU8Gen does with U8(value).
I64 TargetWriteBySize(U64 address, U8 size, U64 value, bool caller) {
  if (!CheckTargetMemoryAccess()) return -1;
  int id = -1;
  switch (size) {
    case 1:
      id = ZAPI_CMD_TARGET_WRITE_U8;
      break;
    case 2:
      id = ZAPI_CMD_TARGET_WRITE_U16;
      break;
    case 4:
      id = ZAPI_CMD_TARGET_WRITE_U32;
      break;
    case 8:
      id = ZAPI_CMD_TARGET_WRITE_U64;
      break;
    default:
      qWarning("Unsupported write size");
      return -1;
  }
  const I64 result = CmdTable_ExecuteFromScript(id, AddressText(address), HexText(value), Flag(caller));
  return WaitForJobs(result, {JT_WRITE_MEM, JT_END_DOWNLOAD});
}

I64 ReadTargetMemoryToBuffer(U64 address, U32 size, U8* buffer, bool caller) {
  if (!CheckSize(size)) return -1;
  const I64 result =
      CmdTable_ExecuteFromScript(ZAPI_CMD_TARGET_READ_MEMORY, HexText(address), HexText(size), Flag(caller));
  if (WaitForJobs(result, {JT_READ_MEM}) < 0) return -1;
  // This has to follow the wait, as the bytes belong to the finished read. TargetReadMemoryGen
  // passes a null buffer, for which nothing is copied; the value returned is the command's own
  // result, not a count from this copy.
  CopyData(ZAPI_CMD_TARGET_READ_MEMORY, buffer, size);
  return result;
}

I64 TargetFillMemory(U64 address, U32 size, U8 value) {
  // The access check comes first, so a bad size is logged only when memory access is granted.
  if (!CheckTargetMemoryAccess() || !CheckSize(size)) return -1;
  const I64 result = CmdTable_ExecuteFromScript(ZAPI_CMD_TARGET_FILL_MEMORY, AddressText(address),
                                                HexText(size), HexText(value));
  return WaitForJobs(result, {JT_WRITE_MEM, JT_END_DOWNLOAD});
}

// Width and pattern are passed on as given; no check here ties the width to the size.
I64 TargetFillMemoryEx(U64 address, U32 size, U8 width, U64 pattern) {
  if (!CheckTargetMemoryAccess() || !CheckSize(size)) return -1;
  const I64 result = CmdTable_ExecuteFromScript(ZAPI_CMD_TARGET_FILL_MEMORY_EX, AddressText(address),
                                                HexText(size), HexText(width), HexText(pattern));
  return WaitForJobs(result, {JT_WRITE_MEM, JT_END_DOWNLOAD});
}

I64 TargetSaveMemory(const char* path, U64 address, U32 size) {
  const QString pathText = Utf8Text(path);
  if (!CheckTargetMemoryAccess() || !CheckSize(size)) return -1;
  I64 result =
      CmdTable_ExecuteFromScript(ZAPI_CMD_TARGET_SAVE_MEMORY, pathText, AddressText(address), HexText(size));
  if (result < 0) return result;
  // The result is kept rather than returned at once, so that the event pass below runs even when
  // the read job failed.
  result = WaitForJobs(result, {JT_READ_MEM});
  // The file is written when the read's completion is handled.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
  return result;
}

// ---- registers --------------------------------------------------------------------------------------------

I64 TargetSetReg(const char* registerName, U64 value, bool caller) {
  // One register name can lead to any of three kinds of write, so all three are waited for; a kind
  // that was not queued ends its wait at once.
  const I64 result = CmdTable_ExecuteFromScript(ZAPI_CMD_TARGET_SET_REG, Latin1Text(registerName),
                                                HexText(value), Flag(caller));
  return WaitForJobs(result, {JT_WRITE_REGS, JT_WRITE_MEM, JT_WRITE_SYS_REG});
}

I64 TargetGetReg(const char* registerName, bool caller) {
  // The executed result is the stored value, or -1 when the command did not run; the stored value alone
  // would be the one of an earlier call when the command is not available.
  return CmdTable_ExecuteFromScript(ZAPI_CMD_TARGET_GET_REG, Latin1Text(registerName), Flag(caller));
}

// ---- system variables and small commands ------------------------------------------------------------------

I64 EditSysVar(I32 id, I64 value) {
  if (id < 0 || id >= kSysVarCount) return -1;
  const ZAPI_HOOKS& hooks = GetHooks();
  // Without a kind hook the variable is treated as 32-bit.
  const I32 kind = hooks.GetSysVarKind ? hooks.GetSysVarKind(id) : SYS_VAR_KIND_U32;
  if (kind == SYS_VAR_KIND_STRING) {
    // A string variable keeps its value when the argument is no script string, and the command does not
    // run: it would only report the unchanged value as set.
    const char* text = StringAt(value);
    if (!CheckStringArg(text, "ZAPI::EditSysVar")) return -1;
    if (hooks.ParseSysVarValue) hooks.ParseSysVarValue(id, text);
  } else if (hooks.SetSysVarValue) {
    // A 32-bit variable gets the low half, zero-extended: -1 is stored as 4294967295 and
    // 0x100000005 as 5. A 64-bit one gets the value unchanged.
    hooks.SetSysVarValue(id, kind == SYS_VAR_KIND_U64 ? value : I64(U32(value)));
  }
  // The text is made after the store step, so a format hook that reads the variable back finds the
  // new value.
  const QString valueText =
      hooks.FormatSysVarValue ? hooks.FormatSysVarValue(id, value) : QString::number(value);
  const I64 result = CmdTable_ExecuteFromScript(ZAPI_CMD_EDIT_SYSVAR, Script_GetSysVarName(id), valueText);
  return WaitAfterCommand(result, JT_SET_CONFIG_PARAM, true);
}

I64 EditRefreshRate(const char* symbol, I32 frequencyHz) {
  return CmdTable_ExecuteFromScript(ZAPI_CMD_EDIT_REFRESH_RATE, Latin1Text(symbol), SignedText(frequencyHz));
}

I64 EditMemZone(const char* symbol, const char* zone) {
  return CmdTable_ExecuteFromScript(ZAPI_CMD_EDIT_MEM_ZONE, Latin1Text(symbol), Latin1Text(zone));
}

I64 ProjectSetJTAGConfig(I32 drPre, I32 irLen) {
  const I64 result =
      CmdTable_ExecuteFromScript(ZAPI_CMD_PROJECT_SET_JTAG_CONFIG, SignedText(drPre), SignedText(irLen));
  return WaitAfterCommand(result, JT_SET_CONFIG_PARAM, false);
}

// ---- data breakpoints -------------------------------------------------------------------------------------

namespace {

// The breakpoint window queues the jobs; the script goes on once it has them all back, whatever the wait
// gave: the command itself succeeded.
I64 AfterBreakpointCommand(I64 result) {
  // A negative result skips the wait, as a refused command gives the window nothing to finish.
  if (result >= 0) _WaitForBpWinUpdateComplete();
  return result;
}

}  // namespace

I64 BreakOnSymbol(int commandId, const char* symbol, U8 accessType, U8 accessWidth, U32 matchValue,
                  U32 valueMask) {
  // The accepted commands share one argument list; another id would receive arguments laid out for
  // a different command. Editing is not accepted here and goes through BreakEditOnSymbol.
  if (!IsOneOf(commandId, {ZAPI_CMD_BREAK_SET_ON_SYMBOL, ZAPI_CMD_BREAK_CLEAR_ON_SYMBOL,
                           ZAPI_CMD_BREAK_ENABLE_ON_SYMBOL, ZAPI_CMD_BREAK_DISABLE_ON_SYMBOL}))
    return -1;
  return AfterBreakpointCommand(
      CmdTable_ExecuteFromScript(commandId, Latin1Text(symbol), AccessTypeName(accessType),
                                 AccessWidthName(accessWidth), HexText(matchValue), AddressText(valueMask)));
}

I64 BreakOnData(int commandId, U64 address, U64 addressMask, U8 accessType, U8 accessWidth, U32 matchValue,
                U32 valueMask) {
  if (!IsOneOf(commandId,
               {ZAPI_CMD_BREAK_SET_ON_DATA, ZAPI_CMD_BREAK_CLEAR_ON_DATA, ZAPI_CMD_BREAK_ENABLE_ON_DATA,
                ZAPI_CMD_BREAK_DISABLE_ON_DATA, ZAPI_CMD_BREAK_EDIT_ON_DATA}))
    return -1;
  // The value mask is formatted with Hex8Text here, but with AddressText in BreakOnSymbol; keep
  // that difference if the calls are ever merged.
  return AfterBreakpointCommand(CmdTable_ExecuteFromScript(
      commandId, AddressText(address), AddressText(addressMask), AccessTypeName(accessType),
      AccessWidthName(accessWidth), HexText(matchValue), Hex8Text(valueMask)));
}

I64 BreakEditOnData(U64 address, U64 addressMask, U8 accessType, U8 accessWidth, U32 matchValue,
                    U32 valueMask) {
  // The edit id is in BreakOnData's list, so this call shares its formatting and its wait.
  return BreakOnData(ZAPI_CMD_BREAK_EDIT_ON_DATA, address, addressMask, accessType, accessWidth, matchValue,
                     valueMask);
}

I64 BreakEditOnSymbol(const char* symbol, U8 accessType, U8 accessWidth, U32 matchValue, U32 valueMask) {
  return AfterBreakpointCommand(CmdTable_ExecuteFromScript(
      ZAPI_CMD_BREAK_EDIT_ON_SYMBOL, Latin1Text(symbol), AccessTypeName(accessType),
      AccessWidthName(accessWidth), HexText(matchValue), Hex8Text(valueMask)));
}

}  // namespace ZAPI
