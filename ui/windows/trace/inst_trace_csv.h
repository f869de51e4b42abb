// The instruction trace as CSV: one line per window instruction, newest first, function block by function
// block, with timestamp, address, encoding, length, mapping type, opcode, operands, label and source text.
// Widget-free: the caller hands in the model, the output device and how to read a source line. GUI thread
// only (the disassembly cache and the symbol store are read).
#pragma once

#include <QIODevice>
#include <QString>
#include <functional>

#include "debuginfo/elfw.h"
#include "foundation/types.h"
#include "ui/windows/trace/inst_trace_model.h"

struct TRACE_CSV_JOB {
  const CInstTraceModel* Model = nullptr;
  U64 CurrentPC = ~0ull;
  I32 TimestampFormat = 0;
  // Rows to write at most; the model's instruction count caps it.
  U64 MaxRows = 0;
  // The disassembly text of an address; empty: the disassembly cache's.
  std::function<QString(U64)> DisasmText;
  // The text of a source line; empty when unknown or the file cannot be found.
  std::function<QString(const CSrcLoc&)> SourceLine;
  // Called with the progress percentage (1 to 100) whenever it changes; may be empty.
  std::function<void(int)> Progress;
};

// "Timestamp[<unit>],Address,...,Source" for the timestamp format, without the line end.
QString ITraceCsv_HeaderLine(I32 timestampFormat);
// Writes the header and the rows; false when a write failed.
bool ITraceCsv_Write(QIODevice* out, const TRACE_CSV_JOB& job);
