// One of three units that expand the same header inlines.
#include "inl.h"

uint32_t unit_c(uint32_t x) {
  Guard g(x);
  uint32_t y = twice(x + 1);
  return mix(y, x) + twice<uint32_t>(y);
}
