#include "core/call_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/call_stack.h"
#include "core/core.h"
#include "debuginfo/call_sites.h"
#include "debuginfo/cfa.h"
#include "debuginfo/functions.h"
#include "debuginfo/line_table.h"
#include "debuginfo/loc_expr.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_step.h"

static_assert(sizeof(ELF_SYM_LOC) == sizeof(CORE_UNWIND_RULE), "an unwind rule is a location record");
static_assert(sizeof(ELF_SYM_LOC_PIECE) == sizeof(CORE_UNWIND_RULE_PIECE), "one piece layout");
static_assert(offsetof(ELF_SYM_LOC_PIECE, reg) == offsetof(CORE_UNWIND_RULE_PIECE, Reg), "one piece layout");
static_assert(offsetof(ELF_SYM_LOC_PIECE, offset) == offsetof(CORE_UNWIND_RULE_PIECE, Offset),
              "one piece layout");

namespace {

constexpr U64 kAllOnes = ~0ull;
constexpr U16 kTagInlinedSubroutine = 29;
constexpr I64 kMaxFrameSize = 100000;

U32 MaxUnwindRegCount() { return Core::GetStaticInfo().MaxUnwindRegIndex + 1; }

bool InImage(U64 address) {
  const U32 n = Core::GetImageSegmentCount();
  for (U32 i = 0; i < n; ++i) {
    const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
    if (s && s->MemSize && address >= s->VirtAddr && address - s->VirtAddr < s->MemSize) return true;
  }
  return false;
}

bool IsRealReg(U32 reg) { return reg != ELF_REG_UNDEFINED && reg != ELF_REG_SAME_VALUE; }

bool IsPieceFrameIndependent(const ELF_SYM_LOC_PIECE& p) {
  switch (p.kind) {
    case ELF_LOC_CONST:
    case ELF_LOC_ADDR:
    case ELF_LOC_ADDR_OFFSET:
      return true;
    case ELF_LOC_REG:
    case ELF_LOC_REG_OFFSET:
      return IsRealReg(p.reg);
    default:
      return false;
  }
}

ELF_SYM_LOC_PIECE ConstPiece(U64 value) {
  ELF_SYM_LOC_PIECE p = {};
  p.kind = ELF_LOC_CONST;
  std::memcpy(p.value, &value, sizeof value);
  return p;
}

ELF_SYM_LOC OnePiece(const ELF_SYM_LOC_PIECE& p) {
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0] = p;
  return loc;
}

ELF_SYM_LOC_PIECE NestedOf(const ELF_SYM_LOC_PIECE& p) {
  ELF_SYM_LOC_PIECE n = {};
  n.kind = p.nestedKind;
  n.address = p.nestedAddress;
  n.reg = static_cast<U32>(p.nestedReg);
  n.offset = p.nestedOffset;
  return n;
}

// Reads a frame-independent location synchronously; 0 on success.
U32 RegisterSize() {
  const U32 n = Core::GetStaticInfo().AddrSize;
  return n == 0 || n > 8 ? 4 : n;
}

int ReadLocation(const ELF_SYM_LOC& loc, U32 size, U64* value) {
  U8 bytes[8] = {};
  if (size == 0 || size > 8) return -1;
  const int r = CDeviceDataManager::GetInstance()->ReadSymData(loc, size, nullptr, bytes);
  U64 v = 0;
  std::memcpy(&v, bytes, size);
  *value = v;
  return r;
}

// Offset that a reader adds to the value read for one-piece locations of kinds 3, 5 and 6.
I64 ReadOffset(const ELF_SYM_LOC& loc) {
  if (loc.count != 1) return 0;
  const U32 k = loc.pieces[0].kind;
  return k == ELF_LOC_ADDR_OFFSET || k == ELF_LOC_REG_OFFSET || k == ELF_LOC_MEM_REG_OFFSET
             ? loc.pieces[0].offset
             : 0;
}

// Where the parameter list at the end of a function's name begins (the name's length when it has none): not
// the first parenthesis, which may belong to a template argument ("apply<f(int)::<lambda(int)> >(...)"),
// nor the one of a call operator's name.
int ParamListStart(const QString& name) {
  if (!name.endsWith(QLatin1Char(')'))) return static_cast<int>(name.size());
  int depth = 0;
  for (qsizetype i = name.size(); i-- > 0;) {
    if (name.at(i) == QLatin1Char(')')) ++depth;
    if (name.at(i) == QLatin1Char('(') && --depth == 0)
      return name.left(i).endsWith(QLatin1String("operator")) ? static_cast<int>(name.size())
                                                              : static_cast<int>(i);
  }
  return static_cast<int>(name.size());
}

