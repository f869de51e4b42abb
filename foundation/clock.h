// The process millisecond clock: milliseconds of a steady clock, the time base of the log prefix. Tests
// that compare times inject a clock of their own.
#pragma once

#include "foundation/types.h"

typedef U64 (*CLOCK_SOURCE)();

U64 Clock_Milliseconds();
// Null puts the steady clock back.
void Clock_SetSource(CLOCK_SOURCE source);
