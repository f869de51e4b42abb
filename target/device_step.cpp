// Stepping: one machine instruction, or one source line into, over or out of functions. A source step is a
// loop of single machine steps watched against the symbol store's line table and functions; where such a
// loop would be slow or endless (a call to step over, a function to leave, a circular sequence, a line of
// straight-line code) the step runs to a hidden breakpoint instead and halt handling finishes it.
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/function_entries.h"
#include "debuginfo/functions.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/messages.h"
#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "target/device_step.h"

namespace {

constexpr U32 MAX_SRC_STEPS = 1000;
constexpr U16 DW_TAG_INLINED_SUBROUTINE = 0x1D;
constexpr U64 kDieOffsetMask = 0xFFFFFFFFFFFFull;  // a debugging entry's handle: its offset in bits 47-0

bool SameLine(const CSrcLoc& a, const CSrcLoc& b) { return a.FileNo == b.FileNo && a.Line == b.Line; }

U64 InstAlignment() {
  const auto align = Device_GetSessionHooks().GetInstAlignment;
  return align ? std::max<U32>(align(), 1) : 1;
}

bool InstInfoAt(U64 address, DEVICE_INST_INFO* info) {
  const auto get = Device_GetStepHooks().GetInstInfo;
  *info = DEVICE_INST_INFO{};
  return get && get(address, info) == 0 && info->Size != 0;
}

// A function without line information: its start has no line-table entry and no line address lies inside.
bool HasNoLineInfo(ELF_SYM_HANDLE function) {
  if (!function) return false;
  QMutexLocker lock(&ELFW_Lock);
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(function);
  const U64 start = range.first;
  const U64 end = range.second > ~0ull - start ? ~0ull : start + range.second;
  return !ELFW_HasSrcLocAt(start) && ELFW_GetNextLineAddr(start) >= end;
}

// The range [start, end) of a function; end saturates.
ELFW_ADDR_RANGE FunctionBounds(ELF_SYM_HANDLE function) {
  if (!function) return ELFW_ADDR_RANGE(~0ull, ~0ull);
  const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(function);
  return ELFW_ADDR_RANGE(r.first, r.second > ~0ull - r.first ? ~0ull : r.first + r.second);
}

// The row in force at an address as lines run: rows that only continue the line before them (the blocks of
// a loop written on one line) belong to the row they continue.
bool LineRowAt(U64 pc, ELFW_LINE_ROW* row) {
  if (!ELFW_GetLineRowAt(pc, row)) return false;
  for (int i = 0; i < 256 && row->Start != 0 && ELFW_IsLineContinuationAt(row->Start); ++i) {
    ELFW_LINE_ROW before;
    if (!ELFW_GetLineRowAt(row->Start - 1, &before) || before.Start >= row->Start) break;
    row->Start = before.Start;
    row->Loc = before.Loc;
    row->IsStmt = before.IsStmt;
  }
  for (int i = 0; i < 256 && row->End != ~0ull && ELFW_IsLineContinuationAt(row->End); ++i) {
    ELFW_LINE_ROW after;
    if (!ELFW_GetLineRowAt(row->End, &after) || after.End <= row->End) break;
    row->End = after.End;
  }
  return true;
}

// The line a step from an address steps through: the line shown there. Inside a row that is no statement
// (code an optimiser moved from another line) that is the row's line, not the statement before it.
CSrcLoc StepLineAt(U64 pc) {
  ELFW_LINE_ROW row;
  if (pc != ~0ull && ELFW_GetLineRowAt(pc, &row) && !row.IsStmt && row.Loc.Line != 0) return row.Loc;
  return ELFW_GetSrcLocAt(pc);
}

// The row a step starts in when it is no statement row: its addresses belong to the line stepped, whatever
// statement row lies before them. Empty (start = end) otherwise.
ELFW_ADDR_RANGE StartRowAt(U64 pc) {
  ELFW_LINE_ROW row;
  if (pc == ~0ull || !ELFW_GetLineRowAt(pc, &row) || row.IsStmt || row.Loc.Line == 0) return {0, 0};
  return {row.Start, row.End};
}

// Whether a new line starts at an address: a line address that does not only continue the line before it.
bool IsLineStart(U64 pc) { return ELFW_HasOwnSrcLocAt(pc) && !ELFW_IsLineContinuationAt(pc); }

// ---- inlined calls
// An optimised program's line rows jump between the lines of a function and those of the calls inlined
// into it. A step follows the frames of those calls instead: it runs through the row it started on and
// through the frames of calls entered below its own; at the entry of an inlined call it shows the call
// site first (a step over stops there only when the call site is another line; a step into enters the
// call when it is the line stepped from); elsewhere a statement row of another line ends it.

enum { INLINE_OTHER, INLINE_ON, INLINE_STOP };
constexpr U32 MAX_INLINE_STEPS = 200000;

std::vector<std::pair<U64, U64>> BlockRanges(ELF_SYM_HANDLE block) {
  QMutexLocker lock(&ELFW_Lock);
  U64 buffer[2 * 16];
  U32 n = ELF_GetSymbolAddrRanges(block, 16, buffer);
  std::vector<U64> big;
  const U64* p = buffer;
  if (n > 16) {
    big.resize(2 * static_cast<size_t>(n));
    n = std::min(n, ELF_GetSymbolAddrRanges(block, n, big.data()));
    p = big.data();
  }
  std::vector<std::pair<U64, U64>> out;
  for (U32 i = 0; i < n; ++i)
    if (p[2 * i] < p[2 * i + 1]) out.emplace_back(p[2 * i], p[2 * i + 1]);  // empty ranges hold nothing
  return out;
}

bool InRanges(const std::vector<std::pair<U64, U64>>& ranges, U64 address) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const auto& r) { return address >= r.first && address < r.second; });
}

}  // namespace

std::vector<ELF_SYM_HANDLE> Device_GetInlineChainAt(U64 pc) {
  QMutexLocker lock(&ELFW_Lock);
  std::vector<ELF_SYM_HANDLE> chain;
  for (ELF_SYM_HANDLE h : ELFW_GetFunctionsContaining(pc)) {
    if (h == 0 || ELF_IsElfSymbolHandle(h) || ELFW_GetSymbolTag(h) != DW_TAG_INLINED_SUBROUTINE) continue;
    if (!InRanges(BlockRanges(h), pc) || std::find(chain.begin(), chain.end(), h) != chain.end()) continue;
    chain.push_back(h);
  }
  // The calls holding one address are nested in one another, and a nested entry follows the one around it
  // in the debugging information: the entry at the higher offset is the inner call.
  std::sort(chain.begin(), chain.end(),
            [](ELF_SYM_HANDLE a, ELF_SYM_HANDLE b) { return (a & kDieOffsetMask) > (b & kDieOffsetMask); });
  return chain;
}

