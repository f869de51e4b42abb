/*
 * Works out, for a call-stack frame, where the caller's value of each register is found: in a
 * register, at an offset from SP, in memory at an SP offset, or unknown.
 * CCallFrame::EvalUnwindRules asks the plug-in first and then, depending on the source setting,
 * the call-frame information or instruction analysis; all write into the frame's own rule array.
 * Analysis walks an execution path tree and derives a node's rules from its parent's through
 * Unwind_ApplyInst, which models pushes, pops, SP changes, stores and calls. Its results stay in
 * one cache keyed by address, where parents have to be stored before their children are computed.
 */
#include "core/unwind_rules.h"

#include <QMutexLocker>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "core/call_frame.h"
#include "core/core.h"
#include "core/exec_path.h"
#include "debuginfo/cfa.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"

namespace {

// In a rule set's SP and PC this stands for no value given; UnwindViaPlugin adopts only values
// that differ from it.
constexpr U64 kAllOnes = ~0ull;

std::map<U64, CORE_UNWIND_RESULT*>& Cache() {
  static std::map<U64, CORE_UNWIND_RESULT*> cache;
  return cache;
}

// The maximum unwindable register index: instruction analysis tracks registers below it.
U32 TrackedRegs() { return Core::GetStaticInfo().MaxUnwindRegIndex; }
U32 RegSize() { return Core::GetStaticInfo().RegSize; }
U32 BitmapLen() {
  const U32 n = Core::GetStaticInfo().RegBitmapLen;
  return n < CORE_REG_BITMAP_MAX ? n : CORE_REG_BITMAP_MAX;
}

bool Bit(const U8* bitmap, U32 reg) { return reg / 8 < BitmapLen() && (bitmap[reg / 8] >> (reg % 8)) & 1; }
bool Empty(const U8* bitmap) {
  for (U32 i = 0; i < BitmapLen(); ++i)
    if (bitmap[i]) return false;
  return true;
}
bool Only(const U8* bitmap, U32 reg) {
  if (reg / 8 >= BitmapLen()) return false;
  for (U32 i = 0; i < BitmapLen(); ++i) {
    const U8 expected = i == reg / 8 ? static_cast<U8>(1u << (reg % 8)) : 0;
    if (bitmap[i] != expected) return false;
  }
  return true;
}

CORE_UNWIND_RULE_PIECE& P(CORE_UNWIND_RESULT* s, U32 r) { return s->paRules[r].aPiece[0]; }

// Clears the whole rule first, so no pieces of an earlier rule remain. The offset arrives by
// value, so a caller may compute it from the very rule being replaced.
void SetRule(CORE_UNWIND_RESULT* s, U32 r, U32 kind, U32 reg, I64 offset) {
  std::memset(&s->paRules[r], 0, sizeof(CORE_UNWIND_RULE));
  s->paRules[r].Count = 1;
  P(s, r).Kind = kind;
  P(s, r).Reg = reg;
  P(s, r).Offset = offset;
}
void Lose(CORE_UNWIND_RESULT* s, U32 r) { SetRule(s, r, CORE_UNWIND_KIND_NONE, 0, 0); }

bool IsKind(const CORE_UNWIND_RESULT* s, U32 r, U32 kind) { return s->paRules[r].aPiece[0].Kind == kind; }
bool NamesSp(const CORE_UNWIND_RESULT* s, U32 r) {
  const CORE_UNWIND_RULE_PIECE& p = s->paRules[r].aPiece[0];
  return (p.Kind == CORE_UNWIND_KIND_REG || p.Kind == CORE_UNWIND_KIND_REG_OFFSET) &&
         p.Reg == Core::GetSPRegIndex();
}

// Registers below the count that lie inside the rule array.
U32 Limit(const CORE_UNWIND_RESULT* s) { return TrackedRegs() < s->RuleCount ? TrackedRegs() : s->RuleCount; }

}  // namespace

