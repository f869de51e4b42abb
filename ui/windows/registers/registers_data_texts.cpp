// Texts of the register tree: the Value and Address columns, the parsing of an edited value, and the
// tooltips of registers, fields and peripherals.
#include <QChar>
#include <QStringList>

#include <cmath>
#include <cstring>

#include "core/core.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/ctype_info.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "ui/framework/window.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// Shown while the target is connected but a value is missing or has a read side effect; without a
// connection the cell stays empty instead.
const QString kNoValue = QStringLiteral("--------");

bool Connected() { return CDevice::GetInstance()->IsConnected(); }

// The ELF class the plug-in's C type query takes: 64-bit cores 2, else 1.
U32 TypeContext() { return Core::GetStaticInfo().AddrSize == 8 ? 2 : 1; }

// Hex digits for a number of bits, rounded up so that a partial group of four still gets a digit:
// 5 bits give (5 + 3) / 4 = 2, 32 bits give 8.
int CeilDiv4(U64 bits) { return static_cast<int>((bits + 3) / 4); }

// The register a field belongs to; the item itself otherwise.
const CRegisterItem* RegisterOf(const CRegisterItem* item) {
  // A field whose parent is no register comes back as itself and null comes back as null, so the
  // result still needs an IsRegister test.
  return item && item->IsField() && item->Parent && item->Parent->IsRegister() ? item->Parent : item;
}

QString ReadActionText(I32 action) {
  switch (action) {
    case RA_SET:
      return QStringLiteral("set");
    case RA_CLEAR:
      return QStringLiteral("clear");
    case RA_MODIFY:
      return QStringLiteral("modify");
    case RA_MODIFY_EXTERNAL:
      return QStringLiteral("modifyExternal");
    default:
      return QStringLiteral("None");
  }
}

QString AddressTip(U64 address) {
  return Util_FormatHex(address, static_cast<int>(2 * Core::GetStaticInfo().AddrSize), false,
                        App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 1) != 0, true);
}

// Only the low byte counts, read as Latin-1: 0x41 gives A, while a control code such as 0x0A gives
// an empty string, which the tooltips take as "no text row".
QString PrintableChar(U64 value) {
  const QChar c = QChar::fromLatin1(static_cast<char>(value & 0xFF));
  return c.isPrint() ? QString(c) : QString();
}

// The tooltip object is shared, so it is cleared first; otherwise an item without rows would keep
// the table of the item shown before. Names and values are parallel lists and must have the same
// length.
void FillToolTip(const CRegisterItem* item, const QStringList& names, const QStringList& values) {
  CToolTip* tip = CToolTip::GetInstance();
  tip->Clear();
  tip->SetTitle(CRegistersDataModel::GetDisplayName(item));
  tip->SetText(item->Description);
  if (!names.isEmpty()) tip->SetTable(names, values);
}

}  // namespace

// GetValueText formats with this result and ParseValueText reads edited text back with it, so a
// cell is parsed in the format it was shown in. The digit count is 0 for formats other than hex
// and binary.
void CRegistersDataModel::GetRowFormat(const QModelIndex& index, const CRegisterItem* item, int* format,
                                       int* digits) const {
  const int explicitFormat = index.isValid() ? data(index, ROLE_DISPLAY_FORMAT).toInt() : 0;
  U64 bits = 0;
  // The width decides the digit count: a 12-bit field takes 3 hex digits or 12 binary ones. Rows
  // that are neither field nor register take the width of a core register.
  if (item && item->IsField())
    bits = item->Width;
  else if (item && item->IsRegister())
    bits = item->BitSize & 0xFF;
  else
    bits = RegItem_CoreRegisterBits();
  // A format chosen for the row itself wins over the shared field format and over the decimal
  // default of floating-point registers.
  if (explicitFormat != DISPLAY_FORMAT_DEFAULT) {
    *format = explicitFormat;
    *digits = explicitFormat == DISPLAY_FORMAT_HEX      ? CeilDiv4(bits)
              : explicitFormat == DISPLAY_FORMAT_BINARY ? static_cast<int>(bits)
                                                        : 0;
    return;
  }
  // Without a choice of its own, a row goes by its kind. A float or double register is decimal
  // only if it has no children; one with fields stays in hex like other registers, where its bits
  // can be matched to the fields.
  if (item && item->IsField()) {
    // Every field of the model shares one format, binary unless the user chose another.
    *format = m_bitFieldFormat == DISPLAY_FORMAT_DEFAULT ? int(DISPLAY_FORMAT_BINARY) : int(m_bitFieldFormat);
    *digits = *format == DISPLAY_FORMAT_HEX      ? CeilDiv4(item->Width)
              : *format == DISPLAY_FORMAT_BINARY ? static_cast<int>(item->Width)
                                                 : 0;
  } else if (item && item->IsRegister() &&
             (item->ValueType == C_BASE_TYPE_FLOAT || item->ValueType == C_BASE_TYPE_DOUBLE) &&
             item->Children.isEmpty()) {
    *format = DISPLAY_FORMAT_DEC;
    *digits = 0;
  } else {
    *format = DISPLAY_FORMAT_HEX;
    *digits = CeilDiv4(bits);
  }
}

