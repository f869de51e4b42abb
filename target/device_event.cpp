// The TargetToGUI ring, its entry points, the worker that drains it and the fan-out to the listeners.
#include "target/device_event.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QTimerEvent>
#include <cstring>

#include "foundation/app.h"
#include "target/device.h"
#include "target/device_session.h"

namespace {

// One slot of the ring. kind doubles as the ownership flag: 0 means free, anything else means
// published. The other fields are plain data, written before kind is stored with release order and
// read after it is loaded with acquire order. value1 holds the DEVICE_JOB pointer for a job
// completion and the text slot number for a text event.
struct RING_ENTRY {
  std::atomic<I32> kind{0};
  U32 stopId = 0;
  U64 value1 = 0;
  U64 value2 = 0;
  U32 textSlot = 0;
};

RING_ENTRY EventRing[DEVICE_EVENT_RING_SIZE];
// EventWriteIndex moves when a slot is claimed, not when it is filled, so it can run ahead of what
// the reader may take. A reader that meets kind 0 stops there, which keeps events in claim order
// even when a later pusher finishes first.
U32 EventWriteIndex = 0;                // under PushMutex
std::atomic<U32> EventReadIndex{0};     // advanced under PopMutex
std::atomic<U32> NotifyOutstanding{0};  // notifications pushed and not yet popped
// Pushers and poppers use separate locks so that neither side holds up the other.
// TargetToGUI_ResetRing is the one place that takes both, PushMutex first; new code that needs
// both must keep that order or it can deadlock.
QMutex PushMutex;
QMutex PopMutex;

// Texts are claimed in push order and released in pop order; at most DEVICE_EVENT_NOTIFY_LIMIT are
// outstanding, so the slot a new text takes is never one whose event is still unread.
char TextRing[DEVICE_EVENT_TEXT_SLOTS][DEVICE_EVENT_TEXT_MAX + 1];
U32 TextWriteIndex = 0;  // under PushMutex

QMutex WorkerMutex;
CDeviceEventWorker* Worker = nullptr;  // under WorkerMutex
// True from the moment a wake is posted until it runs on the worker's thread. A burst of 100
// pushes in that time posts one queued call instead of 100.
std::atomic<bool> WorkerWakePosted{false};

U32 DispatchStopId = 0;        // GUI thread: the stop id of the event being delivered
U32 LastHaltReportStopId = 0;  // GUI thread

// Job types whose completion moves LastHaltReportStopId forward. JT_AFTER_RESET is absent because
// it is made from a JT_RESET during dispatch and does not travel through the ring for that
// purpose.
bool ReportsAHalt(U32 type) {
  return type == JT_HALT || type == JT_RESET || type == JT_CONNECT || Job_IsStepType(type);
}

// Push, pop and the text slots all rely on this list. A new event kind that carries text must be
// added here, otherwise no TextRing slot is claimed for it and TargetToGUI_PopEvent leaves the
// caller's text buffer untouched.
bool HasText(int kind) {
  return kind == DEVICE_EVENT_LOG_MSG || kind == DEVICE_EVENT_SET_STATUS_MSG ||
         kind == DEVICE_EVENT_SET_PROGRESS_MSG;
}

// Gives false as long as App_GuiThreadId is unset, so Announce queues its event in that phase
// instead of delivering it directly.
bool OnGuiThread() { return App_GuiThreadId != nullptr && QThread::currentThreadId() == App_GuiThreadId; }

// Called by a pusher after its event is published. Holding WorkerMutex keeps the worker from
// finishing its destructor while the call is being posted to it. With no worker the test ends
// before the exchange, so the flag is not left set without a posted call behind it.
void WakeWorker() {
  QMutexLocker lock(&WorkerMutex);
  if (!Worker || WorkerWakePosted.exchange(true)) return;
  // runs on the worker's (GUI) thread; it captures nothing and looks the worker up again there
  QMetaObject::invokeMethod(
      Worker,
      [] {
        // Cleared before the timer is looked at, so a push from now on posts a wake of its own. A
        // push that found the flag still set had already published its event, and the timer
        // started below will find it.
        WorkerWakePosted.store(false);
        QMutexLocker lock(&WorkerMutex);
        // An active timer is left alone: its next tick, or the batch now running, picks the event
        // up. Restarting it on each wake could put the tick off again and again.
        if (Worker && !Worker->isActive()) Worker->start(1);
      },
      Qt::QueuedConnection);
}

// ---- listener list: a static head node and further nodes; GUI thread only ----
struct LISTENER_NODE {
  CDeviceEventListener* listener;
  LISTENER_NODE* next;
};
// Constant initialisation makes the head usable before any constructor of a global object runs, so
// a listener with static storage can register itself. The head is not heap memory and must not be
// deleted; it is only emptied and filled again.
LISTENER_NODE ListHead = {nullptr, nullptr};
int DispatchDepth = 0;  // nodes are only unlinked while no dispatch walks the list

// Calls f for each registered listener and tolerates listeners being created, destroyed or
// dispatched to from inside f. Unlink only empties nodes while DispatchDepth is above 0, so
// node->next stays readable even when f destroys the listener it was called for. A listener
// registered during the walk is reached too if its node lies ahead.
template <typename F>
void ForEachListener(F f) {
  ++DispatchDepth;
  for (LISTENER_NODE* node = &ListHead; node; node = node->next) {
    if (node->listener) f(node->listener);
  }
  // Only the outermost walk may free nodes, because an enclosing one still holds a pointer into
  // the list.
  if (--DispatchDepth == 0) {
    // drop the nodes emptied during the walk
    for (LISTENER_NODE* prev = &ListHead; prev->next;) {
      LISTENER_NODE* node = prev->next;
      // The empty last node is kept as the place for the next registration. prev stays put after a
      // removal, so neighbouring holes go as well: with A, empty, empty, B, tail, both empties are
      // removed while prev is still at A.
      if (!node->listener && node->next) {
        prev->next = node->next;
        delete node;
      } else {
        prev = node;
      }
    }
  }
}

// Fills the first empty node, or the last one if none is empty, and sees to it that an empty node
// follows. The first registration fills ListHead and appends a tail; the second fills that tail
// and appends another. A hole left by Unlink is reused, so listeners are not necessarily called in
// the order of their creation.
void Register(CDeviceEventListener* listener) {
  LISTENER_NODE* node = &ListHead;
  while (node->listener && node->next) node = node->next;
  if (node->listener) {
    node->next = new LISTENER_NODE{nullptr, nullptr};
    node = node->next;
  }
  node->listener = listener;
  if (!node->next) node->next = new LISTENER_NODE{nullptr, nullptr};
}

// Empties the listener's node so that a running walk passes over it. Outside a dispatch the node
// is freed at once, unless it is the last one; during a dispatch ForEachListener frees it at the
// end. A listener that is not in the list changes nothing.
void Unlink(CDeviceEventListener* listener) {
  if (ListHead.listener == listener) {
    ListHead.listener = nullptr;
    return;
  }
  for (LISTENER_NODE* prev = &ListHead; prev->next; prev = prev->next) {
    LISTENER_NODE* node = prev->next;
    if (node->listener != listener) continue;
    node->listener = nullptr;
    if (DispatchDepth == 0 && node->next) {
      prev->next = node->next;
      delete node;
    }
    return;
  }
}

void Deliver(CDeviceEventListener* listener, DEVICE_JOB* job) {
  if (listener) listener->OnDeviceJobProcessed(job);
}

}  // namespace

