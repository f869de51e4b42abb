/*
 * Hands the instruction limit to the trace store, which clamps negatives, and keeps the core clock
 * itself.
 */
#include "core/trace_params.h"

#include "core/trace_store.h"

namespace {
// Divides timestamps: never 0.
I64 CoreClock = 1;
}  // namespace

void ITrace_SetMaxInstCount(I64 count) { ITrace_SetMaxEntries(count); }
void ITrace_SetCoreClock(I64 hz) { CoreClock = hz == 0 ? 1 : hz; }
I64 ITrace_GetCoreClock() { return CoreClock; }
