// Shared set-up of the probe-thread tests: one Qt application with the event worker installed, a recording
// listener, a pause of the probe thread (by holding the device API lock) and event draining.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/wait.h"
#include "target/device.h"
#include "target/device_clock.h"
#include "target/device_event.h"
#include "target/device_session.h"

// Sets up one application per process and gives tests the means to run against the live probe
// thread: event draining, a lock that holds the thread off, a listener that turns callbacks into
// text, and hooks that route to listeners a test chooses. The first call also fixes which thread
// counts as the GUI thread, so it has to come from the thread that will serve the events.
// RecordingListener compares against that id on every note, and the drain helpers deliver what the
// probe thread has queued for it.
inline QCoreApplication* TestApp() {
  // QCoreApplication keeps a reference to argc and the argv pointer, so both must live as long as
  // the application does.
  static int argc = 1;
  static char arg0[] = "test_target";
  static char* argv[] = {arg0, nullptr};
  static QCoreApplication* app = [] {
    CmdLineParams.Debug = true;  // debug lines and warnings of the probe thread are produced
    // A test that needs widgets makes its QApplication first (perhaps with the event worker); it serves the
    // probe thread as well.
    QCoreApplication* a =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    // An application made earlier by a test may already own a worker; a second one is not
    // installed.
    if (a->findChild<CDeviceEventWorker*>()) return a;
    CDeviceEventWorker::Install(a);
    return a;
  }();
  return app;
}

// Serves GUI events until done() or the time limit; true when done() held.
inline bool DrainUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
  // The condition is polled on the calling thread. Any result other than WAIT_DONE, such as
  // running out of time, comes back as false.
  return Wait_Until([&] { return done() ? 1 : 0; }, timeoutMs, true) == WAIT_DONE;
}

