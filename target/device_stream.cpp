// Streams drained by periodic read jobs while the target runs: high-speed sampling (HSS), power trace and
// the KVX terminal channels; and the probe's supply of power to the target.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_session.h"
#include "target/kvx_buffer_sizes.h"

namespace {

// Converts between sample counts and bytes: power trace jobs count samples, while their parameter
// buffers are sized and checked in bytes.
constexpr U32 POWER_SAMPLE_BYTES = sizeof(QUORIX_POWERTRACE_ITEM);
constexpr U32 KVX_ANSWER_SIZE = 513;
// Limit in characters, without the terminating zero, on the command that BuildKVXSearchRangesCmd
// assembles.
constexpr size_t KVX_COMMAND_MAX = 1023;

// Called for a non-zero start result only. A code without its own text ends up as "Unspecified
// error", and the number itself is not logged.
const char* HssStartReason(int r) {
  switch (r) {
    case QUORIX_HSS_ERR_NO_MEMORY:
      return "Failed to allocate memory for one or more buffers on the debug probe side";
    case QUORIX_HSS_ERR_TOO_MANY_BLOCKS:
      return "Too many memory blocks specified";
    case QUORIX_HSS_ERR_NOT_SUPPORTED:
      return "Target hardware does not support high speed sampling";
    default:
      return "Unspecified error";
  }
}

// The variable is read at each call, so clearing it while KVX runs makes ReadKVX and WriteKVX
// refuse at once, although m_kvxActive stays set.
bool KvxEnabled() { return Device_GetSysVar(VAR_KVX_ENABLED) != 0; }

}  // namespace

// Resets the host's bookkeeping only: no command goes to the probe. To end streams that still run,
// StopStreams has to come first, because it decides by the flags cleared here.
void CDevice::ResetStreamState() {
  m_hssActive.store(false);
  m_powerTraceActive.store(false);
  m_kvxActive.store(false);
  m_simpleTraceStarted.store(false);
  m_simpleTraceUsed.store(false);
  m_swoActive.store(false);
  m_measuredCoreHz.store(0);
  m_instStats.clear();
  m_instStats.shrink_to_fit();
  // A new connection starts with a probe that holds no configuration and no trace events.
  memset(&m_powerConfig, 0, sizeof m_powerConfig);
  // Goes with the zeroed m_powerConfig. A real setup has a non-zero SizeOfStruct and so differs
  // from it, which makes the next StartPowerTrace send its configuration instead of reusing this 0
  // Hz.
  m_powerSelectedHz = 0;
  // Guards the walk over m_tpList. Entries in use stay in the list and lose just their handle,
  // which belonged to the previous connection.
  std::lock_guard<std::mutex> lock(m_tpMutex);
  for (TP& tp : m_tpList) {
    if (tp.InUse) tp.Handle = -1;
  }
}

// Checks each flag first, so a stream that is not running causes no call and no log line. Must run
// while the connection still stands: without one, StopKVX and StopHSS return before they clear
// their flags. The stop results are ignored, so one failure does not keep the next stream from
// being stopped.
void CDevice::StopStreams() {
  if (m_kvxActive.load()) StopKVX();
  if (m_hssActive.load()) StopHSS();
  if (m_swoActive.load()) StopSWOTrace(0xFFFFFFFFu);
  if (m_simpleTraceStarted.load()) StopSimpleInstTrace();
}

// ---- high-speed sampling --------------------------------------------------------------------------------

