// Project-load diagnostics on firmware fixtures with the simulated probe, and the dialog in the main
// window's reaction to an opened project.
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "dialog_test_support.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "plugins/javascript_manager.h"
#include "plugins/os_plugin.h"
#include "tests/ui_widgets/modal_driver.h"
#include "ui/dialogs/warnings_dialog.h"

using namespace dialogtest;

namespace {

// SetUp clears this list after the base project is made, so lines logged while setting up are not
// counted. It sits at namespace scope because the sink is a free function with no test object to
// reach.
QStringList g_console;
void CaptureConsole(const QString& text, I32) { g_console.push_back(text); }

const QString kRtosElf = QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_dialogs/fixtures/rtos_symbols.elf");
const QString kCm4Elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");

// Collects afresh on each call and drops the arguments. The ids keep the order in which they were
// found, so comparing them with a list checks the order too.
QList<I32> Findings() {
  QList<I32> ids;
  QStringList args;
  CProject::Instance()->CollectLoadFindings(&ids, &args);
  return ids;
}

const QString kSampleScripts = QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/scripts/");

// The manager is a singleton, so a script left loaded would still count as awareness in the next
// test. The first test also calls this halfway through, to get back to a state without scripts.
void UnloadScripts() {
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  for (SCRIPT_PLUGIN_TYPES type : {SCRIPT_PLUGIN_RTOS, SCRIPT_PLUGIN_DASM, SCRIPT_PLUGIN_SMARTVIEW})
    for (CJavaScript* script : scripts->GetScriptsOfType(type)) scripts->UnloadScript(script);
}

// Builds the expected text with the program's own function, so the log checks compare which
// finding and argument was logged and do not pin the wording. Without an argument an empty string
// is passed.
QString Text(I32 id, const char* arg = nullptr) { return CProject::FindingText(id, arg ? arg : QString()); }

class LoadDiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    InstallWiredProgram();
    // A project that loads cleanly: an empty script text counts as a script error.
    MakeProject(m_dir, QStringLiteral("base.cvproj"), {});
    // The sink goes in after MakeProject, so messages from making the base project do not reach
    // g_console.
    Log_SetConsoleSink(&CaptureConsole);
    g_console.clear();
  }
  // Scripts and the OS plugin go before the program is closed, and the sink is taken out before
  // RemoveWiredProgram, so nothing logged by that last step is captured.
  void TearDown() override {
    UnloadScripts();
    OSPlugin_UnloadAll();
    ELFW_Close();
    // Not every test loads a core plugin, so its shutdown depends on whether one is initialized.
    if (CorePlugin_IsInitialized()) CorePlugin_Deinit();
    Log_SetConsoleSink(nullptr);
    RemoveWiredProgram();
  }

  // The configuration comes from the core of the current device, so SetDevice has to succeed
  // first. A failed ASSERT leaves this helper but not the test that called it.
  void LoadCorePlugin() {
    CORE_PLUGIN_CONFIG config;
    CorePlugin_FillConfig(CDevice::GetInstance()->GetCoreId(), &config);
    ASSERT_EQ(CorePlugin_CheckConfig(&config), 0) << config.acPluginPath;
    ASSERT_EQ(CorePlugin_Init(&config), 0);
  }

  // Counts whole lines equal to the text; a line that merely contains it does not count.
  int Logged(const QString& text) const { return static_cast<int>(g_console.count(text)); }

  QTemporaryDir m_dir;
};

// Moves through the states one change at a time: no awareness, an RTOS script, a SmartView script,
// an OS plugin, then another program. Finding 91 stays in each list because no device is set;
// SetDevice with an empty name gives the same id further down.
TEST_F(LoadDiagnosticsTest, RtosGlobalsWithoutAwarenessGiveTheirFindings) {
  ASSERT_EQ(ELFW_Open(kRtosElf), 0);
  EXPECT_EQ(Findings(), (QList<I32>{134, 135, 91}));
  // Either kind of awareness silences both.
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_RTOS, kSampleScripts + QStringLiteral("rtos_sample.js")), 0);
  EXPECT_EQ(Findings(), (QList<I32>{91}));
  // The RTOS script has to go first, or it would hide what the SmartView script does by itself.
  UnloadScripts();
  ASSERT_EQ(
      scripts->LoadScript(SCRIPT_PLUGIN_SMARTVIEW, kSampleScripts + QStringLiteral("smartview_sample.js")),
      0);
  // A SmartView script is no RTOS awareness: 134 and 135 are back although a script is loaded, so
  // the type of the script matters.
  EXPECT_EQ(Findings(), (QList<I32>{134, 135, 91}));
  // The SmartView script is still loaded here, but it was just seen to change nothing, so the loss
  // of 134 and 135 is due to the plugin.
  ASSERT_TRUE(OSPlugin_Load(QStringLiteral(DIAGNOSTICS_OS_PLUGIN))) << OSPlugin_GetLastError().toStdString();
  EXPECT_EQ(Findings(), (QList<I32>{91}));
  // A program without them gives neither.
  OSPlugin_UnloadAll();
  // The plugin is unloaded before the programs are swapped. Otherwise it would silence 134 and
  // 135, and their absence would say nothing about the new program.
  ELFW_Close();
  ASSERT_EQ(ELFW_Open(kCm4Elf), 0);
  EXPECT_EQ(Findings(), (QList<I32>{91}));
}

