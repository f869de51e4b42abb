#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstring>

#include "commands/command_execution.h"
#include "core/core.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "script/interp.h"
#include "script/script_const.h"
#include "script/script_host.h"
#include "script/zapi.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"

namespace {

ZAPI_HOOKS Hooks{};

constexpr int kHaltedLimitMs = 100;
constexpr int kBpWinLimitMs = 5000;
constexpr int kStartupLimitMs = 120000;
constexpr int kResetLimitMs = 60000;
constexpr int kMaxEventsAfterWait = 100;
// A step over a call, a run-to or a halt ends when the target gets there, which takes as long as the
// program takes: the limit only keeps a script from waiting for ever on a target that never gets there.
constexpr int kRunControlLimitMs = 120000;

// The jobs that move the target or the session: their effect is the state the target is in afterwards.
constexpr U32 kRunControlJobs[] = {JT_CONNECT,   JT_DISCONNECT, JT_RESET,     JT_HALT,     JT_CONTINUE,
                                   JT_STEP_INST, JT_STEP_INTO,  JT_STEP_OVER, JT_STEP_OUT, JT_RUN_TO};

bool IsRunControlJob(U32 type) {
  for (U32 t : kRunControlJobs)
    if (t == type) return true;
  return false;
}

// The probe thread's device; null once its thread has stopped (quitting), when nothing reaches the target.
CDevice* RunningDevice() {
  CDevice* device = CDevice::GetInstance();
  return device && device->isRunning() ? device : nullptr;
}

bool IsConnected() {
  CDevice* device = RunningDevice();
  return device && device->IsConnected();
}

class WaitLog {
 public:
  WaitLog(const char* name, int limitMs)
      : m_name(QString::fromLatin1(name)), m_limit(QString::number(limitMs)) {
    Log_InfoToFile(QStringLiteral("Entering ") + m_name + QStringLiteral(", Timeout=") + m_limit);
  }
  ~WaitLog() { Log_InfoToFile(QStringLiteral("Leaving ") + m_name + QStringLiteral(", Timeout=") + m_limit); }

 private:
  QString m_name;
  QString m_limit;
};

}  // namespace

void ZAPI_SetHooks(const ZAPI_HOOKS* hooks) { Hooks = hooks ? *hooks : ZAPI_HOOKS{}; }
const ZAPI_HOOKS& ZAPI_GetHooks() { return Hooks; }

