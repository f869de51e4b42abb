// A full dump of the store's answers about the open program, one answer a line, to compare two opens
// of one file (or of two files that must answer alike) line by line.
#pragma once

#include <sstream>
#include <string>

#include "core/core.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "dwarf_views.h"
#include "store_test_base.h"

namespace elftest {

// The second half of a range is a length, not an end address: 0x20000000 with 0x5a covers the
// bytes up to, but not including, 0x2000005a.
inline std::string RangeText(ELFW_ADDR_RANGE r) { return Hex(r.first) + "+" + Hex(r.second); }

// What the store answers about the open program, one answer a line.
inline std::string DumpStore() {
  std::ostringstream out;
  ELFW_STATE& s = ELFW_State();
  ELF_FILE* f = s.CurrentFile;
  // The totals come first, so FirstDifference reports a changed count before any difference in the
  // entries below.
  out << "stats " << ELF_GetDwarfSymbolCount(f) << " " << ELF_GetMemberCount(f) << " "
      << ELF_GetLocalVariableCount(f) << " " << ELF_GetWalkedDieCount(f) << " " << ELF_GetDwarfVersion(f)
      << " lang " << s.SourceLanguage << "\n";
  QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctions();
  for (qsizetype i = 0; i < functions.size(); ++i) {
    ELF_SYM_HANDLE fn = functions[i];
    out << "fn " << Hex(fn) << " " << ELFW_PlainSymbolName(fn).toStdString() << " "
        << RangeText(ELFW_GetSymbolAddrRange(fn)) << "\n";
    for (ELF_SYM_HANDLE in : ELFW_GetInlineExpansions(fn))
      out << "  inl " << Hex(in) << " " << RangeText(ELFW_GetSymbolAddrRange(in)) << "\n";
    // Only the functions at positions 0, 5, 10 and so on get their containing frames and locals
    // dumped; the choice depends on list order, not on the function.
    if (i % 5 == 0) {
      out << "  at";
      for (ELF_SYM_HANDLE c : ELFW_GetFunctionsContaining(ELFW_GetSymbolAddrRange(fn).first))
        out << " " << Hex(c);
      out << "\n";
      // ELFW_GetScopeLocals takes no address, so the scope must be set first. It is not put back:
      // after the dump it stays at the last function sampled here.
      ELFW_SetScopePC(ELFW_GetSymbolAddrRange(fn).first);
      for (ELF_SYM_HANDLE l : ELFW_GetScopeLocals(true))
        out << "  local " << ELFW_PlainSymbolName(l).toStdString() << " " << Hex(l) << "\n";
    }
  }
  for (U64 g : s.GlobalVariableList)
    out << "global " << Hex(g) << " " << ELFW_PlainSymbolName(g).toStdString() << " "
        << Hex(ELFW_GetSymbolAddr(g, true)) << "\n";
  for (U64 t : s.TypeList)
    out << "type " << Hex(t) << " " << ELFW_PlainSymbolName(t).toStdString() << " " << ELFW_GetSymbolSize(t)
        << " " << ELFW_GetMemberCount(t) << "\n";
  for (U64 n : s.NamespaceList) out << "ns " << Hex(n) << "\n";
  for (U64 u : s.CompileUnitList) out << "unit " << Hex(u) << "\n";
  U64 rows = ELF_GetSrcLineCount();
  for (U64 i = 0; i < rows; ++i) {
    ELF_SRC_LINE row = {};
    // A row that cannot be read is left out without a trace, since the index is not printed.
    if (ELF_GetSrcLine(f, static_cast<U32>(i), &row) < 0) continue;
    // Streaming a null char pointer is undefined, hence the empty text for a row without a file.
    // Only the two low flag bits are compared: flags of 6 print as 2.
    out << "row " << Hex(row.address) << " " << row.line << ":" << row.column << " " << row.fileKey << " "
        << (row.file ? row.file : "") << " " << (row.flags & 3) << "\n";
  }
  for (const QString& path : ELFW_GetSrcFilePaths()) out << "src " << path.toStdString() << "\n";
  // The per-file tables, by path.
  QStringList paths = ELFW_GetSrcFilePaths();
  // Sorting lines the tables up by path; the "src" lines above keep the store's own order, so a
  // change of order shows there.
  paths.sort();
  for (const QString& path : paths) {
    const U32 n = ELFW_GetSrcFileNo(path);
    out << "file " << path.toStdString() << " " << RangeText(ELFW_GetSrcFileAddrRange(n)) << " size "
        << ELFW_GetSrcFileCodeSize(n) << " ranges";
    for (const ELFW_ADDR_RANGE& r : ELFW_GetSrcFileAddrRanges(n)) out << " " << RangeText(r);
    out << " fns";
    for (ELF_SYM_HANDLE h : ELFW_GetSrcFileFunctions(n)) out << " " << Hex(h);
    out << "\n";
  }
  return out.str();
}

// The first line where two dumps differ, for a readable failure.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    // Both reads happen before either result is tested, which keeps the two streams on the same
    // line number.
    bool ga = static_cast<bool>(std::getline(ia, la)), gb = static_cast<bool>(std::getline(ib, lb));
    if (!ga && !gb) return {};
    if (!ga || !gb || la != lb) return "line " + std::to_string(line) + ": [" + la + "] vs [" + lb + "]";
  }
}

}  // namespace elftest
