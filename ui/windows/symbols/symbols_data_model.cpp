/*
 * Presents a list of CSymbol trees as a Qt item model, reads their values from the target row by
 * row and writes edited values back. Each index carries its CSymbol pointer, and index() and
 * parent() translate between the symbol tree and the shown one, which leaves out the target level
 * of a pointer. A row's ROLE_REQUEST_STATE drives reading: 0 means not asked, 2 a read under way,
 * 1 answered, whether or not a value came. RequestRowData evaluates the location and starts the
 * read, and the two OnRowDataReceived overloads store a value or a text in the node and set the
 * state to 1. The model owns the top-level nodes, so indexes are good only until SetSymbolList
 * replaces them.
 */
#include "ui/windows/symbols/symbols_data_model.h"

#include <QHeaderView>
#include <QMutexLocker>
#include <QTreeView>

#include <algorithm>
#include <cstring>

#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window.h"
#include "ui/theme/theme.h"

namespace {

constexpr int kDefaultMaxStringLen = 32;

// Accepts null, which parent() relies on when a node's parent has no parent of its own.
bool IsPointerKind(const CSymbol* node) {
  return node &&
         (node->GetTypeKind() == CSYMBOL_KIND_POINTER || node->GetTypeKind() == CSYMBOL_KIND_REFERENCE);
}

// These kinds have no value of their own: their rows are marked answered without a read, and the
// members are read as rows of their own.
bool IsAggregateKind(int kind) {
  return kind == CSYMBOL_KIND_STRUCT || kind == CSYMBOL_KIND_CLASS || kind == CSYMBOL_KIND_UNION;
}

// Multi-dimensional arrays show their rows as sub-arrays, every other node its flat children.
bool ShowsFlat(const CSymbol* node) {
  // index() hands this to GetChild and must agree with ShownChildCount: for int a[3][4] the count
  // is 3, so child 1 has to be the second row of four and not the element a[0][1].
  return !(node->GetTypeKind() == CSYMBOL_KIND_ARRAY && node->GetType().ArrayInfo.dimensionCount > 1);
}

// A preference of zero or less gives 0, which ReadText takes as nothing to read; the cast never
// sees a negative number.
U32 MaxStringLen() {
  const I64 n = App_GetSysVarValue(PREF_MAX_STRING_LEN, kDefaultMaxStringLen);
  return n > 0 ? static_cast<U32>(n) : 0;
}

// Locations whose single piece carries an offset that reads add and writes subtract.
bool HasOffsetPiece(const ELF_SYM_LOC& loc) {
  // A location of several pieces has no single offset to correct, so it is never reported here.
  if (loc.count != 1) return false;
  const U32 kind = loc.pieces[0].kind;
  return (kind == 3 || kind == 5 || kind == 6) && loc.pieces[0].offset != 0;
}

// False without a connection too, so reads answered without a target are not held back by the
// check in RequestRowData.
bool IsTargetRunning() {
  const CDevice* device = CDevice::GetInstance();
  return device->IsConnected() && !device->IsHaltedFlag();
}

}  // namespace

CSymbolsDataModel::CSymbolsDataModel(QObject* view) : CTableModel(view) {
  setObjectName(QStringLiteral("SymbolsDataModel"));
}

CSymbolsDataModel::~CSymbolsDataModel() { qDeleteAll(m_list); }

// ---- tree structure

int CSymbolsDataModel::ShownChildCount(const CSymbol* node) {
  if (!node) return 0;
  // The first dimension alone is counted, one child for each sub-array; the elements appear one
  // level or more further down.
  if (node->GetTypeKind() == CSYMBOL_KIND_ARRAY && node->GetType().ArrayInfo.dimensionCount > 1)
    return static_cast<int>(node->GetType().ArrayInfo.dimensions[0]);
  // Row counts are int in Qt, and a larger U32 would turn negative in the cast.
  return static_cast<int>(std::min<U32>(node->GetChildCount(), 0x7FFFFFFF));
}

// Returns the node whose children stand under the given one. For a pointer to a struct with three
// members this is the struct, so the pointer shows three rows; for an int* or an int** it is the
// pointer itself, which then shows its target as one row. parent() undoes this step, and the two
// must change together.
CSymbol* CSymbolsDataModel::ChildHolder(CSymbol* node) {
  if (!IsPointerKind(node)) return node;
  CSymbol& target = node->GetChild(0, true);
  // A pointer's own target level is never shown: its members stand directly under the pointer. A target
  // that is itself a pointer, or has nothing inside, is shown as the pointer's one child.
  if (target.IsValid() && !IsPointerKind(&target) && ShownChildCount(&target) > 0) return &target;
  return node;
}

int CSymbolsDataModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(m_list.size());
  // By Qt's convention only the cells of the first column have children; without this each column
  // of a row would carry the subtree again.
  if (parent.column() != 0) return 0;
  CSymbol* node = NodeOf(parent);
  if (!node) return 0;
  CSymbol* holder = ChildHolder(node);
  // The pointer is its own holder here, so its single row is the target, and none when the target
  // is not valid.
  if (holder == node && IsPointerKind(node)) return node->GetChild(0, true).IsValid() ? 1 : 0;
  return ShownChildCount(holder);
}

int CSymbolsDataModel::columnCount(const QModelIndex&) const { return SYMBOLS_COL_COUNT; }

bool CSymbolsDataModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return true;
  return rowCount(parent) > 0;
}

QModelIndex CSymbolsDataModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= SYMBOLS_COL_COUNT) return QModelIndex();
  if (!parent.isValid()) {
    if (row >= m_list.size()) return QModelIndex();
    // The node pointer stored in the index is what later calls work from, so a node may be deleted
    // only after the views have let go of their indexes.
    return createIndex(row, column, m_list.at(row));
  }
  CSymbol* node = NodeOf(parent);
  if (!node || row >= rowCount(parent)) return QModelIndex();
  CSymbol* holder = ChildHolder(node);
  // The reference returned must be to a node that lives on in the tree, since its address goes
  // into the index.
  CSymbol& child = holder->GetChild(static_cast<U32>(row), ShowsFlat(holder));
  if (!child.IsValid()) return QModelIndex();
  return createIndex(row, column, &child);
}

QModelIndex CSymbolsDataModel::IndexOfNode(CSymbol* node, int column) const {
  if (!node) return QModelIndex();
  // A top-level node's row is its place in m_list, which GetChildIndex does not know; hence the
  // map filled by SetSymbolList.
  const auto top = m_topRows.constFind(node);
  if (top != m_topRows.constEnd()) return createIndex(*top, column, node);
  return createIndex(node->GetChildIndex(), column, node);
}

QModelIndex CSymbolsDataModel::parent(const QModelIndex& index) const {
  CSymbol* node = NodeOf(index);
  // Membership in m_topRows, not a missing parent, ends the climb: a listed node may still have a
  // parent in its symbol tree.
  if (!node || m_topRows.contains(node)) return QModelIndex();
  CSymbol* parent = node->GetParent(false);
  if (!parent) return QModelIndex();
  CSymbol* above = parent->GetParent(false);
  // Skips the target level that ChildHolder hides. For a member x of a struct behind p, the parent
  // is the struct and above it is p, so x is reported under p. Where the parent is itself a
  // pointer, as for the target of an int**, it is shown and stays. A target listed as a top row of
  // its own is kept as well.
  if (!IsPointerKind(parent) && IsPointerKind(above) && !m_topRows.contains(parent)) parent = above;
  return IndexOfNode(parent, 0);
}

// Nearest first and without the index itself; RequestRowData walks the list backwards to begin
// with the outermost pointer.
QList<QModelIndex> CSymbolsDataModel::GetReferenceAncestors(const QModelIndex& index) const {
  QList<QModelIndex> out;
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
    if (IsPointerKind(NodeOf(up))) out.append(up.siblingAtColumn(0));
  return out;
}

// Serial 0 stands for no node. The search in a subtree returns a reference even on a miss, so the
// result counts only if it is valid and bears the serial asked for.
CSymbol* CSymbolsDataModel::FindBySerial(U32 serial) const {
  if (serial == 0) return nullptr;
  for (CSymbol* node : m_list) {
    if (node->GetSerial() == serial) return node;
    CSymbol& found = node->FindBySerial(serial);
    if (found.IsValid() && found.GetSerial() == serial) return &found;
  }
  return nullptr;
}

int CSymbolsDataModel::GetDisplayFormat(const QModelIndex& index) const {
  // The base class is asked for the format kept with the row; 0 means none was chosen, and the
  // kind of the symbol then decides between 16 and 10.
  const int format = CTableModel::data(index, ROLE_DISPLAY_FORMAT).toInt();
  if (format != 0) return format;
  const CSymbol* node = NodeOf(index);
  if (!node) return 0;
  const int kind = node->GetTypeKind();
  return kind == CSYMBOL_KIND_POINTER || kind == CSYMBOL_KIND_REFERENCE || kind == CSYMBOL_KIND_ARRAY ? 16
                                                                                                      : 10;
}

