// The File commands as the console and project scripts run them, on a project of the simulated Cortex-M4:
// where a program file's image lands and its download while connected, the refusals of bad paths and
// addresses, the project saved under a new name and loaded back, the new project's questions, and the
// commands on the source window's documents (save, save-as, copy, reload, close, locate, show the folder).
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "core/inst_cache.h"
#include "foundation/app_data.h"
#include "foundation/file_finder.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/initial_registers.h"
#include "project/project.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "ui/dialogs/welcome_screen.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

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
  return WaitFor([&] { return device->IsConnected() && device->IsHaltedFlag() && Settled(); }, 120000);
}

bool StopSession() {
  CCommandConsole::GetInstance()->ExecuteCommand(QStringLiteral("Debug.Stop()"));
  return WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000);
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
  ASSERT_TRUE(WaitFor([&] { return Settled() && Requested(address, 0x40); }, 120000));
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
  ASSERT_TRUE(WaitFor(Settled, 120000));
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
  EXPECT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
  EXPECT_TRUE(WaitFor([&] { return CProject::Instance()->GetFilePath() != project; }, 120000));
  EXPECT_FALSE(answerer.Seen().isEmpty());
}

// Connected, a binary file loaded at an address is downloaded there: the target's memory equals the file.
TEST_F(FileCommands, LoadOfABinaryFileDownloadsItWhileConnected) {
  ASSERT_TRUE(StartSession());
  const QByteArray bin = ReadAll(kBin + QStringLiteral("cm4_o0.bin"));
  ASSERT_FALSE(bin.isEmpty());
  const U64 address = 0x20001000;
  auto memory = [&] {
    QByteArray bytes(bin.size(), '\0');
    QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
    if (QUORIX_ReadMemEx_64(address, static_cast<U32>(bytes.size()), bytes.data(), 0) < 0)
      return QByteArray();
    return bytes;
  };
  ASSERT_NE(memory(), bin);
  ModalAnswerer answerer;
  ASSERT_EQ(CommandErrorOf(QStringLiteral("File.Load"), {kBin + "cm4_o0.bin", QStringLiteral("0x20001000")}),
            "");
  EXPECT_TRUE(WaitFor([&] { return Settled() && memory() == bin; }, 120000));
  EXPECT_TRUE(answerer.Seen().isEmpty()) << answerer.Seen().join(u',').toStdString();
  EXPECT_TRUE(StopSession());
}

namespace {

// Clicks a standard button of a question; without one the question is rejected, so that no test waits.
void ClickStandard(QWidget* box, QDialogButtonBox::StandardButton which) {
  for (QDialogButtonBox* buttons : box->findChildren<QDialogButtonBox*>()) {
    if (QPushButton* b = buttons->button(which)) {
      b->click();
      return;
    }
  }
  if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
}

}  // namespace

// A modified project: File.NewProject asks to save it; Cancel keeps it and withdraws the call, No replaces
// it. The start-up's welcome choice replaces it without a question.
TEST_F(FileCommands, NewProjectAsksToSaveAModifiedProject) {
  const int id = CmdTable_FindCommandId(QStringLiteral("File.NewProject"));
  auto modify = [] {
    CORE_SCRIPT_FUNC_PARAS paras;
    std::memset(&paras, 0, sizeof paras);
    MainWindow()->OnProjectWizardFinished(&paras, {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");")});
    return CProject::Instance()->IsModified();
  };
  ASSERT_TRUE(modify());
  {
    ModalAnswerer cancel([](QWidget* box) { ClickStandard(box, QDialogButtonBox::Cancel); });
    CCommandConsole::GetInstance()->RemoveCommandListener(MainWindow());
    CmdTable_SetActionArgs(id, {});
    CmdTable_TriggerCommand(id);
    CCommandConsole::GetInstance()->AddCommandListener(MainWindow());
    EXPECT_EQ(cancel.Seen(), QStringList{QStringLiteral("Save Project Changes?")});
    EXPECT_TRUE(CmdTable_AreActionArgsCleared(id));
    CmdTable_ResetCommandState(id);
    EXPECT_TRUE(CProject::Instance()->IsModified());
  }
  {
    ModalAnswerer no([](QWidget* box) { ClickStandard(box, QDialogButtonBox::No); });
    CmdTable_ExecuteCommand(id);
    EXPECT_EQ(no.Seen(), QStringList{QStringLiteral("Save Project Changes?")});
    EXPECT_FALSE(CProject::Instance()->IsModified());
  }
  ASSERT_TRUE(modify());
  ModalAnswerer none;
  MainWindow()->ActOnWelcomeChoice(WELCOME_CHOICE_START_EMPTY, QString());
  EXPECT_TRUE(none.Seen().isEmpty());
  EXPECT_FALSE(CProject::Instance()->IsModified());
}

