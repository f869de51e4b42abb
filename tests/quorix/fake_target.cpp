/*
 * Simulates a small microcontroller in host memory, with flash and RAM held as byte arrays and a
 * handful of 16-bit opcodes decoded in Exec. Step and Run both drive Exec, which checks
 * breakpoints, fetches, records trace and counts, carries out the instruction and leaves the
 * details of a stop in m_stop. Breakpoints, watchpoints and trace controls draw their handles from
 * the one counter m_next, so no number is shared between them. The mutex covers the hold, halt and
 * yield flags, through which another thread can steer Run; registers and memory are used without
 * it.
 */
#include "fake_target.h"

#include "platform/mcu/device_table.h"

#include <cstring>

// Any area that is not flash counts as RAM, and of several areas of one kind the last wins. Reset
// must come after this loop because it derives PC and SP from the areas.
CFakeTarget::CFakeTarget(int deviceIndex) {
  const McuDeviceInfo* d = McuDevice_GetInfo(deviceIndex);
  for (uint32_t i = 0; d && i < d->numAreas; ++i) {
    if (d->areas[i].kind == McuMemKind::Flash) {
      flashStart = d->areas[i].start;
      flashSize = d->areas[i].size;
    } else {
      ramStart = d->areas[i].start;
      ramSize = d->areas[i].size;
    }
  }
  m_flash.assign(flashSize, 0xFF);
  m_ram.assign(ramSize, 0);
  Reset();
}

// Touches registers only: memory, breakpoints, trace and counters survive.
void CFakeTarget::Reset() {
  std::memset(m_regs, 0, sizeof(m_regs));
  m_regs[15] = flashStart + 0x100;
  // One past the last RAM byte, as an Arm push decrements SP before it stores.
  m_regs[13] = ramStart + ramSize;
}

// The range must lie wholly inside one area. Sums are 64-bit so they cannot wrap: 0xFFFFFFFC plus
// 8 gives 0x100000004, not 4.
uint8_t* CFakeTarget::Ptr(uint32_t address, uint32_t length, bool write) {
  if (address >= flashStart && uint64_t(address) + length <= uint64_t(flashStart) + flashSize)
    return write && !m_flashWritable ? nullptr : &m_flash[address - flashStart];
  if (address >= ramStart && uint64_t(address) + length <= uint64_t(ramStart) + ramSize)
    return &m_ram[address - ramStart];
  return nullptr;
}

int CFakeTarget::ReadMem(uint32_t address, void* buffer, uint32_t length) {
  uint8_t* p = Ptr(address, length, false);
  if (!p) return -1;
  std::memcpy(buffer, p, length);
  return static_cast<int>(length);
}

int CFakeTarget::WriteMem(uint32_t address, const void* buffer, uint32_t length) {
  uint8_t* p = Ptr(address, length, true);
  if (!p) return -1;
  std::memcpy(p, buffer, length);
  return static_cast<int>(length);
}

void CFakeTarget::EraseFlash() { std::fill(m_flash.begin(), m_flash.end(), 0xFF); }

int CFakeTarget::ReadReg(uint32_t index, uint32_t* value) {
  if (index >= 56) return -1;
  *value = m_regs[index];
  return 0;
}

int CFakeTarget::WriteReg(uint32_t index, uint32_t value) {
  if (index >= 56) return -1;
  m_regs[index] = value;
  return 0;
}

int CFakeTarget::SetBreakpoint(uint32_t address, bool hardware) {
  int hw = 0;
  for (const auto& b : m_bps) {
    // One breakpoint per address, whichever kind; only hardware ones count towards the limit
    // below.
    if (b.second.first == address) return -1;
    hw += b.second.second;
  }
  if (hardware && hw >= hwBreakpoints) return -1;
  m_bps[m_next] = {address, hardware};
  return m_next++;
}

int CFakeTarget::ClearBreakpoint(int handle) { return m_bps.erase(handle) ? 0 : -1; }

