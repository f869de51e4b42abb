// Streams served while the core runs: KVX, high-speed sampling and power trace.
#include "platform/quorix/kvx_layout.h"
#include "platform/quorix/probe_state.h"

#include <cstring>

namespace {

// Unread samples are kept up to this many bytes. Once a further sample would not fit,
// Qx_SampleStreams leaves the new one out and keeps the old ones.
constexpr size_t HSS_KEEP_BYTES = 16u << 20;
constexpr size_t POWER_KEEP = 1u << 20;
constexpr uint32_t KVX_SEARCH_CHUNK = 64 * 1024;
constexpr uint32_t POWER_RUN_UA = 12000;  // core executing
constexpr uint32_t POWER_SLEEP_UA = 800;  // core asleep in WFI

// Whole seconds and the remainder are converted apart, so the product does not overflow at large
// cycle counts. At 48 MHz, 72,000,000 cycles give 1 * 1,000,000 + 24,000,000 * 1,000,000 /
// 48,000,000 = 1,500,000. The 32-bit result wraps after about 71 minutes of target time. A clock
// of 0 counts as 1 to avoid a division by zero.
uint32_t MicrosAt(uint64_t cycles) {
  const uint64_t clock = std::max<uint32_t>(Qx().target->ClockHz(), 1);
  return static_cast<uint32_t>((cycles / clock) * 1000000ull + (cycles % clock) * 1000000ull / clock);
}

// The floor of 64 cycles keeps a period from becoming zero, which would stop the sampling loop
// from advancing. At 16 MHz, 1 us would be 16 cycles and becomes 64; at 100 MHz, 10 us is 1000 and
// stays.
uint64_t CyclesFor(uint64_t micros) {
  const uint64_t clock = std::max<uint32_t>(Qx().target->ClockHz(), 1);
  return std::max<uint64_t>(clock * micros / 1000000ull, 64);
}

// ---- KVX ----

bool HeaderAt(uint64_t address, KVX_CB_HEADER* header) {
  if (Qx_ReadTarget(address, sizeof(*header), reinterpret_cast<uint8_t*>(header)) != sizeof(*header))
    return false;
  // The id is padded with zeros to the full field, so the comparison covers the padding bytes as
  // well.
  char id[KVX_ID_SIZE] = {};
  memcpy(id, KVX_ID, sizeof(KVX_ID));
  // The counts come from target memory and are used later to work out descriptor addresses, so
  // values out of range disqualify the block.
  return memcmp(header->acID, id, KVX_ID_SIZE) == 0 && header->MaxNumUpBuffers >= 0 &&
         header->MaxNumUpBuffers <= KVX_MAX_BUFFERS && header->MaxNumDownBuffers >= 0 &&
         header->MaxNumDownBuffers <= KVX_MAX_BUFFERS;
}

// Returns the address of the first valid control block in the range, or UINT64_MAX when there is
// none.
uint64_t SearchRange(uint64_t start, uint64_t size) {
  char id[KVX_ID_SIZE] = {};
  memcpy(id, KVX_ID, sizeof(KVX_ID));
  std::vector<uint8_t> chunk(KVX_SEARCH_CHUNK + KVX_ID_SIZE);
  for (uint64_t off = 0; off < size; off += KVX_SEARCH_CHUNK) {
    // Each read runs KVX_ID_SIZE bytes past the step, so an id that straddles two chunks is still
    // seen whole in the first of them.
    const uint64_t n = std::min<uint64_t>(KVX_SEARCH_CHUNK + KVX_ID_SIZE, size - off);
    const int got = Qx_ReadTarget(start + off, static_cast<uint32_t>(n), chunk.data());
    // A failed read, or a tail too short to hold an id, ends the search of this range.
    if (got < KVX_ID_SIZE) break;
    // Only every fourth byte offset from the start of the range is tried, so a block must be word
    // aligned relative to that start.
    for (int i = 0; i + KVX_ID_SIZE <= got; i += 4) {
      if (memcmp(chunk.data() + i, id, KVX_ID_SIZE) == 0) {
        KVX_CB_HEADER header;
        // The id bytes alone do not prove a block: HeaderAt also checks the buffer counts, and the
        // search goes on past a match that fails.
        if (HeaderAt(start + off + static_cast<uint64_t>(i), &header))
          return start + off + static_cast<uint64_t>(i);
      }
    }
  }
  return UINT64_MAX;
}

// The control block in use: the given address, else the first found in the search ranges (the device's
// RAM when none were given). Looked for again while the target has not set it up yet.
bool FindControlBlock(KVX_CB_HEADER* header) {
  QxState& s = Qx();
  // The remembered address is checked again on each call, because the target can restart or
  // overwrite the block between two calls.
  if (s.kvxFound != UINT64_MAX && HeaderAt(s.kvxFound, header)) return true;
  s.kvxFound = UINT64_MAX;
  // A given address excludes the search: while no valid block is there, the result is false even
  // if another one lies in RAM.
  if (s.kvxAddr != UINT64_MAX) {
    if (HeaderAt(s.kvxAddr, header)) s.kvxFound = s.kvxAddr;
    return s.kvxFound != UINT64_MAX;
  }
  std::vector<std::pair<uint64_t, uint64_t>> ranges = s.kvxRanges;
  if (ranges.empty()) Qx_DeviceRamAreas(s.deviceIndex, &ranges);
  for (const auto& r : ranges) {
    const uint64_t a = SearchRange(r.first, r.second);
    if (a != UINT64_MAX && HeaderAt(a, header)) {
      s.kvxFound = a;
      return true;
    }
  }
  return false;
}

// A ring needs at least 2 bytes because one always stays empty. The offsets must lie below the
// size for the wrap-around arithmetic in the read and write functions to hold.
bool BufferAt(uint64_t address, KVX_BUFFER* b) {
  if (Qx_ReadTarget(address, sizeof(*b), reinterpret_cast<uint8_t*>(b)) != sizeof(*b)) return false;
  // Everything comes from the target: a broken ring is left alone.
  return b->SizeOfBuffer >= 2 && b->WrOff < b->SizeOfBuffer && b->RdOff < b->SizeOfBuffer &&
         uint64_t(b->pBuffer) + b->SizeOfBuffer <= 0x100000000ull;
}

// The up descriptors follow the header directly and the down descriptors come after them: with 3
// up buffers, down buffer 1 is in slot 4. FindControlBlock must have succeeded first, since the
// address is built on kvxFound.
uint64_t BufferRecord(const KVX_CB_HEADER& h, bool up, uint32_t index) {
  const uint32_t slot = up ? index : static_cast<uint32_t>(h.MaxNumUpBuffers) + index;
  return Qx().kvxFound + sizeof(KVX_CB_HEADER) + uint64_t(slot) * sizeof(KVX_BUFFER);
}

int KvxNotReady() {
  QxState& s = Qx();
  return !Qx_TargetReady() || !s.kvxStarted;
}

}  // namespace

