// Building the code profile tree from the symbol store and the instruction decoder, and loading the
// children of lazily built nodes.
#include <QMap>
#include <QMutexLocker>
#include <QSet>
#include <algorithm>
#include <tuple>

#include "core/core.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/address_range.h"
#include "foundation/log.h"
#include "ui/windows/profile/code_profile_data_model.h"

namespace {

// This value marks an address that is not known. The builders test a start against it before doing
// arithmetic, because adding a size to it would wrap round.
constexpr U64 kAllOnes = ~0ull;
// The limit is inclusive: a size of 1000000 passes TooLargeOrEmpty and 1000001 does not.
constexpr U64 kNodeSizeLimit = 1000000;
constexpr U64 kElfHandleBit = 1ull << 51;

// Functions, lines, instructions and statistics ranges have to pass this test. A source file's
// overall span does not, so a file may be larger than the limit while its functions may not.
bool TooLargeOrEmpty(U64 start, U64 size) { return size == 0 || start == kAllOnes || size > kNodeSizeLimit; }

// A function or [NoFunction] group built lazily gets this one child, so it has a row to expand
// without its lines having been read. LoadChildren replaces it with the real children.
CCodeProfileNode PlaceholderChild() { return CCodeProfileNode(); }

QList<ADDR_RANGE> AsAddrRanges(const QList<ELFW_ADDR_RANGE>& list) {
  QList<ADDR_RANGE> out;
  for (const ELFW_ADDR_RANGE& r : list) out.append(ADDR_RANGE{r.first, r.second});
  return out;
}

// Line nodes are ordered by line, column, then file number.
using LINE_KEY = std::tuple<U32, U32, U32>;

}  // namespace

// ---- rebuilding ------------------------------------------------------------------------------------

void CCodeProfileDataModel::Rebuild(bool lazy, bool sort) {
  // A regroup between two filters of a run would leave the run walking a tree that is gone.
  if (m_applyingFilters) {
    // The old tree, its node index and its statistics stay as they were when the request is
    // refused.
    Log_Warning(
        QStringLiteral("Code profile filters are still being applied; the request was not carried out."));
    return;
  }
  // BuildFunctionNode and BuildNoFunctionNode read this flag far down the build. It is cleared
  // again below, so that a later build outside Rebuild is complete unless its caller asks
  // otherwise.
  m_lazyBuild = lazy ? 1 : 0;
  // Model indexes carry raw node pointers, and ClearTree destroys the nodes. The whole replacement
  // therefore has to lie between the begin and the end of the reset.
  CTableModel::BeginResetModel();
  ClearTree();
  m_root = BuildTree(sort);
  // BuildTree empties the index when it hands the tree out, so the index is filled again from the
  // tree's final place in m_root.
  RebuildNodeIndex();
  m_lazyBuild = 0;
  UpdateStatsRanges();
  RecomputeStats();
  CTableModel::EndResetModel();
  ApplyFilters(m_root, QModelIndex(), m_loadSet, 0);
  ApplyFilters(m_root, QModelIndex(), m_coverageSet, 0);
}

void CCodeProfileDataModel::SetTree(const CCodeProfileNode& node) {
  if (m_applyingFilters) return;
  CTableModel::BeginResetModel();
  ClearTree();
  m_root = node;
  // A node copied out of another tree may still name its old parent. GetLoad reads the parent's
  // count when loads are parent-relative, so the root must have none.
  m_root.Parent = nullptr;
  RecomputeStats();
  CTableModel::EndResetModel();
}

// Builds a lazy tree and returns it without touching m_root. Neither ComputeCounts nor
// RecomputeStats runs on it, so the caller gets structure and names but no figures.
CCodeProfileNode CCodeProfileDataModel::BuildOutline() {
  const U8 wasLazy = m_lazyBuild;
  m_lazyBuild = 1;
  CCodeProfileNode root;
  root.Kind = CPN_ROOT;
  AppendTopNodes(root);
  SortChildren(root);
  // No relink pass: appending and moving nodes link each to its parent, and reordering renumbers the rows.
  m_lazyBuild = wasLazy;
  return root;
}

