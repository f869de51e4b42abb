// The job queue of the probe thread: scheduling with its refusal rules, parameter buffers, freeing,
// validation, look-ups, cancellation and the synchronous wait.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/log.h"
#include "foundation/wait.h"
#include "target/device.h"

namespace {

U32 NextIndex(U32 index) { return (index + 1) % DEVICE_JOB_RING_SIZE; }

}  // namespace

// The reverse of SlotIndexOf. Ring numbers below DEVICE_JOB_RINGS select a job ring,
// DEVICE_JOB_RINGS itself selects the own ring with its own bound on the index, and any other pair
// gives null.
DEVICE_JOB* CDevice::GetJobSlot(U32 ring, U32 index) {
  if (index >= DEVICE_JOB_RING_SIZE) return nullptr;
  if (ring < DEVICE_JOB_RINGS) return &m_rings[ring][index];
  if (ring == DEVICE_JOB_RINGS && index < DEVICE_OWN_RING_SIZE) return &m_ownRing[index];
  return nullptr;
}

// Slot index of a record that starts a slot of a job ring (ring 0 to 4) or of the own ring (ring 5);
// -1 for any other pointer.
int CDevice::SlotIndexOf(const DEVICE_JOB* job, U32* ring) const {
  // Compared as integers, because ordering pointers into unrelated objects is not defined usefully
  // in C++. The remainder test below also rejects a pointer into the middle of a record.
  const auto p = reinterpret_cast<uintptr_t>(job);
  const auto ringsBase = reinterpret_cast<uintptr_t>(&m_rings[0][0]);
  const uintptr_t ringsBytes = sizeof(DEVICE_JOB) * DEVICE_JOB_RING_SIZE * DEVICE_JOB_RINGS;
  if (p >= ringsBase && p < ringsBase + ringsBytes && (p - ringsBase) % sizeof(DEVICE_JOB) == 0) {
    // The rings lie one behind the other, so slot 3 of ring 2 has n = 2 * DEVICE_JOB_RING_SIZE +
    // 3, which the division and remainder turn back into ring 2 and index 3.
    const uintptr_t n = (p - ringsBase) / sizeof(DEVICE_JOB);
    if (ring) *ring = static_cast<U32>(n / DEVICE_JOB_RING_SIZE);
    return static_cast<int>(n % DEVICE_JOB_RING_SIZE);
  }
  const auto ownBase = reinterpret_cast<uintptr_t>(m_ownRing);
  const uintptr_t ownBytes = sizeof(DEVICE_JOB) * DEVICE_OWN_RING_SIZE;
  if (p >= ownBase && p < ownBase + ownBytes && (p - ownBase) % sizeof(DEVICE_JOB) == 0) {
    if (ring) *ring = DEVICE_JOB_RINGS;
    return static_cast<int>((p - ownBase) / sizeof(DEVICE_JOB));
  }
  return -1;
}

// Gives 1 for a usable job, 0 for null, -1 for an empty slot, -2 for a pointer that is no slot and
// -3 when a required buffer 0 is absent.
int CDevice::ValidateJob(const DEVICE_JOB* job) const {
  if (!job) return 0;
  // Foreign pointers are recognised first, so that nothing is ever done to memory outside the rings.
  if (SlotIndexOf(job, nullptr) < 0) return -2;
  const U32 type = JobAtomicType(job);
  if (type == 0) return -1;
  if (Job_NeedsParam(type) && job->param[0] == nullptr) return -3;
  return 1;
}

// Fills an empty slot; type is published last so that a reader that sees it sees the whole record.
void CDevice::StoreSlot(DEVICE_JOB* slot, const DEVICE_JOB* from) {
  slot->prio = from->prio;
  slot->status = from->status;
  // Copies all from result to the end in one go, 144 - 24 = 120 bytes, including the buffer
  // pointers. The fields in front are stored one by one because id, flags and type have atomic
  // readers.
  memcpy(reinterpret_cast<char*>(slot) + offsetof(DEVICE_JOB, result),
         reinterpret_cast<const char*>(from) + offsetof(DEVICE_JOB, result),
         sizeof(DEVICE_JOB) - offsetof(DEVICE_JOB, result));
  // Relaxed order is enough for id and flags, since the release store of type after them makes
  // them visible to a reader that loads type with acquire.
  std::atomic_ref<U64>(slot->id).store(from->id, std::memory_order_relaxed);
  std::atomic_ref<U32>(slot->flags).store(from->flags, std::memory_order_relaxed);
  std::atomic_ref<U32>(slot->type).store(from->type, std::memory_order_release);
}

