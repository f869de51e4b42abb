// Address-range lists and small numeric helpers: merging and subtracting range lists, round axis steps and
// decimal digit counts.
#pragma once

#include <QList>

#include "foundation/types.h"

// End of a range (Start + Size); an end past 2^64 is taken as the all-ones address, so such a range ends
// one byte early.
U64 Util_AddrRangeEnd(const ADDR_RANGE& range);

// Sorts the list by Start and joins ranges that overlap, touch, or lie at most gap bytes apart.
void Util_MergeAddrRanges(QList<ADDR_RANGE>& ranges, U64 gap);

// The parts of the ranges of a that no range of b covers: non-empty, disjoint, ascending. Neither list
// needs to be sorted or merged.
QList<ADDR_RANGE> Util_SubtractAddrRanges(const QList<ADDR_RANGE>& a, const QList<ADDR_RANGE>& b);

// The value 1, 2 or 5 times a power of ten nearest to x upwards (roundUp) or downwards; 0 for 0.
double Util_NiceStep(bool roundUp, double x);

// Number of decimal digits of v minus one (0 for v below 10).
I32 Util_DecimalExponent(U64 v);
