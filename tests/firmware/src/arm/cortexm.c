/* Cortex-M start-up: vector table, reset handler, exception handlers and the semihosting trap. */
#include <stdint.h>
#include "board.h"
#include "firmware.h"

/* Takes a Cortex-M core from reset to main and provides the exceptions and debugger calls the
   firmware relies on. The core reads its stack pointer and reset address from the vector table;
   the reset handler then prepares RAM, runs the constructor tables and calls main. The SVC and
   SysTick handlers only count, and board_exercise provokes both. Semihosting requests share one
   breakpoint trap, and end_loop parks the core if main returns. */
extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern void (*__preinit_array_start[])(void);
extern void (*__preinit_array_end[])(void);
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
extern int main(void);

#define SCB_CPACR (*(volatile uint32_t *)0xE000ED88u)
#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
#define SYST_CSR_ENABLE 0x1u
#define SYST_CSR_TICKINT 0x2u
#define SYST_CSR_CLKSOURCE 0x4u
/* The counter runs from 999 down to 0, so a tick comes every 1000 clocks. */
#define SYSTICK_RELOAD 999u
#define SYSTICK_WANTED 3u
#define SYSTICK_SPIN_LIMIT 20000u

volatile uint32_t svc_calls;
volatile uint32_t systick_ticks;

void Reset_Handler(void) __attribute__((noreturn));
void Default_Handler(void);
/* Being weak, each alias gives way to a strong definition elsewhere without a change to the table. */
void NMI_Handler(void) __attribute__((weak, alias("Default_Handler")));
void HardFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void MemManage_Handler(void) __attribute__((weak, alias("Default_Handler")));
void BusFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void UsageFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void DebugMon_Handler(void) __attribute__((weak, alias("Default_Handler")));
void PendSV_Handler(void) __attribute__((weak, alias("Default_Handler")));
void SVC_Handler(void);
void SysTick_Handler(void);

typedef void (*vector_t)(void);

/* Entry 0 is the initial stack pointer; the rest are handler addresses (Thumb bit set by the linker). */
__attribute__((section(".isr_vector"), used)) const vector_t vector_table[16 + 8] = {
    (vector_t)_estack,
    Reset_Handler,
    NMI_Handler,
    HardFault_Handler,
#if __ARM_ARCH_7EM__ || __ARM_ARCH_7M__
    MemManage_Handler,
    BusFault_Handler,
    UsageFault_Handler,
#else
    0,
    0,
    0,
#endif
    0,
    0,
    0,
    0,
    SVC_Handler,
    DebugMon_Handler,
    0,
    PendSV_Handler,
    SysTick_Handler,
    /* External interrupts 0..7. */
    Default_Handler,
    Default_Handler,
    Default_Handler,
    Default_Handler,
    Default_Handler,
    Default_Handler,
    Default_Handler,
    Default_Handler,
};

void Reset_Handler(void)
{
#if defined(__ARM_FP)
    /* Full access to CP10/CP11 before any floating-point instruction runs. */
    SCB_CPACR |= 0xFu << 20;
    /* Without the barriers, a following floating-point instruction could still execute under the
       old access rights and fault. */
    __asm volatile("dsb\n\tisb" ::: "memory");
#endif
    /* Copies whole words, so the section bounds must be word-aligned; equal bounds copy nothing. */
    uint32_t *src = _sidata;
    for (uint32_t *dst = _sdata; dst < _edata; ++dst, ++src)
        *dst = *src;
    for (uint32_t *dst = _sbss; dst < _ebss; ++dst)
        *dst = 0;
    /* Constructors may use globals, so they run only after .data and .bss are ready. */
    for (void (**fn)(void) = __preinit_array_start; fn < __preinit_array_end; ++fn)
        (*fn)();
    for (void (**fn)(void) = __init_array_start; fn < __init_array_end; ++fn)
        (*fn)();
    main();
    end_loop();
}

void Default_Handler(void)
{
    for (;;) {
    }
}

void SVC_Handler(void)
{
    ++svc_calls;
}

void SysTick_Handler(void)
{
    ++systick_ticks;
}

void board_exercise(void)
{
    __asm volatile("svc #0" ::: "memory");
    SYST_RVR = SYSTICK_RELOAD;
    /* Any write clears the current value, so the first period starts from the reload value. */
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
    /* Bounded: a simulator without a timer must not hang here. */
    for (uint32_t spin = 0; spin < SYSTICK_SPIN_LIMIT && systick_ticks < SYSTICK_WANTED; ++spin)
        __asm volatile("nop");
    SYST_CSR = 0;
}

uintptr_t sh_call(uintptr_t op, uintptr_t arg)
{
    register uintptr_t r0 __asm("r0") = op;
    register uintptr_t r1 __asm("r1") = arg;
    /* r0 carries the operation in and the result out; the memory clobber matters because the
       debugger may access a block that r1 points to. */
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void sh_exit(uint32_t reason)
{
    /* On 32-bit cores the reason is passed directly in r1. */
    sh_call(SYS_EXIT, reason);
}

__attribute__((naked, noreturn)) void end_loop(void)
{
    /* A naked function has no prologue, so this branch to itself needs no working stack. */
    __asm volatile("1: b 1b");
}
