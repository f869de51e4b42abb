// Process-wide settings of the instruction trace that the project's system variables set and the trace
// windows read. GUI thread only.
#pragma once

#include "foundation/types.h"

// The most instructions the trace store keeps (ITraceMaxEntries): older ones are dropped.
void ITrace_SetMaxInstCount(I64 count);
// The core clock in Hz that trace timestamps are converted with; never 0 (0 is stored as 1).
void ITrace_SetCoreClock(I64 hz);
I64 ITrace_GetCoreClock();
