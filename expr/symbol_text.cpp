// A value node as text (value column, edit text, type, location, one-line aggregates, tooltip rows) and
// entered text back into the bytes to write.
#include <QMutexLocker>

#include <cstring>

#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expr_hooks.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/ctype_info.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"

namespace {

// The values double as the radix for binary, decimal and hex, but 8 selects character output, not
// octal.
enum : int { FORMAT_DEFAULT = 0, FORMAT_BINARY = 2, FORMAT_CHAR = 8, FORMAT_DEC = 10, FORMAT_HEX = 16 };
// A tooltip titled with an expression of up to 40 characters shows it whole; a longer one falls
// back to the node's own name.
constexpr int kMaxTitleLength = 40;

// Texts the preferences switch on when no preference table answers: character data shows its text.
I64 Preference(I32 id) {
  const I64 fallback = (id == PREF_SHOW_CHAR_TEXT || id == PREF_SHOW_CHAR_PTR_TEXT) ? 1 : 0;
  return App_GetSysVarValue(id, fallback);
}

// Hex digits needed for an address, two per byte. AddrSize comes first and PointerSize is used
// when it is 0; a result of 0 or above 8 becomes 4. So 8 bytes give 16 digits, and two unset sizes
// give 8.
U32 AddressDigits() {
  U32 size = Core::GetStaticInfo().AddrSize;
  if (size == 0) size = Core::GetStaticInfo().PointerSize;
  if (size == 0 || size > 8) size = 4;
  return 2 * size;
}

// An unset alignment becomes 1, which turns the mask ~(alignment - 1) in FormatValue into all ones
// and leaves the address unchanged. That mask needs a power of two.
U64 CodeAlignment() {
  const U32 a = Core::GetStaticInfo().InstAlignment;
  return a == 0 ? 1 : a;
}

// The name is copied into a QString while ELFW_Lock is still held, so no pointer into the symbol
// data leaves this function. A null name gives an empty string.
QString RawName(ELF_SYM_HANDLE handle) {
  QMutexLocker lock(&ELFW_Lock);
  const char* name = ELF_GetSymbolRawName(handle);
  return name ? QString::fromUtf8(name) : QString();
}

QString CharacterForm(U64 v, U32 addressClass, int valueType, bool fullWidth) {
  return Util_ValueToText(&v, addressClass, valueType, FORMAT_CHAR, 3, false, fullWidth);
}

// An installed hook decides by its own measure; without one the limit is a plain character count.
bool ToolTipHasRoom(const QString& text) {
  const EXPR_SERVICE_HOOKS& hooks = Expr_GetServiceHooks();
  if (hooks.ToolTipHasRoom) return hooks.ToolTipHasRoom(text);
  return text.size() < kExprDefaultToolTipRoom;
}

// A null b picks the call with one argument, so the message behind id must take exactly as many
// arguments as are passed. An error goes to the error log, anything else is a warning.
void LogMessage(I32 id, bool error, const QByteArray& a, const QByteArray& b) {
  char buffer[256];
  const char* text = b.isNull() ? Msg_Format(id, buffer, sizeof buffer, a.constData())
                                : Msg_Format(id, buffer, sizeof buffer, a.constData(), b.constData());
  if (error)
    Log_Error(QString::fromUtf8(text));
  else
    Log_Warning(QString::fromUtf8(text));
}

}  // namespace

// A bit field gets its bit range appended, highest bit first: offset 3 and size 5 give "[7:3]".
QString CSymbol::GetTypeText() const {
  if (m_BitSize == 0) return m_Type.TypeText;
  return m_Type.TypeText + QStringLiteral("[%1:%2]").arg(m_BitOffset + m_BitSize - 1).arg(m_BitOffset);
}

