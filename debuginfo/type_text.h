// The declared type of a symbol as C text, composed once per DIE from its DW_AT_type chain and cached
// in the DIE's info record.
#pragma once

#include "debuginfo/dwarf_die.h"

enum : U32 { ELF_TYPE_TEXT_SIZE = 512 };

const char* ELF_GetTypeName(ELF_SYM_HANDLE handle);
const char* ELF_GetTypeText(Dwarf_Die die);
// Composes into a buffer of ELF_TYPE_TEXT_SIZE characters; -1 for a null DIE or buffer.
I32 ELF_ComposeTypeText(Dwarf_Die die, char* out);
const char* ELF_GetTypeKeyword(Dwarf_Die die);
bool ELF_IsInFunction(Dwarf_Die die);
bool ELF_IsStaticSymbol(Dwarf_Die die);
