// Code and data pieces of functions (against the mapping symbols nm lists) and the source-line blocks
// of ranges.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/core_state.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_test_base.h"

namespace {

using elftest::Hex;

// The Arm mapping symbols: "$d" data, "$t" and "$a" code.
int MappingPrefix(char* text, uint32_t size) {
  if (size < 2) return 0;
  text[0] = '$';
  text[1] = 0;
  return 1;
}
int TranslateMapping(const char* name, uint8_t* isData, char*, uint32_t) {
  if (name[1] != 'd' && name[1] != 't' && name[1] != 'a') return -1;
  *isData = name[1] == 'd';
  return 0;
}

struct CodePiecesTest : elftest::StoreTestBase {
  void TearDown() override {
    Core::SetInitialized(false);
    Core::FreeMappingTables();
    Core::SetProgramFile(nullptr);
    Core_State().API.pfGetMappingSymbolPrefix = nullptr;
    Core_State().API.pfTranslateMappingSymbol = nullptr;
    StoreTestBase::TearDown();
  }
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
    // The core support learns the data inside code from the mapping symbols.
    Core_State().API.pfGetMappingSymbolPrefix = &MappingPrefix;
    Core_State().API.pfTranslateMappingSymbol = &TranslateMapping;
    ASSERT_EQ(Core::SetProgramFile(ELFW_GetCurrentFile()), 0);
  }
};

// Mapping symbols by address: true for data ($d), false for code ($t, $a).
std::map<U64, bool> MappingSymbols(const std::string& elf) {
  std::string text;
  elftest::RunCommand("nm -n " + elf, &text);
  std::map<U64, bool> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string addr, type, name;
    if (!(w >> addr >> type >> name)) continue;
    if (name.rfind("$d", 0) == 0) out[std::stoull(addr, nullptr, 16)] = true;
    if (name.rfind("$t", 0) == 0 || name.rfind("$a", 0) == 0) out[std::stoull(addr, nullptr, 16)] = false;
  }
  return out;
}

TEST_F(CodePiecesTest, DataPiecesAreTheLiteralPools) {
  Open("cm4_o0");
  std::map<U64, bool> mapping = MappingSymbols(elftest::FixturePath("cm4_o0"));
  ASSERT_FALSE(mapping.empty());
  int withData = 0;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
    if (r.second == 0 || r.first == ~0ull) continue;
    U64 end = r.first + r.second;
    // The data runs inside the function by the mapping symbols.
    QList<ELFW_ADDR_RANGE> want;
    auto it = mapping.upper_bound(r.first);
    bool inData = it != mapping.begin() && std::prev(it)->second;
    U64 dataStart = r.first;
    for (; it != mapping.end() && it->first < end; ++it) {
      if (it->second && !inData) dataStart = it->first;
      if (!it->second && inData) want.append({dataStart, it->first - dataStart});
      inData = it->second;
    }
    if (inData) want.append({dataStart, end - dataStart});
    QList<ELFW_ADDR_RANGE> data = ELFW_GetDataPieces(r);
    EXPECT_EQ(data, want) << ELFW_GetSymbolName(f).toStdString();
    // Code and data pieces tile the function.
    U64 total = 0;
    for (const ELFW_ADDR_RANGE& p : ELFW_GetCodePieces(r)) total += p.second;
    for (const ELFW_ADDR_RANGE& p : data) total += p.second;
    EXPECT_EQ(total, r.second) << ELFW_GetSymbolName(f).toStdString();
    withData += !want.isEmpty();
  }
  EXPECT_GT(withData, 0);
}

// A function's data ranges are kept once the core decodes: asked again, and after another program took the
// store's place (whose functions may have the same ranges and other literal pools), they are that program's
// data pieces.
TEST_F(CodePiecesTest, KeptFunctionDataRangesFollowTheProgram) {
  Core::SetInitialized(true);
  for (const char* program : {"cm4_o0", "cm4_cpp", "cm4_o0"}) {
    Open(program);
    int withData = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
        const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
        if (r.second == 0 || r.first == ~0ull) continue;
        const QList<ELFW_ADDR_RANGE> want = ELFW_GetDataPieces(r);
        EXPECT_EQ(ELFW_GetFunctionDataRanges(r.first, r.second), want)
            << program << " " << ELFW_GetSymbolName(f).toStdString();
        withData += !want.isEmpty();
      }
    }
    EXPECT_GT(withData, 0) << program;
  }
}

