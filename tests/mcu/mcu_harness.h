// Shared helpers of the simulated-microcontroller tests: load a program, serve semihosting, run to exit.
#pragma once

#include "platform/mcu/harness/program_image.h"
#include "platform/mcu/mcu.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mcutest {

inline std::string fixturePath(const std::string& name) {
  return std::string(CORVANE_FIXTURE_DIR) + "/bin/" + name;
}

inline std::string ownFirmwarePath(const std::string& name) {
  return std::string(CORVANE_SOURCE_DIR) + "/tests/mcu/firmware/" + name;
}

inline uint32_t expectedResult(const std::string& name) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + name + ".result");
  uint64_t v = 0;
  in >> v;
  return static_cast<uint32_t>(v);
}

// Opens `device`, downloads the ELF file and resets. Empty string on success, else the reason.
inline std::string loadProgram(CMcu& mcu, const char* device, const std::string& path,
                               CProgramImage* imageOut = nullptr) {
  CProgramImage local;
  CProgramImage& image = imageOut ? *imageOut : local;
  if (image.load(path) != 0) return "load " + path + ": " + image.errorText();
  if (mcu.openByName(device) != 0) return "open: " + mcu.errorText();
  if (mcu.loadImage(image) != 0) return "download: " + mcu.errorText();
  mcu.reset(true);
  return {};
}

struct SemihostResult {
  McuStopReason reason = McuStopReason::None;  // reason of the final stop
  bool exited = false;
  uint32_t exitArg = 0;
  std::string output;
  uint64_t calls = 0;
};

// Serves the semihosting operations the fixtures use (WRITEC, WRITE0, EXIT) and returns at EXIT or at any
// other stop. `slice` is the instruction budget of each run() call.
inline SemihostResult runServingSemihosting(CMcu& mcu, uint64_t maxInstructions, uint64_t slice = 100000) {
  SemihostResult r;
  const uint64_t end = mcu.instructions() + maxInstructions;
  while (mcu.instructions() < end) {
    const McuStopReason s = mcu.run(slice);
    if (s == McuStopReason::None) continue;
    if (s != McuStopReason::Semihosting) {
      r.reason = s;
      return r;
    }
    ++r.calls;
    const McuStopInfo info = mcu.lastStop();
    if (info.semihostOp == 0x18) {
      r.reason = s;
      r.exited = true;
      r.exitArg = info.semihostArg;
      return r;
    }
    if (info.semihostOp == 0x03) {
      char c = 0;
      mcu.readMem(info.semihostArg, &c, 1);
      r.output += c;
    } else if (info.semihostOp == 0x04) {
      for (uint32_t a = info.semihostArg; a < info.semihostArg + 4096; ++a) {
        char c = 0;
        if (mcu.readMem(a, &c, 1) != 1 || c == 0) break;
        r.output += c;
      }
    }
    mcu.completeSemihosting(0);
  }
  r.reason = McuStopReason::None;
  return r;
}

// A text file of tests/mcu/firmware (QEMU's answers beside the programs).
inline std::string ownFirmwareText(const std::string& name) {
  std::ifstream in(ownFirmwarePath(name));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// QEMU's single-step sequence (qemu_steps.py: one hexadecimal PC a line), moved down by `offset` (a
// program QEMU ran linked elsewhere for its board).
inline std::vector<uint32_t> qemuSteps(const std::string& name, uint32_t offset = 0) {
  std::istringstream in(ownFirmwareText(name));
  std::vector<uint32_t> out;
  for (std::string pc; in >> pc;) out.push_back(static_cast<uint32_t>(std::stoul(pc, nullptr, 16)) - offset);
  return out;
}

// Serves a semihosting stop of the QEMU-checked programs: SYS_WRITE0 appends to `printed`, and the exit
// call is served too (a debugger serves both; the trap has then run). False at the exit call.
inline bool serveCall(CMcu& mcu, std::string* printed) {
  const McuStopInfo& s = mcu.lastStop();
  const bool exit = s.semihostOp == 0x18;
  for (uint32_t a = s.semihostArg; s.semihostOp == 0x04; ++a) {
    char c = 0;
    if (mcu.readMem(a, &c, 1) != 1 || c == 0) break;
    *printed += c;
  }
  mcu.completeSemihosting(0);
  return !exit;
}

inline uint32_t readWord(CMcu& mcu, uint32_t address) {
  uint32_t v = 0;
  mcu.readMem(address, &v, 4);
  return v;
}

}  // namespace mcutest
