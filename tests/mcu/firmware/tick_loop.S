/* SysTick every 1,000 cycles under a program that works meanwhile (tests/mcu/test_endurance.cpp,
 * bench/mcu_bench.cpp). The words at 0x20000000 set the run: the number of ticks to wait for, and the
 * iterations of work (a call with stack and RAM traffic, then a loop of arithmetic) done before waiting. The output does not depend on
 * where the ticks fall: the ticks counted (waited for with interrupts masked, so none can slip in
 * unseen), the work's checksum and the handler's own running value, as hexadecimal words through
 * semihosting SYS_WRITE0, then SYS_EXIT. ARMv6-M instructions only, so one file serves the M0+, M4
 * and M33. */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ PARAMS, 0x20000000     /* ticks to wait for, work iterations */
    .equ TICKS, 0x20000010      /* ticks taken, handler value */
    .equ ARRAY, 0x20000040      /* 16 words the work reads and writes */
    .equ BUF, 0x20000100        /* the printed line */
    .equ SYST_CSR, 0xE000E010
    .equ ICSR, 0xE000ED04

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
    str r1, [r0, #4]
    ldr r0, =ARRAY
    movs r2, #16
1:  stm r0!, {r1}
    subs r2, #1
    bne 1b
    ldr r0, =SYST_CSR
    ldr r1, =999
    str r1, [r0, #4]            /* reload: a period of 1,000 cycles */
    movs r1, #0
    str r1, [r0, #8]
    movs r1, #7                 /* enable, interrupt, processor clock */
    str r1, [r0]

    ldr r0, =PARAMS
    ldr r4, [r0, #4]
    movs r5, #0
    cmp r4, #0
    beq wait
    .global work_loop
work_loop:
    mov r0, r5
    mov r1, r4
    bl mix
    mov r5, r0
    movs r2, #64
1:  adds r5, r5, r4
    eors r5, r2
    subs r2, #1
    bne 1b
    subs r4, #1
    bne work_loop

    .global wait
wait:
    ldr r0, =TICKS
    ldr r1, =PARAMS
    ldr r1, [r1]
1:  cpsid i
    ldr r2, [r0]
    cmp r2, r1
    bhs 2f
    wfi
    cpsie i
    b 1b
2:  ldr r1, =SYST_CSR
    movs r2, #0
    str r2, [r1]
    ldr r1, =ICSR
    ldr r2, =(1 << 25)          /* PENDSTCLR */
    str r2, [r1]
    cpsie i

    ldr r1, =BUF
    ldr r0, =TICKS
    ldr r0, [r0]
    bl hex8
    movs r2, #' '
    strb r2, [r1]
    adds r1, #1
    mov r0, r5
    bl hex8
    movs r2, #' '
    strb r2, [r1]
    adds r1, #1
    ldr r0, =TICKS
    ldr r0, [r0, #4]
    bl hex8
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
hang:
    b hang

/* r0 = mix(r0, r1): one step of the work, through a word of ARRAY. */
    .thumb_func
    .global mix
mix:
    push {r4, r5, lr}
    ldr r2, =ARRAY
    lsls r3, r1, #28
    lsrs r3, r3, #26
    ldr r4, [r2, r3]
    adds r4, r4, r0
    eors r4, r1
    str r4, [r2, r3]
    adds r0, r0, r4
    movs r5, #13
    rors r0, r5
    pop {r4, r5, pc}

/* Writes the 8 hexadecimal digits of r0 at r1 and returns r1 past them. */
    .thumb_func
hex8:
    movs r2, #8
1:  lsrs r3, r0, #28
    cmp r3, #10
    blo 2f
    adds r3, #('a' - '0' - 10)
2:  adds r3, #'0'
    strb r3, [r1]
    adds r1, #1
    lsls r0, r0, #4
    subs r2, #1
    bne 1b
    bx lr

    .thumb_func
    .global tick_handler
tick_handler:
    ldr r0, =TICKS
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    ldr r1, [r0, #4]
    ldr r2, =1664525
    muls r1, r2, r1
    ldr r2, =1013904223
    adds r1, r1, r2
    str r1, [r0, #4]
    bx lr
    .ltorg
