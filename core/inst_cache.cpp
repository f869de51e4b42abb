/*
 * Tracks which stretches of the program image have had their instructions analysed, and fetches
 * from the target the code that the program file does not hold. InstCache_Update drives it: with a
 * program file it first starts target reads and returns while they are outstanding;
 * InstCache_OnReadDone stores each answer and calls InstCache_Update again once the pending list
 * is empty. That second run finds nothing left to request and analyses the sections. Without a
 * program file the executable segments are analysed directly. Each analysis pass ends in
 * RebuildCachedCode, which hands the merged ranges to the device.
 */
#include "core/inst_cache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "debuginfo/elf.h"
#include "foundation/address_range.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_session.h"

namespace {

// Flag bits of ELF section headers (SHF_) and program headers (PF_).
constexpr U32 SHF_ALLOC_FLAG = 0x2;
constexpr U32 SHF_EXECINSTR_FLAG = 0x4;
constexpr U32 PF_X_FLAG = 0x1;

// analyzed and requested hold ranges exactly as they were added, because Contains compares start
// and size; cachedCode is the merged copy of analyzed. requested lists finished reads, failed ones
// included. loadTime is the load clock of the image these lists describe.
struct INST_CACHE_STATE {
  QList<ADDR_RANGE> analyzed;
  QList<ADDR_RANGE> cachedCode;
  QList<ADDR_RANGE> requested;
  // Sorted by address, so that the look-up is a binary search whatever order the reads are asked in.
  QList<INST_CACHE_PENDING> pending;
  U64 loadTime = 0;
};

INST_CACHE_STATE& S() {
  static INST_CACHE_STATE state;
  return state;
}

INST_CACHE_UPDATED_SINK UpdatedSink = nullptr;
// Set while a rebuild that no user asked for runs: it reports nothing in the console.
bool Quiet = false;

// Receives the cache's reads from the device data manager.
class CInstCacheReader : public CDeviceEventListener {
 public:
  void OnDeviceReadMemDone(U64 address, U32 size, const char*, U8* data, U8* statuses) override {
    // Bytes of a failed or unknown read never go into the program image.
    bool ok = data != nullptr;
    // One byte with a non-zero status fails the whole block; there is no partial store.
    for (U32 i = 0; ok && statuses && i < size; ++i) ok = statuses[i] == 0;
    InstCache_OnReadDone(address, size, ok ? data : nullptr);
  }
};

// Created on first use and not deleted here, so the listener pointer given to the data manager
// outlives the reads it was passed with.
CInstCacheReader* Reader() {
  static CInstCacheReader* reader = new CInstCacheReader();
  return reader;
}

// Exact match, not containment: with 0x1000+0x200 in the list, a query for 0x1000+0x100 answers
// false.
bool Contains(const QList<ADDR_RANGE>& list, U64 start, U64 size) {
  for (const ADDR_RANGE& r : list)
    if (r.Start == start && r.Size == size) return true;
  return false;
}

QString Hex(U64 value) {
  // Two digits per address byte, at most 16; an address size of 0 is shown as 4 bytes, so 0x1f0
  // prints as 0x000001f0.
  const U32 addrSize = Core::GetStaticInfo().AddrSize ? std::min<U32>(Core::GetStaticInfo().AddrSize, 8) : 4;
  return QStringLiteral("0x%1").arg(value, static_cast<int>(addrSize * 2), 16, QLatin1Char('0'));
}

// Size cut so that start + size does not overflow.
U64 CutSize(U64 start, U64 size) { return std::min<U64>(size, ~0ull - start); }

U64 Relocated(U64 address) {
  return ELF_GetRelocRangeCount() != 0 ? ELF_RelocateAddr(address, 1, 0) : address;
}

bool IsExecutableSection(ELF_FILE* file, U32 i) {
  const U32 flags = ELF_GetSectionFlags(file, i);
  return (flags & SHF_EXECINSTR_FLAG) && (flags & SHF_ALLOC_FLAG) && ELF_GetSectionSize(file, i) != 0;
}

// The executable sections as code ranges; those the file covers left out when asked.
QList<ADDR_RANGE> ExecutableRanges(bool skipCovered) {
  QList<ADDR_RANGE> out;
  ELF_FILE* file = Core::GetProgramFile();
  if (!file) return out;
  const U32 n = ELF_GetSectionCount(file);
  for (U32 i = 0; i < n; ++i) {
    if (!IsExecutableSection(file, i) || (skipCovered && InstCache_IsSectionInFile(i))) continue;
    const U64 start = Relocated(ELF_GetSectionAddr(file, i));
    const U64 size = ELF_GetSectionSize(file, i);
    // A section that would run past the end of the address space gets size 0, and both callers
    // drop such ranges. InstCache_UpdateFromSections cuts the size instead.
    out.append(ADDR_RANGE{start, size > ~0ull - start ? 0 : size});
  }
  return out;
}

// Merges a copy, since merging analyzed itself would break the exact comparison that keeps a
// section from being analysed twice. The device receives the full list on each call, not just the
// additions.
void RebuildCachedCode() {
  INST_CACHE_STATE& s = S();
  s.cachedCode = s.analyzed;
  Util_MergeAddrRanges(s.cachedCode, 0);
  std::vector<std::pair<U64, U64>> ranges;
  for (const ADDR_RANGE& r : s.cachedCode) ranges.emplace_back(r.Start, r.Size);
  CDevice::GetInstance()->SetCodeRanges(ranges);
}

void LogUpdated(const QList<ADDR_RANGE>& ranges) {
  if (ranges.isEmpty() || Quiet) return;
  U64 low = ~0ull, high = 0;
  for (const ADDR_RANGE& r : ranges) {
    low = std::min(low, r.Start);
    high = std::max(high, Util_AddrRangeEnd(r));
  }
  Log_Info(
      QStringLiteral("Debug.ReadIntoInstCache: updated instruction information within %1 code ranges (%2-%3)")
          .arg(ranges.size())
          .arg(Hex(low), Hex(high)));
}

bool Connected() { return CDevice::GetInstance()->IsConnected(); }
bool StartupComplete() { return Device_GetSysVar(VAR_STARTUP_COMPLETE) != 0; }

}  // namespace

