/*
 * Turns the halted target's registers into a list of call frames, one step per frame.
 * PrepareUnwind gives the second context its innermost frame; UnwindNextFrame fetches the last
 * frame's rules, and EvalFrameRegs starts its reads one at a time, each answer re-entering
 * ContinueUnwind until the caller can be appended and UnwindNextFrameDone announced. m_pendingRead
 * and m_pendingLoc tie an answer to its request, and m_nextFrameDue admits one step per
 * announcement. Register values live beside the frames in the Core table, by context and level, so
 * both must change together. FinishUnwind copies list and table rows to the main context.
 */
#include "core/call_stack.h"

#include <QThread>
#include <cstring>

#include "core/core.h"
#include "debuginfo/cfa.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/clock.h"
#include "foundation/conversions.h"
#include "foundation/data_file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "target/device.h"
#include "target/device_data_manager.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

bool InImage(U64 address) {
  const U32 n = Core::GetImageSegmentCount();
  for (U32 i = 0; i < n; ++i) {
    const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
    // Comparing the distance from the segment start, not a computed end, keeps a segment that
    // reaches the top of the address space from wrapping. With VirtAddr 0x8000000 and MemSize
    // 0x1000, 0x8000FFF is inside and 0x8001000 is not.
    if (s && s->MemSize && address >= s->VirtAddr && address - s->VirtAddr < s->MemSize) return true;
  }
  return false;
}

// Compares the raw bytes of the pieces, so a difference in any field counts, even one the piece's
// kind does not use. An answer matches its request only if the location comes back unchanged.
bool SameLoc(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) {
  if (a.count != b.count) return false;
  for (U32 i = 0; i < a.count && i < 2; ++i)
    if (std::memcmp(&a.pieces[i], &b.pieces[i], sizeof(ELF_SYM_LOC_PIECE)) != 0) return false;
  return true;
}

// A rule without pieces, as in a cleared cell, counts as undefined just like an explicit undefined
// register. Only the first piece is looked at.
bool IsUndefinedRule(const ELF_SYM_LOC& rule) {
  if (rule.count == 0) return true;
  const ELF_SYM_LOC_PIECE& p = rule.pieces[0];
  return (p.kind == ELF_LOC_REG || p.kind == ELF_LOC_REG_OFFSET) && p.reg == ELF_REG_UNDEFINED;
}

// The part of a location that is added after the read: callers add it to the value they got. A
// base read as 0x20001000 with offset 16 gives 0x20001010. Other kinds, and locations of several
// pieces, add nothing.
I64 ReadOffset(const ELF_SYM_LOC& loc) {
  if (loc.count != 1) return 0;
  const U32 k = loc.pieces[0].kind;
  return k == ELF_LOC_ADDR_OFFSET || k == ELF_LOC_REG_OFFSET || k == ELF_LOC_MEM_REG_OFFSET
             ? loc.pieces[0].offset
             : 0;
}

U32 SpSize() {
  const U32 n = Core::GetStaticInfo().SPRegSize;
  // Sizes of 0 or above 8 fall back to 4, since the values are copied into 8-byte buffers.
  return n && n <= 8 ? n : 4;
}
U32 PcSize() {
  const U32 n = Core::GetStaticInfo().PCRegSize;
  return n && n <= 8 ? n : 4;
}
// All ones means an unknown address and must stay recognisable, and an alignment of 0 would divide
// by zero, so both leave the value as it is. With alignment 2, 0x8000123 becomes 0x8000122.
U64 AlignDown(U64 v) {
  const U32 a = Core::GetInstAlignment();
  return v == kAllOnes || a == 0 ? v : v - v % a;
}

QString HexText(U64 v) { return Util_FormatHex(v, 0, true, false, false); }
QString LocText(const ELF_SYM_LOC& loc) { return ELFW_FormatSymLoc(loc, true); }

}  // namespace

CCallStack* CCallStack::GetInstance() {
  // Both contexts are created on first use and live until the process ends. Only the main object
  // has m_second set; in the second object it stays null.
  static CCallStack* main = [] {
    CallFrame_RegisterMetaType();
    auto* m = new CCallStack(0);
    m->m_second = new CCallStack(1);
    return m;
  }();
  return main;
}

CCallStack::CCallStack(I32 context) : QObject(nullptr), m_context(context) {}

CCallStack::~CCallStack() = default;

CCallStack* CCallStack::Main() { return GetInstance(); }

