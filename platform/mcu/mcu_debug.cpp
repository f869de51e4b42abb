// Debug resources of CMcu: breakpoints, watchpoints, the instruction-trace ring, execution counters
// and the SWO stimulus FIFOs. The hooks that use them are in mcu.cpp.
#include "platform/mcu/mcu.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------------
// Breakpoints and watchpoints

int CMcu::setBreakpoint(uint32_t address, McuBpKind kind) {
  // Failures return -1 and leave the list unchanged. An address holds one breakpoint whatever its
  // kind, and only the hardware kind is limited by the device.
  if (kind != McuBpKind::Hardware && kind != McuBpKind::Software) return -1;
  if (findBreakpoint(address) != 0) return -1;
  if (kind == McuBpKind::Hardware && freeHwBreakpoints() == 0) return -1;
  // Watchpoints and trace controls draw from the same counter, so a handle given to the wrong
  // clear method matches nothing there and returns -1.
  const int handle = m_nextHandle++;
  // Bit 0 is the Thumb bit of a code pointer: 0x08000101 and 0x08000100 name the same instruction.
  address &= ~1u;
  m_bps.push_back({handle, address, kind});
  // Outside IT blocks a callback stops there; inside, an exit (syncExits).
  if (!isItMember(address)) requestHook(address, CHECK_BREAKPOINT);
  return handle;
}

int CMcu::clearBreakpoint(int handle) {
  auto it = std::find_if(m_bps.begin(), m_bps.end(), [handle](const Bp& b) { return b.handle == handle; });
  if (it == m_bps.end()) return -1;
  // Must come before the erase, which invalidates the iterator the address is read through.
  dropHookFlag(it->address, CHECK_BREAKPOINT);
  m_bps.erase(it);
  return 0;
}

// Returns 0 for no match, unlike the -1 of the set and clear methods, so 0 must not be used as a
// handle.
int CMcu::findBreakpoint(uint32_t address) const {
  address &= ~1u;
  for (const Bp& b : m_bps) {
    if (b.address == address) return b.handle;
  }
  return 0;
}

uint32_t CMcu::freeHwBreakpoints() const {
  const uint32_t total = m_device ? m_device->numHwBreakpoints : 0;
  const auto used = static_cast<uint32_t>(
      std::count_if(m_bps.begin(), m_bps.end(), [](const Bp& b) { return b.kind == McuBpKind::Hardware; }));
  // The comparison keeps the unsigned subtraction from wrapping to a huge free count.
  return used >= total ? 0 : total - used;
}

int CMcu::setWatchpoint(const McuWatchpoint& wp) {
  if (!m_device || m_wps.size() >= m_device->numWatchpoints) return -1;
  if (wp.access == 0 || wp.access > MCU_ACCESS_READ_WRITE) return -1;
  if (wp.size != 0 && wp.size != 1 && wp.size != 2 && wp.size != 4) return -1;
  const int handle = m_nextHandle++;
  m_wps.push_back({handle, wp});
  updateWatchHook();
  return handle;
}

