/*
 * Answers questions about a job type from one constant table and from a few switch and range
 * tests. The name, ring, timeout and parameter look-ups check the number against JT_LAST before
 * indexing, so a number past the table gets a fallback instead of a stray read. Step membership,
 * queue limits and write effects are coded outside the table, so adding a type means looking at
 * both. Job_FreeParams works on a job record rather than a type and leaves it without buffers, so
 * it can be called again on the same record.
 */
#include "target/device_job.h"

#include <cstdlib>

namespace {

// Rows are matched to types by position alone, so a new row must stand at the index equal to its
// enum value. One inserted too early would shift the properties of each type behind it.
struct JOB_TYPE_INFO {
  const char* name;
  // Taken when a job is scheduled with priority 3; a job scheduled with 0, 1 or 2 goes to that
  // ring instead.
  U8 ring;
  // Where true, ScheduleJob refuses a record whose param[0] is null. The other buffers are not
  // tested.
  bool needsParam;
  // Used when a waiter passes a negative timeout, for example 120000 ms for JT_CONNECT.
  int timeoutMs;
};

// Indexed by type, 0 to 65.
const JOB_TYPE_INFO JobTypeTable[JT_LAST] = {
    {"Unknown", 1, false, 5000},                  // 0
    {"JT_CONNECT", 0, false, 120000},             // 1
    {"JT_DISCONNECT", 0, false, 5000},            // 2
    {"JT_RESET", 0, false, 60000},                // 3
    {"Unknown", 1, false, 5000},                  // 4
    {"JT_HALT", 0, false, 5000},                  // 5
    {"JT_CONTINUE", 0, false, 5000},              // 6
    {"JT_STEP_INST", 0, false, 5000},             // 7
    {"JT_STEP_INTO", 0, false, 5000},             // 8
    {"JT_STEP_OVER", 0, false, 5000},             // 9
    {"JT_STEP_OUT", 0, false, 5000},              // 10
    {"Unknown", 1, false, 5000},                  // 11
    {"JT_RUN_TO", 0, false, 5000},                // 12
    {"JT_EXEC_QUORIX_CMD", 0, true, 60000},       // 13
    {"JT_SET_BP", 0, false, 5000},                // 14
    {"JT_SET_BPS", 0, true, 5000},                // 15
    {"JT_CLEAR_BP", 0, false, 5000},              // 16
    {"JT_CLEAR_BPS", 0, true, 5000},              // 17
    {"JT_CLEAR_ALL_BPS", 0, false, 5000},         // 18
    {"JT_RESET_BPS", 0, false, 5000},             // 19
    {"JT_SET_WPS", 0, true, 5000},                // 20
    {"JT_CLEAR_WPS", 0, true, 5000},              // 21
    {"JT_CLEAR_ALL_WPS", 0, false, 5000},         // 22
    {"JT_SET_TPS", 0, true, 5000},                // 23
    {"JT_CLEAR_TPS", 0, true, 5000},              // 24
    {"JT_CLEAR_ALL_TPS", 0, false, 5000},         // 25
    {"JT_WRITE_VECTOR_CATCH", 0, false, 5000},    // 26
    {"JT_READ_REGS", 1, true, 10000},             // 27
    {"JT_WRITE_REGS", 0, true, 10000},            // 28
    {"JT_READ_SYS_REG", 1, true, 5000},           // 29
    {"JT_WRITE_SYS_REG", 0, true, 10000},         // 30
    {"JT_END_DOWNLOAD", 0, false, 120000},        // 31
    {"JT_READ_MEM", 1, false, 10000},             // 32
    {"JT_WRITE_MEM", 0, true, 120000},            // 33
    {"JT_WRITE_MEM_MULTIPLE", 0, true, 120000},   // 34
    {"JT_READ_BYTE", 0, false, 5000},             // 35
    {"JT_WRITE_BYTE", 0, false, 5000},            // 36
    {"JT_ERASE_CHIP", 0, false, 120000},          // 37
    {"JT_START_SIMPLE_TRACE", 0, false, 5000},    // 38
    {"JT_STOP_SIMPLE_TRACE", 0, false, 5000},     // 39
    {"JT_READ_SIMPLE_TRACE", 1, true, 5000},      // 40
    {"JT_READ_INST_STATS", 1, true, 5000},        // 41
    {"JT_FLUSH_STRACE_BUFFER", 0, false, 5000},   // 42
    {"JT_START_SWO_TRACE", 0, false, 10000},      // 43
    {"JT_STOP_SWO_TRACE", 0, false, 10000},       // 44
    {"JT_READ_SWO_TRACE", 1, true, 5000},         // 45
    {"JT_SWO_GET_COMPAT_SPEEDS", 0, true, 5000},  // 46
    {"JT_START_KVX", 0, false, 10000},            // 47
    {"JT_STOP_KVX", 0, false, 10000},             // 48
    {"JT_FLUSH_KVX", 1, false, 10000},            // 49
    {"JT_READ_KVX", 1, true, 5000},               // 50
    {"JT_WRITE_KVX", 1, false, 5000},             // 51
    {"JT_START_HSS", 0, false, 10000},            // 52
    {"JT_STOP_HSS", 0, false, 10000},             // 53
    {"JT_READ_HSS", 1, true, 5000},               // 54
    {"JT_START_POWER_TRACE", 0, false, 10000},    // 55
    {"JT_STOP_POWER_TRACE", 0, false, 10000},     // 56
    {"JT_READ_POWER_TRACE", 1, false, 5000},      // 57
    {"JT_FLUSH_POWER_TRACE", 0, false, 5000},     // 58
    {"JT_CONFIGURE", 0, true, 60000},             // 59
    {"JT_SET_CONFIG_PARAM", 0, false, 5000},      // 60
    {"JT_GET_DEVICE_INFO", 1, true, 5000},        // 61
    {"JT_MEASURE_CORE_SPEED", 2, false, 5000},    // 62
    {"JT_RESET_EXEC_STATE", 0, false, 5000},      // 63
    {"JT_SET_EXEC_STATE", 0, false, 5000},        // 64
    {"Unknown", 1, false, 5000},                  // 65
};

}  // namespace

