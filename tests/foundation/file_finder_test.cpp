// File finder: macro and environment expansion, the search order of each file kind over a temporary
// folder tree, aliases and substitutes, the once-only reports and collapsing paths back to macros.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/wiring.h"
#include "foundation/app.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "project/project.h"

namespace {

QString g_projectDir;
QString ProjectDirHook() { return g_projectDir; }

QStringList g_console;
QList<I32> g_classes;  // the console class of each line
void ConsoleSink(const QString& text, I32 messageClass) {
  g_console << text;
  g_classes << messageClass;
}

// The console class of the one line that contains the text; 0 when not exactly one does.
I32 ClassOfLine(const QString& text) {
  I32 found = 0;
  int n = 0;
  for (qsizetype i = 0; i < g_console.size(); ++i)
    if (g_console[i].contains(text)) {
      found = g_classes.value(i);
      ++n;
    }
  return n == 1 ? found : 0;
}

int LinesContaining(const QString& text) {
  int n = 0;
  for (const QString& line : g_console) n += line.contains(text) ? 1 : 0;
  return n;
}

class FileFinderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_foundation";
      static char* argv[] = {name, nullptr};
      static QCoreApplication app(argc, argv);
    }
  }

  void SetUp() override {
    ASSERT_TRUE(m_temp.isValid());
    m_root = QDir::cleanPath(m_temp.path());
    g_projectDir = m_root + "/proj";
    Wiring_InstallAll();  // the finder asks the project and the symbol store through the wiring
    m_hooks = App_GetHooks();
    m_hooks.GetProjectDir = ProjectDirHook;
    App_SetHooks(&m_hooks);
    g_console.clear();
    g_classes.clear();
    Log_SetConsoleSink(ConsoleSink);
    CProject::Instance()->SetFilePath(m_root + "/pf/demo.cvproj");
    m_finder = CFileFinder::Instance();
    m_finder->Reset();
    // Empty when an earlier test of this process asked for it before an application object existed
    // (the folder is cached); the cases below the install folder are skipped then.
    m_install = App_GetInstallDir();

    for (const char* f :
         {"proj/src/main.c", "proj/board.hex", "proj/only_proj.hex", "root/board.hex", "pf/only_pf.hex",
          "envdir/env.c", "search1/util.c", "search1/both.elf", "search2/both.elf", "search2/firmware.elf",
          "new/a.c", "sub/lib/x.c", "sub/lib/y.c", "search1/manual.pdf", "exists.c"})
      Touch(m_root + "/" + f);
  }

  void TearDown() override {
    m_finder->Reset();
    Log_SetConsoleSink(nullptr);
    CProject::Instance()->SetFilePath(QString());
    Wiring_RemoveAll();
    for (auto it = m_installEntries.rbegin(); it != m_installEntries.rend(); ++it) {
      QFileInfo info(*it);
      if (info.isDir())
        QDir().rmdir(*it);
      else
        QFile::remove(*it);
    }
    unsetenv("CORVANE_FF_A");
    unsetenv("CORVANE_FF_B");
  }

  static void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  }

  // A file below the install folder (the plug-in, configuration and documentation folders live there);
  // removed again, with the folders made for it, after the test.
  bool TouchInstall(const QString& relative) {
    if (m_install.isEmpty() || !QFileInfo(m_install).isWritable()) return false;  // never the root folder
    QString dir = m_install;
    for (const QString& part : QFileInfo(relative).path().split('/')) {
      dir += "/" + part;
      if (!QFileInfo::exists(dir)) {
        QDir().mkdir(dir);
        m_installEntries << dir;
      }
    }
    const QString path = m_install + "/" + relative;
    Touch(path);
    m_installEntries << path;
    return true;
  }

  QTemporaryDir m_temp;
  QString m_root;
  QString m_install;
  APP_HOOKS m_hooks = {};
  CFileFinder* m_finder = nullptr;
  QStringList m_installEntries;
};