// Asked for context 1, the second object has no m_second and so falls through to itself, which is
// the right one. The reference points into the frame list and holds only until that list changes.
const CCallFrame& CCallStack::GetFrame(I32 index, I32 context) const {
  const CCallStack* s = this;
  if (context == 0)
    s = GetInstance();
  else if (context == 1 && m_second)
    s = m_second;
  if (index < 0 || index >= s->m_frames.size()) return CCallFrame::Invalid();
  return s->m_frames.at(index);
}

const CCallFrame& CCallStack::GetSelectedFrame() const { return GetFrame(m_selected); }

const CCallFrame& CCallStack::GetLastFrame() const {
  return m_frames.isEmpty() ? CCallFrame::Invalid() : m_frames.last();
}

// Adds from the outermost frame down to level; a negative level counts as 0. With sizes 16, 32 and
// 64 for levels 0 to 2, level 1 gives 96, but only 32 when frame 2 has StackSwitch set.
U32 CCallStack::SumFrameSizes(I32 level) const {
  U32 sum = 0;
  const I32 n = static_cast<I32>(m_frames.size());
  for (I32 i = n - 1; i >= (level > 0 ? level : 0); --i) {
    // A frame inside a stack switch is the first on the other stack: the sum restarts with it, so that
    // an exception handler's own frames on the main stack still count.
    if (i < n - 1 && m_frames.at(i + 1).StackSwitch) sum = 0;
    sum += static_cast<U32>(m_frames.at(i).FrameSize);
  }
  return sum;
}

QString CCallStack::GetTopOfStackText() const {
  const CCallFrame& last = GetLastFrame();
  const CORE_FRAME_REGS* cell = last.GetCell();
  // Answers an empty location when the last frame has no cell or no rule for the register, so the
  // text can be built for an empty list too.
  auto rule = [&](U32 reg) {
    return cell && cell->paRules && reg < cell->RegCount ? CallFrame_RuleToLoc(cell->paRules[reg])
                                                         : ELF_SYM_LOC{};
  };
  QString detail;
  switch (m_reason) {
    case CALLSTACK_STOP_PC_OUT_OF_IMAGE:
      detail = QStringLiteral("return address out of range: %1").arg(HexText(last.ReturnAddr));
      break;
    case CALLSTACK_STOP_NO_SP_RULE:
    case CALLSTACK_STOP_NO_PC_RULE:
      detail = QStringLiteral("no unwinding symbols at %1").arg(HexText(last.PC));
      break;
    case CALLSTACK_STOP_FRAME_BASE_READ:
      detail = QStringLiteral("frame base pointer location out of range: %1").arg(LocText(last.FrameBaseLoc));
      break;
    case CALLSTACK_STOP_CFA_READ:
      detail =
          QStringLiteral("stack pointer location out of range: %1").arg(LocText(rule(Core::GetSPRegIndex())));
      break;
    case CALLSTACK_STOP_RETURN_ADDR_READ:
      detail = QStringLiteral("return address location out of range: %1")
                   .arg(LocText(rule(Core::GetPCRegIndex())));
      break;
    case CALLSTACK_STOP_SP_LOCATION:
      detail = QStringLiteral("invalid stack pointer location: %1").arg(LocText(rule(Core::GetSPRegIndex())));
      break;
    case CALLSTACK_STOP_PC_LOCATION:
      detail =
          QStringLiteral("invalid return address location: %1").arg(LocText(rule(Core::GetPCRegIndex())));
      break;
    case CALLSTACK_STOP_CALLER_INVALID:
      detail = QStringLiteral("PC out of range");
      break;
    case CALLSTACK_STOP_DEPTH_LIMIT:
      detail = QStringLiteral("depth limit reached");
      break;
    case CALLSTACK_STOP_FRAME_LOOP:
      detail = QStringLiteral("corrupt stack, the caller repeats the frame at SP %1").arg(HexText(last.CFA));
      break;
    default:
      return QStringLiteral("Top of stack");
  }
  // The text of the original went through a buffer of 2048 bytes.
  return (QStringLiteral("Top of stack - ") + detail).left(2047);
}

void CCallStack::LoadDevicePcSp(CORE_FRAME_REGS* cell) {
  if (!cell || cell->RegCount == 0) return;
  CDevice* device = CDevice::GetInstance();
  const U64 pc = device->GetCachedPC();
  const U64 sp = device->GetCachedSP();
  const U32 pcReg = Core::GetPCRegIndex(), spReg = Core::GetSPRegIndex();
  // Copies the low bytes of the value when a slot is narrower than 8 bytes, which relies on a
  // little-endian host. All ones from the device cache is stored as a failed value.
  auto put = [cell](U32 reg, U64 value) {
    if (reg >= cell->RegCount) return;
    std::memcpy(cell->pValues + static_cast<size_t>(reg) * cell->ValueWidth, &value,
                cell->ValueWidth < 8 ? cell->ValueWidth : 8);
    cell->pStatus[reg] = value == kAllOnes ? FRAME_STATUS_FAILED : FRAME_STATUS_VALID;
  };
  put(pcReg, pc);
  put(spReg, sp);
}

