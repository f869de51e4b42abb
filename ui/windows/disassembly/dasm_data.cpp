// Assembler-source writer: section heads and directives, the vector table, data sections with their
// objects and data items, and the reading of section bytes.
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "debuginfo/elf.h"
#include "ui/windows/disassembly/dasm.h"
#include "ui/windows/disassembly/dasm_internal.h"

using namespace DasmInternal;

// Returns 1 when the section was switched, 0 when it was already selected, -1 on failure. Sec is
// cleared before the ELF look-ups, so a section that fails them leaves Sec at its defaults and not
// on the section selected before.
int CDASM::SelectSection(I32 index) {
  if (index < 0) return -1;
  if (index == Sec.Index) return 0;
  Sec = SECTION();
  const U32 i = static_cast<U32>(index);
  const U64 addr = ELF_GetSectionAddr(File, i);
  const U64 size = ELF_GetSectionSize(File, i);
  const char* name = ELF_GetSectionName(File, i);
  // The ELF module hands out section bytes only when the whole section lies inside the file image, so
  // reads below stay within sh_size of that pointer.
  const bool zeroFill = ELF_GetSectionType(File, i) == 8;
  // Type 8 is a section without file bytes (SHT_NOBITS). Its Sec.Data stays null, which is no
  // error here, but each method that reads bytes has to test the pointer first.
  const U8* data = zeroFill ? nullptr : ELF_GetSectionData(File, i);
  if (!data && !zeroFill) {
    Report("the data pointer of ELF data section %d is invalid", index);
    return -1;
  }
  if (!name || !name[0]) {
    Report("failed to obtain the name of ELF data section %d", index);
    return -1;
  }
  // Keeps addr + size from wrapping, so that Sec.End is never below Sec.Addr; the range tests of
  // the readers rely on that. With addr 0xFFFFFFFFFFFFFFF0 a size of 0x10 is refused, as the end
  // would come out as 0.
  if (size > ~0ull - addr) {
    Report("the data pointer of ELF data section %d is invalid", index);
    return -1;
  }
  Sec.Index = index;
  Sec.Addr = addr;
  Sec.Size = size;
  Sec.End = addr + size;
  Sec.Name = name;
  Sec.Data = data;
  return 1;
}

// Reads from the selected section only, so SelectSection has to come first. A null value pointer
// is allowed and leaves a plain range check.
int CDASM::ReadDataItem(U64 address, U32 size, U64* value) {
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    Report("invalid data item size");
    return -1;
  }
  // The room is taken as Sec.End - address, after address is known not to exceed Sec.End. Testing
  // address + size instead could wrap near the top of the address space and let a bad range pass.
  if (!Sec.Data || address < Sec.Addr || address > Sec.End || Sec.End - address < size) {
    Report("data item address range out of bounds");
    return -1;
  }
  const U8* b = Sec.Data + (address - Sec.Addr);
  U64 v = 0;
  // Bit position 8 * k gets file byte k, or the mirrored byte when ByteOrder is 1. The bytes 12 34
  // read as a halfword give 0x1234 with ByteOrder 1 and 0x3412 otherwise.
  for (U32 k = 0; k < size; ++k) v |= static_cast<U64>(b[ByteOrder == 1 ? size - 1 - k : k]) << (8 * k);
  if (value) *value = v;
  return 0;
}

int CDASM::ReadInstWord(U64 address, U32* word) {
  if (!Sec.Data || address < Sec.Addr || address > Sec.End || Sec.End - address < 4) {
    Report("data item address range out of bounds");
    return -1;
  }
  const U8* b = Sec.Data + (address - Sec.Addr);
  U32 w = 0;
  for (U32 k = 0; k < 4; ++k) w |= static_cast<U32>(b[ByteOrder == 1 ? 3 - k : k]) << (8 * k);
  // A Thumb instruction is stored as halfwords with the leading one first, so it has to move to
  // the upper half. The little-endian bytes 4F F0 01 00 are read as 0x0001F04F and become
  // 0xF04F0001. A 2-byte instruction therefore sits in the upper half, where IsAdrWord looks for
  // it.
  if (IsThumbAt(address)) w = (w << 16) | (w >> 16);
  if (word) *word = w;
  return 0;
}