TEST_F(FileFinderTest, MacroValuesAndExpansion) {
  EXPECT_EQ(CFileFinder::MacroValue("$(ProjectDir)"), g_projectDir);
  EXPECT_TRUE(CFileFinder::MacroValue("$(projectdir)").isEmpty());
  EXPECT_EQ(CFileFinder::MacroValue("$(AppDir)"), m_root + "/pf");
  EXPECT_EQ(CFileFinder::MacroValue("$(LibraryDir)"), App_GetInstallDir() + "/Lib/");
  EXPECT_EQ(CFileFinder::MacroValue("$(InstallDir)"), App_GetInstallDir());
  EXPECT_EQ(CFileFinder::MacroValue("$(Date)").size(), 6);
  EXPECT_EQ(CFileFinder::MacroValue("$(Time)").size(), 6);
  EXPECT_TRUE(CFileFinder::MacroValue("$(Nope)").isEmpty());

  setenv("CORVANE_FF_B", "bee", 1);
  const struct {
    const char* text;
    QString expected;
  } cases[] = {
      {"$(ProjectDir)/src/main.c", g_projectDir + "/src/main.c"},
      {"$(PROJECTDIR)/src/main.c", g_projectDir + "/src/main.c"},  // replacement ignores case
      {"%CORVANE_FF_B%/x.c", "bee/x.c"},                           // no '$': still the environment step
      {"$(CORVANE_FF_B)/x.c", "bee/x.c"},
      {"%CORVANE_FF_A%%CORVANE_FF_B%", "%CORVANE_FF_A%%CORVANE_FF_B%"},  // resumes inside the unset one
      {"$(CORVANE_FF_UNSET)/x.c", "$(CORVANE_FF_UNSET)/x.c"},
      {"plain/path.c", "plain/path.c"},
  };
  for (const auto& c : cases) EXPECT_EQ(CFileFinder::ExpandPath(c.text), c.expected) << c.text;

  // A value that names its own variable is inserted once, not expanded without end.
  setenv("CORVANE_FF_A", "%CORVANE_FF_A%", 1);
  EXPECT_EQ(CFileFinder::ExpandPath("%CORVANE_FF_A%/y"), "%CORVANE_FF_A%/y");
}

TEST_F(FileFinderTest, CollapsePathBackToMacroForm) {
  if (!m_install.isEmpty()) {
    EXPECT_EQ(CFileFinder::CollapsePath(m_install + "/Config/a.svd", "$(InstallDir)"),
              "$(InstallDir)/Config/a.svd");
  }
  EXPECT_EQ(CFileFinder::CollapsePath(g_projectDir + "/src/main.c", "$(ProjectDir)"),
            "$(ProjectDir)/src/main.c");
  EXPECT_EQ(CFileFinder::CollapsePath("/elsewhere/a.svd", "$(InstallDir)"), "/elsewhere/a.svd");
  EXPECT_EQ(CFileFinder::CollapsePath(g_projectDir + "x/a.c", "$(ProjectDir)"), g_projectDir + "x/a.c");
  EXPECT_EQ(CFileFinder::ExpandPath(CFileFinder::CollapsePath(g_projectDir + "/src/main.c", "$(ProjectDir)")),
            g_projectDir + "/src/main.c");
}

TEST_F(FileFinderTest, ResolvesInTheOrderOfEachFileKind) {
  m_finder->AddRootPath(m_root + "/root");
  m_finder->AddSearchPath(m_root + "/search1");
  m_finder->AddSearchPath(m_root + "/search2");
  setenv("CORVANE_FF_B", (m_root + "/envdir").toUtf8().constData(), 1);
  m_finder->AddFileAlias("C:\\old\\a.c", m_root + "/new/./a.c");
  const bool install = TouchInstall("Plugins/OS/RTOS_FF.JS") &&
                       TouchInstall("Config/Peripherals/ffchip.xml") &&
                       TouchInstall("Plugins/Core/FFPLUG.SO") && TouchInstall("Doc/ffmanual.pdf");

  const struct {
    const char* name;
    QString expected;
    bool needsInstall;
  } cases[] = {
      {"", "", false},
      {nullptr, m_root + "/exists.c", false},  // an existing path comes back as it is
      {"$(ProjectDir)/src/main.c", g_projectDir + "/src/main.c", false},
      {"$(projectdir)/src/../src/main.c", g_projectDir + "/src/main.c", false},
      {"%CORVANE_FF_B%/env.c", m_root + "/envdir/env.c", false},
      {"board.hex", m_root + "/root/board.hex", false},            // root paths before the project folder
      {"only_proj.hex", g_projectDir + "/only_proj.hex", false},   // then the project folder
      {"only_pf.hex", m_root + "/pf/only_pf.hex", false},          // then the project file's folder
      {"/nowhere/both.elf", m_root + "/search1/both.elf", false},  // search folders in order
      {"/nowhere/firmware.elf", m_root + "/search2/firmware.elf", false},
      {"/build/server/src/util.c", m_root + "/search1/util.c", false},
      {"c:/OLD/a.c", m_root + "/new/a.c", false},  // alias: cleaned forms equal without regard to case
      {"/docs/manual.pdf", m_root + "/search1/manual.pdf", false},
      {"ffmanual.pdf", m_install + "/Doc/ffmanual.pdf", true},
      {"rtos_ff.js", m_install + "/Plugins/OS/RTOS_FF.JS", true},  // plug-in entries without regard to case
      {"ffchip.svd", m_install + "/Config/Peripherals/ffchip.xml", true},
      {"ffplug.so", m_install + "/Plugins/Core/FFPLUG.SO", true},
      {"/nowhere/missing.c", "/nowhere/missing.c", false},
  };
  for (const auto& c : cases) {
    const QString name = c.name ? QString::fromUtf8(c.name) : m_root + "/exists.c";
    SCOPED_TRACE(name.toStdString());
    if (c.needsInstall && !install) continue;
    EXPECT_EQ(m_finder->ResolveFile(name, true), c.expected);
  }
  if (!install) GTEST_SKIP() << "install folder not writable: plug-in and configuration folders not covered";

  // A relative program file looks in no plug-in or configuration folder.
  EXPECT_EQ(m_finder->ResolveFile("ffchip.xml.hex", true), "ffchip.xml.hex");
  EXPECT_EQ(m_finder->ResolveFile("RTOS_FF.hex", true), "RTOS_FF.hex");
}

