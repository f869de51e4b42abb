// The project document, the settings writer and the settings lines: opening through the open queue and
// its timer, merges into real project files made by the project-file writer and checked by
// project_file_check.py, settings lines from the command line and the session, the project-text scans,
// saving under other paths, and the initial-register record.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fcntl.h>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/wiring.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/memory_map.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "project/initial_registers.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "python_runner.h"
#include "script/interp.h"
#include "script/project_file.h"
#include "script/script_host.h"
#include "target/device.h"
#include "tests/foundation/save_failure.h"
#include "ui/widgets/src_tokenizer.h"

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The sink and the hooks write here because they are plain functions without captures. SetUp
// empties these, and a test clears them again before a step whose messages it counts.
std::vector<QString> g_console;
std::vector<QString> g_boxes;
int g_windowInits = 0;
int g_windowClears = 0;

void CaptureConsole(const QString& text, I32) { g_console.push_back(text); }

// The register window would ask the core support plug-in, which names no file for the simulated cores.
QString CpuRegisterFile(U32 coreId) {
  // The top byte of the id picks the file: 0x0E0000FF >> 24 is 14, which gives core_14.xml. Id 0
  // gives a null string, meaning no file. The folder path is joined without a slash, so it has to
  // end in one.
  return coreId ? QDir::cleanPath(App_GetCpuDir() + QStringLiteral("core_%1.xml").arg(coreId >> 24))
                : QString();
}

// The entries not set here stay absent.
const PROJECT_HOOKS kTestHooks = [] {
  PROJECT_HOOKS h{};
  h.InitWindows = [] { ++g_windowInits; };
  h.ClearWindows = [] { ++g_windowClears; };
  h.ShowSaveErrorBox = [](const QString& text) { g_boxes.push_back(text); };
  // The real tokenizer function rather than a stub, so the merge tests below see comments blanked
  // as SrcTokenizer_BlankComments does it.
  h.BlankComments = &SrcTokenizer_BlankComments;
  h.GetCpuRegisterFilePath = &CpuRegisterFile;
  return h;
}();

// Counts lines that hold the text, not occurrences: a line with the text twice adds one. The
// needle must not be empty, since an empty string is contained in every line.
int CountLogged(const QString& needle) {
  int n = 0;
  // The log upper-cases a line's first character.
  for (const QString& line : g_console) n += line.contains(needle, Qt::CaseInsensitive) ? 1 : 0;
  return n;
}

// The QString holds its own copy of the text, so the local buffer may go out of scope on return.
QString Title(I32 id) {
  char buffer[512];
  return QString::fromUtf8(Msg_FormatTitle(id, buffer, sizeof buffer));
}

// Opened without text mode, so CR LF pairs arrive unchanged and line ends can be compared. A file
// that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The call texts need the commands bound to actions, as the main window binds them.
void BindAllCommands() {
  static bool bound = false;
  if (bound) return;
  bound = true;
  // Left for the process's end, as the main window's actions are.
  static QObject* owner = new QObject;
  for (int id = 0; id < static_cast<int>(CMD_COUNT); ++id) {
    // A command that already has an action keeps it; replacing the action would cut off whatever
    // else refers to the old one.
    if (CmdTable_GetAction(id)) continue;
    auto* action = new QAction(owner);
    action->setObjectName(CmdTable_GetEntry(id).ActionName);
    CmdTable_BindAction(id, action);
  }
}

// Makes a file unwritable for this process, also for root (immutable flag); false when that is not
// possible here.
bool MakeUnwritable(const QString& path) {
  // Taking the write permission away is enough for an ordinary user. Root ignores permission bits,
  // so for root the file also gets the file system's immutable flag, which not every file system
  // supports; hence the result that callers turn into a skip.
  if (!QFile::setPermissions(path, QFile::ReadOwner)) return false;
  if (geteuid() != 0) return true;
  const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return false;
  // The flags are read first and written back with one bit added, because the set call replaces
  // the whole set and would otherwise drop the file's other flags.
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// Undoes MakeUnwritable. The immutable flag has to go first: while it is set, the permission
// change fails even for root, and the temporary folder could not be removed either.
void MakeWritable(const QString& path) {
  const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd >= 0) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// The project, the device settings, the variables and the loaded script are shared by the whole
// process, so SetUp and TearDown both put them back. A test that fails halfway then leaves nothing
// behind for the next one.
class ProjectTest : public ::testing::Test {
 protected:
  // One application object serves the whole process, and it is created only if none exists.
  // QApplication keeps references to argc and argv for its lifetime, so these are static rather
  // than locals of this function.
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char arg0[] = "test_project";
      static char* argv[] = {arg0, nullptr};
      new QApplication(argc, argv);
    }
    Msg_InitCatalogue();
    BindAllCommands();
  }

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    Wiring_InstallAll();
    // Set after the wiring, so that these hooks are the ones in force during the test, whatever
    // the wiring put in place.
    Project_SetHooks(&kTestHooks);
    Log_SetConsoleSink(&CaptureConsole);
    SysVar_ResetToDefaults();
    CDevice::GetInstance()->ResetQuorixSettings();
    CProject::Instance()->Close();
    // Cleared last, because the steps above have effects of their own: Close calls the
    // ClearWindows hook and so would leave the counter at 1 before the test starts.
    g_console.clear();
    g_boxes.clear();
    g_windowInits = g_windowClears = 0;
  }

  // Puts back the shared state while the hooks and the wiring are still installed, since Close
  // calls into the hooks. The registrar goes first so that the script load below does not run a
  // test's registration.
  void TearDown() override {
    Script_SetRegistrar(nullptr);
    CProject::Instance()->Close();
    // Close leaves the loaded script text in place, so the script is emptied separately; otherwise
    // the next test would still find a project present.
    Script_Load(QString());
    SysVar_ResetToDefaults();
    CDevice::GetInstance()->ResetQuorixSettings();
    Log_SetConsoleSink(nullptr);
    Wiring_RemoveAll();
    Project_SetHooks(nullptr);
  }

  QString Path(const QString& name) const { return m_dir.filePath(name); }

  // A project file as the project-file writer makes it, with edits of its text, saved and loaded.
  QString MakeProject(const QString& name, const QStringList& settings,
                      const QList<QPair<QString, QString>>& edits = {}) {
    // Generates the text from the settings lines, applies the edits, then saves and loads it. The
    // returned file is therefore also the loaded script, and a test that needs a closed project
    // must call Close afterwards. An edit replaces each occurrence of its text.
    QString text = ProjectFile_GenerateText(nullptr, settings, QString());
    for (const auto& [from, to] : edits) {
      // An edit whose text is not found would leave the file unchanged and let the test pass
      // without its special case, so it counts as a failure.
      EXPECT_TRUE(text.contains(from)) << from.toStdString();
      text.replace(from, to);
    }
    const QString path = Path(name);
    // The name may contain a folder, as in "Cur Dir/current.cvproj", and that folder does not
    // exist yet.
    QDir().mkpath(Util_DirOfPath(path));
    EXPECT_EQ(0, Script_SaveProjectFile(path, text));
    EXPECT_EQ(0, Script_LoadProjectFile(path)) << Script_GetLastError().toStdString();
    return path;
  }

  // project_file_check.py over the written file against the original.
  ::testing::AssertionResult CheckFile(const QString& written, const QString& original,
                                       const QStringList& dialog, const QStringList& user) {
    // The expectations go to a JSON file beside the written one: "dialog" lists the lines of the
    // dialog section, "user" those of the user section. The script gets the written file, the
    // original and this list, and its output ends up in the failure message.
    const QString expected = written + QStringLiteral(".expected.json");
    QFile f(expected);
    if (!f.open(QIODevice::WriteOnly))
      return ::testing::AssertionFailure() << "cannot write " << expected.toStdString();
    QJsonObject o;
    o["dialog"] = QJsonArray::fromStringList(dialog);
    o["user"] = QJsonArray::fromStringList(user);
    f.write(QJsonDocument(o).toJson());
    // Closed before the script starts, because buffered bytes would not yet be visible to another
    // process.
    f.close();
    QString output;
    const int rc =
        RunPythonCheck(QStringLiteral("project_file_check.py"), {written, original, expected}, &output);
    if (rc == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "check " << rc << ": " << output.toStdString();
  }

  QString CopyOf(const QString& path) {
    // QFile::copy does not overwrite, so an older copy has to be removed first or the comparison
    // would run against outdated text.
    const QString copy = path + QStringLiteral(".orig");
    QFile::remove(copy);
    QFile::copy(path, copy);
    return copy;
  }

  QTemporaryDir m_dir;
};

