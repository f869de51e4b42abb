// Formatters of numbers and of target values.
#include <QLocale>

#include <cmath>
#include <cstring>

#include "foundation/conversions.h"
#include "foundation/ctype_info.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace {

enum : int { RADIX_BINARY = 2, RADIX_CHAR = 8, RADIX_DEC = 10, RADIX_HEX = 16 };

const char kHexDigits[] = "0123456789ABCDEF";

// The separator of hexadecimal and masked texts: the half space becomes a blank unless it is kept.
QString HexSeparator(bool keepHalfSpace) {
  const U16 sep = Util_HexGroupSeparator;
  // Util_FormatHex appends the result without a test of its own, so having no separator must yield
  // an empty text.
  if (sep == 0) return QString();
  if (sep == UTIL_HALF_SPACE && !keepHalfSpace) return QStringLiteral(" ");
  return QString(QChar(sep));
}

// Writes the number with ',' between groups of three digits (English locale) when asked and the
// magnitude is 1000 or more, then puts the chosen separator in place of every ','.
QString GroupDecimal(const QString& plain, const QString& grouped, bool useGrouped, U16 separator,
                     bool halfSpaceToBlank) {
  if (!useGrouped) return plain;
  // The caller's separator goes before the preference; sep ends up 0 only when neither names one,
  // and then the commas are simply removed.
  U16 sep = separator ? separator : Util_DecGroupSeparator;
  if (sep == UTIL_HALF_SPACE && halfSpaceToBlank) sep = u' ';
  if (sep == u',') return grouped;
  QString text = grouped;
  if (sep == 0)
    text.remove(u',');
  else
    text.replace(u',', QChar(sep));
  return text;
}

// Pinned to US English because GroupDecimal searches for ',' as the group mark, and the user's
// locale may put another character there.
const QLocale& English() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

// Bytes of a value of size 1 to 8 read little-endian; exactly size bytes are read.
U64 ReadValue(const void* bytes, U32 size) {
  // The size must not exceed the 8 bytes of raw, which callers make sure of. memcpy puts no
  // alignment demand on the pointer, and the shifts give the same number on any host: bytes 34 12
  // read as 0x1234.
  U8 raw[8] = {};
  std::memcpy(raw, bytes, size);
  U64 v = 0;
  for (U32 i = 0; i < size; ++i) v |= static_cast<U64>(raw[i]) << (8 * i);
  return v;
}

// Width of a value whose type information gave no usable size: the character types are one byte, the
// short types two, anything else the four bytes of an int.
U32 FallbackSize(int baseType) {
  switch (baseType) {
    case C_BASE_TYPE_CHAR:
    case C_BASE_TYPE_UCHAR:
    case C_BASE_TYPE_BOOL:
      return 1;
    case C_BASE_TYPE_SHORT:
    case C_BASE_TYPE_USHORT:
      return 2;
    default:
      return 4;
  }
}

// Floating-point texts have exact digits, so that 9 (float) and 17 (double) significant digits read
// back to the same bits.
QString FormatFloatValue(const void* bytes, U32 size, int radix, int numDigits, bool prefix, bool group) {
  const U64 bits = ReadValue(bytes, size);
  // Hexadecimal shows the raw bit pattern and not the number: a 4-byte 1.0 prints as 3F800000.
  if (radix == RADIX_HEX)
    return Util_FormatHex(bits, numDigits, prefix, group && Util_IsHexGroupingEnabled(), true);
  if (radix == RADIX_CHAR) return Util_FormatCharLiteral(static_cast<U8>(bits & 0xFF));
  char buffer[2048];
  if (radix == RADIX_BINARY) {
    BITS_OUTPUT out = {buffer, static_cast<I32>(sizeof(buffer)), 0, static_cast<I32>(sizeof(buffer))};
    // Splits the pattern into the IEEE 754 fields of its size: sign, exponent, mantissa. A 4-byte
    // 1.0 yields 0, 127 and 0.
    if (size == 4)
      Util_FormatFloatBits(&out, bits >> 31, static_cast<U32>((bits >> 23) & 0xFF),
                           static_cast<U32>(bits & 0x7FFFFF));
    else
      Util_FormatDoubleBits(&out, bits >> 63, (bits >> 52) & 0x7FF, bits & 0xFFFFFFFFFFFFFULL);
    return QStringLiteral("b'") + QString::fromLatin1(buffer);
  }
  if (size == 4) {
    float f;
    // Copies the first four bytes of the 64-bit variable, which are its low half on a
    // little-endian host.
    std::memcpy(&f, &bits, 4);
    // Nine digits show the stored value, so a float set to 0.1 prints as 0.100000001.
    Util_SNPrintf(buffer, sizeof(buffer), "%.*g", 9, static_cast<double>(f));
  } else {
    double d;
    std::memcpy(&d, &bits, 8);
    Util_SNPrintf(buffer, sizeof(buffer), "%.*g", 17, d);
  }
  return QString::fromLatin1(buffer);
}

}  // namespace

