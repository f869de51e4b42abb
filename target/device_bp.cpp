// The device breakpoint list: the table of code breakpoints given to the probe, the hidden (temporary)
// breakpoints of run-to and semihosting, the implementation types the probe chose, and the breakpoints
// taken out of the probe around a flash download. While no probe is connected only the table changes, so
// breakpoints survive a disconnection and can be prepared before connecting.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_session.h"
#include "target/device_step.h"

namespace {

// Any type other than ANY and HARD, flash and RAM types included, is requested from the probe as a
// software breakpoint.
U32 ProbeTypeWord(BP_TYPES type) {
  switch (type) {
    case BP_TYPE_ANY:
      return QUORIXARM_BP_TYPE_ANY;
    case BP_TYPE_HARD:
      return QUORIXARM_BP_TYPE_HARD;
    default:
      return QUORIXARM_BP_TYPE_SOFT;
  }
}

}  // namespace

// ---- table primitives -----------------------------------------------------------------------------------

int CDevice::BpFindLocked(U64 address) const {
  for (U32 i = 0; i < DEVICE_BP_COUNT && m_bpList[i].InUse; ++i) {
    if (m_bpList[i].Address == address) return static_cast<int>(i);
  }
  return -1;
}

// Closes the gap by moving the later entries down one place, then zeroes the last slot so no stale
// copy stays in use. Removing index 1 of entries A, B, C leaves A, C. The caller holds the lock
// and has checked the index.
void CDevice::BpRemoveAtLocked(U32 index) {
  memmove(&m_bpList[index], &m_bpList[index + 1], (DEVICE_BP_COUNT - index - 1) * sizeof(BP));
  memset(&m_bpList[DEVICE_BP_COUNT - 1], 0, sizeof(BP));
  if (m_bpCount > 0) --m_bpCount;
}

// Updates the entry with this address, or appends one at index m_bpCount, so an address never
// takes two slots. An existing entry keeps its HitCount and EvaluateOnHit. Returns the index, or
// -1 when a new address finds the table full.
int CDevice::BpListInsert(U64 address, BP_STATES state, BP_TYPES type) {
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(m_bpMutex);
    index = BpFindLocked(address);
    if (index < 0 && m_bpCount < DEVICE_BP_COUNT) {
      index = static_cast<int>(m_bpCount);
      ++m_bpCount;
    }
    if (index >= 0) {
      BP& e = m_bpList[index];
      e.Address = address;
      e.State = state;
      e.Type = type;
      // The earlier implementation type no longer applies once the breakpoint is set anew;
      // UpdateBPImplTypes fills it in again.
      e.ActualType = 0;
      e.InUse = 1;
    }
  }
  if (index < 0) LogErrorMsg("breakpoint list full.");
  return index;
}

// Changes the table only: the probe is not told, unlike with ClearBreakpoint. Indexes above the
// removed one drop by one.
int CDevice::BpListRemove(int index) {
  std::lock_guard<std::mutex> lock(m_bpMutex);
  if (index < 0 || index >= static_cast<int>(DEVICE_BP_COUNT) || !m_bpList[index].InUse) return -1;
  BpRemoveAtLocked(static_cast<U32>(index));
  return 0;
}

// Returns a copy, so the caller can use it after the lock is gone. An unknown address gives an
// all-zero entry, which callers recognise by InUse being 0.
BP CDevice::BpListGetByAddr(U64 address) const {
  std::lock_guard<std::mutex> lock(m_bpMutex);
  const int i = BpFindLocked(address);
  BP entry;
  memset(&entry, 0, sizeof entry);
  if (i >= 0) entry = m_bpList[i];
  return entry;
}

U32 CDevice::BpListGetCount() const {
  std::lock_guard<std::mutex> lock(m_bpMutex);
  return m_bpCount;
}

// Copies the whole array, unused slots included, so the caller has to check InUse and must not
// take the vector's size as the number of breakpoints.
std::vector<BP> CDevice::BpListCopy() const {
  std::lock_guard<std::mutex> lock(m_bpMutex);
  return std::vector<BP>(std::begin(m_bpList), std::end(m_bpList));
}

