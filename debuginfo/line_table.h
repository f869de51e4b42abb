#pragma once
// The store's line table: code addresses to source locations and back. The open reads no unit's rows: each
// question reads the units it needs (an address's, a source file's; a question over all addresses all).

#include <QList>
#include <QPair>

#include <vector>

#include "debuginfo/elfw.h"

void ELFW_BuildLineMapping();
U64 ELFW_GetLineAddrCount();
// The line rows of every unit, read or not (no unit is read for it).
U64 ELFW_GetLineRowTotal();
// Units with rows no question has read yet.
U32 ELFW_GetUnreadLineUnitCount();
// Empties the table (store close).
void ELFW_ClearLineMapping();

QList<CSrcLoc> ELFW_GetSrcLocsAt(U64 Addr);
CSrcLoc ELFW_GetSrcLocAt(U64 Addr);
bool ELFW_HasSrcLocAt(U64 Addr);
// True when the address is a line address of its own (no search before it).
bool ELFW_HasOwnSrcLocAt(U64 Addr);
// Number of rows the line programs hold for the address, rows that repeat a location included (a
// compiler marks the end of a function's prologue at its entry with two rows there).
U32 ELFW_GetLineRowCountAt(U64 Addr);
// The row in force at an address over all rows of the line programs, statement rows or not: the address
// it starts at, the next row's address (all ones: none; a sequence's end is no row), its location (the
// last statement row there, else the last row) and whether a statement row starts there. False when no
// row lies at or before it.
struct ELFW_LINE_ROW {
  U64 Start = 0, End = 0;
  CSrcLoc Loc;
  bool IsStmt = false;
};
bool ELFW_GetLineRowAt(U64 Addr, ELFW_LINE_ROW* Row);
// True when every row at the address continues the line of the row before it in its sequence: the same
// line, whose rows carry a discriminator (the blocks of a loop written on one line); no new line starts
// there, whatever the rows say.
bool ELFW_IsLineContinuationAt(U64 Addr);
QList<U64> ELFW_GetSrcLocAddrs(const CSrcLoc& Loc);
U64 ELFW_GetSrcLocAddr(const CSrcLoc& Loc);
bool ELFW_SrcLocHasCode(const CSrcLoc& Loc);
CSrcLoc ELFW_GetPrevCodeLine(const CSrcLoc& Loc);
U64 ELFW_GetPrevLineAddr(U64 Addr);
// ELFW_GetPrevLineAddr when it lies at most Distance bytes before the address, else all ones: reads only
// the units with rows that near.
U64 ELFW_GetPrevLineAddrWithin(U64 Addr, U64 Distance);
// The address blocks (start, size) of a location inside [Start, Start + Length): each line address of the
// location there, up to the next line address or the range's end; adjacent blocks joined.
QList<ELFW_ADDR_RANGE> ELFW_GetSrcLocAddrBlocks(const CSrcLoc& Loc, U64 Start, U64 Length);
// The instruction addresses of a location, ascending: every instruction of every address block of the
// location (data items left out); empty while no instruction size query is installed.
QList<U64> ELFW_GetSrcLocInstAddrs(const CSrcLoc& Loc);
U64 ELFW_GetNextLineAddr(U64 Addr);
bool ELFW_IsLineStartAddr(U64 Addr);
bool ELFW_SrcLocHasLineStartAddr(const CSrcLoc& Loc);
U32 ELFW_GetSrcFileNoAt(U64 Addr);
// A code range (start, size) and its place in the caller's list.
struct ELFW_CODE_RANGE {
  U64 Start = 0;
  U64 Size = 0;
  U32 Item = 0;
};
// For each range, the ranges sorted by start and their items numbered from 0: FileNos[Item] is
// ELFW_GetSrcFileNoAt(Start) when a line address lies after the start inside the range or
// ELFW_HasSrcLocAt(Start) holds, else all ones. One walk of the line addresses answers them all.
void ELFW_GetCodeFileNos(const std::vector<ELFW_CODE_RANGE>& Ranges, std::vector<U32>* FileNos);
// ELFW_GetFunctionAt(Addr, true), without adding to the containing-functions cache.
ELF_SYM_HANDLE ELFW_GetOutermostFunctionAt(U64 Addr);
QList<ELF_SYM_HANDLE> ELFW_GetFunctionsAtSrcLoc(const CSrcLoc& Loc);
QPair<CSrcLoc, CSrcLoc> ELFW_GetFunctionLineRange(ELF_SYM_HANDLE Function);
ELF_SYM_HANDLE ELFW_GetMainFunction();
U64 ELFW_GetEntryPoint();
// Number of distinct source lines whose line addresses fall inside the ranges.
U32 ELFW_GetLineCountOfRanges(const QList<ELFW_ADDR_RANGE>& Ranges);
// The sorted line addresses; valid while the caller holds ELFW_Lock and the file stays open.
const QList<U64>& ELFW_GetLineAddrs();