int Unwind_GetSource() {
  const I64 v = App_GetSysVarValue(VAR_CALLSTACK_UNWIND_INFO_SRC, UNWINDING_SRC_AUTO);
  if (v == UNWINDING_SRC_DWARF) return 1;
  if (v == UNWINDING_SRC_INST_ANALYSIS) return 2;
  if (v != UNWINDING_SRC_AUTO) return -1;
  if (ELFW_CheckGhsProducer() != 0) return 1;
  // The top byte of the core id decides: 0x06000000 gives 6 and so instruction analysis, while 13,
  // which is not listed, gives call-frame information.
  switch (Core::GetConfig().CoreId >> 24) {
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 20:
      return 2;
    default:
      return 1;
  }
}

CORE_UNWIND_RESULT* Unwind_NewRuleSet(U32 ruleCount) {
  auto* set = static_cast<CORE_UNWIND_RESULT*>(std::calloc(1, sizeof(CORE_UNWIND_RESULT)));
  if (!set) return nullptr;
  set->paRules =
      static_cast<CORE_UNWIND_RULE*>(std::calloc(ruleCount ? ruleCount : 1, sizeof(CORE_UNWIND_RULE)));
  if (!set->paRules) {
    std::free(set);
    return nullptr;
  }
  set->RuleCount = ruleCount;
  set->SP = kAllOnes;
  set->PC = kAllOnes;
  return set;
}

void Unwind_FreeRuleSet(CORE_UNWIND_RESULT* set) {
  if (!set) return;
  std::free(set->paRules);
  std::free(set);
}

// With a null source the target keeps what it holds; Unwind_ApplyInst relies on this when the
// rules before an instruction are not known. The target's RuleCount stays, as it describes its own
// array.
void Unwind_CopyRuleSet(CORE_UNWIND_RESULT* to, const CORE_UNWIND_RESULT* from) {
  if (!to || !from) return;
  to->RulesObtained = from->RulesObtained;
  to->StackSwitch = from->StackSwitch;
  to->AdjustReturnAddr = from->AdjustReturnAddr;
  to->SP = from->SP;
  to->PC = from->PC;
  const U32 n = to->RuleCount < from->RuleCount ? to->RuleCount : from->RuleCount;
  if (n && to->paRules && from->paRules)
    std::memcpy(to->paRules, from->paRules, n * sizeof(CORE_UNWIND_RULE));
}

// Models SP going down by one register size, so other saved slots lie that much further above it.
// With 4-byte registers, pushing R14 and then R4 from the entry state leaves R4 at SP+0, R14 at
// SP+4 and the caller's SP at SP+8.
void Unwind_PushReg(CORE_UNWIND_RESULT* s, U32 r) {
  const U32 sp = Core::GetSPRegIndex(), pc = Core::GetPCRegIndex();
  const I64 size = RegSize();
  bool loseSp = false;
  for (U32 i = 0; i < Limit(s); ++i) {
    CORE_UNWIND_RULE_PIECE& p = P(s, i);
    if (i == r) {
      if (p.Kind == CORE_UNWIND_KIND_REG && p.Reg == sp) continue;
      if (p.Kind == CORE_UNWIND_KIND_REG && p.Reg == r) {
        SetRule(s, i, CORE_UNWIND_KIND_MEM_SP_OFFSET, 0, 0);
      } else if (p.Kind == CORE_UNWIND_KIND_REG) {
        loseSp = true;
      } else if (p.Kind != CORE_UNWIND_KIND_MEM_SP_OFFSET) {
        Lose(s, i);
      }
    } else if (i != sp && i != pc && p.Kind == CORE_UNWIND_KIND_MEM_SP_OFFSET) {
      p.Offset += size;
    }
  }
  if (sp >= Limit(s) && sp >= s->RuleCount) return;
  CORE_UNWIND_RULE_PIECE& q = P(s, sp);
  if (loseSp) {
    Lose(s, sp);
  } else if (q.Kind == CORE_UNWIND_KIND_NONE) {
  } else if (q.Kind == CORE_UNWIND_KIND_REG && q.Reg == sp) {
    SetRule(s, sp, CORE_UNWIND_KIND_REG_OFFSET, sp, size);
  } else if (q.Kind == CORE_UNWIND_KIND_REG_OFFSET && q.Reg == sp) {
    q.Offset += size;
  } else {
    Lose(s, sp);
  }
}

