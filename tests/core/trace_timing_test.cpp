// Trace timing: positions to cycles to picoseconds and back over a small trace, the origins, and the time
// references.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "foundation/app.h"

namespace {

typedef QUORIX_STRACE_TIMESTAMP_INFO STAMP;

std::map<I32, I64>& SysVars() {
  static std::map<I32, I64> vars;
  return vars;
}

const APP_HOOKS kHooks = {[](I32 id, I64* value) {
                            auto it = SysVars().find(id);
                            if (it == SysVars().end()) return false;
                            *value = it->second;
                            return true;
                          },
                          nullptr, nullptr, nullptr, nullptr};

U64 g_runMs = 0;
I64 g_endPs = 0;
const ITRACE_TIMELINE_HOOKS kTimeline = {[] { return g_endPs; }, [] { return g_runMs; }};

// Replaces the store's timestamps by records with the given (index, base, cycles), bypassing the checks
// of the reads so that degenerate neighbours can be set up.
void SetStamps(const std::vector<STAMP>& stamps) {
  ChunkArray_Free(&ITraceTimestamps);
  ChunkArray_Insert(&ITraceTimestamps, 0, static_cast<I64>(stamps.size()), stamps.data());
}

class TraceTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    App_SetHooks(&kHooks);
    SysVars() = {{VAR_TRACE_CORE_CLOCK, 100000000}, {PREF_TIMELINE_TIME_ORIGIN, 0}};
    ITrace_SetTimelineHooks(&kTimeline);
    g_runMs = 0;
    g_endPs = 0;
    ITrace_FreeBlockLayout();
    ITrace_SetMaxEntries(ITRACE_DEFAULT_MAX_ENTRIES);
    std::vector<U64> entries(100, 0x1000);
    ITrace_AddTraceData(entries.size(), entries.data(), 0, nullptr, 1, 0, 0, nullptr);
  }
  void TearDown() override {
    ITrace_FreeBlockLayout();
    ITrace_FreeTimeRefs();
    ITrace_SetTimelineHooks(nullptr);
    App_SetHooks(nullptr);
  }
  static double Cycles(double x, U8* estimated = nullptr) {
    double c = -1;
    EXPECT_EQ(ITrace_GetTimestampAt(&c, estimated, x), 0);
    return c;
  }
  static double Position(double cycles) {
    double p = -1;
    EXPECT_EQ(ITrace_GetPosAtTimestamp(&p, cycles), 0);
    return p;
  }
};

TEST_F(TraceTiming, WithoutTimestampsEveryInstructionIsOneCycle) {
  for (double x : {-1.0, 0.0, 42.0, 99.5}) {
    U8 estimated = 0;
    EXPECT_DOUBLE_EQ(Cycles(x, &estimated), 100 - x);
    EXPECT_EQ(estimated, 1);
    // origin - (x + 1) x 10^12 / clock, at 100 MHz 10,000 ps per instruction
    EXPECT_EQ(ITrace_PosToTimePs(nullptr, x), static_cast<I64>(-(x + 1) * 10000));
    EXPECT_NEAR(ITrace_TimePsToPos(ITrace_PosToTimePs(nullptr, x)), x, 1e-9);
  }
  // A core clock of 0 counts as 1 Hz.
  SysVars()[VAR_TRACE_CORE_CLOCK] = 0;
  EXPECT_EQ(ITrace_PosToTimePs(nullptr, 4), -5 * 1000000000000ll);
}

// Stamps at positions 10, 20 and 40 with cycles 1000, 900 and 500 over 100 entries. Outside the stamps
// the cycles continue with the outer slopes; past the last one never slower than reaching 0 at the
// oldest entry (here 500 / 60 per position instead of 20), and never below 0.
TEST_F(TraceTiming, CyclesInterpolateBetweenAndExtrapolateBeyondTheStamps) {
  std::vector<STAMP> stamps = {{1000, 10, 0}, {900, 20, 0}, {500, 40, 0}};
  ITrace_FreeBlockLayout();
  std::vector<U64> entries(100, 0x1000);
  ITrace_AddTraceData(entries.size(), entries.data(), stamps.size(), stamps.data(), 1, 0, 0, nullptr);
  ASSERT_EQ(ITraceTimestamps.NumItems, 3);

  const double slow = 500.0 / 60;
  struct Row {
    double position, cycles;
    U8 estimated;
  };
  const Row rows[] = {
      {-1, 1110, 1},  {0, 1100, 1}, {10, 1000, 0},
      {15, 950, 1},   {20, 900, 0}, {30, 700, 1},
      {39.5, 510, 1}, {40, 500, 0}, {70, 500 - slow * 30, 1},
      {100, 0, 1},    {130, 0, 1},
  };
  for (const Row& r : rows) {
    U8 estimated = 9;
    EXPECT_NEAR(Cycles(r.position, &estimated), r.cycles, 1e-9) << r.position;
    EXPECT_EQ(estimated, r.estimated) << r.position;
    if (r.position < 100) {
      EXPECT_NEAR(Position(r.cycles), r.position, 1e-9) << r.position;
    }
  }
  // Past the last stamp the inverse takes the same (slower) slope: 40 + 60 / 500 x 250.
  EXPECT_NEAR(Position(250), 70, 1e-9);

  // Picoseconds relative to the halt point (1110 cycles), at 100 MHz; and back.
  U8 estimated = 9;
  EXPECT_EQ(ITrace_PosToTimePs(&estimated, 10), -110 * 10000);
  EXPECT_EQ(estimated, 0);
  EXPECT_EQ(ITrace_PosToTimePs(nullptr, -1), 0);
  for (double x : {-1.0, 3.0, 10.0, 27.25, 40.0, 64.0})
    EXPECT_NEAR(ITrace_TimePsToPos(ITrace_PosToTimePs(nullptr, x)), x, 1e-6) << x;
}

