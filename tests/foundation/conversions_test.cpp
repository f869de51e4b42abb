// Number, value and unit conversions.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <QThread>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/ctype_info.h"
#include "foundation/log.h"

// Readable failure messages for Qt strings.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// The separator the formatters start with, kept as a QChar so that expected texts can be joined
// from pieces.
const QChar kHalf(UTIL_HALF_SPACE);

// A core support plug-in of a 32-bit target (ILP32, signed char types as the C types say).
I32 Ilp32Query(U32, U32 baseType, CORE_CTYPE_INFO* info) {
  // Rows are indexed by the base type number, so their order must follow the C_BASE_TYPE values.
  // The first row has size 0, for a type without a value.
  static const struct {
    U32 size;
    U8 isSigned;
  } kTypes[] = {
      {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}, {4, 1}, {4, 0}, {4, 1}, {4, 0},
      {8, 1}, {8, 0}, {4, 1}, {8, 1}, {8, 1}, {1, 0}, {4, 0}, {4, 1},
  };
  // Types beyond the table are refused and the output is left untouched.
  if (baseType >= COUNTOF(kTypes)) return -1;
  info->ByteSize = kTypes[baseType].size;
  info->IsSigned = kTypes[baseType].isSigned;
  return 0;
}

// A plug-in that reports an odd float size.
I32 OddFloatQuery(U32 ctx, U32 baseType, CORE_CTYPE_INFO* info) {
  // Both float types claim two bytes, a size the conversions do not support. Other types keep
  // their normal answers.
  if (baseType == C_BASE_TYPE_FLOAT || baseType == C_BASE_TYPE_DOUBLE) {
    info->ByteSize = 2;
    return 0;
  }
  return Ilp32Query(ctx, baseType, info);
}

// Value reported for preference 58, the hex separator: 0 means no grouping and 1 the half space.
I64 g_hexPref = 1;
bool SysVars(I32 id, I64* value) {
  if (id != 58) return false;
  *value = g_hexPref;
  return true;
}

// Messages that reached the console sink. Tests read it to tell a reported error from one that
// stays off the console.
QStringList g_log;
void Collect(const QString& text, I32) { g_log << text; }

// Separators, plug-in and preferences back to the start-up state around every test.
class ConversionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The separators are plain globals that tests overwrite, so they are set both before and after
    // each test.
    Util_HexGroupSeparator = Util_DecGroupSeparator = Util_BinGroupSeparator = UTIL_HALF_SPACE;
    Core::CTypeInfoQuery = Ilp32Query;
    g_hexPref = 1;
    // Only the value lookup is supplied; the conversions need no other hook here.
    static const APP_HOOKS hooks{SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    g_log.clear();
    Log_SetConsoleSink(Collect);
  }
  void TearDown() override {
    Log_SetConsoleSink(nullptr);
    App_SetHooks(nullptr);
    Core::CTypeInfoQuery = nullptr;
    Util_HexGroupSeparator = Util_DecGroupSeparator = Util_BinGroupSeparator = UTIL_HALF_SPACE;
  }
};

// The C library's "%.Ng" text, with the formatting engine's one rule where they part: a value exactly
// half-way at the last digit kept rounds away from zero (the C library rounds it to even, and in
// the rounding mode toward the value's side of zero it rounds it outwards).
std::string C(int digits, double v) {
  // A double has at most 767 significant decimal digits, so 800 places show its exact value, and
  // the buffer leaves ample room for them.
  char exact[1600];
  // The value must be finite: the text of an infinity has no exponent to cut off on the next line.
  // Callers skip such values.
  std::snprintf(exact, sizeof(exact), "%.800e", std::fabs(v));
  *std::strchr(exact, 'e') = 0;
  // Without the point, the index equals the number of digits kept, so expansion[digits] is the
  // first digit dropped. For 2.5 and one digit the expansion is "2500...", the dropped digit is 5
  // and only zeros follow, hence a tie.
  std::string expansion = std::string(1, exact[0]) + (exact + 2);  // without the point
  bool half = expansion.size() > size_t(digits) && expansion[digits] == '5' &&
              expansion.find_first_not_of('0', digits + 1) == std::string::npos;
  const int mode = fegetround();
  // Away from zero means up for positive and down for negative values. In the example above this
  // turns the "2" of round-to-even into "3".
  if (half) fesetround(std::signbit(v) ? FE_DOWNWARD : FE_UPWARD);
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), "%.*g", digits, v);
  // The rounding mode belongs to the whole thread, so it has to be put back before any other
  // arithmetic runs.
  fesetround(mode);
  return buffer;
}

}  // namespace