TEST_F(CodePiecesTest, LineCountsAgreeWithTheLineTable) {
  Open("cm4_o0");
  Core::SetInitialized(true);
  int checked = 0;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
    if (r.second == 0 || r.first == ~0ull) continue;
    SCOPED_TRACE(ELFW_GetSymbolName(f).toStdString());
    QList<ELFW_ADDR_RANGE> blocks = ELFW_GetLineBlocks(r);
    EXPECT_EQ(ELFW_GetLineCount(r), U32(blocks.size()));
    // The line table's own count takes every line of an address with several; the blocks take the
    // first, so the two agree where no address carries two lines.
    bool sharedAddr = false;
    for (U64 a = r.first; a < r.first + r.second; a += 2) sharedAddr |= ELFW_GetSrcLocsAt(a).size() > 1;
    if (sharedAddr) {
      EXPECT_LE(ELFW_GetLineCount(r), ELFW_GetLineCountOfRanges({r}));
    } else {
      EXPECT_EQ(ELFW_GetLineCount(r), ELFW_GetLineCountOfRanges({r}));
    }
    for (const ELFW_ADDR_RANGE& b : blocks) {
      EXPECT_GE(b.first, r.first);
      EXPECT_LE(b.first + b.second, r.first + r.second);
      EXPECT_GT(b.second, 0u);
      // Every block starts where its line has code, and the location's own blocks lie inside it.
      CSrcLoc loc = ELFW_GetSrcLocAt(b.first);
      ASSERT_TRUE(loc.IsValid());
      QList<ELFW_ADDR_RANGE> runs = ELFW_ComputeSrcLocBlocks(loc, r);
      ASSERT_FALSE(runs.isEmpty());
      EXPECT_EQ(runs.first().first, b.first);
      EXPECT_EQ(runs.last().first + runs.last().second, b.first + b.second);
      for (int i = 1; i < runs.size(); ++i) EXPECT_GT(runs[i].first, runs[i - 1].first + runs[i - 1].second);
    }
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST_F(CodePiecesTest, SeveralRangesSortedAndLimits) {
  Open("cm4_o0");
  Core::SetInitialized(true);
  QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctions();
  ASSERT_GE(functions.size(), 2);
  ELFW_ADDR_RANGE a = ELFW_GetSymbolAddrRange(functions[0]), b = ELFW_GetSymbolAddrRange(functions[1]);
  if (a.first < b.first) std::swap(a, b);
  QList<ELFW_ADDR_RANGE> both = ELFW_GetLineBlocksOfRanges({a, b});
  ASSERT_EQ(both.size(), ELFW_ComputeLineBlocks(a).size() + ELFW_ComputeLineBlocks(b).size());
  for (int i = 1; i < both.size(); ++i) EXPECT_LT(both[i - 1].first, both[i].first);
  // Over the size limit: no blocks, the whole range as code.
  ELFW_ADDR_RANGE huge{a.first, 10000001};
  EXPECT_TRUE(ELFW_ComputeLineBlocks(huge).isEmpty());
  EXPECT_EQ(ELFW_GetCodePieces(huge), QList<ELFW_ADDR_RANGE>{huge});
  EXPECT_TRUE(ELFW_ComputeLineBlocks({~0ull, 4}).isEmpty());
  EXPECT_TRUE(ELFW_ComputeLineBlocks({a.first, 0}).isEmpty());
  // Past every symbol: the whole range is code.
  ELFW_ADDR_RANGE past{0x7ff00000, 0x40};
  EXPECT_EQ(ELFW_GetCodePieces(past), QList<ELFW_ADDR_RANGE>{past});
  EXPECT_TRUE(ELFW_GetDataPieces(past).isEmpty());
  Core::SetInitialized(false);
  EXPECT_EQ(ELFW_GetLineCount({b.first + 2, b.second - 2}), 0u);
}

// Two ranges that a 32-bit sum of start * 31 and end would not tell apart: each keeps its own blocks and
// count.
TEST_F(CodePiecesTest, CachedBlocksBelongToTheirOwnRange) {
  Open("cm4_o0");
  Core::SetInitialized(true);
  int checked = 0;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
    if (r.second == 0 || r.first == ~0ull || r.first < 0x100) continue;
    const ELFW_ADDR_RANGE twin{r.first - 2, r.second + 64};
    const QList<ELFW_ADDR_RANGE> own = ELFW_ComputeLineBlocks(r), other = ELFW_ComputeLineBlocks(twin);
    if (own == other) continue;
    SCOPED_TRACE(ELFW_GetSymbolName(f).toStdString());
    EXPECT_EQ(ELFW_GetLineBlocks(r), own);
    EXPECT_EQ(ELFW_GetLineBlocks(twin), other);
    EXPECT_EQ(ELFW_GetLineCount(twin), U32(other.size()));
    EXPECT_EQ(ELFW_GetLineBlocksOfRanges({twin}), other);
    ++checked;
  }
  EXPECT_GT(checked, 5);
  Core::SetInitialized(false);
}

