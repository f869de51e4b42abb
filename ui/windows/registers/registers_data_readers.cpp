// The element readers that SVD files and CPU register description files share: item properties, registers
// and clusters, fields with their bit ranges and enumerated values, write rules, arrays and the syntax of
// numbers, texts and flags.
#include <QMap>

#include "debuginfo/type_desc.h"
#include "foundation/log.h"
#include "ui/windows/registers/registers_data_model.h"
#include "ui/windows/registers/registers_xml.h"

namespace {

// One row of the tables that LookUpText searches. The plain I32 lets the access, read action and
// write rule constants share one lookup.
struct TEXT_VALUE {
  const char* Text;
  I32 Value;
};

// SVD's long words and their two-letter short forms give the same constant.
const TEXT_VALUE kAccessTexts[] = {
    {"read-only", REG_ACCESS_READ_ONLY},   {"ro", REG_ACCESS_READ_ONLY},
    {"write-only", REG_ACCESS_WRITE_ONLY}, {"wo", REG_ACCESS_WRITE_ONLY},
    {"read-write", REG_ACCESS_READ_WRITE}, {"rw", REG_ACCESS_READ_WRITE},
};

const TEXT_VALUE kReadActionTexts[] = {
    {"set", RA_SET},
    {"clear", RA_CLEAR},
    {"modify", RA_MODIFY},
    {"modifyExternal", RA_MODIFY_EXTERNAL},
};

// An explicit "modify" gives MWV_NONE, so an element can set an item back to the plain rule,
// whereas an unknown word leaves the item's value as it was.
const TEXT_VALUE kModifiedWriteTexts[] = {
    {"", MWV_NONE},
    {"modify", MWV_NONE},
    {"oneToClear", MWV_ONE_TO_CLEAR},
    {"oneToSet", MWV_ONE_TO_SET},
    {"oneToToggle", MWV_ONE_TO_TOGGLE},
    {"zeroToClear", MWV_ZERO_TO_CLEAR},
    {"zeroToSet", MWV_ZERO_TO_SET},
    {"zeroToToggle", MWV_ZERO_TO_TOGGLE},
    {"clear", MWV_CLEAR},
    {"set", MWV_SET},
};

// Compares without regard to case and takes the table's length from its type, so a table needs no
// end mark. Without a match *value stays untouched, which lets callers keep a value set earlier.
template <size_t N>
bool LookUpText(const TEXT_VALUE (&table)[N], const QString& text, I32* value) {
  for (const TEXT_VALUE& entry : table) {
    if (text.compare(QLatin1String(entry.Text), Qt::CaseInsensitive) == 0) {
      *value = entry.Value;
      return true;
    }
  }
  return false;
}

// An unsigned number with C prefixes, blanks around it allowed.
bool ParseCNumber(const QString& text, U64* value) {
  bool ok = false;
  // Base 0 picks the base from the prefix: "0x10" is 16, a leading 0 means octal, so "010" is 8,
  // and anything else is decimal.
  const U64 v = text.trimmed().toULongLong(&ok, 0);
  if (ok) *value = v;
  return ok;
}

// A flag's text: a number other than 0 sets it, and so does "true" (the SVD spelling).
bool ParseFlagText(const QString& text, U8* flag) {
  U64 number = 0;
  if (ParseCNumber(text, &number)) {
    *flag = number != 0;
    return true;
  }
  // The words are tried only after the number has failed. Any other text returns false and leaves
  // the flag as the caller set it.
  const QString word = text.trimmed();
  if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
    *flag = 1;
    return true;
  }
  if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
    *flag = 0;
    return true;
  }
  return false;
}

// Only 8, 16 and 32 bits have a limit of their own. Every other size, a 12-bit field as much as a
// 64-bit register, gets the largest 64-bit value.
U64 DefaultConstraintMaximum(U64 bits) {
  switch (bits) {
    case 8:
      return 0xFF;
    case 16:
      return 0xFFFF;
    case 32:
      return 0xFFFFFFFFull;
    default:
      return ~0ull;
  }
}

