/* The call-stack program: a call chain ending in a leaf without a frame record, a deep recursion, a frame
 * without call-frame information (unwind_thunk.S) and SysTick exceptions taken at fixed places, once with
 * and once without floating-point state in the exception frame. */
#include <stdint.h>
#include "firmware.h"

#define SCB_ICSR (*(volatile uint32_t *)0xE000ED04u)
#define ICSR_PENDSTSET (1u << 26)
#define RECURSION_DEPTH 59u

volatile uint32_t unwind_sink;
volatile float unwind_fsink = 1.5f;

uint32_t unwind_nocfi(uint32_t x);

/* A leaf: no stack use, the return address stays in LR. */
uint32_t unwind_leaf(uint32_t x)
{
    return x * 3u + unwind_sink;
}

uint32_t unwind_level3(uint32_t x)
{
    return unwind_leaf(x + 1u) + 1u;
}

uint32_t unwind_level2(uint32_t x)
{
    return unwind_level3(x ^ 5u) + 2u;
}

uint32_t unwind_level1(uint32_t x)
{
    return unwind_level2(x * 7u) + 3u;
}

uint32_t unwind_recursion_bottom(void)
{
    unwind_sink = unwind_sink + 1u;
    return unwind_sink;
}

uint32_t unwind_recurse(uint32_t depth)
{
    if (depth == 0u)
        return unwind_recursion_bottom();
    return unwind_recurse(depth - 1u) + depth;
}

/* Called from the assembly thunk, which has no call-frame information. */
uint32_t unwind_after_nocfi(uint32_t x)
{
    unwind_sink = unwind_sink ^ x;
    return unwind_sink + 1u;
}

/* SysTick becomes pending and is taken right after the barriers. */
void unwind_pend_tick(void)
{
    SCB_ICSR = ICSR_PENDSTSET;
    __asm volatile("dsb\n\tisb" ::: "memory");
    unwind_sink = unwind_sink + 1u;
}

/* The same with the floating-point context active (CONTROL.FPCA), so that the frame holds FP state. */
void unwind_pend_tick_fp(void)
{
    unwind_fsink = unwind_fsink * 2.0f;
    uint32_t control;
    __asm volatile("mrs %0, control" : "=r"(control));
    control |= 4u;
    __asm volatile("msr control, %0\n\tisb" : : "r"(control) : "memory");
    SCB_ICSR = ICSR_PENDSTSET;
    __asm volatile("dsb\n\tisb" ::: "memory");
    unwind_sink = unwind_sink + 2u;
}

uint32_t unwind_run(void)
{
    uint32_t r = unwind_level1(4u);
    r += unwind_recurse(RECURSION_DEPTH);
    r += unwind_nocfi(r);
    unwind_pend_tick();
    unwind_pend_tick_fp();
    return r;
}

int main(void)
{
    fw_finish(unwind_run());
}
