// Control-flow classification and register effects of a decoded RISC-V instruction, in the terms of
// the instruction-information record: branch, call and return flags, static targets, stack adjustments
// and stores to the stack as the host's unwinder reads them.
#pragma once

#include <cstdint>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/riscv/riscv_isa.h"

namespace RiscvPlugin {

// Fills Flags (without the decoded bit), RegFlags, both bitmaps, StackAdjust, Operand and AccessAddr.
// `prev` is the instruction that ends where this one starts, when known: an auipc or lui there that
// sets this instruction's base register makes its target or accessed address known.
void Classify(const Inst& in, uint64_t addr, unsigned xlen, const Inst* prev, uint64_t prevAddr,
              CORE_INST_INFO* info);

// The value an auipc or lui at `prevAddr` leaves in register `reg`; false when `prev` sets another one.
bool UpperValue(const Inst* prev, uint64_t prevAddr, unsigned xlen, unsigned reg, uint64_t* value);

// Link registers of the calling convention (ra, and t0 for millicode calls).
inline bool IsLinkReg(unsigned r) { return r == X_RA || r == X_T0; }

}  // namespace RiscvPlugin
