// The Qt item-model face of the register tree: index and parent, columns and roles, check boxes of the
// "Auto" column, edit flags and value edits, and the reactions to the completions of the model's reads.
#include <QTreeView>

#include "target/device.h"
#include "target/device_data_manager.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// Shown by data() on cells that carry a check box, that is, where GetCheckState returns a valid
// value.
const char* const kAutoToolTip = "Check to update SFR while CPU is running";

bool Connected() { return CDevice::GetInstance()->IsConnected(); }

// The item or one of its ancestors is the peripherals group or a peripheral.
bool BelowPeripherals(const CRegisterItem* item) {
  // The walk starts at the item itself, so a peripheral counts as below the peripherals. A null
  // item gives false.
  for (; item; item = item->Parent)
    if (item->Kind == REG_KIND_PERIPHERALS || item->Kind == REG_KIND_PERIPHERAL) return true;
  return false;
}

}  // namespace

QModelIndex CRegistersDataModel::index(int row, int column, const QModelIndex& parent) const {
  // An invalid parent stands for the root, whose rows are m_topLevel. The item pointer is stored
  // in the index that is returned, so an index is usable only as long as its item lives.
  const QList<CRegisterItem*>& list = parent.isValid() ? ItemOf(parent)->Children : m_topLevel;
  if (row < 0 || row >= list.size()) return QModelIndex();
  return createIndex(row, column, list[row]);
}

QModelIndex CRegistersDataModel::parent(const QModelIndex& child) const {
  const CRegisterItem* item = ItemOf(child);
  // A top-level item has no Parent, and the invalid index returned for it names the root.
  if (!item || !item->Parent) return QModelIndex();
  // Row must equal the item's position in its parent's Children, or in m_topLevel for a top-level
  // item. Otherwise parent() and index() would disagree about the same item.
  return createIndex(item->Parent->Row, 0, item->Parent);
}

int CRegistersDataModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(m_topLevel.size());
  // The row count is given for a parent in any column, not just column 0. GetCheckState,
  // SetCheckedRecursive and IsValueUnavailable descend in the column they were called with and
  // would find no children if other columns answered 0.
  const CRegisterItem* item = ItemOf(parent);
  return item ? static_cast<int>(item->Children.size()) : 0;
}

int CRegistersDataModel::columnCount(const QModelIndex&) const { return REG_COLUMN_COUNT; }

bool CRegistersDataModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return !m_topLevel.isEmpty();
  const CRegisterItem* item = ItemOf(parent);
  return item && !item->Children.isEmpty();
}

QVariant CRegistersDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::DisplayRole) {
    switch (section) {
      case REG_COLUMN_NAME:
        return QStringLiteral("Name");
      case REG_COLUMN_AUTO:
        // In selection mode the boxes of this column show Selected instead of LiveUpdate, so the
        // heading is left blank.
        return m_selectionMode ? QString() : QStringLiteral("Auto");
      case REG_COLUMN_VALUE:
        return QStringLiteral("Value");
      case REG_COLUMN_ADDRESS:
        return QStringLiteral("Address");
      case REG_COLUMN_DESCRIPTION:
        return QStringLiteral("Description");
      default:
        break;
    }
  }
  // data() reads these flags back through headerData() when it chooses the alignment of a cell.
  if (role == ROLE_COLUMN_FLAGS && section >= 0 && section < REG_COLUMN_COUNT)
    return section == REG_COLUMN_VALUE || section == REG_COLUMN_ADDRESS ? COLUMN_HEX | COLUMN_NUMERIC
                                                                        : COLUMN_TEXT;
  return CTableModel::headerData(section, orientation, role);
}

