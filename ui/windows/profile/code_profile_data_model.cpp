// The model's life, its item-model face, the node index and the statistics of the tree.
#include "ui/windows/profile/code_profile_data_model.h"

#include <QDebug>
#include <QtGlobal>
#include <algorithm>

#include "commands/command_execution.h"
#include "core/code_profile.h"
#include "core/core.h"
#include "core/inst_walk.h"
#include "debuginfo/line_table.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

CCodeProfileDataModel* g_firstModel = nullptr;

bool CountersEmpty() { return CodeProfile_GetTotalCount() == 0; }

U64 FetchCount(U64 a) { return CodeProfile_GetFetchCount(a); }

bool IsConditional(U64 a) {
  CORE_INST_INFO info = {};
  // The analysed instructions first: a decode formats the whole instruction text.
  const INST_STORE_OPS* store = Core::IsInitialized() ? Core::GetInstStore() : nullptr;
  if (!(store && store->Lookup && store->Lookup(&info, a) >= 0 && info.Size != 0) &&
      Core::GetInstInfo(Core::GetImageModeAt(a), a, &info) < 0)
    return false;
  return (info.Flags & CORE_INST_FLAG_CONDITIONAL) != 0;
}

// A Qt warning, not the program's log.
void WarnDataFetches(CCodeProfileNode& node) {
  qWarning().noquote() << QStringLiteral("Detected fetches from incorrectly determined data address: ") +
                              node.GetDisplayName();
}

float Percent(U64 part, U64 whole) { return static_cast<float>(part) * 100.0f / static_cast<float>(whole); }

}  // namespace

CCodeProfileDataModel::CCodeProfileDataModel(QObject* view) : CTableModel(view) {
  setObjectName(QStringLiteral("CodeProfileDataModel"));
  if (g_firstModel) return;
  g_firstModel = this;
  // The counter store outlives every model; its tables are made once per process.
  if (!CodeProfileFetchCounts) {
    const U32 addrSize = Core::GetStaticInfo().AddrSize;
    CodeProfile_CreateTables(addrSize ? addrSize : 4);
  }
}

CCodeProfileDataModel::~CCodeProfileDataModel() {
  // The hooks ask the first model; once it is gone they must find none rather than a dangling one.
  if (g_firstModel == this) g_firstModel = nullptr;
}

CCodeProfileDataModel* CCodeProfileDataModel::GetFirstModel() { return g_firstModel; }

int CCodeProfileDataModel::RunFilterCommand(int commandId, const QString& text) {
  // Through the command table, so that the change is echoed and recorded like a typed command.
  CmdTable_SetActionArgVariants(commandId, text);
  return CmdTable_TriggerCommand(commandId) == 0 ? 0 : -1;
}

// ---- item model -----------------------------------------------------------------------------------

CCodeProfileNode& CCodeProfileDataModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid()) return const_cast<CCodeProfileNode&>(m_root);
  return *static_cast<CCodeProfileNode*>(index.internalPointer());
}

QModelIndex CCodeProfileDataModel::index(int row, int column, const QModelIndex& parent) const {
  // Children hang under column 0 only, as item views expect.
  if (parent.isValid() && parent.column() != 0) return QModelIndex();
  CCodeProfileNode& p = NodeOf(parent);
  if (parent.isValid() && !p.IsValid()) return QModelIndex();
  if (row < 0 || row >= p.ChildCount()) return QModelIndex();
  return createIndex(row, column, &p.Child(row));
}

QModelIndex CCodeProfileDataModel::IndexOfNode(CCodeProfileNode& node) const {
  if (&node == &m_root || !node.Parent) return QModelIndex();
  return createIndex(node.Row, 0, &node);
}

QModelIndex CCodeProfileDataModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return QModelIndex();
  CCodeProfileNode* p = NodeOf(index).Parent;
  if (!p || p == &m_root) return QModelIndex();
  return createIndex(p->Row, 0, p);
}

int CCodeProfileDataModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return NodeOf(parent).ChildCount();
}

int CCodeProfileDataModel::columnCount(const QModelIndex&) const { return 6; }

