/* Exception-model program for Cortex-M: unaligned and divide-by-zero traps (CCR), doubleword and
 * multiple-load alignment, the exclusive monitor across exception entry and return, branches and
 * vectors without the Thumb bit (INVSTATE), CONTROL after an exception with a floating-point frame,
 * and IT blocks. One line per case through semihosting; the last case locks the core up.
 * Everything printed is independent of where the program is linked. */
#include <stdint.h>
#include "firmware.h"

/* The program provokes processor behaviours one by one and prints what happened. A typical case
   calls fault_reset() to clear the shared fault_* record and choose a repair, runs an access whose
   instruction sits at a global label, and lets report() print either the value or the recorded
   fault. Faults pass through Fault_Handler to fault_record(), which edits the stacked frame so
   that the interrupted code can carry on. Cases also share the CCR, SHCSR and VTOR settings, so
   they restore what later cases depend on. */
#define REG(a) (*(volatile uint32_t *)(a))
#define SCB_ICSR REG(0xE000ED04u)
#define SCB_VTOR REG(0xE000ED08u)
#define SCB_CCR REG(0xE000ED14u)
#define SCB_SHCSR REG(0xE000ED24u)
#define SCB_CFSR REG(0xE000ED28u)
#define SCB_HFSR REG(0xE000ED2Cu)
#define SCB_CPACR REG(0xE000ED88u)
#define SCB_SHPR3 REG(0xE000ED20u)

#define CCR_UNALIGN_TRP (1u << 3)
#define CCR_DIV_0_TRP (1u << 4)
#define SHCSR_USGFAULTENA (1u << 18)
#define ICSR_PENDSVSET (1u << 28)
#define XPSR_T (1u << 24)

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
/* Defined by the .global labels inside the do_*() assembly. Only their addresses matter: report()
   subtracts them from the stacked PC, which keeps the output independent of the link address. */
extern char site_ldr[], site_ldrh[], site_str[], site_ldrd[], site_ldm[], site_sdiv[], site_udiv[],
    site_ldrex[];
extern int it_func(int n);

void Reset_Handler(void) __attribute__((noreturn));
void Fault_Handler(void);
void SVC_Handler(void);
void PendSV_Handler(void);
void Default_Handler(void);
int main(void);

typedef void (*vector_t)(void);

/* The index is the exception number that fault_exc later reports: 3 to 6 are the faults, 11 is SVC
   and 14 is PendSV. Entry 0 is the initial stack pointer, not a handler. */
__attribute__((section(".isr_vector"), used)) const vector_t vector_table[16] = {
    (vector_t)_estack, Reset_Handler, Default_Handler, Fault_Handler, Fault_Handler, Fault_Handler,
    Fault_Handler,     0,             0,               0,             0,             SVC_Handler,
    Default_Handler,   0,             PendSV_Handler,  Default_Handler,
};

/* A copy of the vector table in RAM, for the cases that break one vector. */
__attribute__((aligned(128))) vector_t ram_vectors[16];

/* What the last fault handler saw, and what it does with the frame. */
enum { FIX_SKIP = 0, FIX_RETURN_TO_LR = 1, FIX_SET_T = 2 };
/* Written in handler mode and read by thread code, hence volatile. fault_fix goes the other way:
   the case sets it before the access and fault_record() obeys it. */
volatile uint32_t fault_count, fault_exc, fault_cfsr, fault_hfsr, fault_pc, fault_xpsr, fault_fix;
volatile uint32_t svc_action, pendsv_runs;
volatile uint32_t excl_word;

void Reset_Handler(void)
{
    /* Grants full access to coprocessors 10 and 11, the FPU. The barriers make this take effect
       before any floating-point instruction, which would otherwise raise a UsageFault. */
    SCB_CPACR |= 0xFu << 20;
    __asm volatile("dsb\n\tisb" ::: "memory");
    uint32_t *src = _sidata;
    for (uint32_t *dst = _sdata; dst < _edata; ++dst, ++src)
        *dst = *src;
    for (uint32_t *dst = _sbss; dst < _ebss; ++dst)
        *dst = 0;
    main();
    end_loop();
}

void Default_Handler(void)
{
    for (;;) {
    }
}

