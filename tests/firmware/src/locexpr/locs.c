/* Locals the optimiser keeps in memory through the stack pointer: pointer parameters dereferenced across
 * calls, structures passed by reference and copied, a variable-length array whose address is spilled,
 * values only computable from others, and parameters known only by their value at entry. */
#include <stdint.h>

volatile int sink;

struct vec {
    int x, y, z;
};

__attribute__((noinline)) int use(int v)
{
    sink = v;
    return v + 1;
}

/* The pointer and the bounds live across the calls: at -O3 some of them are spilled. */
__attribute__((noinline)) int scale_all(int *p, int n, int k)
{
    int total = 0;
    for (int i = 0; i < n; i++) {
        int v = p[i] * k;
        total += use(v);
    }
    return total + *p;
}

__attribute__((noinline)) int dot(const struct vec *a, const struct vec *b)
{
    int ax = a->x, ay = a->y;
    int r = use(ax * b->x);
    r += use(ay * b->y);
    r += use(a->z * b->z);
    return r;
}

/* A copy of a structure taken apart into its members. */
__attribute__((noinline)) int shift(struct vec *v, int dx)
{
    struct vec old = *v;
    v->x += dx;
    v->y -= dx;
    use(old.x);
    use(old.y);
    use(old.z);
    return old.x + old.y + old.z + v->x;
}

/* The array's address and its length are kept on the stack across the calls. */
__attribute__((noinline)) int window(int n, int seed)
{
    int buf[n];
    for (int i = 0; i < n; i++)
        buf[i] = use(seed + i);
    int acc = 0;
    for (int i = 0; i < n; i++)
        acc += use(buf[i] ^ i);
    return acc;
}

/* Values the optimiser does not keep: computable from the registers or the memory that are. */
__attribute__((noinline)) int derived(int a, int b, const int *t)
{
    int sum = a + b;
    int twice = a * 2 + 5;
    int first = t[0] + 3;
    use(a);
    use(b);
    use(t[1]);
    return (sum > 0) + (twice > 0) + (first > 0);
}

/* A 64-bit parameter and a pointer known only by their values at entry once the call has taken them. */
__attribute__((noinline)) int after_entry(int64_t wide, int *out, int k)
{
    int lo = use((int)wide);
    int hi = use((int)(wide >> 32));
    *out = lo + hi;
    return use(k) + lo;
}

struct vec vecs[2] = {{1, 2, 3}, {4, 5, 6}};
int table[6] = {3, 1, 4, 1, 5, 9};

int main(void)
{
    for (int round = 0;; ++round) {
        int s = scale_all(table, 6, round + 2);
        s += dot(&vecs[0], &vecs[1]);
        s += shift(&vecs[round & 1], 3);
        s += window(3 + (round & 3), s);
        s += derived(s, round, table);
        int got = 0;
        s += after_entry(0x123456789abcdefLL + round, &got, s);
        sink = s + got;
    }
}