// Records as the store holds them after newer reads: index + base is a 32-bit sum that may wrap.
TEST_F(TraceTiming, PositionsAreThirtyTwoBitSumsOfIndexAndBase) {
  SetStamps(
      {{1000, 0xFFFFFFF0u, 0x1A}, {900, 20, 0}, {500, static_cast<U32>(0x28 - 0x7FFFFFFF), 0x7FFFFFFF}});
  EXPECT_NEAR(Cycles(15), 950, 1e-9);
  EXPECT_NEAR(Cycles(40), 500, 1e-9);
  EXPECT_NEAR(Position(700), 30, 1e-9);
}

TEST_F(TraceTiming, DegenerateNeighboursDoNotDivideByZero) {
  const std::vector<std::vector<STAMP>> layouts = {
      {{1000, 10, 0}, {1000, 10, 0}, {500, 40, 0}},  // same position and cycles
      {{1000, 10, 0}, {1000, 20, 0}},                // same cycles
      {{1000, 10, 0}, {900, 10, 0}},                 // same position
      {{0, 10, 0}, {0, 99, 0}},                      // nothing left to reach 0 with
  };
  for (const auto& layout : layouts) {
    SetStamps(layout);
    for (double x : {-1.0, 0.0, 10.0, 15.0, 40.0, 99.0, 150.0}) {
      const double c = Cycles(x);
      EXPECT_TRUE(std::isfinite(c)) << x;
      EXPECT_GE(c, 0) << x;
    }
    for (double t : {-5.0, 0.0, 500.0, 950.0, 1000.0, 2000.0}) EXPECT_TRUE(std::isfinite(Position(t))) << t;
  }
}

TEST_F(TraceTiming, OriginsOfProgramStartAndCpuHalt) {
  EXPECT_EQ(ITrace_GetTimeOriginPs(0), 0);
  g_runMs = 3;
  EXPECT_EQ(ITrace_GetTimeOriginPs(1), 3000000000ll);
  EXPECT_EQ(ITrace_GetTimeOriginPs(7), 0);
  g_runMs = 36000000;  // ten hours of running: beyond what 10^12 x milliseconds holds in 64 bits
  EXPECT_EQ(ITrace_GetTimeOriginPs(1), 36000000ll * 1000000000ll);
  g_endPs = 5000000000ll;  // the timeline's end wins when known
  EXPECT_EQ(ITrace_GetTimeOriginPs(1), 5000000000ll);

  SysVars()[PREF_TIMELINE_TIME_ORIGIN] = 1;
  EXPECT_EQ(ITrace_PosToTimePs(nullptr, -1), 5000000000ll);
  EXPECT_EQ(ITrace_PosToTimePs(nullptr, 0), 5000000000ll - 10000);
  EXPECT_NEAR(ITrace_TimePsToPos(5000000000ll - 10000), 0, 1e-9);
}

TEST_F(TraceTiming, TimeReferencesFindAndToggle) {
  EXPECT_EQ(ITrace_FindTimeRef(100), -1);
  EXPECT_EQ(ITrace_ToggleTimeRef(100, 0), -1);  // no list yet
  ASSERT_EQ(ITrace_CreateTimeRefs(), 0);
  EXPECT_EQ(ITraceTimeRefs.Capacity, 4u);
  EXPECT_EQ(ITrace_FindTimeRef(100), -1);
  ASSERT_EQ(ITrace_ToggleTimeRef(200, 0), 0);
  ASSERT_EQ(ITrace_ToggleTimeRef(100, 0), 0);
  const std::pair<I64, int> finds[] = {{50, -1}, {100, 0}, {150, 0}, {200, 1}, {250, 1}};
  for (const auto& [t, index] : finds) EXPECT_EQ(ITrace_FindTimeRef(t), index) << t;

  ASSERT_EQ(ITrace_ToggleTimeRef(150, 10), 0);  // nothing within 10: inserted between
  EXPECT_EQ(std::vector<U64>(ITraceTimeRefs.pItems, ITraceTimeRefs.pItems + ITraceTimeRefs.Count),
            (std::vector<U64>{100, 150, 200}));
  ASSERT_EQ(ITrace_ToggleTimeRef(140, 60), 0);  // the first within 60 goes: 100
  EXPECT_EQ(std::vector<U64>(ITraceTimeRefs.pItems, ITraceTimeRefs.pItems + ITraceTimeRefs.Count),
            (std::vector<U64>{150, 200}));

  // Negative times order as signed values; a full list grows by exactly one.
  for (I64 t : {-300, -20, 400}) ASSERT_EQ(ITrace_ToggleTimeRef(t, 0), 0);
  EXPECT_EQ(ITraceTimeRefs.Count, 5u);
  EXPECT_EQ(ITraceTimeRefs.Capacity, 5u);
  EXPECT_EQ(static_cast<I64>(ITraceTimeRefs.pItems[0]), -300);
  EXPECT_EQ(ITrace_FindTimeRef(-100), 0);

  ITrace_ClearTimeRefs();
  EXPECT_EQ(ITrace_FindTimeRef(1000), -1);
  ITrace_FreeTimeRefs();
  EXPECT_EQ(ITrace_ToggleTimeRef(100, 0), -1);
}

}  // namespace