QVariant CRegistersDataModel::data(const QModelIndex& index, int role) const {
  CRegisterItem* item = ItemOf(index);
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case ROLE_EXPORT_TEXT: {
      // Display and export share one path. The flag is handed to the value and address texts, and
      // a column without text gives an empty string on screen but an invalid variant for export.
      const bool display = role == Qt::DisplayRole;
      if (!item) return QString();
      switch (column) {
        case REG_COLUMN_NAME:
          return GetDisplayName(item);
        case REG_COLUMN_VALUE:
          return GetValueText(index, display);
        case REG_COLUMN_ADDRESS:
          return GetAddressText(index, display);
        case REG_COLUMN_DESCRIPTION:
          return item->Description;
        default:
          return display ? QVariant(QString()) : QVariant();
      }
    }
    case Qt::DecorationRole:
      if (column == REG_COLUMN_NAME) return GetItemIcon(index);
      break;
    case Qt::ToolTipRole: {
      if (!index.isValid()) return QVariant();
      // The check box is tested first. A register of the Auto column that has no box therefore
      // still gets its register tool tip.
      if (GetCheckState(index).isValid()) return QString::fromLatin1(kAutoToolTip);
      // data() is const while the Fill methods are not, hence the cast.
      auto* self = const_cast<CRegistersDataModel*>(this);
      if (item && item->IsRegister()) return self->FillRegisterToolTip(item);
      if (item && item->IsField()) return self->FillFieldToolTip(item);
      if (item && item->Kind == REG_KIND_PERIPHERAL) return self->FillPeripheralToolTip(item);
      return QVariant();
    }
    case Qt::FontRole:
      // Value cells of rows that are neither register nor field, such as groups, get the item name
      // font; the others take the base model's font.
      if (column == REG_COLUMN_VALUE && (!item || (!item->IsRegister() && !item->IsField())))
        return Util_GetFont(FONT_ITEM_NAME);
      break;
    case Qt::TextAlignmentRole:
      // Returned before the flag test below, so values stay left-aligned whatever flags their
      // column has.
      if (column == REG_COLUMN_VALUE) return static_cast<int>(Qt::AlignLeft);
      if (headerData(column, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt() & 0x18)
        return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
      return QAbstractItemModel::headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
    case Qt::CheckStateRole:
      return GetCheckState(index);
    case ROLE_SORT_VALUE: {
      if (!item) return static_cast<qulonglong>(0);
      // A field sorts by its own bits, cut out of the value of its register. With Mask 0xF0, Lsb 4
      // and a register value of 0xA5 the result is 0xA0 >> 4 = 0xA. The & 63 keeps the shift count
      // below 64, as a larger shift of a 64-bit value is undefined.
      const CRegisterItem* reg = item->IsField() ? item->Parent : item;
      if (!reg || !reg->IsRegister()) return static_cast<qulonglong>(0);
      bool valid = false;
      const U64 value = GetContextRegisterValue(reg, &valid);
      return static_cast<qulonglong>(item->IsField() ? (value & item->Mask) >> (item->Lsb & 63) : value);
    }
    case ROLE_REG_ITEM_KIND:
      return item ? item->Kind : 0;
    case ROLE_KEY_TEXT:
      return GetItemPath(item);
    case ROLE_REG_ADDRESS:
      return GetItemAddressVariant(index);
    case ROLE_DROP_DOWN_ITEMS:
      if (column == REG_COLUMN_VALUE && item && item->IsField() && !item->ValueTexts.isEmpty())
        return item->ValueTexts;
      return QVariant();
    case ROLE_CHANGE_HIGHLIGHT:
      return column == REG_COLUMN_VALUE;
    case ROLE_TITLE_COLUMN:
      return 0;
    case ROLE_INACTIVE:
      return IsRowDisabled(index);
    default:
      break;
  }
  return CTableModel::data(index, role);
}

QVariant CRegistersDataModel::GetItemIcon(const QModelIndex& index) const {
  const CRegisterItem* item = ItemOf(index);
  if (!item) return QVariant();
  switch (item->Kind) {
    case REG_KIND_CPU:
      return Util_GetIcon(QStringLiteral("cpu2.png"));
    case REG_KIND_GROUP:
      // Both arms are made QVariant because the conditional operator needs a common type. A group
      // with CpuMode set has no icon.
      return item->CpuMode ? QVariant() : QVariant(Util_GetIcon(QStringLiteral("cpu2.png")));
    case REG_KIND_NAMED_GROUP:
    case REG_KIND_PERIPHERAL_GROUP:
      return Util_GetIcon(QStringLiteral("folder-small-horizontal.png"));
    case REG_KIND_FIELD:
      return Util_GetIcon(QStringLiteral("flag-small.png"));
    case REG_KIND_PERIPHERALS:
    case REG_KIND_PERIPHERAL:
      return Util_GetIcon(QStringLiteral("memory2.png"));
    default:
      return QVariant();
  }
}

