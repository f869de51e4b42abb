/*
 * Keeps a bounded instruction trace, newest entry first, in four parallel chunk arrays: addresses,
 * block ends, halt reasons and timestamps. A first read inserts at position 0 and later reads of
 * the same stretch continue behind it, so two shared insert positions carry over from call to
 * call. Each read drops the oldest entries to make room, shifts the older timestamps, inserts its
 * own records and addresses, and then recomputes the block ends from the new length. The snapshot
 * functions write the arrays in a fixed order and, on loading, check that they agree with one
 * another.
 */
#include "core/trace_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/app.h"
#include "foundation/messages.h"
#include "foundation/session_stream.h"

namespace {

typedef QUORIX_STRACE_TIMESTAMP_INFO TIMESTAMP;

// Both timestamp comparators store here the last element they found ordered before the key, so
// each search overwrites what the previous one left.
void* g_timestampLastLess = nullptr;

CHUNK_ARRAY MakeArray(U32 chunkBytes, U32 itemSize, CHUNK_ARRAY_CMP compare, void** lastLess) {
  CHUNK_ARRAY a = {};
  a.ChunkBytes = chunkBytes;
  a.ItemSize = itemSize;
  a.pfCompare = compare;
  a.ppLastLess = lastLess;
  return a;
}

// The previously accepted timestamp of the current stretch of execution.
bool g_havePrevious = false;
// Reads run from new to old, so the next record must have fewer cycles than this and a larger
// position than the one below.
I64 g_previousCycles = 0;
U32 g_previousPos = 0;
bool g_invalidReported = false;

// The sum is taken in U32, so moving a record to an older position only needs its Base raised,
// while Index stays as delivered.
inline U32 PosOf(const TIMESTAMP& t) { return static_cast<U32>(t.Index + static_cast<U32>(t.Base)); }

TIMESTAMP* TimestampAt(I64 i) { return static_cast<TIMESTAMP*>(ChunkArray_At(&ITraceTimestamps, i)); }

// An index without storage reads as 0.
I64 BlockEndAt(I64 i) {
  I64 v = 0;
  if (const void* p = ChunkArray_At(&ITraceBlockEnds, i)) std::memcpy(&v, p, sizeof v);
  return v;
}

void SetBlockEnd(I64 i, I64 v) {
  if (void* p = ChunkArray_At(&ITraceBlockEnds, i)) std::memcpy(p, &v, sizeof v);
}

// Clamps every block end to the length and keeps exactly one block ending at it.
void TrimBlockEnds(U64 added) {
  const I64 len = ITraceEntries.NumItems;
  const I64 blocks = ITraceBlockEnds.NumItems;
  // With ends 3, 7, 10 and the length cut to 6, adding 0 gives 3, 6, 6.
  for (I64 k = 0; k < blocks; ++k)
    SetBlockEnd(k, std::min<I64>(BlockEndAt(k) + static_cast<I64>(added), len));
  // A block whose predecessor already reaches the length is empty and goes: 3, 6, 6 becomes 3, 6.
  // The reasons array is not shortened, which is why it can be longer than the block list.
  for (I64 k = blocks - 2; k >= 0; --k) {
    if (BlockEndAt(k) < len) break;
    ITraceBlockEnds.NumItems--;
  }
}

// Ends may repeat but not fall, none may pass the length, and the last must equal it: for 10
// entries, 3, 10 passes and 3, 7 fails. No blocks is valid only for an empty trace.
bool CheckLoadedLayout() {
  const I64 len = ITraceEntries.NumItems;
  const I64 blocks = ITraceBlockEnds.NumItems;
  if (ITraceBlockReasons.NumItems < blocks) return false;
  if (blocks == 0) return len == 0;
  I64 previous = 0;
  for (I64 k = 0; k < blocks; ++k) {
    const I64 e = BlockEndAt(k);
    if (e < previous || e > len) return false;
    previous = e;
  }
  return previous == len;
}

// Positions must rise strictly and stay below the length; starting from -1 lets a record at
// position 0 pass.
bool CheckLoadedTimestamps() {
  const U64 len = static_cast<U64>(ITraceEntries.NumItems);
  I64 previous = -1;
  for (I64 i = 0; i < ITraceTimestamps.NumItems; ++i) {
    const U32 p = PosOf(*TimestampAt(i));
    if (p >= len || static_cast<I64>(p) <= previous) return false;
    previous = p;
  }
  return true;
}

}  // namespace

