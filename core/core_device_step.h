// The core support layer's answers to the probe thread's halt handling and source-level stepping.
#pragma once

struct DEVICE_STEP_HOOKS;

namespace Core {

void FillDeviceStepHooks(DEVICE_STEP_HOOKS* hooks);
// The semihosting answer into the target's result register (r0, a0). 0, or -1 when it could not be written.
// Probe thread.
int WriteSemihostingResult(unsigned long long result);

}  // namespace Core
