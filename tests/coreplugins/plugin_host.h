// Test host for core support plug-ins: loads the library with dlopen, fetches its tables through the
// exports and answers the host table from an ELF file or from a small memory image.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/core_plugin_api.h"

namespace TestHost {

// ---- a minimal 32-bit little-endian ELF reader ------------------------------------------------

struct Section {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t addr = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

struct Symbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t type = 0;  // STT_*
  uint16_t shndx = 0;
};

struct ElfImage {
  std::vector<uint8_t> bytes;
  std::vector<Section> sections;
  std::vector<Symbol> symbols;

  // Callers must make sure o + 3 lies inside bytes, as nothing is checked here. The top byte is
  // widened to unsigned first, because shifting 0x80 or more by 24 would reach the sign bit of
  // int.
  uint32_t U32(size_t o) const {
    return bytes[o] | (bytes[o + 1] << 8) | (bytes[o + 2] << 16) |
           (static_cast<uint32_t>(bytes[o + 3]) << 24);
  }
  uint16_t U16(size_t o) const { return static_cast<uint16_t>(bytes[o] | (bytes[o + 1] << 8)); }

  uint64_t U64(size_t o) const { return U32(o) | (static_cast<uint64_t>(U32(o + 4)) << 32); }

  // ELF32 or ELF64, little-endian; 64-bit addresses, offsets and sizes must fit in 32 bits.
  bool Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // 64 bytes is the length of the ELF64 header, so the fixed header offsets read below lie
    // inside bytes for both classes. Byte 4 gives the class (1 or 2), and byte 5 must be 1 for
    // little-endian.
    if (bytes.size() < 64 ||
        std::memcmp(bytes.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        (bytes[4] != 1 && bytes[4] != 2) || bytes[5] != 1)
      return false;
    const bool is64 = bytes[4] == 2;
    // Stores the low 32 bits in any case and reports whether the value fitted: 0x100000000 stores
    // 0 and returns false.
    auto narrow = [](uint64_t v, uint32_t* out) {
      *out = static_cast<uint32_t>(v);
      return v <= 0xFFFFFFFFull;
    };
    const uint64_t shoff = is64 ? U64(40) : U32(32);
    const uint16_t shentsize = U16(is64 ? 58 : 46), shnum = U16(is64 ? 60 : 48),
                   shstrndx = U16(is64 ? 62 : 50);
    // The shstrndx test also turns away a file without sections, since no index is below a count
    // of zero.
    if (shentsize < (is64 ? 64 : 40) || shoff + static_cast<uint64_t>(shnum) * shentsize > bytes.size() ||
        shstrndx >= shnum)
      return false;
    std::vector<uint32_t> nameOffsets;
    // Runs parallel to sections; for a symbol table the link is the index of its string table.
    std::vector<uint32_t> links;
    for (uint16_t i = 0; i < shnum; ++i) {
      const size_t h = shoff + static_cast<size_t>(i) * shentsize;
      Section s;
      nameOffsets.push_back(U32(h));
      s.type = U32(h + 4);
      if (is64) {
        if (!narrow(U64(h + 8), &s.flags) || !narrow(U64(h + 16), &s.addr) ||
            !narrow(U64(h + 24), &s.offset) || !narrow(U64(h + 32), &s.size))
          return false;
        links.push_back(U32(h + 40));
      } else {
        s.flags = U32(h + 8);
        s.addr = U32(h + 12);
        s.offset = U32(h + 16);
        s.size = U32(h + 20);
        links.push_back(U32(h + 24));
      }
      // Type 8 (SHT_NOBITS, such as .bss) takes no room in the file, so its size may reach past
      // the end.
      if (s.type != 8 && static_cast<uint64_t>(s.offset) + s.size > bytes.size()) return false;
      sections.push_back(s);
    }
    const Section& shstr = sections[shstrndx];
    // Names need a second pass because the header of the name table may come after the sections it
    // names.
    for (size_t i = 0; i < sections.size(); ++i) sections[i].name = Str(shstr, nameOffsets[i]);
    const uint32_t entsize = is64 ? 24 : 16;
    for (size_t i = 0; i < sections.size(); ++i) {
      if (sections[i].type != 2 || links[i] >= sections.size()) continue;  // SHT_SYMTAB
      const Section& sym = sections[i];
      const Section& str = sections[links[i]];
      // Starts at the second entry, as entry 0 of an ELF symbol table is the reserved null symbol.
      // Indexes into symbols therefore differ from those in the file.
      for (uint32_t o = entsize; o + entsize <= sym.size; o += entsize) {
        const size_t e = sym.offset + o;
        Symbol s;
        s.name = Str(str, U32(e));
        if (is64) {
          // ELF64 places the info byte and section index before the value, ELF32 after the size.
          // The low four bits of info are the type, the high four the binding.
          s.type = bytes[e + 4] & 0xF;
          s.shndx = U16(e + 6);
          if (!narrow(U64(e + 8), &s.value) || !narrow(U64(e + 16), &s.size)) continue;
        } else {
          s.value = U32(e + 4);
          s.size = U32(e + 8);
          s.type = bytes[e + 12] & 0xF;
          s.shndx = U16(e + 14);
        }
        symbols.push_back(s);
      }
    }
    return true;
  }

