// File.Load and File.SaveProjectAs as the console and project scripts run them, on a project of the
// simulated Cortex-M4 while disconnected: where a program file's image lands, the refusals of bad paths
// and addresses, and the project saved under a new name and loaded back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>

#include "core/core.h"
#include "core/inst_cache.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/project.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "target/device_job.h"

namespace {

const QString kBin = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/");

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Disconnected, the data cache answers from the program image.
QByteArray Image(U64 address, U32 size) {
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  QByteArray statuses(static_cast<qsizetype>(size), '\0');
  CDeviceDataManager::GetInstance()->ReadMemData(address, nullptr, size, 0, 1, 0,
                                                 reinterpret_cast<U8*>(bytes.data()),
                                                 reinterpret_cast<U8*>(statuses.data()));
  return bytes;
}

class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_FALSE(CDevice::GetInstance()->IsConnected());
    elf = kBin + QStringLiteral("cm4_o0.elf");
    project = WriteSimProject(dir, QStringLiteral("files.cvproj"), elf);
    ASSERT_TRUE(OpenProjectFile(project, elf));
  }
  void TearDown() override { MainWindow()->SetBinFileLoadAddr(~0ull); }

  QTemporaryDir dir;
  QString elf, project;
};

}  // namespace

TEST_F(FileCommands, LoadPlacesTheImageByFileKindAndAddress) {
  const QByteArray bin = ReadAll(kBin + QStringLiteral("cm4_o0.bin"));
  ASSERT_FALSE(bin.isEmpty());
  const U32 size = static_cast<U32>(bin.size());

  // A binary file lands at the address given.
  ASSERT_EQ(CommandErrorOf(QStringLiteral("File.Load"), {kBin + "cm4_o0.bin", QStringLiteral("0x20001000")}),
            "");
  EXPECT_EQ(Image(0x20001000, size), bin);

  // objcopy's moved S-record file is the oracle of a HEX file loaded at an address.
  // .s28 is no program extension; the S-record one is.
  const QString s28 = dir.filePath(QStringLiteral("cm4_o0_s28.mot"));
  ASSERT_TRUE(QFile::copy(kBin + "cm4_o0.s28", s28));
  ASSERT_EQ(CommandErrorOf(QStringLiteral("File.Load"), {s28}), "");
  const QByteArray moved = Image(0x00800000, size);
  EXPECT_EQ(moved, bin);
  ASSERT_EQ(CommandErrorOf(QStringLiteral("File.Load"), {kBin + "cm4_o0.hex", QStringLiteral("0x00800000")}),
            "");
  EXPECT_EQ(Image(0x00800000, size), moved);
  EXPECT_EQ(MainWindow()->GetProgramFilePath(), kBin + "cm4_o0.hex");

  // An ELF file keeps its own addresses whatever the address says.
  ASSERT_EQ(CommandErrorOf(QStringLiteral("File.Load"), {elf, QStringLiteral("0x00800000")}), "");
  EXPECT_EQ(Image(0, size), bin);
  EXPECT_EQ(MainWindow()->GetBinFileLoadAddr(), ~0ull);
}

TEST_F(FileCommands, LoadRefusesBadPathsAndAddresses) {
  const QString bin = kBin + QStringLiteral("cm4_o0.bin");
  const QString longPath =
      QStringLiteral("/tmp/") + QString(10000, QLatin1Char('x')) + QStringLiteral(".bin");
  const struct {
    QStringList Args;
    const char* Error;
  } cases[] = {
      {{bin}, "Invalid Address Parameter"},
      {{bin, QStringLiteral("zz")}, "Invalid Address Parameter"},
      {{bin, QStringLiteral("0xFFFFFFFFFFFFFFFF")}, "Invalid Address Parameter"},
      {{dir.filePath(QStringLiteral("missing.hex")), QStringLiteral("0")}, "File not found"},
      {{longPath, QStringLiteral("0")}, "File not found"},
      {{QStringLiteral("a") + QChar(0) + QStringLiteral("b.bin"), QStringLiteral("0")}, "File not found"},
      {{QStringLiteral("f(o.bin"), QStringLiteral("0")}, "File not found"},
  };
  const QString before = MainWindow()->GetProgramFilePath();
  for (const auto& c : cases) {
    const QString error = CommandErrorOf(QStringLiteral("File.Load"), c.Args);
    EXPECT_TRUE(error.startsWith(QLatin1String(c.Error)))
        << c.Args.join(u',').left(60).toStdString() << " -> " << error.toStdString();
  }
  EXPECT_EQ(MainWindow()->GetProgramFilePath(), before);
}