int CMcu::clearWatchpoint(int handle) {
  auto it = std::find_if(m_wps.begin(), m_wps.end(), [handle](const Wp& w) { return w.handle == handle; });
  if (it == m_wps.end()) return -1;
  m_wps.erase(it);
  updateWatchHook();
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Trace and counters

void CMcu::setTraceEnabled(bool enabled) {
  m_traceEnabled = enabled;
  updateExtraAccounting();
}

// Rounds up to a power of two between 16 and 2^28, so that a mask can replace the modulo: 100
// entries give a ring of 128 and a mask of 127. The recorded trace is lost.
void CMcu::setTraceCapacity(size_t entries) {
  size_t n = 16;
  while (n < entries && n < (size_t(1) << 28)) n <<= 1;
  m_traceRing.assign(n, TraceRun{0, 0, 0});
  m_traceMask = n - 1;
  clearTrace();
}

size_t CMcu::traceCount() const {
  return static_cast<size_t>(std::min<uint64_t>(m_traceWritten, m_traceRing.size()));
}

// Fills out from the newest instruction backwards and returns the number of entries written.
size_t CMcu::readTrace(McuTraceEntry* out, size_t max) const {
  if (!out) return 0;
  const size_t n = std::min(max, traceCount());
  const uint64_t mask = m_traceRing.size() - 1;
  size_t done = 0;
  // Walks the runs from the last one written, and no further back than the ring's size, since
  // older slots have been overwritten.
  for (uint64_t k = 0; done < n && k < m_traceRuns && k < m_traceRing.size(); ++k) {
    const TraceRun& r = m_traceRing[(m_traceRuns - 1 - k) & mask];
    const TraceInsn* in = m_traceShapes.data() + r.shape;
    uint64_t cycle = r.cycle;  // after the run, then back to each instruction's start
    // With r.cycle 100 and costs 1, 2 and 3 this reaches 106; the loop below then reports 103, 101
    // and 100.
    for (uint32_t i = 0; i < r.count; ++i) cycle += in[i].cost;
    for (uint32_t i = r.count; i-- > 0 && done < n;) {
      cycle -= in[i].cost;
      out[done++] = {in[i].pc, in[i].size, cycle};
    }
  }
  return done;
}

// The blocks' shapes stay for the next runs: the ring's wrap-around leaves them behind as well, and
// compactTraceShapes() drops them when they grow.
void CMcu::clearTrace() { m_traceRuns = m_traceWritten = 0; }

int CMcu::addTraceControl(uint32_t address, bool start) {
  // Taken before the push, which would otherwise make a new start point count as an existing one.
  const bool hadStart = std::any_of(m_traceControls.begin(), m_traceControls.end(),
                                    [](const TraceControl& t) { return t.start; });
  const int handle = m_nextHandle++;
  m_traceControls.push_back({handle, address & ~1u, start});
  updateExtraAccounting();

  // With a start point the trace waits for it, as trace hardware with start resources does.
  if (start && !hadStart) m_traceRecording = false;
  return handle;
}

int CMcu::removeTraceControl(int handle) {
  auto it = std::find_if(m_traceControls.begin(), m_traceControls.end(),
                         [handle](const TraceControl& t) { return t.handle == handle; });
  if (it == m_traceControls.end()) return -1;
  m_traceControls.erase(it);
  updateExtraAccounting();
  // Without any control left nothing could start the recording again, so it runs unconditionally.
  if (m_traceControls.empty()) m_traceRecording = true;
  return 0;
}

void CMcu::setCountersEnabled(bool enabled) {
  if (!enabled) foldAllCounts();
  m_countersEnabled = enabled;
  updateExtraAccounting();
  if (enabled) {
    for (auto& area : m_areas) {
      // The arrays are allocated once, with a slot per halfword, and survive disabling, so counts
      // carry on when enabled again.
      if (area->fetched.empty()) {
        area->fetched.assign(area->info.size / 2, 0);
        area->executed.assign(area->info.size / 2, 0);
      }
    }
  }
}

uint32_t CMcu::readCounters(uint32_t address, uint32_t positions, uint64_t* fetched,
                            uint64_t* executed) const {
  // Brings in the counts not yet added to the arrays, which would otherwise read too low.
  foldAllCounts();
  address &= ~1u;
  uint32_t filled = 0;
  for (; filled < positions; ++filled) {
    const uint32_t a = address + 2 * filled;
    const Area* found = nullptr;
    for (const auto& area : m_areas) {
      // An address below the start wraps to a large unsigned value, so one comparison checks both
      // ends of the area.
      if (a - area->info.start < area->info.size) {
        found = area.get();
        break;
      }
    }
    // Stops at the first address outside the areas, so the result can be less than positions.
    if (!found) break;
    const uint32_t pos = (a - found->info.start) / 2;
    const bool have = !found->fetched.empty();
    if (fetched) fetched[filled] = have ? found->fetched[pos] : 0;
    if (executed) executed[filled] = have ? found->executed[pos] : 0;
  }
  return filled;
}

void CMcu::clearCounters() {
  // Counts still outstanding go first; a later fold would add them to the cleared arrays.
  discardCounts();
  for (auto& area : m_areas) {
    std::fill(area->fetched.begin(), area->fetched.end(), 0);
    std::fill(area->executed.begin(), area->executed.end(), 0);
  }
}

// ---------------------------------------------------------------------------------------------------
// SWO

size_t CMcu::readSwo(uint32_t port, uint8_t* buffer, size_t max) {
  if (port >= 32 || !buffer) return 0;
  std::deque<uint8_t>& q = m_swo[port];
  const size_t n = std::min(max, q.size());
  std::copy(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  // Reading consumes the oldest bytes; what did not fit in the buffer stays for the next call.
  q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}
