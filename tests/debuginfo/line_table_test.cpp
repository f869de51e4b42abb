// Line table against the cross addr2line (every instruction address objdump lists in each fixture)
// and gdb's "info line", neighbouring line addresses, line starts and the function line range.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/functions.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

void SetAlignment(U32 a) {
  Core::GetStaticInfo() = {};
  Core::GetStaticInfo().InstAlignment = a;
  Core::InstallCoreCallbacks();
}

struct LineTableTest : ::testing::Test {
  // Thumb and compressed RISC-V code: function symbols round down to 2 as with a loaded core.
  void SetUp() override {
    SetAlignment(2);
    ELFW_InstallStoreParts();
  }
  void TearDown() override {
    SetAlignment(1);
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    ELF_ErrorCallback = nullptr;
  }
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
  }
};

std::string Addr2Line(const std::string& fixture) {
  return fixture.rfind("rv", 0) == 0 ? "riscv64-unknown-elf-addr2line" : "arm-none-eabi-addr2line";
}

// Instruction addresses of objdump's listing: "  60:\t4b07 ..." lines, data words left out.
std::vector<U64> ListedInsnAddrs(const std::string& fixture) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".objdump-d.txt");
  std::vector<U64> out;
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(":\t");
    if (line.size() < 3 || colon == std::string::npos || line.find('<') < colon) continue;
    if (line.find(".word") != std::string::npos || line.find(".short") != std::string::npos ||
        line.find(".byte") != std::string::npos)
      continue;
    std::string hex = line.substr(0, colon);
    hex.erase(0, hex.find_first_not_of(' '));
    if (hex.empty() || hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    out.push_back(std::stoull(hex, nullptr, 16));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// "float corvane::util::accumulate<float>(float const*, ...)" -> "accumulate<float>".
std::string PlainName(std::string n) {
  size_t paren = n.find('(');
  if (paren != std::string::npos && paren > 0) n.erase(paren);
  size_t depth = 0, cut = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    if (n[i] == '<') ++depth;
    if (n[i] == '>' && depth) --depth;
    if (depth == 0 && n[i] == ' ') cut = i + 1;
    if (depth == 0 && n[i] == ':' && i + 1 < n.size() && n[i + 1] == ':') cut = i + 2;
  }
  n = n.substr(cut);
  // The demanglers differ in spelling "long int" / "long".
  for (size_t at; (at = n.find("long int")) != std::string::npos;) n.replace(at, 8, "long");
  return n;
}

struct Frame {
  std::string function;
  std::string file;  // file name only
  U32 line = 0;
};

// addr2line -a -f -i answers: per address the frames, innermost first.
std::map<U64, std::vector<Frame>> AskAddr2Line(const std::string& fixture, const std::vector<U64>& addrs) {
  std::string list = "/tmp/lines_addrs_" + fixture + ".txt";
  {
    std::ofstream out(list);
    for (U64 a : addrs) out << std::hex << "0x" << a << "\n";
  }
  std::string text;
  elftest::RunCommand(Addr2Line(fixture) + " -a -f -i -C -e " + elftest::FixturePath(fixture) + " < " + list,
                      &text);
  std::map<U64, std::vector<Frame>> out;
  std::istringstream in(text);
  std::string line;
  U64 current = 0;
  while (std::getline(in, line)) {
    if (line.rfind("0x", 0) == 0) {
      current = std::stoull(line, nullptr, 16);
      out[current];
      continue;
    }
    Frame f;
    f.function = PlainName(line);
    if (!std::getline(in, line)) break;
    size_t d = line.find(" (discriminator");
    if (d != std::string::npos) line.erase(d);
    size_t colon = line.rfind(':');
    std::string path = colon == std::string::npos ? line : line.substr(0, colon);
    f.file = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string num = colon == std::string::npos ? "" : line.substr(colon + 1);
    f.line = num.empty() || num[0] == '?' ? 0 : static_cast<U32>(std::stoul(num));
    out[current].push_back(f);
  }
  return out;
}

