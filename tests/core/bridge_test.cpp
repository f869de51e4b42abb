// Loading, validating and installing a core support plug-in, and the module state it leaves.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>

#include "core_test_support.h"
#include "debuginfo/elfw.h"
#include "foundation/ctype_info.h"
#include "foundation/data_file.h"
#include "platform/quorix/quorix.h"

using namespace coretest;

namespace {

// Each test starts and ends with no plug-in loaded, so what one test leaves behind cannot reach
// the next. Messages collects console and application texts in two lists, which HasConsole and
// HasApp search.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unload comes before the capture is installed, so anything it prints does not count among
    // the test's own messages.
    CorePlugin_Deinit();
    Messages::Get().Install();
  }
  void TearDown() override {
    CorePlugin_Deinit();
    Messages::Remove();
  }
  static bool HasConsole(const std::string& text) {
    const auto& c = Messages::Get().console;
    // Console texts are compared in the form AsLogged gives them; application texts are compared
    // as they are.
    return std::find(c.begin(), c.end(), AsLogged(text)) != c.end();
  }
  static bool HasApp(const std::string& text) {
    const auto& a = Messages::Get().app;
    return std::find(a.begin(), a.end(), text) != a.end();
  }
  // The state a failed load or an unload must leave. The static information returns to defaults
  // that are not all zero: alignment 2, maximum instruction length 1, no registers.
  static void ExpectUninitialised() {
    EXPECT_FALSE(Core::IsInitialized());
    EXPECT_FALSE(CorePlugin_IsInitialized());
    EXPECT_EQ(Core::GetInstStore(), nullptr);
    EXPECT_EQ(Core::GetPluginAPI().pfInit, nullptr);
    EXPECT_EQ(Core::GetHostAPI(), nullptr);
    EXPECT_EQ(Core::GetStaticInfo().InstAlignment, 2u);
    EXPECT_EQ(Core::GetStaticInfo().MaxInstLen, 1u);
    EXPECT_EQ(Core::GetStaticInfo().RegCount, 0u);
  }
};

TEST_F(BridgeTest, LoadsValidatesAndInstalls) {
  // The handle reaches the plug-in's control block, so the test can read what the plug-in was
  // given once InitPlugin has run.
  TestPlugin plugin(CORE_TEST_PLUGIN);
  ASSERT_TRUE(plugin.ok());
  ASSERT_EQ(InitPlugin(CORE_TEST_PLUGIN, 0x0E000123), 0);
  EXPECT_TRUE(Core::IsInitialized());
  EXPECT_TRUE(CorePlugin_IsInitialized());
  EXPECT_EQ(plugin->InitCalls, 1);
  EXPECT_EQ(plugin->pHost, CorePlugin_GetHostAPI());
  EXPECT_EQ(plugin->LastConfig.CoreId, 0x0E000123u);
  EXPECT_STREQ(plugin->LastConfig.acPluginPath, CORE_TEST_PLUGIN);
  EXPECT_EQ(Core::GetHostAPI()->pfLog, CorePluginHost_Log);
  EXPECT_EQ(Core::GetDasmHooks(), CorePlugin_GetDasmHooks());
  // The back ends follow the address size, 4 bytes here; ReconfigureSwitchesBackEnds moves both to
  // 8.
  EXPECT_EQ(Core::GetInstStore(), InstStore_GetOps(4));
  EXPECT_EQ(Core::GetMemCache(), MemCache_GetOps(4));
  EXPECT_EQ(Core::GetSPRegIndex(), 13u);
  EXPECT_EQ(Core::GetPCRegIndex(), 15u);
  EXPECT_EQ(Core::GetInstAlignment(), 2u);

  // Register maps: debugger register i is probe register 2i + 2 in this plug-in.
  // Probe registers past the highest (40) map to none.
  for (U32 p = 0; p <= 42; ++p)
    EXPECT_EQ(Core::GetDebuggerRegIndex(p), p >= 2 && p <= 40 && p % 2 == 0 ? (p - 2) / 2 : ~0u) << p;
  // The last of the 20 registers, 19, maps to probe register 2 * 19 + 2 = 40, the highest one.
  // Register 20 is the first without a mapping.
  for (U32 r = 0; r < 20; ++r) EXPECT_EQ(Core::GetProbeRegIndex(r), 2 * r + 2);
  EXPECT_EQ(Core::GetProbeRegIndex(20), ~0u);

  // The register value caches hold every probe index up to and including the highest.
  EXPECT_EQ(Core::GetRegCacheSize(), 41u);
  const U32 highest[] = {40, 0};
  const U64 values[] = {0xABCDEF, 7};
  EXPECT_EQ(Core::SetRegCacheValues(2, highest, values), 0);
  U64 v = 0;
  EXPECT_EQ(Core::GetRegCacheValue(40, &v), 0);
  EXPECT_EQ(v, 0xABCDEFu);
  // The cache has 41 entries, so 41 is the first index out of range. The valid index 1 stands
  // ahead of it: a call that stored values while still checking would leave an entry for 1 behind.
  const U32 beyond[] = {1, 41};
  EXPECT_EQ(Core::SetRegCacheValues(2, beyond, values), -1);
  EXPECT_EQ(Core::GetRegCacheValue(1, &v), 3);  // nothing stored when one index is out of range

  // Per-frame register table: the default depth limit of 50 levels, unwindable registers + 1 per cell.
  EXPECT_EQ(Core::GetFrameRegLevels(), 50u);
  // Level 49 is the last of the 50 and the first index is 0 or 1, so level 50 and first index 2
  // both give null below.
  CORE_FRAME_REGS* cell = Core::GetFrameRegEntry(1, 49);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->RegCount, 16u);
  EXPECT_EQ(cell->Level, 49u);
  EXPECT_EQ(Core::GetFrameRegEntry(0, 50), nullptr);
  EXPECT_EQ(Core::GetFrameRegEntry(2, 0), nullptr);
  EXPECT_EQ(Core::GetSpareFrameRegs()->RegCount, 16u);
  // The status array reaches register 19, the last of the plug-in's 20, although RegCount is only
  // 16.
  EXPECT_EQ(Core::GetSpareFrameRegs()->pStatus[19], 3);

  CorePlugin_Deinit();
  ExpectUninitialised();
  EXPECT_EQ(Core::GetRegCacheSize(), 0u);
  EXPECT_EQ(Core::CTypeInfoQuery, nullptr);
  // Checked after the unload, so it shows that neither loading nor unloading wrote to the console.
  EXPECT_TRUE(Messages::Get().console.empty());
}

