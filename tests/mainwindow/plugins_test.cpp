// The main window's plug-in side as the Project commands reach it: the core support plug-in loaded,
// reconfigured and unloaded with the signals every window receives (seen by a recording window), its
// constants, the caches emptied and rebuilt; the native RTOS plug-in and the plug-in scripts; the path,
// register-file and relocation commands; bad input.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLibrary>
#include <QMap>
#include <QMenu>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/dasm_cache.h"
#include "core/inst_cache.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "plugins/javascript_manager.h"
#include "plugins/os_plugin.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "target/device.h"
#include "target/device_event.h"
#include "tests/core/core_test_support.h"
#include "ui/widgets/small_views.h"
#include "ui/windows/plugins/rtos_window.h"
#include "ui/windows/plugins/smart_view_window.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The entries the window's page drop-down offers, as a user sees them.
QStringList DropDownEntries(const CSmartViewWindow* w) {
  QStringList entries;
  if (const QComboBox* box = w->GetDropDown())
    for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

const QString kFirmware = QStringLiteral(CORVANE_FIXTURE_DIR);
const QString kScripts = QStringLiteral(CORVANE_FIXTURE_DIR "/../plugins/scripts");
const QString kArmPlugin = QStringLiteral(CORE_ARM_PLUGIN);
const QString kRiscvPlugin = QStringLiteral(CORE_RISCV_PLUGIN);
const QString kTestCorePlugin = QStringLiteral(CORE_TEST_PLUGIN);
constexpr U32 kArmFamily = 14;  // Cortex-M4 of CVSIM-M4F
constexpr U32 kRiscvFamily = 19;

struct OS_TEST_PLUGIN_CONTROL {
  int InitCalls;
  int DebugStartCalls;
  int DebugEndCalls;
  const void* pHost;
};

OS_TEST_PLUGIN_CONTROL* OSTestPluginControl(const QString& path) {
  QLibrary library(path);
  typedef OS_TEST_PLUGIN_CONTROL* (*GET)();
  auto get = reinterpret_cast<GET>(library.resolve("OSTestPlugin_GetControl"));
  return get ? get() : nullptr;
}

int Cmd(const char* name) { return CmdTable_FindCommandId(QLatin1String(name)); }

// Runs a command as a project script hands over its arguments; its error, empty on success.
QString RunCommand(const char* name, const QStringList& args) {
  return CommandErrorOf(QLatin1String(name), args);
}

// A debug window that records what the main window tells every window about plug-ins.
class CRecordingWindow : public CWindow {
 public:
  CRecordingWindow() : CWindow(nullptr, QStringLiteral("PluginRecorder")) {}
  void Init() override {
    CWindow::Init();
    ++inits;
  }
  void OnPluginLoaded(QString path, PLUGIN_TYPES type) override { events << Event("Loaded", path, type); }
  void OnPluginUnloaded(QString path, PLUGIN_TYPES type) override { events << Event("Unloaded", path, type); }
  void OnPluginReconfigured(QString path, PLUGIN_TYPES type) override {
    events << Event("Reconfigured", path, type);
  }
  static QString Event(const char* what, const QString& path, PLUGIN_TYPES type) {
    return QStringLiteral("%1(%2, %3)").arg(QLatin1String(what), path).arg(int(type));
  }
  QStringList events;
  int inits = 0;
};

// Every line the log sends to the console while it lives.
class LogLines {
 public:
  LogLines() {
    Clear();
    m_before = Log_GetConsoleSink();
    Log_SetConsoleSink([](const QString& text, I32) {
      QMutexLocker lock(&s_mutex);
      s_lines << text;
    });
  }
  ~LogLines() { Log_SetConsoleSink(m_before); }
  QStringList Lines() const {
    QMutexLocker lock(&s_mutex);
    return s_lines;
  }
  bool Has(const QString& text) const { return Lines().join(QLatin1Char('\n')).contains(text); }
  void Clear() {
    QMutexLocker lock(&s_mutex);
    s_lines.clear();
  }

 private:
  static inline QMutex s_mutex;
  static inline QStringList s_lines;
  LOG_CONSOLE_SINK m_before = nullptr;
};

// Project.SetDevice until the device's core support plug-in (family 14: Arm, 19: RISC-V) is the one loaded.
bool SetDevice(const char* device, U32 family) {
  ConsoleLines(QStringLiteral("Project.SetDevice(\"%1\")").arg(QLatin1String(device)));
  const QString plugin =
      family == kRiscvFamily ? QStringLiteral("CorePluginRISCV.so") : QStringLiteral("CorePluginARM.so");
  return WaitFor([&] {
    return (CDevice::GetInstance()->GetCoreId() >> 24) == family && TargetToGUI_PendingCount() == 0 &&
           CDevice::GetInstance()->FindQueuedJob(JT_ANY, 4, 0) < 0 && CorePlugin_IsInitialized() &&
           QFileInfo(QString::fromUtf8(CorePlugin_GetCurrentPath())).fileName() == plugin;
  });
}

class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ASSERT_TRUE(dir.isValid());
    // What the first show does: every window, the main window itself too, hears the main window's signals.
    for (CWindow* window : main->GetWindowList()) main->ConnectWindow(window, true);
    recorder = new CRecordingWindow;
    main->AddWindow(recorder);
    main->ConnectWindow(recorder, false);
    CorePlugin_SetSearchDirs({});
  }
  void TearDown() override {
    CProject::Instance()->Close();
    main->OpenProgramFile(QString());
    CorePlugin_SetSearchDirs({});
    CorePlugin_SetProjectPath(QString());
    delete recorder;
  }

  // No core support plug-in loaded, on the CVSIM-M4F device.
  void StartWithoutPlugin() {
    ASSERT_TRUE(SetDevice("CVSIM-M4F", kArmFamily));
    CorePlugin_Deinit();
    recorder->events.clear();
  }

  // A project whose OnProjectLoad runs the lines, opened as File.Open opens it, until it is open. The
  // questions about files from outside the program's folders are answered with yes when allowed.
  void OpenProject(const QString& lines, bool allowForeignFiles = false) {
    const QString path =
        Write(QStringLiteral("plugins.cvproj"),
              ("void OnProjectLoad (void) {\n  Project.SetDevice (\"CVSIM-M4F\");\n  File.Open (\"" +
               kFirmware + "/bin/cm4_o0.elf\");\n" + lines + "\n}\n")
                  .toUtf8());
    bool opened = false;
    auto c = QObject::connect(CProject::Instance(), &CProject::Opened, [&] { opened = true; });
    QStringList unexpected;
    ModalAnswerer answerer([&](QWidget* box) {
      if (allowForeignFiles && box->windowTitle().trimmed() == QStringLiteral("Project File Security") &&
          ModalAnswerer::Click(box, QStringLiteral("&Yes")))
        return;
      unexpected << box->windowTitle();
      if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
    });
    CmdTable_ExecuteCommand(Cmd("File.Open"), path);
    EXPECT_TRUE(WaitFor([&] { return opened; }, 120000));
    QObject::disconnect(c);
    QList<I32> ids;
    QStringList args, findings;
    CProject::Instance()->CollectLoadFindings(&ids, &args);
    for (int i = 0; i < ids.size(); ++i) findings << CProject::FindingText(ids[i], args.value(i));
    EXPECT_TRUE(unexpected.isEmpty())
        << unexpected.join('\n').toStdString() << findings.join('\n').toStdString();
  }

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QString Copy(const QString& from, const QString& name) {
    const QString path = dir.filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(from, path));
    return path;
  }

  CMainWindow* main = nullptr;
  CRecordingWindow* recorder = nullptr;
  // The core bridge tests' plug-in, reset around each test; it has no constant enumeration.
  coretest::TestPlugin testPlugin{CORE_TEST_PLUGIN};
  QTemporaryDir dir;
};