int CDevice::StartHSS(U32 count, const U64* ranges, I32 intervalUs, U32 flags) {
  // The bound on count also keeps the loop below inside the block table. ranges holds count pairs
  // of U64, start then end.
  if (!ranges || count == 0 || count > QUORIX_HSS_MAX_BLOCKS) {
    LogWarnMsg("StartHSS: invalid address range input");
    return -1;
  }
  if (!IsConnected()) {
    LogDebugMsg("StartHSS: not connected");
    return -1;
  }
  // A negative interval is not an error; it is passed on as 0.
  if (intervalUs < 0) intervalUs = 0;
  // The library's table: 8192 zeroed bytes, room for every block it takes.
  std::vector<QUORIX_HSS_MEM_BLOCK_DESC> table(8192 / sizeof(QUORIX_HSS_MEM_BLOCK_DESC));
  LogDebugMsg("Starting HSS");
  for (U32 i = 0; i < count; ++i) {
    // Each pair is start and exclusive end, turned into address and length: 0x20000000 and
    // 0x20000010 give Addr 0x20000000 and NumBytes 16. Both values are cut to 32 bits, and the end
    // must not lie below the start because the subtraction is unsigned.
    table[i].Addr = static_cast<U32>(ranges[2 * i]);
    table[i].NumBytes = static_cast<U32>(ranges[2 * i + 1] - ranges[2 * i]);
    char line[96];
    snprintf(line, sizeof line, "%u: Addr=%X, NumBytes=%u", i, table[i].Addr, table[i].NumBytes);
    LogDebugMsg(line);
  }
  const int r = QUORIX_HSS_Start(table.data(), static_cast<int>(count), intervalUs, static_cast<int>(flags));
  // Only 0 is success here. A positive answer is treated as a failure too, unlike with the power
  // trace commands, where just negative values are errors.
  if (r == 0) {
    m_hssActive.store(true);
    return 0;
  }
  char line[160];
  snprintf(line, sizeof line, "StartHSS: %s", HssStartReason(r));
  LogWarnMsg(line);
  return -1;
}

int CDevice::StopHSS() {
  if (!IsConnected()) {
    LogDebugMsg("StopHSS: Not connected");
    return -1;
  }
  if (!m_hssActive.load()) {
    LogDebugMsg("StopHSS: hss data capture not active");
    return -1;
  }
  LogDebugMsg("Stopping HSS");
  const int r = QUORIX_HSS_Stop();
  // Cleared before the result is looked at, so sampling counts as ended even when the call failed,
  // and later reads are refused.
  m_hssActive.store(false);
  if (r < 0) {
    LogWarnMsg("StopHSS: QUORIX API call failed");
    return -1;
  }
  return 0;
}

// Returns the library's non-negative result, or 0 for a refused or failed read. The 0 alone does
// not tell "no data yet" from "not running"; ExecuteStreamJob therefore looks at the connection
// and m_hssActive as well.
int CDevice::ReadHSS(U32 size, U8* buffer) {
  char line[96];
  if (!buffer) {
    LogWarnMsg("ReadHSS: invalid data buffer");
  } else if (size == 0) {
    snprintf(line, sizeof line, "ReadHSS: invalid transfer size: %d bytes", static_cast<int>(size));
    LogWarnMsg(line);
  } else if (!m_hssActive.load()) {
    LogDebugMsg("ReadHSS: not started");
  } else if (!IsConnected()) {
    LogDebugMsg("ReadHSS: not connected");
  } else {
    const int r = QUORIX_HSS_Read(buffer, size);
    if (r >= 0) return r;
    LogWarnMsg("ReadHSS: QUORIX API call failed");
  }
  return 0;
}

// ---- power trace ----------------------------------------------------------------------------------------

