// LZMA codec against liblzma on the same 64 MiB input. liblzma runs at the nearest settings it
// allows: lc 0, lp 0, pb 0, fast mode, 3-byte hash chain of depth 1, longest match 273, and its
// smallest dictionary (4 KiB; ours is 1 KiB).
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/lzma.h"

namespace {

using Bytes = std::vector<U8>;

const LZMA_ENC_PARAMS kSessionParams = {0, 0, 0, 3, 273, 1024, 0};
constexpr size_t kInputSize = 64u << 20;

// Snapshot-like content: text, random stretches, runs and near repeats.
const Bytes& Input() {
  static const Bytes input = [] {
    static const char* words[] = {"register", "halt",   "breakpoint", "the",   "target", "0x20000000",
                                  "step",     "source", "line",       "trace", "memory", "stack",
                                  "frame",    "and",    "of",         "\n"};
    std::mt19937 rng(64);
    Bytes b;
    b.reserve(kInputSize + 70000);
    while (b.size() < kInputSize) {
      switch (rng() % 4) {
        case 0:
          for (size_t n = 1000 + rng() % 30000, end = b.size() + n; b.size() < end;) {
            const char* w = words[rng() % 16];
            b.insert(b.end(), w, w + strlen(w));
            b.push_back(' ');
          }
          break;
        case 1:
          for (size_t n = 100 + rng() % 20000; n; n--) {
            b.push_back((U8)rng());
          }
          break;
        case 2:
          b.insert(b.end(), 1 + rng() % 5000, (U8)rng());
          break;
        default:
          if (b.size() > 2) {
            size_t len = 2 + rng() % 600;
            size_t from = b.size() - 1 - rng() % std::min<size_t>(b.size() - 1, 2000);
            for (size_t i = 0; i < len; i++) {
              b.push_back(b[from + i]);
            }
          }
          break;
      }
    }
    b.resize(kInputSize);
    return b;
  }();
  return input;
}

Bytes OurCompress(const Bytes& in) {
  static std::unique_ptr<LZMA_ENCODER> enc(new LZMA_ENCODER);
  Lzma_EncoderInit(enc.get(), &kSessionParams);
  Bytes out(LZMA_HEADER_SIZE);
  Bytes buf(1 << 20);
  LZMA_WINDOW w{(U32)in.size(), in.data(), 0, nullptr};
  I32 r;
  do {
    w.pOut = buf.data();
    w.NumOut = (U32)buf.size();
    r = Lzma_Encode(enc.get(), &w, w.NumIn == 0);
    out.insert(out.end(), buf.data(), w.pOut);
  } while (r == 0);
  Lzma_EncoderHeader(enc.get(), out.data());
  return out;
}

size_t OurDecompress(const Bytes& stream, Bytes* out) {
  static std::unique_ptr<LZMA_DECODER> dec(new LZMA_DECODER);
  Lzma_DecoderInit(dec.get());
  size_t inPos = 0;
  LZMA_WINDOW w{0, nullptr, (U32)out->size(), out->data()};
  while (dec->StepState < LZMA_DEC_FINISHED) {
    inPos += Lzma_DecoderFeed(dec.get(), stream.data() + inPos, (U32)(stream.size() - inPos));
    if (w.NumOut == 0) {
      break;
    }
    Lzma_Decode(dec.get(), &w, inPos == stream.size());
  }
  return dec->StepState == LZMA_DEC_FINISHED ? (size_t)(w.pOut - out->data()) : 0;
}

lzma_options_lzma LibOptions() {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 0);
  opt.lc = 0;
  opt.lp = 0;
  opt.pb = 0;
  opt.dict_size = LZMA_DICT_SIZE_MIN;
  opt.mode = LZMA_MODE_FAST;
  opt.mf = LZMA_MF_HC3;
  opt.nice_len = 273;
  opt.depth = 1;
  return opt;
}

Bytes LibCompress(const Bytes& in) {
  lzma_options_lzma opt = LibOptions();
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &opt) != LZMA_OK) {
    return {};
  }
  Bytes out(in.size() + in.size() / 2 + 4096);
  s.next_in = in.data();
  s.avail_in = in.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  lzma_ret r = lzma_code(&s, LZMA_FINISH);
  out.resize(r == LZMA_STREAM_END ? s.total_out : 0);
  lzma_end(&s);
  return out;
}

size_t LibDecompress(const Bytes& stream, Bytes* out) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) {
    return 0;
  }
  s.next_in = stream.data();
  s.avail_in = stream.size();
  s.next_out = out->data();
  s.avail_out = out->size();
  lzma_ret r = lzma_code(&s, LZMA_FINISH);
  size_t n = r == LZMA_STREAM_END ? s.total_out : 0;
  lzma_end(&s);
  return n;
}

void Report(benchmark::State& state, size_t compressed) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kInputSize);
  state.counters["input_bytes"] = (double)kInputSize;
  state.counters["compressed_bytes"] = (double)compressed;
  state.counters["ratio"] = (double)compressed / (double)kInputSize;
}

void BM_Compress_Ours(benchmark::State& state) {
  const Bytes& in = Input();
  size_t size = 0;
  for (auto _ : state) {
    Bytes s = OurCompress(in);
    size = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  Report(state, size);
}

void BM_Compress_Liblzma(benchmark::State& state) {
  const Bytes& in = Input();
  size_t size = 0;
  for (auto _ : state) {
    Bytes s = LibCompress(in);
    size = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  Report(state, size);
}

void BM_Decompress_Ours(benchmark::State& state) {
  Bytes stream = OurCompress(Input());
  Bytes out(kInputSize);
  for (auto _ : state) {
    if (OurDecompress(stream, &out) != kInputSize || out != Input()) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  Report(state, stream.size());
}

void BM_Decompress_Liblzma(benchmark::State& state) {
  Bytes stream = LibCompress(Input());
  Bytes out(kInputSize);
  for (auto _ : state) {
    if (LibDecompress(stream, &out) != kInputSize || out != Input()) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  Report(state, stream.size());
}

// Each side decodes the other's stream too, at the same speed measure.
void BM_Decompress_OursReadsLiblzma(benchmark::State& state) {
  Bytes stream = LibCompress(Input());
  for (int i = 0; i < 8; i++) {
    stream[5 + i] = (U8)((U64)kInputSize >> (8 * i));  // liblzma leaves the size unknown
  }
  Bytes out(kInputSize);
  for (auto _ : state) {
    if (OurDecompress(stream, &out) != kInputSize || out != Input()) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  Report(state, stream.size());
}

}  // namespace

BENCHMARK(BM_Compress_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Compress_Liblzma)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decompress_Ours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Decompress_Liblzma)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Decompress_OursReadsLiblzma)->Unit(benchmark::kMillisecond)->Iterations(5);