void CDASM::PrintBlockComment(const char* title, const char* name, U64 address, U64 size, bool boxed,
                              std::string& out) {
  // Lines the values up under the name: the title and its blank take strlen(title) + 1 columns,
  // "Start:" takes six. "Section" has seven letters, so two blanks follow "Start:".
  const std::string blanks(strlen(title) > 5 ? strlen(title) - 5 : 0, ' ');
  const char* b = blanks.c_str();
  // A size of 0 selects the short form without start and size, which PrintDataSection uses to head
  // a run of loose data.
  if (size == 0) {
    out += Format(
        "/*********************************************************************\n*\n*       %s %s\n*/\n",
        title, name);
  } else if (boxed) {
    out += Format(
        "/*********************************************************************\n*\n*       %s %s\n*       "
        "Start:%s0x%.08X\n*       Size: %s%d\n*\n**********************************************************"
        "************\n*/\n",
        title, name, b, static_cast<U32>(address), b, static_cast<int>(size));
  } else {
    out += Format(
        "/*********************************************************************\n*\n*       %s %s\n*       "
        "Start:%s0x%.08X\n*       Size: %s%d\n*/\n",
        title, name, b, static_cast<U32>(address), b, static_cast<int>(size));
  }
}

// Builds the directive from the ELF flags and type of the selected section. Name ".text", flags
// 0x6 and type 1 give: .section ".text", "ax", %progbits.
int CDASM::MakeSectionDirective(std::string& out) {
  out.clear();
  if (!ELF_IsFileReady(File) || Sec.Index < 0 || !Sec.Name || !Sec.Name[0]) {
    Report("invalid section name");
    return -1;
  }
  const U32 flags = ELF_GetSectionFlags(File, static_cast<U32>(Sec.Index));
  const U32 type = ELF_GetSectionType(File, static_cast<U32>(Sec.Index));
  std::string letters;
  if (flags & 0x2) letters += 'a';
  if (flags & 0x1) letters += 'w';
  if (flags & 0x4) letters += 'x';
  if (flags & 0x10) letters += 'M';
  if (flags & 0x20) letters += 'S';
  if (flags & 0x200) letters += 'G';
  if (flags & 0x400) letters += 'T';
  out = Format(".section \"%s\"", Sec.Name);
  if (!letters.empty()) out += ", \"" + letters + "\"";
  const char* word = type == 1    ? "progbits"
                     : type == 7  ? "note"
                     : type == 8  ? "nobits"
                     : type == 14 ? "init_array"
                     : type == 15 ? "fini_array"
                     : type == 16
                         ? "preinit_array"
                         : "progbits";  // processor types (an unwind index) are bytes to the assembler
  // The type is written with a percent sign, since the GNU assembler for ARM takes the at sign as
  // the start of a comment.
  out += Format(", %%%s", word);
  return 0;
}

int CDASM::PrintSectionHead(std::string& out) {
  if (Sec.Index < 0) return -1;
  PrintBlockComment("Section", Sec.Name, Sec.Addr, Sec.Size, true, out);
  std::string directive;
  if (MakeSectionDirective(directive) < 0) return -1;
  out += "    " + directive + "\n";
  return 0;
}

// The label comes from the first of the two known names the symbol table has, then from an untyped
// symbol exactly at the section's start. Without any of them the header ends after its comment,
// and that still counts as success.
int CDASM::PrintVectorHeader(std::string& out) {
  if (PrintSectionHead(out) < 0) return -1;
  out += "\n";
  PrintBlockComment("Object", "Vectors", Sec.Addr, Sec.Size, false, out);
  std::string label;
  for (const char* name : {"_vectors", "__Vectors"}) {
    const I32 j = ELF_FindElfSymbolByName(name);
    if (j > 0 && j < static_cast<I32>(Symbols.size()) && !Symbols[j].Name.empty()) {
      label = Symbols[j].Name;
      break;
    }
  }
  if (label.empty()) {
    SelectSymbolAt(Sec.Addr, true, CDASM_SYM_UNTYPED);
    if (SelIndex > 0 && !Symbols[SelIndex].Name.empty()) label = Symbols[SelIndex].Label;
  }
  if (label.empty()) return 0;
  // No newline follows the colon, so what is appended next continues the label's line.
  out += "    .global " + label + "\n" + label + ":";
  return 0;
}

