/* Every RV32IMAC (and, built for RV64, RV64IMAC) encoding with a spread of registers and immediates,
 * for checking a decoder against the GNU disassembler. The code is listed, not run: it only needs to
 * assemble and link. Hints and reserved forms that the assembler refuses are emitted with .insn. */
    .file "src/riscv/isa.S"
#if __riscv_xlen == 64
#define SHMAX 63
#else
#define SHMAX 31
#endif

    .section .init, "ax"
    .global _start
    .type _start, @function
_start:
    .option push
    .option norelax
    la gp, __global_pointer$
    .option pop
    la sp, _estack
    .option push
    .option norelax
    call isa_base
    call isa_m
    call isa_a
    call isa_c
    call isa_system
    tail isa_end
    .option pop
    .size _start, . - _start

    .text
/* ---- base integer instructions, uncompressed ------------------------------------------------ */
    .global isa_base
    .type isa_base, @function
isa_base:
    .option push
    .option norvc
    lui zero, 0
    lui ra, 0xfffff
    lui a5, 0x80000
    lui t6, 0x12345
    auipc sp, 0
    auipc gp, 0xfffff
    auipc t0, 0x7ffff
1:  jal zero, 1b
    jal ra, isa_m
    jal t0, 2f
    jal a0, isa_base
2:  jalr zero, 0(ra)
    jalr ra, 0(a0)
    jalr t0, -2048(t1)
    jalr zero, 2047(t0)
    jalr s1, 16(s2)
    beq a0, a1, 1b
    bne zero, t6, 2b
    blt s0, s1, 3f
    bge a2, zero, 3f
    bltu t3, t4, 1b
    bgeu sp, gp, 3f
3:  beq zero, zero, 3b
    bne a0, zero, 4f
    blt a1, zero, 4f
    blt zero, a2, 4f
    bge zero, a3, 4f
    bge zero, zero, 3b
    bltu zero, a4, 4f
    bgeu a5, zero, 3b
    lb a0, 0(a1)
    lh s0, -2048(sp)
    lw ra, 2047(sp)
    lbu t0, -1(t1)
    lhu t6, 100(s11)
4:  sb a0, 0(a1)
    sh s0, -2048(sp)
    sw ra, 2047(sp)
    sw zero, -4(s0)
    addi zero, zero, 0
    addi a0, a0, -2048
    addi sp, sp, 2047
    addi a1, zero, 1
    addi t0, t1, 0
    slti a0, a1, -1
    sltiu a2, a3, 1
    sltiu a2, a3, 7
    xori a4, a5, -1
    xori a4, a5, 255
    ori a6, a7, 1
    andi s2, s3, 0x7ff
    andi s2, s3, 255
    slli s4, s5, 0
    slli s4, s5, SHMAX
    srli s6, s7, 1
    srli s6, s7, SHMAX
    srai s8, s9, 7
    srai s8, s9, SHMAX
    add s10, s11, t3
    add a0, zero, a1
    sub t4, t5, t6
    sub a0, zero, a1
    sll a0, a1, a2
    slt a3, a4, a5
    slt a3, a4, zero
    slt a3, zero, a5
    sltu a6, a7, s0
    sltu a6, zero, s0
    xor s1, s2, s3
    srl s4, s5, s6
    sra s7, s8, s9
    or s10, s11, t0
    and t1, t2, t3
    fence
    fence rw, rw
    fence i, o
    fence iorw, w
    fence r, iorw
    fence.tso
    fence.i
#if __riscv_xlen == 64
    lwu a0, 4(a1)
    ld a2, -8(sp)
    ld ra, 2040(s0)
    sd a3, 8(sp)
    sd zero, -2048(t0)
    addiw a0, a1, -1
    addiw a0, a1, 0
    addiw t0, t1, 2047
    slliw a2, a3, 31
    srliw a4, a5, 1
    sraiw a6, a7, 0
    addw s0, s1, s2
    subw s3, s4, s5
    subw s3, zero, s5
    sllw s6, s7, s8
    srlw s9, s10, s11
    sraw t3, t4, t5
#endif
    ret
    .option pop
    .size isa_base, . - isa_base

/* ---- multiply and divide -------------------------------------------------------------------- */
    .global isa_m
    .type isa_m, @function
isa_m:
    .option push
    .option norvc
    mul a0, a1, a2
    mulh a3, a4, a5
    mulhsu a6, a7, s0
    mulhu s1, s2, s3
    div s4, s5, s6
    divu s7, s8, s9
    rem s10, s11, t0
    remu t1, t2, t3
    mul zero, zero, zero
