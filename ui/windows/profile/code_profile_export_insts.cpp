// The instruction rows of an export without the complete tree: the sorted outline down to the functions,
// and each function's lines and instructions walked into small row records, in the order the complete
// tree would hold them. Millions of instructions then cost a record each instead of a node on the heap.
#include <QMap>
#include <algorithm>
#include <tuple>
#include <utility>

#include "debuginfo/line_table.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_export.h"

namespace CodeProfileExport {

namespace {

constexpr U64 kAllOnes = ~0ull;
// The tree's limit of a node's size: a larger line or instruction gets no node.
constexpr U64 kNodeSizeLimit = 1000000;

bool TooLargeOrEmpty(U64 start, U64 size) { return size == 0 || start == kAllOnes || size > kNodeSizeLimit; }

// A child of a function or a [NoFunction] group: a source line or [NoLine], with its instruction rows.
struct LINE_UNIT {
  CSrcLoc Loc;
  bool NoLine = false;
  std::vector<CODE_PROFILE_INST_ROW> Rows;
};

// The children AppendLineNodes makes for the ranges, in the same order; false when the first would not be
// a valid node (the tree then drops a [NoFunction] group).
bool CollectLineUnits(const QList<ELFW_ADDR_RANGE>& ranges, const QList<ELFW_ADDR_RANGE>& dataRanges,
                      std::vector<LINE_UNIT>& units) {
  units.clear();
  std::vector<ELFW_ADDR_RANGE> insts;
  const auto addRows = [&insts](LINE_UNIT& unit, const ELFW_ADDR_RANGE& block) {
    insts.clear();
    CCodeProfileDataModel::CollectInstRanges(block, insts);
    for (const ELFW_ADDR_RANGE& r : insts) unit.Rows.push_back({r.first, r.second, unit.Loc});
  };
  const QList<ELFW_ADDR_RANGE> spans = ELFW_GetSrcLineSpans(ranges);
  // Keyed as the tree keys them: a later line of the same key replaces the earlier one.
  QMap<std::tuple<U32, U32, U32>, LINE_UNIT> lines;
  for (const ELFW_ADDR_RANGE& span : spans) {
    if (TooLargeOrEmpty(span.first, span.second)) continue;
    LINE_UNIT unit;
    unit.Loc = ELFW_GetSrcLocAt(span.first);
    for (const ELFW_ADDR_RANGE& block : ELFW_GetSrcLocAddrBlocks(unit.Loc, span)) addRows(unit, block);
    lines.insert({unit.Loc.Line, unit.Loc.Column, unit.Loc.FileNo}, std::move(unit));
  }
  const QList<ELFW_ADDR_RANGE> noLine = CCodeProfileDataModel::GetNoLineRanges(ranges, spans, dataRanges);
  if (!noLine.isEmpty()) {
    LINE_UNIT unit;
    unit.NoLine = true;
    unit.Loc = CSrcLoc{0xFFFFFFFFu, 0, 0, 0};
    for (const ELFW_ADDR_RANGE& r : noLine) addRows(unit, r);
    // A [NoLine] without instructions is no valid node and is left out.
    if (!unit.Rows.empty()) lines.insert({0, 0, 0}, std::move(unit));
  }
  for (auto it = lines.begin(); it != lines.end(); ++it) units.push_back(std::move(it.value()));
  // The first child decides: a source line is valid, a [NoLine] only with instructions, which it has.
  return !units.empty();
}

// Whether two units hold instructions at the same address: only then does their order change the rows.
bool UnitsOverlap(const std::vector<LINE_UNIT>& units) {
  std::vector<std::pair<U64, U64>> extents;
  for (const LINE_UNIT& u : units) {
    if (u.Rows.empty()) continue;
    U64 low = kAllOnes, high = 0;
    for (const CODE_PROFILE_INST_ROW& r : u.Rows) {
      low = std::min(low, r.Start);
      high = std::max(high, r.Start);
    }
    extents.emplace_back(low, high);
  }
  std::sort(extents.begin(), extents.end());
  for (size_t i = 1; i < extents.size(); ++i)
    if (extents[i].first <= extents[i - 1].second) return true;
  return false;
}

// The units in the order SortChildren gives a function's children: by lower-case display name, of equal
// names the later one first.
void AppendUnitRows(std::vector<LINE_UNIT>& units, std::vector<CODE_PROFILE_INST_ROW>& rows) {
  std::vector<size_t> order(units.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (units.size() > 1 && UnitsOverlap(units)) {
    std::vector<QString> names(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      CCodeProfileNode line;
      line.Kind = units[i].NoLine ? CPN_NO_LINE : CPN_SRC_LINE;
      line.Loc = units[i].Loc;
      if (units[i].NoLine || units[i].Loc.Line == 0) line.Name = QStringLiteral("[NoLine]");
      names[i] = line.GetDisplayName().toLower();
    }
    std::stable_sort(order.begin(), order.end(), [&names](size_t x, size_t y) {
      const int c = QString::compare(names[x], names[y], Qt::CaseSensitive);
      return c != 0 ? c < 0 : x > y;
    });
  }
  for (size_t i : order) rows.insert(rows.end(), units[i].Rows.begin(), units[i].Rows.end());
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

void CollectInto(CCodeProfileNode& node, bool groupedByFiles, std::vector<LINE_UNIT>& units,
                 std::vector<CODE_PROFILE_INST_ROW>& rows, int depth) {
  if (depth > 64) return;
  int noFunctionAt = -1;
  std::vector<CODE_PROFILE_INST_ROW> noFunctionRows;
  if (HasNoFunctionGroup(node, groupedByFiles)) {
    const U32 fileNo = node.Kind == CPN_ROOT ? 0xFFFFFFFFu : node.FileNo;
    const QList<ELFW_ADDR_RANGE> ranges = ELFW_GetSrcFileNoFunctionRanges(fileNo);
    if (!ranges.isEmpty() && CollectLineUnits(ranges, {}, units)) {
      AppendUnitRows(units, noFunctionRows);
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
    if (i == noFunctionAt) rows.insert(rows.end(), noFunctionRows.begin(), noFunctionRows.end());
    if (i == node.ChildCount()) break;
    CCodeProfileNode& c = node.Child(i);
    if (c.Kind == CPN_PLACEHOLDER) continue;
    if (IsOutlinedFunction(c)) {
      CollectLineUnits({ELFW_ADDR_RANGE(c.Start, c.Size)}, c.DataRanges, units);
      AppendUnitRows(units, rows);
    } else {
      CollectInto(c, groupedByFiles, units, rows, depth + 1);
    }
  }
}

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
  // Room for as many rows as the last export had: a repeated export of the same program then fills its
  // millions of rows without moving them to a larger block each time the vector grows.
  static size_t lastCount = 0;
  std::vector<CODE_PROFILE_INST_ROW> rows;
  rows.reserve(lastCount);
  std::vector<LINE_UNIT> units;
  const bool grouped = (model.GetOptions() & CCodeProfileDataModel::OPTION_GROUP_BY_FILES) != 0;
  CollectInto(outline, grouped, units, rows, 0);
  lastCount = rows.size();
  return rows;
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
