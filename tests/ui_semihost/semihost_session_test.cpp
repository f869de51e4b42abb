// Semihosting on the simulated boards, end to end: a trap instruction in target RAM with the operation and
// the argument block in the registers, the probe thread's request, the service's work on host files in a
// temporary folder, and the answer in r0 (a0 on RISC-V) when the target runs on past the trap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "../target/sim_session.h"
#include "semihost_harness.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/semihost_settings.h"

namespace {

struct BOARD {
  const char* Fixture;
  const char* Device;
  U32 CoreId;
  U64 Ram;
};

class SemihostSession : public SimSession, public ::testing::WithParamInterface<BOARD> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    Open(GetParam().Fixture, GetParam().Device, GetParam().CoreId);
    // The service answers, not the recording listener.
    listener.serveSemihosting = false;
    CSemiHost::GetInstance()->OnDeviceConnectDone(CM_DOWNLOAD_RESET);
    m_stub = GetParam().Ram + 0x4000;
    m_block = GetParam().Ram + 0x5000;
    m_data = GetParam().Ram + 0x6000;
    // The trap and a loop behind it: Arm BKPT 0xAB; RISC-V's slli/ebreak/srai sequence.
    const std::vector<U32> code = riscv ? std::vector<U32>{0x01f01013, 0x00100073, 0x40705013, 0x0000006f}
                                        : std::vector<U32>{0xE7FEBEAB};
    for (size_t i = 0; i < code.size(); ++i) Write(m_stub + 4 * i, &code[i], 4);
  }
  void TearDown() override {
    SemihostSettings_FromText(QString());
    SimSession::TearDown();
    QDir::setCurrent(m_oldDir);
  }

  void Write(U64 address, const void* bytes, U32 size) {
    ProbePause pause;
    ASSERT_EQ(QUORIXARM_WriteMemEx(static_cast<U32>(address), size, bytes, 0), static_cast<int>(size));
  }
  void WriteWords(const std::vector<U32>& words) {
    for (size_t i = 0; i < words.size(); ++i) Write(m_block + 4 * i, &words[i], 4);
  }
  U32 ReadWord(U64 address) {
    ProbePause pause;
    U32 v = 0;
    EXPECT_EQ(QUORIXARM_ReadMemEx(static_cast<U32>(address), 4, &v, 0), 4);
    return v;
  }

  // One semihosting call: operation and parameter in the registers, the PC on the trap; runs until the
  // service answered and the target went on into the loop behind the trap, halts and reads the result.
  U64 Trap(U32 op, U64 parameter) {
    const U32 regs[3] = {riscv ? QUORIX_RV_REG_X0 + 10 : QUORIX_ARM_REG_R0,
                         riscv ? QUORIX_RV_REG_X0 + 11 : QUORIX_ARM_REG_R0 + 1,
                         riscv ? QUORIX_RV_REG_PC : QUORIX_ARM_REG_PC};
    {
      ProbePause pause;
      const U64 values[3] = {op, parameter, m_stub};
      EXPECT_EQ(dev->WriteRegs(3, regs, values), 0);
    }
    const U64 answers = CSemiHost::GetInstance()->GetAnswerCount();
    listener.Clear();
    DEVICE_JOB go = MakeJob(JT_CONTINUE);
    EXPECT_EQ(dev->ScheduleJob(&go, 3), 0);
    const bool answered =
        DrainUntil([&] { return CSemiHost::GetInstance()->GetAnswerCount() > answers; }, 30000);
    EXPECT_TRUE(answered);
    if (!answered)
      for (const auto& c : listener.calls) ADD_FAILURE() << c;
    // The answer goes back on the probe thread's next pass, which resumes the target into the loop: the
    // second resume since the continue.
    EXPECT_TRUE(DrainUntil(
        [&] { return std::count(listener.calls.begin(), listener.calls.end(), "ResumeDone") >= 2; }, 30000));
    dev->SetUserHaltRequested();
    DEVICE_JOB halt = MakeJob(JT_HALT);
    Run(halt);
    EXPECT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); }, 30000));
    U64 result = 0, pc = 0;
    ProbePause pause;
    EXPECT_EQ(dev->ReadReg(regs[0], &result), 0);
    EXPECT_EQ(dev->ReadReg(regs[2], &pc), 0);
    // Past the trap, on its way to (or in) the loop behind it.
    EXPECT_GT(pc, riscv ? m_stub + 4 : m_stub);
    EXPECT_LE(pc, riscv ? m_stub + 12 : m_stub + 2);
    return result & 0xFFFFFFFFull;
  }

  QTemporaryDir m_dir;
  QString m_oldDir;
  U64 m_stub = 0, m_block = 0, m_data = 0;
};

