/* Exception-model test program: SVC with basic and FP frames, SysTick on the process stack with the FPU
 * in use, a bus fault
 * escalated to HardFault, a recursive function and a watched variable. Every handler copies the frame it
 * was given so that the host can compare it with the state before the exception. */
#include <stdint.h>

/* Takes the processor through a fixed series of exceptions and leaves the evidence in global
   variables. Reset_Handler enables the FPU, sets up RAM, then runs the steps in order, writing
   stage before each, and ends with a semihosting exit. The naked entries pass the stacked frame
   and EXC_RETURN to C bodies, which copy them to the globals. Global labels in the assembly mark
   the addresses that stacked program counters can be compared with. */
extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[], _psp_top[];

#define REG(a) (*(volatile uint32_t *)(a))
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)
#define SCB_CPACR REG(0xE000ED88u)
#define SCB_CFSR REG(0xE000ED28u)
#define SCB_HFSR REG(0xE000ED2Cu)
#define SCB_BFAR REG(0xE000ED38u)
#define ITM_PORT0 (*(volatile uint8_t *)0xE0000000u)
#define ITM_TER REG(0xE0000E00u)
#define ITM_TCR REG(0xE0000E80u)

volatile uint32_t svc_frame1[8];
volatile uint32_t svc_lr1;
/* 26 words is the extended frame: 8 basic words, s0 to s15, FPSCR and one reserved word. */
volatile uint32_t svc_frame2[26];
volatile uint32_t svc_lr2;
volatile uint32_t systick_frame[26];
volatile uint32_t systick_lr;
volatile uint32_t systick_sp;
volatile uint32_t systick_count;
volatile uint32_t hf_cfsr, hf_hfsr, hf_bfar, hf_lr;
volatile uint32_t hf_frame[8];
volatile uint32_t fp_after[4];
volatile uint32_t watched;
volatile uint32_t watched_copy;
volatile uint32_t fact_result;
volatile uint32_t stage;

void Reset_Handler(void);
void SVC_Handler(void);
void SysTick_Handler(void);
void HardFault_Handler(void);
void Default_Handler(void);

/* The position is the exception number, so 3 is HardFault, 11 SVC and 15 SysTick. Entry 0 is the
   initial stack pointer, not a handler. */
__attribute__((section(".vectors"), used)) void (*const vectors[16])(void) = {
    (void (*)(void))_estack, Reset_Handler, Default_Handler, HardFault_Handler, Default_Handler, Default_Handler,
    Default_Handler, 0, 0, 0, 0, SVC_Handler, Default_Handler, 0, Default_Handler, SysTick_Handler,
};

void Default_Handler(void)
{
    for (;;) {
    }
}

/* Naked entries: r0 = the frame (MSP or PSP by EXC_RETURN bit 2), r1 = EXC_RETURN. */
#define FRAME_ENTRY(name, body)                                                                            \
    __attribute__((naked)) void name(void)                                                                  \
    {                                                                                                       \
        __asm volatile("tst lr, #4\n\tite eq\n\tmrseq r0, msp\n\tmrsne r0, psp\n\tmov r1, lr\n\tb " body); \
    }

void svc_c(uint32_t *frame, uint32_t lr)
{
    /* EXC_RETURN bit 4 is set for a basic frame: 0xFFFFFFF9 gives 8 words, 0xFFFFFFE9 gives 26. */
    uint32_t n = (lr & 0x10u) ? 8u : 26u;
    /* frame[6] is the stacked return address, just past the 2-byte SVC instruction, whose low byte
       holds the call number. */
    uint32_t number = ((const uint16_t *)(frame[6] - 2))[0] & 0xFFu;
    if (number == 1) {
        for (uint32_t i = 0; i < 8; ++i)
            svc_frame1[i] = frame[i];
        svc_lr1 = lr;
    } else {
        for (uint32_t i = 0; i < n; ++i)
            svc_frame2[i] = frame[i];
        svc_lr2 = lr;
        /* Clobber FP registers: the frame must restore them. */
        __asm volatile("vmov s0, %0\n\tvmov s1, %0\n\tvmov s15, %0" ::"r"(0xDEADBEEFu) : "s0", "s1", "s15");
    }
}
/* The entry branches instead of calling, so lr still holds EXC_RETURN and the return from the C
   body ends the exception. */
FRAME_ENTRY(SVC_Handler, "svc_c")

void systick_c(uint32_t *frame, uint32_t lr)
{
    /* Only the first tick is recorded, so later ones cannot overwrite its frame. */
    if (systick_count == 0) {
        uint32_t n = (lr & 0x10u) ? 8u : 26u;
        for (uint32_t i = 0; i < n; ++i)
            systick_frame[i] = frame[i];
        systick_lr = lr;
        systick_sp = (uint32_t)frame;
    }
    ++systick_count;
}
FRAME_ENTRY(SysTick_Handler, "systick_c")

void hardfault_c(uint32_t *frame, uint32_t lr)
{
    hf_cfsr = SCB_CFSR;
    hf_hfsr = SCB_HFSR;
    hf_bfar = SCB_BFAR;
    hf_lr = lr;
    /* The basic words come first in either frame layout. They are copied before the PC is
       advanced, so hf_frame[6] keeps the address of the faulting load; without the advance, the
       load would run and fault again. */
    for (uint32_t i = 0; i < 8; ++i)
        hf_frame[i] = frame[i];
    /* Resume after the faulting 4-byte load. */
    frame[6] += 4;
}
FRAME_ENTRY(HardFault_Handler, "hardfault_c")

