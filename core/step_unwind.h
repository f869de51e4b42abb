// The caller of the halted core's innermost frame, unwound on the probe thread for a source step: where a
// step out runs to, whether or not the call stack has been unwound for the halt.
#pragma once

#include "foundation/types.h"

namespace Core {

// Where the innermost frame returns to and the caller's stack pointer there, from the live registers and
// memory of the halted core: the core support plug-in's frame rules (a trap handler's), else the program's
// call-frame information, else the prologue of the function read from its entry to the PC. A handler
// entered by an exception or a trap returns to the instruction the exception interrupted (*interrupted set),
// or past it. 0 with both; 1 when the frame has no caller in the program (a reset handler); -1 when it
// cannot be unwound. Probe thread.
I32 UnwindInnermostFrame(U64* returnAddr, U64* callerSp, U8* interrupted);

}  // namespace Core
