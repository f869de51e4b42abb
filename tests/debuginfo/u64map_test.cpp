/*
 * Checks a hash map from U64 keys to U64 values through its free functions and by reading its n,
 * capacity and count fields directly. Insert takes the value before the key, and Find answers 0
 * for an absent key, so a stored 0 cannot be told from a missing entry. Small tests pin down
 * bucket counts, growth, duplicates and the reserved key; the last one plays random operations
 * against std::unordered_map.
 */
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "debuginfo/u64map.h"

namespace {

// A 0 for both arguments selects 1021 buckets of 10 entries. Bucket counts 1 to 3 are raised to 4,
// while 97 is taken as given.
TEST(U64Map, NewAppliesDefaults) {
  struct Case {
    U64 buckets, capacity;
    U64 wantBuckets, wantCapacity;
  } cases[] = {{0, 0, 1021, 10}, {1, 3, 4, 3}, {2, 1, 4, 1}, {3, 2, 4, 2}, {4, 1, 4, 1}, {97, 5, 97, 5}};
  for (const Case& c : cases) {
    U64MAP* map = U64MAP_New(c.buckets, c.capacity, false);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->n, c.wantBuckets) << c.buckets;
    EXPECT_EQ(map->capacity, c.wantCapacity) << c.capacity;
    EXPECT_EQ(map->count, 0u);
    EXPECT_EQ(U64MAP_Find(map, 12345), 0u);
    U64MAP_Free(map);
  }
}

// The size steps up at 50, 500, 5000 and 50000: 49 buckets grow to 97, but 50 grow to 997. From
// 500000 on the result scales with n, by about 2.67.
TEST(U64Map, GrowthSizes) {
  struct Case {
    U64 n, grown;
  } cases[] = {{4, 97},         {49, 97},         {50, 997},         {97, 997},        {499, 997},
               {500, 9967},     {1021, 9967},     {4999, 9967},      {5000, 99991},    {49999, 99991},
               {50000, 999983}, {499999, 999983}, {500000, 1333330}, {999983, 2666614}};
  for (const Case& c : cases) EXPECT_EQ(U64MAP_GrownSize(c.n), c.grown) << c.n;
}

// Four buckets of one entry hold four keys at most, so the fifth must force growth.
TEST(U64Map, SmallMapRehashesToPrimeByFifthDistinctKey) {
  U64MAP* map = U64MAP_New(4, 1, false);
  for (U64 k = 1; k <= 5; ++k) ASSERT_EQ(U64MAP_Insert(map, k * 10, k), 0);
  EXPECT_EQ(map->n, 97u);
  EXPECT_EQ(map->count, 5u);
  for (U64 k = 1; k <= 5; ++k) EXPECT_EQ(U64MAP_Find(map, k), k * 10);
  U64MAP_Free(map);
}

TEST(U64Map, FullMapRehashesBeforeInsert) {
  U64MAP* map = U64MAP_New(0, 10, false);
  // 1021 buckets times 10 entries is 10210, so this loop uses every slot without growing.
  for (U64 k = 0; k < 10210; ++k) ASSERT_EQ(U64MAP_Insert(map, k + 1, k * 7919 + 3), 0);
  EXPECT_EQ(map->count, 10210u);
  EXPECT_EQ(map->n, 1021u);  // a prime: every bucket is reachable, so the map fills completely
  U64MAP_Insert(map, 1, 99999999);
  EXPECT_EQ(map->n, 9967u);
  EXPECT_EQ(map->count, 10211u);
  for (U64 k = 0; k < 10210; k += 97) EXPECT_EQ(U64MAP_Find(map, k * 7919 + 3), k + 1);
  U64MAP_Free(map);
}

// With the flag set, equal keys each count as an entry and Find returns the first one inserted.
TEST(U64Map, ReplaceOrKeepDuplicates) {
  U64MAP* replace = U64MAP_New(10, 2, false);
  U64MAP_Insert(replace, 1, 42);
  U64MAP_Insert(replace, 2, 42);
  EXPECT_EQ(replace->count, 1u);
  EXPECT_EQ(U64MAP_Find(replace, 42), 2u);
  U64MAP* dup = U64MAP_New(10, 2, true);
  U64MAP_Insert(dup, 1, 42);
  U64MAP_Insert(dup, 2, 42);
  U64MAP_Insert(dup, 3, 42);
  EXPECT_EQ(dup->count, 3u);
  EXPECT_EQ(U64MAP_Find(dup, 42), 1u);
  U64MAP_Free(replace);
  U64MAP_Free(dup);
}

// The reserved key can be stored and found at first, but a rehash drops it and lowers count from 2
// to 1.
TEST(U64Map, ReservedKeyGoneAfterRehash) {
  U64MAP* map = U64MAP_New(4, 1, false);
  U64MAP_Insert(map, 7, U64MAP_RESERVED_KEY);
  U64MAP_Insert(map, 8, 1);
  EXPECT_EQ(U64MAP_Find(map, U64MAP_RESERVED_KEY), 7u);
  ASSERT_EQ(U64MAP_Rehash(map), 0);
  EXPECT_EQ(U64MAP_Find(map, U64MAP_RESERVED_KEY), 0u);
  EXPECT_EQ(U64MAP_Find(map, 1), 8u);
  EXPECT_EQ(map->count, 1u);
  U64MAP_Free(map);
}

TEST(U64Map, NullMap) {
  EXPECT_EQ(U64MAP_Insert(nullptr, 1, 1), -1);
  EXPECT_EQ(U64MAP_Find(nullptr, 1), 0u);
  EXPECT_EQ(U64MAP_Rehash(nullptr), -1);
  U64MAP_Free(nullptr);
}

// Random inserts, finds and erasures (an erasure stores the value 0, which reads as absent) against
// std::unordered_map, through many rehashes, for several bucket sizes and key ranges.
TEST(U64Map, AgreesWithUnorderedMap) {
  struct Setup {
    U64 buckets, capacity, keyRange;
  } setups[] = {{4, 1, 300}, {0, 10, 50000}, {10, 3, 1u << 20}, {4, 1, ~0ull}, {1021, 1, 40000}};
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937_64 rng(20261214);
  for (const Setup& s : setups) {
    U64MAP* map = U64MAP_New(s.buckets, s.capacity, false);
    std::unordered_map<U64, U64> ref;
    // Read back from the map because New replaces small or zero requests.
    U64 startBuckets = map->n;
    for (int op = 0; op < 60000; ++op) {
      U64 key = s.keyRange == ~0ull ? rng() : rng() % s.keyRange;
      switch (rng() % 4) {
        case 0:
        case 1: {
          // Setting the low bit keeps the value from being 0, which would read as absent.
          U64 value = rng() | 1;
          ASSERT_EQ(U64MAP_Insert(map, value, key), 0);
          ref[key] = value;
          break;
        }
        case 2: {
          auto it = ref.find(key);
          ASSERT_EQ(U64MAP_Find(map, key), it == ref.end() ? 0 : it->second) << key;
          break;
        }
        case 3:
          ASSERT_EQ(U64MAP_Insert(map, 0, key), 0);
          ref.erase(key);
          break;
      }
    }
    EXPECT_GT(map->n, startBuckets) << "the map grew";
    for (const auto& [key, value] : ref) ASSERT_EQ(U64MAP_Find(map, key), value);
    U64MAP_Free(map);
  }
}

}  // namespace
