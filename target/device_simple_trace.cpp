// Simple instruction trace (the program counters the target executed), the per-instruction fetch and
// skip counts of streaming trace, SWO stimulus data and the measurement of the core clock. Why an
// operation was refused is left in the device error texts for the windows to show.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"

namespace {

// Serves both as the value of a delay variable that is not there and as the value that counts as
// neutral.
constexpr I32 NEUTRAL_DELAY = 2000;
constexpr U32 MAX_TRACE_READ = 200000;
constexpr U32 MAX_SWO_READ = 4000;
constexpr U64 STATS_REQUEST_LIMIT = 1000000000;  // bytes of one statistics request
constexpr U64 kStatsJoinGap = 4096;              // bytes between ranges that one request still spans
constexpr U64 kStatsJoinPositions = 1u << 21;    // positions of one joined request (4 MiB of code)

enum : I32 {
  TRACE_SOURCE_NONE = 0,
  TRACE_SOURCE_ETM = 1,
  TRACE_SOURCE_ETB = 2,
  TRACE_SOURCE_SWO = 3,
};

// Whether the neutral sample delays are what the probe has; a probe starts with them.
std::atomic<bool> NeutralDelaysApplied{true};

I32 TraceSource() { return static_cast<I32>(Device_GetSysVar(VAR_TRACE_SOURCE)); }

I32 PortWidth() { return static_cast<I32>(App_GetSysVarValue(VAR_TRACE_PORT_WIDTH, 4)); }

// SWO and no source at all share the same flag.
U32 CapFlagOfSource(I32 source) {
  return source == TRACE_SOURCE_ETM   ? DEVICE_HW_CAP_STRACE_ETM
         : source == TRACE_SOURCE_ETB ? DEVICE_HW_CAP_STRACE_ETB
                                      : DEVICE_HW_CAP_STRACE_OTHER;
}

const char* SourceText(I32 source) {
  switch (source) {
    case TRACE_SOURCE_ETM:
      return "hardware does not support tracing via trace pins";
    case TRACE_SOURCE_ETB:
      return "hardware does not support tracing via trace buffer";
    case TRACE_SOURCE_SWO:
      return "hardware does not support tracing via SWO";
    default:
      return "";
  }
}

// Relies on the four delay variables having consecutive ids from VAR_TRACE_PORT_DELAY_0 on.
void ReadDelays(I32 delays[4]) {
  for (int i = 0; i < 4; ++i)
    delays[i] = static_cast<I32>(App_GetSysVarValue(VAR_TRACE_PORT_DELAY_0 + i, NEUTRAL_DELAY));
}

// Looks only at the pins the port width uses: with width 2, delays of 2000, 2000, 500, 500 are
// neutral. A width of 3 or more checks all four.
bool DelaysInUseNeutral(const I32 delays[4]) {
  const I32 width = PortWidth();
  const int pins = width <= 1 ? 1 : width == 2 ? 2 : 4;
  for (int i = 0; i < pins; ++i) {
    if (delays[i] != NEUTRAL_DELAY) return false;
  }
  return true;
}

}  // namespace

// ---- configuration --------------------------------------------------------------------------------------

const char* CDevice::BuildTraceSampleAdjustCmd(const I32 delays[4]) {
  // The caller gets a pointer into this buffer, so the text lasts only until the next call on the
  // same thread.
  thread_local char text[256];
  const int n = std::clamp(PortWidth(), 0, 4);
  // With a width of 0 or 1 the loop does not run, so the short form with the first delay is used.
  bool equal = true;
  for (int i = 1; i < n; ++i) equal = equal && delays[i] == delays[0];
  if (equal) {
    snprintf(text, sizeof text, "TraceSampleAdjust TD = %d", static_cast<int>(delays[0]));
    return text;
  }
  int used = snprintf(text, sizeof text, "TraceSampleAdjust ");
  // snprintf returns the length it wanted, not what it wrote, so the test on used keeps the write
  // position and the remaining size within the buffer. Width 2 with 2000 and 1500 gives "TD0 =
  // 2000 TD1 = 1500 " after the command name.
  for (int i = 0; i < n && used < static_cast<int>(sizeof text); ++i)
    used += snprintf(text + used, sizeof text - used, i < 3 ? "TD%d = %d " : "TD%d = %d", i,
                     static_cast<int>(delays[i]));
  return text;
}

