// The class of activation objects, which hold a function's variables on the scope chain.
#pragma once

#include "ecmascript/class.h"

class ESActivation : public ESClass {
 public:
  ESActivation()
      : ESClass("activation", ES_CLASS_DEFAULT_GET | ES_CLASS_DEFAULT_PUT | ES_CLASS_ROOTED_NATIVES) {}
};
