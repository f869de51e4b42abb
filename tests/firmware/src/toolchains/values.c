/* C code clang describes in its own ways: a loop index known only as a computation over two registers,
   stack locals addressed from the frame register, an array of variable length, a one-byte enumeration with
   a negative enumerator, double arithmetic from libgcc's assembler routines, and a variable nothing uses,
   which --gc-sections drops. */
#include <stdint.h>

enum __attribute__((packed)) cl_status { ST_FAULT = -2, ST_IDLE = 0, ST_RUN = 1, ST_DONE = 5 };

enum cl_status cl_state = ST_FAULT;
uint32_t cl_unused_counter = 7;
uint32_t cl_table[16];
volatile double cl_double_out;

__attribute__((noinline)) uint32_t cl_scale_all(uint32_t *v, unsigned n, uint32_t k)
{
    uint32_t acc = 0;
    for (unsigned i = 0; i < n; ++i) {
        v[i] *= k;
        acc ^= v[i];
    }
    return acc;
}

__attribute__((noinline)) uint32_t cl_window(unsigned n)
{
    uint32_t window[n];
    uint32_t total = 0;
    for (unsigned i = 0; i < n; ++i)
        window[i] = cl_table[i & 15] + i;
    for (unsigned i = 0; i < n; ++i)
        total += window[i];
    return total;
}

__attribute__((noinline)) double cl_blend(double a, double b)
{
    return a - b * 0.5;
}

uint32_t cl_values_run(void)
{
    for (unsigned i = 0; i < 16; ++i)
        cl_table[i] = i * 3;
    uint32_t acc = cl_scale_all(cl_table, 16, 5);
    acc += cl_window(9);
    cl_double_out = cl_blend((double)acc, 3.0);
    if (cl_state == ST_FAULT)
        cl_state = ST_RUN;
    return acc;
}
