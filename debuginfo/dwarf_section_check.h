// Checks of the DWARF sections whose damaged headers or entries libdwarf does not survive: the unit
// headers of .debug_line, .debug_str_offsets, .debug_addr, .debug_rnglists and .debug_loclists (a
// section is cut before its first unit that does not fit, so that libdwarf never sees it), and the
// entries of one range or location list before libdwarf reads it.
#pragma once

#include "foundation/types.h"

// Number of leading bytes of a section that hold only well-formed units; the whole size when the
// section is not one of those checked. name is the section name; bigEndian the file's byte order.
U64 ELF_CheckDwarfSection(const char* name, const U8* data, U64 size, bool bigEndian);
// True for the sections ELF_CheckDwarfSection checks (only their bytes need reading for it).
bool ELF_IsCheckedDwarfSection(const char* name);

// True when the list at a section offset of .debug_rnglists or .debug_loclists ends (with its
// end-of-list entry) inside the unit that holds it; true for any other section.
bool ELF_CheckDwarfList(const char* name, const U8* data, U64 size, U64 offset, bool bigEndian,
                        U32 addressSize);
