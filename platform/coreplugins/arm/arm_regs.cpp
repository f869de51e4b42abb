/*
 * Maps debugger register numbers to the simulated probe's by shifting each contiguous block: s1,
 * number 65, becomes 25.
 */
#include "platform/coreplugins/arm/arm_regs.h"

namespace ArmPlugin {

int32_t ProbeRegIndex(uint32_t reg) {
  if (reg <= REG_PC) return static_cast<int32_t>(reg);
  if (reg >= REG_S0 && reg <= REG_S31) return static_cast<int32_t>(PROBE_REG_S0 + (reg - REG_S0));
  if (reg >= REG_XPSR && reg <= REG_FPSCR) return static_cast<int32_t>(PROBE_REG_XPSR + (reg - REG_XPSR));
  return -1;
}

}  // namespace ArmPlugin