// The statement flag of the row in force at an address, as the raw rows give it: the last row at the
// greatest row address not above it.
struct RawRows {
  std::vector<std::pair<U64, bool>> rows;  // (address, statement), stable by address
  RawRows() {
    U64 n = ELF_GetSrcLineCount();
    for (U64 i = 0; i < n; ++i) {
      ELF_SRC_LINE r = {};
      if (ELF_GetSrcLine(ELFW_GetCurrentFile(), static_cast<U32>(i), &r) >= 0)
        rows.push_back({r.address, (r.flags & 2) != 0});
    }
    std::stable_sort(rows.begin(), rows.end(), [](auto& x, auto& y) { return x.first < y.first; });
  }
  bool StatementInForce(U64 a) const {
    auto it = std::upper_bound(rows.begin(), rows.end(), a, [](U64 v, const auto& r) { return v < r.first; });
    return it == rows.begin() || (it - 1)->second;
  }
};

std::string FileNameOf(U32 fileNo) { return QFileInfo(ELFW_GetSrcFilePath(fileNo)).fileName().toStdString(); }

// Names of the functions containing an address, innermost first: a handle goes before those of the
// list that are its ancestors, as scopes or as the entries its own entry is nested in (an inlined
// instance's scope ancestors are its origin's, not its callers').
std::vector<std::string> FunctionChain(U64 a) {
  QList<ELF_SYM_HANDLE> list = ELFW_GetFunctionsContaining(a);
  std::vector<std::tuple<int, U64, std::string>> ranked;
  for (ELF_SYM_HANDLE h : list) {
    if (h == 0 || ELF_IsElfSymbolHandle(h)) continue;
    QList<ELF_SYM_HANDLE> ancestors = ELFW_GetAncestors(h);
    std::vector<U64> enclosing;  // offsets of the entries h's entry lies in
    ELF_FILE* file = ELFW_GetCurrentFile();
    const bool isInfo = (h & ELF_DIE_KEY_INFO_BIT) != 0;
    for (U64 o = ELF_GetParentOffset(file, h & ELF_DIE_KEY_OFFSET_MASK, isInfo);
         o != 0 && enclosing.size() < 64; o = ELF_GetParentOffset(file, o, isInfo))
      enclosing.push_back(o);
    int depth = 0;
    for (ELF_SYM_HANDLE o : list)
      if (o != h && (ancestors.contains(o) || std::find(enclosing.begin(), enclosing.end(),
                                                        o & ELF_DIE_KEY_OFFSET_MASK) != enclosing.end()))
        ++depth;
    ranked.push_back(
        {depth, ELFW_GetSymbolAddrRange(h).second, PlainName(ELFW_PlainSymbolName(h).toStdString())});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](auto& x, auto& y) {
    return std::get<0>(x) != std::get<0>(y) ? std::get<0>(x) > std::get<0>(y)
                                            : std::get<1>(x) < std::get<1>(y);
  });
  std::vector<std::string> out;
  for (auto& r : ranked) out.push_back(std::get<2>(r));
  if (out.empty() && !list.isEmpty() && list.first() != 0)
    out.push_back(ELFW_PlainSymbolName(list.first()).toStdString());
  return out;
}

