// Register numbering of the Arm plug-in: debugger register numbers are the DWARF numbers of the
// Arm ABI (r0-r15 at 0-15, s0-s31 at 64-95); the system registers, which DWARF does not number,
// take the block 96-103, which no Cortex-M tool chain emits.
#pragma once

#include <cstdint>

namespace ArmPlugin {

enum : uint32_t {
  REG_R0 = 0,
  REG_R12 = 12,
  REG_SP = 13,
  REG_LR = 14,
  REG_PC = 15,
  REG_S0 = 64,
  REG_S31 = 95,
  REG_XPSR = 96,
  REG_MSP = 97,
  REG_PSP = 98,
  REG_PRIMASK = 99,
  REG_BASEPRI = 100,
  REG_FAULTMASK = 101,
  REG_CONTROL = 102,
  REG_FPSCR = 103,
  REG_COUNT = 104,
  REG_BITMAP_LEN = (REG_COUNT + 7) / 8,
  // The simulated probe's numbering: r0-r15 0-15, xPSR..FPSCR 16-23, s0-s31 24-55.
  PROBE_REG_XPSR = 16,
  PROBE_REG_S0 = 24,
  PROBE_REG_MAX = 55,
};

// Probe index of a debugger register, -1 when the probe has none.
int32_t ProbeRegIndex(uint32_t reg);

}  // namespace ArmPlugin
