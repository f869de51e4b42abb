// Tracepoints and data breakpoints of the probe thread: the two tables, what is given to the probe
// library's trace-event and data-event functions, and the jobs of the breakpoint window. While no probe is
// connected only the tables change, so both survive a disconnection and can be prepared before connecting.
#include <cstdio>
#include <cstring>

#include "foundation/log.h"
#include "platform/quorix/quorix.h"
#include "target/device.h"

// Keeps two tables under one mutex, m_tpMutex, and mirrors them into the probe while it is
// connected. Tracepoints are keyed by address and stay packed at the front of their table; data
// breakpoints are keyed by six fields and stay in their slots, so that table may have holes.
// Setters send a record to the probe and then store it, while an off state is routed to the clear
// path. Tracepoint entries remember the probe's handle, whereas a data breakpoint's handle is
// looked up in the probe each time. Jobs enter through ExecuteEventTableJob, which checks the list
// size before calling the list methods.
bool Wp_SameIdentity(const WP& a, const WP& b) {
  return a.Address == b.Address && a.AddressMask == b.AddressMask && a.MatchValue == b.MatchValue &&
         a.ValueMask == b.ValueMask && a.AccessType == b.AccessType && a.AccessWidth == b.AccessWidth;
}

// Byte and any width both add no size bit here; only Wp_ProbeAccessMask tells them apart. Likewise
// read-only and read-write both leave the write bit clear. The two bytes therefore have to be used
// as a pair, for setting as well as for comparing.
U8 Wp_ProbeAccess(const WP& wp) {
  U8 access = wp.AccessType == AT_WRITE_ONLY ? QUORIXARM_DATA_EVENT_ACCESS_WRITE : 0;
  if (wp.AccessWidth == AW_HALF_WORD) access |= QUORIXARM_DATA_EVENT_ACCESS_SIZE_HALF;
  if (wp.AccessWidth == AW_WORD) access |= QUORIXARM_DATA_EVENT_ACCESS_SIZE_WORD;
  return access;
}

// A set bit takes the matching bit of the access byte out of the comparison. Read-write with any
// width gives 0x10 | 0x01 | 0x06 = 0x17, while write-only with word width stays at 0x10.
U8 Wp_ProbeAccessMask(const WP& wp) {
  U8 mask = 0x10;  // any privilege
  if (wp.AccessType == AT_READ_WRITE) mask |= 0x01;
  if (wp.AccessWidth == AW_ANY) mask |= 0x06;
  return mask;
}

namespace {

// Compares the whole record, padding and symbol included, so a slot must be freed with memset and
// not field by field. Insertion sets InUse to 1, which keeps a used entry from looking free even
// if its other fields are zero.
bool IsFreeWp(const WP& wp) {
  static const WP zero = {};
  return memcmp(&wp, &zero, sizeof wp) == 0;
}

// Masks are compared as the probe holds them: 32-bit words, sign-extended.
bool SameMask(U32 probe, U64 ours) {
  // The upper half of our mask is dropped before comparing: a 64-bit mask of all ones becomes
  // 0xFFFFFFFF and equals a probe mask of 0xFFFFFFFF, both being -1 after the extension.
  return static_cast<I64>(static_cast<I32>(probe)) ==
         static_cast<I64>(static_cast<I32>(static_cast<U32>(ours)));
}

}  // namespace

// ---- tracepoint table -----------------------------------------------------------------------------------

int CDevice::TpFindLocked(U64 address) const {
  // The caller must hold m_tpMutex. The search ends at the first unused entry, which is right only
  // because TpListRemove closes every gap.
  for (U32 i = 0; i < DEVICE_TP_COUNT && m_tpList[i].InUse; ++i) {
    if (m_tpList[i].Address == address) return static_cast<int>(i);
  }
  return -1;
}

// An entry with the same address is overwritten in place and the count stays as it is; a new
// address goes to the end. Returns the index, or -1 when all 256 entries are used by other
// addresses.
int CDevice::TpListInsert(const TP& tp) {
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(m_tpMutex);
    index = TpFindLocked(tp.Address);
    if (index < 0 && m_tpCount < DEVICE_TP_COUNT) {
      index = static_cast<int>(m_tpCount);
      ++m_tpCount;
    }
    if (index >= 0) {
      m_tpList[index] = tp;
      // Set after the copy, since the caller's record may carry InUse 0 and would then end every
      // later search here.
      m_tpList[index].InUse = 1;
    }
  }
  if (index < 0) LogWarnMsg("tracepoint list full");
  return index;
}