TEST_F(ConversionsTest, UnitTablesAndFactors) {
  U32 n = 0;
  const UNIT_SUFFIX* time = Util_GetUnitTable(UNIT_TABLE_TIME, &n);
  ASSERT_EQ(n, 10u);
  EXPECT_STREQ(time[5].sSuffix, "m");
  EXPECT_EQ(time[8].Factor, 1000000000000000000ULL);
  // An unknown table gives null and also sets the count to zero, so a loop over the result does
  // nothing.
  EXPECT_EQ(Util_GetUnitTable(7, &n), nullptr);
  EXPECT_EQ(n, 0u);

  // The result is the factor of the unit alone; the number in front is not multiplied in, so "5m"
  // as a time gives 60000000000, one minute in nanoseconds. The same text in the metric table
  // means mega, because case is ignored. Zero means that no unit was recognised, which includes a
  // blank after the unit.
  const struct {
    const char* text;
    int table;
    U64 want;
  } cases[] = {
      {"5m", UNIT_TABLE_TIME, 60000000000ULL},
      {"5ms", UNIT_TABLE_TIME, 1000000ULL},
      {"5min", UNIT_TABLE_TIME, 60000000000ULL},
      {"2h", UNIT_TABLE_TIME, 3600000000000ULL},
      {"7ns", UNIT_TABLE_TIME, 1},
      {"1s", UNIT_TABLE_TIME, 1000000000ULL},
      {"5m", UNIT_TABLE_METRIC, 1000000ULL},
      {"3K", UNIT_TABLE_METRIC, 1000},
      {"8MHZ", UNIT_TABLE_FREQUENCY, 1000000},
      {"10Hz", UNIT_TABLE_FREQUENCY, 1},
      {"4kB", UNIT_TABLE_BYTES, 1000},
      {"4 bytes", UNIT_TABLE_BYTES, 1},
      {"5ms ", UNIT_TABLE_TIME, 0},
      {"", UNIT_TABLE_TIME, 0},
      {"5", UNIT_TABLE_TIME, 0},
      {"5k", 0, 0},
      {"5q", UNIT_TABLE_METRIC, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Util_UnitFactor(S(c.text), c.table), c.want) << c.text << " " << c.table;

  // Preference 0 switches grouping off, while an unknown number falls back to the half space.
  EXPECT_EQ(Util_GroupSeparatorOfPreference(0), 0);
  EXPECT_EQ(Util_GroupSeparatorOfPreference(1), UTIL_HALF_SPACE);
  EXPECT_EQ(Util_GroupSeparatorOfPreference(3), u',');
  EXPECT_EQ(Util_GroupSeparatorOfPreference(6), u'\'');
  EXPECT_EQ(Util_GroupSeparatorOfPreference(99), UTIL_HALF_SPACE);
}

TEST_F(ConversionsTest, NormalizeNumberText) {
  // Normalising strips group separators, the b' prefix, C suffixes and units of the chosen table,
  // but does not scale: "3kB" becomes "3". A unit stays when no table is given, as in "7k", and a
  // comma turns into a point only when the flag allows it.
  const struct {
    QString text;
    int table;
    bool comma;
    const char* want;
  } cases[] = {
      {S("10ULL"), UNIT_TABLE_NONE, false, "10"},
      {S("1") + kHalf + S("234") + kHalf + S("567"), UNIT_TABLE_METRIC, false, "1234567"},
      {S("b'1010") + kHalf + S("0101"), UNIT_TABLE_NONE, false, "10100101"},
      {S("1,5ms"), UNIT_TABLE_TIME, true, "1.5"},
      {S("1,5ms"), UNIT_TABLE_TIME, false, "1,5"},
      {S("2,5MHz"), UNIT_TABLE_FREQUENCY, true, "2.5"},
      {S("3kB"), UNIT_TABLE_BYTES, false, "3"},
      {S("7k"), UNIT_TABLE_NONE, false, "7k"},
      {S(""), UNIT_TABLE_METRIC, true, ""},
  };
  for (const auto& c : cases) {
    // The function edits its argument in place, so each row works on a copy and keeps the original
    // for the failure message.
    QString t = c.text;
    Util_NormalizeNumberText(t, c.table, c.comma);
    EXPECT_EQ(t, S(c.want)) << c.text.toStdString();
  }
}

TEST_F(ConversionsTest, NumberTests) {
  // The "Norm" columns hold the answers when the text is normalised first. This widens what
  // passes: "10UL" and "1.5k" count as integers only then, and so do "-3" and "1.5". "+4" and ".5"
  // pass the float test alone.
  const struct {
    const char* text;
    bool isFloat, isInt, isIntNorm, isNum, isNumNorm;
  } cases[] = {
      {"12", true, true, true, true, true},        {"0x1F", false, true, true, true, true},
      {"017", true, true, true, true, true},       {"1.5", true, false, true, true, true},
      {"-3", true, false, true, true, true},       {"1.5k", false, false, true, false, true},
      {"10UL", false, false, true, false, true},   {"1,5", false, false, false, false, true},
      {"+4", true, false, false, false, false},    {".5", true, false, false, false, false},
      {"main", false, false, false, false, false}, {"", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const QString t = S(c.text);
    EXPECT_EQ(Util_IsFloatText(t), c.isFloat) << c.text;
    EXPECT_EQ(Util_IsIntegerText(t, false), c.isInt) << c.text;
    EXPECT_EQ(Util_IsIntegerText(t, true), c.isIntNorm) << c.text;
    EXPECT_EQ(Util_IsNumberText(t, false), c.isNum) << c.text;
    EXPECT_EQ(Util_IsNumberText(t, true), c.isNumNorm) << c.text;
  }
}

TEST_F(ConversionsTest, TextToIntAndDouble) {
  // Radix 0 takes the base from the prefix: "0x1F" is 31, "010" is octal 8 and the rest is
  // decimal. Unlike plain normalising, units scale the result, so "3k" gives 3000. A failure gives
  // 0, which only the ok flag tells from a real zero.
  const struct {
    const char* text;
    int radix;
    I64 want;
    bool ok;
  } ints[] = {
      {"  0x1F", 0, 31, true}, {"12UL", 0, 12, true},  {"3k", 0, 3000, true},     {"zz", 0, 0, false},
      {"b'1010", 2, 10, true}, {"b'101", 2, 5, true},  {"0x10", 0, 16, true},     {"2k", 0, 2000, true},
      {"ff", 16, 255, true},   {"0x20", 16, 32, true}, {"-12", 0, -12, true},     {"010", 0, 8, true},
      {"", 0, 0, false},       {"12q", 0, 0, false},   {"2M", 10, 2000000, true},
  };
  for (const auto& c : ints) {
    // Starting from the opposite of the expected answer proves that the function writes the flag
    // in both cases.
    bool ok = !c.ok;
    EXPECT_EQ(Util_TextToInt(S(c.text), c.radix, &ok), c.want) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  // Grouped input as the formatters write it.
  EXPECT_EQ(Util_TextToInt(Util_FormatUInt64Grouped(12345678901ULL, true, true), 0), 12345678901LL);

  // The unit scales the number: "1,5ms" is 1.5 times 1000000 ns, or 1.5e6. A comma is taken as a
  // decimal point, but a number must not start with its point, so ".5" fails.
  const struct {
    const char* text;
    int table;
    double want;
    bool ok;
  } doubles[] = {
      {".5", UNIT_TABLE_NONE, 0, false},
      {"0.5", UNIT_TABLE_NONE, 0.5, true},
      {"2,5MHz", UNIT_TABLE_FREQUENCY, 2.5e6, true},
      {"1,5ms", UNIT_TABLE_TIME, 1.5e6, true},
      {" -2.25", UNIT_TABLE_NONE, -2.25, true},
      {"1e3", UNIT_TABLE_NONE, 1000, true},
      {"x", UNIT_TABLE_NONE, 0, false},
  };
  for (const auto& c : doubles) {
    bool ok = !c.ok;
    EXPECT_DOUBLE_EQ(Util_TextToDouble(S(c.text), c.table, &ok), c.want) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }

  EXPECT_EQ(Util_ParseTimeNs(S("1,5ms")), 1500000);
  // A number without a unit is already in nanoseconds.
  EXPECT_EQ(Util_ParseTimeNs(S("250")), 250);
  EXPECT_EQ(Util_ParseTimeNs(S("2m")), 120000000000LL);
  // A time too large for 64 bits is held at the maximum instead of wrapping round.
  EXPECT_EQ(Util_ParseTimeNs(S("1e30s")), std::numeric_limits<I64>::max());
}

TEST_F(ConversionsTest, BoolCharAndRangeParsers) {
  // The words are matched without regard to case.
  for (const char* t : {"true", "On", "1", "0x1", "Enabled", "ACTIVE", "yes"}) {
    bool ok = false;
    EXPECT_TRUE(Util_ParseBool(S(t), &ok)) << t;
    EXPECT_TRUE(ok) << t;
  }
  for (const char* t : {"false", "off", "0", "0x0", "disabled", "inactive", "No"}) {
    bool ok = false;
    EXPECT_FALSE(Util_ParseBool(S(t), &ok)) << t;
    EXPECT_TRUE(ok) << t;
  }
  bool ok = true;
  // An unknown word also returns false, so callers have to look at the flag to tell it from "off".
  EXPECT_FALSE(Util_ParseBool(S("maybe"), &ok));
  EXPECT_FALSE(ok);

  // "'\065'" is 6 * 8 + 5 = 53. Rejected are '\008' for its digit, '\400' because 256 does not fit
  // a byte, and '\0101' for having more than three digits. Failures return -1, which no character
  // code uses.
  const struct {
    const char* text;
    I64 want;
    bool ok;
  } chars[] = {
      // Digits after the backslash are octal, as in C.
      {"'A'", 65, true},      {"'\\10'", 8, true},    {"'\\n'", 10, true},     {"'\\r'", 13, true},
      {"'\\065'", 53, true},  {"'\\0'", 0, true},     {"'\\000'", 0, true},    {"'\\\\'", 92, true},
      {"'\\t'", 9, true},     {"'\\\"'", 34, true},   {"'\\?'", 63, true},     {"'\\377'", 255, true},
      {"''", -1, false},      {"'AB'", -1, false},    {"A", -1, false},        {"'\\'", -1, false},
      {"'\\008'", -1, false}, {"'\\400'", -1, false}, {"'\\0101'", -1, false}, {"'\\q'", -1, false},
  };
  for (const auto& c : chars) {
    bool cok = !c.ok;
    EXPECT_EQ(Util_ParseCharLiteral(S(c.text), &cok), c.want) << c.text;
    EXPECT_EQ(cok, c.ok) << c.text;
  }

  U64 start = 0, end = 0;
  // The start is hexadecimal even without a prefix. After a comma comes a length, and the end is
  // start plus length: 0x1000 + 0x100 = 0x1100.
  EXPECT_TRUE(Util_ParseAddrRange(S("1000,0x100"), &start, &end));
  EXPECT_EQ(start, 0x1000u);
  EXPECT_EQ(end, 0x1100u);
  // The length, unlike the start, is decimal unless it has a prefix, so 256 gives the same end as
  // 0x100.
  EXPECT_TRUE(Util_ParseAddrRange(S("1000,256"), &start, &end));
  EXPECT_EQ(end, 0x1100u);
  // After a dash comes the end itself, read as hexadecimal and returned as written.
  EXPECT_TRUE(Util_ParseAddrRange(S("1000-10FF"), &start, &end));
  EXPECT_EQ(start, 0x1000u);
  EXPECT_EQ(end, 0x10FFu);
  // Either bound may be left out by a caller that does not need it; here it is the start.
  EXPECT_TRUE(Util_ParseAddrRange(S("0x20-0x30"), nullptr, &end));
  EXPECT_EQ(end, 0x30u);
  for (const char* bad : {"1000", "1,2,3", "1000,", "-5", "zz-10", "10,zz"})
    EXPECT_FALSE(Util_ParseAddrRange(S(bad), &start, &end)) << bad;
}

TEST_F(ConversionsTest, HexDigitsAgainstPrintf) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // The random shift spreads the values over all bit lengths, where plain random numbers would
    // nearly all be 64 bits wide.
    const U64 v = rng() >> (rng() % 64);
    const int digits = static_cast<int>(rng() % 21);
    char want[40];
    // Zero digits means as many as the value needs.
    if (digits == 0)
      std::snprintf(want, sizeof(want), "0x%llX", static_cast<unsigned long long>(v));
    else if (digits <= 16)
      std::snprintf(want, sizeof(want), "0x%0*llX", digits,
                    static_cast<unsigned long long>(digits == 16 ? v : v & ((1ULL << (4 * digits)) - 1)));
    else
      std::snprintf(want, sizeof(want), "0x%0*llX", digits, static_cast<unsigned long long>(v));
    ASSERT_STREQ(Util_HexDigits(v, digits, true), want) << v << " " << digits;
    ASSERT_STREQ(Util_HexDigits(v, digits, false), want + 2);
  }
  EXPECT_STREQ(Util_HexDigits(0, 0, false), "0");
  // The count is capped at 20 digits, which with "0x" makes 22 characters.
  EXPECT_EQ(std::strlen(Util_HexDigits(1, 99, true)), 22u);

  // Another thread's text does not overwrite this thread's.
  const char* mine = Util_HexDigits(0xABCD, 4, false);
  QThread* other = QThread::create([] { Util_HexDigits(0x1234, 4, false); });
  other->start();
  other->wait();
  delete other;
  EXPECT_STREQ(mine, "ABCD");
}

// Groups of four are counted from the right, so an odd count leaves the short group in front, as
// in "1_2345".
TEST_F(ConversionsTest, FormatHexGrouping) {
  EXPECT_EQ(Util_FormatHex(0x12345678, 8, true, true, false), S("0x1234 5678"));
  // The last flag decides how a half space is shown: as itself when true, as a plain blank when
  // false. Another separator, such as the '_' further down, is used as it is even with the flag
  // false.
  EXPECT_EQ(Util_FormatHex(0x12345678, 8, true, true, true), S("0x1234") + kHalf + S("5678"));
  EXPECT_EQ(Util_FormatHex(0x12345678, 8, true, false, false), S("0x12345678"));
  EXPECT_EQ(Util_FormatHex(0x1F, 0, false, true, false), S("1F"));
  EXPECT_EQ(Util_FormatHex(0xABCDEF, 6, false, true, false), S("AB CDEF"));
  EXPECT_EQ(Util_FormatHex(0x123456789ABCULL, 12, true, true, false), S("0x1234 5678 9ABC"));
  EXPECT_EQ(Util_FormatHex(0x0123456789ABCDEFULL, 16, false, true, false), S("0123 4567 89AB CDEF"));
  EXPECT_EQ(Util_FormatHex(0x1, 18, false, true, false), S("00 0000 0000 0000 0001"));
  // A zero separator switches grouping off even when the caller asks for it.
  Util_HexGroupSeparator = 0;
  EXPECT_EQ(Util_FormatHex(0x12345678, 8, true, true, false), S("0x12345678"));
  Util_HexGroupSeparator = u'_';
  EXPECT_EQ(Util_FormatHex(0x12345, 5, false, true, false), S("1_2345"));
}

TEST_F(ConversionsTest, FormatBinaryMaskedAndChar) {
  Util_BinGroupSeparator = u'_';
  EXPECT_EQ(Util_FormatBinary(5, 8, true, 4), S("b'0000_0101"));
  // The prefix is dropped when the digit count, given or worked out, is one. That is why 1 stays
  // bare while 2 becomes "b'10", and why 6 with a count of one is written without a prefix.
  EXPECT_EQ(Util_FormatBinary(1, 0, true, 0), S("1"));
  EXPECT_EQ(Util_FormatBinary(2, 0, true, 0), S("b'10"));
  EXPECT_EQ(Util_FormatBinary(6, 1, true, 0), S("110"));
  EXPECT_EQ(Util_FormatBinary(0x1FF, 4, false, 4), S("1_1111_1111"));  // a count is a minimum
  Util_BinGroupSeparator = 0;
  EXPECT_EQ(Util_FormatBinary(0xF0, 8, false, 4), S("11110000"));

  // Each mask digit decides one hex digit: F shows it and 0 gives X. The mask digits 0, F, F, 0
  // turn 1234 into X23X.
  EXPECT_EQ(Util_FormatMaskedHex(0x1234, 0x0FF0, true, false), S("0xX23X"));
  // The mask digit 3 covers only part of a hex digit, which cannot be written this way, so the
  // result is empty.
  EXPECT_EQ(Util_FormatMaskedHex(0x1234, 0x0F30, true, false), QString());
  // An all-ones mask brings the "0x" prefix even though the prefix flag is false.
  EXPECT_EQ(Util_FormatMaskedHex(0x1234, ~0ULL, false, false), S("0x1234"));
  EXPECT_EQ(Util_FormatMaskedHex(0x1234, 0, true, false), QString());
  EXPECT_EQ(Util_FormatMaskedHex(0x12345678, 0xFFFFFF00, false, true), S("1234") + kHalf + S("56XX"));
  EXPECT_EQ(Util_FormatMaskedHex(0, 0xF, false, false), S("0"));

  // Every code as gdb prints an unsigned char (expected/make_char_literals.py), and each reads back. Two
  // deliberate differences: NUL is C's short '\0', and a printable Latin-1 letter shows as itself where gdb,
  // knowing no character set, gives its octal code.
  QFile table(QStringLiteral(CORVANE_SOURCE_DIR "/tests/foundation/expected/char_literals.txt"));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  int codes = 0;
  for (const QString& line : QString::fromLatin1(table.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
    if (line.startsWith(u'#')) continue;
    const qsizetype blank = line.indexOf(u' ');
    const int code = line.left(blank).toInt();
    const QChar latin1(static_cast<char16_t>(code));
    const QString expected = code == 0                          ? S("'\\0'")
                             : code >= 0xA0 && latin1.isPrint() ? S("'") + latin1 + u'\''
                                                                : line.mid(blank + 1);
    EXPECT_EQ(Util_FormatCharLiteral(static_cast<U8>(code)), expected) << code;
    bool ok = false;
    // The table's own text is parsed, not the formatter's, so the parser also has to accept the
    // octal forms that the formatter does not write.
    EXPECT_EQ(Util_ParseCharLiteral(line.mid(blank + 1), &ok), code) << code;
    EXPECT_TRUE(ok) << code;
    ++codes;
  }
  // The total makes sure that a shortened table cannot pass unnoticed.
  EXPECT_EQ(codes, 256);
}

TEST_F(ConversionsTest, GroupedDecimalFamily) {
  // With the last flag false the signed function writes plain blanks, whereas the unsigned one
  // below writes half spaces for the same flag.
  EXPECT_EQ(Util_FormatIntGrouped(1234567, true, false), S("1 234 567"));
  EXPECT_EQ(Util_FormatIntGrouped(1234567, true, true), S("1") + kHalf + S("234") + kHalf + S("567"));
  EXPECT_EQ(Util_FormatUIntGrouped(1234567, true, false), S("1") + kHalf + S("234") + kHalf + S("567"));
  EXPECT_EQ(Util_FormatIntGrouped(999, true, false), S("999"));
  EXPECT_EQ(Util_FormatIntGrouped(-1234, true, false), S("-1 234"));
  EXPECT_EQ(Util_FormatIntGrouped(1234567, false, false), S("1234567"));
  // The lowest 64-bit value is built by subtraction because its magnitude does not fit a signed
  // literal. It has no positive counterpart either, so a formatter cannot simply negate it.
  EXPECT_EQ(Util_FormatInt64Grouped(-9223372036854775807LL - 1, true, false, u','),
            S("-9,223,372,036,854,775,808"));
  EXPECT_EQ(Util_FormatUInt64Grouped(18446744073709551615ULL, true, false, u'\''),
            S("18'446'744'073'709'551'615"));
  // Zero turns off the default separator only; one passed by the caller still applies.
  Util_DecGroupSeparator = 0;
  EXPECT_EQ(Util_FormatUIntGrouped(1234567, true, false), S("1234567"));
  EXPECT_EQ(Util_FormatUIntGrouped(1234567, true, false, u'.'), S("1.234.567"));
  EXPECT_EQ(Util_FormatDoubleGrouped(1234.5, u' '), S("1 234.5"));
  EXPECT_EQ(Util_FormatDoubleGrouped(999.25), S("999.25"));
  EXPECT_EQ(Util_FormatDoubleGrouped(-1234567.0, u','), S("-1.23457E+06"));  // the English locale's exponent
}

TEST_F(ConversionsTest, UnitsAndPercent) {
  // The number is divided by the largest step it reaches and the unit follows, here 1500000 /
  // 1000000 = 1.5. A digit count of -1 keeps the decimals the value has, and the fourth argument
  // puts a blank before the unit.
  EXPECT_EQ(Util_FormatWithUnit(1500000, -1, false, true, UNIT_TABLE_FREQUENCY), S("1.5 MHz"));
  EXPECT_EQ(Util_FormatWithUnit(2000, -1, false, true, UNIT_TABLE_TIME), S("2 us"));
  // The blank stays even when there is no unit to follow it.
  EXPECT_EQ(Util_FormatWithUnit(0, -1, false, true, UNIT_TABLE_METRIC), S("0 "));
  EXPECT_EQ(Util_FormatWithUnit(1234, 2, false, true, UNIT_TABLE_BYTES), S("1.23 kB"));
  EXPECT_EQ(Util_FormatWithUnit(12, -1, false, true, UNIT_TABLE_BYTES), S("12 byte"));
  EXPECT_EQ(Util_FormatWithUnit(12, -1, false, false, UNIT_TABLE_FREQUENCY), S("12Hz"));
  // An unknown table still scales the number but adds no unit.
  EXPECT_EQ(Util_FormatWithUnit(5000, -1, false, true, 9), S("5"));
  // Signed values travel in the unsigned parameter, and the third argument says to read them as
  // signed.
  EXPECT_EQ(Util_FormatWithUnit(static_cast<U64>(-3000), -1, true, true, UNIT_TABLE_TIME), S("-3 us"));
  EXPECT_EQ(Util_FormatWithUnit(static_cast<U64>(-3500), 1, true, false, UNIT_TABLE_METRIC), S("-3.5k"));
  // Scaling stops at the step of 1e15, so 7e18 is shown as 7000 of that unit and not as 7 of the
  // next.
  EXPECT_EQ(Util_FormatWithUnit(7000000000000000000ULL, -1, false, true, UNIT_TABLE_TIME), S("7000 MSec"));
  std::mt19937_64 rng(3);
  for (int i = 0; i < 500; ++i) {
    const U64 v = rng() >> (rng() % 64);
    const QString text = Util_FormatWithUnit(v, -1, false, false, UNIT_TABLE_NONE);
    const double m = static_cast<double>(v);
    const double scale = m < 1e3    ? 1
                         : m < 1e6  ? 1e3
                         : m < 1e9  ? 1e6
                         : m < 1e12 ? 1e9
                         : m < 1e15 ? 1e12
                                    : 1e15;
    const U64 s = static_cast<U64>(scale);
    // Exact multiples are expected as plain integers; everything else is rounded to nine
    // significant digits.
    const std::string want = v % s == 0 ? std::to_string(v / s) : C(9, m / scale);
    ASSERT_EQ(text.toStdString(), want) << v;
  }

  // The padding lines up the columns: two blanks below 10, one below 100 and none from 100 on.
  EXPECT_EQ(Util_FormatPercent(1, 5.26f), S("  5.3%"));
  EXPECT_EQ(Util_FormatPercent(1, 42.0f), S(" 42.0%"));
  EXPECT_EQ(Util_FormatPercent(1, 100.0f), S("100.0%"));
  EXPECT_EQ(Util_FormatPercent(0, 9.6f), S("  10%"));  // the padding follows the value, not its text
}

TEST_F(ConversionsTest, ValueTextsOfIntegers) {
  // One little-endian buffer serves all types, each reading just its own size from the front: FE
  // alone is 254, FE FF is 65534, and all eight bytes are -2 or 18446744073709551614.
  const U8 b[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_INT, 10, 0, false, false), S("-2"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_UINT, 10, 0, false, true),
            S("4") + kHalf + S("294") + kHalf + S("967") + kHalf + S("294"));
  // Radix 0 picks the usual form of the type, which is decimal here and hexadecimal for the
  // pointer below.
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_UINT, 0, 0, false, false), S("4294967294"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_CHAR, 10, 0, false, false), S("-2"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_UCHAR, 10, 0, false, false), S("254"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_USHORT, 10, 0, false, false), S("65534"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_LONGLONG, 10, 0, false, false), S("-2"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_ULONGLONG, 10, 0, false, false), S("18446744073709551614"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_USHORT, 16, 0, true, false), S("0xFFFE"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_UCHAR, 16, 0, true, true), S("0xFE"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_UINT, 16, 0, true, true), S("0xFFFF") + kHalf + S("FFFE"));
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_POINTER, 0, 0, true, false), S("0xFFFFFFFE"));
  // Radix 8 asks for a character literal, not for octal. Code FE is a printable Latin-1 letter, so
  // it appears as itself, here in UTF-8.
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_UCHAR, 8, 0, false, false), S("'\xC3\xBE'"));
  // A bool is shown in binary whatever the radix, and grouped although the flag is off. That
  // exposes a byte that is neither 0 nor 1.
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_BOOL, 10, 0, false, false), S("1111") + kHalf + S("1110"));
  EXPECT_EQ(Util_ValueToText(nullptr, 0, C_BASE_TYPE_INT, 10, 0, false, false), QString());
  // Missing data and an unsupported radix both give a null string.
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_INT, 7, 0, false, false), QString());
  // Hex grouping follows the preference.
  g_hexPref = 0;
  EXPECT_EQ(Util_ValueToText(b, 0, C_BASE_TYPE_UINT, 16, 0, true, true), S("0xFFFFFFFE"));
}

