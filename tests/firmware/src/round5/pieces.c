/* An inlined function whose one instance lies in many address ranges: the loop the call sits in is
   unrolled after the call is inlined, so every copy of the body keeps the one instance, between the
   caller's own code. Also locals whose locations the optimiser computes. */
#include <stdint.h>

volatile int r5_sink;
volatile int r5_src[64];
int r5_table[16];

static inline __attribute__((always_inline)) int r5_mix(int v, int k)
{
    int r = v * 3 + k;
    if (r & 1)
        r5_sink = r;
    return r ^ (k << 2);
}

__attribute__((noinline)) int r5_spread(int n)
{
    int acc = 0;
#pragma GCC unroll 48
    for (int i = 0; i < 48; ++i) {
        acc += r5_mix(r5_src[i], i);
        r5_sink = acc;
    }
    return acc + n;
}

struct r5_pair {
    int lo;
    int hi;
};

__attribute__((noinline)) int r5_use(const int *p)
{
    return *p + 1;
}

/* Values that live only as computations over registers and memory. */
__attribute__((noinline)) int r5_computed(const int *p, int n, struct r5_pair *pair)
{
    int first = *p;
    int scaled = n * 4 + 12;
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        int offset = i * 8 + 5;
        sum += r5_table[i & 15] + offset;
        r5_sink = sum;
    }
    int span = pair->hi - pair->lo;
    r5_sink = first;
    r5_use(&scaled);
    r5_sink = span;
    return sum + scaled;
}

int r5_pieces_run(void)
{
    struct r5_pair pair = {3, 10};
    int v = 7;
    return r5_spread(3) + r5_computed(&v, 6, &pair);
}
