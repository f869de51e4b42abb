/* Cortex-R5 start-up (ARM state): exception vectors at 0, per-mode stacks, VFP enable,
 * .data copy and .bss clear, then main. */
    .file "src/arm/cortexr5.S"
    .syntax unified
    .arm

    .section .vectors, "ax"
    .global vector_table
    .type vector_table, %function
vector_table:
    ldr pc, reset_addr
    ldr pc, undef_addr
    ldr pc, svc_addr
    ldr pc, prefetch_addr
    ldr pc, data_abort_addr
    nop                         /* reserved */
    ldr pc, irq_addr
    ldr pc, fiq_addr
reset_addr:      .word Reset_Handler
undef_addr:      .word Undef_Handler
svc_addr:        .word SVC_Handler
prefetch_addr:   .word PrefetchAbort_Handler
data_abort_addr: .word DataAbort_Handler
irq_addr:        .word IRQ_Handler
fiq_addr:        .word FIQ_Handler
    .size vector_table, . - vector_table

    .equ MODE_FIQ, 0x11
    .equ MODE_IRQ, 0x12
    .equ MODE_SVC, 0x13
    .equ MODE_ABT, 0x17
    .equ MODE_UND, 0x1B
    .equ MODE_SYS, 0x1F
    .equ EXC_STACK_SIZE, 0x200

    .text
    .global Reset_Handler
    .type Reset_Handler, %function
Reset_Handler:
    /* Small stacks for the exception modes below the top of RAM; the program runs in SVC mode. */
    ldr r0, =_estack
    msr cpsr_c, #(MODE_FIQ | 0xC0)
    mov sp, r0
    sub r0, r0, #EXC_STACK_SIZE
    msr cpsr_c, #(MODE_IRQ | 0xC0)
    mov sp, r0
    sub r0, r0, #EXC_STACK_SIZE
    msr cpsr_c, #(MODE_ABT | 0xC0)
    mov sp, r0
    sub r0, r0, #EXC_STACK_SIZE
    msr cpsr_c, #(MODE_UND | 0xC0)
    mov sp, r0
    sub r0, r0, #EXC_STACK_SIZE
    msr cpsr_c, #(MODE_SVC | 0xC0)
    mov sp, r0

    /* Full access to CP10/CP11, then switch the VFP on. */
    mrc p15, 0, r0, c1, c0, 2
    orr r0, r0, #(0xF << 20)
    mcr p15, 0, r0, c1, c0, 2
    isb
    mov r0, #0x40000000
    vmsr fpexc, r0

    ldr r0, =_sidata
    ldr r1, =_sdata
    ldr r2, =_edata
1:  cmp r1, r2
    ldrlo r3, [r0], #4
    strlo r3, [r1], #4
    blo 1b

    ldr r1, =_sbss
    ldr r2, =_ebss
    mov r3, #0
2:  cmp r1, r2
    strlo r3, [r1], #4
    blo 2b

    bl main
    b end_loop
    .size Reset_Handler, . - Reset_Handler
