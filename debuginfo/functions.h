#pragma once
// The program's functions list, inline expansions, the function interval tree and the per-file
// function tables, built while the store opens a program file.

#include <QList>
#include <QMultiHash>
#include <QPair>
#include <memory>
#include <vector>

#include "debuginfo/elfw.h"

struct CAddrInterval {
  U64 First;
  U64 Last;  // inclusive
  U64 Payload;
};
static_assert(sizeof(CAddrInterval) == 24, "three U64 fields");

// Centred interval tree. Each node keeps the intervals that contain its centre (by first address);
// intervals wholly below go left, wholly above go right.
class CIntervalTree {
 public:
  CIntervalTree() = default;
  CIntervalTree(std::vector<CAddrInterval>& Intervals, int Depth, size_t MinBucket, U64 LeftExtent,
                U64 RightExtent, size_t MaxBucket);
  CIntervalTree(const CIntervalTree& Other);
  CIntervalTree& operator=(const CIntervalTree& Other);
  CIntervalTree(CIntervalTree&& Other) noexcept = default;
  CIntervalTree& operator=(CIntervalTree&& Other) noexcept = default;
  ~CIntervalTree() = default;

  // The tree of a list the caller no longer needs: sorted and partitioned in place, so that no list is
  // copied per node. The same tree as the constructor's.
  static CIntervalTree FromScratch(std::vector<CAddrInterval>&& Intervals, int Depth, size_t MinBucket,
                                   size_t MaxBucket);

  // Appends every interval overlapping [Low, High]: this node's own list, then left, then right.
  void CollectOverlaps(U64 Low, U64 High, std::vector<CAddrInterval>& Out) const;
  bool IsEmpty() const { return Intervals.empty() && !Left && !Right; }

 private:
  // The node over [Begin, End), sorted when the node does not sort it: its centre's intervals are kept
  // here, those wholly below and wholly above go to the children in the order they had. Scratch has room
  // for End - Begin intervals; both ranges are used up.
  void Build(CAddrInterval* Begin, CAddrInterval* End, int Depth, size_t MinBucket, U64 LeftExtent,
             U64 RightExtent, size_t MaxBucket, CAddrInterval* Scratch);

  std::vector<CAddrInterval> Intervals;
  std::unique_ptr<CIntervalTree> Left;
  std::unique_ptr<CIntervalTree> Right;
  U64 Centre = 0;
};

// ELF_GetSymbolAddrRanges (relocated when the program is), from what the loader read where it can.
U32 ELFW_ReadSymbolAddrRanges(ELF_SYM_HANDLE Handle, U32 Capacity, U64* Out);
// Every code piece of a symbol as (start, end) pairs: read into a fixed list first and asked again with room
// for all only where they do not fit (an instance of an -O2 program can lie in hundreds). Count is 0 when
// the second answer disagrees with the first.
struct ELFW_ADDR_PIECES {
  static constexpr U32 kFixed = 32;
  U64 Fixed[2 * kFixed];
  std::vector<U64> Large;
  U32 Count = 0;
  const U64* Pairs() const { return Large.empty() ? Fixed : Large.data(); }
};
U32 ELFW_ReadAllSymbolAddrRanges(ELF_SYM_HANDLE Handle, ELFW_ADDR_PIECES* Out);

// The abstract origin of an inlined instance (0 without one), from what the loader read where it can.
ELF_SYM_HANDLE ELFW_GetInlinedOrigin(ELF_SYM_HANDLE Instance);

void ELFW_BuildInlineExpansions();
void ELFW_BuildFunctionList();
void ELFW_BuildFunctionIntervalTree();
void ELFW_BuildFileFunctionMap();
void ELFW_BuildFileAddrRanges();
void ELFW_BuildDeclLineIndex(QList<U64> List);
QList<ELF_SYM_HANDLE> ELFW_GetSymbolsDeclaredAt(QPair<U32, U32> FileLine);
// The store's function tree becomes the one built (handed over, not copied).
void ELFW_SetFunctionIntervalTree(CIntervalTree&& Tree);
// Empties everything of this module (store close).
void ELFW_ClearFunctionTables();

// The functions and inlined instances whose code holds Addr, as the function tree gives them: before the
// program's tables are built, from the units around Addr only (a halt's first questions).
void ELFW_CollectFunctionsAt(U64 Addr, std::vector<CAddrInterval>& Out);
// The same from the units around Addr alone, false (nothing given) once the program's tables are built.
// *NextStart: the first interval start above Addr, or an address at or below it (the window's end).
bool ELFW_CollectFunctionsNear(U64 Addr, std::vector<CAddrInterval>& Out, U64* NextStart);

// Read access for the lookup module (callers hold ELFW_Lock).
const CIntervalTree& ELFW_GetFunctionTree();
const QMultiHash<U64, U64>& ELFW_GetInlineExpansionMap();
// The intervals the tree was built from.
const std::vector<CAddrInterval>& ELFW_GetFunctionIntervals();