// ---- the core support plug-in -------------------------------------------------------------------------

TEST_F(Plugins, SetCorePluginLoadsAnnouncesAndDefinesTheConstants) {
  StartWithoutPlugin();
  const bool definedBefore = ScriptConst_Find("ARM_REG_R5") != nullptr;
  LogLines log;
  EXPECT_EQ(RunCommand("Project.SetCorePlugin", {kArmPlugin}), QString());
  EXPECT_TRUE(CorePlugin_IsInitialized());
  EXPECT_EQ(recorder->events,
            QStringList{CRecordingWindow::Event("Loaded", kArmPlugin, PLUGIN_TYPE_CORE_SUPPORT)});
  EXPECT_TRUE(log.Has(QStringLiteral("Target core support plugin loaded: ") + kArmPlugin + QLatin1Char('.')))
      << log.Lines().join('\n').toStdString();
  EXPECT_EQ(CProject::Instance()->GetCorePluginPath(), kArmPlugin);

  // The plug-in's constants are words of the console's commands.
  if (!definedBefore) {
    ConsoleLines(QStringLiteral("Edit.SysVar(VAR_TIF_SCAN_CHAIN_POS, ARM_REG_R5)"));
    EXPECT_EQ(App_GetSysVarValue(VAR_TIF_SCAN_CHAIN_POS, -1), 5);
  }

  // The same file again, for the device's core: reconfigured in place, nothing loaded or unloaded.
  recorder->events.clear();
  EXPECT_EQ(main->InitCoreSupportPlugin(CDevice::GetInstance()->GetCoreId(), 0), 2);
  EXPECT_EQ(recorder->events,
            QStringList{CRecordingWindow::Event("Reconfigured", kArmPlugin, PLUGIN_TYPE_CORE_SUPPORT)});
  // The command with the path in use and the plug-in loaded does nothing.
  recorder->events.clear();
  EXPECT_EQ(RunCommand("Project.SetCorePlugin", {kArmPlugin}), QString());
  EXPECT_TRUE(recorder->events.isEmpty());
}

