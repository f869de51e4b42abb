// Function ranges and the trace call-level analysis on the call-level fixture with the Arm plug-in: the
// call tree computed from the traced run of the simulated Cortex-M4 (mutual recursion, SysTick and PendSV
// interrupts, a tail call), fed whole and in batches, against the independent walk in calllevels/
// (walk.py over the committed trace dump); returns past the oldest entry fed waiting for older ones; split
// markers at a context-switch address; the function table against nm.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/func_ranges.h"
#include "core/trace_call_levels.h"
#include "core_test_support.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "tests/mcu/mcu_harness.h"

using namespace coretest;

namespace {

const char* const kElf = CORVANE_FIXTURE_DIR "/bin/cm4_calllevels.elf";
const char* const kDump = CORVANE_SOURCE_DIR "/tests/core/calllevels/cm4_calllevels.trace";
const char* const kLevels = CORVANE_SOURCE_DIR "/tests/core/calllevels/cm4_calllevels.levels.txt";

// (level, function start or all ones outside every function, start, end)
typedef std::tuple<int, U64, U64, U64> Row;

std::vector<U64> ReadDump() {
  std::vector<U64> pcs;
  std::ifstream in(kDump);
  std::string text;
  while (std::getline(in, text))
    if (!text.empty() && text[0] != '#') pcs.push_back(std::stoull(text, nullptr, 16));
  return pcs;
}

std::vector<Row> ReadWalk() {
  std::vector<Row> rows;
  std::ifstream in(kLevels);
  std::string function;
  int level;
  U64 start, end;
  while (in >> level >> function >> start >> end)
    rows.emplace_back(level, function == "-" ? ~0ull : std::stoull(function, nullptr, 16), start, end);
  return rows;
}

// The run of the fixture from reset to its end (a breakpoint on end_loop) as the board traced it, oldest
// first.
std::vector<U64> TraceTheBoard() {
  CMcu mcu;
  CProgramImage image;
  const std::string error = mcutest::loadProgram(mcu, "MK66FN2M0XXX18", kElf, &image);
  EXPECT_EQ(error, "");
  mcu.setTraceCapacity(1u << 20);
  mcu.setTraceEnabled(true);
  EXPECT_GT(mcu.setBreakpoint(image.symbolValue("end_loop", 0) & ~1u, McuBpKind::Hardware), 0);
  EXPECT_EQ(mcu.run(5000000), McuStopReason::Breakpoint);
  std::vector<McuTraceEntry> entries(mcu.traceCount());
  entries.resize(mcu.readTrace(entries.data(), entries.size()));
  std::vector<U64> pcs;
  for (size_t i = entries.size(); i-- > 0;) pcs.push_back(entries[i].pc);
  return pcs;
}

class CallLevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages::Get().Install();
#ifndef CORE_ARM_PLUGIN
    GTEST_SKIP() << "Arm plug-in not built";
#else
    if (!QFileInfo::exists(QStringLiteral(CORE_ARM_PLUGIN))) GTEST_SKIP() << "Arm plug-in not built";
    ASSERT_EQ(InitPlugin(CORE_ARM_PLUGIN, 0x0E000001), 0);
    ELFW_InstallStoreParts();
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(kElf)), 0);
    ELF_FILE* file = Core::GetProgramFile();
    ASSERT_NE(file, nullptr);
    const I32 text = ELF_FindSectionByName(file, ".text");
    ASSERT_GE(text, 0);
    ASSERT_GT(Core::AnalyzeAdd(0, ELF_GetSectionAddr(file, text) + ELF_GetSectionSize(file, text)), 0u);
    ITrace_FreeCallLevels();
    ASSERT_EQ(ITrace_ResetFunctionRanges(file), 0);