int CFakeTarget::SetWatchpoint(const QxWatch& wp) {
  if (m_wps.size() >= 2) return -1;
  m_wps[m_next] = wp;
  return m_next++;
}

int CFakeTarget::ClearWatchpoint(int handle) { return m_wps.erase(handle) ? 0 : -1; }

// Newest item first, so a small max drops the oldest.
size_t CFakeTarget::ReadTrace(QxTraceItem* out, size_t max) const {
  size_t n = 0;
  for (auto it = m_trace.rbegin(); it != m_trace.rend() && n < max; ++it) out[n++] = *it;
  return n;
}

int CFakeTarget::AddTraceControl(uint32_t address, bool start) {
  m_traceControls[m_next] = {address, start};
  bool anyStart = false;
  for (const auto& c : m_traceControls) anyStart |= c.second.second;
  // With a start control present, recording waits until PC reaches it; with stop controls alone it
  // begins at once.
  m_recording = !anyStart;
  return m_next++;
}

int CFakeTarget::RemoveTraceControl(int handle) { return m_traceControls.erase(handle) ? 0 : -1; }

uint32_t CFakeTarget::ReadCounters(uint32_t address, uint32_t positions, uint64_t* fetched,
                                   uint64_t* executed) const {
  for (uint32_t i = 0; i < positions; ++i) {
    // One position is a halfword: three positions from 0x100 read 0x100, 0x102 and 0x104.
    const auto it = m_counts.find(address + 2 * i);
    fetched[i] = executed[i] = it == m_counts.end() ? 0 : it->second;
  }
  return positions;
}

size_t CFakeTarget::ReadSwo(uint32_t port, uint8_t* buffer, size_t max) {
  if (port != 0) return 0;
  size_t n = 0;
  while (n < max && !m_swo.empty()) {
    buffer[n++] = m_swo.front();
    m_swo.pop_front();
  }
  return n;
}

// A breakpoint stops before its instruction runs, so first skips that check to let execution leave
// the address it stopped at.
QxStop CFakeTarget::Exec(bool stepping, bool first) {
  const uint32_t pc = m_regs[15];
  if (!first) {
    for (const auto& b : m_bps) {
      if (b.second.first == pc) {
        m_stop = QxStopInfo{};
        m_stop.reason = QxStop::Breakpoint;
        m_stop.pc = pc;
        m_stop.breakpointHandle = b.first;
        return QxStop::Breakpoint;
      }
    }
  }
  uint16_t insn = 0;
  if (ReadMem(pc, &insn, 2) != 2) {
    m_stop = QxStopInfo{};
    m_stop.reason = QxStop::Lockup;
    m_stop.pc = pc;
    return QxStop::Lockup;
  }
  // PC stays on the instruction, so the caller has to move it on before resuming.
  if (insn == 0xBEAB || insn == 0xBE00) {
    m_stop = QxStopInfo{};
    m_stop.reason = insn == 0xBEAB ? QxStop::Semihosting : QxStop::BkptInstruction;
    m_stop.pc = pc;
    m_stop.semihostOp = m_regs[0];
    m_stop.semihostArg = m_regs[1];
    return m_stop.reason;
  }
  // Starts are applied before the item is stored and stops after it, so both boundary instructions
  // are recorded.
  for (const auto& c : m_traceControls) {
    if (c.second.first == pc && c.second.second) m_recording = true;
  }
  if (m_traceOn && m_recording) m_trace.push_back({pc, 2, m_cycles});
  for (const auto& c : m_traceControls) {
    if (c.second.first == pc && !c.second.second) m_recording = false;
  }
  if (m_countersOn) ++m_counts[pc];
  m_cycles += 1;
  ++m_instructions;
  uint32_t next = pc + 2;
  QxStop result = stepping ? QxStop::Step : QxStop::None;
  if (insn == 0xBF30) {
    m_cycles += 999;
    m_sleep += 999;
  } else if (insn == 0xE7FE) {
    next = pc;
  } else if ((insn & 0xFF00) == 0xE100) {
    // Counts halfwords back from this instruction: 0xE103 at 0x108 goes to 0x102.
    next = pc - 2 * (insn & 0xFFu);
  } else if (insn == 0x3001) {
    ++m_regs[0];
  } else if ((insn & 0xFF00) == 0xC000) {
    // The low byte is a word index: 0xC002 stores R0 at ramStart + 8.
    const uint32_t address = ramStart + 4 * (insn & 0xFF);
    WriteMem(address, &m_regs[0], 4);
    for (const auto& w : m_wps) {
      const QxWatch& wp = w.second;
      // Bit 1 of access selects writes. Mask bits set to 1 are not compared, so an all-ones value
      // mask matches any value.
      if ((wp.access & 2) && ((address ^ wp.address) & ~wp.addressIgnoreMask) == 0 &&
          ((m_regs[0] ^ wp.value) & ~wp.valueIgnoreMask) == 0) {
        m_stop = QxStopInfo{};
        m_stop.reason = QxStop::Watchpoint;
        m_stop.watchpointHandle = w.first;
        m_stop.dataAddress = address;
        result = QxStop::Watchpoint;
      }
    }
  } else if ((insn & 0xFF00) == 0xD000) {
    m_swo.push_back(static_cast<uint8_t>(insn));
  }
  m_regs[15] = next;
  // The store has already happened, so the reported PC is that of the following instruction.
  if (result == QxStop::Watchpoint) m_stop.pc = next;
  return result;
}