// The symbol store reaches the program image through the hooks this layer fills.
TEST(StoreHooks, ProgramImageThroughTheStore) {
  // Zeroed first, so a hook that is not null afterwards was set by FillStoreHooks.
  ELFW_SERVICE_HOOKS hooks = {};
  Core::FillStoreHooks(&hooks);
  ASSERT_NE(hooks.LoadProgramImage, nullptr);
  const U8 bytes[4] = {1, 2, 3, 4};
  const LOAD_SEGMENT seg = {0, 0x400, 4, 4, 0, 0, 1, bytes};
  EXPECT_EQ(hooks.LoadProgramImage(1, &seg), 0);
  EXPECT_NE(Core::MapImageAddr(0x400, 4), nullptr);
  ASSERT_NE(hooks.SetProgramImagePath, nullptr);
  const std::string longPath(3000, 'p');
  // A path that is too long is cut to its first 2047 characters, not refused.
  hooks.SetProgramImagePath(longPath.c_str());
  EXPECT_EQ(std::string(Core::GetProgramImagePath()), longPath.substr(0, 2047));
  // One call drops both the segments and the path.
  hooks.ClearProgramImage();
  EXPECT_EQ(Core::GetImageSegmentCount(), 0u);
  EXPECT_STREQ(Core::GetProgramImagePath(), "");
  EXPECT_NE(hooks.OnProgramFileOpened(nullptr), 0u);
  // Without a plug-in nothing is decoded, so nothing is counted.
  ASSERT_NE(hooks.CountInstsInRanges, nullptr);
  // This test does not use the fixture; it relies on the BridgeTest cases unloading their plug-in
  // in TearDown.
  EXPECT_EQ(hooks.CountInstsInRanges({ELFW_ADDR_RANGE(0x400, 4)}), 0u);
}

TEST_F(BridgeTest, MissingExportIsReportedAndUnloads) {
  ASSERT_EQ(InitPlugin(CORE_TEST_PLUGIN_NONAME), -1);
  EXPECT_TRUE(HasApp("DLL function CORE_PLUGIN_GetName(...) not found !"));
  EXPECT_TRUE(
      HasConsole("invalid target core support plugin: required function 'CORE_PLUGIN_GetName' not found."));
  // The other three were found: one message pair only, nothing further.
  EXPECT_EQ(Messages::Get().app.size(), 1u);
  EXPECT_EQ(Messages::Get().console.size(), 1u);
  // The library itself was found, so this also shows that a load given up halfway leaves nothing
  // installed.
  ExpectUninitialised();
}

