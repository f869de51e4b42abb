// The host classes of plug-in scripts: each puts one global object into the script's context and runs its
// native methods. "Threads" lets RTOS scripts fill the RTOS window and name each task's registers; "Debug"
// gives scripts the debuggee's values and symbols; "aInst" is the Array of instruction bytes that disassembly
// scripts receive, beside the instruction patterns a script takes over. GUI thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <vector>

#include "ecmascript/class.h"
#include "plugins/javascript.h"

class CSymbol;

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

  // The script value of one scalar value node: a number, a boolean, an enumerator's name, a char* as its
  // text (read only when readStrings is set), a function as its address; undefined without context or node.
  static ESValue BuildJavaScriptObject(ESContext* context, CSymbol* node, bool readStrings);
  // The script value of a value node with its members or elements (at most 100 levels below the first
  // call, depth 0), stored into parent (an object by the node's name, an Array at index) when given.
  static ESValue BuildJavaScriptObjectRec(ESContext* context, ESObject* parent, CSymbol* node, U32 index,
                                          U32 depth);

 protected:
  // Makes the plain global object of the class's name with the methods, each named
  // "<object>.prototype.<method>".
  ESObject* InstallHostObject(ESContext* context, const JS_HOST_METHOD* methods, int count);

  SCRIPT_PLUGIN_TYPES m_pluginType;
};

class IRTOSHost;

// Rows of the task list page (the window's first page) keep either a handle, which the script's
// "getregs" turns into registers on activation, or the register values themselves.
class CJavaScriptThreadsClass : public CJavaScriptClass {
 public:
  explicit CJavaScriptThreadsClass(SCRIPT_PLUGIN_TYPES type) : CJavaScriptClass("Threads", type) {}
  ESObject* install(ESContext* context) override;
  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;

  const QMap<I32, QList<U32>>& GetTaskRegs() const { return m_taskRegs; }
  const QMap<I32, U32>& GetTaskHandles() const { return m_taskHandles; }

 private:
  bool TakePageName(ESContext* context, I32 argc, const ESValue* argv, bool exactlyOne = false);
  bool CheckCells(ESContext* context, I32 first, I32 end, const ESValue* argv);
  void Add(ESContext* context, IRTOSHost* window, I32 argc, const ESValue* argv);
  void Add2(ESContext* context, IRTOSHost* window, I32 argc, const ESValue* argv);
  void SetColumns(ESContext* context, IRTOSHost* window, I32 argc, const ESValue* argv);
  void SetActiveTask(ESContext* context, IRTOSHost* window, I32 argc, const ESValue* argv);

  QMap<I32, QList<U32>> m_taskRegs;
  QMap<I32, U32> m_taskHandles;
};

class CJavaScriptDebugClass : public CJavaScriptClass {
 public:
  explicit CJavaScriptDebugClass(SCRIPT_PLUGIN_TYPES type) : CJavaScriptClass("Debug", type) {}
  ESObject* install(ESContext* context) override;
  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;

 private:
  ESValue Evaluate(ESContext* context, I32 argc, const ESValue* argv);
  ESValue GetFunction(ESContext* context, I32 argc, const ESValue* argv);
  ESValue GetSymbol(ESContext* context, I32 argc, const ESValue* argv);
};

// One instruction pattern a disassembly script takes over: the instruction's bytes, masked, equal the
// value bytes, masked.
struct DASM_OVERRIDE_PATTERN {
  U32 Length;  // 1 .. 128
  U8 Value[128];
  U8 Mask[128];
};

class CJavaScriptDasm;

// Owns the global Array "aInst" and the script's override patterns, which stay until the script is
// unloaded.
class CJavaScriptDasmClass : public CJavaScriptClass {
 public:
  enum : U32 { MAX_PATTERN_LENGTH = 128 };

  explicit CJavaScriptDasmClass(SCRIPT_PLUGIN_TYPES type) : CJavaScriptClass("Disassembly", type) {}
  ESObject* install(ESContext* context) override;

  // Registers the pattern of Debug.enableOverrideInst (values, masks): 0, or -1 after a report.
  ESValue enableOverrideInst(CJavaScript* script, I32 argc, const ESValue* argv);
  // Whether a registered pattern of the bytes' length matches them; false while none is registered.
  bool MatchOverridePattern(const QByteArray& bytes) const;
  // The script's text of the instruction into the buffer (UTF-8, cut at a character boundary, NUL-ended):
  // 0, or -1 when the script gave none (or, with override set, took no pattern of the bytes).
  int PrintInst(CJavaScriptDasm* script, U64 address, U32 count, U32 mode, bool override, char* buffer,
                U32 size);

  // The instruction bytes through the core support host table's memory read; empty when unreadable.
  static QByteArray ReadInstBytes(U64 address, U32 count);

  const std::vector<DASM_OVERRIDE_PATTERN>& GetPatterns() const { return m_patterns; }
  U32 GetLongestPattern() const { return m_longest; }

 private:
  std::vector<DASM_OVERRIDE_PATTERN> m_patterns;
  U32 m_longest = 0;
};