void CCodeProfileDataModel::ClearTree() {
  ++m_treeGeneration;
  m_statsCurrent = false;
  m_nodeIndex.clear();
  m_nodeIndexStale = false;
  m_root = CCodeProfileNode();
  m_root.Kind = CPN_ROOT;
  m_loadReference = m_instReference = m_srcReference = 0;
}

void CCodeProfileDataModel::Clear() {
  if (m_applyingFilters) return;
  CTableModel::BeginResetModel();
  ClearTree();
  CTableModel::EndResetModel();
}

void CCodeProfileDataModel::ClearRequestStates() {
  m_root.ClearNameCache();
  CTableModel::ClearRequestStates();
}

// ---- node index and hooks -------------------------------------------------------------------------

void CCodeProfileDataModel::IndexSubtree(CCodeProfileNode& node) {
  for (int i = 0; i < node.ChildCount(); ++i) {
    CCodeProfileNode& c = node.Child(i);
    m_nodeIndex.insert(c.GetId(), &c);
    IndexSubtree(c);
  }
}

void CCodeProfileDataModel::RebuildNodeIndex() {
  m_nodeIndex.clear();
  // Node ids are looked up in the first model only (FindNode): the dialogs' own models, an export's
  // complete tree among them, skip an index of every node that nothing would read.
  if (this != g_firstModel) {
    m_nodeIndexStale = true;
    return;
  }
  m_nodeIndex.insert(m_root.GetId(), &m_root);
  IndexSubtree(m_root);
  m_nodeIndexStale = false;
}

CCodeProfileNode& CCodeProfileDataModel::FindNode(U32 id) {
  if (!g_firstModel) return CCodeProfileNode::Placeholder();
  if (g_firstModel->m_nodeIndexStale) g_firstModel->RebuildNodeIndex();
  CCodeProfileNode* node = g_firstModel->m_nodeIndex.value(id, nullptr);
  return node ? *node : CCodeProfileNode::Placeholder();
}

U8 CCodeProfileDataModel::IsInstExcluded(U64 address, int setNo) {
  if (!g_firstModel || address == kAllOnes) return 0;
  U32 length = Core::IsInitialized() ? Core::GetDecodedInstSize(address) : 0;
  if (length == 0) {
    CORE_INST_INFO info = {};
    if (Core::GetInstInfo(Core::GetImageModeAt(address), address, &info) >= 0) length = info.Size;
  }
  CCodeProfileNode probe;
  probe.Kind = CPN_INST;
  probe.Start = address;
  probe.Size = length;
  // A node [A, A + L) has the id of rule 3; with no length (or an overflowing end) the end is A itself.
  const U64 end = length == 0 || length > kAllOnes - address ? address : address + length;
  const U32 id = static_cast<U32>(address) * 31u + static_cast<U32>(end) + 22103u;
  CCodeProfileNode& node = FindNode(id);
  return g_firstModel->GetFilterSet(setNo).ExcludedIds.contains(node.GetId()) ? 1 : 0;
}

U8 CCodeProfileDataModel::IsInstExcludedFromLoad(U64 address) { return IsInstExcluded(address, 1); }

U8 CCodeProfileDataModel::IsInstExcludedFromCoverage(U64 address) { return IsInstExcluded(address, 2); }

bool CCodeProfileDataModel::IsExcluded(CCodeProfileNode& node, int setNo) {
  return node.IsInSet(GetFilterSet(setNo));
}

bool CCodeProfileDataModel::ExcludedFromLoad(CCodeProfileNode& node, int record) {
  return record == 1 && !m_loadSet.ExcludedIds.isEmpty() && node.IsInSet(m_loadSet);
}

bool CCodeProfileDataModel::ExcludedFromCoverage(CCodeProfileNode& node, int record) {
  return record == 1 && !m_coverageSet.ExcludedIds.isEmpty() && node.IsInSet(m_coverageSet);
}

QList<ELFW_ADDR_RANGE> CCodeProfileDataModel::GetSourceWindowRanges() const {
  QList<ELFW_ADDR_RANGE> out;
  for (auto it = m_windowRanges.constBegin(); it != m_windowRanges.constEnd(); ++it) out += it.value();
  return out;
}

