// A native RTOS-awareness plug-in for the plug-in tests. Its task list comes from the exported control
// record, which the test fills: OnUpdate writes it into the host's list view through the host table, and
// GetTaskRegs(V2) answer with the registers recorded for a task id. Built in variants that break one step
// of loading: a missing export, a failing PLUGIN_GetName, a negative PLUGIN_GetAPI, a failing
// PLUGIN_GetVersion.
#include <cstdint>
#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

struct RTOS_TEST_TASK {
  const char* Id;  // the "ID" cell
  const char* Name;
  const char* Priority;
  const char* State;
  uint32_t TaskId;    // the id GetTaskRegs answers for
  uint32_t Regs[17];  // r0-r12, sp, lr, pc, xpsr
};

struct RTOS_TEST_CONTROL {
  int InitCalls;
  int DebugStartCalls;
  int DebugEndCalls;
  int UpdateCalls;
  int GetTaskRegsCalls;
  int LastUserData;
  const void* pHost;
  // The columns OnUpdate adds when the list has none; a null entry ends them.
  const char* Columns[8];
  int NumTasks;
  RTOS_TEST_TASK Tasks[40];
  // What pfGetContextSwitchInfo reports: a count, possibly above the answer's room of 100, and the addresses.
  uint32_t SwitchCount;
  uint64_t SwitchAddrs[128];
  // The last register name list and core text the host passed.
  char RegNames[512];
  char CoreName[64];
  uint32_t NumRegs;
};

namespace {

RTOS_TEST_CONTROL g_control;

typedef int (*ADD_COLUMN)(int, const char*);
typedef int (*ADD_ROW)(int);
typedef int (*REMOVE_ALL_ROWS)(int);
typedef int (*GET_NUM_COLUMNS)(int);
typedef int (*GET_NUM_ROWS)(int);
typedef int (*SET_VALUE)(int, uint32_t, uint32_t, const char*);
typedef int (*GET_LIST_VIEW)(int);

// The variant whose API table is refused installs none of the callbacks.
#ifndef RTOS_TEST_NEGATIVE_API
void* HostEntry(int i) {
  if (!g_control.pHost) return nullptr;
  return reinterpret_cast<void* const*>(static_cast<const char*>(g_control.pHost) + 8)[i];
}

int OnInit() { return ++g_control.InitCalls; }
int OnDebugStart() {
  ++g_control.DebugStartCalls;
  return 0;
}
int OnDebugEnd() {
  ++g_control.DebugEndCalls;
  return 0;
}

int OnUpdate(int userData) {
  ++g_control.UpdateCalls;
  g_control.LastUserData = userData;
  const int view = reinterpret_cast<GET_LIST_VIEW>(HostEntry(2))(0);
  if (reinterpret_cast<GET_NUM_COLUMNS>(HostEntry(10))(view) <= 0)
    for (int i = 0; i < 8 && g_control.Columns[i]; ++i)
      reinterpret_cast<ADD_COLUMN>(HostEntry(4))(view, g_control.Columns[i]);
  reinterpret_cast<REMOVE_ALL_ROWS>(HostEntry(6))(view);
  const auto set = reinterpret_cast<SET_VALUE>(HostEntry(13));
  for (int t = 0; t < g_control.NumTasks; ++t) {
    const RTOS_TEST_TASK& task = g_control.Tasks[t];
    reinterpret_cast<ADD_ROW>(HostEntry(5))(view);
    const char* cells[] = {task.Id, task.Name, task.Priority, task.State};
    for (int c = 0; c < 4; ++c) set(view, uint32_t(t), uint32_t(c), cells[c] ? cells[c] : "");
  }
  return 0;
}

int GetTaskRegs(uint32_t taskId, char* coreName, uint8_t* values, uint8_t* status, const char* regNames,
                uint32_t numRegs) {
  ++g_control.GetTaskRegsCalls;
  std::strncpy(g_control.RegNames, regNames ? regNames : "", sizeof g_control.RegNames - 1);
  std::strncpy(g_control.CoreName, coreName ? coreName : "", sizeof g_control.CoreName - 1);
  g_control.NumRegs = numRegs;
  for (int t = 0; t < g_control.NumTasks; ++t) {
    if (g_control.Tasks[t].TaskId != taskId) continue;
    for (uint32_t r = 0; r < 17 && r < numRegs; ++r) {
      const uint64_t v = g_control.Tasks[t].Regs[r];
      std::memcpy(values + 8 * r, &v, 8);
      status[r] = 0;
    }
    return 0;
  }
  return -1;
}

int GetContextSwitchInfo(void* info) {
  // The answer: a 32-bit count, 32 reserved bits, then room for 100 64-bit addresses. A plug-in that reports
  // more writes only what fits.
  struct ANSWER {
    uint32_t Count;
    uint32_t Reserved;
    uint64_t Addresses[100];
  };
  auto* answer = static_cast<ANSWER*>(info);
  answer->Count = g_control.SwitchCount;
  for (uint32_t i = 0; i < g_control.SwitchCount && i < 100; ++i)
    answer->Addresses[i] = g_control.SwitchAddrs[i];
  return 0;
}
#endif

}  // namespace

TEST_EXPORT RTOS_TEST_CONTROL* RTOSTestPlugin_GetControl() { return &g_control; }

TEST_EXPORT int PLUGIN_SetAPI(const void* host) {
  g_control.pHost = host;
  return 0;
}

TEST_EXPORT int PLUGIN_GetAPI(void* table, uint32_t count) {
#ifdef RTOS_TEST_NEGATIVE_API
  (void)table;
  (void)count;
  return -3;
#else
  if (!table || count != 11) return -1;
  void** entries = reinterpret_cast<void**>(static_cast<char*>(table) + 8);
  entries[4] = reinterpret_cast<void*>(&GetTaskRegs);
  entries[5] = reinterpret_cast<void*>(&OnInit);
  entries[6] = reinterpret_cast<void*>(&OnDebugStart);
  entries[7] = reinterpret_cast<void*>(&OnDebugEnd);
  entries[8] = reinterpret_cast<void*>(&OnUpdate);
  entries[9] = reinterpret_cast<void*>(&GetContextSwitchInfo);
  return 0;
#endif
}

TEST_EXPORT int PLUGIN_GetVersion(int* version) {
#ifdef RTOS_TEST_BAD_VERSION
  if (version) *version = 77;
  return 1;
#else
  if (version) *version = 204;
  return 0;
#endif
}

#ifndef RTOS_TEST_NO_NAME_EXPORT
TEST_EXPORT int PLUGIN_GetName(char* name, uint32_t size) {
#ifdef RTOS_TEST_BAD_NAME
  (void)name;
  (void)size;
  return 2;
#else
  if (!name || size < 16) return -1;
  std::strcpy(name, "Tiny RTOS");
  return 0;
#endif
}
#endif
