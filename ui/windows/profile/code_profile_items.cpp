// The data model's item face: headers, flags, cell texts and the roles of the view, the sort proxy, the
// delegate and the total-value bar; check boxes that run filter commands; counter resets; the walks the
// window asks for (loading every row, collecting and toggling exclusions).
#include <QAbstractProxyModel>
#include <QBrush>
#include <QDateTime>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/code_profile.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/profile/code_profile_data_model.h"

namespace {

// Answers what the view, the sort proxy and the delegate ask about a profile row, and turns user
// actions into filter commands. Cell requests enter through data(), which resolves the index to
// its node and passes the role on to helpers for text, icon, check state, sort key, total or bar.
// Each node carries two statistics records: record 1 respects the filters and record 0 does not.
// Filter set 1 belongs to load and set 2 to coverage, and ticking a box runs a command on that set
// instead of storing a value. Counter resets and the exclusion walks act on the first model.
constexpr U64 kAllOnes = ~0ull;
constexpr int kRoleNodeAddress = 53;
constexpr int kRoleBarValue = 61;
constexpr int kMsgRuntimeCode = 167;
constexpr int kColumnCount = 6;

enum : int { COL_FUNCTION, COL_SRC_COVERAGE, COL_INST_COVERAGE, COL_RUN_COUNT, COL_FETCH_COUNT, COL_LOAD };

// The commands a check box runs, by name so that their ids come from the command table.
int CommandId(const char* name) { return CmdTable_FindCommandId(QLatin1String(name)); }

// Milliseconds of the last ResetCounters notification; the process keeps one.
U64 g_lastResetNotification = 0;
// Tells a first reset from a repeated one. Without it, a first call at a time of 200 or less would
// be throttled against the initial zero.
bool g_resetNotified = false;

double Fraction(float value, float reference) {
  // Without a positive reference the value is taken as a percentage. A value of 30 then gives 0.3,
  // but 0.5 against a reference of 60, and 80 against 60 is held at 1.
  const double r = reference > 0 ? reference : 100.0;
  return std::clamp(static_cast<double>(value) / r, 0.0, 1.0);
}

bool IsLineOrInst(const CCodeProfileNode& n) { return n.Kind == CPN_SRC_LINE || n.Kind == CPN_INST; }

// A node whose first child is still to be built: a placeholder, or an invalid pseudo group.
bool HasLazyFirstChild(const CCodeProfileNode& n) {
  if (n.ChildCount() == 0) return false;
  const CCodeProfileNode& c = n.Child(0);
  return c.Kind == CPN_PLACEHOLDER || ((c.Kind == CPN_NO_FUNCTION || c.Kind == CPN_NO_LINE) && !c.IsValid());
}

}  // namespace

// ---- headers and flags ------------------------------------------------------------------------------

QVariant CCodeProfileDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[kColumnCount] = {"Function",  "Source Coverage", "Inst. Coverage",
                                                     "Run Count", "Fetch Count",     "Load"};
  static const int kFlags[kColumnCount] = {COLUMN_TEXT,
                                           COLUMN_NUMERIC | COLUMN_FLOAT,
                                           COLUMN_NUMERIC | COLUMN_FLOAT,
                                           COLUMN_NUMERIC | COLUMN_DEC,
                                           COLUMN_NUMERIC | COLUMN_DEC,
                                           COLUMN_NUMERIC | COLUMN_FLOAT};
  if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 && section < kColumnCount)
    return QString::fromLatin1(kHeaders[section]);
  if (role == ROLE_COLUMN_FLAGS)
    return section >= 1 && section < kColumnCount ? kFlags[section] : COLUMN_TEXT;
  return CTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CCodeProfileDataModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = CTableModel::flags(index);
  // No box is added for source coverage, although it follows the same filter set as instruction
  // coverage, nor for rows with an invalid node.
  if (index.isValid() && (index.column() == COL_INST_COVERAGE || index.column() == COL_LOAD) &&
      NodeOf(index).IsValid())
    f |= Qt::ItemIsUserCheckable;
  return f;
}

bool CCodeProfileDataModel::removeRows(int, int, const QModelIndex&) { return false; }

