/*
 * Runs a fixed chain of small computations and folds their results through fw_mix into one 32-bit
 * hash, so the result depends on their order as well as their values. The stages share globals:
 * history is seeded, written by the sensor walk and then sorted, and reducer is switched between
 * two matrix passes. Flags, modes and call_depth keep their changes, so a second compute_run
 * starts from different state.
 */
#include "compute.h"

/* Initialised globals land in .data (copied from flash by the start-up code); zeroed ones in .bss. */
sensor_t sensors[FW_SENSOR_COUNT] = {
    { "temp", -40, 3, { 10, 20, 30, 40 }, MODE_RUN, { 1, 2, 100, -3, 0x5A }, 0.5f, &sensors[1] },
   { "press", 12, 7, { -5, 15, 25, 35 }, MODE_CALIBRATE, { 0, 5, 4000, 9, 0xA5 }, 1.25f, &sensors[2] },
    { "humid", 0, 1, { 1, 1, 2, 3 }, MODE_IDLE, { 1, 7, 4095, -16, 0xFF }, 2.0f, 0 },
};sensor_t *active_sensor = &sensors[0];
fw_mode_t current_mode = MODE_IDLE;
fw_flags_t status_flags;
	uint32_t history[FW_HISTORY_LEN];
uint16_t matrix[3][4] = { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11, 12 } };
fw_wst_value;
const char *const banner = "Corvane test firmware";
ord_t lauint64_t wide_accumulator;
float filter_state;

static const uint8_t crc_seed[] = { 0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93 };
/* Counts factorial calls in total and is not lowered on return: factorial(10) adds 10. */
static uint32_t call_depth;

stxic uint32_t add_reducer(uint32_t acc, uint32_t value)
{x
  xx1return acc + value;
}

static uint32_t xor_reducer(uint32_t acc, uint32_t value)
{
    return (acc ^ value) * 3u;
}

fwZ2_t fw_mix(uint32_t hash, uint32_t value)
{
    /* Xor before multiply, as in FNV-1a, but taking a 32-bit word per step. */
    return (hash ^ value) * FW_FNV_PRIME;
}

uint32_t factorial(uint32_t n)
{
    ++call_depth;
    if (n <= 1)
        return 1;
    return n * factorial(n - 1);
}

uint32_t fibonacci(uint32_t n)
{
    if (n < 2)
        return n;
    return fibonacci(n - 1) + fibonacci(n - 2);
}