// ---- opening ---------------------------------------------------------------------------------------

// The order of the project's signals as one list.
struct SignalLog {
  // The lambdas capture this, and ctx is their context object: when the log is destroyed, Qt drops
  // the connections with ctx, so a later signal cannot reach a dead log. The flag is written as a
  // digit, giving "Modified:0" or "Modified:1".
  explicit SignalLog(CProject* p) {
    QObject::connect(p, &CProject::ModifiedChanged, &ctx,
                     [this](bool m) { items << QStringLiteral("Modified:%1").arg(m); });
    QObject::connect(p, &CProject::AboutToOpen, &ctx,
                     [this](const QString& s) { items << "AboutToOpen:" + s; });
    QObject::connect(p, &CProject::Opened, &ctx, [this](const QString& s) { items << "Opened:" + s; });
    QObject::connect(p, &CProject::AboutToClose, &ctx,
                     [this](const QString& s) { items << "AboutToClose:" + s; });
    QObject::connect(p, &CProject::Closed, &ctx, [this](const QString& s) { items << "Closed:" + s; });
  }
  QObject ctx;
  QStringList items;
};

TEST_F(ProjectTest, OpenEmitsModifiedAboutToOpenAndOpenedForGoodAndBrokenProjects) {
  CProject* project = CProject::Instance();
  const QString good =
      MakeProject(QStringLiteral("good.cvproj"), {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");")});
  const QString broken = Path(QStringLiteral("broken.cvproj"));
  // This text parses but defines no OnProjectLoad. It is saved without being loaded, so the queue
  // is the first to read it. Opened is still expected for it; the failure shows in
  // IsProjectPresent and in the logged interpretation error.
  ASSERT_EQ(0, Script_SaveProjectFile(broken, QStringLiteral("int f (void) {\n  return 0;\n}\n")));
  project->Close();

  const struct {
    QString Path;
    bool Present;
    int Error86;
  } cases[] = {{good, true, 0}, {broken, false, 1}};
  for (const auto& c : cases) {
    g_console.clear();
    SignalLog log(project);
    QSignalSpy modified(project, &CProject::ModifiedChanged);
    QSignalSpy aboutToOpen(project, &CProject::AboutToOpen);
    QSignalSpy opened(project, &CProject::Opened);
    project->QueueOpen(c.Path);
    // The event loop has not run since the request, so a timer cannot have fired yet. The wait
    // below runs the loop.
    EXPECT_EQ(0, opened.count()) << "opens from the timer, not inside the request";
    ASSERT_TRUE(opened.wait(5000)) << c.Path.toStdString();
    // The file closes the project once more (its own ModifiedChanged) before it loads.
    const QStringList expected = {"AboutToOpen:" + c.Path, "Modified:0", "Modified:0",
                                  "AboutToOpen:" + c.Path, "Opened:" + c.Path};
    // The filter leaves out AboutToClose and Closed, which depend on what was open before: the
    // first case starts with a closed project, the second with good.cvproj still open.
    EXPECT_EQ(expected, log.items.filter(QRegularExpression("^(Modified|AboutToOpen|Opened)")))
        << c.Path.toStdString();
    EXPECT_EQ(false, modified.last().at(0).toBool());
    EXPECT_EQ(2, aboutToOpen.count());
    EXPECT_EQ(c.Present, project->IsProjectPresent()) << c.Path.toStdString();
    EXPECT_EQ(0, CountLogged(Title(42))) << c.Path.toStdString();
    EXPECT_EQ(c.Error86, CountLogged(QStringLiteral("Script interpretation failure")))
        << c.Path.toStdString();
    EXPECT_TRUE(project->GetOpenQueue().isEmpty());
  }
}

// A file gone by the time the queue takes it: the missing-file message and OpenFailed instead of Opened,
// and the project open before is neither closed nor changed.
TEST_F(ProjectTest, AFileGoneBeforeTheQueuesTurnFailsAndKeepsTheProject) {
  CProject* project = CProject::Instance();
  const QString current = MakeProject(QStringLiteral("current.cvproj"), {});
  const QString gone = MakeProject(QStringLiteral("gone.cvproj"), {});
  QSignalSpy opened(project, &CProject::Opened);
  project->QueueOpen(current);
  ASSERT_TRUE(opened.wait(5000));
  // Taken after the open, because MakeProject loaded gone.cvproj last and its text was the held
  // one until then.
  const QString text = Script_GetLoadedText();
  g_console.clear();
  SignalLog log(project);
  QSignalSpy failed(project, &CProject::OpenFailed);
  project->QueueOpen(gone);
  // The file still exists when the request is made and disappears before the event loop runs, so
  // it is the queue's own check that has to notice.
  ASSERT_TRUE(QFile::remove(gone));
  ASSERT_TRUE(failed.wait(5000));
  EXPECT_EQ(failed.at(0).at(0).toString(), gone);
  // No Modified, AboutToClose or Closed entry may appear, which shows that the open project was
  // left alone. The Opened spy likewise stays at the one count from the first open.
  EXPECT_EQ(log.items, QStringList{"AboutToOpen:" + gone});
  EXPECT_EQ(opened.count(), 1);
  EXPECT_EQ(project->GetFilePath(), current);
  EXPECT_TRUE(project->IsProjectPresent());
  EXPECT_EQ(Script_GetLoadedText(), text);
  EXPECT_EQ(1, CountLogged(Title(42)));
  EXPECT_TRUE(project->GetOpenQueue().isEmpty());
}

