// Throughput of the streams a terminal drains while the target runs, on the simulated Cortex-M4 board with
// the probe-feature fixture: KVX up buffer 0 kept full by the firmware and read by JT_READ_KVX jobs, and ITM
// stimulus port 1 kept busy and read by JT_READ_SWO_TRACE jobs. The figure is bytes delivered to the
// listener per second of wall time, emulation included.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <map>
#include <string>

#include "foundation/sys_var_ids.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "sim_bench_session.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/quorix_settings.h"

namespace {

bool SysVars(I32 id, I64* value) {
  *value = id == VAR_INITIAL_PROGRAM_OP_COMPLETE || id == VAR_STARTUP_COMPLETE || id == VAR_KVX_ENABLED;
  return true;
}

using bench_sim::DrainOnce;
using bench_sim::RunJob;

class Session : public bench_sim::Session {
 public:
  // Serving Qt's queue on every poll takes processor time from the emulation and lowers the figures.
  Session() { qtEvents = false; }
  U64 halts = 0;
  U64 bytes = 0;
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    bench_sim::Session::OnDeviceJobProcessed(job);
    if (job->type == JT_HALT) ++halts;
    // The base hands the reads' data to the callbacks below.
    CDeviceEventListener::OnDeviceJobProcessed(job);
  }
  void OnDeviceReadKVXDone(U32, U32, I64 n, U8*) override { bytes += n > 0 ? static_cast<U64>(n) : 0; }
  void OnDeviceReadSWOTraceDone(U32, U32, I64 n, U8*) override { bytes += n > 0 ? static_cast<U64>(n) : 0; }
};

DEVICE_JOB Job(U32 type) {
  DEVICE_JOB job = {};
  job.type = type;
  return job;
}

U64 Symbol(const char* name) {
  return bench_sim::NmSymbol(CORVANE_FIXTURE_DIR "/expected/stream_cm4.nm.txt", name, 0);
}

Session& Open() {
  static Session* session = [] {
    bench_sim::StartApp("bench_stream", SysVars);
    CDevice* dev = CDevice::GetInstance();
    auto* s = new Session;
    {
      QMutexLocker lock(dev->GetApiLock());
      QuorixSim_ResetAll();
      dev->GetQuorixSettings()->TargetIF = QUORIXARM_TIF_SWD;
      dev->SetConfigParam(DCP_DEVICE_NAME, "CVSIM-M4F");
    }
    bench_sim::RunCommand(*s, "SimRealTimePacing=0");
    DEVICE_JOB connect = Job(JT_CONNECT);
    connect.input1 = CM_ATTACH;
    RunJob(*s, connect);
    bench_sim::Download(CORVANE_FIXTURE_DIR "/bin/stream_cm4.elf");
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
  while (s.halts == halts) DrainOnce(false);
  {
    QMutexLocker lock(dev->GetApiLock());
    QUORIXARM_WriteMemEx(static_cast<U32>(Symbol("stream_mode")), 4, &mode, 0);
  }
  RunJob(s, start);
  RunJob(s, Job(JT_CONTINUE), false);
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