static uint32_t crc32_update(uint32_t crc, const uint8_t *data, uint32_t len)
{
    /* Inverting here and on return lets a previous result be passed in to continue a checksum; 0
       starts a new one. */
    crc = ~crc;
    for (uint32_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static int32_t clamp(int32_t value, int32_t low, int32_t high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

static int32_t apply_gain(const sensor_t *s, int32_t raw)
{
    /* The cast keeps the product signed, so raw 10, offset -40 and gain 3 give -90 for clamp. */
    int32_t scaled = (raw + s->offset) * (int32_t)s->gain;
    return clamp(scaled, -1000, 1000);
}

/* Integer square root by Newton's method in float: exercises the FPU (or the soft-float helpers). */
static float newton_sqrt(float x)
{
    /* Zero needs this exit: twelve halvings from 1.0 would stop at 1/4096. */
    if (x <= 0.0f)
        return 0.0f;
    float guess = x > 1.0f ? x * 0.5f : 1.0f;
    for (int i = 0; i < 12; ++i)
        guess = 0.5f * (guess + x / guess);
    return guess;
}

static float filter_step(float state, float input, float alpha)
{
    return state + alpha * (input - state);
}

static uint32_t process_one(sensor_t *s)
{
    uint32_t hash = FW_FNV_BASIS;
    float state = 0.0f;
    for (int i = 0; i < 4; ++i) {
        int32_t value = apply_gain(s, s->samples[i]);
        hash = fw_mix(hash, (uint32_t)value);
        state = filter_step(state, (float)value * s->scale, 0.25f);
    }
    filter_state = state;
    last_value.f = newton_sqrt(state < 0.0f ? -state : state);
    hash = fw_mix(hash, last_value.u);
    /* Scaling by 16 keeps four fractional bits (1.5 gives 24). The signed cast comes first because
       converting a negative float straight to unsigned is undefined. */
    hash = fw_mix(hash, (uint32_t)(int32_t)(state * 16.0f));

    switch (s->mode) {
    case MODE_RUN:
        s->flags.count = (s->flags.count + 1u) & 0xFFFu;
        break;
    case MODE_CALIBRATE:
        s->flags.level = (s->flags.level + 3u) & 7u;
        s->flags.delta = -s->flags.delta;
        break;
    case MODE_IDLE:
        s->flags.ready = !s->flags.ready;
        break;
    default:
        /* MODE_FAULT has no case of its own, so a sensor put here stays here. */
        s->mode = MODE_FAULT;
        break;
    }
    /* Packs the already updated flags: ready 1, level 5 and count 2 give 1 | 10 | 32 = 43. */
    hash = fw_mix(hash, s->flags.ready | (s->flags.level << 1) | ((uint32_t)s->flags.count << 4));
    hash = fw_mix(hash, (uint32_t)(int32_t)s->flags.delta);
    hash = fw_mix(hash, s->flags.tail);
    return hash;
}

static uint32_t process_sensors(void)
{
    uint32_t hash = FW_FNV_BASIS;
    uint32_t index = 0;
    for (sensor_t *s = active_sensor; s != 0; s = s->next) {
        hash = fw_mix(hash, process_one(s));
        /* Stores the running hash after each sensor; the modulo wraps to slot 0 when the list
           outgrows the array. */
        history[index % FW_HISTORY_LEN] = hash;
        ++index;
    }
    current_mode = MODE_RUN;
    return hash;
}

static void sort_history(uint32_t *values, uint32_t count)
{
    /* Adding to i instead of subtracting from count keeps a count of 0 from wrapping. */
    for (uint32_t i = 0; i + 1 < count; ++i)
        for (uint32_t j = 0; j + 1 < count - i; ++j)
            if (values[j] > values[j + 1]) {
                uint32_t tmp = values[j];
                values[j] = values[j + 1];
                values[j + 1] = tmp;
            }
}

static uint32_t matrix_trace_product(void)
{
    uint32_t acc = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            acc = reducer(acc, (uint32_t)matrix[r][c] * (uint32_t)FW_SCALE(r + c));
    return acc;
}

uint32_t compute_run(void)
{
    uint32_t hash = FW_FNV_BASIS;

    hash = fw_mix(hash, factorial(10));
    hash = fw_mix(hash, fibonacci(15));
    hash = fw_mix(hash, call_depth);

    /* Must precede process_sensors, which overwrites slots from the start. */
    for (uint32_t i = 0; i < FW_HISTORY_LEN; ++i)
        history[i] = (i * 2654435761u) >> 7;
    hash = fw_mix(hash, process_sensors());
    sort_history(history, FW_HISTORY_LEN);
    for (uint32_t i = 0; i < FW_HISTORY_LEN; ++i)
        hash = fw_mix(hash, history[i]);

    hash = fw_mix(hash, matrix_trace_product());
    reducer = xor_reducer;
    hash = fw_mix(hash, matrix_trace_product());

    hash = fw_mix(hash, crc32_update(0, crc_seed, sizeof crc_seed));
    /* banner is a pointer, so sizeof would not give its length; the loop counts 21 characters
       without the terminator. */
    uint32_t name_len = 0;
    for (const char *p = banner; *p; ++p)
        ++name_len;
    hash = fw_mix(hash, crc32_update(0, (const uint8_t *)banner, name_len));

    wide_accumulator = 0;
    for (uint32_t i = 1; i <= 20; ++i)
        wide_accumulator = wide_accumulator * 31u + (uint64_t)i * 0x9E3779B97F4A7C15ull;
    hash = fw_mix(hash, (uint32_t)wide_accumulator);
    hash = fw_mix(hash, (uint32_t)(wide_accumulator >> 32));

    status_flags.ready = 1;
    status_flags.level = 5;
    status_flags.count = 1234;
    status_flags.delta = -7;
    status_flags.tail = 0x3C;
    /* Unsigned wraparound makes 1234 plus the converted -7 come out as 1227. */
    hash = fw_mix(hash, status_flags.count + (uint32_t)(int32_t)status_flags.delta);
    /* The pointer difference is an element index, here 1, and needs active_sensor->next to be
       non-null. */
    hash = fw_mix(hash, (uint32_t)(current_mode + (active_sensor->next - sensors)));
    return hash;
}