// Returns the number of bytes written as vector entries, which is less than the section size when
// a word turns out not to be a handler. A table that ends before word 16 gives 64; the bytes from
// there on are not printed here.
I64 CDASM::PrintVectorTable(std::string& out) {
  const U64 n = Sec.Size / 4;
  if (n == 0 || !Sec.Data) {
    Report("invalid vector table size");
    Failed = true;
    return -1;
  }
  const auto classify = Core::GetPluginAPI().pfClassifyCodeAddr;
  U64 entry = ELF_GetEntryPoint(File);
  // Takes the mode bit off the entry point, so that it compares equal to the rounded handler
  // address below: with an Alignment of 2, 0x8401 becomes 0x8400.
  if (entry != ~0ull) entry -= entry % Alignment;
  U64 taken = n;
  for (U64 i = 0; i < n; ++i) {
    const U8* b = Sec.Data + 4 * i;
    const U32 v = static_cast<U32>(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24));
    if (v == 0) {
      // A reserved entry keeps its place: the words after it must stay at their offsets.
      out += "    .word 0x0\n";
      continue;
    }
    // Word 0 is the initial stack pointer on Cortex-M, not a code address, so it is printed as a
    // number without asking the classifier, which could end the table right there.
    if (i == 0) {
      out += Format("    .word 0x%X\n", v);
      continue;
    }
    const U64 handler = v - v % Alignment;
    int32_t kind = 0;
    bool valid = classify && classify(v, Sec.Addr, &kind) == 0 && kind == 1;
    // The reset entry is no exception entry to the plug-in's classifier; the program's entry point is.
    if (!valid && i == 1 && handler == entry) valid = true;
    if (!valid) {
      taken = i;
      break;
    }
    std::string label;
    if (PointerLabel(Sec.Addr + 4 * i, v, label))
      out += Format("    .word %s\n", label.c_str());
    else
      out += Format("    .word 0x%X\n", v);
  }
  out += "\n";
  return static_cast<I64>(4 * taken);
}

// Returns how far ahead of p an object starts, 0 to 3 bytes, or -1 for none. It probes from p + 3
// down to p: with p at 0x100 and an object at 0x102, the first two probes give 2, nothing covers
// 0x101, and the exact look-up at 0x100 ends the search with 2. On a result of 0 that object stays
// selected for PrintObject.
int CDASM::FindObjectStart(U64 p) {
  int result = -1;
  for (int n = 3; n >= 0; --n) {
    const I32 j = n > 0 ? FindSymbol(p + n, false, CDASM_SYM_OBJECT) : FindSymbol(p, true, CDASM_SYM_OBJECT);
    if (j <= 0) {
      SelectSymbol(-1);
      if (n > 0) continue;  // nothing covers p + n: a nearer start may still follow
      return result;
    }
    SelectSymbol(j);
    const U64 start = Symbols[j].Start;
    if (start >= p) result = static_cast<int>(start - p);
    // An object that starts at or before p ends the search, because a nearer probe could not find
    // a later start.
    if (start <= p) return result;
  }
  return result;
}