__attribute__((noinline)) uint32_t fact(uint32_t n)
{
    /* fact(6) is 720; results wrap from n = 13 on. */
    if (n <= 1)
        return 1;
    return n * fact(n - 1);
}

__attribute__((noinline, naked)) void svc_basic(void)
{
    /* Known values in the registers that are stacked. */
    __asm volatile("push {r4, lr}\n\t"
                   "movs r0, #0x10\n\tmovs r1, #0x11\n\tmovs r2, #0x12\n\tmovs r3, #0x13\n\t"
                   "mov r12, r3\n\tadds r12, #1\n\t"
                   "mov r4, lr\n\tldr lr, =0x0BADC0DE\n\t"
                   "svc #1\n\t"
                   ".global svc_ret1\nsvc_ret1:\n\t"
                   "mov lr, r4\n\tpop {r4, pc}\n\t.ltorg");
}

__attribute__((noinline)) void svc_fp(void)
{
    /* Loads 1.0, 2.0 and 15.0, making s2 3.0. Using the FPU in Thread mode is what makes the SVC
       stack an extended frame. */
    __asm volatile("vmov s0, %0\n\tvmov s1, %1\n\tvmov s15, %2\n\tvadd.f32 s2, s0, s1\n\t"
                   "svc #2\n\t"
                   ".global svc_ret2\nsvc_ret2:\n\t"
                   ::"r"(0x3F800000u), "r"(0x40000000u), "r"(0x41700000u)
                   : "s0", "s1", "s2", "s15");
    /* svc_c overwrote s0, s1 and s15, so finding the old values here shows that exception return
       restored them. */
    __asm volatile("vmov %0, s0\n\tvmov %1, s1\n\tvmov %2, s2\n\tvmov %3, s15"
                   : "=r"(fp_after[0]), "=r"(fp_after[1]), "=r"(fp_after[2]), "=r"(fp_after[3]));
}

__attribute__((noinline)) void systick_on_psp(void)
{
    /* Thread mode on the process stack while SysTick fires. */
    __asm volatile("msr psp, %0\n\tmovs r0, #2\n\tmsr control, r0\n\tisb" ::"r"(_psp_top) : "r0");
    /* Floating point in use when the interrupt comes: the frame is the extended one. */
    __asm volatile("vmov s4, %0\n\tvadd.f32 s5, s4, s4" ::"r"(0x40A00000u) : "s4", "s5");
    /* The reload value and the cleared counter come before the enable, so the first period is a
       full 601 cycles. */
    SYST_RVR = 600;
    SYST_CVR = 0;
    SYST_CSR = 7;
    /* Spins until systick_c has counted three ticks. */
    __asm volatile(".global spin_start\nspin_start:\n\t"
                   "1: ldr r1, [%0]\n\tcmp r1, #3\n\tblo 1b\n\t"
                   ".global spin_end\nspin_end:" ::"r"(&systick_count) : "r1", "cc", "memory");
    SYST_CSR = 0;
    /* Returns to the main stack before the function ends, since it was entered on that stack. */
    __asm volatile("movs r0, #0\n\tmsr control, r0\n\tisb" ::: "r0");
}

__attribute__((noinline)) void bus_fault(void)
{
    /* The .w form forces a 4-byte load, matching the 4 that hardfault_c adds to the PC. */
    __asm volatile("ldr r0, =0x30000000\n\t"
                   ".global fault_insn\nfault_insn:\n\t"
                   "ldr.w r0, [r0]\n\t.ltorg" ::: "r0");
}

__attribute__((noinline)) void sh_exit(void)
{
    /* Arm semihosting call: r0 selects the exit operation and r1 gives the reason, a normal
       application exit. */
    __asm volatile("movs r0, #0x18\n\tldr r1, =0x20026\n\tbkpt 0xAB\n\t.ltorg" ::: "r0", "r1");
}

void Reset_Handler(void)
{
    /* FPU access must be granted before the first floating-point instruction; the barriers make it
       take effect. */
    SCB_CPACR |= 0xFu << 20;
    __asm volatile("dsb\n\tisb");
    for (uint32_t *s = _sidata, *d = _sdata; d < _edata;)
        *d++ = *s++;
    for (uint32_t *d = _sbss; d < _ebss;)
        *d++ = 0;

    /* Set only after the .bss loop, which would otherwise clear it. */
    stage = 1;
    fact_result = fact(6);
    stage = 2;
    /* Because watched is volatile, both writes and the read between them really happen, and
       watched_copy ends up as 0x1234. */
    watched = 0x1234;
    watched_copy = watched;
    watched = 0x5678;
    stage = 3;
    /* Comes before svc_fp and its floating-point instructions, so that this SVC can stack a basic
       frame. */
    svc_basic();
    stage = 4;
    svc_fp();
    stage = 5;
    systick_on_psp();
    stage = 6;
    bus_fault();
    stage = 7;
    ITM_TCR = 1;
    ITM_TER = 1;
    for (const char *p = "itm ok"; *p; ++p)
        ITM_PORT0 = (uint8_t)*p;
    stage = 8;
    sh_exit();
    for (;;) {
    }
}
