/* Fault and floating-point-context program for Cortex-M: floating-point loads and stores to addresses
 * that are not word aligned, a branch into the execute-never Device region, a new floating-point context
 * in a handler (FPDSCR), automatic state preservation switched off (FPCCR.ASPEN = 0), and on the
 * Cortex-M33 CONTROL.SFPA across exception entry and return. One line per case through semihosting;
 * everything printed is independent of where the program is linked. */
#include <stdint.h>
#include "firmware.h"

#define REG(a) (*(volatile uint32_t *)(a))
#define SCB_CCR REG(0xE000ED14u)
#define SCB_SHCSR REG(0xE000ED24u)
#define SCB_CFSR REG(0xE000ED28u)
#define SCB_HFSR REG(0xE000ED2Cu)
#define SCB_MMFAR REG(0xE000ED34u)
#define SCB_BFAR REG(0xE000ED38u)
#define SCB_CPACR REG(0xE000ED88u)
#define FPCCR REG(0xE000EF34u)
#define FPDSCR REG(0xE000EF3Cu)

#define CCR_UNALIGN_TRP (1u << 3)
#define SHCSR_MEMFAULTENA (1u << 16)
#define SHCSR_USGFAULTENA (1u << 18)
#define CFSR_MMARVALID (1u << 7)
#define CFSR_BFARVALID (1u << 15)
#define FPCCR_ASPEN (1u << 31)
#define FPCCR_LSPEN (1u << 30)
#define XPSR_T (1u << 24)

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern char site_vldr[], site_vstr[], site_vldm[], site_vstm[], site_vldr64[], site_jump[];

void Reset_Handler(void) __attribute__((noreturn));
void Fault_Handler(void);
void SVC_Handler(void);
void Default_Handler(void);
int main(void);

typedef void (*vector_t)(void);

__attribute__((section(".isr_vector"), used)) const vector_t vector_table[16] = {
    (vector_t)_estack, Reset_Handler, Default_Handler, Fault_Handler, Fault_Handler, Fault_Handler,
    Fault_Handler,     0,             0,               0,             0,             SVC_Handler,
    Default_Handler,   0,             Default_Handler, Default_Handler,
};

/* What the last fault handler saw; the handler resumes after the faulting instruction (FIX_SKIP) or at
 * the return address in the stacked LR (FIX_RETURN_TO_LR, for a branch that went nowhere). */
enum { FIX_SKIP = 0, FIX_RETURN_TO_LR = 1 };
volatile uint32_t fault_count, fault_exc, fault_cfsr, fault_hfsr, fault_mmfar, fault_bfar, fault_pc, fault_lr,
    fault_xpsr, fault_excret, fault_fix;

/* What the SVC handler saw: CONTROL at its entry and after its first floating-point instruction, FPSCR
 * after it, EXC_RETURN and the stacked xPSR. */
volatile uint32_t svc_control_in, svc_control_fp, svc_fpscr, svc_excret, svc_xpsr;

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
    end_loop();
}

void Default_Handler(void)
{
    for (;;) {
    }
}

__attribute__((naked)) void Fault_Handler(void)
{
    __asm volatile("tst lr, #4\n\t"
                   "ite eq\n\t"
                   "mrseq r0, msp\n\t"
                   "mrsne r0, psp\n\t"
                   "mov r1, lr\n\t"
                   "push {r4, lr}\n\t"
                   "bl fault_record\n\t"
                   "pop {r4, pc}");
}

__attribute__((used)) void fault_record(uint32_t *frame, uint32_t excret)
{
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    ++fault_count;
    fault_exc = ipsr & 0x1FFu;
    fault_cfsr = SCB_CFSR;
    fault_hfsr = SCB_HFSR;
    fault_mmfar = (fault_cfsr & CFSR_MMARVALID) ? SCB_MMFAR : 0;
    fault_bfar = (fault_cfsr & CFSR_BFARVALID) ? SCB_BFAR : 0;
    SCB_CFSR = fault_cfsr;
    SCB_HFSR = fault_hfsr;
    fault_pc = frame[6];
    fault_lr = frame[5];
    fault_xpsr = frame[7];
    fault_excret = excret;
    if (fault_fix == FIX_SKIP) {
        const uint16_t hw = *(const uint16_t *)frame[6];
        frame[6] += (hw >> 11) >= 0x1Du ? 4u : 2u;
    } else {
        frame[6] = frame[5] & ~1u;
        frame[7] |= XPSR_T;
    }
}

/* Reads CONTROL, makes the handler's first floating-point instruction, reads CONTROL and FPSCR again;
 * the thread's S0 is overwritten with 3.0 here, which an extended frame brings back on return. */