void CCodeProfileDataModel::SetSourceWindowRanges(QObject* window, const QList<ELFW_ADDR_RANGE>& ranges) {
  m_windowRanges.insert(window, ranges);
  UpdateStatsRanges();
}

// ---- counts ---------------------------------------------------------------------------------------

void CCodeProfileDataModel::ComputeCounts(CCodeProfileNode& node, int record, U64 depth) {
  if (depth > kCodeProfileMaxDepth) return;
  if (node.HasBuiltChildren())
    for (int i = 0; i < node.ChildCount(); ++i) ComputeCounts(node.Child(i), record, depth + U64(i) + 1);
  ComputeNodeCounts(node, record);
}

void CCodeProfileDataModel::ComputeNodeCounts(CCodeProfileNode& node, int record) {
  CODE_PROFILE_STATS& s = node.Stats[record];
  s.InstCount = 0;
  s.LineCount = 0;
  if (ExcludedFromCoverage(node, record)) return;
  if (node.HasBuiltChildren()) {
    for (int i = 0; i < node.ChildCount(); ++i) {
      s.InstCount += node.Child(i).Stats[record].InstCount;
      s.LineCount += node.Child(i).Stats[record].LineCount;
    }
    if (node.Kind == CPN_SRC_LINE) s.LineCount = 1;
    return;
  }
  const U64 end = CodeProfile_RangeEnd(node.Start, node.Size);
  switch (node.Kind) {
    case CPN_SRC_LINE:
    case CPN_NO_LINE:
      s.InstCount = node.AddrRanges.isEmpty()
                        ? 0
                        : static_cast<U32>(qMax<I64>(0, Core::CountRangesInsts(node.AddrRanges)));
      s.LineCount = node.Kind == CPN_SRC_LINE ? 1 : 0;
      break;
    case CPN_INST:
      s.InstCount = 1;
      break;
    case CPN_UNACCOUNTED:
    case CPN_PLACEHOLDER:
      break;
    case CPN_NO_FUNCTION:
      // Its code is its address ranges; start and size are 0.
      s.InstCount = static_cast<U32>(qMax<I64>(0, Core::CountRangesInsts(node.AddrRanges)));
      s.LineCount = node.AddrRanges.isEmpty() ? 0 : ELFW_GetLineCountOfRanges(node.AddrRanges);
      break;
    default:
      s.InstCount = static_cast<U32>(qMax<I64>(0, Core::CountFunctionInsts(node.Start, end)));
      s.LineCount = node.Size == 0 ? 0 : ELFW_GetLineCount(ELFW_ADDR_RANGE(node.Start, node.Size));
      break;
  }
}

// ---- sums and coverage ----------------------------------------------------------------------------

void CCodeProfileDataModel::SumChildStats(CCodeProfileNode& node, int record) {
  CODE_PROFILE_STATS& s = node.Stats[record];
  const bool noLoad = ExcludedFromLoad(node, record);
  const bool noCoverage = ExcludedFromCoverage(node, record);
  for (int i = 0; i < node.ChildCount(); ++i) {
    const CODE_PROFILE_STATS& c = node.Child(i).Stats[record];
    if (!noLoad) {
      s.FetchCount += c.FetchCount;
      s.ExecCount += c.ExecCount;
    }
    if (!noCoverage) {
      s.CoveredInstCount += c.CoveredInstCount;
      s.PartialInstCount += c.PartialInstCount;
      s.CoveredLineCount += c.CoveredLineCount;
      s.PartialLineCount += c.PartialLineCount;
    }
  }
}

