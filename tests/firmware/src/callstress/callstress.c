/* Call-depth program: deep mutual and self recursion, tail calls, calls through pointers, setjmp/longjmp
 * out of deep recursion (nested buffers too), synchronous traps and semihosting calls from thread code,
 * under a fast timer whose handler nests a second and a third handler that make semihosting calls of
 * their own (cm4.c, rv32.c). Built with sibling-call optimisation and without inlining, so every call in
 * the source is a call or a tail branch in the code. Never ends; a pseudo-random sequence picks the work,
 * so that the timer meets every kind of instruction boundary. */
#include "callstress.h"

#define NOINLINE __attribute__((noinline))

volatile uint32_t cs_sink;
volatile uint32_t cs_ticks;
volatile uint32_t cs_rounds;

static uint32_t rng;
static cs_jmp_buf outer_buf, inner_buf;
static volatile int jump_depth; /* 0: no buffer set; 1: outer only; 2: inner too */
static volatile uint32_t jump_at;

/* The same 64 numbers over and over: the timer, whose period is not a multiple of theirs, lands somewhere
 * else in them each time, and the traced run stays compressible. */
static NOINLINE uint32_t next_random(void)
{
    if ((cs_rounds & 63u) == 0)
        rng = 12345u;
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
}

NOINLINE uint32_t leaf(uint32_t x)
{
    cs_sink += x;
    return x ^ 0x55u;
}

NOINLINE uint32_t tail_c(uint32_t x);

/* Both end in a branch to the next: the last returns straight to tail_a's caller. */
NOINLINE uint32_t tail_a(uint32_t x)
{
    cs_sink ^= x;
    return tail_c(x + 1u);
}

NOINLINE uint32_t tail_c(uint32_t x)
{
    cs_sink += x;
    return leaf(x * 3u);
}

NOINLINE uint32_t rec_b(uint32_t n);
NOINLINE uint32_t rec_c(uint32_t n);

/* Three functions calling each other: one call level each. */
NOINLINE uint32_t rec_a(uint32_t n)
{
    if (n == 0)
        return tail_a(n);
    const uint32_t r = rec_b(n - 1u);
    return r + cs_sink;
}

NOINLINE uint32_t rec_b(uint32_t n)
{
    leaf(n);
    if (n == 0)
        return leaf(7u);
    return rec_c(n - 1u) * 3u;
}

NOINLINE uint32_t rec_c(uint32_t n)
{
    if (n == 0)
        return 1u;
    if (jump_depth && n == jump_at) {
        /* Out of the recursion: to the inner buffer when one is set, else to the outer one. */
        if (jump_depth == 2)
            cs_longjmp(&inner_buf, (int)n);
        cs_longjmp(&outer_buf, (int)n);
    }
    return rec_a(n - 1u) ^ n;
}

/* Recursion into itself: the multiplication after the call keeps every frame. */
NOINLINE uint32_t self_rec(uint32_t n)
{
    if (n <= 1u)
        return leaf(n) | 1u;
    const uint32_t r = self_rec(n - 1u);
    return r * n + cs_sink;
}

/* Calls rec_a from a frame that set the inner buffer, so that a jump lands one level below the jumper's
 * outermost frame or many. */
static NOINLINE uint32_t inner_jump(uint32_t depth)
{
    if (cs_setjmp(&inner_buf) != 0) {
        jump_depth = 1;
        return leaf(depth) + 2u;
    }
    jump_depth = 2;
    const uint32_t r = rec_a(depth);
    jump_depth = 1;
    return r;
}

static NOINLINE uint32_t jump_round(uint32_t k)
{
    const uint32_t depth = 6u + k % 30u;
    jump_at = 1u + (k >> 5) % depth;
    if (cs_setjmp(&outer_buf) != 0) {
        jump_depth = 0;
        return leaf(k) + 1u;
    }
    jump_depth = 1;
    uint32_t r;
    if (k & 0x40u)
        r = inner_jump(depth) + rec_b(k % 5u);
    else
        r = rec_a(depth);
    jump_depth = 0;
    return r;
}

static NOINLINE uint32_t through_pointer(uint32_t k)
{
    static uint32_t (*const table[])(uint32_t) = {leaf, tail_a, self_rec, rec_c};
    return table[k % 4u](k % 9u);
}

static NOINLINE void semihost_errno(void)
{
    cs_sink += (uint32_t)sh_call(CS_SYS_ERRNO, 0);
}

uint32_t cs_handler_work(uint32_t level, uint32_t seed)
{
    uint32_t r = leaf(seed);
    if (seed & 1u)
        r += tail_a(seed);
    /* Not rec_a: a jump out of its recursion must not leave a handler. */
    if (level >= 2u && (seed & 2u))
        r += self_rec(1u + seed % 5u);
    if (level >= 3u && (seed & 4u))
        semihost_errno();
    return r;
}

int main(void)
{
    sh_call(CS_SYS_WRITE0, (uintptr_t) "call depth program\n");
    cs_board_start();
    for (;;) {
        const uint32_t k = next_random();
        switch (k % 8u) {
            case 0:
            case 1:
                cs_sink += rec_a(k % 40u);
                break;
            case 2:
                cs_sink += jump_round(k);
                break;
            case 3:
                cs_sink += self_rec(2u + k % 24u);
                break;
            case 4:
                cs_sink += through_pointer(k);
                break;
            case 5:
                cs_trap();
                break;
            case 6:
                semihost_errno();
                break;
            default:
                cs_sink += tail_a(k);
                break;
        }
        ++cs_rounds;
    }
    return 0;
}
