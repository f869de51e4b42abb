/*
 * Turns the probe's tables of code breakpoints, data breakpoints and tracepoints into a two-level
 * item model with check boxes. Rebuild copies the tables, merges the code entries with the
 * settings kept here (conditions, skip counts, messages) and produces fresh rows. A source
 * breakpoint is a parent row, and the addresses it resolves to are its children. Settings live in
 * two maps, by source line and by address, and a third map holds address settings until the
 * probe's table shows the entry. Ticking a box changes no row directly: it runs a command, and the
 * new state arrives with a later Rebuild.
 */
#include "ui/windows/breakpoints/breakpoints_data_model.h"

#include <QAbstractItemView>
#include <QHash>
#include <QSize>

#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "debuginfo/line_table.h"
#include "foundation/log.h"
#include "target/device.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/item_delegate.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/source/source_window.h"

namespace {

// The check box, type, location and extras. The title array in headerData is sized by this
// constant, and the cases in data() count on the same order.
constexpr int kColumnCount = 4;

const char* KindText(U32 kind) {
  switch (kind) {
    case BPI_SOURCE:
    case BPI_ADDRESS:
      return "Code";
    case BPI_DATA:
      return "Data";
    case BPI_TRACE_START:
      return "Trace Start";
    case BPI_TRACE_STOP:
      return "Trace Stop";
    default:
      return "";
  }
}

// The icons load once, on the first call, and later calls return shared copies. Source and address
// rows both fall to the default icon.
QIcon KindIcon(U32 kind) {
  static const QIcon code = Util_GetIcon(QStringLiteral("breakpoint-small.png"));
  static const QIcon data = Util_GetIcon(QStringLiteral("watchpoint-small.png"));
  static const QIcon start = Util_GetIcon(QStringLiteral("tracepoint-12-start.png"));
  static const QIcon stop = Util_GetIcon(QStringLiteral("tracepoint-12-stop.png"));
  switch (kind) {
    case BPI_DATA:
      return data;
    case BPI_TRACE_START:
      return start;
    case BPI_TRACE_STOP:
      return stop;
    default:
      return code;
  }
}

// Folds one value into a running hash. The result depends on the order of the calls, so the same
// fields must be fed in the same order each time; overflow simply wraps.
U64 Mix(U64 h, U64 v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

// Whether a table entry holds anything.
template <typename T>
bool IsAllZero(const T& entry) {
  // Compares raw bytes with a value-initialized record, so a single non-zero member makes the
  // entry count as used.
  static const T zero{};
  return memcmp(&entry, &zero, sizeof entry) == 0;
}

QList<U64> BreakableAddrs(const CSrcLoc& loc) { return CBreakpointWindow::GetSrcLocBreakableAddrs(loc); }

// An empty line from the source window leaves the earlier text in place, so a breakpoint keeps its
// last known text when the line cannot be read.
void SetCodeTextFromSource(CBreakpoint* bp) {
  const QString text = CSourceWindow::GetFileTextLine(bp->SrcLoc).simplified();
  if (!text.isEmpty()) bp->SourceText = text;
}

}  // namespace

// ---- rows ----

bool CBreakpointItem::SameIdentity(const CBreakpointItem& o) const {
  // The kind is compared first because a source key and an address may be the same number. Data
  // rows compare their whole records, since their Key is only a 32-bit mix in which two different
  // watchpoints can meet.
  if (Kind != o.Kind) return false;
  if (Kind == BPI_DATA) return Data.SameIdentity(o.Data);
  return Key == o.Key;
}

// Built from identity alone: state, hit count and texts stay out, so a row keeps its id when it is
// enabled or hit. Rows that SameIdentity calls equal must give the same id here, or the hash
// lookup in MergeRows misses them.
U64 CBreakpointItem::RowId() const {
  U64 h = Mix(0, Kind);
  if (Kind == BPI_DATA) {
    for (U64 v : {Data.Addr, Data.AddrMask, Data.MatchValue, Data.ValueMask,
                  static_cast<U64>(Data.AccessType), static_cast<U64>(Data.AccessSize)})
      h = Mix(h, v);
  } else {
    h = Mix(h, Key);
  }
  // The item delegate keys cells by the low half: it carries the whole identity.
  return h ^ (h >> 32);
}

namespace {
// Hash and equality of rows by identity, for merging.
struct ROW_REF {
  // Not owned. The item must outlive the reference; MergeRows may move the unique_ptr around
  // because the item itself stays at its heap address.
  const CBreakpointItem* Item;
  bool operator==(const ROW_REF& o) const { return Item->SameIdentity(*o.Item); }
};
// The global qualifier is needed because this function's own name hides Qt's integer overload.
size_t qHash(const ROW_REF& r, size_t seed = 0) { return ::qHash(r.Item->RowId(), seed); }
}  // namespace

// ---- the model ----

CBreakpointsDataModel::CBreakpointsDataModel(QObject* view) : CTableModel(view) {
  Watchpoint_RegisterMetaTypes();
}

CBreakpointsDataModel::~CBreakpointsDataModel() = default;

U64 CBreakpointsDataModel::SourceKey(const CSrcLoc& loc) {
  return (static_cast<U64>(loc.FileNo) << 32) | loc.Line;
}

// Empties only the model, including settings still waiting for their probe entry; nothing is sent
// to the device. The reset brackets make views drop their indexes, which point straight at the
// rows freed here.
void CBreakpointsDataModel::Clear() {
  BeginResetModel();
  m_addressMap.clear();
  m_sourceMap.clear();
  m_pendingAddress.clear();
  m_tracepoints.clear();
  m_dataBreakpoints.clear();
  m_rows.clear();
  EndResetModel();
}

// The order matters. The address map must exist before source breakpoints write their settings
// into it, the evaluation flags are computed from those merged settings, and rows are made last
// from the finished lists. The code table is copied once, so the map and the disassembly work from
// the same snapshot.
void CBreakpointsDataModel::Rebuild() {
  CDevice* device = CDevice::GetInstance();
  const std::vector<BP> table = device->BpListCopy();
  BeginResetModel();
  RebuildAddressMap(table);
  PrimeDisasmCache(table);
  // The instruction texts may have been missing when the map was refreshed.
  for (auto& [address, bp] : m_addressMap)
    if (bp.SourceText.isEmpty()) bp.SourceText = Core::GetCachedDisasmText(address).simplified();
  RefreshSourceBreakpoints();
  // The probe keeps its entries across clear and set jobs that ran after the settings were stored: each
  // entry's flag follows the model at every rebuild, so that a condition is never lost to job order.
  for (const auto& [address, bp] : m_addressMap) device->BpListSetEvaluateOnHit(address, NeedsEvaluation(bp));
  RebuildDataBreakpointList();
  RebuildTracepointList();
  RebuildRows();
  EndResetModel();
}

// The table decides which addresses exist; the model supplies what the probe does not hold.
// Settings are taken from the pending map first, then from the previous map, and only an address
// unknown to both gets a plain record built from the entry.
void CBreakpointsDataModel::RebuildAddressMap(const std::vector<BP>& table) {
  std::map<U64, CBreakpoint> fresh;
  for (const BP& entry : table) {
    if (!entry.InUse) continue;
    const auto old = m_addressMap.find(entry.Address);
    const auto pending = m_pendingAddress.find(entry.Address);
    CBreakpoint bp = pending != m_pendingAddress.end() ? pending->second
                     : old != m_addressMap.end()
                         ? old->second
                         : CBreakpoint(entry.Address, static_cast<BP_STATES>(entry.State),
                                       static_cast<BP_TYPES>(entry.Type));
    // A pending record is used up by the first table that contains its address. Until then it
    // survives rebuilds, even though the address map itself loses the entry.
    if (pending != m_pendingAddress.end()) m_pendingAddress.erase(pending);
    // State, actual type and hit count always come from the probe, overriding whatever the stored
    // record says.
    if (bp.Address != ~0ull) {
      bp.State = static_cast<BP_STATES>(entry.State);
      bp.ActualType = static_cast<BP_TYPES>(entry.ActualType);
      bp.HitCount = entry.HitCount;
      bp.SourceText = Core::GetCachedDisasmText(bp.Address).simplified();
    }
    // Hidden entries stay on the probe but get no record here, hence no row and no hit on lookup
    // by address.
    if (bp.State == BP_STATE_ON_HIDDEN) continue;
    fresh[entry.Address] = bp;
  }
  // Addresses that have left the probe's table disappear with the old map.
  m_addressMap.swap(fresh);
}

// Tries the whole function first, which may serve several entries at once. If that reports an
// error or still leaves the address uncached, the single instruction is disassembled instead.
void CBreakpointsDataModel::PrimeDisasmCache(const std::vector<BP>& table) {
  for (const BP& entry : table) {
    if (!entry.InUse || Core::IsDisasmCached(entry.Address)) continue;
    if (Core::DisassembleFunctionAt(entry.Address) != 0 || !Core::IsDisasmCached(entry.Address))
      Core::DisassembleInst(entry.Address);
  }
}

// Lists only addresses present in the address map, so a source breakpoint whose jobs have not run
// yet has no children.
QList<CBreakpoint> CBreakpointsDataModel::GetDerivedBreakpoints(const CSrcLoc& loc) const {
  QList<CBreakpoint> out;
  for (U64 a : BreakableAddrs(loc)) {
    const auto it = m_addressMap.find(a);
    if (it != m_addressMap.end()) out.append(it->second);
  }
  return out;
}

// Works in both directions: settings flow down from the source breakpoint to its addresses, while
// state and actual type flow back up from them.
CBreakpoint CBreakpointsDataModel::RefreshSourceBreakpoint(const CBreakpoint& source) {
  CBreakpoint bp = source;
  if (!bp.SrcLoc.IsValid()) return bp;
  // Pointers into the address map stay valid because std::map does not move its nodes and the loop
  // only looks entries up.
  QList<const CBreakpoint*> derived;
  for (U64 a : BreakableAddrs(bp.SrcLoc)) {
    const auto it = m_addressMap.find(a);
    if (it == m_addressMap.end()) continue;
    // The mark keeps the address from also appearing as a top-level row, and FilterAddressOnly
    // leaves it out.
    it->second.Derived = 1;
    // A source breakpoint acts through its addresses: they carry its settings.
    it->second.Condition = bp.Condition;
    it->second.TaskName = bp.TaskName;
    it->second.TriggerOnChange = bp.TriggerOnChange;
    it->second.SkipCount = bp.SkipCount;
    it->second.ReloadSkip = bp.ReloadSkip;
    it->second.ConsoleMsg = bp.ConsoleMsg;
    it->second.PopupMsg = bp.PopupMsg;
    it->second.ScriptCallback = bp.ScriptCallback;
    derived.append(&it->second);
  }
  // With no address on the probe there is nothing to derive from, so the stored state and type
  // remain.
  if (derived.isEmpty()) return bp;
  bp.State = derived[0]->State;
  bp.ActualType = derived[0]->ActualType;
  // The first disagreement decides: in state, the box is partial; in implementation, the type is mixed.
  for (qsizetype i = 1; i < derived.size(); ++i) {
    // For example, addresses that are on, on and off give a mixed state at the third one, which
    // data() shows as a partly checked box.
    if (derived[i]->State != bp.State) {
      bp.State = BP_STATE_MIXED;
      break;
    }
    if (derived[i]->ActualType != bp.ActualType) {
      bp.PermittedType = BP_TYPE_MIXED;
      break;
    }
  }
  return bp;
}

void CBreakpointsDataModel::RefreshSourceBreakpoints() {
  for (auto& [key, bp] : m_sourceMap) bp = RefreshSourceBreakpoint(bp);
}

// Empty slots are skipped wherever they occur, so used entries behind a gap are still listed.
void CBreakpointsDataModel::RebuildDataBreakpointList() {
  m_dataBreakpoints.clear();
  for (const WP& entry : CDevice::GetInstance()->WpListCopy())
    if (!IsAllZero(entry)) m_dataBreakpoints.append(CWatchpoint::FromWP(entry));
}

void CBreakpointsDataModel::RebuildTracepointList() {
  m_tracepoints.clear();
  for (const TP& entry : CDevice::GetInstance()->TpListCopy()) {
    // Unlike the data breakpoint table, this one ends at its first empty entry; whatever lies
    // behind it is not read.
    if (IsAllZero(entry)) break;
    m_tracepoints.append(entry);
  }
}

// Key must equal the key of the map the record came from, because GetBreakpointAt uses it to find
// the record again.
std::unique_ptr<CBreakpointItem> CBreakpointsDataModel::MakeCodeRow(const CBreakpoint& bp,
                                                                    BP_ITEM_KINDS kind) const {
  auto item = std::make_unique<CBreakpointItem>();
  item->Kind = kind;
  item->State = static_cast<U32>(bp.State);
  if (kind == BPI_SOURCE) {
    item->Key = SourceKey(bp.SrcLoc);
    const QString function = Breakpoints_FunctionAtLocation(bp.SrcLoc);
    item->LocationText = function.isEmpty() ? bp.SrcLoc.ToDisplayString() : function;
    item->LocationPathText = bp.SrcLoc.ToPathString();
  } else {
    item->Key = bp.Address;
    item->LocationText = Breakpoints_DisplayHex(bp.Address);
    item->LocationPathText = Breakpoints_PathHex(bp.Address);
  }
  QList<BP_FORMAT_RANGE*> ranges;
  item->Description = bp.GetDescription(&ranges);
  for (const BP_FORMAT_RANGE* r : ranges)
    item->Spans.append({static_cast<I32>(r->Start), static_cast<I32>(r->Length), r->Color});
  // The ranges handed out by GetDescription belong to the caller; they are copied into Spans
  // before being deleted.
  qDeleteAll(ranges);
  return item;
}

std::unique_ptr<CBreakpointItem> CBreakpointsDataModel::MakeDataRow(const CWatchpoint& wp) const {
  auto item = std::make_unique<CBreakpointItem>();
  item->Kind = BPI_DATA;
  item->Data = wp;
  item->State = static_cast<U32>(wp.State);
  // Keeps the low 32 bits only: address 0x20000000 with mask 3 gives 0x3E000565A, stored as
  // 0xE000565A. Lookups of data rows go by the full record instead.
  item->Key = (31 * wp.Addr + wp.AddrMask + 22103) & 0xFFFFFFFFull;
  const QString symbol = wp.GetSymbolName();
  item->LocationText = CWatchpoint::FormatLocation(symbol, wp.Addr, wp.AddrMask, true);
  item->LocationPathText = wp.GetLocationText();
  item->Description = wp.GetDescription();
  return item;
}

std::unique_ptr<CBreakpointItem> CBreakpointsDataModel::MakeTraceRow(const TP& tp) const {
  auto item = std::make_unique<CBreakpointItem>();
  // Every operation other than start is shown as a stop; GetTracepointAt follows the same split.
  item->Kind = tp.Operation == TP_OP_START_TRACE ? BPI_TRACE_START : BPI_TRACE_STOP;
  item->State = tp.State;
  // GetTracepointAt recomputes this formula to find the record of a row, so both places must
  // change together.
  item->Key = (31 * static_cast<U64>(tp.Operation) + tp.Address + 22103) & 0xFFFFFFFFull;
  item->LocationText = TP_GetLocationText(tp);
  item->LocationPathText = TP_GetLocationPathText(tp);
  return item;
}

// Top-level rows are created as source breakpoints, addresses without a source breakpoint, data
// breakpoints, then tracepoints. MergeRows settles the final order, and only after that can
// IndexRows number the rows and RegisterSpans build indexes from the numbers.
void CBreakpointsDataModel::RebuildRows() {
  std::vector<std::unique_ptr<CBreakpointItem>> fresh;
  for (const auto& [key, bp] : m_sourceMap) {
    auto row = MakeCodeRow(bp, BPI_SOURCE);
    for (const CBreakpoint& derived : GetDerivedBreakpoints(bp.SrcLoc)) {
      auto child = MakeCodeRow(derived, BPI_ADDRESS);
      child->Parent = row.get();
      row->Children.push_back(std::move(child));
    }
    fresh.push_back(std::move(row));
  }
  for (const auto& [address, bp] : m_addressMap)
    if (!bp.Derived) fresh.push_back(MakeCodeRow(bp, BPI_ADDRESS));
  for (const CWatchpoint& wp : m_dataBreakpoints) fresh.push_back(MakeDataRow(wp));
  for (const TP& tp : m_tracepoints) fresh.push_back(MakeTraceRow(tp));
  MergeRows(&fresh);
  IndexRows();
  RegisterSpans();
}

// Takes the content from the new rows and only the order from the old ones, so the list does not
// jump on a refresh. Old rows A, B, C with new rows C, D, A become A, C, D.
void CBreakpointsDataModel::MergeRows(std::vector<std::unique_ptr<CBreakpointItem>>* fresh) {
  QHash<ROW_REF, size_t> freshIndex;
  freshIndex.reserve(static_cast<qsizetype>(fresh->size()));
  for (size_t i = 0; i < fresh->size(); ++i) freshIndex.insert(ROW_REF{(*fresh)[i].get()}, i);
  std::vector<std::unique_ptr<CBreakpointItem>> merged;
  merged.reserve(fresh->size());
  // Rows that survive keep their relative place; new ones follow in the new list's order.
  for (const auto& row : m_rows) {
    const auto it = freshIndex.constFind(ROW_REF{row.get()});
    // The null check covers an old row whose new counterpart has already been moved out, so no new
    // row is placed twice.
    if (it != freshIndex.constEnd() && (*fresh)[it.value()])
      merged.push_back(std::move((*fresh)[it.value()]));
  }
  for (auto& row : *fresh)
    if (row) merged.push_back(std::move(row));
  // Source and address kinds count as one group; this relies on them being the lowest values of
  // the enumeration.
  const auto group = [](U32 kind) { return kind <= BPI_ADDRESS ? 0 : kind == BPI_DATA ? 1 : 2; };
  // Stability keeps the merged order inside each group, while a new code breakpoint still lands
  // above older data and trace rows.
  std::stable_sort(merged.begin(), merged.end(),
                   [&](const auto& a, const auto& b) { return group(a->Kind) < group(b->Kind); });
  m_rows.swap(merged);
}

// Row numbers and parent pointers must match the actual positions, since parent() and
// RegisterSpans build indexes from them.
void CBreakpointsDataModel::IndexRows() {
  for (size_t i = 0; i < m_rows.size(); ++i) {
    CBreakpointItem* row = m_rows[i].get();
    row->Row = static_cast<I32>(i);
    row->Parent = nullptr;
    for (size_t c = 0; c < row->Children.size(); ++c) {
      row->Children[c]->Row = static_cast<I32>(c);
      row->Children[c]->Parent = row;
    }
  }
}

// Hands the coloured parts of the Extras column to the view's delegate. A view with another kind
// of delegate, or none, simply shows plain text.
void CBreakpointsDataModel::RegisterSpans() {
  auto* view = qobject_cast<QAbstractItemView*>(GetView());
  auto* delegate = view ? qobject_cast<CItemDelegate*>(view->itemDelegate()) : nullptr;
  if (!delegate) return;
  // Highlights of rows that no longer exist would otherwise remain, so all are dropped before the
  // current ones are registered.
  delegate->ClearCellHighlights();
  const auto spans = [](const CBreakpointItem& item) {
    QList<ITEM_MATCH> ranges;
    // The alpha byte is forced to opaque: a stored colour of 0x0000FF becomes 0xFF0000FF.
    for (const BP_DESCRIPTION_SPAN& s : item.Spans)
      ranges.append({s.Start, s.Length, QRgb(s.Color | 0xFF000000u)});
    return ranges;
  };
  for (const auto& row : m_rows) {
    delegate->SetCellHighlights(createIndex(row->Row, 3, row.get()), spans(*row));
    for (const auto& child : row->Children)
      delegate->SetCellHighlights(createIndex(child->Row, 3, child.get()), spans(*child));
  }
}

// ---- stored breakpoints ----

void CBreakpointsDataModel::SetSourceBreakpoint(const CSrcLoc& loc, BP_STATES state, BP_TYPES type) {
  // Setting a line that already has a breakpoint replaces its state and permitted type but keeps
  // its condition, skip count, messages and other settings.
  const U64 key = SourceKey(loc);
  const auto it = m_sourceMap.find(key);
  CBreakpoint bp = it != m_sourceMap.end() ? it->second : CBreakpoint();
  bp.State = state;
  bp.PermittedType = type;
  bp.SrcLoc = loc;
  SetCodeTextFromSource(&bp);
  m_sourceMap[key] = bp;
}

// Address records are untouched; they go when a rebuild no longer finds them in the probe's table.
void CBreakpointsDataModel::RemoveSourceBreakpoint(const CSrcLoc& loc) { m_sourceMap.erase(SourceKey(loc)); }

void CBreakpointsDataModel::RemoveAllSourceBreakpoints() {
  // Iterates over a copied list, so erasing from the map inside the loop is harmless. Records
  // without a source location are address breakpoints and are passed over.
  for (const CBreakpoint& bp : GetAllBreakpoints())
    if (bp.SrcLoc.IsValid()) m_sourceMap.erase(SourceKey(bp.SrcLoc));
}

// Edits an existing breakpoint only. The new settings are also written to each address already in
// the map, so they take effect without waiting for a rebuild.
void CBreakpointsDataModel::UpdateSourceBreakpoint(const CBreakpoint& source) {
  if (!source.SrcLoc.IsValid()) return;
  const auto it = m_sourceMap.find(SourceKey(source.SrcLoc));
  if (it == m_sourceMap.end()) {
    Log_Warning(QStringLiteral("Cannot edit breakpoint: breakpoint is not set"));
    return;
  }
  CBreakpoint bp = source;
  SetCodeTextFromSource(&bp);
  it->second = bp;
  for (U64 a : BreakableAddrs(bp.SrcLoc)) {
    // An address whose set job has not run yet takes the settings at the next rebuild.
    if (m_addressMap.find(a) == m_addressMap.end()) continue;
    // Each address gets its own copy with the source location removed; with it, setData would
    // treat the address as a source breakpoint and switch the whole line.
    CBreakpoint derived = bp;
    derived.Address = a;
    derived.SrcLoc = CSrcLoc();
    derived.Derived = 1;
    UpdateAddressBreakpoint(derived);
  }
}

// Unlike UpdateSourceBreakpoint, this creates the record if it is missing and takes its text as
// given.
void CBreakpointsDataModel::StoreSourceBreakpoint(const CBreakpoint& bp) {
  if (bp.SrcLoc.IsValid()) m_sourceMap[SourceKey(bp.SrcLoc)] = bp;
}

// The record goes into both maps: the first makes it visible to lookups at once, the second
// carries its settings over rebuilds that run before the probe has the entry.
void CBreakpointsDataModel::StoreAddressBreakpoint(const CBreakpoint& bp) {
  if (bp.Address == ~0ull) return;
  m_addressMap[bp.Address] = bp;
  m_pendingAddress[bp.Address] = bp;
}

// Decides whether a hit must be judged by the GUI before it counts. A skip count of 3 needs that;
// a breakpoint with only a console or popup message does not.
bool CBreakpointsDataModel::NeedsEvaluation(const CBreakpoint& bp) {
  return bp.SkipCount > 0 || !bp.TaskName.isEmpty() || !bp.Condition.isEmpty();
}

// Replaces the whole record and passes the evaluation flag to the device at once, so a new
// condition already applies to the next hit. An address that is not set is refused with a warning.
void CBreakpointsDataModel::UpdateAddressBreakpoint(const CBreakpoint& bp) {
  if (bp.Address == ~0ull) return;
  const auto it = m_addressMap.find(bp.Address);
  if (it == m_addressMap.end()) {
    Log_Warning(QStringLiteral("Cannot edit breakpoint: breakpoint is not set"));
    return;
  }
  it->second = bp;
  CDevice::GetInstance()->BpListSetEvaluateOnHit(bp.Address, NeedsEvaluation(bp));
}

// Source breakpoints come first, then addresses, including those derived from a source breakpoint;
// use FilterAddressOnly to drop the latter.
QList<CBreakpoint> CBreakpointsDataModel::GetAllBreakpoints() const {
  QList<CBreakpoint> out;
  for (const auto& [key, bp] : m_sourceMap) out.append(bp);
  for (const auto& [key, bp] : m_addressMap) out.append(bp);
  return out;
}

QList<CBreakpoint> CBreakpointsDataModel::FilterAddressOnly(const QList<CBreakpoint>& list) {
  QList<CBreakpoint> out;
  for (const CBreakpoint& bp : list)
    if (!bp.Derived) out.append(bp);
  return out;
}

// Returns a copy of the stored record, not the row's texts. Data and trace rows, and rows whose
// record has gone since the last rebuild, give the empty record.
CBreakpoint CBreakpointsDataModel::GetBreakpointAt(const QModelIndex& index) const {
  const CBreakpointItem* item = index.isValid() ? Item(index) : nullptr;
  if (!item) return CBreakpoint();
  const std::map<U64, CBreakpoint>* map = item->Kind == BPI_SOURCE    ? &m_sourceMap
                                          : item->Kind == BPI_ADDRESS ? &m_addressMap
                                                                      : nullptr;
  if (!map) return CBreakpoint();
  const auto it = map->find(item->Key);
  return it != map->end() ? it->second : CBreakpoint();
}

CWatchpoint CBreakpointsDataModel::GetDataBreakpointAt(const QModelIndex& index) const {
  const CBreakpointItem* item = index.isValid() ? Item(index) : nullptr;
  if (!item || item->Kind != BPI_DATA) return CWatchpoint();
  for (const CWatchpoint& wp : m_dataBreakpoints)
    if (wp.SameIdentity(item->Data)) return wp;
  return CWatchpoint();
}

TP CBreakpointsDataModel::GetTracepointAt(const QModelIndex& index) const {
  const CBreakpointItem* item = index.isValid() ? Item(index) : nullptr;
  if (!item || (item->Kind != BPI_TRACE_START && item->Kind != BPI_TRACE_STOP)) return TP_Empty();
  const U8 operation = item->Kind == BPI_TRACE_START ? TP_OP_START_TRACE : TP_OP_STOP_TRACE;
  for (const TP& tp : m_tracepoints)
    if ((tp.Operation == TP_OP_START_TRACE) == (operation == TP_OP_START_TRACE) &&
        ((31 * static_cast<U64>(tp.Operation) + tp.Address + 22103) & 0xFFFFFFFFull) == item->Key)
      return tp;
  return TP_Empty();
}

QWatchpoints CBreakpointsDataModel::FindMatchingDataBreakpoints(const QStringList& args) const {
  QWatchpoints out;
  for (const CWatchpoint& wp : m_dataBreakpoints)
    if (wp.MatchesArgList(args)) out.append(wp);
  return out;
}

namespace {
// A whole text read as an unsigned hexadecimal number, "0x" allowed.
bool ReadWholeHex(const QString& text, U64* value) {
  // Any text made only of hexadecimal digits passes, so "add" reads as 0xADD. Callers try this
  // first, which means such a text is taken as an address and not as a name.
  bool ok = false;
  *value = text.toULongLong(&ok, 16);
  return ok;
}

// The location a text names, through the window that owns the model; invalid without one.
CSrcLoc ResolveThroughWindow(const QObject* model, const QString& text) {
  // Climbs the parent chain only to make sure a window owns the model; the resolving itself is
  // static. The error text is dropped, and callers see just an invalid location.
  for (const QObject* o = model->parent(); o; o = o->parent()) {
    if (qobject_cast<const CWindow*>(o)) {
      QString error;
      return CBreakpointWindow::ResolveSrcLocInput(text, error);
    }
  }
  return CSrcLoc();
}
}  // namespace

CBreakpoint CBreakpointsDataModel::FindBreakpoint(const QString& text) const {
  U64 address = 0;
  if (ReadWholeHex(text, &address)) return GetAddressBreakpoint(address);
  const CSrcLoc loc = ResolveThroughWindow(this, text);
  if (!loc.IsValid()) return CBreakpoint();
  return GetSourceBreakpoint(loc);
}

// Tries three readings in turn: an address, the exact source line, then the first code line of a
// function. A hexadecimal text stops at the first reading, even when no tracepoint is there.
TP CBreakpointsDataModel::FindTracepoint(const QString& text) const {
  U64 address = 0;
  if (ReadWholeHex(text, &address)) {
    for (const TP& tp : m_tracepoints)
      if (tp.Address == address) return tp;
    return TP_Empty();
  }
  const CSrcLoc loc = ResolveThroughWindow(this, text);
  if (loc.IsValid()) {
    for (const TP& tp : m_tracepoints)
      if (tp.SrcFile == loc.FileNo && tp.SrcLine == loc.Line) return tp;
  }
  // A function's name, as the dialog and Trace.SetPoint read it: its first line with code.
  const TP named = CBreakpointWindow::TracepointFromDialogText(TP_OP_START_TRACE, text);
  if (named.Address != ~0ull)
    for (const TP& tp : m_tracepoints)
      if (tp.Address == named.Address) return tp;
  return TP_Empty();
}

CBreakpoint CBreakpointsDataModel::GetSourceBreakpoint(const CSrcLoc& loc) const {
  const auto it = m_sourceMap.find(SourceKey(loc));
  return it != m_sourceMap.end() ? it->second : CBreakpoint();
}

CBreakpoint CBreakpointsDataModel::GetAddressBreakpoint(U64 address) const {
  const auto it = m_addressMap.find(address);
  return it != m_addressMap.end() ? it->second : CBreakpoint();
}

// ---- item model ----

QModelIndex CBreakpointsDataModel::index(int row, int column, const QModelIndex& parent) const {
  // Each index carries a raw pointer to its row item, valid only until the next reset replaces the
  // rows.
  if (row < 0 || column < 0 || column >= kColumnCount) return QModelIndex();
  if (!parent.isValid()) {
    if (row >= static_cast<int>(m_rows.size())) return QModelIndex();
    return createIndex(row, column, m_rows[static_cast<size_t>(row)].get());
  }
  const CBreakpointItem* p = Item(parent);
  if (!p || row >= static_cast<int>(p->Children.size())) return QModelIndex();
  return createIndex(row, column, p->Children[static_cast<size_t>(row)].get());
}

QModelIndex CBreakpointsDataModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return QModelIndex();
  const CBreakpointItem* item = Item(child);
  if (!item || !item->Parent) return QModelIndex();
  // Parents are always reported in column 0, the column under which rowCount lists children.
  return createIndex(item->Parent->Row, 0, item->Parent);
}

int CBreakpointsDataModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(m_rows.size());
  if (parent.column() != 0) return 0;
  const CBreakpointItem* item = Item(parent);
  return item ? static_cast<int>(item->Children.size()) : 0;
}

int CBreakpointsDataModel::columnCount(const QModelIndex&) const { return kColumnCount; }

bool CBreakpointsDataModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return true;
  return rowCount(parent) > 0;
}

Qt::ItemFlags CBreakpointsDataModel::flags(const QModelIndex& index) const {
  // The root is no item: views and model checkers expect no flags for it.
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = CTableModel::flags(index);
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant CBreakpointsDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // This role is answered before the orientation is looked at, so it holds for any header.
  if (role == ROLE_COLUMN_FLAGS) return section == 0 ? 0x24 : 1;
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
    static const char* const kTitles[kColumnCount] = {"", "Type", "Location", "Extras"};
    if (section >= 0 && section < kColumnCount) return QString::fromLatin1(kTitles[section]);
  }
  return CTableModel::headerData(section, orientation, role);
}

QVariant CBreakpointsDataModel::data(const QModelIndex& index, int role) const {
  const CBreakpointItem* item = index.isValid() ? Item(index) : nullptr;
  if (!item) return QVariant();
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case 1:
          return QString::fromLatin1(KindText(item->Kind));
        case 2:
          return item->LocationText;
        case 3:
          return item->Description;
        default:
          return QString();
      }
    case Qt::DecorationRole:
      // An icon set on the row itself takes precedence over the one for its kind.
      return column == 1 ? QVariant(item->Icon.isNull() ? KindIcon(item->Kind) : item->Icon) : QVariant();
    case Qt::ForegroundRole:
      // Only child rows get the shifted colour, which sets derived addresses apart from top-level
      // locations.
      if (column == 2 && item->Parent) return Util_ShiftColor(Util_GetTextColor(true), 115);
      return CTableModel::data(index, role);
    case Qt::CheckStateRole:
      if (column != 0) return QVariant();
      // Any state other than on or mixed, including unknown, shows as an empty box.
      return item->State == BP_STATE_ON      ? Qt::Checked
             : item->State == BP_STATE_MIXED ? Qt::PartiallyChecked
                                             : Qt::Unchecked;
    case Qt::SizeHintRole:
      return column == 0 ? QVariant(QSize(30, 0)) : CTableModel::data(index, role);
    case ROLE_SORT_VALUE:
      // The same value for every column, so sorting by it reproduces the model's own order.
      return item->Row;
    case ROLE_ROW_ID:
      return static_cast<qulonglong>(item->RowId());
    case ROLE_EXPORT_TEXT:
      switch (column) {
        case 1:
          return QString::fromLatin1(KindText(item->Kind));
        case 2:
          return item->LocationPathText;
        case 3:
          // Works on a copy because replace() changes the string in place; the exported text holds
          // no commas.
          return QString(item->Description).replace(u',', u' ');
        default:
          return QString();
      }
    case ROLE_TITLE_COLUMN:
      return 2;
    default:
      return CTableModel::data(index, role);
  }
}

