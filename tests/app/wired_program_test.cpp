// The wired program, headless: with nothing but Wiring_InstallAll, an opened fixture answers line and
// function lookups as the cross binutils do (their answers are committed under tests/firmware/expected),
// every hook whose provider is built is set, the input tracker sees the program's events and the main
// window hears that the instruction cache was refreshed.
#include <gtest/gtest.h>

#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QWheelEvent>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/mainwindow/main_window_snapshot.h"
#include "app/wiring.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "project/sys_var.h"
#include "ui/widgets/input_tracker.h"
#include "widget_test_app.h"

namespace {

const char* const kFixture = "cm4_o0";
const U32 kCortexM4 = 0x0E000001;  // a core id of the Arm family

std::string Expected(const std::string& kind) {
  return std::string(CORVANE_FIXTURE_DIR) + "/expected/" + kFixture + "." + kind + ".txt";
}

// addr2line's answers: address, function, then file:line ("??:?" for an address without a line: 0).
struct ANSWER {
  U64 Addr;
  std::string Function;
  std::string FileName;
  U32 Line;
};

std::vector<ANSWER> Addr2LineAnswers() {
  std::vector<ANSWER> out;
  std::ifstream in(Expected("addr2line"));
  std::string addr, function, place;
  while (std::getline(in, addr) && std::getline(in, function) && std::getline(in, place)) {
    const size_t colon = place.rfind(':');
    const std::string path = place.substr(0, colon);
    const std::string line = place.substr(colon + 1);
    out.push_back({std::stoull(addr, nullptr, 16), function, path.substr(path.rfind('/') + 1),
                   line == "?" ? 0u : static_cast<U32>(std::stoul(line))});
  }
  return out;
}

// nm's code symbols: name to address.
std::map<std::string, U64> NmFunctions() {
  std::map<std::string, U64> out;
  std::ifstream in(Expected("nm"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string addr, size, type, name;
    if (fields >> addr >> size >> type >> name && (type == "T" || type == "t"))
      out[name] = std::stoull(addr, nullptr, 16);
  }
  return out;
}

QString FixturePath() {
  return QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(kFixture) + ".elf";
}

class WiredProgram : public ::testing::Test {
 protected:
  void TearDown() override {
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
    SysVar_ResetToDefaults();
  }
};

}  // namespace

TEST_F(WiredProgram, AnswersLineAndFunctionLookupsOfAFixture) {
  Wiring_InstallAll();
  // As a session on the fixture's core does: the core support plug-in of its family, found where the
  // program looks for it.
  CORE_PLUGIN_CONFIG config;
  CorePlugin_FillConfig(kCortexM4, &config);
  ASSERT_EQ(CorePlugin_CheckConfig(&config), 0) << config.acPluginPath;
  ASSERT_EQ(CorePlugin_Init(&config), 0);
  ASSERT_EQ(ELFW_Open(FixturePath()), 0);

  const std::vector<ANSWER> answers = Addr2LineAnswers();
  ASSERT_GE(answers.size(), 4u);
  for (const ANSWER& a : answers) {
    // Without a line addr2line names the symbol-table entry (data in assembly code): no lookup of ours.
    if (a.Line == 0) continue;
    SCOPED_TRACE(a.Function);
    EXPECT_EQ(ELFW_GetSymbolName(ELFW_GetFunctionAt(a.Addr, false)).toStdString(), a.Function);
    const CSrcLoc loc = ELFW_GetSrcLocAt(a.Addr);
    ASSERT_TRUE(loc.IsValid());
    EXPECT_EQ(ELFW_GetFileNameOfPath(ELFW_GetSrcFilePath(loc.FileNo)).toStdString(), a.FileName);
    EXPECT_EQ(loc.Line, a.Line);
  }

  const std::map<std::string, U64> functions = NmFunctions();
  for (const char* name : {"main", "fw_mix"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(functions.count(name), 1u);
    const QList<ELF_SYM_HANDLE> found =
        ELFW_FindSymbolsByName(QLatin1String(name), true, false, false, false, true);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_TRUE(ELFW_IsFunction(found.first()));
    EXPECT_EQ(ELFW_GetSymbolAddr(found.first()), functions.at(name));
  }
}

TEST_F(WiredProgram, WithoutTheWiringTheSameFileOpensWithoutLinesOrFunctions) {
  Wiring_RemoveAll();
  ASSERT_EQ(ELFW_Open(FixturePath()), 0);
  const U64 main = NmFunctions().at("main");
  EXPECT_FALSE(ELFW_GetSrcLocAt(main).IsValid());
  EXPECT_EQ(ELFW_GetFunctionAt(main, false), 0u);
  EXPECT_EQ(ELFW_GetLineAddrCount(), 0u);
}

std::vector<std::string> g_hookWarnings;

// What the start-up check says: every hook left unset is named in a warning, and a wired program has none
// unset, the console window's sink included once that window is built.
TEST_F(WiredProgram, TheStartUpCheckNamesEveryHookLeftUnset) {
  Wiring_RemoveAll();
  g_hookWarnings.clear();
  // The test's own sink stands in for the console window's.
  Log_SetConsoleSink([](const QString& text, I32) { g_hookWarnings.push_back(text.toStdString()); });
  auto said = [](const char* hook) {
    const std::string line = std::string("Hook ") + hook + " is not installed";
    return std::find(g_hookWarnings.begin(), g_hookWarnings.end(), line) != g_hookWarnings.end();
  };
  const int bare = Wiring_CheckHooks();
  EXPECT_EQ(bare, static_cast<int>(g_hookWarnings.size()));
  for (const char* hook : {"ELFW_PART_HOOKS.BuildLineMapping", "APP_HOOKS.GetSysVarValue",
                           "ZAPI_HOOKS.IsBreakpointWindowUpdating", "ELFW_SetInstSizeQuery"})
    EXPECT_TRUE(said(hook)) << hook;
  EXPECT_FALSE(said("Log_SetConsoleSink"));

  Wiring_InstallAll();
  g_hookWarnings.clear();
  EXPECT_EQ(Wiring_CheckHooks(), 0);
  EXPECT_TRUE(g_hookWarnings.empty()) << g_hookWarnings.front();
  // The register windows serve register names and register locations in expressions.
  EXPECT_TRUE(ELFW_Services().GetRegisterNames != nullptr);

  // A hook that goes missing later is what the start-up check reports.
  ELFW_SetInstSizeQuery(nullptr);
  EXPECT_EQ(Wiring_CheckHooks(), 1);
  EXPECT_TRUE(said("ELFW_SetInstSizeQuery"));
  Log_SetConsoleSink(nullptr);
}

std::vector<std::string> g_console;

// A compressed debug section that cannot be read is said in the console at every open, naming the
// section and the file, though the program opens and the next file's record may reuse the closed one's
// address (the log says a text once per file).
TEST_F(WiredProgram, UnreadableCompressedSectionsAreSaidAtEveryOpen) {
  Wiring_InstallAll();
  g_console.clear();
  Log_SetConsoleSink([](const QString& text, I32) { g_console.push_back(text.toStdString()); });
  struct Case {
    const char* fixture;
    const char* section;
  };
  const Case cases[] = {{"cm4_store_gz_flip", ".debug_info"},
                        {"cm4_store_gz_lineflip", ".debug_line"},
                        {"cm4_store_gz_flip", ".debug_info"},
                        {"cm4_store_gz_flip", ".debug_info"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    g_console.clear();
    const std::string file = std::string(c.fixture) + ".elf";
    ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(file.c_str())), 0);
    int said = 0;
    for (const std::string& line : g_console)  // the log writes the first letter as a capital
      if (line.find("ompressed debug section " + std::string(c.section) + " of " + file) !=
              std::string::npos &&
          line.find("incorrect data check") != std::string::npos)
        ++said;
    EXPECT_EQ(said, 1) << ::testing::PrintToString(g_console);
    ELFW_Close();
  }
  Log_SetConsoleSink(nullptr);
}

TEST_F(WiredProgram, LowerLayersReadTheSystemVariableTable) {
  EXPECT_EQ(App_GetSysVarValue(PREF_CALLSTACK_DEPTH_LIMIT, -1), -1);  // no table: the caller's default
  Wiring_InstallAll();
  EXPECT_EQ(App_GetSysVarValue(PREF_CALLSTACK_DEPTH_LIMIT, -1), 50);
  EXPECT_EQ(App_GetSysVarValue(VAR_TRACE_CORE_CLOCK, -1), 100000000);
  EXPECT_EQ(App_GetSysVarValue(VAR_BREAK_AT_THIS_SYMBOL, -7), -7);  // a text has no integer value

  EXPECT_TRUE(Util_IsHexGroupingEnabled());
  ASSERT_EQ(SysVar_SetValue(SysVar_GetInfo(PREF_HEX_BLOCK_SEPARATOR), 0), 0);
  EXPECT_FALSE(Util_IsHexGroupingEnabled());
}

TEST_F(WiredProgram, TheInputTrackerSeesAWheelTurnThatAViewTakes) {
  WidgetTestApp("test_app");
  Wiring_InstallAll();
  QStringListModel model;
  QStringList rows;
  for (int i = 0; i < 200; ++i) rows << QString::number(i);
  model.setStringList(rows);
  QListView view;
  view.setModel(&model);
  view.resize(200, 100);
  view.show();
  QCoreApplication::processEvents();

  // Asked only after the event: a tracker that the wiring had not installed would be made now and know of
  // no input.
  const QPointF at(10, 10);
  QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.viewport(), &wheel);
  EXPECT_GT(view.verticalScrollBar()->value(), 0);
  EXPECT_EQ(CInput::GetInstance()->m_LastInput, CInput::INPUT_WHEEL);
}

TEST_F(WiredProgram, ARefreshedInstructionCacheIsAnnouncedByTheMainWindow) {
  Wiring_InstallAll();
  CORE_PLUGIN_CONFIG config;
  CorePlugin_FillConfig(kCortexM4, &config);
  ASSERT_EQ(CorePlugin_Init(&config), 0);
  ASSERT_EQ(ELFW_Open(FixturePath()), 0);

  QSignalSpy announced(CMainWindowSnapshot::GetInstance(), &CMainWindowSnapshot::InstCacheUpdated);
  InstCache_Update(0);
  EXPECT_FALSE(InstCache_GetAnalyzedRanges().isEmpty());
  EXPECT_EQ(announced.count(), 1);
  // Nothing new: no announcement.
  InstCache_Update(0);
  EXPECT_EQ(announced.count(), 1);
  InstCache_Clear();
}