// ---- check boxes

QVariant CRegistersDataModel::GetCheckState(const QModelIndex& index) const {
  // An invalid variant means that the cell has no check box at all, which is different from
  // Unchecked.
  if (index.column() != REG_COLUMN_AUTO) return QVariant();
  const CRegisterItem* item = ItemOf(index);
  if (!item) return QVariant();
  bool aggregate = false;
  if (m_selectionMode) {
    if (item->IsField()) return QVariant();
    if (item->IsRegister()) return item->Selected ? Qt::Checked : Qt::Unchecked;
    aggregate = true;
  } else if (item->IsRegister()) {
    if (!IsMemoryMappedRegister(item)) return QVariant();
    return item->LiveUpdate ? Qt::Checked : Qt::Unchecked;
  } else if (item->IsField()) {
    if (!IsMemoryMappedRegister(item->Parent)) return QVariant();
    // A field has no state of its own and mirrors the LiveUpdate flag of its register.
    return item->Parent->LiveUpdate ? Qt::Checked : Qt::Unchecked;
  } else {
    // Outside selection mode only the peripherals group and the peripherals sum up their children;
    // other groups have no box.
    aggregate = item->Kind == REG_KIND_PERIPHERALS || item->Kind == REG_KIND_PERIPHERAL;
  }
  if (!aggregate) return QVariant();
  bool someChecked = false, someUnchecked = false;
  const int rows = rowCount(index);
  for (int row = 0; row < rows; ++row) {
    // The child index keeps the column, because the recursive call returns an invalid state for
    // any column but Auto.
    const QVariant state = GetCheckState(this->index(row, index.column(), index));
    // Children without a box do not count. One checked, one unchecked and one boxless child give
    // PartiallyChecked, and a row with only boxless children ends as Unchecked.
    if (!state.isValid()) continue;
    switch (state.toInt()) {
      // One partly checked child settles the result, so the remaining rows need not be looked at.
      case Qt::PartiallyChecked:
        return Qt::PartiallyChecked;
      case Qt::Checked:
        someChecked = true;
        break;
      default:
        someUnchecked = true;
        break;
    }
  }
  if (someChecked && someUnchecked) return Qt::PartiallyChecked;
  return someChecked ? Qt::Checked : Qt::Unchecked;
}

// Only registers store the state; other rows just pass it down to their children. Setting the box
// of a field thus changes nothing, which fits IsRowDisabled reporting that box as inactive.
bool CRegistersDataModel::SetCheckedRecursive(const QModelIndex& index, bool checked) {
  CRegisterItem* item = ItemOf(index);
  if (!item) return false;
  if (item->IsRegister() && index.column() == REG_COLUMN_AUTO) {
    if (m_selectionMode)
      item->Selected = checked;
    else
      item->LiveUpdate = checked;
  }
  const int rows = rowCount(index);
  if (rows > 0)
    emit dataChanged(this->index(0, 0, index), this->index(rows - 1, columnCount(index) - 1, index));
  for (int row = 0; row < rows; ++row) SetCheckedRecursive(this->index(row, index.column(), index), checked);
  return true;
}

bool CRegistersDataModel::IsCheckable(const QModelIndex& index) const {
  // The cases must stay in step with GetCheckState: a cell is user-checkable exactly when that
  // method gives it a state.
  if (index.column() != REG_COLUMN_AUTO) return false;
  const CRegisterItem* item = ItemOf(index);
  if (!item) return false;
  if (m_selectionMode) return !item->IsField();
  if (item->IsRegister()) return IsMemoryMappedRegister(item);
  if (item->IsField()) return IsMemoryMappedRegister(item->Parent);
  return item->Kind == REG_KIND_PERIPHERALS || item->Kind == REG_KIND_PERIPHERAL;
}

// ---- inactive look and flags

