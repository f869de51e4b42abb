// A program on the C library's own semihosting layer runs on the simulated board with the service
// answering every call; what it prints and the files it leaves equal what the same program printed and
// left under QEMU (tests/firmware/qemu_semihost.py). Its SYS_WRITEF lines were formatted on QEMU by the C
// library's vsnprintf, so they also check the host formatter against a second implementation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "../target/sim_session.h"
#include "core/semihost_host.h"
#include "debuginfo/symbol_lookup.h"
#include "target/device_data_manager.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/semihost_settings.h"

namespace {

struct FIRMWARE {
  const char* Fixture;
  const char* Device;
  U32 CoreId;
};

void PrintTo(const FIRMWARE& firmware, std::ostream* os) { *os << firmware.Fixture; }

QByteArray g_printed;

I32 ReadWord(U64 address, U32 size, U64* value) {
  U64 v = 0;
  const U32 flags = CDevice::GetInstance()->GetCodeMemAccessFlags();
  if (CDeviceDataManager::GetInstance()->ReadMemValue(address, size, flags, &v) != static_cast<int>(size))
    return -1;
  *value = v;
  return 0;
}
I32 WriteMem(U64 address, const U8* bytes, U32 size) {
  if (size == 0) return 0;
  const U32 flags = CDevice::GetInstance()->GetMemAccessFlags(address);
  return CDeviceDataManager::GetInstance()->WriteMemData(address, size, bytes, -1, flags, nullptr) < 0 ? -1
                                                                                                       : 0;
}
void Print(const QString& text, bool) { g_printed += text.toUtf8(); }
U32 WordSize() { return 4; }
// The device's own memory access; only the terminal is replaced, by the capture.
const SEMIHOST_TARGET_IO kCaptureIO = {&SemihostHost_ReadMem, &ReadWord, &WriteMem, &Print, &WordSize};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class SemihostFirmware : public SimSession, public ::testing::WithParamInterface<FIRMWARE> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    Open(GetParam().Fixture, GetParam().Device, GetParam().CoreId);
    listener.serveSemihosting = false;
    g_printed.clear();
    CSemiHost::SetTargetIO(&kCaptureIO);
    SemihostHost_SetTextSink([](const char* text) { g_printed += text; });
  }
  void TearDown() override {
    CSemiHost::SetTargetIO(nullptr);
    SemihostHost_SetTextSink(nullptr);
    SemihostSettings_FromText(QString());
    SimSession::TearDown();
    QDir::setCurrent(m_oldDir);
  }
  // The service answering, with the files and command line of the QEMU run.
  CSemiHost* StartService() {
    SemihostSettings_FromText(QStringLiteral(
        "AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1,ExitMode=1,TargetCmdLine="
        "semi_files alpha sim"));
    CSemiHost* service = CSemiHost::GetInstance();
    service->OnDeviceConnectDone(CM_DOWNLOAD_RESET);
    service->Enable();
    return service;
  }
  U64 SemiCallEntry() {
    const QList<ELF_SYM_HANDLE> found =
        ELFW_FindSymbolsByName(QStringLiteral("semi_call"), true, false, false, true, true);
    EXPECT_FALSE(found.isEmpty());
    return found.isEmpty() ? ~0ull : ELFW_GetSymbolAddr(found.first()) & ~1ull;
  }
  // The listener's calls since its last Clear that start with prefix.
  U64 Count(const char* prefix) {
    return static_cast<U64>(std::count_if(listener.calls.begin(), listener.calls.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  // Instruction steps until one stops on the trap and the service has answered it: the trap's address, or
  // all ones when none did.
  U64 StepOntoTrap(CSemiHost* service) {
    const U64 answered = service->GetAnswerCount();
    for (int i = 0; i < 4; ++i) {
      const U64 pc = Step(JT_STEP_INST);
      if (pc == ~0ull) return ~0ull;
      if (Count("Semihosting ") > 0)
        return DrainUntil([&] { return service->GetAnswerCount() == answered + 1; }) ? pc : ~0ull;
    }
    return ~0ull;
  }
  // A continue until a breakpoint halts the target.
  bool ContinueToBreakpoint() {
    listener.Clear();
    DEVICE_JOB go = MakeJob(JT_CONTINUE);
    return dev->ScheduleJob(&go, 3) == 0 && DrainUntil([&] { return listener.Has("HaltDone 2"); }, 120000);
  }
  // Runs the program to its exit request with every request answered; what it printed equals QEMU's.
  void RunToExitAndCompare(CSemiHost* service) {
    listener.Clear();
    const U64 before = service->GetAnswerCount();
    DEVICE_JOB on = MakeJob(JT_CONTINUE);
    ASSERT_EQ(dev->ScheduleJob(&on, 3), 0);
    ASSERT_TRUE(DrainUntil(
        [&] {
          return Count("Semihosting 24,") > 0 && service->GetAnswerCount() - before == Count("Semihosting ");
        },
        120000));
    dev->SetUserHaltRequested();
    DEVICE_JOB halt = MakeJob(JT_HALT);
    Run(halt);
    EXPECT_EQ(g_printed, ReadAll(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + GetParam().Fixture +
                                 QStringLiteral(".semihost.txt")));
  }

  QTemporaryDir m_dir;
  QString m_oldDir;
};

TEST_P(SemihostFirmware, PrintsAndLeavesWhatQemuPrintedAndLeft) {
  const QString expected = QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + GetParam().Fixture;
  CSemiHost* service = StartService();
  const U64 answered = service->GetAnswerCount();
  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
  // Every request is answered once; the exit request answered ends the run.
  const auto requests = [&] { return Count("Semihosting "); };
  const bool exited = DrainUntil(
      [&] { return Count("Semihosting 24,") > 0 && service->GetAnswerCount() - answered == requests(); },
      120000);
  ASSERT_TRUE(exited) << requests() << " requests, " << service->GetAnswerCount() - answered
                      << " answers; printed:\n"
                      << g_printed.right(2000).toStdString();
  dev->SetUserHaltRequested();
  DEVICE_JOB halt = MakeJob(JT_HALT);
  Run(halt);

  // Line by line first, so that a difference names its line.
  const QList<QByteArray> want = ReadAll(expected + QStringLiteral(".semihost.txt")).split('\n');
  const QList<QByteArray> got = g_printed.split('\n');
  for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i)
    EXPECT_EQ(got[i].toStdString(), want[i].toStdString()) << "line " << i + 1;
  EXPECT_EQ(got.size(), want.size());

  const QStringList names = QDir(expected + QStringLiteral(".files")).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files, QDir::Name), names);
  for (const QString& name : names)
    EXPECT_EQ(ReadAll(m_dir.filePath(name)), ReadAll(expected + QStringLiteral(".files/") + name))
        << name.toStdString();
}

