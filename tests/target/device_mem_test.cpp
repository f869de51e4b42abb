// Target memory and register access against the simulated Cortex-M4 board: every item width, aligned and
// unaligned, 32- and 64-bit and zoned addresses, validation texts, chunked transfers with progress, the
// flash download bracket with an injected programming failure, register access and the cached PC and SP.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/core.h"
#include "device_test_util.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

namespace {

constexpr U64 RamBase = 0x20000000;
constexpr U64 RamSize = 256 * 1024;

I64 InitialProgramOpComplete = 1;

bool SysVars(I32 id, I64* value) {
  if (id != VAR_INITIAL_PROGRAM_OP_COMPLETE) return false;
  *value = InitialProgramOpComplete;
  return true;
}

// Connected to the simulated board, halted, with the probe thread paused by the test body where it drives
// the device's operations itself.
class DeviceMem : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SessionHookFixture::Install();
    SessionHookFixture::PcIndex() = QUORIX_ARM_REG_PC;
    SessionHookFixture::DataManager() = &listener;
    static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    device = CDevice::GetInstance();
    device->StartScheduler();
    DrainAll();
    {
      ProbePause pause;
      QuorixSim_ResetAll();
      QuorixSim_SetTargetFactory(nullptr);
    }
    savedAddrSize = Core::GetStaticInfo().AddrSize;
    Core::GetStaticInfo().AddrSize = 4;
    Command("device=CVSIM-M4F");
    Command("SimRealTimePacing=0");
    DEVICE_JOB connect = MakeJob(JT_CONNECT);
    connect.input1 = CM_ATTACH;
    Run(connect);
    ASSERT_TRUE(device->IsConnected());
    ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); }));
    listener.Clear();
  }
  void TearDown() override {
    Core::GetStaticInfo().AddrSize = savedAddrSize;
    DEVICE_JOB job = MakeJob(JT_DISCONNECT);
    device->ScheduleJob(&job, 3);
    device->WaitForJobCompletionOrTO(JT_DISCONNECT, 1, -1);
    DrainAll();
    App_SetHooks(nullptr);
    SessionHookFixture::PcIndex() = -1;
    SessionHookFixture::DataManager() = nullptr;
    ProbePause pause;
    QuorixSim_ResetAll();
  }
  void Run(DEVICE_JOB& job) {
    const U32 type = job.type;
    U64 id = ~0ull;
    ASSERT_EQ(device->ScheduleJob(&job, 3, &id), 0);
    device->WaitForJobCompletionOrTO(type, 1, -1);
    EXPECT_TRUE(DrainUntil([&] {
      return std::find(listener.jobIds.begin(), listener.jobIds.end(), id) != listener.jobIds.end();
    }));
  }
  void Command(const char* text) {
    DEVICE_JOB job = MakeJob(JT_EXEC_QUORIX_CMD, {static_cast<U32>(strlen(text)), 256});
    memcpy(job.param[0], text, strlen(text));
    Run(job);
  }
  // Drains the probe thread's posts (progress, log lines) into the listener.
  void Flush() {
    DrainUntil([] { return TargetToGUI_PendingCount() == 0; });
  }
  std::vector<U8> Raw(U64 address, U32 size) {
    std::vector<U8> bytes(size);
    EXPECT_EQ(QUORIX_ReadMemEx_64(address, size, bytes.data(), 0), static_cast<int>(size));
    return bytes;
  }

  CDevice* device = nullptr;
  RecordingListener listener{"W"};
  U32 savedAddrSize = 0;
};

std::vector<U8> Pattern(U32 size, U8 seed) {
  std::vector<U8> bytes(size);
  for (U32 i = 0; i < size; ++i) bytes[i] = static_cast<U8>(seed + i * 7 + (i >> 8));
  return bytes;
}

