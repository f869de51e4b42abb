// Texts of byte sizes, times, frequencies, grouped decimals and IEEE 754 bit layouts.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/format.h"

namespace {

// Tests the low bits, so the magnitude must be unsigned; 1536 with shift 9 passes, because 1536 =
// 3 * 512, and with shift 10 it does not.
bool MultipleOf(U64 magnitude, int shift) { return (magnitude & ((U64(1) << shift) - 1)) == 0; }

// The three halves use the C library's rounding, as everywhere a size is shown with one decimal.
void FormatHalf(char* out64, I64 bytes, int shift, const char* unit) {
  // The callers have checked that bytes is a multiple of 1 << shift, so the division is exact and
  // negative sizes work too: 1536 with shift 9 gives 3 * 0.5 = "1.5 KB".
  double v = static_cast<double>(bytes / (I64(1) << shift)) * 0.5;
  std::snprintf(out64, 64, "%.1f %s", v, unit);
}

// Appends characters through the BITS_OUTPUT rule.
void BitsPut(BITS_OUTPUT* o, char c) {
  // The test on Len + 1 keeps one byte free for the terminator that FormatBits writes. Characters
  // past either bound are dropped silently and not counted.
  if (o->Len + 1 < o->Capacity && o->Len < o->Limit) o->Buffer[o->Len++] = c;
}

// Writes bits highBit down to lowBit, both included, with the most significant first. Bits of
// value above highBit are ignored.
void BitsPutField(BITS_OUTPUT* o, U64 value, int highBit, int lowBit) {
  for (int b = highBit; b >= lowBit; --b) BitsPut(o, ((value >> b) & 1) ? '1' : '0');
}

// Lays out "sign exponent [lead]mantissa" and appends it at o->Len, so several layouts can follow
// each other in one buffer. The first mantissa group takes firstGroupBits and the rest goes in
// groups of 8, so mantBits - firstGroupBits must be a multiple of 8: 52 - 4 = 48 for a double, 23
// - 7 = 16 for a float.
I32 FormatBits(BITS_OUTPUT* o, U64 sign, U64 exponent, U64 mantissa, int expBits, int firstGroupBits,
               int mantBits) {
  if (!o || !o->Buffer) return 0;
  I32 start = o->Len;
  BitsPut(o, (sign & 1) ? '1' : '0');
  BitsPut(o, ' ');
  BitsPutField(o, exponent, expBits - 1, 0);
  BitsPut(o, ' ');
  U64 allOnes = (U64(1) << expBits) - 1;
  U64 e = exponent & allOnes;
  // The bracket shows the implicit leading bit: 0 for zero and subnormal numbers, 1 for normal
  // ones. An exponent of all ones (infinity or NaN) has no such bit and gets no bracket.
  if (e == 0) {
    for (const char* p = "[0.]"; *p; ++p) BitsPut(o, *p);
  } else if (e != allOnes) {
    for (const char* p = "[1.]"; *p; ++p) BitsPut(o, *p);
  }
  int high = mantBits - 1;
  BitsPutField(o, mantissa, high, high - firstGroupBits + 1);
  for (int low = high - firstGroupBits; low >= 0; low -= 8) {
    BitsPut(o, ' ');
    BitsPutField(o, mantissa, low, low - 7);
  }
  // The result counts the characters that fitted, plus one for the terminator when it is written.
  // A complete normal float gives 40 + 1 = 41. Len itself does not include the terminator, so the
  // next append overwrites it.
  I32 written = o->Len - start;
  if (o->Capacity > 0 && o->Len < o->Capacity) {
    o->Buffer[o->Len] = '\0';
    ++written;
  }
  return written;
}

}  // namespace