// Drops only the remembered address. The started state and the byte counts stay, and the next
// FindControlBlock looks again.
void Qx_KvxForget() { Qx().kvxFound = UINT64_MAX; }

int QUORIX_KVX_Control(uint32_t Cmd, void* p) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  switch (Cmd) {
    case QUORIX_KVX_CMD_START:
      s.kvxStarted = true;
      // A new start searches afresh instead of relying on the block of an earlier session.
      s.kvxFound = UINT64_MAX;
      s.kvxBytesRead = s.kvxBytesWritten = 0;
      return 0;
    case QUORIX_KVX_CMD_STOP:
      s.kvxStarted = false;
      return 0;
    case QUORIX_KVX_CMD_GETNUMBUF: {
      KVX_CB_HEADER h;
      // The int behind p selects the direction, 0 for up and anything else for down. The count is
      // the return value and p is not written.
      if (!p || !s.kvxStarted || !FindControlBlock(&h)) return -1;
      return *static_cast<int*>(p) == 0 ? h.MaxNumUpBuffers : h.MaxNumDownBuffers;
    }
    case QUORIX_KVX_CMD_GETDESC: {
      auto* d = static_cast<QUORIX_KVX_BUFFER_DESC*>(p);
      KVX_CB_HEADER h;
      if (!d || !s.kvxStarted || !FindControlBlock(&h)) return -1;
      const int count = d->Direction == 0 ? h.MaxNumUpBuffers : h.MaxNumDownBuffers;
      if (d->BufferIndex < 0 || d->BufferIndex >= count) return -1;
      KVX_BUFFER b;
      if (!BufferAt(BufferRecord(h, d->Direction == 0, static_cast<uint32_t>(d->BufferIndex)), &b)) return -1;
      memset(d->acName, 0, sizeof(d->acName));
      if (b.sName) {
        // The last byte is left out of the read and stays zero, so the name is terminated even
        // when the target's string is longer.
        char name[sizeof(d->acName)] = {};
        Qx_ReadTarget(b.sName, sizeof(name) - 1, reinterpret_cast<uint8_t*>(name));
        memcpy(d->acName, name, sizeof(name) - 1);
      }
      d->SizeOfBuffer = b.SizeOfBuffer;
      d->Flags = b.Flags;
      return 0;
    }
    case QUORIX_KVX_CMD_GETSTAT: {
      auto* st = static_cast<QUORIX_KVX_STAT*>(p);
      if (!st) return -1;
      memset(st, 0, sizeof(*st));
      KVX_CB_HEADER h;
      // The status succeeds without a control block too: ControlBlockFound and the buffer counts
      // then keep the zeros set above.
      st->IsRunning = s.kvxStarted;
      if (s.kvxStarted && FindControlBlock(&h)) {
        st->ControlBlockFound = 1;
        st->ControlBlockAddr = s.kvxFound;
        st->NumUpBuffers = h.MaxNumUpBuffers;
        st->NumDownBuffers = h.MaxNumDownBuffers;
      }
      st->NumBytesRead = s.kvxBytesRead;
      st->NumBytesWritten = s.kvxBytesWritten;
      return 0;
    }
    default:
      return -1;
  }
}

