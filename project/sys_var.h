// System-variable ids. An id is the variable's position in the system-variable table: VAR_ names (0 to 44)
// are project settings, PREF_ names (45 to 121) user preferences. Only the ids that other modules already
// name are listed so far.
#pragma once

#include "foundation/types.h"

enum SYS_VAR_IDS : U32 {
  VAR_ACCESS_WIDTH = 0,
  VAR_BREAK_AT_THIS_SYMBOL = 2,  // string value
  VAR_MEM_ZONE_RUNNING = 4,
  VAR_BREAKPOINT_TYPE = 11,
  VAR_CONNECT_MODE = 12,
  VAR_RESET_MODE = 16,
  VAR_KVX_ENABLED = 17,
  VAR_DASM_FLAGS = 41,

  SYS_VAR_COUNT = 122,  // one past the last variable; also "no variable"
};
