// The class of Boolean wrapper objects and of the Boolean constructor and its methods.
#pragma once

#include "ecmascript/class.h"

class ESNativeBoolean : public ESClass {
public:
  ESNativeBoolean() : ESClass("Boolean") {}
};
