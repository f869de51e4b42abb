// The class of plain objects and of the Object constructor and its methods.
#pragma once

#include "ecmascript/class.h"

class ESNativeObject : public ESClass {
 public:
  ESNativeObject()
      : ESClass("Object", ES_CLASS_DEFAULT_GET | ES_CLASS_DEFAULT_PUT | ES_CLASS_ROOTED_NATIVES) {}

  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;

  // Makes the Object constructor in the global object and the methods on Object.prototype.
  void initClass(ESContext* context);
};

// One native method of a built-in class: its name, declared length and method id.
struct ESMethodEntry {
  const char* name;
  I32 length;
  I32 methodId;
};

// The constructor of a built-in class (method id 0) in the global object, linked both ways
// with the class's prototype object.
ESObject* ES_defineConstructor(ESContext* context, ESClass* cls, const char* name, I32 length,
                               ESObject* prototype);
// Methods defined on target, with qualified names qualifier + "." + name.
void ES_defineMethods(ESContext* context, ESClass* cls, ESObject* target, const char* qualifier,
                      const ESMethodEntry* entries, int count);
// The Error "bad signature in builtin call" / "... construct".
[[noreturn]] void ES_badSignature(ESContext* context, bool construct);
