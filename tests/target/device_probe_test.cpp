// The probe thread against the simulated probe library with a real Qt event loop: connect, write a tiny
// program into RAM, point the PC at it, run, halt, read memory and step, all through jobs whose
// completions come back to the listeners; a failed flash programming completes as failed.
#include <algorithm>
#include <cstring>

#include "device_test_util.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

namespace {

constexpr U64 RamBase = 0x20000000;

bool SysVars(I32 id, I64* value) {
  if (id != VAR_INITIAL_PROGRAM_OP_COMPLETE) return false;
  *value = 1;
  return true;
}

class DeviceProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SessionHookFixture::Install();
    SessionHookFixture::DataManager() = &dataManager;
    SessionHookFixture::PcIndex() = QUORIX_ARM_REG_PC;
    static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    device = CDevice::GetInstance();
    device->StartScheduler();
    DrainAll();
    ProbePause pause;
    QuorixSim_ResetAll();
    QuorixSim_SetTargetFactory(nullptr);
  }
  void TearDown() override {
    DEVICE_JOB job = MakeJob(JT_DISCONNECT);
    device->ScheduleJob(&job, 3);
    device->WaitForJobCompletionOrTO(JT_DISCONNECT, 1, -1);
    DrainAll();
    App_SetHooks(nullptr);
    SessionHookFixture::DataManager() = nullptr;
    SessionHookFixture::PcIndex() = -1;
    ProbePause pause;
    QuorixSim_ResetAll();
  }

  // Schedules, waits for the job and for its completion to reach the listener (or the data cache).
  U64 Run(DEVICE_JOB& job) {
    const U32 type = job.type;
    U64 id = ~0ull;
    EXPECT_EQ(device->ScheduleJob(&job, 3, &id), 0) << Job_GetTypeName(type);
    // the id, or 1 when the job was already done before the wait looked
    const I64 waited = device->WaitForJobCompletionOrTO(type, 1, -1);
    EXPECT_TRUE(waited == static_cast<I64>(id) || waited == 1) << Job_GetTypeName(type) << " " << waited;
    RecordingListener& target = (type == JT_READ_MEM || type == JT_READ_REGS) ? dataManager : listener;
    EXPECT_TRUE(DrainUntil([&] {
      return std::find(target.jobIds.begin(), target.jobIds.end(), id) != target.jobIds.end();
    })) << Job_GetTypeName(type);
    return id;
  }
  void Command(const char* text) {
    DEVICE_JOB job = MakeJob(JT_EXEC_QUORIX_CMD, {static_cast<U32>(strlen(text)), 256});
    memcpy(job.param[0], text, strlen(text));
    Run(job);
    EXPECT_TRUE(listener.Has(std::string("CmdDone ") + text)) << text;
  }
  void WriteMem(U64 address, const std::vector<U8>& bytes) {
    DEVICE_JOB job = MakeJob(JT_WRITE_MEM, {static_cast<U32>(bytes.size())});
    memcpy(job.param[0], bytes.data(), bytes.size());
    job.input1 = address;
    job.input2 = bytes.size();
    job.input4 = static_cast<U8>(-1);  // default access width
    Run(job);
  }
  void HaltAndWait() {
    listener.Clear();
    device->SetUserHaltRequested();
    DEVICE_JOB halt = MakeJob(JT_HALT);
    ASSERT_EQ(device->ScheduleJob(&halt, 3), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); })) << [&] {
      std::string all;
      for (auto& c : listener.calls) all += c + "\n";
      for (auto& l : listener.logs) all += l.first + "\n";
      return all;
    }();
  }

  CDevice* device = nullptr;
  RecordingListener listener{"W"};
  RecordingListener dataManager{"D"};
};

