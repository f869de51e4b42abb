// The instruction rows of an export without the complete tree: the sorted outline down to the functions,
// and each function's lines and instructions walked into small row records, in the order the complete
// tree would hold them or in address order. Millions of instructions then cost a record each instead of a
// node on the heap.
#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include "core/core.h"
#include "debuginfo/line_table.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_export.h"

namespace CodeProfileExport {

namespace {

constexpr U64 kAllOnes = ~0ull;
// The tree's limit of a node's size: a larger line or instruction gets no node.
constexpr U64 kNodeSizeLimit = 1000000;

bool TooLargeOrEmpty(U64 start, U64 size) { return size == 0 || start == kAllOnes || size > kNodeSizeLimit; }

// A child of a function or a [NoFunction] group: a source line or [NoLine]. Its rows are the blocks
// [FirstBlock, EndBlock) of the task's scratch, each block's rows ascending.
struct LINE_UNIT {
  CSrcLoc Loc;
  bool NoLine = false;
  std::tuple<U32, U32, U32> Key;
  size_t FirstBlock = 0, EndBlock = 0;
};

// The rows of one block of a unit: [Begin, End) of the scratch rows.
struct BLOCK_ROWS {
  size_t Begin = 0, End = 0;
};

// What one function (or [NoFunction] group) is walked into, kept between tasks so that its vectors keep
// their room.
struct TASK_SCRATCH {
  std::vector<CODE_PROFILE_INST_ROW> Rows;
  std::vector<BLOCK_ROWS> Blocks;
  std::vector<LINE_UNIT> Units;
  std::vector<size_t> Order;  // the units the tree keeps, in its order
  std::vector<ELFW_ADDR_RANGE> Insts;
  std::vector<size_t> BlockOrder;
  std::vector<CODE_PROFILE_INST_ROW> Sorted;
};

// One function's or [NoFunction] group's rows to collect, listed in the tree's order.
struct ROW_TASK {
  QList<ELFW_ADDR_RANGE> Ranges;
  QList<ELFW_ADDR_RANGE> DataRanges;
  U64 Low = kAllOnes;  // the lowest address of its ranges
};

// The children AppendLineNodes makes for the ranges, with their rows; Order lists those the tree keeps in
// the order of its map (by line, column and file; a later unit of the same key replaces the earlier one).
void CollectLineUnits(const QList<ELFW_ADDR_RANGE>& ranges, const QList<ELFW_ADDR_RANGE>& dataRanges,
                      TASK_SCRATCH& s) {
  s.Rows.clear();
  s.Blocks.clear();
  s.Units.clear();
  s.Order.clear();
  const auto addRows = [&s](const ELFW_ADDR_RANGE& block, size_t unit) {
    s.Insts.clear();
    CCodeProfileDataModel::CollectInstRanges(block, s.Insts);
    if (s.Insts.empty()) return;
    BLOCK_ROWS b;
    b.Begin = s.Rows.size();
    const CSrcLoc& loc = s.Units[unit].Loc;
    for (const ELFW_ADDR_RANGE& r : s.Insts) s.Rows.push_back({r.first, r.second, loc});
    b.End = s.Rows.size();
    s.Blocks.push_back(b);
  };
  // The symbol store's answers for every line in one question: the export's threads ask the store for each
  // function, and one hold of its lock instead of two a line saves most of their waiting for it.
  const QList<ELFW_SRC_LINE_UNIT> lines = ELFW_GetSrcLineUnits(ranges);
  QList<ELFW_ADDR_RANGE> spans;
  spans.reserve(lines.size());
  for (const ELFW_SRC_LINE_UNIT& line : lines) {
    spans.append(line.Span);
    if (TooLargeOrEmpty(line.Span.first, line.Span.second)) continue;
    LINE_UNIT& unit = s.Units.emplace_back();
    unit.Loc = line.Loc;
    unit.Key = {unit.Loc.Line, unit.Loc.Column, unit.Loc.FileNo};
    unit.FirstBlock = s.Blocks.size();
    for (const ELFW_ADDR_RANGE& block : line.Blocks) addRows(block, s.Units.size() - 1);
    unit.EndBlock = s.Blocks.size();
  }
  const QList<ELFW_ADDR_RANGE> noLine = CCodeProfileDataModel::GetNoLineRanges(ranges, spans, dataRanges);
  if (!noLine.isEmpty()) {
    LINE_UNIT& unit = s.Units.emplace_back();
    unit.NoLine = true;
    unit.Loc = CSrcLoc{0xFFFFFFFFu, 0, 0, 0};
    unit.Key = {0, 0, 0};
    unit.FirstBlock = s.Blocks.size();
    for (const ELFW_ADDR_RANGE& r : noLine) addRows(r, s.Units.size() - 1);
    unit.EndBlock = s.Blocks.size();
    // A [NoLine] without instructions is no valid node and is left out.
    if (unit.FirstBlock == unit.EndBlock) s.Units.pop_back();
  }
  for (size_t i = 0; i < s.Units.size(); ++i) s.Order.push_back(i);
  std::stable_sort(s.Order.begin(), s.Order.end(),
                   [&s](size_t x, size_t y) { return s.Units[x].Key < s.Units[y].Key; });
  size_t kept = 0;
  for (size_t i = 0; i < s.Order.size(); ++i)
    if (i + 1 == s.Order.size() || s.Units[s.Order[i + 1]].Key != s.Units[s.Order[i]].Key)
      s.Order[kept++] = s.Order[i];
  s.Order.resize(kept);
}

// Whether two kept units hold instructions at the same address: only then does their order change the rows.
bool UnitsOverlap(const TASK_SCRATCH& s) {
  std::vector<std::pair<U64, U64>> extents;
  for (size_t u : s.Order) {
    const LINE_UNIT& unit = s.Units[u];
    if (unit.FirstBlock == unit.EndBlock) continue;
    U64 low = kAllOnes, high = 0;
    for (size_t b = unit.FirstBlock; b < unit.EndBlock; ++b) {
      for (size_t i = s.Blocks[b].Begin; i < s.Blocks[b].End; ++i) {
        low = std::min(low, s.Rows[i].Start);
        high = std::max(high, s.Rows[i].Start);
      }
    }
    extents.emplace_back(low, high);
  }
  std::sort(extents.begin(), extents.end());
  for (size_t i = 1; i < extents.size(); ++i)
    if (extents[i].first <= extents[i - 1].second) return true;
  return false;
}

// The kept units' rows in the order SortChildren gives a function's children: by lower-case display name,
// of equal names the later one first. false, with nothing appended, where that order matters and the names,
// which read source files, may not be asked (mayName false: a thread other than the calling one).
bool AppendTreeOrder(TASK_SCRATCH& s, std::vector<CODE_PROFILE_INST_ROW>& rows, bool mayName = true) {
  if (s.Order.size() > 1 && UnitsOverlap(s)) {
    if (!mayName) return false;
    std::vector<QString> names(s.Order.size());
    for (size_t i = 0; i < s.Order.size(); ++i) {
      const LINE_UNIT& unit = s.Units[s.Order[i]];
      CCodeProfileNode line;
      line.Kind = unit.NoLine ? CPN_NO_LINE : CPN_SRC_LINE;
      line.Loc = unit.Loc;
      if (unit.NoLine || unit.Loc.Line == 0) line.Name = QStringLiteral("[NoLine]");
      names[i] = line.GetDisplayName().toLower();
    }
    std::vector<size_t> byName(s.Order.size());
    for (size_t i = 0; i < byName.size(); ++i) byName[i] = i;
    std::stable_sort(byName.begin(), byName.end(), [&names](size_t x, size_t y) {
      const int c = QString::compare(names[x], names[y], Qt::CaseSensitive);
      return c != 0 ? c < 0 : x > y;
    });
    for (size_t& i : byName) i = s.Order[i];
    s.Order.swap(byName);
  }
  for (size_t u : s.Order) {
    const LINE_UNIT& unit = s.Units[u];
    for (size_t b = unit.FirstBlock; b < unit.EndBlock; ++b)
      rows.insert(rows.end(), s.Rows.begin() + static_cast<ptrdiff_t>(s.Blocks[b].Begin),
                  s.Rows.begin() + static_cast<ptrdiff_t>(s.Blocks[b].End));
  }
  return true;
}

// The kept units' rows as SortInstRows would leave them: ascending, of equal addresses the one the tree
// order meets last. Blocks that share no address need no tree order: their rows are taken block by block.
// false as AppendTreeOrder gives it.
bool AppendAddressOrder(TASK_SCRATCH& s, std::vector<CODE_PROFILE_INST_ROW>& rows, bool mayName = true) {
  s.BlockOrder.clear();
  for (size_t u : s.Order)
    for (size_t b = s.Units[u].FirstBlock; b < s.Units[u].EndBlock; ++b) s.BlockOrder.push_back(b);
  const auto first = [&s](size_t b) { return s.Rows[s.Blocks[b].Begin].Start; };
  std::sort(s.BlockOrder.begin(), s.BlockOrder.end(),
            [&](size_t x, size_t y) { return first(x) < first(y); });
  bool ascending = true;
  for (size_t i = 1; i < s.BlockOrder.size() && ascending; ++i)
    ascending = s.Rows[s.Blocks[s.BlockOrder[i - 1]].End - 1].Start < first(s.BlockOrder[i]);
  if (ascending) {
    for (size_t b : s.BlockOrder)
      rows.insert(rows.end(), s.Rows.begin() + static_cast<ptrdiff_t>(s.Blocks[b].Begin),
                  s.Rows.begin() + static_cast<ptrdiff_t>(s.Blocks[b].End));
    return true;
  }
  s.Sorted.clear();
  if (!AppendTreeOrder(s, s.Sorted, mayName)) return false;
  SortInstRows(s.Sorted);
  rows.insert(rows.end(), s.Sorted.begin(), s.Sorted.end());
  return true;
}

// A function's node in the outline: its only child is the placeholder a lazy build gives it.
bool IsOutlinedFunction(const CCodeProfileNode& node) {
  return node.SymHandle != 0 && (node.Kind == CPN_FUNCTION || node.Kind == CPN_SRC_FILE) &&
         node.ChildCount() == 1 && node.Child(0).Kind == CPN_PLACEHOLDER;
}

// The outline leaves out the [NoFunction] group of each file (and of [NoSource], or of the root without
// files); the complete tree holds it, sorted among the functions by its name.
bool HasNoFunctionGroup(const CCodeProfileNode& node, bool groupedByFiles) {
  if (node.Kind == CPN_ROOT) return !groupedByFiles;
  return node.Kind == CPN_NO_SOURCE || (node.Kind == CPN_SRC_FILE && node.SymHandle == 0);
}

// The functions and [NoFunction] groups whose rows the tree holds, in its order. A group without rows
// makes no node, so its place among its siblings only matters when it has rows.
void ListTasks(CCodeProfileNode& node, bool groupedByFiles, std::vector<ROW_TASK>& tasks, int depth) {
  if (depth > 64) return;
  int noFunctionAt = -1;
  ROW_TASK noFunction;
  if (HasNoFunctionGroup(node, groupedByFiles)) {
    const U32 fileNo = node.Kind == CPN_ROOT ? 0xFFFFFFFFu : node.FileNo;
    noFunction.Ranges = ELFW_GetSrcFileNoFunctionRanges(fileNo);
    if (!noFunction.Ranges.isEmpty()) {
      for (const ELFW_ADDR_RANGE& r : noFunction.Ranges) noFunction.Low = std::min(noFunction.Low, r.first);
      // Appended last, it comes first among equal names; [NoSource] and [Unaccounted] stay at the end.
      const QString name = QStringLiteral("[nofunction]");
      noFunctionAt = 0;
      for (int i = 0; i < node.ChildCount(); ++i) {
        CCodeProfileNode& c = node.Child(i);
        if (c.Kind != CPN_NO_SOURCE && c.Kind != CPN_UNACCOUNTED &&
            QString::compare(c.GetDisplayName().toLower(), name, Qt::CaseSensitive) < 0)
          ++noFunctionAt;
      }
    }
  }
  for (int i = 0; i <= node.ChildCount(); ++i) {
    if (i == noFunctionAt) tasks.push_back(std::move(noFunction));
    if (i == node.ChildCount()) break;
    CCodeProfileNode& c = node.Child(i);
    if (c.Kind == CPN_PLACEHOLDER) continue;
    if (IsOutlinedFunction(c)) {
      ROW_TASK& t = tasks.emplace_back();
      t.Ranges = {ELFW_ADDR_RANGE(c.Start, c.Size)};
      t.DataRanges = c.DataRanges;
      t.Low = c.Start;
    } else {
      ListTasks(c, groupedByFiles, tasks, depth + 1);
    }
  }
}

std::vector<ROW_TASK> TasksOf(CCodeProfileDataModel& model, CCodeProfileNode& outline) {
  std::vector<ROW_TASK> tasks;
  const bool grouped = (model.GetOptions() & CCodeProfileDataModel::OPTION_GROUP_BY_FILES) != 0;
  ListTasks(outline, grouped, tasks, 0);
  return tasks;
}

// Room for as many rows as the last export had: a repeated export of the same program then fills its
// millions of rows without moving them to a larger block each time the vector grows.
size_t g_lastRowCount = 0;

}  // namespace

bool CanCollectInstRows(U32 options, const QStringList& items, const CODE_PROFILE_FILTER_SET& load,
                        const CODE_PROFILE_FILTER_SET& coverage) {
  if (!(options & EXPORT_AS_CSV) || !(options & EXPORT_CSV_INSTS) ||
      (options & (EXPORT_CSV_FUNCS | EXPORT_CSV_LINES)))
    return false;
  QStringList named = items;
  named.removeAll(QString());
  const bool wholeApplication = named.isEmpty() || (options & EXPORT_WHOLE_APPLICATION);
  return wholeApplication && load.Filters.isEmpty() && coverage.Filters.isEmpty();
}

std::vector<CODE_PROFILE_INST_ROW> CollectInstRows(CCodeProfileDataModel& model, CCodeProfileNode& outline) {
  std::vector<CODE_PROFILE_INST_ROW> rows;
  rows.reserve(g_lastRowCount);
  TASK_SCRATCH scratch;
  for (ROW_TASK& t : TasksOf(model, outline)) {
    CollectLineUnits(t.Ranges, t.DataRanges, scratch);
    AppendTreeOrder(scratch, rows);
  }
  g_lastRowCount = rows.size();
  return rows;
}

namespace {

// The tasks' indexes by their lowest address, of equal ones in the tree's order.
std::vector<size_t> AddressOrder(const std::vector<ROW_TASK>& tasks) {
  std::vector<size_t> byAddress(tasks.size());
  for (size_t i = 0; i < byAddress.size(); ++i) byAddress[i] = i;
  std::stable_sort(byAddress.begin(), byAddress.end(),
                   [&tasks](size_t x, size_t y) { return tasks[x].Low < tasks[y].Low; });
  return byAddress;
}

// The rows of the tasks, listed in the tree's order, as CollectSortedInstRows gives them.
std::vector<CODE_PROFILE_INST_ROW> SortedRowsOf(const std::vector<ROW_TASK>& tasks) {
  // Walked in address order, the functions' rows come out ascending unless two of them share addresses.
  const std::vector<size_t> byAddress = AddressOrder(tasks);
  std::vector<CODE_PROFILE_INST_ROW> rows;
  rows.reserve(g_lastRowCount);
  std::vector<std::pair<size_t, size_t>> spans(tasks.size());  // each task's rows
  bool ascending = true;
  TASK_SCRATCH scratch;
  for (size_t t : byAddress) {
    const size_t begin = rows.size();
    CollectLineUnits(tasks[t].Ranges, tasks[t].DataRanges, scratch);
    AppendAddressOrder(scratch, rows);
    spans[t] = {begin, rows.size()};
    if (begin != 0 && begin != rows.size() && rows[begin].Start <= rows[begin - 1].Start) ascending = false;
  }
  g_lastRowCount = rows.size();
  if (ascending) return rows;
  // Some address is met twice: the tree's order of the functions decides which row stays.
  std::vector<CODE_PROFILE_INST_ROW> inTreeOrder;
  inTreeOrder.reserve(rows.size());
  for (const auto& [begin, end] : spans)
    inTreeOrder.insert(inTreeOrder.end(), rows.begin() + static_cast<ptrdiff_t>(begin),
                       rows.begin() + static_cast<ptrdiff_t>(end));
  std::vector<CODE_PROFILE_INST_ROW>().swap(rows);
  SortInstRows(inTreeOrder);
  return inTreeOrder;
}

}  // namespace

std::vector<CODE_PROFILE_INST_ROW> CollectSortedInstRows(CCodeProfileDataModel& model,
                                                         CCodeProfileNode& outline) {
  return SortedRowsOf(TasksOf(model, outline));
}

struct INST_ROW_FEED::STATE {
  std::vector<ROW_TASK> Tasks;  // in address order
  std::vector<U64> MostRows;
  size_t Next = 0;
  TASK_SCRATCH Scratch;  // the calling thread's
};

INST_ROW_FEED::INST_ROW_FEED(std::shared_ptr<STATE> state, std::vector<CODE_PROFILE_INST_ROW>& rows)
    : state_(std::move(state)), rows_(rows) {}

INST_ROW_FEED::~INST_ROW_FEED() = default;

size_t INST_ROW_FEED::TaskCount() const { return state_->Tasks.size(); }
size_t INST_ROW_FEED::NextTask() const { return state_->Next; }
U64 INST_ROW_FEED::MostRows(size_t task) const { return state_->MostRows[task]; }

bool INST_ROW_FEED::More() {
  STATE& st = *state_;
  constexpr size_t kRowsPerCall = 1024;
  const size_t before = rows_.size();
  while (st.Next < st.Tasks.size() && rows_.size() - before < kRowsPerCall) {
    const ROW_TASK& t = st.Tasks[st.Next++];
    CollectLineUnits(t.Ranges, t.DataRanges, st.Scratch);
    AppendAddressOrder(st.Scratch, rows_);
  }
  if (st.Next < st.Tasks.size()) return true;
  g_lastRowCount = rows_.size();
  return false;
}

bool INST_ROW_FEED::Collect(size_t first, size_t end, std::vector<CODE_PROFILE_INST_ROW>& out,
                            bool onCallingThread) const {
  // Each thread keeps its scratch between runs, so that its vectors keep their room.
  static thread_local TASK_SCRATCH scratch;
  for (size_t i = first; i < end && i < state_->Tasks.size(); ++i) {
    const ROW_TASK& t = state_->Tasks[i];
    CollectLineUnits(t.Ranges, t.DataRanges, scratch);
    if (!AppendAddressOrder(scratch, out, onCallingThread)) return false;
  }
  return true;
}

void INST_ROW_FEED::Adopt(size_t end, const std::vector<CODE_PROFILE_INST_ROW>& collected) {
  STATE& st = *state_;
  rows_.insert(rows_.end(), collected.begin(), collected.end());
  st.Next = std::min(end, st.Tasks.size());
  if (st.Next == st.Tasks.size()) g_lastRowCount = rows_.size();
}

std::unique_ptr<INST_ROW_FEED> CollectSortedInstRowsInTurn(CCodeProfileDataModel& model,
                                                           CCodeProfileNode& outline,
                                                           std::vector<CODE_PROFILE_INST_ROW>& rows,
                                                           size_t* expected) {
  std::vector<ROW_TASK> tasks = TasksOf(model, outline);
  const std::vector<size_t> byAddress = AddressOrder(tasks);
  // A row starts at an aligned address inside its function's ranges, so no row can come out of order
  // while the functions' ranges, from their aligned starts, share no address; there are no more rows than
  // bytes in the ranges.
  const U64 align = std::max<U64>({1, Core::GetInstAlignment(), ELFW_GetInstAlignment()});
  auto state = std::make_shared<INST_ROW_FEED::STATE>();
  state->MostRows.reserve(tasks.size());
  U64 room = 0, bytes = 0, end = 0;
  bool apart = true;
  for (size_t i : byAddress) {
    const ROW_TASK& t = tasks[i];
    U64 high = 0, most = 0;
    for (const ELFW_ADDR_RANGE& r : t.Ranges) {
      high = std::max(high, r.first + r.second < r.first ? kAllOnes : r.first + r.second);
      bytes += r.second;
      room += r.second + 2;
      most += r.second / align + 2;
    }
    state->MostRows.push_back(most);
    const U64 low = t.Low - t.Low % align;
    if (low < end) apart = false;
    end = std::max(end, high);
  }
  constexpr U64 kMostRows = U64(1) << 26;
  if (!apart || room > kMostRows) {
    rows = SortedRowsOf(tasks);
    if (expected) *expected = rows.size();
    return nullptr;
  }
  state->Tasks.reserve(tasks.size());
  for (size_t i : byAddress) state->Tasks.push_back(std::move(tasks[i]));
  rows.clear();
  rows.reserve(static_cast<size_t>(room));
  if (expected) *expected = static_cast<size_t>(bytes / align);
  return std::make_unique<INST_ROW_FEED>(std::move(state), rows);
}

void SortInstRows(std::vector<CODE_PROFILE_INST_ROW>& rows) {
  // A stable radix sort on the address, 11 bits a pass and only as many passes as the highest address
  // needs: millions of rows sort in a few passes over them instead of a merge sort's many, and a pass's
  // counters and the ends it writes to stay in the cache. Rows whose address bits of a pass are all equal
  // skip that pass.
  constexpr unsigned kBits = 11;
  constexpr U64 kMask = (1u << kBits) - 1;
  U64 highest = 0;
  for (const CODE_PROFILE_INST_ROW& r : rows) highest = std::max(highest, r.Start);
  std::vector<CODE_PROFILE_INST_ROW> other;
  std::vector<size_t> counts(size_t(1) << kBits);
  for (unsigned shift = 0; shift < 64 && (highest >> shift) != 0; shift += kBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const CODE_PROFILE_INST_ROW& r : rows) ++counts[(r.Start >> shift) & kMask];
    if (std::count(counts.begin(), counts.end(), rows.size()) == 1) continue;
    size_t at = 0;
    for (size_t& c : counts) at += std::exchange(c, at);
    other.resize(rows.size());
    for (const CODE_PROFILE_INST_ROW& r : rows) other[counts[(r.Start >> shift) & kMask]++] = r;
    rows.swap(other);
  }
  size_t kept = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i + 1 == rows.size() || rows[i + 1].Start != rows[i].Start) rows[kept++] = rows[i];
  rows.resize(kept);
}

}  // namespace CodeProfileExport
