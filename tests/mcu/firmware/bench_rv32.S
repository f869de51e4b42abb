/* Benchmark program for the simulated RV32 core and qemu-system-riscv32 -M virt (bench/mcu_bench.cpp), as
 * bench_m4.S is for the Cortex-M4: the words at 0x80010000 choose the work (mode 0: a tight arithmetic loop
 * `count` times 1,000,000 iterations; mode 1: the recursive Fibonacci number of 20 `count` times; mode 2:
 * the loop of mode 0 with the machine timer interrupting it every 1,000 cycles, its handler counting the
 * ticks in the word at 0x80010008), then a semihosting SYS_EXIT. Linked twice: at 0x20000000 for the
 * simulator's flash, at 0x80000000 for virt. */
    .text
    .global _start
_start:
    li t0, 0x80010000
    lw s0, 4(t0)                /* count */
    lw t1, 0(t0)                /* mode */
    li sp, 0x80020000
    li t2, 1
    beq t1, t2, calls
    beqz t1, loop
    sw zero, 8(t0)
    la t2, tick
    csrw mtvec, t2
    li t2, 0x0200bff8           /* mtime */
    lw t1, 0(t2)
    addi t1, t1, 1000
    li t2, 0x02004000           /* mtimecmp */
    sw zero, 4(t2)
    sw t1, 0(t2)
    li t2, 0x80                 /* MTIE */
    csrw mie, t2
    csrsi mstatus, 8

    .global loop
loop:
    beqz s0, done
    li a0, 1000000
1:  add a1, a1, a0
    xor a2, a2, a1
    addi a0, a0, -1
    bnez a0, 1b
    addi s0, s0, -1
    j loop

    .global calls
calls:
    beqz s0, done
    li a0, 20
    call fib
    addi s0, s0, -1
    j calls

    .global fib
fib:
    addi sp, sp, -16
    sw ra, 12(sp)
    sw s1, 8(sp)
    sw s2, 4(sp)
    li t0, 2
    blt a0, t0, 2f
    mv s1, a0
    addi a0, a0, -1
    call fib
    mv s2, a0
    addi a0, s1, -2
    call fib
    add a0, a0, s2
2:  lw ra, 12(sp)
    lw s1, 8(sp)
    lw s2, 4(sp)
    addi sp, sp, 16
    ret

    .balign 4
tick:
    addi sp, sp, -8
    sw t0, 0(sp)
    sw t1, 4(sp)
    li t0, 0x80010000
    lw t1, 8(t0)
    addi t1, t1, 1
    sw t1, 8(t0)
    li t0, 0x02004000
    lw t1, 0(t0)
    addi t1, t1, 1000
    sw t1, 0(t0)
    lw t0, 0(sp)
    lw t1, 4(sp)
    addi sp, sp, 8
    mret

    .global done
done:
    li a0, 0x18
    li a1, 0x20026
    .option push
    .option norvc
    .balign 16
    slli x0, x0, 0x1f
    ebreak
    srai x0, x0, 7
    .option pop
3:  j 3b