// Takes bytes out of an up buffer, where the target advances WrOff and this side advances RdOff.
// Returns the number of bytes copied, which may be 0, or -1 on error.
int QUORIX_KVX_Read(uint32_t BufferIndex, void* pBuffer, uint32_t BufferSize) {
  QxLock lock;
  QxState& s = Qx();
  if (!pBuffer || KvxNotReady()) return -1;
  KVX_CB_HEADER h;
  if (!FindControlBlock(&h)) return 0;  // the target has not set up its block yet
  if (BufferIndex >= static_cast<uint32_t>(h.MaxNumUpBuffers)) return -1;
  const uint64_t record = BufferRecord(h, true, BufferIndex);
  KVX_BUFFER b;
  if (!BufferAt(record, &b)) return -1;
  // Adding the size before the subtraction handles a wrapped ring: size 1024, WrOff 10 and RdOff
  // 1000 give 34 bytes. The loop below then copies 24 bytes up to the end and 10 from the start.
  const uint32_t avail = (b.WrOff + b.SizeOfBuffer - b.RdOff) % b.SizeOfBuffer;
  const uint32_t n = std::min(avail, BufferSize);
  uint8_t* out = static_cast<uint8_t*>(pBuffer);
  uint32_t done = 0;
  while (done < n) {
    const uint32_t chunk = std::min(n - done, b.SizeOfBuffer - b.RdOff);
    if (Qx_ReadTarget(uint64_t(b.pBuffer) + b.RdOff, chunk, out + done) != static_cast<int>(chunk)) return -1;
    done += chunk;
    b.RdOff = (b.RdOff + chunk) % b.SizeOfBuffer;
  }
  // RdOff goes back only after all data has been read, since it frees the space for the target to
  // overwrite. After a failed read the target's offset is unchanged and the data can be read
  // again. WrOff belongs to the target and is not written.
  if (n && Qx_WriteTarget(record + KVX_OFF_RDOFF, 4, reinterpret_cast<const uint8_t*>(&b.RdOff)) != 4)
    return -1;
  s.kvxBytesRead += n;
  return static_cast<int>(n);
}