// Fills level 0 of this context, from the given registers or, when null, from the device's cached
// PC and SP; in that case the other registers stay marked as not evaluated. The spare cell is only
// a staging area here, and its former content is lost.
CORE_FRAME_REGS* CCallStack::InitTopFrame(CORE_FRAME_REGS* registers) {
  const U32 c = static_cast<U32>(m_context);
  if (!registers) {
    CORE_FRAME_REGS* spare = Core::GetSpareFrameRegs();
    if (spare->RegCount && spare->pValues && spare->pStatus) {
      std::memset(spare->pValues, 0, static_cast<size_t>(spare->RegCount) * spare->ValueWidth);
      std::memset(spare->pStatus, FRAME_STATUS_NOT_EVALUATED, spare->RegCount);
      if (spare->paRules) std::memset(spare->paRules, 0, sizeof(CORE_UNWIND_RULE) * spare->RegCount);
    }
    LoadDevicePcSp(spare);
    registers = spare;
  }
  registers->Level = 0;
  CORE_FRAME_REGS* cell = Core::GetFrameRegEntry(c, 0);
  Core::CopyFrameRegs(cell, registers);
  U64 pc = 0, sp = 0;
  U8 pcStatus = FRAME_STATUS_FAILED, spStatus = FRAME_STATUS_FAILED;
  // Leaves value and status alone when the cell or register does not exist, so the zero and failed
  // defaults above stand.
  auto take = [cell](U32 reg, U64* v, U8* st) {
    if (!cell || reg >= cell->RegCount) return;
    std::memcpy(v, cell->pValues + static_cast<size_t>(reg) * cell->ValueWidth,
                cell->ValueWidth < 8 ? cell->ValueWidth : 8);
    *st = cell->pStatus[reg];
  };
  take(Core::GetPCRegIndex(), &pc, &pcStatus);
  take(Core::GetSPRegIndex(), &sp, &spStatus);
  // The innermost frame starts afresh at every halt: one kept from an earlier halt carries the register
  // count, plug-in and return-address flags of the core it was made for, which may not be this one.
  CCallFrame fresh;
  fresh.Context = c;
  fresh.Level = 0;
  if (m_frames.isEmpty())
    m_frames.append(fresh);
  else
    m_frames[0] = fresh;
  CCallFrame& f = m_frames[0];
  f.SP = sp;
  f.SPStatus = spStatus;
  f.PC = pc;
  f.PCStatus = pcStatus;
  Core::SetFrameRegValue(c, 0, Core::GetSPRegIndex(), sp, spStatus);
  Core::SetFrameRegValue(c, 0, Core::GetPCRegIndex(), pc, pcStatus);
  f.SetFunctionInfo();
  f.EvalFrameBaseLoc();
  U8 bytes[8] = {};
  U64 base = 0;
  // This read is synchronous, unlike those of the unwinding steps, and 0 means success. Where the
  // base cannot be read, SP takes its place and still counts as valid.
  if (ELF_IsSymLocFrameIndependent(f.FrameBaseLoc) &&
      CDeviceDataManager::GetInstance()->ReadSymData(f.FrameBaseLoc, SpSize(), nullptr, bytes) == 0) {
    std::memcpy(&base, bytes, SpSize());
    f.FrameBase = base + static_cast<U64>(ReadOffset(f.FrameBaseLoc));
  } else {
    if (f.Function != 0)
      Log_InfoToFile(QStringLiteral("Invalid BP data location for function ") +
                     ELFW_GetQualifiedSymbolName(f.Function, false) + QStringLiteral(". Falling back to SP"));
    f.FrameBase = f.SP;
  }
  f.FrameBaseStatus = FRAME_STATUS_VALID;
  return cell;
}

