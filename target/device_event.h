// Device events: job completions and notifications travel from the probe thread (or any other thread) to
// the GUI thread through the TargetToGUI ring, where CDeviceEventWorker hands them to every registered
// CDeviceEventListener.
#pragma once

#include <QTimer>
#include <atomic>
#include <cstddef>

#include "foundation/types.h"
#include "platform/quorix/quorix.h"
#include "target/device_job.h"
#include "target/device_types.h"

struct ELF_SYM_LOC;

enum DEVICE_EVENT_KINDS : I32 {
  DEVICE_EVENT_NONE = 0,
  DEVICE_EVENT_JOB_PROCESSED = 1,
  DEVICE_EVENT_EVAL_BP_CONDITION = 2,
  DEVICE_EVENT_CONFIG_PARAM_CHANGED = 3,
  DEVICE_EVENT_START_SIMPLE_TRACE_FAILED = 4,
  DEVICE_EVENT_CONNECTION_LOST = 5,
  DEVICE_EVENT_ABOUT_TO_DISCONNECT = 6,
  DEVICE_EVENT_ABOUT_TO_RESUME = 7,
  DEVICE_EVENT_ABOUT_TO_STEP = 8,
  DEVICE_EVENT_ENDIANESS_CHANGED = 9,
  DEVICE_EVENT_RESERVED = 10,  // entry 9 has no entry point
  DEVICE_EVENT_LOG_MSG = 11,
  DEVICE_EVENT_SET_STATUS_MSG = 12,
  DEVICE_EVENT_SET_PROGRESS_MSG = 13,
  DEVICE_EVENT_START_PROGRESS = 14,
  DEVICE_EVENT_END_PROGRESS = 15,
  DEVICE_EVENT_SET_PROGRESS_VALUE = 16,
  DEVICE_EVENT_SEMIHOSTING_REQUEST = 17,
  DEVICE_EVENT_KIND_COUNT = 18,
};

// One entry of the TargetToGUI ring. kind 0 marks a free entry; it is published last (release) so that a
// reader that sees it also sees the values.
struct DEVICE_EVENT {
  I32 kind;
  U32 stopId;  // the stop id when the event was raised (Device_GetStopId)
  U64 value1;  // kind 1: the DEVICE_JOB*; kinds 11 to 13: the text slot; else the first argument
  U64 value2;
};
static_assert(sizeof(DEVICE_EVENT) == 24 && offsetof(DEVICE_EVENT, stopId) == 4 &&
                  offsetof(DEVICE_EVENT, value1) == 8 && offsetof(DEVICE_EVENT, value2) == 16,
              "DEVICE_EVENT layout");

// Every job slot (three job rings and the device's own ring) can hold one undispatched completion, so the
// ring has room for all of them plus DEVICE_EVENT_NOTIFY_LIMIT notifications: a completion is never dropped
// for want of room. Texts of kinds 11 to 13 take a text slot that is claimed with the entry and released
// when the entry is popped, so a text cannot be overwritten before its event is read.
constexpr U32 DEVICE_EVENT_NOTIFY_LIMIT = 10000;
constexpr U32 DEVICE_EVENT_RING_SIZE = 4 * 10000 + DEVICE_EVENT_NOTIFY_LIMIT;
constexpr U32 DEVICE_EVENT_TEXT_SLOTS = DEVICE_EVENT_NOTIFY_LIMIT;
constexpr U32 DEVICE_EVENT_TEXT_MAX = 1000;

class CDeviceEventListener {
 public:
  CDeviceEventListener();
  virtual ~CDeviceEventListener();
  CDeviceEventListener(const CDeviceEventListener&) = delete;
  CDeviceEventListener& operator=(const CDeviceEventListener&) = delete;

  virtual void OnDeviceJobProcessed(DEVICE_JOB* job);

