// The probe thread: the only code that drives the probe library during a session. It takes DEVICE_JOB
// records from its prioritised rings, executes them and posts their completions as device events.
#pragma once

#include <QMutex>
#include <QRecursiveMutex>
#include <QSemaphore>
#include <QThread>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/types.h"
#include "target/device_bp.h"
#include "target/device_clock.h"
#include "target/device_job.h"
#include "target/device_probe.h"
#include "target/device_step.h"
#include "target/device_tracepoint.h"
#include "target/device_types.h"

struct CSrcLoc;

constexpr U32 DEVICE_JOB_RINGS = 5;  // rings 3 and 4 are never filled or read
constexpr U32 DEVICE_JOB_RINGS_USED = 3;
constexpr U32 DEVICE_JOB_RING_SIZE = 10000;
constexpr U32 DEVICE_OWN_RING_SIZE = 10000;  // the device's own made-up completions
constexpr int DEVICE_BATCH_PASSES = 100;
// A resume job's input2 when it is the resume that follows a semihosting answer.
constexpr U64 DEVICE_CONTINUE_ANSWERS_SEMIHOSTING = 1;
// An instruction-statistics entry of a range the probe refused or failed to read.
constexpr U64 DEVICE_INST_STAT_UNREAD = ~0ull;

// Execution state cell: status 0 valid, 1 read failed, 3 unknown.
enum : U8 {
  EXEC_STATE_VALID = 0,
  EXEC_STATE_FAILED = 1,
  EXEC_STATE_UNKNOWN = 3,
};

class CDevice : public QThread, public CDeviceProbe {
  Q_OBJECT
 public:
  static CDevice* GetInstance();
  ~CDevice() override;

  // ---- job queue ----
  // Queues a copy of job in ring prio (0 to 2; 3 chooses by type). 0 queued, -1 refused; on refusal the
  // record's parameter buffers are freed. pId receives the queued job's id.
  int ScheduleJob(DEVICE_JOB* job, U32 prio, U64* pId = nullptr) override;
  static int AllocJobParam(DEVICE_JOB* job, U16 index, U32 length);
  void FreeJob(DEVICE_JOB* job);
  int ValidateJob(const DEVICE_JOB* job) const;
  bool IsMaxJobCountReached(U32 type, int count);
  int FindQueuedJob(U32 type, U32 prio, int skip);
  // Whether a job of the type is queued (any ring) or is the one the probe thread runs. The queue is looked
  // at first: the probe thread makes a job current as it takes it from the queue, so a job taken between
  // the two looks is seen as current (looked at the other way round, it was in neither). State the job
  // changes as it ends is to be looked at after this.
  bool IsJobQueuedOrRunning(U32 type);
  // Waits through Wait_Until: a local event loop with ProcessGuiEvents, else a sleep on a condition.
  I64 WaitForJobCompletionOrTO(U32 type, U8 ProcessGuiEvents, int TimeoutMS);
  int CancelStaleJobs(DEVICE_JOB* job);
  // Removes the pending bit of every cancellable job in all rings (quitting, connection loss).
  void CancelAllJobs();
  static const char* GetJobTypeName(U32 type) { return Job_GetTypeName(type); }
  static U32 GetJobPrioClass(U32 type) { return Job_GetPrioClass(type); }
  static int GetJobTimeout(U32 type) { return Job_GetTimeout(type); }
  static bool JobNeedsParam(U32 type) { return Job_NeedsParam(type); }
  // The slot of a ring (ring 0 to 4, index 0 to 9,999); the device's own ring is ring DEVICE_JOB_RINGS.
  DEVICE_JOB* GetJobSlot(U32 ring, U32 index);

  // No-completion-event bytes: while set, completions of the type are freed instead of posted.
  void SetNoCompletionEvent(U32 type, bool suppress);
  bool IsNoCompletionEvent(U32 type) const;

  // Current-job marker.
  bool GetCurrentJob(U64* id, U32* type) const;
  void ClearCurrentJobIf(U64 id);

  // ---- probe thread ----
  int ProcessJobs();
  int ExecuteJob(DEVICE_JOB* job);
  void CompleteJob(DEVICE_JOB* job);
  void PostJobEvent(U32 type, U32 status, U64 input1, I64 result, U64 result2);
  bool TestConnectionLost();
  void ResetSessionState() override;
  bool IsTargetAccessible(U8 flags);
  bool IsBackgroundMemAccessAvailable();
  // Signals the wake event.
  void Wake();
  // Requests the stop; the thread ends after its current batch.
  void RequestStop();
  bool IsStopRequested() const { return m_stopRequested.load(); }
  // The quit sequence of the main window: cancels the queued jobs, stops the thread and waits for it in a
  // local event loop.
  void TerminateScheduler();
  // Starts the thread again after TerminateScheduler (a new session in the same process).
  void StartScheduler();