// Empties a slot in the reverse spirit of StoreSlot. Records outside the rings, such as a local
// one, are ignored and need Job_FreeParams instead. The read index and m_queued are not changed
// here.
void CDevice::FreeJob(DEVICE_JOB* job) {
  if (!job || SlotIndexOf(job, nullptr) < 0) return;
  Job_FreeParams(job);
  std::atomic_ref<U32>(job->flags).store(0, std::memory_order_relaxed);
  std::atomic_ref<U64>(job->id).store(0, std::memory_order_relaxed);
  job->prio = 0;
  job->status = 0;
  memset(reinterpret_cast<char*>(job) + offsetof(DEVICE_JOB, result), 0,
         sizeof(DEVICE_JOB) - offsetof(DEVICE_JOB, result));
  // Cleared last, because ScheduleJob takes a type of 0 as leave to refill the slot; done earlier,
  // the new record could be wiped by the lines above.
  std::atomic_ref<U32>(job->type).store(0, std::memory_order_release);
  Wait_Notify();
}

// The record's type must be set before this call, as type 0 is refused. A failure returns -1 and
// leaves the record as it was, so the caller still has to free buffers allocated earlier.
int CDevice::AllocJobParam(DEVICE_JOB* job, U16 index, U32 length) {
  if (!job || job->type == 0 || job->type >= JT_LAST || index >= JOB_PARAM_COUNT) return -1;
  char line[256];
  // An occupied index is refused rather than replaced, since overwriting the pointer would leak
  // the buffer.
  if (job->paramSize[index] != 0 || job->param[index] != nullptr) {
    snprintf(line, sizeof line, "Job %s has unallocated parameter.", Job_GetTypeName(job->type));
    GetInstance()->LogWarnMsg(line);
    return -1;
  }
  if (length == 0 || length > JOB_PARAM_MAX_LENGTH) {
    snprintf(line, sizeof line, "Size limit exceeded for dynamic parameter of job %s.",
             Job_GetTypeName(job->type));
    GetInstance()->LogWarnMsg(line);
    return -1;
  }
  // The extra zero byte keeps copied text terminated. A request for 16 bytes allocates 17 and
  // records a paramSize of 17.
  void* p = calloc(static_cast<size_t>(length) + 1, 1);
  if (!p) {
    snprintf(line, sizeof line, "Out of memory for dynamic parameter of job %s.", Job_GetTypeName(job->type));
    GetInstance()->LogWarnMsg(line);
    return -1;
  }
  job->param[index] = static_cast<U8*>(p);
  job->paramSize[index] = length + 1;
  return 0;
}

// Locks m_queueMutex itself, so ScheduleJob releases it before calling. The indices are copied
// under the lock and written to the log after it is released.
void CDevice::ReportScheduleFailure(U32 type, U32 prio, int limit) {
  U32 wp[DEVICE_JOB_RINGS], rp[DEVICE_JOB_RINGS];
  {
    QMutexLocker lock(&m_queueMutex);
    memcpy(wp, m_writeIndex, sizeof wp);
    memcpy(rp, m_readIndex, sizeof rp);
  }
  char line[256];
  snprintf(line, sizeof line, "Scheduling Job %s failed. Prio: %d, WritePos=%d, MaxJobCnt=%d, Capacity: %d",
           Job_GetTypeName(type), static_cast<int>(prio),
           static_cast<int>(prio < DEVICE_JOB_RINGS ? wp[prio] : 0), limit,
           static_cast<int>(DEVICE_JOB_RING_SIZE));
  LogWarnMsg(line);
  for (U32 r = 0; r < DEVICE_JOB_RINGS; ++r) {
    snprintf(line, sizeof line, "Prio %d, Wp: %d, Rp: %d", static_cast<int>(r), static_cast<int>(wp[r]),
             static_cast<int>(rp[r]));
    LogWarnMsg(line);
  }
  Wake();
}

