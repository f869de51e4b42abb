#include "ecmascript/number_text.h"

#include <cmath>
#include <vector>

#include "foundation/types.h"

namespace {

const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Digits of a magnitude below 2^64, written backward from the end of the buffer by integer
// division; 64 binary digits and a sign fit in it. Decimal is the common radix: a division by a
// constant is a multiplication.
QString integerText(U64 magnitude, bool negative, int radix) {
  char16_t buffer[65];
  int pos = 65;
  if (radix == 10) {
    do {
      buffer[--pos] = static_cast<char16_t>(u'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
  } else {
    do {
      buffer[--pos] = static_cast<char16_t>(kDigits[magnitude % static_cast<U64>(radix)]);
      magnitude /= static_cast<U64>(radix);
    } while (magnitude != 0);
  }
  if (negative) {
    buffer[--pos] = u'-';
  }
  return QString(reinterpret_cast<const QChar*>(buffer + pos), 65 - pos);
}

// Exact digits of an integral magnitude of 2^64 or more: mantissa times a power of two in 32-bit
// limbs, divided down by the radix.
QString bigIntegerText(double magnitude, bool negative, int radix) {
  int exponent = 0;
  double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  U64 mantissa = static_cast<U64>(std::ldexp(fraction, 53));
  int shift = exponent - 53;  // at least 11 here
  std::vector<U32> limbs(static_cast<size_t>(shift / 32 + 3), 0);
  const int limbShift = shift / 32;
  const int bitShift = shift % 32;
  unsigned __int128 wide = static_cast<unsigned __int128>(mantissa) << bitShift;
  for (size_t i = 0; i < 3 && static_cast<size_t>(limbShift) + i < limbs.size(); ++i) {
    limbs[static_cast<size_t>(limbShift) + i] = static_cast<U32>(wide >> (32 * i));
  }
  std::string digits;
  auto nonZero = [&limbs]() {
    for (U32 l : limbs) {
      if (l) return true;
    }
    return false;
  };
  while (nonZero()) {
    U64 remainder = 0;
    for (size_t i = limbs.size(); i-- > 0;) {
      U64 cur = (remainder << 32) | limbs[i];
      limbs[i] = static_cast<U32>(cur / static_cast<U64>(radix));
      remainder = cur % static_cast<U64>(radix);
    }
    digits.push_back(kDigits[remainder]);
  }
  if (negative) {
    digits.push_back('-');
  }
  return QString::fromLatin1(std::string(digits.rbegin(), digits.rend()).c_str());
}

}  // namespace

QString ES_numberToString(double x, int radix) {
  if (radix < 2 || radix > 36) {
    radix = 10;
  }
  if (std::isnan(x)) {
    return QStringLiteral("NaN");
  }
  if (x == 0) {
    return QStringLiteral("0");  // also -0
  }
  if (std::isinf(x)) {
    return x > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  }
  if (x != std::trunc(x)) {
    // The radix does not apply to numbers with a fractional part.
    return QString::number(x, 'g', 6);
  }
  const bool negative = x < 0;
  const double magnitude = std::fabs(x);
  if (magnitude < 18446744073709551616.0) {
    return integerText(static_cast<U64>(magnitude), negative, radix);
  }
  return bigIntegerText(magnitude, negative, radix);
}