TEST_F(ConversionsTest, BinaryValueTextReadsExactlyTheValue) {
  // A one-byte value at the very end of a readable page: reading past it would fault.
  const long page = sysconf(_SC_PAGESIZE);
  // Two pages are mapped and the second is then closed to all access, so the last byte of the
  // first has nothing readable behind it.
  void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(mem) + page, page, PROT_NONE), 0);
  U8* last = static_cast<U8*>(mem) + page - 1;
  *last = 0x05;
  EXPECT_EQ(Util_ValueToText(last, 0, C_BASE_TYPE_UCHAR, 2, 8, true, true), S("b'0000") + kHalf + S("0101"));
  EXPECT_EQ(Util_ValueToText(last, 0, C_BASE_TYPE_CHAR, 2, 0, false, false), S("101"));
  Core::CTypeInfoQuery = nullptr;  // without a plug-in the character types still show one byte
  EXPECT_EQ(Util_ValueToText(last, 0, C_BASE_TYPE_CHAR, 2, 0, false, false), S("101"));
  Core::CTypeInfoQuery = Ilp32Query;
  // Little-endian again: the bytes 01 80 are the value 0x8001, a one at each end with 14 zeros
  // between.
  U8* lastTwo = static_cast<U8*>(mem) + page - 2;
  lastTwo[0] = 0x01;
  lastTwo[1] = 0x80;
  EXPECT_EQ(Util_ValueToText(lastTwo, 0, C_BASE_TYPE_USHORT, 2, 0, false, false), S("1000000000000001"));
  munmap(mem, 2 * page);

  // The high half of an 8-byte value is kept.
  const U64 wide = 0x8000000000000001ULL;
  // Only bits 63 and 0 are set, hence 62 zeros between the ones.
  EXPECT_EQ(Util_ValueToText(&wide, 0, C_BASE_TYPE_ULONGLONG, 2, 0, false, false),
            S("1") + QString(62, u'0') + S("1"));
}

