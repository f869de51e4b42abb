/* The call-depth program: what the portable part asks of each core's start-up. */
#ifndef CALLSTRESS_H
#define CALLSTRESS_H

#include <stdint.h>

/* Callee-saved registers, the stack pointer and the return address (Arm: r4-r11, sp, lr; RV32: s0-s11,
 * sp, ra). */
typedef struct {
    uintptr_t regs[16];
} cs_jmp_buf;

int cs_setjmp(cs_jmp_buf *buf);
void cs_longjmp(cs_jmp_buf *buf, int value) __attribute__((noreturn));

uintptr_t sh_call(uintptr_t op, uintptr_t arg);

/* Starts the timer whose interrupt nests two more handlers (cm4.c, rv32.c). */
void cs_board_start(void);
/* A synchronous exception from thread code: SVC on Arm, ECALL on RV32. */
void cs_trap(void);

/* Work the handlers do, defined in the portable part. */
uint32_t cs_handler_work(uint32_t level, uint32_t seed);

extern volatile uint32_t cs_sink;
extern volatile uint32_t cs_ticks;

#define CS_SYS_ERRNO 0x13u
#define CS_SYS_WRITE0 0x04u

#endif