// A count smaller than the number needs keeps the low digits only: 0x1234 with 2 digits gives
// "34". Util_FormatHex builds its groups on this.
const char* Util_HexDigits(U64 Value, int NumDigits, bool Prefix) {
  // One buffer per thread: the address and value columns format on the GUI thread and the probe thread.
  thread_local char buffer[24];
  // Twenty digits, the prefix and the terminator take 23 of the 24 buffer bytes, so the cap must
  // not grow without the buffer.
  int count = NumDigits <= 0 ? Util_HexDigitCount(Value) : (NumDigits > 20 ? 20 : NumDigits);
  char* p = buffer;
  if (Prefix) {
    *p++ = '0';
    *p++ = 'x';
  }
  // A U64 has 16 nibbles. Positions from 16 up are filled with '0' directly, because a shift by 64
  // or more is undefined.
  for (int i = count - 1; i >= 0; --i) *p++ = i >= 16 ? '0' : kHexDigits[(Value >> (4 * i)) & 0xF];
  *p = '\0';
  return buffer;
}

// Groups are counted from the low end, so only the leading one can be short. 0x12345 has 5 digits,
// one full group and a rest of 1: "1" is written first, with the prefix if wanted, then the
// separator, then "2345".
QString Util_FormatHex(U64 Value, int NumDigits, bool Prefix, bool Group, bool KeepHalfSpace) {
  if (!Group) return QString::fromLatin1(Util_HexDigits(Value, NumDigits, Prefix));
  const int count = NumDigits <= 0 ? Util_HexDigitCount(Value) : NumDigits;
  const int groups = count / 4;
  const int rest = count % 4;
  const QString sep = HexSeparator(KeepHalfSpace);
  QString text;
  bool prefixPending = Prefix;
  if (rest > 0) {
    const int shift = 16 * groups;
    // With 17 to 19 digits the rest lies above bit 63, so it is zero; shifting by 64 would be
    // undefined.
    const U64 high = shift >= 64 ? 0 : (Value >> shift) & 0xFFFF;
    // Appending copies the digits at once, which matters because the next Util_HexDigits call on
    // this thread overwrites the buffer.
    text += QLatin1String(Util_HexDigits(high, rest, prefixPending));
    prefixPending = false;
    if (groups > 0) text += sep;
  }
  // Four groups hold all 64 bits, so the cap limits the shift below to 48.
  const int first = (groups > 4 ? 4 : groups) - 1;
  for (int g = first; g >= 0; --g) {
    // The prefix belongs to whichever piece is written first; prefixPending is cleared there so
    // that later groups go without it.
    text += QLatin1String(Util_HexDigits((Value >> (16 * g)) & 0xFFFF, 4, prefixPending));
    prefixPending = false;
    if (g > 0) text += sep;
  }
  return text;
}