int AddrDigits() {
  return static_cast<int>(Core::GetStaticInfo().AddrSize ? Core::GetStaticInfo().AddrSize : 4) * 2;
}

}  // namespace

ELF_SYM_LOC CallFrame_RuleToLoc(const CORE_UNWIND_RULE& rule) {
  ELF_SYM_LOC loc;
  std::memcpy(&loc, &rule, sizeof loc);
  return loc;
}

CORE_UNWIND_RULE CallFrame_LocToRule(const ELF_SYM_LOC& loc) {
  CORE_UNWIND_RULE rule;
  std::memcpy(&rule, &loc, sizeof rule);
  return rule;
}

void CallFrame_RegisterMetaType() {
  qRegisterMetaType<CCallFrame>("CCallFrame");
  qRegisterMetaType<CCallFrame>("CCallFrame&");
}

CCallFrame::CCallFrame()
    : Context(~0u),
      Level(~0u),
      InlineFlag(0),
      TailCallFlag(0),
      StackSwitch(0),
      AdjustReturnAddr(0),
      FrameSize(0),
      RegCount(MaxUnwindRegCount()),
      ReturnAddr(0),
      FrameBase(0),
      PC(0),
      SP(0),
      CFA(0),
      ReturnAddrStatus(FRAME_STATUS_NOT_EVALUATED),
      FrameBaseStatus(FRAME_STATUS_NOT_EVALUATED),
      PCStatus(FRAME_STATUS_NOT_EVALUATED),
      SPStatus(FRAME_STATUS_NOT_EVALUATED),
      CFAStatus(FRAME_STATUS_NOT_EVALUATED),
      PluginFrame(0),
      FrameBaseLoc{},
      Function(0) {}

const CCallFrame& CCallFrame::Invalid() {
  static const CCallFrame invalid = [] {
    CCallFrame f;
    f.RegCount = 0;
    return f;
  }();
  return invalid;
}

CORE_FRAME_REGS* CCallFrame::GetCell() const { return Core::GetFrameRegEntry(Context, Level); }

void CCallFrame::UpdateFrameSize() {
  const I64 d = static_cast<I64>(CFA - SP);
  FrameSize = CFA >= SP && d <= kMaxFrameSize ? static_cast<I32>(d) : 0;
}

// The frame one level in, of the same unwinding context; the invalid frame for the innermost.
const CCallFrame& CCallFrame::Inner() const {
  return Level == 0 || Level == ~0u ? CCallFrame::Invalid()
                                    : CCallStack::GetInstance()->GetFrame(Level - 1, Context);
}

// The inlined calls at the frame's PC that its function and the frames inside it leave to their callers:
// the innermost frame of a halt at the entry of inlined calls shows them as their call sites, as the probe
// thread's step does; the caller of an inlined frame is the next one out.
ELF_SYM_HANDLE CCallFrame::FunctionAtPC() const {
  const std::vector<U64> chain = Device_GetInlineChainAt(PC);
  size_t skip = 0;
  const CCallFrame& inner = Inner();
  if (inner.IsValidFrame() && inner.InlineFlag && inner.PC == PC) {
    const auto it = std::find(chain.begin(), chain.end(), inner.Function);
    skip = it == chain.end() ? chain.size() : static_cast<size_t>(it - chain.begin()) + 1;
  } else if (Level == 0) {
    skip = CDevice::GetInstance()->GetInlineSkip(PC);
  }
  return skip < chain.size() ? chain[skip] : ELFW_GetFunctionAt(PC, true);
}

CORE_FRAME_REGS* CCallFrame::SetFunctionInfo() {
  Function = PCStatus != FRAME_STATUS_VALID ? 0 : FunctionAtPC();
  InlineFlag = ELFW_GetSymbolTag(Function) == kTagInlinedSubroutine ? 1 : 0;
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(Function);
  CORE_FRAME_REGS* cell = GetCell();
  if (cell) {
    cell->FuncStart = range.first;
    const U64 end = range.first + range.second;
    cell->FuncEnd = end < range.first ? kAllOnes : end;
  }
  return cell;
}