TEST_F(DeviceProbe, ConnectRunHaltReadAndStepThroughJobs) {
  Command("device=CVSIM-M4F");
  Command("SimRealTimePacing=0");
  DEVICE_JOB connect = MakeJob(JT_CONNECT);
  connect.input1 = CM_ATTACH;
  Run(connect);
  ASSERT_TRUE(listener.Has("ConnectDone 1"));
  ASSERT_TRUE(device->IsConnected());
  // the first polls after connecting report the target's actual state as a halt
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); }));
  EXPECT_TRUE(device->IsHaltedFlag());

  // "b ." at the start of RAM, a pattern behind it
  WriteMem(RamBase, {0xFE, 0xE7});
  const std::vector<U8> pattern = {1, 2, 3, 4, 5, 6, 7, 8, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17};
  WriteMem(RamBase + 0x100, pattern);
  EXPECT_EQ(std::count(listener.calls.begin(), listener.calls.end(), "WriteMemDone"), 2);
  EXPECT_TRUE(listener.Has("WriteAccess mem"));

  // PC and xPSR (Thumb bit): a PC write after the initial download also reports a halt at the new PC
  listener.Clear();
  DEVICE_JOB regs = MakeJob(JT_WRITE_REGS, {8, 16});
  const U32 indices[2] = {QUORIX_ARM_REG_PC, QUORIX_ARM_REG_XPSR};
  const U64 values[2] = {RamBase, 0x01000000};
  memcpy(regs.param[0], indices, sizeof indices);
  memcpy(regs.param[1], values, sizeof values);
  regs.input1 = 2;
  Run(regs);
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"WriteAccess regs", "WriteRegsDone", "HaltDone 10"}));
  EXPECT_EQ(listener.lastPc, RamBase);
  EXPECT_EQ(device->GetCachedPC(), RamBase);

  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  Run(go);
  EXPECT_TRUE(listener.Has("ResumeDone"));
  QThread::msleep(50);
  EXPECT_FALSE(device->IsHaltedFlag());

  HaltAndWait();
  EXPECT_GE(listener.lastPc, RamBase);
  EXPECT_LE(listener.lastPc, RamBase + 2);
  EXPECT_EQ(device->GetCachedPC(), listener.lastPc);

  DEVICE_JOB read = MakeJob(JT_READ_MEM, {16, 16});
  read.input1 = RamBase + 0x100;
  read.input2 = 16;
  Run(read);
  ASSERT_TRUE(dataManager.Has("ReadMemDone"));
  EXPECT_EQ(dataManager.lastRead, pattern);
  EXPECT_EQ(dataManager.lastAddr, RamBase + 0x100);
  EXPECT_FALSE(listener.Has("ReadMemDone"));

  listener.Clear();
  DEVICE_JOB step = MakeJob(JT_STEP_INST);
  Run(step);
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"StepInstDone", "Stepped"}));

  // a halt on a halted target completes at once, without running
  DEVICE_JOB halt = {};
  halt.type = JT_HALT;
  EXPECT_EQ(device->CancelStaleJobs(&halt), 1);

  listener.Clear();
  DEVICE_JOB disconnect = MakeJob(JT_DISCONNECT);
  Run(disconnect);
  EXPECT_TRUE(listener.Has("DisconnectDone"));
  EXPECT_FALSE(device->IsConnected());
}

TEST_F(DeviceProbe, FailedFlashProgrammingCompletesAsFailed) {
  Command("device=CVSIM-M4F");
  Command("SimRealTimePacing=0");
  DEVICE_JOB connect = MakeJob(JT_CONNECT);
  connect.input1 = CM_ATTACH;
  Run(connect);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); }));
  {
    ProbePause pause;  // the GUI drives the library itself only under the device API lock
    ASSERT_EQ(device->BeginDownload(), 0);
  }
  WriteMem(0x100, {0x11, 0x22, 0x33, 0x44});
  Command("SimFailEndDownload=-5");
  listener.Clear();
  DEVICE_JOB end = MakeJob(JT_END_DOWNLOAD, {6});
  memcpy(end.param[0], "fw.elf", 6);
  Run(end);
  // Programming reports its progress before the failure.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"ProgressMsg Writing Memory...", "StartProgress 0,0",
                                                      "EndProgress", "EndDownloadFailed -5"}));
  ASSERT_EQ(listener.jobs.size(), 1u);
  EXPECT_EQ(listener.jobs[0].status, JOB_STATUS_FAILED);
  EXPECT_EQ(listener.jobs[0].result, -5);
}

TEST_F(DeviceProbe, ConnectFailsWithoutADevice) {
  DEVICE_JOB connect = MakeJob(JT_CONNECT);
  connect.input1 = CM_ATTACH;
  Run(connect);
  EXPECT_TRUE(listener.Has("ConnectFailed 1"));
  EXPECT_FALSE(device->IsConnected());
}

}  // namespace
