#include "ecmascript/object.h"

#include "ecmascript/class.h"

void ESObject::put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value) {
  object->objectClass->put(context, object, key, value);
}

bool ESObject::deleteProperty(ESObject* object, ESAtom* key) {
  ESProperty* p = object->ownProperty(key);
  if (!p) {
    return true;
  }
  if (p->attributes & ES_DONT_DELETE) {
    return false;
  }
  // The slot stays so that positions (global slots) remain valid; nothing matches it again.
  *p = ESProperty();
  return true;
}

bool ESObject::hasOwnProperty(const ESObject* object, const ESAtom* key) { return object->findOwn(key) >= 0; }

int ESObject::findOwn(const ESAtom* key) const {
  if (!key) {
    return -1;
  }
  const size_t n = properties.size();
  for (size_t i = 0; i < n; ++i) {
    if (properties[i].key == key) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

ESProperty* ESObject::ownProperty(const ESAtom* key) {
  int i = findOwn(key);
  return i < 0 ? nullptr : &properties[static_cast<size_t>(i)];
}

ESProperty& ESObject::appendProperty(ESAtom* key, ESAttributes attributes, const ESValue& value) {
  if (properties.size() == properties.capacity()) {
    properties.reserve(properties.size() + 50);
  }
  properties.push_back(ESProperty{key, attributes, value});
  return properties.back();
}
