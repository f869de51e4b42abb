// Code breakpoints and data events.
#include "platform/quorix/probe_state.h"

#include <cstring>

namespace {

// Keeps the probe's lists of code breakpoints and data events in step with what is set on the
// target. Each entry pairs the handle given to the caller with the target's own handle, so a
// request finds the entry by the first and acts on the target through the second. Setting stores
// an entry only after the target has accepted it, and clearing releases the target's unit before
// the entry goes. The exported calls take QxLock first and share the one state from Qx().
QxBreakpoint* FindByHandle(uint32_t handle) {
  for (QxBreakpoint& bp : Qx().bps) {
    if (bp.handle == handle) return &bp;
  }
  return nullptr;
}

// The target is told first, because erasing the entry loses its targetHandle. Later entries move
// down by one, so a caller must stop or work from the end.
void ClearOne(size_t i) {
  QxState& s = Qx();
  if (s.target && s.bps[i].targetHandle > 0) s.target->ClearBreakpoint(s.bps[i].targetHandle);
  s.bps.erase(s.bps.begin() + static_cast<std::ptrdiff_t>(i));
}

// Areas are half-open: RAM at 0x20000000 of size 0x1000 holds 0x20000FFF but not 0x20001000.
bool InMemory(uint64_t address) {
  QxState& s = Qx();
  if (Qx_DeviceIsFlash(s.deviceIndex, address, 1)) return true;
  std::vector<std::pair<uint64_t, uint64_t>> ram;
  Qx_DeviceRamAreas(s.deviceIndex, &ram);
  for (const auto& r : ram) {
    if (address >= r.first && address < r.first + r.second) return true;
  }
  return false;
}

// Bits of the address that the access size covers.
uint32_t SizeMask(uint8_t access, uint8_t accessMask) {
  // With the size ignored there is no width to cover, so the mask gains no bits.
  if (accessMask & 0x06) return 0;
  if (access & QUORIXARM_DATA_EVENT_ACCESS_SIZE_WORD) return 3;
  if (access & QUORIXARM_DATA_EVENT_ACCESS_SIZE_HALF) return 1;
  return 0;
}

}  // namespace

// The handle counters are left as they are, so numbering continues instead of starting again.
// Without a target only the lists are emptied.
void Qx_ForgetBreakpoints() {
  QxState& s = Qx();
  if (s.target) {
    for (const QxBreakpoint& bp : s.bps) {
      if (bp.targetHandle > 0) s.target->ClearBreakpoint(bp.targetHandle);
    }
    for (const QxDataEvent& e : s.dataEvents) {
      if (e.targetHandle > 0) s.target->ClearWatchpoint(e.targetHandle);
    }
    for (const QxTraceEvent& e : s.traceEvents) {
      if (e.targetHandle > 0) s.target->RemoveTraceControl(e.targetHandle);
    }
  }
  s.bps.clear();
  s.dataEvents.clear();
  s.traceEvents.clear();
}

// Translates the target's handle into the caller's and counts the hit; 0 means that no listed
// breakpoint owns it.
uint32_t Qx_CountBreakpointHit(int targetHandle) {
  for (QxBreakpoint& bp : Qx().bps) {
    if (bp.targetHandle == targetHandle) {
      ++bp.useCount;
      return bp.handle;
    }
  }
  return 0;
}