namespace {

class CUrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  void Open(const QUrl& url) { Urls << url; }
};

// Runs a command with text arguments as a script hands them over and leaves its state for the test to read;
// the console's after-step, which would clear it, is kept out. The caller resets the state.
void RunKeepingState(int id, const QStringList& args) {
  CCommandConsole::GetInstance()->RemoveCommandListener(MainWindow());
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  CCommandConsole::GetInstance()->AddCommandListener(MainWindow());
}

bool WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A source document open in the source window, in a folder of its own that a test may take away.
class DocumentCommands : public FileCommands {
 protected:
  void SetUp() override {
    FileCommands::SetUp();
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src")));
    doc = dir.filePath(QStringLiteral("src/doc.c"));
    ASSERT_TRUE(WriteText(doc, "int first;\n"));
    CSourceWindow::GetInstance()->Open(doc);
    ASSERT_TRUE(CSourceWindow::GetInstance()->IsOpen(doc));
    Type(QStringLiteral("x"));
    ASSERT_TRUE(CSourceWindow::GetInstance()->GetFile(doc).HasUnsavedChanges);
  }
  // Types into the shown document, which then has unsaved changes; the File commands' availability follows.
  static void Type(const QString& text) {
    CSourceWindow* source = CSourceWindow::GetInstance();
    // Should editing ask first, it is agreed to.
    ModalAnswerer agree([](QWidget* box) { ClickStandard(box, QDialogButtonBox::Yes); });
    source->GetEditor()->GetCanvas()->setFocus();
    QTest::keyClicks(source->GetEditor()->GetCanvas(), text);
    MainWindow()->UpdateActions();
  }
  void TearDown() override {
    CSourceWindow::GetInstance()->CloseAll();
    MainWindow()->UpdateActions();
    FileCommands::TearDown();
  }
  QString doc;
};

}  // namespace

