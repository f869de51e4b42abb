/*
 * Builds the Math object and computes its functions. Setup stores the constants and defines each
 * function from a table with its id, bound to this class, so that calls arrive in call with the id
 * in methodId. There the functions with two, no or any number of arguments are handled first, and
 * the rest share one converted argument and an inner switch. Arguments pass through
 * numberArgument, and the result goes to argv[0] at the end.
 */
#include "ecmascript/native_math.h"

#include <cmath>
#include <cstdlib>

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"

namespace {

// The order matters: call accepts the range kAbs to kTan, so a new id must lie within it or the
// check must be moved. An id inside the range without a case of its own would return 0.
enum MathMethod : I32 {
  kAbs = 1,
  kAcos,
  kAsin,
  kAtan,
  kAtan2,
  kCeil,
  kCos,
  kExp,
  kFloor,
  kLog,
  kMax,
  kMin,
  kPow,
  kRandom,
  kRound,
  kSin,
  kSqrt,
  kTan,
};

// The length is only what the function reports to scripts. max and min state 0, yet call goes
// through all the arguments passed.
const struct {
  const char* name;
  I32 length;
  I32 id;
} kFunctions[] = {
    {"abs", 1, kAbs},   {"acos", 1, kAcos}, {"asin", 1, kAsin}, {"atan", 1, kAtan},     {"atan2", 2, kAtan2},
    {"ceil", 1, kCeil}, {"cos", 1, kCos},   {"exp", 1, kExp},   {"floor", 1, kFloor},   {"log", 1, kLog},
    {"max", 0, kMax},   {"min", 0, kMin},   {"pow", 2, kPow},   {"random", 0, kRandom}, {"round", 1, kRound},
    {"sin", 1, kSin},   {"sqrt", 1, kSqrt}, {"tan", 1, kTan},
};

// Numbers are returned directly; other values are converted in a copy, as toNumber changes its
// operand. A missing argument counts as undefined and becomes NaN, so Math.sin() is NaN.
double numberArgument(ESContext* context, I32 argc, const ESValue* argv, I32 i) {
  if (i < argc && argv[i].type == ES_NUMBER) {
    return argv[i].payload.number;
  }
  ESValue v = i < argc ? argv[i] : ESValue();
  context->toNumber(v);
  return v.asNumber();
}

// Rounds to the nearest integer with halves going up, towards positive infinity: 2.5 gives 3 and
// -2.5 gives -2, since its floor is -3 and the distance is exactly 0.5.
double roundHalfUp(double x) {
  if (std::isnan(x) || std::isinf(x) || x == std::floor(x)) {
    return x;  // integral values (and -0) as they are: x + 0.5 is not exact above 2^52
  }
  // The general path would lose the sign of zero: for -0.3 the floor is -1 and the distance 0.7,
  // so -1 + 1 would give +0.
  if (x < 0 && x >= -0.5) {
    return -0.0;
  }
  const double down = std::floor(x);
  // x - down is exact here, so 0.49999999999999994 stays below one half.
  return x - down >= 0.5 ? down + 1 : down;
}

}  // namespace

void ESNativeMath::initClass(ESContext* context) {
  ESObject* math = context->allocObject();
  math->prototype = context->objectPrototype;
  // Math is a plain object whose class is that of ordinary objects; only its functions belong to
  // this class. The class must be set before the constants are stored, as they go through its put.
  math->objectClass = context->objectClass;
  context->globalObject->objectClass->put(context, context->globalObject,
                                          ESAtom::intern(QStringLiteral("Math")), ESValue::object(math));

  // The base 2 and base 10 logarithms of e are the reciprocals of these, as log2(e) = ln(e) /
  // ln(2) = 1 / ln(2).
  const double ln2 = std::log(2.0);
  const double ln10 = std::log(10.0);
  const struct {
    const char* name;
    double value;
  } constants[] = {
      {"E", std::exp(1.0)},
      {"LN10", ln10},
      {"LN2", ln2},
      {"LOG2E", 1 / ln2},
      {"LOG10E", 1 / ln10},
      {"PI", 3.141592653589793},
      {"SQRT1_2", 0.7071067811865476},
      {"SQRT2", 1.4142135623730951},
  };
  for (const auto& c : constants) {
    math->objectClass->put(context, math, ESAtom::intern(QString::fromLatin1(c.name)),
                           ESValue::number(c.value));
  }
  for (const auto& f : kFunctions) {
    ESNativeMethodDesc d;
    d.name = ESAtom::intern(QString::fromLatin1(f.name));
    d.qualifiedName = ESAtom::intern(QStringLiteral("Math.") + QString::fromLatin1(f.name));
    d.length = f.length;
    d.methodId = f.id;
    context->defineNativeMethod(math, d, context->functionPrototype, this);
  }
}

