// The probe thread's table of code breakpoints: one entry per instruction address given to the probe
// library, with the requested state and implementation, the implementation the probe chose and the hit
// counter that halt handling keeps.
#pragma once

#include "foundation/types.h"
#include "target/device_types.h"

constexpr U32 DEVICE_BP_COUNT = 256;

// One table entry. All fields zero: a free entry; InUse makes every used one non-zero (also at address 0).
struct BP {
  U64 Address;
  U64 HitCount;      // halts at the address while the state was BP_STATE_ON
  U8 EvaluateOnHit;  // 1: the breakpoint window judges every hit (condition, task filter, skip count)
  U8 InUse;          // 1 in every used entry
  I32 State;         // BP_STATES requested
  I32 Type;          // BP_TYPES requested (permitted)
  I32 ActualType;    // BP_TYPES the probe reported
};
static_assert(sizeof(BP) == 32, "BP layout");