ELF_SYM_LOC_PIECE CCallFrame::ResolvePiece(const ELF_SYM_LOC_PIECE& piece) const {
  ELF_SYM_LOC_PIECE r = piece;
  switch (piece.kind) {
    case ELF_LOC_REG:
    case ELF_LOC_REG_OFFSET: {
      // This frame's value of a register is where the inner frame's rule says the caller's value is.
      const CCallFrame& inner = Inner();
      if (inner.PCStatus != FRAME_STATUS_VALID || inner.SPStatus != FRAME_STATUS_VALID || inner.Context > 1)
        break;
      // A frame's own SP is known: an exception frame on another stack replaced it.
      if (piece.reg == Core::GetSPRegIndex() && SPStatus == FRAME_STATUS_VALID) {
        r = ConstPiece(SP + static_cast<U64>(piece.kind == ELF_LOC_REG_OFFSET ? piece.offset : 0));
        break;
      }
      ELF_SYM_LOC_PIECE rule = inner.GetRegRule(piece.reg).pieces[0];
      if (rule.kind == ELF_LOC_NONE) {
        rule = {};
        rule.kind = ELF_LOC_REG;
        rule.reg = ELF_REG_SAME_VALUE;
      }
      const bool regRule = rule.kind == ELF_LOC_REG || rule.kind == ELF_LOC_REG_OFFSET;
      if (regRule && rule.reg == ELF_REG_SAME_VALUE) {
        r = inner.ResolvePiece(piece);
        break;
      }
      if (regRule && rule.reg == ELF_REG_UNDEFINED) return ELF_SYM_LOC_PIECE{};
      r = inner.ResolvePiece(rule);
      if (piece.kind == ELF_LOC_REG_OFFSET) {
        const I64 n = piece.offset;
        switch (r.kind) {
          case ELF_LOC_CONST: {
            const U64 v = ELF_GetSymLocPieceValue(r) + static_cast<U64>(n);
            std::memcpy(r.value, &v, sizeof v);
            break;
          }
          case ELF_LOC_ADDR:
            r.kind = ELF_LOC_ADDR_OFFSET;
            r.offset = n;
            break;
          case ELF_LOC_ADDR_OFFSET:
          case ELF_LOC_REG_OFFSET:
          case ELF_LOC_MEM_REG_OFFSET:
            r.offset += n;
            break;
          case ELF_LOC_REG:
            r.kind = ELF_LOC_REG_OFFSET;
            r.offset = n;
            break;
          default:
            break;
        }
      }
      break;
    }
    case ELF_LOC_MEM_REG_OFFSET: {
      const ELF_SYM_LOC_PIECE nested = ResolvePiece(NestedOf(piece));
      if (!IsPieceFrameIndependent(nested)) break;
      U64 value = 0;
      if (ReadLocation(OnePiece(nested), Core::GetAddrSizeAt(piece.nestedAddress), &value) != 0) break;
      r = piece;
      r.kind = ELF_LOC_ADDR_OFFSET;
      r.address = value + static_cast<U64>(nested.offset);
      r.offset = piece.offset;
      break;
    }
    case ELF_LOC_SP_OFFSET:
      if (SPStatus == FRAME_STATUS_VALID) r = ConstPiece(SP + static_cast<U64>(piece.offset));
      break;
    case ELF_LOC_BP_OFFSET:
      if (FrameBaseStatus == FRAME_STATUS_VALID) r = ConstPiece(FrameBase + static_cast<U64>(piece.offset));
      break;
    case ELF_LOC_CFA_OFFSET:
      if (CFAStatus == FRAME_STATUS_VALID) r = ConstPiece(CFA + static_cast<U64>(piece.offset));
      break;
    case ELF_LOC_MEM_SP_OFFSET:
    case ELF_LOC_MEM_BP_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET: {
      const U8 status = piece.kind == ELF_LOC_MEM_SP_OFFSET   ? SPStatus
                        : piece.kind == ELF_LOC_MEM_BP_OFFSET ? FrameBaseStatus
                                                              : CFAStatus;
      const U64 base = piece.kind == ELF_LOC_MEM_SP_OFFSET   ? SP
                       : piece.kind == ELF_LOC_MEM_BP_OFFSET ? FrameBase
                                                             : CFA;
      if (status != FRAME_STATUS_VALID) break;
      r = piece;
      r.kind = ELF_LOC_ADDR;
      r.address = base + static_cast<U64>(piece.offset);
      r.offset = 0;
      break;
    }
    case ELF_LOC_ENTRY_VALUE: {
      // The value a register had when the function was entered: the caller's register now holds whatever
      // came after, so the call site tells it. Not known otherwise, as an optimised-out value.
      const ELF_SYM_LOC_PIECE nested = NestedOf(piece);
      U64 value = 0;
      r = (nested.kind == ELF_LOC_REG || nested.kind == ELF_LOC_REG_OFFSET) && IsRealReg(nested.reg) &&
                  ReadEntryValue(nested.reg, RegisterSize(), &value)
              ? ConstPiece(value)
              : ELF_SYM_LOC_PIECE{};
      break;
    }
    case ELF_LOC_STACK_VALUE: {
      const ELF_SYM_LOC_PIECE nested = ResolvePiece(NestedOf(piece));
      if (nested.kind == ELF_LOC_REG || nested.kind == ELF_LOC_REG_OFFSET) {
        // A register's value plus an offset (DW_OP_bregN n, DW_OP_stack_value): the value is computed, the
        // register is no place of it.
        ELF_SYM_LOC_PIECE reg = nested;
        reg.kind = ELF_LOC_REG;
        reg.offset = 0;
        U64 value = 0;
        r = IsPieceFrameIndependent(reg) && ReadLocation(OnePiece(reg), RegisterSize(), &value) == 0
                ? ConstPiece(value + static_cast<U64>(nested.kind == ELF_LOC_REG_OFFSET ? nested.offset : 0))
                : ELF_SYM_LOC_PIECE{};
      } else if (nested.kind == ELF_LOC_CONST) {
        r = ConstPiece(ELF_GetSymLocPieceValue(nested));
      } else if (nested.kind != ELF_LOC_NONE || piece.nestedKind == ELF_LOC_NONE) {
        r = ConstPiece(nested.address);
      }
      break;
    }
    case ELF_LOC_EXPR:
      r = RunExpression(piece);
      break;
    default:
      break;
  }
  if (r.kind == ELF_LOC_NONE && piece.kind != ELF_LOC_NONE)
    Log_InfoToFile(QStringLiteral("Failed to evaluate register data location: ") +
                   ELFW_FormatSymLoc(OnePiece(piece), true));
  return r;
}