// The trigger form hands over the complete argument list through the command's action; the other
// form passes only the first argument. An unknown command name does nothing.
void CBreakpointsDataModel::RunCommand(const char* name, const QStringList& args, bool trigger) {
  const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
  if (id < 0) return;
  if (trigger) {
    CmdTable_SetActionArgs(id, args);
    CmdTable_TriggerCommand(id);
  } else {
    CmdTable_ExecuteCommand(id, args.value(0));
  }
}

// Turns a click on the check box into a command and emits no dataChanged itself. True means the
// edit was handled, even if the record had gone and no command ran.
bool CBreakpointsDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if ((role != Qt::EditRole && role != Qt::CheckStateRole) || index.column() != 0)
    return CTableModel::setData(index, value, role);
  const CBreakpointItem* item = index.isValid() ? Item(index) : nullptr;
  if (!item) return false;
  const bool enable = value.toBool();
  switch (item->Kind) {
    case BPI_SOURCE:
    case BPI_ADDRESS: {
      const CBreakpoint bp = GetBreakpointAt(index);
      // A record with a source location switches the whole line through the source command;
      // otherwise the single address is switched.
      if (bp.SrcLoc.IsValid())
        RunCommand(enable ? "Break.EnableOnSrc" : "Break.DisableOnSrc", {bp.SrcLoc.ToPathString()}, false);
      else if (bp.Address != ~0ull)
        RunCommand(enable ? "Break.Enable" : "Break.Disable", {Breakpoints_PathHex(bp.Address)}, false);
      return true;
    }
    case BPI_DATA: {
      const CWatchpoint wp = GetDataBreakpointAt(index);
      // Catches the empty record returned when the data breakpoint no longer exists.
      if (wp.State == BP_STATE_UNKNOWN || wp.Addr == ~0ull) return true;
      const bool symbol = wp.SymbolName[0] != 0;
      const char* name = symbol ? (enable ? "Break.EnableOnSymbol" : "Break.DisableOnSymbol")
                                : (enable ? "Break.EnableOnData" : "Break.DisableOnData");
      // A data breakpoint is described by several arguments, so the trigger form is needed here.
      RunCommand(name, wp.ToArgList(), true);
      return true;
    }
    case BPI_TRACE_START:
    case BPI_TRACE_STOP: {
      const TP tp = GetTracepointAt(index);
      CSrcLoc loc;
      // A tracepoint tied to a source line is named by that line, and by its address only when it
      // has none.
      const bool hasLoc = TP_GetSrcLoc(tp, &loc);
      if (tp.Address == ~0ull && !hasLoc) return true;
      RunCommand(enable ? "Trace.EnablePoint" : "Trace.DisablePoint",
                 {hasLoc ? loc.ToPathString() : Breakpoints_PathHex(tp.Address)}, false);
      return true;
    }
    default:
      return false;
  }
}
