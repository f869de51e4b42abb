// The static table of all commands, indexed by command id, and the lookups that read it.
#pragma once

#include "commands/command_entry.h"
#include "foundation/sys_var_ids.h"

enum : U32 {
  CMD_COUNT = 424,                 // ids 0 to 423; also the fallback entry's id
  CMD_NO_SYS_VAR = SYS_VAR_COUNT,  // system-variable id of a command that sets none
};

// The breakpoint window's entries have no command name: the windows that offer them know them by id.
enum : int {
  CMD_BP_SET = 373,
  CMD_BP_CLEAR = 374,
  CMD_BP_ENABLE = 375,
  CMD_BP_DISABLE = 376,
  CMD_BP_EDIT_DIALOG = 377,
  CMD_BP_SET_START_TP = 387,
  CMD_BP_CLEAR_START_TP = 388,
  CMD_BP_SET_STOP_TP = 391,
  CMD_BP_CLEAR_STOP_TP = 392,
};

// Built before main() runs; apart from each entry's bound action it never changes.
extern CCommandEntry CommandTable[CMD_COUNT];

// The entry of an id; the fallback entry (id CMD_COUNT, no texts, only reset-after-execution set) for any id
// that no entry holds, negative ids included.
const CCommandEntry& CmdTable_GetEntry(int id);
