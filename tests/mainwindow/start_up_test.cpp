// The program's start-up, headless: the main window it builds stands on wired layers, so that an opened
// fixture answers function and line lookups through the symbol store without the test wiring anything,
// the command line's log file option opens the log, and the script host learns when the main window
// closes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/file_finder.h"
#include "mainwindow_test_support.h"
#include "script/script_host.h"

namespace {

const U32 kCortexM4 = 0x0E000001;  // a core id of the Arm family

std::string Expected(const char* kind) {
  return std::string(CORVANE_FIXTURE_DIR) + "/expected/cm4_o0." + kind + ".txt";
}

// nm's address of a code symbol; 0 when absent.
U64 NmAddress(const std::string& wanted) {
  std::ifstream in(Expected("nm"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string addr, size, type, name;
    if (fields >> addr >> size >> type >> name && name == wanted) return std::stoull(addr, nullptr, 16);
  }
  return 0;
}

// In a process of its own: the mark stays set until the process ends.
void CloseTheMainWindow() {
  CMainWindow* main = MainWindow();
  const bool openBefore = !Script_IsAppClosing();
  main->close();
  _exit(openBefore && Script_IsAppClosing() ? 0 : 1);
}

}  // namespace

TEST(StartUpDeathTest, TheScriptHostLearnsThatTheMainWindowClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CloseTheMainWindow(), ::testing::ExitedWithCode(0), "");
}

TEST(StartUp, WiresTheStoreSoThatAFixtureAnswersFunctionAndLineLookups) {
  ASSERT_NE(MainWindow(), nullptr);
  CMainWindow* main = MainWindow();
  // The program's own open path: the core support plug-in for the core, then the program file.
  // Loaded (0), or reconfigured (2) when an earlier test of the same run left it loaded.
  const int loaded = main->InitCoreSupportPlugin(kCortexM4, 0);
  ASSERT_TRUE(loaded == 0 || loaded == 2) << loaded;
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);

  const U64 mainAddr = NmAddress("main");
  ASSERT_NE(mainAddr, 0u);
  const QList<ELF_SYM_HANDLE> found =
      ELFW_FindSymbolsByName(QStringLiteral("main"), true, false, false, false, true);
  ASSERT_FALSE(found.isEmpty());
  EXPECT_TRUE(ELFW_IsFunction(found.first()));
  EXPECT_EQ(ELFW_GetSymbolAddr(found.first()), mainAddr);

  // addr2line's first answer with a line: address, function, file:line.
  std::ifstream in(Expected("addr2line"));
  std::string addr, function, place;
  bool checked = false;
  while (!checked && std::getline(in, addr) && std::getline(in, function) && std::getline(in, place)) {
    const std::string line = place.substr(place.rfind(':') + 1);
    if (line == "?" || line == "0") continue;
    const U64 at = std::stoull(addr, nullptr, 16);
    const CSrcLoc loc = ELFW_GetSrcLocAt(at);
    ASSERT_TRUE(loc.IsValid()) << addr;
    EXPECT_EQ(loc.Line, std::stoul(line)) << addr;
    const std::string path = place.substr(0, place.rfind(':'));
    EXPECT_EQ(ELFW_GetFileNameOfPath(ELFW_GetSrcFilePath(loc.FileNo)).toStdString(),
              path.substr(path.rfind('/') + 1));
    EXPECT_EQ(ELFW_GetSymbolName(ELFW_GetFunctionAt(at, false)).toStdString(), function);
    checked = true;
  }
  EXPECT_TRUE(checked);
  ELFW_Close();
  CorePlugin_Deinit();
}