// Prints the object selected by FindObjectStart and returns its size. A return of 0 tells
// PrintDataSection to go on with single data items at this address.
U64 CDASM::PrintObject(std::string& out) {
  if (SelIndex <= 0) return 0;
  // The reference is bound to the table entry, not to SelIndex, which label look-ups may move
  // while the items are printed.
  const CDASM_SYMBOL& s = Symbols[SelIndex];
  if (s.Label.empty()) {
    Report("object with empty name @ 0x%.08llX", static_cast<unsigned long long>(s.Start));
    return 0;
  }
  PrintBlockComment("Object", s.Label.c_str(), s.Start, s.Size, false, out);
  out += Format("    .type %s, %%object\n", s.Label.c_str());
  out += Format("    .size %s, %d\n", s.Label.c_str(), static_cast<int>(s.Size));
  out += s.Label + ":\n";
  // PrintBlockItems gets no range as an argument; Block has to describe the object before the
  // call.
  Block = BLOCK();
  Block.Start = s.Start;
  Block.Size = s.Size;
  Block.End = s.Start + s.Size;
  Block.Kind = CDASM_BLOCK_OBJECT;
  Block.ItemSize = Core::GetAddrSizeAt(s.Start);
  const U64 printed = PrintBlockItems(out);
  if (printed == s.Size) return s.Size;
  Report("failed to print the assembly code of data symbol %s", s.Label.c_str());
  return 0;
}

// Walks the section from start and prints an object where one begins, otherwise one loose item.
// Both ways yield the number of bytes printed, which moves p on; 0 from the item printer ends the
// walk with -1.
int CDASM::PrintDataSection(U64 start, std::string& out) {
  if (!Sec.Data) {
    Report("data section pointer invalid");
    return -1;
  }
  const bool writable = (ELF_GetSectionFlags(File, static_cast<U32>(Sec.Index)) & 0x1) != 0;
  bool lastWasObject = false;
  std::string buffer;
  for (U64 p = start; p < Sec.End;) {
    const int f = FindObjectStart(p);
    buffer.clear();
    U64 g = 0;
    if (f == 0) g = PrintObject(buffer);
    const bool object = f == 0 && g != 0;
    if (!object) {
      Block = BLOCK();
      // Limits the item to the bytes before the next label or object start, as a label cannot be
      // placed in the middle of a directive.
      U64 room = NextLabelPoint(p, Sec.End) - p;
      if (f > 0 && static_cast<U64>(f) < room) room = static_cast<U64>(f);
      // Takes the widest item that is aligned and fits. At 0x2002 with 6 bytes of room a halfword
      // comes first, then a word at 0x2004.
      const U32 size = (p % 4 == 0 && room >= 4) ? 4 : (p % 2 == 0 && room >= 2) ? 2 : 1;
      std::string line;
      g = PrintDataItem(p, size, line);
      if (g == 0) {
        Report("failed to print the data item @ %llX", static_cast<unsigned long long>(p));
        return -1;
      }
      std::string head;
      // The heading comes once for each run of loose items: at the start and again after an
      // object.
      if (p == start || lastWasObject) {
        if (p != Sec.Addr) head += "\n";
        PrintBlockComment(writable ? "RW Data" : "RO Data", "", 0, 0, false, head);
      }
      SelectSymbolAt(p, true, CDASM_SYM_UNTYPED);
      if (SelIndex > 0 && !Symbols[SelIndex].Name.empty()) head += Symbols[SelIndex].Label + ":\n";
      std::string label;
      // A label with a plus sign is an offset from another symbol and cannot be defined here. One
      // already in head is left out, since the assembler refuses a second definition.
      if (IsLabelAddr(p) && GetCodeLabel(p, label) == 0 && label.find('+') == std::string::npos &&
          head.find(label + ":\n") == std::string::npos)
        head += label + ":\n";
      out += head;
      out += buffer;
      out += line;
    } else {
      if (p != Sec.Addr) out += "\n";
      out += buffer;
    }
    lastWasObject = object;
    AddProgress(g, TotalCodeBytes + TotalDataBytes);
    p += g;
  }
  return 0;
}

