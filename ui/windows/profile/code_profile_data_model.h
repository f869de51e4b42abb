// The code profile's data model: the tree of source files, functions, lines and instructions built from
// the symbol store and the instruction decoder, the statistics of every node from the per-instruction
// counters of the counter store, and the load and coverage filters that take nodes out of the filtered
// statistics. The first model of the process is the code profile window's; the counter store's hooks and
// FindNode work on it. GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "ui/framework/table_model.h"
#include "ui/windows/profile/code_profile_node.h"

class QTimer;

class CCodeProfileDataModel : public CTableModel {
 public:
  enum : U32 {
    OPTION_SHOW_FULL_PATHS = 0x1,
    OPTION_GROUP_BY_FILES = 0x80,
    OPTION_SORT_RESPECTS_FILTERS = 0x100,
    OPTION_PARENT_RELATIVE_LOAD = 0x200,
  };

  explicit CCodeProfileDataModel(QObject* view);
  ~CCodeProfileDataModel() override;

  static CCodeProfileDataModel* GetFirstModel();

  // ---- the tree as an item model (the columns and roles come with the window) ----
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // The node of an index; the root for an invalid one.
  CCodeProfileNode& NodeOf(const QModelIndex& index) const;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void Clear() override;
  void ClearRequestStates() override;

  CCodeProfileNode& GetRoot() { return m_root; }
  U32 GetOptions() const { return m_options; }
  void SetOptions(U32 options) {
    m_options = options;
    m_statsCurrent = false;
  }
  bool IsLazyBuild() const { return m_lazyBuild != 0; }
  float GetLoadReference() const { return m_loadReference; }
  float GetInstReference() const { return m_instReference; }
  float GetSrcReference() const { return m_srcReference; }
  // Until the next RecomputeStats; the bars scale by these.
  void SetReferences(float load, float inst, float src) {
    m_loadReference = load;
    m_instReference = inst;
    m_srcReference = src;
  }
  const CODE_PROFILE_FILTER_SET& GetFilterSet(int setNo) const {
    return setNo == 1 ? m_loadSet : m_coverageSet;
  }
  // Replaces both filter sets; the next build applies their patterns to the new tree.
  void SetFilterSets(const CODE_PROFILE_FILTER_SET& load, const CODE_PROFILE_FILTER_SET& coverage) {
    m_loadSet = load;
    m_coverageSet = coverage;
    m_statsCurrent = false;
  }
  const QList<ADDR_RANGE>& GetStatsRanges() const { return m_statsRanges; }

  // ---- cells, sort keys and bars ----
  QString GetDisplayText(CCodeProfileNode& node, int column);
  QVariant GetDecorationIcon(const QModelIndex& index) const;
  QVariant GetSortKey(const QModelIndex& index);
  // Fraction 0 to 1 of a bar (secondary: the partial coverage part).
  double GetBarFraction(CCodeProfileNode& node, int column, bool secondary);
  // Primary fraction x 10000 in bits 63 to 32, secondary in bits 31 to 0; none in the view's current row.
  QVariant GetBarValue(const QModelIndex& index);
  QVariant GetCheckState(const QModelIndex& index);

  // ---- on the window's model (the first one); nothing without it ----
  // Clears the execution counters and recomputes; the views hear of it at most once per 200 ms.
  static void ResetCounters();
  // The same at a given time in milliseconds since the epoch.
  static void ResetCountersAt(U64 nowMs);
  // A root whose children are copies of the topmost nodes of the set (1 load, 2 coverage).
  static CCodeProfileNode CollectExcluded(int setNo);
  // Excludes the node from the sets that do not hold it yet, or includes it in both when both do.
  static void ToggleExclusion(const QModelIndex& index);
  // LoadChildren for the index and every row below; an invalid index walks the whole tree.
  void LoadAllChildren(const QModelIndex& index, U64 depth = 0);

  // ---- statistics ----
  void ComputeCounts(CCodeProfileNode& node, int record, U64 depth);
  void RecomputeStats();
  // Load in percent of the record's fetch count: of the root's, or of the parent's with parent-relative
  // load; 0 when that is 0.
  float GetLoad(const CCodeProfileNode& node, int record) const;
  U64 GetDataRangeFetchCount(CCodeProfileNode& node);