/* Bit 2 of EXC_RETURN in LR tells which stack holds the frame, and its address goes to
   fault_record() in r0. The function must stay naked and leave with a plain branch: LR then still
   holds EXC_RETURN, so the return from fault_record() is the exception return. */
__attribute__((naked)) void Fault_Handler(void)
{
    __asm volatile("tst lr, #4\n\t"
                   "ite eq\n\t"
                   "mrseq r0, msp\n\t"
                   "mrsne r0, psp\n\t"
                   "b fault_record");
}

__attribute__((used)) void fault_record(uint32_t *frame)
{
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    ++fault_count;
    fault_exc = ipsr & 0x1FFu;
    fault_cfsr = SCB_CFSR;
    fault_hfsr = SCB_HFSR;
    /* These status bits are cleared by writing ones, so writing back the values just read clears
       what was recorded. Without this, bits from one case would show up in the next. */
    SCB_CFSR = fault_cfsr;
    SCB_HFSR = fault_hfsr;
    /* Words 5, 6 and 7 of the frame are the stacked LR, PC and xPSR. PC and xPSR are saved before
       the repair below changes them. */
    fault_pc = frame[6];
    fault_xpsr = frame[7];
    if (fault_fix == FIX_SKIP) {
        const uint16_t hw = *(const uint16_t *)frame[6];
        /* A Thumb instruction is 32 bits long when the top five bits of its first halfword are
           0x1D or more. For example 0xE891 >> 11 is 0x1D, so the PC moves by 4, while 0x6800 >> 11
           is 0x0D and moves it by 2. */
        frame[6] += (hw >> 11) >= 0x1Du ? 4u : 2u;
    } else if (fault_fix == FIX_RETURN_TO_LR) {
        /* Bit 0 of the return address is only the Thumb marker. It is removed from the PC, and the
           state is restored through the T bit in the stacked xPSR instead. */
        frame[6] = frame[5] & ~1u;
        frame[7] |= XPSR_T;
    } else {
        frame[7] |= XPSR_T;
    }
}

void SVC_Handler(void)
{
    /* With action 1 the handler leaves its own reservation on excl_word open, so the thread's
       STREX shows whether exception return clears it. */
    if (svc_action == 1) {
        uint32_t v;
        __asm volatile("ldrex %0, [%1]" : "=r"(v) : "r"(&excl_word) : "memory");
    }
}

void PendSV_Handler(void)
{
    ++pendsv_runs;
}

/* ---- the accesses that may fault; each at a labelled instruction ---- */

__attribute__((noinline)) uint32_t do_ldr(uintptr_t a)
{
    /* The "+r" operand keeps this preset in the register if the load faults and is skipped, so the
       result is defined either way. The function must not be inlined, because a second copy would
       define the global label twice. */
    uint32_t v = 0xEEEEEEEEu;
    __asm volatile(".global site_ldr\nsite_ldr: ldr %0, [%1]" : "+r"(v) : "r"(a) : "memory");
    return v;
}

__attribute__((noinline)) uint32_t do_ldrh(uintptr_t a)
{
    uint32_t v = 0xEEEEEEEEu;
    __asm volatile(".global site_ldrh\nsite_ldrh: ldrh %0, [%1]" : "+r"(v) : "r"(a) : "memory");
    return v;
}

__attribute__((noinline)) void do_str(uintptr_t a, uint32_t v)
{
    __asm volatile(".global site_str\nsite_str: str %0, [%1]" : : "r"(v), "r"(a) : "memory");
}

__attribute__((noinline)) uint32_t do_ldrd(uintptr_t a)
{
    /* The pair is pinned to r2 and r3, and the XOR folds both words into one result. At bytes + 4
       the words are 0x17161514 and 0x1B1A1918, giving 0x0C0C0C0C; a skipped load gives 0. */
    register uint32_t lo __asm("r2") = 0xEEEEEEEEu;
    register uint32_t hi __asm("r3") = 0xEEEEEEEEu;
    __asm volatile(".global site_ldrd\nsite_ldrd: ldrd %0, %1, [%2]" : "+r"(lo), "+r"(hi) : "r"(a) : "memory");
    return lo ^ hi;
}

