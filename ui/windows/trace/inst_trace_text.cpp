/*
 * Turns the model and the trace store into the characters of the trace window. GetItemText is the
 * entry for whole items: a header item goes through GetHeaderText, a row gets its address from
 * GetInstAddr, then an optional marker gap, timestamp and disassembly with source text. Two index
 * scales run through it: a window instruction index counts the current PC as 0, a store index is
 * one less. Nothing is kept between calls, but disassembling fills the shared disassembly cache,
 * which GetSourceColumn reads to line up source texts.
 */
#include "ui/windows/trace/inst_trace_text.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/core.h"
#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/format.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"

namespace {

// Its 9 characters also set the least column width once a time reference exists, see
// CalcTimestampColumnWidth.
const QString kRefText = QStringLiteral("** REF **");

QString HalfSpacesToBlanks(QString text) {
  if (Util_DecGroupSeparator == UTIL_HALF_SPACE) text.replace(QChar(UTIL_HALF_SPACE), QLatin1Char(' '));
  return text;
}

// The clock the store's time conversion uses.
double CoreClockHz() {
  const I64 clock = App_GetSysVarValue(VAR_TRACE_CORE_CLOCK, 100000000);
  return clock <= 0 ? 1.0 : static_cast<double>(clock);
}

// Converting a double outside the 64-bit range is undefined in C++, so both ends saturate. The
// first test is true just for NaN, which becomes 0.
I64 TruncToI64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2233720368547758e18) return INT64_MAX;
  if (v <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<I64>(v);
}

// The sign is not counted: 0 gives 1 and -1000 gives 4. Adding 1 before the negation keeps
// INT64_MIN from overflowing.
I32 DecimalDigits(I64 v) {
  U64 m = v < 0 ? static_cast<U64>(-(v + 1)) + 1 : static_cast<U64>(v);
  I32 n = 1;
  while (m >= 10) {
    m /= 10;
    ++n;
  }
  return n;
}

bool ShowEncodings() { return App_GetSysVarValue(PREF_SHOW_ENCODINGS_ITRACE, 0) != 0; }

// The whole function is tried first, so that later rows in it find their text cached; the single
// instruction is the fallback when that did not cover the address.
void EnsureDisassembled(U64 address) {
  if (Core::IsDisasmCached(address)) return;
  Core::DisassembleFunctionAt(address);
  if (!Core::IsDisasmCached(address)) Core::DisassembleInst(address);
}

}  // namespace

I32 CInstTraceText::GetTimestampFormat() {
  return static_cast<I32>(App_GetSysVarValue(PREF_TIMESTAMP_FORMAT, TIMESTAMP_FORMAT_OFF));
}

U64 CInstTraceText::GetInstAddr(I64 inst, U64 currentPC) {
  if (inst < 0) return ~0ull;
  if (inst == 0) return currentPC;
  // The last valid index equals the store length: with 100 entries, index 100 reads entry 99 and
  // 101 gives all ones.
  if (static_cast<U64>(inst - 1) >= ITrace_GetLength()) return ~0ull;
  return ChunkArray_GetU64(&ITraceEntries, inst - 1);
}

// Ordinals need no timing: with 100 entries, store index 0 is 100 and index 99 is 1. They report
// inexact for every entry, which GetTimestampText passes on as dimmed. The other formats start
// from the store's picoseconds.
I64 CInstTraceText::GetTimestampValue(I64 storeIndex, bool relative, bool* inexact, I32 format) {
  if (format == TIMESTAMP_FORMAT_INST_CNT) {
    if (inexact) *inexact = true;
    return static_cast<I64>(ITrace_GetLength()) - storeIndex;
  }
  U8 estimated = 0;
  I64 t = ITrace_PosToTimePs(&estimated, static_cast<double>(storeIndex));
  if (inexact) *inexact = estimated != 0;
  if (relative) {
    const int ref = ITrace_FindTimeRef(t);
    // A negative result means no reference applies, and the time stays absolute.
    if (ref >= 0) t -= static_cast<I64>(ITraceTimeRefs.pItems[ref]);
  }
  // Multiplying the clock into picoseconds first overflows 64 bits after about 92 ms at 100 MHz: the
  // product is taken in double, as the trace timing does.
  if (format == TIMESTAMP_FORMAT_CYCLES) return TruncToI64(CoreClockHz() * static_cast<double>(t) / 1e12);
  // Picoseconds to nanoseconds, truncated towards zero: 1999 gives 1 and -1999 gives -1.
  return t / 1000;
}

