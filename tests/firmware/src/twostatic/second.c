/* The other file with a static function named scale: another body, only inlined, at two call sites of
   its own. */
#include <stdint.h>

#include "twostatic.h"

static inline __attribute__((always_inline)) uint32_t scale(uint32_t x) { return (x << 4) ^ 0x5Au; }

uint32_t second_user(uint32_t x) { return scale(x) - scale(x ^ 3u); }