__attribute__((naked)) void SVC_Handler(void)
{
    __asm volatile("mrs r0, control\n\t"
                   "vmov.f32 s0, #3.0\n\t"
                   "mrs r1, control\n\t"
                   "vmrs r2, fpscr\n\t"
                   "tst lr, #4\n\t"
                   "ite eq\n\t"
                   "mrseq r3, msp\n\t"
                   "mrsne r3, psp\n\t"
                   "ldr r3, [r3, #28]\n\t"
                   "ldr r12, =svc_control_in\n\t"
                   "str r0, [r12]\n\t"
                   "ldr r12, =svc_control_fp\n\t"
                   "str r1, [r12]\n\t"
                   "ldr r12, =svc_fpscr\n\t"
                   "str r2, [r12]\n\t"
                   "ldr r12, =svc_xpsr\n\t"
                   "str r3, [r12]\n\t"
                   "ldr r12, =svc_excret\n\t"
                   "str lr, [r12]\n\t"
                   "bx lr\n\t"
                   ".ltorg");
}

/* ---- the accesses that may fault; each at a labelled instruction ---- */

__attribute__((noinline)) uint32_t do_vldr(uintptr_t a)
{
    uint32_t v;
    __asm volatile("vmov.f32 s2, #-1.0\n\t"
                   ".global site_vldr\nsite_vldr: vldr s2, [%1]\n\t"
                   "vmov %0, s2"
                   : "=r"(v)
                   : "r"(a)
                   : "s2", "memory");
    return v;
}

__attribute__((noinline)) void do_vstr(uintptr_t a)
{
    __asm volatile("vmov.f32 s2, #2.5\n\t"
                   ".global site_vstr\nsite_vstr: vstr s2, [%0]"
                   :
                   : "r"(a)
                   : "s2", "memory");
}

__attribute__((noinline)) uint32_t do_vldm(uintptr_t a)
{
    uint32_t lo, hi;
    __asm volatile("vmov.f32 s2, #-1.0\n\t"
                   "vmov.f32 s3, #-1.0\n\t"
                   ".global site_vldm\nsite_vldm: vldmia %2, {s2, s3}\n\t"
                   "vmov %0, s2\n\t"
                   "vmov %1, s3"
                   : "=r"(lo), "=r"(hi)
                   : "r"(a)
                   : "s2", "s3", "memory");
    return lo ^ hi;
}

__attribute__((noinline)) void do_vstm(uintptr_t a)
{
    __asm volatile("vmov.f32 s2, #2.5\n\t"
                   "vmov.f32 s3, #2.5\n\t"
                   ".global site_vstm\nsite_vstm: vstmia %0, {s2, s3}"
                   :
                   : "r"(a)
                   : "s2", "s3", "memory");
}

__attribute__((noinline)) uint32_t do_vldr64(uintptr_t a)
{
    uint32_t lo, hi;
    __asm volatile("vmov.f32 s2, #-1.0\n\t"
                   "vmov.f32 s3, #-1.0\n\t"
                   ".global site_vldr64\nsite_vldr64: vldr d1, [%2]\n\t"
                   "vmov %0, %1, d1"
                   : "=r"(lo), "=r"(hi)
                   : "r"(a)
                   : "s2", "s3", "memory");
    return lo ^ hi;
}

/* Returns through the fault handler, which resumes at the return address in LR. */
__attribute__((noinline)) void jump_to(uintptr_t target)
{
    __asm volatile(".global site_jump\nsite_jump: blx %0" : : "r"(target) : "r0", "r1", "r2", "r3", "r12", "lr",
                   "memory");
}

/* ---- reporting ---- */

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

static void fault_reset(uint32_t fix)
{
    fault_count = 0;
    fault_exc = fault_cfsr = fault_hfsr = fault_mmfar = fault_bfar = 0;
    fault_pc = fault_lr = fault_xpsr = fault_excret = 0;
    fault_fix = fix;
}

/* "<name> value=<v>" when nothing faulted since fault_reset(), else the fault: exception, status
 * registers, stacked PC less `site` (for a branch that went nowhere: the stacked PC as it is and the stacked
 * LR less the site), the stacked Thumb bit, and EXC_RETURN. */
static void report(const char *name, uint32_t value, const char *site)
{
    put(name);
    if (!fault_count) {
        field("value", value);
    } else {
        const uint32_t base = (uint32_t)(uintptr_t)site;
        field("faults", fault_count);
        field("exc", fault_exc);
        field("cfsr", fault_cfsr);
        field("hfsr", fault_hfsr);
        field("mmfar", fault_mmfar);
        field("bfar", fault_bfar);
        if (fault_fix == FIX_RETURN_TO_LR) {
            field("pc", fault_pc);
            field("lr", (fault_lr & ~1u) - base);
        } else {
            field("pc", fault_pc - base);
        }
        field("t", (fault_xpsr >> 24) & 1u);
        field("excret", fault_excret);
    }
    put("\n");
}

static volatile uint8_t bytes[16] __attribute__((aligned(8))) = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                                                 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