  // An offset at or past the section's end gives an empty string, and a name without a terminator
  // stops at the end of the section.
  std::string Str(const Section& s, uint32_t off) const {
    if (off >= s.size) return std::string();
    const char* p = reinterpret_cast<const char*>(bytes.data() + s.offset + off);
    return std::string(p, strnlen(p, s.size - off));
  }

  // Only allocated (flag 2) PROGBITS (type 1) sections match, so an address in .bss yields
  // nullptr.
  const Section* SectionAt(uint64_t addr) const {
    for (const Section& s : sections)
      if ((s.flags & 2) && s.type == 1 && addr >= s.addr && addr < static_cast<uint64_t>(s.addr) + s.size)
        return &s;
    return nullptr;
  }

  // The whole range must lie in one section. With a section at 0x1000 of size 0x10, reading 4
  // bytes at 0x100E fails because 0x1012 is past 0x1010; out is then left untouched.
  bool Read(uint64_t addr, uint32_t count, void* out) const {
    const Section* s = SectionAt(addr);
    if (!s || addr + count > static_cast<uint64_t>(s->addr) + s->size) return false;
    std::memcpy(out, bytes.data() + s->offset + (addr - s->addr), count);
    return true;
  }
};

// ---- state answered through the host table ----------------------------------------------------

struct MappingSymbol {
  uint64_t start;
  uint64_t end;
  std::string name;
};

struct State {
  // Not owned: the image must outlive its use here, and GetSymbolByAddr hands out pointers into
  // its names.
  const ElfImage* elf = nullptr;
  std::map<uint64_t, uint8_t> memory;    // byte-wise memory image used when no ELF is set
  std::map<int32_t, uint32_t> liveRegs;  // registers of frame level 0
  std::vector<MappingSymbol> mapping;    // sorted by start
  std::vector<std::string> log;
  uint32_t maxRead = ~0u;  // longer reads fail, as reads across the end of the memory would
};

// One state shared by all host callbacks; assign a new State() to it between tests, or settings
// and log entries carry over.
inline State& Current() {
  static State state;
  return state;
}

// Each range first runs to the end of its section and is then cut at the next symbol. In a section
// 0x1000 to 0x1100 with symbols at 0x1000 and 0x1040, the first becomes 0x1000 to 0x1040 and the
// second keeps 0x1100.
inline void BuildMappingSymbols(const ElfImage& elf, std::vector<MappingSymbol>* out) {
  out->clear();
  for (const Symbol& s : elf.symbols) {
    if (s.name.size() < 2 || s.name[0] != '$' || s.shndx == 0 || s.shndx >= elf.sections.size()) continue;
    const Section& sec = elf.sections[s.shndx];
    if (!(sec.flags & 4)) continue;  // executable sections only
    out->push_back({s.value, static_cast<uint64_t>(sec.addr) + sec.size, s.name});
  }
  std::sort(out->begin(), out->end(),
            [](const MappingSymbol& a, const MappingSymbol& b) { return a.start < b.start; });
  for (size_t i = 0; i + 1 < out->size(); ++i)
    if ((*out)[i + 1].start < (*out)[i].end) (*out)[i].end = (*out)[i + 1].start;
}

inline int GetMappingSymbolAt(uint64_t addr, const char** name, uint64_t* start, uint64_t* end) {
  const auto& m = Current().mapping;
  // Searching from the back finds the closest start at or below addr. If addr is past that range's
  // end, it lies in a gap between sections and has no mapping symbol.
  for (size_t i = m.size(); i-- > 0;) {
    if (m[i].start <= addr) {
      if (addr >= m[i].end) return -1;
      if (name) *name = m[i].name.c_str();
      if (start) *start = m[i].start;
      if (end) *end = m[i].end;
      return 0;
    }
  }
  return -1;
}

// Symbol of an address: one starting there, else one covering it (function, object, untyped in
// that order), else the closest one before it in the same section.
inline int GetSymbolByAddr(uint64_t addr, const char** name, uint64_t* offset) {
  const ElfImage* elf = Current().elf;
  if (!elf) return -1;
  auto usable = [](const Symbol& s) {
    return !s.name.empty() && s.name[0] != '$' && s.name[0] != '.' && s.name[0] != '?' && s.shndx != 0 &&
           s.shndx < 0xff00 && s.type <= 2;
  };
  // Bit 0 of a function's value can mark Thumb code on Arm and is not part of the address.
  auto value = [](const Symbol& s) { return s.type == 2 ? (s.value & ~1u) : s.value; };
  static const uint8_t kOrder[] = {2, 1, 0};
  // Pass 0 tries exact starts for every type before pass 1 tries covering ranges. With a function
  // at 0x100 of size 0x40 and an untyped, sizeless label at 0x110, address 0x110 gives the label,
  // while 0x114 gives the function with offset 0x14.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint8_t type : kOrder) {
      for (size_t i = 0; i < elf->symbols.size(); ++i) {
        const Symbol& s = elf->symbols[i];
        if (!usable(s) || s.type != type) continue;
        const uint64_t v = value(s);
        const bool hit = pass == 0 ? v == addr : (addr > v && addr < v + s.size);
        if (!hit) continue;
        *name = s.name.c_str();
        *offset = addr - v;
        return static_cast<int>(i);
      }
    }
  }
  const Section* sec = elf->SectionAt(addr);
  int best = -1;
  for (size_t i = 0; i < elf->symbols.size(); ++i) {
    const Symbol& s = elf->symbols[i];
    // Without a section for addr every symbol is skipped and the lookup fails.
    if (!usable(s) || !sec || &elf->sections[s.shndx] != sec || value(s) > addr) continue;
    if (best < 0 || value(s) > value(elf->symbols[best])) best = static_cast<int>(i);
  }
  if (best < 0) return -1;
  *name = elf->symbols[best].name.c_str();
  *offset = addr - value(elf->symbols[best]);
  return best;
}

