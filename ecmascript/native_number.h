// The class of Number wrapper objects and of the Number constructor and its methods.
#pragma once

#include "ecmascript/class.h"

class ESNativeNumber : public ESClass {
public:
  ESNativeNumber() : ESClass("Number") {}
};
