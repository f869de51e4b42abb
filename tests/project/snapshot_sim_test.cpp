// Debug snapshots on the simulated Cortex-M4 board running the demo firmware, through the program's own
// snapshot entries: what a save writes is decoded by the Python walker (xz) and compared with what the
// probe reads; a load restores memory and registers with the write completions held back; without a
// connection memory comes from and goes to the program image; a flash region that differs from the program
// gives one warning per differing segment.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "../target/sim_session.h"
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_snapshot.h"
#include "app/mainwindow/snapshot_dialog.h"
#include "commands/command_registry.h"
#include "foundation/messages.h"
#include "project/project.h"
#include "project/snapshot_data.h"
#include "project/snapshot_file.h"
#include "python_runner.h"
#include "script/script_host.h"
#include "target/device_data_manager.h"
#include "ui/dialogs/warnings_dialog.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/memory/mem_map_config_dialog.h"
#include "ui/windows/registers/register_selection_dialog.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// Chooses the registers of these display names as the user file's paths would.
void ChooseRegisters(const QStringList& names) {
  CRegisterWindow::UpdateRegisterModel();
  QStringList paths;
  for (const CRegisterItem* top : CRegistersDataModel::GetInstance()->GetTopLevelItems())
    for (const CRegisterItem* reg : CRegistersDataModel::GetRegisters(top, true))
      if (names.contains(CRegistersDataModel::GetDisplayName(reg)))
        paths << CRegistersDataModel::GetItemPath(reg);
  CRegisterSelectionDialog::SetSelectedPaths(paths);
}

constexpr U64 kRam = 0x20000000;
constexpr U64 kRamSize = 4096;
constexpr U64 kScriptAddr = 0x20003000;
constexpr U32 kScriptValue = 0xCAFE1234;
constexpr U32 kOnlyTargetData = DISABLE_SAVE_TRACE | DISABLE_SAVE_POWER_TRACE | DISABLE_SAVE_HSS |
                                DISABLE_SAVE_TERMINAL | DISABLE_SAVE_CONSOLE;

// The address of a symbol of the demo firmware as binutils' nm lists it; 0 when it is not found.
U64 NmAddress(const std::string& elf, const char* name) {
  QProcess nm;
  nm.start(QStringLiteral("arm-none-eabi-nm"), {QString::fromStdString(elf)});
  if (!nm.waitForFinished(-1)) return 0;
  for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() == 3 && f[2] == name) return f[0].toULongLong(nullptr, 16);
  }
  return 0;
}

struct WalkedItem {
  U64 Flags, Address;
  QByteArray Bytes;
};

// The target data items of a snapshot file as the Python walker decodes them.
std::vector<WalkedItem> WalkItems(const QString& path, U32 flags) {
  QString out;
  EXPECT_EQ(
      RunPythonCheck(QStringLiteral("snapshot_walker.py"), {path, QString::number(flags), "--items"}, &out),
      0)
      << out.toStdString();
  std::vector<WalkedItem> items;
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    const QStringList f = line.split(QLatin1Char(' '));
    if (f.size() != 5 || f[0] != QLatin1String("item")) continue;
    items.push_back(
        {f[1].toULongLong(nullptr, 16), f[2].toULongLong(nullptr, 16), QByteArray::fromHex(f[4].toLatin1())});
  }
  return items;
}

