// The call-stack service: unwinds the stack of the halted target one frame at a time into CCallFrame values
// and announces the result to the windows. Two contexts, each its own object: the main one (0) that windows,
// expressions and values see, and the second one (1) in which a new stack is unwound; when unwinding stops
// the second context moves into the main one in one step. Every read is an asynchronous data-location read
// of the device data manager whose completion resumes the service, so the GUI thread never waits.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "core/call_frame.h"
#include "target/device_event.h"

// Why the last unwinding run stopped.
enum CALLSTACK_STOP_REASONS : U32 {
  CALLSTACK_STOP_NONE = 0,
  CALLSTACK_STOP_PC_OUT_OF_IMAGE = 1,
  CALLSTACK_STOP_NO_SP_RULE = 2,
  CALLSTACK_STOP_NO_PC_RULE = 3,
  CALLSTACK_STOP_FRAME_BASE_READ = 4,
  CALLSTACK_STOP_CFA_READ = 5,
  CALLSTACK_STOP_RETURN_ADDR_READ = 6,
  CALLSTACK_STOP_SP_LOCATION = 7,
  CALLSTACK_STOP_PC_LOCATION = 8,
  CALLSTACK_STOP_CALLER_INVALID = 9,
  CALLSTACK_STOP_DEPTH_LIMIT = 10,
  CALLSTACK_STOP_FRAME_LOOP = 11,  // a caller repeats a frame of the list (corrupt stack)
};

// What the outstanding read evaluates.
enum CALLSTACK_PENDING_READ : I32 {
  CALLSTACK_READ_FRAME_BASE = 0,
  CALLSTACK_READ_CFA = 1,
  CALLSTACK_READ_RETURN_ADDR = 2,
  CALLSTACK_READ_NONE = 3,
};

class CCallStack : public QObject, public CDeviceEventListener {
  Q_OBJECT
 public:
  static CCallStack* GetInstance();
  ~CCallStack() override;

  // context 0 the main object, 1 the second object, any other value this object.
  const CCallFrame& GetFrame(I32 index, I32 context = 2) const;
  const CCallFrame& GetSelectedFrame() const;
  const CCallFrame& GetLastFrame() const;
  U32 SumFrameSizes(I32 level) const;
  QString GetTopOfStackText() const;
  CORE_FRAME_REGS* InitTopFrame(CORE_FRAME_REGS* registers);
  void PrepareUnwind();
  void UnwindNextFrame();
  void FinishUnwind();
  void Clear();
  void UpdateBacktrace();
  // Selects a frame and announces its registers with EvalFrameDone (the call stack window's selection).
  void SelectFrame(I32 index);

  I32 GetFrameCount() const { return static_cast<I32>(m_frames.size()); }
  const QList<CCallFrame>& GetFrames() const { return m_frames; }
  I32 GetSelectedIndex() const { return m_selected; }
  U32 GetTerminationReason() const { return m_reason; }
  U32 GetLargestFrameSize() const { return m_largestFrameSize; }
  const QList<U64>& GetCallerPCs() const { return m_callerPCs; }
  const QList<CSrcLoc>& GetCallerSrcLocs() const { return m_callerSrcLocs; }
  CCallStack* GetSecond() const { return m_second; }
  // True while a run waits for a read.
  bool IsReadPending() const { return m_pendingRead != CALLSTACK_READ_NONE; }
  // True between a run's start or its UnwindNextFrameDone and the next step: a queued announcement of a run
  // that a new one replaced finds it false and must not step the new run a second time.
  bool IsNextFrameDue() const { return m_second && m_second->m_nextFrameDue; }

  void OnDeviceReadSymDataDone(const ELF_SYM_LOC& loc, U32 length, const char* tag, U8* data) override;
  void OnDeviceReadSymDataFailed(const ELF_SYM_LOC& loc, U32 length, const char* tag) override;

 signals:
  void EvalFrameDone(int frame, U32 count, U64* values, U8* statuses);
  void UnwindNextFrameDone();
  void UnwindComplete();

 public slots:
  void OnUnwindNextFrameDone();
  void OnUnwindComplete();

 private:
  explicit CCallStack(I32 context);
  CCallStack* Main();
  void ContinueUnwind();
  void YieldIfDue();
  int EvalFrameRegs();
  void StartRead(I32 what, const ELF_SYM_LOC& loc, U32 size);
  // Appends the frame of a function that left by a tail call (CCallFrame::GetTailCallers).
  void AppendTailCallFrame(CCallFrame frame);
  void SetReason(U32 reason);
  static void LoadDevicePcSp(CORE_FRAME_REGS* cell);

  I32 m_context;
  I32 m_selected = 0;
  U32 m_reason = CALLSTACK_STOP_NONE;
  U32 m_largestFrameSize = 0;
  I32 m_pendingRead = CALLSTACK_READ_NONE;
  ELF_SYM_LOC m_pendingLoc = {};
  bool m_nextFrameDue = false;
  QList<CCallFrame> m_frames;
  CCallStack* m_second = nullptr;
  QList<U64> m_callerPCs;
  QList<CSrcLoc> m_callerSrcLocs;
  U64 m_readSerial = 0;  // counts reads started, to tell an answer given inside the request from none
  U64 m_yieldedAt = 0;   // milliseconds: when this run started or last gave up its time slice
};

// Both stacks emptied: their frames name cells of a frame register table that is being replaced (another
// core, another session).
void CallStack_ResetAll();

// The selected frame's answers to the symbol store: its PC, and locations resolved in it.
bool CallStack_GetCurrentFramePC(U64* pc);
void CallStack_EvalRegDataLocations(const ELF_SYM_LOC* in, ELF_SYM_LOC* out);