// ---- list handling

void CSymbolsDataModel::SetSymbolList(const QList<CSymbol*>& list) {
  // Takes ownership of the nodes in the list. None of them may also be in the present list,
  // because the old nodes are deleted at the end.
  BeginResetModel();
  const QList<CSymbol*> old = m_list;
  m_list = list;
  m_topRows.clear();
  for (int i = 0; i < m_list.size(); ++i) m_topRows.insert(m_list.at(i), i);
  // Calls the base class and not the override below, which would also wipe the values that the new
  // nodes may already hold.
  CTableModel::ClearRequestStates();
  EndResetModel();
  // Deleted only after the reset has ended: until then a view can still hold indexes that point to
  // these nodes.
  qDeleteAll(old);
}

void CSymbolsDataModel::Clear() {
  SetSymbolList({});
  CTableModel::Clear();
}

bool CSymbolsDataModel::removeRows(int, int, const QModelIndex&) { return false; }

// The root of a tree has no flags of its own.
Qt::ItemFlags CSymbolsDataModel::flags(const QModelIndex& index) const {
  return index.isValid() ? CTableModel::flags(index) : Qt::NoItemFlags;
}

// Values and states have to go together: with the states alone cleared the old values would stay
// on show until the new reads, and with the values alone cleared no row would be asked again.
void CSymbolsDataModel::ClearRequestStates() {
  for (CSymbol* node : m_list) node->ClearValues();
  CTableModel::ClearRequestStates();
}

// ---- cell data

QVariant CSymbolsDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Titles and flags are both indexed by the column number, so a new or moved column needs its
  // entry at the same place in each table.
  static const char* const kTitles[SYMBOLS_COL_COUNT] = {"Name",    "Value", "Location", "Size",
                                                         "Refresh", "Type",  "Access",   "Scope"};
  static const int kFlags[SYMBOLS_COL_COUNT] = {1, 4, 12, 20, 20, 3, 3, 1};
  if (orientation == Qt::Horizontal && section >= 0 && section < SYMBOLS_COL_COUNT) {
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    if (role == ROLE_COLUMN_FLAGS) return kFlags[section];
  }
  return CTableModel::headerData(section, orientation, role);
}

