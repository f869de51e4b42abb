// Debug.ReadIntoInstCache: code ranges the program file does not hold as the target runs them are read
// from the target into the instruction cache, and the probe is asked to load them into its trace cache.
// GUI thread only.
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "core/inst_cache.h"
#include "target/device.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER = 35,
};

// As Target.ReadMemory: the cache holds code, and a read of more than this is a mistyped size.
constexpr U64 kMaxCodeRangeSize = 0x4000000;

bool HasRange(const QList<ADDR_RANGE>& ranges, U64 address, U64 size) {
  for (const ADDR_RANGE& r : ranges)
    if (r.Start == address && r.Size == size) return true;
  return false;
}

}  // namespace

void CMainWindow::OnActionDebugReadIntoInstCacheTriggered() {
  CCommandSlot slot("Debug.ReadIntoInstCache", -1);
  if (!slot.Ok()) return;
  bool ok = false;
  const U64 address = slot.Arg(0).trimmed().toULongLong(&ok, 0);
  if (!ok) return slot.Fail(MSG_INVALID_PARAMETER, slot.Arg(0));
  const U64 size = slot.Arg(1).trimmed().toULongLong(&ok, 0);
  if (!ok || size > kMaxCodeRangeSize) return slot.Fail(MSG_INVALID_PARAMETER, slot.Arg(1));
  // The program file's own code is in the cache already: neither the probe nor the target is asked.
  const bool known = HasRange(InstCache_GetRequestedRanges(), address, size);
  if (!known && HasRange(InstCache_GetAnalyzedRanges(), address, size)) return;
  CDevice* device = CDevice::GetInstance();
  if (device->IsConnected()) device->ReadIntoTraceCacheAsync(address, static_cast<U32>(size));
  // A range read before (or on its way) is known: the probe hears of it again, the target is not read again.
  if (known || InstCache_FindPending(address, size) >= 0) return;
  InstCache_RequestRead(address, size, 1);
}