__attribute__((noinline)) uint32_t do_ldm(uintptr_t a)
{
    register uint32_t r2 __asm("r2") = 0xEEEEEEEEu;
    register uint32_t r3 __asm("r3") = 0xEEEEEEEEu;
    register uintptr_t base __asm("r1") = a;
    /* The .w suffix forces the 32-bit encoding. The base is kept in r1, outside the register list,
       and r2 receives the word at the lower address. */
    __asm volatile(".global site_ldm\nsite_ldm: ldm.w %2, {%0, %1}" : "+r"(r2), "+r"(r3) : "r"(base) : "memory");
    return r2 ^ r3;
}

__attribute__((noinline)) int32_t do_sdiv(int32_t a, int32_t b)
{
    int32_t q = 0x5A5A5A5A;
    __asm volatile(".global site_sdiv\nsite_sdiv: sdiv %0, %1, %2" : "+r"(q) : "r"(a), "r"(b));
    return q;
}

__attribute__((noinline)) uint32_t do_udiv(uint32_t a, uint32_t b)
{
    uint32_t q = 0x5A5A5A5Au;
    __asm volatile(".global site_udiv\nsite_udiv: udiv %0, %1, %2" : "+r"(q) : "r"(a), "r"(b));
    return q;
}

__attribute__((noinline)) uint32_t do_ldrex(uintptr_t a)
{
    uint32_t v = 0xEEEEEEEEu;
    __asm volatile(".global site_ldrex\nsite_ldrex: ldrex %0, [%1]" : "+r"(v) : "r"(a) : "memory");
    return v;
}

/* STREX status of ldrex / (svc with the given handler action, or nothing) / strex. */
__attribute__((noinline)) uint32_t exclusive_pair(int svc)
{
    uint32_t status = 2, v;
    /* 0 means no SVC, 1 an SVC whose handler does nothing, and 2 an SVC whose handler executes
       LDREX. STREX writes back the value just loaded, so excl_word does not change; its status is
       0 when the store succeeded and 1 when it failed. */
    svc_action = svc == 2 ? 1u : 0u;
    if (svc) {
        __asm volatile("ldrex %0, [%2]\n\t"
                       "svc #1\n\t"
                       "strex %1, %0, [%2]"
                       : "=&r"(v), "=&r"(status)
                       : "r"(&excl_word)
                       : "memory");
    } else {
        __asm volatile("ldrex %0, [%2]\n\t"
                       "strex %1, %0, [%2]"
                       : "=&r"(v), "=&r"(status)
                       : "r"(&excl_word)
                       : "memory");
    }
    return status;
}

/* Returns through the fault handler, which resumes at the return address in LR. */
__attribute__((noinline)) void blx_to(uintptr_t target)
{
    /* BLX puts the return address in LR and copies bit 0 of the target into the T bit. An even
       target therefore faults on its first instruction, with LR already usable for
       FIX_RETURN_TO_LR. */
    __asm volatile("blx %0" : : "r"(target) : "r0", "r1", "r2", "r3", "r12", "lr", "memory");
}

__attribute__((noinline)) void even_target(void)
{
    __asm volatile("nop");
}

/* ---- reporting ---- */

static void put(const char *s) { sh_write0(s); }

static void hex(uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    char text[9];
    /* Runs from the top nibble (shift 28) to the lowest (shift 0) and keeps leading zeros, so 0x1A
       prints as 0000001a. */
    for (int i = 0; i < 8; ++i)
        text[i] = digits[(v >> (28 - 4 * i)) & 0xFu];
    text[8] = '\0';
    sh_write0(text);
}

/* Must run before the access under test, because report() chooses its form by fault_count and an
   earlier fault would be taken for a new one. */
static void fault_reset(uint32_t fix)
{
    fault_count = 0;
    fault_exc = fault_cfsr = fault_hfsr = fault_pc = fault_xpsr = 0;
    fault_fix = fix;
}

/* "<name> value=<v>" when nothing faulted since fault_reset(), else
 * "<name> faults=<n> exc=<e> cfsr=<c> hfsr=<h> at=<pc - site> t=<stacked T bit>" */
