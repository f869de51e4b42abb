// Tracepoints and data breakpoints of the probe thread: the tables on their own while no probe is
// connected, and on the simulated board with the probe-feature fixture, whose stores and loads come from
// its objdump listing and whose traced stretch is checked against the microcontroller's own PC trace.
#include <fstream>
#include <sstream>

#include "core/trace_store.h"
#include "device_lists.h"
#include "foundation/chunk_array.h"
#include "stream_session.h"

namespace {

TP MakeTp(U64 address, U8 op = TP_OP_START_TRACE, U8 state = BP_STATE_ON) {
  TP tp = {};
  tp.Operation = op;
  tp.Address = address;
  tp.State = state;
  return tp;
}

WP MakeWp(U64 address, I32 access, I32 width, U64 addressMask = 0, U64 value = 0, U64 valueMask = ~0ull) {
  WP wp = {};
  wp.Address = address;
  wp.AddressMask = addressMask;
  wp.MatchValue = value;
  wp.ValueMask = valueMask;
  wp.State = BP_STATE_ON;
  wp.AccessType = access;
  wp.AccessWidth = width;
  return wp;
}

// The address of the instruction after the function's first data access with the mnemonic, from objdump.
U64 AfterInstruction(const std::string& function, const std::string& mnemonic) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/stream_cm4.objdump-d.txt");
  std::string line;
  bool inside = false, found = false;
  while (std::getline(in, line)) {
    if (line.find("<" + function + ">:") != std::string::npos) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.empty()) break;
    std::istringstream fields(line);
    std::string addr, code, op, operands;
    if (!(fields >> addr >> code >> op)) continue;
    if (found) return std::stoull(addr, nullptr, 16);
    std::getline(fields, operands);
    // A load of the literal pool is no access to the global.
    found = op == mnemonic && operands.find("[pc") == std::string::npos;
  }
  return ~0ull;
}

// ---- the tables alone -----------------------------------------------------------------------------------

class EventTables : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    dev = CDevice::GetInstance();
    dev->StartScheduler();
    DrainAll();
    pause = std::make_unique<ProbePause>();
    ASSERT_FALSE(dev->IsConnected());
    dev->ClearAllTracepoints();
    dev->ClearAllWatchpoints();
  }
  void TearDown() override {
    dev->ClearAllTracepoints();
    dev->ClearAllWatchpoints();
    pause.reset();
    DrainAll();
  }
  CDevice* dev = nullptr;
  std::unique_ptr<ProbePause> pause;
  RecordingListener listener{"T"};
};

TEST_F(EventTables, TracepointListKeepsTheFirst256AndStaysCompact) {
  std::vector<TP> list;
  for (U64 i = 0; i < 300; ++i) list.push_back(MakeTp(0x1000 + 2 * i));
  EXPECT_EQ(dev->SetTracepoints(300, list.data()), 256);
  EXPECT_EQ(dev->TpListGetCount(), 256u);
  EXPECT_EQ(FreeTpSlot(dev), -1);
  EXPECT_FALSE(dev->TpListGetByAddr(0x1000 + 2 * 256).InUse) << "record 257 is not used";
  // The same address rewrites its entry even in a full table.
  TP again = MakeTp(0x1000, TP_OP_STOP_TRACE);
  EXPECT_EQ(dev->SetTracepoint(again), 0);
  EXPECT_EQ(dev->TpListGetByAddr(0x1000).Operation, TP_OP_STOP_TRACE);
  EXPECT_EQ(dev->TpListInsert(MakeTp(0x9000)), -1);
  DrainUntil([&] { return listener.HasLog("tracepoint list full"); });
  EXPECT_TRUE(listener.HasLog("tracepoint list full"));
  // Removing from a full table moves the rest down and frees the last place.
  EXPECT_EQ(dev->TpListRemove(10), 0);
  EXPECT_EQ(dev->TpListGetCount(), 255u);
  EXPECT_FALSE(TpSlotInUse(dev, 255));
  EXPECT_EQ(dev->TpListFind(MakeTp(0x1000 + 2 * 11)), 10);
  EXPECT_EQ(dev->TpListRemove(255), -1);
  EXPECT_EQ(dev->TpListRemove(256), -1);
  EXPECT_EQ(dev->SetTracepoints(3, nullptr), 0);
}