// Sends port width, sample delays, trace source and timestamp switch to the probe;
// StartSimpleInstTrace runs it right before the start. The answers are not evaluated and the
// result is 0 whatever they say.
int CDevice::ApplySimpleInstTraceConfig() {
  char command[64], answer[128];
  snprintf(command, sizeof command, "%s=%d", Device_GetQuorixCmdName(QUORIX_CMD_PORT_WIDTH),
           static_cast<int>(PortWidth()));
  QUORIX_STRACE_Config(command);
  I32 delays[4];
  ReadDelays(delays);
  const bool neutral = DelaysInUseNeutral(delays);
  // The command is left out only when the probe has neutral delays and neutral ones are wanted.
  // Other delays are sent at each start, and the return to neutral ones is sent once.
  if (!(NeutralDelaysApplied.load() && neutral)) {
    ExecQuorixCmd(BuildTraceSampleAdjustCmd(delays), sizeof answer, answer, 1);
    NeutralDelaysApplied.store(neutral);
  }
  const I32 source = TraceSource();
  snprintf(command, sizeof command, "%s=%d", Device_GetQuorixCmdName(QUORIX_CMD_SELECT_TRACE_SOURCE),
           source == TRACE_SOURCE_ETM ? 1 : 0);
  ExecQuorixCmd(command, sizeof answer, answer, 1);
  // Timestamps are switched off explicitly for every source but ETM, so a setting from an earlier
  // ETM trace does not remain.
  const bool stamps = Device_GetSysVar(VAR_TRACE_TIMESTAMPS_ENABLED) != 0 && source == TRACE_SOURCE_ETM;
  snprintf(command, sizeof command, "%s=%d", Device_GetQuorixCmdName(QUORIX_CMD_TRACE_SET_ENABLE_TIMESTAMPS),
           stamps ? 1 : 0);
  ExecQuorixCmd(command, sizeof answer, answer, 0);
  return 0;
}

// ---- simple instruction trace ---------------------------------------------------------------------------

int CDevice::StartSimpleInstTrace() {
  if (!IsConnected()) {
    SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, "not connected");
    return -1;
  }
  const I32 source = TraceSource();
  if (GetHWCapabilityFlag(CapFlagOfSource(source)) == 0) {
    SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, SourceText(source));
    return -1;
  }
  // A second start succeeds without sending the configuration again, so changed trace settings
  // need a stop first.
  if (m_simpleTraceStarted.load()) {
    LogDebugMsg("StartSimpleInstTrace: trace already started");
    return 0;
  }
  ApplySimpleInstTraceConfig();
  const int r = QUORIX_STRACE_Start();
  if (r < 0) {
    QUORIX_STRACE_Stop();
    OnStartSimpleInstTraceFailed();
    return r;
  }
  m_simpleTraceStarted.store(true);
  // Stays set when StopSimpleInstTrace clears the started flag, so FlushSimpleInstTraceBuffer
  // still works after a stop.
  m_simpleTraceUsed.store(true);
  return 0;
}

// Withdraws the capability flags after a failed start, so the next attempt is refused before it
// reaches the library. Once the flag is gone it returns at once, and the windows are not told
// again.
void CDevice::OnStartSimpleInstTraceFailed() {
  const I32 source = TraceSource();
  const U32 flag = CapFlagOfSource(source);
  if (GetHWCapabilityFlag(flag) == 0) return;
  SetHWCapabilityFlag(flag, 0);
  SetHWCapabilityFlag(DEVICE_HW_CAP_STRACE_OTHER, 0);
  TargetToGUI_StartSimpleInstTraceFailed(static_cast<int>(flag), 0);
  TargetToGUI_StartSimpleInstTraceFailed(DEVICE_HW_CAP_STRACE_OTHER, 0);
  SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, SourceText(source));
}

int CDevice::StopSimpleInstTrace() {
  if (!IsConnected()) {
    LogDebugMsg("StopSimpleInstTrace: not connected");
    return -1;
  }
  const I32 source = TraceSource();
  if (GetHWCapabilityFlag(CapFlagOfSource(source)) == 0) {
    SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, SourceText(source));
    return -1;
  }
  if (!m_simpleTraceStarted.load()) {
    LogDebugMsg("StopSimpleInstTrace: instruction trace not started");
    return -1;
  }
  // With the connection lost the library is not called, and the started flag and the statistics
  // buffer stay as they are.
  if (IsConnectionLost()) return -1;
  const int r = QUORIX_STRACE_Stop();
  m_simpleTraceStarted.store(false);
  m_instStats.clear();
  // clear alone would keep the memory, and one joined statistics request of 2097152 positions
  // already takes about 32 MiB.
  m_instStats.shrink_to_fit();
  return r < 0 ? r : 0;
}