// Nothing is written to the node. The command gets the node's filter text, and GetCheckState shows
// the result by reading the filter set again.
bool CCodeProfileDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !(flags(index) & Qt::ItemIsUserCheckable))
    return CTableModel::setData(index, value, role);
  CCodeProfileNode& node = NodeOf(index);
  if (!node.IsValid()) return CTableModel::setData(index, value, role);
  // The new state is the opposite of the node's membership, whatever the view sends.
  const char* command = nullptr;
  if (index.column() == COL_LOAD)
    command = IsExcluded(node, 1) ? "Profile.Include" : "Profile.Exclude";
  else
    command = IsExcluded(node, 2) ? "Coverage.Include" : "Coverage.Exclude";
  RunFilterCommand(CommandId(command), node.GetFilterText());
  return true;
}

// ---- cells ------------------------------------------------------------------------------------------

QString CCodeProfileDataModel::GetDisplayText(CCodeProfileNode& node, int column) {
  // f respects the filters and u does not, so coverage and load change with exclusions while run
  // and fetch counts stay the same.
  const CODE_PROFILE_STATS& f = node.Stats[1];
  const CODE_PROFILE_STATS& u = node.Stats[0];
  const auto grouped = [](U64 v) { return Util_FormatUInt64Grouped(v, true, false); };
  switch (column) {
    case COL_FUNCTION:
      return node.GetDisplayName();
    case COL_SRC_COVERAGE:
      // An excluded node shows an empty cell, whereas an included one without lines shows N/A.
      // Otherwise 7 covered lines of 10 put (7/10) after the percentage.
      if (IsExcluded(node, 2)) return QString();
      if (f.LineCount == 0) return QStringLiteral("  N/A");
      return Util_FormatPercent(1, f.SrcCoverage) + QStringLiteral(" (") + grouped(f.CoveredLineCount) +
             QLatin1Char('/') + Util_FormatUIntGrouped(f.LineCount, true, false) + QLatin1Char(')');
    case COL_INST_COVERAGE:
      if (IsExcluded(node, 2)) return QString();
      if (f.InstCount == 0) return QStringLiteral("N/A");
      return Util_FormatPercent(1, f.InstCoverage) + QStringLiteral(" (") + grouped(f.CoveredInstCount) +
             QLatin1Char('/') + Util_FormatUIntGrouped(f.InstCount, true, false) + QLatin1Char(')');
    case COL_RUN_COUNT: {
      // A start of all ones stands for no address, and zero counts as an address only with a size.
      // Start 0 with size 16 shows its run count; start 0 with size 0 shows N/A unless the node
      // has address ranges or is of the kind without source.
      const bool hasStart = node.Start != kAllOnes && (node.Start != 0 || node.Size != 0);
      if (hasStart || !node.AddrRanges.isEmpty() || node.Kind == CPN_NO_SOURCE) return grouped(u.RunCount);
      return QStringLiteral("N/A");
    }
    case COL_FETCH_COUNT:
      return grouped(u.FetchCount);
    case COL_LOAD:
      if (IsExcluded(node, 1)) return QString();
      return Util_FormatPercent(2, GetLoad(node, 1));
    default:
      return QString();
  }
}

QVariant CCodeProfileDataModel::GetDecorationIcon(const QModelIndex& index) const {
  CCodeProfileNode& node = NodeOf(index);
  // A breakpoint icon takes the place of the kind's icon. The window is asked only if it already
  // exists, so drawing this cell does not create it, and a null icon falls through to the switch
  // below.
  if (App_GetSysVarValue(PREF_CP_SHOW_BP, 0) != 0 && CBreakpointWindow::Exists()) {
    const U64 address = node.GetAddress();
    QVariant icon;
    if (node.Kind == CPN_FUNCTION || node.Kind == CPN_FUNCTION_NO_RANGE || node.Kind == CPN_SRC_LINE)
      icon = CBreakpointWindow::GetInstance()->GetBreakpointIcon(address, true);
    else if (node.Kind == CPN_INST)
      icon = CBreakpointWindow::GetInstance()->GetBreakpointIcon(address, false);
    if (icon.isValid() && !icon.isNull()) return icon;
  }
  const auto icon = [](const char* name) { return QVariant(Util_GetIcon(QLatin1String(name))); };
  switch (node.Kind) {
    case CPN_FUNCTION:
    case CPN_FUNCTION_NO_RANGE: {
      const QVariant v = CTableModel::data(index, Qt::BackgroundRole);
      const QColor background = v.canConvert<QBrush>() && v.typeId() == QMetaType::QBrush
                                    ? v.value<QBrush>().color()
                                : v.isValid() ? v.value<QColor>()
                                              : QColor(Qt::white);
      // Dark backgrounds need the bright variant: white has lightness 255 and takes the normal
      // icon, black has 0 and takes the bright one.
      return background.lightness() >= 100 ? icon("function-single.png") : icon("function-single-bright.png");
    }
    case CPN_SRC_FILE:
      return ELFW_GetSrcFileAddrRange(node.FileNo).second != 0 ? icon("document-binary.png")
                                                               : icon("document-empty.png");
    case CPN_SRC_LINE:
      return node.Loc.Line != 0 ? icon("document-attribute-c.png") : icon("document-empty.png");
    case CPN_INST:
      return node.Parent && node.Parent->IsValid() ? QVariant() : icon("document-block.png");
    case CPN_NO_SOURCE:
    case CPN_NO_LINE:
      return icon("document-empty.png");
    default:
      return QVariant();
  }
}

