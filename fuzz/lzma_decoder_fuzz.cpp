// Decoder fuzz target: any input is a stream; the first byte picks the output space per step so
// that matches are split at every point. The decoder must end in a final state, never produce more
// than the header declares, and never touch memory outside its records and the caller's windows.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/lzma.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<LZMA_DECODER> dec(new LZMA_DECODER);
  if (size < 1) {
    return 0;
  }
  const U32 outChunk = 1 + data[0] % 64 * 37;
  data++;
  size--;
  U64 declared = 0;
  for (size_t i = 0; i < 8 && 5 + i < size; i++) {
    declared |= (U64)data[5 + i] << (8 * i);
  }
  Lzma_DecoderInit(dec.get());
  std::vector<U8> out(outChunk);
  size_t inPos = 0;
  U64 produced = 0;
  for (int idle = 0; dec->StepState != LZMA_DEC_FINISHED && dec->StepState != LZMA_DEC_FAILED;) {
    U32 taken = Lzma_DecoderFeed(dec.get(), data + inPos, (U32)(size - inPos));
    inPos += taken;
    LZMA_WINDOW w{0, nullptr, outChunk, out.data()};
    I32 before = dec->StepState;
    Lzma_Decode(dec.get(), &w, inPos == size);
    U32 n = (U32)(w.pOut - out.data());
    produced += n;
    idle = (n == 0 && taken == 0 && before == dec->StepState) ? idle + 1 : 0;
    if (idle > 2 || produced > declared) {
      abort();  // stalled, or more output than declared
    }
  }
  if (dec->StepState == LZMA_DEC_FAILED && dec->Error != LZMA_ERR_BITSTREAM &&
      dec->Error != LZMA_ERR_PARAMS) {
    abort();
  }
  if (dec->StepState == LZMA_DEC_FINISHED && produced != declared) {
    abort();
  }
  return 0;
}
