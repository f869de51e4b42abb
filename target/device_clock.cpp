/*
 * Counts milliseconds on a monotonic clock from an origin that the first call fixes.
 */
#include "target/device_clock.h"

#include <chrono>

U64 Device_Milliseconds() {
  static const auto origin = std::chrono::steady_clock::now();
  return static_cast<U64>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin)
          .count());
}
