// The class of String wrapper objects and of the String constructor and its methods.
#pragma once

#include "ecmascript/class.h"

// A number as a signed 32-bit integer: infinities and out-of-range values are held at the ends
// of the range, everything else is truncated toward zero (NaN gives 0).
I32 ES_toIntClamped(double x);

class ESNativeString : public ESClass {
 public:
  ESNativeString() : ESClass("String", ES_CLASS_ROOTED_NATIVES) {}

  // "length" is computed from the text; a store to it is dropped.
  void get(ESValue& out, ESContext* context, ESObject* object, ESAtom* key) override;
  void put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value) override;
  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;

  // Makes the String constructor in the global object and the methods on String.prototype.
  void initClass(ESContext* context);
};
