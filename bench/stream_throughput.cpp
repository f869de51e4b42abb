// Throughput of the streams a terminal drains while the target runs, on the simulated Cortex-M4 board with
// the probe-feature fixture: KVX up buffer 0 kept full by the firmware and read by JT_READ_KVX jobs, and ITM
// stimulus port 1 kept busy and read by JT_READ_SWO_TRACE jobs. The figure is bytes delivered to the
// listener per second of wall time, emulation included.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/wiring.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "platform/mcu/program_image.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/quorix_settings.h"

namespace {

bool SysVars(I32 id, I64* value) {
  *value = id == VAR_INITIAL_PROGRAM_OP_COMPLETE || id == VAR_STARTUP_COMPLETE || id == VAR_KVX_ENABLED;
  return true;
}

class Session : public CDeviceEventListener {
 public:
  U64 completions = 0;
  U64 halts = 0;
  U64 bytes = 0;
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    ++completions;
    if (job->type == JT_HALT) ++halts;
    CDeviceEventListener::OnDeviceJobProcessed(job);
  }
  void OnDeviceReadKVXDone(U32, U32, I64 n, U8*) override { bytes += n > 0 ? static_cast<U64>(n) : 0; }
  void OnDeviceReadSWOTraceDone(U32, U32, I64 n, U8*) override { bytes += n > 0 ? static_cast<U64>(n) : 0; }
};

void DrainOnce() {
  DEVICE_EVENT e;
  char text[DEVICE_EVENT_TEXT_MAX + 1];
  for (TargetToGUI_PopEvent(&e, text); e.kind != DEVICE_EVENT_NONE; TargetToGUI_PopEvent(&e, text))
    TargetToGUI_DispatchEvent(&e, text);
}

void RunJob(Session& s, DEVICE_JOB job) {
  const U64 before = s.completions;
  CDevice::GetInstance()->ScheduleJob(&job, 3);
  while (s.completions == before) DrainOnce();
}

DEVICE_JOB Job(U32 type) {
  DEVICE_JOB job = {};
  job.type = type;
  return job;
}

U64 Symbol(const char* name) {
  std::ifstream in(CORVANE_FIXTURE_DIR "/expected/stream_cm4.nm.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string addr, size, type, sym;
    if (fields >> addr >> size >> type >> sym && sym == name) return std::stoull(addr, nullptr, 16);
  }
  return 0;
}

Session& Open() {
  static Session* session = [] {
    static int argc = 1;
    static char arg0[] = "bench_stream";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Wiring_InstallAll();
    static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    CDevice* dev = CDevice::GetInstance();
    auto* s = new Session;
    {
      QMutexLocker lock(dev->GetApiLock());
      QuorixSim_ResetAll();
      dev->GetQuorixSettings()->TargetIF = QUORIXARM_TIF_SWD;
      dev->SetConfigParam(DCP_DEVICE_NAME, "CVSIM-M4F");
    }
    for (const char* command : {"SimRealTimePacing=0"}) {
      DEVICE_JOB job = Job(JT_EXEC_QUORIX_CMD);
      CDevice::AllocJobParam(&job, 0, static_cast<U32>(strlen(command)));
      CDevice::AllocJobParam(&job, 1, 256);
      memcpy(job.param[0], command, strlen(command));
      dev->ScheduleJob(&job, 3);
      dev->WaitForJobCompletionOrTO(JT_EXEC_QUORIX_CMD, 0, -1);
      DrainOnce();
    }
    DEVICE_JOB connect = Job(JT_CONNECT);
    connect.input1 = CM_ATTACH;
    RunJob(*s, connect);
    CProgramImage image;
    image.load(CORVANE_FIXTURE_DIR "/bin/stream_cm4.elf");
    QMutexLocker lock(dev->GetApiLock());
    dev->BeginDownload();
    for (const McuSegment& seg : image.segments()) {
      std::vector<U8> bytes(seg.data.begin(), seg.data.end());
      if (!bytes.empty())
        dev->WriteMem(seg.address, static_cast<U32>(bytes.size()), 4096, -1, 0, nullptr, bytes.data());
    }
    dev->EndDownload();
    return s;
  }();
  return *session;
}

// Reset, run past the start-up code (which zeroes the globals), choose the firmware's loop, start the
// stream and run.
void Start(Session& s, U32 mode, DEVICE_JOB start) {
  CDevice* dev = CDevice::GetInstance();
  DEVICE_JOB reset = Job(JT_RESET);
  RunJob(s, reset);
  DEVICE_JOB runTo = Job(JT_RUN_TO);
  runTo.input1 = Symbol("main");
  runTo.input2 = ~0ull;
  const U64 halts = s.halts;
  dev->ScheduleJob(&runTo, 3);
  while (s.halts == halts) DrainOnce();
  {
    QMutexLocker lock(dev->GetApiLock());
    QUORIXARM_WriteMemEx(static_cast<U32>(Symbol("stream_mode")), 4, &mode, 0);
  }
  RunJob(s, start);
  RunJob(s, Job(JT_CONTINUE));
}

void Stop(Session& s, DEVICE_JOB stop) {
  CDevice::GetInstance()->SetUserHaltRequested();
  RunJob(s, Job(JT_HALT));
  RunJob(s, stop);
}

void BM_KvxThroughput(benchmark::State& state) {
  Session& s = Open();
  Start(s, 1, Job(JT_START_KVX));
  const U64 first = s.bytes;
  for (auto _ : state) {
    DEVICE_JOB read = Job(JT_READ_KVX);
    CDevice::AllocJobParam(&read, 0, 4096);
    read.input1 = 0;
    read.input2 = 4096;
    RunJob(s, read);
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes - first));
  Stop(s, Job(JT_STOP_KVX));
}
BENCHMARK(BM_KvxThroughput)->UseRealTime()->MinTime(2.0);

void BM_SwoThroughput(benchmark::State& state) {
  Session& s = Open();
  DEVICE_JOB start = Job(JT_START_SWO_TRACE);
  start.input1 = 64000000;  // the board's core clock
  start.input3 = 1u << 1;   // stimulus port 1
  Start(s, 2, start);
  const U64 first = s.bytes;
  for (auto _ : state) {
    DEVICE_JOB read = Job(JT_READ_SWO_TRACE);
    CDevice::AllocJobParam(&read, 0, 4000);
    read.input1 = 1;
    read.input2 = 4000;
    RunJob(s, read);
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes - first));
  DEVICE_JOB stop = Job(JT_STOP_SWO_TRACE);
  stop.input1 = 0xFFFFFFFFu;
  Stop(s, stop);
}
BENCHMARK(BM_SwoThroughput)->UseRealTime()->MinTime(2.0);

}  // namespace