void CCodeProfileDataModel::ComputeRangeStats(CCodeProfileNode& node, int record) {
  if (PassCountersEmpty()) return;
  CODE_PROFILE_STATS& s = node.Stats[record];
  // [NoFunction] has its code in its address ranges, a function in [start, end).
  QList<ELFW_ADDR_RANGE> ranges = node.AddrRanges;
  if (node.Kind == CPN_FUNCTION) ranges = {ELFW_ADDR_RANGE(node.Start, node.Size)};
  for (const ELFW_ADDR_RANGE& r : ranges) {
    const U64 start = r.first, end = CodeProfile_RangeEnd(r.first, r.second);
    if (!ExcludedFromLoad(node, record)) {
      s.FetchCount += CodeProfile_AnalyzeRange(start, end);
      s.ExecCount += CodeProfile_GetRangeExecCount(start, end);
    }
    if (!ExcludedFromCoverage(node, record)) {
      s.CoveredInstCount += CodeProfile_CountCoveredInsts(start, end);
      s.PartialInstCount += CodeProfile_CountPartialInsts(start, end);
      s.CoveredLineCount += CodeProfile_CountCoveredLines(start, end);
      s.PartialLineCount += CodeProfile_CountPartialLines(start, end);
    }
  }
}

void CCodeProfileDataModel::ComputeLineStats(CCodeProfileNode& node, int record) {
  SumChildStats(node, record);
  if (ExcludedFromCoverage(node, record)) return;
  CODE_PROFILE_STATS& s = node.Stats[record];
  s.CoveredLineCount = 0;
  s.PartialLineCount = 0;
  if (s.LineCount == 0) return;
  bool fetched = false, uncovered = false;
  for (int i = 0; i < node.ChildCount(); ++i) {
    CCodeProfileNode& c = node.Child(i);
    if (ExcludedFromCoverage(c, record)) continue;
    if (c.Stats[0].FetchCount != 0) fetched = true;
    if (c.Stats[0].CoveredInstCount == 0) uncovered = true;
    if (fetched && uncovered) {
      s.PartialLineCount = 1;
      return;
    }
  }
  if (fetched) s.CoveredLineCount = 1;
}

void CCodeProfileDataModel::ComputeInstStats(CCodeProfileNode& node, int record) {
  if (PassCountersEmpty()) return;
  CODE_PROFILE_STATS& s = node.Stats[record];
  const U64 a = node.Start;
  // Each count once: an instruction node is one of millions in a fully built tree.
  const U64 f = FetchCount(a), n = CodeProfile_GetAltExecCount(a);
  if (!ExcludedFromLoad(node, record)) {
    s.FetchCount = f;
    s.ExecCount = n > f ? 0 : f - n;
  }
  if (!ExcludedFromCoverage(node, record)) {
    // The counter store's rules (CodeProfile_IsInstCovered), with one look at the instruction.
    const bool oneWay = f != 0 && (n == 0 || n >= f);
    const bool conditional = oneWay && IsConditional(a);
    s.CoveredInstCount = (n > 0 && n < f) || (f > 0 && n == 0 && !conditional) ? 1 : 0;
    s.PartialInstCount = conditional ? 1 : 0;
  }
}

void CCodeProfileDataModel::ComputeUnaccountedStats(CCodeProfileNode& node, int record) {
  U64 sum = 0;
  for (int i = 0; i < m_root.ChildCount(); ++i)
    if (m_root.Child(i).Kind != CPN_UNACCOUNTED) sum += m_root.Child(i).Stats[0].FetchCount;
  const U64 total = CodeProfile_GetTotalCount();
  node.Stats[record].FetchCount = sum < total && !ExcludedFromLoad(node, record) ? total - sum : 0;
}

void CCodeProfileDataModel::ComputeOwnStats(CCodeProfileNode& node, int record) {
  CODE_PROFILE_STATS& s = node.Stats[record];
  const U32 insts = s.InstCount, lines = s.LineCount;
  s = CODE_PROFILE_STATS();
  s.InstCount = insts;
  s.LineCount = lines;
  switch (node.Kind) {
    case CPN_FUNCTION:
    case CPN_NO_FUNCTION:
      if (node.HasBuiltChildren())
        SumChildStats(node, record);
      else
        ComputeRangeStats(node, record);
      CheckInstStats(node, record);
      CheckLineStats(node, record);
      break;
    case CPN_SRC_FILE:
    case CPN_NO_SOURCE:
    case CPN_ROOT:
      SumChildStats(node, record);
      break;
    case CPN_SRC_LINE:
    case CPN_NO_LINE:
      ComputeLineStats(node, record);
      break;
    case CPN_INST:
      ComputeInstStats(node, record);
      break;
    case CPN_UNACCOUNTED:
      ComputeUnaccountedStats(node, record);
      break;
    default:
      break;
  }
  if (PassCountersEmpty()) return;
  if (s.InstCount != 0) {
    s.InstCoverage = Percent(s.CoveredInstCount, s.InstCount);
    s.PartialInstCoverage = Percent(s.PartialInstCount, s.InstCount);
  }
  if (s.LineCount != 0) {
    s.SrcCoverage = Percent(s.CoveredLineCount, s.LineCount);
    s.PartialSrcCoverage = Percent(s.PartialLineCount, s.LineCount);
  }
}