// ---- listener ----

CDeviceEventListener::CDeviceEventListener() { Register(this); }

CDeviceEventListener::~CDeviceEventListener() {
  if (auto remove = Device_GetSessionHooks().RemoveListenerRequests) remove(this);
  Unlink(this);
}

void CDeviceEventListener::OnDeviceJobProcessed(DEVICE_JOB* j) {
  // Turns one finished job into the matching Done or Failed handler of this listener, then into
  // the broader state-changed handlers further down. The job's parameter pointers are only lent:
  // the dispatcher frees the job after the last listener, so a handler has to copy what it wants
  // to keep.
  if (!j) return;
  const U32 type = j->type;
  // Raised ahead of the specific handler and whatever the job's status. The argument is true for
  // the two register writes and false for other jobs that write. Nothing is raised until the
  // initial program operation is complete.
  if (Job_HasWriteEffect(type) && Device_GetSysVar(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0)
    OnDeviceWriteAccess(type == JT_WRITE_REGS || type == JT_WRITE_SYS_REG);
  const bool ok = j->status == JOB_STATUS_DONE;
  // param holds addresses as integers. p0 has a meaning only for the job types that put a string
  // in param[0]; the other cases cast the same value to their own type.
  const char* p0 = reinterpret_cast<const char*>(j->param[0]);
  // These keep the low 32 bits and serve counts, indices and flags. Addresses have to be passed as
  // j->input1 in full width, as the breakpoint and memory cases do.
  const U32 u1 = static_cast<U32>(j->input1), u2 = static_cast<U32>(j->input2),
            u3 = static_cast<U32>(j->input3), u4 = static_cast<U32>(j->input4);
  // Must be worked out before m_stopReported is updated below, since a successful continue clears
  // that flag. After a reported halt, a semihosting answer gives OnDeviceResumeDone; if another
  // such answer follows with no stop reported in between, it gives OnDeviceSemihostingResumeDone.
  const bool answersUnseenStop =
      ok && type == JT_CONTINUE && j->input2 == DEVICE_CONTINUE_ANSWERS_SEMIHOSTING && !m_stopReported;
  if (ok && (type == JT_CONNECT || type == JT_RESET || type == JT_HALT || Job_IsStepType(type)))
    m_stopReported = true;
  else if (ok && type == JT_CONTINUE)
    m_stopReported = false;
  // Types without a case fall through to default and still take part in the group checks after the
  // switch.
  switch (type) {
    case JT_CONNECT:
      ok ? OnDeviceConnectDone(CONNECT_MODES(j->input1)) : OnDeviceConnectFailed(CONNECT_MODES(j->input1));
      break;
    case JT_DISCONNECT:
      ok ? OnDeviceDisconnectDone() : OnDeviceDisconnectFailed();
      break;
    case JT_RESET:
      ok ? OnDeviceResetDone(j->result, RESET_MODES(j->input1))
         : OnDeviceResetFailed(j->result, RESET_MODES(j->input1));
      break;
    case JT_AFTER_RESET:
      ok ? AfterDeviceResetDone(j->result, RESET_MODES(j->input1))
         : AfterDeviceResetFailed(j->result, RESET_MODES(j->input1));
      break;
    case JT_HALT:
      ok ? OnDeviceHaltDone(j->result, HALT_REASONS(j->result2)) : OnDeviceHaltFailed();
      break;
    case JT_CONTINUE:
      if (!ok)
        OnDeviceResumeFailed(RESUME_MODES(j->input1));
      else if (answersUnseenStop)
        OnDeviceSemihostingResumeDone(RESUME_MODES(j->input1));
      else
        OnDeviceResumeDone(RESUME_MODES(j->input1));
      break;
    case JT_STEP_INST:
      ok ? OnDeviceStepInstDone(j->result) : OnDeviceStepInstFailed(j->result);
      break;
    case JT_STEP_INTO:
      ok ? OnDeviceStepIntoDone(j->result) : OnDeviceStepIntoFailed(j->result);
      break;
    case JT_STEP_OVER:
      ok ? OnDeviceStepOverDone(j->result) : OnDeviceStepOverFailed(j->result);
      break;
    case JT_STEP_OUT:
      ok ? OnDeviceStepOutDone(j->result) : OnDeviceStepOutFailed(j->result);
      break;
    case JT_EXEC_QUORIX_CMD:
      ok ? OnDeviceExecQuorixCmdDone(p0)
         : OnDeviceExecQuorixCmdFailed(p0, reinterpret_cast<char*>(j->param[1]));
      break;
    case JT_SET_BP:
      ok ? OnDeviceSetBPDone(j->input1) : OnDeviceSetBPFailed(j->input1);
      break;
    case JT_SET_BPS:
      ok ? OnDeviceSetBPsDone(u1, reinterpret_cast<U64*>(j->param[0]))
         : OnDeviceSetBPsFailed(u1, reinterpret_cast<U64*>(j->param[0]));
      break;
    case JT_CLEAR_BP:
      ok ? OnDeviceClearBPDone(j->input1) : OnDeviceClearBPFailed(j->input1);
      break;
    case JT_CLEAR_BPS:
      ok ? OnDeviceClearBPsDone(u1, reinterpret_cast<U64*>(j->param[0]))
         : OnDeviceClearBPsFailed(u1, reinterpret_cast<U64*>(j->param[0]));
      break;
    case JT_CLEAR_ALL_BPS:
      ok ? OnDeviceClearAllBPsDone() : OnDeviceClearAllBPsFailed();
      break;
    case JT_RESET_BPS:
      ok ? OnDeviceResetBPsDone() : OnDeviceResetBPsFailed();
      break;
    case JT_SET_WPS:
      ok ? OnDeviceSetWPsDone(u1, reinterpret_cast<WP*>(j->param[0]))
         : OnDeviceSetWPsFailed(u1, reinterpret_cast<WP*>(j->param[0]));
      break;
    case JT_CLEAR_WPS:
      ok ? OnDeviceClearWPsDone(u1, reinterpret_cast<WP*>(j->param[0]))
         : OnDeviceClearWPsFailed(u1, reinterpret_cast<WP*>(j->param[0]));
      break;
    case JT_CLEAR_ALL_WPS:
      ok ? OnDeviceClearAllWPsDone() : OnDeviceClearAllWPsFailed();
      break;
    case JT_WRITE_VECTOR_CATCH:
      ok ? OnDeviceWriteVectorCatchDone(u1) : OnDeviceWriteVectorCatchFailed(u1);
      break;
    case JT_READ_REGS:
      ok ? OnDeviceReadRegsDone(u1, reinterpret_cast<U32*>(j->param[0]), reinterpret_cast<U64*>(j->param[1]),
                                j->param[2])
         : OnDeviceReadRegsFailed(u1, reinterpret_cast<U32*>(j->param[0]));
      break;
    case JT_WRITE_REGS:
      ok ? OnDeviceWriteRegsDone(u1, reinterpret_cast<U32*>(j->param[0]), reinterpret_cast<U64*>(j->param[1]))
         : OnDeviceWriteRegsFailed(u1, reinterpret_cast<U32*>(j->param[0]),
                                   reinterpret_cast<U64*>(j->param[1]));
      break;
    case JT_READ_SYS_REG:
      ok ? OnDeviceReadSysRegDone(p0, j->result) : OnDeviceReadSysRegFailed(p0);
      break;
    case JT_WRITE_SYS_REG:
      ok ? OnDeviceWriteSysRegDone(p0, j->result) : OnDeviceWriteSysRegFailed(p0);
      break;
    case JT_END_DOWNLOAD:
      ok ? OnDeviceEndDownloadDone(p0, DOWNLOAD_MODES(j->input1))
         : OnDeviceEndDownloadFailed(p0, DOWNLOAD_MODES(j->input1), static_cast<int>(j->result));
      break;
    case JT_READ_MEM:
      ok ? OnDeviceReadMemDone(j->input1, u2, reinterpret_cast<const char*>(j->param[2]), j->param[0],
                               j->param[1])
         : OnDeviceReadMemFailed(j->input1, u2, reinterpret_cast<const char*>(j->param[2]));
      break;
    case JT_WRITE_MEM:
      ok ? OnDeviceWriteMemDone(j->input1, u2, j->param[0])
         : OnDeviceWriteMemFailed(j->input1, u2, j->param[0]);
      break;
    case JT_WRITE_MEM_MULTIPLE:
      ok ? OnDeviceWriteMemMultipleDone(u1, reinterpret_cast<U64*>(j->param[0]), j->param[1])
         : OnDeviceWriteMemMultipleFailed(u1, reinterpret_cast<U64*>(j->param[0]), j->param[1]);
      break;
    case JT_ERASE_CHIP:
      ok ? OnDeviceEraseChipDone() : OnDeviceEraseChipFailed();
      break;
    case JT_START_SIMPLE_TRACE:
      ok ? OnDeviceStartInstTraceDone() : OnDeviceStartInstTraceFailed();
      break;
    case JT_STOP_SIMPLE_TRACE:
      ok ? OnDeviceStopInstTraceDone() : OnDeviceStopInstTraceFailed();
      break;
    case JT_READ_SIMPLE_TRACE:
      ok ? OnDeviceReadInstTraceDone(
               u1, j->result, j->result2, j->result3, reinterpret_cast<U64*>(j->param[0]),
               reinterpret_cast<QUORIX_STRACE_TIMESTAMP_INFO*>(j->param[1]), static_cast<I64>(j->result4))
         : OnDeviceReadInstTraceFailed(u1);
      break;
    case JT_READ_INST_STATS:
      ok ? OnDeviceReadInstStatsDone(u1, reinterpret_cast<U64*>(j->param[0]), j->result, j->result2,
                                     j->result3, reinterpret_cast<QUORIX_STRACE_INST_STAT*>(j->param[1]),
                                     reinterpret_cast<QUORIX_STRACE_INST_STAT*>(j->param[2]))
         : OnDeviceReadInstStatsFailed(u1, reinterpret_cast<U64*>(j->param[0]));
      break;
    case JT_FLUSH_STRACE_BUFFER:
      ok ? OnDeviceFlushInstTraceDone() : OnDeviceFlushInstTraceFailed();
      break;
    case JT_START_SWO_TRACE:
      ok ? OnDeviceStartSWOTraceDone(u1, u2, u3) : OnDeviceStartSWOTraceFailed(u1, u2, u3);
      break;
    case JT_STOP_SWO_TRACE:
      ok ? OnDeviceStopSWOTraceDone(u1) : OnDeviceStopSWOTraceFailed(u1);
      break;
    case JT_READ_SWO_TRACE:
      ok ? OnDeviceReadSWOTraceDone(u1, u2, j->result, j->param[0]) : OnDeviceReadSWOTraceFailed(u1, u2);
      break;
    case JT_SWO_GET_COMPAT_SPEEDS:
      ok ? OnDeviceGetSWOSpeedsDone(u1, u2, reinterpret_cast<U32*>(j->param[0]))
         : OnDeviceGetSWOSpeedsFailed(u1, u2, reinterpret_cast<U32*>(j->param[0]));
      break;
    case JT_START_KVX:
      ok ? OnDeviceStartKVXDone() : OnDeviceStartKVXFailed();
      break;
    case JT_STOP_KVX:
      ok ? OnDeviceStopKVXDone() : OnDeviceStopKVXFailed();
      break;
    case JT_READ_KVX:
      ok ? OnDeviceReadKVXDone(u1, u2, j->result, j->param[0]) : OnDeviceReadKVXFailed(u1, u2);
      break;
    case JT_WRITE_KVX:
      // The failure handler gets result2, read as a signed value, in addition to the request's own
      // inputs.
      ok ? OnDeviceWriteKVXDone(u1, u2, j->param[0])
         : OnDeviceWriteKVXFailed(u1, u2, static_cast<I64>(j->result2), j->param[0]);
      break;
    case JT_START_HSS:
      ok ? OnDeviceStartHSSDone(u1, reinterpret_cast<U64*>(j->param[0]), static_cast<int>(j->input2),
                                static_cast<int>(j->input3))
         : OnDeviceStartHSSFailed(u1, reinterpret_cast<U64*>(j->param[0]), static_cast<int>(j->input2),
                                  static_cast<int>(j->input3));
      break;
    case JT_STOP_HSS:
      ok ? OnDeviceStopHSSDone() : OnDeviceStopHSSFailed();
      break;
    case JT_READ_HSS:
      ok ? OnDeviceReadHSSDone(u1, j->result, j->param[0]) : OnDeviceReadHSSFailed(u1);
      break;
    case JT_START_POWER_TRACE:
      // On success the second argument is result2 from the job, on failure it is the input2 that
      // was asked for.
      ok ? OnDeviceStartPowerTraceDone(u1, static_cast<I64>(j->result2), u3, u4)
         : OnDeviceStartPowerTraceFailed(u1, u2, u3, u4);
      break;
    case JT_STOP_POWER_TRACE:
      ok ? OnDeviceStopPowerTraceDone() : OnDeviceStopPowerTraceFailed();
      break;
    case JT_READ_POWER_TRACE:
      ok ? OnDeviceReadPowerTraceDone(u1, j->result, reinterpret_cast<U64*>(j->param[0]))
         : OnDeviceReadPowerTraceFailed(u1);
      break;
    case JT_FLUSH_POWER_TRACE:
      ok ? OnDeviceFlushPowerTraceDone() : OnDeviceFlushPowerTraceFailed();
      break;
    case JT_CONFIGURE:
      ok ? OnDeviceConfigureDone(p0) : OnDeviceConfigureFailed(p0);
      break;
    case JT_SET_CONFIG_PARAM:
      // One job type serves two kinds of parameter. A non-zero param[0] marks a string value;
      // otherwise the value is the number in input2.
      if (j->param[0])
        ok ? OnDeviceSetConfigParamStrDone(DEV_CONFIG_PARAMS(j->input1), p0)
           : OnDeviceSetConfigParamStrFailed(DEV_CONFIG_PARAMS(j->input1), p0);
      else
        ok ? OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS(j->input1), u2)
           : OnDeviceSetConfigParamFailed(DEV_CONFIG_PARAMS(j->input1), u2);
      break;
    case JT_GET_DEVICE_INFO:
      ok ? OnDeviceGetDeviceInfoDone(p0, j->result2) : OnDeviceGetDeviceInfoFailed(p0);
      break;
    case JT_MEASURE_CORE_SPEED:
      ok ? OnDeviceMeasureCoreSpeedDone(j->result) : OnDeviceMeasureCoreSpeedFailed();
      break;
    case JT_RESET_EXEC_STATE:
      ok ? OnDeviceResetExecStateDone() : OnDeviceResetExecStateFailed();
      break;
    case JT_SET_EXEC_STATE:
      ok ? OnDeviceSetExecStateDone(j->input1, static_cast<U8>(j->input2), j->input3,
                                    static_cast<U8>(j->input4))
         : OnDeviceSetExecStateFailed(j->input1, static_cast<U8>(j->input2), j->input3,
                                      static_cast<U8>(j->input4));
      break;
    default:
      break;
  }
  // The group handlers follow the specific ones and are called for failed jobs too. The
  // comparisons depend on the order of the JT_ constants: a type inserted between JT_SET_BP and
  // JT_CLEAR_ALL_BPS, for example, would also count as a breakpoint change.
  if (Job_IsStepType(type)) {
    OnDeviceStepped(j->result);
  } else if (type >= JT_SET_BP && type <= JT_CLEAR_ALL_BPS) {
    OnDeviceBPStateChanged();
  } else if (type >= JT_SET_WPS && type <= JT_CLEAR_ALL_WPS) {
    OnDeviceWPStateChanged();
  } else if (type >= JT_SET_TPS && type <= JT_CLEAR_ALL_TPS) {
    OnDeviceTPStateChanged();
  } else if (type == JT_WRITE_REGS && j->param[0] && j->param[1] && j->paramSize[0] > sizeof(U32) &&
             j->paramSize[1] > sizeof(U64) && Device_GetSysVar(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0) {
    auto pcIndex = Device_GetSessionHooks().GetPCProbeRegIndex;
    // Without the hook the index stays at -1 and the comparison below cannot succeed.
    const I32 pcReg = pcIndex ? pcIndex() : -1;
    U32 firstReg = 0;
    U64 firstValue = 0;
    // memcpy makes no demand on the alignment of the parameter buffers.
    memcpy(&firstReg, j->param[0], sizeof firstReg);
    memcpy(&firstValue, j->param[1], sizeof firstValue);
    // Writing the program counter moves the place where the target stands, so it is passed on as a
    // halt at the new value. HR_PC_WRITTEN lets the handler tell it from a real stop.
    if (pcReg >= 0 && firstReg == static_cast<U32>(pcReg)) OnDeviceHaltDone(firstValue, HR_PC_WRITTEN);
  }
}

// ---- ring ----

int TargetToGUI_PushEvent(int kind, U64 value1, U64 value2, const char* text) {
  // Kind 0 must not get in, because a slot storing it would look free. The function may be called
  // from any thread: it claims a slot under the lock, fills it outside the lock, publishes it and
  // wakes the worker. On -1 nothing was queued and a job passed in still belongs to the caller.
  if (kind <= DEVICE_EVENT_NONE || kind >= DEVICE_EVENT_KIND_COUNT) return -1;
  const bool notification = kind != DEVICE_EVENT_JOB_PROCESSED;
  // once published the record belongs to the GUI thread, which may free it at once: read its id first
  const U64 jobId = notification ? 0 : JobAtomicId(reinterpret_cast<const DEVICE_JOB*>(value1));
  RING_ENTRY* entry = nullptr;
  U32 textSlot = 0;
  {
    QMutexLocker lock(&PushMutex);
    RING_ENTRY* candidate = &EventRing[EventWriteIndex];
    // A slot is taken as long as its kind is not 0. Notifications also have to stay below
    // DEVICE_EVENT_NOTIFY_LIMIT, whereas a job completion is refused only when its slot is taken.
    const bool full =
        candidate->kind.load(std::memory_order_acquire) != 0 ||
        (notification && NotifyOutstanding.load(std::memory_order_acquire) >= DEVICE_EVENT_NOTIFY_LIMIT);
    if (!full) {
      entry = candidate;
      EventWriteIndex = (EventWriteIndex + 1) % DEVICE_EVENT_RING_SIZE;
      // Counted under the same lock as the limit test, so two pushers cannot both pass on the last
      // free place.
      if (notification) NotifyOutstanding.fetch_add(1, std::memory_order_acq_rel);
      if (HasText(kind)) {
        textSlot = TextWriteIndex;
        TextWriteIndex = (TextWriteIndex + 1) % DEVICE_EVENT_TEXT_SLOTS;
      }
    }
  }
  if (!entry) {
    qWarning("TargetToGUI event queue full. job not inserted");
    return -1;
  }
  if (HasText(kind)) {
    char* slot = TextRing[textSlot];
    if (text) {
      // Longer texts are cut to DEVICE_EVENT_TEXT_MAX characters. strncpy writes no terminator in
      // that case, hence the explicit one. A null text becomes an empty string.
      strncpy(slot, text, DEVICE_EVENT_TEXT_MAX);
      slot[DEVICE_EVENT_TEXT_MAX] = 0;
    } else {
      slot[0] = 0;
    }
    // For text kinds the caller's value1 is replaced by the slot number, so further data has to go
    // in value2, as the log flags do.
    value1 = textSlot;
    entry->textSlot = textSlot;
  }
  // Stamped at the push: what the event tells belongs to the latest halt at that moment.
  const U32 stopId = Device_GetStopId();
  // The job has to be stamped before kind is stored, since the record may be gone right after
  // that. ShouldSkipJobEvent later compares this stamp with the current stop id.
  if (!notification) reinterpret_cast<DEVICE_JOB*>(value1)->stopId = stopId;
  entry->stopId = stopId;
  entry->value1 = value1;
  entry->value2 = value2;
  // Publishes the slot. The release order makes the fields and the text visible to a reader that
  // sees the new kind, so all writes to the entry have to stay above this line.
  entry->kind.store(kind, std::memory_order_release);
  if (kind == DEVICE_EVENT_JOB_PROCESSED) CDevice::GetInstance()->ClearCurrentJobIf(jobId);
  // Comes after publication; a worker woken earlier could find the slot still empty and stop
  // again.
  WakeWorker();
  return 0;
}

// Takes the oldest published event, or sets kind to DEVICE_EVENT_NONE if there is none. textOut
// may be null; otherwise it needs room for DEVICE_EVENT_TEXT_MAX + 1 characters and is written
// only for text kinds. Popping a job completion hands the job to the caller, who has to free it.
void TargetToGUI_PopEvent(DEVICE_EVENT* out, char* textOut) {
  out->kind = DEVICE_EVENT_NONE;
  out->stopId = 0;
  out->value1 = out->value2 = 0;
  // A look without the lock keeps polling an empty ring cheap. The test is repeated under
  // PopMutex, because another popper may have taken the event in between.
  if (EventRing[EventReadIndex.load(std::memory_order_acquire)].kind.load(std::memory_order_acquire) == 0)
    return;
  QMutexLocker lock(&PopMutex);
  const U32 read = EventReadIndex.load(std::memory_order_relaxed);
  RING_ENTRY* entry = &EventRing[read];
  const I32 kind = entry->kind.load(std::memory_order_acquire);
  if (kind == 0) return;
  out->kind = kind;
  out->stopId = entry->stopId;
  out->value1 = entry->value1;
  out->value2 = entry->value2;
  if (HasText(kind) && textOut) memcpy(textOut, TextRing[entry->textSlot], DEVICE_EVENT_TEXT_MAX + 1);
  EventReadIndex.store((read + 1) % DEVICE_EVENT_RING_SIZE, std::memory_order_release);
  // Freed only after everything has been copied out, since a pusher may overwrite the slot from
  // here on. The outstanding count drops last for the same reason: it is what protects the text
  // slot from being claimed again.
  entry->kind.store(0, std::memory_order_release);
  if (kind != DEVICE_EVENT_JOB_PROCESSED) NotifyOutstanding.fetch_sub(1, std::memory_order_acq_rel);
}

// Tells whether a completion of this type is waiting in the ring. PopMutex keeps the entries from
// being popped during the scan, so the job records they point to are not freed by the dispatcher
// meanwhile. The scan ends at the first unpublished slot.
bool TargetToGUI_HasJobCompletion(U32 type) {
  QMutexLocker lock(&PopMutex);
  U32 index = EventReadIndex.load(std::memory_order_acquire);
  for (U32 n = 0; n < DEVICE_EVENT_RING_SIZE; ++n, index = (index + 1) % DEVICE_EVENT_RING_SIZE) {
    const RING_ENTRY& e = EventRing[index];
    const I32 kind = e.kind.load(std::memory_order_acquire);
    if (kind == DEVICE_EVENT_NONE) break;
    if (kind == DEVICE_EVENT_JOB_PROCESSED &&
        JobAtomicType(reinterpret_cast<const DEVICE_JOB*>(e.value1)) == type)
      return true;
  }
  return false;
}

U32 TargetToGUI_PendingCount() {
  QMutexLocker lock(&PushMutex);
  const U32 read = EventReadIndex.load(std::memory_order_acquire);
  // The ring size is added first so that the unsigned subtraction cannot go below zero once the
  // write index has wrapped. If the size were 64, write 3 and read 60 would give (3 + 64 - 60) %
  // 64 = 7. Slots claimed but not yet published are counted too.
  return (EventWriteIndex + DEVICE_EVENT_RING_SIZE - read) % DEVICE_EVENT_RING_SIZE;
}

void TargetToGUI_ResetRing() {
  DEVICE_EVENT e;
  // Drains through the normal pop first, because queued completions own their jobs and clearing
  // the slots alone would leak them. Queued notifications are dropped without being delivered.
  for (TargetToGUI_PopEvent(&e); e.kind != DEVICE_EVENT_NONE; TargetToGUI_PopEvent(&e)) {
    if (e.kind == DEVICE_EVENT_JOB_PROCESSED)
      CDevice::GetInstance()->FreeJob(reinterpret_cast<DEVICE_JOB*>(e.value1));
  }
  QMutexLocker pushLock(&PushMutex);
  QMutexLocker popLock(&PopMutex);
  for (RING_ENTRY& entry : EventRing) entry.kind.store(0, std::memory_order_relaxed);
  EventWriteIndex = 0;
  EventReadIndex.store(0);
  TextWriteIndex = 0;
  NotifyOutstanding.store(0);
}

// ---- dispatch ----

bool ShouldSkipJobEvent(const DEVICE_JOB* job) {
  // Decides whether a completion is still worth telling the listeners. Returning true only
  // suppresses the handlers; TargetToGUI_DispatchEvent frees the job either way.
  if (!job || job->type >= JT_LAST) return true;
  CDevice* device = CDevice::GetInstance();
  const U32 type = job->type;
  if (type == JT_CONNECT && job->input1 == CM_SIMPLE) return true;
  if (type == JT_RESET && job->input1 == RM_HARDWARE_ONLY) return true;
  // While disconnected this is false, so a missing connection alone does not make a halt report
  // stale.
  const bool notHalted = device->IsConnected() && !device->IsHaltedFlag();
  const U64 pc = device->GetCachedPC();
  // A later halt (a step, a reset) makes the report of an earlier one stale even at the same address.
  const bool olderHalt = job->stopId != Device_GetStopId();
  // A halt counts only if the target still stands where the report says. A report of 0x200 is
  // dropped when the cached PC has become 0x204.
  if (type == JT_HALT)
    return notHalted || olderHalt || job->result2 == HR_RESET || static_cast<U64>(job->result) != pc;
  if (Job_IsStepType(type)) {
    if (notHalted || olderHalt || static_cast<U64>(job->result) != pc || device->IsSrcStepInProgress())
      return true;
    // a later step completion supersedes this one
    QMutexLocker lock(&PopMutex);
    U32 index = EventReadIndex.load(std::memory_order_acquire);
    // Looks at the next 10 slots only. The job in hand was popped before and cannot find itself
    // here. Empty slots are passed over rather than ending the search, unlike in
    // TargetToGUI_HasJobCompletion.
    for (int n = 0; n < 10; ++n, index = (index + 1) % DEVICE_EVENT_RING_SIZE) {
      const RING_ENTRY& e = EventRing[index];
      if (e.kind.load(std::memory_order_acquire) != DEVICE_EVENT_JOB_PROCESSED) continue;
      const U32 t = JobAtomicType(reinterpret_cast<const DEVICE_JOB*>(e.value1));
      if (Job_IsStepType(t) || t == JT_STEP_ANY) return true;
    }
  }
  return false;
}

// Chooses who hears of a completed job: nobody if it is invalid or stale, the main window alone,
// the data manager alone, or all listeners. It does not free the job.
void TargetToGUI_DispatchJobEvent(DEVICE_JOB* job) {
  CDevice* device = CDevice::GetInstance();
  if (device->ValidateJob(job) != 1) return;
  if (ShouldSkipJobEvent(job)) {
    qDebug("Skipping job event %s", Job_GetTypeName(job->type));
    return;
  }
  const DEVICE_SESSION_HOOKS& hooks = Device_GetSessionHooks();
  const bool ok = job->status == JOB_STATUS_DONE;
  if (job->type == JT_RESET && job->input1 == RM_MAIN_WINDOW_ONLY) {
    CDeviceEventListener* main = hooks.GetMainWindowListener ? hooks.GetMainWindowListener() : nullptr;
    if (main) {
      const RESET_MODES mode = RESET_MODES(job->input1);
      if (ok) {
        // The handlers are called directly, without OnDeviceJobProcessed, so m_stopReported of the
        // main window stays as it was. Both reset stages follow each other here, and no resend is
        // needed.
        main->OnDeviceResetDone(job->result, mode);
        main->AfterDeviceResetDone(job->result, mode);
      } else {
        main->OnDeviceResetFailed(job->result, mode);
        main->AfterDeviceResetFailed(job->result, mode);
      }
    }
    return;
  }
  // A hidden breakpoint hit at the startup address concerns the main window only. If the
  // IsStartupHaltAddress hook is not set, the halt goes to all listeners like any other.
  if (job->type == JT_HALT && job->result2 == HR_HIDDEN_BREAKPOINT && hooks.IsStartupHaltAddress &&
      hooks.IsStartupHaltAddress(job->result)) {
    CDeviceEventListener* main = hooks.GetMainWindowListener ? hooks.GetMainWindowListener() : nullptr;
    if (main)
      ok ? main->OnDeviceHaltDone(job->result, HALT_REASONS(job->result2)) : main->OnDeviceHaltFailed();
    return;
  }
  // Register and memory reads go to the data manager alone; without that hook the result is
  // dropped.
  if (job->type == JT_READ_REGS || job->type == JT_READ_MEM) {
    Deliver(hooks.GetDataManagerListener ? hooks.GetDataManagerListener() : nullptr, job);
    return;
  }
  ForEachListener([job](CDeviceEventListener* l) { l->OnDeviceJobProcessed(job); });
  if ((job->flags & JOB_FLAG_RESEND) && job->type == JT_RESET) {
    // The second stage starts only after every listener has handled the first. The copy is shallow
    // and shares the parameter pointers with the original, which is valid because the caller frees
    // the job only after this returns.
    DEVICE_JOB second = *job;
    second.type = JT_AFTER_RESET;
    second.flags &= ~JOB_FLAG_RESEND;
    ForEachListener([&second](CDeviceEventListener* l) { l->OnDeviceJobProcessed(&second); });
  }
}

// The value is set before the listeners are called, so a handler that asks during its own halt
// report already gets that report's stop id.
U32 TargetToGUI_GetLastHaltReportStopId() { return LastHaltReportStopId; }

// Shows a job to all listeners directly, with no validity or staleness test and no ring. The job
// stays with the caller, who must be on the GUI thread because the listener list has no lock.
void TargetToGUI_AnnounceJob(DEVICE_JOB* job) {
  if (!job) return;
  ForEachListener([job](CDeviceEventListener* l) { l->OnDeviceJobProcessed(job); });
}

// Delivers one event to the listeners on the GUI thread. For a job completion it also ends the
// life of the job, so the same event must not be dispatched twice.
void TargetToGUI_DispatchEvent(const DEVICE_EVENT* e, const char* text) {
  if (!e) return;
  DispatchStopId = e->stopId;
  const U64 v1 = e->value1, v2 = e->value2;
  const char* t = text ? text : "";
  switch (e->kind) {
    case DEVICE_EVENT_JOB_PROCESSED: {
      DEVICE_JOB* job = reinterpret_cast<DEVICE_JOB*>(v1);
      // Also when the report turns out stale: it was taken, and a newer one follows it.
      if (job && ReportsAHalt(job->type)) LastHaltReportStopId = e->stopId;
      TargetToGUI_DispatchJobEvent(job);
      // Frees the job whether or not its report was skipped, as this is the end of the path that
      // began in TargetToGUI_JobProcessed.
      CDevice::GetInstance()->FreeJob(job);
      break;
    }
    case DEVICE_EVENT_EVAL_BP_CONDITION:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceEvalBPCondition(v1); });
      break;
    case DEVICE_EVENT_CONFIG_PARAM_CHANGED:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceConfigParamChanged(int(v1), int(v2)); });
      break;
    case DEVICE_EVENT_START_SIMPLE_TRACE_FAILED:
      ForEachListener(
          [&](CDeviceEventListener* l) { l->OnDeviceStartSimpleInstTraceFailed(int(v1), int(v2)); });
      break;
    case DEVICE_EVENT_CONNECTION_LOST:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceConnectionLost(); });
      break;
    case DEVICE_EVENT_ABOUT_TO_DISCONNECT:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceAboutToDisconnect(); });
      break;
    case DEVICE_EVENT_ABOUT_TO_RESUME:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceAboutToResume(RESUME_MODES(v1)); });
      break;
    case DEVICE_EVENT_ABOUT_TO_STEP:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceAboutToStep(); });
      break;
    case DEVICE_EVENT_ENDIANESS_CHANGED:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceEndianessChanged(int(v1), int(v2)); });
      break;
    case DEVICE_EVENT_LOG_MSG:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceLogMsg(t, MSG_FLAGS(v2)); });
      break;
    case DEVICE_EVENT_SET_STATUS_MSG:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceSetStatusMsg(t); });
      break;
    case DEVICE_EVENT_SET_PROGRESS_MSG:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceSetProgressMsg(t); });
      break;
    case DEVICE_EVENT_START_PROGRESS:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceStartProgress(int(v1), int(v2)); });
      break;
    case DEVICE_EVENT_END_PROGRESS:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceEndProgress(); });
      break;
    case DEVICE_EVENT_SET_PROGRESS_VALUE:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceSetProgressValue(int(v1)); });
      break;
    case DEVICE_EVENT_SEMIHOSTING_REQUEST:
      ForEachListener([&](CDeviceEventListener* l) { l->OnDeviceSemihostingRequest(v1, v2); });
      break;
    default:
      break;
  }
}

