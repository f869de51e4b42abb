// What halt handling and source-level stepping need of the core support layer: instruction facts, the
// code map, the plug-in's breakpoint flags and its semihosting entries. The core support layer installs
// them (through the wiring); a missing entry answers as a layer without plug-in does.
#pragma once

#include <vector>

#include "foundation/types.h"

// The facts of one instruction that stepping uses.
struct DEVICE_INST_INFO {
  U32 Size;         // bytes; 0: no instruction known there
  U32 Flags;        // the core support layer's instruction flags (DEVICE_INST_FLAG_*)
  I32 StackAdjust;  // change of SP by the instruction; 0 none
};

enum : U32 {
  DEVICE_INST_FLAG_BRANCH = 0x2,
  DEVICE_INST_FLAG_CALL = 0x10,
  DEVICE_INST_FLAG_RETURN = 0x20,
  DEVICE_INST_FLAG_SKIP_ON_RESUME = 0x100,
  DEVICE_INST_FLAG_ENDS_STEP = 0x200,
};

struct DEVICE_STEP_HOOKS {
  // Whether a core support plug-in is installed; false without an answer.
  bool (*IsCoreInitialized)();
  // The instruction at an address, from the instruction-information store, else decoded: 0 and the record,
  // or -1 when no instruction of non-zero size is known there.
  I32 (*GetInstInfo)(U64 address, DEVICE_INST_INFO* info);
  // Non-zero when the program holds data at the address (code map); null: code everywhere.
  U8 (*IsDataAddr)(U64 address);
  // Whether the address lies in the loaded program image.
  bool (*IsInProgramImage)(U64 address);
  // Bits the plug-in adds to the probe's breakpoint type word at an address; -1 none.
  I32 (*GetBPTypeFlags)(U64 address);
  // The plug-in's semihosting entries: the halt check (code, operation, parameter; pc all ones for the
  // semihosting breakpoint address) and the completion of an operation.
  I32 (*CheckSemihostingHalt)(U64 pc, U64* operation, U64* parameter);
  I32 (*CompleteSemihostingOp)(U64 result);
  // The caller of the innermost frame of the halted core, unwound from its live registers and memory: where
  // the frame returns to and the caller's stack pointer there; *interrupted non-zero for an exception's or a
  // trap's handler, which returns to the instruction it interrupted, or past it (a handler of a trapping
  // instruction). 0; 1 when the frame has no caller in the program (a reset handler); -1 when it cannot be
  // unwound.
  I32 (*UnwindInnermostFrame)(U64* returnAddr, U64* callerSp, U8* interrupted);
};

void Device_SetStepHooks(const DEVICE_STEP_HOOKS* hooks);  // null removes them
const DEVICE_STEP_HOOKS& Device_GetStepHooks();

// A source step through the frames of inlined calls: whether the function stepped in holds inlined calls,
// that function and the inlined call whose frame the step runs in (0: the function's own frame), the row
// of the line table stepped through [RangeStart, RangeEnd) and the line stepped from (at an inlined call's
// entry shown as its call site, the call's line).
struct DEVICE_INLINE_STEP {
  bool Active = false;
  U64 Function = 0;
  U64 Frame = 0;
  U64 RangeStart = 0;
  U64 RangeEnd = 0;
  U32 FileNo = 0;
  U32 Line = 0;
};

// The inlined calls whose code holds an address, innermost first (symbol handles of inlined instances).
std::vector<U64> Device_GetInlineChainAt(U64 pc);
