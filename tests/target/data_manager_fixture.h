// A session on the simulated Cortex-M4 board with the Arm core support plug-in and the program's hooks for
// the device data manager, shared by the data manager's and the instruction cache's tests.
#pragma once

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "core/core_plugin_host.h"
#include "core/data_cache_hooks.h"
#include "device_test_util.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "target/device_data_manager.h"

namespace dmtest {

// Puts the simulated board, the core plug-in and the hooks into a known halted state before a
// test, and takes them down again afterwards. A test hands a listener to the data manager, which
// queues jobs for the probe thread. Draining the events then delivers the completions, and the
// listener records the answers for comparison. Direct probe access and looks at the job queue
// happen under a ProbePause, which must end before anything waits for a job.
inline constexpr U64 RamBase = 0x20000000;
// The end is exclusive, 0x20040000, so a 16-byte read from RamEnd - 8 has 8 mapped bytes followed
// by 8 unmapped ones.
inline constexpr U64 RamEnd = RamBase + 256 * 1024;
inline constexpr U64 Unmapped = 0x30000000;

// The system variables a session reads: the initial program operation and the start-up are complete.
inline I64& StartupComplete() {
  // Handed out by reference, so a test can change what SysVars reports; the value lasts for the
  // whole process and carries over to later tests.
  static I64 v = 1;
  return v;
}

inline bool SysVars(I32 id, I64* value) {
  if (id == VAR_INITIAL_PROGRAM_OP_COMPLETE) {
    *value = 1;
    return true;
  }
  if (id == VAR_STARTUP_COMPLETE) {
    *value = StartupComplete();
    return true;
  }
  return false;
}

// A window that reads through the data manager and keeps what it was told.
class Requester : public CDeviceEventListener {
 public:
  struct MemAnswer {
    U64 address;
    std::vector<U8> data;
    std::vector<U8> statuses;
  };
  std::vector<MemAnswer> mem;
  // Each entry pairs the register indices with their values; the entry at the same position in
  // regStatuses holds the statuses.
  std::vector<std::pair<std::vector<U32>, std::vector<U64>>> regs;
  std::vector<std::vector<U8>> regStatuses;
  std::vector<U64> symValues;
  int symFailed = 0;

  void OnDeviceReadMemDone(U64 a, U32 n, const char*, U8* data, U8* st) override {
    // The bytes are copied, so the record does not depend on the callback's buffers after it
    // returns.
    mem.push_back({a, std::vector<U8>(data, data + n), std::vector<U8>(st, st + n)});
  }
  void OnDeviceReadRegsDone(U32 n, U32* idx, U64* values, U8* st) override {
    regs.emplace_back(std::vector<U32>(idx, idx + n), std::vector<U64>(values, values + n));
    regStatuses.emplace_back(st, st + n);
  }
  void OnDeviceReadSymDataDone(const ELF_SYM_LOC&, U32 length, const char*, U8* value) override {
    U64 v = 0;
    // At most 8 bytes are taken, and v starts at zero, so shorter values are zero-extended: on a
    // little-endian host the bytes 34 12 FE CA give 0xCAFE1234.
    memcpy(&v, value, std::min<U32>(length, 8));
    symValues.push_back(v);
  }
  void OnDeviceReadSymDataFailed(const ELF_SYM_LOC&, U32, const char*) override { ++symFailed; }
};

// Connected to the simulated board and halted, with the program's hooks for the data manager.
class DataManager : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef CORE_ARM_PLUGIN
    GTEST_SKIP() << "Arm plug-in not built";
#else
    // A skip returns from here with device still null, which tells TearDown that there is nothing
    // to undo.
    if (!QFileInfo::exists(QStringLiteral(CORE_ARM_PLUGIN))) GTEST_SKIP() << "Arm plug-in not built";
    TestApp();
    dm = CDeviceDataManager::GetInstance();
    // Static, because only its address is passed on: the table has to outlive this function.
    static const DEVICE_SESSION_HOOKS hooks = [] {
      DEVICE_SESSION_HOOKS h = {};
      Core::FillDeviceHooks(&h);
      h.GetDataManagerListener = [] {
        return static_cast<CDeviceEventListener*>(CDeviceDataManager::GetInstance());
      };
      // Lets a listener that goes away take its pending requests with it, so no later completion
      // is delivered to a destroyed Requester.
      h.RemoveListenerRequests = [](CDeviceEventListener* l) {
        CDeviceDataManager::GetInstance()->DropRequestsOf(l);
      };
      return h;
    }();
    Device_SetSessionHooks(&hooks);
    static const DATA_MANAGER_CACHE_HOOKS cacheHooks = [] {
      DATA_MANAGER_CACHE_HOOKS h = {};
      Core::FillDataManagerHooks(&h);
      return h;
    }();
    DataManager_SetCacheHooks(&cacheHooks);
    static const APP_HOOKS appHooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&appHooks);
    CORE_PLUGIN_CONFIG config;
    memset(&config, 0, sizeof config);
    config.CoreId = 0x0E000001;
    // Copying one byte less than the array holds keeps the zero written by memset as the
    // terminator, even for a path that fills it.
    strncpy(config.acPluginPath, CORE_ARM_PLUGIN, sizeof config.acPluginPath - 1);
    ASSERT_EQ(CorePlugin_Init(&config), 0);
    device = CDevice::GetInstance();
    device->StartScheduler();
    DrainAll();
    {
      // The block ends the pause before the commands below, since their jobs need the probe thread
      // to run.
      ProbePause pause;
      QuorixSim_ResetAll();
      QuorixSim_SetTargetFactory(nullptr);
    }
    Command("device=CVSIM-M4F");
    Command("SimRealTimePacing=0");
    DEVICE_JOB connect = MakeJob(JT_CONNECT);
    connect.input1 = CM_ATTACH;
    Run(connect);
    ASSERT_TRUE(device->IsConnected());
    ASSERT_TRUE(DrainUntil([&] { return device->IsHaltedFlag(); }));
    DrainAll();
    // Requests and cached data left from connecting would distort the pending and probe read
    // counts, so each test starts with neither.
    dm->ClearPendingRequests();
    dm->InvalidateAll();