int CDevice::StartPowerTrace(U32 channelMask, U32 frequencyHz, U32 refSelect, U32 enableCondition) {
  if (!IsConnected()) {
    LogDebugMsg("StartPowerTrace: not connected");
    return -1;
  }
  // The library answers 0 when it can sample, as the capability read at the connection takes it.
  QUORIX_POWERTRACE_CAPS caps;
  memset(&caps, 0, sizeof caps);
  caps.SizeOfStruct = sizeof caps;
  // A channel the probe lacks rejects the whole request: with a supported mask of 0x3, a request
  // for 0x5 leaves 0x4 and fails. A failed capability query ends in the same message.
  if (QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_GET_CAPS, nullptr, &caps) != 0 ||
      (channelMask & ~caps.ChannelMask) != 0) {
    LogErrorMsg("StartPowerTrace: not all of the selected channels are supported.");
    return -1;
  }
  QUORIX_POWERTRACE_SETUP setup;
  // Zeroing matters beyond the unset fields: the structure is compared with memcmp below, and
  // stray padding bytes would make equal setups look different.
  memset(&setup, 0, sizeof setup);
  setup.SizeOfStruct = sizeof setup;
  setup.ChannelMask = channelMask;
  setup.SampleFreq = frequencyHz;
  setup.RefSelect = refSelect;
  setup.EnableCond = enableCondition;
  // Takes bit 0x2 from the capabilities kept in m_powerTraceCaps, not from the ones just read. The
  // same capability bit selects the time unit further down.
  setup.Flags = (m_powerTraceCaps.Flags & 0x2) ? 2 : 0;
  // An unchanged configuration is not sent again; the probe still runs at the frequency it chose for it.
  int selected = m_powerSelectedHz;
  if (memcmp(&setup, &m_powerConfig, sizeof setup) != 0) {
    selected = QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_SETUP, &setup, nullptr);
    // Only an accepted setup is remembered. After a refusal the old configuration stays stored, so
    // repeating the refused request sends it again instead of skipping it.
    if (selected >= 0) {
      m_powerConfig = setup;
      m_powerSelectedHz = selected;
    }
  }
  char line[256];
  if (selected < 0) {
    snprintf(line, sizeof line, "StartPowerTrace: configuration returned error code %d", selected);
    LogErrorMsg(line);
    return -1;
  }
  // A different frequency is reported but does not stop the start. Asked for 10000 and given 9000,
  // the method logs both, starts the trace and returns 9000.
  if (static_cast<U32>(selected) != frequencyHz) {
    char asked[20], chosen[20];
    LogErrorMsg(Msg_Format(131, line, sizeof line, Util_FormatFrequency(static_cast<I32>(frequencyHz), asked),
                           Util_FormatFrequency(selected, chosen)));
  }
  memset(&caps, 0, sizeof caps);
  caps.SizeOfStruct = sizeof caps;
  const bool micro = QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_GET_CAPS, nullptr, &caps) == 0 &&
                     (caps.Flags & 0x2) != 0;
  // Set before the start command, so the unit is in place before samples of this run can arrive.
  // If the second capability query fails, the unit is 1000.
  m_powerSampleTimeUnit.store(micro ? 1000000 : 1000);
  LogDebugMsg("Starting Power Trace");
  const int r = QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_START, nullptr, nullptr);
  if (r < 0) {
    char reason[160];
    snprintf(line, sizeof line, "StartPowerTrace: %s", Msg_Format(132, reason, sizeof reason, r));
    LogErrorMsg(line);
    return r;
  }
  m_powerTraceActive.store(true);
  // The return value is the frequency in effect, not 0, so callers must test for a negative value
  // to detect failure. The job hands it on in result2.
  return selected;
}

int CDevice::StopPowerTrace() {
  if (!IsConnected()) {
    LogDebugMsg("StopPowerTrace: Not connected");
    return -1;
  }
  if (!m_powerTraceActive.load()) {
    LogDebugMsg("StopPowerTrace: power trace not started");
    return -1;
  }
  LogDebugMsg("Stopping Power Trace");
  const int r = QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_STOP, nullptr, nullptr);
  // From here ReadPowerTrace refuses ordinary reads, which is why the final read scheduled below
  // has to set its allow-when-stopped input.
  m_powerTraceActive.store(false);
  if (r < 0) {
    LogWarnMsg("StopPowerTrace: QUORIX API call failed");
    return -1;
  }
  // A positive answer to the stop command is the number of samples left. It becomes the sample
  // count of the job, and input2 = 1 lets that job read although the trace is no longer active.
  if (r > 0) {
    // The samples the probe still holds reach the window through one last read.
    DEVICE_JOB job;
    memset(&job, 0, sizeof job);
    job.type = JT_READ_POWER_TRACE;
    job.input1 = static_cast<U64>(r);
    job.input2 = 1;
    // The buffer is sized in bytes: r samples times the size of one item. If it cannot be
    // allocated, the remaining samples are not fetched, yet the stop still returns 0.
    if (AllocJobParam(&job, 0, static_cast<U32>(r) * POWER_SAMPLE_BYTES) == 0) ScheduleJob(&job, 3);
  }
  return 0;
}

