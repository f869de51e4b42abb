// Address ranges the debugging information gives code that is not where it says: the functions a firmware
// linked with --gc-sections at flash 0 lost (their rows, subprograms, inlined instances and statics keep
// address 0, where the vector table and the start-up code lie), a start-up unit whose sizes the assembler
// wrote before the linker relaxed its code, libgcc's assembler routines whose subprograms nest where one
// falls through into the next, and a variable ld.lld dropped. Checked against addr2line and gdb-multiarch
// (tests/firmware/store_answers.py), and gdb's stops on QEMU (tests/firmware/store_qemu.py).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_answers.h"
#include "store_test_base.h"

namespace {

using elftest::BaseName;
using elftest::Frame;
using elftest::GdbLine;
using elftest::ParseGdbLine;
using elftest::ReadAddr2Line;
using elftest::ReadGdb;

struct StoreDeadCodeTest : elftest::StoreTestBase {
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
  }
  // The file gdb names, as the store names it: "./" of a relative compilation directory left out.
  static std::string FileOf(const CSrcLoc& loc) {
    std::string path = ELFW_GetSrcFilePath(loc.FileNo).toStdString();
    while (path.rfind("./", 0) == 0) path = path.substr(2);
    return path;
  }
  // gdb's file name without the leading "./" and "../" of a relative name: the store's path ends with it.
  static std::string Strip(std::string path) {
    while (path.rfind("./", 0) == 0 || path.rfind("../", 0) == 0) path = path.substr(path.find('/') + 1);
    return path;
  }
  static bool SameFile(const std::string& ours, const std::string& gdb) {
    const std::string tail = Strip(gdb);
    return ours == tail ||
           (ours.size() > tail.size() && ours.compare(ours.size() - tail.size(), tail.size(), tail) == 0 &&
            ours[ours.size() - tail.size() - 1] == '/');
  }
  // The symbol gdb names an instruction by ("<__aeabi_dadd+4>"), per address of the gdb-lines answers.
  static std::map<U64, std::string> GdbSymbols(const std::string& program) {
    const std::regex symbol("address 0x[0-9a-f]+ <([^+>]+)(?:\\+\\d+)?>");
    std::map<U64, std::string> out;
    for (const auto& [key, text] : ReadGdb(program, "gdb-lines")) {
      std::smatch m;
      if (key.rfind("pc 0x", 0) == 0 && std::regex_search(text, m, symbol))
        out[std::stoull(key.substr(5), nullptr, 16)] = m[1];
    }
    return out;
  }
  // At every instruction gdb answers for: the row in force there (statement row or not, as gdb's "info
  // line" takes it) has gdb's line, and the source line there is in gdb's file; the count of addresses
  // compared.
  U32 CompareLines(const std::string& program) {
    U32 compared = 0;
    for (const auto& [key, text] : ReadGdb(program, "gdb-lines")) {
      if (key.rfind("pc 0x", 0) != 0) continue;
      const U64 pc = std::stoull(key.substr(5), nullptr, 16);
      const GdbLine want = ParseGdbLine(text);
      if (want.start == ~0ull) continue;
      ELFW_LINE_ROW row;
      EXPECT_TRUE(ELFW_GetLineRowAt(pc, &row)) << std::hex << pc;
      EXPECT_EQ(row.Loc.Line, want.line) << std::hex << pc;
      EXPECT_TRUE(SameFile(FileOf(row.Loc), want.file)) << std::hex << pc << ": " << FileOf(row.Loc);
      EXPECT_TRUE(SameFile(FileOf(ELFW_GetSrcLocAt(pc)), want.file)) << std::hex << pc;
      ++compared;
    }
    return compared;
  }
  // At every instruction addr2line answers for (of a file whose path holds the text given): as many frames
  // as it lists (no chain where it has one
  // frame), the innermost one by name (or by gdb's name of the instruction: where a routine's subprogram
  // runs on over the next one's first instruction, addr2line names the first routine). The count of
  // addresses compared.
  U32 CompareFrames(const std::string& program, const std::string& fileHolding = std::string()) {
    U32 compared = 0;
    const std::map<U64, std::string> gdbSymbols = GdbSymbols(program);
    for (const auto& [addr, frames] : ReadAddr2Line(program)) {
      if (frames.front().file.find(fileHolding) == std::string::npos) continue;
      QList<ELF_SYM_HANDLE> containing = ELFW_GetFunctionsContaining(addr);
      containing.removeAll(0);
      EXPECT_EQ(containing.size(), static_cast<qsizetype>(frames.size())) << std::hex << addr;
      const ELF_SYM_HANDLE innermost = ELFW_GetFunctionAt(addr, false);
      EXPECT_NE(innermost, 0u) << std::hex << addr;
      if (innermost == 0) continue;
      // Where several subprograms describe one routine (libgcc's aliases), one of the names at its start.
      const QString name = ELFW_PlainSymbolName(innermost);
      bool named = frames.front().name.find(BaseName(name)) != std::string::npos;
      const auto gdbName = gdbSymbols.find(addr);
      const U64 start = ELFW_GetSymbolAddr(innermost, false) & ~1ull;
      for (U64 at : {start, start | 1})
        for (ELF_SYM_HANDLE alias : ELFW_FindSymbolsAtAddr(at, true, false, true)) {
          const std::string aliasName = ELFW_PlainSymbolName(alias).toStdString();
          named = named || frames.front().name == aliasName ||
                  (frames.size() == 1 && gdbName != gdbSymbols.end() && gdbName->second == aliasName);
        }
      EXPECT_TRUE(named) << std::hex << addr << ": " << frames.front().name << " vs " << name.toStdString();
      ++compared;
    }
    return compared;
  }
  static QSet<QString> GlobalNames() {
    QSet<QString> names;
    for (ELF_SYM_HANDLE g : ELFW_GlobalVariables()) names.insert(ELFW_PlainSymbolName(g));
    return names;
  }
};

