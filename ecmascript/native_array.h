// The class of Array objects and of the Array constructor and its methods.
#pragma once

#include "ecmascript/class.h"

class ESNativeArray : public ESClass {
public:
  ESNativeArray() : ESClass("Array") {}
};