TEST_P(SemihostSession, FileCallsReachTheHostAndAnswerInTheResultRegister) {
  SemihostSettings_FromText(QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1"));
  EXPECT_EQ(Trap(SYS_IS_CONNECTED, 0), 1u);
  Write(m_data, "out.txt\0", 8);
  WriteWords({static_cast<U32>(m_data), 4, 7});
  const U64 handle = Trap(SYS_OPEN, m_block);
  ASSERT_GE(handle, 3u);
  ASSERT_LT(handle, 0x10000u);
  Write(m_data + 0x100, "semihosted\n", 11);
  WriteWords({static_cast<U32>(handle), static_cast<U32>(m_data + 0x100), 11});
  EXPECT_EQ(Trap(SYS_WRITE, m_block), 0u);
  WriteWords({static_cast<U32>(handle)});
  EXPECT_EQ(Trap(SYS_FLEN, m_block), 11u);
  EXPECT_EQ(Trap(SYS_ISTTY, m_block), 0u);
  EXPECT_EQ(Trap(SYS_CLOSE, m_block), 0u);
  // Failures answer all ones in the register; the errno call reports the bad handle.
  EXPECT_EQ(Trap(SYS_CLOSE, m_block), 0xFFFFFFFFu);
  EXPECT_EQ(Trap(SYS_ERRNO, 0), 9u);
  QFile file(QDir(m_dir.path()).absoluteFilePath(QStringLiteral("out.txt")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("semihosted\n"));
  // Reading it back into target memory.
  WriteWords({static_cast<U32>(m_data), 0, 7});
  const U64 reader = Trap(SYS_OPEN, m_block);
  WriteWords({static_cast<U32>(reader), static_cast<U32>(m_data + 0x200), 32});
  EXPECT_EQ(Trap(SYS_READ, m_block), 21u);
  U32 first = ReadWord(m_data + 0x200);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&first), 4), QByteArray("semi"));
  WriteWords({static_cast<U32>(reader)});
  EXPECT_EQ(Trap(SYS_CLOSE, m_block), 0u);
  // The command line and its size word.
  SemihostSettings_FromText(QStringLiteral("TargetCmdLine=run --fast"));
  WriteWords({static_cast<U32>(m_data + 0x300), 64});
  EXPECT_EQ(Trap(SYS_GET_CMDLINE, m_block), 0u);
  EXPECT_EQ(ReadWord(m_block + 4), 10u);
  U32 words[3] = {ReadWord(m_data + 0x300), ReadWord(m_data + 0x304), ReadWord(m_data + 0x308)};
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(words), 11), QByteArray("run --fast\0", 11));
}

QStringList g_asked;
int RefuseAndRecord(const QString& name, const QString&, const QString&, bool* remember) {
  g_asked << name;
  *remember = false;
  return 0;
}

