// Function ranges for trace analysis: one range per function symbol of the program file, ascending by
// start, with the exception-handler flag from the core support plug-in. Answers which function a traced
// address lies in. Built once per program file by the timeline; freed with the call-level analysis
// (ITrace_FreeCallLevels).
//
// C style, process-wide state, GUI thread only.
#pragma once

#include "foundation/types.h"

struct ELF_FILE;

#define ITRACE_NO_FUNCTION 0xFFFFFFFFu

struct ITraceFunctionRange {
  U32 SymbolIndex;  // index in the ELF symbol table
  U64 Start;        // rounded down to the instruction alignment, relocated
  U64 End;          // exclusive
  U8 Handler;       // 1: an exception handler; 2: a table of vector slots, entered at any of them
};

// Frees the old ranges and builds the new ones of the file (null: none), then sets the handler flags. 0.
int ITrace_ResetFunctionRanges(ELF_FILE* file);
// Asks the plug-in again for every range's handler flag, and marks the code at the vector table as slots
// when its first instruction jumps to a handler.
void ITrace_UpdateFunctionFlags();
// The function index of an address, or ITRACE_NO_FUNCTION.
U32 ITrace_FindFunctionIndex(U64 address);

U32 ITrace_GetFunctionRangeCount();
// The range of a function index; null past the last.
const ITraceFunctionRange* ITrace_GetFunctionRange(U32 index);
// Frees the ranges.
void ITrace_FreeFunctionRanges();
