// The load and coverage filters: adding, resolving, matching and applying them to the tree, and the order
// of the excluded-items list.
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>

#include "commands/command_execution.h"
#include "core/code_profile.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/source/source_window.h"

namespace {

// Keeps the load and the coverage filter sets and applies them to the profile tree. New filters
// are appended to one set, resolved to addresses where possible, and grouped into runs of equal
// direction; each run is one recursive walk that adds matching subtrees to the set's exclusions or
// removes them. Counts and statistics are then recomputed. Events are processed between runs, so
// the m_applyingFilters flag turns away requests that would change the sets or the tree meanwhile.
// The all-ones value below stands for "no address".
constexpr U64 kAllOnes = ~0ull;

// The whole text as an unsigned hexadecimal number, "0x" allowed.
bool ReadHex(const QString& text, U64* value, bool* prefixed) {
  *prefixed = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
  // "0x1F" and "1F" both give 31; only the prefixed flag tells them apart, and ResolveFilter
  // relies on that difference.
  const QString digits = *prefixed ? text.mid(2) : text;
  // Sixteen digits fill 64 bits exactly, so the conversion cannot overflow. A bare "0x" is
  // rejected as empty.
  if (digits.isEmpty() || digits.size() > 16) return false;
  // Checked by hand because toULongLong is more lenient, for example with a second "0x".
  // Characters beyond ASCII are replaced by 'g', which is no hex digit, so isxdigit never sees a
  // value out of its range.
  for (QChar c : digits)
    if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g')) return false;
  bool ok = false;
  *value = digits.toULongLong(&ok, 16);
  return ok;
}

void WarnFilterRunBusy() {
  Log_Warning(
      QStringLiteral("Code profile filters are still being applied; the request was not carried out."));
}

}  // namespace

// Works on the model that GetFirstModel returns, which need not be this one, and gives -1 if there
// is none.
int CCodeProfileDataModel::AddFilter(const QString& text, bool include, int setNo) {
  CCodeProfileDataModel* model = GetFirstModel();
  if (!model) return -1;
  return model->AddFilters({text}, include, setNo);
}

int CCodeProfileDataModel::AddFilters(const QStringList& texts, bool include, int setNo) {
  // A filter command from an event handled between two filters would walk a list and a tree that the run
  // in progress is still changing.
  if (m_applyingFilters) {
    WarnFilterRunBusy();
    return -1;
  }
  // Only 1 selects the load set; every other number means coverage.
  CODE_PROFILE_FILTER_SET& set = setNo == 1 ? m_loadSet : m_coverageSet;
  // Index of the first filter still to be applied; earlier ones have already left their effect in
  // the set.
  int first = static_cast<int>(set.Filters.size());
  for (const QString& text : texts) {
    // A "*" decides every node, so whatever came before it is dropped. With three old filters and
    // the texts "a*", "*", "b", the list ends as "*", "b", and both are applied from index 0.
    if (text == QLatin1String("*")) {
      set.Filters.clear();
      first = 0;
    }
    CODE_PROFILE_FILTER f;
    f.Text = text;
    f.Include = include ? 1 : 0;
    set.Filters.append(f);
  }
  ApplyFilters(m_root, QModelIndex(), set, first);
  UpdateAfterFilterChange();
  return 0;
}

void CCodeProfileDataModel::ResolveFilter(CODE_PROFILE_FILTER& filter) const {
  // Stays all ones if the text is neither a hex number nor a source location with an address; the
  // filter is then matched by text alone.
  filter.Address = kAllOnes;
  filter.ScopedByAddress = 0;
  U64 value = 0;
  bool prefixed = false;
  if (ReadHex(filter.Text, &value, &prefixed)) {
    filter.Address = value;
    // Without the prefix the text may just as well be a name: "add" is also 0xADD. Such a filter
    // keeps its address but is not limited to it, so it is tried on every node.
    filter.ScopedByAddress = prefixed ? 1 : 0;
    return;
  }
  const CSrcLoc loc = CSrcLoc::FromText(filter.Text, true);
  if (!loc.IsValid()) return;
  const U64 a = ELFW_GetSrcLocAddr(loc);
  if (a == kAllOnes) return;
  filter.Address = a;
  filter.ScopedByAddress = 1;
}

