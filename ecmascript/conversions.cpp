// Type conversions of the context. Object operands may run script methods through toPrimitive.
#include <cmath>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/number_text.h"
#include "ecmascript/object.h"
#include "ecmascript/string_cell.h"

namespace {

// The whole trimmed text must be a number: "12px" gives NaN because the parse fails as a unit,
// while " 0x1F " gives 31. The prefix test looks only at the start, so "-0x10" goes to the decimal
// parse and ends as NaN.
double textToNumber(const QString& raw) {
  const QString text = raw.trimmed();
  if (text.isEmpty()) {
    return ES_NaN;
  }
  bool ok = false;
  if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
    // The unsigned conversion is 32 bits wide here, so larger values fail as on every platform.
    const uint value = text.mid(2).toUInt(&ok, 16);
    return ok ? static_cast<double>(value) : ES_NaN;
  }
  const double value = text.toDouble(&ok);
  return ok ? value : ES_NaN;
}

// The integral part of x reduced modulo 2^bits into the unsigned range, without leaving the
// range that converts exactly (a negative remainder is negated before it is made unsigned).
U64 moduloPowerOfTwo(double x, int bits) {
  // Both bounds are strict so that the cast to I64 below stays defined; NaN fails both comparisons
  // and falls through. For example -1.5 is cut to -1, whose low 32 bits are 4294967295.
  if (x > -9223372036854775808.0 && x < 9223372036854775808.0) {
    // Two's complement of the integral part is already the residue modulo 2^64, and so modulo 2^32.
    const U64 r = static_cast<U64>(static_cast<I64>(x));
    return bits == 32 ? (r & 0xFFFFFFFFu) : r;
  }
  if (std::isnan(x) || std::isinf(x) || x == 0) {
    return 0;
  }
  const double t = std::trunc(x);
  const double modulus = bits == 64 ? 18446744073709551616.0 : 4294967296.0;
  const double r = std::fmod(t, modulus);  // keeps the sign of t; |r| < modulus
  // A negative remainder is subtracted from zero in unsigned arithmetic, which wraps modulo 2^64.
  // With 32 bits, -9223372036854777856 leaves the remainder -2048, which becomes 2^64 - 2048, and
  // the mask below cuts that to 4294965248.
  U64 result = r < 0 ? U64(0) - static_cast<U64>(-r) : static_cast<U64>(r);
  if (bits == 32) {
    result &= 0xFFFFFFFFu;
  }
  return result;
}

ESAtom* valueOfAtom() {
  static ESAtom* atom = ESAtom::internPermanent(QStringLiteral("valueOf"));
  return atom;
}

ESAtom* toStringAtom() {
  static ESAtom* atom = ESAtom::internPermanent(QStringLiteral("toString"));
  return atom;
}

}  // namespace

// Runs no script and changes nothing: an object is true whatever it wraps, even a Boolean object
// made from false.
bool ESContext::toBoolean(const ESValue& v) {
  switch (v.type) {
    case ES_UNDEFINED:
    case ES_NULL:
      return false;
    case ES_BOOLEAN:
    case ES_NUMBER:
      // A boolean keeps its value in the number field too, so one test serves both types; 0, -0
      // and NaN are false.
      return !(v.payload.number == 0 || std::isnan(v.payload.number));
    case ES_STRING:
      return v.payload.string->length() != 0;
    case ES_ATOM:
      return !v.payload.atom->textRef().isEmpty();
    case ES_OBJECT:
      return true;
    default:
      throw ESFatalError(QStringLiteral("bad type in toBoolean"));
  }
}

// Converts in place, so callers that must keep the operand pass a copy. An object operand can run
// script and can throw.
void ESContext::toNumber(ESValue& v) {
  switch (v.type) {
    case ES_UNDEFINED:
      v = ESValue::number(ES_NaN);
      return;
    case ES_NULL:
      v = ESValue::number(0);
      return;
    case ES_BOOLEAN:
      v = ESValue::number(v.payload.number);
      return;
    case ES_NUMBER:
      return;
    case ES_STRING:
      v = ESValue::number(textToNumber(v.payload.string->text()));
      return;
    case ES_ATOM:
      v = ESValue::number(textToNumber(v.payload.atom->textRef()));
      return;
    case ES_OBJECT:
      toPrimitive(v, ES_NUMBER);
      // The primitive is never an object, so this recursion goes one level deep at most: a valueOf
      // that returns the text "12" ends as 12.
      if (v.type != ES_NUMBER) {
        toNumber(v);
      }
      return;
    default:
      throw ESFatalError(QStringLiteral("bad type in toNumber"));
  }
}

QString ESContext::toString(const ESValue& v, int radix) {
  switch (v.type) {
    case ES_UNDEFINED:
      return QStringLiteral("undefined");
    case ES_NULL:
      return QStringLiteral("null");
    case ES_BOOLEAN:
      return v.payload.number == 0 ? QStringLiteral("false") : QStringLiteral("true");
    case ES_NUMBER: {
      // Small whole numbers have their decimal atoms already: their text is shared, not made.
      const double x = v.payload.number;
      // The range is tested before the cast because converting a negative, NaN or too large double
      // to U32 is undefined. -0 passes and reads "0".
      if (radix == 10 && x >= 0 && x < static_cast<double>(ES_PREBUILT_INDEX_ATOMS) &&
          x == static_cast<double>(static_cast<U32>(x))) {
        return ESAtom::forIndex(static_cast<U32>(x))->text();
      }
      return ES_numberToString(x, radix);
    }
    case ES_STRING:
      return v.payload.string->text();
    case ES_ATOM:
      return v.payload.atom->text();
    case ES_OBJECT: {
      ESValue primitive = v;
      toPrimitive(primitive, ES_STRING);
      // The radix applies to number values only; an object whose primitive is 255 reads "255"
      // whatever radix was asked for.
      return toString(primitive, 10);
    }
    default:
      throw ESFatalError(QStringLiteral("unknown type in toString"));
  }
}

