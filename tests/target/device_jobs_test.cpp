// The job record, the job-type table, scheduling and its refusal rules, priority order, cancellation and the
// synchronous wait.
#include <QTimer>
#include <algorithm>

#include "device_test_util.h"

namespace {

class DeviceJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SessionHookFixture::Install();
    device = CDevice::GetInstance();
    device->StartScheduler();
    DrainAll();
    SessionHookFixture::DataManager() = &dataManager;
  }
  void TearDown() override {
    DrainAll();
    SessionHookFixture::DataManager() = nullptr;
  }
  // Schedules a job without buffers; returns its id.
  U64 Schedule(U32 type, U32 prio, U32 flags = 0) {
    DEVICE_JOB job =
        MakeJob(type, Job_NeedsParam(type) ? std::initializer_list<U32>{16} : std::initializer_list<U32>{});
    job.flags = flags;
    U64 id = ~0ull;
    EXPECT_EQ(device->ScheduleJob(&job, prio, &id), 0) << Job_GetTypeName(type);
    return id;
  }

  CDevice* device = nullptr;
  RecordingListener listener{"L"};
  RecordingListener dataManager{"DM"};
};

TEST(DeviceJobTable, ColumnsOfTheJobTypeTable) {
  struct Row {
    U32 type;
    const char* name;
    U32 ring;
    int timeout;
    bool p0;
  };
  const Row rows[] = {
      {JT_CONNECT, "JT_CONNECT", 0, 120000, false},
      {JT_DISCONNECT, "JT_DISCONNECT", 0, 5000, false},
      {JT_RESET, "JT_RESET", 0, 60000, false},
      {JT_AFTER_RESET, "Unknown", 1, 5000, false},
      {JT_HALT, "JT_HALT", 0, 5000, false},
      {JT_STEP_ANY, "Unknown", 1, 5000, false},
      {JT_EXEC_QUORIX_CMD, "JT_EXEC_QUORIX_CMD", 0, 60000, true},
      {JT_READ_REGS, "JT_READ_REGS", 1, 10000, true},
      {JT_WRITE_REGS, "JT_WRITE_REGS", 0, 10000, true},
      {JT_READ_SYS_REG, "JT_READ_SYS_REG", 1, 5000, true},
      {JT_END_DOWNLOAD, "JT_END_DOWNLOAD", 0, 120000, false},
      {JT_READ_MEM, "JT_READ_MEM", 1, 10000, false},
      {JT_WRITE_MEM, "JT_WRITE_MEM", 0, 120000, true},
      {JT_WRITE_MEM_MULTIPLE, "JT_WRITE_MEM_MULTIPLE", 0, 120000, true},
      {JT_ERASE_CHIP, "JT_ERASE_CHIP", 0, 120000, false},
      {JT_READ_SIMPLE_TRACE, "JT_READ_SIMPLE_TRACE", 1, 5000, true},
      {JT_START_SWO_TRACE, "JT_START_SWO_TRACE", 0, 10000, false},
      {JT_STOP_KVX, "JT_STOP_KVX", 0, 10000, false},
      {JT_FLUSH_KVX, "JT_FLUSH_KVX", 1, 10000, false},
      {JT_WRITE_KVX, "JT_WRITE_KVX", 1, 5000, false},
      {JT_START_HSS, "JT_START_HSS", 0, 10000, false},
      {JT_READ_POWER_TRACE, "JT_READ_POWER_TRACE", 1, 5000, false},
      {JT_START_POWER_TRACE, "JT_START_POWER_TRACE", 0, 10000, false},
      {JT_CONFIGURE, "JT_CONFIGURE", 0, 60000, true},
      {JT_GET_DEVICE_INFO, "JT_GET_DEVICE_INFO", 1, 5000, true},
      {JT_MEASURE_CORE_SPEED, "JT_MEASURE_CORE_SPEED", 2, 5000, false},
      {JT_SET_EXEC_STATE, "JT_SET_EXEC_STATE", 0, 5000, false},
      {0, "Unknown", 1, 5000, false},
      {JT_ANY, "Unknown", 1, 5000, false},
      {JT_LAST, "Unknown", 1, 5000, false},
      {1000, "Unknown", 1, 5000, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_STREQ(CDevice::GetJobTypeName(r.type), r.name);
    EXPECT_EQ(CDevice::GetJobPrioClass(r.type), r.ring);
    EXPECT_EQ(CDevice::GetJobTimeout(r.type), r.timeout);
    EXPECT_EQ(CDevice::JobNeedsParam(r.type), r.p0);
  }
}

TEST_F(DeviceJobs, AllocJobParamLimits) {
  DEVICE_JOB job = {};
  job.type = JT_READ_MEM;
  ASSERT_EQ(CDevice::AllocJobParam(&job, 0, JOB_PARAM_MAX_LENGTH), 0);
  EXPECT_EQ(job.paramSize[0], JOB_PARAM_MAX_LENGTH + 1);
  EXPECT_EQ(CDevice::AllocJobParam(&job, 0, 10), -1);  // already allocated
  EXPECT_EQ(CDevice::AllocJobParam(&job, 1, JOB_PARAM_MAX_LENGTH + 1), -1);
  EXPECT_EQ(CDevice::AllocJobParam(&job, 1, 0), -1);
  EXPECT_EQ(CDevice::AllocJobParam(&job, 4, 8), -1);
  ASSERT_EQ(CDevice::AllocJobParam(&job, 3, 5), 0);
  EXPECT_EQ(job.paramSize[3], 6u);
  EXPECT_EQ(job.param[3][5], 0);  // room for a terminator
  DEVICE_JOB noType = {};
  EXPECT_EQ(CDevice::AllocJobParam(&noType, 0, 8), -1);
  noType.type = JT_LAST;
  EXPECT_EQ(CDevice::AllocJobParam(nullptr, 0, 8), -1);
  EXPECT_EQ(CDevice::AllocJobParam(&noType, 0, 8), -1);
  Job_FreeParams(&job);
  EXPECT_TRUE(ParamsFreed(job));
  DrainAll();
  EXPECT_TRUE(listener.HasLog("Job JT_READ_MEM has unallocated parameter."));
  EXPECT_TRUE(listener.HasLog("Size limit exceeded for dynamic parameter of job JT_READ_MEM."));
}

TEST_F(DeviceJobs, EveryRefusalGivesMinusOneALogLineAndFreesAllBuffers) {
  EXPECT_EQ(device->ScheduleJob(nullptr, 0), -1);

  DEVICE_JOB unknown = MakeJob(JT_READ_REGS, {4, 4, 4, 4});
  unknown.type = 0;
  EXPECT_EQ(device->ScheduleJob(&unknown, 0), -1);
  EXPECT_TRUE(ParamsFreed(unknown));

  DEVICE_JOB tooHigh = MakeJob(JT_READ_REGS, {4, 4});
  tooHigh.type = JT_LAST;
  EXPECT_EQ(device->ScheduleJob(&tooHigh, 0), -1);
  EXPECT_TRUE(ParamsFreed(tooHigh));

  DEVICE_JOB missing = MakeJob(JT_READ_REGS, {0, 8, 8, 8});  // buffers 1 to 3 but not 0
  EXPECT_EQ(device->ScheduleJob(&missing, 3), -1);
  EXPECT_TRUE(ParamsFreed(missing));

  DEVICE_JOB badPrio = MakeJob(JT_READ_MEM, {8});
  EXPECT_EQ(device->ScheduleJob(&badPrio, 4), -1);
  EXPECT_TRUE(ParamsFreed(badPrio));

  DEVICE_JOB writeKvx = MakeJob(JT_WRITE_KVX);  // buffer 0 not required
  EXPECT_EQ(device->ScheduleJob(&writeKvx, 3), 0);

  {
    ProbePause pause;
    // one queued simple-trace read; five of each streaming read
    DEVICE_JOB first = MakeJob(JT_READ_SIMPLE_TRACE, {8, 8});
    EXPECT_EQ(device->ScheduleJob(&first, 3), 0);
    DEVICE_JOB second = MakeJob(JT_READ_SIMPLE_TRACE, {8, 8, 8, 8});
    EXPECT_EQ(device->ScheduleJob(&second, 3), -1);
    EXPECT_TRUE(ParamsFreed(second));
    for (U32 type : {JT_READ_INST_STATS, JT_READ_SWO_TRACE, JT_READ_KVX, JT_READ_HSS, JT_READ_POWER_TRACE}) {
      SCOPED_TRACE(Job_GetTypeName(type));
      for (int i = 0; i < 5; ++i) {
        DEVICE_JOB job = MakeJob(type, {8});
        EXPECT_EQ(device->ScheduleJob(&job, 3), 0);
      }
      EXPECT_TRUE(device->IsMaxJobCountReached(type, 5));
      DEVICE_JOB sixth = MakeJob(type, {8, 8, 8, 8});
      EXPECT_EQ(device->ScheduleJob(&sixth, 3), -1);
      EXPECT_TRUE(ParamsFreed(sixth));
    }
  }
  DrainAll();
  EXPECT_TRUE(listener.HasLog("Job 0 not scheduled. Unknown job type."));
  EXPECT_TRUE(listener.HasLog("Job 66 not scheduled. Unknown job type."));
  EXPECT_TRUE(listener.HasLog("Job JT_READ_REGS not scheduled. Invalid dynamic parameter."));
  EXPECT_TRUE(listener.HasLog("Job JT_READ_MEM not scheduled. Invalid priority 4."));
  EXPECT_TRUE(
      listener.HasLog("Job JT_READ_SIMPLE_TRACE not scheduled. The maximum amount of jobs of this type is "
                      "already scheduled. Prio=1"));
  EXPECT_TRUE(listener.HasLog(
      "Job JT_READ_KVX not scheduled. The maximum amount of jobs of this type is already scheduled. Prio=1"));
  EXPECT_TRUE(listener.HasLog("Scheduling Job JT_READ_KVX failed. Prio: 1, WritePos="));
  EXPECT_TRUE(listener.HasLog("MaxJobCnt=5, Capacity: 10000"));
  EXPECT_TRUE(listener.HasLog("Prio 4, Wp: 0, Rp: 0"));
  for (const auto& l : listener.logs) {
    if (l.first.find("not scheduled") != std::string::npos) {
      EXPECT_EQ(l.second, 0x101Au) << l.first;
    }
  }
}

TEST_F(DeviceJobs, FullRingIsNotMistakenForAnEmptyOne) {
  {
    ProbePause pause;
    for (U32 i = 0; i < DEVICE_JOB_RING_SIZE; ++i) {
      DEVICE_JOB job = MakeJob(JT_RESET_EXEC_STATE);
      ASSERT_EQ(device->ScheduleJob(&job, 0), 0) << i;
    }
    // all 10,000 are still seen as queued
    EXPECT_TRUE(device->IsMaxJobCountReached(JT_RESET_EXEC_STATE, DEVICE_JOB_RING_SIZE));
    EXPECT_GE(device->FindQueuedJob(JT_RESET_EXEC_STATE, 0, DEVICE_JOB_RING_SIZE - 1), 0);
    EXPECT_EQ(device->FindQueuedJob(JT_RESET_EXEC_STATE, 0, DEVICE_JOB_RING_SIZE), -1);
    EXPECT_EQ(device->WaitForJobCompletionOrTO(JT_ANY, 0, 0), 1);
    DEVICE_JOB extra = MakeJob(JT_RESET_EXEC_STATE, {8, 8, 8, 8});
    EXPECT_EQ(device->ScheduleJob(&extra, 0), -1);
    EXPECT_TRUE(ParamsFreed(extra));
  }
  ASSERT_TRUE(DrainUntil([&] { return listener.calls.size() >= DEVICE_JOB_RING_SIZE; }, 60000));
  DrainAll();
  EXPECT_EQ(std::count(listener.calls.begin(), listener.calls.end(), "ResetExecStateDone"),
            static_cast<long>(DEVICE_JOB_RING_SIZE));
  EXPECT_TRUE(listener.HasLog("Job JT_RESET_EXEC_STATE not scheduled. Queue is full. Prio=0"));

  // Completions the GUI has not dispatched keep their slots: the ring stays full until they are freed.
  listener.Clear();
  for (U32 i = 0; i < DEVICE_JOB_RING_SIZE; ++i) {
    DEVICE_JOB job = MakeJob(JT_RESET_EXEC_STATE);
    ASSERT_EQ(device->ScheduleJob(&job, 0), 0) << i;
  }
  // Without GUI events: the completions must stay undispatched.
  ASSERT_EQ(Wait_Until(
                [&] {
                  return device->FindQueuedJob(JT_ANY, 4, 0) < 0 && !device->GetCurrentJob(nullptr, nullptr)
                             ? 1
                             : 0;
                },
                60000, false),
            WAIT_DONE);
  DEVICE_JOB blocked = MakeJob(JT_RESET_EXEC_STATE);
  EXPECT_EQ(device->ScheduleJob(&blocked, 0), -1);
  DrainAll();
  DEVICE_JOB again = MakeJob(JT_RESET_EXEC_STATE);
  EXPECT_EQ(device->ScheduleJob(&again, 0), 0);
}

TEST_F(DeviceJobs, HighestRingRunsFirstAndAutomaticChoiceByType) {
  std::vector<U64> expected;
  U64 ring0a, ring0b, ring1a, ring1b, ring2a, autoMeasure, autoRead, autoContinue;
  {
    ProbePause pause;
    ring0a = Schedule(JT_RESET_EXEC_STATE, 0);
    ring1a = Schedule(JT_RESET_EXEC_STATE, 1);
    ring0b = Schedule(JT_RESET_EXEC_STATE, 0);
    ring2a = Schedule(JT_RESET_EXEC_STATE, 2);
    autoMeasure = Schedule(JT_MEASURE_CORE_SPEED, 3);
    DEVICE_JOB read = MakeJob(JT_READ_MEM, {4, 4});
    read.input2 = 4;
    ASSERT_EQ(device->ScheduleJob(&read, 3, &autoRead), 0);
    ring1b = Schedule(JT_RESET_EXEC_STATE, 1);
    autoContinue = Schedule(JT_CONTINUE, 3);
  }
  ASSERT_TRUE(DrainUntil([&] { return listener.jobIds.size() + dataManager.jobIds.size() >= 7; }));
  DrainAll();
  // ids are consecutive in the order of successful scheduling
  EXPECT_EQ(ring1a, ring0a + 1);
  EXPECT_EQ(autoContinue, ring0a + 7);
  // the read went to the data cache only
  EXPECT_EQ(std::count(dataManager.jobIds.begin(), dataManager.jobIds.end(), autoRead), 1);
  for (const DEVICE_JOB& j : dataManager.jobs) {
    if (j.id == autoRead) {
      EXPECT_EQ(j.prio, 1u);
    }
  }
  EXPECT_EQ(listener.jobIds,
            (std::vector<U64>{ring2a, autoMeasure, ring1a, ring1b, ring0a, ring0b, autoContinue}));
  EXPECT_EQ(listener.jobs[1].prio, 2u);
  EXPECT_EQ(listener.jobs[6].prio, 0u);
  EXPECT_TRUE(dataManager.Has("ReadMemFailed"));  // not connected
  EXPECT_FALSE(listener.Has("ReadMemFailed"));
}

// Reads that never run out (a window that asks again before its last answer came) do not keep a halt
// waiting behind them: ring 0 gets its turn after a bounded number of jobs of the higher rings.
TEST_F(DeviceJobs, AHaltIsNotStarvedByReadsThatKeepComing) {
  constexpr int kReads = 40;
  U64 halt = 0;
  {
    ProbePause pause;
    // A job of the halt's ring; a halt itself reports nothing while no target is connected.
    halt = Schedule(JT_RESET_EXEC_STATE, 0);
    for (int i = 0; i < kReads; ++i) Schedule(JT_RESET_EXEC_STATE, 1, JOB_FLAG_NOT_CANCELLABLE);
  }
  ASSERT_TRUE(DrainUntil([&] { return listener.jobIds.size() >= kReads + 1; }));
  DrainAll();
  const auto at = std::find(listener.jobIds.begin(), listener.jobIds.end(), halt);
  ASSERT_NE(at, listener.jobIds.end());
  EXPECT_LE(at - listener.jobIds.begin(), static_cast<std::ptrdiff_t>(CDevice::kRingPassOverLimit));
}

// A window asks for the statistics again and again while the core runs: the requests beyond the queued
// ones are refused before their buffers (the whole program's positions) are made, and without warnings
// that filled the log and the console at every tick.
TEST_F(DeviceJobs, StatisticsRequestsBeyondTheQueuedOnesAreRefusedQuietly) {
  const U64 range[2] = {0x1000, 0x1000 + 2 * 4096};
  {
    ProbePause pause;
    for (int i = 0; i < Job_GetMaxQueued(JT_READ_INST_STATS); ++i)
      EXPECT_EQ(device->ReadInstStatsAsync(1, range), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(device->ReadInstStatsAsync(1, range), -1);
  }
  ASSERT_TRUE(DrainUntil([&] {
    return std::count_if(listener.jobs.begin(), listener.jobs.end(), [](const DEVICE_JOB& j) {
             return j.type == JT_READ_INST_STATS;
           }) >= Job_GetMaxQueued(JT_READ_INST_STATS);
  }));
  DrainAll();
  EXPECT_FALSE(listener.HasLog("Job JT_READ_INST_STATS not scheduled"));
}

TEST_F(DeviceJobs, RunControlCancelsCancellableJobsOfRingsOneAndTwo) {
  for (U32 type : {JT_RESET, JT_HALT, JT_CONTINUE, JT_STEP_INST, JT_STEP_INTO, JT_STEP_OVER, JT_STEP_OUT}) {
    SCOPED_TRACE(Job_GetTypeName(type));
    listener.Clear();
    U64 cancelled1, kept, cancelled2, ring0;
    {
      ProbePause pause;
      cancelled1 = Schedule(JT_RESET_EXEC_STATE, 1);
      kept = Schedule(JT_RESET_EXEC_STATE, 1, JOB_FLAG_NOT_CANCELLABLE);
      cancelled2 = Schedule(JT_RESET_EXEC_STATE, 2);
      ring0 = Schedule(JT_RESET_EXEC_STATE, 0);
      DEVICE_JOB runControl = {};
      runControl.type = type;
      EXPECT_EQ(device->CancelStaleJobs(&runControl), 0);
    }
    ASSERT_TRUE(DrainUntil([&] { return listener.jobIds.size() >= 2; }));
    DrainAll();
    EXPECT_EQ(listener.jobIds, (std::vector<U64>{kept, ring0}));
    (void)cancelled1;
    (void)cancelled2;
    EXPECT_EQ(device->FindQueuedJob(JT_ANY, 4, 0), -1);  // the cancelled slots were freed
  }
  EXPECT_EQ(device->CancelStaleJobs(nullptr), -1);

  // starting a stream cancels only the queued reads of that stream
  for (auto pair :
       {std::pair<U32, U32>{JT_START_HSS, JT_READ_HSS}, {JT_START_POWER_TRACE, JT_READ_POWER_TRACE}}) {
    listener.Clear();
    U64 other;
    {
      ProbePause pause;
      Schedule(pair.second, 3);
      other = Schedule(JT_RESET_EXEC_STATE, 1);
      DEVICE_JOB start = {};
      start.type = pair.first;
      EXPECT_EQ(device->CancelStaleJobs(&start), 0);
    }
    ASSERT_TRUE(DrainUntil([&] { return !listener.jobIds.empty(); }));
    DrainAll();
    EXPECT_EQ(listener.jobIds, std::vector<U64>{other});
  }
}

TEST_F(DeviceJobs, WaitForJobCompletion) {
  EXPECT_EQ(device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, 1, -1), 1);  // nothing queued or current

  U64 id;
  {
    ProbePause pause;
    id = Schedule(JT_RESET_EXEC_STATE, 0);
    EXPECT_EQ(device->WaitForJobCompletionOrTO(JT_ANY, 0, -1), 1);
    EXPECT_EQ(device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, 1, 50), -1);
    // the type's default time limit
    const U64 start = Device_Milliseconds();
    EXPECT_EQ(device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, 1, -1), -1);
    EXPECT_GE(Device_Milliseconds() - start, static_cast<U64>(Job_GetTimeout(JT_RESET_EXEC_STATE)));
  }
  {
    // Once the probe thread runs again it may finish the job before the wait starts ("nothing queued").
    const I64 waited = device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, 1, -1);
    EXPECT_TRUE(waited == static_cast<I64>(id) || waited == 1) << waited;
  }
  DrainAll();
  EXPECT_TRUE(listener.HasLog("Timeout while waiting for Job JT_RESET_EXEC_STATE"));

  // quitting ends the wait, before its time limit (which would have been logged)
  listener.Clear();
  {
    ProbePause pause;
    id = Schedule(JT_RESET_EXEC_STATE, 0);
    QTimer::singleShot(50, [this] { device->RequestStop(); });
    EXPECT_EQ(device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, 1, 60000), -1);
  }
  DrainAll();
  EXPECT_FALSE(listener.HasLog("Timeout while waiting for Job JT_RESET_EXEC_STATE"));
  device->TerminateScheduler();
  EXPECT_FALSE(device->isRunning());
  // the job queued before quitting was cancelled; a new one waits for a thread that no longer runs
  EXPECT_EQ(device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, 1, 60000), 1);
  id = Schedule(JT_RESET_EXEC_STATE, 0);
  EXPECT_EQ(device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, 1, 60000), -1);
  device->StartScheduler();
  const I64 waited = device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, 1, -1);
  EXPECT_TRUE(waited == static_cast<I64>(id) || waited == 1) << waited;  // it may finish before the wait
}

}  // namespace

// Halt, run-to and asynchronous step jobs post no completion of their own (the halt reports them): once run,
// they are no longer the probe thread's current job, so a wait for them ends at once.
TEST_F(DeviceJobs, HaltAndRunToJobsStopBeingCurrentOnceRun) {
  for (U32 type : {JT_HALT, JT_RUN_TO}) {
    SCOPED_TRACE(Job_GetTypeName(type));
    DEVICE_JOB job = MakeJob(type);
    ASSERT_EQ(device->ScheduleJob(&job, 0), 0);
    EXPECT_EQ(Wait_Until(
                  [&] {
                    return device->FindQueuedJob(JT_ANY, 4, 0) < 0 && !device->GetCurrentJob(nullptr, nullptr)
                               ? 1
                               : 0;
                  },
                  20000, true),
              WAIT_DONE);
  }
}