TEST_F(ConversionsTest, ValueTextsOfFloatsAgreeWithPrintf) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 3000; ++i) {
    // Random bit patterns reach every range of exponents, including very small and very large
    // values that a random number generator for doubles would hardly produce.
    U64 bits = rng();
    double d;
    std::memcpy(&d, &bits, 8);
    if (!std::isfinite(d)) continue;
    // Seventeen significant digits for a double and nine for a float are enough to get the same
    // bits back when the text is read, which the round-trip test at the end depends on.
    ASSERT_EQ(Util_ValueToText(&d, 0, C_BASE_TYPE_DOUBLE, 10, 0, false, false).toStdString(), C(17, d));
    U32 fbits = static_cast<U32>(bits);
    float f;
    std::memcpy(&f, &fbits, 4);
    if (!std::isfinite(f)) continue;
    ASSERT_EQ(Util_ValueToText(&f, 0, C_BASE_TYPE_FLOAT, 0, 0, false, false).toStdString(),
              C(9, static_cast<double>(f)));
  }
  const float one = 1.0f;
  // 1.0 has sign 0, exponent 127 and an empty fraction, which gives 0x3F800000. The binary form
  // below shows these three parts, with "[1.]" for the leading one that is implied and not stored.
  EXPECT_EQ(Util_ValueToText(&one, 0, C_BASE_TYPE_FLOAT, 16, 0, true, false), S("0x3F800000"));
  EXPECT_EQ(Util_ValueToText(&one, 0, C_BASE_TYPE_FLOAT, 2, 0, false, false),
            S("b'0 01111111 [1.]0000000 00000000 00000000"));
  const double half = 0.5;
  EXPECT_EQ(Util_ValueToText(&half, 0, C_BASE_TYPE_DOUBLE, 16, 0, false, false), S("3FE0000000000000"));
  // An unsupported float size is logged to the log file only, and no plug-in means no text.
  Core::CTypeInfoQuery = OddFloatQuery;
  EXPECT_EQ(Util_ValueToText(&one, 0, C_BASE_TYPE_FLOAT, 10, 0, false, false), QString());
  Core::CTypeInfoQuery = nullptr;
  EXPECT_EQ(Util_ValueToText(&one, 0, C_BASE_TYPE_FLOAT, 10, 0, false, false), QString());
  const I32 v = 5;
  // Without a plug-in the size of an int is unknown, so there is no text in any radix. Characters
  // and bool still work because one byte is read for them.
  EXPECT_EQ(Util_ValueToText(&v, 0, C_BASE_TYPE_INT, 16, 0, false, false), QString());
  EXPECT_EQ(Util_ValueToText(&v, 0, C_BASE_TYPE_INT, 10, 0, false, false), QString());
  EXPECT_EQ(Util_ValueToText(&v, 0, C_BASE_TYPE_CHAR, 8, 0, false, false), S("'\\005'"));
  EXPECT_EQ(Util_ValueToText(&v, 0, C_BASE_TYPE_BOOL, 0, 0, false, false), S("101"));
  // None of the failures above may reach the console sink.
  EXPECT_TRUE(g_log.isEmpty());
}

