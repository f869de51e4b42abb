// The simulated microcontroller: one Cortex-M or RV32 core (Unicorn executes the instructions) plus
// everything around it that a debug probe sees: memory map, system peripherals, exceptions, time, run
// control, breakpoints, watchpoints, instruction trace, execution counters and SWO.
//
// Threads: every member is called from one thread at a time (the probe layer holds its lock), except
// requestHalt() and requestYield(), which any thread may call while run() executes. They only set a flag
// that the emulator checks at the start of each translated block: stopping the emulator from another thread
// would corrupt its state.
//
// Execution: the emulator runs translated blocks without a per-instruction callback. A block callback
// accounts for the block's instructions from a decoded copy (time, trace, counters), takes pending
// exceptions and checks the instruction budget. Breakpoints and the instructions the host handles itself
// (BKPT, WFI, WFE, YIELD, EBREAK) carry an instruction callback that stops before them; inside an IT
// block, and at the ends of budgets, emulator exits stop instead, whether or not the IT condition passes.
// The emulator drops the translated blocks around an exit whenever it changes and never reuses the room of
// a dropped translation, so whatever happens at every stop (a breakpoint hit, the resume from it, a
// semihosting call, a timer event) leaves the exits alone. Instructions the emulator does not check
// (alignment and divide-by-zero traps, some RV32 CSRs) carry an instruction callback of their own;
// watchpoints add a memory callback over the watched range, which stops the emulator in the middle of the
// accessing instruction; that instruction then runs again on its own, so that the core halts after it.
// Single steps run on a second emulator instance, the stepper, whose translations call back before every
// instruction: a step stops before the second one, and a step at the same place later reuses the
// translation. The core's registers move between the instances when a step follows a run or a run a step
// (which clears the exclusive monitor, as a debug halt may). Inside an IT block the emulator calls an
// instruction back only when its condition passes, so a step there ends at an exit in the main instance.
// Translations still pile up where exits change, where code is rewritten and where steps reach new
// places: an instance is rebuilt from the model's registers and memory (the areas are the model's own
// buffers) long before its translation buffer fills, so that no session grows without bound or runs the
// emulator out of room. A rebuild keeps everything the model knows of the core; what only the emulator
// holds is lost as by a reset of it: the exclusive monitor or reservation, and on the Cortex-M33 the
// stack limit registers, which the model does not show.
//
// Time model (cycles per instruction). The core clock advances by whole cycles:
//   - every instruction costs 1 cycle;
//   - a load or store costs 1 more; LDM/STM/PUSH/POP cost 1 more per register transferred;
//   - an integer divide costs 2 more on Cortex-M and 30 more on RV32 (DIV/DIVU/REM/REMU);
//   - a change of flow (taken branch, call, return, any jump) costs 2 more (pipeline refill);
//   - Cortex-M exception entry costs 12 cycles, exception return 10, a tail-chained entry 6;
//     an RV32 trap entry costs 4 cycles;
//   - while the core sleeps in WFI the clock runs on to the next timer event.
// The clock advances a block at a time: a timer read inside a block sees the time at the block's end.
// Timer events and RV32 interrupts are taken at interrupt points only: after an instruction that ends a
// block by its kind (one that writes the PC, traps, waits, or changes what the translation of the next one
// depends on), after an exception entry or return, a reset or a PC written by the debugger. A run, a run in
// slices of any length, a run stopped at breakpoints and single steps all take them at the same
// instructions, wherever the emulator's translated blocks happen to end (their length limit, exits).
// SysTick (processor clock, or clock / 8 with CLKSOURCE = 0), the DWT cycle counter, the RV32 mtime
// (one tick per core cycle), mcycle and time, and the trace timestamps all derive from this count; RV32
// minstret counts the instructions executed. Every Cortex-M device has the reference clock (clock / 8),
// on the M0+ and M33 too, as SYST_CALIB says (NOREF clear): CLKSOURCE is writable on all of them.
//
// Limits of the model, by design: no MPU or TrustZone (the M33 runs in Secure state only; the default
// memory map's execute-never regions are kept); lazy FP stacking is not modelled (the extended frame is
// always written in full, FPCCR.LSPEN has no effect) and CPACR does not gate the FPU; of the system region
// only the SCS is checked for privilege (ITM, DWT and FPB are open to unprivileged code); WFE and YIELD are
// hints (no sleep); WFI
// wakes on any pending exception. Unprivileged Thread mode (CONTROL.nPRIV) is modelled by the emulator;
// the debugger still reads and writes every register. The RV32 core has machine mode only: MPP reads
// as M and MRET stays in machine mode.
// Inside a Thumb IT block every instruction is fetched, traced and counted and can be stopped at; an
// instruction whose condition fails counts as fetched but not executed.
#pragma once

#include "platform/mcu/device_table.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct uc_struct;
class CProgramImage;

// Why run() or step() returned.
enum class McuStopReason : int {
  None = 0,             // the instruction budget was used up; the core is still running
  HaltRequest = 1,      // requestHalt()
  Breakpoint = 2,       // a code breakpoint, before its instruction executed
  Watchpoint = 3,       // after the data access that matched a watchpoint
  Step = 4,             // step() completed
  BkptInstruction = 5,  // BKPT (other than 0xAB) / EBREAK (outside the semihosting sequence)
  Semihosting = 6,      // semihosting trap: BKPT 0xAB, or the RISC-V slli/ebreak/srai sequence
  VectorCatch = 7,      // exception entry caught by DEMCR vector catch; PC is the handler's first instruction
  Lockup = 8,           // a fault the core cannot take (fault in HardFault / NMI, or an unrecoverable trap)
  Sleeping = 9,         // WFI and no timer event that can wake the core: it counts as running, and run()
                        // returns at once until something (an interrupt made pending, reset) wakes it
  Error = 10,           // the emulator failed in a way the model does not explain
};