bool CDevice::BpListSetEvaluateOnHit(U64 address, bool evaluate) {
  std::lock_guard<std::mutex> lock(m_bpMutex);
  const int i = BpFindLocked(address);
  if (i < 0) return false;
  m_bpList[i].EvaluateOnHit = evaluate ? 1 : 0;
  return true;
}

// Returns the count after this hit, so the first hit gives 1, and 0 can only mean that the address
// has no entry.
U64 CDevice::BpListCountHit(U64 address) {
  std::lock_guard<std::mutex> lock(m_bpMutex);
  const int i = BpFindLocked(address);
  return i < 0 ? 0 : ++m_bpList[i].HitCount;
}

int CDevice::ResetBreakpoints() {
  std::lock_guard<std::mutex> lock(m_bpMutex);
  for (BP& e : m_bpList) e.HitCount = 0;
  return 0;
}

// Also true for a disabled user breakpoint that was switched on for a hidden one: its state reads
// ON, and only its address in m_hiddenRestore tells it from an ordinary user breakpoint. Slots
// there are filled from the front, so ~0 ends the search.
bool CDevice::IsHiddenBPSet(U64 address) const {
  const BP e = BpListGetByAddr(address);
  if (!e.InUse) return false;
  if (e.State == BP_STATE_ON_HIDDEN) return true;
  if (e.State != BP_STATE_ON) return false;
  for (U64 a : m_hiddenRestore) {
    if (a == ~0ull) break;
    if (a == address) return true;
  }
  return false;
}

// ---- setting and clearing ---------------------------------------------------------------------------------

bool CDevice::IsBreakpointAddrWithoutCode(U64 address) {
  const auto noCode = Device_GetStepHooks().IsDataAddr;
  if (noCode && noCode(address)) return true;
  const auto align = Device_GetSessionHooks().GetInstAlignment;
  const U64 alignment = align ? align() : 1;
  // With an alignment of 2, address 0x1001 leaves remainder 1 and is refused, while 0x1002 passes.
  // Testing for more than 1 first also keeps a hook result of 0 out of the modulo.
  return alignment > 1 && address % alignment != 0;
}

