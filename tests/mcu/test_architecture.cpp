// The exception-model and trap-model programs of tests/firmware against what QEMU printed and
// single-stepped for them (tests/firmware/qemu_expected.py writes the expected files).
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

using namespace mcutest;

namespace {

std::string readExpected(const std::string& name) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Output of a run to the end, with "LOCKUP" appended when the core locked up, as QEMU's table has it.
std::string runToEnd(CMcu& mcu) {
  SemihostResult r = runServingSemihosting(mcu, 5'000'000);
  if (r.reason == McuStopReason::Lockup) r.output += "LOCKUP\n";
  return r.output;
}

void expectSameLines(const std::string& got, const std::string& want) {
  const std::vector<std::string> g = lines(got), w = lines(want);
  ASSERT_FALSE(w.empty()) << "expected table missing";
  for (size_t i = 0; i < std::max(g.size(), w.size()); ++i)
    EXPECT_EQ(i < g.size() ? g[i] : "<none>", i < w.size() ? w[i] : "<none>") << "line " << i + 1;
}

struct TableCase {
  const char* program;
  const char* device;
  bool ebreakTraps;
};

class QemuTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(QemuTable, OutputMatchesQemuLineByLine) {
  const TableCase& c = GetParam();
  CMcu mcu;
  ASSERT_EQ(loadProgram(mcu, c.device, fixturePath(std::string(c.program) + ".elf")), "");
  mcu.setEbreakTraps(c.ebreakTraps);
  expectSameLines(runToEnd(mcu), readExpected(std::string(c.program) + ".qemu.txt"));
}

// The same lines when every instruction is a single step: the stepper takes the faults, traps and
// floating-point contexts as a run does.
TEST_P(QemuTable, OutputMatchesQemuWhenSingleStepped) {
  const TableCase& c = GetParam();
  CMcu mcu;
  ASSERT_EQ(loadProgram(mcu, c.device, fixturePath(std::string(c.program) + ".elf")), "");
  mcu.setEbreakTraps(c.ebreakTraps);
  std::string printed;
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const McuStopReason r = mcu.step();
    if (r == McuStopReason::Step) continue;
    if (r == McuStopReason::Lockup) printed += "LOCKUP\n";
    if (r != McuStopReason::Semihosting || !serveCall(mcu, &printed)) break;
  }
  expectSameLines(printed, readExpected(std::string(c.program) + ".qemu.txt"));
}

INSTANTIATE_TEST_SUITE_P(Programs, QemuTable,
                         ::testing::Values(TableCase{"cm4_excmodel", "CVSIM-M4F", false},
                                           TableCase{"cm33_excmodel", "CVSIM-M33", false},
                                           TableCase{"rv32_trapmodel", "CVSIM-RV32", true},
                                           TableCase{"cm4_fpfault", "CVSIM-M4F", false},
                                           TableCase{"cm33_fpfault", "CVSIM-M33", false},
                                           TableCase{"rv32_counters", "CVSIM-RV32", true}),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                           return std::string(info.param.program);
                         });

// ---- Single steps and IT blocks, against QEMU's single-step sequences ----

struct Step {
  uint32_t pc;
  bool executed;
};

std::vector<Step> qemuStepTable(const std::string& program) {
  std::vector<Step> out;
  std::istringstream in(readExpected(program + ".steps.txt"));
  std::string pc;
  int executed = 0;
  while (in >> pc >> executed)
    out.push_back({static_cast<uint32_t>(std::stoul(pc, nullptr, 16)), executed != 0});
  return out;
}

