// gdb's registers on qemu at the first hit of clamp in cm4_o0 (expected/make_clamp_registers.py).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "foundation/types.h"

// Frame and gdb's register name to value.
inline std::map<std::pair<int, std::string>, U64> GdbRegisters() {
  std::map<std::pair<int, std::string>, U64> out;
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/ui_registers/expected/clamp_registers.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int frame = 0;
    std::string name, value;
    if (fields >> frame >> name >> value) out[{frame, name}] = std::stoull(value, nullptr, 16);
  }
  return out;
}
