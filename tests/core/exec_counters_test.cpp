// Execution counter tables on both back-ends, the registry, and the snapshot section through the
// in-memory session stream, including broken sections.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/core.h"
#include "core/exec_counters.h"
#include "foundation/data_file.h"
#include "stream_support.h"

namespace {

using coretest::ByteWriter;

// Counts the stretches a table holds storage for.
U64 StretchCount(const COUNTER_TABLE* t) {
  // The callback is a plain function pointer and cannot capture, so the counter travels through
  // the context pointer. The result is 0 when the table holds no storage, which a read of zeros
  // alone could not show.
  U64 n = 0;
  CounterTable_ForEachStretch(
      t, [](void* c, U64, U64, const U64*) { ++*static_cast<U64*>(c); }, &n);
  return n;
}

// Gives each segment the same physical and virtual address, so the tests need not care which one
// the snapshot code uses. The sizes are in bytes, and two bytes make one counter: a segment of
// 0x100 bytes has 0x80 counters.
void SetImage(const std::vector<std::pair<U64, U64>>& segments) {  // (address, memory size)
  std::vector<CORE_IMAGE_SEGMENT> s;
  for (const auto& [address, size] : segments) {
    CORE_IMAGE_SEGMENT seg = {};
    seg.PhysAddr = seg.VirtAddr = address;
    seg.MemSize = size;
    s.push_back(seg);
  }
  Core::LoadProgramImage(static_cast<U32>(s.size()), s.data());
}

// Runs each TEST_P once per back-end. The parameter goes straight to CounterTable_CreateTable: 4
// selects the pages, 8 the radix tree.
class CounterTables : public ::testing::TestWithParam<U32> {
 protected:
  void SetUp() override {
    coretest::InstallSessionStream();
    table = CounterTable_CreateTable(GetParam());
    ASSERT_NE(table, nullptr);
  }
  // Empties the registry from the front: destroying entry 0 moves the later ones up, so the loop
  // ends when the count reaches 0. Tests may therefore leave the tables they create to this
  // method, even after a failed assertion.
  void TearDown() override {
    while (CounterTable_GetRegistryCount()) CounterTable_DestroyTable(CounterTable_GetRegistered(0));
    Core::LoadProgramImage(0, nullptr);
    SessionStream_SetHooks(nullptr);
  }
  // Owned through the registry, where it is entry 0 at the start of a test; TearDown destroys it.
  COUNTER_TABLE* table = nullptr;
};

INSTANTIATE_TEST_SUITE_P(BothBackEnds, CounterTables, ::testing::Values(4u, 8u),
                         [](const auto& info) { return info.param == 4 ? "Pages" : "Radix"; });

TEST_P(CounterTables, HalfwordsShareOneCounter) {
  CounterTable_Increment(table, 0x1000);
  CounterTable_Increment(table, 0x1001);
  EXPECT_EQ(CounterTable_Get(table, 0x1000), 2u);
  EXPECT_EQ(CounterTable_Get(table, 0x1001), 2u);
  EXPECT_EQ(CounterTable_Get(table, 0x1002), 0u);

  // Set replaces the count, and Clear must give the storage back as well as zero the values, hence
  // the check for no stretches.
  CounterTable_Set(table, 0x2000, 42);
  EXPECT_EQ(CounterTable_Get(table, 0x2000), 42u);
  CounterTable_Clear(table);
  EXPECT_EQ(CounterTable_Get(table, 0x1000), 0u);
  EXPECT_EQ(CounterTable_Get(table, 0x2000), 0u);
  EXPECT_EQ(StretchCount(table), 0u);
}

TEST_P(CounterTables, RangesCrossPageAndLeafBoundariesAndReadZerosWhereNothingCounted) {
  // 0x100000 is a page boundary of the pages; 0x400000 one of the radix leaves.
  for (U64 boundary : {0x100000ull, 0x400000ull}) {
    // Drops what the previous boundary left, so each round starts without storage on either side.
    CounterTable_Clear(table);
    std::vector<U64> in(8);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 100 + i;
    // For 0x100000 the range starts at 0xFFFF8: elements 0 to 3 belong to 0xFFFF8 to 0xFFFFE, and
    // element 4, value 104, lands on the boundary itself.
    const U64 first = boundary - 8;  // four counters on each side
    CounterTable_WriteRange(table, first, in.size(), in.data());
    // Filled with 7, a value the input does not contain, so an element the read skips shows up as
    // a difference.
    std::vector<U64> out(in.size(), 7);
    CounterTable_ReadRange(table, first, out.size(), out.data());
    EXPECT_EQ(out, in) << std::hex << boundary;
    EXPECT_EQ(CounterTable_Get(table, boundary), 104u);
  }
  // Reading where nothing was counted creates nothing (the radix back-end leaves the buffer alone).
  CounterTable_Clear(table);
  std::vector<U64> out(0x100, 0);
  // 0x100 counters span 0x200 bytes, so this read covers 0x0FFF80 to 0x10017F and crosses the page
  // boundary with no storage on either side.
  CounterTable_ReadRange(table, 0x0FFF80, out.size(), out.data());
  EXPECT_EQ(out, std::vector<U64>(0x100, 0));
  EXPECT_EQ(StretchCount(table), 0u);
}

TEST_P(CounterTables, MergeAddsEverySourceCounter) {
  CounterTable_Increment(table, 0x8000);
  CounterTable_Merge(table, nullptr);
  EXPECT_EQ(CounterTable_Get(table, 0x8000), 1u);

  COUNTER_TABLE* other = CounterTable_CreateTable(GetParam());
  ASSERT_NE(other, nullptr);
  CounterTable_Merge(other, table);  // into an empty table: a copy
  EXPECT_EQ(CounterTable_Get(other, 0x8000), 1u);
  // The second merge meets a table that already has counts: 1 + 5 gives 6 at 0x8000, while
  // 0x20000000 is new to the target and takes the 9 as it is.
  CounterTable_Set(table, 0x8000, 5);
  CounterTable_Set(table, 0x20000000, 9);
  CounterTable_Merge(other, table);
  EXPECT_EQ(CounterTable_Get(other, 0x8000), 6u);
  EXPECT_EQ(CounterTable_Get(other, 0x20000000), 9u);
  EXPECT_EQ(CounterTable_Get(table, 0x8000), 5u);  // the source is unchanged
}

TEST_P(CounterTables, RegistryHoldsEightTablesWithTotals) {
  std::vector<COUNTER_TABLE*> more;
  // Starts at 1 because the fixture's table already occupies one of the places.
  for (int i = 1; i < COUNTER_TABLE_MAX; ++i) more.push_back(CounterTable_CreateTable(GetParam()));
  for (COUNTER_TABLE* t : more) EXPECT_NE(t, nullptr);
  EXPECT_EQ(CounterTable_GetRegistryCount(), 8u);
  EXPECT_EQ(CounterTable_CreateTable(GetParam()), nullptr);
  EXPECT_EQ(CounterTable_GetRegistered(0), table);

  // The total belongs to the table and not to its place in the registry, so it must survive the
  // move when an earlier entry is destroyed.
  CounterTable_SetTotal(more[2], 77);
  EXPECT_EQ(CounterTable_GetTotal(more[2]), 77u);
  CounterTable_DestroyTable(more[0]);  // later entries move up; the freed place takes a new table
  EXPECT_EQ(CounterTable_GetRegistered(1), more[1]);
  EXPECT_EQ(CounterTable_GetTotal(more[2]), 77u);
  EXPECT_NE(CounterTable_CreateTable(GetParam()), nullptr);

  // Every operation on no table does nothing.
  CounterTable_Increment(nullptr, 0x10);
  EXPECT_EQ(CounterTable_Get(nullptr, 0x10), 0u);
  EXPECT_EQ(CounterTable_GetTotal(nullptr), 0u);
}

TEST_P(CounterTables, SnapshotSectionRoundTripsOverTheImageSegments) {
  SetImage({{0x1000, 0x100}, {0x20000000, 0x40}});
  CounterTable_Set(table, 0x1000, 3);
  CounterTable_Set(table, 0x10FE, 4);  // the last counter of the first segment
  CounterTable_Set(table, 0x2000003E, 0x123456789ull);
  CounterTable_Set(table, 0x3000, 99);  // outside the image: not saved
  CounterTable_SetTotal(table, 1000);

  I32 h = coretest::OpenForWriting("counters");
  ASSERT_EQ(CounterTable_SaveToSnapshot(table, h), 0);
  ASSERT_EQ(SessionFile_Close(h), 0);
  const std::vector<U8> bytes = coretest::ReadStream("counters");
  // The 16 bytes before the payload are the tag and the payload length, eight bytes each. The size
  // is asserted first because the reads below index into these bytes.
  ASSERT_EQ(bytes.size(), 16u + 1324u);
  EXPECT_EQ(coretest::GetU64(bytes, 0), COUNTER_TABLE_SNAPSHOT_TAG);
  EXPECT_EQ(coretest::GetU64(bytes, 8), 1324u);  // 12 + (0x80 + 2 + 0x20 + 2) x 8
  EXPECT_EQ(coretest::GetU64(bytes, 16), 1000u);

  // Wipes counters and total, so that the values checked after loading can only come from the
  // stream.
  CounterTable_Clear(table);
  CounterTable_SetTotal(table, 0);
  h = coretest::OpenForReading("counters");
  ASSERT_EQ(CounterTable_LoadFromSnapshot(table, h), 0);
  EXPECT_EQ(SessionFile_ByteCount(h), bytes.size());
  SessionFile_Close(h);
  EXPECT_EQ(CounterTable_Get(table, 0x1000), 3u);
  EXPECT_EQ(CounterTable_Get(table, 0x10FE), 4u);
  EXPECT_EQ(CounterTable_Get(table, 0x2000003E), 0x123456789ull);
  EXPECT_EQ(CounterTable_Get(table, 0x3000), 0u);
  EXPECT_EQ(CounterTable_GetTotal(table), 1000u);
}

TEST_P(CounterTables, EmptyAndMultiMillionTablesRoundTrip) {
  // Nothing counted: every counter of the image comes back 0.
  SetImage({{0x0, 0x40}});
  I32 h = coretest::OpenForWriting("empty");
  ASSERT_EQ(CounterTable_SaveToSnapshot(table, h), 0);
  SessionFile_Close(h);
  // A leftover count that the load has to replace: the section stores a 0 for this address, and
  // merging it in would leave the 5.
  CounterTable_Set(table, 0x10, 5);
  h = coretest::OpenForReading("empty");
  ASSERT_EQ(CounterTable_LoadFromSnapshot(table, h), 0);
  SessionFile_Close(h);
  EXPECT_EQ(CounterTable_Get(table, 0x10), 0u);
  EXPECT_EQ(CounterTable_GetTotal(table), 0u);

  // 6 million counters over two segments, one of them across many pages and leaves.
  const U64 big = 10'000'000, small = 2'000'000;
  SetImage({{0x08000000, big}, {0x20000000, small}});
  // The fixed seed gives both back-ends the same data on every run. The first segment gets small
  // counts, the second uses the full 64 bits.
  std::mt19937_64 random(42);
  std::vector<U64> first(big / 2), second(small / 2);
  for (U64& v : first) v = random() % 1000;
  for (U64& v : second) v = random();
  CounterTable_WriteRange(table, 0x08000000, first.size(), first.data());
  CounterTable_WriteRange(table, 0x20000000, second.size(), second.data());
  CounterTable_SetTotal(table, 123456789);
  h = coretest::OpenForWriting("big");
  ASSERT_EQ(CounterTable_SaveToSnapshot(table, h), 0);
  SessionFile_Close(h);

  // Loads into a second table, so nothing still held by the saved one can make the comparison
  // pass.
  COUNTER_TABLE* loaded = CounterTable_CreateTable(GetParam());
  ASSERT_NE(loaded, nullptr);
  h = coretest::OpenForReading("big");
  ASSERT_EQ(CounterTable_LoadFromSnapshot(loaded, h), 0);
  SessionFile_Close(h);
  std::vector<U64> back(first.size());
  CounterTable_ReadRange(loaded, 0x08000000, back.size(), back.data());
  EXPECT_TRUE(back == first);
  // Resizes to the second segment and zeroes the buffer, which matters because a radix read leaves
  // elements without storage as they were.
  back.assign(second.size(), 0);
  CounterTable_ReadRange(loaded, 0x20000000, back.size(), back.data());
  EXPECT_TRUE(back == second);
  EXPECT_EQ(CounterTable_GetTotal(loaded), 123456789u);
}

// A section whose first block is empty (a segment of fewer than two bytes) goes on with the next block
// and leaves the stream at the next section.
TEST_P(CounterTables, EmptyBlockDoesNotEndTheSection) {
  ByteWriter w;
  // The payload is 60 bytes: 12 for the total and the four-byte block count, 16 for the empty
  // block's count and address, and 32 for the second block's count, address and two counters.
  w.U(COUNTER_TABLE_SNAPSHOT_TAG).U(12 + 16 + (2 + 2) * 8).U(55).U(2, 4);
  w.U(0).U(0x4000);            // n = 0
  w.U(2).U(0x1000).U(7).U(8);  // two counters
  w.U(0xABCDEF0123456789ull);  // the next section's tag
  coretest::WriteStream("emptyblock", w.bytes);

  const I32 h = coretest::OpenForReading("emptyblock");
  ASSERT_EQ(CounterTable_LoadFromSnapshot(table, h), 0);
  EXPECT_EQ(CounterTable_Get(table, 0x1000), 7u);
  EXPECT_EQ(CounterTable_Get(table, 0x1002), 8u);
  EXPECT_EQ(CounterTable_GetTotal(table), 55u);
  // Succeeds only if the load stopped exactly at the end of its payload.
  EXPECT_EQ(SessionFile_ExpectTag(h, 0xABCDEF0123456789ull), 0);
  SessionFile_Close(h);
}

// Broken sections fail and leave the table empty; a stream holding another section leaves it untouched.
TEST_P(CounterTables, BrokenSectionsLeaveTheTableEmpty) {
  const U64 tag = COUNTER_TABLE_SNAPSHOT_TAG;
  struct Case {
    const char* name;
    std::vector<U8> bytes;
  };
  // Writes tag, payload length, a total of 9 and a four-byte block count. Length and block count
  // are passed in, not computed, so a case can make them disagree with the blocks it appends.
  auto section = [&](U64 payload, U64 blocks) { return ByteWriter().U(tag).U(payload).U(9).U(blocks, 4); };
  // Each case breaks one rule. A payload needs at least 12 bytes, and each block at least 16, so
  // three blocks cannot fit in 16. A block of one counter takes 24 bytes: 8 more leave a
  // remainder, and a second block finds nothing left. In the last case the lengths agree, but two
  // counters from 0xFFFFFFFFFFFFFFFE cover four bytes and run past the top of the address space.
  const Case cases[] = {
      {"header cut short", ByteWriter().U(tag).U(28).bytes},
      {"payload below its header", section(4, 0).bytes},
      {"counters cut short", section(12 + 32, 1).U(2).U(0x1000).U(1).bytes},
      {"block count beyond the payload", section(12 + 16, 3).U(0).U(0x1000).bytes},
      {"count beyond the payload", section(12 + 24, 1).U(1000000000).U(0x1000).U(1).bytes},
      {"payload larger than its blocks", section(12 + 24 + 8, 1).U(1).U(0x1000).U(1).U(0).bytes},
      {"payload smaller than its blocks", section(12 + 24, 2).U(1).U(0x1000).U(1).U(0).U(0).bytes},
      {"range past the address space", section(12 + 32, 1).U(2).U(~0ull - 1).U(1).U(1).bytes},
  };
  for (const Case& c : cases) {
    // Refills the table for every case. 0x9000 appears in none of the sections, so its count goes
    // only if the whole table is cleared.
    CounterTable_Set(table, 0x1000, 5);
    CounterTable_Set(table, 0x9000, 6);
    CounterTable_SetTotal(table, 11);
    coretest::WriteStream("broken", c.bytes);
    const I32 h = coretest::OpenForReading("broken");
    EXPECT_EQ(CounterTable_LoadFromSnapshot(table, h), -1) << c.name;
    SessionFile_Close(h);
    EXPECT_EQ(CounterTable_Get(table, 0x1000), 0u) << c.name;
    EXPECT_EQ(CounterTable_Get(table, 0x9000), 0u) << c.name;
    // Neither the old total of 11 nor the 9 from the section header may remain after a failure.
    EXPECT_EQ(CounterTable_GetTotal(table), 0u) << c.name;
  }

  CounterTable_Set(table, 0x1000, 5);
  coretest::WriteStream("other", ByteWriter().U(0x1122334455667788ull).U(0).bytes);
  const I32 h = coretest::OpenForReading("other");
  // A foreign tag gives -2, distinct from the -1 of a broken section, so a caller can tell an
  // absent section from a damaged one.
  EXPECT_EQ(CounterTable_LoadFromSnapshot(table, h), -2);
  EXPECT_EQ(SessionFile_ExpectTag(h, 0x1122334455667788ull), 0);  // nothing consumed
  SessionFile_Close(h);
  EXPECT_EQ(CounterTable_Get(table, 0x1000), 5u);
}

// Uses only the 8 variant, since the address needs more than 32 bits. There is no fixture here, so
// the test must destroy its table itself or it would keep a registry place in later tests.
TEST(CounterTables64, HighAddressesAndFreshLeaves) {
  COUNTER_TABLE* t = CounterTable_CreateTable(8);
  ASSERT_NE(t, nullptr);
  const U64 high = 0xFFFFFFFF00001234ull;
  CounterTable_Increment(t, high);
  EXPECT_EQ(CounterTable_Get(t, high), 1u);
  // The masked address is 0x1234, where a table that dropped the upper half would have counted.
  EXPECT_EQ(CounterTable_Get(t, high & 0xFFFFFFFF), 0u);  // not folded onto the low 32 bits
  CounterTable_DestroyTable(t);
}

}  // namespace
