// The printf engine: one pass over the format, straight into the caller's bounded buffer, no
// allocation and no use of the C library's formatting. Floating-point digits are exact: they come
// from the standard library's correctly rounded conversion, and only true halves are then rounded
// the engine's way, away from zero.
#include "foundation/format.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

const char kDigitsLower[] = "0123456789abcdef";
const char kDigitsUpper[] = "0123456789ABCDEF";

enum : U32 {
  F_MINUS = 1,
  F_PLUS = 2,
  F_SPACE = 4,
  F_ALT = 8,
  F_ZERO = 16,
  F_GROUP = 32,
  F_ENG = 64,
};

enum LengthMod { LM_NONE, LM_HH, LM_H, LM_L, LM_LL, LM_BIGL, LM_J, LM_Z, LM_T };

struct Spec {
  U32 flags = 0;
  I32 width = 0;
  I32 prec = -1;  // -1: none given
  LengthMod len = LM_NONE;
  char conv = 0;
};

// Len never wraps: a text longer than I32 can count stops counting at INT32_MAX.
inline void Advance(FORMAT_OUTPUT* o, I64 n) {
  I64 len = static_cast<I64>(o->Len) + n;
  o->Len = len > INT32_MAX ? INT32_MAX : static_cast<I32>(len);
}

inline void PutChar(FORMAT_OUTPUT* o, char c) {
  if (o->Buffer && o->Len < o->Capacity) o->Buffer[o->Len] = (o->Len == o->Capacity - 1) ? '\0' : c;
  Advance(o, 1);
}

// Stores what fits of n characters produced by fill(dst, count); the rest only counts.
inline I64 Room(const FORMAT_OUTPUT* o) {
  if (!o->Buffer || o->Len >= o->Capacity - 1) return 0;
  return static_cast<I64>(o->Capacity) - 1 - o->Len;
}

inline void TerminateIfFull(FORMAT_OUTPUT* o, I64 n, I64 stored) {
  // The byte at Capacity - 1 receives the terminator as soon as output reaches it.
  if (o->Buffer && o->Capacity > 0 && stored < n && o->Len + stored <= static_cast<I64>(o->Capacity) - 1)
    o->Buffer[o->Capacity - 1] = '\0';
}

void PutRepeat(FORMAT_OUTPUT* o, char c, I64 n) {
  if (n <= 0) return;
  I64 room = Room(o);
  I64 stored = n < room ? n : room;
  if (stored > 0) std::memset(o->Buffer + o->Len, c, static_cast<size_t>(stored));
  TerminateIfFull(o, n, stored);
  Advance(o, n);
}

void PutText(FORMAT_OUTPUT* o, const char* s, I64 n) {
  if (n <= 0) return;
  I64 room = Room(o);
  I64 stored = n < room ? n : room;
  if (stored > 0) std::memcpy(o->Buffer + o->Len, s, static_cast<size_t>(stored));
  TerminateIfFull(o, n, stored);
  Advance(o, n);
}

void PutPadding(FORMAT_OUTPUT* o, const Spec& s, I64 textLen, bool before) {
  I64 pad = static_cast<I64>(s.width) - textLen;
  if (pad <= 0) return;
  if (before != ((s.flags & F_MINUS) == 0)) return;
  PutRepeat(o, ' ', pad);
}

void FormatText(FORMAT_OUTPUT* o, const Spec& s, const char* str, I64 n) {
  PutPadding(o, s, n, true);
  PutText(o, str, n);
  PutPadding(o, s, n, false);
}

