// Register numbering of the RISC-V plug-in. Debugger register numbers follow the DWARF numbers of the
// RISC-V ABI where DWARF has them (x0-x31 at 0-31; 32-63 stay free for f0-f31, which the cores served
// here do not have). The machine-mode CSRs the probe reads and the PC follow at 64-73; the PC is the
// highest unwound register, as the host's unwinder expects, and the CSRs lie below it so that a trap
// frame can name mepc and mscratch in its unwind rules.
#pragma once

#include <cstdint>

namespace RiscvPlugin {

enum : uint32_t {
  REG_X0 = 0,
  REG_RA = 1,
  REG_SP = 2,
  REG_GP = 3,
  REG_TP = 4,
  REG_T0 = 5,
  REG_S0 = 8,
  REG_A0 = 10,
  REG_A1 = 11,
  REG_X31 = 31,
  REG_MSTATUS = 64,
  REG_MISA = 65,
  REG_MIE = 66,
  REG_MTVEC = 67,
  REG_MSCRATCH = 68,
  REG_MEPC = 69,
  REG_MCAUSE = 70,
  REG_MTVAL = 71,
  REG_MIP = 72,
  REG_PC = 73,
  REG_COUNT = 74,
  REG_BITMAP_LEN = (REG_COUNT + 7) / 8,
  // The probe's numbering: x0-x31 0-31, pc 32, mstatus..mip 33-41.
  PROBE_REG_PC = 32,
  PROBE_REG_MSTATUS = 33,
  PROBE_REG_MAX = 41,
};

// Probe index of a debugger register, -1 when the probe has none.
int32_t ProbeRegIndex(uint32_t reg);

// Debugger register of a CSR number, or -1 when the CSR is not one of the registers above.
int32_t CsrReg(uint16_t csr);

}  // namespace RiscvPlugin