bool CRegistersDataModel::IsValueUnavailable(const QModelIndex& index) const {
  const CRegisterItem* item = ItemOf(index);
  if (item && item->IsRegister()) {
    bool valid = false;
    GetCachedRegisterValue(item, &valid);
    return !valid;
  }
  // Any row that is not a register is unavailable only if all of its children are. A row without
  // children counts as unavailable.
  const int rows = rowCount(index);
  for (int row = 0; row < rows; ++row)
    if (!IsValueUnavailable(this->index(row, index.column(), index))) return false;
  return true;
}

QVariant CRegistersDataModel::IsRowDisabled(const QModelIndex& index) const {
  if (m_selectionMode) return false;
  // Without a connection a row stays active as long as a cached register value can be shown for
  // it.
  if (!Connected()) return IsValueUnavailable(index);
  if (!index.isValid()) return QVariant();
  const CRegisterItem* item = ItemOf(index);
  // The flags of the base class are asked for, not those of this class: flags() calls
  // IsRowDisabled for writable value cells, and the two would call each other without end.
  const bool baseInactive = (CTableModel::flags(index) & 0x408) != 0;
  if (index.column() == REG_COLUMN_AUTO) {
    if (!IsCheckable(index)) return baseInactive;
    // Check boxes stay active whatever the base flags say, except on fields, whose box only
    // mirrors the register.
    return item && item->IsField();
  }
  // With background memory access, rows below the peripherals stay active even where the base
  // flags would make them inactive.
  if (CDevice::GetInstance()->IsBackgroundMemAccessAvailable() && BelowPeripherals(item)) return false;
  return baseInactive;
}

Qt::ItemFlags CRegistersDataModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;  // the root is no item
  Qt::ItemFlags f = CTableModel::flags(index);
  const CRegisterItem* item = ItemOf(index);
  // An inactive row is never editable. For fields it is the field's own Access that counts, not
  // that of the register.
  const bool editable = index.column() == REG_COLUMN_VALUE && !m_readOnly && item &&
                        (item->Access == REG_ACCESS_WRITE_ONLY || item->Access == REG_ACCESS_READ_WRITE) &&
                        !IsRowDisabled(index).toBool();
  f.setFlag(Qt::ItemIsEditable, editable);
  f.setFlag(Qt::ItemIsUserCheckable, IsCheckable(index));
  return f;
}

bool CRegistersDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Any state other than Checked, PartiallyChecked included, clears the flags below the index.
  if (role == Qt::CheckStateRole) return SetCheckedRecursive(index, value.toInt() == Qt::Checked);
  if (role != Qt::EditRole) return CTableModel::setData(index, value, role);
  U64 parsed = 0;
  if (!ParseValueText(index, value.toString(), &parsed)) return CTableModel::setData(index, value, role);
  CRegisterItem* item = ItemOf(index);
  if (!item) return true;
  // A field is written through its register, so the current value has to come from the register.
  CRegisterItem* reg = item->IsField() && item->Parent ? item->Parent : item;
  bool valid = false;
  U64 current = GetCachedRegisterValue(reg, &valid);
  if (!valid) current = 0;
  // A register is written whole, with a mask of all ones and no shift. A field passes its Mask and
  // Lsb together with the index of its register row. Other kinds write nothing, yet true is
  // returned.
  if (item->IsRegister())
    WriteFieldValue(index, item, parsed, ~0ull, 0, current);
  else if (item->IsField())
    WriteFieldValue(index.parent(), item, parsed, item->Mask, item->Lsb, current);
  return true;
}

// ---- completions

bool CRegistersDataModel::CanReact() const {
  // Completions are ignored while the tree is missing, hidden or empty.
  const QTreeView* view = GetTreeView();
  return view && view->isVisible() && !m_topLevel.isEmpty();
}

QList<QModelIndex> CRegistersDataModel::ShownRows(int column) const {
  QList<QModelIndex> rows;
  for (const QModelIndex& shown : Util_GetVisibleCellIndexes(GetTreeView(), column)) {
    // The view may show a proxy of this model, so its indexes are mapped back before ItemOf may be
    // used on them.
    const QModelIndex source = shown.model() == this ? shown : MapToSource(shown);
    if (source.isValid()) rows.append(source.siblingAtColumn(column));
  }
  return rows;
}

