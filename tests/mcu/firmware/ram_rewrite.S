/* Code that rewrites itself on every pass (tests/mcu/test_endurance.cpp): a routine in RAM returns its
 * immediate, which the loop changes before each call, so that the emulator translates the routine again
 * every time. The word at 0x20000000 is the number of passes; the sum of what the routine returned is
 * printed as a hexadecimal word through semihosting SYS_WRITE0, then SYS_EXIT. ARMv6-M instructions. */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ PARAMS, 0x20000000
    .equ BUF, 0x20000100
    .equ ROUTINE, 0x20001000

    .section .vectors, "a"
    .word 0x20008000
    .word reset + 1

    .text
    .thumb_func
    .global reset
reset:
    ldr r6, =ROUTINE
    ldr r1, =0x47702000         /* movs r0, #0; bx lr */
    str r1, [r6]
    ldr r4, =PARAMS
    ldr r4, [r4]
    movs r5, #0
    ldr r3, =0x2000
    cmp r4, #0
    beq done
    .global rewrite_loop
rewrite_loop:
    lsls r1, r4, #24
    lsrs r1, r1, #24
    orrs r1, r3
    strh r1, [r6]               /* movs r0, #(passes left & 0xFF) */
    adds r7, r6, #1
    blx r7
    adds r5, r5, r0
    subs r4, #1
    bne rewrite_loop
done:
    ldr r1, =BUF
    movs r2, #8
1:  lsrs r3, r5, #28
    cmp r3, #10
    blo 2f
    adds r3, #('a' - '0' - 10)
2:  adds r3, #'0'
    strb r3, [r1]
    adds r1, #1
    lsls r5, r5, #4
    subs r2, #1
    bne 1b
    movs r2, #'\n'
    strb r2, [r1]
    movs r2, #0
    strb r2, [r1, #1]
    movs r0, #0x04              /* SYS_WRITE0 */
    ldr r1, =BUF
    bkpt 0xab
    movs r0, #0x18              /* SYS_EXIT, ADP_Stopped_ApplicationExit */
    ldr r1, =0x20026
    bkpt 0xab
3:  b 3b
    .ltorg
