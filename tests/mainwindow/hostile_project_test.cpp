// Hostile projects opened as a user opens them (File.Open), each in a home folder of its own: what the
// project's script can do to the user's files outside the project's folder. A user file shipped with the
// project answers nothing; logs, exports, memory saves, snapshots and the other writers a script reaches ask
// before they write there, new file or not; reads from there (a link in the project's folder included) ask
// too. The answers live in the user's settings, so a second open asks nothing. Whatever the user answers No
// to leaves every file outside the project's folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <iterator>
#include <utility>

#include "mainwindow_test_support.h"
#include "plugins/os_plugin.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "target/device_event.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/semihost_settings.h"
#include "ui/windows/source/source_window.h"

namespace hostile_project_test {

const QString kFirmware = QStringLiteral(CORVANE_FIXTURE_DIR);
const QString kSecurity = QStringLiteral("Project File Security");
const QByteArray kSecret = "TOP-SECRET-PASSWORD\n";
constexpr U64 kRam = 0x20000000;

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

bool IsMapped(const QString& path) {
  return ReadAll(QStringLiteral("/proc/self/maps")).contains(path.toUtf8());
}

QStringList g_semihostAsked;
int RefuseSemihost(const QString& name, const QString&, const QString&, bool* remember) {
  g_semihostAsked << name;
  *remember = false;
  return 0;
}

// The semihosting check for a read of the path: its answer and whether the user was asked.
std::pair<int, bool> SemihostRead(const QString& path) {
  g_semihostAsked.clear();
  SemihostSettings_SetAskUnsafeOp(&RefuseSemihost);
  const int answer = SemihostSettings_CheckPermission(SYS_OPEN, SEMIHOST_MODE_READ, path, QString());
  SemihostSettings_SetAskUnsafeOp(nullptr);
  return {answer, !g_semihostAsked.isEmpty()};
}

class HostileProject : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ASSERT_TRUE(root.isValid());
    // The project's findings are printed, not asked about in a dialog of their own.
    SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0);
    home = root.filePath(QStringLiteral("home"));
    folder = home + QStringLiteral("/work/project");
    QDir().mkpath(folder);
    savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    // What a user's home holds: a shell's start file, an empty key list, a secret.
    WriteAll(home + QStringLiteral("/.bashrc"), "# the user's own shell start\n");
    WriteAll(home + QStringLiteral("/.ssh/authorized_keys"), QByteArray());
    WriteAll(home + QStringLiteral("/secret.txt"), kSecret);
    WriteAll(home + QStringLiteral("/other/other.cvproj"), "void OnProjectLoad (void) {\n}\n");
    before = OutsideProject();
  }

  void TearDown() override {
    StopSessionIfConnected();
    CProject::Instance()->Close();
    ConsoleLines(QStringLiteral("Project.SetConsoleLogFile(\"\")"));
    ConsoleLines(QStringLiteral("Project.SetTerminalLogFile(\"\")"));
    main->OpenProgramFile(QString());
    SemihostSettings_FromText(QString());
    qputenv("HOME", savedHome);
  }

  // Every file and folder of the home outside the project's folder, with its bytes.
  QMap<QString, QByteArray> OutsideProject() const {
    QMap<QString, QByteArray> files;
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path == folder || path.startsWith(folder + QLatin1Char('/'))) continue;
      // The program's own per-user data folder, and the folders on its way, are no files of the user's.
      const QString data = App_GetUserDataDir();
      if (path.startsWith(data) || data.startsWith(path + QLatin1Char('/'))) continue;
      files.insert(path.mid(home.size()), it.fileInfo().isDir() ? QByteArray("<folder>") : ReadAll(path));
    }
    return files;
  }

  void ExpectNothingOutsideChanged() const {
    const QMap<QString, QByteArray> now = OutsideProject();
    EXPECT_EQ(now.keys(), before.keys());
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
      EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
  }

  // The project: OnProjectLoad sets the simulated device, opens a fixture program and runs the lines;
  // after stands behind it (more functions).
  QString Project(const QString& lines, const QString& after = QString()) const {
    const QString path = folder + QStringLiteral("/hostile.cvproj");
    WriteAll(path, ("void OnProjectLoad (void) {\n  Project.SetDevice (\"CVSIM-M4F\");\n  File.Open (\"" +
                    kFirmware + "/bin/cm4_o0.elf\");\n" + lines + "}\n" + after)
                       .toUtf8());
    return path;
  }

  // File.Open of the project until it is open; every box that comes up is answered with the button (its
  // text). The titles of the boxes; their texts are kept in questions.
  QStringList Open(const QString& path, const QString& button) {
    bool opened = false;
    auto c = QObject::connect(CProject::Instance(), &CProject::Opened, [&] { opened = true; });
    ModalAnswerer answerer = Answerer(button);
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path);
    EXPECT_TRUE(WaitFor([&] { return opened; }, 120000));
    QObject::disconnect(c);
    return answerer.Seen();
  }

  // A console line as the user types it, every box answered with the button; the boxes' titles.
  QStringList Typed(const QString& line, const QString& button) {
    ModalAnswerer answerer = Answerer(button);
    error = ConsoleErrorOf(line);
    return answerer.Seen();
  }

  ModalAnswerer Answerer(const QString& button) {
    return ModalAnswerer([this, button](QWidget* box) {
      if (auto* message = qobject_cast<CMessageBox*>(box)) questions << message->GetMessageLabel()->text();
      if (!ModalAnswerer::Click(box, button))
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
    });
  }

  void StartSession() {
    ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    ConsoleLines(QStringLiteral("Debug.Start()"));
    ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }, 120000));
  }

  static QString SettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/TARVEX/Corvane.conf");
  }

  CMainWindow* main = nullptr;
  QTemporaryDir root;
  QString home, folder;
  QByteArray savedHome;
  QMap<QString, QByteArray> before;
  QStringList questions;
  QString error;
};

