// The host side around the loader: choosing the plug-in file, checking the configuration block, the
// log entry and memory reads through the target memory cache.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "core_test_support.h"

using namespace coretest;

namespace {

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CorePlugin_Deinit();
    Messages::Get().Install();
  }
  void TearDown() override {
    CorePlugin_SetSearchDirs({});
    CorePlugin_SetInteractive(false);
    CorePlugin_Deinit();
    Messages::Remove();
  }
  static bool HasConsole(const std::string& text) {
    const auto& c = Messages::Get().console;
    return std::find(c.begin(), c.end(), AsLogged(text)) != c.end();
  }
};

TEST_F(PluginHostTest, DefaultFileAndConfigChecks) {
  const QString dir = QFileInfo(QString::fromUtf8(CORE_TEST_PLUGIN)).absolutePath();
  CorePlugin_SetSearchDirs({QStringLiteral("/nonexistent"), dir});
  char path[2048];
  // Families with the Arm default; the file name is found in the second folder only if it exists there.
  ASSERT_EQ(CorePlugin_GetDefaultFileName(0x0E000001, path), 0);
  EXPECT_TRUE(QString::fromUtf8(path).endsWith(QStringLiteral("/CorePluginARM.so")));
  ASSERT_EQ(CorePlugin_GetDefaultFileName(0x13000001, path), 0);
  EXPECT_TRUE(QString::fromUtf8(path).endsWith(QStringLiteral("/CorePluginRISCV.so")));
  EXPECT_EQ(CorePlugin_GetDefaultFileName(0x01000001, path), -1);
  EXPECT_EQ(CorePlugin_ComparePaths("/a/b/corepluginarm.SO", "c:\\x\\CorePluginARM.so"), 0);
  EXPECT_NE(CorePlugin_ComparePaths("/a/CorePluginARM.so", "/a/CorePluginRISCV.so"), 0);

  CORE_PLUGIN_CONFIG config;
  // An unknown family outside interactive use: no path, and the check says so.
  CorePlugin_FillConfig(0x01000001, &config);
  EXPECT_EQ(config.CoreId, 0x01000001u);
  EXPECT_EQ(config.acPluginPath[0], 0);
  EXPECT_EQ(config.DasmFlags & 0xC0u, 0xC0u);
  EXPECT_EQ(CorePlugin_CheckConfig(&config), -1);
  EXPECT_TRUE(HasConsole(
      "Project Warning: target core support plugin not specified and could not determine default."));

  CorePlugin_FillConfig(0, &config);
  EXPECT_EQ(CorePlugin_CheckConfig(&config), -1);
  EXPECT_TRUE(HasConsole("Project Warning: unknown target device specified."));

  CorePlugin_SetSearchDirs({QStringLiteral("/nonexistent")});
  CorePlugin_FillConfig(0x0E000001, &config);  // default kept though missing: not interactive
  EXPECT_STREQ(config.acPluginPath, "/nonexistent/CorePluginARM.so");
  EXPECT_EQ(CorePlugin_CheckConfig(&config), -1);
  EXPECT_TRUE(
      HasConsole("Project Warning: target core support plugin not found at /nonexistent/CorePluginARM.so"));
  EXPECT_EQ(CorePlugin_CheckConfig(nullptr), -1);

  // Interactive use with the default missing asks for the file; the answer becomes the project's path.
  CorePlugin_SetInteractive(true);
  CorePlugin_SetAskForFileHook([](QString* chosen) {
    *chosen = QString::fromUtf8(CORE_TEST_PLUGIN);
    return true;
  });
  CorePlugin_FillConfig(0x0E000001, &config);
  EXPECT_STREQ(config.acPluginPath, CORE_TEST_PLUGIN);
  EXPECT_EQ(CorePlugin_GetProjectPath(), QString::fromUtf8(CORE_TEST_PLUGIN));
  EXPECT_EQ(CorePlugin_CheckConfig(&config), 0);
  CorePlugin_SetAskForFileHook(nullptr);
  CorePlugin_SetProjectPath(QString());
}

TEST_F(PluginHostTest, LogKinds) {
  EXPECT_EQ(CorePluginHost_Log("plugin says no", CORE_LOG_ERROR), 0);
  EXPECT_TRUE(HasConsole("plugin says no"));
  EXPECT_EQ(CorePluginHost_Log("plugin says hello", CORE_LOG_INFO), 0);
  EXPECT_TRUE(HasConsole("plugin says hello"));
  EXPECT_EQ(CorePluginHost_Log("odd", 3), -1);
  EXPECT_EQ(CorePluginHost_Log("odd", -1), -1);
}

// Off the probe thread a read that the program file and image cannot serve comes from the memory cache
// when every byte there is valid; otherwise (no probe connected) it fails.
TEST_F(PluginHostTest, ReadMemThroughTheCache) {
  TestPlugin plugin(CORE_TEST_PLUGIN);
  ASSERT_EQ(InitPlugin(CORE_TEST_PLUGIN), 0);
  const MEM_CACHE_OPS* cache = Core::GetMemCache();
  ASSERT_NE(cache, nullptr);
  const U8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  cache->Write("", 0x30000000, 8, bytes, nullptr);
  U8 out[8] = {};
  EXPECT_EQ(CorePluginHost_ReadMem(0x30000000, 8, out), 0);
  EXPECT_EQ(0, std::memcmp(out, bytes, 8));
  EXPECT_EQ(CorePluginHost_ReadMem(0x30000004, 8, out), -1);  // half of it not cached
  EXPECT_EQ(CorePluginHost_ReadMem(0x30000000, 8, nullptr), -1);
  EXPECT_EQ(CorePluginHost_ReadMem(~0ull - 2, 8, out), -1);
  Messages::Get().Clear();
  EXPECT_EQ(CorePluginHost_ReadMem(0x30000000, 0, out), -1);
  EXPECT_TRUE(HasConsole("invalid target memory read request of size 0"));
  // A reset of the caches invalidates every byte.
  Core::ResetCaches();
  EXPECT_EQ(CorePluginHost_ReadMem(0x30000000, 8, out), -1);
}

}  // namespace