QVariant CCodeProfileDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return CTableModel::data(index, role);
  auto* self = const_cast<CCodeProfileDataModel*>(this);
  CCodeProfileNode& node = NodeOf(index);
  const int column = index.column();
  const bool valid = node.IsValid();
  // The filter dialog's "No filters set" row is a named placeholder that shows its name.
  if (!valid && role == Qt::DisplayRole && column == COL_FUNCTION && node.Kind == CPN_PLACEHOLDER &&
      !node.Name.isEmpty())
    return node.Name;
  // Total, bar and sort roles are settled before the general check for invalid nodes because they
  // have their own answers for them: the total is still read from the statistics, the bar is
  // absent and the sort key is 0.
  if (role == ROLE_TOTAL_VALUE) return self->GetTotalValue(node, column);
  if (role == kRoleBarValue) return valid ? self->GetBarValue(index) : QVariant();
  if (role == ROLE_SORT_VALUE) return self->GetSortKey(index);
  if (!valid) {
    switch (role) {
      case Qt::DisplayRole:
      case Qt::DecorationRole:
      case Qt::CheckStateRole:
        return QVariant();
      case ROLE_SORT_VALUE_2:
        return QVariant();
      case ROLE_SORT_GROUP:
        return 0;
      default:
        return CTableModel::data(index, role);
    }
  }
  switch (role) {
    case Qt::DisplayRole:
      return self->GetDisplayText(node, column);
    case Qt::DecorationRole:
      if (column == COL_FUNCTION) return GetDecorationIcon(index);
      if (column == COL_INST_COVERAGE && node.NeedsRuntimeCodeWarning())
        return Util_GetIcon(QStringLiteral("exclamation-small.png"));
      return QVariant();
    case Qt::ToolTipRole:
      if (column == COL_INST_COVERAGE && node.NeedsRuntimeCodeWarning()) {
        char buffer[512];
        return QString::fromUtf8(Msg_Format(kMsgRuntimeCode, buffer, sizeof buffer));
      }
      return GetToolTip(index);
    case Qt::FontRole:
      // Each cell of an instruction row takes the font of its load cell, so the row has one font
      // across its columns.
      if (node.Kind == CPN_INST) return CTableModel::data(index.siblingAtColumn(COL_LOAD), role);
      return CTableModel::data(index, role);
    case Qt::TextAlignmentRole:
      // These are Qt's alignment bits: 128 centres vertically, with 2 for right on the two
      // counters and 1 for left elsewhere.
      return column == COL_RUN_COUNT || column == COL_FETCH_COUNT ? 130u : 129u;
    case Qt::ForegroundRole:
      // The delegate recognises instruction names by this exact colour, so the expression has to
      // match its InstMarker(). A mismatch would send the row down the plain text path.
      if (column == COL_FUNCTION && node.Kind == CPN_INST)
        return Util_ShiftColor(Util_GetTextColor(true), 80);
      // Looks black but differs from real black by one step of blue, which is what the delegate
      // tests for.
      if (column == COL_FUNCTION && node.Kind == CPN_SRC_LINE) return QColor(0, 0, 1);
      return CTableModel::data(index, role);
    case Qt::CheckStateRole:
      if (column == COL_INST_COVERAGE || column == COL_LOAD) return self->GetCheckState(index);
      return QVariant();
    case ROLE_SORT_VALUE_2:
      return self->GetSecondarySortKey(node, column);
    case ROLE_SORT_GROUP:
      return self->HasSortValue(node, column) ? 1 : 0;
    case ROLE_FIT_ON_EXPAND:
    case ROLE_FIT_ON_COLLAPSE:
      return false;
    case kRoleNodeAddress:
      return QVariant::fromValue<qulonglong>(node.Start);
    case ROLE_SYNTAX_LANGUAGE:
      if (column == COL_FUNCTION && node.Kind == CPN_SRC_LINE && App_GetSysVarValue(PREF_CP_HIGHLIGHT_SRC, 0))
        return 2;
      return CTableModel::data(index, role);
    case ROLE_TOTAL_ICON:
      if (column == COL_INST_COVERAGE) return 1;
      return CTableModel::data(index, role);
    case ROLE_TOTAL_AVERAGE:
      // Coverage cells hold percentages, which cannot be added up: 50 and 100 average to 75 but
      // would sum to 150.
      if (column == COL_SRC_COVERAGE || column == COL_INST_COVERAGE) return true;
      return CTableModel::data(index, role);
    case ROLE_TITLE_COLUMN:
      return 0;
    default:
      return CTableModel::data(index, role);
  }
}