TEST_F(ConversionsTest, TextToValue) {
  // The list takes ints because values such as 0xFF would be a narrowing error in a list of signed
  // chars.
  auto bytes = [](std::initializer_list<int> list) {
    QByteArray a;
    for (int b : list) a.append(static_cast<char>(b));
    return a;
  };
  // A value out of range gives an empty array rather than a truncated one.
  EXPECT_EQ(Util_TextToValue(S("300"), 0, C_BASE_TYPE_CHAR, 0), QByteArray());
  EXPECT_EQ(Util_TextToValue(S("-1"), 0, C_BASE_TYPE_CHAR, 0), bytes({0xFF}));
  EXPECT_EQ(Util_TextToValue(S("127"), 0, C_BASE_TYPE_CHAR, 10), bytes({0x7F}));
  EXPECT_EQ(Util_TextToValue(S("255"), 0, C_BASE_TYPE_UCHAR, 0), bytes({0xFF}));
  EXPECT_EQ(Util_TextToValue(S("256"), 0, C_BASE_TYPE_UCHAR, 0), QByteArray());
  EXPECT_EQ(Util_TextToValue(S("1"), 0, C_BASE_TYPE_BOOL, 0), bytes({1}));
  EXPECT_EQ(Util_TextToValue(S("2"), 0, C_BASE_TYPE_BOOL, 0), QByteArray());
  // -32768 is 0x8000, stored low byte first.
  EXPECT_EQ(Util_TextToValue(S("-32768"), 0, C_BASE_TYPE_SHORT, 0), bytes({0x00, 0x80}));
  EXPECT_EQ(Util_TextToValue(S("32768"), 0, C_BASE_TYPE_SHORT, 0), QByteArray());
  EXPECT_EQ(Util_TextToValue(S("0x7FFFFFFF"), 0, C_BASE_TYPE_INT, 0), bytes({0xFF, 0xFF, 0xFF, 0x7F}));
  // The limit applies to the number and not to its bit pattern: 2147483648 is too large for a
  // signed int although it fits in 32 bits.
  EXPECT_EQ(Util_TextToValue(S("0x80000000"), 0, C_BASE_TYPE_INT, 0), QByteArray());
  // At the full 64 bits the hexadecimal pattern is accepted, and the result is the same as for -1.
  EXPECT_EQ(Util_TextToValue(S("0xFFFFFFFFFFFFFFFF"), 0, C_BASE_TYPE_LONGLONG, 0), QByteArray(8, '\xFF'));
  EXPECT_EQ(Util_TextToValue(S("-1"), 0, C_BASE_TYPE_UINT, 0), QByteArray());
  EXPECT_EQ(Util_TextToValue(S("65536"), 0, C_BASE_TYPE_USHORT, 0), QByteArray());
  EXPECT_EQ(Util_TextToValue(S("2k"), 0, C_BASE_TYPE_UINT, 0),
            bytes({2, 0, 0, 0}));  // the unit is removed, not scaled
  EXPECT_EQ(Util_TextToValue(S(""), 0, C_BASE_TYPE_UINT, 0), QByteArray());
  const double d = 1.5;
  EXPECT_EQ(Util_TextToValue(S("1.5"), 0, C_BASE_TYPE_DOUBLE, 0),
            QByteArray(reinterpret_cast<const char*>(&d), 8));
  const float f = 2.5f;
  EXPECT_EQ(Util_TextToValue(S("2,5"), 0, C_BASE_TYPE_FLOAT, 0),
            QByteArray(reinterpret_cast<const char*>(&f), 4));
  // Without a plug-in an int has no size; a float has none either, and that is reported.
  Core::CTypeInfoQuery = nullptr;
  EXPECT_EQ(Util_TextToValue(S("5"), 0, C_BASE_TYPE_INT, 0), QByteArray());
  EXPECT_EQ(Util_TextToValue(S("5"), 0, C_BASE_TYPE_CHAR, 0), bytes({5}));
  EXPECT_EQ(Util_TextToValue(S("1.0"), 0, C_BASE_TYPE_FLOAT, 0), QByteArray());
  // Of the three conversions above only the float one is logged: the int fails silently and the
  // char succeeds.
  EXPECT_EQ(g_log.join(u'\n').toStdString(),
            "Parsing of floating point types < 4 bytes not yet implemented");  // the log capitalises
}

