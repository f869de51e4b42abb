// The Snapshot data commands as a project script reaches them: values kept by Snapshot.SaveU32 and
// Snapshot.SaveReg inside OnSnapshotSave are in the saved file (read by Python's lzma module and the
// snapshot file walker) in the target's byte order, come back in OnSnapshotLoad through Snapshot.ReadU32 and
// Snapshot.ReadReg, and Snapshot.LoadReg and Snapshot.LoadU32 write them into the simulated target, which
// the probe reads; the failures of the six commands in one table; Snapshot.LoadU32 without a connection
// writes into the program image.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>

#include "app/mainwindow/main_window_snapshot.h"
#include "app/mainwindow/snapshot_dialog.h"
#include "core/core.h"
#include "foundation/app.h"
#include "foundation/data_file.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/snapshot_data.h"
#include "project/snapshot_file.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "ui/dialogs/warnings_dialog.h"
#include "ui/windows/memory/mem_map_config_dialog.h"
#include "ui/windows/registers/register_selection_dialog.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace snapshot_commands_test {

constexpr U64 kKeptAddr = 0x20000100;
// TIMER2.CNT of the register description below; the simulated board maps no peripherals, so the timer
// stands in RAM.
constexpr U64 kMmrAddr = 0x20000424;

const char* const kSvd =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<device schemaVersion=\"1.3\">\n  <name>CVSIM_M4F</name>\n"
    "  <peripherals>\n    <peripheral>\n      <name>TIMER2</name>\n      "
    "<baseAddress>0x20000400</baseAddress>\n"
    "      <registers>\n        <register>\n          <name>CNT</name>\n          "
    "<addressOffset>0x24</addressOffset>\n"
    "          <size>32</size>\n        </register>\n      </registers>\n    </peripheral>\n  "
    "</peripherals>\n"
    "</device>\n";
// Every session part but the target data: the file then holds only the items.
constexpr U32 kOnlyTargetData = 4 | 8 | 16 | 32 | 64;

const char* const kHandlers =
    "int u32;\nint reg;\nint mmr;\nint onlyU32;\n"
    "void OnSnapshotSave (void) {\n"
    "  Snapshot.SaveU32 (0x20000100, 0x102);\n"
    "  if (onlyU32 == 0) {\n"
    "    Snapshot.SaveReg (\"R4\");\n"
    "    Snapshot.SaveReg (\"CNT\");\n"
    "  }\n"
    "}\n"
    "void OnlyU32 (void) {\n  onlyU32 = 1;\n}\n"
    "void OnSnapshotLoad (void) {\n"
    "  u32 = Snapshot.ReadU32 (0x20000100);\n"
    "  reg = Snapshot.ReadReg (\"R4\");\n"
    "  mmr = Snapshot.ReadU32 (0x20000424);\n"
    "}\n"
    "int KeptU32 (void) {\n  return u32;\n}\n"
    "int KeptReg (void) {\n  return reg;\n}\n"
    "int KeptMmr (void) {\n  return mmr;\n}\n";

struct ITEM {
  U64 Flags, Address;
  QByteArray Bytes;
};

std::vector<ITEM> Items(const QString& path) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          {QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/snapshot_items.py"), path,
           QString::number(kOnlyTargetData)});
  EXPECT_TRUE(p.waitForFinished(60000));
  const QString out = QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  std::vector<ITEM> items;
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    const QStringList f = line.split(QLatin1Char(' '));
    if (f.size() == 5 && f[0] == QLatin1String("item"))
      items.push_back({f[1].toULongLong(nullptr, 16), f[2].toULongLong(nullptr, 16),
                       QByteArray::fromHex(f[4].toLatin1())});
  }
  return items;
}

const ITEM* Find(const std::vector<ITEM>& items, U64 flags, U64 address) {
  for (const ITEM& i : items)
    if (i.Flags == flags && i.Address == address) return &i;
  return nullptr;
}

U64 ProbeReg(U32 index) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  U64 value = 0;
  U8 status = 1;
  EXPECT_GE(QUORIXARM_ReadRegs(&index, &value, &status, 1), 0);
  return value;
}

