// The code profile over counts that a run produced: cm4_excmodel runs on the simulated Cortex-M4 from reset
// to report() and the probe's instruction statistics go into the counter tables, to be compared per address
// with a count over the QEMU single steps of the same stretch (make_profile_expected.py); and the size limit
// of a function node on a program generated with a 1,000,000- and a 1,000,001-byte function.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <thread>

#include "code_profile_test_support.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

namespace {

using namespace code_profile_test;

// Counts for one instruction address. NotExecuted is the part of Fetched whose execution was
// skipped, so executions are the difference: 10 fetched and 4 not executed make 6.
struct COUNTS {
  U64 Fetched = 0, NotExecuted = 0;
  bool operator==(const COUNTS& o) const { return Fetched == o.Fetched && NotExecuted == o.NotExecuted; }
};

// Polls the halt state every millisecond. Zero means still running; a positive value ends the wait
// with true, a negative one with false at once, and so does reaching 60 seconds without a halt.
bool WaitHalted() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    const int h = QUORIXARM_IsHalted();
    if (h != 0) return h > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class CodeProfileRealCounts : public CodeProfileModelTest {
 protected:
  // Runs even when a fatal assertion has ended the test early, so the simulator is reset on that
  // path too, before the base fixture takes down its own state.
  void TearDown() override {
    QuorixSim_ResetAll();
    CodeProfileModelTest::TearDown();
  }

  // Reads space-separated lines told apart by their first word and field count: "stop" with an
  // address, "function" with a name and three numbers, and otherwise three fields for one address.
  // Lines of another shape, the empty one after the last newline included, are passed over.
  void ReadExpected() {
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_profile/expected/cm4_excmodel.counts.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    for (const QByteArray& raw : file.readAll().split('\n')) {
      const QList<QByteArray> f = raw.split(' ');
      if (f[0] == "stop") {
        stopPC = f[1].toULongLong(nullptr, 16);
      } else if (f[0] == "function" && f.size() == 5) {
        functionName = QString::fromUtf8(f[1]);
        functionInsts = f[2].toUInt();
        functionCovered = f[3].toULongLong();
        functionPartial = f[4].toULongLong();
      } else if (f.size() == 3) {
        // The address is hexadecimal, both counts are decimal.
        expected.insert(f[0].toULongLong(nullptr, 16), {f[1].toULongLong(), f[2].toULongLong()});
      }
    }
    // Without a stop address there is no place for the breakpoint, and with a nearly empty table
    // the comparison would pass while proving little.
    ASSERT_NE(stopPC, 0u);
    ASSERT_GT(expected.size(), 50);
  }

  // Reset to the breakpoint at report(); the one semihosting call before it is answered and run past.
  void RunToStop() {
    QuorixSim_ResetAll();
    char answer[512];
    ASSERT_EQ(QUORIXARM_EMU_SelectByUSBSN(123456), 0);
    ASSERT_EQ(QUORIXARM_Open(), nullptr);
    ASSERT_GE(QUORIXARM_ExecCommand("device=CVSIM-M4F", answer, sizeof answer), 0) << answer;
    ASSERT_GE(QUORIXARM_ExecCommand("SimRealTimePacing=0", answer, sizeof answer), 0) << answer;
    ASSERT_EQ(QUORIXARM_TIF_Select(QUORIXARM_TIF_SWD), 0);
    QUORIXARM_SetSpeed(4000);
    ASSERT_EQ(QUORIXARM_Connect(), 0);
    CProgramImage image;
    ASSERT_EQ(image.load(CORVANE_FIXTURE_DIR "/bin/cm4_excmodel.elf"), 0) << image.errorText();
    ASSERT_EQ(QUORIXARM_Halt(), 0);
    ASSERT_EQ(QUORIXARM_BeginDownload(0), 0);
    for (const McuSegment& s : image.segments()) {
      // An empty segment has nothing to write. For the others the call must return the full byte
      // count, so a partial write fails here and not later as odd counts.
      if (s.data.empty()) continue;
      ASSERT_EQ(QUORIXARM_WriteMemEx(s.address, static_cast<uint32_t>(s.data.size()), s.data.data(), 0),
                static_cast<int>(s.data.size()));
    }
    ASSERT_EQ(QUORIXARM_EndDownload(), 0);
    // The reset comes after the download because a Cortex-M loads its stack pointer and start
    // address from the vector table, which has to be in memory by then.
    ASSERT_EQ(QUORIXARM_Reset(), 0);
    // Counting starts while the core still stands at reset, so the first instructions are in the
    // statistics as well.
    ASSERT_EQ(QUORIX_STRACE_Start(), 0);
    ASSERT_GT(QUORIX_SetBPEx_64(stopPC, QUORIXARM_BP_TYPE_HARD), 0);
    // Each pass runs to the next halt. A semihosting halt is answered and the loop goes on; any
    // other halt leaves it. The bound of 100 keeps a program that stops for semihosting again and
    // again from hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      QUORIXARM_GoEx(0xFFFFFFFF, QUORIXARM_GO_FLAG_OVERSTEP_BP);
      ASSERT_TRUE(WaitHalted());
      QUORIXARM_MOE_INFO moe;
      if (QUORIXARM_GetMOEs(&moe, 1) != 1 || moe.HaltReason != QUORIX_HALT_REASON_SEMIHOSTING) break;
      // These two are register indexes, not values: 0 selects R0, which carries the result of a
      // semihosting call.
      uint32_t r0 = 0, pc = QUORIX_ARM_REG_PC;
      // The Thumb BKPT instruction is two bytes long, so a halt at 0x1A4 resumes at 0x1A6. If the
      // PC stayed where it is, the core would meet the same BKPT again.
      uint64_t zero = 0, next = moe.Addr + 2;
      ASSERT_EQ(QUORIXARM_WriteRegs(&r0, &zero, nullptr, 1), 0);
      ASSERT_EQ(QUORIXARM_WriteRegs(&pc, &next, nullptr, 1), 0);
    }
    // The loop also ends on an unexpected halt or when its passes run out, so the PC has to prove
    // that the breakpoint was the reason.
    uint32_t index = QUORIX_ARM_REG_PC;
    uint64_t pc = 0;
    uint8_t status = 1;
    ASSERT_EQ(QUORIXARM_ReadRegs(&index, &pc, &status, 1), 0);
    ASSERT_EQ(pc, stopPC);
  }

