/* The context switch: saves r4-r11 on the interrupted task's process stack and its stack pointer in its
 * record, lets the scheduler pick the next task and resumes that one on its own process stack. The first
 * switch (from main, no current task) saves nothing. */
    .syntax unified
    .thumb
    .text
    .global PendSV_Handler
    .type PendSV_Handler, %function
    .thumb_func
PendSV_Handler:
    .cfi_startproc
    ldr r3, =tiny_current
    ldr r2, [r3]
    cbz r2, 1f
    mrs r0, psp
    stmdb r0!, {r4-r11}
    str r0, [r2]
1:
    push {r3, lr}
    .cfi_def_cfa_offset 8
    .cfi_offset 3, -8
    .cfi_offset 14, -4
    bl tiny_schedule
    pop {r3, lr}
    .cfi_def_cfa_offset 0
    ldr r2, [r3]
    ldr r0, [r2]
    ldmia r0!, {r4-r11}
    msr psp, r0
    ldr lr, =0xFFFFFFFD
    bx lr
    .cfi_endproc
    .size PendSV_Handler, . - PendSV_Handler
    .pool