TEST_F(FileFinderTest, ReportsEachNameOnce) {
  m_finder->AddSearchPath(m_root + "/search1");
  EXPECT_EQ(m_finder->ResolveFile("/nowhere/missing.c", true), "/nowhere/missing.c");
  EXPECT_EQ(m_finder->ResolveFile("/nowhere/missing.c", true), "/nowhere/missing.c");
  EXPECT_EQ(LinesContaining("File not found: /nowhere/missing.c"), 1);

  m_finder->ResolveFile("/nowhere/quiet.c", false);  // no report asked: nothing logged
  EXPECT_EQ(LinesContaining("quiet.c"), 0);

  // A relative root path found in the project folder leaves no quiet mark behind for the next report.
  m_finder->AddRootPath("src");
  m_finder->ResolveFile("/build/util.c", true);
  m_finder->ResolveFile("/build/util.c", true);
  EXPECT_EQ(
      LinesContaining("File path resolved: \"/build/util.c\" was found at \"" + m_root + "/search1/util.c\""),
      1);

  m_finder->ResolveFile("util.c", true);
  EXPECT_EQ(LinesContaining("File name resolved: \"util.c\" was found at"), 1);

  // A path that named where the file was and found it elsewhere is a warning; a relative one (a compile
  // unit's, found below a root path) is found where it is meant to be: information, in no warning colour.
  constexpr I32 kWarning = 13, kError = 14;
  EXPECT_EQ(ClassOfLine("File path resolved: \"/build/util.c\""), kWarning);
  m_finder->AddRootPath(m_root + "/sub");
  m_finder->ResolveFile("lib/x.c", true);
  const I32 relative =
      ClassOfLine("File path resolved: \"lib/x.c\" was found at \"" + m_root + "/sub/lib/x.c\"");
  EXPECT_NE(relative, 0);
  EXPECT_NE(relative, kWarning);
  EXPECT_NE(relative, kError);

  // Found in the project folder: not logged.
  m_finder->ResolveFile("only_proj.hex", true);
  EXPECT_EQ(LinesContaining("only_proj.hex"), 0);

  // With the report switch off nothing is logged, and the name counts as reported.
  m_finder->SetReportEnabled(false);
  m_finder->ResolveFile("/nowhere/off.c", true);
  m_finder->SetReportEnabled(true);
  m_finder->ResolveFile("/nowhere/off.c", true);
  EXPECT_EQ(LinesContaining("off.c"), 0);

  // A reset forgets the reported names.
  m_finder->Reset();
  m_finder->ResolveFile("/nowhere/missing.c", true);
  EXPECT_EQ(LinesContaining("File not found: /nowhere/missing.c"), 2);
}