void FormatInteger(FORMAT_OUTPUT* o, const Spec& s, U64 magnitude, bool negative) {
  // 20 decimal digits and 6 separators, or 22 octal digits, fit.
  char scratch[32];
  int pos = sizeof(scratch);
  int digits = 0;
  const char* table = s.conv == 'X' ? kDigitsUpper : kDigitsLower;
  unsigned base = 10;
  if (s.conv == 'o')
    base = 8;
  else if (s.conv == 'x' || s.conv == 'X' || s.conv == 'p')
    base = 16;
  bool group = (s.flags & F_GROUP) && (s.conv == 'd' || s.conv == 'i' || s.conv == 'u');
  while (magnitude != 0) {
    if (group && digits > 0 && digits % 3 == 0) scratch[--pos] = ',';
    scratch[--pos] = table[magnitude % base];
    magnitude /= base;
    ++digits;
  }
  int textLen = static_cast<int>(sizeof(scratch)) - pos;

  I64 precZeros = (s.prec >= 0 ? static_cast<I64>(s.prec) : 1) - digits;
  if (precZeros < 0) precZeros = 0;

  char prefix[2];
  int prefixLen = 0;
  if (s.conv == 'd' || s.conv == 'i') {
    if (negative)
      prefix[prefixLen++] = '-';
    else if (s.flags & F_PLUS)
      prefix[prefixLen++] = '+';
    else if (s.flags & F_SPACE)
      prefix[prefixLen++] = ' ';
  } else if (s.flags & F_ALT) {
    if (s.conv == 'o') {
      prefix[prefixLen++] = '0';
    } else if (s.conv == 'x' || s.conv == 'X') {
      prefix[prefixLen++] = '0';
      prefix[prefixLen++] = s.conv;
    } else if (s.conv == 'p') {
      prefix[prefixLen++] = '#';
    }
  }

  I64 pad = static_cast<I64>(s.width) - precZeros - textLen - prefixLen;
  if (pad < 0) pad = 0;
  bool zeroPad = (s.flags & F_ZERO) && !(s.flags & F_MINUS) && s.prec < 0;
  if (!zeroPad && !(s.flags & F_MINUS)) PutRepeat(o, ' ', pad);
  PutText(o, prefix, prefixLen);
  if (zeroPad) PutRepeat(o, '0', pad);
  PutRepeat(o, '0', precZeros);
  PutText(o, scratch + pos, textLen);
  if (s.flags & F_MINUS) PutRepeat(o, ' ', pad);
}

// ----- Floating point

// Digits a double can have: at most 767 significant in its exact expansion, 309 before the point
// and 1074 behind it. A precision past these only adds zeros.
constexpr int kMaxSigDigits = 800;
constexpr int kMaxFracDigits = 1100;
constexpr int kFixedBufSize = 1 + 309 + 1 + kMaxFracDigits + 16;

// Whether x (finite, > 0) lies exactly half-way between two multiples of 10^-q, that is whether
// 2 * x * 10^q is an odd integer. With x = m * 2^e and m odd this is m * 5^q * 2^(e + 1 + q) for
// q >= 0, odd only for e = -q - 1; for q < 0 the same e is needed and 5^-q must divide m.
bool IsHalfWay(double x, I64 q) {
  U64 bits;
  std::memcpy(&bits, &x, sizeof(bits));
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  U64 m = bits & ((U64(1) << 52) - 1);
  I64 e = -1074;
  if (biased != 0) {
    m |= U64(1) << 52;
    e = biased - 1075;
  }
  if (m == 0) return false;
  int zeros = __builtin_ctzll(m);
  m >>= zeros;
  e += zeros;
  if (e != -q - 1) return false;
  if (q >= 0) return true;
  if (q < -22) return false;  // 5^23 exceeds every 53-bit m
  U64 p5 = 1;
  for (I64 i = 0; i < -q; ++i) p5 *= 5;
  return m % p5 == 0;
}

// Adds one unit at the last of n digits, stepping over a point; true when the carry leaves the
// front (the digits were all nines and are now all zeros).
bool IncrementDigits(char* d, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (d[i] == '.') continue;
    if (d[i] != '9') {
      ++d[i];
      return false;
    }
    d[i] = '0';
  }
  return true;
}

// sig (1 to kMaxSigDigits + 1) significant digits of x (finite, > 0), correctly rounded with halves
// to even, into digits (no point); returns the decimal exponent of the first digit.
int ToScientific(double x, int sig, char* digits) {
  char buf[kMaxSigDigits + 16];
  auto r = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::scientific, sig - 1);
  const char* p = buf;
  int n = 0;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  bool negative = p + 1 < r.ptr && p[1] == '-';
  int exponent = 0;
  for (p += 2; p < r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  return negative ? -exponent : exponent;
}

