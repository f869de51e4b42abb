#include "core/trace_params.h"

namespace {
I64 MaxInstCount = 0;
// Divides timestamps: never 0.
I64 CoreClock = 1;
}  // namespace

void ITrace_SetMaxInstCount(I64 count) { MaxInstCount = count; }
I64 ITrace_GetMaxInstCount() { return MaxInstCount; }
void ITrace_SetCoreClock(I64 hz) { CoreClock = hz == 0 ? 1 : hz; }
I64 ITrace_GetCoreClock() { return CoreClock; }