inline int ReadMem(uint64_t addr, uint32_t count, void* data) {
  if (count == 0 || !data) return -1;
  const State& st = Current();
  if (count > st.maxRead) return -1;
  // An ELF image takes precedence; the byte map is then not consulted.
  if (st.elf) return st.elf->Read(addr, count, data) ? 0 : -1;
  auto* out = static_cast<uint8_t*>(data);
  for (uint32_t i = 0; i < count; ++i) {
    auto it = st.memory.find(addr + i);
    // One absent byte fails the whole read, though bytes before it have already been written to
    // data.
    if (it == st.memory.end()) return -1;
    out[i] = it->second;
  }
  return 0;
}

inline int ReadFrameReg(const int32_t* level, int32_t reg, int32_t size, void* data) {
  // Only the innermost frame and 4-byte registers are answered, so unwinding further must rely on
  // memory.
  if (!level || !data || *level != 0 || size != 4) return -1;
  const auto& regs = Current().liveRegs;
  auto it = regs.find(reg);
  if (it == regs.end()) return -1;
  std::memcpy(data, &it->second, 4);
  return 0;
}

inline int Log(const char* text, int32_t kind) {
  if (kind < 0 || kind > 2) return -1;
  Current().log.push_back(text ? text : "");
  return 0;
}

