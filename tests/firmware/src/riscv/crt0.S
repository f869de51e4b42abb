/* RISC-V start-up: reset entry, machine-mode trap vector table, .data copy and .bss clear. */
    .file "src/riscv/crt0.S"
    .section .init, "ax"
    .global _start
    .type _start, @function
_start:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    la sp, _estack
    la t0, trap_vector_table
    ori t0, t0, 1           /* vectored mode */
    csrw mtvec, t0

    la t0, _sidata
    la t1, _sdata
    la t2, _edata
1:  bgeu t1, t2, 2f
    lw t3, 0(t0)
    sw t3, 0(t1)
    addi t0, t0, 4
    addi t1, t1, 4
    j 1b
2:
    la t1, _sbss
    la t2, _ebss
3:  bgeu t1, t2, 4f
    sw zero, 0(t1)
    addi t1, t1, 4
    j 3b
4:
    call main
    j end_loop
    .size _start, . - _start

/* Entry 0 takes synchronous exceptions, entry n interrupt cause n; each slot is one 4-byte jump. */
    .section .text.trap_vector_table, "ax"
    .balign 64
    .global trap_vector_table
    .type trap_vector_table, @function
trap_vector_table:
    .option push
    .option norvc
    j trap_exception
    .rept 15
    j trap_unexpected
    .endr
    .option pop
    .size trap_vector_table, . - trap_vector_table