// Takes over the parameter buffers whatever the outcome: success moves them into the slot, refusal
// frees them. The caller must not use the buffers afterwards, but may keep the record itself on
// its stack.
int CDevice::ScheduleJob(DEVICE_JOB* job, U32 prio, U64* pId) {
  if (!job) return -1;
  char line[256];
  const U32 type = job->type;
  if (type == 0 || type >= JT_LAST) {
    snprintf(line, sizeof line, "Job %u not scheduled. Unknown job type.", type);
    LogWarnMsg(line);
    Job_FreeParams(job);
    return -1;
  }
  // Ring 4 is never read and higher numbers name no ring: a job there would never run.
  if (prio > 3) {
    snprintf(line, sizeof line, "Job %s not scheduled. Invalid priority %u.", Job_GetTypeName(type), prio);
    LogWarnMsg(line);
    Job_FreeParams(job);
    return -1;
  }
  if (Job_NeedsParam(type) && job->param[0] == nullptr) {
    snprintf(line, sizeof line, "Job %s not scheduled. Invalid dynamic parameter.", Job_GetTypeName(type));
    LogWarnMsg(line);
    Job_FreeParams(job);
    return -1;
  }
  // After this line prio is a real ring from 0 to 2. JT_WRITE_REGS resolves to 0, JT_READ_REGS to
  // 1 and JT_MEASURE_CORE_SPEED to 2.
  if (prio == 3) prio = Job_GetPrioClass(type);
  const int limit = Job_GetMaxQueued(type);

  // The limit check, the choice of slot and the store share one lock, so two threads cannot pass
  // the limit together or fill the same slot.
  m_queueMutex.lock();
  if (limit > 0 && IsMaxJobCountReachedLocked(type, limit)) {
    snprintf(line, sizeof line,
             "Job %s not scheduled. The maximum amount of jobs of this type is already scheduled. Prio=%d",
             Job_GetTypeName(type), static_cast<int>(prio));
    LogWarnMsg(line);
    Job_FreeParams(job);
    m_queueMutex.unlock();
    ReportScheduleFailure(type, prio, limit);
    return -1;
  }
  const U32 wp = m_writeIndex[prio];
  DEVICE_JOB* slot = &m_rings[prio][wp];
  // A slot is free only once its type is 0. The count alone does not suffice, because a record
  // still in place would be overwritten and its buffers lost.
  if (JobAtomicType(slot) != 0 || m_queued[prio] >= DEVICE_JOB_RING_SIZE) {
    snprintf(line, sizeof line, "Job %s not scheduled. Queue is full. Prio=%d", Job_GetTypeName(type),
             static_cast<int>(prio));
    LogWarnMsg(line);
    Job_FreeParams(job);
    m_queueMutex.unlock();
    ReportScheduleFailure(type, prio, limit);
    return -1;
  }
  m_writeIndex[prio] = NextIndex(wp);
  ++m_queued[prio];
  // Id, ring and pending flag are set on a copy, so the slot receives a finished record.
  DEVICE_JOB copy = *job;
  copy.id = m_nextJobId++;
  copy.prio = prio;
  copy.flags |= JOB_FLAG_PENDING;
  StoreSlot(slot, &copy);
  m_queueMutex.unlock();
  // The buffers now belong to the queued copy.
  for (U32 i = 0; i < JOB_PARAM_COUNT; ++i) {
    job->param[i] = nullptr;
    job->paramSize[i] = 0;
  }
  // Read from the copy, because once the lock is released the slot may already be freed and hold
  // another job.
  if (pId) *pId = copy.id;
  Wake();
  return 0;
}

bool CDevice::IsMaxJobCountReached(U32 type, int count) {
  QMutexLocker lock(&m_queueMutex);
  return IsMaxJobCountReachedLocked(type, count);
}

// The caller must hold m_queueMutex. Walks the m_queued entries from the read index, wrapping at
// the ring's end, and tallies them by type.
bool CDevice::IsMaxJobCountReachedLocked(U32 type, int count) {
  const bool anyStep = type == JT_STEP_ANY;
  const U32 ring = anyStep ? 0 : Job_GetPrioClass(type);
  if (ring >= DEVICE_JOB_RINGS_USED) return false;
  int counts[JT_LAST] = {};
  U32 index = m_readIndex[ring];
  for (U32 n = 0; n < m_queued[ring]; ++n, index = NextIndex(index)) {
    const U32 t = JobAtomicType(&m_rings[ring][index]);
    if (t < JT_LAST) ++counts[t];
  }
  if (anyStep) {
    // Each step type is compared by itself, not their sum: one JT_STEP_INTO and one JT_STEP_OVER
    // do not reach a count of 2.
    for (U32 t = JT_STEP_INST; t <= JT_STEP_OUT; ++t) {
      if (counts[t] >= count) return true;
    }
    return false;
  }
  return type < JT_LAST && counts[type] >= count;
}

