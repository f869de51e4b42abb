// The global object "TargetInterface" of plug-in scripts: target memory reads, writes and byte searches,
// console messages and CPU registers, all through the same Target and Util commands that project scripts
// and the console run. GUI thread only.
#pragma once

#include "ecmascript/context.h"
#include "plugins/javascript_class.h"

class CJavaScriptTargetInterfaceClass : public CJavaScriptClass {
 public:
  explicit CJavaScriptTargetInterfaceClass(SCRIPT_PLUGIN_TYPES type);
  ~CJavaScriptTargetInterfaceClass() override;

  // Makes "TargetInterface", the Array every peekBytes returns and the global "PeekBytesData" (true).
  ESObject* install(ESContext* context) override;
  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;

 private:
  ESValue PeekWord(ESContext* context, I32 argc, const ESValue* argv);
  ESValue PokeWord(ESContext* context, I32 argc, const ESValue* argv);
  ESValue PeekBytes(ESContext* context, I32 argc, const ESValue* argv);
  ESValue FindByte(ESContext* context, I32 argc, const ESValue* argv, bool equal);
  ESValue Message(ESContext* context, I32 argc, const ESValue* argv);
  ESValue GetRegister(ESContext* context, I32 argc, const ESValue* argv);
  ESValue SetRegister(ESContext* context, I32 argc, const ESValue* argv);

  // Kept alive between calls although no script variable may hold it.
  ESPinned m_peekBytesArray;
};
