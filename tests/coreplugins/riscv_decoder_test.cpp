// The RISC-V decoder on its own: instruction lengths, short input, reserved encodings and a sweep over
// the 32-bit encoding space that must decode or refuse every word cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/riscv/riscv_classify.h"
#include "platform/coreplugins/riscv/riscv_isa.h"
#include "platform/coreplugins/riscv/riscv_text.h"

using namespace RiscvPlugin;

namespace {

TEST(RiscvDecoder, LengthsFromTheFirstHalfword) {
  const struct {
    uint16_t half;
    unsigned length;
  } cases[] = {{0x0000, 2}, {0x0001, 2},  {0x0002, 2},  {0x0003, 4},  {0x0013, 4}, {0x001f, 6},
               {0x003f, 8}, {0x007f, 10}, {0x107f, 12}, {0x607f, 22}, {0x707f, 0}, {0xffff, 0}};
  for (const auto& c : cases) EXPECT_EQ(InstLength(c.half), c.length) << std::hex << c.half;
}

TEST(RiscvDecoder, ShortInputIsRefused) {
  const uint8_t addi[] = {0x13, 0x05, 0x15, 0x00};  // addi a0,a0,1
  Inst in;
  EXPECT_FALSE(Decode(addi, 0, 32, &in));
  EXPECT_EQ(in.size, 0);
  EXPECT_FALSE(Decode(addi, 3, 32, &in));  // half of the second halfword missing
  EXPECT_EQ(in.size, 0);
  ASSERT_TRUE(Decode(addi, 4, 32, &in));
  EXPECT_EQ(in.op, OP_ADDI);
  EXPECT_EQ(in.size, 4);
  const uint8_t longer[] = {0x1f, 0x00, 0x00, 0x00, 0x00, 0x00};  // a 48-bit encoding
  EXPECT_FALSE(Decode(longer, sizeof(longer), 32, &in));
  EXPECT_EQ(in.size, 6);
}

// Reserved and foreign encodings are refused; those valid on one register width only decode there.
TEST(RiscvDecoder, ReservedEncodings) {
  const struct {
    uint32_t word;
    bool rv32;
    bool rv64;
    const char* what;
  } cases[] = {
      {0x0004, false, false, "c.addi4spn with a zero immediate"},
      {0x6001, false, false, "c.lui with a zero immediate"},
      {0x8002, false, false, "c.jr x0"},
      {0x4002, false, false, "c.lwsp into x0"},
      {0x2001, true, false, "c.jal on RV32, c.addiw x0 (reserved) on RV64"},
      {0x9c01, false, true, "c.subw"},
      {0x9c41, false, false, "reserved CA form"},
      {0x2002, false, false, "c.fldsp without D"},
      {0x6002, false, false, "c.flwsp on RV32, c.ldsp x0 (reserved) on RV64"},
      {0x8000, false, false, "quadrant 0 funct3 4"},
      {0x40001033, false, false, "sub with funct3 1"},
      {0x0000700f, false, false, "MISC-MEM funct3 7"},
      {0xf800202f, false, false, "AMO funct5 0x1f"},
      {0x0000000b, false, false, "custom-0"},
      {0x00003003, false, true, "ld"},
      {0x0000001b, false, true, "addiw"},
      {0x0200003b, false, true, "mulw"},
      {0x1000302f, false, true, "lr.d"},
      {0x1010202f, false, false, "lr.w with rs2 not zero"},
      {0x000000f3, false, false, "ecall with rd set"},
      {0x8ff0000f, false, false, "fence with fm 8 and other sets"},
      {0x02005013, true, true, "srli by 32 (decoded as the disassembler does)"},
  };
  for (const auto& c : cases) {
    Inst in;
    EXPECT_EQ(DecodeWord(c.word, 32, &in), c.rv32) << c.what;
    EXPECT_EQ(DecodeWord(c.word, 64, &in), c.rv64) << c.what;
    EXPECT_EQ(in.size, (c.word & 3) == 3 ? 4 : 2) << c.what;
  }
}

// Checks one decoded or refused word: sizes, register numbers, text and classification stay in range.
void CheckWord(uint32_t w, unsigned xlen, bool withText = true) {
  Inst in;
  const bool ok = DecodeWord(w, xlen, &in);
  ASSERT_TRUE(in.size == 2 || in.size == 4 || ((w & 3) == 3 && (w & 0x1c) == 0x1c)) << std::hex << w;
  if (!ok) {
    ASSERT_EQ(in.op, OP_NONE);
    ASSERT_FALSE(FormatUnknown(in).empty());
    return;
  }
  ASSERT_GT(in.op, OP_NONE);
  ASSERT_LT(in.op, OP_COUNT);
  ASSERT_LT(in.rd, 32);
  ASSERT_LT(in.rs1, 32);
  ASSERT_LT(in.rs2, 32);
  for (const bool aliases : {false, true}) {
    if (!withText) break;
    TextOptions o;
    o.aliases = aliases;
    const std::string text = FormatInst(in, 0x80000000u, xlen, o, nullptr);
    ASSERT_FALSE(text.empty()) << std::hex << w;
    ASSERT_LE(text.find('\t') == std::string::npos ? text.size() : text.find('\t'), 16u) << text;
  }
  CORE_INST_INFO info;
  std::memset(&info, 0, sizeof(info));
  Classify(in, 0x80000000u, xlen, nullptr, 0, &info);
  ASSERT_TRUE(info.RegFlags & CORE_INST_REGFX_DESCRIBED);
}

TEST(RiscvDecoder, SweepOfTheEncodingSpace) {
  // Every 16-bit encoding, and 16 million 32-bit words spread evenly over the whole space (an odd
  // stride visits each opcode, funct3 and funct7 combination many times).
  for (uint32_t h = 0; h < 0x10000; ++h) {
    CheckWord(h, 32);
    CheckWord(h, 64);
  }
  uint32_t w = 0;
  for (uint32_t i = 0; i < (1u << 24); ++i, w += 0x9E3779B1u) {
    CheckWord(w | 3, (i & 1) ? 64 : 32);
    if (HasFatalFailure()) return;
  }
}

// Every 32-bit word, for both register widths, decoded and classified (the texts are covered by the sweep
// above); a few minutes, so run on demand:
//   test_coreplugins --gtest_also_run_disabled_tests --gtest_filter='*EveryWord*'
TEST(RiscvDecoder, DISABLED_EveryWord) {
  for (uint64_t w = 0; w <= 0xffffffffull; ++w) {
    CheckWord(static_cast<uint32_t>(w), 32, false);
    CheckWord(static_cast<uint32_t>(w), 64, false);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