CHUNK_ARRAY ITraceEntries = MakeArray(1000000, sizeof(U64), &ChunkArray_CmpI64, ChunkArray_LastLess());
CHUNK_ARRAY ITraceBlockEnds = MakeArray(10000, sizeof(I64), &ChunkArray_CmpI64, ChunkArray_LastLess());
CHUNK_ARRAY ITraceBlockReasons = MakeArray(10000, sizeof(I32), &ChunkArray_CmpI32, ChunkArray_LastLess());
CHUNK_ARRAY ITraceTimestamps =
    MakeArray(1000000, sizeof(TIMESTAMP), &ITrace_CmpTimestampPos, &g_timestampLastLess);

// Position just behind the entries stored by the latest read, where a continuing read goes on; a
// first read sets it back to 0.
U64 ITraceInsertPos = 0;
// The same point within the timestamp array: records before it belong to the current stretch, and
// those from it on shift when entries are inserted.
U64 ITraceTimestampInsertIndex = 0;
I64 ITraceMaxEntries = ITRACE_DEFAULT_MAX_ENTRIES;
ITRACE_LOG_CALLBACK ITraceLogCallback = nullptr;

void ITrace_SetLogCallback(ITRACE_LOG_CALLBACK callback) { ITraceLogCallback = callback; }
ITRACE_LOG_CALLBACK ITrace_GetLogCallback() { return ITraceLogCallback; }

void ITrace_Init() {
  ITrace_FreeBlockLayout();
  ITraceMaxEntries = App_GetSysVarValue(VAR_TRACE_MAX_INST_CNT, ITRACE_DEFAULT_MAX_ENTRIES);
}

// A maximum of 0 makes both the drop count and the room 0, so a read then changes nothing.
void ITrace_SetMaxEntries(I64 maxEntries) { ITraceMaxEntries = maxEntries < 0 ? 0 : maxEntries; }

U64 ITrace_GetLength() { return static_cast<U64>(ITraceEntries.NumItems); }
U64 ITrace_GetBlockCount() { return static_cast<U64>(ITraceBlockEnds.NumItems); }

