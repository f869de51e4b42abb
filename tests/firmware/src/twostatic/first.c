/* One of two files that each define a static function named scale, this one kept out of line (its
   address is taken): the functions list must keep the two functions apart. */
#include <stdint.h>

#include "twostatic.h"

static inline uint32_t scale(uint32_t x) { return x * 3u + 1u; }

uint32_t (*const first_scale_ptr)(uint32_t) = scale;

uint32_t first_user(uint32_t x) { return scale(x) + scale(x + 7u); }
