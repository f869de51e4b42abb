/* Where timer interrupts come (tests/mcu/test_interrupt_points.cpp): SysTick every 61 cycles under a loop of
 * 530 straight instructions, longer than the emulator translates in one go, and a call; the handler counts
 * the ticks in the word at 0x20000000 and stops the timer at 40. The program exits through semihosting
 * once the timer has stopped. ARMv6-M instructions only, so one file serves the M0+, M4 and M33. */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ TICKS, 0x20000000
    .equ SYST_CSR, 0xE000E010

    .section .vectors, "a"
    .word 0x20008000
    .word reset + 1
    .rept 13
    .word hang + 1
    .endr
    .word tick_handler + 1

    .text
    .thumb_func
    .global reset
reset:
    ldr r0, =TICKS
    movs r1, #0
    str r1, [r0]
    ldr r0, =SYST_CSR
    movs r1, #60                /* reload: a period of 61 cycles */
    str r1, [r0, #4]
    movs r1, #0
    str r1, [r0, #8]
    movs r1, #7                 /* enable, interrupt, processor clock */
    str r1, [r0]
    b straight
    .ltorg
    .global straight
straight:
    .rept 530
    adds r1, #1
    .endr
    bl work
    ldr r0, stcsr
    ldr r0, [r0]
    lsls r0, r0, #31            /* the enable bit */
    beq done
    b straight
done:
    movs r0, #0x18              /* SYS_EXIT, ADP_Stopped_ApplicationExit */
    ldr r1, =0x20026
    bkpt 0xab
hang:
    b hang
    .balign 4
stcsr:
    .word SYST_CSR

    .thumb_func
work:
    movs r2, #5
1:  adds r1, r1, r2
    subs r2, #1
    bne 1b
    bx lr

    .thumb_func
    .global tick_handler
tick_handler:
    ldr r0, =TICKS
    ldr r2, [r0]
    adds r2, #1
    str r2, [r0]
    cmp r2, #40
    blo 1f
    ldr r0, =SYST_CSR
    movs r2, #0
    str r2, [r0]
1:  bx lr
    .ltorg
