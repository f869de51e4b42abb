// The probe thread's millisecond clock: elapsed milliseconds since the first reading in the process.
#pragma once

#include "foundation/types.h"

U64 Device_Milliseconds();
