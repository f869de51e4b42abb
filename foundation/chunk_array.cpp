/*
 * Stores fixed-size records in separately allocated chunks and finds a record by splitting its
 * index into a chunk number and a slot. Growing adds chunks and reallocates only the table of
 * chunk pointers, which is why element addresses survive it. Inserting, reading and loading work
 * piece by piece, since records are contiguous only within a chunk. Searching picks a chunk first
 * and then bisects inside it, with the same bisection that serves the sorted U64 list. That list
 * is a single shared instance, into which its comparators record the last smaller element.
 */
#include "foundation/chunk_array.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/session_stream.h"

namespace {

// Standard comparators record here. Per thread: the symbol store searches on the probe thread while the
// GUI thread searches trace arrays with the same comparators.
thread_local void* t_lastLess = nullptr;

// A chunk of a power of two elements is found without a division, which costs as much as the rest of a push.
inline U8* ElementPtr(const CHUNK_ARRAY* pArray, U64 per, U64 index) {
  // Nothing is checked here: per must not be zero and index must lie in an allocated chunk. With
  // 1024 elements per chunk, index 5000 is slot 904 of chunk 4.
  if ((per & (per - 1)) == 0)
    return static_cast<U8*>(pArray->papChunks[index >> __builtin_ctzll(per)]) +
           (index & (per - 1)) * pArray->ItemSize;
  return static_cast<U8*>(pArray->papChunks[index / per]) + (index % per) * pArray->ItemSize;
}

// Binary search over n elements starting at base; returns the index of an equal element, else -1 with
// *pLess set to the index of the greatest element smaller than the key (-1 when none).
template <typename Cmp>
I64 SearchRun(U64 n, Cmp cmpAt, I64* pLess) {
  *pLess = -1;
  // Elements below lo are smaller than the key, those from hi on are larger. For 10, 20, 30 and
  // key 25, mid 1 sets *pLess to 1 and lo to 2, mid 2 sets hi to 2, and the loop ends with -1 and
  // *pLess 1.
  U64 lo = 0, hi = n;
  while (lo < hi) {
    U64 mid = lo + (hi - lo) / 2;
    int c = cmpAt(mid);
    if (c == 0) return static_cast<I64>(mid);
    if (c > 0) {
      *pLess = static_cast<I64>(mid);
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

// Shifting byte by byte keeps the stored order the same whatever the machine's own byte order is.
void WriteLE(U8* p, U64 v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<U8>(v >> (8 * i));
}

U64 ReadLE(const U8* p, int bytes) {
  U64 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Rounds down, so a record never straddles two chunks: 100 bytes with records of 12 hold 8, and
// the last 4 bytes stay unused. Callers take the result 0 as the sign of an array that is not set
// up.
U64 ChunkArray_PerChunk(const CHUNK_ARRAY* pArray) {
  if (!pArray || pArray->ItemSize == 0) return 0;
  if ((pArray->ItemSize & (pArray->ItemSize - 1)) == 0)
    return pArray->ChunkBytes >> __builtin_ctz(pArray->ItemSize);
  return pArray->ChunkBytes / pArray->ItemSize;
}

// The limit is the allocated chunks, not NumItems, so slots not yet in use have an address too.
void* ChunkArray_At(const CHUNK_ARRAY* pArray, I64 index) {
  U64 per = ChunkArray_PerChunk(pArray);
  if (per == 0 || index < 0 || static_cast<U64>(index) / per >= pArray->NumChunks) return nullptr;
  return ElementPtr(pArray, per, static_cast<U64>(index));
}

// Makes room for n elements in total, not n more, and leaves NumItems alone. With 8 per chunk, n =
// 17 needs 3 chunks. On failure the existing chunks and the counters stay as they were.
I32 ChunkArray_Grow(CHUNK_ARRAY* pArray, U64 n) {
  U64 per = ChunkArray_PerChunk(pArray);
  if (per == 0) return -1;
  U64 needed = n / per + (n % per ? 1 : 0);
  if (needed <= pArray->NumChunks) return 0;
  if (needed > UINT32_MAX) return -1;

  void** table = static_cast<void**>(realloc(pArray->papChunks, needed * sizeof(void*)));
  if (!table) return -1;
  // Must be stored before the chunks are allocated: realloc may have freed the old table, and a
  // failure below returns early.
  pArray->papChunks = table;  // same entries; only the table may have moved
  for (U64 i = pArray->NumChunks; i < needed; ++i) {
    table[i] = calloc(1, pArray->ChunkBytes);
    if (!table[i]) {
      // Gives back only the chunks added by this call.
      for (U64 j = pArray->NumChunks; j < i; ++j) {
        free(table[j]);
        table[j] = nullptr;
      }
      return -1;
    }
  }
  pArray->NumChunks = static_cast<U32>(needed);
  pArray->Capacity = per * needed;
  return 0;
}

I32 ChunkArray_PushU64(CHUNK_ARRAY* pArray, U64 value) {
  if (!pArray || pArray->NumItems < 0) return -1;
  U64 next = static_cast<U64>(pArray->NumItems);
  // An array that is not set up has no capacity, so it ends here with the failure of
  // ChunkArray_Grow.
  if (pArray->Capacity < next + 1 && ChunkArray_Grow(pArray, next + 1) != 0) return -1;
  U8* dst = ElementPtr(pArray, ChunkArray_PerChunk(pArray), next);
  // Records shorter than 8 bytes take the first bytes of value, which are the low ones on a
  // little-endian machine. In longer records the bytes after the eighth keep what the slot held.
  memcpy(dst, &value, std::min<U32>(8, pArray->ItemSize));
  pArray->NumItems++;
  return 0;
}

// An index equal to NumItems appends. src is read only after the tail has moved, so it must not
// point into this array.
I32 ChunkArray_Insert(CHUNK_ARRAY* pArray, I64 index, I64 count, const void* src) {
  if (!pArray) return -1;
  if (count == 0 || !src) return 0;
  if (count < 0 || index < 0 || index > pArray->NumItems || pArray->NumItems < 0) return -1;
  // Keeps the sum below from overflowing.
  if (count > INT64_MAX - pArray->NumItems) return -1;
  const U64 total = static_cast<U64>(pArray->NumItems + count);
  if (pArray->Capacity < total && ChunkArray_Grow(pArray, total) != 0) return -1;

  const U64 per = ChunkArray_PerChunk(pArray);
  const U64 size = pArray->ItemSize;
  // Move the tail up by count, last piece first; a piece never crosses a chunk boundary on either side.
  U64 srcEnd = static_cast<U64>(pArray->NumItems);
  U64 dstEnd = total;
  const U64 first = static_cast<U64>(index);
  // Working from the end keeps records from being overwritten before they have moved. With 4 per
  // chunk, 6 items and 3 inserted at index 2, record 5 goes to 8, then 4 to 7, then 2 and 3
  // together to 5 and 6.
  while (srcEnd > first) {
    U64 n = srcEnd - first;
    n = std::min(n, (srcEnd - 1) % per + 1);
    n = std::min(n, (dstEnd - 1) % per + 1);
    // Both ranges can overlap inside one chunk, hence memmove.
    memmove(ElementPtr(pArray, per, dstEnd - n), ElementPtr(pArray, per, srcEnd - n), n * size);
    srcEnd -= n;
    dstEnd -= n;
  }
  // Fill the gap from src, piece by piece.
  const U8* from = static_cast<const U8*>(src);
  U64 at = first;
  U64 left = static_cast<U64>(count);
  while (left) {
    U64 n = std::min(left, per - at % per);
    memcpy(ElementPtr(pArray, per, at), from, n * size);
    from += n * size;
    at += n;
    left -= n;
  }
  // Counted only now, when every record is in place.
  pArray->NumItems += count;
  return 0;
}

// Replaces elements in use only; a slot that is merely allocated is refused.
I32 ChunkArray_Set(CHUNK_ARRAY* pArray, I64 index, const void* src) {
  if (!pArray || !src || index < 0 || index >= pArray->NumItems) return -1;
  memcpy(ElementPtr(pArray, ChunkArray_PerChunk(pArray), static_cast<U64>(index)), src, pArray->ItemSize);
  return 0;
}

// The result 0 can be a stored zero or a bad index. Shorter records are not sign-extended: a
// 4-byte -1 reads as 4294967295 on a little-endian machine.
U64 ChunkArray_GetU64(const CHUNK_ARRAY* pArray, I64 index) {
  if (!pArray || index < 0 || index >= pArray->NumItems) return 0;
  U64 v = 0;
  memcpy(&v, ElementPtr(pArray, ChunkArray_PerChunk(pArray), static_cast<U64>(index)),
         std::min<U32>(8, pArray->ItemSize));
  return v;
}

// Copies all of the range or nothing, and returns the number of elements. The range may go past
// NumItems as long as its chunks are allocated.
I64 ChunkArray_Read(const CHUNK_ARRAY* pArray, I64 first, I64 count, void* dst) {
  U64 per = ChunkArray_PerChunk(pArray);
  if (count <= 0 || first < 0 || per == 0 || !dst) return 0;
  if (count - 1 > INT64_MAX - first) return 0;
  const U64 lo = static_cast<U64>(first);
  const U64 last = static_cast<U64>(first + count - 1);
  if (lo / per >= pArray->NumChunks || last / per >= pArray->NumChunks) return 0;

  // Slots never written read as the zeros their chunk was allocated with.
  U8* out = static_cast<U8*>(dst);
  U64 at = lo;
  U64 copied = 0;
  while (at <= last) {
    // With 4 per chunk, first 3 and count 6, the pieces are 1, 4 and 1 elements long.
    U64 n = std::min(last - at + 1, per - at % per);
    memcpy(out, ElementPtr(pArray, per, at), n * pArray->ItemSize);
    out += n * pArray->ItemSize;
    copied += n * pArray->ItemSize;
    at += n;
  }
  return static_cast<I64>(copied / pArray->ItemSize);
}

I64 ChunkArray_Find(const CHUNK_ARRAY* pArray, const void* key, CHUNK_ARRAY_CMP pfCompare) {
  U64 per = ChunkArray_PerChunk(pArray);
  if (per == 0) return -1;
  if (!pfCompare) pfCompare = pArray->pfCompare;
  if (!pfCompare || !pArray->ppLastLess || pArray->NumItems <= 0) return -1;
  const U64 numItems = static_cast<U64>(pArray->NumItems);
  const U64 chunksInUse = (numItems + per - 1) / per;
  if (chunksInUse > pArray->NumChunks) return -1;

  // Linear scan for the chunk whose first element is not above the key and whose successor's is.
  U64 chunk = chunksInUse - 1;
  // If no chunk matches, the last one stays chosen. That is right for a key at or above its first
  // element; for a key below every element, the search there finds nothing smaller and the result
  // is -1.
  for (U64 i = 0; i + 1 < chunksInUse; ++i) {
    if (pfCompare(key, pArray->papChunks[i]) >= 0 && pfCompare(key, pArray->papChunks[i + 1]) < 0) {
      chunk = i;
      break;
    }
  }

  // The greatest smaller element is tracked by the search itself rather than read back from the
  // comparator's recording location, which other threads' searches may share.
  const U64 base = chunk * per;
  // The last chunk in use may be only partly filled.
  const U64 n = std::min(per, numItems - base);
  const U8* chunkData = static_cast<const U8*>(pArray->papChunks[chunk]);
  const U32 size = pArray->ItemSize;
  I64 less = -1;
  I64 hit = SearchRun(
      n, [&](U64 i) { return pfCompare(key, chunkData + i * size); }, &less);
  I64 result = hit >= 0 ? hit : less;
  if (result < 0) return -1;
  // Turns the position within the chunk into an index into the whole array.
  result += static_cast<I64>(base);

  // Among equal elements the result moves on by one at most: in 5, 5, 5 the search hits index 1
  // and 2 is returned. The neighbour may lie in the next chunk.
  if (result + 1 < pArray->NumItems &&
      pfCompare(key, ElementPtr(pArray, per, static_cast<U64>(result + 1))) == 0)
    ++result;
  return result;
}

// Keeps the sizes and the comparator, so the array can be filled again at once; ChunkArray_Load
// relies on this.
void ChunkArray_Free(CHUNK_ARRAY* pArray) {
  if (!pArray) return;
  if (pArray->papChunks) {
    for (U32 i = 0; i < pArray->NumChunks; ++i) free(pArray->papChunks[i]);
    free(pArray->papChunks);
  }
  pArray->papChunks = nullptr;
  pArray->Capacity = 0;
  pArray->NumChunks = 0;
  pArray->NumItems = 0;
}

I32 ChunkArray_Save(const CHUNK_ARRAY* pArray, I32 hSessionFile) {
  U64 per = ChunkArray_PerChunk(pArray);
  if (per == 0 || pArray->NumItems < 0) return -1;
  const U64 numItems = static_cast<U64>(pArray->NumItems);
  if (numItems > 0 && (numItems - 1) / per >= pArray->NumChunks) return -1;

  U8 header[28];
  WriteLE(header, CHUNK_ARRAY_MAGIC, 8);
  // The byte count covers what follows it: 8 bytes of item count, 4 of item size and the items.
  // Three items of 8 bytes give 36.
  WriteLE(header + 8, numItems * pArray->ItemSize + 12, 8);
  WriteLE(header + 16, numItems, 8);
  WriteLE(header + 24, pArray->ItemSize, 4);
  if (SessionStream_Write(hSessionFile, header, 8) != 0 ||
      SessionStream_Write(hSessionFile, header + 8, 8) != 0 ||
      SessionStream_Write(hSessionFile, header + 16, 8) != 0 ||
      SessionStream_Write(hSessionFile, header + 24, 4) != 0)
    return -1;
  for (U64 i = 0; i < numItems; ++i) {
    if (SessionStream_Write(hSessionFile, ElementPtr(pArray, per, i), pArray->ItemSize) != 0) return -1;
    SessionStream_ReportProgress(pArray->ItemSize);
  }
  return 0;
}

// Checks the whole header before the old contents are dropped, so a refused header leaves the
// array unchanged. A failure among the items leaves those read so far in it.
I32 ChunkArray_Load(CHUNK_ARRAY* pArray, I32 hSessionFile) {
  if (ChunkArray_PerChunk(pArray) == 0) return -1;
  I32 tag = SessionStream_ExpectTag(hSessionFile, CHUNK_ARRAY_MAGIC);
  if (tag != 0) return tag;

  U8 fields[20];
  if (SessionStream_Read(hSessionFile, fields, 8) != 0 ||
      SessionStream_Read(hSessionFile, fields + 8, 8) != 0 ||
      SessionStream_Read(hSessionFile, fields + 16, 4) != 0)
    return -1;
  const U64 byteCount = ReadLE(fields, 8);
  const U64 count = ReadLE(fields + 8, 8);
  const U32 itemSize = static_cast<U32>(ReadLE(fields + 16, 4));
  // The upper limit matters because the size is passed to SessionStream_Read as an I32.
  if (itemSize != pArray->ItemSize || itemSize > INT32_MAX) return CHUNK_ARRAY_ERR_ITEM_SIZE;
  if (count > static_cast<U64>(CHUNK_ARRAY_MAX_STREAM_ITEMS)) return CHUNK_ARRAY_ERR_ITEM_COUNT;
  U64 dataBytes = 0;
  if (__builtin_mul_overflow(count, U64{itemSize}, &dataBytes) || byteCount < 12 ||
      byteCount - 12 != dataBytes)
    return CHUNK_ARRAY_ERR_BYTE_COUNT;

  // Allocated before the old contents are freed, so that running out of memory here costs nothing.
  void* item = malloc(itemSize);
  if (!item) return -1;
  ChunkArray_Free(pArray);
  const U64 per = ChunkArray_PerChunk(pArray);
  I32 result = 0;
  for (U64 i = 0; i < count; ++i) {
    if (SessionStream_Read(hSessionFile, item, static_cast<I32>(itemSize)) != 0) {
      result = -1;
      break;
    }
    // Adds one chunk at a time, after an item was read, so memory follows the data present and not
    // the count in the header.
    if (pArray->Capacity <= i && ChunkArray_Grow(pArray, pArray->Capacity + per) != 0) {
      result = -1;
      break;
    }
    memcpy(ElementPtr(pArray, per, i), item, itemSize);
    pArray->NumItems++;
    SessionStream_ReportProgress(itemSize);
  }
  free(item);
  return result;
}

// Elements need 8 readable bytes but no alignment, thanks to memcpy. Comparing instead of
// subtracting avoids overflow between distant values.
int ChunkArray_CmpI64(const void* key, const void* element) {
  I64 k, e;
  memcpy(&k, key, 8);
  memcpy(&e, element, 8);
  if (k > e) {
    t_lastLess = const_cast<void*>(element);
    return 1;
  }
  return k == e ? 0 : -1;
}

int ChunkArray_CmpI32(const void* key, const void* element) {
  I32 k, e;
  memcpy(&k, key, 4);
  memcpy(&e, element, 4);
  if (k > e) {
    t_lastLess = const_cast<void*>(element);
    return 1;
  }
  return k == e ? 0 : -1;
}

// The address belongs to the calling thread and is valid only while that thread runs.
void** ChunkArray_LastLess() { return &t_lastLess; }

// ---- sorted U64 list ----

namespace {
SORTED_U64_LIST g_sortedList = {};
}

SORTED_U64_LIST* SortedList_Instance() { return &g_sortedList; }

// A null key sorts before everything, a null element before any key; neither case records
// anything. Taken as signed, a value with all bits set is -1 and sorts below 0, while
// SortedList_CmpU64 puts it last.
int SortedList_CmpI64(const U64* key, const U64* element) {
  if (!key) return -1;
  if (!element) return 1;
  I64 k = static_cast<I64>(*key), e = static_cast<I64>(*element);
  if (k > e) {
    g_sortedList.pLastLess = const_cast<U64*>(element);
    return 1;
  }
  return k == e ? 0 : -1;
}

int SortedList_CmpU64(const U64* key, const U64* element) {
  if (!key) return -1;
  if (!element) return 1;
  if (*key > *element) {
    g_sortedList.pLastLess = const_cast<U64*>(element);
    return 1;
  }
  return *key == *element ? 0 : -1;
}

I64 SortedList_Find(U64 value, SORTED_LIST_CMP pfCompare) {
  SORTED_U64_LIST& list = g_sortedList;
  if (list.Count == 0 || !list.pItems) return -1;
  if (!pfCompare) pfCompare = list.Signed ? SortedList_CmpI64 : SortedList_CmpU64;
  // Keeps an element recorded by an earlier search from passing for a result of this one.
  list.pLastLess = nullptr;
  I64 less = -1;
  I64 hit = SearchRun(
      list.Count, [&](U64 i) { return pfCompare(&value, &list.pItems[i]); }, &less);
  I64 result = hit >= 0 ? hit : less;
  if (result < 0 || static_cast<U64>(result) >= list.Count) return -1;
  const U64 found = list.pItems[result];
  // Checked by the list's own Signed flag, since a comparator passed in may order values
  // differently.
  const bool above = list.Signed ? static_cast<I64>(found) > static_cast<I64>(value) : found > value;
  return above ? -1 : result;
}

U64 SortedList_RemoveAt(U64 index) {
  SORTED_U64_LIST& list = g_sortedList;
  if (list.Count == 0 || index >= list.Count || !list.pItems) return 0;
  const U64 value = list.pItems[index];
  for (U64 i = index; i + 1 < list.Count; ++i) list.pItems[i] = list.pItems[i + 1];
  list.pItems[list.Count - 1] = 0;
  list.Count--;
  // Shrinks to half when a quarter is in use: at capacity 16, the removal that leaves 4 values
  // cuts it to 8. The spare half avoids another reallocation right after. If realloc fails, the
  // larger block simply stays.
  if (list.Count != 0 && list.Count * 4 == list.Capacity) {
    U64 newCapacity = list.Capacity / 2;
    U64* p = static_cast<U64*>(realloc(list.pItems, newCapacity * sizeof(U64)));
    if (p) {
      list.pItems = p;
      list.Capacity = newCapacity;
    }
  }
  return value;
}

// Entries gained by growing are not initialised, and those lost by shrinking are dropped without
// freeing what they point to. On failure the old table stays valid.
I32 PtrArray_Resize(PTR_ARRAY* pArray, U64 n) {
  if (!pArray) return -1;
  // Handled apart because what realloc does with size 0 depends on the C library.
  if (n == 0) {
    free(pArray->papItems);
    pArray->papItems = nullptr;
    pArray->Capacity = 0;
    return 0;
  }
  if (n > SIZE_MAX / sizeof(void*)) return -1;
  void** p = static_cast<void**>(realloc(pArray->papItems, n * sizeof(void*)));
  if (!p) return -1;
  pArray->papItems = p;
  pArray->Capacity = n;
  return 0;
}
