// Register values: from the value caches, a caller frame or an RTOS task, lazy row requests through the
// device data cache and the probe thread's jobs, and writes of whole registers and bit fields.
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/call_stack.h"
#include "core/core.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// Memory reads of register rows: background access when the probe has it natively.
constexpr U32 kMemFlagsBackground = 18;
constexpr U32 kMemFlagsDefault = 26;
constexpr U32 kPrioAuto = 3;

// Scratch space that each CollectRegisterIndexes call overwrites; its callers copy the numbers out
// before they do anything else.
U32 g_indexBuffer[REG_INDEX_BUFFER_SIZE];

CDevice* Dev() { return CDevice::GetInstance(); }
CDeviceDataManager* Data() { return CDeviceDataManager::GetInstance(); }
bool Connected() { return Dev()->IsConnected(); }
// False without a connection too, so the early returns on Running() stop only for a target that is
// connected and not halted; offline callers go on to the caches.
bool Running() { return Dev()->IsConnected() && !Dev()->IsHaltedFlag(); }
bool BigEndianTarget() { return Dev()->GetDataEndianess() == ENDIAN_BIG; }

U32 MemReadFlags() {
  return Dev()->IsBackgroundMemAccessAvailable() ? kMemFlagsBackground : kMemFlagsDefault;
}

// Bytes of a memory-mapped register: its width in whole bytes, 1 to 8 (any other width never reads).
U32 RegisterBytes(const CRegisterItem* item) { return static_cast<U32>(std::min<U64>(item->BitSize / 8, 8)); }

// Little-endian bytes as the target holds them to a value in host order.
U64 AssembleBytes(const U8* bytes, U32 length) {
  // The zero fill gives a short value clear upper bytes. On a big-endian target only the first
  // length bytes are turned round: 12 34 56 becomes 56 34 12 and reads as 0x123456 on a
  // little-endian host. The length must not exceed 8.
  U8 ordered[8] = {};
  std::memcpy(ordered, bytes, std::min<U32>(length, 8));
  if (BigEndianTarget()) std::reverse(ordered, ordered + length);
  U64 value = 0;
  std::memcpy(&value, ordered, sizeof value);
  return value;
}

// The cache's answer for any width from 1 to 8 bytes; the cache's own value reads take 1, 2, 4 and 8 only.
I32 ReadCachedBytes(U64 address, U32 length, U64* value) {
  const MEM_CACHE_OPS* cache = Core::GetMemCache();
  // A register narrower than 8 bits has a byte count of 0 and ends here as not cached.
  if (!cache || length == 0 || length > 8) return MEM_STATUS_NOT_CACHED;
  const QByteArray zone = CDeviceDataManager::ResolveMemZone(nullptr);
  // An unnamed zone is passed as a null pointer. The pointer leads into the byte array above,
  // which must live until the read is done.
  const char* z = zone.isEmpty() ? nullptr : zone.constData();
  U8 bytes[8] = {}, statuses[8] = {};
  const I32 status = cache->Read(z, address, length, bytes, statuses);
  // Bytes with a request still pending are delivered as well, together with their status; the
  // caller decides whether it accepts them. For other statuses the value is left untouched.
  if (status == MEM_STATUS_VALID || status == MEM_STATUS_REQUESTED) *value = AssembleBytes(bytes, length);
  return status;
}

}  // namespace

// True when a caller frame is selected or when the RTOS hook answers for a task. The hook is tried
// with the stack pointer and the value is dropped; a status of 0 or more counts as an answer, just
// as in GetContextRegisterValue.
bool CRegistersDataModel::IsFrameContextActive() {
  if (CCallStack::GetInstance()->GetSelectedIndex() > 0) return true;
  const auto task = DataManager_GetCacheHooks().ReadTaskContextReg;
  U64 ignored = 0;
  return task && task(Core::GetSPRegIndex(), 4, &ignored) >= 0;
}

// ---- addresses