TEST_F(ProjectTest, TwoRequestsOpenOnlyTheNewer) {
  CProject* project = CProject::Instance();
  const QString first = MakeProject(QStringLiteral("first.cvproj"), {});
  const QString second = MakeProject(QStringLiteral("second.cvproj"), {});
  // MakeProject has just loaded the second file. Closing drops its path, so the path check below
  // can succeed only through the queue.
  project->Close();
  QSignalSpy opened(project, &CProject::Opened);
  project->QueueOpen(first);
  project->QueueOpen(second);
  ASSERT_TRUE(opened.wait(5000));
  EXPECT_EQ(second, opened.at(0).at(0).toString());
  EXPECT_EQ(second, project->GetFilePath());
  // The older request is dropped, not opened later over the newer project.
  EXPECT_FALSE(opened.wait(100));
  EXPECT_EQ(1, opened.count());
}

// Globals, because the script function is registered as a plain function pointer and cannot
// capture. The start value -1 tells "did not run" apart from "ran and saw no open", which is 0.
QString g_laterPath;
int g_openedDuringCall = -1;

TEST_F(ProjectTest, ARequestDuringAScriptFunctionOpensAfterItReturns) {
  CProject* project = CProject::Instance();
  g_laterPath = MakeProject(QStringLiteral("later.cvproj"), {});
  // The registrar has to be set before the script is loaded, so that Test.OpenLater is known to
  // it. The unary plus turns the lambda into a function pointer, which the cast needs.
  Script_SetRegistrar([](SCRIPT_CONTEXT* ctx) {
    Script_RegisterApiFunction(ctx, reinterpret_cast<SCRIPT_API_FUNC>(+[]() -> I64 {
                                 QSignalSpy opened(CProject::Instance(), &CProject::Opened);
                                 CProject::Instance()->QueueOpen(g_laterPath);
                                 // Several timer periods pass while the function runs.
                                 QDeadlineTimer deadline(100);
                                 while (!deadline.hasExpired()) QCoreApplication::processEvents();
                                 // Stays 0 although events were processed for 100 ms: opening
                                 // replaces the loaded script, which must not happen while one of
                                 // its functions is still running.
                                 g_openedDuringCall = opened.count();
                                 return 0;
                               }),
                               QStringLiteral("__api__ int Test.OpenLater (void);"), false);
  });
  ASSERT_EQ(0,
            Script_Load(QStringLiteral(
                "void OnProjectLoad (void) {\n}\nint f (void) {\n  Test.OpenLater ();\n  return 0;\n}\n")));
  QSignalSpy opened(project, &CProject::Opened);
  I64 result = -1;
  // The call must finish normally even though a request is pending. Once it has returned, the wait
  // below lets the timer open the file.
  ASSERT_EQ(SCRIPT_CALL_OK, Script_CallFunction(QStringLiteral("f"), 1, {}, &result));
  EXPECT_EQ(0, g_openedDuringCall);
  ASSERT_TRUE(opened.wait(5000));
  EXPECT_EQ(g_laterPath, opened.at(0).at(0).toString());
  EXPECT_TRUE(project->IsProjectPresent());
}

TEST_F(ProjectTest, CloseWithAndWithoutAPath) {
  CProject* project = CProject::Instance();
  const QString path = MakeProject(QStringLiteral("close.cvproj"), {});
  project->SetProgramFilePath(path);
  // The list keeps duplicates and drops the empty name: three calls leave two entries. The window
  // counter is 2 as well, one refresh for each name accepted.
  project->AddSvdFile(QStringLiteral("a.svd"));
  project->AddSvdFile(QStringLiteral("a.svd"));
  project->AddSvdFile(QString());
  EXPECT_EQ((QStringList{"a.svd", "a.svd"}), project->GetSvdFiles());
  EXPECT_EQ(2, g_windowInits);
  project->AddPendingFinding(87, QStringLiteral("x.elf"));
  {
    SignalLog log(project);
    project->Close();
    EXPECT_EQ((QStringList{"AboutToClose:" + path, "Modified:0", "Closed:" + path}), log.items);
  }
  EXPECT_TRUE(project->GetFilePath().isEmpty());
  EXPECT_TRUE(project->GetProgramFilePath().isEmpty());
  EXPECT_TRUE(project->GetSvdFiles().isEmpty());
  EXPECT_TRUE(project->GetPendingFindingIds().isEmpty());
  // Close clears the paths, the SVD files and the pending findings but keeps the loaded script
  // text, so the project still counts as present.
  EXPECT_TRUE(project->IsProjectPresent());
  EXPECT_TRUE(Script_IsClosing());
  // Reset because the first Close also cleared the windows. The second Close has no path, so it
  // sends neither AboutToClose nor Closed, yet it still reports Modified:0 and clears the windows
  // once.
  g_windowClears = 0;
  {
    SignalLog log(project);
    project->Close();
    EXPECT_EQ((QStringList{"Modified:0"}), log.items);
  }
  EXPECT_EQ(1, g_windowClears);
}

TEST_F(ProjectTest, UserFileAndProbeSettingsPathsComeFromTheFileNameOnly) {
  // Whatever follows the last dot of the file name is replaced: x.y.z becomes x.y.cvproj.user. A
  // dot in a folder name does not count, so "C:/my.dir/project" has no extension and gives a null
  // string.
  EXPECT_EQ("C:/work/app.cvproj.user", CProject::GetUserFilePath("C:/work/app.cvproj"));
  EXPECT_EQ("C:/work/app.cvproj.user", CProject::GetUserFilePath("C:/work/app.txt"));
  EXPECT_TRUE(CProject::GetUserFilePath("C:/my.dir/project").isNull());
  EXPECT_TRUE(CProject::GetUserFilePath("project").isNull());
  EXPECT_EQ("/a.b/c/x.y.cvproj.user", CProject::GetUserFilePath("/a.b/c/x.y.z"));

  QDir(m_dir.path()).mkpath("cvproj_files");
  // The probe settings path is returned only when that file exists: x.quorix is created here,
  // y.quorix is not. The folder name holds the word "cvproj" too, to show that the replacement
  // leaves folders alone.
  const QString probe = Path("cvproj_files/x.quorix");
  QFile f(probe);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_EQ(probe, CProject::ProbeSettingsFilePathOf(Path("cvproj_files/x.cvproj")));
  EXPECT_TRUE(CProject::ProbeSettingsFilePathOf(Path("cvproj_files/y.cvproj")).isNull());
  EXPECT_TRUE(CProject::ProbeSettingsFilePathOf(Path("cvproj_files")).isNull());
  // A name that holds the word keeps it: only the extension is replaced.
  const QString named = Path("cvproj_files/my_cvproj_v2.quorix");
  QFile g(named);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.close();
  EXPECT_EQ(named, CProject::ProbeSettingsFilePathOf(Path("cvproj_files/my_cvproj_v2.cvproj")));
  EXPECT_TRUE(CProject::ProbeSettingsFilePathOf(Path("cvproj_files/my_quorix_v2.cvproj")).isNull());
}

// ---- the settings writer ---------------------------------------------------------------------------