const char* Mcu_StopReasonName(McuStopReason reason);

enum class McuBpKind : uint32_t {
  Hardware = 1,  // uses one of the device's instruction comparators
  Software = 2,  // unlimited
};

struct McuBreakpoint {
  int handle;
  uint32_t address;
  McuBpKind kind;
};

enum McuAccess : uint32_t {
  MCU_ACCESS_READ = 1,
  MCU_ACCESS_WRITE = 2,
  MCU_ACCESS_READ_WRITE = 3,
};

struct McuWatchpoint {
  uint32_t address = 0;
  uint32_t addressIgnoreMask = 0;  // address bits that do not take part in the match
  uint32_t value = 0;
  uint32_t valueIgnoreMask = 0xFFFFFFFF;    // all ones: no value match
  uint32_t access = MCU_ACCESS_READ_WRITE;  // McuAccess
  uint32_t size = 0;                        // 0 any, else 1, 2 or 4 bytes
};

struct McuStopInfo {
  McuStopReason reason = McuStopReason::None;
  uint32_t pc = 0;
  int breakpointHandle = 0;
  int watchpointHandle = 0;
  uint32_t dataAddress = 0;  // watchpoint: address of the access
  uint32_t dataValue = 0;    // watchpoint: value written or read
  uint32_t dataSize = 0;
  uint32_t dataAccess = 0;   // McuAccess of the access
  uint32_t semihostOp = 0;   // r0 / a0 at a semihosting trap
  uint32_t semihostArg = 0;  // r1 / a1
  uint32_t exception = 0;    // vector catch / lockup: exception number (Cortex-M) or mcause (RV32)
};

struct McuTraceEntry {
  uint32_t pc;
  uint32_t size;   // instruction size in bytes
  uint64_t cycle;  // core clock when the instruction started
};

// Register numbers of readReg()/writeReg().
enum McuArmReg : uint32_t {
  MCU_ARM_R0 = 0,
  MCU_ARM_SP = 13,
  MCU_ARM_LR = 14,
  MCU_ARM_PC = 15,
  MCU_ARM_XPSR = 16,
  MCU_ARM_MSP = 17,
  MCU_ARM_PSP = 18,
  MCU_ARM_PRIMASK = 19,
  MCU_ARM_BASEPRI = 20,
  MCU_ARM_FAULTMASK = 21,
  MCU_ARM_CONTROL = 22,
  MCU_ARM_FPSCR = 23,
  MCU_ARM_S0 = 24,  // S0..S31 are 24..55
  MCU_ARM_REG_COUNT = 56,
};

enum McuRiscvReg : uint32_t {
  MCU_RV_X0 = 0,  // x0..x31 are 0..31
  MCU_RV_SP = 2,
  MCU_RV_A0 = 10,
  MCU_RV_A1 = 11,
  MCU_RV_PC = 32,
  MCU_RV_MSTATUS = 33,
  MCU_RV_MISA = 34,
  MCU_RV_MIE = 35,
  MCU_RV_MTVEC = 36,
  MCU_RV_MSCRATCH = 37,
  MCU_RV_MEPC = 38,
  MCU_RV_MCAUSE = 39,
  MCU_RV_MTVAL = 40,
  MCU_RV_MIP = 41,
  MCU_RV_REG_COUNT = 42,
};

// System-region addresses used by the model (Cortex-M) and the RV32 timer block.
constexpr uint32_t MCU_ITM_BASE = 0xE0000000;
constexpr uint32_t MCU_DWT_CYCCNT = 0xE0001004;
constexpr uint32_t MCU_SCB_CFSR = 0xE000ED28;
constexpr uint32_t MCU_SCB_HFSR = 0xE000ED2C;
constexpr uint32_t MCU_SCB_MMFAR = 0xE000ED34;
constexpr uint32_t MCU_SCB_BFAR = 0xE000ED38;
constexpr uint32_t MCU_DEMCR = 0xE000EDFC;
constexpr uint32_t MCU_CLINT_BASE = 0x02000000;
constexpr uint32_t MCU_CLINT_MTIMECMP = 0x02004000;
constexpr uint32_t MCU_CLINT_MTIME = 0x0200BFF8;
// misa of the RV32 core: MXL 32, extensions A, C, I, M.
constexpr uint32_t MCU_RV_MISA_VALUE = 0x40001105;

class CMcu {
 public:
  CMcu();
  ~CMcu();
  CMcu(const CMcu&) = delete;
  CMcu& operator=(const CMcu&) = delete;

  // Builds the device (memory, peripherals, core) and resets it. 0 on success, negative on failure.
  int open(const McuDeviceInfo& device);
  int openByName(const char* deviceName);
  bool isOpen() const { return m_uc != nullptr; }
  const McuDeviceInfo* device() const { return m_device; }
  McuArch arch() const { return m_arch; }
  const std::string& errorText() const { return m_error; }

