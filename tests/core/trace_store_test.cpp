// The instruction-trace store: block layout over reads and halts, the maximum, timestamps and the
// snapshot section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/trace_store.h"
#include "foundation/messages.h"
#include "stream_support.h"

namespace {

typedef QUORIX_STRACE_TIMESTAMP_INFO STAMP;

std::vector<U64> Entries() {
  std::vector<U64> out(ITrace_GetLength());
  ChunkArray_Read(&ITraceEntries, 0, static_cast<I64>(out.size()), out.data());
  return out;
}

std::vector<I64> BlockEnds() {
  std::vector<I64> out(ITrace_GetBlockCount());
  ChunkArray_Read(&ITraceBlockEnds, 0, static_cast<I64>(out.size()), out.data());
  return out;
}

std::vector<U32> Reasons() {
  std::vector<U32> out;
  for (U64 i = 0; ITrace_GetBlockHaltReason(i) != 0xFFFFFFFFu; ++i)
    out.push_back(ITrace_GetBlockHaltReason(i));
  return out;
}

// (position, cycles) of every stored timestamp.
std::vector<std::pair<U32, I64>> Stamps() {
  std::vector<std::pair<U32, I64>> out;
  for (I64 i = 0; i < ITraceTimestamps.NumItems; ++i) {
    const auto* s = static_cast<const STAMP*>(ChunkArray_At(&ITraceTimestamps, i));
    out.push_back({s->Index + static_cast<U32>(s->Base), s->Cycles});
  }
  return out;
}

std::vector<U64> Range(U64 first, U64 count) {
  std::vector<U64> v(count);
  for (U64 i = 0; i < count; ++i) v[i] = first + i;
  return v;
}

class TraceStore : public ::testing::Test {
 protected:
  void SetUp() override {
    Msg_InitCatalogue();
    coretest::InstallSessionStream();
    ITrace_FreeBlockLayout();
    ITrace_SetMaxEntries(ITRACE_DEFAULT_MAX_ENTRIES);
  }
  void TearDown() override {
    ITrace_FreeBlockLayout();
    ITrace_SetLogCallback(nullptr);
    SessionStream_SetHooks(nullptr);
  }
  U64 Add(const std::vector<U64>& entries, bool first, bool partial = false, I32 reason = 0,
          U64* dropped = nullptr, std::vector<STAMP> stamps = {}) {
    return ITrace_AddTraceData(entries.size(), entries.data(), stamps.size(), stamps.data(), first, partial,
                               reason, dropped);
  }
};

TEST_F(TraceStore, ReadsOfAStretchFollowEachOtherAndHaltsStartNewBlocks) {
  U64 dropped = 99;
  EXPECT_EQ(Add({}, true, false, 2, &dropped), 0u);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(ITrace_GetBlockCount(), 0u);

  EXPECT_EQ(Add(Range(100, 3), true, false, 2), 3u);  // halt 1: breakpoint
  EXPECT_EQ(Add(Range(103, 2), false), 2u);           // the same stretch continues, older
  EXPECT_EQ(Add(Range(200, 4), true, false, 0), 4u);  // halt 2: halt request, in front of all
  EXPECT_EQ(Entries(), (std::vector<U64>{200, 201, 202, 203, 100, 101, 102, 103, 104}));
  EXPECT_EQ(BlockEnds(), (std::vector<I64>{4, 9}));
  EXPECT_EQ(Reasons(), (std::vector<U32>{0, 2}));

  // A single step (first read, partial) joins the newest block at its front with no reason of its own.
  EXPECT_EQ(Add({300}, true, true, 5), 1u);
  EXPECT_EQ(Entries().front(), 300u);
  EXPECT_EQ(BlockEnds(), (std::vector<I64>{5, 10}));
  EXPECT_EQ(Reasons(), (std::vector<U32>{0, 2}));

  // Distances to the next older block.
  EXPECT_EQ(ITrace_GetInstCountToNextBlock(0), 5u);
  EXPECT_EQ(ITrace_GetInstCountToNextBlock(4), 1u);
  EXPECT_EQ(ITrace_GetInstCountToNextBlock(5), 5u);
  EXPECT_EQ(ITrace_GetInstCountToNextBlock(9), 1u);
  EXPECT_EQ(ITrace_GetInstCountToNextBlock(10), 0u);
  EXPECT_EQ(ITrace_GetInstCountToNextBlock(~0ull), 0u);
  EXPECT_EQ(ITrace_GetBlockHaltReason(2), 0xFFFFFFFFu);
}

TEST_F(TraceStore, TheMaximumDropsOldDataButNeverTheBlockOfAContinuingRead) {
  ITrace_SetMaxEntries(10);
  Add(Range(0, 10), true, false, 2);
  U64 dropped = 99;
  EXPECT_EQ(Add(Range(50, 3), false, false, 0, &dropped), 0u);  // continuing: cut short, nothing dropped
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(ITrace_GetLength(), 10u);

  EXPECT_EQ(Add(Range(20, 4), true, false, 1, &dropped), 4u);  // a new stretch pushes out the oldest
  EXPECT_EQ(dropped, 4u);
  EXPECT_EQ(Entries(), (std::vector<U64>{20, 21, 22, 23, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(BlockEnds(), (std::vector<I64>{4, 10}));

  // A continuing read may push out older blocks, not its own.
  EXPECT_EQ(Add(Range(24, 8), false, false, 0, &dropped), 6u);
  EXPECT_EQ(dropped, 6u);
  EXPECT_EQ(Entries(), Range(20, 10));
  EXPECT_EQ(BlockEnds(), (std::vector<I64>{10}));

  // A first read larger than the maximum keeps its first (newest) entries only, and no old timestamp.
  ITrace_FreeBlockLayout();
  Add(Range(0, 6), true, false, 2, nullptr, {{600, 0, 0}, {500, 5, 0}});
  EXPECT_EQ(Add(Range(100, 14), true, false, 0, &dropped), 10u);
  EXPECT_EQ(dropped, 6u);
  EXPECT_EQ(Entries(), Range(100, 10));
  EXPECT_EQ(BlockEnds(), (std::vector<I64>{10}));
  EXPECT_TRUE(Stamps().empty());

  // A maximum lowered below the length: the next read drops down to it and leaves a consistent layout.
  ITrace_SetMaxEntries(3);
  EXPECT_EQ(Add(Range(7, 2), true, false, 0, &dropped), 0u);
  EXPECT_EQ(ITrace_GetLength(), 7u);
  EXPECT_EQ(BlockEnds(), (std::vector<I64>{7}));
}

TEST_F(TraceStore, TimestampsFollowTheirInstructionsWhenNewerReadsArrive) {
  // Stretch 1: positions 0..5 with stamps at 0 and 5 (cycles falling towards older instructions).
  Add(Range(0, 6), true, false, 2, nullptr, {{1000, 0, 0}, {900, 5, 0}});
  EXPECT_EQ(Stamps(), (std::vector<std::pair<U32, I64>>{{0, 1000}, {5, 900}}));
  // Its continuation goes behind it.
  Add(Range(6, 4), false, false, 0, nullptr, {{880, 0, 0}, {850, 3, 0}});
  EXPECT_EQ(Stamps(), (std::vector<std::pair<U32, I64>>{{0, 1000}, {5, 900}, {6, 880}, {9, 850}}));
  // Stretch 2 in front: every older stamp moves by the 3 added.
  Add(Range(20, 3), true, false, 0, nullptr, {{5000, 0, 0}, {4990, 2, 0}});
  EXPECT_EQ(Stamps(), (std::vector<std::pair<U32, I64>>{
                          {0, 5000}, {2, 4990}, {3, 1000}, {8, 900}, {9, 880}, {12, 850}}));
  // A continuing read cut short keeps only the records of the entries it stored.
  ITrace_FreeBlockLayout();
  ITrace_SetMaxEntries(12);
  Add(Range(0, 10), true, false, 2, nullptr, {{100, 0, 0}});
  EXPECT_EQ(Add(Range(10, 4), false, false, 0, nullptr, {{90, 0, 0}, {80, 3, 0}}), 2u);
  EXPECT_EQ(Stamps(), (std::vector<std::pair<U32, I64>>{{0, 100}, {10, 90}}));
}

// The one test that feeds invalid timestamps: the warning comes once in the life of the process.
TEST_F(TraceStore, InvalidTimestampsAreSkippedAndReportedOnce) {
  static std::vector<std::pair<std::string, int>> reports;
  ITrace_SetLogCallback([](const char* text, int kind) { reports.push_back({text, kind}); });
  Add(Range(0, 8), true, false, 2, nullptr, {{500, 0, 0}, {500, 2, 0}, {400, 4, 0}, {450, 6, 0}});
  EXPECT_EQ(Stamps(), (std::vector<std::pair<U32, I64>>{{0, 500}, {4, 400}}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].first.find("Invalid trace timestamp detected at cycle 500, buffer index 2"),
            std::string::npos)
      << reports[0].first;
  EXPECT_EQ(reports[0].second, 1);
  // Across reads of one stretch the previous record is remembered; a new stretch forgets it.
  Add(Range(8, 2), false, false, 0, nullptr, {{390, 0, 0}, {395, 1, 0}});
  EXPECT_EQ(Stamps().back(), (std::pair<U32, I64>{8, 390}));
  Add(Range(20, 2), true, false, 0, nullptr, {{5000, 0, 0}});
  EXPECT_EQ(Stamps().front(), (std::pair<U32, I64>{0, 5000}));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(TraceStore, SnapshotRoundTripsAllFourArrays) {
  Add(Range(0, 5), true, false, 2, nullptr, {{1000, 0, 0}, {990, 4, 0}});
  Add(Range(10, 3), true, false, 4, nullptr, {{2000, 1, 0}});
  Add(Range(20, 2), true, false, 0);
  ITrace_SetMaxEntries(7);
  Add(Range(30, 2), true, false, 10);  // drops the oldest block: its reason stays as an extra element
  ASSERT_GT(ITraceBlockReasons.NumItems, ITraceBlockEnds.NumItems);
  const auto entries = Entries();
  const auto ends = BlockEnds();
  const auto stamps = Stamps();
  const auto reasons = Reasons();

  I32 h = coretest::OpenForWriting("trace");
  ASSERT_EQ(ITrace_SaveToSnapshot(h), 0);
  SessionFile_Close(h);
  const std::vector<U8> bytes = coretest::ReadStream("trace");
  ASSERT_EQ(coretest::GetU64(bytes, 0), ITRACE_SNAPSHOT_TAG);
  EXPECT_EQ(coretest::GetU64(bytes, 8), bytes.size() - 16);

  ITrace_FreeBlockLayout();
  h = coretest::OpenForReading("trace");
  ASSERT_EQ(ITrace_LoadFromSnapshot(h), 0);
  SessionFile_Close(h);
  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(BlockEnds(), ends);
  EXPECT_EQ(Stamps(), stamps);
  EXPECT_EQ(Reasons(), reasons);
  EXPECT_EQ(ITraceInsertPos, 0u);

  // A stream without the section: the store stays as it is.
  coretest::WriteStream("notrace", coretest::ByteWriter().U(0x55).U(0).bytes);
  h = coretest::OpenForReading("notrace");
  EXPECT_EQ(ITrace_LoadFromSnapshot(h), -2);
  SessionFile_Close(h);
  EXPECT_EQ(Entries(), entries);

  // Broken sections: cut inside the entries, or arrays that do not fit together. The store is emptied
  // and the error text names the data.
  struct Case {
    const char* name;
    std::vector<U8> bytes;
    const char* error;
  };
  std::vector<U8> cut(bytes.begin(), bytes.end() - 40);
  coretest::ByteWriter misfit;                         // one block ending at 5 over 3 entries
  misfit.U(ITRACE_SNAPSHOT_TAG).U(36 + 32 + 52 + 28);  // the four arrays below
  misfit.U(CHUNK_ARRAY_MAGIC).U(8 + 12).U(1).U(8, 4).U(5);
  misfit.U(CHUNK_ARRAY_MAGIC).U(4 + 12).U(1).U(4, 4).U(2, 4);
  misfit.U(CHUNK_ARRAY_MAGIC).U(24 + 12).U(3).U(8, 4).U(1).U(2).U(3);
  misfit.U(CHUNK_ARRAY_MAGIC).U(12).U(0).U(16, 4);
  const Case cases[] = {{"cut short", cut, "error loading instruction trace data"},
                        {"block end past the entries", misfit.bytes, "error loading block layout"}};
  for (const Case& c : cases) {
    coretest::WriteStream("badtrace", c.bytes);
    h = coretest::OpenForReading("badtrace");
    EXPECT_EQ(ITrace_LoadFromSnapshot(h), -1) << c.name;
    SessionFile_Close(h);
    EXPECT_EQ(ITrace_GetLength(), 0u) << c.name;
    EXPECT_EQ(ITrace_GetBlockCount(), 0u) << c.name;
    EXPECT_STREQ(SessionStream_GetErrorText(), c.error) << c.name;
  }
}

}  // namespace