// Empties the library's trace buffer while leaving the trace running or stopped as it was. It
// needs a trace that was started at least once.
int CDevice::FlushSimpleInstTraceBuffer() {
  if (!IsConnected()) return -1;
  const I32 source = TraceSource();
  if (GetHWCapabilityFlag(CapFlagOfSource(source)) == 0) {
    SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, SourceText(source));
    return -1;
  }
  if (source == TRACE_SOURCE_SWO) {
    SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, "Instruction trace cannot be used while SWO trace is active");
    return -1;
  }
  if (!m_simpleTraceUsed.load()) return -1;
  // The library forgets what it holds on a start.
  int r = QUORIX_STRACE_Stop();
  r = QUORIX_STRACE_Start();
  // The restart was only there to drop the old data, so a trace that was not running is stopped
  // again; the result is that of the last call made.
  if (!m_simpleTraceStarted.load()) r = QUORIX_STRACE_Stop();
  return r >= 0 ? 0 : -1;
}

// Reads up to count program counters from a halted target and returns how many were stored. pcs
// needs room for count entries. info may be null, which selects the read without timestamps.
int CDevice::ReadSimpleInstTrace(U32 count, U64* pcs, QUORIX_STRACE_TIMESTAMP_INFO* info,
                                 int* numTimestamps) {
  if (!pcs) return -1;
  if (count == 0 || count > MAX_TRACE_READ) {
    SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, "Invalid read size");
    return -1;
  }
  if (!IsConnected()) return -1;
  if (!m_simpleTraceStarted.load()) {
    LogDebugMsg("ReadSimpleInstTrace: instruction trace not started");
    return -1;
  }
  const I32 source = TraceSource();
  if (GetHWCapabilityFlag(CapFlagOfSource(source)) == 0) {
    SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, SourceText(source));
    return -1;
  }
  if (!IsTargetHalted()) {
    LogDebugMsg("ReadSimpleInstTrace :target not halted");
    return -1;
  }
  int stamps = 0;
  // The library delivers 32-bit addresses, which are widened into pcs at the end.
  std::vector<U32> buffer(count);
  const int r = info ? QUORIX_STRACE_ReadEx(buffer.data(), count, info, &stamps, 0)
                     : QUORIX_STRACE_Read(buffer.data(), count);
  U32 n = r < 0 ? 0 : static_cast<U32>(r);
  char line[192];
  // The count is cut to the buffer size here because the copy loop below runs to n and would
  // otherwise read and write past count entries.
  if (n > count) {
    snprintf(line, sizeof line,
             "ReadSimpleInstTrace: invalid PC sample count. #samples requested: %u, #samples returned: %u",
             count, n);
    LogWarnMsg(line);
    n = count;
  }
  if (stamps < 0) stamps = 0;
  if (static_cast<U32>(stamps) > n) {
    snprintf(
        line, sizeof line,
        "ReadSimpleInstTrace: invalid timestamp sample count. #PC samples returned: %u, #timestamp samples "
        "returned: %u",
        n, static_cast<U32>(stamps));
    LogWarnMsg(line);
    stamps = static_cast<int>(n);
  }
  // Set even when the read failed: n is 0 then, so the stamps have been cut to 0 as well. The
  // refusals further up leave it untouched.
  if (numTimestamps) *numTimestamps = stamps;
  if (r < 0) {
    SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, "QUORIX API call failed");
    return -1;
  }
  for (U32 i = 0; i < n; ++i) pcs[i] = buffer[i];
  if (n == 0) LogDebugMsg("ReadSimpleInstTrace: 0 instructions read");
  return static_cast<int>(n);
}