namespace {

// What the expression stack machine reads of a frame: its registers (by their DWARF numbers) and memory.
bool ExprReadReg(void* context, U32 reg, U64* value) {
  const CCallFrame& frame = *static_cast<const CCallFrame*>(context);
  ELF_SYM_LOC_PIECE p = {};
  p.kind = ELF_LOC_REG;
  p.reg = reg;
  const ELF_SYM_LOC_PIECE where = frame.ResolvePiece(p);
  if (!IsPieceFrameIndependent(where)) return false;
  return ReadLocation(OnePiece(where), RegisterSize(), value) == 0;
}

bool ExprReadMem(void*, U64 address, U32 size, U8* bytes) {
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_ADDR;
  loc.pieces[0].address = address;
  return CDeviceDataManager::GetInstance()->ReadSymData(loc, size, nullptr, bytes) == 0;
}

bool ExprCfa(void* context, U64* cfa) {
  const CCallFrame& frame = *static_cast<const CCallFrame*>(context);
  *cfa = frame.CFA;
  return frame.CFAStatus == FRAME_STATUS_VALID;
}

bool ExprFrameBase(void* context, U64* base) {
  const CCallFrame& frame = *static_cast<const CCallFrame*>(context);
  *base = frame.FrameBase;
  return frame.FrameBaseStatus == FRAME_STATUS_VALID;
}

bool ExprEntryValue(void* context, U32 reg, U32 size, U64* value) {
  return static_cast<const CCallFrame*>(context)->ReadEntryValue(reg, size, value);
}

ELF_EXPR_ACCESS FrameAccess(const CCallFrame& frame) {
  ELF_EXPR_ACCESS access = {};
  access.Context = const_cast<CCallFrame*>(&frame);
  access.AddressSize = RegisterSize();
  access.ReadReg = ExprReadReg;
  access.ReadMem = ExprReadMem;
  access.GetCfa = ExprCfa;
  access.GetFrameBase = ExprFrameBase;
  access.EntryValue = ExprEntryValue;
  return access;
}

// An entry value asks the caller's call site, whose value may be an entry value of the caller in turn: a
// chain of calls, bounded against a call site that names itself.
constexpr int kMaxEntryValueDepth = 8;
int g_entryValueDepth = 0;  // GUI thread

// A register's value in a frame, size bytes: a value wider than a register continues in the next one.
bool ReadFrameReg(const CCallFrame& frame, U32 reg, U32 size, U64* value) {
  const U32 width = RegisterSize();
  U64 v = 0;
  for (U32 done = 0, i = 0; done < size && done < 8; done += width, ++i) {
    U64 part = 0;
    if (!ExprReadReg(const_cast<CCallFrame*>(&frame), reg + i, &part)) return false;
    if (width < 8) part &= (1ull << (8 * width)) - 1;
    v |= part << (8 * done);
  }
  *value = v;
  return true;
}

}  // namespace

