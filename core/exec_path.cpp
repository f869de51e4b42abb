#include "core/exec_path.h"

#include <QHash>
#include <cstring>
#include <utility>
#include <vector>

#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/log.h"

namespace {

constexpr U16 kTagInlinedSubroutine = 29;

constexpr U64 kAllOnes = ~0ull;

bool LogToFileActive() { return Log_IsOutputActive(MSG_FLAG_LOGFILE); }

QString Hex(U64 v) { return QString::number(v, 16); }

// A branch with a target: the plug-ins mark a direct branch's target as known (0x80) and jumps of trace
// analysis with 0x8; only a known, direct target is followed.
bool HasTarget(U32 f1) { return f1 & (CORE_INST_FLAG_JUMP | CORE_INST_FLAG_ADDR_KNOWN); }

}  // namespace

EXEC_PATH_INST CExecPathTree::GetInst(U64 address) {
  EXEC_PATH_INST inst = {};
  inst.Address = address;
  const INST_STORE_OPS* store = Core::GetInstStore();
  if (Core::IsInitialized() && store && store->Lookup(&inst.Info, address) >= 0 && inst.Info.Size != 0) {
    inst.Valid = 1;
    return inst;
  }
  std::memset(&inst.Info, 0, sizeof inst.Info);
  inst.Valid = Core::GetInstInfo(Core::GetImageModeAt(address), address, &inst.Info) >= 0 ? 1 : 0;
  return inst;
}

void CExecPathTree::GetSuccessors(const EXEC_PATH_INST& inst, QList<U64>* successors, U64* conditional) {
  successors->clear();
  *conditional = kAllOnes;
  const CORE_INST_INFO& info = inst.Info;
  const U32 f1 = info.Flags;
  const U32 f2 = info.RegFlags;
  if (inst.Valid != 1 || !(f1 & CORE_INST_FLAG_DECODED)) return;
  const U64 next = inst.Address + info.Size;
  const bool branch = f1 & CORE_INST_FLAG_BRANCH;
  if (branch && (f1 & CORE_INST_FLAG_RETURN)) {
    // a return leaves the function
  } else if ((f1 & (CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_CALL)) ==
                 (CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_CALL) ||
             !branch || !HasTarget(f1)) {
    successors->append(next);
  } else if ((f2 & CORE_INST_REGFX_TABLE_BRANCH) && info.AccessAddr != kAllOnes) {
    const I64 position = Core::FindMappingSymbol(info.AccessAddr);
    U64 start = 0, end = 0;
    U8 isData = 0;
    if (position >= 0 && Core::GetMappingSymbolInfo(position, nullptr, nullptr, &start, &end, &isData) == 0 &&
        isData) {
      const bool half = f2 & CORE_INST_REGFX_TABLE_HALF;
      const U32 size = half ? 2 : 1;
      const bool big = Core::GetConfig().DataEndian == 1;
      // A table larger than any table branch can index is a mapping mistake; do not read past it.
      const U64 limit = half ? 0x20000 : 0x100;
      for (U64 a = start; a + size <= end && a - start < limit; a += size) {
        const U8* bytes = Core::MapImageAddr(a, size);
        if (!bytes) continue;
        const U32 e = half ? (big ? (bytes[0] << 8 | bytes[1]) : (bytes[1] << 8 | bytes[0])) : bytes[0];
        if (e != 0) successors->append(start + 2ull * e);
      }
    }
  } else if ((f1 & CORE_INST_FLAG_ADDR_KNOWN) && !(f1 & CORE_INST_FLAG_INDIRECT)) {
    successors->append(info.AccessAddr);
  }
  if (f1 & CORE_INST_FLAG_CONDITIONAL) *conditional = next;
}

