#include "platform/coreplugins/riscv/riscv_decode.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/coreplugins/riscv/riscv_classify.h"

namespace RiscvPlugin {

namespace {

// The host table is replaced only while no query runs (the host loads and configures the plug-in under
// its device lock); the options are read by every query from both of the host's threads.
CORE_PLUGIN_HOST_API g_host = {};
std::atomic<bool> g_aliases{true};
std::atomic<bool> g_numeric{false};
std::atomic<unsigned> g_xlen{32};

bool IsDataMappingSymbol(const char* name) {
  return name && name[0] == '$' && name[1] == 'd' && (name[2] == 0 || name[2] == '.');
}

// The auipc, lui or c.lui that ends where an instruction starts, given the four bytes before it. A look
// back is a guess (the halfword before may be the end of a longer instruction), which is why the 32-bit
// form is tried first, as a linear listing would have seen it.
bool PreviousUpper(const uint8_t* b, uint64_t addr, unsigned xlen, Inst* prev, uint64_t* prevAddr) {
  const uint32_t w = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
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

const CORE_PLUGIN_HOST_API& Host() { return g_host; }

void SetHost(const CORE_PLUGIN_HOST_API* host) { g_host = host ? *host : CORE_PLUGIN_HOST_API{}; }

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

bool ReadBytes(uint64_t addr, uint32_t count, void* out) {
  if (count == 0) return true;
  if (addr + count < addr) return false;
  return g_host.pfReadMem && g_host.pfReadMem(addr, count, out) == 0;
}

std::string SymbolSuffix(uint64_t addr) {
  if (!g_host.pfGetSymbolByAddr) return std::string();
  const char* name = nullptr;
  uint64_t offset = 0;
  if (g_host.pfGetSymbolByAddr(addr, &name, &offset) < 0 || !name || !name[0]) return std::string();
  std::string s = "<";
  s += name;
  if (offset) {
    char b[24];
    std::snprintf(b, sizeof(b), "+0x%llx", static_cast<unsigned long long>(offset));
    s += b;
  }
  s += '>';
  return s;
}

int DecodeAt(uint64_t addr, CORE_INST_INFO* info, std::string* text) {
  if (!info) return -1;
  std::memset(info, 0, sizeof(*info));
  if (text) text->clear();
  if (addr & 1) return CORE_DECODE_NO_INST;

  // Mapping symbols: inside a $d region there is data, not code.
  if (g_host.pfGetMappingSymbolAt) {
    const char* name = nullptr;
    uint64_t start = 0, end = 0;
    if (g_host.pfGetMappingSymbolAt(addr, &name, &start, &end) == 0 && start <= addr &&
        IsDataMappingSymbol(name)) {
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
    DecodeWord(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24), xlen,
               &in);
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

bool DataText(uint64_t addr, uint32_t size, std::string* text) {
  uint8_t b[4] = {};
  if (size == 0 || size > 4 || size == 3 || !ReadBytes(addr, size, b)) return false;
  char buf[32];
  if (size == 4)
    std::snprintf(
        buf, sizeof(buf), ".word\t0x%08x",
        static_cast<unsigned>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24)));
  else if (size == 2)
    std::snprintf(buf, sizeof(buf), ".short\t0x%04x", static_cast<unsigned>(b[0] | (b[1] << 8)));
  else
    std::snprintf(buf, sizeof(buf), ".byte\t0x%02x", static_cast<unsigned>(b[0]));
  *text = buf;
  return true;
}

}  // namespace RiscvPlugin
