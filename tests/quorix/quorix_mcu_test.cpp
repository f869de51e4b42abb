// The library over the simulated microcontroller, driven through the call sequences of a debug session:
// select, open, connect, download a fixture, reset, run with semihosting served, halt, step, breakpoints,
// data events, trace, SWO, KVX, HSS and power trace, and a long session of runs and steps under a fast
// timer; Cortex-M4 and RV32.
#include "platform/mcu/harness/program_image.h"
#include "platform/mcu/mcu.h"
#include "quorix_test_util.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

namespace {

std::string Fixture(const char* name) { return std::string(CORVANE_FIXTURE_DIR) + "/" + name; }

uint32_t ExpectedResult(const char* name) {
  std::ifstream in(Fixture("expected/") + name + ".result");
  uint64_t v = 0;
  in >> v;
  return static_cast<uint32_t>(v);
}

class QuorixMcu : public ::testing::Test {
 protected:
  void SetUp() override {
    QuorixSim_ResetAll();
    QuorixSim_SetTargetFactory(nullptr);
    QxLogSink::Install();
  }
  void TearDown() override { QuorixSim_ResetAll(); }

  // The connection sequence of a session: probe by serial number, open, device, interface, connect.
  void Connect(const char* device, int tif = QUORIXARM_TIF_SWD) {
    ASSERT_EQ(QUORIXARM_EMU_SelectByUSBSN(123456), 0);
    ASSERT_EQ(QUORIXARM_Open(), nullptr);
    ASSERT_EQ(QxExec(std::string("device=") + device), "");
    ASSERT_EQ(QxExec("SimRealTimePacing=0"), "");
    ASSERT_EQ(QUORIXARM_SetEndian(0), 0);
    ASSERT_EQ(QUORIXARM_TIF_Select(tif), 0);
    QUORIXARM_SetSpeed(4000);
    ASSERT_EQ(QUORIXARM_Connect(), 0);
    ASSERT_EQ(QUORIXARM_IsConnected(), 1);
    QUORIXARM_EnableSoftBPs(1);
  }

  // Downloads the loadable segments through the flash bracket, then resets.
  void Download(const char* file) { DownloadPath(Fixture(file)); }
  void DownloadPath(const std::string& path) {
    ASSERT_EQ(image.load(path), 0) << image.errorText();
    ASSERT_EQ(QUORIXARM_Halt(), 0);
    ASSERT_EQ(QUORIXARM_BeginDownload(0), 0);
    for (const McuSegment& s : image.segments()) {
      if (s.data.empty()) continue;
      ASSERT_EQ(QUORIXARM_WriteMemEx(s.address, static_cast<uint32_t>(s.data.size()), s.data.data(), 0),
                static_cast<int>(s.data.size()));
    }
    ASSERT_EQ(QUORIXARM_EndDownload(), 0);
    ASSERT_EQ(QUORIXARM_Reset(), 0);
    ASSERT_EQ(QUORIXARM_IsHalted(), 1);
  }

  uint32_t Sym(const char* name) { return image.symbolValue(name, 0xFFFFFFFF) & ~1u; }
  uint32_t PcIndex() const { return riscv ? QUORIX_RV_REG_PC : QUORIX_ARM_REG_PC; }

  // Serves a semihosting stop as a debugger does: the text requests are collected; returns false when
  // the halt was something else. SYS_EXIT sets `exited`.
  bool ServeSemihosting() {
    QUORIXARM_MOE_INFO moe;
    if (QUORIXARM_GetMOEs(&moe, 1) != 1 || moe.HaltReason != QUORIX_HALT_REASON_SEMIHOSTING) return false;
    if (moe.SemihostOp == 0x04) {
      char text[256] = {};
      const int n = QUORIXARM_ReadMemEx(moe.SemihostArg, sizeof(text) - 1, text, 0);
      if (n > 0) semihosting += std::string(text, strnlen(text, static_cast<size_t>(n)));
    } else if (moe.SemihostOp == 0x03) {
      char c = 0;
      QUORIXARM_ReadMemEx(moe.SemihostArg, 1, &c, 0);
      semihosting += c;
    } else if (moe.SemihostOp == 0x18) {
      exited = true;
    }
    QxWriteReg(riscv ? 10u : 0u, 0);
    QxWriteReg(PcIndex(), static_cast<uint32_t>(moe.Addr) + (riscv ? 4u : 2u));
    return true;
  }

