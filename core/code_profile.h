// Code-profile statistics: per instruction address how often it was fetched (F) and how often it was
// fetched but not executed because its condition failed (N), live plus loaded from a snapshot, and the sums,
// counts and coverage states of instructions, lines, functions and ranges derived from them. Statistics of
// ranges longer than 4 bytes are cached per (start, end) and the ranges kept in a range tree, so that a
// counter change at an address drops exactly the cached ranges that contain it.
//
// Ranges are [start, end) unless given as (start, size). A range of 10,000,001 bytes or more is refused
// with a warning and answers 0. GUI thread only; no locks.
#pragma once

#include <QList>
#include <QPair>

#include "core/exec_counters.h"
#include "foundation/types.h"

// The four tables, registered in this order by CodeProfile_CreateTables: live fetch and not-executed
// counts, and the two loaded from a debug snapshot. F(a) = fetch + snapshot fetch, N(a) = not executed +
// snapshot not executed; the executed count is F - N (0 when N is larger).
extern COUNTER_TABLE* CodeProfileFetchCounts;
extern COUNTER_TABLE* CodeProfileAltExecCounts;
extern COUNTER_TABLE* CodeProfileSnapshotFetchCounts;
extern COUNTER_TABLE* CodeProfileSnapshotAltExecCounts;

#define CODE_PROFILE_MAX_RANGE 10000000ull

// The code profile model's seams. Absent entries answer "not excluded".
struct CODE_PROFILE_HOOKS {
  // 1 when the model's coverage filters exclude the instruction at the address.
  U8 (*IsInstExcludedFromCoverage)(U64 address);
  // 1 when the model's load filters exclude the instruction at the address.
  U8 (*IsInstExcludedFromLoad)(U64 address);
};
void CodeProfile_SetHooks(const CODE_PROFILE_HOOKS* hooks);  // null removes them
const CODE_PROFILE_HOOKS& CodeProfile_GetHooks();

// What the code profile model's constructor does: creates the four tables with the address size, then
// resets them. 0, -1 when a table cannot be created (none is then kept).
int CodeProfile_CreateTables(U32 addrSize);
// Destroys the four tables and empties the caches.
void CodeProfile_DestroyTables();

U64 CodeProfile_GetTotalCount();
U64 CodeProfile_GetFetchCount(U64 address);
// N: the fetches of the address whose instruction was not executed.
U64 CodeProfile_GetAltExecCount(U64 address);
// Instruction state by F and N: 0 never fetched, 1 N >= F, 2 N = 0, 3 N strictly between.
int CodeProfile_GetInstState(U64 address);
// Covered: fetched, and either both outcomes seen (0 < N < F) or N = 0 for an unconditional instruction.
U8 CodeProfile_IsInstCovered(U64 address);
// Sum of F over the range.
U64 CodeProfile_AnalyzeRange(U64 start, U64 end);
// Sum of N over the range.
U64 CodeProfile_AnalyzeAltExecRange(U64 start, U64 end);
// Executions of the range: sum of F minus sum of N, 0 when negative.
U64 CodeProfile_GetRangeExecCount(U64 start, U64 end);
U64 CodeProfile_CountCoveredInsts(U64 start, U64 end);
// Conditional instructions fetched with one outcome only (N = 0 or N >= F).
U64 CodeProfile_CountPartialInsts(U64 start, U64 end);
// Lines all of whose instructions are covered.
U64 CodeProfile_CountCoveredLines(U64 start, U64 end);
// Lines with a fetched instruction and one that is not covered.
U64 CodeProfile_CountPartialLines(U64 start, U64 end);
// 0 no code fetched, 1 an instruction never fetched, 2 all fetched without one-way conditionals, 3 with
// one-way conditionals that never always executed, 4 with both.
int CodeProfile_GetLineState(U64 start, U64 end);
U64 CodeProfile_CountFetchedInsts(U64 start, U64 size);
U64 CodeProfile_CountFetchedLines(const QList<QPair<U64, U64>>& ranges);

// The legend pixmaps as the framework paints them: nothing, one filled colour, or a swatch split along
// its diagonal in two colours (Util_CreateColorSwatchPixmap). Colours are theme colour roles.
enum : I32 {
  CODE_PROFILE_COLOR_GOOD = 10,  // COLOR_EXEC_PROFILE_GOOD_INSTR
  CODE_PROFILE_COLOR_BAD = 11,   // COLOR_EXEC_PROFILE_BAD_INSTR
};
enum : U8 {
  CODE_PROFILE_PIXMAP_NULL = 0,
  CODE_PROFILE_PIXMAP_FILLED = 1,
  CODE_PROFILE_PIXMAP_SWATCH = 2,
};
struct CODE_PROFILE_PIXMAP {
  U8 Kind;
  I32 FirstColor;   // the filled colour, or the swatch's first colour
  I32 SecondColor;  // the swatch's second colour; -1 otherwise
  int Width;
  int Height;
};
CODE_PROFILE_PIXMAP CodeProfile_GetInstStatePixmap(U64 address, int width, int height);
CODE_PROFILE_PIXMAP CodeProfile_GetLineStatePixmap(U64 start, U64 end, int width, int height);

void CodeProfile_InvalidateAt(U64 address);
void CodeProfile_ClearCaches();
void CodeProfile_ResetCounters();

// Number of ranges in the cache's range tree (each distinct range once).
U64 CodeProfile_GetCachedRangeCount();
// Whether the range statistics of [start, end) (sums, instruction and line coverage) answer from the caches
// or cost no more than a few look-ups.
bool CodeProfile_IsRangeAnalyzed(U64 start, U64 end);
