/* Loops whose lexical blocks the optimiser splits into several address ranges: a counter kept in a
 * register with a call between its start and the rest of its loop, so that the block's later ranges hold
 * the counter's live range. Never ends. */
#include <stdint.h>

volatile int sink;
static int table[8] = {3, 1, 4, 1, 5, 9, 2, 6};

__attribute__((noinline)) int leaf(int x)
{
    sink = x;
    return x * 3 + 1;
}

__attribute__((noinline)) int pick(int x, int y)
{
    return sink ? x : y;
}

int main(void)
{
    int total = 0;
    for (int k = 0; k < 4; ++k) {
        if (pick(k, 1)) {
            total += leaf(table[k]);
            continue;
        }
        sink = k;
        if (table[k] > 3)
            break;
        total -= leaf(k);
    }
    sink = total;
    for (;;) {
        int n = sink & 7;
        for (int k = 0; k != n; ++k) {
            if (leaf(k) > 7) {
                sink = k;
                continue;
            }
            total += k;
        }
        sink = total;
    }
}
