// The library's logic against a small fake board: selection, database, commands and faults, memory and
// download, run control, breakpoints, data events, trace, SWO, KVX, HSS and power trace.
#include "fake_target.h"
#include "loopback_client.h"
#include "platform/quorix/kvx_layout.h"
#include "quorix_test_util.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::mutex QxLogSink::mutex;
std::vector<std::string> QxLogSink::info, QxLogSink::warn, QxLogSink::error;

namespace {

CFakeTarget* g_fake = nullptr;
constexpr uint32_t RAM = 0x20000000;  // CVSIM-M4F
constexpr uint32_t CODE = 0x100;      // where the fake starts after reset

class QuorixFake : public ::testing::Test {
 protected:
  void SetUp() override {
    QuorixSim_ResetAll();
    QuorixSim_SetTargetFactory([](int device, std::string*) {
      auto t = std::make_unique<CFakeTarget>(device);
      g_fake = t.get();
      return std::unique_ptr<CQuorixTarget>(std::move(t));
    });
    QxLogSink::Install();
  }
  void TearDown() override {
    QuorixSim_ResetAll();
    QuorixSim_SetTargetFactory(nullptr);
    g_fake = nullptr;
  }

  void Connect(const char* device = "CVSIM-M4F") {
    ASSERT_EQ(QUORIXARM_Open(), nullptr);
    ASSERT_EQ(QxExec(std::string("device=") + device), "");
    ASSERT_EQ(QxExec("SimRealTimePacing=0"), "");
    ASSERT_EQ(QUORIXARM_TIF_Select(QUORIXARM_TIF_SWD), 0);
    ASSERT_EQ(QUORIXARM_Connect(), 0);
  }

  // Programs flash through the download bracket and resets.
  void Load(const std::vector<uint16_t>& code, uint32_t address = CODE) {
    ASSERT_EQ(QUORIXARM_BeginDownload(0), 0);
    ASSERT_EQ(QUORIXARM_WriteMemEx(address, static_cast<uint32_t>(code.size() * 2), code.data(), 0),
              static_cast<int>(code.size() * 2));
    ASSERT_EQ(QUORIXARM_EndDownload(), 0);
    ASSERT_EQ(QUORIXARM_Reset(), 0);
  }
};

TEST_F(QuorixFake, EnumeratesThreeProbesAndSelectsEachWay) {
  QUORIXARM_EMU_CONNECT_INFO list[8];
  EXPECT_EQ(QUORIXARM_EMU_GetList(QUORIX_HOSTIF_USB, list, 8), 2);
  EXPECT_EQ(list[0].SerialNumber, 123456u);
  EXPECT_EQ(list[0].USBAddr, 0u);
  EXPECT_EQ(list[0].Connection, uint32_t(QUORIX_HOSTIF_USB));
  EXPECT_NE(std::string(list[0].acFWString).find(" compiled"), std::string::npos);
  ASSERT_EQ(QUORIXARM_EMU_GetList(QUORIX_HOSTIF_IP, list, 8), 1);
  EXPECT_EQ(list[0].aIPAddr[0], 192);
  EXPECT_EQ(list[0].aIPAddr[3], 20);
  EXPECT_EQ(QUORIXARM_EMU_GetList(3, list, 1), 3);  // the count of all, one record filled

  // Default selection: the probe with serial number 123456.
  EXPECT_EQ(QUORIXARM_GetSN(), 123456);
  EXPECT_LT(QUORIXARM_SelectUSB(7), 0);
  EXPECT_LT(QUORIXARM_EMU_SelectByUSBSN(42), 0);
  EXPECT_EQ(QUORIXARM_SelectIP("10.1.2.3", 0), 1);
  ASSERT_EQ(QUORIXARM_EMU_SelectByUSBSN(600100200), 0);
  char product[32];
  ASSERT_EQ(QUORIXARM_EMU_GetProductName(product, sizeof(product)), 0);
  EXPECT_STREQ(product, "Quorix BASE V11");
  EXPECT_EQ(QUORIXARM_EMU_HasCapEx(QUORIX_EMU_CAP_EX_SWO), 0);
  ASSERT_EQ(QUORIXARM_SelectIP("192.168.10.20", 0), 0);
  EXPECT_EQ(QUORIXARM_GetSN(), 700100300);
  ASSERT_EQ(QUORIXARM_SelectUSB(0), 0);
  EXPECT_EQ(QUORIXARM_EMU_HasCapEx(QUORIX_EMU_CAP_EX_SWO), 1);
  EXPECT_GE(QUORIXARM_GetDLLVersion(), 62100u);

  uint8_t config[256];
  ASSERT_EQ(QUORIXARM_ReadEmuConfigMem(config, 0, 256), 0);
  EXPECT_EQ(config[0], 0xFF);
  EXPECT_STREQ(reinterpret_cast<const char*>(config + 80), "Bench");
  EXPECT_LT(QUORIXARM_ReadEmuConfigMem(config, 200, 100), 0);

  // Selection is refused while a probe is open.
  ASSERT_EQ(QUORIXARM_Open(), nullptr);
  EXPECT_LT(QUORIXARM_SelectUSB(1), 0);
  EXPECT_EQ(QUORIXARM_SelectIP("192.168.10.20", 0), 1);
}

TEST_F(QuorixFake, DeviceDatabaseRecords) {
  const int count = QUORIXARM_DEVICE_GetInfo(-1, nullptr);
  ASSERT_GE(count, 5);
  const int k66 = QUORIXARM_DEVICE_GetIndex("mk66fn2m0xxx18");
  ASSERT_GE(k66, 0);
  EXPECT_LT(QUORIXARM_DEVICE_GetIndex("NoSuchChip"), 0);
  EXPECT_LT(QUORIXARM_DEVICE_GetIndex(""), 0);

  QUORIXARM_DEVICE_INFO info;
  memset(&info, 0, sizeof(info));
  info.SizeOfStruct = sizeof(info);
  ASSERT_EQ(QUORIXARM_DEVICE_GetInfo(k66, &info), 0);
  EXPECT_STREQ(info.sName, "MK66FN2M0XXX18");
  EXPECT_EQ(info.Core, QUORIX_CORE_CORTEX_M4);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&info);
  uint32_t ramAt24 = 0, coreAt560 = 0;
  memcpy(&ramAt24, raw + 24, 4);
  memcpy(&coreAt560, raw + 560, 4);
  EXPECT_EQ(ramAt24, 0x1FFF0000u);
  EXPECT_EQ(coreAt560, 0x0E0000FFu);
  EXPECT_EQ(info.aFlashArea[0].Addr, 0u);
  EXPECT_EQ(info.aFlashArea[0].Size, 2u << 20);
  EXPECT_EQ(info.aFlashArea[1].Size, 0u);
  EXPECT_EQ(info.aRAMArea[0].Size, 256u << 10);
  ASSERT_NE(info.aFlashBank[0].sBankName, nullptr);
  uint64_t flashBytes = 0;
  for (const QUORIXARM_SECTOR_INFO* s = info.aFlashBank[0].paSectors; s->NumSectors; ++s)
    flashBytes += uint64_t(s->NumSectors) * s->SectorSize;
  EXPECT_EQ(flashBytes, 2u << 20);
  EXPECT_EQ(info.aFlashBank[1].sBankName, nullptr);
  EXPECT_STREQ(QUORIX_DEVICE_GetLoaderName(k66, 0, 0), "Internal");
  EXPECT_EQ(QUORIX_DEVICE_GetLoaderName(k66, 0, 2), nullptr);
  EXPECT_EQ(QUORIX_DEVICE_GetLoaderName(k66, 0x1000, 0), nullptr);

  // An unknown index leaves the record as it was; a short size gets only what fits.
  QUORIXARM_DEVICE_INFO zero;
  memset(&zero, 0, sizeof(zero));
  zero.SizeOfStruct = sizeof(zero);
  EXPECT_LT(QUORIXARM_DEVICE_GetInfo(count, &zero), 0);
  EXPECT_EQ(zero.Core, 0u);
  zero.SizeOfStruct = 16;
  ASSERT_EQ(QUORIXARM_DEVICE_GetInfo(k66, &zero), 0);
  EXPECT_NE(zero.sName, nullptr);
  EXPECT_EQ(zero.Core, 0u);