// Reads fetch and skip counts for address ranges given as pairs of start and exclusive end.
// Returns the number of entries laid out, not the number read: a library request that fails is not
// reported, but shows as entries that keep the unread mark.
int CDevice::ReadSimpleTraceInstStats(U32 numRanges, const U64* ranges, U32 capacity, U64* fetchCounts,
                                      U64* skipCounts, U64* totalFetch, U64* totalSkip) {
  U64 sumFetch = 0, sumSkip = 0;
  // Set before any refusal, so the caller does not see stale totals after a -1.
  if (totalFetch) *totalFetch = 0;
  if (totalSkip) *totalSkip = 0;
  if (!ranges || !fetchCounts || !skipCounts) return -1;
  if (numRanges == 0) {
    LogWarnMsg("ReadSimpleInstTraceInstStats: invalid request size");
    return -1;
  }
  if (!IsConnected()) {
    LogDebugMsg("ReadSimpleInstTraceInstStats: not connected");
    return -1;
  }
  if (!m_simpleTraceStarted.load()) {
    LogDebugMsg("ReadSimpleInstTraceInstStats: instruction trace not started");
    return -1;
  }
  if (GetHWCapabilityFlag(DEVICE_HW_CAP_STREAMING_TRACE) == 0) {
    SetErrorMsg(DEVICE_ERR_STREAMING_TRACE, "hardware does not support streaming trace");
    return -1;
  }
  // Range i owns (end - start) / 2 entries from the sum of its predecessors' on, read or not, so that the
  // reader finds every range at its offset; entries a read does not reach keep the unread mark.
  struct PIECE {
    U64 start, positions, offset;
  };
  std::vector<PIECE> pieces;
  U64 c = 0;
  for (U32 i = 0; i < numRanges; ++i) {
    const U64 start = ranges[2 * i];
    const U64 end = ranges[2 * i + 1];
    // 0x1000 to 0x1010 gives 8 positions. An empty, reversed or one-byte range gives none and
    // takes up no entries.
    const U64 h = end > start ? (end - start) / 2 : 0;  // instruction positions of 2 bytes
    if (h == 0) continue;
    // Ends the layout at the first range that does not fit; the ranges accepted before it are
    // still read.
    if (c + h > capacity) {
      SetErrorMsg(DEVICE_ERR_STREAMING_TRACE, "request exceeds output buffer size");
      break;
    }
    const U64 offset = c;
    // Advanced before the size test below, so that a range too large to read still takes up its
    // entries and later ones keep their offsets.
    c += h;
    std::fill_n(fetchCounts + offset, h, DEVICE_INST_STAT_UNREAD);
    std::fill_n(skipCounts + offset, h, DEVICE_INST_STAT_UNREAD);
    // Each position needs two counts of 8 bytes, hence the division by 16: the limit is 62500000
    // positions for one range.
    if (h >= STATS_REQUEST_LIMIT / 16) {
      char line[96];
      snprintf(line, sizeof line, "LTRACE read request exceeds buffer size limit @ 0x%llX",
               static_cast<unsigned long long>(start));
      LogWarnMsg(line);
      continue;
    }
    pieces.push_back({start, h, offset});
  }
  // Neighbouring ranges (a program's functions) are read in one request: each request waits for the core's
  // current slice of emulation, and one per function kept a halt waiting behind the read for minutes.
  std::sort(pieces.begin(), pieces.end(), [](const PIECE& a, const PIECE& b) { return a.start < b.start; });
  for (size_t first = 0; first < pieces.size();) {
    const U64 base = pieces[first].start;
    U64 span = pieces[first].positions;
    size_t last = first + 1;
    // Joined pieces share one grid of 2-byte positions counted from base, so base must be even;
    // the library also takes it as a 32-bit address. A piece that cannot be joined is requested
    // alone.
    const bool joinable = base % 2 == 0 && base <= 0xFFFFFFFFull;
    while (joinable && last < pieces.size()) {
      const PIECE& p = pieces[last];
      // The maximum matters when a piece lies inside the one before it, as the end must not move
      // back. Joining 0x1000-0x1010 and 0x1800-0x1820 crosses a gap of 0x7F0 bytes and gives a
      // span of 1040 positions.
      const U64 end = std::max(base + 2 * span, p.start + 2 * p.positions);
      if (p.start % 2 != 0 || p.start > base + 2 * span + kStatsJoinGap ||
          (end - base) / 2 > kStatsJoinPositions || end > 0x100000000ull)
        break;
      span = (end - base) / 2;
      ++last;
    }
    // Two blocks of one count for each position plus a total: 8 positions need 18 entries. The
    // buffer only grows here, and is reused by later requests until the trace stops.
    const U64 entries = 2 * (span + 1);
    if (m_instStats.size() <= entries) m_instStats.resize(entries + 1);
    const int r =
        QUORIX_STRACE_GetInstStats(m_instStats.data(), static_cast<U32>(base), static_cast<U32>(entries),
                                   sizeof(U64), QUORIX_STRACE_STAT_FETCHED | QUORIX_STRACE_STAT_SKIPPED);
    // Positions the answer holds: its fetch counts, its total, its skip counts, its total.
    const U64 k = r > 0 && static_cast<U64>(r) / 2 >= 1 ? static_cast<U64>(r) / 2 - 1 : 0;
    for (size_t i = first; r > 0 && i < last; ++i) {
      const PIECE& p = pieces[i];
      const U64 at = (p.start - base) / 2;
      // Limits the copy to what the answer holds. A piece of 16 positions at 1024 is copied whole
      // when k is 1040; when k is 1030 only 6 are copied and the other 10 keep the unread mark.
      const U64 m = at < k ? std::min(p.positions, k - at) : 0;
      std::copy_n(m_instStats.begin() + static_cast<std::ptrdiff_t>(at), m, fetchCounts + p.offset);
      std::copy_n(m_instStats.begin() + static_cast<std::ptrdiff_t>(k + 1 + at), m, skipCounts + p.offset);
      // The totals cover every range read, not just the last one.
      for (U64 j = 0; j < m; ++j) {
        sumFetch += fetchCounts[p.offset + j];
        sumSkip += skipCounts[p.offset + j];
      }
    }
    first = last;
  }
  if (totalFetch) *totalFetch = sumFetch;
  if (totalSkip) *totalSkip = sumSkip;
  return static_cast<int>(c);
}

