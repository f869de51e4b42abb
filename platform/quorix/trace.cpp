// Simple instruction trace, instruction statistics, trace events and SWO.
#include "platform/quorix/probe_state.h"

#include <strings.h>
#include <cstring>

namespace {

constexpr size_t TRACE_KEEP = 4u << 20;   // unread instructions kept; the oldest go first
constexpr size_t SWO_KEEP = 1u << 20;     // bytes kept per stimulus port
constexpr uint32_t TIMESTAMP_EVERY = 16;  // one cycle time stamp per this many instructions
constexpr uint32_t ITM_TER = 0xE0000E00;
constexpr uint32_t ITM_TCR = 0xE0000E80;
constexpr uint32_t ITM_LAR = 0xE0000FB0;
constexpr uint32_t DEMCR = 0xE000EDFC;

// Neither helper checks the target, so callers must have passed Qx_TargetReady first.
void WriteWord(uint32_t address, uint32_t value) { Qx().target->WriteMem(address, &value, 4); }

uint32_t ReadWord(uint32_t address) {
  uint32_t v = 0;
  Qx().target->ReadMem(address, &v, 4);
  return v;
}

// Hands out the newest instruction first, so items[0] is the last one executed. What is returned
// is removed, and older instructions stay for later calls.
int ReadTrace(uint32_t* items, uint32_t count, QUORIX_STRACE_TIMESTAMP_INFO* stamps, int* numStamps) {
  QxLock lock;
  QxState& s = Qx();
  if (numStamps) *numStamps = 0;
  if (!items || !Qx_TargetReady() || !s.traceStarted) return -1;
  Qx_PullTargetStreams();
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, s.traceUnread.size()));
  int stampCount = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const QxTraceItem& item = s.traceUnread[s.traceUnread.size() - 1 - i];
    items[i] = item.pc;
    // Stamps go to every sixteenth item and to the last one: 40 items get four, at indexes 0, 16,
    // 32 and 39.
    if (stamps && (i % TIMESTAMP_EVERY == 0 || i + 1 == n)) {
      stamps[stampCount].Cycles = static_cast<int64_t>(item.cycle);
      stamps[stampCount].Index = i;
      stamps[stampCount].Base = 0;
      ++stampCount;
    }
  }
  s.traceUnread.erase(s.traceUnread.end() - n, s.traceUnread.end());
  if (numStamps) *numStamps = stampCount;
  return static_cast<int>(n);
}

}  // namespace

// Moves what the target has collected into the queues of the probe state. It takes no lock itself;
// the callers here already hold it.
void Qx_PullTargetStreams() {
  QxState& s = Qx();
  CQuorixTarget* t = s.target;
  if (!t) return;
  if (s.traceStarted) {
    const size_t n = t->TraceCount();
    if (n) {
      std::vector<QxTraceItem>& items = s.traceScratch;
      items.resize(n);
      const size_t got = t->ReadTrace(items.data(), n);
      // The target's buffer is emptied after the copy so that the next pull does not bring the
      // same instructions again.
      t->ClearTrace();
      // The target delivers the newest first, so the copy runs backwards and the newest ends up at
      // the back of the queue, where ReadTrace starts.
      for (size_t i = got; i-- > 0;) s.traceUnread.push_back(items[i]);
      while (s.traceUnread.size() > TRACE_KEEP) s.traceUnread.pop_front();
    }
  }
  if (!t->IsRiscV()) {
    uint8_t buffer[4096];
    for (uint32_t port = 0; port < 32; ++port) {
      size_t n;
      while ((n = t->ReadSwo(port, buffer, sizeof(buffer))) > 0) {
        // Bytes of ports not enabled are still drained from the target but dropped, so they cannot
        // turn up as old data once the port is enabled.
        if (!s.swoEnabled || !(s.swoPortMask & (1u << port))) continue;
        std::deque<uint8_t>& q = s.swo[port];
        q.insert(q.end(), buffer, buffer + n);
        while (q.size() > SWO_KEEP) q.pop_front();
      }
    }
  }
}