#if __riscv_xlen == 64
    mulw a0, a1, a2
    divw a3, a4, a5
    divuw a6, a7, s0
    remw s1, s2, s3
    remuw s4, s5, s6
#endif
    ret
    .option pop
    .size isa_m, . - isa_m

/* ---- atomics -------------------------------------------------------------------------------- */
    .global isa_a
    .type isa_a, @function
isa_a:
    .option push
    .option norvc
    lr.w a0, (a1)
    lr.w.aq a2, (a3)
    lr.w.rl a4, (a5)
    lr.w.aqrl t0, (sp)
    sc.w a0, a1, (a2)
    sc.w.aq a3, a4, (a5)
    sc.w.rl a6, a7, (s0)
    sc.w.aqrl s1, s2, (s3)
    amoswap.w a0, a1, (a2)
    amoadd.w a3, a4, (a5)
    amoxor.w.aq a6, a7, (s0)
    amoand.w.rl s1, s2, (s3)
    amoor.w.aqrl s4, s5, (s6)
    amomin.w s7, s8, (s9)
    amomax.w s10, s11, (t0)
    amominu.w t1, t2, (t3)
    amomaxu.w t4, t5, (t6)
    amoadd.w zero, a0, (sp)
#if __riscv_xlen == 64
    lr.d a0, (a1)
    lr.d.aqrl a2, (a3)
    sc.d a0, a1, (a2)
    sc.d.rl a3, a4, (a5)
    amoswap.d a0, a1, (a2)
    amoadd.d.aq a3, a4, (a5)
    amoxor.d a6, a7, (s0)
    amoand.d s1, s2, (s3)
    amoor.d s4, s5, (s6)
    amomin.d.rl s7, s8, (s9)
    amomax.d s10, s11, (t0)
    amominu.d t1, t2, (t3)
    amomaxu.d.aqrl t4, t5, (t6)
#endif
    ret
    .option pop
    .size isa_a, . - isa_a

/* ---- compressed instructions ---------------------------------------------------------------- */
    .global isa_c
    .type isa_c, @function
isa_c:
    c.addi16sp sp, -512
    c.addi16sp sp, 496
    c.addi16sp sp, -16
    c.swsp ra, 252(sp)
    c.swsp s0, 0(sp)
    c.swsp zero, 4(sp)
    c.addi4spn s0, sp, 4
    c.addi4spn a5, sp, 1020
    c.lw a0, 0(a1)
    c.lw s1, 124(a5)
    c.sw a2, 64(s0)
    c.sw a3, 4(a4)
    c.nop
    c.addi a0, -32
    c.addi sp, 31
    c.addi t6, 1
    c.li a0, 0
    c.li ra, -32
    c.li t6, 31
    c.li zero, 5
    c.lui a5, 1
    c.lui s0, 0x1f
    c.lui t6, 0xfffe0
    c.lui a0, 0xfffff
    c.srli a0, 1
    c.srli s1, SHMAX
    c.srai a1, 1
    c.srai a5, SHMAX
    c.andi a2, -32
    c.andi s0, 31
    c.andi a3, 0
    c.sub a0, a1
    c.xor s0, s1
    c.or a4, a5
    c.and a2, a3
5:  c.j 5b
    c.j 6f
    c.beqz a0, 5b
    c.bnez s1, 6f
    c.beqz a5, 6f
6:  c.slli a0, 1
    c.slli t6, SHMAX
    c.slli ra, 3
    c.lwsp a0, 0(sp)
    c.lwsp ra, 252(sp)
    c.lwsp t6, 12(sp)
    c.mv a0, a1
    c.mv t6, ra
    c.add a0, a1
    c.add sp, t6
    c.jalr a0
    c.jalr ra
    c.jr a5
    c.ebreak
#if __riscv_xlen == 64
    c.addiw a0, -1
    c.addiw t6, 31
    c.addiw s0, 0
    c.subw a0, a1
    c.addw s0, s1
    c.ld a0, 0(a1)
    c.ld s1, 248(a5)
    c.sd a2, 8(s0)
    c.sd a3, 248(a4)
    c.ldsp a0, 0(sp)
    c.ldsp ra, 504(sp)
    c.sdsp s0, 8(sp)
    c.sdsp ra, 504(sp)
#else
    c.jal isa_c
    c.jal 7f
