#pragma once
// Where a stop on entering a function lies: behind an out-of-line copy's prologue and at each inlined
// copy's entry, for a step into a function and for a breakpoint on one.

#include <QList>

#include "debuginfo/elfw.h"

// The first address behind a function's prologue, the function entered at Entry and its code ending at
// FunctionEnd: the first line-table row after the entry (rows whose line lies before the entry's are
// prologue too), unless a second row starts at the entry itself: optimising compilers mark a prologue-free
// entry that way. A hand-written routine (known only from the symbol table, or from a unit in assembly) has
// no prologue. All ones when the entry is where to stop.
U64 ELFW_GetPrologueEnd(ELF_SYM_HANDLE Function, U64 Entry, U64 FunctionEnd);

// The addresses a breakpoint on a function stops at, ascending and each once: every out-of-line copy behind
// its prologue, and every inlined copy at its entry, the start of the first of its code ranges that is not
// empty (a copy whose entry address starts an empty range has not begun there), never before the prologue
// end of the function it was inlined into. Empty for a symbol that is no function or has no code.
QList<U64> ELFW_GetFunctionBreakAddrs(ELF_SYM_HANDLE Function);

// The functions with code (out of line or inlined) declared at a source line, each once as the declaration
// that its copies name as their origin.
QList<ELF_SYM_HANDLE> ELFW_GetFunctionsDeclaredAt(const CSrcLoc& Loc);