bool CCallFrame::RunValueOps(const std::vector<ELF_EXPR_OP>& ops, U64* value) const {
  ELF_EXPR_RESULT result;
  if (ops.empty() || ELF_RunLocExpr(ops.data(), ops.size(), FrameAccess(*this), &result) != 0) return false;
  switch (result.Kind) {
    case ELF_LOC_CONST:
      std::memcpy(value, result.Value, sizeof *value);
      return true;
    case ELF_LOC_ADDR:
      // A value's operations leave the value itself on the stack.
      *value = result.Address;
      return true;
    case ELF_LOC_REG:
      return ReadFrameReg(*this, result.Reg, RegisterSize(), value);
    default:
      return false;
  }
}

bool CCallFrame::ReadEntryValue(U32 reg, U32 size, U64* value) const {
  if (g_entryValueDepth >= kMaxEntryValueDepth || !IsValidFrame()) return false;
  CCallStack* stack = CCallStack::GetInstance();
  // The activation the value belongs to: an inlined call's is the function it was expanded into.
  const CCallFrame* real = this;
  while (real->InlineFlag) {
    const CCallFrame& next =
        stack->GetFrame(static_cast<I32>(real->Level) + 1, static_cast<I32>(real->Context));
    if (!next.IsValidFrame()) return false;
    real = &next;
  }
  if (real->PCStatus != FRAME_STATUS_VALID) return false;
  const U64 entry = ELFW_GetSymbolAddrRange(ELFW_GetFunctionAt(real->PC, true)).first;
  // Nothing has run yet: the register still holds it.
  if (real->Level == 0 && !real->TailCallFlag && real->PC == entry)
    return ReadFrameReg(*this, reg, size, value);
  if (real->ReturnAddrStatus != FRAME_STATUS_VALID) return false;
  const CCallFrame& caller =
      stack->GetFrame(static_cast<I32>(real->Level) + 1, static_cast<I32>(real->Context));
  ELF_CALL_SITE site;
  if (!caller.IsValidFrame() || !ELF_GetCallSiteAt(real->ReturnAddr, &site)) return false;
  // A call of another function (which then made a tail call to this one, a frame not shown) says nothing
  // of this one's parameters.
  if (site.Target != kAllOnes && site.Target != entry) return false;
  for (const ELF_CALL_SITE_PARAM& param : site.Params) {
    if (param.Reg != reg) continue;
    ++g_entryValueDepth;
    const bool known = caller.RunValueOps(param.Value, value);
    --g_entryValueDepth;
    return known;
  }
  return false;
}

ELF_SYM_LOC_PIECE CCallFrame::RunExpression(const ELF_SYM_LOC_PIECE& piece) const {
  std::vector<ELF_EXPR_OP> ops;
  if (!ELF_GetLocExprOps(piece.nestedReg, piece.nestedAddress, static_cast<U16>(piece.nestedOffset),
                         piece.reg, &ops))
    return ELF_SYM_LOC_PIECE{};
  ELF_EXPR_RESULT result;
  // Not known (an entry value no call site tells, a register the frame lost): nothing is shown, as for a
  // value optimised out.
  if (ELF_RunLocExpr(ops.data(), ops.size(), FrameAccess(*this), &result) != 0) return ELF_SYM_LOC_PIECE{};
  ELF_SYM_LOC_PIECE out = {};
  out.size = piece.size;
  switch (result.Kind) {
    case ELF_LOC_CONST:
      out.kind = ELF_LOC_CONST;
      std::memcpy(out.value, result.Value, sizeof out.value);
      return out;
    case ELF_LOC_ADDR:
      out.kind = ELF_LOC_ADDR;
      out.address = result.Address;
      return out;
    case ELF_LOC_REG: {
      out.kind = ELF_LOC_REG;
      out.reg = result.Reg;
      ELF_SYM_LOC_PIECE where = ResolvePiece(out);
      where.size = piece.size;
      return where;
    }
    default:
      return ELF_SYM_LOC_PIECE{};
  }
}

ELF_SYM_LOC CCallFrame::EvalRegDataLocations(const ELF_SYM_LOC& loc) const {
  ELF_SYM_LOC out = loc;
  for (U32 i = 0; i < loc.count && i < 2; ++i) out.pieces[i] = ResolvePiece(loc.pieces[i]);
  return out;
}