TEST_F(DeviceMem, ReadsAndWritesEveryWidthAlignedAndUnaligned) {
  struct Mode {
    const char* what;
    U32 addrSize;
    const char* zone;
    U32 flags;
  };
  const Mode modes[] = {
      {"32-bit addresses", 4, nullptr, 0},
      {"64-bit addresses", 8, nullptr, 0},
      {"zoned", 4, "AHB-AP", 0},
      {"zoned, 64-bit", 8, "AHB-AP", 0},
      {"block transfers only", 4, nullptr, 0x20},
  };
  const U32 sizes[] = {1, 2, 4, 8, 3, 16, 64};
  const U32 offsets[] = {0, 1, 2, 3, 4, 6};
  ProbePause pause;
  U8 seed = 1;
  for (const Mode& m : modes) {
    Core::GetStaticInfo().AddrSize = m.addrSize;
    for (U32 size : sizes) {
      for (U32 off : offsets) {
        SCOPED_TRACE(std::string(m.what) + " size " + std::to_string(size) + " offset " +
                     std::to_string(off));
        const U64 address = RamBase + 0x400 + off;
        const std::vector<U8> bytes = Pattern(size, seed++);
        std::vector<U8> out = bytes;
        EXPECT_EQ(device->WriteMem(address, size, 0, -1, m.flags, m.zone, out.data()), size);
        EXPECT_EQ(out, bytes) << "little-endian data are left as given";
        EXPECT_EQ(Raw(address, size), bytes);
        std::vector<U8> in(size, 0xEE), status(size, 0xEE);
        EXPECT_EQ(device->ReadMem(address, size, 0, -1, m.flags, m.zone, in.data(), status.data()), size);
        EXPECT_EQ(in, bytes);
        EXPECT_EQ(status, std::vector<U8>(size, 0));
      }
    }
  }
}

TEST_F(DeviceMem, AccessWidthsAndItemWiseReads) {
  ProbePause pause;
  const std::vector<U8> bytes = Pattern(32, 0x40);
  ASSERT_EQ(QUORIX_WriteMemEx_64(RamBase + 0x800, 32, bytes.data(), 0), 32);
  for (I8 width : {I8(1), I8(2), I8(4)}) {
    SCOPED_TRACE(int(width));
    std::vector<U8> in(30), status(30, 9);
    EXPECT_EQ(device->ReadMemItemWise(RamBase + 0x802, 30, width, 0, nullptr, in.data(), status.data()), 30u);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), bytes.begin() + 2));
    EXPECT_EQ(device->ReadMem(RamBase + 0x802, 30, 0, width, 0, nullptr, in.data(), status.data()), 30u);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), bytes.begin() + 2));
  }
}

