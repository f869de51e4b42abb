/* Demo firmware for the simulated Cortex-M4: a cooperative scheduler driven by SysTick runs a few tasks
 * that simulate a sensor with float maths, keep a ring buffer, summarise it with a recursive function and
 * report on KVX, on ITM stimulus port 0 and through semihosting; one task echoes KVX input. It never ends.
 * Variables named demo_* are meant to be watched and sampled by a debugger. */
#include <stdint.h>

#include "board.h"
#include "firmware.h"
#include "kvx.h"

#define SYST_CSR (*(volatile uint32_t*)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t*)0xE000E018u)
#define ITM_STIM0 (*(volatile uint32_t*)0xE0000000u)
#define ITM_STIM0_U8 (*(volatile uint8_t*)0xE0000000u)
#define ITM_TER (*(volatile uint32_t*)0xE0000E00u)
#define ITM_TCR (*(volatile uint32_t*)0xE0000E80u)

/* Settings a debugger may change before or while the demo runs. */
volatile uint32_t demo_core_clock_hz = 180000000u; /* SysTick: one tick per millisecond at this clock */
volatile uint32_t demo_semihost_period_ms = 1000u; /* 0: no periodic semihosting output */

/* State worth watching. */
volatile float demo_temperature;
volatile float demo_filtered;
volatile uint32_t demo_samples;
volatile uint32_t demo_led;
volatile uint32_t demo_echoed;
volatile uint32_t demo_reports;

#define RING_SIZE 16u

typedef struct {
    float items[RING_SIZE];
    uint32_t head; /* next write */
    uint32_t count;
} ring_t;

static ring_t sensor_ring;

typedef struct {
    const char* name;
    uint32_t period_ms;
    uint32_t next_ms;
    uint32_t runs;
    void (*run)(void);
} task_t;

static void ring_put(ring_t* r, float v)
{
    r->items[r->head] = v;
    r->head = (r->head + 1u) % RING_SIZE;
    if (r->count < RING_SIZE)
        ++r->count;
}

/* Sum of the newest `n` items, newest first, one call level per item. */
static float ring_sum_recursive(const ring_t* r, uint32_t index, uint32_t n)
{
    if (n == 0)
        return 0.0f;
    const uint32_t slot = (index + RING_SIZE - 1u) % RING_SIZE;
    return r->items[slot] + ring_sum_recursive(r, slot, n - 1u);
}

/* sin(x) for any x: reduced to [-pi, pi], then a 9th-order odd polynomial. */
static float demo_sinf(float x)
{
    const float pi = 3.14159265f;
    const float two_pi = 6.28318531f;
    while (x > pi)
        x -= two_pi;
    while (x < -pi)
        x += two_pi;
    const float x2 = x * x;
    return x * (1.0f - x2 / 6.0f * (1.0f - x2 / 20.0f * (1.0f - x2 / 42.0f * (1.0f - x2 / 72.0f))));
}

static uint32_t lcg_state = 12345u;

static float noise(void)
{
    lcg_state = lcg_state * 1664525u + 1013904223u;
    return (float)((lcg_state >> 16) & 0xFFu) / 255.0f - 0.5f;
}

/* "-12.34" style text with two decimals; returns the length. */
static unsigned format_fixed2(char* out, float v)
{
    unsigned n = 0;
    if (v < 0.0f) {
        out[n++] = '-';
        v = -v;
    }
    uint32_t scaled = (uint32_t)(v * 100.0f + 0.5f);
    char digits[12];
    unsigned d = 0;
    uint32_t whole = scaled / 100u;
    do {
        digits[d++] = (char)('0' + whole % 10u);
        whole /= 10u;
    } while (whole);
    while (d)
        out[n++] = digits[--d];
    out[n++] = '.';
    out[n++] = (char)('0' + (scaled / 10u) % 10u);
    out[n++] = (char)('0' + scaled % 10u);
    return n;
}

