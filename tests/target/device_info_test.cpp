// Device database queries, memory areas and zones, core names and probe enumeration against the simulated
// probe; expected device data comes from the simulated microcontrollers' own table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_probe_device.h"
#include "platform/mcu/device_table.h"
#include "tests/support/test_devices.h"

namespace {

// Each test gets its own device object, so a selection made in one test does not carry over to the
// next through its settings.
class DeviceInfoTest : public ProbeTest {
 protected:
  CFakeProbeDevice device;
  // Bound to the settings inside device, so device must stay declared above it. Tests read
  // selection results through s and also write it directly to bypass SetConfigParam.
  QUORIX_SETTINGS& s = *device.GetQuorixSettings();
};

// Keeps the table's order, which matters because the vectors built here are compared element by
// element with the device's lists. No area of that kind gives an empty vector.
std::vector<DEVICE_MEM_AREA> AreasOf(const McuDeviceInfo* info, McuMemKind kind) {
  std::vector<DEVICE_MEM_AREA> out;
  for (U32 a = 0; a < info->numAreas; ++a) {
    if (info->areas[a].kind == kind) out.push_back({info->areas[a].start, info->areas[a].size});
  }
  return out;
}

std::vector<DEVICE_MEM_AREA> ToVector(const DEVICE_MEM_AREA* areas, U32 count) {
  return std::vector<DEVICE_MEM_AREA>(areas, areas + count);
}

}  // namespace

// Comparing two vectors calls this from inside the standard library, where only argument-dependent
// lookup finds it. It therefore has to sit in the global namespace beside the struct; inside the
// unnamed namespace above it would not be found.
static bool operator==(const DEVICE_MEM_AREA& a, const DEVICE_MEM_AREA& b) {
  return a.start == b.start && a.size == b.size;
}

// The device choice is tried on devices of a database's breadth, which the program's own list does not hold.
[[maybe_unused]] static const bool g_testDevices = TestDevices_Install();

// Selects each device by index and checks what the selection filled in against the simulator's
// table entry of the same index.
TEST_F(DeviceInfoTest, EveryDeviceOfTheDatabase) {
  device.UpdateQuorixNumDevices();
  // A fatal check, because the loop uses one index for both the library's database and the
  // simulator's table.
  ASSERT_EQ(device.GetQuorixNumDevices(), McuDevice_GetCount());
  for (int i = 0; i < McuDevice_GetCount(); ++i) {
    const McuDeviceInfo* info = McuDevice_GetInfo(i);
    SCOPED_TRACE(info->name);
    EXPECT_EQ(QUORIXARM_DEVICE_GetIndex(info->name), i);
    EXPECT_EQ(device.SetConfigParam(DCP_DEVICE_INDEX, I64(i)), 0);
    EXPECT_STREQ(s.DeviceName, info->name);
    const std::vector<DEVICE_MEM_AREA> ram = AreasOf(info, McuMemKind::Ram);
    const std::vector<DEVICE_MEM_AREA> flash = AreasOf(info, McuMemKind::Flash);
    EXPECT_EQ(ToVector(device.GetRamAreas(), device.GetNumRamAreas()), ram);
    EXPECT_EQ(ToVector(device.GetFlashAreas(), device.GetNumFlashAreas()), flash);
    // Guards the ram[0] access on the next line: the device's RAM address is expected to be the
    // start of its first RAM area.
    ASSERT_FALSE(ram.empty());
    EXPECT_EQ(device.GetDeviceRamAddr(), ram[0].start);
    // The family is the top byte of the core id taken as a signed byte: 0x0E0000FF gives 14, while
    // a top byte of 0xFF would give -1.
    EXPECT_EQ(device.GetCoreFamily(), static_cast<I32>(static_cast<I8>(device.GetCoreId() >> 24)));
    if (McuDevice_IsListedOnly(info)) {
      // Listed only: its core is what the database says, whatever the simulator could run.
      EXPECT_EQ(device.GetCoreId(), info->listedCore);
    } else {
      const bool riscv = McuDevice_ArchOf(info->core) == McuArch::Riscv32;
      // Family 19 is 0x13, the top byte of the RV32 id; Cortex-M0+ has 6, and the other simulated
      // cores share 14.
      EXPECT_EQ(device.GetCoreFamily(), riscv ? 19 : info->core == McuCore::CortexM0Plus ? 6 : 14);
      EXPECT_NE(std::string(device.GetCoreName()), "");
      EXPECT_NE(std::string(device.GetCoreName()), "Unknown");
    }

    U64 coreId = 0;
    // The lookup by name must agree with the selection by index made above.
    EXPECT_EQ(device.GetDeviceInfo(info->name, &coreId), 0);
    EXPECT_EQ(coreId, device.GetCoreId());
  }
}