TEST_F(LineTableTest, EveryListedInstructionAgreesWithAddr2Line) {
  for (const std::string& fixture : elftest::FixtureNames()) {
    if (!elftest::HaveTool(Addr2Line(fixture))) GTEST_SKIP() << Addr2Line(fixture) << " missing";
    SCOPED_TRACE(fixture);
    Open(fixture);
    std::vector<U64> addrs = ListedInsnAddrs(fixture);
    ASSERT_FALSE(addrs.empty());
    std::map<U64, std::vector<Frame>> answers = AskAddr2Line(fixture, addrs);
    ASSERT_EQ(answers.size(), addrs.size());
    int checkedLines = 0, lineMisses = 0, checkedFuncs = 0, funcMisses = 0, nonStatement = 0, symbolOnly = 0;
    RawRows raw;
    for (const auto& [a, frames] : answers) {
      if (frames.empty()) continue;
      const Frame& inner = frames.front();
      if (inner.line != 0) {
        ++checkedLines;
        bool found = false;
        for (const CSrcLoc& l : ELFW_GetSrcLocsAt(a))
          if (l.Line == inner.line && FileNameOf(l.FileNo) == inner.file) found = true;
        // Rows without the statement flag are left out of the table on purpose (stepping stops only at
        // statements); addr2line answers from them, so only a statement row must agree.
        if (!found && !raw.StatementInForce(a)) {
          ++nonStatement;
        } else if (!found) {
          ++lineMisses;
          std::printf("  0x%llx: addr2line %s:%u, store %s:%u\n", static_cast<unsigned long long>(a),
                      inner.file.c_str(), inner.line, FileNameOf(ELFW_GetSrcLocAt(a).FileNo).c_str(),
                      ELFW_GetSrcLocAt(a).Line);
        }
      }
      if (inner.function != "??") {
        ++checkedFuncs;
        std::vector<std::string> chain = FunctionChain(a);
        // Without a DWARF function, addr2line names the nearest symbol-table entry (assembly code,
        // labels of unsized symbols); the store has no function there.
        if (chain.empty() && ELFW_GetFunctionAt(a, false) == 0) {
          ++symbolOnly;
          continue;
        }
        // Our chain, innermost first, must be addr2line's chain with its compiler-made outer frames
        // (static-initialisation wrappers) possibly left off.
        bool ok = !chain.empty() && chain.front() == inner.function;
        size_t j = 0;
        for (const Frame& f : frames)
          if (j < chain.size() && f.function == chain[j]) ++j;
        ok = ok && j == chain.size();
        if (!ok) {
          ++funcMisses;
          std::string got, want;
          for (auto& n : chain) got += n + " ";
          for (const Frame& f : frames) want += f.function + " ";
          std::printf("  0x%llx: functions [%s] addr2line [%s]\n", static_cast<unsigned long long>(a),
                      got.c_str(), want.c_str());
        }
      }
    }
    // Unoptimised code must agree everywhere. Optimised code leaves a few differences that are the
    // tools' choices, not faults: aliases of one assembly routine, a demangler spelling
    // ("long" / "long int"), rows of assembly sources; they stay under one in a hundred.
    bool optimised = fixture != "cm4_o0" && fixture != "rv32imac";
    EXPECT_LE(lineMisses, optimised ? checkedLines / 50 : 0);
    EXPECT_LE(funcMisses, optimised ? checkedFuncs / 100 : 0);
    EXPECT_GT(checkedLines, 0);
    EXPECT_GT(checkedFuncs, 0);
    std::printf(
        "%s: %zu addresses, %d lines checked (%d missed, %d from non-statement rows), %d function chains "
        "checked (%d missed, %d symbol-table only)\n",
        fixture.c_str(), addrs.size(), checkedLines, lineMisses, nonStatement, checkedFuncs, funcMisses,
        symbolOnly);
    ELFW_Close();
  }
}

}  // namespace

