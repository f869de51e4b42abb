// The class of plain objects and of the Object constructor and its methods.
#pragma once

#include "ecmascript/class.h"

class ESNativeObject : public ESClass {
public:
  ESNativeObject() : ESClass("Object") {}
};
