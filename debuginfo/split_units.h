// Units whose debugging entries were split off into .dwo files (gcc and clang -gsplit-dwarf).
#pragma once

#include <QString>

// Tells once, after an open, when the program has split units: naming the first .dwo file looked for when
// it (and a .dwp package beside the program) is missing, else that the split files are not read.
void ELFW_ReportSplitUnits(const QString& ProgramPath);
