// A wired session on the probe-feature fixture (stream_cm4): jobs run as the windows run them, and a
// listener that keeps what the streaming and trace reads deliver.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim_session.h"

// System variables of these tests on top of the session's own.
struct STREAM_SYS_VARS {
  static std::map<I32, I64>& Values() {
    static std::map<I32, I64> v;
    return v;
  }
  static bool Get(I32 id, I64* value) {
    const auto it = Values().find(id);
    if (it != Values().end()) {
      *value = it->second;
      return true;
    }
    return SIM_SYS_VARS::Get(id, value);
  }
};

// Copies of what the read completions carried; their buffers are freed after dispatch.
class StreamRecorder : public CDeviceEventListener {
 public:
  std::map<U32, std::string> kvx;  // by up buffer
  std::map<U32, std::string> swo;  // by stimulus port
  std::vector<U8> hss;
  std::vector<QUORIX_POWERTRACE_ITEM> power;
  std::vector<U64> tracePcs;  // newest first, read after read
  std::vector<std::string> failed;
  I64 powerSelected = 0;
  I64 coreSpeed = 0;

  void OnDeviceReadKVXDone(U32 index, U32, I64 n, U8* data) override {
    if (n > 0) kvx[index].append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  }
  void OnDeviceReadKVXFailed(U32, U32) override { failed.push_back("ReadKVX"); }
  void OnDeviceWriteKVXFailed(U32, U32, I64, U8*) override { failed.push_back("WriteKVX"); }
  void OnDeviceReadSWOTraceDone(U32 port, U32, I64 n, U8* data) override {
    if (n > 0) swo[port].append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  }
  void OnDeviceReadSWOTraceFailed(U32, U32) override { failed.push_back("ReadSWO"); }
  void OnDeviceReadHSSDone(U32, I64 n, U8* data) override {
    if (n > 0) hss.insert(hss.end(), data, data + n);
  }
  void OnDeviceReadHSSFailed(U32) override { failed.push_back("ReadHSS"); }
  void OnDeviceReadPowerTraceDone(U32, I64 n, U64* data) override {
    const auto* items = reinterpret_cast<const QUORIX_POWERTRACE_ITEM*>(data);
    if (n > 0) power.insert(power.end(), items, items + n);
  }
  void OnDeviceReadPowerTraceFailed(U32) override { failed.push_back("ReadPower"); }
  void OnDeviceStartPowerTraceDone(U32, I64 selected, U32, U32) override { powerSelected = selected; }
  void OnDeviceReadInstTraceDone(U32, I64 n, U64, U64, U64* pcs, QUORIX_STRACE_TIMESTAMP_INFO*,
                                 I64) override {
    tracePcs.insert(tracePcs.end(), pcs, pcs + static_cast<U32>(n));
  }
  void OnDeviceMeasureCoreSpeedDone(I64 hz) override { coreSpeed = hz; }
};

class StreamSession : public SimSession {
 protected:
  void SetUp() override {
    STREAM_SYS_VARS::Values().clear();
    // As a project sets it up: the device by name (its core and RAM are known at the connection) and the
    // serial wire interface that SWO needs.
    {
      CDevice* device = CDevice::GetInstance();
      ProbePause pause;
      QUORIX_SETTINGS* settings = device->GetQuorixSettings();
      savedTargetIF = settings->TargetIF;
      settings->TargetIF = QUORIXARM_TIF_SWD;
      device->SetConfigParam(DCP_DEVICE_NAME, "CVSIM-M4F");
    }
    Open("stream_cm4");
    static const APP_HOOKS hooks = {STREAM_SYS_VARS::Get, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    stream = FixtureSymbols("stream_cm4");
  }
  void TearDown() override {
    if (dev && dev->IsConnected() && !dev->IsHaltedFlag()) Halt();
    {
      ProbePause pause;
      dev->ClearAllWatchpoints();
      dev->ClearAllTracepoints();
    }
    SimSession::TearDown();
    ProbePause pause;
    CDevice::GetInstance()->GetQuorixSettings()->TargetIF = savedTargetIF;
    CDevice::GetInstance()->SetConfigParam(DCP_DEVICE_NAME, "");
  }

  // Runs a job to its completion; true when it was done, false when it failed or never came back.
  bool Do(DEVICE_JOB job, DEVICE_JOB* completion = nullptr) {
    U64 id = ~0ull;
    if (dev->ScheduleJob(&job, 3, &id) != 0) return false;
    const auto done = [&] {
      for (const DEVICE_JOB& j : listener.jobs)
        if (j.id == id && j.type == job.type) return true;
      return false;
    };
    if (!DrainUntil(done, 60000)) return false;
    for (const DEVICE_JOB& j : listener.jobs) {
      if (j.id != id || j.type != job.type) continue;
      if (completion) *completion = j;
      return j.status == JOB_STATUS_DONE;
    }
    return false;
  }
  bool Continue() {
    listener.Clear();
    DEVICE_JOB job = MakeJob(JT_CONTINUE);
    return dev->ScheduleJob(&job, 3) == 0 && DrainUntil([&] { return listener.Has("ResumeDone"); }, 60000);
  }
  // Halts the target and waits for the report; the halt's PC is listener.lastPc.
  bool Halt() {
    listener.Clear();
    dev->SetUserHaltRequested();
    DEVICE_JOB job = MakeJob(JT_HALT);
    return dev->ScheduleJob(&job, 3) == 0 && DrainUntil([&] { return listener.Has("HaltDone 0"); }, 60000);
  }
  // Waits for a halt the target runs into.
  bool WaitHalt(int timeoutMs = 60000) {
    return DrainUntil([&] { return listener.Has("HaltDone 0"); }, timeoutMs);
  }
  U32 ReadWord(U64 address) {
    ProbePause pause;
    U32 v = 0;
    EXPECT_EQ(QUORIXARM_ReadMemEx(static_cast<U32>(address), 4, &v, 0), 4);
    return v;
  }
  void WriteWord(U64 address, U32 value) {
    ProbePause pause;
    EXPECT_EQ(QUORIXARM_WriteMemEx(static_cast<U32>(address), 4, &value, 0), 4);
  }
  void SetSysVar(I32 id, I64 value) { STREAM_SYS_VARS::Values()[id] = value; }

  StreamRecorder rec;
  std::map<std::string, U64> stream;
  I32 savedTargetIF = 0;
};