// The refusals of the document and file commands, each with its catalogue text, and the recent-program
// index past the list, which does nothing and is no failure.
TEST_F(DocumentCommands, RefusalsAndIndexPastTheRecentList) {
  const QString missing = dir.filePath(QStringLiteral("src/none.c"));
  const QString longPath = QStringLiteral("/tmp/") + QString(10000, QLatin1Char('x')) + QStringLiteral(".c");
  const QString nul = dir.filePath(QStringLiteral("a")) + QChar(0) + QStringLiteral("b.c");
  const struct {
    const char* Command;
    QStringList Args;
    const char* Error;
  } cases[] = {
      {"File.Close", {missing}, "File is not open"},
      {"File.Close", {longPath}, "File is not open"},
      {"File.Save", {missing}, "File is not open"},
      {"File.SaveAs", {missing, dir.filePath(QStringLiteral("x.c"))}, "File is not open"},
      {"File.SaveCopyAs", {nul, dir.filePath(QStringLiteral("x.c"))}, "File is not open"},
      {"File.SaveAs", {doc, longPath}, "Invalid file or directory path"},
      {"File.Reload", {missing}, "Invalid parameter"},
      {"File.Reload", {longPath}, "Invalid parameter"},
      {"File.Reload", {}, "Wrong parameter count"},
      {"File.SelectInExplorer", {missing}, "Invalid file or directory path"},
      {"File.SelectInExplorer", {nul}, "Invalid file or directory path"},
      {"File.Close", {doc, doc}, "Wrong parameter count"},
  };
  CUrlRecorder browser;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "Open");
  for (const auto& c : cases) {
    const QString error = CommandErrorOf(QLatin1String(c.Command), c.Args);
    EXPECT_TRUE(error.startsWith(QLatin1String(c.Error)))
        << c.Command << " " << c.Args.join(u',').left(60).toStdString() << " -> " << error.toStdString();
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_TRUE(browser.Urls.isEmpty());
  EXPECT_TRUE(CSourceWindow::GetInstance()->IsOpen(doc));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.c"))));

  // Ten recent programs, the newest a HEX file: 10 names none, 0 opens the newest without asking.
  QStringList recent{kBin + QStringLiteral("cm4_o0.hex")};
  for (int i = 1; i < 10; ++i) {
    // Programs that exist: the list keeps no others.
    recent << dir.filePath(QStringLiteral("p%1.elf").arg(i));
    ASSERT_TRUE(QFile::copy(elf, recent.last()));
  }
  MainWindow()->SetRecentPrograms(recent);
  ASSERT_EQ(MainWindow()->GetRecentPrograms(), recent);
  const int openRecent = CmdTable_FindCommandId(QStringLiteral("File.OpenRecent"));
  ModalAnswerer answerer;
  EXPECT_EQ(CommandErrorOf(QStringLiteral("File.OpenRecent"), {QStringLiteral("10")}), "");
  EXPECT_EQ(CmdTable_ExecuteCommand(openRecent, QStringLiteral("10")), 0);
  EXPECT_EQ(MainWindow()->GetProgramFilePath(), elf);
  EXPECT_EQ(CommandErrorOf(QStringLiteral("File.OpenRecent"), {QStringLiteral("0")}), "");
  EXPECT_EQ(MainWindow()->GetProgramFilePath(), recent.first());
  EXPECT_TRUE(answerer.Seen().isEmpty()) << answerer.Seen().join(u',').toStdString();
}

