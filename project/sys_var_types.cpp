/*
 * Turns system variables into text and typed text back into values, with one formatter and parser
 * pair per value type in the SYS_VAR_TYPE tables. Formatting loads a slot's raw bits, reads limits
 * or names out of ValueList where the type uses them, and fills the caller's buffer. Parsing goes
 * the other way and stores last, after the text has been read and checked. Numeric slots go
 * through the atomic SysVar_LoadRaw and SysVar_StoreRaw; string buffers are copied as plain bytes.
 */
#include "project/sys_var_types.h"

#include <QString>
#include <atomic>
#include <cstring>
#include <limits>

#include "foundation/format.h"
#include "foundation/text_utils.h"
#include "script/script_const.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of a base from p; the magnitude saturates instead of wrapping. False when there is none.
bool ReadDigits(const char*& p, int base, U64* magnitude, bool* overflow) {
  U64 value = 0;
  bool any = false;
  for (;; ++p) {
    const int d = base == 16 ? HexDigit(*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
    if (d < 0) break;
    any = true;
    // Tested before multiplying, since the product itself would wrap. In base 10,
    // 1844674407370955161 may still take the digit 5, giving 18446744073709551615, but not a 6.
    if (value > (std::numeric_limits<U64>::max() - d) / base) {
      *overflow = true;
      value = std::numeric_limits<U64>::max();
    } else if (!*overflow) {
      value = value * base + d;
    }
  }
  *magnitude = value;
  return any;
}

// A bound or a code of a value list: "0x" and hexadecimal, "-" and decimal, or decimal, after optional
// blanks, and nothing but blanks up to end. Hexadecimal keeps all 64 bits (0xFFFFFFFFFFFFFFFF is -1).
bool ReadListNumber(const char* p, const char* end, I64* out) {
  p = SkipBlanks(p);
  bool negative = false;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (*p == '-') {
    negative = true;
    ++p;
  }
  U64 magnitude = 0;
  bool overflow = false;
  if (!ReadDigits(p, base, &magnitude, &overflow) || overflow) return false;
  while (p < end && IsBlank(*p)) ++p;
  if (p != end) return false;
  // The sign is applied after the cast, so a decimal must fit 63 bits and -9223372036854775807 is
  // the lowest one taken. Hexadecimal skips the test to keep patterns with the top bit set.
  if (base == 10 && magnitude > U64(std::numeric_limits<I64>::max())) return false;
  *out = negative ? -I64(magnitude) : I64(magnitude);
  return true;
}

// A number typed for a 32-bit variable: "0x" and hexadecimal, "-" then optional blanks and decimal, or
// optional blanks and decimal; what follows the digits is ignored. False when a digit is missing.
bool ReadTypedNumber(const char* text, bool* negative, U64* magnitude) {
  const char* p = text;
  int base = 10;
  *negative = false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else {
    if (*p == '-') {
      *negative = true;
      ++p;
    }
    p = SkipBlanks(p);
  }
  bool overflow = false;
  // The overflow flag is dropped: the saturated magnitude is left to the range check in ParseInt.
  return ReadDigits(p, base, magnitude, &overflow);
}

int CopyOut(const char* text, char* buffer, int size) {
  if (!buffer || size <= 0) return SYS_VAR_ERR_REFUSED;
  // One byte is kept for the terminator. Longer text is cut and still reported as SYS_VAR_OK: with
  // size 4, "Auto" becomes "Aut".
  const size_t n = std::min(std::strlen(text), size_t(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return SYS_VAR_OK;
}

int Release(const SYS_VAR_INFO*) { return 0; }

// Sets the current value and, asked to, the saved one.
void Store(const SYS_VAR_INFO* info, SYS_VAR_KIND kind, bool alsoSaved, U64 value) {
  SysVar_StoreRaw(kind, SysVar_CurrentOf(info), value);
  if (alsoSaved && info->Saved) SysVar_StoreRaw(kind, info->Saved, value);
}

// ---- "signed int" and "unsigned int" ----

int FormatInt(const SYS_VAR_INFO* info, const void* value, char* buffer, int size, bool isSigned) {
  if (!info || !value || !buffer || size <= 0) return SYS_VAR_ERR_REFUSED;
  const U32 bits = U32(SysVar_LoadRaw(SYS_VAR_KIND_UNSIGNED, value));
  I64 min = 0, max = 0;
  const int range = SysVar_ReadRange(info->ValueList, &min, &max);
  if (isSigned) {
    const I32 v = I32(bits);
    // The value is written even when the range cannot be read, so callers must look at the result
    // and not just at the text.
    if (range != 0) {
      Util_SNPrintf(buffer, size, "%d (Could not check range).", v);
      return range;
    }
    if (v < min || v > max) {
      Util_SNPrintf(buffer, size, "Value %d is out of range (Min: %d, Max: %d)", v, I32(min), I32(max));
      return SYS_VAR_ERR_RANGE;
    }
    Util_SNPrintf(buffer, size, "%d", v);
    return SYS_VAR_OK;
  }
  if (range != 0) {
    Util_SNPrintf(buffer, size, "%u (Could not check range).", bits);
    return range;
  }
  // Bounds are compared as unsigned, so 0xFFFFFFFF in the list allows values up to 4294967295. A
  // negative minimum turns huge: with -1 no 32-bit value passes.
  if (U64(bits) < U64(min) || U64(bits) > U64(max)) {
    Util_SNPrintf(buffer, size, "Value %u is out of range (Min: %u, Max: %u)", bits, U32(min), U32(max));
    return SYS_VAR_ERR_RANGE;
  }
  Util_SNPrintf(buffer, size, "%u", bits);
  return SYS_VAR_OK;
}

int ParseInt(const SYS_VAR_INFO* info, bool alsoSaved, const char* text, bool isSigned) {
  if (!info || !text) return SYS_VAR_ERR_REFUSED;
  I64 min = 0, max = 0;
  if (SysVar_ReadRange(info->ValueList, &min, &max) != 0) return SYS_VAR_ERR_SYNTAX;
  // Caught before ReadTypedNumber takes the sign, because the unsigned branch below looks at the
  // magnitude alone and would take "-5" for 5.
  if (!isSigned && text[0] == '-') return SYS_VAR_ERR_UNNAMED;
  bool negative = false;
  U64 magnitude = 0;
  if (!ReadTypedNumber(text, &negative, &magnitude)) return SYS_VAR_ERR_SYNTAX;
  if (isSigned) {
    // Saturated, so that a number too long for 64 bits is out of range rather than wrapped into it.
    const U64 limit =
        negative ? U64(std::numeric_limits<I64>::max()) + 1 : U64(std::numeric_limits<I64>::max());
    const U64 m = std::min(magnitude, limit);
    // 2^63 has no positive I64, so negating it would overflow; the minimum is named outright
    // instead. "-5" gives m = 5 and v = -5.
    const I64 v = negative ? (m == limit ? std::numeric_limits<I64>::min() : -I64(m)) : I64(m);
    if (v < min || v > max) return SYS_VAR_ERR_RANGE;
    // Going through U32 drops the sign extension: -5 is stored as 0xFFFFFFFB.
    Store(info, SYS_VAR_KIND_SIGNED, alsoSaved, U64(U32(I32(v))));
    return SYS_VAR_OK;
  }
  if (magnitude < U64(min) || magnitude > U64(max)) return SYS_VAR_ERR_RANGE;
  Store(info, SYS_VAR_KIND_UNSIGNED, alsoSaved, magnitude);
  return SYS_VAR_OK;
}

int FormatSigned(const SYS_VAR_INFO* info, const void* value, char* buffer, int size) {
  return FormatInt(info, value, buffer, size, true);
}
int ParseSigned(const SYS_VAR_INFO* info, bool alsoSaved, const char* text) {
  return ParseInt(info, alsoSaved, text, true);
}
int FormatUnsigned(const SYS_VAR_INFO* info, const void* value, char* buffer, int size) {
  return FormatInt(info, value, buffer, size, false);
}
int ParseUnsigned(const SYS_VAR_INFO* info, bool alsoSaved, const char* text) {
  return ParseInt(info, alsoSaved, text, false);
}

// ---- interface speeds ----

int FormatSpeed(const SYS_VAR_INFO* info, const void* value, char* buffer, int size) {
  if (!info || !value) return SYS_VAR_ERR_REFUSED;
  const U32 hz = U32(SysVar_LoadRaw(SYS_VAR_KIND_UNSIGNED, value));
  return CopyOut(Util_SpeedToText(int(hz), true), buffer, size);
}

int ParseSpeed(const SYS_VAR_INFO* info, bool alsoSaved, const char* text) {
  if (!info || !text) return SYS_VAR_ERR_REFUSED;
  // An unreadable text is -1 here and so, as an unsigned number, out of range.
  char digits[32];
  // Turned back into digits so that ParseUnsigned does the range check and the stores; a U32 needs
  // at most ten digits.
  Util_SNPrintf(digits, sizeof digits, "%u", U32(Util_TextToSpeed(text)));
  return ParseUnsigned(info, alsoSaved, digits);
}

// ---- "unsigned long long" ----

int FormatWide(const SYS_VAR_INFO* info, const void* value, char* buffer, int size) {
  if (!info || !value || !buffer || size <= 0) return SYS_VAR_ERR_REFUSED;
  Util_SNPrintf(buffer, size, "%llu",
                static_cast<unsigned long long>(SysVar_LoadRaw(SYS_VAR_KIND_WIDE, value)));
  return SYS_VAR_OK;
}

int ParseWide(const SYS_VAR_INFO* info, bool alsoSaved, const char* text) {
  if (!info || !text) return SYS_VAR_ERR_REFUSED;
  bool ok = false;
  // Base 0 lets the prefix choose: "0x10" is 16, "010" is octal 8 and "10" is ten. ValueList is
  // not consulted, so 64 bits are the one limit.
  const U64 value = QString::fromUtf8(text).toULongLong(&ok, 0);
  if (!ok) return SYS_VAR_ERR_REFUSED;
  Store(info, SYS_VAR_KIND_WIDE, alsoSaved, value);
  return SYS_VAR_OK;
}

// ---- "string" ----

int FormatString(const SYS_VAR_INFO* info, const void* value, char* buffer, int size) {
  if (!info || !value) return SYS_VAR_ERR_REFUSED;
  const char* text = static_cast<const char*>(value);
  // The read is bounded in case the buffer has no terminator, and the QByteArray supplies the one
  // that CopyOut relies on.
  return CopyOut(QByteArray(text, qsizetype(strnlen(text, SYS_VAR_TEXT_SIZE - 1))).constData(), buffer, size);
}

int ParseString(const SYS_VAR_INFO* info, bool alsoSaved, const char* text) {
  // The kind is checked because up to SYS_VAR_TEXT_SIZE bytes are copied into the slot, far more
  // than a numeric slot holds.
  if (!info || !text || SysVar_KindOf(info) != SYS_VAR_KIND_STRING) return SYS_VAR_ERR_REFUSED;
  // The buffer keeps 99 bytes: a longer text is refused whole rather than cut short unnoticed.
  const size_t n = std::strlen(text);
  if (n >= SYS_VAR_TEXT_SIZE) return SYS_VAR_ERR_REFUSED;
  char* current = static_cast<char*>(SysVar_CurrentOf(info));
  std::memcpy(current, text, n + 1);
  if (alsoSaved && info->Saved) std::memcpy(info->Saved, text, n + 1);
  return SYS_VAR_OK;
}

// ---- "string selection" ----

int FormatSelection(const SYS_VAR_INFO* info, const void* value, char* buffer, int size) {
  if (!info || !value || !buffer || size <= 0) return SYS_VAR_ERR_REFUSED;
  const U64 code = SysVar_LoadRaw(SYS_VAR_KIND_SELECTION, value);
  for (const SYS_VAR_LIST_ITEM& item : SysVar_ReadList(info->ValueList)) {
    // Items are tried in order, so a match in front of a malformed item still succeeds and one
    // behind it is not reached.
    if (item.Malformed) return SYS_VAR_ERR_SYNTAX;
    if (item.Code >= 0 && U64(item.Code) == code)
      return CopyOut(item.Name.left(63).constData(), buffer, size);
  }
  return SYS_VAR_ERR_UNNAMED;
}

}  // namespace

// The extern declarations in the header give these constants external linkage, which a const at
// namespace scope lacks by default. SysVar_KindOf derives the slot width from the name in the last
// field, so changing a name changes how slots are read.
const SYS_VAR_TYPE SysVarType_Signed = {&FormatSigned, &ParseSigned, &Release, "signed int"};
const SYS_VAR_TYPE SysVarType_Unsigned = {&FormatUnsigned, &ParseUnsigned, &Release, "unsigned int"};
const SYS_VAR_TYPE SysVarType_Speed = {&FormatSpeed, &ParseSpeed, &Release, "unsigned int"};
const SYS_VAR_TYPE SysVarType_Wide = {&FormatWide, &ParseWide, &Release, "unsigned long long"};
const SYS_VAR_TYPE SysVarType_String = {&FormatString, &ParseString, &Release, "string"};
const SYS_VAR_TYPE SysVarType_Selection = {&FormatSelection, &SysVar_ParseSelection, &Release,
                                           "string selection"};

// Item names are tried before numbers, so an item named "5" wins over the value 5. Names must
// match exactly, in case and blanks, after Util_UnquoteString.
int SysVar_ParseSelection(const SYS_VAR_INFO* info, bool alsoSaved, const char* text) {
  if (!info || !text) return SYS_VAR_ERR_REFUSED;
  const QString unquoted = Util_UnquoteString(QString::fromUtf8(text));
  const QByteArray name = unquoted.toUtf8();
  for (const SYS_VAR_LIST_ITEM& item : SysVar_ReadList(info->ValueList)) {
    if (item.Malformed) return SYS_VAR_ERR_SYNTAX;
    if (item.Name == name) {
      Store(info, SYS_VAR_KIND_SELECTION, alsoSaved, U64(item.Code));
      return SYS_VAR_OK;
    }
  }
  bool ok = false;
  const I64 value = SysVar_ParseValueText(info, unquoted, &ok);
  if (!ok) return SYS_VAR_ERR_REFUSED;
  return SysVar_SetValue(info, value, alsoSaved);
}

SYS_VAR_KIND SysVar_KindOf(const SYS_VAR_INFO* info) {
  if (!info || !info->Type || !info->Type->Name) return SYS_VAR_KIND_NONE;
  // Contents are compared, not table addresses, so SysVarType_Speed comes out as unsigned too.
  // Case is ignored for "string selection" but not for the others.
  const char* name = info->Type->Name;
  if (std::strcmp(name, "signed int") == 0) return SYS_VAR_KIND_SIGNED;
  if (std::strcmp(name, "unsigned int") == 0) return SYS_VAR_KIND_UNSIGNED;
  if (std::strcmp(name, "unsigned long long") == 0) return SYS_VAR_KIND_WIDE;
  if (std::strcmp(name, "string") == 0) return SYS_VAR_KIND_STRING;
  if (QLatin1String(name).compare(QLatin1String("string selection"), Qt::CaseInsensitive) == 0)
    return SYS_VAR_KIND_SELECTION;
  return SYS_VAR_KIND_NONE;
}

void* SysVar_CurrentOf(const SYS_VAR_INFO* info) {
  // Acquire pairs with the release in SysVar_BindCurrent: a thread that sees a new address also
  // sees what was written to the slot before it was bound. info must not be null.
  return std::atomic_ref<void*>(const_cast<SYS_VAR_INFO*>(info)->Current).load(std::memory_order_acquire);
}

void SysVar_BindCurrent(SYS_VAR_INFO* info, void* slot) {
  std::atomic_ref<void*>(info->Current).store(slot, std::memory_order_release);
}

U64 SysVar_LoadRaw(SYS_VAR_KIND kind, const void* slot) {
  if (!slot || kind == SYS_VAR_KIND_STRING || kind == SYS_VAR_KIND_NONE) return 0;
  // Relaxed order keeps the value whole but orders no other memory. The slot must be aligned for
  // its width, as std::atomic_ref demands.
  if (kind == SYS_VAR_KIND_WIDE)
    return std::atomic_ref<U64>(*static_cast<U64*>(const_cast<void*>(slot))).load(std::memory_order_relaxed);
  return std::atomic_ref<U32>(*static_cast<U32*>(const_cast<void*>(slot))).load(std::memory_order_relaxed);
}

void SysVar_StoreRaw(SYS_VAR_KIND kind, void* slot, U64 value) {
  if (!slot || kind == SYS_VAR_KIND_STRING || kind == SYS_VAR_KIND_NONE) return;
  if (kind == SYS_VAR_KIND_WIDE)
    std::atomic_ref<U64>(*static_cast<U64*>(slot)).store(value, std::memory_order_relaxed);
  else
    std::atomic_ref<U32>(*static_cast<U32*>(slot)).store(U32(value), std::memory_order_relaxed);
}

I64 SysVar_LoadInt(SYS_VAR_KIND kind, const void* slot) {
  const U64 bits = SysVar_LoadRaw(kind, slot);
  // 0xFFFFFFFB reads as -5 from a signed slot and as 4294967291 from an unsigned one. A wide value
  // above the I64 maximum comes back negative.
  return kind == SYS_VAR_KIND_SIGNED ? I64(I32(U32(bits))) : I64(bits);
}

int SysVar_ReadRange(const char* list, I64* min, I64* max) {
  static const char kMin[] = "SysVarMin=";
  static const char kMax[] = ",SysVarMax=";
  if (!list || qstrnicmp(list, kMin, sizeof kMin - 1) != 0) return SYS_VAR_ERR_SYNTAX;
  const char* first = list + sizeof kMin - 1;
  const char* comma = std::strchr(first, ',');
  if (!comma || qstrnicmp(comma, kMax, sizeof kMax - 1) != 0) return SYS_VAR_ERR_SYNTAX;
  const char* second = comma + sizeof kMax - 1;
  I64 lo = 0, hi = 0;
  // Read into locals first, so *min and *max stay untouched on failure.
  // "SysVarMin=-10,SysVarMax=0xFF" gives -10 and 255.
  if (!ReadListNumber(first, comma, &lo) || !ReadListNumber(second, second + std::strlen(second), &hi))
    return SYS_VAR_ERR_SYNTAX;
  *min = lo;
  *max = hi;
  return SYS_VAR_OK;
}

std::vector<SYS_VAR_LIST_ITEM> SysVar_ReadList(const char* list) {
  std::vector<SYS_VAR_LIST_ITEM> items;
  if (!list) return items;
  // Code for the next item without one of its own: "Off,On=4,Auto" gives 0, 4 and 5.
  I64 next = 0;
  const char* p = list;
  for (;;) {
    const char* end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    // The search stops at the item's end; otherwise "Off" in "Off,On=4" would pick up the "=" of
    // "On".
    const char* equals = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
    SYS_VAR_LIST_ITEM item{QByteArray(p, qsizetype((equals ? equals : end) - p)), next, false};
    if (equals) {
      I64 code = 0;
      if (!ReadListNumber(equals + 1, end, &code))
        item.Malformed = true;
      else if (code >= 0)  // a negative code counts on like a missing one
        item.Code = code;
    }
    next = item.Code + 1;
    items.push_back(item);
    // end stands on a comma or on the terminator, so a trailing comma yields one more item with an
    // empty name.
    if (!*end) break;
    p = end + 1;
  }
  return items;
}
