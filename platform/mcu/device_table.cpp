/*
 * Holds the built-in device descriptions and answers lookups by index. Readers go through
 * McuDevice_Table(), whose pointer and count start out at the constant array and can be exchanged
 * as a pair for another table. Count and info therefore follow whichever table is current, and
 * nothing else here should use g_devices directly.
 */
#include "platform/mcu/device_table.h"
#include "platform/mcu/device_table_state.h"

namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * 1024;

// The simulated devices. The generic parts match the fixture firmware's linker scripts (flash at 0,
// RAM at 0x20000000 on Arm; flash at 0x20000000, RAM at 0x80000000 on RISC-V).
const McuDeviceInfo g_devices[] = {
    {"MK66FN2M0XXX18",
     "Kinetis",
     McuCore::CortexM4F,
     180000000,
     2,
     {{"Flash", 0x00000000, 2 * MiB, McuMemKind::Flash}, {"SRAM", 0x1FFF0000, 256 * KiB, McuMemKind::Ram}},
     6,
     4,
     100,
     4},
    {"CVSIM-M4F",
     "Corvane",
     McuCore::CortexM4F,
     64000000,
     2,
     {{"Flash", 0x00000000, 1 * MiB, McuMemKind::Flash}, {"SRAM", 0x20000000, 256 * KiB, McuMemKind::Ram}},
     6,
     4,
     64,
     4},
    {"CVSIM-M0P",
     "Corvane",
     McuCore::CortexM0Plus,
     48000000,
     2,
     {{"Flash", 0x00000000, 256 * KiB, McuMemKind::Flash}, {"SRAM", 0x20000000, 128 * KiB, McuMemKind::Ram}},
     4,
     2,
     32,
     2},
    {"CVSIM-M33",
     "Corvane",
     McuCore::CortexM33,
     100000000,
     2,
     {{"Flash", 0x00000000, 1 * MiB, McuMemKind::Flash}, {"SRAM", 0x20000000, 256 * KiB, McuMemKind::Ram}},
     8,
     4,
     64,
     3},
    {"CVSIM-RV32",
     "Corvane",
     McuCore::Rv32imac,
     32000000,
     2,
     {{"Flash", 0x20000000, 512 * KiB, McuMemKind::Flash}, {"SRAM", 0x80000000, 128 * KiB, McuMemKind::Ram}},
     4,
     2,
     0,
     0},
    // Two flash banks: the program flash and a data flash with a loader of its own.
    {"CVSIM-M4F-2B",
     "Corvane",
     McuCore::CortexM4F,
     64000000,
     3,
     {{"Flash", 0x00000000, 512 * KiB, McuMemKind::Flash},
      {"DataFlash", 0x10000000, 64 * KiB, McuMemKind::Flash},
      {"SRAM", 0x20000000, 128 * KiB, McuMemKind::Ram}},
     6,
     4,
     64,
     4},
};

constexpr int g_deviceCount = static_cast<int>(sizeof(g_devices) / sizeof(g_devices[0]));

}  // namespace

// The local static is set up on the first call, so it works whatever the initialization order of
// other files. The reference is writable: this is how the harness swaps the table.
McuDeviceTable& McuDevice_Table() {
  static McuDeviceTable table{g_devices, g_deviceCount};
  return table;
}

int McuDevice_GetCount() { return McuDevice_Table().count; }

// Index -1, the "unknown" result of McuDevice_FindByName(), also gives nullptr, so callers can
// pass it on unchecked.
const McuDeviceInfo* McuDevice_GetInfo(int index) {
  const McuDeviceTable& table = McuDevice_Table();
  if (index < 0 || index >= table.count) return nullptr;
  return &table.devices[index];
}

// Decided by listedCore, not by McuCore::None; a null info gives false.
bool McuDevice_IsListedOnly(const McuDeviceInfo* info) { return info && info->listedCore != 0; }

// Every core except Rv32imac, None included, counts as CortexM, so a further RISC-V core has to be
// added here.
McuArch McuDevice_ArchOf(McuCore core) {
  return core == McuCore::Rv32imac ? McuArch::Riscv32 : McuArch::CortexM;
}
