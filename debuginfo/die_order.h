// DIEs found in the order of their section, without following DW_AT_sibling: the way past a damaged
// sibling or child link.
#pragma once

#include <libdwarf.h>

#include "foundation/types.h"

// The offset of a DIE's next sibling (child false) or first child (child true), found by reading the DIEs
// after it one by one in the section bytes given (the whole .debug_info or .debug_types, big endian or
// not); 0 when the list ends there or the DIEs cannot be read.
U64 ELF_FindInOrder(Dwarf_Debug debug, Dwarf_Die die, bool isInfo, bool child, const U8* bytes, U64 size,
                    bool bigEndian);