QString Util_FormatBinary(U64 Value, int NumDigits, bool Prefix, int GroupEvery) {
  QString digits = QString::number(Value, 2);
  bool withPrefix;
  if (NumDigits == 1) {
    withPrefix = false;
  } else if (NumDigits == 0) {
    // With no digit count, 0 and 1 go without the prefix: 5 gives "b'101" but 1 gives "1".
    withPrefix = Prefix && Value > 1;
  } else {
    withPrefix = Prefix;
    // The digit count is a minimum: short numbers are padded with zeros and longer ones are not
    // cut.
    if (digits.size() < NumDigits) digits.prepend(QString(NumDigits - digits.size(), u'0'));
  }
  if (GroupEvery > 0 && Util_BinGroupSeparator != 0) {
    const QChar sep(Util_BinGroupSeparator);
    // Works from right to left, so an insertion does not move the positions still to come.
    // "101101" in groups of 4 gets one separator at position 2, giving 10 and 1101; stopping above
    // 0 avoids a leading separator.
    for (qsizetype pos = digits.size() - GroupEvery; pos > 0; pos -= GroupEvery) digits.insert(pos, sep);
  }
  return withPrefix ? QStringLiteral("b'") + digits : digits;
}

QString Util_FormatMaskedHex(U64 Value, U64 Mask, bool Prefix, bool Group) {
  if (Mask == ~0ULL) return Util_FormatHex(Value, 0, true, Group && Util_IsHexGroupingEnabled(), true);
  if (Mask == 0) return QString();
  const int count = Util_HexDigitCount(Value);
  QString text;
  // Starts at the lowest digit and prepends, so the text ends up in reading order: value 0x12F4
  // under mask 0xFF0F gives "12X4".
  for (int i = 0; i < count; ++i) {
    const U64 nibble = (Mask >> (4 * i)) & 0xF;
    if (nibble == 0)
      text.prepend(u'X');
    else if (nibble == 0xF)
      text.prepend(QLatin1Char(kHexDigits[(Value >> (4 * i)) & 0xF]));
    else
      return QString();
  }
  // Grouping sets in at 8 digits and puts a single separator before the last four. It has to
  // precede the prefix, whose two characters would otherwise count as digits.
  if (Group && text.size() > 7 && Util_HexGroupSeparator != 0)
    text.insert(text.size() - 4, QChar(Util_HexGroupSeparator));
  if (Prefix) text.prepend(QLatin1String("0x"));
  return text;
}

QString Util_FormatCharLiteral(U8 Code) {
  // As C writes a char: a short escape where C has one, a printable Latin-1 character as itself, any other
  // code in octal, which is what C reads after a backslash.
  static constexpr char kEscaped[] = "\a\b\t\n\v\f\r\\'";
  static constexpr char kLetters[] = "abtnvfr\\'";
  // Taken first, since strchr would match code 0 at the terminator of kEscaped.
  if (Code == 0) return QStringLiteral("'\\0'");
  const char* escaped = std::strchr(kEscaped, Code);
  // The position in kEscaped picks the letter: the newline is at 3, where kLetters has 'n'. Both
  // strings must keep the same order.
  if (escaped) return QStringLiteral("'\\") + QLatin1Char(kLetters[escaped - kEscaped]) + QLatin1Char('\'');
  const QChar c(static_cast<char16_t>(Code));
  if ((Code >= 0x20 && Code < 0x7F) || (Code >= 0xA0 && c.isPrint())) return QStringLiteral("'%1'").arg(c);
  // The octal number is padded to three digits, so code 27 is written as 033.
  // Util_ParseCharLiteral reads it back to the same code.
  return QStringLiteral("'\\%1'").arg(Code, 3, 8, QLatin1Char('0'));
}

QString Util_FormatIntGrouped(I32 Value, bool Group, bool KeepHalfSpace, U16 Separator) {
  // Two comparisons instead of an absolute value, which for the most negative I32 would not fit
  // the type.
  const bool grouped = Group && (Value >= 1000 || Value <= -1000);
  return GroupDecimal(QString::number(Value), grouped ? English().toString(Value) : QString(), grouped,
                      Separator, !KeepHalfSpace);
}

QString Util_FormatUIntGrouped(U32 Value, bool Group, bool KeepHalfSpace, U16 Separator) {
  const bool grouped = Group && Value >= 1000;
  return GroupDecimal(QString::number(Value), grouped ? English().toString(Value) : QString(), grouped,
                      Separator, false);
}

QString Util_FormatInt64Grouped(I64 Value, bool Group, bool KeepHalfSpace, U16 Separator) {
  const bool grouped = Group && (Value >= 1000 || Value <= -1000);
  return GroupDecimal(QString::number(Value),
                      grouped ? English().toString(static_cast<qlonglong>(Value)) : QString(), grouped,
                      Separator, false);
}