  char name[32];
  EXPECT_EQ(QUORIXARM_Core2CoreName(QUORIX_CORE_CORTEX_M4, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "Cortex-M4");
  const int rv = QUORIXARM_DEVICE_GetIndex("CVSIM-RV32");
  memset(&info, 0, sizeof(info));
  info.SizeOfStruct = sizeof(info);
  ASSERT_EQ(QUORIXARM_DEVICE_GetInfo(rv, &info), 0);
  EXPECT_EQ(info.Core >> 24, 19u);
}

TEST_F(QuorixFake, ConnectionSequenceAndCommands) {
  EXPECT_LT(QUORIXARM_Connect(), 0);  // not open
  ASSERT_EQ(QUORIXARM_Open(), nullptr);
  EXPECT_EQ(QUORIXARM_IsOpen(), 1);
  EXPECT_LT(QUORIXARM_Connect(), 0);  // no device yet
  EXPECT_TRUE(QxLogSink::Has(QxLogSink::error, "No target device selected"));
  EXPECT_NE(QxExec("device=NoSuchChip"), "");
  EXPECT_NE(QxExec("NoSuchCommand 1"), "");
  EXPECT_EQ(QxExec("HideDeviceSelection=1"), "");
  EXPECT_EQ(QxExec("SupplyPower=1"), "");
  EXPECT_NE(QxExec("SupplyPower=yes"), "");
  EXPECT_EQ(QxExec("DEVICE_SelectLoader BankAddr=0x0 Loader=Internal"), "");
  EXPECT_EQ(QxExec("SetKVXSearchRanges 0x20000000 0x1000, 0x20001000 0x100"), "");
  EXPECT_NE(QxExec("SetKVXSearchRanges 0x20000000"), "");
  EXPECT_EQ(QxExec("device = \"CVSIM-M4F\""), "");
  EXPECT_TRUE(QxLogSink::Has(QxLogSink::info, "CVSIM-M4F"));
  ASSERT_EQ(QUORIXARM_Connect(), 0);
  EXPECT_EQ(QUORIXARM_IsConnected(), 1);
  EXPECT_EQ(QUORIXARM_IsHalted(), 1);
  EXPECT_NE(QxExec("device=CVSIM-M0P"), "");  // not while connected

  // Null and zero-size answers are handled.
  EXPECT_LT(QUORIXARM_ExecCommand(nullptr, nullptr, 0), 0);
  EXPECT_EQ(QUORIXARM_ExecCommand("SuppressBGThread", nullptr, 0), 0);

  // Speed: kept as set, clipped to what the probe can do; 0 and 0xFFFF stay.
  QUORIXARM_SetSpeed(4000);
  EXPECT_EQ(QUORIXARM_GetSpeed(), 4000);
  QUORIXARM_SetSpeed(60000);
  EXPECT_EQ(QUORIXARM_GetSpeed(), 50000);
  QUORIXARM_SetSpeed(0xFFFF);
  EXPECT_EQ(QUORIXARM_GetSpeed(), 0xFFFF);
  EXPECT_EQ(QUORIXARM_SetEndian(0), 0);
  EXPECT_LT(QUORIXARM_SetEndian(1), 0);

  QUORIXARM_Close();
  EXPECT_EQ(QUORIXARM_IsOpen(), 0);
  EXPECT_EQ(QUORIXARM_IsConnected(), 0);
  EXPECT_LT(QUORIXARM_IsHalted(), 0);
}

TEST_F(QuorixFake, ScriptFileRunsCommands) {
  ASSERT_EQ(QUORIXARM_Open(), nullptr);
  const std::string path = testing::TempDir() + "quorix_script.txt";
  {
    std::ofstream out(path);
    out << "// comment\n\ndevice=CVSIM-M4F\nSimFailStep=1\n";
  }
  EXPECT_EQ(QxExec("ScriptFile=" + path), "");
  ASSERT_EQ(QUORIXARM_Connect(), 0);
  EXPECT_NE(QUORIXARM_Step(), 0);  // the script's injected fault
  EXPECT_EQ(QUORIXARM_Step(), 0);
  EXPECT_NE(QxExec("ScriptFile=" + path + ".missing").find("Could not open script file"), std::string::npos);
  {
    std::ofstream out(path);
    out << "PortWidth=3\n";
  }
  EXPECT_NE(QxExec("ScriptFile=" + path).find(":1:"), std::string::npos);
  std::remove(path.c_str());
}

// A script file may be any file of the host (a password file named as probe script): a line that fails is
// named by its number, its text never shown. Typed directly, the command is quoted as before.
TEST_F(QuorixFake, ScriptFileFailuresNameTheLineNotItsText) {
  ASSERT_EQ(QUORIXARM_Open(), nullptr);
  const std::string path = testing::TempDir() + "quorix_secret.txt";
  const std::string nested = testing::TempDir() + "quorix_nested_SECRET.txt";
  const struct {
    const char* text;
    const char* where;
  } cases[] = {
      {"TOP-SECRET-PASSWORD\n", ":1: Command is not supported."},
      {"# first\nuser TOP-SECRET-PASSWORD\n", ":2: Command is not supported."},
      {"device=TOP-SECRET-PASSWORD\n", ":1: Device is unknown"},
  };
  for (const auto& c : cases) {
    {
      std::ofstream out(path);
      out << c.text;
    }
    const std::string answer = QxExec("ScriptFile=" + path);
    EXPECT_NE(answer.find(path + c.where), std::string::npos) << answer;
    EXPECT_EQ(answer.find("SECRET"), std::string::npos) << answer;
  }
  {
    std::ofstream out(nested);
    out << "TOP-SECRET-PASSWORD\n";
  }
  {
    std::ofstream out(path);
    out << "ScriptFile=" << nested << "\n";
  }
  const std::string answer = QxExec("ScriptFile=" + path);
  EXPECT_NE(answer.find(path + ":1: nested script:1:"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("SECRET"), std::string::npos) << answer;
  EXPECT_NE(QxExec("NoSuchCommand 1").find("\"NoSuchCommand\""), std::string::npos);
  std::remove(path.c_str());
  std::remove(nested.c_str());
}

// The answer of a command run in a child process, or "<no answer>" when it had none after two minutes
// (the child is then killed): a read that never ends must not hang the test.
std::string AnswerWithin2Minutes(const std::string& command) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "<no pipe>";
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
#ifndef __SANITIZE_ADDRESS__
    // A read without end ends in a failed allocation rather than in the machine's memory.
    const rlimit memory{1ull << 31, 1ull << 31};
    setrlimit(RLIMIT_AS, &memory);
#endif
    char answer[512];
    QUORIXARM_ExecCommand(command.c_str(), answer, sizeof(answer));
    (void)!write(pipeFds[1], answer, strlen(answer));
    _exit(0);
  }
  close(pipeFds[1]);
  std::string answer;
  bool done = false;
  for (int i = 0; i < 1200 && !done; ++i) {
    int status = 0;
    done = waitpid(pid, &status, WNOHANG) == pid;
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pipeFds[0]);
    return "<no answer>";
  }
  char buffer[512];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  return answer;
}