void CCallStack::PrepareUnwind() {
  CCallStack* main = Main();
  CCallStack* second = main->m_second;
  const auto taskReg = DataManager_GetCacheHooks().ReadTaskContextReg;
  U64 ignored = 0;
  // The SP value itself is of no interest; a result of 0 or more only tells that a task context
  // supplies the registers. Level 0 of the main context is then used as it stands instead of being
  // loaded from the device.
  const bool taskContext = taskReg && taskReg(Core::GetSPRegIndex(), SpSize(), &ignored) >= 0;
  if (!taskContext) {
    CDevice* device = CDevice::GetInstance();
    // A connected target that is running has no stack to unwind, so both contexts keep their
    // former content and no step becomes due.
    if (device->IsConnected() && !device->IsHaltedFlag()) return;
    main->InitTopFrame(nullptr);
  }
  second->m_reason = CALLSTACK_STOP_NONE;
  // A run still under way is replaced: its answers and announcements must not drive this one.
  second->m_pendingRead = CALLSTACK_READ_NONE;
  second->m_pendingLoc = ELF_SYM_LOC{};
  second->m_nextFrameDue = true;
  second->m_yieldedAt = Clock_Milliseconds();
  // The table ends where GetFrameRegEntry answers null. Wiping every level keeps registers of a
  // deeper, earlier stack from showing up in this one.
  for (U32 level = 0;; ++level) {
    CORE_FRAME_REGS* cell = Core::GetFrameRegEntry(1, level);
    if (!cell) break;
    std::memset(cell->pStatus, FRAME_STATUS_FAILED, cell->RegCount);
    std::memset(cell->pValues, 0, static_cast<size_t>(cell->RegCount) * cell->ValueWidth);
    cell->Level = level;
  }
  CORE_FRAME_REGS* target = Core::GetFrameRegEntry(1, 0);
  // Must follow the wiping loop, which also clears level 0 of this context.
  Core::CopyFrameRegs(target, Core::GetFrameRegEntry(0, 0));
  if (target) target->Level = 0;
  // Clear leaves m_nextFrameDue set, so the first step is still admitted. If PC or SP is not valid
  // below, the list stays empty and that step completes the run at once.
  second->Clear();
  const CCallFrame& top = main->GetFrame(0);
  if (top.PCStatus == FRAME_STATUS_VALID && top.SPStatus == FRAME_STATUS_VALID && top.Context <= 1) {
    CCallFrame f = top;
    f.Level = 0;
    f.Context = 1;
    second->m_frames.append(f);
  }
}

void CCallStack::UnwindNextFrame() {
  CCallStack* s = Main()->m_second;
  // Evaluating a frame twice is not harmless: an exception frame, its SP moved to the other stack, would
  // no longer see the switch.
  if (!s->m_nextFrameDue) return;
  // Dropped before any work, because the step can run on through answers that arrive inside a read
  // request and set the flag again for the next frame.
  s->m_nextFrameDue = false;
  if (s->m_frames.isEmpty()) {
    s->OnUnwindComplete();
    return;
  }
  if (static_cast<U32>(s->m_frames.size()) > Core::GetFrameRegLevels()) {
    s->SetReason(CALLSTACK_STOP_DEPTH_LIMIT);
    s->OnUnwindComplete();
    return;
  }
  CCallFrame& f = s->m_frames.last();
  f.SetFunctionInfo();
  f.EvalUnwindRules();
  f.EvalFrameBaseLoc();
  // Marking CFA and return address as not evaluated makes EvalFrameRegs read them; it takes these
  // statuses as its record of what is still to do.
  f.CFA = kAllOnes;
  f.CFAStatus = FRAME_STATUS_NOT_EVALUATED;
  f.FrameSize = 0;
  f.ReturnAddr = kAllOnes;
  f.ReturnAddrStatus = FRAME_STATUS_NOT_EVALUATED;
  const I32 ra = ELF_GetReturnAddrRegister();
  if (ra >= 0)
    Core::SetFrameRegValue(f.Context, f.Level, static_cast<U32>(ra), kAllOnes, FRAME_STATUS_NOT_EVALUATED);
  s->ContinueUnwind();
}

