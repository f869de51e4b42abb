#include "debuginfo/u64map.h"

#include <cstdlib>

namespace {

inline U64 FirstBucket(const U64MAP* map, U64 key) { return key % map->n; }
inline U64 ProbeStep(const U64MAP* map, U64 key) { return key % (map->n - 2) + 1; }

void FreeBuckets(U64MAP_BUCKET* buckets, U64 n) {
  if (!buckets) return;
  for (U64 i = 0; i < n; ++i) {
    std::free(buckets[i].keys);
    std::free(buckets[i].values);
  }
  std::free(buckets);
}

// Appends to a bucket; both arrays grow by one element. False when memory runs out.
bool Append(U64MAP_BUCKET* bucket, U64 key, U64 value) {
  U64 n = bucket->count + 1;
  U64* keys = static_cast<U64*>(std::realloc(bucket->keys, n * sizeof(U64)));
  if (!keys) return false;
  bucket->keys = keys;
  U64* values = static_cast<U64*>(std::realloc(bucket->values, n * sizeof(U64)));
  if (!values) return false;
  bucket->values = values;
  keys[bucket->count] = key;
  values[bucket->count] = value;
  bucket->count = n;
  return true;
}

}  // namespace

U64MAP* U64MAP_New(U64 bucketCount, U64 bucketCapacity, bool keepDuplicates) {
  if (bucketCount == 0) bucketCount = 1021;
  if (bucketCount < 4) bucketCount = 4;
  if (bucketCapacity == 0) bucketCapacity = 10;
  U64MAP* map = static_cast<U64MAP*>(std::calloc(1, sizeof(U64MAP)));
  if (!map) return nullptr;
  map->buckets = static_cast<U64MAP_BUCKET*>(std::calloc(bucketCount, sizeof(U64MAP_BUCKET)));
  if (!map->buckets) {
    std::free(map);
    return nullptr;
  }
  map->n = bucketCount;
  map->capacity = bucketCapacity;
  map->keepDuplicates = keepDuplicates;
  return map;
}

U64 U64MAP_GrownSize(U64 n) {
  U64 twice = 2 * n;
  if (twice < 100) return 97;
  if (twice < 1000) return 997;
  if (twice < 10000) return 9967;
  if (twice < 100000) return 99991;
  if (twice < 1000000) return 999983;
  return static_cast<U64>(static_cast<double>(twice) * 1.33333);
}

I32 U64MAP_Insert(U64MAP* map, U64 value, U64 key) {
  if (!map) return -1;
  if (map->count >= map->n * map->capacity && U64MAP_Rehash(map) < 0) return -1;
  for (;;) {
    U64 b = FirstBucket(map, key);
    U64 step = ProbeStep(map, key);
    for (U64 visited = 0; visited < map->n; ++visited) {
      U64MAP_BUCKET* bucket = &map->buckets[b];
      if (!map->keepDuplicates) {
        for (U64 i = 0; i < bucket->count; ++i) {
          if (bucket->keys[i] == key) {
            bucket->values[i] = value;
            return 0;
          }
        }
      }
      if (bucket->count < map->capacity) {
        if (!Append(bucket, key, value)) return -1;
        ++map->count;
        return 0;
      }
      b = (b + step) % map->n;
    }
    if (U64MAP_Rehash(map) < 0) return -1;
  }
}

U64 U64MAP_Find(const U64MAP* map, U64 key) {
  if (!map || map->count == 0) return 0;
  U64 b = FirstBucket(map, key);
  U64 step = ProbeStep(map, key);
  for (U64 visited = 0; visited < map->n; ++visited) {
    const U64MAP_BUCKET* bucket = &map->buckets[b];
    for (U64 i = 0; i < bucket->count; ++i) {
      if (bucket->keys[i] == key) return bucket->values[i];
    }
    if (bucket->count < map->capacity) return 0;
    b = (b + step) % map->n;
  }
  return 0;
}

I32 U64MAP_Rehash(U64MAP* map) {
  if (!map) return -1;
  U64MAP* grown = U64MAP_New(U64MAP_GrownSize(map->n), map->capacity, map->keepDuplicates);
  if (!grown) return -1;
  for (U64 b = 0; b < map->n; ++b) {
    const U64MAP_BUCKET* bucket = &map->buckets[b];
    for (U64 i = 0; i < bucket->count; ++i) {
      if (bucket->keys[i] == U64MAP_RESERVED_KEY) continue;
      if (U64MAP_Insert(grown, bucket->values[i], bucket->keys[i]) < 0) {
        U64MAP_Free(grown);
        return -1;
      }
    }
  }
  FreeBuckets(map->buckets, map->n);
  map->buckets = grown->buckets;
  map->n = grown->n;
  map->capacity = grown->capacity;
  map->count = grown->count;
  map->keepDuplicates = grown->keepDuplicates;
  std::free(grown);
  return 0;
}

void U64MAP_Free(U64MAP* map) {
  if (!map) return;
  FreeBuckets(map->buckets, map->n);
  std::free(map);
}