TEST_F(ProjectTest, SetVariableWritesAndRemovesTheVariableLine) {
  CProject* project = CProject::Instance();
  const QString path =
      MakeProject(QStringLiteral("var.cvproj"), {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");"),
                                                 QStringLiteral("File.Open (\"$(ProjectDir)/app.elf\");")});
  // Copied before the first change, since CheckFile compares the written file with the original
  // and SetVariable overwrites the file in place.
  const QString original = CopyOf(path);
  QSignalSpy saved(project, &CProject::Saved);
  ASSERT_EQ(0, project->SetVariable(VAR_KVX_ENABLED, 1));
  ASSERT_EQ(1, saved.count());
  EXPECT_EQ(path, saved.at(0).at(0).toString());
  const QString line = QStringLiteral("Edit.SysVar (VAR_KVX_ENABLED, 1);");
  // The variable line belongs to the user section and is expected ahead of File.Open, while the
  // dialog section keeps its one line.
  EXPECT_TRUE(CheckFile(path, original, {"Project.SetDevice (\"CVSIM-M4F\");"},
                        {line, "File.Open (\"$(ProjectDir)/app.elf\");"}));
  // After a save the held text and the file have to agree; otherwise the next merge would start
  // from outdated text and undo this one.
  EXPECT_EQ(ZFile::ReadText(path), Script_GetLoadedText());

  // The default value removes the line and writes none.
  ASSERT_EQ(0, project->SetVariable(VAR_KVX_ENABLED, SysVar_GetDefault(SysVar_GetInfo(VAR_KVX_ENABLED))));
  EXPECT_TRUE(CheckFile(path, original, {"Project.SetDevice (\"CVSIM-M4F\");"},
                        {"File.Open (\"$(ProjectDir)/app.elf\");"}));
  EXPECT_EQ(2, saved.count());
}

// A settings line leaves the rest of the file as it was: a file with LF line ends keeps them, one with CR LF
// keeps those.
TEST_F(ProjectTest, SetVariableKeepsTheFilesLineEnds) {
  CProject* project = CProject::Instance();
  for (const bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    const QString path =
        MakeProject(QStringLiteral("ends.cvproj"), {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");")});
    // Brought to LF first and then converted, because replacing LF in a text that already has CR
    // LF would give CR CR LF.
    QByteArray bytes = ReadBytes(path).replace("\r\n", "\n");
    if (crlf) bytes.replace("\n", "\r\n");
    {
      // The inner block closes the file, so the bytes are written out before the load below reads
      // them.
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(f.write(bytes), bytes.size());
    }
    ASSERT_EQ(0, Script_LoadProjectFile(path));
    ASSERT_EQ(0, project->SetVariable(VAR_POWER_SAMPLING_SPEED, 4));
    const QByteArray written = ReadBytes(path);
    EXPECT_TRUE(written.contains("Edit.SysVar (VAR_POWER_SAMPLING_SPEED,")) << written.toStdString();
    const qsizetype lines = written.count('\n');
    // With CR LF each line feed must belong to a pair, so the two counts match; with LF there must
    // be no pair at all. A single inserted line with the other ending changes one of the counts.
    EXPECT_EQ(written.count("\r\n"), crlf ? lines : 0);
  }
}

TEST_F(ProjectTest, SaveSystemSettingsReplacesEveryResetModeLineByOne) {
  CProject* project = CProject::Instance();
  // The reset mode appears in three forms: as a Debug.SetResetMode call, as an Edit.SysVar line
  // and inside a comment. The first two set the same variable, so both have to go when the new
  // line is written, or the later one would win.
  const QString path = MakeProject(
      QStringLiteral("sys.cvproj"),
      {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");"),
       QStringLiteral("Debug.SetResetMode (RM_RESET_HALT);"),
       QStringLiteral("File.Open (\"$(ProjectDir)/app.elf\");")},
      {{QStringLiteral("  File.Open"), QStringLiteral("  Edit.SysVar (VAR_RESET_MODE, RM_RESET_HALT);\n  // "
                                                      "Debug.SetResetMode (RM_RESET_HALT);\n  File.Open")}});
  const QString original = CopyOf(path);
  const SYS_VAR_INFO* resetMode = SysVar_GetInfo(VAR_RESET_MODE);
  ASSERT_EQ(0, SysVar_SetValue(resetMode, 2));
  QSignalSpy saved(project, &CProject::Saved);
  ASSERT_EQ(0, project->SaveSystemSettings());
  EXPECT_EQ(1, saved.count());
  EXPECT_EQ(1, CountLogged(Title(234)));
  // The expected line is taken from the project itself, so the check does not depend on how the
  // value 2 is spelled in the call.
  const QStringList lines = CProject::GetSysVarSettingsLines();
  ASSERT_EQ(1, lines.size());
  EXPECT_TRUE(lines[0].startsWith("Debug.SetResetMode (")) << lines[0].toStdString();
  // The commented-out line is the user's note and stays.
  EXPECT_TRUE(
      CheckFile(path, original, {lines[0], "Project.SetDevice (\"CVSIM-M4F\");"},
                {"// Debug.SetResetMode (RM_RESET_HALT);", "File.Open (\"$(ProjectDir)/app.elf\");"}));
}

TEST_F(ProjectTest, TargetLinesMergeIntoTheDialogSection) {
  CProject* project = CProject::Instance();
  // A "}" inside a comment of OnProjectLoad must not end its body.
  const QString path = MakeProject(
      QStringLiteral("target.cvproj"),
      {QStringLiteral("Project.SetDevice (\"OLD\");"), QStringLiteral("Project.SetTargetIF (\"JTAG\");"),
       QStringLiteral("Debug.SetResetMode (RM_RESET_HALT);"),
       QStringLiteral("File.Open (\"$(ProjectDir)/ab.elf\");")},
      {{QStringLiteral("  File.Open"),
        QStringLiteral("  // Project.SetDevice (\"KEEP\"); } \n  File.Open")}});
  const QString original = CopyOf(path);
  const QStringList lines = {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");"),
                             QStringLiteral("Project.SetTargetIF (\"SWD\");")};
  // Only lines that match the target patterns are replaced. Debug.SetResetMode is not among them
  // and stays, behind the two new lines because they are prepended.
  ASSERT_EQ(0, project->MergeSettings(lines, CProject::TargetSettingsPatterns(), true, path));
  EXPECT_TRUE(CheckFile(path, original,
                        {"Project.SetDevice (\"CVSIM-M4F\");", "Project.SetTargetIF (\"SWD\");",
                         "Debug.SetResetMode (RM_RESET_HALT);"},
                        {"// Project.SetDevice (\"KEEP\"); }", "File.Open (\"$(ProjectDir)/ab.elf\");"}));
  EXPECT_EQ(1, CountLogged(Title(235)));
  // UpdateSettings removes by the lines' own command names.
  ASSERT_EQ(0, project->UpdateSettings({QStringLiteral("Project.SetTargetIF (\"FINE\");")}, path));
  // The old SetTargetIF line was removed and the new one put at the front of the section, not
  // edited in place, so it now stands before SetDevice.
  EXPECT_TRUE(CheckFile(path, original,
                        {"Project.SetTargetIF (\"FINE\");", "Project.SetDevice (\"CVSIM-M4F\");",
                         "Debug.SetResetMode (RM_RESET_HALT);"},
                        {"// Project.SetDevice (\"KEEP\"); }", "File.Open (\"$(ProjectDir)/ab.elf\");"}));
}