// A script file that is no regular file, or too large for a script, is refused at once: a FIFO without
// a writer would block the read, /dev/zero would fill memory without end.
TEST_F(QuorixFake, ScriptFileMustBeASmallRegularFile) {
  ASSERT_EQ(QUORIXARM_Open(), nullptr);
  // Names of this process: other test runs on the machine use the same folder.
  const std::string own = std::to_string(getpid());
  const std::string fifo = testing::TempDir() + "quorix_script_fifo_" + own;
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = testing::TempDir() + "quorix_script_large_" + own + ".txt";
  {
    std::ofstream out(large);
    for (int i = 0; i < 70000; ++i) out << "# comment line\n";  // 1 MiB and more
  }
  const struct {
    std::string path;
    const char* answer;
  } cases[] = {
      {"/dev/zero", "is not a regular file"},
      {fifo, "is not a regular file"},
      {testing::TempDir(), "is not a regular file"},
      {large, "is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    const std::string answer = AnswerWithin2Minutes("ScriptFile=" + c.path);
    EXPECT_NE(answer.find(c.answer), std::string::npos) << c.path << ": " << answer;
  }
  std::remove(fifo.c_str());
  std::remove(large.c_str());
}

TEST_F(QuorixFake, InjectedFaults) {
  ASSERT_EQ(QUORIXARM_Open(), nullptr);
  ASSERT_EQ(QxExec("device=CVSIM-M4F"), "");
  EXPECT_NE(QxExec("SimLoseConnection"), "");  // only while connected
  ASSERT_EQ(QxExec("SimFailConnect=1"), "");
  EXPECT_LT(QUORIXARM_Connect(), 0);
  EXPECT_EQ(QUORIXARM_IsConnected(), 0);
  EXPECT_EQ(QUORIXARM_Connect(), 0);  // the second attempt works
  EXPECT_EQ(QUORIXARM_IsConnected(), 1);

  // EndDownload fails with the code; flash keeps its old contents.
  const uint32_t word = 0x12345678;
  ASSERT_EQ(QxExec("SimFailEndDownload=-5"), "");
  ASSERT_EQ(QUORIXARM_BeginDownload(0), 0);
  ASSERT_EQ(QUORIXARM_WriteMemEx(0x1000, 4, &word, 4), 4);
  EXPECT_EQ(QxReadU32(0x1000), word);  // the probe shows what it was given
  EXPECT_EQ(QUORIXARM_EndDownload(), -5);
  EXPECT_EQ(QxReadU32(0x1000), 0xFFFFFFFFu);
  EXPECT_TRUE(QxLogSink::Has(QxLogSink::error, "program flash"));
  ASSERT_EQ(QUORIXARM_BeginDownload(0), 0);
  ASSERT_EQ(QUORIXARM_WriteMemEx(0x1000, 4, &word, 4), 4);
  EXPECT_EQ(QUORIXARM_EndDownload(), 0);
  EXPECT_EQ(QxReadU32(0x1000), word);

  ASSERT_EQ(QxExec("SimFailSetBP=1"), "");
  EXPECT_EQ(QUORIX_SetBPEx_64(0x200, QUORIXARM_BP_TYPE_ANY), 0);
  EXPECT_GT(QUORIX_SetBPEx_64(0x200, QUORIXARM_BP_TYPE_ANY), 0);

  ASSERT_EQ(QxExec("SimFailStep=1"), "");
  EXPECT_NE(QUORIXARM_Step(), 0);
  EXPECT_EQ(QUORIXARM_Step(), 0);

  // A lost connection: IsHalted is negative (with an error line) until the probe is closed.
  ASSERT_EQ(QxExec("SimLoseConnection"), "");
  QxLogSink::Clear();
  EXPECT_LT(QUORIXARM_IsHalted(), 0);
  EXPECT_TRUE(QxLogSink::Has(QxLogSink::error, "Communication timed out"));
  EXPECT_EQ(QUORIXARM_IsConnected(), 0);
  uint32_t v = 0;
  EXPECT_LT(QUORIXARM_ReadMemEx(RAM, 4, &v, 4), 0);
  QUORIXARM_Close();
  ASSERT_EQ(QUORIXARM_Open(), nullptr);
  ASSERT_EQ(QUORIXARM_Connect(), 0);
  EXPECT_EQ(QUORIXARM_IsHalted(), 1);
  EXPECT_EQ(QxReadU32(0x1000), word);  // the board kept its flash

  ASSERT_EQ(QxExec("SimFailStep=3"), "");
  ASSERT_EQ(QxExec("SimClearFaults"), "");
  EXPECT_EQ(QUORIXARM_Step(), 0);
}

TEST_F(QuorixFake, MemoryAccess) {
  Connect();
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(QUORIXARM_WriteMemEx(RAM + 0x10, 8, bytes, 0), 8);
  uint8_t back[8] = {};
  ASSERT_EQ(QUORIX_ReadMemEx_64(RAM + 0x10, 8, back, 0), 8);
  EXPECT_EQ(memcmp(bytes, back, 8), 0);

  uint16_t half[3];
  uint8_t status[3];
  EXPECT_EQ(QUORIXARM_ReadMemU16(RAM + 0x10, 3, half, status), 3);
  EXPECT_EQ(half[0], 0x0201);
  EXPECT_EQ(status[2], 0);
  uint32_t words[2];
  uint8_t st2[2];
  EXPECT_EQ(QUORIX_ReadMemU32Zoned_64(RAM + 0x10, 2, words, st2, "AHB-AP"), 2);
  EXPECT_EQ(words[1], 0x08070605u);
  EXPECT_LT(QUORIX_ReadMemU32Zoned_64(RAM + 0x10, 2, words, st2, "NoZone"), 0);
  uint64_t dword = 0;
  EXPECT_EQ(QUORIXARM_ReadMemU64(RAM + 0x10, 1, &dword, st2), 1);
  EXPECT_EQ(dword, 0x0807060504030201ull);

  EXPECT_EQ(QUORIXARM_WriteU16(RAM + 0x20, 0xBEEF), 0);
  EXPECT_EQ(QUORIX_WriteU8(RAM + 0x22, 0x7A), 0);
  EXPECT_EQ(QUORIX_WriteU32Zoned_64(RAM + 0x24, 0xCAFEF00D, "Default"), 0);
  EXPECT_EQ(QxReadU32(RAM + 0x20), 0x007ABEEFu);
  EXPECT_EQ(QxReadU32(RAM + 0x24), 0xCAFEF00Du);

  // The end of RAM: a read across it transfers what exists; sized reads mark the rest.
  const uint32_t end = RAM + (256u << 10);
  uint8_t big[16];
  EXPECT_EQ(QUORIXARM_ReadMemEx(end - 6, 16, big, 0), 6);
  uint32_t items[3];
  uint8_t st3[3];
  EXPECT_EQ(QUORIXARM_ReadMemU32(end - 8, 3, items, st3), 2);
  EXPECT_EQ(st3[0], 0);
  EXPECT_EQ(st3[2], 1);
  EXPECT_LT(QUORIXARM_ReadMemEx(0x90000000, 4, big, 0), 0);
  EXPECT_LT(QUORIX_ReadMemEx_64(0x100000000ull, 4, big, 0), 0);
  EXPECT_LT(QUORIXARM_WriteU32(0x90000000, 1), 0);

  // Flash takes writes only inside the download bracket.
  const uint32_t w = 0xA5A5A5A5;
  EXPECT_LT(QUORIXARM_WriteMemEx(0x2000, 4, &w, 4), 0);
  EXPECT_LT(QUORIXARM_WriteU32(0x2000, w), 0);
  EXPECT_TRUE(QxLogSink::Has(QxLogSink::warn, "download"));
  ASSERT_EQ(QUORIXARM_BeginDownload(0), 0);
  EXPECT_EQ(QUORIXARM_WriteU32(0x2000, w), 0);
  EXPECT_EQ(QUORIXARM_EndDownload(), 0);
  EXPECT_EQ(QxReadU32(0x2000), w);
  EXPECT_EQ(QUORIX_EraseChip(), 0);
  EXPECT_EQ(QxReadU32(0x2000), 0xFFFFFFFFu);
}

TEST_F(QuorixFake, RunHaltStepAndRegisters) {
  Connect();
  // r0 += 1 three times, then a loop that keeps storing r0.
  Load({0x3001, 0x3001, 0x3001, 0xC000, 0xE101});
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), CODE);
  EXPECT_EQ(QUORIXARM_Step(), 0);
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), CODE + 2);
  QUORIXARM_MOE_INFO moe;
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_STEP));

  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  EXPECT_EQ(QUORIXARM_IsHalted(), 0);
  EXPECT_EQ(QUORIXARM_GetMOEs(&moe, 1), 0);
  uint32_t index = 0;
  uint64_t v = 0;
  EXPECT_LT(QUORIXARM_ReadRegs(&index, &v, nullptr, 1), 0);  // not while running
  EXPECT_NE(QUORIXARM_Step(), 0);
  // Memory is readable while the core runs; wait until the loop has stored its value.
  for (int i = 0; i < 5000 && QxReadU32(RAM) != 3u; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(QUORIXARM_Halt(), 0);
  EXPECT_EQ(QUORIXARM_IsHalted(), 1);
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_HALT_REQUEST));
  EXPECT_EQ(QxReadReg(0), 3u);
  EXPECT_EQ(QxReadU32(RAM), 3u);

  // Registers by index and name, with a status per register.
  const uint32_t indices[3] = {0, 999, QUORIX_ARM_REG_PC};
  uint64_t values[3];
  uint8_t status[3];
  EXPECT_EQ(QUORIXARM_ReadRegs(indices, values, status, 3), 0);
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 1);
  EXPECT_EQ(QUORIXARM_GetRegisterIndex("pc"), int(QUORIX_ARM_REG_PC));
  EXPECT_EQ(QUORIXARM_GetRegisterIndex("R13"), int(QUORIX_ARM_REG_SP));
  EXPECT_STREQ(QUORIXARM_GetRegisterName(QUORIX_ARM_REG_XPSR), "XPSR");
  EXPECT_EQ(QUORIXARM_GetNumRegs(), QUORIX_ARM_REG_COUNT);
  QxWriteReg(0, 40);
  EXPECT_EQ(QxReadReg(0), 40u);

  // A limited go halts by itself after exactly that many instructions: 9 of the two-instruction loop
  // leave the PC on the other instruction and r0 stored.
  const uint32_t pcBefore = QxReadReg(QUORIX_ARM_REG_PC);
  QUORIXARM_GoEx(9, 0);
  ASSERT_TRUE(QxWaitHalted());
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_EMU_LIMIT));
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), pcBefore == CODE + 6 ? CODE + 8 : CODE + 6);
  EXPECT_EQ(QxReadU32(RAM), 40u);

  ASSERT_EQ(QUORIXARM_Reset(), 0);
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), CODE);
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_RESET));
}