  virtual void OnDeviceConnectDone(CONNECT_MODES) {}
  virtual void OnDeviceConnectFailed(CONNECT_MODES) {}
  virtual void OnDeviceConnectCanceled(CONNECT_MODES) {}
  virtual void OnDeviceDisconnectDone() {}
  virtual void OnDeviceDisconnectFailed() {}
  virtual void OnDeviceResumeDone(RESUME_MODES) {}
  // The resume that answers a semihosting call while running, when no halt was reported to this listener
  // since its last resume: from its view the target never stopped. By default, any resume.
  virtual void OnDeviceSemihostingResumeDone(RESUME_MODES mode) { OnDeviceResumeDone(mode); }
  virtual void OnDeviceResumeFailed(RESUME_MODES) {}
  virtual void OnDeviceHaltDone(U64 pc, HALT_REASONS) {}
  virtual void OnDeviceHaltFailed() {}
  virtual void OnDeviceResetDone(U64 pc, RESET_MODES) {}
  virtual void AfterDeviceResetDone(U64 pc, RESET_MODES) {}
  virtual void OnDeviceResetFailed(U64, RESET_MODES) {}
  virtual void AfterDeviceResetFailed(U64, RESET_MODES) {}
  virtual void OnDeviceStepInstDone(U64 pc) {}
  virtual void OnDeviceStepInstFailed(U64) {}
  virtual void OnDeviceStepIntoDone(U64) {}
  virtual void OnDeviceStepIntoFailed(U64) {}
  virtual void OnDeviceStepOverDone(U64) {}
  virtual void OnDeviceStepOverFailed(U64) {}
  virtual void OnDeviceStepOutDone(U64) {}
  virtual void OnDeviceStepOutFailed(U64) {}
  virtual void OnDeviceStepped(U64 pc) {}
  virtual void OnDeviceEndDownloadDone(const char*, DOWNLOAD_MODES) {}
  virtual void OnDeviceEndDownloadFailed(const char*, DOWNLOAD_MODES, int) {}
  virtual void OnDeviceReadMemDone(U64, U32, const char*, U8*, U8*) {}
  virtual void OnDeviceReadMemFailed(U64, U32, const char*) {}
  virtual void OnDeviceWriteMemDone(U64, U32, U8*) {}
  virtual void OnDeviceWriteMemFailed(U64, U32, U8*) {}
  virtual void OnDeviceWriteMemMultipleDone(U32, U64*, U8*) {}
  virtual void OnDeviceWriteMemMultipleFailed(U32, U64*, U8*) {}
  virtual void OnDeviceEraseChipDone() {}
  virtual void OnDeviceEraseChipFailed() {}
  virtual void OnDeviceReadSysRegDone(const char*, U64) {}
  virtual void OnDeviceReadSysRegFailed(const char*) {}
  virtual void OnDeviceWriteRegsDone(U32, U32*, U64*) {}
  virtual void OnDeviceWriteRegsFailed(U32, U32*, U64*) {}
  virtual void OnDeviceWriteSysRegDone(const char*, U64) {}
  virtual void OnDeviceWriteSysRegFailed(const char*) {}
  virtual void OnDeviceReadRegsDone(U32, U32*, U64*, U8*) {}
  virtual void OnDeviceReadRegsFailed(U32, U32*) {}
  // Raised by the device data cache on the requester of a symbol read.
  virtual void OnDeviceReadSymDataDone(const ELF_SYM_LOC&, U32, const char*, U8*) {}
  virtual void OnDeviceReadSymDataFailed(const ELF_SYM_LOC&, U32, const char*) {}
  virtual void OnDeviceWriteVectorCatchDone(U32) {}
  virtual void OnDeviceWriteVectorCatchFailed(U32) {}
  virtual void OnDeviceStartInstTraceDone() {}
  virtual void OnDeviceStartInstTraceFailed() {}
  virtual void OnDeviceStopInstTraceDone() {}
  virtual void OnDeviceStopInstTraceFailed() {}
  virtual void OnDeviceFlushInstTraceDone() {}
  virtual void OnDeviceFlushInstTraceFailed() {}
  virtual void OnDeviceReadInstStatsDone(U32, U64*, I64, U64, U64, QUORIX_STRACE_INST_STAT*,
                                         QUORIX_STRACE_INST_STAT*) {}
  virtual void OnDeviceReadInstStatsFailed(U32, U64*) {}
  virtual void OnDeviceReadInstTraceDone(U32, I64, U64, U64, U64*, QUORIX_STRACE_TIMESTAMP_INFO*, I64) {}
  virtual void OnDeviceReadInstTraceFailed(U32) {}
  virtual void OnDeviceStartSWOTraceDone(U32, U32, U32) {}
  virtual void OnDeviceStartSWOTraceFailed(U32, U32, U32) {}
  virtual void OnDeviceStopSWOTraceDone(U32) {}
  virtual void OnDeviceStopSWOTraceFailed(U32) {}
  virtual void OnDeviceReadSWOTraceDone(U32, U32, I64, U8*) {}
  virtual void OnDeviceReadSWOTraceFailed(U32, U32) {}
  virtual void OnDeviceGetSWOSpeedsDone(U32, U32, U32*) {}
  virtual void OnDeviceGetSWOSpeedsFailed(U32, U32, U32*) {}
  virtual void OnDeviceStartHSSDone(U32, U64*, int, int) {}
  virtual void OnDeviceStartHSSFailed(U32, U64*, int, int) {}
  virtual void OnDeviceStopHSSDone() {}
  virtual void OnDeviceStopHSSFailed() {}
  virtual void OnDeviceReadHSSDone(U32, I64, U8*) {}
  virtual void OnDeviceReadHSSFailed(U32) {}
  virtual void OnDeviceStartPowerTraceDone(U32, I64, U32, U32) {}
  virtual void OnDeviceStartPowerTraceFailed(U32, U32, U32, U32) {}
  virtual void OnDeviceStopPowerTraceDone() {}
  virtual void OnDeviceStopPowerTraceFailed() {}
  virtual void OnDeviceReadPowerTraceDone(U32, I64, U64*) {}
  virtual void OnDeviceReadPowerTraceFailed(U32) {}
  virtual void OnDeviceFlushPowerTraceDone() {}
  virtual void OnDeviceFlushPowerTraceFailed() {}
  virtual void OnDeviceStartKVXDone() {}
  virtual void OnDeviceStartKVXFailed() {}
  virtual void OnDeviceStopKVXDone() {}
  virtual void OnDeviceStopKVXFailed() {}
  virtual void OnDeviceWriteKVXDone(U32, U32, U8*) {}
  virtual void OnDeviceWriteKVXFailed(U32, U32, I64, U8*) {}
  virtual void OnDeviceReadKVXDone(U32, U32, I64, U8*) {}
  virtual void OnDeviceReadKVXFailed(U32, U32) {}
  virtual void OnDeviceSetBPDone(U64) {}
  virtual void OnDeviceSetBPFailed(U64) {}
  virtual void OnDeviceSetBPsDone(U32, U64*) {}
  virtual void OnDeviceSetBPsFailed(U32, U64*) {}
  virtual void OnDeviceClearBPDone(U64) {}
  virtual void OnDeviceClearBPFailed(U64) {}
  virtual void OnDeviceClearBPsDone(U32, U64*) {}
  virtual void OnDeviceClearBPsFailed(U32, U64*) {}
  virtual void OnDeviceClearAllBPsDone() {}
  virtual void OnDeviceClearAllBPsFailed() {}
  virtual void OnDeviceResetBPsDone() {}
  virtual void OnDeviceResetBPsFailed() {}
  virtual void OnDeviceSetWPsDone(U32, WP*) {}
  virtual void OnDeviceSetWPsFailed(U32, WP*) {}
  virtual void OnDeviceClearWPsDone(U32, WP*) {}
  virtual void OnDeviceClearWPsFailed(U32, WP*) {}
  virtual void OnDeviceClearAllWPsDone() {}
  virtual void OnDeviceClearAllWPsFailed() {}
  virtual void OnDeviceConfigureDone(const char*) {}
  virtual void OnDeviceConfigureFailed(const char*) {}
  virtual void OnDeviceSetConfigParamStrDone(DEV_CONFIG_PARAMS, const char*) {}
  virtual void OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS, U32) {}
  virtual void OnDeviceSetConfigParamStrFailed(DEV_CONFIG_PARAMS, const char*) {}
  virtual void OnDeviceSetConfigParamFailed(DEV_CONFIG_PARAMS, U32) {}
  virtual void OnDeviceExecQuorixCmdDone(const char*) {}
  virtual void OnDeviceExecQuorixCmdFailed(const char*, char*) {}
  virtual void OnDeviceSetExecStateDone(U64, U8, U64, U8) {}
  virtual void OnDeviceSetExecStateFailed(U64, U8, U64, U8) {}
  virtual void OnDeviceResetExecStateDone() {}
  virtual void OnDeviceResetExecStateFailed() {}
  virtual void OnDeviceGetDeviceInfoDone(const char*, U64) {}
  virtual void OnDeviceGetDeviceInfoFailed(const char*) {}
  virtual void OnDeviceMeasureCoreSpeedDone(I64) {}
  virtual void OnDeviceMeasureCoreSpeedFailed() {}

  // Notifications.
  virtual void OnDeviceEvalBPCondition(U64) {}
  virtual void OnDeviceConfigParamChanged(int, int) {}
  virtual void OnDeviceStartSimpleInstTraceFailed(int, int) {}
  virtual void OnDeviceConnectionLost() {}
  virtual void OnDeviceAboutToDisconnect() {}
  virtual void OnDeviceAboutToStep() {}
  virtual void OnDeviceAboutToResume(RESUME_MODES) {}
  virtual void OnDeviceEndianessChanged(int, int) {}
  virtual void OnDeviceLogMsg(const char*, MSG_FLAGS) {}
  virtual void OnDeviceSetStatusMsg(const char*) {}
  virtual void OnDeviceSetProgressMsg(const char*) {}
  virtual void OnDeviceStartProgress(int, int) {}
  virtual void OnDeviceEndProgress() {}
  virtual void OnDeviceSetProgressValue(int) {}
  virtual void OnDeviceSemihostingRequest(U64, U64) {}

  // State hooks.
  virtual void OnDeviceWPStateChanged() {}
  virtual void OnDeviceBPStateChanged() {}
  virtual void OnDeviceTPStateChanged() {}
  virtual void OnDeviceWriteAccess(bool registers) {}

 private:
  bool m_stopReported = false;  // a halt, step, reset or connect told of since the last resume
};