U64 ITrace_AddTraceData(U64 n, const U64* entries, U64 numTimestamps, TIMESTAMP* timestamps, U8 firstRead,
                        U8 partialRead, I32 haltReason, U64* dropped) {
  if (dropped) *dropped = 0;
  if (n == 0 || !entries) return 0;
  const I64 max = std::max<I64>(ITraceMaxEntries, 0);
  I64 len = ITraceEntries.NumItems;
  // Keeps the signed sum of length and n below from overflowing.
  if (n > static_cast<U64>(INT64_MAX - len)) n = static_cast<U64>(INT64_MAX - len);

  // With a maximum of 10, 8 stored and 5 new entries, 3 are dropped; with 15 new ones the result
  // is capped at 10, more than the 8 there are.
  I64 drop = std::clamp<I64>(len + static_cast<I64>(n) - max, 0, max);
  // A continuing read never pushes out entries of its own block: it is cut short instead.
  if (!firstRead) {
    // Counted from position 0, this is the size of the newest block. If it holds 8 of 10 entries
    // at a maximum of 10, a continuing read of 5 drops only 2 and adds 2.
    const I64 newest = static_cast<I64>(ITrace_GetInstCountToNextBlock(0));
    if (drop >= len - newest) drop = len - newest;
  }
  const I64 removed = std::min(drop, len);
  if (drop > 0 && removed > 0) {
    len -= removed;
    ITraceEntries.NumItems = len;
    // Records ascend by position, so those of the dropped entries all sit at the tail.
    while (ITraceTimestamps.NumItems > 0 &&
           PosOf(*TimestampAt(ITraceTimestamps.NumItems - 1)) >= static_cast<U64>(len))
      ITraceTimestamps.NumItems--;
    ITraceInsertPos = std::min<U64>(ITraceInsertPos, static_cast<U64>(len));
    ITraceTimestampInsertIndex =
        std::min<U64>(ITraceTimestampInsertIndex, static_cast<U64>(ITraceTimestamps.NumItems));
    // Blocks wholly dropped disappear even when nothing is added below (a maximum lowered under the
    // length leaves no room).
    TrimBlockEnds(0);
  }
  // The entries actually removed: a first read larger than the maximum asks to drop more than there is.
  if (dropped) *dropped = drop > 0 && removed > 0 ? static_cast<U64>(removed) : 0;

  // Entries come newest first, so cutting n loses the oldest part of the read.
  n = len >= max ? 0 : std::min<U64>(n, static_cast<U64>(max - len));
  if (n == 0) return 0;

  // Room first, so that nothing changes when the entries cannot be stored.
  if (ChunkArray_Grow(&ITraceEntries, static_cast<U64>(len) + n) != 0) return 0;
  if (firstRead) {
    ITraceInsertPos = 0;
    ITraceTimestampInsertIndex = 0;
  }
  // Records of the entries that are about to move n positions older.
  for (I64 i = static_cast<I64>(ITraceTimestampInsertIndex); i < ITraceTimestamps.NumItems; ++i)
    TimestampAt(i)->Base += static_cast<I32>(n);
  if (numTimestamps && timestamps) {
    // Records past the entries actually added would point at older instructions: they are left out.
    U64 usable = 0;
    while (usable < numTimestamps && timestamps[usable].Index < n) ++usable;
    if (usable == numTimestamps) {
      ITrace_AddTimestamps(numTimestamps, timestamps, firstRead);
    } else {
      // Filtering into a copy leaves the caller's list in place; if the copy cannot be allocated,
      // the entries are still added without these timestamps.
      auto* kept = static_cast<TIMESTAMP*>(std::malloc(numTimestamps * sizeof(TIMESTAMP)));
      U64 count = 0;
      for (U64 i = 0; kept && i < numTimestamps; ++i)
        if (timestamps[i].Index < n) kept[count++] = timestamps[i];
      if (kept) ITrace_AddTimestamps(count, kept, firstRead);
      std::free(kept);
    }
  }
  ChunkArray_Insert(&ITraceEntries, static_cast<I64>(ITraceInsertPos), static_cast<I64>(n), entries);
  // Advances only after the timestamps were added, because they take their Base from the old
  // value.
  ITraceInsertPos += n;
  // Must follow the insertion, since block ends are clamped to the new length.
  ITrace_UpdateBlockLayout(n, firstRead, partialRead, haltReason);
  return n;
}

// Filters the records against the last accepted one and inserts the survivors in one go. It must
// run before the read's entries advance the insert position, which becomes the Base of each
// record.
void ITrace_AddTimestamps(U64 count, TIMESTAMP* timestamps, U8 firstRead) {
  if (!timestamps) return;
  for (U64 i = 0; i < count; ++i) timestamps[i].Base = static_cast<I32>(ITraceInsertPos);
  // Precedes the count test, so a first read whose records were all filtered out still starts a
  // new comparison.
  if (firstRead) g_havePrevious = false;
  if (count == 0) return;
  // Without room for the accepted list the read's timestamps are dropped; readers interpolate instead.
  auto* accepted = static_cast<TIMESTAMP*>(std::malloc(count * sizeof(TIMESTAMP)));
  if (!accepted) return;
  U64 numAccepted = 0;
  for (U64 i = 0; i < count; ++i) {
    const TIMESTAMP& t = timestamps[i];
    const U32 p = PosOf(t);
    // A rejected record does not become the reference: after 850 cycles at position 7, 870 at
    // position 9 is skipped, and the next one is again compared with 850.
    if (g_havePrevious &&
        (static_cast<U64>(t.Cycles) >= static_cast<U64>(g_previousCycles) || p <= g_previousPos)) {
      // The flag is never cleared, so later rejections in the same process stay silent.
      if (!g_invalidReported) {
        g_invalidReported = true;
        char text[256];
        Msg_Format(151, text, sizeof text, static_cast<unsigned long long>(t.Cycles),
                   static_cast<unsigned>(p));
        if (ITraceLogCallback) ITraceLogCallback(text, 1);
      }
      continue;
    }
    g_havePrevious = true;
    g_previousCycles = t.Cycles;
    g_previousPos = p;
    accepted[numAccepted++] = t;
  }
  // The index moves only on success, so it keeps matching what the array holds.
  if (ChunkArray_Insert(&ITraceTimestamps, static_cast<I64>(ITraceTimestampInsertIndex),
                        static_cast<I64>(numAccepted), accepted) == 0)
    ITraceTimestampInsertIndex += numAccepted;
  std::free(accepted);
}