// Reverses Unwind_PushReg: a saved register is back in place and the remaining slots move closer
// to SP. From R4 at SP+0, R14 at SP+4 and the caller's SP at SP+8, popping R4 leaves R14 at SP+0
// and the caller's SP at SP+4.
void Unwind_PopReg(CORE_UNWIND_RESULT* s, U32 r) {
  const U32 sp = Core::GetSPRegIndex(), pc = Core::GetPCRegIndex();
  // Unwind_ApplyInst passes every written register, SP included, and SP is the moving base here,
  // not a value taken from the stack.
  if (r == sp) return;
  const I64 size = RegSize();
  bool loseSp = false;
  for (U32 i = 0; i < Limit(s); ++i) {
    CORE_UNWIND_RULE_PIECE& p = P(s, i);
    if (i == r) {
      if (p.Kind == CORE_UNWIND_KIND_REG && p.Reg == r)
        Lose(s, i);
      else if (p.Kind == CORE_UNWIND_KIND_REG)
        loseSp = true;
      else if (p.Kind == CORE_UNWIND_KIND_MEM_SP_OFFSET)
        SetRule(s, i, CORE_UNWIND_KIND_REG, r, 0);
      else
        Lose(s, i);
    } else if (i != sp && i != pc && p.Kind == CORE_UNWIND_KIND_MEM_SP_OFFSET) {
      p.Offset -= size;
    }
  }
  if (sp >= s->RuleCount) return;
  CORE_UNWIND_RULE_PIECE& q = P(s, sp);
  if (loseSp) {
    Lose(s, sp);
  } else if (q.Kind == CORE_UNWIND_KIND_NONE) {
  } else if (q.Kind == CORE_UNWIND_KIND_REG && q.Reg == sp) {
    SetRule(s, sp, CORE_UNWIND_KIND_REG_OFFSET, sp, -size);
  } else if (q.Kind == CORE_UNWIND_KIND_REG_OFFSET && q.Reg == sp) {
    q.Offset -= size;
  } else {
    Lose(s, sp);
  }
}

