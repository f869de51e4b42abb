// Debug snapshots of 64 MiB (48 MiB of memory-like target data, 16 MiB of console and terminal text):
// save and load through the snapshot and session-file layers, the session file's own write and read, the
// bare codec on the same bytes, and liblzma at the nearest settings it allows (lc 0, lp 0, pb 0, its
// smallest dictionary of 4 KiB; ours is 1 KiB). MB/s is bytes_per_second.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/lzma.h"
#include "foundation/session_stream.h"
#include "project/session_file.h"
#include "project/snapshot_file.h"

namespace {

using Bytes = std::vector<U8>;

constexpr size_t kMemorySize = 48u << 20;
constexpr size_t kTextSize = 8u << 20;  // each of the two logs
// 48 MiB + 2 * 8 MiB = 64 MiB, the uncompressed size that Report counts for each iteration and
// that both in-memory decoders must return.
constexpr size_t kTotal = kMemorySize + 2 * kTextSize;
// Reaches the encoder through BareCompress alone. The snapshot and session-file benchmarks pass no
// parameters, so changing a value here does not change what they measure.
const LZMA_ENC_PARAMS kSessionParams = {0, 0, 0, 3, 273, 1024, 0};

// Flash and RAM as a target holds them: Thumb code from a small set of instructions with literal pools,
// erased flash, zeroed and patterned RAM, stacks of pointers, and stretches of noise (compressed data,
// buffers).
const Bytes& Memory() {
  // Built once, from a fixed seed: mt19937 gives the same sequence everywhere, so compressed sizes
  // can be compared between runs.
  static const Bytes memory = [] {
    std::mt19937 rng(120);
    Bytes b;
    // The loop below tests the size between blocks, so the last block may run past kMemorySize.
    // The longest is about 32,000 bytes, which the extra 70,000 covers without a reallocation.
    b.reserve(kMemorySize + 70000);
    static const U16 ops[] = {0xB580, 0xAF00, 0x4618, 0x6878, 0x3301, 0x2B09, 0xD9F8, 0xBD80, 0x4770,
                              0xF000, 0xF800, 0x6013, 0x681B, 0x2200, 0x4B05, 0x1C5A, 0xE7FE, 0xBF00};
    while (b.size() < kMemorySize) {
      // Cases 0 and 1 share a body, so about a third of the blocks are code and a sixth fall to
      // each other kind.
      switch (rng() % 6) {
        case 0:
        case 1:
          for (size_t n = 2000 + rng() % 30000, end = b.size() + n; b.size() < end;) {
            const U16 op = ops[rng() % (sizeof ops / sizeof ops[0])];
            // Low byte first, as a little-endian target stores it: 0xB580 becomes 80 B5.
            b.push_back(static_cast<U8>(op));
            b.push_back(static_cast<U8>(op >> 8));
            if (rng() % 64 == 0)  // a literal pool word
              for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<U8>(0x20000000u + (rng() % 0x10000)) >> (8 * i));
          }
          break;
        case 2:
          b.insert(b.end(), 1000 + rng() % 20000, static_cast<U8>(rng() % 2 ? 0xFF : 0x00));
          break;
        case 3:
          for (size_t n = 500 + rng() % 4000; n; --n) {
            // Word-aligned addresses within 16 KiB, 0x20000000 to 0x20003FFC, so the upper bytes
            // of neighbouring words repeat while the lower ones vary.
            const U32 word = 0x20000000u + 4u * (rng() % 4096);
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<U8>(word >> (8 * i)));
          }
          break;
        case 4:
          for (size_t n = 100 + rng() % 6000; n; --n) b.push_back(static_cast<U8>(rng()));
          break;
        default:
          // Repeats earlier data from 1 to 4000 bytes back. The size test keeps the start index
          // from going below zero; until 4096 bytes are passed, this case adds nothing. A distance
          // shorter than len reads bytes just appended: distance 3 repeats the last three bytes.
          // Distances above 1024 are beyond our dictionary but within liblzma's 4 KiB.
          if (b.size() > 4096) {
            const size_t len = 16 + rng() % 2000;
            const size_t from = b.size() - 1 - rng() % 4000;
            for (size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
          }
          break;
      }
    }
    // Cuts the overshoot of the last block, since the callbacks and kTotal rely on the exact size.
    b.resize(kMemorySize);
    return b;
  }();
  return memory;
}

