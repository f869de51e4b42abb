#include "ecmascript/object.h"

#include "ecmascript/atom.h"
#include "ecmascript/class.h"

void ESObject::put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value) {
  object->objectClass->put(context, object, key, value);
}

bool ESObject::deleteProperty(ESObject* object, ESAtom* key) {
  if (!object->elements.empty()) {
    const I32 index = key ? key->arrayIndex() : -1;
    if (index >= 0 && static_cast<size_t>(index) < object->elements.size()) {
      ESElements& e = object->elements;
      e[static_cast<size_t>(index)] = ESValue::hole();
      while (!e.empty() && e.back().isHole()) {
        e.pop_back();
      }
      return true;
    }
  }
  const int i = object->findOwn(key);
  if (i < 0) {
    return true;
  }
  ESProperty& p = object->properties[static_cast<size_t>(i)];
  if (p.attributes & ES_DONT_DELETE) {
    return false;
  }
  if (object->flags & ES_OBJECT_POSITIONAL) {
    // Compiled code holds the slot's position; the key stays so that the name comes back to it.
    p.attributes = ES_DELETED;
    p.value = ESValue();
  } else {
    if (key->arrayIndex() >= 0 && object->sparseElements > 0) {
      --object->sparseElements;
    }
    object->properties.erase(object->properties.begin() + i);
  }
  return true;
}

bool ESObject::hasOwnProperty(const ESObject* object, const ESAtom* key) {
  if (!object->elements.empty() && key) {
    const I32 index = key->arrayIndex();
    if (index >= 0 && object->element(static_cast<U32>(index))) {
      return true;
    }
  }
  return object->findOwn(key) >= 0;
}

int ESObject::findSlot(const ESAtom* key) const {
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

bool ESObject::getOwn(const ESAtom* key, ESValue& out) const {
  if (!elements.empty() && key) {
    const I32 index = key->arrayIndex();
    if (index >= 0) {
      if (const ESValue* e = element(static_cast<U32>(index))) {
        out = *e;
        return true;
      }
    }
  }
  const int i = findOwn(key);
  if (i < 0) {
    return false;
  }
  out = properties[static_cast<size_t>(i)].value;
  return true;
}

ESProperty& ESObject::appendProperty(ESAtom* key, ESAttributes attributes, const ESValue& value) {
  if (properties.size() == properties.capacity()) {
    // Small objects are the common case: start with a few slots and double from there.
    properties.reserve(properties.size() < 4 ? 4 : properties.size() * 2);
  }
  properties.push_back(ESProperty{key, attributes, value});
  return properties.back();
}
