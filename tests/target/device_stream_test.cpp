// Streaming reads (HSS, power trace, KVX), simple instruction trace, SWO and the core clock: refusals
// while nothing is connected, and on the simulated board with the probe-feature fixture what arrives.
#include <algorithm>

#include "foundation/messages.h"
#include "stream_session.h"

namespace {

// Only a complete log line equal to the text counts, so a text with something before or after it
// is not found; the flags are ignored.
bool HasDebugText(const RecordingListener& l, const std::string& text) {
  for (const auto& [line, flags] : l.logs)
    if (line == text) return true;
  return false;
}

// ---- without a connection -------------------------------------------------------------------------------

class StreamsDisconnected : public ::testing::Test {
 protected:
  // The system variables are shared by the tests, so they are emptied first: the sample adjust
  // test, for one, leaves a trace port width behind.
  void SetUp() override {
    TestApp();
    STREAM_SYS_VARS::Values().clear();
    static const APP_HOOKS hooks = {STREAM_SYS_VARS::Get, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    dev = CDevice::GetInstance();
    dev->StartScheduler();
    DrainAll();
    // The device is a single instance. A connection left open by an earlier test would turn the
    // expected refusals into something else, so the test ends here in that case.
    ASSERT_FALSE(dev->IsConnected());
  }
  void TearDown() override {
    App_SetHooks(nullptr);
    DrainAll();
  }
  // Log lines reach the listener only while events are drained, so this waits for the text instead
  // of looking once.
  bool Logged(const std::string& text) {
    return DrainUntil([&] { return HasDebugText(listener, text); }, 120000);
  }
  CDevice* dev = nullptr;
  RecordingListener listener{"D"};
};

// Calls the operations directly instead of through jobs, hence the pause around them. The return
// value alone often does not tell two refusals apart; the reason is in the error message or in the
// log, which is searched afterwards.
TEST_F(StreamsDisconnected, OperationsRefuseWithTheirReasons) {
  U8 buffer[8192] = {};
  // Start and end pairs: with every start left at 0, each range becomes 0 to 4.
  std::vector<U64> ranges(2 * 512);
  for (size_t i = 0; i < ranges.size(); i += 2) ranges[i + 1] = ranges[i] + 4;
  {
    ProbePause pause;
    // 512 ranges are refused for their number and 511 get as far as the connection check. Both
    // return -1; only the two StartHSS texts below show that the limit lies between them.
    EXPECT_EQ(dev->StartHSS(512, ranges.data(), 1000, 0), -1);
    EXPECT_EQ(dev->StartHSS(511, ranges.data(), 1000, 0), -1);
    EXPECT_EQ(dev->ReadHSS(sizeof buffer, buffer), 0);
    EXPECT_EQ(dev->StartPowerTrace(1, 1000, 0, 0), -1);
    EXPECT_EQ(dev->ReadPowerTrace(4, buffer, true), 0);
    EXPECT_EQ(dev->StartKVX(), -1);
    EXPECT_EQ(dev->ReadKVX(0, 16, buffer), -1);
    EXPECT_EQ(dev->WriteKVX(0, 16, buffer), 0);
    // The size is checked before the connection. The buffer holds just 1024 U64 values, so this
    // request must be refused before anything is stored. Its message is compared at once because
    // the next start puts "not connected" in the same place.
    EXPECT_EQ(dev->ReadSimpleInstTrace(200001, reinterpret_cast<U64*>(buffer), nullptr, nullptr), -1);
    EXPECT_STREQ(dev->GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE), "Invalid read size");
    EXPECT_EQ(dev->StartSimpleInstTrace(), -1);
    EXPECT_STREQ(dev->GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE), "not connected");
    // One byte over the limit, then exactly the limit: the first is refused for its size, the
    // second for the missing connection.
    EXPECT_EQ(dev->ReadSWOTrace(0, 4001, buffer), -1);
    EXPECT_EQ(dev->ReadSWOTrace(0, 4000, buffer), -1);
    EXPECT_EQ(dev->StartSWOTrace(64000000, 0, 1), -1);
    EXPECT_STREQ(dev->GetErrorMsg(DEVICE_ERR_SWO), "not connected");
  }
  for (const char* text :
       {"StartHSS: invalid address range input", "StartHSS: not connected", "ReadHSS: not started",
        "StartPowerTrace: not connected", "ReadPowerTrace: not connected", "StartKVX: Not connected",
        "ReadKVX: not enabled", "WriteKVX: Not connected", "ReadSWOTrace: invalid read request size",
        "ReadSWOTrace: not connected."})
    EXPECT_TRUE(Logged(text)) << text;
}