TEST_F(QuorixFake, BreakpointsChooseImplementationAndCountHits) {
  Connect();
  Load({0x3001, 0x3001, 0x3001, 0xC000, 0xE104});
  const int a = QUORIX_SetBPEx_64(CODE + 4, QUORIXARM_BP_TYPE_HARD);
  ASSERT_GT(a, 0);
  EXPECT_EQ(QUORIXARM_FindBP(CODE + 4), a);
  EXPECT_EQ(QUORIXARM_FindBP(CODE + 6), 0);
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  ASSERT_TRUE(QxWaitHalted());
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), CODE + 4);
  QUORIXARM_MOE_INFO moe;
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_CODE_BREAKPOINT));
  // Going on from the breakpoint steps over it first and comes round again.
  QUORIXARM_GoEx(0xFFFFFFFF, QUORIXARM_GO_FLAG_OVERSTEP_BP);
  ASSERT_TRUE(QxWaitHalted());
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), CODE + 4);
  EXPECT_EQ(QxReadReg(0), 5u);

  QUORIXARM_BP_INFO info;
  memset(&info, 0, sizeof(info));
  info.SizeOfStruct = sizeof(info);
  info.Handle = static_cast<uint32_t>(a);
  ASSERT_EQ(QUORIXARM_GetBPInfoEx(-1, &info), 1);
  EXPECT_EQ(info.ImpFlags, QUORIXARM_BP_IMP_FLAG_HARD);
  EXPECT_EQ(info.UseCnt, 2u);
  EXPECT_EQ(info.Addr, CODE + 4);

  // Two comparators: a third hardware breakpoint is refused, "any" falls back to flash / RAM.
  EXPECT_GT(QUORIX_SetBPEx_64(0x300, QUORIXARM_BP_TYPE_HARD), 0);
  EXPECT_EQ(QUORIX_SetBPEx_64(0x400, QUORIXARM_BP_TYPE_HARD), 0);
  const int f = QUORIX_SetBPEx_64(0x400, QUORIXARM_BP_TYPE_ANY);
  ASSERT_GT(f, 0);
  const int r = QUORIX_SetBPEx_64(RAM + 0x100, QUORIXARM_BP_TYPE_SOFT | 0x3);
  ASSERT_GT(r, 0);
  EXPECT_EQ(QUORIXARM_GetBPInfoEx(3, &info), 4);
  EXPECT_EQ(info.ImpFlags, QUORIXARM_BP_IMP_FLAG_SOFT);
  EXPECT_EQ(info.Type, QUORIXARM_BP_TYPE_SOFT | 0x3);
  EXPECT_EQ(QUORIXARM_GetBPInfoEx(2, &info), 4);
  EXPECT_EQ(info.ImpFlags, QUORIXARM_BP_IMP_FLAG_FLASH);
  EXPECT_EQ(QUORIX_SetBPEx_64(0x90000000, QUORIXARM_BP_TYPE_SOFT), 0);  // not in memory
  ASSERT_EQ(QUORIXARM_EnableSoftBPs(0), 0);
  EXPECT_EQ(QUORIX_SetBPEx_64(0x500, QUORIXARM_BP_TYPE_SOFT), 0);
  ASSERT_EQ(QUORIXARM_EnableSoftBPs(1), 0);

  EXPECT_EQ(QUORIXARM_ClrBPEx(f), 0);
  EXPECT_NE(QUORIXARM_ClrBPEx(f), 0);
  EXPECT_EQ(QUORIXARM_ClrBPEx(-1), 0);
  EXPECT_EQ(QUORIXARM_FindBP(CODE + 4), 0);
  EXPECT_EQ(QUORIXARM_GetBPInfoEx(0, &info), -1);
}

TEST_F(QuorixFake, DataEventHaltsAfterTheAccess) {
  Connect();
  Load({0x3001, 0x3001, 0xC002, 0x3001, 0xC003, 0xE105});
  QUORIXARM_DATA_EVENT e;
  memset(&e, 0, sizeof(e));
  e.SizeOfStruct = sizeof(e);
  e.Type = QUORIXARM_EVENT_TYPE_DATA_BP;
  e.Addr = RAM + 12;
  e.Access = QUORIXARM_DATA_EVENT_ACCESS_WRITE | QUORIXARM_DATA_EVENT_ACCESS_SIZE_WORD;
  e.AccessMask = 0x10;
  e.DataMask = 0xFFFFFFFF;
  uint32_t handle = 0;
  ASSERT_EQ(QUORIXARM_SetDataEvent(&e, &handle), 0);
  EXPECT_EQ(QUORIXARM_GetWPInfoEx(-1, nullptr), 1);
  QUORIXARM_WP_INFO info;
  memset(&info, 0, sizeof(info));
  info.SizeOfStruct = sizeof(info);
  ASSERT_EQ(QUORIXARM_GetWPInfoEx(0, &info), 1);
  EXPECT_EQ(info.Handle, handle);
  EXPECT_EQ(info.Addr, RAM + 12);
  EXPECT_EQ(info.AddrMask, 3u);  // a word-wide event reports the bits the word covers
  EXPECT_EQ(info.Access, e.Access);
  EXPECT_EQ(info.AccessMask, 0x10u);

  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  ASSERT_TRUE(QxWaitHalted());
  QUORIXARM_MOE_INFO moe;
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, uint32_t(QUORIX_HALT_REASON_DATA_BREAKPOINT));
  EXPECT_EQ(moe.Index, handle);
  EXPECT_EQ(moe.Addr, RAM + 12);
  EXPECT_EQ(QxReadReg(QUORIX_ARM_REG_PC), CODE + 10);
  EXPECT_EQ(QxReadU32(RAM + 12), 3u);

  // The fake has two comparators; bad masks are refused with their cause.
  uint32_t second = 0;
  ASSERT_EQ(QUORIXARM_SetDataEvent(&e, &second), 0);
  EXPECT_EQ(QUORIXARM_SetDataEvent(&e, &second), QUORIXARM_EVENT_ERR_NO_MORE_ADDR_COMP);
  e.AddrMask = 5;
  EXPECT_EQ(QUORIXARM_SetDataEvent(&e, &second), QUORIXARM_EVENT_ERR_ADDR_MASK);
  e.AddrMask = 0;
  e.AccessMask = 0x40;
  EXPECT_EQ(QUORIXARM_SetDataEvent(&e, &second), QUORIXARM_EVENT_ERR_ACCESS_MASK);
  memset(&e, 0, sizeof(e));
  EXPECT_EQ(QUORIXARM_SetDataEvent(&e, &handle), QUORIXARM_EVENT_ERR_UNKNOWN);  // no size, no type
  EXPECT_NE(QUORIXARM_ClrDataEvent(handle + 100), 0);
  EXPECT_EQ(QUORIXARM_ClrDataEvent(QUORIXARM_DATA_EVENT_HANDLE_ALL), 0);
  EXPECT_EQ(QUORIXARM_GetWPInfoEx(-1, nullptr), 0);
}