void ProbeWriteReg(U32 index, U64 value) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  U8 status = 1;
  EXPECT_GE(QUORIXARM_WriteRegs(&index, &value, &status, 1), 0);
}

QByteArray ProbeMem(U64 address, U32 size) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  EXPECT_GE(QUORIX_ReadMemEx_64(address, size, bytes.data(), 0), 0);
  return bytes;
}

void ProbeWriteMem(U64 address, const QByteArray& bytes) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  EXPECT_GE(QUORIX_WriteMemEx_64(address, static_cast<U32>(bytes.size()), bytes.constData(), 0), 0);
}

I64 ScriptInt(const char* function) {
  I64 result = -1;
  EXPECT_EQ(Script_CallFunction(QString::fromLatin1(function), 1, {}, &result), SCRIPT_CALL_OK)
      << Script_GetLastError().toStdString();
  return result;
}

I64 Var(I32 id) { return App_GetSysVarValue(id, -1); }

QString Console(const QString& line) { return ConsoleErrorOf(line); }

class SnapshotCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    main = MainWindow();
    SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0);
    const QString svd = dir.filePath(QStringLiteral("timer.svd"));
    QFile file(svd);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kSvd);
    file.close();
    const QString project = WriteSimProject(
        dir, QStringLiteral("snap.cvproj"), QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"),
        QStringLiteral("  Project.AddSvdFile (\"%1\");\n").arg(svd), QString::fromLatin1(kHandlers));
    ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
    ASSERT_EQ(Script_GetLastError().toStdString(), "");
    // Nothing chosen in the snapshot dialog: the file holds what the script keeps.
    CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
    dialog->GetRegionDialog()->m_regions.clear();
    dialog->GetRegionDialog()->m_names.clear();
    CRegisterSelectionDialog::SetSelectedPaths({});
    dialog->GetLoadDiagnostics()->GetWarningsList()->clear();
    // Load diagnostics come up modally; they are closed as a user would.
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    closer.start(20);
  }

  void TearDown() override { StopSessionIfConnected(); }

  void Start() {
    Console(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    Console(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    Console(QStringLiteral("Debug.Start()"));
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && device->IsHaltedFlag() &&
                 Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 && Var(VAR_RUN_TO_SYMBOL_DONE) == 1 &&
                 device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
        },
        120000));
  }

  QString SnapshotPath() const { return dir.filePath(QStringLiteral("kept.cvsnap")); }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
  QTimer closer;
};

TEST_F(SnapshotCommands, KeptValuesRoundTripThroughTheSimulatedTarget) {
  Start();
  ProbeWriteReg(4, 0x4A4B4C4D);
  CDeviceDataManager::GetInstance()->InvalidateAll();
  const U64 savedR4 = ProbeReg(4);
  ASSERT_EQ(
      Console(QStringLiteral("Debug.SaveSnapshot(\"%1\", %2)").arg(SnapshotPath()).arg(kOnlyTargetData)), "");
  const std::vector<ITEM> items = Items(SnapshotPath());
  ProbeWriteReg(4, 0x11111111);
  ProbeWriteMem(kKeptAddr, QByteArray::fromHex("AAAAAAAA"));
  CDeviceDataManager::GetInstance()->InvalidateAll();
  // OnSnapshotLoad reads what the file kept.
  ASSERT_EQ(Console(QStringLiteral("Debug.LoadSnapshot(\"%1\")").arg(SnapshotPath())), "");
  WaitFor([] { return TargetToGUI_PendingCount() == 0; });

  const ITEM* u32 = Find(items, 9, kKeptAddr);
  ASSERT_NE(u32, nullptr);
  EXPECT_EQ(u32->Bytes.toHex().toStdString(), "02010000");
  EXPECT_EQ(ScriptInt("KeptU32"), 0x102);
  // The CPU register: its key, the core's register width, the probe's value at save time.
  const U32 key = CRegistersDataModel::GetInstance()->GetRegisterKey(
      CRegistersDataModel::GetInstance()->FindRegister(QStringLiteral("R4"), Qt::CaseInsensitive));
  const ITEM* reg = Find(items, 12, key);
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg->Bytes.size(), 4);
  EXPECT_EQ(ScriptInt("KeptReg"), static_cast<I64>(savedR4));
  // The memory-mapped register's range answers a 32-bit read inside it.
  const ITEM* mmr = Find(items, 10, kMmrAddr);
  ASSERT_NE(mmr, nullptr);
  ASSERT_EQ(mmr->Bytes.size(), 4);
  U32 mmrValue = 0;
  for (int i = 0; i < 4; ++i) mmrValue |= U32(U8(mmr->Bytes[i])) << (8 * i);
  EXPECT_EQ(ScriptInt("KeptMmr"), static_cast<I64>(mmrValue));

  // Written back: the register through the register window, the value as a memory job.
  EXPECT_EQ(Console(QStringLiteral("Snapshot.LoadReg(\"R4\")")), "");
  EXPECT_TRUE(WaitFor([&] { return ProbeReg(4) == savedR4; }, 120000)) << std::hex << ProbeReg(4);
  EXPECT_EQ(Console(QStringLiteral("Snapshot.LoadU32(0x20000100)")), "");
  EXPECT_TRUE(WaitFor([&] { return ProbeMem(kKeptAddr, 4) == u32->Bytes; }, 120000))
      << ProbeMem(kKeptAddr, 4).toHex().toStdString();
}