// Queues a statistics read whose job carries its own copy of the ranges and the two count buffers,
// so the caller's array is free again on return. ExecuteTraceJob later passes these to
// ReadSimpleTraceInstStats.
int CDevice::ReadInstStatsAsync(U32 numRanges, const U64* ranges) {
  if (numRanges == 0 || !ranges || numRanges > JOB_PARAM_MAX_LENGTH / 16) return -1;
  // Asked again before the queued requests were served (a busy core serves one a slice): refused before
  // the buffers for every position are made, and without the scheduler's warnings at every ask.
  if (IsMaxJobCountReached(JT_READ_INST_STATS, Job_GetMaxQueued(JT_READ_INST_STATS))) return -1;
  U64 n = 0;
  for (U32 i = 0; i < numRanges; ++i) {
    const U64 start = ranges[2 * i], end = ranges[2 * i + 1];
    // Counts one position more than the read uses, so the capacity suffices for every range:
    // 0x1000 to 0x1010 counts 9 here and 8 there.
    if (end >= start) n += (end - start) / 2 + 1;
    // Tested at every range, so the sum cannot run over and n * 8 stays within the limit for a job
    // parameter.
    if (n > JOB_PARAM_MAX_LENGTH / 8) return -1;
  }
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_READ_INST_STATS;
  job.input1 = numRanges;
  job.input2 = n;
  if (AllocJobParam(&job, 0, numRanges * 16) != 0) return -1;
  memcpy(job.param[0], ranges, static_cast<size_t>(numRanges) * 16);
  // A request without positions, such as one of reversed ranges only, is dropped here together
  // with the copied ranges.
  if (n == 0 || AllocJobParam(&job, 1, static_cast<U32>(n * 8)) != 0 ||
      AllocJobParam(&job, 2, static_cast<U32>(n * 8)) != 0) {
    Job_FreeParams(&job);
    return -1;
  }
  return ScheduleJob(&job, 3);
}

int CDevice::ReadIntoTraceCacheAsync(U64 start, U32 size) {
  if (GetHWCapabilityFlag(CapFlagOfSource(TraceSource())) == 0) return -1;
  const auto addrSize = Device_GetSessionHooks().GetAddrSize;
  // Two hex digits for each address byte: 4 bytes, also assumed without a hook, print 0x8000000 as
  // 0x08000000. The width is a minimum, so longer addresses are not cut.
  const int digits = static_cast<int>(std::clamp<U32>(addrSize ? addrSize() : 4, 1, 8) * 2);
  char command[96];
  snprintf(command, sizeof command, "%s 0x%0*llX 0x%X",
           Device_GetQuorixCmdName(QUORIX_CMD_READ_INTO_TRACE_CACHE), digits,
           static_cast<unsigned long long>(start), size);
  return ExecQuorixCmdAsync(command, 0);
}