QVariant CSymbolsDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const CSymbol* node = NodeOf(index);
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole: {
      if (!node || !node->IsValid()) return QVariant();
      switch (column) {
        case SYMBOLS_COL_NAME:
          if (node->GetTypeKind() == CSYMBOL_KIND_FUNCTION && node->GetHandle() != 0)
            return ELFW_GetSymbolDisplayName(node->GetHandle());
          return node->GetName();
        case SYMBOLS_COL_VALUE: {
          return node->FormatValue(GetDisplayFormat(index), true, true, false, true);
        }
        case SYMBOLS_COL_LOCATION:
          return node->GetLocationText(true, false);
        case SYMBOLS_COL_SIZE:
          // A bit-field shows its width in bits; other symbols show their size in bytes, written
          // with the locale's digit grouping.
          if (node->GetBitSize() != 0) return QString::number(node->GetBitSize());
          return QLocale().toString(static_cast<qulonglong>(node->GetSize()));
        case SYMBOLS_COL_TYPE:
          return node->GetTypeText();
        case SYMBOLS_COL_ACCESS: {
          const int access = node->GetHandle() != 0 ? ELFW_GetAccessibility(node->GetHandle()) : 0;
          if (access == 1) return QStringLiteral("public");
          if (access == 2) return QStringLiteral("protected");
          if (access == 3) return QStringLiteral("private");
          return QVariant();
        }
        case SYMBOLS_COL_SCOPE: {
          if (node->GetHandle() == 0) return QVariant();
          QMutexLocker lock(&ELFW_Lock);
          return ELFW_GetScopeName(node->GetHandle());
        }
        default:
          return QVariant();
      }
    }
    case Qt::EditRole:
      if (!node || !node->IsValid()) return QVariant();
      if (column == SYMBOLS_COL_VALUE) return node->GetEditText(GetDisplayFormat(index));
      return data(index, Qt::DisplayRole);
    case Qt::DecorationRole:
      return QVariant();
    case ROLE_SORT_VALUE:
      switch (column) {
        case SYMBOLS_COL_NAME:
        case SYMBOLS_COL_VALUE: {
          // A node that gives no number sorts as a signed -1, which keeps it apart from a real
          // value of 0.
          bool ok = false;
          const U64 v = node ? node->GetUIntValue(&ok, true) : 0;
          return ok ? QVariant(static_cast<qulonglong>(v)) : QVariant(static_cast<qlonglong>(-1));
        }
        case SYMBOLS_COL_LOCATION:
          return node ? QVariant(static_cast<qulonglong>(node->GetAddress())) : QVariant();
        case SYMBOLS_COL_SIZE:
          return node ? QVariant(static_cast<qulonglong>(node->GetSize())) : QVariant();
        default:
          return QVariant();
      }
    case ROLE_SORT_GROUP:
      return true;
    case ROLE_KEY_TEXT:
      if (!node) return QString();
      if (column == SYMBOLS_COL_NAME) return node->GetExpression();
      return data(index, Qt::DisplayRole).toString();
    case ROLE_EXPORT_TEXT:
      if (!node || !node->IsValid()) return data(index, Qt::DisplayRole);
      if (column == SYMBOLS_COL_VALUE)
        return node->FormatValue(GetDisplayFormat(index), true, false, false, true);
      if (column == SYMBOLS_COL_LOCATION) return node->GetLocationText(false, true);
      return data(index, Qt::DisplayRole);
    case ROLE_BRANCH_ICON: {
      // The icon is for rows without shown children of their own: functions, and symbols through
      // whose handle a pointed-to function is found. The lightness runs from 0 to 255, and a
      // background below 100 takes the bright picture.
      if (!node || ShownChildCount(node) > 0) return QVariant();
      const bool function = node->GetTypeKind() == CSYMBOL_KIND_FUNCTION ||
                            (node->GetHandle() != 0 && ELFW_GetPointedFunction(node->GetHandle()) != 0);
      if (!function) return QVariant();
      const QColor background = data(index, Qt::BackgroundRole).value<QColor>();
      return Util_GetIcon(background.lightness() < 100 ? QStringLiteral("function-single-bright.png")
                                                       : QStringLiteral("function-single.png"));
    }
    case ROLE_FILTER_DESCEND: {
      // 0 keeps the filter from going below this node. Pointers stop it because a linked list or a
      // ring could be followed without end, and the depth limit bounds nested types: a top-level
      // row has depth 0, and a row with eleven ancestors is not entered.
      if (!data(index, ROLE_FILTER_ACTIVE).toBool() || !node) return 0;
      int depth = 0;
      for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) ++depth;
      if (depth > 10 || (GetColumnFlags(column) & COLUMN_NUMERIC) || IsPointerKind(node)) return 0;
      return node->GetTypeKind() == CSYMBOL_KIND_ARRAY ? 2 : 1;
    }
    case ROLE_TOTAL_VALUE:
      if (column == SYMBOLS_COL_NAME) return 1;
      if (column == SYMBOLS_COL_SIZE) return node ? static_cast<qulonglong>(node->GetSize()) : 0ull;
      return QVariant();
    case ROLE_SYNTAX_LANGUAGE:
      return column == SYMBOLS_COL_TYPE || column == SYMBOLS_COL_ACCESS ? QVariant(2) : QVariant();
    case ROLE_ENTRY_ROW:
      if (!node) return !index.parent().isValid();
      return m_topRows.contains(node) && index.row() == m_list.size();
    case ROLE_CHANGE_HIGHLIGHT:
      return column == SYMBOLS_COL_VALUE;
    case ROLE_TITLE_COLUMN:
      return 0;
    default:
      return CTableModel::data(index, role);
  }
}

// ---- reading

CWindow* CSymbolsDataModel::RequesterWindow() const { return GetOwningWindow(); }

// Empty means no zone, which the callers pass on as a null pointer. They keep the array in a local
// variable because the char pointer taken from it lives no longer than the array.
QByteArray CSymbolsDataModel::MemoryZone(const QModelIndex& index) const {
  return data(index, ROLE_MEMORY_ZONE).toString().toUtf8();
}