TEST_F(QuorixFake, TraceReadsNewestFirstAndContinuesOlder) {
  Connect();
  Load({0x3001, 0x3001, 0x3001, 0x3001, 0x3001, 0x3001, 0xE7FE});
  uint32_t pcs[16];
  EXPECT_LT(QUORIX_STRACE_Read(pcs, 16), 0);  // not started
  ASSERT_EQ(QUORIX_STRACE_Config("PortWidth=2"), 0);
  EXPECT_LT(QUORIX_STRACE_Config("PortWidth=3"), 0);
  ASSERT_EQ(QUORIX_STRACE_Start(), 0);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(QUORIXARM_Step(), 0);
  QUORIX_STRACE_TIMESTAMP_INFO stamps[16];
  int numStamps = -1;
  ASSERT_EQ(QUORIX_STRACE_ReadEx(pcs, 4, stamps, &numStamps, 0), 4);
  EXPECT_EQ(pcs[0], CODE + 10);
  EXPECT_EQ(pcs[3], CODE + 4);
  ASSERT_EQ(numStamps, 2);  // the newest and the last of the read
  EXPECT_EQ(stamps[0].Index, 0u);
  EXPECT_EQ(stamps[1].Index, 3u);
  EXPECT_GT(stamps[0].Cycles, stamps[1].Cycles);
  ASSERT_EQ(QUORIX_STRACE_Read(pcs, 16), 2);
  EXPECT_EQ(pcs[0], CODE + 2);
  EXPECT_EQ(pcs[1], CODE);
  EXPECT_EQ(QUORIX_STRACE_Read(pcs, 16), 0);

  // Instruction statistics for 8 bytes: 10 entries, 4 fetch and 4 skip counts with totals.
  uint64_t stats[10];
  ASSERT_EQ(QUORIX_STRACE_GetInstStats(stats, CODE, 10, 8, 9), 10);
  EXPECT_EQ(stats[0], 1u);
  EXPECT_EQ(stats[3], 1u);
  EXPECT_EQ(stats[4], 4u);
  EXPECT_EQ(stats[5], 0u);
  EXPECT_EQ(stats[9], 0u);
  EXPECT_LT(QUORIX_STRACE_GetInstStats(stats, CODE, 10, 4, 9), 0);

  // A stop event ends recording at its address.
  QUORIX_STRACE_EVENT_INFO ev;
  memset(&ev, 0, sizeof(ev));
  ev.SizeofStruct = sizeof(ev);
  ev.Op = QUORIX_STRACE_OP_STOP;
  ev.Addr = CODE + 2;
  ASSERT_EQ(QUORIXARM_Reset(), 0);
  const int h = QUORIX_STRACE_Control(QUORIX_STRACE_CMD_SET_TRACE_EVENT, &ev);
  ASSERT_GE(h, 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(QUORIXARM_Step(), 0);
  ASSERT_EQ(QUORIX_STRACE_Read(pcs, 16), 2);
  EXPECT_EQ(pcs[0], CODE + 2);
  int32_t handle = h;
  EXPECT_EQ(QUORIX_STRACE_Control(QUORIX_STRACE_CMD_CLR_TRACE_EVENT, &handle), 0);
  EXPECT_LT(QUORIX_STRACE_Control(QUORIX_STRACE_CMD_CLR_TRACE_EVENT, &handle), 0);
  EXPECT_EQ(QUORIX_STRACE_Control(QUORIX_STRACE_CMD_CLR_ALL_TRACE_EVENTS, nullptr), 0);
  EXPECT_EQ(QUORIX_STRACE_Stop(), 0);
  EXPECT_LT(QUORIX_STRACE_Read(pcs, 16), 0);

  uint32_t caps = 0;
  ASSERT_EQ(QUORIXARM_RAWTRACE_Control(4, &caps), 0);
  EXPECT_TRUE(caps & (1u << 5));
}

TEST_F(QuorixFake, SwoStimulusPeekAndFlush) {
  Connect();
  Load({0xD041, 0xD042, 0xD043, 0xE7FE});
  EXPECT_LT(QUORIXARM_SWO_EnableTarget(1000000, 0, 0, 1), 0);
  ASSERT_EQ(QUORIXARM_SWO_EnableTarget(1000000, 500000, 0, 1), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(QUORIXARM_Step(), 0);
  uint8_t data[16] = {};
  ASSERT_EQ(QUORIXARM_SWO_ReadStimulus(0, data, sizeof(data)), 3);
  EXPECT_EQ(memcmp(data, "ABC", 3), 0);
  ASSERT_EQ(QUORIXARM_SWO_ReadStimulus(0, data, 2), 2);  // still there until flushed
  uint32_t n = 2;
  ASSERT_EQ(QUORIXARM_SWO_Control(QUORIXARM_SWO_CMD_FLUSH, &n), 0);
  ASSERT_EQ(QUORIXARM_SWO_ReadStimulus(0, data, sizeof(data)), 1);
  EXPECT_EQ(data[0], 'C');
  ASSERT_EQ(QUORIXARM_SWO_Control(QUORIXARM_SWO_CMD_FLUSH, nullptr), 0);
  EXPECT_EQ(QUORIXARM_SWO_ReadStimulus(0, data, sizeof(data)), 0);
  EXPECT_EQ(QUORIXARM_SWO_DisableTarget(0xFFFFFFFF), 0);

  uint32_t speeds[4];
  ASSERT_EQ(QUORIXARM_SWO_GetCompatibleSpeeds(48000000, 0, speeds, 4), 4);
  EXPECT_EQ(speeds[0], 48000000u);
  EXPECT_EQ(speeds[1], 24000000u);
  EXPECT_EQ(speeds[2], 16000000u);
  ASSERT_EQ(QUORIXARM_SWO_GetCompatibleSpeeds(100000000, 0, speeds, 4), 4);
  EXPECT_EQ(speeds[0], 50000000u);

  // SWO needs SWD.
  ASSERT_EQ(QUORIXARM_TIF_Select(QUORIXARM_TIF_JTAG), 0);
  EXPECT_LT(QUORIXARM_SWO_EnableTarget(1000000, 500000, 0, 1), 0);
}

TEST_F(QuorixFake, ProbeWithoutSwoOrPowerTrace) {
  ASSERT_EQ(QUORIXARM_EMU_SelectByUSBSN(600100200), 0);
  Connect();
  EXPECT_LT(QUORIXARM_SWO_EnableTarget(1000000, 500000, 0, 1), 0);
  QUORIX_POWERTRACE_CAPS caps{sizeof(QUORIX_POWERTRACE_CAPS), 0, 0};
  EXPECT_LT(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_GET_CAPS, nullptr, &caps), 0);
  uint32_t word = 1;
  ASSERT_EQ(QUORIXARM_RAWTRACE_Control(4, &word), 0);
  EXPECT_EQ(word, 0u);
}

// Writes a control block with one up and one down buffer of `size` bytes into RAM at `cb`.
void WriteKvxBlock(uint32_t cb, uint32_t size, uint32_t upWr) {
  KVX_CB_HEADER h;
  memset(&h, 0, sizeof(h));
  memcpy(h.acID, KVX_ID, sizeof(KVX_ID));
  h.MaxNumUpBuffers = 1;
  h.MaxNumDownBuffers = 1;
  const char name[] = "Terminal";
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 0x200, sizeof(name), name, 0), int(sizeof(name)));
  KVX_BUFFER up{cb + 0x200, cb + 0x100, size, upWr, 0, KVX_MODE_SKIP};
  KVX_BUFFER down{0, cb + 0x180, size, 0, 0, KVX_MODE_SKIP};
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 24, 24, &up, 0), 24);
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 48, 24, &down, 0), 24);
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb, 24, &h, 0), 24);
}