QString CInstTraceText::FormatTimestamp(I64 value, bool grouping, I32 format) {
  QString text;
  switch (format) {
    case TIMESTAMP_FORMAT_INST_CNT:
    case TIMESTAMP_FORMAT_CYCLES:
      text = Util_FormatInt64Grouped(value, grouping, true);
      break;
    case TIMESTAMP_FORMAT_TIME: {
      // The time formatter takes an unsigned value, so the sign is split off and put back in
      // front; INT64_MIN survives this too.
      const U64 magnitude = value < 0 ? static_cast<U64>(-(value + 1)) + 1 : static_cast<U64>(value);
      text = QString::fromUtf8(Util_FormatTime(magnitude, false, true, grouping));
      if (value < 0) text.prepend(QLatin1Char('-'));
      break;
    }
    default:
      return QString();
  }
  return HalfSpacesToBlanks(text);
}

QString CInstTraceText::GetTimestampText(I64 storeIndex, bool grouping, bool* dimmed, I32 format) {
  if (dimmed) *dimmed = false;
  // With timestamps off the one-character column stays empty, the current-PC row included.
  if (format == TIMESTAMP_FORMAT_OFF && ITraceTimeRefs.Count == 0) return QString();
  // This stands before the time lookups because the current-PC row has store index -1, which is no
  // entry. With timestamps off but references set, this text and the reference mark still show,
  // while other rows come out empty through FormatTimestamp.
  if (storeIndex < 0) return QStringLiteral("PC");
  if (ITraceTimeRefs.Count > 0) {
    const I64 t = ITrace_PosToTimePs(nullptr, static_cast<double>(storeIndex));
    const int ref = ITrace_FindTimeRef(t);
    if (ref >= 0 && static_cast<I64>(ITraceTimeRefs.pItems[ref]) == t) return kRefText;
  }
  bool inexact = false;
  const QString text =
      FormatTimestamp(GetTimestampValue(storeIndex, true, &inexact, format), grouping, format);
  if (dimmed) *dimmed = inexact;
  return text;
}

// Measures the two end rows instead of formatting each one. A seven-digit count with an ordinary
// separator takes 7 + 1 + 4, then 1 more on return: 13 characters. Half spaces are narrower and
// add an eighth instead of a quarter.
I32 CInstTraceText::CalcTimestampColumnWidth(I64 a, I64 b, I32 format) {
  I32 w = 0;
  if (format == TIMESTAMP_FORMAT_INST_CNT || format == TIMESTAMP_FORMAT_CYCLES ||
      format == TIMESTAMP_FORMAT_TIME) {
    // Window index 0 is the current PC and has no timestamp, so the range starts at store index 0
    // at the earliest.
    const I64 ta = GetTimestampValue(std::max<I64>(a, 1) - 1, true, nullptr, format);
    const I64 tb = GetTimestampValue(b - 1, true, nullptr, format);
    if (format == TIMESTAMP_FORMAT_TIME) {
      const auto magnitude = [](I64 v) {
        return v < 0 ? static_cast<U64>(-(v + 1)) + 1 : static_cast<U64>(v);
      };
      w = std::max(Util_TimeTextWidth(magnitude(ta)), Util_TimeTextWidth(magnitude(tb))) + 2;
    } else {
      w = std::max(DecimalDigits(ta), DecimalDigits(tb));
      if (Util_DecGroupSeparator != 0) w += Util_DecGroupSeparator == UTIL_HALF_SPACE ? w / 8 : w / 4;
      w += 4;
    }
    if (ta < 0) w += 1;
  }
  // Makes room for the reference mark: 9 + 1 here and 1 on return give 11.
  if (ITraceTimeRefs.Count > 0 && w <= 10) w = static_cast<I32>(kRefText.size()) + 1;
  return w + 1;
}

QString CInstTraceText::GetInstText(U64 address) {
  I32 column = 0;
  return GetInstText(address, &column);
}