// Container rows show a register count; registers and fields show a formatted value, to which flag
// letters or the name of an enumerated value are then added.
QString CRegistersDataModel::GetValueText(const QModelIndex& index, bool displayForm) const {
  const CRegisterItem* item = ItemOf(index);
  if (!item) return QString();
  switch (item->Kind) {
    case REG_KIND_CPU:
    case REG_KIND_GROUP:
    case REG_KIND_NAMED_GROUP:
    case REG_KIND_PERIPHERALS:
    case REG_KIND_PERIPHERAL_GROUP:
    case REG_KIND_PERIPHERAL: {
      // A group that stands for a CPU mode shows the name of the active register group instead of
      // a count. A failed query falls back to mode 0.
      if (item->Kind == REG_KIND_GROUP && item->CpuMode) {
        const CORE_PLUGIN_API& api = Core::GetPluginAPI();
        U32 mode = 0;
        if (api.pfGetActiveRegGroup && api.pfGetActiveRegGroup(&mode) != 0) mode = 0;
        char name[64] = {};
        if (api.pfGetRegGroupName) api.pfGetRegGroupName(mode, name, sizeof name);
        // Ends the text inside the buffer even if the plug-in filled all 64 bytes, since fromUtf8
        // reads up to the first zero.
        name[sizeof name - 1] = '\0';
        return QString::fromUtf8(name);
      }
      return QString::number(item->RegisterCount) + QStringLiteral(" Registers");
    }
    case REG_KIND_REGISTER:
    case REG_KIND_FIELD:
      break;
    default:
      return QString();
  }
  // Decided before any value is looked up, so a register or field with a read side effect shows no
  // value here, not even one already cached.
  if (item->ReadAction != RA_NONE) return Connected() ? kNoValue : QString();
  const CRegisterItem* reg = RegisterOf(item);
  bool valid = false;
  U64 value = 0;
  if (item->IsField()) {
    if (reg && reg->IsRegister()) {
      // The mask is in register positions and the shift brings the field down to bit 0: mask 0xF0
      // and Lsb 4 take 0xA out of 0x12A5. The & 63 keeps the shift below 64, beyond which it is
      // undefined.
      value = (GetContextRegisterValue(reg, &valid) & item->Mask) >> (item->Lsb & 63);
    } else {
      valid = true;  // a field outside a register reads as 0
    }
  } else {
    value = GetContextRegisterValue(item, &valid);
  }
  if (!valid) return Connected() ? kNoValue : QString();
  int format = 0, digits = 0;
  GetRowFormat(index, item, &format, &digits);
  // Part of a register's bits is no number of the register's own type, so a field is formatted as
  // a plain unsigned integer even inside a float register.
  const int valueType = item->IsField() ? static_cast<int>(C_BASE_TYPE_ULONGLONG) : item->ValueType;
  QString text = Util_ValueToText(&value, TypeContext(), valueType, format, digits, true, displayForm);
  if (IsCpuRegister(item)) {
    const QString letters = GetFlagLetters(item);
    if (!letters.isEmpty()) text += QStringLiteral(" (") + letters + QLatin1Char(')');
  }
  // The lookup uses the shifted field value, not the register's word. A value 1 named On, with the
  // text 1, becomes On(1).
  if (item->IsField()) {
    const auto it = item->Values.constFind(value);
    if (it != item->Values.constEnd() && !it->name.isEmpty())
      text = it->name + QLatin1Char('(') + text + QLatin1Char(')');
  }
  return text;
}

