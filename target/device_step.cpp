// Stepping: one machine instruction, or one source line into, over or out of functions. A source step is a
// loop of single machine steps watched against the symbol store's line table and functions; where such a
// loop would be slow or endless (a call to step over, a function to leave, a circular sequence, a line of
// straight-line code) the step runs to a hidden breakpoint instead and halt handling finishes it.
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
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

// Where a step into a function stops: behind its prologue, the first line-table row after the entry (rows
// whose line lies before the entry's are prologue too), unless a second row starts at the entry itself:
// optimising compilers mark a prologue-free entry that way. All ones when the entry is where to stop.
U64 PrologueEnd(U64 entry, U64 functionEnd) {
  QMutexLocker lock(&ELFW_Lock);
  const QList<CSrcLoc> atEntry = ELFW_GetSrcLocsAt(entry);
  if (atEntry.size() != 1 || !ELFW_HasOwnSrcLocAt(entry) || ELFW_GetLineRowCountAt(entry) > 1) return ~0ull;
  U64 end = ELFW_GetNextLineAddr(entry);
  while (end < functionEnd && ELFW_GetSrcLocAt(end).Line < atEntry.first().Line)
    end = ELFW_GetNextLineAddr(end);
  return end < functionEnd ? end : ~0ull;
}

// The range [start, end) of a function; end saturates.
ELFW_ADDR_RANGE FunctionBounds(ELF_SYM_HANDLE function) {
  if (!function) return ELFW_ADDR_RANGE(~0ull, ~0ull);
  const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(function);
  return ELFW_ADDR_RANGE(r.first, r.second > ~0ull - r.first ? ~0ull : r.first + r.second);
}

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

// The inlined calls whose ranges hold an address, innermost first.
std::vector<ELF_SYM_HANDLE> InlineChainAt(U64 pc) {
  QMutexLocker lock(&ELFW_Lock);
  std::vector<std::pair<int, ELF_SYM_HANDLE>> found;  // (nesting depth, call)
  for (ELF_SYM_HANDLE h : ELFW_GetFunctionsContaining(pc)) {
    if (h == 0 || ELF_IsElfSymbolHandle(h) || ELFW_GetSymbolTag(h) != DW_TAG_INLINED_SUBROUTINE) continue;
    if (!InRanges(BlockRanges(h), pc)) continue;
    if (std::none_of(found.begin(), found.end(), [h](const auto& f) { return f.second == h; }))
      found.emplace_back(static_cast<int>(ELFW_GetAncestors(h).size()), h);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ELF_SYM_HANDLE> chain;
  for (const auto& f : found) chain.push_back(f.second);
  return chain;
}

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

// Starts a step at a PC whose `skip` innermost entered calls are shown as their call sites.
void InlineBegin(DEVICE_INLINE_STEP& s, U64 pc, U32 skip) {
  s = DEVICE_INLINE_STEP{};
  s.Function = OuterFunction(pc);
  ELFW_LINE_ROW row;
  if (!HasInlinedCalls(s.Function) || !ELFW_GetLineRowAt(pc, &row)) return;
  const std::vector<ELF_SYM_HANDLE> chain = InlineChainAt(pc);
  skip = std::min<U32>(skip, static_cast<U32>(chain.size()));
  s.Active = true;
  s.Frame = skip < chain.size() ? chain[skip] : 0;
  s.RangeStart = row.Start;
  s.RangeEnd = row.End;
  const CSrcLoc line = skip > 0 ? ELFW_GetInlineCallSiteLoc(chain[skip - 1]) : row.Loc;
  s.FileNo = line.FileNo;
  s.Line = line.Line;
}

// Judges the PC a step into (into) or over reached in the function it started in, no call or return
// made: INLINE_ON to go on, INLINE_STOP with the entered calls shown as call sites, INLINE_OTHER when the
// PC lies in another function.
int InlineJudge(DEVICE_INLINE_STEP& s, U64 pc, bool into, U32* skip) {
  *skip = 0;
  if (OuterFunction(pc) != s.Function) return INLINE_OTHER;
  if (pc >= s.RangeStart && pc < s.RangeEnd) return INLINE_ON;
  const std::vector<ELF_SYM_HANDLE> chain = InlineChainAt(pc);
  const U32 entered = EnteredCalls(pc, chain);
  if (entered > 0) {
    const CSrcLoc call = ELFW_GetInlineCallSiteLoc(chain[entered - 1]);
    const bool fromCallLine = call.FileNo == s.FileNo && call.Line == s.Line;
    if (!into && fromCallLine) return INLINE_ON;
    *skip = into && fromCallLine ? entered - 1 : entered;
    return INLINE_STOP;
  }
  const ELF_SYM_HANDLE frame = chain.empty() ? 0 : chain.front();
  const bool deeper = frame != 0 && frame != s.Frame &&
                      (s.Frame == 0 || std::find(chain.begin() + 1, chain.end(), s.Frame) != chain.end());
  if (deeper) return into ? INLINE_STOP : INLINE_ON;
  ELFW_LINE_ROW row;
  if (!ELFW_GetLineRowAt(pc, &row) || row.Loc.Line == 0) return INLINE_STOP;
  if (pc == row.Start && (row.Loc.FileNo != s.FileNo || row.Loc.Line != s.Line)) {
    if (row.IsStmt) return INLINE_STOP;
    if (frame == s.Frame) {
      // A row of another line that is no statement, in the same frame: stepped through, the line kept.
      s.RangeStart = row.Start;
      s.RangeEnd = row.End;
      return INLINE_ON;
    }
  }
  // In the middle of a row, or another frame's: that row is stepped through next.
  s.Frame = frame;
  s.RangeStart = row.Start;
  s.RangeEnd = row.End;
  s.FileNo = row.Loc.FileNo;
  s.Line = row.Loc.Line;
  return INLINE_ON;
}

bool FrameChangedBy(U64 before) {
  DEVICE_INST_INFO info;
  return InstInfoAt(before, &info) && (info.Flags & (DEVICE_INST_FLAG_CALL | DEVICE_INST_FLAG_RETURN));
}

}  // namespace