int CCodeProfileDataModel::ApplyFilters(CCodeProfileNode& node, const QModelIndex& index,
                                        CODE_PROFILE_FILTER_SET& set, int first) {
  m_statsCurrent = false;
  // This can be reached again from an event handled between two runs.
  if (m_applyingFilters) {
    WarnFilterRunBusy();
    return -1;
  }
  m_applyingFilters = true;
  // A run of filters that all include or all exclude gives the same sets in any order: the run is applied
  // in one walk of the tree, each function visited only by the filters whose address it holds (excluding
  // the trailing NOPs of every function was a walk of the whole tree per NOP).
  int k = std::max(0, first);
  while (k < set.Filters.size()) {
    // Directions exclude, exclude, include, exclude give three walks. Runs must stay in order,
    // since a later include may undo an earlier exclude.
    const U8 include = set.Filters[k].Include;
    FILTER_RUN walk;
    std::vector<CODE_PROFILE_FILTER> run;
    for (; k < set.Filters.size() && set.Filters[k].Include == include; ++k) {
      CODE_PROFILE_FILTER filter = set.Filters[k];
      ResolveFilter(filter);
      set.Filters[k].Address = filter.Address;
      set.Filters[k].ScopedByAddress = filter.ScopedByAddress;
      run.push_back(filter);
    }
    // The pointers are taken only once the run is complete, because a growing vector would move
    // its elements. An address of all ones counts as none, even if it was typed with a prefix.
    for (const CODE_PROFILE_FILTER& f : run)
      (f.ScopedByAddress && f.Address != kAllOnes ? walk.Scoped : walk.Unscoped).push_back(&f);
    // NarrowToNode searches this list by bisection and needs it in ascending order.
    std::stable_sort(
        walk.Scoped.begin(), walk.Scoped.end(),
        [](const CODE_PROFILE_FILTER* a, const CODE_PROFILE_FILTER* b) { return a->Address < b->Address; });
    walk.Include = include != 0;
    MatchFilters(node, index, walk, 0, walk.Scoped.size(), set, 0);
    // Timers and repaints run between runs; user input waits, it could change the tree being walked.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  m_applyingFilters = false;
  m_root.Relink();
  // Done once after the last run, and only if the index was marked stale.
  if (m_nodeIndexStale) RebuildNodeIndex();
  return 0;
}

// Tests from the broadest form to the narrowest: "*", a star at either end, an instruction
// address, then the exact filter text. All text comparisons respect case.
bool CCodeProfileDataModel::NodeMatches(CCodeProfileNode& node, const CODE_PROFILE_FILTER& filter) const {
  const QString& pattern = filter.Text;
  if (pattern == QLatin1String("*")) return true;
  QString name = node.GetDisplayName();
  name.remove(QChar(0x2008));
  // Only a star at the start or end is a wildcard: "*Draw*" finds any name containing "Draw",
  // while "a*b" is compared literally.
  const bool head = pattern.startsWith(QLatin1Char('*')), tail = pattern.endsWith(QLatin1Char('*'));
  if (head && tail) return name.contains(pattern.mid(1, pattern.size() - 2), Qt::CaseSensitive);
  if (head) return name.endsWith(pattern.mid(1), Qt::CaseSensitive);
  if (tail) return name.startsWith(pattern.left(pattern.size() - 1), Qt::CaseSensitive);
  if (node.Kind == CPN_INST) {
    U64 value = 0;
    bool prefixed = false;
    // The number is compared by value, so "1000" and "0x1000" both hit the instruction at 0x1000.
    // Values above 32 bits fall through to the text comparison.
    if (ReadHex(pattern, &value, &prefixed) && value <= 0xFFFFFFFFull && value == node.GetAddress())
      return true;
  }
  return pattern == node.GetFilterText();
}

// Shrinks the range of address filters to those inside a function; other kinds of node keep the
// range they got. False means nothing can match here or below, so the caller may skip the subtree.
bool CCodeProfileDataModel::NarrowToNode(const CCodeProfileNode& node, const FILTER_RUN& run, size_t* first,
                                         size_t* end) {
  if (node.Kind == CPN_FUNCTION && *first < *end) {
    // The end is exclusive and is capped instead of wrapping round. A function at 0x1000 of size
    // 0x20 keeps filters at 0x1000 and 0x101F but not 0x1020; size 0 keeps none.
    const U64 last = node.Size > kAllOnes - node.Start ? kAllOnes : node.Start + node.Size;
    const auto begin = run.Scoped.begin();
    const auto byAddress = [](const CODE_PROFILE_FILTER* f, U64 a) { return f->Address < a; };
    const auto from = std::lower_bound(begin + *first, begin + *end, node.Start, byAddress);
    const auto to = std::lower_bound(from, begin + *end, last, byAddress);
    *first = static_cast<size_t>(from - begin);
    *end = static_cast<size_t>(to - begin);
  }
  return *first < *end || !run.Unscoped.empty();
}

void CCodeProfileDataModel::MatchFilters(CCodeProfileNode& node, const QModelIndex& index,
                                         const FILTER_RUN& run, size_t first, size_t end,
                                         CODE_PROFILE_FILTER_SET& set, U64 depth) {
  if (depth > kCodeProfileMaxDepth || !NarrowToNode(node, run, &first, &end)) return;
  // Lazy children first: an exclusion takes in the whole subtree, not the placeholder it had before.
  LoadChildren(node, index, false);
  bool matches = false;
  // One hit is enough, as all filters of a run have the same effect.
  for (size_t i = first; i < end && !matches; ++i) matches = NodeMatches(node, *run.Scoped[i]);
  for (size_t i = 0; i < run.Unscoped.size() && !matches; ++i) matches = NodeMatches(node, *run.Unscoped[i]);
  if (matches) {
    if (run.Include)
      node.RemoveSubtreeFromSet(set, 0);
    else
      node.AddSubtreeToSet(set, 0);
  }
  for (int i = 0; i < node.ChildCount(); ++i) {
    CCodeProfileNode& child = node.Child(i);
    // Each child narrows its own copy, so its siblings still start from the parent's range. Doing
    // this before the call also saves the index lookup for children that are skipped.
    size_t childFirst = first, childEnd = end;
    if (!NarrowToNode(child, run, &childFirst, &childEnd)) continue;
    MatchFilters(child, IndexOfNode(child), run, childFirst, childEnd, set, depth + U64(i) + 1);
  }
}

void CCodeProfileDataModel::UpdateAfterFilterChange() {
  ComputeCounts(m_root, 1, 0);
  ComputeCounts(m_root, 0, 0);
  RecomputeStats();
  // With the preference off, the work ends here and the source and disassembly windows are not
  // repainted.
  if (App_GetSysVarValue(PREF_EXEC_PROFILE_RESPECTS_FILTERS, 0) == 0) return;
  // The caches go first, so the repaints below do not draw from old values.
  CodeProfile_ClearCaches();
  if (CSourceWindow::Exists()) CSourceWindow::GetInstance()->Repaint();
  if (CDisassemblyWindow::Exists()) CDisassemblyWindow::GetInstance()->Repaint();
}

void CCodeProfileDataModel::RemoveAllFilters() {
  // A run in progress holds a reference to one of these sets, so they must not be replaced under
  // it.
  if (m_applyingFilters) {
    WarnFilterRunBusy();
    return;
  }
  m_loadSet = CODE_PROFILE_FILTER_SET();
  m_coverageSet = CODE_PROFILE_FILTER_SET();
  UpdateAfterFilterChange();
}

// Reorders the list into files, functions, lines and instructions. Files and functions are sorted
// by lower-case name; lines and instructions keep their incoming order. Nodes of any other kind
// are left out of the result.
void CCodeProfileDataModel::SortExcludedList(QList<CCodeProfileNode>& nodes) {
  struct ENTRY {
    QString Key;
    int Position;
  };
  std::vector<ENTRY> files, functions;
  std::vector<int> lines, insts;
  for (int i = 0; i < nodes.size(); ++i) {
    CCodeProfileNode& n = nodes[i];
    switch (n.Kind) {
      case CPN_SRC_FILE:
      case CPN_NO_SOURCE:
        files.push_back({n.GetDisplayName().toLower(), i});
        break;
      case CPN_FUNCTION:
      case CPN_FUNCTION_NO_RANGE:
      case CPN_NO_FUNCTION:
        functions.push_back({n.GetDisplayName().toLower(), i});
        break;
      case CPN_SRC_LINE:
      case CPN_NO_LINE:
        lines.push_back(i);
        break;
      case CPN_INST:
        insts.push_back(i);
        break;
      default:
        break;
    }
  }
  // By key in UTF-16 code units; among equal keys the node added later first.
  const auto byKey = [](const ENTRY& a, const ENTRY& b) {
    const int c = QString::compare(a.Key, b.Key, Qt::CaseSensitive);
    // The position breaks ties, so the result is fixed although std::sort is not stable: "Foo" at
    // 2 and "foo" at 5 share a key, and the one at 5 comes first.
    return c != 0 ? c < 0 : a.Position > b.Position;
  };
  std::sort(files.begin(), files.end(), byKey);
  std::sort(functions.begin(), functions.end(), byKey);
  QList<CCodeProfileNode> ordered;
  // Nodes are moved only now, because the positions refer to the untouched list. Each position is
  // in one group only, so no node is moved twice.
  for (const ENTRY& e : files) ordered.append(std::move(nodes[e.Position]));
  for (const ENTRY& e : functions) ordered.append(std::move(nodes[e.Position]));
  for (int i : lines) ordered.append(std::move(nodes[i]));
  for (int i : insts) ordered.append(std::move(nodes[i]));
  nodes = std::move(ordered);
}