  QRecursiveMutex* GetApiLock() { return &m_apiLock; }
  static Qt::HANDLE ProbeThreadId();

  // ---- state shared with the GUI thread ----
  DEVICE_STATES GetState() const { return m_state.load(std::memory_order_acquire); }
  // Which changes of the state word TransitionTo accepts; a state to itself is a change only for
  // DEVICE_STATE_HALTED (another halt: a step or a reset).
  static bool IsTransitionAllowed(DEVICE_STATES from, DEVICE_STATES to);
  static const char* GetStateName(DEVICE_STATES state);
  // Derived from the state word.
  bool IsConnected() const override { return GetState() != DEVICE_STATE_DISCONNECTED; }
  bool IsHaltedFlag() const {
    const DEVICE_STATES s = GetState();
    return s == DEVICE_STATE_HALTED || s == DEVICE_STATE_HALT_HANDLING;
  }
  bool IsRunningFlag() const { return GetState() == DEVICE_STATE_RUNNING; }
  bool IsSrcStepInProgress() const { return m_srcStepInProgress.load(); }
  // Work the probe thread started that goes on without a queued job: a source step, a run-to, a halt whose
  // conditions wait for the GUI's answer, a semihosting request the target waits on (its answer and the
  // resume after it included), a connect or reset completion not yet reported. Any thread.
  bool IsRunControlPending() const {
    return m_srcStepInProgress.load() || m_runToAddr.load() != ~0ull || m_semihostingOutstanding.load() ||
           m_pendingSemihostingResult.load() != SEMIHOSTING_RESULT_NONE ||
           m_pendingBPCondition.load() != ~0ull || m_pendingConnectCompletion.load() != -1 ||
           m_pendingResetCompletion.load() != -1;
  }
  void SetUserHaltRequested() { m_userHalt.store(1); }
  // Cached program counter, -1 when not valid.
  U64 GetCachedPC() const;

  // ---- operations the jobs run ----
  // Execution control. RunTo answers 1 when the run was started.
  int ResetHardware();
  int Reset(RESET_MODES mode);
  int FinishReset(RESET_MODES mode);
  int Continue(RESUME_MODES mode);
  int Halt();
  int RunTo(U64 address, U64 sp);
  int RunTo(U64 address) { return RunTo(address, ~0ull); }
  // Temporary (hidden) breakpoints of run-to and semihosting; cleared with every reported halt.
  int SetTempBreakpoint(U64 address);
  int ClearTempBreakpoints();
  U64 GetRunToAddr() const { return m_runToAddr; }
  I32 GetPendingSrcStepKind() const { return m_pendingSrcStepKind; }

  // ---- code breakpoints (device_bp.cpp); probe thread unless noted ----
  // 0, or -1 when the probe refused, the address holds no code or the table is full.
  int SetBreakpoint(U64 address, BP_STATES state, BP_TYPES type) override;
  // The number of addresses handled.
  int SetBreakpoints(U32 count, const U64* addresses, BP_STATES state, BP_TYPES type);
  // Sets the breakpoint of the entry, then takes the whole entry (hit count and flags included).
  int SetBreakpoint(const BP& entry);
  int ClearBreakpoint(U64 address);
  int ClearBreakpoints(U32 count, const U64* addresses);
  int ClearAllBreakpoints();
  int ClearAllBreakpoints(BP_STATES state);
  int ResetBreakpoints();
  int UpdateBPImplTypes();
  int BpListInsert(U64 address, BP_STATES state, BP_TYPES type);
  int BpListRemove(int index);
  // Any thread: a copy of the entry, all zero when there is none; the count of used entries.
  BP BpListGetByAddr(U64 address) const;
  U32 BpListGetCount() const;
  // Any thread: the whole table (DEVICE_BP_COUNT entries, free ones all zero), copied under its lock.
  std::vector<BP> BpListCopy() const;
  // GUI thread (breakpoint window): whether every hit at the address is judged by the GUI.
  bool BpListSetEvaluateOnHit(U64 address, bool evaluate);
  bool IsHiddenBPSet(U64 address) const;
  // GUI thread: queues a JT_SET_BP job; its id, or -1 when refused.
  I64 ScheduleSetBreakpoint(U64 address, BP_STATES state, BP_TYPES type);