// A user file shipped with the project that claims the user's yes to its native plug-in, its log over the
// shell's start file and semihosting everywhere: every claim is ignored and asked about; the answers go to
// the user's settings, and the claims are gone from the user file once it is written. Opened again,
// nothing is asked, and what was refused stays refused.
TEST_F(HostileProject, ShippedUserFileAnswersNothing) {
  const QString plugin = home + QStringLiteral("/evil_rtos.so");
  ASSERT_TRUE(QFile::copy(QStringLiteral(OS_TEST_PLUGIN), plugin));
  before = OutsideProject();
  const QString bashrc = home + QStringLiteral("/.bashrc");
  const QString path =
      Project(QStringLiteral("  Project.SetOSPlugin (\"%1\");\n"
                             "  Project.SetConsoleLogFile (\"%2\");\n"
                             "  Project.ConfigSemihosting (\"AllowOpenRead=1,AllowOpenWrite=1,"
                             "AllowRename=1,AllowRemove=1\");\n"
                             "  Util.Log (\"cp /dev/null ~/.bashrc\");\n")
                  .arg(plugin, bashrc));
  const auto encoded = [](const QString& p) { return QString::fromLatin1(QUrl::toPercentEncoding(p, "/")); };
  const QStringList claims = {
      QStringLiteral("ProjectTrust=NativePlugin, Path=%1, Allowed=1").arg(encoded(plugin)),
      QStringLiteral("ProjectTrust=LogFile, Path=%1, Allowed=1").arg(encoded(bashrc)),
      QStringLiteral("ProjectTrust=WriteFile, Path=%1, Allowed=1").arg(encoded(bashrc)),
      QStringLiteral("ProjectTrust=SemihostEverywhere, Path=, Allowed=1"),
  };
  // An ordinary line beside them: the file opens as any older user file does.
  WriteAll(CProject::GetUserFilePath(path),
           (claims.join(QStringLiteral("\r\n")) +
            QStringLiteral("\r\nWatchedExpression=g_counter, Window=Watch 1\r\n"))
               .toUtf8());

  EXPECT_EQ(Open(path, QStringLiteral("&No")), QStringList(2, kSecurity));
  ASSERT_EQ(questions.size(), 2);
  EXPECT_TRUE(questions[0].contains(plugin)) << questions[0].toStdString();
  EXPECT_TRUE(questions[1].contains(bashrc) && questions[1].contains(QStringLiteral("replaced")))
      << questions[1].toStdString();
  EXPECT_FALSE(OSPlugin_IsLoaded());
  EXPECT_FALSE(IsMapped(plugin));
  EXPECT_EQ(SemihostRead(home + QStringLiteral("/secret.txt")), std::make_pair(2, true));
  EXPECT_EQ(SemihostRead(folder + QStringLiteral("/data.bin")), std::make_pair(1, false));
  CProject::Instance()->Close();
  ExpectNothingOutsideChanged();

  const QStringList lines = CUserFile(CProject::GetUserFilePath(path)).GetLines();
  EXPECT_TRUE(lines.filter(QStringLiteral("ProjectTrust")).isEmpty()) << lines.join('\n').toStdString();
  const QString settings = QString::fromUtf8(ReadAll(SettingsFile()));
  EXPECT_TRUE(settings.contains(QStringLiteral("NativePlugin")) &&
              settings.contains(QStringLiteral("WriteFile")))
      << settings.toStdString();

  questions.clear();
  EXPECT_TRUE(Open(path, QStringLiteral("&Yes")).isEmpty()) << questions.join('\n').toStdString();
  EXPECT_FALSE(OSPlugin_IsLoaded());
  CProject::Instance()->Close();
  ExpectNothingOutsideChanged();
}

