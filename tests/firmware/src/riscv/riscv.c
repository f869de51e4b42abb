/* RISC-V trap handlers, semihosting trap and end loop. */
#include <stdint.h>
#include "board.h"
#include "firmware.h"

#define MCAUSE_ECALL_M 11u

volatile uint32_t svc_calls;
volatile uint32_t systick_ticks;

void trap_exception(void) __attribute__((interrupt("machine")));
void trap_unexpected(void) __attribute__((interrupt("machine"), noreturn));

/* An environment call from machine mode is counted and stepped over; anything else is fatal. */
void trap_exception(void)
{
    uintptr_t cause;
    uintptr_t epc;
    __asm volatile("csrr %0, mcause" : "=r"(cause));
    __asm volatile("csrr %0, mepc" : "=r"(epc));
    if (cause == MCAUSE_ECALL_M) {
        ++svc_calls;
        __asm volatile("csrw mepc, %0" ::"r"(epc + 4));
        return;
    }
    end_loop();
}

void trap_unexpected(void)
{
    end_loop();
}

/* No trap is taken by default: the timer and ecall need a simulator that delivers them. */
void board_exercise(void)
{
}

/* The three-instruction sequence must stay uncompressed and inside one page, hence the alignment. */
__attribute__((noinline)) uintptr_t sh_call(uintptr_t op, uintptr_t arg)
{
    register uintptr_t a0 __asm("a0") = op;
    register uintptr_t a1 __asm("a1") = arg;
    __asm volatile(".balign 16\n\t"
                   ".option push\n\t"
                   ".option norvc\n\t"
                   "slli x0, x0, 0x1f\n\t"
                   "ebreak\n\t"
                   "srai x0, x0, 7\n\t"
                   ".option pop"
                   : "+r"(a0)
                   : "r"(a1)
                   : "memory");
    return a0;
}

void sh_exit(uint32_t reason)
{
#if __riscv_xlen == 64
    /* 64-bit semihosting passes the address of a {reason, exit code} block. */
    static uint64_t block[2];
    block[0] = reason;
    block[1] = 0;
    sh_call(SYS_EXIT, (uintptr_t)block);
#else
    sh_call(SYS_EXIT, reason);
#endif
}

__attribute__((naked, noreturn)) void end_loop(void)
{
    __asm volatile("1: j 1b");
}
