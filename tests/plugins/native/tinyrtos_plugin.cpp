// The native RTOS-awareness plug-in of the tiny RTOS fixture (tests/firmware/src/tinyrtos): it finds the
// task list and the task record's layout through the host's symbol information, reads the records with
// the host's memory reads and fills the RTOS window's task list; a blocked task's registers come from its
// saved context (r4-r11 where its saved stack pointer points, then the exception frame).
#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Mirror of the host's function table: an 8-byte header, then 17 function pointers found by
// position. Members that are never called here still hold their place; removing or reordering one
// would shift every later call to the wrong function.
struct HOST {
  uint32_t Count;
  uint32_t Reserved;
  int (*GetSymInfo)(const char*, const char*, uint32_t*, uint32_t*);
  int (*ReadMem)(uint32_t, uint32_t, void*);
  int (*GetListView)(int);
  int (*GetVar)(const char*, void*, uint32_t);
  int (*AddColumn)(int, const char*);
  int (*AddRow)(int);
  int (*RemoveAllRows)(int);
  int (*RemoveColumn)(int, uint32_t);
  int (*RemoveRow)(int, uint32_t);
  int (*GetValue)(int, uint32_t, uint32_t, char*, uint32_t);
  int (*GetNumColumns)(int);
  int (*FindColumn)(int, const char*);
  int (*GetNumRows)(int);
  int (*SetValue)(int, uint32_t, uint32_t, const char*);
  int (*SetIcon)(int, uint32_t, uint32_t, const char*);
  int (*SetColumnWidth)(int, uint32_t, uint32_t);
  int (*SetSelectedRow)(int, uint32_t);
};

// Borrowed from the host, not copied, so the table must outlive the plug-in's use of it.
const HOST* g_host = nullptr;

// Indexed by the state value read from target memory, so the order must follow the firmware's
// numbering.
const char* const kStates[] = {"Ready", "Running", "Delayed", "Waiting (queue)"};
constexpr int kMaxTasks = 64;

// List is the address of the list head variable; the other fields are byte offsets into a task
// record, except StateSize, which is a size.
struct LAYOUT {
  uint32_t List;
  uint32_t SavedSp, Name, Priority, State, StateSize, Id, Next;
};

// A failed read only ever clears ok, so several reads can share one flag that is tested once
// afterwards.
uint32_t Word(uint32_t address, bool* ok) {
  uint32_t v = 0;
  if (g_host->ReadMem(address, 4, &v) < 0) *ok = false;
  return v;
}

// Stops at the first symbol or member the host can't resolve, so on false the layout may be only
// partly filled.
bool Layout(LAYOUT* l) {
  uint32_t size = 0, ignored = 0;
  if (g_host->GetSymInfo("tiny_task_list", nullptr, &l->List, &size) != 0) return false;
  return g_host->GetSymInfo("tiny_task_t", "saved_sp", &l->SavedSp, &ignored) == 0 &&
         g_host->GetSymInfo("tiny_task_t", "name", &l->Name, &ignored) == 0 &&
         g_host->GetSymInfo("tiny_task_t", "priority", &l->Priority, &ignored) == 0 &&
         g_host->GetSymInfo("tiny_task_t", "state", &l->State, &l->StateSize) == 0 &&
         g_host->GetSymInfo("tiny_task_t", "id", &l->Id, &ignored) == 0 &&
         g_host->GetSymInfo("tiny_task_t", "next", &l->Next, &ignored) == 0;
}

// The task records in list order; a list that comes back to a record already seen ends there.
int Tasks(const LAYOUT& l, uint32_t* records) {
  bool ok = true;
  int n = 0;
  // The head variable holds the first record's address. A null link, a failed read or 64 records
  // ends the walk, and the records collected so far are kept.
  for (uint32_t t = Word(l.List, &ok); ok && t && n < kMaxTasks; t = Word(t + l.Next, &ok)) {
    // With links A, B, C and back to A, the second A is found at index 0 and the result is 3.
    for (int i = 0; i < n; ++i)
      if (records[i] == t) return n;
    records[n++] = t;
  }
  return n;
}

int OnUpdate(int) {
  if (!g_host) return -1;
  const int view = g_host->GetListView(0);
  if (g_host->GetNumColumns(view) <= 0)
    for (const char* c : {"ID", "Name", "Priority", "State"}) g_host->AddColumn(view, c);
  // Rows are cleared before the symbols are looked up, so a failed lookup leaves an empty list
  // instead of stale tasks. It also makes the row numbers below match the rows added.
  g_host->RemoveAllRows(view);
  LAYOUT l = {};
  if (!Layout(&l)) return -1;
  uint32_t records[kMaxTasks];
  const int n = Tasks(l, records);
  for (int row = 0; row < n; ++row) {
    bool ok = true;
    const uint32_t t = records[row];
    char name[64] = {};
    // The record holds a pointer to the name, so the text takes a second read. At most 63 bytes
    // are fetched, which leaves the last zero as terminator.
    const uint32_t namePtr = Word(t + l.Name, &ok);
    if (g_host->ReadMem(namePtr, sizeof name - 1, name) < 0) std::strcpy(name, "?");
    uint32_t state = 0;
    // Only the member's own bytes are read into the zeroed word: with a 1-byte state, a 4-byte
    // read would mix in the bytes that follow it.
    g_host->ReadMem(t + l.State, l.StateSize ? l.StateSize : 4, &state);
    char id[16], priority[16];
    std::snprintf(id, sizeof id, "%x", Word(t + l.Id, &ok));
    std::snprintf(priority, sizeof priority, "%u", Word(t + l.Priority, &ok));
    g_host->AddRow(view);
    g_host->SetValue(view, uint32_t(row), 0, id);
    g_host->SetValue(view, uint32_t(row), 1, name);
    g_host->SetValue(view, uint32_t(row), 2, priority);
    g_host->SetValue(view, uint32_t(row), 3, state < 4 ? kStates[state] : "?");
  }
  return 0;
}

