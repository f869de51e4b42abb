// U64MAP: hash map from U64 keys to U64 values with buckets of several pairs, open addressing and
// double hashing. It never deletes; it only grows. A value of 0 reads as a missing key.
#pragma once

#include "foundation/types.h"

// Pairs with this key are dropped when the map is rehashed.
#define U64MAP_RESERVED_KEY 0xFE3FF3FF21FF0F9Full

struct U64MAP {
  // The buckets in one block, each (1 + 2 * capacity) words: its pair count, then its keys, then its
  // values. Separately allocated pair arrays per bucket cost several times the pairs themselves.
  U64* table;
  U64 n;         // bucket count, at least 4
  U64 capacity;  // most pairs in one bucket
  U64 count;     // pairs stored
  bool keepDuplicates;
};

// The bucket a key's probe sequence starts at: the high half of the key's scrambled product with the bucket
// count, where a remainder cost a division per insert and per look-up.
inline U64 U64MAP_FirstBucket(const U64MAP* map, U64 key) {
  return static_cast<U64>((static_cast<unsigned __int128>(key * 0x9E3779B97F4A7C15ull) * map->n) >> 64);
}

// A new empty map: bucket count 0 means 1021, 1 to 3 mean 4; capacity 0 means 10. Null when out of memory.
U64MAP* U64MAP_New(U64 bucketCount, U64 bucketCapacity, bool keepDuplicates);
// Adds the pair, or replaces the value of an equal key unless the map keeps duplicates. Note the
// order: value before key. 0, or -1 for a null map or when memory runs out (the pair is not stored).
I32 U64MAP_Insert(U64MAP* map, U64 value, U64 key);
// The value stored for the key; 0 when absent. With duplicates, the first pair on the probe sequence.
U64 U64MAP_Find(const U64MAP* map, U64 key);
// Regrows the map in place, so pointers to it stay valid. 0, or -1 when memory runs out (the map is
// left as it was).
I32 U64MAP_Rehash(U64MAP* map);
// The same to a bucket count of the caller's (a prime keeps every bucket on each probe sequence).
I32 U64MAP_RehashTo(U64MAP* map, U64 bucketCount);
// The bucket count a map of n buckets grows to.
U64 U64MAP_GrownSize(U64 n);
void U64MAP_Free(U64MAP* map);
