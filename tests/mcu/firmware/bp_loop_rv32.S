/* The breakpoint endurance loop for the RV32 core (see bp_loop.S): s1 counts the iterations. */
    .option norvc
    .text
    .global _start
_start:
    la t0, loop_count
    lw s0, 0(t0)
    li s1, 0
    .global loop_body
loop_body:
    addi s1, s1, 1
    addi s0, s0, -1
    bnez s0, loop_body
    li a0, 0x18                 /* SYS_EXIT, ADP_Stopped_ApplicationExit */
    li a1, 0x20026
    .balign 16
    slli x0, x0, 0x1f
    ebreak
    srai x0, x0, 7
1:  j 1b
    .balign 4
    .global loop_count
loop_count:
    .word 2000000
