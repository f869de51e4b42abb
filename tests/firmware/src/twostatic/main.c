/* Calls both files' users and the out-of-line copy; linked, never run. */
#include <stdint.h>

#include "firmware.h"
#include "twostatic.h"

volatile uint32_t twostatic_sink;

int main(void) {
  uint32_t sum = first_user(twostatic_sink) + second_user(twostatic_sink);
  sum += first_scale_ptr(sum);
  twostatic_sink = sum;
  fw_finish(sum);
}