U64 CRegistersDataModel::GetItemAddress(const CRegisterItem* item, bool* valid) {
  // Fields take the address of their register. A peripheral has its base, and a register or
  // cluster directly below adds its offset: 0x40000000 and 0x14 give 0x40000014. Success is
  // reported through valid, because 0 can be a real address.
  if (valid) *valid = false;
  while (item && item->IsField()) item = item->Parent;
  if (!item) return 0;
  U64 address = 0;
  bool ok = false;
  if (item->Kind == REG_KIND_PERIPHERAL) {
    address = item->BaseAddress;
    ok = true;
  } else if ((item->Kind == REG_KIND_CLUSTER || item->IsRegister()) && item->Parent &&
             item->Parent->Kind == REG_KIND_PERIPHERAL) {
    address = item->Parent->BaseAddress + (item->IsRegister() ? item->AddressOffset : item->ClusterOffset);
    ok = true;
  }
  if (valid) *valid = ok;
  return ok ? address : 0;
}

QVariant CRegistersDataModel::GetItemAddressVariant(const QModelIndex& index) const {
  bool valid = false;
  const U64 address = GetItemAddress(ItemOf(index), &valid);
  // An empty variant keeps "no address" apart from address 0.
  return valid ? QVariant(static_cast<qulonglong>(address)) : QVariant();
}

// ---- values

bool CRegistersDataModel::ReadCpuRegisterParts(const CRegisterItem* item, bool fromCache, U64* value) const {
  // A CPU register may be made of several core registers, and one unreadable part fails the whole.
  // The value is cleared first, so a failure leaves 0 behind.
  if (value) *value = 0;
  const int n = item ? std::clamp(item->IndexCount, 0, REG_MAX_INDEXES) : 0;
  if (n == 0) return false;
  U32 indices[REG_MAX_INDEXES];
  U64 parts[REG_MAX_INDEXES] = {};
  U8 statuses[REG_MAX_INDEXES] = {};
  for (int i = 0; i < n; ++i) indices[i] = static_cast<U32>(item->Index[i]);
  if (fromCache) {
    // An index at or beyond the cache size is marked unknown without asking the cache; with a size
    // of 0 this holds for every index.
    const U32 size = Core::GetRegCacheSize();
    for (int i = 0; i < n; ++i)
      statuses[i] = static_cast<U8>(size && indices[i] < size ? Core::GetRegCacheValue(indices[i], &parts[i])
                                                              : DATA_STATUS_UNKNOWN);
  } else if (Data()->ReadRegs(static_cast<U32>(n), indices, parts, statuses) != 0) {
    return false;
  }
  // A part with a request still pending is accepted with the value it came with.
  for (int i = 0; i < n; ++i)
    if (statuses[i] != DATA_STATUS_VALID && statuses[i] != DATA_STATUS_REQUESTED) return false;
  // The first index holds the lowest bits: a 64-bit register in two parts has w = 32, so parts[1]
  // is shifted up by 32. WriteCpuRegister splits in the same order, and the two must stay in step.
  const U64 w = item->BitSize / static_cast<U64>(n);
  U64 v = 0;
  for (int j = 0; j < n; ++j) v |= parts[j] << ((static_cast<U64>(j) * w) & 63);
  if (value) *value = v;
  return true;
}

// Also serves a connected target: GetContextRegisterValue calls it whenever no frame or task is
// selected.
bool CRegistersDataModel::GetOfflineRegisterValue(const CRegisterItem* item, U64* value) const {
  U64 v = 0;
  bool ok = false;
  if (IsMemoryMappedRegister(item)) {
    bool valid = false;
    const U64 address = GetItemAddress(item, &valid);
    // Memory counts only when its status is fully valid, while GetCachedRegisterValue also takes
    // bytes with a request pending.
    ok = valid && ReadCachedBytes(address, RegisterBytes(item), &v) == MEM_STATUS_VALID;
  } else if (IsSystemRegister(item)) {
    ok = Core::GetSysRegValue(Util_ToUtf8(item->IdText), &v) == 0;
  } else if (IsCpuRegister(item)) {
    ok = ReadCpuRegisterParts(item, true, &v);
  }
  if (value) *value = ok ? v : 0;
  return ok;
}

