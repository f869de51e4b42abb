#pragma once
// Answers for walks up the code addresses, as the per-address questions give them without a search per
// address: the export of a whole program asks them once per row.

#include "debuginfo/elfw.h"

// The lowest address at or above Addr at which ELFW_GetElfSymbolAt finds a symbol, all ones for none: a
// walk up the addresses asks for the symbol only there.
U64 ELFW_GetNextElfSymbolAddr(U64 Addr);

// ELFW_GetSrcLocAt's answer for addresses asked mostly in ascending order, without a search of the line
// table per address or a function-tree question per address between line addresses: the walk keeps its
// place in the table and the outermost function's span. Takes ELFW_Lock per question; a table rebuilt by
// a question that reads more units, or a step back, starts the walk again. Restart() after anything that
// may have opened another program.
class CSrcLocWalk {
 public:
  CSrcLoc At(U64 Addr);
  void Restart() { *this = CSrcLocWalk(); }

 private:
  ELF_SYM_HANDLE OutermostAt(U64 Addr);

  U64 m_generation = 0;
  bool m_started = false;
  U64 m_last = 0;      // the address of the last question
  size_t m_above = 0;  // the first line address above it
  // The outermost function from m_spanFirst to m_spanLast (ELFW_GetFunctionAtSpan).
  U64 m_spanFirst = 1, m_spanLast = 0;
  ELF_SYM_HANDLE m_function = 0;
  size_t m_prevIndex = ~size_t(0);  // the line address whose outermost function m_prevFunction holds
  ELF_SYM_HANDLE m_prevFunction = 0;
};