void CCodeProfileDataModel::CheckInstStats(CCodeProfileNode& node, int record) {
  if (node.DataRanges.isEmpty() || PassCountersEmpty()) return;
  U64 fetchedData = 0;
  for (const ELFW_ADDR_RANGE& r : node.DataRanges)
    fetchedData += CodeProfile_CountFetchedInsts(r.first, r.second);
  if (fetchedData != 0) WarnDataFetches(node);
  CODE_PROFILE_STATS& s = node.Stats[record];
  if (s.CoveredInstCount <= s.InstCount) return;
  WarnDataFetches(node);
  s.CoveredInstCount = s.InstCount;
}

void CCodeProfileDataModel::CheckLineStats(CCodeProfileNode& node, int record) {
  if (node.DataRanges.isEmpty() || PassCountersEmpty()) return;
  if (CodeProfile_CountFetchedLines(node.DataRanges) != 0) WarnDataFetches(node);
  CODE_PROFILE_STATS& s = node.Stats[record];
  if (s.CoveredLineCount <= s.LineCount) return;
  WarnDataFetches(node);
  s.CoveredLineCount = s.LineCount;
}

// ---- run counts, loads and maxima ----------------------------------------------------------------

namespace {

float LoadOf(U64 fetchCount, U64 reference) {
  return reference != 0 ? static_cast<float>(fetchCount) / static_cast<float>(reference) * 100.0f : 0.0f;
}

}  // namespace

float CCodeProfileDataModel::GetLoad(const CCodeProfileNode& node, int record) const {
  const bool relative = (m_options & OPTION_PARENT_RELATIVE_LOAD) && node.Parent;
  const U64 reference = relative ? node.Parent->Stats[record].FetchCount : m_root.Stats[record].FetchCount;
  return LoadOf(node.Stats[record].FetchCount, reference);
}

void CCodeProfileDataModel::ComputeNodeRunCount(CCodeProfileNode& node) {
  U64 runs = 0;
  if (PassAnyTotal()) {
    switch (node.Kind) {
      case CPN_FUNCTION:
      case CPN_FUNCTION_NO_RANGE:
      case CPN_NO_FUNCTION:
        runs = FetchCount(node.Start);
        break;
      case CPN_SRC_FILE:
      case CPN_NO_SOURCE:
      case CPN_ROOT:
        for (int i = 0; i < node.ChildCount(); ++i) runs += node.Child(i).Stats[0].RunCount;
        break;
      case CPN_SRC_LINE:
        runs = FetchCount(node.AddrRanges.isEmpty() ? 0 : node.AddrRanges.first().first);
        break;
      case CPN_INST:
        // The unfiltered record is never excluded and read the same counts just before.
        runs = node.Stats[0].ExecCount;
        break;
      default:
        break;
    }
  }
  node.Stats[0].RunCount = node.Stats[1].RunCount = runs;
}