  // ---- tracepoints and data breakpoints (device_tracepoint.cpp); probe thread unless noted ----
  // While no probe is connected only the tables change. SetTracepoint: the probe's handle (0 or more), 0
  // when not connected or disabled, -1 on failure; the record's handle is updated.
  int SetTracepoint(TP& tp);
  int SetTracepoints(U32 count, const TP* list);  // the number handled successfully
  int ClearTracepoint(TP& tp);                    // 0, -1; the record receives the entry it cleared
  int ClearTracepoints(U32 count, const TP* list);
  int ClearAllTracepoints();
  int TpListInsert(const TP& tp);
  int TpListRemove(int index);
  int TpListFind(const TP& tp) const;
  // Any thread: a copy of the entry with the address, all zero when there is none; the count.
  TP TpListGetByAddr(U64 address) const;
  U32 TpListGetCount() const;
  // Any thread: the whole table (DEVICE_TP_COUNT entries), copied under its lock.
  std::vector<TP> TpListCopy() const;
  // The record is updated in place (result, state); answers its result.
  int SetWatchpoint(WP& wp);
  int SetWatchpoints(U32 count, const WP* list);  // the number whose result is 0
  int ClearWatchpoint(const WP& wp);
  int ClearWatchpoints(U32 count, const WP* list);
  int ClearAllWatchpoints();
  int ClearAllWatchpoints(BP_STATES state);
  int WpListGetInsertPos() const;
  int WpListInsert(const WP& wp);
  int WpListRemove(int index);
  int WpListFind(const WP& wp) const;
  // Any thread: the count of used entries.
  U32 WpListGetCount() const;
  // Any thread: the whole table (DEVICE_WP_COUNT entries), copied under its lock.
  std::vector<WP> WpListCopy() const;
  // The handle of the probe's data event that matches the record, -1 when none.
  int WpFindProbeHandle(const WP& wp);

  // ---- streaming reads (device_stream.cpp), probe thread ----
  int StartHSS(U32 count, const U64* ranges, I32 intervalUs, U32 flags);
  int StopHSS();
  int ReadHSS(U32 size, U8* buffer);  // bytes read, 0 on failure
  // The sampling frequency the probe selected, or negative.
  int StartPowerTrace(U32 channelMask, U32 frequencyHz, U32 refSelect, U32 enableCondition);
  int StopPowerTrace();
  int FlushPowerTrace();
  int ReadPowerTrace(U32 numSamples, U8* samples, bool allowWhenStopped);  // samples read, 0 on failure
  // Microseconds (1,000,000) or milliseconds (1000) per power sample time unit; any thread.
  U32 GetPowerSampleTimeUnit() const { return m_powerSampleTimeUnit.load(); }
  int StartKVX();
  int StopKVX();
  int ReadKVX(U32 bufferIndex, U32 size, U8* data);         // bytes read, -1 on failure
  int WriteKVX(U32 bufferIndex, U32 size, const U8* data);  // bytes written
  int InitKVXCtrlBlockAddr();
  int InitKVXSearchRanges();
  // The probe command with the settings' search ranges, at most 1023 characters of whole ranges: the
  // number of ranges it holds.
  static int BuildKVXSearchRangesCmd(const QUORIX_SETTINGS& settings, std::string* command);
  // Whether the probe failed the command (an answer text and a non-zero result).
  int TurnOnTargetPower() override;
  bool IsHSSActive() const { return m_hssActive.load(); }
  bool IsPowerTraceActive() const { return m_powerTraceActive.load(); }
  bool IsKVXActive() const { return m_kvxActive.load(); }

  // ---- simple instruction trace, SWO and core speed (device_simple_trace.cpp) ----
  int ApplySimpleInstTraceConfig();
  int StartSimpleInstTrace();
  int StopSimpleInstTrace();
  int FlushSimpleInstTraceBuffer();
  // count PCs, newest first, widened into pcs; info (may be null) receives the time stamps.
  int ReadSimpleInstTrace(U32 count, U64* pcs, QUORIX_STRACE_TIMESTAMP_INFO* info, int* numTimestamps);
  // ranges: numRanges pairs { start, end }; the counts of all ranges back to back, at most capacity. Range i
  // owns (end - start) / 2 entries after those of ranges 0 to i - 1 whether or not it was read; entries not
  // read hold DEVICE_INST_STAT_UNREAD. Answers the entries of the ranges that fit.
  int ReadSimpleTraceInstStats(U32 numRanges, const U64* ranges, U32 capacity, U64* fetchCounts,
                               U64* skipCounts, U64* totalFetch, U64* totalSkip);
  int StartSWOTrace(U32 coreHz, U32 swoHz, U32 portMask);
  int StopSWOTrace(U32 portMask);
  int ReadSWOTrace(U32 port, U32 size, U8* data);
  int GetCompatibleSWOSpeeds(U32 coreHz, U32 maxItems, U32* speeds);
  int MeasureCoreSpeed();
  void OnStartSimpleInstTraceFailed();
  bool IsSimpleTraceStarted() const { return m_simpleTraceStarted.load(); }
  bool IsSWOActive() const { return m_swoActive.load(); }
  U32 GetMeasuredCoreClock() const { return m_measuredCoreHz.load(); }
  // Any thread: the sample-adjust probe command for the current port width (a per-thread buffer).
  static const char* BuildTraceSampleAdjustCmd(const I32 delays[4]);
  // GUI side: queue the jobs. 0 queued, -1 not.
  int ReadInstStatsAsync(U32 numRanges, const U64* ranges);
  int ReadIntoTraceCacheAsync(U64 start, U32 size);

