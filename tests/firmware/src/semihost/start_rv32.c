/* RV32 semihosting trap for the fixture; the C library's own start-up runs main. */
#include <stdint.h>

#include "semi_call.h"

/* The trap is recognised by the uncompressed slli/ebreak/srai sequence, which must not straddle a page. */
__attribute__((noinline, aligned(16))) intptr_t semi_call(int op, uintptr_t arg) {
  register intptr_t a0 __asm("a0") = op;
  register uintptr_t a1 __asm("a1") = arg;
  __asm volatile(
      ".option push\n .option norvc\n"
      "slli x0, x0, 0x1f\n ebreak\n srai x0, x0, 7\n"
      ".option pop"
      : "+r"(a0)
      : "r"(a1)
      : "memory");
  return a0;
}

void semi_init(void) {}

void semi_exit(void) {
  semi_call(SEMI_EXIT, 0x20026);
  for (;;) {
  }
}
