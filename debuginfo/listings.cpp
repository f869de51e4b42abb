// Listings of the program file open in the store: program segments with the memory their sections
// occupy, and the allocated data sections.

#include <QMap>
#include <QMutexLocker>

#include <cstring>
#include <vector>

#include "debuginfo/elfw.h"
#include "debuginfo/symbol_store.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"

namespace {

// Writes two tables to the log, one row per program header and one row per allocated section, each
// splitting sizes into code, read-only, read-write and zero-initialised bytes. Both printers take
// ELFW_Lock, read the current file under it and get a section's class from ClassOf. The class
// value is used as an array index, so the order of these enumerators is also the column order, and
// kNotCounted must be tested before indexing. The segment table adds up its sections before it
// prints, while the section table first measures names to size its columns. Rows reach the log
// through Print.
enum MemClass { kCode = 0, kRoData, kRwData, kZiData, kClassCount, kNotCounted = -1 };

constexpr U32 SHF_WRITE_FLAG = 1;
constexpr U32 SHF_ALLOC_FLAG = 2;
constexpr U32 SHF_EXEC_FLAG = 4;

// The executable flag is tested first, so an executable section counts as code whatever its type.
// Type 1 is SHT_PROGBITS, split by the write flag. Other types, such as a symbol table, give
// kNotCounted.
int ClassOf(const ELF_FILE* file, U32 i) {
  U32 flags = ELF_GetSectionFlags(file, i);
  U32 type = ELF_GetSectionType(file, i);
  if (flags & SHF_EXEC_FLAG) return kCode;
  if (type == 1) return (flags & SHF_WRITE_FLAG) ? kRwData : kRoData;
  // SHT_NOBITS takes no file bytes. It counts as zero-initialised only when its name contains
  // ".bss" anywhere, as ".bss.cache" does; otherwise, or without a name, it goes to read-write
  // data.
  if (type == 8) {
    const char* name = ELF_GetSectionName(file, i);
    return name && std::strstr(name, ".bss") ? kZiData : kRwData;
  }
  return kNotCounted;
}

bool IsAllocated(const ELF_FILE* file, U32 i) { return (ELF_GetSectionFlags(file, i) & SHF_ALLOC_FLAG) != 0; }

struct Widths {
  int d;
  int w;
};

// d is the number of hex digits in an address, w the column width. A 4-byte address gives d = 8
// and w = 9. With an unknown address size (0), defaultTo8 decides between 8 digits and no zero
// padding; w is 9 in both cases.
Widths ColumnWidths(bool defaultTo8) {
  int d = static_cast<int>(ELFW_GetCoreAddrSize() * 2);
  if (d == 0 && defaultTo8) d = 8;
  return Widths{d, d < 9 ? 9 : d};
}

QString Number(U64 v, int w) {
  char out[16];
  Util_FormatGroupedDecimal(v, w, out);
  return QString::fromLatin1(out);
}

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  FORMAT_OUTPUT out = {0, static_cast<I32>(sizeof(line)), line};
  Util_VFormat(&out, format, args);
  va_end(args);
  Log_Info(QString::fromUtf8(line));
}

}  // namespace