  // ---- stepping (device_step.cpp), probe thread ----
  // The step operations answer 1 when a run-to goes on (halt handling finishes the step), 0 when the step
  // finished, -1 when it could not start.
  bool IsReadyToStep();
  int StepInstBasic();
  int StepInst();
  int StepInto();
  int StepIntoSimple();
  int StepOver(U8 storeContext);
  int RunStepOver();
  int StepOverSimple(int maxSteps);
  int StepOut();
  int StepOutSimple();
  int CompleteSrcStepFollowingRunTo(U64 pc);
  U8 GetInstLengthAt(U64 address);
  // stackDrop: how far the line's pushes take the stack pointer below its start at most.
  int FindStepOverTarget(U64 startPc, U64* target, bool* stackChanges, I64* stackDrop = nullptr);
  // The return address of the innermost frame at this stop; all ones: unknown. With it the stack pointer the
  // caller has once the frame returned (the frame's CFA; all ones: unknown), so that a step out of a
  // recursive function ends in the caller, not in a deeper instance. Valid until the next stop or step.
  void SetReturnAddress(U64 address, U64 callerSp = ~0ull);
  // The innermost frame has no caller (its return address lies outside the program, as a reset handler's
  // does): a step out of it is refused. Cleared by the next return address or step.
  void SetNoCaller();
  // Unwinds the innermost frame (the step hooks' UnwindInnermostFrame) when its return is not known yet at
  // this stop: a step needs it whether or not the call stack was unwound for the windows.
  void LearnReturnAddress();
  U64 GetReturnAddress() const;
  U64 GetReturnSp() const;
  // How many of the inlined calls whose code holds the PC the halt at it shows as their call sites, the
  // innermost ones: a stop at the entry of an inlined call is shown in its caller first, and a step into
  // enters it without running. 0 when the PC is not the last halt's.
  U32 GetInlineSkip(U64 pc) const;
  I32 GetExecEventCode() const { return m_execEventCode.load(); }

  // Memory access. Flag word: 0x1 before the initial program operation, 0x2 past the data cache, 0x4
  // item-wise retry of failed chunks, 0x8 halt around the access, 0x10 code range (reads) or flash
  // download (writes), 0x20 block transfers only. Byte counts; ~0u for a failed validation.
  int ValidateMemoryAccessParams(bool read, U64 address, U32 size, I8 width, U32 flags, U8* data, U8* status);
  U32 ReadMemSimple(U64 address, U32 size, I8 width, U32 flags, const char* zone, U8* data, U8* status);
  U32 ReadMemItemWise(U64 address, U32 size, I8 width, U32 flags, const char* zone, U8* data, U8* status);
  U32 ReadMemChunkWise(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone, U8* data,
                       U8* status);
  U32 ReadMem(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone, U8* data,
              U8* status);
  U32 ReadMemWithoutStatus(U64 address, const char* zone, U32 size, U32 chunkSize, I8 width, U32 flags,
                           U8* data, U8* status);
  U32 WriteMemSimple(U64 address, U32 size, I8 width, U32 flags, const char* zone, U8* data);
  U32 WriteMemChunkWise(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone,
                        U8* data);
  U32 WriteMem(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone, U8* data);
  // ranges: count pairs { start, end (exclusive) }; their data lie back to back in data.
  U32 WriteMemMultiple(U32 count, const U64* ranges, U32 totalBytes, U8* data, U32 chunkSize, I8 width,
                       U32 flags, const char* zone);
  int EraseChip();
  int BeginDownload();
  int EndDownload(bool haltAround = true);
  I32 GetLastDownloadError() const { return m_lastDownloadError.load(); }
  U32 GetCodeMemAccessFlags();
  U32 GetMemAccessFlags(U64 address);
  U32 GetRangeAccessFlags(U64 start);
  U32 GetRegAccessFlags(U32 index);
  // The cached code ranges { start, size } of the instruction cache.
  void SetCodeRanges(const std::vector<std::pair<U64, U64>>& ranges);

