/* Cortex-M start-up for the semihosting fixture on the C library's monitor layer. */
#include <stdint.h>

#include "semi_call.h"

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern int main(void);
extern void initialise_monitor_handles(void);

void Reset_Handler(void) __attribute__((noreturn));
static void Fault_Handler(void) {
  for (;;) {
  }
}

__attribute__((section(".isr_vector"), used)) const uintptr_t vector_table[16] = {
    (uintptr_t)_estack,        (uintptr_t)Reset_Handler, (uintptr_t)Fault_Handler,
    (uintptr_t)Fault_Handler,  (uintptr_t)Fault_Handler, (uintptr_t)Fault_Handler,
    (uintptr_t)Fault_Handler,
};

void Reset_Handler(void) {
  /* Full access to CP10/CP11: the library's formatting uses the FPU. */
  *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20;
  __asm volatile("dsb\n isb");
  for (uint32_t *s = _sidata, *d = _sdata; d < _edata;) *d++ = *s++;
  for (uint32_t* d = _sbss; d < _ebss;) *d++ = 0;
  main();
  semi_exit();
}

intptr_t semi_call(int op, uintptr_t arg) {
  register intptr_t r0 __asm("r0") = op;
  register uintptr_t r1 __asm("r1") = arg;
  __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

void semi_init(void) { initialise_monitor_handles(); }

void semi_exit(void) {
  /* 32-bit Arm passes the reason itself: application exit. */
  semi_call(SEMI_EXIT, 0x20026);
  for (;;) {
  }
}