TEST_F(DeviceInfoTest, CoreNames) {
  struct Case {
    const char* device;
    const char* core;
  };
  // Here the devices are chosen by name. The M0P device is expected to report "Cortex-M0", without
  // the plus.
  for (const Case& c :
       {Case{"CVSIM-M0P", "Cortex-M0"}, Case{"CVSIM-M4F", "Cortex-M4"}, Case{"CVSIM-M33", "Cortex-M33"},
        Case{"CVSIM-RV32", "RV32"}, Case{"MK66FN2M0XXX18", "Cortex-M4"}}) {
    SCOPED_TRACE(c.device);
    device.SetConfigParam(DCP_DEVICE_NAME, c.device);
    EXPECT_STREQ(device.GetCoreName(), c.core);
  }
}

TEST_F(DeviceInfoTest, UnknownDeviceGivesTheCatalogueMessage) {
  char expected[256];
  // The expected text is built from catalogue message 89 and the device name, so rewording the
  // catalogue does not break the test.
  Msg_Format(89, expected, sizeof expected, "NoSuchChip");
  // 77 is a marker value: a failed lookup must leave the caller's variable untouched.
  U64 coreId = 77;
  EXPECT_EQ(device.GetDeviceInfo("NoSuchChip", &coreId), -1);
  EXPECT_EQ(coreId, 77u);
  EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_ERROR, expected));

  // Writing the settings directly runs no lookup, so the result of the explicit UpdateDeviceInfo
  // call below can be checked. The failure must also clear the core id and core name.
  strcpy(s.DeviceName, "NoSuchChip");
  s.DeviceIndex = -1;
  EXPECT_EQ(device.UpdateDeviceInfo(), -1);
  EXPECT_EQ(device.GetCoreId(), 0u);
  EXPECT_STREQ(device.GetCoreName(), "");
  EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_ERROR, expected));

  // An index the database does not hold.
  EXPECT_EQ(device.SetConfigParam(DCP_DEVICE_INDEX, I64(McuDevice_GetCount() + 5)), 0);
  // Setting the parameter still returned 0; the bad index shows only in the emptied areas and core
  // id.
  EXPECT_EQ(device.GetNumRamAreas(), 0u);
  EXPECT_EQ(device.GetCoreId(), 0u);

  // No device at all is not an error worth a message.
  s.DeviceName[0] = '\0';
  s.DeviceIndex = -1;
  // Discards events logged so far, so that the check below sees only what the next call logs.
  TakeEvents();
  EXPECT_EQ(device.UpdateDeviceInfo(), -1);
  EXPECT_TRUE(LogLines(TakeEvents(), DEVICE_LOG_ERROR).empty());

  // A null name also returns -1, but is logged as a warning, not as an error.
  EXPECT_EQ(device.GetDeviceInfo(nullptr, &coreId), -1);
  EXPECT_TRUE(
      HasLogLine(TakeEvents(), DEVICE_LOG_WARN, "Invalid device name supplied to function GetDeviceInfo."));
}

