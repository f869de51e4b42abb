/* Semihosting traps of the two architectures and the operations the fixture uses. */
#pragma once
#include <stdint.h>

enum {
  SEMI_IS_CONNECTED = 0x00,
  SEMI_OPEN = 0x01,
  SEMI_CLOSE = 0x02,
  SEMI_WRITE0 = 0x04,
  SEMI_WRITE = 0x05,
  SEMI_ISTTY = 0x09,
  SEMI_FLEN = 0x0C,
  SEMI_RENAME = 0x0F,
  SEMI_ERRNO = 0x13,
  SEMI_GET_CMDLINE = 0x15,
  SEMI_EXIT = 0x18,
  SEMI_WRITEF = 0x40,
};

intptr_t semi_call(int op, uintptr_t arg);
void semi_init(void);
void semi_exit(void) __attribute__((noreturn));