int QUORIX_SetBPEx_64(uint64_t Addr, uint32_t Type) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady() || Addr > 0xFFFFFFFFull) return 0;
  // An injected failure is used up before the old breakpoint at the address is touched, so that
  // one stays set.
  if (s.failSetBP > 0) {
    --s.failSetBP;
    Qx_LogWarn("Breakpoint at 0x%08X could not be set: no breakpoint unit available.",
               static_cast<uint32_t>(Addr));
    return 0;
  }
  // A new breakpoint at an address replaces the old one.
  for (size_t i = 0; i < s.bps.size(); ++i) {
    if (s.bps[i].address == Addr) {
      ClearOne(i);
      break;
    }
  }
  // The low four bits of Type play no part in the choice of kind, but the entry keeps Type whole.
  const uint32_t kind = Type & 0xFFFFFFF0u;
  const bool wantHard = kind == QUORIXARM_BP_TYPE_HARD;
  const bool wantAny = kind == QUORIXARM_BP_TYPE_ANY;
  const bool mayBeSoft = !wantHard && s.softBPs && InMemory(Addr);
  const uint32_t address = static_cast<uint32_t>(Addr);
  // Stays at -1 when neither attempt below applies, for example a software request with softBPs
  // off, and so ends as a failure.
  int handle = -1;
  uint32_t imp = 0;
  if (wantHard || wantAny) {
    handle = s.target->SetBreakpoint(address, true);
    imp = QUORIXARM_BP_IMP_FLAG_HARD;
  }
  // The fallback for the "any" kind when no hardware unit was granted, and the first attempt for
  // other kinds that are not hardware.
  if (handle <= 0 && mayBeSoft) {
    handle = s.target->SetBreakpoint(address, false);
    imp = Qx_DeviceIsFlash(s.deviceIndex, Addr, 1) ? QUORIXARM_BP_IMP_FLAG_FLASH : QUORIXARM_BP_IMP_FLAG_SOFT;
  }
  if (handle <= 0) {
    Qx_LogWarn("Breakpoint at 0x%08X could not be set.", address);
    return 0;
  }
  QxBreakpoint bp{s.nextBpHandle++, Addr, Type, imp, 0, handle};
  // 0 is the failure result and QUORIXARM_BP_HANDLE_ALL clears everything, so neither may be given
  // to a single breakpoint.
  if (s.nextBpHandle == 0 || s.nextBpHandle == QUORIXARM_BP_HANDLE_ALL) s.nextBpHandle = 1;
  s.bps.push_back(bp);
  return static_cast<int>(bp.handle);
}

// Returns 0 when cleared, 1 for an unknown handle and -1 when the target is not ready.
int QUORIXARM_ClrBPEx(int BPHandle) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  if (static_cast<uint32_t>(BPHandle) == QUORIXARM_BP_HANDLE_ALL) {
    while (!s.bps.empty()) ClearOne(s.bps.size() - 1);
    return 0;
  }
  for (size_t i = 0; i < s.bps.size(); ++i) {
    if (s.bps[i].handle == static_cast<uint32_t>(BPHandle)) {
      ClearOne(i);
      return 0;
    }
  }
  return 1;
}

int QUORIXARM_FindBP(uint32_t Addr) {
  QxLock lock;
  if (!Qx_TargetReady()) return 0;
  for (const QxBreakpoint& bp : Qx().bps) {
    if (bp.address == Addr) return static_cast<int>(bp.handle);
  }
  return 0;
}

// An iBP of -1 looks up the handle the caller put in pInfo, other values are list positions.
// Success returns the number of breakpoints, as does a null pInfo.
int QUORIXARM_GetBPInfoEx(int iBP, QUORIXARM_BP_INFO* pInfo) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  const int count = static_cast<int>(s.bps.size());
  if (!pInfo) return count;
  const QxBreakpoint* bp = nullptr;
  if (iBP == -1)
    bp = FindByHandle(pInfo->Handle);
  else if (iBP >= 0 && iBP < count)
    bp = &s.bps[static_cast<size_t>(iBP)];
  if (!bp) return -1;
  QUORIXARM_BP_INFO info;
  memset(&info, 0, sizeof(info));
  info.SizeOfStruct = sizeof(info);
  info.Handle = bp->handle;
  info.Addr = static_cast<uint32_t>(bp->address);
  info.Type = bp->type;
  info.ImpFlags = bp->impFlags;
  info.UseCnt = bp->useCount;
  // A SizeOfStruct of 0 counts as the full record; a smaller one gets only the leading bytes, so
  // nothing is written past the caller's structure.
  const size_t n = std::min<size_t>(pInfo->SizeOfStruct ? pInfo->SizeOfStruct : sizeof(info), sizeof(info));
  memcpy(pInfo, &info, n);
  return count;
}

// Only later calls of QUORIX_SetBPEx_64 consult this; breakpoints already set stay.
int QUORIXARM_EnableSoftBPs(char Enable) {
  QxLock lock;
  Qx().softBPs = Enable != 0;
  return 0;
}