void InstCache_SetUpdatedSink(INST_CACHE_UPDATED_SINK sink) { UpdatedSink = sink; }
INST_CACHE_UPDATED_SINK InstCache_GetUpdatedSink() { return UpdatedSink; }

const QList<ADDR_RANGE>& InstCache_GetAnalyzedRanges() { return S().analyzed; }
const QList<ADDR_RANGE>& InstCache_GetCachedCodeRanges() { return S().cachedCode; }
const QList<ADDR_RANGE>& InstCache_GetRequestedRanges() { return S().requested; }
const QList<INST_CACHE_PENDING>& InstCache_GetPendingReads() { return S().pending; }

// Runs both as the entry point and as the continuation after the last read. A changed load clock
// means the lists describe another image, so they are cleared before anything is compared with
// them.
void InstCache_Update(U8 alsoTraceCache) {
  INST_CACHE_STATE& s = S();
  const U64 loadTime = Core::GetImageStats().LoadClock;
  if (loadTime != s.loadTime) InstCache_Clear();
  s.loadTime = loadTime;
  U32 count = 0;
  if (Core::GetProgramFile()) {
    if (alsoTraceCache) InstCache_RequestTraceCache(Device_GetSysVar(VAR_CONNECT_MODE) == 0 ? 1 : 0);
    // The update goes on when the last of the reads has arrived.
    if (InstCache_RequestTargetCode() > 0) return;
    count = InstCache_UpdateFromSections();
  } else {
    count = InstCache_UpdateFromSegments();
  }
  // The sink hears only of passes that added ranges, so a repeated update with nothing new stays
  // silent.
  if (count > 0 && UpdatedSink) UpdatedSink();
}

// The clear has to come first: an update skips ranges already listed as analysed, so the replaced
// bytes would otherwise keep the instruction records of the old ones.
void InstCache_Rebuild() {
  InstCache_Clear();
  Quiet = true;
  InstCache_Update(0);
  Quiet = false;
}

// Takes the link address, not the relocated one. The file must supply data for the whole section,
// and the segment around it must be as large in the file as in memory: 0x400 bytes in the file
// against 0x600 in memory answers 0, and the code is then read from the target. A section outside
// any segment needs only its data.
U8 InstCache_IsSectionInFile(U32 i) {
  ELF_FILE* file = Core::GetProgramFile();
  if (!file || i >= ELF_GetSectionCount(file)) return 0;
  const U64 start = ELF_GetSectionAddr(file, i);
  const U64 size = ELF_GetSectionSize(file, i);
  if (start == ~0ull || size == 0 || !ELF_GetFileImageData(start, start + CutSize(start, size))) return 0;
  const I32 segment = ELF_GetSectionSegment(file, i);
  if (segment < 0) return 1;
  return ELF_GetSegmentFileSize(file, static_cast<U32>(segment)) ==
                 ELF_GetSegmentMemSize(file, static_cast<U32>(segment))
             ? 1
             : 0;
}