class SnapshotSim : public SimSession {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char arg0[] = "test_project";
      static char* argv[] = {arg0, nullptr};
      new QApplication(argc, argv);
    }
    Msg_InitCatalogue();
  }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The script's Snapshot commands reach the main window's slots through its actions, as in the program.
    CMainWindow* window = CMainWindow::GetInstance();
    // Bound again each time: other tests of this program bind bare actions to every command.
    for (const char* name :
         {"Debug.SaveSnapshot", "Debug.LoadSnapshot", "Snapshot.SaveU32", "Snapshot.SaveReg",
          "Snapshot.ReadReg", "Snapshot.ReadU32", "Snapshot.LoadReg", "Snapshot.LoadU32"}) {
      const int id = CmdTable_FindCommandId(QLatin1String(name));
      if (auto* action = window->findChild<QAction*>(CmdTable_GetEntry(id).ActionName))
        CmdTable_BindAction(id, action);
    }
    CSnapshotDialog::GetInstance()->GetLoadDiagnostics()->GetWarningsList()->clear();
    // Diagnostics come up modally at the end of a load or save with warnings; they are closed as a user
    // would.
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    closer.start(20);
  }

  void TearDown() override {
    Script_Load(QString());
    SnapshotData_ClearItems();
    SimSession::TearDown();
  }

  // Connected, the demo firmware run into its scheduler and halted there.
  // The demo firmware opened, downloaded and its program image built, as opening a project does.
  void OpenDemo() {
    Open("demo_cm4");
    ELFW_BuildProgramSegments(QString::fromStdString(path("demo_cm4")));
    ASSERT_EQ(Core::GetImageSegmentCount(), 2u);
  }

  void OpenHalted() {
    OpenDemo();
    const U64 scheduler = NmAddress(path("demo_cm4"), "scheduler_run");
    ASSERT_NE(scheduler, 0u);
    ASSERT_TRUE(RunToAddr(scheduler));
    ASSERT_TRUE(dev->IsHaltedFlag());
  }

  // r0 to r15 and one 4 KiB RAM region selected in the snapshot dialog.
  void Select() {
    CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
    CRegistersDataModel::GetInstance()->BuildCoreRegisterGroup();
    QStringList names;
    for (int i = 0; i < 16; ++i) names << QStringLiteral("R%1").arg(i);
    ChooseRegisters(names);
    ASSERT_EQ(CRegisterSelectionDialog::s_SelectedRegisterKeys.size(), 16);
    dialog->GetRegionDialog()->m_regions.clear();
    dialog->GetRegionDialog()->m_names.clear();
    dialog->GetRegionDialog()->m_regions.append({kRam, kRamSize});
    dialog->GetRegionDialog()->m_names.append(QStringLiteral("RAM"));
  }

  // The probe's own view, past every cache.
  U64 ProbeReg(U32 index) {
    ProbePause pause;
    U64 value = 0;
    U8 status = 1;
    EXPECT_GE(QUORIXARM_ReadRegs(&index, &value, &status, 1), 0);
    EXPECT_EQ(status, 0);
    return value;
  }
  QByteArray ProbeMem(U64 address, U32 size) {
    ProbePause pause;
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    EXPECT_GE(QUORIX_ReadMemEx_64(address, size, bytes.data(), 0), 0);
    return bytes;
  }
  void ProbeWriteMem(U64 address, const QByteArray& bytes) {
    ProbePause pause;
    ASSERT_GE(QUORIX_WriteMemEx_64(address, static_cast<U32>(bytes.size()), bytes.constData(), 0), 0);
  }
  void ProbeWriteReg(U32 index, U64 value) {
    ProbePause pause;
    U8 status = 1;
    ASSERT_GE(QUORIXARM_WriteRegs(&index, &value, &status, 1), 0);
  }

  QString File(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  static I64 ScriptInt(const char* function) {
    I64 result = -1;
    EXPECT_EQ(Script_CallFunction(QString::fromLatin1(function), 1, {}, &result), SCRIPT_CALL_OK);
    return result;
  }

  QTemporaryDir dir;
  QTimer closer;
};

const char* const kScript =
    "int loads;\n"
    "void OnProjectLoad (void) {\n}\n"
    "void OnSnapshotSave (void) {\n  Snapshot.SaveU32 (0x20003000, 0xCAFE1234);\n}\n"
    "void OnSnapshotLoad (void) {\n  loads += 1;\n}\n"
    "int LoadCount (void) {\n  return loads;\n}\n";

