// RISC-V instruction decoding over a 1 MiB RV32 image made of the RV32 fixture's code, repeated: the
// decoder alone, decoder plus classification, the plug-in's DecodeInst entry as the host calls it, and
// the assembler text. The figure to watch is items_per_second (instructions per second).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/riscv/riscv_classify.h"
#include "platform/coreplugins/riscv/riscv_isa.h"
#include "platform/coreplugins/riscv/riscv_text.h"

using namespace RiscvPlugin;

namespace {

// Pretended load address of the image. Classification, text and the plug-in's reads work on kBase
// plus an offset, while Decode gets a plain pointer into the buffer.
constexpr uint64_t kBase = 0x20000000;
constexpr size_t kImageSize = 1 << 20;

// Reads four bytes as little-endian. The top byte is widened to unsigned before its shift, since
// as a promoted int a value of 0x80 or more would reach the sign bit. There is no bounds check:
// the caller guarantees that o + 3 lies inside b.
uint32_t U32(const std::vector<uint8_t>& b, size_t o) {
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}

// The executable sections of the RV32 fixture, repeated to 1 MiB.
const std::vector<uint8_t>& Image() {
  // Built on the first call and kept for the process. The benchmarks call Image() ahead of their
  // timed loops, so reading the file stays out of the figures.
  static const std::vector<uint8_t> image = [] {
    std::ifstream in(CORVANE_FIXTURE_DIR "/bin/rv32imac.elf", std::ios::binary);
    std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> code;
    // An ELF32 header is 52 bytes long, so past this test the header fields up to offset 49 can be
    // read.
    if (elf.size() > 52) {
      const uint32_t shoff = U32(elf, 32);
      const uint16_t shentsize = static_cast<uint16_t>(elf[46] | (elf[47] << 8));
      const uint16_t shnum = static_cast<uint16_t>(elf[48] | (elf[49] << 8));
      // Stops at the first section header that would end beyond the file. The size_t cast keeps
      // the sum from wrapping at 32 bits.
      for (uint16_t i = 0; i < shnum && shoff + (i + 1) * size_t(shentsize) <= elf.size(); ++i) {
        const size_t h = shoff + i * size_t(shentsize);
        const uint32_t type = U32(elf, h + 4), flags = U32(elf, h + 8), offset = U32(elf, h + 16),
                       size = U32(elf, h + 20);
        // Type 1 is SHT_PROGBITS and flag 4 is SHF_EXECINSTR: sections with bytes in the file that
        // hold instructions.
        if (type == 1 && (flags & 4) && offset + size_t(size) <= elf.size())
          code.insert(code.end(), elf.begin() + offset, elf.begin() + offset + size);
      }
    }
    // Zeros (c.unimp) when the fixture cannot be read.
    std::vector<uint8_t> out(kImageSize, 0);
    // The last copy is cut to fit the image. Without the empty test, at would grow by 0 and the
    // loop would not end.
    for (size_t at = 0; !code.empty() && at < kImageSize; at += code.size())
      std::memcpy(out.data() + at, code.data(), std::min(code.size(), kImageSize - at));
    return out;
  }();
  return image;
}

void BM_Rv32Decode(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  size_t count = 0;
  for (auto _ : state) {
    Inst in;
    // The advance runs after the body, so it uses the size just decoded. A size of 0 becomes 2,
    // the shortest RISC-V instruction, which keeps the walk moving over undecodable bytes.
    for (size_t a = 0; a < image.size(); a += in.size ? in.size : 2) {
      Decode(image.data() + a, image.size() - a, 32, &in);
      benchmark::DoNotOptimize(in.op);
      ++count;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_Rv32Decode)->Unit(benchmark::kMillisecond);

void BM_Rv32DecodeAndClassify(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  size_t count = 0;
  for (auto _ : state) {
    Inst in, prev;
    uint64_t prevAddr = 0;
    bool havePrev = false;
    for (size_t a = 0; a < image.size(); a += in.size ? in.size : 2) {
      CORE_INST_INFO info;
      // A failed decode leaves prev and prevAddr at the last good instruction, yet still counts as
      // an item. Until the first success, Classify gets a null predecessor.
      if (Decode(image.data() + a, image.size() - a, 32, &in)) {
        Classify(in, kBase + a, 32, havePrev ? &prev : nullptr, prevAddr, &info);
        benchmark::DoNotOptimize(info.Flags);
        prev = in;
        prevAddr = kBase + a;
        havePrev = true;
      }
      ++count;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
}
BENCHMARK(BM_Rv32DecodeAndClassify)->Unit(benchmark::kMillisecond);

// The plug-in's entry, reading through a host whose memory is the image.
int ReadImage(uint64_t addr, uint32_t count, void* out) {
  const std::vector<uint8_t>& image = Image();
  // The order matters: each test keeps the next subtraction from wrapping. With 4 bytes asked for
  // at kBase + 0xFFFFE, 2 remain, so the read is refused.
  if (addr < kBase || addr - kBase > image.size() || count > image.size() - (addr - kBase)) return -1;
  std::memcpy(out, image.data() + (addr - kBase), count);
  return 0;
}

void BM_Rv32PluginDecodeInst(benchmark::State& state) {
  void* lib = dlopen(CORE_PLUGIN_RISCV_PATH, RTLD_NOW | RTLD_LOCAL);
  auto getApi =
      lib ? reinterpret_cast<CORE_PLUGIN_GET_API_FUNC>(dlsym(lib, CORE_PLUGIN_EXPORT_GET_API)) : nullptr;
  auto setApi =
      lib ? reinterpret_cast<CORE_PLUGIN_SET_API_FUNC>(dlsym(lib, CORE_PLUGIN_EXPORT_SET_API)) : nullptr;
  CORE_PLUGIN_API api = {};
  CORE_PLUGIN_HOST_API host = {};
  host.pfReadMem = ReadImage;
  CORE_CONFIG config = {};
  config.DasmFlags = 0xCC;
  // Short-circuiting keeps the order: the entry points must exist, getApi fills the table, setApi
  // hands over the host's reader, and then pfInit can be called through the table.
  if (!getApi || !setApi || getApi(&api, CORE_PLUGIN_API_SIZE, 0x13FFFFFFu) != 0 ||
      setApi(&host, CORE_PLUGIN_HOST_API_SIZE) != 0 || api.pfInit(&config) != 0) {
    state.SkipWithError("plug-in not loadable");
    return;
  }
  const std::vector<uint8_t>& image = Image();
  size_t count = 0;
  for (auto _ : state) {
    CORE_INST_INFO info;
    // Gives the advance a defined step even if the first call writes no size.
    info.Size = 2;
    for (uint64_t a = kBase; a < kBase + image.size(); a += info.Size ? info.Size : 2) {
      api.pfDecodeInst(243, a, &info);
      benchmark::DoNotOptimize(info.Flags);
      ++count;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
  // Unloaded after the loop, because api.pfDecodeInst points into the library.
  dlclose(lib);
}
BENCHMARK(BM_Rv32PluginDecodeInst)->Unit(benchmark::kMillisecond);

void BM_Rv32Text(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  TextOptions options;
  size_t count = 0;
  for (auto _ : state) {
    Inst in;
    for (size_t a = 0; a < image.size(); a += in.size ? in.size : 2) {
      Decode(image.data() + a, image.size() - a, 32, &in);
      // Decoding is timed too, so the cost of the text alone is the difference from BM_Rv32Decode.
      benchmark::DoNotOptimize(FormatInst(in, kBase + a, 32, options, nullptr));
      ++count;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
}
BENCHMARK(BM_Rv32Text)->Unit(benchmark::kMillisecond);

}  // namespace
