// The texts of the instruction trace window: row and header texts (what copy, find and export work on),
// timestamps by the timestamp-format preference, source texts and their columns, and the status band
// texts. They read the model, the trace store and its timing; no widget is involved. GUI thread only.
#pragma once

#include <QString>

#include "foundation/types.h"
#include "ui/windows/trace/inst_trace_model.h"

// The values of the timestamp-format preference.
enum TIMESTAMP_FORMATS : I32 {
  TIMESTAMP_FORMAT_OFF = 0,
  TIMESTAMP_FORMAT_INST_CNT = 1,
  TIMESTAMP_FORMAT_CYCLES = 2,
  TIMESTAMP_FORMAT_TIME = 3,
};

// Addresses from here up are no instruction: the current-PC row without a valid PC, rows past the trace.
constexpr U64 kTraceInvalidAddr = 0xFFFFFFF0ull;

class CInstTraceText {
 public:
  static I32 GetTimestampFormat();

  // Address of a window instruction: index 0 is the current PC, index i the store entry i - 1; all ones
  // below 0 and past the trace.
  static U64 GetInstAddr(I64 inst, U64 currentPC);

  // The value of store index i (window instruction - 1) in the format: instruction ordinal from the
  // oldest entry, cycles or nanoseconds since the time reference. inexact (may be null) is set when the
  // value is interpolated.
  static I64 GetTimestampValue(I64 storeIndex, bool relative, bool* inexact, I32 format);
  static QString FormatTimestamp(I64 value, bool grouping, I32 format);
  // "PC" for the current-PC row, "** REF **" on a time reference, else the formatted relative value.
  static QString GetTimestampText(I64 storeIndex, bool grouping, bool* dimmed, I32 format);
  // Characters of the timestamp column for window instructions a to b (at least 1).
  static I32 CalcTimestampColumnWidth(I64 a, I64 b, I32 format);

  // Address, optional encoding and disassembly, then the source text at its column.
  static QString GetInstText(U64 address);
  // The same, with the column its source text starts at, or its length when it has none.
  static QString GetInstText(U64 address, I32* sourceColumn);
  // "????????", with the hexadecimal block separator after the fourth character when one is set.
  static QString GetUnknownAddrText();
  static QString GetSourceText(U64 address);
  static I32 GetSourceColumn(U64 address);

  // The function's display name or "<unknown>".
  static QString GetFuncBlockName(const CInstTraceModel& model, I64 funcBlock);
  // The right-hand text of a header: count (instruction-count format) or duration, unit and count.
  static QString GetHeaderRightText(const CInstTraceModel& model, I64 funcBlock, I32 format);
  static QString GetHeaderText(const CInstTraceModel& model, I64 funcBlock, I32 format);
  // "<halt text of block b>, <resume text of block b - 1>".
  static QString GetBlockStatusText(const CInstTraceModel& model, I64 block);
  // Whether a breakpoint (on or disabled) or a tracepoint (state 1 or 2) marks the address.
  static bool HasCodeMarker(U64 address);

  // The plain text of one item; timestampWidth is the timestamp column width in characters (0: none).
  static QString GetItemText(const CInstTraceModel& model, const TRIPLE& item, U64 currentPC,
                             I32 timestampWidth, I32 format);
};