  // ---- run control ----
  // Runs until a stop or until `maxInstructions` more instructions have executed (McuStopReason::None).
  // With `exactBudget` false the run may go on to the end of the translated block the budget ends in: a
  // time slice that needs no exact count then costs the emulator no new translation.
  McuStopReason run(uint64_t maxInstructions, bool exactBudget = true);
  // Executes one instruction (a pending exception is entered instead and the core stops at the handler).
  McuStopReason step();
  // Thread-safe: the running core stops before its next instruction (or while sleeping).
  void requestHalt() { m_runRequests.fetch_or(RUN_REQUEST_HALT, std::memory_order_release); }
  // Drops a halt request that no run() has consumed yet.
  void clearHaltRequest() { m_runRequests.fetch_and(~RUN_REQUEST_HALT, std::memory_order_release); }
  // Thread-safe: a run() that executes ends before its next block as if its budget were used up (None),
  // so that another thread waiting for the core is served within a block rather than a whole budget.
  // Single steps do not give way. Results are those of a run in slices of any length.
  void requestYield() { m_runRequests.fetch_or(RUN_REQUEST_YIELD, std::memory_order_release); }
  void clearYieldRequest() { m_runRequests.fetch_and(~RUN_REQUEST_YIELD, std::memory_order_release); }
  const McuStopInfo& lastStop() const { return m_stop; }
  // Fault injection: every block asks for its translation again and gets the same one back, as from an
  // engine that missed an invalidation.
  void setStaleTranslationsForTest(bool stale) { m_staleTranslationsForTest = stale; }
  // Instruction callbacks the emulator holds for the model's checks (alignment and divide traps, IT
  // members' counts, breakpoints, host-handled instructions): one per address, or one per memory area once
  // there are many. `from` replaces that many for the instances made later (0: always per area).
  size_t checkCallbacks() const { return m_main.checkCallbacks; }
  void setAreaCallbacksFromForTest(size_t from) { m_areaCallbacksFrom = from; }
  // Times the emulator's main instance was made again since the device was opened.
  uint32_t engineRebuilds() const { return m_main.rebuilds; }
  // Core reset (registers from the vector table / reset vector) or system reset (also peripherals).
  void reset(bool system = true);
  // After a semihosting stop: writes the result into r0 / a0 and moves the PC past the trap.
  int completeSemihosting(uint32_t result);
  bool isSleeping() const { return m_sleeping; }

  // ---- time ----
  uint64_t cycles() const { return m_cycles; }
  uint64_t instructions() const { return m_instructions; }
  uint64_t sleepCycles() const { return m_sleepCycles; }

  // ---- registers ----
  uint32_t regCount() const;
  const char* regName(uint32_t index) const;
  int readReg(uint32_t index, uint32_t* value);
  // Refused (-1) for unknown registers and for x0 on RV32.
  int writeReg(uint32_t index, uint32_t value);
  uint32_t pc();
  int setPc(uint32_t pc);

  // ---- memory ----
  // Bytes transferred (== length) or negative when any byte lies outside the memory map.
  int readMem(uint32_t address, void* buffer, uint32_t length);
  // Flash accepts writes only while flash writes are enabled (a download bracket).
  int writeMem(uint32_t address, const void* buffer, uint32_t length);
  void setFlashWritable(bool writable) { m_flashWritable = writable; }
  bool flashWritable() const { return m_flashWritable; }
  void eraseFlash();
  // Writes the image's segments at their load addresses (flash writes allowed for the call).
  int loadImage(const CProgramImage& image);
  // Memory area containing the address, nullptr when none.
  const McuMemArea* areaAt(uint32_t address) const;

  // ---- breakpoints ----
  // Handle (> 0), or -1 when no hardware comparator is free or the address is already taken.
  int setBreakpoint(uint32_t address, McuBpKind kind);
  int clearBreakpoint(int handle);
  void clearAllBreakpoints();
  int findBreakpoint(uint32_t address) const;  // handle or 0
  std::vector<McuBreakpoint> breakpoints() const;
  uint32_t freeHwBreakpoints() const;

  // ---- watchpoints ----
  int setWatchpoint(const McuWatchpoint& wp);  // handle (> 0) or -1 when no comparator is free / bad args
  int clearWatchpoint(int handle);
  void clearAllWatchpoints();

  // ---- instruction trace and execution counters ----
  void setTraceEnabled(bool enabled);
  bool traceEnabled() const { return m_traceEnabled; }
  // Ring size in entries (rounded up to a power of two, at least 16); clears the trace.
  void setTraceCapacity(size_t entries);
  size_t traceCapacity() const { return m_traceRing.size(); }
  size_t traceCount() const;
  // Copies up to `max` entries, newest first. Returns the number copied.
  size_t readTrace(McuTraceEntry* out, size_t max) const;
  void clearTrace();
  // Trace control points: executing `address` switches recording on (start) or off.
  int addTraceControl(uint32_t address, bool start);  // handle > 0
  int removeTraceControl(int handle);

  void setCountersEnabled(bool enabled);
  bool countersEnabled() const { return m_countersEnabled; }
  // Per 2-byte position from `address` (even): how often an instruction there was fetched and how
  // often it was executed (condition passed). Returns the positions filled; 0 outside memory.
  uint32_t readCounters(uint32_t address, uint32_t positions, uint64_t* fetched, uint64_t* executed) const;
  void clearCounters();

  // ---- SWO (ITM stimulus ports) ----
  // Stimulus writes are captured while ITM_TCR.ITMENA and the port's ITM_TER bit are set, as on the
  // real core: firmware or the probe (through writeMem) enables them. A system reset clears the FIFOs.
  // Bytes written to ITM stimulus port `port` (0..31), oldest first; removes what it returns.
  size_t readSwo(uint32_t port, uint8_t* buffer, size_t max);
  size_t swoPending(uint32_t port) const;
  uint64_t swoDropped() const { return m_swoDropped; }