// sig (1 to kMaxSigDigits) significant digits of x (finite, >= 0), halves rounded away from zero;
// returns the decimal exponent of the first digit (0 for 0).
int ScientificDigits(double x, int sig, char* digits) {
  if (x == 0) {
    std::memset(digits, '0', static_cast<size_t>(sig));
    return 0;
  }
  int exponent = ToScientific(x, sig, digits);
  if (IsHalfWay(x, static_cast<I64>(sig) - 1 - exponent)) {
    // One more digit is exact here: the half itself, which goes up.
    char exact[kMaxSigDigits + 2];
    if (ToScientific(x, sig + 1, exact) == exponent && exact[sig] == '5') {
      std::memcpy(digits, exact, static_cast<size_t>(sig));
      if (IncrementDigits(digits, sig)) {
        digits[0] = '1';
        ++exponent;
      }
    }
  }
  return exponent;
}

// floor(log10(x)) for finite x > 0.
int DecimalExponent(double x) {
  char digits[kMaxSigDigits + 2];
  int exponent = ToScientific(x, 17, digits);
  // Seventeen digits may have rounded up into the next power of ten; all digits tell for sure.
  bool power = digits[0] == '1';
  for (int i = 1; power && i < 17; ++i) power = digits[i] == '0';
  return power ? ToScientific(x, kMaxSigDigits, digits) : exponent;
}

// x (finite, >= 0) with frac (0 to kMaxFracDigits) digits behind the point, halves rounded away
// from zero, as "ddd" or "ddd.fff" into out (kFixedBufSize bytes); returns the length.
int FixedText(double x, int frac, char* out) {
  auto r = std::to_chars(out, out + kFixedBufSize, x, std::chars_format::fixed, frac);
  int n = static_cast<int>(r.ptr - out);
  if (x != 0 && IsHalfWay(x, frac)) {
    char exact[kFixedBufSize];
    auto e = std::to_chars(exact + 1, exact + kFixedBufSize, x, std::chars_format::fixed, frac + 1);
    int len = static_cast<int>(e.ptr - exact - 1);
    if (e.ec == std::errc() && exact[len] == '5') {
      len -= frac == 0 ? 2 : 1;  // the '5', and the point when no fraction is kept
      if (IncrementDigits(exact + 1, len)) {
        exact[0] = '1';
        std::memcpy(out, exact, static_cast<size_t>(len) + 1);
        return len + 1;
      }
      std::memcpy(out, exact + 1, static_cast<size_t>(len));
      return len;
    }
  }
  return n;
}

int FloorMod3(int v) { return ((v % 3) + 3) % 3; }

// Drops trailing zeros of a fraction made of text and a run of zeros behind it.
void TrimFraction(const char* text, I64* len, I64* zeros) {
  *zeros = 0;
  while (*len > 0 && text[*len - 1] == '0') --*len;
}

