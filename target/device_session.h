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
  // The core support plug-in's vector-catch entry; null when the plug-in has none.
  I32 (*SetVectorCatch)(U32 mask);
  // Drops the pending requests of a listener that goes away (device data cache).
  void (*RemoveListenerRequests)(CDeviceEventListener* listener);
};

void Device_SetSessionHooks(const DEVICE_SESSION_HOOKS* hooks);  // null removes them
const DEVICE_SESSION_HOOKS& Device_GetSessionHooks();

// Current value of a system variable; 0 while the variable table is not there.
I64 Device_GetSysVar(I32 id);
