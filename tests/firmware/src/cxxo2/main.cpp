// The C++ -O2 program: static initialisers, an inlined lambda, COMDAT copies of one template member
// in four units, and functions found by their mangled names.
#include "firmware.h"
#include "shared.h"

volatile uint32_t cx_sink;
uint32_t cx_apply(uint32_t x);

typedef void (*InitFunction)();
extern "C" InitFunction __init_array_start[];
extern "C" InitFunction __init_array_end[];

int main() {
  for (InitFunction* f = __init_array_start; f != __init_array_end; ++f) (*f)();
  dev::io::Temp t(5);
  uint32_t r = unit_one(1) + unit_two(2) + unit_three(3) + unit_four(4);
  r += cx_apply(r) + t.read() + static_cast<uint32_t>(crunch(static_cast<int>(r), 3));
  fw_finish(r);
}
