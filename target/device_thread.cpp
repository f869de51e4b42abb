// The probe thread's loop: batches of passes under the device API lock, the execution and completion of one
// job, made-up completions, the connection-lost test and the session state.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "foundation/log.h"
#include "foundation/wait.h"
#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_clock.h"
#include "target/device_event.h"
#include "target/device_session.h"

void CDevice::run() {
  SetProbeThreadId();
  QThread::currentThread()->setPriority(QThread::LowestPriority);
  UpdateQuorixLibVersion();
  UpdateQuorixLibPath();
  UpdateQuorixNumDevices();
  UpdateQuorixFuncPtrs();
  m_startedUp.release();

  bool woken = true;
  while (!m_stopRequested.load()) {
    m_apiLock.lock();
    const int passes = ProcessJobs();
    m_apiLock.unlock();
    SyncStopNotify();
    if (passes < DEVICE_BATCH_PASSES && !m_stopRequested.load() && !m_stopNotifyInstalled &&
        IsSemihostingSpin()) {
      // A program that just got a semihosting answer usually traps again a few instructions later; a
      // millisecond's sleep would be most of its round trip. Only the first moment is spun through: a
      // program that traps once a second would cost a core's twentieth. A probe that tells of the trap
      // wakes the thread instead.
      QThread::yieldCurrentThread();
    } else if (passes < DEVICE_BATCH_PASSES && !m_stopRequested.load()) {
      std::unique_lock<std::mutex> lock(m_wakeMutex);
      const auto pass = std::chrono::milliseconds(NextPassMs(passes, woken));
      if (IsConnected()) {
        woken = m_wakeCondition.wait_for(lock, pass, [this] { return m_wakeSignalled; });
      } else {
        m_wakeCondition.wait(lock, [this] { return m_wakeSignalled; });
        woken = true;
      }
      m_wakeSignalled = false;
    }
  }

  if (m_stopNotifyInstalled) {
    reinterpret_cast<void (*)(QUORIX_STOP_NOTIFY*, void*)>(m_stopNotifyInstalled)(nullptr, nullptr);
    m_stopNotifyInstalled = nullptr;
  }
  QMutexLocker lock(&m_apiLock);
  if (IsConnected()) {
    StopStreams();
    if (!IsConnectionLost()) {
      QUORIXARM_ClrBPEx(-1);
      QUORIXARM_ClrDataEvent(QUORIXARM_DATA_EVENT_HANDLE_ALL);
    }
  }
  ResetSessionState();
  if (QUORIXARM_IsOpen()) QUORIXARM_Close();
  Wait_Notify();
}

U32 CDevice::NextPassMs(int passes, bool woken) {
  // A source step's run is watched closely: the user waits for its stop, as a program that traps for
  // semihosting in bursts waits for its answers on a probe that must be polled. A halted target changes
  // nothing by itself: jobs and the GUI's answers wake the thread, and the halt status is looked at every
  // few seconds anyway; passes every 10 ms cost a few percent of a core at rest. A running one is looked at
  // as seldom when the library tells of its stop, else as its pace says.
  const DEVICE_STATES state = GetState();
  if (m_srcStepInProgress.load() || (!m_stopNotifyInstalled && IsSemihostingBurst())) return 1;
  if (state == DEVICE_STATE_HALTED) return 1000;
  if (state != DEVICE_STATE_RUNNING) return 10;
  if (m_stopNotifyInstalled) return 1000;
  return m_runPollPace.Next(passes > 0 || woken);
}

void CDevice::OnLibraryStop(void* device) {
  auto* self = static_cast<CDevice*>(device);
  self->m_stopNotified.store(true);
  self->Wake();
}