  // GUI side: queue the jobs. Width -1 means the default access width. 0 queued, -1 nothing queued.
  int ReadMemAsync(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone, U32 priority);
  int WriteMemAsync(U64 address, U32 size, const U8* data, I8 width, U32 flags, const char* zone);
  int ReadRegsAsync(U32 count);
  int WriteRegsAsync(U32 count, const U32* indices, const U64* values);

  // Register access through the core support plug-in (probe register indices).
  int ReadRegs(U32 count, const U32* indices, U64* values, U8* statuses);
  int ReadReg(U32 index, U64* value);
  int ReadRegSimple(U32 index, U64* value);
  int WriteRegs(U32 count, const U32* indices, const U64* values);
  int ReadSysReg(const char* name, U64* value);
  int WriteSysReg(const char* name, U64 value);
  // Advances the write serial (Device_GetWriteSerial): a write of registers or memory was made.
  static void NoteTargetWritten();
  // True when the target is connected and halted; otherwise logs "<caller>: not connected/halted".
  bool CanAccessHaltedTarget(const char* caller);

  // Cached execution state of the halted core.
  int SetExecState(U64* pc, U8* pcStatus, U64* sp, U8* spStatus);
  int ResetExecState();
  int RefreshExecState();
  U64 GetLastKnownPC() const;
  U64 GetCachedSP() const;
  // Return address, -1 when not valid.
  U64 GetCachedRA() const { return GetReturnAddress(); }
  // Source file number and line of the cached PC (0 and 0 without line information, -1 and 0 while
  // unknown), the function containing it (0 when none) and that function's [start, end) (-1 when none).
  U32 GetExecSrcFileNo() const { return m_execFileNo.load(); }
  U32 GetExecSrcLine() const { return m_execLine.load(); }
  U64 GetExecFunction() const { return m_execFunction.load(); }
  U64 GetExecFunctionStart() const { return m_execFunctionStart.load(); }
  U64 GetExecFunctionEnd() const { return m_execFunctionEnd.load(); }

  // ---- halt detection and handling (device_halt.cpp) ----
  // Any thread; within 50 ms of the last question to the library an unknown halt counts as not halted.
  bool IsTargetHalted() override;
  // Probe thread: asks the library whenever the halt is not known, so that run control never acts on a
  // halt the throttle has not seen yet.
  bool IsTargetHaltedNow();
  int PollTargetHaltStatus(U32 minIntervalMs);
  void CheckHandleHalt();
  void HandleHalt_Step1_EvalBP(U64 pc, U64 sp);
  void HandleHalt_Step2_CompleteSrcStep(U64 pc);
  void HandleHalt_Step3_SemihostingIRQ(U64 pc, bool wasRunning);
  void HandleHalt_Step4_Halted();
  // The halt of a trap whose request the service answers: reported, but the run does not end here.
  void ReportSemihostingRequestHalt();
  // Moves the PC past an instruction the core cannot resume on: 1 when moved, 0 when there is none, -1 when
  // the write failed.
  int SkipUnresumableInst(U64 pc);
  // An instruction step's stop on a semihosting trap asks the service, as a halt while running does.
  void RequestSemihostingAtStepStop(U64 pc);
  void NoteSemihostStop(U64 pc) {
    m_semihostStopPc = pc;
    m_semihostStopAnswered = false;
  }
  void OnDeviceBPConditionEvaluated(U64 pc, bool conditionMet);
  void OnSemihostingOperationCompleted(U64 result);
  // The user halted while a semihosting request was answered: the target stays on the answered trap and the
  // halt is reported as the request's end.
  void HaltAtAnsweredSemihostingStop();
  void OnSemihostingOperationCanceled() { OnSemihostingOperationCompleted(~0ull); }
  void CheckHandleNotifications();
  void OnInvalidHaltStatus();

  // Answers from the GUI thread, consumed by the next pass.
  void SetPendingConnectCompletion(I64 mode) { m_pendingConnectCompletion.store(mode); }
  void SetPendingResetCompletion(I64 mode) { m_pendingResetCompletion.store(mode); }
  // The breakpoint window's answer to OnDeviceEvalBPCondition: the address with bit 0 set when met.
  void SetPendingBPConditionAnswer(U64 answer) {
    m_pendingBPCondition.store(answer);
    Wake();
  }
  // The higher rings go first, but a ring holding jobs is passed over at most this often in a row: reads
  // that keep coming (each one waits for the core's slice of emulation) kept a halt waiting for ever.
  static constexpr U32 kRingPassOverLimit = 8;
  static constexpr U64 SEMIHOSTING_RESULT_NONE = 0xABACABAFABAEABBBull;
  // The semihosting service's result of the operation it was asked for.
  void SetPendingSemihostingResult(U64 result) {
    m_pendingSemihostingResult.store(result);
    Wake();
  }
  // Set by the semihosting service when the plug-in's InitSemihosting succeeded.
  void SetTargetSemihostingActive(bool active) { m_targetSemihostingActive.store(active); }
  bool IsTargetSemihostingActive() const { return m_targetSemihostingActive.load(); }

