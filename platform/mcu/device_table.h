// Built-in table of the simulated microcontrollers: core, memory areas, clock and debug resources.
#pragma once

#include <cstdint>

enum class McuCore : uint32_t {
  None = 0,  // a device the database lists but the simulator does not run
  CortexM0Plus = 1,
  CortexM4F = 2,
  CortexM33 = 3,
  Rv32imac = 4,
};

enum class McuArch : uint32_t {
  CortexM = 1,
  Riscv32 = 2,
};

enum class McuMemKind : uint32_t {
  Flash = 1,
  Ram = 2,
};

struct McuMemArea {
  const char* name;
  uint32_t start;
  uint32_t size;  // multiple of 4 KiB, as the emulator maps whole pages
  McuMemKind kind;
};

constexpr int MCU_MAX_MEM_AREAS = 4;

struct McuDeviceInfo {
  const char* name;
  const char* vendor;
  McuCore core;
  uint32_t clockHz;
  uint32_t numAreas;
  McuMemArea areas[MCU_MAX_MEM_AREAS];
  uint32_t numHwBreakpoints;  // instruction comparators
  uint32_t numWatchpoints;    // data comparators
  uint32_t numIrqs;           // external interrupt lines (Cortex-M)
  uint32_t priorityBits;      // implemented NVIC priority bits (Cortex-M)
  // Non-zero: the probe library's core id of a device that is only listed in the database (the device
  // choice shows it; connecting to it fails). Such a device's areas need not be whole emulator pages.
  uint32_t listedCore = 0;
};

int McuDevice_GetCount();
// nullptr when the index is out of range.
const McuDeviceInfo* McuDevice_GetInfo(int index);
// Index of the device with this name (case-insensitive), -1 when unknown.
int McuDevice_FindByName(const char* name);
McuArch McuDevice_ArchOf(McuCore core);
// True for a device that is only listed, never simulated.
bool McuDevice_IsListedOnly(const McuDeviceInfo* info);
const char* McuDevice_CoreName(McuCore core);
// The harness's (tests only): the built-in devices followed by a test's own, from now on; call it before
// anything reads the table (the probe library copies it once). The devices must outlive the process.
void McuDevice_AddTestDevices(const McuDeviceInfo* devices, int count);
