/*
 * Translates register numbers through fixed mappings, from debugger to probe and from CSR to
 * debugger, answering -1 where there is no counterpart.
 */
#include "platform/coreplugins/riscv/riscv_regs.h"

namespace RiscvPlugin {

int32_t ProbeRegIndex(uint32_t reg) {
  if (reg <= REG_X31) return static_cast<int32_t>(reg);
  if (reg == REG_PC) return PROBE_REG_PC;
  // Both numberings keep the CSRs in the same order, so one offset converts them: REG_MEPC, 69,
  // gives 33 + 5 = 38.
  if (reg >= REG_MSTATUS && reg <= REG_MIP)
    return static_cast<int32_t>(PROBE_REG_MSTATUS + (reg - REG_MSTATUS));
  return -1;
}

int32_t CsrReg(uint16_t csr) {
  switch (csr) {
    case 0x300:
      return REG_MSTATUS;
    case 0x301:
      return REG_MISA;
    case 0x304:
      return REG_MIE;
    case 0x305:
      return REG_MTVEC;
    case 0x340:
      return REG_MSCRATCH;
    case 0x341:
      return REG_MEPC;
    case 0x342:
      return REG_MCAUSE;
    case 0x343:
      return REG_MTVAL;
    case 0x344:
      return REG_MIP;
    default:
      return -1;
  }
}

}  // namespace RiscvPlugin