void CExecPathTree::Build() {
  Release();
  // The paths start at the entry of the function the code runs in: the code of an inlined call is part of
  // it, and what the instructions before the call did to the stack stays in force there.
  const ELF_SYM_HANDLE f = ELFW_GetFunctionAt(Address, true);
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(f);
  const U64 start = range.first, size = range.second;
  if (LogToFileActive()) {
    const U64 end = start + size < start ? kAllOnes - 1 : start + size - 1;
    Log_InfoToFile(
        QStringLiteral("Execution Path Tree: Creating tree for function incorporating address 0x") +
        Hex(Address) + QStringLiteral(" (start @ 0x") + Hex(start) + QStringLiteral(", end @ 0x") + Hex(end) +
        QStringLiteral(", name='") + ELFW_GetSymbolName(f) + QStringLiteral("')"));
  }
  Root = new CExecPathNode(GetInst(start));
  m_nodes.append(Root);
  QHash<U64, CExecPathNode*> map;
  std::vector<CExecPathNode*> work{Root};
  // An address in inlined code that no path from the entry reaches (code behind a return from an exception
  // that the function resumes by hand) is reached by bridging the gap: the code after an instruction no path
  // leaves continues its stack. (A tree made from the inlined code's own start would take that start for a
  // function entry, its stack pointer for the caller's.) Elsewhere such an address keeps no rules.
  const ELF_SYM_HANDLE inner = ELFW_GetFunctionAt(Address, false);
  const bool bridge = inner != 0 && inner != f && ELFW_GetSymbolTag(inner) == kTagInlinedSubroutine;
  const auto addNode = [&](U64 address, CExecPathNode* parent) {
    auto* m = new CExecPathNode(GetInst(address));
    m_nodes.append(m);
    map.insert(address, m);
    work.push_back(m);
    if (parent) {
      parent->Children.append(m);
      m->Parents.append(parent);
    }
  };
  QList<U64> successors;
  for (size_t head = 0, bridges = 0;; ++head) {
    if (head == work.size()) {
      if (!bridge || Address == start || map.contains(Address) || Address - start >= size || ++bridges > 64)
        break;
      CExecPathNode* before = nullptr;
      U64 next = kAllOnes;
      for (CExecPathNode* n : m_nodes) {
        const U64 end = n->Inst.Address + n->Inst.Info.Size;
        if (n->Inst.Valid != 1 || n->Inst.Info.Size == 0 || end > Address || map.contains(end) ||
            end == start)
          continue;
        if (!before || n->Inst.Address > before->Inst.Address) {
          before = n;
          next = end;
        }
      }
      if (!before) break;
      addNode(next, before);
    }
    CExecPathNode* n = work[head];
    U64 c = kAllOnes;
    GetSuccessors(n->Inst, &successors, &c);
    if (c != kAllOnes && !map.contains(c)) {
      // The fall-through of a conditional instruction is its sibling: its path skips the instruction.
      addNode(c, n->Parents.isEmpty() ? nullptr : n->Parents.first());
    }
    for (U64 x : successors) {
      if (x < start || x - start >= size || map.contains(x)) continue;
      addNode(x, n);
    }
  }
  Print(QStringLiteral("Execution Path Tree: "), QString(), Root, true);
}

QString CExecPathTree::KindText(const EXEC_PATH_INST& inst) {
  const U32 f1 = inst.Info.Flags, f2 = inst.Info.RegFlags;
  if (inst.Valid != 1 || !(f1 & CORE_INST_FLAG_DECODED)) return QString();
  QString text;
  if ((f1 & CORE_INST_FLAG_BRANCH) && (f1 & CORE_INST_FLAG_RETURN))
    text = QStringLiteral("Function return");
  else if ((f1 & 0x12) == 0x12)
    text = QStringLiteral("Function call");
  else if (!(f1 & CORE_INST_FLAG_BRANCH))
    text = QStringLiteral("Normal code");
  else if (HasTarget(f1) && (f2 & CORE_INST_REGFX_TABLE_BRANCH))
    text = QStringLiteral("Table branch");
  else if (HasTarget(f1))
    text = QStringLiteral("Branch");
  else
    text = QStringLiteral("Normal code");
  return (f1 & CORE_INST_FLAG_CONDITIONAL) ? QStringLiteral("Conditional ") + text : text;
}

void CExecPathTree::Print(const QString& prefix, const QString& indent, const CExecPathNode* node,
                          bool last) const {
  if (!node || !LogToFileActive()) return;
  // Depth first with an explicit stack: a long straight-line function makes a deep tree.
  std::vector<std::pair<const CExecPathNode*, std::pair<QString, bool>>> stack{{node, {indent, last}}};
  while (!stack.empty()) {
    auto [n, state] = stack.back();
    stack.pop_back();
    const QString& ind = state.first;
    Log_InfoToFile(prefix + ind + QStringLiteral("+-0x") + Hex(n->Inst.Address) + QStringLiteral(": ") +
                   KindText(n->Inst));
    const QString childIndent = ind + (state.second ? QStringLiteral("  ") : QStringLiteral("| "));
    for (qsizetype i = n->Children.size() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], {childIndent, i == n->Children.size() - 1}});
  }
}

void CExecPathTree::Release() {
  qDeleteAll(m_nodes);
  m_nodes.clear();
  Root = nullptr;
}

CExecPathTree::~CExecPathTree() {
  Address = kAllOnes;
  Release();
}