// Fetches the text shown with a char array or behind a pointer; the address is that of the
// characters, not of the pointer. The bytes end up in the node's string preview through the second
// OnRowDataReceived.
void CSymbolsDataModel::ReadText(const QModelIndex& index, CSymbol*, U64 address, U32 size) {
  if (size == 0) {
    SetRowValueRecursive(index, ROLE_REQUEST_STATE, 1, false, true);
    return;
  }
  const QByteArray zone = MemoryZone(index);
  const char* z = zone.isEmpty() ? nullptr : zone.constData();
  const I8 width = static_cast<I8>(App_GetSysVarValue(VAR_ACCESS_WIDTH, 0));
  const U32 flags = CDevice::GetInstance()->GetRangeAccessFlags(address);
  // Set before the read starts, so that an answer arriving during the call is not overwritten by
  // the waiting state afterwards.
  setData(index, 2, ROLE_REQUEST_STATE);
  CDeviceDataManager* manager = CDeviceDataManager::GetInstance();
  // Without a target the image answers at once; an asynchronous request would find no target to ask.
  if (GetReadMode() == 1 || !CDevice::GetInstance()->IsConnected()) {
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    QByteArray statuses(static_cast<qsizetype>(size), '\0');
    manager->ReadMemData(address, z, size, 0, width, flags, reinterpret_cast<U8*>(bytes.data()),
                         reinterpret_cast<U8*>(statuses.data()));
    OnRowDataReceived(RequesterWindow(), index, bytes, statuses);
    return;
  }
  // The call may let the model change before it returns, so the row is held by a persistent index.
  // If the call returns 1 with the row still waiting, one failed status byte is delivered in place
  // of an answer; otherwise the row would stay at 2.
  const QPersistentModelIndex row(index);
  if (manager->ReadMemDataAsync(RequesterWindow(), address, size, z, 0, width, flags, 3) == 1 &&
      row.isValid() && data(row, ROLE_REQUEST_STATE).toInt() == 2)
    OnRowDataReceived(RequesterWindow(), row, QByteArray(), QByteArray(1, '\1'));
}

// Reads the plain values of the top-level rows in a few joined synchronous reads and returns how
// many rows got a value. Rows it passes over keep state 0 and go through RequestRowData one by
// one.
int CSymbolsDataModel::ReadTopLevelValues() {
  struct WANTED {
    U64 Address;
    U32 Size;
    int Row;
  };
  std::vector<WANTED> wanted;
  for (int row = 0; row < m_list.size(); ++row) {
    CSymbol* node = m_list.at(row);
    if (!node || !node->IsValid()) continue;
    const int kind = node->GetTypeKind();
    const U64 size = node->GetSize();
    // What RequestRowData reads as one value; a pointer shown with its text keeps its own read, which
    // fetches the text too.
    if (size < 1 || size > 8 || IsAggregateKind(kind) || kind == CSYMBOL_KIND_ARRAY ||
        (IsPointerKind(node) && node->IsTextDisplayEnabled()) || kind == CSYMBOL_KIND_FUNCTION)
      continue;
    const QModelIndex index = this->index(row, 0);
    // The joined read is made without a zone, so a row with a memory zone must not take part.
    if (data(index, ROLE_REQUEST_STATE).toInt() != 0 || !MemoryZone(index).isEmpty()) continue;
    const ELF_SYM_LOC loc = node->EvaluateLocation();
    if (loc.count != 1 || !ELF_IsSymLocInMemory(loc) || HasOffsetPiece(loc)) continue;
    const U64 address = loc.pieces[0].address;
    // Keeps address plus size from wrapping around: with 4 bytes at 0xFFFFFFFFFFFFFFFC the sum
    // would be 0, and the end of the range would lie before its start.
    if (address > ~0ull - size) continue;
    wanted.push_back({address, static_cast<U32>(size), row});
  }
  if (wanted.empty()) return 0;
  // The joining below looks only at the next entry, so it depends on ascending addresses.
  std::sort(wanted.begin(), wanted.end(),
            [](const WANTED& a, const WANTED& b) { return a.Address < b.Address; });
  // Neighbours share a read while the gap between them stays small; a read stays below 64 KiB.
  constexpr U64 kMaxGap = 256, kMaxRead = 0x10000;
  CDeviceDataManager* manager = CDeviceDataManager::GetInstance();
  const I8 width = static_cast<I8>(App_GetSysVarValue(VAR_ACCESS_WIDTH, 0));
  int given = 0;
  int firstRow = static_cast<int>(m_list.size()), lastRow = -1;
  for (size_t first = 0; first < wanted.size();) {
    // With 4-byte values at 0x1000, 0x1010 and 0x2000, the first read starts at 0x1000 and ends at
    // 0x1004. 0x1010 is within 0x1104 and joins, moving the end to 0x1014; 0x2000 lies beyond
    // 0x1114 and starts a read of its own.
    const U64 start = wanted[first].Address;
    U64 end = start + wanted[first].Size;
    size_t last = first + 1;
    while (last < wanted.size() && wanted[last].Address <= end + kMaxGap &&
           std::max(end, wanted[last].Address + wanted[last].Size) - start <= kMaxRead) {
      // The maximum matters where values overlap: a short one inside a longer one must not pull
      // the end back.
      end = std::max(end, wanted[last].Address + wanted[last].Size);
      ++last;
    }
    const U32 size = static_cast<U32>(end - start);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    QByteArray statuses(static_cast<qsizetype>(size), '\0');
    const U32 flags = CDevice::GetInstance()->GetRangeAccessFlags(start);
    manager->ReadMemData(start, nullptr, size, 0, width, flags, reinterpret_cast<U8*>(bytes.data()),
                         reinterpret_cast<U8*>(statuses.data()));
    // Cuts each row's bytes out of the shared buffer by its distance from the start.
    for (size_t k = first; k < last; ++k) {
      const WANTED& w = wanted[k];
      const qsizetype offset = static_cast<qsizetype>(w.Address - start);
      const QByteArray status = statuses.mid(offset, w.Size);
      // A failed byte leaves the row to its own read, which reports the failure.
      if (std::any_of(status.cbegin(), status.cend(), [](char c) { return c != 0; })) continue;
      m_list.at(w.Row)->UpdateValue(bytes.mid(offset, w.Size));
      setData(index(w.Row, 0), 1, ROLE_REQUEST_STATE);
      firstRow = std::min(firstRow, w.Row);
      lastRow = std::max(lastRow, w.Row);
      ++given;
    }
    first = last;
  }
  // One signal spans the lowest to the highest row that got a value; rows between them that got
  // none are only drawn again.
  if (given != 0) emit dataChanged(index(firstRow, 0), index(lastRow, SYMBOLS_COL_COUNT - 1));
  return given;
}