// A question asked between the program's open and the core plug-in's load (a window refreshing early)
// gets no lines; the answers once the core is there are the lines, not that empty answer kept.
TEST_F(CodePiecesTest, BlocksAskedBeforeTheCoreAreAskedAgainAfter) {
  Open("cm4_o0");
  const ELFW_ADDR_RANGE main = ELFW_GetSymbolAddrRange(ELFW_GetMainFunction());
  ASSERT_GT(main.second, 0u);
  Core::SetInitialized(false);
  EXPECT_TRUE(ELFW_GetLineBlocks(main).isEmpty());
  EXPECT_TRUE(ELFW_GetSrcLineSpans({main}).isEmpty());
  EXPECT_EQ(ELFW_GetLineCount(main), 0u);
  Core::SetInitialized(true);
  const QList<ELFW_ADDR_RANGE> blocks = ELFW_ComputeLineBlocks(main);
  ASSERT_GT(blocks.size(), 2);
  EXPECT_EQ(ELFW_GetLineBlocks(main), blocks);
  EXPECT_EQ(ELFW_GetSrcLineSpans({main}), blocks);
  EXPECT_EQ(ELFW_GetLineCount(main), U32(blocks.size()));
  Core::SetInitialized(false);
}

// The blocks as they were first computed, each aligned address asked on its own: data has no line, an
// address without a location keeps the line before it.
void ReferenceLineAt(U64 a, CSrcLoc* line) {
  if (ELFW_IsDataAddr(a)) {
    *line = CSrcLoc();
    return;
  }
  const CSrcLoc l = ELFW_GetSrcLocAt(a);
  if (l.IsValid()) *line = CSrcLoc{l.FileNo, l.Line, 0, 0};
}

bool SameLine(const CSrcLoc& a, const CSrcLoc& b) { return a.FileNo == b.FileNo && a.Line == b.Line; }

QList<ELFW_ADDR_RANGE> ReferenceLineBlocks(ELFW_ADDR_RANGE r) {
  QList<ELFW_ADDR_RANGE> out;
  const U64 step = ELFW_GetInstAlignment(), end = r.first + r.second;
  std::map<std::pair<U32, U32>, int> index;
  CSrcLoc current;
  for (U64 a = r.first - r.first % step;; a += step) {
    CSrcLoc line = current;
    ReferenceLineAt(a, &line);
    if (!(SameLine(line, current) && a != end)) {
      auto it = index.find({current.FileNo, current.Line});
      if (it != index.end() && a > out[it->second].first) out[it->second].second = a - out[it->second].first;
      if (line.IsValid() && a < end && !index.count({line.FileNo, line.Line})) {
        index[{line.FileNo, line.Line}] = int(out.size());
        out.append({a, 0});
      }
      current = line;
    }
    if (a >= end) break;
    a = end - a < step ? end - step : a;
  }
  return out;
}