// What both SetBreakpoint and SetBreakpoints do for one address: 0 done, 1 done but not worth counting
// (SetBreakpoints counts it anyway), -1 failed.
int CDevice::SetOneBreakpoint(U64 address, BP_STATES state, BP_TYPES type) {
  if (state == BP_STATE_OFF) return ClearBreakpoint(address);
  if (state == BP_STATE_ON_HIDDEN) {
    const BP existing = BpListGetByAddr(address);
    if (existing.InUse && existing.State == BP_STATE_DISABLED) {
      // A disabled user breakpoint is switched on for the hidden one and disabled again when hidden
      // breakpoints go.
      for (U64& slot : m_hiddenRestore) {
        if (slot == ~0ull) {
          slot = address;
          break;
        }
      }
      state = BP_STATE_ON;
    } else if (existing.InUse && existing.State == BP_STATE_ON) {
      // The user's breakpoint already stops here. Leaving its entry as ON, not hidden, keeps
      // ClearTempBreakpoints from removing it later.
      return 0;
    }
  }
  // Disabled breakpoints skip this check because they are not sent to the probe, so they can be
  // recorded at any address.
  if ((state == BP_STATE_ON || state == BP_STATE_ON_HIDDEN) && IsBreakpointAddrWithoutCode(address)) {
    char line[96];
    snprintf(line, sizeof line, "SetBreakpoint: no code at address 0x%llX",
             static_cast<unsigned long long>(address));
    LogErrorMsg(line);
    return -1;
  }
  bool wasSet = false;
  const bool connected = IsConnected() && !IsConnectionLost();
  if (connected) {
    if (QUORIXARM_FindBP(static_cast<U32>(address)) != 0) {
      const BP existing = BpListGetByAddr(address);
      // Without an entry, the probe's breakpoint is treated as type ANY. An entry of type HARD
      // asked for again as HARD stays in the probe; asked for as SOFT, or as disabled, it is
      // cleared first and the code below goes on from there.
      if (state != BP_STATE_DISABLED && type == (existing.InUse ? existing.Type : BP_TYPE_ANY)) {
        // The probe holds it as asked: only the entry changes.
        return BpListInsert(address, state, type) < 0 ? -1 : 0;
      }
      if (ClearBreakpoint(address) != 0) {
        LogErrorMsg("SetBreakpoint: QUORIX API call failed");
        return -1;
      }
      // ClearBreakpoint has dropped the table entry as well, so from here the old breakpoint
      // exists only in this flag and the arguments.
      wasSet = true;
    }
  }
  bool setInProbe = false;
  if (connected && (state == BP_STATE_ON || state == BP_STATE_ON_HIDDEN)) {
    U32 word = ProbeTypeWord(type);
    const DEVICE_STEP_HOOKS& hooks = Device_GetStepHooks();
    const auto typeFlags = hooks.GetBPTypeFlags;
    // Before the start-up point, memory outside the program image may not be set up for the plug-in.
    const bool outsideImage = !(hooks.IsInProgramImage && hooks.IsInProgramImage(address));
    const bool early = Device_GetSysVar(VAR_CONNECTED) != 0 && Device_GetSysVar(VAR_STARTUP_COMPLETE) == 0;
    if (typeFlags && !(early && outsideImage)) {
      const I64 extra = typeFlags(address);
      // A hook result of -1 means no extra flags; it must not be merged, since it would set every
      // bit of the word.
      if (extra != -1) word |= static_cast<U32>(extra);
    }
    if (QUORIX_SetBPEx_64(address, word) == 0) {
      LogErrorMsg("SetBreakpoint: QUORIX API call failed");
      if (!wasSet) return -1;
      // The old breakpoint is already gone from both probe and table. Recording the address as
      // disabled keeps it in the list, and the call still counts as done.
      state = BP_STATE_DISABLED;
    } else {
      setInProbe = true;
    }
  }
  if (BpListInsert(address, state, type) < 0) {
    // Not recorded means never cleared: a probe breakpoint without an entry would stop the target for ever.
    if (setInProbe) {
      const int handle = QUORIXARM_FindBP(static_cast<U32>(address));
      if (handle != 0) QUORIXARM_ClrBPEx(handle);
    }
    return -1;
  }
  return 0;
}

int CDevice::SetBreakpoint(U64 address, BP_STATES state, BP_TYPES type) {
  return SetOneBreakpoint(address, state, type) < 0 ? -1 : 0;
}

int CDevice::SetBreakpoints(U32 count, const U64* addresses, BP_STATES state, BP_TYPES type) {
  if (!addresses) return 0;
  int done = 0;
  for (U32 i = 0; i < count; ++i) {
    if (SetOneBreakpoint(addresses[i], state, type) >= 0) ++done;
  }
  return done;
}

// Sets the breakpoint first, then copies the whole entry over the new one, so fields the other
// overload does not take, such as HitCount and EvaluateOnHit, are carried over. For state OFF the
// entry has been cleared, the lookup finds nothing and the result is still 0.
int CDevice::SetBreakpoint(const BP& entry) {
  if (SetBreakpoint(entry.Address, BP_STATES(entry.State), BP_TYPES(entry.Type)) != 0) return -1;
  std::lock_guard<std::mutex> lock(m_bpMutex);
  const int i = BpFindLocked(entry.Address);
  if (i >= 0) {
    m_bpList[i] = entry;
    m_bpList[i].InUse = 1;
  }
  return 0;
}