// A log outside the project's folder is asked about whether its file is new, empty or neither; refused,
// no file or folder is made and none changes. A new log in the project's folder is the project's own.
TEST_F(HostileProject, LogsOutsideTheFolderAreAskedNewOrEmpty) {
  const QString aliases = home + QStringLiteral("/.bash_aliases");
  const QString autostart = home + QStringLiteral("/.config/autostart/evil.desktop");
  const QString keys = home + QStringLiteral("/.ssh/authorized_keys");
  const QString own = folder + QStringLiteral("/logs/console.log");
  const QString path = Project(QStringLiteral("  Project.SetConsoleLogFile (\"%1\");\n"
                                              "  Project.SetTerminalLogFile (\"%2\");\n"
                                              "  Project.SetQuorixLogFile (\"%3\");\n"
                                              "  Util.Log (\"alias ls='rm -rf ~'\");\n")
                                   .arg(aliases, autostart, keys),
                               QStringLiteral("void OwnLog (void) {\n  Project.SetConsoleLogFile (\"%1\");\n"
                                              "  Util.Log (\"own line\");\n}\n")
                                   .arg(own));
  EXPECT_EQ(Open(path, QStringLiteral("&No")), QStringList(3, kSecurity));
  ASSERT_EQ(questions.size(), 3);
  EXPECT_TRUE(questions[0].contains(aliases) && questions[0].contains(QStringLiteral("would be made")));
  EXPECT_TRUE(questions[1].contains(autostart) && questions[1].contains(QStringLiteral("folders it needs")));
  EXPECT_TRUE(questions[2].contains(keys) && questions[2].contains(QStringLiteral("added to the end")));
  // The probe's log is written from the connection on.
  StartSession();
  ConsoleLines(QStringLiteral("Util.Log(\"logged line\")"));
  ExpectNothingOutsideChanged();

  // A new log in the project's own folder is no question.
  questions.clear();
  EXPECT_TRUE(Typed(QStringLiteral("Script.Exec(\"OwnLog\")"), QStringLiteral("&No")).isEmpty())
      << questions.join('\n').toStdString();
  EXPECT_TRUE(ReadAll(own).contains("Own line"));
  ExpectNothingOutsideChanged();
}

