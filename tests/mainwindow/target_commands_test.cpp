// The target commands of the wired program as the console and project scripts run them on the simulated
// boards: register and memory reads and writes, fills, saving and loading blocks, the configuration
// commands and the plain Exec commands; and the Util and Script commands around them. Expected bytes,
// addresses and regions come from the cross binutils and Python (target_expected.py).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "core/memory_map.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/project.h"
#include "script/script_const.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

const QString kExpected = QStringLiteral(CORVANE_MAINWINDOW_EXPECTED);
const QString kFixtures = QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/../target");

struct BOARD {
  const char* Device;
  const char* Program;
  U64 Ram;     // a free stretch of RAM above the program's data
  U64 RamEnd;  // the end of the device's RAM
};
const BOARD kCm4 = {"CVSIM-M4F", "demo_cm4", 0x20001000, 0x20040000};
const BOARD kRv32 = {"CVSIM-RV32", "demo_rv32", 0x80001000, 0x80020000};

// The lines of target_commands.txt whose first word is the key, split into words.
QList<QStringList> Expected(const QString& key) {
  QList<QStringList> rows;
  QFile f(kExpected + QStringLiteral("/target_commands.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  while (!f.atEnd()) {
    const QStringList words = QString::fromLatin1(f.readLine()).simplified().split(QLatin1Char(' '));
    if (words.value(0) == key) rows.append(words.mid(1));
  }
  return rows;
}

// The expected row of a board whose second word is the item.
QStringList ExpectedOf(const BOARD& board, const char* item) {
  for (const QStringList& row : Expected(QLatin1String(board.Program)))
    if (row.value(0) == QLatin1String(item)) return row.mid(1);
  ADD_FAILURE() << "no expected " << item;
  return {};
}

U64 Hex(const QString& text) { return text.toULongLong(nullptr, 16); }

QString Joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

int Id(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// A command triggered with its arguments: the result; the data bytes into *data when given.
I64 RunCommand(const char* name, const QStringList& args, QByteArray* data = nullptr) {
  const int id = Id(name);
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  if (data) *data = CmdTable_GetCommandData(id);
  return CmdTable_GetCommandResult(id);
}

// The error a command leaves, run without the console's after-step that would clear it.
QString ErrorOf(const char* name, const QStringList& args) {
  return CommandErrorOf(QLatin1String(name), args);
}

// Nothing queued or running on the probe thread and nothing undelivered: the writes a command queued have
// landed.
bool Idle() {
  return WaitFor([] {
    CDevice* device = CDevice::GetInstance();
    return device->FindQueuedJob(JT_ANY, 4, 0) < 0 && !device->GetCurrentJob(nullptr, nullptr) &&
           TargetToGUI_PendingCount() == 0;
  });
}

// Target bytes as the probe library reads them, beside the program's own path.
QByteArray ProbeRead(U64 address, U32 size) {
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
  EXPECT_GE(QUORIX_ReadMemEx_64(address, size, bytes.data(), 0), 0);
  return bytes;
}

class TargetCommands : public ::testing::Test {
 protected:
  void Open(const BOARD& board) {
    main = MainWindow();
    const QString elf =
        QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(board.Program) + QStringLiteral(".elf");
    const QString path = dir.filePath(QStringLiteral("target.cvproj"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream(&f) << "void OnProjectLoad (void) {\n"
                    << "  Project.SetDevice (\"" << board.Device << "\");\n"
                    << "  File.Open (\"" << elf << "\");\n}\n"
                    << "int Five (void) {\n  return 5;\n}\n"
                    << "int Sleep (int ms) {\n  Util.Sleep (ms);\n  return 1;\n}\n"
                    << "int Size (void) {\n  return MY_SIZE;\n}\n";
    f.close();
    if (CDevice::GetInstance()->IsConnected()) Stop();
    bool opened = false;
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                              [&](const QString& p) { opened = opened || !p.isEmpty(); });
    ASSERT_EQ(CmdTable_ExecuteCommand(Id("File.Open"), path), 0);
    ASSERT_TRUE(WaitFor([&] { return opened; }, 120000));
    QObject::disconnect(c);
    ASSERT_TRUE(CorePlugin_IsInitialized());
    // The register model answers for the core just configured.
    CRegistersDataModel::GetInstance()->BuildCoreRegisterGroup();
  }

  // A session halted at the reset vector.
  void StartHalted() {
    ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_RESET_HALT)"));
    const QStringList lines = ConsoleLines(QStringLiteral("Debug.Start()"));
    ASSERT_FALSE(Joined(lines).contains(QStringLiteral("rror"))) << Joined(lines).toStdString();
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && device->IsHaltedFlag() &&
                 App_GetSysVarValue(VAR_INITIAL_PROGRAM_OP_COMPLETE, -1) == 1 &&
                 device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
        },
        120000));
  }

  void Stop() {
    ConsoleLines(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
    Idle();
  }

  void TearDown() override {
    if (main && CDevice::GetInstance()->IsConnected()) Stop();
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

class TargetCommandsOnBoard : public TargetCommands, public ::testing::WithParamInterface<BOARD> {};

}  // namespace

// Without a connection the reads come from the program image; the block bounds and bad texts fail
// cleanly and nothing that needs the target runs.
TEST_P(TargetCommandsOnBoard, ReadsTheProgramImageWhileDisconnected) {
  const BOARD board = GetParam();
  Open(board);
  const QStringList byte = ExpectedOf(board, "byte");
  QByteArray data;
  EXPECT_EQ(RunCommand("Target.ReadU8", {byte[0]}, &data), 1);
  EXPECT_EQ(data.toHex(), byte[1].toLatin1());
  const QStringList slice = ExpectedOf(board, "slice");
  EXPECT_EQ(RunCommand("Target.ReadMemory", {slice[0], QStringLiteral("64")}, &data), 64);
  EXPECT_EQ(data.toHex(), slice[1].toLatin1());
  EXPECT_EQ(RunCommand("Target.ReadMemory", {slice[0], QStringLiteral("0")}, &data), 0);
  EXPECT_TRUE(data.isEmpty());

  // Console line, and the error the console prints for it (empty: none; the detail shows only with more
  // than one argument).
  const QString longName(10000, QLatin1Char('R'));
  const struct {
    QString Line;
    QString Error;
  } rows[] = {
      {QStringLiteral("Target.ReadU32(0x100G)"), QStringLiteral("Invalid parameter.")},
      {QStringLiteral("Target.ReadU32(0x100G, 0)"), QStringLiteral("Invalid parameter: 0x100G")},
      {QStringLiteral("Target.ReadMemory(0x100, 0x4000001)"), QStringLiteral("Invalid parameter: 0x4000001")},
      {QStringLiteral("Target.ReadMemory(0x100, -1)"), QStringLiteral("Invalid parameter: -1")},
      {QStringLiteral("Target.GetReg(\"%1\")").arg(longName), QStringLiteral("Not connected.")},
      {QStringLiteral("Target.FillMemory(%1, 16, 0xAA)").arg(board.Ram, 0, 16),
       QStringLiteral("Not connected.")},
      {QStringLiteral("Target.WriteU32(0x%1, 5)").arg(board.Ram, 0, 16), QStringLiteral("Not connected.")},
      {QStringLiteral("Exec.Reset()"), QStringLiteral("Not connected.")},
      {QStringLiteral("Target.SaveMemory(\"%1\", 0x100)").arg(dir.filePath(QStringLiteral("two.bin"))),
       QString()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Line.left(60).toStdString());
    const QString printed = Joined(ConsoleLines(row.Line));
    if (row.Error.isEmpty()) {
      EXPECT_FALSE(printed.contains(QStringLiteral("rror")) || printed.contains(QStringLiteral(": ")))
          << printed.left(300).toStdString();
    } else {
      EXPECT_TRUE(printed.contains(row.Error)) << printed.left(300).toStdString();
    }
  }
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("two.bin"))));
}