void FormatFloat(FORMAT_OUTPUT* o, const Spec& s, double x) {
  bool upper = s.conv == 'F' || s.conv == 'E' || s.conv == 'G';
  char conv = static_cast<char>(upper ? s.conv - 'A' + 'a' : s.conv);
  bool alt = (s.flags & F_ALT) != 0;

  if (std::isnan(x)) {
    FormatText(o, s, upper ? "NAN" : "nan", 3);
    return;
  }
  if (std::isinf(x)) {
    const char* t = upper ? "INF" : "inf";
    char buf[4];
    int n = 0;
    if (x < 0)
      buf[n++] = '-';
    else if (s.flags & F_PLUS)
      buf[n++] = '+';
    std::memcpy(buf + n, t, 3);
    FormatText(o, s, buf, n + 3);
    return;
  }

  char sign = 0;
  if (std::signbit(x)) {
    sign = '-';
    x = -x;
  } else if (s.flags & F_PLUS) {
    sign = '+';
  } else if (s.flags & F_SPACE) {
    sign = ' ';
  }

  I64 p = s.prec >= 0 ? s.prec : 6;
  bool general = conv == 'g';
  if (general && p == 0) p = 1;

  // The text is assembled from the digits before the point, the fraction digits computed, the zeros
  // of a precision past every digit a double has, and the exponent.
  char fixed[kFixedBufSize];
  char digits[kMaxSigDigits + 2];
  const char* lead = digits;
  I64 leadLen = 0;
  const char* fracText = digits;
  I64 fracLen = 0;
  I64 fracZeros = 0;
  char expText[8];
  int expLen = 0;

  if (conv == 'f') {
    int frac = p > kMaxFracDigits ? kMaxFracDigits : static_cast<int>(p);
    int n = FixedText(x, frac, fixed);
    lead = fixed;
    leadLen = frac > 0 ? n - frac - 1 : n;
    fracText = fixed + leadLen + 1;
    fracLen = frac;
    fracZeros = p - frac;
  } else {
    // g chooses its style from the exponent of the value rounded to its precision.
    I64 sig = general ? p : p + 1;
    int computed = sig > kMaxSigDigits ? kMaxSigDigits : static_cast<int>(sig);
    int exponent = 0;
    bool expStyle = true;
    if (general) {
      exponent = ScientificDigits(x, computed, digits);
      expStyle = exponent < -4 || exponent >= p;
    }
    if (expStyle) {
      I64 d = general ? p - 1 : p;  // digits behind the point
      int shift = 0;                // extra digits before the point in engineering notation
      if ((s.flags & F_ENG) && x != 0) shift = FloorMod3(DecimalExponent(x));
      if (!general || shift != 0) {
        sig = d + 1 + shift;
        computed = sig > kMaxSigDigits ? kMaxSigDigits : static_cast<int>(sig);
        exponent = ScientificDigits(x, computed, digits);
      }
      if ((s.flags & F_ENG) && x != 0 && FloorMod3(exponent) != shift) {
        // Rounded up into the next power of ten: the digits are a one and zeros.
        shift = FloorMod3(exponent);
        sig = d + 1 + shift;
        computed = sig > kMaxSigDigits ? kMaxSigDigits : static_cast<int>(sig);
        std::memset(digits + 1, '0', static_cast<size_t>(computed) - 1);
      }
      exponent -= shift;
      leadLen = 1 + shift;
      fracText = digits + leadLen;
      fracLen = computed - leadLen;
      fracZeros = sig - computed;
      if (general && !alt) TrimFraction(fracText, &fracLen, &fracZeros);
      int ax = exponent < 0 ? -exponent : exponent;
      expText[expLen++] = upper ? 'E' : 'e';
      expText[expLen++] = exponent < 0 ? '-' : '+';
      if (ax >= 100) expText[expLen++] = static_cast<char>('0' + ax / 100);
      expText[expLen++] = static_cast<char>('0' + ax / 10 % 10);
      expText[expLen++] = static_cast<char>('0' + ax % 10);
    } else {
      // The same significant digits with the point placed after exponent + 1 of them.
      if (exponent >= 0) {
        leadLen = exponent + 1;
        fracText = digits + leadLen;
        fracLen = computed - leadLen;
      } else {
        lead = "0";
        leadLen = 1;
        int zeros = -exponent - 1;
        std::memset(fixed, '0', static_cast<size_t>(zeros));
        std::memcpy(fixed + zeros, digits, static_cast<size_t>(computed));
        fracText = fixed;
        fracLen = zeros + computed;
      }
      fracZeros = sig - computed;
      if (!alt) TrimFraction(fracText, &fracLen, &fracZeros);
    }
  }

  bool point = fracLen + fracZeros > 0 || alt;
  I64 textLen = (sign ? 1 : 0) + leadLen + (point ? 1 + fracLen + fracZeros : 0) + expLen;
  I64 pad = static_cast<I64>(s.width) - textLen;
  if (pad < 0) pad = 0;
  bool zeroPad = (s.flags & F_ZERO) && !(s.flags & F_MINUS);
  if (!zeroPad && !(s.flags & F_MINUS)) PutRepeat(o, ' ', pad);
  if (sign) PutChar(o, sign);
  if (zeroPad) PutRepeat(o, '0', pad);
  PutText(o, lead, leadLen);
  if (point) {
    PutChar(o, '.');
    PutText(o, fracText, fracLen);
    PutRepeat(o, '0', fracZeros);
  }
  PutText(o, expText, expLen);
  if (s.flags & F_MINUS) PutRepeat(o, ' ', pad);
}

