// A native RTOS-awareness plug-in for the main window's tests: the four exports, an OnInit, OnDebugStart and
// OnDebugEnd that count their calls in the exported control record. Built in variants: without
// PLUGIN_GetName (one export missing) and with a PLUGIN_GetAPI that refuses the table.
#include <cstdint>
#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

struct OS_TEST_PLUGIN_CONTROL {
  int InitCalls;
  int DebugStartCalls;
  int DebugEndCalls;
  const void* pHost;
};

namespace {

OS_TEST_PLUGIN_CONTROL g_control;

// The variant that refuses the table installs none of the callbacks.
#ifndef OS_TEST_PLUGIN_REFUSE_API
int OnInit() { return ++g_control.InitCalls; }
int OnDebugStart() {
  ++g_control.DebugStartCalls;
  return 0;
}
int OnDebugEnd() {
  ++g_control.DebugEndCalls;
  return 0;
}
#endif

}  // namespace

TEST_EXPORT OS_TEST_PLUGIN_CONTROL* OSTestPlugin_GetControl() { return &g_control; }

TEST_EXPORT int PLUGIN_SetAPI(const void* host) {
  g_control.pHost = host;
  return 0;
}

TEST_EXPORT int PLUGIN_GetAPI(void* table, uint32_t count) {
#ifdef OS_TEST_PLUGIN_REFUSE_API
  (void)table;
  (void)count;
  return -1;
#else
  if (!table || count != 11) return -1;
  // Entries 5, 6 and 7 behind the 8-byte header.
  void** entries = reinterpret_cast<void**>(static_cast<char*>(table) + 8);
  entries[5] = reinterpret_cast<void*>(&OnInit);
  entries[6] = reinterpret_cast<void*>(&OnDebugStart);
  entries[7] = reinterpret_cast<void*>(&OnDebugEnd);
  return 0;
#endif
}

TEST_EXPORT int PLUGIN_GetVersion(int* version) {
  if (version) *version = 103;
  return 0;
}

#ifndef OS_TEST_PLUGIN_NO_NAME
TEST_EXPORT int PLUGIN_GetName(char* name, uint32_t size) {
  if (!name || size < 16) return -1;
  std::strcpy(name, "Test RTOS");
  return 0;
}
#endif
