// Shared pieces of the core layer's tests: message capture and the steerable test plug-in.
#pragma once

#include <dlfcn.h>

#include <QString>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elf.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "tests/debuginfo/program_segments.h"

namespace coretest {

struct TEST_PLUGIN_CONTROL {
  int GetApiResult;
  int SetApiResult;
  int InitResult;
  int NoInit;
  int NoStaticInfo;
  int StaticInfoResult;
  int NoMappingPrefix;
  int ReconfigureResult;
  int InitCalls;
  int SetApiCalls;
  CORE_STATIC_INFO Info;
  CORE_STATIC_INFO ReconfiguredInfo;
  CORE_CONFIG LastConfig;
  const CORE_PLUGIN_HOST_API* pHost;
};

// Lines that reached the console (the module log's errors) and the application log's loader lines.
struct Messages {
  static Messages& Get() {
    static Messages m;
    return m;
  }
  std::mutex mutex;
  std::vector<std::string> console, app;
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    console.clear();
    app.clear();
  }
  static void Sink(const QString& text, I32) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().console.push_back(text.toStdString());
  }
  static int App(const char* text, MSG_FLAGS) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().app.push_back(text);
    return 0;
  }
  void Install() {
    Clear();
    Log_SetConsoleSink(Sink);
    Core::SetAppLog(App);
  }
  static void Remove() {
    Log_SetConsoleSink(nullptr);
    Core::SetAppLog(nullptr);
  }
};

// The log writes a line with its first letter in upper case.
inline std::string AsLogged(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Holds the test plug-in loaded for the whole test, so its control record outlives the bridge's unloads.
class TestPlugin {
 public:
  // A handle of the dynamic loader's own: the bridge's unload never drops the last reference.
  explicit TestPlugin(const char* path) : lib_(dlopen(path, RTLD_NOW)) {
    if (!lib_) return;
    auto get = reinterpret_cast<TEST_PLUGIN_CONTROL* (*)()>(dlsym(lib_, "TestPlugin_GetControl"));
    reset_ = reinterpret_cast<void (*)()>(dlsym(lib_, "TestPlugin_Reset"));
    control_ = get ? get() : nullptr;
    if (reset_) reset_();
  }
  ~TestPlugin() {
    if (reset_) reset_();
    if (lib_) dlclose(lib_);
  }
  TestPlugin(const TestPlugin&) = delete;
  TestPlugin& operator=(const TestPlugin&) = delete;
  TEST_PLUGIN_CONTROL* operator->() { return control_; }
  bool ok() const { return control_ != nullptr; }

 private:
  void* lib_;
  TEST_PLUGIN_CONTROL* control_ = nullptr;
  void (*reset_)() = nullptr;
};

inline int InitPlugin(const char* path, U32 coreId = 0x0E000001) {
  CORE_PLUGIN_CONFIG config;
  std::memset(&config, 0, sizeof config);
  config.CoreId = coreId;
  std::strncpy(config.acPluginPath, path, sizeof config.acPluginPath - 1);
  return CorePlugin_Init(&config);
}

using elftest::ProgramImageSegments;

}  // namespace coretest