// width one-bits shifted left by lsb; 0 and 64 give every bit before the shift.
U64 MaskOf(U64 width, U64 lsb) {
  // Shifting a 64-bit value by 64 is undefined, so full width is handled apart. Width 4 at lsb 8
  // gives 0xF, then 0xF00.
  const U64 ones = (width == 0 || width >= 64) ? ~0ull : ((1ull << width) - 1);
  return ones << (lsb & 63);
}

// Moves an item's children out of the tree; they stay owned by the model, since the tables may still
// point at them.
template <typename KEEP>
void DropChildren(CRegisterItem* item, KEEP keep) {
  // Every child is handed over before the list is cleared; afterwards the item no longer leads to
  // them.
  for (CRegisterItem* child : std::as_const(item->Children)) keep(child);
  item->Children.clear();
}

// The first item below the parent (children first, then each child's subtree) that is a group of the name.
CRegisterItem* FindGroupBelow(CRegisterItem* parent, const QString& name) {
  for (CRegisterItem* child : std::as_const(parent->Children))
    if (child->IsGroupKind() && child->Name.compare(name, Qt::CaseInsensitive) == 0) return child;
  for (CRegisterItem* child : std::as_const(parent->Children))
    if (CRegisterItem* found = FindGroupBelow(child, name)) return found;
  return nullptr;
}

}  // namespace

// ---- values

bool CRegistersDataModel::ParseNumberText(QString text, U64* value) {
  // Reads the number syntax of the description files: plus signs dropped, an optional decimal
  // multiplier at the end, "#" for binary, else C prefixes. Text that is empty after this returns
  // false without touching *value; any other unreadable text sets it to 0.
  text.remove(QLatin1Char('+'));
  text = text.trimmed();
  if (text.isEmpty()) return false;
  U64 multiplier = 1;
  // None of the four suffix letters is a hexadecimal digit, so "0x1F" can't lose its last digit
  // here. "4k" becomes 4 * 1000 = 4000.
  switch (text.back().toLower().unicode()) {
    case 'k':
      multiplier = 1000ull;
      break;
    case 'm':
      multiplier = 1000000ull;
      break;
    case 'g':
      multiplier = 1000000000ull;
      break;
    case 't':
      multiplier = 1000000000000ull;
      break;
    default:
      break;
  }
  if (multiplier != 1) text.chop(1);
  bool ok = false;
  U64 number = 0;
  // "#101" is read as binary and gives 5.
  if (text.startsWith(QLatin1Char('#'))) {
    text.remove(0, 1);
    number = text.toULongLong(&ok, 2);
  }
  // Also reached when the binary reading failed, with the "#" already removed, so "#12" ends up as
  // decimal 12.
  if (!ok) ok = ParseCNumber(text, &number);
  *value = ok ? number * multiplier : 0;
  return ok;
}

// Runs of blanks shrink to one, but line breaks and blanks at the ends stay, so callers that need
// one tidy line call simplified() or trimmed() themselves. A missing element leaves *text alone.
bool CRegistersDataModel::ReadElementText(XML_DOC_NODE* node, const char* name, QString* text) {
  XML_DOC_NODE* child = RegXml_Child(node, name);
  if (!child) return false;
  QString t = RegXml_Text(child);
  while (t.contains(QLatin1String("  "))) t.replace(QLatin1String("  "), QLatin1String(" "));
  *text = t;
  return true;
}

// A missing or blank element leaves *value as it was, so callers can preset a default or keep an
// earlier value. A malformed number sets it to 0, and the result is false in both cases.
bool CRegistersDataModel::ReadElementNumber(XML_DOC_NODE* node, const char* name, U64* value) {
  XML_DOC_NODE* child = RegXml_Child(node, name);
  if (!child) return false;
  QString text = RegXml_Text(child);
  if (text.remove(QLatin1Char('+')).trimmed().isEmpty()) return false;
  return ParseNumberText(text, value);
}