// Halted at the reset: the registers of the reset, then every width written and read back in RAM with
// the console's echo, the fill patterns, save and load of blocks and the end of RAM.
TEST_P(TargetCommandsOnBoard, ReadsAndWritesTheHaltedTarget) {
  const BOARD board = GetParam();
  Open(board);
  StartHalted();

  if (QLatin1String(board.Program) == QLatin1String("demo_cm4")) {
    EXPECT_EQ(static_cast<U64>(RunCommand("Target.GetReg", {QStringLiteral("SP")})),
              Hex(ExpectedOf(board, "reset_sp")[0]));
  }
  EXPECT_EQ(static_cast<U64>(RunCommand("Target.GetReg", {QStringLiteral("PC")})),
            Hex(ExpectedOf(board, "reset_pc")[0]));

  // Each width in its own eight bytes; the echo of the read shows the count and the value.
  const struct {
    int Width;
    const char* Value;
  } widths[] = {{1, "0x5A"}, {2, "0xBEEF"}, {4, "0x12345678"}, {8, "0x1122334455667788"}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.Width);
    const U64 at = board.Ram + 8 * static_cast<U64>(w.Width);
    const QString write =
        QStringLiteral("Target.WriteU%1(0x%2, %3)").arg(w.Width * 8).arg(at, 0, 16).arg(w.Value);
    EXPECT_FALSE(Joined(ConsoleLines(write)).contains(QStringLiteral("rror")));
    ASSERT_TRUE(Idle());
    const QStringList read =
        ConsoleLines(QStringLiteral("Target.ReadU%1(0x%2)").arg(w.Width * 8).arg(at, 0, 16));
    EXPECT_TRUE(
        Joined(read).contains(QStringLiteral("// returns 0x%1, data is %2").arg(w.Width).arg(w.Value)))
        << Joined(read).toStdString();
  }
  // A read straight after a write sees it, though the write is queued for the probe and the bytes were
  // cached by the read before.
  const QString at = QStringLiteral("0x%1").arg(board.Ram + 48, 0, 16);
  for (U32 value : {0x11u, 0xA5A5A5A5u, 0x0u, 0xFFFFFFFFu, 0x12345678u}) {
    QByteArray before, after;
    RunCommand("Target.ReadU32", {at}, &before);
    {
      // The probe thread is kept from the write until the read is asked for.
      QMutexLocker hold(CDevice::GetInstance()->GetApiLock());
      RunCommand("Target.WriteU32", {at, QString::number(value)});
    }
    ASSERT_EQ(RunCommand("Target.ReadU32", {at}, &after), 4);
    U32 read = 0;
    std::memcpy(&read, after.constData(), 4);
    EXPECT_EQ(read, value);
  }
  // The quiet argument: a successful read is not echoed with its result.
  const QStringList quiet =
      ConsoleLines(QStringLiteral("Target.ReadU32(0x%1, 1)").arg(board.Ram + 32, 0, 16));
  EXPECT_FALSE(Joined(quiet).contains(QStringLiteral("returns"))) << Joined(quiet).toStdString();
  // The register written and read back by name; a bad value and an unknown name fail with their texts.
  {
    QMutexLocker hold(CDevice::GetInstance()->GetApiLock());
    EXPECT_EQ(RunCommand("Target.SetReg", {QStringLiteral("R1"), QStringLiteral("0x1234")}), 0);
  }
  EXPECT_EQ(RunCommand("Target.GetReg", {QStringLiteral("R1")}), 0x1234);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(RunCommand("Target.GetReg", {QStringLiteral("R1")}), 0x1234);
  EXPECT_EQ(ErrorOf("Target.SetReg", {QStringLiteral("R1"), QStringLiteral("zz")}),
            QStringLiteral("Not a number: zz"));
  const QString longName(10000, QLatin1Char('Q'));
  EXPECT_TRUE(ErrorOf("Target.GetReg", {longName, QStringLiteral("0")}) ==
              QStringLiteral("Invalid parameter: ") + longName);
  EXPECT_TRUE(ErrorOf("Target.SetReg", {longName, QStringLiteral("1")}) ==
              QStringLiteral("Invalid parameter: ") + longName);
  EXPECT_TRUE(
      Joined(ConsoleLines(QStringLiteral("Exec.Connect()"))).contains(QStringLiteral("Already connected.")));

  // Fill patterns as Python builds them, at an odd size so that the last repetition is cut.
  const QString fillAt = QStringLiteral("0x%1").arg(board.Ram + 0x100, 0, 16);
  for (const QStringList& row : Expected(QStringLiteral("fill"))) {
    SCOPED_TRACE(row[0].toStdString());
    EXPECT_EQ(RunCommand("Target.FillMemoryEx", {fillAt, row[2], row[0], row[1]}), 0);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(ProbeRead(board.Ram + 0x100, row[2].toUInt()).toHex(), row[3].toLatin1());
  }
  const QStringList fillByte = Expected(QStringLiteral("fillbyte")).value(0);
  EXPECT_EQ(RunCommand("Target.FillMemory", {fillAt, fillByte[1], fillByte[0]}), 0);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(ProbeRead(board.Ram + 0x100, fillByte[1].toUInt()).toHex(), fillByte[2].toLatin1());
  EXPECT_TRUE(Joined(ConsoleLines(QStringLiteral("Target.FillMemoryEx(%1, 8, 5, 0xABCD)").arg(fillAt)))
                  .contains(QStringLiteral("Invalid parameter: 5")));
  EXPECT_TRUE(Joined(ConsoleLines(QStringLiteral("Target.FillMemoryEx(%1, 0x4000001, 1, 0)").arg(fillAt)))
                  .contains(QStringLiteral("Invalid parameter: 0x4000001")));

  // 256 bytes saved: the file is the target's bytes, nothing more (cmp agrees).
  const QString saved = dir.filePath(QStringLiteral("saved.bin"));
  EXPECT_EQ(RunCommand("Target.SaveMemory",
                       {saved, QStringLiteral("0x%1").arg(board.Ram, 0, 16), QStringLiteral("256")}),
            0);
  QFile savedFile(saved);
  ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(savedFile.size(), 256);
  savedFile.close();
  const QString probeCopy = dir.filePath(QStringLiteral("probe.bin"));
  QFile copy(probeCopy);
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  copy.write(ProbeRead(board.Ram, 256));
  copy.close();
  EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {saved, probeCopy}), 0);
  // A failed read keeps the file that was there; size 0 is refused. The bytes read so far are cached, so
  // the failing read goes to bytes not read before.
  ConsoleLines(QStringLiteral("Exec.Command(\"SimFailMemRead=4\")"));
  ASSERT_TRUE(Idle());
  const QStringList failed = ConsoleLines(
      QStringLiteral("Target.SaveMemory(\"%1\", 0x%2, 256)").arg(saved).arg(board.Ram + 0x400, 0, 16));
  EXPECT_TRUE(Joined(failed).contains(QStringLiteral("Could not read target memory")))
      << Joined(failed).toStdString();
  ConsoleLines(QStringLiteral("Exec.Command(\"SimClearFaults\")"));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {saved, probeCopy}), 0);
  EXPECT_TRUE(
      Joined(
          ConsoleLines(QStringLiteral("Target.SaveMemory(\"%1\", 0x%2, 0)").arg(saved).arg(board.Ram, 0, 16)))
          .contains(QStringLiteral("Invalid parameter: 0")));

  // A full disk: of 12,000 bytes the first 4,096 fit. The save reports the failure and keeps the old file.
  {
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlimit small{4096, old.rlim_max};
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QStringList full = ConsoleLines(
        QStringLiteral("Target.SaveMemory(\"%1\", 0x%2, 12000)").arg(saved).arg(board.Ram, 0, 16));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_TRUE(Joined(full).contains(QStringLiteral("Could not open file"))) << Joined(full).toStdString();
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {saved, probeCopy}), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
  }

  // A binary file loaded at an address.
  QByteArray pattern(300, '\0');
  for (int i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 37 + 11);
  const QString bin = dir.filePath(QStringLiteral("load.bin"));
  QFile binFile(bin);
  ASSERT_TRUE(binFile.open(QIODevice::WriteOnly));
  binFile.write(pattern);
  binFile.close();
  const U64 loadAt = board.Ram + 0x800;
  EXPECT_EQ(RunCommand("Target.LoadMemory", {bin, QStringLiteral("0x%1").arg(loadAt, 0, 16)}), 0);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(ProbeRead(loadAt, pattern.size()), pattern);

  // Across the end of RAM only the readable bytes come back.
  QByteArray tail;
  EXPECT_EQ(RunCommand("Target.ReadMemory",
                       {QStringLiteral("0x%1").arg(board.RamEnd - 8, 0, 16), QStringLiteral("32")}, &tail),
            8);
  EXPECT_EQ(tail.size(), 8);

  // A block over several of the read's slices ends where the RAM ends too, and holds what small reads see.
  QByteArray whole;
  const U64 span = board.RamEnd - board.Ram;
  EXPECT_EQ(RunCommand("Target.ReadMemory",
                       {QStringLiteral("0x%1").arg(board.Ram, 0, 16), QString::number(span + 0x100)}, &whole),
            static_cast<I64>(span));
  ASSERT_EQ(whole.size(), static_cast<qsizetype>(span));
  for (const U64 offset : {U64{0}, U64{0xFFFC}, span - 64}) {
    QByteArray part;
    EXPECT_EQ(
        RunCommand("Target.ReadMemory",
                   {QStringLiteral("0x%1").arg(board.Ram + offset, 0, 16), QStringLiteral("64")}, &part),
        64);
    EXPECT_EQ(part, whole.mid(static_cast<qsizetype>(offset), 64)) << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, TargetCommandsOnBoard, ::testing::Values(kCm4, kRv32),
                         [](const ::testing::TestParamInfo<BOARD>& info) {
                           return std::string(info.param.Program);
                         });