// ---- sort keys and bars -----------------------------------------------------------------------------

int CCodeProfileDataModel::SortRecord() const { return (m_options & OPTION_SORT_RESPECTS_FILTERS) ? 1 : 0; }

// Sort keys and totals share this choice of record. Cell texts and bars read fixed records
// instead, so the sort option does not change what they show.
const CODE_PROFILE_STATS& CCodeProfileDataModel::SortStats(const CCodeProfileNode& node) const {
  return node.Stats[SortRecord()];
}

QVariant CCodeProfileDataModel::GetSortKey(const QModelIndex& index) {
  if (!index.isValid()) return QVariant();
  CCodeProfileNode& node = NodeOf(index);
  if (!node.IsValid()) return 0;
  const CODE_PROFILE_STATS& s = SortStats(node);
  switch (index.column()) {
    case COL_FUNCTION: {
      // Lines and instructions keep their order whichever way the view sorts.
      bool descending = false;
      if (auto* view = qobject_cast<QTreeView*>(GetView()))
        descending = view->header() && view->header()->sortIndicatorOrder() == Qt::DescendingOrder;
      if (node.Kind == CPN_SRC_LINE)
        return descending ? 2147483647u - node.Loc.Line : static_cast<U32>(node.Loc.Line);
      if (node.Kind == CPN_INST)
        return QVariant::fromValue<qulonglong>(descending ? ~node.Start : node.Start);
      return QVariant();
    }
    case COL_SRC_COVERAGE:
      return static_cast<double>(s.SrcCoverage);
    case COL_INST_COVERAGE:
      return static_cast<double>(s.InstCoverage);
    case COL_RUN_COUNT:
      return static_cast<double>(s.RunCount);
    case COL_FETCH_COUNT:
      return static_cast<double>(s.FetchCount);
    case COL_LOAD:
      return static_cast<double>(GetLoad(node, SortRecord()));
    default:
      return QVariant();
  }
}

QVariant CCodeProfileDataModel::GetSecondarySortKey(const CCodeProfileNode& node, int column) const {
  const CODE_PROFILE_STATS& s = SortStats(node);
  if (column == COL_INST_COVERAGE) return static_cast<double>(s.InstCount);
  // These fixed ranks order the special groups among themselves when their first keys tie: -4
  // sorts below -3, and -3 below -2.
  if (node.Kind == CPN_UNACCOUNTED) return -4.0;
  if (node.Kind == CPN_NO_SOURCE) return -3.0;
  if (node.Kind == CPN_NO_LINE) return -2.0;
  if (column == COL_SRC_COVERAGE) return static_cast<double>(s.LineCount);
  return QVariant();
}

bool CCodeProfileDataModel::HasSortValue(CCodeProfileNode& node, int column) {
  if (!node.IsValid()) return false;
  // Lines and instructions skip this test, so an excluded one keeps its sort value.
  if ((m_options & OPTION_SORT_RESPECTS_FILTERS) && !IsLineOrInst(node)) {
    if (column == COL_LOAD && IsExcluded(node, 1)) return false;
    if ((column == COL_SRC_COVERAGE || column == COL_INST_COVERAGE) && IsExcluded(node, 2)) return false;
  }
  if (column == COL_FUNCTION && (node.Kind == CPN_UNACCOUNTED || node.Kind == CPN_NO_SOURCE)) return false;
  return true;
}

