/*
 * Turns data breakpoint records into text and back, for the user file, the command arguments and
 * the windows. Location text goes through one resolver, SetLocationFromText, which the user-file
 * reader and the argument reader both use. The writers mirror the readers: ToUserFileLine leaves
 * out what equals a default record, and ToArgList includes an address mask only when the record
 * has no symbol name. An address of all ones stands for "nothing found" throughout. The
 * hexadecimal helpers take their digit count from the core's address size at the time of the call.
 */
#include "ui/windows/breakpoints/watchpoint.h"

#include <QPair>

#include <bit>
#include <cstring>

#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "script/script_const.h"
#include "target/breakpoint.h"

namespace {

// Indexed by WP_USERFILE_KEYS: the reader and the writer pass the array index on as the key, so
// the order here must follow the enum.
const char* const kKeys[WP_KEY_COUNT] = {"DataBreakpoint", "AddrMask",  "AccessType", "AccessSize",
                                         "MatchValue",     "ValueMask", "State"};

// Name is the constant as the commands write it, Text the wording of the windows and the user
// file.
struct NAMED_VALUE {
  I32 Value;
  const char* Name;
  const char* Text;
};
// The dialog looks these texts up in combo boxes filled from the script constants' display texts,
// so the two wordings have to agree or the record's choice is not selected.
const NAMED_VALUE kAccessTypes[] = {{AT_READ_ONLY, "AT_READ_ONLY", "Read"},
                                    {AT_WRITE_ONLY, "AT_WRITE_ONLY", "Write"},
                                    {AT_READ_WRITE, "AT_READ_WRITE", "Read/Write"},
                                    {AT_NO_ACCESS, "AT_NO_ACCESS", "No Access"}};
const NAMED_VALUE kAccessWidths[] = {{AW_ANY, "AW_ANY", "Automatic"},
                                     {AW_BYTE, "AW_BYTE", "1 Byte"},
                                     {AW_HALF_WORD, "AW_HALF_WORD", "2 Bytes"},
                                     {AW_WORD, "AW_WORD", "4 Bytes"}};

template <size_t N>
QString Lookup(const NAMED_VALUE (&table)[N], I32 value, bool name) {
  for (const NAMED_VALUE& e : table)
    if (e.Value == value) return QString::fromLatin1(name ? e.Name : e.Text);
  // A value outside the table gives an empty string, which callers test for or leave out of their
  // output.
  return QString();
}

// Hexadecimal digits of a value: 1 for 0.
int DigitCount(U64 v) {
  // Each further non-zero nibble adds one: 0x1234 is shifted to 0x123, 0x12 and 0x1 before it
  // reaches 0, which makes 4.
  int n = 1;
  while (v >>= 4) ++n;
  return n;
}
// 4 digits give 0xFFFF. 16 digits are handled apart because shifting a 64-bit value by 64 is
// undefined.
U64 LowDigitsMask(int digits) { return digits >= 16 ? ~0ull : (1ull << (4 * digits)) - 1; }
QString MinimalHex(U64 v) { return Util_FormatHex(v, 0, true, false, false); }

// Addresses and masks the commands take are as wide as the core's addresses.
U64 AddressWidthMask() { return Breakpoints_AddressDigits() >= 16 ? ~0ull : 0xFFFFFFFFull; }

// "Addr & 0xFFFC = 0x1234": the care mask shown with as many digits as the value has.
QString MaskedEquation(const char* what, U64 value, U64 ignoreMask) {
  // The ignore mask is inverted into a care mask and cut to the value's digits; otherwise the
  // inversion would show leading F digits. Value 0x1237 with ignore mask 0x3 has 4 digits and
  // gives "& 0xFFFC = 0x1234".
  const int n = DigitCount(value);
  return QStringLiteral(", ") + QLatin1String(what) + QStringLiteral(" & ") +
         Util_FormatHex(~ignoreMask & LowDigitsMask(n), n, true, false, false) + QStringLiteral(" = ") +
         MinimalHex(value & ~ignoreMask);
}

// A script constant's value, accepted when its low 8 bits lie in [0, max].
bool ReadConst(const QString& text, U32 max, I32* out) {
  // A lookup result of -1 becomes 255 here and so fails against a small maximum such as the 6 used
  // for the state.
  const U32 low = static_cast<U32>(ScriptConst_GetValue(text)) & 0xFF;
  if (low > max) return false;
  *out = static_cast<I32>(low);
  return true;
}

// Argument reading of the commands: constants (no range check, negative fails) and base-16 numbers.
bool ArgConst(const QString& text, I32* out) {
  // The output is written only on success, so a caller's default survives a bad argument.
  const I64 v = ScriptConst_GetValue(text);
  if (v < 0) return false;
  *out = static_cast<I32>(v);
  return true;
}
bool ArgHex(const QString& text, U64* out) {
  bool ok = false;
  const I64 v = Util_TextToInt(text, 16, &ok);
  if (ok) *out = static_cast<U64>(v);
  return ok;
}

// The value symbol of an expression in the zero context, with its address (all ones when none).
U64 EvaluateSymbolAddress(const QString& text, bool* isFunction) {
  // All ones is returned for a parse error, a failed evaluation and a symbol without address
  // alike. The function flag is cleared first, so the early return leaves it defined.
  CExpression expr;
  if (isFunction) *isFunction = false;
  if (expr.Parse(text) != 0 || expr.Evaluate(CSrcLoc()) < 0) return ~0ull;
  const CSymbol& sym = expr.GetResultSymbol();
  if (isFunction && sym.GetHandle() != 0) *isFunction = ELFW_IsFunction(sym.GetHandle());
  return sym.GetAddress();
}

}  // namespace