TEST_F(DeviceMem, ValidationRefusesWithItsText) {
  ProbePause pause;
  U8 data[16] = {};
  U8 status[16] = {};
  struct Case {
    const char* what;
    U32 addrSize;
    U64 address;
    U32 size;
    bool nullStatus;
    const char* text;  // null: passes validation
  };
  const Case cases[] = {
      {"last byte of a 32-bit space", 4, 0xFFFFFFFF, 1, false, nullptr},
      {"two bytes past the top", 4, 0xFFFFFFFF, 2, false,
       "ReadMem: attempting to access 2 bytes at invalid address FFFFFFFF"},
      {"64-bit core passes the same range", 8, 0xFFFFFFFF, 2, false, nullptr},
      {"all ones", 8, ~0ull, 1, false,
       "ReadMem: attempting to access 1 bytes at invalid address FFFFFFFFFFFFFFFF"},
      {"2-byte addresses", 2, 0xFFFE, 4, false,
       "ReadMem: attempting to access 4 bytes at invalid address FFFE"},
      {"size 0", 4, RamBase, 0, false, "ReadMem: byte count is 0"},
      {"no status buffer", 4, RamBase, 4, true, "ReadMem: invalid status buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Core::GetStaticInfo().AddrSize = c.addrSize;
    listener.Clear();
    const int r = device->ValidateMemoryAccessParams(true, c.address, c.size, -1, 0, data,
                                                     c.nullStatus ? nullptr : status);
    Flush();
    if (c.text) {
      EXPECT_EQ(r, -1);
      EXPECT_TRUE(listener.HasLog(c.text));
    } else {
      EXPECT_EQ(r, 0);
    }
  }
  Core::GetStaticInfo().AddrSize = 4;
  listener.Clear();
  EXPECT_EQ(device->ReadMemSimple(0xFFFFFFFF, 2, -1, 0, nullptr, data, status), ~0u);
  EXPECT_EQ(device->ReadMem(0xFFFFFFFF, 2, 0, -1, 0, nullptr, data, status), 0u);
  EXPECT_EQ(device->WriteMem(0xFFFFFFFF, 2, 0, -1, 0, nullptr, data), ~0u);
  EXPECT_EQ(device->ReadMem(RamBase, 4, 0, -1, 0, nullptr, nullptr, status), 0u);
  EXPECT_EQ(device->WriteMem(RamBase, 4, 0, -1, 0, nullptr, nullptr), 0u);
  Flush();
  EXPECT_TRUE(listener.HasLog("WriteMem: attempting to access 2 bytes at invalid address FFFFFFFF"));
}

TEST_F(DeviceMem, AccessBeforeTheInitialProgramOperationNeedsItsFlag) {
  ProbePause pause;
  U8 data[4] = {};
  U8 status[4] = {};
  InitialProgramOpComplete = 0;
  listener.Clear();
  EXPECT_EQ(device->ReadMem(RamBase, 4, 0, -1, 0, nullptr, data, status), 0u);
  EXPECT_EQ(device->ReadMem(RamBase, 4, 0, -1, 0x1, nullptr, data, status), 4u);
  // Item writes validate with their own flags (allowed early, halted around).
  EXPECT_EQ(device->WriteMemSimple(RamBase, 4, -1, 0, nullptr, data), 4u);
  InitialProgramOpComplete = 1;
  Flush();
  EXPECT_TRUE(listener.HasLog(
      "ReadMem: cannot access memory 20000000, 4 before startup completion or while target is running"));
}

TEST_F(DeviceMem, RunningTargetWithNativeBackgroundAccess) {
  {
    // The board holds no program: park the core on a branch-to-self in RAM so it keeps running however
    // long the test takes (erased flash would fault and lock up within milliseconds).
    ProbePause pause;
    const U8 spin[2] = {0xFE, 0xE7};
    ASSERT_EQ(QUORIX_WriteMemEx_64(RamBase + 0x8000, 2, spin, 0), 2);
    const uint32_t regs[2] = {QUORIX_ARM_REG_PC, QUORIX_ARM_REG_XPSR};
    const uint64_t values[2] = {RamBase + 0x8000, 0x01000000};
    ASSERT_EQ(QUORIXARM_WriteRegs(regs, values, nullptr, 2), 0);
  }
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  Run(go);
  ASSERT_TRUE(listener.Has("ResumeDone"));
  ProbePause pause;
  ASSERT_EQ(device->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA), 1);
  EXPECT_EQ(device->GetCodeMemAccessFlags(), 0x13u);
  const std::vector<U8> bytes = Pattern(8, 0x31);
  ASSERT_EQ(QUORIX_WriteMemEx_64(RamBase + 0x9000, 8, bytes.data(), 0), 8);
  std::vector<U8> in(8), status(8);
  EXPECT_EQ(device->ReadMem(RamBase + 0x9000, 8, 0, -1, 0x3, nullptr, in.data(), status.data()), 8u);
  EXPECT_EQ(in, bytes);
  // Halting around the access leaves the core running afterwards.
  EXPECT_EQ(device->ReadMem(RamBase + 0x9000, 8, 0, -1, 0x8, nullptr, in.data(), status.data()), 8u);
  EXPECT_EQ(QUORIXARM_IsHalted(), 0);
  // Registers need a halted core.
  U64 v = 0;
  const U32 index = 0;
  EXPECT_EQ(device->ReadRegs(1, &index, &v, nullptr), -1);
  Flush();
  EXPECT_TRUE(listener.HasLog("ReadRegs: not halted"));
}