  // RV32: EBREAK outside a semihosting sequence halts the core (false, the default) or traps to mtvec
  // with mcause 3 (true), as a debugger chooses through dcsr.ebreakm.
  void setEbreakTraps(bool traps) { m_ebreakTraps = traps; }
  bool ebreakTraps() const { return m_ebreakTraps; }

 private:
  struct ExcState;
  struct Area;

  // One decoded instruction of a translated block.
  struct Insn {
    uint32_t pc;
    uint8_t size;
    uint8_t cost;
    uint8_t flags;  // INSN_*
    uint8_t check;  // CHECK_*: what the instruction callback at this address does
  };
  enum : uint8_t {
    INSN_COND_BRANCH = 1,  // a conditional branch (executed only when taken)
    INSN_SPECIAL = 2,      // handled by the host: an exit stops before it
    INSN_IT_MEMBER = 4,    // inside an IT block: executed only when its condition passes
    INSN_ENDS_BLOCK = 8,   // ends a block by its kind (see m_atBoundary)
  };
  enum : uint8_t {
    CHECK_NONE = 0,
    CHECK_ALIGN_BASE4 = 1,  // LDRD/STRD/LDM/STM: base register must be word aligned
    CHECK_LDST = 2,         // load/store of a halfword or word with CCR.UNALIGN_TRP
    CHECK_DIV = 3,          // SDIV/UDIV with CCR.DIV_0_TRP
    CHECK_IT_EXECUTED = 4,  // IT member whose execution is counted (counters on)
    CHECK_RV_MRET = 5,      // MRET: MPP is hard-wired to machine mode
    CHECK_RV_MPP = 6,       // at a CSR access to mstatus, and after a write: MPP back to machine mode
    CHECK_RV_CSR = 7,       // CSR the model serves: misa and mip (read), the counters
  };
  // With any CHECK_* kind: the instruction follows a store to the System Control Space, which may have
  // pended an exception that the core takes before this instruction.
  static constexpr uint8_t CHECK_AFTER_SCS_STORE = 0x40;
  // With any CHECK_* kind: a breakpoint, or an instruction the host carries out, is at the address; the
  // callback stops before it. Stops kept in callbacks leave the emulator's exits, and so its translated
  // blocks, as they are from one stop to the next.
  static constexpr uint8_t CHECK_BREAKPOINT = 0x10;
  static constexpr uint8_t CHECK_SPECIAL = 0x20;
  // With any CHECK_* kind (Cortex-M, while FPDSCR or FPCCR.ASPEN ask for what the emulator does not do):
  // the first floating-point instruction of a block, or an MRS or MSR of CONTROL; the floating-point
  // context rules are applied before it (armFpContext).
  static constexpr uint8_t CHECK_FP_CONTEXT = 0x08;
  static constexpr uint8_t CHECK_FLAGS =
      CHECK_AFTER_SCS_STORE | CHECK_BREAKPOINT | CHECK_SPECIAL | CHECK_FP_CONTEXT;
  // A translated block as decoded by the host, keyed by start address and byte length.
  struct Block {
    uint32_t start = 0;
    uint32_t bytes = 0;
    uint32_t first = 0;  // index of the first instruction in m_insns
    uint32_t count = 0;  // up to the first exit inside the block
    uint32_t cost = 0;
    bool lastCondBranch = false;
    bool endsBoundary = false;  // its last instruction counted ends a block by its kind
    uint32_t fullCount = 0;     // as decoded
    uint32_t fullCost = 0;
    bool fullLastCondBranch = false;
    uint32_t exitsGen = ~0u;
    uint32_t lastPc = 0;     // of the last instruction counted
    uint32_t endPc = 0;      // after it
    bool inRam = false;      // `code` holds the bytes: compare before use
    uint32_t fastGen = ~0u;  // exitsGen when the fast path may use the block as it is
    Area* area = nullptr;
    std::vector<uint8_t> code;       // RAM blocks: the bytes decoded, to notice code the program rewrote
    uint32_t traceShape = NO_SHAPE;  // its instructions in m_traceShapes, once traced
    bool countPending = false;       // in m_countedBlocks
    uint64_t runs = 0;               // runs not yet added to the area's counters (foldCounts)
  };
  static constexpr uint32_t NO_SHAPE = ~0u;
  // The trace keeps one entry per run of instructions executed in a row (a block, or part of one), with
  // the instructions themselves kept once per block in m_traceShapes: writing 16 bytes per instruction
  // cost the traced core most of its speed.
  struct TraceInsn {
    uint32_t pc;
    uint8_t size;
    uint8_t cost;
    bool first;  // the first of its shape
  };
  struct TraceRun {
    uint32_t shape;  // index in m_traceShapes of the run's first instruction
    uint32_t count;
    uint64_t cycle;  // when the first started
  };
  struct BlockSlot {
    uint32_t start = 1;  // odd: empty
    uint32_t bytes = 0;
    Block* block = nullptr;
  };