// The address is disassembled before its line text is fetched. Text shorter than the source column
// is padded; longer text is not cut, the source then follows directly, and sourceColumn reports
// where it really starts.
QString CInstTraceText::GetInstText(U64 address, I32* sourceColumn) {
  QString text;
  if (address < kTraceInvalidAddr) {
    EnsureDisassembled(address);
    text = CDisassemblyWindow::GetInstLineText(address, ShowEncodings(), 0);
  } else {
    text = GetUnknownAddrText();
  }
  const QString source = GetSourceText(address);
  *sourceColumn = static_cast<I32>(text.size());
  if (!source.isEmpty()) {
    const I32 column = GetSourceColumn(address);
    if (text.size() < column) text = text.leftJustified(column);
    *sourceColumn = static_cast<I32>(text.size());
    text += source;
  }
  return text;
}

QString CInstTraceText::GetUnknownAddrText() {
  QString text = QStringLiteral("????????");
  if (Util_IsHexGroupingEnabled() && Util_HexGroupSeparator != 0)
    text.insert(4, QChar(Util_HexGroupSeparator));
  return text;
}

// Only an address that starts a source line gets text, so a line spanning several instructions is
// not repeated on each. The text of the file comes first; if it is missing or blank, the symbol at
// the address and then the enclosing function supply a name.
QString CInstTraceText::GetSourceText(U64 address) {
  if (address >= kTraceInvalidAddr || !ELFW_IsLineStartAddr(address)) return QString();
  QString text;
  const CSrcLoc loc = ELFW_GetSrcLocAt(address);
  if (loc.Line != 0 && loc.FileNo >= 1 && loc.FileNo <= 0xFFFFFFFEu && ELFW_SrcFileExists(loc.FileNo))
    text = CSourceWindow::GetFileTextLine(loc).trimmed();
  if (text.isEmpty()) {
    const ELF_SYM_HANDLE symbol = ELFW_GetElfSymbolAt(address);
    if (symbol) text = ELFW_GetSymbolDisplayName(symbol);
  }
  if (text.isEmpty()) {
    const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(address, false);
    if (function) text = ELFW_GetSymbolDisplayName(function);
  }
  return text;
}

// The column follows the longest disassembly among all instructions of the source lines at this
// address, so rows of one line share a column. That means disassembling all of them, which can
// cost time on first use.
I32 CInstTraceText::GetSourceColumn(U64 address) {
  if (address == ~0ull) return 0;
  QList<U64> addrs;
  QSet<U64> seen;
  for (const CSrcLoc& loc : ELFW_GetSrcLocsAt(address))
    for (U64 a : ELFW_GetSrcLocInstAddrs(loc))
      if (!seen.contains(a)) {
        seen.insert(a);
        addrs.append(a);
      }
  if (addrs.isEmpty()) addrs.append(address);
  qsizetype longest = 0;
  for (U64 a : addrs) {
    EnsureDisassembled(a);
    longest = std::max(longest, Core::GetCachedDisasmText(a).size());
  }
  I32 column = static_cast<I32>(2 * Core::GetAddrSizeAt(address));
  if (ShowEncodings()) column += static_cast<I32>(2 * Core::GetStaticInfo().MaxInstLen + 4);
  // Rounding down to tens keeps the column steady while lengths vary slightly. A longest text of
  // 27 and an address size of 4 give 8 + 20 + 14 = 42; since rounding loses at most 9, at least 5
  // characters stay free.
  return column + static_cast<I32>(longest / 10 * 10) + 14;
}

QString CInstTraceText::GetFuncBlockName(const CInstTraceModel& model, I64 funcBlock) {
  const FUNC_BLOCK* f = model.GetFuncBlockAt(funcBlock);
  const QString name = f && f->Function ? ELFW_GetSymbolDisplayName(f->Function) : QString();
  return name.isEmpty() ? QStringLiteral("<unknown>") : name;
}

