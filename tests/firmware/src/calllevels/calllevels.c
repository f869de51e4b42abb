/* Call levels over time: two functions that call each other, a SysTick interrupt that arrives while
   they run (every few hundred cycles), a PendSV handler that calls a function of its own, and a
   function that ends in a tail call. Built with sibling-call
   optimisation, so tail_step ends in a plain branch to leaf_step; every other call keeps its frame. */
#include <stdint.h>

#include "firmware.h"

#define NOINLINE __attribute__((noinline))

#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
#define SCB_ICSR (*(volatile uint32_t *)0xE000ED04u)
#define ICSR_PENDSVSET (1u << 28)

volatile uint32_t cl_sink;

NOINLINE uint32_t leaf_step(uint32_t x) {
  cl_sink += x;
  return x + 7u;
}

/* Ends in a branch to leaf_step: leaf_step returns straight to tail_step's caller. */
NOINLINE uint32_t tail_step(uint32_t x) {
  cl_sink ^= x;
  return leaf_step(x + 1u);
}

NOINLINE uint32_t pend_work(uint32_t x) { return x * 5u + 1u; }

void PendSV_Handler(void) { cl_sink += pend_work(cl_sink); }

NOINLINE static void busy(uint32_t n) {
  for (volatile uint32_t i = 0; i < n; ++i) {
  }
}

NOINLINE uint32_t ping_g(uint32_t n);

NOINLINE uint32_t ping_f(uint32_t n) {
  busy(8);
  if (n == 2) SCB_ICSR = ICSR_PENDSVSET;
  if (n == 0) return tail_step(n) + 1u;
  return ping_g(n - 1u) + 3u;
}

NOINLINE uint32_t ping_g(uint32_t n) {
  busy(5);
  return ping_f(n) * 2u;
}

int main(void) {
  SYST_RVR = 299u;
  SYST_CVR = 0;
  SYST_CSR = 0x7u; /* enable, interrupt, processor clock */
  uint32_t sum = 0;
  for (uint32_t k = 0; k < 3u; ++k) sum += ping_f(4u + k);
  SYST_CSR = 0;
  sum += tail_step(sum);
  /* No semihosting exit: its trap instruction never appears in the trace. The test stops at end_loop. */
  test_result = sum;
  test_done = 1;
  end_loop();
}
