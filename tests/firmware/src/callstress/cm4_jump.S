/* setjmp and longjmp of the call-depth program on Thumb-2: r4-r11, sp and lr. */
    .file "src/callstress/cm4_jump.S"
    .syntax unified
    .thumb
    .text

    .global cs_setjmp
    .type cs_setjmp, %function
    .thumb_func
cs_setjmp:
    mov r2, sp
    stmia r0!, {r4-r11}
    str r2, [r0], #4
    str lr, [r0]
    movs r0, #0
    bx lr
    .size cs_setjmp, . - cs_setjmp

    .global cs_longjmp
    .type cs_longjmp, %function
    .thumb_func
cs_longjmp:
    ldmia r0!, {r4-r11}
    ldr r2, [r0], #4
    mov sp, r2
    ldr lr, [r0]
    movs r0, r1
    bne 1f
    movs r0, #1
1:  bx lr
    .size cs_longjmp, . - cs_longjmp