// ---- SWO ------------------------------------------------------------------------------------------------

int CDevice::StartSWOTrace(U32 coreHz, U32 swoHz, U32 portMask) {
  // The first reason that applies is the one shown, so the order of the tests decides the message.
  const char* refusal = nullptr;
  if (!IsConnected())
    refusal = "not connected";
  else if (GetQuorixSettings()->TargetIF != QUORIXARM_TIF_SWD)
    refusal = "target interface not set to SWD";
  else if (GetHWCapabilityFlag(DEVICE_HW_CAP_SWO) == 0)
    refusal = "SWO trace not supported";
  else if (m_simpleTraceStarted.load())
    refusal = "SWO trace cannot be used in conjunction with instruction trace";
  if (refusal) {
    SetErrorMsg(DEVICE_ERR_SWO, refusal);
    return -1;
  }
  // Output is switched off on all ports and the buffer flushed before the new setup, so data from
  // an earlier trace does not mix with the new.
  if (QUORIXARM_SWO_DisableTarget(0xFFFFFFFFu) < 0) {
    LogWarnMsg("QUORIXARM_SWO_DisableTarget: Quorix API call failed");
    return -1;
  }
  if (QUORIXARM_SWO_Control(QUORIXARM_SWO_CMD_FLUSH, nullptr) < 0) return -1;
  // A core clock of 0 stands for the last result of MeasureCoreSpeed; with neither there is no
  // start.
  const U32 clock = coreHz ? coreHz : m_measuredCoreHz.load();
  if (clock == 0) {
    SetErrorMsg(DEVICE_ERR_SWO, "SWO trace cannot be started: invalid core frequency");
    return -1;
  }
  U32 speed = swoHz;
  // An SWO speed of 0 leaves the choice to the library: the first of up to ten speeds it lists for
  // this clock is taken.
  if (speed == 0) {
    U32 speeds[10] = {};
    if (GetCompatibleSWOSpeeds(clock, 10, speeds) <= 0) {
      SetErrorMsg(DEVICE_ERR_SWO, "QUORIX API call failed");
      return -1;
    }
    speed = speeds[0];
  }
  if (QUORIXARM_SWO_EnableTarget(clock, speed, 0, portMask) < 0) {
    SetErrorMsg(DEVICE_ERR_SWO, "QUORIX API call failed");
    return -1;
  }
  m_swoActive.store(true);
  return 0;
}

int CDevice::StopSWOTrace(U32 portMask) {
  const char* refusal = nullptr;
  if (!IsConnected())
    refusal = "not connected";
  else if (IsConnectionLost())
    refusal = "connection lost";
  else if (GetHWCapabilityFlag(DEVICE_HW_CAP_SWO) == 0)
    refusal = "SWO trace not supported";
  if (refusal) {
    SetErrorMsg(DEVICE_ERR_SWO, refusal);
    return -1;
  }
  // Stopping an inactive trace counts as success, unlike in StopSimpleInstTrace, which returns -1.
  if (!m_swoActive.load()) {
    LogDebugMsg("StopSWOTrace: SWO trace not started");
    return 0;
  }
  if (m_simpleTraceStarted.load()) {
    SetErrorMsg(DEVICE_ERR_SWO, "SWO trace cannot be used in conjunction with instruction trace");
    return -1;
  }
  // On failure the active flag stays set, so a later stop tries again.
  if (QUORIXARM_SWO_DisableTarget(portMask) < 0) {
    LogWarnMsg("QUORIXARM_SWO_DisableTarget: Quorix API call failed.");
    return -1;
  }
  m_swoActive.store(false);
  return 0;
}