int CDevice::TpListRemove(int index) {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  if (index < 0 || index >= static_cast<int>(DEVICE_TP_COUNT) || !m_tpList[index].InUse) return -1;
  // Moves the later entries down by one: removing index 1 of A, B, C leaves A, C and moves 254
  // records. Indexes found before a removal may therefore name another entry afterwards. For the
  // last index the length is 0 and nothing moves.
  memmove(&m_tpList[index], &m_tpList[index + 1], (DEVICE_TP_COUNT - index - 1) * sizeof(TP));
  memset(&m_tpList[DEVICE_TP_COUNT - 1], 0, sizeof(TP));
  if (m_tpCount > 0) --m_tpCount;
  return 0;
}

int CDevice::TpListFind(const TP& tp) const {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  return TpFindLocked(tp.Address);
}

// Returns a copy, so the caller can use it without the lock. An unknown address gives a zeroed
// record, to be recognised by InUse 0 and not by Handle, which is 0 there as well.
TP CDevice::TpListGetByAddr(U64 address) const {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  const int index = TpFindLocked(address);
  return index >= 0 ? m_tpList[index] : TP{};
}

U32 CDevice::TpListGetCount() const {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  return m_tpCount;
}

// Copies all 256 slots, unused ones included; readers have to check InUse.
std::vector<TP> CDevice::TpListCopy() const {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  return std::vector<TP>(std::begin(m_tpList), std::end(m_tpList));
}

// ---- tracepoints in the probe ---------------------------------------------------------------------------

// Removes the probe's trace event of an entry; 0, or the probe's negative result.
int CDevice::ClearTracepointHandle(const TP& tp) {
  if (tp.Handle < 0) return 0;
  // The command takes a pointer to the handle, so a local copy is passed and the const entry stays
  // untouched.
  I32 handle = tp.Handle;
  const int r = QUORIX_STRACE_Control(QUORIX_STRACE_CMD_CLR_TRACE_EVENT, &handle);
  if (r < 0)
    Log_Error(QString::asprintf("Quorix API call failed: clear tracepoint at %llX",
                                static_cast<unsigned long long>(tp.Address)));
  return r < 0 ? -1 : 0;
}

// Connected: gives the tracepoint to the probe and writes the entry. A disabled tracepoint keeps its entry
// but no trace event, and an address holds at most one event: the one it had is replaced.
int CDevice::SetTracepointInProbe(TP& tp) {
  // The handle comes from the table, because the caller's record need not carry the one the probe
  // gave out earlier.
  const TP old = TpListGetByAddr(tp.Address);
  // An event the probe keeps stays in the table with its handle.
  if (old.InUse && old.Handle >= 0 && ClearTracepointHandle(old) != 0) return -1;
  if (tp.State == BP_STATE_DISABLED) {
    tp.Handle = -1;
    TpListInsert(tp);
    return 0;
  }
  QUORIX_STRACE_EVENT_INFO event;
  memset(&event, 0, sizeof event);
  event.SizeofStruct = sizeof event;
  // Any operation other than start is sent as a stop.
  event.Op = tp.Operation != TP_OP_START_TRACE ? QUORIX_STRACE_OP_STOP : QUORIX_STRACE_OP_START;
  event.Addr = tp.Address;
  const int handle = QUORIX_STRACE_Control(QUORIX_STRACE_CMD_SET_TRACE_EVENT, &event);
  if (handle < 0) {
    // The address's earlier event was already cleared above, so an entry left behind would name an
    // event that is gone. If there was no entry, the find gives -1, which TpListRemove refuses
    // without harm.
    TpListRemove(TpListFind(tp));
    Log_Error(QString::asprintf("Quorix API call failed: set tracepoint at %llX",
                                static_cast<unsigned long long>(tp.Address)));
    return -1;
  }
  tp.Handle = handle;
  TpListInsert(tp);
  return handle;
}