int CCallFrame::ReadReg(U32 reg, U32 byteCount, U8* value, U8* status) const {
  U64 v = 0;
  U8 st = FRAME_STATUS_FAILED;
  int result = -1;
  const CORE_FRAME_REGS* top = Level == 0 ? Core::GetFrameRegEntry(0, 0) : nullptr;
  const I32 ra = ELF_GetReturnAddrRegister();
  if (top && reg < top->RegCount && top->pStatus[reg] == FRAME_STATUS_FAILED) {
    result = -1;
  } else if (reg == Core::GetSPRegIndex()) {
    v = SP;
    st = SPStatus;
    result = 0;
  } else if (reg == Core::GetPCRegIndex()) {
    v = PC;
    st = PCStatus;
    result = 0;
  } else if (ra >= 0 && reg == static_cast<U32>(ra) && ReturnAddrStatus == FRAME_STATUS_VALID &&
             !CCallStack::GetInstance()
                  ->GetFrame(static_cast<I32>(Level) + 1, static_cast<I32>(Context))
                  .TailCallFlag) {
    v = ReturnAddr;
    st = FRAME_STATUS_VALID;
    result = 0;
  } else {
    ELF_SYM_LOC loc = {};
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_REG;
    loc.pieces[0].reg = reg;
    const ELF_SYM_LOC resolved = EvalRegDataLocations(loc);
    if (ELF_IsSymLocFrameIndependent(resolved)) {
      U32 size = Core::GetStaticInfo().RegSize;
      if (size == 0 || size > 8) size = 8;
      result = ReadLocation(resolved, size, &v);
      v += static_cast<U64>(ReadOffset(resolved));
    }
    st = result != 0 ? FRAME_STATUS_FAILED : FRAME_STATUS_VALID;
  }
  if (value) {
    const U32 n = byteCount < 8 ? byteCount : 8;
    std::memcpy(value, &v, n);
  }
  if (status) *status = st;
  return result;
}

void CCallFrame::EvalFrameBaseLoc() {
  if (PCStatus != FRAME_STATUS_VALID) return;
  const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(PC, true);
  if (function == 0) return;
  ELF_SYM_LOC loc = EvalRegDataLocations(ELFW_GetSymbolLoc(function, PC));
  const U32 spSize = Core::GetStaticInfo().SPRegSize;
  if (ELF_IsSymLocInMemory(loc) && ELF_IsSymLocFrameIndependent(loc) && spSize != 0 &&
      loc.pieces[0].address % spSize != 0) {
    const int digits = AddrDigits();
    Log_InfoToFile(QStringLiteral("function base pointer memory location not word-aligned. Function @ ") +
                   Util_FormatHex(ELFW_GetSymbolAddr(function, true), digits, true, false, false) +
                   QStringLiteral(" BP @ ") +
                   Util_FormatHex(loc.pieces[0].address, digits, true, false, false));
    loc.pieces[0].address -= loc.pieces[0].address % spSize;
  }
  FrameBaseLoc = loc;
}

CCallFrame CCallFrame::GetInlineCaller() {
  SetFunctionInfo();
  CFA = SP;
  CFAStatus = FRAME_STATUS_VALID;
  FrameSize = 0;
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(Function);
  const U64 s = range.first;
  // The caller is the same activation, stopped at the same instruction: its function is the block the
  // inlined call was expanded into, and its unwind rules are those of this PC. (An address before the
  // inlined code may lie in another inlined call, before the caller's prologue or in another function.)
  const U64 g = PC;
  U64 h = s + range.second;
  if (h < s) h = kAllOnes;
  for (int i = 0; i < 10; ++i) {
    const ELF_SYM_HANDLE next = ELFW_GetFunctionAt(h, false);
    if (next == 0 || next == Function || ELFW_GetSymbolTag(next) != kTagInlinedSubroutine) break;
    const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(next);
    const U64 end = r.first + r.second;
    if (end <= h) break;  // an instance that does not move past h would repeat forever
    h = end;
  }
  if (AdjustReturnAddr) h += Core::GetInstSize(h);
  ReturnAddr = h;
  ReturnAddrStatus = FRAME_STATUS_VALID;
  const I32 ra = ELF_GetReturnAddrRegister();
  if (ra >= 0) Core::SetFrameRegValue(Context, Level, static_cast<U32>(ra), h, FRAME_STATUS_VALID);

  CCallFrame caller;
  caller.Context = 1;
  caller.Level = Level + 1;
  caller.PC = g;
  caller.PCStatus = FRAME_STATUS_VALID;
  caller.FrameBase = FrameBase;
  caller.FrameBaseStatus = FrameBaseStatus;
  caller.SP = CFA;
  caller.SPStatus = CFAStatus;
  Core::SetFrameRegValue(1, caller.Level, Core::GetPCRegIndex(), g, FRAME_STATUS_VALID);
  Core::SetFrameRegValue(1, caller.Level, Core::GetSPRegIndex(), caller.SP, caller.SPStatus);
  return caller;
}