U32 InstCache_RequestTargetCode() {
  // Connected, but the start-up has not finished: nothing is read, and the caller goes on with the
  // bytes the image already has.
  if (Connected() && !StartupComplete()) return 0;
  QList<ADDR_RANGE> ranges;
  for (const ADDR_RANGE& r : ExecutableRanges(true))
    if (r.Size) ranges.append(r);
  // Reads are remembered under their merged ranges, so the merge has to precede the exact
  // comparisons below.
  Util_MergeAddrRanges(ranges, 0);
  INST_CACHE_STATE& s = S();
  if (Connected()) {
    U32 started = 0;
    for (const ADDR_RANGE& r : ranges) {
      // This test ends the cycle of update and read: a range that was answered, even with a
      // failure, is in requested and is not started again.
      if (Contains(s.requested, r.Start, r.Size) || InstCache_FindPending(r.Start, r.Size) >= 0) continue;
      ++started;
      // The answer may arrive inside this call and, if no other read is pending, run a nested
      // InstCache_Update that starts the remaining ranges itself. The loop copes because it walks
      // a local list and checks both state lists anew for each range.
      InstCache_RequestRead(r.Start, r.Size, 0);
    }
    // Reads answered at once (from the data manager's cache, or refused) have already been handled.
    return s.pending.isEmpty() ? 0 : started;
  }
  // Not connected: what the target memory cache holds of the code is read where the image is, but is not
  // the program file's: it joins the restored memory, which no download writes.
  CDeviceDataManager* dm = CDeviceDataManager::GetInstance();
  for (const ADDR_RANGE& r : ranges) {
    // The buffers and the read call take a 32-bit size.
    if (r.Size > 0xFFFFFFFFull) continue;
    const U32 size = static_cast<U32>(r.Size);
    std::vector<U8> bytes(size), statuses(size);
    dm->ReadMemData(r.Start, nullptr, size, 0, 0, 0, bytes.data(), statuses.data());
    // A single byte that is not valid in the cache discards the whole range, so the image does not
    // receive a mix of real and unread bytes.
    if (!std::all_of(statuses.begin(), statuses.end(), [](U8 st) { return st == 0; })) continue;
    const U8* held = Core::MapImageAddr(r.Start, size);
    // Written only when the image has no bytes there or different ones.
    if (!held || std::memcmp(held, bytes.data(), size) != 0)
      Core::WriteRestoredBytes(r.Start, size, bytes.data());
  }
  return 0;
}

// Sends one command per merged range without waiting for the answers. The result is the number of
// merged ranges, also when the connection drops part way and the loop stops early.
U32 InstCache_RequestTraceCache(U8 skipCoveredByFile) {
  if (!Connected() || !StartupComplete()) return 0;
  QList<ADDR_RANGE> ranges;
  for (const ADDR_RANGE& r : ExecutableRanges(skipCoveredByFile != 0))
    if (r.Size) ranges.append(r);
  Util_MergeAddrRanges(ranges, 8);
  const U32 addrSize = Core::GetStaticInfo().AddrSize ? std::min<U32>(Core::GetStaticInfo().AddrSize, 8) : 4;
  for (const ADDR_RANGE& r : ranges) {
    if (!Connected()) break;
    // Upper-casing affects the whole text, so the 0x prefixes are put back afterwards. With 4-byte
    // addresses, start 0x8000abc0 and size 0x1f0 give READINTOTRACECACHE 0x8000ABC0 0x1F0.
    const QByteArray command = QStringLiteral("ReadIntoTraceCache 0x%1 0x%2")
                                   .arg(r.Start, static_cast<int>(addrSize * 2), 16, QLatin1Char('0'))
                                   .arg(r.Size, 0, 16)
                                   .toUpper()
                                   .replace("0X", "0x")
                                   .toLatin1();
    CDevice::GetInstance()->ExecQuorixCmdAsync(command.constData(), 0);
  }
  return static_cast<U32>(ranges.size());
}