// Unlike the text and number readers, this one clears the flag first, so a missing element resets
// it. The result tells whether a flag could be read, not its state: "0" returns true with the flag
// at 0.
bool CRegistersDataModel::ReadElementBool(XML_DOC_NODE* node, const char* name, U8* flag) {
  *flag = 0;
  XML_DOC_NODE* child = RegXml_Child(node, name);
  return child && ParseFlagText(RegXml_Text(child), flag);
}

// Takes C numbers only, without multipliers or "#". A missing element leaves *value alone, while
// an unreadable or larger than 32-bit number sets it to 0.
bool CRegistersDataModel::ReadElementU32(XML_DOC_NODE* node, const char* name, U32* value) {
  XML_DOC_NODE* child = RegXml_Child(node, name);
  if (!child) return false;
  U64 number = 0;
  const bool ok = ParseCNumber(RegXml_Text(child), &number) && number <= 0xFFFFFFFFull;
  *value = ok ? static_cast<U32>(number) : 0;
  return ok;
}

// ---- texts, access and write rules

void CRegistersDataModel::ParseItemTexts(CRegisterItem* item, XML_DOC_NODE* node) {
  ReadElementText(node, "name", &item->Name);
  ReadElementText(node, "description", &item->Description);
  ParseAccess(node, &item->Access);
  QString type;
  // A type name that resolves to no base type leaves ValueType as the caller set it.
  if (ReadElementText(node, "type", &type) && !type.trimmed().isEmpty()) {
    const CTypeDesc desc(ELF_SYM_HANDLE{}, type.trimmed());
    if (desc.BaseType != 0) item->ValueType = static_cast<I32>(desc.BaseType);
  }
  // ReadElementText keeps line breaks, so a description wrapped over several lines becomes one
  // line here.
  item->Description = item->Description.simplified();
}

// A missing element or an unknown word keeps the access the item already has.
void CRegistersDataModel::ParseAccess(XML_DOC_NODE* node, I32* access) {
  if (XML_DOC_NODE* child = RegXml_Child(node, "access"))
    LookUpText(kAccessTexts, RegXml_Text(child).trimmed(), access);
}

void CRegistersDataModel::ParseReadAction(XML_DOC_NODE* node, I32* action) {
  XML_DOC_NODE* child = RegXml_Child(node, "readAction");
  if (!child) return;
  // An unknown word resets the action here, while ParseAccess and ParseModifiedWriteValues keep
  // the earlier value.
  if (!LookUpText(kReadActionTexts, RegXml_Text(child).trimmed(), action)) *action = RA_NONE;
}

void CRegistersDataModel::ParseModifiedWriteValues(XML_DOC_NODE* node, I32* values) {
  if (XML_DOC_NODE* child = RegXml_Child(node, "modifiedWriteValues"))
    LookUpText(kModifiedWriteTexts, RegXml_Text(child).trimmed(), values);
}

// Fills the constraint piece by piece and returns true only if both flags and the whole range
// could be read. ParseFields and ParseRegister ignore the result and use whatever was filled in.
bool CRegistersDataModel::ParseWriteConstraint(XML_DOC_NODE* node, U64 bitSize,
                                               REG_WRITE_CONSTRAINT* constraint) {
  if (bitSize == 0) bitSize = RegItem_CoreRegisterBits();
  *constraint = REG_WRITE_CONSTRAINT{};
  // Set before the element is looked for, so an item without a write constraint still gets the
  // limit of its size.
  constraint->maximum = DefaultConstraintMaximum(bitSize);
  XML_DOC_NODE* wc = RegXml_Child(node, "writeConstraint");
  if (!wc) return false;
  // Both flags are read in statements of their own; joined by && in one expression, a missing
  // first flag would keep the second from being read.
  const bool writeAsRead = ReadElementBool(wc, "writeAsRead", &constraint->writeAsRead);
  const bool useEnum = ReadElementBool(wc, "useEnumeratedValues", &constraint->useEnumeratedValues);
  XML_DOC_NODE* range = RegXml_Child(wc, "range");
  bool rangeRead = false;
  // The maximum is read only after a readable minimum; otherwise the limit for the size stands.
  if (range && ReadElementNumber(range, "minimum", &constraint->minimum))
    rangeRead = ReadElementNumber(range, "maximum", &constraint->maximum);
  return writeAsRead && useEnum && rangeRead;
}