// Saving in place, under a new name and as a copy, reloading from disk, closing, and showing the folder.
TEST_F(DocumentCommands, SaveReloadCloseAndShowTheFolder) {
  CSourceWindow* source = CSourceWindow::GetInstance();
  const QByteArray edited("xint first;\n");
  const int save = CmdTable_FindCommandId(QStringLiteral("File.Save"));
  RunKeepingState(save, {doc});
  EXPECT_TRUE(CmdTable_GetCommandError(save).isEmpty());
  EXPECT_EQ(CmdTable_GetActionArgs(save), QStringList{doc});
  CmdTable_ResetCommandState(save);
  EXPECT_EQ(ReadAll(doc), edited);

  // A copy leaves the document where it is; save-as moves it.
  const QString copy = dir.filePath(QStringLiteral("copy.c"));
  EXPECT_EQ(CommandErrorOf(QStringLiteral("File.SaveCopyAs"), {doc, copy}), "");
  EXPECT_EQ(ReadAll(copy), edited);
  EXPECT_TRUE(source->IsOpen(doc));
  const QString moved = dir.filePath(QStringLiteral("src/moved.c"));
  EXPECT_EQ(CommandErrorOf(QStringLiteral("File.SaveAs"), {doc, moved}), "");
  EXPECT_EQ(ReadAll(moved), edited);
  EXPECT_TRUE(source->IsOpen(moved));
  EXPECT_FALSE(source->IsOpen(doc));

  // Reloaded, the document shows what the disk holds now.
  ASSERT_TRUE(WriteText(moved, "int second;\n"));
  EXPECT_EQ(CommandErrorOf(QStringLiteral("File.Reload"), {moved}), "");
  EXPECT_EQ(source->GetDocText(moved), QStringLiteral("int second;\n"));

  // The desktop's file browser gets the folder: a file's own, or the folder named.
  CUrlRecorder browser;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "Open");
  EXPECT_EQ(CommandErrorOf(QStringLiteral("File.SelectInExplorer"), {moved}), "");
  EXPECT_EQ(CommandErrorOf(QStringLiteral("File.SelectInExplorer"), {dir.path()}), "");
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_EQ(browser.Urls, (QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("src"))),
                                       QUrl::fromLocalFile(QDir(dir.path()).absolutePath())}));

  // A folder now stands where the file was: the save fails, and the call is still kept with its path.
  ASSERT_TRUE(QFile::remove(moved));
  ASSERT_TRUE(QDir().mkpath(moved));
  Type(QStringLiteral("y"));
  RunKeepingState(save, {moved});
  EXPECT_TRUE(CmdTable_GetCommandError(save).startsWith(QStringLiteral("Invalid file or directory path")))
      << CmdTable_GetCommandError(save).toStdString();
  EXPECT_EQ(CmdTable_GetActionArgs(save), QStringList{moved});
  CmdTable_ResetCommandState(save);

  // Closed without an argument: the active document, its edits dropped on No; the call names it.
  const int close = CmdTable_FindCommandId(QStringLiteral("File.Close"));
  {
    ModalAnswerer no([](QWidget* box) { ClickStandard(box, QDialogButtonBox::No); });
    RunKeepingState(close, {});
  }
  EXPECT_TRUE(CmdTable_GetCommandError(close).isEmpty());
  EXPECT_EQ(CmdTable_GetActionArgs(close), QStringList{moved});
  CmdTable_ResetCommandState(close);
  EXPECT_FALSE(source->IsOpen(moved));
  EXPECT_EQ(CommandErrorOf(QStringLiteral("File.Close"), {moved}).left(16),
            QStringLiteral("File is not open"));
}

// The dialogs: a cancelled save-as keeps the call as it was and fails with "Invalid filename"; a located
// file becomes a file alias through Project.AddFileAlias, which the console shows.
TEST_F(DocumentCommands, CancelledSaveAsAndLocateByTheDialogs) {
  const int saveAs = CmdTable_FindCommandId(QStringLiteral("File.SaveAs"));
  {
    ModalAnswerer answerer;
    RunKeepingState(saveAs, {doc});
    EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Save doc.c As")});
  }
  EXPECT_TRUE(CmdTable_GetCommandError(saveAs).startsWith(QStringLiteral("Invalid filename")))
      << CmdTable_GetCommandError(saveAs).toStdString();
  EXPECT_FALSE(CmdTable_AreActionArgsCleared(saveAs));
  EXPECT_EQ(CmdTable_GetActionArgs(saveAs), QStringList{doc});
  CmdTable_ResetCommandState(saveAs);

  const QString given = QStringLiteral("/build/elsewhere/doc.c");
  const int locate = CmdTable_FindCommandId(QStringLiteral("File.Locate"));
  {
    ModalAnswerer cancel;
    RunKeepingState(locate, {given});
    EXPECT_EQ(cancel.Seen(), QStringList{QStringLiteral("Locate File")});
    EXPECT_TRUE(CmdTable_AreActionArgsCleared(locate));
    CmdTable_ResetCommandState(locate);
  }
  QString folder;
  ModalAnswerer choose([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return;
    folder = dialog->directory().absolutePath();
    dialog->selectFile(doc);
    static_cast<QDialog*>(dialog)->accept();
  });
  const QStringList lines = ConsoleLines(QStringLiteral("File.Locate(\"") + given + QStringLiteral("\")"));
  EXPECT_EQ(folder, QFileInfo(elf).absolutePath());
  const QString echo = QStringLiteral("Project.AddFileAlias");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
    return l.contains(echo) && l.contains(doc);
  })) << lines.join(u'\n').toStdString();
  EXPECT_EQ(CFileFinder::Instance()->ResolveFile(given, false), doc);
}

#include "file_commands_test.moc"