// Reset_Handler starts at 0x8, inside the addresses where gc_dead_other.c's discarded functions keep their
// rows and subprograms: every address there is Reset_Handler's, in its own file, and no frame of a
// discarded function (or of what was inlined into one) appears anywhere.
TEST_F(StoreDeadCodeTest, DiscardedCodeAtZeroGivesNoRowsAndNoFrames) {
  Open("cm4_gcdead");
  EXPECT_GT(CompareLines("cm4_gcdead"), 40u);
  EXPECT_GT(CompareFrames("cm4_gcdead"), 40u);
  const ELF_SYM_HANDLE reset = ELFW_GetFunctionAt(0x8, true);
  ASSERT_NE(reset, 0u);
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(reset);
  for (U64 a = 0x8; a < range.first + range.second; a += 2) {
    EXPECT_EQ(FileOf(ELFW_GetSrcLocAt(a)), "src/gcdead/gc_dead_at_zero.c") << std::hex << a;
    // The line rows a step walks through: before and after each address, the live unit's.
    const U64 next = ELFW_GetNextLineAddr(a);
    if (next != ~0ull) {
      EXPECT_EQ(FileOf(ELFW_GetSrcLocAt(next)), "src/gcdead/gc_dead_at_zero.c") << std::hex << a;
    }
    for (ELF_SYM_HANDLE f : ELFW_GetFunctionsContaining(a))
      EXPECT_FALSE(ELFW_PlainSymbolName(f).contains(QLatin1String("dead")) ||
                   ELFW_PlainSymbolName(f).contains(QLatin1String("unused")))
          << std::hex << a << ": " << ELFW_PlainSymbolName(f).toStdString();
  }
  // The discarded functions' own source lines have no code.
  const std::map<std::string, std::string> lines = ReadGdb("cm4_gcdead", "gdb-lines");
  EXPECT_TRUE(lines.at("name gc_unused_mix").find("No line number") != std::string::npos);
  CSrcLoc unused;
  unused.FileNo = ELFW_GetSrcFileNo(QStringLiteral("src/gcdead/gc_dead_other.c"));
  for (U32 line : {14u, 15u, 16u, 17u, 22u, 23u}) {
    unused.Line = line;
    EXPECT_FALSE(ELFW_SrcLocHasCode(unused)) << line;
  }
}

// The stops gdb makes from the reset through Reset_Handler into gc_live_sum and, by instructions, back out of
// main: at each, the line at the stop's address is gdb's, and so is the innermost function, but where gdb
// itself names a discarded function (its frame at 0x4e, inside Reset_Handler, is gc_unused_mix's): there the
// store names the function the symbol table and addr2line name.
TEST_F(StoreDeadCodeTest, StopsFromTheResetAgreeWithGdbOnQemu) {
  Open("cm4_gcdead");
  const std::map<U64, std::vector<Frame>> addr2line = ReadAddr2Line("cm4_gcdead");
  const std::regex frame("^#(\\d+) +(?:0x([0-9a-f]+) in )?([^ ]+) \\(.*\\) at ([^:]+):(\\d+)$");
  U32 stops = 0, gdbNamesDiscarded = 0;
  std::istringstream in(elftest::ReadExpected("cm4_gcdead.gdb-run.txt"));
  U64 pc = ~0ull;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("pc 0x", 0) == 0) {
      pc = std::stoull(line.substr(5), nullptr, 16);
      continue;
    }
    std::smatch m;
    if (!std::regex_match(line, m, frame) || m[1] != "0") continue;
    SCOPED_TRACE(line);
    std::string name = m[3].str(), file = m[4].str();
    U32 number = static_cast<U32>(std::stoul(m[5]));
    if (name.rfind("gc_unused", 0) == 0) {
      ++gdbNamesDiscarded;
      name = addr2line.at(pc).back().name;
      file = Strip(addr2line.at(pc).front().file);
      number = addr2line.at(pc).front().line;
    }
    const CSrcLoc loc = ELFW_GetSrcLocAt(pc);
    EXPECT_EQ(loc.Line, number);
    EXPECT_EQ(FileOf(loc), file);
    EXPECT_EQ(ELFW_PlainSymbolName(ELFW_GetFunctionAt(pc, true)).toStdString(), name);
    ++stops;
  }
  EXPECT_EQ(stops, 19u);
  EXPECT_EQ(gdbNamesDiscarded, 1u);
}

