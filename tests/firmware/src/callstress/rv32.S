/* RV32 part of the call-depth program in assembly: the vectored trap table (placed lowest, where the
 * debugger looks for it), start-up, the trap entries, setjmp and longjmp. Each trap entry keeps mepc and
 * mstatus on the stack, so that the C handler may take the next trap before it returns. */
    .file "src/callstress/rv32.S"

    .section .vectors, "ax"
    .balign 64
    .global cs_vectors
    .type cs_vectors, @function
cs_vectors:
    .option push
    .option norvc
    j cs_exception_entry    /* 0: synchronous exceptions */
    j cs_unexpected
    j cs_unexpected
    j cs_soft_entry         /* 3: machine software interrupt */
    j cs_unexpected
    j cs_unexpected
    j cs_unexpected
    j cs_timer_entry        /* 7: machine timer interrupt */
    .rept 8
    j cs_unexpected
    .endr
    .option pop
    .size cs_vectors, . - cs_vectors

    .section .init, "ax"
    .global _start
    .type _start, @function
_start:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    la sp, _estack
    la t0, cs_vectors
    ori t0, t0, 1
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
2:  la t1, _sbss
    la t2, _ebss
3:  bgeu t1, t2, 4f
    sw zero, 0(t1)
    addi t1, t1, 4
    j 3b
4:  call main
5:  j 5b
    .size _start, . - _start

    .text
    .balign 4
    .global cs_unexpected
    .type cs_unexpected, @function
cs_unexpected:
    j cs_unexpected
    .size cs_unexpected, . - cs_unexpected

/* a0 = mcause, a1 = the saved registers (mepc at word 16) */
.macro TRAP_ENTRY name, handler
    .text
    .balign 4
    .global \name
    .type \name, @function
\name:
    addi sp, sp, -80
    sw ra, 0(sp)
    sw t0, 4(sp)
    sw t1, 8(sp)
    sw t2, 12(sp)
    sw a0, 16(sp)
    sw a1, 20(sp)
    sw a2, 24(sp)
    sw a3, 28(sp)
    sw a4, 32(sp)
    sw a5, 36(sp)
    sw a6, 40(sp)
    sw a7, 44(sp)
    sw t3, 48(sp)
    sw t4, 52(sp)
    sw t5, 56(sp)
    sw t6, 60(sp)
    csrr t0, mepc
    sw t0, 64(sp)
    csrr t0, mstatus
    sw t0, 68(sp)
    csrr a0, mcause
    mv a1, sp
    call \handler
    csrci mstatus, 8
    lw t0, 64(sp)
    csrw mepc, t0
    lw t0, 68(sp)
    csrw mstatus, t0
    lw ra, 0(sp)
    lw t0, 4(sp)
    lw t1, 8(sp)
    lw t2, 12(sp)
    lw a0, 16(sp)
    lw a1, 20(sp)
    lw a2, 24(sp)
    lw a3, 28(sp)
    lw a4, 32(sp)
    lw a5, 36(sp)
    lw a6, 40(sp)
    lw a7, 44(sp)
    lw t3, 48(sp)
    lw t4, 52(sp)
    lw t5, 56(sp)
    lw t6, 60(sp)
    addi sp, sp, 80
    mret
    .size \name, . - \name
.endm

    TRAP_ENTRY cs_exception_entry, cs_exception
    TRAP_ENTRY cs_soft_entry, cs_soft_isr
    TRAP_ENTRY cs_timer_entry, cs_timer_isr

/* ra, sp, s0-s11 */
    .text
    .balign 4
    .global cs_setjmp
    .type cs_setjmp, @function
cs_setjmp:
    sw ra, 0(a0)
    sw sp, 4(a0)
    sw s0, 8(a0)
    sw s1, 12(a0)
    sw s2, 16(a0)
    sw s3, 20(a0)
    sw s4, 24(a0)
    sw s5, 28(a0)
    sw s6, 32(a0)
    sw s7, 36(a0)
    sw s8, 40(a0)
    sw s9, 44(a0)
    sw s10, 48(a0)
    sw s11, 52(a0)
    li a0, 0
    ret
    .size cs_setjmp, . - cs_setjmp

    .global cs_longjmp
    .type cs_longjmp, @function
cs_longjmp:
    lw ra, 0(a0)
    lw sp, 4(a0)
    lw s0, 8(a0)
    lw s1, 12(a0)
    lw s2, 16(a0)
    lw s3, 20(a0)
    lw s4, 24(a0)
    lw s5, 28(a0)
    lw s6, 32(a0)
    lw s7, 36(a0)
    lw s8, 40(a0)
    lw s9, 44(a0)
    lw s10, 48(a0)
    lw s11, 52(a0)
    seqz a0, a1
    add a0, a0, a1
    ret
    .size cs_longjmp, . - cs_longjmp