// The level comes from the list size, so the frames must be appended innermost first and before
// the caller. The frame is passed by value because context, level and function are filled in here.
void CCallStack::AppendTailCallFrame(CCallFrame t) {
  t.Context = static_cast<U32>(m_context);
  t.Level = static_cast<U32>(m_frames.size());
  t.Function = ELFW_GetFunctionAt(t.PC, true);
  t.InlineFlag = 0;
  if (CORE_FRAME_REGS* cell = t.GetCell()) {
    const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(t.Function);
    cell->FuncStart = range.first;
    const U64 end = range.first + range.second;
    // A range whose end wraps past the top of the address space is clamped: start
    // 0xFFFFFFFFFFFFF000 with size 0x2000 would end at 0x1000, below its start.
    cell->FuncEnd = end < range.first ? kAllOnes : end;
    // Its callee's registers are its own: every register keeps its value.
    for (U32 r = 0; r < cell->RegCount; ++r) {
      std::memset(&cell->paRules[r], 0, sizeof(CORE_UNWIND_RULE));
      cell->paRules[r].Count = 1;
      cell->paRules[r].aPiece[0].Kind = CORE_UNWIND_KIND_REG;
      cell->paRules[r].aPiece[0].Reg = CORE_UNWIND_REG_SAME_VALUE;
    }
  }
  Core::SetFrameRegValue(t.Context, t.Level, Core::GetSPRegIndex(), t.SP, t.SPStatus);
  Core::SetFrameRegValue(t.Context, t.Level, Core::GetPCRegIndex(), t.PC, t.PCStatus);
  const I32 ra = ELF_GetReturnAddrRegister();
  if (ra >= 0) Core::SetFrameRegValue(t.Context, t.Level, static_cast<U32>(ra), t.ReturnAddr, 0);
  m_frames.append(t);
}

void CCallStack::SetReason(U32 reason) {
  // The first reason wins. After a failed CFA read the run goes on to the return address, and a
  // failure there must not hide the earlier cause.
  if (m_reason == CALLSTACK_STOP_NONE) m_reason = reason;
}

void CCallStack::StartRead(I32 what, const ELF_SYM_LOC& loc, U32 size) {
  // The request has to be noted before the call, since the answer may arrive inside
  // ReadSymDataAsync and is dropped if it does not match. An answer inside the call may also start
  // the next read: if this one has serial 5, m_readSerial is then 6, and the check below leaves
  // the newer read alone.
  m_pendingLoc = loc;
  m_pendingRead = what;
  const U64 serial = ++m_readSerial;
  const U32 flags = CDevice::GetInstance()->GetRegAccessFlags(0);
  const I32 r = CDeviceDataManager::GetInstance()->ReadSymDataAsync(this, loc, size, flags, nullptr);
  // A refusal that reached no listener operation is answered here, so that the run never waits for nothing.
  if (r == DATA_STATUS_FAILED && serial == m_readSerial && m_pendingRead == what &&
      SameLoc(m_pendingLoc, loc))
    OnDeviceReadSymDataFailed(loc, size, nullptr);
}

// A long run (a deep stack, reads answered at once from the caches) gives the probe thread the processor
// now and then. Not before every location: on a loaded machine each yield can hand a whole time slice to
// another process, which made a short stack take milliseconds to unwind.
void CCallStack::YieldIfDue() {
  constexpr U64 kYieldIntervalMs = 20;
  const U64 now = Clock_Milliseconds();
  if (now - m_yieldedAt < kYieldIntervalMs) return;
  m_yieldedAt = now;
  QThread::yieldCurrentThread();
}

// Returns 1 when a read was started, 0 when the frame is done and -1 when the run must stop. It
// starts from the top after each answer, and the statuses carry it past the values already
// settled: frame base first, then CFA, then return address.
int CCallStack::EvalFrameRegs() {
  CCallFrame& f = m_frames.last();
  const ELF_SYM_LOC spRule = f.GetRegRule(Core::GetSPRegIndex());
  const ELF_SYM_LOC pcRule = f.GetRegRule(Core::GetPCRegIndex());
  if (IsUndefinedRule(spRule)) {
    SetReason(CALLSTACK_STOP_NO_SP_RULE);
    f.CFA = f.SP;
    f.CFAStatus = FRAME_STATUS_FAILED;
    f.FrameSize = 0;
    return -1;
  }
  const I32 ra = ELF_GetReturnAddrRegister();
  // Keeps the frame's return address and its register in the table in step.
  auto failReturn = [&] {
    f.ReturnAddr = kAllOnes;
    f.ReturnAddrStatus = FRAME_STATUS_FAILED;
    if (ra >= 0)
      Core::SetFrameRegValue(f.Context, f.Level, static_cast<U32>(ra), kAllOnes, FRAME_STATUS_FAILED);
  };
  if (IsUndefinedRule(pcRule)) {
    SetReason(CALLSTACK_STOP_NO_PC_RULE);
    failReturn();
    return -1;
  }
  if (f.FrameBaseStatus == FRAME_STATUS_NOT_EVALUATED) {
    YieldIfDue();
    if (ELF_IsSymLocFrameIndependent(f.FrameBaseLoc)) {
      // The answer may already have come inside StartRead and appended frames, which can move the
      // list's storage. Nothing may use f after this call, so the method returns at once; the two
      // reads below follow the same rule.
      StartRead(CALLSTACK_READ_FRAME_BASE, f.FrameBaseLoc, SpSize());
      return 1;
    }
    // An unknown frame base does not end the run, unlike an unusable location for SP or PC.
    f.FrameBase = kAllOnes;
    f.FrameBaseStatus = FRAME_STATUS_FAILED;
  }
  // An inlined instance has no stack frame of its own, so its CFA and return address stay not
  // evaluated.
  if (f.InlineFlag) return 0;
  if (f.CFAStatus == FRAME_STATUS_NOT_EVALUATED) {
    YieldIfDue();
    const ELF_SYM_LOC loc = f.EvalRegDataLocations(spRule);
    if (ELF_IsSymLocFrameIndependent(loc)) {
      StartRead(CALLSTACK_READ_CFA, loc, SpSize());
      return 1;
    }
    SetReason(CALLSTACK_STOP_SP_LOCATION);
    f.CFA = f.SP;
    f.CFAStatus = FRAME_STATUS_FAILED;
    f.FrameSize = 0;
    return -1;
  }
  if (f.ReturnAddrStatus == FRAME_STATUS_NOT_EVALUATED) {
    YieldIfDue();
    const ELF_SYM_LOC loc = f.EvalRegDataLocations(pcRule);
    if (ELF_IsSymLocFrameIndependent(loc)) {
      StartRead(CALLSTACK_READ_RETURN_ADDR, loc, PcSize());
      return 1;
    }
    SetReason(CALLSTACK_STOP_PC_LOCATION);
    failReturn();
    return -1;
  }
  return 0;
}

