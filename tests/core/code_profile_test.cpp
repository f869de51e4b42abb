// Code-profile statistics on the Cortex-M4 fixture with the Arm core support plug-in: states and legends,
// the caches and their invalidation, the range limit, line statistics, and the sums per function and per
// source line of a traced run against the Python recount in profile/ (recount.py).
#include <gtest/gtest.h>

#include <QFileInfo>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/code_profile.h"
#include "core_test_support.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"

using namespace coretest;

namespace {

// The end is exclusive. These 44 bytes hold 22 halfword addresses, the last two of them the
// literal word at 0x88.
constexpr U64 kMainStart = 0x60, kMainEnd = 0x8C;  // main.c lines 7 to 12
constexpr U64 kLine9 = 0x70, kLine9End = 0x76;     // movs; bl sh_writec
constexpr U64 kConditional = 0x106;                // bhi.n in factorial
constexpr U64 kPlain = 0xF0;                       // push in factorial
const char* const kTooLarge = "code profile analysis aborted prematurely: byte size limit exceeded";

// The counter tables, the open ELF and the plug-in are process-wide, so every test builds them in
// SetUp and takes them down again; no test may rely on counts left by another.
class CodeProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages::Get().Install();
#ifndef CORE_ARM_PLUGIN
    GTEST_SKIP() << "Arm plug-in not built";
#else
    // A skip or a failed assertion in SetUp still leads to TearDown, so the calls there also run
    // when the tables, the ELF or the plug-in were never set up.
    if (!QFileInfo::exists(QStringLiteral(CORE_ARM_PLUGIN))) GTEST_SKIP() << "Arm plug-in not built";
    ASSERT_EQ(InitPlugin(CORE_ARM_PLUGIN, 0x0E000001), 0);
    ELFW_InstallStoreParts();
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
    ASSERT_GT(Core::AnalyzeAdd(0, 0xCB0), 0u);
    // The address size comes from the core's static information, so the plug-in has to be
    // initialized before the tables are created.
    ASSERT_EQ(CodeProfile_CreateTables(Core::GetStaticInfo().AddrSize), 0);
#endif
  }
  void TearDown() override {
    CodeProfile_DestroyTables();
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    CorePlugin_Deinit();
    Messages::Remove();
  }
  // Overwrites both counts rather than adding to them, then invalidates, because sums over more
  // than 4 bytes may come from the cache.
  static void Set(U64 address, U64 fetched, U64 executed) {
    CounterTable_Set(CodeProfileFetchCounts, address, fetched);
    CounterTable_Set(CodeProfileAltExecCounts, address, executed);
    CodeProfile_InvalidateAt(address);
  }
  // Searches everything logged since the last Clear, so one warning keeps this true until the
  // messages are cleared.
  static bool Warned() {
    for (const std::string& line : Messages::Get().console)
      if (line.find(AsLogged(kTooLarge)) != std::string::npos) return true;
    return false;
  }
};

