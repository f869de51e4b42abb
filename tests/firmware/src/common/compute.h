/* The part of every test program that computes something. It builds both for the targets and for
 * the host, so the host run gives the checksum the target must reach. Nothing here may depend on
 * byte order, pointer width or the size of an enum. */
#ifndef FW_COMPUTE_H
#define FW_COMPUTE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FW_SENSOR_COUNT 3
#define FW_HISTORY_LEN 16
#define FW_NAME_LEN 8
#define FW_SCALE(x) ((x) * 2 + 1)
#define FW_FNV_PRIME 16777619u
#define FW_FNV_BASIS 2166136261u

typedef enum fw_mode {
    MODE_IDLE = 0,
    MODE_RUN = 1,
    MODE_CALIBRATE = 3,
    MODE_FAULT = 7,
    MODE_SLEEP = 12
} fw_mode_t;

typedef struct fw_flags {
    unsigned int ready : 1;
    unsigned int level : 3;
    unsigned int count : 12;
    signed int delta : 5;
    unsigned int : 3;
    unsigned int tail : 8;
} fw_flags_t;

typedef struct sensor {
    char name[FW_NAME_LEN];
    int16_t offset;
    uint16_t gain;
    int32_t samples[4];
    fw_mode_t mode;
    fw_flags_t flags;
    float scale;
    struct sensor *next;
} sensor_t;

typedef union fw_word {
    uint32_t u;
    int32_t i;
    float f;
    uint8_t bytes[4];
} fw_word_t;

typedef uint32_t (*fw_reducer_t)(uint32_t acc, uint32_t value);

extern sensor_t sensors[FW_SENSOR_COUNT];
extern sensor_t *active_sensor;
extern fw_mode_t current_mode;
extern fw_flags_t status_flags;
extern uint32_t history[FW_HISTORY_LEN];
extern uint16_t matrix[3][4];
extern fw_word_t last_value;
extern fw_reducer_t reducer;
extern const char *const banner;
extern uint64_t wide_accumulator;
extern float filter_state;

uint32_t fw_mix(uint32_t hash, uint32_t value);
uint32_t factorial(uint32_t n);
uint32_t fibonacci(uint32_t n);
uint32_t compute_run(void);

#ifdef __cplusplus
}
#endif

#endif