// ---- fields

bool CRegistersDataModel::ParseBitRange(CRegisterItem* field, XML_DOC_NODE* node) {
  field->Width = 0;
  field->Mask = 0;
  U64 lsbValue = 0, msbValue = 0, offset = 0, bitWidth = 0;
  const bool hasLsb = ReadElementNumber(node, "lsb", &lsbValue);
  const bool hasMsb = ReadElementNumber(node, "msb", &msbValue);
  const bool hasOffset = ReadElementNumber(node, "bitOffset", &offset);
  const bool hasWidth = ReadElementNumber(node, "bitWidth", &bitWidth);
  QString range;
  const bool hasRange = ReadElementText(node, "bitRange", &range);
  U64 lsb = field->Lsb, width = 0;
  if (hasOffset && hasWidth) {
    lsb = offset;
    width = bitWidth;
  } else if (hasLsb && hasMsb) {
    lsb = lsbValue;
    // lsb 4 and msb 7 give width 4. With msb 3 and lsb 7 the unsigned subtraction wraps to a huge
    // width, which the check below rejects.
    width = msbValue - lsbValue + 1;
  } else {
    if (!hasRange || range.isEmpty()) return false;
    range.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    const QStringList parts = range.split(QLatin1Char(':'));
    if (parts.size() > 1) {
      // "[7:4]" gives msb 7, lsb 4 and width 7 + 1 - 4 = 4.
      const U64 msb = parts[0].trimmed().toULongLong(nullptr, 10);
      lsb = parts[1].trimmed().toULongLong(nullptr, 10);
      width = msb + 1 - lsb;
    } else {
      // A range without a colon names a single bit: "[5]" is lsb 5, width 1.
      lsb = range.trimmed().toULongLong(nullptr, 10);
      width = 1;
    }
  }
  // A field needs at least one bit, all of them inside a 64-bit value.
  if (width == 0 || width > 64 || lsb > 64 || lsb + width > 64) return false;
  // The check above keeps both values at 64 or less, so narrowing them to U8 loses nothing.
  field->Lsb = static_cast<U8>(lsb);
  field->Width = static_cast<U8>(width);
  field->Mask = MaskOf(width, lsb);
  return true;
}

void CRegistersDataModel::ParseEnumeratedValues(CRegisterItem* field, XML_DOC_NODE* node) {
  XML_DOC_NODE* values = RegXml_Child(node, "enumeratedValues");
  if (!values) return;
  U64 value = 0;  // an entry without a value repeats the one before it
  for (XML_DOC_NODE* e = RegXml_Child(values, "enumeratedValue"); e; e = RegXml_Next(e, "enumeratedValue")) {
    REG_ENUM_VALUE entry;
    ReadElementText(e, "name", &entry.name);
    ReadElementText(e, "description", &entry.description);
    // Reads into the variable outside the loop, which is how a missing value repeats the previous
    // one. A malformed value sets it to 0.
    ReadElementNumber(e, "value", &value);
    entry.value = value;
    field->Values.insert(value, entry);
    // Value 3 with the description "Fast" shows as "3 (Fast)". Each entry adds a text, even when
    // its value repeats.
    QString text = QString::number(value) + QLatin1Char(' ');
    if (!entry.description.isEmpty()) text += QLatin1Char('(') + entry.description + QLatin1Char(')');
    field->ValueTexts.append(text);
  }
}