static unsigned format_uint(char* out, uint32_t v)
{
    char digits[12];
    unsigned d = 0, n = 0;
    do {
        digits[d++] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v);
    while (d)
        out[n++] = digits[--d];
    return n;
}

static unsigned append(char* out, unsigned n, const char* text)
{
    while (*text)
        out[n++] = *text++;
    return n;
}

static void itm_write(const char* text, unsigned size)
{
    if (!(ITM_TCR & 1u) || !(ITM_TER & 1u))
        return;
    for (unsigned i = 0; i < size; ++i) {
        for (unsigned spin = 0; spin < 1000u && ITM_STIM0 == 0u; ++spin) {
        }
        ITM_STIM0_U8 = (uint8_t)text[i];
    }
}

/* ---- tasks ---- */

static float sensor_phase;

static void task_sensor(void)
{
    sensor_phase += 0.05f;
    const float t = 25.0f + 5.0f * demo_sinf(sensor_phase) + 0.4f * noise();
    demo_temperature = t;
    demo_filtered = demo_filtered + 0.2f * (t - demo_filtered);
    ring_put(&sensor_ring, t);
    ++demo_samples;
}

static void task_report(void)
{
    if (sensor_ring.count == 0)
        return;
    const float avg = ring_sum_recursive(&sensor_ring, sensor_ring.head, sensor_ring.count) / (float)sensor_ring.count;
    char line[64];
    unsigned n = append(line, 0, "T=");
    n += format_fixed2(line + n, demo_temperature);
    n = append(line, n, " avg=");
    n += format_fixed2(line + n, avg);
    n = append(line, n, " n=");
    n += format_uint(line + n, demo_samples);
    line[n++] = '\n';
    kvx_write(0, line, n);
    ++demo_reports;
}

static uint32_t itm_count;

static void task_itm(void)
{
    char line[24];
    unsigned n = append(line, 0, "tick ");
    n += format_uint(line + n, itm_count++);
    line[n++] = '\n';
    itm_write(line, n);
}

static void task_echo(void)
{
    char buffer[32];
    const unsigned n = kvx_read(0, buffer, sizeof(buffer));
    if (n && kvx_write(1, buffer, n) == n)
        demo_echoed += n;
}

static void task_led(void)
{
    demo_led ^= 1u;
}

static uint32_t semihost_count;

static void task_semihost(void)
{
    if (demo_semihost_period_ms == 0)
        return;
    char line[32];
    unsigned n = append(line, 0, "demo alive ");
    n += format_uint(line + n, semihost_count++);
    line[n++] = '\n';
    line[n] = '\0';
    sh_write0(line);
}

static task_t tasks[] = {
    {"sensor", 10u, 0u, 0u, task_sensor},
    {"report", 50u, 5u, 0u, task_report},
    {"itm", 100u, 7u, 0u, task_itm},
    {"echo", 5u, 1u, 0u, task_echo},
    {"led", 250u, 0u, 0u, task_led},
    {"semihost", 1000u, 500u, 0u, task_semihost},
};

#define TASK_COUNT (sizeof(tasks) / sizeof(tasks[0]))

static void scheduler_run(void)
{
    for (;;) {
        const uint32_t now = systick_ticks;
        for (unsigned i = 0; i < TASK_COUNT; ++i) {
            task_t* t = &tasks[i];
            if ((int32_t)(now - t->next_ms) >= 0) {
                t->next_ms = now + (i == 5u && demo_semihost_period_ms ? demo_semihost_period_ms : t->period_ms);
                ++t->runs;
                t->run();
            }
        }
        __asm volatile("wfi");
    }
}

int main(void)
{
    kvx_init();
    sh_write0("Corvane demo firmware\n");
    kvx_write_str(0, "demo: started\n");
    demo_filtered = 25.0f;
    SYST_RVR = demo_core_clock_hz / 1000u - 1u;
    SYST_CVR = 0;
    SYST_CSR = 7u;
    scheduler_run();
    return 0;
}