// Gate for FormatValue and GetEditText, which both return an empty string when this is false.
bool CSymbol::HasDisplayableValue() const {
  if (EvaluateLocation().count == 0 && !IsConstant()) return false;
  // An array has no single number to show, so it counts as displayable only through its text, read
  // or constant.
  if (m_TypeKind == CSYMBOL_KIND_ARRAY)
    return !(m_StringPreview.isEmpty() ? m_ConstBytes : m_StringPreview).isEmpty();
  // Bytes read from the target win over constant bytes. The value must fit a U64 and be completely
  // present, since a partial read would show a wrong number.
  const QByteArray& bytes = m_Value.isEmpty() ? m_ConstBytes : m_Value;
  if (m_Size < 1 || m_Size > 8 || static_cast<U64>(bytes.size()) < m_Size) return false;
  return m_TypeKind != CSYMBOL_KIND_CLASS && m_TypeKind != CSYMBOL_KIND_STRUCT &&
         m_TypeKind != CSYMBOL_KIND_UNION && m_TypeKind != CSYMBOL_KIND_FUNCTION;
}

// The base type picks a pair of preferences: one for plain values, one for a single pointer or
// array level.
bool CSymbol::IsTextDisplayEnabled() const {
  I32 plain = 0, pointer = 0;
  switch (m_Type.BaseType) {
    case C_BASE_TYPE_CHAR:
    case C_BASE_TYPE_UCHAR:
      plain = PREF_SHOW_CHAR_TEXT;
      pointer = PREF_SHOW_CHAR_PTR_TEXT;
      break;
    case C_BASE_TYPE_SHORT:
    case C_BASE_TYPE_USHORT:
      plain = PREF_SHOW_SHORT_TEXT;
      pointer = PREF_SHOW_SHORT_PTR_TEXT;
      break;
    case C_BASE_TYPE_INT:
    case C_BASE_TYPE_UINT:
      plain = PREF_SHOW_INT_TEXT;
      pointer = PREF_SHOW_INT_PTR_TEXT;
      break;
    default:
      return false;
  }
  // With two or more declarators the elements are themselves pointers or arrays, not characters,
  // so text stays off.
  const QStringList& d = m_Type.Declarators;
  if (d.isEmpty()) return Preference(plain) != 0;
  if (d.size() == 1 && (d.first() == u"*" || d.first().startsWith(u'['))) return Preference(pointer) != 0;
  return false;
}