  // One emulator instance and what the model installed in it.
  struct Engine {
    uc_struct* uc = nullptr;
    bool stepper = false;  // calls back before every instruction; no exits but the host page's
    size_t watchHook = 0;
    bool watchHookActive = false;
    uint32_t watchLo = 0;
    uint32_t watchHi = 0;
    uint64_t translated = 0;  // weight of the translations made (and dropped) since the instance was made
    bool ranRamCode = false;  // translated code in RAM, which stores on the other instance may have changed
    bool ran = false;         // has run the program since it was made
    bool watchReads = false;  // the watch callback installed takes reads too
    bool rebuildDue = false;  // to be rebuilt before it runs again
    // One instruction callback over each memory area instead of one per address (see AREA_CALLBACKS_FROM).
    bool areaCallbacks = false;
    size_t checkCallbacks = 0;  // installed for m_checkHooks
    // Kept when the instance is made again: what it may translate, larger once a program's code did not
    // fit (see TRANSLATION_REUSE), and how often it was made again.
    uint64_t budget = TRANSLATION_BUDGET;
    uint32_t rebuilds = 0;
    uint64_t madeAtInstructions = 0;
    uint64_t translatedRam = 0;  // the share of `translated` made of code in RAM
  };
  // The core's registers as the model moves them from one instance to another.
  struct CpuState {
    uint32_t pc = 0;
    uint32_t regs[MCU_ARM_REG_COUNT] = {};  // Cortex-M: by McuArmReg; RV32: x0..x31, then the CSRs
  };
  // How much an instance may translate before it is rebuilt, in translated instructions plus a block's own
  // share: some 100 bytes of the emulator's buffer each, a few MB of its 1 GB.
  static constexpr uint64_t TRANSLATION_BUDGET = uint64_t{1} << 16;
  static constexpr uint64_t TRANSLATION_BLOCK_WEIGHT = 8;
  static constexpr uint32_t RV_PAGE_SIZE = 4096;  // the emulator's page: no block reaches past the next
  // The emulator keeps its instruction callbacks in one list, which it walks through for every instruction
  // it translates and at every call of one: with thousands of them (a large program's LDRD, LDM and VLDR
  // alignment checks) translating and running those instructions cost it milliseconds each. From this many
  // on, an instance gets one callback over each memory area instead, which calls back at every instruction
  // there and looks the address up in m_checkHooks: a few tens of nanoseconds each.
  static constexpr size_t AREA_CALLBACKS_FROM = 512;
  size_t m_areaCallbacksFrom = AREA_CALLBACKS_FROM;
  // A run that goes on translating past its instance's budget by this much (code that rewrites itself)
  // stops for its rebuild.
  static constexpr uint64_t TRANSLATION_HARD_LIMIT = 3 * TRANSLATION_BUDGET;
  // An instance that used up its budget, mostly on code in flash, before it ran this many instructions per
  // instruction translated runs code larger than the budget (a large firmware's main loop), which it would
  // translate again and again: its next instances get the larger budget, some 100 MB of the emulator's
  // buffer. Code that the program rewrites in RAM is translated anew however large the budget.
  static constexpr uint64_t TRANSLATION_REUSE = 16;
  static constexpr uint64_t TRANSLATION_BUDGET_MAX = uint64_t{1} << 20;

  // common (mcu.cpp)
  int fail(const std::string& text);
  void closeEngine();
  int makeEngine(Engine& e);
  void dropEngine(Engine& e);
  bool useEngine(Engine& e);
  bool rebuildEngine(Engine& e);
  void noteRebuild(Engine& e);
  void saveCpu(CpuState* s);
  void loadCpu(const CpuState& s);
  void applyWatchHook(Engine& e);
  void onTranslated(uc_struct* uc, uint32_t pc, uint32_t icount);
  void onMemAccess(int type, uint32_t address, int size, int64_t value);
  bool onMemInvalid(int type, uint32_t address, int size);
  void onIntr(uint32_t intno);
  bool onInsnInvalid();
  void stopEmu(McuStopReason reason);
  void requestInternalStop(int what);
  Area* areaFor(uint32_t address);
  void flushCode(uint32_t address, uint32_t length);
  uint8_t* hostPtr(uint32_t address, uint32_t length) const;
  bool readU32(uint32_t address, uint32_t* value);
  bool writeU32(uint32_t address, uint32_t value);
  void scheduleTimers();
  void advanceTime(uint64_t cycles);
  uint64_t nextTimerEvent() const;
  void processTimers();
  bool wakeupPending();
  bool timerCanWake();

