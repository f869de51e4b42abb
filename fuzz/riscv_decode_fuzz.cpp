// The RISC-V decoder, its classification and its texts on arbitrary bytes, for both register widths:
// every halfword offset is decoded as an instruction start.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/riscv/riscv_classify.h"
#include "platform/coreplugins/riscv/riscv_isa.h"
#include "platform/coreplugins/riscv/riscv_text.h"

using namespace RiscvPlugin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const unsigned xlen : {32u, 64u}) {
    Inst prev;
    bool havePrev = false;
    for (size_t at = 0; at + 2 <= size; at += 2) {
      Inst in;
      const bool ok = Decode(data + at, size - at, xlen, &in);
      if (!ok) {
        if (in.size == 2 || in.size == 4) (void)FormatUnknown(in);
        havePrev = false;
        continue;
      }
      if (in.op == OP_NONE || in.op >= OP_COUNT || in.rd >= 32 || in.rs1 >= 32 || in.rs2 >= 32)
        __builtin_trap();
      const uint64_t addr = 0xFFFFFFFFFFFFF000ull + at;  // targets wrap at the top of the address space
      CORE_INST_INFO info;
      std::memset(&info, 0, sizeof(info));
      Classify(in, addr, xlen, havePrev ? &prev : nullptr, addr - 4, &info);
      for (const bool aliases : {false, true}) {
        TextOptions options;
        options.aliases = aliases;
        options.numericRegs = (at & 2) != 0;
        if (FormatInst(in, addr, xlen, options, nullptr).empty()) __builtin_trap();
      }
      prev = in;
      havePrev = true;
    }
  }
  return 0;
}