  // Runs until a halt that is not a semihosting request; false on timeout.
  bool RunToHalt(int timeoutMs = 120000) {
    for (;;) {
      QUORIXARM_GoEx(0xFFFFFFFF, QUORIXARM_GO_FLAG_OVERSTEP_BP);
      if (!QxWaitHalted(timeoutMs)) return false;
      if (!ServeSemihosting() || exited) return true;
    }
  }

  // The timer program of the simulator's endurance tests (tests/mcu/firmware/tick_loop*.S) for `ticks`
  // ticks, through the emulation thread: halted after every 100,000 instructions and stepped ten times
  // there. The emulator must neither crash nor grow the process, and the program print what it prints on
  // the board alone.
  void TimerSession(const char* device, const char* program, uint32_t ram, uint32_t ticks) {
    const std::string path = std::string(CORVANE_SOURCE_DIR) + "/tests/mcu/firmware/" + program;
    const uint32_t params[2] = {ticks, 2 * ticks};  // ticks, iterations of work
    std::string alone;
    {
      CMcu mcu;
      CProgramImage own;
      ASSERT_EQ(own.load(path), 0);
      ASSERT_EQ(mcu.openByName(device), 0);
      ASSERT_EQ(mcu.loadImage(own), 0);
      mcu.reset(true);
      mcu.writeMem(ram, params, sizeof(params));
      for (McuStopReason r; (r = mcu.run(UINT64_MAX)) == McuStopReason::Semihosting;) {
        const McuStopInfo& s = mcu.lastStop();
        if (s.semihostOp == 0x18) break;
        for (uint32_t a = s.semihostArg;; ++a) {
          char c = 0;
          if (mcu.readMem(a, &c, 1) != 1 || c == 0) break;
          alone += c;
        }
        mcu.completeSemihosting(0);
      }
      ASSERT_FALSE(alone.empty());
    }
    Connect(device, riscv ? QUORIXARM_TIF_JTAG : QUORIXARM_TIF_SWD);
    DownloadPath(path);
    ASSERT_EQ(QUORIXARM_WriteMemEx(ram, sizeof(params), params, 0), static_cast<int>(sizeof(params)));
    long afterWarmUp = 0;
    for (int round = 1; !exited; ++round) {
      QUORIXARM_GoEx(100000, 0);
      ASSERT_TRUE(QxWaitHalted(600000));
      if (ServeSemihosting()) continue;
      for (int i = 0; i < 10 && !exited; ++i) {
        ASSERT_EQ(QUORIXARM_Step(), 0);
        ServeSemihosting();
      }
      if (round == 100) afterWarmUp = ResidentKiB();
    }
    EXPECT_EQ(semihosting, alone);
    EXPECT_EQ(QxReadU32(ram + 0x10), ticks);
    ASSERT_GT(afterWarmUp, 0);
    EXPECT_LT(ResidentKiB() - afterWarmUp, 20 * 1024);
  }

  static long ResidentKiB() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * 4;
  }

  CProgramImage image;
  bool riscv = false;
  bool exited = false;
  std::string semihosting;
};