  // The probe's fetch and skip counts of the program's first 4 KiB (its code) into the counter tables.
  void CopyStatistics() {
    // Thumb instructions start at even addresses, which gives one position per halfword: 0x1000 /
    // 2 = 2048.
    constexpr uint32_t kPositions = 0x1000 / 2;
    // Two blocks of 2049 entries, fetched counts first and skipped counts second. Each has one
    // entry more than there are positions; in the fetched block that extra entry is the total.
    std::vector<QUORIX_STRACE_INST_STAT> items(2 * (kPositions + 1));
    ASSERT_EQ(QUORIX_STRACE_GetInstStats(items.data(), 0, static_cast<uint32_t>(items.size()),
                                         sizeof(QUORIX_STRACE_INST_STAT),
                                         QUORIX_STRACE_STAT_FETCHED | QUORIX_STRACE_STAT_SKIPPED),
              static_cast<int>(items.size()));
    for (uint32_t i = 0; i < kPositions; ++i) {
      // For address 0x10, i is 8: the fetched count is items[8] and the skipped count items[2048 +
      // 1 + 8], which is items[2057].
      const U64 fetched = items[i], skipped = items[kPositions + 1 + i];
      // Untouched positions stay out of the measured map, so the test can treat each key in it as
      // an address that must occur in the expected steps.
      if (fetched == 0 && skipped == 0) continue;
      Set(2ull * i, fetched, skipped);
      measured.insert(2ull * i, {fetched, skipped});
    }
    SetTotal(items[kPositions]);
  }

  U64 stopPC = 0;
  // Both maps are keyed by instruction address: expected comes from the file, measured from the
  // probe.
  QMap<U64, COUNTS> expected, measured;
  QString functionName;
  U32 functionInsts = 0;
  // Numbers of instructions, not of fetches; InstCoverage is functionCovered as a percentage of
  // functionInsts.
  U64 functionCovered = 0, functionPartial = 0;
};

