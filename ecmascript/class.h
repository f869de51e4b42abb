// The base of every class of script objects, and the descriptor of native functions.
#pragma once

#include "ecmascript/value.h"
#include "foundation/types.h"

class ESAtom;
class ESContext;
class ESObject;

// What a class keeps of the default behaviour, so that the interpreter may read or write its
// objects' own slots directly instead of through the virtual call.
enum : U8 {
  ES_CLASS_DEFAULT_GET = 1,  // get is ESClass::get
  ES_CLASS_DEFAULT_PUT = 2,  // put is ESClass::put
  // Its natives hold no value across a call into script that the collector cannot see (the engine's
  // own): collections may run while they run. A host class's natives run with collections held off.
  ES_CLASS_ROOTED_NATIVES = 4,
};

class ESClass {
 public:
  // A class that overrides get or put must not claim the default for it (host classes claim
  // nothing unless they say so).
  explicit ESClass(const char* className, U8 defaults = 0)
      : name(className),
        defaultGet((defaults & ES_CLASS_DEFAULT_GET) != 0),
        defaultPut((defaults & ES_CLASS_DEFAULT_PUT) != 0),
        rootedNatives((defaults & ES_CLASS_ROOTED_NATIVES) != 0) {}
  virtual ~ESClass();

  // Walks the prototype chain through the property vectors; undefined when absent.
  virtual void get(ESValue& out, ESContext* context, ESObject* object, ESAtom* key);
  // Own-property write: a read-only slot is left alone, a new key is appended with attributes 0.
  virtual void put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value);
  // Hooks kept for their slots; nothing in the engine calls them.
  virtual bool canPut();
  virtual bool hasProperty();
  virtual bool deleteProperty(ESContext* context, ESObject* object, ESAtom* key);
  virtual void defaultValue(ESContext* context, ESObject* object, ESValueType hint, ESValue& out);
  // A native function's body; the result goes into argv[0], which is the first free stack slot
  // when argc is 0.
  virtual void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv);
  // A native constructor's body; null means no object.
  virtual ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv);
  // Makes a plain object and stores it in the global object under the class name.
  virtual ESObject* install(ESContext* context);

  const char* name;
  const bool defaultGet;
  const bool defaultPut;
  const bool rootedNatives;

  ESClass(const ESClass&) = delete;
  ESClass& operator=(const ESClass&) = delete;
};

// What a native function object is made from (ESContext::defineNativeMethod).
struct ESNativeMethodDesc {
  ESAtom* name = nullptr;           // property name, such as "toString"
  ESAtom* qualifiedName = nullptr;  // such as "Object.prototype.toString"; the function's internal value
  I32 length = 0;                   // declared argument count
  I32 methodId = 0;                 // handed to the class's call and construct
  U8 flags = 0;                     // 1 for a class's constructor; informative only
  const char* help = nullptr;       // optional help text, stored as the property "help"
};
