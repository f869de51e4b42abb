/* Hand-written Thumb functions without unwinding information, as a C library's assembler routines come:
   a leaf that keeps its return address in LR, and a function that saves it on the stack and calls C. */
    .syntax unified
    .thumb
    .text

    .global asm_leaf
    .type asm_leaf, %function
    .thumb_func
asm_leaf:
    adds r0, r0, r1
    lsls r0, r0, #1
    bx lr
    .size asm_leaf, . - asm_leaf

    .global asm_saves
    .type asm_saves, %function
    .thumb_func
asm_saves:
    push {r4, lr}
    mov r4, r1
    bl asm_callee
    adds r0, r0, r4
    pop {r4, pc}
    .size asm_saves, . - asm_saves
