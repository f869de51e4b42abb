/* Two static functions of one name in different files: one kept out of line, the other only inlined. */
#pragma once

#include <stdint.h>

uint32_t first_user(uint32_t x);
uint32_t second_user(uint32_t x);
extern uint32_t (*const first_scale_ptr)(uint32_t);