// ---- shared helpers of the breakpoint records ----

int Breakpoints_AddressDigits() {
  // An address size of 0 counts as 4 bytes, giving 8 digits; a size of 8 gives 16.
  const U32 size = Core::GetStaticInfo().AddrSize;
  return 2 * static_cast<int>(size ? size : 4);
}

QString Breakpoints_DisplayHex(U64 address) {
  return Util_FormatHex(address, Breakpoints_AddressDigits(), false, Util_IsHexGroupingEnabled(), true);
}

QString Breakpoints_PathHex(U64 address) {
  return Util_FormatHex(address, Breakpoints_AddressDigits(), true, false, false);
}

bool Breakpoints_ReadHex(const QString& text, U64* value) {
  bool ok = false;
  // Parsed as unsigned 64 bits, so a mask of sixteen F digits is read whole; the output stays
  // untouched on failure.
  const U64 v = text.toULongLong(&ok, 16);
  if (ok) *value = v;
  return ok;
}

// Outer blanks also force quoting, because the reader trims unquoted values and would lose them.
QString Breakpoints_UserFileValue(const QString& text) {
  // A comma or "=" would cut the value (a template cast holds commas); a leading quote would be taken for
  // one.
  if (text.contains(u',') || text.contains(u'=') || text.startsWith(u'"') || text != text.trimmed())
    return Breakpoint_QuoteUserFileValue(text);
  return text;
}

QList<QPair<QString, QString>> Breakpoints_SplitUserFileLine(const QString& line) {
  QList<QPair<QString, QString>> pairs;
  for (const QString& part : Breakpoint_SplitUserFileLine(line)) {
    // The first "=" separates key and value, so one inside a quoted value stays part of it.
    // Unquoted, "State=On=x" yields the value "On". A part without "=" becomes a key with an empty
    // value.
    const qsizetype eq = part.indexOf(u'=');
    if (eq < 0) {
      pairs.append({part.trimmed(), QString()});
      continue;
    }
    const QString rest = part.mid(eq + 1).trimmed();
    QString value;
    if (rest.startsWith(u'"'))
      value = Breakpoint_UnquoteUserFileValue(rest);
    else
      value = rest.section(u'=', 0, 0).trimmed();
    pairs.append({part.left(eq).trimmed(), value});
  }
  return pairs;
}

QString Watchpoint_AccessTypeText(I32 type) { return Lookup(kAccessTypes, type, false); }
QString Watchpoint_AccessWidthText(I32 width) { return Lookup(kAccessWidths, width, false); }
QString Watchpoint_AccessTypeName(I32 type) { return Lookup(kAccessTypes, type, true); }
QString Watchpoint_AccessWidthName(I32 width) { return Lookup(kAccessWidths, width, true); }

void Watchpoint_RegisterMetaTypes() {
  // The initialiser of a local static runs once, so repeated calls cost nothing.
  static const bool done = [] {
    qRegisterMetaType<CWatchpoint>("CWatchpoint");
    qRegisterMetaType<QWatchpoints>("QWatchpoints");
    return true;
  }();
  (void)done;
}

// ---- the record ----

