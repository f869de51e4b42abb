// Trace call-level analysis: reconstructs from the instruction trace how function calls nested over time.
// For each call level (0..254, 255 none) it keeps a chronological list of segments, each a stretch of
// consecutive traced instructions executed in one function at that level; a caller's segment stays open
// while its callees run. The trace is fed in batches from the newest entry backwards; each batch is
// analysed oldest first from a fresh state at level 127 and stitched in front of the earlier results with
// its levels aligned to them. The walk keeps a stack of frames: a call's frame knows its return address, an
// exception's the instruction it interrupted, whose jump or call takes effect when the handler returns.
// What happened before a batch is known only with older addresses: a return past its start waits for them
// (ITrace_FlushCallLevels settles it once no older addresses will come). Context-switch addresses split
// the analysis.
//
// Positions: inside a chunk the relative position of an address counts from the chunk's oldest address;
// absolute = relative + the chunk's base offset; absolute 0 is the oldest analysed address.
//
// C style, process-wide state, GUI thread only.
#pragma once

#include "foundation/types.h"

#define ITRACE_LEVEL_COUNT 255
#define ITRACE_NO_LEVEL 255
#define ITRACE_START_LEVEL 127
#define ITRACE_FUNCTION_NONE 0xFFFFFFFEu  // no function at all (a level record that is not open)
#define ITRACE_MAX_SPLIT_ADDRS 100

struct ITraceCallSegment {
  U8 Level;
  U32 Function;     // function index; 0xFFFFFFFF outside every function, ITRACE_FUNCTION_NONE none
  U64 Start;        // first relative position
  U64 End;          // relative position after the last instruction
  const I64* Base;  // base offset of the segment's chunk
};

// Context-switch addresses at which the analysis splits, filled by the timeline's callback.
struct ITraceSplitAddrs {
  U32 NumFunctionAddrs;
  U32 NumOtherAddrs;
  U64 FunctionAddrs[ITRACE_MAX_SPLIT_ADDRS];
  U64 OtherAddrs[ITRACE_MAX_SPLIT_ADDRS];
};
typedef void (*ITRACE_SPLIT_ADDR_CALLBACK)(ITraceSplitAddrs* addrs);
void ITrace_SetSplitAddrCallback(ITRACE_SPLIT_ADDR_CALLBACK callback);
ITRACE_SPLIT_ADDR_CALLBACK ITrace_GetSplitAddrCallback();

// Feeds n addresses, newest first. The number of pending addresses consumed.
U32 ITrace_UpdateCallLevels(U32 n, const U64* addresses);
// No older addresses will come: what waits for them is analysed with what is known (a caller returned to
// past the oldest address lies one level out). The number of pending addresses consumed.
U32 ITrace_FlushCallLevels();
// Drops all results; keeps the function ranges and the split addresses. 0.
int ITrace_ResetCallLevels();
// Frees everything, the function ranges and the split addresses included; the split-address callback
// stays and fills them again at the next feed. 0.
int ITrace_FreeCallLevels();

// The segment at the index of the level's complete chronological list, or null.
const ITraceCallSegment* ITrace_GetCallLevelEntry(U8 level, I64 index);
// Index of the last segment of the level starting at or before the absolute position, or -1.
I64 ITrace_FindCallLevelEntry(U8 level, U64 position);
// The segment with its level relative to the base level and its start and end absolute. 0, or -1.
int ITrace_GetRelCallLevelEntry(int relLevel, I64 index, ITraceCallSegment* out);
// Number of segments of a level (accumulated and finished).
I64 ITrace_GetCallLevelEntryCount(U8 level);

// Results read by the timeline.
U64 ITrace_GetFedCount();
U64 ITrace_GetAnalysedCount();
U8 ITrace_GetBaseLevel();
U8 ITrace_GetTopLevel();
U8 ITrace_HasSplits();
// Absolute positions of the split markers, oldest first.
U64 ITrace_GetSplitMarkerCount();
U64 ITrace_GetSplitMarkerPos(U64 index);
// Addresses fed but not analysed yet.
U64 ITrace_GetPendingCount();

// The function index of the address being analysed (the function ranges' fast path); none outside a walk.
U32 ITrace_GetWalkFunction();
