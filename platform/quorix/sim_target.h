// The library's view of one simulated board: the calls the probe layer makes on the core, its memory and
// its debug resources. The real board is the simulated microcontroller (mcu_target.cpp); tests install a
// small fake through QuorixSim_SetTargetFactory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class QxStop : int {
  None = 0,  // budget used up, still running
  HaltRequest,
  Breakpoint,
  Watchpoint,
  Step,
  BkptInstruction,
  Semihosting,
  VectorCatch,
  Lockup,
  Sleeping,  // waiting for an event that cannot come; still running
  Error,
};

struct QxStopInfo {
  QxStop reason = QxStop::None;
  uint32_t pc = 0;
  int breakpointHandle = 0;
  int watchpointHandle = 0;
  uint32_t dataAddress = 0;
  uint32_t semihostOp = 0;
  uint32_t semihostArg = 0;
  uint32_t exception = 0;
};

// A data watch: accesses of `size` bytes (0 any) that overlap the item at `address` (with the don't-care
// address bits) and carry the value (with the don't-care value bits).
struct QxWatch {
  uint32_t address = 0;
  uint32_t addressIgnoreMask = 0;
  uint32_t value = 0;
  uint32_t valueIgnoreMask = 0xFFFFFFFF;
  uint32_t access = 3;  // 1 read, 2 write, 3 both
  uint32_t size = 0;    // 0 any, else 1, 2 or 4
};

struct QxTraceItem {
  uint32_t pc;
  uint32_t size;
  uint64_t cycle;
};

class CQuorixTarget {
 public:
  virtual ~CQuorixTarget() = default;

  virtual bool IsRiscV() const = 0;
  virtual uint32_t ClockHz() const = 0;

  // run control
  // A breakpoint at the PC the run starts from is passed.
  virtual QxStop Run(uint64_t maxInstructions) = 0;
  // A time slice of a run: the board may run on a little past the budget (the simulated microcontroller to
  // the end of a translated block, which then costs it no new translation).
  virtual QxStop RunSlice(uint64_t maxInstructions) { return Run(maxInstructions); }
  virtual QxStop Step() = 0;
  // Any thread, while Run or RunSlice executes on another: the run ends soon with HaltRequest. A request
  // the run did not take is dropped with ClearHaltRequest, and so is a request to give way.
  virtual void RequestHalt() {}
  virtual void ClearHaltRequest() {}
  // Any thread, while Run or RunSlice executes on another: the run ends soon as at the end of its budget
  // (None, still running), wherever the budget stood, so that a caller waiting for the board is served.
  virtual void RequestYield() {}
  virtual QxStopInfo LastStop() const = 0;
  virtual void Reset() = 0;  // system reset; the core stays halted at its reset vector
  virtual uint64_t Cycles() const = 0;
  virtual uint64_t SleepCycles() const = 0;
  virtual uint64_t Instructions() const = 0;

  // registers (the library's numbering, quorix.h)
  virtual int ReadReg(uint32_t index, uint32_t* value) = 0;
  virtual int WriteReg(uint32_t index, uint32_t value) = 0;

  // memory: all or nothing; `length` or negative
  virtual int ReadMem(uint32_t address, void* buffer, uint32_t length) = 0;
  virtual int WriteMem(uint32_t address, const void* buffer, uint32_t length) = 0;
  virtual void SetFlashWritable(bool writable) = 0;
  virtual void EraseFlash() = 0;

  // breakpoints: handle > 0 or -1
  virtual int SetBreakpoint(uint32_t address, bool hardware) = 0;
  virtual int ClearBreakpoint(int handle) = 0;
  virtual int SetWatchpoint(const QxWatch& wp) = 0;
  virtual int ClearWatchpoint(int handle) = 0;

  // instruction trace: ReadTrace copies newest first
  virtual void SetTraceEnabled(bool enabled) = 0;
  virtual size_t TraceCount() const = 0;
  virtual size_t ReadTrace(QxTraceItem* out, size_t max) const = 0;
  virtual void ClearTrace() = 0;
  virtual int AddTraceControl(uint32_t address, bool start) = 0;
  virtual int RemoveTraceControl(int handle) = 0;
  virtual void SetCountersEnabled(bool enabled) = 0;
  virtual uint32_t ReadCounters(uint32_t address, uint32_t positions, uint64_t* fetched,
                                uint64_t* executed) const = 0;
  virtual void ClearCounters() = 0;

  // SWO: removes what it returns
  virtual size_t ReadSwo(uint32_t port, uint8_t* buffer, size_t max) = 0;

  // RISC-V: EBREAK in machine mode traps to mtvec (true) instead of halting the core (false, the
  // default, as dcsr.ebreakm = 1). Boards without the choice ignore it.
  virtual void SetEbreakTraps(bool traps) { (void)traps; }
};

// Makes the board for a device of the database; null with a reason on failure.
using QuorixTargetFactory =
    std::function<std::unique_ptr<CQuorixTarget>(int deviceIndex, std::string* error)>;

// Replaces the factory (null restores the simulated microcontroller) and forgets every board made so far.
// Only while no probe is open.
void QuorixSim_SetTargetFactory(QuorixTargetFactory factory);
// Closes the probe and returns the library to its start-up state (selection, faults, handlers, boards).
void QuorixSim_ResetAll();
// Memory read calls (block and sized) the library has served since the process started; a probe's
// traffic as a debugger would count it.
uint64_t QuorixSim_GetMemReadCount();
// The default factory: the simulated microcontroller.
std::unique_ptr<CQuorixTarget> QuorixSim_MakeMcuTarget(int deviceIndex, std::string* error);