TEST_F(FileCommands, SaveProjectAsAddsTheExtensionOfTheFileName) {
  const int id = CmdTable_FindCommandId(QStringLiteral("File.SaveProjectAs"));
  // A dot in a folder's name is no extension.
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("p.d")));
  const QString bare = dir.filePath(QStringLiteral("p.d/x"));
  ASSERT_EQ(CmdTable_ExecuteCommand(id, bare), 1);
  const QString saved = bare + QStringLiteral(".cvproj");
  EXPECT_TRUE(QFileInfo(saved).isFile());
  EXPECT_FALSE(QFileInfo(bare).exists());
  const QStringList recent = MainWindow()->GetRecentProjects();
  ASSERT_FALSE(recent.isEmpty());
  EXPECT_EQ(recent.first(), saved);
  EXPECT_FALSE(recent.contains(project));
  // The interpreter loads the saved project back.
  EXPECT_TRUE(OpenProjectFile(saved, elf));

  const QString text =
      CommandErrorOf(QStringLiteral("File.SaveProjectAs"), {dir.filePath(QStringLiteral("p.txt"))});
  EXPECT_TRUE(text.startsWith(QStringLiteral("Invalid project filename"))) << text.toStdString();
  EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("p.txt"))).exists());

  // Without a path the dialog asks; cancelled, the result is 2 and nothing is kept to echo.
  ModalAnswerer answerer;
  CCommandConsole::GetInstance()->RemoveCommandListener(MainWindow());
  CmdTable_SetActionArgs(id, {});
  CmdTable_TriggerCommand(id);
  CCommandConsole::GetInstance()->AddCommandListener(MainWindow());
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Save Project As...")});
  EXPECT_EQ(CmdTable_GetCommandResult(id), 2);
  EXPECT_TRUE(CmdTable_GetCommandError(id).isEmpty());
  EXPECT_TRUE(CmdTable_AreActionArgsCleared(id));
  CmdTable_ResetCommandState(id);
}

namespace {

QString ProbeCommandRecord() {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  std::vector<char> buffer(static_cast<size_t>(QUORIXARM_SimGetCommandRecord(nullptr, 0)) + 1);
  QUORIXARM_SimGetCommandRecord(buffer.data(), static_cast<int>(buffer.size()));
  return QString::fromLatin1(buffer.data());
}

bool Settled() {
  CDevice* device = CDevice::GetInstance();
  return device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0 &&
         InstCache_GetPendingReads().isEmpty();
}

// The instruction cache's copy of the range; empty when the program image does not map it.
QByteArray Cached(U64 address, int size) {
  const U8* data = Core::MapImageAddr(address, static_cast<U64>(size));
  return data ? QByteArray(reinterpret_cast<const char*>(data), size) : QByteArray();
}

// A session on the simulated target that attached and halted.
bool StartSession() {
  CCommandConsole* console = CCommandConsole::GetInstance();
  console->ExecuteCommand(QStringLiteral("Debug.SetConnectMode(CM_ATTACH_HALT)"));
  console->ExecuteCommand(QStringLiteral("Debug.Start()"));
  CDevice* device = CDevice::GetInstance();
  return WaitFor([&] { return device->IsConnected() && device->IsHaltedFlag() && Settled(); }, 30000);
}

bool StopSession() {
  CCommandConsole::GetInstance()->ExecuteCommand(QStringLiteral("Debug.Stop()"));
  return WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 20000);
}

bool Requested(U64 address, U64 size) {
  for (const ADDR_RANGE& r : InstCache_GetRequestedRanges())
    if (r.Start == address && r.Size == size) return true;
  return false;
}

}  // namespace

TEST_F(FileCommands, ReadIntoInstCacheRefusals) {
  const struct {
    QStringList Args;
    const char* Error;
  } cases[] = {
      {{QStringLiteral("abc"), QStringLiteral("16")}, "Invalid parameter: abc"},
      {{QStringLiteral("0x20000000"), QStringLiteral("zz")}, "Invalid parameter: zz"},
      {{QStringLiteral("0x20000000"), QStringLiteral("0xFFFFFFFFFFFF")}, "Invalid parameter: 0xFFFFFFFFFFFF"},
      {{QStringLiteral("0x20000000")}, "Wrong parameter count"},
  };
  for (const auto& c : cases) {
    const QString error = CommandErrorOf(QStringLiteral("Debug.ReadIntoInstCache"), c.Args);
    EXPECT_TRUE(error.startsWith(QLatin1String(c.Error)))
        << c.Args.join(u',').toStdString() << " -> " << error.toStdString();
  }
  EXPECT_TRUE(InstCache_GetPendingReads().isEmpty());
}

