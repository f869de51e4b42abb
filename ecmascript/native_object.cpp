/*
 * Implements the Object constructor and the methods on its prototype, along with the setup helpers
 * that built-in classes can share. ES_defineConstructor and ES_defineMethods register native
 * functions under method ids; call switches on the id and leaves its result in argv[0]. Ids
 * without a case end in ES_badSignature, which raises a script error and does not return.
 */
#include "ecmascript/native_object.h"

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"

namespace {

// kObject must stay 0, because ES_defineConstructor gives each constructor that id and construct
// accepts no other.
enum : I32 {
  kObject = 0,
  kToString = 2,
  kToLocaleString = 3,
  kValueOf = 4,
  kHasOwnProperty = 5,
  kIsPrototypeOf = 6,
  kPropertyIsEnumerable = 7,
};

}  // namespace

ESObject* ES_defineConstructor(ESContext* context, ESClass* cls, const char* name, I32 length,
                               ESObject* prototype) {
  ESNativeMethodDesc desc;
  desc.name = ESAtom::intern(QString::fromLatin1(name));
  desc.qualifiedName = desc.name;
  desc.length = length;
  desc.methodId = 0;
  desc.flags = 1;
  ESObject* f = context->defineNativeMethod(context->globalObject, desc, context->functionPrototype, cls);
  // Calling and constructing share one data record, so a later change through either pointer
  // affects both.
  f->constructData = f->functionData;
  cls->put(context, f, ES_prototypeAtom, ESValue::object(prototype));
  // The store goes through the prototype's own class, which may override put, so objectClass must
  // be set on the prototype before this function runs.
  prototype->objectClass->put(context, prototype, ES_constructorAtom, ESValue::object(f));
  return f;
}

void ES_defineMethods(ESContext* context, ESClass* cls, ESObject* target, const char* qualifier,
                      const ESMethodEntry* entries, int count) {
  const QString prefix = QString::fromLatin1(qualifier) + QLatin1Char('.');
  for (int i = 0; i < count; ++i) {
    ESNativeMethodDesc desc;
    desc.name = ESAtom::intern(QString::fromLatin1(entries[i].name));
    desc.qualifiedName = ESAtom::intern(prefix + desc.name->text());
    desc.length = entries[i].length;
    desc.methodId = entries[i].methodId;
    context->defineNativeMethod(target, desc, context->functionPrototype, cls);
  }
}

void ES_badSignature(ESContext* context, bool construct) {
  context->throwError(context->errorClass->constructorObject(),
                      construct ? QStringLiteral("bad signature in builtin construct")
                                : QStringLiteral("bad signature in builtin call"));
}

void ESNativeObject::initClass(ESContext* context) {
  ES_defineConstructor(context, this, "Object", 1, context->objectPrototype);
  static const ESMethodEntry methods[] = {
      {"toString", 0, kToString},
      {"toLocaleString", 0, kToLocaleString},
      {"valueOf", 0, kValueOf},
      {"hasOwnProperty", 1, kHasOwnProperty},
      {"isPrototypeOf", 1, kIsPrototypeOf},
      {"propertyIsEnumerable", 1, kPropertyIsEnumerable},
  };
  ES_defineMethods(context, this, context->objectPrototype, "Object.prototype", methods,
                   static_cast<int>(sizeof methods / sizeof methods[0]));
}

void ESNativeObject::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                          ESValue* argv) {
  // A path that hands no this object gets the global object, as calls without a receiver do.
  ESObject* self = thisObject ? thisObject : context->globalObject;
  // Copied before anything is written, because argv[0] is also the result slot. With no arguments
  // it is undefined, yet argv must still have room for the result.
  const ESValue arg = argc > 0 ? argv[0] : ESValue();
  switch (function->methodId) {
    case kObject: {
      // Object(), Object(undefined) and Object(null) each give a new object; only other values go
      // to toObject, which wraps or keeps them.
      if (arg.isUndefined() || arg.isNull()) {
        argv[0] = ESValue::object(context->objectConstruct(0, nullptr));
      } else {
        ESValue v = arg;
        context->toObject(v);
        argv[0] = v;
      }
      return;
    }
    case kToString:
    case kToLocaleString:
      // The name comes from the object's class, not from its constructor property: a Number
      // wrapper gives "[object Number]".
      argv[0] = ESValue::atom(ESAtom::intern(
          QStringLiteral("[object ") + QString::fromLatin1(self->objectClass->name) + QLatin1Char(']')));
      return;
    case kValueOf:
      // The three wrapper classes give back the primitive they hold; an object of another class is
      // its own value.
      if (self->objectClass == context->stringClass || self->objectClass == context->numberClass ||
          self->objectClass == context->booleanClass) {
        argv[0] = self->value;
      } else {
        argv[0] = ESValue::object(self);
      }
      return;
    case kHasOwnProperty: {
      ESAtom* key = context->toAtom(arg);
      argv[0] = ESValue::boolean(ESObject::hasOwnProperty(self, key));
      return;
    }
    case kIsPrototypeOf: {
      bool found = false;
      if (ESObject* o = arg.asObject()) {
        // The walk starts at the argument's prototype, so an object does not count as its own
        // prototype. A primitive argument has no chain to walk and gives false.
        for (ESObject* p = o->prototype; p; p = p->prototype) {
          if (p == self) {
            found = true;
            break;
          }
        }
      }
      argv[0] = ESValue::boolean(found);
      return;
    }
    case kPropertyIsEnumerable: {
      ESAtom* key = context->toAtom(arg);
      const ESProperty* p = self->ownProperty(key);
      // A key without an own property gives a null p and therefore false, the same answer as for a
      // property marked ES_DONT_ENUM.
      argv[0] = ESValue::boolean(p && !(p->attributes & ES_DONT_ENUM));
      return;
    }
    default:
      ES_badSignature(context, false);
  }
}

ESObject* ESNativeObject::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  // The check comes first because methods such as hasOwnProperty belong to this class too, and
  // they must not act as constructors.
  if (function->methodId != kObject) {
    ES_badSignature(context, true);
  }
  return context->objectConstruct(argc, argv);
}
