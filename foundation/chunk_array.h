// CHUNK_ARRAY: a growable array of fixed-size records kept in equal, zero-filled chunks that are never
// moved, so that tables of millions of records grow without copying and pointers to elements stay valid
// (until the array is freed or elements are inserted before them). Also the sorted U64 list used for
// trace time references and the pointer-array resize of the memory map.
//
// No locks. Return values: 0 success, negative failure; readers return 0 for nothing read.
#pragma once

#include "foundation/types.h"

// 0 when equal, negative when key is smaller than element, positive when larger.
typedef int (*CHUNK_ARRAY_CMP)(const void* key, const void* element);

// The owner zeroes the record and sets ChunkBytes, ItemSize, pfCompare and ppLastLess before first use;
// ItemSize must be at least 1 and ChunkBytes at least ItemSize.
struct CHUNK_ARRAY {
  void** papChunks;  // NumChunks chunk pointers, owned
  U64 Capacity;      // NumChunks * per-chunk count
  I64 NumItems;      // elements 0 .. NumItems - 1 are in use
  U8 Flag;           // reserved, 0
  U32 NumChunks;
  U32 ChunkBytes;
  U32 ItemSize;
  CHUNK_ARRAY_CMP pfCompare;
  void** ppLastLess;  // where pfCompare records the last element found smaller than the key
};

// Stream-form tag: bytes AA EB 6D 35 36 72 34 FA.
#define CHUNK_ARRAY_MAGIC 0xFA347236356DEBAAull
// A stored array with more elements than this is refused.
#define CHUNK_ARRAY_MAX_STREAM_ITEMS 10000000000ll

// Elements per chunk (ChunkBytes / ItemSize); 0 for an array that is not set up.
U64 ChunkArray_PerChunk(const CHUNK_ARRAY* pArray);
// Address of element index inside its chunk, or null when it lies outside the allocated chunks.
void* ChunkArray_At(const CHUNK_ARRAY* pArray, I64 index);

I32 ChunkArray_Grow(CHUNK_ARRAY* pArray, U64 n);
I32 ChunkArray_PushU64(CHUNK_ARRAY* pArray, U64 value);
I32 ChunkArray_Insert(CHUNK_ARRAY* pArray, I64 index, I64 count, const void* src);
I32 ChunkArray_Set(CHUNK_ARRAY* pArray, I64 index, const void* src);
U64 ChunkArray_GetU64(const CHUNK_ARRAY* pArray, I64 index);
I64 ChunkArray_Read(const CHUNK_ARRAY* pArray, I64 first, I64 count, void* dst);
// Index of an element equal to the key, else of the nearest smaller one; -1 when the key is smaller than
// every element (or the array cannot be searched). The elements must be sorted for pfCompare.
I64 ChunkArray_Find(const CHUNK_ARRAY* pArray, const void* key, CHUNK_ARRAY_CMP pfCompare);
void ChunkArray_Free(CHUNK_ARRAY* pArray);

// Stream form inside a session file (handle from SessionFile_Open), through the session stream
// (foundation/session_stream.h). Load: 0, -1 on failure, -2 when the stream holds another section next
// (nothing consumed), or one of the codes below for a header field that does not fit.
enum : I32 {
  CHUNK_ARRAY_ERR_BYTE_COUNT = -3,  // the byte count is not 12 plus the items' bytes
  CHUNK_ARRAY_ERR_ITEM_COUNT = -4,  // more items than a stream may hold
  CHUNK_ARRAY_ERR_ITEM_SIZE = -5,   // not the array's item size
};
I32 ChunkArray_Save(const CHUNK_ARRAY* pArray, I32 hSessionFile);
I32 ChunkArray_Load(CHUNK_ARRAY* pArray, I32 hSessionFile);

// Standard comparators: first 8 (4) bytes of key and element as signed integers. A key larger than the
// element records the element in ChunkArray_LastLess().
int ChunkArray_CmpI64(const void* key, const void* element);
int ChunkArray_CmpI32(const void* key, const void* element);
// The recording location of the standard comparators; arrays that use them set ppLastLess to it. Each
// thread records into its own location.
void** ChunkArray_LastLess();

// A small sorted array of U64 values; one process-wide instance (SortedList_Instance) holds the trace
// time references. pItems is allocated with malloc.
struct SORTED_U64_LIST {
  U64* pItems;
  U64 Capacity;
  U64 Count;
  U8 Signed;       // compare as signed values when non-zero
  U64* pLastLess;  // last element found smaller than the key
};

typedef int (*SORTED_LIST_CMP)(const U64* key, const U64* element);

SORTED_U64_LIST* SortedList_Instance();
int SortedList_CmpI64(const U64* key, const U64* element);
int SortedList_CmpU64(const U64* key, const U64* element);
// Index of the greatest value not above value, -1 when there is none. A null comparator means
// SortedList_CmpI64 or SortedList_CmpU64 by the list's Signed flag.
I64 SortedList_Find(U64 value, SORTED_LIST_CMP pfCompare);
// Removes and returns the value at index; 0 when the index is outside the list.
U64 SortedList_RemoveAt(U64 index);

// A pointer table with its capacity (malloc'ed).
struct PTR_ARRAY {
  void** papItems;
  U64 Capacity;
};

I32 PtrArray_Resize(PTR_ARRAY* pArray, U64 n);
