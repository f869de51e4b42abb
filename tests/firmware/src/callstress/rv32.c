/* RV32 part of the call-depth program in C: the handlers behind the trap entries of rv32.S and the
 * semihosting trap. The machine timer interrupts every few thousand instructions; every third tick its
 * handler pends the software interrupt and opens interrupts, so that it nests at once; on odd ticks that
 * handler takes an ECALL, whose handler makes semihosting calls: three handlers deep. Runs on QEMU virt. */
#include "callstress.h"

#define CLINT_MSIP (*(volatile uint32_t *)0x02000000u)
#define CLINT_MTIMECMP_LO (*(volatile uint32_t *)0x02004000u)
#define CLINT_MTIMECMP_HI (*(volatile uint32_t *)0x02004004u)
#define CLINT_MTIME_LO (*(volatile uint32_t *)0x0200BFF8u)
#define MCAUSE_ECALL_M 11u
#define MIE_MSIE (1u << 3)
#define MIE_MTIE (1u << 7)
#define MSTATUS_MIE 8u
/* 51 ticks of the 10 MHz timer: about 5,000 instructions at one instruction per nanosecond. */
#define TIMER_PERIOD 51u

static void timer_next(void)
{
    CLINT_MTIMECMP_HI = 0xFFFFFFFFu;
    CLINT_MTIMECMP_LO = CLINT_MTIME_LO + TIMER_PERIOD;
    CLINT_MTIMECMP_HI = 0;
}

void cs_board_start(void)
{
    timer_next();
    __asm volatile("csrs mie, %0" ::"r"(MIE_MSIE | MIE_MTIE));
    __asm volatile("csrsi mstatus, 8" ::: "memory");
}

void cs_trap(void)
{
    __asm volatile("ecall" ::: "memory");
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

void cs_exception(uint32_t cause, uint32_t *frame)
{
    if (cause != MCAUSE_ECALL_M)
        for (;;) {
        }
    frame[16] += 4u; /* past the ecall */
    cs_sink += cs_handler_work(3u, cs_ticks * 7u);
}

void cs_soft_isr(uint32_t cause, uint32_t *frame)
{
    (void)cause;
    (void)frame;
    CLINT_MSIP = 0;
    const uint32_t t = cs_ticks;
    cs_sink += cs_handler_work(2u, t * 5u);
    if (t & 1u)
        cs_trap();
    cs_sink += t;
}

void cs_timer_isr(uint32_t cause, uint32_t *frame)
{
    (void)cause;
    (void)frame;
    timer_next();
    const uint32_t t = ++cs_ticks;
    if (t % 3u == 0) {
        CLINT_MSIP = 1u;
        __asm volatile("csrsi mstatus, 8" ::: "memory");
        __asm volatile("csrci mstatus, 8" ::: "memory");
    }
    cs_handler_work(1u, t);
}