QString CInstTraceText::GetHeaderRightText(const CInstTraceModel& model, I64 funcBlock, I32 format) {
  const I64 count = model.GetFuncBlockInstCount(funcBlock);
  const QString countText = Util_FormatInt64Grouped(count, true, true);
  if (format != TIMESTAMP_FORMAT_CYCLES && format != TIMESTAMP_FORMAT_TIME)
    return countText + QLatin1Char(' ');
  const I64 first = model.GetFuncBlockFirstInst(funcBlock);
  // The span runs from the block's oldest entry to the entry that followed the block, so the last
  // instruction's time is included. With first 5 and count 3 the block is store entries 4 to 6,
  // and the times of 3 and 6 are compared. Both are absolute, as two different references would
  // spoil the difference.
  const I64 newer = GetTimestampValue(first - 2, false, nullptr, format);
  const I64 oldest = GetTimestampValue(first + count - 2, false, nullptr, format);
  const I64 duration = newer >= oldest ? newer - oldest : oldest - newer;
  const QString unit = format == TIMESTAMP_FORMAT_CYCLES ? QStringLiteral(" cycles") : QStringLiteral(" ns");
  return Util_FormatInt64Grouped(duration, true, true) + unit + QStringLiteral(" (") + countText +
         QStringLiteral(") ");
}

QString CInstTraceText::GetHeaderText(const CInstTraceModel& model, I64 funcBlock, I32 format) {
  return GetFuncBlockName(model, funcBlock) + QLatin1Char(' ') + GetHeaderRightText(model, funcBlock, format);
}

// How a run was started is told by how it ended, so the resume half comes from the newer block:
// kind 2 here and kind 6 there read "CPU halt at breakpoint, Single stepping". Without a newer
// block it is "Resuming".
QString CInstTraceText::GetBlockStatusText(const CInstTraceModel& model, I64 block) {
  const auto halt = [](I32 kind) -> const char* {
    switch (kind) {
      case 1:
        return "CPU reset";
      case 2:
      case 3:
        return "CPU halt at breakpoint";
      case 4:
        return "RunTo complete";
      case 5:
        return "CPU halt at semihosting trap";
      case 6:
        return "Single step complete";
      case 7:
        return "Step into complete";
      case 8:
        return "Step over complete";
      case 9:
        return "Step out complete";
      default:
        return "CPU halt";
    }
  };
  const auto resume = [](I32 kind) -> const char* {
    switch (kind) {
      case 4:
        return "Running To";
      case 6:
        return "Single stepping";
      case 7:
        return "Stepping into";
      case 8:
        return "Stepping over";
      case 9:
        return "Stepping out";
      default:
        return "Resuming";
    }
  };
  const TRACE_BLOCK* b = model.GetBlock(block);
  const TRACE_BLOCK* newer = model.GetBlock(block - 1);
  return QString::fromLatin1(halt(b ? b->Kind : 0)) + QStringLiteral(", ") +
         QString::fromLatin1(resume(newer ? newer->Kind : 0));
}

bool CInstTraceText::HasCodeMarker(U64 address) {
  if (address >= kTraceInvalidAddr) return false;
  // Asking Exists first keeps a mere query from creating the breakpoint window.
  if (CBreakpointWindow::Exists()) {
    const BP_STATES state = CBreakpointWindow::GetInstance()->GetAddressBreakpoint(address).State;
    if (state == BP_STATE_ON || state == BP_STATE_DISABLED) return true;
  }
  const TP tp = CDevice::GetInstance()->TpListGetByAddr(address);
  return tp.Address != ~0ull && (tp.State == 1 || tp.State == 2);
}

QString CInstTraceText::GetItemText(const CInstTraceModel& model, const TRIPLE& item, U64 currentPC,
                                    I32 timestampWidth, I32 format) {
  if (item.IsNone()) return QString();
  if (item.Row == -1) return QStringLiteral("  ") + GetHeaderText(model, item.FuncBlock, format);
  const I64 inst = model.GetFuncBlockFirstInst(item.FuncBlock) + item.Row;
  const U64 address = GetInstAddr(inst, currentPC);
  QString text;
  // Two blanks stand for the marker, so character columns count them as well; selection columns
  // index this very string.
  if (HasCodeMarker(address)) text = QStringLiteral("  ");
  if (timestampWidth > 0) {
    text += GetTimestampText(inst - 1, true, nullptr, format);
    if (text.size() < timestampWidth) text = text.leftJustified(timestampWidth);
  }
  return text + GetInstText(address);
}
