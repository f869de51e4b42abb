// Queries on a program file's call-frame information: frame sizes, the return-address register, the
// caller's place of every register at a PC, and one call-frame rule as a location.
#pragma once

#include "debuginfo/sym_loc.h"

// The rule table covers every DWARF register number of the supported cores (Arm: up to the D
// registers at 256-287; RISC-V: x, f and v registers); it stays below libdwarf's rule markers.
enum : U32 { ELF_MAX_FRAME_REGISTERS = 320 };

// Largest absolute CFA offset that the FDE covering the PC sets; -1 when none covers it.
I32 ELF_GetMaxFrameSize(ELF_FILE* file, U64 pc);
// Return-address register of the current file's first CIE; -1 when there is none.
I32 ELF_GetReturnAddrRegister();
// The caller's place of registers 0..n-1 at a PC, n = count capped at ELF_MAX_FRAME_REGISTERS;
// returns n, or 0 on failure.
U32 ELF_GetFrameRegisterLocs(ELF_FILE* file, U64 pc, U32 count, ELF_SYM_LOC* out);
// One rule (libdwarf's value type, offset-relevant flag, register, offset) in the given column.
ELF_SYM_LOC ELF_CfiRuleToSymLoc(U8 valueType, U8 offsetRelevant, U32 column, U32 reg, I64 offset);
