// Assembler-source writer: which data words are pointers and how the text names what they point at. The
// program has no relocations left, so a word is told from a number by the type of the variable that holds
// it (debug information), and otherwise by where its value points: a function's entry in the function's
// mode, an object, an untyped symbol, or data laid out among the code (constant strings). A value that
// only falls inside a function's code, or into a section without a name for the place, stays a number.
#include <QMutexLocker>
#include <algorithm>

#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "ui/windows/disassembly/dasm.h"
#include "ui/windows/disassembly/dasm_internal.h"

using namespace DasmInternal;

namespace {

constexpr U8 kPointerWord = 1;
constexpr U8 kPlainWord = 2;
// Bounds against damaged or pathological type information: nesting, and words marked per program.
constexpr U32 kMaxTypeDepth = 24;
constexpr size_t kMaxMarkedWords = 1u << 22;

constexpr U32 kTagArray = 0x01, kTagClass = 0x02, kTagPointer = 0x0F, kTagReference = 0x10,
              kTagStructure = 0x13, kTagMember = 0x0D, kTagInheritance = 0x1C, kTagRvalueReference = 0x42;

struct TYPE_WALK {
  std::unordered_map<U64, U8>* Kinds = nullptr;
  U64 WordSize = 4;
  std::unordered_map<U64, bool> HoldsPointer;  // by type DIE offset
};

void MarkPlain(TYPE_WALK& w, U64 base, U64 size) {
  const U64 end = base + size;
  for (U64 a = (base + w.WordSize - 1) / w.WordSize * w.WordSize; a + w.WordSize <= end; a += w.WordSize) {
    if (w.Kinds->size() >= kMaxMarkedWords) return;
    w.Kinds->emplace(a, kPlainWord);
  }
}

bool IsPointerTag(U32 tag) {
  return tag == kTagPointer || tag == kTagReference || tag == kTagRvalueReference;
}

bool IsRecordTag(U32 tag) { return tag == kTagStructure || tag == kTagClass; }

// Whether a value of the type holds a pointer anywhere; a union counts as holding one (its words are
// left to the value rule).
bool HoldsPointer(TYPE_WALK& w, Dwarf_Die type, U32 depth) {
  if (!type || depth > kMaxTypeDepth) return true;
  const U64 key = ELF_GetDieOffset(type);
  const auto known = w.HoldsPointer.find(key);
  if (known != w.HoldsPointer.end()) return known->second;
  const U32 tag = ELF_GetDieTag(type);
  bool holds = false;
  if (IsPointerTag(tag)) {
    holds = true;
  } else if (tag == kTagArray) {
    holds = HoldsPointer(w, ELF_ResolveTypeDie(type, false), depth + 1);
  } else if (IsRecordTag(tag)) {
    for (Dwarf_Die c = ELF_GetFirstChildDie(type); c;) {
      const U32 t = ELF_GetDieTag(c);
      if (t == kTagMember || t == kTagInheritance)
        holds = HoldsPointer(w, ELF_ResolveTypeDie(c, false), depth + 1);
      if (holds) {
        ELF_ReleaseIterDie(c);
        break;
      }
      c = ELF_GetNextSiblingDie(c, ELF_IsInfoDie(c));
    }
  } else if (tag == 0x17) {
    holds = true;
  }
  w.HoldsPointer[key] = holds;
  return holds;
}

void WalkType(TYPE_WALK& w, Dwarf_Die type, U64 base, U32 depth) {
  if (!type || depth > kMaxTypeDepth || w.Kinds->size() >= kMaxMarkedWords) return;
  const U32 tag = ELF_GetDieTag(type);
  const U64 size = ELF_GetTypeByteSize(type);
  if (IsPointerTag(tag)) {
    if (size == w.WordSize && base % w.WordSize == 0) (*w.Kinds)[base] = kPointerWord;
    return;
  }
  if (!HoldsPointer(w, type, depth)) {
    MarkPlain(w, base, size);
    return;
  }
  if (tag == kTagArray) {
    const ELF_ARRAY_INFO info = ELF_GetArrayInfo(type);
    Dwarf_Die element = ELF_ResolveTypeDie(type, false);
    const U64 step = element ? ELF_GetTypeByteSize(element) : 0;
    if (step == 0) return;
    for (U64 i = 0; i < info.elementCount && w.Kinds->size() < kMaxMarkedWords; ++i)
      WalkType(w, element, base + i * step, depth + 1);
    return;
  }
  if (!IsRecordTag(tag)) return;  // a union: its words follow the value rule
  for (Dwarf_Die c = ELF_GetFirstChildDie(type); c; c = ELF_GetNextSiblingDie(c, ELF_IsInfoDie(c))) {
    const U32 t = ELF_GetDieTag(c);
    if (t != kTagMember && t != kTagInheritance) continue;
    bool found = false;
    const U64 offset = ELF_GetAttrInt(c, DW_AT_data_member_location, &found);
    if (!found || ELF_HasOwnAttr(c, DW_AT_bit_size)) continue;
    WalkType(w, ELF_ResolveTypeDie(c, false), base + offset, depth + 1);
  }
}

}  // namespace

void CDASM::BuildWordKinds() {
  WordKinds.clear();
  TYPE_WALK w;
  w.Kinds = &WordKinds;
  w.WordSize = std::max<U32>(4, ELFW_GetCoreAddrSize());
  QMutexLocker lock(&ELFW_Lock);
  for (const ELF_SYM_HANDLE h : ELFW_GlobalVariables()) {
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    if (!ELF_GetHandleDie(h, &file, &die) || file != File) continue;
    const U64 address = ELFW_GetSymbolAddr(h, true);
    if (address == ~0ull || !InProgram(address, nullptr)) continue;
    WalkType(w, ELF_ResolveTypeDie(die, false), address, 0);
  }
}

