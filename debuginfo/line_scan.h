// A compile unit's line table: read straight from the bytes of .debug_line where the program is of a shape
// this reader knows, through libdwarf otherwise. Both give the same rows, files and notes; the byte reader
// costs a fraction of libdwarf's (no record per row, no file name built per question).
#pragma once

#include <dwarf.h>
#include <libdwarf.h>

#include <string>
#include <utility>
#include <vector>

#include "debuginfo/die_scan.h"
#include "debuginfo/dwarf_state.h"

struct ELF_FILE;

// The sections a line program draws on, as the loader's libdwarf sessions see them.
struct ELF_LINE_SECTIONS {
  ELF_SCAN_BYTES line, str, lineStr;
  bool big = false;
};

// One unit's line rows, read on any thread: file indexes are the unit's own until appended. The load keeps
// only what finding the unit's rows needs (their address span, files and count); a question reads them
// again (keepRows).
struct ELF_UNIT_LINES {
  bool keepRows = false;
  std::vector<ELF_LINE_ROW> rows;
  std::vector<ELF_LINE_FILE> files;  // names malloc'ed, the taker frees them
  std::string firstDir;              // directory entry 0 of a version 5 table, empty otherwise
  bool failed = false;               // libdwarf could not read the table (a warning)
  bool outOfMemory = false;
  ELF_LINE_UNIT summary = {~0ull, 0, 0, 0, 0, false};
  std::vector<std::pair<U64, U64>> spans;  // per sequence: its lowest and highest row address
  // The byte reader's: the unit DIE's offset and the full names of every file of the header, in its order
  // (dwarf_srcfiles' names), which the opening thread would otherwise read through libdwarf again.
  U64 unitOffset = 0;
  bool srcFilesRead = false;
  std::string srcFiles;  // each name ended by a nul: one block for the unit, not one per name
};

// Reads the line table of the unit whose DIE is given (nothing when it has none). With sections, from the
// bytes unless that reader is switched off or gives the program up; through the session otherwise.
void ELF_ReadUnitLines(Dwarf_Debug debug, Dwarf_Die unitDie, const ELF_LINE_SECTIONS* sections,
                       ELF_UNIT_LINES* out);

// Takes the header's file names the load read for a compile unit (by its DIE's offset), in dwarf_srcfiles'
// order; valid while the file is open. False when the load has none for it (ask libdwarf).
bool ELF_TakeUnitSrcFiles(ELF_FILE* file, U64 unitOffset, std::vector<const char*>* names);

// The byte reader on or off (on by default; CORVANE_SCAN_LINES=0 at start turns it off), for comparisons.
void ELF_SetScanLines(bool on);
// Units the byte reader gave to libdwarf since the count was last cleared.
U64 ELF_TakeLineScanFallbacks();

// A line program read from its bytes: the rows as libdwarf lists them (sequence ends included) and each
// file number's full name as libdwarf builds it. False for a program this reader does not take; out is
// then left partly filled.
struct ELF_LINE_SCAN_ROW {
  U64 address;
  U64 line;
  U64 column;
  U64 file;
  U64 discriminator;
  bool statement, block, endSequence;
};
struct ELF_LINE_PROGRAM {
  U16 version = 0;
  std::string firstDir;
  U64 fileBase = 1;                // the file number of names[0]
  std::vector<std::string> names;  // full names by file number from fileBase
  std::vector<ELF_LINE_SCAN_ROW> rows;
};
bool ELF_ScanLineProgram(const ELF_LINE_SECTIONS& sections, U64 offset, U16 addressSize, const char* compDir,
                         ELF_LINE_PROGRAM* out);
