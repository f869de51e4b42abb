#include "platform/coreplugins/riscv/riscv_decode.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/coreplugins/riscv/riscv_classify.h"

namespace RiscvPlugin {

namespace {

// The options are read by every query from both of the host's threads.
std::atomic<bool> g_aliases{true};
std::atomic<bool> g_numeric{false};
std::atomic<unsigned> g_xlen{32};

// The auipc, lui or c.lui that ends where an instruction starts, given the four bytes before it. A look
// back is a guess (the halfword before may be the end of a longer instruction), which is why the 32-bit
// form is tried first, as a linear listing would have seen it.
bool PreviousUpper(const uint8_t* b, uint64_t addr, unsigned xlen, Inst* prev, uint64_t* prevAddr) {
  const uint32_t w = CorePluginBase::Le32(b);
  if (((w & 0x7f) == 0x17 || (w & 0x7f) == 0x37) && DecodeWord(w, xlen, prev)) {
    *prevAddr = addr - 4;
    return true;
  }
  const uint16_t h = static_cast<uint16_t>(w >> 16);
  if ((h & 0xe003) == 0x6001 && DecodeWord(h, xlen, prev) && prev->op == OP_LUI) {
    *prevAddr = addr - 2;
    return true;
  }
  return false;
}

}  // namespace

void SetTextOptions(const TextOptions& options) {
  g_aliases = options.aliases;
  g_numeric = options.numericRegs;
}

TextOptions GetTextOptions() {
  TextOptions o;
  o.aliases = g_aliases;
  o.numericRegs = g_numeric;
  return o;
}

void SetXlen(unsigned xlen) { g_xlen = xlen == 64 ? 64 : 32; }
unsigned Xlen() { return g_xlen; }

int DecodeAt(uint64_t addr, CORE_INST_INFO* info, std::string* text) {
  if (!info) return -1;
  std::memset(info, 0, sizeof(*info));
  if (text) text->clear();
  if (addr & 1) return CORE_DECODE_NO_INST;

  // Mapping symbols: inside a $d region there is data, not code.
  const CORE_PLUGIN_HOST_API& host = Host();
  if (host.pfGetMappingSymbolAt) {
    const char* name = nullptr;
    uint64_t start = 0, end = 0;
    if (host.pfGetMappingSymbolAt(addr, &name, &start, &end) == 0 && start <= addr &&
        CorePluginBase::IsDataMappingSymbol(name)) {
      uint64_t size = 4 - (addr & 3);
      if (end > addr && end - addr < size) size = end - addr;
      if (size == 3) size = 2;
      info->Size = static_cast<uint32_t>(size);
      info->Flags = CORE_INST_FLAG_NOT_INST;
      if (text && !DataText(addr, info->Size, text)) text->clear();
      return CORE_DECODE_OK;
    }
  }

  // One read takes the instruction and the four bytes before it (for an auipc or lui there); near the
  // edge of readable memory the parts are read on their own.
  uint8_t window[8] = {};
  uint8_t* const bytes = window + 4;
  bool haveBefore = addr >= 4 && ReadBytes(addr - 4, 8, window);
  uint32_t avail = 4;
  if (!haveBefore && !ReadBytes(addr, 4, bytes)) {
    if (!ReadBytes(addr, 2, bytes)) return -1;
    avail = 2;
  }
  const unsigned length = InstLength(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
  const unsigned xlen = g_xlen;
  Inst in;
  if (length == 4) {
    if (avail < 4) return -1;
    DecodeWord(CorePluginBase::Le32(bytes), xlen, &in);
  } else if (length == 2) {
    DecodeWord(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)), xlen, &in);
  } else {
    // A longer encoding (or a reserved length): its extent is known, its meaning is not.
    info->Size = length ? length : 2;
    if (text) {
      char b[32];
      std::snprintf(b, sizeof(b), ".2byte\t0x%x", static_cast<unsigned>(bytes[0] | (bytes[1] << 8)));
      *text = b;
    }
    return CORE_DECODE_NOT_DECODED;
  }
  info->Size = in.size;
  if (in.op == OP_NONE) {
    if (text) *text = FormatUnknown(in);
    return CORE_DECODE_NOT_DECODED;
  }
  Inst prev;
  uint64_t prevAddr = 0;
  bool havePrev = false;
  if (in.rs1 != X_ZERO && (in.op == OP_JALR || in.op == OP_ADDI || IsLoad(in.op) || IsStore(in.op))) {
    if (!haveBefore) haveBefore = addr >= 4 && ReadBytes(addr - 4, 4, window);
    if (!haveBefore && addr >= 2 && ReadBytes(addr - 2, 2, window + 2)) {
      window[0] = window[1] = 0;  // no 32-bit instruction there: only a c.lui can match
      haveBefore = true;
    }
    havePrev = haveBefore && PreviousUpper(window, addr, xlen, &prev, &prevAddr);
  }
  Classify(in, addr, xlen, havePrev ? &prev : nullptr, prevAddr, info);
  info->Mode = 0;
  if (text) *text = FormatInst(in, addr, xlen, GetTextOptions(), SymbolSuffix);
  return CORE_DECODE_OK;
}

}  // namespace RiscvPlugin