// Without a selected frame or task the caches answer. Otherwise the RTOS task is asked first at
// the innermost level, then the frame's return address and unwinding rules, and last the frame
// table. If none has the value, the result is 0 with valid false.
U64 CRegistersDataModel::GetContextRegisterValue(const CRegisterItem* item, bool* valid) const {
  if (valid) *valid = false;
  if (!item || !item->IsRegister()) return 0;
  if (!IsFrameContextActive()) {
    U64 v = 0;
    const bool ok = GetOfflineRegisterValue(item, &v);
    if (valid) *valid = ok;
    return v;
  }
  if (item->IndexCount < 1 || item->Index[0] < 0) return 0;
  // Frames and tasks count registers by the debugger's own numbers; 0xFFFFFFFF means that this
  // register has none and so has no value here.
  const U32 reg = Core::GetDebuggerRegIndex(static_cast<U32>(item->Index[0]));
  if (reg == 0xFFFFFFFFu) return 0;
  const CCallStack* stack = CCallStack::GetInstance();
  const I32 level = stack->GetSelectedIndex();
  // Rounded up, so 12 bits take 2 bytes, and held to 1 to 8 because the value has room for 8.
  const U32 bytes = static_cast<U32>(std::clamp<U64>((item->BitSize + 7) / 8, 1, 8));
  U64 v = 0;
  const auto task = DataManager_GetCacheHooks().ReadTaskContextReg;
  if (level <= 0 && task) {
    const I32 status = task(reg, bytes, &v);
    // A negative status means the hook does not answer, and the search goes on. A positive one is
    // final: the task has no value for this register, and one from elsewhere would be wrong for
    // it.
    if (status >= 0) {
      if (valid) *valid = status == 0;
      return status == 0 ? v : 0;
    }
  }
  // The upper bound keeps a selection beyond the current frames out of the stack lookups; such a
  // level goes straight to the frame table.
  if (level > 0 && level < stack->GetFrameCount()) {
    // A caller's PC is where it resumes, the return address of the frame it called; its record keeps the
    // call instruction for the source line.
    const CCallFrame& callee = stack->GetFrame(level - 1, 0);
    if (reg == Core::GetPCRegIndex() && callee.ReturnAddrStatus == FRAME_STATUS_VALID) {
      if (valid) *valid = true;
      return callee.ReturnAddr;
    }
    // The frame's unwinding rules: a register the callees left alone has the value of the inner frame,
    // which the frame table's cell does not hold.
    U8 status = FRAME_STATUS_FAILED;
    if (stack->GetSelectedFrame().ReadReg(reg, bytes, reinterpret_cast<U8*>(&v), &status) == 0 &&
        status == FRAME_STATUS_VALID) {
      // Clears what lies above the register's width: 4 bytes keep 0xFFFFFFFF. Eight bytes are
      // skipped because a shift by 64 is undefined.
      if (bytes < 8) v &= (1ull << (bytes * 8)) - 1;
      if (valid) *valid = true;
      return v;
    }
    // A failed read may have left bytes behind, and the copy below may fill fewer than 8.
    v = 0;
  }
  const CORE_FRAME_REGS* cell = Core::GetFrameRegEntry(0, static_cast<U32>(std::max(level, 0)));
  if (!cell || reg >= cell->RegCount || !cell->pValues || !cell->pStatus) return 0;
  // Values lie one after another at a fixed width: register 13 at width 4 starts at byte 52. The
  // copy stops at that width so that no bytes of the next register get in.
  std::memcpy(&v, cell->pValues + static_cast<size_t>(reg) * cell->ValueWidth,
              std::min<U32>(bytes, cell->ValueWidth));
  if (bytes < 8) v &= (1ull << (bytes * 8)) - 1;
  if (valid) *valid = cell->pStatus[reg] == 0;
  return cell->pStatus[reg] == 0 ? v : 0;
}