namespace {

// gdb's "info line FILE:N" for every line with code in the fixtures' own sources (gdb stops a script
// at the first file it cannot find, as with the tool chain's library sources): where gdb says the line starts
// at an address, that is the store's first code address of the line.
TEST_F(LineTableTest, LineAddressesAgreeWithGdbInfoLine) {
  if (!elftest::HaveTool("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch missing";
  for (const std::string fixture : {"cm4_o0", "cm4_o2", "rv32imac"}) {
    SCOPED_TRACE(fixture);
    Open(fixture);
    std::set<std::pair<U32, U32>> lines;
    for (U64 a : ELFW_GetLineAddrs())
      for (const CSrcLoc& l : ELFW_GetSrcLocsAt(a))
        if (l.IsValid() && ELFW_GetSrcFilePath(l.FileNo).contains("src/")) lines.insert({l.FileNo, l.Line});
    std::vector<std::pair<U32, U32>> asked(lines.begin(), lines.end());
    std::string script = "/tmp/lines_gdb_" + fixture + ".gdb";
    {
      std::ofstream out(script);
      for (auto& [file, line] : asked)
        out << "info line " << ELFW_GetSrcFilePath(file).toStdString() << ":" << line << "\n";
    }
    std::string text;
    elftest::RunCommand(
        "gdb-multiarch -nx -batch -x " + script + " " + elftest::FixturePath(fixture) + " 2>&1", &text);
    std::vector<std::string> answers;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("Line ", 0) == 0 || l.rfind("No line", 0) == 0) answers.push_back(l);
    ASSERT_EQ(answers.size(), asked.size());
    int compared = 0;
    for (size_t i = 0; i < asked.size(); ++i) {
      size_t at = answers[i].find("starts at address 0x");
      if (at == std::string::npos) continue;
      U64 gdbAddr = std::stoull(answers[i].substr(at + 18), nullptr, 16);
      CSrcLoc loc;
      loc.FileNo = asked[i].first;
      loc.Line = asked[i].second;
      ++compared;
      EXPECT_EQ(ELFW_GetSrcLocAddr(loc), gdbAddr) << answers[i];
    }
    EXPECT_GT(compared, static_cast<int>(asked.size()) / 2);
    ELFW_Close();
  }
}

// Neighbouring line addresses, line starts used by source stepping, and the line range of a function.
TEST_F(LineTableTest, NeighboursLineStartsAndFunctionRange) {
  Open("cm4_o0");
  const QList<U64> addrs = ELFW_GetLineAddrs();
  ASSERT_GT(addrs.size(), 10);
  EXPECT_TRUE(std::is_sorted(addrs.begin(), addrs.end()));
  EXPECT_EQ(ELFW_GetPrevLineAddr(addrs[0]), kAllOnes);
  EXPECT_EQ(ELFW_GetPrevLineAddr(addrs[0] + 1), addrs[0]);
  EXPECT_EQ(ELFW_GetPrevLineAddr(addrs[1]), addrs[0]);
  EXPECT_EQ(ELFW_GetNextLineAddr(addrs[0]), addrs[1]);
  EXPECT_EQ(ELFW_GetNextLineAddr(addrs[1] - 1 > addrs[0] ? addrs[1] - 1 : addrs[0]), addrs[1]);
  EXPECT_EQ(ELFW_GetNextLineAddr(addrs.last()), kAllOnes);
  // At -O0 every line's first address starts that line for stepping.
  for (U64 a : addrs) {
    QList<CSrcLoc> here = ELFW_GetSrcLocsAt(a);
    ASSERT_FALSE(here.isEmpty());
    EXPECT_EQ(ELFW_GetSrcLocAt(a), here.last());
    if (ELFW_GetSrcLocAddr(here.first()) == a) {
      EXPECT_TRUE(ELFW_IsLineStartAddr(a)) << std::hex << a;
    }
    EXPECT_NE(ELFW_GetSrcFileNoAt(a), 0xFFFFFFFFu);
  }
  // main of cm4_o0: main.c lines 7..(last line with code), per the committed decoded line listing.
  QList<ELF_SYM_HANDLE> mains = ELFW_FindSymbolsByName("main", true, false, false, false, true);
  ASSERT_FALSE(mains.isEmpty());
  EXPECT_EQ(ELFW_GetMainFunction(), mains.first());
  QPair<CSrcLoc, CSrcLoc> range = ELFW_GetFunctionLineRange(mains.first());
  EXPECT_TRUE(range.first.IsValid());
  EXPECT_GT(range.second.Line, range.first.Line);
  EXPECT_EQ(FileNameOf(range.first.FileNo), "main.c");
  // Around the first line with code there is nothing above it; lines without code fall back.
  CSrcLoc noCode = range.first;
  noCode.Line = 1;
  EXPECT_FALSE(ELFW_SrcLocHasCode(noCode));
  EXPECT_EQ(ELFW_GetSrcLocAddr(ELFW_GetPrevCodeLine(noCode)), kAllOnes);
  CSrcLoc inside = range.second;
  ASSERT_TRUE(ELFW_SrcLocHasCode(inside));
  EXPECT_EQ(ELFW_GetFunctionAt(ELFW_GetSrcLocAddr(inside), false), mains.first());
  EXPECT_EQ(ELFW_GetSrcLocAddr(CSrcLoc()), kAllOnes);
  EXPECT_TRUE(ELFW_GetSrcLocsAt(kAllOnes).isEmpty());
  // Beyond all code: no line, no file.
  EXPECT_EQ(ELFW_GetSrcFileNoAt(addrs.last() + 0x100000), 0xFFFFFFFFu);
  EXPECT_FALSE(ELFW_HasSrcLocAt(addrs.last() + 0x100000));
  EXPECT_GT(ELFW_GetLineCountOfRanges({ELFW_ADDR_RANGE(0, kAllOnes)}), 10u);
}

// A program opened before the core's instruction alignment is known (the plug-in still loading) keeps
// the line of its lowest function's first instruction, below the symbol's Thumb-bit value.
TEST_F(LineTableTest, LowestFunctionKeepsItsFirstLineWithoutTheCoresAlignment) {
  for (U32 alignment : {2u, 1u}) {
    SCOPED_TRACE(alignment);
    SetAlignment(alignment);
    Open("cm4_o0");
    ASSERT_EQ(ELFW_State().LowestFunctionSymbolAddr & ~U64(1), 0x60u);
    EXPECT_TRUE(ELFW_HasOwnSrcLocAt(0x60));
    const CSrcLoc loc = ELFW_GetSrcLocAt(0x60);  // addr2line: main.c:7
    EXPECT_EQ(loc.Line, 7u);
    EXPECT_TRUE(ELFW_GetSrcFilePath(loc.FileNo).endsWith(QLatin1String("/main.c")));
    ELFW_Close();
  }
}

TEST_F(LineTableTest, ClosedStoreAnswersNothing) {
  Open("cm4_o0");
  // The program image holds the file's loaded segments (readelf -l: the lowest physical address with file
  // bytes is 0); without a core support plug-in there is no mapping symbol.
  EXPECT_EQ(ELFW_GetLowestSegmentAddr(), 0u);
  EXPECT_EQ(ELFW_GetMappingSymbolAt(0x60, false), QString());
  EXPECT_EQ(ELFW_GetEntryPoint(), static_cast<U64>(ELF_GetEntryPoint(ELFW_GetCurrentFile())));
  ELFW_Close();
  EXPECT_EQ(ELFW_GetLineAddrCount(), 0u);
  EXPECT_TRUE(ELFW_GetSrcLocsAt(0x60).isEmpty());
  EXPECT_EQ(ELFW_GetPrevLineAddr(0x60), kAllOnes);
  EXPECT_EQ(ELFW_GetNextLineAddr(0x60), kAllOnes);
  EXPECT_EQ(ELFW_GetSrcFileNoAt(0x60), 0xFFFFFFFFu);
  EXPECT_EQ(ELFW_GetFunctionAt(0x60, false), 0u);
  EXPECT_TRUE(ELFW_GetFunctions().isEmpty());
}

}  // namespace

namespace {

// Sizes of the listed instructions and data words, from objdump's listing of cm4_o0.
std::map<U64, U32>& ListedSizes() {
  static std::map<U64, U32> sizes;
  return sizes;
}

U32 ListedSize(U64 a) {
  auto it = ListedSizes().find(a);
  return it == ListedSizes().end() ? 0 : it->second;
}

TEST_F(LineTableTest, LineBlocksFollowTheListing) {
  ListedSizes().clear();
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/cm4_o0.objdump-d.txt");
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(":\t");
    if (colon == std::string::npos || line.find('<') < colon) continue;
    std::string hex = line.substr(0, colon);
    hex.erase(0, hex.find_first_not_of(' '));
    if (hex.empty() || hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    std::string bytes = line.substr(colon + 2, line.find('\t', colon + 2) - colon - 2);
    U32 digits = 0;
    for (char c : bytes) digits += std::isxdigit(static_cast<unsigned char>(c)) ? 1 : 0;
    ListedSizes()[std::stoull(hex, nullptr, 16)] = digits / 2;
  }
  ASSERT_GT(ListedSizes().size(), 100u);
  Open("cm4_o0");
  EXPECT_TRUE(ELFW_GetLineBlockAddrs(0x60).isEmpty());  // no decoder installed
  ELFW_SetInstSizeQuery(&ListedSize);
  // Blocks need a core: without one the decoder's sizes are not trusted.
  const ELFW_SERVICE_HOOKS saved = ELFW_Services();
  ELFW_SERVICE_HOOKS services = saved;
  services.IsCoreInitialized = nullptr;
  ELFW_SetServiceHooks(&services);
  EXPECT_TRUE(ELFW_GetLineBlockAddrs(0x60).isEmpty());
  services.IsCoreInitialized = [] { return true; };
  ELFW_SetServiceHooks(&services);
  int blocks = 0;
  for (U64 start : ELFW_GetLineAddrs()) {
    if (!ELFW_IsLineStartAddr(start) || ELFW_GetFunctionAt(start, false) == 0) continue;
    ELFW_ADDR_RANGE fn = ELFW_GetSymbolAddrRange(ELFW_GetFunctionAt(start, false));
    U64 next = ELFW_GetNextLineAddr(start);
    U64 end = std::min({next, fn.first + fn.second, start + 256});
    QList<U64> want;
    for (auto it = ListedSizes().lower_bound(start); it != ListedSizes().end() && it->first < end; ++it)
      want.append(it->first);
    // A following line address that does not start a line (same line again) continues the block.
    if (next < fn.first + fn.second && next < start + 256 && !ELFW_IsLineStartAddr(next)) continue;
    EXPECT_EQ(ELFW_GetLineBlockAddrs(start), want) << std::hex << start;
    ++blocks;
  }
  EXPECT_GT(blocks, 50);
  // A location's code: the blocks of all its addresses.
  CSrcLoc loc = ELFW_GetSrcLocAt(ELFW_GetLineAddrs()[3]);
  QList<U64> code = ELFW_GetSrcLocCodeAddrs(loc);
  ASSERT_FALSE(code.isEmpty());
  EXPECT_EQ(code.first(), ELFW_GetSrcLocAddr(loc));
  EXPECT_EQ(ELFW_GetSrcLocFirstBlockAddrs(loc), ELFW_GetLineBlockAddrs(ELFW_GetSrcLocAddr(loc)));
  ELFW_SetInstSizeQuery(nullptr);
  ELFW_SetServiceHooks(&saved);
}

}  // namespace

namespace {

// The decoded line rows objdump lists for a fixture: (address, line, statement); line 0 ends a sequence.
struct DECODED_ROW {
  U64 addr;
  U32 line;
  bool stmt;
};

std::vector<DECODED_ROW> DecodedRows(const std::string& fixture) {
  std::string text;
  elftest::RunCommand("arm-none-eabi-objdump --dwarf=decodedline " + elftest::FixturePath(fixture) + " 2>&1",
                      &text);
  std::vector<DECODED_ROW> rows;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::istringstream f(l);
    std::string file, line, addr, rest;
    if (!(f >> file >> line >> addr) || addr.rfind("0x", 0) != 0) continue;
    if (line != "-" && line.find_first_not_of("0123456789") != std::string::npos) continue;
    bool stmt = false;
    for (std::string w; f >> w;) stmt = stmt || w == "x";
    rows.push_back(
        {std::stoull(addr, nullptr, 16), line == "-" ? 0u : static_cast<U32>(std::stoul(line)), stmt});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.addr < b.addr; });
  return rows;
}

}  // namespace

