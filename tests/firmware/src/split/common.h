// Code of a header that the compiler emits before any of the unit's own: the unit's line table then
// numbers this header 1 and the unit's source after it, so that rows the table leaves in the default
// file belong here.
#ifndef SPLIT_COMMON_H
#define SPLIT_COMMON_H

#include <stdint.h>

extern volatile uint32_t sp_sink;

__attribute__((noinline)) static uint32_t sp_twist(uint32_t x) {
  sp_sink = sp_sink ^ x;
  return x * 7u + 1u;
}

#endif
