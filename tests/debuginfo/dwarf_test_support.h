// Helpers of the DWARF tests: the DIEs of a program file as llvm-dwarfdump lists them, and counts
// taken from llvm-dwarfdump and readelf.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dwarf_views.h"
#include "elf_test_support.h"

namespace dwarftest {

// Turns the text of llvm-dwarfdump into a list of DIEs that tests can search. LoadDump runs the
// tool and sorts each line by its shape: a unit header raises the counts, a tag line starts a new
// DIE, and range or attribute lines extend the DIE added last. The order of lines therefore
// carries the structure. Find and At scan the list from the front and return pointers into it,
// valid until the list changes.
struct DumpDie {
  U64 offset = 0;
  std::string tag;
  U32 depth = 0;
  std::map<std::string, std::string> attrs;  // attribute name -> text inside the parentheses
  U64 parent = 0;
  std::vector<std::pair<U64, U64>> ranges;  // the listed ranges of DW_AT_ranges
};

struct Dump {
  std::vector<DumpDie> dies;
  U32 maxVersion = 0;
  U64 unitCount = 0;

  const DumpDie* Find(const std::string& tag, const std::string& name) const {
    for (const DumpDie& d : dies) {
      auto it = d.attrs.find("DW_AT_name");
      // Attribute text keeps the quotes of the dump, so the name main is compared as "main" with
      // its quotes. Declarations are passed over, which leads to the defining DIE.
      if (d.tag == tag && it != d.attrs.end() && it->second == "\"" + name + "\"" &&
          !d.attrs.count("DW_AT_declaration"))
        return &d;
    }
    return nullptr;
  }
  const DumpDie* At(U64 offset) const {
    for (const DumpDie& d : dies)
      if (d.offset == offset) return &d;
    return nullptr;
  }
};

// Accepts text with or without "0x" and stops at the first other character, which callers use to
// ignore a closing bracket. Text without a leading number throws.
inline U64 Hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

// The cast matters because isxdigit is undefined for negative char values.
inline bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Whitespace-separated words of a line.
inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Matches do not overlap: "aa" is found twice in "aaaa". The searched text must not be empty, or
  // the position would never advance.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// llvm-dwarfdump --debug-info parsed into DIEs; false when the tool is missing.
inline bool LoadDump(const std::string& path, Dump* dump) {
  if (!elftest::HaveTool("llvm-dwarfdump")) return false;
  std::string out;
  if (!elftest::RunCommand("llvm-dwarfdump --debug-info '" + path + "' 2>/dev/null", &out)) return false;
  std::vector<U64> stack;  // offsets by depth
  for (const std::string& line : Lines(out)) {
    size_t version = line.find("version = 0x");
    if (line.find("Compile Unit:") != std::string::npos && version != std::string::npos) {
      // The searched text is 12 characters long and four hex digits follow it, so "version =
      // 0x0005" gives 5. The highest version of all units is kept.
      dump->maxVersion = std::max<U32>(dump->maxVersion, static_cast<U32>(Hex(line.substr(version + 12, 4))));
      ++dump->unitCount;
      continue;
    }
    size_t colon = line.find(':');
    size_t tag = line.find("DW_TAG_");
    if (line.rfind("0x", 0) == 0 && colon != std::string::npos && tag != std::string::npos && tag > colon) {
      DumpDie d;
      d.offset = Hex(line.substr(2, colon - 2));
      d.tag = Words(line.substr(tag))[0];
      // Each level indents the tag by two blanks. With the colon at 10, a tag at 12 has depth 0
      // and one at 14 has depth 1.
      d.depth = static_cast<U32>((tag - colon - 2) / 2);
      // Shrinking drops the offsets of deeper branches that have ended, so stack[depth - 1] is the
      // parent of the current DIE.
      stack.resize(d.depth + 1);
      stack[d.depth] = d.offset;
      d.parent = d.depth > 0 ? stack[d.depth - 1] : 0;
      dump->dies.push_back(d);
      continue;
    }
    size_t bracket = line.find("[0x");
    if (bracket != std::string::npos && line.find_first_not_of(' ') == bracket && !dump->dies.empty()) {
      size_t comma = line.find(", 0x", bracket);
      // The line "[0x00000010, 0x00000020)" gives the pair 16 and 32.
      if (comma != std::string::npos)
        dump->dies.back().ranges.emplace_back(Hex(line.substr(bracket + 3, comma - bracket - 3)),
                                              Hex(line.substr(comma + 4)));
      continue;
    }
    size_t at = line.find("DW_AT_");
    size_t tab = line.find('\t');
    // The value is the text between the parentheses, so the tab, both parentheses and nothing else
    // are cut away.
    if (at != std::string::npos && tab != std::string::npos && !dump->dies.empty() && line.size() > tab + 2 &&
        line[tab + 1] == '(' && line.back() == ')' && line.find_first_not_of(' ') == at)
      dump->dies.back().attrs[line.substr(at, tab - at)] = line.substr(tab + 2, line.size() - tab - 3);
  }
  return true;
}

// Offset inside the brackets of a reference such as "0x0000004b \"int\"".
inline U64 RefOffset(const std::string& value) { return Hex(value.substr(0, value.find(' '))); }

inline std::string ReadelfFor(U16 machine) {
  // 243 is the ELF machine number of RISC-V; every other machine gets the Arm tool.
  return machine == 243 ? "riscv64-unknown-elf-readelf" : "arm-none-eabi-readelf";
}

}  // namespace dwarftest