// Success is 0 for a cleared, disconnected or disabled tracepoint, but the probe's handle, which
// may be above 0, for one that was set in the probe.
int CDevice::SetTracepoint(TP& tp) {
  if (tp.State == BP_STATE_OFF) return ClearTracepoint(tp);
  if (!IsConnected()) {
    tp.Handle = -1;  // no probe holds it yet
    TpListInsert(tp);
    return 0;
  }
  return SetTracepointInProbe(tp);
}

int CDevice::SetTracepoints(U32 count, const TP* list) {
  if (!list) return 0;
  int done = 0;
  for (U32 i = 0; i < count && i < DEVICE_TP_COUNT; ++i) {
    // The setters write Handle into the record they get, so each works on a copy of the const
    // list. Entries beyond the first 256 are ignored.
    TP copy = list[i];
    if (copy.State == BP_STATE_OFF)
      done += ClearTracepoint(copy) == 0;
    else if (!IsConnected())
      done += SetTracepoint(copy) == 0;
    else
      done += SetTracepointInProbe(copy) >= 0;
  }
  return done;
}

// Clears only the tracepoint asked for; with one entry in the table, and that one asked for, a single
// clear-all call does it.
int CDevice::ClearTracepoint(TP& tp) {
  const TP entry = TpListGetByAddr(tp.Address);
  if (!entry.InUse) return 0;
  // The probe is cleared as a whole here, and the table is emptied only if that succeeds.
  if (TpListGetCount() == 1) return ClearAllTracepoints();
  // Hands the stored record, with its handle and source location, back to the caller.
  tp = entry;
  TpListRemove(TpListFind(entry));
  if (!IsConnected()) return 0;
  return ClearTracepointHandle(entry);
}

int CDevice::ClearTracepoints(U32 count, const TP* list) {
  if (!list) return 0;
  int done = 0;
  for (U32 i = 0; i < count; ++i) {
    TP copy = list[i];
    done += ClearTracepoint(copy) == 0;
  }
  return done;
}

int CDevice::ClearAllTracepoints() {
  if (IsConnected()) {
    const int r = QUORIX_STRACE_Control(QUORIX_STRACE_CMD_CLR_ALL_TRACE_EVENTS, nullptr);
    // The table is left as it was when the probe refuses, so the entries keep their handles for
    // another attempt.
    if (r != 0) {
      LogWarnMsg("ClearAllTracepoints: QUORIX API call failed");
      return r;
    }
  }
  std::lock_guard<std::mutex> lock(m_tpMutex);
  memset(m_tpList, 0, sizeof m_tpList);
  m_tpCount = 0;
  return 0;
}

// ---- data breakpoint table ------------------------------------------------------------------------------

int CDevice::WpListGetInsertPos() const {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  for (U32 i = 0; i < DEVICE_WP_COUNT; ++i) {
    if (IsFreeWp(m_wpList[i])) return static_cast<int>(i);
  }
  return -1;
}

int CDevice::WpListInsert(const WP& wp) {
  // Both lookups take m_tpMutex themselves. It is not recursive, so they have to run before this
  // method locks it.
  int index = WpListFind(wp);
  if (index < 0) index = WpListGetInsertPos();
  if (index < 0) {
    LogWarnMsg("data breakpoint list full");
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_tpMutex);
  // Must be tested before the slot is written: replacing an entry of the same identity leaves the
  // count alone, filling a free slot raises it.
  if (IsFreeWp(m_wpList[index]) && m_wpCount < DEVICE_WP_COUNT) ++m_wpCount;
  m_wpList[index] = wp;
  m_wpList[index].InUse = 1;
  return index;
}

int CDevice::WpListRemove(int index) {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  if (index < 0 || index >= static_cast<int>(DEVICE_WP_COUNT) || IsFreeWp(m_wpList[index])) return -1;
  // Zeroes the slot in place, so the indexes of the other entries stay valid.
  memset(&m_wpList[index], 0, sizeof(WP));
  if (m_wpCount > 0) --m_wpCount;
  return 0;
}