// Does not require an active trace and leaves m_powerTraceActive as it is.
int CDevice::FlushPowerTrace() {
  if (!IsConnected()) {
    LogDebugMsg("FlushPowerTrace: Not connected");
    return -1;
  }
  LogDebugMsg("Flushing Quorix's power trace buffer");
  if (QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_FLUSH, nullptr, nullptr) < 0) {
    LogWarnMsg("FlushPowerTrace: QUORIX API call failed");
    return -1;
  }
  return 0;
}

// numSamples counts samples, so the buffer must hold numSamples * POWER_SAMPLE_BYTES bytes. As in
// ReadHSS, a refused or failed read returns 0, not a negative value.
int CDevice::ReadPowerTrace(U32 numSamples, U8* samples, bool allowWhenStopped) {
  if (!samples) {
    LogWarnMsg("ReadPowerTrace: invalid data buffer");
  } else if (numSamples == 0) {
    char line[96];
    snprintf(line, sizeof line, "ReadPowerTrace: invalid transfer size: %u samples", numSamples);
    LogWarnMsg(line);
  } else if (!m_powerTraceActive.load() && !allowWhenStopped) {
    LogDebugMsg("ReadPowerTrace: not started");
  } else if (!IsConnected()) {
    LogDebugMsg("ReadPowerTrace: not connected");
  } else {
    LogDebugMsg("Reading Power Trace");
    const int r = QUORIX_POWERTRACE_Read(samples, numSamples);
    if (r >= 0) return r;
    LogWarnMsg("ReadPowerTrace: QUORIX API call failed");
  }
  return 0;
}

// ---- target power ---------------------------------------------------------------------------------------

int CDevice::TurnOnTargetPower() {
  char command[64], answer[256];
  snprintf(command, sizeof command, "%s=1", Device_GetQuorixCmdName(QUORIX_CMD_SUPPLY_POWER));
  // Reduces the command's result to a flag: any non-zero value, negative ones included, becomes 1.
  return ExecQuorixCmd(command, sizeof answer, answer, 1) != 0 ? 1 : 0;
}

// ---- KVX ------------------------------------------------------------------------------------------------

namespace {

// Runs a KVX set-up command: 0, or -1 when the probe answered with an error and a failure result.
int ExecKvxCommand(CDevice* device, const char* command) {
  char answer[KVX_ANSWER_SIZE];
  const int r = device->ExecQuorixCmd(command, sizeof answer, answer, 1);
  if (answer[0] && r != 0) {
    // The 64 extra bytes take the 24 characters of fixed text in front, so the longest answer is
    // logged uncut.
    char line[KVX_ANSWER_SIZE + 64];
    snprintf(line, sizeof line, "Quorix API call failed: %s", answer);
    device->LogWarnMsg(line);
    return -1;
  }
  return 0;
}

}  // namespace

int CDevice::InitKVXCtrlBlockAddr() {
  const U64 address = GetQuorixSettings()->KVXCtrlBlockAddr;
  // An address with all bits set means none is configured: no command is sent, and that counts as
  // success.
  if (address == ~0ull) return 0;
  char command[64];
  snprintf(command, sizeof command, "%s 0x%llx", Device_GetQuorixCmdName(QUORIX_CMD_SET_KVX_ADDR),
           static_cast<unsigned long long>(address));
  return ExecKvxCommand(this, command);
}