// ---- entry points ----

int TargetToGUI_JobProcessed(DEVICE_JOB* job) {
  CDevice* device = CDevice::GetInstance();
  if (device->ValidateJob(job) != 1) return -1;
  if (TargetToGUI_PushEvent(DEVICE_EVENT_JOB_PROCESSED, reinterpret_cast<U64>(job), 0) != 0) {
    device->ClearCurrentJobIf(JobAtomicId(job));
    device->FreeJob(job);
    return -1;
  }
  return 0;
}

namespace {

// The announcements raised by GUI operations reach the listeners before the raising call returns.
int Announce(int kind, U64 value1) {
  if (OnGuiThread()) {
    const DEVICE_EVENT e = {kind, Device_GetStopId(), value1, 0};
    TargetToGUI_DispatchEvent(&e);
    return 0;
  }
  const int r = TargetToGUI_PushEvent(kind, value1, 0);
  QThread::yieldCurrentThread();
  return r;
}

}  // namespace

int TargetToGUI_EvalBPCondition(U64 address) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_EVAL_BP_CONDITION, address, 0);
}
int TargetToGUI_ConfigParamChanged(int id, int value) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_CONFIG_PARAM_CHANGED, static_cast<U64>(id),
                               static_cast<U64>(value));
}
int TargetToGUI_StartSimpleInstTraceFailed(int a, int b) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_START_SIMPLE_TRACE_FAILED, static_cast<U64>(a),
                               static_cast<U64>(b));
}
int TargetToGUI_ConnectionLost() { return TargetToGUI_PushEvent(DEVICE_EVENT_CONNECTION_LOST, 0, 0); }
int TargetToGUI_AboutToDisconnect() { return Announce(DEVICE_EVENT_ABOUT_TO_DISCONNECT, 0); }
int TargetToGUI_AboutToResume(RESUME_MODES mode) {
  return Announce(DEVICE_EVENT_ABOUT_TO_RESUME, static_cast<U64>(mode));
}
int TargetToGUI_AboutToStep() { return Announce(DEVICE_EVENT_ABOUT_TO_STEP, 0); }
int TargetToGUI_EndianessChanged(int a, int b) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_ENDIANESS_CHANGED, static_cast<U64>(a), static_cast<U64>(b));
}
int TargetToGUI_LogMsg(const char* text, MSG_FLAGS flags) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_LOG_MSG, 0, flags, text);
}
int TargetToGUI_SetStatusMsg(const char* text) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_SET_STATUS_MSG, 0, 0, text);
}
int TargetToGUI_SetProgressMsg(const char* text) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_SET_PROGRESS_MSG, 0, 0, text);
}
int TargetToGUI_StartProgress(int a, int b) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_START_PROGRESS, static_cast<U64>(a), static_cast<U64>(b));
}
int TargetToGUI_EndProgress() { return TargetToGUI_PushEvent(DEVICE_EVENT_END_PROGRESS, 0, 0); }
int TargetToGUI_SetProgressValue(int value) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_SET_PROGRESS_VALUE, static_cast<U64>(value), 0);
}
int TargetToGUI_SemihostingRequest(U64 op, U64 arg) {
  return TargetToGUI_PushEvent(DEVICE_EVENT_SEMIHOSTING_REQUEST, op, arg);
}