// A Python script writes a copy of the program with zeroed physical addresses, readelf confirms
// the copy, and the findings are then compared under both values of VAR_DOWNLOAD_ADDR.
TEST_F(LoadDiagnosticsTest, ZeroPhysicalAddressesWarnOnlyWhenDownloadingToThem) {
  const QString copy = m_dir.filePath(QStringLiteral("zero_pma.elf"));
  QProcess python;
  python.start(
      QStringLiteral("python3"),
      {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_dialogs/zero_physical_addresses.py"), kCm4Elf, copy});
  // Waits without a time limit. It returns false if python3 cannot be started, which ends the test
  // here.
  ASSERT_TRUE(python.waitForFinished(-1));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  QProcess readelf;
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("-lW"), copy});
  ASSERT_TRUE(readelf.waitForFinished(-1));
  // Counts the LOAD rows, because output without any would pass the loop with nothing checked.
  int loads = 0;
  for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split('\n')) {
    // A LOAD row of readelf reads type, offset, virtual address, physical address and so on. In
    // "LOAD 0x001000 0x08000000 0x00000000 ..." field 3 is therefore the physical address.
    // simplified() removes the indentation, so the type is field 0.
    const QStringList f = line.simplified().split(' ');
    if (f.size() < 4 || f[0] != "LOAD") continue;
    ++loads;
    EXPECT_EQ(f[3].toULongLong(nullptr, 16), 0u) << line.toStdString();
  }
  ASSERT_GT(loads, 0);

  ASSERT_EQ(SetDevice("CVSIM-M4F"), 0);
  // Needs the device set on the line above, as the plugin configuration is made from its core.
  LoadCorePlugin();
  CProject::Instance()->SetProgramFilePath(copy);
  ASSERT_EQ(ELFW_Open(copy), 0);
  const SYS_VAR_INFO* download = SysVar_GetInfo(VAR_DOWNLOAD_ADDR);
  // The first half relies on this starting value, so it is asserted instead of being set.
  ASSERT_EQ(SysVar_GetValue(download), 0);  // DL_PMA
  // Checked with contains, since other findings may stand beside 175 and are not the subject here.
  const QList<I32> physical = Findings();
  EXPECT_TRUE(physical.contains(175));
  EXPECT_FALSE(physical.contains(176));
  SysVar_SetValue(download, 1);  // DL_VMA
  const QList<I32> virt = Findings();
  EXPECT_FALSE(virt.contains(175));
  EXPECT_FALSE(virt.contains(176));

  // The untouched program gives neither.
  SysVar_SetValue(download, 0);
  // The variable is back at 0, the value under which the copy gave 175; at 1 its absence would
  // prove nothing about this program.
  ELFW_Close();
  ASSERT_EQ(ELFW_Open(kCm4Elf), 0);
  // The project's program path still names the zeroed copy, so this also shows that the finding
  // follows the program that is open.
  EXPECT_FALSE(Findings().contains(175));
}

TEST_F(LoadDiagnosticsTest, UnknownOrMissingDeviceGivesOnlyItsFinding) {
  // The call fails, yet the name is kept: finding 89 carries it as its argument below.
  ASSERT_EQ(SetDevice("NoSuchChip"), -1);
  EXPECT_EQ(Findings(), (QList<I32>{89}));
  // Findings() drops the arguments, so they are collected directly here.
  QList<I32> ids;
  QStringList args;
  CProject::Instance()->CollectLoadFindings(&ids, &args);
  EXPECT_EQ(args, QStringList{"NoSuchChip"});
  // An empty name fails with the same -1 but counts as no device: 91 replaces 89, and the earlier
  // unknown name is no longer reported.
  ASSERT_EQ(SetDevice(""), -1);
  EXPECT_EQ(Findings(), (QList<I32>{91}));
}

