// The class of the Math functions.
#pragma once

#include "ecmascript/class.h"

class ESNativeMath : public ESClass {
public:
  ESNativeMath() : ESClass("Math") {}
};