// Builds the text in stages: arrays as quoted text only, then a symbol name for pointers, then the
// number with its enumerator, then the character suffix. A function name or an enumerator returns
// early and so gets no suffix.
QString CSymbol::FormatValue(int format, bool prefix, bool withText, bool fullWidth, bool symbolic) const {
  if (!HasDisplayableValue()) return QString();
  const QByteArray& chars = m_StringPreview.isEmpty() ? m_ConstBytes : m_StringPreview;
  const QString text = QString::fromUtf8(chars);
  if (m_TypeKind == CSYMBOL_KIND_ARRAY)
    return !text.isEmpty() && IsTextDisplayEnabled() ? Util_QuoteString(text) : QString();
  bool ok = false;
  U64 v = GetUIntValue(&ok, true);
  if (!ok) return QString();
  const int valueType = GetValueType();
  const bool bitField = m_Kind == CSYMBOL_KIND_MEMBER && m_BitSize != 0;

  QString out;
  bool decorate = false;
  if (symbolic && m_Handle != 0 && ELFW_GetPointedFunction(m_Handle) != 0) {
    // Clears the low bits so that the lookup gets an aligned code address: with alignment 4,
    // 0x1003 is looked up as 0x1000. All ones is kept as it is, and an address that aligns to 0 is
    // not looked up. The text in parentheses still shows the unaligned value.
    const U64 t = v == ~0ull ? ~0ull : v & ~(CodeAlignment() - 1);
    const ELF_SYM_HANDLE function = t == 0 ? 0 : ELFW_GetFunctionAt(t, false);
    if (function) {
      return RawName(function) + QStringLiteral(" (") +
             Util_ValueToText(&v, m_AddressClass, valueType, format, static_cast<int>(AddressDigits()),
                              prefix, fullWidth) +
             QLatin1Char(')');
    }
  } else if (symbolic && m_TypeKind == CSYMBOL_KIND_POINTER && v != 0) {
    const QList<ELF_SYM_HANDLE> at = ELFW_FindSymbolsAtAddr(v, true, true, true);
    const QString name = at.isEmpty() ? QString() : RawName(at.first());
    // Names with these first characters are not used, and the pointer is then shown as a bare
    // number.
    if (!name.isEmpty() && !name.startsWith(u'.') && !name.startsWith(u'$') && !name.startsWith(u'?')) {
      out = name + QStringLiteral(" (") +
            Util_ValueToText(&v, m_AddressClass, valueType, format, static_cast<int>(AddressDigits()), prefix,
                             fullWidth) +
            QLatin1Char(')');
      // The number is already inside out, so the formatting and the enumerator lookup below are
      // skipped; the text suffix can still follow.
      decorate = true;
    }
  }

  // A signed field's sign bit is the top bit of the field: the field holds the negative number of its
  // type, in every radix.
  U64 shown = v;
  // The size check keeps the shift in the next statement below 64, where it would be undefined. A
  // 64-bit field needs no widening anyway.
  const bool negativeField =
      bitField && m_Type.IsSigned && m_BitSize < 64 && ((v >> (m_BitSize - 1)) & 1) != 0;
  // Fills the bits above the field with ones. A signed 3-bit field holding 5 (binary 101) becomes
  // 5 | ~7, which is -3.
  if (negativeField) shown = v | ~((1ull << m_BitSize) - 1);
  if (!decorate) {
    if (format == FORMAT_CHAR) {
      out = !text.isEmpty() ? Util_QuoteString(text)
                            : CharacterForm(shown, m_AddressClass, valueType, fullWidth);
    } else {
      int digits = 0;
      // The default format is treated as hex for pointers and for value type 0. A 5-bit field in
      // hex then gets (5 + 3) / 4 = 2 digits.
      const bool hex = format == FORMAT_HEX ||
                       (format == FORMAT_DEFAULT && (valueType == C_BASE_TYPE_POINTER || valueType == 0));
      // The digits of the field's width; a negative field needs all digits of its type.
      if (bitField && hex && !negativeField) digits = static_cast<int>((m_BitSize + 3) / 4);
      out = Util_ValueToText(&shown, m_AddressClass, valueType, format, digits, prefix, fullWidth);
    }
    // The lookup uses v as read, not the widened value, so unsigned and non-negative enumerators
    // match at the first try.
    auto e = m_EnumNames.constFind(static_cast<I64>(v));
    if (e == m_EnumNames.constEnd() && m_Size > 0 && m_Size < 8 && m_Type.IsSigned) {
      // Enumerators are keyed by their signed value; a negative value read from fewer bytes is widened.
      const U64 sign = 1ull << (8 * m_Size - 1);
      // For a one-byte value 0xFE, sign is 0x80 and the mask ~0xFF sets all higher bits, giving
      // the key -2. Eight-byte values are excluded because they already fill the key and the shift
      // would overflow.
      if (v & sign) e = m_EnumNames.constFind(static_cast<I64>(v | ~((sign << 1) - 1)));
    }
    if (e != m_EnumNames.constEnd()) return e.value() + QStringLiteral(" (") + out + QLatin1Char(')');
  }

  // The character format is excluded because out already is the text or character in that case.
  if (IsTextDisplayEnabled() && withText && format != FORMAT_CHAR) {
    if (!text.isEmpty())
      out += QLatin1Char(' ') + Util_QuoteString(text);
    else if (!bitField)
      out += QStringLiteral(" (") + CharacterForm(v, m_AddressClass, valueType, fullWidth) + QLatin1Char(')');
  }
  return out;
}

