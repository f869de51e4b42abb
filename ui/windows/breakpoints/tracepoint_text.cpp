/*
 * Converts tracepoint records to and from text, for display and for the user file. SetLocation is
 * the one place where a location text becomes an address or a source line, both for a typed
 * location and for a user-file line. Reading a line starts from TP_Empty and applies each known
 * key in turn; writing compares against the same empty record, so the two sides must keep the same
 * defaults.
 */
#include "ui/windows/breakpoints/tracepoint_text.h"

#include <QStringList>

#include <cstring>

#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/log.h"
#include "script/script_const.h"
#include "target/breakpoint.h"
#include "ui/windows/breakpoints/watchpoint.h"

namespace {

// Indexed by TP_USERFILE_KEYS: the loops below pass the array index on as the key, so both must
// keep the same order.
const char* const kKeys[TP_KEY_COUNT] = {"Tracepoint", "Type", "State"};

// Only the low byte is judged: with max 2, 0x101 reads as 1 and 3 is refused. On failure *out is
// untouched, so the callers store their own fallback.
bool ReadLow8(const QString& text, U32 max, U8* out) {
  const U32 low = static_cast<U32>(ScriptConst_GetValue(text)) & 0xFF;
  if (low > max) return false;
  *out = static_cast<U8>(low);
  return true;
}

// The location part: a 32-bit hexadecimal number is an address, anything else a source location.
void SetLocation(TP* tp, const QString& text) {
  bool ok = false;
  // Base 16 also takes a "0x" prefix, and a bare word of hex digits counts as a number: "add"
  // becomes address 0xADD. "main.c:20" fails to parse and goes to the source branch, as does a
  // number above 32 bits.
  const U32 address = text.toUInt(&ok, 16);
  if (ok) {
    tp->Address = address;
    // Zero file and line make TP_GetSrcLoc refuse the record, so a source line set earlier cannot
    // hide the new address.
    tp->SrcFile = 0;
    tp->SrcLine = 0;
  } else {
    const CSrcLoc loc = CSrcLoc::FromText(text, true);
    tp->SrcFile = loc.FileNo;
    tp->SrcLine = loc.Line;
    tp->Address = ELFW_GetSrcLocAddr(loc);
  }
  tp->SrcColumn = 0;
}

}  // namespace

QString Breakpoints_FunctionAtLocation(const CSrcLoc& loc) {
  const U64 first = ELFW_GetSrcLocAddr(loc);
  if (first == ~0ull) return QString();
  const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(first, false);
  // The function must start exactly at the line's first address; a line further inside gives an
  // empty text, and TP_GetLocationText then shows the source location.
  if (function == 0 || ELFW_GetSymbolAddr(function) != first) return QString();
  return ELFW_GetSymbolDisplayName(function);
}

QString TP_OperationText(int operation) {
  return operation == TP_OP_START_TRACE  ? QStringLiteral("Start")
         : operation == TP_OP_STOP_TRACE ? QStringLiteral("Stop")
                                         : QString();
}

QString TP_OperationName(int operation) {
  return operation == TP_OP_START_TRACE  ? QStringLiteral("TP_OP_START_TRACE")
         : operation == TP_OP_STOP_TRACE ? QStringLiteral("TP_OP_STOP_TRACE")
                                         : QString();
}

TP TP_Empty() {
  TP tp;
  memset(&tp, 0, sizeof tp);
  tp.Address = ~0ull;
  return tp;
}

TP TP_FromLocationText(U8 operation, const QString& text) {
  TP tp;
  memset(&tp, 0, sizeof tp);
  SetLocation(&tp, text);
  tp.Operation = operation;
  return tp;
}

bool TP_GetSrcLoc(const TP& tp, CSrcLoc* loc) {
  if (tp.SrcLine == 0 || tp.SrcFile == 0 || tp.SrcFile == 0xFFFFFFFFu) return false;
  loc->FileNo = tp.SrcFile;
  loc->Line = tp.SrcLine;
  loc->Column = tp.SrcColumn;
  loc->Status = 0;
  return true;
}

bool TP_HasLocation(const TP& tp) {
  CSrcLoc loc;
  // Either half is enough: a source line that resolved to no code has an all-ones address but
  // still counts as a location.
  return tp.Address != ~0ull || TP_GetSrcLoc(tp, &loc);
}

QString TP_GetLocationText(const TP& tp) {
  CSrcLoc loc;
  if (!TP_GetSrcLoc(tp, &loc)) return Breakpoints_DisplayHex(tp.Address);
  const QString function = Breakpoints_FunctionAtLocation(loc);
  return function.isEmpty() ? loc.ToDisplayString() : function;
}

QString TP_GetLocationPathText(const TP& tp) {
  CSrcLoc loc;
  return TP_GetSrcLoc(tp, &loc) ? loc.ToPathString() : Breakpoints_PathHex(tp.Address);
}

QString TP_GetUserFileFieldText(const TP& tp, int key) {
  switch (key) {
    case TP_KEY_TRACEPOINT:
      return Breakpoints_UserFileValue(TP_GetLocationPathText(tp));
    case TP_KEY_TYPE:
      return TP_OperationText(tp.Operation);
    case TP_KEY_STATE:
      return Breakpoint_StateDisplayText(tp.State);
    default:
      return QString();
  }
}

void TP_SetUserFileField(TP* tp, int key, const QString& value) {
  switch (key) {
    case TP_KEY_TRACEPOINT:
      SetLocation(tp, value);
      break;
    case TP_KEY_TYPE:
      // A refused operation becomes start, with a warning, so one bad value does not discard the
      // rest of the line.
      if (!ReadLow8(value, TP_OP_STOP_TRACE, &tp->Operation)) {
        tp->Operation = TP_OP_START_TRACE;
        Log_Warning(QStringLiteral("configuration error. not a valid tracepoint operation ") + value);
      }
      break;
    case TP_KEY_STATE:
      if (!ReadLow8(value, 6, &tp->State)) {
        tp->State = BP_STATE_OFF;
        Log_Warning(QStringLiteral("configuration error. not a valid breakpoint state ") + value);
      }
      break;
    default:
      break;
  }
}

TP TP_FromUserFileLine(const QString& line) {
  TP tp = TP_Empty();
  for (const auto& [key, value] : Breakpoints_SplitUserFileLine(line)) {
    // Unknown keys match nothing and are skipped; when a key is repeated, the last value wins.
    for (int i = 0; i < TP_KEY_COUNT; ++i)
      if (key == QLatin1String(kKeys[i])) TP_SetUserFileField(&tp, i, value);
  }
  return tp;
}

QString TP_ToUserFileLine(const TP& tp) {
  const TP empty = TP_Empty();
  QStringList pairs;
  for (int i = 0; i < TP_KEY_COUNT; ++i) {
    const QString text = TP_GetUserFileFieldText(tp, i);
    // A field whose text equals the empty record's is left out, since TP_FromUserFileLine starts
    // from that record and restores it anyway.
    if (!text.isEmpty() && text != TP_GetUserFileFieldText(empty, i))
      pairs << QLatin1String(kKeys[i]) + QLatin1Char('=') + text;
  }
  return pairs.join(QStringLiteral(", "));
}
