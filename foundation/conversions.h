// Number, value and unit conversions: the unit-suffix tables, the digit-group separators of the
// preferences, clean-up and tests of number texts, parsers for integers, floating-point numbers, times,
// booleans, character literals and address ranges, the hexadecimal, binary, character, grouped decimal,
// unit and percentage formatters, and the conversion between the bytes of a target value and its text.
#pragma once

#include <QByteArray>
#include <QString>

#include "foundation/types.h"

// One row of a unit table: the unit text and the value of one unit in the table's base unit.
struct UNIT_SUFFIX {
  const char* sSuffix;
  U64 Factor;
};

// Unit tables; any other number means that no unit table applies.
enum UNIT_TABLE : int {
  UNIT_TABLE_NONE = 0,
  UNIT_TABLE_METRIC = 1,
  UNIT_TABLE_TIME = 2,       // base unit: nanosecond
  UNIT_TABLE_FREQUENCY = 3,  // base unit: hertz
  UNIT_TABLE_BYTES = 4,      // base unit: byte, decimal multiples
};

// Rows of a unit table in search order; null and Count 0 for an unknown table.
const UNIT_SUFFIX* Util_GetUnitTable(int UnitTable, U32* Count);

// Digit-group separators: 0 means no separator, U+2008 (punctuation space) is the "Half Space" default.
// Written by the GUI thread when the block-separator preferences change.
constexpr U16 UTIL_HALF_SPACE = 0x2008;
extern U16 Util_HexGroupSeparator;
extern U16 Util_DecGroupSeparator;
extern U16 Util_BinGroupSeparator;
// Separator of a block-separator preference value: 0 none, 2 blank, 3 ',', 4 ':', 5 '_', 6 '\'', any
// other value U+2008.
U16 Util_GroupSeparatorOfPreference(I64 Value);
// The hexadecimal block-separator preference is not "None".
bool Util_IsHexGroupingEnabled();

// Factor of the unit suffix that ends the text (case ignored), 0 when none.
U64 Util_UnitFactor(const QString& Text, int UnitTable);
// Removes group separators, the binary prefix "b'", unit suffixes of the table and integer suffixes;
// with DecimalComma every ',' becomes '.' first.
void Util_NormalizeNumberText(QString& Text, int UnitTable, bool DecimalComma);

// Number tests; each is false for an empty text.
bool Util_IsFloatText(const QString& Text);
bool Util_IsIntegerText(const QString& Text, bool Normalize);
bool Util_IsNumberText(const QString& Text, bool Normalize);

// Parsers: Ok (when given) is false unless the text was read.
I64 Util_TextToInt(QString Text, int Radix, bool* Ok = nullptr);
double Util_TextToDouble(QString Text, int UnitTable, bool* Ok = nullptr);
I64 Util_ParseTimeNs(QString Text);
bool Util_ParseBool(const QString& Text, bool* Ok = nullptr);
// Character code of a C character literal (a character, a short escape or one to three octal digits), as
// Util_FormatCharLiteral writes them; -1 when the text is no literal.
I64 Util_ParseCharLiteral(QString Text, bool* Ok = nullptr);
// "start,size" or "start-end" in hexadecimal (the size also with C prefixes); End receives the end.
bool Util_ParseAddrRange(const QString& Text, U64* Start, U64* End);
// Value bytes (little-endian) of a text for a C base type; empty when the text does not fit the type.
QByteArray Util_TextToValue(QString Text, U32 TypeContext, int BaseType, int Radix);

// Upper-case hexadecimal digits in a per-thread buffer, valid until the next call on the same thread.
// NumDigits 0 gives the minimal count; counts above 20 are cut to 20.
const char* Util_HexDigits(U64 Value, int NumDigits, bool Prefix);
QString Util_FormatHex(U64 Value, int NumDigits, bool Prefix, bool Group, bool KeepHalfSpace);
QString Util_FormatBinary(U64 Value, int NumDigits, bool Prefix, int GroupEvery);
// A mask nibble 0xF shows the digit, 0 shows "X"; any other nibble gives an empty text.
QString Util_FormatMaskedHex(U64 Value, U64 Mask, bool Prefix, bool Group);
// The code as a C character literal, in the escapes a C debugger prints.
QString Util_FormatCharLiteral(U8 Code);

// Grouped decimal texts; Separator 0 takes Util_DecGroupSeparator.
QString Util_FormatIntGrouped(I32 Value, bool Group, bool KeepHalfSpace, U16 Separator = 0);
QString Util_FormatUIntGrouped(U32 Value, bool Group, bool KeepHalfSpace, U16 Separator = 0);
QString Util_FormatInt64Grouped(I64 Value, bool Group, bool KeepHalfSpace, U16 Separator = 0);
QString Util_FormatUInt64Grouped(U64 Value, bool Group, bool KeepHalfSpace, U16 Separator = 0);
QString Util_FormatDoubleGrouped(double Value, U16 Separator = 0);

// Value scaled to the table's largest fitting unit; Precision -1 gives up to 9 significant digits.
QString Util_FormatWithUnit(U64 Value, int Precision, bool Signed, bool Space, int UnitTable);
QString Util_FormatPercent(int Decimals, float Value);

// Text of a target value's bytes (little-endian) by C base type and display radix (0 default,
// 2 binary, 8 character, 10 decimal, 16 hexadecimal). Sizes and signedness come from the core support
// plug-in's C type query; without it only character, binary and bool texts appear.
QString Util_ValueToText(const void* Bytes, U32 TypeContext, int BaseType, int Radix, int NumDigits,
                         bool Prefix, bool Group);
