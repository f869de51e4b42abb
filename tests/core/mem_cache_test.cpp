// The target memory cache, both back-ends.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/mem_cache.h"

namespace {

// Runs one set of checks against the 32-bit and the 64-bit back-end of the target memory cache,
// through the operations table that MemCache_GetOps returns for the test parameter. Each
// parameterised test starts from a freshly created cache and exercises bytes, per-byte statuses
// and named zones. Statuses run from 0, what a plain write leaves, to 3, not cached, and a range
// reports the worst of its bytes. Where the back-ends differ, at the end of the address space and
// in a search without a match, the expectation depends on Is32 or sits in its own test.
class MemCacheTest : public ::testing::TestWithParam<U32> {
 protected:
  void SetUp() override {
    c_ = MemCache_GetOps(GetParam());
    c_->Create(0);
  }
  void TearDown() override { c_->Destroy(); }
  bool Is32() const { return GetParam() <= 4; }
  const MEM_CACHE_OPS* c_ = nullptr;
};

// Random writes, status changes, invalidations and reads over two zones against a map of
// (zone, address) -> (byte, status).
TEST_P(MemCacheTest, MatchesMapReference) {
  struct Cell {
    U8 data, status;
  };
  std::map<std::pair<int, U64>, Cell> reference;
  const char* zones[] = {"", "AHB-AP"};
  // Seeding with the parameter makes each back-end's sequence repeatable from run to run.
  std::mt19937_64 rng(GetParam());
  bool zoneExists[2] = {true, false};  // reads never create a zone
  // The random offset of up to 0x1FF carries accesses over 0x20010000, a page boundary, and past
  // 0xFFFFFFFF. The 64-bit bases stay far below the end of their space, so no range wraps there.
  const U64 bases[] = {0x0, 0x2000FFF0, 0xFFFFFF00ull, Is32() ? 0x10000ull : 0xFFFF00000000FF00ull};
  auto refStatus = [&](int z, U64 a) {
    auto it = reference.find({z, a});
    return it == reference.end() ? U8(3) : it->second.status;
  };
  for (int i = 0; i < 3000; ++i) {
    const int z = static_cast<int>(rng() % 2);
    const U64 addr = bases[rng() % 4] + rng() % 0x200;
    const U32 len = 1 + static_cast<U32>(rng() % 0x40);
    const bool fits = Is32() ? addr + len <= 0x100000000ull : len - 1 <= ~0ull - addr;
    // A start beyond the 32-bit space is refused outright, so neither the reference nor zoneExists
    // changes.
    if (Is32() && addr >= 0x100000000ull) {
      const U8 b = 1;
      ASSERT_EQ(c_->Write(zones[z], addr, 1, &b, nullptr), static_cast<U32>(-1));
      ASSERT_EQ(c_->Read(zones[z], addr, len, nullptr, nullptr), 3);
      continue;
    }
    // The 32-bit back-end cuts a range at 4 GiB: from 0xFFFFFFF0 with length 0x40 only 0x10 bytes
    // count.
    const U64 inside = Is32() ? std::min<U64>(len, 0x100000000ull - addr) : len;
    switch (rng() % 6) {
      case 0:
      case 1: {
        std::vector<U8> data(len), st(len);
        for (U32 k = 0; k < len; ++k) {
          data[k] = static_cast<U8>(rng());
          st[k] = static_cast<U8>(rng() % 4);
        }
        const bool withStatus = rng() % 2;
        zoneExists[z] = true;
        ASSERT_EQ(c_->Write(zones[z], addr, len, data.data(), withStatus ? st.data() : nullptr), inside);
        // A write without a status array marks its bytes 0.
        for (U64 k = 0; k < inside; ++k) reference[{z, addr + k}] = Cell{data[k], withStatus ? st[k] : U8(0)};
        break;
      }
      case 2: {
        const I32 status = static_cast<I32>(rng() % 4);
        zoneExists[z] = true;
        ASSERT_EQ(c_->SetStatus(zones[z], addr, len, status), inside);
        // For an address never written, operator[] creates a cell with data 0, so a status change
        // alone must leave a byte that reads as zero.
        for (U64 k = 0; k < inside; ++k) reference[{z, addr + k}].status = static_cast<U8>(status);
        break;
      }
      case 3: {
        if (rng() % 8) break;
        c_->InvalidateZone(zones[z]);
        // Only the status drops to 3. The data stays in the reference, and later reads still
        // compare it.
        for (auto& [key, cell] : reference)
          if (key.first == z) cell.status = 3;
        break;
      }
      default: {
        std::vector<U8> data(len, 0xEE), st(len, 0xEE);
        const I32 r = c_->Read(zones[z], addr, len, data.data(), st.data());
        // A missing zone answers 3 for the whole read, and the output buffers are not checked in
        // that case.
        if (!zoneExists[z]) {
          ASSERT_EQ(r, 3);
          break;
        }
        I32 worst = 0;
        for (U32 k = 0; k < len; ++k) {
          // Bytes past the cut count as 3, so a read that runs over the end of the 32-bit space
          // cannot report a better result.
          const U8 s = k < inside ? refStatus(z, addr + k) : U8(3);
          worst = MemCache_CombineStatus(worst, s);
          ASSERT_EQ(st[k], s) << std::hex << addr + k;
          auto it = reference.find({z, addr + k});
          if (it != reference.end()) {
            ASSERT_EQ(data[k], it->second.data);
          }
        }
        ASSERT_EQ(r, worst);
        ASSERT_EQ(c_->GetStatus(zones[z], addr, len), worst);
        U64 found = 0;
        const int f = c_->FindStatus(zones[z], addr, len, 0, &found);
        U64 expected = ~0ull;
        for (U32 k = 0; k < inside && expected == ~0ull; ++k)
          if (refStatus(z, addr + k) == 0) expected = addr + k;
        EXPECT_EQ(found, expected);
        // Without a match the 32-bit back-end still returns 0 here, so only the all-ones address
        // in found tells a miss from a hit.
        EXPECT_EQ(f, expected != ~0ull ? 0 : (Is32() ? 0 : -1));
        (void)fits;
      }
    }
  }
}

TEST_P(MemCacheTest, PageSpanReadWithOnlyFirstPageWritten) {
  const U8 bytes[4] = {1, 2, 3, 4};
  // The null zone written here and the empty name read below are the same default zone.
  c_->Write(nullptr, 0x2000FFFC, 4, bytes, nullptr);
  U8 out[8] = {};
  // The last four bytes, from 0x20010000 on, make the result 3, yet the four cached ones must
  // still be copied out.
  EXPECT_EQ(c_->Read("", 0x2000FFFC, 8, out, nullptr), 3);
  EXPECT_EQ(0, std::memcmp(out, bytes, 4));
  EXPECT_EQ(c_->GetStatus("", 0x2000FFFC, 4), 0);
  EXPECT_EQ(c_->GetStatus("", 0x2000FFFC, 5), 3);
}

TEST_P(MemCacheTest, ValueByteOrder) {
  for (I32 endian : {0, 1}) {
    // Create is called again on a live cache to change the byte order: 0 stores 0x11223344 as 44
    // 33 22 11, and 1 stores it as 11 22 33 44.
    c_->Create(endian);
    const U32 value = 0x11223344;
    ASSERT_EQ(c_->WriteValue("", 0x100, 4, &value), 0);
    U8 stored[4];
    c_->Read("", 0x100, 4, stored, nullptr);
    const U8 big[4] = {0x11, 0x22, 0x33, 0x44}, little[4] = {0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(0, std::memcmp(stored, endian ? big : little, 4));
    U32 back = 0;
    EXPECT_EQ(c_->ReadValue("", 0x100, 4, &back), 0);
    EXPECT_EQ(back, value);
    U64 wide = 0;
    // A value of three bytes is refused in both directions, with 3 from the read and -1 from the
    // write.
    EXPECT_EQ(c_->ReadValue("", 0x100, 3, &wide), 3);
    EXPECT_EQ(c_->WriteValue("", 0x100, 3, &value), -1);
    EXPECT_EQ(c_->ReadValue("", 0x200, 4, &back), 3);  // not cached
  }
}

TEST_P(MemCacheTest, StatusesAndZones) {
  c_->SetStatus("", 0x400, 4, 2);
  EXPECT_EQ(c_->GetStatus("", 0x400, 4), 2);
  c_->InvalidateZone(nullptr);
  EXPECT_EQ(c_->GetStatus("", 0x400, 4), 3);
  // An empty range has no byte to report on and still yields 3.
  EXPECT_EQ(c_->Read("", 0x400, 0, nullptr, nullptr), 3);
  const U8 b = 7;
  // Fifteen more zones fit beside the default one; the seventeenth name cannot be written.
  for (int z = 1; z < 16; ++z) ASSERT_EQ(c_->Write(std::to_string(z).c_str(), 0x10, 1, &b, nullptr), 1u);
  // With all sixteen zones taken, each call fails in its own way: no bytes changed, -1, or status
  // 3. The zones already there keep their contents.
  EXPECT_EQ(c_->SetStatus("seventeen", 0x10, 1, 0), 0u);
  EXPECT_EQ(c_->WriteValue("seventeen", 0x10, 1, &b), -1);
  EXPECT_EQ(c_->Read("seventeen", 0x10, 1, nullptr, nullptr), 3);
  for (int z = 1; z < 16; ++z) EXPECT_EQ(c_->GetStatus(std::to_string(z).c_str(), 0x10, 1), 0);
  c_->InvalidateAll();
  EXPECT_EQ(c_->GetStatus("1", 0x10, 1), 3);
}

TEST_P(MemCacheTest, ZoneNamesAreComparedInTheirFirst127Characters) {
  const std::string longName(200, 'z');
  const std::string sameStart = longName.substr(0, 127) + "another tail";
  std::string differentAt126 = longName;
  // Index 126 is the 127th character, the last one compared, so this name must select another
  // zone, as must the prefix of 126 characters below.
  differentAt126[126] = 'y';
  const U8 b = 0x5A;
  ASSERT_EQ(c_->Write(longName.c_str(), 0x20, 1, &b, nullptr), 1u);
  U8 out = 0;
  EXPECT_EQ(c_->Read(sameStart.c_str(), 0x20, 1, &out, nullptr), 0);
  EXPECT_EQ(out, b);
  EXPECT_EQ(c_->GetStatus(differentAt126.c_str(), 0x20, 1), 3);
  EXPECT_EQ(c_->GetStatus(longName.substr(0, 126).c_str(), 0x20, 1), 3);
}

TEST_P(MemCacheTest, FindStatusWithoutMatch) {
  U64 found = 0;
  const U8 b = 1;
  c_->Write("", 0x800, 1, &b, nullptr);
  c_->SetStatus("", 0x800, 1, 1);
  EXPECT_EQ(c_->FindStatus("", 0x800, 1, 0, &found), Is32() ? 0 : -1);
  EXPECT_EQ(found, ~0ull);
  EXPECT_EQ(c_->FindStatus("", 0x800, 1, 1, &found), 0);
  EXPECT_EQ(found, 0x800u);
  // A missing zone gives -1 on both back-ends and resets found, which still held 0x800 from the
  // hit before.
  EXPECT_EQ(c_->FindStatus("nozone", 0x800, 1, 1, &found), -1);
  EXPECT_EQ(found, ~0ull);
}

INSTANTIATE_TEST_SUITE_P(Backends, MemCacheTest, ::testing::Values(4u, 8u));

TEST(MemCache32, EndOfAddressSpace) {
  const MEM_CACHE_OPS* c = MemCache_GetOps(4);
  c->Create(0);
  const U8 bytes[4] = {1, 2, 3, 4};
  // Only 0xFFFFFFFE and 0xFFFFFFFF exist, so two bytes are stored. WriteValue below refuses the
  // same range, because a value is not split.
  EXPECT_EQ(c->Write("", 0xFFFFFFFE, 4, bytes, nullptr), 2u);
  EXPECT_EQ(c->Write("", 0x100000000ull, 4, bytes, nullptr), static_cast<U32>(-1));
  EXPECT_EQ(c->WriteValue("", 0xFFFFFFFE, 4, bytes), -1);
  EXPECT_EQ(c->GetStatus("", 0xFFFFFFFE, 2), 0);
  EXPECT_EQ(c->GetStatus("", 0xFFFFFFFE, 4), 3);
  EXPECT_EQ(c->GetStatus("", 0x50000, 4), 3);  // no page: nothing created
  U64 found;
  EXPECT_EQ(c->FindStatus("", 0x50000, 4, 3, &found), -1);  // a missing page before any match
  c->Destroy();
}

TEST(MemCache64, EndOfAddressSpace) {
  const MEM_CACHE_OPS* c = MemCache_GetOps(8);
  c->Create(0);
  const U8 bytes[4] = {1, 2, 3, 4};
  // These four bytes end exactly on the last address, which must not be taken for an overflow.
  EXPECT_EQ(c->Write("", ~0ull - 3, 4, bytes, nullptr), 4u);
  EXPECT_EQ(c->GetStatus("", ~0ull - 3, 4), 0);
  // A range that passes the end of the space writes nothing and reports failure, never a count.
  EXPECT_EQ(c->Write("", ~0ull - 1, 4, bytes, nullptr), static_cast<U32>(-1));
  EXPECT_EQ(c->SetStatus("", ~0ull - 1, 4, 0), 0u);
  EXPECT_EQ(c->GetStatus("", ~0ull - 1, 4), 3);
  c->Destroy();
}

TEST(MemCache, CombineStatus) {
  // Each row holds two statuses and the expected result, the larger of the two in whichever order
  // they come.
  const I32 cases[][3] = {{0, 0, 0}, {0, 1, 1}, {2, 1, 2}, {3, 0, 3}, {2, 3, 3}, {1, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(MemCache_CombineStatus(c[0], c[1]), c[2]);
}

}  // namespace