// Takes one setting in the form name=value, such as PortWidth=4. The name is matched without
// regard to case, and base 0 lets the number be hexadecimal too. Spaces before the equals sign are
// not removed, so such a name is refused.
int QUORIX_STRACE_Config(const char* sConfig) {
  QxLock lock;
  if (!sConfig) return -1;
  std::string text(sConfig);
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return -1;
  const std::string name = text.substr(0, eq);
  const long value = strtol(text.c_str() + eq + 1, nullptr, 0);
  if (strcasecmp(name.c_str(), "PortWidth") == 0) {
    if (value != 1 && value != 2 && value != 4) return -1;
    Qx().tracePortWidth = static_cast<uint32_t>(value);
    return 0;
  }
  return -1;
}

int QUORIX_STRACE_Control(uint32_t Cmd, void* pData) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  switch (Cmd) {
    case QUORIX_STRACE_CMD_SET_TRACE_EVENT: {
      const auto* e = static_cast<const QUORIX_STRACE_EVENT_INFO*>(pData);
      if (!e || e->SizeofStruct < sizeof(QUORIX_STRACE_EVENT_INFO) || e->Type != 0 || e->Addr > 0xFFFFFFFFull)
        return -1;
      const int th =
          s.target->AddTraceControl(static_cast<uint32_t>(e->Addr), e->Op == QUORIX_STRACE_OP_START);
      if (th <= 0) return -1;
      // The caller gets a handle of our own, and the target's handle is kept beside it in
      // traceEvents. Clearing an event needs this entry to find the one to remove on the target.
      const int32_t handle = s.nextTraceEventHandle++;
      s.traceEvents.push_back({handle, e->Op, e->Addr, th});
      return handle;
    }
    case QUORIX_STRACE_CMD_CLR_TRACE_EVENT: {
      const auto* h = static_cast<const int32_t*>(pData);
      if (!h) return -1;
      for (size_t i = 0; i < s.traceEvents.size(); ++i) {
        if (s.traceEvents[i].handle == *h) {
          s.target->RemoveTraceControl(s.traceEvents[i].targetHandle);
          s.traceEvents.erase(s.traceEvents.begin() + static_cast<std::ptrdiff_t>(i));
          return 0;
        }
      }
      return -1;
    }
    case QUORIX_STRACE_CMD_CLR_ALL_TRACE_EVENTS:
      for (const QxTraceEvent& e : s.traceEvents) s.target->RemoveTraceControl(e.targetHandle);
      s.traceEvents.clear();
      return 0;
    default:
      return -1;
  }
}

int QUORIX_STRACE_Start(void) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  // A second start changes nothing, so the trace and counters already collected are kept.
  if (s.traceStarted) return 0;
  s.traceUnread.clear();
  // Trace and counters are emptied before they are enabled, so the results cover only what runs
  // from here on.
  s.target->ClearTrace();
  s.target->ClearCounters();
  s.target->SetTraceEnabled(true);
  s.target->SetCountersEnabled(true);
  s.traceStarted = true;
  return 0;
}

int QUORIX_STRACE_Stop(void) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  if (s.traceStarted) Qx_PullTargetStreams();
  // This is done even if no trace was started, so both are off after every successful stop.
  s.target->SetTraceEnabled(false);
  s.target->SetCountersEnabled(false);
  s.traceStarted = false;
  return 0;
}

int QUORIX_STRACE_Read(uint32_t* paItem, uint32_t NumItems) {
  return ReadTrace(paItem, NumItems, nullptr, nullptr);
}

int QUORIX_STRACE_ReadEx(uint32_t* paItem, uint32_t NumItems, QUORIX_STRACE_TIMESTAMP_INFO* paTimestamp,
                         int* pNumTimestamps, uint32_t Flags) {
  return ReadTrace(paItem, NumItems, paTimestamp, pNumTimestamps);
}

