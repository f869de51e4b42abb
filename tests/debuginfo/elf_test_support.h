// Helpers of the ELF module tests: a small ELF executable writer, temporary files, a recorder of the
// module's error callback and a runner for the cross binutils.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "debuginfo/elf.h"

namespace elftest {

// Build fills its own tables from brace lists in member order, so moving a member here silently
// shifts link, info and entsize there.
struct Section {
  std::string name;
  U32 type = 1;  // PROGBITS
  U64 flags = 0;
  U64 addr = 0;
  std::vector<U8> data;
  U64 nobitsSize = 0;  // size of a SHT_NOBITS section
  U32 link = 0;
  U32 info = 0;
  U64 entsize = 0;
};

struct Symbol {
  std::string name;
  U64 value = 0;
  U64 size = 0;
  U8 type = 0;
  U8 bind = 1;
  // Section indexes count from 1, so the default places a symbol in the first given section.
  U16 shndx = 1;
};

struct Segment {
  U32 type = 1;
  U32 flags = 5;
  U64 offsetOfSection = 0;  // 1-based section index whose file offset the segment starts at; 0: none
  U64 vaddr = 0, paddr = 0, filesz = 0, memsz = 0;
};

// Writes an ELF executable: header, program headers, the given sections, then .dynsym/.dynstr (when
// there are dynamic symbols), .symtab, .strtab, .shstrtab and the section header table. Section
// indexes of the given sections start at 1.
class ElfBuilder {
 public:
  bool is64 = false;
  bool big = false;
  U16 type = 2;
  U16 machine = 40;
  U64 entry = 0;
  std::vector<Section> sections;
  std::vector<Symbol> symbols;
  std::vector<Symbol> dynSymbols;
  std::vector<Segment> segments;
  bool withSymtab = true;

  // Index the .symtab section will have.
  U32 SymtabIndex() const { return static_cast<U32>(sections.size()) + 1 + (dynSymbols.empty() ? 0 : 2); }

