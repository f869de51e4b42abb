// The class of Date objects and of the Date constructor and its methods.
#pragma once

#include "ecmascript/class.h"

class ESNativeDate : public ESClass {
public:
  ESNativeDate() : ESClass("Date") {}
};
