/* Cortex-M4 part of the call-depth program: vector table, reset, the semihosting trap and the handlers.
 * SysTick (lowest priority but PendSV) interrupts every few thousand instructions; every third tick it pends
 * IRQ 20, which preempts it and pends IRQ 21 on odd ticks, which preempts that in turn: three handlers
 * deep, the innermost making semihosting calls. PendSV, pended now and then, runs when they are done.
 * Handlers ending in a call leave through a tail branch into it. Runs unchanged on QEMU mps2-an386. */
#include "callstress.h"

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern int main(void);

#define SCB_CPACR (*(volatile uint32_t *)0xE000ED88u)
#define SCB_ICSR (*(volatile uint32_t *)0xE000ED04u)
#define SCB_SHPR2 (*(volatile uint32_t *)0xE000ED1Cu)
#define SCB_SHPR3 (*(volatile uint32_t *)0xE000ED20u)
#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
#define NVIC_ISER0 (*(volatile uint32_t *)0xE000E100u)
#define NVIC_ISPR0 (*(volatile uint32_t *)0xE000E200u)
#define NVIC_IPR ((volatile uint8_t *)0xE000E400u)
#define ICSR_PENDSVSET (1u << 28)
#define IRQ_MIDDLE 20u
#define IRQ_INNER 21u
/* 127 ticks of QEMU's 25 MHz SysTick clock: about 5,000 instructions at one instruction per nanosecond. */
#define SYSTICK_RELOAD 126u

void Reset_Handler(void) __attribute__((noreturn));
void Spin_Handler(void);
void SVC_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);
void Middle_IRQHandler(void);
void Inner_IRQHandler(void);

typedef void (*vector_t)(void);

__attribute__((section(".isr_vector"), used)) const vector_t cs_vector_table[16 + 32] = {
    (vector_t)_estack, Reset_Handler, Spin_Handler, Spin_Handler, Spin_Handler, Spin_Handler, Spin_Handler, 0,
    0, 0, 0, SVC_Handler, Spin_Handler, 0, PendSV_Handler, SysTick_Handler,
    [16 + IRQ_MIDDLE] = Middle_IRQHandler, [16 + IRQ_INNER] = Inner_IRQHandler,
};

void Reset_Handler(void)
{
    SCB_CPACR |= 0xFu << 20;
    __asm volatile("dsb\n\tisb" ::: "memory");
    uint32_t *src = _sidata;
    for (uint32_t *dst = _sdata; dst < _edata; ++dst, ++src)
        *dst = *src;
    for (uint32_t *dst = _sbss; dst < _ebss; ++dst)
        *dst = 0;
    main();
    for (;;) {
    }
}

void Spin_Handler(void)
{
    for (;;) {
    }
}

void cs_board_start(void)
{
    SCB_SHPR2 = 0x60u << 24;                  /* SVC */
    SCB_SHPR3 = (0xC0u << 24) | (0xE0u << 16); /* SysTick, PendSV */
    NVIC_IPR[IRQ_MIDDLE] = 0x80u;
    NVIC_IPR[IRQ_INNER] = 0x40u;
    NVIC_ISER0 = (1u << IRQ_MIDDLE) | (1u << IRQ_INNER);
    SYST_RVR = SYSTICK_RELOAD;
    SYST_CVR = 0;
    SYST_CSR = 7u; /* enable, interrupt, processor clock */
}

void cs_trap(void)
{
    __asm volatile("svc #1" ::: "memory");
}

uintptr_t sh_call(uintptr_t op, uintptr_t arg)
{
    register uintptr_t r0 __asm("r0") = op;
    register uintptr_t r1 __asm("r1") = arg;
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void SysTick_Handler(void)
{
    const uint32_t t = ++cs_ticks;
    if (t % 3u == 0)
        NVIC_ISPR0 = 1u << IRQ_MIDDLE;
    if (t % 7u == 0)
        SCB_ICSR = ICSR_PENDSVSET;
    cs_handler_work(1u, t);
}

void Middle_IRQHandler(void)
{
    const uint32_t t = cs_ticks;
    cs_sink += cs_handler_work(2u, t * 5u);
    if (t & 1u)
        NVIC_ISPR0 = 1u << IRQ_INNER;
    cs_sink += t;
}

void Inner_IRQHandler(void)
{
    cs_sink += cs_handler_work(3u, cs_ticks * 7u);
}

void PendSV_Handler(void)
{
    cs_handler_work(1u, cs_ticks + 11u);
}

void SVC_Handler(void)
{
    cs_sink += cs_handler_work(2u, cs_ticks + 3u);
}