QString Util_FormatUInt64Grouped(U64 Value, bool Group, bool KeepHalfSpace, U16 Separator) {
  const bool grouped = Group && Value >= 1000;
  return GroupDecimal(QString::number(Value),
                      grouped ? English().toString(static_cast<qulonglong>(Value)) : QString(), grouped,
                      Separator, false);
}

QString Util_FormatDoubleGrouped(double Value, U16 Separator) {
  // Judged by the integral part, so -999.9 stays ungrouped while 1234.5 is grouped.
  const bool grouped = std::fabs(std::trunc(Value)) >= 1000;
  return GroupDecimal(QString::number(Value, 'g', 6), grouped ? English().toString(Value, 'g', 6) : QString(),
                      grouped, Separator, false);
}

// Picks the largest power of 1000 not above the magnitude, divides by it and appends the suffix
// with that factor. 1500 in the metric table has scale 1000, is no exact multiple and gives "1.5k"
// with Precision -1.
QString Util_FormatWithUnit(U64 Value, int Precision, bool Signed, bool Space, int UnitTable) {
  const I64 signedValue = static_cast<I64>(Value);
  // The magnitude of the most negative value does not fit I64; as an unsigned number it does.
  const U64 m = Signed && signedValue < 0 ? 0 - Value : Value;
  const double md = static_cast<double>(m);
  U64 scale;
  if (md < 1e3)
    scale = 1;
  else if (md < 1e6)
    scale = 1000ULL;
  else if (md < 1e9)
    scale = 1000000ULL;
  else if (md < 1e12)
    scale = 1000000000ULL;
  else if (md < 1e15)
    scale = 1000000000000ULL;
  else
    scale = 1000000000000000ULL;

  U32 rowCount = 0;
  const UNIT_SUFFIX* rows = Util_GetUnitTable(UnitTable, &rowCount);
  const bool hasUnit = rows != nullptr;
  QString unit;
  if (hasUnit) {
    // The metric table has no row of factor 1, so its values below 1000 keep the empty fallback.
    const char* fallback = UnitTable == UNIT_TABLE_TIME        ? "s"
                           : UnitTable == UNIT_TABLE_FREQUENCY ? "Hz"
                           : UnitTable == UNIT_TABLE_BYTES     ? "byte"
                                                               : "";
    unit = QLatin1String(fallback);
    for (U32 i = 0; i < rowCount; ++i) {
      if (rows[i].Factor == scale) {
        unit = QLatin1String(rows[i].sSuffix);
        break;
      }
    }
  }

  QString number;
  // Exact multiples go through integer division, which loses no digits and ignores Precision: 2000
  // prints as "2" even when three decimals are asked for.
  if (m % scale == 0) {
    number = Signed ? QString::number(signedValue / static_cast<I64>(scale)) : QString::number(Value / scale);
  } else {
    const double v =
        (Signed ? static_cast<double>(signedValue) : static_cast<double>(Value)) / static_cast<double>(scale);
    // The quotient stays below 18447, so a sign, five digits, the point, 30 decimals and the
    // terminator need 38 bytes at most.
    char buffer[64];
    if (Precision == -1)
      Util_SNPrintf(buffer, sizeof(buffer), "%.*g", 9, v);
    else
      Util_SNPrintf(buffer, sizeof(buffer), "%.*f", Precision < 0 ? 0 : (Precision > 30 ? 30 : Precision), v);
    number = QString::fromLatin1(buffer);
  }
  return number + (Space && hasUnit ? QStringLiteral(" ") : QString()) + unit;
}

QString Util_FormatPercent(int Decimals, float Value) {
  char buffer[64];
  const int decimals = Decimals < 0 ? 0 : (Decimals > 30 ? 30 : Decimals);
  Util_SNPrintf(buffer, sizeof(buffer), "%.*f%%", decimals, static_cast<double>(Value));
  // Blanks stand in for missing tens and hundreds digits so that values line up in a column: 5
  // with one decimal gets two blanks, 42 gets one.
  const char* pad = Value < 10 ? "  " : (Value < 100 ? " " : "");
  return QLatin1String(pad) + QString::fromLatin1(buffer);
}

