// The probe thread's millisecond clock: elapsed milliseconds since the first reading in the process.
#pragma once

#include "foundation/types.h"

U64 Device_Milliseconds();

// A run a semihosting answer resumed is watched closely this long: a program that prints through
// semihosting traps again at once. The probe thread spins through the first milliseconds of it only.
constexpr U64 kSemihostingBurstMs = 50;
constexpr U64 kSemihostingSpinMs = 2;