QxStop CFakeTarget::Step() {
  const QxStop r = Exec(true, true);
  // For other results Exec has filled m_stop itself.
  if (r == QxStop::Step) {
    m_stop = QxStopInfo{};
    m_stop.reason = QxStop::Step;
    m_stop.pc = m_regs[15];
  }
  return r;
}

// The request stays set until a Run consumes it or it is cleared, so one made beforehand ends the
// next Run before any instruction.
void CFakeTarget::RequestHalt() {
  std::lock_guard<std::mutex> lock(m_holdMutex);
  m_haltAsked = true;
  m_holdChanged.notify_all();
}

void CFakeTarget::ClearHaltRequest() {
  std::lock_guard<std::mutex> lock(m_holdMutex);
  m_haltAsked = false;
  m_yieldAsked = false;
}

void CFakeTarget::RequestYield() {
  std::lock_guard<std::mutex> lock(m_holdMutex);
  m_yieldAsked = true;
  m_holdChanged.notify_all();
}

void CFakeTarget::HoldRuns(bool hold) {
  std::lock_guard<std::mutex> lock(m_holdMutex);
  m_hold = hold;
  m_holdChanged.notify_all();
}

QxStop CFakeTarget::Run(uint64_t maxInstructions) {
  {
    std::unique_lock<std::mutex> lock(m_holdMutex);
    if (m_hold) {
      ++heldRuns;
      // Testing the flags under the lock catches requests made before the wait began.
      m_holdChanged.wait(lock, [&] { return !m_hold || m_haltAsked || m_yieldAsked; });
    }
    // Halt takes precedence; a yield asked for together with it stays pending for the next Run.
    if (m_yieldAsked && !m_haltAsked) {
      m_yieldAsked = false;
      return QxStop::None;
    }
    if (m_haltAsked) {
      m_haltAsked = false;
      m_stop = QxStopInfo{};
      m_stop.reason = QxStop::HaltRequest;
      m_stop.pc = m_regs[15];
      return QxStop::HaltRequest;
    }
  }
  // The flags are not read again in this loop. None means the instruction budget ran out.
  for (uint64_t i = 0; i < maxInstructions; ++i) {
    const QxStop r = Exec(false, i == 0);  // as the board, it passes a breakpoint at the start
    if (r != QxStop::None) return r;
  }
  return QxStop::None;
}
