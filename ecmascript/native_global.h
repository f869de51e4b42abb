// The class of the global object and of the global functions.
#pragma once

#include "ecmascript/class.h"

class ESNativeGlobal : public ESClass {
public:
  ESNativeGlobal() : ESClass("global") {}
};
