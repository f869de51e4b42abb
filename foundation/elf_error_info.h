// The record in which the ELF module reports an error, warning or information line to its
// error callback; the log maps it to a catalogue message.
#pragma once

#include "foundation/types.h"

struct ELF_ERROR_INFO {
  I32 code;      // an ELF module error code (43 to 74), or a DWARF library error number
  U32 flags;     // MSG_FLAGS: 68 error, 66 warning, 25 information (standard output and log file)
  I32 line;      // the DWARF library's source line of its error, else 0
  I32 argCount;  // number of leading non-null args
  // Error context of a DWARF library error, else null. Every argument travels as text; a numeric
  // placeholder of the catalogue message shows its text as it is (a program counter as
  // hexadecimal digits without prefix).
  const char* args[4];
  const char* text;      // the module's own message; null for a DWARF library error
  const char* function;  // the DWARF library function that raised the error, else null
};
static_assert(sizeof(ELF_ERROR_INFO) == 64, "ELF_ERROR_INFO crosses the ELF module's C boundary");
