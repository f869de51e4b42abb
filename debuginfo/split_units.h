// Units whose debugging entries were split off into .dwo files (gcc and clang -gsplit-dwarf).
#pragma once

#include <QString>

#include "debuginfo/elf.h"

// Replaces, before the DWARF load, each skeleton unit of a program whose split unit is found (in the package
// <program>.dwp, else in its .dwo file where gdb looks: the name as written, under the unit's folder, beside
// the program) by that unit made an ordinary one, so that the load reads the program as if it were unsplit.
void ELF_JoinSplitUnits(ELF_FILE* file, const char* path);

// What the join of a file's last open found: the skeleton units, those joined, those whose file is missing
// and those whose file could not be read (the first of each named). False when the file has no split units.
struct ELF_SPLIT_REPORT {
  int units;
  int joined;
  int missing;
  int unread;
  QString firstMissing;
  QString firstUnread;
  QString unreadWhy;
};
bool ELF_GetSplitReport(const ELF_FILE* file, ELF_SPLIT_REPORT* out);

// Tells once, after an open, of the split units that were not joined: naming the first .dwo file looked for
// when it (and a .dwp package beside the program) is missing, or the file that could not be read and why.
void ELFW_ReportSplitUnits(const QString& ProgramPath);
