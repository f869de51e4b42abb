// One of four units that each call the pool's out-of-line member, so each carries a COMDAT copy of it.
#include "shared.h"

uint32_t unit_three(uint32_t x) {
  Pool<uint32_t> pool;
  for (uint32_t i = 0; i < x % 11 + 9; ++i) pool.push(i * x);
  return pool.count + pool.spare[1];
}
