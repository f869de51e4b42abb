/* Second unit, compiled with -mslow-flash-data: addresses are built with movw/movt instead of literal
 * pools. Holds the twin of unit_a.c's static init. */
#include <stdint.h>

extern volatile uint32_t sink;
volatile uint32_t counter_b = 7;
const uint32_t lookup_b[4] = {0x10, 0x20, 0x30, 0x40};

static int __attribute__((noinline)) init(void) {
  counter_b = counter_b + 1;
  return (int)counter_b;
}

uint32_t __attribute__((noinline)) read_lookup(int i) { return lookup_b[i & 3] + counter_b; }

int unit_b_start(void) { return init() + (int)read_lookup(2); }