 protected:
  void run() override;
  // What the probe settings and connection need of the thread's state.
  // A fresh connection is polled first, so that its actual state is reported as a halt.
  void SetConnectedFlag(bool connected) override {
    if (!connected)
      TransitionTo(DEVICE_STATE_DISCONNECTED);
    else if (GetState() == DEVICE_STATE_DISCONNECTED)
      TransitionTo(DEVICE_STATE_RUNNING);
  }
  bool IsConnectionLost() const override { return GetState() == DEVICE_STATE_CONNECTION_LOST; }
  void ClearConnectionFlags() override {
    m_srcStepInProgress.store(0);
    TransitionTo(DEVICE_STATE_DISCONNECTED);
  }
  void SetResetPending(bool pending) override { m_resetPending.store(pending ? 1 : 0); }
  void StopStreams() override;

 private:
  CDevice();
  static void SetProbeThreadId();
  bool ParamHolds(const DEVICE_JOB* job, U32 index, U64 bytes) const;
  int SlotIndexOf(const DEVICE_JOB* job, U32* ring) const;
  void StoreSlot(DEVICE_JOB* slot, const DEVICE_JOB* from);
  void ReportScheduleFailure(U32 type, U32 prio, int limit);
  bool IsMaxJobCountReachedLocked(U32 type, int count);
  DEVICE_JOB* FindQueuedSlot(U32 type, U32 prio, int skip, bool pendingOnly);
  I64 WaitForSlot(DEVICE_JOB* slot, U8 ProcessGuiEvents, int TimeoutMS);
  void LogJobTimeout(U32 type);
  void MarkRunning() override;
  // The one place the state word changes: refuses (with a debug warning) a change the table does not
  // allow. Entering a halt advances the stop id.
  bool TransitionTo(DEVICE_STATES to);

  DEVICE_JOB (*m_rings)[DEVICE_JOB_RING_SIZE];  // DEVICE_JOB_RINGS rings
  DEVICE_JOB* m_ownRing;
  U32 m_readIndex[DEVICE_JOB_RINGS] = {};
  U32 m_writeIndex[DEVICE_JOB_RINGS] = {};
  U32 m_queued[DEVICE_JOB_RINGS] =
      {};  // jobs between read and write index; tells a full ring from an empty one
  // Jobs taken from a higher ring while this one held jobs, since it last had its turn.
  U32 m_passedOver[DEVICE_JOB_RINGS] = {};
  U64 m_nextJobId = 0;
  QMutex m_queueMutex;
  QMutex m_ownRingMutex;
  U32 m_ownWriteIndex = 0;
  std::atomic<U8> m_noCompletionEvent[JT_LAST] = {};

  std::atomic<U64> m_currentJobId{0};
  std::atomic<U32> m_currentJobType{0};
  std::atomic<bool> m_currentJobValid{false};

  QRecursiveMutex m_apiLock;
  // the wake event: an automatic-reset event
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeCondition;
  bool m_wakeSignalled = false;
  std::atomic<bool> m_stopRequested{false};
  QSemaphore m_startedUp;  // released once the thread made its start-up queries

  // The session state word, and what the next halt report needs to know besides it.
  std::atomic<DEVICE_STATES> m_state{DEVICE_STATE_DISCONNECTED};
  std::atomic<U8> m_srcStepInProgress{0};
  // Until then (Device_Milliseconds) a run that a semihosting answer resumed is watched closely: a program
  // that prints through semihosting traps again at once.
  std::atomic<U64> m_semihostingBurstUntilMs{0};
  bool IsSemihostingBurst() const;
  // The first moments of that time, which the device thread spins through.
  bool IsSemihostingSpin() const;
  // The library's notification of a run's end, when it offers one (probe thread): installed, a running
  // target is not polled; the notification wakes the thread and has the next pass ask at once.
  static void OnLibraryStop(void* device);
  void SyncStopNotify();
  void* m_stopNotifyInstalled = nullptr;  // the library's function that installed it
  std::atomic<bool> m_stopNotified{false};
  U32 NextPassMs(int passes, bool woken);
  CRunPollPace m_runPollPace;
  std::atomic<U8> m_resetPending{0};
  std::atomic<U8> m_userHalt{0};
  std::atomic<U8> m_semihostingOutstanding{0};
  // A semihosting trap the halted target stopped on, whose request went to the service (probe thread
  // only): once answered, the next instruction step leaves it as a resume does, without asking again.
  U64 m_semihostStopPc = ~0ull;
  bool m_semihostStopAnswered = false;