QList<ELFW_ADDR_RANGE> ReferenceLocBlocks(const CSrcLoc& loc, ELFW_ADDR_RANGE r) {
  QList<ELFW_ADDR_RANGE> out;
  const U64 step = ELFW_GetInstAlignment(), end = r.first + r.second;
  CSrcLoc current;
  bool open = false, first = true;
  for (U64 a = r.first - r.first % step;; a += step) {
    CSrcLoc line = current;
    ReferenceLineAt(a, &line);
    if (first || !SameLine(line, current) || a == end) {
      if (!first && SameLine(current, loc) && open) {
        out.last().second = a - out.last().first;
        open = false;
      }
      if ((SameLine(line, loc) || !loc.IsValid()) && a < end && (first || !SameLine(line, current)))
        out.append({a, 0}), open = true;
      current = line;
      first = false;
    }
    if (a >= end) break;
    a = end - a < step ? end - step : a;
  }
  return out;
}

// The line walk answers each address from one search of the line table; its blocks equal those of the
// address-by-address walk: literal pools inside functions, rows in force after inlined code, lines in several
// blocks, ranges that start inside a line or reach outside every unit, at byte and halfword steps, each asked
// on a fresh open (most units unread) before the reference reads the rest.
TEST_F(CodePiecesTest, LineWalkBlocksEqualTheAddressByAddressWalk) {
  struct CASE {
    const char* fixture;
    U32 alignment;
  };
  const CASE cases[] = {{"cm4_o0", 1},    {"cm4_o0", 2},       {"cm4_o2", 2},
                        {"cm4_cxxo2", 2}, {"cm4_steps_o2", 2}, {"cm0p_dwarf4", 2}};
  int severalBlocks = 0, withData = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " step " + std::to_string(c.alignment));
    Core::GetStaticInfo().InstAlignment = c.alignment;
    Core::InstallCoreCallbacks();
    ASSERT_NO_FATAL_FAILURE(Open(c.fixture));
    Core::SetInitialized(true);
    ASSERT_EQ(ELFW_GetInstAlignment(), c.alignment);
    std::vector<ELFW_ADDR_RANGE> ranges;
    U64 low = ~0ull, high = 0;
    for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
      const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
      if (r.second == 0 || r.first == ~0ull || r.first < 16) continue;
      ranges.push_back(r);
      ranges.push_back({r.first - 6, r.second + 12});                   // into the neighbours' code
      if (r.second > 3) ranges.push_back({r.first + 3, r.second - 3});  // from inside a line
      withData += !ELFW_GetDataPieces(r).isEmpty();
      low = std::min(low, r.first);
      high = std::max(high, r.first + r.second);
    }
    ASSERT_FALSE(ranges.empty());
    ranges.push_back({low, high - low});              // every function at once
    ranges.push_back({high + 0x100000, 0x40});        // outside every unit
    ranges.push_back({low > 64 ? low - 64 : 0, 80});  // before the first line row
    // The walk's answers first, on a fresh open with units still unread.
    struct LOC_ANSWER {
      CSrcLoc loc;
      ELFW_ADDR_RANGE block;
      QList<ELFW_ADDR_RANGE> inBlock, inRange;
    };
    struct ANSWER {
      QList<ELFW_ADDR_RANGE> lines, changes;
      std::vector<LOC_ANSWER> locs;
    };
    std::vector<ANSWER> got;
    ELFW_Close();
    ASSERT_NO_FATAL_FAILURE(Open(c.fixture));
    for (const ELFW_ADDR_RANGE& r : ranges) {
      ANSWER& a = got.emplace_back();
      a.lines = ELFW_ComputeLineBlocks(r);
      a.changes = ELFW_ComputeSrcLocBlocks(CSrcLoc(), r);
      if (r.second > 0x10000) continue;
      for (const ELFW_ADDR_RANGE& b : a.lines) {
        const CSrcLoc loc = ELFW_GetSrcLocAt(b.first);
        a.locs.push_back({loc, b, ELFW_ComputeSrcLocBlocks(loc, b), ELFW_ComputeSrcLocBlocks(loc, r)});
      }
    }
    for (size_t k = 0; k < ranges.size(); ++k) {
      const ELFW_ADDR_RANGE& r = ranges[k];
      SCOPED_TRACE(Hex(r.first) + " +" + std::to_string(r.second));
      ASSERT_EQ(got[k].lines, ReferenceLineBlocks(r));
      EXPECT_EQ(got[k].changes, ReferenceLocBlocks(CSrcLoc(), r));
      for (const LOC_ANSWER& l : got[k].locs) {
        EXPECT_EQ(l.inBlock, ReferenceLocBlocks(l.loc, l.block)) << l.loc.FileNo << ":" << l.loc.Line;
        EXPECT_EQ(l.inRange, ReferenceLocBlocks(l.loc, r)) << l.loc.FileNo << ":" << l.loc.Line;
        severalBlocks += l.inRange.size() > 1;
      }
    }
    Core::SetInitialized(false);
    Core::FreeMappingTables();
    ELFW_Close();
  }
  // The fixtures hold what the walk must get right.
  EXPECT_GT(severalBlocks, 0);
  EXPECT_GT(withData, 0);
}