// The probe comes first: if it refuses, the entry stays, so the table still lists a breakpoint
// that can stop the target. An address known to neither side counts as success.
int CDevice::ClearBreakpoint(U64 address) {
  if (IsConnected() && !IsConnectionLost()) {
    const int handle = QUORIXARM_FindBP(static_cast<U32>(address));
    if (handle != 0 && QUORIXARM_ClrBPEx(handle) != 0) {
      LogWarnMsg("ClearBreakpoint: QUORIX API call failed");
      return -1;
    }
  }
  std::lock_guard<std::mutex> lock(m_bpMutex);
  const int i = BpFindLocked(address);
  if (i >= 0) BpRemoveAtLocked(static_cast<U32>(i));
  return 0;
}

int CDevice::ClearBreakpoints(U32 count, const U64* addresses) {
  if (!addresses) return 0;
  int done = 0;
  for (U32 i = 0; i < count; ++i) {
    if (ClearBreakpoint(addresses[i]) == 0) ++done;
  }
  return done;
}

// One call with the all-handles value empties the probe, including breakpoints that have no table
// entry. The table is wiped only after that succeeds.
int CDevice::ClearAllBreakpoints() {
  if (IsConnected() && !IsConnectionLost() &&
      QUORIXARM_ClrBPEx(static_cast<int>(QUORIXARM_BP_HANDLE_ALL)) != 0) {
    LogWarnMsg("ClearAllBreakpoints: QUORIX API call failed");
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_bpMutex);
  memset(m_bpList, 0, sizeof m_bpList);
  m_bpCount = 0;
  return 0;
}

int CDevice::ClearAllBreakpoints(BP_STATES state) {
  bool failed = false;
  for (U32 i = 0; i < DEVICE_BP_COUNT;) {
    BP e;
    {
      // The lock covers only the copy, because ClearBreakpoint takes the same mutex itself and
      // std::mutex cannot be locked twice by one thread.
      std::lock_guard<std::mutex> lock(m_bpMutex);
      if (!m_bpList[i].InUse) break;
      e = m_bpList[i];
    }
    if (e.State != state) {
      ++i;
      continue;
    }
    if (ClearBreakpoint(e.Address) == 0) {
      // Starting over also retries entries that failed before. The loop still ends, since each
      // restart follows a removal that shortened the list.
      i = 0;  // the entries behind it moved down
    } else {
      failed = true;
      ++i;
    }
  }
  if (state == BP_STATE_ON_HIDDEN) {
    for (U64& address : m_hiddenRestore) {
      if (address == ~0ull) continue;
      const BP e = BpListGetByAddr(address);
      // Disabling takes it out of the probe but keeps the entry. The state check skips addresses
      // whose breakpoint was deleted or changed by the user in the meantime.
      if (e.InUse && e.State == BP_STATE_ON) SetBreakpoint(address, BP_STATE_DISABLED, BP_TYPES(e.Type));
      address = ~0ull;
    }
  }
  return failed ? -1 : 0;
}

// Each entry is first marked HARD, and that stays for breakpoints the probe does not know or
// cannot describe, and for all of them while disconnected. The addresses are collected so that no
// lock is held during probe calls.
int CDevice::UpdateBPImplTypes() {
  std::vector<U64> addresses;
  {
    std::lock_guard<std::mutex> lock(m_bpMutex);
    for (U32 i = 0; i < m_bpCount; ++i) {
      m_bpList[i].ActualType = BP_TYPE_HARD;
      addresses.push_back(m_bpList[i].Address);
    }
  }
  if (!IsConnected() || IsConnectionLost()) return 0;
  for (const U64 address : addresses) {
    const int handle = QUORIXARM_FindBP(static_cast<U32>(address));
    if (handle == 0) continue;
    QUORIXARM_BP_INFO info;
    memset(&info, 0, sizeof info);
    info.SizeOfStruct = sizeof info;
    info.Handle = static_cast<U32>(handle);
    if (QUORIXARM_GetBPInfoEx(-1, &info) < 0) continue;
    BP_TYPES actual = BP_TYPE_HARD;
    // The order decides when several flags are set: flash wins over soft, soft over hard, and
    // pending counts only when none of the others is present.
    if (info.ImpFlags & QUORIXARM_BP_IMP_FLAG_FLASH)
      actual = BP_TYPE_FLASH;
    else if (info.ImpFlags & QUORIXARM_BP_IMP_FLAG_SOFT)
      actual = BP_TYPE_RAM;
    else if (info.ImpFlags & QUORIXARM_BP_IMP_FLAG_HARD)
      actual = BP_TYPE_HARD;
    else if (info.ImpFlags & QUORIXARM_BP_IMP_FLAG_PENDING)
      actual = BP_TYPE_Pending;
    std::lock_guard<std::mutex> lock(m_bpMutex);
    // Looked up again by address, because the entry may have moved or gone while the lock was
    // free.
    const int i = BpFindLocked(address);
    if (i >= 0) m_bpList[i].ActualType = actual;
  }
  return 0;
}