namespace {

// How many of the innermost calls of a chain the address enters: their first range starts there, or the
// address before lies outside them.
U32 EnteredCalls(U64 pc, const std::vector<ELF_SYM_HANDLE>& chain) {
  U32 n = 0;
  for (ELF_SYM_HANDLE h : chain) {
    const std::vector<std::pair<U64, U64>> ranges = BlockRanges(h);
    if (ranges.empty() || (ranges.front().first != pc && pc != 0 && InRanges(ranges, pc - 1))) break;
    ++n;
  }
  return n;
}

// Whether inlined calls were expanded into a function.
bool HasInlinedCalls(ELF_SYM_HANDLE function) {
  if (!function) return false;
  QMutexLocker lock(&ELFW_Lock);
  const ELFW_ADDR_RANGE r = FunctionBounds(function);
  if (r.second <= r.first) return false;
  std::vector<CAddrInterval> found;
  ELFW_GetFunctionTree().CollectOverlaps(r.first, r.second - 1, found);
  return std::any_of(found.begin(), found.end(), [](const CAddrInterval& i) {
    return i.Payload != 0 && !ELF_IsElfSymbolHandle(i.Payload) &&
           ELFW_GetSymbolTag(i.Payload) == DW_TAG_INLINED_SUBROUTINE;
  });
}

ELF_SYM_HANDLE OuterFunction(U64 pc) { return pc == ~0ull ? 0 : ELFW_GetFunctionAt(pc, true); }

// The line a step goes on with where a return left it in the middle of its caller's code. At the start of a
// row that is no statement, none (the next statement row ends the step, whatever its line), unless the row
// only goes on with the line of the row before it: then that line, as in the middle of a row.
CSrcLoc LineReturnedTo(U64 pc) {
  ELFW_LINE_ROW row, before;
  if (pc == ~0ull || pc == 0 || !ELFW_GetLineRowAt(pc, &row) || row.IsStmt || row.Start != pc ||
      row.Loc.Line == 0)
    return StepLineAt(pc);
  if (ELFW_GetLineRowAt(pc - 1, &before) && SameLine(before.Loc, row.Loc)) return row.Loc;
  return CSrcLoc();
}

// Starts a step at a PC whose `skip` innermost entered calls are shown as their call sites.
void InlineBegin(DEVICE_INLINE_STEP& s, U64 pc, U32 skip) {
  s = DEVICE_INLINE_STEP{};
  s.Function = OuterFunction(pc);
  ELFW_LINE_ROW row;
  if (!HasInlinedCalls(s.Function) || !LineRowAt(pc, &row)) return;
  const std::vector<ELF_SYM_HANDLE> chain = Device_GetInlineChainAt(pc);
  skip = std::min<U32>(skip, static_cast<U32>(chain.size()));
  s.Active = true;
  s.Frame = skip < chain.size() ? chain[skip] : 0;
  s.RangeStart = row.Start;
  s.RangeEnd = row.End;
  const CSrcLoc line = skip > 0 ? ELFW_GetInlineCallSiteLoc(chain[skip - 1]) : row.Loc;
  s.FileNo = line.FileNo;
  s.Line = line.Line;
}

// Starts a step anew at a PC it returned to in the middle of a line: in the frame shown there (inlined calls
// whose entry the PC is are left to their callers), through the row in force, stepping from its line, or
// from no line when the PC starts a row that is no statement (the next statement row then ends the step).
void InlineResume(DEVICE_INLINE_STEP& s, U64 pc) {
  InlineBegin(s, pc, EnteredCalls(pc, Device_GetInlineChainAt(pc)));
  ELFW_LINE_ROW row;
  if (!s.Active || !LineRowAt(pc, &row)) return;
  const bool noLine = pc == row.Start && !row.IsStmt;
  s.FileNo = noLine ? 0 : row.Loc.FileNo;
  s.Line = noLine ? 0 : row.Loc.Line;
}

// Judges the PC a step into (into) or over reached in the function it started in, no call or return
// made: INLINE_ON to go on, INLINE_STOP with the entered calls shown as call sites, INLINE_OTHER when the
// PC lies in another function. The frame the PC is in is the one shown there: inlined calls whose entry the
// PC is are left to their call sites.
int InlineJudge(DEVICE_INLINE_STEP& s, U64 pc, bool into, U32* skip) {
  *skip = 0;
  if (OuterFunction(pc) != s.Function) return INLINE_OTHER;
  if (pc >= s.RangeStart && pc < s.RangeEnd) return INLINE_ON;
  const std::vector<ELF_SYM_HANDLE> chain = Device_GetInlineChainAt(pc);
  const U32 entered = EnteredCalls(pc, chain);
  const ELF_SYM_HANDLE frame = entered < chain.size() ? chain[entered] : 0;
  ELFW_LINE_ROW row;
  if (!LineRowAt(pc, &row) || row.Loc.Line == 0) {
    *skip = entered;
    return INLINE_STOP;
  }
  if (entered > 0 && frame == s.Frame) {
    // An inlined call made from the frame stepped: a step into enters it when it is made from the line
    // stepped, else shows its call site; a step over runs through it when it is made from that line.
    const CSrcLoc call = ELFW_GetInlineCallSiteLoc(chain[entered - 1]);
    const bool fromCallLine = call.FileNo == s.FileNo && call.Line == s.Line;
    if (!into && fromCallLine) return INLINE_ON;
    *skip = into && fromCallLine ? entered - 1 : entered;
    return INLINE_STOP;
  }
  // Deeper in a call made from the frame stepped: a step into stops, a step over runs through it.
  const bool deeper =
      frame != 0 && frame != s.Frame &&
      (s.Frame == 0 || std::find(chain.begin() + entered + 1, chain.end(), s.Frame) != chain.end());
  if (deeper) {
    *skip = entered;
    return into ? INLINE_STOP : INLINE_ON;
  }
  bool keepLine = false;
  bool noLine = false;
  if (pc == row.Start && (row.Loc.FileNo != s.FileNo || row.Loc.Line != s.Line)) {
    if (row.IsStmt) {
      *skip = entered;
      return INLINE_STOP;
    }
    // A row of another line that is no statement: in the same frame the line stepped is kept; in another
    // frame no line is, so that the next statement row ends the step, whatever its line.
    keepLine = frame == s.Frame;
    noLine = !keepLine;
  }
  // In the middle of a row, or at a row of the line stepped: that row is stepped through next.
  s.RangeStart = row.Start;
  s.RangeEnd = row.End;
  if (!keepLine) {
    s.Frame = frame;
    s.FileNo = noLine ? 0 : row.Loc.FileNo;
    s.Line = noLine ? 0 : row.Loc.Line;
  }
  return INLINE_ON;
}

bool ReturnedBy(U64 before) {
  DEVICE_INST_INFO info;
  return InstInfoAt(before, &info) && (info.Flags & DEVICE_INST_FLAG_RETURN);
}

bool FrameChangedBy(U64 before) {
  DEVICE_INST_INFO info;
  return InstInfoAt(before, &info) && (info.Flags & (DEVICE_INST_FLAG_CALL | DEVICE_INST_FLAG_RETURN));
}

// Whether a single step from `before` took an exception or a trap: the PC is neither the next instruction nor
// where a branch, call or return could take it (an environment call, an interrupt). A trap the core stops on
// instead (semihosting) leaves the PC where it was.
bool TookException(U64 before, U64 pc) {
  DEVICE_INST_INFO info;
  if (pc == before || pc == ~0ull || !InstInfoAt(before, &info)) return false;
  if (info.Flags & (DEVICE_INST_FLAG_BRANCH | DEVICE_INST_FLAG_CALL | DEVICE_INST_FLAG_RETURN)) return false;
  return pc != before + info.Size;
}

}  // namespace

U32 CDevice::TakeInlineSkip(U64 pc) {
  const U32 skip = GetInlineSkip(pc);
  m_inlineSkipPc.store(~0ull);
  m_inlineSkipCount.store(0);
  return skip;
}

