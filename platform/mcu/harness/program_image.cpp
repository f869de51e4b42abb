/*
 * Turns the bytes of an ELF file into lists of segments and named symbols that the object owns.
 * load() reads the whole file and passes it to loadFromMemory(), which checks the range of each
 * table before reading it and copies what it keeps, so the input buffer may be freed afterwards. A
 * refusal goes through fail(), which leaves both lists empty. The lookups scan the symbols in file
 * order.
 */
#include "platform/mcu/harness/program_image.h"

#include <cstdio>
#include <cstring>

namespace {

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int. Bytes
// 78 56 34 12 give 0x12345678.
uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool inside(uint64_t offset, uint64_t length, size_t size) {
  // The sum is never formed, so it cannot wrap, and the first test keeps the subtraction from
  // going below zero. With size 100, offset 90 takes length 10 but not 11.
  return offset <= size && length <= size - offset;
}

constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t SHT_SYMTAB = 2;

}  // namespace

int CProgramImage::fail(const char* text) {
  m_error = text;
  m_segments.clear();
  m_symbols.clear();
  return -1;
}

int CProgramImage::load(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fail("cannot open file");
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error; the stream must be asked before it is closed.
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) return fail("read error");
  return loadFromMemory(bytes.data(), bytes.size());
}

int CProgramImage::loadFromMemory(const uint8_t* data, size_t size) {
  m_segments.clear();
  m_symbols.clear();
  m_error.clear();
  // The 52 bytes cover every fixed header offset read below.
  if (!data || size < 52) return fail("file too short for an ELF header");
  if (std::memcmp(data,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return fail("not an ELF file");
  if (data[4] != 1) return fail("only 32-bit ELF files are supported");
  if (data[5] != 1) return fail("only little-endian ELF files are supported");
  m_machine = rd16(data + 18);
  m_entry = rd32(data + 24);
  const uint32_t phoff = rd32(data + 28);
  const uint32_t shoff = rd32(data + 32);
  const uint16_t phentsize = rd16(data + 42);
  const uint16_t phnum = rd16(data + 44);
  const uint16_t shentsize = rd16(data + 46);
  const uint16_t shnum = rd16(data + 48);

  if (phnum != 0) {
    // The stride comes from the file and may exceed 32, the bytes an entry needs. The product is
    // widened because 65535 * 65535 overflows int.
    if (phentsize < 32 || !inside(phoff, static_cast<uint64_t>(phentsize) * phnum, size))
      return fail("program header table out of range");
    for (uint16_t i = 0; i < phnum; ++i) {
      const uint8_t* ph = data + phoff + static_cast<size_t>(i) * phentsize;
      if (rd32(ph) != PT_LOAD) continue;
      const uint32_t offset = rd32(ph + 4);
      const uint32_t vaddr = rd32(ph + 8);
      const uint32_t paddr = rd32(ph + 12);
      const uint32_t filesz = rd32(ph + 16);
      const uint32_t memsz = rd32(ph + 20);
      if (!inside(offset, filesz, size)) return fail("segment data out of range");
      if (filesz > memsz) return fail("segment file size exceeds its memory size");
      if (memsz == 0) continue;
      McuSegment seg;
      seg.address = paddr;
      seg.virtAddress = vaddr;
      seg.memSize = memsz;
      // With filesz 0x100 and memsz 0x180, data holds 0x100 bytes and the other 0x80 show only in
      // memSize.
      seg.data.assign(data + offset, data + offset + filesz);
      m_segments.push_back(std::move(seg));
    }
  }

  // Sections are optional: a stripped file loads with no symbols.
  if (shnum != 0 && shoff != 0) {
    if (shentsize < 40 || !inside(shoff, static_cast<uint64_t>(shentsize) * shnum, size))
      return fail("section header table out of range");
    for (uint16_t i = 0; i < shnum; ++i) {
      const uint8_t* sh = data + shoff + static_cast<size_t>(i) * shentsize;
      if (rd32(sh + 4) != SHT_SYMTAB) continue;
      const uint32_t symOff = rd32(sh + 16);
      const uint32_t symSize = rd32(sh + 20);
      const uint32_t link = rd32(sh + 24);
      const uint32_t entSize = rd32(sh + 36);
      // The minimum entry size keeps sym[12] within the entry and the loop below advancing.
      if (entSize < 16 || !inside(symOff, symSize, size) || link >= shnum)
        return fail("symbol table out of range");
      const uint8_t* strSh = data + shoff + static_cast<size_t>(link) * shentsize;
      const uint32_t strOff = rd32(strSh + 16);
      const uint32_t strSize = rd32(strSh + 20);
      if (!inside(strOff, strSize, size)) return fail("string table out of range");
      const char* strings = reinterpret_cast<const char*>(data + strOff);
      for (uint32_t pos = 0; pos + entSize <= symSize; pos += entSize) {
        const uint8_t* sym = data + symOff + pos;
        const uint32_t nameOff = rd32(sym);
        if (nameOff == 0 || nameOff >= strSize) continue;
        // Without a terminator inside the string table, the assign below would read past it.
        const void* end = std::memchr(strings + nameOff, 0, strSize - nameOff);
        if (!end) continue;
        McuSymbol s;
        s.name.assign(strings + nameOff);
        s.value = rd32(sym + 4);
        s.size = rd32(sym + 8);
        // The low four bits hold the type, the high four the binding: 0x12 gives 2.
        s.type = sym[12] & 0xF;
        m_symbols.push_back(std::move(s));
      }
    }
  }
  if (m_segments.empty()) return fail("no loadable segments");
  return 0;
}

const McuSymbol* CProgramImage::findSymbol(const std::string& name) const {
  // The returned pointer lasts until the next load, which clears the list.
  for (const McuSymbol& s : m_symbols) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

uint32_t CProgramImage::symbolValue(const std::string& name, uint32_t fallback) const {
  const McuSymbol* s = findSymbol(name);
  // A symbol whose value is 0 yields 0, not the fallback.
  return s ? s->value : fallback;
}