// Clearing one tracepoint never takes another with it, whatever the table holds.
TEST_F(EventTables, ClearingATracepointLeavesTheOthers) {
  TP a = MakeTp(0x100), b = MakeTp(0x200, TP_OP_STOP_TRACE);
  ASSERT_EQ(dev->SetTracepoint(a), 0);
  TP notThere = MakeTp(0x300);
  EXPECT_EQ(dev->ClearTracepoint(notThere), 0);
  EXPECT_TRUE(dev->TpListGetByAddr(0x100).InUse) << "the only entry stays when another is cleared";
  ASSERT_EQ(dev->SetTracepoint(b), 0);
  const TP list[] = {MakeTp(0x100, TP_OP_START_TRACE, BP_STATE_OFF)};
  EXPECT_EQ(dev->SetTracepoints(1, list), 1) << "state 0 clears";
  EXPECT_FALSE(dev->TpListGetByAddr(0x100).InUse);
  EXPECT_EQ(dev->TpListGetByAddr(0x200).Operation, TP_OP_STOP_TRACE);
  EXPECT_EQ(dev->ClearTracepoints(1, &b), 1);
  EXPECT_EQ(dev->TpListGetCount(), 0u);
}

TEST_F(EventTables, DataBreakpointEntriesAreFoundByIdentityAndLeaveHoles) {
  WP a = MakeWp(0x20000000, AT_WRITE_ONLY, AW_WORD);
  WP b = MakeWp(0x20000004, AT_READ_ONLY, AW_HALF_WORD);
  WP c = MakeWp(0x20000008, AT_READ_WRITE, AW_ANY);
  for (WP* wp : {&a, &b, &c}) ASSERT_EQ(dev->SetWatchpoint(*wp), 0);
  EXPECT_EQ(dev->WpListGetCount(), 3u);
  // Any of the six identity fields makes another data breakpoint.
  WP otherWidth = a;
  otherWidth.AccessWidth = AW_BYTE;
  EXPECT_EQ(dev->WpListFind(otherWidth), -1);
  WP sameButDisabled = a;
  sameButDisabled.State = BP_STATE_DISABLED;
  EXPECT_EQ(dev->SetWatchpoint(sameButDisabled), 0);
  EXPECT_EQ(dev->WpListGetCount(), 3u);
  EXPECT_EQ(WpAt(dev, 0).State, BP_STATE_DISABLED);
  // Removal leaves a hole that the next insert fills.
  EXPECT_EQ(dev->ClearWatchpoint(b), 0);
  EXPECT_FALSE(WpSlotInUse(dev, 1));
  EXPECT_EQ(dev->WpListFind(c), 2);
  WP d = MakeWp(0x2000000C, AT_WRITE_ONLY, AW_BYTE);
  EXPECT_EQ(dev->WpListInsert(d), 1);
  EXPECT_EQ(dev->ClearAllWatchpoints(BP_STATE_DISABLED), 1);
  EXPECT_EQ(dev->WpListGetCount(), 2u);
  EXPECT_EQ(dev->WpListRemove(0), -1) << "a free entry";
  EXPECT_EQ(dev->SetWatchpoints(0, &a), 0);
}

// ---- on the simulated board -----------------------------------------------------------------------------

class EventPoints : public StreamSession {};

int ProbeDataEventCount() { return QUORIXARM_GetWPInfoEx(-1, nullptr); }

struct WpCase {
  const char* name;
  const char* global;
  U64 offset;
  I32 access;
  I32 width;
  U64 addressMask;
  U64 value;
  U64 valueMask;
  const char* function;  // where the access is
  const char* mnemonic;
  U32 watchedValue;  // the word at the global when it halts; 0 for the round's number
};