// Returns how many ranges the command holds, which may be fewer than the settings list. With no
// ranges it returns 0 and leaves the command empty, so the caller must not send it.
int CDevice::BuildKVXSearchRangesCmd(const QUORIX_SETTINGS& settings, std::string* command) {
  const I32 n = std::min<I32>(settings.NumKVXSearchRanges, static_cast<I32>(QUORIX_MAX_KVX_SEARCH_RANGES));
  command->clear();
  if (n <= 0) return 0;
  char term[64];
  snprintf(term, sizeof term, "%s 0x%llX 0x%llX", Device_GetQuorixCmdName(QUORIX_CMD_SET_KVX_SEARCH_RANGES),
           static_cast<unsigned long long>(settings.KVXSearchRanges[0].start),
           static_cast<unsigned long long>(settings.KVXSearchRanges[0].size));
  *command = term;
  // Only whole ranges go into the command: a number cut short would name another range.
  for (I32 i = 1; i < n; ++i) {
    snprintf(term, sizeof term, ", 0x%llX 0x%llX",
             static_cast<unsigned long long>(settings.KVXSearchRanges[i].start),
             static_cast<unsigned long long>(settings.KVXSearchRanges[i].size));
    // The index equals the number of ranges already appended. A term has at most 39 characters; if
    // the command stands at 990 when i is 20, 1029 exceeds 1023, and 20 is returned for ranges 0
    // to 19.
    if (command->size() + strlen(term) > KVX_COMMAND_MAX) return i;
    *command += term;
  }
  return n;
}

int CDevice::InitKVXSearchRanges() {
  // The GUI thread may append meanwhile: the command is built from a copy taken under the table's lock.
  const std::vector<KVX_SEARCH_RANGE> ranges = GetKVXSearchRanges();
  // Serves only to carry the ranges to the builder; just the count and the table are filled in.
  QUORIX_SETTINGS s{};
  s.NumKVXSearchRanges = static_cast<I32>(ranges.size());
  std::copy(ranges.begin(), ranges.end(), s.KVXSearchRanges);
  std::string command;
  const int used = BuildKVXSearchRangesCmd(s, &command);
  if (used == 0) return 0;
  // A shortened list is still sent; the ranges at its end are dropped with a warning.
  if (used < s.NumKVXSearchRanges) {
    char line[96];
    snprintf(line, sizeof line, "InitKVXSearchRanges: %d of %d search ranges fit into the command", used,
             static_cast<int>(s.NumKVXSearchRanges));
    LogWarnMsg(line);
  }
  return ExecKvxCommand(this, command.c_str());
}

namespace {
// Size of each up buffer, 0 while unknown. ReadKVX fills it, StartKVX clears it, and
// Device_GetKVXUpBufferSize reads it without a lock, hence the atomics. It is shared by the whole
// process, not kept per CDevice.
std::atomic<U32> KvxUpSizes[16];
}  // namespace

// 0 means unknown, either because the index is out of range or because the size has not been
// obtained since the last start. Callers must not take it for an empty ring or divide by it.
U32 Device_GetKVXUpBufferSize(U32 index) {
  return index < std::size(KvxUpSizes) ? KvxUpSizes[index].load() : 0;
}

int CDevice::StartKVX() {
  if (!IsConnected()) {
    LogDebugMsg("StartKVX: Not connected");
    return -1;
  }
  if (GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 0) {
    LogDebugMsg("StartKVX: not supported");
    return -1;
  }
  // Ranges and address are sent before the start command, so that they are set when KVX starts.
  // Their results are ignored: a failed set-up command leaves a warning, and the start goes on.
  InitKVXSearchRanges();
  InitKVXCtrlBlockAddr();
  // The target may have set up other buffers since the last run, so the sizes are forgotten and
  // ReadKVX asks for them again.
  for (std::atomic<U32>& size : KvxUpSizes) size.store(0);
  LogDebugMsg("Starting KVX");
  if (QUORIX_KVX_Control(QUORIX_KVX_CMD_START, nullptr) == 0) {
    m_kvxActive.store(true);
    return 0;
  }
  LogWarnMsg("StartKVX: QUORIX API call failed: ");
  return -1;
}

