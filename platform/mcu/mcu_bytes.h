#pragma once

// Little-endian loads from instruction bytes that may sit at any alignment.

#include <cstdint>
#include <cstring>

namespace mcu_bytes {

inline uint16_t ld16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace mcu_bytes