  // execution (mcu_exec.cpp)
  McuStopReason runLoop(uint64_t maxInstructions, bool stepping, bool exactBudget);
  void onBlock(uint32_t address, uint32_t size);
  void onStepInsn(uint32_t address, uint32_t size);
  bool stepperCanStep(uint32_t address);
  void stopBeforeBlock(uint32_t address, int internal);
  bool onCheck(uint32_t address, uint32_t size);  // false: no job at the address
  Block* findBlock(uint32_t address, uint32_t bytes);
  Block* decodeBlock(uint32_t address, uint32_t bytes);
  bool decodeInsn(const uint8_t* code, uint32_t avail, uint32_t address, uint8_t itState, Insn* out,
                  uint8_t* nextItState);
  void clearBlocks();
  void dropDecodedBlocks();
  void refreshBlockExits(Block& b);
  void hookAfterScsStores(const Block& b, const uint8_t* code);
  void learnScsStore(uint32_t address);
  void stopAfterScsStore(uint32_t address);
  void accountBlock(Block& b, uint64_t start);
  void accountBlockSlow(Block& b, uint64_t start);
  void traceControlled(Block& b);
  uint32_t traceShapeOf(Block& b);
  uint32_t appendShape(const TraceInsn* insns, uint32_t count);
  void compactTraceShapes();
  void foldCounts(Block& b) const;
  void foldAllCounts() const;
  void discardCounts();
  void uncountFallThrough();
  void rollbackFrom(uint32_t address);
  void rollbackAfter(uint32_t address);
  void accountOne(uint32_t address, uint32_t size, uint32_t cost = 1, bool endsBlock = true);
  uint32_t insnSizeAt(uint32_t address);
  bool isSpecialAt(uint32_t address, uint32_t* size);
  bool handleSpecial(uint32_t address, uint32_t size);
  bool takePendingAt(uint32_t address, bool timers = true);
  void syncExits();
  void requestHook(uint32_t address, uint8_t check);
  void dropHookFlag(uint32_t address, uint8_t flag);
  bool forgetDecoded(uint32_t start, uint64_t end);
  void noteRamCode(uint32_t address, const uint8_t* code, uint32_t bytes);
  bool isItMember(uint32_t address) const {
    return std::binary_search(m_itMembers.begin(), m_itMembers.end(), address);
  }
  void applyPendingHooks();
  void updateWatchHook();
  uint32_t curInsnAddress(uint32_t pcNow) const;
  uint64_t cyclesAtAccess(uint32_t address, bool write);
  bool accessRange(uint32_t address, uint32_t* lo, uint32_t* len, bool* write);
  uint32_t faultingAccessInsn(uint32_t faultAddress, bool write, uint32_t fallback);
  // (mcu_regs_used.cpp) Bit r: the instruction at `address` writes register r / forms the address of its
  // memory access with register r (Thumb: r0..r15; RV32: x1..x31).
  uint32_t regsWritten(uint32_t address) const;
  uint32_t addressRegs(uint32_t address) const;
  // Registers that the instructions of `b` before the one at `index` set to constants whatever the
  // block started with (bit r, the value in values[r]); x0 on RV32.
  uint32_t constantRegsBefore(const Block& b, uint32_t index, uint32_t* values);

  // Cortex-M (mcu_cortexm.cpp)
  void armReset(bool system);
  uint64_t ppbRead(uint32_t offset, unsigned size);
  void ppbWrite(uint32_t offset, unsigned size, uint64_t value);
  bool armTakePendingException(uint32_t returnAddress);  // true when an exception was entered
  bool armExceptionDue();                                // a pending exception would preempt now
  int armExecPriority();
  int armExcPriority(uint32_t exc) const;
  int armGroupPriority(int priority) const;
  int armHighestPending(int* priority) const;
  bool armEnterException(uint32_t exc, uint32_t returnAddress);
  void armVectorWithoutThumb();
  void armExceptionReturn(uint32_t excReturn, uint32_t branchAddress);
  void armRaiseFault(uint32_t exc, uint32_t cfsrBits, uint32_t faultAddress, bool addressValid,
                     uint32_t returnAddress);
  void armSetCoreMode(uint32_t ipsr, uint32_t xpsr, uint32_t control, uint32_t msp, uint32_t psp);
  void armSetPending(uint32_t exc);
  void armUpdatePending();
  void armWriteReg(int ucReg, uint32_t value);
  uint32_t armReadReg(int ucReg);
  uint32_t armGpr(uint32_t r);  // r0..r15 by number (the emulator's numbers are not in that order)
  bool armUnprivileged();
  uint32_t armReadSys(int ucReg);
  void armWriteSys(int ucReg, uint32_t value);
  void armReadStackPointers(uint32_t* msp, uint32_t* psp);
  uint32_t ppbReadWord(uint32_t address);
  void ppbWriteWord(uint32_t address, uint32_t value, uint32_t byteMask);
  void armHandleInvalid(uint32_t address);
  void armHandleMemFault(uint32_t returnAddress);
  bool armCheckInsn(uint32_t address, uint8_t check);
  void armClearExclusive();
  void armScheduleMonitorClear();
  void armPassMonitorClear();
  uint32_t armSystickValue() const;
  void armSystickReschedule();
  void itmWrite(uint32_t port, unsigned size, uint32_t value);
  bool armScsRefused(uint32_t address, bool write);
  uint32_t armControl();  // CONTROL as the architecture has it (without m_fpcaHidden)
  bool armFpRulesActive() const;
  bool armFpContext(uint32_t address);

  // RV32 (mcu_riscv.cpp)
  void rvReset();
  uint64_t clintRead(uint32_t offset, unsigned size);
  void clintWrite(uint32_t offset, unsigned size, uint64_t value);
  bool rvTakePendingInterrupt(uint32_t epc, bool timers);
  void rvTrap(uint32_t cause, uint32_t epc, uint32_t tval);
  void rvHandleInvalid(uint32_t address);
  void rvHandleMemFault(uint32_t address);
  void rvHandleIntr(uint32_t intno, uint32_t pcNow);
  void rvSettleIllegalBlock(uint32_t at);
  bool rvIsSemihostingEbreak(uint32_t address);
  uint32_t rvMisalignedAtomic(uint32_t pcReported);
  bool rvCheckInsn(uint32_t address, uint8_t check);
  bool rvCounterInsn(uint32_t address, uint32_t insn);
  uint32_t rvReadCsr(int ucReg);
  void rvWriteCsr(int ucReg, uint32_t value);
  uint32_t rvMip() const;