const char* Job_GetTypeName(U32 type) { return type < JT_LAST ? JobTypeTable[type].name : "Unknown"; }

U32 Job_GetPrioClass(U32 type) { return type < JT_LAST ? JobTypeTable[type].ring : 1; }

int Job_GetTimeout(U32 type) { return type < JT_LAST ? JobTypeTable[type].timeoutMs : 5000; }

bool Job_NeedsParam(U32 type) { return type < JT_LAST && JobTypeTable[type].needsParam; }

// Relies on the four step types having consecutive numbers. JT_STEP_ANY, 11, lies just outside and
// gives false.
bool Job_IsStepType(U32 type) { return type >= JT_STEP_INST && type <= JT_STEP_OUT; }

// ScheduleJob refuses a job once this many of its type are queued. With a limit of 5, the sixth
// JT_READ_HSS is turned away while five still wait.
int Job_GetMaxQueued(U32 type) {
  switch (type) {
    case JT_READ_SIMPLE_TRACE:
      return 1;
    case JT_READ_INST_STATS:
    case JT_READ_SWO_TRACE:
    case JT_READ_KVX:
    case JT_READ_HSS:
    case JT_READ_POWER_TRACE:
      return 5;
    default:
      return 0;
  }
}

bool Job_HasWriteEffect(U32 type) {
  switch (type) {
    case JT_WRITE_VECTOR_CATCH:
    case JT_WRITE_REGS:
    case JT_WRITE_SYS_REG:
    case JT_WRITE_MEM:
    case JT_WRITE_MEM_MULTIPLE:
    case JT_WRITE_BYTE:
    case JT_ERASE_CHIP:
      return true;
    default:
      return false;
  }
}

// Clearing pointer and size is what makes a second call harmless, and it is also how ScheduleJob
// marks buffers as handed over.
void Job_FreeParams(DEVICE_JOB* job) {
  for (U32 i = 0; i < JOB_PARAM_COUNT; ++i) {
    // The size decides, not the pointer: a pointer with size 0 is dropped without being freed.
    if (job->paramSize[i] != 0) free(job->param[i]);
    job->param[i] = nullptr;
    job->paramSize[i] = 0;
  }
}