#endif
  }
  void TearDown() override {
    ITrace_FreeCallLevels();
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    CorePlugin_Deinit();
    Messages::Remove();
  }

  static U32 Fn(const char* name) {
    const I32 index = ELF_FindElfSymbolByName(name);
    if (index < 0) return ITRACE_NO_FUNCTION;
    const ELF_SYMBOL* s = ELF_GetElfSymbol(Core::GetProgramFile(), static_cast<U32>(index));
    return s ? ITrace_FindFunctionIndex(ELF_RoundSymbolValue(s)) : ITRACE_NO_FUNCTION;
  }
  static U64 Start(const char* name) { return ITrace_GetFunctionRange(Fn(name))->Start; }

  // Feeds the trace from its newest entry backwards in batches, as the timeline does.
  static void Feed(const std::vector<U64>& oldestFirst, size_t batch) {
    std::vector<U64> newestFirst(oldestFirst.rbegin(), oldestFirst.rend());
    for (size_t p = 0; p < newestFirst.size(); p += batch) {
      const U32 n = static_cast<U32>(std::min(batch, newestFirst.size() - p));
      ITrace_UpdateCallLevels(n, newestFirst.data() + p);
    }
  }

  static std::vector<Row> Tree() {
    std::vector<Row> rows;
    for (int rel = 0; rel <= ITrace_GetTopLevel() - ITrace_GetBaseLevel(); ++rel) {
      ITraceCallSegment s;
      for (I64 i = 0; ITrace_GetRelCallLevelEntry(rel, i, &s) == 0; ++i) {
        const ITraceFunctionRange* r = ITrace_GetFunctionRange(s.Function);
        rows.emplace_back(s.Level, r ? r->Start : ~0ull, s.Start, s.End);
      }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

std::string Describe(const std::vector<Row>& rows) {
  std::ostringstream out;
  for (const Row& r : rows)
    out << std::get<0>(r) << ' ' << std::hex << std::get<1>(r) << std::dec << ' ' << std::get<2>(r) << ' '
        << std::get<3>(r) << '\n';
  return out.str();
}

TEST_F(CallLevelsTest, TreeEqualsTheIndependentWalk) {
  const std::vector<U64> board = TraceTheBoard();
  if (const char* path = std::getenv("CORVANE_WRITE_CALLLEVEL_TRACE")) {
    std::ofstream out(path);
    out << "# cm4_calllevels.elf on the simulated MK66FN2M0XXX18 from reset to end_loop: traced PCs, oldest "
           "first\n";
    for (U64 pc : board) out << std::hex << pc << '\n';
  }
  const std::vector<U64> trace = ReadDump();
  ASSERT_EQ(board, trace) << "the committed dump is not this board's trace; rewrite it and rerun walk.py";
  const std::vector<Row> expected = ReadWalk();
  ASSERT_GT(expected.size(), 50u);

  // The run holds what the tree is about: both interrupts, the tail call and the mutual recursion.
  std::set<U64> functions;
  for (const Row& r : expected) functions.insert(std::get<1>(r));
  for (const char* name :
       {"SysTick_Handler", "PendSV_Handler", "pend_work", "tail_step", "leaf_step", "ping_f", "ping_g"})
    EXPECT_TRUE(functions.count(Start(name))) << name;

  for (size_t batch :
       {trace.size(), size_t(200000), size_t(4096), size_t(1000), size_t(97), size_t(13), size_t(2)}) {
    SCOPED_TRACE(testing::Message() << "batches of " << batch);
    ITrace_ResetCallLevels();
    Feed(trace, batch);
    EXPECT_EQ(ITrace_GetFedCount(), trace.size());
    EXPECT_EQ(ITrace_GetAnalysedCount(), trace.size());
    EXPECT_EQ(ITrace_GetPendingCount(), 0u);
    EXPECT_EQ(ITrace_GetBaseLevel(), ITRACE_START_LEVEL);
    const std::vector<Row> tree = Tree();
    EXPECT_EQ(tree, expected) << Describe(tree);
  }
}

// Interrupts taken at awkward instruction boundaries, fed whole and in batches of every size, so that a
// batch boundary falls at each position once: right after the handler's return, right after its entry,
// inside it. The handler's frame sits on the frame it interrupted, and the interrupted frame goes on after
// the return as if nothing had come between.
TEST_F(CallLevelsTest, InterruptsAtInstructionBoundaries) {
  struct Frame {
    int level;
    const char* function;
    U64 start, end;
  };
  struct Shape {
    const char* what;
    std::vector<std::pair<const char*, std::vector<U64>>> run;  // function, offsets into it
    std::vector<Frame> tree;
  };
  const std::vector<Shape> shapes = {
      {"SysTick after busy's return, before the caller's next instruction",
       {{"ping_f", {0x0, 0x2, 0x4, 0x6}},
        {"busy", {0x0, 0x2, 0x18, 0x1a}},
        {"SysTick_Handler", {0x0, 0x2, 0x4, 0x6, 0x8}},
        {"ping_f", {0xa, 0xc, 0xe}}},
       {{0, "ping_f", 0, 16}, {1, "busy", 4, 13}, {2, "SysTick_Handler", 8, 13}}},
      {"PendSV pended by a store, taken after the following branch",
       {{"ping_f", {0x1a, 0x1e, 0x22, 0x26}},
        {"PendSV_Handler", {0x0, 0x2, 0x4, 0x6}},
        {"pend_work", {0x0, 0x4, 0x6}},
        {"PendSV_Handler", {0xa, 0xc, 0xe, 0x10}},
        {"ping_f", {0x10, 0x12}},
        {"ping_g", {0x0, 0x2}}},
       {{0, "ping_f", 0, 19}, {1, "PendSV_Handler", 4, 15}, {2, "pend_work", 8, 11}, {1, "ping_g", 17, 19}}},
      {"SysTick after a call, before the callee's first instruction",
       {{"ping_f", {0x0, 0x2, 0x4, 0x6}},
        {"SysTick_Handler", {0x0, 0x2, 0x4, 0x6, 0x8}},
        {"busy", {0x0, 0x2}}},
       {{0, "ping_f", 0, 11}, {1, "SysTick_Handler", 4, 9}, {1, "busy", 9, 11}}},
      {"SysTick after a tail branch, before its target",
       {{"ping_f", {0x28, 0x2a}},
        {"tail_step", {0x0, 0x2, 0x4, 0x6, 0x8, 0xa}},
        {"SysTick_Handler", {0x0, 0x2, 0x4, 0x6, 0x8}},
        {"leaf_step", {0x0, 0x2, 0x4, 0x6, 0x8, 0xa}},
        {"ping_f", {0x2e, 0x30}}},
       {{0, "ping_f", 0, 21},
        {1, "tail_step", 2, 13},
        {1, "leaf_step", 13, 19},
        {2, "SysTick_Handler", 8, 13}}},
  };
  for (const Shape& shape : shapes) {
    std::vector<U64> trace;
    for (const auto& [function, offsets] : shape.run)
      for (U64 offset : offsets) trace.push_back(Start(function) + offset);
    std::vector<Row> expected;
    for (const Frame& f : shape.tree) expected.emplace_back(f.level, Start(f.function), f.start, f.end);
    std::sort(expected.begin(), expected.end());
    for (size_t batch = 1; batch <= trace.size(); ++batch) {
      SCOPED_TRACE(testing::Message() << shape.what << ", batches of " << batch);
      ITrace_ResetCallLevels();
      Feed(trace, batch);
      EXPECT_EQ(ITrace_GetAnalysedCount(), trace.size());
      EXPECT_EQ(ITrace_GetPendingCount(), 0u);
      EXPECT_EQ(Tree(), expected) << Describe(Tree());
    }
  }
}

// busy called by ping_f returns at the newest batch's oldest address: which frame it returns to is known
// only with older entries, so those wait for them; when none will come (a flush), the caller lies one
// level out from the start. Probe markers in the trace belong to the frame they come in.
TEST_F(CallLevelsTest, ReturnsPastTheOldestEntryWaitForOlderOnes) {
  std::vector<U64> run;
  for (U64 o : {0x0, 0x2, 0x4, 0x6}) run.push_back(Start("ping_f") + o);
  for (U64 o : {0x0, 0x2, 0x18, 0x1a}) run.push_back(Start("busy") + o);
  for (U64 o : {0xa, 0xc, 0xe}) run.push_back(Start("ping_f") + o);
  const std::vector<U64> newestFirst(run.rbegin(), run.rend());
  const U64 pingF = Start("ping_f"), busy = Start("busy");

  // The newest four: busy's return and three instructions of ping_f.
  ITrace_ResetCallLevels();
  ITrace_UpdateCallLevels(4, newestFirst.data());
  EXPECT_EQ(ITrace_GetAnalysedCount(), 3u);
  EXPECT_EQ(ITrace_GetPendingCount(), 1u);
  EXPECT_EQ(Tree(), (std::vector<Row>{{0, pingF, 0, 3}}));
  // The older entries settle it: busy was called by ping_f.
  ITrace_UpdateCallLevels(7, newestFirst.data() + 4);
  EXPECT_EQ(ITrace_GetPendingCount(), 0u);
  EXPECT_EQ(Tree(), (std::vector<Row>{{0, pingF, 0, 11}, {1, busy, 4, 8}}));
  EXPECT_EQ(ITrace_FlushCallLevels(), 0u);

  // No older entries: ping_f is taken to have called busy before the trace began.
  ITrace_ResetCallLevels();
  ITrace_UpdateCallLevels(4, newestFirst.data());
  EXPECT_EQ(ITrace_FlushCallLevels(), 1u);
  EXPECT_EQ(ITrace_GetAnalysedCount(), 4u);
  EXPECT_EQ(Tree(), (std::vector<Row>{{0, pingF, 0, 4}, {1, busy, 0, 1}}));

  // Markers between ping_f's call and busy, and inside busy: no level of their own.
  std::vector<U64> marked = run;
  marked.insert(marked.begin() + 4, 0xFFFFFFF5u);
  marked.insert(marked.begin() + 7, 0xFFFFFFFFu);
  ITrace_ResetCallLevels();
  Feed(marked, 3);
  EXPECT_EQ(ITrace_GetAnalysedCount(), marked.size());
  EXPECT_EQ(Tree(), (std::vector<Row>{{0, pingF, 0, 13}, {1, busy, 5, 10}}));
}

TEST_F(CallLevelsTest, FunctionTableAgainstNm) {
  // Every function symbol of the file is a range; the vector table's handlers are flagged.
  EXPECT_EQ(ITrace_GetFunctionRangeCount(), ELF_GetSortedElfSymbolCount(Core::GetProgramFile()));
  const U32 systick = Fn("SysTick_Handler"), pendsv = Fn("PendSV_Handler");
  ASSERT_NE(systick, ITRACE_NO_FUNCTION);
  EXPECT_EQ(ITrace_GetFunctionRange(systick)->Handler, 1);
  EXPECT_EQ(ITrace_GetFunctionRange(pendsv)->Handler, 1);
  EXPECT_EQ(ITrace_GetFunctionRange(Fn("main"))->Handler, 0);
  EXPECT_EQ(ITrace_GetFunctionRange(Fn("pend_work"))->Handler, 0);      // a handler's callee is none
  EXPECT_EQ(ITrace_GetFunctionRange(Fn("Reset_Handler"))->Handler, 0);  // entry 1 is not a handler

  // A range's end belongs to the next range; a gap between functions (literal pool padding) to none.
  const ITraceFunctionRange* leaf = ITrace_GetFunctionRange(Fn("leaf_step"));
  EXPECT_EQ(ITrace_FindFunctionIndex(leaf->Start), Fn("leaf_step"));
  EXPECT_EQ(ITrace_FindFunctionIndex(leaf->End - 1), Fn("leaf_step"));
  EXPECT_NE(ITrace_FindFunctionIndex(leaf->End), Fn("leaf_step"));
  EXPECT_EQ(ITrace_FindFunctionIndex(0x1FFFFFFF), ITRACE_NO_FUNCTION);

  // A file without symbols gives an empty table.
  ITrace_ResetFunctionRanges(nullptr);
  EXPECT_EQ(ITrace_GetFunctionRangeCount(), 0u);
  EXPECT_EQ(ITrace_FindFunctionIndex(leaf->Start), ITRACE_NO_FUNCTION);
}

// A context switch at every entry of leaf_step: the results are finished there and the next chunk starts
// fresh, so no segment reaches across a marker.
TEST_F(CallLevelsTest, SplitsAtContextSwitchAddresses) {
  const std::vector<U64> trace = ReadDump();
  static U64 s_split;
  s_split = Start("leaf_step");
  ITrace_SetSplitAddrCallback([](ITraceSplitAddrs* a) {
    a->NumFunctionAddrs = 1;
    a->FunctionAddrs[0] = s_split;
  });
  std::vector<U64> positions;
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i] == s_split) positions.push_back(i);
  ASSERT_GE(positions.size(), 2u);

  for (size_t batch : {trace.size(), size_t(1000)}) {
    SCOPED_TRACE(testing::Message() << "batches of " << batch);
    ITrace_ResetCallLevels();
    Feed(trace, batch);
    EXPECT_EQ(ITrace_HasSplits(), 1);
    EXPECT_EQ(ITrace_GetAnalysedCount(), trace.size());
    std::vector<U64> markers;
    for (U64 i = 0; i < ITrace_GetSplitMarkerCount(); ++i) markers.push_back(ITrace_GetSplitMarkerPos(i));
    EXPECT_EQ(markers, positions);
    for (const Row& r : Tree())
      for (U64 m : markers) EXPECT_FALSE(std::get<2>(r) < m && m < std::get<3>(r)) << Describe({r});
    // The tree reaches every position: the outermost level covers the whole trace without a gap.
    ITraceCallSegment s;
    U64 covered = 0;
    for (I64 i = 0; ITrace_GetRelCallLevelEntry(0, i, &s) == 0; ++i) {
      EXPECT_LE(s.Start, covered);
      covered = std::max(covered, s.End);
    }
    EXPECT_EQ(covered, trace.size());
  }
  // A reset keeps the function table and the split addresses; freeing drops both, but not the callback
  // the program installed once: the next feed asks it for the split addresses again.
  ITrace_ResetCallLevels();
  EXPECT_EQ(ITrace_HasSplits(), 0);
  EXPECT_NE(ITrace_FindFunctionIndex(s_split), ITRACE_NO_FUNCTION);
  ITrace_FreeCallLevels();
  EXPECT_EQ(ITrace_FindFunctionIndex(s_split), ITRACE_NO_FUNCTION);
  ASSERT_EQ(ITrace_ResetFunctionRanges(Core::GetProgramFile()), 0);
  ITrace_ResetCallLevels();
  Feed(trace, trace.size());
  std::vector<U64> again;
  for (U64 i = 0; i < ITrace_GetSplitMarkerCount(); ++i) again.push_back(ITrace_GetSplitMarkerPos(i));
  EXPECT_EQ(again, positions);
  ITrace_SetSplitAddrCallback(nullptr);
}

