/*
 * Carries out the script operators on values: addition, arithmetic, bit operations and shifts,
 * ordering, both equalities and the type name. Operands arrive by value where they need
 * converting, so the conversions rewrite local copies and the caller's values keep their type.
 * Converting an object can run script code, which makes the order of conversions visible;
 * leftFirst selects it for addition and arithmetic. Heap strings and atoms count as one text type
 * throughout.
 */
#include "ecmascript/operators.h"

#include <cmath>

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"
#include "ecmascript/opcodes.h"
#include "ecmascript/string_cell.h"

namespace {

// Converts v in place, so a later look at the same variable sees a number.
double numberOf(ESContext* cx, ESValue& v) {
  if (v.type != ES_NUMBER) {
    cx->toNumber(v);
  }
  return v.payload.number;
}

// The text of a string or atom value where the cell or the atom keeps it: a copy would cost two
// atomic updates of its count, which a comparator's loop pays at every call.
const QString& textOf(const ESValue& v) {
  // Only for text values: whatever is not an atom is read as a string cell.
  return v.type == ES_ATOM ? v.payload.atom->textRef() : v.payload.string->text();
}

bool sameText(const ESValue& a, const ESValue& b) {
  // Interned atoms with the same text are the same atom, so the pointers decide. A heap string
  // paired with an atom needs the comparison of characters below, after the cheap test of lengths.
  if (a.type == ES_ATOM && b.type == ES_ATOM) {
    return a.payload.atom == b.payload.atom;
  }
  return a.textLength() == b.textLength() && textOf(a) == textOf(b);
}

}  // namespace

ESValue ES_add(ESContext* cx, ESValue a, ESValue b, bool leftFirst) {
  if (leftFirst) {
    cx->toPrimitive(a, ES_INTERNAL);
    cx->toPrimitive(b, ES_INTERNAL);
  } else {
    cx->toPrimitive(b, ES_INTERNAL);
    cx->toPrimitive(a, ES_INTERNAL);
  }
  // One text operand is enough to make this a concatenation: 1 + "2" gives "12", while true + 2
  // goes on to the numeric path and gives 3.
  if (a.isText() || b.isText()) {
    // Both are primitives now, so the order of these two conversions shows nowhere. The result
    // is a heap text, not an atom: intermediate results of a loop that builds a text must be
    // reclaimable.
    if (!b.isText()) {
      return cx->concatenate(a, cx->toString(b, 10), false);
    }
    // The flag is true when the converted operand stands on the left, as the 1 in 1 + "2", since
    // the text operand is passed first in both calls.
    if (!a.isText()) {
      return cx->concatenate(b, cx->toString(a, 10), true);
    }
    return cx->concatenate(a, b);
  }
  double x;
  double y;
  if (leftFirst) {
    x = numberOf(cx, a);
    y = numberOf(cx, b);
  } else {
    y = numberOf(cx, b);
    x = numberOf(cx, a);
  }
  return ESValue::number(x + y);
}

ESValue ES_arithmetic(ESContext* cx, U8 opcode, ESValue a, ESValue b, bool leftFirst) {
  switch (opcode) {
    case ES_OP_SUB:
    case ES_OP_MUL:
    case ES_OP_DIV:
    case ES_OP_MOD: {
      double x;
      double y;
      if (leftFirst) {
        x = numberOf(cx, a);
        y = numberOf(cx, b);
      } else {
        y = numberOf(cx, b);
        x = numberOf(cx, a);
      }
      switch (opcode) {
        case ES_OP_SUB:
          return ESValue::number(x - y);
        case ES_OP_MUL:
          return ESValue::number(x * y);
        case ES_OP_DIV:
          return ESValue::number(x / y);
        // Only ES_OP_MOD is left here, as the outer case admits just four opcodes.
        default:
          return ESValue::number(ES_remainder(x, y));
      }
    }
    case ES_OP_BITAND:
    case ES_OP_BITOR:
    case ES_OP_BITXOR: {
      I32 x;
      I32 y;
      if (leftFirst) {
        x = cx->toInt32(a);
        y = cx->toInt32(b);
      } else {
        y = cx->toInt32(b);
        x = cx->toInt32(a);
      }
      const I32 r = opcode == ES_OP_BITAND ? (x & y) : opcode == ES_OP_BITOR ? (x | y) : (x ^ y);
      return ESValue::number(r);
    }
    case ES_OP_SHL:
    case ES_OP_SHR:
    case ES_OP_USHR: {
      U32 count;
      if (leftFirst) {
        // The value is converted first, then the count.
        if (opcode == ES_OP_USHR) {
          const U32 x = cx->toUint32(a);
          // The mask keeps the count within 0 to 31, as C++ leaves a shift by 32 or more
          // undefined: 33 shifts by 1 and -1 by 31.
          count = static_cast<U32>(cx->toInt32(b)) & 31;
          // The unsigned result goes through double because it may exceed the I32 range: -1 >>> 0
          // is 4294967295.
          return ESValue::number(static_cast<double>(x >> count));
        }
        const I32 x = cx->toInt32(a);
        count = static_cast<U32>(cx->toInt32(b)) & 31;
        if (opcode == ES_OP_SHL) {
          // Shifting as U32 avoids signed overflow, and the cast back restores the sign: 1 << 31
          // gives -2147483648.
          return ESValue::number(static_cast<I32>(static_cast<U32>(x) << count));
        }
        return ESValue::number(x >> count);
      }
      count = static_cast<U32>(cx->toInt32(b)) & 31;
      if (opcode == ES_OP_USHR) {
        return ESValue::number(static_cast<double>(cx->toUint32(a) >> count));
      }
      const I32 x = cx->toInt32(a);
      if (opcode == ES_OP_SHL) {
        return ESValue::number(static_cast<I32>(static_cast<U32>(x) << count));
      }
      return ESValue::number(x >> count);
    }
    default:
      throw ESFatalError(QStringLiteral("not an arithmetic opcode"));
  }
}