// Drains the TargetToGUI ring on the GUI thread: a single-shot 1 ms timer that re-arms itself while it
// finds events.
class CDeviceEventWorker : public QTimer {
  Q_OBJECT
 public:
  explicit CDeviceEventWorker(QObject* parent = nullptr);
  ~CDeviceEventWorker() override;

  // What the main window does when it is built: creates the worker, makes it the ring's worker and empties
  // the ring. Returns the worker (owned by parent).
  static CDeviceEventWorker* Install(QObject* parent);

 protected:
  void timerEvent(QTimerEvent* event) override;
};

// The notification entry points; each returns 0 when the event was queued or dispatched, -1 when refused.
int TargetToGUI_JobProcessed(DEVICE_JOB* job);
int TargetToGUI_EvalBPCondition(U64 address);
int TargetToGUI_ConfigParamChanged(int id, int value);
int TargetToGUI_StartSimpleInstTraceFailed(int a, int b);
int TargetToGUI_ConnectionLost();
int TargetToGUI_AboutToDisconnect();
int TargetToGUI_AboutToResume(RESUME_MODES mode);
int TargetToGUI_AboutToStep();
int TargetToGUI_EndianessChanged(int a, int b);
int TargetToGUI_LogMsg(const char* text, MSG_FLAGS flags);
int TargetToGUI_SetStatusMsg(const char* text);
int TargetToGUI_SetProgressMsg(const char* text);
int TargetToGUI_StartProgress(int a, int b);
int TargetToGUI_EndProgress();
int TargetToGUI_SetProgressValue(int value);
int TargetToGUI_SemihostingRequest(U64 op, U64 arg);

