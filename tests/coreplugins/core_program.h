// A core support plug-in loaded through the core's bridge with a fixture program as its file and image.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elf.h"
#include "foundation/data_file.h"

class CoreProgram {
 public:
  // The plug-in at pluginPath for the core, then the fixture's ELF file and its segments as the image.
  void Open(const char* pluginPath, U32 coreId, U32 dasmFlags, const char* fixture, U32 imageMode) {
    CorePlugin_Deinit();
    CORE_PLUGIN_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.CoreId = coreId;
    config.DasmFlags = dasmFlags;
    std::strncpy(config.acPluginPath, pluginPath, sizeof config.acPluginPath - 1);
    ASSERT_EQ(CorePlugin_Init(&config), 0);
    file_ = ELF_Open((std::string(CORVANE_FIXTURE_DIR) + "/bin/" + fixture + ".elf").c_str(), 1);
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(Core::SetProgramFile(file_), 0);
    U32 count = 0;
    const ELF_SEGMENT* table = ELF_GetSegmentTable(&count);
    for (U32 i = 0; i < count; ++i)
      segments_.push_back(LOAD_SEGMENT{table[i].p_paddr, table[i].p_vaddr, table[i].p_filesz,
                                       table[i].p_memsz, 0, imageMode, 1, table[i].data});
    ASSERT_EQ(Core::LoadProgramImage(static_cast<U32>(segments_.size()), segments_.data()), 0);
  }
  void Close() {
    Core::LoadProgramImage(0, nullptr);
    Core::FreeMappingTables();
    if (file_) ELF_Close(file_);
    file_ = nullptr;
    segments_.clear();
    CorePlugin_Deinit();
  }
  ELF_FILE* File() const { return file_; }

 private:
  ELF_FILE* file_ = nullptr;
  std::vector<LOAD_SEGMENT> segments_;
};