// The order matters: ReadExpected supplies the stopPC that RunToStop needs, and the counter tables
// must be filled before the model is rebuilt from them.
TEST_F(CodeProfileRealCounts, ProbeStatisticsMatchTheQemuStepsAndGiveTheCoverage) {
  ReadExpected();
  Open("cm4_excmodel.elf");
  if (!opened) return;
  RunToStop();
  CopyStatistics();

  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    // An address the probe never counted yields zeros here and so fails against its expected
    // counts. The loop after this one covers the other direction, addresses counted by the probe
    // alone.
    const COUNTS got = measured.value(it.key());
    EXPECT_EQ(got.Fetched, it->Fetched) << "F at " << std::hex << it.key();
    EXPECT_EQ(got.NotExecuted, it->NotExecuted) << "N at " << std::hex << it.key();
  }
  for (auto it = measured.cbegin(); it != measured.cend(); ++it)
    EXPECT_TRUE(expected.contains(it.key())) << "counts at " << std::hex << it.key() << " not in the steps";

  // The tree reads the same counts back, and the function of the IT blocks has the coverage they give.
  model->Rebuild(false, false);
  CCodeProfileNode* function = FindChild(model->GetRoot(), functionName);
  ASSERT_NE(function, nullptr);
  // Sums the expected counts over the half-open range from Start to Start + Size, as a reference
  // for the function's totals that does not come from the tree.
  U64 fetched = 0, executed = 0;
  for (auto it = expected.cbegin(); it != expected.cend(); ++it)
    if (it.key() >= function->Start && it.key() < function->Start + function->Size) {
      fetched += it->Fetched;
      executed += it->Fetched - it->NotExecuted;
    }
  Walk(*function, [&](CCodeProfileNode& n) {
    if (n.Kind != CPN_INST) return;
    // Instructions the run never reached are absent from the map and give zeros, so the tree must
    // show zero for them too.
    const COUNTS want = expected.value(n.Start);
    EXPECT_EQ(n.Stats[0].FetchCount, want.Fetched) << std::hex << n.Start;
    EXPECT_EQ(n.Stats[0].ExecCount, want.Fetched - want.NotExecuted) << std::hex << n.Start;
  });
  const CODE_PROFILE_STATS& s = function->Stats[0];
  EXPECT_EQ(s.InstCount, functionInsts);
  EXPECT_EQ(s.FetchCount, fetched);
  EXPECT_EQ(s.ExecCount, executed);
  EXPECT_EQ(s.CoveredInstCount, functionCovered);
  EXPECT_EQ(s.PartialInstCount, functionPartial);
  // A function's runs are the fetches of its first instruction.
  EXPECT_EQ(s.RunCount, expected.value(function->Start).Fetched);
  EXPECT_EQ(s.InstCoverage, 100.0f * float(functionCovered) / float(functionInsts));
}

// ---- size limit ---------------------------------------------------------------------------------------

// A C program and two functions written in assembly, of 1,000,000 and 1,000,001 bytes (each in its own
// section: the assembler refuses code after an odd-sized one), built with the cross compiler into the
// directory; empty when it is missing.
QString BuildLargeFunctionProgram(const QString& dir) {
  const std::string d = dir.toStdString();
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the compiler reads it.
  std::ofstream(d + "/large.c")
      << "int small(int x) { return x + 1; }\n"
         "int after(int x) { return x * 3; }\n"
         "int main(void) { return small(1) + after(2); }\n"
         "void Reset_Handler(void) { main(); for (;;) {} }\n"
         "__attribute__((section(\".vectors\"), used)) void (*const vectors[2])(void) = {"
         "(void (*)(void))0x20020000, Reset_Handler};\n";
  std::ofstream large(d + "/large.s");
  large << ".syntax unified\n.thumb\n";
  // Each function is a run of zero bytes, never executed. The .size directive measures from the
  // label to the current position, so the symbol carries exactly the filled length.
  for (const auto& [name, size] : {std::pair<const char*, int>{"edge", 1000000}, {"huge", 1000001}})
    large << ".section .text." << name << ",\"ax\",%progbits\n.global " << name << "\n.type " << name
          << ", %function\n"
          << name << ":\n.fill " << size << ", 1, 0\n.size " << name << ", .-" << name << "\n";
  // This stream has a name and would stay open until the function returns, so it is closed by hand
  // before the compiler starts.
  large.close();
  std::ofstream(d + "/link.ld") << "MEMORY { FLASH (rx) : ORIGIN = 0, LENGTH = 8M  RAM (rwx) : ORIGIN = "
                                   "0x20000000, LENGTH = 1M }\n"
                                   "SECTIONS { .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH\n"
                                   "  .data : { *(.data*) } > RAM AT > FLASH  .bss : { *(.bss*) } > RAM }\n";
  QProcess gcc;
  gcc.setWorkingDirectory(dir);
  gcc.start(QStringLiteral("arm-none-eabi-gcc"),
            {QStringLiteral("-mcpu=cortex-m4"), QStringLiteral("-mthumb"), QStringLiteral("-O0"),
             QStringLiteral("-g"), QStringLiteral("-nostdlib"), QStringLiteral("-nostartfiles"),
             QStringLiteral("-Wl,--no-warn-rwx-segments"), QStringLiteral("-T"), QStringLiteral("link.ld"),
             QStringLiteral("large.c"), QStringLiteral("large.s"), QStringLiteral("-o"),
             QStringLiteral("large.elf")});
  // A compiler that cannot be started, takes over 60 seconds, crashes or reports an error leads to
  // the empty path, on which the caller skips the test.
  if (!gcc.waitForFinished(60000) || gcc.exitStatus() != QProcess::NormalExit || gcc.exitCode() != 0)
    return QString();
  return dir + QStringLiteral("/large.elf");
}