// Plain text for the edit field, without the quotes, symbol names and suffixes of FormatValue, so
// that TextToValueBytes can read it back.
QString CSymbol::GetEditText(int format) const {
  if (!HasDisplayableValue()) return QString();
  const QString text = QString::fromUtf8(m_StringPreview.isEmpty() ? m_ConstBytes : m_StringPreview);
  if (m_TypeKind == CSYMBOL_KIND_ARRAY) return !text.isEmpty() && IsTextDisplayEnabled() ? text : QString();
  bool ok = false;
  U64 v = GetUIntValue(&ok, true);
  if (!ok) return QString();
  const int valueType = GetValueType();
  if (m_Handle != 0 && ELFW_GetPointedFunction(m_Handle) != 0) {
    // A value below the alignment would align to 0, so it counts as no function and the field
    // starts empty. All ones is still looked up.
    if (v != ~0ull && v < CodeAlignment()) return QString();
    const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(v, false);
    return function ? RawName(function) : QString();
  }
  if (m_TypeKind == CSYMBOL_KIND_POINTER) {
    // When the target's text is shown, that text is edited instead of the address.
    if (IsTextDisplayEnabled() && !text.isEmpty()) return text;
    return Util_ValueToText(&v, m_AddressClass, valueType, format, static_cast<int>(AddressDigits()), false,
                            false);
  }
  if (format == FORMAT_CHAR)
    return !text.isEmpty() ? text
                           : Util_ValueToText(&v, m_AddressClass, valueType, FORMAT_CHAR, 3, false, false);
  return Util_ValueToText(&v, m_AddressClass, valueType, format, 0, true, false);
}

// The checks run from the general to the special: constants and missing locations come first,
// because the code below them reads pieces[0]. Only that first piece is described.
QString CSymbol::GetLocationText(bool grouping, bool prefix) const {
  const bool group = grouping && App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 0) != 0;
  // An address of all ones means none and gives an empty string, for which the tooltip adds no
  // row.
  auto hex = [&](U64 a) {
    return a == ~0ull ? QString()
                      : Util_FormatHex(a, static_cast<int>(AddressDigits()), prefix, group, false);
  };
  const ELF_SYM_LOC loc = EvaluateLocation();
  if (!m_ConstBytes.isEmpty() && loc.count == 0) return QStringLiteral("const");
  // Without a location, a node below a pointer is reported as null, and any other node as out of
  // scope.
  if (loc.count == 0) return IsBehindPointer() ? QStringLiteral("<null>") : QStringLiteral("<outofscope>");
  if (m_Handle != 0 && ELFW_IsFunction(m_Handle)) return hex(GetAddress());
  if (IsOptimizedOut(loc)) return QStringLiteral("<optimized out>");
  const ELF_SYM_LOC_PIECE& p = loc.pieces[0];
  const QString reg = QString::fromUtf8(ELFW_GetRegisterText(p.reg));
  // The negation is done in unsigned arithmetic, so even the smallest I64 has a valid magnitude.
  // The text is hex without a prefix: -16 gives "10" with a minus sign.
  const QString magnitude =
      QString::number(p.offset < 0 ? 0 - static_cast<U64>(p.offset) : static_cast<U64>(p.offset), 16);
  const QChar sign = p.offset < 0 ? u'-' : u'+';
  switch (p.kind) {
    case ELF_LOC_CONST:
    case ELF_LOC_SP_OFFSET:
    case ELF_LOC_BP_OFFSET:
    case ELF_LOC_CFA_OFFSET:
      return QStringLiteral("const");
    case ELF_LOC_ADDR:
    case ELF_LOC_ADDR_OFFSET:
      return hex(p.address);
    case ELF_LOC_REG:
      return reg;
    case ELF_LOC_REG_OFFSET:
      return reg + sign + magnitude;
    case ELF_LOC_MEM_REG_OFFSET: {
      // The memory at the nested register plus the nested offset, then what a member adds to that address.
      const I64 nested = p.nestedOffset;
      QString text =
          QLatin1Char('[') + QString::fromUtf8(ELFW_GetRegisterText(static_cast<U32>(p.nestedReg)));
      if (nested != 0)
        text += (nested < 0 ? u'-' : u'+') +
                QString::number(nested < 0 ? 0 - static_cast<U64>(nested) : static_cast<U64>(nested), 16);
      text += QLatin1Char(']');
      // A nested offset of -16 and an outer offset of 4 give the register text as "[reg-10]+4".
      return p.offset == 0 ? text : text + sign + magnitude;
    }
    default:
      return QStringLiteral("<outofscope>");
  }
}

