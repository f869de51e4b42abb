// The core support layer's answers to the probe thread's halt handling and source-level stepping.
#pragma once

struct DEVICE_STEP_HOOKS;

namespace Core {

void FillDeviceStepHooks(DEVICE_STEP_HOOKS* hooks);

}  // namespace Core
