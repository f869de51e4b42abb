// The class of function objects made from source and of the Function constructor.
#pragma once

#include "ecmascript/class.h"

class ESNativeFunction : public ESClass {
public:
  ESNativeFunction() : ESClass("Function") {}
};