void Unwind_ApplyInst(const CORE_INST_INFO* info, const CORE_UNWIND_RESULT* before,
                      CORE_UNWIND_RESULT* after) {
  if (!info || !after) return;
  const U32 f1 = info->Flags, f2 = info->RegFlags;
  const U32 n = TrackedRegs(), sp = Core::GetSPRegIndex(), lr = Core::GetStaticInfo().LRRegIndex;
  const U8* a = info->abRegsRead;
  const U8* b = info->abRegsWritten;
  if (!(f2 & CORE_INST_REGFX_DESCRIBED)) {
    Unwind_CopyRuleSet(after, before);
    return;
  }
  // Unwind_CopyRuleSet overwrites this count, so each branch below sets it again. When no branch
  // matches, the target keeps the rules it came with, which Unwind_ComputeNodeRules has set to
  // unknown.
  after->RulesObtained = n;
  const bool stackForm = (f2 & CORE_INST_REGFX_WRITES_REGS) && (f1 & CORE_INST_FLAG_DECODED) &&
                         (f2 & CORE_INST_REGFX_STACK_FORM);
  const U32 limit = n < after->RuleCount ? n : after->RuleCount;
  if (stackForm && Only(a, sp) && Only(b, sp)) {
    Unwind_CopyRuleSet(after, before);
    after->RulesObtained = n;
    // SP moves by k, so everything measured from it shifts by -k. For an operand of -8, a slot at
    // SP+0 becomes SP+8 and a caller's SP of SP+4 becomes SP+12.
    const I64 k = info->Operand;
    for (U32 r = 0; r < limit; ++r) {
      CORE_UNWIND_RULE_PIECE& p = P(after, r);
      if (r == sp) {
        if (NamesSp(after, r))
          SetRule(after, r, CORE_UNWIND_KIND_REG_OFFSET, sp,
                  (p.Kind == CORE_UNWIND_KIND_REG ? 0 : p.Offset) - k);
        else
          Lose(after, r);
      } else if (p.Kind == CORE_UNWIND_KIND_MEM_SP_OFFSET) {
        p.Offset -= k;
      }
    }
  } else if (stackForm && !Empty(a) && Only(b, sp)) {
    Unwind_CopyRuleSet(after, before);
    after->RulesObtained = n;
    // The highest register is pushed first, so the lowest one ends up nearest to SP.
    for (U32 r = n; r-- > 0;)
      if (Bit(a, r)) Unwind_PushReg(after, r);
  } else if (stackForm && Only(a, sp) && Bit(b, sp)) {
    Unwind_CopyRuleSet(after, before);
    after->RulesObtained = n;
    // The order has no influence on the result: a popped register's new rule ignores its slot
    // offset, and the other slots shift by the same total.
    for (U32 r = n; r-- > 0;)
      if (Bit(b, r)) Unwind_PopReg(after, r);
  } else if (!(f2 & CORE_INST_REGFX_WRITES_REGS) && Empty(b) && Bit(a, sp) && (f2 & CORE_INST_REGFX_STORE)) {
    Unwind_CopyRuleSet(after, before);
    after->RulesObtained = n;
    for (U32 r = 0; r < limit; ++r) {
      if (r == sp || !Bit(a, r)) continue;
      const CORE_UNWIND_RULE_PIECE& p = P(after, r);
      // The register still holds the caller's value, so the stored copy at SP plus the operand
      // becomes the place to find it; SP itself does not move.
      if (p.Kind == CORE_UNWIND_KIND_REG && p.Reg == r)
        SetRule(after, r, CORE_UNWIND_KIND_MEM_SP_OFFSET, 0, info->Operand);
      else if (!NamesSp(after, r) && p.Kind != CORE_UNWIND_KIND_MEM_SP_OFFSET)
        Lose(after, r);
    }
  } else if ((f1 & 0x13) == 0x13) {
    // A call: registers 0 to 3, 12 and LR are taken as clobbered by the callee.
    Unwind_CopyRuleSet(after, before);
    after->RulesObtained = n;
    for (U32 r = 0; r < limit; ++r) {
      const CORE_UNWIND_RULE_PIECE& p = P(after, r);
      // Slots on the stack are taken to survive the call, so a pushed LR stays known while an LR
      // still in its register is lost.
      if (p.Kind == CORE_UNWIND_KIND_MEM_SP_OFFSET || NamesSp(after, r)) continue;
      if (p.Kind == CORE_UNWIND_KIND_REG && r > 3 && r != 12 && r != lr) continue;
      Lose(after, r);
    }
  } else if ((f2 & CORE_INST_REGFX_WRITES_REGS) && !Empty(b)) {
    Unwind_CopyRuleSet(after, before);
    after->RulesObtained = n;
    for (U32 r = 0; r < limit; ++r) {
      if (!Bit(b, r)) continue;
      if (NamesSp(after, r) || IsKind(after, r, CORE_UNWIND_KIND_MEM_SP_OFFSET)) continue;
      Lose(after, r);
    }
  } else if ((f1 & CORE_INST_FLAG_DECODED) &&
             !(f2 & (CORE_INST_REGFX_WRITES_REGS | CORE_INST_REGFX_STACK_FORM | CORE_INST_REGFX_STORE)) &&
             Empty(b)) {
    Unwind_CopyRuleSet(after, before);
    after->RulesObtained = n;
  }
  const U32 pc = Core::GetPCRegIndex();
  // The caller's PC is the return address, which arrives in LR, so its rule has to follow LR's
  // after each change. This runs last and replaces the PC rule, which the shifting in push and pop
  // leaves out.
  if (pc < after->RuleCount && lr < after->RuleCount) after->paRules[pc] = after->paRules[lr];
}

