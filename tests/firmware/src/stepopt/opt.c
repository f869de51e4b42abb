/* Optimised-code step shapes in C: a variadic function whose one line loops until it returns, a loop on one
 * line that calls a function, a tail call, a union passed in a register, parameters the optimiser keeps
 * only as entry values, doubles through the run-time library, structures and bit-fields by value, a jump
 * table of function pointers, recursion, a static inline function used in six places, a trap, and the round
 * that calls them all. */
#include <stdarg.h>

#include "opt.h"

#define KEEP __attribute__((noinline, noclone))

volatile int sink;
volatile double dsink;

static inline int clip(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

KEEP int sum_ints(int n, ...)
{
    va_list ap; int t = 0; va_start(ap, n); while (n-- > 0) t += clip(va_arg(ap, int), -1000, 1000); va_end(ap); return t; }

KEEP double sum_doubles(int n, ...)
{
    va_list ap;
    double t = 0;
    va_start(ap, n);
    for (int i = 0; i < n; i++)
        t += va_arg(ap, double);
    va_end(ap);
    return t;
}

KEEP int stage_b(int x)
{
    sink = x;
    return clip(x * 3 + 1, 0, 5000);
}

KEEP int stage_a(int x)
{
    sink = x + 1;
    return stage_b(x + 2);
}

KEEP static int bump(int i)
{
    sink = i;
    return i * 2 + 1;
}

KEEP int loop_calls(int n)
{
    int acc = 0;
    for (int i = 0; i < n; i++) acc += bump(i);
    return clip(acc, 0, 10000);
}

KEEP int spin_sum(int n)
{
    int acc = 0;
    for (int i = 0; i < n; i++) acc += i ^ (acc >> 3);
    return acc;
}

KEEP int word_sum(union word w)
{
    int s = w.b[0] + w.b[1] * 2;
    s += w.h.hi;
    sink = s;
    return s + w.b[3];
}

KEEP int after_call(int a, int b)
{
    sink = a;
    int r = bump(b);
    r += bump(r);
    sink = r;
    return clip(r, 0, 1 << 20);
}

KEEP double blend(double a, double b, float t)
{
    double m = a * (1.0 - t);
    m += b * t;
    dsink = m;
    return m > 100.0 ? 100.0 : m;
}

KEEP double halve(double d)
{
    return d * 0.5 + 0.25;
}

KEEP struct point shift(struct point p, int by)
{
    struct point q = { p.x + by, p.y - by };
    sink = q.x;
    return q;
}

KEEP int pack(struct flags f)
{
    int v = f.mode | f.level << 3;
    v += f.delta;
    return f.on ? v : -v;
}

static int op_add(int v) { return v + 11; }
static int op_mul(int v) { return v * 7; }
static int op_neg(int v) { return -v; }
static int op_xor(int v) { return v ^ 0x5a; }
static int (*const ops[])(int) = { op_add, op_mul, op_neg, op_xor };

KEEP int run_op(int k, int v)
{
    int r = ops[k & 3](v);
    switch (k % 6) {
    case 0: r += 1; break;
    case 1: r -= 3; break;
    case 2: r *= 2; break;
    case 3: r ^= 9; break;
    case 4: r = clip(r, -99, 99); break;
    default: r = 0; break;
    }
    return r;
}

KEEP int countdown(int n)
{
    if (n <= 0)
        return 0;
    int below = countdown(n - 1);
    sink = below;
    return below + clip(n, 0, 3);
}

KEEP int raise_trap(int v)
{
    sink = v;
#if defined(__riscv)
    __asm volatile("ecall" ::: "memory");
#else
    __asm volatile("svc #0" ::: "memory");
#endif
    return v + 1;
}

/* One round of everything, called from C so that the callers' call sites name their C callees. */
KEEP int run_round(int round)
{
    int s = sum_ints(3, round, 5, 7);
    for (int i = 0; i < 3; i++) s += sum_ints(2, i, s);
    double d = sum_doubles(3, 0.5, 1.25 * round, 2.0);
    s += stage_a(round);
    s += loop_calls(9);
    s += spin_sum(round & 1 ? 10000 : 1);
    union word w;
    w.w = 0x44332211u + (unsigned)round;
    s += word_sum(w);
    s += after_call(7, s);
    d = blend(d, 3.5, 0.25f);
    d = halve(d);
    struct point p = shift((struct point){ round, 9 }, 2);
    struct flags f = { 5, 17, -3, 1 };
    s += pack(f) + p.x;
    s += run_op(round, s);
    s += countdown(3);
    s += asm_leaf(s, 3) + asm_saves(round, 4);
    s += raise_trap(s);
    dsink = d;
    return s;
}
