// Minimal ELF32 little-endian program image: the loadable segments a probe downloads and the symbol table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct McuSegment {
  uint32_t address;      // load (physical) address: where a download writes the bytes
  uint32_t virtAddress;  // run-time address
  uint32_t memSize;
  std::vector<uint8_t> data;  // file bytes (may be shorter than memSize)
};

struct McuSymbol {
  std::string name;
  uint32_t value;
  uint32_t size;
  uint8_t type;  // ELF STT_ value
};

class CProgramImage {
 public:
  // 0 on success, negative on a missing, truncated or unsupported file; errorText() tells why.
  int load(const std::string& path);
  int loadFromMemory(const uint8_t* data, size_t size);

  const std::vector<McuSegment>& segments() const { return m_segments; }
  const std::vector<McuSymbol>& symbols() const { return m_symbols; }
  uint32_t entry() const { return m_entry; }
  uint16_t machine() const { return m_machine; }
  // First symbol with this name, nullptr when absent.
  const McuSymbol* findSymbol(const std::string& name) const;
  // Symbol value, or `fallback` when absent.
  uint32_t symbolValue(const std::string& name, uint32_t fallback = 0) const;
  const std::string& errorText() const { return m_error; }

 private:
  int fail(const char* text);

  std::vector<McuSegment> m_segments;
  std::vector<McuSymbol> m_symbols;
  uint32_t m_entry = 0;
  uint16_t m_machine = 0;
  std::string m_error;
};