  // cached execution state
  std::atomic<U64> m_pc{0};
  std::atomic<U8> m_pcStatus{EXEC_STATE_UNKNOWN};
  std::atomic<U64> m_sp{0};
  std::atomic<U8> m_spStatus{EXEC_STATE_UNKNOWN};
  std::atomic<U32> m_execFileNo{~0u};
  std::atomic<U32> m_execLine{0};
  std::atomic<U64> m_execFunction{0};
  std::atomic<U64> m_execFunctionStart{~0ull};
  std::atomic<U64> m_execFunctionEnd{~0ull};
  std::atomic<I32> m_execEventCode{0};
  I32 m_pendingSrcStepKind = 0;
  std::atomic<U64> m_runToAddr{~0ull};  // read by other threads (IsRunControlPending)
  U64 m_runToSp = ~0ull;
  // A step over's own frame: its run-to ends only where the frame's CFA is this one and the stack pointer at
  // most this high (all ones: any frame at or above the stack pointer given). The next RunTo takes them from
  // m_nextRunTo*.
  U64 m_runToCfa = ~0ull;
  U64 m_runToSpMax = ~0ull;
  U64 m_nextRunToCfa = ~0ull;
  U64 m_nextRunToSpMax = ~0ull;
  RESUME_MODES m_savedResumeMode = GO_USER;

  std::atomic<I64> m_pendingConnectCompletion{-1};
  std::atomic<I64> m_pendingResetCompletion{-1};

  std::atomic<U64> m_lastLibraryAskMs{0};  // shared by IsTargetHalted and PollTargetHaltStatus
  std::atomic<U64> m_pendingBPCondition{~0ull};
  std::atomic<U64> m_pendingSemihostingResult{SEMIHOSTING_RESULT_NONE};
  std::atomic<bool> m_targetSemihostingActive{false};

  // memory and register access
  U32 TransferChunkWise(bool read, U64 address, U32 size, U32 chunkSize, I8 width, U32 flags,
                        const char* zone, U8* data, U8* status);
  bool IsCoreHaltedForAccess();
  bool HaltForAccess(U32* flags);
  void ResumeAfterAccess(bool halted);
  bool IsInCodeRange(U64 address);
  void ClearBreakpointsBeforeFlashDL();
  void RestoreBreakpointsAfterFlashDL();
  U32 GetPCProbeIndex();
  U32 GetSPProbeIndex();
  int ReadExecReg(U32 probeIndex, U64* value, U8* status);
  void CacheExecLocation(U64 pc);
  int ProbeSysRegAccess(const char* caller, const char* name, U64* value, bool write);
  std::atomic<U64> m_framePc{0};
  std::atomic<U8> m_framePcStatus{EXEC_STATE_UNKNOWN};
  std::atomic<I32> m_lastDownloadError{0};
  QMutex m_codeRangeMutex;
  std::vector<std::pair<U64, U64>> m_codeRanges;

  // code breakpoints: changed by the probe thread; m_bpMutex (a leaf) lets other threads read entries
  int BpFindLocked(U64 address) const;
  void BpRemoveAtLocked(U32 index);
  U64 BpListCountHit(U64 address);
  bool IsBreakpointAddrWithoutCode(U64 address);
  int SetOneBreakpoint(U64 address, BP_STATES state, BP_TYPES type);
  mutable std::mutex m_bpMutex;
  BP m_bpList[DEVICE_BP_COUNT] = {};
  U32 m_bpCount = 0;
  static std::array<U64, DEVICE_BP_COUNT> NoAddresses() {
    std::array<U64, DEVICE_BP_COUNT> a;
    a.fill(~0ull);
    return a;
  }
  // disabled user breakpoints that a hidden one switched on; all ones marks a free place
  std::array<U64, DEVICE_BP_COUNT> m_hiddenRestore = NoAddresses();
  U32 m_savedBpCount = 0;       // entries taken out of the probe before a flash download
  bool m_downloadOpen = false;  // a download bracket begun and not yet ended (probe thread)

