/* A function without call-frame information: debuggers must find its frame from its code. */
    .syntax unified
    .thumb
    .text
    .global unwind_nocfi
    .type unwind_nocfi, %function
    .thumb_func
unwind_nocfi:
    push {r4, lr}
    sub sp, sp, #8
    adds r0, r0, #1
    bl unwind_after_nocfi
    add sp, sp, #8
    pop {r4, pc}
    .size unwind_nocfi, . - unwind_nocfi
