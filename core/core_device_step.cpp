#include "core/core_device_step.h"

#include <cstring>

#include "core/core.h"
#include "core/step_unwind.h"
#include "target/device.h"
#include "target/device_step.h"

namespace Core {

namespace {
constexpr U32 kFamilyRiscV = 19;
constexpr U32 kArmR0 = 0;
constexpr U32 kRiscVA0 = 10;
}  // namespace

int WriteSemihostingResult(unsigned long long result) {
  if (!IsInitialized()) return -1;
  const auto map = GetPluginAPI().pfGetProbeRegIndex;
  const U32 reg = (GetConfig().CoreId >> 24) == kFamilyRiscV ? kRiscVA0 : kArmR0;
  const I32 probe = map ? map(reg) : static_cast<I32>(reg);
  if (probe < 0) return -1;
  const U32 index = static_cast<U32>(probe);
  // A 32-bit core takes the low word; -1 stays all ones there.
  const U32 size = GetStaticInfo().RegSize;
  const U64 value = size > 0 && size < 8 ? result & ((1ull << (8 * size)) - 1) : result;
  return CDevice::GetInstance()->WriteRegs(1, &index, &value);
}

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
    if (complete && complete(result) == 0) return 0;
    // Our plug-ins have no register write in the host table: the result goes into the register that carried
    // the operation (r0, or a0 on RISC-V) from here, on the probe thread, before the target resumes.
    return WriteSemihostingResult(result);
  };
  hooks->UnwindInnermostFrame = &UnwindInnermostFrame;
}

}  // namespace Core