// Priority 0 to 2 searches that ring, 3 the ring the table gives the type, and 4 the rings in use
// from 0 upwards. The lock is released on return, so the caller must expect the slot to change.
DEVICE_JOB* CDevice::FindQueuedSlot(U32 type, U32 prio, int skip, bool pendingOnly) {
  U32 first = prio, last = prio;
  if (prio == 3)
    first = last = Job_GetPrioClass(type);
  else if (prio == 4)
    first = 0, last = DEVICE_JOB_RINGS_USED - 1;
  if (last >= DEVICE_JOB_RINGS_USED) return nullptr;
  QMutexLocker lock(&m_queueMutex);
  for (U32 ring = first; ring <= last; ++ring) {
    U32 index = m_readIndex[ring];
    for (U32 n = 0; n < m_queued[ring]; ++n, index = NextIndex(index)) {
      DEVICE_JOB* slot = &m_rings[ring][index];
      const U32 t = JobAtomicType(slot);
      if (t == 0 || (type != JT_ANY && t != type) || (pendingOnly && !JobIsPending(slot))) continue;
      // A skip of 2 passes over two matches and returns the third; 0 returns the first.
      if (skip-- <= 0) return slot;
    }
  }
  return nullptr;
}

// Index 0 is a hit, so test for >= 0. With priority 4 the index does not tell which ring it
// belongs to.
int CDevice::FindQueuedJob(U32 type, U32 prio, int skip) {
  const DEVICE_JOB* slot = FindQueuedSlot(type, prio, skip, false);
  return slot ? SlotIndexOf(slot, nullptr) : -1;
}

bool CDevice::IsJobQueuedOrRunning(U32 type) {
  // This look-up does not ask for the pending flag, so a cancelled job still sitting in its ring
  // counts as queued.
  if (FindQueuedJob(type, 4, 0) >= 0) return true;
  U64 id = 0;
  U32 current = 0;
  return GetCurrentJob(&id, &current) && current == type;
}

// To be called with the job about to be scheduled. A result of 1 means the target is already
// halted and the halt has nothing to do; 0 means go on, -1 a null job.
int CDevice::CancelStaleJobs(DEVICE_JOB* job) {
  if (!job) return -1;
  const U32 type = job->type;
  if (type == JT_HALT && IsTargetHalted()) {
    // Halted only for a semihosting request, the target runs on after the answer: the halt is the user's
    // and the answer keeps the target halted and reports it.
    if (m_semihostingOutstanding.load()) m_userHalt.store(1);
    return 1;
  }
  auto cancel = [this](U32 ring, U32 onlyType) {
    // Goes over the whole ring instead of the span counted by m_queued. Cancelling only clears the
    // pending flag; the record and its buffers stay in the slot.
    for (U32 i = 0; i < DEVICE_JOB_RING_SIZE; ++i) {
      DEVICE_JOB* slot = &m_rings[ring][i];
      const U32 t = JobAtomicType(slot);
      if (t == 0 || (onlyType != 0 && t != onlyType)) continue;
      const U32 flags = JobAtomicFlags(slot);
      if ((flags & JOB_FLAG_PENDING) && !(flags & JOB_FLAG_NOT_CANCELLABLE))
        JobClearFlags(slot, JOB_FLAG_PENDING);
    }
  };
  QMutexLocker lock(&m_queueMutex);
  // Execution control withdraws the waiting work of rings 1 and 2, while commands in ring 0 stay
  // in force.
  if (type == JT_RESET || type == JT_HALT || type == JT_CONTINUE || Job_IsStepType(type)) {
    cancel(2, 0);
    cancel(1, 0);
  } else if (type == JT_START_HSS) {
    cancel(1, JT_READ_HSS);
  } else if (type == JT_START_POWER_TRACE) {
    cancel(1, JT_READ_POWER_TRACE);
  }
  Wait_Notify();
  return 0;
}

