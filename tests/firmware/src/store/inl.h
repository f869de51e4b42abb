// Header inlines every unit of the store program expands: a destructor, a function template and a
// static inline helper, so each unit carries its own abstract instance and inlined copies.
#ifndef STORE_INL_H
#define STORE_INL_H

#include <stdint.h>

extern volatile uint32_t store_depth;
extern volatile uint32_t store_sink;

struct Guard {
  explicit Guard(uint32_t tag) : tag_(tag) { store_depth = store_depth + 1; }
  ~Guard() {
    store_sink = store_sink + tag_;
    store_depth = store_depth - 1;
  }
  uint32_t tag_;
};

template <typename T>
inline T twice(T v) {
  store_sink = store_sink ^ static_cast<uint32_t>(v);
  return v + v;
}

static inline uint32_t mix(uint32_t a, uint32_t b) {
  store_sink = store_sink + 1;
  return (a * 31u) ^ b;
}

#define NOINLINE __attribute__((noinline))

NOINLINE uint32_t unit_a(uint32_t x);
NOINLINE uint32_t unit_b(uint32_t x);
NOINLINE uint32_t unit_c(uint32_t x);

extern "C" uint32_t scalar_run(uint32_t x);

#endif
