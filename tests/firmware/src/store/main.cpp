// The store program: header inlines expanded in several units, and a lambda called out of line.
#include "firmware.h"
#include "inl.h"

volatile uint32_t store_depth;
volatile uint32_t store_sink;

template <typename F>
NOINLINE uint32_t apply(F f, uint32_t x) {
  return f(x) + 1;
}

NOINLINE uint32_t use_lambda(uint32_t k) {
  uint32_t base = k * 3u;
  return apply([base](uint32_t v) NOINLINE { return twice(v) + base; }, k);
}

int main() {
  uint32_t r = unit_a(1) + unit_b(2) + unit_c(3);
  r += use_lambda(r);
  r += scalar_run(r);
  fw_finish(r);
}