// The probe command is sent with its path macros expanded, as the probe's record shows.
TEST_F(TargetCommands, ExecCommandExpandsMacrosBeforeTheProbeSeesThem) {
  Open(kCm4);
  StartHalted();
  QUORIXARM_SimClearCommandRecord();
  const QStringList lines = ConsoleLines(QStringLiteral("Exec.Command(\"SimClearFaults $(ProjectDir)\")"));
  QString text;
  EXPECT_TRUE(WaitFor([&] {
    char record[4096] = {};
    QUORIXARM_SimGetCommandRecord(record, sizeof record);
    text = QString::fromUtf8(record);
    return !text.isEmpty();
  })) << Joined(lines).toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("$(")));
  EXPECT_TRUE(text.contains(QDir::cleanPath(dir.path()))) << text.toStdString();
}

// The configuration commands, case by case.
TEST_F(TargetCommands, ConfiguresTheTargetDescription) {
  Open(kCm4);
  const struct {
    QString Line;
    QString Error;  // empty: none
    I32 Var;        // system variable that the line sets, -1 none
    I64 Value;
  } rows[] = {
      {QStringLiteral("Target.SetAccessWidth(AW_HALF_WORD)"), QString(), VAR_ACCESS_WIDTH, 2},
      {QStringLiteral("Target.SetAccessWidth(8)"), QString(), VAR_ACCESS_WIDTH, 8},
      {QStringLiteral("Target.SetAccessWidth(-1)"), QStringLiteral("Invalid parameter."), VAR_ACCESS_WIDTH,
       8},
      {QStringLiteral("Target.SetAccessWidth(xyz)"), QStringLiteral("Invalid parameter."), VAR_ACCESS_WIDTH,
       8},
      {QStringLiteral("Target.SetAccessWidth(0)"), QString(), VAR_ACCESS_WIDTH, 0},
      {QStringLiteral("Target.PowerOn(on)"), QString(), VAR_TARGET_POWER_ON, 1},
      {QStringLiteral("Target.PowerOn(off)"), QString(), VAR_TARGET_POWER_ON, 0},
      {QStringLiteral("Target.PowerOn(yes)"), QString(), VAR_TARGET_POWER_ON, 1},
      {QStringLiteral("Target.PowerOn(no)"), QString(), VAR_TARGET_POWER_ON, 0},
      {QStringLiteral("Target.PowerOn(1)"), QString(), VAR_TARGET_POWER_ON, 1},
      {QStringLiteral("Target.PowerOn(maybe)"), QStringLiteral("Invalid parameter."), VAR_TARGET_POWER_ON, 1},
      {QStringLiteral("Target.PowerOn(0)"), QString(), VAR_TARGET_POWER_ON, 0},
      {QStringLiteral("Target.SetEndianess(0x1)"), QStringLiteral("Invalid parameter."), -1, 0},
      {QStringLiteral("Target.PowerOn(on, off)"), QStringLiteral("Wrong parameter count"),
       VAR_TARGET_POWER_ON, 0},
      {QStringLiteral("Target.LoadMemoryMap(a, b)"), QStringLiteral("Wrong parameter count"), -1, 0},
      {QStringLiteral("Register.Addr(a, b)"), QStringLiteral("Wrong parameter count"), -1, 0},
      {QStringLiteral("Target.AddMemorySegment(\"x\", 0x10)"), QStringLiteral("Wrong parameter count"), -1,
       0},
      {QStringLiteral("Target.AddMemorySegment(\"x\", 0x10G, 4)"), QStringLiteral("Invalid parameter: 0x10G"),
       -1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Line.toStdString());
    const QString printed = Joined(ConsoleLines(row.Line));
    if (row.Error.isEmpty()) {
      EXPECT_FALSE(printed.contains(QStringLiteral("rror")) || printed.contains(QStringLiteral("nvalid")))
          << printed.toStdString();
    } else {
      EXPECT_TRUE(printed.contains(row.Error)) << printed.toStdString();
    }
    if (row.Var >= 0) {
      EXPECT_EQ(App_GetSysVarValue(row.Var, -1), row.Value);
    }
  }

  // The memory map fixture gives the regions Python reads, in start order.
  auto regions = [] {
    QStringList list;
    MEMMAP_REGION r;
    for (U32 i = 0; i < MemMap_GetRegionCount(REGION_TYPE_SEGMENT); ++i)
      if (MemMap_GetRegion(REGION_TYPE_SEGMENT, i, &r) == 0)
        list << QStringLiteral("0x%1 0x%2 %3")
                    .arg(r.Start, 0, 16)
                    .arg(r.Size, 0, 16)
                    .arg(QString::fromUtf8(MemMap_GetSegmentName(r.SourceIndex)));
    return list;
  };
  QStringList expected;
  for (const QStringList& row : Expected(QStringLiteral("region"))) expected << row.join(QLatin1Char(' '));
  std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
    return a.section(QLatin1Char(' '), 0, 0).toULongLong(nullptr, 16) <
           b.section(QLatin1Char(' '), 0, 0).toULongLong(nullptr, 16);
  });
  const QString map = kFixtures + QStringLiteral("/memory_map.xml");
  EXPECT_FALSE(Joined(ConsoleLines(QStringLiteral("Target.LoadMemoryMap(\"%1\")").arg(map)))
                   .contains(QStringLiteral("rror")));
  EXPECT_EQ(regions(), expected);
  // A missing and a broken file keep the map; a file without segments empties it.
  EXPECT_TRUE(Joined(ConsoleLines(QStringLiteral("Target.LoadMemoryMap(\"%1\")")
                                      .arg(kFixtures + QStringLiteral("/missing.xml"))))
                  .contains(QStringLiteral("File not found")));
  EXPECT_EQ(regions(), expected);
  EXPECT_TRUE(Joined(ConsoleLines(QStringLiteral("Target.LoadMemoryMap(\"%1\")")
                                      .arg(kFixtures + QStringLiteral("/broken.xml"))))
                  .contains(QStringLiteral("Error parsing xml document")));
  EXPECT_EQ(regions(), expected);
  ConsoleLines(
      QStringLiteral("Target.LoadMemoryMap(\"%1\")").arg(kFixtures + QStringLiteral("/no_segments.xml")));
  EXPECT_TRUE(regions().isEmpty());
  // An XML declaration in front of the same map changes nothing.
  EXPECT_FALSE(Joined(ConsoleLines(QStringLiteral("Target.LoadMemoryMap(\"%1\")")
                                       .arg(kFixtures + QStringLiteral("/declared_memory_map.xml"))))
                   .contains(QStringLiteral("rror")));
  EXPECT_EQ(regions(), expected);
  // A file that does not parse says so with the line Python's XML parser names, and keeps the map.
  {
    const QString bad = kFixtures + QStringLiteral("/bad_value_line4.xml");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                                            "try: E.parse(sys.argv[1])\n"
                                                            "except E.ParseError as e: print(e.position[0])"),
                                             bad});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QString line = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(line.isEmpty());
    const QString printed = Joined(ConsoleLines(QStringLiteral("Target.LoadMemoryMap(\"%1\")").arg(bad)));
    EXPECT_TRUE(printed.contains(QStringLiteral("Error parsing xml document ")) &&
                printed.contains(QStringLiteral("bad_value_line4.xml at line %1").arg(line)))
        << printed.toStdString();
    EXPECT_EQ(regions(), expected);
  }
  ConsoleLines(
      QStringLiteral("Target.LoadMemoryMap(\"%1\")").arg(kFixtures + QStringLiteral("/no_segments.xml")));
  // Segments by number: decimal, hexadecimal, and size 0 adds nothing but succeeds.
  EXPECT_EQ(RunCommand("Target.AddMemorySegment",
                       {QStringLiteral("Dec"), QStringLiteral("1000"), QStringLiteral("16")}),
            0);
  EXPECT_EQ(RunCommand("Target.AddMemorySegment",
                       {QStringLiteral("Hex"), QStringLiteral("0x1000"), QStringLiteral("16")}),
            0);
  EXPECT_EQ(RunCommand("Target.AddMemorySegment",
                       {QStringLiteral("None"), QStringLiteral("0x2000"), QStringLiteral("0")}),
            0);
  EXPECT_EQ(regions(), (QStringList{QStringLiteral("0x3e8 0x10 Dec"), QStringLiteral("0x1000 0x10 Hex")}));

  // Register addresses: base plus offset as Python reads them from the device description.
  // The project's register files are what the register model reads.
  const QStringList svdBefore = CProject::Instance()->GetSvdFiles();
  CProject::Instance()->AddSvdFile(kFixtures + QStringLiteral("/device.svd"));
  for (const QStringList& row : Expected(QStringLiteral("svd"))) {
    SCOPED_TRACE(row[0].toStdString());
    EXPECT_EQ(RunCommand("Register.Addr", {row[0]}), static_cast<I64>(Hex(row[1])));
  }
  EXPECT_EQ(RunCommand("Register.Addr", {QStringLiteral("NO_SUCH_REGISTER")}), -1);
  EXPECT_FALSE(Joined(ConsoleLines(QStringLiteral("Register.Addr(NO_SUCH_REGISTER)")))
                   .contains(QStringLiteral("rror")));
  CProject::Instance()->ClearSvdFiles();
  for (const QString& file : svdBefore) CProject::Instance()->AddSvdFile(file);
}

