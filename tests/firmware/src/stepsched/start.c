/* Start-up of the scheduler program: its own vector table (the scheduler's SysTick and PendSV handlers),
 * the FPU without automatic state preservation (every exception frame is the basic one, which the context
 * switch restores) and the C++ constructors. */
#include <stdint.h>

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
extern int main(void);

void Reset_Handler(void) __attribute__((noreturn));
void Fault_Handler(void);
void SysTick_Handler(void);
void PendSV_Handler(void);

typedef void (*vector_t)(void);

__attribute__((section(".isr_vector"), used)) const vector_t vector_table[16] = {
    (vector_t)_estack, Reset_Handler, Fault_Handler, Fault_Handler, Fault_Handler, Fault_Handler,
    Fault_Handler,     0,             0,             0,             0,             Fault_Handler,
    Fault_Handler,     0,             PendSV_Handler, SysTick_Handler,
};

#define SCB_CPACR (*(volatile uint32_t *)0xE000ED88u)
#define FPU_FPCCR (*(volatile uint32_t *)0xE000EF34u)

void Reset_Handler(void)
{
    SCB_CPACR |= 0xFu << 20;
    FPU_FPCCR &= ~0xC0000000u;
    __asm volatile("dsb\n\tisb" ::: "memory");
    uint32_t *src = _sidata;
    for (uint32_t *dst = _sdata; dst < _edata; ++dst, ++src)
        *dst = *src;
    for (uint32_t *dst = _sbss; dst < _ebss; ++dst)
        *dst = 0;
    for (void (**fn)(void) = __init_array_start; fn < __init_array_end; ++fn)
        (*fn)();
    main();
    for (;;) {
    }
}

void Fault_Handler(void)
{
    for (;;) {
    }
}