void CCallStack::ContinueUnwind() {
  const int a = EvalFrameRegs();
  // A read is under way or has already been answered and carried the run further; either way this
  // call has nothing left to do.
  if (a == 1) return;
  if (a == -1) {
    OnUnwindComplete();
    return;
  }
  CCallFrame& last = m_frames.last();
  CCallFrame caller = last.GetCaller();
  // The frame sits in the last row of the register table, so a caller would have no cell. With 64
  // levels the run stops at level 63.
  if (last.Level + 1 == Core::GetFrameRegLevels()) {
    SetReason(CALLSTACK_STOP_DEPTH_LIMIT);
    OnUnwindComplete();
    return;
  }
  if (caller.PCStatus != FRAME_STATUS_VALID) {
    SetReason(CALLSTACK_STOP_CALLER_INVALID);
    OnUnwindComplete();
    return;
  }
  // Functions that left by a tail call run between the frame and its caller, where the call sites tell which.
  if (!last.TailCallFlag) {
    U64 shownReturn = kAllOnes;
    const std::vector<CCallFrame> tails = last.GetTailCallers(&shownReturn);
    // The strict comparison keeps one row free for the caller. With 64 levels and this frame at
    // 60, two tail-call frames take 61 and 62 and the caller 63; three would leave it none, so
    // they are left out.
    if (!tails.empty() && last.Level + 1 + tails.size() < Core::GetFrameRegLevels()) {
      // The frame returns, as shown, into the function that made the tail call (its return address register
      // still holds the return into the caller).
      last.ReturnAddr = shownReturn;
      // Appending can move the list's storage, so last must not be used from here on.
      for (const CCallFrame& t : tails) AppendTailCallFrame(t);
    }
  }
  // A corrupt stack can lead back to a frame already listed; following it would only repeat the frames.
  for (const CCallFrame& f : m_frames) {
    // The inline flag belongs to the match, so a frame that differs from a listed one only in
    // being inlined is not taken for a repeat.
    if (f.PC == caller.PC && f.SP == caller.SP && f.InlineFlag == caller.InlineFlag) {
      SetReason(CALLSTACK_STOP_FRAME_LOOP);
      OnUnwindComplete();
      return;
    }
  }
  caller.Context = static_cast<U32>(m_context);
  // Taken from the list size, not last.Level + 1: with the frame at level 2 and two tail-call
  // frames at 3 and 4, the caller is at 5.
  caller.Level = static_cast<U32>(m_frames.size());
  // (Below tail-call frames the caller's level is not the one its registers were first noted at.)
  Core::SetFrameRegValue(1, caller.Level, Core::GetSPRegIndex(), caller.SP, caller.SPStatus);
  Core::SetFrameRegValue(1, caller.Level, Core::GetPCRegIndex(), caller.PC, caller.PCStatus);
  m_frames.append(caller);
  // Set before the signal, because a directly connected receiver may call UnwindNextFrame while it
  // is being emitted.
  m_nextFrameDue = true;
  emit Main()->UnwindNextFrameDone();
}