// Appends one directive and returns its size, or 0 when the bytes cannot be read. The number is
// the default operand; it is replaced by a label expression where the value can be named.
U32 CDASM::PrintDataItem(U64 address, U32 size, std::string& line) {
  U64 value = 0;
  if (ReadDataItem(address, size, &value) < 0) return 0;
  std::string text;
  switch (size) {
    case 1:
      text = Format(".byte\t0x%.02X\n", static_cast<U32>(value & 0xFF));
      break;
    case 2:
      text = Format(".hword\t0x%.04X\n", static_cast<U32>(value & 0xFFFF));
      break;
    case 4:
      text = Format(".word\t0x%.08X\n", static_cast<U32>(value));
      break;
    default:
      text = Format(".quad\t0x%.016llX\n", static_cast<unsigned long long>(value));
      break;
  }
  PadMnemonic(text);
  const size_t column = MnemonicLen >= 1 && MnemonicLen <= 1023 ? MnemonicLen - 1 : 1023;
  const size_t operand = std::min(column, text.size() - 1);
  if (Block.Kind == CDASM_BLOCK_TBB_TABLE || Block.Kind == CDASM_BLOCK_TBH_TABLE) {
    // A TBB or TBH entry holds half the distance from the table to its target. For a table at
    // 0x8010 the entry 6 leads to 0x801C; with the branch at 0x800C, four bytes before the table,
    // (0x801C - 0x800C - 4) / 2 gives 6 again.
    const U64 t = Block.Start + 2 * value;
    std::string target, inst;
    if (t != 0 && t != ~0ull && value != 0 && GetCodeLabel(t, target) == 0 &&
        GetCodeLabel(Block.Start - 4, inst) == 0)
      text = text.substr(0, operand) + Format("(%s - %s - 4) / 2\n", target.c_str(), inst.c_str());
  } else if (Block.Kind == CDASM_BLOCK_ADDR_TABLE) {
    const U64 t = value == ~0ull ? value : value - value % Alignment;
    std::string label;
    if (GetCodeLabel(t, label) == 0) {
      // The target is decoded for its mode: a label in ARM code (Mode 2) stands alone, otherwise "
      // + 1" restores the Thumb bit that the rounding took off. This overwrites Inst.
      DecodeInst(t, nullptr);
      text = text.substr(0, operand) + label + (Inst.Mode == 2 ? "\n" : " + 1\n");
    }
  } else if (size == Core::GetAddrSizeAt(address)) {
    std::string label;
    if (PointerLabel(address, value, label)) text = text.substr(0, operand) + label + "\n";
  }
  line += "    " + text;
  return size;
}

int CDASM::PrintZeroFillSection(U64 start, std::string& out) {
  // Zeros take no room in the file: every place a name starts (objects, untyped symbols such as the
  // linker's, labels of pointers into it) gets its label, the bytes between two such places one .space.
  for (U64 p = start; p < Sec.End;) {
    const I32 o = FindSymbol(p, true, CDASM_SYM_OBJECT);
    std::string object;
    // Among several names at one address WillDefine picks the one that is defined, so no other
    // alias gets a label here.
    if (o > 0 && WillDefine(o)) {
      const CDASM_SYMBOL& s = Symbols[o];
      object = s.Label;
      if (p != start) out += "\n";
      PrintBlockComment("Object", s.Label.c_str(), s.Start, s.Size, false, out);
      out += Format("    .type %s, %%object\n    .size %s, %llu\n%s:\n", s.Label.c_str(), s.Label.c_str(),
                    static_cast<unsigned long long>(s.Size), s.Label.c_str());
    }
    const I32 u = FindSymbol(p, true, CDASM_SYM_UNTYPED);
    if (u > 0 && WillDefine(u) && Symbols[u].Label != object) out += Symbols[u].Label + ":\n";
    std::string label;
    // Leaves out a name already written for the object or the untyped symbol, as each label may be
    // defined only once.
    if (IsLabelAddr(p) && GetCodeLabel(p, label) == 0 && label.find('+') == std::string::npos &&
        label != object && (u <= 0 || label != Symbols[u].Label))
      out += label + ":\n";
    // The run stops at the next name, so each name is reached by p exactly: from 0x20000000 to a
    // label at 0x20000010 it is .space 16.
    const U64 next = NextLabelPoint(p, Sec.End);
    out += Format("    .space %llu\n", static_cast<unsigned long long>(next - p));
    p = next;
  }
  return 0;
}