// Read jobs while disconnected fail, each with the code its operation gives.
TEST_F(StreamsDisconnected, ReadJobsFailWithTheirCodes) {
  // A case with bytes of 0 gets a job without a data block. The expected simple trace result is
  // 4294967295, not -1: that code arrives as an unsigned 32-bit value and is not sign-extended.
  struct Case {
    U32 type;
    U64 input1, input2;
    U32 bytes;
    I64 result;
  } cases[] = {
      {JT_READ_HSS, 64, 0, 64, 0},
      {JT_READ_POWER_TRACE, 8, 1, 64, 0},
      {JT_READ_KVX, 0, 64, 64, -1},
      {JT_READ_SWO_TRACE, 0, 64, 64, -1},
      {JT_READ_SIMPLE_TRACE, 8, 0, 64, static_cast<I64>(0xFFFFFFFFu)},
      {JT_MEASURE_CORE_SPEED, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CDevice::GetJobTypeName(c.type));
    DEVICE_JOB job = c.bytes ? MakeJob(c.type, {c.bytes}) : MakeJob(c.type);
    job.input1 = c.input1;
    job.input2 = c.input2;
    U64 id = 0;
    ASSERT_EQ(dev->ScheduleJob(&job, 3, &id), 0);
    // Matched by id, since the listener keeps the completions of the earlier cases too.
    ASSERT_TRUE(DrainUntil([&] {
      return std::any_of(listener.jobs.begin(), listener.jobs.end(),
                         [&](const DEVICE_JOB& j) { return j.id == id; });
    }));
    const auto it = std::find_if(listener.jobs.begin(), listener.jobs.end(),
                                 [&](const DEVICE_JOB& j) { return j.id == id; });
    // The status has to be checked as well as the result: the HSS and power trace reads fail with
    // a result of 0, which alone would look like a read that found no data.
    EXPECT_EQ(it->status, JOB_STATUS_FAILED);
    EXPECT_EQ(it->result, c.result);
  }
}

// Only the delays of the lines in use count. If they are equal, one common value is written: width
// 2 with 5, 5, 9, 9 gives "TD = 5". Otherwise each line is listed, and the two-line form keeps a
// blank at its end, which the exact comparison includes.
TEST_F(StreamsDisconnected, SampleAdjustCommandFollowsThePortWidth) {
  struct Case {
    I64 width;
    I32 delays[4];
    const char* text;
  } cases[] = {
      {2, {2000, 2100, 0, 0}, "TraceSampleAdjust TD0 = 2000 TD1 = 2100 "},
      {4, {2000, 2000, 2000, 2000}, "TraceSampleAdjust TD = 2000"},
      {4, {1, 2, 3, -4}, "TraceSampleAdjust TD0 = 1 TD1 = 2 TD2 = 3 TD3 = -4"},
      {1, {1500, 2100, 7, 7}, "TraceSampleAdjust TD = 1500"},
      {2, {5, 5, 9, 9}, "TraceSampleAdjust TD = 5"},
  };
  for (const Case& c : cases) {
    STREAM_SYS_VARS::Values()[VAR_TRACE_PORT_WIDTH] = c.width;
    EXPECT_STREQ(CDevice::BuildTraceSampleAdjustCmd(c.delays), c.text);
  }
}

// ---- on the simulated board -----------------------------------------------------------------------------

class Streams : public StreamSession {
 protected:
  void SetUp() override {
    // The power test compares a message from the catalogue word for word, so the catalogue is set
    // up before the session starts.
    Msg_InitCatalogue();
    StreamSession::SetUp();
  }
  // Repeats a read job until enough has arrived (the target runs meanwhile).
  bool ReadUntil(const std::function<DEVICE_JOB()>& make, const std::function<bool()>& enough) {
    // The condition is tested before each read, so nothing is read once enough is there. A failed
    // read ends the loop with false; reads that succeed but bring too little are repeated at most
    // 5000 times.
    for (int i = 0; i < 5000 && !enough(); ++i) {
      if (!Do(make())) return false;
    }
    return enough();
  }
};