TEST_F(QuorixMcu, CortexM4FixtureRunsToItsChecksum) {
  Connect("MK66FN2M0XXX18");
  Download("bin/cm4_o0.elf");
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), Sym("Reset_Handler"));
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_SP), 0x20020000u);
  ASSERT_EQ(QUORIX_STRACE_Start(), 0);
  ASSERT_TRUE(RunToHalt());
  EXPECT_TRUE(exited);
  EXPECT_EQ(QxReadU32(Sym("test_result")), ExpectedResult("cm4_o0"));
  EXPECT_EQ(QxReadU32(Sym("test_done")), 1u);
  EXPECT_NE(semihosting.find("result 0x"), std::string::npos) << semihosting;

  // After SYS_EXIT the program spins in end_loop; a halt finds it there.
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(QUORIXARM_IsHalted(), 0);
  ASSERT_EQ(QUORIXARM_Halt(), 0);
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), Sym("end_loop"));

  // The trace ends in end_loop, newest first; the statistics of factorial count its recursion.
  uint32_t pcs[64];
  QUORIX_STRACE_TIMESTAMP_INFO stamps[64];
  int numStamps = 0;
  ASSERT_EQ(QUORIX_STRACE_ReadEx(pcs, 64, stamps, &numStamps, 0), 64);
  EXPECT_EQ(pcs[0], Sym("end_loop"));
  ASSERT_GE(numStamps, 2);
  for (int i = 1; i < numStamps; ++i) {
    EXPECT_GT(stamps[i].Index, stamps[i - 1].Index);
    EXPECT_LT(stamps[i].Cycles, stamps[i - 1].Cycles);  // older instructions, earlier cycles
  }
  ASSERT_EQ(QUORIX_STRACE_Read(pcs, 64), 64);  // the next read continues with older instructions
  const uint32_t fact = Sym("factorial");
  std::vector<uint64_t> stats(2 * (8 + 1));
  ASSERT_EQ(QUORIX_STRACE_GetInstStats(stats.data(), fact, 18, 8, 9), 18);
  EXPECT_GT(stats[0], 1u);  // entered more than once
  EXPECT_EQ(stats[8], std::accumulate(stats.begin(), stats.begin() + 8, uint64_t(0)));
  EXPECT_EQ(QUORIX_STRACE_Stop(), 0);
}

