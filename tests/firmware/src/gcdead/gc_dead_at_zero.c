/* Start-up and main of a firmware linked the usual way (-ffunction-sections -fdata-sections
   -Wl,--gc-sections, flash at 0): the vector table holds only the stack and reset entries, so
   Reset_Handler starts at 0x8, inside the addresses the discarded functions of gc_dead_other.c keep in
   their debugging information (the linker gives their code address 0). */
#include <stdint.h>

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
uint32_t gc_live_sum(const uint32_t *values, uint32_t count);
int main(void);
void Reset_Handler(void) __attribute__((noreturn));

__attribute__((section(".isr_vector"), used)) const void *const gc_vectors[2] = {_estack, Reset_Handler};

volatile uint32_t gc_result;

static void gc_exit(void)
{
    /* Semihosting SYS_EXIT, ADP_Stopped_ApplicationExit. */
    register uint32_t op __asm__("r0") = 0x18;
    register uint32_t arg __asm__("r1") = 0x20026;
    __asm__ volatile("bkpt 0xab" : : "r"(op), "r"(arg) : "memory");
}

void Reset_Handler(void)
{
    uint32_t *src = _sidata;
    for (uint32_t *dst = _sdata; dst < _edata; ++dst)
        *dst = *src++;
    for (uint32_t *dst = _sbss; dst < _ebss; ++dst)
        *dst = 0;
    main();
    gc_exit();
    for (;;) {
    }
}

static const uint32_t gc_samples[5] = {3, 1, 4, 1, 5};

int main(void)
{
    gc_result = gc_live_sum(gc_samples, 5);
    return 0;
}
