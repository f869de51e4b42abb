// Unit tables, separators, number-text clean-up and tests, and the parsers.
#include "foundation/conversions.h"

#include <QStringList>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/app.h"
#include "foundation/ctype_info.h"
#include "foundation/log.h"

U16 Util_HexGroupSeparator = UTIL_HALF_SPACE;
U16 Util_DecGroupSeparator = UTIL_HALF_SPACE;
U16 Util_BinGroupSeparator = UTIL_HALF_SPACE;

namespace {

// Suffixes are matched without regard to case, so with this table "5m" means five million.
const UNIT_SUFFIX kMetric[] = {
    {"k", 1000ULL},          {"M", 1000000ULL},          {"G", 1000000000ULL},
    {"T", 1000000000000ULL}, {"P", 1000000000000000ULL},
};

// "m" is minutes here; "TSec" is 10^9 seconds, the largest that a 64-bit count of nanoseconds holds.
const UNIT_SUFFIX kTime[] = {
    {"ns", 1ULL},
    {"us", 1000ULL},
    {"ms", 1000000ULL},
    {"s", 1000000000ULL},
    {"min", 60000000000ULL},
    {"m", 60000000000ULL},
    {"kSec", 1000000000000ULL},
    {"MSec", 1000000000000000ULL},
    {"TSec", 1000000000000000000ULL},
    {"h", 3600000000000ULL},
};

// "Hz" comes last because the other suffixes end in it and the factor search stops at the first
// hit: ahead of them it would turn "2MHz" into 2.
const UNIT_SUFFIX kFrequency[] = {
    {"kHz", 1000ULL},
    {"MHz", 1000000ULL},
    {"GHz", 1000000000ULL},
    {"Hz", 1ULL},
};

// The unit formatter takes the first row whose factor equals its scale, so "byte" has to stay
// ahead of "bytes" to be the one that is printed.
const UNIT_SUFFIX kBytes[] = {
    {"byte", 1ULL},
    {"bytes", 1ULL},
    {"kB", 1000ULL},
    {"MB", 1000000ULL},
    {"GB", 1000000000ULL},
    {"TB", 1000000000000ULL},
    {"PB", 1000000000000000ULL},
};

bool EndsWithSuffix(const QString& text, const char* suffix) {
  return text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

bool IsHexLetter(QChar c) { return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// First character of an integer or number text: a decimal digit, a hexadecimal letter, 'x' or '-'.
bool IsIntegerStart(QChar c) { return c.isDigit() || c == u'x' || c == u'X' || IsHexLetter(c) || c == u'-'; }

// Base 0 picks the radix from the C prefix. A minus sign makes the conversion fail, so negative
// texts do not pass here.
bool ConvertsAsUnsigned(const QString& text) {
  bool ok = false;
  text.toULongLong(&ok, 0);
  return ok;
}

bool ConvertsAsDouble(const QString& text) {
  bool ok = false;
  text.toDouble(&ok);
  return ok;
}

// Value times a unit factor, wrapping like the unsigned product on overflow.
I64 Scale(I64 value, U64 factor) {
  // Factor 0 is how Util_UnitFactor reports that there is no suffix; multiplying by it would wipe
  // out the value.
  if (factor == 0) return value;
  return static_cast<I64>(static_cast<U64>(value) * factor);
}

// Low byte first: 0x1234 with size 2 appends 0x34, then 0x12. Bits above the size are dropped,
// which lets callers pass sign-extended negative numbers.
void AppendBytes(QByteArray& out, U64 value, int size) {
  for (int i = 0; i < size; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

const UNIT_SUFFIX* Util_GetUnitTable(int UnitTable, U32* Count) {
  const UNIT_SUFFIX* rows = nullptr;
  U32 n = 0;
  switch (UnitTable) {
    case UNIT_TABLE_METRIC:
      rows = kMetric;
      n = COUNTOF(kMetric);
      break;
    case UNIT_TABLE_TIME:
      rows = kTime;
      n = COUNTOF(kTime);
      break;
    case UNIT_TABLE_FREQUENCY:
      rows = kFrequency;
      n = COUNTOF(kFrequency);
      break;
    case UNIT_TABLE_BYTES:
      rows = kBytes;
      n = COUNTOF(kBytes);
      break;
    default:
      break;
  }
  if (Count) *Count = n;
  return rows;
}

U16 Util_GroupSeparatorOfPreference(I64 Value) {
  switch (Value) {
    case 0:
      return 0;
    case 2:
      return u' ';
    case 3:
      return u',';
    case 4:
      return u':';
    case 5:
      return u'_';
    case 6:
      return u'\'';
    default:
      return UTIL_HALF_SPACE;
  }
}

bool Util_IsHexGroupingEnabled() { return App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 1) != 0; }

// The first matching row wins, so table order settles suffixes that share an ending: in the time
// table "5ms" meets "ms" before "s" and gives 1000000.
U64 Util_UnitFactor(const QString& Text, int UnitTable) {
  if (Text.isEmpty() || !Text.back().isLetter()) return 0;
  U32 count = 0;
  const UNIT_SUFFIX* rows = Util_GetUnitTable(UnitTable, &count);
  for (U32 i = 0; i < count; ++i)
    if (EndsWithSuffix(Text, rows[i].sSuffix)) return rows[i].Factor;
  return 0;
}

void Util_NormalizeNumberText(QString& Text, int UnitTable, bool DecimalComma) {
  if (Text.isEmpty()) return;
  if (DecimalComma) Text.replace(u',', u'.');
  // A separator of 0 means none; removing the null character then leaves ordinary text unchanged.
  Text.remove(QChar(Util_HexGroupSeparator));
  if (Util_DecGroupSeparator != Util_HexGroupSeparator) Text.remove(QChar(Util_DecGroupSeparator));
  if (Util_BinGroupSeparator != Util_DecGroupSeparator) Text.remove(QChar(Util_BinGroupSeparator));
  if (Text.startsWith(QLatin1String("b'"))) Text.remove(QLatin1String("b'"));
  if (!Text.isEmpty() && Text.back().isLetter()) {
    U32 count = 0;
    const UNIT_SUFFIX* rows = Util_GetUnitTable(UnitTable, &count);
    for (U32 i = 0; i < count; ++i)
      if (EndsWithSuffix(Text, rows[i].sSuffix))
        Text.chop(static_cast<qsizetype>(std::strlen(rows[i].sSuffix)));
  }
  // Three letters cover the longest C integer suffix, as in "10ull". Hexadecimal digits survive,
  // since neither u nor l is one.
  for (int i = 0; i < 3 && !Text.isEmpty(); ++i) {
    const QChar c = Text.back();
    if (c != u'u' && c != u'U' && c != u'l' && c != u'L') break;
    Text.chop(1);
  }
}

bool Util_IsFloatText(const QString& Text) {
  if (Text.isEmpty()) return false;
  const QChar c = Text.front();
  // This test turns away words such as "inf" and "nan", which the double conversion would accept.
  if (!(c.isDigit() || c == u'x' || c == u'X' || IsHexLetter(c) || c == u'.' || c == u',' || c == u'-' ||
        c == u'+'))
    return false;
  return ConvertsAsDouble(Text);
}

bool Util_IsIntegerText(const QString& Text, bool Normalize) {
  if (Text.isEmpty() || !IsIntegerStart(Text.front())) return false;
  if (ConvertsAsUnsigned(Text)) return true;
  if (!Normalize) return false;
  QString copy = Text;
  // The cleaned copy goes on to Util_IsNumberText, whose double conversion accepts a minus sign;
  // "-5" therefore passes only with Normalize set.
  Util_NormalizeNumberText(copy, UNIT_TABLE_METRIC, false);
  return Util_IsNumberText(copy, false);
}

bool Util_IsNumberText(const QString& Text, bool Normalize) {
  if (Text.isEmpty() || !IsIntegerStart(Text.front())) return false;
  if (ConvertsAsUnsigned(Text) || ConvertsAsDouble(Text)) return true;
  if (!Normalize) return false;
  QString copy = Text;
  Util_NormalizeNumberText(copy, UNIT_TABLE_METRIC, true);
  // Recursion ends after this one step because Normalize is off. "2.5k" fails both conversions
  // above, becomes "2.5" in the copy and then converts as a double.
  return Util_IsNumberText(copy, false);
}

// Takes the unit factor, strips the text down to its number, converts that and multiplies: "4k"
// gives 4 times 1000, so 4000. The product wraps on overflow and Ok stays true.
I64 Util_TextToInt(QString Text, int Radix, bool* Ok) {
  if (Ok) *Ok = false;
  if (Text.isEmpty()) return 0;
  if (Text.front() == u' ') Text = Text.trimmed();
  if (Text.isEmpty() || !IsIntegerStart(Text.front())) return 0;
  // Has to run before the clean-up, which cuts the suffix off.
  const U64 factor = Util_UnitFactor(Text, UNIT_TABLE_METRIC);
  Util_NormalizeNumberText(Text, UNIT_TABLE_METRIC, false);
  bool ok = false;
  I64 value;
  // Radix 2 and 16 convert as unsigned, so sixteen F digits are accepted and become -1. Any other
  // radix follows the prefix of the text itself: "0x10" gives 16 even when the caller passes 10.
  if (Radix == 2 || Radix == 16)
    value = static_cast<I64>(Text.toULongLong(&ok, Radix));
  else
    value = Text.toLongLong(&ok, 0);
  if (Ok) *Ok = ok;
  if (!ok && Ok) return 0;
  return Scale(value, factor);
}

// Works like Util_TextToInt, but with a unit table of the caller's choice and with a comma read as
// the decimal point: "1,5us" in the time table becomes 1.5 times 1000, so 1500.
double Util_TextToDouble(QString Text, int UnitTable, bool* Ok) {
  if (Ok) *Ok = false;
  if (Text.isEmpty()) return 0;
  if (Text.front() == u' ') Text = Text.trimmed();
  // Stricter than the number tests: a text that starts with '+' or '.' gives 0 with Ok false.
  if (Text.isEmpty() || !(Text.front().isDigit() || Text.front() == u'-')) return 0;
  const U64 factor = Util_UnitFactor(Text, UnitTable);
  Util_NormalizeNumberText(Text, UnitTable, true);
  bool ok = false;
  const double value = Text.toDouble(&ok);
  if (Ok) *Ok = ok;
  if (!ok && Ok) return 0;
  return factor ? value * static_cast<double>(factor) : value;
}

// Nothing reports a failure here, so an unreadable text cannot be told from a time of 0.
I64 Util_ParseTimeNs(QString Text) {
  const double ns = Util_TextToDouble(std::move(Text), UNIT_TABLE_TIME, nullptr);
  // Out-of-range doubles have no defined integer conversion.
  if (std::isnan(ns)) return 0;
  // The bound is 2^63, one above the largest I64, so equality must saturate as well.
  if (ns >= 9.2233720368547758e18) return std::numeric_limits<I64>::max();
  if (ns <= -9.2233720368547758e18) return std::numeric_limits<I64>::min();
  return static_cast<I64>(ns);
}

// An unknown word also returns false, and only Ok tells it from a real "false". Blanks are not
// trimmed, so " on" is unknown.
bool Util_ParseBool(const QString& Text, bool* Ok) {
  static const char* const kTrue[] = {"true", "on", "1", "0x1", "enabled", "active", "yes"};
  static const char* const kFalse[] = {"false", "off", "0", "0x0", "disabled", "inactive", "no"};
  const QString t = Text.toLower();
  if (Ok) *Ok = true;
  for (const char* s : kTrue)
    if (t == QLatin1String(s)) return true;
  for (const char* s : kFalse)
    if (t == QLatin1String(s)) return false;
  if (Ok) *Ok = false;
  return false;
}

I64 Util_ParseCharLiteral(QString Text, bool* Ok) {
  if (Ok) *Ok = false;
  if (Text.size() < 3 || Text.front() != u'\'' || Text.back() != u'\'') return -1;
  const QString body = Text.mid(1, Text.size() - 2);
  I64 code = -1;
  // A lone backslash is an unfinished escape and stays at -1.
  if (body.size() == 1 && body != u"\\") {
    code = body.at(0).unicode() < 256 ? body.at(0).unicode() : -1;
  } else if (body.size() == 2 && body.at(0) == u'\\') {
    // The two strings run in parallel, the position in one being the index into the other: 'n' is
    // at 3, where kCodes holds the newline, code 10.
    static constexpr char kLetters[] = "abtnvfr\\'\"?";
    static constexpr char kCodes[] = "\a\b\t\n\v\f\r\\'\"?";
    const char letter = body.at(1).toLatin1();
    // toLatin1 gives 0 for a character outside Latin-1, and strchr would find that 0 at the
    // terminator, so it is excluded beforehand.
    const char* at = letter != 0 ? std::strchr(kLetters, letter) : nullptr;
    if (at) code = static_cast<U8>(kCodes[at - kLetters]);
  }
  if (code < 0 && body.size() >= 2 && body.size() <= 4 && body.at(0) == u'\\') {
    // One to three octal digits, as C reads them.
    bool ok = true;
    for (qsizetype i = 1; i < body.size(); ++i) ok = ok && body.at(i) >= u'0' && body.at(i) <= u'7';
    // "101" in octal gives 65 and "0" gives 0, while "400" is 256 and leaves the code at -1.
    const I64 value = ok ? body.mid(1).toLongLong(nullptr, 8) : -1;
    if (value >= 0 && value < 256) code = value;
  }
  if (code >= 0 && Ok) *Ok = true;
  return code;
}

// "100,0x20" gives Start 0x100 and End 0x120; "100-1FF" gives End 0x1FF exactly as written. Start
// and End are stored only after both parts have converted, so a failure leaves them untouched.
bool Util_ParseAddrRange(const QString& Text, U64* Start, U64* End) {
  QStringList parts;
  bool withSize;
  if (Text.contains(u',')) {
    parts = Text.split(u',');
    withSize = true;
  } else if (Text.contains(u'-')) {
    parts = Text.split(u'-');
    withSize = false;
  } else {
    return false;
  }
  if (parts.size() != 2) return false;
  bool ok = false;
  const U64 start = parts[0].toULongLong(&ok, 16);
  if (!ok) return false;
  const U64 second = parts[1].toULongLong(&ok, withSize ? 0 : 16);
  if (!ok) return false;
  if (Start) *Start = start;
  if (End) *End = withSize ? start + second : second;
  return true;
}

// Cleans the text, asks for the size and signedness of the type on the target and emits that many
// bytes. Failed conversions and range tests return the array while it is still empty, which is how
// callers see a rejected text.
QByteArray Util_TextToValue(QString Text, U32 TypeContext, int BaseType, int Radix) {
  QByteArray out;
  const bool isFloat = BaseType == C_BASE_TYPE_FLOAT || BaseType == C_BASE_TYPE_DOUBLE;
  Util_NormalizeNumberText(Text, UNIT_TABLE_METRIC, isFloat);
  if (Text.isEmpty()) return out;
  // The toolkit's converters take base 0 (C prefixes) or 2 to 36 only.
  if (Radix != 0 && (Radix < 2 || Radix > 36)) return out;
  CORE_CTYPE_INFO info;
  // Zeroed first, so a type query that fills in nothing reads as size 0 and unsigned.
  std::memset(&info, 0, sizeof(info));
  Core::GetCTypeInfo(TypeContext, static_cast<U32>(BaseType), &info);

  bool ok = false;
  // Signed conversion first, the unsigned one when that fails.
  auto signedOrUnsigned = [&](I64 low, I64 high, I64* value) {
    const I64 s = Text.toLongLong(&ok, Radix);
    if (ok) {
      *value = s;
      return s >= low && s <= high;
    }
    const U64 u = Text.toULongLong(&ok, Radix);
    *value = static_cast<I64>(u);
    return ok && u <= static_cast<U64>(high);
  };
  auto unsignedOfWidth = [&](int size) {
    const U64 u = Text.toULongLong(&ok, Radix);
    // Size 8 is tested first because shifting a 64-bit number by 64 is undefined; every U64 fits
    // it anyway. For size 1 the limit is 256.
    if (ok && (size == 8 || u < (1ULL << (8 * size)))) AppendBytes(out, u, size);
  };

  I64 v = 0;
  // These three types are one byte wide whatever size the type query reports.
  switch (BaseType) {
    case C_BASE_TYPE_CHAR:
      // -1 appends 0xFF; 200 converts but lies above 127, so nothing is appended.
      if (signedOrUnsigned(-128, 127, &v)) AppendBytes(out, static_cast<U64>(v), 1);
      return out;
    case C_BASE_TYPE_UCHAR:
      unsignedOfWidth(1);
      return out;
    case C_BASE_TYPE_BOOL: {
      const U64 u = Text.toULongLong(&ok, Radix);
      if (ok && u < 2) AppendBytes(out, u, 1);
      return out;
    }
    default:
      break;
  }
  if (isFloat) {
    if (info.ByteSize != 4 && info.ByteSize != 8) {
      Log_Warning(QStringLiteral("parsing of floating point types < 4 bytes not yet implemented"));
      return out;
    }
    const double d = Text.toDouble(&ok);
    if (!ok) return out;
    // The size on the target decides, not the base type: a double reported with 4 bytes is
    // narrowed to float, and 1.0 is then stored as 00 00 80 3F.
    if (info.ByteSize == 8) {
      U64 bits;
      std::memcpy(&bits, &d, 8);
      AppendBytes(out, bits, 8);
    } else {
      const float f = static_cast<float>(d);
      U32 bits;
      std::memcpy(&bits, &f, 4);
      AppendBytes(out, bits, 4);
    }
    return out;
  }
  if (info.IsSigned) {
    switch (info.ByteSize) {
      case 2:
        if (signedOrUnsigned(-32768, 32767, &v)) AppendBytes(out, static_cast<U64>(v), 2);
        return out;
      case 4:
        if (signedOrUnsigned(-2147483648LL, 2147483647LL, &v)) AppendBytes(out, static_cast<U64>(v), 4);
        return out;
      case 8: {
        // No range test is needed at full width. The unsigned retry admits texts above the I64
        // maximum, so sixteen F digits under radix 16 give the bytes of -1.
        const I64 s = Text.toLongLong(&ok, Radix);
        if (ok) {
          AppendBytes(out, static_cast<U64>(s), 8);
        } else {
          const U64 u = Text.toULongLong(&ok, Radix);
          if (ok) AppendBytes(out, u, 8);
        }
        return out;
      }
      default:
        break;
    }
  } else if (info.ByteSize == 2 || info.ByteSize == 4 || info.ByteSize == 8) {
    unsignedOfWidth(static_cast<int>(info.ByteSize));
    return out;
  }
  // Reached when the reported size has no case above, such as 0. The text is then read with the
  // width of the target's unsigned int, and if that is unusable too the result stays empty.
  CORE_CTYPE_INFO uintInfo;
  std::memset(&uintInfo, 0, sizeof(uintInfo));
  Core::GetCTypeInfo(TypeContext, C_BASE_TYPE_UINT, &uintInfo);
  if (uintInfo.ByteSize == 2 || uintInfo.ByteSize == 4 || uintInfo.ByteSize == 8)
    unsignedOfWidth(static_cast<int>(uintInfo.ByteSize));
  return out;
}
