/*
 * Hash table from 64-bit keys to 64-bit values, with a fixed number of entries per bucket. Insert
 * and Find start at the key's first bucket and, while buckets are full, move on by a step derived
 * from the key. Both must follow the same path, or stored keys are not found. When there is no
 * room, the entries are inserted into a larger table that then replaces the old one.
 */
#include "debuginfo/u64map.h"

#include <cstdlib>

namespace {

inline U64 FirstBucket(const U64MAP* map, U64 key) { return U64MAP_FirstBucket(map, key); }
// Lies between 1 and n - 2, so a probe moves on and one subtraction of n is enough to wrap. With n
// = 997, key 2000 gives 2000 % 995 + 1 = 11.
inline U64 ProbeStep(const U64MAP* map, U64 key) { return key % (map->n - 2) + 1; }

// A bucket is its entry count, then all keys, then all values: 21 words for a capacity of 10.
inline U64* Bucket(const U64MAP* map, U64 b) { return map->table + b * (1 + 2 * map->capacity); }

}  // namespace

U64MAP* U64MAP_New(U64 bucketCount, U64 bucketCapacity, bool keepDuplicates) {
  if (bucketCount == 0) bucketCount = 1021;
  // ProbeStep divides by n - 2, which must not be zero.
  if (bucketCount < 4) bucketCount = 4;
  if (bucketCapacity == 0) bucketCapacity = 10;
  U64MAP* map = static_cast<U64MAP*>(std::calloc(1, sizeof(U64MAP)));
  if (!map) return nullptr;
  // A block whose size would overflow is refused.
  const U64 words = 1 + 2 * bucketCapacity;
  if (bucketCapacity > (~0ull >> 4) || bucketCount > (~0ull >> 4) / words) {
    std::free(map);
    return nullptr;
  }
  map->table = static_cast<U64*>(std::calloc(bucketCount * words, sizeof(U64)));
  if (!map->table) {
    std::free(map);
    return nullptr;
  }
  map->n = bucketCount;
  map->capacity = bucketCapacity;
  map->keepDuplicates = keepDuplicates;
  return map;
}

// The fixed sizes are primes, so any step reaches all buckets. A table of 1021 buckets grows to
// 9967.
U64 U64MAP_GrownSize(U64 n) {
  U64 twice = 2 * n;
  if (twice < 100) return 97;
  if (twice < 1000) return 997;
  if (twice < 10000) return 9967;
  if (twice < 100000) return 99991;
  if (twice < 1000000) return 999983;
  return static_cast<U64>(static_cast<double>(twice) * 1.33333);
}

// Replaces the value of a present key unless duplicates are kept. Returns -1 for a null map or
// when growing fails, which leaves the old entries in place.
I32 U64MAP_Insert(U64MAP* map, U64 value, U64 key) {
  if (!map) return -1;
  if (map->count >= map->n * map->capacity && U64MAP_Rehash(map) < 0) return -1;
  for (;;) {
    // The step is a second division, needed only past a full bucket: most keys find room in their first.
    U64 b = FirstBucket(map, key);
    U64 step = 0;
    for (U64 visited = 0; visited < map->n; ++visited) {
      U64* bucket = Bucket(map, b);
      U64* keys = bucket + 1;
      U64* values = keys + map->capacity;
      if (!map->keepDuplicates) {
        for (U64 i = 0; i < bucket[0]; ++i) {
          if (keys[i] == key) {
            values[i] = value;
            return 0;
          }
        }
      }
      if (bucket[0] < map->capacity) {
        keys[bucket[0]] = key;
        values[bucket[0]] = value;
        ++bucket[0];
        ++map->count;
        return 0;
      }
      if (step == 0) step = ProbeStep(map, key);
      b = b + step >= map->n ? b + step - map->n : b + step;  // b, step < n
    }
    if (U64MAP_Rehash(map) < 0) return -1;
  }
}

// Gives 0 for a missing key, so a stored 0 looks the same to the caller.
U64 U64MAP_Find(const U64MAP* map, U64 key) {
  if (!map || map->count == 0) return 0;
  U64 b = FirstBucket(map, key);
  U64 step = 0;
  for (U64 visited = 0; visited < map->n; ++visited) {
    const U64* bucket = Bucket(map, b);
    const U64* keys = bucket + 1;
    for (U64 i = 0; i < bucket[0]; ++i) {
      if (keys[i] == key) return keys[map->capacity + i];
    }
    // Insert would have used this free place, so the key cannot be further along. Taking entries
    // out of a full bucket would break this.
    if (bucket[0] < map->capacity) return 0;
    if (step == 0) step = ProbeStep(map, key);
    b = b + step >= map->n ? b + step - map->n : b + step;  // b, step < n
  }
  return 0;
}

I32 U64MAP_Rehash(U64MAP* map) { return map ? U64MAP_RehashTo(map, U64MAP_GrownSize(map->n)) : -1; }

I32 U64MAP_RehashTo(U64MAP* map, U64 bucketCount) {
  if (!map) return -1;
  U64MAP* grown = U64MAP_New(bucketCount, map->capacity, map->keepDuplicates);
  if (!grown) return -1;
  for (U64 b = 0; b < map->n; ++b) {
    const U64* bucket = Bucket(map, b);
    const U64* keys = bucket + 1;
    for (U64 i = 0; i < bucket[0]; ++i) {
      if (keys[i] == U64MAP_RESERVED_KEY) continue;
      if (U64MAP_Insert(grown, keys[map->capacity + i], keys[i]) < 0) {
        U64MAP_Free(grown);
        return -1;
      }
    }
  }
  std::free(map->table);
  map->table = grown->table;
  // Taken from the new table, since the inserts above may have made it grow again.
  map->n = grown->n;
  map->capacity = grown->capacity;
  map->count = grown->count;
  map->keepDuplicates = grown->keepDuplicates;
  // The table itself now belongs to map, so just the emptied header is freed.
  std::free(grown);
  return 0;
}

void U64MAP_Free(U64MAP* map) {
  if (!map) return;
  std::free(map->table);
  std::free(map);
}