TEST_F(CodeProfileModelTest, FunctionOverAMillionBytesIsLeftOutAndCountsUnderUnaccounted) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString elf = BuildLargeFunctionProgram(dir.path());
  if (elf.isEmpty()) GTEST_SKIP() << "arm-none-eabi-gcc missing";
  // The sizes as the symbol table has them, so that the limit is tested right at its edge.
  const QString nm = RunTool(QStringLiteral("arm-none-eabi-nm"), {QStringLiteral("-S"), elf});
  QMap<QString, QPair<U64, U64>> symbols;  // name -> start, size
  for (const QString& l : nm.split(QLatin1Char('\n'))) {
    const QStringList f = l.split(QLatin1Char(' '));
    // With -S, nm prints start, size, type and name for a sized symbol; lines without a size have
    // fewer fields and drop out. Bit 0 of a Thumb function's address marks the instruction set, so
    // it is cleared: 0x8001 becomes 0x8000.
    if (f.size() == 4)
      symbols.insert(f[3], {f[0].toULongLong(nullptr, 16) & ~1ull, f[1].toULongLong(nullptr, 16)});
  }
  ASSERT_EQ(symbols.value(QStringLiteral("edge")).second, 1000000u);
  ASSERT_EQ(symbols.value(QStringLiteral("huge")).second, 1000001u);
  OpenPath(elf);
  if (!opened) return;
  const U64 edgeStart = symbols.value(QStringLiteral("edge")).first;
  const U64 hugeStart = symbols.value(QStringLiteral("huge")).first;

  // The limit has to hold both for the flat function list and for the tree grouped by source
  // files.
  for (const U32 options : {0u, U32(CCodeProfileDataModel::OPTION_GROUP_BY_FILES)}) {
    model->SetOptions(options);
    model->Rebuild(true, true);
    // Clears the counts of the previous pass before the same addresses are set again.
    CodeProfile_ResetCounters();
    Set(edgeStart, 5, 0);
    Set(hugeStart, 7, 0);
    // The total is the sum of both functions' fetches, 5 + 7. RecomputeStats then carries the new
    // counts into the tree that was built before they were set.
    SetTotal(12);
    model->RecomputeStats();
    CCodeProfileNode& root = model->GetRoot();
    QStringList names;
    Walk(root, [&](CCodeProfileNode& n) {
      if (n.Kind == CPN_FUNCTION) names << n.GetFilterText();
    });
    EXPECT_TRUE(names.contains(QStringLiteral("edge"))) << options;
    EXPECT_TRUE(names.contains(QStringLiteral("after"))) << options;
    EXPECT_FALSE(names.contains(QStringLiteral("huge"))) << options;
    // The node for unaccounted fetches is the root's last child in both groupings.
    CCodeProfileNode& unaccounted = root.Child(root.ChildCount() - 1);
    ASSERT_EQ(unaccounted.Kind, U32(CPN_UNACCOUNTED));
    // Only the 7 fetches of the function left out land here; the 5 of the one at the limit stay
    // with its own node, and the root still adds up to 12.
    EXPECT_EQ(unaccounted.Stats[0].FetchCount, 7u) << options;
    EXPECT_EQ(root.Stats[0].FetchCount, 12u) << options;
  }
}

}  // namespace