TEST_F(FileFinderTest, PluginFallbackExtension) {
  if (!TouchInstall("Plugins/Core/FFPLUG2.SO") || !TouchInstall("Plugins/OS/ffos.js"))
    GTEST_SKIP() << "install folder not writable";
  EXPECT_EQ(m_finder->ResolveNativePlugin("ffplug2.dll"), m_install + "/Plugins/Core/FFPLUG2.SO");
  EXPECT_EQ(m_finder->ResolveScriptPlugin("ffos"), m_install + "/Plugins/OS/ffos.js");
  EXPECT_EQ(m_finder->ResolveNativePlugin("nothere.dll"), "nothere.so");
  EXPECT_EQ(LinesContaining("File not found: nothere.dll"), 0);
  EXPECT_EQ(LinesContaining("File not found: nothere.so"), 1);
  EXPECT_EQ(m_finder->ResolveNativePlugin("nothere2.so"), "nothere2.so");
  EXPECT_EQ(LinesContaining("File not found: nothere2.so"), 1);
  EXPECT_EQ(m_finder->ResolveNativePlugin(""), "");
}

TEST_F(FileFinderTest, SubstitutesApplyToProgramSourcePathsOnly) {
  m_finder->AddPathSubstitute("/BUILD/server", m_root + "/sub");
  m_finder->SetProgramSourcePaths({"/build/server/lib/x.c", "/build/server/lib/gone.c"});
  int resolvedSignals = 0, statsSignals = 0;
  QObject::connect(m_finder, &CFileFinder::SrcFilePathResolved, [&](QString name, QString path) {
    ++resolvedSignals;
    EXPECT_EQ(name, "/build/server/lib/x.c");
    EXPECT_EQ(path, m_root + "/sub/lib/x.c");
  });
  QObject::connect(m_finder, &CFileFinder::SrcFileResStatsChanged, [&] { ++statsSignals; });

  EXPECT_EQ(m_finder->ResolveFile("/build/server/lib/x.c", true), m_root + "/sub/lib/x.c");
  EXPECT_TRUE(m_finder->IsProgramSourcePath(m_root + "/sub/lib/x.c"));
  EXPECT_EQ(m_finder->ResolveFile("/build/server/lib/gone.c", true), "/build/server/lib/gone.c");
  EXPECT_EQ(m_finder->ResolveFile("/build/server/lib/y.c", true),
            "/build/server/lib/y.c");  // not a program path
  EXPECT_EQ(resolvedSignals, 1);
  EXPECT_EQ(m_finder->ResolvedCount(), 1);
  EXPECT_EQ(m_finder->UnresolvedCount(), 1);
  EXPECT_EQ(LinesContaining("gone.c"), 0);  // program source paths are counted, never logged
  EXPECT_EQ(LinesContaining("File not found: /build/server/lib/y.c"), 1);

  m_finder->OnDelayTimerTimeout();
  m_finder->OnDelayTimerTimeout();
  EXPECT_EQ(statsSignals, 1);

  m_finder->AddSearchPath(m_root + "/search1");  // every adder empties the caches
  EXPECT_EQ(m_finder->ResolvedCount(), 0);
  EXPECT_EQ(m_finder->UnresolvedCount(), 0);
  m_finder->disconnect();
}

TEST_F(FileFinderTest, ClosingTheProjectResetsTheFinder) {
  m_finder->AddSearchPath(m_root + "/search2");
  EXPECT_EQ(m_finder->ResolveFile("/x/firmware.elf", true), m_root + "/search2/firmware.elf");
  CProject::Instance()->Close();
  EXPECT_EQ(m_finder->ResolveFile("/x/firmware.elf", true), "/x/firmware.elf");
}

TEST_F(FileFinderTest, ValidityTestExpandsThroughTheFinder) {
  // Without a project script "$(ProjectDir)" expands to nothing, which is no valid path.
  EXPECT_TRUE(Util_IsValidFilePath("$(ProjectDir)/a.c"));
  g_projectDir.clear();
  EXPECT_FALSE(Util_IsValidFilePath("$(ProjectDir)"));
}

TEST_F(FileFinderTest, BareSourceNamesAskTheSourceFilesWindowFirst) {
  static QString s_document;
  s_document = m_root + "/new/a.c";
  CFileFinder::SetSourceDocLookup([](U32) { return s_document; });
  EXPECT_EQ(m_finder->ResolveFile("a.c", true), m_root + "/new/a.c");
  CFileFinder::SetSourceDocLookup([](U32) { return QString(); });
  EXPECT_EQ(m_finder->ResolveFile("main.c", true), "main.c");  // only below proj/src: not found
  CFileFinder::SetSourceDocLookup(nullptr);
  m_finder->AddSearchPath("$(ProjectDir)/src");
  EXPECT_EQ(m_finder->ResolveFile("main.c", true), g_projectDir + "/src/main.c");
}

}  // namespace