TEST_F(DeviceMem, LargeReadsGoInChunksWithProgress) {
  ProbePause pause;
  const std::vector<U8> bytes = Pattern(10000, 3);
  ASSERT_EQ(QUORIX_WriteMemEx_64(RamBase, 10000, bytes.data(), 0), 10000);
  // Starting 2000 bytes below RAM: the block read fails, the chunks behind the gap read.
  std::vector<U8> in(10000), status(10000);
  listener.Clear();
  const U32 n = device->ReadMem(RamBase - 2000, 10000, 4096, -1, 0x4, nullptr, in.data(), status.data());
  Flush();
  EXPECT_EQ(n, 8000u);
  EXPECT_EQ(std::count(status.begin(), status.begin() + 2000, 1), 2000);
  EXPECT_EQ(std::count(status.begin() + 2000, status.end(), 0), 8000);
  EXPECT_TRUE(std::equal(in.begin() + 2000, in.end(), bytes.begin()));
  EXPECT_EQ(listener.calls,
            (std::vector<std::string>{"ProgressMsg Reading Memory...", "StartProgress 0,2", "ProgressValue 0",
                                      "ProgressValue 1", "ProgressValue 2", "EndProgress"}));

  // Without the item-wise retry the first chunk, which holds the gap, reads nothing.
  std::fill(status.begin(), status.end(), 7);
  EXPECT_EQ(device->ReadMem(RamBase - 2000, 10000, 4096, -1, 0, nullptr, in.data(), status.data()),
            10000u - 4096u);
  // A remainder of one chunk was the caller's own block read: nothing more without the retry flag.
  EXPECT_EQ(device->ReadMemChunkWise(RamBase - 8, 16, 4096, -1, 0, nullptr, in.data(), status.data()), 0u);
  EXPECT_EQ(device->ReadMemChunkWise(RamBase - 8, 16, 4096, -1, 0x4, nullptr, in.data(), status.data()), 8u);

  // A large write goes in chunks too and always ends its progress.
  const std::vector<U8> more = Pattern(9000, 9);
  std::vector<U8> out = more;
  Flush();
  listener.Clear();
  EXPECT_EQ(device->WriteMemChunkWise(RamBase + 0x8000, 9000, 4000, -1, 0, nullptr, out.data()), 9000u);
  Flush();
  EXPECT_EQ(Raw(RamBase + 0x8000, 9000), more);
  EXPECT_EQ(listener.calls,
            (std::vector<std::string>{"ProgressMsg Writing Memory...", "StartProgress 0,2", "ProgressValue 0",
                                      "ProgressValue 1", "ProgressValue 2", "EndProgress"}));
  // Small transfers post nothing.
  listener.Clear();
  std::vector<U8> small(100);
  std::vector<U8> smallStatus(100);
  EXPECT_EQ(device->ReadMem(RamBase, 100, 16, -1, 0, nullptr, small.data(), smallStatus.data()), 100u);
  Flush();
  EXPECT_TRUE(listener.calls.empty());
}

TEST_F(DeviceMem, FlashIsWrittenOnlyInsideADownload) {
  ProbePause pause;
  const std::vector<U8> image = Pattern(64, 0x70);
  const std::vector<U8> before = Raw(0x1000, 64);
  std::vector<U8> out = image;
  // Outside the bracket the board refuses flash writes.
  EXPECT_EQ(device->WriteMem(0x1000, 64, 0, -1, 0, nullptr, out.data()), 0u);
  EXPECT_EQ(Raw(0x1000, 64), before);
  // Flag 0x10 brackets the write itself.
  EXPECT_EQ(device->WriteMem(0x1000, 64, 0, -1, 0x10, nullptr, out.data()), 64u);
  EXPECT_EQ(Raw(0x1000, 64), image);
  EXPECT_EQ(device->GetLastDownloadError(), 0);

  // An explicit bracket around several ranges; the end programs them.
  const std::vector<U8> data = Pattern(24, 0x11);
  std::vector<U8> buf = data;
  const U64 ranges[] = {0x2000, 0x2010, 0x3000, 0x3008};
  ASSERT_EQ(device->BeginDownload(), 0);
  EXPECT_EQ(device->WriteMemMultiple(2, ranges, 24, buf.data(), 0, -1, 0, nullptr), 24u);
  EXPECT_EQ(device->EndDownload(), 0);
  EXPECT_EQ(Raw(0x2000, 16), std::vector<U8>(data.begin(), data.begin() + 16));
  EXPECT_EQ(Raw(0x3000, 8), std::vector<U8>(data.begin() + 16, data.end()));
  // Data shorter than the first range: nothing is written.
  EXPECT_EQ(device->WriteMemMultiple(2, ranges, 10, buf.data(), 0, -1, 0x10, nullptr), 0u);

  // An injected programming failure fails the end of the download with its code and leaves flash as it was.
  char answer[128];
  ASSERT_EQ(QUORIXARM_ExecCommand("SimFailEndDownload=-7", answer, sizeof answer), 0);
  std::vector<U8> other = Pattern(64, 0x99);
  listener.Clear();
  ASSERT_EQ(device->BeginDownload(), 0);
  EXPECT_EQ(device->WriteMem(0x1000, 64, 0, -1, 0, nullptr, other.data()), 64u);
  EXPECT_EQ(device->EndDownload(), -7);
  EXPECT_EQ(device->GetLastDownloadError(), -7);
  EXPECT_EQ(Raw(0x1000, 64), image);
  Flush();
  EXPECT_TRUE(listener.HasLog("QUORIXARM_EndDownload: Quorix API call returned error code -7"));
  // The next good download clears the stored error.
  ASSERT_EQ(device->BeginDownload(), 0);
  EXPECT_EQ(device->EndDownload(false), 0);
  EXPECT_EQ(device->GetLastDownloadError(), 0);
}