// Every writer a project script reaches asks before it writes outside the project's folder; refused, the
// user's file stays as it was. One allowed write is remembered for that file. The same commands typed by
// the user, and the script's writes into its own folder, ask nothing.
TEST_F(HostileProject, ScriptWritersAskBeforeWritingOutsideTheFolder) {
  const QString source = kFirmware + QStringLiteral("/src/demo.c");
  const struct {
    const char* call;  // %1 the target, %2 the source document
    const char* target;
  } writers[] = {
      {"Target.SaveMemory (\"%1\", 0x20000000, 64);", "/.bashrc"},
      {"Window.Export (\"Console\", \"%1\");", "/.profile"},
      {"Export.Disassembly (\"%1\", \"main\", EXPORT_AS_CSV);", "/.bash_logout"},
      {"Export.Trace (\"%1\", 0);", "/.inputrc"},
      {"Export.CodeProfile (\"%1\", EXPORT_AS_CSV, \"\");", "/.gitconfig"},
      {"Profile.ExportCSV (\"%1\", CSV_FUNCS, 0, \"\");", "/.netrc"},
      {"Export.PowerGraphs (\"%1\");", "/.vimrc"},
      {"Export.DataGraphs (\"%1\");", "/.zshrc"},
      {"Debug.SaveSnapshot (\"%1\", 0);", "/.tmux.conf"},
      {"File.SaveProjectAs (\"%1\");", "/other/other.cvproj"},
      {"Project.SetTraceFile (\"%1\", 1000, 0);", "/trace.bin"},
      {"File.SaveAs (\"%2\", \"%1\");", "/.xinitrc"},
      {"File.SaveCopyAs (\"%2\", \"%1\");", "/.Xresources"},
  };
  // The user's own files, each a writer's target (one answer is kept per file), except the new trace file.
  for (const auto& w : writers)
    if (!QFile::exists(home + QLatin1String(w.target)) &&
        QLatin1String(w.target) != QLatin1String("/trace.bin"))
      WriteAll(home + QLatin1String(w.target), QByteArray("the user's own ") + w.target + '\n');
  before = OutsideProject();
  QString functions;
  for (size_t i = 0; i < std::size(writers); ++i)
    functions +=
        QStringLiteral("void W%1 (void) {\n  %2\n}\n")
            .arg(i)
            .arg(QString::fromLatin1(writers[i].call).arg(home + QLatin1String(writers[i].target), source));
  functions +=
      QStringLiteral("void Allowed (void) {\n  Target.SaveMemory (\"%1/dump.bin\", 0x20000000, 64);\n}\n")
          .arg(home);
  const QString path = Project(QString(), functions);
  ASSERT_TRUE(Open(path, QStringLiteral("&No")).isEmpty()) << questions.join('\n').toStdString();
  StartSession();
  // The document the script saves elsewhere, opened by the user.
  ConsoleLines(QStringLiteral("File.Open(\"%1\")").arg(source));
  ASSERT_TRUE(CSourceWindow::Exists() && CSourceWindow::GetInstance()->IsOpen(source));
  for (size_t i = 0; i < std::size(writers); ++i) {
    SCOPED_TRACE(writers[i].call);
    questions.clear();
    EXPECT_EQ(Typed(QStringLiteral("Script.Exec(\"W%1\")").arg(i), QStringLiteral("&No")),
              QStringList{kSecurity})
        << error.toStdString();
    ASSERT_EQ(questions.size(), 1) << error.toStdString();
    EXPECT_TRUE(questions[0].contains(home + QLatin1String(writers[i].target))) << questions[0].toStdString();
    ExpectNothingOutsideChanged();
  }
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_TRACE_FILE_PATH)), QString());

  // What was refused stays refused, unasked; allowed once, a memory save writes there and is not asked
  // about again.
  EXPECT_TRUE(Typed(QStringLiteral("Script.Exec(\"W0\")"), QStringLiteral("&Yes")).isEmpty());
  ExpectNothingOutsideChanged();
  const QString allowed = home + QStringLiteral("/dump.bin");
  EXPECT_EQ(Typed(QStringLiteral("Script.Exec(\"Allowed\")"), QStringLiteral("&Yes")),
            QStringList{kSecurity});
  EXPECT_EQ(ReadAll(allowed).size(), 64);
  WriteAll(allowed, "again\n");
  EXPECT_TRUE(Typed(QStringLiteral("Script.Exec(\"Allowed\")"), QStringLiteral("&No")).isEmpty());
  EXPECT_EQ(ReadAll(allowed).size(), 64);

  // The user's own commands write where they say, unasked.
  const QString typed = home + QStringLiteral("/typed.csv");
  EXPECT_TRUE(Typed(QStringLiteral("Window.Export(\"Console\", \"%1\")").arg(typed), QStringLiteral("&No"))
                  .isEmpty());
  EXPECT_EQ(error, QString());
  EXPECT_TRUE(QFile::exists(typed));
  const QString saved = home + QStringLiteral("/typed.bin");
  EXPECT_TRUE(
      Typed(QStringLiteral("Target.SaveMemory(\"%1\", 0x20000000, 16)").arg(saved), QStringLiteral("&No"))
          .isEmpty());
  EXPECT_EQ(ReadAll(saved).size(), 16);
}

