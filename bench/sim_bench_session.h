// Shared by the benchmarks that drive the simulated board through the probe thread: a listener that counts
// completions and answers semihosting requests, and a job runner that waits on the GUI side.
#pragma once

#include <QCoreApplication>

#include "target/device.h"
#include "target/device_event.h"

namespace bench_sim {

class Session : public CDeviceEventListener {
 public:
  U64 completions = 0;
  U64 lastPc = 0;
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    if (job->type != JT_CONTINUE && job->type != JT_EXEC_QUORIX_CMD) {
      ++completions;
      lastPc = static_cast<U64>(job->result);
    }
  }
  void OnDeviceSemihostingRequest(U64, U64) override {
    CDevice::GetInstance()->SetPendingSemihostingResult(0);
  }
};

inline void DrainOnce() {
  DEVICE_EVENT e;
  char text[DEVICE_EVENT_TEXT_MAX + 1];
  for (TargetToGUI_PopEvent(&e, text); e.kind != DEVICE_EVENT_NONE; TargetToGUI_PopEvent(&e, text))
    TargetToGUI_DispatchEvent(&e, text);
  QCoreApplication::processEvents();
}

// Runs a job and waits for the next completion (or, for jobs without one, for the probe thread).
inline void RunJob(Session& s, DEVICE_JOB job, bool completes = true) {
  const U64 before = s.completions;
  CDevice* dev = CDevice::GetInstance();
  dev->ScheduleJob(&job, 3);
  if (completes) {
    while (s.completions == before) DrainOnce();
  } else {
    dev->WaitForJobCompletionOrTO(job.type, 0, -1);
    DrainOnce();
  }
}

}  // namespace bench_sim