// Uses m_root as its workspace: the tree held there is overwritten, and an empty root is left
// behind. The caller has to store the returned tree. Whether lines and instructions are included
// depends on m_lazyBuild as the caller set it.
CCodeProfileNode CCodeProfileDataModel::BuildTree(bool sort) {
  CCodeProfileNode root;
  root.Kind = CPN_ROOT;
  AppendTopNodes(root);
  if (sort) SortChildren(root);
  root.Relink();
  // The statistics read the model's root (the [Unaccounted] sums, the loads): compute them in place.
  m_root = std::move(root);
  // The counts must come before RecomputeStats, whose flat layout copies them from the nodes.
  // Record 0 counts everything; record 1 leaves out nodes in the coverage exclusion set.
  ComputeCounts(m_root, 0, 0);
  ComputeCounts(m_root, 1, 0);
  RebuildNodeIndex();
  RecomputeStats();
  CCodeProfileNode built = std::move(m_root);
  m_root = CCodeProfileNode();
  m_root.Kind = CPN_ROOT;
  // The index still points at nodes of the tree just moved out. Emptying it and marking it stale
  // makes FindNode rebuild it before the next look-up.
  m_nodeIndex.clear();
  m_nodeIndexStale = true;
  return built;
}

void CCodeProfileDataModel::AppendTopNodes(CCodeProfileNode& root) {
  if (m_options & OPTION_GROUP_BY_FILES) {
    for (CCodeProfileNode& n : BuildSrcFileNodes()) root.AppendChild(std::move(n));
  } else {
    QList<ELF_SYM_HANDLE> functions;
    {
      // The lock covers only the fetching of the list; the nodes are built after it is released.
      QMutexLocker lock(&ELFW_Lock);
      functions = ELFW_GetFunctions();
    }
    AppendFunctionNodes(root, functions, 0xFFFFFFFFu);
  }
  // An empty symbol store gives an empty tree rather than a lone [Unaccounted] row. That row later
  // shows the fetches its siblings do not explain: with a total of 1000 and 900 among the
  // siblings, it gets 100.
  if (root.ChildCount() > 0) {
    CCodeProfileNode unaccounted;
    unaccounted.Kind = CPN_UNACCOUNTED;
    unaccounted.Name = QStringLiteral("[Unaccounted]");
    unaccounted.SymHandle = 6;
    root.AppendChild(std::move(unaccounted));
  }
}

QList<CCodeProfileNode> CCodeProfileDataModel::BuildSrcFileNodes() {
  QList<U32> numbers;
  {
    QMutexLocker lock(&ELFW_Lock);
    numbers = ELFW_GetSrcFileNumbers();
  }
  // Repeats go; the order is the hash set's, as sorting is the sort flag's or the view's business.
  const QSet<U32> unique(numbers.begin(), numbers.end());
  QList<CCodeProfileNode> out;
  for (U32 fileNo : unique) {
    CCodeProfileNode n = BuildSrcFileNode(fileNo);
    if (n.IsValid()) out.append(std::move(n));
  }
  // Without a single valid file node the list stays empty, and AppendTopNodes then adds no
  // [Unaccounted] row either.
  if (!out.isEmpty()) out.append(BuildNoSourceNode());
  return out;
}

// Start and Size give the file's overall span, while AddrRanges lists the pieces that belong to
// it. A file without code yields an invalid node, which the caller drops.
CCodeProfileNode CCodeProfileDataModel::BuildSrcFileNode(U32 fileNo) {
  const ELFW_ADDR_RANGE range = ELFW_GetSrcFileAddrRange(fileNo);
  if (range.second == 0 || range.first == kAllOnes) return CCodeProfileNode();
  CCodeProfileNode n;
  n.Kind = CPN_SRC_FILE;
  n.Start = range.first;
  n.Size = range.second;
  n.AddrRanges = ELFW_GetSrcFileAddrRanges(fileNo);
  n.ShowFullPath = (m_options & OPTION_SHOW_FULL_PATHS) ? 1 : 0;
  n.Loc = CSrcLoc{fileNo, 0, 0, 0};
  n.FileNo = fileNo;
  AppendFunctionNodes(n, ELFW_GetSrcFileFunctions(fileNo), fileNo);
  return n;
}

CCodeProfileNode CCodeProfileDataModel::BuildNoSourceNode() {
  CCodeProfileNode n;
  n.Kind = CPN_NO_SOURCE;
  n.Name = QStringLiteral("[NoSource]");
  n.FileNo = 0xFFFFFFFFu;
  AppendFunctionNodes(n, ELFW_GetFunctionsWithoutSource(), 0xFFFFFFFFu);
  return n;
}

