/* The C code linked right after the start-up unit: the first function starts where the assembler's
   stale code size of start.S still reaches. */
#include <stdint.h>

volatile uint32_t au_result;
static uint32_t au_values[4] = {2, 7, 1, 8};

__attribute__((noinline)) void au_prepare(void)
{
    for (uint32_t i = 0; i < 4; ++i)
        au_values[i] = au_values[i] * 3 + i;
}

__attribute__((noinline)) uint32_t au_sum(uint32_t n)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i < n && i < 4; ++i)
        s += au_values[i];
    return s;
}

int main(void)
{
    au_result = au_sum(4);
    return 0;
}

__attribute__((noinline)) void au_finish(void)
{
    au_result ^= 0x5a5a5a5au;
}