void CRegistersDataModel::ParseFields(CRegisterItem* reg, XML_DOC_NODE* node) {
  XML_DOC_NODE* fields = RegXml_Child(node, "fields");
  // Without at least one field the register keeps the children it has, such as registers nested in
  // it.
  if (!fields || !RegXml_Child(fields, "field")) return;
  // Fields replace all earlier children. Nested registers may already stand in the tables, so they
  // are kept as orphans rather than deleted.
  DropChildren(reg, [this](CRegisterItem* child) { KeepOrphan(child); });
  for (XML_DOC_NODE* f = RegXml_Child(fields, "field"); f; f = RegXml_Next(f, "field")) {
    if (!ReserveItems(1)) return;
    CRegisterItem* field = CRegisterItem::MakeField(*reg, QString(), 0, 0);
    field->Mask = 0;
    // Set before ParseItemTexts, which replaces it only when the field names a type that resolves.
    field->ValueType = 10;
    ParseItemTexts(field, f);
    // Must come before the write constraint and the array expansion, since both use the field's
    // Width.
    ParseBitRange(field, f);
    ParseEnumeratedValues(field, f);
    ParseWriteConstraint(f, field->Width, &field->Constraint);
    ParseReadAction(f, &field->ReadAction);
    ParseModifiedWriteValues(f, &field->ModifiedWriteValues);
    // The register takes over the first rule found among its fields. ParseRegister has read the
    // register's own rule by then, so that one wins.
    if (reg->ModifiedWriteValues == MWV_NONE && field->ModifiedWriteValues != MWV_NONE)
      reg->ModifiedWriteValues = field->ModifiedWriteValues;
    QList<CRegisterItem*> instances;
    // False means no array, so the field stands alone. True with an empty list adds nothing, as
    // ExpandDim has then kept the field as an orphan.
    if (!ExpandDim(field, f, &instances)) instances = {field};
    reg->Children.append(instances);
  }
}

// ---- arrays

bool CRegistersDataModel::ParseDimIndex(const QString& text, QStringList* names) {
  names->clear();
  if (text.contains(QLatin1Char('-'))) {
    const QStringList parts = text.split(QLatin1Char('-'));
    bool okStart = false, okEnd = false;
    const int start = parts[0].trimmed().toInt(&okStart, 0);
    const int end = parts[1].trimmed().toInt(&okEnd, 0);
    if (okStart && okEnd) {
      // Never more names than an array may have instances.
      for (qint64 i = start; i <= end && static_cast<U64>(names->size()) < REG_MAX_DIM; ++i)
        names->append(QString::number(i));
    }
  } else {
    *names = text.split(QLatin1Char(','));
  }
  return !names->isEmpty();
}

// Turns an item with a dim element into its instances. False means the caller goes on with the
// single item; true means the list replaces it, even when a dim of 0 left the list empty.
bool CRegistersDataModel::ExpandDim(CRegisterItem* item, XML_DOC_NODE* node,
                                    QList<CRegisterItem*>* instances) {
  instances->clear();
  if (!RegXml_Child(node, "dim")) return false;
  U64 increment = 0, dim = 0;
  ReadElementNumber(node, "dimIncrement", &increment);
  if (increment < 1 || increment > 1024) return false;
  ReadElementNumber(node, "dim", &dim);
  if (dim > REG_MAX_DIM) {
    Log_Warning(QStringLiteral("Register description file: dim %1 of %2 cut to %3")
                    .arg(dim)
                    .arg(item->Name)
                    .arg(REG_MAX_DIM));
    dim = REG_MAX_DIM;
  }
  QString indexText;
  QStringList names;
  if (ReadElementText(node, "dimIndex", &indexText)) ParseDimIndex(indexText, &names);
  // The item itself becomes the first instance: the tables may already point at items below it (a
  // register that holds registers), so it must never be deleted. Every copy holds the whole subtree.
  const U64 perCopy = CountItems(item);
  // Saved before the loop because the first instance is the item itself: once its "%s" is
  // replaced, the later copies would have no placeholder left.
  const QString name = item->Name, displayName = item->DisplayName;
  const U64 lsb0 = item->Lsb, offset0 = item->AddressOffset;
  for (U64 i = 0; i < dim; ++i) {
    // The caller has already reserved the first instance. When the budget runs out, the array ends
    // early with the instances made so far.
    if (i > 0 && !ReserveItems(perCopy)) break;
    // A missing or empty name falls back to the instance number, so "CH%s" still becomes "CH1" for
    // the second instance.
    const QString index = (i < static_cast<U64>(names.size()) && !names[static_cast<int>(i)].isEmpty())
                              ? names[static_cast<int>(i)]
                              : QString::number(i);
    CRegisterItem* instance = i == 0 ? item : item->Copy();
    instance->Name = QString(name).replace(QLatin1String("%s"), index);
    if (item->IsField()) {
      // Every instance keeps the field's own width: the increment is only the step between them, and a
      // wider instance would take its neighbours' bits in a read-modify-write.
      const U64 lsb = lsb0 + i * increment;
      // An instance that would pass bit 63 stays in the list, but without bits.
      if (instance->Width == 0 || lsb + instance->Width > 64) {
        instance->Width = 0;
        instance->Mask = 0;
      } else {
        // A 4-bit field at lsb 0 with increment 4 has its third instance at lsb 8 with mask 0xF00.
        instance->Lsb = static_cast<U8>(lsb);
        instance->Mask = MaskOf(instance->Width, lsb);
      }
    } else {
      instance->DisplayName = QString(displayName).replace(QLatin1String("%s"), index);
      // Offset 0x10 with increment 4 puts the third instance at 0x18. For a register in a cluster,
      // offset0 already includes the cluster's offset.
      instance->AddressOffset = offset0 + i * increment;
    }
    instances->append(instance);
  }
  // No instance at all: the item stays owned here, out of the tree.
  if (instances->isEmpty()) KeepOrphan(item);
  return true;
}

