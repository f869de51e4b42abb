// Assembler-source writer: instruction lines (text normalised to unified syntax, branch targets and
// literals as labels, ADR into the function's literal pool, movw/movt pairs as label halves) and the
// symbol and label look-ups behind them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "debuginfo/elf.h"
#include "foundation/format.h"
#include "ui/windows/disassembly/dasm.h"
#include "ui/windows/disassembly/dasm_internal.h"

using namespace DasmInternal;

namespace {

// The position in the table is the register number, which GetRegisterIndex returns and the ADR and
// movw/movt lines use to print the name.
const char* const kRegNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5", "R6", "R7",
                                   "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

// A text shorter than the prefix ends in a mismatch at its terminator, so nothing is read past it.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++prefix, ++text)
    if (AsciiLower(*text) != AsciiLower(*prefix)) return false;
  return true;
}

size_t FindNoCase(const std::string& s, const char* what, size_t from = 0) {
  const size_t n = strlen(what);
  for (size_t i = from; i + n <= s.size(); ++i)
    if (StartsWithNoCase(s.c_str() + i, what)) return i;
  return std::string::npos;
}

// The floating-point move shows its encoded 8-bit immediate, which the assembler reads as the value
// itself and refuses: it gets the value the encoding stands for (sign, three exponent bits, four fraction
// bits).
void ExpandFloatImmediate(std::string& text) {
  // The mnemonic has to be at the very start, so this runs before the line is indented.
  if (FindNoCase(text, "vmov") != 0) return;
  const size_t comment = text.find("//");
  // Searching backward from the comment finds the last operand's immediate and ignores a number
  // sign inside the comment itself.
  const size_t hash = text.rfind('#', comment);
  if (hash == std::string::npos) return;
  size_t end = hash + 1;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  // One to three digits can be an encoded byte. A value already written as #1.0 fails the next
  // test, because something other than blanks or a comment follows the digits.
  if (end == hash + 1 || end - hash > 4) return;
  const size_t rest = text.find_first_not_of(" \t", end);
  if (rest != std::string::npos && rest != comment) return;
  // Asks for an S or D register among the operands; without one, as in a move to a Q register, the
  // immediate is left as it is.
  const size_t reg = text.find_first_of("sSdD", text.find_first_of(" \t"));
  if (reg == std::string::npos || reg > hash) return;
  const U32 imm8 = static_cast<U32>(std::stoul(text.substr(hash + 1, end - hash - 1)));
  if (imm8 > 255) return;
  const U32 b = (imm8 >> 6) & 1;
  // Widens the eight bits to a single-precision number: bit 6 is inverted into the top exponent
  // bit and repeated in the five below it. For 112 (0x70) b is 1, giving 0x3E000000 | 0x01800000 =
  // 0x3F800000, which is 1.0.
  const U32 bits = ((imm8 >> 7) << 31) | ((b ^ 1) << 30) | ((b ? 0x1Fu : 0u) << 25) | ((imm8 & 0x3F) << 19);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  char formatted[32];
  // Eight decimals are exact here, since the smallest step between encodable values is 1/128 =
  // 0.0078125. The zeros at the end are then cut down to one after the point.
  std::snprintf(formatted, sizeof formatted, "#%.8f", static_cast<double>(value));
  std::string number = formatted;
  while (number.size() > 3 && number.back() == '0' && number[number.size() - 2] != '.') number.pop_back();
  text.replace(hash, end - hash, number);
}

// Expects the word as ReadInstWord returns it, with a 2-byte instruction in the upper half.
bool IsAdrWord(U32 word, U32 size) {
  if (size == 2) return (word & 0xF8000000u) == 0xA0000000u;
  // The first two patterns are the wide Thumb forms that subtract from or add to PC, with the
  // split-off immediate bit masked out. The other two are ARM SUB and ADD with PC as base, with
  // the condition masked out.
  return (word & 0xFBFF8000u) == 0xF2AF0000u || (word & 0xFBFF8000u) == 0xF20F0000u ||
         (word & 0x0FFF0000u) == 0x024F0000u || (word & 0x0FFF0000u) == 0x028F0000u;
}