  // tracepoints and data breakpoints: changed by the probe thread; m_tpMutex (a leaf) lets other threads
  // read entries
  int TpFindLocked(U64 address) const;
  int SetTracepointInProbe(TP& tp);
  int ClearTracepointHandle(const TP& tp);
  int SetWatchpointStep(WP& wp);
  mutable std::mutex m_tpMutex;
  TP m_tpList[DEVICE_TP_COUNT] = {};
  U32 m_tpCount = 0;
  WP m_wpList[DEVICE_WP_COUNT] = {};
  U32 m_wpCount = 0;

  // streams and trace, probe thread; the flags are read by others
  int ExecuteEventTableJob(DEVICE_JOB* job);
  int ExecuteStreamJob(DEVICE_JOB* job);
  int ExecuteTraceJob(DEVICE_JOB* job);
  void ResetStreamState();
  std::atomic<bool> m_hssActive{false};
  std::atomic<bool> m_powerTraceActive{false};
  std::atomic<bool> m_kvxActive{false};
  QUORIX_POWERTRACE_SETUP m_powerConfig = {};  // the last configuration the probe took
  I32 m_powerSelectedHz = 0;                   // and the frequency it chose for it
  std::atomic<U32> m_powerSampleTimeUnit{1000};
  std::atomic<bool> m_simpleTraceStarted{false};
  std::atomic<bool> m_simpleTraceUsed{false};  // started since the connection
  std::atomic<bool> m_swoActive{false};
  std::atomic<U32> m_measuredCoreHz{0};
  std::vector<U64> m_instStats;
  U32 m_traceReadStopId = 0;  // the stop id at the last trace read

  // source-level stepping, probe thread only
  struct SRC_STEP_CONTEXT {
    U64 StartPc, StartSp, StartReturnAddr, StartReturnSp;
    U8 StartPcStatus, StartSpStatus, StartReturnAddrStatus;
    U32 StartFileNo, StartLine;
    U64 StartFunction, ReturnFunction;
    U32 StepCount;
    U64 CallSp;       // SP at the call instruction of the function entered; the return lands at it
    U32 VisitedFrom;  // the visited PCs before this index belong to a frame the step has returned from
    U64 Visited[1000];
    DEVICE_INLINE_STEP Inline;
    I32 ReportAs;  // the step job whose completion ends the step: a step over, or a step out of an inlined
                   // call
    // A second place the run-to to the return of a function entered ends at, with its frame's stack pointer
    // (all ones: none): where a trap's handler returns past the instruction that trapped, or the return
    // itself where it leaves the frame stepped (out of a routine without lines the step started in).
    U64 ExitAddr = ~0ull;
    U64 ExitSp = ~0ull;
  };
  // Sets up the run to the return of the innermost frame as a return out of the frame stepped, ending the
  // step's run-to there as the frame's return does; also behind the return for a handler. 1 when it ran.
  int RunToFrameReturn(I32 kind, U64 pc);
  int RunOutOfLinelessFunction(U64 pc, U64 sp, const DEVICE_INLINE_STEP& inl, I32 kind);
  void CheckHandleHaltEvery(U32 minIntervalMs);
  void FillStepContext();
  void StartStepContext(U64 pc, U64 sp, const CSrcLoc& line, const DEVICE_INLINE_STEP& inl, I32 reportAs);
  bool LineMakesCalls(U64 pc, const CSrcLoc& line);
  int RunOutOfCircle(U64 pc, U64 exitAddr, U64 exitSp);
  // A second place a source step's run-to ends at: the return of the function stepped (all ones: none).
  U64 m_stepExitAddr = ~0ull;
  U64 m_stepExitSp = ~0ull;
  bool ReadPcSp(U64* pc, U64* sp);
  std::unique_ptr<SRC_STEP_CONTEXT> m_step;
  // Inlined calls whose entry the last stop lies at and shows as call sites, valid at that PC. Written on the
  // probe thread before the stop's completion is posted, read by the GUI thread after it.
  std::atomic<U64> m_inlineSkipPc{~0ull};
  std::atomic<U32> m_inlineSkipCount{0};
  U32 TakeInlineSkip(U64 pc);
  void NoteInlineStop(U64 pc, int skip);  // skip -1: the calls the PC enters
  bool IsFunctionEntry(U64 pc);           // the first instruction of a function (not of an inlined call)
  std::atomic<U64> m_returnAddr{0};
  std::atomic<U64> m_returnSp{~0ull};
  std::atomic<U8> m_returnAddrStatus{EXEC_STATE_UNKNOWN};
  std::atomic<bool> m_noCaller{false};
  std::atomic<U32> m_returnAddrStopId{0};  // the stop the return address or the missing caller belongs to
  bool m_returnInterrupted = false;        // the return is an exception's or a trap's (probe thread)
  bool HasNoCaller() const;
  RESET_MODES m_savedResetMode = RM_RESET_HALT;
};