#endif
7:  /* hints and forms the assembler does not write from mnemonics */
    .insn 2, 0x0005   /* c.addi zero, 1 */
    .insn 2, 0x1081   /* c.addi ra, -32 */
    .insn 2, 0x0001   /* c.nop */
    .insn 2, 0x0101   /* c.addi sp, 0 */
    .insn 2, 0x4005   /* c.li zero, 1 */
    .insn 2, 0x6005   /* c.lui zero, 1 */
    .insn 2, 0x0006   /* c.slli zero, 1 */
    .insn 2, 0x0502   /* c.slli64 a0 */
    .insn 2, 0x8502   /* c.jr a0 */
    .insn 2, 0x800a   /* c.mv zero, sp */
    .insn 2, 0x900a   /* c.add zero, sp */
    .insn 2, 0x8101   /* c.srli64 a0 */
    .insn 2, 0x8501   /* c.srai64 a0 */
    .insn 2, 0x0000   /* illegal */
    .insn 2, 0x0004   /* c.addi4spn s1, sp, 0: reserved */
    .insn 2, 0x6101   /* c.addi16sp sp, 0: reserved */
    .insn 2, 0x8002   /* c.jr zero: reserved */
    .insn 2, 0x4002   /* c.lwsp zero: reserved */
    .insn 2, 0x9c01   /* c.subw on RV64, reserved on RV32 */
    .insn 2, 0x2002   /* c.fldsp without D */
    .insn 2, 0x6002   /* c.flwsp without F (c.ldsp zero on RV64) */
    ret
    .size isa_c, . - isa_c

/* ---- system, CSRs and privileged instructions ---------------------------------------------- */
    .global isa_system
    .type isa_system, @function
isa_system:
    .option push
    .option norvc
    ecall
    ebreak
    mret
    sret
    wfi
    sfence.vma
    sfence.vma a0
    sfence.vma a0, a1
    csrrw zero, mtvec, t0
    csrrw a0, mscratch, a0
    csrrw sp, mscratch, sp
    csrrs a5, mcause, zero
    csrrs a0, mepc, a1
    csrrs zero, mstatus, t0
    csrrc zero, mie, a2
    csrrc a3, mip, a4
    csrrwi zero, mstatus, 8
    csrrwi a0, 0x7c0, 31
    csrrsi zero, mie, 0
    csrrsi a1, mstatus, 8
    csrrci zero, mstatus, 8
    csrrci a2, mip, 1
    csrrs a0, cycle, zero
    csrrs a0, time, zero
    csrrs a0, instret, zero
    csrrs a0, cycleh, zero
    csrrs a0, mhartid, zero
    csrrs a0, misa, zero
    csrrs a0, mtval, zero
    csrrs a0, medeleg, zero
    csrrs a0, mideleg, zero
    csrrs a0, mcounteren, zero
    csrrs a0, mvendorid, zero
    csrrs a0, marchid, zero
    csrrs a0, mimpid, zero
    csrrs a0, mcycle, zero
    csrrs a0, minstret, zero
    csrrs a0, mcycleh, zero
    csrrs a0, pmpcfg0, zero
    csrrs a0, pmpaddr0, zero
    csrrs a0, pmpaddr15, zero
    csrrs a0, mhpmcounter3, zero
    csrrs a0, mhpmevent31, zero
    csrrs a0, sstatus, zero
    csrrs a0, satp, zero
    csrrs a0, dcsr, zero
    csrrs a0, dpc, zero
    csrrs a0, tselect, zero
    csrrs a0, tdata1, zero
    csrrs a0, 0xfff, zero
    csrrs a0, 0x000, zero
    unimp
    .insn 4, 0x00000073 | (0x7b2 << 20)   /* dret */
    .insn 4, 0x0000000b                   /* custom-0 */
    .insn 4, 0x00001013 | (1 << 25)       /* slli with shamt bit 5: RV64 only */
    .insn 4, 0x40000033 | (1 << 12)       /* sub with funct3 1: reserved */
    .insn 4, 0x00003003                   /* ld a0 on RV64, reserved on RV32 */
    .insn 4, 0x0000202f | (0x1f << 27)    /* AMO funct5 0x1f: reserved */
    .insn 4, 0x0000700f                   /* MISC-MEM funct3 7: reserved */
    ret
    .option pop
    .size isa_system, . - isa_system

    .global isa_end
    .type isa_end, @function
isa_end:
    j isa_end
    .size isa_end, . - isa_end