// Counts the item and everything below it, so a register with two fields costs 3 for each copy.
U64 CRegistersDataModel::CountItems(const CRegisterItem* item) {
  U64 count = 1;
  for (const CRegisterItem* child : item->Children) count += CountItems(child);
  return count;
}

// ---- items, registers and clusters

bool CRegistersDataModel::ParseItemProperties(CRegisterItem* item, XML_DOC_NODE* node) {
  ParseItemTexts(item, node);
  ReadElementNumber(node, "size", &item->BitSize);
  ReadElementNumber(node, "resetValue", &item->ResetValue);
  ReadElementBool(node, "iscpumodeitem", &item->CpuMode);
  // Closes a recursion: ParseRegisterList calls ParseRegister, which comes back here, so registers
  // can hold registers to any depth.
  ParseRegisters(item, node);
  if (XML_DOC_NODE* groups = RegXml_Child(node, "groups"))
    for (XML_DOC_NODE* g = RegXml_Child(groups, "group"); g; g = RegXml_Next(g, "group")) ParseGroup(item, g);
  return true;
}

void CRegistersDataModel::ParseRegisters(CRegisterItem* item, XML_DOC_NODE* node) {
  XML_DOC_NODE* registers = RegXml_Child(node, "registers");
  if (!registers) return;
  // Reached only when the file has a registers element; without one the item's children stay.
  DropChildren(item, [this](CRegisterItem* child) { KeepOrphan(child); });
  ParseRegisterList(item, REG_CLUSTER_CONTEXT{}, registers);
}

// Reads the registers of one level, then its clusters, which call back here with their own
// context. All of them go below the same parent. An exhausted item budget ends the level at once,
// its clusters included.
void CRegistersDataModel::ParseRegisterList(CRegisterItem* parent, const REG_CLUSTER_CONTEXT& context,
                                            XML_DOC_NODE* node) {
  for (XML_DOC_NODE* r = RegXml_Child(node, "register"); r; r = RegXml_Next(r, "register")) {
    if (!ReserveItems(1)) return;
    CRegisterItem* reg = CRegisterItem::MakeRegister(*parent);
    reg->CpuMode = 0;
    // ParseRegister fails only on the element's name, before it reads anything, so no table can
    // point at the register and deleting it is possible.
    if (!ParseRegister(reg, r)) {
      delete reg;
      continue;
    }
    reg->AddressOffset += context.Offset;
    // Offset and suffix are applied before the array expansion, so all instances inherit them:
    // "CTRL%s" in cluster instance 2 becomes "CTRL%s_2", then "CTRL0_2".
    if (context.Instance >= 0) reg->Name += QLatin1Char('_') + QString::number(context.Instance);
    QList<CRegisterItem*> instances;
    if (!ExpandDim(reg, r, &instances)) instances = {reg};
    for (CRegisterItem* instance : std::as_const(instances)) AddRegister(instance, parent);
  }
  ParseClusters(parent, context, node);
}