TEST_F(QuorixMcu, CortexM4BreakpointsStepsAndDataEvent) {
  Connect("MK66FN2M0XXX18");
  Download("bin/cm4_o0.elf");

  // Single steps give the PCs that the trace records for them.
  ASSERT_EQ(QUORIX_STRACE_Start(), 0);
  std::vector<uint32_t> stepped;
  for (int i = 0; i < 12; ++i) {
    stepped.push_back(QxReadReg(QUORIX_ARM_REG_PC));
    ASSERT_EQ(QUORIXARM_Step(), 0);
  }
  uint32_t pcs[32];
  ASSERT_EQ(QUORIX_STRACE_Read(pcs, 32), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(pcs[11 - i], stepped[static_cast<size_t>(i)]) << i;

  // A hardware breakpoint in the recursive function: hit, counted, hit again from inside the recursion.
  const uint32_t fact = Sym("factorial");
  const int bp = QUORIX_SetBPEx_64(fact, QUORIXARM_BP_TYPE_HARD);
  ASSERT_GT(bp, 0);
  ASSERT_TRUE(RunToHalt());
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), fact);
  QUORIXARM_MOE_INFO moe;
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_CODE_BREAKPOINT));
  const uint32_t sp1 = QxReadReg(QUORIX_ARM_REG_SP);
  ASSERT_TRUE(RunToHalt());
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), fact);
  EXPECT_LT(QxReadReg(QUORIX_ARM_REG_SP), sp1);  // one level deeper
  QUORIXARM_BP_INFO info;
  memset(&info, 0, sizeof(info));
  info.SizeOfStruct = sizeof(info);
  info.Handle = static_cast<uint32_t>(bp);
  ASSERT_EQ(QUORIXARM_GetBPInfoEx(-1, &info), 1);
  EXPECT_EQ(info.ImpFlags, QUORIXARM_BP_IMP_FLAG_HARD);
  EXPECT_EQ(info.UseCnt, 2u);
  ASSERT_EQ(QUORIXARM_ClrBPEx(bp), 0);

  // A software breakpoint in flash.
  const uint32_t run = Sym("compute_run");
  ASSERT_EQ(QUORIXARM_Reset(), 0);
  const int soft = QUORIX_SetBPEx_64(run, QUORIXARM_BP_TYPE_SOFT);
  ASSERT_GT(soft, 0);
  ASSERT_EQ(QUORIXARM_GetBPInfoEx(0, &info), 1);
  EXPECT_EQ(info.ImpFlags, QUORIXARM_BP_IMP_FLAG_FLASH);
  ASSERT_TRUE(RunToHalt());
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), run);
  ASSERT_EQ(QUORIXARM_ClrBPEx(-1), 0);

  // A data event on the write of 1 to test_done (start-up zeroes it first) stops after the store.
  QUORIXARM_DATA_EVENT e;
  memset(&e, 0, sizeof(e));
  e.SizeOfStruct = sizeof(e);
  e.Type = QUORIXARM_EVENT_TYPE_DATA_BP;
  e.Addr = Sym("test_done");
  e.Access = QUORIXARM_DATA_EVENT_ACCESS_WRITE | QUORIXARM_DATA_EVENT_ACCESS_SIZE_WORD;
  e.AccessMask = 0x10;
  e.Data = 1;
  e.DataMask = 0;
  uint32_t handle = 0;
  ASSERT_EQ(QUORIXARM_SetDataEvent(&e, &handle), 0);
  ASSERT_TRUE(RunToHalt());
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_DATA_BREAKPOINT));
  EXPECT_EQ(moe.Index, handle);
  EXPECT_EQ(QxReadU32(Sym("test_done")), 1u)
      << std::hex << QxReadReg(QUORIX_ARM_REG_PC) << " " << moe.Addr << " " << semihosting;
  EXPECT_EQ(QxReadU32(Sym("test_result")), ExpectedResult("cm4_o0"));
  ASSERT_EQ(QUORIXARM_ClrDataEvent(QUORIXARM_DATA_EVENT_HANDLE_ALL), 0);

  // Vector catch through the mask: written to and read back from the core's debug register.
  ASSERT_EQ(QUORIXARM_WriteVectorCatch(QUORIX_VC_HARDERR | QUORIX_VC_BUSERR), 0);
  uint32_t mask = 0;
  ASSERT_EQ(QUORIXARM_ReadVectorCatch(&mask), 0);
  EXPECT_EQ(mask, QUORIX_VC_HARDERR | QUORIX_VC_BUSERR);
  EXPECT_LT(QUORIXARM_WriteVectorCatch(0x8000), 0);

  // A jump into unmapped memory faults; the catch halts the core at the handler's first instruction.
  ASSERT_EQ(QUORIXARM_Reset(), 0);
  ASSERT_EQ(QUORIXARM_WriteVectorCatch(QUORIX_VC_HARDERR | QUORIX_VC_BUSERR | QUORIX_VC_MMERR), 0);
  QxWriteReg(QUORIX_ARM_REG_PC, 0x30000000);
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  ASSERT_TRUE(QxWaitHalted());
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_VECTOR_CATCH));
  EXPECT_GE(moe.Index, 3u);  // a fault exception
  EXPECT_LE(moe.Index, 6u);
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), Sym("Default_Handler"));
  ASSERT_EQ(QUORIXARM_WriteVectorCatch(0), 0);
}