// Gives one letter for each named one-bit field, upper case when the bit is set: fields N, Z, C
// and V with only Z set give nZcv. Wider fields are left out, and more than 16 flags give no
// letters at all.
QString CRegistersDataModel::GetFlagLetters(const CRegisterItem* reg) const {
  if (!reg) return QString();
  QList<const CRegisterItem*> flags;
  for (const CRegisterItem* child : reg->Children)
    if (child->IsField() && child->Width == 1) flags.append(child);
  if (flags.size() > 16) return QString();
  QString letters;
  bool valid = false;
  const U64 value = GetCachedRegisterValue(reg, &valid);
  // An unreadable register gives no letters; lower-case ones would claim that the flags are clear.
  if (!valid) return letters;
  for (const CRegisterItem* f : flags) {
    if (f->Name.isEmpty()) continue;
    const QChar c = f->Name.at(0);
    letters += (value & f->Mask) ? c.toUpper() : c.toLower();
  }
  return letters;
}

QString CRegistersDataModel::GetAddressText(const QModelIndex& index, bool displayForm) const {
  const CRegisterItem* item = ItemOf(index);
  if (!item) return QString();
  // A field shows its bit range, highest bit first: Lsb 4 with Width 3 gives [6:4], Width 1 gives
  // [4]. Width 0 has no highest bit and gives an empty text.
  if (item->IsField()) {
    if (item->Width == 0) return QString();
    if (item->Width == 1) return QStringLiteral("[%1]").arg(item->Lsb);
    return QStringLiteral("[%1:%2]").arg(item->Lsb + item->Width - 1).arg(item->Lsb);
  }
  bool valid = false;
  const U64 address = GetItemAddress(item, &valid);
  if (!valid) return QString();
  // Digit blocks are separated only in the display form; the other form stays ungrouped whatever
  // the preference says.
  const bool group = displayForm && App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 1) != 0;
  return Util_FormatHex(address, static_cast<int>(2 * Core::GetStaticInfo().AddrSize), !displayForm, group,
                        true);
}

// Returns false for text that does not parse, and then stores 0 if a value pointer was given.
bool CRegistersDataModel::ParseValueText(const QModelIndex& index, const QString& text, U64* value) const {
  const CRegisterItem* item = ItemOf(index);
  int format = 0, digits = 0;
  GetRowFormat(index, item, &format, &digits);
  QString t = text;
  // A space can be the very character entered, so text in character format is left as typed. In
  // the other formats the spaces and bracketed marks would stop the number from parsing.
  if (format != DISPLAY_FORMAT_CHAR) {
    t.remove(QLatin1Char(' '));
    for (const char* mark : {"[0.]", "[1.]", "[.]"}) t.remove(QLatin1String(mark));
  }
  const int valueType =
      item && item->IsRegister() ? item->ValueType : static_cast<int>(C_BASE_TYPE_ULONGLONG);
  bool ok = false;
  U64 v = 0;
  // Decimal text for a float register becomes the bit pattern of the float, not an integer: 1.0
  // gives 0x3F800000. The memcpy copies the bits without converting them.
  if (valueType == C_BASE_TYPE_FLOAT && format == DISPLAY_FORMAT_DEC) {
    const float f = static_cast<float>(t.toDouble(&ok));
    U32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    v = bits;
  } else if (valueType == C_BASE_TYPE_DOUBLE && format == DISPLAY_FORMAT_DEC) {
    // The same for 64 bits: 1.0 gives 0x3FF0000000000000.
    const double d = t.toDouble(&ok);
    std::memcpy(&v, &d, sizeof v);
  } else if (format == DISPLAY_FORMAT_CHAR) {
    v = static_cast<U64>(Util_ParseCharLiteral(t, &ok));
  } else {
    v = static_cast<U64>(Util_TextToInt(t, format, &ok));
  }
  if (value) *value = ok ? v : 0;
  return ok;
}

// ---- tooltips