int CDevice::ReadSWOTrace(U32 port, U32 size, U8* data) {
  if (!data) {
    LogWarnMsg("ReadSWOTrace: invaid data buffer");
    return -1;
  }
  if (size == 0 || size > MAX_SWO_READ) {
    LogWarnMsg("ReadSWOTrace: invalid read request size");
    return -1;
  }
  if (!IsConnected()) {
    LogDebugMsg("ReadSWOTrace: not connected.");
    return -1;
  }
  if (GetHWCapabilityFlag(DEVICE_HW_CAP_SWO) == 0) {
    SetErrorMsg(DEVICE_ERR_SWO, "SWO trace not supported");
    return -1;
  }
  if (!m_swoActive.load()) {
    LogDebugMsg("ReadSWOTrace: SWO trace not started");
    return -1;
  }
  if (m_simpleTraceStarted.load()) {
    SetErrorMsg(DEVICE_ERR_SWO, "SWO trace cannot be used in conjunction with instruction trace");
    return -1;
  }
  const int n = QUORIXARM_SWO_ReadStimulus(static_cast<int>(port), data, size);
  if (n > 0) {
    // Only as many bytes as were just read are flushed, so data that arrived in the meantime stays
    // for the next read.
    U32 taken = static_cast<U32>(n);
    QUORIXARM_SWO_Control(QUORIXARM_SWO_CMD_FLUSH, &taken);
  } else if (n == 0) {
    LogDebugMsg("ReadSWOTrace: 0 bytes read");
  }
  return n;
}

int CDevice::GetCompatibleSWOSpeeds(U32 coreHz, U32 maxItems, U32* speeds) {
  if (!speeds || maxItems == 0) {
    LogWarnMsg("GetCompatibleSWOFreqs: invalid input buffer");
    return -1;
  }
  if (!IsConnected()) {
    LogDebugMsg("GetCompatibleSWOFreqs: not connected");
    return -1;
  }
  if (GetHWCapabilityFlag(DEVICE_HW_CAP_SWO) == 0) {
    LogDebugMsg("GetCompatibleSWOFreqs: SWO not supported");
    return -1;
  }
  const U32 clock = coreHz ? coreHz : m_measuredCoreHz.load();
  // Without a given or measured clock the library is not asked, and the call ends in the warning
  // below.
  const int n = clock ? QUORIXARM_SWO_GetCompatibleSpeeds(clock, 0, speeds, maxItems) : 0;
  // The result is kept within the caller's array. The inner limit stops a maxItems above
  // 0x7FFFFFFF from turning negative in the cast.
  if (n > 0) return std::min(n, static_cast<int>(std::min<U32>(maxItems, 0x7FFFFFFF)));
  LogWarnMsg("Could not find compatible SWO frequencies for CPU clock given.");
  return -1;
}

// ---- core clock -----------------------------------------------------------------------------------------

int CDevice::MeasureCoreSpeed() {
  const U64 ram = GetDeviceRamAddr();
  // The mark ClearDeviceItems sets while no device is known.
  if (ram == ~0ull) {
    SetErrorMsg(DEVICE_ERR_SWO, "MeasureCoreSpeed: invalid RAM address");
    return -1;
  }
  if (!IsConnected()) {
    LogDebugMsg("MeasureCoreSpeed: not connected");
    return -1;
  }
  if (!IsTargetHalted()) {
    LogDebugMsg("MeasureCoreSpeed: not halted");
    return -1;
  }
  // A RAM address of 0 skips the measurement and ends in the same error as a failed one.
  const int r = ram != 0 ? QUORIXARM_MeasureCPUSpeedEx(static_cast<U32>(ram), 1, 1) : 0;
  if (r > 0) {
    char line[64];
    snprintf(line, sizeof line, "Core speed measured at %d Hz", r);
    LogDebugMsg(line);
    // Kept for StartSWOTrace and GetCompatibleSWOSpeeds, which use it when their caller gives no
    // core clock.
    m_measuredCoreHz.store(static_cast<U32>(r));
    return r;
  }
  SetErrorMsg(DEVICE_ERR_SWO, "could not determine core frequency");
  return -1;
}

// ---- jobs -----------------------------------------------------------------------------------------------