int CDevice::WpListFind(const WP& wp) const {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  for (U32 i = 0; i < DEVICE_WP_COUNT; ++i) {
    // Without the free test, a record whose six identity fields are all zero would match an empty
    // slot.
    if (!IsFreeWp(m_wpList[i]) && Wp_SameIdentity(m_wpList[i], wp)) return static_cast<int>(i);
  }
  return -1;
}

U32 CDevice::WpListGetCount() const {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  return m_wpCount;
}

std::vector<WP> CDevice::WpListCopy() const {
  std::lock_guard<std::mutex> lock(m_tpMutex);
  return std::vector<WP>(std::begin(m_wpList), std::end(m_wpList));
}

// ---- data breakpoints in the probe ----------------------------------------------------------------------

int CDevice::WpFindProbeHandle(const WP& wp) {
  QUORIXARM_WP_INFO info;
  memset(&info, 0, sizeof info);
  info.SizeOfStruct = sizeof info;
  // Index -1 asks for the number of data breakpoints; the loop below then reads them one by one.
  const int n = QUORIXARM_GetWPInfoEx(-1, &info);
  if (n <= 0) return -1;
  // The probe reports the address bits the access width covers as part of the address mask.
  U64 addressMask = wp.AddressMask;
  // A half word covers one address bit and a word two: an address mask of 0x10 with word width is
  // looked for as 0x13. Without this, such a breakpoint would not be found again and would be set
  // twice.
  if (wp.AccessWidth == AW_HALF_WORD) addressMask |= 1;
  if (wp.AccessWidth == AW_WORD) addressMask |= 3;
  for (int i = 0; i < n; ++i) {
    memset(&info, 0, sizeof info);
    info.SizeOfStruct = sizeof info;
    if (QUORIXARM_GetWPInfoEx(i, &info) < 0) continue;
    if (info.Addr == static_cast<U32>(wp.Address) && SameMask(info.AddrMask, addressMask) &&
        info.Access == Wp_ProbeAccess(wp) && info.AccessMask == Wp_ProbeAccessMask(wp) &&
        info.Data == static_cast<U32>(wp.MatchValue) && SameMask(info.DataMask, wp.ValueMask))
      return static_cast<int>(info.Handle);
  }
  return -1;
}

// Connected: brings the probe in line with the record's state. Answers the probe's result (0 when it was
// not called); the record's result and state follow it.
int CDevice::SetWatchpointStep(WP& wp) {
  const int handle = WpFindProbeHandle(wp);
  const bool enabled = wp.State == BP_STATE_ON || wp.State == BP_STATE_ON_HIDDEN;
  int r = wp.Result;
  if (handle < 0 && enabled) {
    QUORIXARM_DATA_EVENT event;
    memset(&event, 0, sizeof event);
    event.SizeOfStruct = sizeof event;
    event.Type = QUORIXARM_EVENT_TYPE_DATA_BP;
    event.Addr = static_cast<U32>(wp.Address);
    event.AddrMask = static_cast<U32>(wp.AddressMask);
    event.Data = static_cast<U32>(wp.MatchValue);
    event.DataMask = static_cast<U32>(wp.ValueMask);
    event.Access = Wp_ProbeAccess(wp);
    event.AccessMask = Wp_ProbeAccessMask(wp);
    U32 probeHandle = 0;
    r = QUORIXARM_SetDataEvent(&event, &probeHandle);
    if (r < 0) {
      wp.Result = r;
      // A refused breakpoint stays in the table as disabled, with the error code in Result.
      wp.State = BP_STATE_DISABLED;
      char line[96];
      snprintf(line, sizeof line, "SetWatchpoint: QUORIX API call failed with error code %d", r);
      LogWarnMsg(line);
    } else {
      r = 0;
      wp.Result = 0;
    }
  } else if (handle >= 0 && wp.State == BP_STATE_DISABLED) {
    r = QUORIXARM_ClrDataEvent(static_cast<U32>(handle));
    if (r != 0) {
      wp.Result = r;
      LogWarnMsg("SetWatchpoint: QUORIX API call failed");
    } else {
      wp.Result = 0;
    }
  }
  WpListInsert(wp);
  return r;
}