  std::vector<U8> Build() const {
    std::vector<Section> all;
    // Index 0 is the null section ELF reserves, which is why the given sections start at 1.
    all.push_back(Section{});
    all.back().type = 0;
    for (const Section& s : sections) all.push_back(s);
    U32 symEnt = is64 ? 24 : 16;
    if (!dynSymbols.empty()) {
      U32 dynIndex = static_cast<U32>(all.size());
      std::vector<U8> strtab;
      // The initialisers run left to right and SymbolBytes fills strtab on the way, so the string
      // section must be made after this line. It must also be pushed directly behind, because link
      // is already set to dynIndex + 1.
      Section dynsym{".dynsym", 11, 2, 0, SymbolBytes(dynSymbols, &strtab), 0, dynIndex + 1, 1, symEnt};
      all.push_back(dynsym);
      all.push_back(Section{".dynstr", 3, 2, 0, strtab, 0, 0, 0, 0});
    }
    if (withSymtab) {
      U32 symIndex = static_cast<U32>(all.size());
      std::vector<U8> strtab;
      Section symtab{".symtab", 2, 0, 0, SymbolBytes(symbols, &strtab), 0, symIndex + 1, 1, symEnt};
      all.push_back(symtab);
      all.push_back(Section{".strtab", 3, 0, 0, strtab, 0, 0, 0, 0});
    }
    std::vector<U8> shstr(1, 0);
    std::vector<U32> nameOffsets;
    for (const Section& s : all) {
      // Offset 0 is the lone zero byte at the start and serves as the empty name. With .text as
      // the first named section, its name sits at 1 and the next one at 7.
      nameOffsets.push_back(s.name.empty() ? 0 : static_cast<U32>(shstr.size()));
      if (!s.name.empty()) shstr.insert(shstr.end(), s.name.begin(), s.name.end()), shstr.push_back(0);
    }
    // The table holds its own name too, so that name goes in before shstr is copied into the
    // section. This push keeps nameOffsets parallel to all.
    nameOffsets.push_back(static_cast<U32>(shstr.size()));
    const std::string shname = ".shstrtab";
    shstr.insert(shstr.end(), shname.begin(), shname.end());
    shstr.push_back(0);
    all.push_back(Section{".shstrtab", 3, 0, 0, shstr, 0, 0, 0, 0});

    U32 ehsize = is64 ? 64 : 52, phentsize = is64 ? 56 : 32, shentsize = is64 ? 64 : 40;
    // Room for the ELF header and program headers is reserved as zeros and overwritten at the end,
    // once the section offsets and shoff are known. With two 64-bit segments the first section
    // starts at 64 + 2 * 56 = 176.
    std::vector<U8> out(ehsize + phentsize * segments.size(), 0);
    std::vector<U64> offsets(all.size(), 0);
    for (size_t i = 1; i < all.size(); ++i) {
      while (out.size() % 8) out.push_back(0);
      offsets[i] = out.size();
      // A NOBITS section (type 8) gets an offset but no bytes in the file; its header takes the
      // size from nobitsSize and its data is ignored.
      if (all[i].type != 8) out.insert(out.end(), all[i].data.begin(), all[i].data.end());
    }
    while (out.size() % 8) out.push_back(0);
    U64 shoff = out.size();
    for (size_t i = 0; i < all.size(); ++i) {
      const Section& s = all[i];
      U64 size = s.type == 8 ? s.nobitsSize : s.data.size();
      std::vector<U8> h;
      // The order and widths of these calls are the file layout. They must add up to shentsize, 40
      // or 64 bytes, or a reader stepping through the table loses its place.
      Put(h, 4, nameOffsets[i]);
      Put(h, 4, s.type);
      Put(h, is64 ? 8 : 4, s.flags);
      Put(h, is64 ? 8 : 4, s.addr);
      Put(h, is64 ? 8 : 4, i == 0 ? 0 : offsets[i]);
      Put(h, is64 ? 8 : 4, size);
      Put(h, 4, s.link);
      Put(h, 4, s.info);
      Put(h, is64 ? 8 : 4, 1);
      Put(h, is64 ? 8 : 4, s.entsize);
      out.insert(out.end(), h.begin(), h.end());
    }
    std::vector<U8> eh = {0x7F, 'E', 'L', 'F', U8(is64 ? 2 : 1), U8(big ? 2 : 1), 1, 0};
    eh.resize(16, 0);
    Put(eh, 2, type);
    Put(eh, 2, machine);
    Put(eh, 4, 1);
    Put(eh, is64 ? 8 : 4, entry);
    Put(eh, is64 ? 8 : 4, segments.empty() ? 0 : ehsize);
    Put(eh, is64 ? 8 : 4, shoff);
    Put(eh, 4, 0);
    Put(eh, 2, ehsize);
    Put(eh, 2, phentsize);
    Put(eh, 2, segments.size());
    Put(eh, 2, shentsize);
    Put(eh, 2, all.size());
    // The index of .shstrtab, which holds only while it is the last section pushed.
    Put(eh, 2, all.size() - 1);
    std::copy(eh.begin(), eh.end(), out.begin());
    for (size_t i = 0; i < segments.size(); ++i) {
      const Segment& g = segments[i];
      // The index may also name one of the appended tables, but must stay below all.size(), since
      // it is not checked.
      U64 off = g.offsetOfSection ? offsets[g.offsetOfSection] : 0;
      std::vector<U8> p;
      Put(p, 4, g.type);
      // The two classes order the fields differently: flags come second in a 64-bit program header
      // and next to last in a 32-bit one.
      if (is64) {
        Put(p, 4, g.flags), Put(p, 8, off), Put(p, 8, g.vaddr), Put(p, 8, g.paddr), Put(p, 8, g.filesz);
        Put(p, 8, g.memsz), Put(p, 8, 4);
      } else {
        Put(p, 4, off), Put(p, 4, g.vaddr), Put(p, 4, g.paddr), Put(p, 4, g.filesz), Put(p, 4, g.memsz);
        Put(p, 4, g.flags), Put(p, 4, 4);
      }
      std::copy(p.begin(), p.end(), out.begin() + ehsize + i * phentsize);
    }
    return out;
  }

