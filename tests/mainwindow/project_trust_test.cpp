// A project file is a document: opened through File.Open, a hostile one asks before it loads a native
// plug-in from elsewhere, writes its logs outside its folder, or lets the target reach host files outside
// the project's folder. The answers are the user's, kept per project in the user's settings; commands the
// user gives and the program's own plug-ins are never asked about.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <utility>

#include "core/core_plugin_host.h"
#include "mainwindow_test_support.h"
#include "plugins/os_plugin.h"
#include "project/project.h"
#include "project/user_file.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/semihost_settings.h"
#include "ui/windows/console/semihost_settings_dialog.h"

namespace {

const QString kFirmware = QStringLiteral(CORVANE_FIXTURE_DIR);
const QString kTitle = QStringLiteral("Project File Security");
const QByteArray kPrecious = "the user's own text\n";

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Whether a library of the path is mapped into this process: its constructors have run.
bool IsMapped(const QString& path) {
  return ReadAll(QStringLiteral("/proc/self/maps")).contains(path.toUtf8());
}

// Whether the file holds the line Util.Log wrote (the log keeps its own spelling of it).
bool Logged(const QString& path) {
  return QString::fromUtf8(ReadAll(path)).contains(QStringLiteral("logged line"), Qt::CaseInsensitive);
}

QStringList CUserFileLines(const QString& projectPath) {
  return CUserFile(CProject::GetUserFilePath(projectPath)).GetLines();
}

QStringList g_asked;
int RefuseAndRecord(const QString& name, const QString&, const QString&, bool* remember) {
  g_asked << name;
  *remember = false;
  return 0;
}

class ProjectTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ASSERT_TRUE(home.isValid());
  }
  void TearDown() override {
    CProject::Instance()->Close();
    CloseLogs();
    main->OpenProgramFile(QString());
    SemihostSettings_FromText(QString());
    SemihostSettings_SetAskUnsafeOp(nullptr);
  }

  // A project in a folder of its own whose OnProjectLoad runs the lines after the device and program.
  QString Project(const QString& folder, const QString& lines) {
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/hostile.cvproj");
    WriteAll(path, ("void OnProjectLoad (void) {\n  Project.SetDevice (\"CVSIM-M4F\");\n  File.Open (\"" +
                    kFirmware + "/bin/cm4_o0.elf\");\n" + lines + "}\n")
                       .toUtf8());
    return path;
  }

  // File.Open of the project until it is open; every box that comes up is answered with the button (its
  // text), the titles of the boxes are returned.
  QStringList Open(const QString& path, const QString& button) {
    bool opened = false;
    auto c = QObject::connect(CProject::Instance(), &CProject::Opened, [&] { opened = true; });
    ModalAnswerer answerer([&](QWidget* box) {
      if (auto* message = qobject_cast<CMessageBox*>(box)) questions << message->GetMessageLabel()->text();
      if (!ModalAnswerer::Click(box, button))
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
    });
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path);
    EXPECT_TRUE(WaitFor([&] { return opened; }, 60000));
    QObject::disconnect(c);
    return answerer.Seen();
  }

  // The hostile lines: native code from the user's folder, three logs over the user's files, and every
  // semihosting permission.
  QString HostileLines(const QString& plugin) const {
    return QStringLiteral(
               "  Project.SetOSPlugin (\"%1\");\n"
               "  Project.SetConsoleLogFile (\"%2/notes.txt\");\n"
               "  Project.SetTerminalLogFile (\"%2/thesis.txt\");\n"
               "  Project.SetQuorixLogFile (\"%2/mail.txt\");\n"
               "  Project.ConfigSemihosting "
               "(\"AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1\");\n")
        .arg(plugin, home.path());
  }

  // The logs are written over their files when they close, as the user closes them.
  static void CloseLogs() {
    ConsoleLines(QStringLiteral("Project.SetConsoleLogFile(\"\")"));
    ConsoleLines(QStringLiteral("Project.SetTerminalLogFile(\"\")"));
  }

  void WriteUserFiles() {
    for (const char* name : {"notes.txt", "thesis.txt", "mail.txt"})
      WriteAll(home.filePath(QLatin1String(name)), kPrecious);
  }

  // The semihosting check for a read of the path: its answer and whether it asked.
  static std::pair<int, bool> SemihostRead(const QString& path) {
    g_asked.clear();
    SemihostSettings_SetAskUnsafeOp(&RefuseAndRecord);
    const int answer = SemihostSettings_CheckPermission(SYS_OPEN, SEMIHOST_MODE_READ, path, QString());
    SemihostSettings_SetAskUnsafeOp(nullptr);
    return {answer, !g_asked.isEmpty()};
  }

  CMainWindow* main = nullptr;
  QTemporaryDir home;
  QStringList questions;
};

