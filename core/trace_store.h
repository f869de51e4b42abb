// Instruction-trace store: the process's instruction trace as read from the probe's simple trace. Position
// 0 is the newest traced instruction, larger positions are older. The trace is divided into blocks, one
// per stretch of execution that ended in a halt (block 0 newest), each with its halt reason, and carries
// the sparse cycle timestamps the probe delivered. Readers use the four arrays directly.
//
// GUI thread only; no locks.
#pragma once

#include "foundation/chunk_array.h"
#include "foundation/types.h"
#include "target/device_event.h"  // the probe's trace timestamp record

// Snapshot section tag: bytes 53 10 23 93 DD CD 43 CB.
#define ITRACE_SNAPSHOT_TAG 0xCB43CDDD93231053ull
// Default of ITraceMaxEntries (the system variable's default).
#define ITRACE_DEFAULT_MAX_ENTRIES 10000000ll

// U64 entry addresses by position.
extern CHUNK_ARRAY ITraceEntries;
// I64 end position (exclusive) of each block, newest block first, ascending; the last equals the length.
extern CHUNK_ARRAY ITraceBlockEnds;
// I32 halt reason of each block; may hold more elements than there are blocks.
extern CHUNK_ARRAY ITraceBlockReasons;
// QUORIX_STRACE_TIMESTAMP_INFO records, ascending by position (Index + Base as U32).
extern CHUNK_ARRAY ITraceTimestamps;

extern U64 ITraceInsertPos;
extern U64 ITraceTimestampInsertIndex;
extern I64 ITraceMaxEntries;

// Receives the store's reports: text and kind 0 error, 1 warning, 2 information. Nothing is reported
// while none is set.
typedef void (*ITRACE_LOG_CALLBACK)(const char* text, int kind);
extern ITRACE_LOG_CALLBACK ITraceLogCallback;
void ITrace_SetLogCallback(ITRACE_LOG_CALLBACK callback);
ITRACE_LOG_CALLBACK ITrace_GetLogCallback();

// Start-up: empties the store and takes the maximum from VAR_TRACE_MAX_INST_CNT.
void ITrace_Init();
// A new maximum (the system variable changed; 0 at quit). Takes effect with the next read.
void ITrace_SetMaxEntries(I64 maxEntries);

// Adds one read of n entries (newest first) with its timestamp records (their Base fields are
// overwritten). Answers the number of entries added; *dropped (may be null) the number of old entries
// removed to make room.
U64 ITrace_AddTraceData(U64 n, const U64* entries, U64 numTimestamps,
                        QUORIX_STRACE_TIMESTAMP_INFO* timestamps, U8 firstRead, U8 partialRead,
                        I32 haltReason, U64* dropped);
void ITrace_AddTimestamps(U64 count, QUORIX_STRACE_TIMESTAMP_INFO* timestamps, U8 firstRead);
void ITrace_UpdateBlockLayout(U64 added, U8 firstRead, U8 partialRead, I32 haltReason);
// Frees the chunks of all four arrays and sets both insert positions to 0. The remembered previous
// timestamp and the once-only warning flag stay.
void ITrace_FreeBlockLayout();

U64 ITrace_GetLength();
U64 ITrace_GetBlockCount();
// The halt reason element at the index, 0xFFFFFFFF past the array.
U32 ITrace_GetBlockHaltReason(U64 index);
// Entries from the position to the end of its block (the start of the next older block).
U64 ITrace_GetInstCountToNextBlock(U64 position);

// 0, or -1 (the snapshot error text names the array that failed).
I32 ITrace_SaveToSnapshot(I32 hSessionFile);
// 0; -2 when the stream holds another section next (store unchanged); -1 on failure, after which the
// store is empty.
I32 ITrace_LoadFromSnapshot(I32 hSessionFile);

// Floor-search comparators of the timestamp records. By position: key and element are timestamp
// records. By cycles, for the descending cycle order: the key is a U64 cycle count; 0 equal, -1 when the
// element's cycles are below the key, 1 otherwise. Each records the last element it answered 1 for.
int ITrace_CmpTimestampPos(const void* key, const void* element);
int ITrace_CmpTimestampCyclesDesc(const void* key, const void* element);
