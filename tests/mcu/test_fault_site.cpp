// The instruction a trap or fault is taken for, against QEMU (tests/mcu/firmware, qemu_steps.py): the
// trap or fault records the program prints (count, stacked PC or mepc, CFSR/HFSR/BFAR or mcause/mtval), and
// QEMU's single-step sequence when running (the trace) and when stepping.
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace mcutest;

namespace {

// The first place two PC sequences part, for a readable failure.
void expectSameSequence(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  const size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "instruction " << i << std::hex << ": 0x" << got[i] << " where QEMU has 0x" << want[i]
                    << " (previous 0x" << (i ? want[i - 1] : 0) << ")";
      return;
    }
  }
  EXPECT_EQ(got.size(), want.size());
}

struct SiteCase {
  const char* device;
  const char* program;      // for the simulator
  const char* qemuProgram;  // the same program as QEMU ran it, linked for its board
  const char* qemuName;     // of QEMU's expected files
  const char* entry;        // a symbol both links hold, to move QEMU's addresses by
};

class FaultSite : public ::testing::TestWithParam<SiteCase> {
 protected:
  void SetUp() override {
    const SiteCase& c = GetParam();
    ASSERT_EQ(loadProgram(mcu, c.device, ownFirmwarePath(c.program), &image), "");
    CProgramImage qemuImage;
    ASSERT_EQ(qemuImage.load(ownFirmwarePath(c.qemuProgram)), 0);
    const uint32_t offset = qemuImage.symbolValue(c.entry) - image.symbolValue(c.entry);
    qemu = qemuSteps(std::string(c.qemuName) + ".steps.txt", offset);
    // QEMU's board runs a boot stub of its own before the program's first instruction.
    const auto entry = std::find(qemu.begin(), qemu.end(), mcu.pc());
    ASSERT_NE(entry, qemu.end());
    qemu.erase(qemu.begin(), entry);
    printedByQemu = ownFirmwareText(std::string(c.qemuName) + ".qemu.txt");
    ASSERT_GT(qemu.size(), 100u);
  }
  CMcu mcu;
  CProgramImage image;
  std::vector<uint32_t> qemu;
  std::string printedByQemu;
};

// Running: the trap records printed, and the trace, semihosting traps included, are QEMU's.
TEST_P(FaultSite, RunPrintsQemuRecordsAndTracesItsSequence) {
  mcu.setTraceCapacity(1u << 16);
  mcu.setTraceEnabled(true);
  std::string printed;
  for (;;) {
    const McuStopReason r = mcu.run(10'000'000);
    ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r) << " at 0x" << std::hex << mcu.pc();
    if (!serveCall(mcu, &printed)) break;
  }
  EXPECT_EQ(printed, printedByQemu);
  std::vector<McuTraceEntry> t(mcu.traceCount());
  t.resize(mcu.readTrace(t.data(), t.size()));
  std::vector<uint32_t> traced;
  for (size_t i = t.size(); i-- > 0;) traced.push_back(t[i].pc);
  expectSameSequence(traced, qemu);
}

// Single-stepping: every step starts where QEMU started its next instruction; a step over a trapping
// instruction ends at the handler's first instruction.
TEST_P(FaultSite, SingleStepsFollowQemu) {
  std::vector<uint32_t> stepped;
  std::string printed;
  for (size_t guard = 0; guard < qemu.size() * 2; ++guard) {
    const uint32_t at = mcu.pc();
    const McuStopReason r = mcu.step();
    stepped.push_back(at);
    if (r == McuStopReason::Semihosting) {
      if (!serveCall(mcu, &printed)) break;
      continue;
    }
    ASSERT_EQ(r, McuStopReason::Step) << Mcu_StopReasonName(r) << " at 0x" << std::hex << at;
  }
  expectSameSequence(stepped, qemu);
  EXPECT_EQ(printed, printedByQemu);
}

// A store that faults after a store of the same block through the same base register, reloaded in
// between, faults once (QEMU's Cortex-M4 answers serve the M33 too: the same fault status registers); an
// illegal instruction right after a store on RV32 traps at itself, and so does one that ends a block entered
// by a trap return, whose length the emulator reports wrong when it refused to translate the instruction.
// Unprivileged loads and stores of the System Control Space fault at themselves and change nothing; a
// store to CCR acts from the next instruction on, in the same block; CCR.STKALIGN decides where exception
// entry puts the frame on the Cortex-M4 and is fixed on the Cortex-M33 (its file linked for mps2-an505).
INSTANTIATE_TEST_SUITE_P(Programs, FaultSite,
                         ::testing::Values(SiteCase{"CVSIM-M0P", "cm_store_fault.elf", "cm_store_fault.elf",
                                                    "cm_store_fault_m0", "Reset_Handler"},
                                           SiteCase{"CVSIM-M4F", "cm_store_fault.elf", "cm_store_fault.elf",
                                                    "cm_store_fault_m4", "Reset_Handler"},
                                           SiteCase{"CVSIM-M33", "cm_store_fault.elf", "cm_store_fault.elf",
                                                    "cm_store_fault_m4", "Reset_Handler"},
                                           SiteCase{"CVSIM-M4F", "cm_sysspace_m4.elf", "cm_sysspace_m4.elf",
                                                    "cm_sysspace_m4", "Reset_Handler"},
                                           SiteCase{"CVSIM-M33", "cm_sysspace_m33.elf",
                                                    "cm_sysspace_m33_an505.elf", "cm_sysspace_m33",
                                                    "Reset_Handler"},
                                           SiteCase{"CVSIM-RV32", "rv32_unimp.elf", "rv32_unimp_virt.elf",
                                                    "rv32_unimp_virt", "_start"}),
                         [](const ::testing::TestParamInfo<SiteCase>& info) {
                           std::string n = std::string(info.param.qemuName) + "_" + info.param.device;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
