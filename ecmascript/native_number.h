// The class of Number wrapper objects and of the Number constructor and its methods.
#pragma once

#include "ecmascript/class.h"

// The construct of the wrapper classes: calls the function with the arguments as written and
// wraps a primitive result in its wrapper object; an object result is returned unchanged.
ESObject* ES_constructByCall(ESContext* context, ESObject* function, I32 argc, const ESValue* argv);

class ESNativeNumber : public ESClass {
 public:
  ESNativeNumber()
      : ESClass("Number", ES_CLASS_DEFAULT_GET | ES_CLASS_DEFAULT_PUT | ES_CLASS_ROOTED_NATIVES) {}

  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;

  void initClass(ESContext* context);
};