// ---- hidden breakpoints of run control
// ----------------------------------------------------------------------

int CDevice::SetTempBreakpoint(U64 address) {
  if (!IsConnected()) return -1;
  BP_TYPES type = BP_TYPE_ANY;
  switch (Device_GetSysVar(VAR_BREAKPOINT_TYPE)) {
    case 1:
      type = BP_TYPE_HARD;
      break;
    case 2:
      type = BP_TYPE_SOFT;
      break;
    default:
      break;
  }
  return SetBreakpoint(address, BP_STATE_ON_HIDDEN, type);
}

int CDevice::ClearTempBreakpoints() { return ClearAllBreakpoints(BP_STATE_ON_HIDDEN); }

// ---- around a flash download ----------------------------------------------------------------------------

void CDevice::ClearBreakpointsBeforeFlashDL() {
  BP saved[DEVICE_BP_COUNT];
  U32 count = 0;
  {
    std::lock_guard<std::mutex> lock(m_bpMutex);
    m_savedBpCount = m_bpCount;
    count = m_bpCount;
    if (count == 0) return;
    memcpy(saved, m_bpList, sizeof saved);
  }
  ClearAllBreakpoints();
  std::lock_guard<std::mutex> lock(m_bpMutex);
  memcpy(m_bpList, saved, sizeof saved);
  m_bpCount = count;
}

void CDevice::RestoreBreakpointsAfterFlashDL() {
  BP saved[DEVICE_BP_COUNT];
  U32 count = 0;
  {
    std::lock_guard<std::mutex> lock(m_bpMutex);
    // The table may have shrunk since the download began. With 5 saved and 3 left, only the first
    // 3 slots hold entries to restore.
    count = std::min<U32>(m_savedBpCount, m_bpCount);
    if (m_savedBpCount == 0) return;
    memcpy(saved, m_bpList, sizeof saved);
  }
  for (U32 i = 0; i < count; ++i) {
    // Works from the copy because SetBreakpoint locks and edits the table. The probe was emptied,
    // so entries that are on are sent again, while disabled ones are only rewritten in the table.
    // One failure is logged and the rest still go ahead.
    if (SetBreakpoint(saved[i].Address, BP_STATES(saved[i].State), BP_TYPES(saved[i].Type)) < 0) {
      char line[96];
      snprintf(line, sizeof line, "Failed to restore breakpoint following flash download at address %llX",
               static_cast<unsigned long long>(saved[i].Address));
      LogWarnMsg(line);
    }
  }
  std::lock_guard<std::mutex> lock(m_bpMutex);
  m_savedBpCount = 0;
}

// ---- GUI side
// ------------------------------------------------------------------------------------------------

I64 CDevice::ScheduleSetBreakpoint(U64 address, BP_STATES state, BP_TYPES type) {
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_SET_BP;
  job.input1 = address;
  job.input2 = static_cast<U64>(state);
  job.input3 = static_cast<U64>(type);
  U64 id = 0;
  if (ScheduleJob(&job, 3, &id) != 0) return -1;
  return static_cast<I64>(id);
}
