// The host classes of plug-in scripts: each puts one global object into the script's context and runs its
// native methods. "Threads" and "Debug" answer every call with a report until their methods are built;
// "aInst" is the Array of instruction bytes that disassembly scripts receive. GUI thread only.
#pragma once

#include <QString>

#include "ecmascript/class.h"
#include "plugins/javascript.h"

// One native method of a host object.
struct JS_HOST_METHOD {
  const char* Name;
  I32 Id;
  I32 Length;  // declared argument count: missing arguments up to it arrive as undefined
};

class CJavaScriptClass : public ESClass {
 public:
  CJavaScriptClass(const char* className, SCRIPT_PLUGIN_TYPES type);
  ~CJavaScriptClass() override;

  SCRIPT_PLUGIN_TYPES GetPluginType() const { return m_pluginType; }

  // The type name argument errors print: "NULL", "BOOL", "NUMBER", "STRING", "OBJECT", else "UNDEF".
  static const char* ValueTypeName(ESValueType type);
  // Reports through the script manager, naming the script that owns the context and its current line.
  static void ReportError(ESContext* context, const QString& message);
  // The qualified name ("Debug.prototype.evaluate") a native function object carries.
  static QString QualifiedName(const ESObject* function);

 protected:
  // Makes the plain global object of the class's name with the methods, each named
  // "<object>.prototype.<method>".
  ESObject* InstallHostObject(ESContext* context, const JS_HOST_METHOD* methods, int count);

  SCRIPT_PLUGIN_TYPES m_pluginType;
};

class CJavaScriptThreadsClass : public CJavaScriptClass {
 public:
  explicit CJavaScriptThreadsClass(SCRIPT_PLUGIN_TYPES type) : CJavaScriptClass("Threads", type) {}
  ESObject* install(ESContext* context) override;
  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
};

class CJavaScriptDebugClass : public CJavaScriptClass {
 public:
  explicit CJavaScriptDebugClass(SCRIPT_PLUGIN_TYPES type) : CJavaScriptClass("Debug", type) {}
  ESObject* install(ESContext* context) override;
  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
};

// Owns the global Array "aInst"; it has no methods of its own.
class CJavaScriptDasmClass : public CJavaScriptClass {
 public:
  explicit CJavaScriptDasmClass(SCRIPT_PLUGIN_TYPES type) : CJavaScriptClass("Disassembly", type) {}
  ESObject* install(ESContext* context) override;
};