// Analyses each executable section that is not yet listed and whose bytes the image holds. A
// section without bytes is not recorded, so a later update tries it again.
U32 InstCache_UpdateFromSections() {
  INST_CACHE_STATE& s = S();
  ELF_FILE* file = Core::GetProgramFile();
  QList<ADDR_RANGE> pass;
  const U32 n = file ? ELF_GetSectionCount(file) : 0;
  for (U32 i = 0; i < n; ++i) {
    if (!IsExecutableSection(file, i)) continue;
    const U64 start = Relocated(ELF_GetSectionAddr(file, i));
    const U64 size = CutSize(start, ELF_GetSectionSize(file, i));
    if (size == 0 || Contains(s.analyzed, start, size) || !Core::MapImageAddr(start, size)) continue;
    s.analyzed.append(ADDR_RANGE{start, size});
    pass.append(ADDR_RANGE{start, size});
    const U64 end = start + size;
    // Stretch by stretch between mapping symbols; data stretches are left out.
    const I64 last = Core::FindMappingSymbol(end - 1);
    // No mapping symbol applies up to the last byte of the section, so all of it is taken as code.
    if (last < 0) {
      Core::AnalyzeAdd(start, end);
      continue;
    }
    I64 first = Core::FindMappingSymbol(start);
    if (first < 0) {
      // The section begins before its first mapping symbol: that part counts as code.
      first = last;
      U64 symStart = 0;
      // Steps back from the last symbol to the earliest one that still starts inside the section.
      // For a section 0x1000-0x2000 with a code symbol at 0x1200 and a data symbol at 0x1800,
      // first ends at the 0x1200 symbol, 0x1000-0x1200 is added as code, and the loop below adds
      // 0x1200-0x1800.
      while (first > 0 &&
             Core::GetMappingSymbolInfo(first - 1, nullptr, nullptr, &symStart, nullptr, nullptr) == 0 &&
             symStart >= start)
        --first;
      // Asked again because the last probe of the loop may have left the start of the preceding
      // symbol in symStart.
      Core::GetMappingSymbolInfo(first, nullptr, nullptr, &symStart, nullptr, nullptr);
      if (symStart > start) Core::AnalyzeAdd(start, std::min(symStart, end));
    }
    for (I64 p = first; p <= last; ++p) {
      U64 symStart = 0, symEnd = 0;
      U8 isData = 0;
      if (Core::GetMappingSymbolInfo(p, nullptr, nullptr, &symStart, &symEnd, &isData) != 0) break;
      // A symbol's stretch can begin before the section or reach beyond it, so it is clipped to
      // the section at both ends.
      const U64 from = std::max(start, symStart);
      const U64 to = std::min(symEnd, end);
      if (!isData && to > from) Core::AnalyzeAdd(from, to);
    }
  }
  // Merged before it is reported, so the log and the result count joined ranges, not sections.
  Util_MergeAddrRanges(pass, 0);
  LogUpdated(pass);
  RebuildCachedCode();
  return static_cast<U32>(pass.size());
}

// Used without a program file: no sections or mapping symbols are consulted, and each executable
// segment is analysed as one stretch of code.
U32 InstCache_UpdateFromSegments() {
  INST_CACHE_STATE& s = S();
  const U32 alignment = std::max<U32>(Core::GetInstAlignment(), 1);
  QList<ADDR_RANGE> counted;
  const U32 n = Core::GetImageSegmentCount();
  for (U32 i = 0; i < n; ++i) {
    const CORE_IMAGE_SEGMENT* seg = Core::GetImageSegment(i);
    if (!seg || !(ELF_GetSegmentFlags(i) & PF_X_FLAG) || seg->MemSize == 0) continue;
    const U64 base = seg->VirtAddr;
    if (base > ~0ull - (alignment - 1)) continue;
    // Rounds the start up while the end stays where it was: base 0x1003, size 0x10 and alignment 4
    // give 0x1004-0x1013. The check above keeps the addition from wrapping.
    const U64 start = (base + alignment - 1) / alignment * alignment;
    const U64 end = base + CutSize(base, seg->MemSize);
    if (end <= start || Contains(s.analyzed, start, end - start) || !Core::MapImageAddr(start, end - start))
      continue;
    Core::AnalyzeAdd(start, end);
    s.analyzed.append(ADDR_RANGE{start, end - start});
    counted.append(ADDR_RANGE{start, end - start});
  }
  LogUpdated(counted);
  RebuildCachedCode();
  return static_cast<U32>(counted.size());
}