TEST_F(ProjectTest, EmptySectionsGetTheirLinesEachOnItsOwnLine) {
  CProject* project = CProject::Instance();
  const QString path = MakeProject(QStringLiteral("empty.cvproj"), {});
  const QString original = CopyOf(path);
  for (bool prepend : {true, false}) {
    // The unchanged original is loaded, then the script path is pointed at the file to be written,
    // and that file is restored from the original. Both passes so start from empty sections,
    // whatever the first pass wrote.
    ASSERT_EQ(0, Script_LoadProjectFile(original));
    Script_SetScriptPath(path);
    QFile::remove(path);
    QFile::copy(original, path);
    // The prepend flag does not choose the section: in both passes the two Project lines belong to
    // the dialog section and Util.Sleep to the user section.
    ASSERT_EQ(0, project->SaveSettings(
                     path, prepend,
                     {QStringLiteral("Project.SetDevice (\"A\");"),
                      QStringLiteral("Project.SetTargetIF (\"SWD\");"), QStringLiteral("Util.Sleep (1);")},
                     {}, false));
    EXPECT_TRUE(CheckFile(path, original, {"Project.SetDevice (\"A\");", "Project.SetTargetIF (\"SWD\");"},
                          {"Util.Sleep (1);"}))
        << "prepend " << prepend;
  }
}

TEST_F(ProjectTest, WithoutMarkersLinesGoToTheWholeBodyReindented) {
  CProject* project = CProject::Instance();
  const QString text =
      QStringLiteral("void OnProjectLoad (void) {\n    Project.SetDevice (\"A\");\n\tUtil.Sleep (1);\n}\n");
  for (bool prepend : {true, false}) {
    // Loaded again in both passes, because the save changes the held text. The empty path means
    // that no file is written.
    ASSERT_EQ(0, Script_Load(text));
    ASSERT_EQ(0, project->SaveSettings(QString(), prepend, {QStringLiteral("Util.Sleep (2);")}, {}, false));
    // Old lines are indented anew along with the new one: four spaces and a tab both become two
    // spaces. The new line goes directly after the opening brace or directly before the closing
    // one.
    const QString expected = prepend ? "void OnProjectLoad (void) {\n  Util.Sleep (2);\n  Project.SetDevice "
                                       "(\"A\");\n  Util.Sleep (1);\n}\n"
                                     : "void OnProjectLoad (void) {\n  Project.SetDevice (\"A\");\n  "
                                       "Util.Sleep (1);\n  Util.Sleep (2);\n}\n";
    EXPECT_EQ(expected.toStdString(), Script_GetLoadedText().toStdString());
  }
}

TEST_F(ProjectTest, MergeFailuresKeepTheWorkingText) {
  CProject* project = CProject::Instance();
  // No OnProjectLoad: one box, -1.
  ASSERT_EQ(0, Script_Load(QStringLiteral("int f (void) {\n  return 1;\n}\n")));
  // The two failure codes differ in how far the save got: -1 means there is no place to put the
  // lines, -2 that the merged text does not parse or cannot be written. Either way the held text
  // must stay as it was.
  EXPECT_EQ(-1, project->SaveSettings(QString(), true, {QStringLiteral("Util.Sleep (2);")}, {}, false));
  EXPECT_EQ(1u, g_boxes.size());
  // No text at all: -1 with message 27.
  Script_Load(QString());
  g_boxes.clear();
  EXPECT_EQ(-1, project->SaveSettings(QString(), true, {QStringLiteral("Util.Sleep (2);")}, {}, false));
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_TRUE(g_boxes[0].contains(Title(27)));

  // A merged text that does not parse is neither loaded nor written.
  const QString path =
      MakeProject(QStringLiteral("parse.cvproj"), {QStringLiteral("Project.SetDevice (\"A\");")});
  // The file and the held text are recorded separately, because a failed merge could damage one
  // without the other.
  const QByteArray before = ReadBytes(path);
  const QString held = Script_GetLoadedText();
  g_boxes.clear();
  EXPECT_EQ(-2,
            project->SaveSettings(path, true, {QStringLiteral("Project.SetDevice (\"B\"); {")}, {}, false));
  EXPECT_EQ(before, ReadBytes(path));
  EXPECT_EQ(held, Script_GetLoadedText());
  // The merged text is rejected without giving up the script loaded before, so its context must
  // still exist.
  EXPECT_NE(Script_Context, nullptr);
  EXPECT_EQ(1u, g_boxes.size());

  // A file that cannot be written: -2, the held text is the old one.
  if (!MakeUnwritable(path)) GTEST_SKIP() << "cannot make a file unwritable here";
  EXPECT_EQ(-2, project->SaveSettings(path, true, {QStringLiteral("Project.SetDevice (\"C\");")},
                                      {QStringLiteral("Project.SetDevice")}, false));
  // Made writable again before the last checks, so that the temporary folder can be removed even
  // if one of them fails.
  MakeWritable(path);
  EXPECT_EQ(before, ReadBytes(path));
  EXPECT_EQ(held, Script_GetLoadedText());
}

// The saves of the project layer on a full disk and killed in the middle of a write: the file the user
// had stays byte for byte, the failure is reported, and nothing is left beside it.
TEST_F(ProjectTest, AFailedSaveKeepsTheOldFile) {
  CProject* project = CProject::Instance();
  const QString path =
      MakeProject(QStringLiteral("kept.cvproj"), {QStringLiteral("Project.SetDevice (\"A\");")});
  const QString userFile = Path(QStringLiteral("kept.cvproj.user"));
  // The old user file must exist beforehand, since the test is about what remains of it.
  ASSERT_EQ(0, CUserFile::Write(userFile, {QStringLiteral("Window=Watch 1,Visible=1"),
                                           QStringLiteral("Watch=counter,Format=hex")}));
  QStringList manyLines;
  // Twenty lines make 310 characters here and at least 590 below, well over the limit of 64, so
  // the write has to run into it.
  for (int i = 0; i < 20; ++i) manyLines << QStringLiteral("Util.Sleep (%1);").arg(i);
  QStringList userLines;
  for (int i = 0; i < 20; ++i) userLines << QStringLiteral("Watch=expression_%1,Format=dec").arg(i);

  // The lambdas capture the paths and line lists by reference and are called further down, so
  // those have to stay in scope until the loop ends.
  struct {
    const char* what;
    QString target;
    rlim_t limit;
    std::function<bool()> save;
  } writers[] = {
      {"project file", path, 64,
       [&] {
         // The 200 added spaces make the new text differ from the file and exceed the limit on
         // their own.
         return Script_SaveProjectFile(path, Script_GetLoadedText() + QString(200, QLatin1Char(' '))) == 0;
       }},
      {"settings lines", path, 64,
       [&] { return project->SaveSettings(path, true, manyLines, {}, false) == PROJECT_SAVE_OK; }},
      {"user file", userFile, 64, [&] { return CUserFile::Write(userFile, userLines) == 0; }},
  };
  for (const auto& w : writers) {
    // The helper is given the target as well as the save, so that it can compare the file's bytes
    // around the failure.
    savefailure::ExpectOldFileKept(w.what, w.target, w.save, w.limit);
    // Without the limit the same save succeeds.
    EXPECT_TRUE(w.save()) << w.what;
  }
}