// Console and terminal lines.
const std::string& Text(U32 seed) {
  static std::string texts[2];
  // The low bit of the seed picks the slot: seed 1 uses slot 1 and seed 2 slot 0. A seed of 3
  // would get the text already made for seed 1, so further texts need more slots.
  std::string& t = texts[seed & 1];
  if (t.empty()) {
    std::mt19937 rng(seed);
    static const char* words[] = {
        "Debug.Step()", "// returns 0", "halted at",  "0x08001A2C", "main.c:42", "Breakpoint",
        "reached",      "r0 =",         "0x20000400", "sensor",     "value",     "temperature",
        "21.5",         "°C",           "tick",       "ok"};
    while (t.size() < kTextSize) {
      // 3 to 11 words a line. The modulus in the next line must match the number of entries in
      // words.
      for (int n = 3 + static_cast<int>(rng() % 9); n; --n) {
        t += words[rng() % 16];
        t += ' ';
      }
      t += "\r\n";
    }
    t.resize(kTextSize);
  }
  return t;
}

// Everything in one buffer, for the layers below the snapshot.
const Bytes& Contents() {
  static const Bytes all = [] {
    // Memory, then text 1, then text 2, kTotal bytes together. The decoders' results are compared
    // with this buffer byte for byte.
    Bytes b = Memory();
    for (U32 seed : {1u, 2u}) b.insert(b.end(), Text(seed).begin(), Text(seed).end());
    return b;
  }();
  return all;
}

// The process id keeps benchmarks running at the same time from overwriting each other's files.
std::string TempPath(const char* name) {
  return "/tmp/corvane_bench_" + std::to_string(getpid()) + "_" + name;
}

