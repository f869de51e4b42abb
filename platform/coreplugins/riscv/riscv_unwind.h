// Trap frames, trap reports and semihosting requests of RISC-V cores in machine mode.
#pragma once

#include <cstdint>

#include "core/core_plugin_api.h"

namespace RiscvPlugin {

// Unwinds a frame whose PC lies in a trap handler (entered through mtvec): the interrupted code's PC is
// in mepc, its registers where the handler's prologue saved them, its SP above the handler's frame (or
// in mscratch when the handler switched stacks). 0 when handled; 1 for any other frame, which is left
// to call-frame information.
int UnwindFrame(CORE_FRAME_REGS* frame, CORE_UNWIND_RESULT* result);
// "trap_exception (Environment call from M-mode)" for a trap frame; -1 otherwise.
int GetFrameFunctionText(const CORE_FRAME_REGS* frame, char* text, uint32_t size);
// A description of the exception the core stopped in; empty when it is in no trap handler or the trap
// is an interrupt, a breakpoint or an environment call.
int GetExceptionText(char* text, uint32_t size);
// The semihosting sequence slli x0,x0,0x1f / ebreak / srai x0,x0,7 around the PC (or PC all ones: the
// host already knows it stopped there): the operation from a0, its parameter from a1.
int CheckSemihostingHalt(uint64_t pc, uint64_t* operation, uint64_t* parameter);
// Kind 1 when the function at the address is a trap handler: mtvec (the given table address when not
// 0, else the live register) points at it directly or through a vector-table jump.
int ClassifyCodeAddr(uint64_t addr, uint64_t vectorTable, int32_t* kind);

// The cause text of an mcause value ("Illegal instruction", "Machine timer interrupt").
const char* CauseText(uint64_t mcause, unsigned xlen, char* buffer, uint32_t size);

}  // namespace RiscvPlugin
