// The simulated microcontroller's harness: what tests and benchmarks use to drive a core directly (open a
// device by name, write a program image, serve a semihosting trap, read back breakpoints and names). The
// simulated probe drives the core through its own calls, so the program does not link this library.
#include "platform/mcu/device_table.h"
#include "platform/mcu/device_table_state.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/mcu/mcu.h"

#include <strings.h>

#include <vector>

namespace {

// The position is the index that regName() takes: R0 is 0, MSP 17, S0 24 and S31 55. Inserting a
// name shifts all that follow.
const char* const g_armRegNames[MCU_ARM_REG_COUNT] = {
    "R0",  "R1",  "R2",  "R3",  "R4",   "R5",  "R6",  "R7",      "R8",      "R9",        "R10",     "R11",
    "R12", "SP",  "LR",  "PC",  "XPSR", "MSP", "PSP", "PRIMASK", "BASEPRI", "FAULTMASK", "CONTROL", "FPSCR",
    "S0",  "S1",  "S2",  "S3",  "S4",   "S5",  "S6",  "S7",      "S8",      "S9",        "S10",     "S11",
    "S12", "S13", "S14", "S15", "S16",  "S17", "S18", "S19",     "S20",     "S21",       "S22",     "S23",
    "S24", "S25", "S26", "S27", "S28",  "S29", "S30", "S31",
};

// ABI names in the order x0 to x31, so a0 is 10 and t6 is 31, followed by pc at 32 and the
// machine-mode registers from mstatus at 33.
const char* const g_rvRegNames[MCU_RV_REG_COUNT] = {
    "zero",    "ra",   "sp",  "gp",    "tp",       "t0",   "t1",     "t2",    "s0",  "s1", "a0",
    "a1",      "a2",   "a3",  "a4",    "a5",       "a6",   "a7",     "s2",    "s3",  "s4", "s5",
    "s6",      "s7",   "s8",  "s9",    "s10",      "s11",  "t3",     "t4",    "t5",  "t6", "pc",
    "mstatus", "misa", "mie", "mtvec", "mscratch", "mepc", "mcause", "mtval", "mip",
};

}  // namespace

// The static vector keeps the combined table alive after the call. With the six built-in devices,
// the first test device gets index 6. Entries are copied, but their name strings are still the
// caller's.
void McuDevice_AddTestDevices(const McuDeviceInfo* devices, int count) {
  static std::vector<McuDeviceInfo> table;
  McuDeviceTable& current = McuDevice_Table();
  table.assign(current.devices, current.devices + current.count);
  for (int i = 0; devices && i < count; ++i) table.push_back(devices[i]);
  // Taken only after the last push_back(), since growing the vector can move its storage.
  current = {table.data(), static_cast<int>(table.size())};
}

// The first match wins, so a test device that reuses a built-in name is not found by it.
int McuDevice_FindByName(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < McuDevice_GetCount(); ++i) {
    if (strcasecmp(McuDevice_GetInfo(i)->name, name) == 0) return i;
  }
  return -1;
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

// An unknown or null name passes through as index -1 and comes back as nullptr, so one check
// covers both.
int CMcu::openByName(const char* deviceName) {
  const McuDeviceInfo* info = McuDevice_GetInfo(McuDevice_FindByName(deviceName));
  if (!info) {
    m_error = "unknown device";
    return -1;
  }
  return open(*info);
}

// Valid only while stopped at a semihosting trap. The reason is reset at the end, so a second call
// for the same stop returns -1.
int CMcu::completeSemihosting(uint32_t result) {
  if (!m_uc || m_stop.reason != McuStopReason::Semihosting) return -1;
  // The trap instruction has now executed: it is traced and counted as the core ran it.
  m_semihostPending = false;
  // Bit 0 is masked off the address: 0x101 is accounted as 0x100. The trap instruction is 2 bytes
  // long on Cortex-M and 4 on RISC-V; the PC moves on by the same amount, or the core would meet
  // the trap again.
  accountOne(m_stop.pc & ~1u, m_arch == McuArch::CortexM ? 2 : 4);
  if (m_arch == McuArch::CortexM) {
    writeReg(MCU_ARM_R0, result);
    setPc(m_stop.pc + 2);
  } else {
    writeReg(MCU_RV_A0, result);
    setPc(m_stop.pc + 4);
  }
  m_stop.reason = McuStopReason::None;
  m_atBoundary = true;
  return 0;
}

// Flash is made writable only for the duration of the load. A failing segment leaves the loop
// instead of the method, so the earlier setting is restored either way; segments already written
// stay in memory.
int CMcu::loadImage(const CProgramImage& image) {
  if (!m_uc) return -1;
  const bool wasWritable = m_flashWritable;
  m_flashWritable = true;
  int result = 0;
  for (const McuSegment& seg : image.segments()) {
    if (seg.data.empty()) continue;
    if (writeMem(seg.address, seg.data.data(), static_cast<uint32_t>(seg.data.size())) < 0) {
      m_error = "segment outside the device's memory";
      result = -1;
      break;
    }
  }
  m_flashWritable = wasWritable;
  return result;
}

const char* CMcu::regName(uint32_t index) const {
  if (index >= regCount()) return nullptr;
  return m_arch == McuArch::CortexM ? g_armRegNames[index] : g_rvRegNames[index];
}

void CMcu::clearAllBreakpoints() {
  // Each address gives up its hook flag while the list still exists, as the list is the source of
  // those addresses.
  for (const Bp& b : m_bps) dropHookFlag(b.address, CHECK_BREAKPOINT);
  m_bps.clear();
}

std::vector<McuBreakpoint> CMcu::breakpoints() const {
  std::vector<McuBreakpoint> out;
  for (const Bp& b : m_bps) out.push_back({b.handle, b.address, b.kind});
  return out;
}

void CMcu::clearAllWatchpoints() {
  m_wps.clear();
  // Called after the list is emptied, so that the hook is updated for no watchpoints.
  updateWatchHook();
}

// The range check guards the array index; ports from 32 upwards report 0.
size_t CMcu::swoPending(uint32_t port) const { return port < 32 ? m_swo[port].size() : 0; }
