#include "ui/windows/trace/inst_trace_csv.h"

#include <QByteArray>
#include <QHash>

#include "core/core.h"
#include "core/dasm_cache.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/conversions.h"
#include "foundation/text_utils.h"
#include "ui/windows/trace/inst_trace_text.h"

namespace {

// Everything of a row that depends only on its address; a trace repeats few addresses many times.
struct ADDR_COLUMNS {
  QString Fixed;  // ",Address,Encoding,Length,Type,Opcode,Operands,"
  ELF_SYM_HANDLE Symbol = 0;
  I8 InFunction = -1;  // looked up for the first rows of function blocks only
  CSrcLoc Loc;
};

ADDR_COLUMNS ReadAddrColumns(U64 address, const std::function<QString(U64)>& disasmText) {
  ADDR_COLUMNS c;
  QString line = QStringLiteral(",");
  if (address >= kTraceInvalidAddr) {
    line += QStringLiteral(",,,,,,");
    c.Fixed = line;
    return c;
  }
  line += Util_FormatHex(address, static_cast<int>(2 * Core::GetAddrSizeAt(address)), false, false, false);
  // The instruction's bytes in address order, as the disassembly view's encoding column shows them.
  const U32 size = Core::GetInstSize(address);
  line += QLatin1Char(',');
  U8 bytes[32] = {};
  if (size <= sizeof bytes && Core::ReadImage(address, size, bytes) >= 0)
    for (U32 i = 0; i < size; ++i) line += QLatin1String(Util_HexDigits(bytes[i], 2, false));
  line += QLatin1Char(',') + QString::number(size);
  line += QLatin1Char(',') + ELFW_GetMappingSymbolAt(address, false);
  QString text;
  if (disasmText) {
    text = disasmText(address);
  } else {
    if (!Core::IsDisasmCached(address)) Core::DisassembleInst(address);
    text = Core::GetCachedDisasmText(address);
  }
  // The cache separates mnemonic and operands by a tab.
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  const QString opcode = Util_FirstWord(text);
  QString operands = text.trimmed().mid(opcode.size()).trimmed();
  operands = Util_QuoteCsvField(operands);
  // The file's consumers expect plain ASCII operands.
  operands.removeIf([](QChar ch) { return ch.unicode() >= 0x80; });
  line += QLatin1Char(',') + Util_QuoteCsvField(opcode) + QLatin1Char(',') + operands + QLatin1Char(',');
  c.Fixed = line;
  const QList<ELF_SYM_HANDLE> symbols = ELFW_FindSymbolsAtAddr(address, false, false, true);
  c.Symbol = symbols.isEmpty() ? 0 : symbols.first();
  c.Loc = ELFW_GetSrcLocAt(address);
  // The primary location can be missing at a function's first address (seen at the entry of a function
  // with a breakpoint); the row of the line programs in force there names the same line.
  ELFW_LINE_ROW row;
  if (!c.Loc.IsValid() && ELFW_GetLineRowAt(address, &row) && row.Loc.IsValid()) c.Loc = row.Loc;
  return c;
}

const char* UnitOf(I32 format) {
  switch (format) {
    case TIMESTAMP_FORMAT_INST_CNT:
      return "#Insts";
    case TIMESTAMP_FORMAT_CYCLES:
      return "Cycles";
    case TIMESTAMP_FORMAT_TIME:
      return "s";
    default:
      return "";
  }
}

// Output is gathered and handed on in blocks of this size.
constexpr qsizetype kWriteBlock = 1 << 16;

// The timestamp cell in the unit the header names: a plain number that a spreadsheet or script reads as one
// (seconds with nanosecond digits, instruction counts and cycles as integers), the current-PC row's being
// the halt's. The window's minute-and-second text and its "PC" label are for the eye only; without a unit
// the column stays empty but for the current-PC row's label.
QString TimestampCell(I64 inst, I32 format) {
  if (format != TIMESTAMP_FORMAT_TIME && format != TIMESTAMP_FORMAT_CYCLES &&
      format != TIMESTAMP_FORMAT_INST_CNT)
    return inst == 0 ? QStringLiteral("PC") : QString();
  const I64 value = CInstTraceText::GetTimestampValue(inst - 1, true, nullptr, format);
  if (format != TIMESTAMP_FORMAT_TIME) return QString::number(value);
  const U64 magnitude = value < 0 ? static_cast<U64>(-(value + 1)) + 1 : static_cast<U64>(value);
  QString text = QString::number(magnitude / 1000000000u) + QLatin1Char('.') +
                 QStringLiteral("%1").arg(magnitude % 1000000000u, 9, 10, QLatin1Char('0'));
  if (value < 0) text.prepend(QLatin1Char('-'));
  return text;
}

}  // namespace