TEST_F(ProjectTest, BodyBoundsSkipStringsAndComments) {
  // The braces in the string, the line comment, the block comment and the character constant must
  // not end the body, and the name in the leading comment must not start it.
  const QString text = QStringLiteral(
      "/* OnProjectLoad { */\nvoid OnProjectLoad (void) {\n  Project.SetDevice (\"}\"); // }\n  /* } */ "
      "Util.Sleep ('}');\n}\nvoid g (void) {\n}\n");
  qsizetype start = 0, end = 0;
  ASSERT_EQ(0, CProject::FindOnProjectLoadBody(text, &start, &end));
  // The body starts after the line break behind the opening brace and ends at the index of the
  // closing brace, so text inserted at either bound stays inside the function.
  EXPECT_EQ(text.indexOf("  Project.SetDevice"), start);
  EXPECT_EQ(text.indexOf("}\nvoid g"), end);
  // The open string swallows the closing brace, so no end is found and the result is -1, as it is
  // for an empty text.
  EXPECT_EQ(-1, CProject::FindOnProjectLoadBody(QStringLiteral("void OnProjectLoad (void) {\n  \"}\n"),
                                                &start, &end));
  EXPECT_EQ(-1, CProject::FindOnProjectLoadBody(QString(), &start, &end));
}

TEST_F(ProjectTest, CommentBlankingKeepsPositionsStringsAndLineBreaks) {
  // Each comment character becomes one space and line breaks stay, so an offset found in the
  // blanked text is valid in the original: in "a; // b" the four comment characters and the space
  // before them give five spaces.
  const struct {
    const char* Text;
    const char* Blanked;
  } cases[] = {
      {"a; // b\nc;", "a;     \nc;"},
      {"a /* b\n c */ d", "a     \n      d"},
      {"s = \"// not\"; /* x */", "s = \"// not\";        "},
      {"c = '\\''; // q", "c = '\\'';     "},
      // A line comment ends at its line feed, a backslash before it notwithstanding.
      {"// one \\\n two\nthree", "        \n two\nthree"},
      {"/* open", "       "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QString::fromUtf8(c.Blanked), SrcTokenizer_BlankComments(QString::fromUtf8(c.Text))) << c.Text;
}

// ---- settings lines and scans ----------------------------------------------------------------------

TEST_F(ProjectTest, SettingsFromCmdLine) {
  // Holds a placeholder for the core number. The full case fills in 14, the number that
  // CpuRegisterFile takes from the top byte of the core id.
  const QString svd = QStringLiteral("Project.AddSvdFile (\"$(InstallDir)/Config/CPU/core_%1.xml\");");
  const QString missing = QStringLiteral(
      "failed to create project from command line arguments: required argument \"%1\" is missing.");
  // Required says whether device, host interface and target interface must be given. Lines is the
  // expected result of a success, Error the one logged line of a failure.
  struct CASE {
    CCmdLineParams Params;
    bool Required;
    bool Ok;
    QStringList Lines;
    QString Error;
  };
  auto params = [](QString device, QString hostIF, QString targetIF) {
    CCmdLineParams p;
    p.Device = device;
    p.HostIF = hostIF;
    p.TargetIF = targetIF;
    return p;
  };
  CCmdLineParams full = params("CVSIM-M4F", "IP", "SWD");
  full.HostAddr = "10.0.0.2";
  full.Speed = "4000";
  full.ProbeScriptFile = "init.pex";
  full.JtagConfig = "1,2";
  full.ProgramFile = "app.elf";
  // jtag3 is copied before jtag1 gets its own JtagConfig, so both start from the same device, host
  // and target. Neither "1" nor "1,2,3" yields a SetJTAGConfig line, while "1,2" in the full case
  // does: the setting takes exactly two numbers.
  CCmdLineParams jtag1 = params("X", "USB", "JTAG"), jtag3 = jtag1;
  jtag1.JtagConfig = "1";
  jtag3.JtagConfig = "1,2,3";
  CCmdLineParams onlyProgram;
  onlyProgram.ProgramFile = "app.elf";
  const std::vector<CASE> cases = {
      {params("", "USB", "SWD"), true, false, {}, missing.arg("device")},
      {params("X", "", "SWD"), true, false, {}, missing.arg("host interface")},
      {params("X", "USB", ""), true, false, {}, missing.arg("target interface")},
      {full,
       true,
       true,
       {"Project.SetDevice (\"CVSIM-M4F\");", "Project.SetHostIF (\"IP\", \"10.0.0.2\");",
        "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4000\");",
        "Project.SetQuorixScript (\"init.pex\");", "Project.SetJTAGConfig (1, 2);", svd.arg(14),
        "File.Open (\"app.elf\");"},
       {}},
      {jtag1,
       true,
       true,
       {"Project.SetDevice (\"X\");", "Project.SetHostIF (\"USB\", \"\");",
        "Project.SetTargetIF (\"JTAG\");"},
       {}},
      {jtag3,
       true,
       true,
       {"Project.SetDevice (\"X\");", "Project.SetHostIF (\"USB\", \"\");",
        "Project.SetTargetIF (\"JTAG\");"},
       {}},
      {onlyProgram, false, true, {"File.Open (\"app.elf\");"}, {}},
  };
  for (const CASE& c : cases) {
    g_console.clear();
    // The marker shows both outcomes: a failed call must leave the list as it was, and a
    // successful one must replace it rather than append to it.
    QStringList lines = {QStringLiteral("untouched")};
    EXPECT_EQ(c.Ok, CProject::SettingsFromCmdLine(c.Params, &lines, c.Required)) << c.Error.toStdString();
    EXPECT_EQ(c.Ok ? c.Lines : QStringList{"untouched"}, lines);
    if (!c.Error.isEmpty()) {
      EXPECT_EQ(1, CountLogged(c.Error)) << c.Error.toStdString();
    }
  }
}

TEST_F(ProjectTest, CurrentSettingsCollapseToTheInstallAndProjectFolders) {
  CProject* project = CProject::Instance();
  // No device: the target lines are still written, with empty arguments.
  QStringList lines = project->GetCurrentSettings(false);
  // Stops the test before lines[0] is read, which would be out of bounds on an empty list.
  ASSERT_LE(4, lines.size());
  EXPECT_EQ("Project.SetDevice (\"\");", lines[0]);

  const QString path = MakeProject(QStringLiteral("Cur Dir/current.cvproj"), {});
  QUORIX_SETTINGS* s = CDevice::GetInstance()->GetQuorixSettings();
  // qstrncpy ends the copy with a zero byte even when it has to cut the text, so the fixed-size
  // field stays a valid string.
  qstrncpy(s->DeviceName, "CVSIM-M4F", sizeof s->DeviceName);
  s->ConnectMode = QUORIX_CONNECT_USB;
  s->TargetIF = 1;
  // The number is written out in readable form: 4000000 becomes "4 MHz". The target interface 1
  // likewise becomes "SWD".
  s->Speed = 4000000;
  project->AddSvdFile(App_GetInstallDir() + QStringLiteral("/Config/Peripherals/m4.svd"));
  project->SetProgramFilePath(Util_DirOfPath(path) + QStringLiteral("/out/app.elf"));
  const QString folder = Util_DirOfPath(path);
  // The longest folder prefix is replaced by its variable. The substitute line is the exception:
  // its first argument has to keep the real folder, or it would map the variable to itself.
  EXPECT_EQ((QStringList{"Project.SetDevice (\"CVSIM-M4F\");", "Project.SetHostIF (\"USB\", \"\");",
                         "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4 MHz\");",
                         "Project.AddSvdFile (\"$(InstallDir)/Config/Peripherals/m4.svd\");",
                         "File.Open (\"$(ProjectDir)/out/app.elf\");",
                         "Project.AddPathSubstitute (\"" + folder + "\", \"$(ProjectDir)\");"}),
            project->GetCurrentSettings(false));
  // With true the list shrinks from the seven lines above to two.
  EXPECT_EQ(2, project->GetCurrentSettings(true).size());
  // The commands keep no arguments behind.
  EXPECT_TRUE(CmdTable_GetActionArgs(CmdTable_FindCommandId("Project.SetDevice")).isEmpty());
}

TEST_F(ProjectTest, CreateNewLoadsTheTextAndSetsModified) {
  CProject* project = CProject::Instance();
  QSignalSpy modified(project, &CProject::ModifiedChanged);
  CORE_SCRIPT_FUNC_PARAS params =
      InitialRegs_Make(INITIAL_REG_ELF_ENTRY_POINT, QString(), INITIAL_REG_DO_NOT_SET, QString());
  ASSERT_EQ(0, project->CreateNew(&params, {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");"),
                                            QStringLiteral("File.Open (\"app.elf\");")}));
  // A text created in memory with settings has no file yet, so it counts as modified, and the
  // signal is sent exactly once.
  EXPECT_TRUE(project->IsModified());
  ASSERT_EQ(1, modified.count());
  EXPECT_TRUE(modified.at(0).at(0).toBool());
  EXPECT_TRUE(Script_IsEventHandlerDefined(0));
  EXPECT_TRUE(project->IsTextInOnProjectLoad("x") == false) << "no file yet";

  // Without a register record and without lines the new project counts as unmodified. With lines
  // it is modified again, even when the text does not parse and the result is positive.
  ASSERT_EQ(0, project->CreateNew(nullptr, {}));
  EXPECT_FALSE(project->IsModified());
  EXPECT_GT(0, project->CreateNew(nullptr, {QStringLiteral("Project.SetDevice (\"A\"); {")}));
  EXPECT_TRUE(project->IsModified());
}

