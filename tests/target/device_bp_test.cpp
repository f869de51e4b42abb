// The device breakpoint list: the table on its own while no probe is connected, and with the simulated
// probe: comparators running out, the full table, addresses without code and a flash download.
#include "device_lists.h"
#include "sim_session.h"

namespace {

// Asks the probe library itself, not the device's table, so a test can compare what is really set
// with what the list holds.
int ProbeBreakpointCount() { return QUORIXARM_GetBPInfoEx(0, nullptr); }

// The table alone: the device is disconnected, so nothing reaches a probe.
class BreakpointTable : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    dev = CDevice::GetInstance();
    dev->StartScheduler();
    DrainAll();
    // Held from here to TearDown, so the tests can call the device directly on this thread for
    // their whole length instead of going through jobs.
    pause = std::make_unique<ProbePause>();
    ASSERT_FALSE(dev->IsConnected());
    // The device is one shared instance whose table outlives a test; the slot numbers expected
    // below hold only if the first insert finds it empty.
    dev->ClearAllBreakpoints();
  }
  void TearDown() override {
    dev->ClearAllBreakpoints();
    pause.reset();
    DrainAll();
  }
  CDevice* dev = nullptr;
  std::unique_ptr<ProbePause> pause;
  RecordingListener listener{"T"};
};

TEST_F(BreakpointTable, EntriesStayCompactAndSearchable) {
  for (U64 a : {0x100, 0x200, 0x300}) ASSERT_EQ(dev->SetBreakpoint(a, BP_STATE_ON, BP_TYPE_ANY), 0);
  // The same address again rewrites its entry.
  ASSERT_EQ(dev->SetBreakpoint(0x200, BP_STATE_DISABLED, BP_TYPE_HARD), 0);
  EXPECT_EQ(dev->BpListGetCount(), 3u);
  EXPECT_EQ(BpSlotOf(dev, 0x200), 1);
  EXPECT_EQ(dev->BpListGetByAddr(0x200).State, BP_STATE_DISABLED);
  EXPECT_EQ(dev->BpListGetByAddr(0x200).Type, BP_TYPE_HARD);
  EXPECT_EQ(dev->ClearBreakpoint(0x100), 0);
  EXPECT_EQ(BpSlotOf(dev, 0x300), 1) << "entries behind a removed one move down";
  EXPECT_EQ(dev->ClearBreakpoint(0x999), 0) << "clearing an address without entry is no failure";
  EXPECT_EQ(dev->BpListRemove(256), -1);
  EXPECT_EQ(dev->BpListRemove(-1), -1);
  EXPECT_EQ(dev->BpListRemove(5), -1) << "a free entry";
  EXPECT_FALSE(BpSlotInUse(dev, 2));
  // A lookup that finds nothing still returns an entry; InUse is what tells the caller that it is
  // empty.
  EXPECT_EQ(dev->BpListGetByAddr(0x999).InUse, 0);
  // The GUI's flag and the hit counter travel with the entry; ResetBreakpoints zeroes the counters.
  EXPECT_TRUE(dev->BpListSetEvaluateOnHit(0x300, true));
  // Works on a copy: the new hit count reaches the table only when the whole entry is set again,
  // which replaces the one at the same address.
  BP whole = dev->BpListGetByAddr(0x300);
  whole.HitCount = 7;
  EXPECT_EQ(dev->SetBreakpoint(whole), 0);
  EXPECT_EQ(dev->BpListGetByAddr(0x300).HitCount, 7u);
  EXPECT_EQ(dev->BpListGetByAddr(0x300).EvaluateOnHit, 1);
  EXPECT_EQ(dev->ResetBreakpoints(), 0);
  EXPECT_EQ(dev->BpListGetByAddr(0x300).HitCount, 0u);
  // Lists: a null list handles nothing.
  const U64 more[] = {0x400, 0x500};
  EXPECT_EQ(dev->SetBreakpoints(2, more, BP_STATE_ON, BP_TYPE_ANY), 2);
  EXPECT_EQ(dev->SetBreakpoints(2, nullptr, BP_STATE_ON, BP_TYPE_ANY), 0);
  EXPECT_EQ(dev->ClearBreakpoints(2, more), 2);
  EXPECT_EQ(dev->BpListGetCount(), 2u);
}