// The binary search finds the first entry at the address; the scan after it is needed because
// reads of different sizes may share a start.
I32 InstCache_FindPending(U64 address, U64 size) {
  const QList<INST_CACHE_PENDING>& p = S().pending;
  auto it = std::lower_bound(p.begin(), p.end(), address,
                             [](const INST_CACHE_PENDING& e, U64 a) { return e.Address < a; });
  for (; it != p.end() && it->Address == address; ++it)
    if (it->Size == size) return static_cast<I32>(it - p.begin());
  return -1;
}

void InstCache_RequestRead(U64 address, U64 size, U32 flags) {
  INST_CACHE_STATE& s = S();
  // Empty, over-long and already pending requests are dropped without a message.
  if (size == 0 || size > 0xFFFFFFFFull || InstCache_FindPending(address, size) >= 0) return;
  auto it = std::upper_bound(s.pending.begin(), s.pending.end(), address,
                             [](U64 a, const INST_CACHE_PENDING& e) { return a < e.Address; });
  // The entry must be in the list before the read starts, because the answer can arrive within
  // ReadMemDataAsync and is matched against this list.
  s.pending.insert(it, INST_CACHE_PENDING{address, size, flags});
  const U32 access = CDevice::GetInstance()->GetCodeMemAccessFlags();
  const I32 r = CDeviceDataManager::GetInstance()->ReadMemDataAsync(Reader(), address, static_cast<U32>(size),
                                                                    nullptr, 0, -1, access, 3);
  // Refused, or answered without the bytes reaching the reader: the read has failed.
  if (r != DATA_STATUS_REQUESTED && InstCache_FindPending(address, size) >= 0)
    InstCache_OnReadDone(address, static_cast<U32>(size), nullptr);
}

// Answers are matched to requests by exact address and size, with null bytes standing for failure.
// Both outcomes remove the entry and add the range to requested, and either may resume the update.
void InstCache_OnReadDone(U64 address, U32 size, const U8* bytes) {
  INST_CACHE_STATE& s = S();
  const I32 index = InstCache_FindPending(address, size);
  if (!bytes) {
    Log_Error(QStringLiteral("Debug.ReadIntoInstCache: failed to read target memory block %1-%2")
                  .arg(Hex(address), Hex(address + size)));
    // The entry ends with its read: otherwise the update that waits for the last read would never run.
    // The range counts as requested, so it is not asked for again until the cache is cleared.
    if (index < 0) return;
    s.pending.removeAt(index);
    if (!Contains(s.requested, address, size)) s.requested.append(ADDR_RANGE{address, size});
    if (s.pending.isEmpty()) InstCache_Update(0);
    return;
  }
  // An answer without an entry belongs to a read dropped by InstCache_Clear; its bytes must not
  // reach the image.
  if (index < 0) return;
  s.requested.append(ADDR_RANGE{address, size});
  // Copied out before the entry is removed, since index is not valid for it afterwards.
  const U32 flags = s.pending[index].Flags;
  s.pending.removeAt(index);
  Core::WriteImageBytes(address, size, bytes);
  // A read with bit 0 is analysed and announced on its own. Other reads only store their bytes,
  // and the sections are analysed together after the last one.
  if (flags & 1) {
    Core::AnalyzeAdd(address, address + size);
    s.analyzed.append(ADDR_RANGE{address, size});
    RebuildCachedCode();
    if (UpdatedSink) UpdatedSink();
  } else if (s.pending.isEmpty()) {
    InstCache_Update(0);
  }
}

// Forgets ranges, pending reads and instruction records, but leaves the image bytes alone. Reads
// still under way are not cancelled; their answers find no entry and are ignored.
void InstCache_Clear() {
  INST_CACHE_STATE& s = S();
  s.pending.clear();
  // The image stays the one the cache was cleared for: ranges read into it before the next update are kept.
  s.loadTime = Core::IsInitialized() ? Core::GetImageStats().LoadClock : 0;
  s.analyzed.clear();
  s.cachedCode.clear();
  s.requested.clear();
  if (Core::IsInitialized()) {
    if (const INST_STORE_OPS* store = Core::GetInstStore()) store->Clear();
    Core::AnalyzedBytes() = 0;
  }
  // Done even when the core is not initialised, so the device does not keep ranges that are no
  // longer listed here.
  CDevice::GetInstance()->SetCodeRanges({});
}