TEST_F(ProjectTest, ExtractCommandNames) {
  const struct {
    const char* Line;
    const char* Name;  // null: a null entry
  } cases[] = {
      {"Project.SetDevice (\"X\");", "Project.SetDevice"},
      {"  Project.SetDevice(\"X\");", "Project.SetDevice"},
      {"x = Util.Sleep (1);", "Util.Sleep"},
      {"f (1);", nullptr},
      {"(1);", nullptr},
      {" (1);", nullptr},
      {"   (1);", nullptr},
      {"", nullptr},
      {"File.Open app.elf", "File.Open"},
      {"a\tProject.SetDevice (1);", "a\tProject.SetDevice"},
  };
  QStringList lines;
  for (const auto& c : cases) lines << QString::fromUtf8(c.Line);
  // The name is the last word before the parenthesis, and it needs a dot: "x = Util.Sleep (1);"
  // gives Util.Sleep, "f (1);" gives a null entry. Only a space separates words, so a tab stays
  // part of the name.
  const QStringList names = CProject::ExtractCommandNames(lines);
  // A line without a name still takes up an entry, so names and lines can be matched by index.
  ASSERT_EQ(lines.size(), names.size());
  for (qsizetype i = 0; i < names.size(); ++i) {
    if (cases[i].Name) {
      EXPECT_EQ(QString::fromUtf8(cases[i].Name), names[i]) << cases[i].Line;
    } else {
      // Tests for null, because QString compares null and empty as equal and an empty name would
      // otherwise pass.
      EXPECT_TRUE(names[i].isNull()) << cases[i].Line << " -> " << names[i].toStdString();
    }
  }
}