// A connected target reports its own byte order (the simulated one is little-endian); the big-endian order
// set for the next session holds while there is none. Debug.SaveSnapshot waits for a session, so the
// snapshot module's own save and load, which the commands call, stand in for them here.
TEST_F(SnapshotCommands, KeptValueFollowsABigEndianTarget) {
  ASSERT_EQ(Console(QStringLiteral("Target.SetEndianess(1)")), "");
  ASSERT_TRUE(WaitFor([] { return CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG; }));
  I64 ignored = 0;
  ASSERT_EQ(Script_CallFunction(QStringLiteral("OnlyU32"), 1, {}, &ignored), SCRIPT_CALL_OK);
  ASSERT_EQ(SessionFile_Save(SnapshotPath().toUtf8().constData(), kOnlyTargetData), 0);
  const std::vector<ITEM> items = Items(SnapshotPath());
  const ITEM* u32 = Find(items, 9, kKeptAddr);
  ASSERT_NE(u32, nullptr);
  EXPECT_EQ(u32->Bytes.toHex().toStdString(), "00000102");
  SnapshotData_ClearItems();
  ASSERT_EQ(SessionFile_Load(SnapshotPath().toUtf8().constData()), 0);
  const int read = CmdTable_FindCommandId(QStringLiteral("Snapshot.ReadU32"));
  CmdTable_SetActionArgs(read, {QStringLiteral("0x20000100")});
  CmdTable_TriggerCommand(read);
  EXPECT_EQ(CmdTable_GetCommandError(read), QString());
  EXPECT_EQ(CmdTable_GetCommandResult(read), 0x102);
  Console(QStringLiteral("Target.SetEndianess(0)"));
}