namespace ZAPI {

// Hooks of the other helper files.
const ZAPI_HOOKS& GetHooks() { return Hooks; }

// ---- argument texts ---------------------------------------------------------------------------------------

QString Utf8Text(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

QString Latin1Text(const char* text) { return text ? QString::fromLatin1(text) : QString(); }

QString HexText(U64 value) { return Util_FormatHex(value, 0, true, false, false); }

QString AddressText(U64 address) {
  return Util_FormatHex(address, int(2 * Core::GetStaticInfo().AddrSize), true, false, false);
}

QString Hex8Text(U32 value) { return Util_FormatHex(value, 8, true, false, false); }

QString SignedText(I32 value) { return QString::number(value); }

QString UnsignedText(U64 value) { return QString::number(value); }

QString AccessTypeName(U8 accessType) {
  static const char* const kNames[] = {"AT_READ_ONLY", "AT_WRITE_ONLY", "AT_READ_WRITE", "AT_NO_ACCESS"};
  return accessType < 4 ? QString::fromLatin1(kNames[accessType]) : QString();
}

QString AccessWidthName(U8 accessWidth) {
  return QString::fromLatin1(ScriptConst_AccessWidthName(accessWidth));
}

// ---- checks -----------------------------------------------------------------------------------------------

bool CheckStringArg(const char* text, const char* entryPointName) {
  const auto* at = reinterpret_cast<const U8*>(text);
  if (Script_Heap && at >= Script_Heap && at < Script_Heap + SCRIPT_HEAP_SIZE) {
    // A string that runs to the heap's end would be read past it.
    if (memchr(at, 0, size_t(Script_Heap + SCRIPT_HEAP_SIZE - at))) return true;
  }
  QString name = QString::fromLatin1(entryPointName ? entryPointName : "");
  name.remove(QStringLiteral("ZAPI::")).remove(QStringLiteral("Gen"));
  char buffer[256];
  QString line = QString::fromUtf8(Msg_FormatTitle(71, buffer, sizeof(buffer)));
  if (!name.isEmpty()) {
    line.remove(u'.');
    line += QStringLiteral(" in command \"") + name + u'"';
  }
  const I64 address = I64(reinterpret_cast<intptr_t>(text));
  line +=
      QStringLiteral(": ") + HexText(U64(address)) + QStringLiteral(" (") + QString::number(address) + u')';
  Log_Error(line);
  return false;
}

bool CheckStringArgs(const char* entryPointName, std::initializer_list<I64> values) {
  for (I64 v : values) {
    if (!CheckStringArg(StringAt(v), entryPointName)) return false;
  }
  return true;
}

bool CheckTargetMemoryAccess() {
  if (Script_IsAppClosing()) return false;
  CDevice* device = RunningDevice();
  if (!device) return false;
  if (!device->IsConnected() || device->IsHaltedFlag() || device->IsBackgroundMemAccessAvailable())
    return true;
  Log_Warning(
      QStringLiteral("Invalid command usage: cannot access target memory: target not halted and "
                     "background memory access not supported"));
  return false;
}

// ---- waits ------------------------------------------------------------------------------------------------

namespace {

// Waits for the oldest job of the type still queued or running and hands the GUI the events up to its
// completion; a job that had already ended before the wait began is the oldest completion of its type.
I64 WaitForOldestDeviceJob(CDevice* device, U32 jobType, bool processGuiEvents, bool* failed) {
  const I64 waited = device->WaitForJobCompletionOrTO(jobType, processGuiEvents ? 1 : 0, -1);
  bool jobFailed = waited == -1;
  const bool byId = waited > 1;
  const auto isTheJob = [&](const DEVICE_JOB* job) {
    return byId ? I64(job->id) == waited : JobAtomicType(job) == jobType;
  };
  // The windows, the data cache and the main window see the job's completion before the script goes on,
  // also when the wait processed no GUI events.
  QElapsedTimer inFlight;
  inFlight.start();
  for (int delivered = 0; delivered < kMaxEventsAfterWait;) {
    DEVICE_EVENT event{};
    char text[DEVICE_EVENT_TEXT_MAX + 1] = {};
    TargetToGUI_PopEvent(&event, text);
    if (event.kind == 0) {
      // The probe thread clears a job's pending bit just before it posts the completion, and keeps the job
      // as its current one until then: a completion still on its way is waited for.
      U64 currentId = 0;
      U32 currentType = 0;
      const bool onItsWay = waited != -1 && device->GetCurrentJob(&currentId, &currentType) &&
                            (byId ? I64(currentId) == waited : currentType == jobType);
      if (!onItsWay || inFlight.elapsed() > Job_GetTimeout(jobType)) break;
      QThread::yieldCurrentThread();
      continue;
    }
    ++delivered;
    bool found = false;
    if (event.kind == 1 && event.value1) {
      const auto* job = reinterpret_cast<const DEVICE_JOB*>(static_cast<uintptr_t>(event.value1));
      found = isTheJob(job);
      if (found) jobFailed = waited == -1 || job->status != 0;
    }
    TargetToGUI_DispatchEvent(&event, text);
    if (found) break;
  }
  *failed = jobFailed;
  return waited;
}

bool IsJobOfTypeOutstanding(CDevice* device, U32 jobType) {
  if (device->FindQueuedJob(jobType, 4, 0) >= 0) return true;
  U64 id = 0;
  U32 type = 0;
  return (device->GetCurrentJob(&id, &type) && type == jobType) || TargetToGUI_HasJobCompletion(jobType);
}

// The completions of one job type that reach the windows while a run-control wait lasts.
class CompletionWatch : public CDeviceEventListener {
 public:
  explicit CompletionWatch(U32 type) : m_type(type) {}
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    if (job && job->type == m_type && job->status != JOB_STATUS_DONE) m_failed = true;
  }
  bool Failed() const { return m_failed; }

 private:
  U32 m_type;
  bool m_failed = false;
};

// The id of the oldest job of the type that is queued or running; 1 when there is none.
I64 OutstandingJobId(CDevice* device, U32 jobType) {
  U64 id = 0;
  U32 type = 0;
  const int queued = device->FindQueuedJob(jobType, 0, 0);
  if (queued >= 0)
    if (const DEVICE_JOB* slot = device->GetJobSlot(0, U32(queued))) return I64(JobAtomicId(slot));
  if (device->GetCurrentJob(&id, &type) && type == jobType) return I64(id);
  return 1;
}

// Run-control jobs end in a state of the target, which may come long after the job: a step over a call
// runs the call, the halt of a run-to comes when the target gets there, a semihosting request met on the
// way is answered by the GUI. The wait delivers the events that lead there as it goes.
I64 WaitForRunControlJob(U32 jobType, bool allowUserInput, bool* failed) {
  CDevice* device = CDevice::GetInstance();
  const I64 id = OutstandingJobId(device, jobType);
  CompletionWatch watch(jobType);
  const bool reached = WaitForTargetSettled(kRunControlLimitMs, allowUserInput, false);
  if (failed) *failed = !reached || watch.Failed();
  return reached ? id : -1;
}

}  // namespace

void DeliverPendingEvents() {
  for (U32 n = TargetToGUI_PendingCount(); n > 0; --n) {
    DEVICE_EVENT event{};
    char text[DEVICE_EVENT_TEXT_MAX + 1] = {};
    TargetToGUI_PopEvent(&event, text);
    if (event.kind == 0) return;
    TargetToGUI_DispatchEvent(&event, text);
  }
}

I64 WaitForDeviceJob(U32 jobType, bool processGuiEvents, bool* failed) {
  if (failed) *failed = false;
  if (IsRunControlJob(jobType)) return WaitForRunControlJob(jobType, processGuiEvents, failed);
  CDevice* device = CDevice::GetInstance();
  // A wait finds the oldest job of its type, which may be one queued before the command's own (the probe
  // setting of a project's open ahead of its Project.SetDevice): the script goes on once every job of the
  // type queued so far is back and delivered, or the command's effect would reach the windows after the
  // script needs it. The rounds are bounded: a cancelled job stays in its ring until the probe thread passes
  // it, and windows may queue more of the type while GUI events are processed.
  constexpr int kMaxRounds = 16;
  I64 waited = 1;
  bool jobFailed = false;
  for (int round = 0; round < kMaxRounds; ++round) {
    waited = WaitForOldestDeviceJob(device, jobType, processGuiEvents, &jobFailed);
    if (waited == -1 || !IsJobOfTypeOutstanding(device, jobType)) break;
  }
  if (failed) *failed = jobFailed;
  return waited;
}

I64 Run(int id, const QVariant& a0, const QVariant& a1, const QVariant& a2, const QVariant& a3,
        const QVariant& a4, const QVariant& a5, const QVariant& a6) {
  return ToScript(CmdTable_ExecuteFromScript(id, a0, a1, a2, a3, a4, a5, a6));
}

I64 TextCommand(int id, const char* entryPoint, I64 sText) {
  if (!CheckStringArgs(entryPoint, {sText})) return ToScript(-1);
  return Run(id, Latin1Text(StringAt(sText)));
}

I64 PathCommand(int id, const char* entryPoint, I64 sPath) {
  if (!CheckStringArgs(entryPoint, {sPath})) return ToScript(-1);
  return Run(id, Utf8Text(StringAt(sPath)));
}

I64 WaitAfterCommand(I64 result, U32 jobType, bool processGuiEvents) {
  if (result < 0) return result;
  bool failed = false;
  WaitForDeviceJob(jobType, processGuiEvents, &failed);
  return failed ? -1 : result;
}

void EventPass(bool allowUserInput) {
  QCoreApplication::processEvents(allowUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents,
                                  1);
  QThread::yieldCurrentThread();
}

bool IsTargetSettled() {
  CDevice* device = RunningDevice();
  if (!device) return true;
  for (U32 type : kRunControlJobs)
    if (IsJobOfTypeOutstanding(device, type)) return false;
  switch (device->GetState()) {
    case DEVICE_STATE_DISCONNECTED:
    case DEVICE_STATE_CONNECTION_LOST:
      return true;
    case DEVICE_STATE_HALT_HANDLING:
      return false;
    case DEVICE_STATE_HALTED:
      // The windows have heard of the halt the target is in.
      if (TargetToGUI_GetLastHaltReportStopId() != Device_GetStopId()) return false;
      break;
    default:
      break;
  }
  return !device->IsRunControlPending();
}

bool IsHaltTaken() {
  CDevice* device = RunningDevice();
  return device && device->GetState() == DEVICE_STATE_HALTED && IsTargetSettled();
}

bool WaitForTargetSettled(int limitMs, bool allowUserInput, bool sessionStarted) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    // Closing first: a closing application has no session starting, which is no completed start-up.
    if (Script_IsAppClosing()) return false;
    DeliverPendingEvents();
    if (IsTargetSettled() && !(sessionStarted && IsDebugSessionStarting())) {
      if (Hooks.RunPendingHaltReactions) Hooks.RunPendingHaltReactions();
      return true;
    }
    if (timer.elapsed() > limitMs) return false;
    EventPass(allowUserInput);
  }
}