QVariant CRegistersDataModel::FillRegisterToolTip(const CRegisterItem* item) {
  // The content goes into the shared tooltip object, so the returned text is empty on every path.
  if (!item) return QString();
  const I32 action = item->IsRegister() || item->IsField() ? item->ReadAction : RA_NONE;
  bool valid = false;
  U64 value = GetContextRegisterValue(item, &valid);
  // When the context lookup has no value, this may read from the target itself. ReadRegisterValue
  // refuses registers with a read side effect while connected, so hovering does not trigger one.
  if (!valid && item->IsRegister()) valid = ReadRegisterValue(item, &value);
  QStringList names, values;
  if (action != RA_NONE) {
    names << QStringLiteral("read side effect");
    values << ReadActionText(action);
  }
  if (valid) {
    // Two hex digits for each byte of the register: 32 bits give 8.
    const int digits = static_cast<int>(item->BitSize * 2 / 8);
    names << QStringLiteral("Dec");
    values << Util_ValueToText(&value, TypeContext(), item->ValueType, DISPLAY_FORMAT_DEC, digits, false,
                               true)
                  .trimmed();
    names << QStringLiteral("Hex");
    values << Util_ValueToText(&value, TypeContext(), item->ValueType, DISPLAY_FORMAT_HEX, digits, false,
                               true)
                  .trimmed();
    // Only a value that fits one byte gets a text row, and 0 and 255 are left out: 65 shows A,
    // 0x141 shows nothing.
    if (value >= 1 && value <= 254 && !PrintableChar(value).isEmpty()) {
      names << QStringLiteral("Text");
      values << PrintableChar(value);
    }
  }
  bool hasAddress = false;
  const U64 address = GetItemAddress(item, &hasAddress);
  if (hasAddress) {
    names << QStringLiteral("Address");
    values << AddressTip(address);
  }
  FillToolTip(item, names, values);
  return QString();
}

QVariant CRegistersDataModel::FillFieldToolTip(const CRegisterItem* field) {
  if (!field) return QString();
  const CRegisterItem* reg = field->Parent && field->Parent->IsRegister() ? field->Parent : nullptr;
  bool valid = false;
  U64 value = 0;
  if (reg) {
    value = GetContextRegisterValue(reg, &valid);
    if (!valid) valid = ReadRegisterValue(reg, &value);
  }
  // Stays 0 for a field without a register; valid is then false as well, so no value row is built
  // from it.
  const U64 c = reg ? (value & field->Mask) >> (field->Lsb & 63) : 0;
  QStringList names, values;
  // The side effect takes the place of the value rows, whereas a register's tooltip shows both
  // when a value is at hand.
  if (field->ReadAction != RA_NONE) {
    names << QStringLiteral("read side effect");
    values << ReadActionText(field->ReadAction);
  } else if (valid) {
    const auto it = field->Values.constFind(c);
    // A described value wins over plain numbers. Otherwise values above 1 are listed in three
    // bases, while 0 and 1 look the same in each and take a single row.
    if (it != field->Values.constEnd()) {
      names << QStringLiteral("value");
      values << Util_FormatUInt64Grouped(c, true, true) + QLatin1Char(' ') +
                    Util_Parenthesize(it->description);
    } else if (c > 1) {
      U64 v = c;
      names << QStringLiteral("hex") << QStringLiteral("dec") << QStringLiteral("bin");
      values << Util_ValueToText(&v, TypeContext(), C_BASE_TYPE_ULONGLONG, DISPLAY_FORMAT_HEX,
                                 CeilDiv4(field->Width), false, true)
             << Util_ValueToText(&v, TypeContext(), C_BASE_TYPE_ULONGLONG, DISPLAY_FORMAT_DEC, 0, false, true)
             << Util_FormatBinary(c, field->Width, false, 4);
      // The field with all its bits set, 255 for 8 bits, gets no character row. Width 64 is
      // handled apart because a shift by 64 is undefined.
      const U64 ones = field->Width >= 64 ? ~0ull : (1ull << field->Width) - 1;
      if (c != ones && !PrintableChar(c).isEmpty()) {
        names << QStringLiteral("ascii");
        values << PrintableChar(c);
      }
    } else {
      names << QStringLiteral("value");
      values << QString::number(c);
    }
  }
  FillToolTip(field, names, values);
  return QString();
}

QVariant CRegistersDataModel::FillPeripheralToolTip(const CRegisterItem* item) {
  if (!item) return QString();
  QStringList names, values;
  bool valid = false;
  const U64 address = GetItemAddress(item, &valid);
  // An item for which GetItemAddress finds no address gets a tooltip with its title and
  // description only.
  if (valid) {
    names << QStringLiteral("Address");
    values << AddressTip(address);
  }
  FillToolTip(item, names, values);
  return QString();
}