// The row in force at an address, over statement rows and the others, as the stepping through inlined
// calls reads it: objdump's decoded rows of the optimised fixture (several rows at one address, rows
// that are no statement, a statement among others at one address) give every answer.
TEST_F(LineTableTest, RowInForceOverAllRowsAgreesWithObjdump) {
  if (!elftest::HaveTool("arm-none-eabi-objdump")) GTEST_SKIP() << "arm-none-eabi-objdump missing";
  Open("cm4_o2");
  const std::vector<DECODED_ROW> rows = DecodedRows("cm4_o2");
  ASSERT_GT(rows.size(), 100u);
  int compared = 0, nonStatement = 0;
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    bool stmt = false, sequenceEnd = false;
    U32 lastStmtLine = 0, lastLine = 0;
    for (; j < rows.size() && rows[j].addr == rows[i].addr; ++j) {
      if (rows[j].line == 0) {
        sequenceEnd = true;
        continue;
      }
      lastLine = rows[j].line;
      if (rows[j].stmt) {
        stmt = true;
        lastStmtLine = rows[j].line;
      }
    }
    const U64 start = rows[i].addr;
    const U64 end = j < rows.size() ? rows[j].addr : kAllOnes;
    bool endOnly = true;  // the next address only ends a sequence: no row of the table
    for (size_t k = j; k < rows.size() && rows[k].addr == end; ++k) endOnly = endOnly && rows[k].line == 0;
    i = j;
    if (sequenceEnd || lastLine == 0 || end == kAllOnes) continue;
    for (const U64 a : {start, end - 1}) {
      SCOPED_TRACE(a);
      ELFW_LINE_ROW row;
      ASSERT_TRUE(ELFW_GetLineRowAt(a, &row));
      EXPECT_EQ(row.Start, start);
      if (endOnly)
        EXPECT_GE(row.End, end);
      else
        EXPECT_EQ(row.End, end);
      EXPECT_EQ(row.IsStmt, stmt);
      EXPECT_EQ(row.Loc.Line, stmt ? lastStmtLine : lastLine);
    }
    ++compared;
    if (!stmt) ++nonStatement;
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(nonStatement, 20);
  ELFW_LINE_ROW row;
  EXPECT_FALSE(ELFW_GetLineRowAt(0, &row));
  EXPECT_FALSE(ELFW_GetLineRowAt(kAllOnes, &row));
  ELFW_Close();
  EXPECT_FALSE(ELFW_GetLineRowAt(rows.front().addr, &row));
}