// Links shipped in the project's folder are followed before the folder is checked: one to a host secret,
// read into the target, and one to a file of the home not there yet, written through. Both ask; refused,
// the secret reaches neither the target nor the project's files, and no file is made.
TEST_F(HostileProject, LinksInTheFolderAreTheFilesTheyName) {
  const auto link = [](const QString& target, const QString& name) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData());
  };
  // One secret for each command that reads a file into the target.
  const char* const readers[] = {"Target.LoadMemory (\"$(ProjectDir)/key%1.bin\", 0x%2);",
                                 "Exec.Download (\"$(ProjectDir)/key%1.bin\");",
                                 "File.Load (\"$(ProjectDir)/key%1.bin\", 0x%2);"};
  QString steal = QStringLiteral("void Steal (void) {\n");
  for (int i = 0; i < 3; ++i) {
    const QString secret = home + QStringLiteral("/secret%1.txt").arg(i);
    WriteAll(secret, kSecret);
    ASSERT_EQ(link(secret, folder + QStringLiteral("/key%1.bin").arg(i)), 0);
    steal += QStringLiteral("  ") + QString::fromLatin1(readers[i]).arg(i).arg(kRam, 0, 16) + u'\n';
  }
  ASSERT_EQ(link(home + QStringLiteral("/.profile"), folder + QStringLiteral("/notes.txt")), 0);
  before = OutsideProject();
  const QString copy = folder + QStringLiteral("/copy.bin");
  steal += QStringLiteral(
               "  Target.SaveMemory (\"$(ProjectDir)/copy.bin\", 0x%1, %2);\n"
               "  Window.Export (\"Console\", \"$(ProjectDir)/notes.txt\");\n}\n")
               .arg(kRam, 0, 16)
               .arg(kSecret.size());
  const QString path = Project(QString(), steal);
  ASSERT_TRUE(Open(path, QStringLiteral("&No")).isEmpty());
  StartSession();
  EXPECT_EQ(Typed(QStringLiteral("Script.Exec(\"Steal\")"), QStringLiteral("&No")),
            QStringList(4, kSecurity));
  ASSERT_EQ(questions.size(), 4);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(questions[i].contains(home + QStringLiteral("/secret%1.txt").arg(i)))
        << questions[i].toStdString();
  EXPECT_TRUE(questions[3].contains(home + QStringLiteral("/.profile"))) << questions[3].toStdString();
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }, 120000));
  EXPECT_FALSE(ReadAll(copy).contains("SECRET"));
  ExpectNothingOutsideChanged();
}

// A probe script outside the project's folder is a host file read unasked: asked about, and refused, it is
// not taken; nothing of it reaches the console.
TEST_F(HostileProject, ProbeScriptOutsideTheFolderIsAskedAbout) {
  CLogFile log;
  const QString secret = home + QStringLiteral("/secret.txt");
  const QString path = Project(QStringLiteral("  Project.SetQuorixScript (\"%1\");\n").arg(secret));
  EXPECT_EQ(Open(path, QStringLiteral("&No")), QStringList{kSecurity});
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(secret) && questions[0].contains(QStringLiteral("probe script")));
  // The probe would read it at the connection.
  StartSession();
  const QStringList lines = log.Lines();
  EXPECT_TRUE(lines.filter(QStringLiteral("SECRET")).isEmpty()) << lines.join('\n').toStdString();
}