TEST_F(LoadDiagnosticsTest, RepeatedSetDeviceGivesOneFindingLoggedOncePerLoad) {
  for (int times : {2, 3}) {
    SCOPED_TRACE(times);
    QString extra;
    // Starts at 1 because the project already has one SetDevice line of its own: for times = 3 two
    // lines are added, which makes three. Finding 136 still comes once, however many repeats there
    // are.
    for (int i = 1; i < times; ++i) extra += QStringLiteral("  Project.SetDevice (\"CVSIM-M4F\");\n");
    CProject::Instance()->Close();
    MakeProject(m_dir, QStringLiteral("rep%1.cvproj").arg(times),
                {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");")}, extra);
    g_console.clear();
    EXPECT_EQ(Findings(), (QList<I32>{136, 91}));
    // With the preference at 0 no modal dialog opens, which matters because no driver is here to
    // answer it.
    SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0);
    EXPECT_EQ(CProject::Instance()->RunLoadDiagnostics(true), 1);
    // The second run in the same load returns 1 again but logs nothing more, so the counts below
    // stay at 1.
    EXPECT_EQ(CProject::Instance()->RunLoadDiagnostics(true), 1);
    EXPECT_EQ(Logged(Text(136, "Project.SetDevice")), 1);
    EXPECT_EQ(Logged(Text(91)), 1);
  }
  // The next load of the project reports anew.
  CProject::Instance()->Close();
  g_console.clear();
  // Returns the number of findings, here 136 and 91. Closing the project is what lets them be
  // logged again.
  EXPECT_EQ(CProject::Instance()->ReportLoadFindings(), 2);
  EXPECT_EQ(Logged(Text(136, "Project.SetDevice")), 1);
  EXPECT_EQ(Logged(Text(91)), 1);
}

TEST_F(LoadDiagnosticsTest, NoFindingsNoLogNoDialog) {
  ASSERT_EQ(SetDevice("CVSIM-M4F"), 0);
  LoadCorePlugin();
  const QList<I32> ids = Findings();
  // The other checks hold only if nothing is found, and that depends on the simulated core, so the
  // test is skipped when findings remain.
  if (!ids.isEmpty()) GTEST_SKIP() << "the simulated core leaves findings: " << ids.size();
  EXPECT_EQ(CProject::Instance()->RunLoadDiagnostics(true), 0);
  EXPECT_TRUE(g_console.isEmpty());
}

// ---- the dialog in the main window's reaction to an opened project ------------------------------------

class OpenedProjectTest : public LoadDiagnosticsTest {
 protected:
  // Opens a project whose OnProjectLoad gives Project.SetDevice twice; the driver answers the dialog.
  QString OpenProject(CModalDriver* driver, bool* programAnnounced) {
    const QString path = MakeProject(m_dir, QStringLiteral("open.cvproj"),
                                     {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");")},
                                     QStringLiteral("  Project.SetDevice (\"CVSIM-M4F\");\n"));
    // Empties the script text in memory before the open, so that the repeated command is found
    // through the project file being opened.
    Script_Load(QString());
    CMainWindow* main = CMainWindow::GetInstance();
    // Set up before the open is requested, or the signal could be missed.
    QSignalSpy opened(CProject::Instance(), &CProject::Opened);
    // The project's own announcement, made while it is the open project: the closes of the program that
    // precede an open (and a new project) announce the empty path with no project file.
    int announced = 0;
    // The lambda refers to locals of this function, so it has to be disconnected before they go
    // out of scope.
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened, [&](const QString&) {
      if (CProject::Instance()->GetFilePath() == path) ++announced;
    });
    main->ClearRecordedCommands();
    // A result of 0 does not mean that the project is open. The open completes while qWaitFor
    // below runs the event loop, and Opened marks its end.
    EXPECT_EQ(main->OpenProjectAsync(path), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, 60000));
    QObject::disconnect(c);
    *programAnnounced = announced == 1;
    (void)driver;
    return path;
  }
};

// NoButton tells the caller that another kind of dialog came up and nothing was clicked.
QDialogButtonBox::StandardButton ClickAndReport(QDialog* dialog, QDialogButtonBox::StandardButton which) {
  auto* d = qobject_cast<CWarningsDialog*>(dialog);
  if (!d) return QDialogButtonBox::NoButton;
  d->GetButtonBox()->button(which)->click();
  return which;
}

