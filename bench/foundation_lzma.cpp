// LZMA codec against liblzma. Compression runs on generated snapshot-like content at the nearest
// settings liblzma allows. Decompression runs on real files of this machine as well (a text archive,
// shared libraries, a database file): both decoders read the very same streams, one written with
// the session file's settings by our encoder and one with liblzma's usual settings (lc 3, lp 0, pb 2,
// 1 MiB dictionary), so each pair of results compares equal work:
//   bench_foundation --benchmark_filter=DecompressVersusLiblzma
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lzma.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/lzma.h"

namespace {

using Bytes = std::vector<U8>;
namespace fs = std::filesystem;

const LZMA_ENC_PARAMS kSessionParams = {0, 0, 0, 3, 273, 1024, 0};
constexpr size_t kGeneratedSize = 64u << 20;
constexpr size_t kCorpusLimit = 24u << 20;

// Snapshot-like content: text, random stretches, runs and near repeats.
Bytes Generated() {
  static const char* words[] = {"register", "halt",   "breakpoint", "the",   "target", "0x20000000",
                                "step",     "source", "line",       "trace", "memory", "stack",
                                "frame",    "and",    "of",         "\n"};
  std::mt19937 rng(64);
  Bytes b;
  b.reserve(kGeneratedSize + 70000);
  while (b.size() < kGeneratedSize) {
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
  b.resize(kGeneratedSize);
  return b;
}

bool AppendFile(const fs::path& path, Bytes* out, size_t limit) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    return false;
  }
  Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  out->insert(out->end(), data.begin(), data.begin() + (ptrdiff_t)std::min(data.size(), limit - out->size()));
  return true;
}

// The uncompressed text files under /usr/share/doc in a tar-like archive: a 512-byte header per
// file with its name and size, the contents padded to 512 bytes.
Bytes TextArchive() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator
           it("/usr/share/doc", fs::directory_options::skip_permission_denied, ec),
       end;
       it != end; it.increment(ec)) {
    if (ec) {
      break;
    }
    const fs::path& p = it->path();
    std::string ext = p.extension().string();
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && ext != ".gz" && ext != ".xz" && ext != ".bz2" &&
        ext != ".zst" && ext != ".png" && ext != ".jpg" && ext != ".gif" && it->file_size(ec) < (1u << 20)) {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  Bytes archive;
  for (const fs::path& p : files) {
    if (archive.size() >= kCorpusLimit) {
      break;
    }
    Bytes content;
    if (!AppendFile(p, &content, 1u << 20)) {
      continue;
    }
    Bytes header(512, 0);
    snprintf(reinterpret_cast<char*>(header.data()), 100, "%s", p.c_str() + 1);
    snprintf(reinterpret_cast<char*>(header.data()) + 124, 12, "%011zo", content.size());
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), content.begin(), content.end());
    archive.resize((archive.size() + 511) / 512 * 512, 0);
  }
  archive.resize(std::min(archive.size(), kCorpusLimit));
  return archive;
}

// The Qt libraries this program runs with: the core library as loaded, and its GUI sibling.
Bytes SharedLibraries() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&qVersion), &info) || !info.dli_fname) {
    return {};
  }
  fs::path core = info.dli_fname;
  Bytes out;
  AppendFile(core, &out, kCorpusLimit);
  AppendFile(core.parent_path() / "libQt6Gui.so.6", &out, kCorpusLimit);
  return out;
}