// Starts the read of one row, whichever of its columns was asked for. Each way through either
// starts a read, marks the row answered because there is nothing to read, or leaves its state
// alone so that a later request can try again.
void CSymbolsDataModel::RequestRowData(const QModelIndex& source) {
  const QModelIndex index = source.siblingAtColumn(0);
  CWindow* window = RequesterWindow();
  if (!window) return;
  // The state stays 0 here, so the row is asked again once the target has halted.
  if (!window->TestFlag(WINDOW_FLAG_BACKGROUND_ACCESS) && IsTargetRunning()) return;
  CSymbol* node = NodeOf(index);
  if (!node || !node->IsValid()) return;
  // Sorted by value, each value that arrives would move its row and bring others into view to be read:
  // the top-level rows are read together, and the view sorts once.
  const QTreeView* view = GetTreeView();
  // The joined read may have passed over this very row, for example an array or one with a failed
  // byte; only an answered row ends here, the others go on to their own read.
  if (!index.parent().isValid() && view && view->isSortingEnabled() && view->header() &&
      view->header()->sortIndicatorSection() == SYMBOLS_COL_VALUE && ReadTopLevelValues() != 0 &&
      data(index, ROLE_REQUEST_STATE).toInt() != 0)
    return;
  // A member behind a pointer is read only after the pointer.
  for (const QModelIndex& up : GetReferenceAncestors(index)) {
    const int state = data(up, ROLE_REQUEST_STATE).toInt();
    // A pointer above is still being read and its new value decides where this member lies. When
    // it arrives, OnRowDataReceived requests the visible members again.
    if (state == 2) return;
  }
  const QList<QModelIndex> ancestors = GetReferenceAncestors(index);
  // From the outermost pointer inwards, and only the first unread one is requested: for a->b->x
  // with nothing read yet that is a, since the address of b depends on its value.
  for (auto it = ancestors.crbegin(); it != ancestors.crend(); ++it) {
    if (data(*it, ROLE_REQUEST_STATE).toInt() == 0) {
      RequestRowData(*it);
      return;
    }
  }
  const ELF_SYM_LOC loc = node->EvaluateLocation();
  // The symbol has no place at present. Value and text are emptied so that none from an earlier
  // place remains, and the row counts as answered.
  if (loc.count == 0) {
    node->UpdateValue(QByteArray());
    node->SetStringPreview(QByteArray());
    SetRowValueRecursive(index, ROLE_REQUEST_STATE, 1, false, true);
    return;
  }
  const int kind = node->GetTypeKind();
  if (IsAggregateKind(kind)) {
    SetRowValueRecursive(index, ROLE_REQUEST_STATE, 1, false, true);
    return;
  }
  if (kind == CSYMBOL_KIND_ARRAY) {
    if (!node->IsTextDisplayEnabled()) {
      SetRowValueRecursive(index, ROLE_REQUEST_STATE, 1, false, true);
      return;
    }
    // The shorter of array and preference wins: a char[100] with a limit of 32 reads 32 bytes, a
    // char[8] reads 8.
    ReadText(index, node, node->GetAddress(),
             static_cast<U32>(std::min<U64>(node->GetSize(), MaxStringLen())));
    return;
  }
  const U64 size = node->GetSize();
  const bool function = node->GetHandle() != 0 && node->GetTypeKind() == CSYMBOL_KIND_FUNCTION;
  // Up to eight bytes are read as one value. Functions, symbols of size 0 and larger ones fall
  // through to the last line, which marks them answered without a read.
  if (size >= 1 && size <= 8 && !function) {
    // Members below a pointer see this state and wait for its value.
    setData(index, 2, ROLE_REQUEST_STATE);
    const QByteArray zone = MemoryZone(index);
    const char* z = zone.isEmpty() ? nullptr : zone.constData();
    CDeviceDataManager* data = CDeviceDataManager::GetInstance();
    const U32 flags = CDevice::GetInstance()->GetRegAccessFlags(0);
    if (GetReadMode() == 1) {
      QByteArray bytes(static_cast<qsizetype>(size), '\0');
      // A failed read passes on an empty array, so the row still ends as answered instead of
      // waiting or being asked again.
      if (data->ReadSymData(loc, static_cast<U32>(size), z, reinterpret_cast<U8*>(bytes.data())) < 0)
        bytes.clear();
      OnRowDataReceived(window, index, bytes);
      return;
    }
    data->ReadSymDataAsync(window, loc, static_cast<U32>(size), flags, z);
    return;
  }
  SetRowValueRecursive(index, ROLE_REQUEST_STATE, 1, false, true);
}

