// The model's life, its item-model face, the node index and the statistics of the tree.
#include "ui/windows/profile/code_profile_data_model.h"

#include <QDebug>
#include <QTimer>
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

// Where a node's code starts, for the order of the flat layout.
U64 LayoutKey(const CCodeProfileNode& n) {
  switch (n.Kind) {
    case CPN_SRC_LINE:
    case CPN_NO_LINE:
    case CPN_NO_FUNCTION:
      return n.AddrRanges.isEmpty() ? n.Start : n.AddrRanges.first().first;
    case CPN_SRC_FILE:
    case CPN_NO_SOURCE: {
      U64 key = kAllOnes;
      for (int c = 0; c < n.ChildCount(); ++c) key = std::min(key, LayoutKey(n.Child(c)));
      return key;
    }
    default:
      return n.Start;
  }
}

float Percent(U64 part, U64 whole) { return static_cast<float>(part) * 100.0f / static_cast<float>(whole); }

}  // namespace

// ---- the counters of a pass -------------------------------------------------------------------------

namespace {

// One counter table read through the storage it holds (CounterTable_ForEachStretch): a pass reads the
// counts of millions of instructions nearly in address order, and each look-up through the table's
// operations would be an indirect call and a page walk.
class CTableReader {
 public:
  void Load(const COUNTER_TABLE* table) {
    m_table = table;
    m_stretches.clear();
    m_current = STRETCH();
    CounterTable_ForEachStretch(table, &Visit, this);
  }
  // The stretch of the last look-up first: a pass reads nearly in address order. Inlined into the loop over
  // millions of instructions.
  Q_ALWAYS_INLINE U64 Get(U64 a) {
    if (a - m_current.Start < m_current.Bytes) return m_current.Counters[(a - m_current.Start) >> 1];
    return Find(a);
  }
  // Without storage (the snapshot's tables, mostly) every counter of the 32-bit range reads 0.
  bool ReadsZero(U64 a) const { return m_stretches.empty() && a <= 0xFFFFFFFFull; }

 private:
  struct STRETCH {
    U64 Start = 0;
    U64 Bytes = 0;
    const U64* Counters = nullptr;
  };
  static void Visit(void* context, U64 address, U64 count, const U64* counters) {
    static_cast<CTableReader*>(context)->m_stretches.push_back({address, count * 2, counters});
  }
  Q_NEVER_INLINE U64 Find(U64 a) {
    auto it = std::upper_bound(m_stretches.begin(), m_stretches.end(), a,
                               [](U64 x, const STRETCH& s) { return x < s.Start; });
    if (it != m_stretches.begin()) {
      --it;
      if (a - it->Start < it->Bytes) {
        m_current = *it;
        return it->Counters[(a - it->Start) >> 1];
      }
    }
    // The 32-bit back-end folds higher addresses into its range: its own look-up answers for those.
    return a > 0xFFFFFFFFull ? CounterTable_Get(m_table, a) : 0;
  }
  const COUNTER_TABLE* m_table = nullptr;
  std::vector<STRETCH> m_stretches;
  STRETCH m_current;
};

}  // namespace

// F and N of an address as CodeProfile_GetFetchCount and CodeProfile_GetAltExecCount give them.
struct CCodeProfileDataModel::PASS_COUNTERS {
  CTableReader Fetch, AltExec, SnapshotFetch, SnapshotAltExec;
  void Load() {
    Fetch.Load(CodeProfileFetchCounts);
    AltExec.Load(CodeProfileAltExecCounts);
    SnapshotFetch.Load(CodeProfileSnapshotFetchCounts);
    SnapshotAltExec.Load(CodeProfileSnapshotAltExecCounts);
  }
  Q_ALWAYS_INLINE U64 Fetched(U64 a) { return a == kAllOnes ? 0 : Read(Fetch, a) + Read(SnapshotFetch, a); }
  Q_ALWAYS_INLINE U64 NotExecuted(U64 a) {
    return a == kAllOnes ? 0 : Read(AltExec, a) + Read(SnapshotAltExec, a);
  }
  Q_ALWAYS_INLINE static U64 Read(CTableReader& table, U64 a) {
    return table.ReadsZero(a) ? 0 : table.Get(a);
  }
};

