// Code rewritten under a core that already ran it: a download of another program, a write by the debugger,
// a store by the program itself. What was decoded from the old instructions must not act on the new ones.
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mcutest;

namespace {

// Runs to the program's exit call, serving its output. False when a run stopped otherwise or made no
// progress (a core stuck in front of one instruction).
bool runToExit(CMcu& mcu, std::string* printed, uint64_t* executed) {
  const uint64_t start = mcu.instructions();
  for (int i = 0; i < 10000; ++i) {
    const uint64_t before = mcu.instructions();
    const McuStopReason r = mcu.run(100000);
    if (r == McuStopReason::Semihosting) {
      if (!serveCall(mcu, printed)) {
        *executed = mcu.instructions() - start;
        return true;
      }
    } else if (r != McuStopReason::None || mcu.instructions() == before) {
      ADD_FAILURE() << "stopped (" << static_cast<int>(r) << ") at 0x" << std::hex << mcu.pc() << ": "
                    << mcu.errorText();
      return false;
    }
  }
  ADD_FAILURE() << "no exit";
  return false;
}

uint32_t ramBase(const CMcu& mcu) {
  for (uint32_t i = 0; i < mcu.device()->numAreas; ++i)
    if (mcu.device()->areas[i].kind == McuMemKind::Ram) return mcu.device()->areas[i].start;
  return 0;
}

}  // namespace

// demo_cm4 sleeps at a WFI at 0x816, where cm4_o0 has a call: downloaded over the demo after it ran, cm4_o0
// stops at its main and then runs exactly as on a board that never held the demo.
TEST(CodeChange, AnotherProgramDownloadedRunsAsOnAFreshBoard) {
  std::string freshOut;
  uint64_t freshCount = 0;
  {
    CMcu fresh;
    ASSERT_EQ(loadProgram(fresh, "CVSIM-M4F", fixturePath("cm4_o0.elf")), "");
    ASSERT_TRUE(runToExit(fresh, &freshOut, &freshCount));
  }
  CMcu mcu;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", fixturePath("demo_cm4.elf")), "");
  for (int i = 0; i < 20; ++i) {
    if (mcu.run(100000) == McuStopReason::Semihosting) mcu.completeSemihosting(0);
  }
  CProgramImage second;
  ASSERT_EQ(second.load(fixturePath("cm4_o0.elf")), 0);
  ASSERT_EQ(mcu.loadImage(second), 0);
  mcu.reset(true);
  const int bp = mcu.setBreakpoint(0x60, McuBpKind::Hardware);
  ASSERT_GT(bp, 0);
  EXPECT_EQ(mcu.run(1000000), McuStopReason::Breakpoint);
  EXPECT_EQ(mcu.pc() & ~1u, 0x60u);
  mcu.clearBreakpoint(bp);
  // The count from main on plus the instructions before it equals the fresh board's from reset.
  const uint64_t toMain = mcu.instructions();
  mcu.reset(true);
  const uint64_t base = mcu.instructions();
  std::string out;
  uint64_t count = 0;
  ASSERT_TRUE(runToExit(mcu, &out, &count));
  EXPECT_GT(toMain, 0u);
  EXPECT_EQ(base, toMain);
  EXPECT_EQ(out, freshOut);
  EXPECT_EQ(count, freshCount);
}

