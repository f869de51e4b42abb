// The probe thread object: construction, shut-down, the wake event, the current-job marker, the
// no-completion-event bytes and the probe thread's log lines.
#include "target/device.h"

#include <QCoreApplication>
#include <cstdlib>
#include <memory>

#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/log.h"
#include "target/device_event.h"

namespace {

std::atomic<Qt::HANDLE> ProbeThread{nullptr};

// Deletes the device at process exit, which stops and joins its thread before other statics go.
struct DEVICE_HOLDER {
  CDevice* device = nullptr;
  ~DEVICE_HOLDER() { delete device; }
};

}  // namespace

CDevice* CDevice::GetInstance() {
  static DEVICE_HOLDER holder;
  static std::once_flag once;
  std::call_once(once, [] { holder.device = new CDevice(); });
  return holder.device;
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
    QCoreApplication::processEvents();
    wait(10);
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
  if (m_currentJobValid.load(std::memory_order_acquire) && m_currentJobId.load() == id)
    m_currentJobValid.store(false, std::memory_order_release);
}

U64 CDevice::GetCachedPC() const { return m_pcStatus.load() == EXEC_STATE_VALID ? m_pc.load() : ~0ull; }

void CDevice::SetProbeThreadId() { ProbeThread.store(QThread::currentThreadId()); }