// What a hostile target program learns and does through the calls: a refused open of a missing file
// answers as one of an existing file, a write or read longer than 31 bits answers what it did not do, and
// a length the 32-bit word cannot hold is refused instead of cut.
TEST_P(SemihostSession, HostileCallsGetTruthfulAnswers) {
  const QDir dir(m_dir.path());
  {
    QFile present(dir.absoluteFilePath(QStringLiteral("present.txt")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.write("abcdef");
    QFile big(dir.absoluteFilePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(5ll << 30));  // sparse
  }
  g_asked.clear();
  SemihostSettings_SetAskUnsafeOp(&RefuseAndRecord);
  U64 answers[2][2];
  int i = 0;
  for (const char* name : {"missing.txt", "present.txt"}) {
    Write(m_data, name, 12);
    WriteWords({static_cast<U32>(m_data), 0, 11});
    answers[i][0] = Trap(SYS_OPEN, m_block);
    answers[i++][1] = Trap(SYS_ERRNO, 0);
  }
  SemihostSettings_SetAskUnsafeOp(nullptr);
  EXPECT_EQ(g_asked.size(), 2);
  EXPECT_EQ(answers[0][0], 0xFFFFFFFFu);
  EXPECT_EQ(answers[0][0], answers[1][0]);
  EXPECT_EQ(answers[0][1], answers[1][1]);

  SemihostSettings_FromText(QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1"));
  auto open = [&](const char* name, U32 mode) {
    Write(m_data, name, static_cast<U32>(strlen(name) + 1));
    WriteWords({static_cast<U32>(m_data), mode, static_cast<U32>(strlen(name))});
    return Trap(SYS_OPEN, m_block);
  };
  const U64 out = open("out.bin", 4);
  ASSERT_LT(out, 0x10000u);
  WriteWords({static_cast<U32>(out), static_cast<U32>(m_data + 0x100), 0x80000000u});
  const U64 left = Trap(SYS_WRITE, m_block);
  const qint64 written = QFileInfo(dir.absoluteFilePath(QStringLiteral("out.bin"))).size();
  EXPECT_GT(written, 0);
  EXPECT_EQ(left, 0x80000000u - static_cast<U64>(written));

  // A read longer than 31 bits reads the file and answers the rest as not read.
  const U64 in = open("present.txt", 0);
  ASSERT_LT(in, 0x10000u);
  WriteWords({static_cast<U32>(in), static_cast<U32>(m_data + 0x200), 0x80000000u});
  EXPECT_EQ(Trap(SYS_READ, m_block), 0x80000000u - 6u);
  const U32 first = ReadWord(m_data + 0x200);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&first), 4), QByteArray("abcd"));

  const U64 big = open("big.bin", 0);
  ASSERT_LT(big, 0x10000u);
  WriteWords({static_cast<U32>(big)});
  EXPECT_EQ(Trap(SYS_FLEN, m_block), 0xFFFFFFFFu);
  EXPECT_EQ(Trap(SYS_ERRNO, 0), static_cast<U64>(EOVERFLOW));
  for (U64 handle : {out, in, big}) {
    WriteWords({static_cast<U32>(handle)});
    EXPECT_EQ(Trap(SYS_CLOSE, m_block), 0u);
  }
}

int g_trapAnswer = 0;
QString g_trapText;
int AnswerTrap(const QString& text) {
  g_trapText = text;
  return g_trapAnswer;
}