const TARGET_TO_GUI_CALLBACKS TargetToGUI_Callbacks = {
    TargetToGUI_JobProcessed,
    TargetToGUI_EvalBPCondition,
    TargetToGUI_ConfigParamChanged,
    TargetToGUI_StartSimpleInstTraceFailed,
    TargetToGUI_ConnectionLost,
    TargetToGUI_AboutToDisconnect,
    TargetToGUI_AboutToResume,
    TargetToGUI_AboutToStep,
    TargetToGUI_EndianessChanged,
    nullptr,
    TargetToGUI_LogMsg,
    TargetToGUI_SetStatusMsg,
    TargetToGUI_SetProgressMsg,
    TargetToGUI_StartProgress,
    TargetToGUI_EndProgress,
    TargetToGUI_SetProgressValue,
    TargetToGUI_SemihostingRequest,
};

// ---- worker ----

CDeviceEventWorker::CDeviceEventWorker(QObject* parent) : QTimer(parent) {
  setSingleShot(true);
  setInterval(1);
  setTimerType(Qt::PreciseTimer);
}

CDeviceEventWorker::~CDeviceEventWorker() {
  QMutexLocker lock(&WorkerMutex);
  if (Worker == this) Worker = nullptr;
}

CDeviceEventWorker* CDeviceEventWorker::Install(QObject* parent) {
  auto* worker = new CDeviceEventWorker(parent);
  TargetToGUI_ResetRing();
  {
    QMutexLocker lock(&WorkerMutex);
    Worker = worker;
    WorkerWakePosted.store(false);
  }
  worker->start(1);  // drains whatever arrives before the first push wakes it
  return worker;
}

void CDeviceEventWorker::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timerId()) return;
  char text[DEVICE_EVENT_TEXT_MAX + 1];  // per call: a listener may process events again
  int popped = 0;
  for (; popped < 10; ++popped) {
    DEVICE_EVENT e;
    TargetToGUI_PopEvent(&e, text);
    if (e.kind == DEVICE_EVENT_NONE) break;
    TargetToGUI_DispatchEvent(&e, text);
  }
  // A ring emptied before the batch's end needs no second look: every later push posts its own wake, which
  // starts the stopped worker.
  if (popped < 10)
    stop();
  else
    start(1);
}
