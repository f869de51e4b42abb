// Out-of-line definitions that are looked up by their mangled names.
#include "shared.h"

uint32_t dev::io::Temp::read() {
  cx_sink = cx_sink + base_;
  return base_ * 2u;
}

__attribute__((noinline)) int crunch(int v) { return v * 7 + static_cast<int>(cx_sink); }
__attribute__((noinline)) int crunch(int v, int w) { return crunch(v) - w; }
