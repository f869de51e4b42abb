/*
 * Implements the Number constructor, its constants and the methods on its prototype. initClass
 * registers each native function under a method id, and call later switches on that id to pick the
 * behaviour. Arguments come in through argv and the result goes back in argv[0], so an argument
 * has to be read before the result is stored. Construction has no conversion code of its own:
 * construct goes through ES_constructByCall, which invokes the function as an ordinary call and
 * wraps the primitive it returns.
 */
#include "ecmascript/native_number.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"

namespace {

// The ids tie initClass to call and construct: a method defined with an id that has no case in
// call ends in the "bad signature" error.
enum NumberMethod : I32 { kConstructor = 0, kToString = 2, kToFixed = 3, kValueOf = 4 };

// A missing argument reads as undefined, so the cases in call need not test argc before looking at
// an optional one.
ESValue argument(I32 argc, const ESValue* argv, I32 i) { return i < argc ? argv[i] : ESValue(); }

void defineMethod(ESContext* context, ESClass* cls, ESObject* target, const char* name,
                  const QString& qualified, I32 length, I32 id) {
  ESNativeMethodDesc d;
  d.name = ESAtom::intern(QString::fromLatin1(name));
  d.qualifiedName = ESAtom::intern(qualified);
  d.length = length;
  d.methodId = id;
  context->defineNativeMethod(target, d, context->functionPrototype, cls);
}

// printf's fixed form, right-aligned in 40 places and then trimmed; the non-finite values get
// the words the rest of the engine writes for them instead of the C library's.
QString fixedText(double v, int digits) {
  if (std::isnan(v)) return QStringLiteral("NaN");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  // The C library's formatter: Qt's own rounds differently in the last place.
  const int size = std::snprintf(nullptr, 0, "%40.*f", digits, v);
  // A negative size is snprintf's report of a formatting error; the text is then null rather than
  // a buffer of a bogus size.
  if (size < 0) return QString();
  // The size is measured first because it varies widely: the largest double with 20 digits takes
  // 330 characters, far beyond the 40 places. The extra element holds the terminating zero.
  std::vector<char> buffer(static_cast<size_t>(size) + 1);
  std::snprintf(buffer.data(), buffer.size(), "%40.*f", digits, v);
  return QString::fromLatin1(buffer.data()).trimmed();
}

}  // namespace

ESObject* ES_constructByCall(ESContext* context, ESObject* function, I32 argc, const ESValue* argv) {
  // The arguments may live in the stack area the call is about to use.
  const std::vector<ESValue> args(argv, argv + (argc > 0 ? argc : 0));
  ESValue result;
  context->invoke(function, nullptr, static_cast<I32>(args.size()), args.data(), result);
  // toObject replaces the primitive in result by its wrapper, so asObject is valid afterwards.
  // Undefined and null reach the default and give a null pointer, which callers must expect.
  switch (result.type) {
    case ES_BOOLEAN:
    case ES_NUMBER:
    case ES_STRING:
    case ES_ATOM:
      context->toObject(result);
      return result.asObject();
    case ES_OBJECT:
      return result.asObject();
    default:
      return nullptr;
  }
}

