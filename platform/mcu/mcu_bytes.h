#pragma once

// Little-endian loads from instruction bytes that may sit at any alignment, and the Thumb-2 constant the
// decoders share.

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

// The value of a Thumb-2 modified immediate (i:imm3:imm8).
inline uint32_t thumbExpandImm(uint32_t imm12) {
  const uint32_t b = imm12 & 0xFFu;
  if ((imm12 >> 10) == 0) {
    switch ((imm12 >> 8) & 3u) {
      case 0:
        return b;
      case 1:
        return b | (b << 16);
      case 2:
        return (b << 8) | (b << 24);
      default:
        return b * 0x01010101u;
    }
  }
  const uint32_t v = 0x80u | (imm12 & 0x7Fu), rot = imm12 >> 7;
  return (v >> rot) | (v << (32 - rot));
}

}  // namespace mcu_bytes