TEST_F(Plugins, ReconfigurationAnsweringOneEmitsNothing) {
  StartWithoutPlugin();
  EXPECT_EQ(RunCommand("Project.SetCorePlugin", {kTestCorePlugin}), QString());
  ASSERT_TRUE(CorePlugin_IsInitialized());
  ASSERT_TRUE(testPlugin.ok());
  recorder->events.clear();
  testPlugin->ReconfigureResult = 1;
  EXPECT_EQ(main->InitCoreSupportPlugin(CDevice::GetInstance()->GetCoreId(), 0), 1);
  EXPECT_TRUE(recorder->events.isEmpty());
}

TEST_F(Plugins, PluginWithoutConstantEntryLoadsWithoutConstants) {
  StartWithoutPlugin();
  const int before = ScriptConst_Count();
  EXPECT_EQ(RunCommand("Project.SetCorePlugin", {kTestCorePlugin}), QString());
  EXPECT_TRUE(CorePlugin_IsInitialized());
  EXPECT_EQ(recorder->events,
            QStringList{CRecordingWindow::Event("Loaded", kTestCorePlugin, PLUGIN_TYPE_CORE_SUPPORT)});
  EXPECT_EQ(ScriptConst_Count(), before);
}

TEST_F(Plugins, DeviceOfAnotherFamilyLoadsItsPluginAndAFailedCheckUnloads) {
  ASSERT_TRUE(SetDevice("CVSIM-M4F", kArmFamily));
  ASSERT_TRUE(CorePlugin_IsInitialized());
  recorder->events.clear();
  ASSERT_TRUE(SetDevice("CVSIM-RV32", kRiscvFamily));
  EXPECT_EQ(QFileInfo(QString::fromUtf8(CorePlugin_GetCurrentPath())).fileName(),
            QStringLiteral("CorePluginRISCV.so"));
  EXPECT_EQ(recorder->events,
            QStringList{CRecordingWindow::Event("Loaded", QString::fromUtf8(CorePlugin_GetCurrentPath()),
                                                PLUGIN_TYPE_CORE_SUPPORT)});

  // An unknown core fails the configuration check: the plug-in goes, with message 211.
  LogLines log;
  recorder->events.clear();
  EXPECT_EQ(main->InitCoreSupportPlugin(0, 0), -1);
  EXPECT_FALSE(CorePlugin_IsInitialized());
  EXPECT_EQ(recorder->events,
            QStringList{CRecordingWindow::Event("Unloaded", QString(), PLUGIN_TYPE_CORE_SUPPORT)});
  EXPECT_TRUE(log.Has(QStringLiteral("Project Warning: unknown target device specified.")));
  EXPECT_TRUE(log.Has(QStringLiteral("Target core support plugin unloaded: ")))
      << log.Lines().join('\n').toStdString();
}

TEST_F(Plugins, FailedInitAndOverlongPathUnload) {
  StartWithoutPlugin();
  ASSERT_TRUE(testPlugin.ok());
  testPlugin->InitResult = -3;
  EXPECT_EQ(RunCommand("Project.SetCorePlugin", {kTestCorePlugin}), QString());
  EXPECT_FALSE(CorePlugin_IsInitialized());
  EXPECT_EQ(recorder->events,
            QStringList{CRecordingWindow::Event("Unloaded", kTestCorePlugin, PLUGIN_TYPE_CORE_SUPPORT)});

  // A configured path longer than the current path's room is refused, not cut and loaded.
  recorder->events.clear();
  CorePlugin_SetProjectPath(QStringLiteral("/") + QString(2100, QLatin1Char('p')) + QStringLiteral(".so"));
  EXPECT_EQ(main->InitCoreSupportPlugin(CDevice::GetInstance()->GetCoreId(), 0), -1);
  EXPECT_FALSE(CorePlugin_IsInitialized());
  ASSERT_EQ(recorder->events.size(), 1);
  EXPECT_TRUE(recorder->events[0].startsWith(QStringLiteral("Unloaded(")));
}