U32 CDevice::TakeInlineSkip(U64 pc) {
  const U32 skip = m_inlineSkipPc == pc && pc != ~0ull ? m_inlineSkipCount : 0;
  m_inlineSkipPc = ~0ull;
  m_inlineSkipCount = 0;
  return skip;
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

void CDevice::SetReturnAddress(U64 address) {
  m_returnAddr.store(address);
  m_returnAddrStatus.store(address == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID);
}

U64 CDevice::GetReturnAddress() const {
  return m_returnAddrStatus.load() == EXEC_STATE_VALID ? m_returnAddr.load() : ~0ull;
}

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
  const int r = static_cast<I8>(QUORIXARM_Step());
  // The return address belongs to the frame the step may have left.
  m_returnAddr.store(0);
  m_returnAddrStatus.store(EXEC_STATE_FAILED);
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
  m_execEventCode = 6;
  return 0;
}

// ---- step into ----------------------------------------------------------------------------------------

int CDevice::StepInto() {
  if (!IsReadyToStep()) return -1;
  LogDebugMsg("-------------------- Step Into -------------------------");
  m_srcStepInProgress.store(1);
  StepIntoSimple();
  TransitionTo(DEVICE_STATE_HALTED);
  RefreshExecState();
  m_srcStepInProgress.store(0);
  m_execEventCode = 7;
  return 0;
}

