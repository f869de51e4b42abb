/* The System Control Space from unprivileged Thread mode, CCR stores that change how the very next
 * instructions run, and CCR.STKALIGN at exception entry. One line per case through semihosting; nothing
 * printed depends on where the program is linked, so the Cortex-M4 and Cortex-M33 files print what QEMU's
 * mps2-an386 and mps2-an505 boards print for them. */
#include <stdint.h>
#include "firmware.h"

#define REG(a) (*(volatile uint32_t *)(a))
#define NVIC_ISER0 REG(0xE000E100u)
#define NVIC_ICER0 REG(0xE000E180u)
#define NVIC_ISPR0 REG(0xE000E200u)
#define NVIC_ICPR0 REG(0xE000E280u)
#define SCB_CCR REG(0xE000ED14u)
#define SCB_SHCSR REG(0xE000ED24u)
#define SCB_CFSR REG(0xE000ED28u)
#define SCB_HFSR REG(0xE000ED2Cu)
#define SCB_BFAR REG(0xE000ED38u)

#define CCR_USERSETMPEND (1u << 1)
#define CCR_UNALIGN_TRP (1u << 3)
#define CCR_DIV_0_TRP (1u << 4)
#define CCR_STKALIGN (1u << 9)
#define SHCSR_BUSFAULTENA (1u << 17)
#define SHCSR_USGFAULTENA (1u << 18)
#define CFSR_BFARVALID (1u << 15)

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern char site_load[], site_store[], site_div_lit[], site_div_reg[], site_div_mem[], site_div_off[], site_unal[];

void Reset_Handler(void) __attribute__((noreturn));
void Fault_Handler(void);
void SVC_Handler(void);
void Default_Handler(void);
int main(void);

typedef void (*vector_t)(void);

__attribute__((section(".isr_vector"), used)) const vector_t vector_table[18] = {
    (vector_t)_estack, Reset_Handler,   Default_Handler, Fault_Handler, Fault_Handler,   Fault_Handler,
    Fault_Handler,     0,               0,               0,             0,               SVC_Handler,
    Default_Handler,   0,               Default_Handler, Default_Handler, Default_Handler, Default_Handler,
};

