/* Frame shapes in C: recursion with the call in the middle of a line, doubles through va_arg in a loop,
 * a float widened by the run-time library, values the optimiser keeps only as conversions of others, a
 * function whose first instruction is an inlined call's, and a switch on a jump table. */
#include <stdarg.h>

#include "frames.h"

volatile int sink;
volatile float fsink;

__attribute__((noinline)) int depth_sum(int n)
{
    if (n <= 0)
        return 0;
    int below = depth_sum(n - 1);
    sink = below;
    return below + n;
}

__attribute__((noinline)) double sum_va(int count, ...)
{
    va_list ap;
    double total = 0;
    va_start(ap, count);
    for (int i = 0; i < count; i++)
        total += va_arg(ap, double);
    va_end(ap);
    return total;
}

__attribute__((noinline)) double widen(float f)
{
    double d = f;
    d = d * 0.5;
    return d;
}

__attribute__((noinline)) int quantise(float f, long long big)
{
    int whole = (int)(f * 16.0f);
    short low = (short)big;
    unsigned char tiny = (unsigned char)(whole + low);
    sink = whole;
    sink = low;
    sink = tiny;
    return whole + low + tiny;
}

static inline int mix(int a, int b)
{
    int m = a * 37;
    return m ^ b;
}

__attribute__((noinline)) int entry_mix(int a, int b)
{
    int r = mix(a, b);
    sink = r;
    return r + a;
}

__attribute__((noinline)) int pick(int k, int v)
{
    switch (k) {
    case 0: return v + 3;
    case 1: return v * 5;
    case 2: return v - 7;
    case 3: return v << 2;
    case 4: return v ^ 0x55;
    case 5: return -v;
    default: return v;
    }
}