int CDevice::ExecuteTraceJob(DEVICE_JOB* job) {
  // Runs one queued trace job on the device. Sizes come from the job, so each case checks that the
  // parameter buffers hold them before casting the pointers. The return value is 0 or -1; counts
  // and values go into the result members.
  switch (job->type) {
    case JT_START_SIMPLE_TRACE:
      job->result = StartSimpleInstTrace();
      return job->result < 0 ? -1 : 0;
    case JT_STOP_SIMPLE_TRACE:
      job->result = StopSimpleInstTrace();
      return job->result < 0 ? -1 : 0;
    case JT_FLUSH_STRACE_BUFFER:
      return FlushSimpleInstTraceBuffer();
    case JT_READ_SIMPLE_TRACE: {
      const U64 count = job->input1;
      // The count is bounded before it is multiplied; the largest read needs 1600000 bytes in
      // parameter 0.
      if (count == 0 || count > MAX_TRACE_READ || !ParamHolds(job, 0, count * sizeof(U64))) return -1;
      auto* info = reinterpret_cast<QUORIX_STRACE_TIMESTAMP_INFO*>(job->param[1]);
      // Parameter 1 is optional: without it the trace is read without timestamps.
      if (info && !ParamHolds(job, 1, count * sizeof(QUORIX_STRACE_TIMESTAMP_INFO))) return -1;
      if (m_semihostingOutstanding.load()) {
        // The target stopped for a semihosting call and runs on after the answer: no halt of the session.
        // A read now would take only the newest of what ran before the stop and leave the older rest to
        // come after what runs next; at the halt that ends the run all of it is read in order.
        job->result = job->result3 = job->result4 = 0;
        job->result2 = static_cast<U64>(static_cast<I64>(GetExecEventCode()));
        return 0;
      }
      int stamps = 0;
      const int r =
          ReadSimpleInstTrace(static_cast<U32>(count), reinterpret_cast<U64*>(job->param[0]), info, &stamps);
      // Goes through U32, so a failed read stores 4294967295 and not -1; failure has to be taken
      // from the return value.
      job->result = static_cast<I64>(static_cast<U32>(r));
      job->result2 = static_cast<U64>(static_cast<I64>(GetExecEventCode()));
      const U32 stopId = Device_GetStopId();
      // 1 for the first read at a halt and 0 for further ones: two reads at stop id 7 give 1, then
      // 0. A failed read uses up the mark too, while the semihosting path above leaves it alone.
      job->result3 = stopId != m_traceReadStopId;
      m_traceReadStopId = stopId;
      job->result4 = static_cast<U64>(stamps);
      return r < 0 ? -1 : 0;
    }
    case JT_READ_INST_STATS: {
      const U64 ranges = job->input1;
      const U64 capacity = job->input2;
      // The limits come before the products, so the multiplications cannot overflow and pass a
      // buffer that is too small.
      if (ranges == 0 || ranges > JOB_PARAM_MAX_LENGTH / 16 || capacity > JOB_PARAM_MAX_LENGTH / 8 ||
          !ParamHolds(job, 0, ranges * 16) || !ParamHolds(job, 1, capacity * 8) ||
          !ParamHolds(job, 2, capacity * 8))
        return -1;
      U64 fetch = 0, skip = 0;
      job->result = ReadSimpleTraceInstStats(
          static_cast<U32>(ranges), reinterpret_cast<const U64*>(job->param[0]), static_cast<U32>(capacity),
          reinterpret_cast<U64*>(job->param[1]), reinterpret_cast<U64*>(job->param[2]), &fetch, &skip);
      job->result2 = fetch;
      job->result3 = skip;
      return job->result < 0 ? -1 : 0;
    }
    case JT_START_SWO_TRACE:
      return StartSWOTrace(static_cast<U32>(job->input1), static_cast<U32>(job->input2),
                           static_cast<U32>(job->input3));
    case JT_STOP_SWO_TRACE:
      return StopSWOTrace(static_cast<U32>(job->input1));
    case JT_READ_SWO_TRACE: {
      const U64 size = job->input2;
      // Checks only that the buffer fits; ReadSWOTrace itself refuses more than MAX_SWO_READ
      // bytes.
      if (size == 0 || size > JOB_PARAM_MAX_LENGTH || !ParamHolds(job, 0, size)) return -1;
      job->result = ReadSWOTrace(static_cast<U32>(job->input1), static_cast<U32>(size), job->param[0]);
      return job->result < 0 ? -1 : 0;
    }
    case JT_SWO_GET_COMPAT_SPEEDS: {
      const U64 count = job->input2;
      if (count == 0 || count > JOB_PARAM_MAX_LENGTH / 4 || !ParamHolds(job, 0, count * 4)) return -1;
      job->result = GetCompatibleSWOSpeeds(static_cast<U32>(job->input1), static_cast<U32>(count),
                                           reinterpret_cast<U32*>(job->param[0]));
      return job->result < 0 ? -1 : 0;
    }
    case JT_MEASURE_CORE_SPEED:
      job->result = MeasureCoreSpeed();
      return job->result < 0 ? -1 : 0;
    default:
      return -1;
  }
}