// Settles the radix, asks for the type's size and signedness, then hands over to the formatter for
// the type or radix. An empty text means that the size or radix cannot be shown.
QString Util_ValueToText(const void* Bytes, U32 TypeContext, int BaseType, int Radix, int NumDigits,
                         bool Prefix, bool Group) {
  if (!Bytes) return QString();
  // Void and pointer values default to hexadecimal, everything else to decimal.
  if (Radix == 0)
    Radix = (BaseType == C_BASE_TYPE_VOID || BaseType == C_BASE_TYPE_POINTER) ? RADIX_HEX : RADIX_DEC;
  CORE_CTYPE_INFO info;
  std::memset(&info, 0, sizeof(info));
  Core::GetCTypeInfo(TypeContext, static_cast<U32>(BaseType), &info);
  const U32 size = info.ByteSize;

  // Must precede the radix switch, whose decimal branch would print the bits as an integer.
  if (BaseType == C_BASE_TYPE_FLOAT || BaseType == C_BASE_TYPE_DOUBLE) {
    if (size == 0) return QString();
    if (size != 4 && size != 8) {
      Log_InfoToFile(
          QStringLiteral("Core support plugin returns C floating point data type size which is unsupported"));
      return QString();
    }
    return FormatFloatValue(Bytes, size, Radix, NumDigits, Prefix, Group);
  }
  // Bool looks at neither the radix nor the reported size. A digit count of 1 suppresses the
  // prefix, so the usual texts are "0" and "1".
  if (BaseType == C_BASE_TYPE_BOOL) return Util_FormatBinary(*static_cast<const U8*>(Bytes), 1, false, 4);

  switch (Radix) {
    case RADIX_HEX: {
      if (size != 1 && size != 2 && size != 4 && size != 8) return QString();
      // Grouping without a digit count pads to the full width of the type: 0x12 in 4 bytes gets 8
      // digits, 00000012. The padding stays even when the preference leaves the separator out.
      const int digits = Group && NumDigits == 0 ? static_cast<int>(2 * size) : NumDigits;
      return Util_FormatHex(ReadValue(Bytes, size), digits, Prefix, Group && Util_IsHexGroupingEnabled(),
                            true);
    }
    case RADIX_DEC: {
      if (size != 1 && size != 2 && size != 4 && size != 8) return QString();
      const U64 v = ReadValue(Bytes, size);
      // ReadValue fills the upper bytes with zeros, so the casts below to the value's own width
      // bring the sign back: a 2-byte 0xFFFE becomes -2.
      if (info.IsSigned) {
        switch (size) {
          case 1:
            return QString::number(static_cast<I8>(v));
          case 2:
            return Util_FormatIntGrouped(static_cast<I16>(v), Group, true);
          case 4:
            return Util_FormatIntGrouped(static_cast<I32>(v), Group, true);
          default:
            return Util_FormatInt64Grouped(static_cast<I64>(v), Group, true);
        }
      }
      switch (size) {
        case 1:
          return QString::number(v);
        case 2:
          // Any 16-bit unsigned value fits I32, so the signed formatter cannot turn it negative.
          return Util_FormatIntGrouped(static_cast<I32>(v), Group, true);
        case 4:
          return Util_FormatUIntGrouped(static_cast<U32>(v), Group, true);
        default:
          return Util_FormatUInt64Grouped(v, Group, true);
      }
    }
    case RADIX_CHAR:
      // Reads the first byte alone and needs no size, so it works when the type query gives none.
      return Util_FormatCharLiteral(*static_cast<const U8*>(Bytes));
    case RADIX_BINARY: {
      // Exactly the value's bytes: narrower values must not be over-read, wider ones keep their high half.
      U32 width = size;
      // The type query may leave the size at 0; the width then follows from the base type.
      if (width == 0) width = FallbackSize(BaseType);
      if (width > 8) return QString();
      return Util_FormatBinary(ReadValue(Bytes, width), NumDigits, Prefix, Group ? 4 : 0);
    }
    default:
      return QString();
  }
}
