// Script objects: a prototype link, an internal value and property slots (the first few inside the
// object); arrays also keep their elements in a vector indexed by position.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "ecmascript/value.h"
#include "foundation/types.h"

class ESAtom;
class ESClass;
class ESCode;
class ESContext;
struct ESPropertyIndex;

typedef U32 ESAttributes;
enum : ESAttributes {
  ES_READ_ONLY = 1,    // the default put leaves the value unchanged, silently
  ES_DONT_ENUM = 2,    // for-in does not list the key
  ES_DONT_DELETE = 4,  // delete refuses and answers false
  ES_PARAMETER = 8,    // marks parameters in a code block's variable table; no run-time effect
  // A deleted slot of an object whose slots are addressed by position (the global object, an
  // activation object). It keeps its key so that a later store of that key, by name or by
  // position, brings the same slot back instead of splitting the variable in two; no lookup
  // finds it meanwhile.
  ES_DELETED = 0x80000000u,
};

// Object flags.
enum : U8 {
  ES_OBJECT_POSITIONAL = 1,  // compiled code addresses its slots by position: they never move
  ES_OBJECT_ENUMERATOR = 2,  // the key list of a for-in loop (made by ENUM)
};

// One property slot. A null key marks a slot without a name (an unnamed argument of an
// activation object), which no lookup can match.
struct ESProperty {
  ESAtom* key = nullptr;
  ESAttributes attributes = 0;
  ESValue value;
};

// The element vector of an array. Values are copied bitwise, so the buffer grows with realloc:
// a large one is moved by remapping its pages instead of copying them and touching new ones.
class ESElements {
 public:
  ESElements() = default;
  ~ESElements() { std::free(m_data); }
  ESElements(const ESElements&) = delete;
  ESElements& operator=(const ESElements&) = delete;

  size_t size() const { return m_size; }
  size_t capacity() const { return m_capacity; }
  bool empty() const { return m_size == 0; }
  ESValue& operator[](size_t i) { return m_data[i]; }
  const ESValue& operator[](size_t i) const { return m_data[i]; }
  ESValue& back() { return m_data[m_size - 1]; }
  const ESValue* begin() const { return m_data; }
  const ESValue* end() const { return m_data + m_size; }

  void push_back(const ESValue& v) {
    if (m_size == m_capacity) {
      grow(m_size + 1);
    }
    m_data[m_size++] = v;
  }
  void pop_back() { --m_size; }
  // Grows to n values, the new ones being fill; shrinks by dropping the tail.
  void resize(size_t n, const ESValue& fill) {
    if (n > m_capacity) {
      grow(n);
    }
    for (size_t i = m_size; i < n; ++i) {
      m_data[i] = fill;
    }
    m_size = n;
  }
  void assign(const ESValue* first, const ESValue* last) {
    const size_t n = static_cast<size_t>(last - first);
    m_size = 0;
    if (n > m_capacity) {
      grow(n);
    }
    std::memcpy(static_cast<void*>(m_data), first, n * sizeof(ESValue));
    m_size = n;
  }
  // Gives the buffer back.
  void release() {
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
  }

 private:
  void grow(size_t atLeast) {
    size_t capacity = m_capacity < 8 ? 8 : m_capacity * 2;
    if (capacity < atLeast) {
      capacity = atLeast;
    }
    void* p = std::realloc(static_cast<void*>(m_data), capacity * sizeof(ESValue));
    if (!p) {
      throw std::bad_alloc();
    }
    m_data = static_cast<ESValue*>(p);
    m_capacity = capacity;
  }

  ESValue* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// An object's property slots: the first few are kept inside the object, so that reading a small
// object's property touches the object alone and making one allocates nothing more; beyond them
// the slots move to a buffer of their own. Slots are copied bitwise and, as in a vector, a slot
// may move when one is added.
class ESSlots {
 public:
  static constexpr U32 kInline = 4;

  ESSlots() = default;
  ~ESSlots() { freeBuffer(); }
  ESSlots(const ESSlots&) = delete;
  ESSlots& operator=(const ESSlots&) = delete;

  size_t size() const { return m_size; }
  size_t capacity() const { return m_capacity; }
  bool empty() const { return m_size == 0; }
  ESProperty* data() { return m_data; }
  const ESProperty* data() const { return m_data; }
  ESProperty& operator[](size_t i) { return m_data[i]; }
  const ESProperty& operator[](size_t i) const { return m_data[i]; }
  ESProperty& back() { return m_data[m_size - 1]; }
  ESProperty* begin() { return m_data; }
  ESProperty* end() { return m_data + m_size; }
  const ESProperty* begin() const { return m_data; }
  const ESProperty* end() const { return m_data + m_size; }
  // True while the slots are the object's own inline ones.
  bool isInline() const { return m_data == inlineSlots(); }

  void reserve(size_t n) {
    if (n > m_capacity) {
      grow(n);
    }
  }
  void push_back(const ESProperty& p) {
    if (m_size == m_capacity) {
      grow(m_size * 2);
    }
    std::memcpy(static_cast<void*>(m_data + m_size), &p, sizeof(ESProperty));
    ++m_size;
  }
  // Removes the slot at i, those after it moving down.
  void erase(size_t i) {
    std::memmove(static_cast<void*>(m_data + i), m_data + i + 1, (m_size - i - 1) * sizeof(ESProperty));
    --m_size;
  }
  // Keeps the first n slots (n no more than the size).
  void truncate(size_t n) { m_size = static_cast<U32>(n); }
  void clear() { m_size = 0; }
  // Gives a buffer back and returns to the inline slots.
  void release() {
    freeBuffer();
    m_data = inlineSlots();
    m_size = 0;
    m_capacity = kInline;
  }

