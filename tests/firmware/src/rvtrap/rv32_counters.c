/* RV32 counter and trap-return program: mcycle, minstret and their unprivileged shadows and high halves
 * around a known run of instructions, written values, the carry into the high half, writes to the
 * read-only shadows, and a block that ends in an illegal instruction right after a trap return. One
 * line per case through semihosting; everything printed is independent of where the program is linked
 * (QEMU runs it with -icount shift=0, where a cycle is an instruction). */
#include <stdint.h>
#include "firmware.h"

extern char site_illegal_a[], site_illegal_b[], site_illegal_c[], site_illegal_d[], site_cwrite[];

volatile uint32_t trap_count, trap_cause, trap_epc, trap_tval;

/* Called by trap_entry: records the trap and resumes after the trapping instruction. */
__attribute__((used)) uint32_t trap_record(uint32_t cause, uint32_t epc, uint32_t tval)
{
    ++trap_count;
    trap_cause = cause;
    trap_epc = epc;
    trap_tval = tval;
    const uint16_t low = *(const volatile uint16_t *)epc;
    return epc + ((low & 3u) == 3u ? 4u : 2u);
}

static void put(const char *s) { sh_write0(s); }

static void hex(uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    char text[9];
    for (int i = 0; i < 8; ++i)
        text[i] = digits[(v >> (28 - 4 * i)) & 0xFu];
    text[8] = '\0';
    sh_write0(text);
}

static void field(const char *name, uint32_t v)
{
    put(" ");
    put(name);
    put("=");
    hex(v);
}

static void trap_reset(void)
{
    trap_count = trap_cause = trap_epc = trap_tval = 0;
}

static void trap_fields(const char *site)
{
    field("traps", trap_count);
    field("mcause", trap_cause);
    field("epc", trap_epc - (uint32_t)(uintptr_t)site);
    field("tval", trap_tval);
}

#define ADDI64 ".rept 64\n\taddi t1, t1, 1\n\t.endr\n\t"

/* The difference of two reads of a counter around 64 ADDIs. */
#define AROUND(csr)                                                                        \
    ({                                                                                     \
        uint32_t a_, b_;                                                                   \
        __asm volatile("csrr %0, " #csr "\n\t" ADDI64 "csrr %1, " #csr                     \
                       : "=&r"(a_), "=&r"(b_)                                              \
                       :                                                                   \
                       : "t1");                                                            \
        b_ - a_;                                                                           \
    })

static void counter_cases(void)
{
    trap_reset();
    put("around 64 addi");
    field("minstret", AROUND(minstret));
    field("instret", AROUND(instret));
    field("mcycle", AROUND(mcycle));
    field("cycle", AROUND(cycle));
    put("\n");

    /* A written value is what the next instruction reads. */
    uint32_t a, b, c;
    __asm volatile("csrw minstret, %2\n\tcsrr %0, minstret\n\tcsrr %1, instret"
                   : "=&r"(a), "=&r"(b)
                   : "r"(1000u));
    __asm volatile("csrw mcycle, %1\n\tcsrr %0, mcycle" : "=&r"(c) : "r"(5000u));
    put("written");
    field("minstret", a);
    field("instret", b);
    field("mcycle", c);
    put("\n");

    /* The low half carries into the high half. */
    uint32_t lo, hi, hi2;
    __asm volatile("csrw minstreth, %3\n\t"
                   "csrw minstret, %4\n\t"
                   "csrr %0, minstret\n\t"
                   "csrr %1, minstreth\n\t"
                   "csrr %2, instreth"
                   : "=&r"(lo), "=&r"(hi), "=&r"(hi2)
                   : "r"(7u), "r"(0xFFFFFFFFu));
    put("carry");
    field("minstret", lo);
    field("minstreth", hi);
    field("instreth", hi2);
    put("\n");
    __asm volatile("csrw mcycleh, %3\n\t"
                   "csrw mcycle, %4\n\t"
                   "csrr %0, mcycle\n\t"
                   "csrr %1, mcycleh\n\t"
                   "csrr %2, cycleh"
                   : "=&r"(lo), "=&r"(hi), "=&r"(hi2)
                   : "r"(3u), "r"(0xFFFFFFFFu));
    put("carry");
    field("mcycle", lo);
    field("mcycleh", hi);
    field("cycleh", hi2);
    put("\n");

    /* The unprivileged shadows are read-only. */
    trap_reset();
    __asm volatile(".global site_cwrite\nsite_cwrite: csrw instret, %0" : : "r"(1u) : "memory");
    put("write instret");
    trap_fields(site_cwrite);
    put("\n");
}

/* A block ending in an illegal instruction, entered by the return from a trap: only that instruction
 * traps. A CSR write to a read-only counter is refused when it runs, an opcode of the custom-0 space when
 * it is translated. */
#define AFTER_TRAP(trap, insn, site)                                                    \
    __asm volatile(".option push\n\t.option rvc\n\t" trap "\n\t"                     \
                   "addi %0, %0, 1\n\t"                                                 \
                   "addi %0, %0, 2\n\t"                                                 \
                   ".global " #site "\n" #site ": .word " insn "\n\t"                   \
                   "addi %0, %0, 4\n\t"                                                 \
                   ".option pop"                                                        \
                   : "+r"(v)                                                            \
                   :                                                                    \
                   : "memory")

static void return_report(const char *name, uint32_t v, const char *site)
{
    put(name);
    field("value", v);
    trap_fields(site);
    put("\n");
}

static void return_cases(void)
{
    uint32_t v = 0;
    trap_reset();
    AFTER_TRAP("ecall", "0xc0001073", site_illegal_a);
    return_report("ecall then csr write", v, site_illegal_a);
    v = 0;
    trap_reset();
    AFTER_TRAP("c.ebreak", "0xc0001073", site_illegal_b);
    return_report("c.ebreak then csr write", v, site_illegal_b);
    v = 0;
    trap_reset();
    AFTER_TRAP("ecall", "0x0000000b", site_illegal_c);
    return_report("ecall then custom-0", v, site_illegal_c);
    v = 0;
    trap_reset();
    AFTER_TRAP("c.ebreak", "0x0000000b", site_illegal_d);
    return_report("c.ebreak then custom-0", v, site_illegal_d);
}

int main(void)
{
    put("counters\n");
    counter_cases();
    return_cases();
    put("done\n");
    sh_exit(ADP_Stopped_ApplicationExit);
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
    sh_call(SYS_EXIT, reason);
}

__attribute__((naked, noreturn)) void end_loop(void)
{
    __asm volatile("1: j 1b");
}