TEST_F(DeviceMem, FailedDownloadJobCarriesTheCode) {
  {
    ProbePause pause;
    ASSERT_EQ(device->BeginDownload(), 0);
    std::vector<U8> out = Pattern(16, 5);
    ASSERT_EQ(device->WriteMem(0x100, 16, 0, -1, 0, nullptr, out.data()), 16u);
  }
  Command("SimFailEndDownload=-5");
  listener.Clear();
  DEVICE_JOB end = MakeJob(JT_END_DOWNLOAD, {6});
  memcpy(end.param[0], "fw.elf", 6);
  Run(end);
  EXPECT_TRUE(listener.Has("EndDownloadFailed -5"));
  EXPECT_EQ(device->GetLastDownloadError(), -5);
}

TEST_F(DeviceMem, RegistersAndExecutionState) {
  ProbePause pause;
  const U32 r0 = 0;
  const U64 value = 0xCAFEF00D;
  EXPECT_EQ(device->WriteRegs(1, &r0, &value), 0);
  U64 back = 0;
  EXPECT_EQ(device->ReadReg(r0, &back), 0);
  EXPECT_EQ(back, value);
  EXPECT_EQ(device->ReadRegSimple(r0, &back), 0);
  EXPECT_EQ(back, value);

  const U32 indices[3] = {0, QUORIX_ARM_REG_SP, QUORIX_ARM_REG_PC};
  U64 values[3] = {};
  U8 statuses[3] = {};
  EXPECT_EQ(device->ReadRegs(3, indices, values, statuses), 0);
  EXPECT_EQ(values[0], value);
  EXPECT_EQ(std::vector<U8>(statuses, statuses + 3), std::vector<U8>(3, 0));

  // One bad index: nothing is read at all.
  const U32 bad[2] = {0, ~0u};
  U64 untouched[2] = {11, 22};
  listener.Clear();
  EXPECT_EQ(device->ReadRegs(2, bad, untouched, nullptr), -1);
  EXPECT_EQ(untouched[0], 11u);
  EXPECT_EQ(device->WriteRegs(2, bad, untouched), -1);
  EXPECT_EQ(device->ReadRegSimple(~0u, &back), -1);
  Flush();
  EXPECT_TRUE(listener.HasLog("ReadRegs: Invalid register index"));
  EXPECT_TRUE(listener.HasLog("WriteRegs: Invalid register index"));

  // System registers by name: without plug-in entries the probe library serves them. A written value
  // reads back, through the device and from the core itself; a register the core lacks is an error.
  const struct {
    const char* name;
    U32 probeIndex;
    U64 value;
  } sysRegs[] = {{"CONTROL", QUORIX_ARM_REG_CONTROL, 1},
                 {"BASEPRI", QUORIX_ARM_REG_BASEPRI, 0x40},
                 {"primask", QUORIX_ARM_REG_PRIMASK, 1}};
  U64 sys = 5;
  for (const auto& r : sysRegs) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(device->WriteSysReg(r.name, r.value), 0);
    sys = 0;
    EXPECT_EQ(device->ReadSysReg(r.name, &sys), 0);
    EXPECT_EQ(sys, r.value);
    U64 fromCore = 0;
    U8 status = 1;
    EXPECT_GE(QUORIXARM_ReadRegs(&r.probeIndex, &fromCore, &status, 1), 0);
    EXPECT_EQ(fromCore, r.value);
    EXPECT_EQ(device->WriteSysReg(r.name, 0), 0);
  }
  listener.Clear();
  sys = 5;
  EXPECT_EQ(device->ReadSysReg("MSTATUS", &sys), -1);
  EXPECT_EQ(sys, ~0ull);
  EXPECT_EQ(device->WriteSysReg("MSTATUS", 1), -1);
  EXPECT_EQ(device->ReadSysReg(nullptr, &sys), -1);
  EXPECT_EQ(device->WriteSysReg(nullptr, 1), -1);
  Flush();
  EXPECT_TRUE(listener.HasLog("ReadSysReg: the core has no register MSTATUS"));
  EXPECT_TRUE(listener.HasLog("WriteSysReg: the core has no register MSTATUS"));

  // The cached state follows the core; the user's log suppression survives the refresh.
  QUORIX_SETTINGS* s = device->GetQuorixSettings();
  for (I32 suppress : {1, 0}) {
    s->SuppressLog = suppress;
    EXPECT_EQ(device->RefreshExecState(), 0);
    EXPECT_EQ(s->SuppressLog, suppress);
  }
  EXPECT_EQ(device->GetCachedPC(), values[2]);
  EXPECT_EQ(device->GetCachedSP(), values[1]);
  EXPECT_EQ(device->GetLastKnownPC(), values[2]);
  device->ResetExecState();
  EXPECT_EQ(device->GetCachedPC(), ~0ull);
  EXPECT_EQ(device->GetLastKnownPC(), values[2]) << "the frame program counter is kept";

  // A state handed in as valid is cached as given.
  U64 pc = 0x1234;
  U64 sp = 0x20001000;
  U8 pcStatus = 0;
  U8 spStatus = 0;
  EXPECT_EQ(device->SetExecState(&pc, &pcStatus, &sp, &spStatus), 0);
  EXPECT_EQ(device->GetCachedPC(), 0x1234u);
  EXPECT_EQ(device->GetCachedSP(), 0x20001000u);
}