U64 CRegistersDataModel::GetCachedRegisterValue(const CRegisterItem* item, bool* valid) const {
  if (valid) *valid = false;
  if (!item || !item->IsRegister()) return 0;
  const bool inGroup =
      item->Parent && (item->Parent->Kind == REG_KIND_GROUP || item->Parent->Kind == REG_KIND_NAMED_GROUP);
  U64 v = 0;
  I32 status = DATA_STATUS_UNKNOWN;
  // CPU registers go through the context lookup, so the flag letters made from this value belong
  // to the same frame or task as the number beside them.
  if (IsCpuRegister(item) && inGroup) {
    return GetContextRegisterValue(item, valid);
  } else if (IsSystemRegister(item) && inGroup) {
    status = Core::GetSysRegValue(Util_ToUtf8(item->IdText), &v);
  } else if (IsMemoryMappedRegister(item)) {
    bool ok = false;
    const U64 address = GetItemAddress(item, &ok);
    if (ok) status = ReadCachedBytes(address, RegisterBytes(item), &v);
  }
  // Unlike the offline lookup, this accepts memory that is still being requested, so an earlier
  // value can stay in use until the answer comes.
  const bool ok = status == DATA_STATUS_VALID || status == DATA_STATUS_REQUESTED;
  if (valid) *valid = ok;
  return ok ? v : 0;
}

bool CRegistersDataModel::ReadRegisterValue(const CRegisterItem* item, U64* value) {
  if (!item || !item->IsRegister()) return false;
  // Comes before the side-effect test on purpose: without a connection only the caches are asked,
  // and that cannot disturb the target.
  if (!Connected()) return GetOfflineRegisterValue(item, value);
  if (item->ReadAction != RA_NONE) return false;
  if (IsMemoryMappedRegister(item)) {
    bool valid = false;
    const U64 address = GetItemAddress(item, &valid);
    const U32 length = RegisterBytes(item);
    if (!valid || length == 0) return false;
    const U32 flags = Dev()->GetCodeMemAccessFlags();
    // Single-value reads are used for these four widths. A 24-bit register is read as 3 raw bytes
    // instead, and one missing or invalid byte fails the whole read.
    if (length == 1 || length == 2 || length == 4 || length == 8) {
      U64 v = 0;
      if (Data()->ReadMemValue(address, length, flags, &v) < 0) return false;
      if (value) *value = v;
      return true;
    }
    U8 bytes[8] = {}, statuses[8] = {};
    if (Data()->ReadMemData(address, nullptr, length, 0, -1, flags, bytes, statuses) != length) return false;
    for (U32 i = 0; i < length; ++i)
      if (statuses[i] != DATA_STATUS_VALID) return false;
    if (value) *value = AssembleBytes(bytes, length);
    return true;
  }
  if (IsSystemRegister(item)) {
    const auto probe = Core::GetPluginAPI().pfWriteSysReg;
    // The plug-in is called first without a value, and a nonzero answer ends the read before the
    // device is asked. Without this function in the plug-in the test is skipped.
    if (probe && probe(Util_ToUtf8(item->IdText), 0, nullptr) != 0) return false;
    U64 v = 0;
    if (Data()->ReadSysReg(Util_ToUtf8(item->IdText), &v) != 0) return false;
    if (value) *value = v;
    return true;
  }
  return ReadCpuRegisterParts(item, false, value);
}

// ---- row requests

void CRegistersDataModel::SetRowRoleValue(const QModelIndex& index, int role, U32 value, bool recursive,
                                          bool apply) {
  if (!index.isValid()) return;
  // The apply flag covers this row and recursive covers the rows below, which are always applied.
  // A caller can thus mark the children and leave the parent row alone, as RequestRowData does for
  // CPU registers.
  if (apply) {
    if (role == ROLE_EXPANDED) {
      setData(index, value, role);
    } else if (data(index, role).toUInt() != value) {
      setData(index, value, role);
      NotifyDataChanged(index, index);
    } else if (role == ROLE_REQUEST_STATE && value == 1) {
      NotifyDataChanged(index, index);
    }
  }
  // Rows below a collapsed row are not touched.
  if (!recursive || data(index, ROLE_EXPANDED).toInt() != 1) return;
  const int rows = rowCount(index);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex child = this->index(row, index.column(), index);
    const CRegisterItem* c = ItemOf(child);
    if (!c) continue;
    // Only fields and registers directly in a peripheral or group are followed; nested groups and
    // peripherals keep their state.
    const bool registerBelow = c->IsRegister() && c->Parent &&
                               (c->Parent->Kind == REG_KIND_PERIPHERAL || c->Parent->Kind == REG_KIND_GROUP ||
                                c->Parent->Kind == REG_KIND_NAMED_GROUP);
    if (c->IsField() || registerBelow) SetRowRoleValue(child, role, value, recursive, true);
  }
}