// A stretch inside one function: one segment on the start level over the whole stretch; lookups by
// position.
TEST_F(CallLevelsTest, OneFunctionAndLookups) {
  const U64 busy = Start("busy");
  const std::vector<U64> stretch = {busy, busy + 2, busy + 4, busy + 6, busy + 4, busy + 6};
  ITrace_ResetCallLevels();
  Feed(stretch, stretch.size());
  const ITraceCallSegment* s = ITrace_GetCallLevelEntry(ITRACE_START_LEVEL, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Function, Fn("busy"));
  EXPECT_EQ(s->Start, 0u);
  EXPECT_EQ(s->End, stretch.size());
  EXPECT_EQ(ITrace_GetCallLevelEntry(ITRACE_START_LEVEL, 1), nullptr);
  EXPECT_EQ(ITrace_GetCallLevelEntry(ITRACE_NO_LEVEL, 0), nullptr);
  EXPECT_EQ(ITrace_GetTopLevel(), ITRACE_START_LEVEL);
  EXPECT_EQ(ITrace_FindCallLevelEntry(ITRACE_START_LEVEL, 3), 0);
  EXPECT_EQ(ITrace_FindCallLevelEntry(ITRACE_START_LEVEL + 1, 3), -1);
  EXPECT_EQ(ITrace_UpdateCallLevels(0, nullptr), 0u);
}

}  // namespace