  // ---- live refresh ----
  // The intake's note that the counts of the address changed. Every change of the live counts between two
  // refreshes must be noted, or RefreshStats misses it.
  void NoteCountChanged(U64 address);
  // What RecomputeStats gives, recomputing only the nodes that read a noted address and their ancestors;
  // the whole tree after anything else changed (tree, filters, options, snapshot counts, a reset).
  void RefreshStats();
  // The next RefreshStats recomputes the whole tree.
  void InvalidateStats() { m_statsCurrent = false; }
  static CCodeProfileNode& FindNode(U32 id);
  void RebuildNodeIndex();
  QList<ELFW_ADDR_RANGE> GetSourceWindowRanges() const;
  void SetSourceWindowRanges(QObject* window, const QList<ELFW_ADDR_RANGE>& ranges);
  bool IsExcluded(CCodeProfileNode& node, int setNo);
  // The counter store's hooks: 1 when the instruction at the address is excluded in the first model.
  static U8 IsInstExcludedFromLoad(U64 address);
  static U8 IsInstExcludedFromCoverage(U64 address);
  // Asked before the hooks read the filters: the tree they hold may wait to be built.
  void SetTreeProvider(std::function<void()> provider) { m_treeProvider = std::move(provider); }

  // ---- building ----
  void Rebuild(bool lazy, bool sort);
  void SetTree(const CCodeProfileNode& node);
  CCodeProfileNode BuildTree(bool sort);
  QList<CCodeProfileNode> BuildSrcFileNodes();
  CCodeProfileNode BuildSrcFileNode(U32 fileNo);
  CCodeProfileNode BuildNoSourceNode();
  void AppendFunctionNodes(CCodeProfileNode& parent, const QList<ELF_SYM_HANDLE>& handles, U32 fileNo);
  CCodeProfileNode BuildFunctionNode(ELF_SYM_HANDLE handle);
  CCodeProfileNode BuildNoFunctionNode(U32 fileNo);
  void AppendLineNodes(CCodeProfileNode& parent, const QList<ELFW_ADDR_RANGE>& ranges,
                       const QList<ELFW_ADDR_RANGE>& dataRanges);
  CCodeProfileNode BuildLineNode(const ELFW_ADDR_RANGE& span);
  CCodeProfileNode BuildNoLineNode(const QList<ELFW_ADDR_RANGE>& ranges);
  static QList<ELFW_ADDR_RANGE> GetNoLineRanges(const QList<ELFW_ADDR_RANGE>& ranges,
                                                const QList<ELFW_ADDR_RANGE>& spans,
                                                const QList<ELFW_ADDR_RANGE>& dataRanges);
  void AppendInstNodes(CCodeProfileNode& parent, const ELFW_ADDR_RANGE& range, const CSrcLoc& loc);
  CCodeProfileNode BuildInstNode(const ELFW_ADDR_RANGE& range, const CSrcLoc& loc);
  // The instructions AppendInstNodes makes nodes of, as (start, size), in address order.
  static void CollectInstRanges(const ELFW_ADDR_RANGE& range, std::vector<ELFW_ADDR_RANGE>& out);
  // The sorted tree down to the functions, whose lines and instructions are left out (each holds a
  // placeholder), and without the [NoFunction] groups; no statistics. What an export walks function by
  // function instead of the complete tree.
  CCodeProfileNode BuildOutline();
  void SortChildren(CCodeProfileNode& node);
  void UpdateStatsRanges();
  // Replaces lazily built children by the complete subtree; true when it did.
  bool LoadChildren(const QModelIndex& index, bool relink);
  bool LoadChildren(CCodeProfileNode& node, const QModelIndex& index, bool relink);

  // ---- analysis in slices ----
  // Sliced, a pass analyses the ranges of the functions it finds not analysed yet (their instructions'
  // coverage and lines) up to a budget of addresses; the others wait for slices between event-loop turns
  // and read 0 until then, and a pass over the whole tree follows the last slice. Budgets count aligned
  // addresses. Off (the default), every pass analyses all it needs at once.
  enum : int { ANALYSIS_PROGRESS = 0, ANALYSIS_DONE = 1, ANALYSIS_CANCELED = 2 };
  void SetSlicedAnalysis(bool sliced) { m_sliced = sliced; }
  void SetAnalysisBudgets(U64 passAddresses, U64 sliceAddresses) {
    m_passBudget = passAddresses;
    m_sliceBudget = sliceAddresses ? sliceAddresses : 1;
  }
  bool IsAnalysisPending() const { return m_pendingNext < m_pendingRanges.size(); }
  // Addresses analysed by the slices so far, and in all, since the slices began.
  U64 GetAnalysisDone() const { return m_analysisDone; }
  U64 GetAnalysisTotal() const { return m_analysisTotal; }
  // Drops what waits; the nodes not analysed keep reading 0 until a pass finds them again.
  void CancelAnalysis();
  // Told of each slice's progress, of the pass after the last slice and of a cancel.
  void SetAnalysisHandler(std::function<void(int)> handler) { m_analysisHandler = std::move(handler); }

