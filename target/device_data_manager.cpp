/*
 * Serves memory, register and symbol values from caches reached through a table of hooks, and
 * turns to the probe for what the caches lack. The synchronous reads try the cache, then ask the
 * device and store the answer. The asynchronous ones mark missing entries as requested, queue jobs
 * and keep the question in m_pending; a job's completion fills the caches and then retries those
 * questions, which answer their listeners from the cache. A status per byte or register steers
 * this: unknown may be scheduled, requested is waited for, valid and failed end a question.
 * Resume, halt, reset, step and write events empty the caches.
 */
#include "target/device_data_manager.h"

#include <algorithm>
#include <cstring>

#include "debuginfo/elfw.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "target/device.h"
#include "target/device_session.h"

namespace {

// Stands in while no hook table is set, so CacheHooks itself is not null. Its hooks are all null,
// which is why the code tests a hook before calling it.
const DATA_MANAGER_CACHE_HOOKS kNoCacheHooks = {};
const DATA_MANAGER_CACHE_HOOKS* CacheHooks = &kNoCacheHooks;

const DATA_MANAGER_CACHE_HOOKS& H() { return *CacheHooks; }

CDevice* Dev() { return CDevice::GetInstance(); }
bool Connected() { return Dev()->IsConnected(); }
bool Running() { return Dev()->IsRunningFlag(); }

// A read from the target straight after a write of the same thread must see it: the write is a queued job,
// the read is not. Only single writes are waited for; a download's long write is not a read's business.
// Whether there was one to wait for.
bool AwaitQueuedWrites(U32 writeType = JT_WRITE_MEM) {
  CDevice* device = Dev();
  // On the probe thread a wait would hold up the very thread that runs the queued jobs.
  if (QThread::currentThreadId() == CDevice::ProbeThreadId() || !device->IsConnected()) return false;
  bool waited = false;
  // Loops because more than one write may be queued. The ring size caps the rounds, even if
  // another thread keeps adding writes.
  for (U32 i = 0; i < DEVICE_JOB_RING_SIZE; ++i) {
    if (!device->IsJobQueuedOrRunning(writeType)) break;
    waited = true;
    // Bounded: a probe thread busy elsewhere must not freeze the caller; the read is then as before.
    if (device->WaitForJobCompletionOrTO(writeType, 0, 5000) < 0) break;
  }
  // Also true after a wait that timed out: the result says that a write was pending, not that it
  // has finished.
  return waited;
}
// Reads a flag of its own instead of negating Running(), so callers must not count on exactly one
// of the two being set.
bool Halted() { return Dev()->IsHaltedFlag(); }
bool BigEndianTarget() { return Dev()->GetDataEndianess() == ENDIAN_BIG; }

// Merges the statuses of two parts into one for the whole: unknown outranks requested, requested
// outranks failed, and valid needs both. FAILED with REQUESTED gives REQUESTED, so a value is not
// given up while a part of it is still under way.
I32 Combine(I32 a, I32 b) {
  if (a == b) return a;
  for (I32 s : {DATA_STATUS_UNKNOWN, DATA_STATUS_REQUESTED, DATA_STATUS_FAILED})
    if (a == s || b == s) return s;
  return DATA_STATUS_VALID;
}

// ---- the caches, as an empty cache answers when they are not there ----

const char* ZoneArg(const QByteArray& zone) { return zone.isEmpty() ? nullptr : zone.constData(); }

// Without a hook the bytes come back as unknown, which sends a connected caller on to the target.
// The data buffer is left untouched then.
I32 CacheRead(const char* zone, U64 addr, U32 length, U8* data, U8* statuses) {
  if (H().MemRead) return H().MemRead(zone, addr, length, data, statuses);
  if (statuses) memset(statuses, DATA_STATUS_UNKNOWN, length);
  return DATA_STATUS_UNKNOWN;
}

I32 CacheReadValue(const char* zone, U64 addr, U32 size, void* value) {
  return H().MemReadValue ? H().MemReadValue(zone, addr, size, value) : DATA_STATUS_UNKNOWN;
}

// Gives all ones when there is no cache to write; WriteMemData turns that into -1.
U32 CacheWrite(const char* zone, U64 addr, U32 length, const U8* data, const U8* statuses) {
  return H().MemWrite ? H().MemWrite(zone, addr, length, data, statuses) : static_cast<U32>(-1);
}

int CacheWriteValue(const char* zone, U64 addr, U32 size, const void* value) {
  return H().MemWriteValue ? H().MemWriteValue(zone, addr, size, value) : -1;
}

// Empty ranges end here, so callers may pass a piece that came out with no bytes.
void CacheSetStatus(const char* zone, U64 addr, U32 length, I32 status) {
  if (H().MemSetStatus && length) H().MemSetStatus(zone, addr, length, status);
}

// Zero without the hook, so that every index lies outside the cache.
U32 RegCacheSize() { return H().GetRegCacheSize ? H().GetRegCacheSize() : 0; }

// Clears the value first: a register outside the cache gives 0 together with the unknown status.
I32 RegCacheValue(U32 index, U64* value) {
  *value = 0;
  if (index >= RegCacheSize() || !H().GetRegCacheValue) return DATA_STATUS_UNKNOWN;
  return H().GetRegCacheValue(index, value);
}

// Entries outside the cache are dropped silently, so a register there keeps no status that a later
// call could see.
void SetRegCacheEntry(U32 index, U64 value, I32 status) {
  if (index < RegCacheSize() && H().SetRegCacheEntry) H().SetRegCacheEntry(index, value, status);
}

// Maps the register number of a location piece to the probe's index. ~0 marks a register without
// one, and is also the answer when the session has no mapping hook.
U32 ProbeRegIndex(U32 reg) {
  const auto map = Device_GetSessionHooks().GetProbeRegIndex;
  return map ? map(reg) : ~0u;
}

// Bounds the lists that ScheduleRegReads accepts. Without a hook it is 0, which makes every list
// too long.
U32 CoreRegCount() {
  const auto count = Device_GetSessionHooks().GetRegCount;
  return count ? count() : 0;
}

// Bytes in a target address: a missing or zero size counts as 4, and anything above 8 as 8. The
// partial register write in WriteSymDataAsync and the address digits in the log depend on it.
U32 AddrSize() {
  const auto size = Device_GetSessionHooks().GetAddrSize;
  const U32 n = size ? size() : 0;
  return n ? std::min<U32>(n, 8) : 4;
}

I8 DefaultAccessWidth() { return static_cast<I8>(Device_GetSysVar(VAR_ACCESS_WIDTH)); }

// ---- data locations ----

bool IsMemPiece(const ELF_SYM_LOC_PIECE& p) {
  // Groups the kinds whose address field the callers use as a memory address, whatever that
  // address was computed from. A kind added here is read, written and cached as memory.
  switch (p.kind) {
    case ELF_LOC_ADDR:
    case ELF_LOC_ADDR_OFFSET:
    case ELF_LOC_MEM_REG_OFFSET:
    case ELF_LOC_MEM_SP_OFFSET:
    case ELF_LOC_MEM_BP_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET:
    case ELF_LOC_ENTRY_VALUE:
    case ELF_LOC_STACK_VALUE:
      return true;
    default:
      return false;
  }
}

bool IsRegPiece(const ELF_SYM_LOC_PIECE& p) { return p.kind == ELF_LOC_REG || p.kind == ELF_LOC_REG_OFFSET; }

// Where a register piece's bytes begin in the register's value: a member of a value kept in a register lies
// that many bytes in (the address field of a register piece); 0 for a register's value plus an offset.
U32 RegByteOffset(const ELF_SYM_LOC_PIECE& p) {
  // Address 4 means that the member begins at byte 4 of the value, its bit 32. An address of 8 or
  // more cannot lie in a 64-bit value and counts as 0.
  return p.kind == ELF_LOC_REG && p.address < 8 ? static_cast<U32>(p.address) : 0;
}

// The bytes of a register piece from the register's value, little-endian as the value's bytes are laid out.
bool TakeRegBytes(const ELF_SYM_LOC_PIECE& p, U64 registerValue, U32 take, U8* out) {
  const U32 at = RegByteOffset(p);
  // The piece must end within the 8 bytes of the value: offset 4 with 4 bytes ends at 8 and
  // passes, offset 6 with 4 bytes ends at 10 and fails. On failure the output stays as it was.
  if (take == 0 || at + take > 8) return false;
  U8 bytes[8];
  memcpy(bytes, &registerValue, 8);
  memcpy(out, bytes + at, take);
  return true;
}

// Locations reported as mixed are left to the piece-wise reads, since AnswerConstSymData copies
// from the first piece alone.
bool IsConstFirst(const ELF_SYM_LOC& loc) {
  return loc.count > 0 && loc.pieces[0].kind == ELF_LOC_CONST && !ELF_IsSymLocMixed(loc);
}

// The pieces in value order: the last first for a big-endian program.
std::vector<const ELF_SYM_LOC_PIECE*> PiecesInOrder(const ELF_SYM_LOC& loc) {
  // The pointers lead into loc, so loc must outlive the list, and PieceSize can tell the first
  // piece by its address.
  std::vector<const ELF_SYM_LOC_PIECE*> out;
  // Caps the count at the two pieces a record has, so a larger count cannot lead past the array.
  const U32 n = std::min<U32>(loc.count, 2);
  for (U32 i = 0; i < n; ++i) out.push_back(&loc.pieces[i]);
  // With two pieces, high then low, a big-endian program's value is visited low then high. Offset
  // 0 of the callers' buffers thus receives the lowest bytes.
  if (ELFW_GetByteOrder() == 1) std::reverse(out.begin(), out.end());
  return out;
}

// A piece's size as the reads use it: a single piece, or a first piece without size, has the length.
U64 PieceSize(const ELF_SYM_LOC& loc, const ELF_SYM_LOC_PIECE& p, U32 length) {
  // Compares addresses, so p must be an element of loc.pieces and not a copy. With length 8 and
  // piece sizes 0 and 4, the first counts as 8: visited first it fills the value alone, visited
  // second WalkPieces cuts it to the 4 bytes that are left.
  if (loc.count == 1 || (&p == &loc.pieces[0] && p.size == 0)) return length;
  return p.size;
}

void LogToFile(const char* text) { Log_InfoToFile(QString::fromLatin1(text)); }

// The pieces of loc in value order over its first length bytes: visit(piece, offset, size) for each, and
// the walk ends where visit answers false. With who named, a piece of more than 8 bytes ends the walk with a
// log line under that name. True when every piece was visited; covered receives the bytes visited.
template <typename Visit>
bool WalkPieces(const ELF_SYM_LOC& loc, U32 length, const char* who, Visit visit, U32* covered = nullptr) {
  U32 filled = 0;
  for (const ELF_SYM_LOC_PIECE* p : PiecesInOrder(loc)) {
    // Pieces beyond the wanted length are not visited: reading 4 bytes of a value made of two
    // 4-byte pieces touches only the first in value order.
    if (filled >= length) break;
    const U64 pieceSize = PieceSize(loc, *p, length);
    // The callers that move bytes give a name, since they work with 8-byte buffers. Those that
    // only mark or schedule ranges pass null and accept larger pieces.
    if (who && pieceSize > 8) {
      Log_InfoToFile(QStringLiteral("%1: data location pieces of size > 8 bytes are not yet supported.")
                         .arg(QLatin1String(who)));
      return false;
    }
    // Cuts the last piece to what is still wanted: length 6 over two 4-byte pieces gives takes of
    // 4 and 2. A piece of size 0 is still visited, with a take of 0, and the visitor decides
    // whether that is an error.
    const U32 take = static_cast<U32>(std::min<U64>(pieceSize, length - filled));
    if (!visit(*p, filled, take)) return false;
    filled += take;
  }
  // Set only after a complete walk; after a false return the caller's variable keeps its old
  // value. The count can stay below length when the pieces together are shorter.
  if (covered) *covered = filled;
  return true;
}

// Null gives an empty name, just as an empty string does, so the two compare equal inside request
// keys.
QByteArray ZoneKey(const char* zone) { return zone ? QByteArray(zone) : QByteArray(); }

// Copies the object's bytes as they lie in memory, padding included. T must therefore be trivially
// copyable, and a record with padding must be zeroed before it is filled if keys are to be
// compared.
template <typename T>
void Append(QByteArray& key, const T& v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Moves the position on only when the whole field is there; a key that is too short leaves both
// the position and the output unchanged. The copy goes through memcpy because fields follow each
// other without alignment.
template <typename T>
bool Take(const QByteArray& key, int* pos, T* v) {
  if (*pos < 0 || key.size() - *pos < static_cast<int>(sizeof(T))) return false;
  memcpy(v, key.constData() + *pos, sizeof(T));
  *pos += sizeof(T);
  return true;
}

// The fields of request keys as the Make...Request functions wrote them; false for a damaged key. The
// register list holds the indices read before the damage.
bool ParseMemKey(const QByteArray& key, U64* address, U32* length, QByteArray* zone) {
  // The key is 8 bytes of address, 4 of length, then the zone name up to the end. The name needs
  // no length of its own because it comes last: in a key of 19 bytes it has 7.
  int pos = 0;
  if (!Take(key, &pos, address) || !Take(key, &pos, length)) return false;
  *zone = key.mid(pos);
  return true;
}

// The key is one count byte followed by 4 bytes per index, so three registers make 13 bytes.
bool ParseRegsKey(const QByteArray& key, std::vector<U32>* indices) {
  int pos = 0;
  U8 n = 0;
  if (!Take(key, &pos, &n)) return false;
  for (U8 i = 0; i < n; ++i) {
    U32 index = 0;
    if (!Take(key, &pos, &index)) return false;
    indices->push_back(index);
  }
  return true;
}

// The complete location record lies between length and zone, so a retry needs nothing from the
// caller that first asked.
bool ParseSymKey(const QByteArray& key, U32* length, ELF_SYM_LOC* loc, QByteArray* zone) {
  int pos = 0;
  if (!Take(key, &pos, length) || !Take(key, &pos, loc)) return false;
  *zone = key.mid(pos);
  return true;
}

// Zeroes the bytes whose status is not valid, so that no byte of an older halt is shown as read.
void ClearInvalidBytes(U8* data, const U8* statuses, U32 size) {
  for (U32 i = 0; i < size; ++i)
    if (statuses[i] != DATA_STATUS_VALID) data[i] = 0;
}

}  // namespace

// The table is kept by pointer and not copied, so it must stay alive and in place until another
// one is set. Null returns to the empty table.
void DataManager_SetCacheHooks(const DATA_MANAGER_CACHE_HOOKS* hooks) {
  CacheHooks = hooks ? hooks : &kNoCacheHooks;
}

const DATA_MANAGER_CACHE_HOOKS& DataManager_GetCacheHooks() { return *CacheHooks; }

// ---- object ------------------------------------------------------------------------------------------

CDeviceDataManager::CDeviceDataManager() = default;
CDeviceDataManager::~CDeviceDataManager() = default;

// Created at the first call and not deleted, so the pointer holds until the process ends. The
// initialiser of the local static runs once, even if several threads arrive together.
CDeviceDataManager* CDeviceDataManager::GetInstance() {
  static CDeviceDataManager* instance = [] {
    auto* m = new CDeviceDataManager();
    m->ClearPendingRequests();
    return m;
  }();
  return instance;
}

// ---- zones -------------------------------------------------------------------------------------------

QByteArray CDeviceDataManager::ResolveMemZone(const char* zone) {
  if (zone && zone[0]) return QByteArray(zone);
  // Only an unnamed zone is looked up, and only while a connected target runs. The hook's answer
  // "Default" is treated like no answer, so the default zone is passed on as an empty name.
  if (Connected() && Running() && H().GetMemZoneRunning) {
    const QByteArray running = H().GetMemZoneRunning();
    if (!running.isEmpty() && running != "Default") return running;
  }
  return QByteArray();
}

// Unnamed zones are resolved first, so whether null equals a named zone can change when the target
// starts or halts. "Default" has to be cleared here as well, since ResolveMemZone hands a given
// name back unchanged.
bool CDeviceDataManager::IsSameMemZone(const char* a, const char* b) {
  QByteArray za = ResolveMemZone(a), zb = ResolveMemZone(b);
  if (za == "Default") za.clear();
  if (zb == "Default") zb.clear();
  return za == zb;
}

// Without a connection any status is final, because no job can bring the missing data.
bool CDeviceDataManager::IsFinalStatus(I32 status) {
  return status == DATA_STATUS_VALID || status == DATA_STATUS_FAILED || !Connected();
}

// ---- memory ------------------------------------------------------------------------------------------

U32 CDeviceDataManager::ReadMemData(U64 address, const char* zone, U32 size, U32 chunkSize, I8 width,
                                    U32 flags, U8* data, U8* statuses) {
  if (!data || size == 0) return 0;
  std::vector<U8> own;
  // The statuses are optional for the caller but needed below to tell valid bytes from the rest,
  // so a local array takes their place.
  if (!statuses) {
    own.resize(size);
    statuses = own.data();
  }
  const bool connected = Connected();
  // A direct read passes the cache by in both directions: a running target changes its memory
  // under the cache, and bit 0x2 of flags asks for the same on a halted one.
  const bool direct = connected && ((flags & 0x2) || Running());
  const QByteArray z = ResolveMemZone(zone);
  if (!direct) {
    memset(statuses, DATA_STATUS_UNKNOWN, size);
    const I32 r = CacheRead(ZoneArg(z), address, size, data, statuses);
    // Without a target the program image stands in for the bytes the cache does not hold.
    if (!connected && r != DATA_STATUS_VALID && H().ImageRead) H().ImageRead(address, size, data, statuses);
    // For a connected target, a range that is partly unknown or requested falls through and is
    // read again as a whole. The size returned here also counts failed bytes, so a caller who
    // cares must look at the statuses.
    if (r == DATA_STATUS_VALID || r == DATA_STATUS_FAILED || !connected) {
      ClearInvalidBytes(data, statuses, size);
      return size;
    }
  }
  AwaitQueuedWrites();
  U32 n = Dev()->ReadMemWithoutStatus(address, ZoneArg(z), size, chunkSize, width, flags, data, statuses);
  // ~0 reports that the read failed altogether. It becomes a count of 0 with cleared data and
  // failed statuses, so nothing left in the buffer can pass for target data.
  if (n == ~0u) {
    n = 0;
    memset(data, 0, size);
    memset(statuses, DATA_STATUS_FAILED, size);
  }
  // The statuses go into the cache with the data, so the bytes that failed in a partial read are
  // remembered as failed. A read that delivered nothing is not stored.
  if (!direct && n > 0) CacheWrite(ZoneArg(z), address, size, data, statuses);
  return n;
}

// Only sizes 1, 2, 4 and 8 are taken; others return 0. A cache answer returns the size, with value
// 0 if its status was failed. From the target come the size, the smaller count of a short read, or
// -1 for no bytes at all.
int CDeviceDataManager::ReadMemValue(U64 address, U32 size, U32 flags, U64* value) {
  if (size != 1 && size != 2 && size != 4 && size != 8) return 0;
  U64 v = 0;
  const bool connected = Connected();
  const bool direct = connected && ((flags & 0x2) || Running());
  const QByteArray z = ResolveMemZone(nullptr);
  if (!direct) {
    const I32 r = CacheReadValue(ZoneArg(z), address, size, &v);
    if (r == DATA_STATUS_VALID || r == DATA_STATUS_FAILED || !connected) {
      if (value) *value = r == DATA_STATUS_VALID ? v : 0;
      return static_cast<int>(size);
    }
  }
  U8 bytes[8] = {}, st[8] = {};
  AwaitQueuedWrites();
  const U32 n = Dev()->ReadMem(address, size, 0, DefaultAccessWidth(), flags, ZoneArg(z), bytes, st);
  if (n != size) {
    if (value) *value = 0;
    return n == 0 ? -1 : static_cast<int>(n);
  }
  // Turns target order into host order within the first size bytes: 00 00 12 34 from a big-endian
  // target becomes 34 12 00 00, which is 0x1234 on the host.
  if (BigEndianTarget()) std::reverse(bytes, bytes + size);
  memcpy(&v, bytes, size);
  if (value) *value = v;
  if (!direct) CacheWriteValue(ZoneArg(z), address, size, &v);
  return static_cast<int>(n);
}

// DATA_STATUS_REQUESTED means that the question waits in m_pending and the listener is called
// later, from RetryPendingRequests. When the cache can answer, the listener is called before this
// method returns, so it must be ready for that.
I32 CDeviceDataManager::ReadMemDataAsync(CDeviceEventListener* requester, U64 address, U32 size,
                                         const char* zone, U32 chunkSize, I8 width, U32 flags, U32 priority) {
  if (size == 0 || !requester) return DATA_STATUS_FAILED;
  const QByteArray z = ResolveMemZone(zone);
  if (!Connected()) return AnswerMemFromCache(requester, address, size, ZoneArg(z));
  I32 r;
  if (Running() || (flags & 0x2)) {
    // Bytes cached earlier say nothing about a running target, and ScheduleMemReads queues reads
    // for unknown bytes only. Without this step, valid bytes would be passed over.
    CacheSetStatus(ZoneArg(z), address, size, DATA_STATUS_UNKNOWN);
    r = DATA_STATUS_UNKNOWN;
  } else {
    r = AnswerMemFromCache(requester, address, size, ZoneArg(z));
  }
  if (IsFinalStatus(r)) return r;
  if (!Dev()->IsTargetAccessible(static_cast<U8>(flags))) return DATA_STATUS_FAILED;
  const DATA_REQUEST request = MakeMemRequest(requester, address, size, ZoneArg(z));
  // Stored before any job is queued, so that the retry after a refused job, or an early
  // completion, finds the question.
  AddPendingRequest(request);
  if (r == DATA_STATUS_UNKNOWN &&
      !ScheduleMemReads(address, size, ZoneArg(z), chunkSize, width, flags, priority)) {
    // A refused job leaves its stretch failed: whoever waits for it is answered now.
    RetryPendingRequests(DATA_REQ_MEM);
    // Symbol questions are answered from the same memory cache, so the failed stretch can settle
    // them too.
    RetryPendingRequests(DATA_REQ_SYM_DATA);
    // The retry has removed the question if it was answered. If it is still listed, other
    // stretches of its range are under way and the listener hears later.
    for (const DATA_REQUEST& p : m_pending)
      if (p.requester == requester && p.kind == request.kind && p.key == request.key)
        return DATA_STATUS_REQUESTED;
    return DATA_STATUS_FAILED;
  }
  return DATA_STATUS_REQUESTED;
}

// Calls the listener unless a connected target can still deliver what is missing. In that case the
// status tells the caller what to do: unknown needs a job, requested only patience. A null
// requester just asks for the status.
I32 CDeviceDataManager::AnswerMemFromCache(CDeviceEventListener* requester, U64 address, U32 size,
                                           const char* zone) {
  if (size == 0) return DATA_STATUS_FAILED;
  std::vector<U8> data(size, 0), statuses(size, DATA_STATUS_UNKNOWN);
  const I32 r = CacheRead(zone, address, size, data.data(), statuses.data());
  if ((r == DATA_STATUS_REQUESTED || r == DATA_STATUS_UNKNOWN) && Connected()) return r;
  ClearInvalidBytes(data.data(), statuses.data(), size);
  // The listener gets pointers into local vectors, which are valid only during the call; it must
  // copy what it wants to keep.
  if (requester) requester->OnDeviceReadMemDone(address, size, zone, data.data(), statuses.data());
  return r;
}

// Divides the unknown part of a range into stretches and queues a read for each. False means that
// at least one job was refused; other stretches may be on their way all the same.
bool CDeviceDataManager::ScheduleMemReads(U64 start, U32 size, const char* zone, U32 chunkSize, I8 width,
                                          U32 flags, U32 priority) {
  if (size == 0) return true;
  // Keeps the end from wrapping round at the top of the address space: start 0xFFFFFFFFFFFFFFF0
  // with size 0x20 is cut to a span of 15 bytes.
  const U64 end = start + std::min<U64>(size, ~0ull - start);
  const U32 span = static_cast<U32>(end - start);
  // The statuses of the whole range, read once; stretches are found here and kept in step with the cache.
  std::vector<U8> st(span, DATA_STATUS_UNKNOWN);
  CacheRead(zone, start, span, nullptr, st.data());
  auto statusAt = [&](U64 a) { return st[static_cast<size_t>(a - start)]; };
  // Changes the cache and the local copy together. The cache gets the full range, but the copy
  // needs the clamps: alignment can push a stretch below start or past end, where st has no
  // entries.
  auto mark = [&](U64 from, U64 to, U8 status) {
    CacheSetStatus(zone, from, static_cast<U32>(to - from), status);
    for (U64 a = std::max(from, start); a < std::min(to, end); ++a)
      st[static_cast<size_t>(a - start)] = status;
  };
  bool allQueued = true;
  int queued = 0;
  U64 a = start;
  while (a < end) {
    while (a < end && statusAt(a) != DATA_STATUS_UNKNOWN) ++a;
    if (a >= end) break;
    // Limits the job count: in a 64-byte range where every other byte is known, there would
    // otherwise be 32 reads of one byte each.
    if (queued == 5) {
      // More unknown stretches than jobs: one read of the whole range covers the rest.
      mark(start, end, DATA_STATUS_REQUESTED);
      if (Dev()->ReadMemAsync(start, span, chunkSize, width, flags, zone, priority) != 0) {
        mark(start, end, DATA_STATUS_FAILED);
        allQueued = false;
      }
      break;
    }
    // The stretch ends at the nearest byte that is known, requested or failed.
    U64 stretchEnd = a + 1;
    while (stretchEnd < end && statusAt(stretchEnd) == DATA_STATUS_UNKNOWN) ++stretchEnd;
    U64 from = a;
    const U64 length = stretchEnd - a;
    // A stretch of 2, 4 or 8 bytes that lies off its natural boundary is begun earlier, at a
    // multiple of its length, and kept even in size. 0x1002 to 0x1006 becomes 6 bytes from 0x1000.
    // 0x1001 to 0x1003 would become 3 bytes from 0x1000, so its end moves to 0x1004.
    if ((length == 2 || length == 4 || length == 8) && a % length != 0) {
      from = a - a % length;
      if ((stretchEnd - from) % 2 != 0) ++stretchEnd;
    }
    mark(from, stretchEnd, DATA_STATUS_REQUESTED);
    if (Dev()->ReadMemAsync(from, static_cast<U32>(stretchEnd - from), chunkSize, width, flags, zone,
                            priority) != 0) {
      // No completion will come for a refused job, so its bytes must not stay marked as requested:
      // whoever waits for them would wait for good.
      mark(from, stretchEnd, DATA_STATUS_FAILED);
      allQueued = false;
    }
    ++queued;
    a = stretchEnd;
  }
  return allQueued;
}

// On a connected target the result is that of queuing, 0 when the job was accepted, and says
// nothing yet about the write itself. Without a target the write changes the cache at once and the
// result is the cache's count.
I64 CDeviceDataManager::WriteMemData(U64 address, U32 size, const U8* data, I8 width, U32 flags,
                                     const char* zone) {
  if (!data || size == 0) return -1;
  const QByteArray z = ResolveMemZone(zone);
  if (Connected()) {
    const int r = Dev()->WriteMemAsync(address, size, data, width, flags, zone);
    // The cached bytes are older than the write from now on, not from its completion.
    if (r == 0) CacheSetStatus(ZoneArg(z), address, size, DATA_STATUS_UNKNOWN);
    return r;
  }
  const U32 n = CacheWrite(ZoneArg(z), address, size, data, nullptr);
  return n == static_cast<U32>(-1) ? -1 : static_cast<I64>(n);
}

int CDeviceDataManager::WriteMemValue(U64 address, U32 size, U64 value, U32 flags) {
  if (size != 1 && size != 2 && size != 4 && size != 8) return -1;
  const QByteArray z = ResolveMemZone(nullptr);
  if (!Connected()) return CacheWriteValue(ZoneArg(z), address, size, &value);
  U8 bytes[8];
  memcpy(bytes, &value, sizeof bytes);
  // Sends the bytes in target order: 0x1234 with size 2 lies as 34 12 on the host and goes out as
  // 12 34 to a big-endian target. The branch without a target passes the number unreversed, since
  // CacheWriteValue takes a value and not target bytes.
  if (BigEndianTarget()) std::reverse(bytes, bytes + size);
  if (Dev()->WriteMemAsync(address, size, bytes, 0, flags, ZoneArg(z)) != 0) return -1;
  CacheSetStatus(ZoneArg(z), address, size, DATA_STATUS_UNKNOWN);
  return 0;
}

// Packs the segments into one job: param 0 holds pairs of start and end address, param 1 the file
// bytes in the same order without gaps, param 2 the zone name. Segments of 0x100 and 0x20 bytes
// give input1 = 2 and input2 = 0x120.
void CDeviceDataManager::WriteMemMultipleAsync(const QList<CDataSegment*>& segments, U32 chunkSize, U32 flags,
                                               const char* zone) {
  std::vector<U64> ranges;
  QByteArray bytes;
  const bool virtualAddr = Device_GetSysVar(VAR_DOWNLOAD_ADDR) != 0;
  for (const CDataSegment* s : segments) {
    if (!s) continue;
    const U64 start = virtualAddr ? s->VirtAddr : s->PhysAddr;
    // The segment may hold fewer bytes than FileSize announces. The smaller number counts, so that
    // the copy below stays inside Data.
    const U64 fileSize = std::min<U64>(s->FileSize, static_cast<U64>(s->Data.size()));
    const U64 end = fileSize > ~0ull - start ? ~0ull : start + fileSize;
    ranges.push_back(start);
    ranges.push_back(end);
    bytes.append(s->Data.constData(), static_cast<qsizetype>(fileSize));
  }
  if (ranges.empty()) return;
  const QByteArray z = zone && zone[0] ? QByteArray(zone) : ResolveMemZone(nullptr);
  DEVICE_JOB job;
  // Zeroing also sets the parameter pointers to null, so Job_FreeParams can be called when only
  // some of them were allocated.
  memset(&job, 0, sizeof job);
  job.type = JT_WRITE_MEM_MULTIPLE;
  job.input1 = ranges.size() / 2;
  job.input2 = static_cast<U64>(bytes.size());
  job.input3 = chunkSize;
  job.input4 = 0;
  job.input5 = flags;
  const U32 rangeBytes = static_cast<U32>(ranges.size() * sizeof(U64));
  if (CDevice::AllocJobParam(&job, 0, rangeBytes) != 0 ||
      (!bytes.isEmpty() && CDevice::AllocJobParam(&job, 1, static_cast<U32>(bytes.size())) != 0) ||
      (!z.isEmpty() && CDevice::AllocJobParam(&job, 2, static_cast<U32>(z.size())) != 0)) {
    // The job has not been handed over yet, so the parameters allocated before the failing one are
    // released here.
    Job_FreeParams(&job);
    return;
  }
  memcpy(job.param[0], ranges.data(), rangeBytes);
  if (!bytes.isEmpty()) memcpy(job.param[1], bytes.constData(), static_cast<size_t>(bytes.size()));
  if (!z.isEmpty()) memcpy(job.param[2], z.constData(), static_cast<size_t>(z.size()) + 1);
  Dev()->ScheduleJob(&job, 3);
}

// ---- registers ---------------------------------------------------------------------------------------

int CDeviceDataManager::ReadRegs(U32 n, const U32* indices, U64* values, U8* statuses) {
  if (n == 0 || !indices || !values) return -1;
  const U32 cacheSize = RegCacheSize();
  // The cache learns of a register write only when its completion is dispatched.
  const bool written = AwaitQueuedWrites(JT_WRITE_REGS);
  if (cacheSize > 0 && !written) {
    bool allValid = true;
    // Collected apart from the caller's array, which stays untouched until every register has
    // proved valid. A single one that is not makes the probe read the whole list.
    std::vector<U64> v(n);
    for (U32 i = 0; i < n && allValid; ++i) allValid = RegCacheValue(indices[i], &v[i]) == DATA_STATUS_VALID;
    if (allValid) {
      std::copy(v.begin(), v.end(), values);
      if (statuses) memset(statuses, DATA_STATUS_VALID, n);
      return 0;
    }
  }
  if (Dev()->ReadRegs(n, indices, values, statuses) != 0) {
    if (statuses) statuses[0] = DATA_STATUS_FAILED;
    return -1;
  }
  // Only registers read as valid enter the cache. If the caller passed no statuses, the success of
  // the whole call vouches for each of them.
  for (U32 i = 0; i < n; ++i)
    if (!statuses || statuses[i] == DATA_STATUS_VALID)
      SetRegCacheEntry(indices[i], values[i], DATA_STATUS_VALID);
  return 0;
}

// Any cache status other than valid leads to the probe, and that way is open only while the target
// is halted. The value is written on success alone.
int CDeviceDataManager::ReadSysReg(const char* name, U64* value) {
  if (!name || !value) return -1;
  U64 v = 0;
  if (H().GetSysRegValue && H().GetSysRegValue(name, &v) == DATA_STATUS_VALID) {
    *value = v;
    return 0;
  }
  if (!Halted() || Dev()->ReadSysReg(name, &v) != 0) return -1;
  if (H().PutSysRegValue) H().PutSysRegValue(name, v);
  *value = v;
  return 0;
}

// Merges the statuses of the registers into one and calls the listener only when the result is
// final or there is no connection. A register outside the cache counts as failed and not as
// unknown: no completion could store it, so the question would stay open.
I32 CDeviceDataManager::AnswerRegsFromCache(U32 n, const U32* indices, CDeviceEventListener* requester) {
  if (n == 0 || !indices) return DATA_STATUS_FAILED;
  std::vector<U64> values(n, 0);
  std::vector<U8> statuses(n, DATA_STATUS_FAILED);
  const U32 cacheSize = RegCacheSize();
  I32 combined = DATA_STATUS_FAILED;
  for (U32 i = 0; i < n; ++i) {
    const I32 s = cacheSize == 0 || indices[i] >= cacheSize ? DATA_STATUS_FAILED
                                                            : RegCacheValue(indices[i], &values[i]);
    statuses[i] = static_cast<U8>(s);
    // The first status is taken as it is, because merging a valid one into the initial FAILED
    // would give FAILED.
    combined = i == 0 ? s : Combine(combined, s);
  }
  if ((combined == DATA_STATUS_REQUESTED || combined == DATA_STATUS_UNKNOWN) && Connected()) return combined;
  if (requester)
    requester->OnDeviceReadRegsDone(n, const_cast<U32*>(indices), values.data(), statuses.data());
  return combined;
}

// Queues one job for the registers that are still unknown and marks them requested, so a second
// call for them queues nothing. Those that are valid, requested or failed are skipped. Registers
// outside the cache are listed each time, since no status can be kept for them.
void CDeviceDataManager::ScheduleRegReads(U32 n, const U32* indices) {
  if (!indices || n == 0 || n > CoreRegCount()) return;
  const U32 cacheSize = RegCacheSize();
  std::vector<U32> list;
  for (U32 i = 0; i < n; ++i) {
    if (cacheSize == 0 || indices[i] >= cacheSize) {
      list.push_back(indices[i]);
      continue;
    }
    U64 v = 0;
    if (RegCacheValue(indices[i], &v) != DATA_STATUS_UNKNOWN) continue;
    list.push_back(indices[i]);
    SetRegCacheEntry(indices[i], v, DATA_STATUS_REQUESTED);
  }
  if (list.empty()) return;
  const U32 count = static_cast<U32>(list.size());
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_READ_REGS;
  job.input1 = count;
  // Per register, param 0 takes a 4-byte index, param 1 an 8-byte value and param 2 a status byte:
  // three registers need 12, 24 and 3 bytes.
  if (CDevice::AllocJobParam(&job, 0, count * 4) != 0 || CDevice::AllocJobParam(&job, 1, count * 8) != 0 ||
      CDevice::AllocJobParam(&job, 2, count) != 0) {
    Job_FreeParams(&job);
    return;
  }
  memcpy(job.param[0], list.data(), count * 4);
  memset(job.param[1], 0, count * 8);
  // Statuses begin as failed, so a register whose status nobody sets cannot pass as read.
  memset(job.param[2], DATA_STATUS_FAILED, count);
  if (Dev()->ScheduleJob(&job, 3) != 0) {
    // A refused job brings no completion; as failed, these registers can end the questions that
    // wait for them.
    for (U32 index : list) SetRegCacheEntry(index, 0, DATA_STATUS_FAILED);
  }
}

I32 CDeviceDataManager::AnswerSysRegFromCache(const char* name, CDeviceEventListener* requester) {
  if (!name) return DATA_STATUS_FAILED;
  U64 value = 0;
  const I32 s = H().GetSysRegValue ? H().GetSysRegValue(name, &value) : DATA_STATUS_FAILED;
  // Unlike the other answers, this one goes by the order of the status values:
  // DATA_STATUS_REQUESTED and whatever lies above it count as open. Reordering the enumeration
  // would change the result.
  if (s >= DATA_STATUS_REQUESTED && Connected()) return s;
  // This callback carries no status, so the listener sees 0 for a value that is not valid.
  if (requester) requester->OnDeviceReadSysRegDone(name, s == DATA_STATUS_VALID ? value : 0);
  return s;
}

// ---- symbol values -----------------------------------------------------------------------------------

I32 CDeviceDataManager::AnswerConstSymData(CDeviceEventListener* requester, const ELF_SYM_LOC& loc,
                                           U32 length, const char* zone, U8* value) {
  // A constant needs neither cache nor target and is therefore answered even while the target
  // runs. DATA_STATUS_FAILED only means that the location is not constant, and callers go on to
  // their other sources.
  if (!IsConstFirst(loc)) return DATA_STATUS_FAILED;
  U8 bytes[8] = {};
  memcpy(bytes, loc.pieces[0].value, std::min<U32>(length, 8));
  if (value) memcpy(value, bytes, std::min<U32>(length, 8));
  if (requester) requester->OnDeviceReadSymDataDone(loc, length, zone, bytes);
  return DATA_STATUS_VALID;
}

I32 CDeviceDataManager::ReadSymDataFromCache(const ELF_SYM_LOC& loc, U32 length, const char* zone,
                                             U8* value) {
  // Puts the value together from cached pieces without asking the target. The caller's buffer is
  // filled after a complete walk even if the merged status is not valid, so the status must be
  // checked before the bytes are used.
  if (loc.count == 0 || length == 0 || length > 8) return DATA_STATUS_FAILED;
  U8 out[8] = {};
  I32 combined = DATA_STATUS_VALID;
  bool first = true;
  const auto readPiece = [&](const ELF_SYM_LOC_PIECE& p, U32 offset, U32 take) {
    I32 s;
    U64 v = 0;
    // Both conditions test the whole location rather than the piece, so all pieces of one value
    // take the same branch. Locations that fit neither end the walk and fail.
    if (ELF_IsSymLocFrameIndependent(loc) && ELF_IsSymLocInMemory(loc)) {
      std::vector<U8> st(take);
      s = take ? CacheRead(zone, p.address, take, out + offset, st.data()) : DATA_STATUS_FAILED;
      // Without a target the program image stands in, as for memory reads.
      if (take && s != DATA_STATUS_VALID && !Connected() && H().ImageRead &&
          H().ImageRead(p.address, take, out + offset, st.data()) > 0 &&
          std::all_of(st.begin(), st.end(), [](U8 b) { return b == DATA_STATUS_VALID; }))
        s = DATA_STATUS_VALID;
    } else if (IsRegPiece(loc.pieces[0]) && (loc.count == 1 || !ELF_IsSymLocMixed(loc)) &&
               ELF_IsSymLocFrameIndependent(loc)) {
      // The task context goes before the core registers: any non-negative answer of the hook is
      // taken as the status of the piece, and only a negative one leads to the register cache.
      const I32 task = H().ReadTaskContextReg ? H().ReadTaskContextReg(p.reg, take, &v) : -1;
      if (task >= 0) {
        s = task;
      } else {
        const U32 index = ProbeRegIndex(p.reg);
        s = index == ~0u ? DATA_STATUS_UNKNOWN : RegCacheValue(index, &v);
      }
      if (!TakeRegBytes(p, v, take, out + offset)) s = DATA_STATUS_FAILED;
    } else {
      LogToFile("CDeviceDataManager::_ReadSymDataFromCache: data location piece could not be evaluated.");
      return false;
    }
    combined = first ? s : Combine(combined, s);
    first = false;
    return true;
  };
  if (!WalkPieces(loc, length, "CDeviceDataManager::_ReadSymDataFromCache", readPiece))
    return DATA_STATUS_FAILED;
  if (value) memcpy(value, out, length);
  return combined;
}

I32 CDeviceDataManager::ReadSymPieceFromTarget(const ELF_SYM_LOC_PIECE& piece, U32 size, const char* zone,
                                               U8* value) {
  // Gets one piece without a look at the memory cache; a register is taken from the register cache
  // if it is valid there. Delivers the bytes in host order, whatever the byte order of the target.
  if (size == 0 || size > 8 || !value) return DATA_STATUS_FAILED;
  if (IsRegPiece(piece) && (piece.reg == ELF_REG_UNDEFINED || piece.reg == ELF_REG_SAME_VALUE))
    return DATA_STATUS_FAILED;
  // Rests on the order of the enumeration: readable kinds lie between ELF_LOC_CONST and
  // ELF_LOC_REG_OFFSET, so a new kind must be placed with care.
  if (piece.kind < ELF_LOC_CONST || piece.kind > ELF_LOC_REG_OFFSET) return DATA_STATUS_FAILED;
  if (piece.kind == ELF_LOC_CONST) {
    memcpy(value, piece.value, size);
    return DATA_STATUS_VALID;
  }
  if (IsMemPiece(piece)) {
    const U32 n =
        Dev()->ReadMemWithoutStatus(piece.address, zone, size, 0, DefaultAccessWidth(), 0, value, nullptr);
    // A short read fails as a whole and the bytes that did arrive are cleared, since a part of a
    // number would look like a wrong value.
    if (n != size) {
      memset(value, 0, size);
      return DATA_STATUS_FAILED;
    }
    // In host order, a memory piece can stand in one buffer beside register and constant pieces.
    if (BigEndianTarget()) std::reverse(value, value + size);
    return DATA_STATUS_VALID;
  }
  const U32 index = ProbeRegIndex(piece.reg);
  if (index == ~0u) return DATA_STATUS_FAILED;
  U64 v = 0;
  if (RegCacheValue(index, &v) != DATA_STATUS_VALID) {
    U8 st = DATA_STATUS_FAILED;
    if (Dev()->ReadRegs(1, &index, &v, &st) != 0 || st != 0) return DATA_STATUS_FAILED;
    // Stores the full register and not just the piece, so other members kept in the same register
    // need no further probe read.
    SetRegCacheEntry(index, v, DATA_STATUS_VALID);
  }
  return TakeRegBytes(piece, v, size, value) ? DATA_STATUS_VALID : DATA_STATUS_FAILED;
}

I32 CDeviceDataManager::ReadSymDataFromTarget(const ELF_SYM_LOC& loc, U32 length, const char* zone,
                                              U8* value) {
  if (loc.count == 0 || length == 0 || length > 8) return DATA_STATUS_FAILED;
  U8 out[8] = {};
  // A single piece is read over the full length whatever its size field says, the same rule as in
  // PieceSize.
  if (loc.count == 1) {
    const I32 r = ReadSymPieceFromTarget(loc.pieces[0], length, zone, out);
    memcpy(value, out, length);
    return r;
  }
  I32 combined = DATA_STATUS_VALID;
  const auto readPiece = [&](const ELF_SYM_LOC_PIECE& p, U32 offset, U32 take) {
    // A piece without bytes ends the walk, which fails the whole value. A piece that cannot be
    // read does not: the walk goes on and the merged status turns out failed.
    if (take == 0) return false;
    combined = Combine(combined, ReadSymPieceFromTarget(p, take, zone, out + offset));
    return true;
  };
  if (!WalkPieces(loc, length, "CDeviceDataManager::_ReadSymDataFromTarget", readPiece))
    return DATA_STATUS_FAILED;
  memcpy(value, out, length);
  return combined;
}

void CDeviceDataManager::UpdateCache(bool failed, const ELF_SYM_LOC& loc, U32 length, const char* zone,
                                     const U8* value) {
  // Takes over the outcome of ReadSymDataFromTarget. The caller has only one status for the whole
  // value, so after a failure each piece is marked failed, even one that was read.
  if (!ELF_IsSymLocFrameIndependent(loc)) {
    LogToFile("CDeviceDataManager::_UpdateCache: not all data location parts have been evaluated");
    return;
  }
  WalkPieces(loc, length, "CDeviceDataManager::_UpdateCache",
             [&](const ELF_SYM_LOC_PIECE& p, U32 offset, U32 take) {
               if (IsMemPiece(p)) {
                 if (failed) {
                   CacheSetStatus(zone, p.address, take, DATA_STATUS_FAILED);
                 } else if (take == 2 || take == 4 || take == 8) {
                   // The bytes were brought into host order by ReadSymPieceFromTarget, so they go
                   // in as a number through the value hook, just as ReadMemValue stores its
                   // result.
                   U64 v = 0;
                   memcpy(&v, value + offset, take);
                   CacheWriteValue(zone, p.address, take, &v);
                 } else {
                   CacheWrite(zone, p.address, take, value + offset, nullptr);
                 }
               } else if (IsRegPiece(p) && failed) {
                 // A register read keeps its whole value in the cache itself; the bytes of a piece are no
                 // register's value.
                 const U32 index = ProbeRegIndex(p.reg);
                 if (index != ~0u) SetRegCacheEntry(index, 0, DATA_STATUS_FAILED);
               }
               return true;
             });
}

void CDeviceDataManager::InvalidateCache(const ELF_SYM_LOC& loc, U32 length, const char* zone) {
  if (!ELF_IsSymLocFrameIndependent(loc)) {
    LogToFile("CDeviceDataManager::_InvalidateCache: not all data location parts have been evaluated");
    return;
  }
  WalkPieces(loc, length, nullptr, [&](const ELF_SYM_LOC_PIECE& p, U32, U32 take) {
    if (IsMemPiece(p)) {
      CacheSetStatus(zone, p.address, take, DATA_STATUS_UNKNOWN);
    } else if (IsRegPiece(p)) {
      const U32 index = ProbeRegIndex(p.reg);
      U64 v = 0;
      if (index != ~0u) {
        // The old value is fetched and written back so that only the status changes; the entry
        // setter takes both at once.
        RegCacheValue(index, &v);
        SetRegCacheEntry(index, v, DATA_STATUS_UNKNOWN);
      }
    }
    return true;
  });
}

int CDeviceDataManager::ReadSymData(const ELF_SYM_LOC& loc, U32 length, const char* zone, U8* value) {
  if (length == 0 || length > 8 || !value) return -1;
  // Tries the sources by cost: a constant first, then the cache if the target is halted or absent,
  // then the probe. Values longer than 8 bytes are refused because the pieces are joined in an
  // 8-byte buffer.
  const QByteArray z = ResolveMemZone(zone);
  if (AnswerConstSymData(nullptr, loc, length, ZoneArg(z), value) == DATA_STATUS_VALID) return 0;
  if (!Connected()) return AnswerSymDataFromCache(nullptr, loc, length, ZoneArg(z), value) == 0 ? 0 : -1;
  if (Halted()) {
    if (AnswerSymDataFromCache(nullptr, loc, length, ZoneArg(z), value) == 0) return 0;
  } else {
    // While the target is not halted, cached memory is made unknown before the read. Register
    // locations go straight on to the read, and a location that is neither in memory nor in a
    // register is refused.
    if (ELF_IsSymLocInMemory(loc))
      InvalidateCache(loc, length, ZoneArg(z));
    else if (!ELF_IsSymLocInRegister(loc))
      return -1;
  }
  U8 out[8] = {};
  const I32 r = ReadSymDataFromTarget(loc, length, ZoneArg(z), out);
  // Failures are stored as well, so the next reader of a halted target finds the failed status
  // without another look at the cache's gaps. The caller's buffer is written even when -1 is
  // returned.
  UpdateCache(r != DATA_STATUS_VALID, loc, length, ZoneArg(z), out);
  memcpy(value, out, length);
  return r == DATA_STATUS_VALID ? 0 : -1;
}

I32 CDeviceDataManager::AnswerSymDataFromCache(CDeviceEventListener* requester, const ELF_SYM_LOC& loc,
                                               U32 length, const char* zone, U8* value) {
  if (length == 0 || length > 8) return DATA_STATUS_FAILED;
  if (IsConstFirst(loc)) return AnswerConstSymData(requester, loc, length, zone, value);
  U8 out[8] = {};
  const I32 r = ReadSymDataFromCache(loc, length, zone, out);
  if ((r == DATA_STATUS_REQUESTED || r == DATA_STATUS_UNKNOWN) && Connected()) return r;
  // Also removes the pieces that were valid, so that a half-read value does not reach the caller.
  if (r != DATA_STATUS_VALID) memset(out, 0, sizeof out);
  if (value) memcpy(value, out, length);
  if (requester) {
    if (r != DATA_STATUS_VALID)
      requester->OnDeviceReadSymDataFailed(loc, length, zone);
    else
      requester->OnDeviceReadSymDataDone(loc, length, zone, out);
  }
  return r;
}

I32 CDeviceDataManager::ReadSymDataAsync(CDeviceEventListener* requester, const ELF_SYM_LOC& loc, U32 length,
                                         U32 flags, const char* zone) {
  if (length == 0 || length > 8 || !requester || !ELF_IsSymLocFrameIndependent(loc))
    return DATA_STATUS_FAILED;
  const QByteArray z = ResolveMemZone(zone);
  if (AnswerConstSymData(requester, loc, length, ZoneArg(z), nullptr) == DATA_STATUS_VALID)
    return DATA_STATUS_VALID;
  if (!Connected()) return AnswerSymDataFromCache(requester, loc, length, ZoneArg(z), nullptr);
  I32 r;
  // Only memory can be read while the target is not halted: anything else fails at once, without a
  // call to the listener. Memory counts as unknown then, whatever the cache holds, and is read
  // anew.
  if (Halted())
    r = AnswerSymDataFromCache(requester, loc, length, ZoneArg(z), nullptr);
  else
    r = ELF_IsSymLocInMemory(loc) ? DATA_STATUS_UNKNOWN : DATA_STATUS_FAILED;
  if (IsFinalStatus(r)) return r;
  if (!Dev()->IsTargetAccessible(static_cast<U8>(flags)) && ELF_IsSymLocInMemory(loc))
    return DATA_STATUS_FAILED;
  // The question must be on the list before the reads are scheduled, or a completion could find
  // nobody to answer.
  AddPendingRequest(MakeSymRequest(requester, loc, length, ZoneArg(z)));
  if (r == DATA_STATUS_UNKNOWN) {
    // The schedulers pass over entries that are not unknown. If one piece was failed and the other
    // unknown, the failed one would not be read again, so all pieces are made unknown first.
    InvalidateCache(loc, length, ZoneArg(z));
    ReadInvalidatedSymDataAsync(loc, length, flags);
  }
  return DATA_STATUS_REQUESTED;
}

// Expects that the caller has called InvalidateCache for the location. Memory pieces are scheduled
// one by one, register pieces together in one job. A result of 0 does not promise that the jobs
// were accepted: a refused one shows only as failed entries in the cache.
int CDeviceDataManager::ReadInvalidatedSymDataAsync(const ELF_SYM_LOC& loc, U32 length, U32 flags) {
  if (!ELF_IsSymLocFrameIndependent(loc)) {
    LogToFile("CDeviceDataManager::_UpdateCache: not all data location parts have been evaluated");
    return -1;
  }
  const QByteArray z = ResolveMemZone(nullptr);
  std::vector<U32> regs;
  const auto readPiece = [&](const ELF_SYM_LOC_PIECE& p, U32, U32 take) {
    if (IsMemPiece(p)) {
      if (take) ScheduleMemReads(p.address, take, ZoneArg(z), 0, DefaultAccessWidth(), flags, 3);
    } else if (IsRegPiece(p)) {
      regs.push_back(ProbeRegIndex(p.reg));
    } else if (p.kind != ELF_LOC_CONST) {
      LogToFile("CDeviceDataManager::ReadInvalidatedSymDataAsync: unsupported data piece encountered");
      return false;
    }
    return true;
  };
  if (!WalkPieces(loc, length, nullptr, readPiece)) return -1;
  if (!regs.empty()) ScheduleRegReads(static_cast<U32>(regs.size()), regs.data());
  return 0;
}

// Queues a write for each piece, taking the value in host order. Pieces queued before a failing
// one stay queued, so -1 does not mean that nothing will be written. Pieces that together cover
// less than length also give -1.
int CDeviceDataManager::WriteSymDataAsync(const ELF_SYM_LOC& loc, U32 length, const char* zone, U32 flags,
                                          const U8* value) {
  if (length == 0 || length > 8 || !value) return -1;
  if (!ELF_IsSymLocFrameIndependent(loc)) {
    LogToFile("CDeviceDataManager::WriteSymDataAsync: not all data location parts have been evaluated");
    return -1;
  }
  const auto writePiece = [&](const ELF_SYM_LOC_PIECE& p, U32 offset, U32 take) {
    if (take == 0) return false;
    if (IsMemPiece(p)) {
      U8 bytes[8];
      memcpy(bytes, value + offset, take);
      // Reverses the bytes within the piece alone; the order among the pieces has been settled by
      // PiecesInOrder.
      if (BigEndianTarget()) std::reverse(bytes, bytes + take);
      return Dev()->WriteMemAsync(p.address, take, bytes, DefaultAccessWidth(), flags, zone) == 0;
    }
    if (IsRegPiece(p)) {
      const U32 index = ProbeRegIndex(p.reg);
      if (index == ~0u) return false;
      // The piece's bytes go into the register's value; its other bytes (other members) stay.
      U64 v = 0;
      const U32 at = RegByteOffset(p);
      // A piece that does not fill the register needs the present value first. Writing 0xABCD as 2
      // bytes into 0x11223344 gives 0x1122ABCD at offset 0 and 0xABCD3344 at offset 2. A write of
      // full address size at offset 0 saves the read.
      if (at != 0 || take < AddrSize()) {
        // The address of a register piece is a byte offset. Clearing it in a copy makes the read
        // deliver the register from byte 0 instead of from the member.
        ELF_SYM_LOC_PIECE whole = p;
        whole.address = 0;
        U8 current[8] = {};
        if (ReadSymPieceFromTarget(whole, 8, zone, current) != DATA_STATUS_VALID || at + take > 8)
          return false;
        memcpy(&v, current, 8);
      }
      U8 bytes[8];
      memcpy(bytes, &v, 8);
      memcpy(bytes + at, value + offset, take);
      memcpy(&v, bytes, 8);
      return Dev()->WriteRegsAsync(1, &index, &v) == 0;
    }
    return false;
  };
  U32 covered = 0;
  if (!WalkPieces(loc, length, "WriteSymDataAsync::WriteSymDataAsync", writePiece, &covered)) return -1;
  return covered >= length ? 0 : -1;
}

// ---- pending requests --------------------------------------------------------------------------------

DATA_REQUEST CDeviceDataManager::MakeMemRequest(CDeviceEventListener* requester, U64 address, U32 length,
                                                const char* zone) {
  DATA_REQUEST r{DATA_REQ_MEM, QByteArray(), requester};
  // Field order and widths must match what ParseMemKey takes out again, so the two can only change
  // together.
  Append(r.key, address);
  Append(r.key, length);
  r.key.append(ZoneKey(zone));
  return r;
}

DATA_REQUEST CDeviceDataManager::MakeRegsRequest(CDeviceEventListener* requester, U32 n, const U32* indices) {
  DATA_REQUEST r{DATA_REQ_REGS, QByteArray(), requester};
  // The count has a single byte in the key, so a longer list is cut to its first 255 registers.
  const U8 count = static_cast<U8>(std::min<U32>(n, 255));
  Append(r.key, count);
  for (U32 i = 0; i < count; ++i) Append(r.key, indices[i]);
  return r;
}

// The name alone is the key; TryAnswer passes the key's bytes straight on as the name.
DATA_REQUEST CDeviceDataManager::MakeSysRegRequest(CDeviceEventListener* requester, const char* name) {
  return DATA_REQUEST{DATA_REQ_SYS_REG, ZoneKey(name), requester};
}

DATA_REQUEST CDeviceDataManager::MakeSymRequest(CDeviceEventListener* requester, const ELF_SYM_LOC& loc,
                                                U32 length, const char* zone) {
  DATA_REQUEST r{DATA_REQ_SYM_DATA, QByteArray(), requester};
  Append(r.key, length);
  // The record's padding must not make equal locations differ.
  ELF_SYM_LOC copy;
  memset(&copy, 0, sizeof copy);
  copy.count = loc.count;
  for (U32 i = 0; i < 2; ++i) {
    const ELF_SYM_LOC_PIECE& from = loc.pieces[i];
    ELF_SYM_LOC_PIECE& to = copy.pieces[i];
    to.kind = from.kind;
    to.address = from.address;
    to.size = from.size;
    to.reg = from.reg;
    to.offset = from.offset;
    memcpy(to.value, from.value, sizeof to.value);
    to.nestedKind = from.nestedKind;
    to.nestedAddress = from.nestedAddress;
    to.nestedReg = from.nestedReg;
    to.nestedOffset = from.nestedOffset;
  }
  Append(r.key, copy);
  r.key.append(ZoneKey(zone));
  return r;
}

// The same question from the same requester is kept once, so it is answered once however often it
// is asked; the result is 1 when the entry is new. Another requester with the same key gets an
// entry of its own.
int CDeviceDataManager::AddPendingRequest(const DATA_REQUEST& request) {
  for (const DATA_REQUEST& p : m_pending)
    if (p.requester == request.requester && p.kind == request.kind && p.key == request.key) return 0;
  m_pending.append(request);
  return 1;
}

// The questions are dropped without an answer: the requesters get no call from here.
void CDeviceDataManager::ClearPendingRequests() { m_pending.clear(); }

// Sets the entries of a dropped request back to unknown, whatever status they have, so that a
// later request schedules them again instead of waiting on marks left behind. For system registers
// there is nothing to release.
void CDeviceDataManager::ReleaseClaims(const DATA_REQUEST& request) {
  QByteArray zone;
  U32 length = 0;
  switch (request.kind) {
    case DATA_REQ_MEM: {
      U64 address = 0;
      if (ParseMemKey(request.key, &address, &length, &zone))
        CacheSetStatus(ZoneArg(zone), address, length, DATA_STATUS_UNKNOWN);
      break;
    }
    case DATA_REQ_REGS: {
      std::vector<U32> indices;
      // The result is not tested, so the indices that stand before a damaged spot are released
      // too.
      ParseRegsKey(request.key, &indices);
      for (U32 index : indices) {
        U64 v = 0;
        RegCacheValue(index, &v);
        SetRegCacheEntry(index, v, DATA_STATUS_UNKNOWN);
      }
      break;
    }
    case DATA_REQ_SYM_DATA: {
      ELF_SYM_LOC loc;
      if (ParseSymKey(request.key, &length, &loc, &zone)) InvalidateCache(loc, length, ZoneArg(zone));
      break;
    }
    default:
      break;
  }
}

// Requests hold plain pointers, so a listener has to be dropped here before it is destroyed;
// otherwise a later retry would call into freed memory.
void CDeviceDataManager::DropRequestsOf(CDeviceEventListener* requester) {
  if (!requester) return;
  QList<DATA_REQUEST> keep;
  for (const DATA_REQUEST& r : m_pending) {
    if (r.requester != requester) {
      keep.append(r);
      continue;
    }
    ReleaseClaims(r);
  }
  m_pending = keep;
  // RetryPendingRequests walks this list by index and may be in the middle of an answer. Its
  // entries are therefore only blanked, not removed, and the walk skips them.
  if (m_retrying)
    for (DATA_REQUEST& r : *m_retrying)
      if (r.requester == requester) r.requester = nullptr;
}

// Decodes the key and passes the question to the matching answer method, which calls the requester
// if the data is final. A damaged key gives DATA_STATUS_FAILED, so the retry drops the request
// instead of carrying it along.
I32 CDeviceDataManager::TryAnswer(const DATA_REQUEST& request) {
  QByteArray zone;
  U32 length = 0;
  switch (request.kind) {
    case DATA_REQ_MEM: {
      U64 address = 0;
      if (!ParseMemKey(request.key, &address, &length, &zone)) return DATA_STATUS_FAILED;
      return AnswerMemFromCache(request.requester, address, length, ZoneArg(zone));
    }
    case DATA_REQ_REGS: {
      std::vector<U32> indices;
      if (!ParseRegsKey(request.key, &indices)) return DATA_STATUS_FAILED;
      return AnswerRegsFromCache(static_cast<U32>(indices.size()), indices.data(), request.requester);
    }
    case DATA_REQ_SYS_REG:
      return AnswerSysRegFromCache(request.key.constData(), request.requester);
    case DATA_REQ_SYM_DATA: {
      ELF_SYM_LOC loc;
      if (!ParseSymKey(request.key, &length, &loc, &zone)) return DATA_STATUS_FAILED;
      return AnswerSymDataFromCache(request.requester, loc, length, ZoneArg(zone), nullptr);
    }
    default:
      return DATA_STATUS_FAILED;
  }
}

void CDeviceDataManager::RetryPendingRequests(I32 kind) {
  // Answers may add requests or destroy requesters: work on a list of our own.
  std::vector<DATA_REQUEST> retrying(m_pending.begin(), m_pending.end());
  // Emptied so that requests added during the answers gather here, apart from the ones being
  // retried.
  m_pending.clear();
  // An answer can start another retry. The outer list is remembered and put back afterwards, so
  // DropRequestsOf finds the right one again.
  std::vector<DATA_REQUEST>* outer = m_retrying;
  m_retrying = &retrying;
  QList<DATA_REQUEST> keep;
  for (size_t i = 0; i < retrying.size(); ++i) {
    // A copy, because DropRequestsOf may blank the list's entry while this request is being
    // answered.
    const DATA_REQUEST r = retrying[i];
    // A request of the manager itself is discarded: answering it would run its own completion
    // handler, which starts another retry.
    if (!r.requester || r.requester == this) continue;
    if (r.kind != kind) {
      keep.append(r);
      continue;
    }
    const I32 s = TryAnswer(r);
    // An answered question leaves the list. Without a connection any status ends it, since the
    // answer methods then call the requester regardless.
    if (s == DATA_STATUS_VALID || s == DATA_STATUS_FAILED || !Connected()) continue;
    // The requester may have gone while it was answered.
    if (retrying[i].requester) keep.append(r);
  }
  m_retrying = outer;
  // The kept questions go first and the new ones are appended through AddPendingRequest, which
  // drops those that repeat a kept one.
  const QList<DATA_REQUEST> added = m_pending;
  m_pending = keep;
  for (const DATA_REQUEST& r : added) AddPendingRequest(r);
}

// ---- invalidation and completions ------------------------------------------------------------------

void CDeviceDataManager::InvalidateAll() {
  // Empties cached data only. Pending questions stay, so handlers that must end them too call
  // ClearPendingRequests as well.
  if (H().MemInvalidateAll) H().MemInvalidateAll();
  if (H().InvalidateRegCaches) H().InvalidateRegCaches();
}

// Holds the job and its stop id while the base class dispatches it, so that the handlers can judge
// how old their data is. The job pointer is valid only in between, and handler calls from
// elsewhere count as neither stale nor older than a write.
void CDeviceDataManager::OnDeviceJobProcessed(DEVICE_JOB* job) {
  if (!job) return;
  m_completionStopId = job->stopId;
  m_completionJob = job;
  m_inCompletion = true;
  CDeviceEventListener::OnDeviceJobProcessed(job);
  m_inCompletion = false;
  m_completionJob = nullptr;
}

// A read finished before a later halt holds data of the older one; the caches belong to the new halt.
bool CDeviceDataManager::IsStaleCompletion() const {
  // A job that carries stop id 7 is stale once Device_GetStopId() gives 8.
  return m_inCompletion && m_completionStopId != Device_GetStopId();
}

// A read the probe thread made before a write that has run since (whose completion, which empties the
// caches, is still to come): its values may be the ones the write replaced.
bool CDeviceDataManager::IsReadOlderThanAWrite() const {
  if (!m_inCompletion || !m_completionJob) return false;
  const U32 type = m_completionJob->type;
  // result4 carries the write serial that held at the read: 12 there against 13 now means that a
  // write has run since. Only memory and core register reads are tested this way.
  return (type == JT_READ_REGS || type == JT_READ_MEM) &&
         static_cast<U32>(m_completionJob->result4) != Device_GetWriteSerial();
}

// Neither cached values nor open questions carry over into a new connection.
void CDeviceDataManager::OnDeviceConnectDone(CONNECT_MODES) {
  InvalidateAll();
  ClearPendingRequests();
}

void CDeviceDataManager::OnDeviceDisconnectDone() {
  InvalidateAll();
  ClearPendingRequests();
}

void CDeviceDataManager::OnDeviceResetExecStateDone() {
  InvalidateAll();
  ClearPendingRequests();
}

// Numbers cached under the old byte order would no longer match the target's bytes, so the caches
// are emptied rather than converted.
void CDeviceDataManager::OnDeviceEndianessChanged(int, int) {
  InvalidateAll();
  ClearPendingRequests();
}

// From here to OnDeviceWriteAccess the events make only the cached values outdated; the pending
// questions remain for a later completion to answer.
void CDeviceDataManager::OnDeviceResumeDone(RESUME_MODES) { InvalidateAll(); }
void CDeviceDataManager::OnDeviceHaltDone(U64, HALT_REASONS) { InvalidateAll(); }
void CDeviceDataManager::OnDeviceResetDone(U64, RESET_MODES) { InvalidateAll(); }
void CDeviceDataManager::OnDeviceStepped(U64) { InvalidateAll(); }
void CDeviceDataManager::OnDeviceEvalBPCondition(U64) { InvalidateAll(); }
void CDeviceDataManager::OnDeviceWriteAccess(bool) { InvalidateAll(); }

// Stores the bytes before it retries the questions, because the retries answer from the cache.
// Symbol questions are tried as well, since their memory pieces lie in the same cache.
void CDeviceDataManager::OnDeviceReadMemDone(U64 address, U32 length, const char* zone, U8* data,
                                             U8* statuses) {
  if (!Connected() || IsStaleCompletion() || !data || length == 0) return;
  const QByteArray z = ResolveMemZone(zone);
  if (IsReadOlderThanAWrite()) {
    // Read again: the write has run, so the new read sees what it wrote.
    const DEVICE_JOB& job = *m_completionJob;
    // The bytes are still marked as requested, and ScheduleMemReads passes over such bytes, so
    // they must become unknown first. The questions stay pending until the second read completes.
    CacheSetStatus(ZoneArg(z), address, length, DATA_STATUS_UNKNOWN);
    // Repeats the read as the first job made it: input3 holds its chunk size, the low byte of
    // input4 its access width and input5 its flags.
    ScheduleMemReads(address, length, ZoneArg(z), static_cast<U32>(job.input3),
                     static_cast<I8>(job.input4 & 0xFF), job.input5, 3);
    return;
  }
  CacheWrite(ZoneArg(z), address, length, data, statuses);
  RetryPendingRequests(DATA_REQ_MEM);
  RetryPendingRequests(DATA_REQ_SYM_DATA);
}

void CDeviceDataManager::OnDeviceReadMemFailed(U64 address, U32 length, const char* zone) {
  if (!Connected() || IsStaleCompletion()) return;
  // Two hexadecimal digits per address byte, so a 4-byte address is padded to 8 digits.
  const U32 digits = AddrSize() * 2;
  Log_InfoToFile(QStringLiteral("Target memory readout of %1 bytes @ 0x%2 failed or not possible.")
                     .arg(length)
                     .arg(address, static_cast<int>(digits), 16, QLatin1Char('0')));
  const QByteArray z = ResolveMemZone(zone);
  // As failed, the range is final, and the retries below can end the waiting questions with a
  // failure instead of keeping them.
  CacheSetStatus(ZoneArg(z), address, length, DATA_STATUS_FAILED);
  RetryPendingRequests(DATA_REQ_MEM);
  RetryPendingRequests(DATA_REQ_SYM_DATA);
}

void CDeviceDataManager::OnDeviceReadRegsDone(U32 n, U32* indices, U64* values, U8* statuses) {
  // Register results that arrive after a resume are dropped, as they describe the halt before it.
  // Memory differs: OnDeviceReadMemDone also takes data from a running target.
  if ((Connected() && Running()) || IsStaleCompletion() || !indices || !values) return;
  if (IsReadOlderThanAWrite()) {
    // Unknown again, or ScheduleRegReads would skip the registers as already requested.
    for (U32 i = 0; i < n; ++i) SetRegCacheEntry(indices[i], 0, DATA_STATUS_UNKNOWN);
    ScheduleRegReads(n, indices);
    return;
  }
  for (U32 i = 0; i < n; ++i) {
    // Each register has a status of its own, so one failure does not spoil the others. Without
    // statuses all values count as read.
    const bool failed = statuses && statuses[i] != 0;
    SetRegCacheEntry(indices[i], failed ? 0 : values[i], failed ? DATA_STATUS_FAILED : DATA_STATUS_VALID);
  }
  RetryPendingRequests(DATA_REQ_REGS);
  RetryPendingRequests(DATA_REQ_SYM_DATA);
}

void CDeviceDataManager::OnDeviceReadRegsFailed(U32 n, U32* indices) {
  if ((Connected() && Running()) || IsStaleCompletion()) return;
  // Marks the whole list as failed, which lets the two retries finish the register and symbol
  // questions that wait for it.
  for (U32 i = 0; indices && i < n; ++i) SetRegCacheEntry(indices[i], 0, DATA_STATUS_FAILED);
  RetryPendingRequests(DATA_REQ_REGS);
  RetryPendingRequests(DATA_REQ_SYM_DATA);
}

void CDeviceDataManager::OnDeviceReadSysRegDone(const char* name, U64 value) {
  if ((Connected() && Running()) || IsStaleCompletion()) return;
  if (name && H().PutSysRegValue) H().PutSysRegValue(name, value);
  // Symbol values are put together from memory and core registers, so only the system register
  // questions can profit from this result.
  RetryPendingRequests(DATA_REQ_SYS_REG);
}

// The ring keeps no failed state: the requests for the name end here (their requesters hear of the
// failure through the same completion).
void CDeviceDataManager::OnDeviceReadSysRegFailed(const char* name) {
  if ((Connected() && Running()) || IsStaleCompletion()) return;
  const QByteArray key = ZoneKey(name);
  // Takes out the questions of all requesters for this name. A retry would find no final status
  // for them and would keep them on the list.
  QList<DATA_REQUEST> keep;
  for (const DATA_REQUEST& r : m_pending)
    if (r.kind != DATA_REQ_SYS_REG || r.key != key) keep.append(r);
  m_pending = keep;
  RetryPendingRequests(DATA_REQ_SYS_REG);
}
