// The board behind the library: the simulated microcontroller.
#include "platform/mcu/mcu.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

#include <vector>

// The library's register numbers are the board's.
static_assert(QUORIX_ARM_REG_PC == MCU_ARM_PC && QUORIX_ARM_REG_XPSR == MCU_ARM_XPSR &&
                  QUORIX_ARM_REG_FPSCR == MCU_ARM_FPSCR && QUORIX_ARM_REG_S0 == MCU_ARM_S0 &&
                  QUORIX_ARM_REG_COUNT == MCU_ARM_REG_COUNT,
              "Cortex-M register numbers");
// ReadReg and WriteReg hand the library's index to the board unchanged, so a shifted number would
// silently reach the wrong register. These checks turn that into a build error.
static_assert(QUORIX_RV_REG_PC == MCU_RV_PC && QUORIX_RV_REG_MSTATUS == MCU_RV_MSTATUS &&
                  QUORIX_RV_REG_MIP == MCU_RV_MIP && QUORIX_RV_REG_COUNT == MCU_RV_REG_COUNT,
              "RV32 register numbers");

namespace {

// The switch has no default, so a compiler can warn when a new reason is added to McuStopReason. A
// value that matches no case comes out as Error, not as None, which a caller could take for "still
// running".
QxStop ToStop(McuStopReason r) {
  switch (r) {
    case McuStopReason::None:
      return QxStop::None;
    case McuStopReason::HaltRequest:
      return QxStop::HaltRequest;
    case McuStopReason::Breakpoint:
      return QxStop::Breakpoint;
    case McuStopReason::Watchpoint:
      return QxStop::Watchpoint;
    case McuStopReason::Step:
      return QxStop::Step;
    case McuStopReason::BkptInstruction:
      return QxStop::BkptInstruction;
    case McuStopReason::Semihosting:
      return QxStop::Semihosting;
    case McuStopReason::VectorCatch:
      return QxStop::VectorCatch;
    case McuStopReason::Lockup:
      return QxStop::Lockup;
    case McuStopReason::Sleeping:
      return QxStop::Sleeping;
    case McuStopReason::Error:
      return QxStop::Error;
  }
  return QxStop::Error;
}

// Adapter that lets the library drive a CMcu through the CQuorixTarget interface. It holds the
// board by value and translates enums and records at the border, so library code needs no board
// types. QuorixSim_MakeMcuTarget hands out an object only after Open has succeeded, which is why
// the other methods don't check for an opened device.
class CMcuTarget : public CQuorixTarget {
 public:
  // Must succeed before any other method is used. On failure *error says whether the index was
  // unknown or the board refused to open; error may be null. The trace capacity set below is
  // 262144, well above the 20000 instructions per slice that the harness sets on a reset.
  int Open(int deviceIndex, std::string* error) {
    const McuDeviceInfo* device = McuDevice_GetInfo(deviceIndex);
    if (!device || m_mcu.open(*device) < 0) {
      if (error) *error = device ? m_mcu.errorText() : "unknown device";
      return -1;
    }
    // Larger than one emulation slice, so nothing is lost between two drains.
    m_mcu.setTraceCapacity(1u << 18);
    return 0;
  }

