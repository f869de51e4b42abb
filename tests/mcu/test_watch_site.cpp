// Where a watchpoint stops, on every core, for small programs written into RAM: right after the access
// that matched, even when a later instruction of the same block would match the registers as that access
// found them, or the access goes through the stack pointer; and for reads by code that ran before the
// watchpoint was set.
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mcutest;

namespace {

struct Core {
  const char* device;
  bool riscv;
  uint32_t ram;
};

std::string coreName(const ::testing::TestParamInfo<Core>& info) {
  return std::string(info.param.device).substr(6);
}

class WatchSite : public ::testing::TestWithParam<Core> {
 protected:
  void SetUp() override { ASSERT_EQ(mcu.openByName(GetParam().device), 0) << mcu.errorText(); }

  // Writes the program (halfwords on Cortex-M, words on RV32) at `code` and points the core at it.
  void load(uint32_t code, const std::vector<uint32_t>& program) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : program) {
      const int n = GetParam().riscv ? 4 : 2;
      for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    ASSERT_EQ(mcu.writeMem(code, bytes.data(), static_cast<uint32_t>(bytes.size())),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(mcu.setPc(code), 0);
  }
  void setWord(uint32_t address, uint32_t value) { ASSERT_EQ(mcu.writeMem(address, &value, 4), 4); }
  uint32_t reg(uint32_t r) {
    uint32_t v = 0;
    EXPECT_EQ(mcu.readReg(r, &v), 0);
    return v;
  }
  uint32_t sp() { return reg(GetParam().riscv ? uint32_t{MCU_RV_SP} : uint32_t{MCU_ARM_SP}); }
  int watch(uint32_t address, uint32_t access) {
    McuWatchpoint wp;
    wp.address = address;
    wp.access = access;
    wp.size = 4;
    return mcu.setWatchpoint(wp);
  }

  CMcu mcu;
};

// Two stores to different words through one base register, loaded with a new address between them: with
// the registers as the first store found them, the second one's address is the first one's too.
TEST_P(WatchSite, StoreBeforeTheBaseIsReloadedIsTheOneThatMatched) {
  const Core& c = GetParam();
  const uint32_t code = c.ram + 0x8000, a = c.ram + 0x4000, b = c.ram + 0x5000;
  if (c.riscv) {
    load(code, {0x000002b7 | (a & 0xFFFFF000),  // lui t0, %hi(a)
                0x00500313,                     // li t1, 5
                0x0062a023,                     // sw t1, 0(t0)
                0x000002b7 | (b & 0xFFFFF000),  // lui t0, %hi(b)
                0x00700393,                     // li t2, 7
                0x0072a023,                     // sw t2, 0(t0)
                0x00100073});                   // ebreak
  } else {
    load(code, {0x4803,               // ldr r0, =a
                0x2105,               // movs r1, #5
                0x6001,               // str r1, [r0]
                0x4803,               // ldr r0, =b
                0x2207,               // movs r2, #7
                0x6002,               // str r2, [r0]
                0xBE01,               // bkpt 1
                0xBF00,               // nop
                a & 0xFFFF, a >> 16,  // the literals
                b & 0xFFFF, b >> 16});
  }
  setWord(a, 0xFFFFFFFF);
  setWord(b, 0xFFFFFFFF);
  ASSERT_GT(watch(a, MCU_ACCESS_WRITE), 0);
  ASSERT_EQ(mcu.run(100), McuStopReason::Watchpoint);
  EXPECT_EQ(mcu.pc(), code + (c.riscv ? 12 : 6));
  EXPECT_EQ(mcu.lastStop().dataValue, 5u);
  EXPECT_EQ(readWord(mcu, a), 5u);
  EXPECT_EQ(readWord(mcu, b), 0xFFFFFFFFu);
  mcu.clearAllWatchpoints();
  EXPECT_EQ(mcu.run(100), McuStopReason::BkptInstruction);
  EXPECT_EQ(readWord(mcu, b), 7u);
  EXPECT_EQ(mcu.instructions(), 6u);
}

// A store to the stack: the watched slot is found through the stack pointer, and the instructions before
// the store run once.
TEST_P(WatchSite, StoreThroughTheStackPointer) {
  const Core& c = GetParam();
  const uint32_t code = c.ram + 0x8000, top = c.ram + 0x6000;
  if (c.riscv) {
    load(code, {0xff810113,    // addi sp, sp, -8
                0x00900293,    // li t0, 9
                0x00512223,    // sw t0, 4(sp)
                0x00810113,    // addi sp, sp, 8
                0x00100073});  // ebreak
    ASSERT_EQ(mcu.writeReg(MCU_RV_SP, top), 0);
  } else {
    load(code, {0xB082,    // sub sp, #8
                0x2009,    // movs r0, #9
                0x9001,    // str r0, [sp, #4]
                0xB002,    // add sp, #8
                0xBE01});  // bkpt 1
    ASSERT_EQ(mcu.writeReg(MCU_ARM_SP, top), 0);
  }
  ASSERT_GT(watch(top - 4, MCU_ACCESS_WRITE), 0);
  ASSERT_EQ(mcu.run(100), McuStopReason::Watchpoint);
  EXPECT_EQ(mcu.pc(), code + (c.riscv ? 12 : 6));
  EXPECT_EQ(sp(), top - 8);
  EXPECT_EQ(readWord(mcu, top - 4), 9u);
  mcu.clearAllWatchpoints();
  EXPECT_EQ(mcu.run(100), McuStopReason::BkptInstruction);
  EXPECT_EQ(sp(), top);
}

// The emulator hooks a load up for read callbacks when it translates it: a read watchpoint set after the
// code ran must still see it, and so must one moved to another word.
TEST_P(WatchSite, ReadWatchpointsSeeCodeThatRanBefore) {
  const Core& c = GetParam();
  const uint32_t code = c.ram + 0x8000, a = c.ram + 0x4000, b = c.ram + 0x5000;
  if (c.riscv) {
    load(code, {0x000002b7 | (a & 0xFFFFF000),  // lui t0, %hi(a)
                0x0002a303,                     // lw t1, 0(t0)
                0x000002b7 | (b & 0xFFFFF000),  // lui t0, %hi(b)
                0x0002a383,                     // lw t2, 0(t0)
                0x00100073});                   // ebreak
  } else {
    load(code, {0x4803,  // ldr r0, =a
                0x6801,  // ldr r1, [r0]
                0x4803,  // ldr r0, =b
                0x6802,  // ldr r2, [r0]
                0xBE01,  // bkpt 1
                0xBF00, 0xBF00, 0xBF00, a & 0xFFFF, a >> 16, b & 0xFFFF, b >> 16});
  }
  setWord(a, 0x11);
  setWord(b, 0x22);
  ASSERT_EQ(mcu.run(100), McuStopReason::BkptInstruction);
  struct Case {
    uint32_t address;
    uint32_t value;
    uint32_t stopAt;  // instructions from the start
  };
  const Case cases[] = {{a, 0x11, 2}, {b, 0x22, 4}, {a, 0x11, 2}};
  for (const Case& k : cases) {
    mcu.clearAllWatchpoints();
    ASSERT_EQ(mcu.setPc(code), 0);
    ASSERT_GT(watch(k.address, MCU_ACCESS_READ), 0);
    ASSERT_EQ(mcu.run(100), McuStopReason::Watchpoint) << std::hex << k.address;
    EXPECT_EQ(mcu.lastStop().dataValue, k.value);
    EXPECT_EQ(mcu.pc(), code + k.stopAt * (c.riscv ? 4 : 2));
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, WatchSite,
                         ::testing::Values(Core{"CVSIM-M0P", false, 0x20000000},
                                           Core{"CVSIM-M4F", false, 0x20000000},
                                           Core{"CVSIM-M33", false, 0x20000000},
                                           Core{"CVSIM-RV32", true, 0x80000000}),
                         coreName);

}  // namespace
