#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/format.h"

namespace {

// Calls the engine without the compiler's printf checks, for the extensions ('^', unknown
// conversions, a trailing '%') that a checked call would warn about.
I32 VFormat(char* buf, I32 size, const char* fmt, ...) {
  FORMAT_OUTPUT out = {123, size, buf};
  va_list args;
  va_start(args, fmt);
  I32 r = Util_VFormat(&out, fmt, args);
  va_end(args);
  return r;
}

std::string Fmt(const char* fmt, ...) {
  char buf[512];
  FORMAT_OUTPUT out = {0, sizeof(buf), buf};
  va_list args;
  va_start(args, fmt);
  Util_VFormat(&out, fmt, args);
  va_end(args);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Engine: the cases the behaviour is defined by.

TEST(FormatEngine, BoundedOutputAndFullLength) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(Util_SNPrintf(buf, 4, "%s", "abcdef"), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(VFormat(buf, 4, "%s", "abcdef"), 6);
  // A null buffer only counts; capacity 1 holds just the terminator; an empty format gives 0.
  EXPECT_EQ(VFormat(nullptr, 0, "%d-%s", 12345, "xyz"), 9);
  char one[1] = {'x'};
  EXPECT_EQ(VFormat(one, 1, "hello"), 5);
  EXPECT_EQ(one[0], '\0');
  char e[3] = {'x', 'x', 'x'};
  EXPECT_EQ(VFormat(e, 3, ""), 0);
  EXPECT_EQ(e[0], '\0');
  EXPECT_EQ(e[1], 'x');
  // Padding and precision zeros are cut at the buffer end like any other text.
  char small[6];
  memset(small, 'x', sizeof(small));
  EXPECT_EQ(VFormat(small, 5, "%10d|%-8s|%.12f", 7, "ab", 1.0), 34);
  EXPECT_STREQ(small, "    ");
  EXPECT_EQ(small[5], 'x');
}

TEST(FormatEngine, HugeWidthsNeitherOverflowNorWriteOutside) {
  char buf[8];
  memset(buf, 'x', sizeof(buf));
  // Two widths near INT_MAX would wrap a 32-bit count; the count saturates instead.
  EXPECT_EQ(VFormat(buf, 4, "%2147483647d%2147483647d", 1, 2), INT32_MAX);
  EXPECT_STREQ(buf, "   ");
  EXPECT_EQ(buf[4], 'x');
  EXPECT_EQ(VFormat(nullptr, 0, "%*d", INT_MIN, 5), INT32_MAX);
  EXPECT_EQ(VFormat(nullptr, 0, "%99999999999d", 5), INT32_MAX);
}

TEST(FormatEngine, IntegerFlagsWidthPrecision) {
  struct Case {
    const char* fmt;
    int value;
    const char* expected;
  } cases[] = {
      {"%5d|%-5d|%05d", 42, nullptr},  // checked below with three arguments
      {"%+d", 0, "+0"},
      {"% d", 5, " 5"},
      {"%05d", -42, "-0042"},
      {"%.0d", 0, ""},
      {"%d", 0, "0"},
      {"%#x", 0, "0x0"},
      {"%#o", 8, "010"},
      {"%#X", 255, "0XFF"},
      {"%'u", 1234567, "1,234,567"},
      {"%'d", -1234567, "-1,234,567"},
      {"%'d", 123, "123"},
      {"%'12d", 1234567, "   1,234,567"},
      {"%-+6d|", 7, "+7    |"},
      {"%08.3d", 7, "     007"},  // '0' is ignored with a precision
  };
  for (const Case& c : cases) {
    if (!c.expected) continue;
    EXPECT_EQ(Fmt(c.fmt, c.value), c.expected) << c.fmt;
  }
  EXPECT_EQ(Fmt("%5d|%-5d|%05d", 42, 42, 42), "   42|42   |00042");
  EXPECT_EQ(Fmt("%*d|%-*d|%.*d", 4, 1, -4, 2, 3, 3), "   1|2   |003");
  EXPECT_EQ(Fmt("%.*d", -1, 0), "0");  // a negative precision argument means none
}

TEST(FormatEngine, LengthModifiersReadNativeWidths) {
  EXPECT_EQ(Fmt("%hhd %hhu %hd %hu", 300, 300, 70000, 70000), "44 44 4464 4464");
  EXPECT_EQ(Fmt("%ld", LONG_MIN), "-9223372036854775808");
  EXPECT_EQ(Fmt("%lu", ULONG_MAX), "18446744073709551615");
  EXPECT_EQ(Fmt("%lld %llx", LLONG_MAX, 0x123456789abcdefULL), "9223372036854775807 123456789abcdef");
  EXPECT_EQ(Fmt("%jd %zu %zd %td", INTMAX_MIN, SIZE_MAX, (ssize_t)-5, (ptrdiff_t)PTRDIFF_MIN),
            "-9223372036854775808 18446744073709551615 -5 -9223372036854775808");
  // "L" reads long long for integers and long double for floats, as the compiler checks them.
  EXPECT_EQ(Fmt("%Ld|%Lf", (long long)1 << 40, 1.25L), "1099511627776|1.250000");
  // Integers after a 64-bit one stay in step.
  EXPECT_EQ(Fmt("%lx %d %s", 0xFFFFFFFFFFUL, 9, "z"), "ffffffffff 9 z");
}

TEST(FormatEngine, CharactersStringsPointers) {
  EXPECT_EQ(Fmt("%s", (const char*)nullptr), "(null)");
  EXPECT_EQ(Fmt("%.2s", "abc"), "ab");
  EXPECT_EQ(Fmt("%-4s|", "ab"), "ab  |");
  EXPECT_EQ(Fmt("%05s", "ab"), "   ab");  // strings always pad with blanks
  EXPECT_EQ(Fmt("%.3s", "a"), "a");
  EXPECT_EQ(Fmt("%3c|%-3c|%03c", 'a', 'b', 'c'), "  a|b  |00c");
  EXPECT_EQ(Fmt("%p", (void*)0x1234), "0000000000001234");
  EXPECT_EQ(Fmt("%#p", (void*)0xabcdef0123456789), "#abcdef0123456789");
  EXPECT_EQ(Fmt("%20p|", (void*)0x1), "    0000000000000001|");
  EXPECT_EQ(Fmt("100%%"), "100%");
}

TEST(FormatEngine, CountStoresMatchTheirObjects) {
  // Each store writes exactly its object: the guard bytes around it survive.
  struct {
    unsigned char before[8];
    union {
      signed char c;
      short h;
      int i;
      long l;
      long long ll;
      size_t z;
      unsigned char raw[8];
    } v;
    unsigned char after[8];
  } g;
  auto reset = [&] { memset(&g, 0xAA, sizeof(g)); };
  reset();
  Fmt("abc%hhn", &g.v.c);
  EXPECT_EQ(g.v.c, 3);
  EXPECT_EQ(g.v.raw[1], 0xAA);
  reset();
  Fmt("abcd%hn", &g.v.h);
  EXPECT_EQ(g.v.h, 4);
  EXPECT_EQ(g.v.raw[2], 0xAA);
  reset();
  Fmt("ab%n", &g.v.i);
  EXPECT_EQ(g.v.i, 2);
  EXPECT_EQ(g.v.raw[4], 0xAA);
  reset();
  Fmt("%5d%ln", 1, &g.v.l);
  EXPECT_EQ(g.v.l, 5);
  reset();
  Fmt("x%lln", &g.v.ll);
  EXPECT_EQ(g.v.ll, 1);
  reset();
  Fmt("xyz%zn", &g.v.z);
  EXPECT_EQ(g.v.z, 3u);
  EXPECT_EQ(g.after[0], 0xAA);
  EXPECT_EQ(g.before[7], 0xAA);
}

TEST(FormatEngine, UnknownConversionAndTrailingPercent) {
  char buf[16];
  EXPECT_EQ(VFormat(buf, sizeof(buf), "abc%q"), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(VFormat(buf, sizeof(buf), "abc%qdef%d", 5), 7);  // nothing consumed by %q
  EXPECT_STREQ(buf, "abcdef5");
  EXPECT_EQ(VFormat(buf, sizeof(buf), "abc%"), -1);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(VFormat(buf, sizeof(buf), "ab%-08.3l"), -1);  // cut-off specification
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(VFormat(buf, sizeof(buf), nullptr), 0);
  EXPECT_STREQ(buf, "");
}

TEST(FormatEngine, FloatingPoint) {
  struct Case {
    const char* fmt;
    double value;
    const char* expected;
  } cases[] = {
      {"%f", 1.5, "1.500000"},
      {"%.0f", 2.5, "3"},  // halves round away from zero
      {"%.0f", 0.5, "1"},
      {"%.1f", -0.25, "-0.3"},
      {"%f", -0.0, "-0.000000"},
      {"%f", 1e20, "100000000000000000000.000000"},
      {"%e", 0.0, "0.000000e+00"},
      {"%E", 1e-300, "1.000000E-300"},
      {"%e", 1e100, "1.000000e+100"},
      {"%g", 100000, "100000"},
      {"%g", 1000000, "1e+06"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-05"},
      {"%g", 1.5, "1.5"},
      {"%g", 0, "0"},
      {"%G", 1.5e-10, "1.5E-10"},
      {"%5f", NAN, "  nan"},
      {"%+F", INFINITY, "+INF"},
      {"%-6e|", -INFINITY, "-inf  |"},
      {"%06.2f", -1.5, "-01.50"},
      {"%-8.2f|", 1.5, "1.50    |"},
      {"%#.0f", 3.0, "3."},
      {"%#g", 1.5, "1.50000"},
      {"%.3e", 9.9996, "1.000e+01"},
      {"%.20f", 0.5, "0.50000000000000000000"},
      {"%.20f", 0.1, "0.10000000000000000555"},  // exact digits at any precision
      {"%.3f", 1.0005, "1.000"},                 // 1.0005 is a little below the half
      {"%.1e", 0.375, "3.8e-01"},
      {"%g", 10365.75, "10365.8"},
      {"%.17g", 7.20372127e-05, "7.2037212700000003e-05"},
      {"%.14e", -4.7958975140097142e-182, "-4.79589751400971e-182"},
      {"%.0e", 125.0, "1e+02"},
      {"%.1e", 125.0, "1.3e+02"},  // an integer half
      {"%g", 999999.5, "1e+06"},   // the style follows the rounded value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fmt(c.fmt, c.value), c.expected) << c.fmt << " " << c.value;
  }
  // Precisions past every digit a double has go on with zeros; the count still comes out right.
  static char big[4000];
  EXPECT_EQ(VFormat(big, sizeof(big), "%.1200f", 0.1), 1202);
  EXPECT_EQ(std::string(big).substr(0, 22), "0.10000000000000000555");
  EXPECT_EQ(std::string(big).find_first_not_of('0', 60), std::string::npos);
  EXPECT_EQ(VFormat(big, sizeof(big), "%.900e", 3.0), 906);
  EXPECT_EQ(std::string(big).substr(900), "00e+00");
  EXPECT_EQ(VFormat(nullptr, 0, "%.2000000000f", 1.0), 2000000002);
  // The largest double with all its 309 digits.
  EXPECT_EQ(Fmt("%.0f", DBL_MAX),
            "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766"
            "87817154"
            "045895351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586"
            "85084551"
            "339423045832369032229481658085593321233482747978262041447231687381771809192998812504040261841248"
            "58368");
}

TEST(FormatEngine, EngineeringNotation) {
  char buf[64];
  struct Case {
    const char* fmt;
    double value;
    const char* expected;
  } cases[] = {
      {"%^e", 12345.678, "12.345678e+03"},
      {"%^.2e", 0.00123, "1.23e-03"},
      {"%^.2e", 0.000123, "123.00e-06"},
      {"%^.1e", 0.0123, "12.3e-03"},
      {"%^e", 1.0, "1.000000e+00"},
      {"%^E", -4.7e-9, "-4.700000E-09"},
      {"%^g", 47000.0, "47000"},  // fixed-point style is not affected
      {"%^g", 4.7e7, "47e+06"},
      {"%^.1e", 12.25, "12.3e+00"},     // a half rounds away from zero at the last digit shown
      {"%^.2e", 99.999, "100.00e+00"},  // carried to three digits before the point
      {"%^.1e", 999.96, "1.0e+03"},     // carried into the next group of three
      {"%^.1e", -0.00099996, "-1.0e-03"},
      {"%^.0e", 5e-324, "5e-324"},
      {"%^.3e", 1.7976931348623157e308, "179.769e+306"},
  };
  for (const Case& c : cases) {
    VFormat(buf, sizeof(buf), c.fmt, c.value);
    EXPECT_STREQ(buf, c.expected) << c.fmt << " " << c.value;
  }
}

TEST(FormatEngine, ValuesBelowTheNormalRange) {
  // The C library's exact decimal expansion is the reference for these few digits.
  for (double v : {5e-324, 4.9406564584124654e-320, 1.2345e-310, 2.2250738585072014e-308, 1e-300}) {
    for (const char* fmt : {"%e", "%.3e", "%g", "%.10g", "%f"}) {
      char ref[128];
      snprintf(ref, sizeof(ref), fmt, v);
      EXPECT_EQ(Fmt(fmt, v), ref) << fmt << " " << v;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// C text helpers.

TEST(FormatHelpers, CopyAndAppendCut) {
  char buf[8];
  memset(buf, 'x', sizeof(buf));
  EXPECT_EQ(Util_StrCopyN(buf, "abcdefghij", 5), buf);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], 'x');
  Util_StrCopyN(buf, "zz", 0);  // nothing at all
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(Util_StrCopyN(nullptr, "a", 4), nullptr);

  char app[8] = "ab";
  char* at = Util_StrAppendN(app, "cdefghij", 3, 8);
  EXPECT_EQ(at, app + 2);
  EXPECT_STREQ(app, "abcde");
  at = Util_StrAppendN(app, "xyz", 10, 8);
  EXPECT_EQ(at, app + 5);
  EXPECT_STREQ(app, "abcdexy");
  EXPECT_EQ(Util_StrAppendN(app, "q", 1, 8), app);  // full: nothing appended
  EXPECT_STREQ(app, "abcdexy");
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(Util_StrAppendN(unterminated, "x", 1, 4), unterminated);

  char* dup = Util_StrDup("hi");
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(memcmp(dup, "hi\0\0", 4), 0);
  free(dup);
  dup = Util_StrDup(nullptr);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup[0], 0);
  EXPECT_EQ(dup[1], 0);
  free(dup);
}

TEST(FormatHelpers, QuoteAndReplace) {
  char t[256] = "abc";
  EXPECT_EQ(Util_StrQuote(t), 0);
  EXPECT_STREQ(t, "\"abc\"");
  std::string s253(253, 'a'), s254(254, 'a');
  strcpy(t, s253.c_str());
  EXPECT_EQ(Util_StrQuote(t), 0);
  EXPECT_EQ(strlen(t), 255u);
  strcpy(t, s254.c_str());
  EXPECT_EQ(Util_StrQuote(t), -1);
  EXPECT_EQ(std::string(t), s254);
  EXPECT_EQ(Util_StrQuote(nullptr), -1);

  char r[16] = "a-b-c";
  EXPECT_EQ(Util_StrReplaceFirst(sizeof(r), r, "-", "+="), 0);
  EXPECT_STREQ(r, "a+=b-c");
  EXPECT_EQ(Util_StrReplaceFirst(sizeof(r), r, "zz", "y"), 0);
  EXPECT_STREQ(r, "a+=b-c");
  // Decided before searching: a pattern that does not occur still fails when it would not fit.
  EXPECT_EQ(Util_StrReplaceFirst(8, r, "zz", "yyyyy"), -1);
  EXPECT_EQ(Util_StrReplaceFirst(sizeof(r), r, nullptr, "y"), -1);

  char a[16] = "aXbXc";
  EXPECT_EQ(Util_StrReplaceAll(sizeof(a), a, "X", "XX"), 0);  // inserted text is not searched again
  EXPECT_STREQ(a, "aXXbXXc");
  EXPECT_EQ(Util_StrReplaceAll(sizeof(a), a, "XX", "-"), 0);
  EXPECT_STREQ(a, "a-b-c");
  EXPECT_EQ(Util_StrReplaceAll(sizeof(a), a, "-", "<--->"), 0);  // 13 characters fit
  EXPECT_STREQ(a, "a<--->b<--->c");
  EXPECT_EQ(Util_StrReplaceAll(sizeof(a), a, "<--->", "<------>"), -1);  // 19 characters: unchanged
  EXPECT_STREQ(a, "a<--->b<--->c");
  EXPECT_EQ(Util_StrReplaceAll(sizeof(a), a, "", "x"), 0);  // an empty pattern occurs nowhere
  EXPECT_STREQ(a, "a<--->b<--->c");
}

TEST(FormatHelpers, SpacesDashesDigitsBaseNames) {
  const char* three = Util_Spaces(3);
  EXPECT_STREQ(three, "   ");
  EXPECT_EQ(Util_Spaces(3), three);  // a constant
  EXPECT_STREQ(Util_Spaces(0), "");
  EXPECT_STREQ(Util_Dashes(-4), "");
  const char* sp = Util_Spaces(20);
  EXPECT_EQ(std::string(sp), std::string(20, ' '));
  const char* da = Util_Dashes(20);
  EXPECT_EQ(sp, da);  // one shared buffer: the later call decides its contents
  EXPECT_EQ(std::string(sp), std::string(20, '-'));
  EXPECT_EQ(std::string(Util_Spaces(1000)), std::string(1000, ' '));
  EXPECT_EQ(std::string(Util_Dashes(12)), std::string(12, '-'));

  EXPECT_EQ(Util_HexDigitCount(0), 1);
  EXPECT_EQ(Util_HexDigitCount(0xFFFFFFFF), 8);
  EXPECT_EQ(Util_HexDigitCount(0x100000000ull), 9);
  EXPECT_EQ(Util_HexDigitCount(~0ull), 16);

  EXPECT_STREQ(Util_BaseName("C:\\src\\main.c"), "main.c");
  EXPECT_STREQ(Util_BaseName("/a/b/c.h"), "c.h");
  EXPECT_STREQ(Util_BaseName("plain"), "plain");
  EXPECT_STREQ(Util_BaseName("dir/"), "");
  EXPECT_STREQ(Util_BaseName(nullptr), "");
}

TEST(FormatHelpers, NumberReaders) {
  const U8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(Util_ReadU64(bytes, true), 0x0102030405060708ull);
  EXPECT_EQ(Util_ReadU64(bytes, false), 0x0807060504030201ull);
  EXPECT_EQ(Util_ReadU32(bytes, true), 0x01020304u);
  EXPECT_EQ(Util_ReadU32(bytes, false), 0x04030201u);

  struct {
    const char* text;
    I32 result;
    U32 value;
  } numbers[] = {
      {"0x1G", 0, 1},   {"12ab", 0, 12}, {"0x", -1, 777},      {"x1", -1, 777},
      {"0XfF", 0, 255}, {"", -1, 777},   {"4294967297", 0, 1}, {"0x123456789", 0, 0x23456789},
      {" 5", -1, 777},  {"007", 0, 7},
  };
  for (const auto& c : numbers) {
    U32 v = 777;
    EXPECT_EQ(Util_ParseNumber(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  EXPECT_EQ(Util_ParseNumber(nullptr, nullptr), -1);

  const char* cur = "  \t-0x1F rest";
  I64 h = 0;
  EXPECT_EQ(Util_ParseHex64(&cur, &h), 0);
  EXPECT_EQ(h, -31);
  EXPECT_STREQ(cur, " rest");
  cur = "ff";
  EXPECT_EQ(Util_ParseHex64(&cur, &h), 0);
  EXPECT_EQ(h, 255);
  cur = "\n0x";
  h = 5;
  EXPECT_EQ(Util_ParseHex64(&cur, &h), -1);
  EXPECT_EQ(h, 5);
  cur = "FFFFFFFFFFFFFFFF";
  EXPECT_EQ(Util_ParseHex64(&cur, &h), 0);
  EXPECT_EQ(h, -1);
}

// The immediates of instruction texts: the first run of hexadecimal digits and "x" read as one number.
TEST(FormatNumbers, HexRun) {
  const struct {
    const char* text;
    I32 result;
    U64 value;
  } runs[] = {
      {"#0x1000", 0, 0x1000},
      {"r3, #0xFFFF", 0, 0x3},  // the first run is the register's digit
      {"#:lower16:", 0, 0xE},   // "e" of "lower" comes first
      {"  ffffffffffffffff", 0, ~0ull},
      {"0x1234567890abcdef", -1, 99},  // 18 characters with the prefix
      {"12345678901234567", -1, 99},   // 17 characters
      {"#", -1, 99},
      {"0x", -1, 99},
      {"1x2", -1, 99},
  };
  for (const auto& c : runs) {
    U64 v = 99;
    EXPECT_EQ(Util_ParseHexRun(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  EXPECT_EQ(Util_ParseHexRun(nullptr, nullptr), -1);
}

// ---------------------------------------------------------------------------------------------
// Texts of quantities.

TEST(FormatQuantities, ByteSizes) {
  struct {
    I64 bytes;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},
      {1, "1 Byte"},
      {-1, "-1 Byte"},
      {2, "2 Bytes"},
      {512, "512 Bytes"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {-1536, "-1.5 KB"},
      {1LL << 29, "512 MB"},
      {3LL << 29, "1.5 GB"},
      {5LL << 30, "5 GB"},
      {-(2LL << 30), "-2 GB"},
      {(1LL << 20) + (1LL << 19), "1.5 MB"},
      {(1LL << 33) + 3, "8589934595 Bytes"},  // the whole magnitude, not its low 32 bits
      {INT64_MIN + 1, "-9223372036854775807 Bytes"},
  };
  for (const auto& c : cases) {
    char out[64];
    Util_FormatByteSize(c.bytes, out);
    EXPECT_STREQ(out, c.text) << c.bytes;
  }
  SIZE_BLOCK flash1[] = {{4, 1024}, {2, 512}, {0, 0}};
  SIZE_BLOCK flash2[] = {{1, 1 << 20}, {0, 0}};
  const SIZE_BLOCK* lists[] = {flash1, flash2};
  char out[256];
  EXPECT_EQ(Util_FormatSizeList(lists, 2, out), 5u * 1024 + (1u << 20));
  EXPECT_STREQ(out, "5 KB + 1 MB");
  EXPECT_EQ(Util_FormatSizeList(lists, 0, out), 0u);
  EXPECT_STREQ(out, "-");
}

TEST(FormatQuantities, TimesAndFrequencies) {
  EXPECT_STREQ(Util_FormatTime(1234567891, true, true, true), "1.234 567 891 s");
  EXPECT_STREQ(Util_FormatTime(61000000, false, false, false), "01:01.000000");
  EXPECT_EQ(Util_FormatTime(0, false, false, false), Util_SharedTextBuffer);
  EXPECT_STREQ(Util_FormatTime(0, false, false, false), "0.000000");
  EXPECT_STREQ(Util_FormatTime(3723004005ull, true, false, true), "1:02:03.004 005 s");
  EXPECT_STREQ(Util_FormatTime(3723004005006ull, false, true, false), "1:02:03.004005006");
  EXPECT_EQ(Util_TimeTextWidth(0), 13);
  EXPECT_EQ(Util_TimeTextWidth(60000000001ull), 16);
  EXPECT_EQ(Util_TimeTextWidth(3600000000001ull), 18);
  EXPECT_EQ(Util_TimeTextWidth(4000000000000000ull), 22);

  char f[20];
  EXPECT_STREQ(Util_FormatFrequency(4000000, f), "4 MHz");
  EXPECT_STREQ(Util_FormatFrequency(12000, f), "12 kHz");
  EXPECT_STREQ(Util_FormatFrequency(2500000, f), "2500000 Hz");
  EXPECT_STREQ(Util_FormatFrequency(999, f), "999 Hz");
  const char* neg = Util_FormatFrequency(-5, f);
  EXPECT_STREQ(neg, "0");
  EXPECT_NE(neg, f);
}

TEST(FormatQuantities, GroupedDecimals) {
  char out[16];
  EXPECT_STREQ(Util_FormatGroupedDecimal(1234567, 0, out), "1 234 567");
  EXPECT_STREQ(Util_FormatGroupedDecimal(42, 6, out), "    42");
  EXPECT_STREQ(Util_FormatGroupedDecimal(0, 0, out), "0");
  EXPECT_STREQ(Util_FormatGroupedDecimal(1000, 0, out), "1 000");
  // Too wide for 15 characters: only the rightmost 15 stay.
  EXPECT_STREQ(Util_FormatGroupedDecimal(12345678901234567890ull, 0, out), "901 234 567 890");
  EXPECT_STREQ(Util_FormatGroupedDecimal(5, -3, out), "");
}

TEST(FormatQuantities, FloatingPointBitLayouts) {
  auto bitsOf = [](double v) {
    U64 raw;
    memcpy(&raw, &v, 8);
    char buf[128];
    BITS_OUTPUT o = {buf, sizeof(buf), 0, 1000};
    I32 n = Util_FormatDoubleBits(&o, raw >> 63, (raw >> 52) & 0x7FF, raw & 0xFFFFFFFFFFFFFull);
    EXPECT_EQ(n, static_cast<I32>(strlen(buf)) + 1);
    return std::string(buf);
  };
  std::string zeros8 = " 00000000";
  std::string mant0 = "0000";
  for (int i = 0; i < 6; ++i) mant0 += zeros8;
  EXPECT_EQ(bitsOf(1.0), "0 01111111111 [1.]" + mant0);
  EXPECT_EQ(bitsOf(INFINITY), "0 11111111111 " + mant0);
  EXPECT_EQ(bitsOf(-0.0), "1 00000000000 [0.]" + mant0);
  EXPECT_EQ(bitsOf(1.5),
            "0 01111111111 [1.]1000" + std::string(" 00000000") + zeros8 + zeros8 + zeros8 + zeros8 + zeros8);

  char buf[64];
  BITS_OUTPUT o = {buf, sizeof(buf), 0, 1000};
  U32 raw;
  float f = -2.5f;
  memcpy(&raw, &f, 4);
  EXPECT_EQ(Util_FormatFloatBits(&o, raw >> 31, (raw >> 23) & 0xFF, raw & 0x7FFFFF), 41);
  EXPECT_STREQ(buf, "1 10000000 [1.]0100000 00000000 00000000");

  // The limit and the capacity both cut; the text stays terminated.
  char tiny[8];
  BITS_OUTPUT t = {tiny, sizeof(tiny), 0, 1000};
  Util_FormatFloatBits(&t, 0, 0x80, 0);
  EXPECT_STREQ(tiny, "0 10000");
  BITS_OUTPUT l = {buf, sizeof(buf), 0, 3};
  Util_FormatFloatBits(&l, 1, 0x80, 0);
  EXPECT_STREQ(buf, "1 1");
  // Appending after a caller's own prefix.
  strcpy(buf, "b'");
  BITS_OUTPUT p = {buf, sizeof(buf), 2, 1000};
  Util_FormatFloatBits(&p, 0, 0, 1);
  EXPECT_STREQ(buf, "b'0 00000000 [0.]0000000 00000000 00000001");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Differential test against the C library's snprintf over a generated table of formats and
// values. Every case must agree exactly unless it falls under one of the deliberate differences
// (the table at the end), where the case checks the engine's own rule instead.

namespace diff {

struct Run {
  std::string text;
  int ret;
};

template <class... A>
Run Ours(const std::string& fmt, A... a) {
  char buf[1024];
  int ret = VFormat(buf, sizeof(buf), fmt.c_str(), a...);
  // The same call into a small buffer must hold the start of the same text.
  char small[8];
  int retSmall = VFormat(small, sizeof(small), fmt.c_str(), a...);
  EXPECT_EQ(retSmall, ret) << fmt;
  EXPECT_EQ(std::string(small), std::string(buf).substr(0, 7)) << fmt;
  return {buf, ret};
}

template <class... A>
Run Ref(const std::string& fmt, A... a) {
  char buf[1024];
  int ret = snprintf(buf, sizeof(buf), fmt.c_str(), a...);
  return {buf, ret};
}

struct Tally {
  int agreed = 0;
  std::map<std::string, int> named;
  int failures = 0;

  void Fail(const std::string& what) {
    if (++failures <= 25) ADD_FAILURE() << what;
  }
  void Check(bool ok, const char* name, const std::string& fmt, const std::string& value, const Run& ours,
             const Run& ref) {
    if (ok)
      ++named[name];
    else
      Fail(std::string(name) + ": format '" + fmt + "' value " + value + ": ours '" + ours.text + "', C '" +
           ref.text + "'");
  }
  void Same(const std::string& fmt, const std::string& value, const Run& ours, const Run& ref) {
    if (ours.text == ref.text && ours.ret == ref.ret)
      ++agreed;
    else
      Fail("format '" + fmt + "' value " + value + ": ours '" + ours.text + "' (" + std::to_string(ours.ret) +
           "), C '" + ref.text + "' (" + std::to_string(ref.ret) + ")");
  }
};

std::string Without(std::string s, char c) {
  s.erase(std::remove(s.begin(), s.end(), c), s.end());
  return s;
}

std::string Replace(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

const std::vector<std::string> kFlags = {"",   "-",  "+",  " ",  "#",  "0", "-0", "+0", " +",
                                         "#0", "-#", "#+", " 0", "-+", "'", "-'", "+'"};
const std::vector<std::string> kWidths = {"", "1", "6", "13"};

// ----- integers

template <class T>
void IntegerCases(Tally& t, const char* lenMod, const std::vector<T>& values) {
  const std::vector<std::string> precs = {"", ".0", ".1", ".4", ".10"};
  for (char conv : std::string("diuoxX"))
    for (const std::string& fl : kFlags)
      for (const std::string& w : kWidths)
        for (const std::string& pr : precs)
          for (T v : values) {
            std::string fmt = "%" + fl + w + pr + lenMod + conv;
            Run ours = Ours(fmt, v);
            Run ref = Ref(fmt, v);
            std::string val = std::to_string(v);
            bool grouped = fl.find('\'') != std::string::npos && (conv == 'd' || conv == 'i' || conv == 'u');
            bool alt = fl.find('#') != std::string::npos;
            if (grouped) {
              // The C library groups by the locale ("C": no grouping); the engine always puts a ','
              // between groups of three digits.
              Run plain = Ref(Without(fmt, '\''), v);
              std::string digits = Trim(ours.text);
              bool ok = Trim(Without(ours.text, ',')) == Trim(plain.text);
              // Commas stand exactly every three digits from the right of the digit run.
              size_t last = digits.find_last_of("0123456789");
              for (size_t i = 0; ok && last != std::string::npos && i <= last; ++i) {
                size_t fromRight = last - i;
                char c = digits[i];
                if (c == ',') ok = fromRight % 4 == 3;
              }
              if (ours.text == ref.text)
                t.Same(fmt, val, ours, ref);
              else
                t.Check(ok, "grouping without locale", fmt, val, ours, ref);
            } else if (alt && (conv == 'o' || conv == 'x' || conv == 'X') && ours.text != ref.text) {
              // '#' writes its prefix also for 0, and the octal '0' in front of any precision zeros.
              bool ok = std::strtoull(Trim(ours.text).c_str(), nullptr, conv == 'o' ? 8 : 16) ==
                            std::strtoull(Trim(ref.text).c_str(), nullptr, conv == 'o' ? 8 : 16) &&
                        ours.text.size() >= ref.text.size();
              t.Check(ok, conv == 'o' ? "octal prefix always written" : "hex prefix on zero", fmt, val, ours,
                      ref);
            } else {
              t.Same(fmt, val, ours, ref);
            }
          }
}

// ----- characters and strings

void TextCases(Tally& t) {
  const std::vector<std::string> precs = {"", ".0", ".2", ".5", ".8"};
  const std::vector<std::string> flags = {"", "-", "0", "-0", "+", " ", "#"};
  for (const std::string& fl : flags)
    for (const std::string& w : kWidths)
      for (const std::string& pr : precs) {
        std::string fmt = "%" + fl + w + pr + "s";
        for (const char* v : {"", "a", "abc", "hello world", (const char*)nullptr}) {
          Run ours = Ours(fmt, v);
          Run ref = Ref(fmt, v);
          if (!v && ours.text != ref.text)
            // A null string is "(null)", cut by the precision like any other text.
            t.Check(ours.text == Ref(fmt, "(null)").text, "null string cut by precision", fmt, "null", ours,
                    ref);
          else
            t.Same(fmt, v ? v : "null", ours, ref);
        }
        fmt = "%" + fl + w + pr + "c";
        for (int c : {'A', '%', ' '}) {
          Run ours = Ours(fmt, c);
          Run ref = Ref(fmt, c);
          bool zero = fl.find('0') != std::string::npos && fl.find('-') == std::string::npos;
          if (zero && ours.text != ref.text) {
            // '0' pads a character with zeros.
            std::string expect = Replace(ref.text.substr(0, ref.text.size() - 1), ' ', '0') + ref.text.back();
            t.Check(ours.text == expect, "zero-padded character", fmt, std::string(1, char(c)), ours, ref);
          } else {
            t.Same(fmt, std::string(1, char(c)), ours, ref);
          }
        }
      }
}

// ----- floating point

// The C library's text with halves rounded away from zero: in the rounding mode toward the value's
// side of zero it rounds a half outwards, and it prints digits that are exact unchanged.
Run RefAway(const std::string& fmt, double v) {
  int old = fegetround();
  fesetround(std::signbit(v) ? FE_DOWNWARD : FE_UPWARD);
  Run r = Ref(fmt, v);
  fesetround(old);
  return r;
}

// Whether the format rounds v at a true half: the exact expansion, which the C library prints at
// a large enough precision, holds a '5' and nothing but zeros behind the last digit kept.
bool IsExactHalf(char conv, int prec, double v) {
  static char buf[1600];
  int first;  // index in buf of the first digit not kept
  if (conv == 'f') {
    snprintf(buf, sizeof(buf), "%.1100f", std::fabs(v));
    first = static_cast<int>(std::strchr(buf, '.') - buf) + 1 + prec;
  } else {
    snprintf(buf, sizeof(buf), "%.800e", std::fabs(v));
    *std::strchr(buf, 'e') = 0;
    std::memmove(buf + 1, buf + 2, std::strlen(buf + 2) + 1);  // digits without the point
    int sig = conv == 'e' ? prec + 1 : (prec == 0 ? 1 : prec);
    first = sig;
  }
  if (first >= static_cast<int>(std::strlen(buf)) || buf[first] != '5') return false;
  for (const char* p = buf + first + 1; *p; ++p)
    if (*p != '0') return false;
  return true;
}

void FloatCase(Tally& t, const std::string& fmt, double v) {
  Run ours = Ours(fmt, v);
  Run ref = Ref(fmt, v);
  char valText[64];
  snprintf(valText, sizeof(valText), "%.17g", v);
  if (ours.text == ref.text && ours.ret == ref.ret) {
    ++t.agreed;
    return;
  }
  if (std::isnan(v)) {
    t.Check(ours.text == Ref(Without(Without(fmt, '+'), ' '), NAN).text, "nan without sign", fmt, valText,
            ours, ref);
    return;
  }
  if (std::isinf(v)) {
    t.Check(ours.text == Ref(Without(fmt, ' '), v).text, "infinity ignores blank flag", fmt, valText, ours,
            ref);
    return;
  }
  size_t dot = fmt.find('.');
  char conv = static_cast<char>(std::tolower(fmt.back()));
  int prec = dot == std::string::npos ? 6 : std::atoi(fmt.c_str() + dot + 1);
  bool half = IsExactHalf(conv, prec, v);
  char expLetter = fmt.back() == 'G' ? 'E' : 'e';
  if (conv == 'g' && fmt.find('#') != std::string::npos && ref.text.find(expLetter) != std::string::npos) {
    // The C library's fault: when rounding carries a '#' general text into exponent style, it drops
    // the zeros '#' keeps. The text must equal the exponent style at one digit less.
    std::string e = fmt.substr(0, dot == std::string::npos ? fmt.size() - 1 : dot) + "." +
                    std::to_string(prec == 0 ? 0 : prec - 1) + expLetter;
    Run want = half ? RefAway(e, v) : Ref(e, v);
    t.Check(ours.text == want.text && ours.ret == want.ret, "C library drops '#' zeros after a carry", fmt,
            valText, ours, ref);
    return;
  }
  if (half) {
    Run away = RefAway(fmt, v);
    t.Check(ours.text == away.text && ours.ret == away.ret, "exact half rounds away from zero", fmt, valText,
            ours, ref);
    return;
  }
  t.Same(fmt, valText, ours, ref);
}

const std::vector<std::string> kFloatFlags = {"",   "-",  "+",  " ",  "#",  "0", "-+",
                                              "+0", " 0", "#0", "-#", "#+", "-0"};
const std::vector<std::string> kFloatWidths = {"", "1", "10", "24", "45"};

std::string FloatFormat(const std::string& flags, const std::string& width, int prec, char conv) {
  return "%" + flags + width + (prec >= 0 ? "." + std::to_string(prec) : "") + conv;
}

// Values where texts go wrong: zeros, halves, powers of ten and their neighbours, the ends of the
// range, subnormals, and the cases that once failed.
std::vector<double> SpecialValues() {
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           1.5,
                           0.1,
                           0.125,
                           0.375,
                           2.5,
                           0.5,
                           9.5,
                           -0.25,
                           999999.5,
                           9.9996,
                           9.9999996e-5,
                           10365.75,
                           7.20372127e-05,
                           -4.7958975140097142e-182,
                           3.14159265358979,
                           -2.718281828,
                           123456.789,
                           1e-5,
                           1.234e-7,
                           6.02214076e23,
                           1e22,
                           1e23,
                           std::nextafter(1e23, 0.0),
                           1e100,
                           -1e-100,
                           65535.0,
                           1e15,
                           1e15 + 0.5,
                           9007199254740993.0,
                           123456789012.0,
                           DBL_MIN,
                           std::nextafter(DBL_MIN, 0.0),
                           DBL_TRUE_MIN,
                           2.2250738585072014e-308 / 3,
                           DBL_MAX,
                           -DBL_MAX,
                           NAN,
                           -NAN,
                           INFINITY,
                           -INFINITY};
  return v;
}

// A generated value of one of several kinds; for the halves, the precision that rounds at the
// half comes with it.
struct GeneratedValue {
  double value;
  int tiePrec[3];  // for f, e and g; -1 when the value is no half at any precision
};

int ExactSignificantDigits(double v) {
  char buf[1600];
  snprintf(buf, sizeof(buf), "%.800e", std::fabs(v));
  *std::strchr(buf, 'e') = 0;
  int n = static_cast<int>(std::strlen(buf));
  while (n > 0 && buf[n - 1] == '0') --n;
  return n - 1;  // the point does not count
}

GeneratedValue Generate(std::mt19937_64& rng) {
  GeneratedValue g = {0, {-1, -1, -1}};
  double sign = (rng() & 1) ? -1.0 : 1.0;
  switch (rng() % 6) {
    case 0: {  // any bit pattern: every exponent, subnormals included
      U64 bits = rng() & ~(U64(0x7FF) << 52);
      bits |= (rng() % 2047) << 52;
      if (rng() % 8 == 0) bits &= ~(U64(0x7FF) << 52);
      std::memcpy(&g.value, &bits, sizeof(bits));
      return g;
    }
    case 1: {  // ordinary magnitudes
      double m = std::ldexp(static_cast<double>(rng() >> 11), -53);
      g.value = sign * m * std::pow(10.0, static_cast<int>(rng() % 41) - 20);
      return g;
    }
    case 2: {  // short decimal texts, often near a half at some precision
      char text[64];
      snprintf(text, sizeof(text), "%llu.%llue%d", static_cast<unsigned long long>(rng() % 100000),
               static_cast<unsigned long long>(rng() % 100000), static_cast<int>(rng() % 31) - 15);
      g.value = sign * std::strtod(text, nullptr);
      return g;
    }
    case 3: {  // true halves: k / 2^n with k odd has n fraction digits ending in 5
      int n = 1 + static_cast<int>(rng() % 20);
      U64 k = (rng() % (U64(1) << 30)) | 1;
      g.value = sign * std::ldexp(static_cast<double>(k), -n);
      int sig = ExactSignificantDigits(g.value);
      g.tiePrec[0] = n - 1;
      g.tiePrec[1] = sig - 2;
      g.tiePrec[2] = sig - 1;
      return g;
    }
    case 4: {  // integers ending in 5, halves for e and g
      U64 k = (rng() % (U64(1) << 40)) * 10 + 5;
      g.value = sign * static_cast<double>(k);
      int sig = ExactSignificantDigits(g.value);
      g.tiePrec[1] = sig - 2;
      g.tiePrec[2] = sig - 1;
      return g;
    }
    default: {  // neighbours of powers of ten, where the exponent changes
      double p = std::pow(10.0, static_cast<int>(rng() % 600) - 300);
      int steps = static_cast<int>(rng() % 5) - 2;
      for (; steps > 0; --steps) p = std::nextafter(p, INFINITY);
      for (; steps < 0; ++steps) p = std::nextafter(p, 0.0);
      g.value = sign * p;
      return g;
    }
  }
}

void FloatCases(Tally& t) {
  // Every special value in every combination of flags, width and a set of precisions.
  const std::vector<int> precs = {-1, 0, 1, 2, 3, 5, 6, 10, 15, 16, 17, 20, 25, 40};
  for (char conv : std::string("fFeEgG"))
    for (const std::string& fl : kFloatFlags)
      for (const std::string& w : kFloatWidths)
        for (int prec : precs)
          for (double v : SpecialValues()) FloatCase(t, FloatFormat(fl, w, prec, conv), v);

  // Generated values with random formats, precisions 0 to 40.
  std::mt19937_64 rng(2024);
  const std::string convs = "fFeEgG";
  for (int i = 0; i < 150000; ++i) {
    GeneratedValue g = Generate(rng);
    size_t c = rng() % convs.size();
    char conv = convs[c];
    int prec = static_cast<int>(rng() % 43) - 2;  // -2 and -1: no precision given
    int tie = g.tiePrec[c / 2];
    if (tie >= 0 && tie <= 40 && rng() % 4 != 0) prec = tie;
    const std::string& fl = kFloatFlags[rng() % kFloatFlags.size()];
    const std::string& w = kFloatWidths[rng() % kFloatWidths.size()];
    FloatCase(t, FloatFormat(fl, w, prec < 0 ? -1 : prec, conv), g.value);
  }
}

}  // namespace diff

// Each deliberate difference from the C library, with one case that shows it; the differential test
// below accepts a disagreement only under one of these names.
struct DELIBERATE_DIFFERENCE {
  const char* name;
  bool cFault;  // not the engine's choice: the C library is wrong there
  std::string ours;
  std::string c;
  const char* c_expected;
};

std::vector<DELIBERATE_DIFFERENCE> DeliberateDifferences() {
  const char* volatile null = nullptr;
  char c[128];
  auto C = [&c](const char* fmt, auto... a) {
    snprintf(c, sizeof(c), fmt, a...);
    return std::string(c);
  };
  return {
      // The engine always groups by three with ','; the C library groups by locale ("C": none).
      {"grouping without locale", false, Fmt("%'d", 1234567), C("%'d", 1234567), "1234567"},
      // '#' writes "0" before octal digits also when precision zeros lead already.
      {"octal prefix always written", false, Fmt("%#.4o", 8), C("%#.4o", 8), "0010"},
      {"hex prefix on zero", false, Fmt("%#x", 0), C("%#x", 0), "0"},
      // A null string is "(null)" and cut by the precision like any text.
      {"null string cut by precision", false, Fmt("%.2s", null), C("%.2s", null), ""},
      {"zero-padded character", false, Fmt("%05c", 'x'), C("%05c", 'x'), "    x"},
      {"nan without sign", false, Fmt("%+f", -NAN), C("%+f", -NAN), "-nan"},
      {"infinity ignores blank flag", false, Fmt("% f", INFINITY), C("% f", INFINITY), " inf"},
      // A value exactly half-way rounds away from zero; the C library rounds it to even.
      {"exact half rounds away from zero", false, Fmt("%.0f|%.2f|%.0e", 2.5, 0.125, 2.5),
       C("%.0f|%.2f|%.0e", 2.5, 0.125, 2.5), "2|0.12|2e+00"},
      // '#' keeps the zeros of a general text; the C library loses them when rounding carries the
      // text into exponent style.
      {"C library drops '#' zeros after a carry", true, Fmt("%#g", 999999.7), C("%#g", 999999.7), "1.e+06"},
  };
}

TEST(FormatDifferential, DeliberateDifferencesTable) {
  const std::map<std::string, std::string> ours = {
      {"grouping without locale", "1,234,567"},
      {"octal prefix always written", "00010"},
      {"hex prefix on zero", "0x0"},
      {"null string cut by precision", "(n"},
      {"zero-padded character", "0000x"},
      {"nan without sign", "nan"},
      {"infinity ignores blank flag", "inf"},
      {"exact half rounds away from zero", "3|0.13|3e+00"},
      {"C library drops '#' zeros after a carry", "1.00000e+06"}};
  for (const DELIBERATE_DIFFERENCE& d : DeliberateDifferences()) {
    EXPECT_EQ(d.ours, ours.at(d.name)) << d.name;
    EXPECT_EQ(d.c, d.c_expected) << d.name;
  }
}

TEST(FormatDifferential, AgreesWithTheCLibraryOutsideTheDeliberateDifferences) {
  diff::Tally t;
  diff::IntegerCases<int>(t, "", {0, 1, -1, 42, -42, 255, 256, 1234567, INT_MAX, INT_MIN});
  diff::IntegerCases<int>(t, "hh", {0, 1, -1, 127, 128, 300, -129});
  diff::IntegerCases<int>(t, "h", {0, -1, 32767, 32768, 70000, -70000});
  diff::IntegerCases<long>(t, "l", {0L, -1L, LONG_MAX, LONG_MIN, 0x123456789abcdefL});
  diff::IntegerCases<long long>(t, "ll", {0LL, 7LL, -7LL, LLONG_MAX, LLONG_MIN, 1000000000000LL});
  diff::IntegerCases<intmax_t>(t, "j", {0, -5, INTMAX_MAX});
  diff::IntegerCases<size_t>(t, "z", {0, 1, SIZE_MAX});
  diff::IntegerCases<ptrdiff_t>(t, "t", {0, -1, PTRDIFF_MIN});
  diff::TextCases(t);
  int beforeFloats = t.agreed;
  diff::FloatCases(t);

  std::string summary = "agreed: " + std::to_string(t.agreed) + " (floating point " +
                        std::to_string(t.agreed - beforeFloats) + ")";
  for (const auto& [name, count] : t.named) summary += "; " + name + ": " + std::to_string(count);
  std::printf("%s\n", summary.c_str());
  RecordProperty("summary", summary);
  EXPECT_EQ(t.failures, 0) << summary;
  EXPECT_GT(t.agreed - beforeFloats, 100000);
  // Every disagreement falls under a name of the table, and each name really shows.
  std::set<std::string> names;
  for (const DELIBERATE_DIFFERENCE& d : DeliberateDifferences()) names.insert(d.name);
  for (const auto& [name, count] : t.named) EXPECT_TRUE(names.count(name)) << name;
  for (const std::string& name : names) EXPECT_GT(t.named[name], 0) << name;
}

// The longest texts read back to the same bits: 17 significant digits for a double, 9 for a float.
TEST(FormatDifferential, SeventeenDigitsRoundTrip) {
  std::mt19937_64 rng(17);
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    U64 bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    if (!std::isfinite(d)) continue;
    std::string text = Fmt("%.17g", d);
    double back = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&back, &d, sizeof(d)), 0) << text;
    float f;
    U32 fbits = static_cast<U32>(bits);
    std::memcpy(&f, &fbits, sizeof(f));
    if (std::isfinite(f)) {
      text = Fmt("%.9g", static_cast<double>(f));
      float fback = std::strtof(text.c_str(), nullptr);
      ASSERT_EQ(std::memcmp(&fback, &f, sizeof(f)), 0) << text;
    }
    ++checked;
  }
  EXPECT_GT(checked, 190000);
}
