// Loading of a program file's DWARF information into per-file tables.
#pragma once

#include "debuginfo/elf.h"

// Keys of the per-file DIE lists (the DW_TAG each collects).
enum ELF_DIE_LIST : U32 {
  ELF_DIE_LIST_TYPES = 16,
  ELF_DIE_LIST_UNITS = 17,
  ELF_DIE_LIST_INLINED = 29,
  ELF_DIE_LIST_NAMESPACE_EXT = 30,
  ELF_DIE_LIST_FUNCTIONS = 46,
  ELF_DIE_LIST_GLOBALS = 52,
  ELF_DIE_LIST_NAMESPACES = 57,
};

// Loads the DWARF information of a file that ELF_Open has just read: 0, or -1 when a step failed.
I32 ELF_LoadDebugInfo(ELF_FILE* file);
// Releases the DWARF state of a file (ELF_Close).
void ELF_ReleaseDebugInfo(ELF_FILE* file);

U64 ELF_GetDieListCount(const ELF_FILE* file, U32 key);
Dwarf_Die ELF_GetDieListEntry(const ELF_FILE* file, U32 key, U64 i);