TEST_F(Plugins, ReconfigurationEmptiesTheCachesAndRebuildsTheInstructionCache) {
  ASSERT_TRUE(SetDevice("CVSIM-M4F", kArmFamily));
  ASSERT_EQ(main->OpenProgramFile(kFirmware + QStringLiteral("/bin/cm4_o0.elf")), 0);
  ASSERT_TRUE(CorePlugin_IsInitialized());
  // The instruction information of the file's code as the open left it.
  const QList<ADDR_RANGE> analyzed = InstCache_GetAnalyzedRanges();
  ASSERT_FALSE(analyzed.isEmpty());
  const U64 pc = analyzed.first().Start;
  Core::DisassembleInst(pc);
  ASSERT_TRUE(Core::IsDisasmCached(pc));

  int updates = 0;
  auto c = QObject::connect(main, &CMainWindow::InstCacheUpdated, [&] { ++updates; });
  EXPECT_EQ(main->InitCoreSupportPlugin(CDevice::GetInstance()->GetCoreId(), 0), 2);
  QObject::disconnect(c);
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(Core::IsDisasmCached(pc));
  // Rebuilt over the same code: the executable sections of the file.
  EXPECT_EQ(InstCache_GetAnalyzedRanges().size(), analyzed.size());
  QProcess readelf;
  readelf.start(QStringLiteral("arm-none-eabi-readelf"),
                {QStringLiteral("-SW"), kFirmware + QStringLiteral("/bin/cm4_o0.elf")});
  ASSERT_TRUE(readelf.waitForFinished(30000));
  U64 executableBytes = 0;
  for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split('\n')) {
    const QStringList f = line.mid(line.indexOf(']') + 1).simplified().split(' ');
    if (f.size() >= 7 && f[1] == QLatin1String("PROGBITS") && f[6].contains('X'))
      executableBytes += f[4].toULongLong(nullptr, 16);
  }
  U64 analyzedBytes = 0;
  for (const ADDR_RANGE& r : InstCache_GetAnalyzedRanges()) analyzedBytes += r.Size;
  EXPECT_EQ(analyzedBytes, executableBytes);
}

TEST_F(Plugins, AskForFileOffersTheLocateDialog) {
  StartWithoutPlugin();
  // No default plug-in file where it is looked for: the user is asked.
  CorePlugin_SetSearchDirs({dir.path()});
  ModalAnswerer answer([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_TRUE(dialog);
    dialog->selectFile(kTestCorePlugin);
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(main->InitCoreSupportPlugin(CDevice::GetInstance()->GetCoreId(), 1), 0);
  EXPECT_EQ(answer.Seen(), QStringList{QStringLiteral("Locate Target Core Support Plugin")});
  EXPECT_EQ(QString::fromUtf8(CorePlugin_GetCurrentPath()), kTestCorePlugin);
  // Without asking, the missing default fails the check and nothing opens.
  answer.ClearSeen();
  CorePlugin_SetProjectPath(QString());
  EXPECT_EQ(main->InitCoreSupportPlugin(CDevice::GetInstance()->GetCoreId(), 0), -1);
  EXPECT_TRUE(answer.Seen().isEmpty());
  // A plug-in a project names later is loaded though its name is not the default's.
  EXPECT_EQ(RunCommand("Project.SetCorePlugin", {kTestCorePlugin}), QString());
  EXPECT_TRUE(CorePlugin_IsInitialized());
  EXPECT_EQ(QString::fromUtf8(CorePlugin_GetCurrentPath()), kTestCorePlugin);
  EXPECT_TRUE(answer.Seen().isEmpty());
}

// ---- path, register-file and relocation commands ------------------------------------------------------

TEST_F(Plugins, PathCommandsChangeTheFileFinder) {
  CFileFinder* finder = CFileFinder::Instance();
  const QString folder = dir.path();
  EXPECT_EQ(RunCommand("Project.AddRootPath", {folder}), QString());
  EXPECT_EQ(RunCommand("Project.AddRootPath", {folder}), QString());
  EXPECT_EQ(finder->GetRootPaths().count(folder), 2);

  EXPECT_EQ(
      RunCommand("Project.AddFileAlias", {QStringLiteral("/old/a.c"), folder + QStringLiteral("/first.c")}),
      QString());
  EXPECT_EQ(
      RunCommand("Project.AddFileAlias", {QStringLiteral("/old/a.c"), folder + QStringLiteral("/second.c")}),
      QString());
  EXPECT_EQ(finder->GetAliasedPath(folder + QStringLiteral("/second.c")), QStringLiteral("/old/a.c"));
  EXPECT_EQ(finder->GetAliasedPath(folder + QStringLiteral("/first.c")), QString());

  // The sources of the program, named relative to its build folder, resolve into the fixture folder.
  ASSERT_EQ(main->OpenProgramFile(kFirmware + QStringLiteral("/bin/cm4_o0.elf")), 0);
  EXPECT_EQ(
      RunCommand("Project.AddPathSubstitute", {QStringLiteral("src/"), kFirmware + QStringLiteral("/src/")}),
      QString());
  int resolved = 0;
  for (const QString& path : ELFW_GetSrcFilePaths()) {
    if (!path.contains(QLatin1String("src/"))) continue;  // the compiler's own headers
    const QString answer = finder->ResolveFile(path, false);
    EXPECT_TRUE(answer.startsWith(kFirmware + QStringLiteral("/src/"))) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(answer)) << answer.toStdString();
    ++resolved;
  }
  EXPECT_GE(resolved, 4);
}

TEST_F(Plugins, AddSvdFileChecksTheFileAndReconfiguresTheWindows) {
  const QString text = Write(QStringLiteral("regs.txt"), "x");
  EXPECT_EQ(RunCommand("Project.AddSvdFile", {text}), QStringLiteral("Invalid parameter."));
  EXPECT_EQ(RunCommand("Project.AddSvdFile", {dir.filePath(QStringLiteral("regs.svd"))}),
            QStringLiteral("File not found."));
  EXPECT_TRUE(CProject::Instance()->GetSvdFiles().isEmpty());
  const int inits = recorder->inits;
  const QString svd =
      Copy(QStringLiteral(CORVANE_FIXTURE_DIR "/../../platform/coreplugins/regfiles/cortex_m_system.svd"),
           QStringLiteral("board.SVD"));
  EXPECT_EQ(RunCommand("Project.AddSvdFile", {svd}), QString());
  EXPECT_EQ(CProject::Instance()->GetSvdFiles(), QStringList{svd});
  EXPECT_EQ(recorder->inits, inits + 1);
}

TEST_F(Plugins, RelocateSymbolsMovesEveryFunction) {
  ASSERT_TRUE(SetDevice("CVSIM-M4F", kArmFamily));
  EXPECT_EQ(RunCommand("Project.RelocateSymbols", {QStringLiteral("*"), QStringLiteral("abc")}),
            QStringLiteral("Invalid parameter. \"abc\""));
  // The specification's 64 bytes keep room for the terminator; a multi-byte character is never cut.
  EXPECT_EQ(RunCommand("Project.RelocateSymbols", {QString(64, QLatin1Char('a')), QStringLiteral("1")}),
            QStringLiteral("Invalid parameter."));
  EXPECT_EQ(RunCommand("Project.RelocateSymbols",
                       {QString(31, QChar(0xE9)) + QStringLiteral("ab"), QStringLiteral("1")}),
            QStringLiteral("Invalid parameter."));
  EXPECT_EQ(ELF_GetRelocRangeCount(), 0u);
  EXPECT_EQ(RunCommand("Project.RelocateSymbols", {QStringLiteral("*"), QStringLiteral("0x1000")}),
            QString());
  ASSERT_EQ(ELF_GetRelocRangeCount(), 1u);
  EXPECT_EQ(ELF_GetRelocRange(0)->offset, 0x1000);

  ASSERT_EQ(main->OpenProgramFile(kFirmware + QStringLiteral("/bin/cm4_o0.elf")), 0);
  QProcess nm;
  nm.start(QStringLiteral("arm-none-eabi-nm"), {kFirmware + QStringLiteral("/bin/cm4_o0.elf")});
  ASSERT_TRUE(nm.waitForFinished(30000));
  QMap<QString, U64> expected;
  for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n')) {
    const QStringList f = line.split(' ');
    if (f.size() == 3 && (f[1] == QLatin1String("T") || f[1] == QLatin1String("t")))
      expected.insert(f[2], (f[0].toULongLong(nullptr, 16) & ~1ull) + 0x1000);
  }
  int compared = 0;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    const QString name = ELFW_GetSymbolName(f);
    if (!expected.contains(name)) continue;
    EXPECT_EQ(ELFW_GetSymbolAddr(f) & ~1ull, expected.value(name)) << name.toStdString();
    ++compared;
  }
  EXPECT_GE(compared, 10);
}