// The firmware's round n stores traced_work(n) % 100 in its ITM line; the same arithmetic on the host.
U32 TracedWork(U32 seed) {
  // For seed 1, acc goes 1, 82, 96, 859, 887, 7136, so the first line ends in 36%.
  U32 acc = seed;
  for (U32 i = 0; i < 6; ++i) acc = (i & 1) ? ((acc << 3) ^ (i >> 1) ^ 0x5Au) : acc + i * 7u;
  return acc;
}

TEST_F(Streams, SwoCarriesTheFixturesPrintfAndTheCoreClockIsMeasured) {
  ASSERT_NE(dev->GetHWCapabilityFlag(DEVICE_HW_CAP_SWO), 0) << dev->GetErrorMsg(DEVICE_ERR_SWO);
  // Nothing measured yet: a start that leaves the clock to the device cannot choose a speed.
  DEVICE_JOB start = MakeJob(JT_START_SWO_TRACE);
  start.input3 = 1;
  EXPECT_FALSE(Do(start));
  EXPECT_STREQ(dev->GetErrorMsg(DEVICE_ERR_SWO), "SWO trace cannot be started: invalid core frequency");

  ASSERT_TRUE(Do(MakeJob(JT_MEASURE_CORE_SPEED)));
  // One percent of 64 MHz is 640 kHz, so 63.36 to 64.64 MHz passes.
  EXPECT_NEAR(static_cast<double>(rec.coreSpeed), 64e6, 64e6 * 0.01);
  // Room for ten speeds of 4 bytes each, with the count in input2; the result says how many were
  // filled in.
  DEVICE_JOB speeds = MakeJob(JT_SWO_GET_COMPAT_SPEEDS, {10 * 4});
  speeds.input2 = 10;
  DEVICE_JOB done;
  ASSERT_TRUE(Do(speeds, &done));
  EXPECT_EQ(done.result, 10);

  // Instruction trace and SWO exclude each other.
  ASSERT_TRUE(Do(MakeJob(JT_START_SIMPLE_TRACE)));
  // The same start job as before: with the core clock measured it now fails for a different
  // reason, and it succeeds further down once the instruction trace has stopped.
  EXPECT_FALSE(Do(start));
  EXPECT_STREQ(dev->GetErrorMsg(DEVICE_ERR_SWO),
               "SWO trace cannot be used in conjunction with instruction trace");
  ASSERT_TRUE(Do(MakeJob(JT_STOP_SIMPLE_TRACE)));

  ASSERT_TRUE(Do(start));
  ASSERT_TRUE(Continue());
  std::string expected;
  for (U32 n = 1; n <= 5; ++n)
    expected += "ITM line " + std::to_string(n) + " of 5: hello 0xc0ffee " +
                std::to_string(TracedWork(n) % 100) + "%\n";
  // Waits for the length only. The comparison after it also catches wrong or surplus text.
  EXPECT_TRUE(ReadUntil(
      [] {
        DEVICE_JOB read = MakeJob(JT_READ_SWO_TRACE, {4000});
        read.input2 = 4000;
        return read;
      },
      [&] { return rec.swo[0].size() >= expected.size(); }));
  EXPECT_EQ(rec.swo[0], expected);
  ASSERT_TRUE(Halt());
  DEVICE_JOB stop = MakeJob(JT_STOP_SWO_TRACE);
  stop.input1 = 0xFFFFFFFFu;
  EXPECT_TRUE(Do(stop));
  EXPECT_FALSE(dev->IsSWOActive());
}

