/* A function without line information: the quick-find popup finds it but can show no source for it. */
  .syntax unified
  .thumb
  .text
  .global asm_nolines
  .type asm_nolines, %function
  .thumb_func
asm_nolines:
  adds r0, r0, #1
  bx lr
  .size asm_nolines, . - asm_nolines