// The register's position in the host's list of names; -1 when it is not there.
int RegIndex(const char* names, const char* wanted, const char* alias) {
  int index = 0;
  for (const char* p = names; *p; ++index) {
    const char* end = std::strchr(p, ',');
    // Comparing lengths first keeps R1 from matching R10: in "R10,R1" the first name has length 3,
    // not 2, so R1 gives index 1.
    const size_t len = end ? size_t(end - p) : std::strlen(p);
    for (const char* w : {wanted, alias})
      if (w && std::strlen(w) == len && strncasecmp(p, w, len) == 0) return index;
    if (!end) break;
    p = end + 1;
  }
  return -1;
}

// Finds the task by id in a fresh walk of the list. Registers the host names but the saved context
// lacks keep their values and status untouched.
int GetTaskRegs(uint32_t taskId, char*, uint8_t* values, uint8_t* status, const char* names,
                uint32_t numRegs) {
  LAYOUT l = {};
  if (!g_host || !names || !Layout(&l)) return -1;
  uint32_t records[kMaxTasks];
  const int n = Tasks(l, records);
  for (int row = 0; row < n; ++row) {
    bool ok = true;
    // An unreadable id reads as 0 and could pass for task 0, so the flag is checked as well.
    if (Word(records[row] + l.Id, &ok) != taskId || !ok) continue;
    // This points at the saved r4-r11. The SP reported below is the one before the exception: 64
    // bytes higher, plus 4 if bit 9 of the stacked xPSR says a padding word was pushed. From
    // 0x20001000 that gives 0x20001040 or 0x20001044.
    const uint32_t sp = Word(records[row] + l.SavedSp, &ok);
    uint32_t saved[16];
    if (!ok || g_host->ReadMem(sp, sizeof saved, saved) < 0) return -1;
    // r4-r11, then r0-r3, r12, lr, pc, xPSR.
    const struct {
      const char* Name;
      const char* Alias;
      uint32_t Value;
    } regs[] = {
        {"R0", nullptr, saved[8]},
        {"R1", nullptr, saved[9]},
        {"R2", nullptr, saved[10]},
        {"R3", nullptr, saved[11]},
        {"R4", nullptr, saved[0]},
        {"R5", nullptr, saved[1]},
        {"R6", nullptr, saved[2]},
        {"R7", nullptr, saved[3]},
        {"R8", nullptr, saved[4]},
        {"R9", nullptr, saved[5]},
        {"R10", nullptr, saved[6]},
        {"R11", nullptr, saved[7]},
        {"R12", nullptr, saved[12]},
        {"LR", "R14", saved[13]},
        {"PC", "R15", saved[14]},
        {"xPSR", nullptr, saved[15]},
        {"SP", "R13", sp + 64 + ((saved[15] & (1u << 9)) ? 4u : 0u)},
    };
    for (const auto& r : regs) {
      const int i = RegIndex(names, r.Name, r.Alias);
      // Skips registers the host did not ask for and positions beyond the slots it announced.
      if (i < 0 || uint32_t(i) >= numRegs) continue;
      // Each slot is 8 bytes wide, so the value is widened first; index 13 fills bytes 104 to 111.
      const uint64_t v = r.Value;
      std::memcpy(values + 8 * i, &v, 8);
      status[i] = 0;
    }
    return 0;
  }
  return -1;
}

// Nothing is cached between calls, so a session's start and end need no work.
int OnDebugStart() { return 0; }
int OnDebugEnd() { return 0; }

}  // namespace

PLUGIN_EXPORT int PLUGIN_SetAPI(const void* host) {
  g_host = static_cast<const HOST*>(host);
  // A longer table is accepted, since only the first 17 entries are used.
  return g_host && g_host->Count >= 17 ? 0 : -1;
}

// The host table as the plug-in received it, for the tests that call its entries themselves.
PLUGIN_EXPORT const void* TinyRTOS_GetHost() { return g_host; }

PLUGIN_EXPORT int PLUGIN_GetAPI(void* table, uint32_t count) {
  // Entry 10 is the highest one written, so the table needs at least 11.
  if (!table || count < 11) return -1;
  void** entries = reinterpret_cast<void**>(static_cast<char*>(table) + 8);
  entries[6] = reinterpret_cast<void*>(&OnDebugStart);
  entries[7] = reinterpret_cast<void*>(&OnDebugEnd);
  entries[8] = reinterpret_cast<void*>(&OnUpdate);
  entries[10] = reinterpret_cast<void*>(&GetTaskRegs);
  return 0;
}

PLUGIN_EXPORT int PLUGIN_GetVersion(int* version) {
  if (version) *version = 100;
  return 0;
}

PLUGIN_EXPORT int PLUGIN_GetName(char* name, uint32_t size) {
  // The name takes 10 bytes with its terminator, which the limit of 12 covers.
  if (!name || size < 12) return -1;
  std::strcpy(name, "Tiny RTOS");
  return 0;
}
