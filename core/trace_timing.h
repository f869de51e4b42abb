// Trace timing: conversions between positions of the instruction-trace store, cycle counts and times in
// picoseconds, and the sorted time references against which the trace window shows relative times.
// Positions without a timestamp get their cycles by linear interpolation between the two nearest
// timestamps, or by extrapolation outside them; position -1 is the halt point just after the newest
// instruction. Every call reads the store as it is.
//
// GUI thread only; no locks.
#pragma once

#include "foundation/chunk_array.h"
#include "foundation/types.h"

// What the timeline keeps and these conversions read for the origin "Program Start". Absent entries
// answer 0.
struct ITRACE_TIMELINE_HOOKS {
  // End of the timeline in picoseconds: the later of the sampled data's end and the code trace's end.
  I64 (*GetEndTimePs)();
  // Running time accumulated over resume-to-halt stretches since the last reset, in milliseconds.
  U64 (*GetRunningTimeMs)();
};
void ITrace_SetTimelineHooks(const ITRACE_TIMELINE_HOOKS* hooks);  // null removes them
const ITRACE_TIMELINE_HOOKS& ITrace_GetTimelineHooks();

// Cycles at a position; *estimated (both outputs may be null) is 0 on a stored timestamp, else 1. 0.
int ITrace_GetTimestampAt(double* cycles, U8* estimated, double position);
// The position at a cycle count, the inverse. 0.
int ITrace_GetPosAtTimestamp(double* position, double cycles);
// Mode 0 (CPU Halt): 0; mode 1 (Program Start): the timeline's end when above 0, else the accumulated
// running time; other modes 0.
I64 ITrace_GetTimeOriginPs(int mode);
// The time of a position, relative to the origin chosen by the preference; traced instructions lie at or
// before the origin.
I64 ITrace_PosToTimePs(U8* estimated, double position);
double ITrace_TimePsToPos(I64 timePs);

// The time references (signed picoseconds), kept sorted.
extern SORTED_U64_LIST& ITraceTimeRefs;
// The trace window's constructor: capacity 4, no elements, signed comparison. 0, -1 without memory.
int ITrace_CreateTimeRefs();
// The trace window's destructor; afterwards finding answers -1 and toggling does nothing.
void ITrace_FreeTimeRefs();
// Clearing the trace empties the references.
void ITrace_ClearTimeRefs();
// Index of the last reference at or before the time; -1 when none.
int ITrace_FindTimeRef(I64 timePs);
// Removes the first reference within distance of the time, else inserts the time in order. 0; -1 when
// the list does not exist or cannot grow (nothing changes).
int ITrace_ToggleTimeRef(I64 timePs, I64 distance);
