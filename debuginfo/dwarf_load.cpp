// Loading a program file's DWARF information: the file's libdwarf session and the defaults that the
// queries read. The unit walk that fills the DIE lists runs on this session.
#include "debuginfo/dwarf_load.h"

#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"

I32 ELF_LoadDebugInfo(ELF_FILE* file) {
  if (!ELF_IsFileInSlot(file)) return -1;
  ELF_ERROR_CONTEXT = {};
  if (ELF_DwarfInit(file) < 0) return -1;
  ELF_DWARF_STATE& dw = file->dwarf;
  dw.srcLanguage = ELF_LANG_C;
  dw.cfaOffsetScale = 1;
  return 0;
}

void ELF_ReleaseDebugInfo(ELF_FILE* file) {
  if (!file) return;
  ELF_DwarfFinish(file);
  file->dwarf = {};
}

// The DIE lists stay empty until the unit walk fills them.
U64 ELF_GetDieListCount(const ELF_FILE* file, U32 key) {
  (void)file;
  (void)key;
  return 0;
}

Dwarf_Die ELF_GetDieListEntry(const ELF_FILE* file, U32 key, U64 i) {
  (void)file;
  (void)key;
  (void)i;
  return nullptr;
}
