// The class of String wrapper objects and of the String constructor and its methods.
#pragma once

#include "ecmascript/class.h"

class ESNativeString : public ESClass {
public:
  ESNativeString() : ESClass("String") {}
};
