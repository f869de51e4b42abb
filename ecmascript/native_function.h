// The class of function objects made from source and of the Function constructor.
#pragma once

#include "ecmascript/class.h"

class ESNativeFunction : public ESClass {
 public:
  ESNativeFunction()
      : ESClass("Function", ES_CLASS_DEFAULT_GET | ES_CLASS_DEFAULT_PUT | ES_CLASS_ROOTED_NATIVES) {}

  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;

  // Makes the Function constructor in the global object and Function.prototype.toString.
  void initClass(ESContext* context);
};