// Returns the full text length whatever was copied, so a caller can ask for the length with a null
// buffer or size 0 first. A copy holds at most size - 1 characters and a terminating zero: all
// 8,388,608 characters need a size of 8,388,609.
U32 CopyLog(const std::string& text, U32 size, char* buffer) {
  if (buffer && size) {
    const size_t n = std::min<size_t>(size - 1, text.size());
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return static_cast<U32>(text.size());
}

// The callbacks below capture nothing, so they leave their verdict on the loaded data here. It can
// only turn false during a load; BM_SnapshotLoad sets it back before each one.
bool g_loadOk = true;

SNAPSHOT_CALLBACKS BenchCallbacks() {
  // The trace and counter sections reach the session file through the stream seam, as the program wires it.
  static const SESSION_STREAM_HOOKS hooks = {&SessionFile_Write, &SessionFile_Read, &SessionFile_ExpectTag,
                                             &SessionFile_ReportProgress};
  SessionStream_SetHooks(&hooks);
  SNAPSHOT_CALLBACKS c = {};
  // Reports one item in every case and fills it in when there is room, so a call with count 0 just
  // asks for the number.
  c.GetTargetItems = [](U32 count, CSnapshotDataItem* items) -> U32 {
    if (count && items) items[0] = CSnapshotDataItem{SNAPSHOT_ITEM_MEMORY, 0x08000000, kMemorySize};
    return 1;
  };
  c.ReadTargetItem = [](const CSnapshotDataItem* item, U8* data, U8* status,
                        SNAPSHOT_PROGRESS_FUNC p) -> I32 {
    // Memory() holds exactly kMemorySize bytes, so the item size given above must not exceed that.
    std::memcpy(data, Memory().data(), item->Size);
    p(item->Size);
    return 0;
  };
  c.WriteTargetItem = [](const CSnapshotDataItem* item, const U8* data, SNAPSHOT_PROGRESS_FUNC p) -> I32 {
    // Compares the size and the last byte rather than all 48 MiB, which keeps the check out of the
    // load time. The size is tested first, so the index is known to be kMemorySize - 1.
    g_loadOk = g_loadOk && item->Size == kMemorySize && data[item->Size - 1] == Memory().back();
    p(item->Size);
    return 0;
  };
  c.GetConsoleLog = [](U32 size, char* buffer) { return CopyLog(Text(1), size, buffer); };
  c.GetTerminalLog = [](U32 size, char* buffer) { return CopyLog(Text(2), size, buffer); };
  // Checks the length alone, expected without a terminating zero; the text itself is not compared.
  c.SetConsoleLog = [](U32 n, const char*) -> I32 {
    g_loadOk = g_loadOk && n == kTextSize;
    return 0;
  };
  c.SetTerminalLog = [](U32 n, const char*) -> I32 {
    g_loadOk = g_loadOk && n == kTextSize;
    return 0;
  };
  return c;
}

constexpr U32 kFlags = DISABLE_SAVE_TRACE | DISABLE_SAVE_POWER_TRACE | DISABLE_SAVE_HSS;

// Throughput counts uncompressed bytes for saving and loading alike, so all the benchmarks share
// one scale. The ratio is compressed over uncompressed: 16 MiB out of 64 gives 0.25, and smaller
// is better.
void Report(benchmark::State& state, size_t compressed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
  state.counters["compressed_bytes"] = static_cast<double>(compressed);
  state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(kTotal);
}

size_t FileSize(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  fclose(f);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// ---- snapshot layer ----

void BM_SnapshotSave(benchmark::State& state) {
  static const SNAPSHOT_CALLBACKS callbacks = BenchCallbacks();
  SessionFile_SetCallbacks(&callbacks);
  // Builds the memory image and both texts before the timed loop; the callbacks then just copy
  // them.
  Contents();
  const std::string path = TempPath("save.cvsnap");
  for (auto _ : state) {
    if (SessionFile_Save(path.c_str(), kFlags) != 0) state.SkipWithError(SessionStream_GetErrorText());
  }
  Report(state, FileSize(path));
  unlink(path.c_str());
}

void BM_SnapshotLoad(benchmark::State& state) {
  static const SNAPSHOT_CALLBACKS callbacks = BenchCallbacks();
  SessionFile_SetCallbacks(&callbacks);
  const std::string path = TempPath("load.cvsnap");
  if (SessionFile_Save(path.c_str(), kFlags) != 0) state.SkipWithError("save failed");
  for (auto _ : state) {
    g_loadOk = true;
    // g_loadOk is read after the load has run its callbacks. If it is still true, the load itself
    // failed and the stream's error text is reported; otherwise the callbacks saw different data.
    if (SessionFile_Load(path.c_str()) != 0 || !g_loadOk)
      state.SkipWithError(g_loadOk ? SessionStream_GetErrorText() : "loaded contents differ");
  }
  Report(state, FileSize(path));
  unlink(path.c_str());
}

// ---- session file layer ----

void BM_SessionWrite(benchmark::State& state) {
  const Bytes& in = Contents();
  const std::string path = TempPath("write.lzma");
  for (auto _ : state) {
    const I32 h =
        SessionFile_Open(path.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE);
    // Passes of 1 MiB, 64 for the whole contents; the min keeps a shorter last piece within the
    // buffer.
    for (size_t done = 0; done < in.size(); done += 1u << 20)
      SessionFile_Write(h, in.data() + done, static_cast<U32>(std::min<size_t>(1u << 20, in.size() - done)));
    if (SessionFile_Close(h) != 0) state.SkipWithError("write failed");
  }
  Report(state, FileSize(path));
  unlink(path.c_str());
}

void BM_SessionRead(benchmark::State& state) {
  const Bytes& in = Contents();
  const std::string path = TempPath("read.lzma");
  I32 h = SessionFile_Open(path.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE);
  SessionFile_Write(h, in.data(), static_cast<U32>(in.size()));
  SessionFile_Close(h);
  Bytes out(in.size());
  for (auto _ : state) {
    h = SessionFile_Open(path.c_str(), SESSION_FILE_READ);
    for (size_t done = 0; done < out.size(); done += 1u << 20)
      SessionFile_Read(h, out.data() + done, static_cast<I32>(std::min<size_t>(1u << 20, out.size() - done)));
    SessionFile_Close(h);
    // The comparison is within the timed loop, so the figure includes comparing 64 MiB as well as
    // reading it.
    if (out != in) state.SkipWithError("read back differs");
  }
  Report(state, FileSize(path));
  unlink(path.c_str());
}

// ---- the bare codec, in memory ----

Bytes BareCompress(const Bytes& in) {
  // One encoder serves all calls, which saves an allocation each time; Lzma_EncoderInit must
  // therefore run before every stream.
  static std::unique_ptr<LZMA_ENCODER> enc(new LZMA_ENCODER);
  Lzma_EncoderInit(enc.get(), &kSessionParams);
  // Keeps room for the header in front; it is filled in after the loop, once the encoder has seen
  // all the input.
  Bytes out(LZMA_HEADER_SIZE);
  Bytes buf(1 << 20);
  LZMA_WINDOW w{static_cast<U32>(in.size()), in.data(), 0, nullptr};
  I32 r;
  // Each round offers an empty 1 MiB buffer and appends what the encoder wrote, up to the advanced
  // pOut. The last argument turns true once the input is used up, and a nonzero result ends the
  // loop.
  do {
    w.pOut = buf.data();
    w.NumOut = static_cast<U32>(buf.size());
    r = Lzma_Encode(enc.get(), &w, w.NumIn == 0);
    out.insert(out.end(), buf.data(), w.pOut);
  } while (r == 0);
  Lzma_EncoderHeader(enc.get(), out.data());
  return out;
}

// Returns the number of bytes decoded, or 0 unless the decoder stopped exactly in
// LZMA_DEC_FINISHED; a state above that ends the loop too.
size_t BareDecompress(const Bytes& stream, Bytes* out) {
  static std::unique_ptr<LZMA_DECODER> dec(new LZMA_DECODER);
  Lzma_DecoderInit(dec.get());
  size_t inPos = 0;
  LZMA_WINDOW w{0, nullptr, static_cast<U32>(out->size()), out->data()};
  while (dec->StepState < LZMA_DEC_FINISHED) {
    // The feed may take less than it is offered, so inPos advances by what it took and the rest is
    // offered next round.
    inPos += Lzma_DecoderFeed(dec.get(), stream.data() + inPos, static_cast<U32>(stream.size() - inPos));
    // With the output full, further decoding would have nowhere to write.
    if (w.NumOut == 0) break;
    Lzma_Decode(dec.get(), &w, inPos == stream.size());
  }
  return dec->StepState == LZMA_DEC_FINISHED ? static_cast<size_t>(w.pOut - out->data()) : 0;
}

void BM_BareEncode(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    const Bytes s = BareCompress(Contents());
    size = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  Report(state, size);
}

void BM_BareDecode(benchmark::State& state) {
  const Bytes stream = BareCompress(Contents());
  Bytes out(kTotal);
  for (auto _ : state) {
    if (BareDecompress(stream, &out) != kTotal || out != Contents()) state.SkipWithError("round trip failed");
  }
  Report(state, stream.size());
}

// ---- liblzma ----

lzma_options_lzma LibOptions() {
  lzma_options_lzma opt;
  // The preset fills in every option, so it has to come before the overrides.
  lzma_lzma_preset(&opt, 0);
  opt.lc = 0;
  opt.lp = 0;
  opt.pb = 0;
  opt.dict_size = LZMA_DICT_SIZE_MIN;
  return opt;
}

Bytes LibCompress(const Bytes& in) {
  lzma_options_lzma opt = LibOptions();
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &opt) != LZMA_OK) return {};
  // Half as much again plus 4 KiB, 96 MiB for the 64 MiB here, so that a single lzma_code call can
  // finish the stream even where data does not shrink.
  Bytes out(in.size() + in.size() / 2 + 4096);
  s.next_in = in.data();
  s.avail_in = in.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  const lzma_ret r = lzma_code(&s, LZMA_FINISH);
  // A stream that did not reach its end becomes empty. total_out is read before lzma_end releases
  // the coder.
  out.resize(r == LZMA_STREAM_END ? s.total_out : 0);
  lzma_end(&s);
  return out;
}