bool CRegistersDataModel::ParseRegister(CRegisterItem* reg, XML_DOC_NODE* node) {
  if (!RegXml_NameIs(node, "register")) return false;
  ParseItemProperties(reg, node);
  // Needs BitSize, which ParseItemProperties has just read; a size of 0 counts as the core
  // register width.
  ParseWriteConstraint(node, reg->BitSize, &reg->Constraint);
  ParseReadAction(node, &reg->ReadAction);
  ParseModifiedWriteValues(node, &reg->ModifiedWriteValues);
  // A display name is one piece of the register path: a line break and indentation that a vendor's file
  // wrapped it with become one blank, none at its ends.
  if (ReadElementText(node, "displayName", &reg->DisplayName))
    reg->DisplayName = reg->DisplayName.simplified();
  ReadElementText(node, "groupName", &reg->GroupName);
  ParseFields(reg, node);
  ReadElementNumber(node, "addressOffset", &reg->AddressOffset);
  ReadElementText(node, "aliasName", &reg->AliasName);

  // Register numbers. Only slots filled from slot 0 on without a gap count, so a count never covers a slot
  // that still says "none" and no such number reaches the probe.
  bool filled[REG_MAX_INDEXES] = {};
  if (XML_DOC_NODE* index = RegXml_Child(node, "index")) {
    U64 number = 0;
    // Numbers from 0x80000000 up turn negative in the signed slot, and the count below stops at
    // the first negative one.
    if (ParseCNumber(RegXml_Text(index), &number) && number <= 0xFFFFFFFFull) {
      reg->Index[0] = static_cast<I32>(static_cast<U32>(number));
      filled[0] = true;
    } else {
      reg->Index[0] = 0;
    }
  }
  // "index1" fills slot 0, the same as "index", and replaces its number when both are readable;
  // "index2" fills slot 1, up to slot 6 for "index7".
  for (int n = 1; n <= 7; ++n) {
    const QByteArray name = "index" + QByteArray::number(n);
    U32 number = 0;
    if (ReadElementU32(node, name.constData(), &number)) {
      reg->Index[n - 1] = static_cast<I32>(number);
      filled[n - 1] = true;
    } else if (RegXml_Child(node, name.constData())) {
      reg->Index[n - 1] = 0;
    }
  }
  // With index1 and index3 but no index2 the count is 1, as slot 1 is a gap.
  reg->IndexCount = 0;
  while (reg->IndexCount < REG_MAX_INDEXES && filled[reg->IndexCount] && reg->Index[reg->IndexCount] >= 0)
    ++reg->IndexCount;

  if (!ReadElementText(node, "id", &reg->IdText)) ReadElementText(node, "csrno", &reg->IdText);

  // The span of the fields.
  const int registerBits = static_cast<int>(RegItem_CoreRegisterBits());
  // The start values lie at opposite ends so that the first field with bits can pull them
  // together. Fields at bits 4 to 7 and bit 12 give lowest 4 and highest 12, hence width 9 and
  // mask 0x1FF0, including the gap between them.
  int lowest = registerBits - 1, highest = 0;
  bool any = false;
  for (const CRegisterItem* child : std::as_const(reg->Children)) {
    if (child->Width == 0) continue;  // no bits
    any = true;
    lowest = std::min<int>(lowest, child->Lsb);
    highest = std::max<int>(highest, child->Lsb + child->Width - 1);
  }
  // Without any field that has bits, the span is the whole register from bit 0.
  if (!any || highest < lowest) {
    reg->SpanLsb = 0;
    reg->SpanWidth = static_cast<U8>(reg->BitSize);
  } else {
    reg->SpanLsb = static_cast<U8>(lowest);
    reg->SpanWidth = static_cast<U8>(highest - lowest + 1);
  }
  reg->SpanMask = MaskOf(reg->SpanWidth, reg->SpanLsb);
  return true;
}