TEST_F(SnapshotSim, SaveHoldsProbeRegistersRamAndScriptItem) {
  OpenHalted();
  Select();
  ASSERT_EQ(Script_Load(QString::fromLatin1(kScript)), 0) << Script_GetLastError().toStdString();
  const QString path = File("halted.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.toUtf8().constData(), kOnlyTargetData), 0);

  const std::vector<WalkedItem> items = WalkItems(path, kOnlyTargetData);
  ASSERT_EQ(items.size(), 18u);
  const QList<U32>& regs = CRegisterSelectionDialog::s_SelectedRegisterKeys;
  for (int i = 0; i < 16; ++i) {
    const WalkedItem& item = items[static_cast<size_t>(i)];
    EXPECT_EQ(item.Flags, static_cast<U64>(SNAPSHOT_ITEM_CPU_REG)) << i;
    EXPECT_EQ(item.Address, regs[i]) << i;
    ASSERT_EQ(item.Bytes.size(), 8) << i;
    U64 value = 0;
    for (int b = 7; b >= 0; --b) value = (value << 8) | static_cast<U8>(item.Bytes[b]);
    EXPECT_EQ(value, ProbeReg(regs[i])) << "R" << i;
  }
  // A running program leaves some register other than zero; a save of zeros would pass unnoticed otherwise.
  EXPECT_NE(ProbeReg(QUORIX_ARM_REG_LR), 0u);
  EXPECT_EQ(items[16].Flags, static_cast<U64>(SNAPSHOT_ITEM_MEMORY));
  EXPECT_EQ(items[16].Address, kRam);
  EXPECT_EQ(items[16].Bytes, ProbeMem(kRam, kRamSize));
  EXPECT_EQ(items[17].Flags, static_cast<U64>(SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY));
  EXPECT_EQ(items[17].Address, kScriptAddr);
  EXPECT_EQ(items[17].Bytes, QByteArray::fromHex("3412FECA"));
}

TEST_F(SnapshotSim, LoadRestoresRamAndRegistersWithCompletionsHeldBack) {
  OpenHalted();
  Select();
  ASSERT_EQ(Script_Load(QString::fromLatin1(kScript)), 0) << Script_GetLastError().toStdString();
  const QString path = File("restore.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.toUtf8().constData(), kOnlyTargetData), 0);
  const QByteArray ram = ProbeMem(kRam, kRamSize);
  const QList<U32> regs = CRegisterSelectionDialog::s_SelectedRegisterKeys;
  std::vector<U64> values;
  for (U32 r : regs) values.push_back(ProbeReg(r));

  ProbeWriteMem(kRam, QByteArray(static_cast<qsizetype>(kRamSize), '\x5A'));
  for (U32 r : regs) ProbeWriteReg(r, 0x5A5A5A5A);
  CDeviceDataManager::GetInstance()->InvalidateAll();
  ASSERT_NE(ProbeMem(kRam, kRamSize), ram);

  QSignalSpy announced(CMainWindowSnapshot::GetInstance(), &CMainWindowSnapshot::DebugSnapshotLoaded);
  listener.Clear();
  ASSERT_EQ(SessionFile_Load(path.toUtf8().constData()), 0);
  EXPECT_FALSE(listener.Has("WriteMemDone"));
  EXPECT_FALSE(listener.Has("WriteRegsDone"));
  EXPECT_EQ(ScriptInt("LoadCount"), 1);
  ASSERT_TRUE(DrainUntil([&] { return announced.count() > 0; }));
  DrainAll();
  EXPECT_EQ(announced.count(), 1);

  EXPECT_EQ(ProbeMem(kRam, kRamSize), ram);
  for (int i = 0; i < regs.size(); ++i)
    EXPECT_EQ(ProbeReg(regs[i]), values[static_cast<size_t>(i)]) << "R" << i;
  // The script item is kept, not written, and the store holds nothing else.
  ASSERT_EQ(SnapshotData_GetItemCount(), 1u);
  QByteArray kept;
  EXPECT_TRUE(CSnapshotDataItem::GetLoadedData({SNAPSHOT_ITEM_MEMORY, kScriptAddr, 4}, &kept));
  EXPECT_EQ(kept, QByteArray::fromHex("3412FECA"));
  EXPECT_NE(ProbeMem(kScriptAddr, 4), kept);

  // Completions are let through again after the load.
  listener.Clear();
  const U8 word[4] = {0x44, 0x33, 0x22, 0x11};
  CDeviceDataManager::GetInstance()->WriteMemData(kRam, 4, word, 4, 0, nullptr);
  EXPECT_TRUE(DrainUntil([&] { return listener.Has("WriteMemDone"); }));
}

// A chosen few registers, the floating-point S0 among them, each given a value of its own before the save:
// the load puts back exactly those values after the probe's registers were overwritten.
TEST_F(SnapshotSim, LoadRestoresChosenCoreAndFloatingPointRegisters) {
  OpenHalted();
  const QStringList names = {QStringLiteral("R4"), QStringLiteral("R5"), QStringLiteral("R6"),
                             QStringLiteral("R7"), QStringLiteral("S0")};
  const U32 probeIndex[] = {4, 5, 6, 7, QUORIX_ARM_REG_S0};
  const U64 saved[] = {0x11110004, 0x22220005, 0x33330006, 0x44440007, 0x3FC00000 /* 1.5f */};
  for (int i = 0; i < 5; ++i) ProbeWriteReg(probeIndex[i], saved[i]);
  CDeviceDataManager::GetInstance()->InvalidateAll();
  // The registers as the project's CPU register file names them, S0 among its floating-point group.
  CProject::Instance()->ClearSvdFiles();
  CProject::Instance()->AddSvdFile(CRegisterWindow::GetCpuRegisterFilePath(0x0E000001));
  const struct Forget {
    ~Forget() {
      CProject::Instance()->ClearSvdFiles();
      CRegisterWindow::UpdateRegisterModel();
    }
  } forget;
  CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
  ChooseRegisters(names);
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedPaths.size(), names.size());
  ASSERT_EQ(CRegisterSelectionDialog::s_SelectedRegisterKeys.size(), names.size());
  dialog->GetRegionDialog()->m_regions.clear();
  dialog->GetRegionDialog()->m_names.clear();
  dialog->GetRegionDialog()->m_regions.append({kRam, kRamSize});
  dialog->GetRegionDialog()->m_names.append(QStringLiteral("RAM"));
  const QString path = File("chosen.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.toUtf8().constData(), kOnlyTargetData), 0);
  // Five register items and the region, nothing else.
  EXPECT_EQ(WalkItems(path, kOnlyTargetData).size(), 6u);

  for (U32 r : probeIndex) ProbeWriteReg(r, 0x5A5A5A5A);
  CDeviceDataManager::GetInstance()->InvalidateAll();
  QSignalSpy announced(CMainWindowSnapshot::GetInstance(), &CMainWindowSnapshot::DebugSnapshotLoaded);
  ASSERT_EQ(SessionFile_Load(path.toUtf8().constData()), 0);
  ASSERT_TRUE(DrainUntil([&] { return announced.count() > 0; }));
  DrainAll();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ProbeReg(probeIndex[i]), saved[i]) << names[i].toStdString();
}

TEST_F(SnapshotSim, FailedLoadSkipsOnSnapshotLoad) {
  OpenHalted();
  Select();
  ASSERT_EQ(Script_Load(QString::fromLatin1(kScript)), 0) << Script_GetLastError().toStdString();
  const QString path = File("cut.cvsnap");
  ASSERT_EQ(SessionFile_Save(path.toUtf8().constData(), kOnlyTargetData), 0);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.resize(file.size() / 2));
  file.close();
  EXPECT_NE(SessionFile_Load(path.toUtf8().constData()), 0);
  EXPECT_EQ(ScriptInt("LoadCount"), 0);
  EXPECT_GE(CSnapshotDialog::GetInstance()->GetLoadWarningCount(), 1);
}

