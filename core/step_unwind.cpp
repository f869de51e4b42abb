// One frame unwound on the probe thread, for the steps: the call stack service unwinds for the windows on the
// GUI thread, through the data manager's reads, and may not have done so (its window closed) or not yet for
// this halt when a step needs the frame's return.
#include "core/step_unwind.h"

#include <QMutexLocker>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_store.h"
#include "core/unwind_rules.h"
#include "debuginfo/cfa.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "target/device.h"

namespace Core {

namespace {

constexpr U64 kAllOnes = ~0ull;
// A caller that is itself an exception's frame is unwound again; a handler interrupted by another is as
// deep as this goes.
constexpr int kMaxPluginFrames = 4;

U32 RegCount() { return GetStaticInfo().MaxUnwindRegIndex + 1; }

U32 WordSize() {
  const U32 n = GetStaticInfo().RegSize;
  return n && n <= 8 ? n : 4;
}

// The registers of one frame: the innermost one reads what it was not given from the core.
struct FRAME {
  std::vector<U64> values;
  std::vector<U8> known;
  bool live = false;

  FRAME() : values(RegCount(), 0), known(RegCount(), 0) {}
  void Set(U32 reg, U64 value) {
    if (reg >= values.size()) return;
    values[reg] = value;
    known[reg] = 1;
  }
  bool Get(U32 reg, U64* value) {
    if (reg < values.size() && known[reg]) {
      *value = values[reg];
      return true;
    }
    if (!live) return false;
    const U32 probe = GetProbeRegIndex(reg);
    U64 v = 0;
    if (probe == ~0u || CDevice::GetInstance()->ReadReg(probe, &v) != 0) return false;
    Set(reg, v);
    *value = v;
    return true;
  }
};

bool ReadWord(U64 address, U64* value) {
  U8 bytes[8] = {};
  const U32 n = WordSize();
  if (CorePluginHost_ReadMem(address, n, bytes) != 0) return false;
  U64 v = 0;
  for (U32 i = n; i-- > 0;) v = v << 8 | bytes[i];
  *value = v;
  return true;
}

// The caller's value of register column by a rule of this frame.
bool EvalRule(const ELF_SYM_LOC& rule, U32 column, FRAME& f, U64 cfa, U64* out) {
  if (rule.count == 0) return false;
  const ELF_SYM_LOC_PIECE& p = rule.pieces[0];
  U64 base = 0;
  switch (p.kind) {
    case ELF_LOC_REG:
      if (p.reg == ELF_REG_UNDEFINED) return false;
      return f.Get(p.reg == ELF_REG_SAME_VALUE ? column : p.reg, out);
    case ELF_LOC_REG_OFFSET:
      if (!f.Get(p.reg, &base)) return false;
      *out = base + static_cast<U64>(p.offset);
      return true;
    case ELF_LOC_CFA_OFFSET:
      if (cfa == kAllOnes) return false;
      *out = cfa + static_cast<U64>(p.offset);
      return true;
    case ELF_LOC_MEM_SP_OFFSET:
      return f.Get(GetSPRegIndex(), &base) && ReadWord(base + static_cast<U64>(p.offset), out);
    case ELF_LOC_MEM_CFA_OFFSET:
      return cfa != kAllOnes && ReadWord(cfa + static_cast<U64>(p.offset), out);
    case ELF_LOC_ADDR:
      return ReadWord(p.address, out);
    default:
      return false;
  }
}

ELFW_ADDR_RANGE FunctionRange(U64 pc) {
  QMutexLocker lock(&ELFW_Lock);
  const ELF_SYM_HANDLE f = ELFW_GetFunctionAt(pc, true);
  if (!f) return {kAllOnes, kAllOnes};
  const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
  return {r.first, r.second > kAllOnes - r.first ? kAllOnes : r.first + r.second};
}

// The plug-in's rules for a frame it unwinds itself (an exception's or a trap's), 1 when it does not.
int PluginRules(FRAME& f, std::vector<ELF_SYM_LOC>* rules, U64* spReplacement) {
  const auto entry = GetPluginAPI().pfUnwindFrame;
  U64 pc = 0, sp = 0;
  if (!entry || !IsInitialized() || !f.Get(GetPCRegIndex(), &pc) || !f.Get(GetSPRegIndex(), &sp)) return 1;
  const U32 n = RegCount();
  std::vector<U8> values(static_cast<size_t>(n) * 8, 0);
  std::vector<U8> status(n, 1);
  std::vector<CORE_UNWIND_RULE> cellRules(n);
  for (U32 r = 0; r < n; ++r) {
    if (!f.known[r]) continue;
    std::memcpy(values.data() + static_cast<size_t>(r) * 8, &f.values[r], 8);
    status[r] = 0;
  }
  const ELFW_ADDR_RANGE range = FunctionRange(pc);
  CORE_FRAME_REGS cell = {};
  cell.Level = 0;
  cell.FuncStart = range.first;
  cell.FuncEnd = range.second;
  cell.RegCount = n;
  cell.ValueWidth = 8;
  cell.pValues = values.data();
  cell.pStatus = status.data();
  cell.paRules = cellRules.data();
  CORE_UNWIND_RESULT result = {};
  result.RuleCount = n;
  result.SP = kAllOnes;
  result.PC = kAllOnes;
  result.paRules = cellRules.data();
  if (entry(&cell, &result) != 0) return 1;
  rules->resize(n);
  for (U32 r = 0; r < n; ++r) std::memcpy(&(*rules)[r], &cellRules[r], sizeof(ELF_SYM_LOC));
  *spReplacement = result.SP;
  return 0;
}

bool CfiRules(U64 pc, std::vector<ELF_SYM_LOC>* rules) {
  QMutexLocker lock(&ELFW_Lock);
  ELF_FILE* file = ELFW_FileLoaded ? ELFW_GetCurrentFile() : nullptr;
  if (!file || ELF_IsOpening() || ELF_IsClosing()) return false;
  const bool relocated = ELF_GetRelocRangeCount() != 0;
  rules->assign(RegCount(), ELF_SYM_LOC{});
  const U32 n =
      ELF_GetFrameRegisterLocs(file, relocated ? ELF_UnrelocateAddr(pc, 0) : pc, RegCount(), rules->data());
  if (n == 0) return false;
  if (relocated)
    for (ELF_SYM_LOC& r : *rules) r = ELF_RelocateSymLoc(r);
  return true;
}

// Prologue analysis: the effect of each instruction from the function's entry to the PC, read in address
// order as a prologue runs. At the entry nothing has run yet: the return address is the link register.
bool PrologueRules(U64 pc, std::vector<ELF_SYM_LOC>* rules) {
  const ELFW_ADDR_RANGE range = FunctionRange(pc);
  if (range.first == kAllOnes || pc < range.first || pc >= range.second) return false;
  const U32 n = RegCount();
  CORE_UNWIND_RESULT* set = Unwind_NewRuleSet(n);
  CORE_UNWIND_RESULT* next = Unwind_NewRuleSet(n);
  if (!set || !next) {
    Unwind_FreeRuleSet(set);
    Unwind_FreeRuleSet(next);
    return false;
  }
  const U32 lr = GetStaticInfo().LRRegIndex;
  set->RulesObtained = GetStaticInfo().MaxUnwindRegIndex;
  for (U32 r = 0; r < n; ++r) {
    set->paRules[r].Count = 1;
    set->paRules[r].aPiece[0].Kind = CORE_UNWIND_KIND_REG;
    set->paRules[r].aPiece[0].Reg = r == GetPCRegIndex() ? lr : r;
  }
  bool ok = true;
  const INST_STORE_OPS* store = GetInstStore();
  for (U64 a = range.first; a < pc;) {
    CORE_INST_INFO info;
    std::memset(&info, 0, sizeof info);
    bool known = store && store->Lookup && store->Lookup(&info, a) >= 0 && info.Size != 0;
    if (!known) known = GetInstInfo(GetImageModeAt(a), a, &info) >= 0 && info.Size != 0;
    if (!known) {
      ok = false;
      break;
    }
    Unwind_ApplyInst(&info, set, next);
    std::swap(set, next);
    a += info.Size;
  }
  if (ok) {
    rules->resize(n);
    for (U32 r = 0; r < n; ++r) std::memcpy(&(*rules)[r], &set->paRules[r], sizeof(ELF_SYM_LOC));
  }
  Unwind_FreeRuleSet(set);
  Unwind_FreeRuleSet(next);
  return ok;
}

bool InProgram(U64 address) { return address != kAllOnes && MapImageAddr(address, 1) != nullptr; }

}  // namespace

I32 UnwindInnermostFrame(U64* returnAddr, U64* callerSp, U8* interrupted) {
  if (!returnAddr || !callerSp || !interrupted || !IsInitialized()) return -1;
  *interrupted = 0;
  const U32 pcReg = GetPCRegIndex(), spReg = GetSPRegIndex();
  FRAME frame;
  frame.live = true;
  U64 pc = 0, sp = 0;
  if (!frame.Get(pcReg, &pc) || !frame.Get(spReg, &sp)) return -1;
  const U64 entryFunctionStart = [] {
    QMutexLocker lock(&ELFW_Lock);
    ELF_FILE* file = ELFW_GetCurrentFile();
    const U64 entry = file ? ELF_GetEntryPoint(file) & ~1ull : kAllOnes;
    return entry == kAllOnes ? kAllOnes : FunctionRange(entry).first;
  }();
  const bool programEntry = entryFunctionStart != kAllOnes && FunctionRange(pc).first == entryFunctionStart;
  for (int depth = 0; depth < kMaxPluginFrames; ++depth) {
    std::vector<ELF_SYM_LOC> rules;
    U64 spReplacement = kAllOnes;
    const bool plugin = PluginRules(frame, &rules, &spReplacement) == 0;
    // Above the innermost frame only an exception's frame is unwound here: its PC lies outside the program.
    if (!plugin && depth > 0) return 1;
    if (!plugin && !CfiRules(pc, &rules) && !PrologueRules(pc, &rules)) return programEntry ? 1 : -1;
    if (spReplacement != kAllOnes) frame.Set(spReg, spReplacement);
    U64 cfa = kAllOnes, ra = kAllOnes;
    if (!EvalRule(rules[spReg], spReg, frame, kAllOnes, &cfa) ||
        !EvalRule(rules[pcReg], pcReg, frame, cfa, &ra))
      return programEntry ? 1 : -1;
    if (InProgram(ra)) {
      *returnAddr = ra;
      *callerSp = cfa;
      *interrupted = plugin ? 1 : 0;
      return 0;
    }
    // Out of the program: an exception's return, which the plug-in unwinds as a frame of its own, or nothing.
    FRAME caller;
    caller.Set(pcReg, ra);
    caller.Set(spReg, cfa);
    frame = caller;
    pc = ra;
  }
  return -1;
}

}  // namespace Core
