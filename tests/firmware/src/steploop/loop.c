/* Loops and returns as optimisers lay them out: a loop whose exit test lies below its body, so the line
 * after the loop is reached from the bottom; calls whose return lands in code the optimiser moved into
 * the caller's line (no statement there); an environment call three calls deep. Never ends. */
#include <stdint.h>

volatile int sink;
static int table[8] = {3, 1, 4, 1, 5, 9, 2, 6};

__attribute__((noinline)) int scan(const int *v, int n, int k)
{
    int r = 0;
    int i = 0;
    while (i < n) {
        r += v[i] * k;
        ++i;
    }
    return r + k;
}

__attribute__((noinline)) int scan_line(const int *v, int n, int k)
{
    int r = 0;
    for (int i = 0; i < n; ++i) r += v[i] * k;
    return r + k;
}

__attribute__((noinline)) int scan_down(const int *v, int n, int k)
{
    int r = 0;
    int i = n;
    do {
        r += v[--i] + k;
    } while (i > 0);
    return r + k;
}

__attribute__((noinline)) int find(const int *v, int n, int want)
{
    for (int i = 0; i < n; ++i) {
        if (v[i] == want)
            return i;
    }
    return -1;
}

__attribute__((noinline)) int leaf(int x)
{
    sink = x;
    return x * 3 + 1;
}

__attribute__((noinline)) int sum_calls(int n, int k)
{
    int r = 0, i = 0;
    do r += leaf(i) * k; while (++i < n);
    return r + k;
}

__attribute__((noinline)) int mix(int a, int b)
{
    int s = leaf(a) + b;
    int t = leaf(s) * a;
    sink = s;
    return t - leaf(b + t);
}

__attribute__((noinline)) int scaled(int a)
{
    int hi = a >> 4;
    int lo = leaf(a & 15) + hi;
    return lo * 5 + leaf(hi);
}

__attribute__((noinline)) int trap_leaf(int v)
{
#if defined(__riscv)
    __asm volatile("ecall" ::: "memory");
#else
    __asm volatile("svc #0" ::: "memory");
#endif
    return v + 1;
}

__attribute__((noinline)) int trap_mid(int v)
{
    int r = trap_leaf(v * 2);
    return r + v;
}

__attribute__((noinline)) int trap_top(int v)
{
    int r = trap_mid(v + 1);
    return r * 2;
}

int main(void)
{
    for (int round = 0;; ++round) {
        int s = scan(table, 8, round & 3);
        s += scan_line(table, 3, round);
        s += scan_down(table, 3, round);
        s += sum_calls(3, round);
        s += find(table, 8, round & 7);
        s += mix(s, round);
        s += scaled(s);
        s += trap_top(round);
        sink = s;
    }
}