 private:
  ESProperty* inlineSlots() { return reinterpret_cast<ESProperty*>(m_inline); }
  const ESProperty* inlineSlots() const { return reinterpret_cast<const ESProperty*>(m_inline); }
  void freeBuffer() {
    if (!isInline()) {
      std::free(m_data);
    }
  }
  void grow(size_t atLeast) {
    const size_t capacity = atLeast < 8 ? 8 : atLeast;
    if (capacity > 0xFFFFFFFFu) {
      throw std::bad_alloc();
    }
    void* p = std::malloc(capacity * sizeof(ESProperty));
    if (!p) {
      throw std::bad_alloc();
    }
    std::memcpy(p, static_cast<const void*>(m_data), m_size * sizeof(ESProperty));
    freeBuffer();
    m_data = static_cast<ESProperty*>(p);
    m_capacity = static_cast<U32>(capacity);
  }

  ESProperty* m_data = inlineSlots();
  U32 m_size = 0;
  U32 m_capacity = kInline;
  alignas(ESProperty) unsigned char m_inline[kInline * sizeof(ESProperty)];
};

static_assert(std::is_trivially_copyable_v<ESProperty>, "slots are moved bitwise");

// The record behind a function object; owned by the function object.
struct ESFunctionData {
  I32 argCount = 0;           // declared number of arguments
  I32 localCount = 0;         // 0 for natives
  ESCode* code = nullptr;     // the function's own code block; null for natives
  ESObject* scope = nullptr;  // scope chain captured when the function object was made
};

class ESObject {
 public:
  ESObject() = default;
  ~ESObject();
  ESObject(const ESObject&) = delete;
  ESObject& operator=(const ESObject&) = delete;

  // Objects with more properties than this find a key through a hash index of their slots
  // instead of a scan, so that an object used as a map does not cost the square of its size.
  static constexpr size_t kIndexedFrom = 16;

  // Forwards to the object's class put.
  static void put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value);
  // Removes the own property of key (or an array's element); false only when it carries
  // ES_DONT_DELETE. An absent key answers true.
  static bool deleteProperty(ESObject* object, ESAtom* key);
  // An own property or an array element holds the key.
  static bool hasOwnProperty(const ESObject* object, const ESAtom* key);

  // Position of the own live slot with this key, -1 when there is none.
  int findOwn(const ESAtom* key) const {
    if (!key) {
      return -1;
    }
    if (properties.size() > kIndexedFrom) {
      const int i = indexedSlot(key);
      return i >= 0 && !(properties[static_cast<size_t>(i)].attributes & ES_DELETED) ? i : -1;
    }
    const ESProperty* p = properties.data();
    const size_t n = properties.size();
    for (size_t i = 0; i < n; ++i) {
      if (p[i].key == key) {
        return (p[i].attributes & ES_DELETED) ? -1 : static_cast<int>(i);
      }
    }
    return -1;
  }
  // Position of the slot with this key, a deleted one included; -1 when there is none.
  int findSlot(const ESAtom* key) const;
  // The own live slot with this key, or null.
  ESProperty* ownProperty(const ESAtom* key) {
    const int i = findOwn(key);
    return i < 0 ? nullptr : &properties[static_cast<size_t>(i)];
  }
  // The own value of key (a property or an array element); false when the object has none.
  bool getOwn(const ESAtom* key, ESValue& out) const;
  // Appends a slot, doubling the capacity when the vector is full.
  ESProperty& appendProperty(ESAtom* key, ESAttributes attributes, const ESValue& value);
  // Brings a deleted slot back (a store of its key): the slot is live again with no attributes.
  void reviveSlot(ESProperty& slot);
  // To be called after slots were removed or reordered: the index of slots is made anew.
  void slotsMoved();
  bool isFunction() const { return functionData != nullptr; }
  // The element at index when the array holds one there (not a hole), else null.
  const ESValue* element(U32 index) const {
    return index < elements.size() && !elements[index].isHole() ? &elements[index] : nullptr;
  }

  // What a property read and the collector's sweep look at comes first.
  ESClass* objectClass = nullptr;          // null only for scope-chain nodes
  ESObject* prototype = nullptr;           // next object of the prototype chain (next node for a scope node)
  ESObject* nextAll = nullptr;             // the context's list of objects in use
  ESFunctionData* functionData = nullptr;  // non-null makes the object callable
  I32 methodId = -1;                       // id of a native function (0 = constructor), -1 otherwise
  U8 flags = 0;
  bool marked = false;  // reached by the collector's current mark phase
  ESSlots properties;   // own properties in the order they were added
  ESValue value;        // internal value (primitive of a wrapper, time value, qualified name, scope object)
  ESFunctionData* constructData = nullptr;  // non-null makes the object usable with new
  ESObject* nextFree = nullptr;             // the context's list of free objects
  // Array elements by index; ES_HOLE marks an absent one. Only Array objects use it; an index
  // beyond its end (or too far beyond to grow it) is stored as a property instead.
  ESElements elements;
  U32 sparseElements = 0;  // properties of this array whose keys are array indices
  U32 deletedSlots = 0;    // deleted slots kept in place (see ES_DELETED)

 private:
  // Position of the slot with this key (deleted or not) through the index, -1 when none.
  int indexedSlot(const ESAtom* key) const;

  mutable ESPropertyIndex* m_index = nullptr;
};