// A trap whose operation number is no semihosting call: the plug-in describes it and the user decides.
// "Disable Semihosting" leaves the target halted there and turns every kind of trap off.
TEST_P(SemihostSession, ATrapThatIsNoSemihostingCallIsAskedAbout) {
  SEMIHOST_PROMPTS prompts = {nullptr, nullptr, nullptr, &AnswerTrap};
  CSemiHost::SetPrompts(&prompts);
  // Without a project the settings cannot be saved into one: the project's warning is closed here.
  QStringList boxes;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QDialog*>(w);
      if (!box || !box->isVisible()) continue;
      boxes << box->windowTitle().trimmed();
      box->reject();
    }
  });
  watch.start(20);
  const U32 regs[3] = {riscv ? QUORIX_RV_REG_X0 + 10 : QUORIX_ARM_REG_R0,
                       riscv ? QUORIX_RV_REG_X0 + 11 : QUORIX_ARM_REG_R0 + 1,
                       riscv ? QUORIX_RV_REG_PC : QUORIX_ARM_REG_PC};
  const U64 trap = riscv ? m_stub + 4 : m_stub;
  g_trapAnswer = 1;
  g_trapText.clear();
  {
    ProbePause pause;
    const U64 values[3] = {0x12345, 0, m_stub};
    ASSERT_EQ(dev->WriteRegs(3, regs, values), 0);
  }
  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return !g_trapText.isEmpty(); }, 30000));
  EXPECT_TRUE(g_trapText.contains(QStringLiteral("0x12345"))) << g_trapText.toStdString();
  EXPECT_EQ(SemihostSettings_ToText(), QStringLiteral("ModeSVC=2,ModeBKPT=2,ModeBP=1"));
  EXPECT_EQ(boxes, QStringList{QStringLiteral("Project Warning")});
  EXPECT_TRUE(DrainUntil([&] { return dev->IsHaltedFlag(); }, 30000));
  {
    U64 pc = 0;
    ProbePause pause;
    EXPECT_EQ(dev->ReadReg(regs[2], &pc), 0);
    EXPECT_EQ(pc, trap);
  }
  CSemiHost::SetPrompts(nullptr);
}

// "Continue" on a trap that is no semihosting call: the target goes on past the trap (into the loop behind
// it) instead of running into the same trap again, and nothing is disabled.
TEST_P(SemihostSession, ContinueOnATrapThatIsNoSemihostingCallRunsOnPastIt) {
  static int asked = 0;
  asked = 0;
  SEMIHOST_PROMPTS prompts = {nullptr, nullptr, nullptr, [](const QString&) {
                                ++asked;
                                return 0;
                              }};
  CSemiHost::SetPrompts(&prompts);
  const U32 regs[3] = {riscv ? QUORIX_RV_REG_X0 + 10 : QUORIX_ARM_REG_R0,
                       riscv ? QUORIX_RV_REG_X0 + 11 : QUORIX_ARM_REG_R0 + 1,
                       riscv ? QUORIX_RV_REG_PC : QUORIX_ARM_REG_PC};
  {
    ProbePause pause;
    const U64 values[3] = {0x12345, 0, m_stub};
    ASSERT_EQ(dev->WriteRegs(3, regs, values), 0);
  }
  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return asked == 1; }, 30000));
  // The service's own resume after the answer.
  EXPECT_TRUE(DrainUntil(
      [&] { return std::count(listener.calls.begin(), listener.calls.end(), "ResumeDone") >= 2; }, 30000));
  EXPECT_TRUE(listener.Has("AboutToResume 0"));
  dev->SetUserHaltRequested();
  DEVICE_JOB halt = MakeJob(JT_HALT);
  Run(halt);
  ASSERT_TRUE(DrainUntil([&] { return dev->IsHaltedFlag(); }, 30000));
  U64 pc = 0;
  {
    ProbePause pause;
    EXPECT_EQ(dev->ReadReg(regs[2], &pc), 0);
  }
  EXPECT_GT(pc, riscv ? m_stub + 4 : m_stub);
  EXPECT_LE(pc, riscv ? m_stub + 12 : m_stub + 2);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(SemihostSettings_ToText(), QString());
  CSemiHost::SetPrompts(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Boards, SemihostSession,
                         ::testing::Values(BOARD{"demo_cm4", "CVSIM-M4F", 0x0E000001, 0x20000000},
                                           BOARD{"demo_rv32", "CVSIM-RV32", 0x13000001, 0x80000000}),
                         [](const ::testing::TestParamInfo<BOARD>& info) {
                           return std::string(info.param.Fixture);
                         });

}  // namespace