// Every failure: its text, the result -1, the store unchanged; the "does not contain" texts also go to the
// snapshot dialog's warnings.
TEST_F(SnapshotCommands, FailuresGiveTheirTextsAndChangeNothing) {
  SnapshotData_ClearItems();
  SnapshotData_AddItem({9, 0x20000200, 4}, QByteArray::fromHex("44332211"));
  const QString longName(10000, QLatin1Char('R'));
  const QString notContained = QStringLiteral("snapshot does not contain data for register ");
  const struct {
    const char* Command;
    QStringList Args;
    QString Error;
  } cases[] = {
      {"Snapshot.SaveReg", {}, QStringLiteral("Wrong parameter count.")},
      {"Snapshot.SaveReg", {QStringLiteral("NO_SUCH_REG")}, QStringLiteral("Invalid parameter.")},
      {"Snapshot.SaveReg", {longName}, QStringLiteral("Invalid parameter.")},
      {"Snapshot.SaveU32", {QStringLiteral("0x")}, QStringLiteral("Wrong parameter count.")},
      {"Snapshot.SaveU32",
       {QStringLiteral("0x"), QStringLiteral("1")},
       QStringLiteral("Invalid parameter: 0x")},
      {"Snapshot.SaveU32",
       {QStringLiteral("main"), QStringLiteral("1")},
       QStringLiteral("Invalid parameter: main")},
      {"Snapshot.SaveU32",
       {QStringLiteral("100"), QStringLiteral("x1")},
       QStringLiteral("Invalid parameter: x1")},
      {"Snapshot.ReadU32", {QStringLiteral("main")}, QStringLiteral("Invalid parameter.")},
      {"Snapshot.ReadU32", {QStringLiteral("0x")}, QStringLiteral("Invalid parameter.")},
      {"Snapshot.ReadU32",
       {QStringLiteral("1"), QStringLiteral("2")},
       QStringLiteral("Wrong parameter count.")},
      {"Snapshot.LoadU32", {QStringLiteral("main")}, QStringLiteral("Invalid parameter.")},
      {"Snapshot.ReadU32",
       {QStringLiteral("0x20000300")},
       QStringLiteral("snapshot does not contain 32 bit integer value @ 0x20000300")},
      // Four bytes from inside the kept value would run past its end.
      {"Snapshot.LoadU32",
       {QStringLiteral("20000202")},
       QStringLiteral("snapshot does not contain 32 bit integer value @ 20000202")},
      {"Snapshot.ReadReg", {QStringLiteral("NO_SUCH_REG")}, notContained + QStringLiteral("NO_SUCH_REG")},
      {"Snapshot.ReadReg", {QStringLiteral("R4")}, notContained + QStringLiteral("R4")},
      {"Snapshot.LoadReg", {QStringLiteral("CNT")}, notContained + QStringLiteral("CNT")},
      {"Snapshot.LoadReg", {longName}, notContained + longName.left(255) + QStringLiteral("...")},
      {"Snapshot.LoadReg", {}, QStringLiteral("Wrong parameter count.")},
  };
  QStringList warnings;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Command) + " " + c.Args.join(QLatin1Char(',')).left(40).toStdString());
    const int id = CmdTable_FindCommandId(QString::fromLatin1(c.Command));
    EXPECT_EQ(CommandErrorOf(QString::fromLatin1(c.Command), c.Args), c.Error);
    if (c.Error.startsWith(QLatin1String("snapshot does not"))) warnings << c.Error;
    (void)id;
    EXPECT_EQ(SnapshotData_GetItemCount(), 1u);
  }
  QStringList listed;
  QListWidget* list = CSnapshotDialog::GetInstance()->GetLoadDiagnostics()->GetWarningsList();
  for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
  for (const QString& w : warnings) EXPECT_TRUE(listed.contains(w)) << w.left(80).toStdString();
  // The kept value is still there to read, hexadecimal with or without "0x".
  const int read = CmdTable_FindCommandId(QStringLiteral("Snapshot.ReadU32"));
  for (const QString& text : {QStringLiteral("0x20000200"), QStringLiteral("20000200")}) {
    EXPECT_EQ(CommandErrorOf(QStringLiteral("Snapshot.ReadU32"), {text}), QString());
    CmdTable_SetActionArgs(read, {text});
    CmdTable_TriggerCommand(read);
    EXPECT_EQ(CmdTable_GetCommandResult(read), 0x11223344);
  }
}

// Without a connection the value goes into the program image and no memory job is queued.
TEST_F(SnapshotCommands, LoadU32WhileDisconnectedWritesTheProgramImage) {
  ASSERT_FALSE(CDevice::GetInstance()->IsConnected());
  ASSERT_GT(Core::GetImageSegmentCount(), 0u);
  const U64 main = Core::GetImageSegment(0)->VirtAddr + 0x100;
  ASSERT_NE(Core::MapImageAddr(main, 4), nullptr);
  SnapshotData_ClearItems();
  SnapshotData_AddItem({9, main, 4}, QByteArray::fromHex("EFBEADDE"));
  EXPECT_EQ(Console(QStringLiteral("Snapshot.LoadU32(0x%1)").arg(main, 0, 16)), "");
  const U8* image = Core::MapImageAddr(main, 4);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image), 4).toHex().toStdString(), "efbeadde");
  EXPECT_LT(CDevice::GetInstance()->FindQueuedJob(JT_WRITE_MEM, 4, 0), 0);
}

}  // namespace snapshot_commands_test