static uint32_t read_control(void)
{
    uint32_t v;
    __asm volatile("mrs %0, control" : "=r"(v));
    return v;
}

static uint32_t read_fpscr(void)
{
    uint32_t v;
    __asm volatile("vmrs %0, fpscr" : "=r"(v));
    return v;
}

/* Floating-point loads and stores fault on an address that is not word aligned whatever
 * CCR.UNALIGN_TRP says; with UsageFault disabled the fault escalates to HardFault. */
static void alignment_cases(void)
{
    const uintptr_t b = (uintptr_t)bytes;
    SCB_SHCSR |= SHCSR_USGFAULTENA;
    SCB_CCR &= ~CCR_UNALIGN_TRP;
    fault_reset(FIX_SKIP);
    report("vldr+4", do_vldr(b + 4), site_vldr);
    fault_reset(FIX_SKIP);
    report("vldr+2", do_vldr(b + 2), site_vldr);
    fault_reset(FIX_SKIP);
    do_vstr(b + 1);
    report("vstr+1", bytes[1], site_vstr);
    fault_reset(FIX_SKIP);
    report("vldm+2", do_vldm(b + 2), site_vldm);
    fault_reset(FIX_SKIP);
    do_vstm(b + 3);
    report("vstm+3", bytes[3], site_vstm);
    fault_reset(FIX_SKIP);
    report("vldr.64+4", do_vldr64(b + 4), site_vldr64);
    fault_reset(FIX_SKIP);
    report("vldr.64+6", do_vldr64(b + 6), site_vldr64);
    SCB_SHCSR &= ~SHCSR_USGFAULTENA;
    fault_reset(FIX_SKIP);
    report("vldr+2 usagefault=off", do_vldr(b + 2), site_vldr);
    fault_reset(FIX_SKIP);
    do_vstr(b + 1);
    report("vstr+1 usagefault=off", bytes[1], site_vstr);
    SCB_SHCSR |= SHCSR_USGFAULTENA;
}

/* A branch into the Device region at 0xB0000000, which the default memory map makes execute-never. */
static void execute_never_cases(void)
{
    SCB_SHCSR |= SHCSR_MEMFAULTENA;
    fault_reset(FIX_RETURN_TO_LR);
    jump_to(0xB0000001u);
    report("jump xn memmanage=on", 0, site_jump);
    SCB_SHCSR &= ~SHCSR_MEMFAULTENA;
    fault_reset(FIX_RETURN_TO_LR);
    jump_to(0xB0000001u);
    report("jump xn memmanage=off", 0, site_jump);
}

static void svc_report(const char *name)
{
    put(name);
    field("control.in", svc_control_in);
    field("control.fp", svc_control_fp);
    field("fpscr", svc_fpscr);
    field("excret", svc_excret);
    field("xpsr.sfpa", (svc_xpsr >> 20) & 1u);
    put("\n");
}

/* A handler's first floating-point instruction makes a new context from FPDSCR; with FPCCR.ASPEN = 0
 * nothing sets CONTROL.FPCA by itself, exceptions stack the basic frame and S0 is not brought back. */
static void context_cases(void)
{
    uint32_t s0;
    __asm volatile("vmov.f32 s0, #1.0" ::: "s0");
    put("thread");
    field("control", read_control());
    field("fpscr", read_fpscr());
    put("\n");

    FPDSCR = 0x00800000u;
    __asm volatile("vmov.f32 s0, #1.0\n\tsvc #1\n\tvmov %0, s0" : "=r"(s0) : : "s0", "memory");
    svc_report("svc fpdscr=00800000");
    put("after svc");
    field("control", read_control());
    field("fpscr", read_fpscr());
    field("s0", s0);
    put("\n");
    FPDSCR = 0;

    FPCCR &= ~(FPCCR_ASPEN | FPCCR_LSPEN);
    __asm volatile("msr control, %0\n\tisb" : : "r"(0u) : "memory");
    __asm volatile("vmov.f32 s0, #1.0" ::: "s0");
    put("aspen=0 thread");
    field("control", read_control());
    put("\n");
    __asm volatile("vmov.f32 s0, #1.0\n\tsvc #1\n\tvmov %0, s0" : "=r"(s0) : : "s0", "memory");
    svc_report("svc aspen=0");
    put("after svc aspen=0");
    field("control", read_control());
    field("s0", s0);
    put("\n");
    FPCCR |= FPCCR_ASPEN | FPCCR_LSPEN;
    __asm volatile("vmov.f32 s0, #1.0" ::: "s0");
    put("aspen=1 thread");
    field("control", read_control());
    put("\n");
}

int main(void)
{
    put("fp faults and context\n");
    alignment_cases();
    execute_never_cases();
    context_cases();
    put("done\n");
    sh_exit(ADP_Stopped_ApplicationExit);
    end_loop();
}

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