// ---- the native RTOS plug-in ----------------------------------------------------------------------------

TEST_F(Plugins, SetOSPluginPrefersTheScriptThenTheNativeLibrary) {
  const QString script = Copy(kScripts + QStringLiteral("/rtos_sample.js"), QStringLiteral("MyRTOS.js"));
  const QString native = Copy(QStringLiteral(OS_TEST_PLUGIN), QStringLiteral("MyRTOS.so"));
  const QString bare = dir.filePath(QStringLiteral("MyRTOS"));
  EXPECT_EQ(RunCommand("Project.SetOSPlugin", {bare}), QString());
  ASSERT_TRUE(CJavaScriptManager::Instance()->GetRTOSScript());
  EXPECT_EQ(CJavaScriptManager::Instance()->GetRTOSScript()->GetFilePath(), script);
  EXPECT_FALSE(OSPlugin_IsLoaded());
  EXPECT_TRUE(recorder->events.isEmpty());  // scripts are no PluginLoaded

  // Without the script the native library of the name loads, and the previous script goes: here from a
  // project's OnProjectLoad.
  QFile::remove(script);
  LogLines log;
  OpenProject(QStringLiteral("  Project.SetOSPlugin (\"%1\");").arg(bare), true);
  EXPECT_FALSE(CJavaScriptManager::Instance()->GetRTOSScript());
  EXPECT_TRUE(OSPlugin_IsLoaded());
  // The project's device brought the core support plug-in too; the OS plug-in is announced once.
  EXPECT_EQ(recorder->events.filter(QStringLiteral(", 1)")),
            QStringList{CRecordingWindow::Event("Loaded", native, PLUGIN_TYPE_OS)});
  EXPECT_TRUE(log.Has(QStringLiteral("RTOS awareness plugin loaded: ") + native + QLatin1Char('.')));
  OS_TEST_PLUGIN_CONTROL* control = OSTestPluginControl(native);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->InitCalls, 1);
  // Not connected: the plug-in's session was ended and started again.
  EXPECT_EQ(control->DebugEndCalls, 1);
  EXPECT_EQ(control->DebugStartCalls, 1);
  EXPECT_EQ(main->GetForm().actionWindowShowOS->text(), QStringLiteral("&Test RTOS"));
  EXPECT_EQ(CRTOSWindow::GetInstance()->GetWindowTitle(), QStringLiteral("Test RTOS"));

  // Closing the project unloads it.
  CProject::Instance()->Close();
  EXPECT_FALSE(OSPlugin_IsLoaded());
}

