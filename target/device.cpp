// The probe thread object: construction, shut-down, the wake event, the current-job marker, the
// no-completion-event bytes and the probe thread's log lines.
#include "target/device.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/log.h"
#include "foundation/wait.h"
#include "target/device_event.h"
#include "target/device_session.h"

namespace {

std::atomic<Qt::HANDLE> ProbeThread{nullptr};
std::atomic<U32> StopId{0};       // advanced by CDevice::TransitionTo only
std::atomic<U32> WriteSerial{0};  // advanced by CDevice::NoteTargetWritten only

CDevice* Instance = nullptr;

}  // namespace

CDevice* CDevice::GetInstance() {
  static std::once_flag once;
  std::call_once(once, [] {
    Instance = new CDevice();
    // Exit deletes the device, which stops and joins its thread, before the statics its start-up made (the
    // probe library's device tables): a thread still starting while exit destroyed them read freed memory.
    Instance->m_startedUp.acquire();
    std::atexit([] { delete Instance; });
  });
  return Instance;
}

CDevice::CDevice() {
  // All rings at once: no allocation per job.
  m_rings = static_cast<DEVICE_JOB(*)[DEVICE_JOB_RING_SIZE]>(
      calloc(DEVICE_JOB_RINGS, sizeof(DEVICE_JOB) * DEVICE_JOB_RING_SIZE));
  m_ownRing = static_cast<DEVICE_JOB*>(calloc(DEVICE_OWN_RING_SIZE, sizeof(DEVICE_JOB)));
  if (!m_rings || !m_ownRing) qFatal("Out of memory for the device job rings");
  ResetSessionState();
  start(QThread::InheritPriority);
}

CDevice::~CDevice() {
  RequestStop();
  while (!wait(10)) Wake();
  for (U32 r = 0; r < DEVICE_JOB_RINGS; ++r) {
    for (U32 i = 0; i < DEVICE_JOB_RING_SIZE; ++i) Job_FreeParams(&m_rings[r][i]);
  }
  for (U32 i = 0; i < DEVICE_OWN_RING_SIZE; ++i) Job_FreeParams(&m_ownRing[i]);
  free(m_rings);
  free(m_ownRing);
}

Qt::HANDLE CDevice::ProbeThreadId() { return ProbeThread.load(); }

void CDevice::Wake() {
  std::lock_guard<std::mutex> lock(m_wakeMutex);
  m_wakeSignalled = true;
  m_wakeCondition.notify_all();
}

void CDevice::RequestStop() {
  m_stopRequested.store(true);
  Wake();
}

void CDevice::TerminateScheduler() {
  CancelAllJobs();
  Log_InfoToFile(QStringLiteral("Waiting for scheduler to terminate..."));
  while (isRunning()) {
    disconnect();
    RequestStop();
    if (Wait_Until([this] { return isRunning() ? 0 : 1; }, 100, true) == WAIT_ABORTED) wait(10);
  }
  Log_InfoToFile(QStringLiteral("Scheduler terminated."));
}

void CDevice::StartScheduler() {
  if (isRunning()) return;
  wait();
  m_stopRequested.store(false);
  start(QThread::InheritPriority);
}

void CDevice::SetNoCompletionEvent(U32 type, bool suppress) {
  if (type < JT_LAST) m_noCompletionEvent[type].store(suppress ? 1 : 0);
}

bool CDevice::IsNoCompletionEvent(U32 type) const {
  return type < JT_LAST && m_noCompletionEvent[type].load() != 0;
}

bool CDevice::GetCurrentJob(U64* id, U32* type) const {
  if (!m_currentJobValid.load(std::memory_order_acquire)) return false;
  if (id) *id = m_currentJobId.load();
  if (type) *type = m_currentJobType.load();
  return true;
}

void CDevice::ClearCurrentJobIf(U64 id) {
  if (m_currentJobValid.load(std::memory_order_acquire) && m_currentJobId.load() == id) {
    m_currentJobValid.store(false, std::memory_order_release);
    Wait_Notify();
  }
}

U32 Device_GetStopId() { return StopId.load(std::memory_order_acquire); }

U32 Device_GetWriteSerial() { return WriteSerial.load(std::memory_order_acquire); }

void CDevice::NoteTargetWritten() { WriteSerial.fetch_add(1, std::memory_order_acq_rel); }

bool CDevice::IsTransitionAllowed(DEVICE_STATES from, DEVICE_STATES to) {
  if (from >= DEVICE_STATE_COUNT || to >= DEVICE_STATE_COUNT) return false;
  // Rows: from; columns: to (disconnected, running, halt handling, halted, connection lost).
  static const bool allowed[DEVICE_STATE_COUNT][DEVICE_STATE_COUNT] = {
      {true, true, false, false, false},  // disconnected: connecting polls the target first
      {true, true, true, true, true},     // running: a halt found, a reset, an invalid status
      {true, true, false, true, true},    // halt handling: reported, or resumed on the target's behalf
      {true, true, false, true, true},    // halted: resumed, or halted anew by a step or a reset
      {true, false, false, false, true},  // connection lost: only a new connection clears it
  };
  return allowed[from][to];
}

const char* CDevice::GetStateName(DEVICE_STATES state) {
  static const char* const names[DEVICE_STATE_COUNT] = {"disconnected", "running", "halt handling", "halted",
                                                        "connection lost"};
  return state < DEVICE_STATE_COUNT ? names[state] : "unknown";
}

bool CDevice::TransitionTo(DEVICE_STATES to) {
  DEVICE_STATES from = m_state.load(std::memory_order_acquire);
  do {
    if (!IsTransitionAllowed(from, to)) {
      char line[96];
      snprintf(line, sizeof line, "State change from %s to %s refused", GetStateName(from), GetStateName(to));
      LogWarnMsg(line);
      return false;
    }
  } while (!m_state.compare_exchange_weak(from, to, std::memory_order_acq_rel, std::memory_order_acquire));
  // A halt found by polling counts once, when handling starts; a reset or a step halts anew.
  if (to == DEVICE_STATE_HALT_HANDLING || (to == DEVICE_STATE_HALTED && from != DEVICE_STATE_HALT_HANDLING))
    StopId.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

U64 CDevice::GetCachedPC() const { return m_pcStatus.load() == EXEC_STATE_VALID ? m_pc.load() : ~0ull; }

void CDevice::SetProbeThreadId() { ProbeThread.store(QThread::currentThreadId()); }
