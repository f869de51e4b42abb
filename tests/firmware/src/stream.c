/* Probe-feature fixture for the simulated Cortex-M4: data accesses worth a data breakpoint, a stretch of
 * code worth tracing, a counter worth sampling, printf-style output on ITM stimulus port 0 and a KVX echo.
 * A debugger picks what the endless main loop does by writing stream_mode while the core is halted:
 *   0  rounds: the stores and loads below, the traced work, the sample counter, up to five ITM lines, the
 *      KVX echo (down buffer 0 back on up buffer 1)
 *   1  KVX flood: up buffer 0 is kept full with a counting word pattern
 *   2  SWO flood: ITM stimulus port 1 is kept busy with a counting word pattern
 * No interrupts: every run from reset executes the same instructions. */
#include <stdarg.h>
#include <stdint.h>

#include "firmware.h"
#include "kvx.h"

#define ITM_STIM(n) (*(volatile uint32_t*)(0xE0000000u + 4u * (n)))
#define ITM_STIM_U8(n) (*(volatile uint8_t*)(0xE0000000u + 4u * (n)))
#define ITM_TER (*(volatile uint32_t*)0xE0000E00u)
#define ITM_TCR (*(volatile uint32_t*)0xE0000E80u)

volatile uint32_t stream_mode;
volatile uint32_t watched_word;
volatile uint16_t watched_half;
volatile uint8_t watched_byte;
volatile uint32_t sample_counter;
volatile uint32_t rounds;
volatile uint32_t itm_lines;
volatile uint32_t work_result;

__attribute__((noinline)) void store_word(uint32_t value)
{
    watched_word = value;
}

__attribute__((noinline)) uint32_t load_word(void)
{
    return watched_word;
}

__attribute__((noinline)) void store_half(uint16_t value)
{
    watched_half = value;
}

__attribute__((noinline)) void store_byte(uint8_t value)
{
    watched_byte = value;
}

/* The stretch a pair of tracepoints brackets: a call, a loop and a branch taken both ways. */
__attribute__((noinline)) static uint32_t mix(uint32_t a, uint32_t b)
{
    return (a << 3) ^ (b >> 1) ^ 0x5Au;
}

__attribute__((noinline)) void traced_work(uint32_t seed)
{
    uint32_t acc = seed;
    for (uint32_t i = 0; i < 6u; ++i) {
        if (i & 1u)
            acc = mix(acc, i);
        else
            acc += i * 7u;
    }
    work_result = acc;
}

__attribute__((noinline)) void after_traced_work(void)
{
    __asm volatile("nop");
}

/* ---- printf over ITM stimulus port 0 ---- */

static int itm_ready(uint32_t port)
{
    return (ITM_TCR & 1u) && (ITM_TER & (1u << port));
}

static void itm_putc(char c)
{
    for (unsigned spin = 0; spin < 1000u && ITM_STIM(0) == 0u; ++spin) {
    }
    ITM_STIM_U8(0) = (uint8_t)c;
}

static void itm_puts(const char* s)
{
    while (*s)
        itm_putc(*s++);
}

static void itm_putu(uint32_t v, unsigned base)
{
    char digits[12];
    unsigned n = 0;
    do {
        const unsigned d = v % base;
        digits[n++] = (char)(d < 10u ? '0' + d : 'a' + d - 10u);
        v /= base;
    } while (v);
    while (n)
        itm_putc(digits[--n]);
}

/* %u, %x, %s and %% */
static void itm_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            itm_putc(*p);
            continue;
        }
        switch (*++p) {
        case 'u':
            itm_putu(va_arg(args, uint32_t), 10u);
            break;
        case 'x':
            itm_putu(va_arg(args, uint32_t), 16u);
            break;
        case 's':
            itm_puts(va_arg(args, const char*));
            break;
        case '%':
            itm_putc('%');
            break;
        default:
            va_end(args);
            return;
        }
    }
    va_end(args);
}

/* ---- the modes ---- */

static void one_round(void)
{
    const uint32_t n = ++rounds;
    store_word(n);
    (void)load_word();
    store_half((uint16_t)(n * 3u));
    store_byte((uint8_t)n);
    traced_work(n);
    after_traced_work();
    ++sample_counter;
    if (itm_lines < 5u && itm_ready(0)) {
        ++itm_lines;
        itm_printf("ITM line %u of %u: %s 0x%x %u%%\n", itm_lines, 5u, "hello", 0xC0FFEEu, work_result % 100u);
    }
    char echo[32];
    const unsigned got = kvx_read(0, echo, sizeof(echo));
    if (got)
        kvx_write(1, echo, got);
}

/* Fills the free space of up buffer 0 (moved to a 16 KiB ring) with counting words, as a KVX library copies
 * a block: word stores (the write offset stays a multiple of 4 in this mode), the offset published last. */
static uint8_t flood_ring[16384];

static void kvx_flood(void)
{
    static uint32_t next;
    KVX_BUFFER* b = &_TARVEX_KVX.up[0];
    if (b->pBuffer != (uint32_t)(uintptr_t)flood_ring) {
        /* A larger ring for the flood, set before the host has read anything from this buffer. */
        b->SizeOfBuffer = 0;
        b->WrOff = 0;
        b->RdOff = 0;
        b->pBuffer = (uint32_t)(uintptr_t)flood_ring;
        __asm volatile("" ::: "memory");
        b->SizeOfBuffer = sizeof(flood_ring);
    }
    const uint32_t size = b->SizeOfBuffer;
    const uint32_t rd = *(volatile uint32_t*)&b->RdOff;
    uint32_t wr = b->WrOff & ~3u;
    uint32_t room = (rd + size - wr - 1u) % size;
    uint8_t* ring = (uint8_t*)(uintptr_t)b->pBuffer;
    while (room >= 4u) {
        *(uint32_t*)(void*)(ring + wr) = next++;
        wr += 4u;
        if (wr >= size)
            wr = 0;
        room -= 4u;
    }
    __asm volatile("" ::: "memory");
    *(volatile uint32_t*)&b->WrOff = wr;
}

static void swo_flood(void)
{
    static uint32_t next;
    if (!itm_ready(1))
        return;
    for (unsigned i = 0; i < 64u; ++i) {
        while (ITM_STIM(1) == 0u) {
        }
        ITM_STIM(1) = next++;
    }
}

int main(void)
{
    kvx_init();
    for (;;) {
        switch (stream_mode) {
        case 1u:
            kvx_flood();
            break;
        case 2u:
            swo_flood();
            break;
        default:
            one_round();
            break;
        }
    }
    return 0;
}