// An immediate operand: "#0x1000" read as hexadecimal, "#4096" as decimal.
bool ParseImmediate(const char* text, U64* value) {
  const char* p = text;
  while (*p == ' ' || *p == '#') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return Util_ParseHexRun(p, value) == 0;
  // A register or an operand such as #:lower16:name is no number and fails here, which keeps
  // PairMovwMovt from reading a half it has already rewritten.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  U64 v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) v = v * 10 + static_cast<U64>(*p - '0');
  *value = v;
  return true;
}

// Holds offsets into a line, not copies of its parts, so it is valid only until that line changes.
// A missing operand is npos and an unknown register -1.
struct TOKENS {
  size_t Mnemonic = 0;
  size_t Op1 = std::string::npos;
  size_t Op2 = std::string::npos;
  int Reg = -1;
};

// Splits at blanks only, so tabs must have been padded before. In "    movw    R0, #0x100" the
// mnemonic is at 4, the first operand at 12 with register 0, and the second at 16.
TOKENS Tokenize(const std::string& line) {
  TOKENS t;
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  t.Mnemonic = i;
  size_t b = line.find(' ', i);
  if (b == std::string::npos) return t;
  while (b < line.size() && line[b] == ' ') ++b;
  if (b >= line.size()) return t;
  t.Op1 = b;
  t.Reg = CDASM::GetRegisterIndex(line.c_str() + b);
  size_t c = line.find(',', b);
  if (c != std::string::npos) {
    ++c;
    while (c < line.size() && line[c] == ' ') ++c;
    t.Op2 = c;
  }
  return t;
}

}  // namespace

// The lists hold indexes into Symbols and have to be rebuilt when that table changes. Entry 0 is
// left out, as it is the null symbol in ELF, which is why callers test for an index above 0.
void CDASM::BuildSymbolIndexes() {
  for (auto& v : ByStart) v.clear();
  FunctionStarts.clear();
  for (size_t i = 1; i < Symbols.size(); ++i) {
    const CDASM_SYMBOL& s = Symbols[i];
    if (s.Kind <= CDASM_SYM_NONE || s.Kind > CDASM_SYM_FUNCTION || !s.Usable || s.Start == ~0ull) continue;
    ByStart[s.Kind].push_back(static_cast<I32>(i));
    if (s.Kind == CDASM_SYM_FUNCTION) FunctionStarts.emplace(s.Start, static_cast<I32>(i));
  }
  // FindSymbol does a binary search on the start address, so each list must be sorted by it; the
  // stable sort keeps aliases in table order.
  for (auto& v : ByStart)
    std::stable_sort(v.begin(), v.end(),
                     [this](I32 a, I32 b) { return Symbols[a].Start < Symbols[b].Start; });
}

// With exact set only a symbol starting at the address counts, otherwise one that covers it will
// do. The result is an index into Symbols or -1.
I32 CDASM::FindSymbol(U64 address, bool exact, I32 kind) const {
  if (kind <= CDASM_SYM_NONE || kind > CDASM_SYM_FUNCTION || address == ~0ull) return -1;
  // A function pointer may carry the Thumb bit, so it is rounded down to the instruction address
  // before it is compared with the starts.
  if (kind == CDASM_SYM_FUNCTION) address -= address % Alignment;
  const std::vector<I32>& v = ByStart[kind];
  auto upper =
      std::upper_bound(v.begin(), v.end(), address, [this](U64 a, I32 i) { return a < Symbols[i].Start; });
  if (upper == v.begin()) return -1;
  // Symbols starting at or below the address, nearest first: the first that starts there (exact) or
  // covers it.
  int looked = 0;
  I32 found = -1;
  // The walk is limited to 64 symbols. One that ended before the address does not stop it: with
  // symbols at 0x100 to 0x200 and 0x120 to 0x130, address 0x180 passes the second and finds the
  // first.
  for (auto it = upper; it != v.begin() && looked < 64; ++looked) {
    --it;
    const CDASM_SYMBOL& s = Symbols[*it];
    if (exact) {
      if (s.Start != address) break;
      found = *it;  // keep walking to the first in table order among aliases
      continue;
    }
    // The test on the start lets a symbol of size 0 match at its own address, where the test
    // against End would fail.
    if (s.Start == address || address < s.End) found = *it;
    if (found >= 0 && Symbols[found].Start != s.Start) break;
  }
  if (found < 0) return -1;
  // Among aliases at the same start, the first in table order.
  const U64 start = Symbols[found].Start;
  for (auto it = upper; it != v.begin();) {
    --it;
    if (Symbols[*it].Start != start) break;
    if (*it < found && (exact || address < Symbols[*it].End || start == address)) found = *it;
  }
  return found;
}

