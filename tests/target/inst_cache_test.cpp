// The instruction cache on the simulated Cortex-M4 board running the RAM-code fixture (its start-up copies
// ram_checksum to RAM and calls it there): code in flash is analysed from the program image without a
// probe read, code in RAM is read from the target once and analysed, and a failed read ends its pending
// entry so that the update goes on. Expected sections and instructions come from readelf and objdump.
#include <fstream>
#include <regex>
#include <sstream>

#include "core/core.h"
#include "core/inst_cache.h"
#include "data_manager_fixture.h"
#include "debuginfo/elf.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "platform/mcu/harness/program_image.h"
#include "target/device_session.h"
#include "tests/debuginfo/program_segments.h"

namespace {

using namespace dmtest;

std::string Fixture(const std::string& name) { return std::string(CORVANE_FIXTURE_DIR) + "/" + name; }

// Executable sections {address, size} from readelf -S.
std::vector<std::pair<U64, U64>> ExecutableSections() {
  std::vector<std::pair<U64, U64>> out;
  std::ifstream in(Fixture("expected/cm4_ramcode.readelf-S.txt"));
  const std::regex row(R"(\]\s+(\S+)\s+\S+\s+([0-9a-f]{8})\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*X\S*)\s)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, row))
      out.emplace_back(std::stoull(m[2], nullptr, 16), std::stoull(m[3], nullptr, 16));
  return out;
}

// Instruction sizes of ram_checksum from objdump -d (the literal word after it left out).
std::vector<std::pair<U64, U32>> RamInstructions() {
  std::vector<std::pair<U64, U32>> out;
  std::ifstream in(Fixture("expected/cm4_ramcode.objdump-d.txt"));
  const std::regex row(R"(^(2000[0-9a-f]{4}):\s+([0-9a-f]{4})( [0-9a-f]{4})?\s+(\S+))");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, row) || m[4] == ".word") continue;
    out.emplace_back(std::stoull(m[1], nullptr, 16), m[3].matched ? 4u : 2u);
  }
  return out;
}

int UpdatedSignals = 0;
std::vector<std::string> Console;

class InstCache : public DataManager {
 protected:
  void SetUp() override {
    DataManager::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UpdatedSignals = 0;
    Console.clear();
    InstCache_SetUpdatedSink([] { ++UpdatedSignals; });
    Log_SetConsoleSink([](const QString& text, I32) { Console.push_back(text.toStdString()); });
    file = ELF_Open(Fixture("bin/cm4_ramcode.elf").c_str(), 1);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(Core::SetProgramFile(file), 0);
    segments = elftest::ProgramImageSegments(40);
    Core::LoadProgramImage(static_cast<U32>(segments.size()), segments.data());
    InstCache_Clear();
  }
  void TearDown() override {
    InstCache_Clear();
    InstCache_SetUpdatedSink(nullptr);
    Log_SetConsoleSink(nullptr);
    StartupComplete() = 1;
    Core::LoadProgramImage(0, nullptr);
    Core::FreeMappingTables();
    if (file) ELF_Close(file);
    DataManager::TearDown();
  }
  // Downloads the program, resets and runs it to its breakpoint: ram_checksum now runs from RAM.
  void RunFixture() {
    CProgramImage image;
    ASSERT_EQ(image.load(Fixture("bin/cm4_ramcode.elf")), 0) << image.errorText();
    {
      ProbePause pause;
      ASSERT_EQ(device->BeginDownload(), 0);
      for (const McuSegment& s : image.segments()) {
        if (s.data.empty()) continue;
        std::vector<U8> bytes(s.data.begin(), s.data.end());
        ASSERT_EQ(
            device->WriteMem(s.address, static_cast<U32>(bytes.size()), 4096, -1, 0, nullptr, bytes.data()),
            bytes.size());
      }
      ASSERT_EQ(device->EndDownload(), 0);
    }
    DEVICE_JOB reset = MakeJob(JT_RESET);
    reset.input1 = RM_RESET_HALT;
    Run(reset);
    // The halt of the fixture's end comes with a later stop id: the halt after the reset must not count.
    const U32 stopBefore = Device_GetStopId();
    DEVICE_JOB go = MakeJob(JT_CONTINUE);
    ASSERT_EQ(device->ScheduleJob(&go, 3), 0);
    ASSERT_TRUE(DrainUntil([&] {
      return Device_GetStopId() != stopBefore && device->IsHaltedFlag() &&
             device->FindQueuedJob(JT_ANY, 4, 0) < 0;
    }));
    Command("SimRealTimePacing=0");  // the resume stays the current job until another one runs
    U32 result = 0;
    {
      ProbePause pause;
      ASSERT_EQ(QUORIX_ReadMemEx_64(image.symbolValue("ram_result"), 4, &result, 0), 4);
    }
    ASSERT_NE(result, 0u) << "ram_checksum ran";
  }
  bool Analysed(U64 start, U64 size) {
    for (const ADDR_RANGE& r : InstCache_GetAnalyzedRanges())
      if (r.Start == start && r.Size == size) return true;
    return false;
  }

  ELF_FILE* file = nullptr;
  std::vector<LOAD_SEGMENT> segments;
};

