/* The program before its rebuild; rebuild.c is the same file after an edit. */
#include <stdint.h>

#include "firmware.h"

volatile uint32_t rb_extra;
/* Two lines inserted above the breakpoints: this one and the variable before it. */
volatile uint32_t rb_total;
volatile uint32_t rb_marker;

uint32_t rb_step(uint32_t x)
{
    uint32_t y = x * 3u;
    y += 7u;
    rb_total += y;
    return y;
}

uint32_t rb_other(uint32_t x)
{
    return x ^ 0xAAu;
}

int main(void)
{
    for (uint32_t i = 0; i < 4u; ++i)
        rb_marker = rb_step(i) + rb_other(i);
    fw_finish(rb_total);
}