// Opens a block for a first read that is not partial, or when there is none yet; other reads
// extend the newest block and their halt reason is not stored. A new block starts with end 0 and
// gets its size from the shift: ends 3, 7 with 3 entries added become 0, 3, 7 and then 3, 6, 10.
void ITrace_UpdateBlockLayout(U64 added, U8 firstRead, U8 partialRead, I32 haltReason) {
  if ((firstRead && !partialRead) || ITraceBlockEnds.NumItems == 0) {
    const I64 zero = 0;
    if (ChunkArray_Insert(&ITraceBlockEnds, 0, 1, &zero) == 0 &&
        ChunkArray_Insert(&ITraceBlockReasons, 0, 1, &haltReason) != 0) {
      // Keep a reason for every block: without one the new block cannot be started.
      const I64 blocks = ITraceBlockEnds.NumItems;
      for (I64 k = 0; k + 1 < blocks; ++k) SetBlockEnd(k, BlockEndAt(k + 1));
      ITraceBlockEnds.NumItems--;
    }
  }
  TrimBlockEnds(added);
}

void ITrace_FreeBlockLayout() {
  ChunkArray_Free(&ITraceEntries);
  ChunkArray_Free(&ITraceBlockEnds);
  ChunkArray_Free(&ITraceBlockReasons);
  ChunkArray_Free(&ITraceTimestamps);
  ITraceInsertPos = 0;
  ITraceTimestampInsertIndex = 0;
}

// The range tested is that of the reasons array, not the block count, so an index past the last
// block can still answer a leftover reason.
U32 ITrace_GetBlockHaltReason(U64 index) {
  if (index >= static_cast<U64>(std::max<I64>(ITraceBlockReasons.NumItems, 0))) return 0xFFFFFFFFu;
  I32 v = 0;
  std::memcpy(&v, ChunkArray_At(&ITraceBlockReasons, static_cast<I64>(index)), sizeof v);
  return static_cast<U32>(v);
}

U64 ITrace_GetInstCountToNextBlock(U64 position) {
  const I64 blocks = ITraceBlockEnds.NumItems;
  if (blocks <= 0) return 0;
  const I64 len = ITraceEntries.NumItems;
  const I64 q = static_cast<I64>(std::min<U64>(position, static_cast<U64>(len)));
  // Finds the last block end at or before the position; the block after it contains the position.
  // With ends 3, 7, 10, position 4 finds index 0 and answers 7 - 4 = 3, while position 10 has no
  // block after it and answers 0.
  const I64 found = ChunkArray_Find(&ITraceBlockEnds, &q, &ChunkArray_CmpI64);
  const I64 k = found + 1;
  if (k >= blocks) return 0;
  return static_cast<U64>(std::clamp<I64>(BlockEndAt(k) - q, 0, len));
}

// Writes tag and payload length, low byte first, then the arrays. The insert positions are not
// saved; loading leaves them at 0.
I32 ITrace_SaveToSnapshot(I32 h) {
  const CHUNK_ARRAY* arrays[] = {&ITraceBlockEnds, &ITraceBlockReasons, &ITraceEntries, &ITraceTimestamps};
  const char* errors[] = {"error saving block layout", "error saving block layout",
                          "error saving instruction trace data", "error saving timestamp data"};
  // 28 bytes of header for each of the four arrays, the same figure the loader adds up.
  U64 payload = 112;
  for (const CHUNK_ARRAY* a : arrays)
    payload += static_cast<U64>(std::max<I64>(a->NumItems, 0)) * a->ItemSize;
  U8 header[16];
  for (int i = 0; i < 8; ++i) {
    header[i] = static_cast<U8>(ITRACE_SNAPSHOT_TAG >> (8 * i));
    header[8 + i] = static_cast<U8>(payload >> (8 * i));
  }
  if (SessionStream_Write(h, header, 8) != 0 || SessionStream_Write(h, header + 8, 8) != 0) return -1;
  for (int i = 0; i < 4; ++i) {
    if (ChunkArray_Save(arrays[i], h) != 0) {
      SessionStream_SetErrorText(errors[i]);
      return -1;
    }
  }
  return 0;
}