// Instruction size at an address (0: none), installed by the layer that decodes instructions; line
// blocks are empty while none is installed.
typedef U32 (*ELFW_INST_SIZE_FUNC)(U64 Addr);
void ELFW_SetInstSizeQuery(ELFW_INST_SIZE_FUNC Query);
ELFW_INST_SIZE_FUNC ELFW_GetInstSizeQuery();
// The instructions of the line block that starts at an address.
QList<U64> ELFW_GetLineBlockAddrs(U64 Start);
// The instructions of every line block of a location, data words at their ends left out.
QList<U64> ELFW_GetSrcLocCodeAddrs(const CSrcLoc& Loc);
QList<U64> ELFW_GetSrcLocFirstBlockAddrs(const CSrcLoc& Loc);
// The (start, length) blocks of a range whose source line is the location's, cached per range and
// location until the program file is closed.
QList<ELFW_ADDR_RANGE> ELFW_GetSrcLocAddrBlocks(const CSrcLoc& Loc, ELFW_ADDR_RANGE Range);
// One source line of code ranges: its span (ELFW_GetSrcLineSpans), the location at the span's start
// (ELFW_GetSrcLocAt) and that location's blocks inside the span (ELFW_GetSrcLocAddrBlocks); for an empty
// span, or one over the store's size limit, no location and no blocks.
struct ELFW_SRC_LINE_UNIT {
  ELFW_ADDR_RANGE Span;
  CSrcLoc Loc;
  QList<ELFW_ADDR_RANGE> Blocks;
};
// The source lines of the ranges in span order, in one question instead of two per line (each taking the
// store's lock); cached per range list like the spans.
QList<ELFW_SRC_LINE_UNIT> ELFW_GetSrcLineUnits(const QList<ELFW_ADDR_RANGE>& Ranges);
// The mapping symbol (code/data marker) in force at an address; with Exact only when it starts there.
QString ELFW_GetMappingSymbolAt(U64 Addr, bool Exact);
// Lowest physical address of the program image's segments with file bytes; all ones when none.
U64 ELFW_GetLowestSegmentAddr();

// The line a walk over ascending code addresses is at, each address answered as ELFW_GetSrcLocAt would
// with one search of the line table for the whole walk. The caller holds ELFW_Lock from construction to
// the last step: the table is only rebuilt or emptied under it, and a rebuild inside a step (a question
// that reads more units) is noticed.
class CLineWalk {
 public:
  // Reads the units whose rows the answers in [Low, High] need.
  CLineWalk(U64 Low, U64 High);
  // The line at Addr given the line before it: no location (a data address), the file and line (column and
  // status 0) of ELFW_GetSrcLocAt(Addr) where it is valid, else Current unchanged.
  void Step(U64 Addr, CSrcLoc* Current);

 private:
  U64 m_generation = 0;
  U64 m_last = 0;      // the address of the last step
  size_t m_above = 0;  // the first line address above it
  bool m_started = false;
  size_t m_locIndex = ~size_t(0);  // the line address whose location m_loc holds
  CSrcLoc m_loc;
  size_t m_outerIndex = ~size_t(0);  // the line address whose outermost function m_outer holds
  ELF_SYM_HANDLE m_outer = 0;
};
