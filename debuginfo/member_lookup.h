// Finding a member of a structured type by name: direct members, members of base classes and of
// unnamed aggregate members, with the path of member indexes that leads to it.
#pragma once

#include "debuginfo/dwarf_die.h"

ELF_SYM_HANDLE ELF_FindMemberByName(ELF_SYM_HANDLE typeHandle, const char* name, U32 pathCapacity, U32* path,
                                    U32 depth);