QString ITraceCsv_HeaderLine(I32 timestampFormat) {
  return QStringLiteral("Timestamp[") + QLatin1String(UnitOf(timestampFormat)) +
         QStringLiteral("],Address,Encoding,Length,Type,Opcode,Operands,Label,Source");
}

bool ITraceCsv_Write(QIODevice* out, const TRACE_CSV_JOB& job) {
  if (!out || !job.Model) return false;
  const CInstTraceModel& model = *job.Model;
  const U64 total = std::min<U64>(job.MaxRows, static_cast<U64>(std::max<I64>(model.GetInstCount(), 0)));
  // Rows are gathered as text and encoded a block at a time.
  QString buffer = ITraceCsv_HeaderLine(job.TimestampFormat);
  buffer += QLatin1Char('\n');
  bool ok = true;
  const auto flush = [&](bool always) {
    if (!always && buffer.size() < kWriteBlock) return;
    const QByteArray bytes = buffer.toUtf8();
    if (!bytes.isEmpty() && out->write(bytes) != bytes.size()) ok = false;
    buffer.clear();
  };

  QHash<U64, ADDR_COLUMNS> columns;
  columns.reserve(static_cast<qsizetype>(std::min<U64>(total, 1 << 20)));
  ELF_SYM_HANDLE lastSymbol = 0;
  U32 lastFile = 0, lastLine = 0;
  U64 written = 0;
  int lastProgress = 0;
  bool anyBlock = false;
  const I64 funcBlocks = model.GetFuncBlockCount();
  for (I64 f = 0; f < funcBlocks && written < total && ok; ++f) {
    const I64 rows = model.GetFuncBlockInstCount(f);
    if (rows <= 0) continue;
    if (anyBlock) buffer += QLatin1Char('\n');
    anyBlock = true;
    const I64 first = model.GetFuncBlockFirstInst(f);
    for (I64 r = 0; r < rows && written < total; ++r) {
      const I64 inst = first + r;
      const U64 address = CInstTraceText::GetInstAddr(inst, job.CurrentPC);
      auto it = columns.find(address);
      if (it == columns.end()) it = columns.insert(address, ReadAddrColumns(address, job.DisasmText));
      const ADDR_COLUMNS& c = it.value();

      buffer += TimestampCell(inst, job.TimestampFormat);
      buffer += c.Fixed;

      ELF_SYM_HANDLE symbol = c.Symbol;
      if (r == 0 && symbol != 0) {
        if (c.InFunction < 0) it->InFunction = ELFW_GetFunctionAt(address, true) != 0 ? 1 : 0;
        if (c.InFunction == 0) symbol = 0;
      }
      if (symbol != lastSymbol && symbol != 0)
        buffer += Util_QuoteCsvField(ELFW_GetSymbolDisplayName(symbol));
      lastSymbol = symbol;
      buffer += QLatin1Char(',');

      if (c.Loc.FileNo != lastFile || c.Loc.Line != lastLine) {
        if (c.Loc.IsValid() && job.SourceLine) buffer += Util_QuoteCsvField(job.SourceLine(c.Loc).trimmed());
      }
      lastFile = c.Loc.FileNo;
      lastLine = c.Loc.Line;
      buffer += QLatin1Char('\n');
      ++written;
      flush(false);

      const int progress = static_cast<int>(((written - 1) * 100) / total + 1);
      if (progress != lastProgress) {
        lastProgress = progress;
        if (job.Progress) job.Progress(progress);
      }
    }
  }
  flush(true);
  return ok;
}