// Picks the largest unit that shows the size exactly, in whole units or halves, and falls back to
// plain bytes: 1536 is "1.5 KB" but 1537 is "1537 Bytes". The tests run from large to small units,
// since a multiple of 1 GB is also a multiple of each smaller one. The buffer must hold 64 bytes.
void Util_FormatByteSize(I64 bytes, char* out64) {
  if (!out64) return;
  out64[0] = '\0';
  // Negating in unsigned arithmetic keeps the smallest I64 defined; its magnitude becomes 2^63.
  U64 magnitude = bytes < 0 ? 0 - static_cast<U64>(bytes) : static_cast<U64>(bytes);
  if (bytes == 0) {
    Util_SNPrintf(out64, 64, "%d Bytes", 0);
  } else if (MultipleOf(magnitude, 30)) {
    Util_SNPrintf(out64, 64, "%lld GB", static_cast<long long>(bytes >> 30));
  } else if (MultipleOf(magnitude, 29) && magnitude >= (U64(1) << 30)) {
    // The lower limit on the magnitude keeps a lone half out of this branch: 2^29 bytes goes on to
    // the next test and reads "512 MB", not "0.5 GB".
    FormatHalf(out64, bytes, 29, "GB");
  } else if (MultipleOf(magnitude, 20)) {
    Util_SNPrintf(out64, 64, "%lld MB", static_cast<long long>(bytes >> 20));
  } else if (MultipleOf(magnitude, 19) && magnitude >= (U64(1) << 20)) {
    FormatHalf(out64, bytes, 19, "MB");
  } else if (MultipleOf(magnitude, 10)) {
    Util_SNPrintf(out64, 64, "%lld KB", static_cast<long long>(bytes >> 10));
  } else if (MultipleOf(magnitude, 9) && magnitude >= (U64(1) << 10)) {
    FormatHalf(out64, bytes, 9, "KB");
  } else {
    // The whole 64-bit magnitude, not only its low 32 bits.
    Util_SNPrintf(out64, 64, bytes < 0 ? "-%llu Byte%s" : "%llu Byte%s",
                  static_cast<unsigned long long>(magnitude), magnitude == 1 ? "" : "s");
  }
}

// Totals are computed in 32 bits and wrap on overflow, both for one list and for the returned sum.
// A null list counts as empty and adds "0 Bytes" to the text; "-" appears only when no list was
// visited.
U32 Util_FormatSizeList(const SIZE_BLOCK* const* lists, U32 count, char* out256) {
  if (!out256) return 0;
  out256[0] = '\0';
  U32 sum = 0;
  for (U32 i = 0; lists && i < count; ++i) {
    U32 total = 0;
    for (const SIZE_BLOCK* b = lists[i]; b && b->Count != 0; ++b)
      total += static_cast<U32>(b->Count) * static_cast<U32>(b->Size);
    sum += total;
    char text[64];
    Util_FormatByteSize(static_cast<I64>(total), text);
    // The separator depends on text already being there, so it never leads. Once the 256 bytes are
    // full, further appends change nothing while the sum goes on.
    if (out256[0]) Util_StrAppendN(out256, " + ", 3, 256);
    Util_StrAppendN(out256, text, 64, 256);
  }
  if (!out256[0]) {
    out256[0] = '-';
    out256[1] = '\0';
    return 0;
  }
  return sum;
}

// Unlike Util_FormatSizeList, this adds up in 64 bits, so a list of 4 GB or more still shows its
// real size while the returned value stops at 0xFFFFFFFF.
U32 Util_FormatFlashSize(const U32* const* lists, U32 count, char* out256) {
  if (!out256) return 0;
  out256[0] = '\0';
  U64 sum = 0;
  for (U32 i = 0; lists && i < count; ++i) {
    U64 total = 0;
    const U32* entry = lists[i];
    // A list whose terminator is missing stops at the bound instead of reading on.
    for (U32 n = 0; entry && n < UTIL_FLASH_SECTOR_LIST_MAX && entry[0] != 0; ++n, entry += 3)
      total += U64(entry[0]) * entry[1];
    sum += total;
    char text[64];
    Util_FormatByteSize(static_cast<I64>(total), text);
    if (out256[0]) Util_StrAppendN(out256, " + ", 3, 256);
    Util_StrAppendN(out256, text, 64, 256);
  }
  if (!out256[0]) {
    out256[0] = '-';
    out256[1] = '\0';
    return 0;
  }
  return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<U32>(sum);
}