void Reset_Handler(void)
{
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

/* What the last fault handler saw; it resumes after the faulting instruction. */
volatile uint32_t fault_count, fault_exc, fault_cfsr, fault_hfsr, fault_bfar, fault_pc;
/* What SVC #1 saw: the frame's address and its stacked xPSR. */
volatile uint32_t svc_frame, svc_xpsr;

__attribute__((naked)) void Fault_Handler(void)
{
    __asm volatile("tst lr, #4\n\t"
                   "ite eq\n\t"
                   "mrseq r0, msp\n\t"
                   "mrsne r0, psp\n\t"
                   "push {r4, lr}\n\t"
                   "bl fault_record\n\t"
                   "pop {r4, pc}");
}

__attribute__((used)) void fault_record(uint32_t *frame)
{
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    ++fault_count;
    fault_exc = ipsr & 0x1FFu;
    fault_cfsr = SCB_CFSR;
    fault_hfsr = SCB_HFSR;
    fault_bfar = (fault_cfsr & CFSR_BFARVALID) ? SCB_BFAR : 0;
    SCB_CFSR = fault_cfsr;
    SCB_HFSR = fault_hfsr;
    fault_pc = frame[6];
    const uint16_t hw = *(const uint16_t *)frame[6];
    frame[6] += (hw >> 11) >= 0x1Du ? 4u : 2u;
}

/* SVC #0 makes the thread privileged again; SVC #1 records its frame. */
__attribute__((naked)) void SVC_Handler(void)
{
    __asm volatile("tst lr, #4\n\t"
                   "ite eq\n\t"
                   "mrseq r0, msp\n\t"
                   "mrsne r0, psp\n\t"
                   "push {r4, lr}\n\t"
                   "bl svc_record\n\t"
                   "pop {r4, pc}");
}

__attribute__((used)) void svc_record(uint32_t *frame)
{
    const uint8_t number = *((const uint8_t *)frame[6] - 2);
    if (number == 0) {
        uint32_t control;
        __asm volatile("mrs %0, control" : "=r"(control));
        __asm volatile("msr control, %0\n\tisb" : : "r"(control & ~1u) : "memory");
    } else {
        svc_frame = (uint32_t)(uintptr_t)frame;
        svc_xpsr = frame[7];
    }
}

/* ---- the accesses, each at a labelled instruction ---- */

/* Unprivileged for the load only; the register keeps 0x5a5a5a5a when the load faults. */
__attribute__((noinline)) uint32_t unpriv_load(uintptr_t a)
{
    uint32_t v;
    __asm volatile("movw %0, #0x5a5a\n\t"
                   "movt %0, #0x5a5a\n\t"
                   "movs r3, #1\n\t"
                   "msr control, r3\n\t"
                   "isb\n\t"
                   ".global site_load\nsite_load: ldr %0, [%1]\n\t"
                   "svc #0"
                   : "=&r"(v)
                   : "r"(a)
                   : "r3", "memory");
    return v;
}

__attribute__((noinline)) void unpriv_store(uintptr_t a, uint32_t v)
{
    __asm volatile("movs r3, #1\n\t"
                   "msr control, r3\n\t"
                   "isb\n\t"
                   ".global site_store\nsite_store: str %1, [%0]\n\t"
                   "svc #0"
                   :
                   : "r"(a), "r"(v)
                   : "r3", "memory");
}

/* SCB->CCR |= DIV_0_TRP; q = n / d; as a compiler writes it: the base from a literal, no barrier. */
__attribute__((noinline)) uint32_t div_after_ccr_literal(uint32_t n, uint32_t d)
{
    uint32_t q;
    __asm volatile("movw %0, #0x5a5a\n\t"
                   "ldr r3, =0xE000ED00\n\t"
                   "ldr r2, [r3, #0x14]\n\t"
                   "orr r2, r2, #0x10\n\t"
                   "str r2, [r3, #0x14]\n\t"
                   ".global site_div_lit\nsite_div_lit: udiv %0, %1, %2\n\t"
                   "b 1f\n\t"
                   ".ltorg\n"
                   "1:"
                   : "=&r"(q)
                   : "r"(n), "r"(d)
                   : "r2", "r3", "memory");
    return q;
}

/* The same through a pointer the caller set up before. */
__attribute__((noinline)) uint32_t div_after_ccr_pointer(volatile uint32_t *ccr, uint32_t n, uint32_t d)
{
    uint32_t q;
    __asm volatile("movw %0, #0x5a5a\n\t"
                   "ldr r2, [%1]\n\t"
                   "orr r2, r2, #0x10\n\t"
                   "str r2, [%1]\n\t"
                   ".global site_div_reg\nsite_div_reg: sdiv %0, %2, %3"
                   : "=&r"(q)
                   : "r"(ccr), "r"(n), "r"(d)
                   : "r2", "memory");
    return q;
}

/* The same through a base loaded from memory in the same block, which no decoding can follow. */
static volatile uint32_t scb_base = 0xE000ED00u;

__attribute__((noinline)) uint32_t div_after_ccr_loaded(uint32_t n, uint32_t d)
{
    uint32_t q;
    __asm volatile("movw %0, #0x5a5a\n\t"
                   "ldr r3, [%3]\n\t"
                   "ldr r2, [r3, #0x14]\n\t"
                   "orr r2, r2, #0x10\n\t"
                   "str r2, [r3, #0x14]\n\t"
                   ".global site_div_mem\nsite_div_mem: udiv %0, %1, %2"
                   : "=&r"(q)
                   : "r"(n), "r"(d), "r"(&scb_base)
                   : "r2", "r3", "memory");
    return q;
}

/* The trap switched off by the store right before the division. */
__attribute__((noinline)) uint32_t div_after_ccr_clear(uint32_t n, uint32_t d)
{
    uint32_t q;
    __asm volatile("movw %0, #0x5a5a\n\t"
                   "ldr r3, =0xE000ED00\n\t"
                   "ldr r2, [r3, #0x14]\n\t"
                   "bic r2, r2, #0x10\n\t"
                   "str r2, [r3, #0x14]\n\t"
                   ".global site_div_off\nsite_div_off: udiv %0, %1, %2\n\t"
                   "b 1f\n\t"
                   ".ltorg\n"
                   "1:"
                   : "=&r"(q)
                   : "r"(n), "r"(d)
                   : "r2", "r3", "memory");
    return q;
}

__attribute__((noinline)) uint32_t load_after_unalign_trp(uintptr_t a)
{
    uint32_t v;
    __asm volatile("movw %0, #0x5a5a\n\t"
                   "ldr r3, =0xE000ED00\n\t"
                   "ldr r2, [r3, #0x14]\n\t"
                   "orr r2, r2, #0x08\n\t"
                   "str r2, [r3, #0x14]\n\t"
                   ".global site_unal\nsite_unal: ldr %0, [%1]\n\t"
                   "b 1f\n\t"
                   ".ltorg\n"
                   "1:"
                   : "=&r"(v)
                   : "r"(a)
                   : "r2", "r3", "memory");
    return v;
}

/* SVC #1 with SP at an odd word (8n + 4) or a doubleword (8n): how far below SP the frame went. */
__attribute__((noinline)) uint32_t svc_frame_offset(uint32_t odd)
{
    uint32_t sp;
    __asm volatile("mov r3, sp\n\t"
                   "bic r2, r3, #7\n\t"
                   "sub r2, r2, #8\n\t"
                   "cbz %1, 1f\n\t"
                   "add r2, r2, #4\n"
                   "1:\n\t"
                   "mov sp, r2\n\t"
                   "mov %0, r2\n\t"
                   "svc #1\n\t"
                   "mov sp, r3"
                   : "=&r"(sp)
                   : "r"(odd)
                   : "r2", "r3", "memory");
    return sp - svc_frame;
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

static void fault_reset(void)
{
    fault_count = 0;
    fault_exc = fault_cfsr = fault_hfsr = fault_bfar = fault_pc = 0;
}

/* "<name> value=<v>", and the fault when one was taken: exception, status registers, BFAR, stacked PC
 * less `site`. */
static void report(const char *name, uint32_t value, const char *site)
{
    put(name);
    field("value", value);
    if (fault_count) {
        field("faults", fault_count);
        field("exc", fault_exc);
        field("cfsr", fault_cfsr);
        field("hfsr", fault_hfsr);
        field("bfar", fault_bfar);
        field("pc", fault_pc - (uint32_t)(uintptr_t)site);
    }
    put("\n");
}

/* Unprivileged loads and stores of SCS registers raise a precise BusFault (HardFault with BusFault
 * disabled) and leave register and SCS alone; STIR takes unprivileged stores with CCR.USERSETMPEND. */
static void privilege_cases(void)
{
    NVIC_ISER0 = 1u << 1;
    fault_reset();
    report("iser load priv", NVIC_ISER0, site_load);
    fault_reset();
    report("iser load unpriv busfault=off", unpriv_load(0xE000E100u), site_load);
    SCB_SHCSR |= SHCSR_BUSFAULTENA;
    fault_reset();
    report("iser load unpriv busfault=on", unpriv_load(0xE000E100u), site_load);
    fault_reset();
    report("ccr load unpriv", unpriv_load(0xE000ED14u), site_load);
    fault_reset();
    report("systick load unpriv", unpriv_load(0xE000E018u), site_load);
    fault_reset();
    unpriv_store(0xE000E100u, 1u << 2);
    report("iser store unpriv", NVIC_ISER0, site_store);
    fault_reset();
    unpriv_store(0xE000EF00u, 0);
    report("stir store unpriv usersetmpend=0", NVIC_ISPR0, site_store);
    SCB_CCR |= CCR_USERSETMPEND;
    fault_reset();
    unpriv_store(0xE000EF00u, 0);
    report("stir store unpriv usersetmpend=1", NVIC_ISPR0, site_store);
    NVIC_ICPR0 = 1u;
    SCB_CCR &= ~CCR_USERSETMPEND;
    fault_reset();
    unpriv_store(0xE000EF00u, 0);
    report("stir store unpriv usersetmpend=0 again", NVIC_ISPR0, site_store);
    SCB_SHCSR &= ~SHCSR_BUSFAULTENA;
    NVIC_ICER0 = 0xFFFFFFFFu;
}

static volatile uint32_t zero;
static volatile uint8_t bytes[8] __attribute__((aligned(8))) = {1, 2, 3, 4, 5, 6, 7, 8};

/* A CCR store takes effect at the next instruction, without a barrier. */
static void ccr_cases(void)
{
    SCB_SHCSR |= SHCSR_USGFAULTENA;
    fault_reset();
    report("div0 after ccr store", div_after_ccr_literal(7, zero), site_div_lit);
    SCB_CCR &= ~CCR_DIV_0_TRP;
    fault_reset();
    report("sdiv0 after ccr store through pointer", div_after_ccr_pointer(&SCB_CCR, 7, zero), site_div_reg);
    SCB_CCR &= ~CCR_DIV_0_TRP;
    fault_reset();
    report("div0 after ccr store through a loaded base", div_after_ccr_loaded(7, zero), site_div_mem);
    fault_reset();
    report("div0 after ccr clear", div_after_ccr_clear(7, zero), site_div_off);
    SCB_SHCSR &= ~SHCSR_USGFAULTENA;
    fault_reset();
    report("div0 after ccr store usagefault=off", div_after_ccr_literal(9, zero), site_div_lit);
    SCB_CCR &= ~CCR_DIV_0_TRP;
    fault_reset();
    report("div after ccr store", div_after_ccr_literal(9, 2), site_div_lit);
    SCB_CCR &= ~CCR_DIV_0_TRP;
    SCB_SHCSR |= SHCSR_USGFAULTENA;
    fault_reset();
    report("unaligned load after ccr store", load_after_unalign_trp((uintptr_t)bytes + 1), site_unal);
    SCB_CCR &= ~CCR_UNALIGN_TRP;
    fault_reset();
    report("unaligned load", *(volatile uint32_t *)(uintptr_t)(bytes + 1), site_unal);
    SCB_SHCSR &= ~SHCSR_USGFAULTENA;
}

/* Which CCR bits a store keeps, and where exception entry puts the frame with and without STKALIGN. */
static void stkalign_cases(void)
{
    const uint32_t reset = SCB_CCR;
    put("ccr");
    field("reset", reset);
    SCB_CCR = 0xFFFFFFFFu;
    field("ones", SCB_CCR);
    SCB_CCR = 0;
    field("zero", SCB_CCR);
    put("\n");
    SCB_CCR = reset;
    for (uint32_t align = 0; align < 2; ++align) {
        if (align)
            SCB_CCR |= CCR_STKALIGN;
        else
            SCB_CCR &= ~CCR_STKALIGN;
        for (uint32_t odd = 0; odd < 2; ++odd) {
            put(align ? "stkalign=1" : "stkalign=0");
            put(odd ? " sp=8n+4" : " sp=8n");
            field("ccr", SCB_CCR);
            field("below", svc_frame_offset(odd));
            field("xpsr9", (svc_xpsr >> 9) & 1u);
            put("\n");
        }
    }
    SCB_CCR = reset;
}

int main(void)
{
    put("system space\n");
    privilege_cases();
    ccr_cases();
    stkalign_cases();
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

void end_loop(void)
{
    for (;;) {
    }
}