// Every step starts at the instruction QEMU started next, inside IT blocks (whether or not the
// condition passes) and at faults alike; semihosting traps are served by the host. A step that only
// entered a pending exception started no instruction (QEMU takes it between two instructions).
void expectStepsFollowQemu(CMcu& mcu, const std::vector<Step>& qemu, McuStopReason last) {
  std::vector<uint32_t> stepped;
  for (size_t guard = 0; guard < qemu.size() * 2; ++guard) {
    const uint32_t at = mcu.pc() & ~1u;
    const uint32_t vectPending = (readWord(mcu, 0xE000ED04) >> 12) & 0x1FFu;  // ICSR.VECTPENDING
    const uint64_t executed = mcu.instructions();
    const McuStopReason r = mcu.step();
    if (r == McuStopReason::Semihosting) {
      if (mcu.lastStop().semihostOp == 0x18) break;  // QEMU ends the program there
      mcu.completeSemihosting(0);
      continue;
    }
    uint32_t xpsr = 0;
    mcu.readReg(MCU_ARM_XPSR, &xpsr);
    const bool onlyEntered =
        vectPending != 0 && (xpsr & 0x1FFu) == vectPending && mcu.instructions() == executed;
    if (!onlyEntered) stepped.push_back(at);
    if (r == McuStopReason::Lockup) break;
    ASSERT_EQ(r, McuStopReason::Step) << Mcu_StopReasonName(r) << " at 0x" << std::hex << at;
  }
  ASSERT_EQ(mcu.lastStop().reason, last);
  for (size_t i = 0; i < std::min(stepped.size(), qemu.size()); ++i)
    ASSERT_EQ(stepped[i], qemu[i].pc)
        << "step " << i << std::hex << " (previous 0x" << (i ? qemu[i - 1].pc : 0) << ")";
  EXPECT_EQ(stepped.size(), qemu.size());
}

class ItBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", fixturePath("cm4_excmodel.elf"), &image), "");
    const McuSymbol* f = image.findSymbol("it_func");
    ASSERT_TRUE(f && f->size > 0);
    lo = f->value & ~1u;
    hi = lo + f->size;
    qemu = qemuStepTable("cm4_excmodel");
    ASSERT_GT(qemu.size(), 1000u);
    for (const Step& s : qemu) {
      if (inFunc(s.pc)) qemuInFunc.push_back(s.pc);
    }
    ASSERT_GT(qemuInFunc.size(), 100u);
  }
  bool inFunc(uint32_t pc) const { return pc >= lo && pc < hi; }

  CMcu mcu;
  CProgramImage image;
  uint32_t lo = 0, hi = 0;
  std::vector<Step> qemu;
  std::vector<uint32_t> qemuInFunc;
};

TEST_F(ItBlocks, SingleStepsFollowQemuThroughTheWholeProgram) {
  expectStepsFollowQemu(mcu, qemu, McuStopReason::Lockup);
}

// Floating-point alignment faults, a branch into execute-never memory (the step from the branch ends at
// the MemManage handler's first instruction) and new floating-point contexts in handlers.
TEST(FpFaults, SingleStepsFollowQemuThroughTheWholeProgram) {
  CMcu mcu;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", fixturePath("cm4_fpfault.elf")), "");
  const std::vector<Step> qemu = qemuStepTable("cm4_fpfault");
  ASSERT_GT(qemu.size(), 1000u);
  expectStepsFollowQemu(mcu, qemu, McuStopReason::Semihosting);
}

