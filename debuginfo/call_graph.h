// The static call graph of a program file: who calls whom, found by scanning each function's code
// through installed callbacks, and per function the worst stack use along its call paths, the depth
// of its call tree, recursion, unresolved calls and the root functions that reach it. Module-wide
// state, driven from the GUI thread by the call graph window.
#pragma once

#include "debuginfo/elf.h"

constexpr U64 CALLGRAPH_UNKNOWN_CALLEE = 0xFFFFFFFFull;
constexpr I32 CALLGRAPH_MIN_STACK = -0x7FFFFFFF;

// pathFlags bits.
enum : U32 {
  CALLGRAPH_PATH_RECURSION = 1u << 0,
  CALLGRAPH_PATH_UNRESOLVED = 1u << 1,
  CALLGRAPH_PATH_DEPTH_LIMIT = 1u << 2,
  CALLGRAPH_OPEN_RECURSION = 1u << 3,
  CALLGRAPH_OPEN_UNRESOLVED = 1u << 4,
  CALLGRAPH_OPEN_DEPTH_LIMIT = 1u << 5,
};

struct CALLGRAPH_LIST {
  U64* items;
  U32 capacity;
  U32 count;
  U8 spare;
};

struct CALLGRAPH_NODE {
  U8 measured;
  U8 unresolvedCalls;
  U8 recursive;
  U8 root;
  U32 symbol;
  U64 start;
  U64 end;
  I32 depth;
  I32 ownStack;
  I32 totalStack;
  I32 knownPathStack;
  I32 openPathStack;
  U64 pathCodeSize;
  U32 pathFlags;
  CALLGRAPH_LIST callees;      // ELF symbol indexes, CALLGRAPH_UNKNOWN_CALLEE for an unresolved call
  CALLGRAPH_LIST callSites;    // address of each call, parallel to callees
  CALLGRAPH_LIST callers;      // ELF symbol indexes
  CALLGRAPH_LIST rootCallers;  // rows of the roots that reach the node
};

typedef bool (*CALLGRAPH_INST_FILTER)(U64 address);
typedef I32 (*CALLGRAPH_CALL_TARGET)(U64 address, U64* targetOut);
typedef bool (*CALLGRAPH_UNRESOLVED_TEST)(U64 address);
typedef I32 (*CALLGRAPH_STACK_ESTIMATE)(I32 symbol);
typedef U32 (*CALLGRAPH_CALLEE_EXPANSION)(U32 row, U32 index, U32 capacity, U64* out);
typedef void (*CALLGRAPH_MESSAGE)(const char* text);

// Module state, set up by the user before the passes.
extern ELF_FILE* CallGraph_File;
extern CALLGRAPH_NODE* CallGraph_Nodes;
extern U32 CallGraph_RowCount;
extern U32* CallGraph_SymbolRows;
extern U32 CallGraph_SymbolCount;
extern CALLGRAPH_INST_FILTER CallGraph_InstFilter;
extern CALLGRAPH_CALL_TARGET CallGraph_CallTarget;
extern CALLGRAPH_UNRESOLVED_TEST CallGraph_UnresolvedTest;
extern CALLGRAPH_STACK_ESTIMATE CallGraph_StackEstimate;
extern CALLGRAPH_CALLEE_EXPANSION CallGraph_CalleeExpansion;
extern CALLGRAPH_MESSAGE CallGraph_Message;
extern U32 CallGraph_DepthLimit;
extern I32 CallGraph_LastMeasuredRow;
extern U32 CallGraph_MaxDepth;
extern U32 CallGraph_RootCount;

void CallGraph_Clear();
// Creates the zero-filled node table and symbol-to-row map for the given counts; 0 or -1.
I32 CallGraph_Allocate(U32 rowCount, U32 symbolCount);
I32 CallGraph_GetRowOfSymbol(U32 symbol);
I32 CallGraph_InitFunctionNode(CALLGRAPH_NODE* node, U32 symbol);
void CallGraph_AddCall(U32 callerSymbol, U32 calleeSymbol, U64 callSite);
void CallGraph_BuildEdges();
// The calls made by the rows [first, end): BuildEdges in parts, in row order.
void CallGraph_BuildEdgesOfRows(U32 first, U32 end);
I32 CallGraph_CollectRoots(U32 depth, I32 row, U8* pathBuffer);
void CallGraph_FindRoots();
// A new array of callee rows (free with std::free); 0 and no array for none.
U32 CallGraph_GetCallees(I32 row, U64** out);
void CallGraph_AddUnique(CALLGRAPH_NODE* node, U64 value);
I32 CallGraph_MeasureDepth(U32 depth, I32 row, U64* stepCounter, U32* maxDepth, U8* pathBuffer);
I32 CallGraph_UpdateMaxDepth(I32 row);
U32 CallGraph_FindWorstStackPath(I32 row, U32 depth, U64* stepCounter, I32* path);
U32 CallGraph_FindPath(I32 row, I32 targetRow, U32 depth, U64* stepCounter, I32* path);

// The total stack value of a row as the call graph window shows it; -1 for an invalid row.
I32 CallGraph_GetStackTotal(I32 row);