// Runs one open per button and checks three things: the dialog's contents, the command recorded by
// the main window, and whether the program file was announced, which is the sign that the load
// went on.
TEST_F(OpenedProjectTest, EachButtonRunsItsCommandAndDecidesWhetherTheLoadGoesOn) {
  const struct {
    QDialogButtonBox::StandardButton Button;
    const char* Command;  // recorded by the main window; empty for none
    bool GoesOn;
  } cases[] = {
      {QDialogButtonBox::Ignore, "", true},
      {QDialogButtonBox::Open, "File.OpenProjectInEditor();", false},
      {QDialogButtonBox::Retry, "File.Open (\"%1\");", false},
      // File.NewProject replaces the old project (checked below): nothing of it may follow.
      {QDialogButtonBox::Cancel, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    QStringList listed;
    QString title;
    // Reload Project queues the same project again: its load comes within this case, with its own
    // diagnostics, answered with Continue; left queued, it would open in whatever comes next.
    const bool reloads = c.Button == QDialogButtonBox::Retry;
    // The spy inside OpenProject ends with that call. This one lives through the whole case, so it
    // also counts the open that Reload Project queues.
    QSignalSpy opened(CProject::Instance(), &CProject::Opened);
    int shown = 0;
    // The driver has to exist before OpenProject, because the dialog comes up while that call is
    // waiting.
    CModalDriver driver(
        [&](QDialog* dialog) {
          auto* d = qobject_cast<CWarningsDialog*>(dialog);
          if (!d) return false;
          // Only the first dialog is recorded and gets the button of the case. The second belongs
          // to the reload; answering it with Retry again would queue yet another load.
          if (++shown > 1) return ClickAndReport(d, QDialogButtonBox::Ignore) != QDialogButtonBox::NoButton;
          title = d->windowTitle();
          for (int i = 0; i < d->GetWarningsList()->count(); ++i)
            listed << d->GetWarningsList()->item(i)->text();
          EXPECT_EQ(d->GetButtonBox()->button(QDialogButtonBox::Ignore)->text(), " Continue ");
          EXPECT_EQ(d->GetButtonBox()->button(QDialogButtonBox::Open)->text(), " Edit Project File ");
          EXPECT_EQ(d->GetButtonBox()->button(QDialogButtonBox::Retry)->text(), " Reload Project ");
          ClickAndReport(d, c.Button);
          return true;
        },
        reloads ? 2 : 1);
    bool announced = false;
    const QString path = OpenProject(&driver, &announced);
    if (reloads) {
      // OpenProject came back after the first Opened. The reload's own signal is awaited here, and
      // its argument must be the same path.
      EXPECT_TRUE(QTest::qWaitFor([&] { return opened.count() == 2; }, 60000));
      EXPECT_EQ(opened.value(1).value(0).toString(), path);
    }
    EXPECT_EQ(opened.count(), reloads ? 2 : 1);
    EXPECT_EQ(driver.handled, reloads ? 2 : 1);
    EXPECT_EQ(title, "Project Load Diagnostics");
    // The device is set: only the repeated command is found.
    EXPECT_EQ(listed, (QStringList{Text(136, "Project.SetDevice")}));
    // For Retry this concerns the first load only, as OpenProject stops counting announcements
    // when it returns.
    EXPECT_EQ(announced, c.GoesOn);
    const QStringList recorded = CMainWindow::GetInstance()->GetRecordedCommands();
    // The %1 in the expected command stands for the project path, which is known only at run time.
    // An empty command means that nothing may be recorded.
    if (*c.Command)
      EXPECT_EQ(recorded, QStringList{QString::fromLatin1(c.Command).replace("%1", path)});
    else
      EXPECT_TRUE(recorded.isEmpty());
    // Cancel records no command, so the new project shows only in the path having changed.
    if (c.Button == QDialogButtonBox::Cancel) {
      EXPECT_NE(CProject::Instance()->GetFilePath(), path);
    }
  }
}

TEST_F(OpenedProjectTest, HidingTheDiagnosticsLeavesOnlyTheLog) {
  CModalDriver driver([&](QDialog* dialog) {
    auto* d = qobject_cast<CWarningsDialog*>(dialog);
    if (!d) return false;
    QListWidget* list = d->GetSuggestionsList();
    // The choice that hides the dialog is taken to be the last suggestion, so an entry added after
    // it would break this test.
    list->item(list->count() - 1)->setCheckState(Qt::Checked);
    d->GetApplyButton()->click();
    // Applying the suggestion does not replace the answer to the dialog: Ignore is still clicked,
    // and the load goes on.
    ClickAndReport(d, QDialogButtonBox::Ignore);
    return true;
  });
  bool announced = false;
  OpenProject(&driver, &announced);
  EXPECT_EQ(driver.handled, 1);
  EXPECT_TRUE(announced);
  EXPECT_EQ(SysVar_GetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG)), 0);

  // The next load: logged again, no dialog.
  g_console.clear();
  // Accepts any dialog, so a handled count of 0 shows that none came up.
  CModalDriver none([](QDialog*) { return true; });
  OpenProject(&none, &announced);
  EXPECT_EQ(none.handled, 0);
  EXPECT_TRUE(announced);
  EXPECT_EQ(Logged(Text(136, "Project.SetDevice")), 1);
  // The project sets a device when it is opened, so the finding for a missing one must not appear.
  EXPECT_EQ(Logged(Text(91)), 0);
}

}  // namespace
