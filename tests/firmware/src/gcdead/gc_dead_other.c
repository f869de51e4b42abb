/* One function the program calls and two that nothing calls: --gc-sections removes the two, and their
   debugging information (subprograms, an inlined instance, a static, line rows) stays with address 0. */
#include <stdint.h>

static uint32_t dead_calls;
uint32_t dead_table[4];

static inline uint32_t dead_weight(uint32_t v)
{
    return (v * 2654435761u) >> 7;
}

uint32_t gc_unused_scale(uint32_t v)
{
    ++dead_calls;
    dead_table[v & 3] = dead_weight(v) + dead_calls;
    return dead_table[(v + 1) & 3] ^ dead_weight(v + 3);
}

uint32_t gc_unused_mix(uint32_t a, uint32_t b)
{
    static uint32_t mix_state = 7;
    mix_state = mix_state * 33 + (a ^ b);
    return mix_state + gc_unused_scale(a - b);
}

uint32_t gc_live_sum(const uint32_t *values, uint32_t count)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += values[i] * (i + 1);
    return sum;
}