// Drains until the ring stays empty and the probe thread has nothing queued (a stopped probe thread runs
// nothing of what is queued).
inline void DrainAll() {
  CDevice* d = CDevice::GetInstance();
  DrainUntil([d] {
    // An empty queue is not enough: a job already taken from it may still be running, which
    // GetCurrentJob reveals.
    const bool idle =
        !d->isRunning() || (d->FindQueuedJob(JT_ANY, 4, 0) < 0 && !d->GetCurrentJob(nullptr, nullptr));
    // Read after the idle test, so events that the last job queued before the thread went idle are
    // still counted.
    return idle && TargetToGUI_PendingCount() == 0;
  });
  // Handlers may post further events, so up to 20 more rounds of at most about 2 ms each follow.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// Holds the device API lock, so the probe thread cannot start a batch.
class ProbePause {
 public:
  // The mutex is recursive, so the thread that holds the pause can still call device functions
  // that take the same lock. That thread must also be the one to release it.
  ProbePause() : lock_(CDevice::GetInstance()->GetApiLock()) { lock_->lock(); }
  ~ProbePause() { Release(); }
  // Can be called early to let the probe thread go on within the scope. Clearing the pointer turns
  // the destructor's later call into a no-op; without it the mutex would be unlocked twice.
  void Release() {
    if (lock_) {
      lock_->unlock();
      lock_ = nullptr;
    }
  }

 private:
  QRecursiveMutex* lock_;
};

// Records what reaches it, with the listener's tag.
class RecordingListener : public CDeviceEventListener {
 public:
  // The shared list is optional and not owned, so it must outlive the listener. Listeners tagged A
  // and B that share one list leave entries such as "A:HaltFailed" and "B:HaltFailed" in the order
  // of the calls, which shows who was told first.
  explicit RecordingListener(std::string tag = "L", std::vector<std::string>* shared = nullptr)
      : tag_(std::move(tag)), shared_(shared) {}
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, MSG_FLAGS>> logs;
  std::vector<U64> jobIds;
  std::vector<DEVICE_JOB> jobs;
  bool offGuiThread = false;

  void Note(const std::string& what) {
    // Sticky: one note from another thread sets the flag, and Clear does not reset it.
    if (QThread::currentThreadId() != App_GuiThreadId) offGuiThread = true;
    calls.push_back(what);
    if (shared_) shared_->push_back(tag_ + ":" + what);
  }
  // Matches the whole text, numbers included: "ConnectDone" does not find "ConnectDone 1". HasLog,
  // in contrast, accepts any part of a message.
  bool Has(const std::string& what) const {
    for (const std::string& c : calls) {
      if (c == what) return true;
    }
    return false;
  }
  bool HasLog(const std::string& part) const {
    for (const auto& l : logs) {
      if (l.first.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Empties this listener's own lists. The shared list, offGuiThread, lastPc, lastAddr and
  // lastRead keep their values, so a test that reuses the listener must not take them for new
  // results.
  void Clear() {
    calls.clear();
    logs.clear();
    jobIds.clear();
    jobs.clear();
  }

  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    jobIds.push_back(job->id);
    jobs.push_back(*job);
    // The id and the record are stored first, so they show the job as it arrived, before the base
    // class handles it.
    CDeviceEventListener::OnDeviceJobProcessed(job);
  }
  void OnDeviceConnectDone(CONNECT_MODES m) override { Note("ConnectDone " + std::to_string(m)); }
  void OnDeviceConnectFailed(CONNECT_MODES m) override { Note("ConnectFailed " + std::to_string(m)); }
  void OnDeviceDisconnectDone() override { Note("DisconnectDone"); }
  void OnDeviceResumeDone(RESUME_MODES) override { Note("ResumeDone"); }
  void OnDeviceSemihostingResumeDone(RESUME_MODES m) override {
    Note("SemihostingResumeDone");
    // Passes the call on to the base class after noting it, whereas the other resume callbacks
    // here end with the note.
    CDeviceEventListener::OnDeviceSemihostingResumeDone(m);
  }
  void OnDeviceResumeFailed(RESUME_MODES) override { Note("ResumeFailed"); }
  void OnDeviceHaltDone(U64 pc, HALT_REASONS r) override {
    Note("HaltDone " + std::to_string(r));
    // The address is kept apart from the note, so a test can look for the halt reason without
    // knowing the PC.
    lastPc = pc;
  }
  void OnDeviceHaltFailed() override { Note("HaltFailed"); }
  void OnDeviceResetDone(U64, RESET_MODES m) override { Note("ResetDone " + std::to_string(m)); }
  void AfterDeviceResetDone(U64, RESET_MODES m) override { Note("AfterResetDone " + std::to_string(m)); }
  void OnDeviceResetFailed(U64, RESET_MODES m) override { Note("ResetFailed " + std::to_string(m)); }
  void AfterDeviceResetFailed(U64, RESET_MODES m) override { Note("AfterResetFailed " + std::to_string(m)); }
  void OnDeviceStepInstDone(U64) override { Note("StepInstDone"); }
  void OnDeviceStepInstFailed(U64) override { Note("StepInstFailed"); }
  void OnDeviceStepped(U64) override { Note("Stepped"); }
  void OnDeviceEndDownloadDone(const char*, DOWNLOAD_MODES) override { Note("EndDownloadDone"); }
  void OnDeviceEndDownloadFailed(const char*, DOWNLOAD_MODES, int code) override {
    Note("EndDownloadFailed " + std::to_string(code));
  }
  void OnDeviceReadMemDone(U64 a, U32 n, const char*, U8* data, U8*) override {
    Note("ReadMemDone");
    // Copies the n bytes, so the result stays readable whatever becomes of the job's buffer. A
    // failed read leaves the previous bytes in place.
    lastRead.assign(data, data + n);
    lastAddr = a;
  }
  void OnDeviceReadMemFailed(U64, U32, const char*) override { Note("ReadMemFailed"); }
  void OnDeviceWriteMemDone(U64, U32, U8*) override { Note("WriteMemDone"); }
  void OnDeviceWriteMemFailed(U64, U32, U8*) override { Note("WriteMemFailed"); }
  void OnDeviceWriteRegsDone(U32, U32*, U64*) override { Note("WriteRegsDone"); }
  void OnDeviceWriteRegsFailed(U32, U32*, U64*) override { Note("WriteRegsFailed"); }
  void OnDeviceReadRegsDone(U32, U32*, U64*, U8*) override { Note("ReadRegsDone"); }
  void OnDeviceReadRegsFailed(U32, U32*) override { Note("ReadRegsFailed"); }
  void OnDeviceResetExecStateDone() override { Note("ResetExecStateDone"); }
  void OnDeviceMeasureCoreSpeedFailed() override { Note("MeasureCoreSpeedFailed"); }
  void OnDeviceExecQuorixCmdDone(const char* c) override { Note(std::string("CmdDone ") + c); }
  void OnDeviceExecQuorixCmdFailed(const char* c, char*) override { Note(std::string("CmdFailed ") + c); }
  void OnDeviceWriteAccess(bool regs) override { Note(regs ? "WriteAccess regs" : "WriteAccess mem"); }

  void OnDeviceEvalBPCondition(U64 a) override { Note("EvalBPCondition " + std::to_string(a)); }
  void OnDeviceConfigParamChanged(int a, int b) override {
    Note("ConfigParamChanged " + std::to_string(a) + "," + std::to_string(b));
  }
  void OnDeviceStartSimpleInstTraceFailed(int a, int b) override {
    Note("StartSimpleInstTraceFailed " + std::to_string(a) + "," + std::to_string(b));
  }
  void OnDeviceConnectionLost() override { Note("ConnectionLost"); }
  void OnDeviceAboutToDisconnect() override { Note("AboutToDisconnect"); }
  void OnDeviceAboutToStep() override { Note("AboutToStep"); }
  void OnDeviceAboutToResume(RESUME_MODES m) override { Note("AboutToResume " + std::to_string(m)); }
  void OnDeviceEndianessChanged(int a, int b) override {
    Note("EndianessChanged " + std::to_string(a) + "," + std::to_string(b));
  }
  void OnDeviceLogMsg(const char* t, MSG_FLAGS f) override {
    logs.emplace_back(t, f);
    // Messages normally go to logs alone, which keeps calls free of debug lines. With noteLogs set
    // they also appear among the calls, so their order relative to other callbacks can be checked.
    if (noteLogs) Note(std::string("Log ") + t);
  }
  bool noteLogs = false;
  void OnDeviceSetStatusMsg(const char* t) override { Note(std::string("Status ") + t); }
  void OnDeviceSetProgressMsg(const char* t) override { Note(std::string("ProgressMsg ") + t); }
  void OnDeviceStartProgress(int a, int b) override {
    Note("StartProgress " + std::to_string(a) + "," + std::to_string(b));
  }
  void OnDeviceEndProgress() override { Note("EndProgress"); }
  void OnDeviceSetProgressValue(int v) override { Note("ProgressValue " + std::to_string(v)); }
  void OnDeviceSemihostingRequest(U64 a, U64 b) override {
    Note("Semihosting " + std::to_string(a) + "," + std::to_string(b));
  }

  U64 lastPc = 0;
  U64 lastAddr = 0;
  std::vector<U8> lastRead;

 private:
  std::string tag_;
  std::vector<std::string>* shared_;
};

// Main window and data cache stand-ins for the routing rules.
struct SessionHookFixture {
  // Returns a reference, so a test assigns its listener through the call. The hook reads the
  // pointer each time it runs, so a change takes effect without another Install. The value lasts
  // for the whole process and starts as null.
  static RecordingListener*& MainWindow() {
    static RecordingListener* p = nullptr;
    return p;
  }
  static RecordingListener*& DataManager() {
    static RecordingListener* p = nullptr;
    return p;
  }
  static U64& StartupAddress() {
    static U64 a = 0x1234;
    return a;
  }
  static I32& PcIndex() {
    static I32 i = -1;
    return i;
  }
  // The core support layer's entries as the program installs them, the GUI entries of the stand-ins.
  static void Install() {
    // Static because Device_SetSessionHooks is given its address; the table is built once and
    // reused by later calls.
    static const DEVICE_SESSION_HOOKS hooks = [] {
      DEVICE_SESSION_HOOKS h = {};
      // Comes first so that the four entries assigned below replace whatever the core layer put
      // there.
      Core::FillDeviceHooks(&h);
      // The cast gives the lambda the base class pointer as its return type; a null listener stays
      // null.
      h.GetMainWindowListener = [] { return static_cast<CDeviceEventListener*>(MainWindow()); };
      h.GetDataManagerListener = [] { return static_cast<CDeviceEventListener*>(DataManager()); };
      h.IsStartupHaltAddress = [](U64 pc) { return pc == StartupAddress(); };
      h.GetPCProbeRegIndex = [] { return PcIndex(); };
      return h;
    }();
    Device_SetSessionHooks(&hooks);
  }
};

// A record with buffer 0 (and further buffers) allocated.
inline DEVICE_JOB MakeJob(U32 type, std::initializer_list<U32> paramLengths = {}) {
  DEVICE_JOB job = {};
  job.type = type;
  U16 i = 0;
  for (U32 len : paramLengths) {
    // A length of 0 skips the buffer but still uses up its index: {0, 16} leaves buffer 0 empty
    // and allocates 16 bytes as buffer 1.
    if (len) {
      EXPECT_EQ(CDevice::AllocJobParam(&job, i, len), 0);
    }
    ++i;
  }
  return job;
}

// Both pointer and size must be zero in every place, so a cleared pointer with a leftover size
// fails. A record that never had buffers passes too.
inline bool ParamsFreed(const DEVICE_JOB& job) {
  for (U32 i = 0; i < JOB_PARAM_COUNT; ++i) {
    if (job.param[i] || job.paramSize[i]) return false;
  }
  return true;
}