// The emulation runs in slices; a slice that begins on a breakpoint (the previous one ended just before
// it) must stop there, and the hit counts do not depend on where slices end.
TEST_F(QuorixMcu, BreakpointsHoldAcrossSliceBoundaries) {
  Connect("MK66FN2M0XXX18");
  Download("bin/cm4_o0.elf");
  const uint32_t fact = Sym("factorial");
  // Single steps up to the function (a step onto a semihosting trap stops there until it is served).
  for (int i = 0; i < 100000 && QxReadReg(QUORIX_ARM_REG_PC) != fact; ++i) {
    ASSERT_EQ(QUORIXARM_Step(), 0);
    ServeSemihosting();
  }
  ASSERT_EQ(QxReadReg(QUORIX_ARM_REG_PC), fact);
  const uint32_t sp = QxReadReg(QUORIX_ARM_REG_SP);
  const int bp = QUORIX_SetBPEx_64(fact, QUORIXARM_BP_TYPE_HARD);
  ASSERT_GT(bp, 0);
  QUORIXARM_GoEx(0xFFFFFFFF, 0);  // no step-over: the core is standing on the breakpoint
  ASSERT_TRUE(QxWaitHalted());
  QUORIXARM_MOE_INFO moe;
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_CODE_BREAKPOINT));
  EXPECT_EQ(moe.Index, uint32_t(bp));
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), fact);
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_SP), sp);  // the same call, not a deeper one

  auto countHits = [&](const char* slice) {
    EXPECT_EQ(QxExec(std::string("SimSliceInstructions=") + slice), "");
    EXPECT_EQ(QUORIXARM_Reset(), 0);
    exited = false;
    int hits = 0;
    while (RunToHalt() && !exited) ++hits;
    return hits;
  };
  const int reference = countHits("200000");
  EXPECT_GT(reference, 1);
  for (int slice = 100; slice < 164; ++slice)
    EXPECT_EQ(countHits(std::to_string(slice).c_str()), reference) << slice;
}

TEST_F(QuorixMcu, Rv32FixtureRunsToItsChecksum) {
  riscv = true;
  Connect("CVSIM-RV32", QUORIXARM_TIF_JTAG);
  Download("bin/rv32imac.elf");
  EXPECT_EQ(QxReadReg(QUORIX_RV_REG_PC), Sym("_start"));
  EXPECT_EQ(QUORIXARM_GetRegisterIndex("a0"), 10);
  ASSERT_EQ(QUORIX_STRACE_Start(), 0);
  const uint32_t fact = Sym("factorial");
  const int bp = QUORIX_SetBPEx_64(fact, QUORIXARM_BP_TYPE_ANY);
  ASSERT_GT(bp, 0);
  ASSERT_TRUE(RunToHalt());
  EXPECT_EQ(QxReadReg(QUORIX_RV_REG_PC), fact);
  ASSERT_EQ(QUORIXARM_ClrBPEx(bp), 0);
  ASSERT_EQ(QUORIXARM_Step(), 0);
  EXPECT_NE(QxReadReg(QUORIX_RV_REG_PC), fact);
  ASSERT_TRUE(RunToHalt());
  EXPECT_TRUE(exited);
  EXPECT_EQ(QxReadU32(Sym("test_result")), ExpectedResult("rv32imac"));
  EXPECT_EQ(QxReadU32(Sym("test_done")), 1u);
  uint32_t pcs[8];
  EXPECT_EQ(QUORIX_STRACE_Read(pcs, 8), 8);

  // No SWO and no vector catch on RISC-V; HSS and power trace work as on Arm.
  EXPECT_LT(QUORIXARM_SWO_EnableTarget(32000000, 1000000, 0, 1), 0);
  EXPECT_LT(QUORIXARM_WriteVectorCatch(QUORIX_VC_HARDERR), 0);
  QUORIX_HSS_MEM_BLOCK_DESC block{Sym("test_done"), 4, 0, 0};
  ASSERT_EQ(QUORIX_HSS_Start(&block, 1, 10, 0), 0);
  QUORIX_POWERTRACE_SETUP setup{sizeof(QUORIX_POWERTRACE_SETUP), 1, 100000, 0, 0, 0};
  ASSERT_EQ(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_SETUP, &setup, nullptr), 100000);
  ASSERT_EQ(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_START, nullptr, nullptr), 0);
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  // Both streams sample every 10 us of emulated time; they are read while the core runs until each gave
  // its first samples.
  uint8_t samples[800];
  QUORIX_POWERTRACE_ITEM items[16];
  int n = 0, power = 0;
  ASSERT_TRUE(QxWaitFor([&] {
    if (n <= 0) n = QUORIX_HSS_Read(samples, sizeof(samples));
    if (power <= 0) power = QUORIX_POWERTRACE_Read(items, 16);
    return n > 0 && power > 0;
  }));
  ASSERT_EQ(QUORIXARM_Halt(), 0);
  uint32_t done = 0;
  memcpy(&done, samples + 4, 4);
  EXPECT_EQ(done, 1u);
}