// Splits a count of nanoseconds or microseconds into clock fields and leaves out leading hours and
// minutes that are zero. With nanoseconds, unit and separators set, 61001002003 gives 61 s, 1 ms,
// 2 us and 3 ns, hence "01:01.001 002 003 s". The result lives in Util_SharedTextBuffer, so copy
// it before the next formatter runs.
const char* Util_FormatTime(U64 count, bool unit, bool nanoseconds, bool separators) {
  double c = static_cast<double>(count);
  U64 s, ms, us, ns = 0;
  if (nanoseconds) {
    s = static_cast<U64>(std::trunc(c / 1e9));
    ms = static_cast<U64>(std::trunc(c / 1e6)) % 1000;
    us = static_cast<U64>(std::trunc(c / 1000)) % 1000;
    ns = count % 1000;
  } else {
    s = static_cast<U64>(std::trunc(c / 1e6));
    ms = static_cast<U64>(std::trunc(c / 1000)) % 1000;
    us = count % 1000;
  }
  U64 m = s / 60;
  unsigned mm = static_cast<unsigned>(m % 60);
  unsigned long long h = m / 60;
  unsigned ss = static_cast<unsigned>(s % 60);
  const char* sep = separators ? " " : "";
  const char* u = unit ? " s" : "";
  char* b = Util_SharedTextBuffer;
  const int n = sizeof(Util_SharedTextBuffer);
  unsigned ums = static_cast<unsigned>(ms), uus = static_cast<unsigned>(us), uns = static_cast<unsigned>(ns);
  if (nanoseconds) {
    if (h == 0 && mm == 0)
      Util_SNPrintf(b, n, "%u.%03u%s%03u%s%03u%s", ss, ums, sep, uus, sep, uns, u);
    else if (h == 0)
      Util_SNPrintf(b, n, "%02u:%02u.%03u%s%03u%s%03u%s", mm, ss, ums, sep, uus, sep, uns, u);
    else
      Util_SNPrintf(b, n, "%llu:%02u:%02u.%03u%s%03u%s%03u%s", h, mm, ss, ums, sep, uus, sep, uns, u);
  } else {
    if (h == 0 && mm == 0)
      Util_SNPrintf(b, n, "%u.%03u%s%03u%s", ss, ums, sep, uus, u);
    else if (h == 0)
      Util_SNPrintf(b, n, "%02u:%02u.%03u%s%03u%s", mm, ss, ums, sep, uus, u);
    else
      Util_SNPrintf(b, n, "%llu:%02u:%02u.%03u%s%03u%s", h, mm, ss, ums, sep, uus, u);
  }
  return b;
}

// Read as nanoseconds, the limits are one minute (6e10) and 1, 10, 100 and 1000 hours (3.6e12 to
// 3.6e15).
I32 Util_TimeTextWidth(U64 count) {
  double v = static_cast<double>(count);
  if (v > 3.6e15) return 22;
  if (v > 3.6e14) return 21;
  if (v > 3.6e13) return 20;
  if (v > 3.6e12) return 18;
  if (v > 6e10) return 16;
  return 13;
}

// Uses kHz or MHz only when the value is a whole number of them: 48000 is "48 kHz", but 1500000
// stays "1500000 Hz". Use the returned pointer, not out20: a negative value returns a literal and
// leaves the buffer untouched.
const char* Util_FormatFrequency(I32 hertz, char* out20) {
  if (hertz < 0) return "0";
  if (!out20) return "";
  U32 v = static_cast<U32>(hertz);
  if (v >= 1000 && v <= 999999 && v % 1000 == 0)
    Util_SNPrintf(out20, 20, "%u %s", v / 1000, "kHz");
  else if (v >= 1000000 && v % 1000000 == 0)
    Util_SNPrintf(out20, 20, "%u %s", v / 1000000, "MHz");
  else
    Util_SNPrintf(out20, 20, "%u %s", v, "Hz");
  return out20;
}

// Fills the field from the right, with a space at each fourth position and after the last digit,
// so the number is right-aligned. A width of 0 means just wide enough: 1234567 has 7 digits and 2
// gaps, so 9 characters, "1 234 567". At most 15 characters are written, and digits that do not
// fit are lost from the left.
char* Util_FormatGroupedDecimal(U64 v, I32 width, char* out16) {
  if (!out16) return out16;
  std::memset(out16, 0, 16);
  int d = 1;
  // The test d < 20 comes first, because the 20-digit limit of a U64 is reached just when p would
  // overflow.
  for (U64 p = 10; d < 20 && v >= p; p *= 10) ++d;
  I32 w = width == 0 ? d + (d - 1) / 3 : width;
  I32 f = w < 15 ? w : 15;
  if (f < 0) f = 0;
  // Starts as true so that a value of 0 still yields one '0'.
  bool digitsLeft = true;
  for (I32 i = f - 1, posFromRight = 1; i >= 0; --i, ++posFromRight) {
    if (posFromRight % 4 == 0 || !digitsLeft) {
      out16[i] = ' ';
    } else {
      out16[i] = static_cast<char>('0' + v % 10);
      v /= 10;
      digitsLeft = v != 0;
    }
  }
  return out16;
}

I32 Util_FormatDoubleBits(BITS_OUTPUT* out, U64 sign, U64 exponent, U64 mantissa) {
  return FormatBits(out, sign, exponent, mantissa, 11, 4, 52);
}

I32 Util_FormatFloatBits(BITS_OUTPUT* out, U64 sign, U32 exponent, U32 mantissa) {
  return FormatBits(out, sign, exponent, mantissa, 8, 7, 23);
}