// From the node's own filtered record and its children's maxima. A node's parent-relative load depends on
// its parent's count: the parent accounts for it, so that a subtree's maxima stay valid while only the
// nodes above it change.
void CCodeProfileDataModel::ComputeNodeMaxima(CCodeProfileNode& node) {
  const bool relative = (m_options & OPTION_PARENT_RELATIVE_LOAD) != 0;
  const bool anyLoadExcluded = !m_loadSet.ExcludedIds.isEmpty();
  CODE_PROFILE_MAXIMA m;
  if (!anyLoadExcluded || !node.IsInSet(m_loadSet)) m.FetchCount = node.Stats[1].FetchCount;
  if (m_coverageSet.ExcludedIds.isEmpty() || !node.IsInSet(m_coverageSet)) {
    const CODE_PROFILE_STATS& s = node.Stats[1];
    m.InstCoverage = std::max(s.InstCoverage, s.PartialInstCoverage);
    m.SrcCoverage = std::max(s.SrcCoverage, s.PartialSrcCoverage);
  }
  for (int i = 0; i < node.ChildCount(); ++i) {
    CCodeProfileNode& child = node.Child(i);
    const CODE_PROFILE_MAXIMA& c = child.Maxima;
    m.FetchCount = std::max(m.FetchCount, c.FetchCount);
    m.RelativeLoad = std::max(m.RelativeLoad, c.RelativeLoad);
    m.InstCoverage = std::max(m.InstCoverage, c.InstCoverage);
    m.SrcCoverage = std::max(m.SrcCoverage, c.SrcCoverage);
    if (relative && (!anyLoadExcluded || !child.IsInSet(m_loadSet)))
      m.RelativeLoad = std::max(m.RelativeLoad, GetLoad(child, 1));
  }
  node.Maxima = m;
}

void CCodeProfileDataModel::SetReferencesFromRoot() {
  // The load grows with the fetch count under one reference: the largest load is that of the largest count.
  const CODE_PROFILE_MAXIMA& m = m_root.Maxima;
  if (m_options & OPTION_PARENT_RELATIVE_LOAD) {
    const bool rootCounted = m_loadSet.ExcludedIds.isEmpty() || !m_root.IsInSet(m_loadSet);
    m_loadReference = std::max(m.RelativeLoad, rootCounted ? GetLoad(m_root, 1) : 0.0f);
  } else {
    m_loadReference = LoadOf(m.FetchCount, m_root.Stats[1].FetchCount);
  }
  m_instReference = m.InstCoverage;
  m_srcReference = m.SrcCoverage;
}

// After the unfiltered record: the filtered one (a copy without exclusions), the run count and the
// maxima, in one walk; children first.
void CCodeProfileDataModel::FinishNodeStats(CCodeProfileNode& node, bool copyUnfiltered) {
  if (copyUnfiltered)
    node.Stats[1] = node.Stats[0];
  else
    ComputeOwnStats(node, 1);
  ComputeNodeRunCount(node);
  ComputeNodeMaxima(node);
}

// Both records of a subtree in one walk, children first: one walk instead of two halves the visits of a
// tree far larger than the processor's caches. A node's records read its own and its children's, except
// [Unaccounted]'s, which read all its siblings: it waits until the walk has left the root's children,
// wherever a sort put it among them.
namespace {
// The head of a node that the walk reads: the child list up to the data ranges (code_profile_node.h).
constexpr size_t kWalkedBytes = 256;
}  // namespace

template <bool DirtyOnly>
void CCodeProfileDataModel::ComputeStatsWalk(CCodeProfileNode& node, bool copyUnfiltered,
                                             std::vector<CCodeProfileNode*>& unaccounted) {
  const int count = node.ChildCount();
  for (int i = 0; i < count; ++i) {
    // The nodes lie apart on the heap: ask for a later sibling's head while this one is computed.
    if (!DirtyOnly && i + 2 < count) {
      const char* ahead = reinterpret_cast<const char*>(&node.Child(i + 2));
      for (size_t line = 0; line < kWalkedBytes; line += 64) __builtin_prefetch(ahead + line);
    }
    CCodeProfileNode& c = node.Child(i);
    if (DirtyOnly && !c.StatsDirty) continue;
    if (c.Kind == CPN_UNACCOUNTED && c.ChildCount() == 0) {
      unaccounted.push_back(&c);
      continue;
    }
    ComputeStatsWalk<DirtyOnly>(c, copyUnfiltered, unaccounted);
  }
  if (&node == &m_root) {
    for (CCodeProfileNode* u : unaccounted) {
      ComputeOwnStats(*u, 0);
      FinishNodeStats(*u, copyUnfiltered);
      if (DirtyOnly) u->StatsDirty = 0;
    }
    unaccounted.clear();
  }
  ComputeOwnStats(node, 0);
  FinishNodeStats(node, copyUnfiltered);
  if (DirtyOnly) node.StatsDirty = 0;
}