  // ---- filters ----
  // On the first model; -1 when there is none or a filter run is in progress.
  static int AddFilter(const QString& text, bool include, int setNo);
  int AddFilters(const QStringList& texts, bool include, int setNo);
  int ApplyFilters(CCodeProfileNode& node, const QModelIndex& index, CODE_PROFILE_FILTER_SET& set, int first);
  void UpdateAfterFilterChange();
  // A run of filters applied in one walk: those confined to a function's addresses, by address, and the
  // others; all include or all exclude.
  struct FILTER_RUN {
    std::vector<const CODE_PROFILE_FILTER*> Scoped;
    std::vector<const CODE_PROFILE_FILTER*> Unscoped;
    bool Include = false;
  };
  // Narrows [first, end) of the run's confined filters to a function node's addresses; false when no filter
  // of the run reaches the node.
  static bool NarrowToNode(const CCodeProfileNode& node, const FILTER_RUN& run, size_t* first, size_t* end);
  void MatchFilters(CCodeProfileNode& node, const QModelIndex& index, const FILTER_RUN& run, size_t first,
                    size_t end, CODE_PROFILE_FILTER_SET& set, U64 depth);
  void RemoveAllFilters();
  static void SortExcludedList(QList<CCodeProfileNode>& nodes);
  // Sets the command's argument to the text and triggers it; 0 when it ran, -1 when it was not available.
  static int RunFilterCommand(int commandId, const QString& text);
  bool IsApplyingFilters() const { return m_applyingFilters; }

 private:
  int SortRecord() const;
  const CODE_PROFILE_STATS& SortStats(const CCodeProfileNode& node) const;
  QVariant GetSecondarySortKey(const CCodeProfileNode& node, int column) const;
  bool HasSortValue(CCodeProfileNode& node, int column);
  QVariant GetTotalValue(CCodeProfileNode& node, int column) const;
  static void CollectExcludedInto(CCodeProfileNode& node, const CODE_PROFILE_FILTER_SET& set,
                                  QList<CCodeProfileNode>& out, U64 depth);
  void ClearTree();
  void ComputeNodeCounts(CCodeProfileNode& node, int record);
  void IndexSubtree(CCodeProfileNode& node);
  // The files (or the functions) and [Unaccounted] below the root, unsorted.
  void AppendTopNodes(CCodeProfileNode& root);
  // The statistics in the flat arrays (code_profile_node.h), by layout position.
  bool FlatLayoutCurrent() const;
  void BuildFlatLayout();
  bool FlatExcludedFromLoad(U32 i, int record);
  bool FlatExcludedFromCoverage(U32 i, int record);
  bool IsFlatInstConditional(U32 i);
  void SumChildStats(U32 i, int record, bool noLoad, bool noCoverage, CODE_PROFILE_FLAT_RECORD& s) const;
  void ComputeRangeStats(CCodeProfileNode& node, bool noLoad, bool noCoverage, CODE_PROFILE_FLAT_RECORD& s);
  // Whether the range's statistics are to be computed now: analysed already, nothing fetched there, or
  // within what is left of the pass's budget (which it then takes).
  bool AnalyzeNow(U64 start, U64 end);
  void QueueAnalysis(U64 start, U64 end);
  void OnAnalysisSlice();
  // False when no address of the node's data ranges was fetched and the ranges are of usual sizes.
  bool MayHaveDataFetches(U32 i);
  bool LookAtDataRanges(CODE_PROFILE_FLAT_STATS::DATA_RANGE_SPAN& span);
  void CheckDataRanges(U32 i, U32 insts, U32 lines, CODE_PROFILE_FLAT_RECORD& s);
  void ComputeOwnStats(U32 i, int record);
  U64 FlatRunCount(U32 i, U64 childRuns, U64 instExec) const;
  void ComputeRunCount(U32 i);
  void ComputeMaxima(U32 i, bool copyUnfiltered);
  bool ComputeUnfilteredNodeStats(U32 i);
  void ComputeNodeStats(U32 i, bool copyUnfiltered);
  void ComputeNodesAndRoot(const std::vector<U32>* list, bool copyUnfiltered);
  bool CopiesUnfiltered() const;
  void FinishPass(bool copyUnfiltered);
  // While one lives, the counter store's totals are read once: they hold still during a pass, and a pass
  // asks them for every node.
  class STATS_PASS {
   public:
    explicit STATS_PASS(CCodeProfileDataModel& model);
    ~STATS_PASS();
    STATS_PASS(const STATS_PASS&) = delete;
    STATS_PASS& operator=(const STATS_PASS&) = delete;

