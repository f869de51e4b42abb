// What the units of the C++ -O2 program share: a template whose out-of-line member each unit emits as
// its own COMDAT copy (the linker keeps one and points every unit's debug information at it), header
// inlines, a class in nested namespaces and an overloaded function, each defined out of line once.
#ifndef CXXO2_SHARED_H
#define CXXO2_SHARED_H

#include <stdint.h>

extern volatile uint32_t cx_sink;

namespace dev {
namespace io {
class Temp {
 public:
  explicit Temp(uint32_t base) : base_(base) {}
  uint32_t read();
  uint32_t base_;
};
}  // namespace io
}  // namespace dev

int crunch(int v);
int crunch(int v, int w);

template <typename T>
inline void moveItems(T* to, const T* from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    to[i] = from[i] + 1;
    cx_sink = cx_sink + static_cast<uint32_t>(to[i]);
  }
}

template <typename T>
struct Pool {
  T items[8];
  T spare[8];
  uint32_t count = 0;
  // Out of line in every unit that calls it: a COMDAT copy each, with moveItems inlined into it.
  __attribute__((noinline)) void reallocateUnaligned(uint32_t n) {
    moveItems(spare, items, n < 8 ? n : 8);
    count = n / 2;
  }
  void push(T v) {
    if (count >= 8) reallocateUnaligned(count);
    items[count % 8] = v;
    ++count;
  }
};

uint32_t unit_one(uint32_t x);
uint32_t unit_two(uint32_t x);
uint32_t unit_three(uint32_t x);
uint32_t unit_four(uint32_t x);

#endif