void CCallStack::OnDeviceReadSymDataDone(const ELF_SYM_LOC& loc, U32 length, const char* tag, U8* data) {
  // Takes only the answer to the outstanding request: StartRead passes a null tag, and the
  // location must match byte for byte. Late answers for a replaced run are dropped here unless
  // they ask for the same location.
  if (m_context != 1 || m_frames.isEmpty() || tag != nullptr || m_pendingRead == CALLSTACK_READ_NONE ||
      !SameLoc(loc, m_pendingLoc))
    return;
  m_pendingLoc = ELF_SYM_LOC{};
  U64 v = 0;
  // A value shorter than 8 bytes is zero-extended, as v starts at 0; this relies on a
  // little-endian host.
  if (data && length) std::memcpy(&v, data, length < 8 ? length : 8);
  v += static_cast<U64>(ReadOffset(loc));
  CCallFrame& f = m_frames.last();
  switch (m_pendingRead) {
    case CALLSTACK_READ_FRAME_BASE:
      // Length 0 stands for a failed read, here and in the cases below.
      if (length != 0) {
        f.FrameBase = v;
        f.FrameBaseStatus = FRAME_STATUS_VALID;
      } else {
        f.FrameBase = kAllOnes;
        f.FrameBaseStatus = FRAME_STATUS_FAILED;
        SetReason(CALLSTACK_STOP_FRAME_BASE_READ);
      }
      break;
    case CALLSTACK_READ_CFA:
      if (length != 0) {
        f.CFA = v;
        f.CFAStatus = FRAME_STATUS_VALID;
        // Needs the CFA just stored: with SP 0x20000F80 and CFA 0x20001000 the frame size is 128.
        f.UpdateFrameSize();
      } else {
        f.CFA = f.SP;
        f.CFAStatus = FRAME_STATUS_FAILED;
        f.FrameSize = 0;
        SetReason(CALLSTACK_STOP_CFA_READ);
      }
      break;
    case CALLSTACK_READ_RETURN_ADDR: {
      const I32 ra = ELF_GetReturnAddrRegister();
      U64 r = kAllOnes;
      if (length != 0) {
        r = v;
        // Only an address inside the image is aligned; another value keeps its low bits.
        if (InImage(r)) r = AlignDown(r);
        // With the flag set, a return address of 0x8000100 and an instruction size of 4 give
        // 0x8000104.
        f.ReturnAddr = r + (f.AdjustReturnAddr ? Core::GetInstSize(r) : 0);
        f.ReturnAddrStatus = FRAME_STATUS_VALID;
      } else {
        f.ReturnAddr = kAllOnes;
        f.ReturnAddrStatus = FRAME_STATUS_FAILED;
        SetReason(CALLSTACK_STOP_RETURN_ADDR_READ);
      }
      if (ra >= 0)
        Core::SetFrameRegValue(f.Context, f.Level, static_cast<U32>(ra), f.ReturnAddr, f.ReturnAddrStatus);
      break;
    }
    default:
      break;
  }
  // Must come before ContinueUnwind, which may start the next read and note it in the same field.
  m_pendingRead = CALLSTACK_READ_NONE;
  ContinueUnwind();
}

void CCallStack::OnDeviceReadSymDataFailed(const ELF_SYM_LOC& loc, U32 length, const char* tag) {
  (void)length;
  // A failure takes the same path as an answer of length 0, so the run goes on or stops in one
  // place.
  OnDeviceReadSymDataDone(loc, 0, tag, nullptr);
}

void CCallStack::OnUnwindNextFrameDone() { emit Main()->UnwindNextFrameDone(); }

void CCallStack::OnUnwindComplete() {
  if (m_context == 1 && !m_frames.isEmpty()) {
    const CCallFrame& last = m_frames.last();
    // A last frame with its PC outside the image is not shown. The reason is assigned directly,
    // overriding an earlier one, and the frame that is now last holds the return address that
    // GetTopOfStackText reports.
    if (last.PCStatus == FRAME_STATUS_VALID && !InImage(last.PC)) {
      m_frames.removeLast();
      m_reason = CALLSTACK_STOP_PC_OUT_OF_IMAGE;
    }
  }
  Main()->FinishUnwind();
}