TEST_F(BreakpointTable, HiddenBreakpointSwitchesADisabledOneOnUntilHiddenOnesGo) {
  // Three starting points for the same hidden request: 0x100 has a disabled entry, 0x200 an
  // enabled one and 0x300 none.
  ASSERT_EQ(dev->SetBreakpoint(0x100, BP_STATE_DISABLED, BP_TYPE_SOFT), 0);
  ASSERT_EQ(dev->SetBreakpoint(0x200, BP_STATE_ON, BP_TYPE_ANY), 0);
  ASSERT_EQ(dev->SetBreakpoint(0x100, BP_STATE_ON_HIDDEN, BP_TYPE_ANY), 0);
  ASSERT_EQ(dev->SetBreakpoint(0x200, BP_STATE_ON_HIDDEN, BP_TYPE_ANY), 0);
  ASSERT_EQ(dev->SetBreakpoint(0x300, BP_STATE_ON_HIDDEN, BP_TYPE_ANY), 0);
  // The borrowed entry reads as plainly on; that it is on for a hidden request is kept apart from
  // State, and IsHiddenBPSet tells it.
  EXPECT_EQ(dev->BpListGetByAddr(0x100).State, BP_STATE_ON);
  EXPECT_TRUE(dev->IsHiddenBPSet(0x100));
  EXPECT_FALSE(dev->IsHiddenBPSet(0x200)) << "an enabled user breakpoint is left alone";
  EXPECT_TRUE(dev->IsHiddenBPSet(0x300));
  // Clearing by this state undoes the hidden requests, not the user's entries: 0x100 falls back to
  // disabled, 0x200 stays on, and 0x300, which existed for the request alone, disappears.
  EXPECT_EQ(dev->ClearAllBreakpoints(BP_STATE_ON_HIDDEN), 0);
  EXPECT_EQ(dev->BpListGetByAddr(0x100).State, BP_STATE_DISABLED);
  EXPECT_EQ(dev->BpListGetByAddr(0x200).State, BP_STATE_ON);
  EXPECT_EQ(BpSlotOf(dev, 0x300), -1);
  EXPECT_FALSE(dev->IsHiddenBPSet(0x100));
}

