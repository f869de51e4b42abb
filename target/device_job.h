// The job record that carries every request to the probe thread and comes back as its completion, the job
// types and their fixed properties.
#pragma once

#include <atomic>

#include "foundation/types.h"

enum JOB_TYPES : U32 {
  JT_NONE = 0,
  JT_CONNECT = 1,
  JT_DISCONNECT = 2,
  JT_RESET = 3,
  JT_AFTER_RESET = 4,  // second phase of a reset completion; never executed
  JT_HALT = 5,
  JT_CONTINUE = 6,
  JT_STEP_INST = 7,
  JT_STEP_INTO = 8,
  JT_STEP_OVER = 9,
  JT_STEP_OUT = 10,
  JT_STEP_ANY = 11,  // any of the four step types, in look-ups
  JT_RUN_TO = 12,
  JT_EXEC_QUORIX_CMD = 13,
  JT_SET_BP = 14,
  JT_SET_BPS = 15,
  JT_CLEAR_BP = 16,
  JT_CLEAR_BPS = 17,
  JT_CLEAR_ALL_BPS = 18,
  JT_RESET_BPS = 19,
  JT_SET_WPS = 20,
  JT_CLEAR_WPS = 21,
  JT_CLEAR_ALL_WPS = 22,
  JT_SET_TPS = 23,
  JT_CLEAR_TPS = 24,
  JT_CLEAR_ALL_TPS = 25,
  JT_WRITE_VECTOR_CATCH = 26,
  JT_READ_REGS = 27,
  JT_WRITE_REGS = 28,
  JT_READ_SYS_REG = 29,
  JT_WRITE_SYS_REG = 30,
  JT_END_DOWNLOAD = 31,
  JT_READ_MEM = 32,
  JT_WRITE_MEM = 33,
  JT_WRITE_MEM_MULTIPLE = 34,
  JT_READ_BYTE = 35,
  JT_WRITE_BYTE = 36,
  JT_ERASE_CHIP = 37,
  JT_START_SIMPLE_TRACE = 38,
  JT_STOP_SIMPLE_TRACE = 39,
  JT_READ_SIMPLE_TRACE = 40,
  JT_READ_INST_STATS = 41,
  JT_FLUSH_STRACE_BUFFER = 42,
  JT_START_SWO_TRACE = 43,
  JT_STOP_SWO_TRACE = 44,
  JT_READ_SWO_TRACE = 45,
  JT_SWO_GET_COMPAT_SPEEDS = 46,
  JT_START_KVX = 47,
  JT_STOP_KVX = 48,
  JT_FLUSH_KVX = 49,
  JT_READ_KVX = 50,
  JT_WRITE_KVX = 51,
  JT_START_HSS = 52,
  JT_STOP_HSS = 53,
  JT_READ_HSS = 54,
  JT_START_POWER_TRACE = 55,
  JT_STOP_POWER_TRACE = 56,
  JT_READ_POWER_TRACE = 57,
  JT_FLUSH_POWER_TRACE = 58,
  JT_CONFIGURE = 59,
  JT_SET_CONFIG_PARAM = 60,
  JT_GET_DEVICE_INFO = 61,
  JT_MEASURE_CORE_SPEED = 62,
  JT_RESET_EXEC_STATE = 63,
  JT_SET_EXEC_STATE = 64,
  JT_ANY = 65,   // any type, in look-ups and waits
  JT_LAST = 66,  // first invalid number
};

enum : U32 {
  JOB_FLAG_PENDING = 0x1,
  JOB_FLAG_NOT_CANCELLABLE = 0x2,
  JOB_FLAG_RESEND = 0x4,
};

enum : U32 {
  JOB_STATUS_DONE = 0,
  JOB_STATUS_FAILED = 1,
};

constexpr U32 JOB_PARAM_COUNT = 4;
constexpr U32 JOB_PARAM_MAX_LENGTH = 1000000000;

// Request and completion at once. type, flags and id are also read by threads that do not own the record
// (waiters, cancellation, queue look-ups); those reads and the writes that matter go through JobAtomic*.
struct DEVICE_JOB {
  U32 type;
  U32 prio;
  U64 id;
  U32 status;
  U32 flags;
  I64 result;
  U64 result2;
  U64 result3;
  U64 result4;
  U64 input1;
  U64 input2;
  U64 input3;
  U64 input4;  // memory jobs: signed access width in the low byte
  U32 input5;  // memory jobs: access flags
  U32 stopId;  // completions: the stop id when the completion was posted (Device_GetStopId)
  U8* param[JOB_PARAM_COUNT];
  U32 paramSize[JOB_PARAM_COUNT];  // requested length + 1; 0 for none
};
static_assert(sizeof(DEVICE_JOB) == 144, "DEVICE_JOB layout on LP64");
static_assert(offsetof(DEVICE_JOB, result) == 24 && offsetof(DEVICE_JOB, input1) == 56 &&
                  offsetof(DEVICE_JOB, input5) == 88 && offsetof(DEVICE_JOB, stopId) == 92 &&
                  offsetof(DEVICE_JOB, param) == 96 && offsetof(DEVICE_JOB, paramSize) == 128,
              "DEVICE_JOB field offsets");

inline U32 JobAtomicType(const DEVICE_JOB* j) {
  return std::atomic_ref<U32>(const_cast<U32&>(j->type)).load(std::memory_order_acquire);
}
inline U32 JobAtomicFlags(const DEVICE_JOB* j) {
  return std::atomic_ref<U32>(const_cast<U32&>(j->flags)).load(std::memory_order_acquire);
}
inline U64 JobAtomicId(const DEVICE_JOB* j) {
  return std::atomic_ref<U64>(const_cast<U64&>(j->id)).load(std::memory_order_acquire);
}
inline void JobClearFlags(DEVICE_JOB* j, U32 bits) {
  std::atomic_ref<U32>(j->flags).fetch_and(~bits, std::memory_order_acq_rel);
}
inline bool JobIsPending(const DEVICE_JOB* j) { return (JobAtomicFlags(j) & JOB_FLAG_PENDING) != 0; }

// The columns of the job-type table.
const char* Job_GetTypeName(U32 type);  // "Unknown" for numbers without a name
U32 Job_GetPrioClass(U32 type);         // ring chosen for priority 3; 1 above the table
int Job_GetTimeout(U32 type);           // default wait in ms; 5000 outside the table
bool Job_NeedsParam(U32 type);          // parameter buffer 0 must be there before scheduling
bool Job_IsStepType(U32 type);          // 7 to 10
// Queued at most this many times at once; 0 for no limit.
int Job_GetMaxQueued(U32 type);
// Types whose operation writes the target.
bool Job_HasWriteEffect(U32 type);

// Releases every buffer whose size is not 0 and clears pointer and size.
void Job_FreeParams(DEVICE_JOB* job);
