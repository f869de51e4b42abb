// What the probe thread and its event path need of the main window, the session control, the device data
// cache, the core support bridge and the system variables before those exist: registration hooks that each
// of them installs when it is built. A missing entry gives the answer noted beside it.
#pragma once

#include "foundation/sys_var_ids.h"
#include "foundation/types.h"

class CDeviceEventListener;

struct DEVICE_SESSION_HOOKS {
  // The main window as listener; null: completions routed to the main window only reach nobody.
  CDeviceEventListener* (*GetMainWindowListener)();
  // The device data cache as listener; null: register and memory read completions reach nobody.
  CDeviceEventListener* (*GetDataManagerListener)();
  // Whether pc is one of the session's two start-up addresses (break-at-symbol, start-up completion).
  bool (*IsStartupHaltAddress)(U64 pc);
  // Probe register index of the program counter; -1 when the core support plug-in offers no mapping.
  I32 (*GetPCProbeRegIndex)();
  // The core support plug-in's vector-catch setter: 0 when it took the mask (bit n for its entry n), with the
  // target catch-register bits of the caught entries in *regBits; null when the plug-in has none.
  I32 (*SetVectorCatch)(U32 mask, U32* regBits);
  // Drops the pending requests of a listener that goes away (device data cache).
  void (*RemoveListenerRequests)(CDeviceEventListener* listener);

  // The core support layer; a missing entry answers as a layer without plug-in does.
  // Address size and register count of the static core description; 0 none.
  U32 (*GetAddrSize)();
  U32 (*GetRegCount)();
  // Instruction alignment applied; 1 without an answer.
  U32 (*GetInstAlignment)();
  // Probe register index of the stack pointer; -1 when the plug-in offers no mapping.
  I32 (*GetSPProbeRegIndex)();
  // Probe register index of a debugger register; all ones when unmapped.
  U32 (*GetProbeRegIndex)(U32 reg);
  // The plug-in's register entries: 0 done, -1 failed, 1 the plug-in has no such entry (the probe library
  // then serves the registers, system registers by their names).
  I32 (*ReadRegs)(U32 count, const U32* indices, U64* values, U8* statuses);
  I32 (*WriteRegs)(U32 count, const U32* indices, const U64* values);
  I32 (*ReadSysReg)(const char* name, U64* value);
  I32 (*WriteSysReg)(const char* name, U64 value);
  // Bytes to move the program counter by before a resume, for an instruction the core cannot resume on
  // (a semihosting trap, say); 0 resumes where it stands.
  U32 (*GetResumeSkip)(U64 pc);
};

void Device_SetSessionHooks(const DEVICE_SESSION_HOOKS* hooks);  // null removes them
const DEVICE_SESSION_HOOKS& Device_GetSessionHooks();

// The stop id of the latest halt: the probe thread advances it at every halt (a halt found by polling, a
// reset, a step); 0 before the first. Device events carry it, and caches remember the one they were
// filled at, so that nothing of an older halt is shown as current. Any thread.
U32 Device_GetStopId();

// Counts the writes of target registers and memory that have been made (advanced after each one, on
// whichever thread made it). A read job notes it before it reads (in its result4): a read whose count is
// older than the current one may hold what a write has since replaced. Any thread.
U32 Device_GetWriteSerial();

// Current value of a system variable; 0 while the variable table is not there.
I64 Device_GetSysVar(I32 id);