// A branch into the execute-never Device region: the branch runs (it is traced and counted) and the
// fetch raises MemManage IACCVIOL with the stacked PC at the address, or HardFault with MemManage off; a
// step over the branch ends at the handler's first instruction, as a run takes it.
TEST(FpFaults, BranchIntoExecuteNeverIsTracedAndStepEndsAtTheHandler) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", fixturePath("cm4_fpfault.elf"), &image), "");
  const uint32_t branch = image.symbolValue("site_jump");
  const uint32_t handler = image.symbolValue("Fault_Handler") & ~1u;
  ASSERT_GT(mcu.setBreakpoint(branch, McuBpKind::Hardware), 0);
  std::string printed;
  auto runToBranch = [&] {
    for (;;) {
      const McuStopReason r = mcu.run(10'000'000);
      if (r != McuStopReason::Semihosting) return r;
      serveCall(mcu, &printed);
    }
  };
  mcu.setCountersEnabled(true);
  mcu.setTraceCapacity(1u << 16);
  mcu.setTraceEnabled(true);
  for (const uint32_t exc : {4u, 3u}) {  // MemManage, then HardFault with MemManage disabled
    ASSERT_EQ(runToBranch(), McuStopReason::Breakpoint);
    ASSERT_EQ(mcu.pc(), branch);
    uint64_t before = 0;
    ASSERT_EQ(mcu.readCounters(branch, 1, &before, nullptr), 1u);
    if (exc == 4) {
      ASSERT_EQ(mcu.step(), McuStopReason::Step);
    } else {
      ASSERT_GT(mcu.setBreakpoint(handler, McuBpKind::Hardware), 0);
      ASSERT_EQ(mcu.run(1000), McuStopReason::Breakpoint);
      mcu.clearBreakpoint(mcu.findBreakpoint(handler));
    }
    EXPECT_EQ(mcu.pc(), handler);
    uint32_t xpsr = 0, sp = 0;
    ASSERT_EQ(mcu.readReg(MCU_ARM_XPSR, &xpsr), 0);
    ASSERT_EQ(mcu.readReg(MCU_ARM_SP, &sp), 0);
    EXPECT_EQ(xpsr & 0x1FFu, exc);
    EXPECT_EQ(readWord(mcu, sp + 24), 0xB0000000u);  // stacked PC
    EXPECT_EQ(readWord(mcu, MCU_SCB_CFSR), 0x1u);    // IACCVIOL
    EXPECT_EQ(readWord(mcu, MCU_SCB_HFSR), exc == 3 ? 0x40000000u : 0u);
    McuTraceEntry last{};
    ASSERT_EQ(mcu.readTrace(&last, 1), 1u);
    EXPECT_EQ(last.pc, branch);
    uint64_t after = 0;
    ASSERT_EQ(mcu.readCounters(branch, 1, &after, nullptr), 1u);
    EXPECT_EQ(after, before + 1);
  }
}

TEST_F(ItBlocks, BreakpointsOnEveryInstructionStopInOrder) {
  std::vector<uint32_t> addresses(qemuInFunc);
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  for (uint32_t a : addresses) ASSERT_GT(mcu.setBreakpoint(a, McuBpKind::Software), 0);
  std::vector<uint32_t> stops;
  for (;;) {
    const McuStopReason r = mcu.run(1'000'000);
    if (r == McuStopReason::Semihosting) {
      mcu.completeSemihosting(0);
      continue;
    }
    if (r != McuStopReason::Breakpoint) {
      EXPECT_EQ(r, McuStopReason::Lockup);
      break;
    }
    stops.push_back(mcu.pc());
    ASSERT_LT(stops.size(), qemuInFunc.size() * 2);
  }
  EXPECT_EQ(stops, qemuInFunc);
}

TEST_F(ItBlocks, CountersAndTraceHoldEveryInstructionOfTheBlocks) {
  std::map<uint32_t, std::pair<uint64_t, uint64_t>> want;  // pc -> fetched, executed
  for (const Step& s : qemu) {
    if (!inFunc(s.pc)) continue;
    ++want[s.pc].first;
    want[s.pc].second += s.executed ? 1 : 0;
  }
  mcu.setCountersEnabled(true);
  mcu.setTraceCapacity(1u << 16);
  mcu.setTraceEnabled(true);
  ASSERT_NE(runToEnd(mcu), "");
  for (const auto& [pc, counts] : want) {
    uint64_t fetched = 0, executed = 0;
    ASSERT_EQ(mcu.readCounters(pc, 1, &fetched, &executed), 1u);
    EXPECT_EQ(fetched, counts.first) << std::hex << "0x" << pc;
    EXPECT_EQ(executed, counts.second) << std::hex << "0x" << pc;
  }
  std::vector<McuTraceEntry> t(mcu.traceCount());
  t.resize(mcu.readTrace(t.data(), t.size()));
  std::vector<uint32_t> traced;
  for (size_t i = t.size(); i-- > 0;) {
    if (inFunc(t[i].pc)) traced.push_back(t[i].pc);
  }
  EXPECT_EQ(traced, qemuInFunc);
}