CCodeProfileDataModel::STATS_PASS::STATS_PASS(CCodeProfileDataModel& model) : m_model(model) {
  if (m_model.m_passDepth++ != 0) return;
  m_model.m_passEmpty = CountersEmpty();
  m_model.m_passAnyTotal = CounterTable_GetTotal(CodeProfileFetchCounts) != 0 ||
                           CounterTable_GetTotal(CodeProfileSnapshotFetchCounts) != 0;
}

CCodeProfileDataModel::STATS_PASS::~STATS_PASS() { --m_model.m_passDepth; }

bool CCodeProfileDataModel::PassCountersEmpty() const { return m_passDepth ? m_passEmpty : CountersEmpty(); }

bool CCodeProfileDataModel::PassAnyTotal() const {
  return m_passDepth ? m_passAnyTotal
                     : CounterTable_GetTotal(CodeProfileFetchCounts) != 0 ||
                           CounterTable_GetTotal(CodeProfileSnapshotFetchCounts) != 0;
}

CCodeProfileDataModel::STATS_BASELINE CCodeProfileDataModel::CurrentBaseline() const {
  STATS_BASELINE b;
  b.Empty = CountersEmpty();
  b.AnyTotal = CounterTable_GetTotal(CodeProfileFetchCounts) != 0 ||
               CounterTable_GetTotal(CodeProfileSnapshotFetchCounts) != 0;
  b.SnapshotFetchTotal = CounterTable_GetTotal(CodeProfileSnapshotFetchCounts);
  b.SnapshotAltExecTotal = CounterTable_GetTotal(CodeProfileSnapshotAltExecCounts);
  return b;
}

void CCodeProfileDataModel::RecomputeStats() {
  // The tree is large (a node per instruction) and each walk over it counts: one for the unfiltered
  // record, whose [Unaccounted] reads its siblings as the walk leaves them, and one for the rest.
  const STATS_PASS pass(*this);
  std::vector<CCodeProfileNode*> unaccounted;
  ComputeStatsWalk<false>(m_root, m_loadSet.ExcludedIds.isEmpty() && m_coverageSet.ExcludedIds.isEmpty(),
                          unaccounted);
  SetReferencesFromRoot();
  m_changedAddrs.clear();
  m_changedOverflow = false;
  m_baseline = CurrentBaseline();
  m_statsCurrent = true;
}

// ---- the incremental refresh ------------------------------------------------------------------------

void CCodeProfileDataModel::NoteCountChanged(U64 address) {
  // Past this many the whole tree is cheaper than the marking.
  constexpr size_t kMaxNoted = size_t(1) << 22;
  if (m_changedOverflow) return;
  if (m_changedAddrs.size() >= kMaxNoted) {
    m_changedOverflow = true;
    m_changedAddrs.clear();
    m_changedAddrs.shrink_to_fit();
    return;
  }
  m_changedAddrs.push_back(address);
}

// The addresses a node's own computation reads (ComputeOwnStats, ComputeNodeRunCount); its children's
// are theirs. Nodes with data ranges are kept for the data-range check.
void CCodeProfileDataModel::IndexReaders(CCodeProfileNode& node) {
  const auto add = [this, &node](U64 start, U64 end) {
    if (end > start) m_readers.push_back({start, end, &node});
  };
  const auto point = [&add](U64 a) { add(a, CodeProfile_RangeEnd(a, 1)); };
  switch (node.Kind) {
    case CPN_INST:
    case CPN_FUNCTION_NO_RANGE:
      point(node.Start);
      break;
    case CPN_FUNCTION:
      point(node.Start);
      if (!node.HasBuiltChildren()) add(node.Start, CodeProfile_RangeEnd(node.Start, node.Size));
      break;
    case CPN_NO_FUNCTION:
      point(node.Start);
      if (!node.HasBuiltChildren())
        for (const ELFW_ADDR_RANGE& r : node.AddrRanges)
          add(r.first, CodeProfile_RangeEnd(r.first, r.second));
      break;
    case CPN_SRC_LINE:
      point(node.AddrRanges.isEmpty() ? 0 : node.AddrRanges.first().first);
      break;
    default:
      break;
  }
  if (!node.DataRanges.isEmpty()) m_dataRangeNodes.push_back(&node);
  for (int i = 0; i < node.ChildCount(); ++i) IndexReaders(node.Child(i));
}

