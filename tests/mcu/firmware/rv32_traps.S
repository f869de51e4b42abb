/* RV32 trap test program: ECALL, an illegal 4-byte and an illegal 2-byte instruction, a load from
 * unmapped memory, the machine timer (taken while spinning and while sleeping in WFI), then the
 * semihosting exit. The trap handler records mcause, mepc and mtval of every trap in `log`. */
    .option norvc
    .section .text
    .global _start
_start:
    la sp, _estack
    la t0, trap
    csrw mtvec, t0
    la s0, log
    li s1, 0                    /* trap count */

    li a0, 0x11
    .global at_ecall
at_ecall:
    ecall

    .global at_illegal32
at_illegal32:
    .word 0xc0001073            /* csrrw x0, cycle, x0: writes a read-only counter */

    .global at_illegal16
at_illegal16:
    .option rvc
    .half 0x0000                /* the defined illegal compressed instruction */
    .option norvc

    li t1, 0x40000000
    .global at_load_fault
at_load_fault:
    lw t2, 0(t1)

    /* Timer: mtimecmp = mtime + 200, interrupts on, spin until the handler counted a tick. */
    li t0, 0x0200BFF8
    lw t1, 0(t0)
    addi t1, t1, 200
    li t0, 0x02004000
    sw t1, 0(t0)
    sw zero, 4(t0)
    li t0, 0x80
    csrs mie, t0
    csrsi mstatus, 8
    .global spin
spin:
    lw t1, ticks
    beqz t1, spin
    .global spin_end
spin_end:

    /* Again, sleeping. */
    li t0, 0x0200BFF8
    lw t1, 0(t0)
    addi t1, t1, 500
    li t0, 0x02004000
    sw t1, 0(t0)
    .global at_wfi
at_wfi:
    wfi
    .global after_wfi
after_wfi:
    csrci mstatus, 8

    li a0, 0x18
    li a1, 0x20026
    .balign 16
    slli x0, x0, 0x1f
    .global at_semihost
at_semihost:
    ebreak
    srai x0, x0, 7
end_loop:
    j end_loop

    .balign 4
trap:
    csrr t3, mcause
    csrr t4, mepc
    csrr t5, mtval
    slli t6, s1, 4
    add t6, t6, s0
    sw t3, 0(t6)
    sw t4, 4(t6)
    sw t5, 8(t6)
    addi s1, s1, 1
    blt t3, zero, timer_irq
    /* Synchronous: step over the instruction (2 or 4 bytes by its low bits). */
    lhu t5, 0(t4)
    andi t5, t5, 3
    li t6, 3
    addi t4, t4, 2
    bne t5, t6, 1f
    addi t4, t4, 2
1:  csrw mepc, t4
    mret
timer_irq:
    li t6, 0x02004000
    li t5, -1
    sw t5, 4(t6)
    sw t5, 0(t6)
    la t6, ticks
    lw t5, 0(t6)
    addi t5, t5, 1
    sw t5, 0(t6)
    mret

    .section .bss
    .balign 4
    .global log
log:
    .space 16 * 8
    .global ticks
ticks:
    .space 4