TEST_F(QuorixFake, KvxFindsTheBlockAndMovesBytes) {
  Connect();
  char data[64];
  EXPECT_LT(QUORIX_KVX_Read(0, data, sizeof(data)), 0);  // not started
  ASSERT_EQ(QUORIX_KVX_Control(QUORIX_KVX_CMD_START, nullptr), 0);
  EXPECT_EQ(QUORIX_KVX_Read(0, data, sizeof(data)), 0);  // no block in RAM yet

  const uint32_t cb = RAM + 0x4000;
  const char text[] = "hello";
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 0x100 + 14, 5, text, 0), 5);
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 0x100, 3, "abc", 0), 3);
  WriteKvxBlock(cb, 16, 3);
  // Up ring: "hello" at 14..15 and 0..2 would need RdOff 14; start with a plain read of "abc".
  ASSERT_EQ(QUORIX_KVX_Read(0, data, sizeof(data)), 3);
  EXPECT_EQ(memcmp(data, "abc", 3), 0);
  EXPECT_EQ(QUORIX_KVX_Read(0, data, sizeof(data)), 0);
  EXPECT_LT(QUORIX_KVX_Read(1, data, sizeof(data)), 0);

  QUORIX_KVX_STAT st;
  ASSERT_EQ(QUORIX_KVX_Control(QUORIX_KVX_CMD_GETSTAT, &st), 0);
  EXPECT_EQ(st.ControlBlockFound, 1u);
  EXPECT_EQ(st.ControlBlockAddr, cb);
  EXPECT_EQ(st.NumBytesRead, 3u);
  int dir = 0;
  EXPECT_EQ(QUORIX_KVX_Control(QUORIX_KVX_CMD_GETNUMBUF, &dir), 1);
  QUORIX_KVX_BUFFER_DESC desc;
  memset(&desc, 0, sizeof(desc));
  ASSERT_EQ(QUORIX_KVX_Control(QUORIX_KVX_CMD_GETDESC, &desc), 0);
  EXPECT_STREQ(desc.acName, "Terminal");
  EXPECT_EQ(desc.SizeOfBuffer, 16u);

  // Down ring of 16 bytes holds 15: a longer write is cut; the bytes and WrOff land in target memory.
  const char input[20] = "0123456789ABCDEFGHI";
  ASSERT_EQ(QUORIX_KVX_Write(0, input, 20), 15);
  EXPECT_EQ(QUORIX_KVX_Write(0, input, 20), 0);
  char ring[16];
  ASSERT_EQ(QUORIXARM_ReadMemEx(cb + 0x180, 15, ring, 0), 15);
  EXPECT_EQ(memcmp(ring, input, 15), 0);
  EXPECT_EQ(QxReadU32(cb + 48 + KVX_OFF_WROFF), 15u);

  // A wrapped up ring is read in two pieces.
  const uint32_t rd = 14, wr = 3;
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 24 + KVX_OFF_RDOFF, 4, &rd, 4), 4);
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 24 + KVX_OFF_WROFF, 4, &wr, 4), 4);
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 0x100, 3, "llo", 0), 3);
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 0x100 + 14, 2, "he", 0), 2);
  ASSERT_EQ(QUORIX_KVX_Read(0, data, sizeof(data)), 5);
  EXPECT_EQ(memcmp(data, "hello", 5), 0);
  EXPECT_EQ(QxReadU32(cb + 24 + KVX_OFF_RDOFF), 3u);

  // A broken ring from the target is refused, not followed.
  const uint32_t bad = 99;
  ASSERT_EQ(QUORIXARM_WriteMemEx(cb + 24 + KVX_OFF_WROFF, 4, &bad, 4), 4);
  EXPECT_LT(QUORIX_KVX_Read(0, data, sizeof(data)), 0);

  // A given address that holds no block finds nothing; search ranges that miss it neither.
  EXPECT_EQ(QxExec("SetKVXAddr 0x20000000"), "");
  EXPECT_EQ(QUORIX_KVX_Write(0, input, 1), 0);
  EXPECT_EQ(QxExec("SetKVXAddr 0x20004000"), "");
  ASSERT_EQ(QUORIX_KVX_Control(QUORIX_KVX_CMD_GETSTAT, &st), 0);
  EXPECT_EQ(st.ControlBlockFound, 1u);
  ASSERT_EQ(QUORIX_KVX_Control(QUORIX_KVX_CMD_STOP, nullptr), 0);
  EXPECT_LT(QUORIX_KVX_Write(0, input, 1), 0);
}

TEST_F(QuorixFake, HssSamplesMemoryAtTheEmulatedPeriod) {
  Connect();
  Load({0x3001, 0xC000, 0xE102});
  QUORIX_HSS_MEM_BLOCK_DESC blocks[2] = {{RAM, 4, 0, 0}, {RAM + 0x10, 2, 0, 0}};
  EXPECT_EQ(QUORIX_HSS_Start(blocks, 512, 100, 0), QUORIX_HSS_ERR_TOO_MANY_BLOCKS);
  EXPECT_LT(QUORIX_HSS_Start(nullptr, 1, 100, 0), 0);
  ASSERT_EQ(QUORIX_HSS_Start(blocks, 2, 100, 0), 0);  // 100 us = 100 cycles of the fake
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  // Three cycles a round of the loop: 1200 rounds are 36 sampling periods.
  ASSERT_TRUE(QxWaitFor([] { return QxReadU32(RAM) >= 1200; }));
  ASSERT_EQ(QUORIXARM_Halt(), 0);
  std::vector<uint8_t> buffer(10 * 1000 + 7);
  const int n = QUORIX_HSS_Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
  ASSERT_GT(n, 10 * 3);
  ASSERT_EQ(n % 10, 0);  // whole samples of 4 + 4 + 2 bytes
  uint32_t lastStamp = 0, lastValue = 0;
  for (int off = 0; off < n; off += 10) {
    uint32_t stamp, value;
    memcpy(&stamp, &buffer[off], 4);
    memcpy(&value, &buffer[off + 4], 4);
    if (off) {
      EXPECT_EQ(stamp - lastStamp, 100u);
      EXPECT_GE(value, lastValue);
    }
    lastStamp = stamp;
    lastValue = value;
  }
  EXPECT_GT(lastValue, 0u);
  EXPECT_EQ(QUORIX_HSS_Stop(), 0);
  EXPECT_LT(QUORIX_HSS_Read(buffer.data(), 100), 0);
}

TEST_F(QuorixFake, PowerTraceFollowsRunningAndSleeping) {
  Connect();
  QUORIX_POWERTRACE_CAPS caps{sizeof(QUORIX_POWERTRACE_CAPS), 0, 0};
  ASSERT_EQ(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_GET_CAPS, nullptr, &caps), 0);
  EXPECT_EQ(caps.ChannelMask, 1u);
  EXPECT_EQ(caps.Flags & 2u, 2u);
  QUORIX_POWERTRACE_SETUP setup{sizeof(QUORIX_POWERTRACE_SETUP), 1, 3000, 0, 0, 0};
  EXPECT_EQ(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_SETUP, &setup, nullptr), 2000);
  // An unsupported rate gets the nearest supported one, the lower of two as near.
  for (const auto& [asked, chosen] : std::vector<std::pair<uint32_t, int>>{
           {4000, 5000}, {3500, 2000}, {1, 1}, {75, 50}, {76, 100}, {999999, 100000}}) {
    setup.SampleFreq = asked;
    EXPECT_EQ(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_SETUP, &setup, nullptr), chosen) << asked;
  }
  setup.ChannelMask = 2;
  EXPECT_LT(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_SETUP, &setup, nullptr), 0);
  setup.ChannelMask = 1;
  setup.SampleFreq = 10000;  // 100 cycles of the fake
  ASSERT_EQ(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_SETUP, &setup, nullptr), 10000);

  auto average = [](const std::vector<QUORIX_POWERTRACE_ITEM>& items) {
    double sum = 0;
    for (const auto& i : items) sum += i.Value;
    return items.empty() ? 0.0 : sum / double(items.size());
  };
  // The loops count their rounds at RAM, so that the test waits for emulated time, not wall time.
  auto record = [&](std::vector<uint16_t> code, uint32_t rounds) {
    Load(code);
    const uint32_t zero = 0;
    EXPECT_EQ(QUORIXARM_WriteMemEx(RAM, 4, &zero, 0), 4);
    EXPECT_EQ(QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_START, nullptr, nullptr), 0);
    QUORIXARM_GoEx(0xFFFFFFFF, 0);
    EXPECT_TRUE(QxWaitFor([&] { return QxReadU32(RAM) >= rounds; }));
    EXPECT_EQ(QUORIXARM_Halt(), 0);
    const int held = QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_STOP, nullptr, nullptr);
    EXPECT_GT(held, 10);
    std::vector<QUORIX_POWERTRACE_ITEM> items(static_cast<size_t>(std::max(held, 0)));
    EXPECT_EQ(QUORIX_POWERTRACE_Read(items.data(), static_cast<uint32_t>(items.size())), held);
    for (size_t i = 1; i < items.size(); ++i) EXPECT_EQ(items[i].Time_us - items[i - 1].Time_us, 100u);
    return items;
  };
  // At least 3000 cycles each: 1000 rounds of three busy cycles, three rounds of a 1000-cycle sleep.
  const double busy = average(record({0x3001, 0xC000, 0xE102}, 1000));
  const double asleep = average(record({0xBF30, 0x3001, 0xC000, 0xE103}, 3));
  EXPECT_GT(busy, 10000.0);
  EXPECT_LT(asleep, 2000.0);
}