// gdb lists the file-scope variables of the unit at 0 (a section holds that address) but no static of a
// discarded function; the store's globals are gdb's.
TEST_F(StoreDeadCodeTest, StaticsOfDiscardedFunctionsAreNoGlobals) {
  Open("cm4_gcdead");
  const QSet<QString> names = GlobalNames();
  EXPECT_FALSE(names.contains(QStringLiteral("mix_state")));
  for (const char* listed : {"gc_result", "gc_samples", "dead_table", "dead_calls"})
    EXPECT_TRUE(names.contains(QLatin1String(listed))) << listed;
}

// ld.lld writes 0 for the address of a variable it dropped; the program's flash starts at 0x08000000, so no
// section holds it, and gdb knows no such symbol.
TEST_F(StoreDeadCodeTest, VariableDroppedByTheLinkerIsNoGlobal) {
  for (const char* program : {"cm4_tc_clang_o0", "cm4_tc_clang_o2"}) {
    SCOPED_TRACE(program);
    Open(program);
    const std::map<std::string, std::string> gdb = ReadGdb(program);
    EXPECT_EQ(gdb.count("address cl_unused_counter"), 0u) << "gdb: no symbol";
    const QSet<QString> names = GlobalNames();
    EXPECT_FALSE(names.contains(QStringLiteral("cl_unused_counter")));
    EXPECT_TRUE(names.contains(QStringLiteral("cl_table")));
    EXPECT_TRUE(ELFW_FindSymbolsByName(QStringLiteral("cl_unused_counter"), true, false, false, true, false)
                    .isEmpty());
    ELFW_Close();
  }
}

// libgcc's __subdf3 falls through into __adddf3: their subprograms (and their __aeabi_ aliases) nest, which
// makes no inlined call. Every instruction of the routines has one frame, as addr2line says.
TEST_F(StoreDeadCodeTest, AssemblerRoutinesFallingThroughMakeNoInlineChain) {
  Open("cm4_tc_clang_o2");
  EXPECT_GT(CompareFrames("cm4_tc_clang_o2", "ieee754-df.S"), 400u);
  EXPECT_GT(CompareLines("cm4_tc_clang_o2"), 400u);
}

// RV32: start.S's unit and _start's subprogram say 112 bytes, written before the linker relaxed the code to
// 0x5a; au_prepare follows at once. Its own subprogram and the symbol table win: every address from there on
// is au_prepare's, as gdb says (addr2line, which takes the unit's range, does not).
TEST_F(StoreDeadCodeTest, FunctionAfterARelaxedAssemblerUnitIsItsOwn) {
  Open("rv32_asmunit");
  EXPECT_GT(CompareLines("rv32_asmunit"), 30u);
  U32 checked = 0;
  const std::regex symbol("<([A-Za-z_][A-Za-z0-9_]*)(?:\\+\\d+)?>");
  for (const auto& [key, text] : ReadGdb("rv32_asmunit", "gdb-lines")) {
    if (key.rfind("pc 0x", 0) != 0) continue;
    const U64 pc = std::stoull(key.substr(5), nullptr, 16);
    std::smatch m;
    if (!std::regex_search(text, m, symbol)) continue;
    QList<ELF_SYM_HANDLE> containing = ELFW_GetFunctionsContaining(pc);
    containing.removeAll(0);
    ASSERT_EQ(containing.size(), 1) << std::hex << pc;
    EXPECT_EQ(ELFW_PlainSymbolName(containing.first()).toStdString(), m[1].str()) << std::hex << pc;
    EXPECT_EQ(ELFW_PlainSymbolName(ELFW_GetFunctionAt(pc, true)).toStdString(), m[1].str()) << std::hex << pc;
    ++checked;
  }
  EXPECT_GT(checked, 30u);
  const ELF_SYM_HANDLE start = ELFW_GetFunctionAt(0x20000000, true);
  ASSERT_NE(start, 0u);
  EXPECT_EQ(ELFW_GetSymbolAddrRange(start), ELFW_ADDR_RANGE(0x20000000, 0x5a));
}

}  // namespace