TEST_F(BreakpointTable, AFullTableRefusesTheNextAddress) {
  for (U64 i = 0; i < DEVICE_BP_COUNT; ++i)
    ASSERT_EQ(dev->SetBreakpoint(0x1000 + 2 * i, BP_STATE_ON, BP_TYPE_ANY), 0);
  EXPECT_EQ(FreeBpSlot(dev), -1);
  EXPECT_EQ(dev->SetBreakpoint(0x9000, BP_STATE_ON, BP_TYPE_ANY), -1);
  EXPECT_EQ(BpSlotOf(dev, 0x9000), -1);
  EXPECT_EQ(dev->BpListInsert(0x9000, BP_STATE_ON, BP_TYPE_ANY), -1);
  // An address already there is rewritten, full or not.
  EXPECT_EQ(dev->SetBreakpoint(0x1000, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
  // Removing from the middle closes the gap, so the entry that becomes free is the last one, not
  // slot 17.
  EXPECT_EQ(dev->BpListRemove(17), 0);
  EXPECT_EQ(dev->BpListGetCount(), DEVICE_BP_COUNT - 1);
  EXPECT_FALSE(BpSlotInUse(dev, DEVICE_BP_COUNT - 1));
  // The listener is asked for the refusal's text only after the pause is gone and the events are
  // drained. TearDown's reset of the then empty pointer does nothing.
  pause.reset();
  DrainAll();
  EXPECT_TRUE(listener.HasLog("breakpoint list full."));
}

// With the simulated board and the Arm core support plug-in.
class DeviceBreakpoints : public SimSession {
 protected:
  void SetUp() override { Open("cm4_o0"); }
  // Sets a breakpoint through a job, as opposed to the direct calls above, and reads the outcome
  // from the completion the listener recorded: 0 when done, -1 for another status, -2 when no such
  // completion was recorded.
  int Set(U64 address, BP_STATES state, BP_TYPES type) {
    DEVICE_JOB job = MakeJob(JT_SET_BP);
    job.input1 = address;
    job.input2 = static_cast<U64>(state);
    job.input3 = static_cast<U64>(type);
    Run(job);
    for (const DEVICE_JOB& j : listener.jobs) {
      if (j.type == JT_SET_BP) return j.status == JOB_STATUS_DONE ? 0 : -1;
    }
    return -2;
  }
};

TEST_F(DeviceBreakpoints, HardwareComparatorsRunOut) {
  // The board has six instruction comparators.
  const char* const functions[] = {"main", "factorial", "fibonacci", "fw_mix", "compute_run", "clamp"};
  for (const char* f : functions) ASSERT_EQ(Set(symbols[f], BP_STATE_ON, BP_TYPE_HARD), 0) << f;
  listener.Clear();
  EXPECT_EQ(Set(symbols["sort_history"], BP_STATE_ON, BP_TYPE_HARD), -1);
  EXPECT_TRUE(listener.HasLog("SetBreakpoint: QUORIX API call failed"));
  EXPECT_EQ(BpSlotOf(dev, symbols["sort_history"]), -1);
  EXPECT_EQ(dev->BpListGetByAddr(symbols["main"]).ActualType, BP_TYPE_HARD);
  EXPECT_EQ(ProbeBreakpointCount(), 6);
}

TEST_F(DeviceBreakpoints, AddressWithoutCodeIsRefusedAndTheDeviceStaysUsable) {
  listener.Clear();
  ASSERT_TRUE(symbols.count("crc_seed"));
  EXPECT_EQ(Set(symbols["crc_seed"], BP_STATE_ON, BP_TYPE_ANY), -1);
  EXPECT_EQ(Set(symbols["main"] + 1, BP_STATE_ON, BP_TYPE_ANY), -1) << "not on an instruction boundary";
  EXPECT_TRUE(listener.HasLog("SetBreakpoint: no code at address"));
  EXPECT_EQ(ProbeBreakpointCount(), 0);
  EXPECT_TRUE(RunToAddr(symbols["main"]));
}

// A full table refuses a run-to's hidden breakpoint and leaves none in the probe.
TEST_F(DeviceBreakpoints, FullTableRefusesTheRunToAndLeavesNoProbeBreakpoint) {
  {
    ProbePause pause;
    const U64 base = symbols["compute_run"];
    // Disabled entries fill the table without taking a comparator, so the table is what runs out
    // here, not the probe.
    for (U64 i = 0; i < DEVICE_BP_COUNT; ++i)
      ASSERT_EQ(dev->SetBreakpoint(base + 2 * i, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
    listener.Clear();
    EXPECT_EQ(dev->RunTo(symbols["main"]), -1);
    EXPECT_EQ(QUORIXARM_FindBP(static_cast<U32>(symbols["main"])), 0);
    EXPECT_EQ(BpSlotOf(dev, symbols["main"]), -1);
  }
  DrainAll();
  EXPECT_TRUE(listener.HasLog("breakpoint list full."));
  EXPECT_TRUE(listener.HasLog("RunTo: could not set breakpoint on address 0x"));
  EXPECT_TRUE(dev->IsHaltedFlag());
  // The run-to needs a free entry for its hidden breakpoint, so the table has to be emptied before
  // it can work again.
  DEVICE_JOB clear = MakeJob(JT_CLEAR_ALL_BPS);
  Run(clear);
  EXPECT_TRUE(RunToAddr(symbols["main"]));
}

TEST_F(DeviceBreakpoints, FlashBreakpointsAreTakenOutForADownloadAndPutBack) {
  ASSERT_EQ(Set(symbols["factorial"], BP_STATE_ON, BP_TYPE_SOFT), 0);
  ASSERT_EQ(Set(symbols["fibonacci"], BP_STATE_ON, BP_TYPE_ANY), 0);
  ASSERT_EQ(Set(symbols["fw_mix"], BP_STATE_DISABLED, BP_TYPE_ANY), 0);
  // A soft request in flash is carried out as a flash breakpoint; Type holds what was asked for,
  // ActualType what was used.
  EXPECT_EQ(dev->BpListGetByAddr(symbols["factorial"]).ActualType, BP_TYPE_FLASH);
  EXPECT_EQ(ProbeBreakpointCount(), 2);
  {
    ProbePause pause;
    ASSERT_EQ(dev->BeginDownload(), 0);
    EXPECT_EQ(ProbeBreakpointCount(), 0) << "nothing of ours is in flash while it is written";
    // The table keeps its three entries while the probe has none; they are what EndDownload sets
    // again from.
    EXPECT_EQ(dev->BpListGetCount(), 3u);
  }
  {
    ProbePause pause;
    ASSERT_EQ(dev->EndDownload(), 0);
  }
  EXPECT_EQ(ProbeBreakpointCount(), 2);
  EXPECT_NE(QUORIXARM_FindBP(static_cast<U32>(symbols["factorial"])), 0);
  EXPECT_EQ(QUORIXARM_FindBP(static_cast<U32>(symbols["fw_mix"])), 0);
  EXPECT_EQ(dev->BpListGetByAddr(symbols["fw_mix"]).State, BP_STATE_DISABLED);
  // And the restored breakpoint stops the program.
  Reset();
  // Forgets what was heard so far, so the halt awaited below belongs to this resume. fibonacci is
  // enabled too; lastPc shows that factorial stopped the program.
  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  Run(go);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 2"); }));
  EXPECT_EQ(listener.lastPc, symbols["factorial"]);
}

}  // namespace