// Replaces an object by the result of its toString or valueOf method and leaves other values
// alone. The hint decides which is tried first; ES_INTERNAL states no preference, which means
// valueOf first except for objects of the date class. On failure v keeps the object.
void ESContext::toPrimitive(ESValue& v, ESValueType hint) {
  ESObject* o = v.asObject();
  if (!o) {
    return;
  }
  // The global object is answered before any method lookup, so its script-defined toString or
  // valueOf is not run here.
  if (o == globalObject) {
    if (m_globalText.type != ES_STRING) {
      m_globalText = ESValue::heapString(QStringLiteral("[object global]"));
    }
    v = m_globalText;
    return;
  }
  const bool textFirst = hint == ES_STRING || (hint == ES_INTERNAL && o->objectClass == dateClass);
  ESAtom* order[2] = {textFirst ? toStringAtom() : valueOfAtom(), textFirst ? valueOfAtom() : toStringAtom()};
  for (ESAtom* name : order) {
    ESValue method;
    o->objectClass->get(method, this, o, name);
    ESObject* f = method.asObject();
    if (f && f->functionData) {
      ESValue result;
      invoke(f, o, 0, nullptr, result);
      // Undefined or an object sends the loop on to the second method, as does a property that is
      // not a function; null is accepted as a primitive.
      if (!result.isUndefined() && !result.isObject()) {
        v = result;
        return;
      }
    }
  }
  throwError(typeErrorClass->constructorObject(), QStringLiteral("type error: no default value"));
}

void ESContext::toObject(ESValue& v) {
  switch (v.type) {
    case ES_UNDEFINED:
      // throwError does not return, so this case cannot run on into the next.
      throwError(typeErrorClass->constructorObject(), QStringLiteral("can't convert undefined to an object"));
    case ES_NULL:
      throwError(typeErrorClass->constructorObject(), QStringLiteral("can't convert null to an object"));
    case ES_BOOLEAN:
      v = ESValue::object(newWrapper(booleanPrototype, booleanClass, v));
      return;
    case ES_NUMBER:
      v = ESValue::object(newWrapper(numberPrototype, numberClass, v));
      return;
    case ES_STRING:
      // The wrapper holds the text value itself: interning it would keep every text a method
      // was called on for good.
      v = ESValue::object(newWrapper(stringPrototype, stringClass, v));
      return;
    case ES_ATOM:
      v = ESValue::object(newWrapper(stringPrototype, stringClass, v));
      return;
    case ES_OBJECT:
      return;
    default:
      throw ESFatalError(QStringLiteral("unknown type in toObject"));
  }
}

double ESContext::toInteger(const ESValue& v) {
  ESValue n = v;
  if (n.type != ES_NUMBER) {
    toNumber(n);
  }
  const double x = n.payload.number;
  if (std::isnan(x)) {
    return 0;
  }
  if (x == 0 || std::isinf(x)) {
    return x;
  }
  // Rounds toward zero by flooring the magnitude and putting the sign back: -2.7 gives -2, and
  // -0.5 gives -0.
  return ES_copysign(std::floor(std::fabs(x)), x);
}

I32 ESContext::toInt32(const ESValue& v) {
  ESValue n = v;
  if (n.type != ES_NUMBER) {
    toNumber(n);
  }
  // The residue goes through U32 so that its upper half turns negative: 4294967295 becomes -1 and
  // 2147483648 becomes -2147483648.
  return static_cast<I32>(static_cast<U32>(moduloPowerOfTwo(n.payload.number, 32)));
}

U32 ESContext::toUint32(const ESValue& v) {
  ESValue n = v;
  if (n.type != ES_NUMBER) {
    toNumber(n);
  }
  return static_cast<U32>(moduloPowerOfTwo(n.payload.number, 32));
}

U64 ESContext::toUint64(const ESValue& v) {
  ESValue n = v;
  if (n.type != ES_NUMBER) {
    toNumber(n);
  }
  // Negative values wrap here as well: -1 gives 18446744073709551615.
  return moduloPowerOfTwo(n.payload.number, 64);
}

ESAtom* ESContext::toAtom(const ESValue& v) {
  if (v.type == ES_ATOM) {
    return v.payload.atom;
  }
  if (v.type == ES_STRING) {
    return ESAtom::intern(v.payload.string->text());
  }
  if (v.type == ES_NUMBER) {
    const double x = v.payload.number;
    // Whole numbers below 100 get their atom straight from the index, without making a text; -0
    // takes this path as index 0. Others, such as 1.5 or 250, are turned into text and interned
    // below.
    if (x >= 0 && x < 100 && x == std::trunc(x)) {
      return ESAtom::forIndex(static_cast<U32>(x));
    }
  }
  // An object used as a key gets here too, so finding its atom can run its toString method and can
  // throw.
  return ESAtom::intern(toString(v, 10));
}