  // Appends the low width bytes of value in the file's byte order and drops higher ones. For
  // 0x1234 in two bytes, big gives 12 34 and little gives 34 12.
  void Put(std::vector<U8>& v, int width, U64 value) const {
    for (int i = 0; i < width; ++i) {
      int shift = big ? (width - 1 - i) * 8 : i * 8;
      v.push_back(static_cast<U8>(value >> shift));
    }
  }

 private:
  // Returns the symbol table and rewrites strtab to match. Both start with the null entry ELF
  // expects, so the first given symbol has index 1 and name offset 1.
  std::vector<U8> SymbolBytes(const std::vector<Symbol>& syms, std::vector<U8>* strtab) const {
    std::vector<U8> out(is64 ? 24 : 16, 0);
    strtab->assign(1, 0);
    for (const Symbol& s : syms) {
      U32 name = static_cast<U32>(strtab->size());
      strtab->insert(strtab->end(), s.name.begin(), s.name.end());
      strtab->push_back(0);
      // Bind takes the high four bits and type the low four: bind 1 with type 2 gives 0x12.
      U8 info = static_cast<U8>(s.bind << 4 | s.type);
      if (is64) {
        Put(out, 4, name), out.push_back(info), out.push_back(0), Put(out, 2, s.shndx), Put(out, 8, s.value);
        Put(out, 8, s.size);
      } else {
        Put(out, 4, name), Put(out, 4, s.value), Put(out, 4, s.size), out.push_back(info), out.push_back(0);
        Put(out, 2, s.shndx);
      }
    }
    return out;
  }
};

// A temporary file removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::vector<U8>& bytes) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array, and
    // path_ is taken only after the call.
    char pattern[] = "/tmp/corvane_elf_XXXXXX";
    int fd = mkstemp(pattern);
    path_ = pattern;
    if (fd >= 0) {
      if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        path_.clear();
      close(fd);
    }
  }
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<U8> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<U8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string FixturePath(const std::string& name) {
  return std::string(CORVANE_FIXTURE_DIR) + "/bin/" + name + ".elf";
}

inline const std::vector<std::string>& FixtureNames() {
  static const std::vector<std::string> names = {"cm4_o0", "cm4_o2",   "cm0p_dwarf4", "cm4_cpp",
                                                 "cr5_be", "rv32imac", "rv64"};
  return names;
}

// Records every report of the module's error callback while it lives.
struct ErrorRecorder {
  struct Entry {
    I32 code;
    U32 flags;
    std::string text;
  };
  // The callback is a static function and ignores its context pointer, so the entries are shared
  // by all recorders. Starting a second one clears what the first has gathered.
  static std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
  }
  static void Callback(const ELF_ERROR_INFO* info, void*) {
    Entries().push_back({info->code, info->flags, info->text ? info->text : ""});
  }
  ErrorRecorder() {
    Entries().clear();
    ELF_ErrorCallback = &Callback;
  }
  ~ErrorRecorder() { ELF_ErrorCallback = nullptr; }
  std::vector<Entry> Errors() const {
    std::vector<Entry> out;
    // Compares the whole flags value, so an entry with any other bit set is left out.
    for (const Entry& e : Entries())
      if (e.flags == 68) out.push_back(e);
    return out;
  }
};

// Output of a shell command, and whether it ran.
inline bool RunCommand(const std::string& command, std::string* output) {
  // Only standard output is captured; a caller that wants error messages too adds 2>&1 to the
  // command.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  size_t n;
  output->clear();
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output->append(buffer, n);
  // True needs exit status 0, so a command that ran but failed gives false, with its output still
  // filled in.
  return pclose(pipe) == 0;
}

// The shell's command -v answers through its exit status alone, so its output is thrown away.
inline bool HaveTool(const std::string& tool) {
  std::string out;
  return RunCommand("command -v " + tool + " >/dev/null 2>&1", &out);
}

}  // namespace elftest