void CDevice::SyncStopNotify() {
  void* set = GetQuorixFuncPtr(DEVICE_LIB_FUNC_STOP_NOTIFY);
  if (set == m_stopNotifyInstalled) return;
  using SET_STOP_NOTIFY = void (*)(QUORIX_STOP_NOTIFY*, void*);
  if (m_stopNotifyInstalled) reinterpret_cast<SET_STOP_NOTIFY>(m_stopNotifyInstalled)(nullptr, nullptr);
  if (set) reinterpret_cast<SET_STOP_NOTIFY>(set)(&CDevice::OnLibraryStop, this);
  m_stopNotifyInstalled = set;
  // A stop while none was installed went unheard: the next pass asks.
  m_stopNotified.store(true);
}

int CDevice::ProcessJobs() {
  int passes = 0;
  for (; passes < DEVICE_BATCH_PASSES && !m_stopRequested.load(); ++passes) {
    CheckHandleNotifications();
    CheckHandleHalt();
    // A target believed halted is looked at now and then in case it runs after all.
    if (GetState() == DEVICE_STATE_HALTED) {
      const int status = PollTargetHaltStatus(5000);
      if (status == -1) {
        OnInvalidHaltStatus();
      } else if (status == 0) {
        MarkRunning();
        PostJobEvent(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
      }
    }

    DEVICE_JOB* job = nullptr;
    int validity = 0;
    char warning[160] = {};
    {
      QMutexLocker lock(&m_queueMutex);
      U32 ring = 0;
      for (U32 r = 0; r < DEVICE_JOB_RINGS_USED; ++r) {
        // Only a ring that holds queued jobs offers one: the slot at an idle read index may still carry a
        // completion the GUI has not dispatched.
        if (m_queued[r] == 0) continue;
        DEVICE_JOB* slot = &m_rings[r][m_readIndex[r]];
        if (JobAtomicType(slot) != 0) {
          job = slot;
          ring = r;
        } else {
          snprintf(warning, sizeof warning,
                   "Read pointer on empty job but queue not empty. Prio=%d, Rp=%d, Wp=%d",
                   static_cast<int>(r), static_cast<int>(m_readIndex[r]), static_cast<int>(m_writeIndex[r]));
        }
      }
      for (U32 r = 0; job && r < ring; ++r) {
        if (m_queued[r] == 0 || m_passedOver[r] < kRingPassOverLimit) continue;
        DEVICE_JOB* slot = &m_rings[r][m_readIndex[r]];
        if (JobAtomicType(slot) == 0) continue;
        job = slot;
        ring = r;
        break;
      }
      if (job) {
        for (U32 r = 0; r < DEVICE_JOB_RINGS_USED; ++r)
          m_passedOver[r] = r < ring && m_queued[r] != 0 ? m_passedOver[r] + 1 : 0;
        validity = ValidateJob(job);
        m_currentJobId.store(JobAtomicId(job));
        m_currentJobType.store(JobAtomicType(job));
        m_currentJobValid.store(true, std::memory_order_release);
        m_readIndex[ring] = (m_readIndex[ring] + 1) % DEVICE_JOB_RING_SIZE;
        --m_queued[ring];
      }
    }
    if (warning[0]) LogWarnMsg(warning);
    if (!job) break;
    if (validity != 1) {
      Log_Warning(
          QStringLiteral("Processing of invalid job queue entry was skipped. Reason: %1").arg(validity));
      if (validity != -2) FreeJob(job);
      continue;
    }
    CompleteJob(job);
  }
  return passes;
}

void CDevice::CompleteJob(DEVICE_JOB* job) {
  if (!JobIsPending(job)) {
    FreeJob(job);  // cancelled
    return;
  }
  const U32 type = job->type;
  int code = CancelStaleJobs(job);
  if (code == 1) {
    job->status = JOB_STATUS_DONE;
    job->result = 0;
    code = 0;
  } else if (code == -1) {
    job->status = JOB_STATUS_FAILED;
  } else {
    code = ExecuteJob(job);
    // Every failure is reported: a waiter for a flash download or a probe command must not take a
    // silently dropped job for success.
    job->status = code < 0 ? JOB_STATUS_FAILED : JOB_STATUS_DONE;
  }
  if (type == JT_RESET || Job_IsStepType(type)) job->result = static_cast<I64>(GetCachedPC());
  const bool asyncStep = (type == JT_STEP_INTO || type == JT_STEP_OVER || type == JT_STEP_OUT) && code == 1;
  const bool haltedInstead = type == JT_CONTINUE && code == 2;
  if (type == JT_HALT || type == JT_RUN_TO || asyncStep || haltedInstead) {
    // No completion is posted for these: the halt reports them. Waiters must not wait on them any more.
    ClearCurrentJobIf(JobAtomicId(job));
    FreeJob(job);
    return;
  }
  if (type == JT_WRITE_REGS && !IsNoCompletionEvent(type)) RefreshExecState();
  if (IsNoCompletionEvent(type)) {
    ClearCurrentJobIf(JobAtomicId(job));
    FreeJob(job);
    return;
  }
  // The pending bit goes before the post: once posted, the slot belongs to the GUI thread.
  JobClearFlags(job, JOB_FLAG_PENDING);
  Wait_Notify();
  TargetToGUI_JobProcessed(job);
}

namespace {

// A job's zone name: null when absent; the buffer's last byte is its terminator.
const char* ZoneParam(DEVICE_JOB* job, U32 index) {
  if (!job->param[index] || job->paramSize[index] == 0) return nullptr;
  job->param[index][job->paramSize[index] - 1] = 0;
  return reinterpret_cast<const char*>(job->param[index]);
}

}  // namespace

bool CDevice::ParamHolds(const DEVICE_JOB* job, U32 index, U64 bytes) const {
  return job->param[index] != nullptr && job->paramSize[index] > 0 &&
         static_cast<U64>(job->paramSize[index] - 1) >= bytes;
}

int CDevice::ExecuteJob(DEVICE_JOB* job) {
  const U64 count = job->input1;
  const I8 width = static_cast<I8>(job->input4 & 0xFF);
  switch (job->type) {
    case JT_CONNECT:
      return Connect(CONNECT_MODES(job->input1));
    case JT_CONFIGURE:
      return Configure(reinterpret_cast<const char*>(job->param[0]));
    case JT_SET_CONFIG_PARAM: {
      const char* text =
          job->param[0] && job->paramSize[0] != 0 ? reinterpret_cast<const char*>(job->param[0]) : nullptr;
      // The probe library learns of each parameter in queue order, as the probe thread takes it.
      QUORIX_SimNoteConfigParam(static_cast<int>(static_cast<I64>(job->input1)),
                                static_cast<I64>(job->input2), text);
      if (text) return SetConfigParam(DEV_CONFIG_PARAMS(job->input1), text);
      return SetConfigParam(DEV_CONFIG_PARAMS(job->input1), static_cast<I64>(job->input2));
    }
    case JT_GET_DEVICE_INFO: {
      U64 coreId = 0;
      const int r = GetDeviceInfo(reinterpret_cast<const char*>(job->param[0]), &coreId);
      job->result2 = coreId;
      return r;
    }
    case JT_DISCONNECT:
      return Disconnect();
    case JT_RESET:
      return Reset(RESET_MODES(job->input1));
    case JT_HALT:
      return Halt();
    case JT_CONTINUE:
      // A halt that came after the answer was dropped as the halt of a halted target: it wins over the
      // answer's resume. 2: the halt report is the completion.
      if (job->input2 == DEVICE_CONTINUE_ANSWERS_SEMIHOSTING && m_userHalt.load() &&
          m_semihostingOutstanding.load()) {
        HaltAtAnsweredSemihostingStop();
        return 2;
      }
      return Continue(RESUME_MODES(job->input1));
    case JT_STEP_INST:
      return StepInst();
    case JT_STEP_INTO:
      return StepInto();
    case JT_STEP_OVER:
      return StepOver(1);
    case JT_STEP_OUT:
      return StepOut();
    case JT_SET_BP: {
      const int r = SetBreakpoint(job->input1, BP_STATES(job->input2), BP_TYPES(job->input3));
      UpdateBPImplTypes();
      return r;
    }
    case JT_SET_BPS: {
      const U64 n = job->input1;
      if (n > JOB_PARAM_MAX_LENGTH / 8 || (n != 0 && !ParamHolds(job, 0, n * 8))) return -1;
      const int r = SetBreakpoints(static_cast<U32>(n), reinterpret_cast<const U64*>(job->param[0]),
                                   BP_STATES(job->input2), BP_TYPES(job->input3));
      job->result = r;
      UpdateBPImplTypes();
      return 0;
    }
    case JT_CLEAR_BP: {
      const int r = ClearBreakpoint(job->input1);
      UpdateBPImplTypes();
      return r;
    }
    case JT_CLEAR_BPS: {
      const U64 n = job->input1;
      if (n > JOB_PARAM_MAX_LENGTH / 8 || (n != 0 && !ParamHolds(job, 0, n * 8))) return -1;
      const int r = ClearBreakpoints(static_cast<U32>(n), reinterpret_cast<const U64*>(job->param[0]));
      job->result = r;
      UpdateBPImplTypes();
      return 0;
    }
    case JT_CLEAR_ALL_BPS:
      return ClearAllBreakpoints();
    case JT_EXEC_QUORIX_CMD: {
      const U32 answerSize = job->param[1] ? job->paramSize[1] : 0;
      job->result = ExecQuorixCmd(reinterpret_cast<const char*>(job->param[0]), answerSize,
                                  reinterpret_cast<char*>(job->param[1]), static_cast<U8>(job->input1));
      return static_cast<int>(job->result);
    }
    case JT_RESET_BPS:
      return ResetBreakpoints();
    case JT_WRITE_VECTOR_CATCH: {
      auto setVectorCatch = Device_GetSessionHooks().SetVectorCatch;
      U32 regBits = 0;
      if (!setVectorCatch || setVectorCatch(static_cast<U32>(job->input1), &regBits) != 0) {
        LogWarnMsg("SetVectorCatch: CORE API call failed");
        return -1;
      }
      // The plug-in only records the mask; the target's catch register is the probe's. Unconnected, the
      // mask waits for the write that follows every connection.
      if (IsConnected() && QUORIXARM_WriteVectorCatch(regBits) < 0) {
        LogWarnMsg("SetVectorCatch: QUORIX API call failed");
        return -1;
      }
      return 0;
    }
    case JT_READ_REGS:
      if (count == 0 || !ParamHolds(job, 0, count * 4) || !ParamHolds(job, 1, count * 8) ||
          !ParamHolds(job, 2, count))
        return -1;
      job->result4 = Device_GetWriteSerial();
      return ReadRegs(static_cast<U32>(count), reinterpret_cast<U32*>(job->param[0]),
                      reinterpret_cast<U64*>(job->param[1]), job->param[2]);
    case JT_WRITE_REGS:
      if (count == 0 || !ParamHolds(job, 0, count * 4) || !ParamHolds(job, 1, count * 8)) return -1;
      return WriteRegs(static_cast<U32>(count), reinterpret_cast<U32*>(job->param[0]),
                       reinterpret_cast<U64*>(job->param[1]));
    case JT_READ_MEM: {
      const U64 size = job->input2;
      if (size == 0 || size > JOB_PARAM_MAX_LENGTH || !ParamHolds(job, 0, size) ||
          (job->param[1] && !ParamHolds(job, 1, size)))
        return -1;
      job->result4 = Device_GetWriteSerial();
      const U32 r = ReadMemWithoutStatus(job->input1, ZoneParam(job, 2), static_cast<U32>(size),
                                         static_cast<U32>(job->input3), width, static_cast<U32>(job->input5),
                                         job->param[0], job->param[1]);
      job->result = r == ~0u ? -1 : static_cast<I64>(r);
      return r == 0 || r == ~0u ? -1 : 0;
    }
    case JT_WRITE_MEM: {
      const U64 size = job->input2;
      if (size == 0 || size > JOB_PARAM_MAX_LENGTH || !ParamHolds(job, 0, size)) return -1;
      const U32 r = WriteMem(job->input1, static_cast<U32>(size), static_cast<U32>(job->input3), width,
                             static_cast<U32>(job->input5), ZoneParam(job, 1), job->param[0]);
      job->result = r == ~0u ? -1 : static_cast<I64>(r);
      // A partial write is a failure: the caller must not take the target's memory for what it sent.
      return r == size ? 0 : -1;
    }
    case JT_ERASE_CHIP:
      return EraseChip();
    case JT_END_DOWNLOAD:
      job->result = EndDownload(job->input2 != 0);
      return static_cast<int>(job->result);
    case JT_RESET_EXEC_STATE:
      return ResetExecState();
    case JT_RUN_TO:
      return RunTo(job->input1, job->input2) == 1 ? 0 : -1;
    case JT_READ_SYS_REG: {
      if (!ParamHolds(job, 0, 1)) return -1;
      job->param[0][job->paramSize[0] - 1] = 0;
      U64 value = 0;
      const int r = ReadSysReg(reinterpret_cast<const char*>(job->param[0]), &value);
      job->result = static_cast<I64>(value);
      return r;
    }
    case JT_WRITE_SYS_REG:
      if (!ParamHolds(job, 0, 1)) return -1;
      job->param[0][job->paramSize[0] - 1] = 0;
      return WriteSysReg(reinterpret_cast<const char*>(job->param[0]), job->input1);
    case JT_WRITE_MEM_MULTIPLE: {
      const U64 ranges = job->input1;
      const U64 total = job->input2;
      if (ranges == 0 || ranges > JOB_PARAM_MAX_LENGTH / 16 || total > JOB_PARAM_MAX_LENGTH ||
          !ParamHolds(job, 0, ranges * 16) || !ParamHolds(job, 1, total))
        return -1;
      // Without the flag that brackets the write itself, the write is the first half of a download: it
      // opens the bracket that the end-of-download job closes, so that flash takes the bytes and the end's
      // error code is the programming's.
      if ((job->input5 & 0x10) == 0 && !m_downloadOpen) BeginDownload();
      const U32 r = WriteMemMultiple(static_cast<U32>(ranges), reinterpret_cast<const U64*>(job->param[0]),
                                     static_cast<U32>(total), job->param[1], static_cast<U32>(job->input3),
                                     width, static_cast<U32>(job->input5), ZoneParam(job, 2));
      job->result = static_cast<I64>(r);
      return r == 0 ? -1 : 0;
    }
    case JT_SET_EXEC_STATE: {
      U64 pc = job->input1;
      U8 pcStatus = static_cast<U8>(job->input2 & 0xFF);
      U64 sp = job->input3;
      U8 spStatus = static_cast<U8>(job->input4 & 0xFF);
      const int r = SetExecState(&pc, &pcStatus, &sp, &spStatus);
      job->input1 = pc;
      job->input2 = pcStatus;
      job->input3 = sp;
      job->input4 = spStatus;
      return r;
    }
    case JT_SET_WPS:
    case JT_CLEAR_WPS:
    case JT_CLEAR_ALL_WPS:
    case JT_SET_TPS:
    case JT_CLEAR_TPS:
    case JT_CLEAR_ALL_TPS:
      return ExecuteEventTableJob(job);
    case JT_START_SIMPLE_TRACE:
    case JT_STOP_SIMPLE_TRACE:
    case JT_READ_SIMPLE_TRACE:
    case JT_READ_INST_STATS:
    case JT_FLUSH_STRACE_BUFFER:
    case JT_START_SWO_TRACE:
    case JT_STOP_SWO_TRACE:
    case JT_READ_SWO_TRACE:
    case JT_SWO_GET_COMPAT_SPEEDS:
    case JT_MEASURE_CORE_SPEED:
      return ExecuteTraceJob(job);
    case JT_START_KVX:
    case JT_STOP_KVX:
    case JT_READ_KVX:
    case JT_WRITE_KVX:
    case JT_START_HSS:
    case JT_STOP_HSS:
    case JT_READ_HSS:
    case JT_START_POWER_TRACE:
    case JT_STOP_POWER_TRACE:
    case JT_READ_POWER_TRACE:
    case JT_FLUSH_POWER_TRACE:
      return ExecuteStreamJob(job);
    default:  // JT_READ_BYTE, JT_WRITE_BYTE, JT_FLUSH_KVX, pseudo-types
      return -1;
  }
}

void CDevice::PostJobEvent(U32 type, U32 status, U64 input1, I64 result, U64 result2) {
  if (type == 0 || type >= JT_LAST || IsNoCompletionEvent(type)) return;
  DEVICE_JOB* slot = nullptr;
  {
    QMutexLocker lock(&m_ownRingMutex);
    DEVICE_JOB* candidate = &m_ownRing[m_ownWriteIndex];
    // A record whose completion the GUI has not dispatched yet is never reused.
    if (JobAtomicType(candidate) == 0) {
      slot = candidate;
      m_ownWriteIndex = (m_ownWriteIndex + 1) % DEVICE_OWN_RING_SIZE;
      DEVICE_JOB record = {};
      record.type = type;
      record.status = status;
      record.input1 = input1;
      record.result = result;
      record.result2 = result2;
      record.flags = type == JT_RESET ? static_cast<U32>(JOB_FLAG_RESEND) : 0u;
      StoreSlot(slot, &record);
    }
  }
  if (!slot) {
    char line[128];
    snprintf(line, sizeof line, "Completion of %s not posted: too many undelivered device completions",
             Job_GetTypeName(type));
    LogWarnMsg(line);
    return;
  }
  TargetToGUI_JobProcessed(slot);
}

void CDevice::MarkRunning() { TransitionTo(DEVICE_STATE_RUNNING); }

bool CDevice::TestConnectionLost() {
  if (!IsConnected()) return false;
  const int halted = QUORIXARM_IsHalted();
  if (halted < 0) {
    OnInvalidHaltStatus();
    return true;
  }
  if (halted == 0 && GetState() == DEVICE_STATE_HALTED) {
    MarkRunning();
    PostJobEvent(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
  }
  return false;
}

void CDevice::ResetSessionState() {
  // Disconnected; connecting again starts with a poll that reports the target's actual state as a halt.
  TransitionTo(DEVICE_STATE_DISCONNECTED);
  m_srcStepInProgress.store(0);
  m_resetPending.store(0);
  m_userHalt.store(0);
  m_semihostingOutstanding.store(0);
  m_semihostStopPc = ~0ull;
  m_pendingSrcStepKind = 0;
  m_savedResumeMode = GO_USER;
  m_execEventCode = 0;
  m_runToAddr = ~0ull;
  m_runToSp = ~0ull;
  m_stepExitAddr = ~0ull;
  m_stepExitSp = ~0ull;
  ResetExecState();
  ResetStreamState();
}

bool CDevice::IsTargetAccessible(U8 flags) {
  if (!IsConnected()) return false;
  if (Device_GetSysVar(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 0 && !(flags & 1)) return false;
  if (IsHaltedFlag()) return true;
  const bool halted = QThread::currentThreadId() == ProbeThreadId() && IsTargetHalted();
  return halted || IsBackgroundMemAccessAvailable();
}

bool CDevice::IsBackgroundMemAccessAvailable() {
  const U8 bma = GetHWCapabilityFlag(DEVICE_HW_CAP_BMA);
  return bma == 1 || (bma == 2 && Device_GetSysVar(VAR_ALLOW_BMA_EMULATION) != 0);
}
