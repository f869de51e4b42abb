/* A store that faults after an earlier store of the same block through the same base register, reloaded
 * in between: the fault is taken once, at the second store. HardFault_Handler records the fault and
 * resumes after the faulting store; the program prints one line through semihosting (SYS_WRITE0): the
 * faults taken, the stacked PC as an offset from `site_bad` and, on ARMv7-M and later, CFSR, HFSR and BFAR.
 * Thumb instructions of ARMv6-M only: one file for the M0+, M4 and M33, and for QEMU's microbit (Cortex-M0)
 * and mps2-an386 (Cortex-M4) boards, whose memory maps both hold flash at 0 and RAM at 0x20000000. */
#include <stdint.h>

#define REG(a) (*(volatile uint32_t *)(a))
#define BAD_ADDRESS 0x90000000u  /* unmapped on every board here */

extern char site_bad[];
void Reset_Handler(void);
void HardFault_Handler(void);
static void hang(void) { for (;;) {} }

__attribute__((section(".vectors"), used)) static void (*const vectors[4])(void) = {
    (void (*)(void))0x20002000u, Reset_Handler, hang, HardFault_Handler};

static volatile uint32_t faults, stacked_pc, cfsr, hfsr, bfar, scratch;

static uintptr_t sh_call(uintptr_t op, uintptr_t arg)
{
    register uintptr_t r0 __asm("r0") = op;
    register uintptr_t r1 __asm("r1") = arg;
    __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

static void hex(uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    char text[9];
    for (int i = 0; i < 8; ++i)
        text[i] = digits[(v >> (28 - 4 * i)) & 0xFu];
    text[8] = '\0';
    sh_call(4, (uintptr_t)text);
}

__attribute__((used)) void fault_record(uint32_t *frame)
{
    ++faults;
    stacked_pc = frame[6];
    frame[6] += 2; /* past the 16-bit store */
    if (((REG(0xE000ED00u) >> 16) & 0xFu) != 0xCu) { /* not ARMv6-M: the fault status registers */
        cfsr = REG(0xE000ED28u);
        hfsr = REG(0xE000ED2Cu);
        bfar = REG(0xE000ED38u);
        REG(0xE000ED28u) = cfsr;
        REG(0xE000ED2Cu) = hfsr;
    }
}

__attribute__((naked)) void HardFault_Handler(void)
{
    __asm volatile("mrs r0, msp\n\t"
                   "push {r4, lr}\n\t"
                   "bl fault_record\n\t"
                   "pop {r4, pc}");
}

void Reset_Handler(void)
{
    volatile uint32_t *base = &scratch;
    __asm volatile("str %1, [%0]\n\t"
                   "ldr %0, =%c2\n\t"
                   ".global site_bad\n"
                   "site_bad:\n\t"
                   "str %1, [%0]\n\t"
                   "b 1f\n\t"
                   ".ltorg\n"
                   "1:"
                   : "+l"(base)
                   : "l"(0x55u), "i"(BAD_ADDRESS)
                   : "memory");
    sh_call(4, (uintptr_t) "faults=");
    hex(faults);
    sh_call(4, (uintptr_t) " pc=");
    hex(stacked_pc - (uint32_t)(uintptr_t)site_bad);
    sh_call(4, (uintptr_t) " cfsr=");
    hex(cfsr);
    sh_call(4, (uintptr_t) " hfsr=");
    hex(hfsr);
    sh_call(4, (uintptr_t) " bfar=");
    hex(bfar);
    sh_call(4, (uintptr_t) " scratch=");
    hex(scratch);
    sh_call(4, (uintptr_t) "\n");
    sh_call(0x18, 0x20026u);
    hang();
}