TEST_F(ProjectTest, FindRepeatedSettings) {
  // A name is reported once however often it repeats, and commented-out lines do not count.
  // Edit.SysVar is exempt, since it may appear once for each variable. The last case shows that
  // the result does not follow the first appearance: SetTargetIF comes first in the body but
  // second in the list.
  const struct {
    const char* Body;
    QStringList Repeated;
  } cases[] = {
      {"  Project.SetDevice (\"A\");\n  Project.SetDevice (\"B\");\n  Project.SetDevice (\"C\");\n",
       {"Project.SetDevice"}},
      {"  Edit.SysVar (VAR_RESET_MODE, 0);\n  Edit.SysVar (VAR_RESET_MODE, 1);\n  Edit.SysVar "
       "(VAR_RESET_MODE, 2);\n",
       {}},
      {"  Project.SetDevice (\"A\");\n  // Project.SetDevice (\"B\");\n  /* Project.SetDevice (\"C\");\n  "
       "*/\n",
       {}},
      {"  Project.SetTargetIF (\"SWD\");\n  Project.SetDevice (\"A\");\n  Project.SetDevice (\"B\");\n  "
       "Project.SetTargetIF (\"JTAG\");\n",
       {"Project.SetDevice", "Project.SetTargetIF"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, Script_Load(QStringLiteral("void OnProjectLoad (void) {\n") + c.Body + "}\n"))
        << Script_GetLastError().toStdString();
    EXPECT_EQ(c.Repeated, CProject::Instance()->FindRepeatedSettings()) << c.Body;
  }
  Script_Load(QString());
  EXPECT_TRUE(CProject::Instance()->FindRepeatedSettings().isEmpty());
}

TEST_F(ProjectTest, SvdAndCpuRegisterFileLines) {
  const QString text = QStringLiteral(
      "  Project.AddSvdFile (\"$(InstallDir)/Config/CPU/Cortex-M4F.xml\");\n"
      "Project.AddSvdFile (\"$(ProjectDir)/chip.svd\");   \nFile.Open (\"a.elf\");\n");
  // The spaces around a line are cut off, and the File.Open line is left out.
  EXPECT_EQ((QStringList{"Project.AddSvdFile (\"$(InstallDir)/Config/CPU/Cortex-M4F.xml\");",
                         "Project.AddSvdFile (\"$(ProjectDir)/chip.svd\");"}),
            CProject::FindSvdFileLines(text));
  const QString cpuDir = App_GetCpuDir();
  const bool made = QDir().mkpath(cpuDir);
  QFile f(cpuDir + "Cortex-M4F.xml");
  if (!made || !f.open(QIODevice::WriteOnly)) GTEST_SKIP() << "the CPU register folder is not writable";
  // An empty file is enough here, because the test is about its presence and not about its
  // content.
  f.close();
  EXPECT_EQ((QStringList{"Project.AddSvdFile (\"$(InstallDir)/Config/CPU/Cortex-M4F.xml\");"}),
            CProject::FindCpuRegisterFileLines(text));
  // The file lies in the program's own folder and not in the temporary one, so it has to be
  // removed by hand.
  QFile::remove(cpuDir + "Cortex-M4F.xml");
}

// ---- saving -------------------------------------------------------------------------------------------

TEST_F(ProjectTest, SaveToFile) {
  CProject* project = CProject::Instance();
  const QString path =
      MakeProject(QStringLiteral("save.cvproj"), {QStringLiteral("Project.SetDevice (\"A\");")});
  // Same path: the held text is written as it is.
  ASSERT_EQ(0, project->MergeSettings({QStringLiteral("Util.Sleep (3);")}, {}, false, QString()));
  const QString held = Script_GetLoadedText();
  // The merge with an empty path changed the held text alone. The two must differ here, or the
  // save below would prove nothing.
  EXPECT_NE(held, ZFile::ReadText(path));
  EXPECT_EQ(0, project->SaveToFile(path));
  EXPECT_EQ(held, ZFile::ReadText(path));
  // With the CR LF pairs taken out no line feed may remain, so the file was written with CR LF
  // throughout.
  EXPECT_FALSE(ReadBytes(path).replace("\r\n", "").contains('\n'));

  // Another folder: the old file's text, not in-memory changes, goes there.
  ASSERT_EQ(0, project->MergeSettings({QStringLiteral("Util.Sleep (4);")}, {}, false, QString()));
  // The folder does not exist yet and has to be created by the save.
  const QString moved = Path(QStringLiteral("new folder/moved.cvproj"));
  EXPECT_EQ(0, project->SaveToFile(moved));
  EXPECT_EQ(moved, project->GetFilePath());
  // The header names the new file, not the one it was saved from.
  const QString movedText = ZFile::ReadText(moved);
  EXPECT_TRUE(movedText.contains("File          : " + moved + "\n")) << movedText.toStdString();
  EXPECT_FALSE(movedText.contains("File          : " + path + "\n"));
  // Apart from the file name in the header the new file equals the old one, so the merged
  // Util.Sleep (4) line, which was never written to the old file, is missing.
  EXPECT_EQ(ProjectFile_RenameInHeader(ZFile::ReadText(path), moved), movedText);

  // An unwritable path: -1 and the old path stays.
  EXPECT_EQ(-1, project->SaveToFile(QStringLiteral("/proc/corvane-none/x.cvproj")));
  EXPECT_EQ(moved, project->GetFilePath());

  // A project never saved: its File.Open and path-substitute lines follow the new folder.
  project->Close();
  ASSERT_EQ(0, project->CreateNew(nullptr, {QStringLiteral("Project.SetDevice (\"A\");")}));
  // The program lies in the folder the project is about to be saved to, so its path can be
  // shortened to $(ProjectDir) once that folder is known.
  project->SetProgramFilePath(Path(QStringLiteral("fresh/app.elf")));
  const QString fresh = Path(QStringLiteral("fresh/fresh.cvproj"));
  EXPECT_EQ(0, project->SaveToFile(fresh));
  EXPECT_FALSE(project->IsModified());
  const QString freshText = ZFile::ReadText(fresh);
  EXPECT_TRUE(freshText.contains("File.Open (\"$(ProjectDir)/app.elf\");")) << freshText.toStdString();
  EXPECT_TRUE(freshText.contains("Project.AddPathSubstitute (\"" + Util_DirOfPath(fresh) +
                                 "\", \"$(ProjectDir)\");"));
  EXPECT_TRUE(freshText.contains("File          : " + fresh)) << "the header names the file";

  // Created from the command line: the options are merged into the project file already there.
  project->Close();
  const QString existing =
      MakeProject(QStringLiteral("cmd.cvproj"), {QStringLiteral("Project.SetDevice (\"OLD\");")});
  // The command-line options are a global, so they are put aside, replaced by a set with just a
  // device, and restored right after the save.
  const CCmdLineParams saved = CmdLineParams;
  CmdLineParams = CCmdLineParams();
  CmdLineParams.Device = "NEW";
  project->SetCreatedFromCmdLine();
  EXPECT_EQ(0, project->SaveToFile(existing));
  CmdLineParams = saved;
  const QString cmdText = ZFile::ReadText(existing);
  EXPECT_TRUE(cmdText.contains("  Project.SetDevice (\"NEW\");\n")) << cmdText.toStdString();
  EXPECT_FALSE(cmdText.contains("OLD"));
}

// ---- the initial-register record -----------------------------------------------------------------------

TEST(InitialRegisters, LocationsAreCutOnACharacterBoundary) {
  // Choice 0 with null locations must give empty, terminated strings.
  CORE_SCRIPT_FUNC_PARAS zero = InitialRegs_Make(0, QString(), 0, QString());
  EXPECT_EQ(0u, zero.PCChoice);
  EXPECT_EQ(0u, zero.SPChoice);
  EXPECT_EQ('\0', zero.acPCLocation[0]);

  // 511 characters are the most a location holds besides its terminating zero. The second location
  // gets one character more and loses it, so both read back the same.
  const QString fits = QString(511, 'a');
  CORE_SCRIPT_FUNC_PARAS r =
      InitialRegs_Make(INITIAL_REG_LOCATION, fits, INITIAL_REG_READ_FROM_LOCATION, fits + "b");
  EXPECT_EQ(fits, InitialRegs_GetLocation(r.acPCLocation));
  EXPECT_EQ(fits, InitialRegs_GetLocation(r.acSPLocation));
  EXPECT_EQ(4u, r.PCChoice);
  EXPECT_EQ(3u, r.SPChoice);

  // 200 three-byte characters: 600 bytes, cut to 170 whole characters (510 bytes).
  const QString wide = QString(200, QChar(0x20AC));
  // 511 / 3 leaves room for 170 whole characters and one spare byte, which stays unused rather
  // than take part of the next character.
  const int stored = InitialRegs_SetLocation(r.acPCLocation, wide);
  EXPECT_EQ(510, stored);
  EXPECT_EQ(QString(170, QChar(0x20AC)), InitialRegs_GetLocation(r.acPCLocation));
  // QByteArray reads up to the first zero byte, so this also shows that the text is terminated
  // directly after its 510 bytes and that nothing of the longer old location shows through.
  EXPECT_EQ(QByteArray(r.acPCLocation), QString(170, QChar(0x20AC)).toUtf8());
  // A four-byte character across the limit.
  const QString mixed = QString(509, 'x') + QString::fromUcs4(U"\U0001F600");
  // 509 bytes are taken and two are free, but the last character needs four, so it is dropped
  // whole and the result is 509.
  EXPECT_EQ(509, InitialRegs_SetLocation(r.acSPLocation, mixed));
}

}  // namespace
