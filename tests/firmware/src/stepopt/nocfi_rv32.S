/* Hand-written RV32 functions without unwinding information, as a C library's assembler routines come:
   a leaf that keeps its return address in ra, and a function that saves it on the stack and calls C. */
    .text

    .global asm_leaf
    .type asm_leaf, @function
asm_leaf:
    add a0, a0, a1
    slli a0, a0, 1
    ret
    .size asm_leaf, . - asm_leaf

    .global asm_saves
    .type asm_saves, @function
asm_saves:
    addi sp, sp, -16
    sw ra, 12(sp)
    sw s0, 8(sp)
    mv s0, a1
    call asm_callee
    add a0, a0, s0
    lw ra, 12(sp)
    lw s0, 8(sp)
    addi sp, sp, 16
    ret
    .size asm_saves, . - asm_saves