int QUORIXARM_SetDataEvent(QUORIXARM_DATA_EVENT* pEvent, uint32_t* pHandle) {
  QxLock lock;
  QxState& s = Qx();
  // The address mask must be a run of ones from bit 0: 0x0F & 0x10 is 0 and passes, 0x0A & 0x0B is
  // 0x0A and is refused.
  if (!pEvent || pEvent->SizeOfStruct < sizeof(QUORIXARM_DATA_EVENT) ||
      pEvent->Type != QUORIXARM_EVENT_TYPE_DATA_BP || !Qx_TargetReady())
    return QUORIXARM_EVENT_ERR_UNKNOWN;
  // Comparators mask whole low address bits only.
  if (pEvent->AddrMask & (pEvent->AddrMask + 1u)) return QUORIXARM_EVENT_ERR_ADDR_MASK;
  if (pEvent->AccessMask & ~0x17u) return QUORIXARM_EVENT_ERR_ACCESS_MASK;
  QUORIXARM_DATA_EVENT desc = *pEvent;
  desc.AddrMask |= SizeMask(desc.Access, desc.AccessMask);
  // The board matches an access of the given size that overlaps the item, so it gets the caller's mask.
  QxWatch wp;
  // Ignored bits are cleared from the address: 0x20000006 with mask 3 becomes 0x20000004.
  wp.address = pEvent->Addr & ~pEvent->AddrMask;
  wp.addressIgnoreMask = pEvent->AddrMask;
  wp.value = desc.Data;
  wp.valueIgnoreMask = desc.DataMask;
  if (desc.AccessMask & 0x01)
    wp.access = 3;
  else
    wp.access = (desc.Access & QUORIXARM_DATA_EVENT_ACCESS_WRITE) ? 2 : 1;
  if (desc.AccessMask & 0x06)
    wp.size = 0;
  else
    wp.size = (desc.Access & QUORIXARM_DATA_EVENT_ACCESS_SIZE_WORD)   ? 4
              : (desc.Access & QUORIXARM_DATA_EVENT_ACCESS_SIZE_HALF) ? 2
                                                                      : 1;
  const int handle = s.target->SetWatchpoint(wp);
  if (handle <= 0) {
    Qx_LogWarn("Data breakpoint at 0x%08X could not be set: no comparator available.", desc.Addr);
    return QUORIXARM_EVENT_ERR_NO_MORE_ADDR_COMP;
  }
  QxDataEvent e{s.nextDataEventHandle++, desc, handle};
  if (s.nextDataEventHandle == QUORIXARM_DATA_EVENT_HANDLE_ALL) s.nextDataEventHandle = 1;
  s.dataEvents.push_back(e);
  if (pHandle) *pHandle = e.handle;
  return 0;
}

int QUORIXARM_ClrDataEvent(uint32_t Handle) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  // After an erase the next entry sits at the same index, so i advances only past entries that are
  // kept.
  for (size_t i = 0; i < s.dataEvents.size();) {
    if (Handle == QUORIXARM_DATA_EVENT_HANDLE_ALL || s.dataEvents[i].handle == Handle) {
      s.target->ClearWatchpoint(s.dataEvents[i].targetHandle);
      s.dataEvents.erase(s.dataEvents.begin() + static_cast<std::ptrdiff_t>(i));
      if (Handle != QUORIXARM_DATA_EVENT_HANDLE_ALL) return 0;
    } else {
      ++i;
    }
  }
  return Handle == QUORIXARM_DATA_EVENT_HANDLE_ALL ? 0 : 1;
}

int QUORIXARM_GetWPInfoEx(int iWP, QUORIXARM_WP_INFO* pInfo) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  const int count = static_cast<int>(s.dataEvents.size());
  if (iWP == -1 || !pInfo) return count;
  if (iWP < 0 || iWP >= count) return -1;
  const QxDataEvent& e = s.dataEvents[static_cast<size_t>(iWP)];
  QUORIXARM_WP_INFO info;
  memset(&info, 0, sizeof(info));
  info.SizeOfStruct = sizeof(info);
  info.Handle = e.handle;
  info.Addr = e.desc.Addr;
  info.AddrMask = e.desc.AddrMask;
  info.Data = e.desc.Data;
  info.DataMask = e.desc.DataMask;
  info.Access = e.desc.Access;
  info.AccessMask = e.desc.AccessMask;
  // The & 31 keeps the shift within 32 bits; target handle 3 gives 0x8.
  info.UnitMask = 1u << (e.targetHandle & 31);
  const size_t n = std::min<size_t>(pInfo->SizeOfStruct ? pInfo->SizeOfStruct : sizeof(info), sizeof(info));
  memcpy(pInfo, &info, n);
  return count;
}
