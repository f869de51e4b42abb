// A node of the register tree: groups, CPU, system and memory-mapped registers, their bit fields with
// enumerated values, peripherals and clusters. One record serves every kind; the kind decides which of the
// tail fields mean something. An item owns its children. The two check flags live here, not in a model,
// so every model that shares the items sees the same choices. GUI thread only.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>

#include "foundation/types.h"

enum REG_ITEM_KINDS : I32 {
  REG_KIND_PLAIN = 0,
  REG_KIND_DEVICE = 1,  // the defaults of an SVD device element; never in the tree
  REG_KIND_CPU = 2,
  REG_KIND_GROUP = 3,        // a group of a CPU register description file
  REG_KIND_NAMED_GROUP = 4,  // made for a register's group name
  REG_KIND_NESTED_GROUP = 5,
  REG_KIND_REGISTER = 6,
  REG_KIND_FIELD = 7,
  REG_KIND_PERIPHERALS = 8,
  REG_KIND_PERIPHERAL_GROUP = 9,
  REG_KIND_PERIPHERAL = 10,
  REG_KIND_CLUSTER = 11,
};

enum REG_ACCESS : I32 {
  REG_ACCESS_READ_ONLY = 0,
  REG_ACCESS_WRITE_ONLY = 1,
  REG_ACCESS_READ_WRITE = 2,
};

enum REG_READ_ACTION : I32 {
  RA_NONE = 0,
  RA_SET = 1,
  RA_CLEAR = 2,
  RA_MODIFY = 3,
  RA_MODIFY_EXTERNAL = 4,
};

enum REG_MODIFIED_WRITE_VALUES : I32 {
  MWV_NONE = 0,
  MWV_ONE_TO_CLEAR = 1,
  MWV_ONE_TO_SET = 2,
  MWV_ONE_TO_TOGGLE = 3,
  MWV_ZERO_TO_CLEAR = 4,
  MWV_ZERO_TO_SET = 5,
  MWV_ZERO_TO_TOGGLE = 6,
  MWV_CLEAR = 7,
  MWV_SET = 8,
};

struct REG_WRITE_CONSTRAINT {
  U8 writeAsRead = 0;
  U8 useEnumeratedValues = 0;
  U64 minimum = 0;
  U64 maximum = 0;
};

struct REG_ENUM_VALUE {
  U64 value = 0;
  QString name;
  QString description;
};

constexpr int REG_MAX_INDEXES = 8;

class CRegisterItem {
 public:
  // The base item: kind 0, value type unsigned long long, read-write, no parent.
  CRegisterItem();
  ~CRegisterItem();
  CRegisterItem(const CRegisterItem&) = delete;
  CRegisterItem& operator=(const CRegisterItem&) = delete;

  // A group of the kind (1, 2, 3, 4, 8, 9 ...): no reset value, no cluster offset, the core's register width.
  static CRegisterItem* MakeGroup(I32 kind, const QString& name);
  // A register that takes name, description, access, value type, reset value, cluster offset and width of
  // the item it is read below; no register numbers, the core register width's write constraint.
  static CRegisterItem* MakeRegister(const CRegisterItem& parent);
  // A field of the register, starting with the register's write rules.
  static CRegisterItem* MakeField(const CRegisterItem& reg, const QString& name, U8 lsb, U8 width);
  // A deep copy without parent; the copy's registers keep their check flags.
  CRegisterItem* Copy() const;

  // Appends a child the item then owns; LinkSubtree sets parents and rows.
  void AppendChild(CRegisterItem* child) { Children.append(child); }

  bool IsRegister() const { return Kind == REG_KIND_REGISTER; }
  bool IsField() const { return Kind == REG_KIND_FIELD; }
  bool IsGroupKind() const;

  // ---- common part
  I32 Kind = REG_KIND_PLAIN;
  QString Name;
  QString Description;
  I32 ValueType = 10;  // C base type of the value: unsigned long long
  I32 Access = REG_ACCESS_READ_WRITE;
  I32 Row = 0;
  I32 RegisterCount = 0;
  CRegisterItem* Parent = nullptr;
  QList<CRegisterItem*> Children;

  // ---- group tail (groups, registers, peripherals); a cluster uses ClusterOffset
  U64 ResetValue = 0;
  U64 ClusterOffset = 0xFFFFFFFFull;
  U64 BitSize = 0;
  U8 CpuMode = 0;

  // ---- peripheral; GroupName is also a register's group name
  QString GroupName;
  U64 BaseAddress = 0;

  // ---- cluster
  QString ClusterText;
  U64 ClusterExtra = 0;

  // ---- register
  QString DisplayName;
  QString AliasName;
  QString IdText;
  U64 AddressOffset = 0;
  I32 IndexCount = 0;
  I32 Index[REG_MAX_INDEXES] = {-1, -1, -1, -1, -1, -1, -1, -1};
  U64 SpanMask = 0;
  U8 SpanWidth = 0;
  U8 SpanLsb = 0;
  U8 LiveUpdate = 0;
  U8 Selected = 0;

  // ---- register and field
  REG_WRITE_CONSTRAINT Constraint;
  I32 ModifiedWriteValues = MWV_NONE;
  I32 ReadAction = RA_NONE;

  // ---- field
  U64 Mask = 0;
  U8 Width = 0;
  U8 Lsb = 0;
  QMap<U64, REG_ENUM_VALUE> Values;
  QVariantList ValueTexts;
};

// The core's register width in bits (register size in bytes times 8).
U64 RegItem_CoreRegisterBits();
// The largest value of the core's register width: 0xFF, 0xFFFF, 0xFFFFFFFF, else all ones.
U64 RegItem_CoreRegisterMax();