// Tells whether the printed program will hold a label definition for this symbol, so that
// references and definitions agree on one alias. The answer is kept in Defined: -1 for not yet
// asked, then 0 or 1.
bool CDASM::WillDefine(I32 index) {
  if (index <= 0 || index >= static_cast<I32>(Symbols.size())) return false;
  // A change in the number of symbols throws away all kept answers.
  if (Defined.size() != Symbols.size()) Defined.assign(Symbols.size(), -1);
  if (Defined[index] >= 0) return Defined[index] != 0;
  const CDASM_SYMBOL& s = Symbols[index];
  bool defined = false;
  // The whole program's answer: a limited export declares what lies outside its range at the end.
  for (const PROGRAM_SECTION& sec : ProgramSections) {
    if (s.Start < sec.Start || s.Start >= sec.End) continue;
    // Each kind asks FindSymbol for its own start address, and only the alias that comes back is
    // defined. An untyped symbol in a data section is also dropped when an object covers it. A
    // symbol outside all program sections stays undefined.
    if (s.Kind == CDASM_SYM_FUNCTION)
      defined = sec.Code && FindSymbol(s.Start, true, CDASM_SYM_FUNCTION) == index;
    else if (s.Kind == CDASM_SYM_OBJECT)
      defined =
          FindSymbol(s.Start, true, CDASM_SYM_OBJECT) == index && (!sec.Code || Core::IsDataAddr(s.Start));
    else if (s.Kind == CDASM_SYM_UNTYPED)
      defined = FindSymbol(s.Start, true, CDASM_SYM_UNTYPED) == index &&
                (sec.Code ? StoreKnows(s.Start, nullptr) && !Core::IsDataAddr(s.Start)
                          : FindSymbol(s.Start, false, CDASM_SYM_OBJECT) < 0);
    break;
  }
  Defined[index] = defined ? 1 : 0;
  return defined;
}

// Returns 1 for a new selection, 0 for the same one and -1 for an index out of range, which clears
// the selection instead of keeping the old one.
int CDASM::SelectSymbol(I32 index) {
  if (index < 0 || index >= static_cast<I32>(Symbols.size())) {
    SelIndex = -1;
    return -1;
  }
  if (index == SelIndex) return 0;
  SelIndex = index;
  return 1;
}

// Any kind other than the three listed means a search through all of them, functions first. When
// nothing is found the selection is cleared, so callers test SelIndex and not a return value.
void CDASM::SelectSymbolAt(U64 address, bool exact, I32 kind) {
  I32 j = -1;
  if (kind == CDASM_SYM_FUNCTION || kind == CDASM_SYM_OBJECT || kind == CDASM_SYM_UNTYPED) {
    j = FindSymbol(address, exact, kind);
  } else {
    for (I32 k : {CDASM_SYM_FUNCTION, CDASM_SYM_OBJECT, CDASM_SYM_UNTYPED})
      if ((j = FindSymbol(address, exact, k)) >= 0) break;
  }
  SelectSymbol(j);
}

I32 CDASM::FunctionCovering(U64 address) { return FindSymbol(address, false, CDASM_SYM_FUNCTION); }

bool CDASM::IsThumbAt(U64 address) {
  const I64 m = Core::GetMappingSymbolIndex(address);
  const char* name = nullptr;
  if (m >= 0 && Core::GetMappingSymbolInfo(m, &name, nullptr, nullptr, nullptr, nullptr) == 0 && name &&
      name[0] == '$') {
    // The ARM ELF marks $t and $a settle the mode. A data mark $d does not, and the covering
    // function is asked next.
    if (name[1] == 't') return true;
    if (name[1] == 'a') return false;
  }
  const I32 f = FunctionCovering(address);
  if (f > 0) return Symbols[f].Thumb;
  // Without marks: a core whose shortest instruction is a halfword runs Thumb code.
  return MinInstLen == 2;
}

int CDASM::GetRegisterIndex(const char* text) {
  if (!text) return -1;
  // Counts down because only the beginning of the text is compared: going up, "R12" would already
  // match "R1".
  for (int i = 15; i >= 0; --i)
    if (StartsWithNoCase(text, kRegNames[i])) return i;
  return -1;
}