// Reads decimal digits, saturating at INT32_MAX.
I32 ReadNumber(const char*& f) {
  I64 v = 0;
  while (*f >= '0' && *f <= '9') {
    v = v * 10 + (*f - '0');
    if (v > INT32_MAX) v = INT32_MAX;
    ++f;
  }
  return static_cast<I32>(v);
}

I64 ReadSigned(const Spec& s, va_list& args) {
  switch (s.len) {
    case LM_HH:
      return static_cast<signed char>(va_arg(args, int));
    case LM_H:
      return static_cast<short>(va_arg(args, int));
    case LM_L:
      return va_arg(args, long);
    case LM_LL:
    case LM_BIGL:
      return va_arg(args, long long);
    case LM_J:
      return va_arg(args, intmax_t);
    case LM_Z:
      return static_cast<I64>(va_arg(args, size_t));
    case LM_T:
      return va_arg(args, ptrdiff_t);
    default:
      return va_arg(args, int);
  }
}

U64 ReadUnsigned(const Spec& s, va_list& args) {
  switch (s.len) {
    case LM_HH:
      return static_cast<unsigned char>(va_arg(args, unsigned int));
    case LM_H:
      return static_cast<unsigned short>(va_arg(args, unsigned int));
    case LM_L:
      return va_arg(args, unsigned long);
    case LM_LL:
    case LM_BIGL:
      return va_arg(args, unsigned long long);
    case LM_J:
      return va_arg(args, uintmax_t);
    case LM_Z:
      return va_arg(args, size_t);
    case LM_T:
      return static_cast<U64>(va_arg(args, ptrdiff_t));
    default:
      return va_arg(args, unsigned int);
  }
}

void StoreCount(const Spec& s, va_list& args, I32 count) {
  switch (s.len) {
    case LM_HH:
      if (auto* p = va_arg(args, signed char*)) *p = static_cast<signed char>(count);
      break;
    case LM_H:
      if (auto* p = va_arg(args, short*)) *p = static_cast<short>(count);
      break;
    case LM_L:
      if (auto* p = va_arg(args, long*)) *p = count;
      break;
    case LM_LL:
    case LM_BIGL:
      if (auto* p = va_arg(args, long long*)) *p = count;
      break;
    case LM_J:
      if (auto* p = va_arg(args, intmax_t*)) *p = count;
      break;
    case LM_Z:
      if (auto* p = va_arg(args, size_t*)) *p = static_cast<size_t>(count);
      break;
    case LM_T:
      if (auto* p = va_arg(args, ptrdiff_t*)) *p = count;
      break;
    default:
      if (auto* p = va_arg(args, int*)) *p = count;
      break;
  }
}

}  // namespace

char Util_SharedTextBuffer[2048];

