// Execution counter tables: one U64 counter per 2-byte address step (key = address >> 1, so the two
// addresses of a halfword share a counter), a counter never written reading 0. Two back-ends behind one
// table of ten operations: pages of 0x80000 counters for address sizes up to 4 bytes, a sparse-table slot
// (radix tree) above. A registry keeps at most 8 tables, in creation order, each with a running total;
// other modules address the tables by their registry position. Each table can be saved to and loaded from
// a debug snapshot as one section.
//
// GUI thread only; no locks.
#pragma once

#include "foundation/types.h"

#define COUNTER_TABLE_MAX 8
// Snapshot section tag of one table: bytes AB 02 21 A3 CD 23 C1 CB.
#define COUNTER_TABLE_SNAPSHOT_TAG 0xCBC123CDA32102ABull

// 32-bit back-end: a table is 4096 pages of PAGE_COUNTERS counters, page = (address & 0xFFFFFFFF) >> 20.
#define COUNTER_TABLE_PAGES 4096u
#define COUNTER_TABLE_PAGE_COUNTERS 0x80000u

// A counter table; null stands for "no table", on which every operation does nothing and Get answers 0.
struct COUNTER_TABLE;

// The ten operations of a back-end, in their fixed order.
struct COUNTER_TABLE_OPS {
  void (*Clear)(COUNTER_TABLE* table);  // all counters 0; 64-bit: the slot is kept
  COUNTER_TABLE* (*Create)();           // null when the pool (32-bit) or the sparse-table slots are used up
  void (*Destroy)(COUNTER_TABLE* table);
  void (*Set)(COUNTER_TABLE* table, U64 address, U64 value);
  void (*Increment)(COUNTER_TABLE* table, U64 address);
  void (*Add)(COUNTER_TABLE* table, U64 address, U64 value);
  void (*Merge)(COUNTER_TABLE* destination, const COUNTER_TABLE* source);  // null source: nothing
  U64 (*Get)(const COUNTER_TABLE* table, U64 address);
  // count counters for address, address + 2, ...
  void (*WriteRange)(COUNTER_TABLE* table, U64 address, U64 count, const U64* counters);
  // Counters never written read 0 in the 32-bit back-end; the 64-bit back-end leaves the output of
  // absent leaves as it was (pass a zeroed buffer).
  void (*ReadRange)(const COUNTER_TABLE* table, U64 address, U64 count, U64* counters);
};

// The back-end of an address size: 4 or less the pages, above the sparse table.
const COUNTER_TABLE_OPS* CounterTable_GetOps(U32 addrSize);

// Creates a table with the back-end of the address size and registers it with total 0. Null when the
// registry already holds 8 tables or the back-end has no room.
COUNTER_TABLE* CounterTable_CreateTable(U32 addrSize);
// Removes the table from the registry (later entries move up) and destroys it.
void CounterTable_DestroyTable(COUNTER_TABLE* table);

// The operations of the table's own back-end.
void CounterTable_Clear(COUNTER_TABLE* table);
void CounterTable_Destroy(COUNTER_TABLE* table);  // not unregistered: see CounterTable_DestroyTable
void CounterTable_Set(COUNTER_TABLE* table, U64 address, U64 value);
void CounterTable_Increment(COUNTER_TABLE* table, U64 address);
void CounterTable_Merge(COUNTER_TABLE* destination, const COUNTER_TABLE* source);
U64 CounterTable_Get(const COUNTER_TABLE* table, U64 address);
void CounterTable_WriteRange(COUNTER_TABLE* table, U64 address, U64 count, const U64* counters);
void CounterTable_ReadRange(const COUNTER_TABLE* table, U64 address, U64 count, U64* counters);

// Calls visit for every stretch of counters the table holds storage for (pages, leaves), in address
// order: the address of the first counter, the number of counters and the counters. Stretches may hold
// zeros.
typedef void (*COUNTER_TABLE_VISITOR)(void* context, U64 address, U64 count, const U64* counters);
void CounterTable_ForEachStretch(const COUNTER_TABLE* table, COUNTER_TABLE_VISITOR visit, void* context);

// ---- registry ----

// Sets the table's registered total, registering the table when it is not registered and there is room.
COUNTER_TABLE* CounterTable_SetTotal(COUNTER_TABLE* table, U64 total);
// The registered total; 0 for a table not in the registry.
U64 CounterTable_GetTotal(const COUNTER_TABLE* table);
U32 CounterTable_GetRegistryCount();
// The table at a registry position, null past the end.
COUNTER_TABLE* CounterTable_GetRegistered(U32 index);

// ---- snapshot section ----
// Layout (little-endian): U64 tag, U64 payload size (12 + sum over blocks of (n + 2) * 8), U64 total,
// U32 block count, then per program-image segment a block: U64 n = memory size / 2, U64 address, n U64
// counters of address, address + 2, ...

// 0, or -1 on failure (the snapshot error text is "out of memory" when a buffer cannot be had).
I32 CounterTable_SaveToSnapshot(const COUNTER_TABLE* table, I32 hSessionFile);
// 0; the stream's result (-2) when the next section has another tag (nothing consumed, table untouched);
// -1 when the section is truncated or inconsistent, in which case the table is left empty (cleared, total
// 0). The whole section is read and checked before the table changes.
I32 CounterTable_LoadFromSnapshot(COUNTER_TABLE* table, I32 hSessionFile);