void CRegistersDataModel::RequestRowData(const QModelIndex& index) {
  const CRegisterItem* item = ItemOf(index);
  const CRegisterItem* reg = item && item->IsField() ? item->Parent : item;
  // A row that cannot be requested goes straight to state 1, as no answer would come to take it
  // out of state 2.
  if (!Connected() || !reg || !reg->IsRegister()) {
    SetRowRoleValue(index, ROLE_REQUEST_STATE, 1, false, true);
    return;
  }
  // CPU registers are fetched as a whole group, so the rows under the parent are marked together;
  // other registers mark only themselves and their fields. The mark is set before the request
  // because the answer may come during the call and must not be overwritten.
  if (IsCpuRegister(reg))
    SetRowRoleValue(index.parent(), ROLE_REQUEST_STATE, 2, true, false);
  else
    SetRowRoleValue(index, ROLE_REQUEST_STATE, 2, true, true);
  // Mode 1 reads within this call; any other mode queues the request and returns.
  if (GetReadMode() == 1)
    ReadItemValue(reg);
  else
    RequestItemValue(reg);
}

void CRegistersDataModel::RequestItemValue(const CRegisterItem* item) {
  // A register with a read side effect is not fetched just because its row is shown.
  if (!item || !item->IsRegister() || item->ReadAction != RA_NONE) return;
  if (IsMemoryMappedRegister(item)) {
    bool valid = false;
    const U64 address = GetItemAddress(item, &valid);
    const U32 length = RegisterBytes(item);
    if (valid && length)
      Data()->ReadMemDataAsync(this, address, length, nullptr, 0, -1, MemReadFlags(), kPrioAuto);
    return;
  }
  if (IsSystemRegister(item)) {
    const QByteArray name = item->IdText.toUtf8();
    if (Running()) return;
    const I32 status = Data()->AnswerSysRegFromCache(name.constData(), this);
    // Offline, the cache's answer is all there is. When a read is already on its way, this model
    // only joins the waiting requests; only an unknown value also starts a job.
    if (!Connected() || (status != DATA_STATUS_REQUESTED && status != DATA_STATUS_UNKNOWN)) return;
    // Registered before the job is scheduled, so the request is already known when the job
    // completes.
    Data()->AddPendingRequest(CDeviceDataManager::MakeSysRegRequest(this, name.constData()));
    if (status != DATA_STATUS_UNKNOWN) return;
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.type = JT_READ_SYS_REG;
    if (CDevice::AllocJobParam(&job, 0, static_cast<U32>(name.size())) == 0)
      std::memcpy(job.param[0], name.constData(), static_cast<size_t>(name.size()));
    Dev()->ScheduleJob(&job, kPrioAuto);
    return;
  }
  // A CPU register is not requested alone; its whole group goes into one request.
  RequestGroupRegisters(item->Parent);
}