// A loop written on one line: its blocks carry discriminators, and each row after the first of them only
// continues the line (a step from the line runs through them); the line's own rows before the first
// discriminator and the next line's rows start lines. Rows of fill in cm4_steps_o0 (llvm-dwarfdump
// --debug-line): line 25 at 0x784 and 0x788, its discriminated blocks 0x78a to 0x7b0, line 26 at 0x7b6 and
// 0x7ba.
TEST_F(LineTableTest, RowsOfALoopOnOneLineContinueIt) {
  Open("cm4_steps_o0");
  const std::pair<U64, bool> rows[] = {{0x784, false}, {0x788, false}, {0x78a, true},  {0x792, true},
                                       {0x798, true},  {0x79a, true},  {0x7a2, true},  {0x7a8, true},
                                       {0x7aa, true},  {0x7b0, true},  {0x7b6, false}, {0x7ba, false}};
  for (const auto& [address, continues] : rows) {
    SCOPED_TRACE(address);
    EXPECT_EQ(ELFW_IsLineContinuationAt(address), continues);
    EXPECT_EQ(ELFW_GetSrcLocAt(address).Line, address < 0x7b6 ? 25u : 26u);
  }
  // Not a row at all, and a closed store.
  EXPECT_FALSE(ELFW_IsLineContinuationAt(0x78c));
  ELFW_Close();
  EXPECT_FALSE(ELFW_IsLineContinuationAt(0x78a));
}
