// Memory map: three lists of regions of the target's address space (the user's memory segments, the
// program file's sections, the program's sized symbols) with their order, nesting lanes, folded display
// positions and bounds, as the memory usage window draws them; the memory-map description file (XML
// with "MemorySegment" elements) read and written; segments from the device database's flash and RAM.
//
// C style, process-wide state, GUI thread only.
#pragma once

#include "foundation/types.h"

struct ELF_FILE;
struct XML_NODE;

enum REGION_TYPES : U32 {
  REGION_TYPE_SEGMENT = 0,
  REGION_TYPE_SECTION = 1,
  REGION_TYPE_SYMBOL = 2,
  REGION_TYPE_ALL = 4,  // lists 2, 1, 0 in that order
};

enum MEMMAP_ACCESS : U32 {
  MEMMAP_ACCESS_NONE = 0,
  MEMMAP_ACCESS_READ_ONLY = 1,
  MEMMAP_ACCESS_READ_WRITE = 2,
  MEMMAP_ACCESS_WRITE_ONLY = 4,
};

struct MEMMAP_REGION {
  U64 Start;
  U64 Size;            // never 0 in a list
  U64 DisplayPos;      // start with the gaps between top-level regions folded away
  U32 SourceIndex;     // list 0: index of its name; list 1: section index; list 2: ELF symbol index
  U32 InheritedIndex;  // source index of a duplicate removed in its favour, 0 when none
  U32 ListIndex;       // position in its own list
  U32 Access;          // MEMMAP_ACCESS
  U8 Type;             // REGION_TYPES 0, 1 or 2
  U8 Lane;             // nesting depth among overlapping regions of its list
  U8 LaneSpan;         // greatest number of lanes below it
  U8 GapBefore;        // 1: a folded gap lies just before it
  U8 Reserved[4];
};
static_assert(sizeof(MEMMAP_REGION) == 48, "MEMMAP_REGION is the 48-byte region record");

struct MEMMAP_BOUNDS {
  U64 LowestStart;
  U64 HighestStart;
  U64 HighestEnd;
  U32 Count;
  U64 LayoutEnd;  // highest display position plus size: the end of the folded layout
};

// The module log: (text, MSG_FLAGS); called with 0x1A.
typedef I32 (*MEMMAP_LOG_FUNC)(const char* text, MSG_FLAGS flags);
#define MEMMAP_LOG_FLAGS 0x1Au

// Creates the three empty lists and installs the log function (the memory usage window's step).
int MemMap_Init(MEMMAP_LOG_FUNC log);

// One "MemorySegment" element into a region and its name (pointing into the module's buffer). 0, or -1
// when the element is no segment description or an attribute is missing or malformed.
int MemMap_ParseSegment(const XML_NODE* element, MEMMAP_REGION* region, const char** name);
int MemMap_AddRegion(const MEMMAP_REGION* region, const char* name);
// Adds, sorts the region's list by start and renumbers.
int MemMap_AddSegment(const MEMMAP_REGION* region, const char* name);
U32 MemMap_GetRegionCount(U32 type);
int MemMap_GetRegion(U32 type, U32 index, MEMMAP_REGION* region);
// kind 0 by start, 1 by end, 2 by display position: the matching region's index, else the last one
// sorting before the value (the first when none does); -1 for an empty list or another type or kind.
int MemMap_FindRegion(U32 type, I32 kind, U64 value);
int MemMap_FindLaneRegions(U32 type, U32 index, U8 lane, I32 maximum, U32* indices);
int MemMap_RemoveDuplicates(U32 type);
void MemMap_AssignLanes();
int MemMap_FoldGaps();
int MemMap_Renumber();
int MemMap_ComputeBounds();
MEMMAP_BOUNDS MemMap_GetBounds();
// Greatest lane in use of a list.
U8 MemMap_GetMaxLane(U32 type);
// Sorts a list by start (equal starts: the larger first).
void MemMap_SortByStart(U32 type);

// The program file behind lists 1 and 2; opening one rebuilds both lists.
void MemMap_SetProgramFile(ELF_FILE* file);
int MemMap_OpenProgramFile(ELF_FILE* file);
U32 MemMap_AddProgramSections();
U32 MemMap_AddProgramSymbols();
const char* MemMap_GetSymbolName(U32 symbolIndex);
const char* MemMap_GetSectionName(U32 sectionIndex);
// The name of a memory segment by its source index; null when it has none.
const char* MemMap_GetSegmentName(U32 sourceIndex);

int MemMap_ClearRegions(U32 type);
int MemMap_Clear();

// Replaces list 0 by the segments of a memory-map description file. 0; -1 when the file cannot be read
// and -2 when it does not parse (naming the line): the map stays as it was, and the error text goes to
// error (errorSize bytes with its terminator) when one is given, else to the log.
int MemMap_LoadFile(const char* path, char* error = nullptr, U32 errorSize = 0);
