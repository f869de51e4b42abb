// Opens a program on the simulated Cortex-M4 with the Arm plug-in and decodes its code, as the benchmarks of
// the code profile and its line questions need it.
#pragma once

#include <QString>

#include <cstring>
#include <string>

#include "app/wiring.h"
#include "bench/generated_programs.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"

namespace bench_programs {

// Null with the path of the generated c300x120 program in *Elf, else what is missing.
inline const char* LargeProgram(std::string* Elf) {
  *Elf = GeneratedProgram("c300x120");
  return Elf->empty() ? "arm-none-eabi-gcc missing: program not generated" : nullptr;
}

// Null once the plug-in and the program are open and the code below 8 MB is decoded, else what failed.
inline const char* OpenOnArmCore(const std::string& elf, const char* plugin) {
  Wiring_InstallAll();
  CORE_PLUGIN_CONFIG config;
  std::memset(&config, 0, sizeof config);
  config.CoreId = 0x0E000001;  // Cortex-M4
  std::strncpy(config.acPluginPath, plugin, sizeof config.acPluginPath - 1);
  if (CorePlugin_Init(&config) != 0 || ELFW_Open(QString::fromStdString(elf)) != 0)
    return "plug-in or program did not open";
  InstCache_UpdateFromSections();
  Core::AnalyzeAdd(0, 0x800000);
  return nullptr;
}

}  // namespace bench_programs
