/* Exceptions pended by a store to the System Control Space are taken right after the store, before the
 * next instruction, even when more instructions follow in straight-line code. Each case sets r4 to '0'
 * and counts it up after the store; the handlers append their letter and r4 as they find it to `log`,
 * which the program prints through semihosting (SYS_WRITE0) before SYS_EXIT. Runs on the simulated
 * Cortex-M4 and on qemu-system-arm -M mps2-an386 alike. */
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
    .word irq1 + 1              /* 17 IRQ1 */

    .text
    .thumb_func
    .global reset
reset:
    ldr r7, =log
    ldr r0, =0xE000E100         /* ISER0: IRQ0 and IRQ1 */
    movs r1, #3
    str r1, [r0]

    /* ICSR.PENDSVSET, the base made by MOV.W and the offset in the store */
    movs r4, #'0'
    mov.w r3, #0xE000E000
    mov.w r2, #0x10000000
    .global icsr_store
icsr_store:
    str.w r2, [r3, #0xD04]
    adds r4, #1
    adds r4, #1
    b 1f
1:
    /* STIR: IRQ0, the base from a literal */
    movs r4, #'0'
    ldr r0, =0xE000EF00
    movs r1, #0
    str r1, [r0]
    adds r4, #1
    adds r4, #1
    b 2f
2:
    /* ISPR0: IRQ1, the base from MOVW/MOVT */
    movs r4, #'0'
    movw r0, #0xE200
    movt r0, #0xE000
    movs r1, #2
    str r1, [r0]
    adds r4, #1
    adds r4, #1
    b 3f
3:
    /* PendSV set while PRIMASK masks it: taken once CPSIE unmasks it, not at the store */
    movs r4, #'0'
    cpsid i
    ldr r0, =0xE000ED04
    mov.w r1, #0x10000000
    str r1, [r0]
    adds r4, #1
    cpsie i
    adds r4, #1
    adds r4, #1
    b 4f
4:
    /* ICSR.PENDSVSET, the base set up in an earlier block (as before a loop) */
    ldr r5, =0xE000ED04
    mov.w r6, #0x10000000
    b 5f
5:
    movs r4, #'0'
    str r6, [r5]
    adds r4, #1
    adds r4, #1
    b 6f
6:
    /* ICSR.PENDSVSET through a function given the register's address */
    movs r4, #'0'
    ldr r0, =0xE000ED04
    mov.w r1, #0x10000000
    bl store_word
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
    .global store_word
store_word:
    str r1, [r0]
    adds r4, #1
    adds r4, #1
    bx lr

    .thumb_func
pendsv:
    movs r0, #'P'
    b record
    .thumb_func
irq0:
    movs r0, #'A'
    b record
    .thumb_func
irq1:
    movs r0, #'B'
record:
    strb r0, [r7], #1
    strb r4, [r7], #1
    bx lr

    .ltorg

    .bss
    .global log
log:
    .space 32