  bool IsRiscV() const override { return m_mcu.arch() == McuArch::Riscv32; }
  uint32_t ClockHz() const override { return m_mcu.device()->clockHz; }
  QxStop Run(uint64_t maxInstructions) override { return ToStop(m_mcu.run(maxInstructions)); }
  QxStop RunSlice(uint64_t maxInstructions) override { return ToStop(m_mcu.run(maxInstructions, false)); }
  void RequestHalt() override { m_mcu.requestHalt(); }
  // Clears a pending yield along with the halt request, so that neither is left over to cut the
  // next run short.
  void ClearHaltRequest() override {
    m_mcu.clearHaltRequest();
    m_mcu.clearYieldRequest();
  }
  void RequestYield() override { m_mcu.requestYield(); }
  QxStop Step() override { return ToStop(m_mcu.step()); }
  // Copies the board's stop record field by field. Only the reason needs translating; a field
  // added to one of the two records has to be added here as well, or it stays at its default.
  QxStopInfo LastStop() const override {
    const McuStopInfo& m = m_mcu.lastStop();
    QxStopInfo i;
    i.reason = ToStop(m.reason);
    i.pc = m.pc;
    i.breakpointHandle = m.breakpointHandle;
    i.watchpointHandle = m.watchpointHandle;
    i.dataAddress = m.dataAddress;
    i.semihostOp = m.semihostOp;
    i.semihostArg = m.semihostArg;
    i.exception = m.exception;
    return i;
  }
  void Reset() override { m_mcu.reset(true); }
  uint64_t Cycles() const override { return m_mcu.cycles(); }
  uint64_t SleepCycles() const override { return m_mcu.sleepCycles(); }
  uint64_t Instructions() const override { return m_mcu.instructions(); }
  int ReadReg(uint32_t index, uint32_t* value) override { return m_mcu.readReg(index, value); }
  int WriteReg(uint32_t index, uint32_t value) override { return m_mcu.writeReg(index, value); }
  // The callers in the memory code count an access as complete only when the result equals the
  // requested length, and treat any other value as a failure of that piece.
  int ReadMem(uint32_t address, void* buffer, uint32_t length) override {
    return m_mcu.readMem(address, buffer, length);
  }
  int WriteMem(uint32_t address, const void* buffer, uint32_t length) override {
    return m_mcu.writeMem(address, buffer, length);
  }
  // QUORIXARM_EndDownload switches this on just around its own writes, so flash stays locked to
  // ordinary memory writes.
  void SetFlashWritable(bool writable) override { m_mcu.setFlashWritable(writable); }
  void EraseFlash() override { m_mcu.eraseFlash(); }
  int SetBreakpoint(uint32_t address, bool hardware) override {
    return m_mcu.setBreakpoint(address, hardware ? McuBpKind::Hardware : McuBpKind::Software);
  }
  int ClearBreakpoint(int handle) override { return m_mcu.clearBreakpoint(handle); }
  // Address, value and their ignore masks pass through unchanged, so the library's and the board's
  // mask conventions have to agree.
  int SetWatchpoint(const QxWatch& wp) override {
    McuWatchpoint m;
    m.address = wp.address;
    m.addressIgnoreMask = wp.addressIgnoreMask;
    m.value = wp.value;
    m.valueIgnoreMask = wp.valueIgnoreMask;
    m.access = wp.access;
    m.size = wp.size;
    return m_mcu.setWatchpoint(m);
  }
  int ClearWatchpoint(int handle) override { return m_mcu.clearWatchpoint(handle); }
  void SetTraceEnabled(bool enabled) override { m_mcu.setTraceEnabled(enabled); }
  size_t TraceCount() const override { return m_mcu.traceCount(); }
  // The board writes its own entry type, so the entries go through a scratch buffer and are
  // converted one by one. Only the first n elements of out are written: with max 100 and 30
  // entries read, out[0] to out[29] are set and 30 is returned. Although the method is const,
  // calls on one board must not overlap, because they share the scratch buffer.
  size_t ReadTrace(QxTraceItem* out, size_t max) const override {
    m_traceScratch.resize(max);
    const size_t n = m_mcu.readTrace(m_traceScratch.data(), max);
    for (size_t i = 0; i < n; ++i)
      out[i] = {m_traceScratch[i].pc, m_traceScratch[i].size, m_traceScratch[i].cycle};
    return n;
  }
  void ClearTrace() override { m_mcu.clearTrace(); }
  int AddTraceControl(uint32_t address, bool start) override { return m_mcu.addTraceControl(address, start); }
  int RemoveTraceControl(int handle) override { return m_mcu.removeTraceControl(handle); }
  void SetCountersEnabled(bool enabled) override { m_mcu.setCountersEnabled(enabled); }
  uint32_t ReadCounters(uint32_t address, uint32_t positions, uint64_t* fetched,
                        uint64_t* executed) const override {
    return m_mcu.readCounters(address, positions, fetched, executed);
  }
  void ClearCounters() override { m_mcu.clearCounters(); }
  size_t ReadSwo(uint32_t port, uint8_t* buffer, size_t max) override {
    return m_mcu.readSwo(port, buffer, max);
  }
  // QUORIXARM_Connect applies this setting on each new connection, so a board built earlier also
  // picks up a change made since.
  void SetEbreakTraps(bool traps) override { m_mcu.setEbreakTraps(traps); }

 private:
  CMcu m_mcu;
  // Kept between calls so that repeated drains reuse its memory; mutable because ReadTrace is
  // const.
  mutable std::vector<McuTraceEntry> m_traceScratch;
};

}  // namespace

// The board source that QUORIXARM_Connect uses when no factory is set. Returns null on failure,
// with the reason in *error, and the half-opened board is destroyed on the way out.
std::unique_ptr<CQuorixTarget> QuorixSim_MakeMcuTarget(int deviceIndex, std::string* error) {
  auto target = std::make_unique<CMcuTarget>();
  if (target->Open(deviceIndex, error) < 0) return nullptr;
  return target;
}