TEST_F(QuorixFake, CallsFromManyThreadsWhileTheCoreRuns) {
  Connect();
  Load({0x3001, 0xC000, 0xE102});
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        uint32_t v = 0;
        if (QUORIXARM_IsHalted() != 0 || QUORIXARM_ReadMemEx(RAM, 4, &v, 4) != 4) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const uint32_t before = QxReadU32(RAM);
  EXPECT_TRUE(QxWaitFor([&] { return QxReadU32(RAM) > before; }));  // the core runs on between the calls
  EXPECT_EQ(QUORIXARM_Halt(), 0);
  const uint32_t stopped = QxReadU32(RAM);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(QxReadU32(RAM), stopped);
}

// A halt always halts: asked while the core is inside one long run of the emulator, with the trace on and
// a reader of the instruction statistics waiting for the board, it reaches the run, which ends; the reader
// then has its counts. The run used to hold the library's lock, and every call, the halt too, waited for
// it. A reader waits for the slice that runs, no more: released, the run ends and the reader is served
// while the core runs on.
TEST_F(QuorixFake, HaltReachesTheCoreInsideALongRunWhileAStatisticsReaderWaits) {
  Connect();
  Load({0x3001, 0xC000, 0xE102});
  ASSERT_EQ(QUORIX_STRACE_Start(), 0);
  auto readStats = [] {
    std::vector<QUORIX_STRACE_INST_STAT> stats(2 * (8 + 1));
    return QUORIX_STRACE_GetInstStats(stats.data(), CODE, static_cast<uint32_t>(stats.size()),
                                      sizeof(QUORIX_STRACE_INST_STAT),
                                      QUORIX_STRACE_STAT_FETCHED | QUORIX_STRACE_STAT_SKIPPED);
  };
  for (const bool halt : {false, true}) {
    SCOPED_TRACE(halt ? "halt" : "release");
    g_fake->heldRuns = 0;
    g_fake->HoldRuns(true);
    QUORIXARM_GoEx(0xFFFFFFFF, 0);
    ASSERT_TRUE(QxWaitFor([] { return g_fake->heldRuns.load() > 0; }));
    std::atomic<int> statsResult{-2}, halted{-1};
    std::thread reader([&] { statsResult = readStats(); });
    std::thread halter;
    if (halt) halter = std::thread([&] { halted = QUORIXARM_Halt(); });
    const bool answered =
        halt ? QxWaitFor([&] { return halted.load() != -1 && statsResult.load() != -2; }) : true;
    g_fake->HoldRuns(false);  // frees a run that the halt did not reach
    if (halter.joinable()) halter.join();
    reader.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(statsResult.load(), 18);
    if (halt) {
      EXPECT_EQ(halted.load(), 0);
      EXPECT_EQ(QUORIXARM_IsHalted(), 1);
      QUORIXARM_MOE_INFO moe{};
      ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
      EXPECT_EQ(moe.HaltReason, QUORIX_HALT_REASON_HALT_REQUEST);
    } else {
      EXPECT_EQ(QUORIXARM_IsHalted(), 0);
      ASSERT_EQ(QUORIXARM_Halt(), 0);
    }
  }
}

// A reader of the board waits for the block that runs, not for the whole slice: while the core is inside
// one long run of the emulator (a slice of a large program can take seconds), the statistics, the trace
// and memory are served, each asking the run to give way, and the core runs on afterwards; the halt then
// comes at once. Before, each reader waited for the run's end, and the halt behind them for all of theirs.
TEST_F(QuorixFake, ReadersWhileTheCoreIsInsideALongRunAreServedAndItRunsOn) {
  Connect();
  Load({0x3001, 0xC000, 0xE102});
  ASSERT_EQ(QUORIX_STRACE_Start(), 0);
  g_fake->heldRuns = 0;
  g_fake->HoldRuns(true);
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  ASSERT_TRUE(QxWaitFor([] { return g_fake->heldRuns.load() > 0; }));
  std::atomic<int> statsResult{-2}, traceResult{-2}, memResult{-2};
  std::thread reader([&] {
    std::vector<QUORIX_STRACE_INST_STAT> stats(2 * (8 + 1));
    statsResult = QUORIX_STRACE_GetInstStats(stats.data(), CODE, static_cast<uint32_t>(stats.size()),
                                             sizeof(QUORIX_STRACE_INST_STAT),
                                             QUORIX_STRACE_STAT_FETCHED | QUORIX_STRACE_STAT_SKIPPED);
    uint32_t items[16];
    traceResult = QUORIX_STRACE_Read(items, 16);
    uint32_t word = 0;
    memResult = QUORIXARM_ReadMemEx(CODE, 4, &word, 0);
  });
  const bool served = QxWaitFor([&] { return memResult.load() != -2; });
  bool runsOn = false, running = false;
  if (served) {  // else every call waits for the run, which only this thread can end
    // The run that gave way is followed by another.
    runsOn = QxWaitFor([&] { return g_fake->heldRuns.load() >= 2; });
    running = QUORIXARM_IsHalted() == 0;
  }
  g_fake->HoldRuns(false);
  reader.join();
  EXPECT_TRUE(served);
  EXPECT_TRUE(runsOn);
  EXPECT_TRUE(running);
  EXPECT_EQ(statsResult.load(), 18);
  EXPECT_GE(traceResult.load(), 0);
  EXPECT_EQ(memResult.load(), 4);
  ASSERT_EQ(QUORIXARM_Halt(), 0);
  QUORIXARM_MOE_INFO moe{};
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, QUORIX_HALT_REASON_HALT_REQUEST);
}

TEST_F(QuorixFake, LibraryFunctionsByNumber) {
  auto endian = reinterpret_cast<int (*)()>(QUORIX_GetpFunc(QUORIX_IFUNC_GET_ENDIAN_BITS));
  auto bma = reinterpret_cast<int (*)()>(QUORIX_GetpFunc(QUORIX_IFUNC_GET_BMA_CAP));
  auto web = reinterpret_cast<int (*)(QUORIX_WEBSERVER_INFO*)>(QUORIX_GetpFunc(QUORIX_IFUNC_GET_WEBSERVER));
  ASSERT_TRUE(endian && bma && web);
  EXPECT_EQ(endian(), 0);
  EXPECT_EQ(bma(), 1);
  QUORIX_WEBSERVER_INFO info{sizeof(QUORIX_WEBSERVER_INFO), 0, 0, 0};
  ASSERT_EQ(web(&info), 0);
  EXPECT_EQ(info.Port, 0);  // no panel while the probe is closed
  EXPECT_EQ(QUORIX_GetpFunc(11), nullptr);
  QUORIX_MEM_ZONE_INFO zones[4];
  ASSERT_EQ(QUORIX_GetMemZones(zones, 4), 2);
  EXPECT_STREQ(zones[0].sName, "Default");
}

TEST_F(QuorixFake, LogFileReceivesTheLines) {
  const std::string path = testing::TempDir() + "quorix_log.txt";
  std::remove(path.c_str());
  QUORIXARM_SetLogFile(path.c_str());
  Connect();
  QUORIXARM_SetLogFile(nullptr);
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Device \"CVSIM-M4F\" selected."), std::string::npos);
  EXPECT_NE(all.find("[i]"), std::string::npos);
  std::remove(path.c_str());
}

}  // namespace