// Reads the values it shows, so each node is updated before it is formatted. Arrays and structs
// become one line; any other kind goes straight to FormatValue, which gives an empty string for
// classes and unions.
QString CSymbol::GetAggregateText(CSymbol& node, int format, int maxItems) {
  QString out;
  if (node.m_TypeKind == CSYMBOL_KIND_ARRAY) {
    // Elements wider than 8 bytes cannot be formatted as single values, so the whole array is left
    // out.
    if (node.GetChild(0, true).GetSize() > 8) return QString();
    const U32 count = node.m_MemberCount + node.m_BaseCount;
    for (U32 i = 0; i < count; ++i) {
      CSymbol& child = node.GetChild(i, true);
      child.UpdateValue(child.ReadValue());
      const QString item = child.FormatValue(format, false, false, false, false);
      if (item.isEmpty()) continue;
      if (!out.isEmpty()) out += QStringLiteral(", ");
      // The limit applies to the index, not to the items written, so skipped elements count too.
      // With maxItems 4, five displayable elements end as "[1, 2, 3, 4, ...]".
      if (static_cast<I64>(i) < maxItems && ToolTipHasRoom(out + item)) {
        out += item;
      } else {
        out += QStringLiteral("...");
        break;
      }
    }
    return out.isEmpty() ? out : QLatin1Char('[') + out + QLatin1Char(']');
  }
  if (node.m_TypeKind == CSYMBOL_KIND_STRUCT) {
    node.UpdateValue(node.ReadValue());
    U32 count = node.m_MemberCount + node.m_BaseCount;
    // Cutting the count here adds no "..." at the end. A negative maxItems means no limit for a
    // struct.
    if (maxItems >= 0 && count > static_cast<U32>(maxItems)) count = static_cast<U32>(maxItems);
    for (U32 i = 0; i < count; ++i) {
      CSymbol& child = node.GetChild(i, true);
      // Nested structs are not opened, which keeps the recursion shallow, and a member array shows
      // at most 4 elements.
      const QString item = child.m_TypeKind == CSYMBOL_KIND_STRUCT ? QStringLiteral("{struct}")
                                                                   : GetAggregateText(child, format, 4);
      if (!out.isEmpty()) out += QStringLiteral(", ");
      // The room is tested before the member is added, so the last member may run past the limit.
      if (!ToolTipHasRoom(out)) {
        out += QStringLiteral("...");
        break;
      }
      out += child.GetName() + QStringLiteral(" = ") + (item.isEmpty() ? QStringLiteral("?") : item);
    }
    return out.isEmpty() ? out : QLatin1Char('{') + out + QLatin1Char('}');
  }
  node.UpdateValue(node.ReadValue());
  return node.FormatValue(format, false, false, false, false);
}

