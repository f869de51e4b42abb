/* Vector table in .vectors, the reset handler, and a jump through a register-indexed table of addresses
 * loaded into the PC. */
    .syntax unified
    .thumb

    .section .vectors, "a", %progbits
    .global __Vectors
__Vectors:
    .word _estack
    .word Reset_Handler
    .word Default_Handler
    .word Default_Handler
    .word 0
    .word Default_Handler

    .text
    .global Reset_Handler
    .type Reset_Handler, %function
    .thumb_func
Reset_Handler:
    bl unit_a_start
    bl unit_b_start
    movs r0, #1
    bl table_jump
    bl zeta_caller
    bl alpha_caller
    bl init
    b Reset_Handler
    .size Reset_Handler, .-Reset_Handler

/* A third init, in a unit whose file symbol build.sh removes: its label carries the section index. */
    .type init, %function
    .thumb_func
init:
    movs r0, #0
    bx lr
    .size init, .-init

    .type Default_Handler, %function
    .thumb_func
Default_Handler:
    b Default_Handler
    .size Default_Handler, .-Default_Handler

    .global table_jump
    .type table_jump, %function
    .thumb_func
table_jump:
    and r0, r0, #3
    adr r1, jump_table
    ldr.w pc, [r1, r0, lsl #2]
    .align 2
jump_table:
    .word case_zero + 1
    .word case_one + 1
    .word case_two + 1
    .word case_three + 1
case_zero:
    movs r0, #10
    bx lr
case_one:
    movs r0, #11
    bx lr
case_two:
    movs r0, #12
    bx lr
case_three:
    movs r0, #13
    bx lr
    .size table_jump, .-table_jump

/* Two callers of one helper, and a helper that runs on into the function behind it. */
    .global zeta_caller
    .type zeta_caller, %function
    .thumb_func
zeta_caller:
    push {r4, lr}
    bl shared_helper
    pop {r4, pc}
    .size zeta_caller, .-zeta_caller

    .global alpha_caller
    .type alpha_caller, %function
    .thumb_func
alpha_caller:
    push {r4, lr}
    bl shared_helper
    bl shared_helper
    pop {r4, pc}
    .size alpha_caller, .-alpha_caller

    .global shared_helper
    .type shared_helper, %function
    .thumb_func
shared_helper:
    adds r0, #1
    .size shared_helper, .-shared_helper

    .type runs_on, %function
    .thumb_func
runs_on:
    adds r0, #2
    bx lr
    .size runs_on, .-runs_on
