/*
 * Reads milliseconds from the injected source, or from the steady clock while the atomic source
 * pointer is null.
 */
#include "foundation/clock.h"

#include <atomic>
#include <chrono>

namespace {

U64 SteadyMilliseconds() {
  return static_cast<U64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
}

std::atomic<CLOCK_SOURCE> g_source{nullptr};

}  // namespace

U64 Clock_Milliseconds() {
  // One load, so that a concurrent reset to null cannot fall between the test and the call.
  const CLOCK_SOURCE source = g_source.load(std::memory_order_acquire);
  return source ? source() : SteadyMilliseconds();
}

void Clock_SetSource(CLOCK_SOURCE source) { g_source.store(source, std::memory_order_release); }