// The blocking counterpart of RequestItemValue: it stores what it read in the cache and then calls
// the completion handlers itself.
void CRegistersDataModel::ReadItemValue(const CRegisterItem* item) {
  if (!item || !item->IsRegister() || item->ReadAction != RA_NONE) return;
  if (IsMemoryMappedRegister(item)) {
    bool valid = false;
    const U64 address = GetItemAddress(item, &valid);
    const U32 length = RegisterBytes(item);
    if (!valid || length == 0) return;
    U8 bytes[8] = {}, statuses[8] = {};
    Data()->ReadMemData(address, nullptr, length, 0, -1, MemReadFlags(), bytes, statuses);
    // The cache is filled before the handler runs, because rows redrawn by the handler take their
    // values from the cache.
    if (const MEM_CACHE_OPS* cache = Core::GetMemCache()) {
      const QByteArray zone = CDeviceDataManager::ResolveMemZone(nullptr);
      cache->Write(zone.isEmpty() ? nullptr : zone.constData(), address, length, bytes, statuses);
    }
    OnDeviceReadMemDone(address, length, nullptr, bytes, statuses);
    return;
  }
  if (IsSystemRegister(item)) {
    const QByteArray name = item->IdText.toUtf8();
    U64 value = 0;
    // A cached value is enough; the device is asked only when there is none and the target is
    // connected and halted.
    bool ok = Core::GetSysRegValue(name.constData(), &value) == 0;
    if (!ok && Connected() && Dev()->IsHaltedFlag()) ok = Dev()->ReadSysReg(name.constData(), &value) == 0;
    // Only a value that was read is cached and reported: a failed read must not show as 0 or all ones.
    if (ok) {
      Core::PutSysRegValue(name.constData(), value);
      OnDeviceReadSysRegDone(name.constData(), value);
    } else {
      OnDeviceReadSysRegFailed(name.constData());
    }
    return;
  }
  ReadGroupRegisters(item->Parent);
}

// Returns how many numbers were stored, or -1 when the buffer is full. Filling the last slot
// already counts as full, so a usable result is at most REG_INDEX_BUFFER_SIZE - 1. Both callers do
// nothing for 0 or -1.
I32 CRegistersDataModel::CollectRegisterIndexes(const QList<CRegisterItem*>& list) {
  I32 count = 0;
  for (const CRegisterItem* reg : list) {
    if (!IsCpuRegister(reg)) continue;
    const int n = std::clamp(reg->IndexCount, 0, REG_MAX_INDEXES);
    for (int i = 0; i < n; ++i) {
      g_indexBuffer[count++] = static_cast<U32>(reg->Index[i]);
      if (count >= REG_INDEX_BUFFER_SIZE) return -1;
    }
  }
  return count;
}

void CRegistersDataModel::RequestGroupRegisters(const CRegisterItem* group) {
  // With a frame or task selected the rows show its values, which the live registers would not
  // supply.
  if (!group || Running() || IsFrameContextActive()) return;
  if (group->Kind != REG_KIND_GROUP && group->Kind != REG_KIND_NAMED_GROUP) return;
  const I32 count = CollectRegisterIndexes(GetRegisters(group, false));
  if (count <= 0) return;
  const U32 n = static_cast<U32>(count);
  // The answer may come during the call and reuse the shared buffer: keep the numbers.
  const std::vector<U32> indices(g_indexBuffer, g_indexBuffer + n);
  const I32 status = Data()->AnswerRegsFromCache(n, indices.data(), this);
  // Statuses other than these two mean that nothing is left to wait for. A pending read is only
  // joined, while an unknown value also schedules new reads.
  if (!Connected() || (status != DATA_STATUS_REQUESTED && status != DATA_STATUS_UNKNOWN)) return;
  Data()->AddPendingRequest(CDeviceDataManager::MakeRegsRequest(this, n, indices.data()));
  if (status == DATA_STATUS_UNKNOWN) Data()->ScheduleRegReads(n, indices.data());
}

void CRegistersDataModel::ReadGroupRegisters(const CRegisterItem* group) {
  if (!group || Running() || IsFrameContextActive()) return;
  if (group->Kind != REG_KIND_GROUP && group->Kind != REG_KIND_NAMED_GROUP) return;
  const I32 count = CollectRegisterIndexes(GetRegisters(group, false));
  if (count <= 0) return;
  const U32 n = static_cast<U32>(count);
  std::vector<U32> indices(g_indexBuffer, g_indexBuffer + n);
  std::vector<U64> values(n, 0);
  // Starts as failed, so a register that the read leaves out is not taken for a valid 0.
  std::vector<U8> statuses(n, DATA_STATUS_FAILED);
  Data()->ReadRegs(n, indices.data(), values.data(), statuses.data());
  const auto& hooks = DataManager_GetCacheHooks();
  const U32 size = Core::GetRegCacheSize();
  for (U32 i = 0; i < n; ++i) {
    // A register outside the cache is not stored, but it is still reported to the handler below.
    if (indices[i] >= size || !hooks.SetRegCacheEntry) continue;
    // A failed read replaces the old entry too; otherwise the row would go on showing a value that
    // may no longer hold.
    if (statuses[i] != 0)
      hooks.SetRegCacheEntry(indices[i], 0, DATA_STATUS_FAILED);
    else
      hooks.SetRegCacheEntry(indices[i], values[i], DATA_STATUS_VALID);
  }
  OnDeviceReadRegsDone(n, indices.data(), values.data(), statuses.data());
}

