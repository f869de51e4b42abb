/* Functions that end in no-operation instructions, for the code profile's trailing-NOP exclusion: two
   2-byte NOPs at the end, a NOP before a literal pool, a NOP between real instructions (not trailing) and
   a 4-byte NOP at the end. The bodies are naked so that the compiler adds nothing around them. Linked,
   never run. */
#include <stdint.h>

#include "firmware.h"

__attribute__((naked, noinline)) uint32_t ends_in_two_nops(void) {
  __asm volatile(
      "movs r0, #1\n"
      "bx lr\n"
      "nop\n"
      "nop\n");
}

__attribute__((naked, noinline)) uint32_t nop_before_pool(void) {
  __asm volatile(
      "ldr r0, =0x12345678\n"
      "bx lr\n"
      "nop\n"
      ".ltorg\n");
}

__attribute__((naked, noinline)) uint32_t nop_in_between(void) {
  __asm volatile(
      "movs r0, #2\n"
      "nop\n"
      "bx lr\n");
}

__attribute__((naked, noinline)) uint32_t ends_in_wide_nop(void) {
  __asm volatile(
      "movs r0, #3\n"
      "bx lr\n"
      "nop.w\n");
}

volatile uint32_t nops_sink;

int main(void) {
  nops_sink = ends_in_two_nops() + nop_before_pool() + nop_in_between() + ends_in_wide_nop();
  test_result = nops_sink;
  return 0;
}