ESObject* ESNativeMath::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  context->throwError(context->errorClass->constructorObject(),
                      QStringLiteral("bad signature in builtin construct"));
}

void ESNativeMath::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                        ESValue* argv) {
  const I32 id = function->methodId;
  double r = 0;
  switch (id) {
    case kMax:
    case kMin: {
      const bool isMax = id == kMax;
      // Starting from the opposite infinity lets the first number replace it, and gives Math.max()
      // the result -Infinity and Math.min() Infinity.
      double m = isMax ? -ES_Infinity : ES_Infinity;
      for (I32 i = 0; i < argc; ++i) {
        const double v = numberArgument(context, argc, argv, i);
        // NaN compares false with everything and would be passed over below, so it is caught here
        // and decides the result.
        if (std::isnan(v)) {
          m = ES_NaN;
          break;
        }
        if (isMax ? v > m : v < m) {
          // The two zeros compare equal, so their signs are checked apart. In max(-0, 0), m is -0
          // when +0 arrives; its sign bit is set and that of v is not, so m becomes +0.
          m = v;
        } else if (v == 0 && m == 0 && std::signbit(m) == isMax && std::signbit(v) != isMax) {
          m = v;  // max prefers +0, min prefers -0
        }
      }
      r = m;
      break;
    }
    case kRandom:
      // rand() spans 0..RAND_MAX; its top 15 bits give k / 32768 for k in 0..32767.
      r = std::floor(std::rand() / (static_cast<double>(RAND_MAX) + 1.0) * 32768.0) / 32768.0;
      break;
    case kAtan2:
    case kPow: {
      const double a = numberArgument(context, argc, argv, 0);
      const double b = numberArgument(context, argc, argv, 1);
      r = id == kAtan2 ? std::atan2(a, b) : std::pow(a, b);
      break;
    }
    default: {
      // Ids outside the enum are refused before an argument is converted, since conversion may run
      // script code.
      if (id < kAbs || id > kTan) {
        context->throwError(context->errorClass->constructorObject(),
                            QStringLiteral("bad signature in builtin call"));
      }
      const double x = numberArgument(context, argc, argv, 0);
      switch (id) {
        case kAbs:
          // -0 is not below 0, so zero has its own branch to come out as +0. NaN fails both tests
          // and is returned as it is.
          r = x < 0 ? -x : (x == 0 ? 0.0 : x);
          break;
        case kAcos:
          r = std::acos(x);
          break;
        case kAsin:
          r = std::asin(x);
          break;
        case kAtan:
          r = std::atan(x);
          break;
        case kCeil:
          r = std::ceil(x);
          break;
        case kCos:
          r = std::cos(x);
          break;
        case kExp:
          r = std::exp(x);
          break;
        case kFloor:
          r = std::floor(x);
          break;
        case kLog:
          r = std::log(x);
          break;
        case kRound:
          r = roundHalfUp(x);
          break;
        case kSin:
          r = std::sin(x);
          break;
        case kSqrt:
          r = std::sqrt(x);
          break;
        case kTan:
          r = std::tan(x);
          break;
      }
      break;
    }
  }
  argv[0] = ESValue::number(r);
}
