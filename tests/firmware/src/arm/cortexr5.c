/* Cortex-R5 exception handlers, semihosting trap and end loop. */
#include <stdint.h>
#include "board.h"
#include "firmware.h"

volatile uint32_t svc_calls;
volatile uint32_t systick_ticks;

/* The compiler cannot prove these leave the VFP registers alone; they do, being integer-only. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
void SVC_Handler(void) __attribute__((interrupt("SWI")));
void IRQ_Handler(void) __attribute__((interrupt("IRQ")));
void FIQ_Handler(void) __attribute__((interrupt("FIQ")));
void Undef_Handler(void) __attribute__((interrupt("UNDEF"), noreturn));
void PrefetchAbort_Handler(void) __attribute__((interrupt("ABORT"), noreturn));
void DataAbort_Handler(void) __attribute__((interrupt("ABORT"), noreturn));
#pragma GCC diagnostic pop

void SVC_Handler(void)
{
    ++svc_calls;
}

void IRQ_Handler(void)
{
}

void FIQ_Handler(void)
{
}

void Undef_Handler(void)
{
    end_loop();
}

void PrefetchAbort_Handler(void)
{
    end_loop();
}

void DataAbort_Handler(void)
{
    end_loop();
}

/* No trap is taken by default: the program stays runnable on a simulator without exception vectors. */
void board_exercise(void)
{
}

/* BKPT 0xAB is the trap on every Arm program here, so one debugger hook serves them all. */
uintptr_t sh_call(uintptr_t op, uintptr_t arg)
{
    register uintptr_t r0 __asm("r0") = op;
    register uintptr_t r1 __asm("r1") = arg;
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void sh_exit(uint32_t reason)
{
    sh_call(SYS_EXIT, reason);
}

__attribute__((naked, noreturn)) void end_loop(void)
{
    __asm volatile("1: b 1b");
}
