#include "ecmascript/object.h"

#include <unordered_map>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"

// Key to slot position for the first `covered` slots; slots appended since are added on the next
// lookup. A key has at most one slot, so the first position found is the only one.
struct ESPropertyIndex {
  std::unordered_map<const ESAtom*, U32> positions;
  size_t covered = 0;
};

ESObject::~ESObject() { delete m_index; }

int ESObject::indexedSlot(const ESAtom* key) const {
  if (!m_index) {
    m_index = new ESPropertyIndex;
  }
  const size_t n = properties.size();
  if (m_index->covered > n) {
    // Cut back without notice (the vector was cleared): start over.
    m_index->positions.clear();
    m_index->covered = 0;
  }
  for (size_t i = m_index->covered; i < n; ++i) {
    if (properties[i].key) {
      m_index->positions.emplace(properties[i].key, static_cast<U32>(i));
    }
  }
  m_index->covered = n;
  const auto it = m_index->positions.find(key);
  return it == m_index->positions.end() ? -1 : static_cast<int>(it->second);
}

void ESObject::slotsMoved() {
  delete m_index;
  m_index = nullptr;
}

void ESObject::reviveSlot(ESProperty& slot) {
  if ((slot.attributes & ES_DELETED) && !(flags & ES_OBJECT_POSITIONAL) && deletedSlots > 0) {
    --deletedSlots;
  }
  slot.attributes = 0;
}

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
  if (key->arrayIndex() >= 0 && object->sparseElements > 0 && !(object->flags & ES_OBJECT_POSITIONAL)) {
    --object->sparseElements;
  }
  if (object->flags & ES_OBJECT_POSITIONAL) {
    // Compiled code holds the slot's position; the key stays so that the name comes back to it.
    p.attributes = ES_DELETED;
    p.value = ESValue();
  } else if (object->properties.size() > kIndexedFrom) {
    // A large object keeps the slot in place (its index stays valid) until half are deleted.
    p.attributes = ES_DELETED;
    p.value = ESValue();
    if (++object->deletedSlots > object->properties.size() / 2) {
      ESSlots& props = object->properties;
      size_t kept = 0;
      for (size_t k = 0; k < props.size(); ++k) {
        if (!(props[k].attributes & ES_DELETED)) {
          props[kept++] = props[k];
        }
      }
      props.truncate(kept);
      object->deletedSlots = 0;
      object->slotsMoved();
    }
  } else {
    object->properties.erase(static_cast<size_t>(i));
    object->slotsMoved();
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
  if (properties.size() > kIndexedFrom) {
    return indexedSlot(key);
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
  properties.push_back(ESProperty{key, attributes, value});
  return properties.back();
}
