/* Names for the quick-find popup's order: one that matches "init" only without case, ones that contain it
   at different places, and a helper written in assembly without line information. Linked, never run. */
#include <stdint.h>

#include "firmware.h"

volatile uint32_t quickfind_state;
volatile uint32_t quickfind_clock_hz;

extern uint32_t asm_nolines(uint32_t x);

__attribute__((noinline)) void InitClock(void) { quickfind_clock_hz = 16000000u; }
__attribute__((noinline)) void init(void) { quickfind_state = 1u; }
__attribute__((noinline)) void deinit(void) { quickfind_state = 0u; }
__attribute__((noinline)) void board_init(void) {
  InitClock();
  init();
}

int main(void) {
  board_init();
  quickfind_state = asm_nolines(quickfind_state);
  deinit();
  fw_finish(quickfind_state);
}