namespace {

// The instruction that ends at a return address: the call (or a tail call's branch) that made it.
U64 InstructionBefore(U64 returnAddr) {
  const U32 align = Core::GetInstAlignment();
  // A return address into the program may carry the instruction-set bit (Thumb): the instruction before
  // it ends at the aligned address. Outside the program (an exception return value) it stays as it is.
  const U64 l = InImage(returnAddr) ? returnAddr - returnAddr % align : returnAddr;
  const U32 maxLen = Core::GetStaticInfo().MaxInstLen;
  U64 s = l < maxLen ? 0 : l - maxLen;
  if (s != kAllOnes) s -= s % align;
  while (s < l) {
    const U32 size = Core::GetInstSize(s);
    if (s + size >= l) break;
    s += align;
  }
  return s > l ? l : s;
}

// How far a chain of tail calls is followed, and how many chains are looked at before the answer is that
// the call sites do not tell one.
constexpr int kMaxTailCallDepth = 8;
constexpr size_t kMaxTailCallChains = 4;

struct TAIL_LINK {
  U64 Function;      // the entry of a function that left by a tail call
  U64 TailReturnPc;  // the address after its tail call's branch
};

// Every chain of tail calls from function `from` that ends in a tail call to `to`.
void FindTailChains(U64 from, U64 to, std::vector<TAIL_LINK>* path,
                    std::vector<std::vector<TAIL_LINK>>* out) {
  if (path->size() >= static_cast<size_t>(kMaxTailCallDepth) || out->size() > kMaxTailCallChains) return;
  for (const ELF_CALL_SITE& site : ELF_GetTailCalls(from)) {
    if (site.Target == kAllOnes || site.ReturnPc == kAllOnes) continue;
    path->push_back({from, site.ReturnPc});
    if (site.Target == to) {
      out->push_back(*path);
    } else if (std::none_of(path->begin(), path->end(),
                            [&](const TAIL_LINK& l) { return l.Function == site.Target; })) {
      FindTailChains(site.Target, to, path, out);
    }
    path->pop_back();
  }
}

}  // namespace

std::vector<CCallFrame> CCallFrame::GetTailCallers(U64* shownReturn) const {
  std::vector<CCallFrame> frames;
  if (InlineFlag || PCStatus != FRAME_STATUS_VALID || ReturnAddrStatus != FRAME_STATUS_VALID ||
      CFAStatus != FRAME_STATUS_VALID)
    return frames;
  const U64 entry = ELFW_GetSymbolAddrRange(ELFW_GetFunctionAt(PC, true)).first;
  ELF_CALL_SITE site;
  if (entry == kAllOnes || !ELF_GetCallSiteAt(ReturnAddr, &site) || site.Target == kAllOnes ||
      site.Target == entry)
    return frames;
  std::vector<TAIL_LINK> path;
  std::vector<std::vector<TAIL_LINK>> chains;
  FindTailChains(site.Target, entry, &path, &chains);
  if (chains.size() != 1) return frames;
  // Innermost first: the function that made the tail call to this one, then the one that called it so.
  const std::vector<TAIL_LINK>& chain = chains.front();
  for (size_t i = chain.size(); i-- > 0;) {
    CCallFrame f;
    f.Context = Context;
    f.Level = Level + 1 + static_cast<U32>(frames.size());
    f.TailCallFlag = 1;
    f.PC = InstructionBefore(chain[i].TailReturnPc);
    f.PCStatus = FRAME_STATUS_VALID;
    // No stack of its own: it ran in the activation its callee took over.
    f.SP = f.CFA = CFA;
    f.SPStatus = f.CFAStatus = FRAME_STATUS_VALID;
    f.FrameBase = kAllOnes;
    f.FrameBaseStatus = FRAME_STATUS_FAILED;
    f.ReturnAddr = i == 0 ? ReturnAddr : chain[i - 1].TailReturnPc;
    f.ReturnAddrStatus = FRAME_STATUS_VALID;
    frames.push_back(f);
  }
  *shownReturn = chain.back().TailReturnPc;
  return frames;
}