TEST_F(CodeProfileTest, InstructionStatesAndLegends) {
  // As the rows show, state 0 means no fetches, 1 that both counts are equal, 2 that the second is
  // zero, and 3 that it lies between, as with 10 and 4. Only the conditional branch gets a
  // two-colour swatch, with the colours swapped between states 1 and 2.
  struct Row {
    U64 address;
    U64 fetched, executed;
    int state;
    U8 partial;
    U8 kind;
    I32 first, second;
  };
  const I32 good = CODE_PROFILE_COLOR_GOOD, bad = CODE_PROFILE_COLOR_BAD;
  const Row rows[] = {
      {kConditional, 0, 0, 0, 0, CODE_PROFILE_PIXMAP_NULL, -1, -1},
      {kConditional, 10, 10, 1, 0, CODE_PROFILE_PIXMAP_SWATCH, bad, good},
      {kConditional, 10, 0, 2, 0, CODE_PROFILE_PIXMAP_SWATCH, good, bad},
      {kConditional, 10, 4, 3, 1, CODE_PROFILE_PIXMAP_FILLED, good, -1},
      {kPlain, 10, 0, 2, 1, CODE_PROFILE_PIXMAP_FILLED, good, -1},
      {kPlain, 10, 10, 1, 0, CODE_PROFILE_PIXMAP_FILLED, good, -1},
      {kPlain, 0, 0, 0, 0, CODE_PROFILE_PIXMAP_NULL, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.address << std::dec << " F" << r.fetched << " E"
                                    << r.executed);
    Set(r.address, r.fetched, r.executed);
    EXPECT_EQ(CodeProfile_GetInstState(r.address), r.state);
    EXPECT_EQ(CodeProfile_IsInstCovered(r.address), r.partial);
    const CODE_PROFILE_PIXMAP p = CodeProfile_GetInstStatePixmap(r.address, 12, 10);
    EXPECT_EQ(p.Kind, r.kind);
    EXPECT_EQ(p.FirstColor, r.first);
    EXPECT_EQ(p.SecondColor, r.second);
    // Both instructions are 2 bytes long, so the range holds exactly one and its count must equal
    // the flag of that instruction.
    EXPECT_EQ(CodeProfile_CountCoveredInsts(r.address, r.address + 2), r.partial);
    EXPECT_EQ(CodeProfile_CountPartialInsts(r.address, r.address + 2),
              r.address == kConditional && (r.state == 1 || r.state == 2) ? 1u : 0u);
  }
  // The snapshot's counts add to the live ones; executions beyond fetches do not go negative.
  Set(kPlain, 3, 9);
  // Written without invalidation, which is enough here: the queries below read one address or a
  // 2-byte range, and neither is cached.
  CounterTable_Set(CodeProfileSnapshotFetchCounts, kPlain, 2);
  EXPECT_EQ(CodeProfile_GetFetchCount(kPlain), 5u);
  // Fetches are 3 + 2 = 5 against 9 in the other table; an unsigned 5 - 9 would wrap to a huge
  // number, so the result is held at 0.
  EXPECT_EQ(CodeProfile_GetRangeExecCount(kPlain, kPlain + 2), 0u);
  EXPECT_EQ(CodeProfile_GetFetchCount(~0ull), 0u);
}

TEST_F(CodeProfileTest, CachedRangesFollowInvalidation) {
  // Every halfword gets a count, whether or not an instruction starts there, so the sum is simply
  // 22.
  for (U64 a = kMainStart; a < kMainEnd; a += 2) CounterTable_Set(CodeProfileFetchCounts, a, 1);
  const U64 whole = CodeProfile_AnalyzeRange(kMainStart, kMainEnd);
  EXPECT_EQ(whole, (kMainEnd - kMainStart) / 2);
  EXPECT_EQ(CodeProfile_AnalyzeRange(0xF0, 0x100), 0u);
  // The second range summed to 0 and still takes a cache entry.
  EXPECT_EQ(CodeProfile_GetCachedRangeCount(), 2u);

  // A change without invalidation is not seen by cached ranges, only by ranges of 4 bytes or less.
  CounterTable_Increment(CodeProfileFetchCounts, 0x64);
  CounterTable_Increment(CodeProfileFetchCounts, 0xF4);
  EXPECT_EQ(CodeProfile_AnalyzeRange(kMainStart, kMainEnd), whole);
  // 0x64 now holds 2 and 0x66 holds 1, which gives 3 although the larger range still reports its
  // old sum.
  EXPECT_EQ(CodeProfile_AnalyzeRange(0x64, 0x68), 3u);
  // Invalidating 0x64 recomputes the ranges containing it; the other keeps its cached value.
  CodeProfile_InvalidateAt(0x64);
  EXPECT_EQ(CodeProfile_AnalyzeRange(kMainStart, kMainEnd), whole + 1);
  EXPECT_EQ(CodeProfile_AnalyzeRange(0xF0, 0x100), 0u);
  // An address at a range's end is outside it.
  CounterTable_Increment(CodeProfileFetchCounts, kMainEnd);
  CodeProfile_InvalidateAt(kMainEnd);
  EXPECT_EQ(CodeProfile_AnalyzeRange(kMainStart, kMainEnd), whole + 1);
  CodeProfile_InvalidateAt(0xF4);
  // The increment made at 0xF4 earlier shows only now, after its own invalidation.
  EXPECT_EQ(CodeProfile_AnalyzeRange(0xF0, 0x100), 1u);

  // start = end is one instruction of the minimum length; reversed ranges and address -1 give 0.
  EXPECT_EQ(CodeProfile_AnalyzeRange(0x64, 0x64), 2u);
  EXPECT_EQ(CodeProfile_AnalyzeRange(0x70, 0x60), 0u);
  EXPECT_EQ(CodeProfile_AnalyzeRange(~0ull, ~0ull), 0u);

  // The reset has to drop the cached ranges along with the counts, or the next query would return
  // the old 23. That query then adds the single entry counted below.
  CodeProfile_ResetCounters();
  EXPECT_EQ(CodeProfile_AnalyzeRange(kMainStart, kMainEnd), 0u);
  EXPECT_EQ(CodeProfile_GetCachedRangeCount(), 1u);
}