// A breakpoint at the program's semihosting call stops there. Instruction steps then
// ask it once, when a step stops on the trap, and the next step leaves the trap as gdb's stepi does on QEMU;
// the program goes on to print and leave exactly what it did under QEMU, so no call was lost or made twice.
TEST_P(SemihostFirmware, InstructionStepsAskOnceAtATrapAndLeaveIt) {
  CSemiHost* service = StartService();
  const U64 entry = SemiCallEntry();
  ASSERT_EQ(dev->SetBreakpoint(entry, BP_STATE_ON, BP_TYPE_ANY), 0);
  ASSERT_TRUE(ContinueToBreakpoint());
  ASSERT_EQ(dev->GetCachedPC(), entry);
  // The C library's own calls on the way were answered, and the target ran on after each.
  const U64 start = service->GetAnswerCount() - Count("Semihosting ");
  ASSERT_TRUE(DrainUntil([&] { return service->GetAnswerCount() - start == Count("Semihosting "); }));
  const U64 answered = service->GetAnswerCount();

  // Steps until one stops on the trap and the service has answered it.
  const U64 trap = StepOntoTrap(service);
  ASSERT_NE(trap, ~0ull) << "no step stopped on the trap";
  const U64 next = Step(JT_STEP_INST);
  EXPECT_GT(next, trap);
  EXPECT_LE(next, trap + 4);
  EXPECT_EQ(Count("Semihosting "), 0u) << "leaving the trap asks nothing again";
  EXPECT_EQ(service->GetAnswerCount(), answered + 1);

  ASSERT_EQ(dev->SetBreakpoint(entry, BP_STATE_OFF, BP_TYPE_ANY), 0);
  RunToExitAndCompare(service);
}

// A breakpoint on the trap instruction itself stops before the trap runs; a continue from it makes the call
// once, so the program prints and leaves exactly what it did under QEMU.
TEST_P(SemihostFirmware, AContinueFromABreakpointOnTheTrapMakesTheCall) {
  CSemiHost* service = StartService();
  const U64 entry = SemiCallEntry();
  // The trap's address: the first call's, found by stepping; the next step leaves it.
  ASSERT_EQ(dev->SetBreakpoint(entry, BP_STATE_ON, BP_TYPE_ANY), 0);
  ASSERT_TRUE(ContinueToBreakpoint());
  const U64 trap = StepOntoTrap(service);
  ASSERT_NE(trap, ~0ull) << "no step stopped on the trap";
  ASSERT_NE(Step(JT_STEP_INST), trap);
  ASSERT_EQ(dev->SetBreakpoint(entry, BP_STATE_OFF, BP_TYPE_ANY), 0);
  ASSERT_EQ(dev->SetBreakpoint(trap, BP_STATE_ON, BP_TYPE_ANY), 0);

  // Three calls stop at the breakpoint on the trap and are continued from there.
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(ContinueToBreakpoint());
    ASSERT_EQ(dev->GetCachedPC(), trap);
  }
  ASSERT_EQ(dev->SetBreakpoint(trap, BP_STATE_OFF, BP_TYPE_ANY), 0);
  RunToExitAndCompare(service);
}

INSTANTIATE_TEST_SUITE_P(Boards, SemihostFirmware,
                         ::testing::Values(FIRMWARE{"semi_cm4", "CVSIM-M4F", 0x0E000001},
                                           FIRMWARE{"semi_rv32", "CVSIM-RV32", 0x13000001}),
                         [](const ::testing::TestParamInfo<FIRMWARE>& info) {
                           return std::string(info.param.Fixture);
                         });

}  // namespace
