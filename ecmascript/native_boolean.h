// The class of Boolean wrapper objects and of the Boolean constructor and its methods.
#pragma once

#include "ecmascript/class.h"

class ESNativeBoolean : public ESClass {
 public:
  ESNativeBoolean()
      : ESClass("Boolean", ES_CLASS_DEFAULT_GET | ES_CLASS_DEFAULT_PUT | ES_CLASS_ROOTED_NATIVES) {}

  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  // Runs the constructor as a function and wraps its result.
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;

  void initClass(ESContext* context);
};