// A data breakpoint halts right after the fixture's access: its PC is the next instruction.
TEST_F(EventPoints, DataBreakpointsHaltAfterTheAccess) {
  const WpCase cases[] = {
      {"write word", "watched_word", 0, AT_WRITE_ONLY, AW_WORD, 0, 0, ~0ull, "store_word", "str", 0},
      {"read word", "watched_word", 0, AT_READ_ONLY, AW_WORD, 0, 0, ~0ull, "load_word", "ldr", 0},
      {"any access", "watched_word", 0, AT_READ_WRITE, AW_WORD, 0, 0, ~0ull, "store_word", "str", 0},
      {"value 5 only", "watched_word", 0, AT_WRITE_ONLY, AW_WORD, 0, 5, 0, "store_word", "str", 5},
      {"half word", "watched_half", 0, AT_WRITE_ONLY, AW_HALF_WORD, 0, 0, ~0ull, "store_half", "strh", 0},
      {"byte", "watched_byte", 0, AT_WRITE_ONLY, AW_BYTE, 0, 0, ~0ull, "store_byte", "strb", 0},
      {"masked address", "watched_word", 2, AT_WRITE_ONLY, AW_ANY, 3, 0, ~0ull, "store_word", "str", 0},
  };
  for (const WpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Past the start-up code, which zeroes the globals.
    Reset();
    ASSERT_TRUE(RunToAddr(stream.at("main")));
    const U64 after = AfterInstruction(c.function, c.mnemonic);
    ASSERT_NE(after, ~0ull);
    DEVICE_JOB set = MakeJob(JT_SET_WPS, {sizeof(WP)});
    WP wp = MakeWp(stream.at(c.global) + c.offset, c.access, c.width, c.addressMask, c.value, c.valueMask);
    memcpy(set.param[0], &wp, sizeof wp);
    set.input1 = 1;
    DEVICE_JOB done;
    ASSERT_TRUE(Do(set, &done));
    EXPECT_EQ(done.result, 1);
    ASSERT_TRUE(Continue());
    ASSERT_TRUE(WaitHalt());
    EXPECT_EQ(listener.lastPc, after);
    const U32 round = ReadWord(stream.at("rounds"));
    EXPECT_EQ(ReadWord(stream.at("watched_word")), c.watchedValue ? c.watchedValue : round);
    DEVICE_JOB clear = MakeJob(JT_CLEAR_ALL_WPS);
    ASSERT_TRUE(Do(clear));
    EXPECT_EQ(ProbeDataEventCount(), 0);
    EXPECT_EQ(dev->WpListGetCount(), 0u);
  }
}

TEST_F(EventPoints, ComparatorsRunOutAndTheProbeIsAskedOncePerDataBreakpoint) {
  ProbePause pause;
  const U64 base = stream.at("watched_word");
  std::vector<WP> wps;
  for (U64 i = 0; i < 5; ++i) wps.push_back(MakeWp(base + 4 * i, AT_WRITE_ONLY, AW_WORD));
  // The board has four data comparators: the fifth comes back disabled with the probe's code.
  EXPECT_EQ(dev->SetWatchpoints(5, wps.data()), 4);
  EXPECT_EQ(ProbeDataEventCount(), 4);
  WP fifth = wps[4];
  EXPECT_EQ(dev->SetWatchpoint(fifth), QUORIXARM_EVENT_ERR_NO_MORE_ADDR_COMP);
  EXPECT_EQ(fifth.State, BP_STATE_DISABLED);
  EXPECT_EQ(fifth.Result, QUORIXARM_EVENT_ERR_NO_MORE_ADDR_COMP);
  EXPECT_EQ(WpAt(dev, dev->WpListFind(fifth)).State, BP_STATE_DISABLED);
  // One that the probe holds already (the probe reports the word's address bits in the mask) is not set
  // again; disabling it takes it out of the probe and keeps the entry.
  WP first = wps[0];
  EXPECT_GE(dev->WpFindProbeHandle(first), 0);
  EXPECT_EQ(dev->SetWatchpoint(first), 0);
  EXPECT_EQ(ProbeDataEventCount(), 4);
  first.State = BP_STATE_DISABLED;
  EXPECT_EQ(dev->SetWatchpoint(first), 0);
  EXPECT_EQ(ProbeDataEventCount(), 3);
  EXPECT_EQ(dev->WpListGetCount(), 5u);
  pause.Release();
  EXPECT_TRUE(
      DrainUntil([&] { return listener.HasLog("SetWatchpoint: QUORIX API call failed with error code"); }));
  // The freed comparator takes the one refused before.
  DEVICE_JOB set = MakeJob(JT_SET_WPS, {sizeof(WP)});
  wps[4].State = BP_STATE_ON;
  memcpy(set.param[0], &wps[4], sizeof(WP));
  set.input1 = 1;
  DEVICE_JOB done;
  ASSERT_TRUE(Do(set, &done));
  EXPECT_EQ(done.result, 1);
  EXPECT_EQ(ProbeDataEventCount(), 4);
  DEVICE_JOB clear = MakeJob(JT_CLEAR_WPS, {2 * sizeof(WP)});
  memcpy(clear.param[0], &wps[1], 2 * sizeof(WP));
  clear.input1 = 2;
  ASSERT_TRUE(Do(clear, &done));
  EXPECT_EQ(done.result, 2);
  EXPECT_EQ(ProbeDataEventCount(), 2);
}