void Unwind_ComputeNodeRules(const CExecPathNode* node, CORE_UNWIND_RESULT* set) {
  if (!node || !set) return;
  for (U32 r = 0; r < set->RuleCount; ++r) Lose(set, r);
  if (node->Parents.isEmpty()) {
    const U32 n = TrackedRegs();
    set->RulesObtained = n;
    const U32 lr = Core::GetStaticInfo().LRRegIndex, pc = Core::GetPCRegIndex();
    // At the function's entry nothing has moved yet: each register still holds the caller's value,
    // SP included.
    for (U32 r = 0; r < n && r < set->RuleCount; ++r) SetRule(set, r, CORE_UNWIND_KIND_REG, r, 0);
    if (pc < set->RuleCount) SetRule(set, pc, CORE_UNWIND_KIND_REG, lr, 0);
    return;
  }
  // Only the first parent counts. Its rules have to be in the cache already; without them
  // Unwind_ApplyInst starts from unknown.
  const CExecPathNode* parent = node->Parents.first();
  if (parent->Inst.Valid) Unwind_ApplyInst(&parent->Inst.Info, Unwind_GetRules(parent->Inst.Address), set);
}

void Unwind_WalkTree(const CExecPathNode* root, U32 ruleCount) {
  // Parents before children, children in order, without recursion: one tree level per instruction.
  std::vector<const CExecPathNode*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    const CExecPathNode* node = stack.back();
    stack.pop_back();
    // The first path to reach an address fixes its rules; the children are still visited, since
    // they may be new.
    if (node->Inst.Valid && !Unwind_HasRules(node->Inst.Address)) {
      CORE_UNWIND_RESULT* set = Unwind_NewRuleSet(ruleCount);
      if (set) {
        Unwind_ComputeNodeRules(node, set);
        Unwind_StoreRules(node->Inst.Address, set);
      }
    }
    for (qsizetype i = node->Children.size() - 1; i >= 0; --i) stack.push_back(node->Children[i]);
  }
}

void Unwind_StoreRules(U64 address, CORE_UNWIND_RESULT* set) {
  if (!set) return;
  CORE_UNWIND_RESULT*& slot = Cache()[address];
  // Storing the same set again must not free it; a new slot is null, which Unwind_FreeRuleSet
  // accepts.
  if (slot != set) Unwind_FreeRuleSet(slot);
  slot = set;
}

bool Unwind_HasRules(U64 address) { return Cache().count(address) != 0; }

// The cache keeps ownership; the pointer holds only until the address is stored anew or the cache
// is cleared.
const CORE_UNWIND_RESULT* Unwind_GetRules(U64 address) {
  const auto it = Cache().find(address);
  return it == Cache().end() ? nullptr : it->second;
}

void Unwind_ClearRuleCache() {
  for (auto& entry : Cache()) Unwind_FreeRuleSet(entry.second);
  Cache().clear();
}

U32 Unwind_GetRuleCacheSize() { return static_cast<U32>(Cache().size()); }

// ---- a frame's rules
// ----------------------------------------------------------------------------------------

void CCallFrame::EvalUnwindRules() {
  CORE_FRAME_REGS* cell = GetCell();
  if (!cell || PCStatus != FRAME_STATUS_VALID) return;
  std::memset(cell->paRules, 0, sizeof(CORE_UNWIND_RULE) * cell->RegCount);
  CORE_UNWIND_RESULT r = {};
  r.RuleCount = RegCount < cell->RegCount ? RegCount : cell->RegCount;
  r.SP = kAllOnes;
  r.PC = kAllOnes;
  // The plug-in gets the frame's own array through this pointer, so r must never be given to
  // Unwind_FreeRuleSet.
  r.paRules = cell->paRules;
  int d = UnwindViaPlugin(cell, &r);
  if (d == 0 && InlineFlag) {
    // An inlined frame has no registers of its own, so each rule says that the caller has the same
    // value. Setting d to 1 afterwards keeps the other sources out.
    for (U32 i = 0; i < r.RuleCount; ++i) {
      std::memset(&cell->paRules[i], 0, sizeof(CORE_UNWIND_RULE));
      cell->paRules[i].Count = 1;
      cell->paRules[i].aPiece[0].Kind = CORE_UNWIND_KIND_REG;
      cell->paRules[i].aPiece[0].Reg = CORE_UNWIND_REG_SAME_VALUE;
    }
    PluginFrame = 0;
    d = 1;
  }
  const int source = Unwind_GetSource();
  if (source == 1 && d != 1) d = UnwindViaCfi(PC, cell, &r);
  // Where the call-frame information says nothing of the PC (a hand-written routine), the instructions from
  // the function's entry say where the caller's registers are: at the entry the return address is the link
  // register's, further in where the prologue put it.
  if (source == 2 || (source == 1 && r.RulesObtained == 0 && ELFW_GetFunctionAt(PC, true) != 0)) {
    if (d != 1) {
      // One walk caches the valid instructions of the whole tree, so a later frame whose PC is
      // among them needs no new tree.
      if (!Unwind_HasRules(PC)) {
        CExecPathTree tree(PC);
        tree.Build();
        Unwind_WalkTree(tree.Root, r.RuleCount);
        if (!Unwind_HasRules(PC)) {
          // No path from the entry reaches the PC: remember that, so the tree is not built again.
          CORE_UNWIND_RESULT* none = Unwind_NewRuleSet(TrackedRegs());
          if (none) {
            none->RulesObtained = TrackedRegs();
            for (U32 i = 0; i < none->RuleCount; ++i) none->paRules[i].Count = 1;
            Unwind_StoreRules(PC, none);
          }
        }
        tree.Release();
      }
      const CORE_UNWIND_RESULT* cached = Unwind_GetRules(PC);
      if (cached) {
        const U32 n = r.RuleCount < cached->RuleCount ? r.RuleCount : cached->RuleCount;
        std::memcpy(cell->paRules, cached->paRules, n * sizeof(CORE_UNWIND_RULE));
      }
      PluginFrame = 0;
      return;
    }
  }
  if (d == 0) PluginFrame = 0;
}

