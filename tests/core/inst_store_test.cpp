// The instruction-information store (both back-ends) and the sparse tables under the radix one.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "core/inst_store.h"
#include "core/sparse_table.h"

namespace {

// Derives the flags and the operand from the two arguments, so a look-up that mixes fields of
// different records fails the byte comparison.
CORE_INST_INFO Record(U32 size, U64 access) {
  CORE_INST_INFO info = {};
  info.Size = size;
  info.AccessAddr = access;
  info.Flags = size * 3;
  info.Operand = -static_cast<I64>(access);
  return info;
}

// The parameter selects the back-end: 4 gives the paged store and 8 the radix store. Both go
// through the same operations table, created before and destroyed after each test.
class InstStoreTest : public ::testing::TestWithParam<U32> {
 protected:
  void SetUp() override {
    ops_ = InstStore_GetOps(GetParam());
    ops_->Create();
  }
  void TearDown() override { ops_->Destroy(); }
  bool Paged() const { return GetParam() <= 4; }
  const INST_STORE_OPS* ops_ = nullptr;
};

// Random inserts and look-ups against a map keyed like the store: address >> 1 (low 32 bits for the
// paged back-end).
TEST_P(InstStoreTest, MatchesMapReference) {
  // The seed is fixed per back-end, so a failure repeats with the same sequence.
  std::mt19937_64 rng(GetParam() * 7919);
  std::map<U64, CORE_INST_INFO> reference;
  // The bases include addresses above 32 bits. For the paged store 0xFFFF0000 + 0x10000 wraps to
  // key 0 and collides with the first base, which the reference map reproduces through the same
  // key.
  const U64 bases[] = {0x0, 0x08000000, 0x20000000, 0xFFFF0000ull, 0x1234567800ull, 0x7FFFFFFFFFF00000ull};
  // Bit 0 is dropped, so 0x1000 and 0x1001 share key 0x800.
  auto key = [&](U64 a) { return Paged() ? (a & 0xFFFFFFFFull) >> 1 : a >> 1; };
  for (int i = 0; i < 4000; ++i) {
    const U64 a = bases[rng() % 6] + (rng() % 0x30000);
    if (rng() % 3) {
      CORE_INST_INFO info = Record(1 + static_cast<U32>(rng() % 4), rng());
      const int r = ops_->Insert(a, &info);
      // Success is reported differently: the paged store returns 0, the radix store the size of
      // the record.
      EXPECT_EQ(r, Paged() ? 0 : static_cast<int>(info.Size));
      reference[key(a)] = info;
    } else {
      CORE_INST_INFO out;
      // The fill pattern makes fields that a successful look-up fails to write show up in the
      // comparison.
      std::memset(&out, 0xAB, sizeof out);
      const int r = ops_->Lookup(&out, a);
      auto it = reference.find(key(a));
      if (it != reference.end()) {
        ASSERT_EQ(r, static_cast<int>(it->second.Size)) << std::hex << a;
        EXPECT_EQ(0, std::memcmp(&out, &it->second, sizeof out));
      } else {
        // A miss: negative, or (paged, page present) a zero record.
        EXPECT_TRUE(r < 0 || (Paged() && r == 0 && out.Size == 0)) << std::hex << a << " " << r;
      }
    }
  }
  ops_->Clear();
  CORE_INST_INFO out;
  // Shifting the key back gives the even address of the pair. After Clear even the paged store
  // must answer negative, so its pages are gone and not merely zeroed.
  for (const auto& [k, v] : reference) EXPECT_LT(ops_->Lookup(&out, k << 1), 0);
}

TEST_P(InstStoreTest, BitZeroIsIgnoredAndReplaceKeepsSecond) {
  CORE_INST_INFO first = Record(2, 0x111), second = Record(4, 0x222), out;
  // Stored at the odd address and read at the even one, then the reverse, so both directions of
  // the shared key are covered.
  ops_->Insert(0x1001, &first);
  EXPECT_EQ(ops_->Lookup(&out, 0x1000), 2);
  ops_->Insert(0x1000, &second);
  EXPECT_EQ(ops_->Lookup(&out, 0x1001), 4);
  EXPECT_EQ(out.AccessAddr, 0x222u);
  EXPECT_EQ(ops_->Insert(0x1000, nullptr), -1);
  EXPECT_EQ(ops_->Lookup(nullptr, 0x1000), -1);
}

INSTANTIATE_TEST_SUITE_P(Backends, InstStoreTest, ::testing::Values(4u, 8u));

TEST(InstStorePaged, MissingPageAndEmptySlotAndHighBits) {
  const INST_STORE_OPS* ops = InstStore_GetOps(4);
  ops->Create();
  CORE_INST_INFO info = Record(2, 5), out;
  // A page that was never written gives -2, in contrast to the empty slot in a written page below,
  // which gives 0 and a zero record.
  EXPECT_EQ(ops->Lookup(&out, 0x30000), -2);
  ops->Insert(0x30000, &info);
  EXPECT_EQ(ops->Lookup(&out, 0x30010), 0);  // written page, empty slot
  EXPECT_EQ(out.Size, 0u);
  EXPECT_EQ(ops->Lookup(&out, 0x30000 + (1ull << 32)), 2);  // only the low 32 bits count
  ops->Destroy();
  // Look-ups are still answered after Destroy, as on a missing page.
  EXPECT_EQ(ops->Lookup(&out, 0x30000), -2);
}

TEST(InstStoreRadix, KeyRangeClearDestroyAndSlotExhaustion) {
  const INST_STORE_OPS* ops = InstStore_GetOps(8);
  ops->Create();
  const U8 slot = InstStore_GetRadixSlot();
  ASSERT_NE(slot, SPARSE_TABLE_NO_SLOT);
  CORE_INST_INFO info = Record(2, 5), out;
  // The key range is 2^63 keys; every 64-bit address is below it, so the top address works.
  EXPECT_EQ(ops->Insert(~0ull, &info), 2);
  // The top address and the one below it share the key 2^63 - 1, the last one in the range.
  EXPECT_EQ(ops->Lookup(&out, ~0ull - 1), 2);
  EXPECT_EQ(SparseTable_GetSlot(slot)->ElementCount, 1u);
  CORE_INST_INFO zero = {};
  ops->Insert(0x4000, &zero);
  EXPECT_EQ(ops->Lookup(&out, 0x4000), -2);  // a stored record of size 0 is absent
  // Clear drops the elements but keeps the slot and its key range, so the store can be used again
  // without Create. Destroy below gives the slot back.
  ops->Clear();
  EXPECT_EQ(InstStore_GetRadixSlot(), slot);
  EXPECT_EQ(SparseTable_GetSlot(slot)->KeyRange, 1ull << 63);
  EXPECT_EQ(SparseTable_GetSlot(slot)->ElementCount, 0u);
  EXPECT_EQ(ops->Lookup(&out, ~0ull), -2);
  EXPECT_EQ(ops->Insert(0x2000, &info), 2);
  ops->Destroy();
  EXPECT_EQ(SparseTable_GetSlot(slot)->KeyRange, 0u);
  EXPECT_EQ(InstStore_GetRadixSlot(), SPARSE_TABLE_NO_SLOT);

  // Ten tables taken: the store gets no slot and answers -1 to everything.
  std::vector<U8> taken;
  // Takes tables until none is left; the count check then confirms the fixed number of slots.
  for (U8 s; (s = SparseTable_Take(100, 10, 4, 0)) != SPARSE_TABLE_NO_SLOT;) taken.push_back(s);
  EXPECT_EQ(taken.size(), SPARSE_TABLE_SLOTS);
  ops->Create();
  EXPECT_EQ(InstStore_GetRadixSlot(), SPARSE_TABLE_NO_SLOT);
  EXPECT_EQ(ops->Insert(0x2000, &info), -1);
  EXPECT_EQ(ops->Lookup(&out, 0x2000), -1);
  // Destroying a store that got no slot must not disturb the ten tables held here, which are
  // released one by one below.
  ops->Destroy();
  for (U8 s : taken) SparseTable_Release(s);
  EXPECT_EQ(SparseTable_GetSlotsInUse(), 0);
  SparseTable_Release(SPARSE_TABLE_NO_SLOT);  // changes nothing
  EXPECT_EQ(SparseTable_GetSlotsInUse(), 0);
}

// Shapes of table that the fan-out does not divide evenly, read and written in runs, against a map.
TEST(SparseTable, RangesMatchMapReference) {
  struct Shape {
    U64 range, fan;
  } shapes[] = {{1000, 8}, {4096, 16}, {~0ull, 0x10000}, {77, 5}};
  for (const Shape& shape : shapes) {
    const U8 slot = SparseTable_Take(shape.range, shape.fan, 4, 0);
    ASSERT_NE(slot, SPARSE_TABLE_NO_SLOT);
    SPARSE_TABLE_SLOT* s = SparseTable_GetSlot(slot);
    std::map<U64, U32> reference;
    std::mt19937_64 rng(shape.range);
    const U64 window = shape.range < 5000 ? shape.range : 5000;
    // The window sits at the top of the key range, so some runs go past its end.
    const U64 base = shape.range - window;
    for (int i = 0; i < 300; ++i) {
      const U64 first = base + rng() % window;
      const U64 count = 1 + rng() % 40;
      std::vector<U32> buffer(count);
      // Subtracting avoids overflow when first is near the 64-bit limit. With range 77 and first
      // 70 there are 7 keys left, so a run of 8 does not fit.
      const bool fits = count <= shape.range - first;
      if (rng() % 2) {
        for (U64 k = 0; k < count; ++k) buffer[k] = static_cast<U32>(rng());
        const U64 n = SparseTable_AccessRange(s, SPARSE_TABLE_WRITE, first, count, buffer.data());
        // A write is all or nothing: a run that passes the end returns 0 and must leave earlier
        // values alone, so the reference is not updated.
        ASSERT_EQ(n, fits ? count : U64(0));
        if (fits)
          for (U64 k = 0; k < count; ++k) reference[first + k] = buffer[k];
      } else {
        // Only keys written before are compared below; the content of the others is not checked
        // here.
        std::fill(buffer.begin(), buffer.end(), 0xDEADBEEF);
        SparseTable_AccessRange(s, SPARSE_TABLE_READ, first, count, buffer.data());
        for (U64 k = 0; fits && k < count; ++k) {
          auto it = reference.find(first + k);
          if (it != reference.end()) {
            ASSERT_EQ(buffer[k], it->second) << first + k;
          }
        }
      }
    }
    SparseTable_Release(slot);
  }
}

// A read of an empty table returns 0, leaves the caller's buffer as it was and creates no root
// node.
TEST(SparseTable, ReadingNeverAllocates) {
  const U8 slot = SparseTable_Take(1ull << 40, 0x1000, 8, 0);
  SPARSE_TABLE_SLOT* s = SparseTable_GetSlot(slot);
  U64 buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(SparseTable_AccessRange(s, SPARSE_TABLE_READ, 0x12345, 4, buffer), 0u);
  EXPECT_EQ(buffer[0], 1u);
  EXPECT_EQ(buffer[3], 4u);
  EXPECT_EQ(s->pRoot, nullptr);
  // The range is exclusive, so the key equal to it is already outside.
  EXPECT_EQ(SparseTable_AccessRange(s, SPARSE_TABLE_READ, 1ull << 40, 1, buffer), 0u);
  EXPECT_EQ(SparseTable_AccessRange(nullptr, SPARSE_TABLE_READ, 0, 1, buffer), 0u);
  EXPECT_EQ(SparseTable_AccessRange(s, SPARSE_TABLE_READ, 0, 0, buffer), 0u);
  SparseTable_Release(slot);
}

}  // namespace
