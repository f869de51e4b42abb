/* The process-stack program: the thread runs on its own stack (PSP) through a short call chain, then
 * pends PendSV, whose handler and its callee run on the main stack. A backtrace from the handler's callee
 * crosses the exception frame, where the stack in use changes. */
#include <stdint.h>
#include "firmware.h"

#define SCB_ICSR (*(volatile uint32_t *)0xE000ED04u)
#define ICSR_PENDSVSET (1u << 28)
#define THREAD_STACK_WORDS 256u

volatile uint32_t psp_sink;
/* The process stack pointer as the exception left it: where the exception frame lies. A debugger whose
 * connection cannot read PSP finds the interrupted thread through it. */
volatile uint32_t psp_at_exception;

/* 8-byte aligned, as the procedure call standard wants a stack. */
static uint32_t thread_stack[THREAD_STACK_WORDS] __attribute__((aligned(8)));

/* Switches to the process stack at top and calls entry there; never returns (psp_start.S). */
void psp_start(uint32_t *top, void (*entry)(void)) __attribute__((noreturn));

/* Runs on the main stack inside the exception. */
uint32_t psp_handler_work(uint32_t x)
{
    volatile uint32_t scratch[4];
    for (uint32_t i = 0; i < 4u; ++i)
        scratch[i] = x + i;
    psp_sink = psp_sink + scratch[1] + scratch[3];
    return psp_sink;
}

void PendSV_Handler(void)
{
    uint32_t psp;
    __asm volatile("mrs %0, psp" : "=r"(psp));
    psp_at_exception = psp;
    psp_sink = psp_handler_work(psp_sink) + 1u;
}

void psp_inner(uint32_t x)
{
    volatile uint32_t local[6];
    for (uint32_t i = 0; i < 6u; ++i)
        local[i] = x * i;
    SCB_ICSR = ICSR_PENDSVSET;
    __asm volatile("dsb\n\tisb" ::: "memory");
    psp_sink = psp_sink + local[5];
}

void psp_outer(uint32_t x)
{
    volatile uint32_t local[2] = {x, x + 1u};
    psp_inner(local[0] + local[1]);
    psp_sink = psp_sink + local[1];
}

void psp_thread(void)
{
    psp_outer(3u);
    fw_finish(psp_sink);
}

int main(void)
{
    psp_start(&thread_stack[THREAD_STACK_WORDS], psp_thread);
}