// The context's global object, function prototype and number prototype must already exist, since
// all three are used here.
void ESNativeNumber::initClass(ESContext* context) {
  ESNativeMethodDesc desc;
  desc.name = ESAtom::intern(QStringLiteral("Number"));
  desc.qualifiedName = desc.name;
  desc.length = 1;
  desc.methodId = kConstructor;
  desc.flags = 1;
  ESObject* constructor =
      context->defineNativeMethod(context->globalObject, desc, context->functionPrototype, this);
  // Both pointers now lead to one shared record, so the argCount set below holds for calls and for
  // construction alike.
  constructor->constructData = constructor->functionData;
  // Number() gives 0 but Number(undefined) NaN: the call must see the arguments as written, so
  // no padding; "length" still reads 1.
  constructor->functionData->argCount = 0;
  ESObject* prototype = context->numberPrototype;
  // The prototype carries a number itself: toFixed(2) called directly on it formats this 0 as
  // "0.00".
  prototype->value = ESValue::number(0);
  put(context, constructor, ES_prototypeAtom, ESValue::object(prototype));
  put(context, prototype, ES_constructorAtom, ESValue::object(constructor));

  // MIN_VALUE is the smallest positive subnormal, about 4.9e-324; numeric_limits min() would give
  // the smallest normal number, about 2.2e-308.
  const struct {
    const char* name;
    double value;
  } constants[] = {
      {"MAX_VALUE", std::numeric_limits<double>::max()},
      {"MIN_VALUE", std::numeric_limits<double>::denorm_min()},
      {"NaN", ES_NaN},
      {"NEGATIVE_INFINITY", -ES_Infinity},
      {"POSITIVE_INFINITY", ES_Infinity},
  };
  for (const auto& c : constants) {
    put(context, constructor, ESAtom::intern(QString::fromLatin1(c.name)), ESValue::number(c.value));
  }

  defineMethod(context, this, prototype, "toString", QStringLiteral("Number.prototype.toString"), 1,
               kToString);
  defineMethod(context, this, prototype, "toFixed", QStringLiteral("Number.prototype.toFixed"), 1, kToFixed);
  defineMethod(context, this, prototype, "valueOf", QStringLiteral("Number.prototype.valueOf"), 0, kValueOf);
}

ESObject* ESNativeNumber::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  // throwError does not return, so only the constructor's id gets as far as the call below.
  if (function->methodId != kConstructor) {
    context->throwError(context->errorClass->constructorObject(),
                        QStringLiteral("bad signature in builtin construct"));
  }
  return ES_constructByCall(context, function, argc, argv);
}

void ESNativeNumber::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                          ESValue* argv) {
  ESObject* self = thisObject ? thisObject : context->globalObject;
  switch (function->methodId) {
    case kConstructor: {
      // The result is stored in argv[0] even when argc is 0, so the caller must always provide at
      // least one slot.
      ESValue v = argc > 0 ? argv[0] : ESValue::number(0);
      context->toNumber(v);
      argv[0] = v;
      return;
    }
    case kToString: {
      // Past this test self is known to be of this class, so its value can be formatted as a
      // number.
      if (self->objectClass != this) {
        context->throwError(context->typeErrorClass->constructorObject(),
                            QStringLiteral("Number.prototype.toString called on non-Number object"));
      }
      I32 radix = context->toInt32(argument(argc, argv, 0));
      // An omitted radix arrives as undefined, converts to 0 and so means decimal; an explicit 0
      // does the same. With 16, the value 255 gives "ff".
      if (radix == 0) radix = 10;
      if (radix < 2 || radix > 36) {
        context->throwError(context->rangeErrorClass->constructorObject(),
                            QStringLiteral("toString() radix must be between 2 and 36"));
      }
      argv[0] = context->newString(context->toString(self->value, radix));
      return;
    }
    case kToFixed: {
      const ESValue digitsArg = argument(argc, argv, 0);
      double digits = 0;
      if (!digitsArg.isUndefined()) {
        ESValue d = digitsArg;
        context->toNumber(d);
        digits = d.asNumber();
        // NaN passes this test because both comparisons are false, and becomes 0 below. Other
        // values are truncated, 2.9 to 2, so the later cast to int sees only 0 to 20.
        if (digits < 0 || digits > 20) {
          context->throwError(context->rangeErrorClass->constructorObject(),
                              QStringLiteral("fraction digits should 0 through 20"));
        }
        digits = std::isnan(digits) ? 0 : std::trunc(digits);
      }
      // No class test: any object's internal value is formatted.
      ESValue v = self->value;
      context->toNumber(v);
      argv[0] = context->newString(fixedText(v.asNumber(), static_cast<int>(digits)));
      return;
    }
    case kValueOf:
      if (self->objectClass != this) {
        context->throwError(context->typeErrorClass->constructorObject(),
                            QStringLiteral("Number.prototype.valueOf called on non-Number object"));
      }
      argv[0] = self->value;
      return;
    default:
      context->throwError(context->errorClass->constructorObject(),
                          QStringLiteral("bad signature in builtin call"));
  }
}