// An exception made pending inside an IT block is taken before the next member, which the handler
// returns to with the rest of the block's state.
TEST_F(ItBlocks, PendingExceptionIsTakenBetweenMembers) {
  uint32_t member = 0;  // the second member of the first ITE block reached
  for (size_t i = 1; i < qemu.size(); ++i) {
    if (inFunc(qemu[i].pc) && qemu[i].pc == qemu[i - 1].pc + 4) {
      member = qemu[i].pc;
      break;
    }
  }
  ASSERT_NE(member, 0u);
  ASSERT_GT(mcu.setBreakpoint(member, McuBpKind::Hardware), 0);
  SemihostResult r = runServingSemihosting(mcu, 100'000);
  ASSERT_EQ(r.reason, McuStopReason::Breakpoint);
  mcu.clearAllBreakpoints();
  uint32_t xpsr = 0;
  ASSERT_EQ(mcu.readReg(MCU_ARM_XPSR, &xpsr), 0);
  ASSERT_NE(xpsr & 0x0600FC00u, 0u) << "not inside an IT block";
  const uint32_t pendsvset = 1u << 28;
  ASSERT_EQ(mcu.writeMem(0xE000ED04, &pendsvset, 4), 4);
  ASSERT_EQ(mcu.step(), McuStopReason::Step);
  EXPECT_EQ(mcu.pc(), image.symbolValue("PendSV_Handler") & ~1u);
  uint32_t sp = 0;
  ASSERT_EQ(mcu.readReg(MCU_ARM_SP, &sp), 0);
  EXPECT_EQ(readWord(mcu, sp + 24), member);
  EXPECT_EQ(readWord(mcu, sp + 28) & 0x0600FC00u, xpsr & 0x0600FC00u);
  // The block resumes where it stopped: the program prints what QEMU printed.
  const std::string rest = runToEnd(mcu);
  const std::string want = readExpected("cm4_excmodel.qemu.txt");
  EXPECT_NE(want.find(rest), std::string::npos) << rest;
}

// ---- RV32: the debugger's view and the EBREAK setting ----

TEST(RvTrapModel, DebuggerSeesMisaMipAndMppAndEbreakHaltsUnlessTrapsAreAsked) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-RV32", fixturePath("rv32_trapmodel.elf"), &image), "");
  uint32_t v = 0;
  ASSERT_EQ(mcu.readReg(MCU_RV_MISA, &v), 0);
  EXPECT_EQ(v, MCU_RV_MISA_VALUE);
  const uint32_t one = 1, zero = 0;
  ASSERT_EQ(mcu.writeMem(MCU_CLINT_BASE, &one, 4), 4);  // msip
  ASSERT_EQ(mcu.readReg(MCU_RV_MIP, &v), 0);
  EXPECT_EQ(v & 0x888u, 0x8u);
  ASSERT_EQ(mcu.writeMem(MCU_CLINT_BASE, &zero, 4), 4);
  ASSERT_EQ(mcu.writeMem(MCU_CLINT_MTIMECMP, &zero, 4), 4);
  ASSERT_EQ(mcu.writeMem(MCU_CLINT_MTIMECMP + 4, &zero, 4), 4);
  ASSERT_EQ(mcu.readReg(MCU_RV_MIP, &v), 0);
  EXPECT_EQ(v & 0x888u, 0x80u);
  ASSERT_EQ(mcu.writeReg(MCU_RV_MSTATUS, 0), 0);
  ASSERT_EQ(mcu.readReg(MCU_RV_MSTATUS, &v), 0);
  EXPECT_EQ(v & 0x1800u, 0x1800u);

  // By default an EBREAK halts the core before it; asked to, the core traps instead.
  SemihostResult r = runServingSemihosting(mcu, 1'000'000);
  ASSERT_EQ(r.reason, McuStopReason::BkptInstruction);
  EXPECT_EQ(mcu.pc(), image.symbolValue("site_ebreak"));
  mcu.setEbreakTraps(true);
  r = runServingSemihosting(mcu, 1'000'000);
  EXPECT_TRUE(r.exited);
  EXPECT_NE(r.output.find("ebreak traps=00000001 mcause=00000003"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("c.ebreak traps=00000001 mcause=00000003"), std::string::npos) << r.output;
}

}  // namespace