CCodeProfileDataModel::CCodeProfileDataModel(QObject* view)
    : CTableModel(view),
      m_flat(std::make_unique<CODE_PROFILE_FLAT_STATS>()),
      m_counters(std::make_unique<PASS_COUNTERS>()) {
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
  if (g_firstModel->m_treeProvider) g_firstModel->m_treeProvider();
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
  // The flat layout holds the counts: the next computation lays the tree out again.
  m_flatStale = true;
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

// ---- the flat layout ---------------------------------------------------------------------------------

bool CCodeProfileDataModel::FlatLayoutCurrent() const {
  const CODE_PROFILE_FLAT_STATS& f = *m_flat;
  return !m_flatStale && m_flatVersion == CCodeProfileNode::StructureVersion() && !f.Nodes.empty() &&
         f.Nodes[0] == &m_root && m_root.Stats.IsAttached();
}

void CCodeProfileDataModel::BuildFlatLayout() {
  CODE_PROFILE_FLAT_STATS& f = *m_flat;
  std::vector<CCodeProfileNode*> nodes;
  std::vector<CODE_PROFILE_FLAT_NODE> layout;
  std::vector<U64> addresses;
  std::vector<U8> bits;
  std::vector<U32> parents;
  std::vector<std::pair<U64, int>> order;
  f.DataRanges.clear();
  f.DataRangeSpans.clear();
  nodes.push_back(&m_root);
  parents.push_back(0);
  // Breadth first: a node's children are contiguous and every child comes after its parent. Reading the
  // counts brings each node's records up to date with the layout being replaced.
  for (size_t i = 0; i < nodes.size(); ++i) {
    CCodeProfileNode& n = *nodes[i];
    CODE_PROFILE_FLAT_NODE l;
    l.Parent = parents[i];
    l.Kind = static_cast<U8>(n.Kind);
    addresses.push_back(n.Kind == CPN_SRC_LINE ? (n.AddrRanges.isEmpty() ? 0 : n.AddrRanges.first().first)
                                               : n.Start);
    for (int r = 0; r < 2; ++r) {
      l.InstCount[r] = n.Stats[r].InstCount;
      l.LineCount[r] = n.Stats[r].LineCount;
    }
    if (n.HasBuiltChildren()) l.Flags |= CODE_PROFILE_FLAT_STATS::FLAG_BUILT_CHILDREN;
    if (!n.DataRanges.isEmpty()) {
      l.Flags |= CODE_PROFILE_FLAT_STATS::FLAG_DATA_RANGES;
      U64 start = kAllOnes;
      for (const ELFW_ADDR_RANGE& r : n.DataRanges) start = std::min(start, r.first);
      f.DataRangeSpans.push_back({start, static_cast<U32>(i), static_cast<U32>(f.DataRanges.size()),
                                  static_cast<U32>(n.DataRanges.size()), 0});
      f.DataRanges.insert(f.DataRanges.end(), n.DataRanges.begin(), n.DataRanges.end());
    }
    U8 b = 0;
    if (i != 0 && n.Kind == CPN_INST && n.ChildCount() == 0) {
      l.Flags |= CODE_PROFILE_FLAT_STATS::FLAG_LEAF_INST;
      if (l.Parent != 0 && l.InstCount[0] == 1 && l.LineCount[0] == 0)
        b = CODE_PROFILE_FLAT_STATS::BIT_DERIVED;
    }
    bits.push_back(b);
    if (i != 0 && n.Kind == CPN_UNACCOUNTED && n.ChildCount() == 0)
      l.Flags |= CODE_PROFILE_FLAT_STATS::FLAG_DEFERRED;
    l.FirstChild = static_cast<U32>(nodes.size());
    l.ChildCount = static_cast<U32>(n.ChildCount());
    // In address order: a computation then reads the instructions' counts in the order the counter tables
    // hold them.
    order.clear();
    for (int c = 0; c < n.ChildCount(); ++c) order.push_back({LayoutKey(n.Child(c)), c});
    std::stable_sort(
        order.begin(), order.end(),
        [](const std::pair<U64, int>& a, const std::pair<U64, int>& b) { return a.first < b.first; });
    for (const std::pair<U64, int>& c : order) {
      nodes.push_back(&n.Child(c.second));
      parents.push_back(static_cast<U32>(i));
    }
    layout.push_back(l);
  }
  f.Nodes.swap(nodes);
  f.Layout.swap(layout);
  f.DataRangeOrder.resize(f.DataRangeSpans.size());
  for (size_t k = 0; k < f.DataRangeOrder.size(); ++k) f.DataRangeOrder[k] = static_cast<U32>(k);
  std::stable_sort(f.DataRangeOrder.begin(), f.DataRangeOrder.end(),
                   [&f](U32 a, U32 b) { return f.DataRangeSpans[a].Start < f.DataRangeSpans[b].Start; });
  f.Addresses.swap(addresses);
  f.Bits.swap(bits);
  const size_t count = f.Nodes.size();
  // Level by level from the deepest, each in layout order: children before parents, and the instructions
  // below one level's nodes in address order.
  std::vector<U32> depth(count, 0);
  std::vector<U32> levels = {1};
  for (size_t i = 1; i < count; ++i) {
    depth[i] = depth[f.Layout[i].Parent] + 1;
    if (depth[i] != depth[i - 1] && i != 1) levels.push_back(static_cast<U32>(i));
  }
  levels.push_back(static_cast<U32>(count));
  f.Stored.clear();
  for (size_t level = levels.size() - 1; level-- > 0;)
    for (U32 i = levels[level]; i < levels[level + 1]; ++i)
      if (!(f.Bits[i] & CODE_PROFILE_FLAT_STATS::BIT_DERIVED)) f.Stored.push_back(i);
  f.LeafCounts.assign(count, CODE_PROFILE_FLAT_STATS::LEAF_COUNTS());
  f.Records[0].assign(count, CODE_PROFILE_FLAT_RECORD());
  f.Records[1].clear();
  f.Records[1].shrink_to_fit();
  f.RunCounts.assign(count, 0);
  f.Maxima.assign(count, CODE_PROFILE_MAXIMA());
  for (size_t i = 0; i < count; ++i) f.Nodes[i]->Stats.Attach(&f, static_cast<U32>(i));
  m_dirty.assign(count, 0);
  m_dirtyList.clear();
  m_flatVersion = CCodeProfileNode::StructureVersion();
  m_flatStale = false;
  ++m_flatGeneration;
  m_statsCurrent = false;
}

// ---- one node's statistics ---------------------------------------------------------------------------

bool CCodeProfileDataModel::FlatExcludedFromLoad(U32 i, int record) {
  return record == 1 && !m_loadSet.ExcludedIds.isEmpty() && m_flat->Nodes[i]->IsInSet(m_loadSet);
}

bool CCodeProfileDataModel::FlatExcludedFromCoverage(U32 i, int record) {
  return record == 1 && !m_coverageSet.ExcludedIds.isEmpty() && m_flat->Nodes[i]->IsInSet(m_coverageSet);
}

void CCodeProfileDataModel::SumChildStats(U32 i, int record, bool noLoad, bool noCoverage,
                                          CODE_PROFILE_FLAT_RECORD& s) const {
  const CODE_PROFILE_FLAT_NODE& l = m_flat->Layout[i];
  const CODE_PROFILE_FLAT_RECORD* c = m_flat->Records[record].data() + l.FirstChild;
  for (U32 k = 0; k < l.ChildCount; ++k) {
    if (!noLoad) {
      s.FetchCount += c[k].FetchCount;
      s.ExecCount += c[k].ExecCount;
    }
    if (!noCoverage) {
      s.CoveredInstCount += c[k].CoveredInstCount;
      s.PartialInstCount += c[k].PartialInstCount;
      s.CoveredLineCount += c[k].CoveredLineCount;
      s.PartialLineCount += c[k].PartialLineCount;
    }
  }
}

bool CCodeProfileDataModel::AnalyzeNow(U64 start, U64 end) {
  if (CodeProfile_IsRangeAnalyzed(start, end)) return true;
  // The sum reads the counters only; with no fetch there is nothing more to analyse.
  CodeProfile_AnalyzeRange(start, end);
  if (CodeProfile_IsRangeAnalyzed(start, end)) return true;
  const U64 cost = (end - start) / std::max<U64>(1, Core::GetInstAlignment()) + 1;
  if (cost > m_passBudgetLeft) return false;
  m_passBudgetLeft -= cost;
  return true;
}

void CCodeProfileDataModel::QueueAnalysis(U64 start, U64 end) {
  if (!m_pendingStarts.insert(start).second) return;
  m_pendingRanges.emplace_back(start, end);
  m_analysisTotal += (end - start) / std::max<U64>(1, Core::GetInstAlignment()) + 1;
  if (!m_analysisTimer) {
    m_analysisTimer = new QTimer(this);
    m_analysisTimer->setInterval(0);
    connect(m_analysisTimer, &QTimer::timeout, this, [this] { OnAnalysisSlice(); });
  }
  if (!m_analysisTimer->isActive()) m_analysisTimer->start();
}

void CCodeProfileDataModel::OnAnalysisSlice() {
  U64 spent = 0;
  const U64 align = std::max<U64>(1, Core::GetInstAlignment());
  while (m_pendingNext < m_pendingRanges.size() && spent < m_sliceBudget) {
    const auto [start, end] = m_pendingRanges[m_pendingNext++];
    const U64 cost = (end - start) / align + 1;
    spent += cost;
    m_analysisDone += cost;
    if (CodeProfile_IsRangeAnalyzed(start, end)) continue;
    // What ComputeRangeStats asks; the answers wait in the counter store's caches.
    CodeProfile_GetRangeExecCount(start, end);
    CodeProfile_CountCoveredInsts(start, end);
    CodeProfile_CountPartialInsts(start, end);
    CodeProfile_CountCoveredLines(start, end);
    CodeProfile_CountPartialLines(start, end);
  }
  if (m_pendingNext < m_pendingRanges.size()) {
    if (m_analysisHandler) m_analysisHandler(ANALYSIS_PROGRESS);
    return;
  }
  m_analysisTimer->stop();
  m_pendingRanges.clear();
  m_pendingStarts.clear();
  m_pendingNext = 0;
  // The last pass analyses what changed meanwhile at once, so that the slices end.
  const bool sliced = m_sliced;
  m_sliced = false;
  RecomputeStats();
  m_sliced = sliced;
  m_analysisDone = m_analysisTotal = 0;
  NotifyDataChanged(QModelIndex(), QModelIndex());
  if (m_analysisHandler) m_analysisHandler(ANALYSIS_DONE);
}

void CCodeProfileDataModel::CancelAnalysis() {
  if (!IsAnalysisPending()) return;
  if (m_analysisTimer) m_analysisTimer->stop();
  m_pendingRanges.clear();
  m_pendingStarts.clear();
  m_pendingNext = 0;
  m_analysisDone = m_analysisTotal = 0;
  if (m_analysisHandler) m_analysisHandler(ANALYSIS_CANCELED);
}

void CCodeProfileDataModel::ComputeRangeStats(CCodeProfileNode& node, bool noLoad, bool noCoverage,
                                              CODE_PROFILE_FLAT_RECORD& s) {
  if (PassCountersEmpty()) return;
  // [NoFunction] has its code in its address ranges, a function in [start, end).
  QList<ELFW_ADDR_RANGE> ranges = node.AddrRanges;
  if (node.Kind == CPN_FUNCTION) ranges = {ELFW_ADDR_RANGE(node.Start, node.Size)};
  if (m_sliced) {
    bool now = true;
    for (const ELFW_ADDR_RANGE& r : ranges)
      now = AnalyzeNow(r.first, CodeProfile_RangeEnd(r.first, r.second)) && now;
    if (!now) {
      for (const ELFW_ADDR_RANGE& r : ranges) QueueAnalysis(r.first, CodeProfile_RangeEnd(r.first, r.second));
      return;
    }
  }
  for (const ELFW_ADDR_RANGE& r : ranges) {
    const U64 start = r.first, end = CodeProfile_RangeEnd(r.first, r.second);
    if (!noLoad) {
      s.FetchCount += CodeProfile_AnalyzeRange(start, end);
      s.ExecCount += CodeProfile_GetRangeExecCount(start, end);
    }
    if (!noCoverage) {
      s.CoveredInstCount += static_cast<U32>(CodeProfile_CountCoveredInsts(start, end));
      s.PartialInstCount += static_cast<U32>(CodeProfile_CountPartialInsts(start, end));
      s.CoveredLineCount += static_cast<U32>(CodeProfile_CountCoveredLines(start, end));
      s.PartialLineCount += static_cast<U32>(CodeProfile_CountPartialLines(start, end));
    }
  }
}

bool CCodeProfileDataModel::MayHaveDataFetches(U32 i) {
  CODE_PROFILE_FLAT_STATS& f = *m_flat;
  const auto span = std::lower_bound(
      f.DataRangeSpans.begin(), f.DataRangeSpans.end(), i,
      [](const CODE_PROFILE_FLAT_STATS::DATA_RANGE_SPAN& x, U32 flat) { return x.Flat < flat; });
  if (span == f.DataRangeSpans.end() || span->Flat != i) return true;
  return LookAtDataRanges(*span);
}

bool CCodeProfileDataModel::LookAtDataRanges(CODE_PROFILE_FLAT_STATS::DATA_RANGE_SPAN& span) {
  if (span.Fetched == 0) {
    const CODE_PROFILE_FLAT_STATS& f = *m_flat;
    const U64 align = Core::GetInstAlignment();
    span.Fetched = 1;
    for (U32 k = 0; k < span.Count && span.Fetched == 1; ++k) {
      const ELFW_ADDR_RANGE& r = f.DataRanges[span.First + k];
      // The counter store's counts answer for the others, warnings included.
      if (r.first == kAllOnes || r.second == 0 || r.second > CODE_PROFILE_MAX_RANGE) {
        span.Fetched = 2;
        break;
      }
      const U64 end = CodeProfile_RangeEnd(r.first, r.second);
      // The addresses CodeProfile_CountFetchedInsts visits.
      for (U64 a = r.first - r.first % align; a < end; a += align) {
        if (m_counters->Fetched(a) != 0) {
          span.Fetched = 2;
          break;
        }
        if (a > kAllOnes - align) break;
      }
    }
  }
  return span.Fetched == 2;
}

void CCodeProfileDataModel::CheckDataRanges(U32 i, U32 insts, U32 lines, CODE_PROFILE_FLAT_RECORD& s) {
  if (PassCountersEmpty()) return;
  // Data ranges are rarely fetched: nothing fetched there counts no instruction and no line.
  if (!MayHaveDataFetches(i)) {
    if (s.CoveredInstCount > insts) {
      WarnDataFetches(*m_flat->Nodes[i]);
      s.CoveredInstCount = insts;
    }
    if (s.CoveredLineCount > lines) {
      WarnDataFetches(*m_flat->Nodes[i]);
      s.CoveredLineCount = lines;
    }
    return;
  }
  CCodeProfileNode& node = *m_flat->Nodes[i];
  U64 fetchedData = 0;
  for (const ELFW_ADDR_RANGE& r : node.DataRanges)
    fetchedData += CodeProfile_CountFetchedInsts(r.first, r.second);
  if (fetchedData != 0) WarnDataFetches(node);
  if (s.CoveredInstCount > insts) {
    WarnDataFetches(node);
    s.CoveredInstCount = insts;
  }
  if (CodeProfile_CountFetchedLines(node.DataRanges) != 0) WarnDataFetches(node);
  if (s.CoveredLineCount > lines) {
    WarnDataFetches(node);
    s.CoveredLineCount = lines;
  }
}

bool CCodeProfileDataModel::IsFlatInstConditional(U32 i) {
  // Looked at once per layout: the program's code does not change under a tree built from it.
  U8& bits = m_flat->Bits[i];
  if (!(bits & CODE_PROFILE_FLAT_STATS::BIT_CONDITIONAL_KNOWN)) {
    bits |= CODE_PROFILE_FLAT_STATS::BIT_CONDITIONAL_KNOWN;
    if (IsConditional(m_flat->Addresses[i])) bits |= CODE_PROFILE_FLAT_STATS::BIT_CONDITIONAL;
  }
  return (bits & CODE_PROFILE_FLAT_STATS::BIT_CONDITIONAL) != 0;
}

void CCodeProfileDataModel::ComputeOwnStats(U32 i, int record) {
  CODE_PROFILE_FLAT_STATS& f = *m_flat;
  const CODE_PROFILE_FLAT_NODE& l = f.Layout[i];
  CODE_PROFILE_FLAT_RECORD s;
  const bool noLoad = FlatExcludedFromLoad(i, record);
  const bool noCoverage = FlatExcludedFromCoverage(i, record);
  switch (l.Kind) {
    case CPN_INST:
      if (!PassCountersEmpty()) {
        // Each count once: an instruction node is one of millions in a fully built tree.
        const U64 a = f.Addresses[i], fetched = m_counters->Fetched(a), n = m_counters->NotExecuted(a);
        if (!noLoad) {
          s.FetchCount = fetched;
          s.ExecCount = n > fetched ? 0 : fetched - n;
        }
        if (!noCoverage) {
          // The counter store's rules (CodeProfile_IsInstCovered).
          const bool oneWay = fetched != 0 && (n == 0 || n >= fetched);
          const bool conditional = oneWay && IsFlatInstConditional(i);
          s.CoveredInstCount = (n > 0 && n < fetched) || (fetched > 0 && n == 0 && !conditional) ? 1 : 0;
          s.PartialInstCount = conditional ? 1 : 0;
        }
      }
      break;
    case CPN_FUNCTION:
    case CPN_NO_FUNCTION:
      if (l.Flags & CODE_PROFILE_FLAT_STATS::FLAG_BUILT_CHILDREN)
        SumChildStats(i, record, noLoad, noCoverage, s);
      else
        ComputeRangeStats(*f.Nodes[i], noLoad, noCoverage, s);
      if (l.Flags & CODE_PROFILE_FLAT_STATS::FLAG_DATA_RANGES)
        CheckDataRanges(i, l.InstCount[record], l.LineCount[record], s);
      break;
    case CPN_SRC_FILE:
    case CPN_NO_SOURCE:
    case CPN_ROOT:
      SumChildStats(i, record, noLoad, noCoverage, s);
      break;
    case CPN_SRC_LINE:
    case CPN_NO_LINE: {
      SumChildStats(i, record, noLoad, noCoverage, s);
      if (noCoverage) break;
      s.CoveredLineCount = 0;
      s.PartialLineCount = 0;
      if (l.LineCount[record] == 0) break;
      // From the children's unfiltered records, as the counter store sees the instructions.
      const CODE_PROFILE_FLAT_RECORD* c = f.Records[0].data() + l.FirstChild;
      bool fetched = false, uncovered = false;
      for (U32 k = 0; k < l.ChildCount; ++k) {
        if (FlatExcludedFromCoverage(l.FirstChild + k, record)) continue;
        if (c[k].FetchCount != 0) fetched = true;
        if (c[k].CoveredInstCount == 0) uncovered = true;
        if (fetched && uncovered) break;
      }
      if (fetched && uncovered)
        s.PartialLineCount = 1;
      else if (fetched)
        s.CoveredLineCount = 1;
      break;
    }
    case CPN_UNACCOUNTED: {
      U64 sum = 0;
      const CODE_PROFILE_FLAT_NODE& root = f.Layout[0];
      for (U32 k = 0; k < root.ChildCount; ++k)
        if (f.Layout[root.FirstChild + k].Kind != CPN_UNACCOUNTED)
          sum += f.Records[0][root.FirstChild + k].FetchCount;
      const U64 total = CodeProfile_GetTotalCount();
      s.FetchCount = sum < total && !noLoad ? total - sum : 0;
      break;
    }
    default:
      break;
  }
  f.Records[record][i] = s;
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

// A function's entry or a line's first address counts its runs, an instruction its executions, the others
// their children's runs; nothing outside a pass with totals.
U64 CCodeProfileDataModel::FlatRunCount(U32 i, U64 childRuns, U64 instExec) const {
  if (!PassAnyTotal()) return 0;
  const CODE_PROFILE_FLAT_NODE& l = m_flat->Layout[i];
  switch (l.Kind) {
    case CPN_FUNCTION:
    case CPN_FUNCTION_NO_RANGE:
    case CPN_NO_FUNCTION:
    case CPN_SRC_LINE:
      return m_counters->Fetched(m_flat->Addresses[i]);
    case CPN_SRC_FILE:
    case CPN_NO_SOURCE:
    case CPN_ROOT:
      return childRuns;
    case CPN_INST:
      return instExec;
    default:
      return 0;
  }
}

void CCodeProfileDataModel::ComputeRunCount(U32 i) {
  CODE_PROFILE_FLAT_STATS& f = *m_flat;
  const CODE_PROFILE_FLAT_NODE& l = f.Layout[i];
  U64 childRuns = 0;
  for (U32 k = 0; k < l.ChildCount; ++k) childRuns += f.RunCounts[l.FirstChild + k];
  // The unfiltered record is never excluded and read the same counts just before.
  f.RunCounts[i] = FlatRunCount(i, childRuns, f.Records[0][i].ExecCount);
}

// From the node's own filtered record and its children's maxima. A node's parent-relative load depends on
// its parent's count: the parent accounts for it, so that a subtree's maxima stay valid while only the
// nodes above it change.
void CCodeProfileDataModel::ComputeMaxima(U32 i, bool copyUnfiltered) {
  CODE_PROFILE_FLAT_STATS& f = *m_flat;
  const CODE_PROFILE_FLAT_NODE& l = f.Layout[i];
  const int record = copyUnfiltered ? 0 : 1;
  const std::vector<CODE_PROFILE_FLAT_RECORD>& records = f.Records[record];
  const CODE_PROFILE_FLAT_RECORD& s = records[i];
  const bool relative = (m_options & OPTION_PARENT_RELATIVE_LOAD) != 0;
  const bool anyLoadExcluded = !m_loadSet.ExcludedIds.isEmpty();
  CODE_PROFILE_MAXIMA m;
  if (!anyLoadExcluded || !f.Nodes[i]->IsInSet(m_loadSet)) m.FetchCount = s.FetchCount;
  if ((m_coverageSet.ExcludedIds.isEmpty() || !f.Nodes[i]->IsInSet(m_coverageSet)) && !PassCountersEmpty()) {
    // The larger of the full and the partial coverage, as the records' percentages give them.
    const U32 insts = l.InstCount[record], lines = l.LineCount[record];
    if (insts != 0) m.InstCoverage = Percent(std::max(s.CoveredInstCount, s.PartialInstCount), insts);
    if (lines != 0) m.SrcCoverage = Percent(std::max(s.CoveredLineCount, s.PartialLineCount), lines);
  }
  for (U32 k = 0; k < l.ChildCount; ++k) {
    const U32 c = l.FirstChild + k;
    const CODE_PROFILE_MAXIMA& cm = f.Maxima[c];
    m.FetchCount = std::max(m.FetchCount, cm.FetchCount);
    m.RelativeLoad = std::max(m.RelativeLoad, cm.RelativeLoad);
    m.InstCoverage = std::max(m.InstCoverage, cm.InstCoverage);
    m.SrcCoverage = std::max(m.SrcCoverage, cm.SrcCoverage);
    if (relative && (!anyLoadExcluded || !f.Nodes[c]->IsInSet(m_loadSet)))
      m.RelativeLoad = std::max(m.RelativeLoad, LoadOf(records[c].FetchCount, s.FetchCount));
  }
  f.Maxima[i] = m;
}

void CCodeProfileDataModel::SetReferencesFromRoot() {
  // The load grows with the fetch count under one reference: the largest load is that of the largest count.
  const CODE_PROFILE_MAXIMA& m = m_flat->Maxima[0];
  if (m_options & OPTION_PARENT_RELATIVE_LOAD) {
    const bool rootCounted = m_loadSet.ExcludedIds.isEmpty() || !m_root.IsInSet(m_loadSet);
    m_loadReference = std::max(m.RelativeLoad, rootCounted ? GetLoad(m_root, 1) : 0.0f);
  } else {
    m_loadReference = LoadOf(m.FetchCount, m_root.Stats[1].FetchCount);
  }
  m_instReference = m.InstCoverage;
  m_srcReference = m.SrcCoverage;
}

// Without exclusions, for the kinds that only read their children and their own counts: the record, the
// run count and the maxima as the three steps below give them, in one pass over the children's entries
// (a tree of millions of nodes is bound by the memory it reads). An instruction child that derives its
// records from its counts (BIT_DERIVED) is computed here from them, and only they are kept. False for the
// other kinds.
bool CCodeProfileDataModel::ComputeUnfilteredNodeStats(U32 i) {
  CODE_PROFILE_FLAT_STATS& f = *m_flat;
  const CODE_PROFILE_FLAT_NODE& l = f.Layout[i];
  const bool built = (l.Flags & CODE_PROFILE_FLAT_STATS::FLAG_BUILT_CHILDREN) != 0;
  const bool line = l.Kind == CPN_SRC_LINE || l.Kind == CPN_NO_LINE;
  switch (l.Kind) {
    case CPN_INST:
      if (l.ChildCount != 0) return false;
      break;
    case CPN_FUNCTION:
    case CPN_NO_FUNCTION:
      if (!built || (l.Flags & CODE_PROFILE_FLAT_STATS::FLAG_DATA_RANGES)) return false;
      break;
    case CPN_SRC_FILE:
    case CPN_NO_SOURCE:
    case CPN_ROOT:
    case CPN_SRC_LINE:
    case CPN_NO_LINE:
      break;
    default:
      return false;
  }
  const bool empty = PassCountersEmpty();
  CODE_PROFILE_FLAT_RECORD s;
  CODE_PROFILE_MAXIMA m;
  U64 childRuns = 0;
  if (l.Kind == CPN_INST) {
    U64 fetched = 0, n = 0;
    if (!empty) {
      const U64 a = f.Addresses[i];
      fetched = m_counters->Fetched(a);
      n = m_counters->NotExecuted(a);
      s = CodeProfile_InstRecord(fetched, n, [&] { return IsFlatInstConditional(i); });
    }
    if (f.Bits[i] & CODE_PROFILE_FLAT_STATS::BIT_DERIVED) f.LeafCounts[i] = {fetched, n};
  } else {
    const U32 first = l.FirstChild;
    const CODE_PROFILE_FLAT_RECORD* c = f.Records[0].data() + first;
    const CODE_PROFILE_MAXIMA* cm = f.Maxima.data() + first;
    const U64* cr = f.RunCounts.data() + first;
    const U8* bits = f.Bits.data() + first;
    const U64* addresses = f.Addresses.data() + first;
    CODE_PROFILE_FLAT_STATS::LEAF_COUNTS* leaves = f.LeafCounts.data() + first;
    const bool anyTotal = PassAnyTotal();
    bool fetched = false, uncovered = false, leafCovered = false;
    for (U32 k = 0; k < l.ChildCount; ++k) {
      if (bits[k] & CODE_PROFILE_FLAT_STATS::BIT_DERIVED) {
        // What the instruction's own computation gives (one instruction, no line).
        U64 fc = 0, nc = 0;
        if (!empty) {
          fc = m_counters->Fetched(addresses[k]);
          nc = m_counters->NotExecuted(addresses[k]);
        }
        leaves[k] = {fc, nc};
        const CODE_PROFILE_FLAT_RECORD r = CodeProfile_InstRecord(fc, nc, [&] {
          return bits[k] & CODE_PROFILE_FLAT_STATS::BIT_CONDITIONAL_KNOWN
                     ? (bits[k] & CODE_PROFILE_FLAT_STATS::BIT_CONDITIONAL) != 0
                     : IsFlatInstConditional(first + k);
        });
        s.FetchCount += r.FetchCount;
        s.ExecCount += r.ExecCount;
        s.CoveredInstCount += r.CoveredInstCount;
        s.PartialInstCount += r.PartialInstCount;
        fetched |= r.FetchCount != 0;
        uncovered |= r.CoveredInstCount == 0;
        if (anyTotal) childRuns += r.ExecCount;
        m.FetchCount = std::max(m.FetchCount, r.FetchCount);
        // Its coverage maximum is 100 or 0 (of its one instruction), taken after the loop.
        leafCovered |= (r.CoveredInstCount | r.PartialInstCount) != 0;
        continue;
      }
      s.FetchCount += c[k].FetchCount;
      s.ExecCount += c[k].ExecCount;
      s.CoveredInstCount += c[k].CoveredInstCount;
      s.PartialInstCount += c[k].PartialInstCount;
      s.CoveredLineCount += c[k].CoveredLineCount;
      s.PartialLineCount += c[k].PartialLineCount;
      fetched |= c[k].FetchCount != 0;
      uncovered |= c[k].CoveredInstCount == 0;
      childRuns += cr[k];
      m.FetchCount = std::max(m.FetchCount, cm[k].FetchCount);
      m.RelativeLoad = std::max(m.RelativeLoad, cm[k].RelativeLoad);
      m.InstCoverage = std::max(m.InstCoverage, cm[k].InstCoverage);
      m.SrcCoverage = std::max(m.SrcCoverage, cm[k].SrcCoverage);
    }
    if (!empty && leafCovered) m.InstCoverage = std::max(m.InstCoverage, Percent(1, 1));
    if (line) {
      s.CoveredLineCount = 0;
      s.PartialLineCount = 0;
      if (l.LineCount[0] != 0 && fetched) (uncovered ? s.PartialLineCount : s.CoveredLineCount) = 1;
    }
    if (m_options & OPTION_PARENT_RELATIVE_LOAD)
      for (U32 k = 0; k < l.ChildCount; ++k) {
        const U64 fc = bits[k] & CODE_PROFILE_FLAT_STATS::BIT_DERIVED ? leaves[k].Fetched : c[k].FetchCount;
        m.RelativeLoad = std::max(m.RelativeLoad, LoadOf(fc, s.FetchCount));
      }
  }
  const U64 runs = FlatRunCount(i, childRuns, s.ExecCount);
  m.FetchCount = std::max(m.FetchCount, s.FetchCount);
  if (!empty) {
    if (l.InstCount[0] != 0)
      m.InstCoverage =
          std::max(m.InstCoverage, Percent(std::max(s.CoveredInstCount, s.PartialInstCount), l.InstCount[0]));
    if (l.LineCount[0] != 0)
      m.SrcCoverage =
          std::max(m.SrcCoverage, Percent(std::max(s.CoveredLineCount, s.PartialLineCount), l.LineCount[0]));
  }
  f.Records[0][i] = s;
  f.RunCounts[i] = runs;
  f.Maxima[i] = m;
  return true;
}

// Both records, the run count and the maxima of one node, whose children are done. Without exclusions
// the filtered record is the unfiltered one and is not computed.
void CCodeProfileDataModel::ComputeNodeStats(U32 i, bool copyUnfiltered) {
  if (copyUnfiltered) {
    if (ComputeUnfilteredNodeStats(i)) return;
    // The steps below read their children's entries: instructions that keep only their counts store them.
    const CODE_PROFILE_FLAT_NODE& l = m_flat->Layout[i];
    for (U32 k = 0; k < l.ChildCount; ++k)
      if (m_flat->Bits[l.FirstChild + k] & CODE_PROFILE_FLAT_STATS::BIT_DERIVED)
        ComputeUnfilteredNodeStats(l.FirstChild + k);
  }
  ComputeOwnStats(i, 0);
  if (!copyUnfiltered) ComputeOwnStats(i, 1);
  ComputeRunCount(i);
  ComputeMaxima(i, copyUnfiltered);
}

// The nodes of the list (descending: children before parents), or all nodes without a list, and the root.
// [Unaccounted] reads all its siblings: it waits until they are done, just before the root. Without
// exclusions the instructions that derive their records from their counts are computed by their parents.
void CCodeProfileDataModel::ComputeNodesAndRoot(const std::vector<U32>* list, bool copyUnfiltered) {
  for (CODE_PROFILE_FLAT_STATS::DATA_RANGE_SPAN& span : m_flat->DataRangeSpans) span.Fetched = 0;
  std::vector<U32> deferred;
  const auto compute = [&](U32 i) {
    if (i == 0) return;
    if (m_flat->Layout[i].Flags & CODE_PROFILE_FLAT_STATS::FLAG_DEFERRED)
      deferred.push_back(i);
    else
      ComputeNodeStats(i, copyUnfiltered);
  };
  if (list) {
    for (U32 i : *list)
      if (!copyUnfiltered || !(m_flat->Bits[i] & CODE_PROFILE_FLAT_STATS::BIT_DERIVED)) compute(i);
  } else if (copyUnfiltered) {
    // The functions' data ranges lie between their code: they are looked at as the instructions' counts
    // around them are read, not when the functions' turn comes.
    const std::vector<U32>& order = m_flat->DataRangeOrder;
    std::vector<CODE_PROFILE_FLAT_STATS::DATA_RANGE_SPAN>& spans = m_flat->DataRangeSpans;
    const U64* addresses = m_flat->Addresses.data();
    size_t next = 0;
    for (U32 i : m_flat->Stored) {
      compute(i);
      while (next < order.size() && spans[order[next]].Start <= addresses[i])
        LookAtDataRanges(spans[order[next++]]);
    }
  } else {
    // An instruction without children is computed just before its parent, which then reads its entry
    // from the cache instead of memory.
    const CODE_PROFILE_FLAT_NODE* layout = m_flat->Layout.data();
    for (U32 i = static_cast<U32>(m_flat->Layout.size()); i-- > 1;) {
      const CODE_PROFILE_FLAT_NODE& l = layout[i];
      if (l.Flags & CODE_PROFILE_FLAT_STATS::FLAG_LEAF_INST) continue;
      for (U32 k = 0; k < l.ChildCount; ++k)
        if (layout[l.FirstChild + k].Flags & CODE_PROFILE_FLAT_STATS::FLAG_LEAF_INST)
          ComputeNodeStats(l.FirstChild + k, copyUnfiltered);
      compute(i);
    }
    const CODE_PROFILE_FLAT_NODE& root = layout[0];
    for (U32 k = 0; k < root.ChildCount; ++k)
      if (layout[root.FirstChild + k].Flags & CODE_PROFILE_FLAT_STATS::FLAG_LEAF_INST)
        ComputeNodeStats(root.FirstChild + k, copyUnfiltered);
  }
  for (U32 i : deferred) ComputeNodeStats(i, copyUnfiltered);
  ComputeNodeStats(0, copyUnfiltered);
}

CCodeProfileDataModel::STATS_PASS::STATS_PASS(CCodeProfileDataModel& model) : m_model(model) {
  if (m_model.m_passDepth++ != 0) return;
  m_model.m_passBudgetLeft = m_model.m_passBudget;
  m_model.m_passEmpty = CountersEmpty();
  m_model.m_passAnyTotal = CounterTable_GetTotal(CodeProfileFetchCounts) != 0 ||
                           CounterTable_GetTotal(CodeProfileSnapshotFetchCounts) != 0;
  m_model.m_counters->Load();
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

bool CCodeProfileDataModel::CopiesUnfiltered() const {
  return m_loadSet.ExcludedIds.isEmpty() && m_coverageSet.ExcludedIds.isEmpty();
}

void CCodeProfileDataModel::FinishPass(bool copyUnfiltered) {
  m_flat->CountersEmpty = PassCountersEmpty();
  m_flat->AnyTotal = PassAnyTotal();
  m_flat->SameRecords = copyUnfiltered;
  // The nodes' records are refilled from the arrays when next read.
  ++m_flat->Generation;
  SetReferencesFromRoot();
}

void CCodeProfileDataModel::RecomputeStats() {
  // The tree is large (a node per instruction): the statistics are computed in the flat arrays, children
  // before parents, without reaching the nodes themselves.
  const STATS_PASS pass(*this);
  if (!FlatLayoutCurrent()) BuildFlatLayout();
  const bool copyUnfiltered = CopiesUnfiltered();
  CODE_PROFILE_FLAT_STATS& f = *m_flat;
  const U32 count = static_cast<U32>(f.Layout.size());
  if (!copyUnfiltered) f.Records[1].resize(count);
  ComputeNodesAndRoot(nullptr, copyUnfiltered);
  FinishPass(copyUnfiltered);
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

// The addresses each node's own computation reads (ComputeOwnStats, ComputeRunCount); its children's are
// theirs. Nodes with data ranges are kept for the data-range check.
void CCodeProfileDataModel::BuildReaderIndex() {
  m_readers.clear();
  m_dataRangeNodes.clear();
  const CODE_PROFILE_FLAT_STATS& f = *m_flat;
  for (U32 i = 0; i < f.Layout.size(); ++i) {
    const CODE_PROFILE_FLAT_NODE& l = f.Layout[i];
    const auto add = [this, i](U64 start, U64 end) {
      if (end > start) m_readers.push_back({start, end, i});
    };
    const auto point = [&add](U64 a) { add(a, CodeProfile_RangeEnd(a, 1)); };
    const U64 address = f.Addresses[i];
    const bool built = (l.Flags & CODE_PROFILE_FLAT_STATS::FLAG_BUILT_CHILDREN) != 0;
    switch (l.Kind) {
      case CPN_INST:
      case CPN_FUNCTION_NO_RANGE:
      case CPN_SRC_LINE:
        point(address);
        break;
      case CPN_FUNCTION:
        point(address);
        if (!built) add(address, CodeProfile_RangeEnd(address, f.Nodes[i]->Size));
        break;
      case CPN_NO_FUNCTION:
        point(address);
        if (!built)
          for (const ELFW_ADDR_RANGE& r : f.Nodes[i]->AddrRanges)
            add(r.first, CodeProfile_RangeEnd(r.first, r.second));
        break;
      default:
        break;
    }
    if (l.Flags & CODE_PROFILE_FLAT_STATS::FLAG_DATA_RANGES) m_dataRangeNodes.push_back(f.Nodes[i]);
  }
  std::sort(m_readers.begin(), m_readers.end(),
            [](const STATS_READER& a, const STATS_READER& b) { return a.Start < b.Start; });
  m_readerMaxEnd.resize(m_readers.size());
  U64 maxEnd = 0;
  for (size_t i = 0; i < m_readers.size(); ++i)
    m_readerMaxEnd[i] = maxEnd = std::max(maxEnd, m_readers[i].End);
  m_readerGeneration = m_flatGeneration;
}

void CCodeProfileDataModel::MarkDirty(U32 i) {
  for (;;) {
    if (m_dirty[i]) return;
    m_dirty[i] = 1;
    m_dirtyList.push_back(i);
    if (i == 0) return;
    i = m_flat->Layout[i].Parent;
  }
}

void CCodeProfileDataModel::MarkReadersOf(U64 address) {
  // The readers that start at or before the address, walked back while one of them may still reach it.
  auto it = std::upper_bound(m_readers.begin(), m_readers.end(), address,
                             [](U64 a, const STATS_READER& r) { return a < r.Start; });
  for (size_t i = static_cast<size_t>(it - m_readers.begin()); i-- > 0 && m_readerMaxEnd[i] > address;) {
    if (m_readers[i].End <= address) continue;
    MarkDirty(m_readers[i].Flat);
  }
}

void CCodeProfileDataModel::RefreshStats() {
  const STATS_BASELINE now = CurrentBaseline();
  const bool copyUnfiltered = CopiesUnfiltered();
  if (!m_statsCurrent || m_changedOverflow || !FlatLayoutCurrent() || copyUnfiltered != m_flat->SameRecords ||
      now.Empty != m_baseline.Empty || now.AnyTotal != m_baseline.AnyTotal ||
      now.SnapshotFetchTotal != m_baseline.SnapshotFetchTotal ||
      now.SnapshotAltExecTotal != m_baseline.SnapshotAltExecTotal) {
    RecomputeStats();
    return;
  }
  if (m_readerGeneration != m_flatGeneration) BuildReaderIndex();
  std::sort(m_changedAddrs.begin(), m_changedAddrs.end());
  m_changedAddrs.erase(std::unique(m_changedAddrs.begin(), m_changedAddrs.end()), m_changedAddrs.end());
  for (U64 a : m_changedAddrs) MarkReadersOf(a);
  m_changedAddrs.clear();
  // The totals move without an address: the root and [Unaccounted] are recomputed every time.
  MarkDirty(0);
  const CODE_PROFILE_FLAT_NODE& root = m_flat->Layout[0];
  for (U32 k = 0; k < root.ChildCount; ++k)
    if (m_flat->Layout[root.FirstChild + k].Kind == CPN_UNACCOUNTED) MarkDirty(root.FirstChild + k);
  // The marked nodes only, children (later in the layout) first.
  const STATS_PASS pass(*this);
  std::sort(m_dirtyList.begin(), m_dirtyList.end(), std::greater<U32>());
  ComputeNodesAndRoot(&m_dirtyList, copyUnfiltered);
  for (U32 i : m_dirtyList) m_dirty[i] = 0;
  m_dirtyList.clear();
  FinishPass(copyUnfiltered);
}

U64 CCodeProfileDataModel::GetDataRangeFetchCount(CCodeProfileNode& node) {
  if (CountersEmpty()) return 0;
  U64 sum = 0;
  if (&node == &m_root && FlatLayoutCurrent()) {
    // The root's sum is that over the nodes with data ranges, which the refresh's index lists.
    if (m_readerGeneration != m_flatGeneration) BuildReaderIndex();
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