// Covers the job rings but not the own ring, and spares records flagged as not cancellable.
void CDevice::CancelAllJobs() {
  QMutexLocker lock(&m_queueMutex);
  for (U32 ring = 0; ring < DEVICE_JOB_RINGS; ++ring) {
    for (U32 i = 0; i < DEVICE_JOB_RING_SIZE; ++i) {
      DEVICE_JOB* slot = &m_rings[ring][i];
      if (JobAtomicType(slot) == 0) continue;
      const U32 flags = JobAtomicFlags(slot);
      if ((flags & JOB_FLAG_PENDING) && !(flags & JOB_FLAG_NOT_CANCELLABLE))
        JobClearFlags(slot, JOB_FLAG_PENDING);
    }
  }
  Wait_Notify();
}

void CDevice::LogJobTimeout(U32 type) {
  char line[128];
  snprintf(line, sizeof line, "Timeout while waiting for Job %s", Job_GetTypeName(type));
  LogWarnMsg(line);
}

// Remembers id and type on entry to recognise the job later. Returns the id when it is finished or
// cancelled, and -1 on a timeout or when the thread is stopping.
I64 CDevice::WaitForSlot(DEVICE_JOB* slot, U8 ProcessGuiEvents, int TimeoutMS) {
  const U32 type = JobAtomicType(slot);
  const U64 id = JobAtomicId(slot);
  if (TimeoutMS < 0) TimeoutMS = Job_GetTimeout(type);
  const WAIT_RESULT r = Wait_Until(
      [&] {
        // A slot that was freed and reused holds another job: ours is done.
        const bool ours = JobAtomicId(slot) == id && JobAtomicType(slot) == type;
        bool done = !ours || !JobIsPending(slot);
        // A source step goes on after its job has returned; the wait covers it.
        if (done && Job_IsStepType(type) && m_srcStepInProgress.load()) done = false;
        if (done) return 1;
        // Evaluated after the completion test, so a job that has finished still counts as done
        // during a shutdown. The condition groups as (not running or stop requested) ? -1 : 0.
        return !isRunning() || m_stopRequested.load() ? -1 : 0;
      },
      TimeoutMS, ProcessGuiEvents != 0);
  if (r == WAIT_DONE) return static_cast<I64>(id);
  if (r == WAIT_TIMEOUT) LogJobTimeout(type);
  return -1;
}

I64 CDevice::WaitForJobCompletionOrTO(U32 type, U8 ProcessGuiEvents, int TimeoutMS) {
  // cancelled jobs still sit in the ring until the probe thread reaches them; they are not waited for
  DEVICE_JOB* slot = FindQueuedSlot(type, 4, 0, true);
  if (slot && ValidateJob(slot) == 1) {
    if (type == JT_ANY) return 1;
    // Read once more, since the queue lock was released after the look-up and the slot may have
    // been refilled with another type.
    if (JobAtomicType(slot) == type) {
      const QString name = QString::fromLatin1(Job_GetTypeName(type));
      const QString args = QStringLiteral(", JobType=%1 ProcessGuiEvents=%2 TimeoutMS=%3")
                               .arg(name)
                               .arg(ProcessGuiEvents ? 1 : 0)
                               .arg(TimeoutMS);
      Log_InfoToFile(QStringLiteral("Entering CDevice::WaitForJobCompletionOrTO") + args);
      const I64 r = WaitForSlot(slot, ProcessGuiEvents, TimeoutMS);
      Log_InfoToFile(QStringLiteral("Leaving CDevice::WaitForJobCompletionOrTO") + args);
      return r;
    }
  }
  // The job may have left the queue and be running already. It is then followed by id, and the
  // wait ends when the current job is another one or there is none.
  U64 id = 0;
  U32 currentType = 0;
  if (GetCurrentJob(&id, &currentType) && currentType == type) {
    if (TimeoutMS < 0) TimeoutMS = Job_GetTimeout(type);
    const WAIT_RESULT r = Wait_Until(
        [&] {
          U64 nowId = 0;
          U32 nowType = 0;
          if (!GetCurrentJob(&nowId, &nowType) || nowId != id) return 1;
          return !isRunning() || m_stopRequested.load() ? -1 : 0;
        },
        TimeoutMS, ProcessGuiEvents != 0);
    if (r == WAIT_TIMEOUT) LogJobTimeout(type);
    return static_cast<I64>(id);
  }
  // Neither queued nor running, so there is nothing to wait for.
  return 1;
}