I32 Util_VFormat(FORMAT_OUTPUT* out, const char* format, va_list argsIn) {
  if (!out) return -1;
  out->Len = 0;
  if (!format) format = "";
  va_list args;
  va_copy(args, argsIn);
  I32 result = 0;
  const char* f = format;
  for (;;) {
    const char* run = f;
    while (*f && *f != '%') ++f;
    PutText(out, run, f - run);
    if (!*f) break;
    ++f;  // '%'

    Spec s;
    for (bool more = true; more;) {
      switch (*f) {
        case '-':
          s.flags |= F_MINUS;
          break;
        case '+':
          s.flags |= F_PLUS;
          break;
        case ' ':
          s.flags |= F_SPACE;
          break;
        case '#':
          s.flags |= F_ALT;
          break;
        case '0':
          s.flags |= F_ZERO;
          break;
        case '\'':
          s.flags |= F_GROUP;
          break;
        case '^':
          s.flags |= F_ENG;
          break;
        default:
          more = false;
          continue;
      }
      ++f;
    }
    if (*f == '*') {
      ++f;
      int w = va_arg(args, int);
      if (w < 0) {
        s.flags |= F_MINUS;
        w = w == INT_MIN ? INT_MAX : -w;
      }
      s.width = w;
    } else {
      s.width = ReadNumber(f);
    }
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        ++f;
        int pr = va_arg(args, int);
        s.prec = pr < 0 ? -1 : pr;
      } else {
        s.prec = ReadNumber(f);
      }
    }
    switch (*f) {
      case 'h':
        ++f;
        if (*f == 'h') {
          ++f;
          s.len = LM_HH;
        } else {
          s.len = LM_H;
        }
        break;
      case 'l':
        ++f;
        if (*f == 'l') {
          ++f;
          s.len = LM_LL;
        } else {
          s.len = LM_L;
        }
        break;
      case 'L':
        ++f;
        s.len = LM_BIGL;
        break;
      case 'j':
        ++f;
        s.len = LM_J;
        break;
      case 'z':
        ++f;
        s.len = LM_Z;
        break;
      case 't':
        ++f;
        s.len = LM_T;
        break;
      default:
        break;
    }
    if (!*f) {
      // A specification cut off by the end of the format stops the engine.
      result = -1;
      break;
    }
    s.conv = *f++;
    switch (s.conv) {
      case 'd':
      case 'i': {
        I64 v = ReadSigned(s, args);
        U64 mag = v < 0 ? 0 - static_cast<U64>(v) : static_cast<U64>(v);
        FormatInteger(out, s, mag, v < 0);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        FormatInteger(out, s, ReadUnsigned(s, args), false);
        break;
      case 'p': {
        U64 v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        s.prec = 16;
        FormatInteger(out, s, v, false);
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        I64 pad = static_cast<I64>(s.width) - 1;
        if (s.flags & F_MINUS) {
          PutChar(out, c);
          PutRepeat(out, ' ', pad);
        } else {
          PutRepeat(out, (s.flags & F_ZERO) ? '0' : ' ', pad);
          PutChar(out, c);
        }
        break;
      }
      case 's': {
        const char* str = va_arg(args, const char*);
        if (!str) str = "(null)";
        I64 n = s.prec >= 0 ? static_cast<I64>(strnlen(str, static_cast<size_t>(s.prec)))
                            : static_cast<I64>(std::strlen(str));
        FormatText(out, s, str, n);
        break;
      }
      case 'n':
        StoreCount(s, args, out->Len);
        break;
      case '%':
        PutChar(out, '%');
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        double x = s.len == LM_BIGL ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
        FormatFloat(out, s, x);
        break;
      }
      default:
        break;
    }
  }
  va_end(args);
  if (out->Buffer && out->Len < out->Capacity) out->Buffer[out->Len] = '\0';
  return result < 0 ? -1 : out->Len;
}

char* Util_SNPrintf(char* buffer, I32 size, const char* format, ...) {
  FORMAT_OUTPUT out = {0, size, buffer};
  va_list args;
  va_start(args, format);
  Util_VFormat(&out, format, args);
  va_end(args);
  return buffer;
}

I32 Util_ParseHexRun(const char* text, U64* out) {
  if (!text || !out) return -1;
  auto inRun = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == 'x' || c == 'X'; };
  const char* p = text;
  while (*p && !inRun(*p)) ++p;
  const char* end = p;
  while (*end && inRun(*end)) ++end;
  const size_t n = static_cast<size_t>(end - p);
  if (n == 0 || n > 16) return -1;
  if (n >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (p == end) return -1;
  U64 v = 0;
  for (; p < end; ++p) {
    const char c = *p;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;  // an 'x' inside the digits
    v = v * 16 +
        static_cast<U64>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  *out = v;
  return 0;
}