int QUORIX_STRACE_GetInstStats(void* paItem, uint32_t Addr, uint32_t NumItems, uint32_t SizeOfStruct,
                               uint32_t Type) {
  QxLock lock;
  QxState& s = Qx();
  // The items form two equal halves, each with at least one position and its total, hence an even
  // number of at least 4. Positions are 2 bytes apart, so the address must be even.
  if (!paItem || SizeOfStruct != sizeof(QUORIX_STRACE_INST_STAT) || NumItems < 4 || (NumItems & 1) ||
      (Addr & 1))
    return -1;
  if (!Qx_TargetReady() || !s.traceStarted) return -1;
  // NumItems 10 gives 4 positions: fetch counts in items 0 to 3 with their total in 4, then skip
  // counts in 5 to 8 with their total in 9.
  const uint32_t positions = NumItems / 2 - 1;
  if (positions > (1u << 24))  // 32 MiB of code per request at most
    return -1;
  std::vector<uint64_t> fetched(positions), executed(positions);
  const uint32_t got = s.target->ReadCounters(Addr, positions, fetched.data(), executed.data());
  if (got == 0) return -1;
  auto* out = static_cast<QUORIX_STRACE_INST_STAT*>(paItem);
  uint64_t totalFetch = 0, totalSkip = 0;
  for (uint32_t i = 0; i < positions; ++i) {
    // The target may deliver fewer positions than asked for; the remaining ones are reported as
    // zero.
    const uint64_t f = i < got ? fetched[i] : 0;
    const uint64_t x = i < got ? executed[i] : 0;
    // An instruction fetched 10 times and executed 7 times was skipped 3 times. The comparison
    // keeps the unsigned difference from wrapping.
    const uint64_t skip = f > x ? f - x : 0;
    out[i] = f;
    out[positions + 1 + i] = skip;
    totalFetch += f;
    totalSkip += skip;
  }
  out[positions] = totalFetch;
  out[2 * positions + 1] = totalSkip;
  return static_cast<int>(NumItems);
}

int QUORIXARM_RAWTRACE_Control(uint32_t Cmd, void* pData) {
  QxLock lock;
  // The answer comes from the probe's definition alone, so no ready target is needed.
  if (Cmd != 4 || !pData) return -1;
  // Capability word: bit 5 streaming trace.
  *static_cast<uint32_t*>(pData) = Qx_CurrentProbe().streamingTrace ? (1u << 5) : 0;
  return 0;
}

// ---- SWO ----

int QUORIXARM_SWO_Control(uint32_t Cmd, void* pData) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady() || !Qx_CurrentProbe().swo) return -1;
  switch (Cmd) {
    case QUORIXARM_SWO_CMD_START:
    // Nothing to do here: collection depends on the ports chosen through
    // QUORIXARM_SWO_EnableTarget.
    case QUORIXARM_SWO_CMD_STOP:
      return 0;
    case QUORIXARM_SWO_CMD_FLUSH:
      if (!pData) {
        for (auto& q : s.swo) q.clear();
      } else {
        // With a count, the flush applies to the port last read by QUORIXARM_SWO_ReadStimulus.
        // That read leaves its bytes in the queue, and flushing the same count afterwards consumes
        // them.
        std::deque<uint8_t>& q = s.swo[s.swoLastPort];
        const size_t n = std::min<size_t>(*static_cast<uint32_t*>(pData), q.size());
        q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
      }
      return 0;
    case QUORIXARM_SWO_CMD_GET_NUM_BYTES: {
      if (!pData) return -1;
      // The value is used both ways: the port number goes in and its count of waiting bytes comes
      // out, 0 for a port above 31.
      uint32_t* p = static_cast<uint32_t*>(pData);
      Qx_PullTargetStreams();
      *p = *p < 32 ? static_cast<uint32_t>(s.swo[*p].size()) : 0;
      return 0;
    }
    default:
      return -1;
  }
}