// A loop with a WFI in RAM runs up to the WFI; then the WFI becomes a NOP, written by the debugger or
// stored by the program itself, and the loop runs on without sleeping: ten rounds of three instructions.
TEST(CodeChange, RewrittenRamCodeRunsAsTheNewInstructions) {
  struct Case {
    const char* device;
    // counter += 1; WFI; branch back; then: store the NOP over the WFI, branch back
    std::vector<uint32_t> loop;
    uint32_t nop;
    uint32_t counter;  // the register; the store's address and value in the next two
  };
  const Case cases[] = {
      // adds r0,#1 / wfi / b 0 / strh r2,[r1] / b 0
      {"CVSIM-M4F", {0xBF303001, 0x800AE7FC, 0x0000E7FA}, 0xBF00, MCU_ARM_R0},
      // addi a0,a0,1 / wfi / j 0 / sw a2,0(a1) / j 0
      {"CVSIM-RV32", {0x00150513, 0x10500073, 0xFF9FF06F, 0x00C5A023, 0xFF1FF06F}, 0x00000013, MCU_RV_A0},
  };
  for (const Case& c : cases) {
    for (const bool byProgram : {false, true}) {
      SCOPED_TRACE(std::string(c.device) + (byProgram ? " store by the program" : " write by the debugger"));
      CMcu mcu;
      ASSERT_EQ(mcu.openByName(c.device), 0);
      // Every instruction of the loops is as long as the NOP.
      const uint32_t size = mcu.arch() == McuArch::CortexM ? 2 : 4;
      const uint32_t code = ramBase(mcu) + 0x1000;
      ASSERT_EQ(mcu.writeMem(code, c.loop.data(), static_cast<uint32_t>(c.loop.size() * 4)),
                static_cast<int>(c.loop.size() * 4));
      mcu.setPc(code);
      mcu.writeReg(c.counter, 0);
      // The block with the WFI is decoded at its start; the core stops before the WFI.
      ASSERT_EQ(mcu.run(1), McuStopReason::None);
      ASSERT_EQ(mcu.pc() & ~1u, code + size);
      uint64_t budget = 30;
      if (byProgram) {
        mcu.writeReg(c.counter + 1, code + size);
        mcu.writeReg(c.counter + 2, c.nop);
        mcu.setPc(code + 3 * size);
        budget += 2;
      } else {
        ASSERT_EQ(mcu.writeMem(code + size, &c.nop, size), static_cast<int>(size));
        mcu.setPc(code);
      }
      uint32_t before = 0, after = 0;
      mcu.readReg(c.counter, &before);
      const uint64_t start = mcu.instructions();
      EXPECT_EQ(mcu.run(budget), McuStopReason::None) << mcu.errorText();
      EXPECT_EQ(mcu.instructions() - start, budget);
      mcu.readReg(c.counter, &after);
      EXPECT_EQ(after - before, 10u);
    }
  }
}

// A loop in flash that the emulator has translated and run many times, patched by the debugger (as a
// download bracket or a flash breakpoint writes it): the next run executes the new instruction, on a store
// path that no longer builds page collections as well as on the library's own.
TEST(CodeChange, FlashPatchedByTheDebuggerRunsTheNewInstruction) {
  struct Case {
    const char* device;
    std::vector<uint32_t> loop;  // counter += 1; branch back
    uint32_t patch;              // counter += 2, as long as the first instruction
    uint32_t counter;
  };
  const Case cases[] = {
      // adds r0,#1 / b 0
      {"CVSIM-M4F", {0xE7FD3001}, 0x3002, MCU_ARM_R0},
      // addi a0,a0,1 / j 0
      {"CVSIM-RV32", {0x00150513, 0xFFDFF06F}, 0x00250513, MCU_RV_A0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    CMcu mcu;
    ASSERT_EQ(mcu.openByName(c.device), 0);
    uint32_t flash = 0;
    for (uint32_t i = 0; i < mcu.device()->numAreas; ++i)
      if (mcu.device()->areas[i].kind == McuMemKind::Flash) flash = mcu.device()->areas[i].start;
    const uint32_t code = flash + 0x400;
    const uint32_t size = mcu.arch() == McuArch::CortexM ? 2 : 4;
    mcu.setFlashWritable(true);
    ASSERT_EQ(mcu.writeMem(code, c.loop.data(), static_cast<uint32_t>(c.loop.size() * 4)),
              static_cast<int>(c.loop.size() * 4));
    mcu.setFlashWritable(false);
    mcu.setPc(code);
    mcu.writeReg(c.counter, 0);
    ASSERT_EQ(mcu.run(2000), McuStopReason::None) << mcu.errorText();
    uint32_t before = 0, after = 0;
    mcu.readReg(c.counter, &before);
    ASSERT_EQ(before, 1000u);
    mcu.setFlashWritable(true);
    ASSERT_EQ(mcu.writeMem(code, &c.patch, size), static_cast<int>(size));
    mcu.setFlashWritable(false);
    mcu.setPc(code);
    ASSERT_EQ(mcu.run(2000), McuStopReason::None) << mcu.errorText();
    mcu.readReg(c.counter, &after);
    EXPECT_EQ(after - before, 2000u);
  }
}