int CDevice::StepIntoSimple() {
  if (!m_step) m_step = std::make_unique<SRC_STEP_CONTEXT>();
  const U64 startPc = GetCachedPC();
  CSrcLoc startLoc = ELFW_GetSrcLocAt(startPc);
  bool startHasLine = startPc != ~0ull && ELFW_HasSrcLocAt(startPc);
  const ELF_SYM_HANDLE startFunction = startPc == ~0ull ? 0 : ELFW_GetFunctionAt(startPc, false);
  const U64 startSp = GetCachedSP();
  // At the entry of an inlined call shown as its call site, the step enters the call without running.
  const U32 startSkip = TakeInlineSkip(startPc);
  if (startSkip > 0) {
    LogDebugMsg("Inlined call entered");
    m_inlineSkipPc = startPc;
    m_inlineSkipCount = startSkip - 1;
    return 0;
  }
  DEVICE_INLINE_STEP inl;
  InlineBegin(inl, startPc, 0);
  int stopSkip = -1;  // inlined calls the stop shows as call sites; -1: those it enters
  U64 pc = startPc;
  U64 sp = startSp;
  U64 prologueEnd = ~0ull;  // set while a step into a function runs through its prologue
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
    const CSrcLoc loc = ELFW_GetSrcLocAt(pc);
    const BP entry = BpListGetByAddr(pc);
    if (entry.InUse && entry.State == BP_STATE_ON && !SameLine(loc, startLoc)) {
      LogDebugMsg("User breakpoint hit");
      break;
    }
    if (prologueEnd != ~0ull) {
      if (pc == prologueEnd) {
        LogDebugMsg("PC is behind the prologue of the function entered");
        break;
      }
      const ELFW_ADDR_RANGE bounds = FunctionBounds(ELFW_GetFunctionAt(pc, false));
      if (pc < bounds.first || pc >= bounds.second || (sp != ~0ull && startSp != ~0ull && sp > startSp)) {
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
    if (std::find(m_step->Visited, m_step->Visited + i + 1, pc) != m_step->Visited + i + 1) {
      LogDebugMsg("Circular step sequence encountered");
      break;
    }
    const bool hasLine = ELFW_HasSrcLocAt(pc);
    const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(pc, false);
    if ((!startHasLine && hasLine) || (startHasLine && hasLine && !SameLine(loc, startLoc))) {
      const ELFW_ADDR_RANGE bounds = FunctionBounds(function);
      if (pc == bounds.first) {
        // A function was entered: the step ends behind its prologue, where its body begins.
        prologueEnd = PrologueEnd(pc, bounds.second);
        if (prologueEnd != ~0ull) continue;
      } else if (!ELFW_HasOwnSrcLocAt(pc)) {
        // In the middle of another line (a return into the caller): that line is stepped to its end.
        startLoc = loc;
        startHasLine = true;
        InlineBegin(inl, pc, 0);
        continue;
      }
      LogDebugMsg("PC is on a new source line");
      break;
    }
    if (!function && startFunction) {
      LogDebugMsg("Unknown function was entered");
      break;
    }
    if (HasNoLineInfo(function)) {
      LogDebugMsg("Function was entered that has no source line info");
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

void CDevice::NoteInlineStop(U64 pc, int skip) {
  m_inlineSkipPc = pc;
  m_inlineSkipCount =
      skip >= 0 ? static_cast<U32>(skip) : (pc == ~0ull ? 0 : EnteredCalls(pc, InlineChainAt(pc)));
}

// ---- step over ----------------------------------------------------------------------------------------

void CDevice::FillStepContext() {
  if (!m_step) m_step = std::make_unique<SRC_STEP_CONTEXT>();
  SRC_STEP_CONTEXT& c = *m_step;
  c.StartPc = GetCachedPC();
  c.StartSp = GetCachedSP();
  c.StartReturnAddr = GetReturnAddress();
  c.StartPcStatus = c.StartPc == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  c.StartSpStatus = c.StartSp == ~0ull ? EXEC_STATE_FAILED : EXEC_STATE_VALID;
  c.StartReturnAddrStatus = m_returnAddrStatus.load();
  const CSrcLoc loc = ELFW_GetSrcLocAt(c.StartPc);
  c.StartFileNo = loc.FileNo;
  c.StartLine = loc.Line;
  c.StartFunction = c.StartPc == ~0ull ? 0 : ELFW_GetFunctionAt(c.StartPc, false);
  c.ReturnFunction = c.StartReturnAddr == ~0ull ? 0 : ELFW_GetFunctionAt(c.StartReturnAddr, false);
  c.StepCount = 0;
  c.CallSp = ~0ull;
  c.VisitedFrom = 0;
  InlineBegin(c.Inline, c.StartPc, TakeInlineSkip(c.StartPc));
}

int CDevice::StepOver(U8 storeContext) {
  if (!IsReadyToStep()) return -1;
  LogDebugMsg("-------------------- Step Over -------------------------");
  m_srcStepInProgress.store(1);
  if (storeContext || !m_step) FillStepContext();
  SRC_STEP_CONTEXT& c = *m_step;
  // Steps leave the halt handling state: what follows is a halt of its own.
  TransitionTo(DEVICE_STATE_HALTED);
  // Through inlined calls the step single-steps: the next line address is no place to run to.
  int r = StepOverSimple(c.Inline.Active ? static_cast<int>(MAX_INLINE_STEPS) : 2);
  if (r != 0 && !c.Inline.Active) {
    U64 target = ~0ull;
    bool stackChanges = false;
    if (FindStepOverTarget(c.StartPc, &target, &stackChanges) == 0) {
      m_pendingSrcStepKind = JT_STEP_OVER;
      if (RunTo(target, stackChanges ? ~0ull : c.StartSp) == 1) return 1;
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
      m_pendingSrcStepKind = JT_STEP_OVER;
      if (RunTo(returnAddr, c.CallSp) == 1) return 1;
    }
  } else if (r == 2 && pc != c.StartPc) {
    LogDebugMsg("Stepping out of circular instruction sequence");
    m_pendingSrcStepKind = JT_STEP_OVER;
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
    if (target != ~0ull && RunTo(target, ~0ull) == 1) return 1;
    m_pendingSrcStepKind = 0;
  }
  TransitionTo(DEVICE_STATE_HALTED);
  RefreshExecState();
  m_srcStepInProgress.store(0);
  m_execEventCode = 8;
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
    const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(pc, false);
    const CSrcLoc loc = ELFW_GetSrcLocAt(pc);
    bool entered = function && function != c.StartFunction && function != c.ReturnFunction &&
                   !(sp != ~0ull && c.StartSp != ~0ull && sp > c.StartSp);
    // A call into the function itself (recursion) enters a function too.
    DEVICE_INST_INFO previous;
    const bool called = function && pc == FunctionBounds(function).first && InstInfoAt(before, &previous) &&
                        (previous.Flags & DEVICE_INST_FLAG_CALL);
    if (called) entered = true;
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
    const bool returned = InstInfoAt(before, &previous) && (previous.Flags & DEVICE_INST_FLAG_RETURN);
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
    if (!entered && hasLine && !ELFW_HasOwnSrcLocAt(pc) && (returned || !SameLine(loc, startLoc))) {
      c.StartPc = pc;
      c.StartSp = sp;
      c.StartFileNo = loc.FileNo;
      c.StartLine = loc.Line;
      c.StartFunction = function;
      c.ReturnFunction = 0;
      c.VisitedFrom = c.StepCount;
      InlineBegin(c.Inline, pc, 0);
      startLoc = loc;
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
    if (!entered && ((!startHasLine && hasLine) || (startHasLine && !SameLine(loc, startLoc)))) {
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

int CDevice::FindStepOverTarget(U64 startPc, U64* target, bool* stackChanges) {
  if (stackChanges) *stackChanges = false;
  if (startPc == ~0ull) return -1;
  U64 next = ~0ull;
  {
    QMutexLocker lock(&ELFW_Lock);
    const CSrcLoc start = ELFW_GetSrcLocAt(startPc);
    for (U64 a = ELFW_GetNextLineAddr(startPc); a != ~0ull; a = ELFW_GetNextLineAddr(a)) {
      if (!SameLine(ELFW_GetSrcLocAt(a), start)) {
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
  }
  if (stackChanges) *stackChanges = changes;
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
  TakeInlineSkip(GetCachedPC());
  const U64 returnAddr = GetReturnAddress();
  if (returnAddr != ~0ull) {
    m_pendingSrcStepKind = JT_STEP_OUT;
    if (RunTo(returnAddr, ~0ull) == 1) return 1;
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
  if ((kind == JT_STEP_INTO || kind == JT_STEP_OVER) && m_step) {
    SRC_STEP_CONTEXT& c = *m_step;
    int verdict = INLINE_OTHER;
    if (kind == JT_STEP_OVER && c.Inline.Active) {
      // Back from a call made in a function with inlined calls: the step goes on as it would have.
      U32 skip = 0;
      verdict = InlineJudge(c.Inline, pc, false, &skip);
      if (verdict == INLINE_STOP) stopSkip = static_cast<int>(skip);
    }
    bool stillOnStart = verdict == INLINE_ON;
    if (verdict == INLINE_OTHER) {
      stillOnStart = true;
      if (ELFW_HasSrcLocAt(pc) && pc != c.StartPc) {
        stillOnStart = false;
        for (const CSrcLoc& loc : ELFW_GetSrcLocsAt(pc)) {
          if (loc.FileNo == c.StartFileNo && loc.Line == c.StartLine) stillOnStart = true;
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
      m_pendingSrcStepKind = JT_STEP_OVER;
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