// Converts b before a; there is no leftFirst here. A NaN on either side gives false for both
// forms, so a caller can't get "greater than" by negating the answer.
bool ES_less(ESContext* cx, ESValue a, ESValue b, bool orEqual) {
  // Texts are primitives already: a comparator of names comes straight here.
  if (!a.isText() || !b.isText()) {
    cx->toPrimitive(b, ES_NUMBER);
    cx->toPrimitive(a, ES_NUMBER);
  }
  // Tested after the conversion, because an object may have become a text. Two texts compare by
  // characters, so "10" < "9" holds; with a number on one side both are compared as numbers.
  if (a.isText() && b.isText()) {
    const QString& ta = textOf(a);
    const QString& tb = textOf(b);
    return orEqual ? !(tb < ta) : ta < tb;
  }
  const double y = numberOf(cx, b);
  const double x = numberOf(cx, a);
  if (std::isnan(x) || std::isnan(y)) {
    return false;
  }
  return orEqual ? x <= y : x < y;
}

bool ES_looseEquals(ESContext* cx, ESValue a, ESValue b) {
  // Each pass either answers or converts one operand and tries again. For true == "1" the first
  // pass turns true into 1, the second turns "1" into 1 and the third finds equal numbers.
  for (;;) {
    if ((a.isNull() && b.isUndefined()) || (a.isUndefined() && b.isNull())) {
      return true;
    }
    const bool sameType = a.type == b.type || (a.isText() && b.isText());
    if (sameType) {
      switch (a.type) {
        case ES_UNDEFINED:
        case ES_NULL:
          return true;
        case ES_BOOLEAN:
        case ES_NUMBER:
          return a.payload.number == b.payload.number;
        case ES_STRING:
        case ES_ATOM:
          return sameText(a, b);
        case ES_OBJECT:
          return a.payload.object == b.payload.object;
        default:
          return false;
      }
    }
    if (b.isNumber() && a.isText()) {
      cx->toNumber(a);
    } else if (b.isText() && a.isNumber()) {
      cx->toNumber(b);
    } else if (b.isBoolean()) {
      // A boolean keeps its 0 or 1 in payload.number, so changing the type is the whole
      // conversion.
      b.type = ES_NUMBER;
    } else if (a.isBoolean()) {
      a.type = ES_NUMBER;
    } else if (a.isObject() && (b.isNumber() || b.isText())) {
      cx->toPrimitive(a, ES_INTERNAL);
    } else if (b.isObject() && (a.isNumber() || a.isText())) {
      cx->toPrimitive(b, ES_INTERNAL);
    } else {
      // Null and undefined end here against a number, text or object: null == 0 is false.
      return false;
    }
  }
}

// Converts nothing, so 1 and "1" differ; NaN differs from itself, and objects are equal only when
// they are the same object.
bool ESContext::strictEquals(const ESValue& a, const ESValue& b) {
  if (a.type == ES_INTERNAL || b.type == ES_INTERNAL) {
    throwError(typeErrorClass->constructorObject(), QStringLiteral("??"));
  }
  const bool sameType = a.type == b.type || (a.isText() && b.isText());
  if (!sameType) {
    return false;
  }
  switch (a.type) {
    case ES_UNDEFINED:
    case ES_NULL:
      return true;
    case ES_BOOLEAN:
    case ES_NUMBER:
      return a.payload.number == b.payload.number;
    case ES_OBJECT:
      return a.payload.object == b.payload.object;
    default:
      return sameText(a, b);
  }
}

ESAtom* ES_typeName(const ESValue& v) {
  // Made once, on the first call; the switch below picks by position, so the order matters.
  static ESAtom* const names[] = {
      ESAtom::internPermanent(QStringLiteral("undefined")),
      ESAtom::internPermanent(QStringLiteral("object")),
      ESAtom::internPermanent(QStringLiteral("boolean")),
      ESAtom::internPermanent(QStringLiteral("number")),
      ESAtom::internPermanent(QStringLiteral("string")),
      ESAtom::internPermanent(QStringLiteral("function")),
  };
  switch (v.type) {
    case ES_UNDEFINED:
      return names[0];
    case ES_NULL:
      return names[1];
    case ES_BOOLEAN:
      return names[2];
    case ES_NUMBER:
      return names[3];
    case ES_STRING:
    case ES_ATOM:
      return names[4];
    case ES_OBJECT:
      // Only functionData counts: an object with constructData alone is still named "object".
      return v.payload.object->functionData ? names[5] : names[1];
    default:
      return names[1];
  }
}
