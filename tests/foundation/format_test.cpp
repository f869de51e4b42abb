#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
      {"%.20f", 0.5, "0.50000000000000000000"},  // 16 computed digits, then zeros
      {"%f", DBL_MAX, nullptr},
  };
  for (const Case& c : cases) {
    if (!c.expected) continue;
    EXPECT_EQ(Fmt(c.fmt, c.value), c.expected) << c.fmt << " " << c.value;
  }
  // The largest double: 17 computed significant digits, then zeros up to its 309 integer digits.
  std::string max = Fmt("%.0f", DBL_MAX);
  ASSERT_EQ(max.size(), 309u);
  EXPECT_EQ(max.substr(0, 16), "1797693134862315");
  EXPECT_EQ(max.find_first_not_of('0', 17), std::string::npos);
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

  char big[300];
  std::string longText(400, 'q');
  EXPECT_EQ(Util_StrCopyMax255(big, longText.c_str()), 255);
  EXPECT_EQ(strlen(big), 255u);
  EXPECT_EQ(Util_StrCopyMax255(big, nullptr), 0);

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

  struct {
    const char* text;
    I32 result;
    U64 value;
  } tokens[] = {
      {"  = 0x1A;", 0, 0x1A},
      {"zz10zz", 0, 0x10},
      {"ghij", -1, 99},
      {"0x12345678ab", 0, 0x7FFFFFFF},  // saturates at the signed 32-bit maximum
      {"12345678901234567", -1, 99},    // 17 characters
      {"1234567890123456", 0, 0x7FFFFFFF},
      {"7fffffff", 0, 0x7FFFFFFF},
      {"x", 0, 0},
  };
  for (const auto& c : tokens) {
    U64 v = 99;
    EXPECT_EQ(Util_ParseHexToken(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  EXPECT_EQ(Util_ParseHexToken("ab", nullptr), 0);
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
// values. Every case must agree exactly unless it falls into one of the named cases below, where
// the engine differs on purpose; each named case checks its own weaker property instead.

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

double AwayFromZero(double v, int ulps) {
  for (int i = 0; i < ulps; ++i) v = std::nextafter(v, v < 0 ? -INFINITY : INFINITY);
  return v;
}

// Whether the value lies within a hair of a half-way point at the last digit the format keeps.
bool NearHalfWay(char conv, int prec, double v) {
  char buf[512];
  int keep;
  if (conv == 'f') {
    keep = prec;
    snprintf(buf, sizeof(buf), "%.*f", prec + 3, v);
  } else {
    keep = conv == 'e' ? prec : (prec == 0 ? 0 : prec - 1);
    snprintf(buf, sizeof(buf), "%.*e", keep + 3, v);
  }
  std::string s = buf;
  size_t e = s.find('e');
  if (e != std::string::npos) s = s.substr(0, e);
  std::string tail = s.substr(s.size() - 3);
  return tail == "500" || tail == "499";
}

int DecimalExponent(double v) {
  if (v == 0) return 0;
  char buf[64];
  snprintf(buf, sizeof(buf), "%.16e", std::fabs(v));
  return std::atoi(std::strchr(buf, 'e') + 1);
}

void FloatCases(Tally& t) {
  const std::vector<std::string> flags = {"",   "-",  "+",  " ",  "#",  "0", "-+",
                                          "+0", " 0", "#0", "-#", "#+", "-0"};
  const std::vector<int> precs = {-1, 0, 1, 2, 3, 6, 10, 15, 17};
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      1.5,
                                      0.1,
                                      0.125,
                                      3.14159265358979,
                                      -2.718281828,
                                      123456.789,
                                      999999.5,
                                      1e-5,
                                      1.234e-7,
                                      6.02214076e23,
                                      1e100,
                                      -1e-100,
                                      2.5,
                                      0.5,
                                      9.9996,
                                      0.000123456,
                                      65535.0,
                                      1e15,
                                      123456789012.0,
                                      DBL_MIN,
                                      5e-324,
                                      DBL_MAX,
                                      NAN,
                                      -NAN,
                                      INFINITY,
                                      -INFINITY};
  for (char conv : std::string("fFeEgG"))
    for (const std::string& fl : flags)
      for (std::string w : {"", "1", "10", "24"})
        for (int prec : precs)
          for (double v : values) {
            std::string fmt = "%" + fl + w + (prec >= 0 ? "." + std::to_string(prec) : "") + conv;
            Run ours = Ours(fmt, v);
            Run ref = Ref(fmt, v);
            char valText[64];
            snprintf(valText, sizeof(valText), "%.17g", v);
            if (ours.text == ref.text && ours.ret == ref.ret) {
              ++t.agreed;
              continue;
            }
            char lc = static_cast<char>(std::tolower(conv));
            int p = prec < 0 ? 6 : prec;
            if (lc == 'g' && p == 0) p = 1;
            if (std::isnan(v)) {
              // Not-a-number never carries a sign.
              t.Check(ours.text == Ref(Without(Without(fmt, '+'), ' '), NAN).text, "nan without sign", fmt,
                      valText, ours, ref);
              continue;
            }
            if (std::isinf(v)) {
              // Infinity takes '+' but not the blank flag.
              t.Check(ours.text == Ref(Without(fmt, ' '), v).text, "infinity ignores blank flag", fmt,
                      valText, ours, ref);
              continue;
            }
            int x = DecimalExponent(v);
            int sig = lc == 'f' ? (v == 0 ? p : x + 1 + p) : lc == 'e' ? p + 1 : p;
            int fracDigits = lc == 'f' || lc == 'e' ? p : p - 1 - x;
            if (sig > 15 || fracDigits > 16) {
              // Only 17 significant and 16 fraction digits are computed, in double arithmetic.
              double a = std::strtod(ours.text.c_str(), nullptr);
              double b = std::strtod(ref.text.c_str(), nullptr);
              bool ok = std::fabs(a - b) <= 1e-14 * std::fabs(b) + 1e-16;
              if (lc != 'g') ok = ok && ours.text.size() == ref.text.size();
              t.Check(ok, "digits beyond double precision", fmt, valText, ours, ref);
              continue;
            }
            if (lc == 'g') {
              // The style is chosen from the exponent before rounding: a value that rounds up to
              // the next power of ten keeps the style of its own exponent.
              double a = std::strtod(ours.text.c_str(), nullptr);
              double b = std::strtod(ref.text.c_str(), nullptr);
              if (a == b && DecimalExponent(a) != x) {
                ++t.named["general style chosen before rounding"];
                continue;
              }
            }
            if (NearHalfWay(lc, p, v)) {
              // Halves round away from zero, by adding half a unit in double arithmetic.
              t.Check(ours.text == Ref(fmt, AwayFromZero(v, 4)).text, "half-way rounds away from zero", fmt,
                      valText, ours, ref);
              continue;
            }
            t.Same(fmt, valText, ours, ref);
          }
}

}  // namespace diff

TEST(FormatDifferential, AgreesWithTheCLibraryOutsideTheNamedCases) {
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
  diff::FloatCases(t);

  std::string summary = "agreed: " + std::to_string(t.agreed);
  for (const auto& [name, count] : t.named) summary += "; " + name + ": " + std::to_string(count);
  std::printf("%s\n", summary.c_str());
  RecordProperty("summary", summary);
  EXPECT_EQ(t.failures, 0) << summary;
  EXPECT_GT(t.agreed, 100000);
  // Each intended difference really shows in the table.
  for (const char* name : {"grouping without locale", "octal prefix always written", "hex prefix on zero",
                           "null string cut by precision", "zero-padded character", "nan without sign",
                           "infinity ignores blank flag", "digits beyond double precision",
                           "half-way rounds away from zero", "general style chosen before rounding"})
    EXPECT_GT(t.named[name], 0) << name;
}

TEST(FormatDifferential, NamedCasesShownOnce) {
  // One plain example of each difference, for the reader.
  EXPECT_EQ(Fmt("%#x|%#o|%#.4o", 0, 0, 8), "0x0|00|00010");  // C: "0|0|0010"
  EXPECT_EQ(Fmt("%'d", 1234567), "1,234,567");               // C in the "C" locale: "1234567"
  EXPECT_EQ(Fmt("%.2s|%05c", (const char*)nullptr, 'x'), "(n|0000x");
  EXPECT_EQ(Fmt("%+f|% f", -NAN, INFINITY), "nan|inf");              // C: "-nan| inf"
  EXPECT_EQ(Fmt("%.0f|%.2f", 0.5, 0.125), "1|0.13");                 // C: "0|0.12"
  EXPECT_EQ(Fmt("%g|%g", 999999.5, 9.9999996e-5), "1000000|1e-04");  // C: "1e+06|0.0001"
  EXPECT_EQ(Fmt("%.20f", 0.1), "0.10000000000000000000");            // C: "0.10000000000000000555"
}
