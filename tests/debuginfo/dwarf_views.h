// What the DWARF tests read of a loaded file: the lengths and entries of its DIE lists, through the
// list call the symbol store uses, and the load's counts, from the file's DWARF state.
#pragma once

#include "debuginfo/dwarf_load.h"
#include "debuginfo/dwarf_state.h"
#include "debuginfo/elf.h"

// Gives tests the lengths and handles of the DIE lists and the counters of a load. List readers go
// through DieListLength and DieListHandle, while counter readers take a field of file->dwarf
// directly. Both kinds answer 0 when the file fails its check or has no such entry, so a 0 alone
// does not tell an empty result from a file that is not open.
inline U64 DieListLength(const ELF_FILE* file, U32 list) {
  return ELF_IsFileReady(file) ? ELF_GetDieListCount(file, list) : 0;
}
inline ELF_SYM_HANDLE DieListHandle(const ELF_FILE* file, U32 list, U32 i) {
  ELF_SYM_HANDLE handle = 0;
  // Asks for exactly one handle at position i. Any result other than 1 gives 0, so callers can
  // test the handle itself.
  return ELF_GetListHandles(file, list, i, 1, &handle) == 1 ? handle : 0;
}

inline U64 ELF_GetFunctionCount(const ELF_FILE* file) { return DieListLength(file, ELF_DIE_LIST_FUNCTIONS); }
inline ELF_SYM_HANDLE ELF_GetFunction(const ELF_FILE* file, U32 i) {
  return DieListHandle(file, ELF_DIE_LIST_FUNCTIONS, i);
}
inline U64 ELF_GetGlobalVariableCount(const ELF_FILE* file) {
  return DieListLength(file, ELF_DIE_LIST_GLOBALS);
}
inline ELF_SYM_HANDLE ELF_GetGlobalVariable(const ELF_FILE* file, U32 i) {
  return DieListHandle(file, ELF_DIE_LIST_GLOBALS, i);
}
inline U64 ELF_GetInlinedCount(const ELF_FILE* file) { return DieListLength(file, ELF_DIE_LIST_INLINED); }
inline ELF_SYM_HANDLE ELF_GetInlined(const ELF_FILE* file, U32 i) {
  return DieListHandle(file, ELF_DIE_LIST_INLINED, i);
}
inline U64 ELF_GetTypeCount(const ELF_FILE* file) { return DieListLength(file, ELF_DIE_LIST_TYPES); }
inline U64 ELF_GetNamespaceCount(const ELF_FILE* file) {
  return DieListLength(file, ELF_DIE_LIST_NAMESPACES);
}

inline U32 ELF_GetDwarfSymbolCount(const ELF_FILE* file) {
  // The slot check comes before file is dereferenced; the counter readers below keep the same
  // order.
  return ELF_IsFileInSlot(file) ? file->dwarf.symbolCount : 0;
}
inline U32 ELF_GetMemberCount(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) ? file->dwarf.memberCount : 0;
}
inline U32 ELF_GetLocalVariableCount(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) ? file->dwarf.localCount : 0;
}
inline U32 ELF_GetFdeCount(const ELF_FILE* file) { return ELF_IsFileInSlot(file) ? file->dwarf.fdeCount : 0; }
inline U32 ELF_GetCieCount(const ELF_FILE* file) { return ELF_IsFileInSlot(file) ? file->dwarf.cieCount : 0; }
inline U64 ELF_GetWalkedDieCount(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) ? file->dwarf.dieCount : 0;
}
inline U16 ELF_GetDwarfVersion(const ELF_FILE* file) {
  // 0 also stands for a file whose DWARF data was not opened, as the load test for a file without
  // debug sections expects.
  return ELF_IsFileInSlot(file) ? file->dwarf.version : 0;
}
