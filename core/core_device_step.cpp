#include "core/core_device_step.h"

#include <cstring>

#include "core/core.h"
#include "target/device_step.h"

namespace Core {

void FillDeviceStepHooks(DEVICE_STEP_HOOKS* hooks) {
  if (!hooks) return;
  hooks->IsCoreInitialized = &IsInitialized;
  hooks->GetInstInfo = [](U64 address, DEVICE_INST_INFO* out) -> I32 {
    CORE_INST_INFO info;
    memset(&info, 0, sizeof info);
    const INST_STORE_OPS* store = GetInstStore();
    bool known = store && store->Lookup && store->Lookup(&info, address) >= 0 && info.Size != 0;
    if (!known) known = GetInstInfo(GetImageModeAt(address), address, &info) >= 0 && info.Size != 0;
    if (!known) return -1;
    out->Size = info.Size;
    out->Flags = info.Flags;
    out->StackAdjust = info.StackAdjust;
    return 0;
  };
  hooks->IsDataAddr = &IsDataAddr;
  hooks->IsInProgramImage = [](U64 address) { return MapImageAddr(address, 1) != nullptr; };
  hooks->GetBPTypeFlags = [](U64 address) -> I32 {
    const auto flags = GetPluginAPI().pfGetBPTypeFlags;
    return flags ? flags(GetImageModeAt(address), address) : 0;
  };
  hooks->CheckSemihostingHalt = [](U64 pc, U64* operation, U64* parameter) -> I32 {
    const auto check = GetPluginAPI().pfCheckSemihostingHalt;
    return check ? check(pc, operation, parameter) : 0;
  };
  hooks->CompleteSemihostingOp = [](U64 result) -> I32 {
    const auto complete = GetPluginAPI().pfCompleteSemihostingOp;
    return complete ? complete(result) : -1;
  };
}

}  // namespace Core
