/* Illegal instructions right after a store on RV32: a valid SW followed by C.UNIMP, and by the 32-bit
 * UNIMP; and blocks entered by the return from an ECALL that end in an opcode of the custom-0 space, which
 * the emulator refuses to translate, after 16-bit and after 32-bit instructions. The trap handler (trap_entry in tests/firmware/src/rvtrap/start.S) records each trap and resumes
 * after the trapping instruction; one line per case through semihosting, independent of the link
 * addresses, so the QEMU virt link (rv32_unimp_virt.elf) prints the same lines. */
#include <stdint.h>
#include "firmware.h"

extern char site_cunimp[], site_unimp[], site_custom16[], site_custom32[];

volatile uint32_t trap_count, trap_cause, trap_epc, trap_tval;
static volatile uint32_t stored;

__attribute__((used)) uint32_t trap_record(uint32_t cause, uint32_t epc, uint32_t tval)
{
    ++trap_count;
    trap_cause = cause;
    trap_epc = epc;
    trap_tval = tval;
    const uint16_t low = *(const volatile uint16_t *)epc;
    return epc + ((low & 3u) == 3u ? 4u : 2u);
}

static void hex(uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    char text[9];
    for (int i = 0; i < 8; ++i)
        text[i] = digits[(v >> (28 - 4 * i)) & 0xFu];
    text[8] = '\0';
    sh_write0(text);
}

static void report(const char *name, const char *site)
{
    sh_write0(name);
    sh_write0(" traps=");
    hex(trap_count);
    sh_write0(" mcause=");
    hex(trap_cause);
    sh_write0(" epc=");
    hex(trap_epc - (uint32_t)(uintptr_t)site);
    sh_write0(" tval=");
    hex(trap_tval);
    sh_write0(" stored=");
    hex(stored);
    sh_write0("\n");
    trap_count = trap_cause = trap_epc = trap_tval = 0;
}

int main(void)
{
    __asm volatile(".option push\n\t.option norvc\n\t"
                   "sw %0, 0(%1)\n\t"
                   ".global site_cunimp\nsite_cunimp:\n\t"
                   ".2byte 0x0000\n\t"
                   ".option pop"
                   :
                   : "r"(0x11u), "r"(&stored)
                   : "memory");
    report("sw c.unimp", site_cunimp);
    __asm volatile(".option push\n\t.option norvc\n\t"
                   "sw %0, 0(%1)\n\t"
                   ".global site_unimp\nsite_unimp:\n\t"
                   ".word 0xc0001073\n\t"
                   ".option pop"
                   :
                   : "r"(0x22u), "r"(&stored)
                   : "memory");
    report("sw unimp", site_unimp);
    uint32_t v = 0;
    __asm volatile(".option push\n\t.option rvc\n\t"
                   "ecall\n\t"
                   "addi %0, %0, 1\n\t"
                   "addi %0, %0, 2\n\t"
                   ".global site_custom16\nsite_custom16:\n\t"
                   ".word 0x0000000b\n\t"
                   "addi %0, %0, 4\n\t"
                   ".option pop"
                   : "+r"(v)
                   :
                   : "memory");
    stored = v;
    report("ecall c.addi custom-0", site_custom16);
    v = 0;
    __asm volatile(".option push\n\t.option norvc\n\t"
                   "ecall\n\t"
                   "addi %0, %0, 1\n\t"
                   "addi %0, %0, 2\n\t"
                   "addi %0, %0, 8\n\t"
                   ".global site_custom32\nsite_custom32:\n\t"
                   ".word 0x0000000b\n\t"
                   "addi %0, %0, 4\n\t"
                   ".option pop"
                   : "+r"(v)
                   :
                   : "memory");
    stored = v;
    report("ecall addi custom-0", site_custom32);
    sh_exit(0x20026u);
    end_loop();
}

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
    sh_call(0x18, reason);
}

__attribute__((naked, noreturn)) void end_loop(void)
{
    __asm volatile("1: j 1b");
}