CCallFrame CCallFrame::GetCaller() {
  if (InlineFlag) return GetInlineCaller();
  if (CFAStatus != FRAME_STATUS_VALID || ReturnAddrStatus != FRAME_STATUS_VALID) return CCallFrame::Invalid();
  const U64 s = InstructionBefore(ReturnAddr);
  CCallFrame caller;
  caller.Context = 1;
  caller.Level = Level + 1;
  caller.SP = CFA;
  caller.SPStatus = FRAME_STATUS_VALID;
  caller.PC = s;
  caller.PCStatus = FRAME_STATUS_VALID;
  Core::SetFrameRegValue(1, caller.Level, Core::GetSPRegIndex(), caller.SP, FRAME_STATUS_VALID);
  Core::SetFrameRegValue(1, caller.Level, Core::GetPCRegIndex(), caller.PC, FRAME_STATUS_VALID);
  caller.SetFunctionInfo();
  return caller;
}

CSrcLoc CCallFrame::GetSrcLoc() const {
  const CCallFrame& inner = Inner();
  // Only an inlined instance has a call site (an out-of-line copy of an inline function has none).
  ELF_SYM_HANDLE callee = inner.InlineFlag ? inner.Function : 0;
  if (Level == 0 && PCStatus == FRAME_STATUS_VALID && CDevice::GetInstance()->GetInlineSkip(PC) > 0) {
    // A halt at the entry of inlined calls: the call site of the outermost one it shows.
    const std::vector<U64> chain = Device_GetInlineChainAt(PC);
    const auto it = std::find(chain.begin(), chain.end(), Function);
    if (it != chain.begin()) callee = it == chain.end() ? (chain.empty() ? 0 : chain.back()) : *(it - 1);
  }
  const CSrcLoc site = ELFW_GetInlineCallSiteLoc(callee);
  if (site.Line != 0 && site.FileNo != 0 && site.FileNo != 0xFFFFFFFFu) return site;
  if (PCStatus != FRAME_STATUS_VALID) return site;
  // The row in force at the PC, statement row or not: an optimised program's code between two statements
  // belongs to the line of the row it starts with, not to the statement before it.
  // A row that starts in another function is none of this one's (the last row of a unit runs on to the code
  // after it, a routine of its own without lines).
  ELFW_LINE_ROW row;
  if (ELFW_GetLineRowAt(PC, &row) && row.Loc.Line != 0 &&
      ELFW_GetFunctionAt(row.Start, true) == ELFW_GetFunctionAt(PC, true))
    return row.Loc;
  return ELFW_GetSrcLocAt(PC);
}

QString CCallFrame::GetText(U8 tableForm) const {
  if (InlineFlag) return QStringLiteral("<inline>");
  const ELF_SYM_LOC rule = GetRegRule(Core::GetPCRegIndex());
  const bool compact = tableForm != 0;
  QString text = ELFW_FormatSymLoc(EvalRegDataLocations(rule), compact);
  if (text == QLatin1String("N/A")) text = ELFW_FormatSymLoc(rule, compact);
  if (text == QLatin1String("N/A")) return QStringLiteral("<no symbols>");
  const bool group = tableForm && App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 1) != 0;
  return text + QStringLiteral(": ") + Util_FormatHex(ReturnAddr, AddrDigits(), !tableForm, group, false);
}

U64 CCallFrame::GetFunctionAddr() const {
  if (PluginFrame) {
    const CORE_FRAME_REGS* cell = GetCell();
    return cell ? cell->FuncStart : kAllOnes;
  }
  if (Function != 0) return ELFW_GetSymbolAddr(Function, false);
  return PC;
}

QString CCallFrame::GetFunctionText() const {
  if (PluginFrame) {
    const CORE_FRAME_REGS* cell = GetCell();
    const auto entry = Core::GetPluginAPI().pfGetFrameFunctionText;
    char text[64] = {};
    if (!cell || !entry || entry(cell, text, sizeof text) != 0) return QString();
    text[sizeof text - 1] = 0;
    return QString::fromUtf8(text);
  }
  if (Function != 0) {
    // An inlined instance is named as its function is: with the scope its own entry does not give.
    const ELF_SYM_HANDLE origin = InlineFlag ? ELFW_GetInlinedOrigin(Function) : 0;
    QString name = ELFW_GetSymbolDisplayName(origin != 0 ? origin : Function);
    if (App_GetSysVarValue(PREF_SHOW_FUNC_TYPE_SIGNATURES, 1) != 0) name.truncate(ParamListStart(name));
    return name;
  }
  return QStringLiteral("@ ") +
         Util_FormatHex(PC, AddrDigits(), false, App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 1) != 0, false);
}

ELF_SYM_LOC CCallFrame::GetRegRule(U32 reg) const {
  const CORE_FRAME_REGS* cell = GetCell();
  if (!cell || !cell->paRules || reg >= cell->RegCount) return ELF_SYM_LOC{};
  return CallFrame_RuleToLoc(cell->paRules[reg]);
}