TEST_F(BridgeTest, WrongTableSizeIsAnIncompatiblePlugin) {
  ASSERT_EQ(InitPlugin(CORE_TEST_PLUGIN_OLDAPI), -1);
  // The same text as for a plug-in whose GetApiResult is nonzero, see
  // PluginAnswersThatFailLoading.
  EXPECT_TRUE(HasConsole("Target core support plugin initialization failed: incompatible plugin API"));
  ExpectUninitialised();
}

TEST_F(BridgeTest, MissingLibrary) {
  ASSERT_EQ(InitPlugin("/nonexistent/CorePluginARM.so"), -1);
  EXPECT_TRUE(HasApp("Failed to load library at /nonexistent/CorePluginARM.so"));
  ExpectUninitialised();
}

TEST_F(BridgeTest, PluginAnswersThatFailLoading) {
  TestPlugin plugin(CORE_TEST_PLUGIN);
  ASSERT_TRUE(plugin.ok());
  // Each case plants one fault through a lambda without captures, which converts to the plain
  // function pointer. An absent static information function and one that returns an error share a
  // message.
  struct Case {
    void (*set)(TEST_PLUGIN_CONTROL*);
    const char* message;
  } cases[] = {
      {[](TEST_PLUGIN_CONTROL* c) { c->GetApiResult = 1; },
       "Target core support plugin initialization failed: incompatible plugin API"},
      {[](TEST_PLUGIN_CONTROL* c) { c->SetApiResult = 1; },
       "Target core support plugin initialization failed: incompatible debugger API"},
      {[](TEST_PLUGIN_CONTROL* c) { c->NoInit = 1; },
       "Target core support plugin initialization failed: plugin API is missing init function"},
      {[](TEST_PLUGIN_CONTROL* c) { c->InitResult = 5; },
       "Target core support plugin initialization failed: plugin API function 'Init' returned error code 5"},
      {[](TEST_PLUGIN_CONTROL* c) { c->NoStaticInfo = 1; },
       "Error reading static core information from plugin"},
      {[](TEST_PLUGIN_CONTROL* c) { c->StaticInfoResult = -1; },
       "Error reading static core information from plugin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // All cases work on the same control block, so the fault of the previous case has to be
    // cleared before the next one is set.
    plugin->GetApiResult = plugin->SetApiResult = plugin->InitResult = 0;
    plugin->NoInit = plugin->NoStaticInfo = plugin->StaticInfoResult = 0;
    plugin->SetApiCalls = 0;
    c.set(plugin.operator->());
    Messages::Get().Clear();
    EXPECT_EQ(InitPlugin(CORE_TEST_PLUGIN), -1);
    EXPECT_TRUE(HasConsole(c.message));
    // Exactly one message: the load stops at the first failure and does not report follow-up
    // errors.
    EXPECT_EQ(Messages::Get().console.size(), 1u);
    ExpectUninitialised();
    // When the plug-in's own table is refused, the load must end before SetApi is called.
    if (plugin->GetApiResult) {
      EXPECT_EQ(plugin->SetApiCalls, 0);
    }
  }
}

TEST_F(BridgeTest, InvalidStaticDescriptions) {
  TestPlugin plugin(CORE_TEST_PLUGIN);
  ASSERT_TRUE(plugin.ok());
  // Every case starts from this copy, so only the fields its lambda changes are wrong.
  const CORE_STATIC_INFO good = plugin->Info;
  // The values sit just past a limit where there is one: with 20 registers, index 20 is the first
  // invalid one, and a size of 9 bytes is 72 bits. The texts that begin with "Warning" refuse the
  // plug-in just like the others.
  struct Case {
    void (*set)(CORE_STATIC_INFO&);
    const char* message;
  } cases[] = {
      {[](CORE_STATIC_INFO& i) { i.MinInstLen = 4, i.MaxInstLen = 2; },
       "invalid minimum instruction length."},
      {[](CORE_STATIC_INFO& i) { i.MinInstLen = 0; }, "invalid minimum instruction length."},
      {[](CORE_STATIC_INFO& i) { i.MaxMnemonicLen = 0; }, "invalid maximum mnemonic length"},
      {[](CORE_STATIC_INFO& i) { i.InstAlignment = 0; }, "invalid instruction alignment"},
      {[](CORE_STATIC_INFO& i) { i.RegCount = 0; }, "invalid register count"},
      {[](CORE_STATIC_INFO& i) { i.RegSize = 0; }, "invalid register size"},
      {[](CORE_STATIC_INFO& i) { i.RegSize = 16; }, "Warning: register sizes > 64 bit are not yet supported"},
      {[](CORE_STATIC_INFO& i) { i.SPRegSize = 9; },
       "Error: SP register is larger than 64 bit. This is not supported. Check core plugin compatibility."},
      {[](CORE_STATIC_INFO& i) { i.PCRegSize = 9; },
       "Warning: PC register is larger than 64 bit. This is not yet supported"},
      {[](CORE_STATIC_INFO& i) { i.SPRegIndex = 20; }, "invalid SP register index"},
      {[](CORE_STATIC_INFO& i) { i.LRRegIndex = 20; }, "invalid LR register index"},
      {[](CORE_STATIC_INFO& i) { i.PCRegIndex = 20; }, "invalid PC register index"},
      {[](CORE_STATIC_INFO& i) { i.MaxUnwindRegIndex = 20; }, "invalid maximum unwindable register index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    plugin->Info = good;
    c.set(plugin->Info);
    Messages::Get().Clear();
    EXPECT_EQ(InitPlugin(CORE_TEST_PLUGIN), -1);
    EXPECT_TRUE(HasConsole(c.message));
    EXPECT_EQ(Messages::Get().console.size(), 1u);
    ExpectUninitialised();
  }
  plugin->Info = good;
  // The restored description loads, so the refusals came from the changed fields and left nothing
  // that blocks a later load.
  EXPECT_EQ(InitPlugin(CORE_TEST_PLUGIN), 0);
}

TEST_F(BridgeTest, ReconfigureSwitchesBackEnds) {
  TestPlugin plugin(CORE_TEST_PLUGIN);
  ASSERT_TRUE(plugin.ok());
  EXPECT_EQ(CorePlugin_Reconfigure(), -1);  // nothing initialised yet
  ASSERT_EQ(InitPlugin(CORE_TEST_PLUGIN), 0);
  CorePlugin_SetCurrentCoreId(0x0E000001);
  CorePlugin_SetProjectPath(QString::fromUtf8(CORE_TEST_PLUGIN));
  // Reconfiguring takes up the plug-in's new description: address size 8 selects the other back
  // ends, and a highest probe index of 60 makes a cache of 61 entries.
  plugin->ReconfiguredInfo.AddrSize = 8;
  plugin->ReconfiguredInfo.MaxProbeRegIndex = 60;
  ASSERT_EQ(CorePlugin_Reconfigure(), 0);
  EXPECT_TRUE(Core::IsInitialized());
  EXPECT_EQ(Core::GetInstStore(), InstStore_GetOps(8));
  EXPECT_EQ(Core::GetMemCache(), MemCache_GetOps(8));
  EXPECT_EQ(Core::GetRegCacheSize(), 61u);
  // Only the bits in the mask are checked; other flags may be set or not.
  EXPECT_EQ(plugin->LastConfig.DasmFlags & 0xCCu, 0xCCu);  // defaults: ABI names, pseudo instructions
  plugin->ReconfigureResult = 7;
  // The plug-in's own error code comes back unchanged, unlike the -1 for a call without a plug-in.
  EXPECT_EQ(CorePlugin_Reconfigure(), 7);
  // The path was set separately from the load, so the test empties it itself and does not leave it
  // to later tests.
  CorePlugin_SetProjectPath(QString());
}

TEST(FrameRegTable, CellsAndCopies) {
  // Zero levels and zero registers are each raised to one, so cell (0, 0) exists even then.
  Core::ResetFrameRegTable(0, 0);
  EXPECT_EQ(Core::GetFrameRegLevels(), 1u);
  CORE_FRAME_REGS* one = Core::GetFrameRegEntry(0, 0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->RegCount, 1u);
  EXPECT_EQ(Core::GetFrameRegEntry(0, 1), nullptr);

  // Three levels of four registers: levels 0 to 2 and registers 0 to 3 are valid. The two refused
  // calls below each go one past a limit, first register 4, then level 3.
  Core::ResetFrameRegTable(3, 4);
  EXPECT_EQ(Core::SetFrameRegValue(0, 2, 3, 0x1122334455667788ull, 0), 0);
  EXPECT_EQ(Core::SetFrameRegValue(0, 2, 4, 1, 0), -1);
  EXPECT_EQ(Core::SetFrameRegValue(0, 3, 0, 1, 0), -1);
  CORE_FRAME_REGS* from = Core::GetFrameRegEntry(0, 2);
  // Set directly in the cell, to show that the copy carries more than values and status.
  from->FuncStart = 0x100;
  from->FuncEnd = 0x180;
  CORE_FRAME_REGS* to = Core::GetFrameRegEntry(1, 0);
  // A register not yet written has status 1; the copy must turn it into the source's 0.
  EXPECT_EQ(to->pStatus[3], 1);
  ASSERT_EQ(Core::CopyFrameRegs(to, from), 0);
  U64 value;
  // Each value takes 8 bytes, so register 3 starts at byte 24.
  std::memcpy(&value, to->pValues + 3 * 8, 8);
  EXPECT_EQ(value, 0x1122334455667788ull);
  EXPECT_EQ(to->pStatus[3], 0);
  // The level is copied too: the cell at level 0 now says 2, so Level need not match a cell's
  // place in the table.
  EXPECT_EQ(to->Level, 2u);
  EXPECT_EQ(to->FuncEnd, 0x180u);
  CORE_FRAME_REGS empty = {};
  // The zeroed source has no value or status arrays, and the copy is refused.
  EXPECT_EQ(Core::CopyFrameRegs(to, &empty), -1);

  // The host's frame-register read takes the main context's cell of that level.
  Core::SetFrameRegValue(0, 1, 2, 0xCAFE, 0);
  int32_t level = 1;
  U32 out = 0;
  EXPECT_EQ(CorePluginHost_ReadFrameReg(&level, 2, 4, &out), 0);
  EXPECT_EQ(out, 0xCAFEu);
  // Register 1 was not written at this level since the table was reset.
  EXPECT_EQ(CorePluginHost_ReadFrameReg(&level, 1, 4, &out), -1);  // status unknown
  CORE_FRAME_REGS* row = nullptr;
  EXPECT_EQ(CorePluginHost_GetFrameRegTables(&row), 0);
  EXPECT_EQ(row, Core::GetFrameRegEntry(0, 0));
  // Without the fixture nothing else frees the table, so the test releases it.
  Core::ReleaseCaches();
}

#ifdef CORE_ARM_PLUGIN
// Our Arm plug-in: debugger numbers are the DWARF numbers, mapped onto the probe library's indexes.
TEST_F(BridgeTest, ArmPluginRegisterMaps) {
  // The path is fixed at build time but the file may be absent, so this is a skip and not a
  // failure.
  if (!QFileInfo::exists(QStringLiteral(CORE_ARM_PLUGIN))) GTEST_SKIP() << "Arm plug-in not built";
  ASSERT_EQ(InitPlugin(CORE_ARM_PLUGIN, 0x0E000001), 0)
      << (Messages::Get().console.empty() ? "" : Messages::Get().console[0]);
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  EXPECT_EQ(info.AddrSize, 4u);
  EXPECT_EQ(info.SPRegIndex, 13u);
  EXPECT_EQ(info.LRRegIndex, 14u);
  EXPECT_EQ(info.PCRegIndex, 15u);
  for (U32 r = 0; r <= 15; ++r) EXPECT_EQ(Core::GetProbeRegIndex(r), QUORIX_ARM_REG_R0 + r) << r;
  // The S registers start at debugger number 64, so the last one, S31, is 95.
  for (U32 s = 0; s < 32; ++s) EXPECT_EQ(Core::GetProbeRegIndex(64 + s), QUORIX_ARM_REG_S0 + s) << s;
  // Guarantees that the loop below stays within the probe indexes the plug-in describes.
  ASSERT_GE(info.MaxProbeRegIndex, QUORIX_ARM_REG_COUNT - 1);
  // Every probe register the library has maps back to a debugger register that maps forward to it; one
  // past the highest maps to none.
  for (U32 p = 0; p < QUORIX_ARM_REG_COUNT; ++p) {
    ASSERT_NE(Core::GetDebuggerRegIndex(p), ~0u) << QUORIXARM_GetRegisterName(p);
    EXPECT_EQ(Core::GetProbeRegIndex(Core::GetDebuggerRegIndex(p)), p);
  }
  EXPECT_EQ(Core::GetDebuggerRegIndex(info.MaxProbeRegIndex + 1), ~0u);
  // The bridge hands the plug-in's C type query to the type layer while it is loaded.
  if (Core::GetPluginAPI().pfGetTypeInfo) {
    CORE_CTYPE_INFO type = {};
    EXPECT_EQ(Core::GetCTypeInfo(1, C_BASE_TYPE_INT, &type), 0);
    EXPECT_EQ(type.ByteSize, 4u);
  }
  EXPECT_EQ(Core::GetRegCacheSize(), info.MaxProbeRegIndex + 1);
  // The highest index is the one an array sized without the extra entry would lose.
  const U32 top = info.MaxProbeRegIndex;
  const U64 value = 0x5A5A;
  EXPECT_EQ(Core::SetRegCacheValues(1, &top, &value), 0);
  U64 back = 0;
  EXPECT_EQ(Core::GetRegCacheValue(top, &back), 0);
  EXPECT_EQ(back, value);
}
#endif

}  // namespace
