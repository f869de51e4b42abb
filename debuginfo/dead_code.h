#pragma once
// Code the linker discarded (--gc-sections) keeps its debugging information with address 0: line rows,
// subprograms, the instances inlined into them and their statics. On a part whose flash starts at 0 those
// addresses are the vector table's and the start-up code's. The store leaves such code out, as gdb does:
// code the debugging information places at 0, or below every loaded section, where no code symbol of the
// program starts, is dead.

#include <QList>

#include <unordered_set>

#include "debuginfo/elfw.h"

// Whether code the debugging information starts at an address is discarded code.
bool ELFW_IsDeadCodeStart(U64 Addr);
// Takes the program's DWARF functions: those whose code starts dead are the discarded ones (the open's
// functions list calls this once, before the inline expansions are made).
void ELFW_NoteDeadFunctions(const QList<U64>& Functions);
// The discarded functions among some of the program's DWARF functions: what a build of the function tables
// for the units around an address learns without changing the program's own set.
struct ELFW_DEAD_FUNCTIONS {
  std::unordered_set<U64> Functions;  // DIE keys
  U64 FunctionsEnd = 0;               // the end of the highest one's code
};
ELFW_DEAD_FUNCTIONS ELFW_FindDeadFunctions(const QList<U64>& Functions);
bool ELFW_IsInDeadFunctionOf(const ELFW_DEAD_FUNCTIONS& Dead, ELF_SYM_HANDLE Handle, U64 Start);
// Whether a debugging entry (an inlined instance, a static) lies inside a discarded function. Start: the
// entry's own lowest address, all ones when it has none: an entry whose code starts past every discarded
// function's is no part of one.
bool ELFW_IsInDeadFunction(ELF_SYM_HANDLE Handle, U64 Start);
// Whether a data address lies in no loaded section of a program whose sections do not start at 0 (where a
// linker writes a discarded variable's address).
bool ELFW_IsOutsideLoadedSections(U64 Addr);
// Forgets what was learned of the program (store open and close).
void ELFW_ClearDeadCode();
