// Session enumerations shared by the probe thread, its events and the windows.
#pragma once

#include "foundation/types.h"

// The session state of the probe thread: one word, changed only through CDevice::TransitionTo. Every halt
// (found by polling, a reset, a step) also advances the stop id that device events carry.
enum DEVICE_STATES : U32 {
  DEVICE_STATE_DISCONNECTED = 0,
  DEVICE_STATE_RUNNING = 1,          // connected; resumed or not looked at yet: polled for a halt
  DEVICE_STATE_HALT_HANDLING = 2,    // connected; a halt was found and its conditions are being evaluated
  DEVICE_STATE_HALTED = 3,           // connected; halted, and known to be
  DEVICE_STATE_CONNECTION_LOST = 4,  // connected, but the library answered with an invalid halt status
  DEVICE_STATE_COUNT = 5,
};

enum CONNECT_MODES : I32 {
  CM_DOWNLOAD_RESET = 0,
  CM_ATTACH = 1,
  CM_ATTACH_HALT = 2,
  CM_SIMPLE = 3,  // the bare connection sequence of Exec.Connect; its completion reaches no listener
};

enum RESET_MODES : I32 {
  RM_RESET_HALT = 0,
  RM_BREAK_AT_SYMBOL = 1,
  RM_RESET_AND_RUN = 2,
  RM_MAIN_WINDOW_ONLY = 3,  // completion goes to the main window only
  RM_HARDWARE_ONLY = 4,     // a bare hardware reset whose completion is dropped
};

enum RESUME_MODES : I32 {
  GO_USER = 0,
  GO_RUN_TO = 1,
};

enum HALT_REASONS : I32 {
  HR_HALT = 0,
  HR_RESET = 1,
  HR_BREAKPOINT = 2,
  HR_HIDDEN_BREAKPOINT = 3,
  HR_RUN_TO = 4,
  HR_SEMIHOSTING = 5,
  HR_PC_WRITTEN = 10,
};

enum DOWNLOAD_MODES : I32 {
  DOWNLOAD_MODE_DEFAULT = 0,
  DM_PROGRAM_FILE = 0,  // the session's program file, with the project's handlers and the initial operation
  DM_ON_OPEN = 1,       // a program file just opened on a connected target
  DM_DATA_FILE = 2,     // a given file, without handlers
};

enum BP_STATES : I32 {
  BP_STATE_OFF = 0,
  BP_STATE_ON = 1,
  BP_STATE_DISABLED = 2,
  BP_STATE_ON_HIDDEN = 3,
  BP_STATE_MIXED = 4,
  BP_STATE_UNKNOWN = 5,
};

enum BP_TYPES : I32 {
  BP_TYPE_ANY = 0,
  BP_TYPE_HARD = 1,
  BP_TYPE_SOFT = 2,
  BP_TYPE_FLASH = 3,
  BP_TYPE_RAM = 4,
  BP_TYPE_Pending = 5,
  BP_TYPE_MIXED = 6,
};

// Ids through which the probe settings change; the names arrive with the settings record.
enum DEV_CONFIG_PARAMS : I32 {
  DEV_CONFIG_PARAM_COUNT = 24,
};

enum ENDIAN : I32 {
  ENDIAN_LITTLE = 0,
  ENDIAN_BIG = 1,
};

// The probe thread's data-breakpoint table entry; its fields arrive with the data-breakpoint table.
struct WP;
