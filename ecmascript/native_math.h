// The class of the Math functions.
#pragma once

#include "ecmascript/class.h"

class ESNativeMath : public ESClass {
 public:
  ESNativeMath() : ESClass("Math", ES_CLASS_DEFAULT_GET | ES_CLASS_DEFAULT_PUT | ES_CLASS_ROOTED_NATIVES) {}

  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  // Math has no constructor.
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;

  // Makes the Math object in the global object with its constants and functions.
  void initClass(ESContext* context);
};
