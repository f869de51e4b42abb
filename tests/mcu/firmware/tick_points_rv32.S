/* Where timer interrupts come on RV32 (tests/mcu/test_interrupt_points.cpp): the machine timer every 61
 * cycles under a loop of 530 straight instructions, longer than the emulator translates in one go, and a
 * call; the handler counts the ticks in the word at 0x80000000 and stops the timer at 40. The program exits
 * through semihosting once the timer has stopped. */
    .equ TICKS, 0x80000000
    .equ MTIMECMP, 0x02004000
    .equ MTIME, 0x0200BFF8

    .text
    .global _start
_start:
    li sp, 0x80008000
    la t0, tick_handler
    csrw mtvec, t0
    li t0, TICKS
    sw zero, 0(t0)
    li t0, MTIME
    lw t1, 0(t0)
    addi t1, t1, 61
    li t0, MTIMECMP
    sw t1, 0(t0)
    sw zero, 4(t0)
    li t0, 0x80                 /* MTIE */
    csrw mie, t0
    csrsi mstatus, 8            /* MIE */
    .global straight
straight:
    .rept 530
    addi a1, a1, 1
    .endr
    call work
    li t0, TICKS
    lw t0, 0(t0)
    li t1, 40
    bltu t0, t1, straight
    li a0, 0x18                 /* SYS_EXIT, ADP_Stopped_ApplicationExit */
    li a1, 0x20026
    .balign 16
    .option push
    .option norvc
    slli x0, x0, 0x1f
    ebreak
    srai x0, x0, 7
    .option pop
1:  j 1b

work:
    li a2, 5
1:  add a1, a1, a2
    addi a2, a2, -1
    bnez a2, 1b
    ret

    .balign 4
    .global tick_handler
tick_handler:
    li t3, TICKS
    lw t4, 0(t3)
    addi t4, t4, 1
    sw t4, 0(t3)
    li t3, MTIMECMP
    li t5, 40
    bgeu t4, t5, 1f
    lw t4, 0(t3)
    addi t4, t4, 61
    sw t4, 0(t3)
    mret
1:  li t4, -1
    sw t4, 0(t3)
    sw t4, 4(t3)
    mret