bool IsSessionStartupComplete() {
  return !Hooks.IsSessionStartupComplete || Hooks.IsSessionStartupComplete();
}

bool HasSessionDownloadFailed() { return Hooks.HasSessionDownloadFailed && Hooks.HasSessionDownloadFailed(); }

bool IsDebugSessionStarting() {
  CDevice* device = RunningDevice();
  if (!device || Script_IsAppClosing()) return false;
  // Connection jobs always sit in ring 0; the one the probe thread has taken is its current job.
  if (device->FindQueuedJob(JT_CONNECT, 0, 0) >= 0) return true;
  U64 id = 0;
  U32 type = 0;
  if (device->GetCurrentJob(&id, &type) && type == JT_CONNECT) return true;
  return device->IsConnected() && !IsSessionStartupComplete();
}

}  // namespace ZAPI

bool _WaitForTargetHaltedOrTO() {
  WaitLog log("_WaitForTargetHaltedOrTO", kHaltedLimitMs);
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    CDevice* device = RunningDevice();
    if (!device || !device->IsConnected() || device->IsHaltedFlag()) return true;
    ZAPI::EventPass();
    if (timer.elapsed() > kHaltedLimitMs || Script_IsAppClosing()) return false;
  }
}

bool _WaitForBpWinUpdateComplete() {
  const auto updating = [] {
    const ZAPI_HOOKS& hooks = ZAPI::GetHooks();
    return hooks.IsBreakpointWindowUpdating && hooks.IsBreakpointWindowUpdating();
  };
  WaitLog log("_WaitForBpWinUpdateComplete", kBpWinLimitMs);
  QElapsedTimer timer;
  timer.start();
  if (!updating()) return true;
  for (;;) {
    ZAPI::EventPass();
    if (timer.elapsed() > kBpWinLimitMs || Script_IsAppClosing()) return false;
    if (!updating()) return true;
  }
}

int _WaitForDebugSessionStartupCompletion() {
  WaitLog log("_WaitForDebugSessionStartupCompletion", kStartupLimitMs);
  // Over when the target is where the start-up leads it (halted at the start-up symbol, say), not when the
  // initial program operation has merely begun the run there.
  if (!ZAPI::WaitForTargetSettled(kStartupLimitMs, false, true)) return -1;
  return ZAPI::HasSessionDownloadFailed() ? -1 : 0;
}

int DebugReset() {
  const int result = int(CmdTable_ExecuteFromScript(ZAPI_CMD_DEBUG_RESET));
  // A reset that did not start, or a target that is not connected, has nothing left to finish: waiting
  // could only run into the limit.
  if (result < 0 || !IsConnected()) return result;
  WaitLog log("DebugReset", kResetLimitMs);
  if (!ZAPI::WaitForTargetSettled(kResetLimitMs, false, true) || !IsConnected()) return -1;
  return ZAPI::HasSessionDownloadFailed() ? -1 : result;
}