TEST_F(Plugins, NativePluginThatCannotLoadLeavesNoRTOSPlugin) {
  Copy(kScripts + QStringLiteral("/rtos_sample.js"), QStringLiteral("Prev.js"));
  ASSERT_EQ(RunCommand("Project.SetOSPlugin", {dir.filePath(QStringLiteral("Prev.js"))}), QString());
  ASSERT_TRUE(CJavaScriptManager::Instance()->GetRTOSScript());
  const struct {
    const char* Name;
    QString Source;
    const char* Error;
  } cases[] = {
      {"NoName.so", QStringLiteral(OS_TEST_PLUGIN_NONAME), "Plugin does not provide all required functions"},
      {"BadApi.so", QStringLiteral(OS_TEST_PLUGIN_BADAPI), "Plugin does not provide required API structure"},
      {"Text.so", QString(), "Plugin libary was not found or could not be loaded"},
  };
  for (const auto& c : cases) {
    const QString path = c.Source.isEmpty() ? Write(QLatin1String(c.Name), "not a library")
                                            : Copy(c.Source, QLatin1String(c.Name));
    EXPECT_EQ(RunCommand("Project.SetOSPlugin", {path}), QLatin1String(c.Error)) << c.Name;
    EXPECT_FALSE(OSPlugin_IsLoaded()) << c.Name;
    EXPECT_FALSE(CJavaScriptManager::Instance()->IsTypeLoaded(SCRIPT_PLUGIN_RTOS)) << c.Name;
  }
  EXPECT_TRUE(recorder->events.isEmpty());
}

// ---- plug-in scripts ------------------------------------------------------------------------------------

TEST_F(Plugins, ScriptPluginsLoadReloadAndRefuseAnotherPurpose) {
  const QString dasm = Copy(kScripts + QStringLiteral("/dasm_sample.js"), QStringLiteral("dasm.js"));
  const QString view = Copy(kScripts + QStringLiteral("/smartview_sample.js"), QStringLiteral("view.js"));
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  const struct {
    const char* Command;
    QString Arg;
    QString Line;
  } steps[] = {
      {"Project.SetDisassemblyPlugin", dasm,
       QStringLiteral("Disassembly support plugin loaded: ") + dasm + '.'},
      {"Project.SetDisassemblyPlugin", dasm,
       QStringLiteral("Disassembly support plugin reloaded: ") + dasm + '.'},
      {"Project.SetSmartViewPlugin", view, QStringLiteral("SmartView plugin loaded: ") + view + '.'},
      {"Project.SetSmartViewPlugin", view, QStringLiteral("SmartView plugin reloaded: ") + view + '.'},
      // A file loaded for another purpose: message 73 and the not-loaded text; no command error.
      {"Project.SetDisassemblyPlugin", view,
       QStringLiteral("Script already loaded for different purpose: ") + view + '.'},
      {"Project.SetDisassemblyPlugin", view, QStringLiteral("Disassembly support plugin not loaded.")},
      {"Project.SetSmartViewPlugin", dasm, QStringLiteral("SmartView plugin not loaded.")},
  };
  for (const auto& s : steps) {
    LogLines log;
    EXPECT_EQ(RunCommand(s.Command, {s.Arg}), QString()) << s.Command;
    EXPECT_TRUE(log.Has(s.Line)) << s.Line.toStdString() << "\n" << log.Lines().join('\n').toStdString();
  }
  ASSERT_TRUE(scripts->FindScript(dasm));
  EXPECT_EQ(scripts->FindScript(dasm)->GetType(), SCRIPT_PLUGIN_DASM);
  EXPECT_EQ(scripts->FindScript(view)->GetType(), SCRIPT_PLUGIN_SMARTVIEW);
  EXPECT_EQ(RunCommand("Project.SetSmartViewPlugin", {dir.filePath(QStringLiteral("none.js"))}),
            QStringLiteral("File not found."));
}

