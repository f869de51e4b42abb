/* What every test program shares with the simulator that runs it. */
#ifndef FW_FIRMWARE_H
#define FW_FIRMWARE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Semihosting operation numbers and the "application exit" reason for SYS_EXIT. */
#define SYS_WRITEC 0x03u
#define SYS_WRITE0 0x04u
#define SYS_EXIT 0x18u
#define ADP_Stopped_ApplicationExit 0x20026u

/* Written last: the checksum of the computation, then test_done = 1. */
extern volatile uint32_t test_result;
extern volatile uint32_t test_done;

uintptr_t sh_call(uintptr_t op, uintptr_t arg);
void sh_writec(char c);
void sh_write0(const char *text);
void sh_write_hex(uint32_t value);
void sh_exit(uint32_t reason);
void end_loop(void) __attribute__((noreturn));

/* Stores the result, reports it, exits through semihosting and parks in end_loop. */
void fw_finish(uint32_t result) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
