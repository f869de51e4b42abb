// A global object with a constructor: its initialisation is an artificial function that gcc inlines
// into the unit's static initialiser, and a lambda that is inlined where it is called.
#include "shared.h"

struct Counter {
  explicit Counter(uint32_t start) : value(start * 3u + static_cast<uint32_t>(cx_sink)) {}
  uint32_t value;
};

Counter cx_counter(7);
Counter cx_second(9);

uint32_t cx_apply(uint32_t x) {
  auto scale = [x](uint32_t v) { return v * x + cx_counter.value; };
  uint32_t sum = 0;
  for (uint32_t i = 0; i < (x & 7u); ++i) sum += scale(i);
  return sum + cx_second.value;
}