TEST_F(Streams, KvxEchoesThroughBothDirections) {
  DEVICE_JOB startKvx = MakeJob(JT_START_KVX);
  ASSERT_TRUE(Do(startKvx));
  ASSERT_TRUE(Continue());
  const std::string ping = "ping 42 through the echo task\n";
  DEVICE_JOB write = MakeJob(JT_WRITE_KVX, {static_cast<U32>(ping.size())});
  write.input2 = ping.size();
  memcpy(write.param[0], ping.data(), ping.size());
  // Starting KVX succeeded without the setting, but a write is refused until the variable is set
  // below.
  EXPECT_FALSE(Do(write)) << "KVX is not enabled";
  EXPECT_TRUE(HasDebugText(listener, "WriteKVX: not enabled"));

  SetSysVar(VAR_KVX_ENABLED, 1);
  // The target may not have set up its control block yet: a short write is retried.
  bool written = false;
  // Each attempt builds a new job and copies the whole text into it again; after 200 failures the
  // test gives up.
  for (int i = 0; i < 200 && !written; ++i) {
    write = MakeJob(JT_WRITE_KVX, {static_cast<U32>(ping.size())});
    write.input2 = ping.size();
    memcpy(write.param[0], ping.data(), ping.size());
    written = Do(write);
  }
  ASSERT_TRUE(written);
  EXPECT_TRUE(ReadUntil(
      [] {
        DEVICE_JOB read = MakeJob(JT_READ_KVX, {256});
        read.input1 = 1;
        read.input2 = 256;
        return read;
      },
      [&] { return rec.kvx[1].size() >= ping.size(); }));
  EXPECT_EQ(rec.kvx[1], ping);
  EXPECT_EQ(std::count(rec.failed.begin(), rec.failed.end(), "ReadKVX"), 0);
  ASSERT_TRUE(Halt());
  ASSERT_TRUE(Do(MakeJob(JT_STOP_KVX)));
  EXPECT_FALSE(dev->IsKVXActive());
}

// Search ranges go into the probe command whole: a range that does not fit is left out, not cut.
TEST_F(StreamsDisconnected, KvxSearchRangesAreNeverCutInsideANumber) {
  QUORIX_SETTINGS s = {};
  // Without ranges the command stays empty, so there is no bare command name without arguments.
  std::string command;
  EXPECT_EQ(CDevice::BuildKVXSearchRangesCmd(s, &command), 0);
  EXPECT_EQ(command, "");
  s.NumKVXSearchRanges = 2;
  s.KVXSearchRanges[0] = {0x20000000, 0x10000};
  s.KVXSearchRanges[1] = {0x1FFF0000, 0x400};
  EXPECT_EQ(CDevice::BuildKVXSearchRangesCmd(s, &command), 2);
  EXPECT_EQ(command, "SetKVXSearchRanges 0x20000000 0x10000, 0x1FFF0000 0x400");
  // 50 ranges of 23 characters each do not fit into 1023 characters.
  s.NumKVXSearchRanges = QUORIX_MAX_KVX_SEARCH_RANGES;
  for (U64 i = 0; i < QUORIX_MAX_KVX_SEARCH_RANGES; ++i)
    s.KVXSearchRanges[i] = {0x20000000 + i * 0x01000000, 0x12345678};
  // The command name with its blank takes 19 characters, the first range 21 and each further one
  // 23 with its separator. 43 ranges make 19 + 21 + 42 * 23 = 1006 characters; a 44th would make
  // 1029.
  const int used = CDevice::BuildKVXSearchRangesCmd(s, &command);
  EXPECT_EQ(used, 43);
  EXPECT_LE(command.size(), 1023u);
  EXPECT_EQ(static_cast<int>(std::count(command.begin(), command.end(), ',')) + 1, used);
  // The last range used has index 42, so its address is 0x20000000 + 42 * 0x01000000 = 0x4A000000,
  // and its size is still complete.
  EXPECT_EQ(command.substr(command.size() - 23), ", 0x4A000000 0x12345678");
}