bool CDASM::InProgram(U64 address, bool* code) const {
  for (const PROGRAM_SECTION& s : ProgramSections) {
    if (address >= s.Start && address < s.End) {
      if (code) *code = s.Code;
      return true;
    }
  }
  return false;
}

int CDASM::ClassifyPointer(U64 at, U64 value, I32* symbol, U64* labelAddr) {
  *symbol = -1;
  *labelAddr = 0;
  const auto kind = WordKinds.find(at);
  const U8 typed = kind == WordKinds.end() ? 0 : kind->second;
  if (typed == kPlainWord || value == 0 || value == ~0ull) return PTR_NONE;
  // A function's entry in the function's mode: the linker gives the label the Thumb bit itself.
  const U64 entry = value - value % Alignment;
  const auto f = FunctionStarts.find(entry);
  if (f != FunctionStarts.end() && (value != entry) == Symbols[f->second].Thumb && WillDefine(f->second)) {
    *symbol = f->second;
    return PTR_FUNCTION;
  }
  const I32 o = FindSymbol(value, false, CDASM_SYM_OBJECT);
  if (o > 0 && WillDefine(o)) {
    *symbol = o;
    return PTR_OBJECT;
  }
  const I32 u = FindSymbol(value, true, CDASM_SYM_UNTYPED);
  if (u > 0 && WillDefine(u)) {
    *symbol = u;
    return PTR_UNTYPED;
  }
  bool code = false;
  if (!InProgram(value, &code)) return PTR_NONE;
  const I32 covering = FunctionCovering(value);
  const bool data = Core::IsDataAddr(value);
  if (typed == kPointerWord) {
    // A pointer into Thumb code carries the mode bit; its label names the instruction.
    const bool thumbCode = code && !data && covering > 0 && Symbols[covering].Thumb && value % Alignment;
    *labelAddr = thumbCode ? entry : value;
    // A function's own label would gain the mode bit from the linker: only a plain label will do.
    if (covering > 0 && *labelAddr == Symbols[covering].Start) return PTR_NONE;
    return PTR_LABEL;
  }
  if (code && data && covering < 0) {
    *labelAddr = value;
    return PTR_LABEL;
  }
  return PTR_NONE;
}

bool CDASM::PointerLabel(U64 at, U64 value, std::string& label) {
  label.clear();
  I32 symbol = -1;
  U64 labelAddr = 0;
  switch (ClassifyPointer(at, value, &symbol, &labelAddr)) {
    case PTR_FUNCTION:
    case PTR_UNTYPED:
      if (!Refer(symbol)) return false;
      label = Symbols[symbol].Label;
      return true;
    case PTR_OBJECT: {
      if (!Refer(symbol)) return false;
      const CDASM_SYMBOL& s = Symbols[symbol];
      label = value == s.Start
                  ? s.Label
                  : Format("%s+0x%llX", s.Label.c_str(), static_cast<unsigned long long>(value - s.Start));
      return true;
    }
    case PTR_LABEL: {
      std::string l;
      if (!IsLabelAddr(labelAddr) || GetCodeLabel(labelAddr, l) < 0) return false;
      label = value == labelAddr ? l : l + " + 1";
      return true;
    }
    default:
      return false;
  }
}

void CDASM::CollectDataTargets() {
  for (const PROGRAM_SECTION& s : ProgramSections) {
    if (s.ZeroFill) continue;
    const U8* data = ELF_GetSectionData(File, s.Index);
    if (!data) continue;
    const U64 word = std::max<U32>(4, ELFW_GetCoreAddrSize());
    for (U64 a = (s.Start + word - 1) / word * word; a + word <= s.End; a += word) {
      if (s.Code && !Core::IsDataAddr(a)) continue;
      const U8* b = data + (a - s.Start);
      U64 v = 0;
      for (U64 k = 0; k < word; ++k) v |= static_cast<U64>(b[ByteOrder == 1 ? word - 1 - k : k]) << (8 * k);
      I32 symbol = -1;
      U64 labelAddr = 0;
      if (ClassifyPointer(a, v, &symbol, &labelAddr) == PTR_LABEL) LabelAddrs.push_back(labelAddr);
    }
  }
}

std::string CDASM::DataLabel(U64 address) const {
  std::string name;
  for (const PROGRAM_SECTION& s : ProgramSections) {
    if (address < s.Start || address >= s.End) continue;
    const char* n = ELF_GetSectionName(File, s.Index);
    for (const char* c = n ? n : ""; *c; ++c)
      if ((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || *c == '_')
        name += *c;
      else if (!name.empty() && name.back() != '_')
        name += '_';
    break;
  }
  return Format("_%s_%.08llX", name.empty() ? "data" : name.c_str(),
                static_cast<unsigned long long>(address));
}

bool CDASM::Refer(I32 index) {
  if (!WillDefine(index)) return false;
  const CDASM_SYMBOL& s = Symbols[index];
  ReferOutside(s.Label, s.Start, s.Kind == CDASM_SYM_FUNCTION && s.Thumb);
  return true;
}

void CDASM::ReferOutside(const std::string& label, U64 address, bool thumb) {
  if (!Limited() || InRange(address) || label.empty()) return;
  Externals.emplace(label, std::make_pair(address, thumb));
}

void CDASM::PrintExternals(std::string& out) {
  if (Externals.empty()) return;
  PrintBlockComment("Symbols", "outside the exported range", 0, 0, false, out);
  for (const auto& [label, place] : Externals)
    out += Format("    %s %s, 0x%.08llX\n", place.second ? ".thumb_set" : ".set", label.c_str(),
                  static_cast<unsigned long long>(place.first));
}