TEST_F(SnapshotSim, WithoutConnectionMemoryComesFromImageAndRegistersFail) {
  OpenDemo();
  DEVICE_JOB disconnect = MakeJob(JT_DISCONNECT);
  Run(disconnect);
  ASSERT_FALSE(dev->IsConnected());

  // A RAM region holds the initialised data's image bytes, compared with the ELF file's.
  const CSnapshotDataItem data{SNAPSHOT_ITEM_MEMORY, kRam, 0x84};
  QByteArray bytes(0x84, '\0');
  ASSERT_EQ(SnapshotData_ReadTargetItem(&data, reinterpret_cast<U8*>(bytes.data()), nullptr, nullptr), 0);
  QFile elf(QString::fromStdString(path("demo_cm4")));
  ASSERT_TRUE(elf.open(QIODevice::ReadOnly));
  // readelf: the second LOAD segment's file bytes start at offset 0x2000.
  EXPECT_EQ(bytes, elf.readAll().mid(0x2000, 0x84));

  // A save with a CPU register fails as a whole.
  SnapshotData_ClearItems();
  CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
  CRegistersDataModel::GetInstance()->BuildCoreRegisterGroup();
  ChooseRegisters({QStringLiteral("R0")});
  dialog->GetRegionDialog()->m_regions.clear();
  dialog->GetRegionDialog()->m_names.clear();
  dialog->GetRegionDialog()->m_regions.append({kRam, 0x84});
  dialog->GetRegionDialog()->m_names.append(QStringLiteral("Data"));
  const QString path = File("offline.cvsnap");
  EXPECT_NE(SessionFile_Save(path.toUtf8().constData(), kOnlyTargetData), 0);
  SessionFile_GetLastError();
  EXPECT_NE(QString::fromUtf8(Msg_SharedBuffer).indexOf(QStringLiteral("failed to read target data item")),
            -1)
      << Msg_SharedBuffer;
  // Only the region: the save succeeds with the image's bytes.
  ChooseRegisters({});
  ASSERT_EQ(SessionFile_Save(path.toUtf8().constData(), kOnlyTargetData), 0);
  const std::vector<WalkedItem> items = WalkItems(path, kOnlyTargetData);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Bytes, bytes);

  // A loaded memory-mapped register goes into the image while there is no connection.
  const CSnapshotDataItem mmr{SNAPSHOT_ITEM_MMR, kRam + 8, 4};
  const U8 word[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(SnapshotData_WriteTargetItem(&mmr, word, nullptr), 0);
  U8 back[4] = {};
  ASSERT_EQ(SnapshotData_ReadTargetItem(&mmr, back, nullptr, nullptr), 0);
  EXPECT_EQ(memcmp(back, word, 4), 0);
}