// Handles that yield no valid node are skipped silently, so the parent can end up with fewer
// children than there are handles. Nodes are moved in, which avoids copying whole subtrees.
void CCodeProfileDataModel::AppendFunctionNodes(CCodeProfileNode& parent,
                                                const QList<ELF_SYM_HANDLE>& handles, U32 fileNo) {
  for (ELF_SYM_HANDLE h : handles) {
    CCodeProfileNode n = BuildFunctionNode(h);
    if (n.IsValid()) parent.AppendChild(std::move(n));
  }
  CCodeProfileNode noFunction = BuildNoFunctionNode(fileNo);
  if (noFunction.IsValid()) parent.AppendChild(std::move(noFunction));
}

CCodeProfileNode CCodeProfileDataModel::BuildFunctionNode(ELF_SYM_HANDLE handle) {
  if (handle == 0) return CCodeProfileNode();
  CCodeProfileNode n;
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(handle);
  n.Start = range.first;
  n.Size = range.second;
  n.DataRanges = ELFW_GetFunctionDataRanges(range.first, range.second);
  n.Loc = ELFW_GetSymbolDefLoc(handle);
  n.SymHandle = handle;
  // Address 0 alone does not mean a missing range: (0, 64) is a function at address 0, while (0,
  // 0) has no range.
  n.Kind = range.first == kAllOnes || (range.first == 0 && range.second == 0) ? CPN_FUNCTION_NO_RANGE
                                                                              : CPN_FUNCTION;
  if ((handle >> 52) == 0xB23 && (handle & kElfHandleBit)) {
    n.Kind = CPN_FUNCTION;
  } else {
    const U16 tag = ELF_GetSymbolTag(handle);
    if (tag == 0x11) {
      n.Kind = CPN_SRC_FILE;
    } else if (tag != 0x2E) {
      return CCodeProfileNode();
    }
  }
  // This return must precede the size test, which would reject a size of 0. Such a function stays
  // in the tree as a row without children.
  if (n.Kind == CPN_FUNCTION_NO_RANGE) return n;
  if (TooLargeOrEmpty(n.Start, n.Size)) return CCodeProfileNode();
  if (m_lazyBuild)
    n.AppendChild(PlaceholderChild());
  else
    AppendLineNodes(n, {ELFW_ADDR_RANGE(n.Start, n.Size)}, n.DataRanges);
  return n;
}

// The code of this group lies only in AddrRanges; Start and Size are left unset. The file number
// goes into Loc, while FileNo itself holds the no-file value.
CCodeProfileNode CCodeProfileDataModel::BuildNoFunctionNode(U32 fileNo) {
  CCodeProfileNode n;
  n.Kind = CPN_NO_FUNCTION;
  n.Name = QStringLiteral("[NoFunction]");
  n.FileNo = 0xFFFFFFFFu;
  n.Loc = CSrcLoc{fileNo, 0, 0, 0};
  n.AddrRanges = ELFW_GetSrcFileNoFunctionRanges(fileNo);
  if (n.AddrRanges.isEmpty()) return CCodeProfileNode();
  if (m_lazyBuild)
    n.AppendChild(PlaceholderChild());
  else
    AppendLineNodes(n, n.AddrRanges, {});
  return n;
}

// ---- lines and instructions ------------------------------------------------------------------------

QList<ELFW_ADDR_RANGE> CCodeProfileDataModel::GetNoLineRanges(const QList<ELFW_ADDR_RANGE>& ranges,
                                                              const QList<ELFW_ADDR_RANGE>& spans,
                                                              const QList<ELFW_ADDR_RANGE>& dataRanges) {
  if (spans.isEmpty()) return ranges;
  QList<ELFW_ADDR_RANGE> out;
  // Data is taken out first, then the code that has lines. For a range at 0x100 of size 0x40, data
  // at 0x130 of size 0x10 and a line span at 0x100 of size 0x20, the result is 0x120 with size
  // 0x10.
  for (const ADDR_RANGE& r : Util_SubtractAddrRanges(
           Util_SubtractAddrRanges(AsAddrRanges(ranges), AsAddrRanges(dataRanges)), AsAddrRanges(spans)))
    out.append(ELFW_ADDR_RANGE(r.Start, r.Size));
  return out;
}

