#include "platform/mcu/device_table.h"

#include <strings.h>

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
    // Devices of the database's breadth that the simulator does not run: what the device choice must cope
    // with (a maker left unspecified, makers differing only in case, cores of unsupported families, a core
    // without a name, flash from 1 KB to 3 GB). They list after the simulated ones.
    {"CVSIM-M4-GENERIC",
     "Unspecified",
     McuCore::CortexM4F,
     48000000,
     2,
     {{"Flash", 0x00000000, 256 * KiB, McuMemKind::Flash}, {"SRAM", 0x20000000, 64 * KiB, McuMemKind::Ram}},
     6,
     4,
     64,
     4},
    {"ACME-M33",
     "ACME",
     McuCore::CortexM33,
     100000000,
     2,
     {{"Flash", 0x00000000, 512 * KiB, McuMemKind::Flash}, {"SRAM", 0x20000000, 128 * KiB, McuMemKind::Ram}},
     8,
     4,
     64,
     3},
    {"Acme-RV32",
     "Acme",
     McuCore::Rv32imac,
     32000000,
     2,
     {{"Flash", 0x20000000, 256 * KiB, McuMemKind::Flash}, {"SRAM", 0x80000000, 64 * KiB, McuMemKind::Ram}},
     4,
     2,
     0,
     0},
    {"CVLIST-XS5",
     "Corvane",
     McuCore::None,
     400000000,
     2,
     {{"Flash", 0x00000000, 1 * MiB, McuMemKind::Flash}, {"SDRAM", 0xA0000000, 64 * MiB, McuMemKind::Ram}},
     2,
     2,
     0,
     0,
     0x05FFFFFFu},
    {"CVLIST-RX62N",
     "Corvane",
     McuCore::None,
     100000000,
     2,
     {{"Flash", 0xFFF80000, 512 * KiB, McuMemKind::Flash}, {"RAM", 0x00000000, 96 * KiB, McuMemKind::Ram}},
     2,
     2,
     0,
     0,
     0x0D01FFFFu},
    {"CVLIST-M4-1K",
     "Corvane",
     McuCore::None,
     16000000,
     2,
     {{"Flash", 0x00000000, 1 * KiB, McuMemKind::Flash}, {"SRAM", 0x20000000, 4 * KiB, McuMemKind::Ram}},
     4,
     2,
     16,
     2,
     0x0E0000FFu},
    {"CVLIST-M7-3G",
     "Corvane",
     McuCore::None,
     600000000,
     2,
     {{"Flash", 0x00000000, 3u * 1024u * MiB, McuMemKind::Flash},
      {"SRAM", 0xC0000000, 1 * MiB, McuMemKind::Ram}},
     8,
     4,
     150,
     4,
     0x0E0100FFu},
    {"CVLIST-M4X",
     "Corvane",
     McuCore::None,
     64000000,
     2,
     {{"Flash", 0x00000000, 128 * KiB, McuMemKind::Flash}, {"SRAM", 0x20000000, 32 * KiB, McuMemKind::Ram}},
     6,
     4,
     32,
     3,
     0x0E0F00FFu},
};

constexpr int g_deviceCount = static_cast<int>(sizeof(g_devices) / sizeof(g_devices[0]));

}  // namespace

int McuDevice_GetCount() { return g_deviceCount; }

const McuDeviceInfo* McuDevice_GetInfo(int index) {
  if (index < 0 || index >= g_deviceCount) return nullptr;
  return &g_devices[index];
}

int McuDevice_FindByName(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < g_deviceCount; ++i) {
    if (strcasecmp(g_devices[i].name, name) == 0) return i;
  }
  return -1;
}

bool McuDevice_IsListedOnly(const McuDeviceInfo* info) { return info && info->listedCore != 0; }

McuArch McuDevice_ArchOf(McuCore core) {
  return core == McuCore::Rv32imac ? McuArch::Riscv32 : McuArch::CortexM;
}

const char* McuDevice_CoreName(McuCore core) {
  switch (core) {
    case McuCore::CortexM0Plus:
      return "Cortex-M0+";
    case McuCore::CortexM4F:
      return "Cortex-M4";
    case McuCore::CortexM33:
      return "Cortex-M33";
    case McuCore::Rv32imac:
      return "RV32IMAC";
    case McuCore::None:
      break;
  }
  return "unknown";
}