I32 ITrace_LoadFromSnapshot(I32 h) {
  const I32 tag = SessionStream_ExpectTag(h, ITRACE_SNAPSHOT_TAG);
  // Returning before anything is freed keeps the current store when another section comes next.
  if (tag != 0) return tag;
  U8 size[8];
  if (SessionStream_Read(h, size, 8) != 0) return -1;
  ITrace_FreeBlockLayout();
  // Must list the arrays in the order they were saved.
  CHUNK_ARRAY* arrays[] = {&ITraceBlockEnds, &ITraceBlockReasons, &ITraceEntries, &ITraceTimestamps};
  const char* errors[] = {"error loading block layout", "error loading block layout",
                          "error loading instruction trace data", "error loading instruction trace data"};
  U64 payload = 0;
  for (int i = 0; i < 4; ++i) {
    const I32 rc = ChunkArray_Load(arrays[i], h);
    if (rc != 0) {
      // A header field that does not fit is named.
      const char* field = rc == CHUNK_ARRAY_ERR_BYTE_COUNT   ? ": invalid byte count"
                          : rc == CHUNK_ARRAY_ERR_ITEM_COUNT ? ": invalid item count"
                          : rc == CHUNK_ARRAY_ERR_ITEM_SIZE  ? ": invalid item size"
                                                             : "";
      char text[128];
      snprintf(text, sizeof text, "%s%s", errors[i], field);
      SessionStream_SetErrorText(text);
      ITrace_FreeBlockLayout();
      return -1;
    }
    payload += 28 + static_cast<U64>(arrays[i]->NumItems) * arrays[i]->ItemSize;
  }
  // The section's length counts exactly the four arrays.
  U64 stated = 0;
  // The low byte was written first, so the value is rebuilt from the last byte down.
  for (int i = 7; i >= 0; --i) stated = (stated << 8) | size[i];
  if (stated != payload) {
    SessionStream_SetErrorText("error loading instruction trace data: invalid section length");
    ITrace_FreeBlockLayout();
    return -1;
  }
  // Well-formed arrays that do not fit together would send readers past the entries.
  if (!CheckLoadedLayout() || !CheckLoadedTimestamps()) {
    // The layout check runs again only to choose the text: if it passes, the timestamps were at
    // fault.
    SessionStream_SetErrorText(CheckLoadedLayout() ? errors[2] : errors[0]);
    ITrace_FreeBlockLayout();
    return -1;
  }
  return 0;
}

int ITrace_CmpTimestampPos(const void* key, const void* element) {
  TIMESTAMP k, e;
  std::memcpy(&k, key, sizeof k);
  std::memcpy(&e, element, sizeof e);
  const U32 kp = PosOf(k), ep = PosOf(e);
  if (kp > ep) {
    g_timestampLastLess = const_cast<void*>(element);
    return 1;
  }
  return kp == ep ? 0 : -1;
}

// Signs are turned round for descending order: among 900, 850 and 700, key 800 gets 1 for 850 and
// -1 for 700, leaving 850, the closest newer record, as the last one noted.
int ITrace_CmpTimestampCyclesDesc(const void* key, const void* element) {
  U64 k;
  TIMESTAMP e;
  std::memcpy(&k, key, sizeof k);
  std::memcpy(&e, element, sizeof e);
  const I64 kc = static_cast<I64>(k);
  if (e.Cycles == kc) return 0;
  if (e.Cycles < kc) return -1;
  g_timestampLastLess = const_cast<void*>(element);
  return 1;
}