  // Unicorn callbacks
  static void cbBlock(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void cbCheck(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void cbStopHere(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void cbStep(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void cbExcReturnFetch(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void cbTranslated(uc_struct* uc, struct uc_tb* cur, struct uc_tb* prev, void* self);
  static void cbMem(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);
  static bool cbMemInvalid(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);
  static void cbIntr(uc_struct* uc, uint32_t intno, void* self);
  static bool cbInsnInvalid(uc_struct* uc, void* self);
  static uint64_t cbPpbRead(uc_struct* uc, uint64_t offset, unsigned size, void* self);
  static void cbPpbWrite(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value, void* self);
  static uint64_t cbClintRead(uc_struct* uc, uint64_t offset, unsigned size, void* self);
  static void cbClintWrite(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value, void* self);

  struct Area {
    McuMemArea info;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> fetched;  // per 2-byte position, allocated when counters are enabled
    std::vector<uint64_t> executed;
  };

  struct Bp {
    int handle;
    uint32_t address;
    McuBpKind kind;
  };

  struct Wp {
    int handle;
    McuWatchpoint wp;
  };

  struct TraceControl {
    int handle;
    uint32_t address;
    bool start;
  };

  // Internal reasons to leave uc_emu_start that the run loop handles itself.
  enum Internal : int {
    INT_NONE = 0,
    INT_SLEEP = 1,
    INT_RESET = 2,
    INT_INVALID = 3,
    INT_RESTART = 4,     // new exits or instruction callbacks: translate the block again
    INT_REBUILD = 5,     // the instance translated too much in one go: rebuild it before going on
    INT_FP_CONTEXT = 6,  // the floating-point context changed before an instruction: translate it again
    INT_SCS_FAULT = 7,   // an unprivileged access to the SCS, stopped before it took effect
  };

  uc_struct* m_uc = nullptr;  // the active instance: it holds the core's registers
  Engine m_main;
  Engine m_stepper;
  Engine* m_active = &m_main;
  const McuDeviceInfo* m_device = nullptr;
  McuArch m_arch = McuArch::CortexM;
  std::string m_error;
  std::vector<std::unique_ptr<Area>> m_areas;
  bool m_flashWritable = false;
  bool m_hasFpu = false;
  bool m_isV6m = false;
  Area* m_codeArea = nullptr;

  // decoded blocks
  std::vector<Insn> m_insns;
  std::deque<Block> m_blocks;
  static constexpr size_t BLOCK_SLOTS = 8192;
  std::vector<BlockSlot> m_blockSlots =
      std::vector<BlockSlot>(BLOCK_SLOTS);  // direct-mapped by start address
  std::unordered_map<uint64_t, Block*> m_blockMap;
  bool m_curBlockTraced = false;
  Block* m_curBlock = nullptr;  // block being executed (accounted in full at its start)
  Block m_stepBlock;            // on the stepper: the first instruction of the block, all that runs
  uint32_t m_stepAt = 0;        // the instruction a step on the stepper executes
  bool m_stepInsnDue = false;   // its callback has not come yet
  // The core is at an interrupt point: the last instruction ended a block by its kind (it wrote the PC,
  // trapped or changed what translation depends on), or an exception was entered or returned from, or the
  // core was reset or the debugger moved the PC. Timer events and RV32 interrupts are taken there and only
  // there, in a run as in steps, wherever the emulator happened to cut the code into translated blocks
  // (their length limit, exits, the end of a time slice) and wherever the debugger stopped the core.
  bool m_atBoundary = true;
  bool m_curBlockBoundary = true;  // m_atBoundary before the current block was accounted
  uint64_t m_curBlockCycles = 0;   // the clock at its start
  bool m_prevBlockValid = false;
  uint32_t m_prevBlockEnd = 0;
  uint32_t m_prevCondBranchPc = 0;
  bool m_prevCondBranch = false;

  // exits and instruction callbacks
  std::vector<uint32_t> m_exitsSet;  // as given to the emulator
  uint32_t m_exitsGen = 0;
  // Host-handled instructions seen inside IT blocks (sorted): a callback cannot stop there, since the
  // emulator calls it only when the condition passes and does not leave an IT block on a PC write.
  std::vector<uint32_t> m_specialExits;
  std::vector<uint32_t> m_itMembers;  // addresses decoded as IT-block members (sorted): breakpoints are exits
  std::vector<uint32_t> m_tempExits;  // step and budget ends
  bool m_suppressExitValid = false;
  uint32_t m_suppressExit = 0;   // breakpoint at the instruction being resumed from
  bool m_resumeBpValid = false;  // the breakpoint callback lets the instruction resumed from run once
  uint32_t m_resumeBp = 0;
  bool m_exactBudget = true;
  bool m_semihostPending = false;  // stopped at a semihosting trap: the next run sees whether it was served
  uint32_t m_semihostAt = 0;
  std::vector<uint32_t> m_dirtyCode;  // addresses whose translated blocks must go
  std::vector<std::pair<uint32_t, uint8_t>> m_pendingHooks;
  std::unordered_map<uint32_t, uint16_t> m_ramCode;        // RAM halfwords as last decoded
  std::vector<std::pair<uint32_t, uint8_t>> m_checkHooks;  // address, CHECK_* (sorted by address)

  // Conditions the block callback must look at before a block runs, side by side so that one load
  // tells whether any is set (the fast path runs only when none is).
  struct Attention {
    bool single = false;          // run one instruction: stop before the second block
    bool watchHit = false;        // a watchpoint matched: stop after the access
    bool resetRequest = false;    // the program asked for a system reset
    bool vectorCatchHit = false;  // an exception entry caught by DEMCR
    bool lockup = false;
    bool blocksStale = false;  // the decoding rules changed (trap bits, counters): decode again
    bool unused[2] = {};
    bool any() const {
      uint64_t v;
      std::memcpy(&v, this, sizeof(v));
      return v != 0;
    }
  };
  static_assert(sizeof(Attention) == 8, "read as one word");
  Attention m_attn;
  bool m_extraAccounting = false;  // trace, counters or trace control points are on
  void updateExtraAccounting() {
    m_extraAccounting = m_traceEnabled || m_countersEnabled || !m_traceControls.empty();
  }
  const bool* m_pendingFlag = nullptr;  // the core's "an exception may be pending" (Cortex-M) or MSIP (RV32)
  bool onBlockFast(uint32_t address, uint32_t size);

  // run state
  // requestHalt() and requestYield(), in one word: the block callback's fast path looks at both with one
  // load.
  enum : uint8_t { RUN_REQUEST_HALT = 1, RUN_REQUEST_YIELD = 2 };
  std::atomic<uint8_t> m_runRequests{0};
  uint64_t m_runStartInstructions = 0;  // m_instructions when the current run() began
  // A run gives way only after it executed something: one that started at a breakpoint it passes, and
  // stopped before it, would report that breakpoint at its next start.
  bool yieldDue() const { return !m_stepping && m_instructions > m_runStartInstructions; }
  bool m_staleTranslationsForTest = false;
  McuStopInfo m_stop;
  McuStopReason m_pendingStop = McuStopReason::None;  // set by hooks, returned by the run loop
  int m_internal = INT_NONE;
  bool m_inEmu = false;
  bool m_emuStopped = false;
  bool m_stepping = false;
  uint32_t m_singleBlocks = 0;
  bool m_singleException = false;  // an exception was entered while running one instruction
  uint64_t m_budgetEnd = 0;
  bool m_sleeping = false;
  bool m_watchQuiet = false;  // the instruction that hit a watchpoint runs again: no second hit
  bool m_clearMonitor = false;
  // A load-exclusive was decoded: before one runs the monitor is open, and needs no clearing.
  bool m_exclusivesSeen = false;
  bool m_parked = false;  // stopped before a block: the PC is on the host's page
  uint32_t m_parkedPc = 0;
  uint32_t m_parkedIt = 0;       // IT bits of the xPSR put aside while parked
  bool m_parkedNoThumb = false;  // EPSR.T was clear (an even branch target): restored with the PC
  uint32_t m_stopException = 0;  // exception of a vector catch or lockup, reported with the stop
  bool m_pcWritten = false;      // a hook moved the PC (exception entry / return): no branch penalty
  bool m_memFaultValid = false;
  int m_memFaultType = 0;
  uint32_t m_memFaultAddress = 0;
  uint32_t m_scsFaultAddress = 0;
  bool m_ebreakTraps = false;

  // time
  uint64_t m_cycles = 0;
  uint64_t m_instructions = 0;
  uint64_t m_sleepCycles = 0;
  uint64_t m_nextEvent = UINT64_MAX;

  // debug resources
  std::vector<Bp> m_bps;
  std::vector<Wp> m_wps;
  uint32_t m_watchLo = 0;
  uint32_t m_watchHi = 0;
  std::vector<TraceControl> m_traceControls;
  int m_nextHandle = 1;
  bool m_traceEnabled = false;
  bool m_traceRecording = true;
  std::vector<TraceRun> m_traceRing;  // as many runs as the capacity in instructions: each has one at least
  uint64_t m_traceMask = 0;           // its size - 1
  uint64_t m_traceRuns = 0;           // runs written
  uint64_t m_traceWritten = 0;        // instructions written
  std::vector<TraceInsn> m_traceShapes;
  size_t m_traceShapeLimit = 0;  // compacted to what the ring refers to when it grows past this
  std::unordered_map<uint64_t, uint32_t> m_oneShapes;  // single instructions run outside any block
  // Blocks whose runs are not yet added to the areas' counters: counting per block, not per instruction,
  // the adding waits for the counters to be read or the block to change.
  mutable std::vector<Block*> m_countedBlocks;
  Block* m_prevCountBlock = nullptr;  // the block that ended in m_prevCondBranchPc
  bool m_countersEnabled = false;

  // SWO
  std::deque<uint8_t> m_swo[32];
  uint64_t m_swoDropped = 0;

  // Cortex-M system state
  std::unique_ptr<ExcState> m_exc;
  uint32_t m_trapBits = 0;      // CCR.UNALIGN_TRP | CCR.DIV_0_TRP the decoded blocks were made for
  bool m_fpRules = false;       // the decoded blocks carry the floating-point context callbacks
  bool m_decodeFpSeen = false;  // decoding a block: its first floating-point instruction has been seen
  // CONTROL.FPCA (and SFPA on the Armv8-M core) as set in the emulator only, to keep it from making a new
  // floating-point context of its own where FPCCR.ASPEN = 0 asks for none: the architecture's bits are 0.
  uint32_t m_fpcaHidden = 0;

  // RV32 state
  uint64_t m_mtimecmp = UINT64_MAX;
  uint64_t m_mtimeBase = 0;    // cycles at which mtime was 0
  uint64_t m_cycleBase = 0;    // cycles at which mcycle was 0
  uint64_t m_instretBase = 0;  // instructions at which minstret was 0
  bool m_msip = false;
};