void CRegistersDataModel::ResetRowRequestState(const QModelIndex& index) {
  const CRegisterItem* item = ItemOf(index);
  if (!Connected() || !item) return;
  if (item->IsField()) {
    // While the register's own row is visible, nothing is done for the field. Once that row is
    // scrolled out of view, the field resets it in its place. The index is mapped first because
    // the view works with its own model's rows.
    const QTreeView* view = GetTreeView();
    const QModelIndex above = MapFromSource(index.parent());
    if (view && above.isValid() && view->visualRect(above).intersects(view->viewport()->rect())) return;
    ResetRowRequestState(index.parent());
    return;
  }
  if (item->IsRegister() && item->IndexCount > 0) {
    Data()->InvalidateAll();
    bool nonZero = false;
    for (int i = 0; i < std::clamp(item->IndexCount, 0, REG_MAX_INDEXES); ++i) nonZero |= item->Index[i] != 0;
    if (nonZero) Data()->ClearPendingRequests();
  }
  if (item->IsRegister()) CTableModel::ResetRowRequestState(index);
}

// ---- writes

bool CRegistersDataModel::WriteMemoryMappedRegister(const CRegisterItem* item, U64 value) {
  bool valid = false;
  const U64 address = GetItemAddress(item, &valid);
  const U32 length = RegisterBytes(item);
  if (!valid || length == 0) return false;
  const U32 flags = Dev()->GetMemAccessFlags(address);
  if (length == 1 || length == 2 || length == 4 || length == 8)
    return Data()->WriteMemValue(address, length, value, flags) >= 0;
  // The reverse of AssembleBytes for odd widths: 0x123456 lies as 56 34 12 on a little-endian host
  // and is turned to 12 34 56 for a big-endian target. Bytes above the register's width are not
  // sent.
  U8 bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  if (BigEndianTarget()) std::reverse(bytes, bytes + length);
  return Data()->WriteMemData(address, length, bytes, -1, flags, nullptr) >= 0;
}

bool CRegistersDataModel::WriteSystemRegister(const CRegisterItem* item, U64 value) {
  const QByteArray name = item->IdText.toUtf8();
  const auto probe = Core::GetPluginAPI().pfWriteSysReg;
  if (probe && probe(name.constData(), 0, nullptr) != 0) return false;
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_WRITE_SYS_REG;
  job.input1 = value;
  // The name is copied into the job's own memory, because the local string ends with this call
  // while the job may run later.
  if (CDevice::AllocJobParam(&job, 0, static_cast<U32>(name.size())) != 0) return false;
  std::memcpy(job.param[0], name.constData(), static_cast<size_t>(name.size()));
  // A refused job is no write: the caller must not wait for its completion.
  return Dev()->ScheduleJob(&job, kPrioAuto) == 0;
}

bool CRegistersDataModel::WriteCpuRegister(const CRegisterItem* item, U64 value) {
  const int n = std::clamp(item->IndexCount, 0, REG_MAX_INDEXES);
  if (n == 0) return false;
  U32 indices[REG_MAX_INDEXES];
  U64 parts[REG_MAX_INDEXES];
  const U64 w = item->BitSize / static_cast<U64>(n);
  // A single part is cut to the register's width too: the bits that "every other bit 1" of a
  // modified-write rule sets above it do not exist, and the probe refuses a value that does not fit.
  const U64 mask = w == 0 || w >= 64 ? ~0ull : (1ull << w) - 1;
  // Splits from the lowest bits up: 0x1122334455667788 over two 32-bit parts gives 0x55667788 and
  // then 0x11223344.
  for (int j = 0; j < n; ++j) {
    indices[j] = static_cast<U32>(item->Index[j]);
    parts[j] = (n == 1 ? value : value >> ((static_cast<U64>(j) * w) & 63)) & mask;
  }
  // With a connection, true means that the write was accepted, not that it is finished. Offline,
  // only the register cache changes.
  if (Connected()) return Dev()->WriteRegsAsync(static_cast<U32>(n), indices, parts) == 0;
  return Core::SetRegCacheValues(static_cast<U32>(n), indices, parts) == 0;
}

