/* Source lines with many breakable addresses: always-inline functions expanded 3, 256 and 257 times,
   each expansion after a caller statement, so that every expansion of the body line starts a line of
   its own. The breakpoint window's limit of 256 addresses per source breakpoint is tested on them.
   Linked, never run. */
#include <stdint.h>

#include "firmware.h"

volatile uint32_t mb_in;
volatile uint32_t mb_sink;

static inline __attribute__((always_inline)) void hit256(uint32_t v) {
  mb_sink += v; /* expanded 256 times */
}

static inline __attribute__((always_inline)) void hit257(uint32_t v) {
  mb_sink ^= v; /* expanded 257 times */
}

static inline __attribute__((always_inline)) void hit3(uint32_t v) {
  mb_sink -= v; /* expanded 3 times */
}

#define A4(f) f(mb_in); f(mb_in); f(mb_in); f(mb_in);
#define A16(f) A4(f) A4(f) A4(f) A4(f)
#define A256(f) A16(f) A16(f) A16(f) A16(f) A16(f) A16(f) A16(f) A16(f) \
  A16(f) A16(f) A16(f) A16(f) A16(f) A16(f) A16(f) A16(f)

void many256(void) {
  A256(hit256)
}

void many257(void) {
  A256(hit257)
  hit257(mb_in);
}

int main(void) {
  hit3(mb_in);
  hit3(mb_in);
  hit3(mb_in);
  many256();
  many257();
  fw_finish(mb_sink);
}