// Replaces the first tab by blanks so that operands start MnemonicLen - 1 columns after the
// mnemonic. With a MnemonicLen of 10, "ldr" and its tab count 4, six blanks follow, and the
// operand is at column 9.
void CDASM::PadMnemonic(std::string& text) const {
  const size_t tab = text.find('\t');
  if (tab == std::string::npos) return;
  // Goes back to the blank before the mnemonic, so an indent is not counted into its width.
  size_t begin = tab;
  while (begin > 0 && text[begin - 1] != ' ') --begin;
  const int count = static_cast<int>(tab - begin + 1);
  // A mnemonic wider than the field still gets one blank, without which it would run into its
  // operand.
  const int blanks = std::max(1, static_cast<int>(MnemonicLen) - count);
  text.replace(tab, 1, static_cast<size_t>(blanks), ' ');
  for (size_t t = text.find('\t'); t != std::string::npos; t = text.find('\t', t + 1)) text[t] = ' ';
}

int CDASM::DecodeInst(U64 address, const char* text) {
  // Inst is kept by address alone: a second call for the same address returns 0 and does not look
  // at its text again.
  if (address == Inst.Addr) return 0;
  Inst = INSTRUCTION();
  CORE_INST_INFO info;
  if (!InfoAt(address, &info)) return -1;
  Inst.Addr = address;
  Inst.Size = info.Size;
  Inst.Mode = IsThumbAt(address) ? 1 : 2;
  Inst.Target = info.AccessAddr;
  Inst.Flags = WriterFlags(info, address);
  if (text) {
    // The register is looked for after the first blank, so the text has to be padded before it is
    // passed in.
    const char* b = strchr(text, ' ');
    if (b) {
      while (*b == ' ') ++b;
      Inst.Reg = GetRegisterIndex(b);
    }
  }
  return 1;
}

// Counts the labels of the same function that lie below the address; LabelAddrs must be sorted for
// this. With labels at 0x100, 0x108 and 0x120 in one function, 0x120 gets 2. An address without a
// label or outside any function gets -1.
int CDASM::GetLabelOrdinal(U64 address) {
  if (!IsLabelAddr(address)) return -1;
  const I32 f = FunctionCovering(address);
  if (f <= 0) return -1;
  auto it = std::lower_bound(LabelAddrs.begin(), LabelAddrs.end(), address);
  int n = 0;
  while (it != LabelAddrs.begin()) {
    --it;
    if (FunctionCovering(*it) != f) break;
    ++n;
  }
  return n;
}

// Finds the text for a code address and notes the reference through Refer or ReferOutside. It also
// moves the symbol selection, so a caller must not rely on SelIndex afterwards.
int CDASM::GetCodeLabel(U64 address, std::string& label) {
  label.clear();
  const int a = GetLabelOrdinal(address);
  I32 f = FunctionCovering(address);
  if (f <= 0) {
    SelectSymbolAt(address, false, CDASM_SYM_UNTYPED);
    f = SelIndex;
  } else {
    SelectSymbol(f);
  }
  if (f > 0 && !Symbols[f].Label.empty() && WillDefine(f)) {
    const CDASM_SYMBOL& s = Symbols[f];
    // The address is expected without its Thumb bit: 0x8001 in a function at 0x8000 does not equal
    // the start and would come out as an offset of 0x1.
    if (address == s.Start && !s.Name.empty()) {
      label = s.Label;
      Refer(f);
    } else if (a <= 0) {
      // An address without an ordinal above 0 becomes an offset such as main+0x6. Callers that
      // define labels recognise this form by its plus sign and skip it.
      label = Format("%s+0x%llX", s.Label.c_str(), static_cast<unsigned long long>(address - s.Start));
      Refer(f);
    } else {
      // Labels inside a function are numbered by their ordinal, so ordinal 2 in main gives
      // _main_2, and the definition and every reference come to the same name.
      label = Format("_%s_%u", s.Label.c_str(), static_cast<unsigned>(a));
      ReferOutside(label, address, s.Thumb && !Core::IsDataAddr(address));
    }
    return 0;
  }
  // A place no symbol names, that the text labels itself (data among the code, a branch into it).
  if (!IsLabelAddr(address) || !InProgram(address, nullptr)) return -1;
  label = DataLabel(address);
  ReferOutside(label, address, false);
  return 0;
}