// EBREAK halts the core by default; RiscvEbreakM=0 makes it trap to the program's handler, and the
// setting holds across a new connection.
TEST_F(QuorixMcu, Rv32EbreakHaltsOrTrapsAsTheProbeIsTold) {
  riscv = true;
  Connect("CVSIM-RV32", QUORIXARM_TIF_JTAG);
  Download("bin/rv32_trapmodel.elf");
  ASSERT_TRUE(RunToHalt());
  QUORIXARM_MOE_INFO moe;
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_BKPT_INSTRUCTION));
  EXPECT_EQ(QxReadReg(QUORIX_RV_REG_PC), Sym("site_ebreak"));

  EXPECT_NE(QxExec("RiscvEbreakM=2"), "");
  ASSERT_EQ(QxExec("RiscvEbreakM=0"), "");
  ASSERT_TRUE(RunToHalt());
  EXPECT_TRUE(exited);
  EXPECT_NE(semihosting.find("ebreak traps=00000001 mcause=00000003"), std::string::npos) << semihosting;

  QUORIXARM_Close();
  Connect("CVSIM-RV32", QUORIXARM_TIF_JTAG);
  ASSERT_EQ(QUORIXARM_Reset(), 0);
  exited = false;
  semihosting.clear();
  ASSERT_TRUE(RunToHalt());
  EXPECT_TRUE(exited);
  EXPECT_NE(semihosting.find("c.ebreak traps=00000001 mcause=00000003"), std::string::npos) << semihosting;
}