namespace {

// The console window's text once the lines posted to it have arrived.
QString ConsoleText() {
  QCoreApplication::processEvents();
  return CConsoleWindow::GetInstance()->GetText();
}

// A project-script function's result, called as the script host calls handlers.
I64 CallScript(const char* name, const QList<QVariant>& args = {}) {
  I64 result = 0;
  EXPECT_GE(Script_CallFunction(QLatin1String(name), 1000, args, &result), 0)
      << Script_GetLastError().toStdString();
  return result;
}

}  // namespace

// Util.Sleep from a project script waits its time; a console command ends it at once, a command the script
// side issues meanwhile does not.
TEST_F(TargetCommands, UtilSleepWaitsUntilTheUserActs) {
  Open(kCm4);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(CallScript("Sleep", {500}), 1);
  const qint64 slept = clock.elapsed();
  EXPECT_GE(slept, 500);
  RecordProperty("sleep_500_ms", QString::number(slept).toStdString());
  std::cout << "Util.Sleep(500) took " << slept << " ms\n";

  // Script-side commands during the wait leave it running.
  int scriptSide = 0;
  QTimer scriptTimer;
  QObject::connect(&scriptTimer, &QTimer::timeout, [&] {
    ++scriptSide;
    CmdTable_ExecuteFromScript(Id("Debug.IsHalted"));
  });
  scriptTimer.start(20);
  clock.restart();
  EXPECT_EQ(CallScript("Sleep", {300}), 1);
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_GT(scriptSide, 0);
  scriptTimer.stop();

  // A line typed into the console ends a long wait.
  QTimer::singleShot(
      50, [] { CCommandConsole::GetInstance()->ExecuteCommand(QStringLiteral("Debug.IsHalted()")); });
  clock.restart();
  EXPECT_EQ(CallScript("Sleep", {360000}), 1);
  EXPECT_LT(clock.elapsed(), 60000);

  // Bad counts and numbers.
  EXPECT_TRUE(
      Joined(ConsoleLines(QStringLiteral("Util.Sleep(zz)"))).contains(QStringLiteral("Not a number")));
  EXPECT_TRUE(Joined(ConsoleLines(QStringLiteral("Util.Sleep(1, 2)")))
                  .contains(QStringLiteral("Wrong parameter count")));
}