int CDevice::StopKVX() {
  if (!IsConnected()) {
    LogDebugMsg("StopKVX: Not connected");
    return -1;
  }
  // Stopping KVX that is not running succeeds with 0, whereas StopHSS and StopPowerTrace answer -1
  // in that case. A failed stop command is logged and also ends in 0.
  if (m_kvxActive.load()) {
    LogDebugMsg("Stopping KVX");
    const int r = QUORIX_KVX_Control(QUORIX_KVX_CMD_STOP, nullptr);
    m_kvxActive.store(false);
    if (r != 0) LogWarnMsg("StopKVX: QUORIX API call failed");
  } else {
    LogDebugMsg("StopKVX: KVX not started");
  }
  return 0;
}

// Every refusal or failure gives -1, so 0 means a successful read without data, unlike in ReadHSS
// and ReadPowerTrace.
int CDevice::ReadKVX(U32 bufferIndex, U32 size, U8* data) {
  if (!data) {
    LogWarnMsg("ReadKVX: invalid data buffer");
  } else if (size == 0) {
    char line[96];
    snprintf(line, sizeof line, "ReadKVX: invalid transfer size: %d bytes", static_cast<int>(size));
    LogWarnMsg(line);
  } else if (!KvxEnabled()) {
    LogDebugMsg("ReadKVX: not enabled");
  } else if (!m_kvxActive.load()) {
    LogDebugMsg("ReadKVX: not started");
  } else if (!IsConnected()) {
    LogDebugMsg("ReadKVX: not connected");
  } else if (!IsBackgroundMemAccessAvailable()) {
    LogDebugMsg("ReadKVX: target does not support background memory access");
  } else {
    const int r = QUORIX_KVX_Read(bufferIndex, data, size);
    // A read that succeeds with no data is enough to trigger the query. If the query fails or
    // reports size 0, the entry stays 0 and the next successful read asks again.
    if (r >= 0 && bufferIndex < std::size(KvxUpSizes) && KvxUpSizes[bufferIndex].load() == 0) {
      // The reader paces itself by the ring's size: asked once, when the target has set the block up.
      QUORIX_KVX_BUFFER_DESC desc;
      std::memset(&desc, 0, sizeof desc);
      desc.BufferIndex = static_cast<int32_t>(bufferIndex);
      desc.Direction = 0;
      if (QUORIX_KVX_Control(QUORIX_KVX_CMD_GETDESC, &desc) == 0)
        KvxUpSizes[bufferIndex].store(desc.SizeOfBuffer);
    }
    if (r >= 0) return r;
    LogWarnMsg("ReadKVX: QUORIX API call failed");
  }
  return -1;
}

// Most refusals return 0, while missing background access and a failed call return a negative
// value. The write job treats both as failure, since it compares the result with its non-zero
// size. A successful call may also accept fewer bytes than asked.
int CDevice::WriteKVX(U32 bufferIndex, U32 size, const U8* data) {
  if (!data) {
    LogWarnMsg("WriteKVX: invalid data buffer");
  } else if (size == 0) {
    LogWarnMsg("WriteKVX: invalid transfer size");
  } else if (!IsConnected()) {
    LogDebugMsg("WriteKVX: Not connected");
  } else if (!KvxEnabled()) {
    LogDebugMsg("WriteKVX: not enabled");
  } else if (!m_kvxActive.load()) {
    LogDebugMsg("WriteKVX: not started");
  } else if (!IsBackgroundMemAccessAvailable()) {
    LogDebugMsg("WriteKVX: target does not support background memory access");
    return -1;
  } else {
    const int r = QUORIX_KVX_Write(bufferIndex, data, size);
    if (r >= 0) return r;
    LogWarnMsg("WriteKVX: QUORIX API call failed");
    return r;
  }
  return 0;
}

// ---- jobs -----------------------------------------------------------------------------------------------

