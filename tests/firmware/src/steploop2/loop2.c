/* More loops whose exit test lies below their body, for RV32 -Os: a while loop with two exit tests, one that
 * counts down to zero, and one that walks a list to its terminator; the exit falls into the return line.
 * Never ends. */
#include <stdint.h>

volatile int sink;
static int table[8] = {3, 1, 4, 1, 5, 9, 2, 6};
static int list[5] = {7, 2, 8, 1, 0};

__attribute__((noinline)) int leaf(int x)
{
    sink = x;
    return x * 3 + 1;
}

__attribute__((noinline)) int count_up(const int *v, int n, int k)
{
    int r = 0;
    int i = 0;
    while (v[i] != k && i < n) {
        r += leaf(v[i]);
        ++i;
    }
    return r + k;
}

__attribute__((noinline)) int drain(const int *v, int n, int k)
{
    int r = 0;
    while (n-- > 0) {
        r ^= v[n] * k;
        if (r < 0)
            r = -r;
    }
    return r + k;
}

__attribute__((noinline)) int walk(const int *v, int k)
{
    int r = 0;
    const int *p = v;
    while (*p) {
        r += *p++ * k;
    }
    return r + k;
}

int main(void)
{
    for (int round = 0;; ++round) {
        int s = count_up(table, 8, round & 7);
        s += drain(table, 5, round);
        s += walk(list, round);
        sink = s;
    }
}
