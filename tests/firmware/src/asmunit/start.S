/* Hand-written start-up in one section, assembled with debugging information: the assembler writes the
   unit's and _start's code size before the linker relaxes the calls and address loads, so both say more
   than the code the linker leaves (the C functions linked right after it). */
    .section .init, "ax"
    .global _start
    .type _start, @function
_start:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    la sp, _estack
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
4:  call au_prepare
    call main
    call au_finish
5:  j 5b
    .size _start, . - _start