QVariant CCodeProfileDataModel::GetTotalValue(CCodeProfileNode& node, int column) const {
  const CODE_PROFILE_STATS& s = SortStats(node);
  switch (column) {
    case COL_FUNCTION:
      return 1;
    case COL_SRC_COVERAGE:
      // Zero coverage is reported as no value rather than as 0.0, unlike the counters and the load
      // below.
      return s.SrcCoverage != 0 ? QVariant(static_cast<double>(s.SrcCoverage)) : QVariant();
    case COL_INST_COVERAGE:
      return s.InstCoverage != 0 ? QVariant(static_cast<double>(s.InstCoverage)) : QVariant();
    case COL_RUN_COUNT:
      return static_cast<double>(s.RunCount);
    case COL_FETCH_COUNT:
      return static_cast<double>(s.FetchCount);
    case COL_LOAD:
      return static_cast<double>(GetLoad(node, SortRecord()));
    default:
      return QVariant();
  }
}

// Bars use the filtered record, and an excluded node has length 0. The secondary part is the
// partial coverage; load has none, which leaves the lower half of its bar value at 0.
double CCodeProfileDataModel::GetBarFraction(CCodeProfileNode& node, int column, bool secondary) {
  if (!node.IsValid()) return 0;
  const CODE_PROFILE_STATS& s = node.Stats[1];
  switch (column) {
    case COL_INST_COVERAGE:
      if (IsExcluded(node, 2)) return 0;
      return Fraction(secondary ? s.PartialInstCoverage : s.InstCoverage, m_instReference);
    case COL_SRC_COVERAGE:
      if (IsExcluded(node, 2)) return 0;
      return Fraction(secondary ? s.PartialSrcCoverage : s.SrcCoverage, m_srcReference);
    case COL_LOAD:
      if (secondary || IsExcluded(node, 1)) return 0;
      return Fraction(GetLoad(node, 1), m_loadReference);
    default:
      return 0;
  }
}

QVariant CCodeProfileDataModel::GetBarValue(const QModelIndex& index) {
  const int column = index.column();
  if (column != COL_SRC_COVERAGE && column != COL_INST_COVERAGE && column != COL_LOAD) return QVariant();
  CCodeProfileNode& node = NodeOf(index);
  if (!node.IsValid()) return QVariant();
  // The current row draws no bars, so that its text stays readable.
  if (auto* view = qobject_cast<QAbstractItemView*>(GetView())) {
    QModelIndex shown = index;
    // The view's current index belongs to the proxy, so the source index has to be mapped before
    // the two can be compared. Comparing row and parent but not column makes the whole row match.
    if (auto* proxy = qobject_cast<QAbstractProxyModel*>(view->model())) shown = proxy->mapFromSource(index);
    const QModelIndex current = view->currentIndex();
    if (current.isValid() && shown.isValid() && current.row() == shown.row() &&
        current.parent() == shown.parent())
      return QVariant();
  }
  // Fraction() limits both parts to 0 to 1, so each is at most 10000 and fits the 16 bits the
  // delegate reads. Coverage of 75 against a reference of 100 with 12.5 partial packs 7500 in the
  // upper half and 1250 in the lower.
  const U64 primary = static_cast<U64>(GetBarFraction(node, column, false) * 10000.0);
  const U64 secondary = static_cast<U64>(GetBarFraction(node, column, true) * 10000.0);
  return QVariant::fromValue<qulonglong>((primary << 32) | (secondary & 0xFFFFFFFFull));
}

// A ticked box means included. A node that is in the set itself is unticked; one outside it is
// partly ticked when some leaf below is in the set, as with a function that has one of its two
// lines excluded.
QVariant CCodeProfileDataModel::GetCheckState(const QModelIndex& index) {
  CCodeProfileNode& node = NodeOf(index);
  if (!node.IsValid()) return QVariant();
  const CODE_PROFILE_FILTER_SET& set = GetFilterSet(index.column() == COL_LOAD ? 1 : 2);
  if (node.IsInSet(set)) return Qt::Unchecked;
  if (node.ChildCount() == 0) return Qt::Checked;
  return node.AreNoLeavesInSet(set) ? Qt::Checked : Qt::PartiallyChecked;
}