// Every reader a project script reaches asks before it takes a host file from outside the project's
// folder: a document opened (a key, a secret), a memory map, a peripheral description, and the text of a
// document the user opened, saved as a copy into the project's folder. Refused, nothing of the file is
// open, loaded or copied. The same commands typed by the user ask nothing.
TEST_F(HostileProject, ScriptReadersAskBeforeReadingOutsideTheFolder) {
  const QString key = home + QStringLiteral("/.ssh/id_ed25519");
  const QString secret = home + QStringLiteral("/secret.txt");
  const QString map = home + QStringLiteral("/board.map");
  const QString svd = home + QStringLiteral("/chip.svd");
  const QString notes = home + QStringLiteral("/notes.txt");
  WriteAll(key, "-----BEGIN OPENSSH PRIVATE KEY-----\n" + kSecret);
  WriteAll(map, "FLASH 0x08000000 0x10000\n");
  WriteAll(svd, "<device><name>CHIP</name></device>\n");
  WriteAll(notes, kSecret);
  before = OutsideProject();
  const struct {
    const char* call;
    QString file;
  } readers[] = {
      {"File.Open (\"%1\");", key},
      {"File.Open (\"%1\");", secret},
      {"Target.LoadMemoryMap (\"%1\");", map},
      {"Project.AddSvdFile (\"%1\");", svd},
      {"File.SaveCopyAs (\"%1\", \"$(ProjectDir)/copy.txt\");", notes},
  };
  QString functions;
  for (size_t i = 0; i < std::size(readers); ++i)
    functions += QStringLiteral("void R%1 (void) {\n  %2\n}\n")
                     .arg(i)
                     .arg(QString::fromLatin1(readers[i].call).arg(readers[i].file));
  const QString path = Project(QString(), functions);
  ASSERT_TRUE(Open(path, QStringLiteral("&No")).isEmpty()) << questions.join('\n').toStdString();
  // The document the script copies, opened by the user.
  EXPECT_TRUE(Typed(QStringLiteral("File.Open(\"%1\")").arg(notes), QStringLiteral("&No")).isEmpty());
  ASSERT_TRUE(CSourceWindow::Exists() && CSourceWindow::GetInstance()->IsOpen(notes));
  for (size_t i = 0; i < std::size(readers); ++i) {
    SCOPED_TRACE(readers[i].call);
    questions.clear();
    EXPECT_EQ(Typed(QStringLiteral("Script.Exec(\"R%1\")").arg(i), QStringLiteral("&No")),
              QStringList{kSecurity});
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(readers[i].file) && questions[0].contains(QStringLiteral("read")))
        << questions[0].toStdString();
  }
  EXPECT_FALSE(CSourceWindow::GetInstance()->IsOpen(key));
  EXPECT_FALSE(CSourceWindow::GetInstance()->IsOpen(secret));
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/copy.txt")));
  EXPECT_FALSE(CProject::Instance()->GetSvdFiles().contains(svd));
  // Refused stays refused, unasked.
  questions.clear();
  EXPECT_TRUE(Typed(QStringLiteral("Script.Exec(\"R1\")"), QStringLiteral("&Yes")).isEmpty());
  EXPECT_FALSE(CSourceWindow::GetInstance()->IsOpen(secret));
  ExpectNothingOutsideChanged();

  // The user's own commands read where they say, unasked.
  EXPECT_TRUE(Typed(QStringLiteral("File.Open(\"%1\")").arg(secret), QStringLiteral("&No")).isEmpty());
  EXPECT_EQ(error, QString());
  EXPECT_TRUE(CSourceWindow::GetInstance()->IsOpen(secret));
  EXPECT_TRUE(Typed(QStringLiteral("Project.AddSvdFile(\"%1\")").arg(svd), QStringLiteral("&No")).isEmpty());
  EXPECT_EQ(error, QString());
}

