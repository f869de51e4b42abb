/* The context switch: r4-r11 of the interrupted task onto its process stack and that stack pointer into
 * its record, the next task picked, its registers and stack restored; the exception returns into it. The
 * first switch (from main, no task yet) saves nothing. */
    .syntax unified
    .cfi_sections .debug_frame
    .thumb
    .text
    .global PendSV_Handler
    .type PendSV_Handler, %function
    .thumb_func
PendSV_Handler:
    .cfi_startproc
    ldr r3, =sched_current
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
    bl sched_pick
    pop {r3, lr}
    .cfi_def_cfa_offset 0
    .cfi_restore 3
    .cfi_restore 14
    ldr r2, [r3]
    ldr r0, [r2]
    ldmia r0!, {r4-r11}
    msr psp, r0
    ldr lr, =0xFFFFFFFD
    bx lr
    .cfi_endproc
    .size PendSV_Handler, . - PendSV_Handler
    .pool
    .section .note.GNU-stack, "", %progbits