size_t LibDecompress(const Bytes& stream, Bytes* out) {
  lzma_stream s = LZMA_STREAM_INIT;
  // UINT64_MAX lifts the decoder's memory limit.
  if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) return 0;
  s.next_in = stream.data();
  s.avail_in = stream.size();
  s.next_out = out->data();
  s.avail_out = out->size();
  const lzma_ret r = lzma_code(&s, LZMA_FINISH);
  // An incomplete stream counts as 0 bytes, which fails the kTotal check in BM_LiblzmaDecode.
  const size_t n = r == LZMA_STREAM_END ? s.total_out : 0;
  lzma_end(&s);
  return n;
}

void BM_LiblzmaEncode(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    const Bytes s = LibCompress(Contents());
    size = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  Report(state, size);
}

void BM_LiblzmaDecode(benchmark::State& state) {
  const Bytes stream = LibCompress(Contents());
  Bytes out(kTotal);
  for (auto _ : state) {
    if (LibDecompress(stream, &out) != kTotal || out != Contents()) state.SkipWithError("round trip failed");
  }
  Report(state, stream.size());
}

}  // namespace

// Fixed counts bound the run time, as each iteration handles 64 MiB: 3 make 192 MiB, 5 make 320
// MiB. Compression comes first and decompression after, each from the top layer down to liblzma,
// so comparable rows stand together.
BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SessionWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LiblzmaEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SessionRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LiblzmaDecode)->Unit(benchmark::kMillisecond)->Iterations(5);
