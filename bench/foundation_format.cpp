// The program's printf engine against the C library's snprintf on typical formats.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "foundation/format.h"

namespace {

// Formats kept in variables so that the compiler cannot fold the C library's calls.
const char* volatile kIntFormat = "%d";
const char* volatile kMixedFormat = "%s:%u 0x%08X %-6s|";
const char* volatile kFixedFormat = "%.6f";
const char* volatile kExpFormat = "%.3e";
const char* volatile kGeneralFormat = "%g";

// Takes the address of the format variable, so *fmt is a fresh volatile read in every iteration.
template <class... A>
void Ours(benchmark::State& state, const char* volatile const* fmt, A... args) {
  char buf[128];
  for (auto _ : state) {
    Util_SNPrintf(buf, sizeof(buf), *fmt, args...);
    benchmark::DoNotOptimize(buf);
  }
}

// Must stay the same loop as Ours except for the call, or the paired times stop being comparable.
template <class... A>
void Libc(benchmark::State& state, const char* volatile const* fmt, A... args) {
  char buf[128];
  for (auto _ : state) {
    snprintf(buf, sizeof(buf), *fmt, args...);
    benchmark::DoNotOptimize(buf);
  }
}

}  // namespace

BENCHMARK_CAPTURE(Ours, int, &kIntFormat, -1234567);
BENCHMARK_CAPTURE(Libc, int, &kIntFormat, -1234567);
// The C library gives "main.c:1234 0x08000ABC ok    |": %08X adds a zero to seven digits, and %-6s
// pads on the right. These 30 characters fit the 128-byte buffer.
BENCHMARK_CAPTURE(Ours, mixed, &kMixedFormat, "main.c", 1234u, 0x8000ABCu, "ok");
BENCHMARK_CAPTURE(Libc, mixed, &kMixedFormat, "main.c", 1234u, 0x8000ABCu, "ok");
BENCHMARK_CAPTURE(Ours, fixed, &kFixedFormat, 3.14159265358979);
BENCHMARK_CAPTURE(Libc, fixed, &kFixedFormat, 3.14159265358979);
BENCHMARK_CAPTURE(Ours, exponent, &kExpFormat, 6.02214076e23);
BENCHMARK_CAPTURE(Libc, exponent, &kExpFormat, 6.02214076e23);
// The decimal exponent is -4, the lowest for which %g keeps fixed notation, giving 0.000123456.
BENCHMARK_CAPTURE(Ours, general, &kGeneralFormat, 0.000123456);
BENCHMARK_CAPTURE(Libc, general, &kGeneralFormat, 0.000123456);
