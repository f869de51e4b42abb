/* Per-core start-up and exception handling live beside the linker script of each core. */
#ifndef FW_BOARD_H
#define FW_BOARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Counted by the exception handlers; kept out of the checksum because a simulator may not deliver them. */
extern volatile uint32_t svc_calls;
extern volatile uint32_t systick_ticks;

/* Takes one supervisor call and, where the core has one, lets the system timer tick a few times. */
void board_exercise(void);

#ifdef __cplusplus
}
#endif

#endif