// Covers executable sections only (flag 0x4). For .text at 0x8000 the value 0x8010 gives
// .text+0x10. On failure the label is left empty, which PairMovwMovt tests instead of the return
// value.
int CDASM::GetSectionLabel(U64 value, std::string& label) {
  label.clear();
  // A limited export's section starts elsewhere than the program's.
  if (Limited()) return -1;
  for (U32 i = 0; i < SectionCount; ++i) {
    if (!(ELF_GetSectionFlags(File, i) & 0x4)) continue;
    const U64 a = ELF_GetSectionAddr(File, i);
    const U64 size = ELF_GetSectionSize(File, i);
    // Comparing value - a with the size avoids a sum that could wrap, and a section of size 0
    // never matches.
    if (value < a || value - a >= size) continue;
    const char* name = ELF_GetSectionName(File, i);
    if (!name || !name[0]) return -1;
    label = value == a ? std::string(name)
                       : Format("%s+0x%llX", name, static_cast<unsigned long long>(value - a));
    return 0;
  }
  return -1;
}

// Writes the label over everything from the operand to the end of the line, a comment included.
// Without a label the line keeps its numeric target.
void CDASM::SubstBranchTarget(U64 target, std::string& line) {
  if (target == 0 || target == ~0ull) return;
  std::string label;
  if (GetCodeLabel(target, label) < 0) return;
  const size_t column = MnemonicLen >= 1 && MnemonicLen <= 1023 ? MnemonicLen - 1 : 1023;
  if (line.size() < column) return;
  size_t from = column;
  // In a compare-and-branch such as "cbz r0, 0x8010" the register comes first, so only the part
  // after the comma is replaced.
  const size_t comma = line.find(", ", column);
  if (comma != std::string::npos) from = comma + 2;
  line.replace(from, std::string::npos, label);
}

// Writes the value stored at the literal's address, as a label where it is a known pointer and as
// a number otherwise. PrintInst falls back on this when the literal's own place has no name.
void CDASM::SubstLiteral(U64 accessAddress, std::string& line) {
  if (FindNoCase(line, "[PC") != std::string::npos) return;
  U64 value = 0;
  if (ReadDataItem(accessAddress, Core::GetAddrSizeAt(accessAddress), &value) < 0) value = 0;
  std::string label;
  if (!PointerLabel(accessAddress, value, label)) label = Format("0x%.08X", static_cast<U32>(value));
  const size_t column = MnemonicLen >= 1 && MnemonicLen <= 1023 ? MnemonicLen - 1 : 1023;
  if (line.size() < column) line.append(column - line.size(), ' ');
  size_t from = column;
  // Keeps the equals sign when there is one, as it marks the operand as a value and not a place.
  const size_t eq = line.find('=', column);
  if (eq != std::string::npos) from = eq + 1;
  line.replace(from, std::string::npos, label);
}

// Names the place where a literal lies, not what it holds. An object that starts exactly there
// comes first, then a label of the text; an address that gets no label is refused, since the
// reference would have no definition.
bool CDASM::LiteralLabel(U64 target, std::string& label) {
  label.clear();
  const I32 o = FindSymbol(target, true, CDASM_SYM_OBJECT);
  if (o > 0 && Refer(o)) {
    label = Symbols[o].Label;
    return true;
  }
  return IsLabelAddr(target) && GetCodeLabel(target, label) == 0;
}