// ---- counters ---------------------------------------------------------------------------------------

void CCodeProfileDataModel::ResetCounters() {
  ResetCountersAt(static_cast<U64>(QDateTime::currentMSecsSinceEpoch()));
}

// The counters are cleared even when no model exists, and with one the statistics are recomputed
// at each call. The time limit below holds back the change signal alone.
void CCodeProfileDataModel::ResetCountersAt(U64 nowMs) {
  CodeProfile_ResetCounters();
  CCodeProfileDataModel* m = GetFirstModel();
  if (!m) return;
  m->RecomputeStats();
  // After a signal at 1000 ms, a call at 1150 sends none and leaves the stored time alone, so one
  // at 1201 sends again. If the clock is set back, the unsigned difference wraps to a huge number
  // and the signal is sent.
  if (g_resetNotified && nowMs - g_lastResetNotification <= 200) return;
  g_resetNotified = true;
  g_lastResetNotification = nowMs;
  const int rows = m->rowCount();
  if (rows > 0) emit m->dataChanged(m->index(0, 0), m->index(rows - 1, kColumnCount - 1));
}

// ---- walks ------------------------------------------------------------------------------------------

void CCodeProfileDataModel::LoadAllChildren(const QModelIndex& index, U64 depth) {
  if (depth > kCodeProfileMaxDepth) return;
  // Loading comes before the loop so that the loop meets the rows it creates. The invalid index
  // stands for the root, which has no row of its own to load.
  if (index.isValid()) LoadChildren(index, true);
  for (int row = 0;; ++row) {
    const QModelIndex child = this->index(row, 0, index);
    if (!child.isValid()) break;
    LoadAllChildren(child, depth + U64(row) + 1);
  }
}

void CCodeProfileDataModel::CollectExcludedInto(CCodeProfileNode& node, const CODE_PROFILE_FILTER_SET& set,
                                                QList<CCodeProfileNode>& out, U64 depth) {
  if (depth > kCodeProfileMaxDepth) return;
  for (int i = 0; i < node.ChildCount(); ++i) {
    CCodeProfileNode& c = node.Child(i);
    // An excluded node is copied whole and not searched further, so exclusions below it are not
    // listed separately.
    if (c.IsInSet(set)) {
      out.append(c);
      continue;
    }
    // Children that are not built yet are passed over instead of being loaded for this walk.
    if (c.ChildCount() == 0 || HasLazyFirstChild(c)) continue;
    CollectExcludedInto(c, set, out, depth + U64(i) + 1);
  }
}

// Builds a separate root holding copies of the excluded nodes, sorted before they are moved in.
// Without a first model the root comes back empty.
CCodeProfileNode CCodeProfileDataModel::CollectExcluded(int setNo) {
  CCodeProfileNode root;
  root.Kind = CPN_ROOT;
  CCodeProfileDataModel* m = GetFirstModel();
  if (!m) return root;
  QList<CCodeProfileNode> nodes;
  CollectExcludedInto(m->m_root, m->GetFilterSet(setNo), nodes, 0);
  SortExcludedList(nodes);
  for (CCodeProfileNode& n : nodes) root.AppendChild(std::move(n));
  return root;
}

void CCodeProfileDataModel::ToggleExclusion(const QModelIndex& index) {
  CCodeProfileDataModel* m = GetFirstModel();
  if (!m) return;
  CCodeProfileNode& node = m->NodeOf(index);
  if (!index.isValid() || !node.IsValid()) return;
  // The text and both flags are read before a command runs; after that the node reference is not
  // used again.
  const QString text = node.GetFilterText();
  const bool load = m->IsExcluded(node, 1), coverage = m->IsExcluded(node, 2);
  // Inclusion needs both exclusions to be in place. A node excluded from coverage alone first gets
  // Profile.Exclude, and the next toggle includes it in both.
  if (load && coverage) {
    RunFilterCommand(CommandId("Profile.Include"), text);
    RunFilterCommand(CommandId("Coverage.Include"), text);
    return;
  }
  // The commands rebuild nothing, but look the node up again: a filter run may load children.
  if (!load) RunFilterCommand(CommandId("Profile.Exclude"), text);
  if (!coverage) RunFilterCommand(CommandId("Coverage.Exclude"), text);
}