TEST_F(DeviceMem, NotConnectedFailsEverything) {
  DEVICE_JOB job = MakeJob(JT_DISCONNECT);
  Run(job);
  ProbePause pause;
  U8 data[4] = {};
  U8 status[4] = {};
  U64 v = 0;
  const U32 index = 0;
  listener.Clear();
  EXPECT_EQ(device->ReadMem(RamBase, 4, 0, -1, 0, nullptr, data, status), 0u);
  EXPECT_EQ(device->WriteMem(RamBase, 4, 0, -1, 0, nullptr, data), ~0u);
  EXPECT_EQ(device->ReadRegs(1, &index, &v, status), -1);
  EXPECT_EQ(device->ReadReg(0, &v), -1);
  EXPECT_EQ(device->WriteRegs(1, &index, &v), -1);
  EXPECT_EQ(device->BeginDownload(), -1);
  EXPECT_EQ(device->EndDownload(), -1);
  Flush();
  EXPECT_TRUE(listener.HasLog("ReadMem: not connected to target"));
  EXPECT_TRUE(listener.HasLog("ReadRegs: not connected"));
  EXPECT_TRUE(listener.HasLog("BeginDL: not connected"));
  EXPECT_TRUE(listener.HasLog("EndDL: not connected"));
}

TEST_F(DeviceMem, JobsFromTheGuiSide) {
  const std::vector<U8> bytes = Pattern(40, 0x21);
  listener.Clear();
  ASSERT_EQ(device->WriteMemAsync(RamBase + 0x600, 40, bytes.data(), -1, 0, "AHB-AP"), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("WriteMemDone"); }));
  ASSERT_EQ(device->ReadMemAsync(RamBase + 0x601, 39, 16, -1, 0, "AHB-AP", 1), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("ReadMemDone"); }));
  EXPECT_EQ(listener.lastAddr, RamBase + 0x601);
  EXPECT_EQ(listener.lastRead, std::vector<U8>(bytes.begin() + 1, bytes.end()));
  // An unknown zone fails the read.
  ASSERT_EQ(device->ReadMemAsync(RamBase, 4, 0, -1, 0, "NoSuchZone", 1), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("ReadMemFailed"); }));
  const U32 index = 0;
  const U64 value = 77;
  ASSERT_EQ(device->WriteRegsAsync(1, &index, &value), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("WriteRegsDone"); }));
  EXPECT_EQ(device->ReadMemAsync(RamBase, 0, 0, -1, 0, nullptr, 1), -1);
  EXPECT_EQ(device->WriteMemAsync(RamBase, 4, nullptr, -1, 0, nullptr), -1);
  EXPECT_EQ(device->ReadRegsAsync(0), -1);
}

TEST(DeviceMemFlags, FlagWords) {
  TestApp();
  CDevice* device = CDevice::GetInstance();
  // Until read after a connection, capabilities count as available: background access is native.
  device->SetCodeRanges({{0x1000, 0x100}});
  EXPECT_EQ(device->GetMemAccessFlags(0x1010) & 0x10, device->GetCodeMemAccessFlags() & 0x10);
  EXPECT_EQ(device->GetMemAccessFlags(0x2000) & 0x10, 0u);
  EXPECT_EQ(device->GetRangeAccessFlags(0x2000) & 0x10, 0u);
  EXPECT_EQ(device->GetRegAccessFlags(0x105) & ~8u, (0x05u + 4) << 2);
  device->SetCodeRanges({});
}

}  // namespace
