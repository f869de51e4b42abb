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
  QTemporaryDir m_dir;
  QString m_oldDir;
};

TEST_P(SemihostFirmware, PrintsAndLeavesWhatQemuPrintedAndLeft) {
  const QString expected = QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + GetParam().Fixture;
  SemihostSettings_FromText(
      QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1,ExitMode=1,TargetCmdLine="
                     "semi_files alpha sim"));
  CSemiHost* service = CSemiHost::GetInstance();
  service->OnDeviceConnectDone(CM_DOWNLOAD_RESET);
  service->Enable();
  const U64 answered = service->GetAnswerCount();
  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
  // Every request is answered once; the exit request answered ends the run.
  const auto count = [&](const char* prefix) {
    return static_cast<U64>(std::count_if(listener.calls.begin(), listener.calls.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  };
  const auto requests = [&] { return count("Semihosting "); };
  const bool exited = DrainUntil(
      [&] { return count("Semihosting 24,") > 0 && service->GetAnswerCount() - answered == requests(); },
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

INSTANTIATE_TEST_SUITE_P(Boards, SemihostFirmware,
                         ::testing::Values(FIRMWARE{"semi_cm4", "CVSIM-M4F", 0x0E000001},
                                           FIRMWARE{"semi_rv32", "CVSIM-RV32", 0x13000001}),
                         [](const ::testing::TestParamInfo<FIRMWARE>& info) {
                           return std::string(info.param.Fixture);
                         });

}  // namespace