TEST_F(ConversionsTest, ValueBytesRoundTripForEveryBaseType) {
  std::mt19937_64 rng(5);
  for (int type = C_BASE_TYPE_CHAR; type <= static_cast<int>(C_BASE_TYPE_ENUM); ++type) {
    // Bool is checked separately below because random bytes are mostly not valid bools.
    if (type == C_BASE_TYPE_LONGDOUBLE || type == C_BASE_TYPE_POINTER || type == C_BASE_TYPE_BOOL) continue;
    CORE_CTYPE_INFO info{};
    ASSERT_EQ(Ilp32Query(0, type, &info), 0);
    const int size =
        type == C_BASE_TYPE_CHAR || type == C_BASE_TYPE_UCHAR ? 1 : static_cast<int>(info.ByteSize);
    for (int i = 0; i < 300; ++i) {
      U8 raw[8];
      const U64 r = rng();
      std::memcpy(raw, &r, 8);
      // The expected bytes are the first ones of the random buffer, as many as the type holds.
      const QByteArray value(reinterpret_cast<const char*>(raw), size);
      if (type == C_BASE_TYPE_FLOAT || type == C_BASE_TYPE_DOUBLE) {
        const bool finite = size == 4 ? std::isfinite(*reinterpret_cast<const float*>(raw))
                                      : std::isfinite(*reinterpret_cast<const double*>(raw));
        if (!finite) continue;
        const QString text = Util_ValueToText(raw, 0, type, 10, 0, false, false);
        ASSERT_EQ(Util_TextToValue(text, 0, type, 0), value) << type << " " << text.toStdString();
        continue;
      }
      // Hexadecimal and binary texts of negative signed values are out of the signed range when read back.
      const bool negative = info.IsSigned && (raw[size - 1] & 0x80) != 0;
      for (int radix : {10, 16, 2}) {
        if (negative && radix != 10) continue;
        // The two lowest bits of the counter run through all four combinations of prefix and
        // grouping.
        const bool prefix = (i & 1) != 0;
        const bool group = (i & 2) != 0;
        const QString text = Util_ValueToText(raw, 0, type, radix, 0, prefix, group);
        ASSERT_FALSE(text.isEmpty()) << type << " " << radix;
        // Decimal text is read back with radix 0, which is unambiguous because the formatter
        // writes no leading zeros that could look octal. The other radixes are passed on, since
        // their text may carry no prefix. Separators are dropped while reading.
        ASSERT_EQ(Util_TextToValue(text, 0, type, radix == 10 ? 0 : radix), value)
            << type << " " << radix << " " << text.toStdString();
      }
    }
  }
  // bool holds 0 or 1.
  for (U8 b : {0, 1})
    EXPECT_EQ(Util_TextToValue(Util_ValueToText(&b, 0, C_BASE_TYPE_BOOL, 0, 0, false, false), 0,
                               C_BASE_TYPE_BOOL, 0),
              QByteArray(1, static_cast<char>(b)));
}
