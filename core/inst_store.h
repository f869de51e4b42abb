// Instruction-information store: one CORE_INST_INFO per instruction address, keyed by address >> 1,
// asked by every instruction query before the core support plug-in. Two back-ends behind one table of
// operations: a paged array for address sizes up to 4 bytes and a radix table for larger ones.
#pragma once

#include "core/core_plugin_api.h"
#include "foundation/types.h"

struct INST_STORE_OPS {
  void (*Create)();
  void (*Destroy)();
  void (*Clear)();
  // Paged: 0 (-1 for a null record). Radix: the record's size when stored, -1 otherwise.
  int (*Insert)(U64 addr, const CORE_INST_INFO* info);
  // Negative when there is no record; otherwise the record is copied out and its size answered.
  int (*Lookup)(CORE_INST_INFO* info, U64 addr);
};

// The back-end for an address size: 4 or less the paged array, otherwise the radix table.
const INST_STORE_OPS* InstStore_GetOps(U32 addrSize);

// Sparse-table slot of the radix store; SPARSE_TABLE_NO_SLOT while none is held.
U8 InstStore_GetRadixSlot();