TEST_F(DeviceInfoTest, AreaTablesEndAtTheFirstEmptyEntry) {
  QUORIXARM_DEVICE_INFO record;
  memset(&record, 0, sizeof record);
  device.UpdateRamAreaInfo(&record);
  EXPECT_EQ(device.GetNumRamAreas(), 0u);

  record.aRAMArea[0] = {0x20000000, 0};  // first entry empty: no areas at all
  record.aRAMArea[1] = {0x30000000, 0x1000};
  device.UpdateRamAreaInfo(&record);
  EXPECT_EQ(device.GetNumRamAreas(), 0u);

  // Entry 1 still holds 0x30000000 from the step above, so entries 0 to 2 are filled and three
  // areas are expected.
  record.aRAMArea[0] = {0x20000000, 0x8000};
  record.aRAMArea[2] = {0x40000000, 0x1000};  // the fourth entry ends the table
  device.UpdateRamAreaInfo(&record);
  ASSERT_EQ(device.GetNumRamAreas(), 3u);
  EXPECT_EQ(device.GetRamAreas()[2].start, 0x40000000u);

  // With no empty entry to stop at, the count must end at the table's size. Start plus size
  // exceeds 32 bits here, yet both values must come through unchanged.
  for (U32 i = 0; i < QUORIXARM_DEVICE_MAX_AREAS; ++i)
    record.aFlashArea[i] = {0xFFFFF000u, 0xFFFFFFFFu};  // full table, widened without overflow
  device.UpdateFlashAreaInfo(&record);
  ASSERT_EQ(device.GetNumFlashAreas(), 32u);
  EXPECT_EQ(device.GetFlashAreas()[31].size, 0xFFFFFFFFull);
  EXPECT_EQ(device.GetFlashAreas()[31].start, 0xFFFFF000ull);

  // A null record empties the list, even after a full table.
  device.UpdateFlashAreaInfo(nullptr);
  EXPECT_EQ(device.GetNumFlashAreas(), 0u);
}

TEST_F(DeviceInfoTest, MemoryZonesAfterConnecting) {
  device.UpdateMemZones();  // not connected: nothing
  EXPECT_EQ(device.GetNumMemZones(), 0u);
  device.SetConfigParam(DCP_DEVICE_NAME, "CVSIM-M4F");
  ASSERT_EQ(device.ConnectSimple(), 0);
  QUORIX_MEM_ZONE_INFO zones[DEVICE_MAX_MEM_ZONES] = {};
  const int n = QUORIX_GetMemZones(zones, DEVICE_MAX_MEM_ZONES);
  ASSERT_GT(n, 0);
  // UpdateMemZones is not called again after connecting, so ConnectSimple itself must have filled
  // the zone list.
  ASSERT_EQ(device.GetNumMemZones(), static_cast<U32>(n));
  for (int i = 0; i < n; ++i) EXPECT_STREQ(device.GetMemZoneName(i), zones[i].sName);
  // n is one past the last zone; such an index gives an empty string, not a null pointer.
  EXPECT_STREQ(device.GetMemZoneName(n), "");
  EXPECT_STREQ(device.GetMemZoneName(0), "Default");
  device.Disconnect();
}

// Builds the expected list from the library's own records, checks it against literal ids, then
// compares the device's list with it. A database change can therefore fail the first comparison
// alone.
TEST_F(DeviceInfoTest, SupportedCoresOnceEachInDatabaseOrder) {
  device.UpdateSupportedCoresList();
  std::vector<U32> expected;
  for (int i = 0; i < McuDevice_GetCount(); ++i) {
    QUORIXARM_DEVICE_INFO record;
    memset(&record, 0, sizeof record);
    // Must follow the memset, which would otherwise zero the size again.
    record.SizeOfStruct = sizeof record;
    ASSERT_EQ(QUORIXARM_DEVICE_GetInfo(i, &record), 0);
    const U32 family = record.Core >> 24;
    if (family == 5 || family == 13) continue;  // the listed XScale and RX devices
    bool known = false;
    // A linear search keeps the order of first appearance, which a sorted set would lose.
    for (U32 c : expected) known = known || c == record.Core;
    if (!known) expected.push_back(record.Core);
  }
  // Cortex-M4, -M0, -M33, RV32, then the listed Cortex-M7 and the unnamed family-14 core.
  EXPECT_EQ(expected,
            (std::vector<U32>{0x0E0000FF, 0x060000FF, 0x0E0200FF, 0x13FFFFFF, 0x0E0100FF, 0x0E0F00FF}));
  EXPECT_EQ(std::vector<U32>(device.GetSupportedCores(),
                             device.GetSupportedCores() + device.GetNumSupportedCores()),
            expected);
}