TEST_F(Streams, HssSamplesOfTheCounterRiseAtTheInterval) {
  Command("SimSliceInstructions=1000");
  const U64 counter = stream.at("sample_counter");
  DEVICE_JOB start = MakeJob(JT_START_HSS, {16});
  // One range as start and exclusive end, covering the 4 bytes of the counter; input1 below is the
  // number of such pairs.
  const U64 range[2] = {counter, counter + 4};
  memcpy(start.param[0], range, sizeof range);
  start.input1 = 1;
  start.input2 = 1000;  // microseconds
  ASSERT_TRUE(Do(start));
  ASSERT_TRUE(Continue());
  constexpr size_t SAMPLE = 8;  // time stamp, then the counter
  EXPECT_TRUE(ReadUntil(
      [] {
        DEVICE_JOB read = MakeJob(JT_READ_HSS, {64 * SAMPLE});
        // Here input1 is a number of bytes, 512 for 64 samples, while the power trace read further
        // down takes a number of samples.
        read.input1 = 64 * SAMPLE;
        return read;
      },
      [&] { return rec.hss.size() >= 30 * SAMPLE; }));
  ASSERT_TRUE(Halt());
  ASSERT_TRUE(Do(MakeJob(JT_STOP_HSS)));
  // The loop steps through the bytes by sample size, so a partial sample would make it mix up time
  // stamps and counter values.
  ASSERT_EQ(rec.hss.size() % SAMPLE, 0u);
  // Compares each sample with the one before it, starting at the second. The unsigned difference
  // stays right even if the time stamp wraps around, and the counter must have risen within every
  // interval.
  for (size_t i = SAMPLE; i < rec.hss.size(); i += SAMPLE) {
    U32 t0, t1, v0, v1;
    memcpy(&t0, &rec.hss[i - SAMPLE], 4);
    memcpy(&v0, &rec.hss[i - SAMPLE + 4], 4);
    memcpy(&t1, &rec.hss[i], 4);
    memcpy(&v1, &rec.hss[i + 4], 4);
    EXPECT_NEAR(static_cast<double>(t1 - t0), 1000.0, 1.0) << "sample " << i / SAMPLE;
    EXPECT_GT(v1, v0) << "sample " << i / SAMPLE;
  }
  EXPECT_FALSE(Do(MakeJob(JT_STOP_HSS))) << "not active any more";
}

TEST_F(Streams, PowerSamplesArriveAtTheChosenRate) {
  const auto startJob = [](U32 mask, U32 hz) {
    DEVICE_JOB job = MakeJob(JT_START_POWER_TRACE);
    job.input1 = mask;
    job.input2 = hz;
    return job;
  };
  EXPECT_FALSE(Do(startJob(0x2, 1000)));
  EXPECT_TRUE(listener.HasLog("StartPowerTrace: not all of the selected channels are supported."));
  // An unsupported rate gets the nearest one with the catalogue's message, also when asked again.
  for (int again = 0; again < 2; ++again) {
    // Without this the message of the first round would still be in the log and the second round
    // would pass without logging it again.
    listener.Clear();
    ASSERT_TRUE(Do(startJob(0x1, 4000)));
    EXPECT_EQ(rec.powerSelected, 5000);
    EXPECT_TRUE(
        listener.HasLog("The requested power sampling frequency (4 kHz) is not supported. Selecting 5 kHz"));
    ASSERT_TRUE(Do(MakeJob(JT_STOP_POWER_TRACE)));
  }
  EXPECT_EQ(dev->GetPowerSampleTimeUnit(), 1000000u);

  ASSERT_TRUE(Do(startJob(0x1, 1000)));
  EXPECT_EQ(rec.powerSelected, 1000);
  ASSERT_TRUE(Continue());
  // Drops samples collected so far, so that the exact spacing check below covers this run alone.
  rec.power.clear();
  EXPECT_TRUE(ReadUntil(
      [] {
        DEVICE_JOB read = MakeJob(JT_READ_POWER_TRACE, {64 * 8});
        read.input1 = 64;
        return read;
      },
      [&] { return rec.power.size() >= 20; }));
  ASSERT_TRUE(Halt());
  for (size_t i = 1; i < rec.power.size(); ++i)
    EXPECT_EQ(rec.power[i].Time_us - rec.power[i - 1].Time_us, 1000u) << "sample " << i;
  // What the probe still holds at the stop comes with one last read.
  ASSERT_TRUE(Continue());
  ASSERT_TRUE(DrainUntil(
      [&] {
        // The pause lasts for one query only, which leaves the probe thread free between the
        // checks. The query counts the samples without fetching them.
        ProbePause pause;
        return QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_GET_NUM_ITEMS, nullptr, nullptr) >= 3;
      },
      60000));
  ASSERT_TRUE(Halt());
  // Counted after the halt and before the stop, so that the growth by at least 3 comes from the
  // stop's last read and not from a read job of this test.
  const size_t before = rec.power.size();
  ASSERT_TRUE(Do(MakeJob(JT_STOP_POWER_TRACE)));
  EXPECT_TRUE(DrainUntil([&] { return rec.power.size() >= before + 3; }, 60000));
  EXPECT_FALSE(dev->IsPowerTraceActive());
}