static void report(const char *name, uint32_t value, const char *site)
{
    /* The access is often written as the value argument. It is evaluated before this body starts,
       so the fault_* record is already complete here. */
    put(name);
    if (!fault_count) {
        put(" value=");
        hex(value);
    } else {
        put(" faults=");
        hex(fault_count);
        put(" exc=");
        hex(fault_exc);
        put(" cfsr=");
        hex(fault_cfsr);
        put(" hfsr=");
        hex(fault_hfsr);
        put(" at=");
        hex(fault_pc - (uint32_t)(uintptr_t)site);
        put(" t=");
        hex((fault_xpsr >> 24) & 1u);
    }
    put("\n");
}

/* The 8-byte alignment makes the offset added to the base decide the alignment of each access.
   Distinct values make a load recognisable: a word read at offset 1 is 0x14131211. */
static volatile uint8_t bytes[16] __attribute__((aligned(8))) = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                                                 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

static void alignment_cases(void)
{
    const uintptr_t b = (uintptr_t)bytes;
    SCB_SHCSR |= SHCSR_USGFAULTENA;

    /* With the trap off, a plain LDR may be unaligned, but LDRD, LDM and LDREX still need a
       word-aligned address. */
    SCB_CCR &= ~CCR_UNALIGN_TRP;
    fault_reset(FIX_SKIP);
    report("ldr+1 trap=0", do_ldr(b + 1), site_ldr);
    fault_reset(FIX_SKIP);
    report("ldrd+4 trap=0", do_ldrd(b + 4), site_ldrd);
    fault_reset(FIX_SKIP);
    report("ldrd+2 trap=0", do_ldrd(b + 2), site_ldrd);
    fault_reset(FIX_SKIP);
    report("ldm+2 trap=0", do_ldm(b + 2), site_ldm);
    fault_reset(FIX_SKIP);
    report("ldrex+2 trap=0", do_ldrex(b + 2), site_ldrex);
    /* Drops any reservation a completed LDREX would have left behind. */
    __asm volatile("clrex");

    SCB_CCR |= CCR_UNALIGN_TRP;
    fault_reset(FIX_SKIP);
    report("ldr+1 trap=1", do_ldr(b + 1), site_ldr);
    fault_reset(FIX_SKIP);
    report("ldr+4 trap=1", do_ldr(b + 4), site_ldr);
    fault_reset(FIX_SKIP);
    report("ldrh+1 trap=1", do_ldrh(b + 1), site_ldrh);
    fault_reset(FIX_SKIP);
    report("ldrh+2 trap=1", do_ldrh(b + 2), site_ldrh);
    fault_reset(FIX_SKIP);
    /* A store returns nothing, so byte 3 is read back afterwards: it is still 0x13 if the store
       was skipped and 0xA5 if it went through. */
    do_str(b + 3, 0xA5A5A5A5u);
    report("str+3 trap=1", bytes[3], site_str);
    SCB_CCR &= ~CCR_UNALIGN_TRP;

    /* With UsageFault disabled the fault escalates to HardFault. */
    SCB_SHCSR &= ~SHCSR_USGFAULTENA;
    fault_reset(FIX_SKIP);
    report("ldrd+2 usagefault=off", do_ldrd(b + 2), site_ldrd);
    /* divide_cases() relies on UsageFault being enabled again. */
    SCB_SHCSR |= SHCSR_USGFAULTENA;
}

static void divide_cases(void)
{
    /* With the trap off, division by zero gives 0 and no fault. With it on, only a zero divisor
       faults, so 7 / 3 still yields 2. */
    SCB_CCR &= ~CCR_DIV_0_TRP;
    fault_reset(FIX_SKIP);
    report("sdiv/0 trap=0", (uint32_t)do_sdiv(7, 0), site_sdiv);
    SCB_CCR |= CCR_DIV_0_TRP;
    fault_reset(FIX_SKIP);
    report("sdiv/0 trap=1", (uint32_t)do_sdiv(7, 0), site_sdiv);
    fault_reset(FIX_SKIP);
    report("udiv/0 trap=1", do_udiv(7, 0), site_udiv);
    fault_reset(FIX_SKIP);
    report("udiv/3 trap=1", do_udiv(7, 3), site_udiv);
    SCB_SHCSR &= ~SHCSR_USGFAULTENA;
    fault_reset(FIX_SKIP);
    report("sdiv/0 usagefault=off", (uint32_t)do_sdiv(7, 0), site_sdiv);
    SCB_SHCSR |= SHCSR_USGFAULTENA;
    SCB_CCR &= ~CCR_DIV_0_TRP;
}

