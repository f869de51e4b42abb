// Exception frames, fault reports and semihosting requests of Cortex-M cores.
#pragma once

#include <cstdint>

#include "core/core_plugin_api.h"

namespace ArmPlugin {

// Unwinds a frame whose PC is an EXC_RETURN value: the caller's registers come from the exception
// stack frame. 0 when handled, 1 for any other frame (left to call-frame information).
int UnwindFrame(CORE_FRAME_REGS* frame, CORE_UNWIND_RESULT* result);
// "Exception frame (EXC_RETURN 0x...)" for such a frame; -1 otherwise.
int GetFrameFunctionText(const CORE_FRAME_REGS* frame, char* text, uint32_t size);
// A description of the fault the core stopped in; empty when it is in no fault handler.
int GetExceptionText(char* text, uint32_t size);
// BKPT 0xAB at the PC (or PC all ones: the host already knows it stopped there): the operation
// from r0, its parameter from r1.
int CheckSemihostingHalt(uint64_t pc, uint64_t* operation, uint64_t* parameter);

bool IsExcReturn(uint64_t value);

}  // namespace ArmPlugin