// The mirror of the read: this side advances WrOff of a down buffer and the target advances RdOff.
// It may accept fewer bytes than offered, so the caller must go by the return value.
int QUORIX_KVX_Write(uint32_t BufferIndex, const void* pBuffer, uint32_t BufferSize) {
  QxLock lock;
  QxState& s = Qx();
  if (!pBuffer || KvxNotReady()) return -1;
  KVX_CB_HEADER h;
  if (!FindControlBlock(&h)) return 0;
  if (BufferIndex >= static_cast<uint32_t>(h.MaxNumDownBuffers)) return -1;
  const uint64_t record = BufferRecord(h, false, BufferIndex);
  KVX_BUFFER b;
  if (!BufferAt(record, &b)) return -1;
  const uint32_t used = (b.WrOff + b.SizeOfBuffer - b.RdOff) % b.SizeOfBuffer;
  // One byte stays free so that equal offsets can only mean empty. With size 16, WrOff 14 and
  // RdOff 4, 10 bytes are used and 5 can be added: 2 at the end and 3 from the start, leaving
  // WrOff at 3.
  const uint32_t n = std::min(b.SizeOfBuffer - 1 - used, BufferSize);
  const uint8_t* in = static_cast<const uint8_t*>(pBuffer);
  uint32_t done = 0;
  while (done < n) {
    const uint32_t chunk = std::min(n - done, b.SizeOfBuffer - b.WrOff);
    if (Qx_WriteTarget(uint64_t(b.pBuffer) + b.WrOff, chunk, in + done) != static_cast<int>(chunk)) return -1;
    done += chunk;
    b.WrOff = (b.WrOff + chunk) % b.SizeOfBuffer;
  }
  // The new WrOff makes the bytes visible to the target, so it must follow the data.
  if (n && Qx_WriteTarget(record + KVX_OFF_WROFF, 4, reinterpret_cast<const uint8_t*>(&b.WrOff)) != 4)
    return -1;
  s.kvxBytesWritten += n;
  return static_cast<int>(n);
}

// ---- high-speed sampling ----

int QUORIX_HSS_Start(QUORIX_HSS_MEM_BLOCK_DESC* paDesc, int NumBlocks, int Period_us, int Flags) {
  QxLock lock;
  QxState& s = Qx();
  if (!paDesc || NumBlocks <= 0) return QUORIX_HSS_ERR_UNSPECIFIED;
  if (NumBlocks > QUORIX_HSS_MAX_BLOCKS) return QUORIX_HSS_ERR_TOO_MANY_BLOCKS;
  if (!Qx_TargetReady()) return QUORIX_HSS_ERR_UNSPECIFIED;
  // Every sample begins with a 4-byte time stamp, followed by the blocks in the order given.
  size_t sampleSize = 4;
  for (int i = 0; i < NumBlocks; ++i) {
    if (paDesc[i].NumBytes == 0 || uint64_t(paDesc[i].Addr) + paDesc[i].NumBytes > 0x100000000ull)
      return QUORIX_HSS_ERR_UNSPECIFIED;
    sampleSize += paDesc[i].NumBytes;
  }
  if (sampleSize > 65536) return QUORIX_HSS_ERR_NO_MEMORY;
  // All checks come before this point, so a refused start leaves a sampling already running as it
  // was. The descriptors are copied and the caller's array is not needed afterwards.
  s.hssBlocks.assign(paDesc, paDesc + NumBlocks);
  s.hssSampleSize = sampleSize;
  s.hssData.clear();
  s.hssPeriodCycles = CyclesFor(static_cast<uint64_t>(std::max(Period_us, 1)));
  s.hssNextCycle = s.target->Cycles() + s.hssPeriodCycles;
  s.hssActive = true;
  return 0;
}

// Unread samples are discarded, so they must be fetched before the stop.
int QUORIX_HSS_Stop(void) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  s.hssActive = false;
  s.hssData.clear();
  return 0;
}