   private:
    CCodeProfileDataModel& m_model;
  };
  // No counts at all (CodeProfile_GetTotalCount is 0).
  bool PassCountersEmpty() const;
  // A live or snapshot fetch total is not 0.
  bool PassAnyTotal() const;
  int m_passDepth = 0;
  bool m_passEmpty = true;
  bool m_passAnyTotal = false;
  void SetReferencesFromRoot();
  // The incremental refresh: the index of the nodes by the addresses whose counts they read themselves,
  // the marking, and the passes over the marked nodes only.
  struct STATS_READER {
    U64 Start;
    U64 End;
    U32 Flat;
  };
  void BuildReaderIndex();
  void MarkDirty(U32 i);
  void MarkReadersOf(U64 address);
  struct STATS_BASELINE {
    bool Empty = true;
    bool AnyTotal = false;
    U64 SnapshotFetchTotal = 0;
    U64 SnapshotAltExecTotal = 0;
  };
  STATS_BASELINE CurrentBaseline() const;
  bool ExcludedFromCoverage(CCodeProfileNode& node, int record);
  static U8 IsInstExcluded(U64 address, int setNo);
  QModelIndex IndexOfNode(CCodeProfileNode& node) const;
  void ResolveFilter(CODE_PROFILE_FILTER& filter) const;
  bool NodeMatches(CCodeProfileNode& node, const CODE_PROFILE_FILTER& filter) const;

  float m_loadReference = 0;
  float m_instReference = 0;
  float m_srcReference = 0;
  CODE_PROFILE_FILTER_SET m_loadSet;
  CODE_PROFILE_FILTER_SET m_coverageSet;
  U8 m_lazyBuild = 1;
  U32 m_options = 0;
  QList<ADDR_RANGE> m_statsRanges;
  QHash<QObject*, QList<ELFW_ADDR_RANGE>> m_windowRanges;
  QHash<U32, CCodeProfileNode*> m_nodeIndex;
  // Children loaded without relinking have left the index behind; the next lookup rebuilds it.
  bool m_nodeIndexStale = false;
  bool m_applyingFilters = false;
  // The statistics are those of the last RecomputeStats plus the noted changes.
  bool m_statsCurrent = false;
  STATS_BASELINE m_baseline;
  std::vector<U64> m_changedAddrs;
  bool m_changedOverflow = false;
  // Nodes change places only when the tree is replaced or children are loaded: the generation counts that.
  U64 m_treeGeneration = 1;
  U64 m_readerGeneration = 0;
  std::vector<STATS_READER> m_readers;  // by start
  std::vector<U64> m_readerMaxEnd;      // the largest end up to each reader
  std::vector<CCodeProfileNode*> m_dataRangeNodes;
  std::unique_ptr<CODE_PROFILE_FLAT_STATS> m_flat;
  U64 m_flatVersion = ~0ull;
  bool m_flatStale = true;
  U64 m_flatGeneration = 0;
  std::vector<U8> m_dirty;
  std::vector<U32> m_dirtyList;
  struct PASS_COUNTERS;
  std::unique_ptr<PASS_COUNTERS> m_counters;
  bool m_sliced = false;
  // A slice of 16,384 addresses takes some 30 ms on a large program's code.
  U64 m_passBudget = 32768;
  U64 m_sliceBudget = 16384;
  U64 m_passBudgetLeft = 0;
  std::vector<std::pair<U64, U64>> m_pendingRanges;  // [start, end)
  std::unordered_set<U64> m_pendingStarts;
  size_t m_pendingNext = 0;
  U64 m_analysisDone = 0;
  U64 m_analysisTotal = 0;
  QTimer* m_analysisTimer = nullptr;
  std::function<void(int)> m_analysisHandler;
  std::function<void()> m_treeProvider;
  CCodeProfileNode m_root;
};