// A list of job records that says it holds more than its buffer is refused, not read past its end.
TEST_F(EventPoints, ListJobsLongerThanTheirBufferFail) {
  for (U32 type : {JT_SET_WPS, JT_CLEAR_WPS, JT_SET_TPS, JT_CLEAR_TPS}) {
    DEVICE_JOB job = MakeJob(type, {sizeof(WP)});
    job.input1 = 1000;
    EXPECT_FALSE(Do(job)) << CDevice::GetJobTypeName(type);
  }
}

// The trace between a start and a stop tracepoint, read after the halt into the trace store, is exactly the
// instructions the microcontroller executed from each start to the next stop.
TEST_F(EventPoints, TracepointsBracketTheTraceStore) {
  const U64 start = stream.at("traced_work");
  const U64 stop = stream.at("after_traced_work");
  // Halts after the store of round 3 to the round counter.
  const auto runToRound3 = [&] {
    Reset();
    WP wp = MakeWp(stream.at("rounds"), AT_WRITE_ONLY, AW_WORD, 0, 3, 0);
    {
      ProbePause pause;
      ASSERT_EQ(dev->SetWatchpoint(wp), 0);
    }
    ASSERT_TRUE(Continue());
    ASSERT_TRUE(WaitHalt());
    ProbePause pause;
    ASSERT_EQ(dev->ClearWatchpoint(wp), 0);
  };
  // Every read of the halt, newest first, through the jobs the trace window uses.
  const auto readAll = [&] {
    rec.tracePcs.clear();
    for (;;) {
      const size_t before = rec.tracePcs.size();
      DEVICE_JOB read = MakeJob(JT_READ_SIMPLE_TRACE, {4096 * 8});
      read.input1 = 4096;
      DEVICE_JOB done;
      EXPECT_TRUE(Do(read, &done));
      if (rec.tracePcs.size() == before) break;
    }
    return rec.tracePcs;
  };

  DEVICE_JOB startTrace = MakeJob(JT_START_SIMPLE_TRACE);
  ASSERT_TRUE(Do(startTrace));
  runToRound3();
  const std::vector<U64> everything = readAll();
  ASSERT_GT(everything.size(), 100u);

  // What the tracepoints should leave: from each start up to (not including) the next stop.
  std::vector<U64> expected;
  bool recording = false;
  for (size_t i = everything.size(); i-- > 0;) {
    if (everything[i] == start) recording = true;
    if (everything[i] == stop) recording = false;
    if (recording) expected.insert(expected.begin(), everything[i]);
  }
  ASSERT_FALSE(expected.empty());

  DEVICE_JOB set = MakeJob(JT_SET_TPS, {2 * sizeof(TP)});
  const TP tps[] = {MakeTp(start, TP_OP_START_TRACE), MakeTp(stop, TP_OP_STOP_TRACE)};
  memcpy(set.param[0], tps, sizeof tps);
  set.input1 = 2;
  DEVICE_JOB done;
  ASSERT_TRUE(Do(set, &done));
  EXPECT_EQ(done.result, 2);
  EXPECT_GE(dev->TpListGetByAddr(start).Handle, 0);
  runToRound3();
  const std::vector<U64> bracketed = readAll();

  ITrace_FreeBlockLayout();
  ITrace_SetMaxEntries(ITRACE_DEFAULT_MAX_ENTRIES);
  ASSERT_EQ(ITrace_AddTraceData(bracketed.size(), bracketed.data(), 0, nullptr, 1, 0, HR_HALT, nullptr),
            bracketed.size());
  std::vector<U64> stored(ITrace_GetLength());
  ChunkArray_Read(&ITraceEntries, 0, static_cast<I64>(stored.size()), stored.data());
  EXPECT_EQ(stored, expected);
  ITrace_FreeBlockLayout();

  // Disabling the start tracepoint takes its event out of the probe: nothing more is recorded.
  TP disabled = MakeTp(start, TP_OP_START_TRACE, BP_STATE_DISABLED);
  {
    ProbePause pause;
    EXPECT_EQ(dev->SetTracepoint(disabled), 0);
    EXPECT_EQ(dev->TpListGetByAddr(start).Handle, -1);
  }
  runToRound3();
  EXPECT_TRUE(readAll().empty());
  DEVICE_JOB clearAll = MakeJob(JT_CLEAR_ALL_TPS);
  ASSERT_TRUE(Do(clearAll));
  EXPECT_EQ(dev->TpListGetCount(), 0u);
}

}  // namespace