int QUORIX_HSS_Read(void* pBuffer, uint32_t BufferSize) {
  QxLock lock;
  QxState& s = Qx();
  if (!pBuffer || !Qx_TargetReady() || (!s.hssActive && s.hssData.empty()) || s.hssSampleSize == 0) return -1;
  // Only whole samples are handed out: with 12-byte samples, a 100-byte buffer receives at most 8
  // of them, or 96 bytes. A buffer smaller than one sample gets 0.
  const size_t whole = std::min<size_t>(BufferSize / s.hssSampleSize, s.hssData.size() / s.hssSampleSize);
  const size_t n = whole * s.hssSampleSize;
  if (n) memcpy(pBuffer, s.hssData.data(), n);
  s.hssData.erase(s.hssData.begin(), s.hssData.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int>(n);
}

// ---- power trace ----

int QUORIX_POWERTRACE_Control(int Cmd, void* pIn, void* pOut) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady() || !Qx_CurrentProbe().powerTrace) return -1;
  switch (Cmd) {
    case QUORIX_POWERTRACE_CMD_GET_CAPS: {
      auto* caps = static_cast<QUORIX_POWERTRACE_CAPS*>(pOut);
      if (!caps || caps->SizeOfStruct < sizeof(QUORIX_POWERTRACE_CAPS)) return -1;
      caps->ChannelMask = 0x1;  // channel 0: target supply current
      caps->Flags = 0x2;        // values in microamperes
      return 0;
    }
    case QUORIX_POWERTRACE_CMD_SETUP: {
      const auto* setup = static_cast<const QUORIX_POWERTRACE_SETUP*>(pIn);
      if (!setup || setup->SizeOfStruct < sizeof(QUORIX_POWERTRACE_SETUP) || setup->ChannelMask == 0 ||
          (setup->ChannelMask & ~0x1u) || setup->SampleFreq == 0)
        return -1;
      // Sampling rates of 1, 2 and 5 per decade up to 100 kHz: the nearest to the request, the lower of
      // two as near.
      static const uint32_t rates[] = {1,   2,    5,    10,   20,    50,    100,   200,
                                       500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};
      uint32_t selected = rates[0];
      for (uint32_t r : rates) {
        const uint64_t d = r > setup->SampleFreq ? r - setup->SampleFreq : setup->SampleFreq - r;
        const uint64_t best =
            selected > setup->SampleFreq ? selected - setup->SampleFreq : setup->SampleFreq - selected;
        // The strict comparison over rising rates keeps the lower one on a tie: for 15, both 10
        // and 20 are 5 away and 10 stays. A request of 30 gives 20.
        if (d < best) selected = r;
      }
      s.powerSetup = *setup;
      s.powerSetup.SampleFreq = selected;
      s.powerPeriodCycles = std::max<uint64_t>(s.target->ClockHz() / selected, 64);
      return static_cast<int>(selected);
    }
    case QUORIX_POWERTRACE_CMD_START:
      // The period is still zero until a setup has been made, so SETUP must come before START.
      if (s.powerPeriodCycles == 0) return -1;
      s.powerData.clear();
      // The cycle and sleep counts taken here are the baseline from which the first slice's sleep
      // share is worked out.
      s.powerLastCycle = s.target->Cycles();
      s.powerLastSleep = s.target->SleepCycles();
      s.powerNextCycle = s.powerLastCycle + s.powerPeriodCycles;
      s.powerActive = true;
      return 0;
    case QUORIX_POWERTRACE_CMD_STOP:
      s.powerActive = false;
      // Unlike the stop of high-speed sampling, this keeps the collected items for reading and
      // returns how many there are.
      return static_cast<int>(s.powerData.size());
    case QUORIX_POWERTRACE_CMD_FLUSH:
      s.powerData.clear();
      return 0;
    case QUORIX_POWERTRACE_CMD_GET_NUM_ITEMS:
      return static_cast<int>(s.powerData.size());
    default:
      return -1;
  }
}

