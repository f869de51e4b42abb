/* A DWARF 5 unit compiled in its own directory: its line table lists the compilation directory as
   directory 0 and the compiler's include folder (stdint.h) as directory 1. */
#include <stdint.h>

#include "board.h"
#include "firmware.h"

volatile uint32_t rv_state;

__attribute__((noinline)) static uint32_t rv_step(uint32_t x) {
  rv_state = rv_state + x;
  return rv_state * 3u;
}

int main(void) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < 4u; ++i) total += rv_step(i);
  fw_finish(total);
}
