// The hex editor's line text: one 64-byte line of 1-byte and of 4-byte items into a buffer of the layout's
// length, all bytes valid and printable.
#include <benchmark/benchmark.h>

#include <vector>

#include "ui/windows/memory/hex_editor_text.h"

namespace {

void BM_FormatLine(benchmark::State& state) {
  HEX_EDITOR_LAYOUT layout;
  layout.AddrSize = 4;
  layout.ItemSize = static_cast<U32>(state.range(0));
  layout.BytesPerLine = 64;
  std::vector<U8> bytes(64), statuses(64, HEX_BYTE_VALID);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<U8>(0x20 + i);
  std::vector<char> text(layout.LineTextLength());
  for (auto _ : state) {
    char* end = layout.FormatLine(text.data(), text.data() + text.size(), 0x20000000, 64, bytes.data(),
                                  statuses.data());
    benchmark::DoNotOptimize(end);
  }
}
BENCHMARK(BM_FormatLine)->ArgName("B")->Arg(1)->Arg(4);

}  // namespace