// Takes the answer to a value read. For a pointer the work goes on: its text is fetched, and the
// members in view are read anew, because their addresses come from this value.
void CSymbolsDataModel::OnRowDataReceived(void*, const QModelIndex& source, const QByteArray& bytes) {
  const QModelIndex index = source.siblingAtColumn(0);
  CSymbol* node = NodeOf(index);
  if (!node) return;
  // Noted before UpdateValue, so that it describes the node as it was when the answer came.
  const bool hadPreview = !node->GetStringPreview().isEmpty();
  const bool changed = node->UpdateValue(bytes);
  setData(index, 1, ROLE_REQUEST_STATE);
  EmitDataChanged(index, index);
  if (node->GetTypeKind() != CSYMBOL_KIND_POINTER) return;
  // With the same pointer value and a text already there, the text is not fetched again. A null
  // pointer has no text to fetch.
  if (node->IsTextDisplayEnabled() && (changed || !hadPreview)) {
    bool ok = false;
    const U64 target = node->GetUIntValue(&ok, false);
    if (ok && target != 0) ReadText(index, node, target, MaxStringLen());
  }
  // A pointer's members follow its value: those on screen are read again.
  if (data(index, ROLE_EXPANDED).toInt() == 1) {
    SetRowValueRecursive(index, ROLE_REQUEST_STATE, 0, true, false);
    QTreeView* view = GetTreeView();
    if (!view) return;
    for (const QModelIndex& visible : Util_GetVisibleCellIndexes(view, 0)) {
      const QModelIndex m = MapToSource(visible);
      // Climbs from each visible row to find out whether it lies below this pointer. The node
      // pointers are compared, since they identify the row whatever its column.
      for (QModelIndex up = m.parent(); up.isValid(); up = up.parent()) {
        if (up.internalPointer() == index.internalPointer()) {
          if (data(m, ROLE_REQUEST_STATE).toInt() == 0) RequestRowData(m);
          break;
        }
      }
    }
  }
}

// Takes the answer to a text read. One failed byte discards the whole text, so a partly read
// string is never shown as if complete; the state becomes 1 either way.
void CSymbolsDataModel::OnRowDataReceived(void*, const QModelIndex& source, const QByteArray& bytes,
                                          const QByteArray& flags) {
  const QModelIndex index = source.siblingAtColumn(0);
  CSymbol* node = NodeOf(index);
  if (!node) return;
  const bool failed = std::any_of(flags.cbegin(), flags.cend(), [](char c) { return c != 0; });
  node->SetStringPreview(failed ? QByteArray() : bytes);
  SetRowValueRecursive(index, ROLE_REQUEST_STATE, 1, false, true);
}

// ---- editing