int CDevice::SetWatchpoint(WP& wp) {
  if (wp.State == BP_STATE_OFF) return ClearWatchpoint(wp);
  if (!IsConnected()) {
    WpListInsert(wp);
    return 0;
  }
  SetWatchpointStep(wp);
  return wp.Result;
}

int CDevice::SetWatchpoints(U32 count, const WP* list) {
  if (!list) return 0;
  int done = 0;
  for (U32 i = 0; i < count && i < DEVICE_WP_COUNT; ++i) {
    WP copy = list[i];
    int r = 0;
    if (copy.State == BP_STATE_OFF)
      r = ClearWatchpoint(copy);
    else if (!IsConnected())
      WpListInsert(copy);
    else
      r = SetWatchpointStep(copy);
    done += r == 0;
  }
  return done;
}

int CDevice::ClearWatchpoint(const WP& wp) {
  if (IsConnected()) {
    const int handle = WpFindProbeHandle(wp);
    // The probe goes first: if it refuses, the table keeps the entry. A breakpoint the probe
    // doesn't hold is simply dropped from the table.
    if (handle >= 0 && QUORIXARM_ClrDataEvent(static_cast<U32>(handle)) != 0) {
      LogWarnMsg("ClearWatchpoint: QUORIX API call failed");
      return -1;
    }
  }
  const int index = WpListFind(wp);
  if (index >= 0) WpListRemove(index);
  return 0;
}

int CDevice::ClearWatchpoints(U32 count, const WP* list) {
  if (!list) return 0;
  int done = 0;
  for (U32 i = 0; i < count; ++i) done += ClearWatchpoint(list[i]) == 0;
  return done;
}

int CDevice::ClearAllWatchpoints() {
  if (IsConnected() && QUORIXARM_ClrDataEvent(QUORIXARM_DATA_EVENT_HANDLE_ALL) != 0) {
    LogWarnMsg("ClearAllWatchpoints: QUORIX API call failed");
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_tpMutex);
  memset(m_wpList, 0, sizeof m_wpList);
  m_wpCount = 0;
  return 0;
}

int CDevice::ClearAllWatchpoints(BP_STATES state) {
  int done = 0;
  // Walks a copy, because ClearWatchpoint locks m_tpMutex and changes the table during the loop.
  for (const WP& entry : WpListCopy()) {
    if (IsFreeWp(entry) || entry.State != state) continue;
    done += ClearWatchpoint(entry) == 0;
  }
  return done;
}

// ---- jobs -----------------------------------------------------------------------------------------------

int CDevice::ExecuteEventTableJob(DEVICE_JOB* job) {
  const U64 n = job->input1;
  switch (job->type) {
    case JT_SET_WPS:
    case JT_CLEAR_WPS: {
      // The division bounds n first, so that n * sizeof(WP) can't overflow and the cast to U32
      // loses nothing. An empty list skips the parameter check, and the list methods then touch no
      // record.
      if (n > JOB_PARAM_MAX_LENGTH / sizeof(WP) || (n != 0 && !ParamHolds(job, 0, n * sizeof(WP)))) return -1;
      const auto* list = reinterpret_cast<const WP*>(job->param[0]);
      job->result = job->type == JT_SET_WPS ? SetWatchpoints(static_cast<U32>(n), list)
                                            : ClearWatchpoints(static_cast<U32>(n), list);
      return 0;
    }
    case JT_CLEAR_ALL_WPS:
      job->result = ClearAllWatchpoints();
      return static_cast<int>(job->result);
    case JT_SET_TPS:
    case JT_CLEAR_TPS: {
      if (n > JOB_PARAM_MAX_LENGTH / sizeof(TP) || (n != 0 && !ParamHolds(job, 0, n * sizeof(TP)))) return -1;
      const auto* list = reinterpret_cast<const TP*>(job->param[0]);
      job->result = job->type == JT_SET_TPS ? SetTracepoints(static_cast<U32>(n), list)
                                            : ClearTracepoints(static_cast<U32>(n), list);
      return 0;
    }
    case JT_CLEAR_ALL_TPS:
      job->result = ClearAllTracepoints();
      // ClearAllTracepoints may return the probe's own code, which stays in the result while the
      // job reports just 0 or -1.
      return job->result == 0 ? 0 : -1;
    default:
      return -1;
  }
}