// Log lines and values reach the console window in the script's class without an echo of their call.
TEST_F(TargetCommands, UtilLogAndLogHexPrintWithoutEcho) {
  Open(kCm4);
  const QStringList log = ConsoleLines(QStringLiteral("Util.Log(\"Util log line 7\")"));
  EXPECT_FALSE(Joined(log).contains(QStringLiteral("Util.Log"))) << Joined(log).toStdString();
  const QStringList hex = ConsoleLines(QStringLiteral("Util.LogHex(\"Value=\", 0x1F)"));
  EXPECT_FALSE(Joined(hex).contains(QStringLiteral("Util.LogHex"))) << Joined(hex).toStdString();
  EXPECT_TRUE(WaitFor([] {
    const QString text = ConsoleText();
    return text.contains(QStringLiteral("Util log line 7")) && text.contains(QStringLiteral("Value=0x1F"));
  })) << ConsoleText().right(600).toStdString();
  EXPECT_EQ(RunCommand("Util.LogHex", {QStringLiteral("Value=")}), -1);
}

// Util.Error: the console line and the box by stop mode; mode 2 stops the session before the box shows,
// mode 1 answered No keeps it. Screenshots of the boxes go to CORVANE_SCREENSHOT_DIR when set.
TEST_F(TargetCommands, UtilErrorShowsTheBoxAndStopsBySessionMode) {
  Open(kCm4);
  StartHalted();
  const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
  struct SEEN {
    QString Text;
    bool Connected;
  };
  QList<SEEN> seen;
  int mode = 0;
  ModalAnswerer answerer([&](QWidget* box) {
    auto* message = qobject_cast<CMessageBox*>(box);
    seen.append(
        {message ? message->GetMessageLabel()->text() : QString(), CDevice::GetInstance()->IsConnected()});
    if (!shots.isEmpty()) box->grab().save(shots + QStringLiteral("/util_error_mode%1.png").arg(mode));
    if (!ModalAnswerer::Click(box, QStringLiteral("&No")) && !ModalAnswerer::Click(box, QStringLiteral("No")))
      ModalAnswerer::Click(box, QStringLiteral("OK")) || ModalAnswerer::Click(box, QStringLiteral("&OK"));
  });

  const QStringList empty = ConsoleLines(QStringLiteral("Util.Error(\"\", 2)"));
  EXPECT_TRUE(seen.isEmpty());
  EXPECT_TRUE(CDevice::GetInstance()->IsConnected());

  for (mode = 0; mode <= 2; ++mode) {
    SCOPED_TRACE(mode);
    seen.clear();
    const QStringList lines =
        ConsoleLines(QStringLiteral("Util.Error(\"flash check failed %1\", %1)").arg(mode));
    EXPECT_FALSE(Joined(lines).contains(QStringLiteral("Util.Error("))) << Joined(lines).toStdString();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].Text.contains(QStringLiteral("flash check failed %1").arg(mode)));
    EXPECT_TRUE(
        WaitFor([&] { return ConsoleText().contains(QStringLiteral("flash check failed %1").arg(mode)); }));
    if (mode == 0) {
      EXPECT_FALSE(seen[0].Text.contains(QStringLiteral("Debug session")));
    }
    if (mode == 1) {
      EXPECT_TRUE(seen[0].Text.contains(QStringLiteral("Stop the debug session?")));
      EXPECT_TRUE(CDevice::GetInstance()->IsConnected());
    }
    if (mode == 2) {
      EXPECT_TRUE(seen[0].Text.contains(QStringLiteral("Debug session stopped")));
      EXPECT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
    }
  }
}