bool CSymbolsDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // States, formats and the other roles are kept by the base class; only an edit by the user goes
  // on to the target.
  if (role != Qt::EditRole) return CTableModel::setData(index, value, role);
  CSymbol* node = NodeOf(index);
  const QString text = value.toString();
  if (index.column() != SYMBOLS_COL_VALUE || !node || text.isEmpty() ||
      !CDevice::GetInstance()->IsConnected())
    return false;
  // A notation in the text itself outranks the row's format. Without either, a pointer takes its
  // digits as hexadecimal, so 1000 typed there means 0x1000, while other kinds pass on base 0.
  int base = 0;
  if (text.contains(QStringLiteral("b'")))
    base = 2;
  else if (text.contains(QStringLiteral("0x")))
    base = 16;
  else
    base = CTableModel::data(index, ROLE_DISPLAY_FORMAT).toInt();
  if (base == 0 && node->GetTypeKind() == CSYMBOL_KIND_POINTER) base = 16;
  bool isText = false;
  const QByteArray bytes = node->TextToValueBytes(text, base, &isText);
  if (bytes.isEmpty()) return false;
  return isText ? WriteText(index, node, bytes) : WriteValue(index, node, bytes);
}

bool CSymbolsDataModel::WriteText(const QModelIndex& index, CSymbol* node, QByteArray bytes) {
  // The text shown is compared before the terminator is added; an unchanged text causes no write.
  const QByteArray current =
      node->GetStringPreview().isEmpty() ? node->GetConstValue() : node->GetStringPreview();
  if (bytes == current) return false;
  if (!bytes.endsWith('\0')) bytes.append('\0');
  // A char array holds no more than its size: a longer text would run into the next object.
  if (node->GetTypeKind() == CSYMBOL_KIND_ARRAY && static_cast<U64>(bytes.size()) > node->GetSize()) {
    Log_Warning(QStringLiteral("\"%1\" does not fit into %2 (%3 characters at most)")
                    .arg(QString::fromLatin1(bytes.constData()), node->GetName())
                    .arg(node->GetSize() > 0 ? node->GetSize() - 1 : 0));
    return false;
  }
  const U64 address = node->GetMemoryAddress();
  // All bits set stands for no memory address, so there is nowhere to write the text.
  if (address == ~0ull) return false;
  const QByteArray zone = MemoryZone(index);
  CDeviceDataManager::GetInstance()->WriteMemData(
      address, static_cast<U32>(bytes.size()), reinterpret_cast<const U8*>(bytes.constData()), -1,
      CDevice::GetInstance()->GetRangeAccessFlags(address), zone.isEmpty() ? nullptr : zone.constData());
  return true;
}

bool CSymbolsDataModel::WriteValue(const QModelIndex& index, CSymbol* node, QByteArray bytes) {
  // An unknown size of 0 counts as 8, and more than 8 is cut to 8, the most this path writes.
  const U64 size = std::min<U64>(node->GetSize() ? node->GetSize() : 8, 8);
  const QByteArray current = node->GetValue().isEmpty() ? node->GetConstValue() : node->GetValue();
  // Compared before the offset is taken off below, because the node holds the value as shown, with
  // the offset added.
  if (bytes.left(static_cast<qsizetype>(size)) == current.left(static_cast<qsizetype>(size))) return false;
  const ELF_SYM_LOC loc = node->EvaluateLocation();
  if (loc.count == 0) return false;
  if (HasOffsetPiece(loc)) {
    U64 v = 0;
    std::memcpy(&v, bytes.constData(), static_cast<size_t>(std::min<qsizetype>(bytes.size(), 8)));
    // With an offset of 16, a typed 0x2010 is written as 0x2000, and the next read adds the 16
    // back. Unsigned arithmetic makes this work for negative offsets too.
    v -= static_cast<U64>(loc.pieces[0].offset);
    bytes = QByteArray(reinterpret_cast<const char*>(&v), 8);
  }
  // The write takes size bytes from the buffer, so a shorter array is filled up with zeros to keep
  // it from reading past the end.
  if (static_cast<U64>(bytes.size()) < size)
    bytes.append(QByteArray(static_cast<qsizetype>(size) - bytes.size(), '\0'));
  const QByteArray zone = MemoryZone(index);
  const U64 address = node->GetAddress();
  // A symbol without a memory address, such as one in a register, has no range to look up and is
  // written with flags 0.
  const U32 flags = address != ~0ull ? CDevice::GetInstance()->GetRangeAccessFlags(address) : 0;
  return CDeviceDataManager::GetInstance()->WriteSymDataAsync(
             loc, static_cast<U32>(size), zone.isEmpty() ? nullptr : zone.constData(), flags,
             reinterpret_cast<const U8*>(bytes.constData())) >= 0;
}
