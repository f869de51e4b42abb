/* Locals gcc splits at -O2: a struct whose fields live apart (one a known address), a pointer to a
   global, and a variable that is a known constant. */
#include <stdint.h>

#define NOINLINE __attribute__((noinline))

struct pair {
  volatile uint32_t* where;
  uint32_t count;
};

volatile uint32_t scalar_cells[4];
volatile uint32_t scalar_out;

NOINLINE static void put(volatile uint32_t* p, uint32_t v) { *p = v; }

NOINLINE uint32_t scalar_run(uint32_t x) {
  struct pair p = {&scalar_cells[1], x};
  volatile uint32_t* cell = &scalar_cells[2];
  const uint32_t seven = 7;
  for (uint32_t i = 0; i < p.count % 5u; ++i) put(p.where, i * seven);
  put(cell, x);
  scalar_out = p.count + seven;
  return scalar_cells[1] + seven;
}
