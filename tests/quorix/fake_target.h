// A tiny stand-in board for the library's own tests: memory from the device table and a made-up
// instruction set of 2-byte instructions, enough to drive run control, breakpoints, trace and streams.
#pragma once

#include "platform/quorix/sim_target.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

// Instructions (little-endian half-words):
//   0xBEAB semihosting trap, 0xBE00 breakpoint instruction, 0xBF30 sleep 1000 cycles (WFI),
//   0xE7FE branch to itself, 0x3001 r0 += 1, 0xC0nn store r0 at RAM + 4 * nn,
//   0xD0nn byte nn to stimulus port 0, 0xE1nn branch back nn instructions; anything else does nothing.
class CFakeTarget : public CQuorixTarget {
 public:
  explicit CFakeTarget(int deviceIndex);

  bool IsRiscV() const override { return false; }
  uint32_t ClockHz() const override { return 1000000; }
  QxStop Run(uint64_t maxInstructions) override;
  QxStop Step() override;
  QxStopInfo LastStop() const override { return m_stop; }
  void Reset() override;
  uint64_t Cycles() const override { return m_cycles; }
  uint64_t SleepCycles() const override { return m_sleep; }
  uint64_t Instructions() const override { return m_instructions; }
  int ReadReg(uint32_t index, uint32_t* value) override;
  int WriteReg(uint32_t index, uint32_t value) override;
  int ReadMem(uint32_t address, void* buffer, uint32_t length) override;
  int WriteMem(uint32_t address, const void* buffer, uint32_t length) override;
  void SetFlashWritable(bool writable) override { m_flashWritable = writable; }
  void EraseFlash() override;
  int SetBreakpoint(uint32_t address, bool hardware) override;
  int ClearBreakpoint(int handle) override;
  int SetWatchpoint(const QxWatch& wp) override;
  int ClearWatchpoint(int handle) override;
  void SetTraceEnabled(bool enabled) override { m_traceOn = enabled; }
  size_t TraceCount() const override { return m_trace.size(); }
  size_t ReadTrace(QxTraceItem* out, size_t max) const override;
  void ClearTrace() override { m_trace.clear(); }
  int AddTraceControl(uint32_t address, bool start) override;
  int RemoveTraceControl(int handle) override;
  void SetCountersEnabled(bool enabled) override { m_countersOn = enabled; }
  uint32_t ReadCounters(uint32_t address, uint32_t positions, uint64_t* fetched,
                        uint64_t* executed) const override;
  void ClearCounters() override { m_counts.clear(); }
  size_t ReadSwo(uint32_t port, uint8_t* buffer, size_t max) override;
  void RequestHalt() override;
  void ClearHaltRequest() override;
  void RequestYield() override;

  // While held, a run waits at its start until released, asked to halt or asked to give way (it then
  // returns at once, still running): the emulator inside one long run. heldRuns counts the runs that waited.
  void HoldRuns(bool hold);
  std::atomic<int> heldRuns{0};

  uint32_t flashStart = 0, flashSize = 0, ramStart = 0, ramSize = 0;
  int hwBreakpoints = 2;

 private:
  uint8_t* Ptr(uint32_t address, uint32_t length, bool write);
  QxStop Exec(bool stepping, bool first);

  std::vector<uint8_t> m_flash, m_ram;
  bool m_flashWritable = false;
  uint32_t m_regs[56] = {};
  uint64_t m_cycles = 0, m_sleep = 0, m_instructions = 0;
  QxStopInfo m_stop;
  std::map<int, std::pair<uint32_t, bool>> m_bps;
  std::map<int, QxWatch> m_wps;
  std::map<int, std::pair<uint32_t, bool>> m_traceControls;
  bool m_recording = true;
  int m_next = 1;
  bool m_traceOn = false, m_countersOn = false;
  std::deque<QxTraceItem> m_trace;
  std::map<uint32_t, uint64_t> m_counts;
  std::deque<uint8_t> m_swo;
  std::mutex m_holdMutex;
  std::condition_variable m_holdChanged;
  bool m_hold = false, m_haltAsked = false, m_yieldAsked = false;
};