void CCallStack::FinishUnwind() {
  CCallStack* m = Main();
  CCallStack* s = m->m_second;
  const U32 levels = Core::GetFrameRegLevels();
  for (I32 i = 0; i < s->m_frames.size() && static_cast<U32>(i) < levels; ++i) {
    CORE_FRAME_REGS* to = Core::GetFrameRegEntry(0, static_cast<U32>(i));
    Core::CopyFrameRegs(to, Core::GetFrameRegEntry(1, static_cast<U32>(i)));
    if (to) {
      to->Level = static_cast<U32>(i);
      const CORE_FRAME_REGS* from = Core::GetFrameRegEntry(1, static_cast<U32>(i));
      // Level and function range are set explicitly after the copy, so that each main row
      // describes the frame of the same index.
      to->FuncStart = from->FuncStart;
      to->FuncEnd = from->FuncEnd;
    }
  }
  m->m_frames = s->m_frames;
  m->m_pendingRead = CALLSTACK_READ_NONE;
  // PrepareUnwind cleared the second context, so this puts the selection back on the innermost
  // frame after each new run.
  m->m_selected = s->m_selected;
  m->m_reason = s->m_reason;
  m->m_pendingLoc = ELF_SYM_LOC{};
  m->m_largestFrameSize = 0;
  for (CCallFrame& f : m->m_frames) {
    // The frames came from context 1; from here on they must name the main context's rows, which
    // the next run does not wipe.
    f.Context = 0;
    if (f.FrameSize > 0 && static_cast<U32>(f.FrameSize) > m->m_largestFrameSize)
      m->m_largestFrameSize = static_cast<U32>(f.FrameSize);
  }
  // Refreshed before the signal, so receivers find caller lists that match the new frames.
  m->UpdateBacktrace();
  emit m->UnwindComplete();
}

void CCallStack::UpdateBacktrace() {
  QList<U64> pcs;
  QList<CSrcLoc> locs;
  // Skips the innermost frame, so entry 0 of both lists belongs to frame 1.
  for (I32 i = 1; i < m_frames.size(); ++i) {
    pcs.append(m_frames.at(i).PC);
    locs.append(m_frames.at(i).GetSrcLoc());
  }
  m_callerPCs = pcs;
  m_callerSrcLocs = locs;
}

// Leaves m_readSerial alone: a StartRead still on the call stack compares against it, and a
// restarted count could match by chance.
void CCallStack::Clear() {
  m_frames.clear();
  m_selected = 0;
  m_reason = CALLSTACK_STOP_NONE;
  m_largestFrameSize = 0;
  m_callerPCs.clear();
  m_callerSrcLocs.clear();
  m_pendingRead = CALLSTACK_READ_NONE;
  m_pendingLoc = ELF_SYM_LOC{};
}

void CallStack_ResetAll() {
  CCallStack* main = CCallStack::GetInstance();
  main->Clear();
  main->GetSecond()->Clear();
}

void CCallStack::SelectFrame(I32 index) {
  CCallStack* m = Main();
  // Stored before the checks, so an index out of range stays selected and GetSelectedFrame then
  // answers the invalid frame.
  m->m_selected = index;
  const CCallFrame& f = m->GetFrame(index);
  if (!Core::IsInitialized() || f.PCStatus != FRAME_STATUS_VALID || f.SPStatus != FRAME_STATUS_VALID ||
      f.Context > 1)
    return;
  CORE_FRAME_REGS* spare = Core::GetSpareFrameRegs();
  // Announces an empty set first, with null pointers and count 0, so receivers must look at the
  // count before using the pointers.
  emit m->EvalFrameDone(0, 0, nullptr, nullptr);
  // The smaller count bounds both the reads from the frame and the writes into the spare cell.
  const U32 n = spare->RegCount < f.RegCount ? spare->RegCount : f.RegCount;
  auto* values = reinterpret_cast<U64*>(spare->pValues);
  for (U32 r = 0; r < n; ++r)
    f.ReadReg(r, 8, spare->pValues + static_cast<size_t>(r) * spare->ValueWidth, spare->pStatus + r);
  // The pointers lead into the shared spare cell, which InitTopFrame and the next selection
  // overwrite, so receivers must copy what they need while the signal is delivered.
  emit m->EvalFrameDone(index, n, values, spare->pStatus);
}

bool CallStack_GetCurrentFramePC(U64* pc) {
  const CCallFrame& f = CCallStack::GetInstance()->GetSelectedFrame();
  // On failure *pc is left untouched. A null pc is allowed and only asks whether the selected
  // frame has a valid PC.
  if (f.PCStatus != FRAME_STATUS_VALID) return false;
  if (pc) *pc = f.PC;
  return true;
}

void CallStack_EvalRegDataLocations(const ELF_SYM_LOC* in, ELF_SYM_LOC* out) {
  // With either pointer null nothing is done, and *out keeps its former content.
  if (!in || !out) return;
  *out = CCallStack::GetInstance()->GetSelectedFrame().EvalRegDataLocations(*in);
}
