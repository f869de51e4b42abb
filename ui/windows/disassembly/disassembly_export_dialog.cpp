#include "ui/windows/disassembly/disassembly_export_dialog.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QPair>

#include "core/core.h"
#include "debuginfo/elf.h"
#include "foundation/data_file.h"
#include "foundation/file.h"
#include "foundation/path.h"
#include "ui/windows/disassembly/dasm.h"

namespace {

// A program's version as the assembler-source header states it.
constexpr I32 kWriterVersion = 10000;
// The largest range one CSV export walks: the whole table is built in memory first.
constexpr U64 kMaxCsvRange = 64ull << 20;

bool ParseHex(QString text, U64* value) {
  text = text.trimmed();
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
  if (text.isEmpty()) return false;
  bool ok = false;
  *value = text.toULongLong(&ok, 16);
  return ok;
}

// Two hexadecimal numbers joined by the separator.
bool ParsePair(const QString& entity, QChar separator, U64* first, U64* second) {
  const int at = entity.indexOf(separator);
  return at > 0 && ParseHex(entity.left(at), first) && ParseHex(entity.mid(at + 1), second);
}

// The lowest and highest end of the program's loaded segments.
bool ProgramRange(U64* start, U64* end) {
  *start = ~0ull;
  *end = 0;
  for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i) {
    const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
    if (!s || s->FileSize == 0) continue;
    *start = std::min(*start, s->VirtAddr);
    *end = std::max(*end, s->VirtAddr + s->FileSize);
  }
  return *start < *end;
}

I32 WriteFile(const QString& path, const QByteArray& bytes) {
  const std::unique_ptr<QFileDevice> writer = ZFile::NewWriter(path);
  if (!ZFile::Open(QIODevice::WriteOnly, writer.get())) return -1;
  for (qsizetype done = 0; done < bytes.size();) {
    const U32 n = static_cast<U32>(std::min<qsizetype>(bytes.size() - done, 1 << 20));
    if (ZFile::WriteData(bytes.constData() + done, n, writer.get()) < 0) return -1;
    done += n;
  }
  return ZFile::Close(writer.get()) ? 0 : -1;
}

}  // namespace

CDisassemblyExportDialog::CDisassemblyExportDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DisassemblyExportDialog"));
  setWindowTitle(QStringLiteral("Export Disassembly"));
}

bool CDisassemblyExportDialog::ApplySettings(const DASM_EXPORT_SETTINGS& settings) {
  m_settings = settings;
  m_valid = true;
  const QString entity = settings.Entity.trimmed();
  U64 a = 0, b = 0;
  if (!IsCsvChosen() || entity.isEmpty() ||
      entity.compare(QLatin1String("whole program"), Qt::CaseInsensitive) == 0) {
    m_settings.RangeKind = DASM_EXPORT_WHOLE_PROGRAM;
    m_valid = ProgramRange(&m_settings.RangeStart, &m_settings.RangeEnd) || !IsCsvChosen();
  } else if (ParsePair(entity, QLatin1Char(','), &a, &b)) {
    m_settings.RangeKind = DASM_EXPORT_ADDRESS_RANGE;
    m_settings.RangeStart = a;
    m_settings.RangeEnd = a + b;
    m_valid = b > 0 && m_settings.RangeEnd > a;
  } else if (ParsePair(entity, QLatin1Char('-'), &a, &b)) {
    m_settings.RangeKind = DASM_EXPORT_ADDRESS_RANGE;
    m_settings.RangeStart = a;
    m_settings.RangeEnd = b;
    m_valid = b > a;
  } else {
    m_settings.RangeKind = DASM_EXPORT_FUNCTION;
    const QByteArray name = entity.toUtf8();
    const I32 index = ELF_FindElfSymbolByName(name.constData());
    ELF_FILE* file = Core::GetProgramFile();
    const ELF_SYMBOL* symbol = file && index >= 0 ? ELF_GetElfSymbol(file, static_cast<U32>(index)) : nullptr;
    m_valid = symbol && symbol->st_size > 0;
    if (m_valid) {
      // The symbol's value carries the Thumb bit on Arm; the instructions start at the aligned address.
      const U64 start = symbol->st_value & ~static_cast<U64>(Core::GetInstAlignment() > 1 ? 1 : 0);
      m_settings.RangeStart = start;
      m_settings.RangeEnd = start + symbol->st_size;
    }
  }
  return m_valid;
}

int CDisassemblyExportDialog::ExportAsm() {
  ELF_FILE* file = Core::GetProgramFile();
  if (!file) return -1;
  const CDASM_OPTIONS options{m_settings.Options & (REMOVE_TRAILING_NOPS | DEMANGLED_SYMBOL_NAMES),
                              0x7FFFFFFF, kWriterVersion};
  CDASM* context = nullptr;
  if (CDASM::Create(file, "", &options, &context) != 0) return -1;
  const char* text = nullptr;
  const QByteArray name = Util_FileNameOfPath(m_settings.FilePath).toUtf8();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int result = CDASM::Export(context, name.isEmpty() ? "export.s" : name.constData(), &text);
  if (result >= 0 && text) result = WriteFile(m_settings.FilePath, QByteArray(text));
  QApplication::restoreOverrideCursor();
  CDASM::Destroy(context);
  return result;
}

int CDisassemblyExportDialog::ExportCsv() {
  if (!m_valid || m_settings.RangeEnd <= m_settings.RangeStart) return -1;
  // The whole program is its loaded segments, not the gaps between them.
  QList<QPair<U64, U64>> ranges;
  if (m_settings.RangeKind == DASM_EXPORT_WHOLE_PROGRAM) {
    for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i)
      if (const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i); s && s->FileSize)
        ranges.append({s->VirtAddr, s->VirtAddr + s->FileSize});
  } else {
    ranges.append({m_settings.RangeStart, m_settings.RangeEnd});
  }
  U64 total = 0;
  for (const auto& r : ranges) total += r.second - r.first;
  if (total > kMaxCsvRange) return -1;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QByteArray out("Address,Encoding,Instruction\n");
  const U32 alignment = std::max<U32>(1, Core::GetInstAlignment());
  for (const auto& [first, end] : ranges) {
    for (U64 p = first; p < end;) {
      U32 size = Core::GetInstSize(p);
      char text[512] = {};
      if (size == 0 || Core::GetInstAsmText(p, text, sizeof text) < 0) {
        // Bytes that decode as nothing are skipped a unit at a time.
        p += alignment;
        continue;
      }
      size = static_cast<U32>(std::min<U64>(size, end - p));
      U8 bytes[16] = {};
      const U32 n = std::min<U32>(size, sizeof bytes);
      if (Core::ReadImage(p, n, bytes) != static_cast<int>(n)) {
        p += size;
        continue;
      }
      QByteArray line = "0x" + QByteArray::number(p, 16).rightJustified(8, '0').toUpper() + ",";
      line += QByteArray(reinterpret_cast<const char*>(bytes), n).toHex().toUpper();
      QByteArray instruction = QByteArray(text).simplified();
      instruction.replace('"', "\"\"");
      line += ",\"" + instruction + "\"\n";
      out += line;
      p += size;
    }
  }
  const int result = WriteFile(m_settings.FilePath, out);
  QApplication::restoreOverrideCursor();
  return result;
}