U32 CDevice::GetInlineSkip(U64 pc) const {
  return m_inlineSkipPc.load() == pc && pc != ~0ull ? m_inlineSkipCount.load() : 0;
}

bool CDevice::IsReadyToStep() {
  if (!IsConnected()) {
    LogDebugMsg("cannot step. target not connected");
    return false;
  }
  if (!IsTargetHaltedNow()) {
    LogDebugMsg("cannot step. target not halted");
    return false;
  }
  return true;
}

void CDevice::SetNoCaller() {
  SetReturnAddress(~0ull);
  m_noCaller.store(true);
}

void CDevice::SetReturnAddress(U64 address, U64 callerSp) {
  m_noCaller.store(false);
  m_returnInterrupted = false;
  m_returnSp.store(address == ~0ull ? ~0ull : callerSp);
  m_returnAddr.store(address);
  m_returnAddrStopId.store(Device_GetStopId());
  m_returnAddrStatus.store(address == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID);
}

U64 CDevice::GetReturnAddress() const {
  return m_returnAddrStatus.load() == EXEC_STATE_VALID && m_returnAddrStopId.load() == Device_GetStopId()
             ? m_returnAddr.load()
             : ~0ull;
}

bool CDevice::HasNoCaller() const {
  return m_noCaller.load() && m_returnAddrStopId.load() == Device_GetStopId();
}

void CDevice::LearnReturnAddress() {
  if (GetReturnAddress() != ~0ull || HasNoCaller()) return;
  const auto unwind = Device_GetStepHooks().UnwindInnermostFrame;
  U64 address = ~0ull, callerSp = ~0ull;
  U8 interrupted = 0;
  const I32 r = unwind ? unwind(&address, &callerSp, &interrupted) : -1;
  if (r == 0) {
    SetReturnAddress(address - address % InstAlignment(), callerSp);
    m_returnInterrupted = interrupted != 0;
  } else if (r == 1) {
    SetNoCaller();
  }
}

U64 CDevice::GetReturnSp() const { return GetReturnAddress() == ~0ull ? ~0ull : m_returnSp.load(); }

U8 CDevice::GetInstLengthAt(U64 address) {
  DEVICE_INST_INFO info;
  return InstInfoAt(address, &info) ? static_cast<U8>(std::min<U32>(info.Size, 255)) : 0;
}

bool CDevice::ReadPcSp(U64* pc, U64* sp) {
  const bool pcOk = ReadReg(GetPCProbeIndex(), pc) == 0;
  const bool spOk = ReadReg(GetSPProbeIndex(), sp) == 0;
  if (!pcOk) *pc = ~0ull;
  if (!spOk) *sp = ~0ull;
  return pcOk;
}

