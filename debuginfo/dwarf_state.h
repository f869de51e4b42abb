// The DWARF state that an open program file carries: the libdwarf session and what the DWARF load
// builds from it.
#pragma once

#include <libdwarf.h>

#include "foundation/types.h"

// Source language of a file: 0 none (no debug information loaded), 1 C, 2 C++.
enum ELF_SRC_LANG : I32 { ELF_LANG_NONE = 0, ELF_LANG_C = 1, ELF_LANG_CPP = 2 };

struct ELF_DWARF_STATE {
  Dwarf_Debug debug;  // the libdwarf session, null when none
  // The object-access interface libdwarf keeps a pointer to for the whole session.
  Dwarf_Obj_Access_Interface access;
  I32 srcLanguage;
  U8 cfaOffsetScale;
};
