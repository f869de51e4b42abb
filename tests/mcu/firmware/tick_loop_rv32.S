/* The machine timer every 1,000 cycles under a program that works meanwhile: tick_loop.S for the RV32
 * core, with the same parameters at 0x80000000 and the same printed line. The handler moves mtimecmp on by
 * exactly one period. */
    .equ PARAMS, 0x80000000
    .equ TICKS, 0x80000010
    .equ ARRAY, 0x80000040
    .equ BUF, 0x80000100
    .equ MTIMECMP, 0x02004000

    .text
    .global _start
_start:
    li sp, 0x80008000
    li t0, TICKS
    sw zero, 0(t0)
    sw zero, 4(t0)
    li t0, ARRAY
    li t1, 16
1:  sw zero, 0(t0)
    addi t0, t0, 4
    addi t1, t1, -1
    bnez t1, 1b
    la t0, tick_handler
    csrw mtvec, t0
    li t0, MTIMECMP
    sw zero, 4(t0)
    li t1, 1000
    sw t1, 0(t0)
    li t0, 0x80                 /* MTIE */
    csrw mie, t0
    csrsi mstatus, 8

    li t0, PARAMS
    lw s0, 4(t0)
    li s1, 0
    beqz s0, wait
    .global work_loop
work_loop:
    mv a0, s1
    mv a1, s0
    call mix
    mv s1, a0
    li t1, 64
1:  add s1, s1, s0
    xor s1, s1, t1
    addi t1, t1, -1
    bnez t1, 1b
    addi s0, s0, -1
    bnez s0, work_loop

    .global wait
wait:
    li t0, TICKS
    li t1, PARAMS
    lw t1, 0(t1)
1:  csrci mstatus, 8
    lw t2, 0(t0)
    bgeu t2, t1, 2f
    wfi
    csrsi mstatus, 8
    j 1b
2:  csrw mie, zero
    li t0, MTIMECMP
    li t1, -1
    sw t1, 4(t0)
    sw t1, 0(t0)
    csrsi mstatus, 8

    li a1, BUF
    li t0, TICKS
    lw a0, 0(t0)
    call hex8
    li t0, ' '
    sb t0, 0(a1)
    addi a1, a1, 1
    mv a0, s1
    call hex8
    li t0, ' '
    sb t0, 0(a1)
    addi a1, a1, 1
    li t0, TICKS
    lw a0, 4(t0)
    call hex8
    li t0, '\n'
    sb t0, 0(a1)
    sb zero, 1(a1)
    li a0, 0x04                 /* SYS_WRITE0 */
    li a1, BUF
    call semihost
    li a0, 0x18                 /* SYS_EXIT, ADP_Stopped_ApplicationExit */
    li a1, 0x20026
    call semihost
hang:
    j hang

/* a0 = mix(a0, a1): one step of the work, through a word of ARRAY. */
    .global mix
mix:
    addi sp, sp, -16
    sw ra, 12(sp)
    sw s0, 8(sp)
    li t0, ARRAY
    andi t1, a1, 15
    slli t1, t1, 2
    add t1, t0, t1
    lw s0, 0(t1)
    add s0, s0, a0
    xor s0, s0, a1
    sw s0, 0(t1)
    add a0, a0, s0
    srli t2, a0, 13
    slli a0, a0, 19
    or a0, a0, t2
    lw ra, 12(sp)
    lw s0, 8(sp)
    addi sp, sp, 16
    ret

/* Writes the 8 hexadecimal digits of a0 at a1 and returns a1 past them. */
hex8:
    li t1, 8
1:  srli t0, a0, 28
    li t2, 10
    bltu t0, t2, 2f
    addi t0, t0, 'a' - '0' - 10
2:  addi t0, t0, '0'
    sb t0, 0(a1)
    addi a1, a1, 1
    slli a0, a0, 4
    addi t1, t1, -1
    bnez t1, 1b
    ret

    .option push
    .option norvc
    .balign 16
semihost:
    slli x0, x0, 0x1f
    ebreak
    srai x0, x0, 7
    ret
    .option pop

    .balign 4
    .global tick_handler
tick_handler:
    addi sp, sp, -16
    sw t0, 0(sp)
    sw t1, 4(sp)
    sw t2, 8(sp)
    li t0, TICKS
    lw t1, 0(t0)
    addi t1, t1, 1
    sw t1, 0(t0)
    lw t1, 4(t0)
    li t2, 1664525
    mul t1, t1, t2
    li t2, 1013904223
    add t1, t1, t2
    sw t1, 4(t0)
    li t0, MTIMECMP
    lw t1, 0(t0)
    addi t2, t1, 1000
    sw t2, 0(t0)
    sltu t1, t2, t1
    lw t2, 4(t0)
    add t2, t2, t1
    sw t2, 4(t0)
    lw t0, 0(sp)
    lw t1, 4(sp)
    lw t2, 8(sp)
    addi sp, sp, 16
    mret
