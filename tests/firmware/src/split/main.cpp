// main split into a hot part and a cold part (-freorder-blocks-and-partition): the paths that call
// the cold function go to main.cold, which the link places below main.
#include <stdint.h>

#include "common.h"
#include "firmware.h"

volatile uint32_t sp_sink;
volatile uint32_t sp_faults;

extern "C" __attribute__((cold, noinline)) void sp_fault(uint32_t code) { sp_faults = sp_faults + code; }

__attribute__((noinline)) static uint32_t sp_step(uint32_t i) {
  uint32_t v = sp_twist(i);
  if (v > 1000000u) {
    sp_fault(v);
    v = 0;
  }
  return v;
}

int main() {
  uint32_t total = 0;
  for (uint32_t i = 0; i < 8u; ++i) {
    total += sp_step(i);
    if (total == 0xDEADu) {
      sp_fault(total);
      total = 1;
    }
  }
  fw_finish(total);
}