// Per program header, the four class sums of the counted sections that belong to it. False when the
// sums cannot be allocated.
static bool ELFW_SumSectionsBySegment(const ELF_FILE* file, U32 headers,
                                      std::vector<U64> (&sums)[kClassCount]) {
  try {
    for (auto& s : sums) s.assign(headers, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  U32 n = ELF_GetSectionCount(file);
  for (U32 i = 0; i < n; ++i) {
    U64 size = ELF_GetSectionSize(file, i);
    if (!IsAllocated(file, i) || size == 0) continue;
    int c = ClassOf(file, i);
    I32 segment = ELF_GetSectionSegment(file, i);
    // The class test must come before the index below, since kNotCounted is -1. Sections outside
    // every segment, or naming one past the header count, are left out of the sums.
    if (c == kNotCounted || segment < 0 || static_cast<U32>(segment) >= headers) continue;
    sums[c][static_cast<size_t>(segment)] += size;
  }
  return true;
}

void ELFW_PrintProgramSegments() {
  QMutexLocker lock(&ELFW_Lock);
  const ELF_FILE* file = ELFW_State().CurrentFile;
  U32 n = ELF_GetProgramHeaderCount(file);
  std::vector<U64> sums[kClassCount];
  // A file without program headers prints nothing, not even the title.
  if (n == 0 || !ELFW_SumSectionsBySegment(file, n, sums)) return;
  Widths cw = ColumnWidths(true);
  const int w = cw.w, d = cw.d;
  Print("Program segments:\n");
  Print("%*s    %*s    %*s    %*s    %*s    %*s    %*s\n", w, "Address", w, "Size", w, "Code", w, "RO Data",
        w, "RW Data", w, "ZI Data", 3, "Flg");
  const char* dash = Util_Dashes(w);
  QByteArray dashes(dash);
  auto separator = [&] {
    Print("%*s    %*s    %*s    %*s    %*s    %*s    %*s\n", w, dashes.constData(), w, dashes.constData(), w,
          dashes.constData(), w, dashes.constData(), w, dashes.constData(), w, dashes.constData(), 3, "---");
  };
  separator();
  // Indexed by the low three bits of p_flags: 1 execute, 2 write, 4 read. A value of 5 picks "R
  // E".
  static const char* const kFlags[8] = {"", "  E", " W ", " WE", "R  ", "R E", "RW ", "RWE"};
  // Slot 0 holds the sum of all classes and class c sits at c + 1, matching the Size column that
  // precedes the class columns.
  U64 total[kClassCount + 1] = {};
  for (U32 i = 0; i < n; ++i) {
    const ELF_PROGRAM_HEADER* ph = ELF_GetProgramHeader(file, i);
    // A header that cannot be read still gets a row, with an address of all ones and blank flags.
    U64 vaddr = ph ? ph->p_vaddr : ~0ull;
    U64 size = sums[kCode][i] + sums[kRoData][i] + sums[kRwData][i] + sums[kZiData][i];
    total[0] += size;
    for (int c = 0; c < kClassCount; ++c) total[c + 1] += sums[c][i];
    Print("%s%0*llX    %s    %s    %s    %s    %s    %*s\n", Util_Spaces(w - d), d,
          static_cast<unsigned long long>(vaddr), qPrintable(Number(size, w)),
          qPrintable(Number(sums[kCode][i], w)), qPrintable(Number(sums[kRoData][i], w)),
          qPrintable(Number(sums[kRwData][i], w)), qPrintable(Number(sums[kZiData][i], w)), 3,
          kFlags[(ph ? ph->p_flags : 0) & 7]);
  }
  separator();
  Print("%*s    %s    %s    %s    %s    %s    %*s\n", w, "Total:", qPrintable(Number(total[0], w)),
        qPrintable(Number(total[1], w)), qPrintable(Number(total[2], w)), qPrintable(Number(total[3], w)),
        qPrintable(Number(total[4], w)), 3, "   ");
  separator();
  Print("For further information on ELF file data sections, execute command Elf.PrintSectionInfo(0).");
}

void ELFW_PrintDataSections(bool SortByName) {
  QMutexLocker lock(&ELFW_Lock);
  const ELF_FILE* file = ELFW_State().CurrentFile;
  U32 n = ELF_GetSectionCount(file);
  if (n == 0) return;
  // Longest name among the allocated sections only, so long names of sections that are never
  // printed do not widen the column.
  int m = 0;
  for (U32 i = 0; i < n; ++i) {
    if (!IsAllocated(file, i)) continue;
    const char* name = ELF_GetSectionName(file, i);
    if (name) m = std::max(m, static_cast<int>(std::strlen(name)));
  }
  QList<U32> order;
  if (SortByName) {
    QMap<QString, U32> byName;
    for (U32 i = 0; i < n; ++i) {
      const char* name = ELF_GetSectionName(file, i);
      // The map iterates in key order, so lower-case keys make the sort ignore case.
      byName.insert(QString::fromUtf8(name ? name : "").toLower(), i);
    }
    order = byName.values();
  } else {
    for (U32 i = 0; i < n; ++i) order.append(i);
  }
  Widths cw = ColumnWidths(false);
  const int w = cw.w, d = cw.d;
  QByteArray nameDashes(Util_Dashes(m));
  QByteArray dashes(Util_Dashes(w));
  auto separator = [&] {
    Print("%*s    %*s    %*s    %*s    %*s    %*s\n", m, nameDashes.constData(), w, dashes.constData(), w,
          dashes.constData(), w, dashes.constData(), w, dashes.constData(), w, dashes.constData());
  };
  Print("Data sections:\n");
  Print("%-*s    %*s    %*s    %*s    %*s    %*s\n", m, "Name", w, "Address", w, "Code", w, "RO Data", w,
        "RW Data", w, "ZI Data");
  separator();
  U64 total[kClassCount] = {};
  for (U32 i : order) {
    // The order list holds unallocated sections too; they are dropped here.
    if (!IsAllocated(file, i)) continue;
    U64 cols[kClassCount] = {};
    int c = ClassOf(file, i);
    // At most one column is non-zero. An allocated section of an uncounted type keeps its row,
    // with zeros in all four columns, and adds nothing to the totals.
    if (c != kNotCounted) cols[c] = ELF_GetSectionSize(file, i);
    for (int k = 0; k < kClassCount; ++k) total[k] += cols[k];
    const char* name = ELF_GetSectionName(file, i);
    Print("%-*s    %s%0*llX    %s    %s    %s    %s\n", m, name ? name : "", Util_Spaces(w - d), d,
          static_cast<unsigned long long>(ELF_GetSectionAddr(file, i)), qPrintable(Number(cols[0], w)),
          qPrintable(Number(cols[1], w)), qPrintable(Number(cols[2], w)), qPrintable(Number(cols[3], w)));
  }
  separator();
  Print("%*s    %*s    %s    %s    %s    %s\n", m, "Total:", w, "", qPrintable(Number(total[0], w)),
        qPrintable(Number(total[1], w)), qPrintable(Number(total[2], w)), qPrintable(Number(total[3], w)));
  separator();
}
