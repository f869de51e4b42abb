/*
 * Sets up the Boolean constructor and prototype and runs their native code. initClass registers
 * the functions under small ids, and call switches on the id that the invoked function carries.
 * Arguments arrive in argv, and the result goes back in argv[0], over the first argument. For new,
 * construct checks the id and hands over to ES_constructByCall, so the conversion to a boolean is
 * written once, in call.
 */
#include "ecmascript/native_boolean.h"
#include "ecmascript/native_object.h"

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/native_error.h"
#include "ecmascript/native_number.h"
#include "ecmascript/object.h"

namespace {

enum BooleanMethod : I32 { kConstructor = 0, kToString = 1, kValueOf = 2 };

}  // namespace

void ESNativeBoolean::initClass(ESContext* context) {
  ESObject* prototype = context->booleanPrototype;
  // Gives the prototype a boolean of its own in the slot that toString and valueOf read.
  prototype->value = ESValue::boolean(false);
  ES_defineConstructor(context, this, "Boolean", 1, prototype);
  put(context, prototype, ES_lengthAtom, ESValue::number(1));

  const struct {
    const char* name;
    I32 id;
  } methods[] = {{"toString", kToString}, {"valueOf", kValueOf}};
  for (const auto& m : methods) {
    ESNativeMethodDesc d;
    d.name = ESAtom::intern(QString::fromLatin1(m.name));
    d.qualifiedName = ESAtom::intern(QStringLiteral("Boolean.prototype.") + QString::fromLatin1(m.name));
    d.length = 0;
    d.methodId = m.id;
    context->defineNativeMethod(prototype, d, context->functionPrototype, this);
  }
}

ESObject* ESNativeBoolean::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  if (function->methodId != kConstructor) {
    context->throwError(context->errorClass->constructorObject(),
                        QStringLiteral("bad signature in builtin construct"));
  }
  return ES_constructByCall(context, function, argc, argv);
}

void ESNativeBoolean::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                           ESValue* argv) {
  ESObject* self = thisObject ? thisObject : context->globalObject;
  switch (function->methodId) {
    case kConstructor:
      // The argument count is tested first, so a call without arguments gives false whatever
      // argv[0] holds. The argument is read before the result replaces it.
      argv[0] = ESValue::boolean(argc > 0 && context->toBoolean(argv[0]));
      return;
    case kToString:
    case kValueOf:
      // Both methods read self->value as a boolean, which holds only for objects of this class, so
      // the check has to come before either read.
      if (self->objectClass != this) {
        context->throwError(context->typeErrorClass->constructorObject(),
                            function->methodId == kToString
                                ? QStringLiteral("Boolean.prototype.toString called on non-Boolean object")
                                : QStringLiteral("Boolean.prototype.valueOf called on non-Boolean object"));
      }
      if (function->methodId == kToString) {
        argv[0] = ESValue::atom(
            ESAtom::intern(self->value.asBoolean() ? QStringLiteral("true") : QStringLiteral("false")));
      } else {
        argv[0] = self->value;
      }
      return;
    default:
      context->throwError(context->errorClass->constructorObject(),
                          QStringLiteral("bad signature in builtin call"));
  }
}