TEST_F(CodeProfileTest, RangeLimit) {
  // This count lies inside the oversized ranges too, so a sum of 0 there comes from the refusal
  // and not from empty counters.
  CounterTable_Set(CodeProfileFetchCounts, 0x10, 7);
  EXPECT_EQ(CodeProfile_AnalyzeRange(0, 10000000), 7u);
  EXPECT_FALSE(Warned());
  const std::pair<const char*, U64 (*)()> refused[] = {
      {"sum", [] { return CodeProfile_AnalyzeRange(0, 10000001); }},
      {"executed", [] { return CodeProfile_AnalyzeAltExecRange(0, 10000001); }},
      {"not executed", [] { return CodeProfile_GetRangeExecCount(0, 10000001); }},
      {"fetched instructions", [] { return CodeProfile_CountFetchedInsts(0, 10000001); }},
      {"fetched lines",
       [] {
         // The pairs are start and length. The first range is acceptable, yet one oversized range
         // makes the whole result 0.
         return CodeProfile_CountFetchedLines({{0x60, 4}, {0, 10000001}});
       }},
      {"line state", [] { return U64(CodeProfile_GetLineState(1, 10000002)); }},
  };
  for (const auto& [name, call] : refused) {
    // Without clearing, the warning of an earlier call would satisfy the check for all later ones.
    Messages::Get().Clear();
    EXPECT_EQ(call(), 0u) << name;
    EXPECT_TRUE(Warned()) << name;
  }
}

// main.c lines 7 to 12 each run once. Line 9 (movs; bl) then loses its executions.
TEST_F(CodeProfileTest, LineStatisticsAndLineStates) {
  for (U64 a = kMainStart; a < kMainEnd - 4; a += 2) {  // the literal word at 0x88 is data
    // Skips the second halfword of 4-byte instructions, such as 0x74 inside the bl at 0x72.
    if (!Core::IsKnownInstStart(a)) continue;
    Set(a, 1, 1);
  }
  EXPECT_EQ(CodeProfile_CountPartialLines(kMainStart, kMainEnd), 6u);
  EXPECT_EQ(CodeProfile_CountCoveredLines(kMainStart, kMainEnd), 0u);
  EXPECT_EQ(CodeProfile_GetLineState(kLine9, kLine9End), 2);
  EXPECT_EQ(CodeProfile_GetLineStatePixmap(kLine9, kLine9End, 8, 8).FirstColor, CODE_PROFILE_COLOR_GOOD);

  Set(kLine9, 1, 0);
  Set(kLine9 + 2, 1, 0);
  EXPECT_EQ(CodeProfile_CountPartialLines(kMainStart, kMainEnd), 5u);
  EXPECT_EQ(CodeProfile_CountCoveredLines(kMainStart, kMainEnd), 1u);

  // An instruction of the line never fetched while the line was reached: state 1, filled bad.
  Set(kLine9 + 2, 0, 0);
  EXPECT_EQ(CodeProfile_GetLineState(kLine9, kLine9End), 1);
  const CODE_PROFILE_PIXMAP p = CodeProfile_GetLineStatePixmap(kLine9, kLine9End, 8, 8);
  EXPECT_EQ(p.Kind, CODE_PROFILE_PIXMAP_FILLED);
  EXPECT_EQ(p.FirstColor, CODE_PROFILE_COLOR_BAD);
  Set(kLine9, 0, 0);
  EXPECT_EQ(CodeProfile_GetLineState(kLine9, kLine9End), 0);
  EXPECT_EQ(CodeProfile_GetLineStatePixmap(kLine9, kLine9End, 8, 8).Kind, CODE_PROFILE_PIXMAP_NULL);
}

