// Module state and helpers shared by the ELF module's source files.
#pragma once

#include <cstring>

#include "debuginfo/elf.h"

struct ELF_MODULE_STATE {
  ELF_FILE* fileSlots[2];
  bool opening;
  bool closing;
  ELF_FILE* current;
  // The symbol relocation table: module-wide, belongs to the file opened with debug information.
  ELF_RELOC_RANGE* relocs;
  U32 relocCount;
  U32 relocCapacity;
};
extern ELF_MODULE_STATE ELF_State;

inline bool ELF_IsBigEndian(const ELF_FILE* file) { return file->header->e_ident[5] == 2; }
inline bool ELF_Is64(const ELF_FILE* file) { return file->header->e_ident[4] == 2; }

inline U16 ELF_Read16(const U8* p, bool big) {
  return big ? static_cast<U16>(p[0] << 8 | p[1]) : static_cast<U16>(p[1] << 8 | p[0]);
}
inline U32 ELF_Read32(const U8* p, bool big) {
  return big ? (U32(p[0]) << 24 | U32(p[1]) << 16 | U32(p[2]) << 8 | p[3])
             : (U32(p[3]) << 24 | U32(p[2]) << 16 | U32(p[1]) << 8 | p[0]);
}
inline U64 ELF_Read64(const U8* p, bool big) {
  U64 a = ELF_Read32(p, big), b = ELF_Read32(p + 4, big);
  return big ? (a << 32 | b) : (b << 32 | a);
}

// The program file: the ready file in a slot that was opened with debug information, else null.
ELF_FILE* ELF_GetProgramFile();

// Reads the bytes of [offset, offset + size) into the image where they are not read yet; false when the
// file cannot give them (it changed on disk since the open: reported once, and nothing more is read).
bool ELF_LoadImageBytes(const ELF_FILE* file, U64 offset, U64 size);
// A section's bytes as the file holds them (a compressed section's compressed), read on first use; null
// when the section has no bytes in the file or they cannot be read.
const U8* ELF_SectionFileBytes(const ELF_FILE* file, U32 i);

// Gives back the image pages of a section's file bytes that hold nothing else (no other section's, no
// segment's, no header's bytes) once its bytes are no longer read there (a decompressed section's
// compressed bytes); they are read again if ever asked for.
void ELF_DropSectionFileBytes(const ELF_FILE* file, U32 i);

// Gives back the mapped pages wholly inside [offset, offset + size) of the file (a large debug section's that
// a load has passed); they fault in again from the file when read.
void ELF_ReleaseMappedBytes(const ELF_FILE* file, U64 offset, U64 size);

// Bounds of a section's bytes inside the image: true when [sh_offset, sh_offset + sh_size) lies in it.
bool ELF_SectionInImage(const ELF_FILE* file, U32 i);

// A zero-terminated text at offset within a string table section, or null.
const char* ELF_StringAt(const ELF_FILE* file, U32 section, U64 offset);

// Symbol address of a symbol under the given instruction alignment.
U64 ELF_RoundSymbolValueBy(const ELF_SYMBOL* symbol, U32 alignment);

// Releases the file's symbol tables (ELF_Close).
void ELF_FreeSymbolTables(ELF_FILE* file);

// Builds the segment table and the two section indexes of a file.
I32 ELF_BuildSegmentTable(ELF_FILE* file);
I32 ELF_BuildSectionIndex(ELF_FILE* file);
// Position of the last entry at or below the address in a section index, searched from its cursor;
// -1 when none.
I64 ELF_FindSectionRange(ELF_SECTION_INDEX* index, U64 address);