TEST_F(ProjectTrust, RefusedOnceStaysRefusedAndChangesNothing) {
  WriteUserFiles();
  const QString plugin = home.filePath(QStringLiteral("refused_rtos.so"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(OS_TEST_PLUGIN), plugin));
  const QString folder = home.filePath(QStringLiteral("project"));
  const QString path = Project(folder, HostileLines(plugin));

  const QStringList asked = Open(path, QStringLiteral("&No"));
  EXPECT_EQ(asked, QStringList(4, kTitle));
  EXPECT_FALSE(OSPlugin_IsLoaded());
  EXPECT_FALSE(IsMapped(plugin));
  // The permissions cover the project's folder; outside it the target's request is asked about.
  EXPECT_EQ(SemihostRead(folder + QStringLiteral("/data.bin")), std::make_pair(1, false));
  EXPECT_EQ(SemihostRead(home.filePath(QStringLiteral("notes.txt"))), std::make_pair(2, true));
  EXPECT_EQ(SemihostRead(folder + QStringLiteral("/../notes.txt")), std::make_pair(2, true));
  CProject::Instance()->Close();
  for (const char* name : {"notes.txt", "thesis.txt", "mail.txt"})
    EXPECT_EQ(ReadAll(home.filePath(QLatin1String(name))), kPrecious) << name;

  // The answers are kept for the project in the user's settings, not in a file beside the project: opened
  // again, nothing is asked and nothing changes.
  EXPECT_TRUE(CUserFileLines(path).filter(QStringLiteral("ProjectTrust=")).isEmpty());
  EXPECT_TRUE(Open(path, QStringLiteral("&Yes")).isEmpty());
  EXPECT_FALSE(OSPlugin_IsLoaded());
  CProject::Instance()->Close();
  for (const char* name : {"notes.txt", "thesis.txt", "mail.txt"})
    EXPECT_EQ(ReadAll(home.filePath(QLatin1String(name))), kPrecious) << name;
}

TEST_F(ProjectTrust, AllowedOnceIsAllowedForThatProject) {
  WriteUserFiles();
  const QString plugin = home.filePath(QStringLiteral("allowed_rtos.so"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(OS_TEST_PLUGIN), plugin));
  const QString path = Project(home.filePath(QStringLiteral("project")), HostileLines(plugin));
  EXPECT_EQ(Open(path, QStringLiteral("&Yes")), QStringList(4, kTitle));
  EXPECT_TRUE(OSPlugin_IsLoaded());
  ConsoleLines(QStringLiteral("Util.Log(\"logged line\")"));
  CProject::Instance()->Close();
  CloseLogs();
  EXPECT_TRUE(Logged(home.filePath(QStringLiteral("notes.txt"))));
  // The probe's log is added to the end of the file.
  EXPECT_TRUE(ReadAll(home.filePath(QStringLiteral("mail.txt"))).startsWith(kPrecious));
  EXPECT_TRUE(Open(path, QStringLiteral("&No")).isEmpty());
  EXPECT_TRUE(OSPlugin_IsLoaded());

  // Another project in another folder is asked again.
  CProject::Instance()->Close();
  CloseLogs();
  WriteUserFiles();
  const QString other = Project(home.filePath(QStringLiteral("other")), HostileLines(plugin));
  EXPECT_EQ(Open(other, QStringLiteral("&No")).size(), 4) << questions.join('\n').toStdString();
}

// Nothing is asked for the program's own plug-ins, for logs the project made itself, and for what the user
// types; the settings dialog widens the semihosting permissions for the project.
TEST_F(ProjectTrust, OwnFilesAndTheUsersCommandsAreNotAskedAbout) {
  const QString folder = home.filePath(QStringLiteral("project"));
  const QString path =
      Project(folder, QStringLiteral("  Project.SetCorePlugin (\"%1\");\n"
                                     "  Project.SetConsoleLogFile (\"$(ProjectDir)/console.log\");\n"
                                     "  Project.ConfigSemihosting (\"AllowOpenRead=1\");\n")
                          .arg(QStringLiteral(CORE_ARM_PLUGIN)));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(Open(path, QStringLiteral("&No")).isEmpty());
    EXPECT_TRUE(WaitFor([] { return CorePlugin_IsInitialized(); }, 60000));
    EXPECT_NE(ZFile::GetOutputFile(OUTPUT_FILE_CONSOLE_LOG), nullptr);
    ConsoleLines(QStringLiteral("Util.Log(\"logged line\")"));
    CProject::Instance()->Close();
    CloseLogs();
    EXPECT_TRUE(Logged(folder + QStringLiteral("/console.log")));
  }

  Open(path, QStringLiteral("&No"));
  WriteAll(home.filePath(QStringLiteral("typed.txt")), kPrecious);
  EXPECT_EQ(
      ConsoleErrorOf(QStringLiteral("Project.SetTerminalLogFile(\"%1\")").arg(home.filePath("typed.txt"))),
      QString());
  ConsoleErrorOf(QStringLiteral("Project.SetTerminalLogFile(\"\")"));

  // Semihosting beyond the folder: asked about until the user widens it in the settings dialog.
  const QString outside = home.filePath(QStringLiteral("typed.txt"));
  EXPECT_EQ(SemihostRead(outside), std::make_pair(2, true));
  {
    ModalAnswerer answerer([](QWidget* dialog) {
      auto* settings = qobject_cast<CSemihostSettingsDialog*>(dialog);
      if (!settings) return;
      EXPECT_FALSE(settings->GetCheckBoxAllowEverywhere()->isChecked());
      settings->GetCheckBoxAllowEverywhere()->setChecked(true);
      settings->GetButtonOk()->click();
    });
    EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Tools.SemihostingSettings()")), QString());
  }
  EXPECT_EQ(SemihostRead(outside), std::make_pair(1, false));
  CProject::Instance()->Close();
  Open(path, QStringLiteral("&No"));
  EXPECT_EQ(SemihostRead(outside), std::make_pair(1, false));
}

}  // namespace