void CCodeProfileDataModel::BuildReaderIndex() {
  m_readers.clear();
  m_dataRangeNodes.clear();
  IndexReaders(m_root);
  std::sort(m_readers.begin(), m_readers.end(),
            [](const STATS_READER& a, const STATS_READER& b) { return a.Start < b.Start; });
  m_readerMaxEnd.resize(m_readers.size());
  U64 maxEnd = 0;
  for (size_t i = 0; i < m_readers.size(); ++i)
    m_readerMaxEnd[i] = maxEnd = std::max(maxEnd, m_readers[i].End);
  m_readerGeneration = m_treeGeneration;
}

void CCodeProfileDataModel::MarkReadersOf(U64 address) {
  // The readers that start at or before the address, walked back while one of them may still reach it.
  auto it = std::upper_bound(m_readers.begin(), m_readers.end(), address,
                             [](U64 a, const STATS_READER& r) { return a < r.Start; });
  for (size_t i = static_cast<size_t>(it - m_readers.begin()); i-- > 0 && m_readerMaxEnd[i] > address;) {
    if (m_readers[i].End <= address) continue;
    for (CCodeProfileNode* n = m_readers[i].Node; n && !n->StatsDirty; n = n->Parent) n->StatsDirty = 1;
  }
}

void CCodeProfileDataModel::RefreshStats() {
  const STATS_BASELINE now = CurrentBaseline();
  if (!m_statsCurrent || m_changedOverflow || now.Empty != m_baseline.Empty ||
      now.AnyTotal != m_baseline.AnyTotal || now.SnapshotFetchTotal != m_baseline.SnapshotFetchTotal ||
      now.SnapshotAltExecTotal != m_baseline.SnapshotAltExecTotal) {
    RecomputeStats();
    return;
  }
  if (m_readerGeneration != m_treeGeneration) BuildReaderIndex();
  std::sort(m_changedAddrs.begin(), m_changedAddrs.end());
  m_changedAddrs.erase(std::unique(m_changedAddrs.begin(), m_changedAddrs.end()), m_changedAddrs.end());
  for (U64 a : m_changedAddrs) MarkReadersOf(a);
  m_changedAddrs.clear();
  // The totals move without an address: the root and [Unaccounted] are recomputed every time.
  m_root.StatsDirty = 1;
  for (int i = 0; i < m_root.ChildCount(); ++i)
    if (m_root.Child(i).Kind == CPN_UNACCOUNTED) m_root.Child(i).StatsDirty = 1;
  // The marked nodes only.
  const STATS_PASS pass(*this);
  std::vector<CCodeProfileNode*> unaccounted;
  ComputeStatsWalk<true>(m_root, m_loadSet.ExcludedIds.isEmpty() && m_coverageSet.ExcludedIds.isEmpty(),
                         unaccounted);
  SetReferencesFromRoot();
}

U64 CCodeProfileDataModel::GetDataRangeFetchCount(CCodeProfileNode& node) {
  if (CountersEmpty()) return 0;
  U64 sum = 0;
  if (&node == &m_root) {
    // The root's sum is that over the nodes with data ranges, which the refresh's index lists.
    if (m_readerGeneration != m_treeGeneration) BuildReaderIndex();
    for (CCodeProfileNode* n : m_dataRangeNodes)
      for (const ELFW_ADDR_RANGE& r : n->DataRanges)
        sum += CodeProfile_AnalyzeRange(r.first, CodeProfile_RangeEnd(r.first, r.second));
    return sum;
  }
  for (int i = 0; i < node.ChildCount(); ++i) sum += GetDataRangeFetchCount(node.Child(i));
  for (const ELFW_ADDR_RANGE& r : node.DataRanges)
    sum += CodeProfile_AnalyzeRange(r.first, CodeProfile_RangeEnd(r.first, r.second));
  return sum;
}
