/* Moves the thread to the process stack and calls the entry there. The call-frame information marks the
 * return address undefined: this is the outermost frame of the thread, as debuggers stop there. */
    .syntax unified
    .cfi_sections .debug_frame
    .thumb
    .text
    .global psp_start
    .type psp_start, %function
    .thumb_func
psp_start:
    .cfi_startproc
    .cfi_undefined lr
    msr psp, r0
    movs r2, #2
    msr control, r2
    isb
    blx r1
1:  b 1b
    .cfi_endproc
    .size psp_start, . - psp_start