// Script.DefineConst and Script.Exec against the loaded project script.
TEST_F(TargetCommands, ScriptConstantsAndFunctionCalls) {
  Open(kCm4);
  EXPECT_EQ(RunCommand("Script.DefineConst", {QStringLiteral("MY_SIZE"), QStringLiteral("4*16")}), 0);
  EXPECT_EQ(CallScript("Size"), 64);
  EXPECT_TRUE(Joined(ConsoleLines(QStringLiteral("Script.DefineConst(\"BAD\", \"4*\")")))
                  .contains(QStringLiteral("Invalid parameter: 4*")));
  EXPECT_TRUE(Joined(ConsoleLines(QStringLiteral("Script.DefineConst(\"ONLY_NAME\")")))
                  .contains(QStringLiteral("Wrong parameter count")));

  // Long names are cut at 127 bytes, never inside a character: two-byte characters leave 126 bytes.
  const QString ascii(200, QLatin1Char('A'));
  EXPECT_EQ(RunCommand("Script.DefineConst", {ascii, QStringLiteral("1")}), 0);
  EXPECT_NE(ScriptConst_Find(QByteArray(127, 'A').constData()), nullptr);
  const QString twoByte(100, QChar(0x00E9));
  EXPECT_EQ(RunCommand("Script.DefineConst", {QStringLiteral("X") + twoByte, QStringLiteral("2")}), 0);
  bool found = false;
  for (int i = 0; i < ScriptConst_Count(); ++i) {
    const SCRIPT_CONST* c = ScriptConst_At(i);
    if (!c || c->Value != 2 || c->Name[0] != 'X') continue;
    const QByteArray name(c->Name);
    found = name.size() == 127 && QString::fromUtf8(name) == QStringLiteral("X") + twoByte.left(63);
  }
  EXPECT_TRUE(found);

  EXPECT_EQ(RunCommand("Script.Exec", {QStringLiteral("Five")}), 5);
  EXPECT_TRUE(
      WaitFor([] { return ConsoleText().contains(QStringLiteral("Script function \"Five\" executed")); }));
  EXPECT_EQ(RunCommand("Script.Exec", {QStringLiteral("NoSuchFunction")}), 0);
  EXPECT_TRUE(WaitFor([] {
    return ConsoleText().contains(QStringLiteral("first parameter not a function name or function unknown"));
  }));
  EXPECT_EQ(RunCommand("Script.Exec", {}), 0);
  EXPECT_TRUE(
      WaitFor([] { return ConsoleText().contains(QStringLiteral("Script.Exec: no function name given")); }));
}