// Fetch and skip counts of several ranges with totals over all of them.
TEST_F(Streams, InstructionStatisticsCoverEveryRange) {
  ASSERT_TRUE(Do(MakeJob(JT_START_SIMPLE_TRACE)));
  ASSERT_TRUE(RunToAddr(stream.at("main")));
  {
    ProbePause pause;
    WP wp = {};
    wp.Address = stream.at("rounds");
    // Halts on the write that sets rounds to 3, so the counts of the two finished rounds no longer
    // change while they are read.
    wp.MatchValue = 3;
    wp.State = BP_STATE_ON;
    wp.AccessType = AT_WRITE_ONLY;
    wp.AccessWidth = AW_WORD;
    ASSERT_EQ(dev->SetWatchpoint(wp), 0);
  }
  ASSERT_TRUE(Continue());
  ASSERT_TRUE(WaitHalt());
  // store_word and load_word: three instructions each, run in rounds 1 and 2 (round 3 halted before them).
  const U64 ranges[4] = {stream.at("store_word"), stream.at("store_word") + 6, stream.at("load_word"),
                         stream.at("load_word") + 6};
  ASSERT_EQ(dev->ReadInstStatsAsync(2, ranges), 0);
  ASSERT_TRUE(DrainUntil(
      [&] {
        return std::any_of(listener.jobs.begin(), listener.jobs.end(),
                           [](const DEVICE_JOB& j) { return j.type == JT_READ_INST_STATS; });
      },
      60000));
  const auto it = std::find_if(listener.jobs.begin(), listener.jobs.end(),
                               [](const DEVICE_JOB& j) { return j.type == JT_READ_INST_STATS; });
  ASSERT_EQ(it->status, JOB_STATUS_DONE);
  // Each range of 6 bytes has 3 entries, one per halfword, which gives 6; each was fetched in 2
  // rounds, which gives 12 fetches and no skips.
  EXPECT_EQ(it->result, 6);
  EXPECT_EQ(it->result2, 12u) << "fetches of both ranges";
  EXPECT_EQ(it->result3, 0u);

  ProbePause pause;
  std::vector<U64> fetch(8), skip(8);
  U64 totalFetch = 0, totalSkip = 0;
  // 8 bytes are 4 entries. The fourth lies behind the three instructions that ran and counts 0;
  // the last four elements of the vectors are not part of the range and keep their initial 0.
  const U64 eight[2] = {stream.at("store_word"), stream.at("store_word") + 8};
  EXPECT_EQ(dev->ReadSimpleTraceInstStats(1, eight, 8, fetch.data(), skip.data(), &totalFetch, &totalSkip),
            4);
  EXPECT_EQ(fetch, (std::vector<U64>{2, 2, 2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(totalFetch, 6u);
  // With room for 5 entries the first range takes 3 and the second would need 6 in all, so it is
  // left out whole and the return value covers the first only.
  EXPECT_EQ(dev->ReadSimpleTraceInstStats(2, ranges, 5, fetch.data(), skip.data(), &totalFetch, &totalSkip),
            3)
      << "the second range does not fit";
  EXPECT_STREQ(dev->GetErrorMsg(DEVICE_ERR_STREAMING_TRACE), "request exceeds output buffer size");

  // A range the probe refuses (an odd start) keeps its entries, marked unread, so that the range after it
  // stays at its offset.
  const U64 U = DEVICE_INST_STAT_UNREAD;
  const U64 three[6] = {stream.at("store_word"), stream.at("store_word") + 6, 0x1001, 0x1005,
                        stream.at("load_word"),  stream.at("load_word") + 6};
  // 3 + 2 + 3 entries fill the buffer of 8 exactly. The return value includes the two unread
  // entries, but the total does not: 6 fetches from each of the other ranges make 12.
  EXPECT_EQ(dev->ReadSimpleTraceInstStats(3, three, 8, fetch.data(), skip.data(), &totalFetch, &totalSkip),
            8);
  EXPECT_EQ(fetch, (std::vector<U64>{2, 2, 2, U, U, 2, 2, 2}));
  EXPECT_EQ(skip, (std::vector<U64>{0, 0, 0, U, U, 0, 0, 0}));
  EXPECT_EQ(totalFetch, 12u) << "the ranges read";
}

}  // namespace