void CRegistersDataModel::OnDeviceReadMemDone(U64 address, U32 length, const char* zone, U8* data, U8*) {
  if (!CanReact() || !CDeviceDataManager::IsSameMemZone(zone, nullptr)) return;
  RefreshMemoryMappedRows(address, length, data);
}

void CRegistersDataModel::RefreshMemoryMappedRows(U64 address, U32 length, const U8* data) {
  // Any width of 1 to 8 bytes: registers of 3, 5, 6 or 7 bytes are read as such too.
  if (!data || length == 0 || length > 8) return;
  for (const QModelIndex& row : ShownRows(REG_COLUMN_NAME)) {
    const CRegisterItem* item = ItemOf(row);
    // A shown field is refreshed when its register has been read, even if the register's own row
    // is scrolled out of view.
    const CRegisterItem* reg = item && item->IsField() ? item->Parent : item;
    if (!IsMemoryMappedRegister(reg)) continue;
    bool valid = false;
    // valid is set by the call on the left, and && guarantees that it is tested afterwards. Only
    // the start address is compared, not the length.
    if (GetItemAddress(reg, &valid) == address && valid)
      SetRowRoleValue(row, ROLE_REQUEST_STATE, 1, true, true);
  }
}

void CRegistersDataModel::OnDeviceReadSysRegDone(const char* name, U64) {
  if (!CanReact() || !name) return;
  const QString text = QString::fromUtf8(name);
  for (const QModelIndex& row : ShownRows(REG_COLUMN_VALUE)) {
    const CRegisterItem* item = ItemOf(row);
    // Names are compared exactly, including case, and only register rows match.
    if (item && item->IsRegister() && item->IdText == text)
      SetRowRoleValue(row, ROLE_REQUEST_STATE, 1, true, true);
  }
}

// A failed read refreshes the same rows as a successful one. The value passed on is not looked at,
// since the slot leaves that parameter unnamed.
void CRegistersDataModel::OnDeviceReadSysRegFailed(const char* name) { OnDeviceReadSysRegDone(name, ~0ull); }

void CRegistersDataModel::OnDeviceReadRegsDone(U32 count, U32* indices, U64*, U8*) {
  if (!CanReact() || IsFrameContextActive()) return;
  RefreshRegisterRows(count, indices);
}

void CRegistersDataModel::RefreshRegisterRows(U32 count, const U32* indices) {
  if (!CanReact() || !indices || count == 0) return;
  const bool frame = IsFrameContextActive();
  for (const QModelIndex& row : ShownRows(REG_COLUMN_VALUE)) {
    // In a frame context all shown rows are marked without comparing the indexes.
    if (frame) {
      SetRowRoleValue(row, ROLE_REQUEST_STATE, 1, false, true);
      continue;
    }
    const CRegisterItem* group = ItemOf(row);
    // Groups made for a register's group name are read the same way as description-file groups.
    if (!group || (group->Kind != REG_KIND_GROUP && group->Kind != REG_KIND_NAMED_GROUP)) continue;
    // The read belongs to a group only if its indexes are those of the group's registers, in the
    // same order and number. Children with the indexes 0, 1 and the pair 2, 3 match a read of 0,
    // 1, 2, 3.
    U32 n = 0;
    bool same = true;
    for (const CRegisterItem* reg : group->Children) {
      if (!reg->IsRegister()) continue;
      // The clamp keeps i inside the Index array. n is checked against count before indices is
      // read, so a read that is too short ends in a mismatch.
      for (int i = 0; i < std::clamp(reg->IndexCount, 0, REG_MAX_INDEXES) && same; ++i)
        same = n < count && indices[n++] == static_cast<U32>(reg->Index[i]);
      if (!same) break;
    }
    // The count test rejects a read that goes on after the group's last index. An empty group
    // cannot match, because a count of 0 has returned above.
    if (same && n == count) SetRowRoleValue(row, ROLE_REQUEST_STATE, 1, true, true);
  }
}
