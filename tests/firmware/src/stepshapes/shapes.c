/* Step shapes in C: a loop that is one whole line, a variadic function whose body is one line, and
 * calls in the middle of a line, one of them to a function the optimiser inlines. */
#include <stdarg.h>

#include "stepshapes.h"

struct pair table[8];
volatile int sink;

__attribute__((noinline)) int sum_args(int count, ...)
{
    va_list ap;
    int total = 0;
    va_start(ap, count); for (int i = 0; i < count; i++) total += va_arg(ap, int); va_end(ap);
    return total;
}

static inline int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

__attribute__((noinline)) void fill(struct pair *a, int base)
{
    for (int i = 0; i < 8; i++) { a[i].k = i * i; a[i].n = base + i; }
    sink = a[7].k;
}

__attribute__((noinline)) int scale(int v)
{
    sink = v;
    return v * 3 + 1;
}

__attribute__((noinline)) int dispatch(int v)
{
    int r = scale(v) + clamp(v, 0, 100) * 2;
    r += clamp(scale(r), -50, 50);
    return r;
}