int QUORIXARM_SWO_EnableTarget(uint32_t CPUSpeed, uint32_t SWOSpeed, int Mode, uint32_t PortMask) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady() || !Qx_CurrentProbe().swo || Qx_IsRiscV() || s.tif != QUORIXARM_TIF_SWD) return -1;
  if (CPUSpeed == 0 || SWOSpeed == 0 || SWOSpeed > CPUSpeed || SWOSpeed > QUORIXARM_SWO_MAX_SPEED_HZ)
    return -1;
  // What a probe does on the target: trace enable, ITM unlocked and on, the stimulus ports chosen.
  WriteWord(DEMCR, ReadWord(DEMCR) | (1u << 24));
  // A locked ITM ignores writes to its registers, so the unlock must come before the control and
  // port registers are set.
  WriteWord(ITM_LAR, 0xC5ACCE55u);
  WriteWord(ITM_TCR, ReadWord(ITM_TCR) | 0x1u | (1u << 16));
  WriteWord(ITM_TER, ReadWord(ITM_TER) | PortMask);
  // Pulling before the new mask applies drops what the newly chosen ports sent earlier, while
  // ports already enabled keep their bytes.
  Qx_PullTargetStreams();
  s.swoEnabled = true;
  // Ports add up over several calls: mask 0x1 followed by 0x2 leaves both enabled.
  s.swoPortMask |= PortMask;
  s.swoSpeed = SWOSpeed;
  return 0;
}

int QUORIXARM_SWO_DisableTarget(uint32_t PortMask) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady() || !Qx_CurrentProbe().swo || Qx_IsRiscV()) return -1;
  // Bytes already sent are collected while the ports still count as enabled; after the mask
  // changes they would be dropped.
  Qx_PullTargetStreams();
  WriteWord(ITM_TER, ReadWord(ITM_TER) & ~PortMask);
  s.swoPortMask &= ~PortMask;
  // Collection ends only when the last port is gone.
  if (!s.swoPortMask) s.swoEnabled = false;
  return 0;
}

// Copies the oldest bytes without removing them, so a repeated call returns the same bytes again
// until they are flushed or pushed out by SWO_KEEP.
int QUORIXARM_SWO_ReadStimulus(int Port, uint8_t* pData, uint32_t NumBytes) {
  QxLock lock;
  QxState& s = Qx();
  if (!pData || Port < 0 || Port > 31 || !Qx_TargetReady() || !Qx_CurrentProbe().swo) return -1;
  Qx_PullTargetStreams();
  const std::deque<uint8_t>& q = s.swo[Port];
  const size_t n = std::min<size_t>(NumBytes, q.size());
  std::copy(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n), pData);
  s.swoLastPort = Port;
  return static_cast<int>(n);
}

int QUORIXARM_SWO_GetCompatibleSpeeds(uint32_t CPUSpeed, uint32_t MaxSWOSpeed, uint32_t* paSWOSpeed,
                                      uint32_t NumEntries) {
  QxLock lock;
  if (!paSWOSpeed || NumEntries == 0 || CPUSpeed == 0 || !Qx_CurrentProbe().swo) return -1;
  const uint32_t limit =
      MaxSWOSpeed ? std::min(MaxSWOSpeed, QUORIXARM_SWO_MAX_SPEED_HZ) : QUORIXARM_SWO_MAX_SPEED_HZ;
  // The SWO clock is the core clock divided by a whole number; fastest first.
  uint32_t n = 0;
  for (uint32_t div = 1; div <= 8192 && n < NumEntries; ++div) {
    const uint32_t speed = CPUSpeed / div;
    // Only exact divisions count: 12,000,000 / 7 is 1,714,285, which times 7 gives 11,999,995, so
    // 7 is passed over. A divisor above the core clock gives 0 and fails the same test.
    if (speed * div != CPUSpeed || speed > limit) continue;
    paSWOSpeed[n++] = speed;
  }
  return static_cast<int>(n);
}