// Checks no write constraint; a caller that needs one must call CheckWriteConstraint first, as
// WriteFieldValue does.
bool CRegistersDataModel::WriteRegisterValue(const CRegisterItem* item, U64 value) {
  if (IsMemoryMappedRegister(item)) return WriteMemoryMappedRegister(item, value);
  if (IsSystemRegister(item)) return WriteSystemRegister(item, value);
  if (IsCpuRegister(item)) return WriteCpuRegister(item, value);
  return false;
}

// For a field both values are field values, already shifted down to bit 0. A refusal is logged
// with the item's name and the value.
bool CRegistersDataModel::CheckWriteConstraint(const CRegisterItem* item, U64 newValue, U64 oldValue) const {
  if (!item) return false;
  REG_WRITE_CONSTRAINT c;
  if (item->IsRegister() || item->IsField()) {
    c = item->Constraint;
  } else {
    // An item that is neither register nor field is limited only by the largest value of a core
    // register.
    c.maximum = RegItem_CoreRegisterMax();
  }
  // Both limits are inclusive: with minimum 1 and maximum 5, the values 0 and 6 are refused. A
  // field limited to enumerated values also refuses a number inside the range that is not listed.
  const bool violated = (item->IsField() && c.useEnumeratedValues && !item->Values.contains(newValue)) ||
                        (c.writeAsRead && newValue != oldValue) || newValue > c.maximum ||
                        newValue < c.minimum;
  if (!violated) return true;
  Log_Warning(QStringLiteral("Cannot write register ") + Util_QuoteString(item->Name) +
              QStringLiteral(": value ") + Util_FormatHex(newValue, 0, true, false, false) +
              QStringLiteral(" does not fulfill write constraint."));
  return false;
}

bool CRegistersDataModel::WriteFieldValue(const QModelIndex& registerIndex,
                                          const CRegisterItem* constraintItem, U64 value, U64 mask, U8 lsb,
                                          U64 current) {
  const CRegisterItem* reg = ItemOf(registerIndex);
  if (!reg || !reg->IsRegister()) return false;
  const U8 shift = lsb & 63;
  // The current word is cut down to the field first, so that the write-as-read rule compares like
  // with like.
  if (!CheckWriteConstraint(constraintItem, value, (current & mask) >> shift)) return false;
  // Bits of the value that do not fit the field are dropped here, so they cannot reach its
  // neighbours.
  U64 word = mask & (value << shift);
  // The bits outside the field must have no effect. With mask 0xF0, current 0x1234 and field value
  // 5, a one-to-act register gets 0x50, a zero-to-act register gets ones everywhere else, and a
  // plain register gets 0x1254. Writing the current bits back to a one-to-clear register would
  // clear other flags.
  switch (reg->ModifiedWriteValues) {
    case MWV_ONE_TO_CLEAR:
    case MWV_ONE_TO_SET:
    case MWV_ONE_TO_TOGGLE:
      break;
    case MWV_ZERO_TO_CLEAR:
    case MWV_ZERO_TO_SET:
    case MWV_ZERO_TO_TOGGLE:
      word |= ~mask;
      break;
    default:
      word |= current & ~mask;
      break;
  }
  // Marks the parent row and the expanded rows below it before the write starts, so that an answer
  // arriving during the call is not overwritten by state 2.
  SetRowRoleValue(registerIndex.parent(), ROLE_REQUEST_STATE, 2, true, true);
  return WriteRegisterValue(reg, word);
}