// Line nodes are gathered in a map first, so that the children come out in source order although
// the spans arrive in the order of the line table look-up.
void CCodeProfileDataModel::AppendLineNodes(CCodeProfileNode& parent, const QList<ELFW_ADDR_RANGE>& ranges,
                                            const QList<ELFW_ADDR_RANGE>& dataRanges) {
  const QList<ELFW_ADDR_RANGE> spans = ELFW_GetSrcLineSpans(ranges);
  QMap<LINE_KEY, CCodeProfileNode> lines;
  for (const ELFW_ADDR_RANGE& span : spans) {
    CCodeProfileNode n = BuildLineNode(span);
    if (n.IsValid()) lines.insert(LINE_KEY(n.Loc.Line, n.Loc.Column, n.Loc.FileNo), std::move(n));
  }
  const QList<ELFW_ADDR_RANGE> noLine = GetNoLineRanges(ranges, spans, dataRanges);
  if (!noLine.isEmpty()) {
    CCodeProfileNode n = BuildNoLineNode(noLine);
    // The smallest key puts the code without a line ahead of the numbered lines.
    if (n.IsValid()) lines.insert(LINE_KEY(0, 0, 0), std::move(n));
  }
  for (auto it = lines.begin(); it != lines.end(); ++it) parent.AppendChild(std::move(it.value()));
}

// The location at the span's first address stands for the whole span. Instructions are then read
// block by block, so that code between two blocks is not credited to this line.
CCodeProfileNode CCodeProfileDataModel::BuildLineNode(const ELFW_ADDR_RANGE& span) {
  if (TooLargeOrEmpty(span.first, span.second)) return CCodeProfileNode();
  CCodeProfileNode n;
  n.Kind = CPN_SRC_LINE;
  n.Loc = ELFW_GetSrcLocAt(span.first);
  n.AddrRanges = ELFW_GetSrcLocAddrBlocks(n.Loc, span);
  if (n.Loc.Line == 0) n.Name = QStringLiteral("[NoLine]");
  for (const ELFW_ADDR_RANGE& block : n.AddrRanges) AppendInstNodes(n, block, n.Loc);
  return n;
}

CCodeProfileNode CCodeProfileDataModel::BuildNoLineNode(const QList<ELFW_ADDR_RANGE>& ranges) {
  if (ranges.isEmpty()) return CCodeProfileNode();
  CCodeProfileNode n;
  n.Kind = CPN_NO_LINE;
  n.Name = QStringLiteral("[NoLine]");
  n.AddrRanges = ranges;
  n.Loc = CSrcLoc{0xFFFFFFFFu, 0, 0, 0};
  for (const ELFW_ADDR_RANGE& r : ranges) AppendInstNodes(n, r, n.Loc);
  return n;
}

void CCodeProfileDataModel::AppendInstNodes(CCodeProfileNode& parent, const ELFW_ADDR_RANGE& range,
                                            const CSrcLoc& loc) {
  // The list is kept between calls: the tree asks for millions of boundaries in short blocks.
  static thread_local std::vector<ELFW_ADDR_RANGE> insts;
  insts.clear();
  CollectInstRanges(range, insts);
  // The list is shared by the calls on a thread, so nothing called in this loop may come back to
  // AppendInstNodes.
  for (const ELFW_ADDR_RANGE& r : insts) parent.AppendChild(BuildInstNode(r, loc));
}

// Appends to the list without clearing it; that is the caller's task. Nothing is added when the
// core is not initialised or the first address does not decode.
void CCodeProfileDataModel::CollectInstRanges(const ELFW_ADDR_RANGE& range,
                                              std::vector<ELFW_ADDR_RANGE>& out) {
  if (!Core::IsInitialized()) return;
  // At least 1, because the value is a divisor below and also the step over data: 0 would divide
  // by zero or loop for ever.
  const U64 align = std::max<U32>(1, Core::GetInstAlignment());
  // Rounds down to an instruction boundary: with an alignment of 2, 0x1003 becomes 0x1002.
  U64 a = range.first == kAllOnes ? kAllOnes : range.first - range.first % align;
  if (Core::GetDecodedInstSize(a) == 0) return;
  const U64 end = CodeProfile_RangeEnd(range.first, range.second);
  // The decoded length of an address, 0 for data or no instruction. Each boundary is asked twice (as the
  // next boundary, then as the start), so the last answer is kept: a decode costs more than the node.
  U64 lastAddr = kAllOnes;
  U32 lastLength = 0;
  const auto decodedLength = [&lastAddr, &lastLength](U64 x) {
    if (x != lastAddr) {
      lastAddr = x;
      lastLength = Core::IsDataAddr(x) ? 0 : Core::GetDecodedInstSize(x);
    }
    return lastLength;
  };
  // From boundary to boundary by the decoded length, so that the second half of a 32-bit instruction,
  // which may decode as well, never starts a node; data words are absorbed in alignment steps.
  for (U64 b = a; b < end;) {
    const U32 length = decodedLength(b);
    const U64 step = length ? length : align;
    // Comparing the step with the distance left, instead of adding first, cannot overflow near the
    // top of the address space, and it cuts the last piece off at the end of the range.
    b = step > end - b ? end : b + step;
    // A boundary that does not decode extends the current piece. With alignment 2, a 4-byte
    // instruction at 0x100, data at 0x104 to 0x107 and a 2-byte instruction at 0x108 ending the
    // range, the pieces are 0x100 with size 8 and 0x108 with size 2.
    if (b != end && decodedLength(b) == 0) continue;
    // The boundaries ascend, so the instructions come in address order without a map to sort them.
    if (a < b && !TooLargeOrEmpty(a, b - a)) out.push_back(ELFW_ADDR_RANGE(a, b - a));
    a = b;
  }
}

