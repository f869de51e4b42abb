/*
 * Supplies the behaviour a script object class has unless it overrides it. Reads follow the
 * prototype chain from object to object, while writes touch only the object itself. The remaining
 * hooks give neutral answers: false, null or undefined. install stores its new object through the
 * put of the global object's own class, so an override there sees the name.
 */
#include "ecmascript/class.h"

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/object.h"

ESClass::~ESClass() = default;

void ESClass::get(ESValue& out, ESContext* context, ESObject* object, ESAtom* key) {
  // Prototypes are read through their own slots and elements, not through their classes.
  for (ESObject* p = object; p; p = p->prototype) {
    if (p->getOwn(key, out)) {
      return;
    }
  }
  out = ESValue();
}

void ESClass::put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value) {
  const int i = object->findSlot(key);
  if (i >= 0) {
    ESProperty& slot = object->properties[static_cast<size_t>(i)];
    // The deleted test comes first, so a deleted slot takes the new value even when it is also
    // marked read-only.
    if (slot.attributes & ES_DELETED) {
      object->reviveSlot(slot);  // the deleted name comes back to its own slot
    } else if (slot.attributes & ES_READ_ONLY) {
      return;
    }
    slot.value = value;
    return;
  }
  // Prototypes are not asked: a key found only there gets an own slot, which hides the inherited
  // one.
  object->appendProperty(key, 0, value);
}

bool ESClass::canPut() { return false; }

bool ESClass::hasProperty() { return false; }

bool ESClass::deleteProperty(ESContext* context, ESObject* object, ESAtom* key) { return false; }

void ESClass::defaultValue(ESContext* context, ESObject* object, ESValueType hint, ESValue& out) {
  out = ESValue();
}

void ESClass::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) {
  argv[0] = ESValue();
}

ESObject* ESClass::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  return nullptr;
}

ESObject* ESClass::install(ESContext* context) {
  ESObject* o = context->allocObject();
  o->prototype = context->objectPrototype;
  o->objectClass = context->objectClass;
  context->globalObject->objectClass->put(context, context->globalObject,
                                          ESAtom::intern(QString::fromLatin1(name)), ESValue::object(o));
  return o;
}
