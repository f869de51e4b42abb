/*
 * Builds the script-visible error constructors with their prototypes and makes the error objects.
 * Setup of Error must run before that of the kinds, because initKind chains a kind's prototype to
 * the one held by context->errorClass. Afterwards a plain call and a construction both end in
 * makeError, which uses the m_prototype of the class object it runs on, so the same code serves
 * each kind.
 */
#include "ecmascript/native_error.h"

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/object.h"

ESNativeError::~ESNativeError() = default;

void ESNativeError::afterInstall(ESContext* context) {}

void ESNativeError::initClass(ESContext* context) {
  m_prototype = context->allocObject();
  m_prototype->prototype = context->objectPrototype;
  m_prototype->objectClass = this;
  put(context, m_prototype, ESAtom::intern(QStringLiteral("name")),
      ESValue::atom(ESAtom::intern(QStringLiteral("Error"))));
  put(context, m_prototype, ESAtom::intern(QStringLiteral("message")),
      ESValue::atom(ESAtom::intern(QString())));

  ESNativeMethodDesc desc;
  desc.name = ESAtom::intern(QStringLiteral("Error"));
  desc.qualifiedName = desc.name;
  desc.length = 1;
  desc.methodId = 0;
  desc.flags = 1;
  m_constructor = context->defineNativeMethod(context->globalObject, desc, context->functionPrototype, this);
  m_constructor->constructData = m_constructor->functionData;
  put(context, m_constructor, ES_prototypeAtom, ESValue::object(m_prototype));
  put(context, m_prototype, ES_constructorAtom, ESValue::object(m_constructor));
  afterInstall(context);
}

void ESNativeError::initKind(ESContext* context, const char* kindName) {
  ESAtom* kind = ESAtom::intern(QString::fromLatin1(kindName));
  m_prototype = context->allocObject();
  // Error's initClass must have run by now: until then prototypeObject() is null and the kind
  // would inherit nothing from Error.
  m_prototype->prototype = context->errorClass->prototypeObject();
  m_prototype->objectClass = this;
  // Only the name is stored for a kind. The default message is the one on Error.prototype, found
  // through the prototype chain.
  put(context, m_prototype, ESAtom::intern(QStringLiteral("name")), ESValue::atom(kind));

  ESNativeMethodDesc desc;
  desc.name = kind;
  desc.qualifiedName = ESAtom::intern(QStringLiteral("Error"));
  desc.length = 1;
  desc.methodId = 0;
  desc.flags = 1;
  m_constructor = context->defineNativeMethod(context->globalObject, desc, context->functionPrototype, this);
  m_constructor->constructData = m_constructor->functionData;
  put(context, m_constructor, ES_prototypeAtom, ESValue::object(m_prototype));
  put(context, m_prototype, ES_constructorAtom, ESValue::object(m_constructor));
}

ESObject* ESNativeError::makeError(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  ESObject* e = context->allocObject();
  e->prototype = m_prototype;
  e->objectClass = context->errorClass;
  // An omitted or undefined message leaves the object without a message of its own, so reading it
  // finds the inherited one.
  if (argc >= 1 && !argv[0].isUndefined()) {
    context->errorClass->put(context, e, ESAtom::intern(QStringLiteral("message")), argv[0]);
  }
  return e;
}

void ESNativeError::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                         ESValue* argv) {
  // Id 0 is what initClass and initKind give the constructors; no other method is defined on this
  // class.
  if (function->methodId != 0) {
    context->throwError(context->errorClass->constructorObject(),
                        QStringLiteral("bad signature in builtin call"));
  }
  ESObject* e = makeError(context, function, argc, argv);
  // Slot 0 takes the result even when argc is 0, so the caller must provide at least one slot.
  argv[0] = ESValue::object(e);
}

ESObject* ESNativeError::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  if (function->methodId != 0) {
    context->throwError(context->errorClass->constructorObject(),
                        QStringLiteral("bad signature in builtin construct"));
  }
  return makeError(context, function, argc, argv);
}
