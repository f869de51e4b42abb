// Assembler-source writer: context, creation, label addresses and callers, the export entry and the
// section loop. The pieces of the text live in dasm_header.cpp, dasm_data.cpp, dasm_code.cpp and
// dasm_inst.cpp.
#include "ui/windows/disassembly/dasm.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "debuginfo/elf.h"
#include "ui/windows/disassembly/dasm_internal.h"

CDASM::LOG_FUNC CDASM::pfnLog = nullptr;
CDASM::PROGRESS_FUNC CDASM::pfnProgress = nullptr;

namespace DasmInternal {

bool UsableName(const char* name) { return name && name[0] != '$' && name[0] != '.' && name[0] != '?'; }

bool IsFunctionType(U16 type) { return type == 2 || type == 13; }

std::string Format(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

bool StoreKnows(U64 address, CORE_INST_INFO* info) {
  const INST_STORE_OPS* store = Core::GetInstStore();
  CORE_INST_INFO local;
  if (!info) info = &local;
  return store && store->Lookup && store->Lookup(info, address) >= 0 && info->Size != 0;
}

bool InfoAt(U64 address, CORE_INST_INFO* info) {
  if (StoreKnows(address, info)) return true;
  return Core::GetInstInfo(Core::GetImageModeAt(address), address, info) >= 0 && info->Size != 0;
}

bool IsNopEncoding(U64 address) {
  U8 b[4];
  if (Core::ReadImage(address, 2, b) != 2) return false;
  const U32 h1 = b[0] | (b[1] << 8);
  if (h1 == 0xBF00 || h1 == 0x46C0) return true;
  if (Core::ReadImage(address, 4, b) != 4) return false;
  const U32 h2 = b[2] | (b[3] << 8);
  return h1 == 0xF3AF && h2 == 0x8000;
}

U32 WriterFlags(const CORE_INST_INFO& info, U64 address, bool withNop) {
  U32 flags = 0;
  const bool branch = (info.Flags & CORE_INST_FLAG_BRANCH) != 0;
  const bool known = (info.Flags & CORE_INST_FLAG_ADDR_KNOWN) != 0;
  if (branch) flags |= CDASM_INST_TRANSFER;
  if (branch && known && !(info.Flags & CORE_INST_FLAG_INDIRECT) &&
      !(info.RegFlags & CORE_INST_REGFX_TABLE_BRANCH))
    flags |= CDASM_INST_TARGET_KNOWN;
  if (known && !branch) flags |= CDASM_INST_KNOWN_ACCESS;
  // The plug-in's NOT_INST bit marks data; no-operations are known by their encodings. Only the size of a
  // NOP (2 or 4) is worth reading the bytes for.
  if (withNop && ((info.Flags & CORE_INST_FLAG_NOP) ||
                  ((info.Size == 2 || info.Size == 4) && !branch && !known && IsNopEncoding(address))))
    flags |= CDASM_INST_NOP;
  return flags;
}

}  // namespace DasmInternal

using namespace DasmInternal;

void CDASM::Report(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (pfnLog) pfnLog(buf, kDasmErrorFlags);
}

void CDASM::AddProgress(U64 bytes, U64 total) {
  if (total == 0) return;
  Progress += static_cast<float>(100.0 * static_cast<double>(bytes) / static_cast<double>(total));
  const int now = static_cast<int>(Progress);
  if (now != LastProgress) {
    LastProgress = now;
    if (pfnProgress) pfnProgress(now);
  }
}

bool CDASM::IsLabelAddr(U64 address) const {
  return std::binary_search(LabelAddrs.begin(), LabelAddrs.end(), address);
}

namespace {

// An allocated section of the program, of a size, at an address inside a loaded segment (one with file
// bytes unless zeroFill), overlapping [rangeStart, rangeEnd) when that is not empty.
bool IsLoadedSection(ELF_FILE* file, U32 i, bool zeroFill, U64 rangeStart, U64 rangeEnd) {
  if (!file || !ELF_IsFileReady(file) || i >= ELF_GetSectionCount(file)) return false;
  const U32 type = ELF_GetSectionType(file, i);
  if (type == 0 || (type == 8) != zeroFill || !(ELF_GetSectionFlags(file, i) & 0x2)) return false;
  const U64 size = ELF_GetSectionSize(file, i);
  const U64 addr = ELF_GetSectionAddr(file, i);
  if (size == 0 || addr == ~0ull || size > ~0ull - addr) return false;
  if (rangeEnd > rangeStart && (addr >= rangeEnd || addr + size <= rangeStart)) return false;
  const U64 fileAddr = ELF_UnrelocateAddr(addr, 1);
  const U32 n = ELF_GetProgramHeaderCount(file);
  for (U32 p = 0; p < n; ++p) {
    const ELF_PROGRAM_HEADER* ph = ELF_GetProgramHeader(file, p);
    if (!ph || ph->p_type != 1 || (ph->p_filesz == 0 && !zeroFill)) continue;
    if (fileAddr >= ph->p_vaddr && fileAddr - ph->p_vaddr < ph->p_memsz) return true;
  }
  return false;
}

}  // namespace

// Every allocated section with bytes in the load image is part of the program, whatever its type: the
// constructor table (.init_array), the unwind index (.ARM.exidx) and the like too.
bool CDASM::IsExportedSection(U32 i) const {
  return IsLoadedSection(File, i, false, Options.RangeStart, Options.RangeEnd);
}

bool CDASM::IsZeroFillSection(U32 i) const {
  return IsLoadedSection(File, i, true, Options.RangeStart, Options.RangeEnd);
}

bool CDASM::InLoadImage(U64 value, bool objectToo) const {
  if (!File) return false;
  const U64 fileAddr = ELF_UnrelocateAddr(value, 1);
  const U32 n = ELF_GetProgramHeaderCount(File);
  for (U32 p = 0; p < n; ++p) {
    const ELF_PROGRAM_HEADER* ph = ELF_GetProgramHeader(File, p);
    if (!ph || ph->p_type != 1 || ph->p_filesz == 0) continue;
    if (fileAddr >= ph->p_paddr && fileAddr - ph->p_paddr <= ph->p_filesz) return true;
    if (objectToo && fileAddr >= ph->p_vaddr && fileAddr - ph->p_vaddr < ph->p_memsz) return true;
  }
  return false;
}

int CDASM::InitProgramInfo() {
  U32 dataEndian = 0;
  I32 codeEndian = 0;
  if (Core::GetProgramInfoFromPlugin(&dataEndian, &codeEndian) < 0) {
    Report("failed to obtain ELF file byte order information");
    ByteOrder = 0;
    return -1;
  }
  ByteOrder = dataEndian == 1 ? 1 : 0;
  LoadAddr = ~0ull;
  const bool ready = ELF_IsFileReady(File);
  const U32 phnum = ready ? ELF_GetProgramHeaderCount(File) : 0;
  for (U32 p = 0; p < phnum; ++p) {
    const ELF_PROGRAM_HEADER* ph = ELF_GetProgramHeader(File, p);
    if (ph && ph->p_type == 1 && ph->p_filesz != 0) LoadAddr = std::min(LoadAddr, ph->p_paddr);
  }
  if (LoadAddr == ~0ull) Report("in CDASM::InitProgramInfo: program load address indeterminable.");
  SectionCount = ELF_GetSectionCount(File);
  const I32 vectors = ELF_FindSectionByName(File, ".vectors");
  VectorSection = ~0u;
  if (vectors >= 0) {
    VectorSection = static_cast<U32>(vectors);
  } else if (LoadAddr != ~0ull) {
    for (U32 i = 0; i < SectionCount; ++i) {
      if (!(ELF_GetSectionFlags(File, i) & 0x4)) continue;
      const U64 a = ELF_GetSectionAddr(File, i);
      if (LoadAddr >= a && LoadAddr - a < ELF_GetSectionSize(File, i)) {
        VectorSection = i;
        break;
      }
    }
  }
  const U32 count = ELF_GetElfSymbolCount(File);
  for (U32 j = 1; j < count; ++j) {
    const ELF_SYM_HANDLE h = ELF_GetElfSymbolHandle(File, j);
    if (!h) continue;
    const U16 type = ELF_GetSymbolTag(h);
    const U64 size = ELF_GetSymbolSize(h);
    if (type == 2) MaxFunctionSize = std::max(MaxFunctionSize, size);
    if (type == 1) MaxObjectSize = std::max(MaxObjectSize, size);
  }
  ProgramSections.clear();
  for (U32 i = 0; i < SectionCount; ++i) {
    const bool zeroFill = IsLoadedSection(File, i, true, 0, 0);
    if (!zeroFill && !IsLoadedSection(File, i, false, 0, 0)) continue;
    const U64 a = ELF_GetSectionAddr(File, i);
    ProgramSections.push_back(
        {i, a, a + ELF_GetSectionSize(File, i), (ELF_GetSectionFlags(File, i) & 0x4) != 0, zeroFill});
  }
  for (U32 i = 0; i < SectionCount; ++i) {
    if (!IsExportedSection(i)) continue;
    U64 start = ELF_GetSectionAddr(File, i), end = start + ELF_GetSectionSize(File, i);
    if (Limited()) {
      start = std::max(start, Options.RangeStart);
      end = std::min(end, Options.RangeEnd);
    }
    if (ELF_GetSectionFlags(File, i) & 0x4)
      TotalCodeBytes += end - start;
    else
      TotalDataBytes += end - start;
  }
  return 0;
}

namespace {

U32 Djb2(const char* s) {
  if (!s) return 0;
  U32 h = 5381;
  for (; *s; ++s) h = h * 33 + static_cast<U32>(static_cast<I32>(static_cast<signed char>(*s)));
  return h;
}

std::string TakeName(const char* raw, bool demangle) {
  const char* n = raw;
  if (raw && demangle) n = ELF_DemangleName(raw);
  if (!n) return std::string();
  return std::string(n, strnlen(n, 1023));
}

}  // namespace

void CDASM::MakeUniqueLabel(I32 i) {
  const CDASM_SYMBOL& s = Symbols[i];
  const std::string& name = s.Name;
  if (name.empty() || !UsableName(name.c_str())) return;
  // The source-file symbol is the STT_FILE entry that precedes the entry in the symbol table.
  const char* fileName = nullptr;
  for (I32 j = i - 1; j > 0; --j) {
    const ELF_SYMBOL* sym = ELF_GetElfSymbol(File, static_cast<U32>(j));
    if (sym && (sym->st_info & 0xF) == 4) {
      fileName = ELF_GetElfSymbolName(File, static_cast<U32>(j));
      break;
    }
  }
  if (!fileName) {
    const ELF_SYMBOL* sym = ELF_GetElfSymbol(File, static_cast<U32>(i));
    if (!sym || sym->st_shndx == 0xFFFF) return;
    Symbols[i].Label = Format("%s_%d", name.c_str(), static_cast<int>(sym->st_shndx));
    return;
  }
  std::string part = TakeName(fileName, true);
  if (part.size() > 2047) part.resize(2047);
  const size_t dot = part.find('.');
  if (dot != std::string::npos) part.resize(dot);
  for (char& c : part)
    if (!(c == '$' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      c = '_';
  Symbols[i].Label = part + "." + name;
}

int CDASM::InitSymbolNames() {
  const bool demangle = (Options.Flags & DEMANGLED_SYMBOL_NAMES) != 0;
  const size_t count = Symbols.size();
  for (size_t i = 0; i < count; ++i) {
    const char* raw = i ? ELF_GetElfSymbolName(File, static_cast<U32>(i)) : nullptr;
    Symbols[i].Name = TakeName(raw, demangle);
    Symbols[i].Usable = raw && UsableName(ELF_DemangleName(raw));
  }
  std::vector<U64> keys(count);
  std::vector<U8> marks(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const char* raw = i ? ELF_GetElfSymbolName(File, static_cast<U32>(i)) : nullptr;
    keys[i] = (static_cast<U64>(i) << 32) | (raw ? Djb2(Symbols[i].Name.c_str()) : 0u);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](U64 a, U64 b) { return static_cast<U32>(a) < static_cast<U32>(b); });
  for (size_t k = 1; k < count; ++k) {
    if (static_cast<U32>(keys[k]) != static_cast<U32>(keys[k - 1])) continue;
    const size_t a = keys[k - 1] >> 32, b = keys[k] >> 32;
    if (a == 0 || b == 0 || Symbols[a].Name.empty()) continue;
    const U64 va = ELF_GetElfSymbolValue(ELF_GetElfSymbolHandle(File, static_cast<U32>(a)));
    const U64 vb = ELF_GetElfSymbolValue(ELF_GetElfSymbolHandle(File, static_cast<U32>(b)));
    if (va != vb) marks[a] = marks[b] = 1;
  }
  for (size_t i = 0; i < count; ++i) {
    Symbols[i].Label = Symbols[i].Name;
    if (marks[i]) MakeUniqueLabel(static_cast<I32>(i));
  }
  return 0;
}

void CDASM::CollectBranchTargets() {
  const U32 sorted = ELF_GetSortedElfSymbolCount(File);
  const I32 count = static_cast<I32>(Symbols.size());
  for (U32 k = 0; k < sorted; ++k) {
    const I32 j = ELF_GetSortedElfSymbolIndex(File, k);
    if (j <= 0 || j >= count) continue;
    if (BeginFunction(j) == 1) LabelAddrs.push_back(Func.Start);
    const CDASM_SYMBOL& s = Symbols[j];
    if (s.Kind != CDASM_SYM_FUNCTION) continue;
    for (U64 a = s.Start; a < s.End; a += Alignment) {
      // The store's record serves directly: only known branch targets matter here.
      CORE_INST_INFO info;
      if (!StoreKnows(a, &info)) continue;
      const U64 target = info.AccessAddr;
      const U32 flags = WriterFlags(info, a);
      if (target == 0 || Core::IsDataAddr(a)) continue;
      // A PC-relative load or ADR names its target, which the text lays out as data with a label; an
      // object starting there names it itself.
      if ((flags & CDASM_INST_KNOWN_ACCESS) && FindSymbol(target, true, CDASM_SYM_OBJECT) < 0)
        LabelAddrs.push_back(target);
      if (!(flags & CDASM_INST_TARGET_KNOWN)) continue;
      LabelAddrs.push_back(target);
      I32 c = -1;
      const auto it = FunctionStarts.find(target);
      if (it != FunctionStarts.end()) c = it->second;
      if (c > 0 && c != Func.SymIndex && Func.SymIndex > 0 && Func.SymIndex < count) {
        std::vector<I32>& list = Callers[c];
        if (std::find(list.begin(), list.end(), Func.SymIndex) == list.end()) list.push_back(Func.SymIndex);
      }
    }
  }
}

void CDASM::CollectTableTargets(U32 section) {
  if (SelectSection(static_cast<I32>(section)) < 0) return;
  Inst = INSTRUCTION();
  Block = BLOCK();
  U64 p = Sec.Addr;
  while (p < Sec.End) {
    UpdateBlock(p);
    if (Block.Start != p || Block.End <= Block.Start) {
      p += Alignment;
      continue;
    }
    if (Block.Kind == CDASM_BLOCK_TBB_TABLE || Block.Kind == CDASM_BLOCK_TBH_TABLE) {
      LabelAddrs.push_back(Block.Start - 4);
      for (U64 q = Block.Start; q + Block.ItemSize <= Block.End; q += Block.ItemSize) {
        U64 v = 0;
        if (ReadDataItem(q, static_cast<U32>(Block.ItemSize), &v) == 0 && v != 0)
          LabelAddrs.push_back(Block.Start + 2 * v);
      }
    } else if (Block.Kind == CDASM_BLOCK_ADDR_TABLE) {
      for (U64 q = Block.Start; q + Block.ItemSize <= Block.End; q += Block.ItemSize) {
        U64 v = 0;
        if (ReadDataItem(q, static_cast<U32>(Block.ItemSize), &v) == 0)
          LabelAddrs.push_back(v == ~0ull ? v : v - v % Alignment);
      }
    }
    p = Block.End;
  }
  Sec = SECTION();
  Block = BLOCK();
}

int CDASM::Create(ELF_FILE* file, const char* sourceName, const CDASM_OPTIONS* options, CDASM** context) {
  if (!context) return -1;
  *context = nullptr;
  if (!file) return -1;
  CDASM* c = new (std::nothrow) CDASM;
  if (!c) return -1;
  if (options) c->Options = *options;
  c->File = file;
  if (sourceName) c->SourceName.assign(sourceName, strnlen(sourceName, 255));
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  c->Alignment = std::max<U32>(1, Core::GetInstAlignment());
  c->MinInstLen = info.MinInstLen ? info.MinInstLen : c->Alignment;
  c->MnemonicLen = info.MaxMnemonicLen;
  c->InitProgramInfo();

  const U32 count = ELF_GetElfSymbolCount(file);
  c->Symbols.resize(count);
  for (U32 j = 1; j < count; ++j) {
    const ELF_SYM_HANDLE h = ELF_GetElfSymbolHandle(file, j);
    if (!h) continue;
    CDASM_SYMBOL& s = c->Symbols[j];
    const U16 type = ELF_GetSymbolTag(h);
    s.Kind = type == 0              ? CDASM_SYM_UNTYPED
             : type == 1            ? CDASM_SYM_OBJECT
             : IsFunctionType(type) ? CDASM_SYM_FUNCTION
                                    : CDASM_SYM_NONE;
    s.ElfIndex = static_cast<I32>(j);
    s.Size = ELF_GetSymbolSize(h);
    s.Start = ELF_GetElfSymbolValue(h);
    if (s.Kind == CDASM_SYM_FUNCTION && s.Start != ~0ull) s.Start -= s.Start % c->Alignment;
    s.End = s.Start + s.Size;
    const ELF_SYMBOL* raw = ELF_GetElfSymbol(file, j);
    s.Thumb = raw && s.Kind == CDASM_SYM_FUNCTION && (raw->st_value & 1);
  }
  c->InitSymbolNames();
  c->BuildSymbolIndexes();
  c->BuildWordKinds();
  c->Callers.resize(count);
  c->CollectBranchTargets();
  for (U32 i = 0; i < c->SectionCount; ++i)
    if (ELF_GetSectionFlags(file, i) & 0x4) c->CollectTableTargets(i);
  c->CollectDataTargets();
  std::sort(c->LabelAddrs.begin(), c->LabelAddrs.end());
  c->LabelAddrs.erase(std::unique(c->LabelAddrs.begin(), c->LabelAddrs.end()), c->LabelAddrs.end());
  c->Func = FUNCTION();
  c->Inst = INSTRUCTION();
  c->SelIndex = -1;

  // 50 characters of text per exported byte, in 64 bits: a large image must not wrap the size.
  const U64 bytes = c->TotalCodeBytes + c->TotalDataBytes;
  if (bytes == 0 || bytes < c->TotalCodeBytes || bytes > (~0ull) / 50) {
    c->Report("invalid program size info");
    delete c;
    return -1;
  }
  try {
    c->Text.reserve(static_cast<size_t>(std::min<U64>(bytes * 50, 64ull << 20)));
  } catch (...) {
    c->Report("failed to allocate text buffer");
    delete c;
    return -1;
  }
  *context = c;
  return 0;
}

void CDASM::Destroy(CDASM* context) { delete context; }

int CDASM::PrintSections(std::string& out) {
  for (U32 i = 0; i < SectionCount; ++i) {
    const bool zeroFill = IsZeroFillSection(i);
    if (!zeroFill && !IsExportedSection(i)) continue;
    SelectSection(static_cast<I32>(i));
    const char* name = ELF_GetSectionName(File, i);
    if (Sec.Index != static_cast<I32>(i)) {
      Report("failed to print section %s", name ? name : "");
      return -1;
    }
    // A limited export writes its part of the section only.
    U64 start = Sec.Addr;
    if (Limited()) {
      start = std::max(start, Options.RangeStart);
      Sec.End = std::min(Sec.End, Options.RangeEnd);
    }
    WalkStart = start;
    const bool vectors = i == VectorSection && start == Sec.Addr && !zeroFill;
    const int head = vectors ? PrintVectorHeader(out) : PrintSectionHead(out);
    if (head < 0) {
      Report("failed to print section %s", name ? name : "");
      return -1;
    }
    out += "\n";
    if (vectors) {
      const I64 covered = PrintVectorTable(out);
      if (covered > 0) start += static_cast<U64>(covered);
    }
    if (start < Sec.End) {
      const int r = zeroFill                               ? PrintZeroFillSection(start, out)
                    : (ELF_GetSectionFlags(File, i) & 0x4) ? PrintCodeSection(start, out)
                                                           : PrintDataSection(start, out);
      if (r < 0) {
        Report("failed to print section %s", name ? name : "");
        return -1;
      }
    }
    out += "\n";
  }
  return 0;
}

int CDASM::Export(CDASM* context, const char* outputPath, const char** text) {
  if (!context || !outputPath || !text) return -1;
  CDASM& c = *context;
  c.Sec = SECTION();
  c.Func = FUNCTION();
  c.Block = BLOCK();
  c.Inst = INSTRUCTION();
  c.SelIndex = -1;
  c.Progress = 0;
  c.LastProgress = 0;
  c.Failed = false;
  const char* base = outputPath;
  for (const char* p = outputPath; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  c.OutputName.assign(base, strnlen(base, 255));
  c.Text.clear();
  if (c.PrintFileHeader(c.Text) < 0) {
    c.Report("failed to print the file header");
    c.Failed = true;
  }
  c.Text += "    .syntax unified\n\n";
  c.Externals.clear();
  if (c.PrintSections(c.Text) < 0) c.Failed = true;
  c.PrintExternals(c.Text);
  *text = c.Text.c_str();
  return c.Failed ? -1 : 0;
}