void CWatchpoint::SetSymbolName(const QString& text) {
  // Clearing the whole array first guarantees the terminating zero, since at most WP_SYMBOL_SIZE -
  // 1 bytes are copied, and leaves no remains of a longer earlier name.
  memset(SymbolName, 0, sizeof SymbolName);
  QByteArray bytes = text.toUtf8();
  if (bytes.size() > static_cast<qsizetype>(WP_SYMBOL_SIZE - 1)) {
    // bytes[n] is the first byte to be dropped. If it continues a character, that character
    // straddles the cut and is removed entirely.
    qsizetype n = WP_SYMBOL_SIZE - 1;
    // Back to the first byte of the character that would be cut (continuation bytes are 10xxxxxx).
    while (n > 0 && (static_cast<U8>(bytes[n]) & 0xC0) == 0x80) --n;
    bytes.truncate(n);
  }
  memcpy(SymbolName, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString CWatchpoint::GetSymbolName() const {
  // The length is bounded by the array, so a full array without a terminator is not read past its
  // end.
  return QString::fromUtf8(SymbolName, static_cast<qsizetype>(strnlen(SymbolName, sizeof SymbolName)));
}

// Either sign is enough. Records from FromArgList carry the unknown state and therefore count as
// empty until a state is set; judge those by the answered number.
bool CWatchpoint::IsEmpty() const { return State == BP_STATE_UNKNOWN || Addr == ~0ull; }

// State, status and symbol name do not count: switching a data breakpoint on or off keeps its
// identity.
bool CWatchpoint::SameIdentity(const CWatchpoint& o) const {
  return Addr == o.Addr && AddrMask == o.AddrMask && MatchValue == o.MatchValue && ValueMask == o.ValueMask &&
         AccessType == o.AccessType && AccessSize == o.AccessSize;
}

// The two records share one layout (asserted beside the class).
WP CWatchpoint::ToWP() const { return std::bit_cast<WP>(*this); }

// bit_cast compiles only while both types are trivially copyable and equal in size, so a QString
// member, for instance, cannot be added to the record.
CWatchpoint CWatchpoint::FromWP(const WP& entry) { return std::bit_cast<CWatchpoint>(entry); }

// The order decides ambiguous text: "face" consists of hexadecimal digits and is taken as address
// 0xFACE even if a symbol has that name. Only the symbol case writes SymbolName; the others leave
// the earlier name in place.
int CWatchpoint::SetLocationFromText(const QString& text) {
  U64 number = 0;
  if (Breakpoints_ReadHex(text, &number)) {
    Addr = number;
    return WP_LOC_ADDRESS;
  }
  const U64 address = EvaluateSymbolAddress(text, nullptr);
  if (address != ~0ull) {
    Addr = address;
    SetSymbolName(text);
    return WP_LOC_SYMBOL;
  }
  // A failed lookup leaves all ones in Addr, which makes the record count as empty.
  Addr = ELFW_GetSrcLocAddr(CSrcLoc::FromText(text, true));
  return Addr == ~0ull ? WP_LOC_UNRESOLVED : WP_LOC_SOURCE_LINE;
}

CWatchpoint CWatchpoint::FromSymbolExpr(const QString& expression, BP_STATES state, I32 accessType,
                                        I32 accessSize, U64 matchValue, U64 valueMask) {
  bool isFunction = false;
  const U64 address = EvaluateSymbolAddress(expression, &isFunction);
  // Functions are refused because a data breakpoint watches a variable; callers get the default
  // record, with Valid 0.
  if (isFunction || address == ~0ull) return CWatchpoint();
  CWatchpoint wp;
  wp.Addr = address;
  wp.AddrMask = 0;
  // The match value is kept to 32 bits, while the mask keeps all 64, so that all ones can still
  // mean "not compared".
  wp.MatchValue = matchValue & 0xFFFFFFFFull;
  wp.ValueMask = valueMask;
  wp.State = state;
  wp.AccessType = accessType;
  wp.AccessSize = accessSize;
  wp.Status = 0;
  wp.Valid = 1;
  wp.SetSymbolName(expression);
  return wp;
}

// Arguments left off keep the defaults set below: no address mask, write access, automatic width,
// value not compared.
int CWatchpoint::FromArgList(const QStringList& args, CWatchpoint* record) {
  CWatchpoint wp;
  const int kind = args.isEmpty() ? WP_LOC_UNRESOLVED : wp.SetLocationFromText(args[0]);
  if (kind == WP_LOC_UNRESOLVED) {
    *record = wp;
    return -1;
  }
  U64 addrMask = 0, matchValue = 0, valueMask = ~0ull;
  I32 accessType = AT_WRITE_ONLY, accessSize = AW_ANY;
  // pos is the 0-based index of the argument being read, hence -(pos + 1) for a bad one.
  int pos = 1;
  const auto has = [&](int i) { return i < args.size(); };
  if (kind == WP_LOC_ADDRESS && has(pos) && !ArgHex(args[pos], &addrMask)) {
    *record = wp;
    return -(pos + 1);
  }
  // Only the address form has a mask argument; for a symbol or source line the access type already
  // stands at index 1.
  if (kind == WP_LOC_ADDRESS) ++pos;
  // Each comma step advances pos only after the argument before it was accepted, so on failure pos
  // still points at the culprit. In the address form a bad access width sits at index 3 and is
  // answered as -4.
  const bool ok = (!has(pos) || ArgConst(args[pos], &accessType)) &&
                  (++pos, !has(pos) || ArgConst(args[pos], &accessSize)) &&
                  (++pos, !has(pos) || ArgHex(args[pos], &matchValue)) &&
                  (++pos, !has(pos) || ArgHex(args[pos], &valueMask));
  if (!ok) {
    *record = wp;
    return -(pos + 1);
  }
  // The builder evaluates the expression again to refuse functions. For those the record is the
  // default one, although the symbol kind is still answered.
  if (kind == WP_LOC_SYMBOL) {
    *record = FromSymbolExpr(args[0], BP_STATE_UNKNOWN, accessType, accessSize, matchValue, valueMask);
    return kind;
  }
  // Addresses and masks are as wide as the core's: 32 bits, or all 64 on an 8-byte core.
  wp.Addr &= AddressWidthMask();
  wp.AddrMask = addrMask & AddressWidthMask();
  wp.MatchValue = matchValue & 0xFFFFFFFFull;
  wp.ValueMask = valueMask;
  wp.State = BP_STATE_UNKNOWN;
  wp.AccessType = accessType;
  wp.AccessSize = accessSize;
  wp.Status = 0;
  wp.Valid = 1;
  memset(wp.SymbolName, 0, sizeof wp.SymbolName);
  *record = wp;
  return kind;
}

// Access type and width are written as constant names, which ArgConst reads back. A breakpoint set
// by source line comes out as its address, since the record keeps no source text.
QStringList CWatchpoint::ToArgList() const {
  QStringList args;
  const QString symbol = GetSymbolName();
  if (!symbol.isEmpty())
    args << symbol;
  else
    args << MinimalHex(Addr) << MinimalHex(AddrMask);
  args << Watchpoint_AccessTypeName(AccessType) << Watchpoint_AccessWidthName(AccessSize)
       << MinimalHex(MatchValue) << MinimalHex(ValueMask);
  return args;
}

bool CWatchpoint::MatchesArgList(const QStringList& args) const {
  CWatchpoint other;
  const int kind = FromArgList(args, &other);
  if (kind < 0) return false;
  // Symbols are compared by their text, so two expressions for the same address do not match each
  // other.
  if (kind == WP_LOC_SYMBOL ? other.GetSymbolName() != GetSymbolName() : other.Addr != Addr) return false;
  // Only arguments actually given are compared. "address, mask, type" has size 3 and pos becomes
  // 2: the type is checked, while width, value and value mask are passed over.
  int pos = 1;
  if (kind == WP_LOC_ADDRESS) {
    if (args.size() > pos && other.AddrMask != AddrMask) return false;
    ++pos;
  }
  if (args.size() > pos && other.AccessType != AccessType) return false;
  if (args.size() > pos + 1 && other.AccessSize != AccessSize) return false;
  if (args.size() > pos + 2 && other.MatchValue != MatchValue) return false;
  if (args.size() > pos + 3 && other.ValueMask != ValueMask) return false;
  return true;
}

QString CWatchpoint::GetUserFileFieldText(int key) const {
  switch (key) {
    case WP_KEY_DATA_BREAKPOINT: {
      const QString symbol = GetSymbolName();
      return symbol.isEmpty() ? Breakpoints_PathHex(Addr) : Breakpoints_UserFileValue(symbol);
    }
    case WP_KEY_ADDR_MASK:
      // Padded to the address width without "0x"; the reader accepts hexadecimal with or without
      // the prefix.
      return Util_FormatHex(AddrMask, Breakpoints_AddressDigits(), false, false, false);
    case WP_KEY_ACCESS_TYPE:
      return Watchpoint_AccessTypeText(AccessType);
    case WP_KEY_ACCESS_SIZE:
      return Watchpoint_AccessWidthText(AccessSize);
    case WP_KEY_MATCH_VALUE:
      return MinimalHex(MatchValue);
    case WP_KEY_VALUE_MASK:
      return MinimalHex(ValueMask);
    case WP_KEY_STATE:
      return Breakpoint_StateDisplayText(State);
    default:
      return QString();
  }
}

// Unreadable numbers leave the field as it was. Unreadable constants are replaced by a fallback
// and logged: read/write access, any width, state off.
void CWatchpoint::SetUserFileField(int key, const QString& value) {
  U64 number = 0;
  switch (key) {
    case WP_KEY_DATA_BREAKPOINT:
      SetLocationFromText(value);
      break;
    case WP_KEY_ADDR_MASK:
      if (Breakpoints_ReadHex(value, &number)) AddrMask = number;
      break;
    case WP_KEY_ACCESS_TYPE:
      if (!ReadConst(value, AT_NO_ACCESS, &AccessType)) {
        AccessType = AT_READ_WRITE;
        Log_Warning(QStringLiteral("configuration error. not a valid access type ") + value);
      }
      break;
    case WP_KEY_ACCESS_SIZE:
      if (!ReadConst(value, AW_WORD, &AccessSize)) {
        AccessSize = AW_ANY;
        Log_Warning(QStringLiteral("configuration error. not a valid access size ") + value);
      }
      break;
    case WP_KEY_MATCH_VALUE:
      if (Breakpoints_ReadHex(value, &number)) MatchValue = number;
      break;
    case WP_KEY_VALUE_MASK:
      if (Breakpoints_ReadHex(value, &number)) ValueMask = number;
      break;
    case WP_KEY_STATE:
      if (!ReadConst(value, 6, &State)) {
        State = BP_STATE_OFF;
        Log_Warning(QStringLiteral("configuration error. not a valid breakpoint state ") + value);
      }
      break;
    default:
      break;
  }
}

// Starts from a default record, which supplies every field the line does not name. Unknown keys
// are skipped, and of a repeated key the later value wins.
CWatchpoint CWatchpoint::FromUserFileLine(const QString& line) {
  CWatchpoint wp;
  for (const auto& [key, value] : Breakpoints_SplitUserFileLine(line)) {
    for (int i = 0; i < WP_KEY_COUNT; ++i)
      if (key == QLatin1String(kKeys[i])) wp.SetUserFileField(i, value);
  }
  return wp;
}

QString CWatchpoint::ToUserFileLine() const {
  // Fields whose text equals the default's are left out, so changing a default in the class
  // changes what existing lines mean.
  static const CWatchpoint empty;
  QStringList pairs;
  for (int i = 0; i < WP_KEY_COUNT; ++i) {
    const QString text = GetUserFileFieldText(i);
    if (!text.isEmpty() && text != empty.GetUserFileFieldText(i))
      pairs << QLatin1String(kKeys[i]) + QLatin1Char('=') + text;
  }
  return pairs.join(QStringLiteral(", "));
}

QString CWatchpoint::FormatLocation(const QString& symbol, U64 address, U64 addressMask, bool display) {
  if (!symbol.isEmpty()) return symbol;
  if (!display) return Breakpoints_PathHex(address);
  // The formatter takes a care mask, hence the inversion. Its empty answer falls back to the plain
  // address.
  if (addressMask != 0) {
    const QString masked = Util_FormatMaskedHex(address, ~addressMask, false, true);
    return masked.isEmpty() ? Breakpoints_DisplayHex(address) : masked;
  }
  if (!Util_IsHexGroupingEnabled()) return MinimalHex(address);
  return Breakpoints_DisplayHex(address);
}

QString CWatchpoint::GetLocationText() const {
  return FormatLocation(GetSymbolName(), Addr, AddrMask, false);
}

QString CWatchpoint::GetDescription() const {
  QString text =
      Watchpoint_AccessTypeText(AccessType) + QStringLiteral(", ") + Watchpoint_AccessWidthText(AccessSize);
  // The address condition is spelled out only when the masked form is empty. With Addr 0x20000000
  // and mask 0x3 the equation then reads "Addr & 0xFFFFFFFC = 0x20000000".
  if (AddrMask != 0 && Util_FormatMaskedHex(Addr, ~AddrMask, true, false).isEmpty())
    text += MaskedEquation("Addr", Addr, AddrMask);
  // All ones means the value is not compared, so nothing is said about it.
  if (ValueMask != ~0ull) {
    const QString masked = Util_FormatMaskedHex(MatchValue, ~ValueMask, true, false);
    text += masked.isEmpty() ? MaskedEquation("Value", MatchValue, ValueMask)
                             : QStringLiteral(", Value = ") + masked;
  }
  return text;
}
