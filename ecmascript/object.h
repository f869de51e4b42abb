// Script objects: a prototype link, an internal value and a vector of property slots.
#pragma once

#include <vector>

#include "ecmascript/value.h"
#include "foundation/types.h"

class ESAtom;
class ESClass;
class ESCode;
class ESContext;

typedef U32 ESAttributes;
enum : ESAttributes {
  ES_READ_ONLY = 1,    // the default put leaves the value unchanged, silently
  ES_DONT_ENUM = 2,    // for-in does not list the key
  ES_DONT_DELETE = 4,  // delete refuses and answers false
  ES_PARAMETER = 8,    // marks parameters in a code block's variable table; no run-time effect
};

// One property slot. A null key marks a deleted slot that no lookup can match.
struct ESProperty {
  ESAtom* key = nullptr;
  ESAttributes attributes = 0;
  ESValue value;
};

// The record behind a function object.
struct ESFunctionData {
  I32 argCount = 0;           // declared number of arguments
  I32 localCount = 0;         // 0 for natives
  ESCode* code = nullptr;     // the function's own code block; null for natives
  ESObject* scope = nullptr;  // scope chain captured when the function object was made
};

class ESObject {
 public:
  ESObject() = default;
  ESObject(const ESObject&) = delete;
  ESObject& operator=(const ESObject&) = delete;

  // Forwards to the object's class put.
  static void put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value);
  // Blanks the own slot of key; false only when it carries ES_DONT_DELETE. An absent key answers true.
  static bool deleteProperty(ESObject* object, ESAtom* key);
  static bool hasOwnProperty(const ESObject* object, const ESAtom* key);

  // Position of the own slot with this key, -1 when there is none.
  int findOwn(const ESAtom* key) const;
  // The own slot with this key, or null.
  ESProperty* ownProperty(const ESAtom* key);
  // Appends a slot, raising the capacity by 50 slots when the vector is full.
  ESProperty& appendProperty(ESAtom* key, ESAttributes attributes, const ESValue& value);
  bool isFunction() const { return functionData != nullptr; }

  ESObject* prototype = nullptr;  // next object of the prototype chain (next node for a scope node)
  ESValue value;  // internal value (primitive of a wrapper, time value, qualified name, scope object)
  ESFunctionData* functionData = nullptr;   // non-null makes the object callable
  ESFunctionData* constructData = nullptr;  // non-null makes the object usable with new
  ESClass* objectClass = nullptr;           // null only for scope-chain nodes
  std::vector<ESProperty> properties;       // own properties in the order they were added
  I32 methodId = -1;                        // id of a native function (0 = constructor), -1 otherwise
  ESObject* nextFree = nullptr;             // the context's free list
  ESObject* nextAll = nullptr;              // the context's list of all objects
};