TEST_F(QuorixMcu, Rv32DataEventAndKvxFoundBySearch) {
  riscv = true;
  Connect("CVSIM-RV32", QUORIXARM_TIF_JTAG);
  Download("bin/rv32imac.elf");
  QUORIXARM_DATA_EVENT e;
  memset(&e, 0, sizeof(e));
  e.SizeOfStruct = sizeof(e);
  e.Type = QUORIXARM_EVENT_TYPE_DATA_BP;
  e.Addr = Sym("test_result");
  e.Access = QUORIXARM_DATA_EVENT_ACCESS_WRITE | QUORIXARM_DATA_EVENT_ACCESS_SIZE_WORD;
  e.AccessMask = 0x10;
  e.Data = ExpectedResult("rv32imac");
  uint32_t handle = 0;
  ASSERT_EQ(QUORIXARM_SetDataEvent(&e, &handle), 0);
  ASSERT_TRUE(RunToHalt());
  QUORIXARM_MOE_INFO moe;
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_DATA_BREAKPOINT));
  EXPECT_EQ(QxReadU32(Sym("test_result")), ExpectedResult("rv32imac"));
  EXPECT_EQ(QxReadU32(Sym("test_done")), 0u);  // stopped right after the store, before the flag
  ASSERT_EQ(QUORIXARM_ClrDataEvent(handle), 0);

  // KVX on RISC-V: no address given, so the block is searched for in RAM.
  Download("bin/demo_rv32.elf");
  ASSERT_EQ(QUORIX_KVX_Control(QUORIX_KVX_CMD_START, nullptr), 0);
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  std::string terminal, echo;
  bool wrote = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end && echo.size() < 6) {
    if (QUORIXARM_IsHalted() == 1) {
      ASSERT_TRUE(ServeSemihosting());
      QUORIXARM_GoEx(0xFFFFFFFF, 0);
    }
    char buffer[128];
    int n = QUORIX_KVX_Read(0, buffer, sizeof(buffer));
    ASSERT_GE(n, 0);
    terminal.append(buffer, static_cast<size_t>(n));
    n = QUORIX_KVX_Read(1, buffer, sizeof(buffer));
    ASSERT_GE(n, 0);
    echo.append(buffer, static_cast<size_t>(n));
    if (!wrote && !terminal.empty()) {
      ASSERT_EQ(QUORIX_KVX_Write(0, "risc-v", 6), 6);
      wrote = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(QUORIXARM_Halt(), 0);
  EXPECT_EQ(terminal, "rv32 demo: started\n");
  EXPECT_EQ(echo, "risc-v");
  QUORIX_KVX_STAT st;
  ASSERT_EQ(QUORIX_KVX_Control(QUORIX_KVX_CMD_GETSTAT, &st), 0);
  EXPECT_EQ(st.ControlBlockAddr, Sym("_TARVEX_KVX"));
  EXPECT_NE(semihosting.find("Corvane RV32 demo firmware"), std::string::npos);
}

TEST_F(QuorixMcu, CortexM4TimerSessionThroughTheEmulationThread) {
  TimerSession("CVSIM-M4F", "tick_loop.elf", 0x20000000, 200'000);
}

TEST_F(QuorixMcu, Rv32TimerSessionThroughTheEmulationThread) {
  riscv = true;
  TimerSession("CVSIM-RV32", "tick_loop_rv32.elf", 0x80000000, 200'000);
}

TEST_F(QuorixMcu, FirstConnectFailsThenTheSecondWorks) {
  ASSERT_EQ(QUORIXARM_Open(), nullptr);
  ASSERT_EQ(QxExec("device=MK66FN2M0XXX18"), "");
  ASSERT_EQ(QxExec("SimFailConnect=1"), "");
  EXPECT_NE(QUORIXARM_Connect(), 0);
  EXPECT_EQ(QUORIXARM_Connect(), 0);
  EXPECT_EQ(QUORIXARM_IsHalted(), 1);
}

// The demo firmware writes KVX and SWO, echoes KVX input and sleeps between SysTick ticks.
TEST_F(QuorixMcu, DemoFirmwareStreams) {
  Connect("MK66FN2M0XXX18");
  Download("bin/demo_cm4.elf");
  const uint32_t samples = Sym("demo_samples");
  ASSERT_NE(samples, 0xFFFFFFFFu);
  ASSERT_EQ(QUORIXARM_WriteU32(Sym("demo_semihost_period_ms"), 200), 0);
  ASSERT_EQ(QUORIXARM_SWO_EnableTarget(180000000, 6000000, 0, 1), 0);
  ASSERT_EQ(QxExec("SetKVXAddr 0x" +
                   [&] {
                     std::ostringstream o;
                     o << std::hex << Sym("_TARVEX_KVX");
                     return o.str();
                   }()),
            "");
  ASSERT_EQ(QUORIX_KVX_Control(QUORIX_KVX_CMD_START, nullptr), 0);
  QUORIX_HSS_MEM_BLOCK_DESC block{samples, 4, 0, 0};
  ASSERT_EQ(QUORIX_HSS_Start(&block, 1, 1000, 0), 0);
  QUORIX_POWERTRACE_SETUP setup{sizeof(QUORIX_POWERTRACE_SETUP), 1, 10000, 0, 0, 0};
  ASSERT_EQ(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_SETUP, &setup, nullptr), 10000);
  ASSERT_EQ(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_START, nullptr, nullptr), 0);

  std::string terminal, echo, swo;
  std::vector<uint8_t> hss;
  std::vector<QUORIX_POWERTRACE_ITEM> power;
  bool wroteInput = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  while (std::chrono::steady_clock::now() < end) {
    if (QUORIXARM_IsHalted() == 1) {
      ASSERT_TRUE(ServeSemihosting());
      QUORIXARM_GoEx(0xFFFFFFFF, 0);
    }
    char buffer[512];
    int n = QUORIX_KVX_Read(0, buffer, sizeof(buffer));
    ASSERT_GE(n, 0);
    terminal.append(buffer, static_cast<size_t>(n));
    n = QUORIX_KVX_Read(1, buffer, sizeof(buffer));
    ASSERT_GE(n, 0);
    echo.append(buffer, static_cast<size_t>(n));
    uint8_t bytes[512];
    n = QUORIXARM_SWO_ReadStimulus(0, bytes, sizeof(bytes));
    ASSERT_GE(n, 0);
    if (n) {
      swo.append(reinterpret_cast<char*>(bytes), static_cast<size_t>(n));
      uint32_t drop = static_cast<uint32_t>(n);
      ASSERT_EQ(QUORIXARM_SWO_Control(QUORIXARM_SWO_CMD_FLUSH, &drop), 0);
    }
    uint8_t chunk[4096];
    n = QUORIX_HSS_Read(chunk, sizeof(chunk));
    ASSERT_GE(n, 0);
    hss.insert(hss.end(), chunk, chunk + n);
    QUORIX_POWERTRACE_ITEM items[256];
    n = QUORIX_POWERTRACE_Read(items, 256);
    ASSERT_GE(n, 0);
    power.insert(power.end(), items, items + n);
    if (!wroteInput && terminal.find("demo: started") != std::string::npos) {
      ASSERT_EQ(QUORIX_KVX_Write(0, "ping!", 5), 5);
      wroteInput = true;
    }
    if (echo.find("ping!") != std::string::npos && terminal.find("avg=") != std::string::npos &&
        swo.find("tick 2\n") != std::string::npos && hss.size() >= 8 * 50 && power.size() >= 100 &&
        semihosting.find("demo alive 1") != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(QUORIXARM_Halt(), 0);
  EXPECT_NE(terminal.find("demo: started\n"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find(" avg="), std::string::npos) << terminal;
  EXPECT_EQ(echo.substr(0, 5), "ping!");
  EXPECT_EQ(swo.substr(0, 14), "tick 0\ntick 1\n") << swo;
  EXPECT_NE(semihosting.find("Corvane demo firmware"), std::string::npos) << semihosting;
  EXPECT_NE(semihosting.find("demo alive 1"), std::string::npos) << semihosting;

  // HSS: one sample per emulated millisecond; the sensor task counts once per 10 ms.
  ASSERT_GE(hss.size(), 8u * 50u);
  uint32_t firstStamp, lastStamp, firstCount, lastCount;
  memcpy(&firstStamp, &hss[0], 4);
  memcpy(&firstCount, &hss[4], 4);
  memcpy(&lastStamp, &hss[hss.size() - 8], 4);
  memcpy(&lastCount, &hss[hss.size() - 4], 4);
  EXPECT_EQ(lastStamp - firstStamp, (hss.size() / 8 - 1) * 1000u);
  EXPECT_GT(lastCount, firstCount);

  // Power: the demo sleeps most of each millisecond, so it draws far less than a busy core.
  ASSERT_GE(power.size(), 100u);
  double sum = 0;
  for (const auto& p : power) sum += p.Value;
  EXPECT_LT(sum / double(power.size()), 4000.0);
  EXPECT_EQ(power[1].Time_us - power[0].Time_us, 100u);
}

}  // namespace

// The program's device list holds the devices it can debug: each one the simulator runs, named once, with
// its maker spelled one way (the tests' invented devices are their own, not the program's).
TEST(QuorixDeviceList, HoldsRealDevicesOnly) {
  const int count = QUORIXARM_DEVICE_GetInfo(-1, nullptr);
  ASSERT_EQ(count, McuDevice_GetCount());
  ASSERT_GT(count, 0);
  std::map<std::string, std::string> makers;  // lower case -> spelling
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    const McuDeviceInfo* d = McuDevice_GetInfo(i);
    ASSERT_NE(d, nullptr);
    SCOPED_TRACE(d->name);
    EXPECT_FALSE(McuDevice_IsListedOnly(d));
    EXPECT_NE(d->core, McuCore::None);
    CMcu mcu;
    EXPECT_EQ(mcu.open(*d), 0) << mcu.errorText();
    std::string lower = d->name;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(names.insert(lower).second);
    std::string maker = d->vendor;
    for (char& c : maker) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(maker, "unspecified");
    const auto [at, added] = makers.emplace(maker, d->vendor);
    EXPECT_EQ(at->second, d->vendor);
  }
}