// The value rows come first because building them also updates this node, and the character row
// below formats the value they have read.
QList<QPair<QString, QString>> CSymbol::GetToolTipRows(bool showScope, QString* title) {
  if (title) {
    const QString expression = GetCachedExpression();
    *title = expression.size() <= kMaxTitleLength ? expression : GetName();
  }
  QList<QPair<QString, QString>> rows;
  auto add = [&rows](const char* label, const QString& value) {
    if (!value.isEmpty()) rows.append({QString::fromLatin1(label), value});
  };
  if (m_TypeKind == CSYMBOL_KIND_ARRAY || m_TypeKind == CSYMBOL_KIND_ENUM ||
      m_TypeKind == CSYMBOL_KIND_STRUCT) {
    // The largest int leaves the cut-off to ToolTipHasRoom.
    add("Value", GetAggregateText(*this, FORMAT_DEFAULT, 2147483647));
  } else {
    add("Dec", GetAggregateText(*this, FORMAT_DEC, 2147483647));
    add("Hex", GetAggregateText(*this, FORMAT_HEX, 2147483647));
  }
  if (IsTextDisplayEnabled()) {
    if (m_TypeKind == CSYMBOL_KIND_BASE_TYPE)
      add("Character", Util_KeepPrintable(FormatValue(FORMAT_CHAR, true, true, true, true)));
    if (m_TypeKind == CSYMBOL_KIND_POINTER || m_TypeKind == CSYMBOL_KIND_ARRAY) {
      QByteArray preview = m_StringPreview;
      // Updating the elements of an array does not fill the array's own preview, so the string may
      // have to be read here. The scratch node turns the bytes into a preview without changing
      // this node.
      if (preview.isEmpty()) {
        CSymbol scratch;
        scratch.SetStringPreview(ReadStringBytes());
        preview = scratch.m_StringPreview;
      }
      add("Text", Util_QuoteString(QString::fromUtf8(preview)));
    }
  }
  add("Location", GetLocationText(true, false));
  if (m_BitSize != 0)
    add("Size", QString::number(m_BitSize) + QStringLiteral(" Bit"));
  else
    add("Size", Util_FormatUInt64Grouped(m_Size, true, false) + QStringLiteral(" Bytes"));
  add("Type", GetTypeText());
  if (showScope && m_Handle != 0) {
    QMutexLocker lock(&ELFW_Lock);
    add("Scope", ELFW_GetScopeName(m_Handle));
  }
  return rows;
}

// The tooltip is shown by the hook, which gets labels and values as parallel lists. The returned
// string is always empty.
QVariant CSymbol::GetToolTipText(bool showScope) {
  QString title;
  const QList<QPair<QString, QString>> rows = GetToolTipRows(showScope, &title);
  const EXPR_SERVICE_HOOKS& hooks = Expr_GetServiceHooks();
  if (hooks.ShowToolTip) {
    QStringList labels, values;
    for (const auto& r : rows) {
      labels << r.first;
      values << r.second;
    }
    hooks.ShowToolTip(title, labels, values);
  }
  return QVariant(QString());
}

// Tries the readings in a fixed order: bit field, function pointer, enumerator name, number, then
// text. An empty result means there is nothing to write; isText tells the caller that the bytes
// are characters and not a value.
QByteArray CSymbol::TextToValueBytes(const QString& text, int format, bool* isText) const {
  if (isText) *isText = false;
  bool ok = false;
  // Passing false asks for the whole storage word, because the neighbouring bits must be written
  // back unchanged.
  const U64 raw = m_BitSize != 0 ? GetUIntValue(&ok, false) : 0;
  if (m_BitSize != 0 && ok) {
    bool parsed = false;
    const I64 n = Util_TextToInt(text, 0, &parsed);
    if (!parsed) {
      // Text that is no number changes nothing, as for any other value.
      LogMessage(169, true, text.toUtf8(), GetName().toUtf8());
      return QByteArray();
    }
    // A 64-bit field gives width 0 and takes the all-ones mask, since shifting by 64 is undefined.
    const U64 width = m_BitSize % 64;
    const U64 mask = width == 0 ? ~0ull : (1ull << width) - 1;
    const U64 shift = m_BitOffset % 64;
    // With raw 0xFF, offset 2, size 3 and input 1, the mask 7 moves to 0x1C, clearing gives 0xE3
    // and the result is 0xE7. Input bits above the field are dropped, so 9 is stored as 1.
    const U64 word = (raw & ~(mask << shift)) | ((static_cast<U64>(n) & mask) << shift);
    return QByteArray(reinterpret_cast<const char*>(&word), 8);
  }
  if (m_Handle != 0 && ELFW_GetPointedFunction(m_Handle) != 0) return TextToFunctionPointer(text);
  // An enumerator's name stands for its value.
  const QString trimmed = text.trimmed();
  for (auto e = m_EnumNames.constBegin(); e != m_EnumNames.constEnd(); ++e) {
    // The size check keeps the copy within the 8 bytes of the key. The first m_Size bytes are its
    // low bytes on a little-endian host: -2 in one byte is FE.
    if (e.value() != trimmed || m_Size < 1 || m_Size > 8) continue;
    const I64 v = e.key();
    return QByteArray(reinterpret_cast<const char*>(&v), static_cast<qsizetype>(m_Size));
  }
  const QByteArray bytes = Util_TextToValue(text, m_AddressClass, GetValueType(), format);
  if (!bytes.isEmpty()) return bytes;
  // Only input that failed to parse as a number gets here, so digits typed for a string are still
  // taken as a number.
  if (IsTextDisplayEnabled()) {
    if (isText) *isText = true;
    return text.toLatin1();
  }
  LogMessage(169, true, text.toUtf8(), GetName().toUtf8());
  return QByteArray();
}