// A database file: an SQLite file built by the sqlite3 tool (a symbol table with two indexes, as a
// debugger keeps), or, without the tool, the package manager's status database.
Bytes DatabaseFile() {
  char dir[] = "/tmp/corvane-bench-XXXXXX";
  Bytes out;
  if (mkdtemp(dir)) {
    std::string db = std::string(dir) + "/symbols.db";
    std::string cmd =
        "sqlite3 '" + db +
        "' \"CREATE TABLE symbol(id INTEGER PRIMARY KEY, name TEXT, address INTEGER, size INTEGER, file "
        "TEXT, "
        "line INTEGER); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
        "INSERT INTO symbol SELECT i, printf('%s_%s_%d', substr('taskqueuetimerdriveruartspiadcdmausb', "
        "1 + (i * 7) % 30, 5), substr('initreadwritestartstophandlerirq', 1 + (i * 13) % 26, 6), i % 97), "
        "536870912 + i * 24 + (i * 2654435761) % 16, 4 + (i * 40503) % 400, printf('src/module%d/file%d.c', "
        "i % 37, (i * 31) % 211), 1 + (i * 8191) % 5000 FROM n; CREATE INDEX by_name ON symbol(name); "
        "CREATE INDEX by_address ON symbol(address);\" 2>/dev/null";
    if (system(cmd.c_str()) == 0) {
      AppendFile(db, &out, kCorpusLimit);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  if (out.empty()) {
    AppendFile("/var/lib/dpkg/status", &out, kCorpusLimit);
  }
  return out;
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

// The session file layer's way: the ring topped up before every step.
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

// liblzma at the session settings as near as it allows: fast mode, 3-byte hash chain of depth 1,
// longest match 273, and its smallest dictionary (4 KiB; ours is 1 KiB).
lzma_options_lzma SessionLikeOptions() {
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

// liblzma's usual stream properties, with the largest dictionary our decoder keeps.
lzma_options_lzma StandardOptions() {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 1);
  opt.dict_size = LZMA_MAX_DICT_SIZE;
  return opt;
}

// A .lzma stream by liblzma, with the size written into the header (liblzma leaves it unknown).
Bytes LibCompress(const Bytes& in, lzma_options_lzma opt) {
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
  if (out.size() >= LZMA_HEADER_SIZE) {
    for (int i = 0; i < 8; i++) {
      out[5 + i] = (U8)((U64)in.size() >> (8 * i));
    }
  }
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
  size_t n = (r == LZMA_STREAM_END || r == LZMA_OK) ? s.total_out : 0;
  lzma_end(&s);
  return n;
}

struct Corpus {
  Bytes data;
  std::map<std::string, Bytes> streams;  // "session", "standard"
};

// Built on first use and kept, so that the streams are made once for all benchmarks.
Corpus& GetCorpus(const std::string& name) {
  static std::map<std::string, Corpus> corpora;
  auto it = corpora.find(name);
  if (it != corpora.end()) {
    return it->second;
  }
  Corpus& c = corpora[name];
  c.data = name == "generated"        ? Generated()
           : name == "text_archive"   ? TextArchive()
           : name == "shared_library" ? SharedLibraries()
                                      : DatabaseFile();
  if (!c.data.empty()) {
    c.streams["session"] = OurCompress(c.data);
    c.streams["standard"] = LibCompress(c.data, StandardOptions());
  }
  return c;
}

void Report(benchmark::State& state, size_t input, size_t compressed) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)input);
  state.counters["input_bytes"] = (double)input;
  state.counters["compressed_bytes"] = (double)compressed;
  state.counters["ratio"] = input ? (double)compressed / (double)input : 0.0;
}

void BM_Compress_Ours(benchmark::State& state) {
  const Bytes& in = GetCorpus("generated").data;
  size_t size = 0;
  for (auto _ : state) {
    Bytes s = OurCompress(in);
    size = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  Report(state, in.size(), size);
}

void BM_Compress_Liblzma(benchmark::State& state) {
  const Bytes& in = GetCorpus("generated").data;
  size_t size = 0;
  for (auto _ : state) {
    Bytes s = LibCompress(in, SessionLikeOptions());
    size = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  Report(state, in.size(), size);
}

// Both decoders on the same stream, one after the other in every iteration, so that a change in the
// machine's load hits both alike. The time shown is ours; the counters give each decoder's best
// speed over the iterations and liblzma's best time divided by ours (above 1: ours is faster).
void DecodeVersusLiblzma(benchmark::State& state, const std::string& corpus, const std::string& stream) {
  Corpus& c = GetCorpus(corpus);
  if (c.data.empty() || c.streams[stream].size() < LZMA_HEADER_SIZE) {
    state.SkipWithError("no input");
    return;
  }
  const Bytes& s = c.streams[stream];
  Bytes out(c.data.size());
  double best[2] = {1e30, 1e30};
  for (auto _ : state) {
    for (int k = 0; k < 2; k++) {
      auto start = std::chrono::steady_clock::now();
      size_t n = k == 0 ? OurDecompress(s, &out) : LibDecompress(s, &out);
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (n != c.data.size() || out != c.data) {
        state.SkipWithError(k == 0 ? "our decoding failed" : "liblzma's decoding failed");
        return;
      }
      best[k] = std::min(best[k], seconds);
      if (k == 0) {
        state.SetIterationTime(seconds);
      }
    }
  }
  Report(state, c.data.size(), s.size());
  state.counters["ours_MBps"] = (double)c.data.size() / best[0] / 1e6;
  state.counters["liblzma_MBps"] = (double)c.data.size() / best[1] / 1e6;
  state.counters["speed_vs_liblzma"] = best[1] / best[0];
}

const bool kRegistered = [] {
  for (const char* corpus : {"generated", "text_archive", "shared_library", "database"}) {
    for (const char* stream : {"session", "standard"}) {
      std::string name = std::string("BM_DecompressVersusLiblzma/") + corpus + "/" + stream;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [=](benchmark::State& st) { DecodeVersusLiblzma(st, corpus, stream); })
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(corpus == std::string("generated") ? 5 : 15);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK(BM_Compress_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Compress_Liblzma)->Unit(benchmark::kMillisecond)->Iterations(3);