CCodeProfileNode CCodeProfileDataModel::BuildInstNode(const ELFW_ADDR_RANGE& range, const CSrcLoc& loc) {
  if (TooLargeOrEmpty(range.first, range.second)) return CCodeProfileNode();
  CCodeProfileNode n;
  n.Kind = CPN_INST;
  n.Start = range.first;
  n.Size = range.second;
  n.Loc = loc;
  return n;
}

// ---- sorting ---------------------------------------------------------------------------------------

void CCodeProfileDataModel::SortChildren(CCodeProfileNode& node) {
  switch (node.Kind) {
    case CPN_FUNCTION:
    case CPN_SRC_FILE:
    case CPN_UNACCOUNTED:
    case CPN_NO_SOURCE:
    case CPN_NO_FUNCTION:
    case CPN_ROOT: {
      const int n = node.ChildCount();
      // A lazily built node's only child, the placeholder, has no name and no children: nothing to order.
      if (n == 1 && node.Child(0).Kind == CPN_PLACEHOLDER) return;
      // The names are worked out once per child, as the comparison runs many times. Only positions
      // are sorted; the nodes move once, in ReorderChildren.
      std::vector<QString> names(static_cast<size_t>(n));
      std::vector<int> order(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        names[size_t(i)] = node.Child(i).GetDisplayName().toLower();
        order[size_t(i)] = i;
      }
      // Among equal names the later child comes first.
      std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const int c = QString::compare(names[size_t(x)], names[size_t(y)], Qt::CaseSensitive);
        return c != 0 ? c < 0 : x > y;
      });
      // The order of the two kinds matters: each is moved to the very end, so [NoSource] ends up
      // second to last and [Unaccounted] last.
      for (U32 kind : {U32(CPN_NO_SOURCE), U32(CPN_UNACCOUNTED)}) {
        auto it = std::find_if(order.begin(), order.end(), [&](int i) { return node.Child(i).Kind == kind; });
        if (it == order.end()) continue;
        // The position is copied first, since erasing invalidates the iterator.
        const int moved = *it;
        order.erase(it);
        order.push_back(moved);
      }
      node.ReorderChildren(order);
      break;
    }
    default:
      break;
  }
  for (int i = 0; i < node.ChildCount(); ++i) SortChildren(node.Child(i));
}

// ---- statistics ranges and lazy children ----------------------------------------------------------

void CCodeProfileDataModel::UpdateStatsRanges() {
  // The list is rebuilt from nothing, also each time a source window reports new ranges. File,
  // function and window ranges may cover the same code, hence the merge at the end.
  m_statsRanges.clear();
  QList<U32> files;
  QList<ELF_SYM_HANDLE> functions;
  {
    QMutexLocker lock(&ELFW_Lock);
    files = ELFW_GetSrcFileNumbers();
  }
  {
    QMutexLocker lock(&ELFW_Lock);
    functions = ELFW_GetFunctions();
  }
  const auto add = [this](const ELFW_ADDR_RANGE& r) {
    if (!TooLargeOrEmpty(r.first, r.second)) m_statsRanges.append(ADDR_RANGE{r.first, r.second});
  };
  for (U32 f : files)
    for (const ELFW_ADDR_RANGE& r : ELFW_GetSrcFileAddrRanges(f)) add(r);
  for (ELF_SYM_HANDLE h : functions) add(ELFW_GetSymbolAddrRange(h));
  for (const ELFW_ADDR_RANGE& r : GetSourceWindowRanges()) add(r);
  Util_MergeAddrRanges(m_statsRanges, 512);
}

