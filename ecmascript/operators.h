// The operator rules of the interpreter. Each fixes the order in which operands are converted,
// since converting an object may run script methods whose effects a script can see.
#pragma once

#include <cmath>

#include "ecmascript/value.h"
#include "foundation/types.h"

class ESAtom;
class ESContext;

// x % y as the language defines it (the remainder of C's fmod), by integer division when both
// are whole numbers from 1 below 2^53, where fmod takes several times as long. A zero dividend
// keeps its sign, which the division would lose for -0.
inline double ES_remainder(double x, double y) {
  if (x >= 1 && x < 9007199254740992.0 && y >= 1 && y < 9007199254740992.0) {
    const U64 a = static_cast<U64>(x);
    const U64 b = static_cast<U64>(y);
    if (static_cast<double>(a) == x && static_cast<double>(b) == y) {
      return static_cast<double>(a % b);
    }
  }
  return std::fmod(x, y);
}

// x's integral part fits a 64-bit integer, through which ToInt32 and ToUint32 are exact (false for NaN).
inline bool ES_fitsInt64(double x) { return x > -9223372036854775808.0 && x < 9223372036854775808.0; }

// a + b. leftFirst converts a before b (the member forms); otherwise b is converted first.
ESValue ES_add(ESContext* cx, ESValue a, ESValue b, bool leftFirst);
// a op b for SUB, MUL, DIV, MOD, BITAND, BITOR, BITXOR, SHL, SHR, USHR (plain opcodes).
ESValue ES_arithmetic(ESContext* cx, U8 opcode, ESValue a, ESValue b, bool leftFirst);
// a < b (orEqual: a <= b), converting b first.
bool ES_less(ESContext* cx, ESValue a, ESValue b, bool orEqual);
// a == b.
bool ES_looseEquals(ESContext* cx, ESValue a, ESValue b);
// The atom of typeof v.
ESAtom* ES_typeName(const ESValue& v);
