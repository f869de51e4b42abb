/*
 * Builds, copies and frees the nodes of the register tree. The Make functions return a new item
 * without a parent, which the caller owns until it is appended to another item; from then on the
 * parent's destructor deletes it. Widths come from the parent item or, where that has none, from
 * the core's static information.
 */
#include "ui/windows/registers/register_item.h"

#include "core/core.h"

U64 RegItem_CoreRegisterBits() { return static_cast<U64>(Core::GetStaticInfo().RegSize) * 8; }

U64 RegItem_CoreRegisterMax() {
  switch (RegItem_CoreRegisterBits()) {
    case 8:
      return 0xFF;
    case 16:
      return 0xFFFF;
    case 32:
      return 0xFFFFFFFFull;
    // Covers 64 bits and also a width that is not listed above, such as 0.
    default:
      return ~0ull;
  }
}

CRegisterItem::CRegisterItem() = default;

// Each child deletes its own children in turn, so an item may be in the child list of one parent
// only, and must be taken out of it before being deleted separately.
CRegisterItem::~CRegisterItem() { qDeleteAll(Children); }

bool CRegisterItem::IsGroupKind() const {
  switch (Kind) {
    case REG_KIND_DEVICE:
    case REG_KIND_CPU:
    case REG_KIND_GROUP:
    case REG_KIND_NAMED_GROUP:
    case REG_KIND_NESTED_GROUP:
    case REG_KIND_PERIPHERALS:
    case REG_KIND_PERIPHERAL_GROUP:
      return true;
    default:
      return false;
  }
}

CRegisterItem* CRegisterItem::MakeGroup(I32 kind, const QString& name) {
  auto* item = new CRegisterItem;
  item->Kind = kind;
  item->Name = name;
  item->BitSize = RegItem_CoreRegisterBits();
  return item;
}

CRegisterItem* CRegisterItem::MakeRegister(const CRegisterItem& parent) {
  auto* item = new CRegisterItem;
  item->Kind = REG_KIND_REGISTER;
  item->Name = parent.Name;
  item->Description = parent.Description;
  item->Access = parent.Access;
  item->ValueType = parent.ValueType;
  item->ResetValue = parent.ResetValue;
  item->ClusterOffset = parent.ClusterOffset;
  // A width of 0 means that the parent states none, so the core's width is used.
  item->BitSize = parent.BitSize ? parent.BitSize : RegItem_CoreRegisterBits();
  // Follows the core and not the register's own width: a 16-bit register on a 32-bit core gets
  // 0xFFFFFFFF.
  item->Constraint.maximum = RegItem_CoreRegisterMax();
  return item;
}

CRegisterItem* CRegisterItem::MakeField(const CRegisterItem& reg, const QString& name, U8 lsb, U8 width) {
  auto* item = new CRegisterItem;
  item->Kind = REG_KIND_FIELD;
  item->Name = name;
  item->Access = reg.Access;
  item->Lsb = lsb;
  item->Width = width;
  // Bit 4 with width 3 gives 7 shifted left by 4, which is 0x70. Shifting a 64-bit value by 64 or
  // more is undefined in C++, hence the separate case for full width and the limit on the shift
  // count.
  item->Mask = (width >= 64 ? ~0ull : ((1ull << width) - 1)) << (lsb & 63);
  item->Constraint = reg.Constraint;
  item->ModifiedWriteValues = reg.ModifiedWriteValues;
  item->ReadAction = reg.ReadAction;
  return item;
}

// Copies the common part, then the tail fields that belong to the kind, then the children. A field
// added to the class has to be added here too, or copies silently get its default. Parent stays
// null in the whole copy, so the tree must be linked again.
CRegisterItem* CRegisterItem::Copy() const {
  auto* c = new CRegisterItem;
  c->Kind = Kind;
  c->Name = Name;
  c->Description = Description;
  c->ValueType = ValueType;
  c->Access = Access;
  c->Row = Row;
  c->RegisterCount = RegisterCount;
  switch (Kind) {
    case REG_KIND_FIELD:
      c->Mask = Mask;
      c->Width = Width;
      c->Lsb = Lsb;
      c->Values = Values;
      c->ValueTexts = ValueTexts;
      c->Constraint = Constraint;
      c->ModifiedWriteValues = ModifiedWriteValues;
      c->ReadAction = ReadAction;
      break;
    case REG_KIND_REGISTER:
      c->ResetValue = ResetValue;
      c->ClusterOffset = ClusterOffset;
      c->BitSize = BitSize ? BitSize : RegItem_CoreRegisterBits();
      c->CpuMode = CpuMode;
      c->DisplayName = DisplayName;
      c->GroupName = GroupName;
      c->AliasName = AliasName;
      c->IdText = IdText;
      c->AddressOffset = AddressOffset;
      c->IndexCount = IndexCount;
      std::copy(std::begin(Index), std::end(Index), std::begin(c->Index));
      c->SpanMask = SpanMask;
      c->SpanWidth = SpanWidth;
      c->SpanLsb = SpanLsb;
      c->LiveUpdate = LiveUpdate;
      c->Selected = Selected;
      c->Constraint = Constraint;
      c->ModifiedWriteValues = ModifiedWriteValues;
      c->ReadAction = ReadAction;
      // Overrides the row copied above; the other kinds keep the source's row.
      c->Row = 0;
      break;
    case REG_KIND_PERIPHERAL:
      c->GroupName = GroupName;
      c->BaseAddress = BaseAddress;
      // A peripheral also carries the group tail copied below.
      [[fallthrough]];
    case REG_KIND_CPU:
    case REG_KIND_GROUP:
    case REG_KIND_NAMED_GROUP:
    case REG_KIND_PERIPHERALS:
    case REG_KIND_PERIPHERAL_GROUP:
      c->ResetValue = ResetValue;
      c->ClusterOffset = ClusterOffset;
      c->BitSize = BitSize;
      c->CpuMode = CpuMode;
      break;
    case REG_KIND_CLUSTER:
      c->ClusterText = ClusterText;
      c->ClusterOffset = ClusterOffset;
      c->ClusterExtra = ClusterExtra;
      break;
    default:
      break;
  }
  // Recursion keeps the order of the children and gives the copy its own items, so either tree can
  // be deleted without touching the other.
  for (const CRegisterItem* child : Children) c->Children.append(child->Copy());
  return c;
}
