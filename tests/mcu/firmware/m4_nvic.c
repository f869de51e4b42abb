/* NVIC test program: priorities, preemption, BASEPRI and PRIMASK masking, tail-chaining into PendSV,
 * WFI woken by SysTick. Every handler appends an id and its EXC_RETURN to `events`. */
#include <stdint.h>

extern uint32_t _estack[];

#define REG(a) (*(volatile uint32_t *)(a))
#define REG8(a) (*(volatile uint8_t *)(a))
#define NVIC_ISER0 REG(0xE000E100u)
#define NVIC_ISPR0 REG(0xE000E200u)
#define NVIC_IPR(n) REG8(0xE000E400u + (n))
#define SCB_ICSR REG(0xE000ED04u)
#define SCB_SHPR3 REG(0xE000ED20u)
#define STIR REG(0xE000EF00u)
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)

volatile uint32_t events[32];
volatile uint32_t exc_returns[32];
volatile uint32_t count;
volatile uint32_t done;
volatile uint32_t control_in_handler;
volatile uint32_t basepri_unprivileged;
volatile uint32_t basepri_privileged;

static void log_event(uint32_t id, uint32_t lr)
{
    if (count < 32) {
        events[count] = id;
        exc_returns[count] = lr;
        ++count;
    }
}

#define HANDLER(name, id, body)                                                 \
    void name##_c(uint32_t lr)                                                   \
    {                                                                            \
        log_event(id, lr);                                                       \
        body;                                                                    \
    }                                                                            \
    __attribute__((naked)) void name(void) { __asm volatile("mov r0, lr\n\tb " #name "_c"); }

HANDLER(Irq0_Handler, 0x10, { STIR = 1; SCB_ICSR = 1u << 28; log_event(0x20, 0); })
HANDLER(Irq1_Handler, 0x11, {})
HANDLER(PendSV_Handler, 0x0E, {})
HANDLER(SysTick_Handler, 0x0F, { SYST_CSR = 0; })
HANDLER(SVC_Handler, 0x60, {
    uint32_t c;
    __asm volatile("mrs %0, control" : "=r"(c));
    control_in_handler = c;
    /* Thread mode becomes privileged again on return. */
    __asm volatile("msr control, %0\n\tisb" ::"r"(c & ~1u));
})

void Reset_Handler(void);
void Default_Handler(void)
{
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) void (*const vectors[18])(void) = {
    (void (*)(void))_estack, Reset_Handler, Default_Handler, Default_Handler, Default_Handler, Default_Handler,
    Default_Handler, 0, 0, 0, 0, SVC_Handler, Default_Handler, 0, PendSV_Handler, SysTick_Handler,
    Irq0_Handler, Irq1_Handler,
};

void Reset_Handler(void)
{
    NVIC_IPR(0) = 0x80;
    NVIC_IPR(1) = 0x40;
    SCB_SHPR3 = (0xE0u << 16) | (0xC0u << 24);   /* PendSV, SysTick */
    NVIC_ISER0 = 3;

    /* BASEPRI 0x80 masks IRQ0 (priority 0x80) until it is lowered. */
    __asm volatile("msr basepri, %0" ::"r"(0x80u));
    NVIC_ISPR0 = 1;
    log_event(0x30, 0);
    __asm volatile("msr basepri, %0" ::"r"(0u));
    log_event(0x31, 0);

    /* PRIMASK holds IRQ1 back; WFI still wakes; the interrupt runs after CPSIE. */
    __asm volatile("cpsid i");
    NVIC_ISPR0 = 2;
    __asm volatile("wfi");
    log_event(0x40, 0);
    __asm volatile("cpsie i");
    log_event(0x41, 0);

    /* WFI woken by SysTick. */
    SYST_RVR = 1000;
    SYST_CVR = 0;
    SYST_CSR = 7;
    __asm volatile("wfi");
    log_event(0x50, 0);

    /* Unprivileged Thread mode on the process stack: BASEPRI writes are ignored there; SVC comes back
     * privileged because the handler cleared nPRIV. */
    {
        uint32_t v;
        __asm volatile("msr psp, %0" ::"r"(0x2000C000u));
        __asm volatile("msr control, %0\n\tisb" ::"r"(3u));
        __asm volatile("msr basepri, %1\n\tmrs %0, basepri" : "=r"(v) : "r"(0x40u));
        basepri_unprivileged = v;
        __asm volatile(".global svc_unprivileged\nsvc_unprivileged:\n\tsvc #3");
        __asm volatile("msr basepri, %1\n\tmrs %0, basepri\n\tmsr basepri, %2" : "=r"(v) : "r"(0x40u), "r"(0u));
        basepri_privileged = v;
        __asm volatile("msr control, %0\n\tisb" ::"r"(0u));
    }

    done = 1;
    __asm volatile("movs r0, #0x18\n\tldr r1, =0x20026\n\tbkpt 0xAB\n\t.ltorg" ::: "r0", "r1");
    for (;;) {
    }
}