TEST_F(DeviceInfoTest, LibraryItems) {
  device.UpdateQuorixLibVersion();
  EXPECT_EQ(device.GetQuorixLibVersion(), static_cast<U32>(QUORIX_DLL_VERSION));
  device.UpdateQuorixLibPath();
  EXPECT_NE(std::string(device.GetQuorixLibPath()), "");
  EXPECT_EQ(std::string(device.GetQuorixLibPath()).find('\\'), std::string::npos);
  device.UpdateQuorixFuncPtrs();
  // Holds for the default simulated probe; the halt tests connect with SimStopNotify=0 and then
  // expect a null stop-notify pointer.
  for (U32 f = 0; f < DEVICE_LIB_FUNC_COUNT; ++f) EXPECT_NE(device.GetQuorixFuncPtr(f), nullptr) << f;
  device.UpdateQuorixWebserverURL();
  EXPECT_STREQ(device.GetQuorixWebserverURL(), "http://127.0.0.1:19080");
}

TEST(WebserverPort, VersionRules) {
  struct Case {
    U32 version;
    U16 port;
    int expected;
  };
  // A nonzero port is returned whatever the version, as 62050 with 8080 shows. With port 0 the
  // result depends on the version: 62005 gives 19080, 62006 gives -1, 62100 and 62101 give 19080
  // again, and 62102 gives -1.
  const Case cases[] = {
      {62100, 0, 19080}, {62101, 0, 19080}, {62005, 0, 19080}, {61000, 0, 19080},   {62006, 0, -1},
      {62050, 0, -1},    {62102, 0, -1},    {62200, 0, -1},    {62050, 8080, 8080}, {62100, 19081, 19081},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CDeviceProbe::WebserverPort(c.version, c.port), c.expected) << c.version << " " << c.port;
}

TEST_F(DeviceInfoTest, EnumeratesProbes) {
  QUORIXARM_EMU_CONNECT_INFO list[DEVICE_MAX_PROBES];
  memset(list, 0, sizeof list);
  const int n = device.EnumerateProbes(QUORIX_HOSTIF_USB | QUORIX_HOSTIF_IP, list);
  // Fatal on a mismatch, since n also bounds the loop that indexes expected.
  ASSERT_EQ(n, 3);
  struct Expect {
    U32 serial;
    U32 connection;
    const char* product;
    const char* nick;
    const char* firmware;
    U32 hw;
  };
  const Expect expected[] = {
      {123456, QUORIX_HOSTIF_USB, "Quorix PRO V5", "Bench", "Quorix PRO V5", 50100},
      {600100200, QUORIX_HOSTIF_USB, "Quorix BASE V11", "", "Quorix BASE V11", 11000},
      {700100300, QUORIX_HOSTIF_IP, "Quorix PRO V4 IP", "Lab rack", "Quorix PRO V4 IP", 40200},
  };
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].SerialNumber, expected[i].serial);
    EXPECT_EQ(list[i].Connection, expected[i].connection);
    EXPECT_STREQ(list[i].acProduct, expected[i].product);
    EXPECT_STREQ(list[i].acNickName, expected[i].nick);
    EXPECT_STREQ(list[i].acFWString, expected[i].firmware);
    EXPECT_EQ(list[i].HWVersion, expected[i].hw);
  }
  EXPECT_FALSE(QUORIXARM_IsOpen());  // every probe was closed again

  memset(list, 0, sizeof list);
  // The mask filters by connection: without the IP flag the third probe drops out.
  EXPECT_EQ(device.EnumerateProbes(QUORIX_HOSTIF_USB, list), 2);
  EXPECT_EQ(device.EnumerateProbes(QUORIX_HOSTIF_USB, nullptr), -1);

  // Not while the probe is open.
  device.SetConfigParam(DCP_DEVICE_NAME, "CVSIM-M4F");
  ASSERT_EQ(device.ConnectSimple(), 0);
  memset(list, 0xAB, sizeof list);
  // An open probe yields 0 probes, unlike the null list above, which is an error and yields -1.
  EXPECT_EQ(device.EnumerateProbes(QUORIX_HOSTIF_USB | QUORIX_HOSTIF_IP, list), 0);
  device.Disconnect();
}