// Returns the instruction's size, or the failing result of the core with line left empty. The
// steps depend on their order: padding fixes the operand column, lower case is applied before
// labels go in, and decoding reads the register from the padded text.
int CDASM::PrintInst(U64 address, std::string& line) {
  line.clear();
  char buf[1024];
  const int size = Core::GetAsmText(address, buf, sizeof buf);
  if (size < 1) {
    Report("disassembly of memory location %.08llX failed.", static_cast<unsigned long long>(address));
    return size;
  }
  buf[sizeof buf - 1] = 0;
  std::string text = buf;
  // The semicolon separates statements in the GNU assembler for ARM, so comments are turned into
  // the // form. The search goes on behind the two new characters.
  for (size_t c = text.find(';'); c != std::string::npos && text.size() < 1023; c = text.find(';', c + 2))
    text.replace(c, 1, "//");
  // The width suffixes stay: without them the assembler picks the narrow encoding where one exists, and
  // the code would no longer be the program's.
  ExpandFloatImmediate(text);
  // The Thumb-1 no-operation is "mov r8, r8": "nop" would assemble as the hint of Thumb-2 instead.
  if (size == 2 && FindNoCase(text, "nop") == 0 && IsThumbAt(address)) {
    U8 b[2];
    if (Core::ReadImage(address, 2, b) == 2 && (b[0] | b[1] << 8) == 0x46C0) text = "mov\tr8, r8";
  }
  PadMnemonic(text);
  const size_t column = MnemonicLen >= 1 && MnemonicLen <= 1023 ? MnemonicLen - 1 : 1023;
  // Only the mnemonic field is lowered, and before any label is put in, because symbol names are
  // case-sensitive.
  for (size_t k = 0; k < column && k < text.size(); ++k)
    text[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
  const size_t comment = text.find("//");
  if (comment != std::string::npos) {
    const size_t open = text.find('[', comment);
    // Removes an address of ten characters in brackets from the comment: "[0x08000120] " takes 12
    // with its brackets, 14 when a blank and an equals sign follow.
    if (open != std::string::npos && open + 11 < text.size() && text[open + 11] == ']') {
      const bool eq = open + 13 < text.size() && text[open + 13] == '=';
      text.erase(open, eq ? 14 : 12);
    }
  }
  DecodeInst(address, text.c_str());
  // DecodeInst sets Inst.Addr only on success, so an instruction it cannot decode keeps its plain
  // text.
  if (Inst.Addr == address) {
    U32 word = 0;
    const bool adr = Inst.Target != 0 && ReadInstWord(address, &word) == 0 && IsAdrWord(word, Inst.Size);
    if (Inst.Flags & CDASM_INST_TARGET_KNOWN) SubstBranchTarget(Inst.Target, text);
    std::string label;
    // Only a register below 15 is accepted as destination, and without a label for the target the
    // original operand stays.
    if (adr && Inst.Reg >= 0 && Inst.Reg < 15 && LiteralLabel(Inst.Target, label)) {
      // ADR names the place it takes the address of; the width stays the program's.
      text = Format("adr%s\t%s, %s", Inst.Size == 4 && Inst.Mode == 1 ? ".w" : "", kRegNames[Inst.Reg],
                    label.c_str());
      PadMnemonic(text);
    } else if ((Inst.Flags & CDASM_INST_KNOWN_ACCESS) && Inst.Target != 0) {
      // A PC-relative load names its literal, which the text lays out as data where it was.
      const size_t pc = FindNoCase(text, "[pc");
      const size_t close = pc == std::string::npos ? pc : text.find(']', pc);
      const size_t eq = text.find('=', column);
      if (close != std::string::npos) {
        // Replaces the whole bracket, so "ldr r0, [pc, #8]" becomes "ldr r0, _main_3" and the
        // assembler works out the offset itself.
        if (LiteralLabel(Inst.Target, label)) text.replace(pc, close + 1 - pc, label);
      } else if (eq != std::string::npos) {
        // The value form ("=value") would hand the literal to the assembler's pool, which lays it out
        // elsewhere: the load names the literal where the program has it.
        if (LiteralLabel(Inst.Target, label)) {
          const size_t end = text.find("//", eq);
          text.replace(eq, end == std::string::npos ? std::string::npos : end - eq,
                       end == std::string::npos ? label : label + " ");
        } else {
          SubstLiteral(Inst.Target, text);
        }
      }
    }
  }
  const size_t slash = text.find("//");
  if (slash != std::string::npos) {
    // Moves the comment to column 35: one found at 20 gets 15 more blanks. An instruction that
    // already reaches that far gets a single blank.
    const int blanks = std::max(1, 35 - static_cast<int>(slash));
    text.replace(slash, 2, std::string(static_cast<size_t>(blanks), ' ') + "//");
    const size_t moved = text.find("//", slash);
    // A comment with fewer than two characters left after the slashes is dropped.
    if (text.size() - (moved + 2) < 2) text.resize(moved);
  }
  line = text;
  return size;
}

// Works on the finished text of a block, since the two halves may be lines apart and only together
// give an address. Each line has to end with a newline: a tail without one is not carried into the
// rebuilt text.
void CDASM::PairMovwMovt(std::string& blockText) {
  if (FindNoCase(blockText, "movt") == std::string::npos) return;
  std::vector<std::string> lines;
  for (size_t from = 0; from < blockText.size();) {
    const size_t nl = blockText.find('\n', from);
    if (nl == std::string::npos) break;
    lines.push_back(blockText.substr(from, nl - from));
    from = nl + 1;
  }
  if (lines.empty()) return;
  std::vector<TOKENS> tokens;
  tokens.reserve(lines.size());
  bool anyMovt = false;
  for (const std::string& l : lines) {
    tokens.push_back(Tokenize(l));
    anyMovt |= StartsWithNoCase(l.c_str() + tokens.back().Mnemonic, "movt");
  }
  if (!anyMovt) return;
  bool changed = false;
  for (int v = 0; v < 16; ++v) {
    for (size_t j = 0; j < lines.size(); ++j) {
      const TOKENS tj = tokens[j];
      if (tj.Reg != v || !StartsWithNoCase(lines[j].c_str() + tj.Mnemonic, "movt")) continue;
      size_t k = j;
      bool found = false;
      TOKENS tk;
      while (k-- > 0) {
        // Walks up from the movt to the nearest line that loads the lower half of the same
        // register, as movw or as mov.w.
        tk = tokens[k];
        if (tk.Reg == v && (StartsWithNoCase(lines[k].c_str() + tk.Mnemonic, "movw") ||
                            StartsWithNoCase(lines[k].c_str() + tk.Mnemonic, "mov.w"))) {
          found = true;
          break;
        }
      }
      if (!found || tj.Op2 == std::string::npos || tk.Op2 == std::string::npos) continue;
      U64 upper = 0, lower = 0;
      if (!ParseImmediate(lines[j].c_str() + tj.Op2, &upper) ||
          !ParseImmediate(lines[k].c_str() + tk.Op2, &lower))
        continue;
      // Joins the halves: 0x2000 from movt and 0x0120 from movw give 0x20000120.
      const U64 value = ((upper & 0xFFFF) << 16) | (lower & 0xFFFF);
      // The pair builds an address of the image or of the RAM the program's objects live in.
      if (!InLoadImage(value, true)) continue;
      std::string label;
      I32 s = -1;
      for (I32 kind : {CDASM_SYM_FUNCTION, CDASM_SYM_OBJECT, CDASM_SYM_UNTYPED})
        if ((s = FindSymbol(value, true, kind)) >= 0) break;
      // A function's label carries its mode bit into the halves: the value must carry it too.
      if (s > 0 && WillDefine(s) &&
          !(Symbols[s].Kind == CDASM_SYM_FUNCTION && (value % Alignment != 0) != Symbols[s].Thumb) &&
          Refer(s))
        label = Symbols[s].Label;
      // Without a symbol exactly at the value, an object around it gives a name with an offset,
      // such as buf+0x10, and after that an executable section is tried.
      if (label.empty()) {
        const I32 o = FindSymbol(value, false, CDASM_SYM_OBJECT);
        if (o > 0 && Refer(o)) {
          const CDASM_SYMBOL& os = Symbols[o];
          if (static_cast<U32>(value) == static_cast<U32>(os.Start))
            label = os.Label;
          else if (value > os.Start)
            label = Format("%s+0x%llX", os.Label.c_str(), static_cast<unsigned long long>(value - os.Start));
          else
            Report("cannot print symbol label: label value out of bounds");
        } else {
          GetSectionLabel(value, label);
        }
      }
      // Without a usable name both lines keep their numbers; the halves are changed together or
      // not at all.
      if (label.empty() || !UsableName(label.c_str())) continue;
      std::string movt = Format("    movt\t%s, #:upper16:%s", kRegNames[v], label.c_str());
      std::string movw = Format("    movw\t%s, #:lower16:%s", kRegNames[v], label.c_str());
      PadMnemonic(movt);
      PadMnemonic(movw);
      lines[j] = movt;
      lines[k] = movw;
      // The new lines have other offsets than the old ones, so their tokens are made again for the
      // registers and pairs still to come.
      tokens[j] = Tokenize(movt);
      tokens[k] = Tokenize(movw);
      changed = true;
    }
  }
  // With no pair replaced, the text is left exactly as it came in.
  if (!changed) return;
  blockText.clear();
  for (const std::string& l : lines) blockText += l + "\n";
}