TEST_F(Plugins, SmartViewWindowsFollowLoadsFailedReloadsAndTheProjectsClose) {
  const QString view = Copy(kScripts + QStringLiteral("/smartview_sample.js"), QStringLiteral("view.js"));
  const QString other = Copy(kScripts + QStringLiteral("/smartview_sample.js"), QStringLiteral("other.js"));
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  OpenProject(QString());
  main->AddSmartViewWindow();
  auto* first = qobject_cast<CSmartViewWindow*>(main->GetSmartViewWindow(0));
  auto* second = qobject_cast<CSmartViewWindow*>(main->GetSmartViewWindow(1));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(RunCommand("Project.SetSmartViewPlugin", {view}), QString());
  first->SetPluginFile(view);
  first->SetScript(scripts->FindScript(view));
  first->SetPageBuilt(true);
  // Another script refills the drop-down of every window, also of the one showing the first script.
  ASSERT_EQ(RunCommand("Project.SetSmartViewPlugin", {other}), QString());
  const QStringList entries = {"Sample view/Counters", "Sample view/Limits"};
  EXPECT_EQ(DropDownEntries(first), entries + entries);
  EXPECT_EQ(DropDownEntries(second), entries + entries);
  EXPECT_TRUE(first->IsPageBuilt());

  // A reload that fails: the window showing the script keeps no reference to it.
  Write(QStringLiteral("view.js"), "function init( {");
  LogLines log;
  EXPECT_EQ(RunCommand("Project.SetSmartViewPlugin", {view}), QString());
  EXPECT_TRUE(log.Has(QStringLiteral("SmartView plugin not reloaded but unloaded: ") + view + '.'));
  EXPECT_FALSE(scripts->FindScript(view));
  EXPECT_EQ(first->GetScript(), nullptr);
  EXPECT_EQ(first->GetPluginFile(), QString());

  // Closing the project: no script loaded, no window attached.
  second->SetPluginFile(other);
  second->SetScript(scripts->FindScript(other));
  second->SetPageName(QStringLiteral("Counters"));
  Copy(kScripts + QStringLiteral("/dasm_sample.js"), QStringLiteral("dasm.js"));
  ASSERT_EQ(RunCommand("Project.SetDisassemblyPlugin", {dir.filePath(QStringLiteral("dasm.js"))}), QString());
  CProject::Instance()->Close();
  for (SCRIPT_PLUGIN_TYPES type : {SCRIPT_PLUGIN_RTOS, SCRIPT_PLUGIN_DASM, SCRIPT_PLUGIN_SMARTVIEW})
    EXPECT_TRUE(scripts->GetScriptsOfType(type).isEmpty());
  for (CSmartViewWindow* w : {first, second}) {
    EXPECT_EQ(w->GetScript(), nullptr);
    EXPECT_EQ(w->GetPluginFile(), QString());
    EXPECT_EQ(w->GetPageName(), QString());
    EXPECT_TRUE(DropDownEntries(w).isEmpty());
  }
  main->RemoveSmartViewWindow(second);
}

// The plug-ins load from the menus as the user loads them: Tools > Set OS Plugin and Set SmartView Plugin
// ask for the file; the RTOS window's context menu offers the same while it is empty; View > SmartView holds
// New SmartView Window beside the entry that loads a plug-in, and the new window offers the loaded plug-in's
// pages and shows one chosen there.
TEST_F(Plugins, PluginsLoadFromTheMenusAndTheSmartViewWindowListsTheirPages) {
  const QString view = Copy(kScripts + QStringLiteral("/smartview_sample.js"), QStringLiteral("view.js"));
  const QString rtos = Copy(kScripts + QStringLiteral("/rtos_sample.js"), QStringLiteral("rtos.js"));
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  OpenProject(QString());
  ShowMainWindowWired(main);
  // Picks the file in whatever file dialog opens.
  QStringList asked;
  const auto pick = [&](const QString& file) {
    return [&asked, file](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (!d) return;
      asked << d->windowTitle();
      d->selectFile(file);
      static_cast<QDialog*>(d)->accept();
    };
  };
  QMenu* tools = main->findChild<QMenu*>(QStringLiteral("menuTools"));
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(tools->actions().contains(main->GetForm().actionProjSetOSPlugin));
  EXPECT_TRUE(tools->actions().contains(main->GetForm().actionProjSetSmartViewPlugin));

  // View > SmartView without a plug-in: the new-window entry is there, disabled, beside the loading entry.
  QMenu* smartViews = main->GetForm().actionWindowShowSmartView->menu();
  ASSERT_NE(smartViews, nullptr);
  emit smartViews->aboutToShow();
  EXPECT_TRUE(smartViews->actions().contains(main->GetForm().actionWindowNewSmartViewWindow));
  EXPECT_TRUE(smartViews->actions().contains(main->GetForm().actionProjSetSmartViewPlugin));
  EXPECT_TRUE(main->GetForm().actionWindowNewSmartViewWindow->isVisible());
  EXPECT_FALSE(main->GetForm().actionWindowNewSmartViewWindow->isEnabled());

  {
    ModalAnswerer answer(pick(view));
    main->GetForm().actionProjSetSmartViewPlugin->trigger();
  }
  ASSERT_TRUE(scripts->FindScript(view)) << asked.join(',').toStdString();
  EXPECT_EQ(scripts->FindScript(view)->GetType(), SCRIPT_PLUGIN_SMARTVIEW);
  EXPECT_TRUE(main->GetForm().actionWindowNewSmartViewWindow->isEnabled());

  // The RTOS window while empty: its context menu loads the RTOS plug-in.
  CRTOSWindow* rtosWindow = CRTOSWindow::GetInstance();
  ASSERT_NE(rtosWindow, nullptr);
  ASSERT_TRUE(rtosWindow->IsEmpty());
  QMenu menu;
  rtosWindow->BuildContextMenu(&menu);
  QAction* load = menu.findChild<QAction*>(QStringLiteral("actionRtosLoadPlugin"));
  ASSERT_NE(load, nullptr);
  {
    ModalAnswerer answer(pick(rtos));
    load->trigger();
  }
  ASSERT_TRUE(scripts->GetRTOSScript());
  EXPECT_EQ(scripts->GetRTOSScript()->GetFilePath(), rtos);

  // A new SmartView window from the View menu: the loaded plug-in's pages, and one chosen shows its rows.
  const int before = main->GetNumberedWindows(NUMBERED_SMARTVIEW).size();
  main->GetForm().actionWindowNewSmartViewWindow->trigger();
  QList<CWindow*> windows = main->GetNumberedWindows(NUMBERED_SMARTVIEW);
  CSmartViewWindow* shown = nullptr;
  for (CWindow* w : windows)
    if (w->IsOpen()) shown = qobject_cast<CSmartViewWindow*>(w);
  ASSERT_NE(shown, nullptr) << before;
  const QStringList pages = {"Sample view/Counters", "Sample view/Limits"};
  EXPECT_EQ(DropDownEntries(shown), pages);
  ASSERT_TRUE(shown->GetDropDown());
  shown->GetDropDown()->setCurrentIndex(1);
  EXPECT_TRUE(WaitFor([&] { return !shown->IsEmpty() && shown->GetNumRows() == 2; }));
}

