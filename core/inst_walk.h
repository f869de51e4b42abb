// Instruction walks and counts over address ranges: the instruction addresses of a range or function
// (filling the disassembly text cache), instruction counts of ranges from the instruction-information
// store, and the start of the code around an address. Ranges of 100,000,000 bytes or more are refused
// with a warning.
//
// GUI thread only.
#pragma once

#include <QList>
#include <QPair>

#include "foundation/types.h"

namespace Core {

constexpr U64 kInstWalkLimit = 100000000;

// Walks [start, end) from start rounded down to the instruction alignment, disassembling every item;
// the first maxCount addresses go to addresses (may be null). 0, or -1 for an empty or too large range.
int ListInstAddrs(U64 start, U64 end, int maxCount, U64* addresses);
// ListInstAddrs over the function that contains the address; -1 when there is none.
int DisassembleFunctionAt(U64 address);
// Instructions known to the instruction-information store in [start, end); 0 for a reversed or too large
// range. Cached per range.
I64 CountFunctionInsts(U64 start, U64 end);
// Sum of CountFunctionInsts over (start, size) ranges. Cached per list.
I64 CountRangesInsts(const QList<QPair<U64, U64>>& ranges);
// The nearest preceding start of a code region or symbol when it lies at most 10,000 bytes below, else
// the address itself.
U64 GetNearestStartAt(U64 address);

}  // namespace Core
