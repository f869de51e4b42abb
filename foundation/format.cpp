// The printf engine: one pass over the format, straight into the caller's bounded buffer, no
// allocation and no use of the C library's formatting.
#include "foundation/format.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

const char kDigitsLower[] = "0123456789abcdef";
const char kDigitsUpper[] = "0123456789ABCDEF";

const double kPow10Bits[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};

// 10^k from the binary table; exponents past the table give infinity or 0.
double Pow10(int k) {
  unsigned a = k < 0 ? 0u - static_cast<unsigned>(k) : static_cast<unsigned>(k);
  double r = 1.0;
  if (a >= 512u) {
    r = HUGE_VAL;
  } else {
    for (int i = 0; i < 9; ++i)
      if (a & (1u << i)) r *= kPow10Bits[i];
  }
  return k < 0 ? 1.0 / r : r;
}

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

// Writes a number with exactly `digits` decimal digits, leading zeros kept.
void PutDecimalFixed(FORMAT_OUTPUT* o, U64 v, int digits) {
  char tmp[24];
  for (int i = digits - 1; i >= 0; --i) {
    tmp[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  PutText(o, tmp, digits);
}

int DecimalDigits(U64 v) {
  int n = 1;
  while (n < 20 && v >= Util_Pow10U64[n]) ++n;
  return n;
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

// Integer part digits of the floating conversions.
void PutUnsigned(FORMAT_OUTPUT* o, U64 v) { PutDecimalFixed(o, v, DecimalDigits(v)); }

// Fraction of the floating conversions: the point, min(D, 16) computed digits, D - 16 zeros.
void PutFraction(FORMAT_OUTPUT* o, double frac, I64 d, bool point) {
  if (!point) return;
  PutChar(o, '.');
  int l = d < 16 ? static_cast<int>(d) : 16;
  if (l > 0) {
    if (frac < 0) frac = 0;
    double scaled = std::trunc(frac * Pow10(l));
    U64 v = static_cast<U64>(scaled);
    // A fraction within half an ulp of 1 may scale to 10^l; keep its digits in range.
    if (v >= Util_Pow10U64[l]) v = Util_Pow10U64[l] - 1;
    PutDecimalFixed(o, v, l);
  }
  PutRepeat(o, '0', d - l);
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

  // Below the normal range the powers 10^-X would leave the double range; the exponent is
  // searched on a scaled copy.
  double xs = x;
  int bias = 0;
  if (x != 0 && x < 1e-290) {
    xs = x * 1e100;
    bias = 100;
  }
  int X = 0;
  if (xs != 0) {
    int b = 0;
    std::frexp(xs, &b);
    X = b * 3 / 10;
    while (xs >= Pow10(X + 1)) ++X;
    while (xs < Pow10(X)) --X;
  }
  X -= bias;

  bool expStyle = conv == 'e' || (general && (X < -4 || X >= p));

  U64 intPart = 0;
  I64 zeros = 0;  // zeros behind the integer part of a fixed-point value past 17 digits
  double frac = 0;
  I64 d = 0;
  char expText[8];
  int expLen = 0;

  if (expStyle) {
    double y;
    if (X == 308)
      y = x / Pow10(308);
    else
      y = xs * Pow10(-(X + bias));
    if (y != 0) {
      while (y >= 10) {
        y /= 10;
        ++X;
      }
      while (y < 1) {
        y *= 10;
        --X;
      }
    }
    d = general ? p - 1 : p;
    // Engineering notation moves the point before rounding, so that the rounding lands on the
    // last digit actually shown.
    double limit = 10;
    if (s.flags & F_ENG) {
      int r = X % 3;
      if (r == 1 || r == -2) {
        y *= 10;
        X -= 1;
      } else if (r == 2 || r == -1) {
        y *= 100;
        X -= 2;
      }
      limit = 1000;
    }
    y += 0.5 * Pow10(d > INT_MAX ? INT_MIN : -static_cast<int>(d));
    if (y >= limit) {
      y /= limit == 10 ? 10 : 1000;
      X += limit == 10 ? 1 : 3;
    }
    if (general && !alt && d > 0) {
      if (d > 16) d = 16;
      U64 m = static_cast<U64>(std::trunc(y * Pow10(static_cast<int>(d))));
      if (m == 0) {
        d = 0;
      } else {
        while (d > 0 && m % 10 == 0) {
          m /= 10;
          --d;
        }
      }
    }
    intPart = static_cast<U64>(std::trunc(y));
    frac = y - static_cast<double>(intPart);
    int ax = X < 0 ? -X : X;
    expText[expLen++] = upper ? 'E' : 'e';
    expText[expLen++] = X < 0 ? '-' : '+';
    if (ax >= 100) expText[expLen++] = static_cast<char>('0' + ax / 100);
    expText[expLen++] = static_cast<char>('0' + ax / 10 % 10);
    expText[expLen++] = static_cast<char>('0' + ax % 10);
  } else {
    if (general) {
      d = X < 15 ? p - X - 1 : 0;
      if (d > 16) d = 16;
      if (!alt) {
        while (d > 0 && std::fmod(std::floor(x * Pow10(static_cast<int>(d)) + 0.5), 10.0) == 0) --d;
      }
    } else {
      d = p;
    }
    I64 roundAt = -d > X - 16 ? -d : X - 16;
    x += 0.5 * Pow10(roundAt < INT_MIN ? INT_MIN : static_cast<int>(roundAt));
    // A value rounded up to exactly 10^(X+1) has gained an integer digit.
    int j = x >= Pow10(X + 1) ? X + 1 : X;
    if (j < 0) {
      intPart = 0;
      frac = x;
    } else if (j <= 16) {
      intPart = static_cast<U64>(std::trunc(x));
      frac = x - static_cast<double>(intPart);
    } else {
      zeros = j - 16;
      intPart = static_cast<U64>(std::trunc(x * Pow10(-static_cast<int>(zeros))));
      frac = 0;
    }
  }

  bool point = d > 0 || alt;
  int intDigits = DecimalDigits(intPart);
  I64 textLen = (sign ? 1 : 0) + intDigits + zeros + (point ? 1 + d : 0) + expLen;
  I64 pad = static_cast<I64>(s.width) - textLen;
  if (pad < 0) pad = 0;
  bool zeroPad = (s.flags & F_ZERO) && !(s.flags & F_MINUS);
  if (!zeroPad && !(s.flags & F_MINUS)) PutRepeat(o, ' ', pad);
  if (sign) PutChar(o, sign);
  if (zeroPad) PutRepeat(o, '0', pad);
  PutUnsigned(o, intPart);
  PutRepeat(o, '0', zeros);
  PutFraction(o, frac, d, point);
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
