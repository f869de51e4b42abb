/*
 * Converts between trace positions, cycle counts and picoseconds, using the stored timestamps as
 * fixed points of a piecewise linear curve. Positions count back in time, so cycles fall as
 * positions rise. ITrace_PosToTimePs takes cycles from ITrace_GetTimestampAt, subtracts those of
 * the halt point and scales by the core clock around an origin; ITrace_TimePsToPos runs the same
 * steps backwards through ITrace_GetPosAtTimestamp, so the two interpolators must stay mirror
 * images. A separate sorted list of reference times needs ITrace_CreateTimeRefs before a toggle
 * can succeed.
 */
#include "core/trace_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/trace_store.h"
#include "foundation/app.h"

namespace {

typedef QUORIX_STRACE_TIMESTAMP_INFO TIMESTAMP;

// A distance below this counts as lying on a timestamp.
constexpr double kOnTimestamp = 1.0000000036274937e-15;
constexpr double kPsPerSecond = 1e12;

ITRACE_TIMELINE_HOOKS g_timeline = {};

struct STAMP {
  I64 Pos;  // Index + Base as U32
  I64 Cycles;
};

// The sum wraps at 32 bits before it is widened, so Index 5 with a Base of 0xFFFFFFFE gives 3. An
// index without an element gives a zero stamp.
STAMP StampAt(I64 i) {
  const auto* t = static_cast<const TIMESTAMP*>(ChunkArray_At(&ITraceTimestamps, i));
  if (!t) return {0, 0};
  return {static_cast<I64>(static_cast<U32>(t->Index + static_cast<U32>(t->Base))), t->Cycles};
}

// Integer difference used as a denominator: 1 when not above 1.
double Denominator(I64 difference) { return static_cast<double>(std::max<I64>(difference, 1)); }

// m: the number of positions from the last timestamp to the oldest end, at least 1.
double PositionsToOldest(I64 lastPos) {
  const U64 m = static_cast<U64>(ITraceEntries.NumItems) - static_cast<U64>(lastPos);
  return m > 1 ? static_cast<double>(m) : 1.0;
}

U64 CoreClockHz() {
  // A clock of zero or less becomes 1 Hz, so the division by it in ITrace_PosToTimePs stays
  // defined.
  const I64 clock = App_GetSysVarValue(VAR_TRACE_CORE_CLOCK, 100000000);
  return clock <= 0 ? 1 : static_cast<U64>(clock);
}

I64 ToI64(double v) {
  if (!(v == v)) return 0;  // NaN
  if (v >= 9.2233720368547758e18) return INT64_MAX;
  if (v <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<I64>(v);  // truncates towards zero
}

double CyclesAt(double x, U8* estimated) {
  double c = 0;
  ITrace_GetTimestampAt(&c, estimated, x);
  return c;
}

}  // namespace

SORTED_U64_LIST& ITraceTimeRefs = *SortedList_Instance();

void ITrace_SetTimelineHooks(const ITRACE_TIMELINE_HOOKS* hooks) {
  g_timeline = hooks ? *hooks : ITRACE_TIMELINE_HOOKS{};
}
const ITRACE_TIMELINE_HOOKS& ITrace_GetTimelineHooks() { return g_timeline; }

int ITrace_GetTimestampAt(double* cycles, U8* estimated, double x) {
  const I64 n = ITraceTimestamps.NumItems;
  const I64 len = ITraceEntries.NumItems;
  double c = 0;
  U8 est = 1;
  // Without two timestamps there is no slope, so each instruction counts as one cycle: with 1000
  // entries, position -1 gives 1001 and position 1000 gives 0.
  if (n < 2) {
    c = static_cast<double>(len) - x;
  } else {
    const STAMP first = StampAt(0), second = StampAt(1);
    const STAMP last = StampAt(n - 1), beforeLast = StampAt(n - 2);
    if (x < static_cast<double>(first.Pos)) {
      // Cycles per position of the first pair, carried on towards the halt point. With stamps (10,
      // 500) and (20, 480) the slope is 2, so position -1 gives 500 + 2 * 11 = 522.
      const double slope =
          static_cast<double>(first.Cycles - second.Cycles) / Denominator(second.Pos - first.Pos);
      c = static_cast<double>(first.Cycles) + slope * (static_cast<double>(first.Pos) - x);
    } else if (x >= static_cast<double>(last.Pos)) {
      // The slope of the last two timestamps, but never slower than reaching 0 at the oldest entry.
      const double s1 =
          static_cast<double>(beforeLast.Cycles - last.Cycles) / Denominator(last.Pos - beforeLast.Pos);
      // With 100 entries and last stamps (80, 100) and (90, 40), s1 is 6 but s2 is 40 / 10 = 4.
      // The smaller one takes position 95 to 20 and position 100 to exactly 0, where s1 would
      // reach 0 too early.
      const double s2 = static_cast<double>(last.Cycles) / PositionsToOldest(last.Pos);
      const double d = x - static_cast<double>(last.Pos);
      c = static_cast<double>(last.Cycles) - std::min(s1, s2) * d;
      if (c < 0) c = 0;
      if (d < kOnTimestamp) est = 0;  // on the last stamp itself
    } else {
      TIMESTAMP key = {};
      key.Index = static_cast<U32>(x);
      I64 i = ChunkArray_Find(&ITraceTimestamps, &key, &ITrace_CmpTimestampPos);
      i = std::clamp<I64>(i, 0, n - 2);
      const STAMP a = StampAt(i), b = StampAt(i + 1);
      const double d = x - static_cast<double>(a.Pos);
      if (std::fabs(d) < kOnTimestamp) {
        c = static_cast<double>(a.Cycles);
        est = 0;
      } else {
        // Each stamp is weighted by the distance to the other one: between (10, 500) and (20,
        // 480), position 12 gives (480 * 2 + 8 * 500) / 10 = 496.
        c = (static_cast<double>(b.Cycles) * d +
             (static_cast<double>(b.Pos) - x) * static_cast<double>(a.Cycles)) /
            Denominator(b.Pos - a.Pos);
      }
    }
  }
  if (cycles) *cycles = c;
  if (estimated) *estimated = est;
  return 0;
}

int ITrace_GetPosAtTimestamp(double* position, double t) {
  const I64 n = ITraceTimestamps.NumItems;
  const I64 len = ITraceEntries.NumItems;
  double p = 0;
  if (n < 2) {
    p = static_cast<double>(len) - t;
  } else {
    const STAMP first = StampAt(0), second = StampAt(1);
    const STAMP last = StampAt(n - 1), beforeLast = StampAt(n - 2);
    if (t > static_cast<double>(first.Cycles)) {
      p = static_cast<double>(first.Pos) - static_cast<double>(second.Pos - first.Pos) /
                                               Denominator(first.Cycles - second.Cycles) *
                                               (t - static_cast<double>(first.Cycles));
    } else if (t < static_cast<double>(last.Cycles)) {
      const double g =
          static_cast<double>(last.Pos - beforeLast.Pos) / Denominator(beforeLast.Cycles - last.Cycles);
      // Positions per cycle are the reciprocal of the slope in ITrace_GetTimestampAt, so its
      // minimum becomes a maximum here. With last stamps (80, 100) and (90, 40) and 100 entries, h
      // is 10 / 40 = 0.25 and 20 cycles give 90 + 0.25 * 20 = 95.
      const double h = PositionsToOldest(last.Pos) / std::max(static_cast<double>(last.Cycles), 1.0);
      p = static_cast<double>(last.Pos) + std::max(g, h) * (static_cast<double>(last.Cycles) - t);
    } else {
      const U64 key = t <= 0 ? 0 : static_cast<U64>(t);
      I64 i = ChunkArray_Find(&ITraceTimestamps, &key, &ITrace_CmpTimestampCyclesDesc);
      i = std::clamp<I64>(i, 0, n - 2);
      const STAMP a = StampAt(i), b = StampAt(i + 1);
      if (std::fabs(t - static_cast<double>(a.Cycles)) < kOnTimestamp) {
        p = static_cast<double>(a.Pos);
      } else {
        p = ((t - static_cast<double>(b.Cycles)) * static_cast<double>(a.Pos) +
             (static_cast<double>(a.Cycles) - t) * static_cast<double>(b.Pos)) /
            std::max(static_cast<double>(a.Cycles - b.Cycles), 1.0);
      }
    }
  }
  if (position) *position = p;
  return 0;
}

I64 ITrace_GetTimeOriginPs(int mode) {
  if (mode != 1) return 0;
  const I64 end = g_timeline.GetEndTimePs ? g_timeline.GetEndTimePs() : 0;
  if (end > 0) return end;
  // Milliseconds to picoseconds as one factor of 10^9: multiplying by 10^12 first would overflow after
  // about five hours of running time.
  const U64 ms = g_timeline.GetRunningTimeMs ? g_timeline.GetRunningTimeMs() : 0;
  constexpr U64 kPsPerMs = 1000000000ull;
  // The product fits up to 9223372036 ms, about 106 days; beyond that the origin stays at
  // INT64_MAX instead of wrapping.
  if (ms > static_cast<U64>(INT64_MAX) / kPsPerMs) return INT64_MAX;
  return static_cast<I64>(ms * kPsPerMs);
}

I64 ITrace_PosToTimePs(U8* estimated, double position) {
  const double origin = static_cast<double>(
      ITrace_GetTimeOriginPs(static_cast<int>(App_GetSysVarValue(PREF_TIMELINE_TIME_ORIGIN, 1))));
  const double cycles = CyclesAt(position, estimated);
  // The halt point is the zero of the scale. At 100 MHz a cycle lasts 10000 ps, so a position 250
  // cycles before it lies 2500000 ps before the origin.
  const double haltCycles = CyclesAt(-1, nullptr);
  return ToI64(origin + (cycles - haltCycles) * kPsPerSecond / static_cast<double>(CoreClockHz()));
}

double ITrace_TimePsToPos(I64 timePs) {
  const I64 origin =
      ITrace_GetTimeOriginPs(static_cast<int>(App_GetSysVarValue(PREF_TIMELINE_TIME_ORIGIN, 1)));
  const double cycles = (static_cast<double>(timePs) - static_cast<double>(origin)) *
                            static_cast<double>(CoreClockHz()) / kPsPerSecond +
                        CyclesAt(-1, nullptr);
  double position = 0;
  ITrace_GetPosAtTimestamp(&position, cycles);
  return position;
}

int ITrace_CreateTimeRefs() {
  ITrace_FreeTimeRefs();
  auto* items = static_cast<U64*>(std::malloc(4 * sizeof(U64)));
  if (!items) return -1;
  ITraceTimeRefs.pItems = items;
  ITraceTimeRefs.Capacity = 4;
  ITraceTimeRefs.Count = 0;
  // The elements are stored as U64 but hold signed times, and times before an origin of 0 are
  // negative; compared unsigned they would sort after the positive ones.
  ITraceTimeRefs.Signed = 1;
  ITraceTimeRefs.pLastLess = nullptr;
  return 0;
}

void ITrace_FreeTimeRefs() {
  std::free(ITraceTimeRefs.pItems);
  ITraceTimeRefs = SORTED_U64_LIST{};
}

void ITrace_ClearTimeRefs() { ITraceTimeRefs.Count = 0; }

int ITrace_FindTimeRef(I64 timePs) {
  if (!ITraceTimeRefs.pItems) return -1;
  return static_cast<int>(SortedList_Find(static_cast<U64>(timePs), nullptr));
}

int ITrace_ToggleTimeRef(I64 timePs, I64 distance) {
  SORTED_U64_LIST& refs = ITraceTimeRefs;
  if (!refs.pItems) return -1;
  for (U64 i = 0; i < refs.Count; ++i) {
    const I64 ref = static_cast<I64>(refs.pItems[i]);
    // |ref - t| without signed overflow.
    const U64 gap = ref >= timePs ? static_cast<U64>(ref) - static_cast<U64>(timePs)
                                  : static_cast<U64>(timePs) - static_cast<U64>(ref);
    if (distance >= 0 && gap <= static_cast<U64>(distance)) {
      SortedList_RemoveAt(i);
      return 0;
    }
  }
  if (refs.Count == refs.Capacity) {
    // The result goes to a local first: when realloc fails, the old block is still valid and still
    // owned by the list.
    auto* items = static_cast<U64*>(std::realloc(refs.pItems, (refs.Count + 1) * sizeof(U64)));
    if (!items) return -1;
    refs.pItems = items;
    refs.Capacity = refs.Count + 1;
  }
  // One past the last reference at or before the time, and 0 when there is none. In {-300, -100}
  // the time -200 finds index 0 and goes to slot 1, after -100 has moved to slot 2.
  const U64 at = static_cast<U64>(ITrace_FindTimeRef(timePs) + 1);
  for (U64 i = refs.Count; i > at; --i) refs.pItems[i] = refs.pItems[i - 1];
  refs.pItems[at] = static_cast<U64>(timePs);
  refs.Count++;
  return 0;
}
