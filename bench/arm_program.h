// Shared by the benchmarks that analyse a program with the Arm core support plug-in and no target: the
// store's hooks, the plug-in, the program opened, and a script file written for the script manager.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstring>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"

namespace bench_arm {

// Once per process; several benchmarks of one program may ask.
inline void EnsureCoreApp(const char* program) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(program), nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Loads the Arm plug-in with the store's service hooks; between the two steps a caller may install
// further plug-in hooks. False when the plug-in is not built.
inline bool InitArmPlugin() {
#ifdef CORE_ARM_PLUGIN
  static const ELFW_SERVICE_HOOKS hooks = [] {
    ELFW_SERVICE_HOOKS h = {};
    Core::FillStoreHooks(&h);
    return h;
  }();
  ELFW_SetServiceHooks(&hooks);
  CORE_PLUGIN_CONFIG config;
  std::memset(&config, 0, sizeof config);
  config.CoreId = 0x0E000001;
  std::strncpy(config.acPluginPath, CORE_ARM_PLUGIN, sizeof config.acPluginPath - 1);
  return CorePlugin_Init(&config) == 0;
#else
  return false;
#endif
}

// The program's file with its .text bounds, or null when it does not open.
inline ELF_FILE* OpenProgram(const QString& path, U64* textStart, U64* textEnd) {
  ELFW_InstallStoreParts();
  if (ELFW_Open(path) != 0) return nullptr;
  ELF_FILE* file = Core::GetProgramFile();
  const I32 text = ELF_FindSectionByName(file, ".text");
  if (text < 0) return nullptr;
  *textStart = ELF_GetSectionAddr(file, text);
  *textEnd = *textStart + ELF_GetSectionSize(file, text);
  return file;
}

// Writes text to name in dir; the path, or empty when it cannot be written.
inline QString WriteScript(const QTemporaryDir& dir, const char* name, const char* text) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(text);
  return path;
}

}  // namespace bench_arm
