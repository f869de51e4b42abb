/* Exceptions made due by the instruction itself are taken before the next instruction, whether the core
 * runs or single-steps: a store to the NVIC's set-pending register, CPSIE I, a lower BASEPRI and MSR
 * PRIMASK. Each case sets r4 to '0' and counts it up after the instruction; the handlers append their
 * letter and r4 as they find it to `log`, which the program prints through semihosting (SYS_WRITE0)
 * before SYS_EXIT. Runs on the simulated Cortex-M4 and M33 and on qemu-system-arm -M mps2-an386 alike
 * (tests/mcu/firmware/qemu_steps.py records QEMU's output and single-step sequence). */
    .syntax unified
    .cpu cortex-m4
    .thumb

    .section .vectors, "a"
    .word 0x20010000
    .word reset + 1
    .rept 12
    .word hang + 1
    .endr
    .word pendsv + 1            /* 14 PendSV */
    .word hang + 1              /* 15 SysTick */
    .word irq0 + 1              /* 16 IRQ0 */

    .text
    .thumb_func
    .global reset
reset:
    ldr r7, =log
    ldr r0, =0xE000E100         /* ISER0: IRQ0 */
    movs r1, #1
    str r1, [r0]
    ldr r5, =0xE000ED04         /* ICSR */
    mov.w r6, #0x10000000       /* PENDSVSET */

    /* ISPR0: the store pends IRQ0 */
    movs r4, #'0'
    ldr r0, =0xE000E200
    movs r1, #1
    .global case_store
case_store:
    str r1, [r0]
    adds r4, #1
    adds r4, #1

    /* CPSIE I unmasks a pending PendSV */
    cpsid i
    str r6, [r5]
    movs r4, #'0'
    .global case_cpsie
case_cpsie:
    cpsie i
    adds r4, #1
    adds r4, #1

    /* MSR PRIMASK unmasks it */
    cpsid i
    str r6, [r5]
    movs r4, #'0'
    movs r0, #0
    .global case_primask
case_primask:
    msr primask, r0
    adds r4, #1
    adds r4, #1

    /* A lower BASEPRI lets PendSV (priority 0x80) in */
    ldr r0, =0xE000ED20         /* SHPR3: PendSV priority in bits 23:16 */
    mov.w r1, #0x00800000
    str r1, [r0]
    movs r0, #0x40
    msr basepri, r0
    str r6, [r5]
    movs r4, #'0'
    movs r0, #0
    .global case_basepri
case_basepri:
    msr basepri, r0
    adds r4, #1
    adds r4, #1

    movs r0, #0
    strb r0, [r7]
    movs r0, #4                 /* SYS_WRITE0 */
    ldr r1, =log
    bkpt 0xab
    movs r0, #0x18              /* SYS_EXIT, ADP_Stopped_ApplicationExit */
    ldr r1, =0x20026
    bkpt 0xab
    .global hang
hang:
    b hang

    .thumb_func
pendsv:
    movs r0, #'P'
    b record
    .thumb_func
irq0:
    movs r0, #'A'
record:
    strb r0, [r7], #1
    strb r4, [r7], #1
    bx lr

    .ltorg

    .bss
    .global log
log:
    .space 32
