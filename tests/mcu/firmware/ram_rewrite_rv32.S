/* ram_rewrite.S for the RV32 core: the routine in RAM is addi a0, zero, imm; ret, its immediate changed
 * before each call; the passes are the word at 0x80000000. */
    .equ PARAMS, 0x80000000
    .equ BUF, 0x80000100
    .equ ROUTINE, 0x80001000

    .option norvc
    .text
    .global _start
_start:
    li s2, ROUTINE
    li t0, 0x00008067           /* ret */
    sw t0, 4(s2)
    li t0, PARAMS
    lw s0, 0(t0)
    li s1, 0
    li s3, 0x00000513           /* addi a0, zero, 0 */
    beqz s0, done
    .global rewrite_loop
rewrite_loop:
    andi t0, s0, 0xFF
    slli t0, t0, 20
    or t0, t0, s3
    sw t0, 0(s2)
    fence.i
    jalr ra, 0(s2)
    add s1, s1, a0
    addi s0, s0, -1
    bnez s0, rewrite_loop
done:
    li a1, BUF
    li t1, 8
1:  srli t0, s1, 28
    li t2, 10
    bltu t0, t2, 2f
    addi t0, t0, 'a' - '0' - 10
2:  addi t0, t0, '0'
    sb t0, 0(a1)
    addi a1, a1, 1
    slli s1, s1, 4
    addi t1, t1, -1
    bnez t1, 1b
    li t0, '\n'
    sb t0, 0(a1)
    sb zero, 1(a1)
    li a0, 0x04                 /* SYS_WRITE0 */
    li a1, BUF
    call semihost
    li a0, 0x18                 /* SYS_EXIT, ADP_Stopped_ApplicationExit */
    li a1, 0x20026
    call semihost
3:  j 3b

    .balign 16
semihost:
    slli x0, x0, 0x1f
    ebreak
    srai x0, x0, 7
    ret