// Puts a finished register into the tree and the tables. A group name moves it into the group of
// that name below the parent, which is created on first use, so later registers with the same name
// join it.
bool CRegistersDataModel::AddRegister(CRegisterItem* reg, CRegisterItem* parent) {
  CRegisterItem* target = parent;
  if (!reg->GroupName.isEmpty()) {
    // Only a group may take the register: under a register of that name it would be a field and never
    // get a value.
    target = FindGroupBelow(parent, reg->GroupName);
    if (!target) {
      target = CRegisterItem::MakeGroup(REG_KIND_NAMED_GROUP, reg->GroupName);
      parent->AppendChild(target);
    }
  }
  target->AppendChild(reg);
  AddTableEntry(reg);
  // Only registers placed directly in a group, without an id text and with at least one register
  // number, can be found by key. Those below a peripheral or another register are left out.
  if ((target->Kind == REG_KIND_GROUP || target->Kind == REG_KIND_NAMED_GROUP) && reg->IdText.isEmpty() &&
      reg->IndexCount != 0) {
    const U32 key = GetRegisterKey(reg);
    // The check on key and register together keeps a pair from being entered twice, while
    // different registers may share a key.
    if (!m_keyIndex.contains(key, reg)) m_keyIndex.insert(key, reg);
  }
  return true;
}

void CRegistersDataModel::ParseClusters(CRegisterItem* parent, const REG_CLUSTER_CONTEXT& context,
                                        XML_DOC_NODE* node) {
  for (XML_DOC_NODE* c = RegXml_Child(node, "cluster"); c; c = RegXml_Next(c, "cluster")) {
    if (!ReserveItems(1)) return;
    REG_CLUSTER_CONTEXT inner;
    U64 offset = 0;  // a cluster without a readable offset starts where its context does
    ReadElementNumber(c, "addressOffset", &offset);
    // Offsets add up through nested clusters: 0x20 inside a cluster at 0x100 gives 0x120.
    inner.Offset = context.Offset + offset;
    QString name;
    ReadElementText(c, "name", &name);
    ParseCluster(parent, inner, c);
  }
}

// A cluster gets no item of its own: its registers go straight to the parent, and an array's
// instances differ only by offset and name suffix. The node is read anew for each instance instead
// of copying registers.
void CRegistersDataModel::ParseCluster(CRegisterItem* parent, const REG_CLUSTER_CONTEXT& context,
                                       XML_DOC_NODE* node) {
  QList<REG_CLUSTER_CONTEXT> instances;
  if (!ExpandClusterDim(context, node, &instances)) {
    ParseRegisterList(parent, context, node);
    return;
  }
  for (const REG_CLUSTER_CONTEXT& instance : std::as_const(instances))
    ParseRegisterList(parent, instance, node);
}

// Works out the contexts only, without making registers. As in ExpandDim, false means a single
// cluster, while true with an empty list, as for a dim of 0, means that no registers are read.
bool CRegistersDataModel::ExpandClusterDim(const REG_CLUSTER_CONTEXT& context, XML_DOC_NODE* node,
                                           QList<REG_CLUSTER_CONTEXT>* instances) {
  instances->clear();
  if (!RegXml_Child(node, "dim")) return false;
  U64 dim = 0, increment = 0;
  ReadElementNumber(node, "dim", &dim);
  ReadElementNumber(node, "dimIncrement", &increment);
  QString indexText;
  if (ReadElementText(node, "dimIndex", &indexText)) {
    QStringList names;
    ParseDimIndex(indexText, &names);
  }
  if (increment < 1 || increment > 1024) return false;
  if (dim > REG_MAX_DIM) {
    Log_Warning(
        QStringLiteral("Register description file: cluster dim %1 cut to %2").arg(dim).arg(REG_MAX_DIM));
    dim = REG_MAX_DIM;
  }
  for (U64 i = 0; i < dim; ++i) {
    if (!ReserveItems(1)) break;
    // A cluster at 0x100 with increment 0x40 has instance 2 at 0x180, and its registers' names end
    // in "_2".
    instances->append(REG_CLUSTER_CONTEXT{context.Offset + i * increment, static_cast<I32>(i)});
  }
  return true;
}