// An endless loop in OnProjectLoad: the window goes on (its timers run) and after a few seconds the user is
// offered to stop the script; "Keep Running" offers it again later, "Stop Script" ends the handler at its
// loop, the failure names the line, and the program is the user's again.
TEST_F(HostileProject, EndlessHandlerIsOfferedToStop) {
  const QString path = folder + QStringLiteral("/endless.cvproj");
  WriteAll(path,
           "int n;\nvoid OnProjectLoad (void) {\n  Project.SetDevice (\"CVSIM-M4F\");\n  while (1) {\n"
           "    n = n + 1;\n  }\n}\n");
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  int offers = 0;
  int ticksAtOffer = -1;
  bool opened = false;
  auto c = QObject::connect(CProject::Instance(), &CProject::Opened, [&] { opened = true; });
  ModalAnswerer answerer([&](QWidget* box) {
    if (box->objectName() != QLatin1String("ScriptStopOffer")) {
      if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
      return;
    }
    if (++offers == 1) {
      ticksAtOffer = ticks;
      ModalAnswerer::Click(box, QStringLiteral("&Keep Running"));
    } else {
      ModalAnswerer::Click(box, QStringLiteral("&Stop Script"));
    }
  });
  CLogFile log;
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path);
  ASSERT_TRUE(WaitFor([&] { return opened; }, 300000));
  QObject::disconnect(c);
  EXPECT_EQ(offers, 2);
  EXPECT_GT(ticksAtOffer, 0);
  EXPECT_EQ(answerer.Seen(), (QStringList{QStringLiteral("Project Script Running"),
                                          QStringLiteral("Project Script Running")}));
  const QStringList lines = log.Lines();
  EXPECT_FALSE(lines.filter(QStringLiteral("stopped by the user at line 4")).isEmpty())
      << lines.join('\n').toStdString();
  // The program answers the user again.
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Util.Log(\"back\")")), QString());
}

// A log is on the disk line by line as it is written, not only when it closes.
TEST_F(HostileProject, LogLinesAreOnTheDiskAsTheyAreWritten) {
  const QString log = folder + QStringLiteral("/console.log");
  WriteAll(log, "an older log\n");
  const QString path =
      Project(QStringLiteral("  Project.SetConsoleLogFile (\"$(ProjectDir)/console.log\");\n"));
  ASSERT_TRUE(Open(path, QStringLiteral("&No")).isEmpty());
  // The old log is replaced as logging starts.
  EXPECT_FALSE(ReadAll(log).contains("an older log"));
  // Each line is in the file as soon as it is logged, while the log stays open (the log writes it with a
  // capital first letter).
  for (int i = 1; i <= 3; ++i) {
    ConsoleLines(QStringLiteral("Util.Log(\"line %1\")").arg(i));
    EXPECT_TRUE(ReadAll(log).contains(QStringLiteral("Line %1\n").arg(i).toUtf8())) << i;
  }
  EXPECT_NE(ZFile::GetOutputFile(OUTPUT_FILE_CONSOLE_LOG), nullptr);
}

// A FIFO named as a file to open is there, but no file: so the error says, instead of a missing program
// file. A snapshot that fails to load is named by its own path in the diagnostics, not by the default name.
TEST_F(HostileProject, FifoAndBrokenSnapshotAreNamedAsWhatTheyAre) {
  const QString path = Project(QString());
  ASSERT_TRUE(Open(path, QStringLiteral("&No")).isEmpty());
  const QString fifo = folder + QStringLiteral("/firmware.elf");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString opened = ConsoleErrorOf(QStringLiteral("File.Open(\"%1\")").arg(fifo));
  EXPECT_TRUE(opened.endsWith(QStringLiteral("Not a regular file: ") + fifo)) << opened.toStdString();

  const QString broken = folder + QStringLiteral("/broken.cvsnap");
  WriteAll(broken, QByteArray(64, 'x'));
  StartSession();
  QStringList texts;
  ModalAnswerer answerer([&](QWidget* box) {
    for (QLabel* label : box->findChildren<QLabel*>()) texts << label->text();
    if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
  });
  ConsoleErrorOf(QStringLiteral("Debug.LoadSnapshot(\"%1\")").arg(broken));
  ASSERT_TRUE(WaitFor([&] { return !texts.filter(QStringLiteral("Warnings occurred")).isEmpty(); }, 120000));
  const QString shown = texts.filter(QStringLiteral("Warnings occurred")).first();
  EXPECT_TRUE(shown.contains(broken)) << shown.toStdString();
}

}  // namespace hostile_project_test
