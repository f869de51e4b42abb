/* A loop of `loop_count` iterations for breakpoint endurance tests (tests/mcu/test_endurance.cpp): the
 * debugger stops at `loop_body` once per iteration; r5 counts the iterations; then a semihosting SYS_EXIT.
 * Thumb instructions of ARMv6-M only, so one file serves the M0+, M4 and M33. */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .section .vectors, "a"
    .word 0x20008000
    .word reset + 1

    .text
    .thumb_func
    .global reset
reset:
    ldr r4, loop_count
    movs r5, #0
    .global loop_body
loop_body:
    adds r5, #1
    subs r4, #1
    bne loop_body
    movs r0, #0x18              /* SYS_EXIT, ADP_Stopped_ApplicationExit */
    ldr r1, =0x20026
    bkpt 0xab
1:  b 1b
    .ltorg
    .align 2
    .global loop_count
loop_count:
    .word 2000000
