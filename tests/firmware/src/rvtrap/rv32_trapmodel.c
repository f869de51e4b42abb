/* RV32 trap-model program: misa, MSIP and MTIP in mip, MPP hard-wired to machine mode across MRET,
 * mcause, mepc and mtval of misaligned atomics and loads, access faults, ECALL, illegal instructions
 * and EBREAK taken as a trap. One line per case through semihosting; everything printed is
 * independent of where the program is linked. */
#include <stdint.h>
#include "firmware.h"

/* The 64-bit compare register is reached as two 32-bit halves, so each update takes two stores and
   passes through a mixed value. */
#define CLINT_MSIP (*(volatile uint32_t *)0x02000000u)
#define CLINT_MTIMECMP_LO (*(volatile uint32_t *)0x02004000u)
#define CLINT_MTIMECMP_HI (*(volatile uint32_t *)0x02004004u)
/* Doubles as the base passed to report(), so a fault at 0xF0000004 prints tval=00000004. */
#define UNMAPPED 0xF0000000u

#define CSR_READ(name)                                  \
    ({                                                  \
        uint32_t v_;                                    \
        __asm volatile("csrr %0, " #name : "=r"(v_)); \
        v_;                                             \
    })
#define CSR_WRITE(name, v) __asm volatile("csrw " #name ", %0" : : "r"(v))

/* Labels defined inside the asm statements below. Each of those statements must be emitted exactly
   once, or its global symbol would be defined twice. */
extern char site_amo[], site_lr[], site_lw[], site_lwfault[], site_swfault[], site_ecall[],
    site_illegal[], site_ebreak[], site_cebreak[], site_user[];

/* Volatile because trap_record() changes them during a trap, which the compiler cannot see in the
   interrupted code. */
volatile uint32_t trap_count, trap_cause, trap_epc, trap_tval;

/* Called by trap_entry: records the trap and resumes after the trapping instruction. */
__attribute__((used)) uint32_t trap_record(uint32_t cause, uint32_t epc, uint32_t tval)
{
    ++trap_count;
    trap_cause = cause;
    trap_epc = epc;
    trap_tval = tval;
    /* Read as a halfword because a compressed instruction may leave epc aligned to two bytes. */
    const uint16_t low = *(const volatile uint16_t *)epc;
    /* Low bits 11 mark a four-byte instruction: ecall (0x00000073) resumes at epc + 4, c.ebreak
       (0x9002) at epc + 2. */
    return epc + ((low & 3u) == 3u ? 4u : 2u);
}

static void put(const char *s) { sh_write0(s); }

static void hex(uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    char text[9];
    /* The shift runs from 28 down to 0, so the top nibble comes first and leading zeros stay:
       0x1800 prints as 00001800. */
    for (int i = 0; i < 8; ++i)
        text[i] = digits[(v >> (28 - 4 * i)) & 0xFu];
    text[8] = '\0';
    sh_write0(text);
}

static void trap_reset(void)
{
    trap_count = trap_cause = trap_epc = trap_tval = 0;
}

/* "<name> value=<v>" when nothing trapped since trap_reset(), else
 * "<name> traps=<n> mcause=<c> epc=<mepc - site> tval=<mtval - base>" */
static void report(const char *name, uint32_t value, const char *site, uint32_t base)
{
    put(name);
    /* The count covers everything since the last trap_reset(), so a case that skips the reset
       would also show earlier traps. Once something has trapped, value is ignored. */
    if (!trap_count) {
        put(" value=");
        hex(value);
    } else {
        put(" traps=");
        hex(trap_count);
        put(" mcause=");
        hex(trap_cause);
        put(" epc=");
        /* Zero means the last trap hit the labelled instruction itself, wherever it was linked. */
        hex(trap_epc - (uint32_t)(uintptr_t)site);
        put(" tval=");
        hex(trap_tval - base);
    }
    put("\n");
}

/* The alignment makes w + 1 and w + 2 misaligned and w + 4 aligned. Bytes count up from 0x10 in
   memory, so a load at +1 that succeeds gives 0x14131211. */
static volatile uint32_t words[4] __attribute__((aligned(16))) = {0x13121110u, 0x17161514u, 0x1B1A1918u,
                                                                  0x1F1E1D1Cu};

static void csr_cases(void)
{
    trap_reset();
    report("misa", CSR_READ(misa), 0, 0);
    /* mtimecmp has no defined reset value: start from "never". */
    CLINT_MTIMECMP_LO = 0xFFFFFFFFu;
    CLINT_MTIMECMP_HI = 0xFFFFFFFFu;
    /* The mask keeps bits 3, 7 and 11 (MSIP, MTIP, MEIP): a pending software interrupt reads
       00000008, a pending timer 00000080. */
    report("mip idle", CSR_READ(mip) & 0x888u, 0, 0);
    CLINT_MSIP = 1;
    report("mip msip=1", CSR_READ(mip) & 0x888u, 0, 0);
    CLINT_MSIP = 0;
    report("mip msip=0", CSR_READ(mip) & 0x888u, 0, 0);
    /* The timer interrupt is pending while mtime >= mtimecmp, so a compare value of zero holds it
       pending at any time. */
    CLINT_MTIMECMP_LO = 0;
    CLINT_MTIMECMP_HI = 0;
    report("mip mtimecmp=0", CSR_READ(mip) & 0x888u, 0, 0);
    CLINT_MTIMECMP_LO = 0xFFFFFFFFu;
    CLINT_MTIMECMP_HI = 0xFFFFFFFFu;
    report("mip mtimecmp=max", CSR_READ(mip) & 0x888u, 0, 0);
}

static void mpp_cases(void)
{
    trap_reset();
    /* 0x1800 covers the two MPP bits, 12 and 11. Where the field is fixed to machine mode, the
       clear has no effect and 00001800 is read back. */
    __asm volatile("csrc mstatus, %0" : : "r"(0x1800u));
    report("mstatus.mpp after clear", CSR_READ(mstatus) & 0x1800u, 0, 0);
    /* MRET with MPP written as user mode: the core stays in machine mode, where mscratch works. */
    uint32_t seen;
    /* MRET jumps to mepc, so mepc must hold the address of label 1 beforehand. In user mode the
       mscratch write at site_user would trap, and report() would print the trap instead of
       5a5a1234. */
    __asm volatile("csrc mstatus, %1\n\t"
                   "la t0, 1f\n\t"
                   "csrw mepc, t0\n\t"
                   "mret\n"
                   "1:\n\t"
                   ".global site_user\n"
                   "site_user:\n\t"
                   "csrw mscratch, %2\n\t"
                   "csrr %0, mscratch"
                   : "=r"(seen)
                   : "r"(0x1800u), "r"(0x5A5A1234u)
                   : "t0", "memory");
    report("mscratch after mret", seen, site_user, 0);
    trap_reset();
    report("mstatus.mpp after mret", CSR_READ(mstatus) & 0x1800u, 0, 0);
}

static void access_cases(void)
{
    const uintptr_t w = (uintptr_t)words;
    uint32_t v;

    trap_reset();
    /* The asm takes v as "+r" because a trapped instruction is skipped without writing its
       destination; v then keeps this marker. */
    v = 0xEEEEEEEEu;
    __asm volatile(".global site_amo\nsite_amo: amoadd.w %0, %2, (%1)" : "+r"(v) : "r"(w + 2), "r"(1u) : "memory");
    report("amoadd.w +2", v, site_amo, (uint32_t)w);
    trap_reset();
    v = 0xEEEEEEEEu;
    __asm volatile("amoadd.w %0, %2, (%1)" : "+r"(v) : "r"(w + 4), "r"(1u) : "memory");
    /* Adds the old value returned by the atomic to the updated word, checking both at once:
       0x17161514 + 0x17161515 = 0x2e2c2a29. */
    report("amoadd.w +4", v + words[1], 0, 0);
    trap_reset();
    v = 0xEEEEEEEEu;
    __asm volatile(".global site_lr\nsite_lr: lr.w %0, (%1)" : "+r"(v) : "r"(w + 1) : "memory");
    report("lr.w +1", v, site_lr, (uint32_t)w);
    trap_reset();
    v = 0xEEEEEEEEu;
    __asm volatile(".global site_lw\nsite_lw: lw %0, 1(%1)" : "+r"(v) : "r"(w) : "memory");
    report("lw +1", v, site_lw, (uint32_t)w);
    trap_reset();
    v = 0xEEEEEEEEu;
    /* The offset sits in the instruction, so a tval of 4 shows that the effective address was
       recorded and not the base register. */
    __asm volatile(".global site_lwfault\nsite_lwfault: lw %0, 4(%1)" : "+r"(v) : "r"(UNMAPPED) : "memory");
    report("lw unmapped", v, site_lwfault, UNMAPPED);
    trap_reset();
    __asm volatile(".global site_swfault\nsite_swfault: sw %0, 8(%1)" : : "r"(v), "r"(UNMAPPED) : "memory");
    report("sw unmapped", 0, site_swfault, UNMAPPED);
}

static void instruction_cases(void)
{
    trap_reset();
    __asm volatile(".global site_ecall\nsite_ecall: ecall" ::: "memory");
    report("ecall", 0, site_ecall, 0);
    trap_reset();
    __asm volatile(".global site_illegal\nsite_illegal: .word 0xc0001073" ::: "memory");
    report("illegal", 0, site_illegal, 0);
    trap_reset();
    /* Forces the four-byte ebreak. Without the slli and srai that surround it in sh_call(), it is
       an ordinary breakpoint and not a semihosting request. */
    __asm volatile(".option push\n.option norvc\n"
                   ".global site_ebreak\nsite_ebreak: ebreak\n"
                   ".option pop" ::: "memory");
    report("ebreak", 0, site_ebreak, 0);
    trap_reset();
    /* The two-byte form exercises the other resume length in trap_record(). */
    __asm volatile(".option push\n.option rvc\n"
                   ".global site_cebreak\nsite_cebreak: c.ebreak\n"
                   ".option pop" ::: "memory");
    report("c.ebreak", 0, site_cebreak, 0);
}

int main(void)
{
    put("trap model\n");
    csr_cases();
    mpp_cases();
    access_cases();
    instruction_cases();
    put("done\n");
    sh_exit(ADP_Stopped_ApplicationExit);
    /* Keeps main from running on if the exit call returns. */
    end_loop();
}

__attribute__((noinline)) uintptr_t sh_call(uintptr_t op, uintptr_t arg)
{
    register uintptr_t a0 __asm("a0") = op;
    register uintptr_t a1 __asm("a1") = arg;
    /* The host recognises these three uncompressed instructions as a unit. They take 12 bytes, so
       16-byte alignment keeps them within one page. The memory clobber makes pending stores, such
       as the text built in hex(), visible to the host. */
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
    /* On 32-bit targets SYS_EXIT takes the reason code itself as its argument, not a pointer to a
       block. */
    sh_call(SYS_EXIT, reason);
}

/* Naked leaves out prologue and epilogue, so the body must remain pure asm. */
__attribute__((naked, noreturn)) void end_loop(void)
{
    __asm volatile("1: j 1b");
}