int CDevice::ExecuteStreamJob(DEVICE_JOB* job) {
  switch (job->type) {
    case JT_START_KVX:
      return StartKVX();
    case JT_STOP_KVX:
      return StopKVX();
    case JT_READ_KVX: {
      const U64 size = job->input2;
      // The size is checked as 64 bits before it is narrowed: 0x100000010 would otherwise pass as
      // 16. ParamHolds then ties it to the buffer the job really carries.
      if (size == 0 || size > JOB_PARAM_MAX_LENGTH || !ParamHolds(job, 0, size)) return -1;
      job->result = ReadKVX(static_cast<U32>(job->input1), static_cast<U32>(size), job->param[0]);
      return job->result < 0 ? -1 : 0;
    }
    case JT_WRITE_KVX: {
      const U64 size = job->input2;
      if (size == 0 || size > JOB_PARAM_MAX_LENGTH || !ParamHolds(job, 0, size)) return -1;
      const int r = WriteKVX(static_cast<U32>(job->input1), static_cast<U32>(size), job->param[0]);
      // result2 carries the bytes written even if the job fails: 8 of 16 written gives result2 = 8
      // and result = -1, so the sender can continue with the rest.
      job->result2 = static_cast<U64>(r < 0 ? 0 : r);
      job->result = r >= 0 && static_cast<U64>(r) == size ? 0 : -1;
      return static_cast<int>(job->result);
    }
    case JT_START_HSS: {
      const U64 count = job->input1;
      const U64* ranges = nullptr;
      // Each range takes 16 bytes, two U64. If the count or the buffer does not fit, ranges stays
      // null and StartHSS rejects the request with its own warning; this also covers a count too
      // large for the 32-bit cast below.
      if (count != 0 && count <= QUORIX_HSS_MAX_BLOCKS && ParamHolds(job, 0, count * 16))
        ranges = reinterpret_cast<const U64*>(job->param[0]);
      return StartHSS(static_cast<U32>(count), ranges, static_cast<I32>(job->input2),
                      static_cast<U32>(job->input3));
    }
    case JT_STOP_HSS:
      return StopHSS();
    case JT_READ_HSS: {
      const U64 size = job->input1;
      if (size == 0 || size > JOB_PARAM_MAX_LENGTH || !ParamHolds(job, 0, size)) return -1;
      job->result = ReadHSS(static_cast<U32>(size), job->param[0]);
      // Nothing new is no failure; a read the device refused is.
      return job->result > 0 || (IsConnected() && m_hssActive.load()) ? 0 : -1;
    }
    case JT_START_POWER_TRACE: {
      const int r = StartPowerTrace(static_cast<U32>(job->input1), static_cast<U32>(job->input2),
                                    static_cast<U32>(job->input3), static_cast<U32>(job->input4));
      // Widened through I64 to keep the sign, so an error code of -1 arrives as all ones and can
      // be cast back.
      job->result2 = static_cast<U64>(static_cast<I64>(r));
      return r < 0 ? -1 : 0;
    }
    case JT_STOP_POWER_TRACE:
      return StopPowerTrace();
    case JT_FLUSH_POWER_TRACE:
      return FlushPowerTrace();
    case JT_READ_POWER_TRACE: {
      const U64 n = job->input1;
      // Dividing the limit, not multiplying n, keeps a huge count from overflowing; the product in
      // the next check is then within the limit.
      if (n == 0 || n > JOB_PARAM_MAX_LENGTH / POWER_SAMPLE_BYTES ||
          !ParamHolds(job, 0, n * POWER_SAMPLE_BYTES))
        return -1;
      // Only the low byte of input2 counts: 1, as set by StopPowerTrace, allows the read, while
      // 0x100 does not.
      const bool allowWhenStopped = (job->input2 & 0xFF) != 0;
      job->result = ReadPowerTrace(static_cast<U32>(n), job->param[0], allowWhenStopped);
      // An empty read is fine while connected if the trace runs or the read was allowed after the
      // stop, so a final read that finds nothing does not fail.
      return job->result > 0 || (IsConnected() && (m_powerTraceActive.load() || allowWhenStopped)) ? 0 : -1;
    }
    default:
      return -1;
  }
}
