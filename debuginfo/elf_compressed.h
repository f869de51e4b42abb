// Compressed debug sections of a program file, read through zlib and libzstd.
#pragma once

#include "debuginfo/elf.h"

// Replaces every compressed debug section of a file whose section headers are loaded by its
// decompressed copy (".zdebug_" sections then go by their ".debug_" name); a section that cannot be
// decompressed is reported, with the file's name from path, and refused: it reads as absent.
void ELF_DecompressDebugSections(ELF_FILE* file, const char* path);
// Releases the copies (ELF_Close).
void ELF_FreeSectionCopies(ELF_FILE* file);