int CDevice::StepInstBasic() {
  if (!IsConnected()) return -1;
  // The core stops on a semihosting trap again instead of executing it: a trap whose request the service
  // answered is left by moving the PC, as a resume does. Unanswered, the step stays on it.
  const U64 pc = GetCachedPC();
  if (pc != ~0ull && pc == m_semihostStopPc && m_semihostStopAnswered) {
    m_semihostStopPc = ~0ull;
    const int skipped = SkipUnresumableInst(pc);
    if (skipped != 0) {
      m_returnAddr.store(0);
      m_returnAddrStatus.store(EXEC_STATE_FAILED);
      return skipped > 0 ? 0 : -1;
    }
  }
  m_semihostStopPc = ~0ull;
  const int r = static_cast<I8>(QUORIXARM_Step());
  // The return address belongs to the frame the step may have left.
  m_returnAddr.store(0);
  m_returnAddrStatus.store(EXEC_STATE_FAILED);
  m_noCaller.store(false);
  if (r != 0 && IsConnected()) {
    const int halted = QUORIXARM_IsHalted();
    if (halted < 0) {
      OnInvalidHaltStatus();
    } else if (halted == 0 && GetState() == DEVICE_STATE_HALTED) {
      MarkRunning();
      PostJobEvent(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
    }
  }
  return r;
}

int CDevice::StepInst() {
  if (!IsReadyToStep() || StepInstBasic() != 0) return -1;
  TransitionTo(DEVICE_STATE_HALTED);  // halted anew, one instruction on
  RefreshExecState();
  RequestSemihostingAtStepStop(GetCachedPC());
  m_execEventCode = 6;
  return 0;
}

// ---- step into ----------------------------------------------------------------------------------------

int CDevice::StepInto() {
  if (!IsReadyToStep()) return -1;
  LogDebugMsg("-------------------- Step Into -------------------------");
  m_srcStepInProgress.store(1);
  if (StepIntoSimple() == 1) return 1;
  TransitionTo(DEVICE_STATE_HALTED);
  RefreshExecState();
  m_srcStepInProgress.store(0);
  m_execEventCode = 7;
  return 0;
}

int CDevice::StepIntoSimple() {
  if (!m_step) m_step = std::make_unique<SRC_STEP_CONTEXT>();
  const U64 startPc = GetCachedPC();
  CSrcLoc startLoc = StepLineAt(startPc);
  const ELFW_ADDR_RANGE startRow = StartRowAt(startPc);
  bool startHasLine = startPc != ~0ull && ELFW_HasSrcLocAt(startPc);
  const ELF_SYM_HANDLE startFunction = startPc == ~0ull ? 0 : ELFW_GetFunctionAt(startPc, false);
  const U64 startSp = GetCachedSP();
  // The return of the frame stepped in (StepInstBasic forgets it): a loop on the line may end there.
  LearnReturnAddress();
  U64 exitAddr = GetReturnAddress();
  const U64 exitSp = GetReturnSp();
  // At the entry of an inlined call shown as its call site, the step enters the call without running.
  const U32 startSkip = TakeInlineSkip(startPc);
  if (startSkip > 0) {
    LogDebugMsg("Inlined call entered");
    m_inlineSkipCount.store(startSkip - 1);
    m_inlineSkipPc.store(startPc);
    return 0;
  }
  DEVICE_INLINE_STEP inl;
  InlineBegin(inl, startPc, 0);
  if (RunOutOfLinelessFunction(startPc, startSp, inl, JT_STEP_INTO) == 1) return 1;
  int stopSkip = -1;  // inlined calls the stop shows as call sites; -1: those it enters
  U64 pc = startPc;
  U64 sp = startSp;
  U64 prologueEnd = ~0ull;  // set while a step into a function runs through its prologue
  U64 entrySp = ~0ull;      // the stack pointer at that function's entry
  U32 steps = 0;
  U32 visited = 0;  // machine steps recorded in the visited list
  U32 inlineSteps = 0;
  while (visited < MAX_SRC_STEPS) {
    const U64 before = pc;
    const U32 i = visited++;
    m_step->Visited[i] = pc;
    if (StepInstBasic() != 0) break;
    ++steps;
    ReadPcSp(&pc, &sp);
    const bool inStartRow = pc >= startRow.first && pc < startRow.second;
    const CSrcLoc loc = inStartRow ? startLoc : ELFW_GetSrcLocAt(pc);
    const BP entry = BpListGetByAddr(pc);
    if (entry.InUse && entry.State == BP_STATE_ON && !SameLine(loc, startLoc)) {
      LogDebugMsg("User breakpoint hit");
      break;
    }
    // A routine without lines returned into (the caller of a callback) ends the step there, as nothing
    // shows where in it to stop later; the next step runs it to its return.
    if (ReturnedBy(before) && !ELFW_HasSrcLocAt(pc) && HasNoLineInfo(OuterFunction(pc))) {
      LogDebugMsg("Returned into a function without source line info");
      break;
    }
    // An exception's handler is run through to its return, and the step goes on from there.
    if (TookException(before, pc)) {
      LogDebugMsg("Exception was taken");
      StartStepContext(startPc, startSp, startLoc, inl, JT_STEP_INTO);
      m_step->StartReturnAddr = exitAddr;
      m_step->StartReturnSp = exitSp;
      m_step->ReturnFunction = exitAddr == ~0ull ? 0 : ELFW_GetFunctionAt(exitAddr, false);
      U8 pcStatus = EXEC_STATE_VALID;
      U8 spStatus = sp == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
      SetExecState(&pc, &pcStatus, &sp, &spStatus);
      if (RunToFrameReturn(JT_STEP_INTO, pc) == 1) return 1;
      break;
    }
    if (prologueEnd != ~0ull) {
      if (pc == prologueEnd) {
        LogDebugMsg("PC is behind the prologue of the function entered");
        break;
      }
      const ELFW_ADDR_RANGE bounds = FunctionBounds(OuterFunction(pc));
      if (pc < bounds.first || pc >= bounds.second || (sp != ~0ull && entrySp != ~0ull && sp > entrySp)) {
        LogDebugMsg("Function was left in its prologue");
        break;
      }
      continue;
    }
    if (inl.Active && !FrameChangedBy(before)) {
      U32 skip = 0;
      const int verdict = InlineJudge(inl, pc, true, &skip);
      if (verdict == INLINE_STOP) {
        LogDebugMsg("PC is on a new source line or inlined call");
        stopSkip = static_cast<int>(skip);
        break;
      }
      if (verdict == INLINE_ON) {
        --visited;  // runs through inlined frames revisit addresses without circling
        if (++inlineSteps >= MAX_INLINE_STEPS || IsStopRequested()) break;
        continue;
      }
    }
    // A call into a function with line information, into the function itself too (which the visited list
    // would take for a circle): the step ends behind its prologue.
    DEVICE_INST_INFO previous;
    const ELF_SYM_HANDLE calleeFunction = OuterFunction(pc);
    const ELFW_ADDR_RANGE callee = FunctionBounds(calleeFunction);
    if (pc == callee.first && InstInfoAt(before, &previous) && (previous.Flags & DEVICE_INST_FLAG_CALL) &&
        ELFW_HasSrcLocAt(pc)) {
      prologueEnd = ELFW_GetPrologueEnd(calleeFunction, pc, callee.second);
      entrySp = sp;
      if (prologueEnd != ~0ull) continue;
      LogDebugMsg("Function was entered");
      break;
    }
    if (std::find(m_step->Visited, m_step->Visited + i + 1, pc) != m_step->Visited + i + 1) {
      LogDebugMsg("Circular step sequence encountered");
      // A loop on the line stepped, longer than one instruction, is run through as the line is: to the
      // next line, or to the return of the function. Where the loop makes calls they are stepped into.
      if (pc == before || !ELFW_HasSrcLocAt(pc) || !SameLine(loc, startLoc)) break;
      if (LineMakesCalls(pc, loc)) continue;
      const U64 exit = OuterFunction(pc) == OuterFunction(startPc) ? exitAddr : ~0ull;
      StartStepContext(pc, sp, loc, inl, JT_STEP_INTO);
      U8 pcStatus = EXEC_STATE_VALID;
      U8 spStatus = sp == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
      SetExecState(&pc, &pcStatus, &sp, &spStatus);
      if (RunOutOfCircle(pc, exit, exit == ~0ull ? ~0ull : exitSp) == 1) return 1;
      break;
    }
    const bool hasLine = ELFW_HasSrcLocAt(pc);
    const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(pc, false);
    if ((!startHasLine && hasLine) || (startHasLine && hasLine && !SameLine(loc, startLoc))) {
      // (Of the function called: an inlined call starting here is no entry.)
      const ELF_SYM_HANDLE entered = OuterFunction(pc);
      const ELFW_ADDR_RANGE bounds = FunctionBounds(entered);
      if (pc == bounds.first) {
        // A function was entered: the step ends behind its prologue, where its body begins.
        prologueEnd = ELFW_GetPrologueEnd(entered, pc, bounds.second);
        entrySp = sp;
        if (prologueEnd != ~0ull) continue;
      } else if (!IsLineStart(pc)) {
        // In the middle of another line. After a return into the caller that line is stepped to its end;
        // a jump inside the function keeps the line stepped from, and the next line to start ends the step.
        if (!ReturnedBy(before)) continue;
        startLoc = LineReturnedTo(pc);
        startHasLine = true;
        InlineResume(inl, pc);
        exitAddr = ~0ull;  // the caller's return is not known
        continue;
      }
      LogDebugMsg("PC is on a new source line");
      break;
    }
    if (!function && startFunction) {
      LogDebugMsg("Unknown function was entered");
      break;
    }
    const bool calledInto = InstInfoAt(before, &previous) && (previous.Flags & DEVICE_INST_FLAG_CALL);
    if (HasNoLineInfo(function)) {
      LogDebugMsg("Function was entered that has no source line info");
      // Called from the line stepped, a routine without lines is stepped over: the step runs to its return
      // and goes on with the line there.
      if (calledInto && startHasLine && pc == FunctionBounds(function).first) {
        LearnReturnAddress();
        const U64 returnAddr = GetReturnAddress();
        const U64 returnSp = GetReturnSp();
        if (returnAddr != ~0ull) {
          StartStepContext(startPc, startSp, startLoc, inl, JT_STEP_INTO);
          // The context is the line stepped, in the frame stepped: its return is the one learnt at the start.
          m_step->StartReturnAddr = exitAddr;
          m_step->StartReturnSp = exitSp;
          m_step->ReturnFunction = exitAddr == ~0ull ? 0 : ELFW_GetFunctionAt(exitAddr, false);
          m_pendingSrcStepKind = JT_STEP_INTO;
          if (RunTo(returnAddr, returnSp) == 1) return 1;
          m_pendingSrcStepKind = 0;
        }
      }
      break;
    }
    if (IsStopRequested()) break;
  }
  char line[64];
  snprintf(line, sizeof line, "Stepped %u machine instruction(s)", steps);
  LogDebugMsg(line);
  NoteInlineStop(pc, stopSkip);
  U8 pcStatus = pc == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  U8 spStatus = sp == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  SetExecState(&pc, &pcStatus, &sp, &spStatus);
  return 0;
}

bool CDevice::IsFunctionEntry(U64 pc) {
  QMutexLocker lock(&ELFW_Lock);
  const ELF_SYM_HANDLE function = OuterFunction(pc);
  return function != 0 && FunctionBounds(function).first == pc;
}

void CDevice::NoteInlineStop(U64 pc, int skip) {
  m_inlineSkipCount.store(skip >= 0 ? static_cast<U32>(skip)
                                    : (pc == ~0ull ? 0 : EnteredCalls(pc, Device_GetInlineChainAt(pc))));
  m_inlineSkipPc.store(pc);
}

// Whether the code of a line in the function of an address makes a call.
bool CDevice::LineMakesCalls(U64 pc, const CSrcLoc& line) {
  const ELFW_ADDR_RANGE bounds = FunctionBounds(OuterFunction(pc));
  if (bounds.first == ~0ull || bounds.second <= bounds.first) return false;
  QList<ELFW_ADDR_RANGE> blocks;
  {
    QMutexLocker lock(&ELFW_Lock);
    blocks = ELFW_GetSrcLocAddrBlocks(line, bounds.first, bounds.second - bounds.first);
  }
  const U64 align = InstAlignment();
  for (const ELFW_ADDR_RANGE& b : blocks) {
    for (U64 a = b.first; a < b.first + b.second;) {
      DEVICE_INST_INFO info;
      if (!InstInfoAt(a, &info)) {
        a += align;
        continue;
      }
      if (info.Flags & DEVICE_INST_FLAG_CALL) return true;
      a += info.Size;
    }
  }
  return false;
}

// The step context of a step that continues from an address as a step over of its line.
void CDevice::StartStepContext(U64 pc, U64 sp, const CSrcLoc& line, const DEVICE_INLINE_STEP& inl,
                               I32 reportAs) {
  if (!m_step) m_step = std::make_unique<SRC_STEP_CONTEXT>();
  SRC_STEP_CONTEXT& c = *m_step;
  // The core is halted at pc: its frame's return is learnt there (a loop on the line may end in it).
  LearnReturnAddress();
  c.StartPc = pc;
  c.StartSp = sp;
  c.StartReturnAddr = GetReturnAddress();
  c.StartReturnSp = GetReturnSp();
  c.StartPcStatus = pc == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  c.StartSpStatus = sp == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  c.StartReturnAddrStatus = c.StartReturnAddr == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  c.StartFileNo = line.FileNo;
  c.StartLine = line.Line;
  c.StartFunction = pc == ~0ull ? 0 : ELFW_GetFunctionAt(pc, false);
  c.ReturnFunction = c.StartReturnAddr == ~0ull ? 0 : ELFW_GetFunctionAt(c.StartReturnAddr, false);
  c.StepCount = 0;
  c.CallSp = ~0ull;
  c.VisitedFrom = 0;
  c.Inline = inl;
  c.ReportAs = reportAs;
}

// A circular sequence on the line stepped: the target runs to the first address of another line after the
// PC in its function (within 1000 bytes), and, where the return of the function is known, to that too:
// the loop may end the function. Halt handling goes on from there as a step over (a return lands in the
// middle of the caller's line). 1 when the run started.
int CDevice::RunOutOfCircle(U64 pc, U64 exitAddr, U64 exitSp) {
  U64 target = ~0ull;
  {
    QMutexLocker lock(&ELFW_Lock);
    const CSrcLoc here = ELFW_GetSrcLocAt(pc);
    const U64 align = InstAlignment();
    // The target must lie in the function of the PC, so its end bounds the search as well.
    const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(pc, false);
    const ELFW_ADDR_RANGE range = function ? ELFW_GetSymbolAddrRange(function) : ELFW_ADDR_RANGE(0, 0);
    const U64 end = range.second > ~0ull - range.first ? ~0ull : range.first + range.second;
    for (U64 a = pc - pc % align; a < pc + 1000 && a < end; a += align) {
      const CSrcLoc loc = ELFW_GetSrcLocAt(a);
      if (loc.Line == 0) continue;
      if (loc.FileNo >= 1 && loc.FileNo <= 0xFFFFFFFEu && !SameLine(loc, here)) {
        target = a;
        break;
      }
    }
  }
  if (target == ~0ull && exitAddr == ~0ull) return 0;
  m_pendingSrcStepKind = m_step ? m_step->ReportAs : static_cast<I32>(JT_STEP_OVER);
  if (exitAddr != ~0ull && target != ~0ull && SetTempBreakpoint(exitAddr) != 0) exitAddr = ~0ull;
  m_stepExitAddr = exitAddr;
  m_stepExitSp = exitSp;
  if ((target != ~0ull ? RunTo(target, ~0ull) : RunTo(exitAddr, exitSp)) == 1) return 1;
  m_stepExitAddr = ~0ull;
  m_pendingSrcStepKind = 0;
  ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
  return 0;
}

// A source step from a routine without lines runs it to its return, where the step goes on with the caller's
// line (single steps through it would stop after one instruction, having no line to leave). 1 when the run
// started; 0 where the step starts elsewhere or the return is not known.
int CDevice::RunOutOfLinelessFunction(U64 pc, U64 sp, const DEVICE_INLINE_STEP& inl, I32 kind) {
  if (pc == ~0ull || ELFW_HasSrcLocAt(pc) || !HasNoLineInfo(OuterFunction(pc))) return 0;
  LogDebugMsg("Stepping until exit from a function without source line info");
  StartStepContext(pc, sp, CSrcLoc(), inl, kind);
  TransitionTo(DEVICE_STATE_HALTED);
  return RunToFrameReturn(kind, pc);
}

int CDevice::RunToFrameReturn(I32 kind, U64 pc) {
  LearnReturnAddress();
  const U64 returnAddr = GetReturnAddress();
  if (returnAddr == ~0ull || returnAddr == pc) return 0;
  const U64 callerSp = GetReturnSp();
  // Ends as the return of the frame stepped (the step then goes on with the line there); a handler returns
  // to the instruction it interrupted, where the step goes on as it was, or behind one that trapped.
  U64 exit = returnAddr;
  if (m_returnInterrupted) {
    const U64 behind = returnAddr + GetInstLengthAt(returnAddr);
    exit = behind != returnAddr && SetTempBreakpoint(behind) == 0 ? behind : ~0ull;
  }
  m_stepExitAddr = exit;
  m_stepExitSp = callerSp;
  m_pendingSrcStepKind = kind;
  // The return restores the caller's stack pointer as it was: another task that the handler switched to,
  // interrupted at the same address, resumes there on its own stack.
  m_nextRunToSpMax = callerSp;
  if (RunTo(returnAddr, callerSp) == 1) return 1;
  m_nextRunToSpMax = ~0ull;
  m_stepExitAddr = ~0ull;
  m_pendingSrcStepKind = 0;
  ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
  return 0;
}

// ---- step over ----------------------------------------------------------------------------------------

void CDevice::FillStepContext() {
  if (!m_step) m_step = std::make_unique<SRC_STEP_CONTEXT>();
  LearnReturnAddress();
  SRC_STEP_CONTEXT& c = *m_step;
  c.StartPc = GetCachedPC();
  c.StartSp = GetCachedSP();
  c.StartReturnAddr = GetReturnAddress();
  c.StartReturnSp = GetReturnSp();
  c.StartPcStatus = c.StartPc == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  c.StartSpStatus = c.StartSp == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  c.StartReturnAddrStatus = m_returnAddrStatus.load();
  const CSrcLoc loc = StepLineAt(c.StartPc);
  c.StartFileNo = loc.FileNo;
  c.StartLine = loc.Line;
  c.StartFunction = c.StartPc == ~0ull ? 0 : ELFW_GetFunctionAt(c.StartPc, false);
  c.ReturnFunction = c.StartReturnAddr == ~0ull ? 0 : ELFW_GetFunctionAt(c.StartReturnAddr, false);
  c.StepCount = 0;
  c.CallSp = ~0ull;
  c.VisitedFrom = 0;
  c.ReportAs = JT_STEP_OVER;
  InlineBegin(c.Inline, c.StartPc, TakeInlineSkip(c.StartPc));
}

int CDevice::StepOver(U8 storeContext) {
  if (!IsReadyToStep()) return -1;
  LogDebugMsg("-------------------- Step Over -------------------------");
  m_srcStepInProgress.store(1);
  if (storeContext || !m_step) {
    FillStepContext();
    if (RunOutOfLinelessFunction(m_step->StartPc, m_step->StartSp, m_step->Inline, JT_STEP_OVER) == 1)
      return 1;
  }
  return RunStepOver();
}

int CDevice::RunStepOver() {
  SRC_STEP_CONTEXT& c = *m_step;
  // Steps leave the halt handling state: what follows is a halt of its own.
  TransitionTo(DEVICE_STATE_HALTED);
  // Through inlined calls the step single-steps: the next line address is no place to run to.
  int r = StepOverSimple(c.Inline.Active ? static_cast<int>(MAX_INLINE_STEPS) : 2);
  if (r == 4) {
    // A handler: run to its return.
    if (RunToFrameReturn(c.ReportAs, GetCachedPC()) == 1) return 1;
    r = 0;
  }
  // The run goes to the next line's address only from the line shown at the start: after a return into a row
  // that is no statement the step has no line, and the next statement row ends it.
  const CSrcLoc shown = StepLineAt(c.StartPc);
  if (r != 0 && !c.Inline.Active && shown.FileNo == c.StartFileNo && shown.Line == c.StartLine) {
    U64 target = ~0ull;
    bool stackChanges = false;
    I64 drop = 0;
    if (FindStepOverTarget(c.StartPc, &target, &stackChanges, &drop) == 0) {
      m_pendingSrcStepKind = c.ReportAs;
      // The line's pushes may leave the stack pointer lower at the next line, never below the deepest
      // they reach; a deeper call of the function (recursion) reaches that line lower still.
      const U64 frameSp = c.StartSp == ~0ull || static_cast<U64>(drop) > c.StartSp ? ~0ull : c.StartSp - drop;
      // The frame's return ends the run as well (the step goes on in the caller's line): the target reached
      // in an outer frame counts only after that.
      const bool exitKnown = c.StartReturnAddr != ~0ull && c.StartReturnSp != ~0ull && !m_returnInterrupted &&
                             c.StartReturnAddr != target && SetTempBreakpoint(c.StartReturnAddr) == 0;
      if (exitKnown) {
        m_stepExitAddr = c.StartReturnAddr;
        m_stepExitSp = c.StartReturnSp;
      }
      m_nextRunToCfa = c.StartReturnSp;
      m_nextRunToSpMax = c.StartReturnSp == ~0ull ? c.StartSp : ~0ull;
      if (RunTo(target, frameSp) == 1) return 1;
      m_nextRunToCfa = ~0ull;
      m_nextRunToSpMax = ~0ull;
      if (exitKnown) {
        m_stepExitAddr = ~0ull;
        ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
      }
    }
  }
  if (r == 3) r = StepOverSimple(MAX_SRC_STEPS);
  char status[64];
  TargetToGUI_SetStatusMsg(Msg_Format(200, status, sizeof status));
  const U64 pc = GetCachedPC();
  if (r == 1) {
    LogDebugMsg("Stepping out");
    const U64 returnAddr = GetReturnAddress();
    if (returnAddr != pc) {
      if (returnAddr == ~0ull) {
        m_srcStepInProgress.store(0);
        return StepOut();
      }
      // Only the return into this frame ends the step; a recursive call returns to the same address first.
      m_pendingSrcStepKind = c.ReportAs;
      // The call returns with the stack pointer it was made with.
      m_nextRunToCfa = c.StartReturnSp;
      m_nextRunToSpMax = c.CallSp;
      if (RunTo(returnAddr, c.CallSp) == 1) return 1;
      m_nextRunToCfa = ~0ull;
      m_nextRunToSpMax = ~0ull;
    }
  } else if (r == 2) {
    // Back at the start too (a loop on one line whose calls were run over): the loop runs to its end.
    LogDebugMsg("Stepping out of circular instruction sequence");
    // The return of the frame the step is in (a step that returned out of a frame has learnt its caller's).
    const bool startFrame = OuterFunction(pc) == OuterFunction(c.StartPc);
    if (RunOutOfCircle(pc, startFrame ? c.StartReturnAddr : ~0ull, startFrame ? c.StartReturnSp : ~0ull) == 1)
      return 1;
  }
  TransitionTo(DEVICE_STATE_HALTED);
  RefreshExecState();
  m_srcStepInProgress.store(0);
  m_execEventCode = c.ReportAs == JT_STEP_OUT ? 9 : 8;
  return 0;
}

int CDevice::StepOverSimple(int maxSteps) {
  SRC_STEP_CONTEXT& c = *m_step;
  CSrcLoc startLoc{c.StartFileNo, c.StartLine, 0, 0};
  bool startHasLine = c.StartPc != ~0ull && ELFW_HasSrcLocAt(c.StartPc);
  const bool startInFunction = c.StartPc != ~0ull && ELFW_GetFunctionAt(c.StartPc, false) != 0;
  U64 pc = GetCachedPC();
  U64 sp = GetCachedSP();
  U64 returnAddr = ~0ull;
  int result = -1;
  int stopSkip = -1;  // inlined calls the stop shows as call sites; -1: those it enters
  U32 inlineSteps = 0;
  for (;;) {
    if (c.StepCount >= MAX_SRC_STEPS) break;
    const U64 before = pc;
    const U64 spBefore = sp;
    c.Visited[c.StepCount++] = pc;
    if (StepInstBasic() != 0) break;
    ReadPcSp(&pc, &sp);
    if (TookException(before, pc)) {
      LogDebugMsg("Exception was taken");
      result = 4;
      break;
    }
    const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(pc, false);
    const ELFW_ADDR_RANGE startRow = StartRowAt(c.StartPc);
    const CSrcLoc loc = pc >= startRow.first && pc < startRow.second ? startLoc : ELFW_GetSrcLocAt(pc);
    DEVICE_INST_INFO previous;
    const bool returned = InstInfoAt(before, &previous) && (previous.Flags & DEVICE_INST_FLAG_RETURN);
    // A return enters no function, whatever stack it leaves for: an exception's return goes on in the code
    // it interrupted (another task's, on its own stack, after a context switch).
    bool entered = function && function != c.StartFunction && function != c.ReturnFunction && !returned &&
                   !(sp != ~0ull && c.StartSp != ~0ull && sp > c.StartSp);
    // A call into the function itself (recursion) enters a function too.
    const bool called = function && pc == FunctionBounds(function).first && InstInfoAt(before, &previous) &&
                        (previous.Flags & DEVICE_INST_FLAG_CALL);
    if (called) entered = true;
    // A branch that is no call to another function's entry (a tail call) leaves the frame stepped for good:
    // that function returns to the frame's caller in its place, and its lines are the next the step meets.
    const bool tailCall = entered && !called && !ReturnedBy(before) &&
                          ELFW_GetSymbolTag(function) != DW_TAG_INLINED_SUBROUTINE &&
                          pc == FunctionBounds(OuterFunction(pc)).first;
    if (tailCall) {
      entered = false;
      if (!ELFW_HasSrcLocAt(pc)) {
        LogDebugMsg("Function was entered that has no source line info");
        result = 0;
        break;
      }
    }
    const bool inlined = entered && !called && ELFW_GetSymbolTag(function) == DW_TAG_INLINED_SUBROUTINE;
    const BP entry = BpListGetByAddr(pc);
    if (entry.InUse && entry.State == BP_STATE_ON && !SameLine(loc, startLoc)) {
      LogDebugMsg("User breakpoint hit");
      result = 0;
      break;
    }
    const bool hasLine = ELFW_HasSrcLocAt(pc);
    // In the middle of another line (a return into the caller, say), or returned into the start line (of
    // an outer instance of a recursive function): that line is stepped to its end, as a step over that
    // started there. Its addresses visited so far belong to the frame left.
    if (returned && !hasLine && HasNoLineInfo(ELFW_GetFunctionAt(pc, true))) {
      LogDebugMsg("Returned into a function without source line info");
      result = 0;
      break;
    }
    if (c.Inline.Active && !called && !returned) {
      U32 skip = 0;
      const int verdict = InlineJudge(c.Inline, pc, false, &skip);
      if (verdict == INLINE_STOP) {
        LogDebugMsg("PC is on a new source line or inlined call");
        stopSkip = static_cast<int>(skip);
        result = 0;
        break;
      }
      if (verdict == INLINE_ON) {
        --c.StepCount;  // runs through inlined frames revisit addresses without circling
        if (++inlineSteps >= MAX_INLINE_STEPS || IsStopRequested()) break;
        continue;
      }
    }
    // A jump inside the function into the middle of another line is no stop, and the line stepped from
    // stays the one the next line start is compared with.
    const bool midJump = !entered && hasLine && !IsLineStart(pc) && startHasLine && !returned;
    if (!entered && hasLine && !IsLineStart(pc) && returned) {
      const CSrcLoc line = LineReturnedTo(pc);
      c.StartPc = pc;
      c.StartSp = sp;
      c.StartFileNo = line.FileNo;
      c.StartLine = line.Line;
      c.StartFunction = function;
      // The frame returned to returns in turn: a loop on its line may end there.
      LearnReturnAddress();
      c.StartReturnAddr = GetReturnAddress();
      c.StartReturnSp = GetReturnSp();
      c.ReturnFunction = c.StartReturnAddr == ~0ull ? 0 : ELFW_GetFunctionAt(c.StartReturnAddr, false);
      c.VisitedFrom = c.StepCount;
      InlineResume(c.Inline, pc);
      startLoc = line;
      startHasLine = true;
      continue;
    }
    // A recursive call lands on a visited address too, yet it enters a function.
    const U32 seen = called ? 0 : std::min<U32>(c.StepCount, MAX_SRC_STEPS);
    if (std::find(c.Visited + std::min(c.VisitedFrom, seen), c.Visited + seen, pc) != c.Visited + seen) {
      LogDebugMsg("Circular step sequence encountered");
      result = 2;
      break;
    }
    if (entered && !inlined) {
      returnAddr = before + GetInstLengthAt(before);
      c.CallSp = spBefore;
      LogDebugMsg("Function was entered");
      result = 1;
      break;
    }
    if (!entered && !midJump && ((!startHasLine && hasLine) || (startHasLine && !SameLine(loc, startLoc)))) {
      LogDebugMsg("PC is on a new source line");
      result = 0;
      break;
    }
    if (!function && startInFunction) {
      returnAddr = before + GetInstLengthAt(before);
      c.CallSp = spBefore;
      LogDebugMsg("Unknown function was entered");
      result = 1;
      break;
    }
    if (HasNoLineInfo(ELFW_GetFunctionAt(before, false))) {
      LogDebugMsg("Function was entered that has no source line info");
      result = 0;
      break;
    }
    if (static_cast<int>(c.StepCount) >= maxSteps) {
      LogDebugMsg("Maximum step count reached");
      result = 3;
      break;
    }
    if (IsStopRequested()) break;
  }
  char line[64];
  snprintf(line, sizeof line, "Stepped a total of %u machine instruction(s)", c.StepCount);
  LogDebugMsg(line);
  if (result == 1) SetReturnAddress(returnAddr - returnAddr % InstAlignment());
  NoteInlineStop(pc, stopSkip);
  U8 pcStatus = pc == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  U8 spStatus = sp == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  SetExecState(&pc, &pcStatus, &sp, &spStatus);
  return result;
}

int CDevice::FindStepOverTarget(U64 startPc, U64* target, bool* stackChanges, I64* stackDrop) {
  if (stackChanges) *stackChanges = false;
  if (stackDrop) *stackDrop = 0;
  if (startPc == ~0ull) return -1;
  U64 next = ~0ull;
  {
    QMutexLocker lock(&ELFW_Lock);
    const CSrcLoc start = StepLineAt(startPc);
    // (Rows that only continue the line before them, discriminated blocks of one line, start no line.)
    for (U64 a = ELFW_GetNextLineAddr(startPc); a != ~0ull; a = ELFW_GetNextLineAddr(a)) {
      if (!SameLine(ELFW_GetSrcLocAt(a), start) && !ELFW_IsLineContinuationAt(a)) {
        next = a;
        break;
      }
    }
  }
  if (next == ~0ull || next <= startPc) return -1;
  const DEVICE_STEP_HOOKS& hooks = Device_GetStepHooks();
  const bool core = hooks.IsCoreInitialized && hooks.IsCoreInitialized();
  const U64 align = InstAlignment();
  bool straight = true;
  bool changes = false;
  I64 adjust = 0;
  I64 lowest = 0;
  for (U64 a = startPc - startPc % align; a < next; a += align) {
    if (!core || (hooks.IsDataAddr && hooks.IsDataAddr(a))) continue;
    DEVICE_INST_INFO info;
    if (!InstInfoAt(a, &info)) continue;
    const bool branch = (info.Flags & DEVICE_INST_FLAG_BRANCH) && !(info.Flags & DEVICE_INST_FLAG_CALL);
    if (branch || (info.Flags & DEVICE_INST_FLAG_ENDS_STEP)) {
      straight = false;
      break;
    }
    if (info.StackAdjust != 0) changes = true;
    adjust += info.StackAdjust;
    lowest = std::min(lowest, adjust);
  }
  if (stackChanges) *stackChanges = changes;
  if (stackDrop) *stackDrop = -lowest;
  if (!straight || ELFW_GetFunctionAt(next, false) != ELFW_GetFunctionAt(startPc, false)) return -1;
  if (target) *target = next;
  return 0;
}

// ---- step out -----------------------------------------------------------------------------------------

int CDevice::StepOut() {
  if (!IsReadyToStep()) return -1;
  LogDebugMsg("-------------------- Step Out -------------------------");
  char status[64];
  TargetToGUI_SetStatusMsg(Msg_Format(199, status, sizeof status));
  m_srcStepInProgress.store(1);
  TransitionTo(DEVICE_STATE_HALTED);
  const U64 startPc = GetCachedPC();
  const U32 skip = TakeInlineSkip(startPc);
  const std::vector<ELF_SYM_HANDLE> chain =
      startPc == ~0ull ? std::vector<ELF_SYM_HANDLE>() : Device_GetInlineChainAt(startPc);
  if (skip < chain.size()) {
    // Out of an inlined call: its caller runs in the same frame, so there is no return to run to. The
    // step goes on as a step over from the caller, calls made on the way run over, until the code of the
    // call is left: at the start of a line, or in the middle of one, at the start of the next.
    FillStepContext();
    SRC_STEP_CONTEXT& c = *m_step;
    c.Inline.Active = true;
    c.Inline.Function = OuterFunction(startPc);
    c.Inline.Frame = skip + 1 < chain.size() ? chain[skip + 1] : 0;
    c.Inline.RangeStart = c.Inline.RangeEnd = startPc;
    c.Inline.FileNo = c.Inline.Line = 0;
    c.StartFileNo = c.StartLine = 0;
    c.ReportAs = JT_STEP_OUT;
    LogDebugMsg("Stepping out of an inlined call");
    return RunStepOver();
  }
  LearnReturnAddress();
  if (HasNoCaller()) {
    // Nothing called this frame (a reset handler): there is nowhere to return to.
    LogDebugMsg("cannot step out. the frame has no caller");
    m_srcStepInProgress.store(0);
    return -1;
  }
  // The step context is an earlier step's: its run-to ends this one as it is.
  if (m_step) m_step->ReportAs = JT_STEP_OVER;
  const U64 returnAddr = GetReturnAddress();
  if (returnAddr != ~0ull) {
    m_pendingSrcStepKind = JT_STEP_OUT;
    // The caller's frame: where the frame's CFA is not known, any frame above this one (a deeper instance
    // of a recursive function returns to the same address first).
    U64 callerSp = GetReturnSp();
    const U64 sp = GetCachedSP();
    if (callerSp == ~0ull && sp != ~0ull) callerSp = sp + 1;
    // A handler returns to the instruction its exception or trap interrupted, or, having handled the
    // instruction that trapped (an environment call), behind it: the step out ends at either.
    if (m_returnInterrupted) {
      const U64 behind = returnAddr + GetInstLengthAt(returnAddr);
      if (behind != returnAddr && SetTempBreakpoint(behind) == 0) {
        m_stepExitAddr = behind;
        m_stepExitSp = callerSp;
      }
    }
    if (RunTo(returnAddr, callerSp) == 1) return 1;
    m_stepExitAddr = ~0ull;
    m_pendingSrcStepKind = 0;
  }
  StepOutSimple();
  NoteInlineStop(GetCachedPC(), -1);
  TransitionTo(DEVICE_STATE_HALTED);
  RefreshExecState();
  m_srcStepInProgress.store(0);
  m_execEventCode = 9;
  return 0;
}

int CDevice::StepOutSimple() {
  const U64 startPc = GetCachedPC();
  const U64 startSp = GetCachedSP();
  const ELF_SYM_HANDLE startFunction = startPc == ~0ull ? 0 : ELFW_GetFunctionAt(startPc, false);
  U64 pc = startPc;
  U64 sp = startSp;
  U32 steps = 0;
  while (steps < MAX_SRC_STEPS && !IsStopRequested()) {
    if (StepInstBasic() != 0) break;
    ++steps;
    ReadPcSp(&pc, &sp);
    if (sp != ~0ull && startSp != ~0ull && sp > startSp) {
      LogDebugMsg("Function was exited");
      break;
    }
    // Leaving code outside every known function for a program function ends the step as well, but
    // only on the way up: a call from such code pushes, so the stack pointer is not below the start.
    if (!startFunction && ELFW_GetFunctionAt(pc, false) != 0 && (sp == ~0ull || sp >= startSp)) {
      LogDebugMsg("PC entered a program function from a non-program function");
      break;
    }
  }
  char line[64];
  snprintf(line, sizeof line, "Stepped %u machine instruction(s)", steps);
  LogDebugMsg(line);
  U8 pcStatus = pc == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  U8 spStatus = sp == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  SetExecState(&pc, &pcStatus, &sp, &spStatus);
  return 0;
}

// ---- the end of a step that ran to a hidden breakpoint
// --------------------------------------------------------

int CDevice::CompleteSrcStepFollowingRunTo(U64 pc) {
  const I32 kind = m_pendingSrcStepKind;
  int stopSkip = -1;
  bool continued = false;
  const bool overStep =
      m_step && (kind == JT_STEP_OVER || (kind == JT_STEP_OUT && m_step->ReportAs == JT_STEP_OUT));
  // The return of the function stepped, also where the run-to went there alone (a loop that runs until the
  // function returns, with no line after it).
  const bool returned = pc == m_stepExitAddr && pc != ~0ull;
  m_stepExitAddr = ~0ull;
  m_stepExitSp = ~0ull;
  bool lineStart = false;
  if (returned && m_step && (kind == JT_STEP_INTO || overStep)) {
    // Out of the function stepped, in the middle of the caller's line: the step goes on from there as a
    // step over of that line. At the start of a line it ends.
    LogDebugMsg("Function was exited");
    lineStart = IsLineStart(pc) || !ELFW_HasSrcLocAt(pc);
    if (!lineStart) {
      DEVICE_INLINE_STEP inl;
      InlineResume(inl, pc);
      StartStepContext(pc, GetCachedSP(), LineReturnedTo(pc), inl, m_step->ReportAs);
    }
  }
  if ((kind == JT_STEP_INTO || overStep) && m_step && !lineStart) {
    SRC_STEP_CONTEXT& c = *m_step;
    int verdict = INLINE_OTHER;
    if (overStep && c.Inline.Active) {
      // Back from a call made in a function with inlined calls: the step goes on as it would have.
      U32 skip = 0;
      verdict = InlineJudge(c.Inline, pc, false, &skip);
      if (verdict == INLINE_STOP) stopSkip = static_cast<int>(skip);
    }
    bool stillOnStart = verdict == INLINE_ON;
    if (verdict == INLINE_OTHER) {
      stillOnStart = true;
      if (ELFW_HasSrcLocAt(pc) && pc != c.StartPc) {
        // Of several rows at the address the last statement row gives its line: a row of the start line
        // before it does not keep the step going past the line that begins there. The row the step started
        // in (one that is no statement) is the start line's throughout.
        const ELFW_ADDR_RANGE startRow = StartRowAt(c.StartPc);
        const bool inStartRow = pc >= startRow.first && pc < startRow.second;
        const CSrcLoc loc = inStartRow ? CSrcLoc{c.StartFileNo, c.StartLine, 0, 0} : ELFW_GetSrcLocAt(pc);
        stillOnStart = loc.FileNo == c.StartFileNo && loc.Line == c.StartLine;
        // Only the start of another statement ends the step. In the middle of a row of another line (a call
        // returning inside code the optimiser moved there) the step goes on through that row's line; at the
        // start of a row that is no statement it goes on as it was.
        ELFW_LINE_ROW row;
        if (!stillOnStart && !inStartRow && !IsLineStart(pc) && ELFW_GetLineRowAt(pc, &row)) {
          stillOnStart = true;
          if (pc != row.Start && row.Loc.Line != 0) {
            c.StartFileNo = row.Loc.FileNo;
            c.StartLine = row.Loc.Line;
          }
        }
      }
    }
    if (stillOnStart) {
      LogDebugMsg("Continuing source step after resume/halt cycle");
      ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
      m_runToAddr = ~0ull;
      m_runToSp = ~0ull;
      if (StepOver(0) == 1) return 1;
      // The continued step finished by itself; its completion is the step's.
      m_pendingSrcStepKind = m_step->ReportAs;
      continued = true;
    }
  }
  if (!continued) NoteInlineStop(pc, stopSkip);
  RefreshExecState();
  HandleHalt_Step3_SemihostingIRQ(GetCachedPC(), false);
  m_srcStepInProgress.store(0);
  m_runToAddr = ~0ull;
  return 0;
}