int CCallFrame::UnwindViaPlugin(CORE_FRAME_REGS* cell, CORE_UNWIND_RESULT* result) {
  const auto entry = Core::GetPluginAPI().pfUnwindFrame;
  if (!entry || !Core::IsInitialized()) return 0;
  // A nonzero answer counts as no rules from the plug-in, and the frame's own fields stay as they
  // were.
  if (entry(cell, result) != 0) return 0;
  PluginFrame = 1;
  StackSwitch = result->StackSwitch != 0 ? 1 : 0;
  // The plug-in may correct the SP of the frame itself. The field and the register value kept by
  // Core change together, so the two agree.
  if (result->SP != kAllOnes) {
    SP = result->SP;
    SPStatus = FRAME_STATUS_VALID;
    Core::SetFrameRegValue(Context, Level, Core::GetSPRegIndex(), SP, FRAME_STATUS_VALID);
  }
  if (result->PC != kAllOnes) {
    PC = result->PC;
    PCStatus = FRAME_STATUS_VALID;
    Core::SetFrameRegValue(Context, Level, Core::GetPCRegIndex(), PC, FRAME_STATUS_VALID);
  }
  AdjustReturnAddr = result->AdjustReturnAddr != 0 ? 1 : 0;
  return 1;
}

int CCallFrame::UnwindViaCfi(U64 pc, CORE_FRAME_REGS* cell, CORE_UNWIND_RESULT* result) {
  QMutexLocker lock(&ELFW_Lock);
  ELF_FILE* file = ELFW_FileLoaded ? ELFW_GetCurrentFile() : nullptr;
  if (!file || ELF_IsOpening() || ELF_IsClosing()) {
    // A count of zero is what lets EvalUnwindRules go on to instruction analysis for a PC inside a
    // known function.
    result->RulesObtained = 0;
    return 0;
  }
  const bool relocated = ELF_GetRelocRangeCount() != 0;
  // The lookup takes unrelocated addresses, so the PC is translated back first and the locations
  // found are relocated forward afterwards.
  const U64 address = relocated ? ELF_UnrelocateAddr(pc, 0) : pc;
  std::vector<ELF_SYM_LOC> rules(result->RuleCount);
  const U32 n =
      result->RuleCount ? ELF_GetFrameRegisterLocs(file, address, result->RuleCount, rules.data()) : 0;
  for (U32 i = 0; i < n && i < cell->RegCount; ++i)
    cell->paRules[i] = CallFrame_LocToRule(relocated ? ELF_RelocateSymLoc(rules[i]) : rules[i]);
  result->RulesObtained = n;
  if (n == 0) return 0;
  PluginFrame = 0;
  return 1;
}