// Hands out the oldest items first and removes just those it copied. It works after a stop as
// well.
int QUORIX_POWERTRACE_Read(void* paData, uint32_t NumItems) {
  QxLock lock;
  QxState& s = Qx();
  if (!paData || !Qx_TargetReady()) return -1;
  const size_t n = std::min<size_t>(NumItems, s.powerData.size());
  auto* out = static_cast<QUORIX_POWERTRACE_ITEM*>(paData);
  std::copy(s.powerData.begin(), s.powerData.begin() + static_cast<std::ptrdiff_t>(n), out);
  s.powerData.erase(s.powerData.begin(), s.powerData.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int>(n);
}

// ---- after each slice ----

void Qx_SampleStreams() {
  // Each stream keeps the cycle at which its next sample is due, and this function catches up with
  // all samples due until now.
  QxState& s = Qx();
  CQuorixTarget* t = s.target;
  const uint64_t now = t->Cycles();
  if (s.powerActive && now > s.powerLastCycle) {
    // Current follows the share of the slice the core slept through.
    const uint64_t sleepNow = t->SleepCycles();
    const double span = double(now - s.powerLastCycle);
    const double sleepShare = std::min(1.0, double(sleepNow - s.powerLastSleep) / span);
    // The guard bounds the work of one call when a long slice meets a short period.
    for (int guard = 0; s.powerNextCycle <= now && guard < 200000; ++guard) {
      // An xorshift step supplies the noise. Its state must not be zero, because zero only ever
      // yields zero again.
      s.powerNoise ^= s.powerNoise << 13;
      s.powerNoise ^= s.powerNoise >> 17;
      s.powerNoise ^= s.powerNoise << 5;
      // With the core asleep for three quarters of the slice, this gives 800 + 0.25 * 11200 = 3600
      // uA. The noise below adds at most 1.5 percent either way, here 54 uA.
      const double base = POWER_SLEEP_UA + (1.0 - sleepShare) * (POWER_RUN_UA - POWER_SLEEP_UA);
      const double noise = (double(s.powerNoise % 2001) - 1000.0) / 1000.0 * 0.015 * base;
      if (s.powerData.size() < POWER_KEEP)
        s.powerData.push_back({MicrosAt(s.powerNextCycle), static_cast<uint32_t>(base + noise)});
      s.powerNextCycle += s.powerPeriodCycles;
    }
    // If the guard ended the loop early, the rest of the backlog is skipped and sampling resumes
    // one period from now.
    if (s.powerNextCycle <= now) s.powerNextCycle = now + s.powerPeriodCycles;
    s.powerLastCycle = now;
    s.powerLastSleep = sleepNow;
  }
  if (s.hssActive) {
    std::vector<uint8_t> sample(s.hssSampleSize);
    // The stamps carry the due times, but memory is read during this call, so samples made up in
    // one call do not show values from in between.
    for (int guard = 0; s.hssNextCycle <= now && guard < 100000; ++guard) {
      if (s.hssData.size() + s.hssSampleSize <= HSS_KEEP_BYTES) {
        const uint32_t stamp = MicrosAt(s.hssNextCycle);
        memcpy(sample.data(), &stamp, 4);
        size_t off = 4;
        for (const QUORIX_HSS_MEM_BLOCK_DESC& b : s.hssBlocks) {
          // An unreadable block is filled with zeros, which keeps the later blocks at their
          // offsets and removes values left from the previous sample.
          if (Qx_ReadTarget(b.Addr, b.NumBytes, sample.data() + off) != static_cast<int>(b.NumBytes))
            memset(sample.data() + off, 0, b.NumBytes);
          off += b.NumBytes;
        }
        s.hssData.insert(s.hssData.end(), sample.begin(), sample.end());
      }
      s.hssNextCycle += s.hssPeriodCycles;
    }
    if (s.hssNextCycle <= now) s.hssNextCycle = now + s.hssPeriodCycles;
  }
}

// Ends all streams and discards their unread data. The power trace period is left in place.
void Qx_StopStreams() {
  QxState& s = Qx();
  s.kvxStarted = false;
  s.hssActive = false;
  s.hssData.clear();
  s.powerActive = false;
  s.powerData.clear();
  s.swoEnabled = false;
  s.swoPortMask = 0;
  for (auto& q : s.swo) q.clear();
  // The target may already be gone, so its trace and counters are switched off only if it exists,
  // while the state here is reset regardless.
  if (s.traceStarted && s.target) {
    s.target->SetTraceEnabled(false);
    s.target->SetCountersEnabled(false);
  }
  s.traceStarted = false;
  s.traceUnread.clear();
}