#endif
  }
  void TearDown() override {
    if (!device) return;
    DEVICE_JOB job = MakeJob(JT_DISCONNECT);
    // The disconnect must finish and its events be drained while the plug-in and hooks are still
    // in place; they are removed last.
    device->ScheduleJob(&job, 3);
    device->WaitForJobCompletionOrTO(JT_DISCONNECT, 1, -1);
    DrainAll();
    dm->ClearPendingRequests();
    {
      ProbePause pause;
      QuorixSim_ResetAll();
    }
    CorePlugin_Deinit();
    DataManager_SetCacheHooks(nullptr);
    Device_SetSessionHooks(nullptr);
    App_SetHooks(nullptr);
  }
  void Run(DEVICE_JOB& job) {
    const U32 type = job.type;
    // A failed assertion leaves only this function; the calling test carries on unless it checks
    // for the failure.
    ASSERT_EQ(device->ScheduleJob(&job, 3), 0);
    device->WaitForJobCompletionOrTO(type, 1, -1);
    DrainAll();
  }
  void Command(const char* text) {
    DEVICE_JOB job = MakeJob(JT_EXEC_QUORIX_CMD, {static_cast<U32>(strlen(text)), 256});
    memcpy(job.param[0], text, strlen(text));
    Run(job);
  }
  std::vector<U8> Raw(U64 address, U32 size) {
    std::vector<U8> bytes(size);
    ProbePause pause;
    // Reads at the probe, not through the data manager, to give an independent reference.
    // ASSERT_EQ cannot be used in a function that returns a value.
    EXPECT_EQ(QUORIX_ReadMemEx_64(address, size, bytes.data(), 0), static_cast<int>(size));
    return bytes;
  }
  void Fill(U64 address, U32 size, U8 seed) {
    std::vector<U8> bytes(size);
    // The sum wraps at 256: seed 0x11 gives 0x11, 0x1E, 0x2B and so on. As 13 is odd, the pattern
    // repeats only after 256 bytes.
    for (U32 i = 0; i < size; ++i) bytes[i] = static_cast<U8>(seed + i * 13);
    ProbePause pause;
    ASSERT_EQ(QUORIX_WriteMemEx_64(address, size, bytes.data(), 0), static_cast<int>(size));
  }
  // The probe's memory reads while fn runs and its jobs and their completions are handled.
  uint64_t ProbeReadsOf(const std::function<void()>& fn) {
    // Work queued earlier must finish before the first count is taken, or its reads would be
    // charged to fn.
    DrainAll();
    const uint64_t before = QuorixSim_GetMemReadCount();
    fn();
    DrainAll();
    return QuorixSim_GetMemReadCount() - before;
  }
  // {address, size} of the memory read jobs queued (the probe thread paused by the caller).
  std::vector<std::pair<U64, U64>> QueuedReads() {
    std::vector<std::pair<U64, U64>> out;
    const U32 ring = Job_GetPrioClass(JT_READ_MEM);
    for (int skip = 0;; ++skip) {
      // Raising skip by one each time steps past the matches already listed, until a negative
      // index reports that none is left.
      const int index = device->FindQueuedJob(JT_READ_MEM, ring, skip);
      if (index < 0) break;
      const DEVICE_JOB* job = device->GetJobSlot(ring, static_cast<U32>(index));
      out.emplace_back(job->input1, job->input2);
    }
    return out;
  }
  I32 CacheStatus(U64 address, U32 size) {
    std::vector<U8> st(size);
    // Passes no data buffer, as only the combined status of the range is wanted; the per-byte
    // statuses are dropped.
    return DataManager_GetCacheHooks().MemRead(nullptr, address, size, nullptr, st.data());
  }

  CDevice* device = nullptr;
  CDeviceDataManager* dm = nullptr;
};

}  // namespace dmtest