TEST_F(InstCache, RamCodeIsReadFromTheTargetOnceAndFlashCodeComesFromTheImage) {
  RunFixture();
  const std::vector<std::pair<U64, U64>> sections = ExecutableSections();
  ASSERT_EQ(sections.size(), 2u) << ".text in flash and .ramcode in RAM";
  // The target's RAM code differs from the file from here on: its last return becomes a nop.
  const U16 nop = 0xBF00;
  {
    ProbePause pause;
    ASSERT_EQ(QUORIX_WriteMemEx_64(0x2000001A, 2, &nop, 0), 2);
  }
  const uint64_t reads = ProbeReadsOf([] { InstCache_Update(0); });
  EXPECT_EQ(reads, 1u) << "only the RAM code is read";
  EXPECT_TRUE(InstCache_GetPendingReads().isEmpty());
  EXPECT_EQ(UpdatedSignals, 1);
  for (const auto& s : sections) EXPECT_TRUE(Analysed(s.first, s.second)) << std::hex << s.first;
  const U8* image = Core::MapImageAddr(0x2000001A, 2);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image[0] | image[1] << 8, nop) << "the image holds the target's bytes";
  for (const auto& inst : RamInstructions())
    EXPECT_EQ(Core::GetInstSize(inst.first), inst.second) << std::hex << inst.first;
  // The device knows the cached code.
  bool ramCached = false;
  for (const ADDR_RANGE& r : InstCache_GetCachedCodeRanges())
    ramCached |= r.Start == 0x20000000 && r.Size >= 0x20;
  EXPECT_TRUE(ramCached);
  // A second update analyses nothing, reads nothing and tells nobody.
  EXPECT_EQ(ProbeReadsOf([] { InstCache_Update(0); }), 0u);
  EXPECT_EQ(UpdatedSignals, 1);
}

TEST_F(InstCache, NotConnectedTheTargetMemoryCacheFillsTheImage) {
  DEVICE_JOB job = MakeJob(JT_DISCONNECT);
  Run(job);
  std::vector<U8> code(0x20);
  memcpy(code.data(), Core::MapImageAddr(0x20000000, 0x20), 0x20);
  code[0x1A] = 0x00;
  code[0x1B] = 0xBF;
  ASSERT_EQ(dm->WriteMemData(0x20000000, 0x20, code.data(), 0, 0, nullptr), 0x20);
  EXPECT_EQ(ProbeReadsOf([] { InstCache_Update(0); }), 0u);
  EXPECT_EQ(UpdatedSignals, 1);
  EXPECT_EQ(memcmp(Core::MapImageAddr(0x20000000, 0x20), code.data(), 0x20), 0);
  EXPECT_TRUE(Analysed(0x20000000, 0x20));
}

// A read that fails ends its entry: the update goes on with what the file holds, and the range is not
// asked for again until the cache is cleared.
TEST_F(InstCache, FailedReadEndsItsEntryAndTheUpdateGoesOn) {
  RunFixture();
  Command("SimFailMemRead=1");
  EXPECT_EQ(ProbeReadsOf([] { InstCache_Update(0); }), 1u) << "the RAM code, once";
  EXPECT_TRUE(InstCache_GetPendingReads().isEmpty());
  EXPECT_EQ(UpdatedSignals, 1) << "the update did not stop";
  EXPECT_TRUE(Analysed(0x20000000, 0x20)) << "from the file's bytes";
  EXPECT_NE(std::find(Console.begin(), Console.end(),
                      "Debug.ReadIntoInstCache: failed to read target memory block 0x20000000-0x20000020"),
            Console.end());
  EXPECT_EQ(ProbeReadsOf([] { InstCache_Update(0); }), 0u) << "not asked again";
  // The command's reads of unmapped memory fail the same way.
  InstCache_RequestRead(Unmapped, 0x100, 1);
  DrainAll();
  EXPECT_TRUE(InstCache_GetPendingReads().isEmpty());
}

// Reads asked for in any order keep the pending table sorted, so each is found and completes.
TEST_F(InstCache, CommandReadsInAnyOrderAreFoundAndAnalysed) {
  RunFixture();
  const U64 starts[] = {0x20000010, 0x20000000, 0x20000008};
  {
    ProbePause pause;
    for (U64 a : starts) InstCache_RequestRead(a, 8, 1);
    const QList<INST_CACHE_PENDING>& p = InstCache_GetPendingReads();
    ASSERT_EQ(p.size(), 3);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end(),
                               [](const auto& x, const auto& y) { return x.Address < y.Address; }));
    for (U64 a : starts) EXPECT_GE(InstCache_FindPending(a, 8), 0) << std::hex << a;
    EXPECT_EQ(InstCache_FindPending(0x20000000, 4), -1) << "the size must match";
  }
  DrainAll();
  EXPECT_TRUE(InstCache_GetPendingReads().isEmpty());
  for (U64 a : starts) EXPECT_TRUE(Analysed(a, 8)) << std::hex << a;
  EXPECT_EQ(Core::GetInstSize(0x20000004), 4u);
  // The cache was cleared before the reads (as at every set-up), and the image has not changed since: the
  // next update keeps what the command read.
  InstCache_Update(0);
  DrainAll();
  for (U64 a : starts) EXPECT_TRUE(Analysed(a, 8)) << std::hex << a;
}

}  // namespace
