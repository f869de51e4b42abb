// Stack usage of a function from the stack adjustments the analysis pass stored for its instructions; the
// call-graph engine's stack callback. Kept apart from the instruction queries, which need no program file.
#include <cstring>

#include "core/core.h"
#include "debuginfo/elf.h"

namespace Core {

U32 GetStackUsage(U32 symbolIndex) {
  ELF_FILE* file = GetProgramFile();
  if (!file || symbolIndex >= ELF_GetElfSymbolCount(file)) return 0;
  const ELF_SYMBOL* symbol = ELF_GetElfSymbol(file, symbolIndex);
  if (!symbol) return 0;
  U64 start = ELF_RoundSymbolValue(symbol);
  if (ELF_GetRelocRangeCount() > 0) start = ELF_RelocateAddr(start, 0, 0);
  start = start - start % GetInstAlignment();
  const U64 end = symbol->st_size > ~0ull - start ? ~0ull : start + symbol->st_size;
  const U64 alignment = GetInstAlignment();
  I64 sum = 0;
  I64 maximum = 0;
  CORE_INST_INFO info;
  const INST_STORE_OPS* store = GetInstStore();
  for (U64 a = start; a < end; a += alignment) {
    if (!IsDataAddr(a) && store && store->Lookup && store->Lookup(&info, a) >= 0 && info.Size != 0) {
      sum -= info.StackAdjust;
      if (info.StackAdjust != 0 && sum >= maximum) maximum = sum;
    }
    if (a > ~0ull - alignment) break;
  }
  return static_cast<U32>(maximum);
}

}  // namespace Core