struct FunctionRow {
  std::string name;
  U64 start, end, fetches, fetchedPcs, fetchedLines;
  // The file is a bare name without directories, so the test strips its own paths the same way
  // before comparing.
  std::map<std::pair<std::string, U32>, U64> lines;  // (file, line): fetches
};

std::vector<FunctionRow> ReadRecount() {
  std::vector<FunctionRow> rows;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/core/profile/cm4_o0.profile.txt");
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream f(text);
    std::string kind;
    f >> kind;
    if (kind == "function") {
      FunctionRow r;
      // The stream stays in hex until told otherwise, so the switch back to decimal must come
      // before the counts.
      f >> r.name >> std::hex >> r.start >> r.end >> std::dec >> r.fetches >> r.fetchedPcs >> r.fetchedLines;
      rows.push_back(r);
    } else if (kind == "line" && !rows.empty()) {
      // A line row belongs to the last function row read before it, so the order of rows in the
      // file matters.
      std::string function, file;
      U32 line = 0;
      U64 n = 0;
      f >> function >> file >> line >> n;
      rows.back().lines[{file, line}] = n;
    }
  }
  return rows;
}

TEST_F(CodeProfileTest, SumsPerFunctionAndLineEqualThePythonRecount) {
  std::ifstream trace(CORVANE_SOURCE_DIR "/tests/core/profile/cm4_o0.trace");
  std::string text;
  U64 traced = 0;
  while (std::getline(trace, text)) {
    if (text.empty() || text[0] == '#') continue;
    const U64 pc = std::stoull(text, nullptr, 16);
    CounterTable_Increment(CodeProfileFetchCounts, pc);
    CodeProfile_InvalidateAt(pc);
    ++traced;
  }
  CounterTable_SetTotal(CodeProfileFetchCounts, traced);
  EXPECT_EQ(CodeProfile_GetTotalCount(), traced);

  const std::vector<FunctionRow> rows = ReadRecount();
  // A missing recount file yields no rows, and the loop below would then pass without checking
  // anything.
  ASSERT_GT(rows.size(), 20u);
  for (const FunctionRow& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CodeProfile_AnalyzeRange(r.start, r.end), r.fetches);
    // Takes start and length, unlike CodeProfile_AnalyzeRange above, which takes start and end.
    EXPECT_EQ(CodeProfile_CountFetchedInsts(r.start, r.end - r.start), r.fetchedPcs);
    EXPECT_EQ(CodeProfile_CountFetchedLines({{r.start, r.end - r.start}}), r.fetchedLines);

    // The function's lines as the symbol store maps them, each summed over its address blocks.
    std::set<std::pair<U32, U32>> locations;
    for (U64 a = r.start; a < r.end; a += 2) {
      const CSrcLoc loc = ELFW_GetSrcLocAt(a);
      if (loc.IsValid()) locations.insert({loc.FileNo, loc.Line});
    }
    std::map<std::pair<std::string, U32>, U64> lines;
    for (const auto& [fileNo, line] : locations) {
      CSrcLoc loc;
      loc.FileNo = fileNo;
      loc.Line = line;
      // Limited to this function's addresses, so code of the same source line placed in another
      // function is not added.
      const QList<ELFW_ADDR_RANGE> blocks = ELFW_GetSrcLocAddrBlocks(loc, r.start, r.end - r.start);
      if (blocks.isEmpty()) continue;
      U64 sum = 0;
      for (const ELFW_ADDR_RANGE& b : blocks) sum += CodeProfile_AnalyzeRange(b.first, b.first + b.second);
      // Adds instead of assigning, because different file numbers can share one bare file name.
      lines[{QFileInfo(ELFW_GetSrcFilePath(fileNo)).fileName().toStdString(), line}] += sum;
    }
    // Map equality checks both directions: a line missing on either side fails, even one with 0
    // fetches.
    EXPECT_EQ(lines, r.lines);
  }
}

}  // namespace