TEST_F(SnapshotSim, ConnectedSkipsMemoryMappedRegisterAndRunningTarget) {
  OpenHalted();
  const CSnapshotDataItem mmr{SNAPSHOT_ITEM_MMR, kRam, 4};
  const U8 word[4] = {1, 2, 3, 4};
  EXPECT_EQ(SnapshotData_WriteTargetItem(&mmr, word, nullptr), -3);
  EXPECT_NE(ProbeMem(kRam, 4), QByteArray(reinterpret_cast<const char*>(word), 4));
  const CSnapshotDataItem other{0x10, kRam, 4};
  EXPECT_EQ(SnapshotData_WriteTargetItem(&other, word, nullptr), -1);
}

TEST_F(SnapshotSim, FlashDifferingInTwoSegmentsGivesTwoWarnings) {
  OpenDemo();
  // The device's flash ranges come from the device database, as selecting the device in a project does.
  {
    ProbePause pause;
    ASSERT_EQ(dev->SetConfigParam(DCP_DEVICE_INDEX, QUORIXARM_DEVICE_GetIndex("CVSIM-M4F")), 0);
  }
  ASSERT_GT(dev->GetNumFlashAreas(), 0u);
  // Code and vectors at 0 (0xFC8 bytes) and the initialised data's load image after them (0x84 bytes),
  // as readelf lists the two LOAD segments.
  const U64 size = 0x1100;
  QByteArray region(static_cast<qsizetype>(size), '\0');
  const CSnapshotDataItem item{SNAPSHOT_ITEM_MEMORY, 0, size};
  ASSERT_EQ(SnapshotData_ReadTargetItem(&item, reinterpret_cast<U8*>(region.data()), nullptr, nullptr), 0);
  EXPECT_TRUE(
      SnapshotData_CompareWithProgram(item, reinterpret_cast<const U8*>(region.constData())).isEmpty());
  // Past both segments the bytes are no business of the program file.
  region[0x1080] = static_cast<char>(region[0x1080] ^ 0xFF);
  EXPECT_TRUE(
      SnapshotData_CompareWithProgram(item, reinterpret_cast<const U8*>(region.constData())).isEmpty());
  region[0x10] = static_cast<char>(region[0x10] ^ 0xFF);
  region[0xFD0] = static_cast<char>(region[0xFD0] ^ 0xFF);
  EXPECT_EQ(
      SnapshotData_CompareWithProgram(item, reinterpret_cast<const U8*>(region.constData())),
      QStringList({QStringLiteral("FLASH memory data @ 0x0, 0xFC8 bytes,  does not match program file"),
                   QStringLiteral("FLASH memory data @ 0xFC8, 0x84 bytes,  does not match program file")}));
  // A region in RAM is never compared.
  const CSnapshotDataItem ram{SNAPSHOT_ITEM_MEMORY, kRam, size};
  EXPECT_TRUE(
      SnapshotData_CompareWithProgram(ram, reinterpret_cast<const U8*>(region.constData())).isEmpty());
}

}  // namespace

TEST_F(SnapshotSim, SelectAllAndUnselectAllChooseEveryRegisterOrNone) {
  OpenDemo();
  CRegisterSelectionDialog* regs = CSnapshotDialog::GetInstance()->GetRegisterDialog();
  CRegisterSelectionDialog::CreateModel();
  const qsizetype count =
      CRegistersDataModel::GetRegisters(CRegistersDataModel::GetInstance()->GetTopLevelItems().value(0), true)
          .size();
  ASSERT_GE(count, 16);
  // The tree's context menu holds both actions.
  QWidget* tree = CRegisterSelectionDialog::GetTreeView();
  ASSERT_NE(tree, nullptr);
  QAction* all = regs->findChild<QAction*>(QStringLiteral("actionSelectAll"));
  QAction* none = regs->findChild<QAction*>(QStringLiteral("actionUnselectAll"));
  ASSERT_TRUE(all && none);
  EXPECT_TRUE(tree->actions().contains(all) && tree->actions().contains(none));

  all->trigger();
  regs->OnButtonOkClicked();
  // A checked group stands as one path.
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedPaths.size(), 1);
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedRegisterKeys.size(), count);
  CRegisterSelectionDialog::CreateModel();
  none->trigger();
  regs->OnButtonOkClicked();
  EXPECT_TRUE(CRegisterSelectionDialog::s_SelectedPaths.isEmpty());
  EXPECT_TRUE(CRegisterSelectionDialog::s_SelectedRegisterKeys.isEmpty());
}