// A new project has no file, and closing it announces nothing: the plug-ins a user named for it still go
// when a project is opened or another new one made, and the opened project's windows offer only its own.
TEST_F(Plugins, PluginsOfANewProjectGoWithIt) {
  const QString view = Copy(kScripts + QStringLiteral("/smartview_sample.js"), QStringLiteral("view.js"));
  const QString dasm = Copy(kScripts + QStringLiteral("/dasm_sample.js"), QStringLiteral("dasm.js"));
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  const auto nameBoth = [&] {
    ASSERT_EQ(CmdTable_ExecuteCommand(Cmd("File.NewProject")), 0);
    ASSERT_TRUE(CProject::Instance()->GetFilePath().isEmpty());
    ASSERT_EQ(RunCommand("Project.SetSmartViewPlugin", {view}), QString());
    ASSERT_EQ(RunCommand("Project.SetDisassemblyPlugin", {dasm}), QString());
    ASSERT_TRUE(scripts->FindScript(view) && scripts->FindScript(dasm));
  };
  nameBoth();
  OpenProject(QString());
  EXPECT_FALSE(scripts->FindScript(view));
  EXPECT_FALSE(scripts->FindScript(dasm));
  auto* window = qobject_cast<CSmartViewWindow*>(main->GetSmartViewWindow(0));
  ASSERT_TRUE(window);
  EXPECT_TRUE(DropDownEntries(window).isEmpty());

  nameBoth();
  ASSERT_EQ(CmdTable_ExecuteCommand(Cmd("File.NewProject")), 0);
  for (SCRIPT_PLUGIN_TYPES type : {SCRIPT_PLUGIN_DASM, SCRIPT_PLUGIN_SMARTVIEW})
    EXPECT_TRUE(scripts->GetScriptsOfType(type).isEmpty());
}

// ---- bad input ------------------------------------------------------------------------------------------

TEST_F(Plugins, OverlongAndMissingPathsFailCleanly) {
  const QString longPath = QStringLiteral("/") + QString(5000, QLatin1Char('x'));
  for (const char* command : {"Project.SetCorePlugin", "Project.SetOSPlugin", "Project.AddSvdFile",
                              "Project.SetDisassemblyPlugin", "Project.SetSmartViewPlugin"}) {
    EXPECT_EQ(RunCommand(command, {longPath + QStringLiteral(".so")}), QStringLiteral("File not found."))
        << command;
    EXPECT_EQ(RunCommand(command, {dir.filePath(QStringLiteral("missing.so"))}),
              QStringLiteral("File not found."))
        << command;
  }
  // The folder commands check nothing: the long folder is listed.
  EXPECT_EQ(RunCommand("Project.AddRootPath", {longPath}), QString());
  EXPECT_EQ(RunCommand("Project.AddSearchPath", {longPath}), QString());
  EXPECT_EQ(RunCommand("Project.AddFileAlias", {longPath, longPath}), QString());
  EXPECT_EQ(RunCommand("Project.AddPathSubstitute", {longPath, longPath}), QString());
  EXPECT_TRUE(CFileFinder::Instance()->GetRootPaths().contains(longPath));
  EXPECT_TRUE(recorder->events.isEmpty());
}

}  // namespace