inline const CORE_PLUGIN_HOST_API& HostTable() {
  // Entries are positional and must follow the field order of CORE_PLUGIN_HOST_API; nullptr marks
  // functions this host does not provide. The table is static, so its address stays valid for the
  // plug-in.
  static const CORE_PLUGIN_HOST_API table = {
      GetMappingSymbolAt, GetSymbolByAddr, nullptr, ReadMem, nullptr, nullptr, ReadFrameReg, Log, nullptr};
  return table;
}

// ---- the loaded plug-in -----------------------------------------------------------------------

struct Plugin {
  void* handle = nullptr;
  CORE_PLUGIN_API api = {};
  CORE_PLUGIN_GET_API_FUNC getApi = nullptr;
  CORE_PLUGIN_SET_API_FUNC setApi = nullptr;
  CORE_PLUGIN_GET_VERSION_FUNC getVersion = nullptr;
  CORE_PLUGIN_GET_NAME_FUNC getName = nullptr;
  std::string error;

  // Runs in a fixed order: open, resolve exports, exchange tables, then pfInit, so the plug-in has
  // the host table before it initialises. On failure error says which step stopped, and the
  // library stays open until the destructor.
  bool Load(const char* path, uint32_t coreId) {
    // RTLD_NOW makes unresolved functions fail here rather than at a later call.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = dlerror();
      return false;
    }
    getApi = reinterpret_cast<CORE_PLUGIN_GET_API_FUNC>(dlsym(handle, CORE_PLUGIN_EXPORT_GET_API));
    setApi = reinterpret_cast<CORE_PLUGIN_SET_API_FUNC>(dlsym(handle, CORE_PLUGIN_EXPORT_SET_API));
    getVersion =
        reinterpret_cast<CORE_PLUGIN_GET_VERSION_FUNC>(dlsym(handle, CORE_PLUGIN_EXPORT_GET_VERSION));
    getName = reinterpret_cast<CORE_PLUGIN_GET_NAME_FUNC>(dlsym(handle, CORE_PLUGIN_EXPORT_GET_NAME));
    if (!getApi || !setApi || !getVersion || !getName) {
      error = "missing export";
      return false;
    }
    std::memset(&api, 0, sizeof(api));
    if (getApi(&api, CORE_PLUGIN_API_SIZE, coreId) != 0 ||
        setApi(&HostTable(), CORE_PLUGIN_HOST_API_SIZE) != 0) {
      error = "table exchange refused";
      return false;
    }
    CORE_CONFIG config = {};
    config.CoreId = coreId;
    config.DasmFlags = 0xC0u | CORE_DASM_FLAG_STD_REG_NAMES;
    std::snprintf(config.acPluginPath, sizeof(config.acPluginPath), "%s", path);
    if (!api.pfInit || api.pfInit(&config) != 0) {
      error = "Init failed";
      return false;
    }
    return true;
  }

  // Unloading invalidates api and the export pointers, so nothing obtained from the plug-in may be
  // called after this object is gone.
  ~Plugin() {
    if (handle) dlclose(handle);
  }
};

}  // namespace TestHost