// A RAM code range read into the cache holds the simulated memory's bytes; asked again the probe hears of
// it again but the target is not read again.
TEST_F(FileCommands, ReadIntoInstCacheOfARamRange) {
  ASSERT_TRUE(StartSession());
  CDevice* device = CDevice::GetInstance();
  const U64 address = 0x20003000;
  QByteArray code(0x40, '\0');
  for (int i = 0; i < code.size(); ++i) code[i] = static_cast<char>(0x30 + i);
  {
    QMutexLocker pause(device->GetApiLock());
    ASSERT_GE(QUORIX_WriteMemEx_64(address, static_cast<U32>(code.size()), code.data(), 0), 0);
    QUORIXARM_SimClearCommandRecord();
  }
  ASSERT_EQ(CommandErrorOf(QStringLiteral("Debug.ReadIntoInstCache"),
                           {QStringLiteral("0x20003000"), QStringLiteral("0x40")}),
            "");
  ASSERT_TRUE(WaitFor([&] { return Settled() && Requested(address, 0x40); }, 30000));
  EXPECT_EQ(Cached(address, code.size()), code);
  const QString record = ProbeCommandRecord();
  EXPECT_TRUE(record.contains(QStringLiteral("ReadIntoTraceCache 0x20003000 0x40"))) << record.toStdString();

  // Changed memory stays unread: the cache knows the range.
  {
    QMutexLocker pause(device->GetApiLock());
    const QByteArray other(code.size(), '\x55');
    ASSERT_GE(QUORIX_WriteMemEx_64(address, static_cast<U32>(other.size()), other.data(), 0), 0);
  }
  ASSERT_EQ(CommandErrorOf(QStringLiteral("Debug.ReadIntoInstCache"),
                           {QStringLiteral("0x20003000"), QStringLiteral("0x40")}),
            "");
  EXPECT_TRUE(InstCache_GetPendingReads().isEmpty());
  ASSERT_TRUE(WaitFor(Settled, 30000));
  EXPECT_EQ(Cached(address, code.size()), code);
  EXPECT_EQ(ProbeCommandRecord().count(QStringLiteral("ReadIntoTraceCache 0x20003000 0x40")), 2);

  EXPECT_TRUE(StopSession());
}

// Saved with flags 3, a snapshot holds neither target memory nor registers: the walker decodes it with xz
// and finds no target data item. Saving needs a session. Refusals: a missing file, a cancelled dialog, an
// overlong path.
TEST_F(FileCommands, SnapshotSaveAndLoadByThePath) {
  ASSERT_TRUE(StartSession());
  const QString path = dir.filePath(QStringLiteral("s.cvsnap"));
  const int save = CmdTable_FindCommandId(QStringLiteral("Debug.SaveSnapshot"));
  ASSERT_EQ(CommandErrorOf(QStringLiteral("Debug.SaveSnapshot"), {path, QStringLiteral("3")}), "");
  EXPECT_EQ(CmdTable_GetCommandResult(save), 1);
  ASSERT_TRUE(QFileInfo(path).isFile());
  QProcess walker;
  walker.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/project/snapshot_walker.py"), path,
                QStringLiteral("3"), QStringLiteral("--items")});
  ASSERT_TRUE(walker.waitForFinished(60000));
  const QString out = QString::fromUtf8(walker.readAllStandardOutput() + walker.readAllStandardError());
  EXPECT_EQ(walker.exitCode(), 0) << out.toStdString();
  for (const QString& line : out.split(u'\n'))
    EXPECT_FALSE(line.startsWith(QStringLiteral("item"))) << line.toStdString();

  const QString missing = CommandErrorOf(QStringLiteral("Debug.LoadSnapshot"), {dir.filePath("none.cvsnap")});
  EXPECT_TRUE(missing.startsWith(QStringLiteral("File not found"))) << missing.toStdString();
  const QString longPath = dir.filePath(QString(3000, QLatin1Char('s')) + QStringLiteral(".cvsnap"));
  for (const char* command : {"Debug.SaveSnapshot", "Debug.LoadSnapshot"}) {
    const QString error = CommandErrorOf(QLatin1String(command), {longPath});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid filename")))
        << command << " " << error.toStdString();
  }

  // The dialog cancelled: result 2, no error, nothing kept to echo.
  ModalAnswerer answerer;
  CCommandConsole::GetInstance()->RemoveCommandListener(MainWindow());
  CmdTable_SetActionArgs(save, {});
  CmdTable_TriggerCommand(save);
  CCommandConsole::GetInstance()->AddCommandListener(MainWindow());
  EXPECT_EQ(answerer.Seen().size(), 1);
  EXPECT_EQ(CmdTable_GetCommandResult(save), 2);
  EXPECT_TRUE(CmdTable_GetCommandError(save).isEmpty());
  EXPECT_TRUE(CmdTable_AreActionArgsCleared(save));
  CmdTable_ResetCommandState(save);
  EXPECT_TRUE(StopSession());
}

// File.NewProject during a session answered Yes: the session stops first, and the project is replaced only
// once the disconnection has completed, so that the old session's handlers run in the old project.
TEST_F(FileCommands, NewProjectWaitsForTheDisconnection) {
  ASSERT_TRUE(StartSession());
  ModalAnswerer answerer([](QWidget* box) {
    if (!ModalAnswerer::Click(box, QStringLiteral("&Yes"))) qobject_cast<QDialog*>(box)->reject();
  });
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.NewProject")));
  EXPECT_EQ(CProject::Instance()->GetFilePath(), project);
  EXPECT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 20000));
  EXPECT_TRUE(WaitFor([&] { return CProject::Instance()->GetFilePath() != project; }, 20000));
  EXPECT_FALSE(answerer.Seen().isEmpty());
}