// The table through which C-style probe-thread code reaches the entry points; entry n raises kind n + 1
// (entry 9 is empty).
struct TARGET_TO_GUI_CALLBACKS {
  int (*JobProcessed)(DEVICE_JOB*);
  int (*EvalBPCondition)(U64);
  int (*ConfigParamChanged)(int, int);
  int (*StartSimpleInstTraceFailed)(int, int);
  int (*ConnectionLost)();
  int (*AboutToDisconnect)();
  int (*AboutToResume)(RESUME_MODES);
  int (*AboutToStep)();
  int (*EndianessChanged)(int, int);
  void* reserved;
  int (*LogMsg)(const char*, MSG_FLAGS);
  int (*SetStatusMsg)(const char*);
  int (*SetProgressMsg)(const char*);
  int (*StartProgress)(int, int);
  int (*EndProgress)();
  int (*SetProgressValue)(int);
  int (*SemihostingRequest)(U64, U64);
};
extern const TARGET_TO_GUI_CALLBACKS TargetToGUI_Callbacks;

// Appends one event; text, when not null, goes into the event's own text slot (kinds 11 to 13).
int TargetToGUI_PushEvent(int kind, U64 value1, U64 value2, const char* text = nullptr);
// Takes the oldest event; kind 0 when there is none. Its text (kinds 11 to 13) is copied to textOut when
// given (DEVICE_EVENT_TEXT_MAX + 1 bytes).
void TargetToGUI_PopEvent(DEVICE_EVENT* out, char* textOut = nullptr);
// Delivers one popped event on the GUI thread; text is the event's text for kinds 11 to 13.
void TargetToGUI_DispatchEvent(const DEVICE_EVENT* event, const char* text = nullptr);
void TargetToGUI_DispatchJobEvent(DEVICE_JOB* job);
// GUI thread: hands a completion the GUI made up itself (the initial halt of a session) to every listener
// in registration order, at once and without the stale-event test.
void TargetToGUI_AnnounceJob(DEVICE_JOB* job);
bool ShouldSkipJobEvent(const DEVICE_JOB* job);
// Empties the ring (only while nothing pushes); completions still in it are freed.
void TargetToGUI_ResetRing();
// Events waiting in the ring.
U32 TargetToGUI_PendingCount();
// True while a completion of a job of the type waits in the ring.
bool TargetToGUI_HasJobCompletion(U32 type);
// GUI thread: the stop id of the last halt, reset, step or connect completion taken from the ring: while it
// is the device's stop id (Device_GetStopId), the windows have heard of the latest halt.
U32 TargetToGUI_GetLastHaltReportStopId();
