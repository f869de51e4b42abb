// Shared by the benchmarks that drive the simulated board through the probe thread: the wired application,
// a listener that counts completions and answers semihosting requests, a job runner that waits on the GUI
// side, and the download of a program.
#pragma once

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "foundation/app.h"
#include "platform/mcu/harness/program_image.h"
#include "target/device.h"
#include "target/device_event.h"

namespace bench_sim {

// Once per process. program: the benchmark's name, a literal.
inline void StartApp(const char* program, bool (*sysVars)(I32, I64*)) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(program), nullptr};
  new QCoreApplication(argc, argv);
  App_GuiThreadId = QThread::currentThreadId();
  Wiring_InstallAll();
  static const APP_HOOKS hooks = {sysVars, nullptr, nullptr, nullptr, nullptr};
  App_SetHooks(&hooks);
}

class Session : public CDeviceEventListener {
 public:
  U64 completions = 0;
  U64 lastPc = 0;
  // Whether the waits serve Qt's event queue as well as the device events.
  bool qtEvents = true;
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

inline void DrainOnce(bool qtEvents = true) {
  DEVICE_EVENT e;
  char text[DEVICE_EVENT_TEXT_MAX + 1];
  for (TargetToGUI_PopEvent(&e, text); e.kind != DEVICE_EVENT_NONE; TargetToGUI_PopEvent(&e, text))
    TargetToGUI_DispatchEvent(&e, text);
  if (qtEvents) QCoreApplication::processEvents();
}

// Runs a job and waits for the next completion (or, for jobs without one, for the probe thread).
inline void RunJob(Session& s, DEVICE_JOB job, bool completes = true) {
  const U64 before = s.completions;
  CDevice* dev = CDevice::GetInstance();
  dev->ScheduleJob(&job, 3);
  if (completes) {
    while (s.completions == before) DrainOnce(s.qtEvents);
  } else {
    dev->WaitForJobCompletionOrTO(job.type, 0, -1);
    DrainOnce(s.qtEvents);
  }
}

// Delivers events until done holds (or a bound of rounds passes); whether it holds then.
template <typename F>
bool DrainUntil(F done, bool qtEvents = true) {
  for (int i = 0; i < 2000000 && !done(); ++i) {
    DrainOnce(qtEvents);
    QThread::yieldCurrentThread();
  }
  return done();
}

// A probe command such as "SimRealTimePacing=0"; it reports no completion.
inline void RunCommand(const char* command, bool qtEvents = true) {
  DEVICE_JOB job = {};
  job.type = JT_EXEC_QUORIX_CMD;
  CDevice::AllocJobParam(&job, 0, static_cast<U32>(strlen(command)));
  CDevice::AllocJobParam(&job, 1, 256);
  memcpy(job.param[0], command, strlen(command));
  CDevice* dev = CDevice::GetInstance();
  dev->ScheduleJob(&job, 3);
  dev->WaitForJobCompletionOrTO(JT_EXEC_QUORIX_CMD, 0, -1);
  DrainOnce(qtEvents);
}
inline void RunCommand(Session& s, const char* command) { RunCommand(command, s.qtEvents); }

// The program's loadable segments written to the target as a download writes them.
inline void Download(const char* elf) {
  CProgramImage image;
  image.load(elf);
  CDevice* dev = CDevice::GetInstance();
  QMutexLocker lock(dev->GetApiLock());
  dev->BeginDownload();
  for (const McuSegment& seg : image.segments()) {
    std::vector<U8> bytes(seg.data.begin(), seg.data.end());
    if (!bytes.empty())
      dev->WriteMem(seg.address, static_cast<U32>(bytes.size()), 4096, -1, 0, nullptr, bytes.data());
  }
  dev->EndDownload();
}

// The address of name in a fixture's nm listing (address, size, type, name a line); notFound when absent.
inline U64 NmSymbol(const char* nmPath, const char* name, U64 notFound = ~0ull) {
  std::ifstream in(nmPath);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string addr, size, type, sym;
    if (fields >> addr >> size >> type >> sym && sym == name) return std::stoull(addr, nullptr, 16);
  }
  return notFound;
}

}  // namespace bench_sim
