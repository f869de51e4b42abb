// The trace window's display model over a store filled read by read: rebuilds in slices, live chunks,
// block splits, partial reads, head-row drops and trims, each case checking the running sums after every
// operation. Functions come from a fixed address map, so no program file is needed.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "trace_test_support.h"

namespace {

// Drives the trace window's display model through a table of scenarios and two separate tests.
// Entries reach the model either by way of the shared store, filled with AddRead and then rebuilt,
// or directly as chunks through Append. Index 0 is the newest trace block, function block and row,
// so arriving data renumbers what is older. Both paths end in Op, which checks the invariants
// before a case looks at its own counts, kinds and heights. Cases share no model, and the store is
// reset before each of them.
constexpr U64 kPC = 0x4000;  // the current PC: fake function 0x41

struct Harness {
  CInstTraceModel model;
  // Entry counts passed to the progress callback, in call order. Nothing clears the list, so a
  // second Rebuild in one case would add to it.
  std::vector<I64> slices;

  Harness() {
    model.SetFuncLookup(kFakeLookup);
    // Rows are 15 high and headers 20. An expanded function block of three rows is therefore 3 *
    // 15 + 20 + 2 = 67 high, a collapsed one 20.
    model.SetMetrics(15, 20);
  }
  // Runs one operation and checks the model's promises afterwards.
  void Op(const std::function<void()>& op) {
    op();
    ExpectInvariants(model);
  }
  void Rebuild() {
    Op([&] { model.RebuildFromStore(kPC, [&](I64 n) { slices.push_back(n); }); });
  }
  // The program counters come newest first. Without newBlock they go below the rows already at the
  // build cursor, as older entries of the same read. Unlike Rebuild, this adds no current-PC row:
  // where a case needs one, the first entry plays it, and dropHead removes the former top row.
  void Append(const std::vector<U64>& pcs, bool newBlock, bool continuation, I32 kind, bool dropHead) {
    Op([&] {
      model.AppendTraceChunk(static_cast<I64>(pcs.size()), pcs.data(), newBlock, continuation, kind,
                             dropHead);
    });
  }
  // The index must be in range, since GetFuncBlockAt answers null outside the model and the result
  // is dereferenced here.
  ELF_SYM_HANDLE FunctionOf(I64 funcBlock) const { return model.GetFuncBlockAt(funcBlock)->Function; }
};

// n entries alternating between functions a and b (newest first).
std::vector<U64> Alternating(I64 n, U64 a, U64 b) {
  // Neighbours differ in function, so n entries give n function blocks: Alternating(4, 1, 2)
  // yields functions 1, 2, 1, 2.
  std::vector<U64> pcs(static_cast<size_t>(n));
  for (I64 i = 0; i < n; ++i) pcs[static_cast<size_t>(i)] = In(i % 2 ? b : a, static_cast<U64>(i));
  return pcs;
}

// All entries lie in one function, so they merge into a single function block however many chunks
// carry them.
std::vector<U64> RunIn(I64 n, U64 function) {
  std::vector<U64> pcs(static_cast<size_t>(n));
  for (I64 i = 0; i < n; ++i) pcs[static_cast<size_t>(i)] = In(function, static_cast<U64>(i));
  return pcs;
}

struct CASE {
  const char* Name;
  std::function<void(Harness&)> Run;
};

const CASE kCases[] = {
    {"empty store: nothing built",
     [](Harness& h) {
       // An empty store gets no current-PC row either, and the slice callback is not called.
       h.Rebuild();
       EXPECT_EQ(h.model.GetBlockCount(), 0);
       EXPECT_EQ(h.model.GetInstCount(), 0);
       EXPECT_TRUE(h.slices.empty());
     }},
    {"one block of 5 entries: 6 rows, row 0 the current PC",
     [](Harness& h) {
       AddRead(RunIn(5, 3), HR_BREAKPOINT);
       h.Rebuild();
       ASSERT_EQ(h.model.GetBlockCount(), 1);
       EXPECT_EQ(h.model.GetInstCount(), 6);
       EXPECT_EQ(h.model.GetBlock(0)->Kind, HR_BREAKPOINT);
       ASSERT_EQ(h.model.GetFuncBlockCount(), 2);
       EXPECT_EQ(h.FunctionOf(0), FakeFunctionAt(kPC));
       EXPECT_EQ(h.model.GetFuncBlockInstCount(0), 1);
       EXPECT_EQ(h.FunctionOf(1), 3u);
       // The current PC lies in another function than the entries, so it forms its own function
       // block and takes instruction 0.
       EXPECT_EQ(h.model.GetFuncBlockFirstInst(1), 1);
       EXPECT_EQ(h.model.GetFuncBlockInstCount(1), 5);
     }},
    {"450,000 entries: slices of 200,000, 200,000 and 50,000; only the newest block's first has the PC",
     [](Harness& h) {
       AddRead(RunIn(450000, 7), HR_RESET);  // older block
       AddRead(RunIn(5, 9), HR_BREAKPOINT);  // newer block
       h.Rebuild();
       // The older read is built first and a slice never spans two reads: 450,000 splits into
       // 200,000 + 200,000 + 50,000, then the newer read's 5 follow.
       EXPECT_EQ(h.slices, (std::vector<I64>{200000, 200000, 50000, 5}));
       ASSERT_EQ(h.model.GetBlockCount(), 2);
       EXPECT_EQ(h.model.GetBlock(0)->InstCount, 6);
       EXPECT_EQ(h.model.GetBlock(1)->InstCount, 450000);
       EXPECT_EQ(h.model.GetBlock(1)->FuncBlocks.size(), 1u);  // one function over all three slices
       EXPECT_EQ(h.model.GetInstCount(), 450006);
       EXPECT_EQ(h.model.GetBlock(1)->Kind, HR_RESET);
     }},
    {"10,000 function blocks: the next change splits, the newer part continues without a band",
     [](Harness& h) {
       // Each of the 10,005 entries is its own function block. The chunk is taken from its newest
       // end, so the first 10,000 fill the newer block and the remaining 5 form the older one,
       // which keeps the halt reason.
       h.Append(Alternating(10005, 1, 2), true, false, HR_BREAKPOINT, false);
       ASSERT_EQ(h.model.GetBlockCount(), 2);
       const TRACE_BLOCK* newer = h.model.GetBlock(0);
       const TRACE_BLOCK* older = h.model.GetBlock(1);
       EXPECT_EQ(newer->Kind, TRACE_BLOCK_CONTINUED);
       EXPECT_EQ(newer->FuncBlocks.size(), 10000u);
       EXPECT_EQ(newer->InstCount, 10000);
       EXPECT_EQ(older->Kind, HR_BREAKPOINT);
       EXPECT_EQ(older->FuncBlocks.size(), 5u);
       EXPECT_EQ(older->InstCount, 5);
       EXPECT_EQ(h.model.GetFuncBlockCount(), 10005);
     }},
    {"Collapse All: a new block arrives collapsed; Expand All clears that",
     [](Harness& h) {
       h.Append(Alternating(4, 1, 2), true, false, HR_BREAKPOINT, false);
       // Besides collapsing what exists, this sets the flag that decides how later function blocks
       // arrive.
       h.Op([&] { h.model.CollapseAll(); });
       EXPECT_TRUE(h.model.GetCollapseNew());
       h.Append(RunIn(3, 5), true, false, HR_HALT, false);
       EXPECT_EQ(h.model.GetFuncBlockAt(0)->Expanded, 0);
       EXPECT_EQ(h.model.GetFuncBlockHeight(0), 20);
       h.Op([&] { h.model.ExpandAll(); });
       EXPECT_FALSE(h.model.GetCollapseNew());
       h.Append(RunIn(3, 6), true, false, HR_HALT, false);
       EXPECT_EQ(h.model.GetFuncBlockAt(0)->Expanded, 1);
       EXPECT_EQ(h.model.GetFuncBlockHeight(0), 3 * 15 + 20 + 2);
     }},
    {"partial read: a continued block, the matching function block below moves up",
     [](Harness& h) {
       // Block 0 (older read): newest rows in function 4, then function 3.
       std::vector<U64> first = RunIn(3, 4);
       for (U64 pc : RunIn(2, 3)) first.push_back(pc);
       h.Append(first, true, false, HR_BREAKPOINT, false);
       // The partial read ends (oldest) in function 4, the newest function of the block below.
       std::vector<U64> partial = {In(8), In(4, 1), In(4, 2)};
       h.Append(partial, true, true, HR_BREAKPOINT, true);
       ASSERT_EQ(h.model.GetBlockCount(), 2);
       EXPECT_EQ(h.model.GetBlock(0)->Kind, TRACE_BLOCK_CONTINUED);
       EXPECT_EQ(h.model.GetBlock(0)->FuncBlocks.size(), 2u);
       // Three rows of function 4 from below, less the dropped head row, joined the two new ones.
       EXPECT_EQ(h.model.GetBlock(0)->InstCount, 3 + 2);
       EXPECT_EQ(h.model.GetFuncBlockInstCount(1), 4);
       // Function 4 has left this block, leaving the two rows of function 3. The total is 5 + 2 =
       // 7.
       EXPECT_EQ(h.model.GetBlock(1)->FuncBlocks.size(), 1u);
       EXPECT_EQ(h.FunctionOf(2), 3u);
       EXPECT_EQ(h.model.GetInstCount(), 7);
     }},
    {"a lone current-PC row is dropped when a new block arrives",
     [](Harness& h) {
       std::vector<U64> first = {In(9)};
       for (U64 pc : RunIn(4, 2)) first.push_back(pc);
       h.Append(first, true, false, HR_BREAKPOINT, false);
       ASSERT_EQ(h.model.GetFuncBlockCount(), 2);
       // Dropping the head row empties function 9's function block, which must disappear with it;
       // the block shrinks from 5 rows to 4.
       h.Append(RunIn(2, 5), true, false, HR_HALT, true);
       ASSERT_EQ(h.model.GetBlockCount(), 2);
       EXPECT_EQ(h.model.GetBlock(1)->FuncBlocks.size(), 1u);
       EXPECT_EQ(h.model.GetBlock(1)->InstCount, 4);
       // A block of nothing but the PC row goes as a whole.
       h.Append({In(11)}, true, false, HR_HALT, false);
       h.Append(RunIn(2, 6), true, false, HR_HALT, true);
       EXPECT_EQ(h.model.GetBlockCount(), 3);
       EXPECT_EQ(h.model.GetInstCount(), 2 + 2 + 4);
     }},
    {"the head row of a longer first function block only loses one row",
     [](Harness& h) {
       h.Append(RunIn(4, 2), true, false, HR_BREAKPOINT, false);
       // The dropped row shares its function block with three others, so the function block stays.
       h.Append(RunIn(2, 5), true, false, HR_HALT, true);
       EXPECT_EQ(h.model.GetBlock(1)->InstCount, 3);
     }},
    {"trims: a partial trim keeps the newer rows, a trim past everything empties the list",
     [](Harness& h) {
       h.Append(Alternating(6, 1, 2), true, false, HR_RESET, false);  // older block: 6 function blocks
       h.Append(RunIn(4, 3), true, false, HR_BREAKPOINT, false);      // newer block
       // The argument is the number of rows to remove, not to keep. Of 6 + 4 rows, five go from
       // the older block, leaving 1 + 4; the next trim of 2 leaves 3.
       h.Op([&] { h.model.TrimOldest(5); });
       ASSERT_EQ(h.model.GetBlockCount(), 2);
       EXPECT_EQ(h.model.GetBlock(1)->InstCount, 1);
       EXPECT_EQ(h.model.GetInstCount(), 5);
       h.Op([&] { h.model.TrimOldest(2); });  // the older block and one row of the newer one
       ASSERT_EQ(h.model.GetBlockCount(), 1);
       EXPECT_EQ(h.model.GetInstCount(), 3);
       h.Op([&] { h.model.TrimOldest(100); });
       EXPECT_EQ(h.model.GetBlockCount(), 0);
       EXPECT_EQ(h.model.GetInstCount(), 0);
     }},
    {"cursor and anchor keep their numbers when data arrives",
     [](Harness& h) {
       h.Append(Alternating(6, 1, 2), true, false, HR_BREAKPOINT, false);
       h.model.m_cursor = {2, 0, 5};
       h.model.m_anchor = {4, 0, 1};
       h.Append(RunIn(3, 7), true, false, HR_HALT, false);
       EXPECT_EQ(h.model.m_cursor, (TRIPLE{2, 0, 5}));
       EXPECT_EQ(h.model.m_anchor, (TRIPLE{4, 0, 1}));
       // Function block 2 was function 1 before the new one arrived at index 0. Everything moved
       // down by one, so index 2 now names the former index 1, in function 2.
       EXPECT_EQ(h.FunctionOf(2), 2u);  // the same numbers now name a newer function block
     }},
    {"addresses in no function form function blocks with handle 0",
     [](Harness& h) {
       // Grouping compares neighbouring handles: the first two addresses share handle 0 and merge,
       // while the last stays apart because function 3 lies between.
       h.Append({kNoFunction + 2, kNoFunction, In(3), kNoFunction + 8}, true, false, HR_HALT, false);
       ASSERT_EQ(h.model.GetFuncBlockCount(), 3);
       EXPECT_EQ(h.FunctionOf(0), 0u);
       EXPECT_EQ(h.model.GetFuncBlockInstCount(0), 2);
       EXPECT_EQ(h.FunctionOf(1), 3u);
       EXPECT_EQ(h.FunctionOf(2), 0u);
     }},
    {"a new block without program counters leaves no empty block",
     [](Harness& h) {
       h.Append(RunIn(3, 2), true, false, HR_BREAKPOINT, false);
       h.Append({}, true, false, HR_HALT, false);
       EXPECT_EQ(h.model.GetBlockCount(), 1);
       // After the empty read the build cursor must still point at a usable block, or this chunk
       // would have nowhere to go: 3 + 1 = 4 rows.
       h.Append(RunIn(1, 4), false, false, HR_HALT, false);
       EXPECT_EQ(h.model.GetInstCount(), 4);
     }},
    {"a chunk of the same read continues the block at the build cursor",
     [](Harness& h) {
       h.Append(RunIn(3, 2), true, false, HR_BREAKPOINT, false);
       h.Append(RunIn(2, 2), false, false, HR_BREAKPOINT, false);
       h.Append(RunIn(2, 4), false, false, HR_BREAKPOINT, false);
       ASSERT_EQ(h.model.GetBlockCount(), 1);
       EXPECT_EQ(h.model.GetBlock(0)->FuncBlocks.size(), 2u);
       // The second chunk continues the function of the last row, so it extends that function
       // block to 3 + 2 rows; only the third chunk opens a new one.
       EXPECT_EQ(h.model.GetFuncBlockInstCount(0), 5);
       EXPECT_EQ(h.model.GetInstCount(), 7);
     }},
};

TEST(TraceModel, Cases) {
  for (const CASE& c : kCases) {
    SCOPED_TRACE(c.Name);
    // The store is global and outlives each harness, so entries left by one case would show up in
    // the next case's Rebuild.
    ResetStore();
    Harness h;
    c.Run(h);
  }
  ResetStore();
}

// Queries outside the model answer null, 0 or -1 and change nothing.
TEST(TraceModel, OutOfRangeQueries) {
  Harness h;
  EXPECT_EQ(h.model.GetFuncBlockAt(0), nullptr);
  EXPECT_EQ(h.model.InsertTraceBlock(1, 0), nullptr);
  h.Append(RunIn(3, 2), true, false, HR_HALT, false);
  // The model holds one function block, so 1 is the first index past the end.
  for (I64 index : {-1ll, 1ll, 1000ll}) {
    EXPECT_EQ(h.model.GetFuncBlockAt(index), nullptr) << index;
    // 0 is also the right answer for function block 0, so callers cannot tell a bad index from
    // this value alone.
    EXPECT_EQ(h.model.GetFuncBlockFirstInst(index), 0) << index;
    EXPECT_EQ(h.model.GetFuncBlockInstCount(index), 0) << index;
    EXPECT_EQ(h.model.GetFuncBlockHeight(index), 0) << index;
    EXPECT_FALSE(h.model.SetExpanded(index, false)) << index;
  }
  EXPECT_EQ(h.model.GetFuncBlockInBlock(0, 1), nullptr);
  EXPECT_EQ(h.model.GetLastFuncBlockInBlock(3), nullptr);
  EXPECT_EQ(h.model.FindBlockOfInst(-1), -1);
  ExpectInvariants(h.model);
}

// Heights beyond 32 bits: a block of 200 million rows still sums without wrapping.
TEST(TraceModel, SumsBeyondThirtyTwoBits) {
  Harness h;
  h.model.SetMetrics(20, 20);
  std::vector<U64> pcs = RunIn(200000, 3);
  h.Append(pcs, true, false, HR_HALT, false);
  // Starts at 1 because Append has already added the first 200,000 rows; 1,000 chunks make 200
  // million. These calls bypass Op, so the invariants are checked once after the loop.
  for (int i = 1; i < 1000; ++i)
    h.model.AppendTraceChunk(static_cast<I64>(pcs.size()), pcs.data(), false, false, HR_HALT, false);
  ExpectInvariants(h.model);
  EXPECT_EQ(h.model.GetInstCount(), 200000000);
  // The sum is 4,000,000,044, above INT32_MAX. The ll suffix matters, as the product would
  // overflow a plain int. The first 20 + 2 belongs to the function block, the final 22 to the
  // trace block.
  EXPECT_EQ(h.model.GetBlock(0)->Height, 200000000ll * 20 + 20 + 2 + 22);
  EXPECT_GT(h.model.GetContentHeight(), I64(INT32_MAX));
}

}  // namespace