static void exclusive_cases(void)
{
    fault_reset(FIX_SKIP);
    report("strex plain", exclusive_pair(0), 0);
    report("strex after svc entry", exclusive_pair(1), 0);
    fault_reset(FIX_SKIP);
    report("strex after svc return", exclusive_pair(2), 0);
}

static void invstate_cases(void)
{
    const uint32_t target = (uint32_t)(uintptr_t)even_target & ~1u;
    fault_reset(FIX_RETURN_TO_LR);
    blx_to(target);
    report("blx even", fault_count, (const char *)(uintptr_t)target);

    /* PendSV through a vector without the Thumb bit: the fault handler sets T and the handler runs. */
    for (int i = 0; i < 16; ++i)
        ram_vectors[i] = vector_table[i];
    /* Only entry 14 loses its Thumb bit; the fault vectors stay intact so that the resulting fault
       can be handled. */
    ram_vectors[14] = (vector_t)((uintptr_t)PendSV_Handler & ~1u);
    SCB_VTOR = (uint32_t)(uintptr_t)ram_vectors;
    SCB_SHPR3 |= 0xE0u << 16; /* below UsageFault, so that the fault preempts PendSV */
    __asm volatile("dsb\n\tisb" ::: "memory");
    fault_reset(FIX_SET_T);
    pendsv_runs = 0;
    /* The barriers after this write make the pending PendSV run before report() reads the
       counters. */
    SCB_ICSR = ICSR_PENDSVSET;
    __asm volatile("dsb\n\tisb" ::: "memory");
    report("pendsv vector even", pendsv_runs, (const char *)((uintptr_t)PendSV_Handler & ~1u));
    /* Clears the fault record but not pendsv_runs, so the next line prints the run count as a
       plain value. */
    fault_reset(FIX_SKIP);
    report("pendsv handler runs", pendsv_runs, 0);
    SCB_VTOR = (uint32_t)(uintptr_t)vector_table;
    __asm volatile("dsb\n\tisb" ::: "memory");
}

static void control_cases(void)
{
    uint32_t control;
    float f = 1.5f;
    /* Executing a floating-point instruction sets CONTROL.FPCA (bit 2), so the SVC below stacks an
       extended frame. The second read shows whether the bit comes back on return. */
    __asm volatile("vmov s0, %0\n\tvadd.f32 s0, s0, s0" : : "r"(f) : "s0");
    __asm volatile("mrs %0, control" : "=r"(control));
    fault_reset(FIX_SKIP);
    report("control before svc", control, 0);
    svc_action = 0;
    __asm volatile("svc #2" ::: "memory");
    __asm volatile("mrs %0, control" : "=r"(control));
    report("control after svc", control, 0);
}

static void it_cases(void)
{
    fault_reset(FIX_SKIP);
    uint32_t sum = 0;
    for (int n = 0; n < 10; ++n)
        sum = sum * 31u + (uint32_t)it_func(n);
    report("it_func", sum, 0);
}

int main(void)
{
    put("exception model\n");
    it_cases();
    alignment_cases();
    divide_cases();
    exclusive_cases();
    invstate_cases();
    control_cases();
    /* HardFault through a vector without the Thumb bit: the core locks up. */
    put("lockup next\n");
    for (int i = 0; i < 16; ++i)
        ram_vectors[i] = vector_table[i];
    ram_vectors[3] = (vector_t)((uintptr_t)Fault_Handler & ~1u);
    /* With UsageFault disabled, UDF escalates to HardFault, whose even vector then faults again at
       HardFault priority. */
    SCB_SHCSR &= ~SHCSR_USGFAULTENA;
    SCB_VTOR = (uint32_t)(uintptr_t)ram_vectors;
    __asm volatile("dsb\n\tisb\n\tudf #0" ::: "memory");
    /* Reached only if the core did not lock up. fault_fix is still FIX_SKIP from control_cases(),
       so a handler that did run would step over the UDF and arrive here. */
    put("not locked up\n");
    sh_exit(ADP_Stopped_ApplicationExit);
    end_loop();
}

/* Semihosting call: the operation goes in r0 and its argument in r1, BKPT 0xAB hands control to
   the host, and the result comes back in r0. Pinning the variables to these registers is what
   makes the convention hold. */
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