// Accepts an address or a function name and looks for a function whose signature fits the pointer.
// A mismatch only logs a warning and the address is used all the same.
QByteArray CSymbol::TextToFunctionPointer(const QString& text) const {
  QByteArray bytes = Util_TextToValue(text, m_AddressClass, GetValueType(), FORMAT_HEX);
  QList<ELF_SYM_HANDLE> candidates;
  if (!bytes.isEmpty()) {
    U64 a = 0;
    // Fewer than 8 bytes leave the upper part of a at zero.
    std::memcpy(&a, bytes.constData(), static_cast<size_t>(bytes.size() < 8 ? bytes.size() : 8));
    const ELF_SYM_HANDLE f = ELFW_GetFunctionAt(a, true);
    if (f) candidates << f;
    // A number no function contains is written as it stands.
    if (candidates.isEmpty()) return bytes;
  } else {
    candidates = ELFW_FindSymbolsByName(text.trimmed(), true, false, false, false, true);
    if (candidates.isEmpty()) {
      LogMessage(170, false, GetName().toUtf8(), text.toUtf8());
      return QByteArray();
    }
  }
  // Signatures are compared as text. A function without a return type entry gives an empty name on
  // both sides, so two such functions match.
  QString wantedParams, wantedReturn;
  const ELF_SYM_HANDLE pointed = ELFW_GetPointedFunction(m_Handle);
  if (pointed) {
    QMutexLocker lock(&ELFW_Lock);
    wantedParams = ELFW_GetFunctionParamText(pointed);
    const ELF_SYM_HANDLE ret = ELF_GetTypeDie(pointed);
    wantedReturn = ret ? ELFW_GetSymbolName(ret) : QString();
  }
  ELF_SYM_HANDLE first = 0;
  for (ELF_SYM_HANDLE c : candidates) {
    if (!ELFW_IsFunction(c) || ELF_IsElfSymbolHandle(c)) continue;
    // Remembers the first real function as the fallback for when no signature matches.
    if (!first) first = c;
    QString params, ret;
    {
      QMutexLocker lock(&ELFW_Lock);
      params = ELFW_GetFunctionParamText(c);
      const ELF_SYM_HANDLE r = ELF_GetTypeDie(c);
      ret = r ? ELFW_GetSymbolName(r) : QString();
    }
    if (params == wantedParams && ret == wantedReturn) {
      const U64 address = ELFW_GetSymbolAddr(c, false);
      return bytes + QByteArray(reinterpret_cast<const char*>(&address), 8);
    }
  }
  // If no candidate passed the filter, the first of them is taken as it is. The list cannot be
  // empty here, because both branches above return in that case.
  if (!first) first = candidates.first();
  const U64 address = ELFW_GetSymbolAddr(first, false);
  LogMessage(171, false, GetName().toUtf8(), QByteArray());
  return bytes + QByteArray(reinterpret_cast<const char*>(&address), 8);
}