// A function's source lines in one question are its spans, each span's location and that location's blocks
// in the span, as the three questions give them; asked again (cached), and asked before the core is there
// (nothing kept), the same.
TEST_F(CodePiecesTest, SourceLineUnitsAreTheSpansWithTheirLocationsAndBlocks) {
  for (const char* fixture : {"cm4_o0", "cm4_o2"}) {
    SCOPED_TRACE(fixture);
    ASSERT_NO_FATAL_FAILURE(Open(fixture));
    const ELFW_ADDR_RANGE main = ELFW_GetSymbolAddrRange(ELFW_GetMainFunction());
    Core::SetInitialized(false);
    EXPECT_TRUE(ELFW_GetSrcLineUnits({main}).isEmpty());
    Core::SetInitialized(true);
    int units = 0;
    for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
      const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
      if (r.second == 0 || r.first == ~0ull) continue;
      SCOPED_TRACE(ELFW_GetSymbolName(f).toStdString());
      // Two ranges, one of them empty: the spans of both, sorted.
      const QList<ELFW_ADDR_RANGE> ranges{r, {r.first, 0}};
      const QList<ELFW_SRC_LINE_UNIT> got = ELFW_GetSrcLineUnits(ranges);
      const QList<ELFW_ADDR_RANGE> spans = ELFW_GetSrcLineSpans(ranges);
      ASSERT_EQ(got.size(), spans.size());
      for (int i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Span, spans[i]);
        EXPECT_EQ(got[i].Loc, ELFW_GetSrcLocAt(spans[i].first));
        EXPECT_EQ(got[i].Blocks, ELFW_GetSrcLocAddrBlocks(got[i].Loc, spans[i]));
        EXPECT_FALSE(got[i].Blocks.isEmpty());
      }
      const QList<ELFW_SRC_LINE_UNIT> again = ELFW_GetSrcLineUnits(ranges);
      ASSERT_EQ(again.size(), got.size());
      for (int i = 0; i < got.size(); ++i) EXPECT_EQ(again[i].Blocks, got[i].Blocks);
      units += int(got.size());
    }
    EXPECT_GT(units, 20);
    Core::SetInitialized(false);
    Core::FreeMappingTables();
    ELFW_Close();
  }
}

TEST_F(CodePiecesTest, SourceFileCodeSize) {
  Open("cm4_o0");
  for (const QString& p : ELFW_GetSrcFilePaths()) {
    U32 n = ELFW_GetSrcFileNo(p);
    U64 sum = 0;
    for (const ELFW_ADDR_RANGE& r : ELFW_GetSrcFileAddrRanges(n)) sum += r.second;
    EXPECT_EQ(ELFW_ComputeSrcFileCodeSize(n), sum) << p.toStdString();
  }
  EXPECT_EQ(ELFW_ComputeSrcFileCodeSize(0xFFFFFFF0u), 0u);
}

}  // namespace