namespace {

TEST_F(QuorixFake, WebControlPanelWhileOpen) {
  Connect();
  auto web = reinterpret_cast<int (*)(QUORIX_WEBSERVER_INFO*)>(QUORIX_GetpFunc(QUORIX_IFUNC_GET_WEBSERVER));
  QUORIX_WEBSERVER_INFO info{sizeof(QUORIX_WEBSERVER_INFO), 0, 0, 0};
  ASSERT_EQ(web(&info), 0);
  ASSERT_GE(info.Port, QUORIX_WEBSERVER_DEFAULT_PORT);
  ASSERT_LT(info.Port, QUORIX_WEBSERVER_DEFAULT_PORT + 10);
  const std::string port = std::to_string(info.Port);
  const std::string page =
      LoopbackRequest(info.Port, "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
  EXPECT_EQ(page.rfind("HTTP/1.0 200 OK", 0), 0u) << page;
  EXPECT_NE(page.find("CVSIM-M4F"), std::string::npos);
  EXPECT_NE(page.find("halted"), std::string::npos);
  // A page of another site that a rebound name points here names that site: it learns nothing.
  const struct {
    std::string head;
    bool answered;
  } requests[] = {
      {"GET / HTTP/1.1\r\nUser-Agent: x\r\nhost:  LOCALHOST:" + port + " \r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: attacker.example\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1" + port + "\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + ".attacker.example\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\nHost: attacker.example\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n", false},  // no end of the head
  };
  for (const auto& r : requests) {
    const std::string response = LoopbackRequest(info.Port, r.head);
    if (r.answered) {
      EXPECT_EQ(response.rfind("HTTP/1.0 200 OK", 0), 0u) << r.head;
    } else {
      EXPECT_EQ(response.rfind("HTTP/1.0 403 Forbidden", 0), 0u) << r.head << response;
      EXPECT_EQ(response.find("CVSIM-M4F"), std::string::npos) << r.head;
    }
  }
  QUORIXARM_Close();
  ASSERT_EQ(web(&info), 0);
  EXPECT_EQ(info.Port, 0);
}

// Clients that connect and send nothing hold no request up: with 70 of them waiting the page is served at
// once. The panel keeps 64 clients at a time, dropping the one that waited longest for a newcomer: the
// first seven are closed, the others still wait, unanswered.
TEST_F(QuorixFake, WebControlPanelServesBesideIdleClients) {
  Connect();
  auto web = reinterpret_cast<int (*)(QUORIX_WEBSERVER_INFO*)>(QUORIX_GetpFunc(QUORIX_IFUNC_GET_WEBSERVER));
  QUORIX_WEBSERVER_INFO info{sizeof(QUORIX_WEBSERVER_INFO), 0, 0, 0};
  ASSERT_EQ(web(&info), 0);
  std::vector<int> idle;
  for (int i = 0; i < 70; ++i) {
    idle.push_back(LoopbackConnect(info.Port));
    ASSERT_GE(idle.back(), 0) << i;
  }
  const std::string page = LoopbackRequest(
      info.Port, "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(info.Port) + "\r\n\r\n");
  EXPECT_EQ(page.rfind("HTTP/1.0 200 OK", 0), 0u) << page;
  for (size_t i = 0; i < idle.size(); ++i) {
    char byte = 0;
    const ssize_t n = recv(idle[i], &byte, 1, MSG_DONTWAIT);
    if (i < 7)
      EXPECT_EQ(n, 0) << "client " << i << " was not dropped for the newer ones";
    else
      EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "client " << i << " got " << n;
    close(idle[i]);
  }
  QUORIXARM_Close();
}

}  // namespace

namespace {

// The probe list as the host-interface dialog completes it: each USB probe opened, asked and closed.
TEST_F(QuorixFake, ProbeListCompletedProbeByProbe) {
  QUORIXARM_EMU_CONNECT_INFO list[100];
  const int n = QUORIXARM_EMU_GetList(QUORIX_HOSTIF_USB, list, 100);
  ASSERT_EQ(n, 2);
  ASSERT_EQ(QUORIXARM_IsOpen(), 0);
  for (const char* command :
       {"DisableAutoUpdateFW", "SuppressControlPanel", "SuppressBGThread", "SuppressEmuUSBDialog"}) {
    char answer[128];
    EXPECT_EQ(QUORIXARM_ExecCommand(command, answer, sizeof(answer)), 0);
  }
  for (int i = 0; i < n; ++i) {
    QUORIXARM_EMU_CONNECT_INFO& r = list[i];
    const int selected = (r.USBAddr != 0 || r.SerialNumber == 123456)
                             ? QUORIXARM_SelectUSB(static_cast<int>(r.USBAddr))
                             : QUORIXARM_EMU_SelectByUSBSN(r.SerialNumber);
    ASSERT_EQ(selected & 0x80, 0);
    ASSERT_EQ(QUORIXARM_Open(), nullptr);
    memset(r.acFWString, 0, sizeof(r.acFWString));
    memset(r.acProduct, 0, sizeof(r.acProduct));
    ASSERT_EQ(QUORIXARM_GetFirmwareString(r.acFWString, sizeof(r.acFWString)), 0);
    ASSERT_EQ(QUORIXARM_EMU_GetProductName(r.acProduct, sizeof(r.acProduct)), 0);
    uint8_t config[256];
    memset(config, 0xFF, sizeof(config));
    ASSERT_EQ(QUORIXARM_ReadEmuConfigMem(config, 0, 256), 0);
    memset(r.acNickName, 0, sizeof(r.acNickName));
    if (config[80] != 0xFF) memcpy(r.acNickName, config + 80, 31);
    r.HWVersion = QUORIXARM_GetHardwareVersion();
    QUORIXARM_Close();
    EXPECT_EQ(QUORIXARM_GetSN(), static_cast<int>(r.SerialNumber));
  }
  EXPECT_STREQ(list[0].acProduct, "Quorix PRO V5");
  EXPECT_STREQ(list[0].acNickName, "Bench");
  EXPECT_STREQ(list[1].acProduct, "Quorix BASE V11");
  EXPECT_STREQ(list[1].acNickName, "");
  EXPECT_EQ(list[1].HWVersion, 11000u);
}

}  // namespace

namespace {

// Counts the library's calls of the stop notification.
struct StopCounter {
  static inline std::atomic<int> calls{0};
  static inline std::atomic<void*> context{nullptr};
  static void Notify(void* c) {
    context.store(c);
    calls.fetch_add(1);
  }
};

using SET_STOP_NOTIFY = void (*)(QUORIX_STOP_NOTIFY*, void*);

}  // namespace

// The notification of a run's end comes for each way a run ends by itself or by request (a breakpoint, the
// instruction limit, a halt request, a lost connection), not while the core runs on, and no more once
// removed or once the probe claims it has none.
TEST_F(QuorixFake, StopNotificationComesAtEachEndOfARun) {
  Connect();
  Load({0x3001, 0x3001, 0x3001, 0xC000, 0xE104});
  auto set = reinterpret_cast<SET_STOP_NOTIFY>(QUORIX_GetpFunc(QUORIX_IFUNC_SET_STOP_NOTIFY));
  ASSERT_NE(set, nullptr);
  int marker = 0;
  StopCounter::calls = 0;
  set(&StopCounter::Notify, &marker);

  const int bp = QUORIX_SetBPEx_64(CODE + 4, QUORIXARM_BP_TYPE_HARD);
  ASSERT_GT(bp, 0);
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  ASSERT_TRUE(QxWaitFor([] { return StopCounter::calls.load() == 1; }));
  EXPECT_EQ(QUORIXARM_IsHalted(), 1) << "told once halted";
  EXPECT_EQ(StopCounter::context.load(), &marker);
  ASSERT_EQ(QUORIXARM_ClrBPEx(bp), 0);

  QUORIXARM_GoEx(7, QUORIXARM_GO_FLAG_OVERSTEP_BP);
  ASSERT_TRUE(QxWaitFor([] { return StopCounter::calls.load() == 2; }));
  EXPECT_EQ(QUORIXARM_IsHalted(), 1);

  // Running on: nothing is told until the halt.
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(QUORIXARM_IsHalted(), 0);
    EXPECT_EQ(StopCounter::calls.load(), 2);
  }
  EXPECT_EQ(QUORIXARM_Halt(), 0);
  EXPECT_EQ(StopCounter::calls.load(), 3);
  EXPECT_EQ(QUORIXARM_Halt(), 0) << "halted already: no run ended";
  EXPECT_EQ(StopCounter::calls.load(), 3);

  // Removed: a run's end is no more told.
  set(nullptr, nullptr);
  QUORIXARM_GoEx(5, 0);
  ASSERT_TRUE(QxWaitHalted());
  EXPECT_EQ(StopCounter::calls.load(), 3);

  set(&StopCounter::Notify, &marker);
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  ASSERT_EQ(QxExec("SimLoseConnection"), "");
  EXPECT_EQ(StopCounter::calls.load(), 4) << "a lost connection ends the run";
  EXPECT_LT(QUORIXARM_IsHalted(), 0);

  // A probe that can only be polled offers no notification and drops the one installed.
  ASSERT_EQ(QxExec("SimStopNotify=0"), "");
  EXPECT_EQ(QUORIX_GetpFunc(QUORIX_IFUNC_SET_STOP_NOTIFY), nullptr);
  QUORIXARM_Close();
  Connect();
  Load({0x3001, 0xE7FE});
  QUORIXARM_GoEx(3, 0);
  ASSERT_TRUE(QxWaitHalted());
  EXPECT_EQ(StopCounter::calls.load(), 4);
  EXPECT_NE(QxExec("SimStopNotify=2"), "");
  ASSERT_EQ(QxExec("SimStopNotify=1"), "");
  EXPECT_NE(QUORIX_GetpFunc(QUORIX_IFUNC_SET_STOP_NOTIFY), nullptr);
  set(nullptr, nullptr);
}