bool CCodeProfileDataModel::LoadChildren(const QModelIndex& index, bool relink) {
  // An invalid index stands for the root, whose kind is never loaded lazily, so the call returns
  // false.
  return LoadChildren(NodeOf(index), index, relink);
}

// Fills in a lazily built node in place and returns whether it did. The new children are prepared
// on a copy, then swapped in between the row notifications, so that views never see a half-built
// list.
bool CCodeProfileDataModel::LoadChildren(CCodeProfileNode& node, const QModelIndex& index, bool relink) {
  if (!node.IsValid()) return false;
  const auto lazyFirst = [](const CCodeProfileNode& n) {
    if (n.ChildCount() == 0) return true;
    const CCodeProfileNode& first = n.Child(0);
    return first.Kind == CPN_PLACEHOLDER ||
           ((first.Kind == CPN_NO_FUNCTION || first.Kind == CPN_NO_LINE) && !first.IsValid());
  };
  bool lazy = false;
  if (node.Kind == CPN_FUNCTION)
    lazy = lazyFirst(node);
  else if (node.Kind == CPN_SRC_FILE || node.Kind == CPN_NO_SOURCE)
    lazy = node.ChildCount() == 0 || !node.Child(0).HasValidFirstChild();
  if (!lazy) return false;

  const U8 wasLazy = m_lazyBuild;
  // Forces the builders to read lines and instructions; the former setting is put back once they
  // are done.
  m_lazyBuild = 0;
  CCodeProfileNode copy = node;
  if (copy.Kind == CPN_FUNCTION) {
    CCodeProfileNode rebuilt = BuildFunctionNode(copy.SymHandle);
    // If the symbol can no longer be built, the copy keeps the children it had.
    if (rebuilt.IsValid()) copy.TakeChildren(rebuilt);
  } else {
    // A file's lazily built functions, and its [NoFunction] group, which a lazy build leaves out.
    CCodeProfileNode fresh;
    for (int i = 0; i < copy.ChildCount(); ++i) {
      CCodeProfileNode& c = copy.Child(i);
      CCodeProfileNode rebuilt;
      if (c.Kind == CPN_FUNCTION) rebuilt = BuildFunctionNode(c.SymHandle);
      if (c.Kind == CPN_NO_FUNCTION) rebuilt = BuildNoFunctionNode(copy.FileNo);
      // Each child keeps its position. One that cannot be rebuilt, or is of another kind, such as
      // a function without a range, is carried over unchanged.
      fresh.AppendChild(rebuilt.IsValid() ? std::move(rebuilt) : std::move(c));
    }
    if (copy.Kind == CPN_SRC_FILE &&
        !(fresh.ChildCount() > 0 && fresh.Child(fresh.ChildCount() - 1).Kind == CPN_NO_FUNCTION)) {
      CCodeProfileNode noFunction = BuildNoFunctionNode(copy.FileNo);
      if (noFunction.IsValid()) fresh.AppendChild(std::move(noFunction));
    }
    copy.TakeChildren(fresh);
  }
  m_lazyBuild = wasLazy;
  copy.Relink();
  ComputeCounts(copy, 0, 0);
  ComputeCounts(copy, 1, 0);

  if (node.ChildCount() > 0) {
    // The old rows are removed and the new ones inserted as two separate changes, because their
    // numbers usually differ: one placeholder may give way to hundreds of lines.
    beginRemoveRows(index, 0, node.ChildCount() - 1);
    node.ClearChildren();
    endRemoveRows();
  }
  // The index may hold the dropped children: it is rebuilt now or before its next use.
  m_nodeIndexStale = true;
  ++m_treeGeneration;
  const bool rows = copy.ChildCount() > 0;
  // Qt expects the last row not to lie before the first, so an insertion of no rows must not be
  // announced.
  if (rows) CTableModel::BeginInsertRows(index, 0, copy.ChildCount() - 1);
  node.TakeChildren(copy);
  // The counts were computed on the copy, so they are carried over along with its children.
  node.Stats[0] = copy.Stats[0];
  node.Stats[1] = copy.Stats[1];
  // A caller that passes false leaves the node index marked stale; FindNode then rebuilds it at
  // the next look-up.
  if (relink) {
    node.Relink();
    RebuildNodeIndex();
  }
  if (rows) CTableModel::EndInsertRows();
  // ComputeCounts marked the flat layout as stale, so this pass lays the tree out again with the
  // new nodes in it.
  RecomputeStats();
  return true;
}
